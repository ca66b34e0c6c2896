// Proof sheets as a font designer makes them: METAFONT in proof mode on the
// demonstration font, then GFtoDVI on its GF file. The sheet must name
// only fonts that Kx makes (the gray, slant and logo fonts of its own and
// URW fonts for labels and titles), each with its metrics where the
// typesetting application finds them, and the METAFONT ones with their
// PK fonts at the printing resolution.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/PKFormat.h"
#include "tests/e2e/DVIPages.h"
#include "tests/e2e/RunProgram.h"
#include "tests/postscript/RunConverter.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

const std::string kAppDir = KX_APP_DIR;

std::string TFMPath(const std::string& name) {
  for (const char* folder : {"Kx", "URW"}) {
    std::string path = kAppDir + "/TeX/Fonts/TFM/" + folder + "/" + name + ".tfm";
    if (TestUtil::Exists(path)) return path;
  }
  return "";
}

TEST(ProofSheetTest, GFtoDVIMakesAProofSheetInKxsOwnFonts) {
  ASSERT_TRUE(TestUtil::Exists(kAppDir + "/MF/Bases/plain.base"));
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("kxdemo.mf"),
                      TestUtil::ReadFile(std::string(KX_SOURCE_DIR) + "/data/fonts/mf/kxdemo.mf"));
  E2E::Outcome o = E2E::RunProgram("Kxft", {"kxdemo.mf"}, work.path(), home.path());
  ASSERT_TRUE(TestUtil::Exists(work.File("kxdemo.2602gf"))) << o.output;
  o = E2E::RunProgram("Kxft", {}, work.path(), home.path(),
                      "/Tools/Run GFtoDVI\nkxdemo.2602gf\n/Quit\n");
  EXPECT_EQ(o.output.find("not found"), std::string::npos) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("kxdemo.dvi"))) << o.output;

  std::set<std::string> fonts;
  auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("kxdemo.dvi")),
                              [&](const std::string& name, int32_t size) {
                                fonts.insert(name);
                                std::string tfm = TFMPath(name);
                                return tfm.empty() ? std::vector<int32_t>{}
                                                   : DVIPages::TFMWidths(
                                                         TestUtil::ReadBytes(tfm), size);
                              });
  ASSERT_TRUE(pages.has_value()) << "a font of the sheet has no metrics: " << o.output;
  EXPECT_GT(pages->size(), 5u);  // a sheet for each character
  const std::set<std::string> ours = {"kxgray", "kxslant", "logo8", "NimbusSans-Regular",
                                      "NimbusSans-Bold"};
  for (const std::string& f : fonts) EXPECT_EQ(ours.count(f), 1u) << f;
  for (const char* f : {"kxgray", "logo8", "NimbusSans-Regular", "NimbusSans-Bold"})
    EXPECT_EQ(fonts.count(f), 1u) << f;
  // The gray squares and the title: glyphs of the gray font and the logo.
  std::set<std::string> used;
  for (const auto& page : *pages)
    for (const auto& g : page.glyphs) used.insert(g.font);
  EXPECT_EQ(used.count("kxgray"), 1u);
  EXPECT_EQ(used.count("logo8"), 1u);
  for (const char* f : {"kxgray", "kxslant", "logo8"})
    for (const char* res : {"300", "600"})
      EXPECT_TRUE(TestUtil::Exists(kAppDir + "/TeX/Fonts/PK/" + f + "." + res + "pk")) << f << res;
}

// A character made in an ordinary printer mode, with proofing raised after
// mode_setup so that its labels go to the GF file: no special names a
// font, so GFtoDVI takes its default fonts by their names.
const char kOrdinaryMode[] =
    "%&plain\nmode:=kxprinter; mode_setup; proofing:=2;\n"
    "beginchar(\"A\", 8pt#, 8pt#, 0); pickup pencircle scaled .6pt;\n"
    "z1 = (0, 0); z2 = (.5w, h); z3 = (w, 0); draw z1--z2--z3; labels(1, 2, 3); endchar;\nbye\n";

