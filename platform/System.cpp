/*
 * Keeps process-wide state in plain variables without a lock: beep count, cursor, screen figures,
 * resources, random seed and the program's folder. The folder is looked up when first asked for
 * and then remembered, until a caller sets another or asks to follow a move. Resources are bytes
 * filed under type and id, and string resources are the same thing under one fixed type.
 */
#include "platform/System.h"

#include <unistd.h>

#include <climits>
#include <map>
#include <utility>

#include "platform/Folders.h"
#include "platform/Frontend.h"

namespace Platform {

namespace {

uint32_t beeps = 0;
CursorKind cursor = CursorKind::Arrow;
std::string appFolder;
bool appFolderReal = false;
int16_t screenDpi = 72;
double screenRatio = 1;
std::map<std::pair<OSType, int16_t>, std::vector<uint8_t>> resources;
int32_t randSeed = 1;

// readlink writes no closing zero, so the length it answers bounds the string. When the link
// cannot be read the current folder stands in, or "/" when that fails too.
std::string FolderOfExecutable() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) {
    char* cwd = getcwd(buf, sizeof buf);
    return cwd ? std::string(cwd) : std::string("/");
  }
  std::string path(buf, size_t(n));
  appFolderReal = path[0] == '/';
  auto slash = path.rfind('/');
  if (slash == 0) return "/";
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

int32_t SystemVersion() { return kSystemVersion; }

void SysBeep(int16_t) {
  ++beeps;
  CurrentFrontend().Beep();
}

uint32_t BeepCount() { return beeps; }

void SetCursor(CursorKind c) { cursor = c; }
CursorKind ShownCursor() { return cursor; }

const std::string& ApplicationFolder() {
  if (appFolder.empty()) appFolder = FolderOfExecutable();
  return appFolder;
}

// Asked before anything has asked for the folder (the desktop frontend's
// start), the folder is found first: whether it is real is learnt then.
bool ApplicationFolderIsReal() { return !ApplicationFolder().empty() && appFolderReal; }

bool FollowApplicationFolder() {
  if (!ApplicationFolderIsReal()) return false;
  std::string now = FolderOfExecutable();
  if (now.empty() || now[0] != '/' || now == appFolder) return false;
  // MoveFolder is given the old path, so appFolder may change only afterwards.
  MoveFolder(appFolder, now);
  appFolder = now;
  return true;
}

// After an empty path the next ApplicationFolder call looks the executable's folder up again.
void SetApplicationFolder(const std::string& path) {
  appFolderReal = false;
  appFolder = path;
  while (appFolder.size() > 1 && appFolder.back() == '/') appFolder.pop_back();
}

int16_t ScreenResolution() { return screenDpi; }
void SetScreenResolution(int16_t dpi) { screenDpi = dpi; }
double ScreenPixelRatio() { return screenRatio; }
void SetScreenPixelRatio(double ratio) { screenRatio = ratio > 0 ? ratio : 1; }

void AddResource(OSType type, int16_t id, std::vector<uint8_t> data) {
  resources[{type, id}] = std::move(data);
}

void AddStringResource(int16_t id, const std::string& text) {
  AddResource(FourCC("STR "), id, std::vector<uint8_t>(text.begin(), text.end()));
}

std::optional<std::vector<uint8_t>> GetResource(OSType type, int16_t id) {
  auto it = resources.find({type, id});
  if (it == resources.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> GetStringResource(int16_t id) {
  auto r = GetResource(FourCC("STR "), id);
  if (!r) return std::nullopt;
  return std::string(r->begin(), r->end());
}

void SeedRandom(int32_t seed) { randSeed = seed == 0 ? 1 : (seed & 0x7FFFFFFF); }

int16_t Random() {
  // Park and Miller's minimal standard generator, as the toolbox used.
  randSeed = int32_t((int64_t(randSeed) * 16807) % 0x7FFFFFFF);
  // Zero would stay zero at every later step. Seeds such as 0x7FFFFFFF or -1 lead here, and the
  // number answered is then 1.
  if (randSeed == 0) randSeed = 1;
  // From seed 1 the state becomes 16807, then 282475249, whose low 16 bits give 15089. Low halves
  // above 32767 come out negative.
  int16_t r = int16_t(randSeed & 0xFFFF);
  return r == -32768 ? 0 : r;
}

}  // namespace Platform
