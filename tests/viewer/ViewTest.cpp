// The View window's picture: a page typeset by the engine and drawn with
// the shipped configuration's outline fonts, PK fonts of the demo font at
// the size made and at a size the font application makes on request, and
// the picture written as a PNG file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/PNG.h"
#include "platform/Windows.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/PKFormat.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "tests/e2e/RunProgram.h"
#include "tests/viewer/ViewerTestUtil.h"
#include "viewer/DVItoMac.h"
#include "viewer/FontReader.h"
#include "viewer/OutlineFonts.h"
#include "viewer/ViewState.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace ViewerTest;
using TestDvi::DviBuilder;
namespace R = DVIReader;
namespace V = DVItoMac;

class ViewTest : public ViewWindowTest {
 protected:
  // The window box of a character's pixel-table box, one pixel wider.
  static void Box(const R::CharNode& c, const R::PixelEntry& e, int& left, int& top, int& right,
                  int& bottom) {
    left = V::ScreenH(Viewed().win, c.hh - e.xoffset) - 1;
    top = V::ScreenV(Viewed().win, c.vv - e.yoffset) - 1;
    right = V::ScreenH(Viewed().win, c.hh - e.xoffset + e.wd) + 2;
    bottom = V::ScreenV(Viewed().win, c.vv - e.yoffset + e.ht) + 2;
  }
  // The example hello.tex typeset into hello.dvi of our folder.
  void TypesetHello() {
    std::filesystem::create_directories(tmp.File("home"));
    TestUtil::WriteFile(tmp.File("hello.tex"),
                        TestUtil::ReadFile(std::string(KX_SOURCE_DIR) + "/examples/hello.tex"));
    E2E::Outcome o = E2E::RunProgram("Kxset", {"hello.tex"}, tmp.path(), tmp.File("home"));
    ASSERT_TRUE(TestUtil::Exists(tmp.File("hello.dvi"))) << o.output;
  }
  // The characters of the page's first line, with their fonts.
  std::vector<std::pair<const R::CharNode*, const R::DVIFontRecord*>> FirstLine() {
    std::vector<std::pair<const R::CharNode*, const R::DVIFontRecord*>> chars;
    const R::DVIFontRecord* font = nullptr;
    int32_t line = 0;
    for (int32_t i = 0; i < Dvi().cmdcount; ++i) {
      const auto& e = Dvi().dvilist[size_t(i)];
      if (e.kind == R::kFontChange) font = static_cast<const R::DVIFontRecord*>(e.item);
      if (e.kind != R::kChar) continue;
      const auto* c = static_cast<const R::CharNode*>(e.item);
      if (chars.empty()) line = c->vv;
      if (c->vv != line) break;
      chars.emplace_back(c, font);
    }
    return chars;
  }
};

TEST_F(ViewTest, HelloPageShowsEveryCharacterOfItsFirstLineAndNoInkOffThePaper) {
  ASSERT_NO_FATAL_FAILURE(TypesetHello());
  Platform::ClearDialogHistory();
  View("hello.dvi");
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_EQ(Dvi().currDVIpage, 1);
  auto line = FirstLine();
  ASSERT_GT(line.size(), 5u);
  for (const auto& [c, f] : line) {
    const R::PixelEntry& e = (*f->pixeltable)[c->code];
    if (e.locator == 0) continue;
    int l, t, r, b;
    Box(*c, e, l, t, r, b);
    EXPECT_GT(InkIn(l, t, r, b), 0) << f->Name() << " code " << int(c->code) << " at " << l << "," << t;
  }
  // Nothing dark around the paper: outside_paper is invisible, the edges
  // are a thin blue frame.
  int pl = V::ScreenH(Viewed().win, Viewed().doc.dvi.paper.left) - 1, pt = V::ScreenV(Viewed().win, Viewed().doc.dvi.paper.top) - 1;
  int pr = V::ScreenH(Viewed().win, Viewed().doc.dvi.paper.right) + 2, pb = V::ScreenV(Viewed().win, Viewed().doc.dvi.paper.bottom) + 2;
  int total = InkIn(0, 0, 10000, 10000);
  EXPECT_GT(total, 0);
  EXPECT_EQ(total, InkIn(pl, pt, pr, pb));
  std::string error;
  ASSERT_TRUE(V::WriteViewPNG(Viewed(), tmp.File("page.png"), error)) << error;
  auto png = Platform::ReadPNG(tmp.File("page.png"), error);
  ASSERT_TRUE(png) << error;
  ASSERT_EQ(png->width(), Picture().width());
  ASSERT_EQ(png->height(), Picture().height());
  int differ = 0;
  for (int y = 0; y < png->height(); ++y)
    for (int x = 0; x < png->width(); ++x) differ += png->Get(x, y) != Picture().Get(x, y);
  EXPECT_EQ(differ, 0);
  if (const char* keep = std::getenv("KX_KEEP_VIEW_PNG")) std::filesystem::copy_file(tmp.File("page.png"), keep, std::filesystem::copy_options::overwrite_existing);
}