// METAFONT and GFtoDVI on that character in `work`; the output of both.
std::string OrdinarySheet(const TestUtil::TempDir& work, const TestUtil::TempDir& home) {
  TestUtil::WriteFile(work.File("wedge.mf"), kOrdinaryMode);
  E2E::Outcome mf = E2E::RunProgram("Kxft", {"wedge.mf"}, work.path(), home.path());
  EXPECT_TRUE(TestUtil::Exists(work.File("wedge.300gf"))) << mf.output;
  E2E::Outcome gd = E2E::RunProgram("Kxft", {}, work.path(), home.path(),
                                    "/Tools/Run GFtoDVI\nwedge.300gf\n/Quit\n");
  return mf.output + gd.output;
}

TEST(ProofSheetTest, AnOrdinaryModeFileIsShownInTheDefaultFonts) {
  ASSERT_TRUE(TestUtil::Exists(kAppDir + "/MF/Bases/plain.base"));
  TestUtil::TempDir home, work;
  std::string output = OrdinarySheet(work, home);
  EXPECT_EQ(TestUtil::ReadFile(work.File("wedge.300gf")).find("font "), std::string::npos)
      << "the GF file names a font";
  EXPECT_EQ(output.find("not found"), std::string::npos) << output;
  EXPECT_EQ(output.find("No room"), std::string::npos) << output;
  ASSERT_TRUE(TestUtil::Exists(work.File("wedge.dvi"))) << output;

  // Every font of the sheet has metrics where the viewer looks for them.
  std::set<std::string> fonts;
  auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("wedge.dvi")),
                              [&](const std::string& name, int32_t size) {
                                fonts.insert(name);
                                return DVIPages::AppFontWidths(name, size);
                              });
  ASSERT_TRUE(pages.has_value()) << "a font of the sheet has no metrics: " << output;
  EXPECT_EQ(fonts, (std::set<std::string>{"cmr8", "cmtt10", "gray", "logo8"}));
  std::set<std::string> used;
  std::string labels;
  for (const DVIPages::Glyph& g : pages->front().glyphs) {
    used.insert(g.font);
    if (g.font == "cmtt10") labels += char(g.code);
  }
  EXPECT_EQ(used, fonts);  // title, labels, pixels and logo
  EXPECT_EQ(std::multiset<char>(labels.begin(), labels.end()), (std::multiset<char>{'1', '2', '3'}));
  // The viewer and the converter find the title and label fonts' characters
  // in their virtual fonts and the gray font's bitmaps at both resolutions.
  for (const char* f : {"cmr8", "cmtt10"})
    EXPECT_TRUE(TestUtil::Exists(kAppDir + "/TeX/Fonts/VF/URW/" + f + ".vf")) << f;
  for (const char* res : {"300", "600"})
    EXPECT_TRUE(TestUtil::Exists(kAppDir + "/TeX/Fonts/PK/gray." + res + "pk")) << res;
}

