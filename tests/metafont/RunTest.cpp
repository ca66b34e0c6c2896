// The run entry: sizes, arrays, the INI start, the first line, the exit
// path and the leak check.
#include <cstring>
#include <string>
#include <vector>

#include "metafont/MF.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFMain.h"
#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"
#include "support/TermIO.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

using MFGlobals::g;
using MFTestUtil::Args;
using TestUtil::TerminalText;

// Most tests call Run with a stub in place of the engine's main body, so that the setup and the
// cleanup around it can be checked alone; passing MFMain::mainbody or calling MF::RunMF brings in
// the real engine. The globals behind g exist just while a run lasts, so a stub must check them
// itself or copy what the test needs later.
class RunTest : public MFTestUtil::EngineTest {};

TEST_F(RunTest, AnINIRunLoadsThePoolAndShowsItsBanner) {
  // Starts at -1 so that the 0 below must have been stored by the run.
  int32_t result = -1;
  Args args{"mf", "--ini", "\\end"};
  MF::RunMF(args.count(), args.vector(), result);
  EXPECT_EQ(result, 0);
  std::string text = TerminalText();
  EXPECT_NE(text.find("This is METAFONT, Version 2.7182 (INIMF)\n"), std::string::npos);
  EXPECT_NE(text.find("Memory allocated: "), std::string::npos);
  EXPECT_EQ(text.find("leak"), std::string::npos);
  // After the run no byte is still counted as allocated and the globals are gone.
  EXPECT_EQ(MFHost::totalbytes, 0u);
  EXPECT_EQ(g, nullptr);
}

TEST_F(RunTest, AStubThatLeaksIsReported) {
  void* leaked = nullptr;
  // A leak is reported on the terminal but does not change the exit code, which stays 0.
  EXPECT_EQ(Run({"mf"}, [&] { leaked = MFHost::xmalloc(10); }), 0);
  EXPECT_NE(TerminalText().find("\nBug: memory leak of 10 bytes!\n"), std::string::npos);
  // The run has only reported the block, so the test frees it.
  MFHost::xfree(leaked);
}

TEST_F(RunTest, EveryExitThroughTheRunsExitFails) {
  // Even code 0 becomes 1: leaving through uexit counts as a failure, while a body that returns
  // gives 0.
  EXPECT_EQ(Run({"mf"}, [] { MFHost::uexit(0); }), 1);
  EXPECT_EQ(TerminalText().find("leak"), std::string::npos);
}

TEST_F(RunTest, AFailedArrayAllocationFreesTheOthers) {
  // The count follows the order in which the arrays are allocated. Adding or moving an array
  // before kern changes which allocation fails, and with it the 404 bytes in the message.
  MFHost::FailAllocationAfter(19);  // kern, after 18 arrays
  bool ran = false;
  EXPECT_EQ(Run({"mf"}, [&] { ran = true; }), 1);
  EXPECT_FALSE(ran);
  std::string text = TerminalText();
  EXPECT_NE(text.find("Not enough memory to allocate 404 bytes."), std::string::npos);
  EXPECT_NE(text.find("Memory allocated: "), std::string::npos);
  EXPECT_EQ(text.find("leak"), std::string::npos);
  EXPECT_EQ(MFHost::totalbytes, 0u);
}

TEST_F(RunTest, ArraysHaveTheConfiguredSizes) {
  EXPECT_EQ(Run({"mf"},
                [] {
                  // Sizes are in bytes, written as entries times entry size. The odd one in 501 or
                  // 301 is there because the entries run from 0 up to and including the limit: 301
                  // entries are numbered 0 to 300.
                  EXPECT_EQ(MFHost::blocksize(g->buffer), 501u);
                  EXPECT_EQ(MFHost::blocksize(g->strstart), 2001u * 4);
                  EXPECT_EQ(MFHost::blocksize(g->strpool), 40001u);
                  EXPECT_EQ(MFHost::blocksize(g->ligkern), 301u * 4);
                  EXPECT_EQ(MFHost::blocksize(g->rowtransition), 101u * 4);
                  // The name has a leading blank that the length leaves out: "plain.base" is 10
                  // characters.
                  EXPECT_STREQ(MFHost::MFbasedefault, " plain.base");
                  EXPECT_EQ(MFHost::basedefaultlength, 10);
                }),
            0);
}

