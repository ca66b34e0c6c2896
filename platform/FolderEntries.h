// A folder's entries read straight from the system, a block at a time into
// a buffer on the stack: no allocation (a signal handler may use it) and
// no status of the folder first (opendir asks one to size its buffer).
#pragma once
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace Platform {

// The form of one entry of getdents64.
struct FolderEntry64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

constexpr size_t kFolderBlock = 4096;

// Calls `each(name)` for every entry but "." and ".." of the folder open
// as `fd`, from where its reading stands. False when a read fails.
template <typename Each>
bool ForEachEntry(int fd, Each each) {
  alignas(FolderEntry64) char buffer[kFolderBlock];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) return false;
    for (long at = 0; at < n;) {
      const auto* e = reinterpret_cast<const FolderEntry64*>(buffer + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) each(e->d_name);
    }
  }
}

}  // namespace Platform
