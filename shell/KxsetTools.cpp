// The Tools menu: the DVI tools on the current DVI file (items 1 to 3),
// the PostScript page tools on the current PostScript file (items 5 to 8)
// and the extra tools (from item 10). Each item chooses its input,
// prepares the terminal and runs its tool; a failure or a cancel sets
// LowLevel::interrupted so that a running drop list stops.
//
// The page tools write to an output file the user names, which may be the
// input itself: the tools write a temporary file beside the output and
// rename it over the output only when it is complete, after the input has
// been read, so a failed, cancelled or killed run leaves every file as it
// was.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "appshell/ShellCommon.h"
#include "pagetools/DVIDVI.h"
#include "pagetools/DVIcopy.h"
#include "pagetools/PSbook.h"
#include "pagetools/PSnup.h"
#include "pagetools/PSselect.h"
#include "pagetools/PStoPS.h"
#include "platform/SafeOutput.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "postscript/DVItoPS.h"
#include "shell/Kxset.h"
#include "shell/RecentDocs.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"

namespace Kxset {

int64_t startdate = 0;

namespace {

namespace C = Config;

const Platform::OSType kAnyType = Platform::FourCC("****");
constexpr size_t kMaxOptionLine = 128;
constexpr size_t kDVIDVIArgLimit = 10;
constexpr size_t kPSToolArgLimit = 16;
constexpr char kCR = 13;
constexpr const char* kDVIDVIBanner =
    "This is dvidvi 1.1, Kxset's DVI page rearranger (pages selected, reordered and combined)";
constexpr const char* kPSToolsCredits =
    ", one of Kxset's PostScript page tools (booklets, n-up, selections, transformations)";

using ToolEntryPoint = void (*)(int argc, char** argv, int32_t& result);

// The tools' names: the file dialog's title, and the page tools' banner
// and argument 0.
const char* ToolName(int16_t item) {
  switch (item) {
    case kDVIPSItem: return "DVIPS";
    case kDVIDVIItem: return "DVIDVI";
    case kDVIcopyItem: return "DVIcopy";
    case kPSbookItem: return "PSbook";
    case kPSnupItem: return "PSnup";
    case kPSselectItem: return "PSselect";
    case kPStoPSItem: return "PStoPS";
    default: return nullptr;
  }
}

ToolEntryPoint PSToolEntry(int16_t item) {
  switch (item) {
    case kPSbookItem: return PSbook::RunPSbook;
    case kPSnupItem: return PSnup::RunPSnup;
    case kPSselectItem: return PSselect::RunPSselect;
    default: return PStoPS::RunPStoPS;
  }
}

// The input of a tool: the current document of its kind, or with the
// option key (or none current) a file chosen in the dialog. False when
// there is nothing to work on.
bool ChooseInput(bool dvi, bool fromMenu, const char* tool) {
  std::string& name = dvi ? C::DVIname : C::PSname;
  int16_t& vol = dvi ? C::DVIvol : C::PSvol;
  int32_t& dir = dvi ? C::DVIdirid : C::PSdirid;
  FileIO::openTitle = tool;
  if (fromMenu && (name.empty() || (shell.modifiers & Platform::optionKey) != 0)) {
    FileIO::openMsg = '!';
    FileIO::FileLocation loc;
    if (!FileIO::GetFile(kAnyType, dvi ? "Select DVI file" : "Select PostScript file", nullptr,
                         dvi ? DVIFilter : PSFilter, loc))
      return false;
    name = loc.name;
    vol = loc.vol;
    dir = loc.dir;
    KxExtras::SetDefaultDir(vol, dir);
    // A PostScript input is not remembered: the tool's output is.
    if (dvi) RecentDocs::RememberDoc(RecentDocs::Kind::DVI, name, vol, dir);
    return true;
  }
  // Either fails the tool, and with it a drop list or a console run.
  if (name.empty()) {
    LowLevel::Warning(dvi ? "There is no current DVI file." : "There is no current PostScript file.");
    LowLevel::interrupted = true;
    return false;
  }
  if (!FileIO::FileExists(name, vol, dir)) {
    LowLevel::Warning4(dvi ? "Current DVI file not found: " : "Current PS file not found: ", name, "",
                       "");
    LowLevel::interrupted = true;
    return false;
  }
  KxExtras::SetDefaultDir(vol, dir);
  return true;
}

// The View window stays where it is, at its page: a tool that writes the
// DVI file it shows (DVIDVI onto its input, DVIcopy) makes it show the
// new file once it is in front again, as any change of the file does.
void PrepareTerminal() {
  TerminalToFront();
  LowLevel::DisableMenusProc();
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
}

void Line(const std::string& text) {
  TermIO::WriteString(text);
  TermIO::WriteLn();
}

void EndLine() {
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
}

// A beep and the cancel message on a line of its own.
void Cancelled() {
  Platform::SysBeep(ShellCommon::kBeepDuration);
  DVItoPS::Cancelled();
}

// Reads a typed line; false when the user cancelled.
bool ReadLine(std::string& line, size_t keep) {
  line.clear();
  char ch;
  for (;;) {
    if (!TermIO::Read(ch)) return false;
    if (ch == kCR) return true;
    if (line.size() < keep) line += ch;
  }
}

// The converter: its dialog from the menu or for a task without options;
// "$c" converts with dvips_options as they are; other options stand in
// for dvips_options for this run only.
void Convert(bool fromMenu, const std::string& options) {
  // The DVI file's own configuration holds for its conversions however
  // they are started (a drop reads it before its tasks); the converter
  // options it sets hold for this conversion only.
  std::string saved = C::dvipsopts;
  std::string own = DocumentConfigName(C::DVIname);
  if (fromMenu && !own.empty() && FileIO::FileExists(own, C::DVIvol, C::DVIdirid) &&
      !LoadThisConfig("", own, C::DVIvol, C::DVIdirid))
    return;
  if (fromMenu || options.empty()) {
    ConvertCurrentDVI(false, false, false);
  } else if (LowLevel::Match(options, "$c")) {
    ConvertCurrentDVI(true, false, false);
  } else {
    C::dvipsopts = options;
    ConvertCurrentDVI(true, false, false);
  }
  C::dvipsopts = saved;
  // The dialog disabled the menus; the conversion's outcome is the
  // converter's to report.
  ShellCommon::EnableItem(kEditMenu, 0, true);
}

// One run of a page tool between its input and its output in the current
// folder: the output's name asked for and the output made sure of.
class PageToolRun {
 public:
  explicit PageToolRun(std::string input) : input_(std::move(input)) {}

