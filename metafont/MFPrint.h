// Printing of the engine and its error recovery: characters, pool
// strings and numbers go to the terminal window, the log file, both,
// nowhere, the pseudo-printing buffer of the context display or the
// string pool, as `selector` says. Terminal line input, the error routine
// with its interactive prompt, the fatal endings, the polling of user
// interrupts, the hand-off to the text editor and the date and time of
// the run.
#pragma once
#include <cstdint>
#include <functional>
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
// As print, but every character goes through print, so that unprintable
// codes of a made string come out in their printable forms.
void slowprint(strnumber s);
// Characters of a C string (texts of the program itself).
void printtext(const char* s);
void printnl(strnumber s);
void printint(int32_t n);
// The last two digits of |n|.
void printdd(int32_t n);
void printthedigs(int k);
void printscaled(scaled s);
void printtwo(scaled x, scaled y);
// A string that holds a file name, its bytes from 0x80 on as they are.
void printname(strnumber s);
void printfilename(strnumber n, strnumber a, strnumber e);
void begindiagnostic();
void enddiagnostic(bool blankline);
void printdiagnostic(strnumber s, strnumber t, bool nuline);
void normalizeselector();

// "! " on a fresh line, then s.
void printerr(strnumber s);
// The help lines of the next error, first line first (at most six).
void help(std::initializer_list<strnumber> lines);

// Terminal input: one line into buffer[first .. last-1]; a cancel ends
// the run.
void termln();
// termln, then the line is echoed into the log.
void terminput();
// print(s) and terminput.
void promptinput(strnumber s);
// Gets the first line of the run; true once a non-blank line exists.
bool initterminal();

// Ends an error message: ".", the context, and either the dialogue (in
// error-stop mode) or the help in the log.
void error();
[[noreturn]] void fatalerror(strnumber s);
// Expressions in expressions, groups in groups and expansion in expansion
// recurse on the machine's stack; one of these in each such routine ends
// the run with a capacity error past kMaxScanDepth levels, or sooner when
// the run has used half of the machine's stack (frames are larger in
// checking builds), well before the stack runs out.
constexpr int32_t kMaxScanDepth = 10000;
class DepthGuard {
 public:
  DepthGuard();
  ~DepthGuard();
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};
[[noreturn]] void overflow(strnumber s, int32_t n);
[[noreturn]] void confusion(strnumber s);
[[noreturn]] void jumpout();
void pauseforinstructions();
void missingerr(strnumber s);
void backerror();
void inserror();
void putgeterror();
void putgetflusherror(int32_t v);
void flusherror(int32_t v);
void clearforerrorprompt();
[[noreturn]] void calledit(const uint8_t* pool, int32_t start, int32_t length, int32_t line);
// Polls for a cancel and pauses for instructions when one is pending.
void checkinterrupt();

// The local time: minutes since midnight, day, month (1..12), year.
using DateClock = std::function<void(int32_t& minutes, int32_t& day, int32_t& month,
                                     int32_t& year)>;
// Tests set a clock of their own; an empty one reads the system's.
extern DateClock dateclock;
void get_date_and_time(int32_t& minutes, int32_t& day, int32_t& month, int32_t& year);
void fixdateandtime();

// Drops one reference of string s (permanent strings stay).
void deletestrref(strnumber s);

}  // namespace MFPrint
