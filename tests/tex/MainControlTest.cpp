// Whole INITEX runs through main control: characters with ligatures,
// kerns and boundary characters, interword spaces, the event poll.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Events.h"
#include "support/Config.h"
#include "support/LowLevel.h"
#include "tests/tex/MainControlTestUtil.h"

namespace {

using namespace TeXGlobals;
using TeXTest::MainControlRun;

// An empty subclass gives these tests a suite name of their own, while the runs, fonts and
// transcript come from MainControlRun.
class MainControlTest : public MainControlRun {};

// The lists below use tlig: a boundary character z with a kern of 1pt
// before `a' at the start of a word and 2pt after `a' at the end; f i,
// f f and ff i ligatures; x y gets c inserted between them (|=:|).
TEST_F(MainControlTest, LigaturesKernsAndBoundaryCharacters) {
  std::string out = Run(
      "\\font\\t=tlig \\t \\hyphenchar\\t=`-\n"
      "a fi ffi xy a-a \\noboundary a\\noboundary. q\\char`a\\showlists\n"
      "\\end\n");
  // Absent kerns matter here as much as present ones: the a between the two \noboundary has
  // neither. The inserted c is a ligature node without original characters, hence the blank after
  // "ligature". The font has no q, so the last a is a word of its own and gets both kerns.
  EXPECT_NE(out.find("### horizontal mode entered at line 4 (language0:hyphenmin1,1)\n"
                     "\\hbox(0.0+0.0)x0.0\n"
                     "\\kern1.0\n"
                     "\\t a\n"
                     "\\kern1.99998\n"
                     "\\glue 3.99998 plus 1.99998 minus 1.0\n"
                     "\\t ^^L (ligature fi)\n"
                     "\\glue 3.99998 plus 1.99998 minus 1.0\n"
                     "\\t ^^N (ligature ffi)\n"
                     "\\glue 3.99998 plus 1.99998 minus 1.0\n"
                     "\\t x\n"
                     "\\t c (ligature )\n"
                     "\\t y\n"
                     "\\glue 3.99998 plus 1.99998 minus 1.0\n"
                     "\\kern1.0\n"
                     "\\t a\n"
                     "\\t -\n"
                     "\\discretionary\n"
                     "\\t a\n"
                     "\\kern1.99998\n"
                     "\\glue 3.99998 plus 1.99998 minus 1.0\n"
                     "\\t a\n"
                     "\\t .\n"
                     "\\glue 3.99998 plus 1.99998 minus 1.0\n"
                     "\\kern1.0\n"
                     "\\t a\n"
                     "\\kern1.99998\n"
                     "spacefactor 1000\n"),
            std::string::npos)
      << out;
}

TEST_F(MainControlTest, MissingCharactersAreReportedAndSkipped) {
  Run("\\font\\t=tlig \\t \\tracinglostchars=1 aqa\\showlists\\end\n");
  std::string log = Log();
  EXPECT_NE(log.find("Missing character: There is no q in font tlig!"), std::string::npos) << log;
  // The missing q still splits the word. The first a has q as its right neighbour and so gets no
  // 2pt end kern; the second starts afresh with the 1pt boundary kern.
  EXPECT_NE(log.find("\\t a\n\\kern1.0\n\\t a\n\\kern1.99998\n"), std::string::npos) << log;
}

TEST_F(MainControlTest, SpacesFollowTheSpaceFactorAndTheSpaceParameters) {
  // tlig: space 4pt plus 2pt minus 1pt, extra space 3pt.
  std::string out = Run(
      "\\font\\t=tlig \\t \\sfcode`.=3000 \\sfcode`y=1500 \\sfcode`c=0\n"
      "a. y c a\\ a. \\spaceskip=2pt plus 1pt a. y a \\xspaceskip=7pt a. a.\\ "
      "a\\spacefactor=2000 \\showlists\n"
      "\\end\n");
  // A space factor f multiplies the stretch by f/1000 and the shrink by 1000/f, and from 2000 up
  // the extra space is added. So 3000 gives 4 + 3 = 7pt plus 6pt minus 0.33333pt, and 1500 gives
  // 4pt plus 3pt minus 0.66666pt, apart from fixed-point rounding.
  EXPECT_NE(out.find("\\t .\n"
                     "\\glue 6.99998 plus 5.99995 minus 0.33333\n"  // sf 3000: extra space
                     "\\t y\n"
                     "\\glue 3.99998 plus 2.99997 minus 0.66666\n"  // sf 1500
                     "\\t c\n"
                     "\\glue 3.99998 plus 2.99997 minus 0.66666\n"  // sf code 0 keeps 1500
                     "\\kern1.0\n\\t a\n\\kern1.99998\n"
                     "\\glue 3.99998 plus 1.99998 minus 1.0\n"  // control space
                     "\\kern1.0\n\\t a\n\\t .\n"
                     "\\glue 6.99998 plus 5.99995 minus 0.33333\n"),
            std::string::npos)
      << out;
  // \spaceskip is scaled too: 2 + 3 = 5pt plus 3pt after a full stop. The parameter's name is
  // shown only where its glue is used unchanged, as for the control space, which ignores the
  // factor 3000 before it.
  EXPECT_NE(out.find("\\t .\n"
                     "\\glue 5.0 plus 3.0\n"  // \spaceskip with extra space
                     "\\t y\n"
                     "\\glue 2.0 plus 1.5\n"
                     "\\kern1.0\n\\t a\n\\kern1.99998\n"
                     "\\glue(\\spaceskip) 2.0 plus 1.0\n"
                     "\\kern1.0\n\\t a\n\\t .\n"
                     "\\glue(\\xspaceskip) 7.0\n"
                     "\\kern1.0\n\\t a\n\\t .\n"
                     "\\glue(\\spaceskip) 2.0 plus 1.0\n"  // control space
                     "\\kern1.0\n\\t a\n\\kern1.99998\n"
                     "spacefactor 2000\n"),
            std::string::npos)
      << out;
}

TEST_F(MainControlTest, ATypesetLineGoesToTheDVIFile) {
  // INITEX starts these dimensions and \parfillskip at zero, so the job must set them to get a
  // normal line and page.
  std::string out = Run("\\font\\t=tlig \\t \\hsize=100pt \\vsize=100pt \\parfillskip=0pt plus 1fil\n"
                        "a fi\\par\\end\n");
  EXPECT_NE(out.find("[0] )\nOutput written on job.dvi (1 page,"), std::string::npos) << out;
  EXPECT_EQ(out.find("No pages of output."), std::string::npos);
}

TEST_F(MainControlTest, ModeErrorsOfTheBigSwitch) {
  const struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"\\vadjust{}", "! You can't use `\\vadjust' in vertical mode."},
      {"\\moveleft", "! You can't use `\\moveleft' in horizontal mode."},
      {"\\lastpenalty", "! You can't use `\\lastpenalty' in vertical mode."},
      {"^", "! Missing $ inserted."},
      {"\\mathchar\"41", "! Missing $ inserted."},
      {"$\\par", "! Missing $ inserted."},
      {"\\endcsname", "! Extra \\endcsname."},
      {"&", "! Misplaced alignment tab character &."},
  };
  for (const auto& c : cases) {
    // INITEX gives ^, & and $ no special catcode, and Run sets only the braces and #. \moveleft is
    // legal in vertical mode, so \indent first starts a paragraph.
    std::string src = std::string("\\catcode`\\^=7 \\catcode`\\&=4 \\catcode`\\$=3 ") +
                      (std::string(c.source) == "\\moveleft" ? "\\indent" : "") + c.source +
                      "\\end\n";
    std::string out = Run(src);
    EXPECT_NE(out.find(c.message), std::string::npos) << c.source << "\n" << out;
  }
}

