#include "support/ShellEvents.h"

#include "platform/Windows.h"
#include "support/KxExtras.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"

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

bool CheckEvents(const std::function<void(Platform::EventRecord&)>& serve) {
  Platform::EventRecord ev;
  Platform::WaitNextEvent(Platform::allButHighLevel, ev,
                          LowLevel::background ? kBackgroundSleep : 0);
  if (IsCancel(ev)) {
    LowLevel::interrupted = true;
    LowLevel::nextcheck = 0;
    return true;
  }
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
  if (v.empty() || v[0] != '1') LowLevel::Fatal("Unexpected version number in preferences file!");
  Prefs::PutPrefSTR(200, "", configFolder);
  Prefs::PutPrefSTR(201, "", "Default");
  Prefs::PutPrefSTR(199, "Local config file", "Local");
  Prefs::PutPrefSTR(Prefs::kVersionItem, "Pref version", std::string(1, newVersion));
}

}  // namespace ShellEvents
