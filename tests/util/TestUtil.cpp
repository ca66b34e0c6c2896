/*
 * Gives tests their temporary folders, whole-file reading and writing and fixture paths, and
 * brings the support library's shared state back to a known start. The reset drops the frontend,
 * initialises the support modules and clears events, flags and histories before it sets up the
 * preferences and the default folder. The preferences live in one folder per process, made at the
 * first reset and removed at exit.
 */
#include "tests/util/TestUtil.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Folders.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"

namespace TestUtil {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "kxtest-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
  // terminating zero.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // With an error_code a failed removal is reported there instead of thrown, as a throw from a
  // destructor would end the program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

int16_t TempDir::vol() const { return Platform::kRootVolume; }
int32_t TempDir::dir() const { return Platform::DirIDForPath(path_); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ValidUTF8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The first byte gives the length. 0 marks bytes that cannot start a character: continuation
    // bytes, 0xC0 and 0xC1 (overlong forms) and everything from 0xF5 on.
    size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    const auto second = static_cast<unsigned char>(n > 1 ? text[i + 1] : 0);
    // Four first bytes allow a narrower second byte: E0 80 80 would be overlong, ED A0 80 the
    // surrogate U+D800, and F4 90 80 80 would be U+110000.
    if ((b == 0xE0 && second < 0xA0) || (b == 0xED && second > 0x9F) || (b == 0xF0 && second < 0x90) ||
        (b == 0xF4 && second > 0x8F))
      return false;
    i += n;
  }
  return true;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::string s = ReadFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

bool Exists(const std::string& path) { return fs::exists(path); }

bool InCI() {
  const char* ci = std::getenv("CI");
  return ci && *ci && std::string(ci) != "false" && std::string(ci) != "0";
}

std::string FixturePath(const std::string& name) {
  return std::string(KX_FIXTURE_DIR_VALUE) + "/" + name;
}

std::string BuildFixturePath(const std::string& name) {
  return std::string(KX_BUILD_FIXTURE_DIR_VALUE) + "/" + name;
}

std::string TerminalText() { return TermIO::Contents(); }
void ClearTerminal() { TermIO::ClearTerm(); }

bool NamesCut(const std::string& message, const std::string& start, size_t cut,
              const std::string& close) {
  std::string end = ", but the file ends at byte " + std::to_string(cut) + close;
  // The size test comes before the subtraction, which would wrap round for a message shorter than
  // `end`. With cut 12 and close "!" the message must end in ", but the file ends at byte 12!".
  return message.rfind(start + " needs ", 0) == 0 && message.size() >= end.size() &&
         message.compare(message.size() - end.size(), end.size(), end) == 0;
}

namespace {

// The preferences of a test program live in a folder of its own, never in
// the user's: $XDG_CONFIG_HOME points there, and it goes when the process
// that made it ends.
std::string prefsFolder;
pid_t prefsFolderOwner = 0;

void RemovePrefsFolder() {
  // A forked child inherits this exit handler, and must not delete the folder while its parent
  // still uses it.
  if (getpid() != prefsFolderOwner) return;
  std::error_code ec;
  fs::remove_all(prefsFolder, ec);
}

void UsePrivatePrefs() {
  if (prefsFolder.empty()) {
    std::string templ = (fs::temp_directory_path() / "kxtest-prefs-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    prefsFolder = templ;
    prefsFolderOwner = getpid();
    std::atexit(RemovePrefsFolder);
  }
  // Set again at each reset, and before InitPrefs, so a test that changed the variable does not
  // affect the next.
  setenv("XDG_CONFIG_HOME", prefsFolder.c_str(), 1);
  if (!Platform::GetStringResource(Prefs::kNameResource))
    Platform::AddStringResource(Prefs::kNameResource, "kxtest.prefs");
  Prefs::InitPrefs('1', Platform::FourCC("KXTS"), LowLevel::DoNothing, LowLevel::DoNothing);
}

}  // namespace

void ResetSupport() {
  // Being static, this is taken at the first call only; later resets return to that folder even if
  // a test has changed the current one.
  static const std::string startFolder = fs::current_path().string();
  Platform::SetFrontend(nullptr);
  Platform::UseVirtualClock(true);
  LowLevel::Init();
  KxExtras::Init();
  FileIO::Init();
  TermIO::Init();
  Platform::FlushEvents(Platform::everyEvent);
  LowLevel::interrupted = false;
  LowLevel::background = false;
  LowLevel::nextcheck = 0;
  LowLevel::EventProc = LowLevel::UpdateProc = LowLevel::DisableMenusProc = LowLevel::DoNothing;
  Platform::ClearDialogHistory();
  TermIO::ClearTerm();
  UsePrivatePrefs();
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(startFolder, vol, dir);
  KxExtras::SetDefaultDir(vol, dir);
}

}  // namespace TestUtil
