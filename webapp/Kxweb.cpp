#include "webapp/Kxweb.h"

#include <filesystem>
#include <string>

#include "platform/Events.h"
#include "platform/System.h"
#include "platform/Types.h"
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

void ServeWindowEvent(EventRecord& ev) {
  if (ev.what == Platform::mouseDown)
    ShellEvents::ClickInWindow(ev, false);
  else
    ShellEvents::ServeTerminalEvent(ev);
}

void DoKey(const EventRecord& ev) {
  if (ShellEvents::TerminalInFront()) TermIO::KeyInTerm(ev);
}

void ReloadDefault() { DoConfig(kDefaultConfigItem); }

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

void BeginTool() {
  TermIO::ClearTerm();
  ShellEvents::TerminalToFront();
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

int Main(int count, char** vector) {
  ShellEvents::Program program;
  program.initialize = Initialize;
  program.mainLoop = MainEventLoop;
  program.finish = Finish;
  program.failed = &documentFailed;
  return ShellEvents::ConsoleMain(count, vector, program);
}

}  // namespace Kxweb
