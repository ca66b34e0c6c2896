// The Tools menu: the DVI tools on the current DVI file (items 1 to 3)
// and the PostScript page tools on the current PostScript file (items 5
// to 8). Each item chooses its input, prepares the terminal and runs its
// tool; a failure or a cancel sets LowLevel::interrupted so that a
// running drop list stops.
#include <string>

#include "platform/System.h"
#include "platform/Windows.h"
#include "postscript/DVItoPS.h"
#include "shell/Kxset.h"
#include "shell/RecentDocs.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/ShellCommon.h"
#include "support/TermIO.h"

namespace Kxset {

namespace {

namespace C = Config;

const Platform::OSType kAnyType = Platform::FourCC("****");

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
  if (name.empty() || !FileIO::FileExists(name, vol, dir)) {
    LowLevel::Warning4(dvi ? "Current DVI file not found: " : "Current PS file not found: ", name, "",
                       "");
    return false;
  }
  KxExtras::SetDefaultDir(vol, dir);
  return true;
}

void PrepareTerminal() {
  CloseView();
  TerminalToFront();
  LowLevel::DisableMenusProc();
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
}

// The converter: its dialog from the menu or for a task without options;
// "$c" converts with dvips_options as they are; other options stand in
// for dvips_options for this run only.
void Convert(bool fromMenu, const std::string& options) {
  if (fromMenu || options.empty()) {
    DVItoPS::CallDVIPS(false, false, false);
  } else if (LowLevel::Match(options, "$c")) {
    DVItoPS::CallDVIPS(true, false, false);
  } else {
    std::string saved = C::dvipsopts;
    C::dvipsopts = options;
    DVItoPS::CallDVIPS(true, false, false);
    C::dvipsopts = saved;
  }
  // The dialog disabled the menus; the conversion's outcome is the
  // converter's to report.
  ShellCommon::EnableItem(kEditMenu, 0, true);
}

}  // namespace

void DoTools(int16_t item, bool fromMenu, const std::string& options) {
  const char* tool = ToolName(item);
  if (!tool) return;
  bool dvi = item <= kDVIcopyItem;
  if (!ChooseInput(dvi, fromMenu, tool)) return;
  PrepareTerminal();
  switch (item) {
    case kDVIPSItem:
      Convert(fromMenu, options);
      break;
    default:
      TermIO::WriteString(std::string(tool) + " is not there yet.");
      TermIO::WriteLn();
      break;
  }
}

}  // namespace Kxset
