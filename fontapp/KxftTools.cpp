// The tool calls of the font application: the bracket around every run,
// the argument vectors of METAFONT and the GF and PK tools, the Tools
// command with its open dialog and its batches over all matching files
// of a folder, and the documents dropped on the application or named on
// its command line, dispatched by their extension.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fontapp/Kxft.h"
#include "fontapp/KxftConfig.h"
#include "fontapp/KxftState.h"
#include "fontutils/AFM2TFM.h"
#include "fontutils/GFtoDVI.h"
#include "fontutils/GFtoPK.h"
#include "fontutils/GFtype.h"
#include "fontutils/PKtype.h"
#include "fontutils/PLtoTF.h"
#include "fontutils/TFtoPL.h"
#include "fontutils/VFtoVP.h"
#include "fontutils/VPtoVF.h"
#include "metafont/MF.h"
#include "metafont/MFCallbacks.h"
#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/MakeRequests.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"

namespace Kxft {

std::string currext;
std::function<void(int32_t, char**, int32_t&)> runMF = MF::RunMF;

namespace {

using namespace state;
namespace C = KxftConfig;

constexpr uint32_t kTicksPerSecond = 60;
const Platform::OSType kAnyType = Platform::FourCC("****");

// The strings that the tools' argument vector points at.
std::array<std::array<char, kArgChars>, kMaxArgs> opt{};

using ToolRun = void (*)(int argc, char** argv, int32_t& result);

// A GF or PK tool: a failure beeps and ends a batch.
void RunTool(ToolRun run, const std::vector<std::string>& args) {
  int32_t count = SetArgs(args);
  int32_t result = 1;
  run(count, argv.data(), result);
  if (result != 0) {
    Platform::SysBeep(kBeep);
    LowLevel::interrupted = true;
  }
}

using ConverterRun = bool (*)(std::string_view, int16_t, int32_t, const Common::Options&);

// A metric converter on a file of the current folder; it reports its own
// failures and sets LowLevel::interrupted. Input errors do not end a
// batch, but the command fails.
void RunConverter(ConverterRun run, const std::string& name) {
  if (!run(name, KxExtras::currVol, KxExtras::currDir, ConverterOptions()))
    converterErrors = true;
}

// The base a source file asks for in a first line "%&base"; empty when
// it cannot be read or does not begin so.
std::string BaseOfSource() {
  FileIO::FileRecord f = nullptr;
  if (!FileIO::OpenIn(f, MFname, KxExtras::currVol, KxExtras::currDir)) return "";
  std::string base;
  char a = 0, b = 0;
  if (FileIO::ReadChar(f, a) && FileIO::ReadChar(f, b) && a == '%' && b == '&') {
    char ch;
    while (FileIO::ReadChar(f, ch) && ch != '\n' && ch != '\r' && ch != ' ') base += ch;
  }
  FileIO::Close(f);
  return base;
}

void WriteElapsed(uint32_t ticks) {
  TermIO::WriteString("Time elapsed: ");
  TermIO::WriteLongCard(ticks / kTicksPerSecond);
  TermIO::Write('.');
  TermIO::WriteLongCard(ticks % kTicksPerSecond * 10 / kTicksPerSecond);
  TermIO::WriteString(" seconds.");
  TermIO::WriteLn();
}

// The Tools items that run a tool on chosen files: the open dialog's
// prompt and the extension of the files offered.
struct Tool {
  int16_t item;
  const char* prompt;
  const char* ext;
};
constexpr Tool kTools[] = {{kMakeTeXPKItem, "Run MakeTeXPK", ".make"},
                           {kGFtoPKItem, "Run GFtoPK", "gf"},
                           {kGFtoDVIItem, "Run GFtoDVI", "gf"},
                           {kGFtypeItem, "Run GFtype", "gf"},
                           {kPKtypeItem, "Run PKtype", "pk"},
                           {kTFtoPLItem, "Run TFtoPL", ".tfm"},
                           {kPLtoTFItem, "Run PLtoTF", ".pl"},
                           {kVFtoVPItem, "Run VFtoVP", ".vf"},
                           {kVPtoVFItem, "Run VPtoVF", ".vpl"},
                           {kAFM2TFMItem, "Run AFM2TFM", ".afm"}};

// Every listed file of the current folder, each followed by a new line,
// until a failure or a cancel.
void ProcessAllFiles(int16_t code) {
  std::vector<std::string> list = BuildFileList();
  if (list.empty()) {
    TermIO::WriteString("No " + currext + " files in current folder.");
    TermIO::WriteLn();
    return;
  }
  for (const std::string& name : list) {
    if (LowLevel::interrupted) break;
    ProcessFile(name, code);
    TermIO::WriteLn();
  }
}

// The extension after the last ".", in upper case; empty when there is
// none or the "." ends the name.
std::string Extension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return "";
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = char(LowLevel::mycap[uint8_t(c)]);
  return ext;
}

}  // namespace

