// Whole INIMF runs of statements: equations and assignments, titles,
// declarations, let, delimiters, protection, internal quantities, the show
// commands and messages. The programs run from a file, so that the log
// holds their messages and help lines.
#include <string>
#include <vector>

#include "tests/metafont/GFReader.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

// Runs small METAFONT programs through whole INIMF runs and compares the log, the exit code and,
// in places, the terminal or the GF file with what is expected. Program wraps the text, runs it,
// leaves the exit code in result and returns the log, in which Has looks for exact pieces. Where a
// piece spans several lines, it also fixes the order of neighbouring messages. The tests expect
// exit code 0 from a run without errors and 1 from one that reported some. The two fixtures at the
// end prepare their own input, because they need a file that breaks off or an error prompt.
class StatementsTest : public MFTestUtil::ProgramTest {
 protected:
  // Runs the program from the file prog.mf in INIMF (scroll mode, so that
  // errors do not stop); the log. The message at the end keeps the file's
  // closing parenthesis off the program's last line.
  std::string Program(const std::string& text) {
    Source("prog.mf", "scrollmode; tracingonline:=1;\n" + text + "\nmessage \"END\"; end\n");
    result = RunMF({"--ini", "prog"}, {});
    return Log("prog");
  }
  static bool Has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
  }
  // Minus one is neither of the exit codes the tests expect, so a check made before Program has
  // run fails. A further call of Program overwrites the value, so it has to be checked before the
  // next run.
  int32_t result = -1;
};

TEST_F(StatementsTest, EquationChainsAreSolvedFromTheRight) {
  std::string log = Program(
      "tracingcommands:=3; a = b = 3; c := d = 4; tracingcommands:=0;\n"
      "show a, b, c, d;");
  EXPECT_EQ(result, 0) << log;
  // With a = b = 3 the right-hand pair is equated first and its value is passed on to the left,
  // hence b before a. A chain may mix both signs: d=4 is solved before c is assigned.
  EXPECT_TRUE(Has(log, "{(b)=(3)}\n{(a)=(3)}\n")) << log;
  EXPECT_TRUE(Has(log, "{(d)=(4)}\n{c:=4}\n")) << log;
  EXPECT_TRUE(Has(log, ">> 3\n>> 3\n>> 4\n>> 4\n")) << log;
}

TEST_F(StatementsTest, LinearEquationsDependenciesAndAPathEquatedToAPair) {
  // The first equation leaves b depending on a. The second gives a-(-a+3)=1, so 2a=4, a=2 and b=1,
  // and both drop out of the list of dependencies. In x=2y+1 the variable with the larger
  // coefficient becomes the dependent one, which gives y=0.5x-0.5.
  std::string log = Program(
      "delimiters (); a + b = 3; showdependencies; a - b = 1; show a, b;\n"
      "x = 2y + 1; showdependencies; path p; (3,4) = p; show p;");
  EXPECT_EQ(result, 0) << log;
  EXPECT_TRUE(Has(log, "\nb=-a+3\n>> 2\n>> 1\ny=0.5x-0.5\n")) << log;
  // The pair becomes a path of one knot.
  EXPECT_TRUE(Has(log, ">> Path at line 3:\n(3,4)\n")) << log;
}

TEST_F(StatementsTest, RedundantAndInconsistentEquations) {
  // The second equation adds nothing to the first. The third contradicts it by 4.5-3=1.5 and is
  // dropped, so a is still 3 when shown.
  std::string log = Program("a = 3; a = 3; a = 4.5; show a;");
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(Has(log, "! Redundant equation.\n")) << log;
  EXPECT_TRUE(Has(log, "! Inconsistent equation (off by 1.5).\n")) << log;
  EXPECT_TRUE(Has(log, ">> 3\n")) << log;
}

