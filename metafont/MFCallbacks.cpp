#include "metafont/MFCallbacks.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "metafont/MFConfig.h"
#include "metafont/MFFiles.h"
#include "platform/Types.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/SafeOutput.h"
#include "support/TermIO.h"

namespace MFCallbacks {

int16_t sourceVol = 0;
int32_t sourceDir = 0;

Platform::WindowID screenWindow = 0;
int16_t screentop = kDefaultScreenTop;
int16_t screenleft = kDefaultScreenLeft;

namespace {

namespace fs = std::filesystem;

const int32_t kScreenRefCon = int32_t(Platform::FourCC("SCRN"));
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr size_t kMaxEditName = 256;
constexpr size_t kMaxBaseName = 64;
// The screen area available for windows (below the menu bar).
constexpr Platform::Rect kUsableArea{22, 0, 1080, 1920};
// Where a window whose title bar would lie off the screen is put.
constexpr int16_t kOffsetRight = 10;
constexpr int16_t kOffsetDown = 30;

// The off-screen image: one byte a pixel, 1 black.
std::vector<uint8_t> mfworld;
int worldWidth = 0;
int worldHeight = 0;

struct Kind {
  const char* name;
  Platform::OSType creator;
  Platform::OSType type;
  const char* failure;
};

const Kind kinds[] = {
    {"pk", Platform::FourCC("Kxft"), Platform::FourCC("KxPK"), "Could not create PK file: "},
    {"gf", Platform::FourCC("Kxft"), Platform::FourCC("KxGF"), "Could not create GF file: "},
    {"tfm", Platform::FourCC("Kxft"), Platform::FourCC("KxTF"), "Could not create TFM file: "},
    {"dvi", Platform::FourCC("KXST"), Platform::FourCC("KDVI"), "Could not create DVI file: "},
    {"base", Platform::FourCC("Kxft"), Platform::FourCC("KxBS"), "Could not create base file: "},
};

std::FILE* OpenSafe(const std::string& path, const Kind& kind) {
  return SafeOutput::Open(path, KxExtras::currVol, KxExtras::currDir, kind.creator, kind.type);
}

// Makes the folders a PK path names (never the volume or root before the
// first separator), then tries again.
std::FILE* MakeFoldersAndFile(const std::string& path, const Kind& kind) {
  size_t separators = 0;
  char sep = path.find('/') != std::string::npos ? '/' : ':';
  for (size_t i = 0; i + 1 < path.size(); ++i)
    if (path[i] == sep) ++separators;
  if (sep == ':' && separators < 2) return nullptr;
  if (sep == '/' && separators < 1) return nullptr;
  fs::path full(FileIO::UnixPathOf(path, KxExtras::currVol, KxExtras::currDir));
  std::error_code ec;
  fs::create_directories(full.parent_path(), ec);
  if (ec) return nullptr;
  return OpenSafe(path, kind);
}

bool InsideUsableArea(const Platform::Rect& titleBar) {
  return titleBar.left < kUsableArea.right && titleBar.right > kUsableArea.left &&
         titleBar.top < kUsableArea.bottom && titleBar.bottom > kUsableArea.top;
}

// The save dialog of a base file: the chosen folder becomes current and
// the engine gets the chosen name; false when cancelled.
bool AskBaseName(std::string& name) {
  LowLevel::NotifyUser();
  LowLevel::SaveCursor();
  FileIO::FileLocation chosen;
  bool ok = FileIO::PutFile("Save base file", name, nullptr, chosen);
  if (ok) KxExtras::SetDefaultDir(chosen.vol, chosen.dir);
  LowLevel::RestoreCursor();
  LowLevel::UpdateProc();
  if (!ok) return false;
  name = chosen.name.substr(0, kMaxBaseName);
  MFFiles::UpdateNameOfFile(name.c_str());
  return true;
}

}  // namespace

std::FILE* CreateOutput(const char* path, const char* kind) {
  std::string name(path);
  Kind chosen{kind, KxExtras::textcreator, Platform::FourCC("TEXT"), "Could not create file: "};
  for (const Kind& k : kinds)
    if (std::strcmp(k.name, kind) == 0) chosen = k;
  bool isBase = std::strcmp(kind, "base") == 0;
  if (isBase && !AskBaseName(name)) return nullptr;
  std::FILE* f = OpenSafe(name, chosen);
  if (!f && std::strcmp(kind, "pk") == 0) f = MakeFoldersAndFile(name, chosen);
  if (f) return f;
  TermIO::WriteString(chosen.failure);
  TermIO::WriteString(name);
  TermIO::WriteLn();
  return nullptr;
}

int32_t CreateFile(const char* path, const char* kind) {
  std::FILE* f = CreateOutput(path, kind);
  return f && SafeOutput::Commit(f) ? 0 : 1;
}

const char* GetAppPath() { return KxExtras::unxappdir.c_str(); }

void EditFile(const char* name, int32_t length, int32_t line) {
  size_t n = std::min(size_t(length < 0 ? 0 : length), kMaxEditName);
  std::string file(name, strnlen(name, n));
  std::string editor;
  int16_t vol;
  int32_t dir;
  if (!KxExtras::FindApp(KxExtras::textcreator, editor, vol, dir)) return;
  KxExtras::SendOpenDoc(file, "", editor, vol, dir, sourceVol, sourceDir, int16_t(line));
}

int32_t InitScreen() {
  if (screenWindow && Platform::GetWindow(screenWindow)) return 1;
  int16_t width = MFConfig::settings.screenwidth;
  int16_t depth = MFConfig::settings.screendepth;
  Platform::Rect bounds{screentop, screenleft, int16_t(screentop + depth),
                        int16_t(screenleft + width)};
  Platform::Rect titleBar{int16_t(bounds.top - 18), int16_t(bounds.left + 2),
                          int16_t(bounds.top - 2), int16_t(bounds.right - 2)};
  if (!InsideUsableArea(titleBar)) {
    bounds.left = kUsableArea.left + kOffsetRight;
    bounds.top = kUsableArea.top + kOffsetDown;
    bounds.right = int16_t(bounds.left + width);
    bounds.bottom = int16_t(bounds.top + depth);
  }
  screenWindow = Platform::NewWindow("Screen", bounds, kScreenRefCon);
  Platform::Window* w = Platform::GetWindow(screenWindow);
  if (!w) {
    screenWindow = 0;
    LowLevel::Warning("Could not create screen window!");
    return 0;
  }
  worldWidth = width;
  worldHeight = depth;
  mfworld.assign(size_t(width) * size_t(depth), 0);
  w->width = width;
  w->height = depth;
  w->pixels.assign(mfworld.size(), kWhite);
  return 1;
}

void UpdateScreen() {
  Platform::Window* w = screenWindow ? Platform::GetWindow(screenWindow) : nullptr;
  if (!w) return;
  w->pixels.resize(mfworld.size());
  for (size_t i = 0; i < mfworld.size(); ++i) w->pixels[i] = mfworld[i] ? kBlack : kWhite;
  Platform::InvalWindow(screenWindow);
}

void BlankRectangle(int32_t left, int32_t right, int32_t top, int32_t bottom) {
  if (!screenWindow) return;
  for (int y = std::max(int32_t(int16_t(top)), 0); y < std::min(int32_t(int16_t(bottom)), worldHeight);
       ++y)
    for (int x = std::max(int32_t(int16_t(left)), 0);
         x < std::min(int32_t(int16_t(right)), worldWidth); ++x)
      mfworld[size_t(y) * size_t(worldWidth) + size_t(x)] = 0;
}

void PaintRow(int32_t row, int32_t colour, const int32_t* transitions, int32_t n) {
  int y = int16_t(row);
  if (!screenWindow || y < 0 || y >= worldHeight) return;
  uint8_t ink = colour == 1 ? 1 : 0;
  for (int32_t i = 1; i <= n; ++i) {
    int from = std::max(int(int16_t(transitions[i - 1])), 0);
    int to = std::min(int(int16_t(transitions[i])), worldWidth);
    for (int x = from; x < to; ++x) mfworld[size_t(y) * size_t(worldWidth) + size_t(x)] = ink;
    ink ^= 1;
  }
}

void CloseScreen() {
  Platform::Window* w = screenWindow ? Platform::GetWindow(screenWindow) : nullptr;
  if (w) {
    screentop = w->bounds.top;
    screenleft = w->bounds.left;
    Prefs::OpenPrefs();
    Prefs::PutPrefSTR(kScreenTopItem, "Screen top", std::to_string(screentop));
    Prefs::PutPrefSTR(kScreenLeftItem, "Screen left", std::to_string(screenleft));
    Prefs::ClosePrefs();
    Platform::DisposeWindow(screenWindow);
    LowLevel::UpdateProc();
  }
  screenWindow = 0;
  mfworld.clear();
  worldWidth = worldHeight = 0;
}

int ScreenWidth() { return worldWidth; }
int ScreenHeight() { return worldHeight; }

bool ScreenPixel(int x, int y) {
  if (x < 0 || y < 0 || x >= worldWidth || y >= worldHeight) return false;
  return mfworld[size_t(y) * size_t(worldWidth) + size_t(x)] != 0;
}

bool WriteScreenPBM(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  out << "P1\n" << worldWidth << ' ' << worldHeight << '\n';
  for (int y = 0; y < worldHeight; ++y) {
    for (int x = 0; x < worldWidth; ++x) out << (ScreenPixel(x, y) ? '1' : '0');
    out << '\n';
  }
  return bool(out);
}

}  // namespace MFCallbacks