  const std::string& input() const { return input_; }
  const std::string& output() const { return output_; }

  // The output's name: the input's for a drop-list task, else typed with
  // the configured name as the default, or without one `unset` (the
  // input's own name when empty); a typed name without "." gets `ext`.
  bool AskOutput(bool withOptions, const std::string& configured, const char* ext,
                 const std::string& unset = {}) {
    if (withOptions) {
      output_ = input_;
      DVItoPS::WriteFullPath("Output file: ", output_, 0, 0);
      return true;
    }
    std::string fallback = !configured.empty() ? configured : !unset.empty() ? unset : input_;
    TermIO::WriteString("Output file [" + fallback + "]: ");
    std::string reply;
    if (!ReadLine(reply, FileIO::kMaxColonName)) {
      Cancelled();
      return false;
    }
    if (reply.empty())
      output_ = fallback;
    else
      output_ = reply.find('.') == std::string::npos ? reply + ext : reply;
    // A typed name of a file that is there already, other than the
    // proposed one, is replaced only when the user says so.
    if (output_ != fallback && FileIO::FileExists(output_, 0, 0) &&
        !LowLevel::ReplaceFile(FileIO::UnixPathOf(output_, 0, 0))) {
      Cancelled();
      return false;
    }
    DVItoPS::WriteFullPath("Output file: ", output_, 0, 0);
    return true;
  }

