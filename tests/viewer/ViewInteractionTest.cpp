// The View window driven by keys and the mouse: the go-to-page dialog,
// links with their history, the zoom rectangle and the magnifier, source
// specials opening the editor, the window's rectangle kept between runs,
// growing the window and a desktop that shrinks, the strip's pop-ups and
// buttons, and the scroll bar's thumb.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Desktop.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "tests/viewer/ViewerTestUtil.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace ViewerTest;
using TestDvi::DviBuilder;
namespace R = DVIReader;
namespace V = DVItoMac;

constexpr int kDown4 = 160;  // down4: moves down by a signed 4-byte amount
constexpr int32_t kPoint = 1 << 16;

// A rule of wd by ht points at the current place.
void Rule(DviBuilder& d, int32_t wd, int32_t ht) {
  d.Byte(137);  // put_rule
  d.Num(ht * kPoint, 4);
  d.Num(wd * kPoint, 4);
}

void Down(DviBuilder& d, int32_t pt) {
  d.Byte(kDown4);
  d.Num(pt * kPoint, 4);
}

void Keys(const std::string& keys) {
  for (char c : keys) Platform::PostKey(uint8_t(c));
}

class ViewInteractionTest : public ViewWindowTest {
 protected:
  void SetUp() override {
    ViewWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    V::gopagech = 'g', V::texpagech = 't', V::backlinkch = 'b', V::forwardlinkch = 'f';
  }
  void TearDown() override {
    V::gopagech = V::texpagech = V::backlinkch = V::forwardlinkch = 0;
    Platform::FlushEvents(Platform::everyEvent);
    Platform::SetMouse({0, 0}, false);
    ViewWindowTest::TearDown();
  }
  // The global point of a window point.
  static Platform::Point Global(Platform::Point p) {
    const Platform::Window& w = *Platform::GetWindow(ViewWindow());
    return {int16_t(w.bounds.top + p.v), int16_t(w.bounds.left + p.h)};
  }
  // The window point that shows a page point.
  static Platform::Point At(int32_t h, int32_t v) {
    return {int16_t(V::ScreenV(Viewed().win, v)), int16_t(V::ScreenH(Viewed().win, h))};
  }
  // A window point safely inside a link's box.
  static Platform::Point InLink(const Special::SpecialRecord* link) {
    int32_t in = 2 * Viewed().win.scalefactor;
    return At(link->linkleft + in, link->linktop + in);
  }
  // A click (or a drag to `to`) at window points with modifier keys.
  static void Click(Platform::Point at, uint16_t modifiers = 0, Platform::Point to = {-1, -1}) {
    if (to.h < 0) to = at;
    if (!(to == at)) Platform::PostMouseMoved(Global(to));
    Platform::PostMouseUp(Global(to));
    Platform::EventRecord ev;
    ev.what = Platform::mouseDown;
    ev.message = uint32_t(ViewWindow());
    ev.where = Global(at);
    ev.modifiers = modifiers;
    ClickInWindow(ev);
  }
  // The view at a scale, its position kept in its limits; with a page
  // point, that point near the window's top-left.
  static void Scale(int32_t s, int32_t h = V::kNoPoint, int32_t v = 0) {
    Viewed().win.scalefactor = s;
    V::SetMinMaxTopLeft(Viewed());
    if (h != V::kNoPoint) {
      Viewed().win.windowleft = h - 40 * s;
      Viewed().win.windowtop = v - 40 * s;
    }
    V::DisplayNewView(Viewed());
  }
};

// ---- The go-to-page dialog ----

// Ten pages numbered i to x (\count0 -1 to -10); pages 7 and 8 share -7.
class GoToPageTest : public ViewInteractionTest {
 protected:
  void SetUp() override {
    ViewInteractionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    DviBuilder d;
    for (int32_t p = 1; p <= 10; ++p) {
      d.Bop(p == 8 ? -7 : -p);
      Rule(d, 10, 10);
      d.Eop();
    }
    Write(d.Finish(), "roman.dvi");
    View("roman.dvi");
    Type("4g");
    ASSERT_EQ(Dvi().currDVIpage, 4);
  }
};

// Keys typed into the dialog: its first field takes the page's place in
// the file, Tab moves to the TeX page number, the arrows step; a number
// that no page carries shows "?" and keeps the page chosen before.
TEST_F(GoToPageTest, DialogChoosesThePageByItsFieldsAndArrows) {
  struct Case {
    const char* keys;
    int16_t page;
  } cases[] = {
      // "12": "1" chose page 1, then "12" is no page.
      {"7\r", 7},          {"\t-3\r", 3},  {"\t-7\r", 7},  {"12\r", 1}, {"\t-11\r", 1},
      {"\x1D\x1D\r", 6},   {"\x1C\r", 3},  {"1\x1C\r", 1}, {"\x1b", 4}, {"9\x1b", 4},
  };
  for (const auto& c : cases) {
    Type("4g");
    ASSERT_EQ(Dvi().currDVIpage, 4);
    Keys(c.keys);
    Type("g");
    EXPECT_EQ(Dvi().currDVIpage, c.page) << c.keys;
    EXPECT_EQ(Platform::QueuedEvents(), 0u) << c.keys;
    Platform::FlushEvents(Platform::everyEvent);
  }
}

