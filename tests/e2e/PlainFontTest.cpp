// The plain base and the demonstration font as the build lays them out:
// Kxft makes a font of one's own with the plain base and packs it with
// GFtoPK, and TeX typesets with kxdemo's metrics, kerns and ligature.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/RunProgram.h"
#include "tests/util/TestUtil.h"

namespace {

using E2E::Outcome;
using E2E::RunProgram;

const std::string kAppDir = KX_APP_DIR;

class PlainFontTest : public ::testing::Test {
 protected:
  TestUtil::TempDir home;
  TestUtil::TempDir work;
};

TEST_F(PlainFontTest, KxftMakesAFontWithThePlainBase) {
  ASSERT_TRUE(TestUtil::Exists(kAppDir + "/MF/Bases/plain.base"));
  TestUtil::WriteFile(work.File("wedge.mf"),
                      "%&plain\n"
                      "mode:=kxprinter; mode_setup;\n"
                      "beginchar(\"A\", 5pt#, 7pt#, 0); pickup pencircle scaled 1pt;\n"
                      "  draw (0,0)--(.5w,h)--(w,0); endchar;\n"
                      "bye\n");
  Outcome o = RunProgram("Kxft", {"wedge.mf"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("**&plain wedge.mf\n(wedge.mf [65] )\n"
                          "Font metrics written on wedge.tfm.\n"
                          "Output written on wedge.300gf (1 character, "),
            std::string::npos)
      << o.output;
  EXPECT_NE(TestUtil::ReadFile(work.File("wedge.log")).find("(preloaded base=plain "),
            std::string::npos);

  o = RunProgram("Kxft", {"wedge.300gf"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File("wedge.300pk"))) << o.output;
}

TEST_F(PlainFontTest, TeXSetsTheDemoFontWithItsKernsAndLigature) {
  EXPECT_TRUE(TestUtil::Exists(kAppDir + "/TeX/Fonts/TFM/Kx/kxdemo.tfm"));
  EXPECT_TRUE(TestUtil::Exists(kAppDir + "/TeX/Fonts/PK/kxdemo.300pk"));
  EXPECT_TRUE(TestUtil::Exists(kAppDir + "/MF/Inputs/Fonts/kxdemo.mf"));  // for other sizes
  if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt"))
    KX_MISSING() << "the build did not dump the kxbasic format (see its warning)";
  // T 6pt, o 5pt, the en dash 5pt; T-o kerns by -0.6pt, and "--" is the
  // en dash. T and the hyphen (3.4pt) neither kern nor join.
  TestUtil::WriteFile(work.File("demo.tex"),
                      "\\font\\demo=kxdemo\n"
                      "\\setbox0\\hbox{\\demo To--}\\message{[\\the\\wd0]}\n"
                      "\\setbox0\\hbox{\\demo T-}\\message{[\\the\\wd0]}\n"
                      "{\\demo TIL--OV. 10:01}\n"
                      "\\bye\n");
  Outcome o = RunProgram("Kxset", {"demo.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("(demo.tex [15.4pt] [9.39998pt] [1] )"), std::string::npos) << o.output;
  EXPECT_NE(TestUtil::ReadFile(work.File("demo.dvi")).find("kxdemo"), std::string::npos);
}

}  // namespace
