// Proof sheets as a font designer makes them: METAFONT in proof mode on the
// demonstration font, then GFtoDVI on its GF file. The sheet must name
// only fonts that Kx makes (the gray, slant and logo fonts of its own and
// URW fonts for labels and titles), each with its metrics where the
// typesetting application finds them, and the METAFONT ones with their
// PK fonts at the printing resolution.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/e2e/DVIPages.h"
#include "tests/e2e/RunProgram.h"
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

}  // namespace
