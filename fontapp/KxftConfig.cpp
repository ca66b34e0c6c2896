/*
 * Holds the font application's settings and connects each keyword of a configuration file to the
 * variable it fills. Keys builds the table of handlers; Describe passes it to the shared reader
 * with pointers to the settings that the reader needs and two hooks around a top-level read.
 * Handlers for paths only raise checkpaths, and EndTopLevel then runs CheckPaths once over the
 * complete lists. Sizes, display and several folder lists are references into MFConfig::settings,
 * so a handler writes straight into the engine's record. SetDefaults resets these settings, and
 * ShowConfig prints them.
 */
#include "fontapp/KxftConfig.h"

#include "platform/System.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/FolderLists.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"

namespace KxftConfig {

// SetDefaults clears only localcfg; the other two keep their values through a reset.
std::string configdir, defconfig, localcfg;
bool newbaselist = false, newconfiglist = false, newhelplist = false, newdellist = false,
     newkeylist = false;
StringList keylist, configlist, baselist, helplist, dellist;
StringList configfolders, helpfolders;
// pktemplate is stored unexpanded, since ExpandPKTemplate fills in its escapes for each request:
// "%f.%dpk" with font cmr10 at 600 dpi gives "cmr10.600pk". An empty makebase makes MakeGF use
// "plain".
std::string pktemplate, makebase;
// CallMakeTeXPK heeds the delete switches only for make files that are not the typesetting
// application's own requests, and autoquit only after a run with no errors and no interrupt.
bool deletelog = false, deletetfm = false, deletegf = false, autoquit = false, verbose = false,
     mnemonics = false, images = false;

namespace {

using ConfigReader::Key;
using ConfigReader::Reader;

// The largest int16_t, so the narrowing cast in ScreenKey loses nothing.
constexpr int64_t kMax16 = 32767;
// Column where the remarks of ShowFlags begin. A label takes 13 characters, so "true" ends at 17
// and gets 4 blanks, "false" ends at 18 and gets 3.
constexpr int kFlagColumn = 21;

// The engine's sizes (0 while a size is not given) and its display, in
// the engine's record.
MFConfig::Settings& engine = MFConfig::settings;
int32_t &memmax = engine.mainmemory, &bufsize = engine.bufsize, &maxstrings = engine.maxstrings,
        &stringvacancies = engine.stringvacancies, &poolsize = engine.poolsize,
        &movesize = engine.movesize, &stacksize = engine.stacksize, &maxwiggle = engine.maxwiggle,
        &pathsize = engine.pathsize, &maxkerns = engine.maxkerns,
        &ligtablesize = engine.ligtablesize, &gfbufsize = engine.gfbufsize,
        &errorline = engine.errorline, &halferrorline = engine.halferrorline,
        &maxprintline = engine.maxprintline;
std::string& mfdisplay = engine.mfdisplay;

// The reader's state that is this module's own.
bool checkpaths = false;

// ---- The keys ----

// A key whose value is read only while the file goes on, so that a file
// ending after the keyword leaves the setting as it was.
Key Handler(const char* name, std::function<void(Reader&)> f) {
  return Key{name, ConfigReader::KeyHandler([f = std::move(f)](Reader& r) {
               if (r.reading()) f(r);
             })};
}

// The flag goes up before the list is read, whatever the read then adds. A file that ends right
// after the keyword leaves both untouched, because Handler never calls the lambda. The lambda
// keeps a reference and a pointer, so both targets must outlive the key table.
Key ListKey(const char* name, StringList& list, bool* changed) {
  return Handler(name, [&list, changed](Reader& r) {
    if (changed) *changed = true;
    r.GetStringList(list);
  });
}

Key FolderKey(const char* name, StringList& list) {
  return Handler(name, [&list](Reader& r) {
    // The folders are not tested here: a later line may still add to this or another list, and one
    // pass at the end covers them all.
    r.GetStringList(list);
    checkpaths = true;
  });
}

// With isPath the string also asks for the check at the end of the read; of the string keys only
// pool_file does.
Key StringKey(const char* name, std::string& s, bool isPath = false) {
  return Handler(name, [&s, isPath](Reader& r) {
    r.GetNextString(s);
    r.SkipLine();
    if (isPath) checkpaths = true;
  });
}

// A key naming a file the program writes or runs from: refused in a
// document's configuration file.
Key FileKey(const char* name, std::string& s, bool isPath = false) {
  Key key = StringKey(name, s, isPath);
  key.flags = ConfigReader::kFileKey;
  return key;
}

Key BoolKey(const char* name, bool& b) {
  return Handler(name, [&b](Reader& r) { r.GetBool(b); });
}

Key SizeKey(const char* name, int32_t& n) {
  return Handler(name, [&n](Reader& r) { r.GetLong(n); });
}

// A size of the online display: 0..32767, and never below 100.
Key ScreenKey(const char* name, int16_t& n) {
  return Handler(name, [name, &n](Reader& r) {
    int64_t v;
    // A refused number leaves v unset, so n keeps its earlier value.
    if (r.GetRanged(kMax16, "Bad 16-bit integer on line ", v)) n = int16_t(v);
    // Runs after a refused number too, so n ends at or above the minimum either way. An input of
    // 50 passes the range test, then is raised with a warning. The message spells out 100, so it
    // must change together with kMinScreenSize.
    if (n < kMinScreenSize) {
      ConfigReader::Warn4("Increasing ", name, " to 100.");
      n = kMinScreenSize;
    }
  });
}

// A new setting needs its entry here, a reset in SetDefaults and a line in the listing. The
// singular help_folder and base_folder fill the same lists as their plural forms.
std::vector<Key> Keys() {
  return {
      ListKey("command_keys", keylist, &newkeylist),
      ListKey("config_files", configlist, &newconfiglist),
      ListKey("base_files", baselist, &newbaselist),
      ListKey("help_files", helplist, &newhelplist),
      ListKey("delete_files", dellist, &newdellist),
      FolderKey("config_folders", configfolders),
      FolderKey("help_folders", helpfolders),
      FolderKey("help_folder", helpfolders),
      FolderKey("base_folders", basefolders),
      FolderKey("base_folder", basefolders),
      FolderKey("input_folders", mflist),
      FolderKey("tfm_folders", tfmlist),
      FolderKey("ps_folders", psfolders),
      FileKey("pk_file", pktemplate),
      FileKey("maketexpk_base", makebase),
      FileKey("pool_file", poolname, true),
      Handler("text_editor", [](Reader& r) { r.GetOSType(KxExtras::textcreator); }),
      BoolKey("delete_log", deletelog),
      BoolKey("delete_tfm", deletetfm),
      BoolKey("delete_gf", deletegf),
      BoolKey("auto_quit", autoquit),
      BoolKey("verbose", verbose),
      BoolKey("mnemonics", mnemonics),
      BoolKey("images", images),
      SizeKey("main_memory", memmax),
      SizeKey("buf_size", bufsize),
      SizeKey("max_strings", maxstrings),
      SizeKey("string_vacancies", stringvacancies),
      SizeKey("pool_size", poolsize),
      SizeKey("move_size", movesize),
      SizeKey("stack_size", stacksize),
      SizeKey("max_wiggle", maxwiggle),
      SizeKey("path_size", pathsize),
      SizeKey("max_kerns", maxkerns),
      SizeKey("lig_table_size", ligtablesize),
      SizeKey("gf_buf_size", gfbufsize),
      SizeKey("error_line", errorline),
      SizeKey("half_error_line", halferrorline),
      SizeKey("max_print_line", maxprintline),
      ScreenKey("screen_width", screenwidth),
      ScreenKey("screen_depth", screendepth),
      StringKey("mf_display", mfdisplay),
  };
}

// ---- The end of a top-level read ----

// Tests every folder list (expanding the entries that ask for subfolders)
// and the pool file; a cancel leaves the lists as far as they got.
void CheckPaths() {
  // A false result also skips the pool file test, so a cancel brings no pool warning.
  if (!FolderLists::CheckSearchPaths(
          {&configfolders, &helpfolders, &basefolders, &mflist, &tfmlist, &psfolders}))
    return;
  // This only warns and keeps the name. An empty name counts as unknown, so a read that gives
  // folders but leaves poolname empty is warned about as well.
  if (poolname.empty() || !FileIO::FileExists(poolname, LowLevel::appVol, LowLevel::appDir))
    ConfigReader::Warn4("Unknown file for ", "pool_file", ": ", poolname);
}

// Drops a request left by an earlier read, so that only path keys met in this read cause a check.
void BeginTopLevel() { checkpaths = false; }

void EndTopLevel() {
  if (checkpaths) CheckPaths();
}

// The values are matched by position to the fields of ConfigReader::Application. The strings and
// the folder list go as pointers, so the reader sees their current contents.
ConfigReader::Application Describe() {
  return {kAppName, Keys(), &configdir, &defconfig, &configfolders, &localcfg, BeginTopLevel, EndTopLevel};
}

ConfigReader::Module configModule(Describe, SetDefaults);

// One table serves both the reset and the listing: a size missing from kSizes would be neither
// zeroed by SetDefaults nor shown by ShowMFParameters.
struct SizeName {
  const char* name;
  int32_t* value;
};

// The engine's sizes in the order of the listing.
const SizeName kSizes[] = {
    {"main_memory", &memmax},         {"buf_size", &bufsize},
    {"max_strings", &maxstrings},     {"string_vacancies", &stringvacancies},
    {"pool_size", &poolsize},         {"move_size", &movesize},
    {"stack_size", &stacksize},       {"max_wiggle", &maxwiggle},
    {"path_size", &pathsize},         {"max_kerns", &maxkerns},
    {"lig_table_size", &ligtablesize}, {"gf_buf_size", &gfbufsize},
    {"max_print_line", &maxprintline}, {"error_line", &errorline},
    {"half_error_line", &halferrorline},
};

// ---- The listing ----

void ShowKeyboardShortcuts() { Config::ShowKeyboardShortcuts(keylist); }

// Labels are padded by hand to the 14 characters of maketexpk_base, which keeps the equals signs
// in one column.
void ShowFilesAndFolders() {
  Config::ShowHeading(" Files and folders:");
  Config::ShowListLines({{"config_files   =", &configlist, true},
                         {"help_files     =", &helplist, true},
                         {"delete_files   =", &dellist},
                         {"base_files     =", &baselist}});
  Config::ShowFolderLines({{"config_folders =", &configfolders},
                           {"help_folders   =", &helpfolders},
                           {"base_folders   =", &basefolders},
                           {"input_folders  =", &mflist},
                           {"tfm_folders    =", &tfmlist},
                           {"ps_folders     =", &psfolders}});
  TermIO::WriteString("pk_file        = ");
  FolderLists::ShowPath(pktemplate);
  TermIO::WriteLn();
  TermIO::WriteString("maketexpk_base = ");
  ConfigReader::ShowString(makebase);
  TermIO::WriteLn();
  TermIO::WriteString("pool_file      = ");
  FolderLists::ShowPath(poolname);
  TermIO::WriteLn();
  TermIO::WriteString("text_editor    = ");
  ConfigReader::ShowOSType(KxExtras::textcreator);
  TermIO::WriteLn();
}

void ShowFlags() {
  Config::ShowHeading(" Flags:");
  struct Flag {
    const char* label;
    const bool& value;
    const char* comment;
  };
  // Order matters: "(ditto)" refers to the remark on the line above, so moving an entry can change
  // what it says.
  const Flag kFlags[] = {{"delete_log = ", deletelog, "(used by MakeTeXPK)"},
                         {"delete_tfm = ", deletetfm, "(ditto)"},
                         {"delete_gf  = ", deletegf, "(ditto)"},
                         {"auto_quit  = ", autoquit, "(ditto)"},
                         {"mnemonics  = ", mnemonics, "(used by GFtype)"},
                         {"images     = ", images, "(ditto)"},
                         {"verbose    = ", verbose, "(used by TFtoPL/PLtoTF/VFtoVP/VPtoVF)"}};
  for (const Flag& f : kFlags) {
    TermIO::WriteString(f.label);
    TermIO::WriteString(f.value ? "true" : "false");
    while (TermIO::CharsOnLine() < kFlagColumn) TermIO::Write(' ');
    TermIO::WriteString(f.comment);
    TermIO::WriteLn();
  }
}

// Pads the key to the 16 characters of string_vacancies: buf_size, with 8, gets 8 blanks. A longer
// key would get none and push its equals sign to the right.
void ShowNumber(const std::string& key, int32_t n) {
  TermIO::WriteString(key);
  for (size_t k = key.size(); k < std::string_view("string_vacancies").size(); ++k)
    TermIO::Write(' ');
  TermIO::WriteString(" = ");
  TermIO::WriteLongInt(n);
  TermIO::WriteLn();
}

void ShowMFParameters() {
  Config::ShowHeading(" Metafont parameters:");
  for (const SizeName& s : kSizes) ShowNumber(s.name, *s.value);
  // The screen sizes are int16_t, so they cannot stand in kSizes, whose pointers are to int32_t.
  ShowNumber("screen_width", screenwidth);
  ShowNumber("screen_depth", screendepth);
  // Padded by hand to the width ShowNumber uses.
  TermIO::WriteString("mf_display       = ");
  ConfigReader::ShowString(mfdisplay);
  TermIO::WriteLn();
}

}  // namespace

void SetDefaults() {
  localcfg.clear();
  newbaselist = newconfiglist = newhelplist = newdellist = newkeylist = false;
  for (StringList* l : {&keylist, &configlist, &baselist, &helplist, &dellist, &configfolders,
                        &helpfolders, &basefolders, &mflist, &tfmlist, &psfolders})
    l->clear();
  for (std::string* s : {&pktemplate, &makebase, &poolname, &mfdisplay}) s->clear();
  deletelog = deletetfm = deletegf = autoquit = verbose = mnemonics = images = false;
  // Zero marks a size as not given.
  for (const SizeName& s : kSizes) *s.value = 0;
  // Starting at the minimum means a refused first screen value leaves a valid size and no second
  // warning.
  screenwidth = screendepth = kMinScreenSize;
  checkpaths = false;
}

void Init() { configModule.Init(); }

bool ReadConfig(std::string_view dir, std::string_view name, int16_t vol, int32_t dirID) {
  return configModule.ReadConfig(dir, name, vol, dirID);
}

void ShowConfig(int16_t section) {
  // The position in this list is the section number, so a new section belongs at the end, or the
  // existing numbers shift.
  Config::ShowSections(section,
                       {ShowKeyboardShortcuts, ShowFilesAndFolders, ShowFlags, ShowMFParameters});
}

}  // namespace KxftConfig
