#include "support/FileIO.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/MacRoman.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"

namespace FileIO {

namespace {

bool initialised = false;

bool HasColonFirst(std::string_view name) {
  size_t colon = name.find(':');
  size_t slash = name.find('/');
  return colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash);
}

// "$NAME/rest" and "~/rest" with the variable's value; as written when it
// is unset or empty.
std::string ExpandVariable(std::string_view name) {
  if (name.size() >= 2 && name[0] == '~' && name[1] == '/') {
    const char* home = getenv("HOME");
    if (home && *home) return std::string(home) + std::string(name.substr(1));
  } else if (!name.empty() && name[0] == '$') {
    size_t slash = name.find('/');
    if (slash != std::string_view::npos && slash > 1 && slash <= 65) {
      std::string var(name.substr(1, slash - 1));
      const char* value = getenv(var.c_str());
      if (value && *value) return std::string(value) + std::string(name.substr(slash));
    }
  }
  return std::string(name);
}

// A colon path relative to `base` (a slash folder path) or absolute.
std::string ColonToUnix(std::string_view name, const std::string& base) {
  std::string out;
  size_t i = 0;
  if (name[0] == ':') {
    out = base;
    i = 1;
  } else {
    size_t colon = name.find(':');
    out = "";  // the volume's root
    i = colon + 1;
  }
  while (i <= name.size()) {
    size_t next = name.find(':', i);
    if (next == std::string_view::npos) next = name.size();
    std::string part(name.substr(i, next - i));
    if (part.empty()) {
      if (next < name.size()) out += "/..";
    } else {
      for (char& c : part)
        if (c == '/') c = ':';
      out += "/" + part;
    }
    i = next + 1;
  }
  return out.empty() ? "/" : out;
}

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  LowLevel::Init();
}

std::string UnixPathOf(std::string_view name, int16_t vol, int32_t dir) {
  std::string folder = KxExtras::UnixDirPath(vol, dir);
  if (folder.empty()) folder = KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir);
  std::string path;
  if (!name.empty() && name[0] == '/') {
    path = std::string(name);
  } else if (HasColonFirst(name)) {
    path = ColonToUnix(name, folder);
  } else {
    path = ExpandVariable(name);
    if (path.empty() || path[0] != '/') path = (folder == "/" ? "" : folder) + "/" + path;
  }
  return Platform::MacRomanToUTF8(path);
}

bool OpenIn(FileRecord& f, std::string_view name, int16_t vol, int32_t dir) {
  f = std::fopen(UnixPathOf(name, vol, dir).c_str(), "rb");
  return f != nullptr;
}

bool OpenOut(FileRecord& f, std::string_view name, int16_t vol, int32_t dir, Platform::OSType,
             Platform::OSType) {
  f = std::fopen(UnixPathOf(name, vol, dir).c_str(), "wb");
  return f != nullptr;
}

bool OpenAppend(FileRecord& f, std::string_view name, int16_t vol, int32_t dir, Platform::OSType,
                Platform::OSType) {
  f = std::fopen(UnixPathOf(name, vol, dir).c_str(), "ab");
  return f != nullptr;
}

bool ReadChar(FileRecord f, char& ch) {
  int c = std::fgetc(f);
  if (c == EOF) return false;
  ch = char(c);
  return true;
}

bool ReadBuff(FileRecord f, int32_t n, void* buffer) {
  return n <= 0 || std::fread(buffer, 1, size_t(n), f) == size_t(n);
}

bool WriteChar(FileRecord f, char ch) { return std::fputc(uint8_t(ch), f) != EOF; }

bool WriteBuff(FileRecord f, int32_t n, const void* buffer) {
  return n <= 0 || std::fwrite(buffer, 1, size_t(n), f) == size_t(n);
}

bool WriteStr(FileRecord f, std::string_view s) {
  size_t z = s.find('\0');
  if (z != std::string_view::npos) s = s.substr(0, z);
  return WriteBuff(f, int32_t(s.size()), s.data());
}

int32_t FileSize(FileRecord f) {
  long pos = std::ftell(f);
  if (std::fseek(f, 0, SEEK_END) != 0) return 0;
  long size = std::ftell(f);
  std::fseek(f, pos, SEEK_SET);
  return int32_t(size);
}

bool SetFilePos(FileRecord f, int32_t pos) { return std::fseek(f, pos, SEEK_SET) == 0; }

bool Close(FileRecord& f) {
  if (!f) return false;
  bool ok = std::fclose(f) == 0;
  f = nullptr;
  return ok;
}

bool FileExists(std::string_view name, int16_t vol, int32_t dir) {
  FileRecord f = nullptr;
  if (!OpenIn(f, name, vol, dir)) return false;
  Close(f);
  return true;
}

bool FileFound(std::string_view name, int16_t vol, int32_t dir, FileLocation& loc) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::canonical(UnixPathOf(name, vol, dir), ec);
  if (ec || fs::is_directory(p, ec)) return false;
  loc.path = p.string();
  loc.name = p.filename().string();
  KxExtras::DirOfUnixPath(p.parent_path().string(), loc.vol, loc.dir);
  return true;
}

int16_t DeleteFile(std::string_view name, int16_t vol, int32_t dir) {
  if (name.size() > 255) return kNameTooLong;
  return unlink(UnixPathOf(name, vol, dir).c_str()) == 0 ? 0 : kFileNotFound;
}

int16_t RenameFile(std::string_view oldName, std::string_view newName, int16_t vol, int32_t dir) {
  if (oldName.size() > 255 || newName.size() > 255) return kNameTooLong;
  return std::rename(UnixPathOf(oldName, vol, dir).c_str(), UnixPathOf(newName, vol, dir).c_str()) ==
                 0
             ? 0
             : kFileNotFound;
}

}  // namespace FileIO
