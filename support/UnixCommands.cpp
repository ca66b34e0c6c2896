#include "support/UnixCommands.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/Fonts.h"
#include "platform/Processes.h"
#include "platform/SignalCleanup.h"
#include "support/Config.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"

namespace UnixCommands {

namespace {

constexpr int kPollMs = 50;

std::string homepath;

// Print-filter state.
int wpipe = -1;
int rpipe = -1;
pid_t printpid = -1;
uint8_t pbuff[kFilterBlock];
size_t pbufflen = 0;
uint32_t blocksWritten = 0;
bool printReaped = false;
int printStatus = 0;  // the filter's wait status, once reaped
volatile std::sig_atomic_t ignoresignal = 0;
volatile std::sig_atomic_t childEnded = 0;

void Message(const char* text) {
  TermIO::WriteStrPtr(text);
  TermIO::WriteLn();
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (const auto& s : strings) p.push_back(const_cast<char*>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

// Starts `program` with the argument and environment vectors, its
// standard output and error joined in one pipe, its standard input a pipe
// when asked for, else /dev/null. Returns the child's id, or -1 after a
// one-line message.
pid_t ForkWithPipes(const std::string& program, char* const argv[], char* const envp[],
                    bool wantInput, ChildPipes& fds) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if ((wantInput && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0) {
    for (int fd : {in[0], in[1], out[0]})
      if (fd >= 0) close(fd);
    Message("*** pipe failed! ***");
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {in[0], in[1], out[0], out[1]})
      if (fd >= 0) close(fd);
    Message("*** fork failed! ***");
    return -1;
  }
  if (pid == 0) {
    if (wantInput) {
      dup2(in[0], 0);
    } else {
      int devnull = open("/dev/null", O_RDONLY);
      if (devnull >= 0) dup2(devnull, 0);
    }
    dup2(out[1], 1);
    dup2(out[1], 2);
    signal(SIGPIPE, SIG_DFL);
    execve(program.c_str(), argv, envp);
    _exit(127);
  }
  if (wantInput) close(in[0]);
  close(out[1]);
  fds.input = wantInput ? in[1] : -1;
  fds.output = out[0];
  return pid;
}

extern "C" void checkchild(int sig) {
  if (sig == SIGCHLD && !ignoresignal) childEnded = 1;
}

// The length of s without an unfinished UTF-8 character at its end (the
// first bytes of a character that a piece's size limit cut off).
size_t WholeCharacters(std::string_view s) {
  constexpr size_t kLongestSequence = 4;
  size_t n = s.size();
  for (size_t back = 1; back < kLongestSequence && back <= n; ++back) {
    uint8_t c = uint8_t(s[n - back]);
    if (c < 0x80) return n;
    if (c >= 0xC0) {
      size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      return length > back ? n - back : n;
    }
  }
  return n;
}

// Copies a child's output to the terminal in pieces of at most 511 bytes,
// each ended at a line end, until the output ends. When `cancellable`,
// asks TermIO.Stopped between pieces and while waiting; answers false when
// the user cancelled.
// Commands write UTF-8; the terminal holds MacRoman, so each piece is
// converted for it. A character cut by a piece's size limit waits for its
// last bytes in the next piece.
bool CopyOutput(int fd, bool echo, bool cancellable, std::string* transcript = nullptr,
                const OutputRewrite& rewrite = {}) {
  std::string piece;
  auto flush = [&](bool whole) {
    std::string_view cut(piece.data(), whole ? piece.size() : WholeCharacters(piece));
    const size_t used = cut.size();
    std::string rewritten;
    if (rewrite && !cut.empty()) rewritten = rewrite(cut);
    std::string_view done = rewrite ? std::string_view(rewritten) : cut;
    if (transcript) transcript->append(done);
    if (echo && !done.empty()) TermIO::WriteString(done);
    piece.erase(0, used);
  };
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, cancellable ? kPollMs : -1);
    if (r < 0 && errno == EINTR) continue;
    if (r > 0) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        piece += buf[i];
        if (buf[i] == '\n' || piece.size() == kPieceBytes) {
          flush(false);
          if (cancellable && TermIO::Stopped()) return false;
        }
      }
    } else if (cancellable && TermIO::Stopped()) {
      flush(true);
      return false;
    }
  }
  flush(true);
  return true;
}

}  // namespace

