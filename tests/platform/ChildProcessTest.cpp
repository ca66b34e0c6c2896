// The one runner of child processes: a child that misbehaves in each way
// a child can (never ends, never reads, floods, fails, dies, is missing,
// succeeds without its file) is told by name and how it ended, a cancel
// ends it and everything it started within a second, and no other
// source of the programs starts a process.
#include "platform/Processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/GhostscriptRun.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Kind = Platform::ChildEnd::Kind;

// A cancel that comes once `after` has passed since it was made.
Platform::CancelCheck CancelAfter(std::chrono::milliseconds after) {
  const auto at = Clock::now() + after;
  return [at] { return Clock::now() >= at; };
}

bool GroupAlive(pid_t group) { return Platform::GroupRunning(group); }

// The process ids a shell of the child wrote into `file`, one a line.
std::vector<pid_t> IdsIn(const std::string& file) {
  std::vector<pid_t> ids;
  std::ifstream in(file);
  long id;
  while (in >> id) ids.push_back(pid_t(id));
  return ids;
}

bool AllGone(const std::vector<pid_t>& ids) {
  for (pid_t id : ids)
    if (!Platform::ProcessEnded(id)) return false;
  return true;
}

struct Misbehaviour {
  const char* what;
  std::string script;        // run by sh -c
  std::string input;         // written to its standard input
  bool cancel;               // a cancel comes after 300 ms
  Kind kind;                 // how it ends
  std::string said;          // what DescribeEnd says, after "kid "
  std::vector<std::string> outputs = {};
  Platform::OutputCheck check = Platform::NonEmptyFile;
};

// Every way a child misbehaves, run by the runner as every kind of child
// of the programs is run; the cancelled ones end within a second of the
// cancel, with every process they started.
TEST(ChildProcessTest, EveryMisbehaviourEndsAndIsToldByName) {
  TestUtil::TempDir dir;
  const std::string ids = dir.File("ids");
  const std::string pids = "echo $$ >> '" + ids + "'; ";
  const std::string bigInput(4 << 20, 'x');
  const std::vector<Misbehaviour> table = {
      {"never ends", pids + "sleep 120 & echo $! >> '" + ids + "'; wait", "", true, Kind::kCancelled,
       "was cancelled"},
      {"never reads", pids + "exec sleep 120", bigInput, true, Kind::kCancelled, "was cancelled"},
      {"a pipeline", pids + "sleep 127 | cat", "", true, Kind::kCancelled, "was cancelled"},
      {"exits 3", pids + "exit 3", "", false, Kind::kExited, "ended with exit status 3"},
      {"killed by a signal", pids + "kill -KILL $$", "", false, Kind::kSignalled,
       "was ended by signal 9 (Killed)"},
      {"exits 0 without its file", pids + "exit 0", "", false, Kind::kNoOutput,
       "ended with exit status 0 without writing " + dir.File("never.pdf"), {dir.File("never.pdf")}},
      {"exits 0 with an empty file", pids + ": > '" + dir.File("empty.pdf") + "'", "", false, Kind::kNoOutput,
       "ended with exit status 0 without writing " + dir.File("empty.pdf"), {dir.File("empty.pdf")}},
      // An output with a check of its own: a PDF file is whole only with
      // its end mark.
      {"exits 0 with a cut PDF file", pids + "printf '%%PDF-1.4 cut' > '" + dir.File("cut.pdf") + "'", "", false,
       Kind::kNoOutput, "ended with exit status 0 without writing " + dir.File("cut.pdf"), {dir.File("cut.pdf")},
       Platform::WholePDFFile},
      {"exits 0 with a whole PDF file", pids + "printf '%%PDF-1.4 x\\n%%%%EOF\\n' > '" + dir.File("whole.pdf") + "'",
       "", false, Kind::kExited, "ended with exit status 0", {dir.File("whole.pdf")}, Platform::WholePDFFile},
  };
  for (const Misbehaviour& m : table) {
    SCOPED_TRACE(m.what);
    fs::remove(ids);
    Platform::ChildSetup setup;
    setup.argv = {"kid", "-c", m.script};
    setup.program = "/bin/sh";
    setup.feedInput = !m.input.empty();
    setup.outputs = m.outputs;
    setup.outputCheck = m.check;
    Clock::time_point cancelAt = Clock::now() + std::chrono::milliseconds(300);
    setup.cancelled = m.cancel ? CancelAfter(std::chrono::milliseconds(300)) : Platform::CancelCheck([] { return false; });
    const Platform::ChildEnd end = Platform::RunChild(setup, m.input);
    const auto ended = Clock::now();
    EXPECT_EQ(end.kind, m.kind);
    EXPECT_EQ(Platform::DescribeEnd("kid", end), "kid " + m.said);
    if (m.cancel) {
      EXPECT_LT(ended - cancelAt, std::chrono::seconds(1));
    }
    // The shell wrote its id (and its background job's) before the cancel.
    for (int k = 0; k < 100 && IdsIn(ids).empty(); ++k) usleep(10000);
    const std::vector<pid_t> started = IdsIn(ids);
    ASSERT_FALSE(started.empty());
    EXPECT_FALSE(GroupAlive(started[0]));
    EXPECT_TRUE(AllGone(started));
  }
}

