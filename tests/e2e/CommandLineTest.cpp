// The three programs as Unix tools, one table of command lines: names
// with blanks and other characters the scanners stop at, names without
// their extension, files that are not there, printing without a print
// command and translations that fail, and runs chosen by menu lines typed
// on standard input, each with the files it leaves and its exit status.
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/RunProgram.h"
#include "tests/util/Pattern.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
// KX_APP_DIR has to reach the compiler as a string literal. SetUp uses this folder to look for the
// dumped format before a test goes any further.
const std::string kAppDir = KX_APP_DIR;

// Where the program finds its Unix commands.
enum class Commands {
  Installed,  // the shipped configuration
  None,       // a folder without any: no print command, no tth
  FailingTtH,  // a tth that gives up half-way, as the real one does, with status 0
  SlowTtH      // a tth that says it started, then takes its time
};

// Rows of the table fill this by position, so a new field belongs at the end with a default, as
// input has, or the existing rows shift. The title doubles as the test's name once its punctuation
// is replaced by underscores, so two titles must still differ after that.
struct Case {
  const char* title;
  const char* program;
  std::vector<std::string> args;
  Commands commands;
  int status;
  std::vector<std::string> made;     // files there afterwards
  // Mostly the names a program would arrive at if it cut the argument short, such as my.dvi for
  // "my doc.tex", or output that a refused or failed run must not leave.
  std::vector<std::string> notMade;  // files not there afterwards
  // Each text is searched for as a plain substring, so the order of the messages is not checked,
  // and an empty list checks nothing.
  std::vector<std::string> said;     // texts of standard output or error
  // A menu path and the file name it asks for stand on lines of their own, each ended by a
  // newline.
  const char* input = "";            // menu lines typed on standard input
};

// GoogleTest finds this function by argument-dependent lookup and prints the title for a
// parameter, where it would otherwise dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.title; }