// The darkness of outline fonts: each darkness draws the page's small
// outline glyphs in its own tone, the darkest with the most ink, and a
// change redraws the window at once.
TEST_F(ViewTest, OutlineDarknessChangesThePicture) {
  ASSERT_NO_FATAL_FAILURE(TypesetHello());
  const int16_t before = V::GetOLDarkness();
  View("hello.dvi");
  // Small enough for the darkened glyphs: a 10pt font at a third of
  // 300 pixels an inch.
  Viewed().win.scalefactor = 3;
  V::SetMinMaxTopLeft(Viewed());
  V::DisplayNewView(Viewed());
  auto inkSum = [] {
    long sum = 0;
    const Platform::Image& p = Picture();
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x) sum += 255 - Platform::Luminance(p.Get(x, y));
    return sum;
  };
  long ink[3];
  for (int16_t d : {0, 1, 2}) {
    V::SetOLDarkness(d, &Viewed());
    ink[d] = inkSum();
  }
  V::SetOLDarkness(before, &Viewed());
  EXPECT_LT(ink[0], ink[1]);
  EXPECT_LT(ink[1], ink[2]);
}

// Rules of one thickness placed at every eighth of a page pixel, across
// and upright: at every scale of the view each draws equally thick, at
// least a pixel, wherever it falls on the window's pixel grid (the bars of
// roots and fractions of a formula look alike).
TEST_F(ViewTest, RulesOfEqualThicknessDrawEquallyThickAtEveryScale) {
  constexpr int kRules = 8;
  constexpr int32_t kPoint = 65536, kThickness = 26214;  // 0.4pt
  // A page pixel at 300 dots per inch, in scaled points.
  constexpr int32_t kPagePixel = int32_t(72.27 * kPoint / 300);
  DviBuilder d;
  d.Bop(1);
  for (int i = 0; i < kRules; ++i) {
    d.Push();
    d.Down(10 * kPoint + i * (12 * kPoint + kPagePixel / 8));
    d.Rule(kThickness, 20 * kPoint, false);
    d.Pop();
    d.Push();
    d.Right(40 * kPoint + i * (12 * kPoint + kPagePixel / 8));
    d.Down(120 * kPoint);
    d.Rule(20 * kPoint, kThickness, false);
    d.Pop();
  }
  d.Eop();
  Write(d.Finish(), "rules.dvi");
  View("rules.dvi");
  const int32_t most = Viewed().win.maxscale;
  ASSERT_GE(most, 2);
  for (int32_t scale = 1; scale <= most; ++scale) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    V::ViewNewFile(Viewed(), "rules.dvi", tmp.vol(), tmp.dir(), 1, scale, -30, -30);
    ASSERT_EQ(Viewed().win.scalefactor, scale);
    std::vector<int> across, upright;
    for (int32_t i = 0; i < Dvi().cmdcount; ++i) {
      const auto& e = Dvi().dvilist[size_t(i)];
      if (e.kind != R::kRule) continue;
      const auto* r = static_cast<const R::RuleNode*>(e.item);
      // Dark pixels along a line through the rule's middle, from two
      // pixels before its place to two after.
      int n = 0;
      if (r->wd > r->ht) {
        int x = V::ScreenH(Viewed().win, r->hh + r->wd / 2);
        for (int y = V::ScreenV(Viewed().win, r->vv - r->ht) - 2; y <= V::ScreenV(Viewed().win, r->vv) + 2; ++y)
          n += InkIn(x, y, x + 1, y + 1);
        across.push_back(n);
      } else {
        int y = V::ScreenV(Viewed().win, r->vv - r->ht / 2);
        for (int x = V::ScreenH(Viewed().win, r->hh) - 2; x <= V::ScreenH(Viewed().win, r->hh + r->wd) + 2; ++x)
          n += InkIn(x, y, x + 1, y + 1);
        upright.push_back(n);
      }
    }
    ASSERT_EQ(across.size(), size_t(kRules));
    ASSERT_EQ(upright.size(), size_t(kRules));
    for (const auto* rules : {&across, &upright}) {
      EXPECT_GE((*rules)[0], 1);
      for (int n : *rules) EXPECT_EQ(n, (*rules)[0]);
    }
  }
}

