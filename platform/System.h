// What the system tells about itself: version, beep, cursors, the folder
// of the running program, and the compiled-in resources.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace Platform {

// The system version in four BCD digits. This layer reports Mac OS X, so
// everything takes the Unix paths.
constexpr int32_t kSystemVersion = 0x1049;
int32_t SystemVersion();

void SysBeep(int16_t duration);
// Beeps so far (tests read it).
uint32_t BeepCount();

enum class CursorKind { Arrow, IBeam, Watch, Cross, Link };
void SetCursor(CursorKind c);
CursorKind ShownCursor();

// The folder that holds the running program, with no final slash;
// tests may set another.
const std::string& ApplicationFolder();
void SetApplicationFolder(const std::string& path);
// True when the application folder is the running program's own as the
// system names it (a real path, no symbolic link left in it), false
// while it is one that was set.
bool ApplicationFolderIsReal();
// The running program's folder where it lies now: when the folder was
// moved or renamed while the program ran, its folder references follow it
// (MoveFolder) and true is answered. A folder that was set stays.
bool FollowApplicationFolder();

// Screen resolution in dots per inch of the programs' pixels (72 unless
// set): a page drawn at this many pixels to the inch shows at its size.
int16_t ScreenResolution();
void SetScreenResolution(int16_t dpi);
// How many of the display's own pixels one of the programs' pixels
// covers (the desktop's scale; 1 unless set): the display shows
// ScreenResolution() times this many dots to the inch.
double ScreenPixelRatio();
void SetScreenPixelRatio(double ratio);

// Compiled-in resources: each program registers its own at start.
void AddResource(OSType type, int16_t id, std::vector<uint8_t> data);
void AddStringResource(int16_t id, const std::string& text);  // 'STR '
std::optional<std::vector<uint8_t>> GetResource(OSType type, int16_t id);
std::optional<std::string> GetStringResource(int16_t id);

// The random numbers of the toolbox: -32767..32767.
void SeedRandom(int32_t seed);
int16_t Random();

}  // namespace Platform
