#include "platform/SafeOutput.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/FolderEntries.h"
#include "platform/SignalCleanup.h"

namespace SafeOutput {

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

namespace {

// The temporary name: a hidden name made from the final one, with six
// characters that make it unique.
constexpr const char* kTempSuffix = ".XXXXXX";
// Longest file name the file systems take; the final name is shortened
// to fit the temporary one into it.
constexpr size_t kMaxNameBytes = 255;
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kPrivateFileMode = 0600;
// The stream's buffer, given to it so that the C library does not ask for
// the new file's status to size one.
constexpr size_t kStreamBuffer = 4096;

struct Pending {
  std::string temp;
  std::string final;
  int slot = -1;
  // Freed after the stream is closed: the registry keeps it until then.
  std::unique_ptr<char[]> buffer;
  // The reason of the first write that failed, 0 while none did.
  int writeError = 0;
};

std::mutex lock;

std::map<std::FILE*, Pending>& Registry() {
  static auto* files = new std::map<std::FILE*, Pending>;
  return *files;
}

// At the end of the process no temporary file stays behind.
void RemoveLeftovers() {
  std::lock_guard<std::mutex> guard(lock);
  for (auto& [f, p] : Registry()) unlink(p.temp.c_str());
}

std::string TempPattern(const std::string& finalPath) {
  size_t slash = finalPath.rfind('/');
  std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  size_t room = kMaxNameBytes - 1 - std::char_traits<char>::length(kTempSuffix);
  if (name.size() > room) name.resize(room);
  return folder + "." + name + kTempSuffix;
}

mode_t CurrentUmask() {
  static const mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

// A stream on a new file under `pattern` (CreateLockedFile),
// locked before another run could find it by that name.
std::FILE* CreateLocked(std::string& pattern, size_t unique, size_t suffix, mode_t mode) {
  const int fd = CreateLockedFile(pattern, unique, suffix, mode);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    const int e = errno;
    unlink(pattern.c_str());
    close(fd);
    errno = e;
  }
  return f;
}

// Makes the temporary file of `pattern`, whose last characters are the
// X characters of kTempSuffix, under a name no file has, locked before
// another run could find it by that name and take it for a leftover. The
// file gets the permissions of a new file; unless `asNew`, it is made
// readable by its owner alone instead.
std::FILE* CreateTemporary(std::string& pattern, bool asNew) {
  constexpr size_t kUnique = std::char_traits<char>::length(kTempSuffix) - 1;
  return CreateLocked(pattern, kUnique, 0, asNew ? kNewFileMode : kPrivateFileMode);
}

// The names in a folder that could be temporary files of an output: a
// hidden name ending in a dot and six characters.
std::vector<std::string> ListTemporaries(const std::string& folder) {
  constexpr size_t kSuffix = std::char_traits<char>::length(kTempSuffix);
  std::vector<std::string> names;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  Platform::ForEachEntry(fd, [&](std::string_view name) {
    if (name.size() > kSuffix + 1 && name[0] == '.' && name[name.size() - kSuffix] == '.')
      names.emplace_back(name);
  });
  close(fd);
  return names;
}

// While a ScanOnce is alive: the temporary names found in each folder
// listed so far.
int scanDepth = 0;
std::map<std::string, std::vector<std::string>> listed;

// The hidden temporary files of the output `finalPath` that a run ended
// by a signal it could not catch left behind: every one that no running
// writer holds locked is removed.
void RemoveStale(const std::string& finalPath) {
  size_t slash = finalPath.rfind('/');
  std::string folder = slash == std::string::npos ? "." : finalPath.substr(0, slash + 1);
  std::string pattern = TempPattern(finalPath);
  std::string prefix = pattern.substr(slash == std::string::npos ? 0 : slash + 1);
  prefix.resize(prefix.size() - std::char_traits<char>::length(kTempSuffix) + 1);
  auto removed = [&](const std::string& name) {
    if (name.size() != prefix.size() + std::char_traits<char>::length(kTempSuffix) - 1 ||
        name.compare(0, prefix.size(), prefix) != 0)
      return false;
    std::string path = (slash == std::string::npos ? std::string() : folder) + name;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return true;  // gone already
    struct stat st;
    const bool stale = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                       flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(path.c_str()) == 0;
    close(fd);
    return stale;
  };
  std::lock_guard<std::mutex> guard(lock);
  if (scanDepth == 0) {
    for (const std::string& name : ListTemporaries(folder)) removed(name);
    return;
  }
  auto it = listed.find(folder);
  if (it == listed.end()) it = listed.emplace(folder, ListTemporaries(folder)).first;
  std::erase_if(it->second, removed);
}

// Takes f out of the registry; false when it was not there.
bool Take(std::FILE* f, Pending& p) {
  std::lock_guard<std::mutex> guard(lock);
  auto it = Registry().find(f);
  if (it == Registry().end()) return false;
  p = std::move(it->second);
  Registry().erase(it);
  Platform::ForgetOnSignal(p.slot);
  return true;
}

// Why nothing but a regular file may stand at an output's name: 0 when
// it may (or nothing is there), else the reason. A symbolic link is
// judged by what it leads to (it is replaced, but a link to a pipe or a
// device shows the name was never meant for a file); one that leads
// nowhere may be replaced.
int WhatStandsThere(const std::string& path, struct stat& st, bool& exists) {
  exists = lstat(path.c_str(), &st) == 0;
  if (!exists) return errno == ENOENT ? 0 : errno;
  struct stat target = st;
  if (S_ISLNK(st.st_mode) && stat(path.c_str(), &target) != 0) return 0;
  if (S_ISREG(target.st_mode)) return 0;
  if (S_ISDIR(target.st_mode)) return EISDIR;
  if (S_ISFIFO(target.st_mode)) return kNamedPipeThere;
  if (S_ISSOCK(target.st_mode)) return kSocketThere;
  return kDeviceThere;
}

}  // namespace

const char* Reason(int err) {
  switch (err) {
    case kNamedPipeThere:
      return "a named pipe stands at that name, not a file";
    case kDeviceThere:
      return "a device stands at that name, not a file";
    case kSocketThere:
      return "a socket stands at that name, not a file";
    default:
      return std::strerror(err);
  }
}

std::string Failure(std::string_view name, int err) {
  return std::string(name) + " (" + Reason(err) + ")";
}

std::FILE* OpenPath(const std::string& path, mode_t newFileMode) {
  if (path.empty() || path.back() == '/') {
    errno = ENOENT;
    return nullptr;
  }
  // A symbolic link in place of the output is replaced by the output
  // itself: writing through it would change a file anywhere the link
  // points, outside the folder the output was asked for.
  // One status of the path (not of a link's target) answers every
  // question below.
  struct stat st;
  bool exists;
  if (const int refused = WhatStandsThere(path, st, exists)) {
    errno = refused;
    return nullptr;
  }
  const std::string& finalPath = path;
  RemoveStale(finalPath);
  std::string temp = TempPattern(finalPath);
  // The final file gets the permissions of the file it replaces, or
  // those of a new file.
  // The temporary file starts with the permissions of a new file only
  // when they give nobody more than that: anyone who opened it before it
  // got its final permissions could read all that is written to it later.
  const mode_t newMode = newFileMode & kNewFileMode & ~CurrentUmask();
  const mode_t finalMode = exists && S_ISREG(st.st_mode) ? st.st_mode & kPermissionBits : newMode;
  const bool asNew = (newMode & ~finalMode) == 0;
  // From its making to its place in the registry the temporary file is
  // known to no signal handler: an ending signal waits meanwhile.
  Platform::EndingSignalsHeld held;
  // Its lock tells a later run that this file is being written.
  std::FILE* f = CreateTemporary(temp, asNew);
  if (!f) return nullptr;
  const int fd = fileno(f);
  if (!asNew || finalMode != newMode) fchmod(fd, finalMode);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kStreamBuffer]);
  if (buffer) std::setvbuf(f, buffer.get(), _IOFBF, kStreamBuffer);
  static const bool cleanupSet = std::atexit(RemoveLeftovers) == 0;
  (void)cleanupSet;
  std::lock_guard<std::mutex> guard(lock);
  Registry()[f] = Pending{temp, finalPath, Platform::RemoveFileOnSignal(temp), std::move(buffer)};
  return f;
}

