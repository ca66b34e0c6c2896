#include "platform/LockedFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace Platform {

namespace {

constexpr int kAttempts = 1000;

// The bits of `v` spread over all of the result (a 64-bit finaliser).
uint64_t Mixed(uint64_t v) {
  v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9u;
  v = (v ^ (v >> 27)) * 0x94d049bb133111ebu;
  return v ^ (v >> 31);
}

// Letters and digits from the clock, a count and the stack's place in
// the `unique` characters that end at `end`.
void FillUnique(std::string& pattern, size_t end, size_t unique) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr uint64_t kLetterCount = sizeof kLetters - 1;
  static std::atomic<uint64_t> made{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t v = Mixed(uint64_t(now.tv_sec) * 1000000007u + uint64_t(now.tv_nsec) + (made.fetch_add(1) << 40) +
                     reinterpret_cast<uintptr_t>(&now));
  for (size_t k = end - unique; k < end; ++k, v /= kLetterCount) pattern[k] = kLetters[v % kLetterCount];
}

}  // namespace

int CreateLockedFile(std::string& pattern, size_t unique, size_t suffix, mode_t mode) {
  if (unique + suffix > pattern.size()) {
    errno = EINVAL;
    return -1;
  }
  const size_t end = pattern.size() - suffix;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    FillUnique(pattern, end, unique);
    const int fd = open(pattern.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno != EEXIST) return -1;
      continue;
    }
    // Between the making and the lock another run may have taken the file
    // for a leftover and removed it (its lock waits for that run to let
    // go): a file that has lost its name is given up for a new one.
    struct stat st;
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

bool MayReplace(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return true;
  errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
  return false;
}

bool PlaceOutput(const std::string& from, const std::string& to) {
  return MayReplace(to) && std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace Platform
