// A DVI file viewed with Kxset as built: the console writes the View
// window's picture as a PNG file, and the page shows its text in place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/PNG.h"
#include "tests/e2e/DVIPages.h"
#include "tests/e2e/RunProgram.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/PixelBox.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

const std::string kAppDir = KX_APP_DIR;

// Pixels of a picture found by kind: the paper's blue edges, and ink.
bool PaperEdge(Platform::Colour c) {
  return Platform::BlueOf(c) > 150 && Platform::RedOf(c) < 80 && Platform::GreenOf(c) < 80;
}
// Ink as a person sees it: glyph edges are mixed in linear light, so a
// pixel half covered shows as a light gray.
bool Ink(Platform::Colour c) { return Platform::Luminance(c) < 200 && !PaperEdge(c); }

using Box = TestUtil::PixelBox;

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt"))
      KX_MISSING() << "the build did not dump the kxbasic format";
  }
  // Typesets the body and views its DVI file, writing the picture.
  // The View window's picture of the page; a page drawn without a figure
  // or font it names fails the run (`status` 1).
  Platform::Image ViewPicture(const std::string& body, const std::string& lines, int status = 0) {
    TestUtil::WriteFile(work.File("doc.tex"), "\\footline={}\n" + body + "\n\\bye\n");
    E2E::Outcome o = E2E::RunProgram("Kxset", {"doc.tex"}, work.path(), home.path());
    EXPECT_TRUE(TestUtil::Exists(work.File("doc.dvi"))) << o.output;
    o = E2E::RunProgram("Kxset", {}, work.path(), home.path(), "/View/View DVI File\ndoc.dvi\n" + lines);
    output = o.output;
    EXPECT_EQ(o.status, status) << o.output;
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

// How dark a pixel is in light, 0 (paper) to 1 (black): the stored
// level decoded, as coverage was mixed in linear light.
double Darkness(Platform::Colour c) {
  return PaperEdge(c) ? 0 : 1 - std::pow(Platform::Luminance(c) / 255.0, 2.2);
}

// The ink of a range of columns over some rows: its mass (darkness summed)
// and the darkness-weighted mean column (a pixel's centre at x + 0.5).
struct InkMass {
  double mass = 0, centre = 0;
};
InkMass MassOf(const Platform::Image& pic, int left, int right, int top, int bottom) {
  InkMass m;
  double moment = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      double d = Darkness(pic.Get(x, y));
      m.mass += d;
      moment += d * (x + 0.5);
    }
  if (m.mass > 0) m.centre = moment / m.mass;
  return m;
}

// At 100% a word repeated along a line of natural spaces looks the same
// each time (the same ink, within a few hundredths) and stands where the
// page puts it (its ink's centre at the same distance from its place
// within a pixel), wherever the word's place falls between screen pixels.
TEST_F(ViewerTest, RepeatedWordsLookTheSameAndStandAtTheirPlaces) {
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
  // Window columns at the default view, exact: the paper's corner at the
  // window's, a quarter of the page's pixels at 300 dpi.
  auto column = [](int32_t sp) { return (sp / 65536.0 / 72.27 * 300 + 300) / 4; };
  for (size_t n = 0; n < lines.size(); ++n) {
    const auto& line = lines[n];
    // The rows of the line's letters, clear of the lines above and below.
    int base = int(column(line.front().v)), top = base - 7, bottom = base + 2;
    // Each copy of the word: from its first letter's place to the middle
    // of the space after it.
    std::vector<double> starts, ends;
    for (size_t i = 0; i < line.size(); ++i) {
      int32_t end = line[i].h + line[i].width;
      bool last = i + 1 == line.size() || line[i + 1].h - end >= 65536;
      if (i == 0 || line[i].h - (line[i - 1].h + line[i - 1].width) >= 65536) starts.push_back(column(line[i].h));
      if (last) ends.push_back(i + 1 == line.size() ? column(end) + 2 : column((end + line[i + 1].h) / 2));
    }
    ASSERT_EQ(starts.size(), 9u) << words[n];
    std::vector<double> masses, offsets;
    for (size_t k = 0; k < starts.size(); ++k) {
      InkMass m = MassOf(pic, int(starts[k]) - 1, int(ends[k]), top, bottom);
      masses.push_back(m.mass);
      offsets.push_back(m.centre - starts[k]);
    }
    auto [lo, hi] = std::minmax_element(masses.begin(), masses.end());
    EXPECT_LT((*hi - *lo) / *hi, 0.05) << words[n];
    // The page's pixels round each letter's place by up to half a window
    // pixel.
    auto [first, last] = std::minmax_element(offsets.begin(), offsets.end());
    EXPECT_LE(*last - *first, 1.0) << words[n];
  }
}