TEST_F(StatementsTest, AssignmentsToVariablesAndInternalQuantities) {
  std::string log = Program(
      "x := 1; x := x + 1; string s; s := \"a\"; s := s & \"b\"; numeric u;\n"
      "showstopping := u; 3 := 4; show x, s, showstopping;");
  EXPECT_EQ(result, 1);
  // The unknown value leaves the internal quantity as it was.
  EXPECT_TRUE(Has(log, ">> u\n! Internal quantity `showstopping' must receive a known value.\n"))
      << log;
  EXPECT_TRUE(Has(log, "assignment is ignored.\n")) << log;
  // An assignment to something that is not a variable becomes an
  // equation.
  EXPECT_TRUE(Has(log, ">> 3\n! Improper `:=' will be changed to `='.\n")) << log;
  // After the change of sign the statement reads 3 = 4, and its two sides differ by 1.
  EXPECT_TRUE(Has(log, "! Inconsistent equation (off by 1).\n")) << log;
  // x was 1 and then 1+1, s grew from "a" to "ab", and showstopping is still 0 because its
  // assignment was refused.
  EXPECT_TRUE(Has(log, ">> 2\n>> \"ab\"\n>> 0\n")) << log;
}

// Each program makes one mistake, and the report names it. Most go on with show 5, which can
// succeed only if the skipping stopped at the right semicolon.
TEST_F(StatementsTest, StatementsThatCannotBeReadAreReportedAndSkipped) {
  struct Case {
    const char* program;
    const char* report;
  } cases[] = {
      {"3 + 4;", ">> 7\n! Isolated expression.\n"},
      {"show 1 2; show 5;", "! Extra tokens will be flushed.\n"},
      {"= 2; show 5;", "! A statement can't begin with `='.\n"},
      {"endgroup; show 5;", "! Extra `endgroup'.\n"},
      {"enddef; show 5;", "! Extra tokens will be flushed.\n"},
      {"interim x := 1; show 5;", "! The token `x' isn't an internal quantity.\n"},
      {"let a b; show 5;", "! Missing `=' has been inserted.\n"},
      {"randomseed 3; show 5;", "! Missing `:=' has been inserted.\n"},
      {"numeric u; randomseed := u; show 5;", ">> u\n! Unknown value will be ignored.\n"},
      {"message 3; show 5;", ">> 3\n! Not a string.\n"},
      // The variable becomes a macro while the right side is read.
      {"x.y := begingroup vardef x = 1 enddef; 0 endgroup; show 5;",
       "! Variable x.y has been obliterated.\n"},
  };
  for (const Case& c : cases) {
    std::string log = Program(c.program);
    EXPECT_EQ(result, 1) << c.program;
    EXPECT_TRUE(Has(log, c.report)) << c.program << "\n" << log;
    // The first program has no show 5; its own value, 3+4=7, is accepted instead. For the others
    // the 5 proves that the statement after the mistake was carried out.
    EXPECT_TRUE(Has(log, ">> 5\n") || Has(log, ">> 7\n")) << c.program << "\n" << log;
  }
}

// Three titles are read under three settings: the first with tracing off, the second with tracing
// on, the third with proofing on as well. A title is judged by the settings in force when it is
// read, so later changes don't bring back an earlier one.
TEST_F(StatementsTest, TitlesAreTracedAndGoToTheGFFileWhenProofing) {
  std::string log = Program(
      "\"first\"; tracingtitles := 1; \"second\"; proofing := 1; \"third\";\n"
      "charcode := 1; shipout nullpicture;");
  EXPECT_EQ(result, 0) << log;
  EXPECT_FALSE(Has(log, "first")) << log;
  EXPECT_TRUE(Has(log, "\nsecond\nthird")) << log;
  GFReader::Font f = GFReader::Read(TestUtil::ReadBytes(File("prog.gf")));
  ASSERT_EQ(f.chars.size(), 1u);
  // Only "third" was read while proofing was positive, so it is the single special found with the
  // shipped character.
  EXPECT_EQ(f.chars[0].specials, (std::vector<std::string>{"title third"}));
}

TEST_F(StatementsTest, LetKeepsTheMacroBodyWhenTheOriginalIsRedefined) {
  // let gives n the meaning that m has at that moment. Redefining m must not free or change the
  // body that n still uses, so n stays 1 while m becomes 2. Later m takes over the meaning of n
  // and shows 1 again.
  std::string log = Program(
      "def m = 1 enddef; let n = m; def m = 2 enddef; show n, m;\n"
      "let plus = +; show 3 plus 4; let m = n; show m;");
  EXPECT_EQ(result, 0) << log;
  EXPECT_TRUE(Has(log, ">> 1\n>> 2\n>> 7\n>> 1\n")) << log;
}