// A page of the demo font's characters at a size.
void DemoPage(DviBuilder& d, int32_t scaled, int32_t design, uint32_t checksum = 0, const std::string& area = "") {
  d.DefineFont(1, "kxdemo", scaled, design, checksum, true, area);
  d.Bop(1);
  d.Font(1);
  d.Text("VOL");  // letters the demo font has
  d.Eop();
}

TEST_F(ViewTest, DemoFontAtASizeNotYetMadeIsMadeByTheFontApplicationAndShown) {
  if (!TestUtil::Exists(kAppDir + "/TeX/Fonts/PK/kxdemo.300pk") || !TestUtil::Exists(kAppDir + "/Kxft"))
    KX_MISSING() << "the demo font is not made";
  int32_t design = DemoDesignSize();
  ASSERT_GT(design, 0);
  switches.makemissingfont = true;
  // The third names an area where it is not: a request names the font
  // alone, and the font made for it would not lie in its area, so it is
  // never asked for (as the converter never asks): it is missing.
  const std::pair<int32_t, std::string> sizes[] = {{design, ""}, {design * 6 / 5, ""}, {design * 36 / 25, "sub/"}};
  for (const auto& [scaled, area] : sizes) {
    DviBuilder d;
    DemoPage(d, scaled, design, 0, area);
    Write(d.Finish(), "demo.dvi");
    Platform::ClearDialogHistory();
    View("demo.dvi");
    auto line = FirstLine();
    ASSERT_EQ(line.size(), 3u);
    if (!area.empty()) {
      EXPECT_EQ(Messages(), std::vector<std::string>{"Missing PK font: sub/kxdemo.432pk"});
      EXPECT_FALSE(line[0].second->found);
      CloseView();
      continue;
    }
    EXPECT_EQ(Messages(), std::vector<std::string>{}) << scaled;
    EXPECT_TRUE(line[0].second->found);
    for (const auto& [c, f] : line) {
      const R::PixelEntry& e = (*f->pixeltable)[c->code];
      int l, t, r, b;
      Box(*c, e, l, t, r, b);
      EXPECT_GT(InkIn(l, t, r, b), 0) << "code " << int(c->code) << " at " << scaled;
    }
    CloseView();
  }
  // The second size was made in the document's folder, the third never,
  // and the request is gone.
  EXPECT_TRUE(TestUtil::Exists(tmp.File("kxdemo.360pk")));
  EXPECT_FALSE(TestUtil::Exists(tmp.File("kxdemo.432pk")));
  for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("Kxset-to-Kxft")) << e.path();
}

