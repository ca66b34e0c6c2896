// A DVI file viewed with Kxset as built: the console writes the View
// window's picture as a PNG file, and the page shows its text in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/PNG.h"
#include "tests/e2e/DVIPages.h"
#include "tests/e2e/RunProgram.h"
#include "tests/util/PixelBox.h"
#include "tests/util/TestUtil.h"

namespace {

const std::string kAppDir = KX_APP_DIR;

// Pixels of a picture found by kind: the paper's blue edges, and ink.
bool PaperEdge(Platform::Colour c) {
  return Platform::BlueOf(c) > 150 && Platform::RedOf(c) < 80 && Platform::GreenOf(c) < 80;
}
bool Ink(Platform::Colour c) { return Platform::Luminance(c) < 128 && !PaperEdge(c); }

using Box = TestUtil::PixelBox;

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt"))
      KX_MISSING() << "the build did not dump the kxbasic format";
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

// At 100% a word repeated along a line of natural spaces looks the same
// each time (the same width of ink, to the pixel), and the gaps between
// the words are even (within a pixel), wherever the words' places fall
// between screen pixels.
TEST_F(ViewerTest, RepeatedWordsLookTheSameAndTheirGapsAreEven) {
  const char* words[] = {"minimum", "{\\it ratio}", "{\\bf tent}", "{\\sf pump}", "typeset",
                         "{\\it ammonium}", "{\\bf lull}", "{\\sf summit}", "{\\tt ace}"};
  std::string body = "\\noindent";
  for (const char* word : words) {
    body += "\\hbox{";
    for (int k = 0; k < 9; ++k) body += std::string(k ? " " : "") + word;
    body += "}\\par\\noindent";
  }
  Platform::Image pic = ViewPicture(body + "\\relax", "/Picture view.png\n");
  ASSERT_FALSE(pic.empty());
  auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("doc.dvi")), DVIPages::AppFontWidths);
  ASSERT_TRUE(pages && !pages->empty());
  auto lines = DVIPages::Lines((*pages)[0]);
  ASSERT_EQ(lines.size(), std::size(words));
  // Window pixels at the default view: the paper's corner at the window's.
  auto screen = [](int32_t sp) { return (int(sp / 65536.0 / 72.27 * 300 + 0.5) + 300) / 4; };
  for (size_t n = 0; n < lines.size(); ++n) {
    const auto& line = lines[n];
    // The rows of the line's letters, clear of the lines above and below.
    int base = screen(line.front().v), top = base - 7, bottom = base + 2;
    auto blank = [&](int x) {
      for (int y = top; y <= bottom; ++y)
        if (Ink(pic.Get(x, y))) return false;
      return true;
    };
    // The white run around the middle of each space between words.
    std::vector<int> lefts, rights;
    for (size_t i = 1; i < line.size(); ++i) {
      int32_t end = line[i - 1].h + line[i - 1].width;
      if (line[i].h - end < 65536) continue;  // a letter of the same word
      int left = screen((end + line[i].h) / 2), right = left;
      if (!blank(left)) {
        ADD_FAILURE() << words[n] << ": no white in space " << lefts.size();
        continue;
      }
      while (left > 0 && blank(left - 1)) --left;
      while (right + 1 < pic.width() && blank(right + 1)) ++right;
      lefts.push_back(left), rights.push_back(right);
    }
    ASSERT_EQ(lefts.size(), 8u) << words[n];
    std::vector<int> gaps, widths;
    for (size_t k = 0; k < lefts.size(); ++k) {
      gaps.push_back(rights[k] - lefts[k] + 1);
      if (k > 0) widths.push_back(lefts[k] - rights[k - 1] - 1);  // the word between two spaces
    }
    auto spread = [](const std::vector<int>& v) {
      auto [lo, hi] = std::minmax_element(v.begin(), v.end());
      return *hi - *lo;
    };
    auto show = [](const std::vector<int>& v) {
      std::string s;
      for (int x : v) s += std::to_string(x) + " ";
      return s;
    };
    EXPECT_EQ(spread(widths), 0) << words[n] << " widths: " << show(widths);
    EXPECT_LE(spread(gaps), 1) << words[n] << " gaps: " << show(gaps);
  }
}

