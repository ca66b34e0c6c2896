/*
 * Looks up configuration values by keyword, ignoring case, in one shared settings record. Numbers
 * come back directly; texts pass through a single buffer. A folder list is walked by GetStr, which
 * gives its first entry, and then by GetNext until nil. The walk's position is shared state, so
 * only one list can be walked at a time.
 */
#include "support/MFConfig.h"

#include <cstring>

#include "support/LowLevel.h"

namespace MFConfig {

Settings settings = Defaults();

namespace {

const std::vector<std::string>* cursor = nullptr;  // the list GetNext walks
size_t cursorIndex = 0;
std::string result;  // the text last handed out

bool KeyIs(const char* key, const char* name) { return LowLevel::Match(key, name); }

// The pointer is good only until the next text is handed out, by GetStr or GetNext alike; a caller
// that needs it longer must copy it.
const char* Handout(const std::string& s) {
  result = s;
  return result.c_str();
}

}  // namespace

Settings Defaults() { return Settings{}; }

int32_t GetLong(const char* key) {
  struct Entry {
    const char* name;
    int32_t Settings::*field;
  };
  static const Entry entries[] = {
      {"main_memory", &Settings::mainmemory},
      {"buf_size", &Settings::bufsize},
      {"max_strings", &Settings::maxstrings},
      {"string_vacancies", &Settings::stringvacancies},
      {"pool_size", &Settings::poolsize},
      {"move_size", &Settings::movesize},
      {"stack_size", &Settings::stacksize},
      {"max_wiggle", &Settings::maxwiggle},
      {"path_size", &Settings::pathsize},
      {"max_kerns", &Settings::maxkerns},
      {"lig_table_size", &Settings::ligtablesize},
      {"gf_buf_size", &Settings::gfbufsize},
      {"error_line", &Settings::errorline},
      {"half_error_line", &Settings::halferrorline},
      {"max_print_line", &Settings::maxprintline},
  };
  for (const Entry& e : entries)
    if (KeyIs(key, e.name)) return settings.*(e.field);
  if (KeyIs(key, "screen_width")) return settings.screenwidth;
  if (KeyIs(key, "screen_depth")) return settings.screendepth;
  LowLevel::Warning4("GetLong bug: unexpected keyword (", key, ")", "");
  return 0;
}

const char* GetStr(const char* key) {
  const std::vector<std::string>* list = nullptr;
  if (KeyIs(key, "input_folders")) list = &settings.inputfolders;
  else if (KeyIs(key, "base_folders")) list = &settings.basefolders;
  else if (KeyIs(key, "tfm_folders")) list = &settings.tfmfolders;
  else if (KeyIs(key, "ps_folders")) list = &settings.psfolders;
  if (list) {
    // Ends any earlier walk first, so that after an empty list GetNext warns instead of going on
    // through the former list.
    cursor = nullptr;
    if (list->empty()) return nullptr;
    cursor = list;
    cursorIndex = 0;
    return Handout(list->front());
  }
  if (KeyIs(key, "pool_file")) return Handout(settings.poolname);
  if (KeyIs(key, "mf_display")) return Handout(settings.mfdisplay);
  LowLevel::Warning4("GetStr bug: unexpected keyword (", key, ")", "");
  return Handout("");
}

const char* GetNext() {
  if (!cursor) {
    LowLevel::Warning("GetNext bug: should not have been called!");
    return nullptr;
  }
  // With two folders, GetStr gives index 0 and the first GetNext index 1; the second reaches 2,
  // answers nil and drops the cursor, so a third would warn.
  if (++cursorIndex >= cursor->size()) {
    cursor = nullptr;
    return nullptr;
  }
  return Handout((*cursor)[cursorIndex]);
}

}  // namespace MFConfig
