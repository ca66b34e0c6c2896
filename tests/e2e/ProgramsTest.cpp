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

}  // namespace
