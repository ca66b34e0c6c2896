#include "support/SafeOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "support/FileIO.h"
#include "support/LowLevel.h"

namespace SafeOutput {

namespace {

// The temporary name: a hidden name made from the final one, with six
// characters that make it unique.
constexpr const char* kTempSuffix = ".XXXXXX";
// Longest file name the file systems take; the final name is shortened
// to fit the temporary one into it.
constexpr size_t kMaxNameBytes = 255;
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = 07777;

struct Pending {
  std::string temp;
  std::string final;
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

mode_t CurrentUmask() {
  static const mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

// The permissions the final file gets: those of the file it replaces, or
// those of a new file.
mode_t ModeFor(const std::string& finalPath) {
  struct stat st;
  if (stat(finalPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & kPermissionBits;
  return kNewFileMode & ~CurrentUmask();
}

std::string TempPattern(const std::string& finalPath) {
  size_t slash = finalPath.rfind('/');
  std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  size_t room = kMaxNameBytes - 1 - std::char_traits<char>::length(kTempSuffix);
  if (name.size() > room) name.resize(room);
  return folder + "." + name + kTempSuffix;
}

// Takes f out of the registry; false when it was not there.
bool Take(std::FILE* f, Pending& p) {
  std::lock_guard<std::mutex> guard(lock);
  auto it = Registry().find(f);
  if (it == Registry().end()) return false;
  p = std::move(it->second);
  Registry().erase(it);
  return true;
}

}  // namespace

std::FILE* OpenPath(const std::string& path) {
  if (path.empty() || path.back() == '/') {
    errno = ENOENT;
    return nullptr;
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  // A device, a pipe or a socket is written as it is: there is no earlier
  // file to keep, and it must never be replaced by a plain file.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::fopen(path.c_str(), "wb");
  // A symbolic link to a file keeps pointing at it: the file it names is
  // the one replaced.
  std::string finalPath = path;
  struct stat lst;
  if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* target = realpath(path.c_str(), nullptr)) {
      finalPath = target;
      std::free(target);
    }
  }
  std::string temp = TempPattern(finalPath);
  int fd = mkstemp(temp.data());
  if (fd < 0) return nullptr;
  fchmod(fd, ModeFor(finalPath));
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    int e = errno;
    close(fd);
    unlink(temp.c_str());
    errno = e;
    return nullptr;
  }
  static const bool cleanupSet = std::atexit(RemoveLeftovers) == 0;
  (void)cleanupSet;
  std::lock_guard<std::mutex> guard(lock);
  Registry()[f] = Pending{temp, finalPath};
  return f;
}

std::FILE* Open(std::string_view name, int16_t vol, int32_t dir, Platform::OSType creator,
                Platform::OSType type) {
  std::FILE* f = OpenPath(FileIO::UnixPathOf(name, vol, dir));
  if (!f) return nullptr;
  if (creator == 0 && type == 0) return f;
  std::string temp;
  {
    std::lock_guard<std::mutex> guard(lock);
    temp = Registry().at(f).temp;
  }
  int16_t err = FileIO::SetTypeCreator(temp, creator, type);
  if (err != FileIO::kNoErr) LowLevel::WarnNum("FSpSetFInfo error: ", err, "", 0);
  return f;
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

bool Commit(std::FILE*& f) {
  if (!f) return false;
  std::FILE* file = f;
  f = nullptr;
  Pending p;
  bool pending = Take(file, p);
  bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
  written = std::fclose(file) == 0 && written;
  if (!pending) return written;
  if (written && std::rename(p.temp.c_str(), p.final.c_str()) == 0) return true;
  int e = errno;
  unlink(p.temp.c_str());
  errno = e;
  return false;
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

EarlierCopy::EarlierCopy(const std::string& finalPath) : final_(finalPath) {
  int from = open(finalPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return;
  struct stat st;
  std::string copy = TempPattern(finalPath);
  int to = fstat(from, &st) == 0 && S_ISREG(st.st_mode) ? mkstemp(copy.data()) : -1;
  bool copied = to >= 0;
  char buffer[1 << 16];
  for (ssize_t n; copied && (n = read(from, buffer, sizeof buffer)) != 0;)
    copied = n > 0 && write(to, buffer, size_t(n)) == n;
  if (to >= 0) {
    fchmod(to, st.st_mode & kPermissionBits);
    copied = close(to) == 0 && copied;
    if (copied)
      copy_ = copy;
    else
      unlink(copy.c_str());
  }
  close(from);
}

EarlierCopy::~EarlierCopy() {
  if (!copy_.empty()) unlink(copy_.c_str());
}

bool EarlierCopy::Restore() {
  if (copy_.empty() || std::rename(copy_.c_str(), final_.c_str()) != 0) return false;
  copy_.clear();
  return true;
}

}  // namespace SafeOutput
