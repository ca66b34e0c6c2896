// Reading tokens, expansion, macros, conditionals and the scanners, in
// INITEX runs with the primitives entered.
#include <gtest/gtest.h>

#include "platform/Events.h"
#include "support/Config.h"
#include "support/LowLevel.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"

namespace {

using namespace TeXGlobals;
using TeXTest::TeXRunTest;

// Each test makes a full INITEX run on typed lines and judges it by the terminal text alone. Cases
// that should succeed go through Typeset and then Result and are compared exactly; cases that
// should fail search the whole text for the message and its context lines.
class ReadTest : public TeXRunTest {
 protected:
  // Typesets the line (ended by \end) and gives the terminal text.
  std::string Typeset(const std::string& line, std::vector<std::string> more = {}) {
    // The added \end starts with a backslash, so it also closes a control word at the end of the
    // line. The strings in `more` are typed after it, as answers to later prompts.
    std::vector<std::string> typed{line + "\\end"};
    typed.insert(typed.end(), more.begin(), more.end());
    return RunINITEX(typed, TeXTest::TypesetTokens);
  }
  // The line printed between the first line's echo and the end.
  static std::string Result(const std::string& out) {
    // The search starts at the ** prompt, so the first newline found ends the echoed line. From
    // "**^^41^^7a\end", "Az" and "No pages of output." only "Az" is left. If either mark is
    // missing, the whole text comes back, so a failed comparison shows what the run really said.
    size_t a = out.find('\n', out.find("**"));
    size_t b = out.find("\nNo pages of output.");
    if (a == std::string::npos || b == std::string::npos) return out;
    return out.substr(a + 1, b - a - 1);
  }
};

TEST_F(ReadTest, CircumflexNotation) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Two lowercase hex digits give the code itself: ^^41 is A, and ^^5c is a backslash that starts
  // a control sequence. A capital C is no such digit, so ^^5C is ^^5 (53 + 64 = 117, u) followed
  // by C. In the same way ^^( is 40 + 64 = 104, h.
  for (const Case& c : {Case{"^^41^^7a", "Az"}, Case{"^^5C", "uC"}, Case{"^^5crelax x", "[\\relax]x"},
                        Case{"\\rel^^61x", "[\\relax]"}, Case{"^^(", "h"}}) {
    EXPECT_EQ(Result(Typeset(c.in)), c.out) << c.in;
  }
}

TEST_F(ReadTest, SpacesAndLineEnds) {
  // RunINITEX is called directly because \end must stand on the third line. The two spaces
  // collapse to one, the comment sign swallows its own line end, and the empty line becomes \par.
  std::string out = RunINITEX({"a  b % comment", "", "c\\end"}, TeXTest::TypesetTokens);
  EXPECT_NE(out.find("\na b \n*\n[\\par]\n"), std::string::npos) << out;
}

TEST_F(ReadTest, ExpandablePrimitives) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Results of neighbouring \number calls join up, because the space that ends a constant is
  // swallowed: the octal and the hex form both give 2147483647. The leading space in " yny" is the
  // one after \if aa, which follows a character and so is kept. Braces around an argument are
  // dropped only if they enclose the whole of it, hence (x) but (x{y}).
  const Case cases[] = {
      {"\\expandafter\\string\\csname\\endcsname", "\\csname\\endcsname"},
      {"\\expandafter\\string\\csname a\\endcsname", "\\a"},
      {"\\number 2147483647", "2147483647"},
      {"\\number'17777777777 \\number\"7FFFFFFF", "21474836472147483647"},
      {"\\number`\\a\\number`b", "9798"},
      {"\\number -\\number -7", "7"},
      {"\\romannumeral 1984", "mcmlxxxiv"},
      {"\\string\\relax", "\\relax"},
      {"\\meaning\\relax", "\\relax"},
      {"\\meaning a", "the letter a"},
      {"\\def\\a#1x{(#1)}\\meaning\\a", "macro:#1x->(#1)"},
      {"\\ifcase 3 a\\or b\\or c\\else d\\fi", "d"},
      {"\\ifcase 1 a\\or b\\or c\\else d\\fi", "b"},
      {"\\ifnum 1<2 y\\else n\\fi\\ifdim 1pt>2pt y\\else n\\fi", "yn"},
      {"\\if aa y\\fi\\ifcat a1 y\\else n\\fi\\ifx\\relax\\relax y\\fi", " yny"},
      {"\\def\\a{x}\\def\\b{x}\\ifx\\a\\b y\\fi\\iftrue t\\fi\\iffalse f\\fi", "yt"},
      {"\\the\\tolerance\\the\\baselineskip", "100000.0pt"},
      {"\\def\\a{A}\\edef\\b{\\a\\noexpand\\a}\\meaning\\b", "macro:->A\\a "},
      {"\\def\\a{A}\\expandafter\\def\\expandafter\\b\\expandafter{\\a}\\b", "A"},
      {"\\uppercase{ab\\relax}", "AB[\\relax]"},
      {"\\def\\a#1#2{#2#1}\\a xy\\a{ab}c", "yxcab"},
      {"\\def\\a#1.{(#1)}\\a {x}.\\a x{y}.", "(x)(x{y})"},
      {"\\begingroup\\def\\a{1}\\endgroup\\meaning\\a", "undefined"},
  };
  for (const Case& c : cases) EXPECT_EQ(Result(Typeset(c.in)), c.out) << c.in;
}

