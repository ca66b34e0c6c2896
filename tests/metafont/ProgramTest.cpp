// Whole INIMF runs of our own programs: statements, definitions, loops,
// conditionals and their transcripts.
#include "tests/metafont/MFTestUtil.h"

namespace {

class ProgramTest : public MFTestUtil::ProgramTest {};

TEST_F(ProgramTest, Smoke) {
  int32_t r = RunMF({"--ini"}, {"\\show 1+2, \"ab\"&\"c\", 3<4; end"});
  std::cout << terminal << "\n---\n" << Log("mfput");
  EXPECT_EQ(r, 0);
}

}  // namespace
