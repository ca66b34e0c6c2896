// Programs at the ends of the engine's ranges. Coordinates at the edge of
// the number range end at once, with an ordinary error where the value
// cannot be represented or with the right answer where it can, and the
// run goes on to its end; recursion without end stops with a capacity
// error instead of exhausting the machine's stack.
#include <algorithm>

#include "tests/metafont/PlainProgramTest.h"

namespace {

using MFTestUtil::Has;

class RangeTest : public MFTestUtil::PlainProgramTest {};
class RecursionTest : public MFTestUtil::ProgramTest {};

// A "show" of 1 in n pairs of parentheses, in lines of a hundred.
std::string Nested(size_t n) {
  std::string text = "delimiters (); show\n";
  for (size_t k = 0; k < n; k += 100) text += std::string(std::min<size_t>(100, n - k), '(') + "\n";
  text += "1\n";
  for (size_t k = 0; k < n; k += 100) text += std::string(std::min<size_t>(100, n - k), ')') + "\n";
  return text + ";";
}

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

// Sums at the edge of the number range wrap as the machine's additions
// do (the checking build stops at any signed overflow): each program runs
// to its end.
TEST_F(RangeTest, SumsAtTheEdgeOfTheRangeWrap) {
  const char* programs[] = {
      // Chords of 2^31 - 1 and 2^31, and their control points at a third.
      "show (-8*2048,0)..(8*2048-epsilon,0); show (-8*2048,0)..(8*2048,0);",
      // A mock curvature doubles chords of 2^30.
      "show (-8*1024,0)..(8*1024,0)..(8*1024,8*2048);",
      // Control points beyond the largest coordinate.
      "show (8*4095,0)..(8*4095,8*4095)..(0,8*4095)..cycle;",
      // An elliptical pen of axes beyond the range.
      "pickup pencircle xscaled (8*4095) yscaled (-8*4095); show 2;",
      // Constant terms of dependencies.
      "numeric a, b; a = b + 8*4095; show a + 8*4095 + 8*4095;",
      // Skewing the coordinates of a contour near the edge.
      "fill (-8*2047,-8*2047)--(8*2047,-8*2047)--(8*2047,8*2047)--cycle; show 3;",
  };
  for (const char* program : programs) {
    Source("prog.mf", std::string("batchmode;") + program + "\nshow 1; end\n");
    RunMF({"&plain", "prog"}, {});
    std::string log = Log("prog");
    EXPECT_FALSE(Has(log, "I can't go on")) << program << "\n" << log;
    EXPECT_TRUE(Has(log, ">> 1 )")) << program << "\n" << log;
  }
}

TEST_F(RecursionTest, EndlessNestingStopsWithACapacityError) {
  struct Case {
    const char* name;
    std::string program;
  } cases[] = {
      {"a group that calls itself", "def a = begingroup a enddef; a;"},
      {"nested parentheses", Nested(40000)},
  };
  for (const Case& c : cases) {
    Source("deep.mf", c.program + "\nend\n");
    EXPECT_EQ(RunMF({"--ini", "deep"}, {}), 1) << c.name;
    std::string log = Log("deep");
    EXPECT_TRUE(Has(log, "! METAFONT capacity exceeded, sorry [expansion depth=")) << c.name << log;
  }
  // A deep but finite nesting is fine.
  Source("deep.mf", Nested(1000) + "\nend\n");
  EXPECT_EQ(RunMF({"--ini", "deep"}, {}), 0) << terminal;
  EXPECT_TRUE(Has(Log("deep"), ">> 1")) << Log("deep");
}

}  // namespace
