// Expressions in whole INIMF programs: numbers, fractions and implicit
// multiplication, mediation, pairs, variables and suffixed macros,
// operator macros, path construction with directions, curls, tensions
// and controls, and the errors of each with their replacements.
#include "platform/Events.h"
#include "support/LowLevel.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

// A program (from the file's second line on) and a part of its log.
struct Case {
  const char* program;
  const char* expected;
};

class ExpressionsTest : public MFTestUtil::ProgramTest {
 protected:
  // Runs the statements as the file t.mf, in scroll mode with tracing
  // online; the log from the file's opening on.
  std::string Program(const std::string& statements) {
    Source("t.mf", "delimiters (); scrollmode; tracingonline:=1;\n" + statements + "\nend\n");
    RunMF({"--ini", "t"}, {});
    std::string log = Log("t");
    size_t at = log.find("(t.mf");
    return at == std::string::npos ? log : log.substr(at);
  }
  void ExpectAll(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      std::string log = Program(c.program);
      EXPECT_NE(log.find(c.expected), std::string::npos) << c.program << "\n" << log;
    }
  }
  // The shown path of the expression, from its title on.
  std::string ShownPath(const std::string& expression) {
    std::string log = Program("show " + expression + ";");
    size_t at = log.find(">> Path");
    size_t end = log.find("\n\n", at);
    if (at == std::string::npos || end == std::string::npos) return log;
    return log.substr(at, end - at);
  }
};

TEST_F(ExpressionsTest, NumbersFractionsAndImplicitMultiplication) {
  // A number multiplies a following primary unless it begins with plus or
  // minus; a slash not followed by a number is a division.
  std::string log = Program(
      "x:=2; show 3x, -3x, 3-x, 3 -x, 2/(4), 2/x, 3/4, 1/4x, 2x/4;\n"
      "show 2(3), 1/4 8;");
  EXPECT_NE(log.find(">> 6\n>> -6\n>> 1\n>> 1\n>> 0.5\n>> 1\n>> 0.75\n>> 0.5\n>> 1\n"
                     ">> 6\n>> 0.25\n! Extra tokens will be flushed.\n<to be read again> \n"
                     "                   8\n"),
            std::string::npos)
      << log;
}

TEST_F(ExpressionsTest, AFractionBelowOneMultipliesWithFullPrecision) {
  // 1/3 as a scaled number is 0.33333, a little below a third; 4/3 is
  // 1.33333, and its product with 3 shows the rounding.
  ExpectAll({
      {"x:=3; show 1/3x, 4/3x, 2/3x, (1/3)*x;", ">> 1\n>> 3.99998\n>> 2\n>> 0.99998 )"},
      {"show 1/3(3,6), 4/3(3,6), 3(1,2);", ">> (1,2)\n>> (3.99998,7.99997)\n>> (3,6) )"},
      {"numeric x; show 1/3x, 3/4x;", ">> 0.33333x\n>> 0.75x )"},
  });
}

TEST_F(ExpressionsTest, MediationAndBrackets) {
  ExpectAll({
      {"show 2[1,3], 1/4[2,10], -1[0,4];", ">> 5\n>> 4\n>> -4 )"},
      // a, b and c may be any primaries and expressions.
      {"a:=1/2; b:=4; show a[b,b+2*b];", ">> 8 )"},
      // Without the comma the bracket and the expression go back.
      {"show (2)[5];",
       ">> 2\n! Extra tokens will be flushed.\n<to be read again> \n                   [\n"
       "<to be read again> \n                   (5)\n"},
      // After a variable name the bracket is a subscript.
      {"x[3]:=7; show x[3], x[1+2], x3;", ">> 7\n>> 7\n>> 7 )"},
      {"show 1/2[(0,0),(10,20)], 1/4[(4,0),(0,4)];", ">> (5,10)\n>> (3,1) )"},
      {"numeric a; show a[1,3];", ">> 2a+1 )"},
      {"show 2[1,3;", "! Missing `]' has been inserted.\n<to be read again> \n"
                      "                   ;\nl.2 show 2[1,3;\n"},
  });
}

TEST_F(ExpressionsTest, PairsAndGroups) {
  ExpectAll({
      {"show (1,2), (1/2,-3);", ">> (1,2)\n>> (0.5,-3) )"},
      {"x:=3; show (x,x+1);", ">> (3,4) )"},
      {"show (1,2,3);", "! Missing `)' has been inserted.\n"},
      {"show (1,\"a\");",
       ">> \"a\"\n! Nonnumeric ypart has been replaced by 0.\n"},
      {"show (1,\"a\");", ">> (1,0) )"},
      {"show begingroup x:=5; x+1 endgroup, x;", ">> 6\n>> 5 )"},
      {"show begingroup 1; 2 ); 3;",
       "! A group begun on line 2 never ended.\n"},
  });
}