TEST_F(ReadTest, NumberTooBigIsAnErrorAndGivesTheLargest) {
  std::string out = Typeset("\\number 2147483648");
  EXPECT_NE(out.find("! Number too big.\n"), std::string::npos) << out;
  // The newlines on both sides make this match the typeset result, not the number as it was typed.
  EXPECT_NE(out.find("\n2147483647\n"), std::string::npos) << out;
}

TEST_F(ReadTest, ParameterErrors) {
  std::string out = Typeset("\\def\\a#2{}");
  EXPECT_NE(out.find("! Parameters must be numbered consecutively."), std::string::npos) << out;
  out = Typeset("\\def\\a#1#2#3#4#5#6#7#8#9#0{}");
  EXPECT_NE(out.find("! You already have nine parameters."), std::string::npos) << out;
  // A body naming a parameter that was not declared keeps the # as an ordinary token, and \meaning
  // doubles it, hence ##2 below.
  out = Typeset("\\def\\a#1{#2}\\meaning\\a");
  EXPECT_NE(out.find("! Illegal parameter number in definition of \\a."), std::string::npos)
      << out;
  EXPECT_NE(out.find("macro:#1->##2"), std::string::npos) << out;
  // The stray right brace stands where the body should open, so the definition ends there with an
  // empty body.
  out = Typeset("\\def\\a}{}\\meaning\\a");
  EXPECT_NE(out.find("! Missing { inserted."), std::string::npos) << out;
  EXPECT_NE(out.find("macro:->"), std::string::npos) << out;
}

TEST_F(ReadTest, MacroArgumentErrors) {
  std::string out = Typeset("\\def\\a#1{}\\a}x");
  EXPECT_NE(out.find("! Argument of \\a has an extra }."), std::string::npos) << out;
  // The empty second line supplies the \par, which a macro not defined as \long refuses inside an
  // argument.
  out = RunINITEX({"\\def\\a#1{}\\a", "", "\\end"}, TeXTest::TypesetTokens);
  EXPECT_NE(out.find("! Paragraph ended before \\a was complete."), std::string::npos) << out;
  EXPECT_NE(out.find("Runaway argument?"), std::string::npos) << out;
  out = Typeset("\\def\\a.{}\\a x");
  EXPECT_NE(out.find("! Use of \\a doesn't match its definition."), std::string::npos) << out;
}

TEST_F(ReadTest, UndefinedControlSequence) {
  std::string out = Typeset("a\\undefined b");
  EXPECT_NE(out.find("! Undefined control sequence.\n<*> a\\undefined\n"), std::string::npos)
      << out;
}

