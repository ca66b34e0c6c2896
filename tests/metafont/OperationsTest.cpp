// The operators of the language in whole INIMF runs: each case is shown
// with `show` and compared with the value the log records; errors are
// checked by their messages and the value that the run goes on with.
#include "tests/metafont/ShowTestUtil.h"

namespace {

using ShowTestUtil::Case;
using ShowTestUtil::ErrorCase;

class OperationsTest : public ShowTestUtil::ShowTest {};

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

TEST_F(OperationsTest, EquatedUnknownsCompareEqual) {
  ExpectShown(
      {
          {"s=t", "true"},
          {"t=s", "true"},
          {"b=c", "true"},
      },
      "string s, t; s=t; boolean b, c; b=c;");
  std::string log = RunProgram("string s, t, u; s=t; show s=u;");
  EXPECT_NE(log.find("! Unknown relation will be considered false."), std::string::npos) << log;
  EXPECT_NE(log.find("The quantities shown above have not been equated."), std::string::npos)
      << log;
}

TEST_F(OperationsTest, ErrorsLeaveTheDocumentedValue) {
  ExpectErrors(
      {
      {"hex \"1g\"", "! String contains illegal digits.", "16"},
      {"oct \"19\"", "I zeroed out characters that weren't in the range 0..7.", "8"},
      {"oct \"77777\"", "! Number too large (32767).", "32767"},
      {"2/(1-1)", "! Division by zero.", "2"},
      {"x/(1-1)", "message by zero. I'm going to divide it by one instead.", "x"},
      {"4095*4095", "! Arithmetic overflow.", "32767.99998"},
      {"4096*4096", "! Enormous number has been reduced.", "32767.99998"},
      {"x*y", "! Not implemented: (unknown numeric)*(unknown numeric).", "y"},
      {"sqrt \"a\"", "! Not implemented: sqrt(string).", "\"a\""},
      {"not 1", "! Not implemented: not(known numeric).", "1"},
      {"3 and true", "! Not implemented: (known numeric)and(boolean).", "true"},
      {"\"a\"<1", "! Not implemented: (string)<(known numeric).", "1"},
      {"x<y", "I can't decide if the expression above is positive,", "false"},
      {"s<t", "The quantities shown above have not been equated.", "false"},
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
  },
      "string s, t;");
}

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
  EXPECT_NE(log.find(">> -x\n>> x\n>> 2x\n>> x\n>> 0"), std::string::npos) << log;
}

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

TEST_F(OperationsTest, ReadstringTakesATypedLine) {
  std::string log = RunProgram("string s; s:=readstring; show s, length s;", {"a line"});
  EXPECT_NE(log.find("a line\n>> \"a line\"\n>> 6"), std::string::npos) << log;
}

TEST_F(OperationsTest, ReadstringIsFatalInNonstopModes) {
  for (const char* mode : {"batchmode", "nonstopmode"}) {
    Source("prog.mf", std::string(mode) + "; s:=readstring; message \"after\"; end\n");
    EXPECT_EQ(RunMF({"--ini", "prog"}, {}), 1) << mode;
    std::string log = Log("prog");
    EXPECT_NE(log.find("! Emergency stop.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("*** (cannot readstring in nonstop modes)"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nafter"), std::string::npos) << log;
  }
}

TEST_F(OperationsTest, JobnameAndNullaryValues) {
  std::string log = RunProgram("show jobname, normaldeviate<10, known nullpicture, nullpen;");
  EXPECT_NE(log.find(">> \"prog\"\n>> true\n>> true\n>> Pen polygon at line 3:\n(0,0)\n .. cycle"),
            std::string::npos)
      << log;
}

}  // namespace
