// Whole INIMF runs of our own programs: statements, definitions, loops,
// conditionals and their transcripts.
#include "tests/metafont/MFTestUtil.h"

namespace {

class ProgramTest : public MFTestUtil::ProgramTest {};

TEST_F(ProgramTest, AFirstLineProgramShowsItsValues) {
  EXPECT_EQ(RunMF({"--ini"}, {"\\show 1+2, \"ab\"&\"c\", 3<4; end"}), 0);
  EXPECT_NE(terminal.find("**\\show 1+2, \"ab\"&\"c\", 3<4; end\n>> 3\n>> \"abc\"\n>> true\n"
                          "Transcript written on mfput.log.\n"),
            std::string::npos)
      << terminal;
  EXPECT_EQ(Log("mfput"),
            "This is METAFONT, Version 2.7182 (INIMF)  4 JUL 1999 13:07\n"
            "**\\show 1+2, \"ab\"&\"c\", 3<4; end\n\n");
}

}  // namespace
