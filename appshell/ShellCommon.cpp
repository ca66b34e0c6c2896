/*
 * Builds, updates and runs the menus of an application shell from one Shell record. BuildMenus
 * loads the menu bar, appends the items of the configuration lists and applies the command keys;
 * afterwards DoMenuCommand splits a choice into menu and item and tries DoSharedCommand before the
 * shell's own procedure. A Config choice reads a file through DoConfig, and RebuildMenus then
 * renews the lists whose change flags are set. Item numbers count from 1 and are turned into list
 * positions by subtraction, so the menus, the lists and the counts in the record must stay in
 * step.
 */
#include "appshell/ShellCommon.h"

#include <algorithm>
#include <filesystem>

#include "platform/ConsoleFrontend.h"
#include "platform/Dialogs.h"
#include "platform/Fonts.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "support/ConfigReader.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"
#include "support/UnixPaths.h"

namespace ShellCommon {

// Both are filled by main below before the shell's body runs, which takes no arguments itself.
int argc = 0;
char** argv = nullptr;

namespace {

// A missing menu, or a number outside 1 to the item count, gives null, and the callers then do
// nothing. The pointer goes into the menu's item vector, so it must not be kept while items are
// added or removed.
Platform::MenuItem* Item(int16_t menu, int16_t item) {
  Platform::Menu* m = Platform::GetMenu(menu);
  if (!m || item < 1 || size_t(item) > m->items.size()) return nullptr;
  return &m->items[size_t(item - 1)];
}

void Append(int16_t menu, const std::string& text) {
  Platform::Menu* m = Platform::GetMenu(menu);
  if (!m) return;
  Platform::MenuItem item;
  // An empty entry still takes up an item. If it were dropped, the item numbers after it would no
  // longer lead to the right list entries.
  item.text = text.empty() ? kSeparator : text;
  item.enabled = !text.empty();
  m->items.push_back(item);
}

}  // namespace

void AppendEntries(int16_t menu, const StringList& list) {
  for (const auto& node : list) Append(menu, node.str);
}

int16_t AddTickedEntries(int16_t menu, const StringList& list, const std::string& old,
                         std::string& ticked) {
  if (list.empty()) {
    ticked = "plain";
    return 0;
  }
  // The menu must already be in the menu bar here, as the pointer is used without a test.
  Platform::GetMenu(menu)->items.push_back({kSeparator, false});
  // Counted once the separator is in: a menu that had 4 items now has 5, so the first entry
  // becomes item 6.
  int16_t first = CountItems(menu) + 1;
  AppendEntries(menu, list);
  size_t k = 0;
  while (k < list.size() && !LowLevel::Match(list[k].str, old)) ++k;
  if (k == list.size()) k = 0;
  ticked = list[k].str;
  CheckItem(menu, int16_t(first + k), true);
  return int16_t(list.size());
}

// An item that does not exist is passed over, so a remembered number of 0 (nothing ticked yet) may
// be handed in.
void CheckItem(int16_t menu, int16_t item, bool ticked) {
  if (Platform::MenuItem* i = Item(menu, item)) i->mark = ticked ? kCheckMark : 0;
}

bool ItemTicked(int16_t menu, int16_t item) {
  const Platform::MenuItem* i = Item(menu, item);
  return i && i->mark == kCheckMark;
}

std::string ItemText(int16_t menu, int16_t item) {
  const Platform::MenuItem* i = Item(menu, item);
  return i ? i->text : "";
}

int16_t CountItems(int16_t menu) {
  const Platform::Menu* m = Platform::GetMenu(menu);
  return m ? int16_t(m->items.size()) : 0;
}

// The entries have to follow the default item directly, because TickConfig and ReadConfigItem work
// out list positions from the distance to it. With the default at item 5, the first entry is item
// 6. Separators are counted in numconfigs as well, since they use up numbers.
void AddConfigs(Shell& shell) {
  shell.numconfigs = 0;
  for (const auto& node : *shell.config.configlist) {
    ++shell.numconfigs;
    Append(shell.menus.configMenu, node.str);
  }
  CheckItem(shell.menus.configMenu, shell.menus.defaultConfigItem, true);
}

void AddDeletes(Shell& shell) {
  // Taken before the entries are appended. RebuildMenus cuts the menu back to this count before it
  // calls here again, so the number comes out the same each time.
  shell.fixeddels = CountItems(shell.menus.deleteMenu);
  shell.numdels = 0;
  for (const auto& node : *shell.config.dellist) {
    ++shell.numdels;
    Append(shell.menus.deleteMenu, node.str);
  }
}

void AddHelp(Shell& shell) {
  // The system's Help menu is gone on Mac OS X: every item is the shell's.
  shell.syshelpitems = 0;
  shell.kxhelpitems = 0;
  for (const auto& node : *shell.config.helplist) {
    ++shell.kxhelpitems;
    // A path (colon or Unix form) shows as its file's name.
    size_t cut = node.str.find_last_of(":/", node.str.size() > 1 ? node.str.size() - 2 : 0);
    // The search for the cut begins one character before the end, so a closing separator is not
    // taken for it: "docs/fonts/" shows as "fonts/". Cutting at the last slash would leave an
    // empty text, which Append makes into a separator line.
    Append(shell.menus.helpMenu, cut == std::string::npos ? node.str : node.str.substr(cut + 1));
  }
}

void TickConfig(Shell& shell, std::string_view name) {
  const int16_t first = shell.menus.defaultConfigItem;
  // The default item and all entries lose their ticks first, so that at most one item is ticked
  // afterwards.
  for (int16_t item = first; item <= first + shell.numconfigs; ++item)
    CheckItem(shell.menus.configMenu, item, false);
  // The default file goes before the list: when an entry has the same name, only the default item
  // is ticked.
  if (LowLevel::Match(name, *shell.config.defconfig)) {
    CheckItem(shell.menus.configMenu, first, true);
    return;
  }
  int16_t item = first;
  for (const auto& node : *shell.config.configlist) {
    // Advanced for empty entries too, which are separators in the menu and have numbers of their
    // own.
    ++item;
    if (!node.str.empty() && LowLevel::Match(name, node.str)) {
      CheckItem(shell.menus.configMenu, item, true);
      return;
    }
  }
}

// Adds a tick without taking an earlier one away, so it belongs on a menu in which nothing is
// ticked yet. The number left in `ticked` is what DoFontOrSize later unticks.
void TickMenuItem(int16_t menu, int16_t prefID, int16_t& ticked) {
  constexpr size_t kMaxItemText = 32;
  Prefs::OpenPrefs();
  // At most 32 characters of the preference are compared with the whole item text, so only an item
  // of up to 32 characters can match.
  std::string want = Prefs::GetPrefSTR(prefID).substr(0, kMaxItemText);
  for (int16_t item = 1; item <= CountItems(menu); ++item)
    if (ItemText(menu, item) == want) {
      CheckItem(menu, item, true);
      ticked = item;
      // This way out skips the closing at the end, so it has to close the preferences itself.
      Prefs::ClosePrefs();
      return;
    }
  // Nothing matched. Storing the text of item 1 makes the preference agree with the tick, and the
  // next start finds it directly.
  CheckItem(menu, 1, true);
  ticked = 1;
  Prefs::PutPrefSTR(prefID, "", ItemText(menu, 1));
  Prefs::ClosePrefs();
}

void DoFontOrSize(int16_t item, int16_t menu, int16_t prefID, int16_t& ticked) {
  // Choosing the ticked item again writes no preference and leaves the terminal alone.
  if (item == ticked) return;
  CheckItem(menu, ticked, false);
  CheckItem(menu, item, true);
  ticked = item;
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(prefID, "", ItemText(menu, item));
  Prefs::ClosePrefs();
  // The call is given neither font nor size, so the choice is stored and the preferences are
  // closed before it.
  TermIO::NewFontOrSize();
}

void EnableHelpItems(const Shell& shell) {
  for (int16_t item = 1; item <= CountItems(shell.menus.helpMenu); ++item)
    if (item > shell.syshelpitems && ItemText(shell.menus.helpMenu, item) != kSeparator)
      Platform::EnableMenuItem(shell.menus.helpMenu, item);
}

std::string HelpFile(const Shell& shell, int16_t item) {
  // List entries and menu items run in parallel, separators included: with no system items, item 3
  // is the third entry, element 2 of the list.
  int16_t index = int16_t(item - shell.syshelpitems);
  if (index < 1 || size_t(index) > shell.config.helplist->size()) return "";
  const std::string& entry = (*shell.config.helplist)[size_t(index - 1)].str;
  // Only a bare name is looked up in the folders. The empty text of a separator is returned as it
  // is, and DoHelp takes that as nothing to show.
  if (entry.empty() || !KxExtras::NoPath(entry) || !shell.config.helpfolders) return entry;
  for (const auto& folder : *shell.config.helpfolders) {
    if (folder.str.empty()) continue;
    // Folder and name are joined with nothing between them, so a folder entry must end with its
    // own path separator.
    std::string path = folder.str + entry;
    if (FileIO::FileExists(path, LowLevel::appVol, LowLevel::appDir)) return path;
  }
  return entry;
}

void DoHelp(const Shell& shell, int16_t item) {
  std::string file = HelpFile(shell, item);
  if (file.empty()) return;
  TermIO::ClearTerm();
  Platform::SelectWindow(TermIO::termWindow);
  TermIO::DisplayFile(file, LowLevel::appVol, LowLevel::appDir);
}

bool PartialMatch(std::string_view a, std::string_view b) {
  // An empty string begins every other string, so it is settled apart; otherwise it would match
  // the first item tried.
  if (a.empty()) return b.empty();
  // The length test comes first and keeps the comparison from running past the end of b.
  return a.size() <= b.size() && ConfigReader::FastMatch(a, b, a.size());
}

void BadEntry(std::string_view reason, std::string_view entry) {
  Platform::SysBeep(kBeepDuration);
  // Ends a line that is partly written, so that the warning starts on a line of its own.
  if (TermIO::CharsOnLine() != 0) TermIO::WriteLn();
  TermIO::WriteString("*** WARNING ***");
  TermIO::WriteLn();
  TermIO::WriteString(reason);
  TermIO::WriteString(" in command_keys entry: ");
  TermIO::WriteString(entry);
  TermIO::WriteLn();
}

bool EndsWithExtension(std::string_view name, std::string_view ext) {
  // The length is tested before the subtraction, which would wrap around to a huge position for a
  // name shorter than the extension.
  return name.size() >= ext.size() &&
         ConfigReader::FastMatch(name.substr(name.size() - ext.size()), ext, ext.size());
}

// ---- Menus ----

void LoadMenu(const MenuResource& r) {
  Platform::Menu& m = Platform::InsertMenu(r.id, r.title);
  m.items.reserve(m.items.size() + r.items.size());
  for (const char* text : r.items) {
    Platform::MenuItem& item = m.items.emplace_back();
    item.text = text;
    // The string_view makes this a comparison of characters; two plain char pointers would be
    // compared by address.
    item.enabled = std::string_view(text) != kSeparator;
  }
}

// Finds its items by number, so it has to run after the menus that carry the submenus are loaded.
// A row whose item is missing is passed over.
void AttachSubmenus(const std::vector<Submenu>& submenus) {
  for (const Submenu& s : submenus)
    if (Platform::MenuItem* item = Item(s.menu, s.item)) item->submenu = s.submenu;
}

void SetItemText(int16_t menu, int16_t item, const std::string& text) {
  if (Platform::MenuItem* i = Item(menu, item)) i->text = text;
}

void SetItemOption(int16_t menu, int16_t item, bool withOption) {
  if (Platform::MenuItem* i = Item(menu, item)) i->withOption = withOption;
}

void EnableItem(int16_t menu, int16_t item, bool on) {
  if (on)
    Platform::EnableMenuItem(menu, item);
  else
    Platform::DisableMenuItem(menu, item);
}

void EnableAllItems(int16_t menu) {
  for (int16_t item = 1; item <= CountItems(menu); ++item)
    if (ItemText(menu, item) != kSeparator) Platform::EnableMenuItem(menu, item);
}

void MakeHelpMenu(Shell& shell) {
  Platform::InsertMenu(shell.menus.helpMenu, "Help");
  AddHelp(shell);
}

void RebuildHelpMenu(Shell& shell) {
  Platform::Menu* help = Platform::GetMenu(shell.menus.helpMenu);
  if (help && !shell.config.helplist->empty()) {
    // AddHelp only appends, so the old items go first. Otherwise HelpFile would look up the wrong
    // entries for the item numbers.
    help->items.clear();
    AddHelp(shell);
  } else if (help) {
    Platform::DeleteMenu(shell.menus.helpMenu);
    shell.kxhelpitems = 0;
  } else if (!shell.config.helplist->empty()) {
    MakeHelpMenu(shell);
  }
}

void UpdateEditItems(int16_t editMenu) {
  constexpr int32_t kFirstSmoothingSystem = 0x1015;  // Mac OS X 10.1.5
  Platform::WindowID term = TermIO::termWindow;
  // A termWindow of 0 stands for no terminal and must not count as being in front.
  bool termFront = term != 0 && Platform::FrontWindow() == term;
  // Undo, Cut and Paste in the order of EditMenu. They stay disabled, and DoEditCommand has no
  // case for them.
  for (int16_t item : {1, 3, 5}) EnableItem(editMenu, item, false);
  EnableItem(editMenu, kCopyItem, termFront && TermIO::TextSelected());
  for (int16_t item : {kClearItem, kCopyAllItem})
    EnableItem(editMenu, item, termFront && !TermIO::TermEmpty());
  for (int16_t item : {kAutoClearItem, kFontItem, kSizeItem, kColorsItem})
    EnableItem(editMenu, item, termFront);
  EnableItem(editMenu, kSmoothingItem, LowLevel::sysversion >= kFirstSmoothingSystem);
}

bool DoEditCommand(int16_t editMenu, int16_t item, bool& qsmoothing, int16_t smoothingPref) {
  switch (item) {
    case kCopyItem:
      TermIO::CopySelectedText();
      return true;
    case kClearItem:
      TermIO::ReallyClear();
      return true;
    case kAutoClearItem:
      TermIO::ToggleAutoClear();
      // The tick is taken from the flag after the toggle, so the two cannot drift apart.
      CheckItem(editMenu, kAutoClearItem, TermIO::autoclear);
      return true;
    case kCopyAllItem:
      TermIO::CopyAllText();
      return true;
    case kColorsItem:
      TermIO::ChangeColors();
      return true;
    case kSmoothingItem:
      SwitchSmoothing(qsmoothing, smoothingPref, editMenu, kSmoothingItem);
      return true;
    // Items from 14 on, which a shell adds through EditMenu, arrive here as well. The false answer
    // is what lets DoMenuCommand pass them to the shell's own procedure.
    default:
      return false;
  }
}

namespace {

// A clear terminal window in front, its updates served.
void ClearTerminalInFront() {
  TermIO::ClearTerm();
  if (TermIO::termWindow == 0 || Platform::FrontWindow() == TermIO::termWindow) return;
  Platform::SelectWindow(TermIO::termWindow);
  LowLevel::UpdateProc();
}

}  // namespace

bool ReadConfigItem(const Shell& shell, int16_t item, int16_t loadItem, ReadConfigProc read,
                    const std::string& configdir, std::string& ticked, void (*beforeRead)()) {
  const int16_t defaultItem = shell.menus.defaultConfigItem;
  // Emptied at once, so that a cancelled dialog or an item with nothing to read leaves no name
  // from an earlier call.
  ticked.clear();
  if (item == loadItem) {
    // The title and message are shared variables, set anew before each GetFile because another
    // command may have left its own in them.
    FileIO::openTitle = "Load";
    FileIO::openMsg = '*';
    FileIO::FileLocation loc;
    if (!FileIO::GetFile(Platform::FourCC("TEXT"), "Load config file", nullptr, nullptr, loc))
      return false;
    KxExtras::SetDefaultDir(loc.vol, loc.dir);
    // Run only after the dialog gave a file, so cancelling has no effect on the shell's work or
    // the terminal's text.
    if (beforeRead) beforeRead();
    ClearTerminalInFront();
    // This object lives until the block is left, so it is in place for the whole of the read that
    // follows.
    ConfigReader::ChosenFile chosen(loc.name, loc.vol, loc.dir);
    return read("", loc.name, loc.vol, loc.dir);
  }
  // Entries are numbered on from the default item: with the default at 5, item 7 gives position 7
  // - 5 - 1 = 1, the second entry. The upper bound relies on numconfigs matching the list.
  if (item == defaultItem)
    ticked = *shell.config.defconfig;
  else if (item > defaultItem && item <= defaultItem + shell.numconfigs)
    ticked = (*shell.config.configlist)[size_t(item - defaultItem - 1)].str;
  // Other items, and a separator entry, have nothing to read.
  if (ticked.empty()) return false;
  if (beforeRead) beforeRead();
  ClearTerminalInFront();
  return read(configdir, ticked, LowLevel::appVol, LowLevel::appDir);
}

void ShowSettings(int16_t item, void (*showConfig)(int16_t section)) {
  ClearTerminalInFront();
  // A long listing polls for Ctrl-C at once and from a clear flag, under
  // the busy cursor.
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  LowLevel::WatchCursor();
  TermIO::BeginFastDisplay();
  showConfig(int16_t(item - 1));
  TermIO::EndFastDisplay();
  LowLevel::ArrowCursor();
}

void EditInEditor(const std::string& name, int16_t vol, int32_t dir) {
  KxExtras::EditDocument(name, vol, dir, 0);
}

// ---- Command keys ----

namespace {

constexpr size_t kMaxItemDigits = 5;
constexpr int kCharCodes = 256;
constexpr uint8_t kLastSpecialCode = 31;

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The key field: nothing, one character, or "$" and hexadecimal digits.
const char* ParseKey(std::string_view field, char& key) {
  key = 0;
  // A field of one character is the key itself, even a lone "$"; only a longer field is read as
  // hexadecimal.
  if (field.size() <= 1) {
    if (!field.empty()) key = field[0];
    return nullptr;
  }
  if (field[0] != '$') return "Bad character";
  int value = 0;
  for (char c : field.substr(1)) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return "Bad hex number";
    value = value * 16 + digit;
    // Tested after each digit, so the value stays small however long the field is. "$1B" gives 1 *
    // 16 + 11 = 27, while "$100" reaches 256 and is refused.
    if (value >= kCharCodes) return "Bad hex number";
  }
  key = char(value);
  return nullptr;
}

}  // namespace

