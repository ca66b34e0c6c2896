// One translation by tth: the argument vector and the command line shown
// for it, the folders of TTHINPUTS, the time taken, and what a run comes
// to when the translator works, is missing, fails, writes nothing or is
// cancelled. A shell script in the fixture's own folder stands in for tth.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Events.h"
#include "platform/System.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "tests/support/ConfigTestUtil.h"
#include "tests/webapp/KxwebFixture.h"
#include "tests/util/TestUtil.h"
#include "webapp/Kxweb.h"
#include "webapp/KxwebConfig.h"

namespace {

namespace C = KxwebConfig;
using Strings = std::vector<std::string>;

TEST(KxwebNamesTest, HTMLNameAndElapsedTime) {
  struct Name {
    const char* tex;
    const char* html;
  } names[] = {{"paper.tex", "paper.html"},
               {"a.b.tex", "a.b.html"},
               {".tex", ".tex.html"},
               {"notes", "notes.html"},
               {"a very long name of a document for the web.ltx",
                "a very long name of a document for the web.html"}};
  for (const Name& n : names) EXPECT_EQ(Kxweb::HTMLName(n.tex), n.html) << n.tex;
  struct Time {
    uint32_t ticks;
    const char* text;
  } times[] = {{83, "1.3"}, {59, "0.9"}, {60, "1.0"}, {0, "0.0"}, {3599, "59.9"}};
  for (const Time& t : times) EXPECT_EQ(Kxweb::ElapsedSeconds(t.ticks), t.text) << t.ticks;
}

// The commands tth names as unknown in its transcript, each once.
// The copy's name is given as the user's wherever it stands as a whole
// name; longer names that hold it stay.
TEST(KxwebNamesTest, TheCopysNameReadsAsTheUsers) {
  const struct {
    const char* text;
    const char* copy;
    const char* shown;
  } cases[] = {
      {"Translating notes.tex to notes.html\n", "notes.tex", "Translating notes.LTX to notes.html\n"},
      {"(notes.tex) notes.tex.\n", "notes.tex", "(notes.LTX) notes.LTX.\n"},
      {"mynotes.tex notes.texts sub/notes.tex notes.tex_1\n", "notes.tex",
       "mynotes.tex notes.texts sub/notes.tex notes.tex_1\n"},
      {"notes.tex", "notes.tex", "notes.LTX"},
      {"Translating ./-a.tex\n", "./-a.tex", "Translating ./-a.LTX\n"},
      {"same.tex\n", "", "same.tex\n"},
  };
  for (const auto& c : cases) {
    std::string user = std::string(c.copy).starts_with("./-") ? "./-a.LTX" : "notes.LTX";
    EXPECT_EQ(Kxweb::AsUsersName(c.text, c.copy, user), c.shown) << c.text;
  }
}

TEST(KxwebUnknownCommandsTest, NamesEachCommandOnce) {
  EXPECT_EQ(Kxweb::UnknownCommands("Translating a.tex to a.html\n"
                                   "**** Unknown command \\foo, (0 user-defined) Line 1\n"
                                   "**** Unknown command \\bar, (2 user-defined) Line 3\n"
                                   "**** Unknown command \\foo, (0 user-defined) Line 9\n"
                                   "**** Unknown parameter/dimension/glue command \\x= Line 4\n"),
            (std::vector<std::string>{"\\foo", "\\bar"}));
  EXPECT_TRUE(Kxweb::UnknownCommands("Number of lines processed approximately 4\n").empty());
}

// An HTML file that opens its html element must close it; raw output
// (tth's -r, a stand-in translator) has none to close.
TEST(KxwebCutShortTest, AnOpenedHTMLElementMustBeClosed) {
  struct Case {
    const char* html;
    bool cut;
  } cases[] = {
      {"<!DOCTYPE HTML>\n<html>\n<body>Text.</body>\n</html>\n", false},
      {"<HTML><BODY>Text.</BODY></HTML>  \r\n\n", false},
      {"<!DOCTYPE HTML>\n<html>\n<body>Te", true},
      {"<html>\n</html>\n<p>after</p>\n", true},
      {"<p>raw text</p>\n", false},
      {"", false},
  };
  TestUtil::TempDir dir;
  for (const Case& c : cases) {
    TestUtil::WriteFile(dir.File("made.html"), c.html);
    EXPECT_EQ(!Kxweb::CutShort(dir.File("made.html")).empty(), c.cut) << c.html;
  }
  EXPECT_FALSE(Kxweb::CutShort(dir.File("missing.html")).empty());
}

// The name and the options reach tth as words of their own, whatever
// they hold; the line shown in the terminal reads as the same command.
TEST(KxwebCommandTest, ArgumentVectorForEachSetting) {
  struct Case {
    const char* options;
    const char* name;
    Strings argv;
    const char* shown;
  } cases[] = {
      {"", "paper.tex", {"tth", "paper.tex"}, "tth paper.tex"},
      {"-L -w2", "paper.tex", {"tth", "-L", "-w2", "paper.tex"}, "tth -L -w2 paper.tex"},
      {" \t-e2  ", "paper.tex", {"tth", "-e2", "paper.tex"}, "tth -e2 paper.tex"},
      {"", "my paper.tex", {"tth", "my paper.tex"}, "tth my\\ paper.tex"},
      {"", "-n.tex", {"tth", "./-n.tex"}, "tth ./-n.tex"},
      {"", "a;rm x.tex", {"tth", "a;rm x.tex"}, "tth a\\;rm\\ x.tex"},
      {"$(reboot) `id`", "p.tex", {"tth", "$(reboot)", "`id`", "p.tex"},
       "tth $(reboot) `id` p.tex"},
      {"", "caf\xC3\xA9.tex", {"tth", "caf\xC3\xA9.tex"}, "tth caf\xC3\xA9.tex"},
      {"", "bad\xE9.tex", {"tth", "bad\xE9.tex"}, "tth bad\xE9.tex"},
  };
  for (const Case& c : cases) {
    C::tthoptions = c.options;
    EXPECT_EQ(Kxweb::TtHArguments(c.name), c.argv) << c.options << " " << c.name;
    EXPECT_EQ(Kxweb::TtHCommand(c.name), c.shown) << c.options << " " << c.name;
  }
  C::tthoptions.clear();
}

using KxwebRunTest = KxwebTest::ShellTest;

// The input folders as slash paths ending with "/"; relative ones lie in
// the application folder; a home folder at the start is put in.
TEST_F(KxwebRunTest, TTHInputsFromTheInputFolders) {
  std::string value;
  EXPECT_FALSE(Kxweb::TTHInputs(value));
  std::string hfs = KxExtras::PathFromDirID(docs.vol(), docs.dir());
  C::texlist = {{hfs}, {"inputs"}, {"/abs/"}, {":In:"}};
  ASSERT_TRUE(Kxweb::TTHInputs(value));
  std::string appdir = KxExtras::unxappdir;
  EXPECT_EQ(value, docs.path() + "/:" + appdir + "inputs:/abs/:" + appdir + "In/");
  ConfigTestUtil::ScopedEnv home("HOME", "/home/someone");
  C::texlist = {{"~/tex/"}};
  ASSERT_TRUE(Kxweb::TTHInputs(value));
  EXPECT_EQ(value, "/home/someone/tex/");
}

// Each entry brings 256 bytes of room; the entries after one that does
// not fit are left out.
TEST_F(KxwebRunTest, PathsBeyondTheRoomOfTTHInputsAreLeftOut) {
  std::string longpath = "/" + std::string(500, 'x') + "/";
  C::texlist = {{longpath}, {longpath + "y/"}, {"/b/"}};
  uint32_t beeps = Platform::BeepCount();
  std::string value;
  ASSERT_TRUE(Kxweb::TTHInputs(value));
  EXPECT_EQ(value, longpath);
  EXPECT_EQ(Platform::BeepCount(), beeps + 1);  // the Warning
}

class KxwebOutcomeTest : public KxwebTest::ShellTest {
 protected:
  void SetUp() override {
    KxwebTest::ShellTest::SetUp();
    Kxweb::Initialize();
    TestUtil::WriteFile(docs.File("paper.tex"), "Hello \\TeX.\n");
    EnterDocs();
    Kxweb::TeXname = "paper.tex";
    KxExtras::GetCurrDir(Kxweb::TeXvol, Kxweb::TeXdir);
    TestUtil::ClearTerminal();
    beeps_ = Platform::BeepCount();
  }
  bool Run() {
    bool ok = Kxweb::CallTtH();
    text_ = TestUtil::TerminalText();
    return ok;
  }
  uint32_t Beeps() const { return Platform::BeepCount() - beeps_; }
  // A translator that writes NAME.html for NAME.tex.
  static constexpr const char* kWorking =
      "echo \"Translating $1\"\nfor a in \"$@\"; do echo \"[$a]\"; done\n"
      "echo \"inputs=$TTHINPUTS\"\necho \"path=$PATH\"\necho \"<p>translated</p>\" > \"${1%.tex}.html\"\n";
  std::string text_;

