// What the three programs' event checks have in common: one event taken
// while long work polls, suspend and resume, the cancel gestures and the
// next poll time; and the disabling of a range of menus.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/Events.h"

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

}  // namespace ShellEvents
