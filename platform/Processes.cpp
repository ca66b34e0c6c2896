#include "platform/Processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <mutex>
#include <fstream>
#include <system_error>
#include <thread>

#include "platform/SignalCleanup.h"

namespace Platform {

namespace {

std::string LastComponent(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ProgramOf(const std::string& pidDir) {
  char buf[PATH_MAX];
  ssize_t n = readlink((pidDir + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, size_t(n));
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
      exe.resize(exe.size() - deleted.size());
    return LastComponent(exe);
  }
  std::ifstream comm(pidDir + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

pid_t FindProcessNamed(const std::string& name) {
  if (name.empty()) return 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  uid_t me = getuid();
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (!end || *end != '\0' || pid <= 0) continue;
    std::string dir = std::string("/proc/") + e->d_name;
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
    if (ProgramOf(dir) == name) {
      found = pid_t(pid);
      break;
    }
  }
  closedir(proc);
  return found;
}

bool LaunchDetached(const std::vector<std::string>& argv, pid_t* started) {
  if (argv.empty()) {
    errno = EINVAL;
    return false;
  }
  // The grandchild reports a failed exec through a pipe that closes by
  // itself when the exec succeeds; the child tells the grandchild's id
  // through another before it ends.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  int told[2];
  if (pipe2(told, O_CLOEXEC) != 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  // What this program wrote comes out before anything the started one
  // writes to the same terminal or file, not in the middle of it.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) {
    for (int fd : {report[0], report[1], told[0], told[1]}) close(fd);
    return false;
  }
  if (child == 0) {
    close(report[0]);
    close(told[0]);
    setsid();
    pid_t grandchild = fork();
    if (grandchild != 0) {
      ssize_t ignored = write(told[1], &grandchild, sizeof grandchild);
      (void)ignored;
      _exit(grandchild < 0 ? 1 : 0);
    }
    close(told[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    execvp(args[0], args.data());
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  close(told[1]);
  int status = 0;
  waitpid(child, &status, 0);
  pid_t grandchild = 0;
  if (read(told[0], &grandchild, sizeof grandchild) != ssize_t(sizeof grandchild)) grandchild = 0;
  close(told[0]);
  int err = 0;
  ssize_t n = read(report[0], &err, sizeof err);
  close(report[0]);
  if (n == ssize_t(sizeof err)) {
    errno = err;
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    errno = ECHILD;
    return false;
  }
  if (started) *started = grandchild;
  return true;
}

namespace {

CancelCheck programCancel;

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (const auto& s : strings) p.push_back(const_cast<char*>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

std::vector<std::string> OurEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

// `environment` with each "NAME=value" of `added` in the place of a
// variable of that name (at the end when there is none).
void AddToEnvironment(std::vector<std::string>& environment, const std::vector<std::string>& added) {
  for (const std::string& variable : added) {
    const std::string name = variable.substr(0, variable.find('=') + 1);
    std::erase_if(environment, [&name](const std::string& e) { return e.starts_with(name); });
    environment.push_back(variable);
  }
}

std::string SearchPathOf(const std::vector<std::string>& environment) {
  for (const std::string& e : environment)
    if (e.starts_with("PATH=")) return e.substr(5);
  return "/usr/local/bin:/usr/bin:/bin";
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void SetNonBlocking(int fd) {
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// In the child between fork and exec: only calls that are safe there.
// Every signal is let through again, with its default action where this
// process catches it or ignores a broken pipe (the handlers go with the
// exec; an ignored SIGPIPE would stay).
void ResetSignalsInChild() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGPIPE, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The errno of a failed exec, told through a pipe that closes by itself
// when the exec succeeds: 0 when the program runs.
int ExecError(int reportFd) {
  int err = 0;
  ssize_t n;
  while ((n = read(reportFd, &err, sizeof err)) < 0 && errno == EINTR) {
  }
  return n == ssize_t(sizeof err) ? err : 0;
}

[[noreturn]] void ExecOrReport(const std::string& program, char* const argv[], char* const envp[], int reportFd) {
  execve(program.c_str(), argv, envp);
  int err = errno;
  ssize_t ignored = write(reportFd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

// Gives the terminal's keyboard to the group `group` (or takes it back),
// when standard input is a terminal this process's group holds: a group
// in the background may do so while SIGTTOU is held back.
void GiveTerminalTo(pid_t group) {
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &before);
  tcsetpgrp(0, group);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool HoldsTerminal() { return isatty(0) && tcgetpgrp(0) == getpgrp(); }

// The ids of the children of StartWithTerminal that hold the terminal,
// with the slot that ends them on an ending signal.
struct TerminalChild {
  pid_t pid;
  int slot;
  bool holdsTerminal;
};
std::mutex terminalChildrenLock;
std::vector<TerminalChild> terminalChildren;

// After the wait for a child of StartWithTerminal: the terminal comes back.
void ForgetTerminalChild(pid_t pid) {
  std::lock_guard<std::mutex> guard(terminalChildrenLock);
  for (auto it = terminalChildren.begin(); it != terminalChildren.end(); ++it)
    if (it->pid == pid) {
      ForgetChildOnSignal(it->slot);
      if (it->holdsTerminal) GiveTerminalTo(getpgrp());
      terminalChildren.erase(it);
      return;
    }
}

void WaitFor(pid_t pid, int* status = nullptr) {
  int ignored = 0;
  while (waitpid(pid, status ? status : &ignored, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string DescribeEnd(const std::string& name, const ChildEnd& end) {
  switch (end.kind) {
    case ChildEnd::Kind::kNotStarted:
      return name + " could not be started: " + std::strerror(end.code);
    case ChildEnd::Kind::kMissing:
      return name + " was not found";
    case ChildEnd::Kind::kExited:
      return name + " ended with exit status " + std::to_string(end.code);
    case ChildEnd::Kind::kSignalled: {
      const char* what = strsignal(end.code);
      return name + " was ended by signal " + std::to_string(end.code) + (what ? " (" + std::string(what) + ")" : "");
    }
    case ChildEnd::Kind::kCancelled:
      return name + " was cancelled";
    case ChildEnd::Kind::kNoOutput:
      return name + " ended with exit status 0 without writing " + end.missingOutput;
  }
  return name + " did not end normally";
}

void SetCancelCheck(CancelCheck check) { programCancel = std::move(check); }

std::string FindProgram(const std::string& name, const std::string& searchPath) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string folder = searchPath.substr(start, end - start);
    if (!folder.empty()) {
      std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
      struct stat st {};
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return "";
}

Child::Child(ChildSetup setup) : setup_(std::move(setup)) {}

Child::~Child() {
  if (pid_ > 0 && !reaped_) Cancel();
  CloseFd(input_);
  CloseFd(output_);
}

const std::string& Child::Name() const {
  static const std::string none;
  return setup_.argv.empty() ? none : setup_.argv[0];
}

bool Child::Start() {
  end_ = ChildEnd{};
  if (setup_.argv.empty()) {
    end_.code = EINVAL;
    return false;
  }
  std::vector<std::string> env = setup_.environment ? *setup_.environment : OurEnvironment();
  AddToEnvironment(env, setup_.addedEnvironment);
  const std::string program = setup_.program.empty() ? FindProgram(setup_.argv[0], SearchPathOf(env)) : setup_.program;
  if (program.empty()) {
    end_.kind = ChildEnd::Kind::kMissing;
    end_.code = ENOENT;
    return false;
  }
  const bool piped = setup_.output != ChildSetup::Output::kOurs;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, report[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &report[0], &report[1]}) CloseFd(*fd);
  };
  if ((setup_.feedInput && pipe2(in, O_CLOEXEC) != 0) || (piped && pipe2(out, O_CLOEXEC) != 0) ||
      pipe2(report, O_CLOEXEC) != 0) {
    end_.code = errno;
    closeAll();
    return false;
  }
  // Input the child no longer reads is a failed write, not the end of
  // this process.
  if (setup_.feedInput) std::signal(SIGPIPE, SIG_IGN);
  std::vector<char*> argp = Pointers(setup_.argv), envp = Pointers(env);
  // The program's cancel as it stands before the child starts: one that
  // comes from now on ends the child, even at once, before it is first
  // asked while the child runs.
  if (setup_.cancellable && !setup_.cancelled && programCancel) {
    asked_ = true;
    cancelledBefore_ = programCancel();
  }
  const bool withErrors = setup_.output == ChildSetup::Output::kPipeWithErrors;
  // What this program wrote comes out before anything the child writes,
  // and is not lost if an ending signal comes while the child runs.
  std::fflush(nullptr);
  {
    // From the fork until the child is remembered an ending signal waits.
    EndingSignalsHeld held;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      ResetSignalsInChild();
      if (setup_.feedInput) {
        dup2(in[0], 0);
      } else {
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
      }
      if (piped) {
        dup2(out[1], 1);
        if (withErrors) dup2(out[1], 2);
      }
      ExecOrReport(program, argp.data(), envp.data(), report[1]);
    }
    if (pid_ < 0) {
      end_.code = errno;
      closeAll();
      return false;
    }
    setpgid(pid_, pid_);
    slot_ = EndChildOnSignal(pid_);
  }
  CloseFd(in[0]);
  CloseFd(out[1]);
  CloseFd(report[1]);
  const int err = ExecError(report[0]);
  CloseFd(report[0]);
  input_ = in[1];
  output_ = out[0];
  SetNonBlocking(input_);
  SetNonBlocking(output_);
  if (err != 0) {
    int status = 0;
    WaitFor(pid_, &status);
    reaped_ = true;
    ForgetChildOnSignal(slot_);
    slot_ = -1;
    CloseFd(input_);
    CloseFd(output_);
    end_.kind = err == ENOENT || err == ENOTDIR ? ChildEnd::Kind::kMissing : ChildEnd::Kind::kNotStarted;
    end_.code = err;
    return false;
  }
  nextCancelCheck_ = std::chrono::steady_clock::now();
  return true;
}

bool Child::AskCancel() {
  if (!setup_.cancellable) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextCancelCheck_) return false;
  nextCancelCheck_ = now + std::chrono::milliseconds(kCancelPollMs);
  if (setup_.cancelled) return setup_.cancelled();
  // The program's check answers a cancel that came before the child
  // started too (a run that failed earlier leaves it so): only one that
  // comes while the child runs ends it.
  if (!programCancel) return false;
  const bool cancel = programCancel();
  if (!asked_) {
    asked_ = true;
    cancelledBefore_ = cancel;
  }
  return cancel && !cancelledBefore_;
}

void Child::ReadOutput() {
  char buf[65536];
  for (;;) {
    ssize_t n = read(output_, buf, sizeof buf);
    if (n > 0) {
      if (setup_.sink) setup_.sink(std::string_view(buf, size_t(n)));
      // One pass hands over at most one buffer, so that the cancel is
      // asked between passes however fast the child writes.
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    CloseFd(output_);  // its end, or an error that ends it
    return;
  }
}

void Child::CloseInput() { CloseFd(input_); }

void Child::Reap(int status) {
  reaped_ = true;
  ForgetChildOnSignal(slot_);
  slot_ = -1;
  end_.waitStatus = status;
  if (WIFSIGNALED(status)) {
    end_.kind = ChildEnd::Kind::kSignalled;
    end_.code = WTERMSIG(status);
    return;
  }
  end_.kind = ChildEnd::Kind::kExited;
  end_.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (end_.code != 0) return;
  for (const std::string& file : setup_.outputs) {
    if (!(setup_.outputCheck ? setup_.outputCheck : NonEmptyFile)(file)) {
      end_.kind = ChildEnd::Kind::kNoOutput;
      end_.missingOutput = file;
      return;
    }
  }
}

// One round of the child's life: waits at most kCancelPollMs for its
// output, for room in its input when `pending` holds bytes, or for its
// end, and does what came. False when the cancel ended it.
bool Child::Pump(std::string_view* pending) {
  if (AskCancel()) {
    Cancel();
    return false;
  }
  // Its end is not told on a descriptor: looked for every few milliseconds.
  constexpr int kEndLookMs = 10;
  pollfd fds[2];
  nfds_t n = 0;
  int outAt = -1, inAt = -1;
  if (output_ >= 0) outAt = int(n), fds[n++] = {output_, POLLIN, 0};
  if (pending && !pending->empty() && input_ >= 0) inAt = int(n), fds[n++] = {input_, POLLOUT, 0};
  const int wait = reaped_ ? kCancelPollMs : kEndLookMs;
  int r = poll(fds, n, wait);
  if (r < 0 && errno != EINTR) r = 0;
  if (r < 0) nextCancelCheck_ = {};  // a signal: perhaps the user's Ctrl-C
  if (r > 0 && outAt >= 0 && (fds[outAt].revents & (POLLIN | POLLHUP | POLLERR))) ReadOutput();
  if (r > 0 && inAt >= 0) {
    if (fds[inAt].revents & POLLOUT) {
      ssize_t w = write(input_, pending->data(), pending->size());
      if (w > 0) pending->remove_prefix(size_t(w));
      if (w < 0 && errno != EAGAIN && errno != EINTR) CloseInput();
    } else if (fds[inAt].revents & (POLLERR | POLLHUP)) {
      CloseInput();
    }
  }
  if (!reaped_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) Reap(status);
  }
  return true;
}

bool Child::Feed(std::string_view bytes) {
  if (pid_ <= 0 || Cancelled()) return false;
  while (!bytes.empty()) {
    if (input_ < 0) return false;
    if (!Pump(&bytes)) return false;
  }
  return true;
}

const ChildEnd& Child::Finish() {
  if (pid_ <= 0 || Cancelled()) return end_;
  CloseInput();
  // Its output is read to the end, which may come after the child ended
  // when something it started still holds it.
  while (!reaped_ || output_ >= 0)
    if (!Pump(nullptr)) break;
  std::fflush(nullptr);
  return end_;
}

void Child::Cancel() {
  CloseInput();
  CloseFd(output_);
  if (pid_ > 0) {
    // The whole group: a pipeline's programs, or what the child started.
    kill(-pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndGraceMs);
    int status = 0;
    while (!reaped_ && std::chrono::steady_clock::now() < end) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Anything of the group still there does not get to ignore it.
    while (GroupRunning(pid_) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(-pid_, SIGKILL);
    if (!reaped_) {
      WaitFor(pid_, &status);
      reaped_ = true;
    }
    end_.waitStatus = status;
  }
  ForgetChildOnSignal(slot_);
  slot_ = -1;
  end_.kind = ChildEnd::Kind::kCancelled;
  end_.code = 0;
}

ChildEnd RunChild(ChildSetup setup, std::string_view input) {
  Child child(std::move(setup));
  if (!child.Start()) return child.End();
  if (!input.empty()) child.Feed(input);
  return child.Finish();
}

bool StartWithTerminal(const std::vector<std::string>& argv, pid_t& started) {
  if (argv.empty()) {
    errno = EINVAL;
    return false;
  }
  const std::string program = FindProgram(argv[0], SearchPathOf(OurEnvironment()));
  if (program.empty()) {
    errno = ENOENT;
    return false;
  }
  std::vector<char*> args = Pointers(argv);
  std::vector<std::string> env = OurEnvironment();
  std::vector<char*> envp = Pointers(env);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const bool terminal = HoldsTerminal();
  // What this program wrote comes out before anything the child writes.
  std::fflush(nullptr);
  std::lock_guard<std::mutex> guard(terminalChildrenLock);
  {
    EndingSignalsHeld held;
    started = fork();
    if (started == 0) {
      setpgid(0, 0);
      // The child takes the keyboard itself too, so that it never reads
      // the terminal from the background.
      if (terminal) GiveTerminalTo(getpid());
      ResetSignalsInChild();
      ExecOrReport(program, args.data(), envp.data(), report[1]);
    }
    if (started < 0) {
      int err = errno;
      close(report[0]);
      close(report[1]);
      errno = err;
      return false;
    }
    setpgid(started, started);
    if (terminal) GiveTerminalTo(started);
    terminalChildren.push_back({started, EndChildOnSignal(started), terminal});
  }
  close(report[1]);
  const int err = ExecError(report[0]);
  close(report[0]);
  if (err != 0) {
    WaitFor(started);
    for (auto it = terminalChildren.begin(); it != terminalChildren.end(); ++it)
      if (it->pid == started) {
        ForgetChildOnSignal(it->slot);
        if (it->holdsTerminal) GiveTerminalTo(getpgrp());
        terminalChildren.erase(it);
        break;
      }
    errno = err;
    return false;
  }
  return true;
}

int WaitForTerminalChild(pid_t pid) {
  if (pid <= 0) return -1;
  int status = -1;
  WaitFor(pid, &status);
  ForgetTerminalChild(pid);
  return status;
}

void ReapWhenEnded(pid_t pid) {
  if (pid <= 0) return;
  try {
    std::thread([pid] { WaitForTerminalChild(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the child is reaped when this process ends.
  }
}

bool GroupRunning(pid_t group) {
  if (group <= 0 || kill(-group, 0) != 0) return false;
  // Zombies still count for kill(): only a process that runs does here.
  DIR* proc = opendir("/proc");
  if (!proc) return true;
  bool running = false;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (!end || *end != '\0' || pid <= 0) continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // After the command name in parentheses: state, parent, group.
    size_t name = line.rfind(')');
    char state = 0;
    long parent = 0, itsGroup = 0;
    if (name == std::string::npos ||
        std::sscanf(line.c_str() + name + 1, " %c %ld %ld", &state, &parent, &itsGroup) != 3)
      continue;
    if (itsGroup == group && state != 'Z' && state != 'X') {
      running = true;
      break;
    }
  }
  closedir(proc);
  return running;
}

bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state follows the command name, which is in parentheses.
  size_t name = line.rfind(')');
  if (name == std::string::npos || name + 2 >= line.size()) return true;
  char state = line[name + 2];
  return state == 'Z' || state == 'X';
}

bool NonEmptyFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output, ChildEnd* end,
               const std::vector<std::string>& outputs, OutputCheck check,
               const AddedEnvironment& added) {
  ChildSetup setup;
  setup.argv = argv;
  setup.outputs = outputs;
  setup.outputCheck = check;
  setup.addedEnvironment = added.variables;
  setup.output = output ? ChildSetup::Output::kPipe : ChildSetup::Output::kOurs;
  std::string collected;
  setup.sink = [&collected](std::string_view piece) { collected.append(piece); };
  const ChildEnd e = RunChild(std::move(setup));
  if (output) *output = std::move(collected);
  if (end) *end = e;
  switch (e.kind) {
    case ChildEnd::Kind::kExited:
      return e.code;
    case ChildEnd::Kind::kCancelled:
      return kProgramInterrupted;
    case ChildEnd::Kind::kSignalled:
      return e.code == SIGINT ? kProgramInterrupted : -1;
    default:
      return -1;
  }
}

}  // namespace Platform
