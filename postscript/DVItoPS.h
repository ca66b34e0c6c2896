// DVItoPS: the typesetting application's side of the converter: the
// caller that asks for pages and options and runs a conversion of the DVI
// file its caller names, and the hooks that get missing PK fonts made by the
// font application or recorded for later.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Dialogs.h"
#include "support/FileIO.h"
#include "support/RunSwitches.h"

namespace Platform {
class PrintSession;
}
namespace PrintOptions {
struct Options;
}
namespace QDPrinting {
class PrintJob;
}

namespace DVItoPS {

// Makes a missing font now: the request line goes to the font application
// in the make file, and the wait ends when `made` answers true, the font
// application has quit, or the user cancels.
void MakeMissingPK(const std::string& line, const std::function<bool()>& made);
// Appends the request line to the missing-fonts file (when one is set).
void AddMissingPK(const std::string& line);

// The documents of a conversion: the DVI file it converts, and the
// caller's current PostScript document, which becomes the file the
// conversion writes (when it writes one), its name left empty when the
// conversion fails.
struct Documents {
  FileIO::FileLocation dvi, ps;
};

// Converts docs.dvi: to a PostScript file (next to it, or where the
// options dialog's save dialog says), to the Unix print command
// (toprinter), or through the printing session (usestdps). With bypass
// every page is converted with the options as they are and no dialog. A
// failure or a cancel sets LowLevel::interrupted. The run reads its paper
// and switches from `options` alone; its dialogs keep their switches and
// the paper's orientation in the `session`'s for the next run. CallDVIPS
// takes the configured paper at the printing resolution and the session's
// switches.
void Convert(PrintOptions::Options options, Documents& docs, bool bypass, bool toprinter, bool usestdps,
             RunSwitches::Switches& session);
void CallDVIPS(Documents& docs, bool bypass, bool toprinter, bool usestdps, RunSwitches::Switches& session);
// The PostScript name of a DVI file: its name without the last extension,
// and ".ps".
std::string MakePSName(const std::string& dviname);
// Ends the terminal's line and writes the cancel message.
void Cancelled();
// A line naming a file a tool reads or writes by its full path: the label
// and the path of `name` (a path as it stands) in the folder.
void WriteFullPath(const std::string& label, const std::string& name, int16_t vol, int32_t dir);
// Told of every PostScript file a conversion has written (the shell keeps
// it among the recent documents); nothing when unset.
extern std::function<void(const std::string& name, int16_t vol, int32_t dir)> WrotePSFile;

// The options dialog and its items.
inline constexpr int kOptionsDialog = 230;
inline constexpr int kOptOK = 1, kOptCancel = 2, kOptFirstBar = 4, kOptFinalBar = 5;
inline constexpr int kOptFirstLabel = 6, kOptFinalLabel = 7;
inline constexpr int kOptLandscape = 10, kOptReverse = 11, kOptCompress = 12;
inline constexpr int kOptManualFeed = 13, kOptStats = 14, kOptMakeFonts = 15;
inline constexpr int kOptPrint = 16, kOptFile = 17, kOptText = 18, kOptPopUp = 19;
// The PDF file destination: the job goes through the printing session.
inline constexpr int kOptPDF = 20;

// What choosing item `choice` of the options pop-up does to the option text.
void AddChosenOption(Platform::DialogItem& text, int choice);

// Standard PostScript through a print job: the prolog file the converter
// writes, and the procedures its output calls (installed in
// DVIPS::destinations by StartStdPostScript, before each such run, to
// send the pages to `job` until the next StartStdPostScript).
inline constexpr const char* kPrologFile = "PREC103.tmp";
void StartStdPostScript(QDPrinting::PrintJob& job);
// The job is no longer there.
void EndStdPostScript();
// Hands the prolog file to the session and begins the document; false
// ends the run.
bool AddPrec103();
void BeginStdPage();
void EndStdPage();
void PicCommChar(char ch);
// Makes the session's document one of PostScript data; false when it
// cannot be.
bool SetDocumentFormat(Platform::PrintSession* session);

}  // namespace DVItoPS