// A designer's proof of a round letter: its points taken from fullcircle
// by time, a grid ruled with makegrid at a thickness of its own. METAFONT
// runs without an error, the letter passes through the circle's points
// (point 2 at the top, 4 at the left), and the proof sheet carries the
// grid's rules.
TEST(ProofSheetTest, AProofWithCirclePointsAndAGrid) {
  ASSERT_TRUE(TestUtil::Exists(kAppDir + "/MF/Bases/plain.base"));
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("round.mf"),
                      "mode_setup;\n"
                      "beginchar(\"O\", 10pt#, 10pt#, 0);\n"
                      "proofrulethickness .2pt#; makegrid(0, .5w, w)(0, .5h, h);\n"
                      "path c; c = fullcircle scaled .8w shifted (.5w, .5h);\n"
                      "for k = 0 upto 7: z[k] = point k of c; endfor\n"
                      "pickup pencircle scaled .5pt; draw subpath (0, 4) of c; drawdot z6;\n"
                      "labels(0, 2, 4, 6); show round z2, round z4, round z6, directiontime left of c;\n"
                      "endchar;\nbye\n");
  E2E::Outcome o = E2E::RunProgram("Kxft", {"round.mf"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.output.find("\n! "), std::string::npos) << o.output;
  // 10pt at 36 pixels to the point: a circle of 288 pixels around (180,180).
  for (const char* shown : {">> (180,324)", ">> (36,180)", ">> (180,36)", ">> 2"})
    EXPECT_NE(o.output.find(shown), std::string::npos) << shown << "\n" << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("round.2602gf"))) << o.output;

  o = E2E::RunProgram("Kxft", {}, work.path(), home.path(), "/Tools/Run GFtoDVI\nround.2602gf\n/Quit\n");
  ASSERT_TRUE(TestUtil::Exists(work.File("round.dvi"))) << o.output;
  auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("round.dvi")),
                              [](const std::string& name, int32_t size) {
                                std::string tfm = TFMPath(name);
                                return tfm.empty() ? std::vector<int32_t>{}
                                                   : DVIPages::TFMWidths(TestUtil::ReadBytes(tfm), size);
                              });
  ASSERT_TRUE(pages.has_value()) << o.output;
  ASSERT_EQ(pages->size(), 1u);
  // Three rules each way of the grid, and the box's (baseline twice, top,
  // two sides).
  EXPECT_EQ(pages->front().rules, 6 + 5) << o.output;
}

TEST(ProofSheetTest, SmokeProofsUseTheBlackFont) {
  ASSERT_TRUE(TestUtil::Exists(kAppDir + "/MF/Bases/plain.base"));
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("dot.mf"),
                      "%&plain\nmode:=smoke; mode_setup;\n"
                      "beginchar(\"a\", 2pt#, 2pt#, 0); fill unitsquare scaled w; endchar;\nbye\n");
  E2E::Outcome o = E2E::RunProgram("Kxft", {"dot.mf"}, work.path(), home.path());
  ASSERT_TRUE(TestUtil::Exists(work.File("dot.2602gf"))) << o.output;
  o = E2E::RunProgram("Kxft", {}, work.path(), home.path(), "/Tools/Run GFtoDVI\ndot.2602gf\n/Quit\n");
  EXPECT_NE(o.output.find("kxblack.tfm"), std::string::npos) << o.output;
  EXPECT_NE(TestUtil::ReadFile(work.File("dot.dvi")).find("kxblack"), std::string::npos);
}

