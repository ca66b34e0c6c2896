#include "fontapp/Kxft.h"

#include <filesystem>
#include <string>
#include <vector>

#include "fontapp/KxftConfig.h"
#include "fontutils/AFM2TFM.h"
#include "fontutils/GFtoPK.h"
#include "fontutils/PLtoTF.h"
#include "fontutils/TFtoPL.h"
#include "fontutils/VFtoVP.h"
#include "fontutils/VPtoVF.h"
#include "metafont/MFCallbacks.h"
#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "platform/Types.h"
#include "platform/Windows.h"
#include "support/Convert.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/ShellEvents.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"
#include "support/UnixPaths.h"
#include "support/ZevezaDizuv.h"

namespace Kxft {

std::array<char*, kMaxArgs> argv{};
std::string MFname;
int16_t MFvol = 0;
int32_t MFdirid = 0;
std::string defbase;
bool qsmoothing = true;
bool notify = false;
bool documentFailed = false;
ShellCommon::Shell shell;

namespace {

using Platform::EventRecord;
namespace C = KxftConfig;

constexpr uint32_t kFrontSleep = 3;
constexpr uint32_t kBackgroundSleep = 30;
constexpr int16_t kBeep = ShellCommon::kBeepDuration;
constexpr int32_t kLastOldSmoothing = 0x1014;  // Mac OS X 10.1.4
constexpr size_t kMaxItemText = 32;
constexpr size_t kMaxConfigItemName = 64;
constexpr int16_t kFirstBaseItem = 9;

// The strings the tools' argument vector points at.
std::array<std::array<char, kArgChars>, kMaxArgs> opt{};

std::string oldbase;
int16_t currfont = 0, currsize = 0, numbases = 0;
char closech = 0;  // the command key of MF item 4, which also closes the screen window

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
       {"MakeTeXPK\xC9", "-", "GFtoPK\xC9", "GFtoDVI\xC9", "-", "GFtype\xC9", "PKtype\xC9", "-",
        "TFtoPL\xC9", "PLtoTF\xC9", "-", "VFtoVP\xC9", "VPtoVF\xC9", "-", "AFM2TFM\xC9"}},
      {kConfigMenu,
       "Config",
       {"Show", "Edit Local", "Load Config File\xC9", "-", "Default"}},
      {kShowMenu,
       "Show",
       {"All", "Keyboard Shortcuts", "Files and Folders", "Flags", "Metafont Parameters"}},
      {kFontMenu, "Font", {"Courier", "Menlo", "Monaco"}},
      {kSizeMenu, "Size", {"9", "10", "12", "14", "18", "24"}},
      {kDeleteMenu, "Delete", {}},
  };
  return kMenus;
}

void LoadMenu(const MenuResource& r) {
  Platform::Menu& m = Platform::InsertMenu(r.id, r.title);
  for (const char* text : r.items) {
    Platform::MenuItem item;
    item.text = text;
    item.enabled = text != std::string(ShellCommon::kSeparator);
    m.items.push_back(item);
  }
}

void SetItemText(int16_t menu, int16_t item, const std::string& text) {
  if (Platform::Menu* m = Platform::GetMenu(menu))
    if (item >= 1 && size_t(item) <= m->items.size()) m->items[size_t(item - 1)].text = text;
}

void EnableItem(int16_t menu, int16_t item, bool on) {
  if (on)
    Platform::EnableMenuItem(menu, item);
  else
    Platform::DisableMenuItem(menu, item);
}

void EnableAllItems(int16_t menu) {
  for (int16_t item = 1; item <= ShellCommon::CountItems(menu); ++item)
    if (ShellCommon::ItemText(menu, item) != ShellCommon::kSeparator)
      Platform::EnableMenuItem(menu, item);
}

bool TerminalInFront() {
  return TermIO::termWindow != 0 && Platform::FrontWindow() == TermIO::termWindow;
}

// Brings the terminal window to the front and serves its updates.
void TerminalToFront() {
  if (TermIO::termWindow == 0 || TerminalInFront()) return;
  Platform::SelectWindow(TermIO::termWindow);
  UpdateWindows();
}

bool SourceExists() {
  return !MFname.empty() && FileIO::FileExists(MFname, MFvol, MFdirid);
}