// A TeX page number that no page carries beeps and opens the dialog.
TEST_F(GoToPageTest, UnknownTeXPageBeepsAndAsks) {
  uint32_t beeps = Platform::BeepCount();
  Platform::ClearDialogHistory();
  Keys("2\r");
  Type("99t");
  EXPECT_EQ(Platform::BeepCount(), beeps + 1);
  ASSERT_FALSE(Platform::DialogHistory().empty());
  for (const auto& d : Platform::DialogHistory()) EXPECT_EQ(d.id, kPageDialog);
  EXPECT_EQ(Dvi().currDVIpage, 2);
}

// The first view asks for the magnification too: one outside 1..10000
// keeps the dialog open with a warning.
TEST_F(GoToPageTest, FirstViewTakesAMagnificationWithinItsRange) {
  CloseView();
  Platform::ClearDialogHistory();
  // Tab twice to the magnification, wipe "1000", try 0, then 2000.
  // The second Return answers the warning.
  Keys("3\t\t\b\b\b\b0\r\r\b2000\r");
  View("roman.dvi");
  EXPECT_EQ(Dvi().currDVIpage, 3);
  EXPECT_EQ(Viewed().doc.dvi.mag, 2000);
  EXPECT_EQ(Messages(), std::vector<std::string>{"DVI magnification must be from 1 to 10000."});
}

// A field entered with Tab, and the magnification again after its
// warning, has its whole text selected: what is typed replaces it, and
// backspace deletes all of it.
TEST_F(GoToPageTest, TypingReplacesTheSelectedMagnification) {
  struct Case {
    const char* keys;
    int16_t page, mag;
    size_t warnings;
  } cases[] = {
      {"3\t\t20000\r\r2000\r", 3, 2000, 1},
      {"\t\t\b1500\r", 1, 1500, 0},
      {"\t\t\b\r\r700\r", 1, 700, 1},
  };
  for (const Case& c : cases) {
    CloseView();
    Platform::ClearDialogHistory();
    Keys(c.keys);
    View("roman.dvi");
    EXPECT_EQ(Dvi().currDVIpage, c.page) << c.keys;
    EXPECT_EQ(Viewed().doc.dvi.mag, c.mag) << c.keys;
    EXPECT_EQ(Messages().size(), c.warnings) << c.keys;
    Platform::FlushEvents(Platform::everyEvent);
  }
}

// Landscape ticked on the first view turns the window's paper and the
// session's with it; the configured paper stays as its file says, and the
// magnification chosen is the window's own.
TEST_F(GoToPageTest, FirstViewTurnsTheWindowsPaperAndTheSessions) {
  CloseView();
  const std::string wd = Config::paperwdstr, ht = Config::paperhtstr;
  const Config::Paper upright = Config::PaperAt(Config::viewres);
  ASSERT_LT(upright.wd, upright.ht);
  Platform::EventRecord landscape;
  landscape.what = Platform::mouseDown;
  landscape.message = 7;  // the landscape box
  Platform::PostEvent(landscape);
  Keys("\t\t\b\b\b\b1500\r");
  View("roman.dvi");
  const Config::Paper& p = Dvi().paper;
  EXPECT_EQ((std::array{p.wd, p.ht, p.top, p.left}), (std::array{upright.ht, upright.wd, upright.top, upright.left}));
  EXPECT_EQ(p.right, p.left + p.wd - 1);
  EXPECT_EQ(Dvi().mag, 1500);
  EXPECT_TRUE(switches.paperturned);
  EXPECT_EQ(Config::paperwdstr, wd);
  EXPECT_EQ(Config::paperhtstr, ht);
}

// ---- Links and their history ----

// Page 1: a link to "#far" on one line at the top, a link to another
// file and a link to a target that no page has; page 2: a link over two lines; page 3 the target "far"
// far down the page.
class LinksTest : public ViewInteractionTest {
 protected:
  void SetUp() override {
    ViewInteractionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    DviBuilder other;
    other.Bop(1);
    Rule(other, 20, 20);
    other.Eop();
    other.Bop(2);
    Down(other, 300);
    other.Special("html:<a name=\"intro\">");
    Rule(other, 20, 20);
    other.Special("html:</a>");
    other.Eop();
    Write(other.Finish(), "other.dvi");
    DviBuilder d;
    d.Bop(1);
    d.Special("html:<a href=\"#far\">");
    Rule(d, 10, 10);
    d.Right(100 * kPoint);
    d.Special("html:</a>");
    Down(d, 100);
    d.Special("html:<a href=\"DVI:other.dvi#intro\">");
    d.Right(100 * kPoint);
    d.Special("html:</a>");
    Down(d, 100);
    d.Special("html:<a href=\"#nosuch\">");
    Rule(d, 10, 10);
    d.Right(100 * kPoint);
    d.Special("html:</a>");
    d.Eop();
    d.Bop(2);
    d.Right(200 * kPoint);
    d.Special("html:<a href=\"#far\">");  // starts 200pt in
    Rule(d, 10, 10);
    Down(d, 12);
    d.Right(-150 * kPoint);                // second line: 50pt in
    Rule(d, 10, 10);
    d.Right(50 * kPoint);                  // ends at 100pt
    d.Special("html:</a>");
    Rule(d, 300, 1);                       // the ink reaches 400pt
    d.Eop();
    d.Bop(3);
    Down(d, 300);
    d.Right(72 * kPoint);
    d.Special("html:<a name=\"far\">");
    Rule(d, 10, 10);
    d.Special("html:</a>");
    d.Special("src:1 " + std::string(5000, 'x'));  // longer than page 1: a window of its own
    d.Eop();
    Write(d.Finish(), "links.dvi");
    View("links.dvi");
  }
  const Special::SpecialRecord* Href(int n) {
    for (const Special::SpecialRecord* s = Dvi().speciallist; s != nullptr; s = s->next)
      if (s->kind == Special::kHtml && s->subkind == Special::kHref && --n == 0) return s;
    return nullptr;
  }
  const Special::SpecialRecord* Target() {
    for (const Special::SpecialRecord* s = Dvi().speciallist; s != nullptr; s = s->next)
      if (s->kind == Special::kHtml && s->subkind == Special::kName) return s;
    return nullptr;
  }
  struct Place {
    int16_t page;
    int32_t scale, top, left;
    std::string file;
    bool operator==(const Place&) const = default;
  };
  Place Here() {
    return {Dvi().currDVIpage, Viewed().win.scalefactor, Viewed().win.windowtop, Viewed().win.windowleft, Viewed().doc.name};
  }
};

