// What a document folder cannot make the programs do: write through links
// named like their outputs, hand a name beginning with "-" to a program as
// an option, leave partial files behind when a signal ends a run; and what
// they still do with names that are not ASCII and on a full disk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/RunProgram.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using E2E::Outcome;
using E2E::RunProgram;

const std::string kAppDir = KX_APP_DIR;

// A page for INITEX with a rule on it, so that the converter has
// something to draw.
constexpr const char* kPage =
    "\\catcode`\\{=1 \\catcode`\\}=2 \\shipout\\hbox{\\vrule width 1in height 1in}\\end\n";

int HiddenFiles(const std::string& folder) {
  int n = 0;
  for (auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string()[0] == '.') ++n;
  return n;
}

// Waits up to half a minute for a run to be writing its log and DVI file
// (their hidden temporary files are there).
// Whether a program's output file comes to hold `text` within 30 seconds.
bool Waiting(const std::string& output, const std::string& text) {
  for (int k = 0; k < 3000; ++k) {
    if (TestUtil::ReadFile(output).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool Writing(const std::string& folder) {
  for (int k = 0; k < 3000; ++k) {
    if (HiddenFiles(folder) >= 2) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class SafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestUtil::WriteFile(elsewhere.File("victim"), "not to be touched");
    TestUtil::WriteFile(work.File("doc.tex"), kPage);
  }
  // Kxset converts DVI files into PostScript files when asked to print:
  // a local configuration of the test's own says so.
  void ConvertWhenPrinting() {
    Outcome o = RunProgram("Kxset", {"--ini", "\\batchmode\\input doc"}, work.path(), home.path());
    ASSERT_EQ(o.status, 0) << o.output;
    const std::string prefs = home.File("Kxset.prefs");
    ASSERT_TRUE(TestUtil::Exists(prefs));
    E2E::NameLocalConfig(prefs, home.File("Local"));
    TestUtil::WriteFile(home.File("Local"), "to_printer = false\nbypass_print_dialog = true\n");
  }
  void Link(const std::string& name) {
    fs::remove(work.File(name));
    fs::create_symlink(elsewhere.File("victim"), work.File(name));
  }
  void ExpectReplaced(const std::string& name) {
    EXPECT_FALSE(fs::is_symlink(work.File(name))) << name;
    EXPECT_TRUE(fs::is_regular_file(work.File(name))) << name;
    EXPECT_EQ(TestUtil::ReadFile(elsewhere.File("victim")), "not to be touched") << name;
  }
  TestUtil::TempDir home, work, elsewhere;
};

TEST_F(SafetyTest, OutputsReplaceLinksNamedLikeThemAndNeverWriteThroughThem) {
  Link("doc.dvi");
  Link("doc.log");
  Outcome o = RunProgram("Kxset", {"--ini", "\\batchmode\\input doc"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  ExpectReplaced("doc.dvi");
  ExpectReplaced("doc.log");

  ConvertWhenPrinting();
  Link("doc.ps");
  o = RunProgram("Kxset", {"--print", "doc.dvi"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  ExpectReplaced("doc.ps");

  TestUtil::WriteFile(work.File("a.pl"), "(FAMILY A)\n(DESIGNSIZE R 10.0)\n(CHARACTER C A (CHARWD R 0.5))\n");
  Link("a.tfm");
  o = RunProgram("Kxft", {"a.pl"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  ExpectReplaced("a.tfm");
}

TEST_F(SafetyTest, ATermOrHangupSignalLeavesNoPartialFileAndTheEarlierOutputStays) {
  ASSERT_EQ(RunProgram("Kxset", {"--ini", "\\batchmode\\input doc"}, work.path(), home.path()).status, 0);
  const std::string earlier = TestUtil::ReadFile(work.File("doc.dvi"));
  ASSERT_FALSE(earlier.empty());
  // Pages without end: the run is stopped by the signal.
  TestUtil::WriteFile(work.File("doc.tex"),
                      "\\catcode`\\{=1 \\catcode`\\}=2 \\def\\a{\\shipout\\hbox{\\vrule width 1in}\\a}\\a\n");
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    E2E::Running r = E2E::StartProgram("Kxset", {"--ini", "\\batchmode\\input doc"}, work.path(), home.path(),
                                       home.File("out.txt"));
    ASSERT_GT(r.pid, 0);
    // Once its files are being written, the run is ended.
    ASSERT_TRUE(Writing(work.path()));
    kill(r.pid, sig);
    int status = 0;
    waitpid(r.pid, &status, 0);
    close(r.input);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(HiddenFiles(work.path()), 0);
    EXPECT_EQ(TestUtil::ReadFile(work.File("doc.dvi")), earlier);
  }
  // A run killed outright leaves its partial files; the next run of the
  // same outputs removes them.
  E2E::Running r = E2E::StartProgram("Kxset", {"--ini", "\\batchmode\\input doc"}, work.path(), home.path(),
                                     home.File("out.txt"));
  Writing(work.path());
  kill(r.pid, SIGKILL);
  waitpid(r.pid, nullptr, 0);
  close(r.input);
  EXPECT_EQ(HiddenFiles(work.path()), 2);
  TestUtil::WriteFile(work.File("doc.tex"), kPage);
  ASSERT_EQ(RunProgram("Kxset", {"--ini", "\\batchmode\\input doc"}, work.path(), home.path()).status, 0);
  EXPECT_EQ(HiddenFiles(work.path()), 0);
}

TEST_F(SafetyTest, ALogThatCannotBeWrittenWholeKeepsTheEarlierOneAndTheRunFails) {
  ASSERT_EQ(RunProgram("Kxset", {"--ini", "\\batchmode\\input doc"}, work.path(), home.path()).status, 0);
  const std::string log = TestUtil::ReadFile(work.File("doc.log"));
  ASSERT_NE(log.find("This is TeX"), std::string::npos);
  // A log far longer than the "disk" takes: many lines of \message.
  TestUtil::WriteFile(work.File("doc.tex"),
                      "\\catcode`\\{=1 \\catcode`\\}=2 \\count1=0 "
                      "\\def\\a{\\immediate\\write-1{a line of the log that fills the disk}\\advance\\count1 1 "
                      "\\ifnum\\count1<3000 \\expandafter\\a\\fi}\\a\\shipout\\hbox{}\\end\n");
  Outcome o = RunProgram("Kxset", {"--ini", "\\batchmode\\input doc"}, work.path(), home.path(), "", 60000);
  EXPECT_NE(o.status, 0) << o.output;
  EXPECT_EQ(TestUtil::ReadFile(work.File("doc.log")), log);
  EXPECT_EQ(HiddenFiles(work.path()), 0);
}

TEST_F(SafetyTest, AConversionThatCannotBeWrittenWholeFailsAndNamesItsFile) {
  ConvertWhenPrinting();
  TestUtil::WriteFile(work.File("doc.ps"), "earlier");
  Outcome o = RunProgram("Kxset", {"--print", "doc.dvi"}, work.path(), home.path(), "", 3000);
  EXPECT_NE(o.output.find("! Problems with file writing on"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("doc.ps"), std::string::npos) << o.output;
  EXPECT_EQ(TestUtil::ReadFile(work.File("doc.ps")), "earlier");
  EXPECT_EQ(HiddenFiles(work.path()), 0);
}

// A Ctrl-C that comes while the program is still starting up (its
// configuration read, the document not yet begun) is kept and stops the
// run as soon as the run polls: a looping document ends, status 1.
TEST_F(SafetyTest, ACtrlCDuringStartUpStopsTheRun) {
  TestUtil::WriteFile(work.File("loop.tex"), "\\def\\a{x\\par\\a}\\a\n\\bye\n");
  const std::string output = work.File("out.txt");
  E2E::Running r = E2E::StartProgram("Kxset", {"loop.tex"}, work.path(), home.path(), output);
  ASSERT_TRUE(Waiting(output, "Configuration file = ")) << TestUtil::ReadFile(output);
  kill(r.pid, SIGINT);
  EXPECT_EQ(E2E::FinishProgram(r), 1) << TestUtil::ReadFile(output);
}

// \input and \openin read files beside the document and elsewhere, but
// not one that lies in a hidden place outside the document's folder
// (reached by an absolute name, by ../ or through a link in the folder):
// the log says so and nothing of it reaches the log or the DVI file. A
// hidden file inside the document's folder is the document's own.
TEST_F(SafetyTest, HiddenFilesOutsideTheDocumentAreNotRead) {
  fs::create_directories(elsewhere.File(".keys"));
  TestUtil::WriteFile(elsewhere.File(".keys/secret.tex"), "SECRETTEXT\n");
  TestUtil::WriteFile(elsewhere.File("macros.tex"), "\\message{MACROS}\n");
  fs::create_directories(work.File(".inner"));
  TestUtil::WriteFile(work.File(".inner/own.tex"), "\\message{OWN}\n");
  fs::create_symlink(elsewhere.File(".keys/secret.tex"), work.File("in.tex"));
  const std::string secret = elsewhere.File(".keys/secret");
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"a link in the folder", "\\input in "},
      {"an absolute name", "\\input " + secret + " "},
      {"\\openin", "\\openin1=" + secret + " \\ifeof1 \\else\\read1 to\\x \\message{\\meaning\\x}\\fi "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A refused \input ends the run as a file not found does: last.
    TestUtil::WriteFile(work.File("doc.tex"), "\\batchmode \\input " + elsewhere.File("macros") +
                                                  " \\input .inner/own " + c.text + "\\end\n");
    fs::remove(work.File("doc.log"));
    RunProgram("Kxset", {"--ini", "\\input doc"}, work.path(), home.path());
    const std::string log = TestUtil::ReadFile(work.File("doc.log"));
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
    EXPECT_NE(log.find("(a hidden file outside the document's folder is not read: "), std::string::npos) << log;
    EXPECT_NE(log.find("MACROS"), std::string::npos) << log;
    EXPECT_NE(log.find("OWN"), std::string::npos) << log;
  }
}

// A program started in a folder that has since been removed says so and
// fails; it does not abort.
TEST_F(SafetyTest, AProgramWhoseCurrentFolderWasRemovedFailsWithAMessage) {
  ASSERT_EQ(RunProgram("Kxset", {"--ini", "\\batchmode\\input doc"}, work.path(), home.path()).status, 0);
  struct Case {
    const char* program;
    std::vector<std::string> args;
  } cases[] = {{"Kxset", {"--print", work.File("doc.dvi")}},
               {"Kxset", {"--ini", "\\batchmode\\input " + work.File("doc")}},
               {"Kxft", {work.File("doc.tex")}},
               {"Kxweb", {work.File("doc.tex")}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + (" " + c.args[0]));
    const std::string gone = work.File("gone"), said = home.File("said.txt");
    fs::create_directory(gone);
    pid_t pid = fork();
    if (pid == 0) {
      int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || chdir(gone.c_str()) != 0 || rmdir(gone.c_str()) != 0) _exit(126);
      dup2(out, 1);
      dup2(out, 2);
      int none = open("/dev/null", O_RDONLY);
      dup2(none, 0);
      E2E::ExecProgram(c.program, c.args, ".", home.path());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string output = TestUtil::ReadFile(said);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_NE(output.find(std::string(c.program) + ": the current folder no longer exists"), std::string::npos)
        << output;
  }
}

// A format beside the document, used in place by the run, rewritten in
// place or cut short while the run goes on: the run stops with an error,
// does not die of the lost pages, and leaves the earlier DVI file and no
// temporary file behind.
TEST_F(SafetyTest, AFormatChangedDuringTheRunStopsItAndKeepsTheEarlierOutput) {
  const std::string format = work.File("kxbasic.fmt");
  fs::copy_file(kAppDir + "/TeX/Formats/kxbasic.fmt", format);
  std::string text = "\\batchmode\n";
  for (int k = 0; k < 4000; ++k)
    text += "Words set one after another, {\\bf bold} and {\\it italic}, $x^2+y_i$, until the pages "
            "run out and the run has lasted long enough to be changed under.\n\n";
  // At its end the run waits for a line typed at the terminal, so that
  // the format changes while it surely runs, however busy the machine.
  TestUtil::WriteFile(work.File("long.tex"), text + "\\errorstopmode\\read16 to\\answer\n\\bye\n");
  ASSERT_EQ(RunProgram("Kxset", {"long.tex"}, work.path(), home.path(), "\n").status, 0);
  const std::string earlier = TestUtil::ReadFile(work.File("long.dvi"));
  ASSERT_GT(earlier.size(), 100000u);
  const std::string good = TestUtil::ReadFile(format);
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut short" : "rewritten in place");
    TestUtil::WriteFile(format, good);
    const std::string out = home.File(cut ? "cut.txt" : "rewritten.txt");
    E2E::Running r = E2E::StartProgram("Kxset", {"long.tex"}, work.path(), home.path(), out);
    ASSERT_GT(r.pid, 0);
    // Once the DVI file is being written and the run waits, the format
    // changes; then the run gets its line and goes on to its end.
    ASSERT_TRUE(Waiting(out, "\\answer="));
    ASSERT_GE(HiddenFiles(work.path()), 2);
    if (cut) {
      ASSERT_EQ(truncate(format.c_str(), 0), 0);
    } else {
      int fd = open(format.c_str(), O_WRONLY);
      const std::string zeros(good.size(), '\0');
      ASSERT_EQ(pwrite(fd, zeros.data(), zeros.size(), 0), ssize_t(zeros.size()));
      close(fd);
    }
    ASSERT_EQ(write(r.input, "\n", 1), 1);
    const int status = E2E::FinishProgram(r, 120);
    EXPECT_EQ(status, 1) << TestUtil::ReadFile(out);
    EXPECT_EQ(TestUtil::ReadFile(work.File("long.dvi")), earlier);
    EXPECT_EQ(HiddenFiles(work.path()), 0);
    EXPECT_NE(TestUtil::ReadFile(work.File("long.log")).find("the format file changed during the run"),
              std::string::npos);
  }
}

// A font that the running font application fails to make ends the
// converter's wait with the missing-font message, though Kxft stays open.
TEST_F(SafetyTest, AFailedFontRequestEndsTheWaitWhileKxftStaysOpen) {
  TestUtil::WriteFile(work.File("tiny.pl"), "(FAMILY TINY)\n(DESIGNSIZE R 10.0)\n"
                                            "(CHARACTER C A (CHARWD R 0.5) (CHARHT R 0.7))\n");
  ASSERT_EQ(RunProgram("Kxft", {"tiny.pl"}, work.path(), home.path()).status, 0);
  // Its METAFONT source makes no character, so no PK font comes of it.
  TestUtil::WriteFile(work.File("tiny.mf"), "end\n");
  TestUtil::WriteFile(work.File("doc.tex"),
                      "\\catcode`\\{=1 \\catcode`\\}=2 \\font\\t=tiny \\shipout\\hbox{\\t A}\\end\n");
  ConvertWhenPrinting();
  E2E::Running kxft = E2E::StartProgram("Kxft", {}, work.path(), home.path(), home.File("kxft.txt"));
  ASSERT_GT(kxft.pid, 0);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  E2E::Running kxset = E2E::StartProgram("Kxset", {"--print", "doc.dvi"}, work.path(), home.path(),
                                         home.File("kxset.txt"));
  int status = E2E::FinishProgram(kxset, 120);
  std::string said = TestUtil::ReadFile(home.File("kxset.txt"));
  EXPECT_NE(status, -1) << said;
  EXPECT_NE(said.find("Calling Kxft to create tiny."), std::string::npos) << said;
  EXPECT_NE(said.find("not found, characters will be left blank."), std::string::npos) << said;
  EXPECT_EQ(kill(kxft.pid, 0), 0) << TestUtil::ReadFile(home.File("kxft.txt"));
  E2E::FinishProgram(kxft, 30);
}

// Names that begin with "-" stay names, and names that are not ASCII can
// be converted and printed.
TEST_F(SafetyTest, NamesBeginningWithADashAndNamesThatAreNotASCII) {
  ConvertWhenPrinting();
  for (const std::string name : {"-x", "-ofoo", "\xC3\xBC", "r\xC3\xA9sum\xC3\xA9"}) {
    SCOPED_TRACE(name);
    fs::copy_file(work.File("doc.dvi"), work.File(name + ".dvi"), fs::copy_options::overwrite_existing);
    Outcome o = RunProgram("Kxset", {"--print", name + ".dvi"}, work.path(), home.path());
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(fs::is_regular_file(work.File(name + ".ps"))) << o.output;
    EXPECT_FALSE(TestUtil::Exists(work.File("foo.dvi"))) << o.output;
  }
}

}  // namespace
