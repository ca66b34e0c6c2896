// The shells driven from the console as a person drives them: documents
// on the command line, menu lines on standard input, --help.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <string>
#include <vector>

#include "tests/e2e/RunProgram.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

using E2E::Outcome;
using E2E::RunProgram;

class ShellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestUtil::WriteFile(work.File("hello.tex"), "Hello, world.\\bye\n");
  }
  bool Has(const Outcome& o, const std::string& text) {
    return o.output.find(text) != std::string::npos;
  }
  TestUtil::TempDir home;
  TestUtil::TempDir work;
};

TEST_F(ShellsTest, HelpListsTheCommandLineFormsOfEachProgram) {
  struct Case {
    const char* program;
    std::vector<const char*> forms;
  } cases[] = {{"Kxset", {"Kxset [--console] [FILE...]", "--print FILE...", "--ini [FIRST LINE]"}},
               {"Kxft", {"Kxft [--console] [FILE...]", "Kxft --help"}},
               {"Kxweb", {"Kxweb [--console] [FILE...]", "Kxweb --help"}}};
  for (const auto& c : cases) {
    Outcome o = RunProgram(c.program, {"--help"}, work.path(), home.path());
    EXPECT_EQ(o.status, 0) << c.program;
    for (const char* form : c.forms) EXPECT_TRUE(Has(o, form)) << c.program << ": " << o.output;
    // --help starts nothing: no banner, no configuration.
    EXPECT_FALSE(Has(o, "version 6.0")) << o.output;
  }
}

// A TeX file on the command line is typeset; a DVI file is viewed, never
// typeset, so its transcript stays as it was.
TEST_F(ShellsTest, KxsetOpensDocumentsByTheirKind) {
  Outcome o = RunProgram("Kxset", {"--console", "hello.tex"}, work.path(), home.path());
  ASSERT_EQ(o.status, 0) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("hello.dvi"))) << o.output;
  std::string log = TestUtil::ReadFile(work.File("hello.log"));
  o = RunProgram("Kxset", {"hello.dvi"}, work.path(), home.path());
  EXPECT_FALSE(Has(o, "This is TeX")) << o.output;
  EXPECT_FALSE(Has(o, "Couldn't open")) << o.output;
  EXPECT_EQ(TestUtil::ReadFile(work.File("hello.log")), log);
  // A failing document gives the exit status 1.
  TestUtil::WriteFile(work.File("bad.tex"), "\\batchmode\\undefined\\bye\n");
  o = RunProgram("Kxset", {"bad.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
}

// A drop list's quit ends a console run with the list's status, whatever
// quit events the console queued meanwhile; before it, "front" naming the
// program's own signature finds it running.
TEST_F(ShellsTest, KxsetEndsWhereADropListQuits) {
  const struct {
    const char* list;
    bool typeset;
  } cases[] = {{"quit tex", false}, {"\"front,KXST\" tex quit", true}};
  for (const auto& c : cases) {
    TestUtil::TempDir folder;
    TestUtil::WriteFile(folder.File("drop.config"), std::string("drop_tex = ") + c.list + "\n");
    TestUtil::WriteFile(folder.File("q.tex"), "Hello.\\bye\n");
    E2E::Running run = E2E::StartProgram("Kxset", {"q.tex"}, folder.path(), home.path(),
                                         folder.File("output.txt"));
    EXPECT_EQ(E2E::FinishProgram(run), 0) << c.list << "\n" << TestUtil::ReadFile(folder.File("output.txt"));
    EXPECT_EQ(TestUtil::Exists(folder.File("q.dvi")), c.typeset) << c.list;
    EXPECT_FALSE(Has({0, TestUtil::ReadFile(folder.File("output.txt"))}, "not running")) << c.list;
  }
}

// A configuration folder that cannot be made: each program says which
// file it could not make and why, and still reads its Default
// configuration, so that a TeX document is typeset as ever.
TEST_F(ShellsTest, ProgramsRunWithPreferencesThatCannotBeStored) {
  TestUtil::WriteFile(home.File("plain"), "");
  const std::string unwritable = home.File("plain") + "/config";
  TestUtil::WriteFile(work.File("doc.tex"), "Hello.\\bye\n");
  const struct {
    const char* program;
    std::vector<std::string> args;
  } cases[] = {{"Kxset", {"doc.tex"}}, {"Kxft", {}}, {"Kxweb", {}}};
  for (const auto& c : cases) {
    Outcome o = RunProgram(c.program, c.args, work.path(), unwritable);
    EXPECT_EQ(o.status, 0) << c.program << ": " << o.output;
    EXPECT_TRUE(Has(o, "Could not create preferences file! " + unwritable)) << o.output;
    EXPECT_TRUE(Has(o, "Not a directory")) << o.output;
    EXPECT_FALSE(Has(o, "Could not open the default config file")) << o.output;
  }
  EXPECT_TRUE(TestUtil::Exists(work.File("doc.dvi")));
}

// A configuration folder the user has made read-only stays read-only: the
// programs never widen its access rights to write their preferences.
TEST_F(ShellsTest, ProgramsLeaveTheRightsOfAnExistingConfigurationFolder) {
  const std::string folder = home.File("config");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
  TestUtil::WriteFile(work.File("doc.tex"), "Hello.\\bye\n");
  for (const char* program : {"Kxset", "Kxft", "Kxweb"}) {
    std::vector<std::string> args;
    if (std::string(program) == "Kxset") args.push_back("doc.tex");
    Outcome o = RunProgram(program, args, work.path(), folder);
    EXPECT_EQ(o.status, 0) << program << ": " << o.output;
    struct stat status;
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0500u) << program;
  }
  EXPECT_TRUE(TestUtil::Exists(work.File("doc.dvi")));
  chmod(folder.c_str(), 0700);
}

