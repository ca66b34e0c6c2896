// The programs name files inside by colon paths ("Macintosh HD:tmp:x.tex",
// ":TeX:Fonts:"), and show a person slash paths. These helpers find the
// lines of a program's text (its terminal, standard output and error, an
// alert) that show a colon path.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace TestUtil {

// The name the programs give the root of the file system in colon paths.
inline constexpr std::string_view kRootVolumeName = "Macintosh HD:";

// Whether a line shows a colon path: the root volume's name followed by
// a colon, or a word that begins with a colon and holds a second one
// after a name (":TeX:Fonts:", ":doc:x.tex"). A colon after a word
// ("Usage:", "l.12:", "12:30:00"), a URL and ":=" are no colon paths.
inline bool ShowsColonPath(std::string_view line) {
  if (line.find(kRootVolumeName) != std::string_view::npos) return true;
  auto startsWord = [&](size_t at) {
    if (at == 0) return true;
    unsigned char c = static_cast<unsigned char>(line[at - 1]);
    return std::isspace(c) || c == '"' || c == '\'' || c == '`' || c == '(' || c == '[' || c == '<' || c == '=';
  };
  auto nameChar = [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '_' || c == '-' || c == '.' || c == ' ';
  };
  for (size_t at = line.find(':'); at != std::string_view::npos; at = line.find(':', at + 1)) {
    if (!startsWord(at)) continue;
    size_t end = at + 1;
    // A name: a letter, digit or the like first (not a blank), then up to
    // the next colon.
    if (end >= line.size() || line[end] == ' ' || !nameChar(line[end])) continue;
    while (end < line.size() && nameChar(line[end])) ++end;
    if (end < line.size() && line[end] == ':') return true;
  }
  return false;
}

// The lines of `text` that show a colon path, each as it stands.
inline std::vector<std::string> LinesWithColonPaths(std::string_view text) {
  std::vector<std::string> found;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (ShowsColonPath(line)) found.emplace_back(line);
    at = end + 1;
  }
  return found;
}

// For EXPECT_TRUE: succeeds when no line of `text` shows a colon path,
// else names the lines that do.
inline ::testing::AssertionResult ShowsNoColonPath(std::string_view text) {
  std::vector<std::string> found = LinesWithColonPaths(text);
  if (found.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "a colon path is shown on " << found.size() << " line(s):";
  for (const std::string& line : found) failure << "\n  " << line;
  return failure;
}

}  // namespace TestUtil
