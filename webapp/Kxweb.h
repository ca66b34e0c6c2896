// The HTML front end's main module: start-up (modules, preferences,
// terminal, hooks, configuration, menus, Apple-event handlers), the main
// event loop, the event check that a translation polls, the menus and
// their commands, the translation of a TeX file by the outside translator
// tth, and quitting with the last TeX file remembered.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/ShellCommon.h"
#include "appshell/ShellEvents.h"
#include "platform/AppleEvents.h"
#include "platform/Events.h"

namespace Kxweb {

constexpr char kPrefVersion = '2';
// The name of the preferences file (the program's 'STR ' 12345).
constexpr const char* kPrefsName = "Kxweb.prefs";
constexpr const char* kBanner = "Kxweb version 6.0.";

// Menu ids.
constexpr int16_t kAppleMenu = 1;
constexpr int16_t kFileMenu = 2;
constexpr int16_t kEditMenu = 3;
constexpr int16_t kConfigMenu = 4;
constexpr int16_t kHelpMenu = 5;
constexpr int16_t kShowMenu = 20;
constexpr int16_t kFontMenu = 21;
constexpr int16_t kSizeMenu = 22;
constexpr int16_t kDeleteMenu = 23;

// Items of the File, Edit and Config menus.
constexpr int16_t kTranslateItem = 1;
constexpr int16_t kTranslateLastItem = 2;
constexpr int16_t kEditHTMLItem = 4;
constexpr int16_t kBrowseItem = 5;
constexpr int16_t kSaveTextItem = 7;
constexpr int16_t kDeleteItem = 9;
constexpr int16_t kQuitItem = 11;
// The Edit menu's items are those of ShellCommon.
constexpr int16_t kShowItem = 1;
constexpr int16_t kEditLocalItem = 2;
constexpr int16_t kLoadConfigItem = 3;
constexpr int16_t kDefaultConfigItem = 5;

// Preference items.
constexpr int16_t kConfigFolderPref = 200;
constexpr int16_t kDefaultConfigPref = 201;
constexpr int16_t kFontPref = 206;
constexpr int16_t kSizePref = 207;
constexpr int16_t kSmoothingPref = 220;
constexpr int16_t kLastTeXPref = 250;

// The TeX file of the last translation ("" when none) and the HTML file
// of the last run.
extern std::string TeXname;
extern int16_t TeXvol;
extern int32_t TeXdir;
extern std::string htmlname;
extern int16_t htmlvol;
extern int32_t htmldir;
// The menus, lists and flags that the shared shell procedures use.
extern ShellCommon::Shell shell;
// A document given to the program could not be translated (the console
// program's exit status is then 1).
extern bool documentFailed;

// LowLevel's hooks: the shell's event check, window update and menu
// disabling, serving the running shell (ShellEvents).
using ShellEvents::CheckEvents;
using ShellEvents::DisableMyMenuItems;
using ShellEvents::UpdateWindows;
void MyDefaultPrefs();
void MyOldPrefs();

// Module body steps before the loop: modules, preferences, terminal,
// hooks, banner, configuration, menus, handlers.
void Initialize();
// Runs until `shell.quit`.
using ShellEvents::MainEventLoop;
// Remembers the last TeX file and closes down.
void Finish();

// The busy state: a clear terminal in front, no pending cancel, the
// menus disabled; and after the work the menus enabled again
// (ShellEvents' task bracket).
using ShellEvents::BeginTool;
using ShellEvents::EndTool;
// A key typed without the command key while a window is in front, and
// the window events that the shell serves.
void DoKey(const Platform::EventRecord& ev);
void ServeWindowEvent(Platform::EventRecord& ev);

// ---- Menus and commands (KxwebMenus.cpp) ----

// The shell's menus, configuration and procedures for the shared shell
// procedures.
void DescribeShell(ShellCommon::Shell& shell);
// Enables and names the items that depend on the state, before a menu is
// shown.
void UpdateMenus();
// A menu choice (menu << 16 | item); 0 does nothing.
using ShellEvents::DoMenuCommand;

// ---- The translation (KxwebTtH.cpp) ----

// The HTML file's name: the TeX name cut at its last "." (unless that is
// its first character), with ".html".
std::string HTMLName(std::string_view texName);
// The translator's argument vector: "tth", the words of tth_options, the
// TeX file's name (as a path of the current folder, so that a name
// beginning with "-" is not taken for an option).
std::vector<std::string> TtHArguments(std::string_view texName);
// The same as a command line for the terminal, each word in shell form.
std::string TtHCommand(std::string_view texName);
// The value of TTHINPUTS for the input_folders; false when the list is
// empty (the variable is then left as it is).
bool TTHInputs(std::string& value);
// A time in ticks as seconds with one decimal ("1.3").
std::string ElapsedSeconds(uint32_t ticks);
// Readies the HTML file tth wrote: declares its character set in its head
// (UTF-8 when its bytes are UTF-8, else ISO-8859-1, tth's own default)
// unless it declares one, and drops the \string a document put before a
// # in the text of a special, inside the tags. A file with nothing to
// change is left as it is. False when the file could not be rewritten.
bool MendHTML(const std::string& path);
// The commands tth's transcript reports as unknown ("**** Unknown command
// \foo, ..."), each once, in the order reported.
std::vector<std::string> UnknownCommands(std::string_view transcript);
// What tth wrote, with each whole-name use of `copy` (the name the
// document has where tth reads it) given as `user` (the user's name for
// it): a name that only ends or starts with `copy` stays as it is.
std::string AsUsersName(std::string_view text, std::string_view copy, std::string_view user);
// Why a run of tth with this wait status and transcript made no
// translation: it could not run, crashed, ended with an error status, or
// wrote that it gave up (quoting its line); empty when it did not fail.
std::string TtHFailure(int status, std::string_view transcript);
// Why the HTML file tth wrote at `path` is cut short, or empty when it
// looks whole: it is as long as the run's file-size limit allows (tth's
// writes past it failed unnoticed), or it opens an html element and does
// not end by closing it (a full disk, a write that failed).
std::string CutShort(const std::string& path);
// Translates TeXname of the current folder (which the caller made the TeX
// file's folder). True when the HTML file was written.
bool CallTtH();
// The open-documents handler: translates the documents whose extension is
// "tex" or "ltx" in any case, one after the other.
int16_t HandleOpenDocs(const Platform::AppleEvent& event);

// The program: the console frontend, and the documents named on the
// command line as an open-documents event followed by quitting; without
// documents the console's menu commands until the input ends.
int Main(int argc, char** argv);

}  // namespace Kxweb