// In let rp = ;; the first semicolon is the meaning given to rp and the second ends the statement.
// The pair made by delimiters is broken by this, though lp still expects rp as its partner.
TEST_F(StatementsTest, DelimitersMatchAndLoseTheirMeaning) {
  std::string log = Program(
      "delimiters lp rp; show lp 1 + 2 rp; show lp 5;\n"
      "let rp = ;; show lp 6 rp;");
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(Has(log, ">> 3\n")) << log;
  // The second show meets its semicolon while lp is still open. The missing rp is supplied there,
  // so the value 5 survives.
  EXPECT_TRUE(Has(log, "! Missing `rp' has been inserted.\n")) << log;
  EXPECT_TRUE(Has(log, ">> 5\n")) << log;
  // Here rp does stand where it is expected, but it now means a semicolon. The report differs from
  // the one for a missing delimiter, and 6 is still shown.
  EXPECT_TRUE(Has(log, "! The token `rp' is no longer a right delimiter.\n")) << log;
  EXPECT_TRUE(Has(log, ">> 6\n")) << log;
}

TEST_F(StatementsTest, OuterSymbolsAreRefusedInDefinitionsUntilMadeInner) {
  std::string log = Program(
      "outer foo; def g = foo enddef;\n"
      "inner foo; def h = foo enddef; showtoken h;\n"
      "inner bar; showtoken bar;");
  EXPECT_EQ(result, 1);
  // An outer token inside a replacement text is taken as a sign of a forgotten enddef, so the
  // definition of g is broken off. After inner foo the same text is accepted, as the body of h
  // shows.
  EXPECT_TRUE(Has(log, "! Forbidden token found while scanning the definition of g.\n")) << log;
  EXPECT_TRUE(Has(log, "> h=macro:\n->foo\n")) << log;
  // bar was not outer: inner leaves it as it was.
  EXPECT_TRUE(Has(log, "> bar=tag\n")) << log;
}

// A declaration discards an old value: x was 1 and shows as itself afterwards. The collective
// subscript in b[] gives its type to b1, although b1 was not declared by name.
TEST_F(StatementsTest, TypeDeclarationsForgetValuesAndRefuseExplicitSubscripts) {
  std::string log = Program(
      "x = 1; numeric x; show x; string s; show s; boolean b[]; show b1;\n"
      "numeric y1a, z; show z;");
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(Has(log, ">> x\n>> unknown string s\n>> unknown boolean b1\n")) << log;
  // In y1a the explicit subscript 1 can't be part of a declared name. The suffix is dropped up to
  // the comma, and the scanner is left standing there.
  EXPECT_TRUE(Has(log,
                  "! Illegal suffix of declared variable will be flushed.\n"
                  "<to be read again> \n"))
      << log;
  EXPECT_TRUE(Has(log, "only, as in `x[]a'.\n"
                       "Numeric subscripts such as `x15a' are not allowed; use `x[]a'.\n"
                       "What follows is deleted up to the next comma\n"))
      << log;
  // The declaration goes on after the comma.
  EXPECT_TRUE(Has(log, ">> z\n")) << log;
}

TEST_F(StatementsTest, NewInternalsInterimAndSave) {
  std::string log = Program(
      "newinternal foo, bar; foo := 3; show foo, bar;\n"
      "begingroup interim foo := 5; show foo; endgroup; show foo;\n"
      "x := 1; y := 2; begingroup save x, y; x := 7; show x, y; endgroup; show x, y;");
  EXPECT_EQ(result, 0) << log;
  // A new internal quantity starts at 0, as bar shows. The interim value 5 lasts until endgroup,
  // after which foo is 3 again.
  EXPECT_TRUE(Has(log, ">> 3\n>> 0\n>> 5\n>> 3\n")) << log;
  // Inside the group y is a fresh unknown and shows as its own name, while x has the local value
  // 7. At endgroup the saved 1 and 2 return.
  EXPECT_TRUE(Has(log, ">> 7\n>> y\n>> 1\n>> 2\n")) << log;
}

