// Helpers for the tests: a temporary folder removed at the end, reading
// and writing whole files, the terminal's text, and a clean start of the
// support library's state before each test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TestUtil {

// True in a CI run (the variable CI set and not "false" or "0").
bool InCI();

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The folder reference of this folder.
  int16_t vol() const;
  int32_t dir() const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
bool Exists(const std::string& path);
// Whether text is UTF-8 throughout: every byte from 0x80 on part of a
// whole character, no overlong form, no surrogate, nothing past U+10FFFF.
bool ValidUTF8(const std::string& text);

// The fixture folder of the sources, and of the build (made fixtures).
std::string FixturePath(const std::string& name);
std::string BuildFixturePath(const std::string& name);

// Everything written to the terminal since the last ClearTerminal.
std::string TerminalText();
void ClearTerminal();

// Whether `message` reports a read past the end of a file the way the
// bounded byte reader words it: `start` (the field and where it starts),
// what the read needed, then "but the file ends at byte <cut>" and
// `close`.
bool NamesCut(const std::string& message, const std::string& start, size_t cut,
              const std::string& close = "!");
// A cut of a file, its first `at` bytes, and the field its message names
// with where that starts.
struct Cut {
  size_t at;
  std::string field;
};

// Starts the support library (once), puts the virtual clock on, empties
// the event queue, clears the flags, the terminal and the dialog history,
// makes the process's starting folder current, and points the preferences
// at a private folder of the test process ($XDG_CONFIG_HOME), with a
// test file name and version "1" (Prefs::InitPrefs may be called again).
void ResetSupport();

// A test fixture that calls ResetSupport before every test.
class SupportTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSupport(); }
};

}  // namespace TestUtil

// Ends a test whose outside program or built data is missing, as in
//   if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
// On a developer's machine the test is skipped; in CI it fails, naming
// what is missing, so that a run cannot pass without running it.
#define KX_MISSING()                                                                       \
  return ::testing::internal::AssertHelper(                                                \
             ::TestUtil::InCI() ? ::testing::TestPartResult::kFatalFailure                 \
                                : ::testing::TestPartResult::kSkip,                        \
             __FILE__, __LINE__,                                                           \
             ::TestUtil::InCI() ? "missing in CI (scripts/install-deps installs it): " : "") = \
      ::testing::Message()
