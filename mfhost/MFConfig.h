// The settings of METAFONT and the GF and PK tools: the engine's sizes,
// the folder lists that are searched, the pool file and the online
// display, in one record, `settings`.
//
// The record is the font application's configuration of these keys:
// Kxft's configuration module reads the configuration files' values into
// it as they are written, and the engine and the tools read them through
// GetLong, GetStr and GetNext below, which hand folders out as slash
// paths. Tests set the fields they need. Until a configuration is read
// `settings` holds Defaults(), in which no size is given.
#pragma once
#include <cstdint>
#include <string>

#include "support/ConfigReader.h"

namespace MFConfig {

using StringList = ConfigReader::StringList;

// The online display is never smaller than this.
constexpr int16_t kMinScreenSize = 100;

struct Settings {
  // The engine's sizes; 0 means "not given" (the engine then uses its own
  // default where it has one, or refuses the run).
  int32_t mainmemory = 0;       // main_memory
  int32_t bufsize = 0;          // buf_size
  int32_t maxstrings = 0;       // max_strings
  int32_t stringvacancies = 0;  // string_vacancies
  int32_t poolsize = 0;         // pool_size
  int32_t movesize = 0;         // move_size
  int32_t stacksize = 0;        // stack_size
  int32_t maxwiggle = 0;        // max_wiggle
  int32_t pathsize = 0;         // path_size
  int32_t maxkerns = 0;         // max_kerns
  int32_t ligtablesize = 0;     // lig_table_size
  int32_t gfbufsize = 0;        // gf_buf_size
  int32_t errorline = 0;        // error_line
  int32_t halferrorline = 0;    // half_error_line
  int32_t maxprintline = 0;     // max_print_line
  int16_t screenwidth = kMinScreenSize;  // screen_width
  int16_t screendepth = kMinScreenSize;  // screen_depth
  // Folder lists, in file order, each entry as the configuration writes
  // it: a colon path, or a slash path ending in "/" (relative entries
  // are taken relative to the application folder).
  StringList inputfolders;  // input_folders
  StringList basefolders;   // base_folders
  StringList tfmfolders;    // tfm_folders
  StringList psfolders;     // ps_folders
  std::string poolname;     // pool_file, as written
  std::string mfdisplay;    // mf_display
};

// The configuration's defaults: every size "not given", screens of 100 by
// 100 pixels, empty lists and names.
Settings Defaults();

// The settings the accessors read. Starts as Defaults().
extern Settings settings;

// A number by its key ("main_memory", ..., "screen_width",
// "screen_depth"); any other key warns and gives 0.
int32_t GetLong(const char* key);
// A folder list's first entry ("input_folders", "base_folders",
// "tfm_folders", "ps_folders"; nullptr for an empty list) as a slash
// path ending in "/", "pool_file" as a slash path, "mf_display", and
// "unix_path"/"unix_shell" (empty here). A path beginning with "~" or "$"
// has the variable put in. The text stays valid until the next GetStr or
// GetNext.
const char* GetStr(const char* key);
// The next entry of the list that GetStr started; nullptr past the end.
const char* GetNext();

}  // namespace MFConfig