// ---- Preferences ----

// Item 260: the source file as a full colon path, a path relative to the
// application folder (starting with ":"), or (older files) a bare name
// with its folder in items 261 and 262. The file need not exist; its
// folder must.
void RestoreSource() {
  MFname.clear();
  std::string stored = Prefs::GetPrefSTR(kMFFilePref);
  if (stored.empty()) return;
  if (KxExtras::NoPath(stored)) {
    int16_t vol = Prefs::GetPrefINT16(kMFVolPref);
    int32_t dir = Prefs::GetPrefINT32(kMFDirPref);
    if (KxExtras::PathFromDirID(vol, dir).empty()) return;
    MFname = stored;
    MFvol = vol;
    MFdirid = dir;
    return;
  }
  std::string unix = UnixPaths::MacRomanToUTF8(UnixPaths::HFSToUnixPath(stored));
  if (stored[0] == ':') unix = KxExtras::UnixDirPath(LowLevel::appVol, LowLevel::appDir) + "/" + unix;
  std::filesystem::path p(unix);
  std::error_code ec;
  if (!std::filesystem::is_directory(p.parent_path(), ec) || !p.has_filename()) return;
  KxExtras::DirOfUnixPath(p.parent_path().string(), MFvol, MFdirid);
  MFname = UnixPaths::UTF8ToMacRoman(p.filename().string());
}

// What item 260 becomes at quit; false when it is to stay as it was.
bool SourceToStore(std::string& stored) {
  stored.clear();
  if (!SourceExists()) return true;
  std::string folder = KxExtras::PathFromDirID(MFvol, MFdirid);
  if (folder.empty()) return false;
  std::string app = KxExtras::macappdir + ":";
  if (folder.size() >= app.size() && LowLevel::Match(folder.substr(0, app.size()), app))
    folder = folder.substr(KxExtras::macappdir.size());
  stored = folder + MFname;
  return true;
}

void ReadPrefs() {
  Prefs::OpenPrefs();
  C::configdir = Prefs::GetPrefSTR(kConfigFolderPref);
  C::defconfig = Prefs::GetPrefSTR(kDefaultConfigPref);
  std::string smoothing = Prefs::GetPrefSTR(kSmoothingPref).substr(0, 1);
  qsmoothing = !(smoothing == "F" || smoothing == "f") && LowLevel::sysversion > kLastOldSmoothing;
  RestoreSource();
  oldbase = Prefs::GetPrefSTR(kBasePref);
  MFCallbacks::screentop = Prefs::GetPrefINT16(kScreenTopPref);
  MFCallbacks::screenleft = Prefs::GetPrefINT16(kScreenLeftPref);
  Prefs::ClosePrefs();
  if (qsmoothing) UnixCommands::QuartzSmoothingOn();
}

// ---- Menus ----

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

void BuildMenus() {
  Platform::ClearMenuBar();
  for (const MenuResource& r : MenuResources())
    if (r.id < kShowMenu) LoadMenu(r);
  // On Mac OS X quitting is the application menu's, and the quit event's.
  Platform::Menu* file = Platform::GetMenu(kFileMenu);
  file->items.resize(3);
  if (!C::helplist.empty()) {
    Platform::InsertMenu(kHelpMenu, "Help");
    ShellCommon::AddHelp(shell);
  }
  for (const MenuResource& r : MenuResources())
    if (r.id >= kShowMenu) LoadMenu(r);
  ShellCommon::AddDeletes(shell);
  AddBases();
  ShellCommon::AddConfigs(shell);
}

void TickStartItems() {
  ShellCommon::TickMenuItem(kFontMenu, kFontPref, currfont);
  ShellCommon::TickMenuItem(kSizeMenu, kSizePref, currsize);
  ShellCommon::CheckItem(kEditMenu, 7, TermIO::autoclear);
  ShellCommon::CheckItem(kEditMenu, 13, qsmoothing);
}

