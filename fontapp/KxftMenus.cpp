// The menus of the font application and their commands: the menus as the
// application's resources give them, the items built from the
// configuration (bases, configuration files, Help files, Delete
// extensions), the enabling before a menu is shown, the dispatch of a
// choice, the Config menu's reading and rebuilding, the Delete command
// and the command keys of the command_keys list.
#include <string>
#include <string_view>
#include <vector>

#include "appshell/ShellEvents.h"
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
int16_t numbases = 0;
}  // namespace state

namespace {

using namespace state;
namespace C = KxftConfig;

constexpr size_t kMaxItemText = 32;
const Platform::OSType kAnyType = Platform::FourCC("****");

// Items of the File, Edit and Config menus.
constexpr int16_t kSaveTextItem = 1;
constexpr int16_t kDeleteItem = 3;
constexpr int16_t kQuitItem = 5;
constexpr int16_t kEditSourceItem = 15;
constexpr int16_t kShowItem = 1;
// The local file's name in the Config menu.
constexpr size_t kMaxLocalName = 64;
// The ending that a Delete item deletes: the first characters of its text.
constexpr size_t kMaxEndingChars = 8;

// The menus as the application's resources give them.
const std::vector<ShellCommon::MenuResource> kMenus = {
    {kAppleMenu, "Apple", {"About Kxft\xC9"}},
    {kFileMenu, "File", {"Save Text\xC9", "-", "Delete", "-", "Quit"}},
    ShellCommon::EditMenu(kEditMenu, {"-", "Edit ?.mf"}),
    {kMFMenu, "MF", {"Process MF File\xC9", "MF ?.mf", "-", "Close Screen", "Show Screen", "-", "INIMF"}},
    {kToolsMenu,
     "Tools",
     {"Run MakeTeXPK\xC9", "-", "Run GFtoPK\xC9", "Run GFtoDVI\xC9", "-", "Run GFtype\xC9",
      "Run PKtype\xC9", "-", "Run TFtoPL\xC9", "Run PLtoTF\xC9", "-", "Run VFtoVP\xC9",
      "Run VPtoVF\xC9", "-", "Run AFM2TFM\xC9"}},
    ShellCommon::ConfigMenu(kConfigMenu),
    {kShowMenu, "Show", {"All", "Keyboard Shortcuts", "Files and Folders", "Flags", "Metafont Parameters"}},
};

// ---- Command keys ----

// The menus that command_keys entries may name. The MF menu is named by
// the word the entries have always used, "Metafont", or by its title, as
// a menu line of the console names it.
const std::vector<ShellCommon::KeyMenu> kKeyMenus = {
    {"File", kFileMenu},     {"Edit", kEditMenu}, {"Metafont", kMFMenu}, {"MF", kMFMenu},
    {"Tools", kToolsMenu},   {"Config", kConfigMenu}, {"Help", kHelpMenu}, {"Show", kShowMenu}};

void ClearOwnKeys() {
  closech = 0;
  showch = 0;
}

void ApplyKey(const ShellCommon::KeyEntry& e) {
  ShellCommon::ApplyKeyEntry(e);
  if (e.menu == kMFMenu && e.item == kCloseScreenItem) closech = e.key;
  if (e.menu == kMFMenu && e.item == kShowScreenItem) showch = e.key;
}

// ---- Commands ----

void DoEdit(int16_t item) {
  if (item == kEditSourceItem && !MFname.empty()) ShellCommon::EditInEditor(MFname, MFvol, MFdirid);
}

// Whether a METAFONT run of the current menu command ended with errors.
bool mfFailed = false;

// Asks for a METAFONT source and runs METAFONT on it.
void ProcessMFFile() {
  currext = ".mf";
  FileIO::FileLocation loc;
  if (!ShellCommon::ChooseFile("MF", "Process MF file",
                               [](const std::string& name) { return EndsWithExtension(name); }, loc))
    return;
  MFname = loc.name;
  MFvol = loc.vol;
  MFdirid = loc.dir;
  BeginTool();
  if (CallMF("") != 0) mfFailed = true;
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
      if (CallMF("") != 0) mfFailed = true;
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
      if (CallMF("--ini") != 0) mfFailed = true;
      EndTool();
      break;
    default:
      Platform::SysBeep(kBeep);
      break;
  }
}

// After a configuration file was read: the base items again when
// base_files changed, keeping the ticked base when it is still listed.
void RebuildBases() {
  if (!C::newbaselist) return;
  C::newbaselist = false;
  Platform::GetMenu(kMFMenu)->items.resize(kFirstBaseItem - 2);
  oldbase = defbase;
  AddBases();
}

// The choices that are the font application's own.
void DoOwnCommand(int16_t menu, int16_t item) {
  mfFailed = false;
  converterErrors = false;
  otherWorkDone = true;
  switch (menu) {
    case kFileMenu:
      Platform::SysBeep(kBeep);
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
    default:
      break;
  }
  // A METAFONT run or tool that failed or was cancelled.
  if ((mfFailed || converterErrors || LowLevel::interrupted) && (menu == kMFMenu || menu == kToolsMenu))
    ShellEvents::MenuRunFailed(documentFailed);
}

}  // namespace

// ---- Shared with the other sources of the module ----

void state::DescribeShell(ShellCommon::Shell& shell) {
  shell.config = {&C::configlist, &C::dellist,      &C::helplist,    &C::helpfolders,
                  &C::keylist,    &C::configdir,    &C::defconfig,   &C::localcfg,
                  &C::newconfiglist, &C::newhelplist, &C::newdellist, &C::newkeylist,
                  C::ReadConfig,  C::ShowConfig};
  shell.config.documentPath = [] {
    return MFname.empty() ? "" : FileIO::UnixPathOf(MFname, MFvol, MFdirid);
  };
  shell.maxLocalName = kMaxLocalName;
  shell.maxEnding = kMaxEndingChars;
  shell.procs = {UpdateMenus, DoOwnCommand, DoKey,        ServeWindowEvent, BeginTool,
                 EndTool,     AddBases,     RebuildBases, ClearOwnKeys,     ApplyKey};
  shell.procs.closeWindow = [](Platform::WindowID w) {
    if (w == MFCallbacks::screenWindow) MFCallbacks::CloseScreen();
  };
  shell.menus = {.configMenu = kConfigMenu, .lastOwnMenu = kConfigMenu, .helpMenu = kHelpMenu,
                 .saveTextItem = kSaveTextItem, .deleteItem = kDeleteItem, .quitItem = kQuitItem,
                 .resources = &kMenus, .keyMenus = &kKeyMenus};
}

void state::UpdateMenus() {
  ShellCommon::UpdateSharedItems(shell);
  Platform::WindowID front = Platform::FrontWindow();
  bool termFront = TerminalInFront();
  bool source = !MFname.empty();
  SetItemText(kEditMenu, kEditSourceItem, source ? "Edit " + MFname : "Edit ?.mf");
  EnableItem(kEditMenu, kEditSourceItem, source);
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

void AddBases() { numbases = ShellCommon::AddTickedEntries(kMFMenu, C::baselist, oldbase, defbase); }

void DoConfig(int16_t item) { ShellCommon::DoConfig(shell, item); }

}  // namespace Kxft
