/*
 * Builds and works the menus, Help files, configuration choices, command keys and delete commands
 * common to several programs. The caller's Shell record holds menu ids, pointers to its lists and
 * the item counts; the Add functions append items and set those counts, which ticking, reading and
 * Help lookup later use to turn an item number back into a list entry. Item numbers start at 1,
 * and a missing menu or item is passed over silently. Choices that last go through Prefs between
 * OpenPrefs and ClosePrefs, and text for the user goes to the TermIO window.
 */
#include "support/ShellCommon.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/System.h"
#include "platform/Windows.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"
#include "support/UnixPaths.h"

namespace ShellCommon {

int argc = 0;
char** argv = nullptr;

namespace {

// The pointer points into the menu's vector, so it holds only until items are added or removed;
// use it at once. Null stands for a missing menu and for a number outside 1 to the item count.
Platform::MenuItem* Item(int16_t menu, int16_t item) {
  Platform::Menu* m = Platform::GetMenu(menu);
  if (!m || item < 1 || size_t(item) > m->items.size()) return nullptr;
  return &m->items[size_t(item - 1)];
}

void Append(int16_t menu, const std::string& text) {
  Platform::Menu* m = Platform::GetMenu(menu);
  if (!m) return;
  Platform::MenuItem item;
  item.text = text.empty() ? kSeparator : text;
  item.enabled = !text.empty();
  m->items.push_back(item);
}

}  // namespace

void AppendEntries(int16_t menu, const StringList& list) {
  for (const auto& node : list) Append(menu, node.str);
}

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

// Appends at the end of the menu, so the menu must end with the default item when this runs: with
// defaultConfigItem 5, the first entry becomes item 6. TickConfig and ReadConfigItem count on that
// position. Empty entries are counted too, since they take up an item as separators.
void AddConfigs(Shell& shell) {
  shell.numconfigs = 0;
  for (const auto& node : *shell.configlist) {
    ++shell.numconfigs;
    Append(shell.configMenu, node.str);
  }
  CheckItem(shell.configMenu, shell.defaultConfigItem, true);
}

void AddDeletes(Shell& shell) {
  // Counted before anything is appended, so that entry k of the list (from 1) is item fixeddels +
  // k.
  shell.fixeddels = CountItems(shell.deleteMenu);
  shell.numdels = 0;
  for (const auto& node : *shell.dellist) {
    ++shell.numdels;
    Append(shell.deleteMenu, node.str);
  }
}

// Only appends. A menu that already holds Help entries must be emptied first, as RebuildHelpMenu
// does, or they would appear twice.
void AddHelp(Shell& shell) {
  // The system's Help menu is gone on Mac OS X: every item is the shell's.
  shell.syshelpitems = 0;
  shell.kxhelpitems = 0;
  for (const auto& node : *shell.helplist) {
    ++shell.kxhelpitems;
    Append(shell.helpMenu, node.str);
  }
}

void TickConfig(Shell& shell, std::string_view name) {
  const int16_t first = shell.defaultConfigItem;
  // Unticks the default item and all the entries after it, so at most one stays ticked. The range
  // comes from numconfigs, which must still describe the menu as AddConfigs built it.
  for (int16_t item = first; item <= first + shell.numconfigs; ++item)
    CheckItem(shell.configMenu, item, false);
  if (LowLevel::Match(name, *shell.defconfig)) {
    CheckItem(shell.configMenu, first, true);
    return;
  }
  int16_t item = first;
  for (const auto& node : *shell.configlist) {
    ++item;
    // The empty entries are separators and can't be ticked, but item has already been advanced
    // past them so that the numbers stay in step with the menu.
    if (!node.str.empty() && LowLevel::Match(name, node.str)) {
      CheckItem(shell.configMenu, item, true);
      return;
    }
  }
}

void TickMenuItem(int16_t menu, int16_t prefID, int16_t& ticked) {
  constexpr size_t kMaxItemText = 32;
  Prefs::OpenPrefs();
  // The stored text is cut to 32 characters before the comparison, which is exact and minds case;
  // a longer item text can therefore never match.
  std::string want = Prefs::GetPrefSTR(prefID).substr(0, kMaxItemText);
  for (int16_t item = 1; item <= CountItems(menu); ++item)
    if (ItemText(menu, item) == want) {
      CheckItem(menu, item, true);
      ticked = item;
      Prefs::ClosePrefs();
      return;
    }
  // Nothing matched, so item 1 is ticked and its text stored, which lets the next call find it.
  // Both ways out close the preferences.
  CheckItem(menu, 1, true);
  ticked = 1;
  Prefs::PutPrefSTR(prefID, "", ItemText(menu, 1));
  Prefs::ClosePrefs();
}

void DoFontOrSize(int16_t item, int16_t menu, int16_t prefID, int16_t& ticked) {
  // Choosing the ticked item again changes nothing, so the preference isn't rewritten and the
  // terminal isn't told.
  if (item == ticked) return;
  CheckItem(menu, ticked, false);
  CheckItem(menu, item, true);
  ticked = item;
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(prefID, "", ItemText(menu, item));
  Prefs::ClosePrefs();
  TermIO::NewFontOrSize();
}

void EnableHelpItems(const Shell& shell) {
  for (int16_t item = 1; item <= CountItems(shell.helpMenu); ++item)
    if (item > shell.syshelpitems && ItemText(shell.helpMenu, item) != kSeparator)
      Platform::EnableMenuItem(shell.helpMenu, item);
}

// Help items follow the system's own, so with syshelpitems 0 item 3 is entry 2 of the vector. A
// separator's entry is empty and comes back as such, which DoHelp takes as nothing to show.
std::string HelpFile(const Shell& shell, int16_t item) {
  int16_t index = int16_t(item - shell.syshelpitems);
  if (index < 1 || size_t(index) > shell.helplist->size()) return "";
  const std::string& entry = (*shell.helplist)[size_t(index - 1)].str;
  if (entry.empty() || !KxExtras::NoPath(entry) || !shell.helpfolders) return entry;
  for (const auto& folder : *shell.helpfolders) {
    if (folder.str.empty()) continue;
    // The two texts are joined with nothing between them, so a help_folders entry must end with
    // its own path separator.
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
  // Without this case an empty beginning would match every text.
  if (a.empty()) return b.empty();
  return a.size() <= b.size() && ConfigReader::FastMatch(a, b, a.size());
}

void BadEntry(std::string_view reason, std::string_view entry) {
  Platform::SysBeep(kBeepDuration);
  if (TermIO::CharsOnLine() != 0) TermIO::WriteLn();
  TermIO::WriteString("*** WARNING ***");
  TermIO::WriteLn();
  TermIO::WriteString(reason);
  TermIO::WriteString(" in command_keys entry: ");
  TermIO::WriteString(entry);
  TermIO::WriteLn();
}

bool EndsWithExtension(std::string_view name, std::string_view ext) {
  // The length test comes first because the subtraction in substr would wrap round for a name
  // shorter than the extension.
  return name.size() >= ext.size() &&
         ConfigReader::FastMatch(name.substr(name.size() - ext.size()), ext, ext.size());
}

// ---- Menus ----

void LoadMenu(const MenuResource& r) {
  Platform::Menu& m = Platform::InsertMenu(r.id, r.title);
  for (const char* text : r.items) {
    Platform::MenuItem item;
    item.text = text;
    // The std::string makes this a comparison of characters; two const char pointers would be
    // compared by address.
    item.enabled = text != std::string(kSeparator);
    m.items.push_back(item);
  }
}

void AttachSubmenus(const std::vector<Submenu>& submenus) {
  for (const Submenu& s : submenus)
    if (Platform::MenuItem* item = Item(s.menu, s.item)) item->submenu = s.submenu;
}

void SetItemText(int16_t menu, int16_t item, const std::string& text) {
  if (Platform::MenuItem* i = Item(menu, item)) i->text = text;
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

// The menu has to be inserted before AddHelp, because Append drops items for a menu that doesn't
// exist while kxhelpitems would still count them.
void MakeHelpMenu(Shell& shell) {
  Platform::InsertMenu(shell.helpMenu, "Help");
  AddHelp(shell);
}

// Goes by two questions, whether the menu exists and whether the list has entries. When neither
// holds, nothing is done.
void RebuildHelpMenu(Shell& shell) {
  Platform::Menu* help = Platform::GetMenu(shell.helpMenu);
  if (help && !shell.helplist->empty()) {
    help->items.clear();
    AddHelp(shell);
  } else if (help) {
    Platform::DeleteMenu(shell.helpMenu);
    shell.kxhelpitems = 0;
  } else if (!shell.helplist->empty()) {
    MakeHelpMenu(shell);
  }
}

// The states are worked out afresh from the window on each call and not kept, so this must run
// again after the selection, the text or the front window changes. Items 2 and 8 are left as they
// are.
void UpdateEditItems(int16_t editMenu) {
  constexpr int32_t kFirstSmoothingSystem = 0x1015;  // Mac OS X 10.1.5
  Platform::WindowID term = TermIO::termWindow;
  bool termFront = term != 0 && Platform::FrontWindow() == term;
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
      // Reads the flag after the toggle, so the tick shows the new state.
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
    // The Font and Size items also end here, so the caller gets false for them and has to handle
    // them itself.
    default:
      return false;
  }
}

namespace {

// A clear terminal window in front, its updates served.
void ClearTerminalInFront() {
  TermIO::ClearTerm();
  // Updates are served only when the window had to be brought forward; one already in front needs
  // no selecting.
  if (TermIO::termWindow == 0 || Platform::FrontWindow() == TermIO::termWindow) return;
  Platform::SelectWindow(TermIO::termWindow);
  LowLevel::UpdateProc();
}

}  // namespace

// The terminal is cleared only once there is something to read, so a cancelled dialog or a
// separator leaves its text alone. The ticked name is set before the reader runs and stays set if
// that fails, so use it only when the answer is true.
bool ReadConfigItem(const Shell& shell, int16_t item, int16_t loadItem, ReadConfigProc read,
                    const std::string& configdir, std::string& ticked) {
  const int16_t defaultItem = shell.defaultConfigItem;
  ticked.clear();
  if (item == loadItem) {
    FileIO::openTitle = "Load";
    FileIO::openMsg = '*';
    FileIO::FileLocation loc;
    if (!FileIO::GetFile(Platform::FourCC("TEXT"), "Load config file", nullptr, nullptr, loc))
      return false;
    KxExtras::SetDefaultDir(loc.vol, loc.dir);
    ClearTerminalInFront();
    return read("", loc.name, loc.vol, loc.dir);
  }
  if (item == defaultItem)
    ticked = *shell.defconfig;
  else if (item > defaultItem && item <= defaultItem + shell.numconfigs)
    ticked = (*shell.configlist)[size_t(item - defaultItem - 1)].str;
  // Other items, and a separator entry, have nothing to read.
  if (ticked.empty()) return false;
  ClearTerminalInFront();
  return read(configdir, ticked, LowLevel::appVol, LowLevel::appDir);
}

void ShowSettings(int16_t item, void (*showConfig)(int16_t section)) {
  ClearTerminalInFront();
  TermIO::BeginFastDisplay();
  showConfig(int16_t(item - 1));
  TermIO::EndFastDisplay();
}

void EditInEditor(const std::string& name, int16_t vol, int32_t dir) {
  std::string editor;
  // Both are filled in by FindApp and are used only after it has answered true.
  int16_t appVol;
  int32_t appDir;
  if (!KxExtras::FindApp(KxExtras::textcreator, editor, appVol, appDir)) return;
  KxExtras::SendOpenDoc(name, "", editor, appVol, appDir, vol, dir, 0);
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
  // A lone "$" is taken here as the dollar key itself; only a longer field starting with "$" is
  // read as hexadecimal.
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
    // Tested after each digit, so a long field can't overflow the int. "$41" gives 4, then 4 * 16
    // + 1 = 65; "$100" reaches 256 and is refused.
    if (value >= kCharCodes) return "Bad hex number";
  }
  key = char(value);
  return nullptr;
}

}  // namespace