// Enables and names the items that depend on the state, before a menu is
// shown.
void UpdateMenus() {
  for (int16_t menu = kFileMenu; menu <= kConfigMenu; ++menu) EnableAllItems(menu);
  ShellCommon::EnableHelpItems(shell);
  Platform::WindowID front = Platform::FrontWindow();
  bool termFront = TerminalInFront();
  EnableItem(kFileMenu, 1, termFront && !TermIO::TermEmpty());
  EnableItem(kFileMenu, 3, ShellCommon::CountItems(kDeleteMenu) > 0);
  bool source = !MFname.empty();
  SetItemText(kEditMenu, 15, source ? "Edit " + MFname : "Edit ?.mf");
  EnableItem(kEditMenu, 15, source);
  for (int16_t item : {1, 3, 5}) EnableItem(kEditMenu, item, false);
  EnableItem(kEditMenu, 4, termFront && TermIO::TextSelected());
  for (int16_t item : {6, 9}) EnableItem(kEditMenu, item, termFront && !TermIO::TermEmpty());
  for (int16_t item : {7, 10, 11, 12}) EnableItem(kEditMenu, item, termFront);
  SetItemText(kMFMenu, 2, source ? ("MF " + MFname).substr(0, kMaxItemText) : "MF ?.mf");
  EnableItem(kMFMenu, 2, source);
  bool screen = MFCallbacks::screenWindow != 0;
  EnableItem(kMFMenu, 4, screen);
  if (screen && front != MFCallbacks::screenWindow) {
    SetItemText(kMFMenu, 5, "Show Screen");
    EnableItem(kMFMenu, 5, true);
  } else {
    SetItemText(kMFMenu, 5, "Show Kxft");
    EnableItem(kMFMenu, 5, !termFront);
  }
  bool local = !C::localcfg.empty();
  SetItemText(kConfigMenu, 2,
              local ? "Edit " + C::localcfg.substr(0, kMaxConfigItemName) : "Edit Local");
  EnableItem(kConfigMenu, 2, local);
}

// ---- Commands ----

// Reads a configuration file of the Config menu and rebuilds what it
// changed.
void DoConfig(int16_t item) {
  const int16_t entries = shell.defaultConfigItem;
  if (item != entries && (item <= entries || item > entries + shell.numconfigs)) return;
  C::newbaselist = C::newhelplist = C::newconfiglist = C::newdellist = C::newkeylist = false;
  std::string name = item == entries ? C::defconfig : C::configlist[size_t(item - entries - 1)].str;
  TermIO::ClearTerm();
  TerminalToFront();
  if (!C::ReadConfig(C::configdir, name, LowLevel::appVol, LowLevel::appDir)) return;
  if (C::newbaselist) {
    Platform::GetMenu(kMFMenu)->items.resize(kFirstBaseItem - 2);
    oldbase = defbase;
    AddBases();
  }
  if (C::newconfiglist) {
    Platform::GetMenu(kConfigMenu)->items.resize(size_t(entries));
    ShellCommon::AddConfigs(shell);
  }
  ShellCommon::TickConfig(shell, name);
  if (C::newhelplist) {
    Platform::DeleteMenu(kHelpMenu);
    if (!C::helplist.empty()) {
      Platform::InsertMenu(kHelpMenu, "Help");
      ShellCommon::AddHelp(shell);
    }
  }
  if (C::newdellist) {
    Platform::GetMenu(kDeleteMenu)->items.resize(size_t(shell.fixeddels));
    ShellCommon::AddDeletes(shell);
  }
}

void DoKey(const EventRecord& ev) {
  if (Platform::FrontWindow() == 0) {
    Platform::SysBeep(kBeep);
    return;
  }
  char ch = char(Platform::CharOf(ev));
  if (MFCallbacks::screenWindow != 0) {
    if (ch != 0 && ch == closech) MFCallbacks::CloseScreen();
  } else if (TerminalInFront()) {
    TermIO::KeyInTerm(ev);
  }
}

// A click in a window's content: a window behind comes to the front;
// in the main loop a click in the front terminal goes to the terminal.
void DoMouseDown(const EventRecord& ev, bool mainLoop) {
  Platform::WindowID w = Platform::WindowID(ev.message);
  if (!Platform::GetWindow(w)) return;
  if (Platform::FrontWindow() != w) {
    Platform::SelectWindow(w);
    UpdateWindows();
  } else if (mainLoop && w == TermIO::termWindow) {
    TermIO::ClickInTerm(ev);
  }
}

