#include "fontapp/Kxft.h"

#include <filesystem>
#include <string>
#include <vector>

#include "fontapp/KxftConfig.h"
#include "fontapp/KxftState.h"
#include "fontutils/PLtoTF.h"
#include "fontutils/TFtoPL.h"
#include "fontutils/VFtoVP.h"
#include "fontutils/VPtoVF.h"
#include "metafont/MFCallbacks.h"
#include "platform/AppleEvents.h"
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

bool state::TerminalInFront() { return ShellEvents::TerminalInFront(); }

void state::TerminalToFront() { ShellEvents::TerminalToFront(); }

namespace {

using Platform::EventRecord;
namespace C = KxftConfig;

constexpr int32_t kLastOldSmoothing = 0x1014;  // Mac OS X 10.1.4

using namespace state;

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

void TickStartItems() {
  ShellCommon::TickMenuItem(kFontMenu, kFontPref, currfont);
  ShellCommon::TickMenuItem(kSizeMenu, kSizePref, currsize);
  ShellCommon::CheckItem(kEditMenu, ShellCommon::kAutoClearItem, TermIO::autoclear);
  ShellCommon::CheckItem(kEditMenu, ShellCommon::kSmoothingItem, qsmoothing);
}

void DoKey(const EventRecord& ev) {
  char ch = char(Platform::CharOf(ev));
  if (MFCallbacks::screenWindow != 0) {
    // The configured keys of MF items 4 and 5 work without the command
    // key while the screen window is open.
    if (ch != 0 && ch == closech)
      MFCallbacks::CloseScreen();
    else if (ch != 0 && ch == showch)
      ShowScreenOrKxft();
  } else if (TerminalInFront()) {
    TermIO::KeyInTerm(ev);
  }
}

void ServeWindowEvent(EventRecord& ev) {
  if (ev.what == Platform::mouseDown)
    ShellEvents::ClickInWindow(ev, false);
  else if (ev.what == Platform::activateEvt && Platform::WindowID(ev.message) == MFCallbacks::screenWindow)
    Platform::SetPort(MFCallbacks::screenWindow);
  else
    // The screen window's pixels are its off-screen image already (copied
    // by the engine's update); a frontend redraws them.
    ShellEvents::ServeTerminalEvent(ev);
}

void ReloadDefault() { DoConfig(shell.defaultConfigItem); }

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
  notify = false;
  documentFailed = false;
  ShellEvents::InstallHandlers(shell, HandleOpenDocs);
}

void MainEventLoop() {
  ShellEvents::Loop loop;
  loop.shell = &shell;
  loop.notify = &notify;
  loop.updateMenus = UpdateMenus;
  loop.doMenuCommand = DoMenuCommand;
  loop.doKey = DoKey;
  loop.serveWindow = ServeWindowEvent;
  loop.reloadDefault = ReloadDefault;
  ShellEvents::MainEventLoop(loop);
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

// ---- The program ----

int Main(int count, char** vector) {
  ShellEvents::Program program;
  program.initialize = Initialize;
  program.mainLoop = MainEventLoop;
  program.finish = Quit;
  program.failed = &documentFailed;
  return ShellEvents::ConsoleMain(count, vector, program);
}

}  // namespace Kxft
