// The procedures that the application shells share: the menu items built
// from configuration lists (Config, Delete and Help entries), ticking
// items, the terminal's font and size, the Help files, the handlers of
// the required Apple events that do nothing or quit, and the program
// entry. Each shell describes its menus, its lists and its flags in one
// Shell record that these procedures work on.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/AppleEvents.h"
#include "support/ConfigReader.h"

namespace ShellCommon {

using ConfigReader::StringList;

// The mark of a ticked menu item.
constexpr char kCheckMark = 18;
// The text of a separator line.
constexpr const char* kSeparator = "-";
constexpr int16_t kBeepDuration = 3;

struct Shell {
  // Menu ids.
  int16_t configMenu = 0;
  int16_t deleteMenu = 0;
  int16_t helpMenu = 0;
  // The Config item of the default file; the entries follow it.
  int16_t defaultConfigItem = 5;
  // The shell's configuration lists and names.
  const StringList* configlist = nullptr;
  const StringList* dellist = nullptr;
  const StringList* helplist = nullptr;
  const StringList* helpfolders = nullptr;
  const std::string* defconfig = nullptr;
  // Counts of the items built from the lists.
  int16_t numconfigs = 0;
  int16_t fixeddels = 0;
  int16_t numdels = 0;
  int16_t syshelpitems = 0;  // the system's own Help items (none on Mac OS X)
  int16_t kxhelpitems = 0;
  // The main loop ends after its turn when this is set.
  bool quit = false;
};

// The arguments of the program, kept for the run time.
extern int argc;
extern char** argv;

// Appends one item per list entry (an empty entry: a disabled separator).
void AppendEntries(int16_t menu, const StringList& list);
// Ticks or unticks an item.
void CheckItem(int16_t menu, int16_t item, bool ticked);
bool ItemTicked(int16_t menu, int16_t item);
std::string ItemText(int16_t menu, int16_t item);
int16_t CountItems(int16_t menu);

// One Config item per config_files entry after the default file's item,
// which is ticked.
void AddConfigs(Shell& shell);
// The Delete menu's own items stay; one item per delete_files entry.
void AddDeletes(Shell& shell);
// One Help item per help_files entry.
void AddHelp(Shell& shell);
// Ticks the Config item of the named file: the default file's, else the
// first config_files entry that matches; none when nothing matches.
void TickConfig(Shell& shell, std::string_view name);
// Ticks the first item whose text is the preference's text; when none
// is, item 1, whose text becomes the preference.
void TickMenuItem(int16_t menu, int16_t prefID, int16_t& ticked);
// A choice in the Font or Size menu: ticks it, stores its text as the
// preference and gives the terminal the new font or size.
void DoFontOrSize(int16_t item, int16_t menu, int16_t prefID, int16_t& ticked);
// Enables the shell's own Help items.
void EnableHelpItems(const Shell& shell);
// The file of a Help item: its help_files entry, a bare name looked up
// in the help_folders (relative to the application folder) and taken
// from the first that has it, else as written. Empty for an item with no
// entry.
std::string HelpFile(const Shell& shell, int16_t item);
// Shows the file of a Help item in the cleared terminal.
void DoHelp(const Shell& shell, int16_t item);

// True when a is a beginning of b ignoring case (an empty a only
// matches an empty b).
bool PartialMatch(std::string_view a, std::string_view b);
// A bad command_keys entry: beep, "*** WARNING ***", the reason and the
// entry.
void BadEntry(std::string_view reason, std::string_view entry);
// True when the name ends with the extension, ignoring case (the name
// filter of the open dialogs).
bool EndsWithExtension(std::string_view name, std::string_view ext);

// The menu and item of a command key (menu << 16 | item); 0 when no
// enabled item of an enabled menu has it.
int32_t MenuKey(char key);

// Apple-event handlers that do nothing, and the one that quits.
int16_t HandleOpenApp(const Platform::AppleEvent& event);
int16_t HandlePrintDocs(const Platform::AppleEvent& event);
int16_t HandleQuitApp(Shell& shell, const Platform::AppleEvent& event);

// The program entry: keeps the arguments and runs the shell's module
// body; returns 0.
int main(int count, char** vector, void (*body)());

}  // namespace ShellCommon
