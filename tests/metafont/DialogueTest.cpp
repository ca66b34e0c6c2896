// The error dialogue: the answers at the error prompt, the modes they
// choose, the hundred-error limit and interrupts.
#include <filesystem>

#include "platform/Events.h"
#include "support/LowLevel.h"
#include "tests/metafont/GFReader.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

class DialogueTest : public MFTestUtil::ProgramTest {
 protected:
  void SetUp() override {
    MFTestUtil::ProgramTest::SetUp();
    Source("err.mf",
           "delimiters ();\n"
           "endfor show 1; show 2; show 3;\n"
           "endfor show 4;\n"
           "end\n");
  }
  bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(DialogueTest, HelpDeletionAndTheMenu) {
  EXPECT_EQ(RunMF({"--ini", "err"}, {"H", "H", "2", "Z", "", ""}), 1);
  const char* expected =
      "(err.mf\n"
      "! Extra `endfor'.\n"
      "l.2 endfor\n"
      "           show 1; show 2; show 3;\n"
      "? H\n"
      "No loop is running, so this `endfor' has nothing to end\n"
      "and is ignored.\n"
      "\n"
      "? H\n"
      "That was all the help there is for this error.\n"
      "The lines of context above show where the run stopped.\n"
      "The real cause may lie earlier, before the error was noticed.\n"
      "Kxft.help (Help menu), under METAFONT's errors, tells how to answer.\n"
      "\n"
      "? 2\n"
      "l.2 endfor show 1\n"
      "                 ; show 2; show 3;\n"
      "? Z\n"
      "Press <return> to go on, S to go on and scroll past later errors,\n"
      "R to go on without ever stopping, Q to go on silently as well,\n"
      "I to insert text, E to stop and edit this file at this line,\n"
      "a number from 1 to 99 to delete that many of the coming tokens,\n"
      "H for help, or X to stop the run.\n"
      "? \n"
      ">> 2\n>> 3\n";
  EXPECT_TRUE(Has(terminal, expected)) << terminal;
  EXPECT_TRUE(Has(Log("err"), expected)) << Log("err");

  EXPECT_TRUE(Has(terminal, "l.3 endfor\n           show 4;\n? \n>> 4"));
  EXPECT_FALSE(Has(terminal, "> a=tag"));
}

TEST_F(DialogueTest, TwelveTokensAreDeletedWithTwoDigits) {
  Source("many.mf", "delimiters ();\nendfor 1 2 3 4 5 6 7 8 9 10 11 12 show 13;\nend\n");
  EXPECT_EQ(RunMF({"--ini", "many"}, {"12", ""}), 1);
  EXPECT_TRUE(Has(terminal, "? 12\nl.2 endfor 1 2 3 4 5 6 7 8 9 10 11 12\n")) << terminal;
  EXPECT_TRUE(Has(terminal, "? \n>> 13"));
}

TEST_F(DialogueTest, InsertedTextIsReadFirst) {
  EXPECT_EQ(RunMF({"--ini", "err"}, {"I show 9;", ""}), 1);
  EXPECT_TRUE(Has(terminal, "? I show 9;\n>> 9\n>> 1\n>> 2\n>> 3\n")) << terminal;
  EXPECT_EQ(RunMF({"--ini", "err"}, {"I", "show 8;", "", ""}), 1);
  EXPECT_TRUE(Has(terminal, "? I\ninsert>show 8;\n>> 8\n>> 1\n")) << terminal;
}

TEST_F(DialogueTest, ScrollNonstopAndBatchModes) {
  struct Case {
    const char* answer;
    const char* mode;
    bool secondOnTerminal;
  } cases[] = {{"S", "scrollmode", true}, {"R", "nonstopmode", true}, {"q", "batchmode", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(RunMF({"--ini", "err"}, {c.answer}), 1) << c.answer;
    EXPECT_EQ(term.supplied, 1) << c.answer;  // no second prompt
    term.supplied = 0;
    std::string log = Log("err");
    // Quiet mode leaves the terminal at once, before the closing dots.
    EXPECT_TRUE(Has(terminal, std::string("OK, entering ") + c.mode)) << terminal;
    EXPECT_TRUE(Has(log, std::string("OK, entering ") + c.mode + "...\n")) << log;
    EXPECT_EQ(Has(terminal, "! Extra `endfor'.\nl.3"), c.secondOnTerminal) << terminal;
    EXPECT_TRUE(Has(log, "! Extra `endfor'.\nl.3 endfor\n           show 4;\n"
                         "No loop is running, so this `endfor' has nothing to end\n"
                         "and is ignored.\n\n>> 4"))
        << log;
  }
}

TEST_F(DialogueTest, QuittingAndEditingEndTheRun) {
  EXPECT_EQ(RunMF({"--ini", "err"}, {"x"}), 1);
  EXPECT_FALSE(Has(terminal, "> a=tag"));
  EXPECT_TRUE(Has(terminal, "Transcript written on err.log."));
  EXPECT_EQ(RunMF({"--ini", "err"}, {"E"}), 1);
  EXPECT_TRUE(Has(terminal, "You want to edit file err.mf at line 2.\n")) << terminal;
  EXPECT_FALSE(Has(terminal, "> a=tag"));
}

TEST_F(DialogueTest, WithoutAFileTheEditChoiceIsNotOffered) {
  EXPECT_EQ(RunMF({"--ini", "\\endfor show 1; end"}, {"E", ""}), 1);
  EXPECT_TRUE(Has(terminal,
                  "? E\nPress <return> to go on, S to go on and scroll past later errors,\n"
                  "R to go on without ever stopping, Q to go on silently as well,\n"
                  "I to insert text, \n"
                  "a number from 1 to 99"))
      << terminal;
  EXPECT_TRUE(Has(terminal, ">> 1\n"));
}

TEST_F(DialogueTest, DigitsCannotDeleteAfterAnInvalidCharacter) {
  EXPECT_EQ(RunMF({"--ini", "\\show \xff 1; end"}, {"1", ""}), 1);
  EXPECT_TRUE(Has(terminal,
                  "? 1\nPress <return> to go on, S to go on and scroll past later errors,\n"
                  "R to go on without ever stopping, Q to go on silently as well,\n"
                  "I to insert text, \nH for help, or X to stop the run.\n? \n>> 1\n"))
      << terminal;
}

TEST_F(DialogueTest, AHundredErrorsInScrollModeEndTheRun) {
  Source("hundred.mf", "for i=1 step 1 until 200: fi endfor\nshow 1; end\n");
  EXPECT_EQ(RunMF({"--ini", "hundred"}, {"S"}), 1);
  std::string log = Log("hundred");
  size_t count = 0;
  for (size_t at = log.find("! Extra fi."); at != std::string::npos;
       at = log.find("! Extra fi.", at + 1))
    ++count;
  // The first is answered at the prompt; S counts the hundred anew.
  EXPECT_EQ(count, 101u);
  EXPECT_TRUE(Has(log, "(The run stops after 100 errors.)\n")) << log;
  EXPECT_FALSE(Has(terminal, "> a=tag"));
}

TEST_F(DialogueTest, AnInterruptInBatchModeReachesTheTerminal) {
  // No expression on the first line: every primary polls for a cancel.
  Source("int.mf", "batchmode; showtoken a;\nshow 2;\nend\n");
  // A cancel is pending and a poll is due.
  LowLevel::interrupted = true;
  LowLevel::nextcheck = 0;
  Platform::AdvanceTicks(1);
  EXPECT_EQ(RunMF({"--ini", "int"}, {""}), 1);
  EXPECT_TRUE(Has(terminal, "! Interruption.\n")) << terminal;
  EXPECT_TRUE(Has(terminal, "l.2 \n    show 2;\n? \n")) << terminal;
  // The run goes on in error-stop mode with output on the terminal again.
  EXPECT_FALSE(Has(terminal, "> a=tag"));
  EXPECT_TRUE(Has(terminal, ">> 2"));
  EXPECT_TRUE(Has(Log("int"), "> a=tag\n! Interruption.\n")) << Log("int");
}

// No answer can come at an error prompt: the run ends as after an
// emergency stop, with the character already shipped in a whole GF file,
// the reason at the end of the log. The end of a script's input ends only
// this run.
TEST_F(DialogueTest, AbortedTerminalInputFinishesTheFiles) {
  Source("cut.mf",
         "delimiters (); picture p; p := nullpicture;\n"
         "addto p contour (0,0)..(3,0)..(3,3)..(0,3)..cycle;\n"
         "charcode := 65; shipout p;\n"
         "endfor show 1;\n"
         "end\n");
  EXPECT_EQ(RunMF({"--ini", "cut"}, {}), 1);
  EXPECT_TRUE(Has(terminal, "? \nTerminal input aborted.\n")) << terminal;
  EXPECT_FALSE(LowLevel::interrupted);
  std::string log = Log("cut");
  EXPECT_TRUE(Has(log, "l.4 endfor\n")) << log;
  EXPECT_TRUE(Has(log, "Terminal input aborted.\nOutput written on cut.gf (1 character")) << log;
  EXPECT_FALSE(Has(log, ">> 1")) << log;
  ASSERT_TRUE(std::filesystem::exists(File("cut.gf")));
  GFReader::Font font = GFReader::Read(TestUtil::ReadBytes(File("cut.gf")));
  ASSERT_EQ(font.chars.size(), 1u);
  EXPECT_FALSE(font.chars[0].black.empty());
}

// A run whose terminal input is aborted leaves a person's stop set, so
// that the work that started the run (a batch of them) ends too: a cancel
// typed at an error prompt, or an interrupt whose prompt gets no answer.
// The end of a script's input at an error prompt stops nothing more.
TEST_F(DialogueTest, APersonsStopOutlivesTheAbortedRun) {
  struct Case {
    const char* what;
    const char* source;
    bool interrupt;      // a cancel is pending when the run starts
    bool personCancels;  // Esc typed at the prompt, else the input ends
    bool stopStays;
  } cases[] = {
      {"input ends at an error", "delimiters (); endfor show 1;\nend\n", false, false, false},
      {"Esc typed at an error", "delimiters (); endfor show 1;\nend\n", false, true, true},
      {"input ends at an interrupt", "showtoken a;\nshow 2;\nend\n", true, false, true},
      {"Esc typed at an interrupt", "showtoken a;\nshow 2;\nend\n", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Source("stop.mf", c.source);
    term.personCancels = c.personCancels;
    LowLevel::interrupted = c.interrupt;
    LowLevel::nextcheck = 0;
    Platform::AdvanceTicks(1);
    EXPECT_EQ(RunMF({"--ini", "stop"}, {}), 1);
    EXPECT_TRUE(Has(terminal, "? \nTerminal input aborted.\n")) << terminal;
    EXPECT_EQ(Has(terminal, "! Interruption.\n"), c.interrupt) << terminal;
    EXPECT_EQ(LowLevel::interrupted, c.stopStays);
    LowLevel::interrupted = false;
  }
}

}  // namespace