// Points on a link over two lines: inside its box but left of its start
// on the first line, right of its end on the last, or in the gap between
// short lines, they miss it.
TEST_F(LinksTest, LinkShapeOverTwoLines) {
  Type("2g");
  const Special::SpecialRecord* link = Href(1);
  ASSERT_NE(link, nullptr);
  ASSERT_NE(link->partner, nullptr);
  int32_t d = link->linkht, pt = Viewed().doc.dvi.paper.resolution * 100 / 7227;  // pixels per point
  // At full size the window, opened to the page's width at the default
  // scale, shows the points from a little left of the link's end on.
  Scale(1, link->partner->hh - 10 * pt, link->linktop);
  int32_t first = link->vv - d / 2, last = link->partner->vv - d / 4;
  struct Case {
    const char* where;
    int32_t h, v;
    bool in;
  } cases[] = {
      {"first line, after the start", link->hh + pt, first, true},
      {"first line, left of the start", link->hh - 20 * pt, first, false},
      {"last line, before the end", link->partner->hh - pt, last, true},
      {"last line, right of the end", link->partner->hh + 20 * pt, last, false},
      {"above the box", link->hh + pt, link->linktop - 2, false},
      {"below the box", link->partner->hh - pt, link->linkbottom + 2, false},
  };
  for (const auto& c : cases) {
    Platform::Point p = At(c.h, c.v);
    ASSERT_TRUE(Platform::PtInRect(p, Viewed().win.viewrect)) << c.where;
    EXPECT_EQ(V::PtInLink(Viewed(), p, false) == link, c.in) << c.where;
  }
  // The one-line link of page 1 is its whole box.
  Type("1g");
  const Special::SpecialRecord* one = Href(1);
  ASSERT_NE(one, nullptr);
  Scale(1, one->linkleft, one->linktop);
  EXPECT_EQ(V::PtInLink(Viewed(), At(one->linkleft, one->linktop), false), one);
  EXPECT_EQ(V::PtInLink(Viewed(), At(one->linkright, one->linkbottom), false), one);
  EXPECT_EQ(V::PtInLink(Viewed(), At(one->linkright + 3, one->linkbottom), false), nullptr);
}

// A click on a link jumps to its target near the window's top; Back
// returns to the same page, scale and place, Forward to the target again.
TEST_F(LinksTest, ClickJumpsAndTheHistoryReturnsExactly) {
  Scale(2);
  Place before = Here();
  const Special::SpecialRecord* link = Href(1);
  ASSERT_NE(link, nullptr);
  Click(InLink(link));
  ASSERT_EQ(Dvi().currDVIpage, 3);
  const Special::SpecialRecord* target = Target();
  ASSERT_NE(target, nullptr);
  EXPECT_NEAR(Viewed().win.windowtop, target->vv - Viewed().doc.dvi.paper.resolution / 10, Viewed().win.scrollfactor);
  EXPECT_EQ(Viewed().doc.backlevel, 1);
  Place there = Here();
  Type("b");
  EXPECT_EQ(Here(), before);
  EXPECT_EQ(Viewed().doc.forwardlevel, 1);
  Type("f");
  EXPECT_EQ(Here(), there);
  // Alt+Left and Alt+Right walk the same history.
  auto altArrow = [](uint8_t arrow) {
    Platform::EventRecord ev;
    ev.what = Platform::keyDown;
    ev.message = arrow;
    ev.modifiers = Platform::optionKey;
    V::KeyInView(Viewed(), ev);
  };
  constexpr uint8_t kLeft = 28, kRight = 29;
  altArrow(kLeft);
  EXPECT_EQ(Here(), before);
  altArrow(kRight);
  EXPECT_EQ(Here(), there);
  // A click released away from the link goes nowhere. (Going back drew
  // the page anew: its links are new records.)
  Type("b");
  link = Href(1);
  ASSERT_NE(link, nullptr);
  Click(InLink(link), 0, At(link->linkright + 40, link->linkbottom + 40));
  EXPECT_EQ(Here(), before);
}