TEST_F(RunTest, OptionsSetINIModeOrEndTheRun) {
  for (const char* ini : {"--ini", "-ini", "-i"}) {
    int32_t seen = -1;
    EXPECT_EQ(Run({"mf", ini}, [&] { seen = MFHost::iniversion; }), 0);
    EXPECT_EQ(seen, 1) << ini;
  }
  // This run follows three INI runs, so it also shows that iniversion goes back to 0.
  int32_t seen = -1;
  EXPECT_EQ(Run({"mf", "cmr10"}, [&] { seen = MFHost::iniversion; }), 0);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(Run({"mf", "--base=plain"}, [] {}), 1);
  std::string text = TerminalText();
  EXPECT_NE(text.find("mf: unrecognized option `--base'"), std::string::npos);
  EXPECT_NE(text.find("\nBug! Unknown option.\n"), std::string::npos);
}

TEST_F(RunTest, MissingOrZeroSizesRefuseTheRun) {
  // A zero buffer size stops the run before its body starts, unlike the sizes that fall back to a
  // default in BoundVariablesKeepTheirDefaultsWhenNotGiven.
  MFConfig::settings.bufsize = 0;
  EXPECT_EQ(Run({"mf"}, [] { ADD_FAILURE() << "ran without a buffer"; }), 1);
  EXPECT_NE(TerminalText().find("Bad config value (0) for buf_size"), std::string::npos);
  EXPECT_EQ(TerminalText().find("leak"), std::string::npos);
}

TEST_F(RunTest, FirstLineComesFromTheArguments) {
  std::string line;
  EXPECT_EQ(Run({"mf", "&plain", "cmr10 \t "},
                [&] {
                  // topenin puts the line into the buffer from first up to, but not including,
                  // last. The arguments are joined with one blank, and trailing blanks and tabs
                  // are cut from the buffer, though the terminal still echoes them.
                  g->first = 1;
                  MF::topenin();
                  line.assign(g->buffer + g->first, g->buffer + g->last);
                  EXPECT_EQ(MFHost::argc, 0);  // used once
                }),
            0);
  EXPECT_EQ(line, "&plain cmr10");
  EXPECT_NE(TerminalText().find("**&plain cmr10 \t \n"), std::string::npos);
  // The name has 11 characters, too many for a buffer of 8, and the run ends with 1 instead of
  // cutting the line short.
  MFConfig::settings.bufsize = 8;
  EXPECT_EQ(Run({"mf", "a-long-name"},
                [] {
                  g->first = 1;
                  MF::topenin();
                }),
            1);
  EXPECT_NE(TerminalText().find("The first line is longer than buf_size=8."), std::string::npos);
}

// A file name with a blank, which the scanner would cut at the blank, is
// kept whole when it is the first line's file; anything that may be
// program text is left to the scanner.
TEST_F(RunTest, AFileNameWithABlankIsTakenWhole) {
  // given is the name expected in g->givenname, empty where the line is left to the scanner. A
  // name with a blank is quoted after an optional "&plain", once its trailing blanks are gone. A
  // backslash or a quote marks program text, and after "\relax" even "my font" stays unquoted.
  struct Case {
    std::vector<const char*> args;
    const char* line;
    const char* given;
  };
  const Case cases[] = {
      {{"mf", "&plain", "my font.mf"}, "&plain \"my font.mf\"", "my font.mf"},
      {{"mf", "my font"}, "\"my font\"", "my font"},
      {{"mf", "&plain", "my font.mf  "}, "&plain \"my font.mf\"", "my font.mf"},
      {{"mf", "&plain", "cmr10"}, "&plain cmr10", ""},
      {{"mf", "&plain \\mode=proof; input x"}, "&plain \\mode=proof; input x", ""},
      {{"mf", "\\mode=proof; input x"}, "\\mode=proof; input x", ""},
      {{"mf", "\\relax", "my font"}, "\\relax my font", ""},
      {{"mf", "&plain", "say \"hi\" now"}, "&plain say \"hi\" now", ""},
  };
  for (const Case& c : cases) {
    std::string line, given;
    std::vector<std::string> args(c.args.begin(), c.args.end());
    EXPECT_EQ(Run(Args(args),
                  [&] {
                    g->first = 1;
                    MF::topenin();
                    line.assign(g->buffer + g->first, g->buffer + g->last);
                    given = g->givenname;
                  }),
              0);
    EXPECT_EQ(line, c.line) << c.args.back();
    EXPECT_EQ(given, c.given) << c.args.back();
  }
  EXPECT_NE(TerminalText().find("**&plain \"my font.mf\"\n"), std::string::npos);
}

