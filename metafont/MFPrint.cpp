/*
 * Sends printed characters where g->selector points and builds messages, error recovery and run
 * endings on top of that. Strings, numbers and names come down to printchar, whose column counts
 * tell printnl whether a fresh line is needed. An error message has a fixed order: printerr starts
 * it, help stores its help lines, and error ends it with the context and a dialogue or logged
 * help. Fatal messages call normalizeselector first, then pass through succumb to jumpout, which
 * closes the files and exits. Stepping selector down or up by one turns the terminal off or on.
 */
#include "metafont/MFPrint.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "metafont/MF.h"
#include "metafont/MFCallbacks.h"
#include "metafont/MFCommands.h"
#include "metafont/MFCommands.h"
#include "metafont/MFNames.h"
#include "metafont/MFPool.h"
#include "metafont/MFScanner.h"
#include "metafont/MFStrings.h"
#include "metafont/MFTFM.h"
#include "metafont/MFTokens.h"
#include "metafont/MFVariables.h"
#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"

namespace MFPrint {

DateClock dateclock;

namespace {

using MFGlobals::g;
namespace S = MFPool::S;
namespace T = MFTokens;

// The value 1.0 of a scaled number, which has 16 fraction bits.
constexpr int32_t kUnity = 65536;
constexpr int32_t kHalfUnit = 32768;
constexpr int32_t kErrorLimit = 100;
// These are indices into g->internal, whose entries are scaled values.
constexpr int32_t kInternalTracingOnline = 13;
constexpr int32_t kInternalYear = 14, kInternalMonth = 15, kInternalDay = 16, kInternalTime = 17;

void LogRaw(uint8_t c) {
  if (MFFiles::logfile) std::fputc(c, MFFiles::logfile);
}

void TermChar(uint8_t c) {
  TermIO::Write(char(c));
  // The column is counted before the test, so a line breaks right after its maxprintline-th
  // character. A limit of 0 turns the breaking off.
  if (++g->termoffset == g->maxprintline && g->maxprintline > 0) {
    TermIO::WriteLn();
    g->termoffset = 0;
  }
}

void LogChar(uint8_t c) {
  LogRaw(c);
  if (++g->fileoffset == g->maxprintline && g->maxprintline > 0) {
    LogRaw('\n');
    g->fileoffset = 0;
  }
}

// The run ends after a fatal message: its help goes to the log.
[[noreturn]] void succumb() {
  // Leaving error-stop mode makes error() skip the dialogue and write the help instead, since a
  // fatal error cannot be continued.
  if (g->interaction == MFGlobals::errorstopmode) g->interaction = MFGlobals::scrollmode;
  if (g->logopened) error();
  // Set after error(), which only raises history to errormessageissued; jumpout turns this value
  // into exit status 1.
  g->history = MFGlobals::fatalerrorstop;
  jumpout();
}

// The user's help string: a single "%" ends a line, "%%" prints one.
void PrintErrHelp() {
  int32_t j = g->strstart[g->errhelp];
  int32_t end = g->strstart[g->errhelp + 1];
  while (j < end) {
    uint8_t c = g->strpool[j];
    // The test for the last position comes before the look at j + 1, so a closing percent sign
    // never reads beyond the string. For example, a%%b%c prints a%b, then c on a new line.
    if (c != '%') print(c);
    else if (j + 1 == end) println();
    else if (g->strpool[j + 1] != '%') println();
    else {
      ++j;
      printchar('%');
    }
    ++j;
  }
}

void PutHelpOnTranscript() {
  // Takes the terminal off so that the help reaches only the log. In batch mode the terminal is
  // off already, and a second step down would lose the log too.
  if (g->interaction > MFGlobals::batchmode) --g->selector;
  if (g->useerrhelp) {
    printnl(S::empty);
    PrintErrHelp();
  } else {
    while (g->helpptr > 0) {
      --g->helpptr;
      printnl(g->helpline[size_t(g->helpptr)]);
    }
  }
  println();
  if (g->interaction > MFGlobals::batchmode) ++g->selector;
  println();
}

// Drops c tokens from the input, where c is the first digit typed and a second digit may follow: 1
// then 2 gives 1 * 10 + 2 = 12. The current token is saved and restored because getnext overwrites
// it, and interrupts are held off so that no second dialogue starts in between.
void DeleteTokens(int32_t c) {
  int32_t s1 = g->curcmd, s2 = g->curmod, s3 = g->cursym;
  g->OKtointerrupt = false;
  uint8_t second = g->buffer[g->first + 1];
  if (g->last > g->first + 1 && second >= '0' && second <= '9') c = c * 10 + second - '0';
  while (c > 0) {
    MFScanner::getnext();
    // A dropped string token gives up its reference here, as nothing else will use it.
    if (g->curcmd == MFCommands::stringtoken) deletestrref(g->curmod);
    --c;
  }
  g->curcmd = s1;
  g->curmod = s2;
  g->cursym = s3;
  g->OKtointerrupt = true;
  help({S::deleted1, S::deleted2});
  T::showcontext();
}

void GiveHelp() {
  if (g->useerrhelp) {
    PrintErrHelp();
    g->useerrhelp = false;
  } else {
    if (g->helpptr == 0) help({S::nohelp1, S::nohelp2});
    do {
      --g->helpptr;
      print(g->helpline[size_t(g->helpptr)]);
      println();
    } while (g->helpptr != 0);
  }
  // Replaces the lines just shown, so that asking for help again at the same error gets this
  // answer.
  help({S::helpgiven1, S::nohelp2, S::helpgiven2, S::helpgiven3});
}

// Opens a new input level for the user's text. Text typed after the letter is used in place, with
// the letter itself blanked; otherwise a further line is prompted for.
void InsertFromTerminal() {
  T::beginfilereading();
  if (g->last > g->first + 1) {
    T::loc() = g->first + 1;
    g->buffer[g->first] = ' ';
  } else {
    promptinput(S::insertprompt);
    T::loc() = g->first;
  }
  // limit stands on the percent sign that terminput stored at buffer[last], and first moves beyond
  // it so that the next line read does not overwrite this one.
  g->first = g->last + 1;
  T::limit() = g->last;
}

void ChangeInteraction(uint8_t c) {
  g->errorcount = 0;
  // Relies on the modes being numbered in the order batch, nonstop, scroll: R gives batchmode + 1
  // and S gives batchmode + 2.
  g->interaction = MFGlobals::batchmode + c - 'Q';
  print(S::okentering);
  switch (c) {
    case 'Q':
      print(S::batchmode);
      --g->selector;
      break;
    case 'R': print(S::nonstopmode); break;
    default: print(S::scrollmode); break;
  }
  print(S::closingdots);
  println();
}

void PrintMenu() {
  print(S::options1);
  printnl(S::options2);
  printnl(S::options3);
  if (g->fileptr > 0) print(S::options4);
  if (g->deletionsallowed) printnl(S::options5);
  printnl(S::options6);
}

// The dialogue of error-stop mode; returns when the run may go on.
void GetUsersAdvice() {
  for (;;) {
    // Tested on each round, because deleting tokens runs the scanner, which can meet errors of its
    // own and change the mode.
    if (g->interaction != MFGlobals::errorstopmode) return;
    clearforerrorprompt();
    {
      TermIO::AnswerOnQuit quit('X');
      promptinput(S::errorprompt);
    }
    if (g->last == g->first) return;
    uint8_t c = g->buffer[g->first];
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    if (c >= '0' && c <= '9' && g->deletionsallowed) {
      DeleteTokens(c - '0');
      continue;
    }
    switch (c) {
      case 'E':
        // calledit does not return; with no file open, E falls out of the switch and gets the
        // menu.
        if (g->fileptr > 0) {
          MFGlobals::instaterecord& f = g->inputstack[g->fileptr];
          g->editnamestart = g->strstart[f.name];
          g->editnamelength = MFStrings::length(f.name);
          g->editline = g->line;
          calledit(g->strpool, g->editnamestart, g->editnamelength, g->editline);
        }
        break;
      case 'H': GiveHelp(); continue;
      case 'I': InsertFromTerminal(); return;
      case 'Q':
      case 'R':
      case 'S': ChangeInteraction(c); return;
      case 'X':
        g->interaction = MFGlobals::scrollmode;
        jumpout();
      default: break;
    }
    PrintMenu();
  }
}

bool TrailingWhite(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

}  // namespace

void println() {
  switch (g->selector) {
    case MFGlobals::termandlog:
      TermIO::WriteLn();
      LogRaw('\n');
      g->termoffset = g->fileoffset = 0;
      break;
    case MFGlobals::logonly:
      LogRaw('\n');
      g->fileoffset = 0;
      break;
    case MFGlobals::termonly:
      TermIO::WriteLn();
      g->termoffset = 0;
      break;
    default: break;
  }
}

void printchar(uint8_t c) {
  switch (g->selector) {
    case MFGlobals::termandlog:
      TermChar(c);
      LogChar(c);
      break;
    case MFGlobals::logonly: LogChar(c); break;
    case MFGlobals::termonly: TermChar(c); break;
    case MFGlobals::noprint: break;
    case MFGlobals::pseudo:
      // trickbuf is a ring of errorline characters, so later text overwrites the oldest; nothing
      // is stored once tally reaches trickcount.
      if (g->tally < g->trickcount) g->trickbuf[size_t(g->tally % g->errorline)] = c;
      break;
    case MFGlobals::newstring:
      if (g->poolptr < g->poolsize) g->strpool[g->poolptr++] = c;
      break;
    default: break;
  }
  // Counts characters even when they were discarded, so tally measures the width of a text under
  // any selector.
  ++g->tally;
}

void print(strnumber s) {
  if (s < 0 || s >= g->strptr) s = S::badstring;
  if (s >= g->strptr) return;  // no pool loaded yet
  // While a string is being built, a character code goes in as the single raw byte; elsewhere its
  // printable form is looked up in the pool.
  if (s < 256 && g->selector > MFGlobals::pseudo) {
    printchar(uint8_t(s));
    return;
  }
  for (int32_t j = g->strstart[s]; j < g->strstart[s + 1]; ++j) printchar(g->strpool[j]);
}

void slowprint(strnumber s) {
  if (s < 0 || s >= g->strptr) s = S::badstring;
  if (s >= g->strptr) return;
  if (s < 256 && g->selector > MFGlobals::pseudo) {
    printchar(uint8_t(s));
    return;
  }
  for (int32_t j = g->strstart[s]; j < g->strstart[s + 1]; ++j) print(g->strpool[j]);
}

void printtext(const char* s) {
  while (*s) printchar(uint8_t(*s++));
}

void printnl(strnumber s) {
  // Odd selector values below pseudo include the terminal, and those from logonly up include the
  // log. A line is ended only if a chosen output is in mid-line.
  if ((g->termoffset > 0 && g->selector % 2 == 1) ||
      (g->fileoffset > 0 && g->selector >= MFGlobals::logonly))
    println();
  print(s);
}

// dig[0] is the lowest digit, so the k digits are printed from the top index down.
void printthedigs(int k) {
  while (k > 0) {
    --k;
    printchar(uint8_t('0' + g->dig[size_t(k)]));
  }
}

void printint(int32_t n) {
  int k = 0;
  int32_t m;
  if (n < 0) {
    printchar('-');
    if (n > -100000000) {
      n = -n;
    } else {
      // A large negative n may have no positive counterpart, so its last digit is split off first.
      // For -2147483648, m becomes 2147483647, n 214748364 and the last digit 7 + 1 = 8. If that
      // digit comes to 10, as for -100000000, it is stored as 0 and n takes the carry.
      m = -1 - n;
      n = m / 10;
      m = (m % 10) + 1;
      k = 1;
      if (m < 10) g->dig[0] = uint8_t(m);
      else {
        g->dig[0] = 0;
        ++n;
      }
    }
  }
  do {
    g->dig[size_t(k)] = uint8_t(n % 10);
    n /= 10;
    ++k;
  } while (n != 0);
  printthedigs(k);
}

void printdd(int32_t n) {
  // The remainder is taken before the sign is changed, so even the most negative n cannot
  // overflow; -7 prints as 07.
  n = n < 0 ? -(n % 100) : n % 100;
  printchar(uint8_t('0' + n / 10));
  printchar(uint8_t('0' + n % 10));
}

void printscaled(scaled x) {
  // The magnitude in 64 bits: -2^31 (the floor of the most negative
  // number) is -32768 exactly, and its magnitude has no 32-bit form.
  int64_t m = x;
  if (m < 0) {
    printchar('-');
    m = -m;
  }
  printint(int32_t(m / kUnity));
  // Prints just enough decimals to identify the value: s holds the remaining fraction and delta
  // the tolerance, both growing tenfold per digit. For x = 32768, s is 327685, which gives the
  // digit 5 and leaves 50; delta is then 100, so the result is 0.5. A whole number leaves s at 5
  // and gets no point.
  int32_t s = 10 * int32_t(m % kUnity) + 5;
  if (s == 5) return;
  int32_t delta = 10;
  printchar('.');
  do {
    // Rounds the last digit once the tolerance exceeds one unit: 21845 prints as 0.33333.
    if (delta > kUnity) s = s + kHalfUnit - delta / 2;
    printchar(uint8_t('0' + s / kUnity));
    s = 10 * (s % kUnity);
    delta *= 10;
  } while (s > delta);
}

void printtwo(scaled x, scaled y) {
  printchar('(');
  printscaled(x);
  printchar(',');
  printscaled(y);
  printchar(')');
}

namespace {

// A byte of a file name: from 0x80 on as it is, so that a name shows as
// it was typed (its UTF-8 letters, or whatever bytes it holds); others
// as print shows them.
void printnamechar(uint8_t c) {
  if (c >= 0x80)
    printchar(c);
  else
    print(c);
}

}  // namespace

void printname(strnumber s) {
  // Single characters and invalid numbers are left to slowprint, which substitutes the bad-string
  // text.
  if (s < 256 || s >= g->strptr) {
    slowprint(s);
    return;
  }
  for (int32_t j = g->strstart[s]; j < g->strstart[s + 1]; ++j) printnamechar(g->strpool[j]);
}

// Prints a, then n, then e, although n is the first parameter.
void printfilename(strnumber n, strnumber a, strnumber e) {
  printname(a);
  printname(n);
  printname(e);
}

void begindiagnostic() {
  g->oldsetting = g->selector;
  if (g->internal[kInternalTracingOnline] <= 0 && g->selector == MFGlobals::termandlog) {
    --g->selector;
    if (g->history == MFGlobals::spotless) g->history = MFGlobals::warningissued;
  }
}

void enddiagnostic(bool blankline) {
  // Must precede the restoring of selector, so that the line is ended only where the diagnostic
  // was printed.
  printnl(S::empty);
  if (blankline) println();
  g->selector = g->oldsetting;
}

// Leaves the diagnostic open after the colon; the caller prints the rest and calls enddiagnostic.
void printdiagnostic(strnumber s, strnumber t, bool nuline) {
  begindiagnostic();
  if (nuline) printnl(s);
  else print(s);
  print(S::linewords);
  printint(g->line);
  print(t);
  printchar(':');
}

void normalizeselector() {
  g->selector = g->logopened ? MFGlobals::termandlog : MFGlobals::termonly;
  // The log is named by the pool's default job name: before the pool file
  // has been read no log can be opened.
  if (g->jobname == 0 && g->strptr > S::mfput) MFNames::openlogfile();
  // Comes last, since it steps down from the selector in force after the log may have been opened:
  // termandlog becomes logonly.
  if (g->interaction == MFGlobals::batchmode) --g->selector;
}

void printerr(strnumber s) {
  printnl(S::errormark);
  print(s);
}

void help(std::initializer_list<strnumber> lines) {
  g->helpptr = int32_t(lines.size());
  // Lines are stored backwards because the readers count helpptr down: of three lines, the first
  // lands in helpline[2] and is printed first.
  int32_t k = g->helpptr;
  for (strnumber line : lines) g->helpline[size_t(--k)] = line;
}

namespace {

// No line can come from the terminal (a cancel at the prompt, or the end
// of the input that a script provides). Once the log is open the run ends
// like an emergency stop: the log says why, and the GF and TFM files and
// the log are finished. A person's stop (a cancel at the prompt, or the
// interrupt that the prompt was to answer) stays set, so that the work
// that started the run (a batch of font requests, a folder of files) ends
// with it; the end of a script's input at any other prompt ends only this
// run.
[[noreturn]] void TerminalAborted() {
  MFHost::Msg("\nTerminal input aborted.\n");
  LowLevel::interrupted = g->interrupt != 0 || !TermIO::InputEnded();
  if (!g->logopened) MFHost::uexit(1);
  // The terminal has already had its message, so this one goes to the log alone before
  // normalizeselector restores the usual outputs.
  g->selector = MFGlobals::logonly;
  printnl(S::terminalaborted);
  normalizeselector();
  g->history = MFGlobals::fatalerrorstop;
  jumpout();
}

}  // namespace

void termln() {
  g->last = g->first;
  char ch;
  for (;;) {
    if (!TermIO::Read(ch)) TerminalAborted();
    if (ch == '\r') break;
    g->buffer[g->last++] = uint8_t(ch);
    // Checked after each stored character so that last stays below bufsize, leaving room for the
    // blank here and the percent sign in terminput.
    if (g->last >= g->bufsize) {
      MFHost::Msg("\n! Unable to read entire line --- buf_size=%u.\n", unsigned(g->bufsize));
      MFHost::Msg("Please alter the configuration file.\n");
      MFHost::uexit(1);
    }
  }
  g->buffer[g->last] = ' ';
  if (g->last >= g->maxbufstack) g->maxbufstack = g->last;
  while (g->last > g->first && TrailingWhite(g->buffer[g->last - 1])) --g->last;
}

void terminput() {
  termln();
  // The typed line has ended on the terminal, so its column restarts. The echo then goes to the
  // log only, which needs a selector that includes the terminal on entry.
  g->termoffset = 0;
  --g->selector;
  for (int32_t k = g->first; k < g->last; ++k) print(g->buffer[k]);
  println();
  g->buffer[g->last] = '%';
  ++g->selector;
}

void promptinput(strnumber s) {
  print(s);
  terminput();
}

bool initterminal() {
  // A first line may already be in the buffer after this call; only if it is empty or blank does
  // the prompt loop run. On return loc stands at the first non-blank character.
  MF::topenin();
  if (g->last > g->first) {
    T::loc() = g->first;
    while (T::loc() < g->last && g->buffer[T::loc()] == ' ') ++T::loc();
    if (T::loc() < g->last) return true;
  }
  for (;;) {
    TermIO::WriteString("**");
    termln();
    T::loc() = g->first;
    while (T::loc() < g->last && g->buffer[T::loc()] == ' ') ++T::loc();
    if (T::loc() < g->last) return true;
    TermIO::WriteString("Please type the name of your input file.");
    TermIO::WriteLn();
  }
}

void error() {
  if (g->history < MFGlobals::errormessageissued) g->history = MFGlobals::errormessageissued;
  printchar('.');
  T::showcontext();
  if (g->interaction == MFGlobals::errorstopmode) {
    GetUsersAdvice();
    return;
  }
  // Counts only errors that pass without a dialogue; ChangeInteraction sets the count back to 0.
  ++g->errorcount;
  if (g->errorcount == kErrorLimit) {
    printnl(S::hundrederrors);
    g->history = MFGlobals::fatalerrorstop;
    jumpout();
  }
  PutHelpOnTranscript();
}

void fatalerror(strnumber s) {
  normalizeselector();
  printerr(S::emergencystop);
  help({s});
  succumb();
}

void overflow(strnumber s, int32_t n) {
  normalizeselector();
  printerr(S::capacityexceeded);
  print(s);
  printchar('=');
  printint(n);
  printchar(']');
  help({S::capacityhelp1, S::capacityhelp2});
  succumb();
}

namespace {

// Half the machine's stack, as its limit allows, at most 64 MiB.
uintptr_t StackBudget() {
  constexpr uintptr_t kDefault = 8u << 20, kMost = 64u << 20;
  struct rlimit limit {};
  uintptr_t size = kDefault;
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    size = std::min<uintptr_t>(uintptr_t(limit.rlim_cur), kMost);
  // Half is left for code that runs below the last guard. A limit of 8 MiB gives a budget of 4
  // MiB, and one above 64 MiB gives 32 MiB.
  return size / 2;
}

}  // namespace

DepthGuard::DepthGuard() {
  static const uintptr_t budget = StackBudget();
  ++g->scandepth;
  uintptr_t here = uintptr_t(__builtin_frame_address(0));
  // The stack grows downward, so the distance used is stackbase minus the present frame. The first
  // test keeps the unsigned subtraction from wrapping.
  bool deep = g->stackbase > here && g->stackbase - here > budget;
  if (g->scandepth > kMaxScanDepth || deep) overflow(S::expansiondepth, g->scandepth);
}

DepthGuard::~DepthGuard() { --g->scandepth; }

void confusion(strnumber s) {
  normalizeselector();
  // After an earlier error the inconsistency may be its consequence, so the message then differs
  // from the one for an otherwise error-free run.
  if (g->history < MFGlobals::errormessageissued) {
    printerr(S::cannothappen);
    print(s);
    printchar(')');
    help({S::brokenhelp});
  } else {
    printerr(S::cantgoon);
    help({S::cantgoonhelp1, S::cantgoonhelp2});
  }
  succumb();
}

void jumpout() {
  MFTFM::closefilesandterminate();
  g->readyalready = 0;
  // Warnings alone still exit with 0; an error message or a fatal stop gives 1.
  MFHost::uexit(g->history > MFGlobals::warningissued ? 1 : 0);
}

void pauseforinstructions() {
  // The interrupt stays pending here, so a later checkinterrupt can serve it.
  if (!g->OKtointerrupt) return;
  g->interaction = MFGlobals::errorstopmode;
  // Brings the terminal back for the dialogue: logonly becomes termandlog and noprint becomes
  // termonly.
  if (g->selector == MFGlobals::logonly || g->selector == MFGlobals::noprint) ++g->selector;
  printerr(S::interruption);
  help({S::interrupthelp1, S::interrupthelp2, S::interrupthelp3});
  // Digits typed at this prompt must not delete tokens, since the interrupt can arrive at a point
  // where reading input would disturb the work under way.
  g->deletionsallowed = false;
  error();
  g->deletionsallowed = true;
  // Cleared only after the dialogue, because TerminalAborted reads it to tell a stop by the user
  // from the end of a script's input.
  g->interrupt = 0;
}

// Prints the message only; the caller still has to supply the help and call an error routine.
void missingerr(strnumber s) {
  printerr(S::missingquote);
  print(s);
  print(S::hasbeeninserted);
}

// Puts the current token back before reporting, so that it is read again after the error.
// Interrupts are held off until it is back in the input.
void backerror() {
  g->OKtointerrupt = false;
  T::backinput();
  g->OKtointerrupt = true;
  error();
}

void inserror() {
  g->OKtointerrupt = false;
  T::backinput();
  // Must follow backinput, since it marks the level that call has just made for the returned
  // token.
  T::tokentype() = T::inserted;
  g->OKtointerrupt = true;
  error();
}

void putgeterror() {
  backerror();
  // Reads afresh, so the current token reflects whatever the user deleted or inserted in the
  // dialogue.
  MFScanner::getxnext();
}

void putgetflusherror(int32_t v) {
  putgeterror();
  MFVariables::flushcurexp(v);
}

void flusherror(int32_t v) {
  error();
  MFVariables::flushcurexp(v);
}

void clearforerrorprompt() {
  // Closes terminal levels that have been read to their end, so that they do not pile up from one
  // prompt to the next. The bottom level is kept.
  while (T::filestate() && T::terminalinput() && g->inputptr > 0 && T::loc() == T::limit())
    T::endfilereading();
  println();
}

void calledit(const uint8_t* pool, int32_t start, int32_t length, int32_t line) {
  TermIO::WriteString("You want to edit file ");
  for (int32_t k = 0; k < length; ++k) TermIO::Write(char(pool[start + k]));
  MFHost::Msg(" at line %ld.\n", long(line));
  // The name has no terminator in the pool, so its length goes along. The editor is called before
  // jumpout, which does not return.
  MFCallbacks::EditFile(reinterpret_cast<const char*>(pool + start), length, line);
  jumpout();
}

void checkinterrupt() {
  // The stop test runs only when a poll is due, but a pending interrupt is looked at on every
  // call.
  if (LowLevel::FrequentPollDue() && TermIO::Stopped()) g->interrupt = 1;
  if (g->interrupt != 0) pauseforinstructions();
}

void get_date_and_time(int32_t& minutes, int32_t& day, int32_t& month, int32_t& year) {
  if (dateclock) {
    dateclock(minutes, day, month, year);
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  minutes = t.tm_hour * 60 + t.tm_min;
  day = t.tm_mday;
  month = t.tm_mon + 1;
  year = t.tm_year + 1900;
}

void fixdateandtime() {
  int32_t minutes, day, month, year;
  get_date_and_time(minutes, day, month, year);
  // Stored as scaled numbers: 13:30 is 810 minutes, kept as 810 * 65536 = 53084160.
  g->internal[kInternalTime] = minutes * kUnity;
  g->internal[kInternalDay] = day * kUnity;
  g->internal[kInternalMonth] = month * kUnity;
  g->internal[kInternalYear] = year * kUnity;
}

void deletestrref(strnumber s) {
  if (g->strref[s] < MFGlobals::maxstrref) {
    // The last reference frees the string through flushstring instead of counting down to 0.
    if (g->strref[s] > 1) --g->strref[s];
    else MFStrings::flushstring(s);
  }
}

}  // namespace MFPrint