TEST_F(ReadTest, ContextShowsMacroLevelsAndCutsThemByErrorContextLines) {
  const std::string line = "\\def\\a{x\\b y}\\def\\b{\\c z}\\def\\c{\\undefined}\\a\\end";
  const std::string top = "! Undefined control sequence.\n\\c ->\\undefined \n" + std::string(16, ' ') + "\n";
  const std::string bottom =
      "<*> ...\\c z}\\def\\c{\\undefined}\\a\n" + std::string(32, ' ') + "\\end\n";
  std::string out = RunINITEX({line}, [] {
    // Five is more than the two middle levels, \b and \a, so both are shown in full.
    intpar(errorcontextlinescode) = 5;
    TeXTest::TypesetTokens();
  });
  EXPECT_NE(out.find(top + "\\b ->\\c \n        z\n\\a ->x\\b \n         y\n" + bottom),
            std::string::npos)
      << out;
  // With \errorcontextlines 0 (the INITEX value) the middle levels are
  // one ellipsis line.
  out = RunINITEX({line}, TeXTest::TypesetTokens);
  EXPECT_NE(out.find(top + "...\n" + bottom), std::string::npos) << out;
}

TEST_F(ReadTest, MoreExpandablePrimitives) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A name first met by \csname becomes \relax, but only within the current group; the second case
  // has to make it again after \endgroup. The character codes 92 and 13 print as 9213. A stream
  // that was never opened counts as ended, and a void box is not an hbox.
  const Case cases[] = {
      {"\\expandafter\\meaning\\csname zz\\endcsname", "\\relax"},
      {"\\begingroup\\csname zz\\endcsname\\endgroup\\expandafter\\meaning\\csname zz\\endcsname",
       "[\\relax]\\relax"},
      {"\\def\\a{x}\\def\\b{y}\\ifx\\a\\b s\\else d\\fi", "d"},
      {"\\fontname\\nullfont", "nullfont"},
      {"\\string ~", "~"},
      {"\\number\\escapechar\\number\\endlinechar", "9213"},
      {"\\ifodd 3 o\\fi\\ifodd 2 e\\fi\\ifvmode v\\fi\\ifinner i\\fi", "ov"},
      {"\\ifvoid 0 v\\fi\\ifhbox 0 h\\fi", "v"},
      {"\\ifeof 3 e\\fi\\ifcat\\relax\\par c\\fi", "ec"},
  };
  for (const Case& c : cases) EXPECT_EQ(Result(Typeset(c.in)), c.out) << c.in;
}

TEST_F(ReadTest, DeepGroupingOverflowsTheSaveStack) {
  // One \b opens five groups and one \c opens fifty, so the calls at the end open more than the
  // 600 entries of the save stack can hold.
  std::string out = Typeset(
      "\\def\\b{\\begingroup\\begingroup\\begingroup\\begingroup\\begingroup}"
      "\\def\\c{\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b}\\c\\c\\c\\c\\c\\c\\c\\c\\c\\c\\c\\c\\c");
  EXPECT_NE(out.find("! TeX capacity exceeded, sorry [save size=600]."), std::string::npos) << out;
}

TEST_F(ReadTest, RunawayRecursionEndsWithAnOverflow) {
  // The x still waits after the inner \a, so no level can be dropped before the next call and the
  // input stack fills up.
  std::string out = Typeset("\\def\\a{\\a x}\\a");
  EXPECT_NE(out.find("! TeX capacity exceeded, sorry [input stack size=50]."), std::string::npos)
      << out;
  // Here nothing waits after the inner \a, but each \number must expand it to find its digits, so
  // the expansions nest instead.
  out = Typeset("\\def\\a{\\number\\a}\\a");
  EXPECT_NE(out.find("! TeX capacity exceeded, sorry [expansion depth=3000]."), std::string::npos)
      << out;
}

TEST_F(ReadTest, CancelInAnEndlessMacroLoopPausesAtTheNextEndOfAList) {
  static int polls = 0;
  // The counter is static so that the lambda needs no capture; it is set back here because it
  // would keep its value if the test ran again in the same process.
  polls = 0;
  LowLevel::EventProc = [] {
    if (++polls == 50) LowLevel::interrupted = true;
    LowLevel::nextcheck = 0;
    Platform::AdvanceTicks(1);
  };
  Platform::AdvanceTicks(1);
  // This macro replaces itself without leaving anything behind, so no stack overflows and only the
  // interrupt stops it. The X answers the question mark prompt and ends the run.
  std::string out = Typeset("\\def\\a{\\a}\\a", {"X"});
  // The event procedure is global, so it is put back before the checks; later tests would
  // otherwise be interrupted too.
  LowLevel::EventProc = LowLevel::DoNothing;
  EXPECT_NE(out.find("! Interruption.\n<*> \\def\\a{\\a}\\a\n"), std::string::npos) << out;
  EXPECT_NE(out.find("? X\n"), std::string::npos) << out;
  EXPECT_TRUE(LowLevel::interrupted);
}