bool InitCallUnix() {
  const char* home = getenv("HOME");
  homepath = home ? home : "";
  return true;
}

const std::string& HomePath() { return homepath; }
pid_t GetProcessID() { return getpid(); }
namespace {
constexpr uint32_t kSmoothingFlags = 6;

uint32_t SwitchTextSmoothing(bool on) {
  uint32_t before = Platform::TextSmoothing() ? kSmoothingFlags : 0;
  Platform::SetTextSmoothing(on);
  return before;
}
}  // namespace

uint32_t QuartzSmoothingOn() { return SwitchTextSmoothing(true); }
uint32_t QuartzSmoothingOff() { return SwitchTextSmoothing(false); }

pid_t mypopen(const std::string& command, const std::string& shell, bool wantInput,
              ChildPipes& fds) {
  std::string program, name;
  if (shell.empty()) {
    program = "/bin/sh";
    name = "sh";
  } else if (shell[0] == '/') {
    program = shell;
    name = shell.substr(shell.rfind('/') + 1);
  } else {
    program = "/bin/" + shell;
    name = shell;
  }
  if (access(program.c_str(), X_OK) != 0) {
    TermIO::WriteStrPtr("*** Unknown shell: ");
    TermIO::WriteString(shell);
    TermIO::WriteStrPtr(" ***");
    TermIO::WriteLn();
    return -1;
  }
  std::vector<std::string> argv = {name, "-c", command};
  std::vector<char*> argp = Pointers(argv);
  return ForkWithPipes(program, argp.data(), environ, wantInput, fds);
}

namespace {

// This process's environment with PATH replaced.
std::vector<std::string> EnvironmentWithPath(const std::string& searchPath) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::string_view(*e).substr(0, 5) != "PATH=") env.emplace_back(*e);
  env.push_back("PATH=" + searchPath);
  return env;
}

// Copies the child's output to the terminal and waits for it; a cancel
// ends it, and so does an ending signal to this process, which must not
// leave it writing on. Answers the wait status.
int FollowChild(pid_t pid, int output, bool echo, std::string* transcript = nullptr,
                const OutputRewrite& rewrite = {}) {
  const int childSlot = Platform::EndChildOnSignal(pid);
  ignoresignal = 1;
  bool finished = CopyOutput(output, echo, true, transcript, rewrite);
  if (!finished && echo) {
    TermIO::WriteLn();
    Message("*** CANCELLED ***");
  }
  close(output);
  int status = 0;
  if (finished) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  } else {
    status = Platform::EndChild(pid, kCancelGraceMs);
  }
  Platform::ForgetChildOnSignal(childSlot);
  ignoresignal = 0;
  return status;
}

}  // namespace

std::string FindProgram(const std::string& name, const std::string& searchPath) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string folder = searchPath.substr(start, end - start);
    if (!folder.empty()) {
      std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
      struct stat st {};
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return "";
}

namespace {

// Starts a program by its argument vector, without a shell: argv[0] is a
// path or a name looked up in the folders of `searchPath`, which is also
// the program's PATH. Its standard output and error come back joined in
// one pipe; its standard input is a pipe when asked for, else
// /dev/null. Returns the child's id, or -1 after a one-line message.
pid_t StartProgram(const std::vector<std::string>& argv, const std::string& searchPath,
                   bool wantInput, ChildPipes& fds) {
  if (argv.empty()) return -1;
  std::string unixPath = searchPath;
  std::string program = FindProgram(argv[0], unixPath);
  if (program.empty()) {
    TermIO::WriteStrPtr("*** Command not found: ");
    TermIO::WriteString(argv[0]);
    TermIO::WriteStrPtr(" ***");
    TermIO::WriteLn();
    return -1;
  }
  std::vector<std::string> env = EnvironmentWithPath(unixPath);
  std::vector<char*> argp = Pointers(argv), envp = Pointers(env);
  return ForkWithPipes(program, argp.data(), envp.data(), wantInput, fds);
}

}  // namespace