// The proof sheet as it prints: converted to PostScript and drawn by
// Ghostscript at 300 and 600 dots per inch, with the fonts made at that
// resolution. The title's logo has ink, and where two gray squares meet
// there is no white row or column between them: the gray is even.
class ProofSheetPrintTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    if (!Render::HaveGhostscript()) {
      if (std::getenv("CI")) FAIL() << "Ghostscript is not installed";
      KX_MISSING() << "Ghostscript is not installed";
    }
    if (!TestUtil::Exists(kAppDir + "/TeX/PostScript/psfonts.map"))
      KX_MISSING() << "the build made no font map (no URW fonts)";
    ASSERT_TRUE(TestUtil::Exists(kAppDir + "/MF/Bases/plain.base"));
    savedappdir = KxExtras::unxappdir;
    KxExtras::unxappdir = kAppDir + "/";
    KxExtras::SetDefaultDir(work.vol(), work.dir());
  }
  void TearDown() override {
    if (!savedappdir.empty()) KxExtras::unxappdir = savedappdir;
    KxExtras::SetDefaultDir(LowLevel::appVol, LowLevel::appDir);
    TestUtil::SupportTest::TearDown();
  }
  // The proof sheet of kxdemo in PostScript for a printer of `dpi` dots
  // per inch in `mode`.
  std::string Sheet(int dpi, const std::string& mode) {
    TestUtil::WriteFile(work.File("kxdemo.mf"),
                        TestUtil::ReadFile(std::string(KX_SOURCE_DIR) + "/data/fonts/mf/kxdemo.mf"));
    E2E::Outcome o = E2E::RunProgram("Kxft", {"kxdemo.mf"}, work.path(), home.path());
    EXPECT_TRUE(TestUtil::Exists(work.File("kxdemo.2602gf"))) << o.output;
    o = E2E::RunProgram("Kxft", {}, work.path(), home.path(), "/Tools/Run GFtoDVI\nkxdemo.2602gf\n/Quit\n");
    EXPECT_TRUE(TestUtil::Exists(work.File("kxdemo.dvi"))) << o.output;
    const std::string fonts = kAppDir + "/TeX/Fonts/";
    TestUtil::WriteFile(work.File("config.ps"),
                        "D " + std::to_string(dpi) + "\nM " + mode + "\nT " + fonts + "TFM/Kx/:" + fonts +
                            "TFM/URW/\nP " + fonts + "PK/%f.%dpk\nH " + kAppDir + "/TeX/PostScript/:" + fonts +
                            "Type1/\np " + kAppDir + "/TeX/PostScript/psfonts.map\n@ letter 8.5in 11in\n"
                            "@+ << /PageSize [612 792] >> setpagedevice\n");
    RunConverter::Outcome c = RunConverter::Run({"-o", "kxdemo.ps", "kxdemo.dvi"});
    EXPECT_EQ(c.result, 0) << c.terminal;
    EXPECT_EQ(c.terminal.find("not found"), std::string::npos) << c.terminal;
    return work.File("kxdemo.ps");
  }
  static PKFormat::Glyph Glyph(const std::string& font, int dpi, int code) {
    PKFormat::Font pk;
    std::string error;
    std::string path = kAppDir + "/TeX/Fonts/PK/" + font + "." + std::to_string(dpi) + "pk";
    EXPECT_TRUE(PKFormat::ReadFont(TestUtil::ReadBytes(path), pk, error)) << path << ": " << error;
    for (const PKFormat::Glyph& g : pk.glyphs)
      if (g.info.code == code) return g;
    ADD_FAILURE() << font << " has no character " << code;
    return {};
  }

  TestUtil::TempDir work, home;
  std::string savedappdir;
};

// The sheet of a file made in an ordinary mode prints its title in the
// roman and its labels in the typewriter font: each of their characters
// has ink in its box, drawn from the URW fonts under the virtual fonts.
TEST_F(ProofSheetPrintTest, TheDefaultTitleAndLabelFontsPrint) {
  const int dpi = 300;
  std::string output = OrdinarySheet(work, home);
  ASSERT_TRUE(TestUtil::Exists(work.File("wedge.dvi"))) << output;
  TestUtil::WriteFile(work.File("config.ps"), RunConverter::AppConfig(kAppDir, dpi, "kxprinter"));
  RunConverter::Outcome c = RunConverter::Run({"-o", "wedge.ps", "wedge.dvi"});
  ASSERT_EQ(c.result, 0) << c.terminal;
  EXPECT_EQ(c.terminal.find("not found"), std::string::npos) << c.terminal;
  std::string messages;
  Render::Image img = Render::Page(work.File("wedge.ps"), 1, dpi, messages, work.File("wedge.png"));
  ASSERT_EQ(messages, "");
  ASSERT_GT(img.width, 0);
  auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("wedge.dvi")), DVIPages::AppFontWidths);
  ASSERT_TRUE(pages.has_value());
  const double pxPerSp = dpi / (72.27 * 65536);
  auto Px = [&](int32_t sp) { return dpi + int(std::lround(sp * pxPerSp)); };
  int letters = 0;
  for (const DVIPages::Glyph& g : pages->front().glyphs) {
    if ((g.font != "cmr8" && g.font != "cmtt10") || !std::isalnum(g.code)) continue;
    ++letters;
    DVIPages::TFMMetrics m = DVIPages::AppFontDimensions(g.font, g.size);
    ASSERT_FALSE(m.width.empty()) << g.font;
    const int x0 = Px(g.h), x1 = Px(g.h + m.width[size_t(g.code)]);
    const int y0 = Px(g.v - m.height[size_t(g.code)]), y1 = Px(g.v + m.depth[size_t(g.code)]);
    bool ink = false;
    for (int y = y0 - 1; y <= y1 + 1 && !ink; ++y)
      for (int x = x0 - 1; x <= x1 + 1 && !ink; ++x) ink = img.Black(x, y);
    EXPECT_TRUE(ink) << g.font << " character " << char(g.code) << " has no ink";
  }
  EXPECT_GT(letters, 20);  // "output", the date, "Page", "Character" and the labels
}

