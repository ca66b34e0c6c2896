/*
 * Turns input into tokens, left in curcmd, curmod and cursym, where cursym is 0 for a token that
 * is not a symbol. getnext picks the line reader or the token-list reader by the kind of the
 * current input level, and repeats while that reader asks for a restart, as when a level ends or a
 * recovery token is inserted. getxnext builds on it and expands until an unexpandable command
 * arrives. The shared scannerstatus and warninginfo tell checkoutervalidity how to repair an outer
 * symbol or a file end met in the middle of a longer scan.
 */
#include "metafont/MFScanner.h"

#include <array>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFDisplay.h"
#include "metafont/MFHash.h"
#include "metafont/MFInput.h"
#include "metafont/MFMacros.h"
#include "metafont/MFMemory.h"
#include "metafont/MFNames.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFStrings.h"
#include "metafont/MFTokens.h"
#include "metafont/MFVariables.h"
#include "mfhost/MFFiles.h"

namespace MFScanner {

namespace {

using MFGlobals::g;
using MFGlobals::halfword;
namespace C = MFCommands;
namespace S = MFPool::S;
namespace T = MFTokens;
using MFMemory::info;
using MFMemory::link;
using MFMemory::null;

// Characters of equal class join into one symbol in FromLine, so the grouping here decides what is
// a single token: ':' and '=' share class 10, which makes ":=" one symbol, while "=-" splits
// because '-' is in class 12.
constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> t{};
  // The fill is needed because zero-initialised entries would count as digitclass. Codes not set
  // below, control characters among them, therefore act as spaces.
  for (int k = 0; k < 256; ++k) t[size_t(k)] = spaceclass;
  for (int k = '0'; k <= '9'; ++k) t[size_t(k)] = digitclass;
  t['.'] = periodclass;
  t['%'] = percentclass;
  t['"'] = stringclass;
  t[','] = 5;
  t[';'] = 6;
  t['('] = 7;
  t[')'] = rightparenclass;
  for (int k = 'A'; k <= 'Z'; ++k) t[size_t(k)] = letterclass;
  for (int k = 'a'; k <= 'z'; ++k) t[size_t(k)] = letterclass;
  t['_'] = letterclass;
  for (char c : {'<', '=', '>', ':', '|'}) t[uint8_t(c)] = 10;
  t['`'] = t['\''] = 11;
  t['+'] = t['-'] = 12;
  t['/'] = t['*'] = t['\\'] = 13;
  t['!'] = t['?'] = 14;
  t['#'] = t['&'] = t['@'] = t['$'] = 15;
  t['^'] = t['~'] = 16;
  t['['] = leftbracketclass;
  t[']'] = rightbracketclass;
  t['{'] = t['}'] = 19;
  t[255] = invalidclass;
  return t;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

// Integer parts from this value up are refused by NumericToken.
constexpr int32_t kMaxIntegerPart = 4096;
// Digits beyond this count are read past but not stored in dig.
constexpr int32_t kMaxDigits = 17;
constexpr int32_t kEnormous = 268435455;

// After restart, getnext tests filestate afresh, since the input level may have changed kind.
enum class Step { restart, found, nextline };

// A symbol has been read: its command and modifier; false to restart.
bool FinishSymbol() {
  g->curcmd = MFHash::eqtype(g->cursym);
  g->curmod = MFHash::equiv(g->cursym);
  // An outer symbol carries its ordinary command code plus outertag. The tag is taken off once the
  // symbol is accepted, so callers compare plain codes; if it is refused, the symbol has already
  // been put back for a later read.
  if (g->curcmd >= C::outertag) {
    if (!checkoutervalidity()) return false;
    g->curcmd -= C::outertag;
  }
  return true;
}

// The next token of a token-list level.
Step FromTokenList() {
  halfword p = T::loc();
  // A pointer below 1 marks the end of the list. The level is dropped and reading resumes in the
  // one beneath.
  if (p < 1) {
    T::endtokenlist();
    return Step::restart;
  }
  // Nodes below himemmin hold a value instead of a symbol, so cursym keeps the 0 that getnext
  // stored.
  if (p < g->himemmin) {
    if (MFMemory::nametype(p) == C::token) {
      if (MFMemory::type(p) == C::known) {
        g->curmod = MFMemory::value(p);
        g->curcmd = C::numerictoken;
      } else {
        g->curmod = MFMemory::value(p);
        g->curcmd = C::stringtoken;
        // The list keeps its own reference to the string, so the token handed out needs another. A
        // count that has reached maxstrref is left there.
        if (g->strref[g->curmod] < MFGlobals::maxstrref) ++g->strref[g->curmod];
      }
    } else {
      g->curmod = p;
      g->curcmd = C::capsuletoken;
    }
    T::loc() = link(p);
    return Step::found;
  }
  g->cursym = info(p);
  T::loc() = link(p);
  // From exprbase up, info is a reference to a macro argument. Suffix and text arguments are token
  // lists and are read as a new level; an expr argument is a single capsule. loc was moved on
  // before this, so the macro body resumes after the reference.
  if (g->cursym >= C::exprbase) {
    if (g->cursym >= C::suffixbase) {
      // Text references are mapped onto the suffix range so that one index formula serves both:
      // textbase + 2 becomes suffixbase + 2 and selects paramstack[paramstart + 2].
      if (g->cursym >= C::textbase) g->cursym -= C::textbase - C::suffixbase;
      T::begintokenlist(g->paramstack[size_t(T::paramstart() + g->cursym - C::suffixbase)],
                        T::parameter);
      return Step::restart;
    }
    g->curcmd = C::capsuletoken;
    g->curmod = g->paramstack[size_t(T::paramstart() + g->cursym - C::exprbase)];
    g->cursym = 0;
    return Step::found;
  }
  return FinishSymbol() ? Step::found : Step::restart;
}

// n starts as the first digit, or as 0 when the constant begins with its decimal point, in which
// case atFraction is true and loc is already at the first fraction digit.
Step NumericToken(int32_t n, bool atFraction) {
  if (!atFraction) {
    while (kClasses[g->buffer[T::loc()]] == digitclass) {
      // Growth stops once n reaches 4096, which keeps it from overflowing: 4095 followed by 9
      // gives 40959, and further digits are skipped without changing it.
      if (n < kMaxIntegerPart) n = 10 * n + g->buffer[T::loc()] - '0';
      ++T::loc();
    }
    // A period belongs to the number only if a digit follows, so in "3..5" the constant is 3 and
    // the two periods are left for the next token.
    if (g->buffer[T::loc()] == '.' && kClasses[g->buffer[T::loc() + 1]] == digitclass) {
      ++T::loc();
      atFraction = true;
    }
  }
  int32_t f = 0;
  if (atFraction) {
    int k = 0;
    do {
      if (k < kMaxDigits) g->dig[size_t(k++)] = uint8_t(g->buffer[T::loc()] - '0');
      ++T::loc();
    } while (kClasses[g->buffer[T::loc()]] == digitclass);
    f = MFArith::rounddecimals(k);
    // Rounding can carry into the integer part. With n = 4095 the carry gives 4096, which the
    // range test below then refuses.
    if (f == MFArith::unity) {
      ++n;
      f = 0;
    }
  }
  if (n < kMaxIntegerPart) {
    g->curmod = n * MFArith::unity + f;
  } else {
    MFPrint::printerr(S::enormousnumber);
    MFPrint::help({S::enormoushelp1, S::enormoushelp2});
    g->deletionsallowed = false;
    MFPrint::error();
    g->deletionsallowed = true;
    g->curmod = kEnormous;
  }
  g->curcmd = C::numerictoken;
  return Step::found;
}

Step StringToken() {
  // loc is just past the opening quote here, so a quote at once means an empty string.
  if (g->buffer[T::loc()] == '"') {
    g->curmod = S::empty;
  } else {
    int32_t k = T::loc();
    // A quote planted beyond the limit guarantees that the search stops. Finding loc past limit
    // then means the line had no closing quote, and loc goes back to limit, where the '%' ends the
    // line.
    g->buffer[T::limit() + 1] = '"';
    do ++T::loc();
    while (g->buffer[T::loc()] != '"');
    if (T::loc() > T::limit()) {
      T::loc() = T::limit();
      MFPrint::printerr(S::incompletestring);
      MFPrint::help({S::incompletehelp1, S::incompletehelp2, S::incompletehelp3});
      g->deletionsallowed = false;
      MFPrint::error();
      g->deletionsallowed = true;
      return Step::restart;
    }
    // A one-character string uses the character code as its string number when that pool entry has
    // length 1, so no new string is made.
    if (T::loc() == k + 1 && MFStrings::length(g->buffer[k]) == 1) {
      g->curmod = g->buffer[k];
    } else {
      // Room is claimed before copying. For "ab", loc stops at k + 2, so two characters are
      // reserved and appended.
      MFStrings::strroom(T::loc() - k);
      do MFStrings::appendchar(g->buffer[k++]);
      while (k != T::loc());
      g->curmod = MFStrings::makestring();
    }
  }
  ++T::loc();
  g->curcmd = C::stringtoken;
  return Step::found;
}

// Moves to the next line of the current line level; false when the level
// ended (the caller restarts).
bool NextLine() {
  // Names above 2 belong to files; the others are terminal levels.
  if (T::name() > 2) {
    ++g->line;
    g->first = T::start();
    if (!g->forceeof) {
      if (MFInput::input_line(MFFiles::inputfile[T::index()])) T::firmuptheline();
      else g->forceeof = true;
    }
    if (g->forceeof) {
      MFPrint::printchar(')');
      --g->openparens;
      g->forceeof = false;
      T::endfilereading();
      // cursym is 0 here, which reports a file end instead of a forbidden symbol. The result can
      // be ignored because the caller restarts either way.
      checkoutervalidity();
      return false;
    }
  } else {
    // A terminal level above the bottom one is finished after its line; the bottom level instead
    // prompts for more.
    if (g->inputptr > 0) {
      T::endfilereading();
      return false;
    }
    if (g->selector < MFGlobals::logonly) MFNames::openlogfile();
    if (g->interaction > MFGlobals::nonstopmode) {
      if (T::limit() == T::start()) MFPrint::printnl(S::pleasetypecommand);
      MFPrint::println();
      g->first = T::start();
      MFPrint::promptinput('*');
      T::limit() = g->last;
    } else {
      MFPrint::fatalerror(S::nolegalend);
    }
  }
  // The '%' at limit ends the line for FromLine and also stops its loops over digits and like
  // characters, so they need no test against limit.
  g->buffer[T::limit()] = '%';
  g->first = T::limit() + 1;
  T::loc() = T::start();
  return true;
}

// The next token of a line level.
Step FromLine() {
  for (;;) {
    uint8_t c = g->buffer[T::loc()];
    ++T::loc();
    int32_t cls = kClasses[c];
    switch (cls) {
      case digitclass: return NumericToken(c - '0', false);
      case periodclass: {
        int32_t next = kClasses[g->buffer[T::loc()]];
        // Two or more periods form a symbol through the grouping below; a lone period before
        // neither a period nor a digit is skipped.
        if (next == periodclass) break;  // a run of periods
        if (next == digitclass) return NumericToken(0, true);
        continue;
      }
      case spaceclass: continue;
      case percentclass:
        if (!NextLine()) return Step::restart;
        MFPrint::checkinterrupt();
        continue;
      case stringclass: return StringToken();
      case 5:
      case 6:
      case 7:
      case rightparenclass: {
        // These characters are looked up with length 1, so "))" yields two tokens.
        g->cursym = MFHash::idlookup(T::loc() - 1, 1);
        return FinishSymbol() ? Step::found : Step::restart;
      }
      case invalidclass:
        MFPrint::printerr(S::invalidcharacter);
        MFPrint::help({S::invalidhelp1, S::invalidhelp2});
        g->deletionsallowed = false;
        MFPrint::error();
        g->deletionsallowed = true;
        // loc has already passed the bad character, so the restart continues after it.
        return Step::restart;
      default: break;
    }
    int32_t k = T::loc() - 1;
    while (kClasses[g->buffer[T::loc()]] == cls) ++T::loc();
    g->cursym = MFHash::idlookup(k, T::loc() - k);
    return FinishSymbol() ? Step::found : Step::restart;
  }
}

// Inserts the recovery token cursym and reports the error.
void InsertRecovery() {
  g->OKtointerrupt = false;
  T::backinput();
  // The type can be changed only after backinput has created the level that holds the token.
  T::tokentype() = T::inserted;
  g->OKtointerrupt = true;
  MFPrint::error();
}

}  // namespace

int32_t charclass(uint8_t c) { return kClasses[c]; }

void getnext() {
  for (;;) {
    g->cursym = 0;
    Step s = T::filestate() ? FromLine() : FromTokenList();
    if (s == Step::found) return;
  }
}

void getxnext() {
  getnext();
  if (g->curcmd >= C::displaycommand) return;
  // Expansion may evaluate expressions, so the current one is put aside. An unexpandable token has
  // already returned above without this cost.
  halfword saveexp = MFVariables::stashcurexp();
  do {
    if (g->curcmd == C::definedmacro) MFMacros::macrocall(g->curmod, null, g->cursym);
    else MFMacros::expand();
    getnext();
  } while (g->curcmd < C::displaycommand);
  MFVariables::unstashcurexp(saveexp);
}

// Returns true when nothing is being scanned that an outer token could break. Otherwise the
// offending symbol is put back first and a closing token is inserted above it, so the interrupted
// scan ends before the symbol is read again. False tells the caller to restart.
bool checkoutervalidity() {
  if (g->scannerstatus == T::normal) return true;
  g->deletionsallowed = false;
  if (g->cursym != 0) {
    halfword p = MFMemory::getavail();
    info(p) = g->cursym;
    T::backlist(p);
  }
  if (g->scannerstatus > T::skipping) {
    T::runaway();
    if (g->cursym == 0) {
      MFPrint::printerr(S::fileended);
    } else {
      MFPrint::printerr(S::forbiddencs);
    }
    MFPrint::print(S::whilescanning);
    MFPrint::help({S::outerhelp1, S::outerhelp2, S::outerhelp3, S::outerhelp4});
    switch (g->scannerstatus) {
      case T::flushing:
        MFPrint::print(S::statementtext);
        g->helpline[3] = S::outerflushhelp;
        g->cursym = MFHash::frozensemicolon;
        break;
      case T::absorbing:
        MFPrint::print(S::textargumenttext);
        g->helpline[3] = S::outerabsorbhelp;
        // warninginfo is 0 for text closed by endgroup; otherwise it is the left delimiter.
        // Storing it as the equivalent of the frozen right delimiter makes that token pass the
        // match in checkdelimiter.
        if (g->warninginfo == 0) {
          g->cursym = MFHash::frozenendgroup;
        } else {
          g->cursym = MFHash::frozenrightdelimiter;
          MFHash::equiv(MFHash::frozenrightdelimiter) = g->warninginfo;
        }
        break;
      case T::vardefining:
      case T::opdefining:
        MFPrint::print(S::definitionof);
        if (g->scannerstatus == T::opdefining) MFPrint::slowprint(MFHash::text(g->warninginfo));
        else MFDisplay::printvariablename(g->warninginfo);
        g->cursym = MFHash::frozenenddef;
        break;
      default:
        MFPrint::print(S::textofloop);
        g->helpline[3] = S::outerloophelp;
        MFPrint::slowprint(MFHash::text(g->warninginfo));
        MFPrint::print(S::loopword);
        g->cursym = MFHash::frozenendfor;
        break;
    }
    InsertRecovery();
  } else {
    MFPrint::printerr(S::incompleteif);
    // While skipping, warninginfo is the line number that passtext recorded.
    MFPrint::printint(g->warninginfo);
    MFPrint::help({S::incompleteifhelp1, S::incompleteifhelp2, S::incompleteifhelp3});
    if (g->cursym == 0) g->helpline[2] = S::fileendedhelp;
    else g->helpline[2] = S::forbiddenhelp;
    g->cursym = MFHash::frozenfi;
    InsertRecovery();
  }
  g->deletionsallowed = true;
  return false;
}

void getsymbol() {
  for (;;) {
    getnext();
    // Zero means a non-symbolic token, and symbols above frozeninaccessible are reserved ones.
    // Both are replaced by frozeninaccessible, which this test accepts when it is read back.
    if (g->cursym != 0 && g->cursym <= MFHash::frozeninaccessible) return;
    MFPrint::printerr(S::missingsymbol);
    MFPrint::help({S::missingsymbolhelp1, S::missingsymbolhelp2, S::missingsymbolhelp3});
    if (g->cursym > 0) {
      g->helpline[2] = S::frozenhelp;
    } else if (g->curcmd == C::stringtoken) {
      MFPrint::deletestrref(g->curmod);
    }
    g->cursym = MFHash::frozeninaccessible;
    InsertRecovery();
  }
}

void getclearsymbol() {
  getsymbol();
  MFVariables::clearsymbol(g->cursym, false);
}

// Skips conditional text up to the else or fi that belongs to the current condition, leaving it in
// curcmd and curmod. l counts nested conditions: in "if a: b else: c fi fi" it goes to 1, the
// inner else is passed over, the inner fi returns it to 0 and the last fi ends the loop.
void passtext() {
  int32_t l = 0;
  g->scannerstatus = T::skipping;
  g->warninginfo = g->line;
  for (;;) {
    getnext();
    if (g->curcmd <= C::fiorelse) {
      if (g->curcmd < C::fiorelse) {
        ++l;
      } else {
        if (l == 0) break;
        if (g->curmod == C::ficode) --l;
      }
    } else if (g->curcmd == C::stringtoken) {
      // Skipped strings are thrown away, so their references are released.
      MFPrint::deletestrref(g->curmod);
    }
  }
  g->scannerstatus = T::normal;
}

}  // namespace MFScanner
