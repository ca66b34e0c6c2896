// The terminal window: line store limits, following the output, scrolling,
// the window rectangle, clearing, saving and showing files, selection,
// links, copying and the colour dialog.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "platform/ConsoleFrontend.h"
#include "platform/Windows.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "support/ZevezaDizuv.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace Platform;

class TerminalWindowTest : public TestUtil::SupportTest {
 protected:
  void TearDown() override {
    if (TermIO::termWindow) TermIO::CloseTerm();
    TermIO::autoclear = true;
    TermIO::ReallyClear();
    SetColorPicker(nullptr);
    // Keeps the next test's first click from counting as a double click.
    AdvanceTicks(1000);
  }

  static void WriteLines(int n, const std::string& text = "line") {
    for (int i = 0; i < n; ++i) {
      TermIO::WriteString(text);
      TermIO::WriteLn();
    }
  }

  static bool WarningShown(const std::string& text) {
    for (const auto& d : DialogHistory())
      if (d.id == LowLevel::kWarningAlert && d.params[0] == text) return true;
    return false;
  }

  // The global point over character `k` of the row showing line `line`.
  static Point At(int32_t line, int32_t k) {
    TermIO::ViewState v = TermIO::View();
    const Window* w = GetWindow(TermIO::termWindow);
    int h = v.textrect.left - v.leftpixels + 4 + k * v.charwidth + 1;
    int vv = v.textrect.top + (line - v.topnum) * v.lineht + 2;
    return {int16_t(w->bounds.top + vv), int16_t(w->bounds.left + h)};
  }

  // A click at `where`, released there after the moves already queued.
  static void Click(Point where, uint16_t modifiers = 0) {
    Click(where, where, modifiers);
  }
  static void Click(Point where, Point release, uint16_t modifiers = 0) {
    PostMouseUp(release);
    EventRecord ev;
    ev.what = mouseDown;
    ev.where = where;
    ev.modifiers = modifiers;
    ev.when = TickCount();
    TermIO::ClickInTerm(ev);
    AdvanceTicks(2);
  }

  static void Key(uint8_t c, uint16_t modifiers = 0) {
    EventRecord ev;
    ev.what = keyDown;
    ev.message = c;
    ev.modifiers = modifiers;
    TermIO::KeyInTerm(ev);
  }

  static TermIO::Selection Sel() { return TermIO::View().selection; }
};

TEST_F(TerminalWindowTest, The32000thCompletedLineClearsTheStoreWithAWarning) {
  WriteLines(31999);
  EXPECT_EQ(TermIO::Lines().size(), 31999u);
  EXPECT_FALSE(WarningShown("The terminal window has to be cleared (too many lines)."));
  TermIO::WriteString("last");
  TermIO::WriteLn();
  EXPECT_TRUE(WarningShown("The terminal window has to be cleared (too many lines)."));
  EXPECT_TRUE(TermIO::Lines().empty());
  TermIO::WriteString("goes on");
  EXPECT_EQ(TermIO::Contents(), "goes on");
}

TEST_F(TerminalWindowTest, OutputTurnsPagesAndCheckLastLineShowsTheEnd) {
  TermIO::CreateTerminal();
  int32_t vis = TermIO::View().vislines;
  WriteLines(vis - 1);
  EXPECT_EQ(TermIO::View().vBar.max, 1);  // everything fits
  WriteLines(2);
  // The page turned when the next line began: the last completed line is
  // at the top.
  EXPECT_EQ(TermIO::View().topnum, vis);
  EXPECT_TRUE(TermIO::View().checklast);
  TermIO::CheckLastLine();
  TermIO::ViewState v = TermIO::View();
  EXPECT_EQ(v.topnum, v.numlines - v.vislines + 2);
  EXPECT_EQ(v.vBar.value, v.topnum);
  EXPECT_FALSE(v.checklast);
}

TEST_F(TerminalWindowTest, ScrollKeysKeepTheViewWithinItsRange) {
  TermIO::CreateTerminal();
  int32_t vis = TermIO::View().vislines;
  // Page keys do nothing while every line fits.
  WriteLines(3);
  Key(12);
  EXPECT_EQ(TermIO::View().topnum, 1);

  WriteLines(3 * vis);
  TermIO::CheckLastLine();
  int32_t end = TermIO::View().numlines - vis + 2;
  Key(1);  // home
  EXPECT_EQ(TermIO::View().topnum, 1);
  Key(31);
  Key(31);
  EXPECT_EQ(TermIO::View().topnum, 3);
  Key(11);  // page up from line 3
  EXPECT_EQ(TermIO::View().topnum, 1);
  for (int i = 0; i < 10; ++i) Key(12);
  EXPECT_EQ(TermIO::View().topnum, end);
  Key(31);
  EXPECT_EQ(TermIO::View().topnum, end);
  for (int i = 0; i < 400; ++i) Key(29);
  EXPECT_EQ(TermIO::View().leftpixels, 6000);
  Key(28);
  EXPECT_EQ(TermIO::View().leftpixels, 5980);
  Key(4);  // end
  EXPECT_EQ(TermIO::View().leftpixels, 0);
}

