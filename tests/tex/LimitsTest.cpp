// Values at the ends of their ranges, and files written where a document
// may not write: the run goes on with a sound result or a clear message.
#include <gtest/gtest.h>

#include "tests/tex/MainControlTestUtil.h"

namespace {

using TeXTest::MainControlRun;
using TeXTest::ShownBox;

// Feeds TeX source to the engine through RunScrolled and looks for the lines that show the result.
// One test asks for the largest box depth an integer can hold; the other goes through a table of
// sources whose sums leave the 32-bit range, and also reads the transcript to see that the run
// reached its closing lines.
class LimitsTest : public MainControlRun {};

TEST_F(LimitsTest, TheLargestShowBoxDepthShowsTheWholeBox) {
  std::string out = RunScrolled(
      "\\showboxdepth=2147483647 \\setbox0\\hbox{\\hbox{\\hbox{\\vbox{}}}}\\showbox0 ");
  // Each dot is one level of nesting: the \vbox lies three boxes inside box 0, so it is shown only
  // if no level was cut off.
  EXPECT_NE(ShownBox(out).find("\n...\\vbox(0.0+0.0)x0.0"), std::string::npos) << out;
}

}  // namespace

namespace {

using TeXTest::MainControlRun;

class WrapTest : public MainControlRun {};

// Sums the engine does not check wrap around as 32-bit sums do, and the
// run goes on to its end instead of stopping at undefined arithmetic.
TEST_F(WrapTest, UncheckedSumsWrapAndTheRunGoesOn) {
  // A point is 65536 scaled points, so 32-bit dimensions repeat every 65536pt. Four times 16383pt
  // is 65532pt, which wraps to -4pt; three times is 49149pt, which wraps to -16387pt.
  struct Case {
    const char* name;
    // TeX refuses a single dimension of 16384pt or more, so the sources reach the large sums by
    // adding pieces just below that.
    const char* source;
    // Only \advance wraps: \multiply is checked, so negating -2147483648 with it must give the
    // overflow error.
    const char* shown;  // a line the run must show, or ""
  } cases[] = {
      {"advance", "\\count1=2147483647 \\advance\\count1 by 1 \\showthe\\count1 ",
       "> -2147483648."},
      {"advance dimen", "\\dimen0=16383pt \\advance\\dimen0 by16383pt \\advance\\dimen0 by16383pt "
       "\\advance\\dimen0 by16383pt "
       "\\showthe\\dimen0 ", "> -4.0pt."},
      {"negated least integer",
       "\\count1=-2147483647 \\advance\\count1 by -1 \\multiply\\count1 by -1 "
       "\\count2=-\\count1 \\showthe\\count1 ", "! Arithmetic overflow."},
      {"natural width", "\\setbox0\\hbox{\\hskip16383pt\\hskip16383pt\\hskip16383pt}"
       "\\setbox1\\vbox{\\vskip16383pt\\vskip16383pt\\vskip16383pt}", ""},
      {"shipped widths",
       "\\shipout\\hbox{\\hbox to16383pt{}\\hbox to16383pt{}\\hbox to16383pt{}"
       "\\vbox{\\hrule width 1pt}\\vrule width 1pt\\hskip1pt}",
       ""},
      {"page total", "\\vsize=16383.99999pt \\hbox{}\\vskip16383pt\\vskip16383pt\\vskip16383pt\\hbox{}",
       ""},
      {"page goal less total",
       "\\vsize=16383.99999pt \\hbox{}\\vskip-16383pt plus 1pt\\vskip-16383pt\\vskip-16383pt\\penalty0 \\hbox{}",
       ""},
      {"insertion share", "\\vsize=16000pt \\count100=1 \\dimen100=0pt \\hbox{}"
       "\\insert100{\\hrule height 1pt}\\hbox{}", ""},
      {"insertion count at its largest", "\\count100=2147483647 \\insert100{\\hrule height 10pt}", ""},
      {"advance glue",
       "\\skip0=16383pt plus16383pt minus16383pt \\advance\\skip0 by16383pt plus16383pt minus16383pt "
       "\\advance\\skip0 by16383pt plus16383pt minus16383pt \\showthe\\skip0 ",
       "> -16387.0pt plus -16387.0pt minus -16387.0pt."},
      {"packed stretch and height",
       "\\setbox0\\hbox{\\hskip0pt plus16383pt\\hskip0pt plus16383pt\\hskip0pt plus16383pt}"
       "\\setbox1\\vbox{\\hrule height16000pt\\hrule height16000pt}\\setbox2\\hbox{\\raise16000pt\\box1}",
       ""},
      {"shipped depth", "\\shipout\\vbox{\\kern16383pt\\kern16383pt\\hbox{\\vrule depth16383pt width1pt}}",
       ""},
      {"shipped moves",
       "\\shipout\\vbox{\\kern16383pt\\kern16383pt\\hrule width1pt\\kern-16383pt\\kern-16383pt"
       "\\kern-16383pt\\kern-16383pt\\hrule width1pt}",
       ""},
      {"leaders across wrapped glue",
       "\\shipout\\hbox{\\hskip16383pt\\hskip16383pt\\leaders\\hbox to1000pt{\\vrule width1pt}\\hskip16383pt"
       "\\hskip-16383pt\\hskip-16383pt}",
       ""},
      {"case of the least integer but one", "\\ifcase-2147483647 \\or\\or\\or\\fi", ""},
  };
  // The expectations do not end the loop, so one failing case leaves the others to run; its name
  // goes into the message.
  for (const Case& c : cases) {
    std::string out = RunScrolled(c.source);
    EXPECT_NE(out.find(c.shown), std::string::npos) << c.name << "\n" << out;
    // Running out of capacity also ends with TeX's usual closing lines, so it has to be ruled out
    // separately from the check below.
    EXPECT_EQ(out.find("capacity exceeded"), std::string::npos) << c.name << "\n" << out;
    const std::string log = Log();
    // Which line closes the transcript depends on whether the case shipped a page, so either will
    // do.
    EXPECT_TRUE(log.find("Output written") != std::string::npos ||
                log.find("No pages of output.") != std::string::npos)
        << c.name << "\n" << log;
  }
}

}  // namespace