// A link to a target that no page has reads every other page and comes
// back to the page shown exactly as it was: its records, its window and
// its picture; its links still lead where they did.
TEST_F(LinksTest, AFailedSearchLeavesThePageAsItWas) {
  Scale(2);
  Place before = Here();
  const Special::SpecialRecord* records = Dvi().speciallist;
  const Platform::Image picture = Picture();
  auto same = [&picture] {
    for (int y = 0; y < picture.height(); ++y)
      if (!std::equal(picture.Row(y), picture.Row(y) + picture.rowBytes(), Picture().Row(y))) return false;
    return true;
  };
  const Special::SpecialRecord* missing = Href(3);
  ASSERT_NE(missing, nullptr);
  Click(InLink(missing));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Target not found: \"#nosuch\""});
  EXPECT_EQ(Here(), before);
  EXPECT_EQ(Dvi().currTeXpage[0], 1);
  EXPECT_EQ(Dvi().speciallist, records);
  EXPECT_EQ(Viewed().doc.backlevel, 0);
  EXPECT_TRUE(same());
  // Every page was read for the search; the records of the page shown
  // still read their own bytes.
  EXPECT_TRUE(Dvi().pagetable[2].seen);
  const Special::SpecialRecord* link = Href(1);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(link->text), size_t(link->length)),
            "html:<a href=\"#far\">");
  V::DisplayNewView(Viewed());
  EXPECT_TRUE(same());
  // Followed now, the link finds its target.
  Platform::ClearDialogHistory();
  Click(InLink(link));
  EXPECT_EQ(Dvi().currDVIpage, 3);
  EXPECT_EQ(Viewed().doc.backlevel, 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  Type("b");
  EXPECT_EQ(Here(), before);
}

// A link into another file opens it at its target; Back returns to the
// first file as it was shown.
TEST_F(LinksTest, LinkIntoAnotherFileAndBack) {
  Scale(2);
  Place before = Here();
  const Special::SpecialRecord* link = Href(2);
  ASSERT_NE(link, nullptr);
  // The caller hears of each file the history goes to, as its current
  // document.
  static std::vector<std::string> current;
  current.clear();
  V::CurrentDVIProc = [](const std::string& name, int16_t, int32_t) { current.push_back(name); };
  Click(InLink(link));
  EXPECT_EQ(Viewed().doc.name, "other.dvi");
  EXPECT_EQ(Dvi().currDVIpage, 2);
  EXPECT_EQ(Viewed().win.scalefactor, 2);
  EXPECT_EQ(Viewed().doc.backlevel, 1);
  // The strip shows Back as it is: enabled, and Forward grey.
  auto drawnBlack = [](int button) {
    const Platform::Rect& r = Viewed().win.buttons[button];
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (Platform::Luminance(Picture().Get(x, y)) < 60) return true;
    return false;
  };
  constexpr int kBackButton = 6, kForwardButton = 7;
  EXPECT_TRUE(drawnBlack(kBackButton));
  EXPECT_FALSE(drawnBlack(kForwardButton));
  Type("b");
  EXPECT_EQ(Here(), before);
  EXPECT_FALSE(drawnBlack(kBackButton));
  EXPECT_TRUE(drawnBlack(kForwardButton));
  Type("f");
  EXPECT_EQ(Viewed().doc.name, "other.dvi");
  EXPECT_EQ(Dvi().currDVIpage, 2);
  EXPECT_TRUE(drawnBlack(kBackButton));
  V::CurrentDVIProc = nullptr;
  EXPECT_EQ(current, (std::vector<std::string>{"other.dvi", "links.dvi", "other.dvi"}));
}

// The history keeps 50 jumps; later ones are made but not recorded.
TEST_F(LinksTest, HistoryHoldsFiftyJumps) {
  for (int k = 0; k < 55; ++k) {
    Type("1g");
    const Special::SpecialRecord* link = Href(1);
    Scale(2, link->linkleft, link->linktop);
    Click(InLink(link));
    ASSERT_EQ(Dvi().currDVIpage, 3) << k;
  }
  EXPECT_EQ(Viewed().doc.backlevel, 50);
  for (int k = 0; k < 50; ++k) Type("b");
  EXPECT_EQ(Viewed().doc.backlevel, 0);
  EXPECT_EQ(Dvi().currDVIpage, 1);
}

// ---- Zoom rectangle and magnifier ----

class ZoomTest : public ViewInteractionTest {
 protected:
  void SetUp() override {
    ViewInteractionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    DviBuilder d;
    d.Bop(1);
    Down(d, 200);
    d.Right(100 * kPoint);
    Rule(d, 10, 100);
    d.Eop();
    Write(d.Finish(), "rule.dvi");
    View("rule.dvi");
  }
};

// Option-Command-drag: a band of half the window halves the factor; a
// click without a drag halves it rounding up; a flat band does nothing.
TEST_F(ZoomTest, ZoomRectangleFitsTheBand) {
  const Platform::Rect& area = Viewed().win.viewrect;
  int16_t wd = int16_t(area.right / 2), ht = int16_t(area.bottom / 2);
  struct Case {
    int32_t scale;
    Platform::Point to;
    int32_t after;
  } cases[] = {
      {4, {int16_t(9 + ht), int16_t(9 + wd)}, 2},  {2, {int16_t(9 + ht), int16_t(9 + wd)}, 1},
      {3, {10, 10}, 2},                           {2, {10, 10}, 1},
      {4, {10, int16_t(10 + wd)}, 4},             {3, {int16_t(10 + 3 * ht), int16_t(10 + 3 * wd)}, 2},
  };
  for (const auto& c : cases) {
    if (c.scale > Viewed().win.maxscale) continue;
    Scale(c.scale);
    Click({10, 10}, Platform::optionKey | Platform::cmdKey, c.to);
    EXPECT_EQ(Viewed().win.scalefactor, c.after) << c.scale << " to " << c.to.h << "," << c.to.v;
  }
}

// A frontend that looks at the window while the mouse is held, then
// lets the button go.
class HoldingFrontend : public Platform::Frontend {
 public:
  void Pump(uint32_t) override {
    if (!Platform::Button()) return;
    seen = Platform::GetWindow(ViewWindow())->image;
    Platform::SetMouse(Platform::MousePosition(), false);
  }
  Platform::Image seen;
};

