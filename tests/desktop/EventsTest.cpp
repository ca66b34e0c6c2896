// Qt's key and mouse events as the platform's event records.
#include <QKeyEvent>

#include "platform/desktop/QtEvents.h"
#include "tests/desktop/DesktopTestUtil.h"

namespace {

using namespace Platform;

// The fixture adds nothing of its own: its base makes the Qt application, then drains the event
// queue and clears the menu bar before and after each test. The tests build Qt key events by hand
// and pass them straight to the QtEvents functions, so no widget needs the focus and no event loop
// runs.
class QtEventsTest : public DesktopTest::QtTest {};

TEST_F(QtEventsTest, KeysBecomeMacCharactersWithModifiers) {
  // Text and key code disagree in the Control rows: Ctrl+K brings the text 0x0B, yet the record
  // must hold 'k', so the text alone cannot give the character. Return and keypad Enter bring the
  // same "\r" and differ by key code, and the keypad flag leaves no bit in the record's modifiers.
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;  // UTF-8, as Qt gives it
    uint8_t ch;
    uint16_t modifiers;
  } cases[] = {
      {Qt::Key_A, Qt::NoModifier, "a", 'a', 0},
      {Qt::Key_A, Qt::ShiftModifier, "A", 'A', shiftKey},
      // Control is the Command key and keeps the key's own character.
      {Qt::Key_K, Qt::ControlModifier, "\x0b", 'k', cmdKey},
      {Qt::Key_Period, Qt::ControlModifier, "", '.', cmdKey},
      {Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, "\x11", 'Q', cmdKey | shiftKey},
      {Qt::Key_Return, Qt::NoModifier, "\r", kReturnChar, 0},
      {Qt::Key_Enter, Qt::KeypadModifier, "\r", kEnterChar, 0},
      {Qt::Key_Escape, Qt::NoModifier, "\x1b", kEscapeChar, 0},
      {Qt::Key_Backspace, Qt::NoModifier, "\b", kBackspaceChar, 0},
      {Qt::Key_Left, Qt::NoModifier, "", 28, 0},
      {Qt::Key_Up, Qt::NoModifier, "", 30, 0},
      {Qt::Key_Down, Qt::ShiftModifier, "", 31, shiftKey},
      {Qt::Key_Home, Qt::NoModifier, "", 1, 0},
      {Qt::Key_PageDown, Qt::NoModifier, "", 12, 0},
      // Typed letters outside ASCII arrive as UTF-8, first byte first.
      {Qt::Key_Eacute, Qt::NoModifier, "\xc3\xa9", 0xC3, 0},
      // Option-d toggles the terminal's debug mode.
      {Qt::Key_D, Qt::AltModifier, "d", 0xB6, optionKey},
  };
  for (const Case& c : cases) {
    QKeyEvent e(QEvent::KeyPress, c.key, c.mods, QString::fromUtf8(c.text));
    EventRecord ev;
    ASSERT_TRUE(QtEvents::KeyRecord(e, ev)) << c.key;
    EXPECT_EQ(ev.what, keyDown) << c.key;
    EXPECT_EQ(CharOf(ev), c.ch) << c.key;
    EXPECT_EQ(ev.modifiers, c.modifiers) << c.key;
  }
  // The table's Ctrl+period has empty text; this one carries ".", and must still be recognised as
  // the Command-period.
  QKeyEvent cmdPeriod(QEvent::KeyPress, Qt::Key_Period, Qt::ControlModifier, ".");
  EventRecord ev;
  ASSERT_TRUE(QtEvents::KeyRecord(cmdPeriod, ev));
  EXPECT_TRUE(IsCommandPeriod(ev));
}

// The keys a Linux user reaches for arrive as the keys the programs know.
TEST_F(QtEventsTest, LinuxHabitsBecomeTheKeysTheyStandFor) {
  // The menu has to be in place before any key is converted: '+' belongs to an item and '=' to
  // none, which is the setting in which Ctrl+= is expected as '+'.
  InsertMenu(5, "View").items = {{"Zoom In", true, 0, '+'}, {"Zoom Out", true, 0, '-'}};
  // Ctrl+Home and Ctrl+End lose the Command bit and arrive as the plain characters 1 and 4, while
  // Shift held with them stays.
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    uint8_t ch;
    uint16_t modifiers;
  } cases[] = {
      {Qt::Key_Equal, Qt::ControlModifier, '+', cmdKey},
      {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, '+', cmdKey | shiftKey},
      {Qt::Key_Equal, Qt::NoModifier, '=', 0},
      {Qt::Key_Home, Qt::ControlModifier, 1, 0},
      {Qt::Key_End, Qt::ControlModifier, 4, 0},
      {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, 4, shiftKey},
      {Qt::Key_Left, Qt::AltModifier, 28, optionKey},
  };
  for (const Case& c : cases) {
    // Just the plain "=" gets text; the other rows must find their character from the key code and
    // modifiers.
    QKeyEvent e(QEvent::KeyPress, c.key, c.mods, c.key == Qt::Key_Equal && !c.mods ? "=" : "");
    EventRecord ev;
    ASSERT_TRUE(QtEvents::KeyRecord(e, ev)) << c.key;
    EXPECT_EQ(CharOf(ev), c.ch) << c.key;
    EXPECT_EQ(ev.modifiers, c.modifiers) << c.key;
  }
  // A configuration that gives "=" an item of its own keeps it.
  GetMenu(5)->items.push_back({"Equal", true, 0, '='});
  // The same press as the table's first row, which gave '+'. The item added since then must count,
  // so the menus have to be looked at afresh for each key.
  QKeyEvent equal(QEvent::KeyPress, Qt::Key_Equal, Qt::ControlModifier, "");
  EventRecord ev;
  ASSERT_TRUE(QtEvents::KeyRecord(equal, ev));
  EXPECT_EQ(CharOf(ev), '=');
  DeleteMenu(5);
}