TEST(ChildProcessTest, AMissingProgramIsToldAsMissing) {
  Platform::ChildSetup setup;
  setup.argv = {"kx-no-such-program"};
  setup.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  const Platform::ChildEnd end = Platform::RunChild(setup);
  EXPECT_EQ(end.kind, Kind::kMissing);
  EXPECT_EQ(Platform::DescribeEnd("kx-no-such-program", end), "kx-no-such-program was not found");
  std::string out;
  Platform::ChildEnd viaRunProgram;
  EXPECT_EQ(Platform::RunProgram({"kx-no-such-program"}, &out, &viaRunProgram), -1);
  EXPECT_EQ(viaRunProgram.kind, Kind::kMissing);
}

// Variables added to a child's environment take the place of those of
// the same name, and the child is the program itself: no process (env)
// stands between it and the runner, so the cancel and its end are its.
TEST(ChildProcessTest, AddedVariablesReachTheProgramItself) {
  setenv("KXT_ONE", "old one", 1);
  std::string out;
  const int status = Platform::RunProgram(
      {"sh", "-c", "env | grep '^KXT_' | sort; grep '^PPid:' /proc/$$/status | tr -d '[:blank:]'"}, &out, nullptr, {},
      Platform::NonEmptyFile, Platform::AddedEnvironment{{"KXT_ONE=new one", "KXT_TWO=2"}});
  unsetenv("KXT_ONE");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "KXT_ONE=new one\nKXT_TWO=2\nPPid:" + std::to_string(getpid()) + "\n");
}

// A child that writes back what it reads (a print command "cat") takes
// far more than a pipe holds and gives it all back: its input is written
// while its output is read, so neither waits for the other.
TEST(ChildProcessTest, AChildThatAnswersWhatItReadsDoesNotDeadlock) {
  std::string input;
  for (int k = 0; input.size() < (8u << 20); ++k) input += "line " + std::to_string(k) + "\n";
  std::string got;
  Platform::ChildSetup setup;
  setup.argv = {"cat"};
  setup.feedInput = true;
  setup.sink = [&got](std::string_view piece) { got.append(piece); };
  Platform::Child child(setup);
  ASSERT_TRUE(child.Start());
  // Fed in blocks, as the print filter feeds it.
  constexpr size_t kBlock = 512;
  for (size_t at = 0; at < input.size(); at += kBlock)
    ASSERT_TRUE(child.Feed(std::string_view(input).substr(at, kBlock)));
  EXPECT_TRUE(child.Finish().Succeeded());
  EXPECT_EQ(got.size(), input.size());
  EXPECT_TRUE(got == input);
}

// A flood of output arrives whole, and a cancel in the middle of it ends
// the child at once.
TEST(ChildProcessTest, AFloodIsReadWholeOrCancelled) {
  size_t bytes = 0;
  Platform::ChildSetup setup;
  setup.argv = {"sh", "-c", "head -c 50000000 /dev/zero"};
  setup.sink = [&bytes](std::string_view piece) { bytes += piece.size(); };
  setup.cancelled = [] { return false; };
  EXPECT_TRUE(Platform::RunChild(setup).Succeeded());
  EXPECT_EQ(bytes, 50000000u);

  // The cancel comes once a megabyte has come.
  bytes = 0;
  setup.argv = {"sh", "-c", "yes flood"};
  Clock::time_point cancelled{};
  setup.cancelled = [&] {
    if (bytes > (1u << 20) && cancelled == Clock::time_point{}) cancelled = Clock::now();
    return cancelled != Clock::time_point{};
  };
  EXPECT_EQ(Platform::RunChild(setup).kind, Kind::kCancelled);
  EXPECT_LT(Clock::now() - cancelled, std::chrono::seconds(1));
}