// Dark pixels of a row between two columns.
int DarkInRow(const Platform::Image& img, int row, int from, int to) {
  int n = 0;
  for (int x = std::max(0, from); x < std::min(to, img.width()); ++x) n += Platform::Luminance(img.Get(x, row)) < 128;
  return n;
}

// While the button is held the magnifier shows the rule at full
// resolution around the mouse; after the release the normal view is back.
TEST_F(ZoomTest, MagnifierShowsFullResolutionPixels) {
  Scale(4);
  R::RuleNode rule{};
  for (int32_t i = 0; i < Dvi().cmdcount; ++i)
    if (Dvi().dvilist[size_t(i)].kind == R::kRule) rule = *static_cast<const R::RuleNode*>(Dvi().dvilist[size_t(i)].item);
  ASSERT_GT(rule.wd, 0);
  Platform::Point centre = At(rule.hh + rule.wd / 2, rule.vv - rule.ht / 2);
  Platform::Image before = Platform::GetWindow(ViewWindow())->image;
  HoldingFrontend holding;
  Platform::SetFrontend(&holding);
  Platform::SetMouse(Global(centre), true);
  Platform::EventRecord ev;
  ev.what = Platform::mouseDown;
  ev.message = uint32_t(ViewWindow());
  ev.where = Global(centre);
  ClickInWindow(ev);
  Platform::SetFrontend(nullptr);
  ASSERT_FALSE(holding.seen.empty());
  // Inside the magnifier's frame.
  int magnified = DarkInRow(holding.seen, centre.v, centre.h - Config::magwd / 2 + 2, centre.h + Config::magwd / 2 - 2);
  EXPECT_NEAR(magnified, rule.wd, 2);
  // Around the rule, away from the paper's edges.
  int from = centre.h - rule.wd / 4 - 10, to = centre.h + rule.wd / 4 + 10;
  EXPECT_NEAR(DarkInRow(before, centre.v, from, to), (rule.wd + 3) / 4, 1);
  const Platform::Image& after = Platform::GetWindow(ViewWindow())->image;
  EXPECT_EQ(DarkInRow(after, centre.v, from, to), DarkInRow(before, centre.v, from, to));
  EXPECT_EQ(Viewed().win.scalefactor, 4);
}

// ---- The window's rectangle ----

// The window's place and size are kept in the preferences when it closes
// and it opens there again; a place off the desktop is not used.
TEST_F(ZoomTest, WindowRectangleIsKept) {
  Platform::MoveWindow(ViewWindow(), 40, 60);
  Platform::SizeWindow(ViewWindow(), 500, 400);
  CloseView();
  V::InitView();
  View("rule.dvi");
  Platform::Rect r = Platform::GetWindow(ViewWindow())->bounds;
  EXPECT_EQ(r, Platform::MakeRect(40, 60, 540, 460));
  Platform::MoveWindow(ViewWindow(), -2000, 60);
  CloseView();
  V::InitView();
  View("rule.dvi");
  EXPECT_EQ(Platform::GetWindow(ViewWindow())->bounds.left, V::settings.stdrect.left);
}

// ---- The window's size, its strip and its scroll bars ----

// Three pages, each a grid of rules over the paper and a line of words in
// an outline font: any part of the page area drawn wrongly or not at all
// shows.
class WindowTest : public ViewInteractionTest {
 protected:
  void SetUp() override {
    ViewInteractionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    DviBuilder d;
    d.DefineFont(1, "NimbusRoman-Regular-KxRaw", 10 * kPoint, 10 * kPoint);
    for (int32_t p = 1; p <= 3; ++p) {
      d.Bop(p);
      d.Push();
      Down(d, 30);
      d.Font(1);
      for (int k = 0; k < 14; ++k) {
        d.Text("minimum");
        d.Right(10 * kPoint / 3);
      }
      d.Pop();
      for (int k = 0; k < 9; ++k) {
        d.Push();
        Down(d, 72 * k);
        d.Right((-60 + 10 * p) * kPoint);
        Rule(d, 500, 2);
        d.Pop();
        d.Push();
        d.Right((60 * k - 60) * kPoint);
        Down(d, 640);
        Rule(d, 3, 700);
        d.Pop();
      }
      d.Eop();
    }
    Write(d.Finish(), "grid.dvi");
    View("grid.dvi");
    desktop_ = Platform::DesktopBounds();
  }
  void TearDown() override {
    Platform::SetFrontend(nullptr);
    if (!IsSkipped()) Platform::SetDesktopBounds(desktop_);
    ViewInteractionTest::TearDown();
  }
  static const Platform::Image& Shown() { return Platform::GetWindow(ViewWindow())->image; }
  // Pixels of the page area in which two pictures differ.
  static int PageDifference(const Platform::Image& a, const Platform::Image& b) {
    const Platform::Rect& r = Viewed().win.viewrect;
    int n = 0;
    for (int y = 0; y < r.bottom; ++y)
      for (int x = 0; x < r.right; ++x) n += a.Get(x, y) != b.Get(x, y);
    return n;
  }
  // The page area as a whole new drawing at the same view shows it.
  static Platform::Image FreshPicture() {
    Platform::Image kept = Shown();
    V::DisplayNewView(Viewed());
    Platform::Image fresh = Shown();
    Platform::GetWindow(ViewWindow())->image = kept;
    return fresh;
  }
  Platform::Rect desktop_;
};

