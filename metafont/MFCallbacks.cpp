#include "metafont/MFCallbacks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mfhost/MFConfig.h"
#include "mfhost/MFFiles.h"
#include "platform/Desktop.h"
#include "platform/Image.h"
#include "platform/Painter.h"
#include "platform/SafeOutput.h"
#include "platform/Types.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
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

// The window shows the picture within the screen's room: at full size
// when the screen has room for it or for the part that holds all the ink
// (that part then shown, from `shownLeft`, `shownTop`), else shrunk by the
// whole factor `shownScale`, a pixel of the window black when any pixel
// of its square in the picture is, so that every pixel METAFONT draws is
// seen.
int fitScale = 1;  // the factor that fits the whole picture
int shownScale = 1, shownLeft = 0, shownTop = 0;
// The window has come to the front for this run's drawing.
bool shownInFront = false;

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

// The least factor that fits a picture of width by depth pixels into the
// usable area, below and right of its corner's offsets.
int FittingScale(int width, int depth, const Platform::Rect& usable) {
  int roomWidth = std::max(1, usable.right - usable.left - kOffsetRight);
  int roomDepth = std::max(1, usable.bottom - usable.top - kOffsetDown);
  int scale = 1;
  while (CeilDiv(width, scale) > roomWidth || CeilDiv(depth, scale) > roomDepth) ++scale;
  return scale;
}

// The first of `size` places from which `count` places show [from, to],
// which fits in them. When they show it from the first place, the drawing
// stands where METAFONT put it; otherwise the view moves on just so far
// that [from, to] fits with room after it: as much as the picture left
// before it, up to half of what the window has to spare (never flush
// against an edge, where it would look cut off).
int ShownStart(int from, int to, int size, int count) {
  if (to < count) return 0;
  const int spare = count - (to - from + 1);
  const int room = std::min(from, spare / 2);
  return std::clamp(to + 1 + room - count, 0, std::max(0, size - count));
}

// Chooses how the window shows the picture now: the part that holds the
// ink at full size when it fits the window, else the whole picture shrunk.
void ChooseView(const Platform::Window& w) {
  const int ww = w.image.width(), wh = w.image.height();
  int left = mfworld.width(), right = -1, top = mfworld.height(), bottom = -1;
  for (int y = 0; y < mfworld.height(); ++y)
    for (int x = 0; x < mfworld.width(); ++x)
      if (mfworld.Get(x, y) == Platform::kBlack) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if (right < 0 || (right - left < ww && bottom - top < wh)) {
    shownScale = 1;
    shownLeft = right < 0 ? 0 : ShownStart(left, right, mfworld.width(), ww);
    shownTop = right < 0 ? 0 : ShownStart(top, bottom, mfworld.height(), wh);
  } else {
    shownScale = fitScale;
    shownLeft = shownTop = 0;
  }
}

// The chosen view of the picture into the window's image.
void CopyView(Platform::Window& w) {
  Platform::Image& to = w.image;
  const int s = shownScale;
  for (int y = 0; y < to.height(); ++y)
    for (int x = 0; x < to.width(); ++x) {
      bool black = false;
      const int y0 = shownTop + y * s, x0 = shownLeft + x * s;
      for (int sy = y0; !black && sy < std::min(y0 + s, mfworld.height()); ++sy)
        for (int sx = x0; !black && sx < std::min(x0 + s, mfworld.width()); ++sx)
          black = mfworld.Get(sx, sy) == Platform::kBlack;
      to.Set(x, y, black ? Platform::kBlack : Platform::kWhite);
    }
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
  const Platform::Rect usable = Platform::AvailableWindowBounds();
  fitScale = FittingScale(width, depth, usable);
  shownInFront = false;
  const int16_t shownWidth = int16_t(CeilDiv(width, fitScale));
  const int16_t shownDepth = int16_t(CeilDiv(depth, fitScale));
  Platform::Rect bounds{screentop, screenleft, int16_t(screentop + shownDepth),
                        int16_t(screenleft + shownWidth)};
  Platform::Rect titleBar{int16_t(bounds.top - 18), int16_t(bounds.left + 2),
                          int16_t(bounds.top - 2), int16_t(bounds.right - 2)};
  if (!InsideUsableArea(titleBar, usable)) {
    bounds.left = int16_t(usable.left + kOffsetRight);
    bounds.top = int16_t(usable.top + kOffsetDown);
    bounds.right = int16_t(bounds.left + shownWidth);
    bounds.bottom = int16_t(bounds.top + shownDepth);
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
  if (fitScale == 1) {
    w->port.CopyBits(mfworld, mfworld.Bounds(), mfworld.Bounds(), Platform::srcCopy);
  } else {
    ChooseView(*w);
    CopyView(*w);
  }
  Platform::InvalWindow(screenWindow);
  // What METAFONT draws is seen: its window comes to the front when the
  // run first draws (the terminal comes back when the run wants a line);
  // later updates leave the windows in the order the user chose.
  if (!shownInFront) {
    shownInFront = true;
    if (Platform::FrontWindow() != screenWindow) Platform::SelectWindow(screenWindow);
  }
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
  std::string text = "P1\n" + std::to_string(mfworld.width()) + ' ' + std::to_string(mfworld.height()) + '\n';
  for (int y = 0; y < mfworld.height(); ++y) {
    for (int x = 0; x < mfworld.width(); ++x) text += ScreenPixel(x, y) ? '1' : '0';
    text += '\n';
  }
  return SafeOutput::WriteWhole(path, text);
}

}  // namespace MFCallbacks
