// The HTML front end's main module: start-up, the hooks it installs in
// LowLevel, and its preferences.
#pragma once

namespace Kxweb {

constexpr char kPrefVersion = '2';
// The name of the preferences file (the program's 'STR ' 12345).
constexpr const char* kPrefsName = "Kxweb.prefs";
constexpr const char* kBanner = "Kxweb 1.0 (tth front end)";

void CheckEvents();
void UpdateWindows();
void DisableMyMenuItems();
void MyDefaultPrefs();
void MyOldPrefs();

void Initialize();
int Main(int argc, char** argv);

}  // namespace Kxweb