bool state::converterErrors = false;
bool state::otherWorkDone = false;

int32_t state::SetArgs(const std::vector<std::string>& args) {
  size_t count = std::min(args.size(), size_t(kMaxArgs));
  for (size_t k = 0; k < size_t(kMaxArgs); ++k) {
    argv[k] = opt[k].data();
    opt[k].fill(0);
    if (k < count) std::strncpy(opt[k].data(), args[k].c_str(), kArgChars - 1);
  }
  return int32_t(count);
}

Common::Options state::ConverterOptions() {
  Common::Options options;
  options.verbose = C::verbose;
  for (const auto& node : C::tfmlist)
    if (!node.str.empty()) options.tfmlist.push_back(node.str);
  return options;
}

void GotError() {
  if (!TermIO::TermEmpty()) {
    TermIO::ClearTerm();
    TerminalToFront();
  }
  Platform::SysBeep(kBeep);
}

int32_t CallMF(const std::string& option) {
  std::vector<std::string> args = {"mf"};
  if (!option.empty()) {
    args.push_back(option);
  } else {
    std::string base = BaseOfSource();
    args.push_back("&" + (base.empty() ? defbase : base));
    args.push_back(UnixPaths::AsArgument(MFname));
    MFCallbacks::sourceVol = MFvol;
    MFCallbacks::sourceDir = MFdirid;
  }
  // Each run starts with a fresh screen window.
  MFCallbacks::CloseScreen();
  int32_t count = SetArgs(args);
  int32_t status = 1;
  uint32_t start = Platform::TickCount();
  runMF(count, argv.data(), status);
  WriteElapsed(Platform::TickCount() - start);
  // After a run that drew, its picture stays in front; after errors, or
  // when nothing was drawn, the terminal comes.
  if (status == 0 && MFCallbacks::screenWindow != 0)
    Platform::SelectWindow(MFCallbacks::screenWindow);
  else
    TerminalToFront();
  if (status != 0) Platform::SysBeep(kBeep);
  return status;
}

void CallGFtoPK(const std::string& gf) {
  std::string pk = gf;
  bool endsInGF = gf.size() > 1 && LowLevel::Match(gf.substr(gf.size() - 2), "gf");
  if (endsInGF) pk.resize(pk.size() - 2);
  pk += "pk";
  RunTool(GFtoPK::RunGFtoPK, {"gftopk", "-verbose", UnixPaths::AsArgument(gf), UnixPaths::AsArgument(pk)});
}

void CallAFM2TFM(const std::string& afm) {
  // Encoding files are also looked for in the ps_folders.
  AFM2TFM::Options options;
  for (const char* f = C::GetStr("ps_folders"); f; f = C::GetNext()) options.psfolders.push_back(f);
  AFM2TFM::CallAFM2TFM(afm, options);
}

void ProcessFile(const std::string& name, int16_t code) {
  switch (code) {
    case kMakeTeXPKItem:
      CallMakeTeXPK(name);
      break;
    case kGFtoPKItem:
      CallGFtoPK(name);
      break;
    case kGFtoDVIItem:
      RunTool(GFtoDVI::RunGFtoDVI, {"gftodvi", "-verbose", UnixPaths::AsArgument(name)});
      break;
    case kGFtypeItem: {
      std::vector<std::string> args = {"gftype"};
      if (C::mnemonics) args.push_back("-mnemonics");
      if (C::images) args.push_back("-images");
      args.push_back(UnixPaths::AsArgument(name));
      RunTool(GFtype::RunGFtype, args);
      break;
    }
    case kPKtypeItem:
      RunTool(PKtype::RunPKtype, {"pktype", UnixPaths::AsArgument(name)});
      break;
    case kTFtoPLItem:
      RunConverter(TFtoPL::RunTFtoPL, name);
      break;
    case kPLtoTFItem:
      RunConverter(PLtoTF::RunPLtoTF, name);
      break;
    case kVFtoVPItem:
      RunConverter(VFtoVP::RunVFtoVP, name);
      break;
    case kVPtoVFItem:
      RunConverter(VPtoVF::RunVPtoVF, name);
      break;
    case kAFM2TFMItem:
      CallAFM2TFM(name);
      break;
    default:
      break;
  }
}

