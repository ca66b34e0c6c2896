/*
 * Holds the desktop bounds, mouse state and colour picker in file-level variables. SetMouse
 * changes what Button and MousePosition answer but queues no event; the PostMouse functions queue
 * an event and leave that state alone, so simulating a press or drag takes both.
 */
#include "platform/Desktop.h"

#include "platform/Events.h"

namespace Platform {

namespace {

constexpr Rect kMainScreen{0, 0, 768, 1024};
constexpr uint32_t kDoubleClickTicks = 30;
constexpr uint32_t kCaretBlinkTicks = 30;

Rect desktop = kMainScreen;
Point mouse;
bool buttonDown = false;
ColorPicker picker;

void PostMouse(uint16_t what, uint32_t message, Point where, uint16_t modifiers) {
  EventRecord ev;
  ev.what = what;
  ev.message = message;
  ev.where = where;
  ev.modifiers = modifiers;
  PostEvent(ev);
}

}  // namespace

Rect DesktopBounds() { return desktop; }

Rect AvailableWindowBounds() {
  Rect r = desktop;
  r.top = int16_t(r.top + kMenuBarHeight);
  return r;
}

void SetDesktopBounds(const Rect& r) { desktop = r; }

bool Button() { return buttonDown; }
Point MousePosition() { return mouse; }

void SetMouse(Point where, bool down) {
  mouse = where;
  buttonDown = down;
}

// The constant is unsigned, so the shift gives 0xFA000000 without signed overflow.
void PostMouseMoved(Point where) { PostMouse(osEvt, kMouseMovedMessage << 24, where, 0); }
void PostMouseUp(Point where) { PostMouse(mouseUp, 0, where, 0); }
void PostMouseDown(Point where, uint16_t modifiers) { PostMouse(mouseDown, 0, where, modifiers); }

uint32_t GetDblTime() { return kDoubleClickTicks; }
uint32_t GetCaretTime() { return kCaretBlinkTicks; }

void SetColorPicker(ColorPicker p) { picker = std::move(p); }

bool GetColor(const RGBColor& in, RGBColor& out) {
  // Set first, so that with no picker installed the caller gets its own colour back along with
  // false.
  out = in;
  return picker ? picker(in, out) : false;
}

}  // namespace Platform