TEST_F(QtEventsTest, TypedLettersAreTheirUTF8Bytes) {
  struct Case {
    const char* text;
    std::vector<int> bytes;
  } cases[] = {{"x", {'x'}}, {"\xc3\xa9", {0xC3, 0xA9}}, {"\xc5\x99", {0xC5, 0x99}},
               {"\xe2\x82\xac", {0xE2, 0x82, 0xAC}}};
  for (const Case& c : cases) {
    // With an unknown key code the text is the sole source. KeyRecords gives one record for each
    // byte in order, so the three bytes E2 82 AC make three records, where KeyRecord above gave
    // just the first byte of its letter.
    QKeyEvent e(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(c.text));
    std::vector<int> got;
    for (const EventRecord& ev : QtEvents::KeyRecords(e)) got.push_back(CharOf(ev));
    EXPECT_EQ(got, c.bytes) << c.text;
  }
}

TEST_F(QtEventsTest, RepeatsAreAutoKeysAndLoneModifiersNothing) {
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x", true);
  EventRecord ev;
  ASSERT_TRUE(QtEvents::KeyRecord(repeat, ev));
  EXPECT_EQ(ev.what, autoKey);
  // F5 is no modifier but has no character to report either, so it too yields false.
  for (int key : {int(Qt::Key_Shift), int(Qt::Key_Control), int(Qt::Key_F5)}) {
    QKeyEvent lone(QEvent::KeyPress, key, Qt::NoModifier, "");
    EXPECT_FALSE(QtEvents::KeyRecord(lone, ev)) << key;
  }
}

// Ctrl+Q alone is the quit; with another modifier, or Q alone, a key.
TEST_F(QtEventsTest, OnlyCtrlQAloneIsTheQuitKey) {
  // Shift, Alt and Meta each turn the quit back into an ordinary key, but the keypad flag does not
  // count as another modifier.
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    bool quits;
  } cases[] = {
      {Qt::Key_Q, Qt::ControlModifier, true},
      {Qt::Key_Q, Qt::ControlModifier | Qt::KeypadModifier, true},
      {Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, false},
      {Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, false},
      {Qt::Key_Q, Qt::ControlModifier | Qt::MetaModifier, false},
      {Qt::Key_Q, Qt::NoModifier, false},
      {Qt::Key_W, Qt::ControlModifier, false},
  };
  for (const Case& c : cases) {
    QKeyEvent e(QEvent::KeyPress, c.key, c.mods, "");
    EXPECT_EQ(QtEvents::IsQuitKey(e), c.quits) << c.key << " " << int(c.mods);
  }
}

TEST_F(QtEventsTest, MousePointsAreGlobalInTheWindowModel) {
  WindowID w = NewWindow("Doc", {50, 100, 250, 400}, 0);
  // The bounds run top, left, bottom, right, and QPoint takes x first: x 10 and y 20 inside the
  // window give v = 50 + 20 = 70 and h = 100 + 10 = 110.
  EventRecord ev = QtEvents::MouseRecord(mouseDown, w, QPoint(10, 20), Qt::ShiftModifier);
  EXPECT_EQ(ev.what, mouseDown);
  EXPECT_EQ(ev.message, uint32_t(w));
  EXPECT_EQ(ev.where.v, 70);
  EXPECT_EQ(ev.where.h, 110);
  EXPECT_EQ(ev.modifiers, shiftKey);
  // The way back: FindWindow must place the converted point in the content of the same window,
  // which therefore has to exist until this check is done.
  WindowID hit;
  EXPECT_EQ(FindWindow(ev.where, hit), inContent);
  EXPECT_EQ(hit, w);
  DisposeWindow(w);
}

TEST_F(QtEventsTest, WindowBoxesLieWhereFindWindowLooks) {
  WindowID w = NewWindow("Doc", {50, 100, 250, 400}, 0);
  const Window& win = *GetWindow(w);
  struct Case {
    // The first four points are computed from the window itself, so they hold wherever its boxes
    // lie. The last two are fixed: v 5 is up in the menu bar, and (600, 900) is beyond the
    // window's bottom of 250 and right edge of 400.
    Point p;
    int16_t part;
  } cases[] = {{GoAwayPoint(win), inGoAway}, {ZoomPoint(win), inZoomOut},
               {GrowPoint(win), inGrow},     {DragPoint(win), inDrag},
               {{5, 200}, inMenuBar},        {{600, 900}, inDesk}};
  for (const Case& c : cases) {
    WindowID hit;
    EXPECT_EQ(FindWindow(c.p, hit), c.part) << c.p.v << "," << c.p.h;
  }
  DisposeWindow(w);
}

}  // namespace
