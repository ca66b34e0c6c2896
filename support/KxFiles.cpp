#include "support/KxFiles.h"

#include <stdio_ext.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "platform/ResourceFile.h"
#include "platform/SafeOutput.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"

namespace KxFiles {

namespace {

constexpr int16_t kNoResourceFork = -1;
constexpr int8_t kReadPermission = 1;
constexpr int kLineFeed = '\n';
constexpr int kReturn = '\r';
constexpr size_t kMaxProcPath = 64;

// The file a stream writes, for the alerts that tell of a failed write:
// the final name of an output that replaces its earlier version, else the
// name the system knows the open file by.
std::string NameOf(std::FILE* f) {
  std::string name = SafeOutput::FinalPath(f);
  if (!name.empty() || !f) return name;
  char link[kMaxProcPath];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(f));
  char target[PATH_MAX];
  ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// The alert of a failed write, with the file and the system's reason;
// an output being written keeps the reason for its commit.
void WriteFailed(std::FILE* f, const std::string& name, const char* what, int err) {
  SafeOutput::NoteWriteError(f, err);
  if (name.empty())
    LowLevel::Warning4(what, " (", SafeOutput::Reason(err), ")");
  else
    LowLevel::Warning4(what, " ", SafeOutput::Failure(name, err), "");
}

}  // namespace

std::FILE* kxopen(const char* name, const char* mode) {
  if (!name) return nullptr;
  return FileIO::OpenStream(name, KxExtras::currVol, KxExtras::currDir, mode);
}

std::FILE* kxopenregular(const char* name, bool* notRegular) {
  if (notRegular) *notRegular = false;
  if (!name) return nullptr;
  return FileIO::OpenRegular(FileIO::UnixPathOf(name, KxExtras::currVol, KxExtras::currDir), notRegular);
}

int kxclose(std::FILE* f) {
  if (!f) return -1;
  // An output that was never committed is dropped: the earlier file stays.
  int result = 0;
  if (SafeOutput::CloseIfPending(f, result)) return result;
  bool failedBefore = std::ferror(f) != 0;
  // Only a stream that writes can fail to write at its close; a stream
  // that only reads needs no name for the alert.
  std::string name = __fwritable(f) ? NameOf(f) : std::string();
  result = std::fclose(f);
  // A stream whose write failed before was reported then.
  if (result != 0 && !failedBefore) WriteFailed(nullptr, name, "Could not write all bytes to file!", errno);
  return failedBefore ? EOF : result;
}

char* kxgets(char* buffer, int n, std::FILE* f) {
  if (n <= 1) {
    if (n == 1) buffer[0] = '\0';
    return buffer;
  }
  int stored = 0;
  while (stored < n - 1) {
    int c = std::getc(f);
    if (c == EOF) {
      if (stored == 0) return nullptr;
      break;
    }
    if (c == kLineFeed || c == kReturn) {
      if (c == kReturn) {
        int next = std::getc(f);
        if (next != kLineFeed && next != EOF) std::ungetc(next, f);
      }
      break;
    }
    buffer[stored++] = char(c);
  }
  // Here either a line ended (by its end or the stream's) or the buffer
  // is full; only an ended line gets its line feed.
  if (stored < n - 1) buffer[stored++] = char(kLineFeed);
  buffer[stored] = '\0';
  return buffer;
}

bool kxgetc(std::FILE* f, uint8_t& byte) {
  int c = std::getc(f);
  if (c == EOF) return false;
  byte = uint8_t(c);
  return true;
}

bool kxputc(std::FILE* f, uint8_t byte) {
  const bool failedBefore = std::ferror(f) != 0;
  if (std::putc(byte, f) != EOF) return true;
  if (!failedBefore) {
    const int err = errno;
    WriteFailed(f, NameOf(f), "Could not write byte to file!", err);
  }
  return false;
}

bool kxread(std::FILE* f, int32_t n, void* buffer) {
  if (n < 0) return false;
  return n == 0 || std::fread(buffer, 1, size_t(n), f) == size_t(n);
}

bool kxwrite(std::FILE* f, int32_t n, const void* buffer) {
  const bool failedBefore = std::ferror(f) != 0;
  if (n == 0 || (n > 0 && std::fwrite(buffer, 1, size_t(n), f) == size_t(n))) return true;
  // One alert for a stream (a full disk fails every later write too).
  if (!failedBefore) {
    const int err = errno;
    WriteFailed(f, NameOf(f), "Could not write all bytes to file!", err);
  }
  return false;
}

bool kxseek(std::FILE* f, int32_t pos) {
  if (pos >= 0 && std::fseek(f, pos, SEEK_SET) == 0) return true;
  LowLevel::Warning("fseek failed!");
  return false;
}

int32_t kxsize(std::FILE* f) {
  off_t pos = ftello(f);
  if (pos < 0 || fseeko(f, 0, SEEK_END) != 0) {
    LowLevel::Warning("Could not move to end of file!");
    return 0;
  }
  off_t size = ftello(f);
  fseeko(f, pos, SEEK_SET);
  if (size < 0 || size > INT32_MAX) {
    LowLevel::Warning("Could not move to end of file!");
    return 0;
  }
  return int32_t(size);
}

int16_t kxremove(const char* name) {
  if (!name) return FileIO::kFileNotFound;
  return FileIO::DeleteFile(name, KxExtras::currVol, KxExtras::currDir);
}

int16_t kxgetfileinfo(const char* name, FileInfo& info) {
  if (!name) return FileIO::kFileNotFound;
  FileIO::FinderInfo finder;
  int16_t err = FileIO::GetFileInfo(name, KxExtras::currVol, KxExtras::currDir, finder);
  if (err != FileIO::kNoErr) return err;
  // Without a recorded type, the type a MacBinary header or an AppleDouble
  // file carries.
  if (finder.type == 0) Platform::ReadFinderInfo(FileIO::UnixPathOf(name, KxExtras::currVol, KxExtras::currDir),
                                                 finder.type, finder.creator);
  info = FileInfo{finder.type, finder.creator, 0};
  return err;
}

int16_t kxopenresfile(const char* name, int8_t permission) {
  FileIO::FileLocation loc;
  if (!name || !FileIO::FileFound(name, KxExtras::currVol, KxExtras::currDir, loc)) return kNoResourceFork;
  // Forks are read, never written: a user's file stays as it is.
  if (permission != kReadPermission) return kNoResourceFork;
  return Platform::OpenResFile(loc.path);
}

}  // namespace KxFiles
