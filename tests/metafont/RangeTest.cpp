// Programs whose coordinates reach the ends of the engine's number range:
// each ends at once, with an ordinary error where the value cannot be
// represented or with the right answer where it can, and the run goes on
// to its end.
#include "tests/metafont/PlainProgramTest.h"

namespace {

using MFTestUtil::Has;

class RangeTest : public MFTestUtil::PlainProgramTest {};

TEST_F(RangeTest, OutOfRangeCoordinatesGiveErrorsAndTheRunGoesOn) {
  struct Case {
    const char* program;
    const char* expected;  // an error message or the values shown
  } cases[] = {
      // The chord between the two ends is 2^31 long.
      {"pen pp; pp := makepen((-8*2048,0)--(8*2048,0)--cycle);", "! Pen too large."},
      // Doubling a coordinate difference while the curve is made safe for
      // autorounding.
      {"autorounding:=2; show turningnumber (fullcircle scaled (8*3750));", ">> 1\n>> 1 )"},
      // Culling up to the largest weight.
      {"picture pic; pic := nullpicture; addto pic contour fullcircle scaled 100;"
       "cull pic keeping (8*4095.99998, 8*4095.99998); show totalweight pic;"
       "show totalweight (pic rotated 90);",
       ">> 0\n>> 0\n>> 1 )"},
      // Rounding stretches a curve right at the edge of the range.
      {"autorounding:=1; picture pic; pic := nullpicture; addto pic contour (0,-0.5)..controls "
       "(-1673.8169,-348.71185) and (1,2)..(0.89645,0.95079)..(-8*923,-8*2846)..controls "
       "(8*4020.10260,8*1249.9) and (8*4095.99998,8*1281)..cycle; show totalweight pic;",
       "! Curve out of range."},
  };
  for (const Case& c : cases) {
    Source("prog.mf", std::string("batchmode;") + c.program + "\nshow 1; end\n");
    RunMF({"&plain", "prog"}, {});
    std::string log = Log("prog");
    EXPECT_TRUE(Has(log, c.expected)) << c.program << "\n" << log;
    EXPECT_FALSE(Has(log, "I can't go on")) << c.program << "\n" << log;
    EXPECT_TRUE(Has(log, ">> 1 )")) << c.program << "\n" << log;
  }
}

}  // namespace
