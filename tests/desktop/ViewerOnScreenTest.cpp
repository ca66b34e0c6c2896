// The View window on a display, driven with the mouse and the keyboard:
// the control strip's page buttons, a page typed into the go-to-page
// dialog, the magnifier held over a rule, a link followed and the back
// link returning to the same picture, and the zoom rectangle halving the
// shrink factor.
#include <QDir>
#include <QImage>
#include <algorithm>
#include <filesystem>
#include <cmath>
#include <map>
#include <tuple>

#include "tests/desktop/OnScreenTestUtil.h"
#include "tests/e2e/DVIPages.h"
#include "tests/e2e/RunProgram.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/DemoFont.h"
#include "tests/util/PixelBox.h"
#include "tests/util/TestUtil.h"

namespace {

using TestDvi::DviBuilder;

constexpr int32_t kPoint = 1 << 16;
constexpr int kStrip = 15;  // the control strip's height and the scroll bar's width

void Rule(DviBuilder& d, int32_t wd, int32_t ht) {
  d.Byte(137);  // put_rule
  d.Num(ht * kPoint, 4);
  d.Num(wd * kPoint, 4);
}

void Down(DviBuilder& d, int32_t pt) {
  d.Byte(160);  // down4
  d.Num(pt * kPoint, 4);
}

// Page 1: a rule 2in by 0.5in that is a link to "target"; page 2: a rule
// 2in by 1in; page 3: the target, far down.
std::vector<uint8_t> LinksFile() {
  DviBuilder d;
  d.Bop(1);
  Down(d, 72);
  d.Special("html:<a href=\"#target\">");
  Rule(d, 144, 36);
  d.Right(144 * kPoint);
  d.Special("html:</a>");
  d.Eop();
  d.Bop(2);
  Down(d, 144);
  Rule(d, 144, 72);
  d.Eop();
  d.Bop(3);
  Down(d, 432);
  d.Special("html:<a name=\"target\">");
  Rule(d, 216, 18);
  d.Special("html:</a>");
  d.Eop();
  return d.Finish();
}

// Shell steps: the view window's geometry, clicks at its points and on
// the strip's buttons, the bounding box of the black ink of a picture's
// page area (ImageMagick), and the picture of the view in a set.
constexpr const char* kViewSteps = R"SH(
dialog() { local id=""; within 60 visible '(View|Go to Page)' || fail "no dialog"; focusid "$id"; }
geometry() { VID=$(win "${DOC:-links}\\.dvi.*") || return 1
             eval "$(xdotool getwindowgeometry --shell "$VID")"
             # The view lies under the window's menu bar.
             if [ -z "${MENU:-}" ]; then
               snap menu; local f; f=$(viewpng menu)
               MENU=$(( $(identify -format %h "${f%.png}-window.png") - $(identify -format %h "$f") ))
             fi
             Y=$((Y + MENU)); HEIGHT=$((HEIGHT - MENU)); }
at() { xdotool mousemove $((X + $1)) $((Y + $2)); }
clickw() { at "$1" "$2"; xdotool click 1; sleep 1; }
strip() { clickw $((150 + 17 * $1 + 8)) $((HEIGHT - 7)); }
viewpng() { ls grab$1/${DOC:-links}_dvi*.png 2>/dev/null | grep -v -- -window | head -1; }
# snap N [PATTERN [M]]: picture set N, taken once the view's picture stands
# still (the same in two grabs in a row), its file name (the title)
# matches PATTERN and, with M, it differs from set M's picture; fails
# after a minute or two, so that a slow machine only makes it wait.
snap() { local n=$1 want=${2:-.} old=${3:-} last="" f sum end=$((SECONDS + 120 * KX_PAUSE))
         while [ "$SECONDS" -lt "$end" ]; do
           rm -rf "grab$n"; grab "$n"; f=$(viewpng "$n")
           if [ -n "$f" ] && echo "$f" | grep -q -- "$want" &&
              { [ -z "$old" ] || ! cmp -s "$f" "$(viewpng "$old")"; }; then
             sum=$(md5sum < "$f"); [ "$sum" = "$last" ] && return 0; last=$sum
           else last=""; fi
           sleep 0.25; done
         echo "set $n never showed $want" >&2; return 1; }
ink() { convert "$(viewpng $1)" -crop "$((WIDTH - 15))x$((HEIGHT - 15))+0+0" +repage \
          -fill white -fuzz 40% +opaque black -trim -format '%w %h %X %Y' info:; }
centre() { set -- $(ink $1); CX=$(($3 + $1 / 2)); CY=$(($4 + $2 / 2)); }
bottom() { set -- $(ink $1); CX=$(($3 + $1 / 2)); CY=$(($4 + $2 - 2)); }
)SH";

// The picture of the View window of a document in a set: its file's name
// carries the window's title (page number and \count0).
QImage ViewPicture(const std::string& dir, int n, std::string* title = nullptr,
                   const std::string& doc = "links") {
  QDir grab(QString::fromStdString(dir + "/grab" + std::to_string(n)));
  for (const QString& f : grab.entryList({QString::fromStdString(doc + "_dvi*.png")})) {
    if (f.endsWith("-window.png")) continue;
    if (title) *title = f.toStdString();
    return QImage(grab.filePath(f));
  }
  return QImage();
}

// Ink: black, or the link colour (green) of a link's contents; not white
// and not the blue paper edges.
bool Black(QRgb p) { return qRed(p) < 100 && qBlue(p) < 100; }

// The widest run of ink pixels in the page area's rows, and their count.
int WidestBlackRun(const QImage& img) {
  int widest = 0;
  for (int y = 0; y < img.height() - kStrip; ++y) {
    int run = 0;
    for (int x = 0; x < img.width() - kStrip; ++x) {
      run = Black(img.pixel(x, y)) ? run + 1 : 0;
      widest = std::max(widest, run);
    }
  }
  return widest;
}

int BlackPixels(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height() - kStrip; ++y)
    for (int x = 0; x < img.width() - kStrip; ++x) n += Black(img.pixel(x, y));
  return n;
}

// The page areas of two pictures differ in this many pixels.
int PageAreaDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (int y = 0; y < a.height() - kStrip; ++y)
    for (int x = 0; x < a.width() - kStrip; ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

class ViewerOnScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnScreen::CanRun() || !OnScreen::HaveTool("convert"))
      KX_MISSING() << "Xvfb, xdotool or ImageMagick is missing";
  }
  void TearDown() override { OnScreen::KeepForALook(HasFailure(), dir_.path()); }
  // Missing fonts are made from now on: the first view's dialog in the
  // console ticks "Make missing PK fonts?" (item 14), which the
  // preferences keep.
  void MakeMissingFonts() {
    const std::string& dir = dir_.path();
    DviBuilder rule;
    rule.Bop(1);
    Rule(rule, 72, 10);
    rule.Eop();
    auto bytes = rule.Finish();
    TestUtil::WriteFile(dir + "/rule.dvi", std::string(bytes.begin(), bytes.end()));
    std::filesystem::create_directories(dir + "/config");
    E2E::Outcome o = E2E::RunProgram("Kxset", {}, dir, dir + "/config", "/View/View DVI File\nrule.dvi\n#14 1\n\n");
    ASSERT_NE(TestUtil::ReadFile(dir + "/config/Kxset.prefs").find("210 \"Make missing PK fonts?\" \"T\""),
              std::string::npos) << o.output;
  }
  // Runs `steps` (after the view steps) against `Kxset pages.dvi`, the
  // three pages of rules of RulesFile.
  void ViewPages(const std::string& steps);
  TestUtil::TempDir dir_;
};

