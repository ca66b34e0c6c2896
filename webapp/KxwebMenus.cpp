// The menus of the HTML front end and their commands: the menus as the
// application's resources give them, the items built from the
// configuration (configuration files, Help files, Delete endings), the
// enabling and naming before a menu is shown, the dispatch of a choice,
// the Config menu's reading and rebuilding and the command keys of the
// command_keys list.
#include <string>
#include <string_view>
#include <vector>

#include "platform/System.h"
#include "platform/Windows.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "webapp/Kxweb.h"
#include "webapp/KxwebConfig.h"

namespace Kxweb {

std::string currext;

namespace {

namespace C = KxwebConfig;

constexpr int16_t kBeep = ShellCommon::kBeepDuration;
constexpr int32_t kFirstSmoothingSystem = 0x1015;  // Mac OS X 10.1.5
constexpr size_t kMaxEndingChars = 8;
const Platform::OSType kAnyType = Platform::FourCC("****");
const Platform::OSType kTextType = Platform::FourCC("TEXT");
constexpr const char* kNoTeXFile = "?.tex";

int16_t currfont = 0, currsize = 0;

// The menus as the application's resources give them.
struct MenuResource {
  int16_t id;
  const char* title;
  std::vector<const char*> items;
};

const std::vector<MenuResource>& MenuResources() {
  static const std::vector<MenuResource> kMenus = {
      {kAppleMenu, "Apple", {"About Kxweb\xC9"}},
      {kFileMenu,
       "File",
       {"Translate TeX File\xC9", "Translate ?.tex", "-", "Edit ?.html", "Browse ?.html", "-",
        "Save Text\xC9", "-", "Delete", "-", "Quit"}},
      {kEditMenu,
       "Edit",
       {"Undo", "-", "Cut", "Copy", "Paste", "Clear", "Auto Clear", "-", "Copy All", "Font",
        "Size", "Colors\xC9", "Quartz Smoothing"}},
      {kConfigMenu, "Config", {"Show", "Edit Local", "Load Config File\xC9", "-", "Default"}},
      {kShowMenu, "Show", {"All", "Keyboard Shortcuts", "Files and Folders", "TtH Options"}},
      {kFontMenu, "Font", {"Courier", "Menlo", "Monaco"}},
      {kSizeMenu, "Size", {"9", "10", "12", "14", "18", "24"}},
      {kDeleteMenu, "Delete", {}},
  };
  return kMenus;
}

// The items that carry the submenus.
struct Submenu {
  int16_t menu, item, submenu;
};
constexpr Submenu kSubmenus[] = {{kFileMenu, kDeleteItem, kDeleteMenu},
                                 {kEditMenu, kFontItem, kFontMenu},
                                 {kEditMenu, kSizeItem, kSizeMenu},
                                 {kConfigMenu, kShowItem, kShowMenu}};

// The menus that command_keys entries may name.
const std::vector<ShellCommon::KeyMenu> kKeyMenus = {{"File", kFileMenu},
                                                     {"Edit", kEditMenu},
                                                     {"Config", kConfigMenu},
                                                     {"Help", kHelpMenu},
                                                     {"Show", kShowMenu}};

void LoadMenu(const MenuResource& r) {
  Platform::Menu& m = Platform::InsertMenu(r.id, r.title);
  for (const char* text : r.items) {
    Platform::MenuItem item;
    item.text = text;
    item.enabled = text != std::string(ShellCommon::kSeparator);
    m.items.push_back(item);
  }
}

Platform::MenuItem* ItemOf(int16_t menu, int16_t item) {
  Platform::Menu* m = Platform::GetMenu(menu);
  if (!m || item < 1 || size_t(item) > m->items.size()) return nullptr;
  return &m->items[size_t(item - 1)];
}

void SetItemText(int16_t menu, int16_t item, const std::string& text) {
  if (Platform::MenuItem* i = ItemOf(menu, item)) i->text = text;
}

void EnableItem(int16_t menu, int16_t item, bool on) {
  if (on)
    Platform::EnableMenuItem(menu, item);
  else
    Platform::DisableMenuItem(menu, item);
}

// The Help menu of Mac OS X, made while help_files is not empty.
void MakeHelpMenu() {
  Platform::InsertMenu(kHelpMenu, "Help");
  ShellCommon::AddHelp(shell);
}

// The text after the last "." that is not the first character.
std::string FileExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
}

// ---- Commands ----

// Opens a file in the text editor (the application of the text creator).
void EditInEditor(const std::string& name, int16_t vol, int32_t dir) {
  std::string editor;
  int16_t appVol;
  int32_t appDir;
  if (!KxExtras::FindApp(KxExtras::textcreator, editor, appVol, appDir)) return;
  KxExtras::SendOpenDoc(name, "", editor, appVol, appDir, vol, dir, 0);
}

// Asks for a TeX file and translates it.
void TranslateChosenFile() {
  currext = ".tex";
  FileIO::openTitle = "TtH";
  FileIO::openMsg = '!';
  FileIO::FileLocation loc;
  bool chosen = FileIO::GetFile(kAnyType, "Translate TeX file", nullptr,
                                [](const std::string& name) {
                                  return ShellCommon::EndsWithExtension(name, currext);
                                },
                                loc);
  // The panel's "Do all files" has no meaning for a translation.
  if (!chosen || FileIO::doallfiles || loc.name.empty()) return;
  KxExtras::SetDefaultDir(loc.vol, loc.dir);
  TeXname = loc.name;
  TeXvol = loc.vol;
  TeXdir = loc.dir;
  CallTtH();
}

void DoFile(int16_t item) {
  switch (item) {
    case kTranslateItem:
      TranslateChosenFile();
      break;
    case kTranslateLastItem:
      if (TeXname.empty()) break;
      KxExtras::SetDefaultDir(TeXvol, TeXdir);
      CallTtH();
      break;
    case kEditHTMLItem:
      if (!htmlname.empty()) EditInEditor(htmlname, htmlvol, htmldir);
      break;
    case kBrowseItem:
      if (!htmlname.empty())
        KxExtras::TellFinder(Platform::kCoreEventClass, Platform::kAEOpenDocuments, htmlname,
                             htmlvol, htmldir);
      break;
    case kSaveTextItem:
      ShellCommon::SaveText();
      break;
    case kDeleteItem:
      break;
    case kQuitItem:
      shell.quit = true;
      break;
    default:
      Platform::SysBeep(kBeep);
      break;
  }
}

void DoEdit(int16_t item) {
  switch (item) {
    case kCopyItem:
      TermIO::CopySelectedText();
      break;
    case kClearItem:
      TermIO::ReallyClear();
      break;
    case kAutoClearItem:
      TermIO::ToggleAutoClear();
      ShellCommon::CheckItem(kEditMenu, kAutoClearItem, TermIO::autoclear);
      break;
    case kCopyAllItem:
      TermIO::CopyAllText();
      break;
    case kColorsItem:
      TermIO::ChangeColors();
      break;
    case kSmoothingItem:
      ShellCommon::SwitchSmoothing(qsmoothing, kSmoothingPref, kEditMenu, kSmoothingItem);
      break;
    default:
      break;
  }
}

void DoShow(int16_t item) {
  TermIO::ClearTerm();
  TerminalToFront();
  TermIO::BeginFastDisplay();
  C::ShowConfig(int16_t(item - 1));
  TermIO::EndFastDisplay();
}

// Rebuilds the menus that a configuration file changed and ticks the
// Config item of the file read.
void RebuildMenus(const std::string& ticked) {
  if (C::newconfiglist) {
    Platform::GetMenu(kConfigMenu)->items.resize(size_t(kDefaultConfigItem));
    ShellCommon::AddConfigs(shell);
  }
  ShellCommon::TickConfig(shell, ticked);
  if (C::newhelplist) {
    Platform::Menu* help = Platform::GetMenu(kHelpMenu);
    if (help && !C::helplist.empty()) {
      help->items.clear();
      ShellCommon::AddHelp(shell);
    } else if (help) {
      Platform::DeleteMenu(kHelpMenu);
      shell.kxhelpitems = 0;
    } else if (!C::helplist.empty()) {
      MakeHelpMenu();
    }
  }
  if (C::newdellist) {
    Platform::GetMenu(kDeleteMenu)->items.resize(size_t(shell.fixeddels));
    ShellCommon::AddDeletes(shell);
  }
  if (C::newkeylist) SetCommandKeys();
}

}  // namespace

