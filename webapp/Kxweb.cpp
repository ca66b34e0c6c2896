/*
 * Keeps the names of the current TeX and HTML files and connects the program to the shared shell.
 * Main passes ConsoleMain the procedures for start-up, loop and quitting, and Initialize passes
 * StartShell the hooks through which the shell reaches this program's menus, configuration,
 * preferences and document handler. The last TeX file makes a round trip through one preference
 * item: ReadPrefs restores it and Finish stores it.
 */
#include "webapp/Kxweb.h"

#include <filesystem>
#include <string>

#include "appshell/ShellEvents.h"
#include "platform/Events.h"
#include "platform/System.h"
#include "platform/Types.h"
#include "support/Convert.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"
#include "support/UnixPaths.h"
#include "support/ZevezaDizuv.h"
#include "webapp/KxwebConfig.h"

namespace Kxweb {

// Name, volume and folder make one reference, restored and stored together, so code that changes
// one must keep the other two in step.
std::string TeXname;
int16_t TeXvol = 0;
int32_t TeXdir = 0;
std::string htmlname;
int16_t htmlvol = 0;
int32_t htmldir = 0;
bool documentFailed = false;
ShellCommon::Shell shell;

namespace {

using Platform::EventRecord;
namespace C = KxwebConfig;

// ---- Preferences ----

// Item 250: the last TeX file; it counts only while the file exists.
void ReadPrefs() {
  // Without restoring, the name stays empty at start-up, which stands for no last file.
  if (ShellCommon::RestoresCurrentDocuments())
    ShellCommon::RestoreDocument(kLastTeXPref, false, true, TeXname, TeXvol, TeXdir);
}

}  // namespace

// ---- Events ----

void ServeWindowEvent(EventRecord& ev) {
  if (ev.what == Platform::mouseDown)
    ShellEvents::ClickInWindow(ev, false);
  else
    ShellEvents::ServeTerminalEvent(ev);
}

void DoKey(const EventRecord& ev) {
  // With anything but a terminal in front the key is dropped.
  if (ShellEvents::TerminalInFront()) TermIO::KeyInTerm(ev);
}

// ---- Start-up, loop and quit ----

void Initialize() {
  htmlname.clear();
  documentFailed = false;
  ShellEvents::StartShell(shell, {.prefsName = kPrefsName,
                                  .prefVersion = kPrefVersion,
                                  .creator = KxExtras::kWebSignature,
                                  .about = {"Kxweb version 6.0", "TeX to HTML through the translator TtH,",
                                            "part of the Kx TeX environment."},
                                  .describe = DescribeShell,
                                  .initModules = C::Init,
                                  .prefs = {.configFolder = ":TtH:Configs:", .title = "Kxweb"},
                                  .readPrefs = ReadPrefs,
                                  .banner = {kBanner},
                                  .openDocuments = HandleOpenDocs,
                                  .printDocuments = {}});
}

void Finish() {
  // The lambda reads the variables when it is run, so it stores the file that is current at that
  // moment.
  ShellEvents::Quit(
      {.storePrefs = [] { ShellCommon::StoreDocument(kLastTeXPref, TeXname, TeXvol, TeXdir); }});
}

// ---- The program ----

const char* const kUsage =
    "Usage: Kxweb [--console] [FILE...]\n"
    "       Kxweb --help\n"
    "Without files Kxweb reads menu commands (/Menu/Item) until /Quit or the\n"
    "end of its input. FILE... translates each TeX file into HTML with tth.\n"
    "After --, every argument is a FILE, even one beginning with -.\n";

int Main(int count, char** vector) {
  // The failure flag goes by address because a translation can set it while ConsoleMain is
  // running; a copy made here would stay false.
  return ShellEvents::ConsoleMain(count, vector,
                                  {.initialize = Initialize,
                                   .mainLoop = MainEventLoop,
                                   .finish = Finish,
                                   .failed = &documentFailed,
                                   .usage = kUsage,
                                   .signature = KxExtras::kWebSignature,
                                   .documentExtension = ".tex"});
}

}  // namespace Kxweb