TEST_F(TerminalWindowTest, ResizingKeepsTheTopLineWithinTheText) {
  TermIO::CreateTerminal();
  WriteLines(100);
  TermIO::CheckLastLine();
  int32_t top = TermIO::View().topnum;
  Rect b = GetWindow(TermIO::termWindow)->bounds;
  EventRecord ev;
  ev.where = {int16_t(b.bottom - 2), int16_t(b.right - 2)};
  PostMouseUp({int16_t(b.top + 300), int16_t(b.left + 400)});
  TermIO::ResizeTerm(ev);
  b = GetWindow(TermIO::termWindow)->bounds;
  EXPECT_EQ(b.bottom - b.top, 300);
  EXPECT_EQ(b.right - b.left, 400);
  TermIO::ViewState v = TermIO::View();
  EXPECT_EQ(v.vislines, (300 - 21) / v.lineht);
  EXPECT_EQ(v.textrect.right, 400 - 15);
  EXPECT_EQ(v.topnum, top);
  EXPECT_EQ(v.vBar.max, 100 - v.vislines + 2);
  // Growing again steps the top line back to where the last line shows.
  PostMouseUp({int16_t(b.top + 700), int16_t(b.left + 400)});
  TermIO::ResizeTerm(ev);
  v = TermIO::View();
  EXPECT_EQ(v.topnum, 100 - v.vislines + 2);

  // Too small a size stops at the least window.
  PostMouseUp({int16_t(b.top + 10), int16_t(b.left + 10)});
  TermIO::ResizeTerm(ev);
  b = GetWindow(TermIO::termWindow)->bounds;
  EXPECT_EQ(b.bottom - b.top, 70);
  EXPECT_EQ(b.right - b.left, 100);
}

TEST_F(TerminalWindowTest, FastDisplayShowsTheListingFromTheOldTopLine) {
  TermIO::CreateTerminal();
  TermIO::BeginFastDisplay();
  WriteLines(200);
  EXPECT_EQ(TermIO::View().topnum, 1);
  TermIO::EndFastDisplay();
  TermIO::ViewState v = TermIO::View();
  EXPECT_TRUE(v.slowdisplay);
  EXPECT_EQ(v.topnum, 1);
  EXPECT_EQ(v.vBar.max, 200 - v.vislines + 2);
}

TEST_F(TerminalWindowTest, NewFontOrSizeLaysTheWindowOutAgain) {
  TermIO::CreateTerminal();
  int32_t before = TermIO::View().vislines;
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(207, "Font size", "9");
  Prefs::ClosePrefs();
  TermIO::NewFontOrSize();
  TermIO::ViewState v = TermIO::View();
  EXPECT_EQ(v.textsize, 9);
  EXPECT_GT(v.vislines, before);
  EXPECT_EQ(v.textrect.bottom, 4 + v.vislines * v.lineht);
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(207, "Font size", "300");  // out of range: 12
  Prefs::ClosePrefs();
  TermIO::NewFontOrSize();
  EXPECT_EQ(TermIO::View().textsize, 12);
  EXPECT_EQ(TermIO::View().vislines, before);
}

TEST_F(TerminalWindowTest, CheckLastLineFollowsAChangedDesktop) {
  Rect old = DesktopBounds();
  TermIO::CreateTerminal();
  SetDesktopBounds({0, 0, 900, 1440});
  TermIO::CheckLastLine();
  Rect zoomed = TermIO::View().stdrect;
  SetDesktopBounds(old);
  TermIO::CheckLastLine();
  EXPECT_EQ(zoomed, (Rect{50, 10, 890, 1430}));
}

TEST_F(TerminalWindowTest, ScrollBarArrowsAndThumbMoveTheView) {
  TermIO::CreateTerminal();
  WriteLines(300);
  Key(1);
  Rect b = GetWindow(TermIO::termWindow)->bounds;
  Point downArrow{int16_t(b.bottom - 14 - 8), int16_t(b.right - 8)};
  Click(downArrow);
  EXPECT_EQ(TermIO::View().topnum, 2);
  Point rightArrow{int16_t(b.bottom - 8), int16_t(b.right - 14 - 8)};
  Click(rightArrow);
  EXPECT_EQ(TermIO::View().leftpixels, 20);
  // Dragging the vertical thumb to the bottom of its track shows the end.
  Point thumb{int16_t(b.top - 1 + 16 + 4), int16_t(b.right - 8)};
  Click(thumb, {int16_t(b.bottom - 30), int16_t(b.right - 8)});
  TermIO::ViewState v = TermIO::View();
  EXPECT_EQ(v.topnum, 300 - v.vislines + 2);
}

