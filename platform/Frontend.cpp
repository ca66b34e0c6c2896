#include "platform/Frontend.h"

#include <algorithm>
#include <string>

#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "platform/Windows.h"

namespace Platform {

// The headless frontend: shows nothing, has no typed input, and answers a
// dialog with its default button (the first item when it has none).
void Frontend::Pump(uint32_t) {}

void Frontend::SupplyLine() { PostKey(kEscapeChar); }

void Frontend::SupplyCommand() {}

int Frontend::PopUpMenu(const Menu&, Point, int) { return 0; }

Point Frontend::PopUpMenuSize(const Menu& menu, int) {
  constexpr int kItemHeight = 18, kCharWidth = 7, kMargins = 32;  // the system font's menus
  size_t longest = 0;
  for (const MenuItem& item : menu.items) longest = std::max(longest, item.text.size());
  return {int16_t(kItemHeight * int(menu.items.size())), int16_t(kMargins + kCharWidth * int(longest))};
}

void Frontend::AnswerDialog(Dialog& d) {
  if (d.defaultItem >= 1 && d.defaultItem <= d.ItemCount()) {
    PostKey(kReturnChar);
  } else {
    EventRecord ev;
    ev.what = mouseDown;
    ev.message = 1;
    PostEvent(ev);
  }
}

FileDialogReply Frontend::AnswerFileDialog(const FileDialogRequest&) { return {}; }

bool Frontend::AnswerPrintDialog(PrintDialogRequest&) { return true; }
bool Frontend::AnswerPageSetup(PageFormat&) { return true; }

void Frontend::TerminalText(std::string_view, bool) {}
void Frontend::Beep() {}
void Frontend::FlashButton(const Dialog&, int, uint32_t) {}

bool Frontend::PutClipboardText(std::string_view) { return false; }

std::optional<std::string> Frontend::SystemClipboardText() { return std::nullopt; }

namespace {

Frontend headless;
Frontend* current = &headless;

}  // namespace

Frontend& CurrentFrontend() { return *current; }
void SetFrontend(Frontend* f) { current = f ? f : &headless; }

}  // namespace Platform
