#include "webapp/Kxweb.h"

#include "platform/Frontend.h"
#include "platform/System.h"
#include "platform/Types.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/ShellEvents.h"

namespace Kxweb {

namespace {

constexpr int16_t kLastOwnMenu = 4;

void ServeEvent(Platform::EventRecord&) {
  // Window drags and redraws are the frontend's; nothing more to serve yet.
}

}  // namespace

void CheckEvents() { ShellEvents::CheckEvents(ServeEvent); }
void UpdateWindows() { ShellEvents::UpdateWindows(ServeEvent); }
void DisableMyMenuItems() { ShellEvents::DisableMenus(2, kLastOwnMenu); }

void MyDefaultPrefs() {
  Prefs::PutPrefSTR(199, "Local config file", "Local");
  Prefs::PutPrefSTR(200, "Config folder", ":TtH:Configs:");
  Prefs::PutPrefSTR(201, "Default config file", "Default");
  Prefs::PutPrefSTR(206, "Font name", "Monaco");
  Prefs::PutPrefSTR(207, "Font size", "12");
  Prefs::PutPrefSTR(1000, "Window title", "Kxweb");
}

void MyOldPrefs() { ShellEvents::UpgradeVersion1Prefs(":TtH:Configs:", kPrefVersion); }

void Initialize() {
  Platform::AddStringResource(Prefs::kNameResource, kPrefsName);
  ShellEvents::StartSupport(kPrefVersion, Platform::FourCC("Kxwb"),
                            {CheckEvents, UpdateWindows, DisableMyMenuItems, MyDefaultPrefs, MyOldPrefs},
                            kBanner);
}

int Main(int, char**) {
  Platform::SetFrontend(&Platform::ConsoleFrontend());
  Initialize();
  return 0;
}

}  // namespace Kxweb
