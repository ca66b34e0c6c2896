// Figures as a person sees them on every route: the View window's picture,
// the printing session's PDF file and the converter's PostScript drawn by
// Ghostscript show each figure with the same ink in the same place, for
// EPS files whose box comment our reader finds where Ghostscript's own
// cropping does not, and for a PDF figure. A figure left out of a print
// fails the print.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/PNG.h"
#include "tests/e2e/RunProgram.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/PixelBox.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
const std::string kAppDir = KX_APP_DIR;
using Box = TestUtil::PixelBox;

constexpr int kViewDpi = 75;    // the default view: a quarter of 300 pixels an inch
constexpr int kPaperDpi = 150;  // the printed pages, rendered
const int32_t kInch = int32_t(72.27 * 65536);

// One figure of the page: its file, its text, and where its special
// stands (inches from the paper's top-left corner).
struct Figure {
  const char* name;
  std::string text;
  double x, y;
};

// A trailer beyond the first 4096 bytes: comment lines fill the middle.
std::string Padding() {
  std::string lines;
  while (lines.size() < 6000) lines += "% the figure's own notes, which no program reads\n";
  return lines;
}

std::vector<Figure> EPSFigures() {
  return {
      // The box comment inside the first line.
      {"inline.eps",
       "%!PS-Adobe-3.0 EPSF-3.0 %%BoundingBox: 10 20 190 100\n"
       "0 setgray 20 30 160 60 rectfill 1 setgray 60 45 40 30 rectfill\n",
       1.0, 2.0},
      // (atend), the real box in a trailer past the first 4 KB.
      {"atend.eps",
       "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%EndComments\n" + Padding() +
           "0 setgray newpath 60 60 50 0 360 arc fill\n%%Trailer\n%%BoundingBox: 0 0 120 120\n%%EOF\n",
       4.0, 2.0},
      // A negative height: the figure reaches down from its special.
      {"negative.eps",
       "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200.5 -80.5\n"
       "0 setgray 10 -70 180 60 rectfill\n",
       1.0, 3.8},
  };
}

// The ink of a picture (dark, not the paper's blue edge nor the View
// window's green mark of a special) within an area, in inches.
struct Ink {
  Box box;
  double area = 0;  // square inches
};

template <class Dark>
Ink InkIn(int dpi, double left, double top, double right, double bottom, int width, int height, Dark dark) {
  Ink ink;
  int count = 0;
  for (int y = std::max(0, int(top * dpi)); y < std::min(height, int(bottom * dpi)); ++y)
    for (int x = std::max(0, int(left * dpi)); x < std::min(width, int(right * dpi)); ++x)
      if (dark(x, y)) {
        ink.box.Add(x, y);
        ++count;
      }
  ink.area = double(count) / dpi / dpi;
  return ink;
}

class FiguresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
    if (!Render::HavePdftoppm()) KX_MISSING() << "pdftoppm is not installed (poppler-utils)";
    fs::create_directories(work.File("bin"));
    TestUtil::WriteFile(work.File("bin/lpr"), "#!/bin/sh\ncat > \"$(dirname \"$0\")/input\"\n");
    fs::permissions(work.File("bin/lpr"), fs::perms::owner_all);
    // A first run makes the preferences, which then name a local
    // configuration of the test's own.
    E2E::Outcome o = E2E::RunProgram("Kxset", {}, work.path(), home.path(), "/Quit\n");
    ASSERT_TRUE(TestUtil::Exists(home.File("Kxset.prefs"))) << o.output;
    E2E::NameLocalConfig(home.File("Kxset.prefs"), home.File("Local"));
    TestUtil::WriteFile(home.File("Local"), "to_printer = true\nbypass_print_dialog = true\nunix_path = \"" +
                                                work.File("bin") + ":/usr/bin:/bin\"\n");
  }
  // A page with a special epsf=NAME at each figure's place.
  void WritePage(const std::string& dvi, const std::vector<Figure>& figures) {
    TestDvi::DviBuilder b;
    b.Bop(1);
    for (const Figure& f : figures) {
      TestUtil::WriteFile(work.File(f.name), f.text);
      b.Push();
      // The DVI origin lies an inch in from the paper's corner.
      b.Right(int32_t((f.x - 1) * kInch));
      b.Down(int32_t((f.y - 1) * kInch));
      b.Special(std::string("epsf=") + f.name);
      b.Pop();
    }
    b.Eop();
    TestUtil::WriteFile(work.File(dvi), b.FileText());
  }
  // Prints through the printing session (pages drawn in bands) or through
  // PostScript made into a PDF file.
  E2E::Outcome Print(const std::string& dvi, bool session) {
    E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", session ? "T" : "F");
    E2E::SetPreference(home.File("Kxset.prefs"), 212, "Use standard PostScript?", session ? "F" : "T");
    return E2E::RunProgram("Kxset", {"--print", dvi}, work.path(), home.path());
  }
  // The three pictures of a page's figures: the View window's, the
  // printing session's PDF file's and the converter's PostScript's, each
  // figure's ink found in the area right and below (above, for a box
  // reaching down) of its special.
  struct Seen {
    std::vector<Ink> screen, session, postscript;
  };
  Seen Look(const std::string& base, const std::vector<Figure>& figures) {
    Seen seen;
    const std::string dvi = base + ".dvi";
    E2E::Outcome o = E2E::RunProgram("Kxset", {}, work.path(), home.path(),
                                     "/View/View DVI File\n" + dvi + "\n/Picture " + base + ".png\n/Tools/DVIPS\n/Quit\n");
    EXPECT_EQ(o.status, 0) << o.output;
    for (const char* complaint : {"does not match", "Could not create", "Couldn't"})
      EXPECT_EQ(o.output.find(complaint), std::string::npos) << o.output;
    std::string error;
    auto screen = Platform::ReadPNG(work.File(base + ".png"), error);
    EXPECT_TRUE(screen.has_value()) << error << "\n" << o.output;
    std::string messages;
    Render::Image ps = Render::Page(work.File(base + ".ps"), 1, kPaperDpi, messages);
    EXPECT_EQ(messages, "");
    o = Print(dvi, true);
    EXPECT_EQ(o.status, 0) << o.output;
    Render::Image session = Render::PDFPage(work.File(base + ".pdf"), 1, kPaperDpi, messages);
    EXPECT_EQ(messages, "");
    for (const Figure& f : figures) {
      // Three inches across, from a little left of the special, and from
      // above the figure's box (reaching up) to below it (reaching down).
      const double left = f.x - 0.2, right = f.x + 2.8, top = f.y - 1.6, bottom = f.y + 1.2;
      if (screen)
        seen.screen.push_back(InkIn(kViewDpi, left, top, right, bottom, screen->width(), screen->height(),
                                    [&](int x, int y) {
                                      const Platform::Colour c = screen->Get(x, y);
                                      const int r = Platform::RedOf(c), g = Platform::GreenOf(c),
                                                b = Platform::BlueOf(c);
                                      const bool mark = g > r + 60 && g > b + 60, edge = b > 150 && r < 80 && g < 80;
                                      return Platform::Luminance(c) < 128 && !mark && !edge;
                                    }));
      for (auto [img, into] : {std::pair{&ps, &seen.postscript}, std::pair{&session, &seen.session}})
        into->push_back(InkIn(kPaperDpi, left, top, right, bottom, img->width, img->height,
                              [img](int x, int y) { return img->Black(x, y); }));
    }
    return seen;
  }
  // Every route shows each figure with the ink of the printed one, within
  // a few per cent, in its place.
  void ExpectAlike(const Seen& seen, const std::vector<Figure>& figures) {
    ASSERT_EQ(seen.screen.size(), figures.size());
    for (size_t i = 0; i < figures.size(); ++i) {
      SCOPED_TRACE(figures[i].name);
      const Ink& printed = seen.postscript[i];
      ASSERT_GT(printed.area, 0.5);
      EXPECT_NEAR(seen.session[i].area / printed.area, 1, 0.03);
      EXPECT_NEAR(seen.screen[i].area / printed.area, 1, 0.04);
      auto inches = [](int px, int dpi) { return double(px) / dpi; };
      // Two and a half pixels of the View window: its picture is made at
      // another resolution and scaled, its edges shaded.
      const double slack = 2.5 / kViewDpi;
      for (const auto& [other, dpi] : {std::pair{&seen.session[i], kPaperDpi}, std::pair{&seen.screen[i], kViewDpi}}) {
        EXPECT_NEAR(inches(other->box.left, dpi), inches(printed.box.left, kPaperDpi), slack);
        EXPECT_NEAR(inches(other->box.top, dpi), inches(printed.box.top, kPaperDpi), slack);
        EXPECT_NEAR(inches(other->box.right, dpi), inches(printed.box.right, kPaperDpi), slack);
        EXPECT_NEAR(inches(other->box.bottom, dpi), inches(printed.box.bottom, kPaperDpi), slack);
      }
    }
  }
  TestUtil::TempDir home, work;
};

// The box inside the first line, the box in a trailer past 4 KB, and a box
// of negative height: each figure's ink as the converter prints it, at
// its place from the special (the last one below its special).
TEST_F(FiguresTest, EPSBoxesOurReaderFindsAreDrawnAlikeOnEveryRoute) {
  const std::vector<Figure> figures = EPSFigures();
  WritePage("eps.dvi", figures);
  const Seen seen = Look("eps", figures);
  ExpectAlike(seen, figures);
  // Where the printed figures stand: the first from its box's corner at the
  // special, the negative one from the special's baseline down.
  const Ink& inline_ = seen.postscript[0];
  EXPECT_NEAR(double(inline_.box.left) / kPaperDpi, 1.0 + 10.0 / 72, 0.02);
  EXPECT_NEAR(double(inline_.box.bottom) / kPaperDpi, 2.0 - 10.0 / 72, 0.02);
  const Ink& negative = seen.postscript[2];
  EXPECT_NEAR(double(negative.box.top) / kPaperDpi, 3.8 + 10.0 / 72, 0.02);
  EXPECT_NEAR(double(negative.box.bottom) / kPaperDpi, 3.8 + 70.0 / 72, 0.02);
}