TEST_F(ExpressionsTest, VariablesAssignmentsAndMacros) {
  ExpectAll({
      // On the left of := a variable or an internal is a name, not a value.
      {"x:=3; x:=x+1; tracingonline:=x; show x, tracingonline;", ">> 4\n>> 4 )"},
      {"x.a1b:=1; show x.a1b, x.a[1]b;", ">> 1\n>> 1 )"},
      // A suffixed macro gets the name's tokens after it as its suffix.
      {"vardef f@# = str @# enddef; show f.abc, f1b, f[2]c;",
       ">> \"abc\"\n>> \"1b\"\n>> \"2c\" )"},
      {"vardef p.q@# = str @# enddef; show p.q.r;", ">> \"r\" )"},
      // An unsuffixed one is called as soon as its name is complete.
      {"vardef g = 7 enddef; show g+1; show g.z;",
       ">> 8\n>> 7\n! Extra tokens will be flushed.\n"},
      {"show str x.y[3];", ">> \"x.y3\" )"},
      // Operator macros of the three levels, each used twice in a row.
      {"primarydef a pp b = (a+b) enddef; secondarydef a ss b = a*b enddef;\n"
       "tertiarydef a tt b = a-b enddef;\n"
       "show 1 pp 2 pp 3, 2 ss 3 ss 4, 10 tt 3 tt 2, 1 pp 2 ss 3 tt 4;",
       ">> 6\n>> 24\n>> 5\n>> 5 )"},
  });
}

TEST_F(ExpressionsTest, EveryPrimaryPollsForACancel) {
  // The file's first line is read without a poll, so the pending cancel
  // is noticed at the primary, before it is read.
  Source("int.mf", "scrollmode; show 1;\nshow 2;\nend\n");
  LowLevel::interrupted = true;
  LowLevel::nextcheck = 0;
  Platform::AdvanceTicks(1);
  EXPECT_EQ(RunMF({"--ini", "int"}, {""}), 1);
  EXPECT_NE(terminal.find("! Interruption.\n<to be read again> \n                   1\n"
                          "l.1 scrollmode; show 1\n"),
            std::string::npos)
      << terminal;
  EXPECT_NE(terminal.find(">> 1\n>> 2"), std::string::npos) << terminal;
}

TEST_F(ExpressionsTest, GroupsAndVariablesLostWhileTheyWereRead) {
  ExpectAll({
      {"tracingcommands:=1; show begingroup 1 endgroup;", "{begingroup}\n{endgroup}\n>> 1"},
      // The subscript redefines x, so x[1] names no variable any more.
      {"def d = enddef; show x[begingroup let x=d; 1 endgroup];",
       "! Variable x1 has been obliterated.\n"},
      {"def d = enddef; show x[begingroup let x=d; 1 endgroup];",
       "was still working with it, most likely by accident:\n"
       "something in its own suffix redefined it, so it is\n"
       "no longer a variable.\n"
       "`0' has been put in its place.\n\n>> 0 )"},
      {"show xpart point 1;", "! Missing `of' has been inserted for point.\n"},
  });
}

TEST_F(ExpressionsTest, ConditionsAndBadBeginnings) {
  ExpectAll({
      {"boolean b; show if b: 1 else: 2 fi;",
       ">> unknown boolean b\n! Undefined condition will be treated as `false'.\n"},
      {"boolean b; show if b: 1 else: 2 fi;", ">> 2 )"},
      {"show if 1<2: 1 else: 2 fi;", ">> 1 )"},
      {"show ;", "! An expression can't begin with `;'.\n<inserted text> \n                0\n"},
      {"show 1+);", "! A secondary expression can't begin with `right delimiter that matches ('.\n"},
      {"show 1/0;", "! Division by zero.\nl.2 show 1/0\n"},
      {"show 1/0;", "A fraction n/0 is taken as n/1.\n\n>> 1 )"},
  });
}

TEST_F(ExpressionsTest, PathsShowTheirControlPoints) {
  struct PathCase {
    const char* expression;
    const char* shown;
  };
  for (const PathCase& c : std::initializer_list<PathCase>{
           {"(0,0)..(10,10)",
            ">> Path at line 2:\n(0,0)..controls (3.33333,3.33333) and (6.66667,6.66667)\n"
            " ..(10,10)"},
           {"(0,0)..(10,0)..cycle",
            ">> Path at line 2:\n(0,0)..controls (0,-6.66667) and (10,-6.66667)\n"
            " ..(10,0)..controls (10,6.66667) and (0,6.66667)\n ..cycle"},
           {"(0,0){0,1}..{0,-1}(10,0)",
            ">> Path at line 2:\n(0,0)..controls (0,6.66667) and (10,6.66667)\n ..(10,0)"},
           {"(0,0)..controls (1,2) and (3,4)..(5,6)",
            ">> Path at line 2:\n(0,0)..controls (1,2) and (3,4)\n ..(5,6)"},
           {"(0,0)..controls (1,2)..(5,6)",
            ">> Path at line 2:\n(0,0)..controls (1,2) and (1,2)\n ..(5,6)"},
           // A direction after explicit controls changes nothing.
           {"(0,0)..controls (1,2)..{0,1}(5,6)",
            ">> Path at line 2:\n(0,0)..controls (1,2) and (1,2)\n ..(5,6)"},
           // The ampersand splices knots at the same point.
           {"(0,0)&(0,0)", ">> Path at line 2:\n(0,0)"},
           {"(0,0)&cycle", ">> Path at line 2:\n(0,0)..controls (0,0) and (0,0)\n ..cycle"},
           {"(0,0)..(5,0)&(5,0)..(5,5)",
            ">> Path at line 2:\n(0,0)..controls (1.66667,0) and (3.33333,0)\n"
            " ..(5,0)..controls (5,1.66667) and (5,3.33333)\n ..(5,5)"},
       }) {
    EXPECT_EQ(ShownPath(c.expression), c.shown) << c.expression;
  }
}