// A frontend that answers pop-up menus and dialogs as told, keeping what
// it was shown.
class StripFrontend : public Platform::Frontend {
 public:
  int PopUpMenu(const Platform::Menu& menu, Platform::Point at, int marked) override {
    where = at;
    items.clear();
    for (const auto& i : menu.items) items.push_back(i.text);
    this->marked = marked;
    return choice;
  }
  void AnswerDialog(Platform::Dialog& d) override {
    duringDialog = Platform::GetWindow(ViewWindow())->image;
    Platform::Frontend::AnswerDialog(d);
  }
  Platform::Point PopUpMenuSize(const Platform::Menu&, int) override { return kMenuSize; }
  static constexpr Platform::Point kMenuSize{88, 120};  // height, width
  int choice = 0, marked = 0;
  Platform::Point where;
  std::vector<std::string> items;
  Platform::Image duringDialog;
};

// Growing the window keeps the pixels drawn and draws only what the
// growth uncovered, unless the place or the scale had to change (the
// whole page fitted, so it is centred anew); the page area then shows
// what a whole new drawing shows. A pixel painted over the page before
// the change tells whether the window was drawn again.
TEST_F(WindowTest, GrowingDrawsOnlyWhatItUncovers) {
  const Platform::Colour kMark = Platform::MakeColour(255, 0, 255);
  struct Case {
    int dw, dh;
    bool fits;  // the whole page shows: every change of size moves it
    bool redrawn;
  } cases[] = {{120, 0, false, false}, {0, 90, false, false}, {80, 60, false, false},
               {-100, -50, false, false}, {120, 90, true, true}};
  for (const auto& c : cases) {
    Platform::Rect start = Platform::MakeRect(20, 40, 620, 540);
    Platform::MoveWindow(ViewWindow(), start.left, start.top);
    Platform::SizeWindow(ViewWindow(), Platform::RectWidth(start), Platform::RectHeight(start));
    V::UpdateView(Viewed());
    if (c.fits) Scale(Viewed().win.maxscale);
    else Scale(2, Viewed().doc.dvi.paper.left + 300, Viewed().doc.dvi.paper.top + 300);
    Platform::GetWindow(ViewWindow())->image.Set(30, 30, kMark);
    int32_t top = Viewed().win.windowtop, left = Viewed().win.windowleft;
    Platform::SizeWindow(ViewWindow(), Platform::RectWidth(start) + c.dw, Platform::RectHeight(start) + c.dh);
    V::UpdateView(Viewed());
    bool marked = Shown().Get(30, 30) == kMark;
    EXPECT_EQ(marked, !c.redrawn) << c.dw << "," << c.dh;
    if (!c.fits) {
      EXPECT_EQ(Viewed().win.windowtop, top);
      EXPECT_EQ(Viewed().win.windowleft, left);
    }
    EXPECT_EQ(PageDifference(Shown(), FreshPicture()), marked ? 1 : 0) << c.dw << "," << c.dh;
  }
}

// A desktop that shrinks so that the window's grow box leaves it: the
// window comes back at the new standard rectangle, in front, and a small
// user rectangle waits at its corner; a change that leaves the window on
// the desktop moves nothing.
TEST_F(WindowTest, ADesktopThatShrinksBringsTheWindowBack) {
  Platform::MoveWindow(ViewWindow(), 100, 200);
  Platform::SizeWindow(ViewWindow(), 700, 500);
  V::UpdateView(Viewed());
  Platform::SetDesktopBounds(Platform::MakeRect(0, 0, 1000, 800));
  V::UpdateView(Viewed());
  EXPECT_EQ(Platform::GetWindow(ViewWindow())->bounds, Platform::MakeRect(100, 200, 800, 700));
  Platform::SetDesktopBounds(Platform::MakeRect(0, 0, 640, 480));
  V::UpdateView(Viewed());
  Platform::Rect standard = Platform::MakeRect(0, 40, 640, 480);
  EXPECT_EQ(V::settings.stdrect, standard);
  EXPECT_EQ(Platform::GetWindow(ViewWindow())->bounds, standard);
  EXPECT_EQ(Platform::FrontWindow(), ViewWindow());
  EXPECT_EQ(V::settings.userrect, Platform::MakeRect(0, 40, 472, 240));
  EXPECT_EQ(Viewed().win.viewrect, Platform::MakeRect(0, 0, 640 - 15, 440 - 15));
  EXPECT_EQ(PageDifference(Shown(), FreshPicture()), 0);
}

// The go-to-page button stays lit while its dialog is open, and is drawn
// plain again once the dialog has gone.
TEST_F(WindowTest, GoToButtonStaysLitWhileItsDialogIsOpen) {
  StripFrontend front;
  Platform::SetFrontend(&front);
  const Platform::Rect& b = Viewed().win.buttons[V::kGoto];
  Platform::Image before = Shown();
  Click({int16_t((b.top + b.bottom) / 2), int16_t((b.left + b.right) / 2)});
  ASSERT_FALSE(front.duringDialog.empty());
  int lit = 0, plain = 0;
  for (int y = b.top + 1; y < b.bottom; ++y)
    for (int x = b.left + 1; x < b.right; ++x) {
      lit += front.duringDialog.Get(x, y) == Platform::InvertColour(before.Get(x, y));
      plain += Shown().Get(x, y) == before.Get(x, y);
    }
  int inside = (b.bottom - b.top - 1) * (b.right - b.left - 1);
  EXPECT_EQ(lit, inside);
  EXPECT_EQ(plain, inside);
}

