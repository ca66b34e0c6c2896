// The console frontend: terminal on standard output, typed lines and
// dialog answers from standard input, Ctrl-C as Command-period. It has no
// menu bar: while an application waits for events, an input line
// "/Title/Item" chooses that item of the menu with that title (both
// ignoring case; the item by its text, its number, or the beginning of
// its text when no other item begins so, as in "/Tools/Run GFtoPK" or
// "/Tools/3"); "/Title" alone lists the menu's items; "/Quit" (or a Quit
// item that the menus do not have, as "/File/Quit") and the end of the
// input send the application the quit event; "/Picture FILE" writes the
// front window's picture as a PNG file. A line refused (no menu line, no
// such item, a disabled one) fails the run, as a dialog the input did not
// answer does; and a menu line never answers a dialog or a run's
// question.
#pragma once
#include "platform/Frontend.h"

namespace Platform {

Frontend& ConsoleFrontend();

// A dialog of the console that the input did not answer as asked (a file
// name not found, a line not understood, a script that ended in it, a
// dialog that kept coming back), or a line of the input refused. The
// run's exit status says so.
bool ConsoleAnswersFailed();
// Whether the console is the frontend the program runs in.
bool ConsoleIsFrontend();
void ResetConsoleAnswers();
// A command of the console that could not do its work (a picture or a
// saved text that could not be written, after its message): the run's
// exit status says so as for a dialog not answered.
void ConsoleCommandFailed();
// While held, a Ctrl-C (SIGINT) is kept and not yet turned into the
// console's cancel: the program is starting up, and the cancel is acted on
// once it is released, by the first task.
void HoldConsoleCancel(bool hold);
// Catches Ctrl-C from the very start of the program, before a frontend is
// chosen (a program started as a script's background job starts with it
// ignored, and a Ctrl-C before the console caught it would be lost): the
// console then takes it up. ReleaseEarlyInterrupts gives SIGINT back what
// it did before, for a frontend other than the console, and acts on a
// Ctrl-C that came meanwhile as that would have.
void CatchInterruptsEarly();
void ReleaseEarlyInterrupts();
// The folder that relative names typed in the console's file dialogs are
// taken in: the one the program was started in (before the start-up
// changed it). Unset: the process's current folder.
void SetConsoleFolder(const std::string& folder);

}  // namespace Platform