TEST_F(ViewerOnScreenTest, PagesLinksMagnifierAndZoomRectangle) {
  const std::string& dir = dir_.path();
  auto bytes = LinksFile();
  TestUtil::WriteFile(dir + "/links.dvi", std::string(bytes.begin(), bytes.end()));
  std::string steps = std::string(kViewSteps) +
                      "dialog && key Return\n"          // the first view's page dialog
                      "geometry && xdotool windowfocus --sync $VID || exit 1\n"
                      "snap 1 __1__1__of_3 || exit 1\n"
                      "strip 3\nsnap 2 __2__2__of_3 || exit 1\n"           // next page
                      "strip 2\nstrip 4\nsnap 3 __3__3__of_3 || exit 1\n"  // previous, then the last page
                      "strip 1\nstrip 5\n"              // first page, then go to page ...
                      "dialog && type 2 && key Return\n"
                      "snap 4 __2__2__of_3 || exit 1\n"
                      // the magnifier over page 2's rule, while the button is held
                      "centre 4\nat $CX $CY\nxdotool mousedown 1\nsnap 5 __2__2__of_3 4 || exit 1\n"
                      "xdotool mouseup 1\n"
                      "strip 1\nsnap 6 __1__1__of_3 || exit 1\n"
                      "bottom 6\nclickw $CX $CY\nsnap 7 __3__3__of_3 || exit 1\n"  // the link along the rule's foot
                      "strip 6\nsnap 8 __1__1__of_3 || exit 1\n"  // back link
                      "xdotool keydown ctrl alt\nat 10 10\nxdotool mousedown 1\nsleep 0.3\n"
                      "at $(((WIDTH - 15) / 4 + 10)) $(((HEIGHT - 15) / 4 + 10))\nsleep 0.3\n"
                      "at $(((WIDTH - 15) / 2 + 9)) $(((HEIGHT - 15) / 2 + 9))\nsleep 0.5\n"
                      "xdotool mouseup 1\nxdotool keyup ctrl alt\nsnap 9 __1__1__of_3 8 || exit 1\n";
  int status = OnScreen::Drive(dir, "Kxset", "links.dvi", steps);
  ASSERT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log") << TestUtil::ReadFile(dir + "/program.log");
  std::string title;
  auto page = [&](int n) {
    ViewPicture(dir, n, &title);
    return title;
  };
  EXPECT_EQ(page(1), "links_dvi__1__1__of_3.png");
  EXPECT_EQ(page(2), "links_dvi__2__2__of_3.png");
  EXPECT_EQ(page(3), "links_dvi__3__3__of_3.png");
  EXPECT_EQ(page(4), "links_dvi__2__2__of_3.png");
  EXPECT_EQ(page(7), "links_dvi__3__3__of_3.png");
  EXPECT_EQ(page(8), "links_dvi__1__1__of_3.png");
  // The magnifier shows page 2's rule at full resolution: its window of
  // 300 by 200 pixels nearly all black, where the normal view shows the
  // whole rule in fewer pixels.
  QImage normal = ViewPicture(dir, 4), held = ViewPicture(dir, 5);
  ASSERT_FALSE(normal.isNull() || held.isNull());
  int before = BlackPixels(normal), magnified = BlackPixels(held);
  EXPECT_GT(magnified, 280 * 190);
  EXPECT_GT(magnified, 2 * before);
  // Back from the link: the same picture of page 1 as before the click.
  QImage first = ViewPicture(dir, 6), back = ViewPicture(dir, 8);
  EXPECT_EQ(PageAreaDifference(first, back), 0);
  // The zoom rectangle over half the window halves the shrink factor:
  // the rule's rows are twice as wide.
  QImage zoomed = ViewPicture(dir, 9);
  ASSERT_FALSE(zoomed.isNull());
  int wide = WidestBlackRun(first), wider = WidestBlackRun(zoomed);
  EXPECT_GT(wide, 100);
  EXPECT_NEAR(wider, 2 * wide, 3) << wide << " then " << wider;
}

// A document typeset with the shipped format, viewed on the display and
// in the console.
class DocumentOnScreenTest : public ViewerOnScreenTest {
 protected:
  void SetUp() override {
    ViewerOnScreenTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!TestUtil::Exists(std::string(KX_APP_DIR) + "/TeX/Formats/kxbasic.fmt"))
      KX_MISSING() << "the build did not dump the kxbasic format";
  }
  // Typesets DOC.tex in the work folder (console), then opens DOC.dvi with
  // `Kxset DOC.dvi` on the display, accepts the first view's page dialog
  // and takes the window's picture and a screenshot of the window
  // ("shot.png"); also writes the console's picture of the same view as
  // "console.png".
  void TypesetAndView(const std::string& doc, const std::string& moreSteps = "") {
    const std::string& dir = dir_.path();
    E2E::Outcome o = E2E::RunProgram("Kxset", {doc + ".tex"}, dir, console_.path());
    ASSERT_TRUE(TestUtil::Exists(dir + "/" + doc + ".dvi")) << o.output;
    std::string steps = "DOC=" + doc + "\n" + kViewSteps +
                        "dialog && key Return\n"
                        "geometry && xdotool windowfocus --sync $VID || exit 1\n"
                        "xdotool mousemove 0 0\n"  // no cursor over the window
                        "snap 1 __1__1__of_ || exit 1\nimport -window \"$VID\" shot.png\n" + moreSteps;
    int status = OnScreen::Drive(dir, "Kxset", doc + ".dvi", steps);
    ASSERT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log") << TestUtil::ReadFile(dir + "/program.log");
    window_ = ViewPicture(dir, 1, nullptr, doc);
    ASSERT_FALSE(window_.isNull()) << TestUtil::ReadFile(dir + "/program.log");
    shot_ = QImage(QString::fromStdString(dir + "/shot.png"));
    o = E2E::RunProgram("Kxset", {}, dir, console_.path(),
                        "/View/View DVI File\n" + doc + ".dvi\n/Picture console.png\n");
    console_picture_ = QImage(QString::fromStdString(dir + "/console.png"));
    ASSERT_FALSE(console_picture_.isNull()) << o.output;
  }
  // The pixels in which the window's page area and the console's differ,
  // as far as both show the page (the windows differ in size, so the
  // paper stands elsewhere in each); -1 when too little of it is common.
  int DifferencesFromConsole() const;

  TestUtil::TempDir console_;  // the console runs' preferences
  QImage window_, shot_, console_picture_;
};

