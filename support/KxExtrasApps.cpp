// The second half of KxExtras: finding other applications by signature and
// handing documents to them.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/AppleEvents.h"
#include "platform/Events.h"
#include "platform/Folders.h"
#include "platform/Frontend.h"
#include "platform/Processes.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"
#include "support/UnixPaths.h"

namespace KxExtras {

namespace {

constexpr size_t kMaxRememberedPath = 255;
const Platform::OSType kNoSignature = Platform::FourCC("NIL!");
constexpr char kOpenQuote = char(0xD2);   // MacRoman curly quotes
constexpr char kCloseQuote = char(0xD3);

struct Family {
  Platform::OSType sig;
  const char* program;
};
constexpr Family kFamily[] = {{kTeXSignature, "Kxset"},
                              {kFontSignature, "Kxft"},
                              {kWebSignature, "Kxweb"},
                              {kGuideSignature, "Kxgd"}};

Platform::OSType FamilySignature(const std::string& program) {
  for (const auto& f : kFamily)
    if (program == f.program) return f.sig;
  return 0;
}

bool IsProgram(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string LastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Names an application by its slash path.
void Answer(const std::string& path, std::string& appName, int16_t& vol, int32_t& dir) {
  appName = LastComponent(path);
  DirOfUnixPath(FolderOf(path), vol, dir);
}

// The programs the signature table names for a signature.
std::vector<std::string> ProgramsFor(Platform::OSType sig) {
  std::vector<std::string> programs;
  std::ifstream in(unxappdir + kSignatureTable);
  std::string line, text = SignatureText(sig);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '%') continue;
    std::istringstream fields(line);
    std::string code, program;
    if (fields >> code >> program && code == text) programs.push_back(program);
  }
  return programs;
}

// The signature of a program file: its recorded creator, else the table's
// signature of its name, else 'NIL!'.
Platform::OSType SignatureOfProgram(const std::string& path) {
  FileIO::FinderInfo info;
  if (FileIO::GetFileInfo(path, currVol, currDir, info) == 0 && info.creator != 0)
    return info.creator;
  std::string name = LastComponent(path);
  if (Platform::OSType fam = FamilySignature(name)) return fam;
  std::ifstream in(unxappdir + kSignatureTable);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string code, program;
    if (fields >> code >> program && LastComponent(program) == name && code.size() == 4)
      return Platform::FourCC({code[0], code[1], code[2], code[3], '\0'});
  }
  return kNoSignature;
}

std::string SearchPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return IsProgram(program) ? program : "";
  const char* path = getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string d;
  while (std::getline(dirs, d, ':')) {
    if (d.empty()) continue;
    if (IsProgram(d + "/" + program)) return d + "/" + program;
  }
  return "";
}

std::string ExeOfProcess(pid_t pid) {
  char buf[4096];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : "";
}

// Step 4 of FindApp: the remembered choice of the signature, and the slot
// where a new choice goes.
bool Remembered(const std::string& text, std::string& path, int16_t& slot) {
  Prefs::OpenPrefs();
  slot = 0;
  bool found = false;
  // The pairs end at the first empty one, or at the last item number (a
  // damaged file may hold an item at every number).
  for (int32_t pair = kFirstAppItem; pair < INT16_MAX; pair += 2) {
    const int16_t item = int16_t(pair);
    std::string sigText = Prefs::GetPrefSTR(item);
    if (sigText.empty()) {
      if (slot == 0) slot = item;
      break;
    }
    if (sigText != text) continue;
    std::string colon = Prefs::GetPrefSTR(int16_t(item + 1));
    std::string unix = UnixPaths::HFSToUnixPath(colon);
    if (!unix.empty() && IsProgram(unix)) {
      path = unix;
      found = true;
      break;
    }
    slot = item;  // its application is gone: the next choice replaces it
  }
  Prefs::ClosePrefs();
  return found;
}

