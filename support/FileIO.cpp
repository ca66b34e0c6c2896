#include "support/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/SafeOutput.h"
#include "support/KxExtras.h"
#include "support/KxFiles.h"
#include "support/LowLevel.h"
#include "support/UnixPaths.h"

namespace FileIO {

namespace {

// Type and creator live in one extended attribute of eight bytes: the
// type's four characters, then the creator's.
constexpr const char* kTypeCreatorAttr = "user.kx.typecreator";
constexpr size_t kTypeCreatorBytes = 8;

bool initialised = false;

// A colon path: it starts with ":" or has a ":" before any "/".
bool IsColonName(std::string_view name) { return !KxExtras::IsUnixPath(name); }

// The name as the platform's colon form would have it, for the length
// limit of delete and rename.
size_t ColonFormLength(std::string_view name) {
  if (IsColonName(name) || KxExtras::NoPath(name)) return name.size();
  return UnixPaths::UnixToHFSPath(name).size();
}

int16_t CodeOfErrno(int e) {
  switch (e) {
    case 0:
      return kNoErr;
    case ENOENT:
    case ENOTDIR:
      return kFileNotFound;
    case EACCES:
    case EPERM:
      return kPermission;
    case EROFS:
      return kWriteProtected;
    case EBUSY:
    case ETXTBSY:
      return kFileBusy;
    case EEXIST:
    case ENOTEMPTY:
      return kDuplicateName;
    case ENAMETOOLONG:
      return kNameTooLong;
    default:
      return kIOError;
  }
}

void PutCode(Platform::OSType code, char* out) {
  for (int i = 0; i < 4; ++i) out[i] = char(uint8_t(code >> (24 - 8 * i)));
}

Platform::OSType GetCode(const char* in) {
  Platform::OSType code = 0;
  for (int i = 0; i < 4; ++i) code = (code << 8) | uint8_t(in[i]);
  return code;
}

bool Open(FileRecord& f, std::string_view name, int16_t vol, int32_t dir, const char* mode) {
  f = OpenStream(name, vol, dir, mode);
  return f != nullptr;
}

bool OpenForWriting(FileRecord& f, std::string_view name, int16_t vol, int32_t dir,
                    Platform::OSType creator, Platform::OSType type, const char* mode) {
  if (std::strchr(mode, 'w') != nullptr) {
    f = OpenOutput(name, vol, dir, creator, type);
    return f != nullptr;
  }
  if (!Open(f, name, vol, dir, mode)) return false;
  int16_t err = SetTypeCreator(UnixPathOf(name, vol, dir), creator, type);
  if (err != kNoErr) LowLevel::WarnNum("FSpSetFInfo error: ", err, "", 0);
  return true;
}

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  LowLevel::Init();
  KxExtras::Init();
}

namespace {

// A relative slash path placed in the folder; an absolute one as it is.
std::string InFolder(const std::string& path, int16_t vol, int32_t dir) {
  if (path.empty() || path[0] == '/') return path;
  std::string folder = KxExtras::UnixDirPath(vol, dir);
  if (folder.empty()) return "";
  return (folder == "/" ? "" : folder) + "/" + path;
}

}  // namespace

std::string UnixPathOf(std::string_view name, int16_t vol, int32_t dir) {
  name = UnixPaths::CStr(name);
  if (name.empty()) return "";
  std::string value;
  std::string_view rest;
  if (IsColonName(name)) {
    // Every byte but "/" may stand in a Linux name, the colon too. A name
    // that names a file in the folder as it stands is that file; so is
    // one whose colon form would lie on a volume this system does not
    // have (a new output "Chapter 1: Intro.log"). Any other colon name is
    // a path of the colon form.
    std::string literal = InFolder(std::string(name), vol, dir);
    struct stat st;
    if (!literal.empty() && (::lstat(literal.c_str(), &st) == 0 || !UnixPaths::OnKnownVolume(name)))
      return literal;
    return InFolder(UnixPaths::HFSToUnixPath(name), vol, dir);
  }
  // "~/" and "$NAME/" stand for folders; the variable's value is already
  // in the file system's form. "$NAME" alone is a bare name.
  if (name.find('/') != std::string_view::npos && UnixPaths::ExpandHead(name, value, rest))
    return InFolder(value + std::string(rest), vol, dir);
  return InFolder(std::string(name), vol, dir);
}

namespace {

// Opens for reading (mode "r", "rb") without waiting at a named
// pipe for a writer that may never come; the stream then blocks as usual.
// With `regular`, only a regular file is kept open (*regular false tells
// that something else was there).
std::FILE* OpenWithoutWaiting(const std::string& path, const char* mode, bool* regular) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok && regular != nullptr) ok = *regular = S_ISREG(st.st_mode);
  const int flags = ok ? fcntl(fd, F_GETFL) : -1;
  ok = ok && flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
  std::FILE* f = ok ? fdopen(fd, mode) : nullptr;
  if (!f) ::close(fd);
  return f;
}

