#include "platform/Processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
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

bool StartWithTerminal(const std::vector<std::string>& argv, pid_t& started) {
  if (argv.empty()) {
    errno = EINVAL;
    return false;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // What this program wrote comes out before anything the child writes.
  std::fflush(nullptr);
  int err = posix_spawnp(&started, args[0], nullptr, nullptr, args.data(), environ);
  if (err != 0) {
    errno = err;
    return false;
  }
  return true;
}

void ReapWhenEnded(pid_t pid) {
  if (pid <= 0) return;
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the child is reaped when this process ends.
  }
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

int EndChild(pid_t pid, int graceMs) {
  int status = 0;
  if (pid <= 0) return 0;
  if (waitpid(pid, &status, WNOHANG) == pid) return status;
  kill(pid, SIGTERM);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  int out[2] = {-1, -1};
  if (output && pipe2(out, O_CLOEXEC) != 0) return -1;
  std::fflush(nullptr);
  // From the fork until the child is remembered an ending signal waits.
  std::optional<EndingSignalsHeld> held(std::in_place);
  pid_t child = fork();
  if (child < 0) {
    if (output) {
      close(out[0]);
      close(out[1]);
    }
    return -1;
  }
  if (child == 0) {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &ending, nullptr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (output) dup2(out[1], 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  // An ending signal to this process ends the program too (Ghostscript
  // making a PDF file would otherwise run on without a parent).
  const int slot = EndChildOnSignal(child);
  held.reset();
  if (output) {
    close(out[1]);
    output->clear();
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) output->append(buf, size_t(n));
    close(out[0]);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ForgetChildOnSignal(slot);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) return kProgramInterrupted;
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
}

}  // namespace Platform
