// Drop lists: a dropped or opened document runs the list of tasks that
// drop_tex, drop_dvi or drop_ps holds for its kind (typeset, view, send,
// print, Tools items, Unix commands, configuration files, waiting and
// quitting). A "drop.config" in the document's folder and the document's
// own configuration file are read first; the lists they set hold for this
// one drop, and the earlier lists are back afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "appshell/ShellCommon.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "shell/Kxset.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"

namespace Kxset {

namespace {

namespace C = Config;

constexpr const char* kDropConfig = "drop.config";
constexpr const char* kConfigExtension = ".config";
constexpr size_t kMaxTaskOptions = 128;
constexpr size_t kMaxWaitName = 64;
constexpr uint32_t kTicksPerSecond = 60;
constexpr uint32_t kFileCheckTicks = 60;
constexpr uint32_t kSettleTicks = 30;
// The system's error when no process could be brought to the front.
constexpr int16_t kProcNotFound = -600;
constexpr auto kPollPause = std::chrono::milliseconds(20);

// The three lists as they were before a drop's configuration files.
struct SavedLists {
  C::StringList tex, dvi, ps;
};

void SaveLists(std::optional<SavedLists>& saved) {
  if (!saved) saved = SavedLists{C::droptex, C::dropdvi, C::dropps};
}

void RestoreDropLists(std::optional<SavedLists>& saved) {
  if (!saved) return;
  C::droptex = std::move(saved->tex);
  C::dropdvi = std::move(saved->dvi);
  C::dropps = std::move(saved->ps);
  saved.reset();
}

void PrepareTerminal() {
  CloseView();
  TerminalToFront();
}

// Serves events for a while, until the time is up or the user cancels.
bool Pause(uint32_t ticks) {
  uint32_t until = Platform::TickCount() + ticks;
  while (Platform::TickCount() < until) {
    LowLevel::EventProc();
    if (LowLevel::interrupted) return false;
    std::this_thread::sleep_for(kPollPause);
  }
  return true;
}

void EndWait() {
  if (LowLevel::interrupted) {
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    TermIO::WriteLn();
    TermIO::WriteString("*** CANCELLED ***");
  } else {
    TermIO::WriteString("Done.");
  }
  TermIO::WriteLn();
  LowLevel::ArrowCursor();
}

// The application of a signature task: four characters or "$" and hex.
bool RunningApp(const std::string& text, const char* badMessage, Platform::OSType& sig) {
  if (!StringToSig(text, sig)) {
    TaskError(badMessage, text);
    return false;
  }
  if (!KxExtras::KnownProcess(sig)) {
    TaskError("Application with this signature is not running: ", text);
    return false;
  }
  return true;
}

std::string AppName(Platform::OSType sig) {
  std::string name = KxExtras::FamilyProgram(sig);
  return name.empty() ? KxExtras::SignatureText(sig) : name;
}

// Whether the program of the process is in front: this one unless it is
// in the background; another as the window system tells (nothing when it
// cannot).
std::optional<bool> ProcessInFront(int pid) {
  if (pid == int(getpid())) return !LowLevel::background;
  return Platform::CurrentFrontend().ProcessInFront(pid);
}

void AppToFront(const std::string& text) {
  Platform::OSType sig = KxExtras::kTeXSignature;
  // This program always runs under its own signature, in the console too.
  if (!text.empty()) {
    if (!StringToSig(text, sig)) {
      TaskError("Bad \"front\" signature: ", text);
      return;
    }
    if (sig != KxExtras::kTeXSignature && !RunningApp(text, "Bad \"front\" signature: ", sig)) return;
  }
  int pid = sig == KxExtras::kTeXSignature ? int(getpid()) : KxExtras::ProcessOf(sig);
  std::optional<bool> front = ProcessInFront(pid);
  if (front.value_or(false)) return;
  PrepareTerminal();
  LowLevel::interrupted = false;
  LowLevel::WatchCursor();
  TermIO::WriteString("Bringing " + AppName(sig) + " to the front...");
  TermIO::WriteLn();
  if (!Platform::CurrentFrontend().BringProcessToFront(pid)) {
    LowLevel::WarnNum("SetFrontProcess error: ", kProcNotFound, "", 0);
    LowLevel::interrupted = true;
  } else if (front) {
    // Until the window system says it is in front (one that cannot tell
    // was asked, and that is all there is to do).
    for (;;) {
      LowLevel::EventProc();
      if (LowLevel::interrupted || ProcessInFront(pid).value_or(true)) break;
      std::this_thread::sleep_for(kPollPause);
    }
  }
  EndWait();
}

// Whether text is blanks and then only digits.
bool IsSeconds(const std::string& text, uint32_t& n) {
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  n = 0;
  for (size_t i = at; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = std::min<uint32_t>(n * 10 + uint32_t(text[i] - '0'), 24u * 3600u);
  }
  return true;
}

void Wait(const std::string& text, const std::string& docName, int16_t vol, int32_t dir) {
  PrepareTerminal();
  LowLevel::interrupted = false;
  LowLevel::WatchCursor();
  uint32_t seconds;
  if (IsSeconds(text, seconds)) {
    TermIO::WriteString("Waiting for " + std::to_string(seconds) + " second" + (seconds == 1 ? "" : "s") +
                        "...");
    TermIO::WriteLn();
    Pause(seconds * kTicksPerSecond);
    EndWait();
    return;
  }
  size_t dot = docName.rfind('.');
  std::string name = DoSubstitutions(text, docName, dot == std::string::npos ? docName : docName.substr(0, dot));
  name.resize(std::min(name.size(), kMaxWaitName));
  TermIO::WriteString("Waiting for " + name + " to be created...");
  TermIO::WriteLn();
  // The file counts once it has been written since the list started and
  // has stopped changing: its writer has finished with it.
  struct stat last {};
  bool seen = false;
  while (Pause(seen ? kSettleTicks : kFileCheckTicks)) {
    FileIO::FileLocation loc;
    struct stat st {};
    if (!FileIO::FileFound(name, vol, dir, loc) || stat(loc.path.c_str(), &st) != 0 ||
        st.st_mtime < startdate) {
      seen = false;
      continue;
    }
    if (seen && st.st_size == last.st_size && st.st_mtim.tv_sec == last.st_mtim.tv_sec &&
        st.st_mtim.tv_nsec == last.st_mtim.tv_nsec)
      break;
    last = st;
    seen = true;
  }
  EndWait();
}

void WaitForAppToQuit(const std::string& text) {
  Platform::OSType sig;
  if (!RunningApp(text, "Bad \"quit\" signature: ", sig)) return;
  // Only the programs of this family take a quit request.
  if (KxExtras::FamilyProgram(sig).empty()) {
    TaskError(AppName(sig), " cannot receive quit event.");
    return;
  }
  PrepareTerminal();
  LowLevel::interrupted = false;
  KxExtras::SendQuit(sig);
  LowLevel::WatchCursor();
  TermIO::WriteString("Waiting for " + AppName(sig) + " to quit...");
  TermIO::WriteLn();
  while (KxExtras::KnownProcess(sig) && Pause(1)) {
  }
  EndWait();
}

// Loads a configuration file of the configuration folder; false when it
// is not there (the task fails) or does not load (the list ends).
bool LoadTask(const std::string& name, bool& endList) {
  if (!KnownConfig(name)) {
    TaskError("Config file not found: ", name);
    return false;
  }
  PrepareTerminal();
  if (!LoadThisConfig(C::configdir, name, LowLevel::appVol, LowLevel::appDir)) endList = true;
  return true;
}

void ViewTask() {
  if (!LoadConfig(C::viewconfig)) return;
  if (ViewOpen() && !ViewInFront()) ShowViewOrKxset();
  ViewDVIFile(C::bypassviewdlg);
}

// Carries out one task; sets endList for the tasks that end the list at
// once.
void DoTask(const std::string& task, const std::string& docName, int16_t vol, int32_t dir,
            bool& endList) {
  size_t comma = task.find(',');
  std::string word = task.substr(0, comma);
  std::string arg = comma == std::string::npos ? "" : task.substr(comma + 1);
  auto is = [&word](const char* w) { return LowLevel::Match(word, w); };
  if (is("tex")) {
    TypesetTeXFile(kTeXCurrentItem);
  } else if (is("view")) {
    ViewTask();
  } else if (is("send")) {
    SendPostScriptFile();
  } else if (is("print")) {
    PrintCurrentDVI(C::bypassprintdlg);
  } else if (is("unix")) {
    ToolEntry tool;
    if (!ExtractToolData(task, tool, false))
      TaskError("Bad unix task: ", task);
    else if (!RunTool(tool, false))
      endList = true;
  } else if (is("run")) {
    size_t sep = arg.find(',');
    std::string name = arg.substr(0, sep);
    std::string options = sep == std::string::npos ? "" : arg.substr(sep + 1, kMaxTaskOptions);
    int16_t item;
    if (!KnownTool(name, item))
      TaskError("Item not in Tools menu: ", name);
    else
      DoTools(item, false, options);
  } else if (is("load")) {
    LoadTask(arg, endList);
  } else if (is("front")) {
    AppToFront(arg);
  } else if (is("wait")) {
    Wait(arg, docName, vol, dir);
  } else if (is("quit")) {
    Platform::OSType sig = 0;
    // Its own signature names this program: it quits, as plain "quit".
    bool itself = arg.empty() || (StringToSig(arg, sig) && sig == KxExtras::kTeXSignature);
    if (!itself) {
      WaitForAppToQuit(arg);
    } else {
      shell.quit = true;
      endList = true;
    }
  } else {
    int16_t item;
    if (KnownTool(word, item))
      DoTools(item, false, arg.substr(0, kMaxTaskOptions));
    else if (KnownConfig(task))
      LoadTask(task, endList);
    else
      TaskError("Unknown task: ", task);
  }
}

// What a document of a kind gets when its list is empty.
void DefaultAction(char kind) {
  if (kind == 't')
    TypesetTeXFile(kTeXCurrentItem);
  else if (kind == 'd')
    ViewTask();
  else
    SendPostScriptFile();
}

}  // namespace

std::string DocumentConfigName(const std::string& docName) {
  if (docName.empty()) return "";
  return docName.substr(0, docName.rfind('.')) + kConfigExtension;
}

void DoDroppedFile(const std::string& kind) {
  char k = kind.empty() ? 'p' : char(LowLevel::mycap[uint8_t(kind[0])]);
  k = k == 'T' ? 't' : k == 'D' ? 'd' : 'p';
  const std::string& name = k == 't' ? C::TeXname : k == 'd' ? C::DVIname : C::PSname;
  std::string docName = name;
  int16_t vol = k == 't' ? C::TeXvol : k == 'd' ? C::DVIvol : C::PSvol;
  int32_t dir = k == 't' ? C::TeXdirid : k == 'd' ? C::DVIdirid : C::PSdirid;
  KxExtras::SetDefaultDir(vol, dir);
  std::optional<SavedLists> saved;
  for (const std::string& config : {std::string(kDropConfig), DocumentConfigName(docName)}) {
    if (config.empty() || !FileIO::FileExists(config, vol, dir)) continue;
    if (!saved) PrepareTerminal();
    SaveLists(saved);
    if (!LoadThisConfig("", config, vol, dir)) {
      RestoreDropLists(saved);
      return;
    }
  }
  const C::StringList& list = k == 't' ? C::droptex : k == 'd' ? C::dropdvi : C::dropps;
  if (list.empty()) {
    DefaultAction(k);
    RestoreDropLists(saved);
    return;
  }
  // The tasks may load configurations that replace the list.
  C::StringList tasks = list;
  startdate = std::time(nullptr);
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  LowLevel::DisableMenusProc();
  LowLevel::WatchCursor();
  for (const auto& task : tasks) {
    UpdateMenus();
    bool endList = false;
    DoTask(task.str, docName, vol, dir, endList);
    if (endList) break;
    LowLevel::EventProc();
    if (LowLevel::interrupted) break;
  }
  LowLevel::ArrowCursor();
  RestoreDropLists(saved);
}

bool KnownConfig(const std::string& name) {
  if (name.empty()) return false;
  auto exists = [](const std::string& n) { return FileIO::FileExists(n, LowLevel::appVol, LowLevel::appDir); };
  if (!KxExtras::NoPath(name)) return exists(name);
  for (const auto& folder : C::configfolders)
    if (exists(folder.str + name)) return true;
  return exists(C::configdir + name);
}

void TaskError(const std::string& message, const std::string& text) {
  PrepareTerminal();
  TermIO::WriteString(message + text);
  TermIO::WriteLn();
  Platform::SysBeep(ShellCommon::kBeepDuration);
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteLn();
  TermIO::WriteString("*** CANCELLED ***");
  TermIO::WriteLn();
  LowLevel::interrupted = true;
}

}  // namespace Kxset
