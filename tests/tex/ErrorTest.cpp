// The error procedures and the dialogue at the terminal.
#include <gtest/gtest.h>

#include "platform/AppleEvents.h"
#include "platform/Events.h"
#include "support/LowLevel.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeXPrint.h"
#include "tex/TeXSyntax.h"
#include "tex/TeXSysDep.h"

namespace {

using namespace TeXGlobals;
using namespace TeXPool;
using namespace TeXPrint;
using TeXTest::TeXRunTest;

// Raises errors inside INITEX runs and checks the dialogue that follows. The first string given to
// RunINITEX is the line being read; later ones answer the prompts in order, and an empty answer
// lets the run go on. A body typically reads some tokens, reports an error, then may read more to
// show what the answer did to the input. Answers that end the run never return to the body, so
// locals of the test record how far it came.
class ErrorTest : public TeXRunTest {
 protected:
  // Reads n tokens of the first line, then gives the undefined-control-
  // sequence error.
  static void ErrorAfter(int n) {
    // The number of tokens read decides where the context line splits: after 2 of abc the c goes
    // to the second line, indented by the 6 columns of "<*> ab".
    for (int k = 0; k < n; ++k) TeXSyntax::gettoken();
    printerr(s_undefined_cs);
    help({s_help_undefined1, s_help_undefined2});
    error();
  }
  static std::string NextChars(int n) {
    std::string s;
    for (int k = 0; k < n; ++k) {
      TeXSyntax::gettoken();
      s += char(g->curchr);
    }
    return s;
  }
};

TEST_F(ErrorTest, ContextShowsTheLineSplitAtTheLocation) {
  std::string out = RunINITEX({"abc", ""}, [] { ErrorAfter(2); });
  EXPECT_NE(out.find("! Undefined control sequence.\n<*> ab\n      c\n? \n"), std::string::npos)
      << out;
  EXPECT_EQ(g, nullptr);
}

TEST_F(ErrorTest, HelpTwiceGivesTheAfterHelpText) {
  // The first H prints the lines given to help and puts the after-help text in their place, which
  // the second one finds.
  std::string out = RunINITEX({"abc", "H", "h", ""}, [] { ErrorAfter(1); });
  EXPECT_NE(out.find("? H\nThe last control sequence on the top line of context has no\n"
                     "meaning: it was never defined, or it is misspelt. To put the\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("? h\nThat was all the help there is for this error.\n"
                     "The lines of context above show where the run stopped.\n"
                     "The real cause may lie earlier, before the error was noticed.\n"
                     "The guide kxbasic.txt (Help menu) tells how to answer errors.\n"),
            std::string::npos)
      << out;
}

TEST_F(ErrorTest, DigitsDeleteTokens) {
  struct Case {
    const char* answer;
    const char* rest;
  };
  // With a already read, 2 deletes b and c; 1x counts as 1, since its second character is no
  // digit; 0 deletes nothing; 12 deletes b to m. The dialogue then asks again, so the empty line
  // is needed to leave it.
  for (const Case& c :
       {Case{"2", "defg"}, Case{"1x", "cdef"}, Case{"0", "bcde"}, Case{"12", "nopq"}}) {
    std::string rest;
    std::string out = RunINITEX({"abcdefghijklmnopqrs", c.answer, ""}, [&] {
      ErrorAfter(1);
      rest = NextChars(4);
    });
    EXPECT_EQ(rest, c.rest) << c.answer << out;
    // The context is shown again after the deletion.
    EXPECT_NE(out.find(std::string("? ") + c.answer + "\n<*> "), std::string::npos) << out;
  }
}

TEST_F(ErrorTest, InsertAnswers) {
  std::string rest;
  // Inserted text is read before what is left of the line, so x and y come ahead of b. Inserting
  // also ends the dialogue, so no empty answer follows.
  RunINITEX({"abc", "Ixy"}, [&] {
    ErrorAfter(1);
    rest = NextChars(3);
  });
  EXPECT_EQ(rest, "xyb");
  std::string out = RunINITEX({"abc", "I", "pq"}, [&] {
    ErrorAfter(1);
    rest = NextChars(3);
  });
  EXPECT_NE(out.find("? I\ninsert>pq\n"), std::string::npos) << out;
  // An inserted line has no end-of-line character.
  EXPECT_EQ(rest, "pqb");
}

TEST_F(ErrorTest, ModeAnswersChangeTheInteraction) {
  struct Case {
    const char* answer;
    int16_t interaction;
    const char* text;
  };
  // Q turns terminal output off before the dots are printed, so its text alone lacks them.
  for (const Case& c : {Case{"Q", batchmode, "OK, entering \\batchmode\n"},
                        Case{"r", nonstopmode, "OK, entering \\nonstopmode...\n"},
                        Case{"S", scrollmode, "OK, entering \\scrollmode...\n"}}) {
    int16_t interaction = -1;
    std::string out = RunINITEX({"abc", c.answer}, [&] {
      ErrorAfter(1);
      interaction = g->interaction;
    });
    EXPECT_EQ(interaction, c.interaction);
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
}

TEST_F(ErrorTest, UnknownAnswerShowsTheMenuWithoutEditAtTheTerminalLevel) {
  // The error lies in the terminal's own line, so there is no file to edit: E is an unknown answer
  // and the menu leaves its entry out.
  std::string out = RunINITEX({"abc", "E", ""}, [] { ErrorAfter(1); });
  EXPECT_NE(out.find("? E\nPress <return> to go on, S to go on and scroll past later errors,\n"
                     "R to go on without ever stopping, Q to go on silently as well,\n"
                     "I to insert text, \n"
                     "a number from 1 to 99 to delete that many of the coming tokens,\n"
                     "H for help, or X to stop the run.\n"),
            std::string::npos)
      << out;
}

TEST_F(ErrorTest, EditAnswerNamesTheFileAndLineAndEndsTheRun) {
  TestUtil::WriteFile(dir.File("bad.tex"), "ok\n\\undefined\n");
  std::string out = RunINITEX({"\\input bad ", "e"}, [] {
    catcode('{') = leftbrace;
    for (;;) TeXSyntax::getxtoken();
  });
  EXPECT_NE(out.find("? e\nYou want to edit file bad.tex at line 2\n"), std::string::npos) << out;
  EXPECT_TRUE(LowLevel::interrupted);
}

TEST_F(ErrorTest, XEndsTheRunAndMarksItCancelled) {
  bool after = false;
  std::string out = RunINITEX({"abc", "X"}, [&] {
    ErrorAfter(1);
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_NE(out.find("? X\nNo pages of output.\nMemory allocated: "),
            std::string::npos)
      << out;
}

// Ctrl+Q (or the window system's quit) during a run, which waits for its
// end: at the error prompt it is the answer X, said so, and stays queued
// for the application to quit after the run.
TEST_F(ErrorTest, AQuitAtTheErrorPromptEndsTheRunAsX) {
  bool after = false;
  term.desktop = true;
  std::string out = RunINITEX({"abc"}, [&] {
    // The event is queued before the prompt and no answer line is given, so the X can come from
    // nothing but the quit.
    Platform::PostAppleEvent({Platform::kCoreEventClass, Platform::kAEQuitApplication, {}, 0});
    ErrorAfter(1);
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_NE(out.find("? X\n(Quit: answered X; the program quits when the run has ended.)\nNo pages of output.\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(Platform::QuitQueued());
  // The queue outlives the run; a quit left in it would reach later tests.
  Platform::FlushEvents(Platform::everyEvent);
}

TEST_F(ErrorTest, CancelAtThePromptIsAFatalError) {
  std::string out = RunINITEX({"abc"}, [] { ErrorAfter(1); });
  EXPECT_NE(out.find("! Emergency stop.\n<*> a\n"), std::string::npos) << out;
  EXPECT_NE(TestUtil::ReadFile(dir.File("texput.log"))
                .find("*** (the terminal's input ended while the run waited for a line)"),
            std::string::npos);
}

TEST_F(ErrorTest, HundredErrorsInNonstopModeEndTheRun) {
  int errors = 0;
  int16_t history = -1;
  std::string out = RunINITEX({"abc"}, [&] {
    g->interaction = nonstopmode;
    for (;;) {
      ++errors;
      printerr(s_undefined_cs);
      help({s_help_undefined1});
      // Read before error(), so the last value is the one left by 99 errors; the hundredth call
      // does not return.
      history = g->history;
      error();
    }
  });
  EXPECT_EQ(errors, 100);
  EXPECT_EQ(history, errormessageissued);
  EXPECT_NE(out.find("(The run stops after 100 errors.)"), std::string::npos);
}

TEST_F(ErrorTest, OverflowInBatchModeGoesToTheLogOnly) {
  std::string out = RunINITEX({"abc"}, [] {
    g->interaction = batchmode;
    overflow(s_save_size, 600);
  });
  EXPECT_EQ(out.find("capacity exceeded"), std::string::npos) << out;
  std::string log = TestUtil::ReadFile(dir.File("texput.log"));
  EXPECT_NE(log.find("! TeX capacity exceeded, sorry [save size=600].\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("The run used up one of its fixed sizes (named above). An endless\n"
                     "loop often does this; otherwise raise that size in the configuration.\n"),
            std::string::npos);
}

TEST_F(ErrorTest, ConfusionAfterAnErrorSaysItCannotGoOn) {
  std::string out = RunINITEX({"abc", "S"}, [] {
    // The error answered with S is on record in history, which changes the wording confusion uses.
    // The second run starts with a fresh history and gets the plain message.
    ErrorAfter(0);
    confusion(s_flushing);
  });
  EXPECT_NE(out.find("! I can't go on meeting you like this."), std::string::npos) << out;
  out = RunINITEX({"abc"}, [] { confusion(s_flushing); });
  EXPECT_NE(out.find("! This can't happen (flushing)."), std::string::npos) << out;
}

TEST_F(ErrorTest, CancelLeadsToTheInterruptionDialogueEvenInBatchMode) {
  std::string rest;
  std::string out = RunINITEX({"abc", ""}, [&] {
    g->interaction = batchmode;
    // Setting the mode alone does not silence the terminal, so the selector is set to match; the
    // dialogue has to turn output on again.
    g->selector = noprint;
    LowLevel::interrupted = true;
    // With nextcheck at 0 and the clock one tick on, the check is due at once.
    LowLevel::nextcheck = 0;
    Platform::AdvanceTicks(1);
    TeXPrint::checkinterrupt();
    rest = NextChars(1);
  });
  EXPECT_NE(out.find("! Interruption.\n<*> \n    abc\n? "), std::string::npos) << out;
  EXPECT_EQ(rest, "a");
  EXPECT_FALSE(LowLevel::interrupted);
}

}  // namespace
