// Kxset's print dialog and Page Setup on a display, driven with the
// keyboard: the print dialog's destination file, page range and copies
// are typed and the pages land in that PDF file in the order asked for;
// Page Setup's orientation is changed, kept in the preferences, and the
// next print comes out landscape. Pictures of the screen show each dialog.
#include <QImage>
#include <cstdlib>
#include <sstream>

#include "tests/desktop/OnScreenTestUtil.h"
#include "tests/e2e/RunProgram.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/TestUtil.h"

namespace {

using TestDvi::DviBuilder;

constexpr int32_t kPoint = 1 << 16;
constexpr int kPages = 3;
constexpr int kRenderDPI = 30;

// Page N holds one rule N inches wide and half an inch high, an inch
// below the top: a page is known by its rule's width.
std::vector<uint8_t> RulesFile() {
  DviBuilder d;
  for (int page = 1; page <= kPages; ++page) {
    d.Bop(page);
    d.Byte(160);  // down4
    d.Num(72 * kPoint, 4);
    d.Byte(137);  // put_rule
    d.Num(36 * kPoint, 4);
    d.Num(72 * page * kPoint, 4);
    d.Eop();
  }
  return d.Finish();
}

// The steps: a picture of the whole screen, the geometry of a window (for
// the picture's check), and waiting for a file to be written whole.
constexpr const char* kSteps = R"SH(
shot() { sleep 0.5; import -window root "shot$1.png"
         id=$(win "$2") || return 1
         xdotool getwindowgeometry --shell "$id" > "geometry$1.txt"; }
whole() { [ -s "$1" ] && tail -c 6 "$1" | grep -q EOF; }
written() { within 60 whole "$1" || fail "no file $1"; }
gone() { within 60 hidden "$1" || fail "window $1 still open"; }
PRINT='Print .*doc.*'
focus Kxset
openmenu Kxset
key Right Return
win 'Print DVI file' >/dev/null
type "$PWD/doc.dvi"
key Return
shot 1 "$PRINT"
key Tab ctrl+a
type "$PWD/chosen.pdf"
key Tab Tab space Tab ctrl+a
type 2
key Tab ctrl+a
type 3
key Tab ctrl+a
type 2
shot 2 "$PRINT"
key Return
written chosen.pdf
gone "$PRINT"
focus Kxset
openmenu Kxset
key Right Down Down Down Down Return
shot 3 'Page Setup'
key Tab Down
shot 4 'Page Setup'
key Return
gone 'Page Setup'
focus Kxset
openmenu Kxset
key Right Down Return
win "$PRINT" >/dev/null
key Tab ctrl+a
type "$PWD/landscape.pdf"
key Return
written landscape.pdf
)SH";

// A window's rectangle from xdotool's shell lines.
struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};
Geometry ReadGeometry(const std::string& path) {
  Geometry g;
  std::istringstream in(TestUtil::ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    int v = std::atoi(line.c_str() + eq + 1);
    std::string k = line.substr(0, eq);
    if (k == "X") g.x = v;
    if (k == "Y") g.y = v;
    if (k == "WIDTH") g.width = v;
    if (k == "HEIGHT") g.height = v;
  }
  return g;
}

// A dialog is on the screen where its window is: mostly its light face,
// with dark text and frames on it, and the screen around it not all dark.
void ExpectDialogShown(const std::string& dir, int n) {
  QImage shot(QString::fromStdString(dir + "/shot" + std::to_string(n) + ".png"));
  ASSERT_FALSE(shot.isNull()) << "shot " << n;
  Geometry g = ReadGeometry(dir + "/geometry" + std::to_string(n) + ".txt");
  ASSERT_GT(g.width, 150) << "shot " << n;
  ASSERT_GT(g.height, 80) << "shot " << n;
  int light = 0, dark = 0;
  for (int y = g.y; y < g.y + g.height && y < shot.height(); ++y)
    for (int x = g.x; x < g.x + g.width && x < shot.width(); ++x) {
      int gray = qGray(shot.pixel(x, y));
      light += gray > 200;
      dark += gray < 100;
    }
  int area = g.width * g.height;
  EXPECT_GT(light, area / 2) << "shot " << n;
  EXPECT_GT(dark, 200) << "shot " << n;
  EXPECT_LT(dark, area / 4) << "shot " << n;
}