// The pop-ups of the strip: the units of the position box, and the
// scales from the whole page down to full size, each with the current
// one ticked, each centred on its box two pixels above it.
TEST_F(WindowTest, StripPopUpsChooseTheUnitAndTheScale) {
  StripFrontend front;
  Platform::SetFrontend(&front);
  auto clickIn = [](const Platform::Rect& r) {
    Click({int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)});
  };
  const Platform::Rect& bounds = Platform::GetWindow(ViewWindow())->bounds;
  auto above = [&](const Platform::Rect& box) {
    return Platform::Point{int16_t(bounds.top + box.top - StripFrontend::kMenuSize.v - 2),
                           int16_t(bounds.left + (box.left + box.right - StripFrontend::kMenuSize.h) / 2)};
  };
  Config::DimenUnit units = Config::units;
  front.choice = 2;
  clickIn(Viewed().win.cursrect);
  EXPECT_EQ(front.where, above(Viewed().win.cursrect));
  EXPECT_EQ(front.items, (std::vector<std::string>{"in", "cm", "mm", "pc", "pt", "bp", "px"}));
  EXPECT_EQ(front.marked, int(units) + 1);
  EXPECT_EQ(Config::units, Config::DimenUnit(1));
  front.choice = 0;  // dismissed: nothing changes
  clickIn(Viewed().win.cursrect);
  EXPECT_EQ(Config::units, Config::DimenUnit(1));
  Config::units = units;

  Scale(2);
  int32_t max = Viewed().win.maxscale, actual = Viewed().win.actualscale;
  ASSERT_GE(max, 3);
  front.choice = int(max);  // the last item: full resolution
  clickIn(Viewed().win.percrect);
  ASSERT_EQ(front.items.size(), size_t(max));
  for (int32_t f = max, i = 0; f >= 1; --f, ++i)
    EXPECT_EQ(front.items[size_t(i)], std::to_string(int32_t(double(actual) / f * 100 + 0.5)) + "%");
  EXPECT_EQ(front.marked, int(max - 2 + 1));
  EXPECT_EQ(front.where, above(Viewed().win.percrect));
  EXPECT_EQ(Viewed().win.scalefactor, 1);
  front.choice = 1;  // the whole page
  clickIn(Viewed().win.percrect);
  EXPECT_EQ(Viewed().win.scalefactor, max);
}

// Dragging the vertical thumb: a move shorter than the window scrolls
// the pixels already drawn and draws the strip uncovered, a longer one
// draws everything; either way the page area shows what a whole new
// drawing at the new place shows. So do the steps of the horizontal bar.
TEST_F(WindowTest, DraggingTheThumbShowsThePlaceItWasDraggedTo) {
  Scale(2, Viewed().doc.dvi.paper.left, Viewed().doc.dvi.paper.top);
  const Platform::Rect& area = Viewed().win.viewrect;
  int barx = area.right + 7;
  auto thumbTop = [&] {
    for (int y = 0; y < area.bottom; ++y)
      if (Shown().Get(barx, y) == Platform::MakeColour(120, 120, 120)) return y;
    return -1;
  };
  for (int by : {6, 40, 300}) {
    int from = thumbTop();
    ASSERT_GE(from, 0);
    int32_t top = Viewed().win.windowtop;
    Platform::Point grip{int16_t(from + 3), int16_t(barx)};
    Platform::PostMouseMoved(Global({int16_t(grip.v + by / 2), grip.h}));
    Click(grip, 0, {int16_t(grip.v + by), grip.h});
    EXPECT_GT(Viewed().win.windowtop, top) << by;
    EXPECT_EQ(Viewed().win.windowtop % Viewed().win.scrollfactor, 0);
    EXPECT_EQ(PageDifference(Shown(), FreshPicture()), 0) << by;
  }
  // The horizontal bar's right arrow: steps that cut words at the
  // window's left edge draw them as a whole drawing does.
  Scale(2, Viewed().doc.dvi.paper.left + 300, Viewed().doc.dvi.paper.top);
  for (int step = 0; step < 12; ++step) {
    int32_t left = Viewed().win.windowleft;
    Click({int16_t(area.bottom + 7), int16_t(area.right - 7)});
    EXPECT_GT(Viewed().win.windowleft, left);
    EXPECT_EQ(PageDifference(Shown(), FreshPicture()), 0) << step;
  }
}

// Held strip buttons: the page buttons send their key at once and again
// while the mouse stays down over them; the last-page button acts once,
// on release, and not at all when the mouse is let go outside it.
TEST_F(WindowTest, HeldButtonsRepeatAndOthersActOnRelease) {
  auto hold = [](int button, int moves, bool releaseInside) {
    const Platform::Rect& b = Viewed().win.buttons[button];
    Platform::Point at{int16_t((b.top + b.bottom) / 2), int16_t((b.left + b.right) / 2)};
    for (int k = 0; k < moves; ++k) Platform::PostMouseMoved(Global(at));
    Click(at, 0, releaseInside ? at : Platform::Point{int16_t(at.v - 100), at.h});
    // A button that went grey (the last page reached) stops tracking and
    // leaves the release to the main loop.
    Platform::FlushEvents(Platform::everyEvent);
  };
  hold(V::kNext, 1, true);  // sent at once, again after the move
  EXPECT_EQ(Dvi().currDVIpage, 3);
  hold(V::kFirst, 0, false);
  EXPECT_EQ(Dvi().currDVIpage, 3);
  hold(V::kFirst, 2, true);
  EXPECT_EQ(Dvi().currDVIpage, 1);
  hold(V::kNext, 0, true);
  EXPECT_EQ(Dvi().currDVIpage, 2);
  hold(V::kLast, 0, true);
  EXPECT_EQ(Dvi().currDVIpage, 3);
}

