// What the three programs' event loops have in common: one event taken
// while long work polls, suspend and resume, the cancel gestures and the
// next poll time; the disabling of a range of menus; the main loop of the
// font application and the HTML front end, and their console entry.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/AppleEvents.h"
#include "platform/Events.h"
#include "support/ShellCommon.h"

namespace ShellEvents {

constexpr uint32_t kPollInterval = 3;
constexpr uint32_t kBackgroundSleep = 3;
constexpr int16_t kAppleMenu = 1;
constexpr int16_t kHelpMenu = 8;

// Takes at most one event (every kind but high-level events), serves
// suspend/resume and cancel itself and hands the rest to `serve`. On a
// cancel gesture sets LowLevel.interrupted and nextcheck 0 and returns
// true; otherwise sets the next poll 3 ticks ahead.
bool CheckEvents(const std::function<void(Platform::EventRecord&)>& serve);

// Is the event Esc or Command-period?
bool IsCancel(const Platform::EventRecord& ev);

// Disables every item of menus first..last, and of the Help menu.
void DisableMenus(int16_t first, int16_t last);
// Serves pending update and activate events through `serve`, then makes
// the front window current.
void UpdateWindows(const std::function<void(Platform::EventRecord&)>& serve);

// A program's start of the support library: starts its modules, opens the
// preferences with the shell's procedures, installs the three hooks and
// writes the banner in the terminal.
struct Hooks {
  void (*eventProc)();
  void (*updateProc)();
  void (*disableMenusProc)();
  void (*defaultPrefs)();
  void (*oldPrefs)();
};
void StartSupport(char prefVersion, uint32_t creator, const Hooks& hooks, const char* banner);

// The upgrade of a version "1" preferences file of the font application
// and the HTML front end: their configuration folder, default and local
// file names, and the new version.
void UpgradeVersion1Prefs(const char* configFolder, char newVersion);

// ---- The main loop of an application shell ----

// The terminal window is the front window.
bool TerminalInFront();
// Brings the terminal window to the front and serves its updates.
void TerminalToFront();
// A click in a window's content: a window behind comes to the front; in
// the main loop a click in the front terminal goes to the terminal.
void ClickInWindow(const Platform::EventRecord& ev, bool mainLoop);
// The update and activate events of the terminal window.
void ServeTerminalEvent(const Platform::EventRecord& ev);

// What the shared main loop asks of a shell.
struct Loop {
  ShellCommon::Shell* shell = nullptr;  // its quit flag ends the loop
  bool* notify = nullptr;               // work ended in the background
  void (*updateMenus)() = nullptr;
  void (*doMenuCommand)(int32_t choice) = nullptr;
  // A key typed without the command key while a window is in front.
  void (*doKey)(const Platform::EventRecord& ev) = nullptr;
  // Update and activate events, as the shell's event check serves them.
  void (*serveWindow)(Platform::EventRecord& ev) = nullptr;
  // The application folder moved while in the background.
  void (*reloadDefault)() = nullptr;
};
// Turns until the shell's quit flag is set: a cancel is forgotten, the
// user is told of work that ended in the background, and each event goes
// to the menus, the windows, the terminal or the Apple-event handlers.
void MainEventLoop(const Loop& loop);

// The handlers of the four required Apple events: open application and
// print documents do nothing, quit sets the shell's quit flag.
void InstallHandlers(ShellCommon::Shell& shell, Platform::AEHandler openDocuments);

// The programs' entry in the console: the documents named on the command
// line arrive as an open-documents event followed by a quit event, so that
// a command line with documents is a batch; without documents the loop
// serves the menu commands typed in the console until one quits or the
// input ends, their dialogs starting in the folder the program was
// started in. Answers 1 when `failed` is set at the end, else 0.
struct Program {
  void (*initialize)() = nullptr;
  void (*mainLoop)() = nullptr;
  void (*finish)() = nullptr;
  const bool* failed = nullptr;
};
int ConsoleMain(int count, char** vector, const Program& program);

}  // namespace ShellEvents
