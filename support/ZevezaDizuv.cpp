/*
 * Serves windows, dialogs, fonts and the clipboard, mostly by passing calls on to Platform. The
 * clipboard text and its flag are the shared state: both readers refresh them from the frontend
 * first, and SetClipboardText writes them as well as the frontend, so copying still works where
 * there is no system clipboard.
 */
#include "support/ZevezaDizuv.h"

#include <optional>
#include <utility>

#include "platform/Events.h"
#include "platform/Fonts.h"
#include "platform/Frontend.h"
#include "support/LowLevel.h"

namespace ZevezaDizuv {

namespace {

std::string clipboard;
bool clipboardHasText = false;

// Fonts the terminal may ask for by name; 0 is the system font.
struct FontName {
  const char* name;
  int16_t number;
};
constexpr FontName kFonts[] = {{"Monaco", 4}, {"Courier", 22}, {"Geneva", 3},
                               {"Helvetica", 21}, {"Times", 20}};

}  // namespace

void Init() { LowLevel::Init(); }

void SetWinPort(Platform::WindowID w) { Platform::SetPort(w); }
void SetDlgPort(Platform::Dialog&) {}

// The whole window of the current port is marked, whatever rectangle is given, so the right port
// must be set first.
void InvalidateRect(const Platform::Rect&) { Platform::InvalWindow(Platform::CurrentPort()); }

void GetWinRect(Platform::WindowID w, Platform::Rect& r) {
  // An unknown window leaves the rectangle empty. Otherwise only the size is kept, moved to the
  // origin: top 40 and bottom 340 give a height of 300.
  r = {};
  if (const Platform::Window* win = Platform::GetWindow(w))
    r = {0, 0, int16_t(win->bounds.bottom - win->bounds.top),
         int16_t(win->bounds.right - win->bounds.left)};
}

void GetDlgRect(const Platform::Dialog&, Platform::Rect& r) { r = {}; }

Platform::DialogItem* GetDlgControl(Platform::Dialog& d, int item) {
  // Items are counted from 1.
  if (item < 1 || item > d.ItemCount()) return nullptr;
  return &d.Item(item);
}

// Where the frontend has a system clipboard, that is the clipboard: what
// another program copied replaces the program's own copy.
void TakeSystemClipboard() {
  if (std::optional<std::string> text = Platform::CurrentFrontend().SystemClipboardText()) {
    clipboard = std::move(*text);
    clipboardHasText = !clipboard.empty();
  }
}

bool ClipboardHasText() {
  TakeSystemClipboard();
  return clipboardHasText;
}

int16_t CurrentKeyboardFocus(const Platform::Dialog& d) { return int16_t(d.keyboardFocus); }

void GetFontNumber(const std::string& name, int16_t& number) {
  number = 0;
  for (const auto& f : kFonts)
    if (LowLevel::Match(name, f.name)) {
      number = f.number;
      return;
    }
  // Any other family the system has (the Font menu offers them).
  number = Platform::GetFNum(name);
}

void Pause(int32_t ticks) {
  uint32_t end = Platform::TickCount() + uint32_t(ticks);
  Platform::EventRecord ev;
  // The body runs before the test, so events are looked at once even for 0 ticks.
  do {
    Platform::EventAvail(Platform::everyEvent, ev);
  } while (Platform::TickCount() < end);
}

void SetClipboardText(const std::string& text) {
  clipboard = text;
  clipboardHasText = true;
  Platform::CurrentFrontend().PutClipboardText(text);
}

void SetSelectionText(const std::string& text) { Platform::CurrentFrontend().PutSelectionText(text); }

// The reference is to the shared string, so a later clipboard call can change the text behind it;
// copy it to keep it.
const std::string& ClipboardText() {
  TakeSystemClipboard();
  return clipboard;
}

}  // namespace ZevezaDizuv
