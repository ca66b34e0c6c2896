// The typesetting application's main module: start-up, the main event
// loop and the event check that long work polls, the menus with their
// commands and command keys, the typesetting task, the opening and
// printing of documents, and the quit path with the preference items it
// saves.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/ShellCommon.h"
#include "appshell/ShellEvents.h"
#include "platform/AppleEvents.h"
#include "platform/Events.h"
#include "support/RunSwitches.h"
#include "viewer/DVItoMac.h"

namespace Kxset {

constexpr char kPrefVersion = '5';
constexpr const char* kCreator = "KXST";
// The name of the preferences file (the program's 'STR ' 12345).
constexpr const char* kPrefsName = "Kxset.prefs";
constexpr const char* kBanner = "Kxset version 6.0.";

// Menu ids.
constexpr int16_t kAppleMenu = 1;
constexpr int16_t kFileMenu = 2;
constexpr int16_t kEditMenu = 3;
constexpr int16_t kTeXMenu = 4;
constexpr int16_t kViewMenu = 5;
constexpr int16_t kToolsMenu = 6;
constexpr int16_t kConfigMenu = 7;
constexpr int16_t kHelpMenu = 8;
constexpr int16_t kShowMenu = 20;
constexpr int16_t kFontMenu = 21;
constexpr int16_t kSizeMenu = 22;
constexpr int16_t kDeleteMenu = 23;
constexpr int16_t kDarkMenu = 24;
constexpr int16_t kTeXDocsMenu = 30;
constexpr int16_t kSendDocsMenu = 31;
constexpr int16_t kPrintDocsMenu = 32;
constexpr int16_t kViewDocsMenu = 33;

// File menu items.
constexpr int16_t kPrintDVIFileItem = 1;
constexpr int16_t kPrintCurrentItem = 2;
constexpr int16_t kPrintRecentItem = 3;
constexpr int16_t kPrintTextItem = 4;
constexpr int16_t kPageSetupItem = 5;
constexpr int16_t kForcePSItem = 7;
constexpr int16_t kStdPSItem = 8;
constexpr int16_t kSendPSFileItem = 10;
constexpr int16_t kSendCurrentItem = 11;
constexpr int16_t kSendRecentItem = 12;
constexpr int16_t kSaveDocsItem = 14;
constexpr int16_t kShowPathsItem = 15;
constexpr int16_t kCheckDocsItem = 16;
constexpr int16_t kSaveTextItem = 18;
constexpr int16_t kDeleteItem = 20;
constexpr int16_t kQuitItem = 22;
// Edit menu: the terminal's items, then the TeX file's.
constexpr int16_t kEditTeXItem = 15;
// TeX menu items.
constexpr int16_t kTeXFileItem = 1;
constexpr int16_t kTeXCurrentItem = 2;
constexpr int16_t kTeXRecentItem = 3;
constexpr int16_t kAutoDetectItem = 4;
constexpr int16_t kINITEXItem = 6;
constexpr int16_t kFormatSeparatorItem = 7;
constexpr int16_t kFirstFormatItem = 8;
// View menu items.
constexpr int16_t kViewFileItem = 1;
constexpr int16_t kViewCurrentItem = 2;
constexpr int16_t kViewRecentItem = 3;
constexpr int16_t kCloseViewItem = 4;
constexpr int16_t kShowViewItem = 6;
constexpr int16_t kPageInfoItem = 7;
constexpr int16_t kPrevPageItem = 9;
constexpr int16_t kNextPageItem = 10;
constexpr int16_t kGoToPageItem = 11;
constexpr int16_t kBackLinkItem = 13;
constexpr int16_t kForwardLinkItem = 14;
constexpr int16_t kDefaultViewItem = 16;
constexpr int16_t kFullViewItem = 17;
constexpr int16_t kActualSizeItem = 18;
constexpr int16_t kZoomInItem = 19;
constexpr int16_t kZoomOutItem = 20;
constexpr int16_t kSaveDefaultViewItem = 22;
constexpr int16_t kDarknessItem = 23;
constexpr int16_t kRelToPageItem = 24;
// Tools menu items.
constexpr int16_t kDVIPSItem = 1;
constexpr int16_t kDVIDVIItem = 2;
constexpr int16_t kDVIcopyItem = 3;
constexpr int16_t kPSbookItem = 5;
constexpr int16_t kPSnupItem = 6;
constexpr int16_t kPSselectItem = 7;
constexpr int16_t kPStoPSItem = 8;
// The separator before the extra tools; extra_tools entry k is item 9 + k.
constexpr int16_t kToolsSeparatorItem = 9;
// Items of a recent-document submenu: remove them all; the documents
// begin at the third.
constexpr int16_t kRemoveAllItem = 1;
constexpr int16_t kFirstDocItem = 3;

// Preference items.
constexpr int16_t kForcePSPref = 202;
constexpr int16_t kForceNonPSPref = 203;
constexpr int16_t kIgnoreSpecPref = 204;
constexpr int16_t kIgnoreFontPref = 205;
constexpr int16_t kMakeMissingPref = 210;
constexpr int16_t kStdPSPref = 212;
constexpr int16_t kRelToPagePref = 216;
constexpr int16_t kSaveDocsPref = 217;
constexpr int16_t kAutoDetectPref = 218;
constexpr int16_t kShowPathsPref = 219;
constexpr int16_t kOldTeXPref = 250;
constexpr int16_t kOldFormatPref = 253;
constexpr int16_t kOldDVIPref = 260;
constexpr int16_t kOldPSPref = 280;
// The first items of the recent TeX, PostScript and DVI paths.
constexpr int16_t kTeXPathsPref = 2000;
constexpr int16_t kPSPathsPref = 3000;
constexpr int16_t kDVIPathsPref = 4000;

// The menus, lists and flags that the shared shell procedures work on.
extern ShellCommon::Shell shell;
// Format names: the one remembered from the last run and the ticked one.
extern std::string oldfmt, deffmt;
// Counts of the configured format items.
extern int16_t numfmts, numtools;
// Type-ahead state of a TeX run.
extern int16_t texagain;
extern bool viewaftertex;
extern bool turnoff;
// The user cancelled (Esc, Command-period, the status window's Cancel)
// since the series of runs began: whatever was answered at TeX's prompt
// afterwards, no further run follows.
extern bool cancelledDuringRuns;
extern bool autodetect;
// The keys that request viewing after typesetting and typesetting again
// (the command keys of View item 2 and TeX item 2), and the View
// window's own keys.
extern char oldviewch, texpagech, closech, showch, infoch;
// A document given on the command line failed (the exit status is 1).
extern bool documentFailed;
// A PostScript page tool that has not succeeded leaves no current
// PostScript file: while the TeX and DVI documents stay those it left
// (HeldDocuments() then), the PostScript document is not taken from their
// siblings, its input among them. Empty when nothing is held.
extern std::string psHeldFor;

// ---- Start-up, loop and quit (Kxset.cpp) ----

// LowLevel's hooks: the event check of the typesetting shell (the
// status window's Cancel button and the type-ahead keys besides the
// shared check), and the shared window update and menu disabling, which
// serve the running shell (ShellEvents).
void CheckEvents();
using ShellEvents::DisableMyMenuItems;
using ShellEvents::UpdateWindows;
void MyDefaultPrefs();
void MyOldPrefs();
// A key typed without the command key while a window is in front: the
// view key views the current DVI file, the View window's own keys work
// while it is open, and the rest goes to the front window.
void DoKey(const Platform::EventRecord& ev);
// Update and activate events of the terminal and the status window.
void ServeWindowEvent(Platform::EventRecord& ev);
// On resume: an open status window that is not in front comes there and
// is drawn.
void StatusToFront();
void Initialize();
using ShellEvents::MainEventLoop;
// Saves the preference items of the run and closes down.
void Quit();
// Whether the program runs in the console frontend (a script's run).
bool InConsole();
// The program: the command-line forms of --help.
int Main(int argc, char** argv);

// ---- Menus and commands (KxsetMenus.cpp) ----

void DescribeShell(ShellCommon::Shell& shell);
void UpdateMenus();
// The current TeX and DVI documents, by name and folder, as one text.
std::string HeldDocuments();
// A menu choice (menu << 16 | item) of the running shell.
using ShellEvents::DoMenuCommand;
void DoFile(int16_t item);
void DoTeX(int16_t item);
void DoView(int16_t item);
// The View menu's switch and the Darkness items ticked by the previewer's
// values.
void CheckViewItems();
void DoConfig(int16_t item);
// Reads a configuration file by name from the configuration folder (an
// empty name: nothing to read) and rebuilds the menus it changed.
bool LoadConfig(const std::string& name);
// The same for a file of a given folder (beside a document).
bool LoadThisConfig(const std::string& dir, const std::string& name, int16_t vol, int32_t dirID);
// The TeX menu's format items from format_files.
void AddFormats();
// The extension of a name: after its last "."; "" when none.
std::string GetFileExtn(const std::string& name);
// The name with its extension replaced, kept only when that file exists in
// the folder (else ""); unchanged for an empty extension or a name
// without ".".
void ReplaceSuffix(const std::string& ext, int16_t vol, int32_t dir, std::string& name);
// The sibling of a file with the kind's extension becomes the current
// document of that kind when it exists.
void SetTeXFile(const std::string& name, int16_t vol, int32_t dir);
void SetDVIFile(const std::string& name, int16_t vol, int32_t dir);
void SetPSFile(const std::string& name, int16_t vol, int32_t dir);
// Brings the terminal to the front, cleared.
void TerminalToFront();

// ---- The typesetting task (KxsetTeX.cpp) ----

// Runs TeX on the current TeX document (item 6: INITEX without a file)
// with the format its first line names, the detected one or the ticked
// one; then again for each typeset-again request; remembers the DVI file
// and views it when asked.
void TypesetTeXFile(int16_t item);
// The format a document asks for: its "%&name" first line, else with
// detection on what its first control words say; "" for neither. A name
// that could leave the folder is refused with `refused` set.
std::string ChooseFormat(const std::string& name, int16_t vol, int32_t dir, bool detect,
                         bool& refused);
bool DVIFilter(const std::string& name);
bool PSFilter(const std::string& name);
bool TeXFilter(const std::string& name);
bool ExtensionFilter(const std::string& name);
bool MatchingExtension(std::string_view name, std::string_view ext);

// ---- Documents (KxsetDocuments.cpp) ----

// The kinds a document is handled as.
enum class DocKind { DVI, PostScript, TeX, Text, Other };
// The kind by type code and extension; TeX kind only when asked for
// (the open handler), text only for the print handler.
DocKind ClassifyDocument(Platform::OSType type, const std::string& ext, bool forOpen);
int16_t HandleOpenDocs(const Platform::AppleEvent& event);
int16_t HandlePrintDocs(const Platform::AppleEvent& event);
void PrintCurrentDVI(bool skipDialog);
// Converts the current DVI document; the current PostScript document
// becomes the file written.
void ConvertCurrentDVI(bool bypass, bool toprinter, bool usestdps);
void SendPostScriptFile();
void PrintTextFile(const std::string& name, int16_t vol, int32_t dir);
// The switches of this run (RunSwitches), owned here and handed to every
// view, printing and conversion, whose dialogs change them: started from
// the preferences, and taking each switch and the paper that a
// configuration file read since the last call has set.
RunSwitches::Switches& Switches();

// ---- The previewer's entry (KxsetView.cpp) ----

// The one place where the shell hands a DVI file to the previewer: views
// the current DVI document (restoring its last page and view when asked).
void ViewDVIFile(bool restore);
// The View window: open, in front, a page being drawn; closing it.
bool ViewOpen();
bool ViewInFront();
bool ViewDrawing();
void CloseView();
// The session of the View window while it is open (null: none), which
// the View menu's items work on.
DVItoMac::View* ShownView();
void ShowViewOrKxset();
// Selects the View window, when it is open and behind, and serves the
// updates that this brings.
void BringViewForward();
// An update or activate event of the View window goes to the window;
// false for the events of other windows.
bool ServeViewEvent(const Platform::EventRecord& ev);
// A key typed in the View window, and a click in it (its close box
// closes it); a window closed by them drops its session.
void KeyInView(const Platform::EventRecord& ev);
void ClickInView(const Platform::EventRecord& ev);
// What each turn of the main loop does while the View window is in front:
// a DVI file written anew is shown again.
void EachTurn();

// ---- The Tools menu (KxsetTools.cpp) ----

// Runs a Tools item: from the menu (fromMenu, options empty) it asks for
// what it needs; a drop-list task gives its options. A failure or a cancel
// sets LowLevel::interrupted.
void DoTools(int16_t item, bool fromMenu, const std::string& options);
// Runs the PostScript page tool of Tools item 5 to 8 on `input` in the
// current folder; on success its output is the current PostScript file.
bool DoPSUtility(std::string input, const std::string& tool, const std::string& options,
                 int16_t item);
// Appends the blank-separated words of an option line (its first 128
// characters) to args; false after "Too many options!" when the count
// reaches `limit`.
bool GetArgs(const std::string& line, std::vector<std::string>& args, size_t limit);
// The first enabled Tools item whose text begins with `name`, ignoring
// case; sets startdate.
bool KnownTool(const std::string& name, int16_t& item);
// When the running drop list (or the Tools item it found) started, in
// seconds of the system clock: the wait task wants files written since.
extern int64_t startdate;

// ---- Extra tools (KxsetExtraTools.cpp) ----

// One extra_tools entry: an application's signature and the menu name,
// or "unix" with a command line; which current file it works on ("tex",
// "dvi", "ps", "*" or none) and the extension that replaces the file's.
struct ToolEntry {
  Platform::OSType signature = 0;
  std::string command, name, suffix, suffix2;
  bool IsUnix() const;
};
// Parses an entry; with `report` a malformed one is described in the
// terminal.
bool ExtractToolData(const std::string& entry, ToolEntry& tool, bool report);
// Four characters, or "$" and eight hexadecimal digits.
bool StringToSig(const std::string& text, Platform::OSType& signature);
void BadToolEntry(const std::string& problem, const std::string& text);
// Appends the extra items (after merging entries of the same name).
void AddTools();
// Rebuilds them after a configuration set extra_tools.
void RebuildTools();
// The extra items' texts for the current files, and their enabling.
void UpdateExtraTools(bool option);
// Runs an entry on its file; false when it failed or was cancelled
// before anything ran.
bool RunTool(const ToolEntry& tool, bool fromMenu);
// Expands the "%" escapes of a command with the file's full and base
// names as given.
std::string DoSubstitutions(const std::string& command, const std::string& fullName,
                            const std::string& baseName);

// ---- Drop lists (KxsetDrop.cpp) ----

// Runs the drop list of a kind ("tex", "dvi" or "ps": the first letter
// decides) on the current document of that kind, after the document
// folder's "drop.config" and the document's own configuration file.
void DoDroppedFile(const std::string& kind);
// A document's own configuration file: its name with ".config" in place
// of its extension ("" for no document).
std::string DocumentConfigName(const std::string& docName);
// A configuration file of that name can be found.
bool KnownConfig(const std::string& name);
// Reports a failed task and stops the list.
void TaskError(const std::string& message, const std::string& text);

}  // namespace Kxset