// ---- Public ----

void BuildMenus() {
  Platform::ClearMenuBar();
  for (const MenuResource& r : MenuResources())
    if (r.id < kShowMenu) LoadMenu(r);
  // On Mac OS X quitting is the application menu's, and the quit event's.
  Platform::GetMenu(kFileMenu)->items.resize(kDeleteItem);
  if (!C::helplist.empty()) MakeHelpMenu();
  for (const MenuResource& r : MenuResources())
    if (r.id >= kShowMenu) LoadMenu(r);
  for (const Submenu& s : kSubmenus)
    if (Platform::MenuItem* item = ItemOf(s.menu, s.item)) item->submenu = s.submenu;
  ShellCommon::AddDeletes(shell);
  ShellCommon::AddConfigs(shell);
  SetCommandKeys();
}

void TickStartItems() {
  ShellCommon::TickMenuItem(kFontMenu, kFontPref, currfont);
  ShellCommon::TickMenuItem(kSizeMenu, kSizePref, currsize);
  ShellCommon::CheckItem(kEditMenu, kAutoClearItem, TermIO::autoclear);
  ShellCommon::CheckItem(kEditMenu, kSmoothingItem, qsmoothing);
}

void UpdateMenus() {
  EnableMyMenuItems();
  // Files made, moved or removed since the last choice.
  if (!TeXname.empty() && !FileIO::FileExists(TeXname, TeXvol, TeXdir)) TeXname.clear();
  if (!htmlname.empty() && !FileIO::FileExists(htmlname, htmlvol, htmldir)) htmlname.clear();
  if (htmlname.empty() && !TeXname.empty() && !FileExtension(TeXname).empty()) {
    std::string derived = HTMLName(TeXname);
    if (FileIO::FileExists(derived, TeXvol, TeXdir)) {
      htmlname = derived;
      htmlvol = TeXvol;
      htmldir = TeXdir;
    }
  }
  SetItemText(kFileMenu, kTranslateLastItem,
              "Translate " + (TeXname.empty() ? std::string(kNoTeXFile) : TeXname));
  EnableItem(kFileMenu, kTranslateLastItem, !TeXname.empty());
  if (!htmlname.empty()) {
    SetItemText(kFileMenu, kEditHTMLItem, "Edit " + htmlname);
    SetItemText(kFileMenu, kBrowseItem, "Browse " + htmlname);
  }
  EnableItem(kFileMenu, kEditHTMLItem, !htmlname.empty());
  EnableItem(kFileMenu, kBrowseItem, !htmlname.empty());
  bool termFront = TerminalInFront();
  EnableItem(kFileMenu, kSaveTextItem, termFront && !TermIO::TermEmpty());
  EnableItem(kFileMenu, kDeleteItem, ShellCommon::CountItems(kDeleteMenu) > 0);
  for (int16_t item : {1, 3, 5}) EnableItem(kEditMenu, item, false);
  EnableItem(kEditMenu, kCopyItem, termFront && TermIO::TextSelected());
  for (int16_t item : {kClearItem, kCopyAllItem})
    EnableItem(kEditMenu, item, termFront && !TermIO::TermEmpty());
  for (int16_t item : {kAutoClearItem, kFontItem, kSizeItem, kColorsItem})
    EnableItem(kEditMenu, item, termFront);
  EnableItem(kEditMenu, kSmoothingItem, LowLevel::sysversion >= kFirstSmoothingSystem);
  bool local = !C::localcfg.empty();
  SetItemText(kConfigMenu, kEditLocalItem, local ? "Edit " + C::localcfg : "Edit Local");
  EnableItem(kConfigMenu, kEditLocalItem, local);
}