// A document typeset with another version of the demo font (its check
// sum differs) says so when its page is shown, since its glyphs stand
// where the other version's widths put them; the font's own check sum,
// or none, says nothing.
TEST_F(ViewTest, AFontOfAnotherCheckSumIsReported) {
  const std::string pk = kAppDir + "/TeX/Fonts/PK/kxdemo.300pk";
  if (!TestUtil::Exists(pk)) KX_MISSING() << "the demo font is not made";
  PKFormat::Font font;
  std::string error;
  ASSERT_TRUE(PKFormat::ReadFont(TestUtil::ReadBytes(pk), font, error)) << error;
  const int32_t design = DemoDesignSize();
  for (uint32_t checksum : {uint32_t(font.checksum), 0u, uint32_t(font.checksum) ^ 0x5A5A5A5Au}) {
    DviBuilder d;
    DemoPage(d, design, design, checksum);
    Write(d.Finish(), "demo.dvi");
    Platform::ClearDialogHistory();
    View("demo.dvi");
    const std::vector<std::string> said = Messages();
    if (checksum == 0 || checksum == uint32_t(font.checksum)) {
      EXPECT_EQ(said, std::vector<std::string>{}) << checksum;
    } else {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0].rfind("Checksum mismatch in font ", 0), 0u) << said[0];
      EXPECT_NE(said[0].find("kxdemo.300pk"), std::string::npos) << said[0];
    }
    CloseView();
  }
}

// A file of pages numbered by \\count0, each with one rule near the
// reference point.
void RulePages(DviBuilder& d, const std::vector<int32_t>& counts) {
  for (int32_t c : counts) {
    d.Bop(c);
    d.Byte(132);  // set_rule: 10 by 100 points
    d.Num(10 << 16, 4);
    d.Num(100 << 16, 4);
    d.Eop();
  }
}

// Two viewed documents at once, each a session of its own: each shows
// its own file and page in its own window, a page move in one leaves the
// other where it was, and a session freed takes its window with it.
TEST_F(ViewTest, TwoSessionsShowTheirOwnFileAndPage) {
  DviBuilder three, two;
  RulePages(three, {1, 2, 3});
  RulePages(two, {10, 20});
  Write(three.Finish(), "three.dvi");
  Write(two.Finish(), "two.dvi");
  V::settings.oldDVIpage = 0;  // each opens at its first page
  auto open = [this](V::View& session, const std::string& name) {
    V::ViewDVIFile(session, name, tmp.vol(), tmp.dir(), true);
  };
  V::View first;
  Platform::WindowID other = 0;
  {
    V::View second;
    open(first, "three.dvi");
    open(second, "two.dvi");
    ASSERT_NE(first.win.id, 0);
    ASSERT_NE(second.win.id, 0);
    other = second.win.id;
    EXPECT_NE(first.win.id, second.win.id);
    V::GotoPage(first, 3);
    V::NextPage(second, false);
    EXPECT_EQ(V::ShownPage(first), 3);
    EXPECT_EQ(V::ShownPages(first), 3);
    EXPECT_EQ(V::ShownPage(second), 2);
    EXPECT_EQ(second.doc.dvi.currTeXpage[0], 20);
    EXPECT_EQ(Platform::GetWindow(first.win.id)->title.rfind("three.dvi", 0), 0u);
    EXPECT_EQ(Platform::GetWindow(second.win.id)->title.rfind("two.dvi", 0), 0u);
    V::PrevPage(first, false);
    EXPECT_EQ(V::ShownPage(first), 2);
    EXPECT_EQ(V::ShownPage(second), 2);
  }
  EXPECT_EQ(Platform::GetWindow(other), nullptr);
  ASSERT_NE(first.win.id, 0);
  EXPECT_EQ(first.doc.dvi.currTeXpage[0], 2);
  V::NextPage(first, false);
  EXPECT_EQ(V::ShownPage(first), 3);
  V::CloseWindow(first);
  EXPECT_EQ(first.win.id, 0);
}