// The rendered pages of a PDF file: for each, its size in pixels and the
// number of columns holding ink.
struct Page {
  int width = 0, height = 0, inkColumns = 0;
};
std::vector<Page> RenderedPages(const std::string& dir, const std::string& pdf) {
  std::string prefix = dir + "/" + pdf + "-page";
  std::string cmd = "pdftoppm -r " + std::to_string(kRenderDPI) + " -gray '" + dir + "/" + pdf +
                    "' '" + prefix + "' >/dev/null 2>&1";
  std::vector<Page> pages;
  if (std::system(cmd.c_str()) != 0) return pages;
  for (int k = 1;; ++k) {
    QImage img(QString::fromStdString(prefix + "-" + std::to_string(k) + ".pgm"));
    if (img.isNull()) break;
    Page p{img.width(), img.height(), 0};
    for (int x = 0; x < img.width(); ++x)
      for (int y = 0; y < img.height(); ++y)
        if (qGray(img.pixel(x, y)) < 128) {
          ++p.inkColumns;
          break;
        }
    pages.push_back(p);
  }
  return pages;
}

class PrintDialogsOnScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnScreen::CanRun() || !OnScreen::HaveTool("import") || !OnScreen::HaveTool("pdftoppm"))
      KX_MISSING() << "Xvfb, xdotool, ImageMagick or poppler-utils is missing";
  }
  void TearDown() override { OnScreen::KeepForALook(HasFailure(), dir_.path()); }
  TestUtil::TempDir dir_;
};

TEST_F(PrintDialogsOnScreenTest, ChoicesTypedIntoThePrintDialogAndPageSetupAreFollowed) {
  const std::string& dir = dir_.path();
  auto bytes = RulesFile();
  TestUtil::WriteFile(dir + "/doc.dvi", std::string(bytes.begin(), bytes.end()));
  // A first run makes the preferences; "Force non-PostScript?" then has
  // the pages drawn by the printing session, into a PDF file.
  const std::string config = dir + "/config";
  E2E::Outcome o = E2E::RunProgram("Kxset", {}, dir, config);
  ASSERT_EQ(o.status, 0) << o.output;
  const std::string prefs = config + "/Kxset.prefs";
  std::string text = TestUtil::ReadFile(prefs);
  ASSERT_NE(text.find("203 \"Force non-PostScript?\" \"F\""), std::string::npos) << text;
  E2E::SetPreference(prefs, 203, "Force non-PostScript?", "T");

  int status = OnScreen::Drive(dir, "Kxset", "", kSteps);
  ASSERT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log") << TestUtil::ReadFile(dir + "/program.log");
  for (int n = 1; n <= 4; ++n) ExpectDialogShown(dir, n);

  // Pages 2 to 3, two copies of each, upright on the default paper.
  std::vector<Page> pages = RenderedPages(dir, "chosen.pdf");
  std::vector<int> inches;
  for (const Page& p : pages) {
    EXPECT_GT(p.height, p.width);
    inches.push_back((p.inkColumns + kRenderDPI / 2) / kRenderDPI);
  }
  EXPECT_EQ(inches, (std::vector<int>{2, 2, 3, 3}));
  ASSERT_FALSE(pages.empty());
  const Page upright = pages[0];

  // Page Setup kept landscape in the preferences (as its text form, in
  // hexadecimal) and the next print followed it, with all three pages.
  std::string flat = "landscape=1";
  std::string hex;
  for (unsigned char c : flat) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  text = TestUtil::ReadFile(prefs);
  auto format = text.find("'PFMT' \"Page format\"");
  ASSERT_NE(format, std::string::npos) << text;
  EXPECT_NE(text.find(hex, format), std::string::npos) << text.substr(format);
  pages = RenderedPages(dir, "landscape.pdf");
  ASSERT_EQ(pages.size(), size_t(kPages));
  EXPECT_EQ(pages[0].width, upright.height);
  EXPECT_EQ(pages[0].height, upright.width);
  EXPECT_EQ((pages[2].inkColumns + kRenderDPI / 2) / kRenderDPI, 3);
}

}  // namespace
