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

bool state::TerminalInFront() {
  return TermIO::termWindow != 0 && Platform::FrontWindow() == TermIO::termWindow;
}

void state::TerminalToFront() {
  if (TermIO::termWindow == 0 || TerminalInFront()) return;
  Platform::SelectWindow(TermIO::termWindow);
  UpdateWindows();
}

namespace {

using Platform::EventRecord;
namespace C = KxftConfig;

constexpr uint32_t kFrontSleep = 3;
constexpr uint32_t kBackgroundSleep = 30;
constexpr int16_t kBeep = ShellCommon::kBeepDuration;
constexpr int32_t kLastOldSmoothing = 0x1014;  // Mac OS X 10.1.4
constexpr int16_t kAutoClearItem = 7;
constexpr int16_t kSmoothingItem = 13;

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
  ShellCommon::CheckItem(kEditMenu, kAutoClearItem, TermIO::autoclear);
  ShellCommon::CheckItem(kEditMenu, kSmoothingItem, qsmoothing);
}

void DoKey(const EventRecord& ev) {
  if (Platform::FrontWindow() == 0) {
    Platform::SysBeep(kBeep);
    return;
  }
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
      if (Platform::InMenuBar(ev)) {
        UpdateMenus();
        LowLevel::ArrowCursor();
        DoMenuCommand(Platform::MenuSelect(ev));
      } else {
        DoMouseDown(ev, true);
      }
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
    // A frontend without a menu bar (the console) brings the user's next
    // menu command here.
    if (Platform::QueuedEvents() == 0) Platform::CurrentFrontend().SupplyCommand();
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

// ---- The program ----

namespace {

// The documents named on the command line, as full paths, and the folder
// the program was started in.
std::vector<std::string> launchDocuments;
std::string launchFolder;

// The console's module body. The system hands the documents of the
// launch over once the program has started (the start flushes every
// event): an open-documents event, and then a quit event, so that a
// command line with documents is a batch. Without documents the loop
// serves the menu commands typed in the console (see
// Platform::ConsoleFrontend) until one quits or the input ends; their
// dialogs start in the folder the program was started in.
void ConsoleBody() {
  Initialize();
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(launchFolder, vol, dir);
  KxExtras::SetDefaultDir(vol, dir);
  using namespace Platform;
  if (!launchDocuments.empty()) {
    PostAppleEvent({kCoreEventClass, kAEOpenDocuments, launchDocuments, 0});
    PostAppleEvent({kCoreEventClass, kAEQuitApplication, {}, 0});
  }
  MainEventLoop();
  Quit();
}

}  // namespace

int Main(int count, char** vector) {
  Platform::SetFrontend(&Platform::ConsoleFrontend());
  // The start-up makes the application folder current: name the
  // documents by their full paths first.
  launchFolder = std::filesystem::current_path().string();
  launchDocuments.clear();
  for (int k = 1; k < count; ++k)
    launchDocuments.push_back(std::filesystem::absolute(vector[k]).string());
  ShellCommon::main(count, vector, ConsoleBody);
  return documentFailed ? 1 : 0;
}

}  // namespace Kxft