// ---- Source specials ----

// Two lines of the demo font's characters with source specials: "src:1"
// and "src:2" on the first line, "src:3" on the second.
class SourceTest : public ViewInteractionTest {
 protected:
  void SetUp() override {
    ViewInteractionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    int32_t design = DemoDesignSize();
    if (design == 0 || !TestUtil::Exists(kAppDir + "/TeX/Fonts/PK/kxdemo.300pk"))
      KX_MISSING() << "the demo font is not made";
    DviBuilder d;
    d.DefineFont(1, "kxdemo", design, design);
    d.Bop(1);
    d.Font(1);
    Down(d, 72);
    d.Push();
    d.Special("src:1 a.tex");
    d.Text("AB");
    d.Right(72 * kPoint);
    d.Special("src:2 a.tex");
    d.Text("C");
    d.Pop();
    Down(d, 72);
    d.Special("src:3 -b.tex");
    d.Text("A");
    d.Eop();
    Write(d.Finish(), "src.dvi");
    View("src.dvi");
  }
  // The page points of the characters, in page order.
  std::vector<R::CharNode> Chars() {
    std::vector<R::CharNode> out;
    for (int32_t i = 0; i < Dvi().cmdcount; ++i)
      if (Dvi().dvilist[size_t(i)].kind == R::kChar) out.push_back(*static_cast<const R::CharNode*>(Dvi().dvilist[size_t(i)].item));
    return out;
  }
};

// The special that stands before the nearest character, or after it on
// its line; a click between the first line's two specials takes the later
// one when it is nearer.
TEST_F(SourceTest, NearestSourceSpecial) {
  auto chars = Chars();
  ASSERT_EQ(chars.size(), 4u);
  int32_t below = -Viewed().doc.dvi.paper.resolution / 20;  // the search looks a little below the point
  struct Case {
    int at;  // the character clicked
    int32_t dh;
    int32_t line;
  } cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 0, 2}, {2, 30, 2}, {3, 0, 3}, {3, 100, 3}};
  for (const auto& c : cases) {
    const R::CharNode& ch = chars[size_t(c.at)];
    const Special::SpecialRecord* s = V::FindClosestSpecial(Viewed(), ch.hh + c.dh, ch.vv + below);
    ASSERT_NE(s, nullptr) << c.at;
    std::string file;
    int32_t line = 0;
    ASSERT_TRUE(V::ParseSourceSpecial(*s, file, line));
    EXPECT_EQ(line, c.line) << "character " << c.at << " + " << c.dh;
  }
}

// Control-click: the editor of $VISUAL gets the line and the file; a file
// whose name begins with "-" is passed as "./-name".
TEST_F(SourceTest, ControlClickOpensTheEditorAtTheLine) {
  std::string script = tmp.File("editor.sh"), log = tmp.File("editor.log");
  TestUtil::WriteFile(script, "#!/bin/sh\nfor a; do echo \"$a\"; done > '" + log + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  TestUtil::WriteFile(tmp.File("a.tex"), "x\n");
  TestUtil::WriteFile(tmp.File("-b.tex"), "y\n");
  setenv("VISUAL", script.c_str(), 1);
  auto chars = Chars();
  ASSERT_EQ(chars.size(), 4u);
  Scale(1, chars[0].hh, chars[0].vv - 40);
  for (auto [at, expected] : {std::pair{0, "+1\n" + tmp.File("a.tex") + "\n"},
                              std::pair{3, "+3\n" + tmp.File("-b.tex") + "\n"}}) {
    std::filesystem::remove(log);
    Click(At(chars[size_t(at)].hh + 2, chars[size_t(at)].vv - 2), Platform::controlKey);
    std::string got = TestUtil::ReadFile(log);
    // The folder may be named through "./".
    size_t dot = got.find("/./");
    if (dot != std::string::npos) got.erase(dot, 2);
    EXPECT_EQ(got, expected) << at;
  }
  unsetenv("VISUAL");
}

// ---- The page information report ----

// A page of rules and specials, one of them long, on a page counted
// 3.0.0.5. The report matches our golden text; a PostScript file, which
// is no picture, has no size column.
TEST_F(ViewInteractionTest, PageInformationReportMatchesItsGoldenText) {
  DviBuilder d;
  d.Bop(1);
  d.Eop();
  d.Bop(3, 0, 5);
  Down(d, 100);
  Rule(d, 72, 1);
  d.Right(36 * kPoint);
  d.Special("src:12 chapter.tex");
  Rule(d, 1, 36);
  Down(d, 50);
  d.Special("html:<a name=\"" + std::string(180, 'x') + "\">");
  d.Special("html:</a>");
  d.Special("rawps=pic.ps");
  d.Eop();
  Write(d.Finish(), "info.dvi");
  TestUtil::WriteFile(tmp.File("pic.ps"), "%!PS\n0 0 moveto\n");
  switches.ignorebadspec = true;
  View("info.dvi");
  Type("2g");
  V::PageInfo(Viewed());
  std::string report;
  for (const auto& line : TermIO::Lines()) report += line + "\n";
  report += TermIO::CurrentLine();
  std::string golden = std::string(KX_SOURCE_DIR) + "/tests/fixtures/viewer/pageinfo.txt";
  if (std::getenv("KX_WRITE_GOLDEN")) TestUtil::WriteFile(golden, report);
  EXPECT_EQ(report, TestUtil::ReadFile(golden));
}

}  // namespace
