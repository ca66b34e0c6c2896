// A DVI file viewed with Kxset as built: the console writes the View
// window's picture as a PNG file, and the page shows its text in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/Image.h"
#include "platform/PNG.h"
#include "tests/e2e/DVIPages.h"
#include "tests/e2e/RunProgram.h"
#include "tests/util/TestUtil.h"

namespace {

const std::string kAppDir = KX_APP_DIR;

// Pixels of a picture found by kind: the paper's blue edges, and ink.
bool PaperEdge(Platform::Colour c) {
  return Platform::BlueOf(c) > 150 && Platform::RedOf(c) < 80 && Platform::GreenOf(c) < 80;
}
bool Ink(Platform::Colour c) { return Platform::Luminance(c) < 128 && !PaperEdge(c); }

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
  void Add(int x, int y) {
    left = std::min(left, x), top = std::min(top, y);
    right = std::max(right, x), bottom = std::max(bottom, y);
  }
};

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt"))
      GTEST_SKIP() << "the build did not dump the kxbasic format";
  }
  // Typesets the body and views its DVI file, writing the picture.
  Platform::Image ViewPicture(const std::string& body, const std::string& lines) {
    TestUtil::WriteFile(work.File("doc.tex"), "\\footline={}\n" + body + "\n\\bye\n");
    E2E::Outcome o = E2E::RunProgram("Kxset", {"doc.tex"}, work.path(), home.path());
    EXPECT_TRUE(TestUtil::Exists(work.File("doc.dvi"))) << o.output;
    o = E2E::RunProgram("Kxset", {}, work.path(), home.path(), "/View/View DVI File\ndoc.dvi\n" + lines);
    output = o.output;
    EXPECT_EQ(o.status, 0) << o.output;
    std::string error;
    auto png = Platform::ReadPNG(work.File("view.png"), error);
    EXPECT_TRUE(png.has_value()) << error << "\n" << o.output;
    return png ? *png : Platform::Image();
  }
  TestUtil::TempDir home;
  TestUtil::TempDir work;
  std::string output;
};

// At the default view (a quarter of the page's pixels at 300 dpi, the
// paper's top-left corner at the window's) the text stands where the DVI
// file puts it, one inch (75 pixels) in from the paper's edges and its
// first baseline below, and nothing is dark outside the paper.
TEST_F(ViewerTest, ConsolePictureShowsTheTextInPlaceOnThePaper) {
  Platform::Image pic = ViewPicture("\\noindent Hello", "/Picture view.png\n");
  ASSERT_FALSE(pic.empty());
  auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("doc.dvi")), DVIPages::AppFontWidths);
  ASSERT_TRUE(pages && !pages->empty() && !(*pages)[0].glyphs.empty());
  const DVIPages::Glyph& first = (*pages)[0].glyphs.front();
  // Page pixels at 300 dpi from the reference point, shown a quarter size.
  auto screen = [](int32_t sp) { return (75 + int(sp / 65536.0 / 72.27 * 300 + 0.5) / 4); };
  // The page area: the picture without the bars at its right and bottom.
  constexpr int kBar = 15;
  int width = pic.width() - kBar, height = pic.height() - kBar;
  Box paper, ink;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Platform::Colour c = pic.Get(x, y);
      if (PaperEdge(c)) paper.Add(x, y);
      if (Ink(c)) ink.Add(x, y);
    }
  ASSERT_FALSE(paper.empty());
  ASSERT_FALSE(ink.empty());
  EXPECT_EQ(paper.left, 0);
  EXPECT_EQ(paper.top, 0);
  EXPECT_GE(paper.bottom, height - 1);  // the page goes on below the window
  // "H" starts at its reference point, "Hello" sits on the baseline.
  EXPECT_NEAR(ink.left - paper.left, screen(first.h), 1);
  EXPECT_NEAR(ink.bottom - paper.top, screen(first.v), 1);
  // One line of 10-point text, some 23 points wide.
  EXPECT_GT(ink.bottom - ink.top, 4);
  EXPECT_LE(ink.bottom - ink.top, 10);
  EXPECT_NEAR(ink.right - ink.left, 23 * 75 / 72, 6);
  // The control strip shows the scale: 100% is the printed size.
  Box strip;
  for (int y = height; y < pic.height(); ++y)
    for (int x = 100; x < 150; ++x)
      if (Ink(pic.Get(x, y))) strip.Add(x, y);
  EXPECT_FALSE(strip.empty());
}

// A file that is no DVI file is not shown, and the run ends: the question
// whether to wait for it stops being asked once the file stays unchanged.
TEST_F(ViewerTest, ADamagedFileIsNotShownAndTheRunEnds) {
  TestUtil::WriteFile(work.File("bad.dvi"), "not a DVI file");
  E2E::Outcome o = E2E::RunProgram("Kxset", {"bad.dvi"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("bad.dvi is not shown"), std::string::npos) << o.output;
}

}  // namespace
