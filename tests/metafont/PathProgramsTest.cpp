// Equations, path queries and intersections in whole INIMF programs, as a
// user writes them: the solver's answers and messages, and the values of
// point, precontrol, postcontrol, subpath, directiontime, reverse and
// intersectiontimes on paths whose answers are known by construction.
#include "tests/metafont/MFTestUtil.h"

namespace {

class PathProgramsTest : public MFTestUtil::ProgramTest {
 protected:
  // Runs the statements as the file t.mf in scroll mode; the log from the
  // file's opening on.
  std::string Program(const std::string& statements) {
    Source("t.mf", "delimiters (); scrollmode; tracingonline:=1;\n" + statements + "\nend\n");
    RunMF({"--ini", "t"}, {});
    std::string log = Log("t");
    size_t at = log.find("(t.mf");
    return at == std::string::npos ? log : log.substr(at);
  }
};

TEST_F(PathProgramsTest, TwoEquationsInTwoUnknownsAndTheSolversMessages) {
  std::string log = Program("a+b=3; a-b=1; show a, b;\nc=2; c=2; c=3; show c;");
  EXPECT_NE(log.find(">> 2\n>> 1\n! Redundant equation.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("! Inconsistent equation (off by 1).\n"), std::string::npos) << log;
  // The inconsistent equation is ignored: c keeps its value.
  EXPECT_NE(log.find("It is ignored; going on is safe.\n\n>> 2 )"), std::string::npos) << log;
}

TEST_F(PathProgramsTest, QueriesOnAStraightLineGiveItsThirds) {
  // A tension-1 path between two points is a straight line with its
  // control points at one third and two thirds. Points between the knots
  // come from halving the control polygon in scaled arithmetic, which
  // rounds halves of odd differences up: the middle is 5.00002.
  struct Case {
    const char* query;
    const char* shown;
  } cases[] = {
      {"point 0.5 of p", ">> (5.00002,5.00002)"},
      {"point 7 of p", ">> (10,10)"},
      {"point -1 of p", ">> (0,0)"},
      {"precontrol 1 of p", ">> (6.66667,6.66667)"},
      {"postcontrol 0 of p", ">> (3.33333,3.33333)"},
      {"postcontrol 1 of p", ">> (10,10)"},
      {"directiontime (1,1) of p", ">> 0 )"},
      {"directiontime (1,0) of p", ">> -1 )"},
      {"length p", ">> 1 )"},
      {"subpath (0.25,0.75) of p",
       "(2.5,2.5)..controls (4.16669,4.16669) and (5.83337,5.83337)\n ..(7.50006,7.50006)\n"},
      {"reverse p",
       "(10,10)..controls (6.66667,6.66667) and (3.33333,3.33333)\n ..(0,0)\n"},
      {"subpath (1,0) of p",
       "(10,10)..controls (6.66667,6.66667) and (3.33333,3.33333)\n ..(0,0)\n"},
  };
  for (const Case& c : cases) {
    std::string log = Program(std::string("path p; p=(0,0)..(10,10); show ") + c.query + ";");
    EXPECT_NE(log.find(c.shown), std::string::npos) << c.query << "\n" << log;
    EXPECT_EQ(log.find("! "), std::string::npos) << c.query << "\n" << log;
  }
}

TEST_F(PathProgramsTest, IntersectionTimesOfCrossingAndMissingPaths) {
  std::string log = Program(
      "pair z[]; z1=(0,0); z2=(100,0);\n"
      "show (z1..z2) intersectiontimes ((50,-50)..(50,50));\n"
      "show ((0,0)..(10,0)) intersectiontimes ((0,5)..(10,5));\n"
      "show ((0,0)..(100,100)) intersectiontimes ((100,0)..(0,100));");
  EXPECT_NE(log.find(">> (0.5,0.5)\n>> (-1,-1)\n>> (0.5,0.5) )"), std::string::npos) << log;
}

TEST_F(PathProgramsTest, ACycleWrapsItsTimesAndAQuarterTurnFindsItsDirection) {
  // A symmetric arc from going right to going up turns by 45 degrees in
  // its middle.
  std::string log = Program(
      "path q; q=(0,0)..(10,0)..(10,10)..(0,10)..cycle;\n"
      "show point 5 of q, point 1 of q, length q, cycle q;\n"
      "show directiontime (1,1) of ((0,0){1,0}..{0,1}(10,10));");
  EXPECT_NE(log.find(">> (10,0)\n>> (10,0)\n>> 4\n>> true\n>> 0.5 )"), std::string::npos)
      << log;
}

}  // namespace
