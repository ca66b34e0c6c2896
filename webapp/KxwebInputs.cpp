// tth opens the files a document names itself, by an absolute path or
// from its input folders, with no rule of its own about hidden places.
// Before it runs, the document's text is looked through for the names
// of files it reads (after \input and its like, or in a definition that
// such a command may be given): where one that can be a path (with a
// slash, or starting with a dot) names an existing file that lies, all
// links resolved, in a hidden place outside the document's folder, the
// translation is refused. The files of the document's folder that the text names are
// looked through in the same way, since tth reads what they name too.
#include "webapp/KxwebInputs.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>

#include "support/UnixPaths.h"

namespace KxwebInputs {

namespace {

namespace fs = std::filesystem;

// Files looked through at most, and the most of each that is read: a
// document's own inputs are far fewer and smaller.
constexpr size_t kMaxFiles = 500;
constexpr std::streamsize kMaxBytes = 16 << 20;
// Characters that end a file name as tth reads it after \input, or that
// stand around one in a LaTeX argument.
constexpr std::string_view kNameEnds = " \t\r\n\f\v{}\\%\"<>()[],;";

std::string ReadHead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(size_t(kMaxBytes), '\0');
  in.read(text.data(), kMaxBytes);
  text.resize(size_t(in.gcount()));
  return text;
}

constexpr std::string_view kReaders[] = {"input", "include", "openin", "InputIfFileExists",
                                         "verbatiminput", "lstinputlisting", "includeonly"};
constexpr std::string_view kDefiners[] = {"def",        "edef",         "gdef",
                                          "xdef",       "newcommand",   "renewcommand",
                                          "providecommand"};

bool Reads(std::string_view command) {
  return std::find(std::begin(kReaders), std::end(kReaders), command) != std::end(kReaders);
}
bool Defines(std::string_view command) {
  return std::find(std::begin(kDefiners), std::end(kDefiners), command) != std::end(kDefiners);
}

bool InsideFolder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

struct Search {
  std::string documentFolder;  // resolved
  std::vector<std::string> bases;
  std::set<std::string> seen;
  std::vector<std::string> queue;

  // Looks at one word; answers the refused file, or empty.
  std::string Word(std::string_view word) {
    if (word.find('/') == std::string_view::npos && word.front() != '.') return "";
    const std::string name(word);
    std::vector<fs::path> candidates;
    if (name.front() == '/') {
      candidates.emplace_back(name);
    } else {
      for (const std::string& base : bases) candidates.push_back(fs::path(base) / name);
    }
    for (const fs::path& candidate : candidates) {
      for (const fs::path& p : {candidate, fs::path(candidate.string() + ".tex")}) {
        std::error_code ec;
        const fs::path real = UnixPaths::Canonical(p, ec);
        if (ec || !fs::is_regular_file(real, ec)) continue;
        const std::string resolved = real.string();
        if (!UnixPaths::ReadableFromFolder(resolved, documentFolder)) return p.string();
        if (InsideFolder(resolved, documentFolder) && seen.size() < kMaxFiles &&
            seen.insert(resolved).second)
          queue.push_back(resolved);
      }
    }
    return "";
  }

  // The words that can name a file to read: the first word after a
  // command that reads one (\input ../x, \include{x}), and the first word
  // of a definition (\def\name{/x}, \newcommand{\name}{/x}), which such a
  // command may be given.
  std::string File(const std::string& path) {
    const std::string text = ReadHead(path);
    std::string_view last, before;  // the last two commands
    bool first = false;             // no word since the last command
    for (size_t at = 0; at < text.size();) {
      if (text[at] == '%') {
        at = text.find('\n', at);
        continue;
      }
      if (text[at] == '\\') {
        size_t end = at + 1;
        while (end < text.size() && std::isalpha(uint8_t(text[end]))) ++end;
        if (end == at + 1) end = std::min(text.size(), end + 1);
        before = last;
        last = std::string_view(text).substr(at + 1, end - at - 1);
        first = true;
        at = end;
        continue;
      }
      if (kNameEnds.find(text[at]) != std::string_view::npos) {
        ++at;
        continue;
      }
      size_t end = text.find_first_of(kNameEnds, at);
      if (end == std::string::npos) end = text.size();
      if (first && (Reads(last) || Defines(before))) {
        std::string refused = Word(std::string_view(text).substr(at, end - at));
        if (!refused.empty()) return refused;
      }
      first = false;
      at = end;
    }
    return "";
  }
};

}  // namespace

std::string HiddenInput(const std::string& document, const std::vector<std::string>& folders,
                        const std::string& workFolder) {
  std::error_code ec;
  const fs::path real = UnixPaths::Canonical(document, ec);
  if (ec) return "";
  Search search;
  search.documentFolder = real.parent_path().string();
  search.bases.push_back(fs::path(document).parent_path().string());
  search.bases.push_back(search.documentFolder);
  for (const std::string& folder : folders) search.bases.push_back(folder);
  if (!workFolder.empty()) search.bases.push_back(workFolder);
  search.seen.insert(real.string());
  search.queue.push_back(real.string());
  while (!search.queue.empty()) {
    const std::string next = search.queue.back();
    search.queue.pop_back();
    std::string refused = search.File(next);
    if (!refused.empty()) return refused;
  }
  return "";
}

}  // namespace KxwebInputs
