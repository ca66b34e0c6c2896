// The font application's main module: start-up, the hooks it installs in
// LowLevel, and its preferences.
#pragma once
#include <string>

namespace Kxft {

constexpr char kPrefVersion = '2';
// The name of the preferences file (the program's 'STR ' 12345).
constexpr const char* kPrefsName = "Kxft.prefs";
constexpr const char* kBanner = "Kxft 1.0 (METAFONT 2.7182)";

void CheckEvents();
void UpdateWindows();
void DisableMyMenuItems();
void MyDefaultPrefs();
void MyOldPrefs();

void Initialize();
// The bracket of every tool run: a clear terminal, no pending cancel.
void BeginTool();
void EndTool();
// Runs GFtoPK on a GF file of the current folder into the PK file of the
// same name with "pk" in place of a final "gf"; a failure beeps and sets
// LowLevel::interrupted.
void CallGFtoPK(const std::string& gf);
// A document given to the program: its folder becomes the current
// folder and its extension chooses the tool.
void OpenDocument(const std::string& path);
int Main(int argc, char** argv);

}  // namespace Kxft