TEST_F(MainControlTest, TracingCommandsShowsEachCommand) {
  std::string out = Run("\\tracingcommands=1 \\relax\\end\n");
  // The mode is printed only when it differs from the one last shown, so \end appears without it.
  EXPECT_NE(out.find("{vertical mode: \\relax}\n{\\end}"), std::string::npos) << out;
}

TEST_F(MainControlTest, ACancelPausesAtTheNextToken) {
  static int polls = 0;
  polls = 0;
  LowLevel::EventProc = [] {
    ++polls;
    LowLevel::nextcheck = 0;
    // Testing for exactly 2 raises the interrupt once, after one uneventful poll, so a single
    // typed line is enough.
    if (polls == 2) LowLevel::interrupted = true;
  };
  LowLevel::nextcheck = 0;
  Platform::AdvanceTicks(1);
  // The typed line ends the pause; the run goes on with the token put back.
  std::string out = Run("\\count1=5 \\showthe\\count1 \\end\n", {""});
  EXPECT_GE(polls, 2);
  EXPECT_NE(out.find("! Interruption."), std::string::npos) << out;
  EXPECT_NE(out.find("> 5."), std::string::npos) << out;
  // The hook is global and would otherwise go on counting polls in later tests.
  LowLevel::EventProc = LowLevel::DoNothing;
}

