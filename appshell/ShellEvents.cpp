#include "appshell/ShellEvents.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <string>
#include <vector>

#include "platform/ConsoleFrontend.h"
#include "platform/Frontend.h"
#include "platform/ProgramFrontend.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "support/Convert.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"
#include "support/UnixPaths.h"
#include "support/ZevezaDizuv.h"

namespace ShellEvents {

namespace {

void DisableAllItems(int16_t menu) {
  if (const Platform::Menu* m = Platform::GetMenu(menu))
    for (size_t i = 1; i <= m->items.size(); ++i) Platform::DisableMenuItem(menu, int16_t(i));
}

}  // namespace

bool IsCancel(const Platform::EventRecord& ev) {
  return Platform::IsKey(ev) &&
         (Platform::CharOf(ev) == Platform::kEscapeChar || Platform::IsCommandPeriod(ev));
}

namespace {

// On suspend and resume the front window is deactivated or activated.
void ActivateFrontWindow(const Platform::EventRecord& ev,
                         const std::function<void(Platform::EventRecord&)>& serve) {
  Platform::WindowID front = Platform::FrontWindow();
  if (front == 0) return;
  Platform::EventRecord activate = ev;
  activate.what = Platform::activateEvt;
  activate.message = uint32_t(front);
  activate.modifiers = (ev.message & Platform::resumeFlag) ? Platform::activeFlag : 0;
  serve(activate);
}

}  // namespace

bool CheckEvents(const std::function<void(Platform::EventRecord&)>& serve) {
  TermIO::ShowPartial();
  Platform::EventRecord ev;
  Platform::WaitNextEvent(Platform::allButHighLevel, ev,
                          LowLevel::background ? kBackgroundSleep : 0);
  if (IsCancel(ev)) {
    LowLevel::interrupted = true;
    LowLevel::nextcheck = 0;
    return true;
  }
  if (ev.what == Platform::osEvt && (ev.message >> 24) == Platform::suspendResumeMessage) {
    ActivateFrontWindow(ev, serve);
    if (ev.message & Platform::resumeFlag) {
      LowLevel::background = false;
      LowLevel::WatchCursor();
      KxExtras::BuildAppPaths();
    } else {
      LowLevel::background = true;
    }
  }
  if (ev.what != Platform::nullEvent) serve(ev);
  LowLevel::nextcheck = Platform::TickCount() + kPollInterval;
  return false;
}

void DisableMenus(const ShellCommon::Shell& shell) {
  if (shell.menus.disableAbout) Platform::DisableMenuItem(kAppleMenu, 1);
  for (int16_t id = shell.menus.fileMenu; id <= shell.menus.lastOwnMenu; ++id) DisableAllItems(id);
  for (int16_t item = int16_t(shell.syshelpitems + 1); item <= ShellCommon::CountItems(shell.menus.helpMenu);
       ++item)
    Platform::DisableMenuItem(shell.menus.helpMenu, item);
}

void UpdateWindows(const std::function<void(Platform::EventRecord&)>& serve) {
  Platform::EventRecord ev;
  while (Platform::GetNextEvent(Platform::updateMask | Platform::activMask, ev)) serve(ev);
  Platform::SetPort(Platform::FrontWindow());
}

namespace {

ShellCommon::Shell* runningShell = nullptr;

void ServeWithShell(Platform::EventRecord& ev) {
  if (runningShell && runningShell->procs.serveWindow) runningShell->procs.serveWindow(ev);
}

}  // namespace

void CheckEvents() { CheckEvents(ServeWithShell); }
void UpdateWindows() { UpdateWindows(ServeWithShell); }

void DisableMyMenuItems() {
  if (runningShell) DisableMenus(*runningShell);
}

void BeginTool() {
  if (runningShell) BeginTask(*runningShell);
}

void EndTool() {
  if (runningShell) EndTask(*runningShell);
}

void MainEventLoop() {
  if (runningShell) MainEventLoop(*runningShell);
}

void DoMenuCommand(int32_t choice) {
  if (runningShell) ShellCommon::DoMenuCommand(*runningShell, choice);
}

namespace {

// The preferences of the shell being started, for the procedures that
// Prefs calls back while StartShell opens the file.
ShellPrefs startingPrefs;
char startingVersion = 0;

void WriteStartingDefaults() {
  WriteShellDefaultPrefs(startingPrefs.configFolder, startingPrefs.title);
  for (const PrefItem& item : startingPrefs.ownItems) Prefs::PutPrefSTR(item.id, item.label, item.value);
}

void UpgradeStartingPrefs() { UpgradeVersion1Prefs(startingPrefs.configFolder, startingVersion); }

}  // namespace

void StartShell(ShellCommon::Shell& shell, const StartUp& start) {
  constexpr int32_t kLastOldSmoothing = 0x1014;  // Mac OS X 10.1.4
  ShellCommon::SetAboutText(start.about);
  shell = ShellCommon::Shell{};
  if (start.describe) start.describe(shell);
  runningShell = &shell;
  Platform::AddStringResource(Prefs::kNameResource, start.prefsName);
  LowLevel::Init();
  ZevezaDizuv::Init();
  TermIO::Init();
  FileIO::Init();
  Prefs::Init();
  Convert::Init();
  KxExtras::Init();
  if (start.initModules) start.initModules();
  startingPrefs = start.prefs;
  startingVersion = start.prefVersion;
  Prefs::InitPrefs(start.prefVersion, start.creator,
                   start.defaultPrefs ? start.defaultPrefs : WriteStartingDefaults,
                   start.oldPrefs ? start.oldPrefs : UpgradeStartingPrefs);
  if (TermIO::termWindow == 0) TermIO::CreateTerminal();
  if (start.eventProc)
    LowLevel::EventProc = start.eventProc;
  else
    LowLevel::EventProc = CheckEvents;
  LowLevel::UpdateProc = UpdateWindows;
  LowLevel::DisableMenusProc = DisableMyMenuItems;
  LowLevel::OpenStatusProc = start.openStatusProc;
  LowLevel::CloseStatusProc = start.closeStatusProc;
  Prefs::OpenPrefs();
  *shell.config.configdir = Prefs::GetPrefSTR(kConfigFolderPref);
  *shell.config.defconfig = Prefs::GetPrefSTR(kDefaultConfigPref);
  // Preferences that could be neither read nor made leave the default
  // configuration where a new file would have put it.
  if (!Prefs::PrefsOpen()) {
    *shell.config.configdir = start.prefs.configFolder ? start.prefs.configFolder : "";
    *shell.config.defconfig = kDefaultConfigName;
  }
  std::string smoothing = Prefs::GetPrefSTR(shell.smoothingPref).substr(0, 1);
  shell.qsmoothing =
      !(smoothing == "F" || smoothing == "f") && LowLevel::sysversion > kLastOldSmoothing;
  if (start.readPrefs) start.readPrefs();
  Prefs::ClosePrefs();
  if (shell.qsmoothing) UnixCommands::QuartzSmoothingOn();
  for (const std::string& line : start.banner) {
    TermIO::WriteString(line);
    TermIO::WriteLn();
  }
  for (int k = 0; k < start.blankLines; ++k) TermIO::WriteLn();
  shell.config.readConfig(*shell.config.configdir, *shell.config.defconfig, LowLevel::appVol, LowLevel::appDir);
  ShellCommon::BuildMenus(shell);
  ShellCommon::TickStartItems(shell);
  shell.notify = false;
  InstallHandlers(shell, start.openDocuments, start.printDocuments);
}

void WriteShellDefaultPrefs(const char* configFolder, const char* title) {
  Prefs::PutPrefSTR(kLocalConfigPref, "Local config file", "Local");
  Prefs::PutPrefSTR(kConfigFolderPref, "Config folder", configFolder);
  Prefs::PutPrefSTR(kDefaultConfigPref, "Default config file", kDefaultConfigName);
  Prefs::PutPrefSTR(kFontPref, "Font name", "Monaco");
  Prefs::PutPrefSTR(kSizePref, "Font size", "12");
  Prefs::PutPrefSTR(kWindowTitlePref, "Window title", title);
}

void BeginTask(const ShellCommon::Shell& shell) {
  TermIO::ClearTerm();
  TerminalToFront();
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  if (!LowLevel::background) LowLevel::WatchCursor();
  DisableMenus(shell);
}

void EndTask(ShellCommon::Shell& shell) {
  for (int16_t menu = shell.menus.fileMenu; menu <= shell.menus.lastOwnMenu; ++menu)
    ShellCommon::EnableAllItems(menu);
  ShellCommon::EnableHelpItems(shell);
  if (LowLevel::background)
    shell.notify = true;
  else
    LowLevel::ArrowCursor();
}

void CloseDown() {
  TermIO::CloseTerm();
  Platform::ClearMenuBar();
  LowLevel::ArrowCursor();
}

void Quit(const Ending& ending) {
  Prefs::OpenPrefs();
  ending.storePrefs();
  Prefs::ClosePrefs();
  if (ending.closeWindows) ending.closeWindows();
  CloseDown();
}

void UpgradeVersion1Prefs(const char* configFolder, char newVersion) {
  std::string v = Prefs::GetPrefSTR(Prefs::kVersionItem);
  if (v.empty() || v[0] != '1')
    LowLevel::Fatal("Unexpected version number in preferences file! (" + Prefs::PrefsPath() + ")");
  Prefs::PutPrefSTR(kConfigFolderPref, "", configFolder);
  Prefs::PutPrefSTR(kDefaultConfigPref, "", "Default");
  Prefs::PutPrefSTR(kLocalConfigPref, "Local config file", "Local");
  Prefs::PutPrefSTR(Prefs::kVersionItem, "Pref version", std::string(1, newVersion));
}

// ---- The main loop ----

bool TerminalInFront() {
  return TermIO::termWindow != 0 && Platform::FrontWindow() == TermIO::termWindow;
}

void TerminalToFront() {
  if (TermIO::termWindow == 0 || TerminalInFront()) return;
  Platform::SelectWindow(TermIO::termWindow);
  LowLevel::UpdateProc();
}

void ClickInWindow(const Platform::EventRecord& ev, bool mainLoop) {
  Platform::WindowID w = Platform::WindowID(ev.message);
  if (!Platform::GetWindow(w)) return;
  // The terminal's size and zoom boxes resize it where it stands, in
  // front or not (a window system's resize or maximise posts a click in
  // them).
  if (mainLoop && w == TermIO::termWindow && TermIO::ClickInFrame(ev)) return;
  if (w != TermIO::termWindow && runningShell && runningShell->procs.closeWindow &&
      Platform::PartOf(*Platform::GetWindow(w), ev.where) == Platform::inGoAway) {
    runningShell->procs.closeWindow(w);
    return;
  }
  if (Platform::FrontWindow() != w) {
    Platform::SelectWindow(w);
    LowLevel::UpdateProc();
  } else if (mainLoop && w == TermIO::termWindow) {
    TermIO::ClickInTerm(ev);
  }
}

void ServeTerminalEvent(const Platform::EventRecord& ev) {
  if (Platform::WindowID(ev.message) != TermIO::termWindow) return;
  if (ev.what == Platform::updateEvt)
    TermIO::UpdateTerm();
  else if (ev.what == Platform::activateEvt)
    TermIO::ActivateTerm(ev.modifiers & Platform::activeFlag);
}

namespace {

constexpr uint32_t kFrontSleep = 3;
constexpr uint32_t kLoopBackgroundSleep = 30;

void SuspendOrResume(const Platform::EventRecord& ev, ShellCommon::Shell& shell) {
  ActivateFrontWindow(ev, [&shell](Platform::EventRecord& e) {
    if (shell.procs.serveWindow)
      shell.procs.serveWindow(e);
    else
      ServeTerminalEvent(e);
  });
  if (!(ev.message & Platform::resumeFlag)) {
    LowLevel::background = true;
    return;
  }
  LowLevel::background = false;
  LowLevel::ArrowCursor();
  std::string before = KxExtras::macappdir;
  if (shell.procs.resumed) shell.procs.resumed();
  KxExtras::BuildAppPaths();
  if (!LowLevel::Match(KxExtras::macappdir, before)) {
    LowLevel::Warning("The application path has changed so Default will be reloaded.");
    ShellCommon::ChooseConfigItem(shell, shell.menus.defaultConfigItem);
  }
}

// A choice in the menu bar or by a command key, taken from the menus
// brought up to date.
void ChooseMenuItem(const Platform::EventRecord& ev, ShellCommon::Shell& shell) {
  shell.modifiers = ev.modifiers;
  shell.procs.updateMenus();
  LowLevel::ArrowCursor();
  ShellCommon::DoMenuCommand(shell, ev.what == Platform::mouseDown
                         ? Platform::MenuSelect(ev)
                         : ShellCommon::MenuKey(char(Platform::CharOf(ev))));
}

void DispatchEvent(Platform::EventRecord& ev, ShellCommon::Shell& shell) {
  switch (ev.what) {
    case Platform::mouseDown:
      if (Platform::InMenuBar(ev))
        ChooseMenuItem(ev, shell);
      else if (shell.procs.clickInWindow && Platform::WindowID(ev.message) != TermIO::termWindow &&
               Platform::WindowID(ev.message) == Platform::FrontWindow())
        shell.procs.clickInWindow(ev);
      else
        ClickInWindow(ev, true);
      break;
    case Platform::updateEvt:
    case Platform::activateEvt:
      shell.procs.serveWindow(ev);
      break;
    case Platform::keyDown:
    case Platform::autoKey:
      if (ev.modifiers & Platform::cmdKey) {
        if (ev.what == Platform::keyDown || shell.repeatCommandKeys) ChooseMenuItem(ev, shell);
      } else if (Platform::FrontWindow() == 0) {
        Platform::SysBeep(ShellCommon::kBeepDuration);
      } else {
        shell.procs.doKey(ev);
      }
      break;
    case Platform::osEvt:
      if ((ev.message >> 24) == Platform::suspendResumeMessage) SuspendOrResume(ev, shell);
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

}  // namespace

void MainEventLoop(ShellCommon::Shell& shell) {
  shell.quit = false;
  while (!shell.quit) {
    LowLevel::interrupted = false;
    TermIO::CheckLastLine();
    if (LowLevel::background && shell.notify) {
      LowLevel::NotifyUser();
      shell.notify = false;
    }
    if (!LowLevel::background && shell.procs.eachTurn) shell.procs.eachTurn();
    // A frontend without a menu bar (the console) brings the user's next
    // menu command here, chosen among the items as they are now named.
    // The menus are named for the keys held now, not for those of the
    // last choice: a menu opened next shows what a choice would do.
    if (Platform::QueuedEvents() == 0) {
      shell.modifiers = Platform::CurrentFrontend().HeldModifiers();
      shell.procs.updateMenus();
      Platform::CurrentFrontend().SupplyCommand();
    }
    Platform::EventRecord ev;
    Platform::WaitNextEvent(Platform::everyEvent, ev,
                            LowLevel::background ? kLoopBackgroundSleep : kFrontSleep);
    // A cancel (Ctrl-C) that came before the documents the program was
    // started with are taken goes behind them: their run takes it at its
    // first poll, instead of its being lost here.
    if (IsCancel(ev) && Platform::QueuedEvents(Platform::highLevelEventMask) > 0) {
      Platform::PostEvent(ev);
      continue;
    }
    DispatchEvent(ev, shell);
  }
}

void InstallHandlers(ShellCommon::Shell& shell, Platform::AEHandler openDocuments,
                     Platform::AEHandler printDocuments) {
  using namespace Platform;
  AEInstallEventHandler(kCoreEventClass, kAEOpenApplication, ShellCommon::HandleOpenApp);
  AEInstallEventHandler(kCoreEventClass, kAEQuitApplication,
                        [&shell](const AppleEvent& e) { return ShellCommon::HandleQuitApp(shell, e); });
  AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, std::move(openDocuments));
  if (printDocuments)
    AEInstallEventHandler(kCoreEventClass, kAEPrintDocuments, std::move(printDocuments));
  else
    AEInstallEventHandler(kCoreEventClass, kAEPrintDocuments, ShellCommon::HandlePrintDocs);
}

// ---- The console program ----

namespace {

// The documents named on the command line, as full paths, the folder the
// program was started in, and the program being run.
std::vector<std::string> launchDocuments;
std::string launchFolder;
bool launchPrint = false;

// The exit status of a command line the program does not understand.
constexpr int kUsageError = 2;
Program running;

void ConsoleBody() {
  running.initialize();
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(launchFolder, vol, dir);
  KxExtras::SetDefaultDir(vol, dir);
  using namespace Platform;
  if (!launchDocuments.empty()) {
    PostAppleEvent(
        {kCoreEventClass, launchPrint ? kAEPrintDocuments : kAEOpenDocuments, launchDocuments, 0});
    // A program started only to print ends when it has printed, on the
    // desktop too.
    if (CurrentFrontend().QuitsAfterDocuments() || launchPrint)
      PostAppleEvent({kCoreEventClass, kAEQuitApplication, {}, 0});
  }
  // A Ctrl-C of the start-up, kept until now, is the first task's.
  HoldConsoleCancel(false);
  running.mainLoop();
  // Documents that another start was told we took may have come in behind
  // the quit: no more are taken, and those are handled before the end.
  // Every quit still queued (asked for twice, or queued by the console
  // while a task quit) is answered by this end, so only the other events
  // make the loop turn again: each turn takes at least one of them.
  StopListening();
  FlushQuitEvents();
  while (QueuedEvents(highLevelEventMask) > 0) {
    PostAppleEvent({kCoreEventClass, kAEQuitApplication, {}, 0});
    running.mainLoop();
    FlushQuitEvents();
  }
  running.finish();
}

// Documents to print, or on the desktop to open, go to the program's
// running instance when there is one and it takes them.
bool HandedToRunningInstance(Platform::OSType signature, std::string_view argv0) {
  using namespace Platform;
  // Only a start on the desktop hands its documents on; a console run and
  // a print asked for on the command line (a script's) do the work
  // themselves, wherever another instance runs.
  if (signature == 0 || launchDocuments.empty() || launchPrint) return false;
  if (CurrentFrontend().QuitsAfterDocuments()) return false;
  AppleEvent ev{kCoreEventClass, launchPrint ? kAEPrintDocuments : kAEOpenDocuments,
                launchDocuments, 0};
  bool waitsForDialog = false;
  if (SendAppleEvent(signature, ev, &waitsForDialog) != noErr) return false;
  std::string name(argv0.substr(argv0.rfind('/') + 1));
  std::string documents;
  for (const std::string& d : launchDocuments) documents += " " + d;
  if (waitsForDialog) {
    // Said here and in an alert: started from a file manager, nothing else
    // would show why the document does not open yet.
    std::string busy = "The running " + name + " is busy with a dialog; it opens" + documents +
                       " once the dialog is closed.";
    std::printf("%s\n", busy.c_str());
    std::fflush(stdout);
    LowLevel::Warning(busy);
    return true;
  }
  std::printf(launchPrint ? "Printing through the running %s:%s\n" : "Opening in the running %s:%s\n",
              name.c_str(), documents.c_str());
  return true;
}

}  // namespace

std::string FindDocument(const std::string& name, const char* extension) {
  namespace fs = std::filesystem;
  std::error_code ec;
  auto isFile = [&ec](const std::string& path) { return fs::is_regular_file(path, ec); };
  bool bare = !fs::path(name).has_extension();
  std::string extended = extension ? name + extension : std::string();
  if (bare && !extended.empty() && isFile(extended)) return extended;
  if (isFile(name)) return name;
  if (!extended.empty() && isFile(extended)) return extended;
  return "";
}

void MenuRunFailed(bool& failed) {
  if (Platform::CurrentFrontend().QuitsAfterDocuments()) failed = true;
}

void UnhandledDocument(const std::string& path, bool& failed) {
  if (!Platform::CurrentFrontend().QuitsAfterDocuments()) return;
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString("Not a kind of file this program handles: " + path);
  TermIO::WriteLn();
  failed = true;
}

namespace {

int ConsoleRun(int count, char** vector, const Program& program, const std::string& programName) {
  Platform::SetFrontend(&Platform::ProgramFrontend());
  // The start-up makes the application folder current: name the
  // documents by their full paths first.
  launchFolder = UnixPaths::CurrentFolder();
  if (launchFolder.empty()) {
    std::fprintf(stderr, "%s: the current folder no longer exists\n", programName.c_str());
    return 1;
  }
  Platform::SetConsoleFolder(launchFolder);
  Platform::ResetConsoleAnswers();
  launchDocuments.clear();
  launchPrint = false;
  bool missing = false;
  std::string unopened;  // what was said of the documents that are not there
  std::string_view argv0 = count > 0 ? vector[0] : "";
  bool options = true;
  for (int k = 1; k < count; ++k) {
    std::string_view arg = vector[k];
    if (options && arg == "--help") {
      std::fputs(program.usage, stdout);
      return 0;
    }
    // The frontend was chosen already (the console, for this option).
    if (options && arg == "--console") continue;
    if (options && arg == "--print" && program.prints) {
      launchPrint = true;
      continue;
    }
    if (options && arg == "--") {
      options = false;  // what follows are documents, whatever their names
      continue;
    }
    std::string found = FindDocument(vector[k], program.documentExtension);
    if (found.empty() && options && arg.size() > 1 && arg[0] == '-') {
      // Neither an option nor a file (a document named "-x" is still taken).
      std::fprintf(stderr, "%s: unknown option: %s\nTry '%s --help'.\n", programName.c_str(),
                   vector[k], programName.c_str());
      return kUsageError;
    }
    if (found.empty()) {
      std::error_code ec;
      std::string said = programName + ": " +
                         (std::filesystem::exists(vector[k], ec) ? "not a file" : "no such file") + ": " +
                         vector[k];
      std::fprintf(stderr, "%s\n", said.c_str());
      unopened += (unopened.empty() ? "" : "\n") + said;
      missing = true;
      continue;
    }
    launchDocuments.push_back((std::filesystem::path(launchFolder) / found).string());
  }
  // "--print" with nothing to print is a usage error, as an unknown
  // option is: the form that prints is shown.
  if (launchPrint && launchDocuments.empty() && !missing) {
    std::fprintf(stderr, "%s: --print needs at least one FILE\n", programName.c_str());
    std::string_view usage = program.usage;
    for (size_t at = 0; at < usage.size();) {
      size_t end = usage.find('\n', at);
      std::string_view line = usage.substr(at, end == std::string_view::npos ? end : end - at + 1);
      if (line.find("--print") != std::string_view::npos && line.find("FILE") != std::string_view::npos) {
        // The form itself, after the "Usage:" of the first form or the
        // blanks of the others.
        size_t form = line.find(programName);
        std::string_view rest = line.substr(form == std::string_view::npos ? 0 : form);
        std::fprintf(stderr, "Usage: %.*s", int(rest.size()), rest.data());
        break;
      }
      at = end == std::string_view::npos ? usage.size() : end + 1;
    }
    return kUsageError;
  }
  // Started from a file manager or a desktop entry, the program has no
  // terminal that shows standard error: the desktop shows it in an alert.
  if (missing && !Platform::CurrentFrontend().QuitsAfterDocuments()) LowLevel::Warning(unopened);
  // Nothing left to do of what the command line asked.
  if (missing && launchDocuments.empty()) return 1;
  if (HandedToRunningInstance(program.signature, argv0)) return missing ? 1 : 0;
  // A desktop run that stays open takes the documents of later starts on
  // its display; a console run takes none.
  bool staysOpen = !launchPrint && !Platform::CurrentFrontend().QuitsAfterDocuments();
  if (program.signature != 0 && staysOpen) Platform::ListenForEvents(program.signature);
  running = program;
  // A Ctrl-C while the program starts up is kept for the documents it
  // was started with: a cancel taken now would be dropped before the
  // first task begins.
  Platform::HoldConsoleCancel(true);
  ShellCommon::main(count, vector, ConsoleBody);
  Platform::HoldConsoleCancel(false);
  return *program.failed || missing || Platform::ConsoleAnswersFailed() || Prefs::SaveFailedInRun() ? 1 : 0;
}

}  // namespace

int ConsoleMain(int count, char** vector, const Program& program) {
  std::string_view argv0 = count > 0 ? vector[0] : "";
  const std::string programName(argv0.substr(argv0.rfind('/') + 1));
  // Whatever the system refuses on the way is a message and a failed run,
  // never an abort.
  try {
    return ConsoleRun(count, vector, program, programName);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", programName.c_str(), e.what());
    return 1;
  }
}

}  // namespace ShellEvents
