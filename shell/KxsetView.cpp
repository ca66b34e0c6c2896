// The shell's side of the previewer: the one place where a DVI file is
// handed to the View window, and what the menus and keys ask of that
// window. Until the previewer is built in, viewing says so.
#include <string>

#include "platform/Windows.h"
#include "shell/Kxset.h"
#include "support/Config.h"
#include "support/ShellEvents.h"
#include "support/TermIO.h"

namespace Kxset {

void ViewDVIFile(bool /*restore*/) {
  TerminalToFront();
  TermIO::WriteString("The previewer is not there yet: " + Config::DVIname + " is not shown.");
  TermIO::WriteLn();
}

bool ViewOpen() { return false; }

bool ViewInFront() { return false; }

void CloseView() {}

void ShowViewOrKxset() {
  if (ShellEvents::TerminalInFront()) return;
  Platform::SelectWindow(TermIO::termWindow);
  UpdateWindows();
}

}  // namespace Kxset
