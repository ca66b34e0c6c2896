#include "platform/desktop/DesktopEntry.h"

#include <cstdio>
#include <fstream>
#include <sstream>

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

bool Follow(const std::string& folder, const std::string& program) {
  const std::string path = folder + "/" + program + ".desktop";
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  std::string now = InFolder(text.str(), folder, program);
  if (now == text.str()) return false;
  // Written beside it and renamed into place: a reader never sees half.
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!(out << now) || !out.flush()) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace DesktopEntry
