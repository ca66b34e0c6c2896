/*
 * Wraps std::regex searching, replacing and match listing in plain string functions that compile
 * the pattern anew on each call, so a malformed pattern throws std::regex_error.
 */
#include "tests/util/Pattern.h"

#include <regex>

namespace Pattern {

bool Search(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

std::string Replace(const std::string& text, const std::string& pattern, const std::string& with) {
  return std::regex_replace(text, std::regex(pattern), with);
}

std::vector<std::vector<std::string>> FindAll(const std::string& text, const std::string& pattern) {
  std::vector<std::vector<std::string>> found;
  const std::regex expression(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it) {
    std::vector<std::string> groups;
    // A group that took no part in the match gives an empty string, so the group numbers keep
    // their places.
    for (const auto& group : *it) groups.push_back(group.str());
    found.push_back(groups);
  }
  return found;
}

}  // namespace Pattern
