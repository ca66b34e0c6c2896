#include "platform/desktop/DesktopEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "platform/SafeOutput.h"

namespace DesktopEntry {

namespace {

// A string value of the entry: backslashes doubled.
std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// An argument of the Exec line: quoted, with the quoting rule's escapes
// and field codes' percent signs doubled, then escaped as a string value.
std::string ExecArgument(const std::string& s) {
  std::string quoted = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return Escaped(quoted + "\"");
}

// What follows the program on an Exec line: its arguments.
std::string AfterProgram(const std::string& value) {
  size_t end;
  if (!value.empty() && value[0] == '"') {
    end = 1;
    while (end < value.size() && value[end] != '"') end += value[end] == '\\' ? 2 : 1;
    ++end;
  } else {
    end = value.find(' ');
  }
  return end >= value.size() ? std::string() : value.substr(end);
}

std::string Basename(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string InFolder(const std::string& entry, const std::string& folder, const std::string& program) {
  std::istringstream in(entry);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("Exec=", 0) == 0) {
      line = "Exec=" + ExecArgument(folder + "/" + program) + AfterProgram(line.substr(5));
    } else if (line.rfind("Icon=", 0) == 0) {
      std::string icon = Basename(line.substr(5));
      line = "Icon=" + Escaped(folder + "/" + (icon.empty() ? program + ".svg" : icon));
    }
    out += line + "\n";
  }
  return out;
}

namespace {

// The text of the regular file at `path`; false for anything else (a
// named pipe is never waited at) or when it cannot be read.
bool ReadWhole(const std::string& path, std::string& text) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool read = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  text.clear();
  char buffer[4096];
  for (ssize_t n; read && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    read = n > 0;
    if (read) text.append(buffer, size_t(n));
  }
  close(fd);
  return read;
}

// Writes the text as every output is written: a reader never sees half,
// and a file that cannot be written whole stays as it was.
bool Replace(const std::string& path, const std::string& now) { return SafeOutput::WriteWhole(path, now); }

// The folder an entry's Icon line names (its string escapes undone).
std::string IconFolder(const std::string& entry) {
  std::istringstream in(entry);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Icon=", 0) != 0) continue;
    std::string value;
    for (size_t k = 5; k < line.size(); ++k) {
      if (line[k] == '\\' && k + 1 < line.size()) ++k;
      value += line[k];
    }
    size_t slash = value.rfind('/');
    return slash == std::string::npos ? std::string() : value.substr(0, slash);
  }
  return "";
}

}  // namespace

std::string InstalledPath(const std::string& program) {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::string folder = data && *data == '/' ? data : home && *home ? std::string(home) + "/.local/share" : "";
  return folder.empty() ? "" : folder + "/applications/kx-" + program + ".desktop";
}

bool FollowInstalled(const std::string& folder, const std::string& program) {
  const std::string path = InstalledPath(program);
  std::string text;
  if (path.empty() || !ReadWhole(path, text)) return false;
  std::string now = InFolder(text, folder, program);
  if (now == text) return false;
  // Another copy of the programs that is still there keeps its entry.
  std::string named = IconFolder(text);
  if (!named.empty() && access((named + "/" + program).c_str(), X_OK) == 0) return false;
  return Replace(path, now);
}

bool Follow(const std::string& folder, const std::string& program) {
  const std::string path = folder + "/" + program + ".desktop";
  std::string text;
  if (!ReadWhole(path, text)) return false;
  std::string now = InFolder(text, folder, program);
  if (now == text) return false;
  return Replace(path, now);
}

void FollowAll(const std::string& folder) {
  constexpr std::string_view kSuffix = ".desktop";
  std::error_code ec;
  for (const auto& file : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = file.path().filename().string();
    if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
      continue;
    const std::string program = name.substr(0, name.size() - kSuffix.size());
    if (access((folder + "/" + program).c_str(), X_OK) != 0) continue;
    Follow(folder, program);
    FollowInstalled(folder, program);
  }
}

}  // namespace DesktopEntry
