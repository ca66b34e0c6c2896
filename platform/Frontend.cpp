#include "platform/Frontend.h"

#include <unistd.h>

#include <string>

#include "platform/Types.h"

namespace Platform {

// The headless frontend: shows nothing and has no user. Its answers that
// act on the event queue, a dialog, a file dialog or a menu stand beside
// those (Events.cpp, Dialogs.cpp, FileDialogs.cpp, Windows.cpp), so that
// this interface depends on none of them.
void Frontend::Pump(uint32_t) {}

void Frontend::SupplyCommand() {}

int Frontend::PopUpMenu(const Menu&, Point, int) { return 0; }

bool Frontend::AnswerPrintDialog(PrintDialogRequest&) { return true; }
bool Frontend::AnswerPageSetup(PageFormat&) { return true; }

void Frontend::TerminalText(std::string_view, bool) {}
void Frontend::Beep() {}
void Frontend::FlashButton(const Dialog&, int, uint32_t) {}

bool Frontend::PutClipboardText(std::string_view) { return false; }

std::optional<std::string> Frontend::SystemClipboardText() { return std::nullopt; }
void Frontend::PutSelectionText(std::string_view) {}

bool Frontend::BringProcessToFront(int pid) { return pid == getpid(); }
std::optional<bool> Frontend::ProcessInFront(int pid) { return pid == getpid(); }
void Frontend::AskForAttention() {}

namespace {

Frontend headless;
Frontend* current = &headless;

}  // namespace

Frontend& CurrentFrontend() { return *current; }
void SetFrontend(Frontend* f) { current = f ? f : &headless; }

}  // namespace Platform