// Status 2 goes with rows whose options are refused, 1 with work that failed. The last row shows
// how a menu session adds up: the first GFtoPK run fails on broken.300gf, the later runs still
// produce "my font.2602pk", and the session's status is nevertheless 1.
const Case kCases[] = {
    {"a TeX file with a blank in its name", "Kxset", {"my doc.tex"}, Commands::Installed, 0,
     {"my doc.dvi", "my doc.log"}, {"my.dvi", "my.log"}, {}},
    {"the same name without its extension", "Kxset", {"my doc"}, Commands::Installed, 0,
     {"my doc.dvi", "my doc.log"}, {"my.dvi"}, {}},
    {"characters that end a name for TeX's scanner", "Kxset", {"50% off~now.tex"},
     Commands::Installed, 0, {"50% off~now.dvi", "50% off~now.log"}, {"50.dvi"}, {}},
    {"a name without extension finds NAME.tex", "Kxset", {"hello"}, Commands::Installed, 0,
     {"hello.dvi"}, {}, {}},
    {"a TeX file that is not there", "Kxset", {"nosuch"}, Commands::Installed, 1, {},
     {"nosuch.dvi", "nosuch.log"}, {"Kxset: no such file: nosuch"}},
    {"a DVI file that is not there", "Kxset", {"nosuch.dvi"}, Commands::Installed, 1, {}, {},
     {"Kxset: no such file: nosuch.dvi"}},
    {"a missing file beside one that is there", "Kxset", {"nosuch.tex", "hello.tex"},
     Commands::Installed, 1, {"hello.dvi"}, {}, {"Kxset: no such file: nosuch.tex"}},
    {"a document with an error", "Kxset", {"error.tex"}, Commands::Installed, 1, {}, {},
     {"Undefined control sequence"}},
    {"a file that is no DVI file", "Kxset", {"broken.dvi"}, Commands::Installed, 1, {}, {}, {}},
    {"printing PostScript without a print command", "Kxset", {"--console", "--print", "page.ps"},
     Commands::None, 1, {}, {}, {"Command not found: lpr", "install a print client"}},
    {"printing a DVI file without a print command", "Kxset",
     {"--console", "--print", "ready.dvi"}, Commands::None, 1, {}, {},
     {"Command not found: lpr", "install a print client"}},
    {"an unknown option", "Kxset", {"--bogus", "hello.tex"}, Commands::Installed, 2, {},
     {"hello.dvi"}, {"Kxset: unknown option: --bogus", "Try 'Kxset --help'."}},
    {"a file beginning with a dash after --", "Kxset", {"--", "-dash.tex"}, Commands::Installed, 0,
     {"-dash.dvi", "-dash.log"}, {}, {}},
    {"--print after a document", "Kxset", {"--console", "ready.dvi", "--print"}, Commands::None, 1,
     {}, {}, {"Command not found: lpr"}},
    {"a file of a kind it does not handle", "Kxset", {"data.bin"}, Commands::Installed, 1, {}, {},
     {"Not a kind of file this program handles: "}},
    {"printing a file of a kind it does not handle", "Kxset", {"--console", "--print", "data.bin"},
     Commands::Installed, 1, {}, {}, {"Not a kind of file this program handles: "}},
    {"a file of a kind Kxft does not handle", "Kxft", {"data.bin"}, Commands::Installed, 1, {}, {},
     {"Kxft has no tool for data.bin"}},
    {"an unknown short option", "Kxft", {"-x"}, Commands::Installed, 2, {}, {},
     {"Kxft: unknown option: -x"}},
    {"--print, which only Kxset takes, in Kxft", "Kxft", {"--print", "my font.mf"}, Commands::Installed, 2, {},
     {"my font.2602gf"}, {"Kxft: unknown option: --print"}},
    {"--print, which only Kxset takes, in Kxweb", "Kxweb", {"--print", "hello.tex"}, Commands::Installed, 2, {},
     {"hello.html"}, {"Kxweb: unknown option: --print"}},
    {"a METAFONT file with a blank in its name", "Kxft", {"my font.mf"}, Commands::Installed, 0,
     {"my font.2602gf", "my font.log"}, {"my.log", "my.2602gf"}, {"**&plain \"my font.mf\""}},
    {"a METAFONT file that is not there", "Kxft", {"nosuch.mf"}, Commands::Installed, 1, {},
     {"nosuch.log"}, {"Kxft: no such file: nosuch.mf"}},
    {"translating a name with a blank", "Kxweb", {"my doc.tex"}, Commands::Installed, 0,
     {"my doc.html"}, {"my.html"}, {"Translating my doc.tex to my doc.html"}},
    {"translating without the extension", "Kxweb", {"hello"}, Commands::Installed, 0,
     {"hello.html"}, {}, {}},
    {"translating a file that is not there", "Kxweb", {"nosuch.tex"}, Commands::Installed, 1, {},
     {"nosuch.html"}, {"Kxweb: no such file: nosuch.tex"}},
    {"translating without tth", "Kxweb", {"hello.tex"}, Commands::None, 1, {}, {"hello.html"},
     {"Command not found: tth"}},
    {"a tth that gives up", "Kxweb", {"hello.tex"}, Commands::FailingTtH, 1, {}, {"hello.html"},
     {"**** Error: Fatal"}},
    {"a translation chosen from the menu without tth", "Kxweb", {"--console"}, Commands::None, 1,
     {}, {"hello.html"}, {"Command not found: tth"}, "/File/Translate TeX File\nhello.tex\n"},
    {"a METAFONT run chosen from the menu", "Kxft", {"--console"}, Commands::Installed, 0,
     {"my font.2602gf"}, {}, {}, "/MF/Process MF File\nmy font.mf\n"},
    {"a METAFONT run with an error chosen from the menu", "Kxft", {"--console"},
     Commands::Installed, 1, {}, {}, {"! Isolated expression."}, "/MF/Process MF File\nbad.mf\n"},
    {"a tool chosen from the menu on a broken file, then one on a sound file", "Kxft",
     {"--console"}, Commands::Installed, 1, {"my font.2602pk"}, {"broken.300pk"},
     {"Bad GF file"},
     "/Tools/Run GFtoPK\nbroken.300gf\n/MF/Process MF File\nmy font.mf\n"
     "/Tools/Run GFtoPK\nmy font.2602gf\n"},
};

class CommandLineTest : public ::testing::TestWithParam<Case> {
 protected:
  // GoogleTest builds a new fixture for every test, so these inputs are written afresh into new
  // folders and no row can pass on files left by another.
  void SetUp() override {
    if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt"))
      KX_MISSING() << "the build did not dump the format";
    const char* doc = "The document's text.\n\\bye\n";
    // ready.tex is the source of ready.dvi, which is not written here; the test body typesets it
    // for the rows that name it.
    for (const char* name : {"my doc.tex", "50% off~now.tex", "hello.tex", "ready.tex", "-dash.tex"})
      TestUtil::WriteFile(work.File(name), doc);
    // A sound font with one character, a vertical stroke in the middle of its box. The closing end
    // lets METAFONT finish without waiting for more input.
    TestUtil::WriteFile(work.File("my font.mf"),
                        "mode_setup;\nbeginchar(\"I\", 4pt#, 8pt#, 0);\n"
                        "pickup pencircle scaled 1pt; draw (w/2, 0)--(w/2, h);\nendchar;\nend\n");
    // The undefined command is followed by \bye, so the document still has a proper end after its
    // error.
    TestUtil::WriteFile(work.File("error.tex"), "Text \\undefinedcommand here.\n\\bye\n");
    TestUtil::WriteFile(work.File("bad.mf"), "show 1; foo bar;\nend\n");
    TestUtil::WriteFile(work.File("broken.300gf"), "This is not a GF file at all.\n");
    TestUtil::WriteFile(work.File("broken.dvi"), "This is not a DVI file at all.\n");
    // The length is given because the text begins with a NUL, where a plain C string would end and
    // leave the file empty: 4 control bytes and the 13 characters after them make 17.
    TestUtil::WriteFile(work.File("data.bin"), std::string("\0\1\2\3 no document\n", 17));
    TestUtil::WriteFile(work.File("page.ps"), "%!PS\n72 72 moveto 144 144 lineto stroke showpage\n");
    // Left empty, this folder serves Commands::None as it is; the other two settings put their own
    // tth into it.
    fs::create_directories(work.File("bin"));
  }