// A child that stops reading (it ended, or closed its input) fails the
// feed without blocking or killing this process by SIGPIPE.
TEST(ChildProcessTest, AChildThatStopsReadingFailsTheFeed) {
  Platform::ChildSetup setup;
  setup.argv = {"sh", "-c", "exec 0<&-; sleep 0.2; exit 4"};
  setup.feedInput = true;
  Platform::Child child(setup);
  ASSERT_TRUE(child.Start());
  bool fed = true;
  for (int k = 0; k < 4096 && fed; ++k) fed = child.Feed(std::string(1024, 'y'));
  EXPECT_FALSE(fed);
  EXPECT_EQ(child.Finish().kind, Kind::kExited);
  EXPECT_EQ(child.End().code, 4);
}

// SIGTERM or SIGHUP to the program ends a child it waits for, with every
// process of the child's group, before the program dies of the signal.
TEST(ChildProcessTest, AnEndingSignalEndsTheChildsWholeGroup) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TestUtil::TempDir dir;
    const std::string ids = dir.File("ids");
    pid_t program = fork();
    if (program == 0) {
      Platform::ChildSetup setup;
      setup.argv = {"sh", "-c", "sleep 127 | cat & echo $$ $! > '" + ids + ".part'; mv '" + ids + ".part' '" + ids +
                                    "'; wait"};
      Platform::RunChild(setup);
      _exit(0);
    }
    for (int k = 0; k < 500 && !TestUtil::Exists(ids); ++k) usleep(10000);
    const std::vector<pid_t> started = IdsIn(ids);
    ASSERT_EQ(started.size(), 2u);
    kill(program, sig);
    int status = 0;
    waitpid(program, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
    bool gone = false;
    for (int k = 0; k < 100 && !gone; ++k) {
      gone = !GroupAlive(started[0]) && AllGone(started);
      if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone);
    if (!gone) kill(-started[0], SIGKILL);
  }
}

// The editor keeps the terminal: it runs in a group of its own, is waited
// for, and a missing one is told by errno.
TEST(ChildProcessTest, AProgramStartedWithTheTerminalIsWaitedForOrMissing) {
  TestUtil::TempDir dir;
  pid_t pid = 0;
  ASSERT_TRUE(Platform::StartWithTerminal({"sh", "-c", "ps -o pgid= -p $$ > '" + dir.File("group") + "'"}, pid));
  Platform::WaitForTerminalChild(pid);
  EXPECT_EQ(std::stol(TestUtil::ReadFile(dir.File("group"))), long(pid));
  errno = 0;
  EXPECT_FALSE(Platform::StartWithTerminal({"kx-no-such-editor"}, pid));
  EXPECT_EQ(errno, ENOENT);
}

// ---- One way: no source of the programs starts a process but the runner.

// The text of a C++ source without its comments and string literals, so
// that a word in a message or a comment is not taken for a call.
std::string CodeOnly(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
      out += '\n';
    } else if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i + 2);
      if (i == std::string::npos) break;
      ++i;
    } else if (text[i] == '"' || text[i] == '\'') {
      const char quote = text[i];
      for (++i; i < text.size() && text[i] != quote; ++i)
        if (text[i] == '\\') ++i;
      out += "\"\"";
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST(ChildProcessTest, OnlyTheRunnerStartsProcesses) {
  const fs::path root = KX_SOURCE_DIR;
  const std::string runner = "platform/Processes.cpp";
  const std::regex start(R"(\b(fork|vfork|clone|execl|execlp|execle|execv|execvp|execve|execvpe|fexecve|)"
                         R"(posix_spawn|posix_spawnp|system|popen)\s*\()");
  std::vector<std::string> found;
  size_t scanned = 0;
  for (const char* folder : {"platform", "support", "tex", "shell", "viewer", "postscript", "pagetools", "fontapp",
                             "appshell", "document", "metafont", "mfhost", "fontutils", "webapp", "apps"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      const std::string name = fs::relative(entry.path(), root).string();
      ++scanned;
      if (name == runner) continue;
      std::istringstream code(CodeOnly(TestUtil::ReadFile(entry.path().string())));
      std::string line;
      for (int number = 1; std::getline(code, line); ++number) {
        std::smatch m;
        if (std::regex_search(line, m, start)) found.push_back(name + ":" + std::to_string(number) + ": " + m[1].str());
      }
    }
  }
  EXPECT_GT(scanned, 100u);
  std::string list;
  for (const std::string& f : found) list += "\n  " + f;
  EXPECT_TRUE(found.empty()) << "processes started outside " << runner << ":" << list;
  // The runner itself is where they are.
  EXPECT_TRUE(std::regex_search(CodeOnly(TestUtil::ReadFile((root / runner).string())), start));
}

}  // namespace
