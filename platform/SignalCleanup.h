// Files and folders that must not outlive a process ended by SIGTERM or
// SIGHUP (a logout, a closed terminal, `timeout`): temporary outputs,
// work files, private folders. Each is remembered in a slot that the
// signal handler reads without taking a lock or allocating memory; the
// handler removes them all and then ends the process as the signal would
// have. A process that ignores those signals keeps ignoring them.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace Platform {

// Remembers the file at `path` for removal on an ending signal; answers
// the slot to forget it by, or -1 when every slot is taken.
int RemoveFileOnSignal(const std::string& path);
// The same for a folder and the files directly inside it (a flat work
// folder): they are removed, then the folder.
int RemoveFolderOnSignal(const std::string& path);
// The file or folder of `slot` no longer needs removing (it was renamed
// into place or removed already). -1 is no slot.
void ForgetOnSignal(int slot);

// A child process that must end with this one: an ending signal sends it
// and its process group SIGTERM (SIGKILL when they have not ended half a
// second later) before the files are removed, so that nothing writes into
// them any more. Answers
// the slot to forget it by once the child has been waited for, or -1.
int EndChildOnSignal(pid_t pid);
void ForgetChildOnSignal(int slot);

// A file-size limit (ulimit -f) makes a write past it fail with EFBIG
// instead of ending the process by SIGXFSZ: the run then reports the file
// and removes its temporary files, as on a full disk. Called once at the
// start of each program.
void IgnoreFileSizeSignal();

// Holds SIGTERM and SIGHUP back from the calling thread for the life of
// a scope, so that a file made and then remembered for removal inside it
// cannot be left behind by a signal that comes in between: the signal
// is handled when the scope ends.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// A slot held for the life of a scope.
class SignalCleanupSlot {
 public:
  SignalCleanupSlot() = default;
  explicit SignalCleanupSlot(int slot) : slot_(slot) {}
  ~SignalCleanupSlot() { ForgetOnSignal(slot_); }
  SignalCleanupSlot(const SignalCleanupSlot&) = delete;
  SignalCleanupSlot& operator=(const SignalCleanupSlot&) = delete;
  SignalCleanupSlot(SignalCleanupSlot&& o) noexcept : slot_(o.slot_) { o.slot_ = -1; }
  SignalCleanupSlot& operator=(SignalCleanupSlot&& o) noexcept {
    if (this != &o) {
      ForgetOnSignal(slot_);
      slot_ = o.slot_;
      o.slot_ = -1;
    }
    return *this;
  }

 private:
  int slot_ = -1;
};

// A file mapped into memory can be cut short by another process while it
// is used, and reading a page past its new end raises SIGBUS. Inside a
// guarded range such a page is replaced by one of zeros and the loss is
// remembered, so that the program can stop its work with an error
// instead of dying with its temporary files left behind. A SIGBUS
// anywhere else ends the process as before. Answers the slot, or -1 when
// every slot is taken.
int GuardMapping(const void* base, size_t bytes);
void UnguardMapping(int slot);
// Whether a guarded page was lost since the last ForgetLostMappings.
bool MappingLost();
void ForgetLostMappings();

// Better than zeros: asks the system to say before another process
// writes to or cuts short the file open as `fd` (open for reading only;
// a read lease). The writer then waits while the guarded ranges, whole
// pages, are copied into memory of the process's own, which the file's
// new contents no longer reach; the program learns of the change from
// the file's status. False when the lease is not granted (a file of
// another user, a file system without leases): zeros then stand in.
// Closing the file ends the lease.
bool KeepMappingsOf(int fd);

// True while the lease KeepMappingsOf took on `fd` holds (no writer has
// opened the file since).
bool LeaseHeld(int fd);

// A guarded range for the life of a scope.
class MappingGuard {
 public:
  MappingGuard() = default;
  MappingGuard(const void* base, size_t bytes) : slot_(GuardMapping(base, bytes)) {}
  ~MappingGuard() { UnguardMapping(slot_); }
  MappingGuard(const MappingGuard&) = delete;
  MappingGuard& operator=(const MappingGuard&) = delete;

 private:
  int slot_ = -1;
};

}  // namespace Platform
