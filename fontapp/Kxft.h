// The font application's main module: start-up (modules, preferences,
// terminal, hooks, configuration, menus, Apple-event handlers), the main
// event loop, the event check that long runs poll, and the quit path with
// the preference items it saves.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "support/ShellCommon.h"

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
extern bool qsmoothing;
// A task ended in the background and the user has not been told.
extern bool notify;
// The menus, lists and flags that the shared shell procedures work on.
extern ShellCommon::Shell shell;

void CheckEvents();
void UpdateWindows();
void DisableMyMenuItems();
void MyDefaultPrefs();
void MyOldPrefs();

// Module body steps before the loop: modules, preferences, terminal,
// hooks, banner, configuration, menus, handlers.
void Initialize();
// Runs until `shell.quit`, then saves the preference items.
void MainEventLoop();
void Quit();
// The whole module body: Initialize, MainEventLoop, Quit.
void Body();

// A menu choice (menu << 16 | item).
void DoMenuCommand(int32_t choice);

// The bracket of every tool run: a clear terminal, no pending cancel.
void BeginTool();
void EndTool();
// Runs GFtoPK on a GF file of the current folder into the PK file of the
// same name with "pk" in place of a final "gf"; a failure beeps and sets
// LowLevel::interrupted.
void CallGFtoPK(const std::string& gf);
// Runs GFtoPK on a GF file of the current folder into the PK file of the
// same name with "pk" in place of a final "gf"; a failure beeps and sets
// LowLevel::interrupted.
void CallGFtoPK(const std::string& gf);
// A document given to the program: its folder becomes the current
// folder and its extension chooses the tool.
void OpenDocument(const std::string& path);
// The open-documents handler; a document whose tool failed or was
// cancelled makes the console program's exit status 1.
int16_t HandleOpenDocs(const Platform::AppleEvent& event);
extern bool documentFailed;

// The program: the console frontend, the documents named on the command
// line as an open-documents event, then quit.
int Main(int argc, char** argv);

}  // namespace Kxft
