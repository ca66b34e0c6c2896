#include "support/KxExtras.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/Folders.h"
#include "platform/SignalCleanup.h"
#include "platform/System.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"
#include "support/UnixCommands.h"
#include "support/Prefs.h"
#include "support/UnixPaths.h"

namespace KxExtras {

int16_t currVol = 0;
int32_t currDir = 0;
std::string macappdir;
std::string unxappdir;
int16_t hmacres = 72;
int16_t vmacres = 72;
Platform::OSType textcreator = Platform::FourCC("ALFA");

namespace {

constexpr int16_t kLeastRes = 72;
constexpr int16_t kMostRes = 600;
constexpr size_t kAppPathChars = 512;
constexpr const char* kTempTemplate = "/kx-XXXXXX";

bool initialised = false;

// The private temporary folder (UTF-8) and the process that made it: a
// child started by fork must not remove its parent's folder.
std::string tempFolder;
pid_t tempOwner = 0;

int16_t CheckedRes(int16_t r) { return r < kLeastRes || r > kMostRes ? kLeastRes : r; }

void RemoveTempFolder() {
  if (tempFolder.empty() || getpid() != tempOwner) return;
  std::error_code ec;
  std::filesystem::remove_all(tempFolder, ec);
}

bool MakeTempFolder() {
  if (!tempFolder.empty()) return true;
  std::string base = UnixPaths::GetEnv("TMPDIR");
  if (base.empty() || base[0] != '/') base = "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string templ = (base == "/" ? "" : base) + kTempTemplate;
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return false;
  tempFolder = buf.data();
  tempOwner = getpid();
  std::atexit(RemoveTempFolder);
  // A run ended by SIGTERM or SIGHUP leaves nothing here either.
  Platform::RemoveFolderOnSignal(tempFolder);
  return true;
}

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  LowLevel::Init();
  FileIO::Init();
  Prefs::Init();
  hmacres = vmacres = CheckedRes(Platform::ScreenResolution());
  UnixPaths::Init();
  if (!UnixCommands::InitCallUnix()) LowLevel::Fatal("Could not get BSD functions!");
  textcreator = Platform::FourCC("ALFA");
  SetDefaultDir(LowLevel::appVol, LowLevel::appDir);
  BuildAppPaths();
}

void BuildAppPaths() {
  // A folder moved while the program ran keeps its reference; its path is
  // the new one.
  Platform::FollowApplicationFolder();
  macappdir = PathFromDirID(LowLevel::appVol, LowLevel::appDir).substr(0, kAppPathChars);
  if (macappdir.size() < 2) LowLevel::Fatal("Could not get path to application!");
  macappdir.pop_back();
  unxappdir = UnixPaths::HFSToUnixPath(macappdir);
  if (unxappdir.empty() || unxappdir[0] != '/')
    LowLevel::Fatal4("Bad path to application: ", unxappdir, "", "");
  if (unxappdir.back() != '/') unxappdir += '/';
}

std::string UnixDirPath(int16_t vol, int32_t dir) {
  if (dir == 0) {
    if (currDir == 0) return "";
    vol = currVol;
    dir = currDir;
  }
  if (!Platform::ValidVolume(vol)) return "";
  return Platform::PathForDirID(dir);
}

std::string PathFromDirID(int16_t vol, int32_t dir) {
  std::string unix = UnixDirPath(vol, dir);
  if (unix.empty()) return "";
  std::string colon = UnixPaths::ConvertToHFS(unix);
  if (colon.back() != ':') colon += ':';
  return colon;
}

std::string GetDirPath(int16_t vol, int32_t dir) { return PathFromDirID(vol, dir); }

std::string StoredDocumentPath(const std::string& folder, const std::string& name) {
  std::string hfsName = name;
  std::replace(hfsName.begin(), hfsName.end(), ':', '/');
  // Inside the application folder only when the path is that folder's,
  // letter for letter: a folder whose name differs only in case is
  // another folder here.
  const size_t n = macappdir.size();
  if (folder.size() > n && folder[n] == ':' && folder.compare(0, n, macappdir) == 0)
    return folder.substr(n) + hfsName;
  return folder + hfsName;
}

std::vector<std::string> StoredPathCandidates(const std::string& stored) {
  std::vector<std::string> paths;
  if (stored.empty()) return paths;
  std::string unix = UnixPaths::HFSToUnixPath(stored);
  if (stored[0] == ':') unix = UnixDirPath(LowLevel::appVol, LowLevel::appDir) + "/" + unix;
  paths.push_back(unix);
  // A name stored with its colons became several components: the last
  // two, three, ... of them make the name again.
  std::string joined = unix;
  const size_t folderEnd = unix.find('/') == 0 ? 1 : 0;
  for (size_t slash = joined.rfind('/'); slash != std::string::npos && slash > folderEnd;
       slash = joined.rfind('/')) {
    size_t before = joined.rfind('/', slash - 1);
    if (before == std::string::npos || before < folderEnd) break;
    joined[slash] = ':';
    paths.push_back(joined);
  }
  return paths;
}

void SetDefaultDir(int16_t vol, int32_t dir) {
  currVol = vol;
  currDir = dir;
  // The folder's own path, not its colon form: a folder whose name has no
  // MacRoman form is still entered.
  std::string unix = UnixDirPath(vol, dir);
  if (unix.empty() || chdir(unix.c_str()) != 0) LowLevel::Warning("ChangeDir failed!");
}

void GetCurrDir(int16_t& vol, int32_t& dir) {
  vol = currVol;
  dir = currDir;
}

void GetAppDir(int16_t& vol, int32_t& dir) {
  vol = LowLevel::appVol;
  dir = LowLevel::appDir;
}

void DirOfUnixPath(const std::string& path, int16_t& vol, int32_t& dir) {
  vol = Platform::kRootVolume;
  dir = Platform::DirIDForPath(path);
}

bool GetTempFolder(std::string& path) {
  if (!MakeTempFolder()) return false;
  path = tempFolder;
  return true;
}

bool GetTempPrefix(std::string& s) {
  if (!MakeTempFolder()) {
    LowLevel::Warning("Could not find temporary folder!");
    return false;
  }
  int16_t vol;
  int32_t dir;
  DirOfUnixPath(tempFolder, vol, dir);
  s = PathFromDirID(vol, dir) + "kx" + std::to_string(getpid());
  return true;
}

bool NoPath(std::string_view name) {
  name = UnixPaths::CStr(name);
  return name.find_first_of("/:") == std::string_view::npos;
}

bool IsUnixPath(std::string_view name) {
  name = UnixPaths::CStr(name);
  size_t first = name.find_first_of("/:");
  return first == std::string_view::npos || name[first] == '/';
}

bool OSXPlus() { return LowLevel::osx; }

int32_t MyRound(float x) {
  // Halves away from zero, clamped to 32 bits. A float plus or minus a
  // half is exact in a double, so the clamps can be asked of the value
  // itself, and within them a conversion (which truncates) rounds.
  constexpr double kHighest = double(INT32_MAX) - 0.5, kLowest = double(INT32_MIN) + 0.5;
  double d = double(x);
  if (std::isnan(d)) return 0;
  if (d >= kHighest) return INT32_MAX;
  if (d <= kLowest) return INT32_MIN;
  return int32_t(d >= 0 ? d + 0.5 : d - 0.5);
}

void Error(const std::string& what, int16_t err) {
  LowLevel::Warning4(what, " error: ", std::to_string(err), "");
}

}  // namespace KxExtras
