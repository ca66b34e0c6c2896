#include "metafont/MFPrint.h"

#include <cstdio>

#include "metafont/MFFiles.h"
#include "metafont/MFCommands.h"
#include "metafont/MFHost.h"
#include "metafont/MFPool.h"
#include "support/TermIO.h"

namespace MFPrint {

namespace {

using MFGlobals::g;
namespace S = MFPool::S;

constexpr int32_t kUnity = 65536;
constexpr int32_t kHalfUnit = 32768;

void TermChar(uint8_t c) {
  TermIO::Write(char(c));
  if (++g->termoffset == g->maxprintline && g->maxprintline > 0) {
    TermIO::WriteLn();
    g->termoffset = 0;
  }
}

void LogChar(uint8_t c) {
  if (MFFiles::logfile) std::fputc(c, MFFiles::logfile);
  if (++g->fileoffset == g->maxprintline && g->maxprintline > 0) {
    if (MFFiles::logfile) std::fputc('\n', MFFiles::logfile);
    g->fileoffset = 0;
  }
}

void PrintDigits(uint32_t n) {
  char digits[12];
  int k = 0;
  do {
    digits[k++] = char('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (k > 0) printchar(uint8_t(digits[--k]));
}

// The run ends: the fatal history and the run's exit.
[[noreturn]] void Succumb() {
  if (g->interaction == MFGlobals::errorstopmode) g->interaction = MFGlobals::scrollmode;
  g->history = MFGlobals::fatalerrorstop;
  println();
  MFHost::uexit(1);
}

}  // namespace

void println() {
  switch (g->selector) {
    case MFGlobals::termandlog:
      TermIO::WriteLn();
      if (MFFiles::logfile) std::fputc('\n', MFFiles::logfile);
      g->termoffset = g->fileoffset = 0;
      break;
    case MFGlobals::logonly:
      if (MFFiles::logfile) std::fputc('\n', MFFiles::logfile);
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
    case MFGlobals::newstring:
      if (g->poolptr < g->poolsize) g->strpool[g->poolptr++] = c;
      break;
    default: break;
  }
  ++g->tally;
}

void print(strnumber s) {
  if (s < 0 || s >= g->strptr) s = S::badstring;
  if (s >= g->strptr) return;  // no pool loaded
  if (s < 256 && g->selector > MFGlobals::pseudo) {
    printchar(uint8_t(s));
    return;
  }
  for (int32_t j = g->strstart[s]; j < g->strstart[s + 1]; ++j) printchar(g->strpool[j]);
}

void printtext(const char* s) {
  while (*s) printchar(uint8_t(*s++));
}

void printnl(strnumber s) {
  bool termAfterText = g->termoffset > 0 && (g->selector % 2) == 1;
  bool logAfterText = g->fileoffset > 0 && g->selector >= MFGlobals::logonly &&
                      g->selector <= MFGlobals::termandlog;
  if (termAfterText || logAfterText) println();
  print(s);
}

void printint(int32_t n) {
  if (n < 0) {
    printchar('-');
    PrintDigits(uint32_t(0) - uint32_t(n));
  } else {
    PrintDigits(uint32_t(n));
  }
}

void printscaled(scaled s) {
  if (s < 0) {
    printchar('-');
    s = -s;
  }
  printint(s / kUnity);
  s = 10 * (s % kUnity) + 5;
  if (s == 5) return;
  int32_t delta = 10;
  printchar('.');
  do {
    if (delta > kUnity) s = s + kHalfUnit - delta / 2;
    printchar(uint8_t('0' + s / kUnity));
    s = 10 * (s % kUnity);
    delta *= 10;
  } while (s > delta);
}

void printerr(strnumber s) {
  printnl(S::errormark);
  print(s);
}

void help(std::initializer_list<strnumber> lines) {
  g->helpptr = int32_t(lines.size());
  int32_t k = g->helpptr;
  for (strnumber line : lines) g->helpline[size_t(--k)] = line;
}

void error() {
  printchar('.');
  for (int32_t k = g->helpptr; k > 0; --k) printnl(g->helpline[size_t(k - 1)]);
  g->helpptr = 0;
  println();
  if (g->history < MFGlobals::errormessageissued) g->history = MFGlobals::errormessageissued;
  ++g->errorcount;
}

void overflow(strnumber s, int32_t n) {
  printerr(S::capacityexceeded);
  print(s);
  printchar('=');
  printint(n);
  printchar(']');
  help({S::capacityhelp1, S::capacityhelp2});
  printchar('.');
  for (int32_t k = g->helpptr; k > 0; --k) printnl(g->helpline[size_t(k - 1)]);
  g->helpptr = 0;
  Succumb();
}

void confusion(strnumber s) {
  printerr(S::cannothappen);
  print(s);
  printchar(')');
  help({S::brokenhelp});
  error();
  Succumb();
}

void begindiagnostic() {
  g->oldsetting = g->selector;
  if (g->internal[MFCommands::tracingonline] <= 0 && g->selector == MFGlobals::termandlog) {
    --g->selector;
    if (g->history == MFGlobals::spotless) g->history = MFGlobals::warningissued;
  }
}

void enddiagnostic(bool blankline) {
  printnl(S::empty);
  if (blankline) println();
  g->selector = g->oldsetting;
}

void printdiagnostic(strnumber s, strnumber t, bool nuline) {
  begindiagnostic();
  if (nuline) printnl(s);
  else print(s);
  print(S::atline);
  printint(g->line);
  print(t);
  printchar(':');
}

void printtwo(scaled x, scaled y) {
  printchar('(');
  printscaled(x);
  printchar(',');
  printscaled(y);
  printchar(')');
}

void backerror() { error(); }

void getxnext() {}

void putgeterror() {
  backerror();
  getxnext();
}

}  // namespace MFPrint