// The paper's blue edges; ink is dark and not blue.
bool PaperEdge(QRgb p) { return qBlue(p) > 150 && qRed(p) < 80 && qGreen(p) < 80; }
// Ink as a person sees it: glyph edges are mixed in linear light, so a
// pixel half covered shows as a light gray.
bool Ink(QRgb p) { return qGray(p) < 200 && !PaperEdge(p); }

using Box = TestUtil::PixelBox;

// The page area of a view picture: without the scroll bar and the strip.
QRect PageArea(const QImage& img) { return QRect(0, 0, img.width() - kStrip, img.height() - kStrip); }

// The paper's blue frame in the page area (as far as it shows).
Box PaperFrame(const QImage& img) {
  Box b;
  QRect area = PageArea(img);
  for (int y = 0; y < area.height(); ++y)
    for (int x = 0; x < area.width(); ++x)
      if (PaperEdge(img.pixel(x, y))) b.Add(x, y);
  return b;
}

// The pixels in which the page areas of a window's picture and the
// console's differ, as far as both show the page, each placed by its
// paper's frame; -1 when too little of the page is common to both.
int PageDifferences(const QImage& window, const QImage& consolePicture) {
  QImage view = window.convertToFormat(QImage::Format_RGB32);
  QImage console = consolePicture.convertToFormat(QImage::Format_RGB32);
  Box paper = PaperFrame(view), cpaper = PaperFrame(console);
  if (paper.empty() || cpaper.empty()) return -1;
  QRect shown = PageArea(view).translated(-paper.left, -paper.top)
                    .intersected(PageArea(console).translated(-cpaper.left, -cpaper.top));
  if (shown.width() < 500 || shown.height() < 500) return -1;
  int differ = 0;
  for (int y = shown.top(); y <= shown.bottom(); ++y)
    for (int x = shown.left(); x <= shown.right(); ++x)
      differ += view.pixel(x + paper.left, y + paper.top) != console.pixel(x + cpaper.left, y + cpaper.top);
  return differ;
}

int DocumentOnScreenTest::DifferencesFromConsole() const { return PageDifferences(window_, console_picture_); }

// Where `part` lies inside `whole` pixel for pixel (the content of a
// window inside its screenshot, which adds the menu bar and the frame);
// (-1, -1) when nowhere near the top-left.
QPoint FindInside(const QImage& whole, const QImage& part) {
  for (int dy = 0; dy <= std::min(120, whole.height() - part.height()); ++dy)
    for (int dx = 0; dx <= std::min(20, whole.width() - part.width()); ++dx) {
      bool same = true;
      for (int y = 0; y < part.height() && same; y += 3)
        for (int x = 0; x < part.width() && same; x += 3)
          same = (whole.pixel(x + dx, y + dy) & 0xFFFFFF) == (part.pixel(x, y) & 0xFFFFFF);
      if (same) return QPoint(dx, dy);
    }
  return QPoint(-1, -1);
}

// Counts the ink pixels in the box of each glyph (from its DVI place and
// its TFM width, height and depth) of a view picture at the default view:
// page pixels at 300 dpi from the paper's corner (an inch from the
// reference point), divided by the shrink factor 4. Expects some in each.
void ExpectInkInEachBox(const QImage& view, const Box& paper, const std::vector<DVIPages::Glyph>& glyphs,
                        std::map<std::string, DVIPages::TFMMetrics>& metrics) {
  auto screen = [&](int32_t sp, int corner) {
    int pixels = int(std::lround(sp / 65536.0 / 72.27 * 300));
    return corner + (pixels + 300) / 4;
  };
  for (const DVIPages::Glyph& g : glyphs) {
    const DVIPages::TFMMetrics& m = metrics[g.font + "@" + std::to_string(g.size)];
    int32_t wd = m.width[size_t(g.code)], ht = m.height[size_t(g.code)], dp = m.depth[size_t(g.code)];
    int left = screen(g.h, paper.left) - 1, right = screen(g.h + wd, paper.left) + 2;
    int top = screen(g.v - ht, paper.top) - 1, bottom = screen(g.v + dp, paper.top) + 2;
    int ink = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) ink += Ink(view.pixel(x, y));
    EXPECT_GT(ink, 0) << g.font << " code " << g.code << " at " << left << "," << top;
  }
}