// Expects a fresh KeyEntry, because a menu or item of 0 is read as "not found yet". When a reason
// is returned, the entry may be half filled and must not be applied.
const char* ParseKeyEntry(std::string_view entry, const std::vector<KeyMenu>& menus,
                          int16_t fileMenu, KeyEntry& e) {
  size_t comma = entry.find(',');
  if (comma == std::string_view::npos) return "Missing data";
  std::string_view word = entry.substr(0, comma);
  for (const KeyMenu& m : menus)
    if (LowLevel::Match(word, m.word)) e.menu = m.id;
  if (e.menu == 0) return "Unknown menu";
  std::string_view rest = entry.substr(comma + 1);
  if (rest.empty()) return "Missing item name/number";
  comma = rest.find(',');
  // Without a second comma the count is npos, which takes the whole rest as the item field and
  // leaves the key field empty.
  std::string_view field = rest.substr(0, comma);
  std::string_view keyfield =
      comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  int16_t count = CountItems(e.menu);
  // An empty field, as in "Edit,,C", comes this way too, leaves n at 0 and ends as a bad item
  // number.
  if (field.empty() || AllDigits(field)) {
    int n = 0;
    // A longer field is not converted and fails the range test as 0. Five digits reach 99999 at
    // most, so n cannot overflow, and it is narrowed to 16 bits only after the test against the
    // count.
    if (field.size() <= kMaxItemDigits)
      for (char c : field) n = n * 10 + (c - '0');
    if (n < 1 || n > count) return "Bad item number";
    e.item = int16_t(n);
  } else if (e.menu == fileMenu && PartialMatch(field, "Quit")) {
    // This has to come before the search by name, which would find the Quit item. An entry that
    // gives Quit by its number is not caught here, but SetCommandKeys sets the key of Quit again
    // at its end.
    e.ignored = true;
    return nullptr;
  } else {
    // The first item that fits wins, so a short name may reach an earlier item than expected: in
    // the Edit menu "Copy" finds item 4 and not "Copy All", while "C" already stops at "Cut", item
    // 3.
    for (int16_t i = 1; i <= count && e.item == 0; ++i)
      if (PartialMatch(field, ItemText(e.menu, i))) e.item = i;
    if (e.item == 0) return "Unknown item name";
  }
  return ParseKey(keyfield, e.key);
}