// At 100% the letters of a word stand at their page distances: in a line
// of a word repeated whose letters stand apart (a typewriter font), the
// centre of each letter's ink lies where the page puts it, so the gaps
// between the letters of every copy match their page distances within a
// fraction of a pixel, wherever the copy falls between pixels.
TEST_F(ViewerTest, LettersStandAtTheirPageDistances) {
  std::string body = "\\noindent\\hbox{\\tt ";
  for (int k = 0; k < 9; ++k) body += std::string(k ? " " : "") + "iiiiii";
  Platform::Image pic = ViewPicture(body + "}", "/Picture view.png\n");
  ASSERT_FALSE(pic.empty());
  auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("doc.dvi")), DVIPages::AppFontWidths);
  ASSERT_TRUE(pages && !pages->empty());
  const std::vector<DVIPages::Glyph>& glyphs = (*pages)[0].glyphs;
  ASSERT_EQ(glyphs.size(), 9u * 6u);
  auto column = [](int32_t sp) { return (sp / 65536.0 / 72.27 * 300 + 300) / 4; };
  int base = int(column(glyphs[0].v));
  std::vector<double> centres;
  for (const DVIPages::Glyph& g : glyphs) {
    double at = column(g.h), next = column(g.h + g.width);
    centres.push_back(MassOf(pic, int(at), int(next) - 1, base - 9, base).centre);
  }
  for (size_t i = 0; i + 1 < glyphs.size(); ++i) {
    if (i % 6 == 5) continue;  // a space between copies
    double page = column(glyphs[i + 1].h) - column(glyphs[i].h);
    EXPECT_NEAR(centres[i + 1] - centres[i], page, 0.5) << "letter " << i;
  }
}

