// Accessors between the system and the platform's window, dialog and
// clipboard records, and a short pause that keeps the system responsive.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Dialogs.h"
#include "platform/Windows.h"

namespace ZevezaDizuv {

void Init();
void SetWinPort(Platform::WindowID w);
void SetDlgPort(Platform::Dialog& d);
// Marks a rectangle of the current port's window for redrawing.
void InvalidateRect(const Platform::Rect& r);
void GetWinRect(Platform::WindowID w, Platform::Rect& r);
void GetDlgRect(const Platform::Dialog& d, Platform::Rect& r);
Platform::DialogItem* GetDlgControl(Platform::Dialog& d, int item);
bool ClipboardHasText();
int16_t CurrentKeyboardFocus(const Platform::Dialog& d);
void GetFontNumber(const std::string& name, int16_t& number);
// Waits until the tick count has advanced by `ticks`, looking at the
// event queue on every turn.
void Pause(int32_t ticks);

// The clipboard's text ('TEXT' flavour): the system's where the frontend
// has one, else kept here.
void SetClipboardText(const std::string& text);
const std::string& ClipboardText();
// Offers the text just selected as the window system's primary selection.
void SetSelectionText(const std::string& text);

}  // namespace ZevezaDizuv