// Menu lines reach each menu's commands: the TeX file chosen in the open
// dialog is typeset, the settings are listed, the View item answers, and
// a quit ends the run.
TEST_F(ShellsTest, KxsetTakesMenuLinesFromTheConsole) {
  Outcome o = RunProgram("Kxset", {}, work.path(), home.path(),
                         "/TeX/1\nhello.tex\n/Show/Keyboard\n/View/2\n/Picture view.png\n"
                         "/TeX/Auto Detect\n/File/Check Recent\n/Config/Show\n/Quit\n");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(Has(o, "Output written on hello.dvi (1 page")) << o.output;
  EXPECT_TRUE(Has(o, "% Keyboard shortcuts:")) << o.output;
  EXPECT_TRUE(Has(o, "Picture written: view.png")) << o.output;
  EXPECT_TRUE(Has(o, "Checking files in \"TeX...\" submenu")) << o.output;
  EXPECT_TRUE(Has(o, "% Files and folders:")) << o.output;
  // The screen encodings' list is text: a code drawn as byte 0 is shown
  // by its number, and the line goes on (the ligatures and the dagger).
  EXPECT_TRUE(Has(o, "\\022 \\000  \\023 \"\xEF\xAC\x81\"")) << o.output;
  EXPECT_FALSE(Has(o, std::string(1, '\0'))) << o.output;
  EXPECT_TRUE(Has(o, "\\027 \"\xE2\x80\xA0\"")) << o.output;
  EXPECT_FALSE(Has(o, "No such menu item")) << o.output;
  // The next console run takes no document from this one: "/TeX/2" has
  // nothing to typeset, and the run says so in its exit status.
  o = RunProgram("Kxset", {}, work.path(), home.path(), "/TeX/2\n");
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_TRUE(Has(o, "Menu item not available now: /TeX/TeX ?.tex")) << o.output;
  EXPECT_FALSE(Has(o, "(hello.tex [1]")) << o.output;
}

