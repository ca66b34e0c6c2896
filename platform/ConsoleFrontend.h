// The console frontend: terminal on standard output, typed lines and
// dialog answers from standard input, Ctrl-C as Command-period. It has no
// menu bar: while an application waits for events, an input line
// "/Title/Item" chooses that item of the menu with that title (both
// ignoring case; the item by its text, the beginning of its text, or its
// number, as in "/Tools/Run GFtoPK" or "/Tools/3"); "/Quit" (or a Quit
// item that the menus do not have, as "/File/Quit") and the end of the
// input send the application the quit event; "/Picture FILE" writes the
// front window's picture as a PNG file.
#pragma once
#include "platform/Frontend.h"

namespace Platform {

Frontend& ConsoleFrontend();

}  // namespace Platform
