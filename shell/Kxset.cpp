#include "shell/Kxset.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "appshell/ShellCommon.h"
#include "appshell/ShellEvents.h"
#include "platform/ConsoleFrontend.h"
#include "platform/FileDialogs.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "platform/Types.h"
#include "platform/Windows.h"
#include "postscript/DVItoPS.h"
#include "postscript/PStoPrinter.h"
#include "shell/RecentDocs.h"
#include "shell/Status.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"
#include "support/UnixPaths.h"
#include "tex/TeX.h"
#include "tex/TeXGlobals.h"
#include "viewer/DVItoMac.h"

namespace Kxset {

ShellCommon::Shell shell;
std::string oldfmt, deffmt;
int16_t numfmts = 0, numtools = 0;
int16_t texagain = 0;
bool viewaftertex = false;
bool turnoff = false;
bool cancelledDuringRuns = false;
bool autodetect = false;
char oldviewch = 0, texpagech = 0, closech = 0, showch = 0, infoch = 0;
bool documentFailed = false;
std::string psHeldFor;

namespace {

using Platform::EventRecord;

constexpr int32_t kLastSystemForcingPS = 0x102F;  // before Mac OS X 10.3
constexpr const char* kConfigFolder = ":TeX:Configs:";
constexpr const char* kNewsLine = "Visit <https://kx-tex.org/news/> for news of Kxset.";

using DefaultPref = ShellEvents::PrefItem;

// The items of a new preferences file, in ascending order.
constexpr DefaultPref kDefaultPrefs[] = {
    {199, "Local config file", "Local"},
    {200, "Config folder", kConfigFolder},
    {201, "Default config file", "Default"},
    {202, "Force PostScript?", "F"},
    {203, "Force non-PostScript?", "F"},
    {204, "Ignore special warnings?", "F"},
    {205, "Ignore font warnings?", "F"},
    {206, "Font name", "Monaco"},
    {207, "Font size", "12"},
    {210, "Make missing PK fonts?", "T"},
    {212, "Use standard PostScript?", "F"},
    {214, "Old clicks?", "F"},
    {215, "Prescan?", "F"},
    {216, "Relative to page?", "F"},
    {217, "Save recent files?", "T"},
    {218, "Auto detect format?", "F"},
    {219, "Show paths?", "F"},
    {220, ShellCommon::kSmoothingLabel, "T"},
    {221, "Outline font darkness", "2"},
    {222, "PK font darkness", "1"},
    {250, "Old TeX file", ""},
    {253, "Old format", ""},
    {260, "Old DVI file", ""},
    {263, "Old DVI page", "0"},
    {264, "Old scale factor", "0"},
    {265, "Old top location", "0"},
    {266, "Old left location", "0"},
    {267, "Old resolution", "0"},
    {270, "Default scale factor", "4"},
    {271, "Default top location", "-300"},
    {272, "Default left location", "-300"},
    {273, "Default resolution", "300"},
    {274, "Default hoffset", "0"},
    {275, "Default voffset", "0"},
    {280, "Old PS file", ""},
    {900, "Status top", "0"},
    {901, "Status left", "0"},
    {1000, "Window title", "Kxset"},
};

// The hidden lists of recent paths and their first preference items.
struct RecentList {
  RecentDocs::PathList* list;
  int16_t firstPref;
};
const RecentList kRecentLists[] = {{&RecentDocs::TeXPaths, kTeXPathsPref},
                                   {&RecentDocs::PSPaths, kPSPathsPref},
                                   {&RecentDocs::DVIPaths, kDVIPathsPref}};

// A switch of the preferences: true when its first character is "T".
bool Switch(int16_t pref) {
  std::string s = Prefs::GetPrefSTR(pref);
  return !s.empty() && (s[0] == 'T' || s[0] == 't');
}

// The run's switches.
RunSwitches::Switches runswitches;

void ReadPrefs() {
  Config::forcePS = Switch(kForcePSPref);
  Config::forcenonPS = Switch(kForceNonPSPref);
  runswitches = {};
  runswitches.ignorebadspec = Switch(kIgnoreSpecPref);
  runswitches.ignorebadfont = Switch(kIgnoreFontPref);
  runswitches.makemissingfont = Switch(kMakeMissingPref);
  PStoPrinter::usestdps = Switch(kStdPSPref);
  RecentDocs::savedocs = Switch(kSaveDocsPref);
  autodetect = Switch(kAutoDetectPref);
  RecentDocs::showpaths = Switch(kShowPathsPref);
  oldfmt = Prefs::GetPrefSTR(kOldFormatPref);
  if (ShellCommon::RestoresCurrentDocuments()) {
    ShellCommon::RestoreDocument(kOldTeXPref, true, true, Config::TeXname, Config::TeXvol,
                                 Config::TeXdirid);
    ShellCommon::RestoreDocument(kOldDVIPref, true, true, Config::DVIname, Config::DVIvol,
                                 Config::DVIdirid);
    ShellCommon::RestoreDocument(kOldPSPref, true, true, Config::PSname, Config::PSvol,
                                 Config::PSdirid);
  }
  for (const RecentList& r : kRecentLists) RecentDocs::AddRecentPaths(*r.list, r.firstPref);
}

void InitModules() {
  Config::Init();
  Status::Init();
  TeX::Init();
  PStoPrinter::Init();
}

// What the keys typed during a TeX run ask for: "-" withdraws the next
// request, the view key views the DVI file afterwards, the TeX key asks
// for another run (two at the most).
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

bool cancelClicked = false;

}  // namespace

RunSwitches::Switches& Switches() {
  // A file read since sets these in the configuration: its choice stands
  // until a dialog changes it again. A paper of its own is not turned.
  Config::SwitchesRead& read = Config::switchesread;
  if (read.stats) runswitches.stats = Config::stats;
  if (read.reverse) runswitches.reverse = Config::reverse;
  if (read.manualfeed) runswitches.manualfeed = Config::manualfeed;
  if (read.paper) runswitches.paperturned = false;
  read = {};
  return runswitches;
}

void StatusToFront() {
  // Back in front, an open status window comes before the others, so that
  // its Cancel button, the only one that counts, can be reached.
  if (Status::statusWindow != 0 && Platform::FrontWindow() != Status::statusWindow) {
    Platform::SelectWindow(Status::statusWindow);
    LowLevel::UpdateProc();
  }
}

void ServeWindowEvent(EventRecord& ev) {
  if (ev.what == Platform::updateEvt && Platform::WindowID(ev.message) == Status::statusWindow)
    Status::UpdateStatus();
  else if (!ServeViewEvent(ev))
    ShellEvents::ServeTerminalEvent(ev);
}

namespace {

// An event taken while work runs.
void ServeDuringWork(EventRecord& ev) {
  switch (ev.what) {
    case Platform::keyDown:
    case Platform::autoKey:
      NoteTypeAhead(char(Platform::CharOf(ev)));
      break;
    case Platform::mouseDown:
      // While the status window is open only its Cancel button counts,
      // also while a page is drawn: the View window may wait for a font
      // in the middle of it. Otherwise no click counts while a page is
      // drawn.
      if (Status::statusWindow != 0) {
        if (Status::CancelStatus(ev.where)) cancelClicked = true;
      } else if (!ViewDrawing()) {
        ShellEvents::ClickInWindow(ev, false);
      }
      break;
    case Platform::osEvt:
      if ((ev.message >> 24) == Platform::suspendResumeMessage && (ev.message & Platform::resumeFlag))
        StatusToFront();
      break;
    default:
      ServeWindowEvent(ev);
      break;
  }
}

}  // namespace

void DoKey(const EventRecord& ev) {
  // Keys wait while the page is being drawn.
  if (ViewDrawing()) return;
  char ch = char(Platform::CharOf(ev));
  if (ch != 0 && ch == oldviewch && !Config::DVIname.empty()) {
    if (ViewOpen() && !ViewInFront()) {
      ShowViewOrKxset();
    } else if (!ViewOpen()) {
      shell.modifiers |= Platform::shiftKey;
      DoView(kViewCurrentItem);
    }
    return;
  }
  if (ViewOpen() && ch != 0 && ch == closech) {
    CloseView();
  } else if (ViewOpen() && ch != 0 && ch == showch) {
    ShowViewOrKxset();
  } else if (ViewOpen() && ch != 0 && ch == infoch) {
    DVItoMac::PageInfo(*ShownView());
  } else if (ShellEvents::TerminalInFront()) {
    TermIO::KeyInTerm(ev);
  } else if (ViewInFront()) {
    KeyInView(ev);
  }
}

// ---- Hooks ----

void CheckEvents() {
  cancelClicked = false;
  if (ShellEvents::CheckEvents(ServeDuringWork)) cancelledDuringRuns = true;
  if (cancelClicked) {
    LowLevel::interrupted = true;
    LowLevel::nextcheck = 0;
    cancelledDuringRuns = true;
  }
}

void MyDefaultPrefs() {
  for (const auto& item : kDefaultPrefs) Prefs::PutPrefSTR(item.id, item.label, item.value);
  RecentDocs::InitRecentDocs();
}

void MyOldPrefs() {
  std::string v = Prefs::GetPrefSTR(Prefs::kVersionItem);
  char version = v.empty() ? '\0' : v[0];
  if (version < '1' || version > '4')
    LowLevel::Fatal("Unexpected version in preferences file! (" + Prefs::PrefsPath() + ")");
  if (version <= '2') Prefs::PutPrefSTR(214, "Old clicks?", "F");
  if (version <= '3') Prefs::PutPrefSTR(215, "Prescan?", "F");
  Prefs::PutPrefSTR(ShellEvents::kConfigFolderPref, "", kConfigFolder);
  Prefs::PutPrefSTR(ShellEvents::kDefaultConfigPref, "", "Default");
  Prefs::PutPrefSTR(ShellEvents::kLocalConfigPref, "Local config file", "Local");
  Prefs::PutPrefSTR(kRelToPagePref, "Relative to page?", "F");
  Prefs::PutPrefSTR(kSaveDocsPref, "Save recent files?", "T");
  Prefs::PutPrefSTR(274, "Default hoffset", "0");
  Prefs::PutPrefSTR(275, "Default voffset", "0");
  RecentDocs::InitRecentDocs();
  // The old lists may be longer: an empty item ends each.
  constexpr int16_t kDefaultRecentPerList = 3;
  for (const RecentList& r : kRecentLists)
    Prefs::PutPrefSTR(int16_t(r.firstPref + kDefaultRecentPerList), "", "");
  Prefs::PutPrefSTR(Prefs::kVersionItem, "Pref version", std::string(1, kPrefVersion));
}

// ---- Start-up, loop and quit ----

void Initialize() {
  documentFailed = false;
  ShellEvents::StartShell(shell, {.prefsName = kPrefsName,
                                  .prefVersion = kPrefVersion,
                                  .creator = Platform::FourCC("KXST"),
                                  .about = {kBanner, "TeX, the DVI previewer and the PostScript converter",
                                            "of the Kx TeX environment."},
                                  .describe = DescribeShell,
                                  .initModules = InitModules,
                                  .prefs = {.configFolder = kConfigFolder},
                                  .defaultPrefs = MyDefaultPrefs,
                                  .oldPrefs = MyOldPrefs,
                                  .eventProc = CheckEvents,
                                  .openStatusProc = Status::OpenWithMessage,
                                  .closeStatusProc = Status::CloseStatus,
                                  .readPrefs = ReadPrefs,
                                  .banner = {kBanner, "", kNewsLine},
                                  .openDocuments = HandleOpenDocs,
                                  .printDocuments = HandlePrintDocs});
  if (LowLevel::sysversion > kLastSystemForcingPS)
    Config::forcePS = !Config::forcenonPS;
  else if (Config::forcePS)
    Config::forcenonPS = false;
  DVItoMac::InitView();
  RecentDocs::BuildDocMenus();
  DVItoPS::WrotePSFile = [](const std::string& name, int16_t vol, int32_t dir) {
    RecentDocs::RememberDoc(RecentDocs::Kind::PS, name, vol, dir);
  };
  ShellCommon::CheckItem(kFileMenu, kForcePSItem, Config::forcePS);
  ShellCommon::CheckItem(kFileMenu, kStdPSItem, PStoPrinter::usestdps);
  ShellCommon::CheckItem(kFileMenu, kSaveDocsItem, RecentDocs::savedocs);
  ShellCommon::CheckItem(kFileMenu, kShowPathsItem, RecentDocs::showpaths);
  ShellCommon::CheckItem(kTeXMenu, kAutoDetectItem, autodetect);
  CheckViewItems();
}

namespace {

// What Kxset keeps at its end: the default format, the current documents
// and the lists of recent documents.
void StorePrefs() {
  Prefs::PutPrefSTR(kOldFormatPref, "", deffmt);
  struct Current {
    int16_t pref;
    const std::string& name;
    int16_t vol;
    int32_t dir;
  };
  const Current current[] = {{kOldTeXPref, Config::TeXname, Config::TeXvol, Config::TeXdirid},
                             {kOldDVIPref, Config::DVIname, Config::DVIvol, Config::DVIdirid},
                             {kOldPSPref, Config::PSname, Config::PSvol, Config::PSdirid}};
  for (const Current& c : current) ShellCommon::StoreDocument(c.pref, c.name, c.vol, c.dir);
  for (const RecentList& r : kRecentLists) RecentDocs::SaveRecentPaths(*r.list, r.firstPref);
}

}  // namespace

bool InConsole() { return Platform::ConsoleIsFrontend(); }

void Quit() {
  ShellEvents::Quit({.storePrefs = StorePrefs, .closeWindows = CloseView});
  // A page shown with a missing font or figure fails a console run, as a
  // print or a conversion of that page does.
  if (DVItoMac::TakeIncompletePages()) ShellEvents::MenuRunFailed(documentFailed);
}

// ---- The program ----

namespace {

constexpr const char* kUsage =
    "Usage: Kxset [--console] [FILE...]\n"
    "       Kxset [--console] --print FILE...\n"
    "       Kxset --ini [FIRST LINE]\n"
    "       Kxset --help\n"
    "Without files Kxset reads menu commands (/Menu/Item) until /Quit or the\n"
    "end of its input. FILE... opens the files as dropped documents: a TeX\n"
    "file is typeset, a DVI file viewed, a PostScript file sent. --print\n"
    "prints DVI files, sends PostScript files and prints text files. --ini\n"
    "runs INITEX with the first line given or typed.\n"
    "After --, every argument is a FILE, even one beginning with -.\n";

// The console, with the first line of an INITEX run typed in advance:
// it is given when the terminal first waits for a line.
class FirstLineConsole : public Platform::Frontend {
 public:
  explicit FirstLineConsole(std::string line) : line_(std::move(line)) {}
  void Pump(uint32_t sleep) override { console_.Pump(sleep); }
  void SupplyLine() override {
    if (given_) {
      console_.SupplyLine();
      return;
    }
    given_ = true;
    for (char c : line_) Platform::PostKey(uint8_t(c));
    Platform::PostKey(Platform::kReturnChar);
  }
  void AnswerDialog(Platform::Dialog& d) override { console_.AnswerDialog(d); }
  Platform::FileDialogReply AnswerFileDialog(const Platform::FileDialogRequest& r) override {
    return console_.AnswerFileDialog(r);
  }
  void TerminalText(std::string_view text, bool partial) override {
    console_.TerminalText(text, partial);
  }
  void Beep() override { console_.Beep(); }

