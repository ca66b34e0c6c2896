/*
 * Describes the font application to the shared shell as callbacks and settings, and handles the
 * keys and window events that concern the METAFONT screen. Main hands Initialize, the event loop
 * and Quit to the console driver; Initialize in turn gives StartShell the module start-up,
 * preference reader and document handler. The current source and base live in globals, which
 * ReadPrefs and Quit exchange with the preferences under the same item numbers.
 */
#include "fontapp/Kxft.h"

#include <filesystem>
#include <string>
#include <vector>

#include "appshell/ShellEvents.h"
#include "fontapp/KxftConfig.h"
#include "fontapp/KxftState.h"
#include "fontutils/PLtoTF.h"
#include "fontutils/TFtoPL.h"
#include "fontutils/VFtoVP.h"
#include "fontutils/VPtoVF.h"
#include "metafont/MFCallbacks.h"
#include "platform/AppleEvents.h"
#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "platform/Types.h"
#include "platform/Windows.h"
#include "support/Convert.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"
#include "support/UnixPaths.h"
#include "support/ZevezaDizuv.h"

namespace Kxft {

// The braces make every slot null at start; the array holds plain pointers and frees nothing
// itself.
std::array<char*, kMaxArgs> argv{};
std::string MFname;
int16_t MFvol = 0;
int32_t MFdirid = 0;
std::string defbase;
bool documentFailed = false;
ShellCommon::Shell shell;

namespace {

using Platform::EventRecord;
namespace C = KxftConfig;

using namespace state;

// ---- Preferences ----

// Item 260: the source file, while it exists; then the base and the
// screen window's place.
void ReadPrefs() {
  // When the shell is set not to restore documents, this step is skipped and MFname, MFvol and
  // MFdirid keep the values they had.
  if (ShellCommon::RestoresCurrentDocuments())
    ShellCommon::RestoreDocument(kMFFilePref, true, true, MFname, MFvol, MFdirid);
  // The saved base goes into oldbase, not defbase. Quit stores defbase under this same item, so a
  // base chosen in one run comes back as oldbase in the next.
  oldbase = Prefs::GetPrefSTR(kBasePref);
  MFCallbacks::screentop = Prefs::GetPrefINT16(kScreenTopPref);
  MFCallbacks::screenleft = Prefs::GetPrefINT16(kScreenLeftPref);
}

}  // namespace

// ---- Events ----

void state::DoKey(const EventRecord& ev) {
  // While the screen window is open, a key that matches neither character is dropped and does not
  // reach the terminal. The tests against 0 stop an event without a character from matching a
  // closech or showch that is 0. If both are the same character, closing wins.
  char ch = char(Platform::CharOf(ev));
  if (MFCallbacks::screenWindow != 0) {
    // The configured keys of MF items 4 and 5 work without the command
    // key while the screen window is open.
    if (ch != 0 && ch == closech)
      MFCallbacks::CloseScreen();
    else if (ch != 0 && ch == showch)
      ShowScreenOrKxft();
  } else if (TerminalInFront()) {
    TermIO::KeyInTerm(ev);
  }
}

// Mouse clicks are taken first, whichever window they hit. An activate event for the screen window
// only makes it the current port, so later drawing goes there; activate events for other windows
// take the last branch.
void state::ServeWindowEvent(EventRecord& ev) {
  if (ev.what == Platform::mouseDown)
    ShellEvents::ClickInWindow(ev, false);
  else if (ev.what == Platform::activateEvt && Platform::WindowID(ev.message) == MFCallbacks::screenWindow)
    Platform::SetPort(MFCallbacks::screenWindow);
  else
    // The screen window's pixels are its off-screen image already (copied
    // by the engine's update); a frontend redraws them.
    ShellEvents::ServeTerminalEvent(ev);
}

// ---- Preferences ----

// A new file's own items, besides those of every shell.
constexpr ShellEvents::PrefItem kOwnPrefs[] = {{kMFFilePref, "Old MF file", ""},
                                               {kBasePref, "Old base", ""},
                                               {kScreenTopPref, "Screen top", "50"},
                                               {kScreenLeftPref, "Screen left", "10"}};

// ---- Start-up, loop and quit ----

// The converters' run-once initialisation, after the configuration's.
void InitModules() {
  // The shell gets this function through initModules, so the modules are set up when the shell
  // calls it and not by Initialize directly.
  C::Init();
  TFtoPL::Init();
  PLtoTF::Init();
  VFtoVP::Init();
  VPtoVF::Init();
}

void Initialize() {
  // Both flags are cleared before the shell starts, because StartShell receives the document
  // handler; clearing them afterwards could wipe out a failure already recorded.
  documentFailed = false;
  otherWorkDone = false;
  // Designated initialisers must follow the order in which the fields are declared, so a new one
  // has to go in its proper place. kOwnPrefs has static storage and stays valid after this call
  // returns.
  ShellEvents::StartShell(shell, {.prefsName = kPrefsName,
                                  .prefVersion = kPrefVersion,
                                  .creator = Platform::FourCC("Kxft"),
                                  .about = {"Kxft version 6.0",
                                            "METAFONT and the GF, PK, TFM, VF and AFM tools",
                                            "of the Kx TeX environment."},
                                  .describe = DescribeShell,
                                  .initModules = InitModules,
                                  .prefs = {.configFolder = ":MF:Configs:", .title = "Kxft", .ownItems = kOwnPrefs},
                                  .readPrefs = ReadPrefs,
                                  .banner = {kBanner},
                                  .openDocuments = HandleOpenDocs,
                                  .printDocuments = {}});
}

void Quit() {
  // The lambda captures nothing and reads the globals when it is called, so what gets stored is
  // the source and base current at that moment.
  ShellEvents::Quit({.storePrefs =
                         [] {
                           ShellCommon::StoreDocument(kMFFilePref, MFname, MFvol, MFdirid);
                           Prefs::PutPrefSTR(kBasePref, "", defbase);
                         },
                     .closeWindows = MFCallbacks::CloseScreen});
}

// ---- The program ----

const char* const kUsage =
    "Usage: Kxft [--console] [FILE...]\n"
    "       Kxft --help\n"
    "Without files Kxft reads menu commands (/Menu/Item) until /Quit or the\n"
    "end of its input. FILE... runs the tool of each file's extension: .mf\n"
    "METAFONT, .NNNgf GFtoPK, .pl PLtoTF, .tfm TFtoPL, .vf VFtoVP, .vpl VPtoVF,\n"
    ".afm AFM2TFM, .make the make file of missing fonts.\n"
    "After --, every argument is a FILE, even one beginning with -.\n";

// The flag is passed by address so that the driver can see a failure set during the run; a copy
// taken here would keep the value from before any document was opened.
int Main(int count, char** vector) {
  return ShellEvents::ConsoleMain(count, vector,
                                  {.initialize = Initialize,
                                   .mainLoop = MainEventLoop,
                                   .finish = Quit,
                                   .failed = &documentFailed,
                                   .usage = kUsage,
                                   .signature = KxExtras::kFontSignature,
                                   .documentExtension = ".mf"});
}

}  // namespace Kxft
