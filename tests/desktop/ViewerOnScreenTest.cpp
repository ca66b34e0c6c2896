// The View window on a display, driven with the mouse and the keyboard:
// the control strip's page buttons, a page typed into the go-to-page
// dialog, the magnifier held over a rule, a link followed and the back
// link returning to the same picture, and the zoom rectangle halving the
// shrink factor.
#include <QDir>
#include <QImage>
#include <algorithm>

#include "tests/desktop/OnScreenTestUtil.h"
#include "tests/pagetools/DviBuilder.h"
#include "tests/util/TestUtil.h"

namespace {

using PageTest::DviBuilder;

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
dialog() { for i in $(seq 1 100); do
             id=$(xdotool search --onlyvisible --name '^ $' 2>/dev/null | head -1)
             [ -n "$id" ] && { xdotool windowfocus --sync "$id"; sleep 0.5; return 0; }; sleep 0.1; done
           echo "no dialog" >&2; return 1; }
geometry() { VID=$(win 'links\.dvi.*') || return 1
             eval "$(xdotool getwindowgeometry --shell "$VID")"; }
at() { xdotool mousemove $((X + $1)) $((Y + $2)); }
clickw() { at "$1" "$2"; xdotool click 1; sleep 1; }
strip() { clickw $((150 + 17 * $1 + 8)) $((HEIGHT - 7)); }
viewpng() { ls grab$1/links_dvi*.png | grep -v -- -window | head -1; }
ink() { convert "$(viewpng $1)" -crop "$((WIDTH - 15))x$((HEIGHT - 15))+0+0" +repage \
          -fill white -fuzz 40% +opaque black -trim -format '%w %h %X %Y' info:; }
centre() { set -- $(ink $1); CX=$(($3 + $1 / 2)); CY=$(($4 + $2 / 2)); }
bottom() { set -- $(ink $1); CX=$(($3 + $1 / 2)); CY=$(($4 + $2 - 2)); }
)SH";

// The picture of the View window in a set: its file's name carries the
// window's title (page number and \count0).
QImage ViewPicture(const std::string& dir, int n, std::string* title = nullptr) {
  QDir grab(QString::fromStdString(dir + "/grab" + std::to_string(n)));
  for (const QString& f : grab.entryList({"links_dvi*.png"})) {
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
      GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick is missing";
  }
  // Keeps the folder for a look at the pictures when a test failed (or
  // when KX_KEEP_ONSCREEN is set).
  void TearDown() override {
    if (HasFailure() || std::getenv("KX_KEEP_ONSCREEN"))
      std::system(("rm -rf /tmp/kx-onscreen-last && cp -r '" + dir_.path() + "' /tmp/kx-onscreen-last").c_str());
  }
  TestUtil::TempDir dir_;
};

TEST_F(ViewerOnScreenTest, PagesLinksMagnifierAndZoomRectangle) {
  const std::string& dir = dir_.path();
  auto bytes = LinksFile();
  TestUtil::WriteFile(dir + "/links.dvi", std::string(bytes.begin(), bytes.end()));
  std::string steps = std::string(kViewSteps) +
                      "dialog && key Return\n"          // the first view's page dialog
                      "geometry && xdotool windowfocus --sync $VID; sleep 0.5\n"
                      "grab 1\n"
                      "strip 3\ngrab 2\n"               // next page
                      "strip 2\nstrip 4\ngrab 3\n"      // previous, then the last page
                      "strip 1\nstrip 5\n"              // first page, then go to page ...
                      "dialog && type 2 && key Return\n"
                      "sleep 1\ngrab 4\n"
                      "centre 4\nat $CX $CY\nxdotool mousedown 1\nsleep 1\ngrab 5\n"
                      "xdotool mouseup 1\nsleep 1\n"     // the magnifier over page 2's rule
                      "strip 1\ngrab 6\n"
                      "bottom 6\nclickw $CX $CY\ngrab 7\n"  // the link along the rule's foot
                      "strip 6\ngrab 8\n"               // back link
                      "xdotool keydown ctrl alt\nat 10 10\nxdotool mousedown 1\nsleep 0.3\n"
                      "at $(((WIDTH - 15) / 4 + 10)) $(((HEIGHT - 15) / 4 + 10))\nsleep 0.3\n"
                      "at $(((WIDTH - 15) / 2 + 9)) $(((HEIGHT - 15) / 2 + 9))\nsleep 0.5\n"
                      "xdotool mouseup 1\nxdotool keyup ctrl alt\nsleep 1\ngrab 9\n";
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

}  // namespace
