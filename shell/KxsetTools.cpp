// The Tools menu: the DVI tools on the current DVI file (items 1 to 3)
// and the PostScript page tools on the current PostScript file (items 5
// to 8). Each says what is not there yet until its tool is built in.
#include <string>

#include "platform/System.h"
#include "shell/Kxset.h"
#include "support/ShellCommon.h"
#include "support/TermIO.h"

namespace Kxset {

void DoTools(int16_t item, bool /*fromMenu*/, const std::string& /*options*/) {
  const char* tool = item == kDVIPSItem      ? "DVIPS"
                     : item == kDVIDVIItem   ? "DVIDVI"
                     : item == kDVIcopyItem  ? "DVIcopy"
                     : item == kPSbookItem   ? "PSbook"
                     : item == kPSnupItem    ? "PSnup"
                     : item == kPSselectItem ? "PSselect"
                     : item == kPStoPSItem   ? "PStoPS"
                                             : nullptr;
  if (!tool) {
    Platform::SysBeep(ShellCommon::kBeepDuration);
    return;
  }
  TerminalToFront();
  TermIO::WriteString(std::string(tool) + " is not there yet.");
  TermIO::WriteLn();
}

}  // namespace Kxset