void Remember(int16_t slot, const std::string& text, const std::string& path) {
  if (slot == 0) return;  // no pair is free
  Prefs::OpenPrefs();
  std::string colon = UnixPaths::UnixToHFSPath(path);
  Prefs::PutPrefSTR(slot, "Application signature", text);
  Prefs::PutPrefSTR(int16_t(slot + 1), "Application path", colon.substr(0, kMaxRememberedPath));
  Prefs::ClosePrefs();
}

bool AskUser(Platform::OSType sig, const std::string& text, int16_t slot, std::string& appName,
             int16_t& vol, int32_t& dir) {
  if (!LowLevel::Yes4("Could not find an application with this signature: " + std::string(1, kOpenQuote),
                      text, std::string(1, kCloseQuote) + ".\r", "Do you want to search for it?",
                      true))
    return false;
  FileIO::openTitle = "Choose";
  FileIO::openMsg = '*';
  FileIO::FileLocation chosen;
  if (!FileIO::GetFile(Platform::FourCC("APPL"), "Find application", nullptr, nullptr, chosen))
    return false;
  Platform::OSType got = SignatureOfProgram(chosen.path);
  std::string gotText = SignatureText(got);
  if (gotText != text &&
      !LowLevel::Yes4("Application signature (" + gotText + ") does not match the original (" +
                          text + ").\r",
                      "Use the application anyway?", "", "", false))
    return false;
  Answer(chosen.path, appName, vol, dir);
  Remember(slot, text, chosen.path);
  (void)sig;
  return true;
}

// Waits for the started program `pid` of the family to listen for
// events, serving EventProc meanwhile. A program that has ended will never
// listen: one started with documents in the console does its work and
// quits without listening.
bool WaitForInstance(Platform::OSType sig, uint32_t ticks, pid_t pid) {
  uint32_t start = Platform::TickCount();
  while (Platform::TickCount() - start < ticks) {
    LowLevel::EventProc();
    if (Platform::InstanceRunning(sig)) return true;
    if (pid > 0 && Platform::ProcessEnded(pid)) return false;
    Platform::AdvanceTicks(1);
  }
  return false;
}

bool Launch(const std::vector<std::string>& argv, const std::string& appName, pid_t* started = nullptr) {
  if (Platform::LaunchDetached(argv, started)) return true;
  if (errno == ENOMEM) {
    LowLevel::Warning4("Not enough memory to launch ", appName, ".", "");
  } else {
    LowLevel::Warning4("LaunchApplication", " error: ", std::to_string(-int32_t(errno)), "");
  }
  return false;
}

