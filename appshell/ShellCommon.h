// The procedures that the application shells share: the menu items built
// from configuration lists (Config, Delete and Help entries), ticking
// items, the terminal's font and size, the Help files, the handlers of
// the required Apple events that do nothing or quit, and the program
// entry. Each shell describes its menus, its lists and its flags in one
// Shell record that these procedures work on.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AppleEvents.h"
#include "platform/Events.h"
#include "platform/Windows.h"
#include "support/ConfigReader.h"
#include "support/FileIO.h"

namespace ShellCommon {

using ConfigReader::StringList;

// The mark of a ticked menu item.
constexpr char kCheckMark = 18;
// The text of a separator line.
constexpr const char* kSeparator = "-";
constexpr int16_t kBeepDuration = 3;

struct MenuResource;
struct Submenu;
struct KeyMenu;
struct KeyEntry;

// The reader of a program's configuration files.
using ReadConfigProc = bool (*)(std::string_view dir, std::string_view name, int16_t vol,
                                int32_t dirID);

// What a shell is made of: its menus and items, its configuration, its
// preference items and the procedures of its own. The shared procedures
// below build, update and run the menus and the main loop from it.
struct Shell {
  // Menu ids and the items the shared procedures work on. The shell's own
  // menus run from the File menu to lastOwnMenu; tasks disable them, the
  // Help menu and, with disableAbout, the About item.
  struct Menus {
    int16_t appleMenu = 1;  // its first item opens the About box
    int16_t fileMenu = 2;
    int16_t editMenu = 3;
    int16_t configMenu = 0;
    int16_t lastOwnMenu = 0;
    int16_t helpMenu = 0;
    // The File menu's "Save Text", Delete and Quit items.
    int16_t saveTextItem = 0;
    int16_t deleteItem = 0;
    int16_t quitItem = 0;
    bool disableAbout = false;
    // The menus as the application's resources give them, and the
    // submenus besides Delete, Font, Size and Show.
    const std::vector<MenuResource>* resources = nullptr;
    const std::vector<Submenu>* submenus = nullptr;
    const std::vector<KeyMenu>* keyMenus = nullptr;
    // The Config menu's items, and the submenus.
    int16_t editLocalItem = 2;
    int16_t loadConfigItem = 3;
    int16_t defaultConfigItem = 5;
    int16_t showMenu = 20;
    int16_t fontMenu = 21;
    int16_t sizeMenu = 22;
    int16_t deleteMenu = 23;
  } menus;
  // The shell's configuration: lists, names, change flags, reader and
  // listing.
  struct Settings {
    const StringList* configlist = nullptr;
    const StringList* dellist = nullptr;
    const StringList* helplist = nullptr;
    const StringList* helpfolders = nullptr;
    const StringList* keylist = nullptr;
    std::string* configdir = nullptr;
    std::string* defconfig = nullptr;
    const std::string* localcfg = nullptr;
    bool* newconfiglist = nullptr;
    bool* newhelplist = nullptr;
    bool* newdellist = nullptr;
    bool* newkeylist = nullptr;
    ReadConfigProc readConfig = nullptr;
    void (*showConfig)(int16_t section) = nullptr;
    // The default name of "Save Text", replaced by the name chosen (null:
    // no default).
    std::string* saveName = nullptr;
    // The current document's path (empty when there is none): without a
    // default name, "Save Text" proposes NAME.txt beside it.
    std::function<std::string()> documentPath = nullptr;
  } config;
  // The shell's own procedures (null: none).
  struct Procedures {
    // The main loop's: the menus brought up to date, a choice of the
    // shell's own, a key without the command key, update and activate
    // events.
    void (*updateMenus)() = nullptr;
    void (*doOwnCommand)(int16_t menu, int16_t item) = nullptr;
    void (*doKey)(const Platform::EventRecord& ev) = nullptr;
    void (*serveWindow)(Platform::EventRecord& ev) = nullptr;
    // The bracket of a task (the Delete command's).
    void (*beginTool)() = nullptr;
    void (*endTool)() = nullptr;
    // Items of its own lists after the Delete entries (bases, formats),
    // and their rebuilding after a configuration file was read.
    void (*addOwnItems)() = nullptr;
    void (*rebuildOwnItems)() = nullptr;
    // Its own key variables cleared, and one entry applied (by default
    // ApplyKeyEntry).
    void (*clearOwnKeys)() = nullptr;
    void (*applyKey)(const KeyEntry& e) = nullptr;
    // A click in the content of its own window in front (not the
    // terminal's), and what each turn of the main loop does in front.
    void (*clickInWindow)(const Platform::EventRecord& ev) = nullptr;
    void (*eachTurn)() = nullptr;
    // What coming back to the front brings forward (in the main loop; the
    // shell's event check does it while work runs).
    void (*resumed)() = nullptr;
    // A Config item, when the shell does more around the reading than
    // DoConfig (null: DoConfig).
    void (*doConfig)(int16_t item) = nullptr;
    // A click in the close box of its own window (not the terminal's), in
    // front or behind, in the main loop or while work runs.
    void (*closeWindow)(Platform::WindowID w) = nullptr;
  } procs;
  // Preference items of the terminal's font and size and of smoothing.
  int16_t fontPref = 206;
  int16_t sizePref = 207;
  int16_t smoothingPref = 220;
  // The ticked Font and Size items; Quartz smoothing.
  int16_t currfont = 0;
  int16_t currsize = 0;
  bool qsmoothing = true;
  // The ending of the names that the Delete command deletes, cut to
  // maxEnding characters.
  std::string currext;
  size_t maxEnding = 32;
  // The local configuration file's name in the Config menu's Edit item.
  size_t maxLocalName = 63;
  // Counts of the items built from the lists.
  int16_t numconfigs = 0;
  int16_t fixeddels = 0;
  int16_t numdels = 0;
  int16_t syshelpitems = 0;  // the system's own Help items (none on Mac OS X)
  int16_t kxhelpitems = 0;
  // The main loop ends after its turn when this is set.
  bool quit = false;
  // A command key held down repeats its menu command (else only its
  // first press chooses it).
  bool repeatCommandKeys = false;
  // The modifier keys of the event that chose the current menu item.
  uint16_t modifiers = 0;
  // A task ended in the background and the user has not been told.
  bool notify = false;
};

// The arguments of the program, kept for the run time.
extern int argc;
extern char** argv;

// Appends one item per list entry (an empty entry: a disabled separator).
void AppendEntries(int16_t menu, const StringList& list);
// A separator and one item per entry, the entry matching `old` ticked
// (else the first); `ticked` is its name ("plain" for an empty list,
// which adds nothing). Answers the number of entries.
int16_t AddTickedEntries(int16_t menu, const StringList& list, const std::string& old,
                         std::string& ticked);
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

// ---- The About box ----

// The About box is dialog 128: an OK button and the program's lines of
// text (its name and version first). A program registers them at start.
constexpr int kAboutDialog = 128;
void SetAboutText(const std::vector<std::string>& lines);
// The Apple menu: item 1 shows the About box (the warning "Couldn't load
// DLOG/DITL 128 resource!" when the program registered none); other items
// do nothing.
void DoApple(int16_t item);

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
// Shows the item's command key with the Option modifier, or without it.
void SetItemOption(int16_t menu, int16_t item, bool withOption);
// Enables every item of the menu but its separators.
void EnableAllItems(int16_t menu);
// After help_files was read: the Help menu filled again, taken away when
// the list is empty, or made when it was missing.
void RebuildHelpMenu(Shell& shell);
// Makes the Help menu (of Mac OS X) with one item per help_files entry.
void MakeHelpMenu(Shell& shell);

// ---- One shell's menus, worked from its Shell record ----

// The Edit menu of every shell (items 1 to 13, the terminal's), followed
// by the shell's own items; the Config menu.
MenuResource EditMenu(int16_t id, std::vector<const char*> more = {});
MenuResource ConfigMenu(int16_t id);
// The menu bar from the resources: the menus before the submenus in
// order, the File menu ending with Quit, the Help menu when help_files names
// files, the submenus with the Delete, Font and Size submenus of every
// shell, attached; then the Delete entries, the shell's own items, the
// Config entries and the command keys.
void BuildMenus(Shell& shell);
// Removes every command key and applies the command_keys entries, each
// bad one reported and skipped; Quit always has its key (an entry for it
// is skipped).
constexpr char kQuitKey = 'Q';
void SetCommandKeys(Shell& shell);
// Ticks the Font and Size items of the preferences and the Edit items of
// automatic clearing and smoothing.
void TickStartItems(Shell& shell);
// Before a menu is shown: every item of the shell's menus and Help items
// enabled, then "Save Text" (terminal in front with text), Delete (items
// to choose), the Edit items and the Config menu's "Edit" item named
// after the local file read (enabled only then).
void UpdateSharedItems(Shell& shell);
// After a configuration file was read: the lists it named rebuilt (the
// shell's own first), its Config item ticked (`ticked`, "" for none).
void RebuildMenus(Shell& shell, const std::string& ticked);
// A Config item: Edit Local opens the local file in the text editor; the
// reading items read a file and rebuild what it changed. `beforeRead`,
// when given, runs once the file to read is known, before the terminal
// is cleared. True when a file was read.
bool DoConfig(Shell& shell, int16_t item, void (*beforeRead)() = nullptr);
// A Config item as the shell takes it: its own procedure, else DoConfig.
void ChooseConfigItem(Shell& shell, int16_t item);
// A choice in the Apple menu, the File or Edit menu's shared items or the
// Config, Help, Show, Font, Size or Delete menus; false for any other
// choice.
bool DoSharedCommand(Shell& shell, int16_t menu, int16_t item);
// A menu choice (menu << 16 | item; 0 does nothing): the shared items, or
// the shell's own.
void DoMenuCommand(Shell& shell, int32_t choice);
// An open dialog for one document (its "Do all files" means nothing
// here) whose folder becomes current; false when none was chosen.
bool ChooseFile(const char* title, const char* prompt,
                const std::function<bool(const std::string&)>& filter, FileIO::FileLocation& loc);

// ---- Documents remembered in the preferences ----

// Whether a run takes up the current documents an earlier run left in
// the preferences: not in the console, where a script's tool would take
// them, from another folder maybe, without asking.
bool RestoresCurrentDocuments();

// A document remembered in preference item `pref`: a full colon path, a
// path relative to the application folder (beginning with ":") or, with
// `olderForm`, a bare name whose volume and folder are items pref + 1 and
// pref + 2. Its folder must exist, and with `fileMustExist` the file
// too. False (and an empty name) otherwise. The preferences are open.
bool RestoreDocument(int16_t pref, bool olderForm, bool fileMustExist, std::string& name,
                     int16_t& vol, int32_t& dir);
// What such an item becomes for a document at quit: "" when there is
// none or its file is gone; a path relative to the application folder
// when it lies there. False when the folder cannot be named (the item
// then stays as it is).
bool DocumentToStore(const std::string& name, int16_t vol, int32_t dir, std::string& stored);
// Puts that form of the document into item `pref` of the open
// preferences; the item stays as it is when the folder cannot be named,
// and in a console run (which does not take up the remembered
// documents) when there is no document.
void StoreDocument(int16_t pref, const std::string& name, int16_t vol, int32_t dir);

// ---- The Edit menu, the same in the font application and the HTML
// front end ----

constexpr int16_t kShowItem = 1;  // the Config menu's, carrying the Show submenu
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

// A Config item that reads a file: `loadItem` a file chosen in the open
// dialog, the default file's item, and the config_files entries after
// it, each read into the cleared terminal in front. True when a file was
// read; `ticked` is then the name of the Config item to tick ("" after a
// chosen file). `beforeRead` (when given) runs once there is a file to
// read, before the terminal is cleared.
bool ReadConfigItem(const Shell& shell, int16_t item, int16_t loadItem, ReadConfigProc read,
                    const std::string& configdir, std::string& ticked,
                    void (*beforeRead)() = nullptr);
// A Show item: section item - 1 of the settings in the cleared terminal
// in front, under the busy cursor, with the interruption flag cleared and
// the next poll due at once.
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
  bool ignored = false;  // the Quit item, whose key is always Ctrl+Q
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
// whose folder becomes current. With a default name the dialog offers it
// and the name chosen replaces it; without one, NAME.txt beside the
// document that `documentPath` names, when it names one.
void SaveText(std::string* defaultName = nullptr, const std::function<std::string()>& documentPath = {});
// Text smoothing on or off (systems after 10.1.4): the flag, the
// preference, every window redrawn (the terminal, the View window); the
// item ticked by the flag.
// The description the smoothing switch is kept under in the preferences.
inline constexpr const char* kSmoothingLabel = "Text smoothing?";
void SwitchSmoothing(bool& qsmoothing, int16_t prefID, int16_t menu, int16_t item);
// The files of the current folder whose names end with the extension in
// any case, in the order of their names.
std::vector<std::string> FilesEndingWith(std::string_view ext);
// A Delete item: asks for a file whose name ends with the ending; deletes
// it, or with "Do all files" every such file of its folder, between the
// shell's begin and end of work (either may be null).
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