TEST_F(TerminalWindowTest, AnInactiveWindowShowsTheSelectionAsAnOutline) {
  TermIO::CreateTerminal();
  TermIO::WriteString("some words\n");
  Click(At(1, 1));
  Click(At(1, 1));
  ASSERT_TRUE(TermIO::TextSelected());
  TermIO::ActivateTerm(false);
  EXPECT_TRUE(TermIO::View().hollowsel);
  TermIO::ActivateTerm(true);
  TermIO::UpdateTerm();
  EXPECT_FALSE(TermIO::View().hollowsel);
  EXPECT_TRUE(TermIO::TextSelected());
  TermIO::ReallyClear();
  EXPECT_FALSE(TermIO::TextSelected());
}

// Only as Option-d: the same byte in typed UTF-8 text (the end of an
// o umlaut) changes nothing.
TEST_F(TerminalWindowTest, OptionDTogglesDebugMode) {
  Key(182);
  EXPECT_FALSE(TermIO::debugmode);
  Key(182, optionKey);
  EXPECT_TRUE(TermIO::debugmode);
  Key(182, optionKey);
  EXPECT_FALSE(TermIO::debugmode);
  EXPECT_EQ(TermIO::Contents(),
            "\n*** DEBUG MODE IS ON ***\n\n*** DEBUG MODE IS OFF ***\n");
}

TEST_F(TerminalWindowTest, TheWindowRectangleIsStoredAndReused) {
  Prefs::OpenPrefs();
  Prefs::PutPrefRsrc(FourCC("Rect"), 200, "Terminal window", std::vector<uint8_t>(10, 0));
  Prefs::ClosePrefs();
  // Without a usable stored rectangle the window opens zoomed.
  TermIO::CreateTerminal();
  TermIO::ViewState v = TermIO::View();
  EXPECT_EQ(GetWindow(TermIO::termWindow)->bounds, v.stdrect);
  TermIO::CloseTerm();

  // A rectangle whose title bar is off the desktop is not used either.
  Prefs::OpenPrefs();
  Prefs::PutPrefRsrc(FourCC("Rect"), 200, "Terminal window",
                     {0x0F, 0xA0, 0x00, 0x10, 0x10, 0x00, 0x01, 0x00, 0x01, 0x01});
  Prefs::ClosePrefs();
  TermIO::CreateTerminal();
  EXPECT_EQ(GetWindow(TermIO::termWindow)->bounds, TermIO::View().stdrect);
  // Zooming in goes to the user state; closing stores it.
  TermIO::ZoomTerm(TermIO::inZoomIn);
  Rect user = GetWindow(TermIO::termWindow)->bounds;
  EXPECT_EQ(user, TermIO::View().userrect);
  TermIO::CloseTerm();
  Prefs::OpenPrefs();
  auto stored = Prefs::GetPrefRsrc(FourCC("Rect"), 200);
  Prefs::ClosePrefs();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 10u);
  EXPECT_EQ((*stored)[0] << 8 | (*stored)[1], user.top);
  EXPECT_EQ((*stored)[8] << 8 | (*stored)[9], 257);
  TermIO::CreateTerminal();
  EXPECT_EQ(GetWindow(TermIO::termWindow)->bounds, user);
  // Other tests want the default window again.
  TermIO::CloseTerm();
  Prefs::OpenPrefs();
  Prefs::PutPrefRsrc(FourCC("Rect"), 200, "Terminal window", {});
  Prefs::ClosePrefs();
}

// The zoomed state is the window's own: a window system that fits the
// zoomed window a few pixels smaller leaves it zoomed for the next run; a
// size the user gives it is its user state.
TEST_F(TerminalWindowTest, TheZoomedStateOutlastsAFitByTheWindowSystem) {
  auto reopen = [] {
    TermIO::CloseTerm();
    TermIO::CreateTerminal();
    return GetWindow(TermIO::termWindow)->bounds;
  };
  auto growTo = [](int height, int width) {
    Rect b = GetWindow(TermIO::termWindow)->bounds;
    EventRecord ev;
    ev.where = {int16_t(b.bottom - 2), int16_t(b.right - 2)};
    PostMouseUp({int16_t(b.top + height), int16_t(b.left + width)});
    TermIO::ResizeTerm(ev);
  };
  TermIO::CreateTerminal();
  TermIO::ZoomTerm(TermIO::inZoomIn);
  TermIO::ZoomTerm(TermIO::inZoomOut);
  const Rect zoomed = TermIO::View().stdrect;
  growTo(zoomed.bottom - zoomed.top - 6, zoomed.right - zoomed.left - 4);
  EXPECT_EQ(reopen(), zoomed);
  growTo(300, 400);
  Rect user = reopen();
  EXPECT_EQ(user.bottom - user.top, 300);
  EXPECT_EQ(user.right - user.left, 400);
  // Other tests want the default window again.
  TermIO::CloseTerm();
  Prefs::OpenPrefs();
  Prefs::PutPrefRsrc(FourCC("Rect"), 200, "Terminal window", {});
  Prefs::ClosePrefs();
}

