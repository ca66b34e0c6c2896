// The font application's main module: start-up (modules, preferences,
// terminal, hooks, configuration, menus, Apple-event handlers), the main
// event loop, the event check that long runs poll, and the quit path with
// the preference items it saves.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "appshell/ShellCommon.h"
#include "appshell/ShellEvents.h"

namespace Kxft {

constexpr char kPrefVersion = '2';
// The name of the preferences file (the program's 'STR ' 12345).
constexpr const char* kPrefsName = "Kxft.prefs";
constexpr const char* kBanner = "Kxft version 6.0.";

// Menu ids.
constexpr int16_t kAppleMenu = 1;
constexpr int16_t kFileMenu = 2;
constexpr int16_t kEditMenu = 3;
constexpr int16_t kMFMenu = 4;
constexpr int16_t kToolsMenu = 5;
constexpr int16_t kConfigMenu = 6;
constexpr int16_t kHelpMenu = 7;
constexpr int16_t kShowMenu = 20;
constexpr int16_t kFontMenu = 21;
constexpr int16_t kSizeMenu = 22;
constexpr int16_t kDeleteMenu = 23;

// Preference items.
constexpr int16_t kConfigFolderPref = 200;
constexpr int16_t kDefaultConfigPref = 201;
constexpr int16_t kFontPref = 206;
constexpr int16_t kSizePref = 207;
constexpr int16_t kSmoothingPref = 220;
constexpr int16_t kMFFilePref = 260;
constexpr int16_t kMFVolPref = 261;
constexpr int16_t kMFDirPref = 262;
constexpr int16_t kBasePref = 263;
constexpr int16_t kScreenTopPref = 500;
constexpr int16_t kScreenLeftPref = 501;

// The argument vector of every tool run: 16 strings of 256 characters.
constexpr int kMaxArgs = 16;
constexpr size_t kArgChars = 256;
extern std::array<char*, kMaxArgs> argv;

// The current METAFONT source ("" when none) and the ticked base.
extern std::string MFname;
extern int16_t MFvol;
extern int32_t MFdirid;
extern std::string defbase;
// The menus, lists and flags that the shared shell procedures work on.
extern ShellCommon::Shell shell;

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
void Quit();

// ---- Menus and commands (KxftMenus.cpp) ----

// Items of the Tools menu; the tool codes of ProcessFile are the same
// numbers.
constexpr int16_t kMakeTeXPKItem = 1;
constexpr int16_t kGFtoPKItem = 3;
constexpr int16_t kGFtoDVIItem = 4;
constexpr int16_t kGFtypeItem = 6;
constexpr int16_t kPKtypeItem = 7;
constexpr int16_t kTFtoPLItem = 9;
constexpr int16_t kPLtoTFItem = 10;
constexpr int16_t kVFtoVPItem = 12;
constexpr int16_t kVPtoVFItem = 13;
constexpr int16_t kAFM2TFMItem = 15;
// MF menu items.
constexpr int16_t kProcessMFItem = 1;
constexpr int16_t kRunSourceItem = 2;
constexpr int16_t kCloseScreenItem = 4;
constexpr int16_t kShowScreenItem = 5;
constexpr int16_t kINIMFItem = 7;
constexpr int16_t kFirstBaseItem = 9;

// A menu choice (menu << 16 | item); 0 does nothing.
using ShellEvents::DoMenuCommand;
// A Config item: 2 edits the local file, 3 loads a chosen file, 5 reloads
// the default file and 6 on the config_files entries; after a read the
// menus that the file changed are rebuilt.
void DoConfig(int16_t item);
// The MF menu's base items from base_files, ticking the one that was
// ticked before (or the first); defbase is its text ("plain" without
// any).
void AddBases();
// The plain keys of MF items 4 and 5 while the screen window is open.
extern char closech, showch;

// ---- Tool calls (KxftTools.cpp) ----

// The bracket of every tool run: a clear terminal in front, no pending
// cancel, the menus disabled; and after it the menus enabled again
// (ShellEvents' task bracket).
using ShellEvents::BeginTool;
using ShellEvents::EndTool;
// A clear terminal in front, and the alert sound.
void GotError();
// Runs METAFONT: with an option ("--ini") alone, else on MFname in the
// current folder with the base named by a first line "%&base" or else
// the ticked base. Reports the time taken; a failure beeps. Answers the
// run's status.
int32_t CallMF(const std::string& option);
// Runs GFtoPK on a GF file of the current folder into the PK file of the
// same name with "pk" in place of a final "gf"; a failure beeps and sets
// LowLevel::interrupted.
void CallGFtoPK(const std::string& gf);
// Runs afm2tfm on an AFM file of the current folder with the choices of
// the last options dialog.
void CallAFM2TFM(const std::string& afm);
// Runs the tool of a Tools item on one file of the current folder.
void ProcessFile(const std::string& name, int16_t code);
// The Tools command: asks for a file (or all files of a folder) with the
// tool's extension and runs the tool on it.
void DoTools(int16_t item);
// The extension that the open dialogs and the batches filter on.
extern std::string currext;
bool EndsWithExtension(const std::string& name);
// The files of the current folder whose names end with currext, in the
// folder's (sorted) order.
std::vector<std::string> BuildFileList();
// How METAFONT is run: MF::RunMF (tests put their own in its place).
extern std::function<void(int32_t count, char** vector, int32_t& result)> runMF;

// ---- The make file of missing fonts (KxftMakeTeXPK.cpp) ----

// The log in the current folder that collects the terminal text of every
// request that failed.
constexpr const char* kMakeLogName = "MakeTeXPK.log";
// Works through a make file of the current folder, one request a line
// ("MakeTeXPK", font, resolution, base resolution, magnification and
// mode): METAFONT makes the GF and TFM files, GFtoPK the PK file named by
// the pk_file template (not for the mode "nullmode"), and the companion
// files are deleted as configured. An empty line or the end of the file
// ends the work. Failed requests go to the log; with none, auto_quit
// quits the application. Answers false when the file could not be
// opened, a request failed or the work was cancelled.
bool CallMakeTeXPK(const std::string& name);
// The PK file's name for a request from the pk_file template: %f the
// font, %d the resolution, %b the base resolution, %m the mode, %% a
// "%". A Unix path becomes a colon path, and a path that begins with a
// colon lies in the application folder. Empty without a template.
std::string ExpandPKTemplate(const std::string& pktemplate, const std::string& font,
                             const std::string& dpi, const std::string& basedpi,
                             const std::string& mode);

// A document given to the program: its folder becomes the current
// folder and its extension chooses the tool.
void OpenDocument(const std::string& path);
// The open-documents handler; a document whose tool failed or was
// cancelled makes the console program's exit status 1.
int16_t HandleOpenDocs(const Platform::AppleEvent& event);
extern bool documentFailed;

// The program: the console frontend, and the documents named on the
// command line as an open-documents event followed by quitting; without
// documents the console's menu commands until the input ends.
int Main(int argc, char** argv);

}  // namespace Kxft
