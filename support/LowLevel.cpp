#include "support/LowLevel.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "platform/Desktop.h"
#include "platform/Events.h"
#include "platform/Folders.h"
#include "platform/Processes.h"
#include "platform/System.h"

namespace LowLevel {

bool interrupted = false;
bool background = false;
bool osx = false;
int32_t sysversion = 0;
uint32_t nextcheck = 0;
int32_t pollsbeforeclock = kPollsPerClockRead;

void DoNothing() {}

Proc EventProc = DoNothing;
Proc UpdateProc = DoNothing;
Proc DisableMenusProc = DoNothing;
void (*OpenStatusProc)(const std::string& message) = nullptr;
Proc CloseStatusProc = nullptr;

int16_t appVol = 0;
int32_t appDir = 0;
Platform::Rect largeClip{-8000, -8000, 8000, 8000};

namespace {

constexpr int32_t kFirstOSXVersion = 0x0FFF;
constexpr int32_t kLeastSystemVersion = 0x0860;

bool initialised = false;
// The memory held back for the Fatal alert, given back to the heap when
// memory runs out. It is taken before any other static of the program is
// made, and before the C++ library's own reserve for exceptions, so that
// it lies among the heap's first blocks: never written, it takes no page,
// where a block taken at the start of a run would stand between the
// run's blocks with a page at each of its ends that holds little else.
struct Reserve {
  std::unique_ptr<char[]> block{new (std::nothrow) char[kReserveBytes]};
};
__attribute__((init_priority(101))) Reserve fatalhdl;
std::array<int16_t, kOpenFileSlots> openfiles{};
Platform::CursorKind currCurs = Platform::CursorKind::Arrow;
Platform::CursorKind saveCurs = Platform::CursorKind::Arrow;

// Capital forms of the MacRoman lower-case letters above 127.
constexpr std::pair<uint8_t, uint8_t> kMacRomanCapitals[] = {
    {0x87, 0xE7}, {0x88, 0xCB}, {0x89, 0xE5}, {0x8A, 0x80}, {0x8B, 0xCC}, {0x8C, 0x81},
    {0x8D, 0x82}, {0x8E, 0x83}, {0x8F, 0xE9}, {0x90, 0xE6}, {0x91, 0xE8}, {0x92, 0xEA},
    {0x93, 0xED}, {0x94, 0xEB}, {0x95, 0xEC}, {0x96, 0x84}, {0x97, 0xEE}, {0x98, 0xF1},
    {0x99, 0xEF}, {0x9A, 0x85}, {0x9B, 0xCD}, {0x9C, 0xF2}, {0x9D, 0xF4}, {0x9E, 0xF3},
    {0x9F, 0x86}, {0xBE, 0xAE}, {0xBF, 0xAF}, {0xCF, 0xCE}, {0xD8, 0xD9}};

constexpr std::array<uint8_t, 256> MakeMycap() {
  std::array<uint8_t, 256> cap{};
  for (int c = 0; c < 256; ++c) cap[size_t(c)] = uint8_t(c);
  for (int c = 'a'; c <= 'z'; ++c) cap[size_t(c)] = uint8_t(c - 'a' + 'A');
  for (auto [lower, upper] : kMacRomanCapitals) cap[lower] = upper;
  return cap;
}

// Runs when a memory request cannot be met.
void FatalGrowZone() {
  if (!fatalhdl.block) std::_Exit(EXIT_FAILURE);
  Fatal("Sorry, but there's not enough memory.");
}

void ShowCursor(Platform::CursorKind c) {
  Platform::SetCursor(c);
  currCurs = c;
}

}  // namespace

// Capitals of MacRoman letters, for comparisons that ignore case; fixed
// when the program is built, so right before Init runs too.
std::array<uint8_t, 256> mycap = MakeMycap();

void Init() {
  if (initialised) return;
  initialised = true;
  if (!fatalhdl.block) std::_Exit(EXIT_FAILURE);
  openfiles.fill(0);
  Platform::FlushEvents(Platform::everyEvent);
  ShowCursor(Platform::CursorKind::Arrow);
  saveCurs = currCurs;
  background = false;
  interrupted = false;
  EventProc = UpdateProc = DisableMenusProc = DoNothing;
  sysversion = Platform::SystemVersion();
  if (sysversion < kLeastSystemVersion) Fatal("Sorry, OS 8.6 or later is required.");
  osx = sysversion > kFirstOSXVersion;
  appVol = Platform::kRootVolume;
  appDir = Platform::DirIDForPath(Platform::ApplicationFolder());
  Platform::SeedRandom(int32_t(Platform::TickCount()));
  // The save-changes alert's dialog and item list are compiled in, as
  // every alert's are: the check the alert makes for them finds them.
  for (Platform::OSType type : {Platform::FourCC("DLOG"), Platform::FourCC("DITL")})
    if (!Platform::GetResource(type, kSaveChangesAlert)) Platform::AddResource(type, kSaveChangesAlert, {});
  SetGrowZone(true);
  // A child process the program waits for is ended by the same cancel as
  // the program's own long work.
  Platform::SetCancelCheck([] { return Poll(); });
}

bool MouseStillDown(Platform::Point& where, uint32_t ticks) {
  Platform::EventRecord ev;
  const uint16_t mask = Platform::mUpMask | Platform::osMask;
  while (Platform::WaitNextEvent(mask, ev, ticks)) {
    if (ev.what == Platform::mouseUp) {
      where = ev.where;
      return false;
    }
    uint32_t kind = ev.message >> 24;
    if (kind == Platform::kMouseMovedMessage) {
      where = ev.where;
      return true;
    }
    if (kind == Platform::suspendResumeMessage) {
      background = !(ev.message & Platform::resumeFlag);
      if (background) return false;
    }
  }
  if (!Platform::Button()) return false;
  where = Platform::MousePosition();
  return true;
}

bool Poll() {
  if (PollDue(Platform::TickCount())) EventProc();
  return interrupted;
}

int16_t MyHiWord(int32_t x) { return int16_t(x >> 16); }
int16_t MyLoWord(int32_t x) { return int16_t(uint16_t(uint32_t(x) & 0xFFFF)); }

int16_t SwapEndianS16(int16_t x) {
  uint16_t u = uint16_t(x);
  return int16_t(uint16_t((u << 8) | (u >> 8)));
}

void Reverse4Bytes(uint8_t code[4]) {
  std::swap(code[0], code[3]);
  std::swap(code[1], code[2]);
}

void SaveCursor() { saveCurs = currCurs; }
void RestoreCursor() { ShowCursor(saveCurs); }
void ArrowCursor() { ShowCursor(Platform::CursorKind::Arrow); }
void IbeamCursor() { ShowCursor(Platform::CursorKind::IBeam); }
void WatchCursor() { ShowCursor(Platform::CursorKind::Watch); }
void CrossCursor() { ShowCursor(Platform::CursorKind::Cross); }
void LinkCursor() { ShowCursor(Platform::CursorKind::Link); }
Platform::CursorKind CurrCurs() { return currCurs; }

bool Match(std::string_view a, std::string_view b) {
  // Each text ends at its end or at a zero byte, whichever comes first;
  // the walk stops at the first difference (only zero capitalises to zero).
  for (size_t i = 0;; ++i) {
    uint8_t ca = i < a.size() ? mycap[uint8_t(a[i])] : 0;
    uint8_t cb = i < b.size() ? mycap[uint8_t(b[i])] : 0;
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

int16_t Rand(int16_t min, int16_t max) {
  if (max < min) {
    Warning("Bad Rand call: min > max");
    return min;
  }
  if (int32_t(max) - int32_t(min) >= 32768) {
    Warning("Bad Rand call: max - min > 32767");
    return max;
  }
  int16_t r = Platform::Random();
  float q = float(r < 0 ? -r : r) / 32767.0f * float(int32_t(max) - int32_t(min));
  int32_t i = int32_t(min) + int32_t(double(q) + 0.5);
  if (i < min) {
    Warning("Rand bug: i < min");
    return min;
  }
  if (i > max) {
    Warning("Rand bug: i > max");
    return max;
  }
  return int16_t(i);
}

int16_t PixelDepth() { return 32; }

std::string GetSTR(int16_t id) {
  auto s = Platform::GetStringResource(id);
  if (!s) Fatal4("Failed to get STR ", std::to_string(id), " resource!", "");
  return s->substr(0, 255);
}

std::vector<uint8_t> GetMyResource(Platform::OSType type, int16_t id) {
  auto r = Platform::GetResource(type, id);
  if (!r) Fatal4("Couldn't load ", Platform::FourCCText(type), " ", std::to_string(id));
  return *r;
}

bool ValidFolder(const std::string& path, int16_t& vol, int32_t& dir) {
  if (path.empty() || path[0] != ':') {
    Warning("Bug: ValidFolder must be given a relative path!");
    return false;
  }
  // ":a:b:" names a/b in the application folder; each further colon in a
  // row goes up one folder.
  std::string unix = Platform::ApplicationFolder();
  size_t i = 1;
  while (i < path.size()) {
    size_t next = path.find(':', i);
    std::string part = path.substr(i, next == std::string::npos ? std::string::npos : next - i);
    unix += part.empty() ? "/.." : "/" + part;
    if (next == std::string::npos) break;
    i = next + 1;
  }
  if (access(unix.c_str(), X_OK) != 0) return false;
  vol = appVol;
  dir = Platform::DirIDForPath(unix);
  return true;
}

void AddPath(int16_t refnum) {
  if (openfiles[0] == 0) {
    openfiles[0] = refnum;
    return;
  }
  for (int i = 1; i < kOpenFileSlots; ++i)
    if (openfiles[size_t(i)] == 0) {
      openfiles[size_t(i)] = refnum;
      return;
    }
  Warning("Too many open files!");
}

void RemovePath(int16_t refnum) {
  for (int i = 0; i < kOpenFileSlots; ++i)
    if (openfiles[size_t(i)] == refnum) {
      openfiles[size_t(i)] = 0;
      return;
    }
  Warning("Path not found!");
}

const std::array<int16_t, kOpenFileSlots>& OpenFiles() { return openfiles; }

bool ReserveHeld() { return fatalhdl.block != nullptr; }
void ReleaseReserve() { fatalhdl.block.reset(); }

void SetGrowZone(bool on) { std::set_new_handler(on ? FatalGrowZone : nullptr); }

void CloseRegisteredFiles() {
  for (auto& slot : openfiles) {
    if (slot == 0) continue;
    int16_t fd = slot;
    slot = 0;
    if (close(fd) != 0) WarnNum("FSClose error: ", -36, "", 0);
  }
}

}  // namespace LowLevel