void ApplyKeyEntry(const KeyEntry& e) {
  Platform::MenuItem* item = Item(e.menu, e.item);
  if (!item) return;
  // The key becomes unsigned before it is used as an index; where char is signed, "$C9" would
  // otherwise be -55 instead of 201.
  uint8_t code = uint8_t(e.key);
  // The rfind looks at position 0 only, so it asks whether the text begins with "-". Code 0, from
  // an entry without a key, does not count as a control code.
  bool special = item->text.rfind('-', 0) == 0 || item->submenu != 0 ||
                 (code >= 1 && code <= kLastSpecialCode);
  if (!special) item->cmdKey = char(LowLevel::mycap[code]);
}

void ClearCommandKeys(const std::vector<KeyMenu>& menus) {
  for (const KeyMenu& m : menus)
    if (Platform::Menu* menu = Platform::GetMenu(m.id))
      for (Platform::MenuItem& item : menu->items) item.cmdKey = 0;
}

// ---- Commands ----

void SaveText(std::string* defaultName, const std::function<std::string()>& documentPath) {
  FileIO::FileLocation loc, beside;
  std::string proposed = defaultName ? *defaultName : "";
  // The document is asked for only when there is no name to propose, so a default name takes
  // precedence over it.
  const std::string document = proposed.empty() && documentPath ? documentPath() : "";
  if (!document.empty()) {
    std::filesystem::path p(document);
    // For a document /work/page.html the dialog proposes page.txt and is given /work as its
    // folder. Without a document it gets no folder at all.
    proposed = p.stem().string() + ".txt";
    KxExtras::DirOfUnixPath(p.parent_path().string(), beside.vol, beside.dir);
  }
  // A cancelled dialog leaves before the default name and the current folder are changed.
  if (!FileIO::PutFile("Save text", proposed, document.empty() ? nullptr : &beside, loc)) return;
  if (defaultName) *defaultName = loc.name;
  KxExtras::SetDefaultDir(loc.vol, loc.dir);
  // A text that could not be saved (a full disk) fails a console run.
  if (!TermIO::SaveTerm(loc.name, loc.vol, loc.dir, KxExtras::textcreator, false)) Platform::ConsoleCommandFailed();
}