  // Makes sure the output can be written (what stands at its name, and a
  // new version beside it). An output that exists already (the input
  // itself, maybe) is left as it is until the tool has a complete new one.
  bool Prepare() {
    const bool ok = SafeOutput::Probe(FileIO::UnixPathOf(output_, 0, 0));
    if (!ok) {
      const int reason = errno;
      Platform::SysBeep(ShellCommon::kBeepDuration);
      EndLine();
      Line("Could not create output file " + SafeOutput::Failure(output_, reason) + ".");
      Fail();
      return false;
    }
    return true;
  }

  // Shows the tool's example file from the help folders.
  static void ShowExamples(const std::string& tool) {
    std::string name = tool + " examples";
    for (const auto& folder : C::helpfolders) {
      if (FileIO::FileExists(folder.str + name, LowLevel::appVol, LowLevel::appDir)) {
        name = folder.str + name;
        break;
      }
    }
    if (FileIO::FileExists(name, LowLevel::appVol, LowLevel::appDir))
      TermIO::DisplayFile(name, LowLevel::appVol, LowLevel::appDir);
    EndLine();
  }

  // Asks for options (or takes the task's) and runs the tool with
  // `args` in front of them and `after` behind; typed options that the
  // tool calls bad are asked for again. True when the tool succeeded.
  bool RunWithOptions(ToolEntryPoint entry, std::vector<std::string> args, size_t limit,
                      bool withOptions, const std::string& options, std::vector<std::string> after) {
    int32_t result = 1;
    for (;;) {
      TermIO::WriteString("Options: ");
      std::vector<std::string> argv = args;
      std::string line;
      if (withOptions) {
        line = options;
        TermIO::WriteString(line);
        TermIO::WriteLn();
      } else if (!ReadLine(line, kMaxOptionLine)) {
        Cancelled();
        Fail();
        return false;
      }
      EndLine();
      if (!GetArgs(line, argv, limit)) {
        Fail();
        return false;
      }
      argv.insert(argv.end(), after.begin(), after.end());
      std::vector<char*> pointers;
      for (std::string& a : argv) pointers.push_back(a.data());
      LowLevel::WatchCursor();
      result = 1;
      entry(static_cast<int>(pointers.size()), pointers.data(), result);
      LowLevel::ArrowCursor();
      if (withOptions || result != 2) break;
      EndLine();
    }
    if (result != 0) {
      Platform::SysBeep(ShellCommon::kBeepDuration);
      if (LowLevel::interrupted) DVItoPS::Cancelled();
      Fail();
      return false;
    }
    return true;
  }

  void Fail() { LowLevel::interrupted = true; }

