// What the desktop offers a window beyond the window list: the area where
// windows may be placed, the mouse button, the user's timing settings and
// the colour picker. Frontends keep these up to date; tests set them.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/Types.h"

namespace Platform {

// The height of the menu bar at the top of the main screen.
constexpr int16_t kMenuBarHeight = 20;

// The bounds of the whole desktop and the part of it where windows may be
// placed (without the menu bar), in global coordinates.
Rect DesktopBounds();
Rect AvailableWindowBounds();
void SetDesktopBounds(const Rect& r);

// The mouse: is the button held, and where is it (global coordinates)?
// An osEvt whose message has kMouseMovedMessage in its high byte reports a
// move while the button is held; a mouseUp event its release.
constexpr uint32_t kMouseMovedMessage = 0xFA;
bool Button();
Point MousePosition();
void SetMouse(Point where, bool buttonDown);
void PostMouseMoved(Point where);
void PostMouseUp(Point where);
void PostMouseDown(Point where, uint16_t modifiers = 0);

// The user's settings, in ticks.
uint32_t GetDblTime();
uint32_t GetCaretTime();

// The colour picker: answers true with the chosen colour, false when the
// user cancelled. Without a picker installed every request is cancelled.
using ColorPicker = std::function<bool(const RGBColor& in, RGBColor& out)>;
void SetColorPicker(ColorPicker picker);
bool GetColor(const RGBColor& in, RGBColor& out);

}  // namespace Platform