void SwitchSmoothing(bool& qsmoothing, int16_t prefID, int16_t menu, int16_t item) {
  constexpr int32_t kFirstSmoothingSystem = 0x1015;  // Mac OS X 10.1.5
  // On an older system neither the flag nor the preference is touched.
  if (LowLevel::sysversion >= kFirstSmoothingSystem) {
    qsmoothing = !qsmoothing;
    Prefs::OpenPrefs();
    Prefs::PutPrefSTR(prefID, kSmoothingLabel, qsmoothing ? "T" : "F");
    Prefs::ClosePrefs();
    if (qsmoothing)
      UnixCommands::QuartzSmoothingOn();
    else
      UnixCommands::QuartzSmoothingOff();
    // Every window draws its text anew: the terminal, the View window's
    // outline glyphs.
    for (Platform::WindowID w : Platform::WindowOrder()) Platform::InvalWindow(w);
    LowLevel::UpdateProc();
  }
  // Stands outside the test, so that the tick shows the flag whether it was switched or not.
  CheckItem(menu, item, qsmoothing);
}

std::vector<std::string> FilesEndingWith(std::string_view ext) {
  std::vector<std::string> list;
  // With an error code the iterator throws nothing: a folder that cannot be opened gives an empty
  // list, and an error on the way ends the walk with the names found so far.
  std::error_code ec;
  std::filesystem::directory_iterator it(KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir),
                                         ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // Kept apart from ec, so that one entry whose type cannot be read is skipped without ending
    // the loop.
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::string name = it->path().filename().string();
    if (EndsWithExtension(name, ext)) list.push_back(name);
  }
  // The folder's order is its names' order, as the catalog kept them.
  std::sort(list.begin(), list.end());
  return list;
}