bool EndsWithExtension(const std::string& name) {
  return ShellCommon::EndsWithExtension(name, currext);
}

std::vector<std::string> BuildFileList() { return ShellCommon::FilesEndingWith(currext); }

void DoTools(int16_t item) {
  const Tool* tool = nullptr;
  for (const Tool& t : kTools)
    if (t.item == item) tool = &t;
  if (!tool) {
    Platform::SysBeep(kBeep);
    return;
  }
  currext = tool->ext;
  FileIO::openTitle = "Run";
  FileIO::openMsg = '\0';
  FileIO::FileLocation loc;
  if (!FileIO::GetFile(kAnyType, tool->prompt, nullptr,
                       [](const std::string& name) { return EndsWithExtension(name); }, loc))
    return;
  KxExtras::SetDefaultDir(loc.vol, loc.dir);
  if (item == kAFM2TFMItem && !AFM2TFM::GetAFM2TFMOptions()) return;
  BeginTool();
  if (FileIO::doallfiles)
    ProcessAllFiles(item);
  else
    ProcessFile(loc.name, item);
  EndTool();
}

void OpenDocument(const std::string& path) {
  std::filesystem::path p(path);
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(p.parent_path().string(), vol, dir);
  KxExtras::SetDefaultDir(vol, dir);
  // Names are never shortened on this file system: every name is taken
  // as it stands.
  std::string name = p.filename().string();
  std::string ext = Extension(name);
  if (ext == "MF") {
    MFname = name;
    MFvol = vol;
    MFdirid = dir;
    BeginTool();
    if (CallMF("") != 0) documentFailed = true;
    EndTool();
  } else if (ext == "MAKE") {
    BeginTool();
    if (!CallMakeTeXPK(name)) documentFailed = true;
    EndTool();
    // The typesetting application's own requests need no notice: it
    // waits for the fonts, or for this application to quit. Removing the
    // request file is its answer: the request has been handled, whether
    // the font was made or not.
    if (MakeRequests::IsRequestName(name)) {
      shell.notify = false;
      FileIO::DeleteFile(name, vol, dir);
      // Started by the typesetting application only to make its fonts:
      // the work is done (the log keeps what failed), so the program goes
      // again, unless the user stopped it.
      if (!otherWorkDone && !LowLevel::interrupted &&
          !Platform::CurrentFrontend().QuitsAfterDocuments())
        shell.quit = true;
    }
  } else if (ext == "AFM") {
    if (!AFM2TFM::GetAFM2TFMOptions()) return;
    BeginTool();
    CallAFM2TFM(name);
    EndTool();
  } else if (ext == "VPL" || ext == "PL" || ext == "VF" || ext == "TFM") {
    ConverterRun run = ext == "VPL"  ? VPtoVF::RunVPtoVF
                       : ext == "PL" ? PLtoTF::RunPLtoTF
                       : ext == "VF" ? VFtoVP::RunVFtoVP
                                     : TFtoPL::RunTFtoPL;
    BeginTool();
    RunConverter(run, name);
    EndTool();
  } else if (ext.size() >= 3 && ext.compare(ext.size() - 2, 2, "GF") == 0) {
    // A resolution followed by "gf" (as in cmr10.300gf) is a GF font.
    BeginTool();
    CallGFtoPK(name);
    EndTool();
  } else {
    // A document no tool takes is named, and the run fails, rather than
    // passing over it in silence.
    TermIO::WriteString("Kxft has no tool for " + name +
                        " (it takes .mf, .NNNgf, .pl, .tfm, .vf, .vpl, .afm and .make files).");
    TermIO::WriteLn();
    documentFailed = true;
  }
}

int16_t HandleOpenDocs(const Platform::AppleEvent& event) {
  for (const std::string& document : event.documents) {
    LowLevel::interrupted = false;
    converterErrors = false;
    OpenDocument(document);
    if (!MakeRequests::IsRequestName(std::filesystem::path(document).filename().string())) otherWorkDone = true;
    if (LowLevel::interrupted || converterErrors) documentFailed = true;
  }
  return Platform::noErr;
}

}  // namespace Kxft
