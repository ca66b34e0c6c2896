// Which program has the window in front, and bringing a program's window
// there, through the window manager's conventions on X11 (the active
// window and each window's process id on the root window). Under Wayland,
// or without a manager that keeps these, nothing can be told or asked.
#pragma once
#include <optional>

namespace X11Activation {

// The process id of the program whose window is active (0: no window is);
// nothing when the display does not say.
std::optional<int> ActiveProcess();
// Asks the window manager to activate a window of the process, as a
// pager does when a person picks it; false when no window of the process
// is known to the manager (or there is no manager to ask).
bool ActivateProcess(int pid);

}  // namespace X11Activation
