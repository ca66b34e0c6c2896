// Printing of the engine: characters, pool strings, numbers and error
// messages, to the terminal window, the log file or the string pool, as
// `selector` says.
//
// This is the part that the arithmetic, memory and string code needs:
// error() reports and counts an error without the interactive dialogue,
// overflow() ends the run.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "metafont/MFGlobals.h"

namespace MFPrint {

using MFGlobals::scaled;
using MFGlobals::strnumber;

void println();
void printchar(uint8_t c);
// Pool string s (a character's printable form for s < 256); a number
// that names no string prints the pool's "???".
void print(strnumber s);
// Characters of a C string (texts of the program itself).
void printtext(const char* s);
void printnl(strnumber s);
void printint(int32_t n);
void printscaled(scaled s);
// "! " on a fresh line, then s.
void printerr(strnumber s);
// The help lines of the next error, first line first (at most six).
void help(std::initializer_list<strnumber> lines);
// Ends an error message: ".", the help, and the error count.
void error();
// Reports that a capacity ran out and ends the run.
[[noreturn]] void overflow(strnumber s, int32_t n);
// Reports an internal inconsistency and ends the run.
[[noreturn]] void confusion(strnumber s);

// Diagnostics: output goes to the log only unless tracingonline is
// positive; printdiagnostic starts one with a title, " at line " and the
// line number.
void begindiagnostic();
void enddiagnostic(bool blankline);
void printdiagnostic(strnumber s, strnumber t, bool nuline);
// "(x,y)".
void printtwo(scaled x, scaled y);
// Error recovery after a message: the scanner backs up the current token
// (backerror) or backs it up and reads on (putgeterror) when it exists;
// until then both report the error.
void backerror();
void getxnext();
void putgeterror();

}  // namespace MFPrint