// A file that is no DVI file is not shown, and the run ends with status 1:
// the question whether to wait for it stops being asked once the file
// stays unchanged.
TEST_F(ViewerTest, ADamagedFileIsNotShownAndTheRunEnds) {
  TestUtil::WriteFile(work.File("bad.dvi"), "not a DVI file");
  E2E::Outcome o = E2E::RunProgram("Kxset", {"bad.dvi"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("bad.dvi is not shown"), std::string::npos) << o.output;
}

// Pictures and colours on the page: an EPS figure of ours (converted by
// Ghostscript), the same figure as a PDF file, a missing figure (its
// Warning) and a rule in a named colour, each where the special stands.
TEST_F(ViewerTest, PicturesAndColoursStandInPlace) {
  const std::string eps =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n"
      "newpath 0 0 moveto 36 0 lineto 36 36 lineto 0 36 lineto closepath fill\n";
  TestUtil::WriteFile(work.File("square.eps"), eps);
  const std::string gs = "cd '" + work.path() +
                         "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dEPSCrop "
                         "-sOutputFile=square.pdf square.eps";
  if (std::system(gs.c_str()) != 0) KX_MISSING() << "no Ghostscript";
  Platform::Image pic = ViewPicture(
      "\\noindent\\special{epsf=square.eps}\\hskip 1in\\special{epsf=square.pdf}"
      "\\hskip 1in\\special{epsf=missing.eps}\\hskip 1in"
      "\\special{color push Red}\\vrule width 0.5in height 0.25in\\special{color pop}",
      "/Picture view.png\n");
  ASSERT_FALSE(pic.empty());
  EXPECT_NE(output.find("Couldn't open \\special file: missing.eps"), std::string::npos) << output;
  EXPECT_EQ(TestUtil::ReadFile(work.File("square.eps")), eps);
  auto red = [](Platform::Colour c) {
    return Platform::RedOf(c) > 180 && Platform::GreenOf(c) < 80 && Platform::BlueOf(c) < 80;
  };
  // Black, not the paper's blue edge nor a special's green marker.
  auto black = [](Platform::Colour c) { return Platform::Luminance(c) < 60 && !PaperEdge(c); };
  // The figures in the first and second inch of the line, the red rule in
  // the fourth; a quarter of 300 pixels per inch is 75 to the inch.
  Box epsBox, pdfBox, ruleBox;
  for (int y = 0; y < pic.height() - 15; ++y)
    for (int x = 0; x < pic.width() - 15; ++x) {
      Platform::Colour c = pic.Get(x, y);
      if (red(c)) ruleBox.Add(x, y);
      else if (black(c) && x >= 70 && x < 145) epsBox.Add(x, y);
      else if (black(c) && x >= 145 && x < 220) pdfBox.Add(x, y);
    }
  ASSERT_FALSE(epsBox.empty());
  ASSERT_FALSE(pdfBox.empty());
  ASSERT_FALSE(ruleBox.empty());
  // Half an inch square, its left edge where its special stands, its
  // bottom on the baseline the rule stands on.
  for (const Box& b : {epsBox, pdfBox}) {
    EXPECT_NEAR(b.right - b.left + 1, 37, 2);
    EXPECT_NEAR(b.bottom - b.top + 1, 37, 2);
    EXPECT_NEAR(b.bottom, ruleBox.bottom, 1);
  }
  EXPECT_NEAR(epsBox.left, 75, 1);
  EXPECT_NEAR(pdfBox.left, 150, 1);
  EXPECT_NEAR(ruleBox.left, 300, 1);
  EXPECT_NEAR(ruleBox.right - ruleBox.left + 1, 37, 2);
}

// Roots on the screen, magnified four times: the text-size sign and the
// next two sizes, each one piece of ink with its bar.
TEST_F(ViewerTest, RootSignsJoinTheirBarsOnTheScreen) {
  const double heights[] = {4, 10.5, 14};
  std::string body = "\\mag=4000 \\parindent=0pt\\def\\probe#1{\\sqrt{\\hbox to12pt{\\vrule width0pt height#1"
                     " depth0pt\\hss}}\\hskip24pt}\n\\line{$";
  for (double h : heights) body += "\\probe{" + std::to_string(h) + "pt}";
  Platform::Image pic = ViewPicture(body + "$\\hss}", "/Picture view.png\n");
  ASSERT_FALSE(pic.empty());
  constexpr int kBar = 15;
  std::vector<Box> pieces = TestUtil::InkPieces(pic.width() - kBar, pic.height() - kBar,
                                                [&](int x, int y) { return Ink(pic.Get(x, y)); });
  ASSERT_EQ(pieces.size(), std::size(heights));
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Taller than the empty box it covers: 4 times its height at 75 dpi.
    EXPECT_GT(pieces[i].Height(), heights[i] * 4 * 75 / 72.27) << heights[i];
    if (i > 0) {
      EXPECT_GT(pieces[i].Height(), pieces[i - 1].Height());
    }
  }
}

