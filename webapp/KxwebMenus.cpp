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
#include "support/ShellEvents.h"
#include "support/TermIO.h"
#include "webapp/Kxweb.h"
#include "webapp/KxwebConfig.h"

namespace Kxweb {

std::string currext;

namespace {

namespace C = KxwebConfig;

constexpr int16_t kBeep = ShellCommon::kBeepDuration;
constexpr size_t kMaxEndingChars = 8;
const Platform::OSType kAnyType = Platform::FourCC("****");
constexpr const char* kNoTeXFile = "?.tex";

int16_t currfont = 0, currsize = 0;

using ShellCommon::EnableItem;
using ShellCommon::SetItemText;

// The menus as the application's resources give them.
const std::vector<ShellCommon::MenuResource>& MenuResources() {
  static const std::vector<ShellCommon::MenuResource> kMenus = {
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
const std::vector<ShellCommon::Submenu> kSubmenus = {{kFileMenu, kDeleteItem, kDeleteMenu},
                                                     {kEditMenu, ShellCommon::kFontItem, kFontMenu},
                                                     {kEditMenu, ShellCommon::kSizeItem, kSizeMenu},
                                                     {kConfigMenu, kShowItem, kShowMenu}};

// The menus that command_keys entries may name.
const std::vector<ShellCommon::KeyMenu> kKeyMenus = {{"File", kFileMenu},
                                                     {"Edit", kEditMenu},
                                                     {"Config", kConfigMenu},
                                                     {"Help", kHelpMenu},
                                                     {"Show", kShowMenu}};

// The text after the last "." that is not the first character.
std::string FileExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
}

// ---- Commands ----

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
      if (!htmlname.empty()) ShellCommon::EditInEditor(htmlname, htmlvol, htmldir);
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

// Rebuilds the menus that a configuration file changed and ticks the
// Config item of the file read.
void RebuildMenus(const std::string& ticked) {
  if (C::newconfiglist) {
    Platform::GetMenu(kConfigMenu)->items.resize(size_t(kDefaultConfigItem));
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

// ---- Public ----

void BuildMenus() {
  Platform::ClearMenuBar();
  for (const ShellCommon::MenuResource& r : MenuResources())
    if (r.id < kShowMenu) ShellCommon::LoadMenu(r);
  // On Mac OS X quitting is the application menu's, and the quit event's.
  Platform::GetMenu(kFileMenu)->items.resize(kDeleteItem);
  if (!C::helplist.empty()) ShellCommon::MakeHelpMenu(shell);
  for (const ShellCommon::MenuResource& r : MenuResources())
    if (r.id >= kShowMenu) ShellCommon::LoadMenu(r);
  ShellCommon::AttachSubmenus(kSubmenus);
  ShellCommon::AddDeletes(shell);
  ShellCommon::AddConfigs(shell);
  SetCommandKeys();
}

void TickStartItems() {
  ShellCommon::TickMenuItem(kFontMenu, kFontPref, currfont);
  ShellCommon::TickMenuItem(kSizeMenu, kSizePref, currsize);
  ShellCommon::CheckItem(kEditMenu, ShellCommon::kAutoClearItem, TermIO::autoclear);
  ShellCommon::CheckItem(kEditMenu, ShellCommon::kSmoothingItem, qsmoothing);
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
  bool termFront = ShellEvents::TerminalInFront();
  EnableItem(kFileMenu, kSaveTextItem, termFront && !TermIO::TermEmpty());
  EnableItem(kFileMenu, kDeleteItem, ShellCommon::CountItems(kDeleteMenu) > 0);
  ShellCommon::UpdateEditItems(kEditMenu);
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
    if (!C::localcfg.empty()) ShellCommon::EditInEditor(C::localcfg, LowLevel::appVol, LowLevel::appDir);
    return;
  }
  C::newhelplist = C::newconfiglist = C::newdellist = C::newkeylist = false;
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
      ShellCommon::DoEditCommand(kEditMenu, item, qsmoothing, kSmoothingPref);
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
      currext = ShellCommon::ItemText(kDeleteMenu, item).substr(0, kMaxEndingChars);
      ShellCommon::DoDelete(currext, BeginTool, EndTool);
      break;
    default:
      break;
  }
}

}  // namespace Kxweb