bool Probe(const std::string& path) {
  std::FILE* f = OpenPath(path);
  if (!f) return false;
  Discard(f);
  return true;
}

std::FILE* OpenAppendPath(const std::string& path) {
  struct stat st;
  bool exists;
  int refused = path.empty() ? ENOENT : WhatStandsThere(path, st, exists);
  if (refused == 0 && exists && S_ISLNK(st.st_mode)) refused = ELOOP;
  if (refused != 0) {
    errno = refused;
    return nullptr;
  }
  // O_NONBLOCK and the status of what was opened: something put at the
  // name since the look above is still never waited for nor written.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                      kNewFileMode);
  if (fd < 0) return nullptr;
  std::FILE* f = nullptr;
  if (fstat(fd, &st) != 0) {
    // errno tells why
  } else if (!S_ISREG(st.st_mode)) {
    errno = S_ISFIFO(st.st_mode) ? kNamedPipeThere : kDeviceThere;
  } else {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) f = fdopen(fd, "ab");
  }
  if (!f) {
    const int e = errno;
    close(fd);
    errno = e;
  }
  return f;
}

bool WriteWhole(const std::string& path, std::string_view bytes, mode_t newFileMode) {
  std::FILE* f = OpenPath(path, newFileMode);
  if (!f) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) NoteWriteError(f, errno);
  return Commit(f);
}