// The fonts drawn by name are each document's own: a cache reads the
// font map of the folder of the document it was made for, and keeps it
// while another document's cache reads the map of its own folder, as a
// view and a printing of other documents do side by side.
TEST_F(ViewTest, FontsDrawnByNameComeFromTheMapOfTheirOwnDocument) {
  TestUtil::WriteFile(tmp.File("psfonts.map"),
                      "kxownroman NimbusRoman-Regular\n"
                      "kxownfile NimbusRoman-Regular <NimbusRoman-Regular.t1\n");
  TestUtil::TempDir elsewhere;
  OutlineFonts::Cache here, there;
  const OutlineFonts::PrintedFont* own = here.FontOf("kxownroman");
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own->face->IndexOfName(own->names['A']), 0u);
  // A font whose line names the file it is sent from, as a user's own font
  // is named, is drawn from that file in its own encoding.
  const OutlineFonts::PrintedFont* sent = here.FontOf("kxownfile");
  ASSERT_NE(sent, nullptr);
  EXPECT_NE(sent->face->IndexOfName(sent->names['A']), 0u);
  KxExtras::SetDefaultDir(elsewhere.vol(), elsewhere.dir());
  EXPECT_EQ(there.FontOf("kxownroman"), nullptr);
  EXPECT_EQ(here.FontOf("kxownroman"), own);
  KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
}

class ViewKeysTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    V::gopagech = 'g', V::texpagech = 't', V::nextpagech = 'n', V::prevpagech = 'p';
    V::zoominch = '+', V::zoomoutch = '_', V::fullch = 'f', V::actualch = 'a';
    DviBuilder d;
    RulePages(d, {-1, -2, -3, 7, 7, 9});
    Write(d.Finish(), "keys.dvi");
    View("keys.dvi");
  }
  void TearDown() override {
    V::gopagech = V::texpagech = V::nextpagech = V::prevpagech = 0;
    V::zoominch = V::zoomoutch = V::fullch = V::actualch = 0;
    ViewTest::TearDown();
  }
};

// Typed numbers choose pages by their place in the file (negative ones
// from the end) or by \\count0 (the first page carrying it); any other key
// forgets the digits.
TEST_F(ViewKeysTest, TypedPageNumbersAndPageKeys) {
  struct Case {
    const char* keys;
    int16_t page;
  } cases[] = {{"-1g", 6}, {"0g", 1}, {"3g", 3}, {"99g", 6}, {"-2g", 5},
               {"7t", 4},  {"-3t", 3}, {"n", 4},  {"p", 3},   {"4ng", 4},
               {"123456789g", 6}, {"1g", 1}, {"p", 1}};
  for (const auto& c : cases) {
    Type(c.keys);
    EXPECT_EQ(Dvi().currDVIpage, c.page) << c.keys;
  }
  // Home and End go to the first and the last page.
  Type("\x04");
  EXPECT_EQ(Dvi().currDVIpage, 6);
  Type("\x01");
  EXPECT_EQ(Dvi().currDVIpage, 1);
  // The title names the page and its counters, as Page Info does:
  // every one up to the last that is set.
  EXPECT_EQ(Platform::GetWindow(ViewWindow())->title, "keys.dvi  1/[-1] of 6");
  EXPECT_EQ(DVIReader::CountsText({3, 150}), "3.150");
  EXPECT_EQ(DVIReader::CountsText({3, 0, 0, 5}), "3.0.0.5");
  EXPECT_EQ(DVIReader::CountsText({}), "0");
}

// Page Down scrolls until the page's bottom shows, then turns to the next
// page's top; Page Up at the top turns back to the previous page's bottom.
TEST_F(ViewKeysTest, PageDownAtTheBottomShowsTheNextPageTop) {
  Type("+");  // closer, so that the page does not fit
  ASSERT_LT(Viewed().win.scalefactor, Viewed().win.maxscale);
  int turns = 0;
  while (Dvi().currDVIpage == 1 && turns++ < 100) Type("\x0C");
  EXPECT_EQ(Dvi().currDVIpage, 2);
  EXPECT_EQ(Viewed().win.windowtop, Viewed().win.mintop);
  Type("\x0B");
  EXPECT_EQ(Dvi().currDVIpage, 1);
  EXPECT_EQ(Viewed().win.windowtop, Viewed().win.maxtop);
}