// The front window is activated on resume and deactivated on suspend.
void ActivateFront(bool active) {
  if (TerminalInFront()) TermIO::ActivateTerm(active);
}

void Resume() {
  ActivateFront(true);
  LowLevel::background = false;
  LowLevel::ArrowCursor();
  std::string before = KxExtras::macappdir;
  KxExtras::BuildAppPaths();
  if (KxExtras::macappdir != before) {
    LowLevel::Warning("The application path has changed so Default will be reloaded.");
    DoConfig(shell.defaultConfigItem);
  }
}

void ServeWindowEvent(EventRecord& ev) {
  switch (ev.what) {
    case Platform::mouseDown:
      DoMouseDown(ev, false);
      break;
    case Platform::updateEvt:
      // The screen window's pixels are its off-screen image already
      // (copied by the engine's update); a frontend redraws them.
      if (Platform::WindowID(ev.message) == TermIO::termWindow) TermIO::UpdateTerm();
      break;
    case Platform::activateEvt:
      if (Platform::WindowID(ev.message) == TermIO::termWindow)
        TermIO::ActivateTerm(ev.modifiers & Platform::activeFlag);
      else if (Platform::WindowID(ev.message) == MFCallbacks::screenWindow)
        Platform::SetPort(MFCallbacks::screenWindow);
      break;
    default:
      break;
  }
}

void DispatchEvent(EventRecord& ev) {
  switch (ev.what) {
    case Platform::mouseDown:
      DoMouseDown(ev, true);
      break;
    case Platform::updateEvt:
    case Platform::activateEvt:
      ServeWindowEvent(ev);
      break;
    case Platform::keyDown:
    case Platform::autoKey:
      if (ev.modifiers & Platform::cmdKey) {
        if (ev.what == Platform::autoKey) break;
        UpdateMenus();
        LowLevel::ArrowCursor();
        DoMenuCommand(ShellCommon::MenuKey(char(Platform::CharOf(ev))));
      } else {
        DoKey(ev);
      }
      break;
    case Platform::osEvt:
      if ((ev.message >> 24) != Platform::suspendResumeMessage) break;
      if (ev.message & Platform::resumeFlag) {
        Resume();
      } else {
        ActivateFront(false);
        LowLevel::background = true;
      }
      break;
    case Platform::kHighLevelEvent: {
      LowLevel::ArrowCursor();
      int16_t err = Platform::AEProcessAppleEvent(ev);
      if (err != Platform::noErr && err != Platform::errAEEventNotHandled)
        LowLevel::WarnNum("AEProcessAppleEvent error: ", err, "", 0);
      break;
    }
    default:
      break;
  }
}

void InstallHandlers() {
  using namespace Platform;
  AEInstallEventHandler(kCoreEventClass, kAEOpenApplication, ShellCommon::HandleOpenApp);
  AEInstallEventHandler(kCoreEventClass, kAEQuitApplication,
                        [](const AppleEvent& e) { return ShellCommon::HandleQuitApp(shell, e); });
  AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, HandleOpenDocs);
  AEInstallEventHandler(kCoreEventClass, kAEPrintDocuments, ShellCommon::HandlePrintDocs);
}

// The extension after the last ".", in upper case; empty when there is
// none or the "." ends the name.
std::string Extension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return "";
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = char(LowLevel::mycap[uint8_t(c)]);
  return ext;
}

}  // namespace

// ---- Hooks ----

void CheckEvents() { ShellEvents::CheckEvents(ServeWindowEvent); }
void UpdateWindows() { ShellEvents::UpdateWindows(ServeWindowEvent); }
void DisableMyMenuItems() { ShellEvents::DisableMenus(kFileMenu, kHelpMenu); }

void MyDefaultPrefs() {
  Prefs::PutPrefSTR(199, "Local config file", "Local");
  Prefs::PutPrefSTR(kConfigFolderPref, "Config folder", ":MF:Configs:");
  Prefs::PutPrefSTR(kDefaultConfigPref, "Default config file", "Default");
  Prefs::PutPrefSTR(kFontPref, "Font name", "Monaco");
  Prefs::PutPrefSTR(kSizePref, "Font size", "12");
  Prefs::PutPrefSTR(kMFFilePref, "Old MF file", "");
  Prefs::PutPrefSTR(kBasePref, "Old base", "");
  Prefs::PutPrefSTR(kScreenTopPref, "Screen top", "50");
  Prefs::PutPrefSTR(kScreenLeftPref, "Screen left", "10");
  Prefs::PutPrefSTR(1000, "Window title", "Kxft");
}

