// What the three programs' shells have in common, so that each program
// binds only its own menus and windows: one event taken while long work
// polls (suspend and resume, the cancel gestures, the next poll time), the
// menus disabled during a task, start-up and close-down with the shared
// preference items, the main loop, the procedures that serve the running
// shell, the Apple-event handlers, the command-line entry (console or
// desktop) and how a failed run chosen from the menus sets the exit status.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "appshell/ShellCommon.h"
#include "platform/AppleEvents.h"
#include "platform/Events.h"

namespace ShellEvents {

constexpr uint32_t kPollInterval = 3;
constexpr uint32_t kBackgroundSleep = 3;
constexpr int16_t kAppleMenu = 1;
// Preference items every shell has: the configuration folder, the
// default file's name, the local file's name and the terminal's title.
constexpr int16_t kLocalConfigPref = 199;
constexpr int16_t kConfigFolderPref = 200;
constexpr int16_t kDefaultConfigPref = 201;
constexpr int16_t kFontPref = 206;
constexpr int16_t kSizePref = 207;
constexpr int16_t kWindowTitlePref = 1000;
// The default configuration file's name in a new preferences file.
constexpr const char* kDefaultConfigName = "Default";

// Takes at most one event (every kind but high-level events), serves
// suspend/resume and cancel itself and hands the rest to `serve`. On a
// cancel gesture sets LowLevel.interrupted and nextcheck 0 and returns
// true; otherwise sets the next poll 3 ticks ahead.
bool CheckEvents(const std::function<void(Platform::EventRecord&)>& serve);

// Is the event Esc or Command-period?
bool IsCancel(const Platform::EventRecord& ev);

// Disables what a task disables: every item of the shell's menus from
// File to its last own menu and of its Help menu (after the system's own
// items), and the About item when the shell says so. Submenus are reached
// only through disabled items.
void DisableMenus(const ShellCommon::Shell& shell);
// Serves pending update and activate events through `serve`, then makes
// the front window current.
void UpdateWindows(const std::function<void(Platform::EventRecord&)>& serve);

// ---- Start-up and close-down ----

// An item of a new preferences file.
struct PrefItem {
  int16_t id;
  const char* label;
  const char* value;
};

// How a shell's preferences file starts and grows up: a new file gets
// the items every shell has (WriteShellDefaultPrefs for the
// configuration folder and the terminal's title) and the shell's own
// items; a version "1" file is upgraded for the configuration folder
// (UpgradeVersion1Prefs).
struct ShellPrefs {
  // Also the folder of the default configuration when no preferences
  // file can be read or made.
  const char* configFolder = nullptr;
  const char* title = nullptr;
  std::span<const PrefItem> ownItems = {};
};

struct StartUp {
  const char* prefsName = nullptr;  // the preferences file's name
  char prefVersion = 0;
  Platform::OSType creator = 0;
  // The About box's lines, and what the shell is made of (its menus,
  // configuration and procedures, filled into a fresh shell).
  std::vector<std::string> about;
  void (*describe)(ShellCommon::Shell& shell) = nullptr;
  void (*initModules)() = nullptr;  // the shell's own, after the library's
  // The preferences file's items: those of `prefs`, unless the shell
  // writes and upgrades its file with procedures of its own.
  ShellPrefs prefs = {};
  void (*defaultPrefs)() = nullptr;
  void (*oldPrefs)() = nullptr;
  // LowLevel's event check: null for CheckEvents of the shell (below).
  // UpdateProc and DisableMenusProc are always the shell's UpdateWindows
  // and DisableMyMenuItems.
  void (*eventProc)() = nullptr;
  // How the wait for a font or a picture being made shows while viewing
  // (LowLevel's status hooks); unset, it goes to the terminal.
  void (*openStatusProc)(const std::string& message) = nullptr;
  void (*closeStatusProc)() = nullptr;
  // The shell's own preference items, read while the file is open.
  void (*readPrefs)() = nullptr;
  // The banner's lines and the empty lines after it.
  std::vector<std::string> banner;
  int blankLines = 1;
  Platform::AEHandler openDocuments;
  Platform::AEHandler printDocuments;  // empty: does nothing
};
// Sets the About text, describes the shell afresh and makes it the
// running shell (below), starts the support library's modules and the
// shell's, opens the preferences with the shell's procedures, makes the
// terminal, installs the hooks (the status hooks too, unset when the
// shell has none), reads the configuration folder, default file and smoothing
// preference (and the shell's own items), writes the banner, reads the
// default configuration, builds and ticks the menus and installs the
// Apple-event handlers.
void StartShell(ShellCommon::Shell& shell, const StartUp& start);
// The shell's end: the terminal closed (saving its rectangle), the menu
// bar cleared, the arrow cursor.
void CloseDown();
// What a program keeps at its end, handed to Quit: the preference items
// it writes (the current documents, the default format or base) and its
// own windows it closes before the terminal (empty: none).
struct Ending {
  std::function<void()> storePrefs = {};
  std::function<void()> closeWindows = {};
};
// Every shell's Quit: the preferences file opened, the program's items
// written, the file closed; the program's windows closed, then CloseDown.
void Quit(const Ending& ending);
// A new preferences file's items that every shell has: the local and
// default configuration files, the configuration folder, the terminal's
// font, size and title.
void WriteShellDefaultPrefs(const char* configFolder, const char* title);

// The bracket of a task: a clear terminal in front, no pending cancel,
// the busy cursor (in front) and the menus disabled; after it the shell's
// menus enabled again, and the user told at the next turn when the task
// ended in the background.
void BeginTask(const ShellCommon::Shell& shell);
void EndTask(ShellCommon::Shell& shell);

// The upgrade of a version "1" preferences file of the font application
// and the HTML front end: their configuration folder, default and local
// file names, and the new version.
void UpgradeVersion1Prefs(const char* configFolder, char newVersion);

// ---- The main loop of an application shell ----

// The terminal window is the front window.
bool TerminalInFront();
// Brings the terminal window to the front and serves its updates.
void TerminalToFront();
// A click in a window: in the close box of the shell's own window it
// closes that window (procs.closeWindow); otherwise a window behind comes
// to the front, and in the main loop a click in the front terminal goes
// to the terminal.
void ClickInWindow(const Platform::EventRecord& ev, bool mainLoop);
// The update and activate events of the terminal window.
void ServeTerminalEvent(const Platform::EventRecord& ev);

// Turns until the shell's quit flag is set: a cancel is forgotten, the
// user is told of work that ended in the background, and each event goes
// to the menus, the windows, the terminal or the Apple-event handlers.
// When the application folder moved while in the background the default
// configuration is read again.
void MainEventLoop(ShellCommon::Shell& shell);

// ---- The running shell ----

// The procedures below serve the shell that StartShell started last, so
// that LowLevel's hooks, the Delete command's bracket and the program's
// entry need no wrapper in each program that binds its shell; the
// programs publish them under their own names. Before any start they
// serve no window and disable nothing.
// CheckEvents with the shell's window events (its procs.serveWindow).
void CheckEvents();
// UpdateWindows with the shell's window events.
void UpdateWindows();
// DisableMenus of the shell.
void DisableMyMenuItems();
// BeginTask and EndTask of the shell.
void BeginTool();
void EndTool();
// MainEventLoop of the shell.
void MainEventLoop();
// A menu choice (menu << 16 | item) of the shell (ShellCommon).
void DoMenuCommand(int32_t choice);

// The handlers of the four required Apple events: open application does
// nothing, quit sets the shell's quit flag, print documents does nothing
// unless the shell has a handler.
void InstallHandlers(ShellCommon::Shell& shell, Platform::AEHandler openDocuments,
                     Platform::AEHandler printDocuments = nullptr);

// The programs' entry, in the frontend the program chose (the console or
// the desktop): the documents named on the command line arrive as an
// open-documents event, followed in the console by a quit event, so that
// a command line with documents is a batch there; without documents the loop
// serves the menu commands typed in the console until one quits or the
// input ends, their dialogs starting in the folder the program was
// started in. Answers 1 when `failed` is set at the end or the input did
// not answer a console dialog (ConsoleAnswersFailed), else 0.
struct Program {
  void (*initialize)() = nullptr;
  void (*mainLoop)() = nullptr;
  void (*finish)() = nullptr;
  const bool* failed = nullptr;
  // The command-line forms that --help lists.
  const char* usage = "";
  // The program's signature: a run that stays open takes events from
  // other programs under it (0: none).
  Platform::OSType signature = 0;
  // What a document's name without that ending may stand for (".tex"):
  // NAME is NAME.tex when that file exists (null: nothing).
  const char* documentExtension = nullptr;
  // Whether the program prints its documents ("--print"); another takes
  // the option for an unknown one.
  bool prints = false;
};
// The file a document named on the command line stands for: NAME with
// the extension when NAME has none and that file exists (as TeX reads
// NAME.tex), else NAME itself, else NAME with the extension; empty when
// none of them is a file.
std::string FindDocument(const std::string& name, const char* extension);
// The command line: "--help" lists the forms and ends; "--console" keeps
// the console frontend even where a display is there; "--print" before
// the documents delivers them as a print-documents event, after which
// the program ends (on the desktop too). A start on the desktop hands
// documents to open to the program that runs on the same display, and
// ends at once; a console run (or "--console") and a print do the work
// themselves, and only a desktop run that stays open takes the documents
// of later starts. A document that is not there is named on standard error and
// makes the answer 1; the others are still handled.
int ConsoleMain(int count, char** vector, const Program& program);

// A run chosen from the menus (a conversion, a tool, a translation) that
// failed or was cancelled: in a console run it sets `failed`, so that the
// exit status says so as it does for a document named on the command
// line. On the desktop the person saw it happen, and Quit's status stays.
void MenuRunFailed(bool& failed);
// A document of a kind the program does not handle: ignored, as a file
// dropped on the program on the desktop is. In a console run the
// terminal says so and `failed` is set, so that the exit status does not
// claim the work was done.
void UnhandledDocument(const std::string& path, bool& failed);

}  // namespace ShellEvents
