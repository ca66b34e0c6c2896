#include "metafont/MFCallbacks.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "metafont/MFConfig.h"
#include "metafont/MFFiles.h"
#include "platform/Image.h"
#include "platform/Painter.h"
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
constexpr size_t kMaxEditName = 256;
constexpr size_t kMaxBaseName = 64;
// The screen area available for windows (below the menu bar).
constexpr Platform::Rect kUsableArea{22, 0, 1080, 1920};
// Where a window whose title bar would lie off the screen is put.
constexpr int16_t kOffsetRight = 10;
constexpr int16_t kOffsetDown = 30;

// The off-screen image (one bit a pixel) and the painter drawing into it.
Platform::Image mfworld;
Platform::Painter mfport;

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
  KxExtras::EditDocument(file, sourceVol, sourceDir, int16_t(line));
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
  try {
    mfworld = Platform::Image(width, depth, 1);
  } catch (const std::exception&) {
    Platform::DisposeWindow(screenWindow);
    screenWindow = 0;
    LowLevel::Warning("Not enough memory for off-screen drawing!");
    return 0;
  }
  mfport.Bind(&mfworld);
  return 1;
}

void UpdateScreen() {
  Platform::Window* w = screenWindow ? Platform::GetWindow(screenWindow) : nullptr;
  if (!w) return;
  w->port.CopyBits(mfworld, mfworld.Bounds(), mfworld.Bounds(), Platform::srcCopy);
  Platform::InvalWindow(screenWindow);
}

void BlankRectangle(int32_t left, int32_t right, int32_t top, int32_t bottom) {
  if (!screenWindow) return;
  mfport.EraseRect(Platform::Rect{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)});
}

void PaintRow(int32_t row, int32_t colour, const int32_t* transitions, int32_t n) {
  if (!screenWindow) return;
  int16_t y = int16_t(row);
  bool black = colour == 1;
  for (int32_t i = 1; i <= n; ++i) {
    Platform::Rect run = Platform::MakeRect(int16_t(transitions[i - 1]), y, int16_t(transitions[i]), y + 1);
    if (black)
      mfport.PaintRect(run);
    else
      mfport.EraseRect(run);
    black = !black;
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
  mfworld = Platform::Image();
}

int ScreenWidth() { return mfworld.width(); }
int ScreenHeight() { return mfworld.height(); }

bool ScreenPixel(int x, int y) { return mfworld.Get(x, y) == Platform::kBlack; }

bool WriteScreenPBM(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  out << "P1\n" << mfworld.width() << ' ' << mfworld.height() << '\n';
  for (int y = 0; y < mfworld.height(); ++y) {
    for (int x = 0; x < mfworld.width(); ++x) out << (ScreenPixel(x, y) ? '1' : '0');
    out << '\n';
  }
  return bool(out);
}

}  // namespace MFCallbacks