// The math extension's sizes of one parenthesis, of the summation and of
// the root, each drawn with the one outline glyph the symbol font has, stand
// in their boxes and grow with them: each larger size shows taller.
TEST_F(ViewerTest, LargerSizesOfTheMathExtensionShowTallerInTheirBoxes) {
  const std::vector<int> codes = {0, 1, 2, 58, 59, 0300, 0301, 0302};
  std::string body = "\\hsize=7in \\font\\ex=kxex10 at 40pt \\noindent\\ex";
  for (int c : codes) body += "\\char" + std::to_string(c) + "\\hskip 0.45in";
  Platform::Image pic = ViewPicture(body, "/Picture view.png\n");
  ASSERT_FALSE(pic.empty());
  auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("doc.dvi")), DVIPages::AppFontWidths);
  ASSERT_TRUE(pages && !pages->empty());
  const std::vector<DVIPages::Glyph>& glyphs = (*pages)[0].glyphs;
  ASSERT_EQ(glyphs.size(), codes.size());
  DVIPages::TFMMetrics box = DVIPages::AppFontDimensions("kxex10", glyphs[0].size);
  ASSERT_FALSE(box.empty());
  auto screen = [](int32_t sp) { return 75 + int(sp / 65536.0 / 72.27 * 300 + 0.5) / 4; };
  std::vector<int> heights;
  for (const DVIPages::Glyph& g : glyphs) {
    SCOPED_TRACE("character " + std::to_string(g.code));
    const size_t c = size_t(g.code);
    int left = screen(g.h), right = screen(g.h + box.width[c]);
    int top = screen(g.v - box.height[c]), bottom = screen(g.v + box.depth[c]);
    // The characters stand 0.45in (34 pixels) apart: search around each.
    Box ink;
    for (int y = std::max(0, top - 20); y <= bottom + 20 && y < pic.height() - 15; ++y)
      for (int x = left - 20; x <= right + 20; ++x)
        if (Ink(pic.Get(x, y))) ink.Add(x, y);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.top, top - 3);
    EXPECT_LE(ink.bottom, bottom + 3);
    EXPECT_GE(ink.left, left - 3);
    EXPECT_LE(ink.right, right + 3);
    EXPECT_GE(ink.bottom - ink.top + 1, 0.65 * (bottom - top));
    heights.push_back(ink.bottom - ink.top + 1);
  }
  EXPECT_GT(heights[1], heights[0] * 1.3);
  EXPECT_GT(heights[2], heights[1] * 1.2);
  EXPECT_GT(heights[4], heights[3] * 1.3);
  EXPECT_GT(heights[6], heights[5] * 1.3);
  EXPECT_GT(heights[7], heights[6] * 1.2);
}

}  // namespace