 private:
  Platform::Frontend& console_ = Platform::ConsoleFrontend();
  std::string line_;
  bool given_ = false;
};

// `--ini [FIRST LINE]': an INITEX run in the folder the program was
// started in; the first line is typed for it, else asked for.
int RunINITEX(int argc, char** argv) {
  const std::string here = UnixPaths::CurrentFolder();
  if (here.empty()) {
    std::fprintf(stderr, "Kxset: the current folder no longer exists\n");
    return 1;
  }
  Platform::SetFrontend(&Platform::ConsoleFrontend());
  Initialize();
  KxExtras::DirOfUnixPath(here, KxExtras::currVol, KxExtras::currDir);
  KxExtras::SetDefaultDir(KxExtras::currVol, KxExtras::currDir);
  std::string line;
  for (int k = 2; k < argc; ++k) line += (k > 2 ? " " : "") + std::string(argv[k]);
  FirstLineConsole typed(line);
  if (!line.empty()) Platform::SetFrontend(&typed);
  TypesetTeXFile(kINITEXItem);
  Platform::SetFrontend(&Platform::ConsoleFrontend());
  // A dialog that was refused (a folder at the format's name) fails the
  // run as an error of the run does.
  return TeX::LastHistory() <= TeXGlobals::warningissued && !Platform::ConsoleAnswersFailed() ? 0 : 1;
}

}  // namespace

int Main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--ini") return RunINITEX(argc, argv);
  return ShellEvents::ConsoleMain(argc, argv,
                                  {.initialize = Initialize,
                                   .mainLoop = MainEventLoop,
                                   .finish = Quit,
                                   .failed = &documentFailed,
                                   .usage = kUsage,
                                   .signature = KxExtras::kTeXSignature,
                                   .documentExtension = ".tex",
                                   .prints = true});
}

}  // namespace Kxset
