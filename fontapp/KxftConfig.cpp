#include "fontapp/KxftConfig.h"

#include "platform/System.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/FolderLists.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/MFConfig.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"

namespace KxftConfig {

std::string configdir, defconfig, localcfg;
bool newbaselist = false, newconfiglist = false, newhelplist = false, newdellist = false,
     newkeylist = false;
StringList keylist, configlist, baselist, helplist, dellist;
StringList configfolders, helpfolders, basefolders, mflist, tfmlist, psfolders;
std::string pktemplate, makebase, poolname;
bool deletelog = false, deletetfm = false, deletegf = false, autoquit = false, verbose = false,
     mnemonics = false, images = false;
int16_t screenwidth = kMinScreenSize, screendepth = kMinScreenSize;

namespace {

using ConfigReader::Key;
using ConfigReader::Reader;

constexpr int64_t kMax16 = 32767;
constexpr int kFlagColumn = 21;

// The engine's sizes; 0 while a size is not given.
int32_t memmax, bufsize, maxstrings, stringvacancies, poolsize, movesize, stacksize, maxwiggle,
    pathsize, maxkerns, ligtablesize, gfbufsize, errorline, halferrorline, maxprintline;
std::string mfdisplay;

// The reader's state that is this module's own.
bool checkpaths = false;
const StringList* gnlist = nullptr;  // the list GetNext walks
size_t gnindex = 0;
std::string temppath;  // the text GetStr and GetNext hand out

// ---- The keys ----

// A key whose value is read only while the file goes on, so that a file
// ending after the keyword leaves the setting as it was.
Key Handler(const char* name, std::function<void(Reader&)> f) {
  return Key{name, ConfigReader::KeyHandler([f = std::move(f)](Reader& r) {
               if (r.reading()) f(r);
             })};
}

Key ListKey(const char* name, StringList& list, bool* changed) {
  return Handler(name, [&list, changed](Reader& r) {
    if (changed) *changed = true;
    r.GetStringList(list);
  });
}

Key FolderKey(const char* name, StringList& list) {
  return Handler(name, [&list](Reader& r) {
    r.GetStringList(list);
    checkpaths = true;
  });
}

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
    if (r.GetRanged(kMax16, "Bad 16-bit integer on line ", v)) n = int16_t(v);
    if (n < kMinScreenSize) {
      ConfigReader::Warn4("Increasing ", name, " to 100.");
      n = kMinScreenSize;
    }
  });
}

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
  if (!FolderLists::CheckSearchPaths(
          {&configfolders, &helpfolders, &basefolders, &mflist, &tfmlist, &psfolders}))
    return;
  if (poolname.empty() || !FileIO::FileExists(poolname, LowLevel::appVol, LowLevel::appDir))
    ConfigReader::Warn4("Unknown file for ", "pool_file", ": ", poolname);
}

void BeginTopLevel() {
  checkpaths = false;
  gnlist = nullptr;
}

void PassToEngine();

void EndTopLevel() {
  if (checkpaths) CheckPaths();
  PassToEngine();
}

ConfigReader::Application Describe() {
  return {kAppName, Keys(), &configdir, &defconfig, &configfolders, &localcfg, BeginTopLevel, EndTopLevel};
}

ConfigReader::Module configModule(Describe, SetDefaults);

// ---- The accessors ----

bool Expandable(std::string_view path) {
  return !path.empty() && (path[0] == '~' || path[0] == '$');
}

// A path beginning with "~" or "$" with the variable put in, by way of
// its colon form.
std::string Expanded(std::string_view path) {
  return UnixPaths::HFSToUnixPath(UnixPaths::UnixToHFSPath(path));
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The slash form of a folder entry, ending with "/".
std::string UnixDirPath(const std::string& entry) {
  if (KxExtras::IsUnixPath(entry)) return Expandable(entry) ? WithSlash(Expanded(entry)) : entry;
  return WithSlash(UnixPaths::HFSToUnixPath(entry));
}

const char* HandOut(std::string s) {
  temppath = std::move(s);
  return temppath.c_str();
}

const char* Entry(size_t i) { return HandOut(UnixDirPath((*gnlist)[i].str)); }

const StringList* FolderListOf(const char* key) {
  struct Named {
    const char* name;
    const StringList* list;
  };
  const Named kLists[] = {{"input_folders", &mflist},
                          {"tfm_folders", &tfmlist},
                          {"base_folders", &basefolders},
                          {"ps_folders", &psfolders}};
  for (const Named& n : kLists)
    if (LowLevel::Match(key, n.name)) return n.list;
  return nullptr;
}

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
  ShowNumber("screen_width", screenwidth);
  ShowNumber("screen_depth", screendepth);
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
  for (const SizeName& s : kSizes) *s.value = 0;
  screenwidth = screendepth = kMinScreenSize;
  checkpaths = false;
  gnlist = nullptr;
}