TEST_F(MainControlTest, InitexHasExactly325Primitives) {
  int defined = -1;
  RunINITEX({"\\end"}, [&] {
    defined = 0;
    // The range takes in active characters and one-character control sequences such as \/ as well
    // as the hash table. It stops before the frozen control sequences, which would count some
    // primitives twice.
    for (integer p = activebase; p < g->frozencontrolsequence; ++p)
      if (eqtype(p) != undefinedcs) ++defined;
  });
  EXPECT_EQ(defined, 325);
}

}  // namespace

namespace {

class WholeRunTest : public TeXTest::MainControlRun {};

TEST_F(WholeRunTest, AnInitexJobWithItsTranscript) {
  std::filesystem::create_directory(dir.File("inputs"));
  TestUtil::WriteFile(dir.File("inputs/part.tex"), "\\def\\p{part}\\count7=12\n");
  // part.tex lies outside the directory of job.tex, so \input has to find it through this list.
  Config::texlist = {{"inputs/"}};
  // \edef expands both calls of \a at once, giving <x><y>. \count7 becomes 12 + 30 = 42 and the
  // font 1.2 times its 10pt design size. The two empty typed lines answer the stops at \show and
  // \showthe.
  std::string out = Run(
      "\\def\\a#1{<#1>}\\edef\\b{\\a x\\a y}\\show\\b\n"
      "\\input part \\advance\\count7 by 30 \\showthe\\count7\n"
      "\\font\\f=tbrm scaled 1200 \\fontdimen2\\f=5pt\n"
      "\\message{\\fontname\\f:\\the\\fontdimen2\\f:\\p}\n"
      "\\tracingstats=1 \\batchmode \\message{unseen}\\end\n",
      {"", ""});
  Config::texlist.clear();
  EXPECT_NE(out.find("(job.tex\n> \\b=macro:\n-><x><y>.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("(inputs/part.tex)\n> 42.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tbrm at 12.0pt:5.0pt:part\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("unseen"), std::string::npos) << out;
  std::string log = Log();
  // A result of 0 from rfind with start 0 means that the transcript begins with this banner.
  EXPECT_EQ(log.rfind("This is TeX, Version 3.14159 (INITEX)  ", 0), 0u) << log;
  EXPECT_NE(log.find("\n**job\n(job.tex\n"), std::string::npos) << log;
  // \batchmode silences only the terminal, so the message is still logged; \tracingstats adds the
  // memory report.
  EXPECT_NE(log.find("unseen ) \nHere is how much of TeX's memory you used:\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find(" strings out of "), std::string::npos) << log;
  EXPECT_NE(log.find("No pages of output.\n"), std::string::npos) << log;
  // Batch mode keeps the end of the run off the terminal.
  EXPECT_EQ(out.find("No pages of output."), std::string::npos) << out;
  EXPECT_EQ(out.find("Transcript written"), std::string::npos) << out;
}

}  // namespace