// A line naming a menu lists its items as the lines that choose them
// ("/" lists every menu, submenus' items below their item), so that a
// script can find what each program offers; each listed line chooses
// its item.
TEST_F(ShellsTest, MenuLinesListTheMenus) {
  struct Case {
    const char* program;
    const char* input;
    std::vector<std::string> listed;
    std::vector<std::string> unlisted;
  } cases[] = {
      {"Kxset", "/\n/Quit\n", {"/Apple/1 About Kxset", "/TeX/1 TeX File", "/File/5 Page Setup", "/File/3/1 Remove All Items"},
       {"/File/6 "}},
      {"Kxset", "/view\n/Quit\n", {"/View/1 View DVI File"}, {"/TeX/1 "}},
      {"Kxft", "/Config/\n/Config/1/3\n/Quit\n", {"/Config/1 Show", "/Config/1/5 Metafont Parameters",
       "/Config/2 Edit Local", "% Files and folders:"}, {"/MF/1 "}},
      {"Kxweb", "/\n/Quit\n", {"/Apple/1 About Kxweb"}, {}},
  };
  for (const Case& c : cases) {
    Outcome o = RunProgram(c.program, {}, work.path(), home.path(), c.input);
    EXPECT_EQ(o.status, 0) << c.program << " " << c.input << o.output;
    for (const std::string& text : c.listed) EXPECT_TRUE(Has(o, text)) << c.program << ": " << text << "\n" << o.output;
    for (const std::string& text : c.unlisted) EXPECT_FALSE(Has(o, text)) << c.program << ": " << text << "\n" << o.output;
    EXPECT_FALSE(Has(o, "No such menu item")) << o.output;
  }
}

// A new installation's recent lists name the sample documents that come
// with it: each is there, and the PostScript ones run in Ghostscript.
TEST_F(ShellsTest, TheDefaultRecentDocumentsAreThere) {
  Outcome o = RunProgram("Kxset", {}, work.path(), home.path(), "/File/Check Recent\n/Quit\n");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(Has(o, "Checking files in \"Send PostScript...\" submenu")) << o.output;
  EXPECT_TRUE(Has(o, "All items are ok.")) << o.output;
  EXPECT_FALSE(Has(o, "does not exist")) << o.output;
  if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
  for (const char* ps : {"errhandler.ps", "fontlist.ps", "info.ps"}) {
    std::string path = std::string(KX_APP_DIR) + "/TeX/PS/" + ps;
    std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + path + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ps;
  }
}

// The Tools menu's converter in the console: its options dialog takes its
// default answer (Save), and the PostScript file beside the DVI file
// shows the page's glyphs and rule.
TEST_F(ShellsTest, KxsetConvertsFromTheToolsMenu) {
  if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
  TestUtil::WriteFile(work.File("demo.tex"),
                      "\\footline={}\\font\\demo=kxdemo \\demo ALTO\\par\n"
                      "\\noindent\\vrule width 100pt height 20pt\\bye\n");
  Outcome o = RunProgram("Kxset", {}, work.path(), home.path(), "/TeX/1\ndemo.tex\n/Tools/DVIPS\n/Quit\n");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(Has(o, "Input file: " + work.File("demo.dvi"))) << o.output;
  EXPECT_FALSE(Has(o, "not found")) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("demo.ps"))) << o.output;
  std::string messages;
  Render::Image page = Render::Page(work.File("demo.ps"), 1, 72, messages);
  EXPECT_EQ(messages, "");
  // The rule alone is 100pt by 20pt; the glyphs add to it.
  EXPECT_GT(page.BlackCount(), 100 * 20) << o.output;
}

