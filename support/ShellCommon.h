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
#include <vector>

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

// ---- Menus as the application's resources give them ----

struct MenuResource {
  int16_t id;
  const char* title;
  std::vector<const char*> items;  // "-" for a separator
};
// An item that carries a submenu.
struct Submenu {
  int16_t menu, item, submenu;
};
// Puts the menu into the menu bar with its items.
void LoadMenu(const MenuResource& r);
void AttachSubmenus(const std::vector<Submenu>& submenus);
void SetItemText(int16_t menu, int16_t item, const std::string& text);
void EnableItem(int16_t menu, int16_t item, bool on);
// Enables every item of the menu but its separators.
void EnableAllItems(int16_t menu);
// After help_files was read: the Help menu filled again, taken away when
// the list is empty, or made when it was missing.
void RebuildHelpMenu(Shell& shell);
// Makes the Help menu (of Mac OS X) with one item per help_files entry.
void MakeHelpMenu(Shell& shell);

// ---- The Edit menu, the same in the font application and the HTML
// front end ----

constexpr int16_t kCopyItem = 4;
constexpr int16_t kClearItem = 6;
constexpr int16_t kAutoClearItem = 7;
constexpr int16_t kCopyAllItem = 9;
constexpr int16_t kFontItem = 10;
constexpr int16_t kSizeItem = 11;
constexpr int16_t kColorsItem = 12;
constexpr int16_t kSmoothingItem = 13;
// Enables the items by the state of the terminal window.
void UpdateEditItems(int16_t editMenu);
// Carries out a choice of these items; false for any other item.
bool DoEditCommand(int16_t editMenu, int16_t item, bool& qsmoothing, int16_t smoothingPref);

// ---- The Config and Show menus ----

// The reader of a program's configuration files.
using ReadConfigProc = bool (*)(std::string_view dir, std::string_view name, int16_t vol,
                                int32_t dirID);
// A Config item that reads a file: `loadItem` a file chosen in the open
// dialog, the default file's item, and the config_files entries after
// it, each read into the cleared terminal in front. True when a file was
// read; `ticked` is then the name of the Config item to tick ("" after a
// chosen file).
bool ReadConfigItem(const Shell& shell, int16_t item, int16_t loadItem, ReadConfigProc read,
                    const std::string& configdir, std::string& ticked);
// A Show item: section item - 1 of the settings in the cleared terminal
// in front.
void ShowSettings(int16_t item, void (*showConfig)(int16_t section));

// Opens a file in the text editor (the application of the text creator).
void EditInEditor(const std::string& name, int16_t vol, int32_t dir);

// ---- Command keys ----

// A menu that command_keys entries may name, by its word.
struct KeyMenu {
  const char* word;
  int16_t id;
};
// One command_keys entry: the item and its key (0: no key).
struct KeyEntry {
  int16_t menu = 0;
  int16_t item = 0;
  char key = 0;
  bool ignored = false;  // the Quit item, which Mac OS X's application menu has
};
// Parses "menu,item[,key]": the menu by its word, the item by its number
// or the beginning of its text, the key as one character or "$" and
// hexadecimal digits. Answers the reason when the entry is bad (for
// BadEntry), else null.
const char* ParseKeyEntry(std::string_view entry, const std::vector<KeyMenu>& menus,
                          int16_t fileMenu, KeyEntry& e);
// Gives the item its key in upper case, unless the item is a separator or
// carries a submenu, or the key is a control code.
void ApplyKeyEntry(const KeyEntry& e);
// Removes the command keys of every item of the menus.
void ClearCommandKeys(const std::vector<KeyMenu>& menus);

// ---- Commands that the shells share ----

// The save dialog "Save text": the terminal's text into the chosen file,
// whose folder becomes current.
void SaveText();
// Quartz text smoothing on or off (systems after 10.1.4): the flag, the
// preference, the terminal redrawn; the item ticked by the flag.
void SwitchSmoothing(bool& qsmoothing, int16_t prefID, int16_t menu, int16_t item);
// The files of the current folder whose names end with the extension in
// any case, in the order of their names.
std::vector<std::string> FilesEndingWith(std::string_view ext);
// A Delete item: asks for a file whose name ends with the ending; deletes
// it, or with "Do all files" every such file of its folder, between the
// shell's begin and end of work.
void DoDelete(const std::string& ending, void (*begin)(), void (*end)());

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