void Init() { configModule.Init(); }

bool ReadConfig(std::string_view dir, std::string_view name, int16_t vol, int32_t dirID) {
  gnlist = nullptr;
  return configModule.ReadConfig(dir, name, vol, dirID);
}

const char* GetStr(const char* key) {
  if (const StringList* list = FolderListOf(key)) {
    gnlist = nullptr;
    if (list->empty()) return nullptr;
    gnlist = list;
    gnindex = 0;
    return Entry(0);
  }
  if (LowLevel::Match(key, "pool_file")) {
    if (!KxExtras::IsUnixPath(poolname)) return HandOut(UnixPaths::HFSToUnixPath(poolname));
    return HandOut(Expandable(poolname) ? Expanded(poolname) : poolname);
  }
  if (LowLevel::Match(key, "mf_display")) return mfdisplay.c_str();
  if (LowLevel::Match(key, "unix_path") || LowLevel::Match(key, "unix_shell")) return HandOut("");
  LowLevel::Warning4("GetStr bug: unexpected keyword (", key, ")", "");
  return HandOut("");
}

const char* GetNext() {
  if (!gnlist) {
    LowLevel::Warning("GetNext bug: should not have been called!");
    return nullptr;
  }
  if (++gnindex >= gnlist->size()) {
    gnlist = nullptr;
    return nullptr;
  }
  return Entry(gnindex);
}

int32_t GetLong(const char* key) {
  for (const SizeName& s : kSizes)
    if (LowLevel::Match(key, s.name)) return *s.value;
  if (LowLevel::Match(key, "screen_width")) return screenwidth;
  if (LowLevel::Match(key, "screen_depth")) return screendepth;
  LowLevel::Warning4("GetLong bug: unexpected keyword (", key, ")", "");
  return 0;
}

void ShowConfig(int16_t section) {
  Config::ShowSections(section,
                       {ShowKeyboardShortcuts, ShowFilesAndFolders, ShowFlags, ShowMFParameters});
}

namespace {

// METAFONT and the GF and PK tools read their settings through MFConfig,
// below this module: hand them the configuration's values after every
// top-level read.
void PassToEngine() {
  MFConfig::Settings s = MFConfig::Defaults();
  struct Size {
    const char* key;
    int32_t* field;
  };
  const Size sizes[] = {{"main_memory", &s.mainmemory},     {"buf_size", &s.bufsize},
                        {"max_strings", &s.maxstrings},     {"string_vacancies", &s.stringvacancies},
                        {"pool_size", &s.poolsize},         {"move_size", &s.movesize},
                        {"stack_size", &s.stacksize},       {"max_wiggle", &s.maxwiggle},
                        {"path_size", &s.pathsize},         {"max_kerns", &s.maxkerns},
                        {"lig_table_size", &s.ligtablesize}, {"gf_buf_size", &s.gfbufsize},
                        {"error_line", &s.errorline},       {"half_error_line", &s.halferrorline},
                        {"max_print_line", &s.maxprintline}};
  for (const Size& size : sizes) *size.field = GetLong(size.key);
  s.screenwidth = int16_t(GetLong("screen_width"));
  s.screendepth = int16_t(GetLong("screen_depth"));
  struct List {
    const char* key;
    std::vector<std::string>* field;
  };
  const List lists[] = {{"input_folders", &s.inputfolders},
                        {"base_folders", &s.basefolders},
                        {"tfm_folders", &s.tfmfolders},
                        {"ps_folders", &s.psfolders}};
  for (const List& list : lists)
    for (const char* entry = GetStr(list.key); entry; entry = GetNext())
      list.field->push_back(entry);
  s.poolname = GetStr("pool_file");
  s.mfdisplay = mfdisplay;
  MFConfig::settings = s;
}

}  // namespace

}  // namespace KxftConfig
