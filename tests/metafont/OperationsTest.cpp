// The operators of the language in whole INIMF runs: each case is shown
// with `show` and compared with the value the log records; errors are
// checked by their messages and the value that the run goes on with.
#include <sstream>

#include "tests/metafont/MFTestUtil.h"

namespace {

struct Case {
  const char* expression;
  const char* shown;
};

class OperationsTest : public MFTestUtil::ProgramTest {
 protected:
  // Runs `prelude`, then `show` of every case on a line of its own, and
  // returns the values shown, one per ">> " line of the log.
  std::vector<std::string> ShowAll(const std::vector<Case>& cases,
                                   const std::string& prelude = "") {
    std::string text = "scrollmode; delimiters ();\n" + prelude + "\n";
    for (const Case& c : cases) text += std::string("show ") + c.expression + ";\n";
    text += "end\n";
    Source("ops.mf", text);
    RunMF({"--ini", "ops"}, {});
    return ShownValues(Log("ops"));
  }
  static std::vector<std::string> ShownValues(const std::string& log) {
    std::vector<std::string> values;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(">> ", 0) != 0) continue;
      if (line.size() > 2 && line.substr(line.size() - 2) == " )") line.resize(line.size() - 2);
      values.push_back(line.substr(3));
    }
    return values;
  }
  void ExpectShown(const std::vector<Case>& cases, const std::string& prelude = "") {
    std::vector<std::string> values = ShowAll(cases, prelude);
    ASSERT_EQ(values.size(), cases.size()) << Log("ops");
    for (size_t k = 0; k < cases.size(); ++k)
      EXPECT_EQ(values[k], cases[k].shown) << cases[k].expression;
    EXPECT_EQ(Log("ops").find("! "), std::string::npos) << Log("ops");
  }
  // The log of a run of `program` (in scroll mode) with the typed lines.
  std::string RunProgram(const std::string& program, std::vector<std::string> typed = {}) {
    Source("prog.mf", program + "\nend\n");
    RunMF({"--ini", "prog"}, std::move(typed));
    return Log("prog");
  }
};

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

TEST_F(OperationsTest, ErrorsLeaveTheDocumentedValue) {
  struct ErrorCase {
    const char* expression;
    const char* message;
    const char* shown;
  };
  const std::vector<ErrorCase> cases = {
      {"hex \"1g\"", "! String contains illegal digits.", "16"},
      {"oct \"19\"", "I zeroed out characters that weren't in the range 0..7.", "8"},
      {"oct \"77777\"", "! Number too large (32767).", "32767"},
      {"2/(1-1)", "! Division by zero.", "2"},
      {"x/(1-1)", "message by zero. I'm going to divide it by one instead.", "x"},
      {"4095*4095", "! Arithmetic overflow.", "32767.99998"},
      {"x*y", "! Not implemented: (unknown numeric)*(unknown numeric).", "y"},
      {"sqrt \"a\"", "! Not implemented: sqrt(string).", "\"a\""},
      {"not 1", "! Not implemented: not(known numeric).", "1"},
      {"3 and true", "! Not implemented: (known numeric)and(boolean).", "true"},
      {"\"a\"<1", "! Not implemented: (string)<(known numeric).", "1"},
      {"x<y", "I can't decide if the expression above is positive,", "false"},
      {"s<t", "The quantities shown above have not been equated.", "false"},
      {"length true", "! Not implemented: length(boolean).", "true"},
  };
  for (const ErrorCase& c : cases) {
    std::string log = RunProgram(std::string("scrollmode; delimiters (); string s, t;\nshow ") + c.expression +
                                 ";\nmessage \"done\";");
    EXPECT_NE(log.find(c.message), std::string::npos) << c.expression << "\n" << log;
    std::vector<std::string> values = ShownValues(log);
    ASSERT_FALSE(values.empty()) << log;
    EXPECT_EQ(values.back(), c.shown) << c.expression << "\n" << log;
    EXPECT_NE(log.find("\ndone"), std::string::npos) << log;
  }
}

TEST_F(OperationsTest, AnUnknownRelationShowsBothOperandsWhenNotNumeric) {
  std::string log = RunProgram("scrollmode; string s, t; show s<t;");
  EXPECT_NE(log.find(">> unknown string s\n>> unknown string t\n"
                     "! Unknown relation will be considered false."),
            std::string::npos)
      << log;
  log = RunProgram("scrollmode; show x<y;");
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
      "scrollmode; tracingonline:=1; tracingcommands:=3;\n"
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
  EXPECT_NE(log.find(">> \"prog\"\n>> true\n>> true\n>> Pen polygon at line 1:\n(0,0)\n .. cycle"),
            std::string::npos)
      << log;
}

}  // namespace