namespace {

void DeleteOne(const std::string& name) {
  bool deleted = FileIO::DeleteFile(name, KxExtras::currVol, KxExtras::currDir) == FileIO::kNoErr;
  TermIO::WriteString(deleted ? "Deleted file: " : "Could NOT delete file: ");
  TermIO::WriteString(name);
  TermIO::WriteLn();
}

}  // namespace

// Cancelling the dialog returns before `begin`, so `end` is not called either. Once `begin` has
// run, each path reaches `end`, also after Esc or a file that could not be deleted.
void DoDelete(const std::string& ending, void (*begin)(), void (*end)()) {
  FileIO::openTitle = "Delete";
  FileIO::openMsg = ' ';
  FileIO::FileLocation loc;
  if (!FileIO::GetFile(Platform::FourCC("****"), "Delete", nullptr,
                       [&ending](const std::string& name) { return EndsWithExtension(name, ending); },
                       loc))
    return;
  // Needed before the work starts, since FilesEndingWith and DeleteOne both use the current folder
  // and are handed bare names.
  KxExtras::SetDefaultDir(loc.vol, loc.dir);
  if (begin) begin();
  if (FileIO::doallfiles) {
    // The names are gathered in full before the first deletion, so the folder does not change
    // while it is being walked.
    std::vector<std::string> list = FilesEndingWith(ending);
    if (list.empty()) {
      TermIO::WriteString("No " + ending + " files in current folder.");
      TermIO::WriteLn();
    }
    // Esc stops the deleting between two files.
    for (const std::string& name : list) {
      if (LowLevel::Poll()) break;
      DeleteOne(name);
    }
  } else {
    DeleteOne(loc.name);
  }
  if (end) end();
}

int32_t MenuKey(char key) {
  // The typed key and the item's key both go through mycap, so they are compared in the same form.
  char cap = char(LowLevel::mycap[uint8_t(key)]);
  // Menus are tried in the order of the menu bar, and when two enabled items share a key the first
  // one is chosen.
  for (const Platform::Menu& m : Platform::MenuBar()) {
    if (!m.enabled) continue;
    // The position counts from 0 and the item number from 1: the third item of menu 2 is answered
    // as 2 * 65536 + 3 = 131075, which DoMenuCommand takes apart again.
    for (size_t i = 0; i < m.items.size(); ++i)
      if (m.items[i].enabled && m.items[i].cmdKey != 0 &&
          LowLevel::mycap[uint8_t(m.items[i].cmdKey)] == uint8_t(cap))
        return (int32_t(m.id) << 16) | int32_t(i + 1);
  }
  return 0;
}

// ---- One shell's menus ----

MenuResource EditMenu(int16_t id, std::vector<const char*> more) {
  // The order is fixed by the constants from kCopyItem to kSmoothingItem: "Copy" must be the
  // fourth item and "Text Smoothing" the thirteenth. The shell's own items therefore begin at 14.
  MenuResource r{id,
                 "Edit",
                 {"Undo", "-", "Cut", "Copy", "Paste", "Clear", "Auto Clear", "-", "Copy All", "Font",
                  "Size", "Colors\xC9", "Text Smoothing"}};
  r.items.insert(r.items.end(), more.begin(), more.end());
  return r;
}