// At 100% the glyphs of a bitmap font stand where the printed page has
// them: the logo font's letters set one after another (as a proof sheet's
// title sets them) from places that fall at every fraction of a window
// pixel, shown in the View window and converted to PostScript, which
// Ghostscript draws at the printer's 600 dots an inch (8 to a window
// pixel). Each letter's ink centre lies at the same distance from its
// word's first letter in both pictures, within what rounding the two
// glyphs' boxes to window pixels may take from it (a letter a pixel off,
// the gaps of a proof sheet's logo, is far outside).
TEST_F(ViewerTest, BitmapGlyphsStandWhereThePrintedPageHasThem) {
  if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
  if (!TestUtil::Exists(kAppDir + "/TeX/Fonts/PK/logo8.300pk")) KX_MISSING() << "the build made no logo font";
  const std::string word = "METAFONT";
  constexpr int kLines = 8, kPrinted = 600, kShrink = kPrinted / 75;
  TestDvi::DviBuilder b;
  b.Bop(1);
  b.DefineFont(5, "logo8", 8 << 16, 8 << 16);
  b.Font(5);
  for (int k = 0; k < kLines; ++k) {
    b.Down(14 << 16);
    b.Push();
    // Five eighths of a 300-dpi pixel more each line: the word's start
    // at every eighth between window pixels.
    b.Right(int32_t(k * 5 * TestDvi::SpPerPixel(300) / 8) + (1 << 16));
    for (char c : word) b.SetChar(c);
    b.Pop();
  }
  b.Eop();
  TestUtil::WriteFile(work.File("logo.dvi"), b.FileText());
  E2E::Outcome o = E2E::RunProgram("Kxset", {}, work.path(), home.path(),
                                   "/View/View DVI File\nlogo.dvi\n/Picture view.png\n/Tools/DVIPS\n/Quit\n");
  std::string error;
  auto png = Platform::ReadPNG(work.File("view.png"), error);
  ASSERT_TRUE(png.has_value()) << error << "\n" << o.output;
  std::string messages;
  Render::Image printed = Render::Page(work.File("logo.ps"), 1, kPrinted, messages);
  ASSERT_GT(printed.width, 0) << messages << o.output;
  auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("logo.dvi")), DVIPages::AppFontWidths);
  ASSERT_TRUE(pages && pages->size() == 1);
  const std::vector<DVIPages::Glyph>& glyphs = (*pages)[0].glyphs;
  ASSERT_EQ(glyphs.size(), kLines * word.size());

  auto column = [](int32_t sp) { return (sp / 65536.0 / 72.27 * 300 + 300) / 4; };
  // The ink centre of a letter's window columns, from its place to its
  // width's end, in window pixels; a picture of `scale` pixels to a
  // window pixel is read in its own pixels.
  auto centre = [&](const DVIPages::Glyph& g, int scale, auto darkness) {
    int left = int(std::lround(column(g.h))), right = int(std::lround(column(g.h + g.width)));
    int base = int(column(g.v));
    double mass = 0, moment = 0;
    for (int y = (base - 9) * scale; y < (base + 3) * scale; ++y)
      for (int x = left * scale; x < right * scale; ++x) {
        double d = darkness(x, y);
        mass += d, moment += d * (x + 0.5);
      }
    return mass > 0 ? moment / mass / scale : -1.0;
  };
  auto screen = [&](int x, int y) { return Darkness(png->Get(x, y)); };
  auto paper = [&](int x, int y) { return printed.Black(x, y) ? 1.0 : 0.0; };
  for (int k = 0; k < kLines; ++k) {
    const DVIPages::Glyph* line = &glyphs[size_t(k) * word.size()];
    double screenStart = centre(line[0], 1, screen), printedStart = centre(line[0], kShrink, paper);
    ASSERT_GT(screenStart, 0) << "line " << k;
    ASSERT_GT(printedStart, 0) << "line " << k;
    for (size_t i = 1; i < word.size(); ++i) {
      double onScreen = centre(line[i], 1, screen) - screenStart;
      double onPaper = centre(line[i], kShrink, paper) - printedStart;
      EXPECT_NEAR(onScreen, onPaper, 0.7) << "line " << k << ", letter " << i << " " << word[i];
    }
  }
}