// The words of an editor variable such as "emacs -nw": blanks and tabs
// separate them; no shell reads them.
std::vector<std::string> EditorWords(const char* value) {
  std::vector<std::string> words;
  std::istringstream in(value ? value : "");
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Runs the editor of $VISUAL or $EDITOR with the terminal the program was
// started from. The console waits until it ends (an editor in a terminal
// needs it to itself, and the next line is read after it); the desktop
// goes on serving its windows, and the editor is reaped when it ends.
bool RunEditor(const std::vector<std::string>& argv) {
  // The line that says what is edited shows before the editor starts.
  TermIO::ShowPartial();
  pid_t pid = 0;
  if (!Platform::StartWithTerminal(argv, pid)) {
    const int why = errno;
    // The line shown so far ends before the alert, so that it is not
    // shown a second time when it ends.
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    Platform::ChildEnd end;
    end.kind = why == ENOENT ? Platform::ChildEnd::Kind::kMissing : Platform::ChildEnd::Kind::kNotStarted;
    end.code = why;
    LowLevel::Warning4("Could not start the editor: ", Platform::DescribeEnd(argv[0], end), "", "");
    return false;
  }
  if (!Platform::CurrentFrontend().WaitsForUserPrograms()) {
    Platform::ReapWhenEnded(pid);
    return true;
  }
  const int status = Platform::WaitForTerminalChild(pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  LowLevel::Warning4("The editor ", UnixCommands::DescribeEnd(argv[0], status), ".", "");
  return false;
}

// The desktop's own program for a file, through xdg-open; when there is
// none to start, a Warning that says what would make one.
bool OpenWithDesktop(const std::string& path, const char* remedy) {
  if (Platform::LaunchDetached({"xdg-open", path})) return true;
  LowLevel::Warning4("Nothing could open ", path, ": ", remedy);
  return false;
}

constexpr const char* kEditorRemedy =
    "set $VISUAL or $EDITOR to a text editor, or install xdg-utils so that the desktop's own "
    "editor opens it (xdg-open).";

std::string QuotedForShell(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string SignatureText(Platform::OSType sig) {
  std::string chars = Platform::FourCCText(sig);
  bool printable = true;
  for (char c : chars) printable &= uint8_t(c) >= 32 && uint8_t(c) <= 126;
  if (printable) return chars;
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%08X", unsigned(sig));
  return buf;
}

std::string FamilyProgram(Platform::OSType sig) {
  for (const auto& f : kFamily)
    if (f.sig == sig) return f.program;
  return "";
}

bool FindApp(Platform::OSType sig, std::string& appName, int16_t& vol, int32_t& dir, bool ask) {
  std::string family = FamilyProgram(sig);
  if (!family.empty()) {
    if (IsProgram(unxappdir + family)) {
      appName = family;
      vol = LowLevel::appVol;
      dir = LowLevel::appDir;
      return true;
    }
    LowLevel::Warning4("Could not find Kx* app with this signature: ", Platform::FourCCText(sig),
                       "", "");
    return false;
  }
  std::vector<std::string> programs = ProgramsFor(sig);
  for (const auto& p : programs)
    if (pid_t pid = Platform::FindProcessNamed(LastComponent(p))) {
      std::string exe = ExeOfProcess(pid);
      if (!exe.empty()) {
        Answer(exe, appName, vol, dir);
        return true;
      }
    }
  for (const auto& p : programs) {
    std::string found = SearchPath(p);
    if (!found.empty()) {
      Answer(found, appName, vol, dir);
      return true;
    }
  }
  std::string text = SignatureText(sig), path;
  int16_t slot = 0;
  if (Remembered(text, path, slot)) {
    Answer(path, appName, vol, dir);
    return true;
  }
  return ask && AskUser(sig, text, slot, appName, vol, dir);
}

namespace {

// The document an editor was to open is not there (a source link like
// "src:7" names none at all).
void SourceNotFound(const std::string& doc) {
  LowLevel::Warning4("Source file not found: ", doc.empty() ? "(the link names no file)" : doc, "", "");
}

}  // namespace

bool EditDocument(const std::string& doc, int16_t docVol, int32_t docDir, int16_t line) {
  std::string app;
  int16_t vol;
  int32_t dir;
  if (FindApp(textcreator, app, vol, dir, false))
    return SendOpenDoc(doc, Config::selectline, app, vol, dir, docVol, docDir, line);
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    std::vector<std::string> argv = EditorWords(getenv(variable));
    if (argv.empty()) continue;
    FileIO::FileLocation loc;
    if (!FileIO::FileFound(doc, docVol, docDir, loc)) {
      SourceNotFound(doc);
      return false;
    }
    if (line > 0) argv.push_back("+" + std::to_string(line));
    argv.push_back(loc.path);
    return RunEditor(argv);
  }
  // The desktop's editor for text; never a search for the signature.
  FileIO::FileLocation loc;
  if (!FileIO::FileFound(doc, docVol, docDir, loc)) {
    SourceNotFound(doc);
    return false;
  }
  return OpenWithDesktop(loc.path, kEditorRemedy);
}

bool KnownProcess(Platform::OSType sig) {
  if (!FamilyProgram(sig).empty()) return Platform::InstanceRunning(sig);
  for (const auto& p : ProgramsFor(sig))
    if (Platform::FindProcessNamed(LastComponent(p))) return true;
  return false;
}

int ProcessOf(Platform::OSType sig) {
  std::string family = FamilyProgram(sig);
  if (!family.empty()) return int(Platform::FindProcessNamed(family));
  for (const auto& p : ProgramsFor(sig))
    if (pid_t pid = Platform::FindProcessNamed(LastComponent(p))) return int(pid);
  return 0;
}

void ComeBackToFront(Platform::OSType sig) {
  constexpr uint32_t kMostTicks = 5 * 60;
  constexpr auto kPause = std::chrono::milliseconds(20);
  const int other = ProcessOf(sig);
  if (other == 0 || other == int(getpid())) return;
  Platform::Frontend& frontend = Platform::CurrentFrontend();
  if (!frontend.ProcessInFront(other).value_or(false)) return;
  if (!frontend.BringProcessToFront(int(getpid()))) return;
  const uint32_t asked = Platform::TickCount();
  while (LowLevel::background && !LowLevel::interrupted && Platform::TickCount() - asked < kMostTicks) {
    LowLevel::EventProc();
    std::this_thread::sleep_for(kPause);
  }
}

namespace {

// The running process of a program named as the applications are (a
// ".app" ending is no part of a program's name here); 0 when none runs.
pid_t NamedProcess(const std::string& name) {
  std::string n = name;
  if (n.size() > 4 && LowLevel::Match(n.substr(n.size() - 4), ".app")) n.resize(n.size() - 4);
  return Platform::FindProcessNamed(n);
}

// A program of the family that was started for a hand-off comes to the
// front once it listens, as one that was running does, unless the user
// has meanwhile gone to another program.
void StartedToFront(pid_t started, Platform::OSType family) {
  if (LowLevel::background) return;
  int pid = started > 0 ? int(started) : ProcessOf(family);
  if (pid != 0) Platform::CurrentFrontend().BringProcessToFront(pid);
}

}  // namespace

bool FindNamedProcess(const std::string& name) { return NamedProcess(name) != 0; }

bool SendOpenDoc(const std::string& doc, const std::string& selectline, const std::string& appName,
                 int16_t appVol, int32_t appDir, int16_t docVol, int32_t docDir, int16_t line) {
  FileIO::FileLocation docLoc;
  if (!doc.empty() && !FileIO::FileFound(doc, docVol, docDir, docLoc)) {
    SourceNotFound(doc);
    return false;
  }
  if (!doc.empty() && line > 0 && !selectline.empty()) {
    std::string colon = UnixPaths::UnixToHFSPath(docLoc.path);
    std::string command = selectline + " " + QuotedForShell(SignatureText(textcreator)) + " " +
                          std::to_string(line) + " " + UnixPaths::HFSToShellPath(colon);
    const int status = UnixCommands::CallUnixCommand(command, false);
    // A command that failed is told by its name (the shell said already
    // when it could not start it, and a cancel is said by the runner).
    if (status != -1 && !LowLevel::interrupted && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      const std::vector<std::string> words = UnixCommands::CommandWords(selectline);
      // The line shown so far ends before the alert, so that it is not
      // shown a second time when it ends.
      if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
      LowLevel::Warning4("The select_line command ",
                         UnixCommands::DescribeShellEnd(words.empty() ? selectline : words[0], status), ".", "");
      return false;
    }
    // The editor that shows the line comes to the front with it, unless
    // the user has meanwhile gone to another program.
    if (!LowLevel::background)
      if (pid_t editor = NamedProcess(appName))
        Platform::CurrentFrontend().BringProcessToFront(int(editor));
    return true;
  }
  std::string folder = UnixDirPath(appVol, appDir);
  std::string appPath = folder == "/" ? "/" + appName : folder + "/" + appName;
  if (appName.empty()) {
    // No application is set: the desktop opens the document.
    if (doc.empty()) return false;
    return OpenWithDesktop(docLoc.path, kEditorRemedy);
  }
  if (!IsProgram(appPath)) {
    LowLevel::Warning4("Could not locate application: ", appName, "", "");
    return false;
  }
  Platform::OSType family = FamilySignature(appName);
  if (family == 0) {
    // Another program: started with the document; it shows its own window,
    // at the line in the "+line" form editors take.
    std::vector<std::string> argv{appPath};
    if (!doc.empty() && line > 0) argv.push_back("+" + std::to_string(line));
    if (!doc.empty()) argv.push_back(docLoc.path);
    return Launch(argv, appName);
  }
  Platform::AppleEvent ev{Platform::kCoreEventClass, Platform::kAEOpenDocuments, {}, line};
  if (!doc.empty()) ev.documents.push_back(docLoc.path);
  if (Platform::InstanceRunning(family)) {
    // A program that takes the document comes to the front with it, unless
    // the user has meanwhile gone to another program.
    if (doc.empty() || Platform::SendAppleEvent(family, ev) == Platform::noErr) {
      if (!LowLevel::background) Platform::CurrentFrontend().BringProcessToFront(ProcessOf(family));
      return true;
    }
  }
  pid_t started = 0;
  if (line == 0) {
    std::vector<std::string> argv{appPath};
    if (!doc.empty()) argv.push_back(docLoc.path);
    if (!Launch(argv, appName, &started)) return false;
    if (WaitForInstance(family, kLaunchWaitTicks, started)) StartedToFront(started, family);
    return true;
  }
  if (!Launch({appPath}, appName, &started)) return false;
  if (!WaitForInstance(family, kLaunchWaitTicks, started)) {
    LowLevel::Warning4("Could not find process for ", appName, ".", "");
    return false;
  }
  int16_t err = Platform::SendAppleEvent(family, ev);
  if (err == Platform::noErr) {
    StartedToFront(started, family);
  } else if (err != Platform::connectionInvalid) {
    LowLevel::Warning4("AESend odoc", " error: ", std::to_string(err), "");
    return false;
  }
  return true;
}

void SendQuit(Platform::OSType sig) {
  if (FamilyProgram(sig).empty() || !Platform::InstanceRunning(sig)) return;
  int16_t err = Platform::SendAppleEvent(
      sig, {Platform::kCoreEventClass, Platform::kAEQuitApplication, {}, 0});
  if (err != Platform::noErr && err != Platform::connectionInvalid) {
    LowLevel::Warning4("AESend quit", " error: ", std::to_string(err), "");
    return;
  }
  uint32_t start = Platform::TickCount();
  while (Platform::TickCount() - start < kQuitWaitTicks) {
    LowLevel::EventProc();
    Platform::AdvanceTicks(1);
  }
}

bool BrowseDocument(const std::string& name, int16_t vol, int32_t dir) {
  FileIO::FileLocation loc;
  if (!FileIO::FileFound(name, vol, dir, loc)) {
    LowLevel::Warning4("FSMakeFSSpec", " error: ", "-43", "");
    return false;
  }
  if (LowLevel::LaunchBrowser(loc.path)) return true;
  LowLevel::Warning4("No web browser could open ", loc.path, LowLevel::BrowserRemedy(), "");
  return false;
}

void TellFinder(Platform::OSType eventClass, Platform::OSType eventID, const std::string& name,
                int16_t vol, int32_t dir) {
  if (eventClass != Platform::kCoreEventClass || eventID != Platform::kAEOpenDocuments) return;
  FileIO::FileLocation loc;
  if (!FileIO::FileFound(name, vol, dir, loc)) {
    LowLevel::Warning4("FSMakeFSSpec", " error: ", "-43", "");
    return;
  }
  OpenWithDesktop(loc.path, "install xdg-utils, so that the desktop's own program for it opens it "
                            "(xdg-open).");
}

}  // namespace KxExtras
