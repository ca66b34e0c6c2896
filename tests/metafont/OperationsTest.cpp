// The operators of the language in whole INIMF runs: each case is shown
// with `show` and compared with the value the log records; errors are
// checked by their messages and the value that the run goes on with.
#include "tests/metafont/ShowTestUtil.h"

namespace {

using ShowTestUtil::Case;
using ShowTestUtil::ErrorCase;

// A case pairs an expression with the text that show must write for it. Further declarations can
// be passed after the list, for cases that need variables of other types or with values.
class OperationsTest : public ShowTestUtil::ShowTest {};

// Results are multiples of 1/65536, so 1/3 is held as 21845/65536 and shown as 0.33333. mlog and
// mexp work in units of 1/256: mlog 2 is 256 times the natural logarithm of 2, and mexp 256 is e.
// odd rounds first, with halves going up: 2.5 becomes 3 and is odd, while -2.5 becomes -2 and is
// not.
TEST_F(OperationsTest, KnownNumericOperators) {
  ExpectShown({
      {"1/3", "0.33333"},
      {"sqrt 2", "1.41422"},
      {"sqrt 0", "0"},
      {"mlog 2", "177.44568"},
      {"mexp 256", "2.71828"},
      {"sind 30", "0.5"},
      {"sind 390", "0.5"},
      {"sind -30", "-0.5"},
      {"cosd 60", "0.5"},
      {"cosd 180", "-1"},
      {"floor 2.5", "2"},
      {"floor -2.5", "-3"},
      {"length -3", "3"},
      {"3++4", "5"},
      {"5+-+3", "4"},
      {"+7", "7"},
      {"-(-7)", "7"},
      {"7-10", "-3"},
      {"3*4", "12"},
      {"1/2*3", "1.5"},
      {"odd 3", "true"},
      {"odd 2.5", "true"},
      {"odd -2.5", "false"},
      {"odd -3", "true"},
  });
}

// char takes its number modulo 256: 321 - 256 = 65 gives "A", and -1 gives character 255. The
// empty string has its own results: 0 for oct and length, and -1 for ASCII, which no real
// character can return. known is true for a string constant.
TEST_F(OperationsTest, StringOperators) {
  ExpectShown({
      {"\"ab\"&\"cd\"", "\"abcd\""},
      {"\"\"&\"x\"", "\"x\""},
      {"length \"abcde\"", "5"},
      {"length \"\"", "0"},
      {"oct \"777\"", "511"},
      {"hex \"ff\"", "255"},
      {"hex \"FF\"", "255"},
      {"oct \"\"", "0"},
      {"ASCII \"\"", "-1"},
      {"ASCII \"A\"", "65"},
      {"char 65", "\"A\""},
      {"char 321", "\"A\""},
      {"ASCII char -1", "255"},
      {"length char 10", "1"},
      {"decimal sqrt 2", "\"1.41422\""},
      {"decimal -2", "\"-2\""},
      {"known \"a\"", "true"},
  });
}

// A comparison is decided by the difference of its sides, so x+1>x is true although x is unknown:
// the difference is the known number 1. Strings compare by their characters first, so "ab" is less
// than "b" in spite of being longer. A declared string without a value, like s, is not known.
TEST_F(OperationsTest, BooleansAndComparisons) {
  ExpectShown(
      {
          {"not true", "false"},
          {"false and b", "false"},
          {"true or b", "true"},
          {"true and b", "true"},
          {"false or b", "true"},
          {"true and false", "false"},
          {"false or false", "false"},
          {"7>3", "true"},
          {"7<3", "false"},
          {"3<=3", "true"},
          {"3>=4", "false"},
          {"3=3", "true"},
          {"3<>3", "false"},
          {"x=x", "true"},
          {"x+1>x", "true"},
          {"\"ab\"<\"b\"", "true"},
          {"\"ab\"=\"ab\"", "true"},
          {"\"b\">\"ab\"", "true"},
          {"true>false", "true"},
          {"true<false", "false"},
          {"known x", "false"},
          {"unknown x", "true"},
          {"known 3", "true"},
          {"unknown \"a\"", "false"},
          {"known b", "true"},
          {"known s", "false"},
      },
      "boolean b; b:=true; string s, t;");
}

// Sums are kept as linear combinations, and terms that cancel disappear, so x-x is the known value
// 0. In (x+y)/2-x/2 the two halves of x cancel and 0.5y is left. A coefficient of 1 is not
// printed: two halves of x show as plain x.
TEST_F(OperationsTest, SumsAndMultiplesOfUnknowns) {
  ExpectShown({
      {"x+1", "x+1"},
      {"x-x", "0"},
      {"x+y-x", "y"},
      {"-x", "-x"},
      {"x", "x"},
      {"-(x+1)", "-x-1"},
      {"3*x", "3x"},
      {"x*3", "3x"},
      {"x/4", "0.25x"},
      {"(x+y)/2-x/2", "0.5y"},
      {"1/2*x+1/2*x", "x"},
  });
}

// Pairs compare by their first parts, and by the second ones when the first are equal. (1,2)<(0,3)
// is thus false at once, while (x,1)<(x,2) is true because x-x is a known 0 and 1 is less than 2.
// A product may have one unknown factor, and a pair is known only when both parts are. Angles are
// in degrees, and the negative x axis gives 180 and not -180.
TEST_F(OperationsTest, PairOperators) {
  ExpectShown({
      {"pr(1,2)+pr(3,4)", "(4,6)"},
      {"pr(1,2)-pr(3,4)", "(-2,-2)"},
      {"pr(1,2)+pr(x,y)", "(x+1,y+2)"},
      {"-pr(1,2)", "(-1,-2)"},
      {"-pr(x,1)", "(-x,-1)"},
      {"+pr(1,2)", "(1,2)"},
      {"3*pr(2,1)", "(6,3)"},
      {"pr(2,1)*3", "(6,3)"},
      {"pr(1,2)*x", "(x,2x)"},
      {"x*pr(1,2)", "(x,2x)"},
      {"pr(x,y)*2", "(2x,2y)"},
      {"pr(1,2)/2", "(0.5,1)"},
      {"pr(x,y)/4", "(0.25x,0.25y)"},
      {"xpart pr(1,2)", "1"},
      {"ypart pr(1,2)", "2"},
      {"length pr(3,4)", "5"},
      {"angle pr(1,1)", "45"},
      {"angle pr(-1,0)", "180"},
      {"angle pr(0,-1)", "-90"},
      {"pr(1,2)<pr(1,3)", "true"},
      {"pr(1,2)<pr(0,3)", "false"},
      {"pr(1,2)=pr(1,2)", "true"},
      {"pr(x,1)<pr(x,2)", "true"},
      {"pr(1,2)<>pr(1,2)", "false"},
      {"known pr(1,2)", "true"},
      {"known pr(1,x)", "false"},
      {"unknown pr(1,x)", "true"},
      {"turningnumber pr(1,2)", "0"},
  });
}

TEST_F(OperationsTest, PathAndPenOperators) {
  // p is the diamond of the pen made from a circle of diameter 4.
  ExpectShown(
      {
          {"length p", "4"},
          {"turningnumber p", "1"},
          {"turningnumber reverse p", "-1"},
          {"length reverse pr(1,2)", "0"},
          {"turningnumber reverse pr(1,2)", "0"},
          {"reverse p",
           "Path at line 9:\n(2,0)..controls (2,0) and (0,-2)\n ..(0,-2)..controls (0,-2) and "
           "(-2,0)\n ..(-2,0)..controls (-2,0) and (0,2)\n ..(0,2)..controls (0,2) and (2,0)\n"
           " ..cycle"},
          {"reverse pr(1,2)", "Path at line 10:\n(1,2)"},
          {"makepath nullpen", "Path at line 11:\n(0,0)..controls (0,0) and (0,0)\n ..cycle"},
      },
      "path p; p=makepath pencircle scaled 4;");
}

// The rows of the diamond are 1, 3, 3 and 1 pixels wide, which makes the weight of 8. Subtracting
// a picture from itself cancels the weights but keeps the edges: row 1 still lists 0+ and 1- from
// the first operand next to 0- and 1+ from the second. The total is therefore 0 while the shown
// structure is not empty.
TEST_F(OperationsTest, PictureOperators) {
  // v is a filled diamond of eight pixels.
  ExpectShown(
      {
          {"totalweight v", "8"},
          {"totalweight -v", "-8"},
          {"totalweight (v+v)", "16"},
          {"totalweight (v-v)", "0"},
          {"totalweight +v", "8"},
          {"totalweight nullpicture", "0"},
          {"v-v",
           "Edge structure at line 10:\nrow 1: 0+ 1- 0- 1+ |\nrow 0: -1+ 2- -1- 2+ |\n"
           "row -1: 2- -1+ 2+ -1- |\nrow -2: 1- 0+ 1+ 0- |"},
      },
      "picture v; v:=nullpicture; addto v contour makepath pencircle scaled 4;");
}

// Two unknowns of these types compare as equal once an equation has joined them, whichever side
// they stand on, even though neither has a value.
TEST_F(OperationsTest, EquatedUnknownsCompareEqual) {
  ExpectShown(
      {
          {"s=t", "true"},
          {"t=s", "true"},
          {"b=c", "true"},
      },
      "string s, t; s=t; boolean b, c; b=c;");
  // u is in no equation with s, so the comparison cannot be decided: it is reported and counts as
  // false.
  std::string log = RunProgram("string s, t, u; s=t; show s=u;");
  EXPECT_NE(log.find("! Unknown relation will be considered false."), std::string::npos) << log;
  EXPECT_NE(log.find("The values shown above are unknown, and no equation relates them."),
            std::string::npos)
      << log;
}

// The steps of 1/65536 explain the odd values: (1/3)*x is 3 times 21845, or 65535 steps, which
// shows as 0.99998. Written as 1/3x, the fraction keeps more digits and the result is exactly 1.
// 4/3 is above 1 and gets rounded to 87381 steps, so three times that is 262143, shown as 3.99998.
TEST_F(OperationsTest, FractionsBeforeAPrimary) {
  // A fraction below 1 multiplies with the precision of a fraction; 4/3
  // is rounded to a scaled number first.
  ExpectShown(
      {
          {"3/4x", "2.25"},
          {"4/3x", "3.99998"},
          {"1/3x", "1"},
          {"(1/3)*x", "0.99998"},
          {"3/4(1,2)", "(0.75,1.5)"},
          {"1/2y", "0.5y"},
          {"decimal 1/3", "\"0.33333\""},
      },
      "x:=3;");
  // The trace prints the fraction as a numerator and denominator, which confirms that the division
  // was not carried out first.
  std::string log = RunProgram("x:=3; tracingonline:=1; tracingcommands:=3; show 1/3x;");
  EXPECT_NE(log.find("{(1/3)*(3)}\n>> 1"), std::string::npos) << log;
}

// The tests ask for the type and not for a value, so variables without one, like x, s and b,
// answer true for their own type. A plain pair does not count as a path, but the result of reverse
// does, even when it was made from a single pair. cycle is false for anything but a closed path.
TEST_F(OperationsTest, TypeTests) {
  ExpectShown(
      {
          {"numeric 1", "true"},
          {"numeric x", "true"},
          {"numeric \"a\"", "false"},
          {"string \"a\"", "true"},
          {"string s", "true"},
          {"boolean b", "true"},
          {"boolean 1", "false"},
          {"pair (1,2)", "true"},
          {"pair x", "false"},
          {"transform T", "true"},
          {"transform (1,2)", "false"},
          {"pen pencircle", "true"},
          {"pen nullpen", "true"},
          {"path (1,2)", "false"},
          {"path reverse (1,2)", "true"},
          {"path p", "true"},
          {"picture nullpicture", "true"},
          {"cycle p", "false"},
          {"cycle (p..cycle)", "true"},
          {"cycle (1,2)", "false"},
      },
      "boolean b; string s; transform T; path p; p=(0,0)..(1,1)..(2,0);");
}

// Substring positions are rounded and then cut to the string: (0.5,2.4) becomes 1 to 2 and gives
// "b", and (-3,10) covers all of "abc". Bounds in falling order read backwards. Times on an open
// path are cut to its ends, so point 3 of p is its last point; on a closed path they wrap, so time
// 4 on a path of length 3 is time 1. Searches without a result give -1 or (-1,-1).
TEST_F(OperationsTest, SubstringsAndPathsOfPairs) {
  // p runs from (0,0) up through (1,1) and down to (2,0).
  ExpectShown(
      {
          {"substring (1,3) of \"abcde\"", "\"bc\""},
          {"substring (5,2) of \"abcdef\"", "\"edc\""},
          {"substring (-3,10) of \"abc\"", "\"abc\""},
          {"substring (2,2) of \"abc\"", "\"\""},
          {"substring (0.5,2.4) of \"abc\"", "\"b\""},
          {"length p", "2"},
          {"length (p..cycle)", "3"},
          {"point 1 of p", "(1,1)"},
          {"precontrol 1 of p", "(0.44771,1)"},
          {"postcontrol 1 of p", "(1.55229,1)"},
          {"point -1 of p", "(0,0)"},
          {"point 3 of p", "(2,0)"},
          {"point 4 of (p..cycle)", "(1,1)"},
          {"point 1 of (1,2)", "(1,2)"},
          {"subpath (0,1) of p",
           "Path at line 18:\n(0,0)..controls (0,0.55229) and (0.44771,1)\n ..(1,1)"},
          {"subpath (1,0) of p",
           "Path at line 19:\n(1,1)..controls (0.44771,1) and (0,0.55229)\n ..(0,0)"},
          {"directiontime (1,0) of p", "1"},
          {"directiontime (1,-1) of p", "1.5"},
          {"directiontime (1,0) of (1,2)", "-1"},
          {"((0,0)..(2,2)) intersectiontimes ((0,2)..(2,0))", "(0.5,0.5)"},
          {"(1,1) intersectiontimes (1,1)", "(0,0)"},
          {"(1,1) intersectiontimes (2,2)", "(-1,-1)"},
          {"penoffset (0,1) of makepen ((2,0)..(0,2)..(-2,0)..(0,-2)..cycle)", "(2,0)"},
          {"penoffset (1,0) of (pencircle scaled 10)", "(1,-5)"},
          {"penoffset (1,1) of nullpen", "(0,0)"},
          {"turningnumber ((0,0)..(1,0)..(1,1)..(0,1)..cycle)", "1"},
          {"turningnumber ((0,0)..(0,1)..(1,1)..(1,0)..cycle)", "-1"},
      },
      "path p; p=(0,0)..(1,1)..(2,0);");
}

TEST_F(OperationsTest, RepeatedOperationsGiveBackTheirMemoryAndStrings) {
  // Every operation, with its reports, run once and then twice more: the
  // memory and strings in use are the same after both rounds.
  std::string log = RunProgram(
      "transform T, S; xxpart T=0; xypart T=-1; yxpart T=1; yypart T=0; xpart T=5;\n"
      "path p; p=makepath pencircle scaled 4; picture v; v:=nullpicture; addto v contour p;\n"
      "string s, t; s=t;\n"
      "def c = (begingroup save x; x endgroup) enddef;  % an independent capsule\n"
      "def ops =\n"
      " show 1/3, sqrt 2, oct \"777\", hex \"1g\", sind 30, 4095*4095, x=x, x<y, -x, 2x,\n"
      "  char -1, \"ab\"<\"b\", decimal 1/3, x*y, 2/(1-1), s=t, s<\"a\", \"a\"&\"b\";\n"
      " show (1,2)+(x,y), 3*(x,y), (x,y)*3, (1,2)*x, (x,y)/2, -(x,y), (1,2)<(1,x),\n"
      "  length (3,4), angle (1,1), substring (1,3) of \"abcde\", 3/4x, 4/3x;\n"
      " show p shifted (1,1), p rotated 45, T transformed T, (x,y) transformed T,\n"
      "  (1,2) transformed S, S shifted (x,1), (x,1) scaled y, (1,2) zscaled (x,y);\n"
      " show v scaled 2, v rotated 90, v scaled 1.5, v shifted (5000,0), totalweight v,\n"
      "  v+v, v-v, -v;\n"
      " show makepath (pencircle scaled 3 rotated 10), nullpen shifted (1,1), reverse p,\n"
      "  subpath (1,2.5) of p, point 1.5 of p, directiontime (1,1) of p,\n"
      "  p intersectiontimes (p shifted (1,0)), penoffset (1,1) of pencircle scaled 3,\n"
      "  turningnumber p, makepen p;\n"
      " show known -c, known(c*2), known(c+1), known(2/3c), known(c+c), known((c,1)*2),\n"
      "  known((1,c) shifted (c,1)), known(c*(1,2)), known(c<1);\n"
      "enddef;\n"
      "ops; showstats; ops; ops; showstats;");
  // The first report follows one round of ops and the second follows two more. Taking the first
  // one as the base leaves out whatever the first round sets up for good; anything lost per round
  // would still raise the second report.
  size_t first = log.find("Memory usage ");
  ASSERT_NE(first, std::string::npos) << log;
  size_t second = log.find("Memory usage ", first + 1);
  ASSERT_NE(second, std::string::npos) << log;
  // Cuts out the figures from the heading up to the closing words, so that the text around the two
  // reports does not take part in the comparison.
  auto stats = [&](size_t at) { return log.substr(at, log.find(" now untouched)", at) - at); };
  EXPECT_EQ(stats(first), stats(second));
}

TEST_F(OperationsTest, TheLengthOfAVeryLongStringIsAnOverflow) {
  // The larger pool is needed because the last doubling joins two strings of 16384 characters into
  // one of 32768. Together with its source that is 49152 characters, more than the 40000 of the
  // base fixture, and the run would stop with a full pool before it reached length.
  MFConfig::settings.poolsize = 200000;
  std::string log = RunProgram(
      "string s; s:=\"a\"; for i=1 step 1 until 14: s:=s&s; endfor\n"
      "show length s; s:=s&s; show length s;");
  // Fourteen doublings of one character give 2^14 = 16384, which is a valid number. One more gives
  // 32768, just above the largest value 32767.99998, so length reports the overflow and returns
  // that limit.
  EXPECT_NE(log.find(">> 16384\n"), std::string::npos) << log;
  EXPECT_NE(log.find("! Arithmetic overflow.\n"), std::string::npos) << log;
  EXPECT_NE(log.find(">> 32767.99998"), std::string::npos) << log;
}

TEST_F(OperationsTest, ErrorsLeaveTheDocumentedValue) {
  ExpectErrors(
      {
      {"hex \"1g\"", "! String contains illegal digits.", "16"},
      {"oct \"19\"", "Characters other than 0 to 7 were counted as 0.", "8"},
      {"oct \"77777\"", "! Number too large (32767).", "32767"},
      {"2/(1-1)", "! Division by zero.", "2"},
      {"x/(1-1)", "it is divided by 1 instead.", "x"},
      {"4095*4095", "! Arithmetic overflow.", "32767.99998"},
      {"4096*4096", "! Enormous number has been reduced.", "32767.99998"},
      {"x*y", "! Not implemented: (unknown numeric)*(unknown numeric).", "y"},
      {"sqrt \"a\"", "! Not implemented: sqrt(string).", "\"a\""},
      {"not 1", "! Not implemented: not(known numeric).", "1"},
      {"3 and true", "! Not implemented: (known numeric)and(boolean).", "true"},
      {"\"a\"<1", "! Not implemented: (string)<(known numeric).", "1"},
      {"x<y", "The sign of the expression shown above cannot be decided", "false"},
      {"s<t", "The values shown above are unknown, and no equation relates them.", "false"},
      {"length true", "! Not implemented: length(boolean).", "true"},
      {"angle 3", "! Not implemented: angle(known numeric).", "3"},
      {"angle pr(0,0)", "! angle(0,0) is taken as zero.", "0"},
      {"xxpart pr(1,2)", "! Not implemented: xxpart(pair).", "(1,2)"},
      {"pr(1,2)*pr(3,4)", "! Not implemented: (pair)*(pair).", "(3,4)"},
      {"pr(1,2)/pr(3,4)", "! Not implemented: (pair)/(pair).", "(3,4)"},
      {"pr(1,2)<3", "! Not implemented: (pair)<(known numeric).", "3"},
      {"pr(1,2)+3", "! Not implemented: (pair)+(known numeric).", "3"},
      {"totalweight 3", "! Not implemented: totalweight(known numeric).", "3"},
      {"makepath 3", "! Not implemented: makepath(known numeric).", "3"},
      {"makepen 3", "! Not implemented: makepen(known numeric).", "3"},
      {"reverse 3", "! Not implemented: reverse(known numeric).", "3"},
      {"pr(x,y)*pr(1,2)", "! Not implemented: (unknown pair)*(pair).", "(1,2)"},
      {"substring (0,x) of \"ab\"", "! Not implemented: substring(unknown pair)of(string).",
       "\"ab\""},
      {"point x of (1,2)", "! Not implemented: point(unknown numeric)of(path).",
       "Path at line 4:"},
      {"3 intersectiontimes (1,2)", "! Not implemented: (known numeric)intersectiontimes(path).",
       "Path at line 4:"},
      {"penoffset (1,1) of (1,2)", "! Not implemented: penoffset(pair)of(pair).", "(1,2)"},
      {"subpath (0,1) of 3", "! Not implemented: subpath(pair)of(known numeric).", "3"},
  },
      "string s, t;");
}

// Unknown numerics are reported through their difference, so x<y shows the single line -y+x.
// Strings have no difference, and both operands are shown instead.
TEST_F(OperationsTest, AnUnknownRelationShowsBothOperandsWhenNotNumeric) {
  std::string log = RunProgram("string s, t; show s<t;");
  EXPECT_NE(log.find(">> unknown string s\n>> unknown string t\n"
                     "! Unknown relation will be considered false."),
            std::string::npos)
      << log;
  log = RunProgram("show x<y;");
  EXPECT_NE(log.find(">> -y+x\n! Unknown relation will be considered false.\n"),
            std::string::npos)
      << log;
}

TEST_F(OperationsTest, NegationAndProductsLeaveIndependentVariablesAlone) {
  // -x and x*2 work on copies: x stays independent.
  std::string log = RunProgram("show -x, x, x*2, x, -x+x;");
  // x is shown again after the negation and after the product; had either worked on x itself, the
  // later lines would carry a changed sign or factor.
  EXPECT_NE(log.find(">> -x\n>> x\n>> 2x\n>> x\n>> 0"), std::string::npos) << log;
}

// At level 3 an operation is logged in braces just before its result, with the operands in
// parentheses; even the constant true is logged. Level 2 leaves the operators out, which the
// absent trace of 5*5 checks.
TEST_F(OperationsTest, TracingShowsEachOperation) {
  std::string log = RunProgram(
      "tracingonline:=1; tracingcommands:=3;\n"
      "show 1+2; show sqrt 4; show true; show -x;\n"
      "tracingcommands:=2; show 5*5;");
  EXPECT_NE(log.find("{(1)+(2)}\n>> 3\n"), std::string::npos) << log;
  EXPECT_NE(log.find("{sqrt(4)}\n>> 2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("{true}\n>> true\n"), std::string::npos) << log;
  EXPECT_NE(log.find("{-(x)}\n>> -x\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("{(5)*(5)}"), std::string::npos) << log;
}

// The typed line becomes the string without its line end: "a line" has six characters, the space
// included.
TEST_F(OperationsTest, ReadstringTakesATypedLine) {
  std::string log = RunProgram("string s; s:=readstring; show s, length s;", {"a line"});
  EXPECT_NE(log.find("a line\n>> \"a line\"\n>> 6"), std::string::npos) << log;
}

// Nobody can be asked for a line in these modes, so readstring ends the run at once and the
// message after it is not reached.
TEST_F(OperationsTest, ReadstringIsFatalInNonstopModes) {
  for (const char* mode : {"batchmode", "nonstopmode"}) {
    Source("prog.mf", std::string(mode) + "; s:=readstring; message \"after\"; end\n");
    EXPECT_EQ(RunMF({"--ini", "prog"}, {}), 1) << mode;
    std::string log = Log("prog");
    EXPECT_NE(log.find("! Emergency stop.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("*** (readstring needs the terminal, which nonstop modes do not use)"),
              std::string::npos)
        << log;
    // The newline in front tells a printed message from the program text, which an error context
    // may repeat inside a line.
    EXPECT_EQ(log.find("\nafter"), std::string::npos) << log;
  }
}

// normaldeviate is random, so it is checked against a bound and not a value. The job name comes
// from the source file prog.mf.
TEST_F(OperationsTest, JobnameAndNullaryValues) {
  std::string log = RunProgram("show jobname, normaldeviate<10, known nullpicture, nullpen;");
  EXPECT_NE(log.find(">> \"prog\"\n>> true\n>> true\n>> Pen polygon at line 3:\n(0,0)\n .. cycle"),
            std::string::npos)
      << log;
}

}  // namespace
