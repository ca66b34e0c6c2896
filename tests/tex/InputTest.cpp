// Files read by \input, the transcript, and the checks of outer macros.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/Config.h"

#include "tests/tex/TeXTestUtil.h"
#include "tests/util/DiskFull.h"
#include "tests/util/TestUtil.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"

namespace {

using namespace TeXGlobals;
using TeXTest::TeXRunTest;

// Runs INITEX on scripted terminal lines, often after writing small input files into the test
// folder, and matches pieces of the terminal text and the transcript. The first line answers the
// ** prompt and later ones are taken as the run asks for more. Where TypesetTokens is the body of
// the run, a file's characters show up right after its name, so there.tex holding x gives
// (there.texx ). Other tests call the engine's procedures from a lambda, or pass no body at all.
class InputTest : public TeXRunTest {};

TEST_F(InputTest, AFileEndingInAFalseConditional) {
  TestUtil::WriteFile(dir.File("cond.tex"), "\\iffalse abc");
  std::string out = RunINITEX({"\\input cond \\end"}, TeXTest::TypesetTokens);
  EXPECT_NE(out.find("(cond.tex)\n! Incomplete \\iffalse; all text was ignored after line 1.\n"),
            std::string::npos)
      << out;
  // The job is named after the first file read, so the log is cond.log and not texput.log.
  EXPECT_NE(out.find("Transcript written on cond.log."), std::string::npos) << out;
  std::string log = TestUtil::ReadFile(dir.File("cond.log"));
  EXPECT_EQ(log.rfind("This is TeX, Version 3.14159 (INITEX)  ", 0), 0u) << log;
  EXPECT_NE(log.find("\n**\\input cond \\end\n(cond.tex)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("The file ended inside the skipped text of a conditional.\n"),
            std::string::npos)
      << log;
}

TEST_F(InputTest, LinesOfAFileWithEveryLineEnd) {
  // Four endings in one file: return and newline, a lone return (the escape in \ref is \r,
  // followed by ef), a lone newline, and no line end at all. Return and newline must count as one
  // end, since an empty line between them would bring in a \par. The two blanks after ab and the
  // line end together give one space.
  TestUtil::WriteFile(dir.File("lines.tex"), "ab  \r\ncd\ref\ngh");
  std::string out = RunINITEX({"\\input lines \\end"}, TeXTest::TypesetTokens);
  EXPECT_NE(out.find("(lines.texab cd ef gh )"), std::string::npos) << out;
}

TEST_F(InputTest, AMissingFileIsAskedForAgain) {
  TestUtil::WriteFile(dir.File("there.tex"), "x");
  // The second and third lines answer the prompts for a file name: nothere fails, gone.dat fails
  // as well, and there succeeds.
  std::string out = RunINITEX({"\\input nothere \\end", "gone.dat", "there"}, TeXTest::TypesetTokens);
  // The message names the file as TeX looked for it first, with .tex; a
  // name with an extension of its own keeps it.
  EXPECT_NE(out.find("! I can't find file `nothere.tex'."), std::string::npos) << out;
  EXPECT_NE(out.find("! I can't find file `gone.dat'."), std::string::npos) << out;
  EXPECT_NE(out.find("Please type another input file name: there\n(there.texx )"),
            std::string::npos)
      << out;
}

TEST_F(InputTest, SearchOrderOfInput) {
  std::filesystem::create_directory(dir.File("inputs"));
  TestUtil::WriteFile(dir.File("inputs/found.tex"), "f");
  TestUtil::WriteFile(dir.File("story"), "s");
  TestUtil::WriteFile(dir.File("inputs/story.tex"), "t");
  TestUtil::WriteFile(dir.File("my.notes"), "n");
  TestUtil::WriteFile(dir.File("here.tex"), "h");
  TestUtil::WriteFile(dir.File("inputs/here.tex"), "i");
  // Names are also looked for in this folder, whose entry ends in a slash.
  Config::texlist = {{"inputs/"}};
  // The failing ./found at the end of the first line takes "here" as its replacement name, so
  // here.tex is read twice; \end then comes from a fresh terminal line.
  std::string out = RunINITEX(
      {"\\input found \\input story \\input my.notes \\input here \\input ./found", "here",
       "\\end"},
      TeXTest::TypesetTokens);
  // The list outlives the run, so it is emptied to keep this folder out of later searches.
  Config::texlist.clear();
  EXPECT_NE(out.find("(inputs/found.texf )"), std::string::npos) << out;
  // The one-letter contents tell which file was opened: t means inputs/story.tex was preferred to
  // the bare file story, which holds s.
  EXPECT_NE(out.find("(inputs/story.text )"), std::string::npos) << out;
  EXPECT_NE(out.find("(my.notesn )"), std::string::npos) << out;
  // With here.tex in both folders the document folder wins, giving h and not i.
  EXPECT_NE(out.find("(here.texh )"), std::string::npos) << out;
  // A name with a folder part is looked for in the document folder only.
  EXPECT_NE(out.find("! I can't find file `./found.tex'."), std::string::npos) << out;
  // The log is named after the file without its folder, and lands in the document folder.
  std::string log = TestUtil::ReadFile(dir.File("found.log"));
  EXPECT_NE(log.find("(inputs/found.tex"), std::string::npos) << log;
}

TEST_F(InputTest, AFirstLineWithoutEscapeNamesTheFile) {
  TestUtil::WriteFile(dir.File("story.tex"), "\\end\n");
  // A line that starts without an escape character is read as if \input stood before it.
  std::string out = RunINITEX({"story"});
  EXPECT_NE(out.find("**story\n(story.tex )\nNo pages of output.\n"
                     "Transcript written on story.log.\n"),
            std::string::npos)
      << out;
}

TEST_F(InputTest, OuterMacroInADefinition) {
  std::string out = RunINITEX({"\\def\\o{}\\def\\b{\\o}\\end"}, [] {
    // In scroll mode the expected error does not stop to ask the terminal for help.
    g->interaction = scrollmode;
    catcode('{') = leftbrace;
    catcode('}') = rightbrace;
    // \o becomes outer after its definition, as \outer\def would make it.
    TeXSyntax::getxtoken();
    TeXSyntax::gettoken();
    // The control sequence is saved here because scantoks reads on and changes curcs.
    pointer p = g->curcs;
    TeXSyntax::scantoks(true, false);
    TeXProcs::eqdefine(p, outercall, g->defref);
    TeXTest::TypesetTokens();
  });
  EXPECT_NE(out.find("! Forbidden control sequence found while scanning definition of \\b."),
            std::string::npos)
      << out;
  // Nothing of the body of \b had been stored when \o was met, so only the arrow is shown.
  EXPECT_NE(out.find("Runaway definition?\n->\n"), std::string::npos) << out;
}

TEST_F(InputTest, TheEndReportsOpenGroupsAndConditionals) {
  TestUtil::WriteFile(dir.File("open.tex"), "\\begingroup\n\\iftrue\n\\iffalse\\else\n\\end\n");
  std::string out = RunINITEX({"\\input open"}, TeXTest::TypesetTokens);
  EXPECT_NE(out.find(" )\n(\\end occurred inside a group at level 1)\n"
                     "(\\end occurred when \\iffalse on line 3 was incomplete)\n"
                     "(\\end occurred when \\iftrue on line 2 was incomplete)\n"),
            std::string::npos)
      << out;
}

TEST_F(InputTest, ShowActivitiesInVerticalMode) {
  std::string shown;
  RunINITEX({"\\end"}, [&] { shown = TeXTest::Printed(TeXProcs::showactivities); });
  // Nothing has been read or built yet, so only the outermost list is there, without a previous
  // depth.
  EXPECT_EQ(shown, "\n### vertical mode entered at line 0\nprevdepth ignored");
}

// A transcript that does not fit on the disk is not claimed, and the
// earlier one stays whole.
TEST_F(InputTest, ATranscriptThatCannotBeWrittenIsNotClaimed) {
  TestUtil::WriteFile(dir.File("texput.log"), "earlier");
  int status = TestUtil::RunWithFileSizeLimit(10000, [this] {
    std::string out = RunINITEX({"\\end"}, [] {
      // The log must be open before the loop, or the characters would not reach it. The 20000
      // characters are twice the limit of 10000.
      TeXProcs::openlogfile();
      for (int k = 0; k < 20000; ++k) TeXPrint::printchar('x');
    });
    bool claimed = out.find("Transcript written") != std::string::npos;
    bool told = out.find("! The transcript could not be written completely on texput.log.") != std::string::npos;
    return !claimed && told ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TestUtil::ReadFile(dir.File("texput.log")), "earlier");
}

}  // namespace