int CallUnixProgram(const std::vector<std::string>& argv, const std::string& searchPath,
                    bool echo, std::string* transcript, const OutputRewrite& rewrite) {
  ChildPipes fds;
  pid_t pid = StartProgram(argv, searchPath, false, fds);
  if (pid < 0) return -1;
  return FollowChild(pid, fds.output, echo, transcript, rewrite);
}

int CallUnixCommand(const std::string& command, bool echo) {
  bool hadPath = getenv("PATH") != nullptr;
  std::string oldPath = hadPath ? getenv("PATH") : "";
  const char* unixPath = Config::GetStr("unix_path");
  bool changed = false;
  if (unixPath && *unixPath) {
    if (setenv("PATH", unixPath, 1) != 0)
      Message("*** setenv failed! ***");
    else
      changed = true;
  }
  const char* shell = Config::GetStr("unix_shell");
  ChildPipes fds;
  pid_t pid = mypopen(command, shell ? shell : "", false, fds);
  if (changed && hadPath && setenv("PATH", oldPath.c_str(), 1) != 0)
    Message("*** 2nd setenv failed! ***");
  if (pid < 0) return -1;
  return FollowChild(pid, fds.output, echo);
}

std::vector<std::string> CommandWords(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  for (char c : command) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

bool OpenPrintFilter(const std::vector<std::string>& argv, const std::string& searchPath) {
  CloseFd(wpipe);
  CloseFd(rpipe);
  childEnded = 0;
  printReaped = false;
  printStatus = 0;
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = checkchild;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGCHLD, &sa, nullptr) != 0) {
    Message("*** signal failed! ***");
    return false;
  }
  ChildPipes fds;
  printpid = StartProgram(argv, searchPath, true, fds);
  if (printpid < 0) {
    std::signal(SIGCHLD, SIG_DFL);
    return false;
  }
  wpipe = fds.input;
  rpipe = fds.output;
  pbufflen = 0;
  blocksWritten = 0;
  return true;
}

namespace {

// The filter's pipe is closed once the filter has ended (later bytes are
// dropped); the end of some other child leaves it open.
void CloseIfEnded() {
  if (!childEnded) return;
  childEnded = 0;
  if (printpid <= 0 || printReaped) return;
  if (waitpid(printpid, &printStatus, WNOHANG) == printpid) {
    printReaped = true;
    CloseFd(wpipe);
  }
}

bool WriteQueue() {
  size_t done = 0;
  while (done < pbufflen) {
    ssize_t n = write(wpipe, pbuff + done, pbufflen - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  ++blocksWritten;
  return true;
}

}  // namespace

void SendPrintFilter(uint8_t byte) {
  CloseIfEnded();
  if (wpipe < 0) return;
  if (pbufflen == kFilterBlock) {
    if (!WriteQueue()) {
      CloseFd(wpipe);
      pbufflen = 0;
      return;
    }
    pbufflen = 0;
  }
  pbuff[pbufflen++] = byte;
}

bool ClosePrintFilter() {
  CloseIfEnded();
  if (pbufflen > 0 && wpipe >= 0) WriteQueue();
  pbufflen = 0;
  CloseFd(wpipe);
  if (rpipe >= 0) {
    CopyOutput(rpipe, true, false);
    CloseFd(rpipe);
  }
  bool started = printpid > 0;
  if (started && !printReaped) {
    while (waitpid(printpid, &printStatus, 0) < 0 && errno == EINTR) {
    }
  }
  printpid = -1;
  printReaped = false;
  std::signal(SIGCHLD, SIG_DFL);
  return started && WIFEXITED(printStatus) && WEXITSTATUS(printStatus) == 0;
}

std::string PrintFilterFailure() {
  if (WIFEXITED(printStatus) && WEXITSTATUS(printStatus) != 0)
    return "the print command ended with exit status " + std::to_string(WEXITSTATUS(printStatus));
  if (WIFSIGNALED(printStatus)) return "the print command was ended by signal " + std::to_string(WTERMSIG(printStatus));
  return "the print command did not run";
}

uint32_t PrintFilterBlocksWritten() { return blocksWritten; }

}  // namespace UnixCommands
