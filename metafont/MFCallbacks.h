// What METAFONT asks of the font application while it runs: the text
// editor and the online-display window
// "Screen" (a window of the platform layer with a 1-bit off-screen image
// that the engine draws into and the window shows a copy of).
//
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Windows.h"

namespace MFCallbacks {

// Asks the text editor (the application of KxExtras::textcreator) to open
// the first `length` characters (at most 256) of `name`, in the folder of
// the current METAFONT source, at `line`.
void EditFile(const char* name, int32_t length, int32_t line);
// The folder of the current METAFONT source; the shell sets it when it
// chooses a source file.
extern int16_t sourceVol;
extern int32_t sourceDir;

// The screen window and its off-screen image (one bit a pixel).
extern Platform::WindowID screenWindow;
extern int16_t screentop;
extern int16_t screenleft;
constexpr int16_t kDefaultScreenTop = 50;
constexpr int16_t kDefaultScreenLeft = 10;
// The preference items that keep the window's place between runs.
constexpr int16_t kScreenTopItem = 500;
constexpr int16_t kScreenLeftItem = 501;

// 1 when the window exists afterwards, 0 when it could not be made.
int32_t InitScreen();
// Copies the off-screen image into the window.
void UpdateScreen();
// Whitens left <= x < right, top <= y < bottom.
void BlankRectangle(int32_t left, int32_t right, int32_t top, int32_t bottom);
// Paints `row` in n runs: run i covers transitions[i-1] to
// transitions[i]-1; the first run has `colour` (1 black), then they
// alternate.
void PaintRow(int32_t row, int32_t colour, const int32_t* transitions, int32_t n);
// Disposes of the window, remembering where it was (also in the
// preferences).
void CloseScreen();

// The off-screen image (tests, and the console's picture of it).
int ScreenWidth();
int ScreenHeight();
bool ScreenPixel(int x, int y);
// Writes the off-screen image as a plain PBM picture; false on failure.
bool WriteScreenPBM(const std::string& path);

}  // namespace MFCallbacks
