// The settings of the font application: the folder lists that METAFONT,
// the GF and PK tools, afm2tfm and the metric converters search, the
// engine's sizes, the switches of the make-file processing and of GFtype,
// the lists that build the menus and the size of the online display, all
// read from configuration files of keyword lines. This is the font
// application's own configuration module, apart from the typesetting
// application's (support/Config.h); both share the reader of
// support/ConfigReader.h. Every setting keeps its value until a later
// file names its key.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "support/ConfigReader.h"

namespace KxftConfig {

using StringListNode = ConfigReader::StringListNode;
using StringList = ConfigReader::StringList;

// The application's name in current_app lines.
constexpr const char* kAppName = "Kxft";
// The online display is never smaller than this.
constexpr int16_t kMinScreenSize = 100;

// ---- Settings without a key (set by the shell from its preferences) ----
extern std::string configdir;  // the configuration folder, relative to the app
extern std::string defconfig;  // the default configuration file's name
extern std::string localcfg;   // the local file's name while it exists

// Set when a read changes the list; the menu code clears them.
extern bool newbaselist, newconfiglist, newhelplist, newdellist, newkeylist;

// ---- Lists that build the menus ----
extern StringList keylist;     // command_keys
extern StringList configlist;  // config_files
extern StringList baselist;    // base_files
extern StringList helplist;    // help_files
extern StringList dellist;     // delete_files

// ---- Folder lists ----
extern StringList configfolders;  // config_folders
extern StringList helpfolders;    // help_folders
extern StringList basefolders;    // base_folders
extern StringList mflist;         // input_folders
extern StringList tfmlist;        // tfm_folders
extern StringList psfolders;      // ps_folders

// ---- Files ----
extern std::string pktemplate;  // pk_file
extern std::string makebase;    // maketexpk_base
extern std::string poolname;    // pool_file

// ---- Switches ----
extern bool deletelog, deletetfm, deletegf, autoquit, verbose, mnemonics, images;

// ---- The online display ----
extern int16_t screenwidth, screendepth;

void Init();
// Puts every setting back to its built-in value (the start of a program).
void SetDefaults();

// Reads a configuration file; false only when it cannot be opened. dir is
// configdir or empty; a bare name with configdir is searched along
// config_folders.
bool ReadConfig(std::string_view dir, std::string_view name, int16_t vol, int32_t dirID);

// For the engine and the tools: the first folder of a folder list
// ("input_folders", "tfm_folders", "base_folders", "ps_folders"; null for
// an empty list, which GetNext then walks), "pool_file", "mf_display",
// and "unix_path"/"unix_shell" (empty here). Folders come as slash paths
// ending with "/"; a relative one is relative to the application folder.
// The text stays valid until the next GetStr or GetNext.
const char* GetStr(const char* key);
// The next folder of the list that GetStr chose; null after the last.
const char* GetNext();
// An engine size ("main_memory" ... "max_print_line", "screen_width",
// "screen_depth"); 0 for a size that was not given.
int32_t GetLong(const char* key);

// Writes the settings in configuration syntax: 1 keyboard shortcuts,
// 2 files and folders, 3 flags, 4 Metafont parameters; anything else all
// four.
void ShowConfig(int16_t section);

}  // namespace KxftConfig