std::FILE* OpenNew(std::string& pattern, size_t unique, size_t suffix) {
  return CreateLocked(pattern, unique, suffix, kNewFileMode);
}

std::FILE* Scratch() { return std::tmpfile(); }

void NoteWriteError(std::FILE* f, int err) {
  std::lock_guard<std::mutex> guard(lock);
  auto it = Registry().find(f);
  if (it != Registry().end() && it->second.writeError == 0) it->second.writeError = err;
}

bool IsPending(std::FILE* f) {
  std::lock_guard<std::mutex> guard(lock);
  return f && Registry().count(f) != 0;
}

std::string FinalPath(std::FILE* f) {
  std::lock_guard<std::mutex> guard(lock);
  auto it = Registry().find(f);
  return it == Registry().end() ? std::string() : it->second.final;
}

std::string TempPath(std::FILE* f) {
  std::lock_guard<std::mutex> guard(lock);
  auto it = Registry().find(f);
  return it == Registry().end() ? std::string() : it->second.temp;
}

bool Commit(std::FILE*& f) { return CommitAs(f, ""); }

bool CommitAs(std::FILE*& f, const std::string& path) {
  if (!f) return false;
  std::FILE* file = f;
  f = nullptr;
  Pending p;
  bool pending = Take(file, p);
  // The reason: the first failed write's, else the flush's; a stream
  // that failed unnoticed here has none better than an I/O error.
  int why = 0;
  if (std::fflush(file) != 0)
    why = p.writeError != 0 ? p.writeError : errno;
  else if (std::ferror(file))
    why = p.writeError != 0 ? p.writeError : EIO;
  bool written = why == 0;
  // The lock stays until the file has its final name: closed and not yet
  // renamed, it would look like a leftover to another run of the same
  // output, which would remove it.
  const int lockfd = pending ? fcntl(fileno(file), F_DUPFD_CLOEXEC, 0) : -1;
  if (std::fclose(file) != 0 && written) {
    written = false;
    why = errno;
  }
  if (!pending) {
    if (!written) errno = why;
    return written;
  }
  const std::string& target = path.empty() ? p.final : path;
  const bool placed = written && PlaceOutput(p.temp, target);
  const int e = written ? errno : why;
  if (!placed) unlink(p.temp.c_str());
  if (lockfd >= 0) close(lockfd);
  errno = e;
  return placed;
}

void Discard(std::FILE*& f) {
  if (!f) return;
  int ignored;
  if (!CloseIfPending(f, ignored)) std::fclose(f);
  f = nullptr;
}

bool CloseIfPending(std::FILE* f, int& closeResult) {
  Pending p;
  if (!f || !Take(f, p)) return false;
  closeResult = std::fclose(f);
  unlink(p.temp.c_str());
  return true;
}

ScanOnce::ScanOnce() {
  std::lock_guard<std::mutex> guard(lock);
  ++scanDepth;
}

ScanOnce::~ScanOnce() {
  std::lock_guard<std::mutex> guard(lock);
  if (--scanDepth == 0) listed.clear();
}

EarlierCopy::EarlierCopy(const std::string& finalPath) : final_(finalPath) {
  int from = open(finalPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return;
  struct stat st;
  std::string copy = TempPattern(finalPath);
  // Locked from its making while it is kept, so that no other run takes
  // it for a leftover.
  int to = -1;
  if (fstat(from, &st) == 0 && S_ISREG(st.st_mode)) {
    to = CreateLockedFile(copy, std::char_traits<char>::length(kTempSuffix) - 1, 0, kPrivateFileMode);
  }
  bool copied = to >= 0;
  char buffer[1 << 16];
  for (ssize_t n; copied && (n = read(from, buffer, sizeof buffer)) != 0;)
    copied = n > 0 && write(to, buffer, size_t(n)) == n;
  if (to >= 0) {
    fchmod(to, st.st_mode & kPermissionBits);
    if (copied) {
      copy_ = copy;
      lockfd_ = to;
    } else {
      unlink(copy.c_str());
      close(to);
    }
  }
  close(from);
}

EarlierCopy::~EarlierCopy() {
  if (!copy_.empty()) unlink(copy_.c_str());
  if (lockfd_ >= 0) close(lockfd_);
}

bool EarlierCopy::Restore() {
  if (copy_.empty() || std::rename(copy_.c_str(), final_.c_str()) != 0) return false;
  copy_.clear();
  return true;
}

}  // namespace SafeOutput
