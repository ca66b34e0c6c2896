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

// A dialog of the console that the input did not answer as asked: a file
// name not found, a line not understood, a script that ended in it, or a
// dialog that kept coming back unchanged. The run's exit status says so.
bool ConsoleAnswersFailed();
void ResetConsoleAnswers();
// A command of the console that could not do its work (a picture or a
// saved text that could not be written, after its message): the run's
// exit status says so as for a dialog not answered.
void ConsoleCommandFailed();
// The folder that relative names typed in the console's file dialogs are
// taken in: the one the program was started in (before the start-up
// changed it). Unset: the process's current folder.
void SetConsoleFolder(const std::string& folder);

}  // namespace Platform
