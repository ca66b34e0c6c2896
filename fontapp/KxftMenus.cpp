// The menus of the font application and their commands: the menus as the
// application's resources give them, the items built from the
// configuration (bases, configuration files, Help files, Delete
// extensions), the enabling before a menu is shown, the dispatch of a
// choice, the Config menu's reading and rebuilding, the Delete command
// and the command keys of the command_keys list.
#include <string>
#include <string_view>
#include <vector>

#include "fontapp/Kxft.h"
#include "fontapp/KxftConfig.h"
#include "fontapp/KxftState.h"
#include "metafont/MFCallbacks.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"

namespace Kxft {

char closech = 0;
char showch = 0;

namespace state {
std::string oldbase;
int16_t currfont = 0, currsize = 0, numbases = 0;
}  // namespace state

namespace {

using namespace state;
namespace C = KxftConfig;

constexpr size_t kMaxItemText = 32;
constexpr size_t kMaxConfigItemName = 64;
constexpr int32_t kFirstSmoothingSystem = 0x1015;  // Mac OS X 10.1.5
const Platform::OSType kAnyType = Platform::FourCC("****");
const Platform::OSType kTextType = Platform::FourCC("TEXT");

// Items of the File, Edit and Config menus.
constexpr int16_t kSaveTextItem = 1;
constexpr int16_t kDeleteItem = 3;
constexpr int16_t kQuitItem = 5;
constexpr int16_t kCopyItem = 4;
constexpr int16_t kClearItem = 6;
constexpr int16_t kAutoClearItem = 7;
constexpr int16_t kCopyAllItem = 9;
constexpr int16_t kFontItem = 10;
constexpr int16_t kSizeItem = 11;
constexpr int16_t kColorsItem = 12;
constexpr int16_t kSmoothingItem = 13;
constexpr int16_t kEditSourceItem = 15;
constexpr int16_t kShowItem = 1;
constexpr int16_t kEditLocalItem = 2;
constexpr int16_t kLoadConfigItem = 3;

// The menus as the application's resources give them.
struct MenuResource {
  int16_t id;
  const char* title;
  std::vector<const char*> items;
};

const std::vector<MenuResource>& MenuResources() {
  static const std::vector<MenuResource> kMenus = {
      {kAppleMenu, "Apple", {"About Kxft\xC9"}},
      {kFileMenu, "File", {"Save Text\xC9", "-", "Delete", "-", "Quit"}},
      {kEditMenu,
       "Edit",
       {"Undo", "-", "Cut", "Copy", "Paste", "Clear", "Auto Clear", "-", "Copy All", "Font",
        "Size", "Colors\xC9", "Quartz Smoothing", "-", "Edit ?.mf"}},
      {kMFMenu,
       "MF",
       {"Process MF File\xC9", "MF ?.mf", "-", "Close Screen", "Show Screen", "-", "INIMF"}},
      {kToolsMenu,
       "Tools",
       {"Run MakeTeXPK\xC9", "-", "Run GFtoPK\xC9", "Run GFtoDVI\xC9", "-", "Run GFtype\xC9",
        "Run PKtype\xC9", "-", "Run TFtoPL\xC9", "Run PLtoTF\xC9", "-", "Run VFtoVP\xC9",
        "Run VPtoVF\xC9", "-", "Run AFM2TFM\xC9"}},
      {kConfigMenu, "Config", {"Show", "Edit Local", "Load Config File\xC9", "-", "Default"}},
      {kShowMenu,
       "Show",
       {"All", "Keyboard Shortcuts", "Files and Folders", "Flags", "Metafont Parameters"}},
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

// The Help menu of Mac OS X, made when help_files is not empty.
void MakeHelpMenu() {
  Platform::InsertMenu(kHelpMenu, "Help");
  ShellCommon::AddHelp(shell);
}

// ---- Command keys ----

// The menus that command_keys entries may name.
const std::vector<ShellCommon::KeyMenu> kKeyMenus = {
    {"File", kFileMenu},     {"Edit", kEditMenu}, {"Metafont", kMFMenu}, {"Tools", kToolsMenu},
    {"Config", kConfigMenu}, {"Help", kHelpMenu}, {"Show", kShowMenu}};

void ApplyKey(const ShellCommon::KeyEntry& e) {
  ShellCommon::ApplyKeyEntry(e);
  if (e.menu == kMFMenu && e.item == kCloseScreenItem) closech = e.key;
  if (e.menu == kMFMenu && e.item == kShowScreenItem) showch = e.key;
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

void DoFile(int16_t item) {
  switch (item) {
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
    case kEditSourceItem:
      if (!MFname.empty()) EditInEditor(MFname, MFvol, MFdirid);
      break;
    default:
      break;
  }
}

// Asks for a METAFONT source and runs METAFONT on it.
void ProcessMFFile() {
  currext = ".mf";
  FileIO::openTitle = "MF";
  FileIO::openMsg = '!';
  FileIO::FileLocation loc;
  bool chosen = FileIO::GetFile(kAnyType, "Process MF file", nullptr,
                                [](const std::string& name) { return EndsWithExtension(name); },
                                loc);
  // The panel's "Do all files" has no meaning for METAFONT.
  if (!chosen || FileIO::doallfiles || loc.name.empty()) return;
  KxExtras::SetDefaultDir(loc.vol, loc.dir);
  MFname = loc.name;
  MFvol = loc.vol;
  MFdirid = loc.dir;
  BeginTool();
  CallMF("");
  EndTool();
}

void TickBase(int16_t item) {
  for (int16_t k = kFirstBaseItem; k < kFirstBaseItem + numbases; ++k)
    ShellCommon::CheckItem(kMFMenu, k, k == item);
  defbase = C::baselist[size_t(item - kFirstBaseItem)].str;
}

void DoMF(int16_t item) {
  if (item >= kFirstBaseItem && item < kFirstBaseItem + numbases) {
    TickBase(item);
    return;
  }
  switch (item) {
    case kProcessMFItem:
      ProcessMFFile();
      break;
    case kRunSourceItem:
      if (MFname.empty()) break;
      KxExtras::SetDefaultDir(MFvol, MFdirid);
      BeginTool();
      CallMF("");
      EndTool();
      break;
    case kCloseScreenItem:
      MFCallbacks::CloseScreen();
      break;
    case kShowScreenItem:
      ShowScreenOrKxft();
      break;
    case kINIMFItem:
      BeginTool();
      CallMF("--ini");
      EndTool();
      break;
    default:
      Platform::SysBeep(kBeep);
      break;
  }
}

// A Delete item: deletes a chosen file, or every file of a folder, whose
// name ends with the item's text.
void DoDelete(int16_t item) {
  currext = ShellCommon::ItemText(kDeleteMenu, item);
  ShellCommon::DoDelete(currext, BeginTool, EndTool);
}

// Rebuilds the menus that a configuration file changed.
void RebuildMenus(const std::string& ticked) {
  if (C::newbaselist) {
    Platform::GetMenu(kMFMenu)->items.resize(kFirstBaseItem - 2);
    oldbase = defbase;
    AddBases();
  }
  if (C::newconfiglist) {
    Platform::GetMenu(kConfigMenu)->items.resize(size_t(shell.defaultConfigItem));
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

// ---- Shared with the other sources of the module ----

void state::SetItemText(int16_t menu, int16_t item, const std::string& text) {
  if (Platform::MenuItem* i = ItemOf(menu, item)) i->text = text;
}

void state::EnableItem(int16_t menu, int16_t item, bool on) {
  if (on)
    Platform::EnableMenuItem(menu, item);
  else
    Platform::DisableMenuItem(menu, item);
}

void state::EnableAllItems(int16_t menu) {
  for (int16_t item = 1; item <= ShellCommon::CountItems(menu); ++item)
    if (ShellCommon::ItemText(menu, item) != ShellCommon::kSeparator)
      Platform::EnableMenuItem(menu, item);
}

void state::BuildMenus() {
  Platform::ClearMenuBar();
  for (const MenuResource& r : MenuResources())
    if (r.id < kShowMenu) LoadMenu(r);
  // On Mac OS X quitting is the application menu's, and the quit event's.
  Platform::Menu* file = Platform::GetMenu(kFileMenu);
  file->items.resize(kDeleteItem);
  if (!C::helplist.empty()) MakeHelpMenu();
  for (const MenuResource& r : MenuResources())
    if (r.id >= kShowMenu) LoadMenu(r);
  for (const Submenu& s : kSubmenus)
    if (Platform::MenuItem* item = ItemOf(s.menu, s.item)) item->submenu = s.submenu;
  ShellCommon::AddDeletes(shell);
  AddBases();
  ShellCommon::AddConfigs(shell);
  SetCommandKeys();
}

void state::UpdateMenus() {
  for (int16_t menu = kFileMenu; menu <= kConfigMenu; ++menu) EnableAllItems(menu);
  ShellCommon::EnableHelpItems(shell);
  Platform::WindowID front = Platform::FrontWindow();
  bool termFront = TerminalInFront();
  EnableItem(kFileMenu, kSaveTextItem, termFront && !TermIO::TermEmpty());
  EnableItem(kFileMenu, kDeleteItem, ShellCommon::CountItems(kDeleteMenu) > 0);
  bool source = !MFname.empty();
  SetItemText(kEditMenu, kEditSourceItem, source ? "Edit " + MFname : "Edit ?.mf");
  EnableItem(kEditMenu, kEditSourceItem, source);
  for (int16_t item : {1, 3, 5}) EnableItem(kEditMenu, item, false);
  EnableItem(kEditMenu, kCopyItem, termFront && TermIO::TextSelected());
  for (int16_t item : {kClearItem, kCopyAllItem})
    EnableItem(kEditMenu, item, termFront && !TermIO::TermEmpty());
  for (int16_t item : {kAutoClearItem, kFontItem, kSizeItem, kColorsItem})
    EnableItem(kEditMenu, item, termFront);
  EnableItem(kEditMenu, kSmoothingItem, LowLevel::sysversion >= kFirstSmoothingSystem);
  SetItemText(kMFMenu, kRunSourceItem,
              source ? ("MF " + MFname).substr(0, kMaxItemText) : "MF ?.mf");
  EnableItem(kMFMenu, kRunSourceItem, source);
  bool screen = MFCallbacks::screenWindow != 0;
  EnableItem(kMFMenu, kCloseScreenItem, screen);
  if (screen && front != MFCallbacks::screenWindow) {
    SetItemText(kMFMenu, kShowScreenItem, "Show Screen");
    EnableItem(kMFMenu, kShowScreenItem, true);
  } else {
    SetItemText(kMFMenu, kShowScreenItem, "Show Kxft");
    EnableItem(kMFMenu, kShowScreenItem, !termFront);
  }
  bool local = !C::localcfg.empty();
  SetItemText(kConfigMenu, kEditLocalItem,
              local ? "Edit " + C::localcfg.substr(0, kMaxConfigItemName) : "Edit Local");
  EnableItem(kConfigMenu, kEditLocalItem, local);
}

void state::ShowScreenOrKxft() {
  Platform::WindowID screen = MFCallbacks::screenWindow;
  if (screen != 0 && Platform::FrontWindow() != screen)
    Platform::SelectWindow(screen);
  else
    Platform::SelectWindow(TermIO::termWindow);
  LowLevel::UpdateProc();
}

// ---- Public ----

void AddBases() {
  numbases = 0;
  if (C::baselist.empty()) {
    defbase = "plain";
    return;
  }
  Platform::GetMenu(kMFMenu)->items.push_back({ShellCommon::kSeparator, false});
  ShellCommon::AppendEntries(kMFMenu, C::baselist);
  numbases = int16_t(C::baselist.size());
  int16_t ticked = kFirstBaseItem;
  defbase = C::baselist.front().str;
  for (int16_t k = 0; k < numbases; ++k)
    if (LowLevel::Match(C::baselist[size_t(k)].str, oldbase)) {
      ticked = int16_t(kFirstBaseItem + k);
      defbase = C::baselist[size_t(k)].str;
      break;
    }
  ShellCommon::CheckItem(kMFMenu, ticked, true);
}

void SetCommandKeys() {
  ShellCommon::ClearCommandKeys(kKeyMenus);
  closech = 0;
  showch = 0;
  for (const auto& node : C::keylist) {
    ShellCommon::KeyEntry entry;
    if (const char* reason = ShellCommon::ParseKeyEntry(node.str, kKeyMenus, kFileMenu, entry))
      ShellCommon::BadEntry(reason, node.str);
    else if (!entry.ignored)
      ApplyKey(entry);
  }
}

void DoConfig(int16_t item) {
  const int16_t defaultItem = shell.defaultConfigItem;
  if (item == kEditLocalItem) {
    if (!C::localcfg.empty()) EditInEditor(C::localcfg, LowLevel::appVol, LowLevel::appDir);
    return;
  }
  bool entry = item > defaultItem && item <= defaultItem + shell.numconfigs;
  if (item != kLoadConfigItem && item != defaultItem && !entry) return;
  C::newbaselist = C::newhelplist = C::newconfiglist = C::newdellist = C::newkeylist = false;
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
    ticked = item == defaultItem ? C::defconfig : C::configlist[size_t(item - defaultItem - 1)].str;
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
    case kMFMenu:
      DoMF(item);
      break;
    case kToolsMenu:
      DoTools(item);
      break;
    case kConfigMenu:
      DoConfig(item);
      break;
    case kHelpMenu:
      ShellCommon::DoHelp(shell, item);
      break;
    case kShowMenu:
      TermIO::ClearTerm();
      TerminalToFront();
      TermIO::BeginFastDisplay();
      C::ShowConfig(int16_t(item - 1));
      TermIO::EndFastDisplay();
      break;
    case kFontMenu:
      ShellCommon::DoFontOrSize(item, kFontMenu, kFontPref, currfont);
      break;
    case kSizeMenu:
      ShellCommon::DoFontOrSize(item, kSizeMenu, kSizePref, currsize);
      break;
    case kDeleteMenu:
      DoDelete(item);
      break;
    default:
      break;
  }
}

}  // namespace Kxft