// Expects a fresh KeyEntry: the zeros in menu and item mean "not found yet". After a reason is
// returned the record may be partly filled and shouldn't be applied.
const char* ParseKeyEntry(std::string_view entry, const std::vector<KeyMenu>& menus,
                          int16_t fileMenu, KeyEntry& e) {
  size_t comma = entry.find(',');
  if (comma == std::string_view::npos) return "Missing data";
  std::string_view word = entry.substr(0, comma);
  // The loop doesn't stop at a match, so if two words matched, the later menu would win.
  for (const KeyMenu& m : menus)
    if (LowLevel::Match(word, m.word)) e.menu = m.id;
  if (e.menu == 0) return "Unknown menu";
  std::string_view rest = entry.substr(comma + 1);
  if (rest.empty()) return "Missing item name/number";
  comma = rest.find(',');
  std::string_view field = rest.substr(0, comma);
  // Only the first comma after the item splits, so the key may itself be a comma: "3,," gives item
  // 3 with the key ",".
  std::string_view keyfield =
      comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  int16_t count = CountItems(e.menu);
  if (field.empty() || AllDigits(field)) {
    // More than five digits count as 0 and are refused, which keeps atoi within range. An empty
    // field also gives 0. The check against count then makes the cast to int16_t lossless.
    int n = field.size() > kMaxItemDigits ? 0 : std::atoi(std::string(field).c_str());
    if (n < 1 || n > count) return "Bad item number";
    e.item = int16_t(n);
  } else if (e.menu == fileMenu && PartialMatch(field, "Quit")) {
    e.ignored = true;
    return nullptr;
  } else {
    // The first item that fits wins, so a short beginning shared by several items picks the
    // topmost.
    for (int16_t i = 1; i <= count && e.item == 0; ++i)
      if (PartialMatch(field, ItemText(e.menu, i))) e.item = i;
    if (e.item == 0) return "Unknown item name";
  }
  return ParseKey(keyfield, e.key);
}

