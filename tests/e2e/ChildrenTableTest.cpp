// Every kind of child the programs run (Ghostscript making a PDF file,
// the View window's figure conversion, an extra tool, the print command,
// tth, the editor), each replaced by a stand-in that never ends and
// leaves a process of its own behind it, and the program then cancelled
// by Ctrl-C at a terminal or ended by SIGTERM: the program ends at once,
// says the cancel once, keeps what it wrote before, and leaves no
// process running.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/Processes.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Far beyond the half second a group is given to end after SIGTERM: it
// catches a program that waits for its child, and says nothing of speed.
constexpr auto kEndBound = std::chrono::seconds(3);

// A child that never ends and has started a process of its own; both ids
// go into the file PIDS of the work folder.
constexpr const char* kNeverEnds = "#!/bin/sh\necho $$ >> \"$KX_PIDS\"\nsleep 120 &\necho $! >> \"$KX_PIDS\"\nwait\n";

struct Kind {
  const char* what;
  const char* program;
  std::vector<std::string> args;
  std::string input;
  const char* standIn;  // the program it stands in for
  const char* before;   // written before the child starts
  bool cancellable = true;
};

class ChildrenTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TestUtil::TempDir;
    const std::string app = root_->File("app");
    fs::copy(KX_APP_DIR, app, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::string bin = root_->File("bin");
    fs::create_directories(bin);
    SetConfig(app + "/TeX/Configs/Default", {{"unix_path", bin + ":/usr/bin:/bin"},
                                             {"send_ps", "printcmd"},
                                             {"extra_tools", "\"unix,slow %f,Slow,dvi\""}});
    SetConfig(app + "/TtH/Configs/Default", {{"unix_path", bin + ":/usr/bin:/bin"}});
    const std::string work = root_->File("work"), home = root_->File("home");
    fs::create_directories(work);
    fs::create_directories(home);
    TestUtil::WriteFile(work + "/p.tex", "\\centerline{Hello}\nText.\n\\bye\n");
    TestUtil::WriteFile(work + "/fig.eps",
                        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n"
                        "newpath 10 10 moveto 90 90 lineto stroke\nshowpage\n");
    TestUtil::WriteFile(work + "/f.tex", "Figure: \\special{psfile=fig.eps} done.\n\\bye\n");
    TestUtil::WriteFile(work + "/bad.tex", "Hello \\undefinedthing\n\\bye\n");
    TestUtil::WriteFile(work + "/doc.tex", "\\section{Hello}\nText.\n\\bye\n");
    std::string big = "%!PS\n";
    for (int k = 0; k < 60000; ++k) big += "% a line of padding to fill the pipe\n";
    TestUtil::WriteFile(work + "/big.ps", big);
    for (const char* tex : {"p.tex", "f.tex"}) Run("Kxset", {tex}, "", nullptr);
    for (const char* name : {"gs", "slow", "printcmd", "tth", "editor"}) {
      TestUtil::WriteFile(bin + "/" + name, kNeverEnds);
      fs::permissions(bin + "/" + name, fs::perms::owner_all);
    }
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }

  static void SetConfig(const std::string& file, const std::vector<std::pair<std::string, std::string>>& values) {
    std::string text = TestUtil::ReadFile(file);
    for (const auto& [key, value] : values)
      text = std::regex_replace(text, std::regex("\n" + key + " +=[^\n]*"), "\n" + key + " = " + value);
    TestUtil::WriteFile(file, text);
  }

  // Starts a program of the copied application in a process group of its
  // own, as a shell starts a job; its output goes to `log`. Waits for it
  // when `log` is null.
  static pid_t Run(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                   const char* log) {
    const std::string work = root_->File("work");
    TestUtil::WriteFile(work + "/in.txt", input);
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      if (chdir(work.c_str()) != 0) _exit(126);
      setenv("XDG_CONFIG_HOME", root_->File("home").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", root_->File("home").c_str(), 1);
      setenv("HOME", root_->File("home").c_str(), 1);
      setenv("KX_PIDS", (work + "/PIDS").c_str(), 1);
      setenv("VISUAL", root_->File("bin/editor").c_str(), 1);
      setenv("PATH", (root_->File("bin") + ":/usr/bin:/bin").c_str(), 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      int out = open(log ? log : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int in = open((work + "/in.txt").c_str(), O_RDONLY);
      if (out < 0 || in < 0) _exit(126);
      dup2(out, 1);
      dup2(out, 2);
      dup2(in, 0);
      std::string path = root_->File("app/" + program);
      std::vector<char*> argv{path.data()};
      std::vector<std::string> copies = args;
      for (auto& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    setpgid(pid, pid);
    if (!log) waitpid(pid, nullptr, 0);
    return pid;
  }

  static std::vector<pid_t> Ids(const std::string& file) {
    std::vector<pid_t> ids;
    std::ifstream in(file);
    long id;
    while (in >> id) ids.push_back(pid_t(id));
    return ids;
  }

  static TestUtil::TempDir* root_;
};

TestUtil::TempDir* ChildrenTableTest::root_ = nullptr;

TEST_F(ChildrenTableTest, EveryKindOfChildEndsWithTheProgram) {
  const std::vector<Kind> kinds = {
      {"Ghostscript making a PDF file", "Kxset", {"--console", "--print", "p.dvi"}, "#20 1\n1\n", "gs",
       "Input file:"},
      {"the View window's figure conversion", "Kxset", {"--console"}, "/View/1\nf.dvi\n/Picture page.png\n/Quit\n",
       "gs", "Configuration file"},
      {"an extra tool", "Kxset", {"--console"}, "/View/1\np.dvi\n/Tools/Slow\n/Quit\n", "slow",
       "Calling Unix command: 'slow'"},
      {"a print command that never reads", "Kxset", {"--console"},
       "/File/Send PostScript File\nbig.ps\n/Quit\n", "printcmd", "Sending PostScript file: big.ps"},
      {"tth", "Kxweb", {"--console", "doc.tex"}, "", "tth", "Running: tth"},
      {"the editor", "Kxset", {"--console", "bad.tex"}, "E\n", "editor", "You want to edit file bad.tex", false},
  };
  const std::string work = root_->File("work");
  for (const Kind& kind : kinds) {
    for (int sig : {SIGINT, SIGTERM}) {
      if (sig == SIGINT && !kind.cancellable) continue;
      SCOPED_TRACE(std::string(kind.what) + (sig == SIGINT ? ", Ctrl-C" : ", SIGTERM"));
      fs::remove(work + "/PIDS");
      const std::string log = work + "/log.txt";
      const pid_t pid = Run(kind.program, kind.args, kind.input, log.c_str());
      std::vector<pid_t> started;
      for (int k = 0; k < 1200 && started.size() < 2; ++k) {
        started = Ids(work + "/PIDS");
        if (started.size() < 2) usleep(50000);
      }
      if (started.size() < 2) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "the stand-in for " << kind.standIn << " did not start:\n" << TestUtil::ReadFile(log);
      }
      // Ctrl-C at a terminal reaches the whole foreground job; SIGTERM
      // (a logout, `kill`) the program alone.
      const auto sent = Clock::now();
      kill(sig == SIGINT ? -pid : pid, sig);
      int status = 0;
      bool ended = false;
      while (!ended && Clock::now() - sent < kEndBound) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) usleep(10000);
      }
      if (!ended) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      const std::string said = TestUtil::ReadFile(log);
      EXPECT_TRUE(ended) << said;
      if (sig == SIGINT) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << said;
        size_t cancels = 0;
        for (size_t at = said.find("CANCELLED"); at != std::string::npos; at = said.find("CANCELLED", at + 1))
          ++cancels;
        EXPECT_EQ(cancels, 1u) << said;
      } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << said;
      }
      // What the program wrote before the child started is in its log.
      EXPECT_NE(said.find(kind.before), std::string::npos) << said;
      bool gone = false;
      for (int k = 0; k < 100 && !gone; ++k) {
        gone = !Platform::GroupRunning(started[0]) && !Platform::GroupRunning(pid);
        for (pid_t id : started) gone = gone && Platform::ProcessEnded(id);
        if (!gone) usleep(10000);
      }
      EXPECT_TRUE(gone) << "processes of " << kind.standIn << " left running";
      kill(-started[0], SIGKILL);
      kill(-pid, SIGKILL);
    }
  }
}