// A proof sheet's gray (the gray font's square, a checkerboard of page
// pixels, set in rows and columns) looks even in the View window at every
// zoom and at 300 and 600 dots an inch: a mid gray, as on paper, with no
// stripes where the squares meet between window pixels, no gaps between
// its rows, and not darkened towards black.
TEST_F(ViewerTest, AProofSheetsGrayIsEvenAtEveryZoom) {
  for (int dpi : {300, 600})
    if (!TestUtil::Exists(kAppDir + "/TeX/Fonts/PK/kxgray." + std::to_string(dpi) + "pk"))
      KX_MISSING() << "the build made no gray font at " << dpi << " dpi";
  // 40 rows of 48 squares, the block starting a fraction of a page pixel
  // off the pixel grid, near the middle of the window at every zoom.
  constexpr int kRows = 40, kColumns = 48, kBar = 15;
  const int32_t square = int32_t(std::lround(72.27 * 65536 / 75));
  TestDvi::DviBuilder b;
  b.Bop(1);
  b.DefineFont(3, "kxgray", 10 << 16, 10 << 16);
  b.Font(3);
  b.Down(int32_t(3.5 * 72.27 * 65536) + 12345);
  for (int row = 0; row < kRows; ++row) {
    b.Down(square);
    b.Push();
    b.Right(int32_t(3.1 * 72.27 * 65536) + 23456);
    for (int k = 0; k < kColumns; ++k) b.SetChar(1);
    b.Pop();
  }
  b.Eop();
  TestUtil::WriteFile(work.File("gray.dvi"), b.FileText());
  const std::string zooms[] = {"", "/View/Zoom In\n", "/View/Zoom Out\n", "/View/Zoom Out\n/View/Zoom Out\n",
                               "/View/Zoom In\n/View/Zoom In\n"};
  for (int dpi : {300, 600}) {
    if (dpi == 600) {
      E2E::NameLocalConfig(home.File("Kxset.prefs"), home.File("Local"));
      TestUtil::WriteFile(home.File("Local"), "viewing_resolution = 600\n");
    }
    for (const std::string& zoom : zooms) {
      SCOPED_TRACE(std::to_string(dpi) + " dpi, " + (zoom.empty() ? "default view\n" : zoom));
      E2E::Outcome o = E2E::RunProgram("Kxset", {}, work.path(), home.path(),
                                       "/View/View DVI File\ngray.dvi\n" + zoom + "/Picture gray.png\n");
      std::string error;
      auto pic = Platform::ReadPNG(work.File("gray.png"), error);
      ASSERT_TRUE(pic.has_value()) << error << "\n" << o.output;
      // The gray's extent, then its inside (a pixel in from each edge,
      // which the squares share with the paper).
      Box gray;
      for (int y = 0; y < pic->height() - kBar; ++y)
        for (int x = 0; x < pic->width() - kBar; ++x)
          if (Platform::Luminance(pic->Get(x, y)) < 200 && !PaperEdge(pic->Get(x, y))) gray.Add(x, y);
      ASSERT_FALSE(gray.empty()) << o.output;
      const int left = gray.left + 1, right = gray.right - 1, top = gray.top + 1, bottom = gray.bottom - 1;
      ASSERT_GT(right - left, 8);
      ASSERT_GT(bottom - top, 8);
      std::vector<double> rows(size_t(bottom - top + 1)), columns(size_t(right - left + 1));
      double sum = 0;
      int lightest = 0, darkest = 255;
      for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
          int level = Platform::Luminance(pic->Get(x, y));
          rows[size_t(y - top)] += level, columns[size_t(x - left)] += level, sum += level;
          lightest = std::max(lightest, level), darkest = std::min(darkest, level);
        }
      for (double& r : rows) r /= double(columns.size());
      for (double& c : columns) c /= double(rows.size());
      const double mean = sum / double(rows.size() * columns.size());
      auto spread = [](const std::vector<double>& v) {
        auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return *hi - *lo;
      };
      EXPECT_NEAR(mean, 127.5, 12);
      EXPECT_LE(spread(rows), 4) << "stripes along the rows";
      EXPECT_LE(spread(columns), 4) << "stripes down the columns";
      // Every pixel a gray: neither paper showing through nor black.
      EXPECT_LT(lightest, 200);
      EXPECT_GT(darkest, 60);
    }
  }
}

