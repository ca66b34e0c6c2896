#include "webapp/Kxweb.h"

#include <filesystem>
#include <string>
#include <vector>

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
#include "webapp/KxwebConfig.h"

namespace Kxweb {

std::string TeXname;
int16_t TeXvol = 0;
int32_t TeXdir = 0;
std::string htmlname;
int16_t htmlvol = 0;
int32_t htmldir = 0;
bool qsmoothing = true;
bool notify = false;
bool documentFailed = false;
ShellCommon::Shell shell;

namespace {

using Platform::EventRecord;
namespace C = KxwebConfig;

constexpr uint32_t kFrontSleep = 3;
constexpr uint32_t kBackgroundSleep = 30;
constexpr int16_t kBeep = ShellCommon::kBeepDuration;
constexpr int32_t kLastOldSmoothing = 0x1014;  // Mac OS X 10.1.4
// ---- Preferences ----

// Item 250: the last TeX file as a full colon path, or a path relative to
// the application folder (beginning with ":"); it counts only while the
// file exists.
void RestoreLastTeXFile() {
  TeXname.clear();
  std::string stored = Prefs::GetPrefSTR(kLastTeXPref);
  if (stored.empty()) return;
  std::string unix = UnixPaths::MacRomanToUTF8(UnixPaths::HFSToUnixPath(stored));
  if (stored[0] == ':') unix = KxExtras::UnixDirPath(LowLevel::appVol, LowLevel::appDir) + "/" + unix;
  std::filesystem::path p(unix);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec) || !p.has_filename()) return;
  KxExtras::DirOfUnixPath(p.parent_path().string(), TeXvol, TeXdir);
  TeXname = UnixPaths::UTF8ToMacRoman(p.filename().string());
}

// What item 250 becomes at quit; false when it is to stay as it was.
bool LastTeXFileToStore(std::string& stored) {
  stored.clear();
  if (TeXname.empty() || !FileIO::FileExists(TeXname, TeXvol, TeXdir)) return true;
  std::string folder = KxExtras::PathFromDirID(TeXvol, TeXdir);
  if (folder.empty()) return false;
  std::string app = KxExtras::macappdir + ":";
  if (folder.size() >= app.size() && LowLevel::Match(folder.substr(0, app.size()), app))
    folder = folder.substr(KxExtras::macappdir.size());
  stored = folder + TeXname;
  return true;
}

void ReadPrefs() {
  Prefs::OpenPrefs();
  C::configdir = Prefs::GetPrefSTR(kConfigFolderPref);
  C::defconfig = Prefs::GetPrefSTR(kDefaultConfigPref);
  std::string smoothing = Prefs::GetPrefSTR(kSmoothingPref).substr(0, 1);
  qsmoothing = !(smoothing == "F" || smoothing == "f") && LowLevel::sysversion > kLastOldSmoothing;
  RestoreLastTeXFile();
  Prefs::ClosePrefs();
  if (qsmoothing) UnixCommands::QuartzSmoothingOn();
}

// ---- Events ----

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

void ActivateFront(bool active) {
  if (TerminalInFront()) TermIO::ActivateTerm(active);
}

void Resume() {
  ActivateFront(true);
  LowLevel::background = false;
  LowLevel::ArrowCursor();
  std::string before = KxExtras::macappdir;
  KxExtras::BuildAppPaths();
  if (!LowLevel::Match(KxExtras::macappdir, before)) {
    LowLevel::Warning("The application path has changed so Default will be reloaded.");
    DoConfig(kDefaultConfigItem);
  }
}

void ServeWindowEvent(EventRecord& ev) {
  switch (ev.what) {
    case Platform::mouseDown:
      DoMouseDown(ev, false);
      break;
    case Platform::updateEvt:
      if (Platform::WindowID(ev.message) == TermIO::termWindow) TermIO::UpdateTerm();
      break;
    case Platform::activateEvt:
      if (Platform::WindowID(ev.message) == TermIO::termWindow)
        TermIO::ActivateTerm(ev.modifiers & Platform::activeFlag);
      break;
    default:
      break;
  }
}