  // The program's preferences name a local configuration of the test's
  // own, which sets the folders of its Unix commands.
  void UseCommands(const std::string& program, Commands commands) {
    // With the installed commands no local configuration is written, and the program runs on its
    // shipped settings.
    if (commands == Commands::Installed) return;
    if (commands == Commands::FailingTtH) {
      // The loop leaves the last argument in name, and the suffix is exchanged, so hello.tex gives
      // hello.html. The script writes half a page, complains on standard error and exits with 0,
      // so the exit status alone cannot reveal the failure; the row expects status 1 and no
      // hello.html.
      TestUtil::WriteFile(work.File("bin/tth"),
                          "#!/bin/sh\nfor a; do name=$a; done\n"
                          "printf '<html>half</html>\\n' > \"${name%.tex}.html\"\n"
                          "echo '**** Error: Fatal. Apparently too many }s.' >&2\nexit 0\n");
      fs::permissions(work.File("bin/tth"), fs::perms::owner_all);
    }
    if (commands == Commands::SlowTtH) {
      // The marker file is created before the wait, which tells the signal test that tth is
      // running. With exec the sleep takes over the shell's process, so no second process is left
      // behind it, and its absolute path does not depend on the command folders being set.
      TestUtil::WriteFile(work.File("bin/tth"), "#!/bin/sh\n: > '" + work.File("started") + "'\nexec /bin/sleep 5\n");
      fs::permissions(work.File("bin/tth"), fs::perms::owner_all);
    }
    // This run gets --console and no typed lines, and must end with status 0 before
    // NameLocalConfig is given the program's .prefs file in the home folder. A failed ASSERT
    // leaves this helper but not the test that called it, so callers look at HasFatalFailure().
    E2E::Outcome o = E2E::RunProgram(program, {"--console"}, work.path(), home.path());
    ASSERT_EQ(o.status, 0) << o.output;
    E2E::NameLocalConfig(home.File(program + ".prefs"), home.File("Local"));
    TestUtil::WriteFile(home.File("Local"), "unix_path = \"" + work.File("bin") + "\"\n"
                                            "bypass_print_dialog = true\nto_printer = true\n");
  }

  // Preferences and the local configuration live in home, documents and results in work, so a
  // check for result files does not meet the program's own settings.
  TestUtil::TempDir home, work;
};

TEST_P(CommandLineTest, LeavesItsFilesAndStatus) {
  const Case& c = GetParam();
  // The real tth is needed just for Kxweb rows with the installed commands: FailingTtH brings its
  // own script and None expects the command to be absent. The condition does not look at the
  // arguments, so the row with the refused --print option asks for tth too.
  if (std::string(c.program) == "Kxweb" && c.commands != Commands::FailingTtH &&
      c.commands != Commands::None)
    if (!E2E::TranslatorInstalled()) KX_MISSING() << "tth is not installed (Debian package tth)";
  // The DVI file has to be made before UseCommands, while the home folder still has no local
  // configuration and Kxset works with its installed commands.
  if (std::find(c.args.begin(), c.args.end(), "ready.dvi") != c.args.end()) {
    E2E::Outcome made = E2E::RunProgram("Kxset", {"ready.tex"}, work.path(), home.path());
    ASSERT_EQ(made.status, 0) << made.output;
  }
  UseCommands(c.program, c.commands);
  if (HasFatalFailure()) return;
  // From here on the checks are EXPECTs, so one failing row reports its status, files and messages
  // together.
  E2E::Outcome o = E2E::RunProgram(c.program, c.args, work.path(), home.path(), c.input);
  EXPECT_EQ(o.status, c.status) << o.output;
  for (const std::string& f : c.made) EXPECT_TRUE(TestUtil::Exists(work.File(f))) << f << "\n" << o.output;
  for (const std::string& f : c.notMade) EXPECT_FALSE(TestUtil::Exists(work.File(f))) << f;
  for (const std::string& s : c.said) EXPECT_NE(o.output.find(s), std::string::npos) << s << "\n" << o.output;
}