// ---- scanners, called directly on the first line ----

class ScanTest : public TeXRunTest {
 protected:
  // Scans the first line with `scan` and prints what the scanner left.
  std::string Scan(const std::string& line, const std::function<void()>& scan) {
    std::string result;
    std::string out = RunINITEX({line}, [&] {
      // In scroll mode an error is reported without waiting for an answer, which matters as only
      // one line is typed.
      g->interaction = scrollmode;
      scan();
      // The value is printed as a scaled number whatever the scanner was, so an integer result n
      // appears as n/65536.
      result = TeXTest::Printed([] { TeXPrint::printscaled(g->curval); });
    });
    errors = out;
    return result;
  }
  // Terminal text of the latest Scan; the next call overwrites it.
  std::string errors;
};

TEST_F(ScanTest, Dimensions) {
  struct Case {
    const char* in;
    const char* value;
  };
  // A comma serves as the decimal point and units match in either case. An inch is 72.27pt cut
  // down to a whole number of sp, so it prints as 72.26999. Glue used as a dimension gives its
  // width, zero here for \baselineskip.
  const Case cases[] = {
      {"1,5pt", "1.5"},        {"16383.99998pt", "16383.99998"}, {"1in", "72.26999"},
      {"-.5pt", "-0.5"},       {"2.5PT", "2.5"},                 {"1pc", "12.0"},
      {"65536sp", "1.0"},      {"1truept", "1.0"},               {"0.1234567890123456789pt", "0.12346"},
      {"2\\baselineskip", "0.0"}};
  for (const Case& c : cases)
    EXPECT_EQ(Scan(c.in, TeXSyntax::scannormaldimen), c.value) << c.in << errors;
}

TEST_F(ScanTest, DimensionTooLarge) {
  // 16384pt is 2^30 sp, one more than the largest dimension, which is then used instead.
  EXPECT_EQ(Scan("16384pt", TeXSyntax::scannormaldimen), "16383.99998");
  EXPECT_NE(errors.find("! Dimension too large."), std::string::npos) << errors;
}

TEST_F(ScanTest, IllegalUnitAssumesPoints) {
  EXPECT_EQ(Scan("3xy", TeXSyntax::scannormaldimen), "3.0");
  EXPECT_NE(errors.find("! Illegal unit of measure (pt inserted)."), std::string::npos) << errors;
}

TEST_F(ScanTest, KeywordsMatchEitherCaseButNotControlSequences) {
  // Both start at the opposite of the expected value, so a body that never ran would fail the
  // test.
  bool a = false, b = true;
  halfword cmd = 0;
  RunINITEX({"PlUs \\relax plus"}, [&] {
    a = TeXSyntax::scankeyword(TeXPool::s_plus_kw);
    b = TeXSyntax::scankeyword(TeXPool::s_plus_kw);
    // The failed match must have put \relax back, or this would read the token after it.
    TeXSyntax::gettoken();
    cmd = g->curcmd;
  });
  EXPECT_EQ(cmd, relax);
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
}

TEST_F(ScanTest, RegisterCodesOutOfRange) {
  std::string r = Scan("256", TeXSyntax::scaneightbitint);
  EXPECT_NE(errors.find("! Bad register code (256)."), std::string::npos) << errors;
  EXPECT_EQ(r, "0.0");
}

TEST_F(ScanTest, MissingNumber) {
  Scan("x", TeXSyntax::scanint);
  EXPECT_NE(errors.find("! Missing number, treated as zero."), std::string::npos) << errors;
}

TEST_F(ScanTest, GlueWithStretchAndShrink) {
  std::string spec;
  RunINITEX({"1pt plus 2fil minus 3fill\\relax"}, [&] {
    TeXSyntax::scanglue(TeXSyntax::glueval);
    // For glue, curval is a pointer into the memory of the run, so the specification is printed
    // before the body returns.
    pointer p = g->curval;
    spec = TeXTest::Printed([p] { TeXPrint::printspec(p, TeXPool::s_pt); });
  });
  EXPECT_EQ(spec, "1.0pt plus 2.0fil minus 3.0fill") << TestUtil::TerminalText();
}

}  // namespace