MenuResource ConfigMenu(int16_t id) {
  // The positions answer to kShowItem and to the defaults in Shell::Menus: Edit Local 2, Load 3,
  // Default 5. "Default" has to stay last, because AddConfigs appends the entries right after it.
  return {id, "Config", {"Show", "Edit Local", "Load Config File\xC9", "-", "Default"}};
}

namespace {

// The Font menu's most items taken from the installed families.
constexpr size_t kMaxFontFamilies = 40;

// The terminal's fonts: on a screen (a run that stays open for its user)
// the monospaced families fontconfig finds, so that the menu offers none
// the system lacks; the classic names where it finds none, drawn then
// with whatever the system has. A console run draws nothing and never
// loads the fonts: it offers the classic names and the preferred font,
// so that it leaves the preference a screen run chose as it is.
std::vector<std::string> TerminalFonts(int16_t fontPref) {
  std::vector<std::string> fonts;
  if (!Platform::CurrentFrontend().QuitsAfterDocuments()) fonts = Platform::InstalledFamilies(true);
  // Cut before the test for an empty list, so the classic names come in only when no family at all
  // was found.
  if (fonts.size() > kMaxFontFamilies) fonts.resize(kMaxFontFamilies);
  if (!fonts.empty()) return fonts;
  fonts = {"Courier", "Monaco"};
  Prefs::OpenPrefs();
  std::string preferred = Prefs::GetPrefSTR(fontPref);
  Prefs::ClosePrefs();
  if (!preferred.empty() && std::find(fonts.begin(), fonts.end(), preferred) == fonts.end())
    fonts.push_back(preferred);
  return fonts;
}

// A font preference the menu lacks (a classic name, the default Monaco
// among them) becomes the installed family it is drawn with, when the
// menu has that one; TickMenuItem takes the first item for any other.
void PreferOfferedFont(const Shell& shell) {
  Prefs::OpenPrefs();
  std::string want = Prefs::GetPrefSTR(shell.fontPref);
  std::string family = Platform::StandInFamily(want);
  auto offered = [&shell](const std::string& name) {
    for (int16_t item = 1; item <= CountItems(shell.menus.fontMenu); ++item)
      if (ItemText(shell.menus.fontMenu, item) == name) return true;
    return false;
  };
  if (!offered(want) && offered(family)) Prefs::PutPrefSTR(shell.fontPref, "", family);
  Prefs::ClosePrefs();
}

}  // namespace

void BuildMenus(Shell& shell) {
  Platform::ClearMenuBar();
  // The resources are loaded in two passes, parted by showMenu, so that Help takes its place
  // between the shell's menus and the submenus. A resource's id thus decides which pass loads it.
  for (const MenuResource& r : *shell.menus.resources)
    if (r.id < shell.menus.showMenu) LoadMenu(r);
  const Shell::Menus& m = shell.menus;
  if (!shell.config.helplist->empty()) MakeHelpMenu(shell);
  for (const MenuResource& r : *m.resources)
    if (r.id >= m.showMenu) LoadMenu(r);
  LoadMenu({m.fontMenu, "Font", {}});
  for (const std::string& font : TerminalFonts(shell.fontPref)) Platform::GetMenu(m.fontMenu)->items.emplace_back().text = font;
  LoadMenu({m.sizeMenu, "Size", {"9", "10", "12", "14", "18", "24"}});
  LoadMenu({m.deleteMenu, "Delete", {}});
  // All the menus named here are loaded by now, since the attaching goes by item number.
  AttachSubmenus({{m.fileMenu, m.deleteItem, m.deleteMenu},
                  {m.editMenu, kFontItem, m.fontMenu},
                  {m.editMenu, kSizeItem, m.sizeMenu},
                  {m.configMenu, kShowItem, m.showMenu}});
  if (m.submenus) AttachSubmenus(*m.submenus);
  AddDeletes(shell);
  if (shell.procs.addOwnItems) shell.procs.addOwnItems();
  AddConfigs(shell);
  // Comes last because a key entry may name any item by its text or number, including those just
  // built from the lists.
  SetCommandKeys(shell);
}

void SetCommandKeys(Shell& shell) {
  // Old keys are removed first, so an entry that is no longer in the list loses its effect when a
  // new configuration is read.
  ClearCommandKeys(*shell.menus.keyMenus);
  if (shell.procs.clearOwnKeys) shell.procs.clearOwnKeys();
  for (const auto& node : *shell.config.keylist) {
    // Declared inside the loop, so each entry starts with menu and item 0, as ParseKeyEntry needs.
    KeyEntry entry;
    if (const char* reason = ParseKeyEntry(node.str, *shell.menus.keyMenus, shell.menus.fileMenu, entry))
      BadEntry(reason, node.str);
    else if (entry.ignored)
      continue;
    else if (shell.procs.applyKey)
      shell.procs.applyKey(entry);
    else
      ApplyKeyEntry(entry);
  }
  // No system menu supplies Quit here: the File menu's Quit keeps Ctrl+Q.
  if (Platform::MenuItem* quit = Item(shell.menus.fileMenu, shell.menus.quitItem)) quit->cmdKey = kQuitKey;
}

void TickStartItems(Shell& shell) {
  PreferOfferedFont(shell);
  TickMenuItem(shell.menus.fontMenu, shell.fontPref, shell.currfont);
  TickMenuItem(shell.menus.sizeMenu, shell.sizePref, shell.currsize);
  CheckItem(shell.menus.editMenu, kAutoClearItem, TermIO::autoclear);
  CheckItem(shell.menus.editMenu, kSmoothingItem, shell.qsmoothing);
}

