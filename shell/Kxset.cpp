#include "shell/Kxset.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "platform/Types.h"
#include "platform/Windows.h"
#include "support/LowLevel.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/Prefs.h"
#include "support/ShellEvents.h"
#include "tex/TeX.h"
#include "tex/TeXGlobals.h"

namespace Kxset {

int16_t texagain = 0;
bool viewaftertex = false;
bool turnoff = false;
char oldviewch = 0;
char texpagech = 0;

namespace {

constexpr int16_t kLastOwnMenu = 7;  // File, Edit, TeX, View, Tools, Config

struct DefaultPref {
  int16_t id;
  const char* label;
  const char* value;
};

// The items of a new preferences file, in ascending order.
constexpr DefaultPref kDefaultPrefs[] = {
    {199, "Local config file", "Local"},
    {200, "Config folder", ":TeX:Configs:"},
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
    {220, "Quartz text smoothing?", "T"},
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

// The recent TeX, PostScript and DVI files: items from 2000, 3000 and
// 4000 on, relative to the application folder.
constexpr int16_t kRecentLists[] = {2000, 3000, 4000};
constexpr int16_t kDefaultRecentPerList = 3;
constexpr const char* kDefaultRecentPaths[][kDefaultRecentPerList] = {
    {":TeX:Docs:LaTeX:hyper.tex", ":TeX:Docs:LaTeX:kxuser.tex", ":TeX:Docs:Plain:nasty.tex"},
    {":TeX:PS:errhandler.ps", ":TeX:PS:fontlist.ps", ":TeX:PS:info.ps"},
    {":TeX:Docs:LaTeX:hyper.dvi", ":TeX:Docs:LaTeX:kxuser.dvi", ":TeX:Docs:Plain:nasty.dvi"},
};

void WriteDefaultRecentPaths() {
  for (size_t list = 0; list < std::size(kRecentLists); ++list)
    for (int16_t k = 0; k < kDefaultRecentPerList; ++k)
      Prefs::PutPrefSTR(int16_t(kRecentLists[list] + k), "", kDefaultRecentPaths[list][k]);
}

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

void ServeEvent(Platform::EventRecord& ev) {
  switch (ev.what) {
    case Platform::keyDown:
    case Platform::autoKey:
      NoteTypeAhead(char(Platform::CharOf(ev)));
      break;
    case Platform::updateEvt:
    case Platform::activateEvt:
      // The windows redraw from their models; nothing to do here yet.
      break;
    default:
      break;
  }
}

}  // namespace

void CheckEvents() { ShellEvents::CheckEvents(ServeEvent); }

void UpdateWindows() { ShellEvents::UpdateWindows(ServeEvent); }

void DisableMyMenuItems() {
  Platform::DisableMenuItem(ShellEvents::kAppleMenu, 1);
  ShellEvents::DisableMenus(2, kLastOwnMenu);
}

void MyDefaultPrefs() {
  for (const auto& item : kDefaultPrefs) Prefs::PutPrefSTR(item.id, item.label, item.value);
  WriteDefaultRecentPaths();
}

void MyOldPrefs() {
  std::string v = Prefs::GetPrefSTR(Prefs::kVersionItem);
  char version = v.empty() ? '\0' : v[0];
  if (version < '1' || version > '4') LowLevel::Fatal("Unexpected version in preferences file!");
  if (version <= '2') Prefs::PutPrefSTR(214, "Old clicks?", "F");
  if (version <= '3') Prefs::PutPrefSTR(215, "Prescan?", "F");
  Prefs::PutPrefSTR(200, "", ":TeX:Configs:");
  Prefs::PutPrefSTR(201, "", "Default");
  Prefs::PutPrefSTR(199, "Local config file", "Local");
  Prefs::PutPrefSTR(216, "Relative to page?", "F");
  Prefs::PutPrefSTR(217, "Save recent files?", "T");
  Prefs::PutPrefSTR(274, "Default hoffset", "0");
  Prefs::PutPrefSTR(275, "Default voffset", "0");
  WriteDefaultRecentPaths();
  // The old lists may be longer: an empty item ends each.
  for (int16_t first : kRecentLists)
    Prefs::PutPrefSTR(int16_t(first + kDefaultRecentPerList), "", "");
  Prefs::PutPrefSTR(Prefs::kVersionItem, "Pref version", std::string(1, kPrefVersion));
}

void Initialize() {
  Platform::AddStringResource(Prefs::kNameResource, kPrefsName);
  ShellEvents::StartSupport(kPrefVersion, Platform::FourCC("KXST"),
                            {CheckEvents, UpdateWindows, DisableMyMenuItems, MyDefaultPrefs, MyOldPrefs},
                            kBanner);
}

void TypesetFile(const std::string& path) {
  static bool configread = false;
  if (!configread) {
    configread = true;
    Config::Init();
    Config::ReadConfig(Config::configdir, Config::defconfig, LowLevel::appVol, LowLevel::appDir);
  }
  std::string format = Config::formatlist.empty() ? "" : Config::formatlist.front().str;
  TeX::Init();
  if (path.empty()) {
    TeX::RunTeX("", "");
    return;
  }
  std::filesystem::path p(path);
  KxExtras::DirOfUnixPath(p.parent_path().string(), Config::TeXvol, Config::TeXdirid);
  KxExtras::SetDefaultDir(Config::TeXvol, Config::TeXdirid);
  Config::TeXname = p.filename().string();
  TeX::RunTeX(Config::TeXname, format);
}

// The exit status of the program: 0 when every run was spotless or gave
// only warnings, 1 otherwise.
namespace {

int exitstatus(int16_t worst) { return worst <= TeXGlobals::warningissued ? 0 : 1; }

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
  void AnswerDialog(const Platform::Dialog& d) override { console_.AnswerDialog(d); }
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

}  // namespace

int Main(int argc, char** argv) {
  Platform::SetFrontend(&Platform::ConsoleFrontend());
  // `--ini [FIRST LINE]': an INITEX run; the first line is typed for it,
  // else it is asked for at the terminal.
  if (argc >= 2 && std::string_view(argv[1]) == "--ini") {
    const std::string here = std::filesystem::current_path().string();
    Initialize();
    // The job's files are in the folder the program was started in.
    KxExtras::DirOfUnixPath(here, Config::TeXvol, Config::TeXdirid);
    KxExtras::SetDefaultDir(Config::TeXvol, Config::TeXdirid);
    std::string line;
    for (int k = 2; k < argc; ++k) line += (k > 2 ? " " : "") + std::string(argv[k]);
    FirstLineConsole typed(line);
    if (!line.empty()) Platform::SetFrontend(&typed);
    TypesetFile("");
    Platform::SetFrontend(&Platform::ConsoleFrontend());
    return exitstatus(TeX::LastHistory());
  }
  // The start-up makes the application folder current: name the
  // documents by their full paths first.
  std::vector<std::string> documents;
  for (int k = 1; k < argc; ++k) documents.push_back(std::filesystem::absolute(argv[k]).string());
  Initialize();
  int16_t worst = TeXGlobals::spotless;
  for (const std::string& document : documents) {
    TypesetFile(document);
    worst = std::max(worst, TeX::LastHistory());
  }
  return exitstatus(worst);
}

}  // namespace Kxset
