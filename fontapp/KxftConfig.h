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

#include "mfhost/MFConfig.h"
#include "support/ConfigReader.h"

namespace KxftConfig {

using StringListNode = ConfigReader::StringListNode;
using StringList = ConfigReader::StringList;

// The application's name in current_app lines.
constexpr const char* kAppName = "Kxft";
// The online display is never smaller than this.
using MFConfig::kMinScreenSize;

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

// ---- What METAFONT and the GF and PK tools read ----
// Their folder lists, pool file, sizes and online display are read into
// the record those programs read (MFConfig::settings), as the files write
// them: one record, with no copy. These names stand for its fields.
inline StringList& basefolders = MFConfig::settings.basefolders;  // base_folders
inline StringList& mflist = MFConfig::settings.inputfolders;       // input_folders
inline StringList& tfmlist = MFConfig::settings.tfmfolders;        // tfm_folders
inline StringList& psfolders = MFConfig::settings.psfolders;       // ps_folders
inline std::string& poolname = MFConfig::settings.poolname;        // pool_file
inline int16_t& screenwidth = MFConfig::settings.screenwidth;      // screen_width
inline int16_t& screendepth = MFConfig::settings.screendepth;      // screen_depth

// ---- Files ----
extern std::string pktemplate;  // pk_file
extern std::string makebase;    // maketexpk_base

// ---- Switches ----
extern bool deletelog, deletetfm, deletegf, autoquit, verbose, mnemonics, images;

void Init();
// Puts every setting back to its built-in value (the start of a program).
void SetDefaults();

// Reads a configuration file; false only when it cannot be opened. dir is
// configdir or empty; a bare name with configdir is searched along
// config_folders.
bool ReadConfig(std::string_view dir, std::string_view name, int16_t vol, int32_t dirID);

// The record's accessors, which the engine and the tools use: a folder
// list's entries as slash paths ending with "/", the pool file, the
// display and the engine's sizes.
using MFConfig::GetLong;
using MFConfig::GetNext;
using MFConfig::GetStr;

// Writes the settings in configuration syntax: 1 keyboard shortcuts,
// 2 files and folders, 3 flags, 4 Metafont parameters; anything else all
// four.
void ShowConfig(int16_t section);

}  // namespace KxftConfig
