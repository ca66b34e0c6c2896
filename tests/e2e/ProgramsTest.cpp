// The three programs started as processes, with standard input at its end
// and a preferences folder of their own.
#include <gtest/gtest.h>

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

}  // namespace
