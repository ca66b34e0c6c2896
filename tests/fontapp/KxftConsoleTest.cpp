// The font application as a console program: menu commands typed on
// standard input while it waits for events, the open dialogs answered by
// the next line, and METAFONT sources named on the command line.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/RunProgram.h"
#include "tests/fontutils/GFFixture.h"
#include "tests/util/TestUtil.h"

namespace {

using E2E::Outcome;

class KxftConsoleTest : public ::testing::Test {
 protected:
  Outcome Kxft(const std::string& input, const std::vector<std::string>& args = {}) {
    return E2E::RunProgram("Kxft", args, work.path(), home.path(), input);
  }
  void PutFont(const std::string& name) {
    GFFixture::Font f;
    GFFixture::Char c;
    c.rows = {".*.", "***", ".*."};
    f.chars.push_back(c);
    std::vector<uint8_t> bytes = GFFixture::Make(f);
    TestUtil::WriteFile(work.File(name), std::string(bytes.begin(), bytes.end()));
  }
  std::string Read(const std::string& name) { return TestUtil::ReadFile(work.File(name)); }

  TestUtil::TempDir home;
  TestUtil::TempDir work;
};

// GFtoPK and GFtype chosen by item text (any case), PKtype by number;
// each dialog takes the file name from the next line.
TEST_F(KxftConsoleTest, ToolsCommandsFromTypedLines) {
  PutFont("plus.300gf");
  Outcome o = Kxft("/Tools/Run GFtoPK\nplus.300gf\n/tools/run gftype\nplus.300gf\n");
  EXPECT_EQ(o.status, 0) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("plus.300pk"))) << o.output;
  EXPECT_EQ(Read("plus.typ").find("This is GFtype, Version 3.1\n"), 0u) << o.output;
  o = Kxft("/Tools/7\nplus.300pk\n");
  EXPECT_EQ(Read("plus.pktype").find("This is PKtype"), 0u) << o.output;
  EXPECT_NE(o.output.find("Output file: plus.pktype"), std::string::npos) << o.output;
}

// A folder as the dialog's answer runs the tool on all its files.
TEST_F(KxftConsoleTest, DoAllFilesFromTypedLines) {
  PutFont("a.300gf");
  PutFont("b.300gf");
  std::filesystem::create_directory(work.File("none"));
  Outcome o = Kxft("/Tools/3\n.\n/Tools/Run GFtype\nnone\n");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File("a.300pk"))) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File("b.300pk"))) << o.output;
  EXPECT_NE(o.output.find("No gf files in current folder.\n"), std::string::npos) << o.output;
}

