// The lowest module of the support library: the process-wide flags and
// hooks, the polling contract of long work, the application folder, the
// memory reserve, the open-file table, cursors, the upper-case table,
// and the alerts.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/System.h"
#include "platform/Types.h"

namespace LowLevel {

using Proc = void (*)();
void DoNothing();

// Flags of the polling contract.
extern bool interrupted;
extern bool background;
extern bool osx;
extern int32_t sysversion;
extern uint32_t nextcheck;

// Hooks the shell installs; DoNothing until then.
extern Proc EventProc;
extern Proc UpdateProc;
extern Proc DisableMenusProc;
// How the wait for a font or a picture being made is shown while viewing:
// the status window of the application's shell. Unset, the message goes
// to the terminal.
extern void (*OpenStatusProc)(const std::string& message);
extern Proc CloseStatusProc;

// The application folder as a folder reference.
extern int16_t appVol;
extern int32_t appDir;

// mycap[c] is the capital form of MacRoman character c.
extern std::array<uint8_t, 256> mycap;

extern Platform::Rect largeClip;

void Init();

// Mouse tracking while the button is held: waits at most `ticks` for a
// move; false once the button is released (or the program goes into the
// background). `where` gets the mouse's global point when one is known.
bool MouseStillDown(Platform::Point& where, uint32_t ticks);

// The poll test of long work: calls EventProc when a poll is due and
// answers whether the work must stop.
inline bool PollDue(uint32_t now) { return now > nextcheck; }
bool Poll();

// The poll test of work that polls once per token or character: the clock
// is read only every kPollsPerClockRead polls, which still comes many
// times a tick, and a check asked for at once (nextcheck 0) is due at the
// next poll.
constexpr int32_t kPollsPerClockRead = 128;
extern int32_t pollsbeforeclock;
inline bool FrequentPollDue() {
  if (nextcheck != 0 && --pollsbeforeclock > 0) return false;
  pollsbeforeclock = kPollsPerClockRead;
  return PollDue(Platform::TickCount());
}

int16_t MyHiWord(int32_t x);
int16_t MyLoWord(int32_t x);
int16_t SwapEndianS16(int16_t x);
void Reverse4Bytes(uint8_t code[4]);

void SaveCursor();
void RestoreCursor();
void ArrowCursor();
void IbeamCursor();
void WatchCursor();
void CrossCursor();
void LinkCursor();
Platform::CursorKind CurrCurs();

// Case-insensitive equality through mycap. Each string ends at its first
// zero character or at its end.
bool Match(std::string_view a, std::string_view b);
int16_t Rand(int16_t min, int16_t max);
int16_t PixelDepth();

// 'STR ' id of the program's resources; a missing one is fatal.
std::string GetSTR(int16_t id);
std::vector<uint8_t> GetMyResource(Platform::OSType type, int16_t id);
bool ValidFolder(const std::string& path, int16_t& vol, int32_t& dir);

// The table of open files that the Fatal alert closes.
constexpr int kOpenFileSlots = 22;
void AddPath(int16_t refnum);
void RemovePath(int16_t refnum);
const std::array<int16_t, kOpenFileSlots>& OpenFiles();
// Closes every registered file (the Fatal alert's last care).
void CloseRegisteredFiles();

// Memory: the reserve, and requests whose failure the caller handles.
constexpr size_t kReserveBytes = 35000;
bool ReserveHeld();
void ReleaseReserve();
// Runs `f` with the out-of-memory handler off, so that a failed request
// throws std::bad_alloc to the caller instead of ending the program.
template <class F>
auto WithoutGrowZone(F&& f) -> decltype(f());
void SetGrowZone(bool on);

// Alerts (resources 200 Fatal, 201 Warning, 202 Yes/No, 203 information,
// 210 save changes, 211 replace a file).
constexpr int kFatalAlert = 200;
constexpr int kWarningAlert = 201;
constexpr int kYesNoAlert = 202;
constexpr int kInfoAlert = 203;
constexpr int kSaveChangesAlert = 210;
constexpr int kReplaceAlert = 211;

void Warning4(const std::string& s0, const std::string& s1, const std::string& s2,
              const std::string& s3);
void Warning(const std::string& msg);
void WarnNum(const std::string& text1, int32_t number1, const std::string& text2, int32_t number2);
void Warn(const char* msg);
[[noreturn]] void Fatal4(const std::string& s0, const std::string& s1, const std::string& s2,
                         const std::string& s3);
[[noreturn]] void Fatal(const std::string& msg);
[[noreturn]] void FatalNum(const std::string& text1, int32_t number1, const std::string& text2,
                           int32_t number2);
[[noreturn]] void WriteFailed(int16_t err, int16_t refnum);
void ShowInfo4(const std::string& s0, const std::string& s1, const std::string& s2,
               const std::string& s3);
void ShowInfo(const std::string& msg);
void InfoNum(const std::string& text1, int32_t number1, const std::string& text2, int32_t number2);
bool Yes4(const std::string& s0, const std::string& s1, const std::string& s2,
          const std::string& s3, bool yesIsDefault);
bool Yes(const std::string& msg, bool yesIsDefault);
int16_t SaveChanges(const std::string& s0, const std::string& s1, const std::string& s2,
                    const std::string& s3);
// A file the user named for an output is there already: "The file PATH
// is there already. Replace it?" with Replace and Cancel, Cancel the
// default; true when Replace was chosen.
bool ReplaceFile(const std::string& path);
void NotifyUser();
bool DlgFilter(Platform::Dialog& d, Platform::EventRecord& ev, int& item);
void InvertButton(Platform::Dialog& d, int item);
void SetDefaultButton(Platform::Dialog& d, int item);
void MiddleDialog(int16_t id);
void LinkToURL(const std::string& url);
// The schemes of the web links that the terminal underlines and
// LaunchURL opens (https too: most links of today are).
inline constexpr const char* kWebSchemes[] = {"http:", "https:", "ftp:", "mailto:", "news:"};
// Whether the link begins with one of those schemes (in any case) and has
// more after it: the only links that are followed, on the screen and in a
// printed PDF file alike.
bool IsWebLink(std::string_view url);
// Hands the link to the user's browser (LaunchBrowser) and goes on at
// once: it runs on its own, so no window waits for a browser to close.
// 0 when it was started; -673 for a link that is not a web link, -5012
// when there is no opener, -108 when no process could be made.
int32_t LaunchURL(const char* url, int32_t length);
// Starts the user's web browser on a URL or a file (and goes on at once):
// each entry of $BROWSER in turn (entries separated by ":", each a command
// of words with the target as its last argument, or in place of "%s"),
// then the desktop's opener (xdg-open). False, with errno set, when none
// could be started.
bool LaunchBrowser(const std::string& target);
// One entry of $BROWSER as an argument vector for the target.
std::vector<std::string> BrowserCommand(std::string_view entry, const std::string& target);
// What a Warning that no browser could be started adds to the name: what
// would make one start.
std::string BrowserRemedy();

template <class F>
auto WithoutGrowZone(F&& f) -> decltype(f()) {
  SetGrowZone(false);
  struct Restore {
    ~Restore() { SetGrowZone(true); }
  } restore;
  return f();
}

}  // namespace LowLevel
