/*
 * Answers lookups by key from the `settings` record: sizes through GetLong, texts and folders
 * through GetStr and GetNext. A folder list is walked by one GetStr call for its first entry, then
 * GetNext until it gives nullptr. The position of the walk and the text handed out are shared by
 * the whole file, so a second walk ends the first.
 */
#include "mfhost/MFConfig.h"

#include <string_view>
#include <utility>

#include "support/FolderLists.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/UnixPaths.h"

namespace MFConfig {

Settings settings = Defaults();

namespace {

// Points at the list inside `settings`, not at a copy; nullptr means that no walk is under way.
const StringList* cursor = nullptr;  // the list GetNext walks
size_t cursorIndex = 0;
std::string result;  // the text last handed out

bool KeyIs(const char* key, const char* name) { return LowLevel::Match(key, name); }

const char* Handout(std::string s) {
  result = std::move(s);
  return result.c_str();
}

bool Expandable(std::string_view path) {
  return !path.empty() && (path[0] == '~' || path[0] == '$');
}

// A path beginning with "~" or "$" with the variable put in, by way of
// its colon form.
std::string Expanded(std::string_view path) {
  return UnixPaths::HFSToUnixPath(UnixPaths::UnixToHFSPath(path));
}

std::string WithSlash(std::string path) {
  // An empty path becomes "/", and "a/b" becomes "a/b/".
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The slash form of a folder entry, ending with "/".
std::string UnixDirPath(const std::string& entry) {
  if (KxExtras::IsUnixPath(entry) && Expandable(entry)) return WithSlash(Expanded(entry));
  return FolderLists::SlashFolder(entry);
}

const char* Entry(size_t i) { return Handout(UnixDirPath((*cursor)[i].str)); }

// nullptr means the key names no folder list, which lets GetStr go on to its other keys.
const StringList* FolderListOf(const char* key) {
  struct Named {
    const char* name;
    const StringList* list;
  };
  const Named kLists[] = {{"input_folders", &settings.inputfolders},
                          {"tfm_folders", &settings.tfmfolders},
                          {"base_folders", &settings.basefolders},
                          {"ps_folders", &settings.psfolders}};
  for (const Named& n : kLists)
    if (KeyIs(key, n.name)) return n.list;
  return nullptr;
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
  // The screen sizes are int16_t, so the table's int32_t member pointers cannot reach them.
  if (KeyIs(key, "screen_width")) return settings.screenwidth;
  if (KeyIs(key, "screen_depth")) return settings.screendepth;
  LowLevel::Warning4("GetLong bug: unexpected keyword (", key, ")", "");
  return 0;
}

const char* GetStr(const char* key) {
  if (const StringList* list = FolderListOf(key)) {
    // Ends an earlier walk even when the new list is empty, so a stray GetNext warns instead of
    // going on with the old list.
    cursor = nullptr;
    if (list->empty()) return nullptr;
    cursor = list;
    cursorIndex = 0;
    return Entry(0);
  }
  // From here on the cursor is left alone: asking for these keys during a walk replaces the text
  // but keeps the position.
  if (KeyIs(key, "pool_file")) {
    const std::string& pool = settings.poolname;
    if (!KxExtras::IsUnixPath(pool)) return Handout(UnixPaths::HFSToUnixPath(pool));
    return Handout(Expandable(pool) ? Expanded(pool) : pool);
  }
  if (KeyIs(key, "mf_display")) return Handout(settings.mfdisplay);
  if (KeyIs(key, "unix_path") || KeyIs(key, "unix_shell")) return Handout("");
  LowLevel::Warning4("GetStr bug: unexpected keyword (", key, ")", "");
  return Handout("");
}

const char* GetNext() {
  if (!cursor) {
    LowLevel::Warning("GetNext bug: should not have been called!");
    return nullptr;
  }
  // Steps before testing, since GetStr already gave entry 0. With two entries, the first call
  // gives entry 1; the second reaches index 2 and ends the walk, and a third would warn.
  if (++cursorIndex >= cursor->size()) {
    cursor = nullptr;
    return nullptr;
  }
  return Entry(cursorIndex);
}

}  // namespace MFConfig
