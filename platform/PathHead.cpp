#include "platform/PathHead.h"

#include <algorithm>
#include <cstdlib>

namespace Platform {

namespace {

constexpr size_t kMaxVariableName = 64;

std::string Environment(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

}  // namespace

bool ExpandPathHead(std::string_view name, std::string& value, std::string_view& rest) {
  std::string v;
  // A variable's name ends at the first "/" or, for "$NAME" alone, at
  // the end of the name; "${NAME}" is the same variable in braces, as a
  // shell writes it.
  size_t slash = std::min(name.find('/'), name.size());
  std::string_view head = name.substr(0, slash);
  if (head.size() > 3 && head.substr(0, 2) == "${" && head.back() == '}') head = head.substr(2, head.size() - 3);
  else if (head.size() > 1 && head[0] == '$' && head[1] != '{') head = head.substr(1);
  else head = {};
  if (name.substr(0, 2) == "~/") {
    v = Environment("HOME");
  } else if (!head.empty() && head.size() <= kMaxVariableName) {
    v = Environment(head);
  }
  if (v.empty()) return false;
  value = v;
  rest = name.substr(slash);
  return true;
}

std::string WithPathHeadExpanded(std::string_view name) {
  std::string value;
  std::string_view rest;
  if (!ExpandPathHead(name, value, rest)) return std::string(name);
  return value + std::string(rest);
}

}  // namespace Platform
