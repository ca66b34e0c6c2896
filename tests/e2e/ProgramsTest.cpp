// The three programs started as processes, with standard input at its end
// and a preferences folder of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/RunProgram.h"
#include "tests/util/TestUtil.h"

namespace {

using E2E::Outcome;
using E2E::RunProgram;

class ProgramsTest : public ::testing::Test {
 protected:
  TestUtil::TempDir home;
  TestUtil::TempDir work;
};

TEST_F(ProgramsTest, EachProgramStartsAndShowsItsBanner) {
  struct Case {
    const char* program;
    const char* banner;
  } cases[] = {{"Kxset", "Kxset"}, {"Kxft", "Kxft"}, {"Kxweb", "Kxweb"}};
  for (const auto& c : cases) {
    Outcome o = RunProgram(c.program, {}, work.path(), home.path());
    EXPECT_EQ(o.status, 0) << c.program << ":\n" << o.output;
    EXPECT_NE(o.output.find(c.banner), std::string::npos) << o.output;
  }
}

TEST_F(ProgramsTest, KxftTurnsAPropertyListIntoAFontMetricFile) {
  TestUtil::WriteFile(work.File("tiny.pl"),
                      "(FAMILY TINY)\n(DESIGNSIZE R 10.0)\n"
                      "(CHARACTER C A (CHARWD R 0.5) (CHARHT R 0.7))\n");
  Outcome o = RunProgram("Kxft", {"tiny.pl"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("tiny.tfm"))) << o.output;
  o = RunProgram("Kxft", {work.File("tiny.tfm")}, home.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  std::string pl = TestUtil::ReadFile(work.File("tiny.pl"));
  EXPECT_NE(pl.find("(CHARWD R 0.5)"), std::string::npos) << pl;
}

TEST_F(ProgramsTest, KxsetIniRunsTheFirstLineAndGivesTheHistoryAsExitStatus) {
  TestUtil::WriteFile(work.File("good.tex"),
                      "\\catcode`\\{=1 \\catcode`\\}=2 \\message{fine}\\end\n");
  TestUtil::WriteFile(work.File("bad.tex"), "\\batchmode\\undefined\\end\n");
  Outcome o = RunProgram("Kxset", {"--ini", "good"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("**good\n(good.tex fine )"), std::string::npos) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File("good.log"))) << o.output;
  o = RunProgram("Kxset", {"--ini", "bad"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(TestUtil::ReadFile(work.File("bad.log")).find("! Undefined control sequence."),
            std::string::npos);
  // Without a first line the run asks for one; standard input is at its end.
  o = RunProgram("Kxset", {"--ini"}, work.path(), home.path());
  EXPECT_NE(o.output.find("**"), std::string::npos) << o.output;
}

// Every virtual font the application ships records the check sum of the
// raw font it sets, so VFtoVP lists it without replacing anything; the
// configuration's TFM folders hold the virtual font's own TFM file and
// its raw font's, named by their paths.
TEST_F(ProgramsTest, ShippedVirtualFontsAgreeWithTheirRawFonts) {
  namespace fs = std::filesystem;
  const std::string fonts = std::string(KX_APP_DIR) + "/TeX/Fonts/";
  std::vector<fs::path> vfs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fonts + "VF/URW", ec))
    if (entry.path().extension() == ".vf") vfs.push_back(entry.path());
  ASSERT_GE(vfs.size(), 8u) << "the text fonts were not made";
  for (const fs::path& vf : vfs) {
    const std::string name = vf.stem().string();
    TestUtil::TempDir dir;
    fs::copy_file(vf, dir.File(name + ".vf"));
    Outcome o = RunProgram("Kxft", {name + ".vf"}, dir.path(), home.path());
    EXPECT_EQ(o.status, 0) << name << ":\n" << o.output;
    const std::string reading = "Reading TFM file: " + std::string(KX_APP_DIR) + "/";
    EXPECT_NE(o.output.find("/" + name + ".tfm\n", o.output.find(reading)), std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find(reading + "TeX/Fonts/TFM/URW/"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("being replaced"), std::string::npos) << name << ":\n" << o.output;
    EXPECT_NE(TestUtil::ReadFile(dir.File(name + ".vpl")).find("(FONTCHECKSUM O "), std::string::npos)
        << name;
  }
}

}  // namespace
