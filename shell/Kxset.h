// The typesetting application's main module: start-up, the hooks it
// installs in LowLevel, and its preferences.
#pragma once
#include <cstdint>
#include <string>

namespace Kxset {

constexpr char kPrefVersion = '5';
constexpr const char* kCreator = "KXST";
// The name of the preferences file (the program's 'STR ' 12345).
constexpr const char* kPrefsName = "Kxset.prefs";
constexpr const char* kBanner = "Kxset 1.0 (TeX 3.14159)";

// Type-ahead state of a TeX run.
extern int16_t texagain;
extern bool viewaftertex;
extern bool turnoff;
// The keys that request viewing after typesetting and typesetting again
// (the command keys of View item 2 and TeX item 2).
extern char oldviewch;
extern char texpagech;

void CheckEvents();
void UpdateWindows();
void DisableMyMenuItems();
void MyDefaultPrefs();
void MyOldPrefs();

// Starts the modules, installs the hooks and writes the banner.
void Initialize();
// Typesets one document from the console: reads the configuration (once),
// makes the document's folder current, and runs TeX on it with the first
// format of format_files. An empty path is an INITEX run, whose first line
// comes from the terminal.
void TypesetFile(const std::string& path);
// Documents named on the command line are typeset one after another.
int Main(int argc, char** argv);

}  // namespace Kxset