// Kxweb ended by SIGTERM or SIGHUP while tth runs leaves no work folder
// in the temporary folder.
class KxwebSignalTest : public CommandLineTest {};

// TEST_F gives this fixture no parameter, so GetParam() must not be called here; SetUp and
// UseCommands manage without it.
TEST_F(KxwebSignalTest, AnEndingSignalLeavesNoWorkFolder) {
  // The preparing run inside UseCommands happens before TMPDIR is changed, so it cannot leave
  // anything in the folder examined below.
  UseCommands("Kxweb", Commands::SlowTtH);
  if (HasFatalFailure()) return;
  TestUtil::TempDir temp;
  const char* was = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer from getenv; afterwards that
  // pointer only tells whether the variable was set.
  std::string earlier = was ? was : "";
  setenv("TMPDIR", temp.path().c_str(), 1);
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    // The marker of the first round would otherwise end the second round's wait at once. In the
    // first round there is nothing to remove, which fs::remove accepts.
    fs::remove(work.File("started"));
    E2E::Running r = E2E::StartProgram("Kxweb", {"hello.tex"}, work.path(), home.path(), home.File("out.txt"));
    ASSERT_GT(r.pid, 0);
    // Polls every tenth of a second, 300 times at most, which gives the program about 30 seconds
    // to reach tth.
    for (int tenths = 0; tenths < 300 && !TestUtil::Exists(work.File("started")); ++tenths)
      usleep(100000);
    ASSERT_TRUE(TestUtil::Exists(work.File("started"))) << TestUtil::ReadFile(home.File("out.txt"));
    // Proves that the work folder really is in this temporary folder; without it the check for
    // emptiness after the signal could pass for nothing.
    EXPECT_FALSE(fs::is_empty(temp.path()));
    kill(r.pid, sig);
    int status = 0;
    // The program must have ended before the folder is examined, since its clean-up may still be
    // going on when kill returns.
    waitpid(r.pid, &status, 0);
    close(r.input);
    // The program has to die of the signal itself. Cleaning up and then leaving through an
    // ordinary exit, even with status 143, would not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    // The message is evaluated only when the check fails, so the iterator is dereferenced only if
    // the folder has an entry.
    EXPECT_TRUE(fs::is_empty(temp.path())) << fs::directory_iterator(temp.path())->path();
  }
  // A variable that was not set is removed again, since an empty TMPDIR is not the same as none.
  if (was) setenv("TMPDIR", earlier.c_str(), 1);
  else unsetenv("TMPDIR");
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest accepts only letters, digits and underscores here:
                           // "--print after a document" becomes __print_after_a_document. The cast
                           // in the loop keeps a negative char away from isalnum, for which it is
                           // undefined.
                           std::string name;
                           for (const char* p = info.param.title; *p; ++p)
                             name += std::isalnum(uint8_t(*p)) ? *p : '_';
                           return name;
                         });

// What tth says of a kxbasic document is said of the user's file and its
// lines, and the HTML declares its character set.
TEST(KxwebMessagesTest, NameTheDocumentAndItsLines) {
  if (!E2E::TranslatorInstalled()) KX_MISSING() << "tth is not installed (Debian package tth)";
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("my doc.tex"),
                      "\\section{Caf\xC3\xA9}\nFirst line.\n\nA \\nosuchcommand here.\n\\bye\n");
  // Reached through \input part in whole.tex, without its extension, so its text gets into
  // whole.html only if the document's own folder is searched.
  TestUtil::WriteFile(work.File("part.tex"), "Included text.\n");
  TestUtil::WriteFile(work.File("whole.tex"), "Before.\n\\input part\nAfter.\n\\bye\n");
  E2E::Outcome o = E2E::RunProgram("Kxweb", {"my doc.tex", "whole.tex"}, work.path(), home.path());
  // The unknown command is a warning, named; the HTML file is written.
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("Translating my doc.tex to my doc.html"), std::string::npos) << o.output;
  EXPECT_TRUE(Pattern::Search(o.output, "nosuchcommand.*Line 4")) << o.output;
  EXPECT_NE(o.output.find("their text may be missing: \\nosuchcommand\n"), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("kxweb-"), std::string::npos) << o.output;
  std::string html = TestUtil::ReadFile(work.File("my doc.html"));
  EXPECT_NE(html.find("charset=utf-8"), std::string::npos) << html.substr(0, 400);
  // A browser should meet the character set before the first text it has to decode. The check
  // above has already made sure that a charset is there.
  EXPECT_LT(html.find("charset="), html.find("<title>")) << html.substr(0, 400);
  // The document's folder is searched for the files it reads.
  EXPECT_NE(TestUtil::ReadFile(work.File("whole.html")).find("Included text."), std::string::npos);
}

}  // namespace
