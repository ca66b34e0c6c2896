#include "fontapp/Kxft.h"

#include "platform/Frontend.h"
#include "platform/System.h"
#include "platform/Types.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/ShellEvents.h"

namespace Kxft {

namespace {

constexpr int16_t kLastOwnMenu = 6;

void ServeEvent(Platform::EventRecord&) {
  // Window drags and redraws are the frontend's; nothing more to serve yet.
}

}  // namespace

void CheckEvents() { ShellEvents::CheckEvents(ServeEvent); }
void UpdateWindows() { ShellEvents::UpdateWindows(ServeEvent); }
void DisableMyMenuItems() { ShellEvents::DisableMenus(2, kLastOwnMenu); }

void MyDefaultPrefs() {
  Prefs::PutPrefSTR(199, "Local config file", "Local");
  Prefs::PutPrefSTR(200, "Config folder", ":MF:Configs:");
  Prefs::PutPrefSTR(201, "Default config file", "Default");
  Prefs::PutPrefSTR(206, "Font name", "Monaco");
  Prefs::PutPrefSTR(207, "Font size", "12");
  Prefs::PutPrefSTR(260, "Old MF file", "");
  Prefs::PutPrefSTR(263, "Old base", "");
  Prefs::PutPrefSTR(500, "Screen top", "50");
  Prefs::PutPrefSTR(501, "Screen left", "10");
  Prefs::PutPrefSTR(1000, "Window title", "Kxft");
}

void MyOldPrefs() { ShellEvents::UpgradeVersion1Prefs(":MF:Configs:", kPrefVersion); }

void Initialize() {
  Platform::AddStringResource(Prefs::kNameResource, kPrefsName);
  ShellEvents::StartSupport(kPrefVersion, Platform::FourCC("Kxft"),
                            {CheckEvents, UpdateWindows, DisableMyMenuItems, MyDefaultPrefs, MyOldPrefs},
                            kBanner);
}

int Main(int, char**) {
  Platform::SetFrontend(&Platform::ConsoleFrontend());
  Initialize();
  return 0;
}

}  // namespace Kxft
