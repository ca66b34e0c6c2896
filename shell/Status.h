// A small modeless window with one line of text and a Cancel button,
// shown while the application waits for slow outside work. The shell's
// event check redraws it and turns a click on its button into a cancel.
#pragma once
#include <string>

#include "platform/Types.h"
#include "platform/Windows.h"

namespace Status {

// The window, 0 while none is open.
extern Platform::WindowID statusWindow;
// The message shown and the Cancel button, in global coordinates.
extern std::string message;
Platform::Rect ButtonRect();

void Init();
// Opens the window where the user last left it (items 900 and 901), or
// centred when that place is not wholly on the desktop below the menu
// bar.
void OpenStatus();
// Shows the first 255 characters of the text.
void ShowStatus(const std::string& text);
void UpdateStatus();
// True when a click at the point (global) is on the Cancel button.
bool CancelStatus(Platform::Point where);
// Stores the window's place and closes it.
void CloseStatus();
// The shell's hook of the wait for a font or a picture being made while
// viewing: opens the window unless it is open, and shows the text.
// CloseStatus is the hook that ends the wait.
void OpenWithMessage(const std::string& text);

}  // namespace Status