// Zooming keeps the page point at the window's centre; the full view
// shows the whole page, where the arrow keys turn pages.
TEST_F(ViewKeysTest, ZoomKeepsTheCentreAndTheFullViewShowsTheWholePage) {
  auto centre = [] {
    const auto& v = Viewed();
    return std::pair(v.win.windowtop + v.win.scalefactor * (v.win.viewrect.bottom / 2),
                     v.win.windowleft + v.win.scalefactor * (v.win.viewrect.right / 2));
  };
  Type("+");
  auto before = centre();
  int32_t scale = Viewed().win.scalefactor;
  Type("+");
  ASSERT_EQ(Viewed().win.scalefactor, scale - 1);
  auto after = centre();
  EXPECT_NEAR(after.first, before.first, Viewed().win.scrollfactor * scale);
  EXPECT_NEAR(after.second, before.second, Viewed().win.scrollfactor * scale);
  Type("a");
  EXPECT_TRUE(V::AtActualScale(Viewed()));
  Type("f");
  EXPECT_TRUE(V::AtMaxScale(Viewed()));
  Type("\x1F");  // down arrow: the whole page shows, so the next page
  EXPECT_EQ(Dvi().currDVIpage, 2);
  Type("_");  // already as far as it goes
  EXPECT_TRUE(V::AtMaxScale(Viewed()));
}

// The page information report names the page with its counts, the
// resolutions and paper, and counts the page's rules.
TEST_F(ViewKeysTest, PageInformationReport) {
  Type("5g");
  V::PageInfo(Viewed());
  std::vector<std::string> lines = TermIO::Lines();
  lines.push_back(TermIO::CurrentLine());
  auto has = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  EXPECT_TRUE(has("Information for keys.dvi"));
  EXPECT_TRUE(has("Current page       = 5/[7] of 6"));
  EXPECT_TRUE(has("Viewing resolution = " + std::to_string(Config::viewres) + " pixels per inch"));
  EXPECT_TRUE(has("Magnification      = 1000 (DVI mag)"));
  EXPECT_TRUE(has("Fonts used on current page = 0"));
  EXPECT_TRUE(has("Rules on current page = 1"));
}