TEST_F(ExpressionsTest, EquivalentWaysToWriteAPath) {
  // Each expression must give the same path as the first of its group.
  for (auto group : std::initializer_list<std::initializer_list<const char*>>{
           {"(0,0)..(10,5)..(20,0)", "(0,0){curl 1}..(10,5)..{curl 1}(20,0)",
            "(0,0)..tension 1..(10,5)..tension 1 and 1..(20,0)", "(0,0){0,0}..(10,5)..(20,0)",
            "(0,0)..(10,5)..(20,0)&(20,0)"},
           {"(0,0){1,1}..(10,0)", "(0,0){(1,1)}..(10,0)", "(0,0){3,3}..(10,0)"},
           {"(0,0){curl 2}..(10,5)..(20,0)", "(0,0){curl 2}..(10,5)..{curl 1}(20,0)"},
           // A path operand keeps its control points, which give the
           // direction at its end.
           {"(0,0)..(10,0){1,0}..(20,10)", "((0,0)..(10,0))..(20,10)"},
       }) {
    auto it = group.begin();
    std::string first = ShownPath(*it);
    EXPECT_EQ(first.rfind(">> Path at line 2:\n", 0), 0u) << first;
    for (++it; it != group.end(); ++it) EXPECT_EQ(ShownPath(*it), first) << *it;
  }
}

TEST_F(ExpressionsTest, PathDataBeforeChoices) {
  // Tensions (negative for atleast), curls and given directions reach the
  // knots as written.
  std::string log = Program(
      "tracingchoices:=1;\n"
      "show (0,0)..tension atleast 1 and 2..{curl 2}(1,1){1,0}..{0,1}(3,3)..cycle;");
  EXPECT_NE(log.find("Path at line 3, before choices:\n"
                     "(0,0)..tension atleast1 and 2\n"
                     " ..{curl 2}(1,1){4096,0}\n"
                     " ..{0,4096}(3,3){0,4096}\n"
                     " ..cycle\n"),
            std::string::npos)
      << log;
}

TEST_F(ExpressionsTest, PathErrorsAndTheirReplacements) {
  ExpectAll({
      {"show (0,0)&(1,1);",
       "! Paths don't touch; `&' will be changed to `..'.\n"},
      {"show (0,0)&(1,1);", "(0,0)..controls (0.33333,0.33333) and (0.66667,0.66667)\n"
                            " ..(1,1)\n"},
      {"show (0,0)..tension .5..(3,3);",
       ">> 0.5\n! Improper tension has been set to 1.\n"},
      {"show (0,0)..tension .5..(3,3);", "(0,0)..controls (1,1) and (2,2)\n ..(3,3)\n"},
      {"numeric t; show (0,0)..tension t..(3,3);",
       ">> t\n! Improper tension has been set to 1.\n"},
      {"show (0,0)..controls (1,1) (3,3);",
       "! Missing `..' has been inserted.\n<to be read again> \n                   (\n"},
      {"show (0,0)..controls (1,1) (3,3);", "(0,0)..controls (1,1) and (1,1)\n ..(3,3)\n"},
      {"show (0,0){curl -1}..(1,1);",
       ">> -1\n! Improper curl has been replaced by 1.\n"},
      {"show (0,0){1 2}..(1,1);", "! Missing `,' has been inserted.\n"},
      {"show (0,0){1,2..(1,1);", "! Missing `}' has been inserted.\n"},
      {"numeric u; show (0,0){u,1}..(1,1);",
       ">> u\n! Undefined x coordinate has been replaced by 0.\n"},
      {"numeric u; show (0,0){1,u}..(1,1);",
       ">> u\n! Undefined y coordinate has been replaced by 0.\n"},
      {"show (0,0){\"a\"}..(1,1);",
       ">> \"a\"\n! Undefined coordinates have been replaced by (0,0).\n"},
      // A left operand that is no path ends the expression at the join.
      {"show 1..(1,1);", ">> 1\n! Extra tokens will be flushed.\n"},
  });
}

}  // namespace