// The limit leaves room for 300-41=259 new quantities. Fifteen full rounds of 17 names make 255,
// and the fourth name of the sixteenth round, qpd, is the 259th.
TEST_F(StatementsTest, TheThreeHundredAndFirstInternalIsAnOverflow) {
  // 41 are built in; the loops ask for 17 * 17 more, named qaa, qab, ...
  std::string letters;
  // Builds the list "a","b",...,"q" with its quotes and commas, ready to stand in a for loop. Both
  // loops use it, so scantokens sees newinternal followed by a new three-letter name on each pass.
  for (char c = 'a'; c <= 'q'; ++c) letters += std::string(letters.empty() ? "" : ",") + '"' + c + '"';
  std::string log = Program("delimiters (); for a = " + letters + ": for b = " + letters +
                            ":\n scantokens (\"newinternal q\" & a & b); endfor endfor");
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(Has(log, "! METAFONT capacity exceeded, sorry [number of internals=300].\n"))
      << log;
  // The 259th is qpd; the next one is refused.
  EXPECT_TRUE(Has(log, "<scantokens> newinternal\n")) << log;
  // The error context breaks the line where reading had come to: newinternal has been read, and
  // the name qpe is still to come.
  EXPECT_TRUE(Has(log, " qpe\n")) << log;
}

TEST_F(StatementsTest, TheRandomSeedIsLogged) {
  std::string log = Program("randomseed := 12.5; show 1;");
  EXPECT_EQ(result, 0) << log;
  EXPECT_TRUE(Has(log, "\n{randomseed:=12.5}\n>> 1\n")) << log;
  // Program sets tracingonline to 1, yet the seed goes to the log alone.
  EXPECT_FALSE(Has(terminal, "randomseed")) << terminal;
}

TEST_F(StatementsTest, ErrorMessagesAndTheirHelp) {
  // errhelp replaces the built-in help until it is set to the empty string. The first error gets
  // the long help, the second the short one, the third the user's text, and the fourth the short
  // one again.
  std::string log = Program(
      "errmessage \"first\"; errmessage \"second\";\n"
      "errhelp \"read the manual\"; errmessage \"third\";\n"
      "errhelp \"\"; errmessage \"fourth\"; message \"plain\";");
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(Has(log, "! first.\n")) << log;
  EXPECT_TRUE(Has(log, "The macros that raised it and the context above\n")) << log;
  // The long help is given once below errorstopmode.
  EXPECT_TRUE(Has(log, "! second.\n")) << log;
  EXPECT_TRUE(Has(log, "(Another errmessage: see the help of the first one.)\n")) << log;
  EXPECT_TRUE(Has(log, "! third.\n")) << log;
  EXPECT_TRUE(Has(log, "read the manual\n")) << log;
  size_t fourth = log.find("! fourth.\n");
  ASSERT_NE(fourth, std::string::npos) << log;
  // The search starts at the fourth error, because the second one has already put the same help
  // line into the log.
  EXPECT_TRUE(Has(log.substr(fourth), "(Another errmessage: see the help of the first one.)\n"))
      << log;
  EXPECT_TRUE(Has(log, "\nplain\n")) << log;
}

// showvariable x lists the parts of x with their types and values, whereas for y and + it gives
// the meaning of the symbol itself. showtoken takes a numeric token such as 7 as well as names.
TEST_F(StatementsTest, ShowVariableShowTokenAndShowStats) {
  std::string log = Program(
      "numeric x.a; x.a = 1; string x.b; x.b := \"s\"; showvariable x, y, +;\n"
      "showtoken foo, 7; showstats;");
  EXPECT_EQ(result, 0) << log;
  EXPECT_TRUE(Has(log, "x.a=1\nx.b=\"s\"\n")) << log;
  EXPECT_TRUE(Has(log, "> y=tag\n")) << log;
  EXPECT_TRUE(Has(log, "> +=+\n")) << log;
  EXPECT_TRUE(Has(log, "> foo=tag\n> 7\n")) << log;
  EXPECT_TRUE(Has(log, "Memory usage ")) << log;
  EXPECT_TRUE(Has(log, " still untouched)\nString usage ")) << log;
}