// A PDF figure is drawn on every route; through PostScript it is made
// PostScript by Ghostscript, and a print through PostScript to a PDF file
// shows it too.
TEST_F(FiguresTest, APDFFigureIsDrawnAlikeOnEveryRoute) {
  TestUtil::WriteFile(work.File("shape.eps"),
                      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 150 90\n"
                      "0 setgray 10 10 130 70 rectfill 1 setgray newpath 75 45 25 0 360 arc fill\n");
  const std::string gs = "cd '" + work.path() +
                         "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dEPSCrop "
                         "-sOutputFile=shape.pdf shape.eps";
  ASSERT_EQ(std::system(gs.c_str()), 0);
  const std::vector<Figure> figures{{"shape.pdf", TestUtil::ReadFile(work.File("shape.pdf")), 2.0, 2.0}};
  WritePage("pdf.dvi", figures);
  const Seen seen = Look("pdf", figures);
  ExpectAlike(seen, figures);

  E2E::Outcome o = Print("pdf.dvi", false);
  EXPECT_EQ(o.status, 0) << o.output;
  std::string messages;
  Render::Image printed = Render::PDFPage(work.File("pdf.pdf"), 1, kPaperDpi, messages);
  const Ink ink = InkIn(kPaperDpi, 1.8, 0.4, 4.8, 3.2, printed.width, printed.height,
                        [&](int x, int y) { return printed.Black(x, y); });
  ASSERT_FALSE(seen.postscript.empty());
  EXPECT_NEAR(ink.area / seen.postscript[0].area, 1, 0.03) << o.output;
}

// The document's own PDF file beside a figure of its name is no picture of
// the figure: after a print made plot.pdf, newer than plot.eps, viewing and
// printing again show the figure as they did the first time.
TEST_F(FiguresTest, ADocumentsOwnPDFIsNotItsFiguresPicture) {
  std::vector<Figure> figures = EPSFigures();
  figures.resize(1);
  figures[0].name = "plot.eps";
  WritePage("plot.dvi", figures);
  ExpectAlike(Look("plot", figures), figures);
  ASSERT_EQ(TestUtil::ReadFile(work.File("plot.pdf")).rfind("%PDF", 0), 0u);
  ExpectAlike(Look("plot", figures), figures);
}

// A figure that cannot be included fails the print (through PostScript or
// through the printing session), the conversion and the viewing run, and
// they say so; the pages are delivered all the same without the figure: a
// PDF or PostScript file replaces an earlier one, a printer gets them.
TEST_F(FiguresTest, AFigureLeftOutFailsThePrint) {
  TestDvi::DviBuilder b;
  b.Bop(1);
  b.Special("epsf=missing.eps");
  b.Rule(4 << 16, 216 << 16);
  b.Eop();
  TestUtil::WriteFile(work.File("gone.dvi"), b.FileText());
  const auto pdfReplaced = [&](const E2E::Outcome& o) {
    EXPECT_NE(o.output.find("PDF file written"), std::string::npos) << o.output;
    EXPECT_EQ(TestUtil::ReadFile(work.File("gone.pdf")).substr(0, 5), "%PDF-") << o.output;
    TestUtil::WriteFile(work.File("gone.pdf"), "earlier");
  };
  TestUtil::WriteFile(work.File("gone.pdf"), "earlier");
  TestUtil::WriteFile(work.File("gone.ps"), "earlier");
  E2E::Outcome o = Print("gone.dvi", false);
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("Couldn't open \\special file: missing.eps"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("! Some figures could not be included; they were left out."), std::string::npos)
      << o.output;
  pdfReplaced(o);
  o = Print("gone.dvi", true);
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("! Some figures could not be made; they were left out."), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Couldn't open \\special file: missing.eps"), std::string::npos) << o.output;
  pdfReplaced(o);
  o = E2E::RunProgram("Kxset", {}, work.path(), home.path(), "/View/View DVI File\ngone.dvi\n/Tools/DVIPS\n/Quit\n");
  EXPECT_EQ(o.status, 1) << o.output;
  const std::string converted = TestUtil::ReadFile(work.File("gone.ps"));
  EXPECT_EQ(converted.substr(0, 2), "%!") << o.output;
  // The View window alone fails too.
  o = E2E::RunProgram("Kxset", {}, work.path(), home.path(), "/View/View DVI File\ngone.dvi\n/Quit\n");
  EXPECT_EQ(o.status, 1) << o.output;
  // A printer gets the pages without the figure, and the print fails.
  E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", "F");
  E2E::SetPreference(home.File("Kxset.prefs"), 212, "Use standard PostScript?", "F");
  o = E2E::RunProgram("Kxset", {"--print", "gone.dvi"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("! Some figures could not be included; they were left out."), std::string::npos) << o.output;
  EXPECT_EQ(TestUtil::ReadFile(work.File("bin/input")).substr(0, 2), "%!") << o.output;
  EXPECT_EQ(TestUtil::ReadFile(work.File("gone.ps")), converted) << o.output;
}

}  // namespace
