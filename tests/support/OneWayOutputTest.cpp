// Every file the programs write goes through SafeOutput. A search of the
// sources of every library and program, the platform layer included, for
// another way to open a file for writing: a write mode of the C library,
// a file stream that writes, the system's open with a writing flag,
// made-up temporary files or copies. The search itself is tested on small
// pieces of code first, so that a search that finds nothing is no search
// that cannot find anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;

// The folders of the libraries and programs whose files go through
// SafeOutput (the build's data generators and the tests are no part of
// the programs).
const char* const kFolders[] = {"appshell",  "apps",     "document", "fontapp",    "fontutils",
                                "metafont",  "mfhost",   "pagetools", "platform",  "postscript",
                                "shell",     "support",  "tex",      "viewer",     "webapp"};
// The module itself.
const char* const kModule[] = {"platform/SafeOutput.cpp"};

// The code without its comments and preprocessor lines (an #include of
// <fstream> opens nothing), string contents kept (a mode is a string),
// line ends kept for the line numbers.
std::string WithoutComments(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  enum { kCode, kLine, kBlock, kString, kChar } state = kCode;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i], next = i + 1 < text.size() ? text[i + 1] : '\0';
    const bool lineStart = i == 0 || text[i - 1] == '\n';
    switch (state) {
      case kCode:
        if (lineStart && c == '#') {
          state = kLine;
        } else if (c == '/' && next == '/') {
          state = kLine;
        } else if (c == '/' && next == '*') {
          state = kBlock;
          ++i;
        } else {
          if (c == '"') state = kString;
          if (c == '\'') state = kChar;
          out += c;
        }
        break;
      case kLine:
        if (c == '\n') {
          state = kCode;
          out += c;
        }
        break;
      case kBlock:
        if (c == '\n') out += c;
        if (c == '*' && next == '/') {
          state = kCode;
          ++i;
        }
        break;
      case kString:
      case kChar:
        out += c;
        if (c == '\\' && i + 1 < text.size()) {
          out += text[++i];
        } else if ((state == kString && c == '"') || (state == kChar && c == '\'')) {
          state = kCode;
        }
        break;
    }
  }
  return out;
}

// The ways of opening a file for writing, each within one statement.
const std::vector<std::regex>& WritingOpens() {
  static const std::vector<std::regex> patterns = {
      // fopen, freopen, popen's cousins with a mode that writes
      std::regex(R"(\b(fopen|freopen|fopen64)\s*\([^;]*"[rwa][a-z]*[wa+][a-z]*")"),
      std::regex(R"(\b(fopen|freopen|fopen64)\s*\([^;]*"[wa])"),
      // C++ file streams that write
      std::regex(R"(\b(ofstream|fstream|basic_ofstream|basic_fstream|filebuf)\b)"),
      // the system's open with a flag that writes or makes a file
      std::regex(R"(\b(open|openat|open64)\s*\([^;]*\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND)\b)"),
      std::regex(R"(\bcreat\s*\()"),
      // made-up temporary files
      std::regex(R"(\b(mkstemp|mkstemps|mkostemp|mkostemps|tmpfile|tmpnam|tempnam)\s*\()"),
      // copies made by the file system library
      std::regex(R"(\b(copy_file|copy_symlink)\s*\()"),
      std::regex(R"(\bfs::copy\s*\(|\bfilesystem::copy\s*\()"),
  };
  return patterns;
}

// Words one of the ways above must contain: a statement without any is
// not searched further (the expressions are slow).
bool MayOpen(const std::string& statement) {
  for (const char* word : {"open", "fstream", "filebuf", "creat", "mkstemp", "mkostemp", "tmpfile", "tmpnam",
                           "tempnam", "copy"})
    if (statement.find(word) != std::string::npos) return true;
  return false;
}

// "FILE:LINE: statement" for every writing open in the text.
std::vector<std::string> Find(const std::string& file, const std::string& text) {
  const std::string code = WithoutComments(text);
  std::vector<std::string> found;
  size_t start = 0;
  while (start < code.size()) {
    size_t end = code.find_first_of(";{}", start);
    if (end == std::string::npos) end = code.size();
    const std::string statement = code.substr(start, end - start);
    for (const std::regex& pattern : WritingOpens()) {
      if (!MayOpen(statement)) break;
      std::smatch m;
      if (std::regex_search(statement, m, pattern)) {
        const size_t at = start + size_t(m.position(0));
        const long line = 1 + std::count(code.begin(), code.begin() + long(at), '\n');
        std::string shown = statement.substr(size_t(m.position(0)), 80);
        std::replace(shown.begin(), shown.end(), '\n', ' ');
        found.push_back(file + ":" + std::to_string(line) + ": " + shown);
        break;
      }
    }
    start = end + 1;
  }
  return found;
}

TEST(OneWayOutputTest, TheSearchFindsEveryWayOfWritingAndNothingElse) {
  struct Case {
    const char* code;
    bool writes;
  } cases[] = {
      {"std::FILE* f = std::fopen(path.c_str(), \"wb\");", true},
      {"FILE* f = fopen(name,\n    \"a\");", true},
      {"f = freopen(p, \"r+\", stdout);", true},
      {"f = std::fopen(p, \"rb\");", false},
      {"f = std::fopen(made.c_str(), \"rbe\");", false},
      {"std::ofstream out(path, std::ios::binary);", true},
      {"std::fstream io(path);", true},
      {"std::ifstream in(path);", false},
      {"int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);", true},
      {"int fd = ::open(p,\n O_RDWR);", true},
      {"int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW);", false},
      {"int fd = open(p, O_RDONLY | O_CLOEXEC); write(fd, \"O_WRONLY\", 8);", false},
      {"int fd = mkstemp(temp.data());", true},
      {"File f(std::tmpfile());", true},
      {"fs::copy_file(a, b, ec);", true},
      {"// std::ofstream in a comment\nint x = 1;", false},
      {"/* fopen(p, \"w\") */ int y;", false},
      {"#include <fstream>\nint z;", false},
      {"bool Reopen(); int k = reopen(p, \"w\");", false},
  };
  for (const Case& c : cases) EXPECT_EQ(!Find("x.cpp", c.code).empty(), c.writes) << c.code;
  EXPECT_EQ(Find("x.cpp", "int a;\n\nstd::ofstream out(p);\n"), std::vector<std::string>{"x.cpp:3: ofstream out(p)"});
}

TEST(OneWayOutputTest, NoSourceOutsideTheOutputModuleOpensAFileForWriting) {
  const fs::path root = KX_SOURCE_DIR;
  std::vector<std::string> found;
  size_t files = 0;
  for (const char* folder : kFolders) {
    ASSERT_TRUE(fs::is_directory(root / folder)) << folder;
    for (const auto& e : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".mm")) continue;
      const std::string relative = e.path().lexically_relative(root).string();
      if (std::find(std::begin(kModule), std::end(kModule), relative) != std::end(kModule)) continue;
      ++files;
      for (const std::string& f : Find(relative, TestUtil::ReadFile(e.path().string()))) found.push_back(f);
    }
  }
  EXPECT_GT(files, 100u) << "the sources were not found under " << root;
  std::string list;
  for (const std::string& f : found) list += "  " + f + "\n";
  EXPECT_TRUE(found.empty()) << "files opened for writing outside SafeOutput:\n" << list;
}

}  // namespace