TEST_F(StatementsTest, ShowStoppingStopsAfterEachShow) {
  std::string log = Program("showstopping := 1; show 1; show 2, 3 showtoken x");
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(Has(log, ">> 1\n! OK.\n")) << log;
  // The show of 2 and 3 is followed by showtoken instead of a semicolon. The stop is still made,
  // right after the last value of the list.
  EXPECT_TRUE(Has(log, ">> 3\n! OK.\n")) << log;
}

TEST_F(StatementsTest, ShowStoppingInBatchModeDoesNotCountAsAnError) {
  // 99 errors in one statement and the stop of its show: without the
  // allowance the hundredth error would end the run.
  Source("prog.mf",
         "batchmode; showstopping := 1;\n"
         "show 0 for i = 1 step 1 until 99: + \"a\" endfor;\n"
         "message \"done\"; end\n");
  // Adding a string to a number fails, so the loop's 99 additions make 99 errors in a single
  // statement. The run uses its own source so that done is the last text before the file's closing
  // parenthesis.
  EXPECT_EQ(RunMF({"--ini", "prog"}, {}), 1);
  std::string log = Log("prog");
  EXPECT_TRUE(Has(log, "! OK.\n")) << log;
  EXPECT_FALSE(Has(log, "That makes 100 errors")) << log;
  EXPECT_TRUE(Has(log, "\ndone )")) << log;
}

}  // namespace

namespace {

// These runs need a file that ends in the middle of a statement, which the wrapper of
// StatementsTest would complete.
class FlushedJunkTest : public MFTestUtil::ProgramTest {};

TEST_F(FlushedJunkTest, AnOuterTokenOrTheEndOfTheFileStopsTheFlushing) {
  Source("junk.mf", "scrollmode; outer foo; show 1 2 foo; show 3;\nshow 4 5");
  // junk.mf contains no end, so the run asks the terminal for more once the file is used up. The
  // typed line finishes it.
  EXPECT_EQ(RunMF({"--ini", "junk"}, {"show 6; end"}), 1);
  std::string log = Log("junk");
  // A semicolon is inserted in front of the outer token, which then
  // begins the next statement.
  EXPECT_NE(log.find("! Forbidden token found while scanning to the end of the statement.\n"
                     "<inserted text> \n                ;\n<to be read again> \n"
                     "                   foo\n"),
            std::string::npos)
      << log;
  // The inserted semicolon ended the flushing after the 2, so foo was not lost; as a statement of
  // its own it is a bare variable.
  EXPECT_NE(log.find(">> foo\n! Isolated expression.\n"), std::string::npos) << log;
  // Flushing the 5 after show 4 runs into the end of the file. The value 4 has been shown by then
  // and nothing but the junk is lost.
  EXPECT_NE(log.find(">> 3\n>> 4\n"), std::string::npos) << log;
  EXPECT_NE(log.find("! File ended while scanning to the end of the statement.\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("*show 6; end\n>> 6\n"), std::string::npos) << log;
}

}  // namespace

namespace {

class ErrorHelpTest : public MFTestUtil::ProgramTest {};

TEST_F(ErrorHelpTest, AtTheErrorPromptEveryErrmessageHasItsLongHelpUnlessErrhelpIsSet) {
  // No file is named, so the first typed line starts the run; its backslash marks it as commands
  // and not as a file name. Each of the three errors then takes two answers: H for the help and an
  // empty line to go on.
  EXPECT_EQ(RunMF({"--ini"}, {"\\errmessage \"a\"; errmessage \"b\"; errhelp \"mine\";"
                              " errmessage \"c\"; end",
                              "H", "", "H", "", "H", ""}),
            1);
  const std::string longhelp = "? H\nThe program itself raised this error with errmessage and\n";
  size_t first = terminal.find(longhelp);
  ASSERT_NE(first, std::string::npos) << terminal;
  // Searching from one place past the first match proves that the second error got the long help
  // too, unlike in scroll mode.
  EXPECT_NE(terminal.find(longhelp, first + 1), std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("(Another errmessage: see the help of the first one.)"), std::string::npos)
      << terminal;
  EXPECT_NE(terminal.find("! c.\n"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("? H\nmine\n"), std::string::npos) << terminal;
}

}  // namespace
