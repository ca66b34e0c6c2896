// Which program has the window in front, and bringing a program's window
// there, through the window manager's conventions on X11 (the active
// window and each window's process id on the root window). Under Wayland,
// or without a manager that keeps these, nothing can be told or asked.
#pragma once
#include <cstdint>
#include <optional>

namespace X11Activation {

// The process id of the program whose window is active (0: no window is);
// nothing when the display does not say.
std::optional<int> ActiveProcess();
// Asks the window manager to activate a window of the process, as a
// pager does when a person picks it; false when no window of the process
// is known to the manager (or there is no manager to ask).
bool ActivateProcess(int pid);
// Asks once more for a window of the program to be mapped when the
// display has it unmapped. A manager that is taking over the screen
// (openbox while it starts) may leave a map request that came meanwhile
// unanswered until another request or event reaches it, or unmap a
// window mapped before it came without mapping it again: a window that
// asked for nothing after its map then never shows. The new request is
// that event, and asks for the same. True when the window was unmapped.
bool MapIfUnmapped(uint32_t window);

}  // namespace X11Activation
