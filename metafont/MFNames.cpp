/*
 * Splits file names into area, name and extension, asks for another name when a file will not
 * open, opens the log and starts reading a source file. A scan is beginname, then morename until
 * it refuses a character, then endname; meanwhile the characters gather in the pool and two
 * delimiters remember where to cut. The parts land in curarea, curname and curext, from which
 * packfilename builds the byte string the file layer opens. startinput runs the whole sequence,
 * and while there is no job name yet it takes one from the file and opens the log.
 */
#include "metafont/MFNames.h"

#include <cstring>
#include <string>

#include "metafont/MFInput.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFStrings.h"
#include "metafont/MFTokens.h"
#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"

namespace MFNames {

namespace {

using MFGlobals::g;
namespace S = MFPool::S;
namespace T = MFTokens;
using MFPrint::print;
using MFPrint::printchar;

constexpr int32_t kBaseExtensionLength = 5;
constexpr const char* kBanner = "This is METAFONT, Version 2.7182";
constexpr const char* kMonths = " JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
constexpr int32_t kInternalYear = 14, kInternalMonth = 15, kInternalDay = 16, kInternalTime = 17;

// Rounds a scaled value to the nearest integer, halves upward: 98304 (1.5) gives 2. The 64-bit sum
// cannot overflow near the top of the range.
int32_t RoundUnscaled(int32_t x) { return int32_t((int64_t(x) + 32768) >> 16); }

// The characters of string s (none for a number that names no string,
// as before the pool is loaded).
void AppendString(std::string& to, strnumber s) {
  if (s < 0 || s >= g->strptr) return;
  for (int32_t k = g->strstart[s]; k < g->strstart[s + 1]; ++k) to += char(g->strpool[k]);
}

// A string made of the pool's characters from position `from` to `to`.
strnumber StringFromPool(MFGlobals::poolpointer to) {
  // The string begins where the previous one ended, so closing it at `to` also fixes the start of
  // the next. Room for the string number must already have been checked, as endname does.
  g->strstart[g->strptr + 1] = to;
  g->strref[g->strptr] = 1;
  return g->strptr++;
}

// Puts one character of a name in the pool, noting where the area and
// the extension begin.
void appendnamechar(uint8_t c) {
  // A delimiter is the pool position of the slash or dot itself. A slash forgets an earlier dot,
  // so `a.b/c` has the area `a.b/` and no extension.
  if (c == '/') {
    g->areadelimiter = g->poolptr;
    g->extdelimiter = 0;
  } else if (c == '.') {
    g->extdelimiter = g->poolptr;
  }
  MFStrings::strroom(1);
  MFStrings::appendchar(c);
}

// The name the program gave for the first input file, every character
// taken as it stands; the rest of the first line was that name.
void scangivenname() {
  beginname();
  for (char c : g->givenname) appendnamechar(uint8_t(c));
  endname();
  g->givenname.clear();
  T::loc() = T::limit() + 1;
}

void PutNameFromLine() {
  T::popfinished();
  if (!T::filestate()) {
    MFPrint::printerr(S::namesinmacros);
    MFPrint::help({S::namesinmacroshelp1, S::namesinmacroshelp2, S::namesinmacroshelp3});
    MFPrint::error();
  }
  if (T::filestate() && !g->givenname.empty()) {
    scangivenname();
  } else if (T::filestate()) {
    scanfilename();
  } else {
    beginname();
    g->curname = g->curext = g->curarea = S::empty;
  }
}

// A name scanned with an extension other than ".mf" keeps it in its name.
void JoinExtension() {
  if (g->extdelimiter == 0 || MFStrings::strvsstr(g->curext, S::dotmf) == 0) return;
  // The two texts are adjacent at the end of the pool only while name and extension are the newest
  // strings. Dropping both and closing one string at poolptr turns `fig` and `.v2` into `fig.v2`.
  if (g->curext != g->strptr - 1 || g->curname != g->strptr - 2) return;
  g->strptr -= 2;
  g->curname = StringFromPool(g->poolptr);
  g->curext = S::dotmf;
}

}  // namespace

void beginname() {
  g->areadelimiter = 0;
  g->extdelimiter = 0;
}

bool morename(uint8_t c) {
  if (c == ' ' || c == '\t') return false;
  appendnamechar(c);
  return true;
}

void endname() {
  if (g->strptr + 3 > g->maxstrptr) {
    if (g->strptr + 3 > g->maxstrings)
      MFPrint::overflow(S::numberofstrings, g->maxstrings - g->initstrptr);
    g->maxstrptr = g->strptr + 3;
  }
  // The cuts must run in pool order, area first. `a/b.mf` gives `a/`, `b` and `.mf`: the slash
  // stays with the area, the dot with the extension.
  if (g->areadelimiter == 0) g->curarea = S::empty;
  else g->curarea = StringFromPool(g->areadelimiter + 1);
  if (g->extdelimiter == 0) {
    g->curext = S::empty;
    g->curname = MFStrings::makestring();
  } else {
    g->curname = StringFromPool(g->extdelimiter);
    g->curext = MFStrings::makestring();
  }
}

void packfilename(strnumber n, strnumber a, strnumber e) {
  std::string name;
  AppendString(name, a);
  AppendString(name, n);
  AppendString(name, e);
  MFFiles::SetNameOfFile(name.c_str());
}

void packbufferedname(int32_t n, int32_t a, int32_t b) {
  // The default name starts after its placeholder character.
  const char* base = MFHost::MFbasedefault + 1;
  int32_t baselength = int32_t(std::strlen(base));
  if (n > baselength) n = baselength;
  std::string name(base, size_t(n));
  for (int32_t j = a; j <= b; ++j) name += char(g->buffer[j]);
  name += base + (baselength - kBaseExtensionLength);
  MFFiles::SetNameOfFile(name.c_str());
}

strnumber makenamestring() {
  // A full pool yields the one-character string `?`, whose string number is its character code.
  if (g->poolptr + MFFiles::namelength > g->poolsize || g->strptr == g->maxstrings) return '?';
  for (int32_t k = 1; k <= MFFiles::namelength; ++k)
    MFStrings::appendchar(uint8_t(MFFiles::nameoffile[k]));
  return MFStrings::makestring();
}

void packjobname(strnumber s) {
  g->curarea = S::empty;
  g->curext = s;
  g->curname = g->jobname;
  packfilename(g->curname, g->curarea, g->curext);
}

void scanfilename() {
  beginname();
  while (g->buffer[T::loc()] == ' ' || g->buffer[T::loc()] == '\t') ++T::loc();
  for (;;) {
    uint8_t c = g->buffer[T::loc()];
    if (c == ';' || c == '%') break;
    if (!morename(c)) break;
    ++T::loc();
  }
  endname();
}

void promptfilename(strnumber s, strnumber e) {
  if (s == S::inputfilename) MFPrint::printerr(S::cantfind);
  else MFPrint::printerr(S::cantwrite);
  MFPrint::printfilename(g->curname, g->curarea, g->curext);
  print(S::quoteperiod);
  if (e == S::dotmf) T::showcontext();
  MFPrint::printnl(S::typeanother);
  print(s);
  if (g->interaction < MFGlobals::scrollmode) MFPrint::fatalerror(S::fileerrorinnonstop);
  MFPrint::promptinput(S::colonprompt);
  beginname();
  // Unlike scanfilename, this scan lets `;` and `%` into the name; a blank or the end of the typed
  // line stops it.
  int32_t k = g->first;
  while ((g->buffer[k] == ' ' || g->buffer[k] == '\t') && k < g->last) ++k;
  while (k < g->last && morename(g->buffer[k])) ++k;
  endname();
  if (MFStrings::length(g->curext) == 0) g->curext = e;
  packfilename(g->curname, g->curarea, g->curext);
}

void openlogfile() {
  int32_t oldsetting = g->selector;
  if (g->jobname == 0) g->jobname = S::mfput;
  packjobname(S::dotlog);
  while (!MFFiles::open_output(MFFiles::logfile, "w")) {
    g->selector = MFGlobals::termonly;
    promptfilename(S::transcriptfilename, S::dotlog);
  }
  g->logname = makenamestring();
  g->selector = MFGlobals::logonly;
  g->logopened = true;
  std::fputs(kBanner, MFFiles::logfile);
  MFPrint::slowprint(g->baseident);
  print(S::twoblanks);
  MFPrint::printint(RoundUnscaled(g->internal[kInternalDay]));
  printchar(' ');
  int32_t m = RoundUnscaled(g->internal[kInternalMonth]);
  // The leading blank makes month m start at 3m - 2: January at 1, December at 34. Values outside
  // 1 to 12 print no name.
  if (m >= 1 && m <= 12) std::fwrite(kMonths + 3 * m - 2, 1, 3, MFFiles::logfile);
  printchar(' ');
  MFPrint::printint(RoundUnscaled(g->internal[kInternalYear]));
  printchar(' ');
  m = RoundUnscaled(g->internal[kInternalTime]);
  MFPrint::printdd(m / 60);
  printchar(':');
  MFPrint::printdd(m % 60);
  // The current level lives in curinput, so it is stored first to make inputstack[0] valid even
  // when it is the only level.
  g->inputstack[g->inputptr] = g->curinput;
  MFPrint::printnl(S::twostars);
  int32_t l = g->inputstack[0].limit - 1;
  // The first line as it was typed: a file name's letters are bytes
  // from 0x80 on, shown as they are.
  for (int32_t k = 1; k <= l; ++k) {
    if (g->buffer[k] >= 0x80)
      printchar(g->buffer[k]);
    else
      print(g->buffer[k]);
  }
  MFPrint::println();
  // Adding 2 to a selector setting adds the log to its destinations.
  g->selector = oldsetting + 2;
}

void startinput() {
  PutNameFromLine();
  packfilename(g->curname, g->curarea, g->curext);
  for (;;) {
    // The level is opened first because index() picks the file slot; a failed open gives the level
    // back before prompting.
    T::beginfilereading();
    if (MFFiles::open_input(MFFiles::inputfile[T::index()], MFFiles::kMFType, "r")) break;
    T::endfilereading();
    promptfilename(S::inputfilename, S::dotmf);
  }
  // This has to precede makenamestring, whose new string would prevent the merge.
  JoinExtension();
  T::name() = makenamestring();
  // The name can become the job name below, so the maximal count keeps it from being freed.
  g->strref[g->curname] = MFGlobals::maxstrref;
  if (g->jobname == 0) {
    g->jobname = g->curname;
    openlogfile();
  }
  if (g->termoffset + MFStrings::length(T::name()) > g->maxprintline - 2) MFPrint::println();
  else if (g->termoffset > 0 || g->fileoffset > 0) printchar(' ');
  printchar('(');
  ++g->openparens;
  MFPrint::printname(T::name());
  g->line = 1;
  MFInput::input_line(MFFiles::inputfile[T::index()]);
  T::firmuptheline();
  g->buffer[T::limit()] = '%';
  g->first = T::limit() + 1;
  T::loc() = T::start();
}

}  // namespace MFNames