 private:
  uint32_t beeps_ = 0;
};

TEST_F(KxwebOutcomeTest, ASuccessfulRun) {
  WriteTranslator(kWorking);
  C::texlist = {{"/some/inputs/"}};
  ASSERT_TRUE(Run()) << text_;
  EXPECT_EQ(Beeps(), 0u);
  EXPECT_NE(text_.find("Running: tth paper.tex\nCurrent directory: " + docs.path() +
                       "/\n\nTranslating paper.tex\n[paper.tex]\ninputs=" + docs.path() +
                       "/:/some/inputs/\npath=" + bin.path() +
                       ":" + KxExtras::unxappdir + "TtH/Unix\n"),
            std::string::npos)
      << text_;
  EXPECT_NE(text_.find("\nTime elapsed: 0."), std::string::npos) << text_;
  // The HTML declares its character set, at the start when it has no head.
  EXPECT_EQ(TestUtil::ReadFile(docs.File("paper.html")),
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n<p>translated</p>\n");
  EXPECT_EQ(Kxweb::htmlname, "paper.html");
  EXPECT_FALSE(Kxweb::shell.quit);
  FileIO::FinderInfo info;
  ASSERT_EQ(FileIO::GetFileInfo("paper.html", Kxweb::htmlvol, Kxweb::htmldir, info), 0);
  // A file system without user attributes keeps no type and creator.
  if (info.type != 0) {
    EXPECT_EQ(Platform::FourCCText(info.type), "TEXT");
    EXPECT_EQ(Platform::FourCCText(info.creator), "????");
  }
  // The menus are enabled again.
  EXPECT_TRUE(Platform::MenuItemEnabled(Kxweb::kFileMenu, Kxweb::kTranslateItem));
}

// Names beyond ASCII: tth gets their bytes, and the terminal shows them,
// the folder and what tth writes as they are, also where a long line of
// tth's output is cut into pieces.
TEST_F(KxwebOutcomeTest, NamesBeyondASCIIReadTheSameInTheTerminal) {
  std::string longLine;
  for (int k = 0; k < 300; ++k) longLine += "\xC3\xA9\xE2\x80\x93";  // e acute, en dash
  TestUtil::WriteFile(bin.File("said"), longLine + "\n");
  WriteTranslator(std::string(kWorking) + "/bin/cat '" + bin.File("said") + "'\n");
  std::string folder = docs.File("caf\xC3\xA9 x");
  std::filesystem::create_directories(folder);
  TestUtil::WriteFile(folder + "/r\xC3\xA9sum\xC3\xA9.tex", "Hello.\n");
  KxExtras::DirOfUnixPath(folder, Kxweb::TeXvol, Kxweb::TeXdir);
  KxExtras::SetDefaultDir(Kxweb::TeXvol, Kxweb::TeXdir);
  Kxweb::TeXname = "r\xC3\xA9sum\xC3\xA9.tex";
  ASSERT_TRUE(Run()) << text_;
  EXPECT_NE(text_.find("Running: tth r\xC3\xA9sum\xC3\xA9.tex\nCurrent directory: " +
                       docs.path() + "/caf\xC3\xA9\\ x/\n\nTranslating r\xC3\xA9sum\xC3\xA9.tex\n"
                       "[r\xC3\xA9sum\xC3\xA9.tex]\n"),
            std::string::npos)
      << text_;
  std::string shown;
  for (char c : text_)
    if (c != '\n') shown += c;
  EXPECT_NE(shown.find(longLine), std::string::npos) << text_;
  EXPECT_TRUE(TestUtil::Exists(folder + "/r\xC3\xA9sum\xC3\xA9.html"));
}

// Every way of not getting a fresh HTML file: the reason, quoting tth
// where it said one, that no HTML file was written, a beep, the time, and
// none of the automatic actions.
TEST_F(KxwebOutcomeTest, RunsThatMakeNoHTMLFile) {
  struct Case {
    const char* what;
    const char* translator;  // null: there is no tth
    const char* shown;
    bool oldFile;
  } cases[] = {
      {"missing", nullptr, "tth could not be run: it is not in any folder of unix_path (", false},
      {"failing", "echo '**** Invalid switch or file'\nexit 1\n",
       "tth gave up (exit status 1): **** Invalid switch or file", false},
      {"scanner", "echo 'fatal flex scanner internal error--end of buffer missed' >&2\nexit 2\n",
       "tth gave up: fatal flex scanner internal error--end of buffer missed", false},
      {"giving up", "echo '**** Error! Fatal! Negative closure count, line:3'\necho '<html>' > paper.html\n",
       "tth gave up: **** Error! Fatal! Negative closure count, line:3", false},
      {"scanner stopped", "echo '<html>' > paper.html\n"
       "echo 'fatal flex scanner internal error--end of buffer missed' >&2\nexit 2\n",
       "tth gave up: fatal flex scanner internal error--end of buffer missed", false},
      {"crash", "echo 'HTML Title constructed as:Text'\nkill -SEGV $$\n", "tth crashed (signal 11", false},
      {"silent", "exit 0\n", "tth wrote no HTML file.", false},
      {"stale", "echo nothing new\n", "tth wrote no HTML file.\nNo HTML file was written; the earlier paper.html is as it was.", true},
  };
  C::autoquit = true;
  for (const Case& c : cases) {
    std::remove(bin.File("tth").c_str());
    std::remove(docs.File("paper.html").c_str());
    if (c.translator) WriteTranslator(c.translator);
    if (c.oldFile) TestUtil::WriteFile(docs.File("paper.html"), "from an earlier run\n");
    uint32_t before = Platform::BeepCount();
    EXPECT_FALSE(Run()) << c.what << "\n" << text_;
    EXPECT_NE(text_.find(c.shown), std::string::npos) << c.what << "\n" << text_;
    // Where tth was looked for, and where it comes from.
    if (!c.translator) {
      // On lines of their own, none wider than the terminal shows.
      EXPECT_NE(text_.find("unix_path (\n" + bin.path()), std::string::npos) << text_;
      EXPECT_NE(text_.find(").\nInstall it (the Debian package tth"), std::string::npos) << text_;
    }
    EXPECT_NE(text_.find("No HTML file was written"), std::string::npos) << c.what << "\n" << text_;
    EXPECT_NE(text_.find("\nTime elapsed: "), std::string::npos) << c.what;
    EXPECT_EQ(Platform::BeepCount(), before + 1) << c.what;
    EXPECT_FALSE(Kxweb::shell.quit) << c.what;
  }
}

// A run that wrote its HTML file has translated the document: unknown
// commands and an exit status other than 0 are warnings, and the
// automatic actions follow. A LaTeX file named .LTX reaches tth as a
// .tex file, whose HTML file takes the document's name.
TEST_F(KxwebOutcomeTest, WarningsWithAnHTMLFileAreASuccess) {
  WriteTranslator(std::string(kWorking) +
                  "printf '%s\\n' '**** Unknown command \\foo, (0 user-defined) Line 1'\n"
                  "printf '%s\\n' '**** Unknown command \\bar, (0 user-defined) Line 2'\nexit 3\n");
  C::autoquit = true;
  ASSERT_TRUE(Run()) << text_;
  EXPECT_EQ(Beeps(), 0u);
  EXPECT_NE(text_.find("**** Unknown command \\foo, (0 user-defined) Line 1\n"), std::string::npos) << text_;
  EXPECT_NE(text_.find("*** WARNING ***\ntth ended with exit status 3; its HTML file was written all "
                       "the same.\n"),
            std::string::npos)
      << text_;
  EXPECT_NE(text_.find("*** WARNING ***\ntth does not know these commands, and their text may be "
                       "missing: \\foo \\bar\n"),
            std::string::npos)
      << text_;
  EXPECT_NE(TestUtil::ReadFile(docs.File("paper.html")).find("translated"), std::string::npos);
  EXPECT_TRUE(Kxweb::shell.quit);

  // tth writes NAME.html only for a NAME.tex it was given; what it says
  // names the document as the user does.
  Kxweb::shell.quit = false;
  WriteTranslator(kWorking);
  for (const char* name : {"notes.LTX", "thesis.ltx", "old.TEX"}) {
    TestUtil::WriteFile(docs.File(name), "\\documentclass{article}\n");
    Kxweb::TeXname = name;
    ASSERT_TRUE(Run()) << name << "\n" << text_;
    std::string stem = std::string(name).substr(0, std::string(name).find('.'));
    EXPECT_NE(text_.find("\nTranslating " + std::string(name) + "\n[" + name + "]\n"), std::string::npos)
        << name << "\n" << text_;
    EXPECT_TRUE(TestUtil::Exists(docs.File(stem + ".html"))) << name;
  }
}

TEST_F(KxwebOutcomeTest, AutoQuitAfterASuccess) {
  WriteTranslator(kWorking);
  C::autoquit = true;
  ASSERT_TRUE(Run()) << text_;
  EXPECT_TRUE(Kxweb::shell.quit);
}

// Esc while tth runs: the translator is ended and the run is cancelled.
TEST_F(KxwebOutcomeTest, ACancelEndsTheTranslator) {
  WriteTranslator("echo started\n/bin/sleep 5\necho late > paper.html\n");
  // The polls of the run come with the ticks of the real clock; the
  // first may serve a window's events before the key.
  Platform::UseVirtualClock(false);
  Platform::PostKey(Platform::kEscapeChar);
  EXPECT_FALSE(Run()) << text_;
  Platform::UseVirtualClock(true);
  EXPECT_NE(text_.find("*** CANCELLED ***"), std::string::npos) << text_;
  EXPECT_NE(text_.find("\nTime elapsed: "), std::string::npos) << text_;
  EXPECT_FALSE(TestUtil::Exists(docs.File("paper.html")));
  EXPECT_EQ(Beeps(), 1u);
}

// Ctrl-C at a terminal interrupts tth too, which may end before the
// program has taken the key: the user's cancel all the same, never a
// crash.
TEST_F(KxwebOutcomeTest, AnInterruptedTranslatorIsTheUsersCancel) {
  TestUtil::WriteFile(docs.File("paper.html"), "earlier\n");
  WriteTranslator("echo started\necho late > \"${1%.tex}.html\"\nkill -INT $$\n");
  EXPECT_FALSE(Run()) << text_;
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_NE(text_.find("started\n*** CANCELLED ***\n"), std::string::npos) << text_;
  EXPECT_EQ(text_.find("crashed"), std::string::npos) << text_;
  EXPECT_EQ(text_.find("No HTML file was written"), std::string::npos) << text_;
  EXPECT_EQ(TestUtil::ReadFile(docs.File("paper.html")), "earlier\n");
  EXPECT_EQ(Beeps(), 1u);
}

// Ctrl-C after tth ended, while the program still finishes the HTML
// file: the cancel is taken before the earlier file is replaced.
TEST_F(KxwebOutcomeTest, ACancelAfterTheTranslatorEndedKeepsTheEarlierFile) {
  TestUtil::WriteFile(docs.File("paper.html"), "earlier\n");
  static std::string pidFile;
  pidFile = bin.File("translator.pid");
  WriteTranslator("echo \"<p>translated</p>\" > \"${1%.tex}.html\"\necho $$ > '" + pidFile + "'\n");
  // The key comes once tth has ended and has been waited for.
  const auto before = LowLevel::EventProc;
  LowLevel::EventProc = [] {
    const std::string pid = TestUtil::Exists(pidFile) ? TestUtil::ReadFile(pidFile) : "";
    if (!pid.empty() && kill(pid_t(std::stoi(pid)), 0) != 0) LowLevel::interrupted = true;
  };
  const bool ok = Run();
  LowLevel::EventProc = before;
  EXPECT_FALSE(ok) << text_;
  EXPECT_NE(text_.find("*** CANCELLED ***"), std::string::npos) << text_;
  EXPECT_EQ(TestUtil::ReadFile(docs.File("paper.html")), "earlier\n");
}

// A document that names a file in a hidden folder outside its own folder
// (by an absolute or a ../ path, directly or from a file of its folder it
// names) is not handed to tth: the run fails and says why. A hidden file
// of the document's own folder, a hidden name that is no file and a path
// the text only mentions are no reason.
TEST_F(KxwebOutcomeTest, AFileInAHiddenPlaceOutsideIsRefused) {
  TestUtil::TempDir home;
  std::filesystem::create_directories(home.File(".ssh"));
  TestUtil::WriteFile(home.File(".ssh/id_rsa"), "PRIVATE\n");
  std::filesystem::create_directories(docs.File(".own"));
  TestUtil::WriteFile(docs.File(".own/part.tex"), "own part\n");
  const std::string key = home.File(".ssh/id_rsa");
  const std::string up = std::filesystem::relative(home.File(".ssh/id_rsa"), docs.path()).string();
  WriteTranslator(kWorking);
  struct Case {
    const char* what;
    std::string text;
    bool refused;
  } cases[] = {
      {"an absolute path", "Start \\input " + key + " End.\n", true},
      {"a ../ path", "Start \\input " + up + " End.\n", true},
      {"a LaTeX argument", "\\documentclass{article}\\begin{document}\\input{" + key + "}\\end{document}\n", true},
      {"a name in a macro", "\\def\\k{" + key + "}\\input\\k\n", true},
      {"a file of the folder that names it", "\\input sub/chapter\n", true},
      {"a hidden file of the document's folder", "\\input .own/part\n", false},
      {"a hidden name that is no file", "\\input /nowhere/.ssh/id_rsa\n", false},
      {"a path the text only mentions", "Keep " + key + " safe.\n", false},
  };
  std::filesystem::create_directories(docs.File("sub"));
  TestUtil::WriteFile(docs.File("sub/chapter.tex"), "Chapter \\input " + key + "\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestUtil::WriteFile(docs.File("paper.tex"), c.text);
    TestUtil::WriteFile(docs.File("paper.html"), "earlier\n");
    TestUtil::ClearTerminal();
    const bool ok = Run();
    EXPECT_EQ(ok, !c.refused) << text_;
    if (c.refused) {
      EXPECT_EQ(text_.find("Translating"), std::string::npos) << "tth ran\n" << text_;
      EXPECT_NE(text_.find("tth may not read "), std::string::npos) << text_;
      EXPECT_NE(text_.find("it lies in a hidden place outside the document's folder."), std::string::npos) << text_;
      EXPECT_EQ(TestUtil::ReadFile(docs.File("paper.html")), "earlier\n");
    }
  }
}

// tth gives up in several spellings of its fatal error, all with exit
// status 0: each fails the run, and the earlier HTML file stays; a line
// that only mentions the words is no such error.
TEST_F(KxwebOutcomeTest, EverySpellingOfAFatalErrorFailsTheRun) {
  struct Case {
    const char* said;
    bool fails;
  } cases[] = {
      {"**** Error: Fatal error in file", true},
      {"**** Error: FATAL. Scan buffers nested too deeply. Infinite loop?", true},
      {"**** Error Fatal: end of file in a group", true},
      {"**** Error! Fatal! Too many arguments", true},
      {"Error: Fatal! no input", true},
      {"fatal error - scanner input buffer overflow", true},
      {"flex scanner push-back overflow", true},
      {"input in flex scanner failed", true},
      {"out of dynamic memory in yy_create_buffer()", true},
      {"An error is seldom fatal, says the text.", false},
      {"**** Warning: fatal lines ahead", false},
  };
  for (const Case& c : cases) {
    TestUtil::WriteFile(docs.File("paper.html"), "earlier\n");
    WriteTranslator(std::string("echo '") + c.said + "'\n" + kWorking);
    EXPECT_EQ(Run(), !c.fails) << c.said << "\n" << text_;
    std::string html = TestUtil::ReadFile(docs.File("paper.html"));
    EXPECT_EQ(html == "earlier\n", c.fails) << c.said << "\n" << html;
  }
}

// The HTML file goes into the document's folder as every output does: a
// link there is replaced, never written through; a name that reads as a
// switch reaches the translator as a path.
TEST_F(KxwebOutcomeTest, TheHTMLFileReplacesALinkAndNamesAreNoSwitches) {
  TestUtil::TempDir outside;
  TestUtil::WriteFile(outside.File("notes.txt"), "the user's own file\n");
  std::filesystem::create_symlink(outside.File("notes.txt"), docs.File("paper.html"));
  WriteTranslator(kWorking);
  ASSERT_TRUE(Run()) << text_;
  EXPECT_EQ(TestUtil::ReadFile(outside.File("notes.txt")), "the user's own file\n");
  EXPECT_FALSE(std::filesystem::is_symlink(docs.File("paper.html")));
  EXPECT_NE(TestUtil::ReadFile(docs.File("paper.html")).find("translated"), std::string::npos);

  TestUtil::WriteFile(docs.File("-x.tex"), "Hello.\n");
  Kxweb::TeXname = "-x.tex";
  ASSERT_TRUE(Run()) << text_;
  EXPECT_NE(text_.find("[./-x.tex]"), std::string::npos) << text_;
  EXPECT_TRUE(TestUtil::Exists(docs.File("-x.html")));
  // Nothing of the translator's work is left beside the documents.
  for (const auto& e : std::filesystem::directory_iterator(docs.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// The disk fills while the HTML file is copied into the document's
// folder: the run fails with a message, and the earlier file stays. (The
// copy's files may grow to 4 KB only; the stand-in lifts that limit for
// itself, as a translator writing on another disk would not meet it.)
TEST_F(KxwebOutcomeTest, AShortCopyFailsAndKeepsTheEarlierFile) {
  TestUtil::WriteFile(docs.File("paper.html"), "earlier\n");
  WriteTranslator(
      "ulimit -f unlimited\ni=0\nwhile [ $i -lt 2000 ]; do echo \"<p>paragraph $i</p>\"; "
      "i=$((i+1)); done > \"${1%.tex}.html\"\n");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool ok = Kxweb::CallTtH();
    std::string text = TestUtil::TerminalText();
    _exit(!ok && text.find("*** Could not write ") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(TestUtil::ReadFile(docs.File("paper.html")), "earlier\n");
}

// SIGTERM while tth runs: the translator ends with the program, its work
// folder goes, and the earlier HTML file stays as it was.
TEST_F(KxwebOutcomeTest, AnEndingSignalEndsTheTranslatorToo) {
  TestUtil::TempDir work;
  setenv("TMPDIR", work.path().c_str(), 1);
  TestUtil::WriteFile(docs.File("paper.html"), "earlier\n");
  std::string pidFile = bin.File("translator.pid");
  WriteTranslator("echo $$ > '" + pidFile + ".new'; /bin/mv '" + pidFile + ".new' '" + pidFile +
                  "'\necho partial > \"${1%.tex}.html\"\nexec /bin/sleep 30\n");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Kxweb::CallTtH();
    _exit(0);
  }
  for (int k = 0; k < 3000 && !TestUtil::Exists(pidFile); ++k) usleep(10000);
  if (!TestUtil::Exists(pidFile)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    FAIL() << "the translator did not start";
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  unsetenv("TMPDIR");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  pid_t translator = std::atoi(TestUtil::ReadFile(pidFile).c_str());
  ASSERT_GT(translator, 0);
  // Ended and waited for by the program: no such process any more.
  EXPECT_NE(kill(translator, 0), 0);
  EXPECT_EQ(TestUtil::ReadFile(docs.File("paper.html")), "earlier\n");
  EXPECT_TRUE(std::filesystem::is_empty(work.path()));
  for (const auto& e : std::filesystem::directory_iterator(docs.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

}  // namespace
