// The terminal window's picture as the window's draw hook makes it: text
// in its cells and colours, links, the selection and its outline in an
// inactive window, the block caret while a line is typed, the scroll
// bars following the view, and nothing of the text during fast display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/Image.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace Platform;

constexpr Colour kText = MakeColour(0, 0, 0xFF);
constexpr Colour kBack = MakeColour(0xFF, 0xFF, 0xCC);
constexpr Colour kLink = MakeColour(0xCC, 0, 0);

// The colour preferences as 16-bit components.
void PutColour(int16_t first, Colour c) {
  Prefs::PutPrefSTR(first, "", std::to_string(RedOf(c) * 257));
  Prefs::PutPrefSTR(int16_t(first + 1), "", std::to_string(GreenOf(c) * 257));
  Prefs::PutPrefSTR(int16_t(first + 2), "", std::to_string(BlueOf(c) * 257));
}

class TerminalPictureTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    Prefs::OpenPrefs();
    PutColour(600, kText);
    PutColour(610, kBack);
    PutColour(620, kLink);
    Prefs::ClosePrefs();
    TermIO::CreateTerminal();
  }
  void TearDown() override {
    Prefs::OpenPrefs();
    for (int id : {600, 601, 602, 610, 611, 612, 620, 621, 622}) Prefs::PutPrefSTR(int16_t(id), "", "");
    Prefs::ClosePrefs();
    if (TermIO::termWindow) TermIO::CloseTerm();
    TermIO::ReallyClear();
    SetFrontend(nullptr);
  }

  static Image Picture() {
    Window* w = GetWindow(TermIO::termWindow);
    EXPECT_TRUE(w && w->draw);
    if (!w || !w->draw) return {};
    w->draw(*w);
    return w->image;
  }

  // The cell of character k of line n, in window coordinates.
  static Rect Cell(int32_t n, int32_t k) {
    TermIO::ViewState v = TermIO::View();
    int left = v.textrect.left - v.leftpixels + 4 + k * v.charwidth;
    int top = v.textrect.top + (n - v.topnum) * v.lineht;
    return MakeRect(left, top, left + v.charwidth, top + v.lineht);
  }
  static int BaseLine(int32_t n) { return Cell(n, 0).top + TermIO::View().ascent; }

  static int Count(const Image& img, const Rect& r, const std::function<bool(Colour)>& want) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (want(img.Get(x, y))) ++n;
    return n;
  }
  static int CountOf(const Image& img, const Rect& r, Colour c) {
    return Count(img, r, [c](Colour p) { return p == c; });
  }
  // Pixels nearer the colour c than the other two of text, background
  // and link colour (antialiased text has few of exactly its colour).
  static int InkOf(const Image& img, const Rect& r, Colour c) {
    auto distance = [](Colour a, Colour b) {
      return std::abs(RedOf(a) - RedOf(b)) + std::abs(GreenOf(a) - GreenOf(b)) +
             std::abs(BlueOf(a) - BlueOf(b));
    };
    return Count(img, r, [&](Colour p) {
      for (Colour other : {kText, kBack, kLink})
        if (other != c && distance(p, other) <= distance(p, c)) return false;
      return true;
    });
  }
  static int Area(const Rect& r) { return RectWidth(r) * RectHeight(r); }
  // The cells of characters a..b-1 of line n.
  static Rect Cells(int32_t n, int32_t a, int32_t b) {
    Rect first = Cell(n, a), last = Cell(n, b - 1);
    return MakeRect(first.left, first.top, last.right, last.bottom);
  }

  static void Click(Point where, Point release) {
    PostMouseUp(release);
    EventRecord ev;
    ev.what = mouseDown;
    ev.where = where;
    ev.when = TickCount();
    TermIO::ClickInTerm(ev);
    AdvanceTicks(100);
  }
  static Point Global(const Rect& cell) {
    const Window* w = GetWindow(TermIO::termWindow);
    return {int16_t(w->bounds.top + cell.top + 2), int16_t(w->bounds.left + cell.left + 1)};
  }

  // The rows of column x between top and bottom whose pixel differs from
  // the one at `quiet`.
  static int RowsUnlike(const Image& img, int x, int top, int bottom, int quiet) {
    int n = 0;
    for (int y = top; y < bottom; ++y) n += img.Get(x, y) != img.Get(x, quiet);
    return n;
  }
};

