#include "postscript/PStoPrinter.h"

#include <cstdlib>
#include <vector>

#include "platform/System.h"
#include "postscript/DVIPS.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"
#include "support/PrintOptions.h"
#include "support/QDPrinting.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"
#include "support/UnixPaths.h"

namespace PStoPrinter {

bool usestdps = false;

namespace {

constexpr int16_t kBeep = 1;

void Line(const std::string& text) {
  TermIO::WriteString(text);
  TermIO::WriteLn();
}

void Refuse(const std::string& text) {
  Platform::SysBeep(kBeep);
  Line(text);
}

void CancelledEnding() {
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteLn();
  Line("*** CANCELLED ***");
}

// Where the print command is looked up: the configured unix_path, else
// the PATH the program was started with.
// What a user without the print command can do instead, for each kind
// of job: only a DVI print's dialog offers a PDF file; a text file makes
// one through the print session; a PostScript file needs the command.
enum class Job { DVI, PostScript, Text };
constexpr const char* kNoPrintCommand =
    "The print command is not installed: install a print client (for example the cups-client "
    "package, which provides lpr) or name another in send_ps";
std::string NoPrintCommandAdvice(Job job) {
  switch (job) {
    case Job::DVI:
      return std::string(kNoPrintCommand) + ", or print to a PDF file (choose \"PDF file\" in the print dialog).";
    case Job::Text:
      return std::string(kNoPrintCommand) +
             ", or make a PDF file of the text: switch on File > Use Standard PostScript and choose "
             "\"PDF file\" in the print dialog.";
    case Job::PostScript:
      break;
  }
  return std::string(kNoPrintCommand) + ": a PostScript file is printed only through it.";
}

std::string SearchPath() {
  const char* configured = Config::GetStr("unix_path");
  if (configured && *configured) return configured;
  const char* inherited = std::getenv("PATH");
  return inherited ? inherited : "";
}

// An open input file, closed when it goes.
struct InputFile {
  FileIO::FileRecord f = nullptr;
  bool Open(const std::string& name, int16_t vol, int32_t dir) {
    return FileIO::OpenIn(f, name, vol, dir);
  }
  ~InputFile() {
    if (f) FileIO::Close(f);
  }
};

// Copies the rest of a file into the print pipe, polling for a cancel;
// false when the user cancelled.
bool CopyToPrinter(FileIO::FileRecord f) {
  char ch;
  while (FileIO::ReadChar(f, ch)) {
    if (LowLevel::FrequentPollDue()) {
      LowLevel::EventProc();
      if (LowLevel::interrupted) return false;
    }
    UnixCommands::SendPrintFilter(static_cast<uint8_t>(ch));
  }
  return true;
}

// Draws a text file through the printing session, each copy read anew
// and begun on a new page.
void PrintTextInQuickDraw(const std::string& name, int16_t vol, int32_t dir, const RunSwitches::Switches& session) {
  QDPrinting::PrintJob print(QDPrinting::kTextJob, false);
  uint16_t first = 0, last = 0, copies = 1;
  PrintOptions::Options job = PrintOptions::Configured(Config::printres, session);
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  if (!print.Start(name, QDPrinting::DVIPages{}, false, job, first, last, copies) || !print.StartDocument())
    LowLevel::interrupted = true;
  for (uint16_t copy = 0; copy < copies && !LowLevel::interrupted; ++copy) {
    InputFile text;
    if (!text.Open(name, vol, dir)) {
      Refuse("Couldn't open file!");
      print.Stop(LowLevel::interrupted);
      LowLevel::interrupted = true;
      return;
    }
    if (!print.OpenPage()) LowLevel::interrupted = true;
    char ch;
    while (!LowLevel::interrupted && FileIO::ReadChar(text.f, ch)) {
      if (LowLevel::FrequentPollDue()) LowLevel::EventProc();
      if (!print.Print(ch)) LowLevel::interrupted = true;
    }
    if (!LowLevel::interrupted) print.ClosePage();
  }
  if (LowLevel::interrupted) CancelledEnding();
  if (!print.Stop(LowLevel::interrupted)) LowLevel::interrupted = true;
}

bool OpenForDVIPS() { return OpenPrinter(); }
void SendForDVIPS(char ch) { SendChar(ch); }

}  // namespace

void Init() {
  DVIPS::destinations.openprinter = OpenForDVIPS;
  DVIPS::destinations.sendchar = SendForDVIPS;
  DVIPS::destinations.closeprinter = ClosePrinter;
}

namespace {

bool OpenPrinterFor(Job job) {
  if (Config::sendps.empty()) {
    Refuse("The send_ps parameter is empty, so printing has been cancelled.");
    return false;
  }
  std::vector<std::string> argv = UnixCommands::CommandWords(Config::sendps);
  if (argv.empty()) {
    Refuse("The send_ps parameter is empty, so printing has been cancelled.");
    return false;
  }
  if (!UnixCommands::OpenPrintFilter(argv, SearchPath())) {
    Platform::SysBeep(kBeep);
    if (UnixCommands::FindProgram(argv[0], SearchPath()).empty())
      Line(NoPrintCommandAdvice(job));
    return false;
  }
  return true;
}

}  // namespace

bool OpenPrinter() { return OpenPrinterFor(Job::DVI); }

void SendChar(char ch) { UnixCommands::SendPrintFilter(static_cast<uint8_t>(ch)); }

bool ClosePrinter() {
  if (UnixCommands::ClosePrintFilter()) return true;
  if (UnixCommands::PrintFilterCancelled()) {
    // The user's cancel, not the command's failure: the caller says so.
    LowLevel::interrupted = true;
    return false;
  }
  Refuse("The print failed: " + UnixCommands::PrintFilterFailure() + " (send_ps = \"" + Config::sendps + "\").");
  return false;
}

void SendString(std::string_view s) {
  for (char ch : s) {
    if (ch == '\0') break;
    SendChar(ch);
  }
}

void SendLongCard(uint32_t n) { SendString(std::to_string(n)); }

void SendLongInt(int32_t n) { SendString(std::to_string(n)); }

void SendPSFile(const std::string& name, int16_t vol, int32_t dir) {
  if (LowLevel::Match(Config::sendps, "lpr") && !QDPrinting::PSPrinter()) {
    // Nothing was sent: the task failed.
    Refuse("The current printer does not support PostScript.");
    LowLevel::interrupted = true;
    return;
  }
  Line("Sending PostScript file: " + name);
  if (!Config::sendps.empty()) Line("Unix print command: " + Config::sendps);
  TermIO::WriteLn();
  InputFile file;
  if (!file.Open(name, vol, dir)) {
    Platform::SysBeep(kBeep);
    TermIO::WriteString("Couldn't open file!");
    CancelledEnding();
    LowLevel::interrupted = true;
    return;
  }
  LowLevel::WatchCursor();
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  if (!OpenPrinterFor(Job::PostScript)) {
    LowLevel::ArrowCursor();
    CancelledEnding();
    LowLevel::interrupted = true;
    return;
  }
  bool copied = CopyToPrinter(file.f);
  if (!copied) CancelledEnding();
  if (!ClosePrinter() && copied) {
    if (UnixCommands::PrintFilterCancelled()) CancelledEnding();
    LowLevel::interrupted = true;
  }
  LowLevel::ArrowCursor();
}

void PrintTextFile(const std::string& name, int16_t vol, int32_t dir, const RunSwitches::Switches& session) {
  Line("Text file: " + name);
  TermIO::WriteLn();
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  if (!QDPrinting::PSPrinter() || usestdps) {
    PrintTextInQuickDraw(name, vol, dir, session);
    return;
  }
  // Both files are opened before the print command starts, so that a
  // file that cannot be read sends no job at all.
  InputFile text, prolog;
  if (!text.Open(name, vol, dir)) {
    Refuse("Couldn't open file!");
    LowLevel::interrupted = true;
    return;
  }
  if (!prolog.Open(Config::texthdr, LowLevel::appVol, LowLevel::appDir)) {
    // The file as the user finds it: its slash path, not the configured
    // colon form.
    const std::string path = FileIO::UnixPathOf(Config::texthdr, LowLevel::appVol, LowLevel::appDir);
    Refuse("Couldn't open prolog file: " + (path.empty() ? Config::texthdr : path));
    LowLevel::interrupted = true;
    return;
  }
  LowLevel::WatchCursor();
  if (!OpenPrinterFor(Job::Text)) {
    LowLevel::ArrowCursor();
    CancelledEnding();
    LowLevel::interrupted = true;
    return;
  }
  bool copied = CopyToPrinter(prolog.f) && CopyToPrinter(text.f);
  if (!copied) CancelledEnding();
  if (!ClosePrinter() && copied) {
    if (UnixCommands::PrintFilterCancelled()) CancelledEnding();
    LowLevel::interrupted = true;
  }
  LowLevel::ArrowCursor();
}

}  // namespace PStoPrinter
