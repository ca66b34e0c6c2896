#include "shell/Kxset.h"

#include "platform/Frontend.h"
#include "platform/Types.h"
#include "platform/Windows.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/ShellEvents.h"

namespace Kxset {

int16_t texagain = 0;
bool viewaftertex = false;
bool turnoff = false;
char oldviewch = 0;
char texpagech = 0;

namespace {

constexpr int16_t kLastOwnMenu = 7;  // File, Edit, TeX, View, Tools, Config

void NoteTypeAhead(char c) {
  if (c == '-') {
    turnoff = true;
  } else if (c != 0 && c == oldviewch) {
    viewaftertex = !turnoff;
    turnoff = false;
  } else if (c != 0 && c == texpagech) {
    if (turnoff)
      texagain = 0;
    else if (texagain <= 1)
      ++texagain;
    turnoff = false;
  } else {
    turnoff = false;
  }
}

void ServeEvent(Platform::EventRecord& ev) {
  switch (ev.what) {
    case Platform::keyDown:
    case Platform::autoKey:
      NoteTypeAhead(char(Platform::CharOf(ev)));
      break;
    case Platform::updateEvt:
    case Platform::activateEvt:
      // The windows redraw from their models; nothing to do here yet.
      break;
    default:
      break;
  }
}

}  // namespace

void CheckEvents() { ShellEvents::CheckEvents(ServeEvent); }

void UpdateWindows() { ShellEvents::UpdateWindows(ServeEvent); }

void DisableMyMenuItems() {
  Platform::DisableMenuItem(ShellEvents::kAppleMenu, 1);
  ShellEvents::DisableMenus(2, kLastOwnMenu);
}

void MyDefaultPrefs() {
  Prefs::PutPrefSTR(199, "Local config file", "Local");
  Prefs::PutPrefSTR(200, "Config folder", ":TeX:Configs:");
  Prefs::PutPrefSTR(201, "Default config file", "Default");
  Prefs::PutPrefSTR(206, "Font name", "Monaco");
  Prefs::PutPrefSTR(207, "Font size", "12");
  Prefs::PutPrefSTR(214, "Old clicks?", "F");
  Prefs::PutPrefSTR(215, "Prescan?", "F");
  Prefs::PutPrefSTR(216, "Relative to page?", "F");
  Prefs::PutPrefSTR(217, "Save recent files?", "T");
  Prefs::PutPrefSTR(274, "Default hoffset", "0");
  Prefs::PutPrefSTR(275, "Default voffset", "0");
  Prefs::PutPrefSTR(1000, "Window title", "Kxset");
}

void MyOldPrefs() {
  std::string v = Prefs::GetPrefSTR(Prefs::kVersionItem);
  char version = v.empty() ? '\0' : v[0];
  if (version < '1' || version > '4') LowLevel::Fatal("Unexpected version in preferences file!");
  if (version <= '2') Prefs::PutPrefSTR(214, "Old clicks?", "F");
  if (version < '4') Prefs::PutPrefSTR(215, "Prescan?", "F");
  Prefs::PutPrefSTR(200, "Config folder", ":TeX:Configs:");
  Prefs::PutPrefSTR(201, "Default config file", "Default");
  Prefs::PutPrefSTR(199, "Local config file", "Local");
  Prefs::PutPrefSTR(216, "Relative to page?", "F");
  Prefs::PutPrefSTR(217, "Save recent files?", "T");
  Prefs::PutPrefSTR(274, "Default hoffset", "0");
  Prefs::PutPrefSTR(275, "Default voffset", "0");
  Prefs::PutPrefSTR(Prefs::kVersionItem, "Pref version", std::string(1, kPrefVersion));
}

void Initialize() {
  ShellEvents::StartSupport(kPrefVersion, Platform::FourCC("KXST"),
                            {CheckEvents, UpdateWindows, DisableMyMenuItems, MyDefaultPrefs, MyOldPrefs},
                            kBanner);
}

int Main(int, char**) {
  Platform::SetFrontend(&Platform::ConsoleFrontend());
  Initialize();
  return 0;
}

}  // namespace Kxset