// Every output goes through SafeOutput: "w" makes a new version that the
// caller commits, "a" appends to a regular file in place; a file is never
// changed in place ("r+").
std::FILE* OpenNoLink(const std::string& path, const char* mode) {
  if (std::strchr(mode, '+') != nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  if (std::strchr(mode, 'w') != nullptr) return SafeOutput::OpenPath(path);
  if (std::strchr(mode, 'a') != nullptr) return SafeOutput::OpenAppendPath(path);
  return OpenWithoutWaiting(path, mode, nullptr);
}

}  // namespace

std::FILE* OpenOutput(std::string_view name, int16_t vol, int32_t dir, Platform::OSType creator,
                      Platform::OSType type) {
  std::FILE* f = SafeOutput::OpenPath(UnixPathOf(name, vol, dir));
  if (!f || (creator == 0 && type == 0)) return f;
  int16_t err = SetTypeCreator(SafeOutput::TempPath(f), creator, type);
  if (err != kNoErr) LowLevel::WarnNum("FSpSetFInfo error: ", err, "", 0);
  return f;
}

std::FILE* OpenStream(std::string_view name, int16_t vol, int32_t dir, const char* mode,
                      struct stat* status) {
  std::string path = UnixPathOf(name, vol, dir);
  if (path.empty() || !mode) return nullptr;
  std::FILE* f = OpenNoLink(path, mode);
  if (!f) return nullptr;
  // A folder opens for reading on Linux, but it is no file to read.
  struct stat st;
  const bool known = fstat(fileno(f), &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  if (status != nullptr) {
    if (!known) {
      std::fclose(f);
      return nullptr;
    }
    *status = st;
  }
  return f;
}

std::FILE* OpenRegular(const std::string& path, bool* notRegular, struct stat* status) {
  bool regular = true;
  std::FILE* f = path.empty() ? nullptr : OpenWithoutWaiting(path, "rb", &regular);
  if (notRegular != nullptr) *notRegular = !regular;
  if (f && status != nullptr && fstat(fileno(f), status) != 0) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

bool OpenIn(FileRecord& f, std::string_view name, int16_t vol, int32_t dir) {
  return Open(f, name, vol, dir, "rb");
}

bool OpenOut(FileRecord& f, std::string_view name, int16_t vol, int32_t dir,
             Platform::OSType creator, Platform::OSType type) {
  return OpenForWriting(f, name, vol, dir, creator, type, "wb");
}

bool OpenAppend(FileRecord& f, std::string_view name, int16_t vol, int32_t dir,
                Platform::OSType creator, Platform::OSType type) {
  return OpenForWriting(f, name, vol, dir, creator, type, "ab");
}

bool ReadChar(FileRecord f, char& ch) {
  uint8_t byte;
  if (!KxFiles::kxgetc(f, byte)) return false;
  ch = char(byte);
  return true;
}

namespace {

constexpr size_t kReadBlock = 4096;

// True while a stream has read nothing yet: it holds no buffered bytes,
// so its file's position is the stream's own. Only known for the C
// library's own streams; elsewhere every stream takes the buffered path.
bool NothingBuffered(std::FILE* f) {
#if defined(__GLIBC__)
  return f->_IO_buf_base == nullptr && f->_IO_save_base == nullptr;
#else
  (void)f;
  return false;
#endif
}

// Appends the bytes from the file's position to its end (`st` is the
// file's status); false when reading failed (what was read is kept).
bool ReadRest(int fd, const struct stat& st, std::string& text) {
  const bool regular = S_ISREG(st.st_mode);
  const size_t start = text.size();
  // A regular file is asked for one byte more than its size: a shorter
  // answer is its end, without a further call to see it.
  size_t want = regular ? size_t(st.st_size) + 1 : kReadBlock;
  for (;;) {
    const size_t used = text.size();
    text.resize(used + want);
    ssize_t n = ::read(fd, text.data() + used, want);
    if (n < 0 && errno == EINTR) {
      text.resize(used);
      continue;
    }
    if (n <= 0) {
      text.resize(used);
      return n == 0;
    }
    text.resize(used + size_t(n));
    if (regular && size_t(n) < want && text.size() - start >= size_t(st.st_size)) return true;
    want = kReadBlock;
  }
}

}  // namespace

bool ReadFileAt(const std::string& path, std::string& text, struct stat* status) {
  text.clear();
  // Not waiting at a named pipe's opening for a writer that never comes:
  // only a regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadRest(fd, st, text);
  ::close(fd);
  if (!ok) text.clear();
  if (ok && status != nullptr) *status = st;
  return ok;
}

std::string ReadAll(FileRecord f, const struct stat* status) {
  std::string text;
  // A stream that has read nothing yet is read straight from its file;
  // after partial reads the bytes it holds come first, through the stream.
  struct stat st;
  if (NothingBuffered(f) && (status != nullptr || fstat(fileno(f), &st) == 0)) {
    ReadRest(fileno(f), status != nullptr ? *status : st, text);
    return text;
  }
  char block[kReadBlock];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
  return text;
}

bool ReadBuff(FileRecord f, int32_t n, void* buffer) { return KxFiles::kxread(f, n, buffer); }

bool WriteChar(FileRecord f, char ch) { return KxFiles::kxputc(f, uint8_t(ch)); }

bool WriteBuff(FileRecord f, int32_t n, const void* buffer) {
  return KxFiles::kxwrite(f, n, buffer);
}

bool WriteStr(FileRecord f, std::string_view s) {
  s = UnixPaths::CStr(s);
  return KxFiles::kxwrite(f, int32_t(s.size()), s.data());
}

int32_t FileSize(FileRecord f) { return KxFiles::kxsize(f); }

bool SetFilePos(FileRecord f, int32_t pos) { return KxFiles::kxseek(f, pos); }

bool Close(FileRecord& f) {
  int result = KxFiles::kxclose(f);
  f = nullptr;
  return result == 0;
}

namespace {

// Whether this process may read the file at `path`, whose status is `st`.
// A file of the process's own user with the owner's read bit set is
// readable without asking, since for its owner those bits are the whole
// permission; the system answers for any other file.
bool MayRead(const std::string& path, const struct stat& st) {
  static const uid_t user = ::geteuid();
  if (st.st_uid == user && (st.st_mode & S_IRUSR) != 0) return true;
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

}  // namespace

bool FileExists(std::string_view name, int16_t vol, int32_t dir) {
  // What OpenIn would find, asked without opening the file: something
  // other than a folder that this process may read.
  std::string path = UnixPathOf(name, vol, dir);
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
         MayRead(path, st);
}

bool FileFound(std::string_view name, int16_t vol, int32_t dir, FileLocation& loc) {
  name = UnixPaths::CStr(name);
  if (ColonFormLength(name) > kMaxColonName) return false;
  return FileFoundAtPath(UnixPathOf(name, vol, dir), loc);
}

bool FileFoundAtPath(const std::string& path, FileLocation& loc) {
  namespace fs = std::filesystem;
  if (path.empty()) return false;
  std::error_code ec;
  fs::path target = UnixPaths::Canonical(path, ec);
  if (ec || fs::is_directory(target, ec)) return false;
  loc.path = target.string();
  loc.name = target.filename().string();
  KxExtras::DirOfUnixPath(target.parent_path().string(), loc.vol, loc.dir);
  return true;
}

bool OpenInFound(FileRecord& f, std::string_view name, int16_t vol, int32_t dir,
                 FileLocation& loc, struct stat* status) {
  namespace fs = std::filesystem;
  name = UnixPaths::CStr(name);
  if (ColonFormLength(name) > kMaxColonName) return false;
  f = OpenStream(name, vol, dir, "rb", status);
  if (!f) return false;
  fs::path target = UnixPaths::OpenFileName(fileno(f));
  if (target.empty()) {
    std::error_code ec;
    target = UnixPaths::Canonical(UnixPathOf(name, vol, dir), ec);
    if (ec) {
      Close(f);
      return false;
    }
  }
  loc.path = target.string();
  loc.name = target.filename().string();
  KxExtras::DirOfUnixPath(target.parent_path().string(), loc.vol, loc.dir);
  return true;
}

int16_t DeleteFile(std::string_view name, int16_t vol, int32_t dir) {
  name = UnixPaths::CStr(name);
  if (ColonFormLength(name) > kMaxColonName) return kNameTooLong;
  std::string path = UnixPathOf(name, vol, dir);
  if (path.empty()) return kFileNotFound;
  return unlink(path.c_str()) == 0 ? kNoErr : CodeOfErrno(errno);
}

int16_t RenameFile(std::string_view oldName, std::string_view newName, int16_t vol, int32_t dir) {
  oldName = UnixPaths::CStr(oldName);
  newName = UnixPaths::CStr(newName);
  if (ColonFormLength(oldName) > kMaxColonName || ColonFormLength(newName) > kMaxColonName)
    return kNameTooLong;
  std::string from = UnixPathOf(oldName, vol, dir);
  std::string to = UnixPathOf(newName, vol, dir);
  if (from.empty() || to.empty()) return kFileNotFound;
  // A rename never replaces another file.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kNoErr;
  if (errno != EINVAL && errno != ENOSYS) return CodeOfErrno(errno);
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return kDuplicateName;
  return std::rename(from.c_str(), to.c_str()) == 0 ? kNoErr : CodeOfErrno(errno);
}

int16_t SetTypeCreator(const std::string& path, Platform::OSType creator, Platform::OSType type) {
  char value[kTypeCreatorBytes];
  PutCode(type, value);
  PutCode(creator, value + 4);
  if (setxattr(path.c_str(), kTypeCreatorAttr, value, sizeof value, 0) == 0) return kNoErr;
  // A file system without user attributes keeps no type and creator.
  if (errno == ENOTSUP || errno == EPERM) return kNoErr;
  return CodeOfErrno(errno);
}

int16_t GetFileInfo(std::string_view name, int16_t vol, int32_t dir, FinderInfo& info) {
  std::string path = UnixPathOf(name, vol, dir);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return kFileNotFound;
  info = FinderInfo{};
  char value[kTypeCreatorBytes];
  if (getxattr(path.c_str(), kTypeCreatorAttr, value, sizeof value) == ssize_t(sizeof value)) {
    info.type = GetCode(value);
    info.creator = GetCode(value + 4);
  }
  return kNoErr;
}

}  // namespace FileIO