void UpdateSharedItems(Shell& shell) {
  // Everything is enabled first and the lines below take back what does not apply, so the order
  // matters. The loop runs over ids, and a number without a menu counts no items.
  for (int16_t menu = shell.menus.fileMenu; menu <= shell.menus.lastOwnMenu; ++menu) EnableAllItems(menu);
  EnableHelpItems(shell);
  bool termFront = TermIO::termWindow != 0 && Platform::FrontWindow() == TermIO::termWindow;
  EnableItem(shell.menus.fileMenu, shell.menus.saveTextItem, termFront && !TermIO::TermEmpty());
  // With neither fixed nor listed endings the submenu would be empty, so its item is disabled.
  EnableItem(shell.menus.fileMenu, shell.menus.deleteItem, shell.fixeddels + shell.numdels > 0);
  UpdateEditItems(shell.menus.editMenu);
  bool local = !shell.config.localcfg->empty();
  // A local file "my.cfg" gives "Edit my.cfg"; longer names are cut to maxLocalName characters.
  SetItemText(shell.menus.configMenu, shell.menus.editLocalItem,
              local ? "Edit " + shell.config.localcfg->substr(0, shell.maxLocalName) : "Edit Local");
  EnableItem(shell.menus.configMenu, shell.menus.editLocalItem, local);
}

void RebuildMenus(Shell& shell, const std::string& ticked) {
  if (shell.procs.rebuildOwnItems) shell.procs.rebuildOwnItems();
  if (*shell.config.newconfiglist) {
    // Keeps the items up to and including the default one, five by default, and drops the entries
    // of the old list before AddConfigs appends the new.
    Platform::GetMenu(shell.menus.configMenu)->items.resize(size_t(shell.menus.defaultConfigItem));
    AddConfigs(shell);
  }
  // Follows the rebuilding, as it relies on the new list and its count. It also runs when the list
  // is unchanged, to move the tick to the file just read.
  TickConfig(shell, ticked);
  if (*shell.config.newhelplist) RebuildHelpMenu(shell);
  if (*shell.config.newdellist) {
    Platform::GetMenu(shell.menus.deleteMenu)->items.resize(size_t(shell.fixeddels));
    AddDeletes(shell);
  }
  // After the other lists, so that key entries are matched against the renewed items.
  if (*shell.config.newkeylist) SetCommandKeys(shell);
}

// The four change flags are cleared before the reading, so a flag that is set afterwards comes
// from the file just read, and RebuildMenus renews only those lists. Nothing is rebuilt when the
// reading fails or is cancelled.
bool DoConfig(Shell& shell, int16_t item, void (*beforeRead)()) {
  if (item == shell.menus.editLocalItem) {
    if (!shell.config.localcfg->empty()) EditInEditor(*shell.config.localcfg, LowLevel::appVol, LowLevel::appDir);
    return false;
  }
  *shell.config.newconfiglist = *shell.config.newhelplist = *shell.config.newdellist = *shell.config.newkeylist = false;
  std::string ticked;
  if (!ReadConfigItem(shell, item, shell.menus.loadConfigItem, shell.config.readConfig,
                      *shell.config.configdir, ticked, beforeRead))
    return false;
  RebuildMenus(shell, ticked);
  return true;
}

void ChooseConfigItem(Shell& shell, int16_t item) {
  if (shell.procs.doConfig)
    shell.procs.doConfig(item);
  else
    DoConfig(shell, item);
}

bool DoSharedCommand(Shell& shell, int16_t menu, int16_t item) {
  if (menu == shell.menus.appleMenu) {
    DoApple(item);
    return true;
  }
  // Delete is answered as handled although nothing is done for it here. Other File items give
  // false and go on to the shell's own procedure.
  if (menu == shell.menus.fileMenu) {
    if (item == shell.menus.saveTextItem)
      SaveText(shell.config.saveName, shell.config.documentPath);
    else if (item == shell.menus.quitItem)
      shell.quit = true;
    // The Delete item carries its submenu.
    return item == shell.menus.saveTextItem || item == shell.menus.quitItem ||
           item == shell.menus.deleteItem;
  }
  if (menu == shell.menus.editMenu) return DoEditCommand(shell.menus.editMenu, item, shell.qsmoothing, shell.smoothingPref);
  if (menu == shell.menus.configMenu) {
    // The item counts as handled whether or not a file was read, so the result is not passed on.
    ChooseConfigItem(shell, item);
  } else if (menu == shell.menus.helpMenu) {
    DoHelp(shell, item);
  } else if (menu == shell.menus.showMenu) {
    ShowSettings(item, shell.config.showConfig);
  } else if (menu == shell.menus.fontMenu) {
    DoFontOrSize(item, shell.menus.fontMenu, shell.fontPref, shell.currfont);
  } else if (menu == shell.menus.sizeMenu) {
    DoFontOrSize(item, shell.menus.sizeMenu, shell.sizePref, shell.currsize);
  } else if (menu == shell.menus.deleteMenu) {
    // The item's text is itself the ending: an item ".log" deletes files whose names end in
    // ".log". The text is cut to maxEnding before it is used.
    shell.currext = ItemText(shell.menus.deleteMenu, item).substr(0, shell.maxEnding);
    DoDelete(shell.currext, shell.procs.beginTool, shell.procs.endTool);
  } else {
    return false;
  }
  return true;
}

void DoMenuCommand(Shell& shell, int32_t choice) {
  if (choice == 0) return;
  int16_t menu = LowLevel::MyHiWord(choice);
  int16_t item = LowLevel::MyLoWord(choice);
  // The shell's procedure sees only the choices that DoSharedCommand turned down, so it cannot
  // replace a shared command.
  if (!DoSharedCommand(shell, menu, item) && shell.procs.doOwnCommand)
    shell.procs.doOwnCommand(menu, item);
}