 private:
  std::string input_, output_;
};

// A page tool's default output beside its input, so that Return at the
// prompt never writes over the input: "doc.ps" gives "doc-psnup.ps".
std::string NewOutputName(const std::string& input, const std::string& tool) {
  size_t dot = input.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? input : input.substr(0, dot);
  std::string suffix = "-" + tool;
  for (char& c : suffix) c = char(std::tolower(uint8_t(c)));
  return stem + suffix + ".ps";
}

void RunDVIDVITool(bool withOptions, const std::string& options) {
  Line(kDVIDVIBanner);
  TermIO::WriteLn();
  DVItoPS::WriteFullPath("Input file: ", C::DVIname, C::DVIvol, C::DVIdirid);
  PageToolRun run(C::DVIname);
  if (!run.AskOutput(withOptions, C::dvidvioutput, ".dvi")) {
    LowLevel::interrupted = true;
    return;
  }
  if (!run.Prepare()) return;
  if (!withOptions) PageToolRun::ShowExamples("dvidvi");
  run.RunWithOptions(DVIDVI::RunDVIDVI, {"dvidvi"}, kDVIDVIArgLimit, withOptions, options,
                     {run.input(), run.output()});
}

}  // namespace

// The PostScript page tool of an item on `input` in the current folder;
// on success its output is the current PostScript file.
bool DoPSUtility(std::string input, const std::string& tool, const std::string& options,
                 int16_t item) {
  bool withOptions = !options.empty();
  C::PSname.clear();
  psHeldFor = HeldDocuments();
  Line("This is " + tool + " 1.17" + kPSToolsCredits);
  TermIO::WriteLn();
  DVItoPS::WriteFullPath("Input file: ", input, 0, 0);
  PageToolRun run(input);
  if (!run.AskOutput(withOptions, C::pstooloutput, ".ps", NewOutputName(input, tool))) {
    LowLevel::interrupted = true;
    return false;
  }
  if (!run.Prepare()) return false;
  if (!withOptions) PageToolRun::ShowExamples(tool);
  if (!run.RunWithOptions(PSToolEntry(item), {tool, run.input(), run.output()}, kPSToolArgLimit,
                          withOptions, options, {}))
    return false;
  C::PSname = run.output();
  RecentDocs::RememberDoc(RecentDocs::Kind::PS, C::PSname, C::PSvol, C::PSdirid);
  return true;
}

void DoTools(int16_t item, bool fromMenu, const std::string& options) {
  if (item > kToolsSeparatorItem) {
    size_t k = size_t(item - kToolsSeparatorItem - 1);
    if (k >= C::toollist.size()) return;
    const std::string& entry = C::toollist[k].str;
    if (entry.empty()) return;
    ToolEntry tool;
    if (!ExtractToolData(entry, tool, false)) {
      LowLevel::Warning4("Bad extra_tools entry: ", entry, "", "");
      LowLevel::interrupted = true;
      return;
    }
    if (!RunTool(tool, fromMenu)) LowLevel::interrupted = true;
    return;
  }
  const char* tool = ToolName(item);
  if (!tool) return;
  bool dvi = item <= kDVIcopyItem;
  if (!ChooseInput(dvi, fromMenu, tool)) return;
  PrepareTerminal();
  switch (item) {
    case kDVIPSItem:
      Convert(fromMenu, options);
      break;
    case kDVIDVIItem:
      RunDVIDVITool(!options.empty(), options);
      break;
    case kDVIcopyItem:
      LowLevel::WatchCursor();
      // A failure stops a drop list and sets the console run's status.
      if (!DVIcopy::RunDVIcopy()) LowLevel::interrupted = true;
      LowLevel::ArrowCursor();
      break;
    default:
      if (!DoPSUtility(C::PSname, tool, options, item)) LowLevel::interrupted = true;
      break;
  }
}

bool GetArgs(const std::string& line, std::vector<std::string>& args, size_t limit) {
  std::string text = line.substr(0, kMaxOptionLine);
  size_t at = 0;
  for (;;) {
    at = text.find_first_not_of(' ', at);
    if (at == std::string::npos) return true;
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(at, end - at));
    at = end;
    if (args.size() >= limit) {
      Platform::SysBeep(ShellCommon::kBeepDuration);
      EndLine();
      Line("Too many options!");
      return false;
    }
  }
}

bool KnownTool(const std::string& name, int16_t& item) {
  if (name.empty()) return false;
  for (int16_t k = 1; k <= ShellCommon::CountItems(kToolsMenu); ++k) {
    if (!Platform::MenuItemEnabled(kToolsMenu, k)) continue;
    std::string text = ShellCommon::ItemText(kToolsMenu, k);
    if (text.size() >= name.size() && LowLevel::Match(text.substr(0, name.size()), name)) {
      item = k;
      startdate = std::time(nullptr);
      return true;
    }
  }
  return false;
}

}  // namespace Kxset
