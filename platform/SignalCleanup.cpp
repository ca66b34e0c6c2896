#include "platform/SignalCleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "platform/FolderEntries.h"

namespace Platform {

namespace {

constexpr int kSlots = 128;

struct Slot {
  std::atomic<char*> path{nullptr};
  // An open descriptor of a folder to empty, or -1 for a file.
  std::atomic<int> folder{-1};
};
Slot slots[kSlots];

void EmptyFolder(int fd) {
  // Each pass reads the folder from its start again: removing entries
  // while reading one listing may skip some.
  for (int pass = 0; pass < 4; ++pass) {
    if (lseek(fd, 0, SEEK_SET) != 0) return;
    bool removed = false;
    ForEachEntry(fd, [&](const char* name) {
      if (unlinkat(fd, name, 0) == 0) removed = true;
    });
    if (!removed) return;
  }
}

// The ending signals caught, and for each whether the handler is known to
// be in place over a disposition that was not "ignore", and whether it
// has come. The handler is put in place and the old disposition learnt in
// one call; a signal that comes between the two is left to the installer,
// which then knows what the old disposition would have done with it.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP};
constexpr int kEndingCount = 2;
std::atomic<bool> installed[kEndingCount];
std::atomic<bool> pending[kEndingCount];

int EndingIndex(int sig) { return sig == SIGTERM ? 0 : 1; }

// Children that end with the process: their ids, 0 for a free slot.
constexpr int kChildSlots = 16;
std::atomic<pid_t> children[kChildSlots];

// Ends every remembered child and waits for it, briefly: a child that
// ignores SIGTERM gets SIGKILL.
void EndChildren() {
  constexpr int kPolls = 50;
  constexpr long kPollNanoseconds = 10'000'000;
  for (auto& child : children) {
    pid_t pid = child.load();
    if (pid <= 0) continue;
    kill(pid, SIGTERM);
    bool ended = false;
    for (int k = 0; k < kPolls && !ended; ++k) {
      ended = waitpid(pid, nullptr, WNOHANG) != 0;
      if (!ended) {
        timespec pause{0, kPollNanoseconds};
        nanosleep(&pause, nullptr);
      }
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

// Removes every remembered file and folder, then ends the process as the
// signal would have.
void EndBySignal(int sig) {
  EndChildren();
  for (auto& slot : slots) {
    char* path = slot.path.load();
    if (!path) continue;
    int fd = slot.folder.load();
    if (fd >= 0) {
      EmptyFolder(fd);
      rmdir(path);
    } else {
      unlink(path);
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnEndingSignal(int sig) {
  int k = EndingIndex(sig);
  // Said before asking, so that the installer or this handler (or both,
  // which removes nothing twice that matters) sees it.
  pending[k].store(true);
  if (installed[k].load()) EndBySignal(sig);
}

void CatchEndingSignal(int k) {
  const int sig = kEndingSignals[k];
  struct sigaction sa {}, old {};
  sa.sa_handler = OnEndingSignal;
  sigemptyset(&sa.sa_mask);
  if (sigaction(sig, &sa, &old) != 0) return;
  if (old.sa_handler == SIG_IGN) {
    sigaction(sig, &old, nullptr);
    return;
  }
  installed[k].store(true);
  if (pending[k].load()) EndBySignal(sig);
}

// A process that ignores an ending signal keeps ignoring it; one that
// does not removes its remembered files when it comes. Done once, by a
// static's initialisation (std::call_once would wake waiters by a system
// call every time).
void CatchEndingSignals() {
  static const bool caught = [] {
    for (int k = 0; k < kEndingCount; ++k) CatchEndingSignal(k);
    return true;
  }();
  (void)caught;
}

std::mutex slotsLock;

int Remember(const std::string& path, int folder) {
  CatchEndingSignals();
  char* name = strdup(path.c_str());
  if (!name) return -1;
  std::lock_guard<std::mutex> guard(slotsLock);
  for (int k = 0; k < kSlots; ++k) {
    if (slots[k].path.load() != nullptr) continue;
    // The descriptor is in place before the name makes the slot live.
    slots[k].folder.store(folder);
    slots[k].path.store(name);
    return k;
  }
  std::free(name);
  return -1;
}

}  // namespace

int RemoveFileOnSignal(const std::string& path) { return Remember(path, -1); }

int RemoveFolderOnSignal(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int slot = Remember(path, fd);
  if (slot < 0) close(fd);
  return slot;
}

int EndChildOnSignal(pid_t pid) {
  CatchEndingSignals();
  for (int k = 0; k < kChildSlots; ++k) {
    pid_t free = 0;
    if (children[k].compare_exchange_strong(free, pid)) return k;
  }
  return -1;
}

void ForgetChildOnSignal(int slot) {
  if (slot >= 0 && slot < kChildSlots) children[slot].store(0);
}

void ForgetOnSignal(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  std::lock_guard<std::mutex> guard(slotsLock);
  char* name = slots[slot].path.exchange(nullptr);
  int fd = slots[slot].folder.exchange(-1);
  if (fd >= 0) close(fd);
  std::free(name);
}

}  // namespace Platform