void MyOldPrefs() { ShellEvents::UpgradeVersion1Prefs(":MF:Configs:", kPrefVersion); }

// ---- Start-up, loop and quit ----

void Initialize() {
  Platform::AddStringResource(Prefs::kNameResource, kPrefsName);
  LowLevel::Init();
  ZevezaDizuv::Init();
  TermIO::Init();
  FileIO::Init();
  Prefs::Init();
  Convert::Init();
  KxExtras::Init();
  C::Init();
  TFtoPL::Init();
  PLtoTF::Init();
  VFtoVP::Init();
  VPtoVF::Init();
  Prefs::InitPrefs(kPrefVersion, Platform::FourCC("Kxft"), MyDefaultPrefs, MyOldPrefs);
  if (TermIO::termWindow == 0) TermIO::CreateTerminal();
  LowLevel::EventProc = CheckEvents;
  LowLevel::UpdateProc = UpdateWindows;
  LowLevel::DisableMenusProc = DisableMyMenuItems;
  ReadPrefs();
  TermIO::WriteString(kBanner);
  TermIO::WriteLn();
  TermIO::WriteLn();
  C::ReadConfig(C::configdir, C::defconfig, LowLevel::appVol, LowLevel::appDir);
  shell = ShellCommon::Shell{};
  shell.configMenu = kConfigMenu;
  shell.deleteMenu = kDeleteMenu;
  shell.helpMenu = kHelpMenu;
  shell.configlist = &C::configlist;
  shell.dellist = &C::dellist;
  shell.helplist = &C::helplist;
  shell.helpfolders = &C::helpfolders;
  shell.defconfig = &C::defconfig;
  BuildMenus();
  TickStartItems();
  if (!SourceExists()) MFname.clear();
  for (int k = 0; k < kMaxArgs; ++k) argv[size_t(k)] = opt[size_t(k)].data();
  notify = false;
  documentFailed = false;
  InstallHandlers();
}

void MainEventLoop() {
  shell.quit = false;
  while (!shell.quit) {
    LowLevel::interrupted = false;
    TermIO::CheckLastLine();
    if (LowLevel::background && notify) {
      LowLevel::NotifyUser();
      notify = false;
    }
    EventRecord ev;
    Platform::WaitNextEvent(Platform::everyEvent, ev,
                            LowLevel::background ? kBackgroundSleep : kFrontSleep);
    DispatchEvent(ev);
  }
}

void Quit() {
  Prefs::OpenPrefs();
  std::string stored;
  if (SourceToStore(stored)) Prefs::PutPrefSTR(kMFFilePref, "", stored);
  Prefs::PutPrefSTR(kBasePref, "", defbase);
  Prefs::ClosePrefs();
  MFCallbacks::CloseScreen();
  TermIO::CloseTerm();
  Platform::ClearMenuBar();
  LowLevel::ArrowCursor();
}

void Body() {
  Initialize();
  MainEventLoop();
  Quit();
}

void DoMenuCommand(int32_t choice) {
  int16_t menu = LowLevel::MyHiWord(choice);
  int16_t item = LowLevel::MyLoWord(choice);
  switch (menu) {
    case kFileMenu:
    case kMFMenu:
    case kToolsMenu:
      if (menu == kMFMenu && item >= kFirstBaseItem && item < kFirstBaseItem + numbases) {
        for (int16_t k = kFirstBaseItem; k < kFirstBaseItem + numbases; ++k)
          ShellCommon::CheckItem(kMFMenu, k, k == item);
        defbase = C::baselist[size_t(item - kFirstBaseItem)].str;
      } else if (menu == kMFMenu && item == 4) {
        MFCallbacks::CloseScreen();
      } else {
        Platform::SysBeep(kBeep);
      }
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
    default:
      break;
  }
}

// ---- Tools ----

void BeginTool() {
  TermIO::ClearTerm();
  TerminalToFront();
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  if (!LowLevel::background) LowLevel::WatchCursor();
  DisableMyMenuItems();
}