TEST_F(TerminalWindowTest, WithoutAStoredRectangleTheWindowRunsTo800By600) {
  Prefs::OpenPrefs();
  auto stored = Prefs::GetPrefRsrc(FourCC("Rect"), 200);
  bool had = stored && stored->size() == 10;
  Prefs::ClosePrefs();
  if (had) GTEST_SKIP() << "a stored rectangle exists";
  TermIO::CreateTerminal();
  Rect b = GetWindow(TermIO::termWindow)->bounds;
  TermIO::ViewState v = TermIO::View();
  EXPECT_EQ(b, (Rect{v.stdrect.top, v.stdrect.left, 600, 800}));
  EXPECT_EQ(v.vislines, (600 - v.stdrect.top - 21) / v.lineht);
}

TEST_F(TerminalWindowTest, ClearTermWritesASeparatorWhenAutomaticClearingIsOff) {
  TermIO::autoclear = false;
  TermIO::ClearTerm();
  EXPECT_EQ(TermIO::Contents(), "");
  TermIO::WriteString("text");
  TermIO::ClearTerm();
  EXPECT_EQ(TermIO::Contents(), "text\n\n" + std::string(80, '*') + "\n\n");
  TermIO::autoclear = true;
  TermIO::ClearTerm();
  EXPECT_TRUE(TermIO::TermEmpty());
}

TEST_F(TerminalWindowTest, ToggleAutoClearStoresTheSwitch) {
  TermIO::ToggleAutoClear();
  EXPECT_FALSE(TermIO::autoclear);
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(1001), "F");
  Prefs::ClosePrefs();
  TermIO::ToggleAutoClear();
  EXPECT_TRUE(TermIO::autoclear);
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(1001), "T");
  Prefs::ClosePrefs();
}

TEST_F(TerminalWindowTest, SaveTermWritesTheCompletedLinesOnly) {
  TestUtil::TempDir dir;
  TermIO::SaveTerm("empty.txt", dir.vol(), dir.dir(), FourCC("ttxt"), false);
  EXPECT_TRUE(TestUtil::Exists(dir.File("empty.txt")));
  EXPECT_EQ(TestUtil::ReadFile(dir.File("empty.txt")), "");

  TermIO::WriteString("first\nsecond\nunfinished");
  TermIO::SaveTerm("term.txt", dir.vol(), dir.dir(), FourCC("ttxt"), false);
  EXPECT_EQ(TestUtil::ReadFile(dir.File("term.txt")), "first\nsecond\n");
  TermIO::SaveTerm("term.txt", dir.vol(), dir.dir(), FourCC("ttxt"), true);
  EXPECT_EQ(TestUtil::ReadFile(dir.File("term.txt")), "first\nsecond\nfirst\nsecond\n");

  TermIO::SaveTerm("no folder/term.txt", dir.vol(), dir.dir(), FourCC("ttxt"), false);
  EXPECT_TRUE(WarningShown("Could not create file: "));
}

TEST_F(TerminalWindowTest, DisplayFileAddsTheFileAsCompletedLines) {
  TestUtil::TempDir dir;
  std::string longLine(600, 'w');
  TestUtil::WriteFile(dir.File("help.txt"), "one\r\ntwo\rthree\n\n" + longLine + "\nlast");
  TermIO::DisplayFile("help.txt", dir.vol(), dir.dir());
  EXPECT_EQ(TermIO::Lines(), (std::vector<std::string>{"one", "two", "three", "",
                                                       std::string(512, 'w'),
                                                       std::string(88, 'w'), "last"}));
  EXPECT_EQ(TermIO::CurrentLine(), "");

  uint32_t beeps = BeepCount();
  TermIO::DisplayFile("no such.txt", dir.vol(), dir.dir());
  EXPECT_EQ(BeepCount(), beeps + 1);
  EXPECT_EQ(TermIO::Lines().back(), "Couldn't open file: \"no such.txt\"");
}

