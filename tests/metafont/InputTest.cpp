// File names, the log and input files, and the scanner's checks at the
// end of a file and at outer symbols.
#include <filesystem>

#include "tests/metafont/MFTestUtil.h"

namespace {

// The tests write source files, run the whole engine on them with scripted typed lines, and search
// the terminal text and the log for the expected passages.
class InputTest : public MFTestUtil::ProgramTest {
 protected:
  bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(InputTest, AMissingFilePromptsInScrollMode) {
  Source("real.mf", "show 5;\n");
  EXPECT_EQ(RunMF({"--ini", "\\scrollmode; input nofile; end"}, {"real"}), 0);
  // An error context splits the line at the point reached: the second part is indented to begin
  // where the first one stops. The typed name then takes the place of nofile, and the run still
  // ends with 0.
  EXPECT_TRUE(Has(terminal, "! I can't find file `nofile'.\n"
                            "<*> \\scrollmode; input nofile\n"
                            "                             ; end\n"
                            "Please type another input file name: real\n"
                            "(real.mf\n>> 5)\n"))
      << terminal;
  // The log is named after the file that was opened in the end, not after the missing one.
  EXPECT_TRUE(Has(Log("real"), "(real.mf\n>> 5)\n"));
}

TEST_F(InputTest, AMissingFileIsFatalInBatchMode) {
  EXPECT_EQ(RunMF({"--ini", "\\batchmode; input nofile; end"}, {}), 1);
  // No line was asked for, as batch mode must not prompt. The message is absent from the terminal
  // too and has to be looked for in the log, which is called mfput because no input file gave the
  // job a name.
  EXPECT_EQ(term.supplied, 0);
  EXPECT_FALSE(Has(terminal, "nofile'"));
  std::string log = Log("mfput");
  EXPECT_TRUE(Has(log, "! Emergency stop.\n<*> \\batchmode; input nofile\n")) << log;
  EXPECT_TRUE(Has(log, "*** (a file could not be opened; nonstop mode cannot ask for another)\n"))
      << log;
}

TEST_F(InputTest, WithoutTypedLinesTheRunEndsAtThePrompt) {
  // With no typed lines the scripted terminal signals the end of input at the prompt, and the run
  // stops instead of asking again.
  EXPECT_EQ(RunMF({"--ini", "nofile"}, {}), 1);
  EXPECT_TRUE(Has(terminal, "Please type another input file name: \nTerminal input aborted.\n"))
      << terminal;
}

TEST_F(InputTest, AreasExtensionsAndTheJobName) {
  std::filesystem::create_directories(File("sub/dir"));
  Source("sub/dir/paper.text", "show 1; end\n");
  Source("sub/dir/prog.mf", "show 2; end\n");
  EXPECT_EQ(RunMF({"--ini", "sub/dir/paper.text"}, {}), 0);
  EXPECT_TRUE(Has(terminal, "(sub/dir/paper.text\n>> 1")) << terminal;
  // Only the extension .mf is dropped from the job name, so paper.text keeps its own and logs to
  // paper.text.log. The log goes into the test folder, not into sub/dir.
  EXPECT_TRUE(TestUtil::Exists(File("paper.text.log")));
  EXPECT_EQ(RunMF({"--ini", "sub/dir/prog"}, {}), 0);
  EXPECT_TRUE(Has(terminal, "(sub/dir/prog.mf\n>> 2")) << terminal;
  // The ** line repeats the command line as given, without the added .mf. The next run writes
  // prog.log too, so this log is checked before it starts.
  EXPECT_TRUE(Has(Log("prog"), "**sub/dir/prog\n(sub/dir/prog.mf\n>> 2"));
  EXPECT_EQ(RunMF({"--ini", "sub/dir/prog.mf"}, {}), 0);
  EXPECT_TRUE(Has(Log("prog"), "**sub/dir/prog.mf\n"));
}

TEST_F(InputTest, AFileThatEndsInsideADefinition) {
  Source("def.mf", "def a = show 1;\n");
  // The inserted enddef closes the definition with the text read so far, so the later call of a
  // works and shows 1. The error still makes the result 1.
  EXPECT_EQ(RunMF({"--ini", "\\scrollmode; input def; a; end"}, {}), 1);
  EXPECT_TRUE(Has(terminal, "(def.mf)\n"
                            "Runaway definition?\n"
                            "show1;\n"
                            "! File ended while scanning the definition of a.\n"
                            "<inserted text> \n"
                            "                enddef\n"))
      << terminal;
  EXPECT_TRUE(Has(terminal, ">> 1")) << terminal;
}

TEST_F(InputTest, AnOuterSymbolInsideALoopBody) {
  // zz is declared outer, so it may not occur in a loop text. The scanner inserts endfor to close
  // the loop before it goes on.
  EXPECT_EQ(RunMF({"--ini", "\\scrollmode; outer zz; for i=1: zz endfor end"}, {}), 1);
  EXPECT_TRUE(Has(terminal, "Runaway loop?\n"
                            "! Forbidden token found while scanning the text of a for loop.\n"
                            "<inserted text> \n"
                            "                endfor\n"))
      << terminal;
}

TEST_F(InputTest, AFileThatEndsInSkippedText) {
  Source("if.mf", "\nif 1>2: show 1;\n");
  EXPECT_EQ(RunMF({"--ini", "\\scrollmode; input if; show 3; end"}, {}), 1);
  EXPECT_TRUE(Has(terminal, "(if.mf)\n! Incomplete if; all text was ignored after line 2.\n"))
      << terminal;
  EXPECT_TRUE(Has(Log("if"), "The file ended inside the skipped text of a condition.\n"))
      << Log("if");
  EXPECT_TRUE(Has(terminal, ">> 3"));
}

TEST_F(InputTest, FileNamesCannotComeFromMacros) {
  Source("x.mf", "show 4;\n");
  // The x inside the macro is refused as a file name; the file that gets read is the x typed at
  // the prompt.
  EXPECT_EQ(RunMF({"--ini", "\\scrollmode; def f = input x enddef; f; end"}, {"x"}), 1);
  EXPECT_TRUE(Has(terminal, "! File names can't appear within macros.\n")) << terminal;
  EXPECT_TRUE(Has(terminal, "Please type another input file name: x\n(x.mf\n>> 4")) << terminal;
}

TEST_F(InputTest, NoLegalEndInNonstopMode) {
  Source("noend.mf", "show 6;\n");
  EXPECT_EQ(RunMF({"--ini", "\\nonstopmode; input noend"}, {}), 1);
  // Nonstop mode still writes to the terminal, unlike batch mode, so the value and the error are
  // both visible here.
  EXPECT_TRUE(Has(terminal, ">> 6")) << terminal;
  EXPECT_TRUE(Has(terminal, "! Emergency stop.\n")) << terminal;
  EXPECT_TRUE(
      Has(Log("noend"), "*** (the input ended without end, and nonstop mode cannot ask for more)"))
      << Log("noend");
}

TEST_F(InputTest, TheTerminalAsksForMoreInErrorStopMode) {
  Source("more.mf", "show 7;\n");
  // The empty first line brings the hint and a second prompt; the next line then ends the run
  // properly.
  EXPECT_EQ(RunMF({"--ini", "more"}, {"", "show 8; end"}), 0);
  EXPECT_TRUE(
      Has(terminal, ">> 7)\n*\n(Type a statement, or end to finish the run.)\n*show 8; end\n>> 8"))
      << terminal;
}

TEST_F(InputTest, PausingShowsEachLineAndTakesAReplacement) {
  Source("pause.mf", "pausing:=1;\nshow 1;\nshow 2;\nend\n");
  // The line that switches pausing on has already been read, so three answers serve four source
  // lines. An empty answer keeps the line, and "show 3;" replaces "show 2;", which is then not
  // run.
  EXPECT_EQ(RunMF({"--ini", "pause"}, {"", "show 3;", ""}), 0);
  EXPECT_TRUE(Has(terminal, "show 1;=>\n>> 1\nshow 2;=>show 3;\n>> 3\nend=>\n")) << terminal;
  EXPECT_FALSE(Has(terminal, ">> 2"));
}

}  // namespace
