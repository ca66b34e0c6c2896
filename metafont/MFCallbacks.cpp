#include "metafont/MFCallbacks.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "mfhost/MFConfig.h"
#include "mfhost/MFFiles.h"
#include "platform/Desktop.h"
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

const int32_t kScreenRefCon = int32_t(Platform::FourCC("SCRN"));
constexpr size_t kMaxEditName = 256;
// Where a window whose title bar would lie off the screen is put.
constexpr int16_t kOffsetRight = 10;
constexpr int16_t kOffsetDown = 30;

// The off-screen image (one bit a pixel) and the painter drawing into it.
Platform::Image mfworld;
Platform::Painter mfport;

// The screen's area for windows (below the menu bar), as the frontend
// reports it for the display the program runs on.
bool InsideUsableArea(const Platform::Rect& titleBar, const Platform::Rect& usable) {
  return titleBar.left < usable.right && titleBar.right > usable.left && titleBar.top < usable.bottom &&
         titleBar.bottom > usable.top;
}

}  // namespace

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
  const Platform::Rect usable = Platform::AvailableWindowBounds();
  if (!InsideUsableArea(titleBar, usable)) {
    bounds.left = int16_t(usable.left + kOffsetRight);
    bounds.top = int16_t(usable.top + kOffsetDown);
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
  // What METAFONT draws is seen: its window comes to the front (the
  // terminal comes back when the run wants a line).
  if (Platform::FrontWindow() != screenWindow) Platform::SelectWindow(screenWindow);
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