// The page tools in the console: each asks for its output's name and its
// options on the terminal, and the PostScript tool's output is the next
// tool's input. A page tool offers a new name beside its input, so that
// Return keeps the input.
TEST_F(ShellsTest, KxsetPageToolsFromTheConsole) {
  TestUtil::WriteFile(work.File("four.tex"),
                      "\\footline={}\\font\\demo=kxdemo \\demo A\\vfill\\eject B\\vfill\\eject "
                      "O\\vfill\\eject L\\bye\n");
  Outcome o = RunProgram("Kxset", {}, work.path(), home.path(),
                         "/TeX/1\nfour.tex\n/Tools/DVIDVI\n\n-r\n/Tools/DVIPS\n"
                         "/Tools/PSnup\nup\n-2\n/Tools/PSselect\n\n1\n/Quit\n");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(Has(o, "[4] [3] [2] [1]")) << o.output;
  EXPECT_NE(TestUtil::ReadFile(work.File("up.ps")).find("%%Pages: 2"), std::string::npos) << o.output;
  EXPECT_TRUE(Has(o, "Input file: " + work.File("up.ps"))) << o.output;
  EXPECT_TRUE(Has(o, "Output file [up-psselect.ps]: ")) << o.output;
  EXPECT_NE(TestUtil::ReadFile(work.File("up-psselect.ps")).find("%%Pages: 1"), std::string::npos) << o.output;
  EXPECT_FALSE(TestUtil::Exists(work.File("tmp-up.ps")));
}

// A document whose path is longer than 255 bytes is remembered whole, as
// the last TeX file and in the recent list, and offered by the next run.
TEST_F(ShellsTest, ADocumentWithALongPathIsRememberedWhole) {
  std::string folder = work.path();
  for (int k = 0; k < 10; ++k) folder += "/a_folder_with_a_rather_long_name_" + std::to_string(k);
  ASSERT_GT(folder.size(), 300u);
  std::filesystem::create_directories(folder);
  TestUtil::WriteFile(folder + "/deep.tex", "Deep.\\bye\n");
  Outcome o = RunProgram("Kxset", {"--console", "deep.tex"}, folder, home.path());
  ASSERT_EQ(o.status, 0) << o.output;
  const std::string prefs = TestUtil::ReadFile(home.File("Kxset.prefs"));
  const std::string tail = "a_folder_with_a_rather_long_name_9:deep.tex\"";
  EXPECT_NE(prefs.find("250 \"Old TeX file\" \"Macintosh HD:"), std::string::npos) << prefs;
  size_t first = prefs.find(tail);
  ASSERT_NE(first, std::string::npos) << prefs;
  EXPECT_NE(prefs.find(tail, first + 1), std::string::npos) << prefs;  // the recent list's item too
  o = RunProgram("Kxset", {}, work.path(), home.path(), "/TeX Recent\n/Quit\n");
  EXPECT_TRUE(Has(o, " deep.tex\n")) << o.output;
}