// `Kxset hello.dvi` on the display: the window shows the first page at
// its default view (a quarter of the 300-dpi page pixels; the page fits
// the window and stands in its middle), every character of the title line
// puts ink inside its box, no ink lies off the paper, the screenshot shows
// the window's picture, and the console's picture of the page is the same;
// the strip's next-page button shows the second page, where every
// character of the formulas puts ink inside its box.
TEST_F(DocumentOnScreenTest, HelloShowsItsFirstLineOnThePaperAsTheConsoleDoes) {
  const std::string& dir = dir_.path();
  TestUtil::WriteFile(dir + "/hello.tex", TestUtil::ReadFile(std::string(KX_SOURCE_DIR) + "/examples/hello.tex"));
  TypesetAndView("hello", "strip 3\nxdotool mousemove 0 0\nsnap 2 __2__2__of_2 || exit 1\n");
  if (HasFatalFailure()) return;
  // The screenshot holds the window's picture.
  QImage shot = shot_.convertToFormat(QImage::Format_RGB32), view = window_.convertToFormat(QImage::Format_RGB32);
  EXPECT_NE(FindInside(shot, view), QPoint(-1, -1));
  Box paper = PaperFrame(view);
  ASSERT_FALSE(paper.empty());

  std::map<std::string, DVIPages::TFMMetrics> metrics;
  auto widths = [&](const std::string& name, int32_t size) {
    auto& m = metrics[name + "@" + std::to_string(size)];
    m = DVIPages::AppFontDimensions(name, size);
    return m.width;
  };
  auto pages = DVIPages::Read(TestUtil::ReadBytes(dir + "/hello.dvi"), widths);
  ASSERT_TRUE(pages && pages->size() == 2);
  auto lines = DVIPages::Lines((*pages)[0]);
  ASSERT_FALSE(lines.empty());
  ASSERT_GE(lines.front().size(), 10u);  // "Hello from Kx"
  ExpectInkInEachBox(view, paper, lines.front(), metrics);
  // The formulas: the characters of the math fonts on the second page.
  std::string title;
  QImage second = ViewPicture(dir, 2, &title, "hello").convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(second.isNull());
  EXPECT_EQ(title, "hello_dvi__2__2__of_2.png");
  std::vector<DVIPages::Glyph> math;
  for (const DVIPages::Glyph& g : (*pages)[1].glyphs)
    if (g.font.rfind("kx", 0) == 0) math.push_back(g);
  EXPECT_GE(math.size(), 10u);
  ExpectInkInEachBox(second, PaperFrame(second), math, metrics);
  // No ink off the paper (nor on its edges).
  QRect area = PageArea(view);
  int outside = 0, inside = 0;
  for (int y = 0; y < area.height(); ++y)
    for (int x = 0; x < area.width(); ++x) {
      if (!Ink(view.pixel(x, y))) continue;
      bool on = x > paper.left && x < paper.right && y > paper.top && (y < paper.bottom || paper.bottom >= area.height() - 1);
      (on ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 1000);
  EXPECT_EQ(outside, 0);

  // The console draws the same page, pixel for pixel.
  EXPECT_EQ(DifferencesFromConsole(), 0);
}

// Pictures and colours in the window: an EPS figure of ours (converted
// by Ghostscript), the same figure as a PDF file and a rule in a named
// colour, each where its special stands, as in the console's picture.
TEST_F(DocumentOnScreenTest, FiguresAndColoursShowInTheWindow) {
  const std::string& dir = dir_.path();
  TestUtil::WriteFile(dir + "/square.eps",
                      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n"
                      "newpath 0 0 moveto 36 0 lineto 36 36 lineto 0 36 lineto closepath fill\n");
  const std::string gs = "cd '" + dir +
                         "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dEPSCrop "
                         "-sOutputFile=square.pdf square.eps";
  if (std::system(gs.c_str()) != 0) KX_MISSING() << "no Ghostscript";
  TestUtil::WriteFile(dir + "/figures.tex",
                      "\\footline={}\n\\noindent\\special{epsf=square.eps}\\hskip 1in"
                      "\\special{epsf=square.pdf}\\hskip 2in"
                      "\\special{color push Red}\\vrule width 0.5in height 0.25in\\special{color pop}\n\\bye\n");
  TypesetAndView("figures");
  if (HasFatalFailure()) return;
  QImage view = window_.convertToFormat(QImage::Format_RGB32);
  Box paper = PaperFrame(view);
  ASSERT_FALSE(paper.empty());
  // Window columns of the line's inches: the paper's corner is an inch
  // left of the reference point, a quarter of 300 pixels to the inch.
  auto inch = [&](int n) { return paper.left + 75 * (n + 1); };
  auto red = [](QRgb p) { return qRed(p) > 180 && qGreen(p) < 80 && qBlue(p) < 80; };
  auto black = [](QRgb p) { return qGray(p) < 60 && !PaperEdge(p); };
  Box eps, pdf, rule;
  QRect area = PageArea(view);
  for (int y = 0; y < area.height(); ++y)
    for (int x = 0; x < area.width(); ++x) {
      QRgb c = view.pixel(x, y);
      if (red(c)) rule.Add(x, y);
      else if (black(c) && x >= inch(0) - 5 && x < inch(1) - 5) eps.Add(x, y);
      else if (black(c) && x >= inch(1) - 5 && x < inch(2) - 5) pdf.Add(x, y);
    }
  ASSERT_FALSE(eps.empty());
  ASSERT_FALSE(pdf.empty());
  ASSERT_FALSE(rule.empty());
  // Each figure half an inch square, from its special to the baseline the
  // rule stands on; the rule half an inch wide, three inches along.
  for (const Box& b : {eps, pdf}) {
    EXPECT_NEAR(b.right - b.left + 1, 37, 2);
    EXPECT_NEAR(b.bottom - b.top + 1, 37, 2);
    EXPECT_NEAR(b.bottom, rule.bottom, 1);
  }
  EXPECT_NEAR(eps.left, inch(0), 1);
  EXPECT_NEAR(pdf.left, inch(1), 1);
  EXPECT_NEAR(rule.left, inch(3), 1);
  EXPECT_NEAR(rule.right - rule.left + 1, 37, 2);
  EXPECT_NEAR(rule.bottom - rule.top + 1, 19, 2);
  EXPECT_EQ(DifferencesFromConsole(), 0);
}

// Three pages of rules, each page's rules of their own widths. Page 1: a
// 1in rule on the first line and a 2in rule 9in further down; page 2: a
// 3in rule on the first line and a 1.5in by 0.5in rule; page 3: a 4in
// rule 2in down. A rule's top stands on the reference point's line when
// it is the first line.
std::vector<uint8_t> RulesFile() {
  struct Step {
    int32_t down, wd, ht;  // points
  };
  const std::vector<std::vector<Step>> pages = {
      {{18, 72, 18}, {648, 144, 18}}, {{18, 216, 18}, {288, 108, 36}}, {{144, 288, 18}}};
  DviBuilder d;
  for (size_t n = 0; n < pages.size(); ++n) {
    d.Bop(int32_t(n + 1));
    for (const Step& s : pages[n]) {
      Down(d, s.down);
      Rule(d, s.wd, s.ht);
    }
    d.Eop();
  }
  return d.Finish();
}

void ViewerOnScreenTest::ViewPages(const std::string& steps) {
  const std::string& dir = dir_.path();
  auto bytes = RulesFile();
  TestUtil::WriteFile(dir + "/pages.dvi", std::string(bytes.begin(), bytes.end()));
  int status = OnScreen::Drive(dir, "Kxset", "pages.dvi", std::string("DOC=pages\n") + kViewSteps + steps);
  ASSERT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log") << TestUtil::ReadFile(dir + "/program.log");
}

// Screen pixels of a length in points at 300 dpi and a shrink factor.
int Pixels(double pt, int scale) { return int(std::lround(pt / 72.27 * 300 / scale)); }

// The box of the ink (black, not the paper's blue edges) in a view
// picture's page area, and the topmost row's run of ink.
Box InkBox(const QImage& img, int* topRun = nullptr) {
  Box b;
  QRect area = PageArea(img);
  for (int y = 0; y < area.height(); ++y)
    for (int x = 0; x < area.width(); ++x)
      if (Ink(img.pixel(x, y))) b.Add(x, y);
  if (topRun && !b.empty()) {
    *topRun = 0;
    for (int x = 0; x < area.width(); ++x) *topRun += Ink(img.pixel(x, b.top));
  }
  return b;
}

// Typed page numbers and Page Down on the display, with the shipped keys:
// "2g" shows page 2, "99g" (past the last page) the last page, "-2g" page
// 2 counted from the end, each as the console draws that page; then two
// steps of "+" enlarge the page past the window, Page Down scrolls until
// the bottom of page 1 shows, and one more Page Down shows the top of
// page 2 with its first line under the window's top.
TEST_F(ViewerOnScreenTest, TypedPageNumbersAndPageDownAtTheBottom) {
  const std::string& dir = dir_.path();
  ASSERT_NO_FATAL_FAILURE(ViewPages(
                      "dialog && key Return\n"
                      "geometry && xdotool windowfocus --sync $VID && xdotool mousemove 0 0 || exit 1\n"
                      // The window opens to the page's width: widened by hand,
                      // it shows whole rules at twice the default size.
                      "xdotool windowsize $VID 1200 $((HEIGHT + MENU)); sleep 1; geometry || exit 1\n"
                      "keys() { xdotool key --delay 80 \"$@\"; }\n"
                      "snap 1 __1__1__of_3 || exit 1\n"
                      "keys 2 g; snap 2 __2__2__of_3 || exit 1\n"
                      "keys 9 9 g; snap 3 __3__3__of_3 || exit 1\n"
                      "keys minus 2 g; snap 4 __2__2__of_3 || exit 1\n"
                      "keys h; snap 5 __1__1__of_3 || exit 1\n"
                      "keys plus; snap 6 __1__1__of_3 5 || exit 1\n"
                      "keys plus; snap 7 __1__1__of_3 6 || exit 1\n"
                      "n=7; while [ $n -lt 16 ]; do\n"
                      "  keys Next; n=$((n + 1)); snap $n of_3 $((n - 1)) || exit 1\n"
                      "  viewpng $n | grep -q __2__2__of_3 && break; done\n"
                      "echo $n >last.set\n"));
  TestUtil::TempDir config;
  E2E::Outcome o = E2E::RunProgram("Kxset", {}, dir, config.path(),
                                   "/View/View DVI File\npages.dvi\n/View/Next Page\n/Picture console2.png\n"
                                   "/View/Next Page\n/Picture console3.png\n");
  QImage console2(QString::fromStdString(dir + "/console2.png"));
  QImage console3(QString::fromStdString(dir + "/console3.png"));
  ASSERT_FALSE(console2.isNull() || console3.isNull()) << o.output;

  QImage second = ViewPicture(dir, 2, nullptr, "pages"), last = ViewPicture(dir, 3, nullptr, "pages");
  EXPECT_EQ(PageDifferences(second, console2), 0);
  EXPECT_EQ(PageDifferences(last, console3), 0);
  EXPECT_EQ(PageAreaDifference(ViewPicture(dir, 4, nullptr, "pages"), second), 0);

  int turned = std::atoi(TestUtil::ReadFile(dir + "/last.set").c_str());
  ASSERT_GE(turned, 9) << "Page Down turned the page without scrolling first";
  // Before the last Page Down: page 1 at two steps closer than the
  // default (shrink factor 2), scrolled to its bottom: the 2in rule and,
  // a border below, the paper's lower edge.
  constexpr int kScale = 2;
  std::string title;
  QImage bottom = ViewPicture(dir, turned - 1, &title, "pages").convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(bottom.isNull());
  EXPECT_EQ(title, "pages_dvi__1__1__of_3.png");
  int run = 0;
  Box ink = InkBox(bottom), paper = PaperFrame(bottom);
  ASSERT_FALSE(ink.empty() || paper.empty());
  EXPECT_NEAR(ink.right - ink.left + 1, Pixels(144, kScale), 2);
  int areaBottom = PageArea(bottom).bottom();
  EXPECT_NEAR(areaBottom - paper.bottom, 75 / kScale, 10);  // the border of a quarter inch
  // After it: page 2 from its top, the paper's upper edge a border below
  // the window's top and the 3in rule of the first line the topmost ink,
  // an inch below the paper's edge.
  QImage top = ViewPicture(dir, turned, &title, "pages").convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(title, "pages_dvi__2__2__of_3.png");
  ink = InkBox(top, &run), paper = PaperFrame(top);
  ASSERT_FALSE(ink.empty() || paper.empty());
  EXPECT_NEAR(paper.top, 75 / kScale, 10);
  EXPECT_NEAR(run, Pixels(216, kScale), 2);
  EXPECT_NEAR(ink.top - paper.top, 300 / kScale, 2);
}

// The first view of a document puts the page where the default view puts
// it: Next Page then Previous Page, and Default View (Ctrl+R) after a
// step closer, show page 1 with the paper's corner and the ink at the same
// pixels as the first view did. The window opens to the page's size, so
// that the default scale is the one that shows the whole page.
TEST_F(ViewerOnScreenTest, TheFirstViewIsTheDefaultView) {
  const std::string& dir = dir_.path();
  ASSERT_NO_FATAL_FAILURE(ViewPages(
                      "dialog && key Return\n"
                      "geometry && xdotool windowfocus --sync $VID && xdotool mousemove 0 0 || exit 1\n"
                      "snap 1 __1__1__of_3 || exit 1\n"
                      "strip 3\nsnap 2 __2__2__of_3 || exit 1\n"
                      "strip 2\nsnap 3 __1__1__of_3 || exit 1\n"
                      "xdotool key plus\nsnap 4 __1__1__of_3 3 || exit 1\n"
                      "xdotool key ctrl+r\nsnap 5 __1__1__of_3 4 || exit 1\n"));
  QImage first = ViewPicture(dir, 1, nullptr, "pages").convertToFormat(QImage::Format_RGB32);
  Box paper = PaperFrame(first), ink = InkBox(first);
  ASSERT_FALSE(paper.empty() || ink.empty());
  for (int n : {3, 5}) {
    SCOPED_TRACE("set " + std::to_string(n));
    QImage again = ViewPicture(dir, n, nullptr, "pages").convertToFormat(QImage::Format_RGB32);
    Box p = PaperFrame(again), i = InkBox(again);
    ASSERT_FALSE(p.empty() || i.empty());
    EXPECT_EQ(std::make_pair(p.left, p.top), std::make_pair(paper.left, paper.top));
    EXPECT_EQ(std::make_pair(i.left, i.top), std::make_pair(ink.left, ink.top));
    EXPECT_EQ(PageAreaDifference(first, again), 0);
  }
  // The step closer moved the page: set 5 is Ctrl+R's doing.
  Box closer = PaperFrame(ViewPicture(dir, 4, nullptr, "pages").convertToFormat(QImage::Format_RGB32));
  EXPECT_NE(std::make_pair(closer.left, closer.top), std::make_pair(paper.left, paper.top));
}

// The go-to-page dialog on the display takes the keys as its rules say:
// the left and right arrows step through the pages, a letter only beeps.
TEST_F(ViewerOnScreenTest, GoToPageDialogStepsWithTheArrows) {
  ASSERT_NO_FATAL_FAILURE(ViewPages(
                      "dialog && key Right Right x && key Return\n"
                      "geometry && xdotool windowfocus --sync $VID && xdotool mousemove 0 0 || exit 1\n"
                      "snap 1 __3__3__of_3 || exit 1\n"
                      "strip 5\ndialog && key Left && key Return\n"
                      "snap 2 __2__2__of_3 || exit 1\n"));
}

// A page with a rule four inches wide around its middle, where the window
// shows it at any magnification.
constexpr double kRuleInches = 4;
std::vector<uint8_t> RulerFile() {
  DviBuilder d;
  d.Bop(1);
  Down(d, 350);
  d.Right(82 * kPoint);
  Rule(d, int32_t(std::lround(kRuleInches * 72.27)), 10);
  d.Eop();
  return d.Finish();
}

// The longest run of ink in a row of a picture's page area.
int LongestInkRun(const QImage& img) {
  int longest = 0;
  QRect area = PageArea(img);
  for (int y = 0; y < area.height(); ++y)
    for (int x = 0, run = 0; x < area.width(); ++x) {
      run = Ink(img.pixel(x, y)) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  return longest;
}

// A display whose desktop sets its dots per inch (Xft.dpi; 0: not set),
// and the resolution the toolkit then gives the program's pixels: the
// desktop's resolution in logical pixels of 96 to the inch, each as many
// screen pixels as the desktop's resolution is times 96.
struct DesktopResolution {
  int xftdpi;
  int screenDpi;    // screen pixels to the inch
  int logicalDpi;   // the program's pixels to the inch
};

class ActualSizeOnScreenTest
    : public ViewerOnScreenTest,
      public ::testing::WithParamInterface<std::tuple<DesktopResolution, OnScreen::Manager>> {
 protected:
  void SetUp() override {
    ViewerOnScreenTest::SetUp();
    if (!OnScreen::CanRunUnder(std::get<1>(GetParam()))) KX_MISSING() << "openbox is missing";
  }
};

// "Actual Size" shows the page as large as it prints: its paper and a
// rule four inches wide measure their inches times the display's dots per
// inch on the screen, and the page information gives that same
// resolution. The viewing resolution is three times that of the
// program's pixels, so that the page at actual size is one of its whole
// shrink factors. In the
// console the screen has 72 dots per inch.
TEST_P(ActualSizeOnScreenTest, ThePageAtActualSizeIsAsLargeAsOnPaper) {
  if (!OnScreen::HaveTool("xprop")) KX_MISSING() << "xprop is missing (Debian package x11-utils)";
  const DesktopResolution res = std::get<0>(GetParam());
  const OnScreen::Manager manager = std::get<1>(GetParam());
  const std::string& dir = dir_.path();
  auto bytes = RulerFile();
  TestUtil::WriteFile(dir + "/ruler.dvi", std::string(bytes.begin(), bytes.end()));
  const std::string config = dir + "/config";
  E2E::Outcome o = E2E::RunProgram("Kxset", {}, dir, config);
  ASSERT_EQ(o.status, 0) << o.output;
  E2E::NameLocalConfig(config + "/Kxset.prefs", config + "/Local");
  TestUtil::WriteFile(config + "/Local",
                      "viewing_resolution = 288\n"
                      "command_keys = \"View,Page Info,i\" \"View,Actual Size,a\" \"File,Save Text,y\"\n");
  OnScreen::Display display;
  display.screen = "1920x1440x24";  // the page's width at 144 dpi, and more
  if (res.xftdpi != 0)
    display.before = "xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER $'Xft.dpi:\\t" +
                     std::to_string(res.xftdpi) + "\\n'";
  std::string steps = std::string("DOC=ruler\n") + kViewSteps +
                      "dialog && key Return\n"
                      "geometry && xdotool windowfocus --sync $VID && xdotool mousemove 0 0 || exit 1\n"
                      "xdotool windowsize $VID 1500 1000; sleep 1\n"
                      "snap 1 __1__1__of_1 || exit 1\n"
                      "xdotool key a; snap 2 __1__1__of_1 1 || exit 1\n"
                      "import -window \"$VID\" shot.png\n"
                      "xdotool key i; sleep 1\n"
                      "focus Kxset\nkey ctrl+y\n"
                      "focus 'Save text'\nkey ctrl+a\ntype \"$PWD/info.txt\"\nkey Return\n"
                      "written info.txt\n";
  int status = OnScreen::Drive(dir, "Kxset", "ruler.dvi", steps, manager, display);
  ASSERT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log") << TestUtil::ReadFile(dir + "/program.log");

  // On the screen: the paper's width and the rule's, screen pixels to the
  // inch (in the window's screenshot, between its menu bar and its strip,
  // which the toolkit draws larger on a desktop of more dots per inch).
  QImage window = QImage(QString::fromStdString(dir + "/shot.png")).convertToFormat(QImage::Format_RGB32);
  ASSERT_GT(window.height(), 200);
  QImage shot = window.copy(0, 60, window.width(), window.height() - 120);
  Box paper = PaperFrame(shot);
  ASSERT_FALSE(paper.empty());
  const double paperInches = 21 / 2.54;
  EXPECT_NEAR(paper.right - paper.left + 1, paperInches * res.screenDpi, 3);
  EXPECT_NEAR(LongestInkRun(shot), kRuleInches * res.screenDpi, 3);
  std::string info = TestUtil::ReadFile(dir + "/info.txt");
  EXPECT_NE(info.find("Screen resolution  = " + std::to_string(res.screenDpi) + " dpi\n"), std::string::npos)
      << info;

  // The console's screen: 72 dots per inch.
  o = E2E::RunProgram("Kxset", {}, dir, config,
                      "/View/View DVI File\nruler.dvi\n/View/Actual Size\n/Picture console.png\n/View/Page Info\n");
  EXPECT_NE(o.output.find("Screen resolution  = 72 dpi\n"), std::string::npos) << o.output;
  QImage picture(QString::fromStdString(dir + "/console.png"));
  ASSERT_FALSE(picture.isNull()) << o.output;
  EXPECT_NEAR(LongestInkRun(picture.convertToFormat(QImage::Format_RGB32)), kRuleInches * 72, 1);
}

INSTANTIATE_TEST_SUITE_P(Desktops, ActualSizeOnScreenTest,
                         ::testing::Combine(::testing::Values(DesktopResolution{0, 96, 96},
                                                              DesktopResolution{144, 144, 96}),
                                            ::testing::Values(OnScreen::Manager::kNone,
                                                              OnScreen::Manager::kOpenbox)),
                         [](const auto& info) {
                           const DesktopResolution& res = std::get<0>(info.param);
                           return (res.xftdpi ? "Xft_dpi_" + std::to_string(res.xftdpi) : std::string("default")) +
                                  "_" + OnScreen::ManagerName(std::get<1>(info.param));
                         });

// A hundred pages, each a ladder of ten rules an inch apart, 9pt high and
// half an inch wider at each step, so that every part of a page differs
// from every other. Many pages: the held next-page button turns several
// a second, and on a loaded machine the script sees the title change late.
constexpr int kLadderPages = 100, kLadderRungs = 10;
std::vector<uint8_t> LadderFile() {
  DviBuilder d;
  for (int n = 1; n <= kLadderPages; ++n) {
    d.Bop(n);
    for (int k = 1; k <= kLadderRungs; ++k) {
      Down(d, 72);
      Rule(d, 36 * k, 9);
    }
    d.Eop();
  }
  return d.Finish();
}

// The grey thumb of the vertical scroll bar in a view picture: its first
// and last rows; (-1, -1) when it shows none.
std::pair<int, int> VerticalThumb(const QImage& img) {
  int first = -1, last = -1;
  for (int y = 0; y < img.height() - kStrip; ++y)
    if ((img.pixel(img.width() - 8, y) & 0xFFFFFF) == 0x787878) {
      if (first < 0) first = y;
      last = y;
    }
  return {first, last};
}

// How far the page area's rows of `before` moved up in `after`: the dy
// for which after's row y is before's row y + dy in every row both show;
// -1 when no such move exists.
int RowsMovedUp(const QImage& before, const QImage& after) {
  QRect area = PageArea(before);
  for (int dy = 1; dy < area.height() / 2; ++dy) {
    bool same = true;
    for (int y = 0; y + dy < area.height() && same; ++y)
      for (int x = 0; x < area.width() && same; ++x) same = before.pixel(x, y + dy) == after.pixel(x, y);
    if (same) return dy;
  }
  return -1;
}

// The control strip and the scroll bar opened for real on the display:
// the percentage box's pop-up menu stands centred two pixels above the
// box and its 200% item (one but last) shows the page at shrink factor 2;
// dragging the vertical thumb moves the picture by the dragged fraction of
// the page (the thumb's move times the window's height over the thumb's
// length, the proportion the thumb stands for); holding the next-page
// button turns pages while it is held and stops when it is released.
TEST_F(ViewerOnScreenTest, PercentagePopUpThumbDragAndHeldNextPageButton) {
  const std::string& dir = dir_.path();
  auto bytes = LadderFile();
  TestUtil::WriteFile(dir + "/ladder.dvi", std::string(bytes.begin(), bytes.end()));
  constexpr int kDrag = 150;
  const std::string pages = std::to_string(kLadderPages);
  std::string steps =
      std::string("DOC=ladder\n") + kViewSteps +
      "dialog && key Return\n"
      "geometry && xdotool windowfocus --sync $VID && xdotool mousemove 0 0 || exit 1\n"
      "snap 1 __1__1__of_" + pages + " || exit 1\n"
      // The pop-up: a window that was not there before the click.
      "others=$(xdotool search --onlyvisible --name '.*' | sort)\n"
      "at 125 $((HEIGHT - 7)); xdotool click 1\n"
      "popped() { menu=$(xdotool search --onlyvisible --name '.*' | sort | comm -13 <(echo \"$others\") - | head -1)\n"
      "           [ -n \"$menu\" ]; }\n"
      "within 60 popped || fail 'no pop-up menu'\n"
      "sleep 1; import -window root popup.png\n"
      "(eval \"$(xdotool getwindowgeometry --shell \"$menu\")\"; echo $X $Y $WIDTH $HEIGHT) >menu.txt\n"
      "echo $X $Y $WIDTH $HEIGHT >view.txt\n"
      "xdotool key --delay 150 Up Up Return\n"
      "snap 2 __1__1__of_" + pages + " 1 || exit 1\n"
      // The thumb, gripped in its middle and dragged down.
      "set -- $(convert \"$(viewpng 2)\" -crop \"1x$((HEIGHT - 15))+$((WIDTH - 8))+0\" +repage txt:- |\n"
      "         awk -F'[,:]' '/#787878/ { if (f == \"\") f = $2; l = $2 } END { print f, l }')\n"
      "[ $# -eq 2 ] || { echo 'no thumb' >&2; exit 1; }\n"
      "TY=$((($1 + $2) / 2)); at $((WIDTH - 8)) $TY; xdotool mousedown 1\n"
      "for d in $(seq 10 10 " + std::to_string(kDrag) + "); do at $((WIDTH - 8)) $((TY + d)); sleep 0.05; done\n"
      "xdotool mouseup 1\n"
      "snap 3 __1__1__of_" + pages + " 2 || exit 1\n"
      // The next-page button held until the fourth page shows.
      "at $((150 + 17 * 3 + 8)) $((HEIGHT - 7)); xdotool mousedown 1\n"
      "fourth() { p=$(xdotool getwindowname $VID | sed -n 's/.*  \\([0-9]*\\)\\/.*/\\1/p')\n"
      "           [ \"${p:-0}\" -ge 4 ]; }\n"
      "within 60 fourth\n"
      "xdotool mouseup 1\necho $p >held.txt\n"
      "xdotool mousemove 0 0\n"
      "snap 4 of_" + pages + " 3 || exit 1\nsnap 5 of_" + pages + " || exit 1\n";
  int status = OnScreen::Drive(dir, "Kxset", "ladder.dvi", steps);
  ASSERT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log") << TestUtil::ReadFile(dir + "/program.log");

  // The menu's place: centred on the 50-pixel box at 100..150 of the
  // strip, its bottom two pixels above the strip's top.
  int vx = 0, vy = 0, vw = 0, vh = 0, mx = 0, my = 0, mw = 0, mh = 0;
  ASSERT_EQ(std::sscanf(TestUtil::ReadFile(dir + "/view.txt").c_str(), "%d %d %d %d", &vx, &vy, &vw, &vh), 4);
  ASSERT_EQ(std::sscanf(TestUtil::ReadFile(dir + "/menu.txt").c_str(), "%d %d %d %d", &mx, &my, &mw, &mh), 4);
  EXPECT_NEAR(mx + mw / 2, vx + 125, 1);
  EXPECT_EQ(my + mh, vy + vh - kStrip - 2);
  // At shrink factor 2 every rule shown is 9pt high, and each is a rung
  // (half an inch) wider than the one above it, whatever part of them the
  // window's left edge cuts.
  QImage scaled = ViewPicture(dir, 2, nullptr, "ladder").convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(scaled.isNull());
  QRect area = PageArea(scaled);
  int rules = 0, above = -1;
  for (int y = 1; y < area.height(); ++y) {
    int run = 0, x0 = 0;
    for (int x = 0; x < area.width(); ++x)
      if (Ink(scaled.pixel(x, y))) run += (run == 0 ? (x0 = x, 1) : 1);
    if (run == 0 || Ink(scaled.pixel(x0, y - 1))) continue;  // not a rule's top row
    int height = 0;
    while (y + height < area.height() && Ink(scaled.pixel(x0, y + height))) ++height;
    if (y + height >= area.height()) continue;  // cut by the window's edge
    ++rules;
    EXPECT_NEAR(height, Pixels(9, 2), 1) << "row " << y;
    if (above >= 0) {
      EXPECT_NEAR(run - above, Pixels(36, 2), 1) << "row " << y;
    }
    above = run;
  }
  EXPECT_GE(rules, 2);

  // The thumb followed the mouse, and the picture moved by the thumb's
  // move times the page area's height over the thumb's length.
  QImage dragged = ViewPicture(dir, 3, nullptr, "ladder").convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(dragged.isNull());
  auto [from, to] = VerticalThumb(scaled);
  auto [from2, to2] = VerticalThumb(dragged);
  ASSERT_TRUE(from >= 0 && from2 >= 0);
  int length = to - from + 1;
  EXPECT_NEAR(to2 - to, kDrag, 11);
  int moved = RowsMovedUp(scaled, dragged);
  EXPECT_NEAR(moved, double(from2 - from) * area.height() / length, 4)
      << "thumb " << from << ".." << to << " to " << from2 << ".." << to2;

  // Held, the button turned pages; released, it turned no more: the page
  // stays, far from the last (the title on the screen may lag a page or
  // two behind the one drawn, and a turn under way at the release ends).
  int held = std::atoi(TestUtil::ReadFile(dir + "/held.txt").c_str());
  EXPECT_GE(held, 4);
  std::string after, later;
  ViewPicture(dir, 4, &after, "ladder");
  ViewPicture(dir, 5, &later, "ladder");
  EXPECT_EQ(after, later);
  int page = std::atoi(after.substr(after.find("__") + 2).c_str());
  EXPECT_GE(page, held);
  EXPECT_LT(page, kLadderPages);
}

// A document in the demo font at a size not made yet, viewed on the
// display with missing fonts made (the preference set in an earlier run):
// the font application makes the PK font beside the document (and
// nothing else of its making stays there) while the view waits and then
// quits, and the window shows its characters with no
// warning.
TEST_F(ViewerOnScreenTest, ADemoFontSizeNotYetMadeIsMadeAndShown) {
  int32_t design = TestUtil::DemoDesignSize();
  if (design == 0 || !OnScreen::Exists(std::string(KX_APP_DIR) + "/Kxft"))
    KX_MISSING() << "the demo font is not made";
  const std::string& dir = dir_.path();
  ASSERT_NO_FATAL_FAILURE(MakeMissingFonts());
  DviBuilder d;
  d.DefineFont(1, "kxdemo", design * 6 / 5, design);
  d.Bop(1);
  d.Font(1);
  d.Text("VOLT");  // letters the demo font has
  d.Eop();
  auto bytes = d.Finish();
  TestUtil::WriteFile(dir + "/demo.dvi", std::string(bytes.begin(), bytes.end()));
  std::string steps = std::string("DOC=demo\n") + kViewSteps +
                      "dialog && key Return\n"
                      "geometry && xdotool windowfocus --sync $VID; sleep 1\n"
                      // the font application at work: its request goes once the font is made
                      "made() { [ -e kxdemo.360pk ] && [ -z \"$(ls Kxset-to-Kxft*.make 2>/dev/null)\" ]; }\n"
                      "within 120 made || fail 'the font was not made'\n"
                      // started only for the request, the font application goes once it is answered
                      "kxftgone() { ! xdotool search --name '^Kxft$' >/dev/null 2>&1; }\n"
                      "within 60 kxftgone || fail 'Kxft stayed open after making the font'\n"
                      "sleep 2; xdotool mousemove 0 0; sleep 0.5\n"
                      "grab 1\n";
  int status = OnScreen::Drive(dir, "Kxset", "demo.dvi", steps);
  ASSERT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log") << TestUtil::ReadFile(dir + "/program.log");
  EXPECT_TRUE(OnScreen::Exists(dir + "/kxdemo.360pk")) << TestUtil::ReadFile(dir + "/program.log");
  // Nothing else of the font's making stays beside the document.
  for (const char* name : {"kxdemo.360gf", "kxdemo.tfm", "kxdemo.log"})
    EXPECT_FALSE(OnScreen::Exists(dir + "/" + name)) << name;
  // The font application ran (its preferences are there) and has ended.
  EXPECT_TRUE(OnScreen::Exists(dir + "/config/Kxft.prefs"));
  QImage view = ViewPicture(dir, 1, nullptr, "demo");
  ASSERT_FALSE(view.isNull());
  // No alert is open, and the characters stand an inch from the paper's
  // corner, on the reference point's baseline.
  EXPECT_TRUE(QDir(QString::fromStdString(dir + "/grab1")).entryList({"dialog-*.png"}).isEmpty());
  Box paper = PaperFrame(view.convertToFormat(QImage::Format_RGB32)), ink;
  ASSERT_FALSE(paper.empty());
  for (int y = 0; y < view.height() - kStrip; ++y)
    for (int x = 0; x < view.width() - kStrip; ++x)
      if (Ink(view.pixel(x, y))) ink.Add(x, y);
  ASSERT_FALSE(ink.empty());
  EXPECT_NEAR(ink.left, paper.left + 75, 3);
  EXPECT_NEAR(ink.bottom, paper.top + 75, 3);
  EXPECT_GT(ink.right - ink.left, 20);
}

class FontWaitOnScreenTest : public ViewerOnScreenTest,
                             public ::testing::WithParamInterface<OnScreen::Manager> {
 protected:
  void SetUp() override {
    ViewerOnScreenTest::SetUp();
    if (!OnScreen::CanRunUnder(GetParam())) KX_MISSING() << "openbox is missing";
  }
};

// While the View window waits for the font application to make a font
// (here one whose METAFONT source never ends), the status window stands
// over every window, the font application's too, and its Cancel button,
// clicked where it shows, ends the wait: the window goes on with the
// dummy font and says that the font is missing.
TEST_P(FontWaitOnScreenTest, CancelInTheStatusWindowEndsTheWaitForAFont) {
  if (!OnScreen::Exists(std::string(KX_APP_DIR) + "/Kxft")) KX_MISSING() << "the font application is not built";
  const std::string& dir = dir_.path();
  ASSERT_NO_FATAL_FAILURE(MakeMissingFonts());
  TestUtil::WriteFile(dir + "/kxslow.mf", "forever: x := 1; endfor\n");
  DviBuilder d;
  d.DefineFont(1, "kxslow");
  d.Bop(1);
  d.Font(1);
  d.Text("AB");
  d.Eop();
  auto bytes = d.Finish();
  TestUtil::WriteFile(dir + "/slow.dvi", std::string(bytes.begin(), bytes.end()));
  std::string steps = std::string("DOC=slow\n") + kViewSteps +
                      "dialog && key Return\n"
                      "calling() { visible 'Calling .*kxslow.300pk.*'; }\n"
                      "within 90 calling || fail 'no status window'\n"
                      // the font application's window is open by now, and METAFONT at work
                      "kxft() { visible Kxft; }\n"
                      "within 60 kxft || fail 'the font application never showed'\n"
                      "sleep 2; calling || fail 'the status window went'\n"
                      // its Cancel button, 24 pixels above the window's bottom, clicked as it stands
                      "eval \"$(xdotool getwindowgeometry --shell \"$id\")\"\n"
                      "xdotool mousemove --window \"$id\" 305 $((HEIGHT - 24)) click 1\n"
                      "warned() { visible 'Warning'; }\n"
                      "within 30 warned || fail 'the wait went on'\n"
                      "grab 1; key Return\n"
                      "geometry || exit 1\n"
                      "kid=$(xdotool search --name '^Kxft$' 2>/dev/null | head -1)\n"
                      "[ -n \"$kid\" ] && kill \"$(xdotool getwindowpid \"$kid\")\"\n"
                      "exit 0\n";
  int status = OnScreen::Drive(dir, "Kxset", "slow.dvi", steps, GetParam());
  ASSERT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log") << TestUtil::ReadFile(dir + "/program.log");
  // The warning names the font, and the request is gone.
  const QStringList texts = QDir(QString::fromStdString(dir + "/grab1")).entryList({"dialog-*.txt"});
  EXPECT_FALSE(texts.isEmpty());
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_FALSE(e.path().filename().string().starts_with("Kxset-to-Kxft")) << e.path();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, FontWaitOnScreenTest,
                         ::testing::Values(OnScreen::Manager::kNone, OnScreen::Manager::kOpenbox),
                         [](const auto& info) { return OnScreen::ManagerName(info.param); });

}  // namespace
