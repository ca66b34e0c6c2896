// Whole INIMF runs of our own programs: statements, definitions, loops,
// conditionals and their transcripts.
#include "tests/metafont/MFTestUtil.h"

namespace {

// Runs INIMF without a base, so a program has to declare even its parentheses with "delimiters ()"
// before it can use them. Programs come in by three ways: a line in RunMF's second list, an
// argument, or a source file named on the command line. The tests then compare the terminal and
// the log, whose name follows the job: prog.mf gives prog.log, and a run without a file gives
// mfput.log.
class ProgramTest : public MFTestUtil::ProgramTest {};

TEST_F(ProgramTest, AFirstLineProgramShowsItsValues) {
  EXPECT_EQ(RunMF({"--ini"}, {"\\show 1+2, \"ab\"&\"c\", 3<4; end"}), 0);
  EXPECT_NE(terminal.find("**\\show 1+2, \"ab\"&\"c\", 3<4; end\n>> 3\n>> \"abc\"\n>> true\n"
                          "Transcript written on mfput.log.\n"),
            std::string::npos)
      << terminal;
  // The whole log is compared, date and time included, so the run's clock has to stand still. It
  // holds the banner and the first line but none of the three values, which appear on the terminal
  // alone.
  EXPECT_EQ(Log("mfput"),
            "This is METAFONT, Version 2.7182 (INIMF)  4 JUL 1999 13:07\n"
            "**\\show 1+2, \"ab\"&\"c\", 3<4; end\n\n");
}

TEST_F(ProgramTest, DefinitionsLoopsConditionalsAndExpansion) {
  // The loops cover their edges: 1 step 2 until 6 gives 1, 3 and 5, a start already past its limit
  // gives no pass, and the empty item in "5,,6" is skipped. At the end, showtoken a shows a
  // itself, while expandafter first turns a into b, so that b's definition is shown.
  Source("prog.mf",
         "delimiters (); tracingonline:=1;\n"
         "def twice(expr x) = 2*x enddef;\n"
         "show twice(21);\n"
         "vardef sq(expr x) = x*x enddef;\n"
         "show sq(5), sq(sq(2));\n"
         "primarydef a plus b = (a+b) enddef;\n"
         "show 3 plus 4;\n"
         "for i=1 step 2 until 6: show i; endfor\n"
         "for i=6 step 1 until 5: show i; endfor\n"
         "for i=5,,6: message decimal i; endfor\n"
         "forsuffixes s=x,y1,z.w: show str s; endfor\n"
         "n:=0; forever: n:=n+1; exitif n>=3; endfor show n;\n"
         "for n=2,3,4: if n<3: show \"lt\" elseif n=3: show \"eq\" else: show \"gt\" fi; endfor\n"
         "scantokens \"show 7\"; show 8;\n"
         "def b = \"B\" enddef; def a = b enddef;\n"
         "showtoken a; expandafter showtoken a;\n"
         "end\n");
  EXPECT_EQ(RunMF({"--ini", "prog"}, {}), 0);
  // The " )" after the last definition comes from the end of the file, which closes the
  // parenthesis opened at "(prog.mf".
  const char* expected =
      "This is METAFONT, Version 2.7182 (INIMF)  4 JUL 1999 13:07\n"
      "**prog\n"
      "(prog.mf\n"
      ">> 42\n>> 25\n>> 16\n>> 7\n"
      ">> 1\n>> 3\n>> 5\n"
      "5\n6\n"
      ">> \"x\"\n>> \"y1\"\n>> \"z.w\"\n"
      ">> 3\n"
      ">> \"lt\"\n>> \"eq\"\n>> \"gt\"\n"
      ">> 7\n>> 8\n"
      "> a=macro:\n->b\n"
      "> b=macro:\n->\"B\" )\n";
  EXPECT_EQ(Log("prog"), expected);
  EXPECT_NE(terminal.find("(prog.mf\n>> 42\n"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("Transcript written on prog.log.\n"), std::string::npos);
}

// Values at the ends of the range: the floor of the most negative number
// is -32768, a progression whose next step would pass the largest number
// ends there instead of wrapping round, and a path with a control point
// a whole range away from its knot is still made (its angles were computed
// from a difference of -2^31 and never finished); an equation of that
// floor is inconsistent, not undefined.
TEST_F(ProgramTest, ValuesAtTheEndsOfTheRangeShowLoopAndMakePaths) {
  // With 4095*8 = 32760, one more step of 4095 would give 36855, beyond the largest number, so
  // either loop must count exactly one pass. The control point's x is -32760-7 = -32767; from the
  // knot at x = 1 that is a difference of -32768, or -2^31 in units of 1/65536. Scrollmode lets
  // the run go on past the errors this program provokes.
  Source("ends.mf",
         "delimiters (); scrollmode; show floor(-4095*4095);\n"
         "n:=0; for i=4095*8 step 4095 until 4095*8+1: n:=n+1; endfor show n;\n"
         "n:=0; for i=-4095*8 step -4095 until -4095*8-1: n:=n+1; endfor show n;\n"
         "path p; p=(0,0)..(1,1)..controls (-4095*8-7,0) and (-4095*8-7,0)..(1,0)..(3,3);\n"
         "show length p;\n"
         "c=floor(-4095*4095)=5; 0=floor(-4095*4095);\n"
         "end\n");
  // The exit code is left unchecked, since errors are expected here.
  RunMF({"--ini", "ends"}, {});
  const std::string log = Log("ends");
  EXPECT_NE(log.find(">> -32768\n"), std::string::npos) << log;
  // The most negative number has no positive counterpart in 32 bits, so printing a minus sign and
  // then the negated value would show the sign twice.
  EXPECT_EQ(log.find("--32768"), std::string::npos) << log;
  EXPECT_NE(log.find(">> 1\n>> 1\n"), std::string::npos) << log;
  EXPECT_NE(log.find(">> 3"), std::string::npos) << log;
  EXPECT_NE(log.find("! Inconsistent equation"), std::string::npos) << log;
}

TEST_F(ProgramTest, TracingShowsMacroArgumentsAndExpandedCommands) {
  // Parameters are numbered from 0 across both argument lists. A vardef with @# has three implicit
  // suffixes before its own: for v.q(r) they are the empty prefix, v and q, which makes the
  // declared s number 3.
  Source("trace.mf",
         "delimiters (); tracingonline:=1; tracingmacros:=1;\n"
         "def twice(expr x)(text t) = 2*x enddef;\n"
         "show twice(21)(a b);\n"
         "vardef v@#(suffix s) = 1 enddef; show v.q(r);\n"
         "tracingmacros:=0; tracingcommands:=2;\n"
         "if 1<2: fi\n"
         "for i=1: endfor\n"
         "tracingcommands:=0;\n"
         "end\n");
  EXPECT_EQ(RunMF({"--ini", "trace"}, {}), 0);
  EXPECT_NE(Log("trace").find("(trace.mf\n"
                              "twice(EXPR0)(TEXT1)->2*(EXPR0)\n"
                              "(EXPR0)<-21\n"
                              "(TEXT1)<-a.b\n"
                              ">> 42\n"
                              "v@#(SUFFIX3)->begingroup1endgroup\n"
                              "(SUFFIX0)<-\n"
                              "(SUFFIX1)<-v\n"
                              "(SUFFIX2)<-q\n"
                              "(SUFFIX3)<-r\n"
                              ">> 1\n"
                              "{if}\n{true}\n{fi}\n"
                              "{for}\n{loop value=1}\n{[repeat the loop]}\n"),
            std::string::npos)
      << Log("trace");
}

TEST_F(ProgramTest, UnknownVariablesShowTheirNames) {
  // An unknown numeric is shown by its bare name, the other types with "unknown" and the type
  // before it. Showing x a second time checks that the first show left it unknown.
  EXPECT_EQ(RunMF({"--ini", "\\numeric x; string s; boolean b[]; show x, s, b1, x; end"}, {}), 0);
  EXPECT_NE(terminal.find(">> x\n>> unknown string s\n>> unknown boolean b1\n>> x\n"),
            std::string::npos)
      << terminal;
}

}  // namespace
