/*
 * Ties the configuration keywords of the HTML front end to the variables that hold their values,
 * and lists those values again in configuration syntax. Keys builds the keyword table, Describe
 * hands it to the shared reader through configModule, and ReadConfig starts a read. The table
 * holds addresses, so a read changes the settings in place, and GetStr and ShowConfig then work
 * from the same variables. Reading a folder list also sets a flag, shared between the table and
 * the BeginTopLevel and EndTopLevel hooks, that asks for the folders to be checked.
 */
#include "webapp/KxwebConfig.h"

#include <charconv>
#include <vector>

#include "support/Config.h"
#include "support/FileIO.h"
#include "support/FolderLists.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"

namespace KxwebConfig {

std::string configdir, defconfig, localcfg;
bool newconfiglist = false, newhelplist = false, newdellist = false, newkeylist = false;
StringList keylist, configlist, helplist, dellist;
StringList configfolders, helpfolders, texlist;
Platform::OSType htmlcreator = 0;
bool autoedit = false, autobrowse = false, autoquit = false;
std::string tthoptions;
bool coption = false, doption = false, goption = false, ioption = false, Loption = false,
     noption = false, roption = false, toption = false, woption = false;
std::string eoption, foption, voption;

namespace {

using ConfigReader::Key;
using ConfigReader::kCommandKey;
using ConfigReader::Reader;

constexpr const char* kDefaultShell = "sh";
constexpr int kMaxVOption = 32767;

// Path and shell are private to this file: other code gets them through GetStr, which adds the
// application's own folder to the path.
std::string unixpath;
std::string unixshell;
std::string getstrresult;  // the text GetStr answers
bool checkpaths = false;   // a folder list was read

// ---- The option keys with a value ----

// True when the text is one digit from '0' to `most`.
bool OneDigit(const std::string& s, char most) {
  // With `most` '2', "2" passes, "3" fails on the comparison, and both "" and "10" fail on their
  // length.
  return s.size() == 1 && s[0] >= '0' && s[0] <= most;
}

// True when the text is a whole number from 0 to 32767 (an optional sign,
// then decimal digits only).
bool SmallNumber(const std::string& s) {
  std::string_view digits = s;
  // std::from_chars takes a minus sign but no plus, so one leading plus is removed first: "+5"
  // gives 5, while "++5" still fails.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end test refuses trailing text, as in "12a", where parsing stops at the "a". A number too
  // large for an int fails through ec, while 32768 and -1 parse well and fail on the range.
  return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size() &&
         value >= 0 && value <= kMaxVOption;
}

// A key whose one string value must pass a test; a value that fails is
// reported with `message` and the setting becomes empty.
Key CheckedKey(const char* name, std::string& setting, bool (*valid)(const std::string&),
               const char* message) {
  // The handler keeps a reference to `setting`, so it must be given a variable that outlives the
  // key table, as the namespace's own settings do.
  return Key{name, ConfigReader::KeyHandler([&setting, valid, message](Reader& r) {
               r.GetNextString(setting, kOptionChars);
               r.SkipLine();
               // An empty value is accepted without a message and leaves the option unset. For
               // "-e" with the value 3, OneDigit fails against '2', the line is reported and
               // eoption ends up empty, not at its earlier value.
               if (!setting.empty() && !valid(setting)) {
                 r.LineError(message, setting);
                 setting.clear();
               }
             })};
}

std::vector<Key> Keys() {
  auto list = [](const char* name, StringList& l, bool* changed) {
    return Key{name, &l, ConfigReader::kNoFlags, changed};
  };
  // The folder keys share one flag, since EndTopLevel checks the lists together and needn't know
  // which key was read.
  auto folders = [](const char* name, StringList& l) {
    return Key{name, &l, ConfigReader::kNoFlags, &checkpaths};
  };
  // The capacity is passed per key because a search path needs far more room (4096) than the
  // options or the shell (128).
  auto text = [](const char* name, std::string& s, size_t capacity) {
    return Key{name, &s, kCommandKey, nullptr, capacity};
  };
  return {
      list("command_keys", keylist, &newkeylist),
      list("config_files", configlist, &newconfiglist),
      list("help_files", helplist, &newhelplist),
      list("delete_files", dellist, &newdellist),
      folders("config_folders", configfolders),
      folders("help_folders", helpfolders),
      folders("help_folder", helpfolders),
      folders("input_folders", texlist),
      {"text_editor", &KxExtras::textcreator, kCommandKey},
      {"html_browser", &htmlcreator, kCommandKey},
      {"auto_edit", &autoedit},
      {"auto_browse", &autobrowse},
      {"auto_quit", &autoquit},
      // The options reach the translator's command line, and the search
      // path and shell choose what runs: only the application's and the
      // user's own configuration files may set them.
      text("tth_options", tthoptions, kOptionChars),
      text("unix_path", unixpath, kUnixPathChars),
      text("unix_shell", unixshell, kOptionChars),
      {"-c", &coption},
      {"-d", &doption},
      {"-g", &goption},
      {"-i", &ioption},
      {"-L", &Loption},
      {"-n", &noption},
      {"-r", &roption},
      {"-t", &toption},
      {"-w", &woption},
      CheckedKey("-e", eoption, [](const std::string& s) { return OneDigit(s, '2'); },
                 "Bad -e number (must be 0..2) on line "),
      CheckedKey("-f", foption, [](const std::string& s) { return OneDigit(s, '9'); },
                 "Bad -f number (must be 0..9) on line "),
      CheckedKey("-v", voption, SmallNumber, "Bad -v number on line "),
  };
}

void BeginTopLevel() { checkpaths = false; }

// One folder key is enough to have all three lists checked; a read that met none skips the check.
void EndTopLevel() {
  if (checkpaths) FolderLists::CheckSearchPaths({&configfolders, &helpfolders, &texlist});
}

// The values go by position, and several neighbours have the same type, such as the two hooks at
// the end, so exchanging them would still compile.
ConfigReader::Application Describe() {
  return {kAppName, Keys(), &configdir, &defconfig, &configfolders, &localcfg, BeginTopLevel, EndTopLevel};
}

ConfigReader::Module configModule(Describe, SetDefaults);

// ---- The listing ----

void ShowKeyboardShortcuts() { Config::ShowKeyboardShortcuts(keylist); }

void ShowFilesAndFolders() {
  Config::ShowHeading(" Files and folders:");
  Config::ShowListLines({{"config_files   =", &configlist, true},
                         {"help_files     =", &helplist, true},
                         {"delete_files   =", &dellist}});
  Config::ShowFolderLines({{"config_folders =", &configfolders},
                           {"help_folders   =", &helpfolders},
                           {"input_folders  =", &texlist}});
  struct CodeLine {
    const char* label;
    Platform::OSType code;
  };
  for (const CodeLine& c : {CodeLine{"text_editor    = ", KxExtras::textcreator},
                            CodeLine{"html_browser   = ", htmlcreator}}) {
    TermIO::WriteString(c.label);
    ConfigReader::ShowOSType(c.code);
    TermIO::WriteLn();
  }
  struct FlagLine {
    const char* label;
    bool value;
  };
  for (const FlagLine& f : {FlagLine{"auto_edit      = ", autoedit},
                            FlagLine{"auto_browse    = ", autobrowse},
                            FlagLine{"auto_quit      = ", autoquit}}) {
    TermIO::WriteString(f.label);
    TermIO::WriteString(f.value ? "true" : "false");
    TermIO::WriteLn();
  }
  // This is the path as configured; the application's folder that GetStr appends is not shown.
  TermIO::WriteString("unix_path      = ");
  ConfigReader::ShowString(unixpath);
  TermIO::WriteLn();
  TermIO::WriteString("unix_shell     = ");
  ConfigReader::ShowString(unixshell);
  TermIO::WriteLn();
}

// On Mac OS X the translator's command line takes tth_options; the
// separate option keys were listed only elsewhere.
void ShowTtHOptions() {
  Config::ShowHeading(" TtH options:");
  if (LowLevel::osx) {
    TermIO::WriteString("tth_options = ");
    ConfigReader::ShowString(tthoptions);
    TermIO::WriteLn();
    return;
  }
  // Each row sets exactly one of `flag` and `value`. The loop tests only `flag` and otherwise
  // dereferences `value`, so a row with neither would crash.
  struct Switch {
    const char* key;
    const bool* flag;
    const std::string* value;
  };
  const Switch kOptions[] = {{"-c", &coption, nullptr}, {"-d", &doption, nullptr},
                             {"-e", nullptr, &eoption}, {"-f", nullptr, &foption},
                             {"-g", &goption, nullptr}, {"-i", &ioption, nullptr},
                             {"-L", &Loption, nullptr}, {"-n", &noption, nullptr},
                             {"-r", &roption, nullptr}, {"-t", &toption, nullptr},
                             {"-v", nullptr, &voption}, {"-w", &woption, nullptr}};
  for (const Switch& o : kOptions) {
    TermIO::WriteString(o.key);
    TermIO::WriteString(" = ");
    if (o.flag)
      TermIO::WriteString(*o.flag ? "true" : "false");
    else
      ConfigReader::ShowString(*o.value);
    TermIO::WriteLn();
  }
}

}  // namespace

// configdir and defconfig are left alone, because the shell sets them from its preferences and no
// key restores them. The text editor's code, which belongs to KxExtras, also keeps its value.
void SetDefaults() {
  localcfg.clear();
  newconfiglist = newhelplist = newdellist = newkeylist = false;
  // The loop runs over addresses; a list of the objects themselves would clear only copies.
  for (StringList* l : {&keylist, &configlist, &helplist, &dellist, &configfolders, &helpfolders,
                        &texlist})
    l->clear();
  htmlcreator = kDesktopBrowser;
  autoedit = autobrowse = autoquit = false;
  tthoptions.clear();
  unixpath = kDefaultUnixPath;
  unixshell = kDefaultShell;
  for (bool* b : {&coption, &doption, &goption, &ioption, &Loption, &noption, &roption, &toption,
                  &woption})
    *b = false;
  for (std::string* s : {&eoption, &foption, &voption}) s->clear();
  checkpaths = false;
}

void Init() { configModule.Init(); }

bool ReadConfig(std::string_view dir, std::string_view name, int16_t vol, int32_t dirID) {
  return configModule.ReadConfig(dir, name, vol, dirID);
}

const char* GetStr(std::string_view key) {
  if (LowLevel::Match(key, "unix_path")) {
    // The colon is added only after a non-empty path, since an empty entry in a Unix search path
    // means the current folder. With "/usr/bin:/bin" the result begins "/usr/bin:/bin:" and ends
    // with the application's folder. No slash is put between unxappdir and kUnixFolder, so
    // unxappdir has to end in one.
    getstrresult = unixpath.empty() ? "" : unixpath + ":";
    getstrresult += KxExtras::unxappdir + kUnixFolder;
  } else if (LowLevel::Match(key, "unix_shell")) {
    getstrresult = unixshell;
  } else {
    LowLevel::Warning4("GetStr bug: unexpected keyword (", std::string(key), ")", "");
    getstrresult.clear();
  }
  // Both keys answer from the same string, so a caller that needs path and shell together must
  // copy the first before asking for the second.
  return getstrresult.c_str();
}

void ShowConfig(int16_t section) {
  // The order of the procedures must match the section numbers 1 to 3 that callers pass.
  Config::ShowSections(section, {ShowKeyboardShortcuts, ShowFilesAndFolders, ShowTtHOptions});
}

}  // namespace KxwebConfig
