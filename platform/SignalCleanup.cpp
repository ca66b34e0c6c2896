#include "platform/SignalCleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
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

// Ends every remembered child with its process group (what it started
// goes with it) and waits for them, briefly, all at once: a group still
// there half a second later gets SIGKILL.
void EndChildren() {
  constexpr int kPolls = 50;
  constexpr long kPollNanoseconds = 10'000'000;
  pid_t ending[kChildSlots];
  for (int k = 0; k < kChildSlots; ++k) {
    ending[k] = children[k].load();
    if (ending[k] <= 0) continue;
    kill(-ending[k], SIGTERM);
    kill(ending[k], SIGTERM);
  }
  auto left = [&] {
    bool any = false;
    for (pid_t& pid : ending) {
      if (pid <= 0) continue;
      if (waitpid(pid, nullptr, WNOHANG) != 0 && kill(-pid, 0) != 0)
        pid = 0;
      else
        any = true;
    }
    return any;
  };
  for (int k = 0; k < kPolls && left(); ++k) {
    timespec pause{0, kPollNanoseconds};
    nanosleep(&pause, nullptr);
  }
  for (pid_t pid : ending) {
    if (pid <= 0) continue;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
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

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ending, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void ForgetOnSignal(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  std::lock_guard<std::mutex> guard(slotsLock);
  char* name = slots[slot].path.exchange(nullptr);
  int fd = slots[slot].folder.exchange(-1);
  if (fd >= 0) close(fd);
  std::free(name);
}

namespace {

constexpr int kMappingSlots = 16;

struct MappedRange {
  std::atomic<uintptr_t> base{0};
  std::atomic<size_t> bytes{0};
};
MappedRange mappedRanges[kMappingSlots];
std::atomic<bool> mappingLost{false};
uintptr_t pageBytes = 4096;
struct sigaction previousBusAction {};

void OnBusError(int sig, siginfo_t* info, void* context) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (const MappedRange& range : mappedRanges) {
    const uintptr_t base = range.base.load();
    if (base == 0 || address < base || address - base >= range.bytes.load()) continue;
    // Zeros in place of the page the file no longer has; the faulting
    // read is then done again and finds them.
    void* page = reinterpret_cast<void*>(address & ~(pageBytes - 1));
    if (mmap(page, pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      mappingLost.store(true);
      return;
    }
    break;
  }
  // Not ours: what the signal did before.
  if (previousBusAction.sa_flags & SA_SIGINFO) {
    previousBusAction.sa_sigaction(sig, info, context);
    return;
  }
  if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    previousBusAction.sa_handler(sig);
    return;
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void CatchBusErrors() {
  static const bool caught = [] {
    pageBytes = uintptr_t(sysconf(_SC_PAGESIZE));
    struct sigaction sa {};
    sa.sa_sigaction = OnBusError;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    return sigaction(SIGBUS, &sa, &previousBusAction) == 0;
  }();
  (void)caught;
}

// The file whose lease is held, -1 for none.
std::atomic<int> leasedFile{-1};

// Another process is about to write to the leased file: every guarded
// range becomes a copy of itself in anonymous memory, put in its place
// in one step, and the writer may go on.
void OnLeaseBreak(int, siginfo_t* info, void*) {
  const int fd = leasedFile.load();
  if (fd < 0 || info->si_fd != fd) return;
  for (MappedRange& range : mappedRanges) {
    const uintptr_t base = range.base.load();
    if (base == 0 || base % pageBytes != 0) continue;
    const size_t bytes = (range.bytes.load() + pageBytes - 1) / pageBytes * pageBytes;
    void* copy = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) continue;
    std::memcpy(copy, reinterpret_cast<const void*>(base), bytes);
    if (mremap(copy, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(base)) == MAP_FAILED)
      munmap(copy, bytes);
  }
  fcntl(fd, F_SETLEASE, F_UNLCK);
  leasedFile.store(-1);
}

}  // namespace

bool KeepMappingsOf(int fd) {
  CatchBusErrors();
  static const bool caught = [] {
    struct sigaction sa {};
    sa.sa_sigaction = OnLeaseBreak;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    // SIGBUS stays open: when the system broke the lease itself (the
    // process was stopped longer than the system waits for an answer), the
    // file may already be cut short when the copy reads the pages, and a
    // page lost then must read as zeros; a SIGBUS blocked while the copy
    // faults would end the process.
    sigemptyset(&sa.sa_mask);
    return sigaction(SIGIO, &sa, nullptr) == 0;
  }();
  if (!caught || fcntl(fd, F_SETSIG, SIGIO) != 0) return false;
  leasedFile.store(fd);
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return true;
  leasedFile.store(-1);
  return false;
}

bool LeaseHeld(int fd) { return fd >= 0 && leasedFile.load() == fd; }

int GuardMapping(const void* base, size_t bytes) {
  if (base == nullptr || bytes == 0) return -1;
  CatchBusErrors();
  std::lock_guard<std::mutex> guard(slotsLock);
  for (int k = 0; k < kMappingSlots; ++k) {
    if (mappedRanges[k].base.load() != 0) continue;
    mappedRanges[k].bytes.store(bytes);
    mappedRanges[k].base.store(reinterpret_cast<uintptr_t>(base));
    return k;
  }
  return -1;
}

void UnguardMapping(int slot) {
  if (slot < 0 || slot >= kMappingSlots) return;
  mappedRanges[slot].base.store(0);
  mappedRanges[slot].bytes.store(0);
}

bool MappingLost() { return mappingLost.load(); }

void ForgetLostMappings() { mappingLost.store(false); }

}  // namespace Platform