TEST_F(TerminalPictureTest, TextStandsInItsCellsInTheTerminalsColours) {
  TermIO::WriteString("Hello, world");
  TermIO::WriteLn();
  TermIO::WriteString("M");
  Image img = Picture();
  ASSERT_FALSE(img.empty());
  // Every letter leaves text-coloured pixels in its own cell, the blank
  // none; past the line's end only the background.
  for (int k : {0, 1, 4, 7, 11}) EXPECT_GT(InkOf(img, Cell(1, k), kText), 3) << k;
  EXPECT_EQ(CountOf(img, Cell(1, 6), kBack), Area(Cell(1, 6)));
  Rect rest = MakeRect(Cell(1, 12).left, Cell(1, 12).top, Cell(1, 40).right, Cell(2, 0).top);
  EXPECT_EQ(CountOf(img, rest, kBack), Area(rest));
  EXPECT_GT(InkOf(img, Cell(2, 0), kText), 3);
  // The text stands on its base line: ink above it, hardly any below
  // (nothing of "H" or "M").
  Rect below = MakeRect(Cell(2, 0).left, BaseLine(2) + 1, Cell(2, 0).right, Cell(2, 0).bottom);
  EXPECT_EQ(Count(img, below, [](Colour p) { return p != kBack; }), 0);
  // Nothing of the text colour outside the written cells.
  Rect empty = MakeRect(0, Cell(3, 0).top, Cell(3, 60).left, Cell(10, 0).top);
  EXPECT_EQ(CountOf(img, empty, kBack), Area(empty));
}

TEST_F(TerminalPictureTest, LinksAreDrawnInTheLinkColourAndUnderlined) {
  // The link's cells from "<" to ">": letters written as UTF-8 before it
  // take one cell each, wide East Asian letters two.
  struct Case {
    std::string line;
    int lt, gt, end;
  } cases[] = {
      {"see <http://kx.example/> now", 4, 23, 28},
      {"@\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 <http://kx.example/> ok", 6, 25, 28},
      {"\xE6\xBC\xA2\xE5\xAD\x97 <http://kx.example/> ok", 5, 24, 27},
  };
  const int count = int(std::size(cases));
  for (int n = 1; n <= count; ++n) {
    TermIO::WriteString(cases[n - 1].line);
    TermIO::WriteLn();
  }
  Image img = Picture();
  for (int n = 1; n <= count; ++n) {
    const Case& c = cases[n - 1];
    SCOPED_TRACE(c.line);
    // Up to "<": no link colour; the link text: link colour; ">" and on: none.
    EXPECT_EQ(InkOf(img, Cells(n, 0, c.lt + 1), kLink), 0);
    EXPECT_GT(InkOf(img, Cells(n, c.lt + 1, c.gt), kLink), 18 * 3);
    EXPECT_EQ(InkOf(img, Cells(n, c.gt, c.end), kLink), 0);
    // The underline runs under the whole link text, one pixel below the
    // base line, and under nothing else.
    int under = BaseLine(n) + 1;
    Rect line = MakeRect(Cell(n, c.lt + 1).left, under, Cell(n, c.gt - 1).right, under + 1);
    EXPECT_EQ(CountOf(img, line, kLink), Area(line));
    Rect before = MakeRect(Cell(n, 0).left, under, Cell(n, c.lt).right, under + 1);
    EXPECT_EQ(CountOf(img, before, kLink), 0);
    Rect after = MakeRect(Cell(n, c.gt).left, under, Cell(n, c.end - 1).right, under + 1);
    EXPECT_EQ(CountOf(img, after, kLink), 0);
  }
}

TEST_F(TerminalPictureTest, TheSelectionIsHighlightedAndOnlyOutlinedWhenInactive) {
  for (const char* s : {"first line of text", "second line", "third"}) {
    TermIO::WriteString(s);
    TermIO::WriteLn();
  }
  // From character 2 of line 1 to character 4 of line 2.
  Click(Global(Cell(1, 2)), Global(Cell(2, 4)));
  TermIO::Selection sel = TermIO::View().selection;
  ASSERT_EQ(sel.linebegin, 1);
  ASSERT_EQ(sel.charbegin, 2);
  ASSERT_EQ(sel.lineend, 2);
  Image img = Picture();
  Colour highlight = img.Get(Cell(1, 30).left + 1, Cell(1, 30).top + 1);
  EXPECT_NE(highlight, kBack);
  // Line 1 from its third character to the text area's right edge (the
  // line break is selected); line 2 up to its end offset.
  auto highlighted = [&](const Rect& r) { return CountOf(img, r, highlight); };
  EXPECT_EQ(highlighted(Cells(1, 0, 2)), 0);
  EXPECT_GT(highlighted(Cell(1, 2)), Area(Cell(1, 2)) / 2);
  EXPECT_EQ(highlighted(Cell(1, 60)), Area(Cell(1, 60)));
  EXPECT_GT(highlighted(Cell(2, sel.charend - 1)), Area(Cell(2, 0)) / 2);
  EXPECT_EQ(highlighted(Cell(2, sel.charend)), 0);
  EXPECT_EQ(highlighted(Cells(3, 0, 5)), 0);

  // Inactive: the inside shows the background, the edge stays marked.
  TermIO::ActivateTerm(false);
  Image outline = Picture();
  Rect inside = Cell(1, 30);
  EXPECT_EQ(CountOf(outline, InsetRect(inside, 0, 2), kBack), Area(InsetRect(inside, 0, 2)));
  EXPECT_NE(outline.Get(inside.left, inside.top), kBack);
  // Active again: the full highlight comes back with the next update.
  TermIO::ActivateTerm(true);
  TermIO::UpdateTerm();
  EXPECT_EQ(CountOf(Picture(), Cell(1, 60), highlight), Area(Cell(1, 60)));
}

