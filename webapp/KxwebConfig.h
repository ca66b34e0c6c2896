// The settings of the HTML front end: the folders that tth searches, the
// options of its command line, the editor and browser, the automatic
// actions after a translation and the lists that build the menus, read
// from configuration files of keyword lines with the shared reader of
// support/ConfigReader.h. Every setting keeps its value until a later
// file names its key.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Types.h"
#include "support/ConfigReader.h"

namespace KxwebConfig {

using StringListNode = ConfigReader::StringListNode;
using StringList = ConfigReader::StringList;

// The application's name in current_app lines.
constexpr const char* kAppName = "Kxweb";
// The folder of the application's own commands, inside the application
// folder; always at the end of the search path.
constexpr const char* kUnixFolder = "TtH/Unix";
constexpr size_t kOptionChars = 128;
constexpr size_t kUnixPathChars = 4096;
constexpr const char* kDefaultUnixPath =
    "/usr/local/bin:/usr/bin:/bin:/usr/local/teTeX/bin/powerpc-apple-darwin-current";

// ---- Settings without a key (set by the shell from its preferences) ----
extern std::string configdir;  // the configuration folder, relative to the app
extern std::string defconfig;  // the default configuration file's name
extern std::string localcfg;   // the local file's name when it was read

// Set when a read meets the list's key; the menu code clears them.
extern bool newconfiglist, newhelplist, newdellist, newkeylist;

// ---- Lists that build the menus ----
extern StringList keylist;     // command_keys
extern StringList configlist;  // config_files
extern StringList helplist;    // help_files
extern StringList dellist;     // delete_files

// ---- Folder lists ----
extern StringList configfolders;  // config_folders
extern StringList helpfolders;    // help_folders (help_folder)
extern StringList texlist;        // input_folders: TTHINPUTS

// ---- The translation ----
extern Platform::OSType htmlcreator;  // html_browser
// The html_browser of no browser in particular: the desktop's default.
constexpr Platform::OSType kDesktopBrowser = Platform::FourCC("????");
extern bool autoedit, autobrowse, autoquit;
extern std::string tthoptions;  // tth_options

// The option keys "-c" ... "-w": tested and listed, not passed to tth.
extern bool coption, doption, goption, ioption, Loption, noption, roption, toption, woption;
extern std::string eoption, foption, voption;

void Init();
// Puts every setting back to its built-in value (the start of a program).
void SetDefaults();

// Reads a configuration file; false only when it cannot be opened. dir is
// configdir or empty; a bare name with configdir is searched along
// config_folders. The default file is followed by the local one.
bool ReadConfig(std::string_view dir, std::string_view name, int16_t vol, int32_t dirID);

// "unix_path": the configured search path followed by the application's
// TtH/Unix folder; "unix_shell": the configured shell. Any other key is a
// bug (a Warning) and gives "". The text stays valid until the next call.
const char* GetStr(std::string_view key);

// Writes the settings in configuration syntax: 1 keyboard shortcuts,
// 2 files and folders, 3 the tth options; anything else all three.
void ShowConfig(int16_t section);

}  // namespace KxwebConfig