TEST_F(ProofSheetPrintTest, TheTitleHasInkAndTheGrayIsEven) {
  const struct {
    int dpi;
    const char* mode;
  } printers[] = {{300, "kxprinter"}, {600, "kxlaser"}};
  for (const auto& printer : printers) {
    SCOPED_TRACE(printer.dpi);
    const int dpi = printer.dpi;
    std::string ps = Sheet(dpi, printer.mode);
    std::string messages;
    const std::string png = work.File("sheet" + std::to_string(dpi) + ".png");
    Render::Image img = Render::Page(ps, 1, dpi, messages, png);
    ASSERT_EQ(messages, "");
    ASSERT_GT(img.width, 0);
    if (const char* keep = std::getenv("KX_KEEP_RENDER"))
      std::system(("cp '" + png + "' '" + keep + "'").c_str());
    auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("kxdemo.dvi")), DVIPages::AppFontWidths);
    ASSERT_TRUE(pages.has_value());
    const double pxPerSp = dpi / (72.27 * 65536);
    // The pixel of the page under a DVI position (the page starts an inch
    // in from the top and the left).
    auto X = [&](int32_t h) { return dpi + int(std::lround(h * pxPerSp)); };
    auto Y = [&](int32_t v) { return dpi + int(std::lround(v * pxPerSp)); };
    // Whether any pixel of the rectangle is black.
    auto Ink = [&](int x0, int y0, int x1, int y1) {
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          if (img.Black(x, y)) return true;
      return false;
    };

    // The title: every letter of the logo is drawn.
    int logo = 0;
    for (const DVIPages::Glyph& g : pages->front().glyphs) {
      if (g.font != "logo8") continue;
      ++logo;
      PKFormat::Glyph pk = Glyph("logo8", dpi, g.code);
      int x = X(g.h) - pk.info.hoff, y = Y(g.v) - pk.info.voff;
      EXPECT_TRUE(Ink(x - 2, y - 2, x + pk.info.width + 2, y + pk.info.height + 2))
          << "logo letter " << char(g.code) << " has no ink";
    }
    EXPECT_GE(logo, 8);  // METAFONT

    // The gray: across each seam between two neighbouring squares, every
    // column (of a pair side by side) or row (of a pair one above the
    // other) has ink.
    PKFormat::Glyph square = Glyph("kxgray", dpi, 1);
    const int side = square.info.width;
    ASSERT_GT(side, 1);
    std::set<std::pair<int32_t, int32_t>> squares;
    int32_t step = 0;
    for (const DVIPages::Glyph& g : pages->front().glyphs)
      if (g.font == "kxgray" && g.code == 1) squares.insert({g.h, g.v}), step = g.width;
    ASSERT_GT(squares.size(), 100u);
    ASSERT_GT(step, 0);
    int seams = 0, whiteColumns = 0, whiteRows = 0;
    for (auto [h, v] : squares) {
      int x = X(h) - square.info.hoff, y = Y(v) - square.info.voff;
      if (squares.count({h + step, v})) {
        ++seams;
        for (int c = x + 1; c < x + 2 * side - 1; ++c) whiteColumns += !Ink(c, y + 1, c + 1, y + side - 1);
      }
      if (squares.count({h, v + step})) {
        ++seams;
        for (int r = y + 1; r < y + 2 * side - 1; ++r) whiteRows += !Ink(x + 1, r, x + side - 1, r + 1);
      }
    }
    EXPECT_GT(seams, 100);
    EXPECT_EQ(whiteColumns, 0);
    EXPECT_EQ(whiteRows, 0);
  }
}

}  // namespace
