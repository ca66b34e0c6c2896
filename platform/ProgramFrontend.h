// Which frontend a program runs with: the console, or the desktop when a
// display is there. The desktop frontend is a module of its own, loaded
// only then, so that a console run never maps the window system's
// libraries.
#pragma once
#include "platform/Frontend.h"

namespace Platform {

// The frontend a program's entry chose for it (the console unless the
// entry installed another, as the desktop when a display is there). The
// applications install this one, not a particular frontend.
Frontend& ProgramFrontend();
void SetProgramFrontend(Frontend& f);

// A program's first step: takes "--console" out of the arguments and,
// unless it was given, starts the desktop frontend when a display is there
// (the module kxdesktop.so beside the program, loaded only then, so a
// console run never loads the window system's libraries). Otherwise, or
// when the module cannot be loaded (said on standard error), the console.
void ChooseProgramFrontend(int& argc, char** argv);

// The entry of the desktop module: true when it could open the display
// and installed itself as the program's frontend.
using DesktopStart = bool (*)(int& argc, char** argv);
constexpr const char* kDesktopModule = "kxdesktop.so";
constexpr const char* kDesktopStartSymbol = "KxDesktopStart";

}  // namespace Platform