void SetCommandKeys() {
  ShellCommon::ClearCommandKeys(kKeyMenus);
  for (const auto& node : C::keylist) {
    ShellCommon::KeyEntry entry;
    if (const char* reason = ShellCommon::ParseKeyEntry(node.str, kKeyMenus, kFileMenu, entry))
      ShellCommon::BadEntry(reason, node.str);
    else if (!entry.ignored)
      ShellCommon::ApplyKeyEntry(entry);
  }
}

void DoConfig(int16_t item) {
  if (item == kEditLocalItem) {
    if (!C::localcfg.empty()) EditInEditor(C::localcfg, LowLevel::appVol, LowLevel::appDir);
    return;
  }
  bool entry = item > kDefaultConfigItem && item <= kDefaultConfigItem + shell.numconfigs;
  if (item != kLoadConfigItem && item != kDefaultConfigItem && !entry) return;
  C::newhelplist = C::newconfiglist = C::newdellist = C::newkeylist = false;
  bool read = false;
  std::string ticked;
  if (item == kLoadConfigItem) {
    FileIO::openTitle = "Load";
    FileIO::openMsg = '*';
    FileIO::FileLocation loc;
    if (!FileIO::GetFile(kTextType, "Load config file", nullptr, nullptr, loc)) return;
    KxExtras::SetDefaultDir(loc.vol, loc.dir);
    TermIO::ClearTerm();
    TerminalToFront();
    read = C::ReadConfig("", loc.name, loc.vol, loc.dir);
  } else {
    ticked = item == kDefaultConfigItem
                 ? C::defconfig
                 : C::configlist[size_t(item - kDefaultConfigItem - 1)].str;
    // A separator entry has nothing to read.
    if (ticked.empty()) return;
    TermIO::ClearTerm();
    TerminalToFront();
    read = C::ReadConfig(C::configdir, ticked, LowLevel::appVol, LowLevel::appDir);
  }
  if (read) RebuildMenus(ticked);
}

void DoMenuCommand(int32_t choice) {
  int16_t menu = LowLevel::MyHiWord(choice);
  int16_t item = LowLevel::MyLoWord(choice);
  switch (menu) {
    case kFileMenu:
      DoFile(item);
      break;
    case kEditMenu:
      DoEdit(item);
      break;
    case kConfigMenu:
      DoConfig(item);
      break;
    case kHelpMenu:
      ShellCommon::DoHelp(shell, item);
      break;
    case kShowMenu:
      DoShow(item);
      break;
    case kFontMenu:
      ShellCommon::DoFontOrSize(item, kFontMenu, kFontPref, currfont);
      break;
    case kSizeMenu:
      ShellCommon::DoFontOrSize(item, kSizeMenu, kSizePref, currsize);
      break;
    case kDeleteMenu:
      currext = ShellCommon::ItemText(kDeleteMenu, item).substr(0, kMaxEndingChars);
      ShellCommon::DoDelete(currext, BeginTool, EndTool);
      break;
    default:
      break;
  }
}

}  // namespace Kxweb