// Quit ends the loop before the lines after it; unknown commands are
// refused, the loop goes on, and the exit status says that lines were
// refused.
TEST_F(KxftConsoleTest, QuitAndUnknownCommands) {
  PutFont("a.300gf");
  Outcome o = Kxft("/Tools/Nothing\nhello\n/Show/Flags\n/File/Quit\n/Tools/3\na.300gf\n");
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("No such menu item: /Tools/Nothing"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Not a menu line: hello (menu commands are typed as /Menu/Item"), std::string::npos);
  EXPECT_NE(o.output.find("% Flags:"), std::string::npos) << o.output;
  EXPECT_FALSE(TestUtil::Exists(work.File("a.300pk")));
}

// A source named on the command line runs with the base of its first
// line "%&name", else the configured base; the engine reports a base it
// cannot find.
TEST_F(KxftConsoleTest, SourceFileOnTheCommandLine) {
  TestUtil::WriteFile(work.File("logo.mf"), "%&nosuch\nend\n");
  TestUtil::WriteFile(work.File("plain.mf"), "end\n");
  Outcome o = Kxft("", {"logo.mf", "plain.mf"});
  EXPECT_NE(o.output.find("**&nosuch logo.mf\nSorry, I can't find the base `nosuch.base'"),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("**&plain plain.mf\n"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Time elapsed: "), std::string::npos);
}

// An error answered at the prompt: the run goes on to its end and the
// program quits after its documents; lines after the answer are never
// taken for menu commands.
TEST_F(KxftConsoleTest, ASourceWithAnErrorStillQuits) {
  TestUtil::WriteFile(work.File("bad.mf"), "show 1; foo bar; show 2;\nend\n");
  Outcome o = Kxft("\n/Show/Flags\n", {"bad.mf"});
  EXPECT_NE(o.output.find("! Isolated expression."), std::string::npos) << o.output;
  EXPECT_NE(o.output.find(">> 2"), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("% Flags:"), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("Menu commands are typed"), std::string::npos) << o.output;
}

// Without input for a prompt a request's run ends; the batch goes on with
// the next request and logs the failed ones.
TEST_F(KxftConsoleTest, AMakeFileGoesOnAfterAnAbortedRun) {
  TestUtil::WriteFile(work.File("fonts.make"),
                      "MakeTeXPK nofontone 300 300 magstep(0) localfont\n"
                      "MakeTeXPK nofonttwo 300 300 magstep(0) localfont\n");
  Outcome o = Kxft("", {"fonts.make"});
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("Terminal input aborted."), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("nofonttwo"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("MakeTeXPK has finished."), std::string::npos) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("MakeTeXPK.log"))) << o.output;
  std::string log = Read("MakeTeXPK.log");
  EXPECT_NE(log.find("nofontone"), std::string::npos) << log;
  EXPECT_NE(log.find("nofonttwo"), std::string::npos) << log;
}

// Ctrl-C while a make file's first request runs: that run stops at its
// "! Interruption." (the input has ended, so no answer comes) and the
// whole batch ends, saying so; the other requests never start, and the
// program fails. A make file of the user's stays for a later run; the
// typesetting application's request is answered by removing it (it then
// records the font as missing).
TEST_F(KxftConsoleTest, CtrlCEndsTheWholeMakeFile) {
  TestUtil::WriteFile(work.File("loop.mf"), "mode_setup;\nforever: endfor\nend\n");
  TestUtil::WriteFile(work.File("two.mf"), "mode_setup;\nmessage \"two is made\";\nend\n");
  TestUtil::WriteFile(work.File("three.mf"), "mode_setup;\nmessage \"three is made\";\nend\n");
  for (const auto& [name, stays] : {std::pair{"fonts.make", true}, std::pair{"Kxset-to-Kxft.make", false}}) {
    SCOPED_TRACE(name);
    TestUtil::WriteFile(work.File(name), "MakeTeXPK loop 300 300 1 localfont\n"
                                         "MakeTeXPK two 300 300 1 localfont\n"
                                         "MakeTeXPK three 300 300 1 localfont\n");
    const std::string log = home.File(std::string(name) + ".txt");
    E2E::Running run = E2E::StartProgram("Kxft", {name}, work.path(), home.path(), log);
    close(run.input);  // a script that has ended: no answer comes
    run.input = -1;
    ASSERT_TRUE(E2E::WaitForText(log, "(loop.mf")) << TestUtil::ReadFile(log);
    kill(run.pid, SIGINT);
    EXPECT_EQ(E2E::FinishProgram(run), 1);
    const std::string output = TestUtil::ReadFile(log);
    EXPECT_NE(output.find("! Interruption.\n"), std::string::npos) << output;
    EXPECT_NE(output.find("*** CANCELLED ***\nThe requests from line 1 of " + std::string(name) +
                          " on were not made.\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("input two"), std::string::npos) << output;
    EXPECT_EQ(output.find("input three"), std::string::npos) << output;
    EXPECT_EQ(output.find("MakeTeXPK has finished."), std::string::npos) << output;
    EXPECT_EQ(TestUtil::Exists(work.File(name)), stays);
    EXPECT_FALSE(TestUtil::Exists(work.File("MakeTeXPK.log")));
  }
}

// The afm2tfm options dialog filled in by lines of a script: the extra
// options as "#3 text", the check boxes as "#N 1" (a box already ticked
// stays ticked); the first line that answers no field takes OK. The
// outputs take the names the options give them.
TEST_F(KxftConsoleTest, AFM2TFMDialogFilledInByLines) {
  TestUtil::WriteFile(work.File("tr.afm"),
                      "StartFontMetrics 2.0\nFontName Test-Roman\nXHeight 450\n"
                      "C 65 ; WX 600 ; N A ; B 0 0 600 700 ;\n"
                      "C 97 ; WX 500 ; N a ; B 0 0 500 450 ;\nEndFontMetrics\n");
  Outcome o = Kxft("/Tools/Run AFM2TFM\ntr.afm\n#3 -s .167\n#7 1\n#6 1\n/Show/Flags\n");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("#3 \"-s .167\""), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("#7 [x] Small caps"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("% Flags:"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Output file: tr-Slanted.tfm\nOutput VPL file: tr-Slanted-SmallCaps.vpl\n"
                          "Extra options: -V tr-Slanted-SmallCaps.vpl -s .167 tr-Slanted.tfm\n"),
            std::string::npos)
      << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File("tr-Slanted.tfm"))) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("tr-Slanted-SmallCaps.vpl"))) << o.output;
  EXPECT_FALSE(TestUtil::Exists(work.File("tr.tfm")));

  // The virtual font made from it maps to the raw font, not to itself.
  o = Kxft("/Tools/Run VPtoVF\ntr-Slanted-SmallCaps.vpl\n");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File("tr-Slanted-SmallCaps.vf"))) << o.output;
}

}  // namespace