TEST_F(TerminalWindowTest, LinksAreFoundByTheirSchemeUpToTenALine) {
  struct Case {
    std::string line;
    size_t links;
  } cases[] = {
      {"see <http://a.org/x> and <ftp://b.org> now", 2},
      {"<HTTP://CAPS.ORG> <MailTo:me@x.org> <news:comp.text.tex>", 3},
      {"< http://blank.org>", 0},
      {"<gopher://old.org> <https://new.org>", 1},
      {"<http://unclosed.org", 0},
      {"a<b <http://x.org>", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(TermIO::LinksOf(c.line).size(), c.links) << c.line;

  std::string many;
  for (int i = 0; i < 11; ++i) many += "<http://x" + std::to_string(i) + "> ";
  auto links = TermIO::LinksOf(many);
  ASSERT_EQ(links.size(), 10u);
  EXPECT_EQ(many.substr(size_t(links[9].first), 11), "<http://x9>");
}

// Puts a stand-in for the URL opener first on the PATH: it writes the URL
// it was given into a file, whole or not at all.
class FakeOpener {
 public:
  FakeOpener() : oldPath_(getenv("PATH")) {
    TestUtil::WriteFile(dir_.File("xdg-open"), "#!/bin/sh\nprintf '%s' \"$1\" > '" + Log() + ".part' && mv '" +
                                                   Log() + ".part' '" + Log() + "'\n");
    chmod(dir_.File("xdg-open").c_str(), 0755);
    setenv("PATH", (dir_.path() + ":" + oldPath_).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", oldPath_.c_str(), 1); }
  std::string Log() const { return dir_.File("opened"); }
  bool Opened() const { return TestUtil::Exists(Log()); }
  // The URL the opener got: it runs on its own, so this waits for it.
  std::string URL() const {
    for (int i = 0; i < 500 && !Opened(); ++i) usleep(10000);
    return TestUtil::ReadFile(Log());
  }

 private:
  TestUtil::TempDir dir_;
  std::string oldPath_;
};

TEST_F(TerminalWindowTest, AClickOnALinkOpensItsURL) {
  FakeOpener opener;
  TermIO::CreateTerminal();
  TermIO::WriteString("word <http://example.org/a b> <ftp://f.org>\n");
  // A click on the word is no link click.
  Click(At(1, 1));
  EXPECT_FALSE(opener.Opened());
  Click(At(1, 12));
  EXPECT_EQ(opener.URL(), "http://example.org/a b");
  EXPECT_EQ(TermIO::View().clickedLinkLine, 0);
  EXPECT_FALSE(TermIO::TextSelected());
}

TEST_F(TerminalWindowTest, ReleasingTheButtonOffTheLinkOpensNothing) {
  FakeOpener opener;
  TermIO::CreateTerminal();
  TermIO::WriteString("<news:x.y.z> plain text\n");
  const char* link = nullptr;
  {
    TermIO::ViewState v = TermIO::View();
    Point local{int16_t(v.textrect.top + 2), int16_t(4 + 3 * v.charwidth + 1)};
    link = TermIO::PtInHyperLink(local, false);
  }
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(std::string(link, 10), "news:x.y.z");
  PostMouseMoved(At(1, 16));
  PostMouseMoved(At(1, 5));
  Click(At(1, 3), At(1, 16));
  EXPECT_FALSE(opener.Opened());
  EXPECT_FALSE(TermIO::TextSelected());
}

TEST_F(TerminalWindowTest, DoubleClicksSelectAWordABlankRunOrALineBreak) {
  TermIO::CreateTerminal();
  TermIO::WriteString("alpha   beta\nnext\ncurrent");
  struct Case {
    Point where;
    TermIO::Selection sel;
    std::string copied;
  } cases[] = {
      {At(1, 2), {1, 0, 1, 5}, "alpha"},
      {At(1, 6), {1, 5, 1, 8}, "   "},
      {At(1, 30), {1, 12, 2, 0}, "\n"},
      {At(2, 3), {2, 0, 2, 4}, "next"},
  };
  for (const auto& c : cases) {
    Click(c.where);
    Click(c.where);
    TermIO::Selection s = Sel();
    EXPECT_EQ(std::tie(s.linebegin, s.charbegin, s.lineend, s.charend),
              std::tie(c.sel.linebegin, c.sel.charbegin, c.sel.lineend, c.sel.charend));
    TermIO::CopySelectedText();
    EXPECT_EQ(ZevezaDizuv::ClipboardText(), c.copied);
    AdvanceTicks(100);
  }
  // Right of the current line's end there is nothing to select.
  Click(At(3, 20));
  Click(At(3, 20));
  EXPECT_FALSE(TermIO::TextSelected());
}

TEST_F(TerminalWindowTest, DraggingAndShiftClickingSetTheSelection) {
  TermIO::CreateTerminal();
  TermIO::WriteString("0123456789\nabcdefghij\n");
  // Drag from line 1 offset 2 to line 2 offset 4.
  PostMouseMoved(At(2, 1));
  Click(At(1, 2), At(2, 4));
  TermIO::Selection s = Sel();
  EXPECT_EQ(std::tie(s.linebegin, s.charbegin, s.lineend, s.charend),
            std::make_tuple(1, 2, 2, 4));
  TermIO::CopySelectedText();
  EXPECT_EQ(ZevezaDizuv::ClipboardText(), "23456789\nabcd");

  // Shift-click inside, nearer the end: the end moves.
  Click(At(2, 2), shiftKey);
  s = Sel();
  EXPECT_EQ(std::tie(s.charbegin, s.lineend, s.charend), std::make_tuple(2, 2, 2));
  // Nearer the start: the start moves.
  Click(At(1, 4), shiftKey);
  s = Sel();
  EXPECT_EQ(std::tie(s.linebegin, s.charbegin, s.lineend, s.charend),
            std::make_tuple(1, 4, 2, 2));
  // Before the selection: the start moves there.
  Click(At(1, 0), shiftKey);
  EXPECT_EQ(Sel().charbegin, 0);

  // A plain click leaves no selection.
  Click(At(1, 5));
  EXPECT_FALSE(TermIO::TextSelected());
}

// A person typing at a prompt selects part of what was typed: Cut can be
// chosen and takes it out of the line onto the clipboard (Ctrl+X), what
// follows closes up; a selection that reaches into the prompt cannot be
// cut. Each step is taken when the terminal waits for more.
class CutsTypedText : public Frontend {
 public:
  void SupplyLine() override {
    switch (step++) {
      case 0:
        for (char c : std::string("hello big world")) PostKey(uint8_t(c));
        return;
      case 1:  // "? hello big world": the prompt and part of "hello"
        Select(0, 4);
        return;
      case 2:
        cutOverPrompt = MenuItemEnabled(3, 3);
        Select(8, 12);  // "big "
        return;
      case 3:
        cutOverTyped = MenuItemEnabled(3, 3);
        PostKey('x', cmdKey);
        return;
      default:
        PostKey(kReturnChar);
        return;
    }
  }
  // Drags over characters from..to-1 of the line being typed.
  void Select(int32_t from, int32_t to) {
    TermIO::ViewState v = TermIO::View();
    const Window* w = GetWindow(TermIO::termWindow);
    auto at = [&](int32_t k) {
      int h = v.textrect.left - v.leftpixels + 4 + k * v.charwidth + 1;
      int vv = v.textrect.top + (v.numlines + 1 - v.topnum) * v.lineht + 2;
      return Point{int16_t(w->bounds.top + vv), int16_t(w->bounds.left + h)};
    };
    EventRecord ev;
    ev.what = mouseDown;
    ev.where = at(from);
    ev.when = TickCount();
    PostEvent(ev);
    PostMouseMoved(at(to));
    PostMouseUp(at(to));
    AdvanceTicks(100);  // no double click with the next
  }
  int step = 0;
  bool cutOverPrompt = true, cutOverTyped = false;
};

TEST_F(TerminalWindowTest, CutTakesSelectedTypedTextOutOfTheLine) {
  TermIO::CreateTerminal();
  Menu& edit = InsertMenu(3, "Edit");
  edit.items = {{"Undo", false, 0, 'Z'}, {"-", false}, {"Cut", false, 0, 'X'}, {"Copy", false, 0, 'C'},
                {"Paste", false, 0, 'V'}};
  TermIO::WriteString("? ");
  CutsTypedText person;
  SetFrontend(&person);
  std::string line;
  char ch;
  while (TermIO::Read(ch) && ch != '\r') line += ch;
  SetFrontend(nullptr);
  ClearMenuBar();
  EXPECT_FALSE(person.cutOverPrompt);
  EXPECT_TRUE(person.cutOverTyped);
  EXPECT_EQ(ZevezaDizuv::ClipboardText(), "big ");
  EXPECT_EQ(line, "hello world");
  EXPECT_EQ(TermIO::Contents(), "? hello world\n");
}

TEST_F(TerminalWindowTest, DraggingAfterADoubleClickSelectsWholeWords) {
  TermIO::CreateTerminal();
  TermIO::WriteString("one two three\nfour five six\n");
  Click(At(1, 5));
  Click(At(1, 5), At(2, 6));  // from inside "two" to inside "five"
  TermIO::CopySelectedText();
  EXPECT_EQ(ZevezaDizuv::ClipboardText(), "two three\nfour five");
  // Shift with a double click extends the start to the start of a word.
  AdvanceTicks(100);
  Click(At(1, 1), shiftKey);
  Click(At(1, 1), shiftKey);
  TermIO::CopySelectedText();
  EXPECT_EQ(ZevezaDizuv::ClipboardText(), "one two three\nfour five");
}

// A frontend that keeps what is offered as the primary selection.
class PrimaryFrontend : public Frontend {
 public:
  std::vector<std::string> offered;
  void PutSelectionText(std::string_view text) override { offered.emplace_back(text); }
};

// A letter written as a UTF-8 sequence takes one cell: what is selected,
// copied, offered as the primary selection and hit as a link is what the
// cells under the mouse show.
TEST_F(TerminalWindowTest, LettersOfSeveralBytesCountAsOneCharacter) {
  FakeOpener opener;
  PrimaryFrontend frontend;
  SetFrontend(&frontend);
  TermIO::CreateTerminal();
  const std::string e = "\xC3\xA9";  // é
  const std::string name = e + e + e + e + e + e + e + e;
  TermIO::WriteString("Output written on " + name + ".dvi (1 page\n");
  TermIO::WriteString("@" + e + e + e + e + " <http://example.com/> ok\n");
  TermIO::WriteString("Input file: r" + e + "sum" + e + ".dvi\n");
  struct Case {
    Point from, to;
    std::string copied;
  } drags[] = {
      {At(1, 0), At(1, 26), "Output written on " + name},
      {At(3, 12), At(3, 23), "r" + e + "sum" + e + ".dvi"},
      {At(1, 18), At(3, 4), name + ".dvi (1 page\n@" + e + e + e + e + " <http://example.com/> ok\nInpu"},
  };
  for (const auto& c : drags) {
    PostMouseMoved(c.to);
    Click(c.from, c.to);
    TermIO::CopySelectedText();
    EXPECT_EQ(ZevezaDizuv::ClipboardText(), c.copied);
    ASSERT_FALSE(frontend.offered.empty());
    EXPECT_EQ(frontend.offered.back(), c.copied);
    AdvanceTicks(100);
  }
  // A double click on a letter of the name selects the word it is in.
  Click(At(1, 22));
  Click(At(1, 22));
  EXPECT_EQ(frontend.offered.back(), name + ".dvi");
  AdvanceTicks(100);
  // The link's cells begin after "@éééé <": a click after it is text,
  // one on its first letter opens it.
  Click(At(2, 29));
  EXPECT_FALSE(opener.Opened());
  Click(At(2, 7));
  EXPECT_EQ(opener.URL(), "http://example.com/");
  SetFrontend(nullptr);
}

TEST_F(TerminalWindowTest, BackspaceShortensASelectionOfTheTypedText) {
  TermIO::CreateTerminal();
  TermIO::WriteString("? ");
  PostKey('a');
  PostKey('b');
  // Select the typed "b" by a drag, then erase it.
  EventRecord ev;
  ev.what = mouseDown;
  ev.where = At(1, 3);
  PostEvent(ev);
  PostMouseMoved(At(1, 4));
  PostMouseUp(At(1, 4));
  PostKey(kBackspaceChar);
  PostKey(kReturnChar);
  char ch;
  ASSERT_TRUE(TermIO::Read(ch));
  EXPECT_EQ(ch, 'a');
  EXPECT_FALSE(TermIO::TextSelected());
}

TEST_F(TerminalWindowTest, CopyAllTextLeavesOutTheCurrentLine) {
  TermIO::WriteString("only the current line");
  ZevezaDizuv::SetClipboardText("old");
  TermIO::CopyAllText();
  EXPECT_EQ(ZevezaDizuv::ClipboardText(), "");
  TermIO::WriteString("\nnext");
  TermIO::CopyAllText();
  EXPECT_EQ(ZevezaDizuv::ClipboardText(), "only the current line\n");
}

#if !defined(__SANITIZE_ADDRESS__)
// Copying more text than the memory left can hold is refused with a
// warning, and the program goes on: no text is lost to the Fatal alert.
TEST_F(TerminalWindowTest, CopyingTooMuchForTheMemoryLeftWarnsAndGoesOn) {
  EXPECT_EXIT(
      {
        Platform::SetFrontend(&Platform::ConsoleFrontend());
        const std::string line(500, 'x');
        TermIO::BeginFastDisplay();
        for (int i = 0; i < 20000; ++i) {
          TermIO::WriteString(line);
          TermIO::WriteLn();
        }
        TermIO::EndFastDisplay();
        // About 10 MB of text, and a few MB of room left: copying it all
        // runs out.
        long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(2);
        std::fclose(statm);
        rlimit lim{};
        getrlimit(RLIMIT_AS, &lim);
        lim.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(4) << 20);
        setrlimit(RLIMIT_AS, &lim);
        TermIO::CopyAllText();
        std::_Exit(LowLevel::ReserveHeld() && !TermIO::TermEmpty() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "Not enough memory\\.");
}
#endif

TEST_F(TerminalWindowTest, CancelInTheColourDialogChangesNothing) {
  RGBColor red{65535, 0, 0};
  SetColorPicker([&](const RGBColor&, RGBColor& out) {
    out = red;
    return true;
  });
  Prefs::OpenPrefs();
  std::string before = Prefs::GetPrefSTR(600);
  Prefs::ClosePrefs();
  TermIO::ViewState old = TermIO::View();
  EventRecord pick;
  pick.what = mouseDown;
  pick.message = 5;
  PostEvent(pick);
  pick.message = 2;  // Cancel
  PostEvent(pick);
  TermIO::ChangeColors();
  EXPECT_EQ(TermIO::View().fgcolor, old.fgcolor);
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(600), before);
  Prefs::ClosePrefs();

  pick.message = 7;
  PostEvent(pick);
  pick.message = 1;  // OK
  PostEvent(pick);
  TermIO::ChangeColors();
  EXPECT_EQ(TermIO::View().linkcolor, red);
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(620), "65535");
  EXPECT_EQ(Prefs::GetPrefSTR(621), "0");
  Prefs::PutPrefSTR(620, "", "");
  Prefs::PutPrefSTR(621, "", "");
  Prefs::PutPrefSTR(622, "", "");
  for (int id : {600, 601, 602, 610, 611, 612}) Prefs::PutPrefSTR(int16_t(id), "", "");
  Prefs::ClosePrefs();
}

// The colour dialog's sample shows the colours chosen so far: the text
// in the text colour on the background, the second line over the
// selection's bar, the links in the link colour; a new background shows
// at once.
class SampleFrontend : public Frontend {
 public:
  std::vector<std::shared_ptr<const Image>> samples;
  std::vector<int> clicks;  // the items clicked, one each time the dialog waits
  void AnswerDialog(Dialog& d) override {
    samples.push_back(d.Item(4).picture);
    EventRecord ev;
    ev.what = mouseDown;
    ev.message = uint32_t(clicks.at(samples.size() - 1));
    PostEvent(ev);
  }
};

TEST_F(TerminalWindowTest, TheColourDialogsSampleShowsTheChosenColours) {
  TermIO::CreateTerminal();
  const RGBColor blue{0, 0, 65535};
  SetColorPicker([&](const RGBColor&, RGBColor& out) {
    out = blue;
    return true;
  });
  SampleFrontend frontend;
  frontend.clicks = {6, 2};  // the background's swatch, then Cancel
  SetFrontend(&frontend);
  TermIO::ChangeColors();
  SetFrontend(nullptr);
  ASSERT_EQ(frontend.samples.size(), 2u);
  for (const auto& s : frontend.samples) ASSERT_TRUE(s && !s->empty());
  const Image& before = *frontend.samples[0];
  const Image& after = *frontend.samples[1];
  const TermIO::ViewState v = TermIO::View();
  const Colour text = ToColour(v.fgcolor), link = ToColour(v.linkcolor), back = ToColour(v.bgcolor);
  // Five lines, each a line of the terminal high.
  const int lineht = (before.height() - 8) / 5;
  ASSERT_GT(lineht, 0);
  auto count = [](const Image& img, int line, int lineht, auto is) {
    int n = 0;
    for (int y = 4 + line * lineht; y < 4 + (line + 1) * lineht; ++y)
      for (int x = 1; x < img.width() - 1; ++x) n += is(img.Get(x, y));
    return n;
  };
  auto near = [](Colour want) {
    return [want](Colour c) {
      return std::abs(RedOf(c) - RedOf(want)) + std::abs(GreenOf(c) - GreenOf(want)) +
                 std::abs(BlueOf(c) - BlueOf(want)) < 40;
    };
  };
  EXPECT_EQ(before.Get(2, 2), back);
  EXPECT_GT(count(before, 0, lineht, near(text)), 10);        // "Normal text."
  EXPECT_GT(count(before, 1, lineht, near(MakeColour(0xB4, 0xD5, 0xFF))), 10);  // the selection's bar
  EXPECT_EQ(count(before, 2, lineht, near(text)), 0);          // an empty line
  EXPECT_GT(count(before, 3, lineht, near(link)), 10);         // "Normal URL."
  EXPECT_GT(count(before, 4, lineht, near(InvertColour(link))), 10);  // "Clicked URL.", inverted
  // The background chosen shows in the next sample; the terminal keeps its
  // colours, since the dialog was cancelled.
  EXPECT_EQ(after.Get(2, 2), ToColour(blue));
  EXPECT_EQ(TermIO::View().bgcolor, v.bgcolor);
}

}  // namespace