// A font with an outline stand-in is listed with its size, said once:
// "NAME at 10pt"; a virtual font the same way.
TEST_F(ViewKeysTest, PageInformationGivesTheSizeOfOutlineFonts) {
  Config::PSFontEntry outline;
  outline.screenname = "Times";
  DVIReader::DVIFontRecord real, virt;
  for (auto* f : {&real, &virt}) {
    f->psfont = &outline;
    f->found = true;
    f->scaledsize = 10 << 16;
    f->speclen = 4;
    std::copy_n(f == &real ? "ptmr" : "vtmr", 4, f->spec.begin());
  }
  virt.isvirtual = true;
  real.next = &virt;
  virt.next = Dvi().fontlist;
  Dvi().fontlist = &real;
  V::PageInfo(Viewed());
  Dvi().fontlist = virt.next;
  std::string report;
  for (const auto& line : TermIO::Lines()) report += line + "\n";
  EXPECT_NE(report.find("\nptmr at 10pt"), std::string::npos) << report;
  EXPECT_NE(report.find("\nvtmr at 10pt\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("at  at"), std::string::npos) << report;
}

// A window behind another keeps its control strip, its scroll bars and
// its grow box, dimmed (greyed buttons, grey arrows and thumb), also when
// its page is drawn again meanwhile; in front again, it shows them as
// before.
TEST_F(ViewKeysTest, AnInactiveWindowShowsItsStripAndBarsDimmed) {
  Type("+");  // a view smaller than the page: the bars can move
  const V::ViewWindow& v = Viewed().win;
  ASSERT_LT(v.scalefactor, v.maxscale);
  struct Ink {
    int marks = 0, black = 0;
    bool operator==(const Ink&) const = default;
  };
  auto ink = [](int left, int top, int right, int bottom) {
    Ink n;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        Platform::Colour c = Picture().Get(x, y);
        n.marks += !(c == Platform::kWhite);
        n.black += c == Platform::kBlack;
      }
    return n;
  };
  const Platform::Rect& strip = v.clickrect;
  const Platform::Rect& area = v.viewrect;
  auto shown = [&] {
    return std::vector<Ink>{ink(strip.left, strip.top + 1, strip.right, strip.bottom),
                            ink(area.right + 1, 1, area.right + 14, area.bottom - 1),
                            ink(strip.right + 1, area.bottom + 1, area.right - 1, area.bottom + 14),
                            ink(area.right + 1, area.bottom + 1, area.right + 14, area.bottom + 14)};
  };
  const std::vector<Ink> active = shown();
  for (int part = 0; part < 3; ++part) EXPECT_GT(active[size_t(part)].black, 0) << part;
  V::ActivateView(Viewed(), false);
  auto expectDimmed = [&](const char* when) {
    const std::vector<Ink> inactive = shown();
    for (size_t part = 0; part < inactive.size(); ++part) {
      // Drawn, with no black left in the strip's buttons and the bars.
      EXPECT_GT(inactive[part].marks, 0) << when << " part " << part;
      if (part < 3) {
        EXPECT_EQ(inactive[part].black, 0) << when << " part " << part;
      }
    }
    EXPECT_EQ(inactive[3], active[3]) << when;  // the grow box as it was
  };
  expectDimmed("behind");
  V::UpdateView(Viewed());
  expectDimmed("drawn again");
  V::ActivateView(Viewed(), true);
  EXPECT_EQ(shown(), active);
}

// The first view, in the default view, puts the page where every later
// page keeps it at the same scale: a default view outside the page's own
// limits (the paper's corner at the window's) is among them, for the
// page keys and the scroll bars alike, and the default view button says
// the view is there.
TEST_F(ViewKeysTest, LaterPagesStayWhereTheFirstViewPutThePage) {
  const V::ViewWindow& v = Viewed().win;
  const int32_t top = v.windowtop, left = v.windowleft;
  ASSERT_TRUE(V::AtDefaultView(Viewed()));
  for (const char* keys : {"n", "p", "nn", "ppp"}) {
    Type(keys);
    EXPECT_EQ(v.windowtop, top) << keys;
    EXPECT_EQ(v.windowleft, left) << keys;
    EXPECT_TRUE(V::AtDefaultView(Viewed())) << keys;
    EXPECT_LE(v.hBar.minimum * v.scrollfactor, left) << keys;
    EXPECT_GE(v.hBar.maximum * v.scrollfactor, left) << keys;
  }
}

// Clicks: the strip's next-page button turns the page; a Shift-click on
// the page doubles the shrink factor around the point clicked.
TEST_F(ViewKeysTest, ClicksOnTheStripAndThePage) {
  const Platform::Window& w = *Platform::GetWindow(ViewWindow());
  auto click = [&](const Platform::Rect& r, uint16_t modifiers) {
    Platform::EventRecord ev;
    ev.what = Platform::mouseDown;
    ev.message = uint32_t(ViewWindow());
    ev.modifiers = modifiers;
    ev.where = {int16_t(w.bounds.top + (r.top + r.bottom) / 2), int16_t(w.bounds.left + (r.left + r.right) / 2)};
    ClickInWindow(ev);
  };
  click(Viewed().win.buttons[V::kNext], 0);
  EXPECT_EQ(Dvi().currDVIpage, 2);
  click(Viewed().win.buttons[V::kLast], 0);
  EXPECT_EQ(Dvi().currDVIpage, 6);
  click(Viewed().win.buttons[V::kFirst], 0);
  EXPECT_EQ(Dvi().currDVIpage, 1);
  Type("+");
  int32_t s = Viewed().win.scalefactor;
  ASSERT_LT(2 * s, Viewed().win.maxscale + 1);
  click(Viewed().win.viewrect, Platform::shiftKey);
  EXPECT_EQ(Viewed().win.scalefactor, 2 * s);
}

}  // namespace