// SIGTERM while the program works on, before it starts any child, with
// its messages going to a file: every line it wrote is in the file.
TEST_F(ChildrenTableTest, SigtermKeepsEveryLineWrittenBefore) {
  const std::string work = root_->File("work");
  fs::remove(work + "/reached.txt");
  // Says a line, leaves a mark for the test, and then expands for ever.
  TestUtil::WriteFile(work + "/spin.tex", "\\message{Before the loop.}\n"
                                          "\\immediate\\openout15=reached.txt \\immediate\\closeout15\n"
                                          "\\def\\a{\\a}\\a\n");
  const std::string log = work + "/spin-log.txt";
  const pid_t pid = Run("Kxset", {"--console", "spin.tex"}, "", log.c_str());
  for (int k = 0; k < 1200 && !fs::exists(work + "/reached.txt"); ++k) usleep(20000);
  const bool reached = fs::exists(work + "/reached.txt");
  kill(pid, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int k = 0; k < 300 && !ended; ++k) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) usleep(10000);
  }
  if (!ended) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const std::string said = TestUtil::ReadFile(log);
  ASSERT_TRUE(reached) << said;
  EXPECT_TRUE(ended);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << said;
  for (const char* line : {"Configuration file", "(spin.tex", "Before the loop."})
    EXPECT_NE(said.find(line), std::string::npos) << line << " is missing from:\n" << said;
}

}  // namespace
