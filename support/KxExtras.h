// Where the application is and which folder is current (kept in step with
// the process's working directory); full paths of folders; the private
// folder of temporary files; path-kind tests; rounding for the engines
// and tools.
//
// A folder reference (vol, dir) is the platform layer's handle of a
// folder. Colon paths here are MacRoman text; the slash paths of
// UnixDirPath are the file system's own bytes (UTF-8).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace KxExtras {

// The current folder: files named without a folder are found and written
// here. Set only through SetDefaultDir.
extern int16_t currVol;
extern int32_t currDir;
// The application folder as a colon path without a final colon, and as a
// slash path ending with "/".
extern std::string macappdir;
extern std::string unxappdir;
// Screen resolution in dots per inch, 72..600.
extern int16_t hmacres;
extern int16_t vmacres;
// The text editor's signature, creator of the text files the system writes.
extern Platform::OSType textcreator;

void Init();
void BuildAppPaths();
// The colon path of a folder, ending with ":"; empty when it is unknown.
// Directory id 0 stands for the current folder.
std::string PathFromDirID(int16_t vol, int32_t dir);
std::string GetDirPath(int16_t vol, int32_t dir);
// The slash path of a folder (UTF-8), without a final slash ("/" for the
// root); empty when it is unknown. Directory id 0 stands for the current
// folder.
std::string UnixDirPath(int16_t vol, int32_t dir);
// Makes a folder current, and the process's working directory (the
// Warning "ChangeDir failed!" when the process cannot enter it).
void SetDefaultDir(int16_t vol, int32_t dir);
void GetCurrDir(int16_t& vol, int32_t& dir);
void GetAppDir(int16_t& vol, int32_t& dir);
// The folder reference of a slash path (UTF-8; registering it).
void DirOfUnixPath(const std::string& path, int16_t& vol, int32_t& dir);
// The prefix of temporary file names, as a colon path: a private folder
// of this process (made on first use under $TMPDIR or /tmp, removed with
// everything in it when the process exits), ":", "kx" and the process
// id. On failure the Warning "Could not find temporary folder!" and
// false.
bool GetTempPrefix(std::string& s);
// The private temporary folder (mode 0700, made on first use and removed
// with everything in it when the process ends) as a slash path (UTF-8);
// false, without a message, when it cannot be made.
bool GetTempFolder(std::string& path);
// A document's colon path as the preferences store it: the folder's colon
// path (ending with ":"; from the application folder's ":" when it lies
// in that folder) and the file's name, whose colons are written as "/" as
// in every folder name of a colon path, so that the path reads back whole.
std::string StoredDocumentPath(const std::string& folder, const std::string& name);
// The slash paths a stored colon path may stand for, the likeliest first:
// the path as it reads (one beginning with ":" lies in the application
// folder), then, for paths stored before names kept their colons, the
// same path with its last components joined by ":" into the file's name.
std::vector<std::string> StoredPathCandidates(const std::string& stored);
// True when the name holds neither "/" nor ":".
bool NoPath(std::string_view name);
// True when a "/" or the end of the name comes before any ":".
bool IsUnixPath(std::string_view name);
bool OSXPlus();
// Nearest integer, halves away from zero; values beyond the 32-bit range
// give its nearest end, and NaN gives 0.
int32_t MyRound(float x);
// The form used for a failed platform call: what, " error: ", err.
void Error(const std::string& what, int16_t err);

// ---- Other applications (KxExtrasApps.cpp) ----

// The signatures of this family of programs, found only in the
// application folder.
constexpr Platform::OSType kTeXSignature = Platform::FourCC("KXST");
constexpr Platform::OSType kFontSignature = Platform::FourCC("Kxft");
constexpr Platform::OSType kWebSignature = Platform::FourCC("Kxwb");
constexpr Platform::OSType kGuideSignature = Platform::FourCC("Kxgd");
// The first preference item of the remembered applications (pairs of a
// signature text and a full colon path).
constexpr int16_t kFirstAppItem = 9000;
// The file in the application folder that maps signatures to programs,
// one "SIGN program" pair a line.
constexpr const char* kSignatureTable = "Signatures";

// The display form of a signature: its four characters, or "$" and eight
// hexadecimal digits when one is not printable.
std::string SignatureText(Platform::OSType sig);
// The program of a family signature ("Kxset" for KXST ...); empty for
// any other.
std::string FamilyProgram(Platform::OSType sig);
// Finds the application of a signature: its name and folder. With `ask`
// the user is asked to locate one that cannot be found.
bool FindApp(Platform::OSType sig, std::string& appName, int16_t& vol, int32_t& dir, bool ask = true);
// Opens a document (in docVol/docDir) in the text editor, at a line when
// line > 0: the program text_editor names, else $VISUAL, else $EDITOR (run
// by its words with the program's terminal; the console waits until it
// ends, the desktop serves its windows meanwhile), else the desktop's
// editor for text (xdg-open); when none can be started, a Warning names
// what to set. False when no editor took the document.
bool EditDocument(const std::string& doc, int16_t docVol, int32_t docDir, int16_t line);
// A process of the signature runs.
bool KnownProcess(Platform::OSType sig);
// The process id of a running program of the signature (one of this
// family found by its program's name); 0 when none is found.
int ProcessOf(Platform::OSType sig);
// A process whose program has this name runs (a final ".app" ignored).
bool FindNamedProcess(const std::string& name);
// After a wait for the program of the signature (the font application
// making a font): when it runs and has the front window, this program
// asks to come to the front again and serves events until it is there
// (or the user cancels, or the window system has not done it within a
// few seconds).
void ComeBackToFront(Platform::OSType sig);
// Opens doc (in docVol/docDir; empty: only start the application) in the
// application appName of appVol/appDir; line > 0 asks for that line.
bool SendOpenDoc(const std::string& doc, const std::string& selectline, const std::string& appName,
                 int16_t appVol, int32_t appDir, int16_t docVol, int32_t docDir, int16_t line);
// Asks the running application of the signature to quit.
void SendQuit(Platform::OSType sig);
// Has the desktop open a file with its own program (xdg-open; the
// open-documents event, others ignored); when none can be started, a
// Warning says what to install.
void TellFinder(Platform::OSType eventClass, Platform::OSType eventID, const std::string& name,
                int16_t vol, int32_t dir);

// Opens a document (an HTML file) in the user's web browser: $BROWSER's,
// else the desktop's default one (LowLevel::LaunchBrowser); when none can
// be started, a Warning says what would make one.
bool BrowseDocument(const std::string& name, int16_t vol, int32_t dir);

// How long the hand-off waits for a started program, and after a quit.
constexpr uint32_t kLaunchWaitTicks = 300;
constexpr uint32_t kQuitWaitTicks = 120;

}  // namespace KxExtras