bool ChooseFile(const char* title, const char* prompt,
                const std::function<bool(const std::string&)>& filter, FileIO::FileLocation& loc) {
  FileIO::openTitle = title;
  FileIO::openMsg = '!';
  if (!FileIO::GetFile(Platform::FourCC("****"), prompt, nullptr, filter, loc) ||
      FileIO::doallfiles || loc.name.empty())
    return false;
  // Reached only with one chosen file; a cancelled dialog leaves the current folder as it was.
  KxExtras::SetDefaultDir(loc.vol, loc.dir);
  return true;
}

// ---- Documents remembered in the preferences ----

bool RestoresCurrentDocuments() { return !Platform::ConsoleIsFrontend(); }

bool RestoreDocument(int16_t pref, bool olderForm, bool fileMustExist, std::string& name,
                     int16_t& vol, int32_t& dir) {
  name.clear();
  std::string stored = Prefs::GetPrefSTR(pref);
  int16_t oldVol = Prefs::GetPrefINT16(int16_t(pref + 1));
  int32_t oldDir = Prefs::GetPrefINT32(int16_t(pref + 2));
  if (stored.empty()) return false;
  // A bare name tells nothing of its folder, so the volume and folder in the two items after it
  // are needed to find it.
  if (KxExtras::NoPath(stored)) {
    if (!olderForm || KxExtras::PathFromDirID(oldVol, oldDir).empty()) return false;
    if (fileMustExist && !FileIO::FileExists(stored, oldVol, oldDir)) return false;
    name = stored;
    vol = oldVol;
    dir = oldDir;
    return true;
  }
  // The candidates are tried in their order and the first that passes the test is taken; the rest
  // are not looked at.
  for (const std::string& unix : KxExtras::StoredPathCandidates(stored)) {
    std::filesystem::path p(unix);
    std::error_code ec;
    // A file that must exist answers for its folder too.
    if (!p.has_filename()) return false;
    if (fileMustExist ? !std::filesystem::is_regular_file(p, ec)
                      : !std::filesystem::is_directory(p.parent_path(), ec))
      continue;
    // The volume and folder are written only for a candidate that passed, so the failing ways out
    // leave the caller's values unchanged.
    KxExtras::DirOfUnixPath(p.parent_path().string(), vol, dir);
    name = p.filename().string();
    return true;
  }
  return false;
}

bool DocumentToStore(const std::string& name, int16_t vol, int32_t dir, std::string& stored) {
  stored.clear();
  // True with an empty text is a real result: StoreDocument then empties the item. Only false
  // tells it to leave the item alone.
  if (name.empty() || !FileIO::FileExists(name, vol, dir)) return true;
  std::string folder = KxExtras::PathFromDirID(vol, dir);
  if (folder.empty()) return false;
  stored = KxExtras::StoredDocumentPath(folder, name);
  return true;
}

void StoreDocument(int16_t pref, const std::string& name, int16_t vol, int32_t dir) {
  // A console run does not take up the remembered documents: an item of
  // one it did not work on stays as it was.
  if (name.empty() && !RestoresCurrentDocuments()) return;
  // A name whose file is gone still gets this far in a console run and empties the item; only an
  // empty name stops above.
  std::string stored;
  if (DocumentToStore(name, vol, dir, stored)) Prefs::PutPrefSTR(pref, "", stored);
}

int16_t HandleOpenApp(const Platform::AppleEvent&) { return Platform::noErr; }
int16_t HandlePrintDocs(const Platform::AppleEvent&) { return Platform::noErr; }

int16_t HandleQuitApp(Shell& shell, const Platform::AppleEvent&) {
  shell.quit = true;
  return Platform::noErr;
}

int main(int count, char** vector, void (*body)()) {
  // The arguments are put in place before the body is called, since it can reach them only through
  // these variables.
  argc = count;
  argv = vector;
  body();
  return 0;
}

// ---- The About box ----

namespace {

std::vector<std::string> aboutLines;
// Used for two things that share the number 1: the Apple menu's item that opens the box, and the
// OK button in it.
constexpr int16_t kAboutItem = 1;
constexpr uint32_t kAboutColor = 0xFFFFCE;  // a light yellow

}  // namespace

void SetAboutText(const std::vector<std::string>& lines) { aboutLines = lines; }

void DoApple(int16_t item) {
  if (item != kAboutItem) return;
  if (aboutLines.empty()) {
    LowLevel::Warning("Couldn't load DLOG/DITL 128 resource!");
    return;
  }
  Platform::Dialog d;
  d.id = kAboutDialog;
  // The title uses the first word of the first line: "Tool 2.0" gives "About Tool". A line without
  // a space is taken whole, as find then answers npos.
  d.title = "About " + aboutLines.front().substr(0, aboutLines.front().find(' '));
  // The button goes in before the text lines, because its place makes it item 1, the number that
  // defaultItem and the Esc case use.
  d.items.push_back({Platform::ItemKind::Button, "OK"});
  for (const std::string& line : aboutLines)
    d.items.push_back({Platform::ItemKind::StaticText, line, false});
  d.defaultItem = 1;
  d.contentColor = kAboutColor;
  LowLevel::DisableMenusProc();
  // Esc closes the box as its OK does.
  Platform::ModalDialog(d, [](Platform::Dialog& dialog, Platform::EventRecord& ev, int& item) {
    if (Platform::IsKey(ev) && Platform::CharOf(ev) == Platform::kEscapeChar) {
      item = kAboutItem;
      return true;
    }
    return LowLevel::DlgFilter(dialog, ev, item);
  });
}

}  // namespace ShellCommon