TEST_F(TerminalPictureTest, TheScrollBarsThumbFollowsTheViewAndGoesWhenInactive) {
  for (int i = 1; i <= 200; ++i) {
    TermIO::WriteString("line " + std::to_string(i));
    TermIO::WriteLn();
  }
  TermIO::CheckLastLine();
  const Window* w = GetWindow(TermIO::termWindow);
  int width = RectWidth(w->bounds), height = RectHeight(w->bounds);
  int x = width - 8;  // the middle of the vertical bar
  constexpr int kArrow = 16;
  int trackTop = kArrow, trackBottom = height - 15 - kArrow;
  int middle = (trackTop + trackBottom) / 2;
  // At the end: the thumb stands at the bottom of the track.
  Image end = Picture();
  EXPECT_EQ(RowsUnlike(end, x, trackTop, trackTop + kArrow, middle), 0);
  EXPECT_GT(RowsUnlike(end, x, trackBottom - kArrow, trackBottom, middle), kArrow / 2);
  // Home: at the top; and the first line is shown.
  EventRecord home;
  home.what = keyDown;
  home.message = 1;
  TermIO::KeyInTerm(home);
  Image top = Picture();
  EXPECT_GT(RowsUnlike(top, x, trackTop, trackTop + kArrow, middle), kArrow / 2);
  EXPECT_EQ(RowsUnlike(top, x, trackBottom - kArrow, trackBottom, middle), 0);
  EXPECT_GT(InkOf(top, Cell(1, 0), kText), 3);  // the "l" of "line 1"
  // Inactive: an empty bar, no thumb and no arrows.
  TermIO::ActivateTerm(false);
  Image inactive = Picture();
  EXPECT_EQ(RowsUnlike(inactive, x, 1, height - 16, middle), 0);
}

// Shows the window when the terminal waits for a line, then types "ab".
class PictureAtTheRead : public Frontend {
 public:
  void SupplyLine() override {
    Window* w = GetWindow(TermIO::termWindow);
    w->draw(*w);
    picture = w->image;
    for (char c : std::string("ab")) PostKey(uint8_t(c));
    PostKey(kReturnChar);
  }
  Image picture;
};

TEST_F(TerminalPictureTest, TheBlockCaretFollowsTheLineWhileItIsRead) {
  TermIO::WriteString("*");
  PictureAtTheRead frontend;
  SetFrontend(&frontend);
  AdvanceTicks(10);  // the first blink is due
  char c;
  ASSERT_TRUE(TermIO::Read(c));
  EXPECT_EQ(c, 'a');
  ASSERT_FALSE(frontend.picture.empty());
  // A solid block in the cell after the prompt, the cell after it empty.
  Rect cell = Cell(1, 1);
  Rect block = MakeRect(cell.left, cell.top + 2, cell.right - 1, BaseLine(1));
  EXPECT_EQ(CountOf(frontend.picture, block, kText), Area(block));
  EXPECT_EQ(CountOf(frontend.picture, Cell(1, 2), kText), 0);
  // Read no more: the caret is gone.
  EXPECT_FALSE(TermIO::View().caretShown);
  EXPECT_EQ(CountOf(Picture(), Cell(1, 3), kText), 0);
}

TEST_F(TerminalPictureTest, FastDisplayDrawsNoTextUntilItEnds) {
  TermIO::BeginFastDisplay();
  TermIO::WriteString("quietly stored");
  TermIO::WriteLn();
  Image during = Picture();
  EXPECT_EQ(InkOf(during, Cells(1, 0, 14), kText), 0);
  TermIO::EndFastDisplay();
  EXPECT_GT(InkOf(Picture(), Cells(1, 0, 14), kText), 14 * 3);
}

}  // namespace
