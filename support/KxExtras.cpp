#include "support/KxExtras.h"

#include <unistd.h>

#include <climits>
#include <cmath>

#include "platform/Folders.h"
#include "platform/System.h"
#include "support/LowLevel.h"

namespace KxExtras {

int16_t currVol = 0;
int32_t currDir = 0;
std::string macappdir;
std::string unxappdir;
int16_t hmacres = 72;
int16_t vmacres = 72;
Platform::OSType textcreator = Platform::FourCC("ALFA");

namespace {

constexpr const char* kRootVolumeName = "Macintosh HD";
constexpr int16_t kLeastRes = 72;
constexpr int16_t kMostRes = 600;
bool initialised = false;

int16_t CheckedRes(int16_t r) { return r < kLeastRes || r > kMostRes ? kLeastRes : r; }

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  LowLevel::Init();
  hmacres = vmacres = CheckedRes(Platform::ScreenResolution());
  textcreator = Platform::FourCC("ALFA");
  SetDefaultDir(LowLevel::appVol, LowLevel::appDir);
  BuildAppPaths();
}

void BuildAppPaths() {
  macappdir = PathFromDirID(LowLevel::appVol, LowLevel::appDir);
  if (macappdir.size() < 2) LowLevel::Fatal("Could not get path to application!");
  macappdir.pop_back();
  unxappdir = UnixDirPath(LowLevel::appVol, LowLevel::appDir);
  if (unxappdir.empty() || unxappdir[0] != '/')
    LowLevel::Fatal4("Bad path to application: ", unxappdir, "", "");
  if (unxappdir.back() != '/') unxappdir += '/';
}

std::string UnixDirPath(int16_t vol, int32_t dir) {
  if (!Platform::ValidVolume(vol)) return "";
  return Platform::PathForDirID(dir);
}

std::string PathFromDirID(int16_t vol, int32_t dir) {
  std::string unix = UnixDirPath(vol, dir);
  if (unix.empty()) return "";
  std::string colon = kRootVolumeName;
  colon += ':';
  for (size_t i = 1; i < unix.size();) {
    size_t next = unix.find('/', i);
    if (next == std::string::npos) next = unix.size();
    std::string part = unix.substr(i, next - i);
    for (char& c : part)
      if (c == ':') c = '/';
    colon += part + ":";
    i = next + 1;
  }
  return colon;
}

std::string GetDirPath(int16_t vol, int32_t dir) { return PathFromDirID(vol, dir); }

void SetDefaultDir(int16_t vol, int32_t dir) {
  currVol = vol;
  currDir = dir;
  std::string unix = UnixDirPath(vol, dir);
  if (!unix.empty() && chdir(unix.c_str()) != 0) {
    // The folder stays current for name lookups even when the process
    // cannot enter it; opening files there will fail and say so.
  }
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

bool GetTempPrefix(std::string& s) {
  const char* tmp = getenv("TMPDIR");
  s = std::string(tmp && *tmp ? tmp : "/tmp") + "/kx";
  return true;
}

bool NoPath(std::string_view name) { return name.find_first_of("/:") == std::string_view::npos; }

bool IsUnixPath(std::string_view name) {
  size_t colon = name.find(':');
  size_t slash = name.find('/');
  return colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon);
}

bool OSXPlus() { return LowLevel::osx; }

int32_t MyRound(float x) {
  if (std::isnan(x)) return 0;
  double r = std::round(double(x));
  if (r >= double(INT32_MAX)) return INT32_MAX;
  if (r <= double(INT32_MIN)) return INT32_MIN;
  return int32_t(r);
}

void Error(const std::string& what, int16_t err) {
  LowLevel::Warning4(what, " error: ", std::to_string(err), "");
}

}  // namespace KxExtras
