// The request the typesetting application sends for a missing font, made
// by Kxft as built: METAFONT with the plain base in the installation's
// mode at the requested magnification, then GFtoPK.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/RunProgram.h"
#include "tests/util/TestUtil.h"

namespace {

const std::string kAppDir = KX_APP_DIR;

// The horizontal pixels per point (scaled by 2^16) of a PK file's
// preamble.
int64_t PKHorizontalResolution(const std::vector<uint8_t>& pk) {
  size_t at = 3 + (pk.size() > 2 ? pk[2] : 0) + 8;  // pre, id, comment, ds, cs
  if (pk.size() < at + 4) return -1;
  return (int64_t(pk[at]) << 24) | (pk[at + 1] << 16) | (pk[at + 2] << 8) | pk[at + 3];
}

TEST(MakeTeXPKProgramTest, MakesTheRequestedPKFontOfTheDemoFont) {
  ASSERT_TRUE(TestUtil::Exists(kAppDir + "/MF/Bases/plain.base"));
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("Kxset-to-Kxft.make"),
                      "MakeTeXPK kxdemo 360 300 magstep(1) localfont\n");
  E2E::Outcome o = E2E::RunProgram("Kxft", {"Kxset-to-Kxft.make"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("**&plain \\mode:=localfont;mag:=magstep(1);scrollmode;input kxdemo\n"),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("Output written on kxdemo.360gf"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Output file: kxdemo.360pk\n\nMakeTeXPK has finished.\n"),
            std::string::npos)
      << o.output;
  // The typesetting application's request wants the PK font alone.
  for (const char* name : {"kxdemo.tfm", "kxdemo.360gf", "kxdemo.log"})
    EXPECT_FALSE(TestUtil::Exists(work.File(name))) << name;
  std::vector<uint8_t> pk = TestUtil::ReadBytes(work.File("kxdemo.360pk"));
  ASSERT_GT(pk.size(), 2u);
  EXPECT_EQ(pk[0], 0xF7);
  // 360 pixels per inch: 360 / 72.27 points, in 2^-16 units.
  EXPECT_NEAR(double(PKHorizontalResolution(pk)), 360.0 / 72.27 * 65536, 2.0);
  EXPECT_FALSE(TestUtil::Exists(work.File("MakeTeXPK.log")));

  // A font below the base resolution (a document's "scaled 833") is asked
  // for by a negative step and made like any other.
  TestUtil::WriteFile(work.File("small.make"), "MakeTeXPK kxdemo 250 300 magstep(-1.0) localfont\n");
  o = E2E::RunProgram("Kxft", {"small.make"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  pk = TestUtil::ReadBytes(work.File("kxdemo.250pk"));
  ASSERT_GT(pk.size(), 2u) << o.output;
  EXPECT_NEAR(double(PKHorizontalResolution(pk)), 250.0 / 72.27 * 65536, 2.0);
  EXPECT_FALSE(TestUtil::Exists(work.File("MakeTeXPK.log")));

  // A request without its mode is not made; it goes to the log, and the
  // program's status tells of the failure.
  TestUtil::WriteFile(work.File("other.make"), "MakeTeXPK kxdemo 432 300 magstep(2)\n");
  o = E2E::RunProgram("Kxft", {"other.make"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("Errors were detected, so check the MakeTeXPK.log file."),
            std::string::npos)
      << o.output;
  EXPECT_EQ(TestUtil::ReadFile(work.File("MakeTeXPK.log")),
            "Unexpected end of line!\nError detected on line 1 in file other.make\n"
            "Failed request, line 1 of other.make:\nMakeTeXPK kxdemo 432 300 magstep(2)\n\n");
  EXPECT_FALSE(TestUtil::Exists(work.File("kxdemo.432gf")));
}

// The value of a key of the typesetting application's default
// configuration, as shipped.
std::string ShippedSetting(const std::string& key) {
  std::string text = TestUtil::ReadFile(kAppDir + "/TeX/Configs/Default");
  size_t at = text.find("\n" + key);
  if (at == std::string::npos) return "";
  size_t eq = text.find('=', at);
  size_t end = text.find('\n', eq);
  std::string value = text.substr(eq + 1, end - eq - 1);
  value.erase(0, value.find_first_not_of(' '));
  value.erase(value.find_last_not_of(' ') + 1);
  return value;
}

TEST(MakeTeXPKProgramTest, MakesFontsAtThePrintingResolutionInTheShippedPrintingMode) {
  ASSERT_TRUE(TestUtil::Exists(kAppDir + "/MF/Bases/plain.base"));
  std::string mode = ShippedSetting("printing_mode");
  std::string resolution = ShippedSetting("printing_resolution");
  ASSERT_EQ(resolution, "600");
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("print.make"), "MakeTeXPK kxdemo 600 600 1 " + mode + "\n");
  E2E::Outcome o = E2E::RunProgram("Kxft", {"print.make"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  std::vector<uint8_t> pk = TestUtil::ReadBytes(work.File("kxdemo.600pk"));
  ASSERT_GT(pk.size(), 2u) << o.output;
  EXPECT_NEAR(double(PKHorizontalResolution(pk)), 600.0 / 72.27 * 65536, 2.0);
  EXPECT_FALSE(TestUtil::Exists(work.File("MakeTeXPK.log"))) << o.output;
}

// A request that METAFONT ran without errors but that made something else
// than it asked for fails, goes to the log and installs nothing; the
// terminal names what was made. A mode name the base does not know
// (mode names are case-sensitive) leaves the mode unknown, which means
// proof mode: a proof-mode GF font and no TFM file. A magnification that
// does not match the resolution makes the GF font of its own resolution.
// A mode name with "_" is a name like any other.
TEST(MakeTeXPKProgramTest, ARequestThatMadeSomethingElseFails) {
  ASSERT_TRUE(TestUtil::Exists(kAppDir + "/MF/Bases/plain.base"));
  struct Case {
    const char* request;
    const char* reason;
  } cases[] = {
      {"MakeTeXPK kxdemo 600 600 1.0*1 kx_printer",
       "METAFONT made kxdemo.2602gf and no kxdemo.tfm, as in proof mode, not kxdemo.600gf: is "
       "kx_printer a mode of the base?"},
      {"MakeTeXPK kxdemo 300 300 magstep(1) kxprinter",
       "METAFONT made kxdemo.360gf, not kxdemo.300gf: the mode kxprinter at magnification "
       "magstep(1) gives 360 dpi, not the 300 dpi asked for"},
      {"MakeTeXPK kxdemo 300 300 1 nullMode",
       "METAFONT made no kxdemo.tfm but kxdemo.2602gf, as in proof mode: is nullMode a mode of "
       "the base?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    TestUtil::TempDir home, work;
    TestUtil::WriteFile(work.File("bad.make"), std::string(c.request) + "\n");
    E2E::Outcome o = E2E::RunProgram("Kxft", {"bad.make"}, work.path(), home.path());
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_EQ(o.output.find("Bad mode!"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("Bad magnification!"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find(c.reason), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("This is GFtoPK"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("Errors were detected"), std::string::npos) << o.output;
    for (const auto& e : std::filesystem::directory_iterator(work.path())) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "bad.make" || name == "MakeTeXPK.log" || name == "kxdemo.log") << name;
    }
    EXPECT_NE(TestUtil::ReadFile(work.File("MakeTeXPK.log")).find("\n" + std::string(c.request) + "\n"),
              std::string::npos);
  }
}

// A designer's loop: a font of our own, made through a make file; then
// an error creeps into the source. The run with the error fails, GFtoPK
// does not run, and the fonts made before stay as they were.
TEST(MakeTeXPKProgramTest, ARunWithErrorsKeepsTheEarlierFonts) {
  ASSERT_TRUE(TestUtil::Exists(kAppDir + "/MF/Bases/plain.base"));
  TestUtil::TempDir home, work;
  auto source = [](const std::string& extra, const std::string& size) {
    return "mode_setup;\n"
           "font_size 10pt#;\n"
           "beginchar(\"o\", 6pt#, 5pt#, 0);\n"
           "  pickup pencircle scaled .8pt;\n"
           "  draw fullcircle xscaled (w - 1pt) yscaled " + size + " shifted (w/2, h/2);\n" +
           extra +
           "endchar;\n"
           "beginchar(\"l\", 3pt#, 7pt#, 0);\n"
           "  pickup pencircle scaled .8pt;\n"
           "  draw (w/2, 0) -- (w/2, h);\n"
           "endchar;\n"
           "ligtable \"o\": \"l\" kern -.5pt#;\n"
           "bye\n";
  };
  TestUtil::WriteFile(work.File("kxtry.mf"), source("", "(h - 1pt)"));
  const std::string request = "MakeTeXPK kxtry 300 300 1 localfont\n";
  TestUtil::WriteFile(work.File("try.make"), request);
  E2E::Outcome o = E2E::RunProgram("Kxft", {"try.make"}, work.path(), home.path());
  ASSERT_EQ(o.status, 0) << o.output;
  std::vector<uint8_t> pk = TestUtil::ReadBytes(work.File("kxtry.300pk"));
  std::vector<uint8_t> tfm = TestUtil::ReadBytes(work.File("kxtry.tfm"));
  ASSERT_GT(pk.size(), 2u);

  TestUtil::WriteFile(work.File("kxtry.mf"),
                      source("  errmessage \"the bowl is not done\";\n", "(h - 3pt)"));
  TestUtil::WriteFile(work.File("try.make"), request);
  o = E2E::RunProgram("Kxft", {"try.make"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("! the bowl is not done"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("METAFONT reported errors: nothing of kxtry was installed"),
            std::string::npos)
      << o.output;
  EXPECT_EQ(o.output.find("This is GFtoPK"), std::string::npos) << o.output;
  EXPECT_EQ(TestUtil::ReadBytes(work.File("kxtry.300pk")), pk);
  EXPECT_EQ(TestUtil::ReadBytes(work.File("kxtry.tfm")), tfm);
  EXPECT_NE(TestUtil::ReadFile(work.File("MakeTeXPK.log")).find("the bowl is not done"),
            std::string::npos);
}

// A document whose \font names an area (a folder holding the metrics):
// its PK font at the size the page asks for is missing everywhere. The
// console's conversion does not ask the font application for it (the
// font made would not lie in the font's folder): its characters are
// blank, and nothing is made in the document's folder.
TEST(MakeTeXPKProgramTest, AConversionDoesNotRequestAFontNamedWithAnArea) {
  TestUtil::TempDir home, work;
  std::filesystem::create_directory(work.File("sub"));
  std::filesystem::copy_file(kAppDir + "/TeX/Fonts/TFM/Kx/kxdemo.tfm", work.File("sub/kxdemo.tfm"));
  TestUtil::WriteFile(work.File("area.tex"), "\\font\\big=sub/kxdemo scaled 1440 \\big VOL\n\\bye\n");
  E2E::Outcome o = E2E::RunProgram("Kxset", {"area.tex"}, work.path(), home.path());
  ASSERT_TRUE(TestUtil::Exists(work.File("area.dvi"))) << o.output;
  o = E2E::RunProgram("Kxset", {}, work.path(), home.path(), "/Tools/DVIPS\narea.dvi\n/Quit\n");
  EXPECT_EQ(o.output.find("MakeTeXPK"), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("Calling Kxft"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Font sub/kxdemo.864pk not found, characters will be left blank."), std::string::npos)
      << o.output;
  for (const char* made : {"kxdemo.864pk", "kxdemo.tfm", "kxdemo.864gf"})
    EXPECT_FALSE(TestUtil::Exists(work.File(made))) << made;
  const std::string ps = TestUtil::ReadFile(work.File("area.ps"));
  EXPECT_EQ(ps.find("%DVIPSBitmapFont: "), std::string::npos) << o.output;
  for (const auto& e : std::filesystem::directory_iterator(work.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("Kxset-to-Kxft")) << e.path();
}

}  // namespace