void EndTool() {
  for (int16_t menu = kFileMenu; menu <= kConfigMenu; ++menu) EnableAllItems(menu);
  ShellCommon::EnableHelpItems(shell);
  if (LowLevel::background)
    notify = true;
  else
    LowLevel::ArrowCursor();
}

void CallGFtoPK(const std::string& gf) {
  std::string pk = gf;
  bool endsInGF = gf.size() > 1 && LowLevel::Match(gf.substr(gf.size() - 2), "gf");
  if (endsInGF) pk.resize(pk.size() - 2);
  pk += "pk";
  std::vector<std::string> args = {"gftopk", "-verbose", gf, pk};
  std::vector<char*> vector;
  for (std::string& a : args) vector.push_back(a.data());
  vector.push_back(nullptr);
  int32_t result = 1;
  GFtoPK::RunGFtoPK(int(args.size()), vector.data(), result);
  if (result != 0) {
    Platform::SysBeep(3);
    LowLevel::interrupted = true;
  }
}

void OpenDocument(const std::string& path) {
  std::filesystem::path p(path);
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(p.parent_path().string(), vol, dir);
  KxExtras::SetDefaultDir(vol, dir);
  std::string name = p.filename().string();
  std::string ext = Extension(name);
  if (ext == "AFM") {
    if (!AFM2TFM::GetAFM2TFMOptions()) return;
    // Encoding files are also looked for in the ps_folders.
    AFM2TFM::Options options;
    for (const char* f = KxftConfig::GetStr("ps_folders"); f; f = KxftConfig::GetNext())
      options.psfolders.push_back(f);
    BeginTool();
    AFM2TFM::CallAFM2TFM(name, options);
    EndTool();
    return;
  }
  // A resolution followed by "gf" (as in cmr10.300gf) is a GF font.
  if (ext.size() >= 3 && ext.compare(ext.size() - 2, 2, "GF") == 0) {
    BeginTool();
    CallGFtoPK(name);
    EndTool();
    return;
  }
  using Run = void (*)(std::string_view, int16_t, int32_t, const Common::Options&);
  Run run = ext == "VPL"   ? VPtoVF::RunVPtoVF
            : ext == "PL"  ? PLtoTF::RunPLtoTF
            : ext == "VF"  ? VFtoVP::RunVFtoVP
            : ext == "TFM" ? TFtoPL::RunTFtoPL
                           : nullptr;
  if (!run) return;
  // What the converters read of the configuration.
  Common::Options options;
  options.verbose = C::verbose;
  for (const auto& node : C::tfmlist)
    if (!node.str.empty()) options.tfmlist.push_back(node.str);
  BeginTool();
  run(name, KxExtras::currVol, KxExtras::currDir, options);
  EndTool();
}

int16_t HandleOpenDocs(const Platform::AppleEvent& event) {
  for (const std::string& document : event.documents) {
    LowLevel::interrupted = false;
    OpenDocument(document);
    if (LowLevel::interrupted) documentFailed = true;
  }
  return Platform::noErr;
}

// ---- The program ----

namespace {

// The documents named on the command line, as full paths.
std::vector<std::string> launchDocuments;

// The console's module body. The system hands the documents of the
// launch over once the program has started (the start flushes every
// event): an open-documents event, and then, since the console has no
// menus to give commands with, a quit event.
void ConsoleBody() {
  Initialize();
  using namespace Platform;
  if (!launchDocuments.empty())
    PostAppleEvent({kCoreEventClass, kAEOpenDocuments, launchDocuments, 0});
  PostAppleEvent({kCoreEventClass, kAEQuitApplication, {}, 0});
  MainEventLoop();
  Quit();
}

}  // namespace

int Main(int count, char** vector) {
  Platform::SetFrontend(&Platform::ConsoleFrontend());
  // The start-up makes the application folder current: name the
  // documents by their full paths first.
  launchDocuments.clear();
  for (int k = 1; k < count; ++k)
    launchDocuments.push_back(std::filesystem::absolute(vector[k]).string());
  ShellCommon::main(count, vector, ConsoleBody);
  return documentFailed ? 1 : 0;
}

}  // namespace Kxft
