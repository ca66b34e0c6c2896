// The desktop frontend: the platform's windows, menus, dialogs and
// cursors shown as Qt windows on the user's display, and the user's keys,
// clicks and menu choices turned into the platform's event records.
// This header names no Qt type; only the programs' entries include it.
#pragma once
#include "platform/Frontend.h"

namespace DesktopFrontend {

// Is a display there to open windows on (DISPLAY or WAYLAND_DISPLAY set
// and reachable)?
bool DisplayAvailable();

// Starts the desktop frontend when a display is there: makes the Qt
// application (which takes its own options out of the arguments) and
// installs the desktop as the program's frontend. False, and nothing
// changed, without a display.
bool Start(int& argc, char** argv);

// The desktop frontend itself; the Qt application object must exist.
Platform::Frontend& Frontend();

}  // namespace DesktopFrontend