// A run's closing note on the log: tracing that went only to the log is
// no error, an error is one.
TEST_F(ShellsTest, TheEndOfARunSaysWhatTheLogHolds) {
  const struct {
    const char* text;
    int status;
    const char* said;
    const char* notSaid;
  } cases[] = {
      {"\\tracingparagraphs=1 \\tracingonline=0 Traced.\\par\\bye\n", 0, "(the log file tells more)\n",
       "went wrong"},
      {"\\scrollmode\\undefined\\bye\n", 1, "(the log file tells more about what went wrong)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TestUtil::WriteFile(work.File("note.tex"), c.text);
    Outcome o = RunProgram("Kxset", {"note.tex"}, work.path(), home.path());
    EXPECT_EQ(o.status, c.status) << o.output;
    EXPECT_TRUE(Has(o, c.said)) << o.output;
    if (*c.notSaid) {
      EXPECT_FALSE(Has(o, c.notSaid)) << o.output;
    }
  }
}

// Where the configured editor is not installed, $EDITOR gets the file:
// at the line for "e" at TeX's error prompt, INITEX's as well (without a
// word about the current folder, which an INITEX run has of its own), and
// from the extra tool that hands the TeX file to the editor's signature,
// as Edit > Edit does (no question for an application). The console
// waits until the editor has ended (it has the terminal) before the run
// goes on and ends.
TEST_F(ShellsTest, KxsetHandsFilesToTheEditorOfTheEnvironment) {
  for (const char* editor : {"emacs", "gedit", "kate"})
    for (const char* folder : {"/usr/local/bin/", "/usr/bin/", "/bin/"})
      if (access((std::string(folder) + editor).c_str(), X_OK) == 0)
        GTEST_SKIP() << "the configured editor " << editor << " is installed";
  std::string log = work.File("editor.log");
  TestUtil::WriteFile(work.File("editor"), "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + log +
                                               "'\nsleep 1\necho The editor has ended.\n");
  chmod(work.File("editor").c_str(), 0700);
  TestUtil::WriteFile(work.File("bad.tex"), "\\relax\n\\undefined\n\\bye\n");
  ASSERT_EQ(RunProgram("Kxset", {}, work.path(), home.path(), "/Quit\n").status, 0);
  E2E::NameLocalConfig(home.File("Kxset.prefs"), home.File("Local"));
  TestUtil::WriteFile(home.File("Local"), "extra_tools = \"ALFA,EditIt,tex\"\n");
  setenv("EDITOR", work.File("editor").c_str(), 1);
  const char* visual = std::getenv("VISUAL");
  std::string savedVisual = visual ? visual : "";
  unsetenv("VISUAL");
  const std::string asked = "You want to edit file bad.tex at line 2";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string input, edited, asked, closed;
  } cases[] = {
      {"e at TeX's prompt", {"bad.tex"}, "e\n", "+2\n" + work.File("bad.tex") + "\n", asked,
       "Transcript written on bad.log."},
      {"e at INITEX's prompt", {"--ini", "\\input bad"}, "e\n", "+2\n" + work.File("bad.tex") + "\n", asked,
       "Transcript written on bad.log."},
      {"the extra tool", {}, "/TeX/1\nhello.tex\n/Tools/EditIt\n/Quit\n", work.File("hello.tex") + "\n", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(log.c_str());
    Outcome o = RunProgram("Kxset", c.args, work.path(), home.path(), c.input);
    EXPECT_EQ(TestUtil::ReadFile(log), c.edited) << o.output;
    EXPECT_FALSE(Has(o, "ChangeDir failed")) << o.output;
    EXPECT_FALSE(Has(o, "application")) << o.output;
    size_t ended = o.output.find("The editor has ended.");
    ASSERT_NE(ended, std::string::npos) << o.output;
    if (!c.asked.empty()) {
      EXPECT_LT(o.output.find(c.asked), ended) << o.output;
      EXPECT_LT(ended, o.output.find(c.closed)) << o.output;
    }
  }
  unsetenv("EDITOR");
  if (visual) setenv("VISUAL", savedVisual.c_str(), 1);
}

// The README's examples of Kxweb's menu lines.
TEST_F(ShellsTest, KxwebReadmeMenuLines) {
  Outcome o = RunProgram("Kxweb", {}, work.path(), home.path(), "/Config/Show\n/Show/All\n");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_FALSE(Has(o, "No such menu item")) << o.output;
  // Both list the settings in full.
  size_t first = o.output.find("% Keyboard shortcuts:");
  ASSERT_NE(first, std::string::npos) << o.output;
  EXPECT_NE(o.output.find("% Keyboard shortcuts:", first + 1), std::string::npos) << o.output;
}

TEST_F(ShellsTest, KxwebTranslatesAFileChosenFromTheMenu) {
  bool tth = false;
  for (const char* folder : {"/usr/local/bin/", "/usr/bin/", "/bin/"})
    tth = tth || access((std::string(folder) + "tth").c_str(), X_OK) == 0;
  if (!tth) KX_MISSING() << "tth is not installed (Debian package tth)";
  Outcome o = RunProgram("Kxweb", {}, work.path(), home.path(),
                         "/File/Translate TeX File\n" + work.File("hello.tex") + "\n");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File("hello.html"))) << o.output;
}

}  // namespace