// A file that is no DVI file is not shown, and the run ends with status 1:
// the question whether to wait for it stops being asked once the file
// stays unchanged.
// afm2tfm in the font application finds Kx's own encodings by name, in
// the application's TeX/PostScript/ folder, for the raw font's and the
// virtual font's encoding.
TEST_F(ViewerTest, AFM2TFMFindsKxsEncodingsByName) {
  const std::string afm = kAppDir + "/TeX/Fonts/Type1/NimbusRoman-Regular.afm";
  ASSERT_TRUE(TestUtil::Exists(afm));
  TestUtil::WriteFile(work.File("NimbusRoman-Regular.afm"), TestUtil::ReadFile(afm));
  E2E::Outcome o = E2E::RunProgram("Kxft", {}, work.path(), home.path(),
                                   "/Tools/Run AFM2TFM\nNimbusRoman-Regular.afm\n#3 -T kxtext.enc\n\n");
  EXPECT_EQ(o.output.find("couldn't open encoding file"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Here is the line for psfonts.map:"), std::string::npos) << o.output;
}

// A font made with afm2tfm and named only in the document folder's font
// map is drawn from its outlines in the View window, as the printer draws
// it, not as the missing font's placeholder.
TEST_F(ViewerTest, AnAFM2TFMFontOfTheDocumentsMapShowsItsGlyphs) {
  const std::string afm = kAppDir + "/TeX/Fonts/Type1/NimbusRoman-Regular.afm";
  ASSERT_TRUE(TestUtil::Exists(afm));
  TestUtil::WriteFile(work.File("NimbusRoman-Regular.afm"), TestUtil::ReadFile(afm));
  E2E::Outcome o = E2E::RunProgram("Kxft", {}, work.path(), home.path(),
                                   "/Tools/Run AFM2TFM\nNimbusRoman-Regular.afm\n#3 -s .2\n\n");
  const std::string intro = "Here is the line for psfonts.map:\n";
  size_t at = o.output.find(intro);
  ASSERT_NE(at, std::string::npos) << o.output;
  std::string line = o.output.substr(at + intro.size());
  line = line.substr(0, line.find('\n'));
  EXPECT_EQ(line.find("NimbusRoman-Regular-Slanted NimbusRoman-Regular"), 0u) << line;
  TestUtil::WriteFile(work.File("psfonts.map"), line + "\n");

  Platform::Image pic =
      ViewPicture("\\font\\s=NimbusRoman-Regular-Slanted \\noindent\\s Hello Hello",
                  "/Picture view.png\n");
  ASSERT_FALSE(pic.empty());
  EXPECT_EQ(output.find("Missing PK font"), std::string::npos) << output;
  int ink = 0, red = 0;
  for (int y = 0; y < pic.height(); ++y)
    for (int x = 0; x < pic.width(); ++x) {
      Platform::Colour c = pic.Get(x, y);
      if (Ink(c)) ++ink;
      if (Platform::RedOf(c) > 180 && Platform::GreenOf(c) < 100 && Platform::BlueOf(c) < 100) ++red;
    }
  EXPECT_GT(ink, 100);
  EXPECT_EQ(red, 0);
}

TEST_F(ViewerTest, ADamagedFileIsNotShownAndTheRunEnds) {
  TestUtil::WriteFile(work.File("bad.dvi"), "not a DVI file");
  E2E::Outcome o = E2E::RunProgram("Kxset", {"bad.dvi"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("bad.dvi is not shown"), std::string::npos) << o.output;
}

// The console's View window shows a DVI file again once it changed on
// disk, as the desktop's does, also when it was written again within the
// same second and has the same size.
TEST_F(ViewerTest, AChangedDVIFileIsShownAgainInTheConsole) {
  for (const auto& [name, body] : {std::pair{"one", "One."}, std::pair{"two", "Two.\\vrule width 2in height 3in"}}) {
    TestUtil::WriteFile(work.File(std::string(name) + ".tex"), std::string("\\footline={}") + body + "\\bye\n");
    E2E::Outcome o = E2E::RunProgram("Kxset", {std::string(name) + ".tex"}, work.path(), home.path());
    ASSERT_EQ(o.status, 0) << o.output;
  }
  TestUtil::WriteFile(work.File("doc.dvi"), TestUtil::ReadFile(work.File("one.dvi")));
  const std::string said = work.File("said.txt");
  E2E::Running r = E2E::StartProgram("Kxset", {}, work.path(), home.path(), said);
  ASSERT_GT(r.pid, 0);
  auto type = [&r](const std::string& lines) {
    ASSERT_EQ(write(r.input, lines.data(), lines.size()), ssize_t(lines.size()));
  };
  type("/View/View DVI File\ndoc.dvi\n/Picture before.png\n");
  ASSERT_TRUE(E2E::WaitForText(said, "Picture written: before.png")) << TestUtil::ReadFile(said);
  struct stat old {};
  ASSERT_EQ(stat(work.File("doc.dvi").c_str(), &old), 0);
  TestUtil::WriteFile(work.File("doc.dvi"), TestUtil::ReadFile(work.File("two.dvi")));
  // Written again within the same second: the new time differs from the
  // old one by a nanosecond.
  timespec newer = old.st_mtim;
  newer.tv_nsec += newer.tv_nsec < 999999999 ? 1 : -1;
  const timespec times[2] = {old.st_atim, newer};
  ASSERT_EQ(utimensat(AT_FDCWD, work.File("doc.dvi").c_str(), times, 0), 0);
  type("/Picture after.png\n/Quit\n");
  EXPECT_EQ(E2E::FinishProgram(r), 0) << TestUtil::ReadFile(said);
  auto inkOf = [this](const char* file) {
    std::string error;
    auto png = Platform::ReadPNG(work.File(file), error);
    EXPECT_TRUE(png.has_value()) << error;
    int ink = 0;
    if (png)
      for (int y = 0; y < png->height(); ++y)
        for (int x = 0; x < png->width(); ++x) ink += Ink(png->Get(x, y));
    return ink;
  };
  // The rule of the new page, half an inch by three quarters at the
  // default quarter size, is far more ink than the word of the old one.
  const int before = inkOf("before.png"), after = inkOf("after.png");
  EXPECT_GT(after, before + 150 * 225 / 2) << TestUtil::ReadFile(said);
}

// A PK file cut after the first bytes of its preamble (pre, the
// identification byte and a comment's length): the View window's alert
// names the file, the page is drawn with the font as a missing one, and
// on the next page Page Info does not count the font as fine; the
// converter names the file too, leaves its characters blank, and fails.
TEST_F(ViewerTest, APKFileCutInItsPreambleIsReportedOnScreenAndByTheConverter) {
  TestUtil::WriteFile(work.File("kxdemo.300pk"), std::string("\xF7\x59\x1F", 3));
  TestDvi::DviBuilder b;
  b.Bop(1);
  b.DefineFont(0, "kxdemo");
  b.Font(0);
  b.Down(int32_t(72.27 * 65536));
  for (char c : std::string("ABC")) b.SetChar(c);
  b.Eop();
  b.Bop(2);
  b.Font(0);
  b.Down(int32_t(72.27 * 65536));
  b.SetChar('A');
  b.Eop();
  TestUtil::WriteFile(work.File("cut.dvi"), b.FileText());
  E2E::Outcome o = E2E::RunProgram(
      "Kxset", {}, work.path(), home.path(),
      "/View/View DVI File\ncut.dvi\n/View/Next Page\n/View/Page Info\n/Quit\n");
  EXPECT_NE(o.output.find("Bad flag byte in " + work.File("kxdemo.300pk")), std::string::npos) << o.output;
  const size_t info = o.output.find(work.File("kxdemo.300pk"), o.output.find("Fonts (if used"));
  ASSERT_NE(info, std::string::npos) << o.output;
  const std::string line = o.output.substr(info, o.output.find('\n', info) - info);
  EXPECT_NE(line.find("DAMAGED FILE"), std::string::npos) << line;

  // The converter prints at 600 dots an inch.
  TestUtil::WriteFile(work.File("kxdemo.600pk"), std::string("\xF7\x59\x1F", 3));
  o = E2E::RunProgram("Kxset", {}, work.path(), home.path(), "/Tools/DVIPS\ncut.dvi\n\n/Quit\n");
  EXPECT_NE(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("kxdemo.600pk: unexpected eof; characters will be left blank."), std::string::npos)
      << o.output;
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
      "/Picture view.png\n", 1);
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

// A coloured EPS figure named by psfile= alone, with no size keys: the
// View window draws it where and as large as the converter's PostScript
// prints it (its box lies at its own coordinates from the special), in its
// colours, and Page Info gives its size.
TEST_F(ViewerTest, APsfileFigureShowsAtItsBoundingBoxAndInColourAsPrinted) {
  if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
  TestUtil::WriteFile(work.File("fig.eps"),
                      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n"
                      "0 setgray 2 setlinewidth 11 21 98 48 rectstroke\n"
                      "0 0 1 setrgbcolor 6 setlinewidth newpath 16 26 moveto 40 66 70 24 104 64 curveto stroke\n"
                      "1 0 0 setrgbcolor newpath 80 45 12 0 360 arc fill\n");
  constexpr int kDpi = 75;  // the default view: a quarter of 300 pixels an inch
  const int32_t inch = int32_t(72.27 * 65536);
  TestDvi::DviBuilder b;
  b.Bop(1);
  b.Down(2 * inch);
  b.Right(inch);
  b.Special("psfile=fig.eps");
  b.Eop();
  TestUtil::WriteFile(work.File("fig.dvi"), b.FileText());
  E2E::Outcome o = E2E::RunProgram("Kxset", {}, work.path(), home.path(),
                                   "/View/View DVI File\nfig.dvi\n/Picture view.png\n/View/Page Info\n/Tools/DVIPS\n/Quit\n");
  std::string error;
  auto screen = Platform::ReadPNG(work.File("view.png"), error);
  ASSERT_TRUE(screen.has_value()) << error << "\n" << o.output;
  const size_t info = o.output.find("psfile=fig.eps");
  ASSERT_NE(info, std::string::npos) << o.output;
  EXPECT_EQ(o.output.substr(o.output.find('(', info), 19), "(wd,ht=3.5cm,1.8cm)") << o.output;
  const std::string gs = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r" + std::to_string(kDpi) +
                         " -sOutputFile='" + work.File("printed.png") + "' '" + work.File("fig.ps") + "'";
  ASSERT_EQ(std::system(gs.c_str()), 0) << o.output;
  auto printed = Platform::ReadPNG(work.File("printed.png"), error);
  ASSERT_TRUE(printed.has_value()) << error;
  // The figure's ink and its colours, looked for around the special (at
  // two inches across and three down from the paper's corner, the window's
  // corner), away from the paper's edges; the screen's green mark of the
  // special's place is no ink.
  struct Seen {
    Box ink;
    int blue = 0, red = 0;
  };
  auto look = [](const Platform::Image& img) {
    Seen s;
    for (int y = 2 * kDpi; y < 4 * kDpi; ++y)
      for (int x = kDpi; x < 4 * kDpi; ++x) {
        const Platform::Colour c = img.Get(x, y);
        const int r = Platform::RedOf(c), g = Platform::GreenOf(c), bl = Platform::BlueOf(c);
        if (bl > 150 && r < 100 && g < 100) ++s.blue;
        if (r > 150 && g < 100 && bl < 100) ++s.red;
        const bool mark = g > r + 60 && g > bl + 60;
        if (Platform::Luminance(c) < 200 && !mark) s.ink.Add(x, y);
      }
    return s;
  };
  const Seen shown = look(*screen), paper = look(*printed);
  ASSERT_FALSE(paper.ink.empty());
  ASSERT_FALSE(shown.ink.empty()) << o.output;
  // The box: 100 by 50 big points whose corner lies 10 right of the
  // special and 20 above it.
  EXPECT_NEAR(paper.ink.left, 2 * kDpi + 10 * kDpi / 72.0, 1.5);
  EXPECT_NEAR(paper.ink.bottom, 3 * kDpi - 20 * kDpi / 72.0, 1.5);
  EXPECT_NEAR(paper.ink.right - paper.ink.left + 1, 100 * kDpi / 72.0, 1.5);
  EXPECT_NEAR(shown.ink.left, paper.ink.left, 1);
  EXPECT_NEAR(shown.ink.right, paper.ink.right, 1);
  EXPECT_NEAR(shown.ink.top, paper.ink.top, 1);
  EXPECT_NEAR(shown.ink.bottom, paper.ink.bottom, 1);
  EXPECT_GT(paper.blue, 40);
  EXPECT_GT(paper.red, 40);
  EXPECT_GT(shown.blue, paper.blue / 2);
  EXPECT_GT(shown.red, paper.red / 2);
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