void DoKey(const EventRecord& ev) {
  if (Platform::FrontWindow() == 0)
    Platform::SysBeep(kBeep);
  else if (TerminalInFront())
    TermIO::KeyInTerm(ev);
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
  Prefs::PutPrefSTR(kConfigFolderPref, "Config folder", ":TtH:Configs:");
  Prefs::PutPrefSTR(kDefaultConfigPref, "Default config file", "Default");
  Prefs::PutPrefSTR(kFontPref, "Font name", "Monaco");
  Prefs::PutPrefSTR(kSizePref, "Font size", "12");
  Prefs::PutPrefSTR(1000, "Window title", "Kxweb");
}

void MyOldPrefs() { ShellEvents::UpgradeVersion1Prefs(":TtH:Configs:", kPrefVersion); }

// ---- The busy state ----

bool TerminalInFront() {
  return TermIO::termWindow != 0 && Platform::FrontWindow() == TermIO::termWindow;
}

void TerminalToFront() {
  if (TermIO::termWindow == 0 || TerminalInFront()) return;
  Platform::SelectWindow(TermIO::termWindow);
  UpdateWindows();
}

void BeginTool() {
  TermIO::ClearTerm();
  TerminalToFront();
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  if (!LowLevel::background) LowLevel::WatchCursor();
  DisableMyMenuItems();
}

void EnableMyMenuItems() {
  for (int16_t menu = kFileMenu; menu <= kConfigMenu; ++menu)
    for (int16_t item = 1; item <= ShellCommon::CountItems(menu); ++item)
      if (ShellCommon::ItemText(menu, item) != ShellCommon::kSeparator)
        Platform::EnableMenuItem(menu, item);
  ShellCommon::EnableHelpItems(shell);
}

void EndTool() {
  EnableMyMenuItems();
  if (LowLevel::background)
    notify = true;
  else
    LowLevel::ArrowCursor();
}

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
  Prefs::InitPrefs(kPrefVersion, KxExtras::kWebSignature, MyDefaultPrefs, MyOldPrefs);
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
  shell.defaultConfigItem = kDefaultConfigItem;
  shell.configlist = &C::configlist;
  shell.dellist = &C::dellist;
  shell.helplist = &C::helplist;
  shell.helpfolders = &C::helpfolders;
  shell.defconfig = &C::defconfig;
  BuildMenus();
  TickStartItems();
  htmlname.clear();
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
    // menu command here, chosen among the items as they are now named.
    if (Platform::QueuedEvents() == 0) {
      UpdateMenus();
      Platform::CurrentFrontend().SupplyCommand();
    }
    EventRecord ev;
    Platform::WaitNextEvent(Platform::everyEvent, ev,
                            LowLevel::background ? kBackgroundSleep : kFrontSleep);
    DispatchEvent(ev);
  }
}

void Finish() {
  Prefs::OpenPrefs();
  std::string stored;
  if (LastTeXFileToStore(stored)) Prefs::PutPrefSTR(kLastTeXPref, "", stored);
  Prefs::ClosePrefs();
  TermIO::CloseTerm();
  Platform::ClearMenuBar();
  LowLevel::ArrowCursor();
}

void Body() {
  Initialize();
  MainEventLoop();
  Finish();
}

// ---- The program ----

namespace {

// The documents named on the command line, as full paths, and the folder
// the program was started in.
std::vector<std::string> launchDocuments;
std::string launchFolder;

// The console's module body. The documents of the command line arrive as
// an open-documents event followed by a quit event, so that a command line
// with documents is a batch. Without documents the loop serves the menu
// commands typed in the console until one quits or the input ends; their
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
  Finish();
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

}  // namespace Kxweb
