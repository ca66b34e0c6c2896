// Printing to the terminal, the log, \write files, the pseudo-printing
// ring and the string pool; and the error procedures with the dialogue at
// the terminal.
#pragma once
#include <cstdint>

#include "tex/TeXGlobals.h"
#include "tex/TeXPool.h"
#include "support/LowLevel.h"

namespace TeXPrint {

using TeXGlobals::integer;
using TeXGlobals::pointer;
using TeXGlobals::scaled;
using TeXGlobals::strnumber;

void println();
void printchar(int32_t ch);
void print(integer s);
void slowprint(integer s);
void printnl(strnumber s);
void printesc(strnumber s);
void printthedigs(int k);
void printint(integer n);
void printhex(integer n);
void printromanint(integer n);
void printtwo(integer n);
void printscaled(scaled s);
void printcurrentstring();
// A string that holds a file name, its bytes from 0x80 on as they are.
void printname(integer s);
void printfilename(integer n, integer a, integer e);
void printcs(integer p);
void sprintcs(pointer p);
void printsize(integer s);
void printmode(integer m);
void printstyle(integer c);
void printparam(integer n);
void printskipparam(integer n);
void printlengthparam(integer n);
void printcmdchr(int32_t cmd, integer chrcode);
void printmeaning();
void printmark(integer p);
void printwritewhatsit(strnumber s, pointer p);
void printfontandchar(integer p);
// Character c of font f: of the format's text fonts (NAME-Kx) the letter
// or sign it is, in UTF-8; of another font, as print shows the code.
void printfontchar(integer f, integer c);
// The bytes of an unfinished UTF-8 character at this destination, shown
// in the ^^ notation (before a file is closed).
void endbytes(int16_t selector);
void printfamandchar(pointer p);
void printdelimiter(pointer p);
void printglue(scaled d, integer order, strnumber s);
void printspec(integer p, strnumber s);
void printruledimen(scaled d);
void printtotals();
void printsubsidiarydata(pointer p, int32_t c);
// print_err: the error mark and the message.
void printerr(strnumber s);

// The help lines of the next error, in printing order (at most six).
void help(std::initializer_list<strnumber> lines);

void error();
void interror(integer n);
void normalizeselector();
[[noreturn]] void succumb();
[[noreturn]] void fatalerror(strnumber s);
[[noreturn]] void overflow(strnumber s, integer n);
[[noreturn]] void confusion(strnumber s);
void pauseforinstructions();
[[noreturn]] void jumpout();
// The event poll of the engine: when a poll is due, the shell's hook, and
// the pause for instructions when the user cancelled.
void checkinterruptdue();
// Polls for events once per token or so: the clock is read, and events
// handled, only when a poll is due.
inline void checkinterrupt() {
  if (LowLevel::FrequentPollDue()) checkinterruptdue();
}

}  // namespace TeXPrint