TEST_F(RunTest, BoundVariablesKeepTheirDefaultsWhenNotGiven) {
  // Zero and negative sizes fall back to the default with a message, while 300 for errorline is
  // cut to its upper bound of 255.
  MFConfig::settings.mainmemory = 0;
  MFConfig::settings.errorline = 300;
  MFConfig::settings.gfbufsize = -8;
  EXPECT_EQ(Run({"mf"},
                [] {
                  MFMain::settables();
                  EXPECT_EQ(g->mainmemory, 250000);
                  EXPECT_EQ(g->errorline, 255);
                  EXPECT_EQ(g->gfbufsize, 16384);
                }),
            0);
  std::string text = TerminalText();
  EXPECT_NE(text.find("Bad config value (0) for main_memory, keeping 250000.\n"), std::string::npos);
  EXPECT_NE(text.find("Bad config value (-8) for gf_buf_size, keeping 16384.\n"), std::string::npos);
}

TEST_F(RunTest, InconsistentConstantsEndTheRun) {
  MFConfig::settings.halferrorline = 70;  // more than error_line - 15
  EXPECT_EQ(Run({"mf", "--ini"}, MFMain::mainbody), 1);
  EXPECT_NE(TerminalText().find("Ouch---my internal constants have been clobbered!---case 1\n"),
            std::string::npos);
  // Back to an accepted value, since case 1 would otherwise be reported again and hide the
  // ligtablesize case.
  MFConfig::settings.halferrorline = 50;
  MFConfig::settings.ligtablesize = 200;
  EXPECT_EQ(Run({"mf", "--ini"}, MFMain::mainbody), 1);
  EXPECT_NE(TerminalText().find("---case 7\n"), std::string::npos);
}

TEST_F(RunTest, TwoRunsInARowStartAfresh) {
  for (int i = 0; i < 2; ++i) {
    // Without clearing, the first run's banner would satisfy the check in the second pass.
    TestUtil::ClearTerminal();
    int32_t result = -1;
    Args args{"mf", "--ini", "\\end"};
    MF::RunMF(args.count(), args.vector(), result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(TerminalText().find("(INIMF)"), std::string::npos);
    EXPECT_EQ(MFHost::totalbytes, 0u);
  }
}

TEST_F(RunTest, FilesLeftOpenAreClosedOnTheWayOut) {
  EXPECT_EQ(Run({"mf"},
                [this] {
                  // These handles and the name belong to MFFiles, not to g, so they outlast the
                  // globals. The cleanup must close them and set them to null, or the next run
                  // would find stale pointers.
                  MFFiles::logfile = std::fopen(File("x.log").c_str(), "w");
                  MFFiles::inputfile[3] = std::fopen(File("mf.pool").c_str(), "r");
                  MFFiles::SetNameOfFile("x.log");
                  MFHost::uexit(1);
                }),
            1);
  EXPECT_EQ(MFFiles::logfile, nullptr);
  EXPECT_EQ(MFFiles::inputfile[3], nullptr);
  EXPECT_EQ(MFFiles::nameoffile, nullptr);
  EXPECT_EQ(TerminalText().find("leak"), std::string::npos);
}

}  // namespace
