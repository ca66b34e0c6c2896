/*
 * Runs an application's event handling: a short poll for use during long work, a main loop that
 * waits for an event and dispatches it, and a console entry that can post documents as events. The
 * poll and the main loop share the flags in LowLevel: `background` sets how long they sleep, and
 * `interrupted` carries a cancel. StartSupport has to come before the functions that raise a
 * window, since they call LowLevel::UpdateProc, a hook it installs. ConsoleMain leaves its
 * arguments in file-level variables, where ConsoleBody, which takes no parameters, finds them.
 */
#include "support/ShellEvents.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Frontend.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "support/KxExtras.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"

namespace ShellEvents {

namespace {

// Items are numbered from 1. An id without a menu is passed over, so a range of ids may have gaps.
void DisableAllItems(int16_t menu) {
  if (const Platform::Menu* m = Platform::GetMenu(menu))
    for (size_t i = 1; i <= m->items.size(); ++i) Platform::DisableMenuItem(menu, int16_t(i));
}

}  // namespace

bool IsCancel(const Platform::EventRecord& ev) {
  return Platform::IsKey(ev) &&
         (Platform::CharOf(ev) == Platform::kEscapeChar || Platform::IsCommandPeriod(ev));
}

bool CheckEvents(const std::function<void(Platform::EventRecord&)>& serve) {
  Platform::EventRecord ev;
  // The mask leaves out high-level events, so a request to open documents or quit is not taken in
  // the middle of the work. In front the sleep is 0, so that polling does not hold the work up.
  Platform::WaitNextEvent(Platform::allButHighLevel, ev,
                          LowLevel::background ? kBackgroundSleep : 0);
  if (IsCancel(ev)) {
    LowLevel::interrupted = true;
    LowLevel::nextcheck = 0;
    return true;
  }
  // The top byte of the message tells the kind of system event, and a flag bit tells resume from
  // suspend. There is no return here, so `serve` is handed this event as well.
  if (ev.what == Platform::osEvt && (ev.message >> 24) == Platform::suspendResumeMessage) {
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

void DisableMenus(int16_t first, int16_t last) {
  // When `first` is above `last` the range is empty and just the Help menu is disabled.
  for (int16_t id = first; id <= last; ++id) DisableAllItems(id);
  DisableAllItems(kHelpMenu);
}

void UpdateWindows(const std::function<void(Platform::EventRecord&)>& serve) {
  Platform::EventRecord ev;
  while (Platform::GetNextEvent(Platform::updateMask | Platform::activMask, ev)) serve(ev);
  Platform::SetPort(Platform::FrontWindow());
}

void StartSupport(char prefVersion, uint32_t creator, const Hooks& hooks, const char* banner) {
  LowLevel::Init();
  KxExtras::Init();
  FileIO::Init();
  Prefs::Init();
  TermIO::Init();
  // The modules are started before the preferences are opened. The LowLevel hooks are installed
  // afterwards, so the two preference procedures must not count on this call having set them.
  Prefs::InitPrefs(prefVersion, creator, hooks.defaultPrefs, hooks.oldPrefs);
  Prefs::OpenPrefs();
  Prefs::ClosePrefs();
  LowLevel::EventProc = hooks.eventProc;
  LowLevel::UpdateProc = hooks.updateProc;
  LowLevel::DisableMenusProc = hooks.disableMenusProc;
  TermIO::WriteString(banner);
  TermIO::WriteLn();
}

void UpgradeVersion1Prefs(const char* configFolder, char newVersion) {
  std::string v = Prefs::GetPrefSTR(Prefs::kVersionItem);
  // Just the first character is compared, so "1" and "12" both pass.
  if (v.empty() || v[0] != '1') LowLevel::Fatal("Unexpected version number in preferences file!");
  Prefs::PutPrefSTR(200, "", configFolder);
  Prefs::PutPrefSTR(201, "", "Default");
  Prefs::PutPrefSTR(199, "Local config file", "Local");
  // Written after the other entries, so the version still reads as 1 until they have been put. The
  // character becomes a one-letter string: '2' gives "2".
  Prefs::PutPrefSTR(Prefs::kVersionItem, "Pref version", std::string(1, newVersion));
}

// ---- The main loop ----

bool TerminalInFront() {
  // Window 0 means none. Without the first test, a missing terminal would equal a missing front
  // window and count as being in front.
  return TermIO::termWindow != 0 && Platform::FrontWindow() == TermIO::termWindow;
}

void TerminalToFront() {
  if (TermIO::termWindow == 0 || TerminalInFront()) return;
  Platform::SelectWindow(TermIO::termWindow);
  LowLevel::UpdateProc();
}

// A click that raises a window is used up by that: the terminal gets a click just when it was in
// front already. A window that no longer exists is ignored.
void ClickInWindow(const Platform::EventRecord& ev, bool mainLoop) {
  Platform::WindowID w = Platform::WindowID(ev.message);
  if (!Platform::GetWindow(w)) return;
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

void ActivateFront(bool active) {
  if (TerminalInFront()) TermIO::ActivateTerm(active);
}

void SuspendOrResume(const Platform::EventRecord& ev, const Loop& loop) {
  if (!(ev.message & Platform::resumeFlag)) {
    ActivateFront(false);
    LowLevel::background = true;
    return;
  }
  ActivateFront(true);
  LowLevel::background = false;
  LowLevel::ArrowCursor();
  // A copy is taken first because BuildAppPaths sets the path anew, and the old one is needed for
  // the comparison.
  std::string before = KxExtras::macappdir;
  KxExtras::BuildAppPaths();
  if (!LowLevel::Match(KxExtras::macappdir, before)) {
    LowLevel::Warning("The application path has changed so Default will be reloaded.");
    loop.reloadDefault();
  }
}

// A choice in the menu bar or by a command key, taken from the menus
// brought up to date.
void ChooseMenuItem(const Platform::EventRecord& ev, const Loop& loop) {
  loop.updateMenus();
  LowLevel::ArrowCursor();
  loop.doMenuCommand(ev.what == Platform::mouseDown
                         ? Platform::MenuSelect(ev)
                         : ShellCommon::MenuKey(char(Platform::CharOf(ev))));
}

void DispatchEvent(Platform::EventRecord& ev, const Loop& loop) {
  switch (ev.what) {
    case Platform::mouseDown:
      if (Platform::InMenuBar(ev))
        ChooseMenuItem(ev, loop);
      else
        ClickInWindow(ev, true);
      break;
    case Platform::updateEvt:
    case Platform::activateEvt:
      loop.serveWindow(ev);
      break;
    case Platform::keyDown:
    case Platform::autoKey:
      if (ev.modifiers & Platform::cmdKey) {
        // Auto-repeat is dropped here, so holding down a command key carries out the command once.
        if (ev.what == Platform::keyDown) ChooseMenuItem(ev, loop);
      } else if (Platform::FrontWindow() == 0) {
        Platform::SysBeep(ShellCommon::kBeepDuration);
      } else {
        loop.doKey(ev);
      }
      break;
    case Platform::osEvt:
      if ((ev.message >> 24) == Platform::suspendResumeMessage) SuspendOrResume(ev, loop);
      break;
    case Platform::kHighLevelEvent: {
      LowLevel::ArrowCursor();
      int16_t err = Platform::AEProcessAppleEvent(ev);
      // An event that nobody handles is no error worth a warning.
      if (err != Platform::noErr && err != Platform::errAEEventNotHandled)
        LowLevel::WarnNum("AEProcessAppleEvent error: ", err, "", 0);
      break;
    }
    default:
      break;
  }
}

}  // namespace

void MainEventLoop(const Loop& loop) {
  // Cleared on entry, so a quit must be requested after the loop has started. The flag is tested
  // between events, so the event that sets it is still served to its end.
  loop.shell->quit = false;
  while (!loop.shell->quit) {
    // A cancel that stopped one command must not carry over into the next.
    LowLevel::interrupted = false;
    TermIO::CheckLastLine();
    // The flag is cleared after the notice so that the user is told once. Set while the program is
    // in front, it is left standing by this loop.
    if (LowLevel::background && *loop.notify) {
      LowLevel::NotifyUser();
      *loop.notify = false;
    }
    // A frontend without a menu bar (the console) brings the user's next
    // menu command here, chosen among the items as they are now named.
    if (Platform::QueuedEvents() == 0) {
      loop.updateMenus();
      Platform::CurrentFrontend().SupplyCommand();
    }
    Platform::EventRecord ev;
    // The wait is 3 ticks in front and 30, about half a second, in the background, which leaves
    // more time to other programs.
    Platform::WaitNextEvent(Platform::everyEvent, ev,
                            LowLevel::background ? kLoopBackgroundSleep : kFrontSleep);
    DispatchEvent(ev, loop);
  }
}

// The quit handler keeps a reference to `shell`, which must therefore outlive the installed
// handlers.
void InstallHandlers(ShellCommon::Shell& shell, Platform::AEHandler openDocuments) {
  using namespace Platform;
  AEInstallEventHandler(kCoreEventClass, kAEOpenApplication, ShellCommon::HandleOpenApp);
  AEInstallEventHandler(kCoreEventClass, kAEQuitApplication,
                        [&shell](const AppleEvent& e) { return ShellCommon::HandleQuitApp(shell, e); });
  AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, std::move(openDocuments));
  AEInstallEventHandler(kCoreEventClass, kAEPrintDocuments, ShellCommon::HandlePrintDocs);
}

// ---- The console program ----

namespace {

// The documents named on the command line, as full paths, the folder the
// program was started in, and the program being run.
std::vector<std::string> launchDocuments;
std::string launchFolder;
Program running;

void ConsoleBody() {
  running.initialize();
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(launchFolder, vol, dir);
  KxExtras::SetDefaultDir(vol, dir);
  using namespace Platform;
  if (!launchDocuments.empty()) {
    // The order matters: the documents are to be served before the quit. The quit is posted as an
    // event because MainEventLoop clears the flag itself on entry.
    PostAppleEvent({kCoreEventClass, kAEOpenDocuments, launchDocuments, 0});
    PostAppleEvent({kCoreEventClass, kAEQuitApplication, {}, 0});
  }
  running.mainLoop();
  running.finish();
}

}  // namespace

int ConsoleMain(int count, char** vector, const Program& program) {
  Platform::SetFrontend(&Platform::ConsoleFrontend());
  // The start-up makes the application folder current: name the
  // documents by their full paths first.
  launchFolder = std::filesystem::current_path().string();
  launchDocuments.clear();
  // Argument 0 is the program's own name and is skipped. Started in /home/u with the argument
  // a.dvi, the list holds /home/u/a.dvi.
  for (int k = 1; k < count; ++k)
    launchDocuments.push_back(std::filesystem::absolute(vector[k]).string());
  running = program;
  ShellCommon::main(count, vector, ConsoleBody);
  // Read after the run has ended, so `failed` must point to a flag that is still alive then; it
  // may not be null.
  return *program.failed ? 1 : 0;
}

}  // namespace ShellEvents
