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
const Platform::OSType kAnyType = Platform::FourCC("****");

// Items of the File, Edit and Config menus.
constexpr int16_t kSaveTextItem = 1;
constexpr int16_t kDeleteItem = 3;
constexpr int16_t kQuitItem = 5;
constexpr int16_t kEditSourceItem = 15;
constexpr int16_t kShowItem = 1;
constexpr int16_t kEditLocalItem = 2;
constexpr int16_t kLoadConfigItem = 3;

// The menus as the application's resources give them.
const std::vector<ShellCommon::MenuResource>& MenuResources() {
  static const std::vector<ShellCommon::MenuResource> kMenus = {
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
const std::vector<ShellCommon::Submenu> kSubmenus = {{kFileMenu, kDeleteItem, kDeleteMenu},
                                                     {kEditMenu, ShellCommon::kFontItem, kFontMenu},
                                                     {kEditMenu, ShellCommon::kSizeItem, kSizeMenu},
                                                     {kConfigMenu, kShowItem, kShowMenu}};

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
  if (ShellCommon::DoEditCommand(kEditMenu, item, qsmoothing, kSmoothingPref)) return;
  if (item == kEditSourceItem && !MFname.empty()) ShellCommon::EditInEditor(MFname, MFvol, MFdirid);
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
  if (C::newhelplist) ShellCommon::RebuildHelpMenu(shell);
  if (C::newdellist) {
    Platform::GetMenu(kDeleteMenu)->items.resize(size_t(shell.fixeddels));
    ShellCommon::AddDeletes(shell);
  }
  if (C::newkeylist) SetCommandKeys();
}

}  // namespace

// ---- Shared with the other sources of the module ----

void state::SetItemText(int16_t menu, int16_t item, const std::string& text) {
  ShellCommon::SetItemText(menu, item, text);
}

void state::EnableItem(int16_t menu, int16_t item, bool on) { ShellCommon::EnableItem(menu, item, on); }

void state::EnableAllItems(int16_t menu) { ShellCommon::EnableAllItems(menu); }

void state::BuildMenus() {
  Platform::ClearMenuBar();
  for (const ShellCommon::MenuResource& r : MenuResources())
    if (r.id < kShowMenu) ShellCommon::LoadMenu(r);
  // On Mac OS X quitting is the application menu's, and the quit event's.
  Platform::Menu* file = Platform::GetMenu(kFileMenu);
  file->items.resize(kDeleteItem);
  if (!C::helplist.empty()) ShellCommon::MakeHelpMenu(shell);
  for (const ShellCommon::MenuResource& r : MenuResources())
    if (r.id >= kShowMenu) ShellCommon::LoadMenu(r);
  ShellCommon::AttachSubmenus(kSubmenus);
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
  ShellCommon::UpdateEditItems(kEditMenu);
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
  if (item == kEditLocalItem) {
    if (!C::localcfg.empty()) ShellCommon::EditInEditor(C::localcfg, LowLevel::appVol, LowLevel::appDir);
    return;
  }
  C::newbaselist = C::newhelplist = C::newconfiglist = C::newdellist = C::newkeylist = false;
  std::string ticked;
  if (ShellCommon::ReadConfigItem(shell, item, kLoadConfigItem, C::ReadConfig, C::configdir, ticked))
    RebuildMenus(ticked);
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
      ShellCommon::ShowSettings(item, C::ShowConfig);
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
