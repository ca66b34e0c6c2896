// Values at the ends of their ranges, and files written where a document
// may not write: the run goes on with a sound result or a clear message.
#include <gtest/gtest.h>

#include "tests/tex/MainControlTestUtil.h"

namespace {

using TeXTest::MainControlRun;
using TeXTest::ShownBox;

class LimitsTest : public MainControlRun {};

TEST_F(LimitsTest, TheLargestShowBoxDepthShowsTheWholeBox) {
  std::string out = RunScrolled(
      "\\showboxdepth=2147483647 \\setbox0\\hbox{\\hbox{\\hbox{\\vbox{}}}}\\showbox0 ");
  EXPECT_NE(ShownBox(out).find("\n...\\vbox(0.0+0.0)x0.0"), std::string::npos) << out;
}

}  // namespace