void ApplyKeyEntry(const KeyEntry& e) {
  Platform::MenuItem* item = Item(e.menu, e.item);
  if (!item) return;
  // Made unsigned because it indexes mycap; a plain char above 127 could be negative.
  uint8_t code = uint8_t(e.key);
  // Any text starting with "-" counts as a separator here, not just "-" alone. Code 0 isn't
  // treated as a control code, so an entry without a key still reaches the assignment.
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

void SaveText() {
  FileIO::FileLocation loc;
  if (!FileIO::PutFile("Save text", "", nullptr, loc)) return;
  KxExtras::SetDefaultDir(loc.vol, loc.dir);
  TermIO::SaveTerm(loc.name, loc.vol, loc.dir, KxExtras::textcreator, false);
}

void SwitchSmoothing(bool& qsmoothing, int16_t prefID, int16_t menu, int16_t item) {
  constexpr int32_t kFirstSmoothingSystem = 0x1015;  // Mac OS X 10.1.5
  // On an older system the flag and the preference stay untouched, and only the tick below is
  // brought into line with the flag.
  if (LowLevel::sysversion >= kFirstSmoothingSystem) {
    qsmoothing = !qsmoothing;
    Prefs::OpenPrefs();
    Prefs::PutPrefSTR(prefID, "", qsmoothing ? "T" : "F");
    Prefs::ClosePrefs();
    if (qsmoothing)
      UnixCommands::QuartzSmoothingOn();
    else
      UnixCommands::QuartzSmoothingOff();
    // The smoothing is switched before the window is invalidated and updated, so the redraw
    // already uses the new setting.
    Platform::InvalWindow(TermIO::termWindow);
    LowLevel::UpdateProc();
  }
  CheckItem(menu, item, qsmoothing);
}

// The error codes keep the directory calls from throwing: a folder that can't be opened gives an
// empty list, and an error on the way ends the list with the names found so far. Names are turned
// into MacRoman before the ending is compared.
std::vector<std::string> FilesEndingWith(std::string_view ext) {
  std::vector<std::string> list;
  std::error_code ec;
  std::filesystem::directory_iterator it(KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir),
                                         ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::string name = UnixPaths::UTF8ToMacRoman(it->path().filename().string());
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

// A cancelled dialog returns before begin, so begin and end run as a pair or not at all; an
// interruption ends the loop but still reaches end.
void DoDelete(const std::string& ending, void (*begin)(), void (*end)()) {
  FileIO::openTitle = "Delete";
  FileIO::openMsg = ' ';
  FileIO::FileLocation loc;
  if (!FileIO::GetFile(Platform::FourCC("****"), "Delete", nullptr,
                       [&ending](const std::string& name) { return EndsWithExtension(name, ending); },
                       loc))
    return;
  // Must come before the deleting, because FilesEndingWith and DeleteOne both work in the current
  // folder.
  KxExtras::SetDefaultDir(loc.vol, loc.dir);
  begin();
  if (FileIO::doallfiles) {
    // The whole list is gathered before the first file goes, so the folder isn't changed while it
    // is being read.
    std::vector<std::string> list = FilesEndingWith(ending);
    if (list.empty()) {
      TermIO::WriteString("No " + ending + " files in current folder.");
      TermIO::WriteLn();
    }
    for (const std::string& name : list) {
      if (LowLevel::interrupted) break;
      DeleteOne(name);
    }
  } else {
    DeleteOne(loc.name);
  }
  end();
}

// Both keys go through mycap, so case makes no difference. The first match in menu bar order wins:
// item 3 of menu 129 gives 129 * 65536 + 3 = 8454147. As items count from 1, a hit can't be
// confused with the 0 for none.
int32_t MenuKey(char key) {
  char cap = char(LowLevel::mycap[uint8_t(key)]);
  for (const Platform::Menu& m : Platform::MenuBar()) {
    if (!m.enabled) continue;
    for (size_t i = 0; i < m.items.size(); ++i)
      if (m.items[i].enabled && m.items[i].cmdKey != 0 &&
          LowLevel::mycap[uint8_t(m.items[i].cmdKey)] == uint8_t(cap))
        return (int32_t(m.id) << 16) | int32_t(i + 1);
  }
  return 0;
}

int16_t HandleOpenApp(const Platform::AppleEvent&) { return Platform::noErr; }
int16_t HandlePrintDocs(const Platform::AppleEvent&) { return Platform::noErr; }

// Only sets the flag, so the shell's loop finishes its current turn before it ends.
int16_t HandleQuitApp(Shell& shell, const Platform::AppleEvent&) {
  shell.quit = true;
  return Platform::noErr;
}

// The arguments are stored before the body runs, so the body can already read them. Only the
// pointer is kept, so the vector must outlive its use.
int main(int count, char** vector, void (*body)()) {
  argc = count;
  argv = vector;
  body();
  return 0;
}

}  // namespace ShellCommon
