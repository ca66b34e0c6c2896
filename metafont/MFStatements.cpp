/*
 * Reads statements and carries them out. maincontrol repeats dostatement, which fetches one token
 * and, by the range its command code falls in, goes to the command dispatcher or treats the
 * statement as an expression that may grow into an equation or assignment. Handlers work through
 * the shared curcmd, curmod, cursym, curtype and curexp, and are expected to leave the token after
 * their text in curcmd; dostatement discards whatever stands there before a semicolon. The order
 * of the command codes therefore matters throughout.
 */
#include "metafont/MFStatements.h"

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFDependencies.h"
#include "metafont/MFDisplay.h"
#include "metafont/MFExpressions.h"
#include "metafont/MFGF.h"
#include "metafont/MFHash.h"
#include "metafont/MFMacros.h"
#include "metafont/MFMemory.h"
#include "metafont/MFOutputCommands.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFScanner.h"
#include "metafont/MFStrings.h"
#include "metafont/MFTokens.h"
#include "metafont/MFVariables.h"

namespace MFStatements {

namespace {

using MFGlobals::g;
using MFGlobals::strnumber;
namespace C = MFCommands;
namespace S = MFPool::S;
namespace T = MFTokens;
namespace V = MFVariables;
using MFMemory::getavail;
using MFMemory::info;
using MFMemory::link;
using MFMemory::null;
using MFMemory::type;
using MFMemory::value;
using MFPrint::help;
using MFPrint::print;
using MFPrint::printerr;
using MFScanner::getxnext;

// Equations and assignments are traced when tracingcommands exceeds 2.
constexpr int32_t kTraceEquations = 2 * MFArith::unity;
// Symbols above this one in a variable's token list are internal
// quantities (the index follows).
constexpr halfword kLastSymbol = MFGlobals::hashtop;

// Relies on the code order: semicolon, endgroup and stop lie above comma.
bool endofstatement() { return g->curcmd > C::comma; }

void experr(strnumber s) { MFDisplay::disperr(null, s); }

// Tokens are read past with the scanner in its flushing state, so that an
// outer token or the end of the file met meanwhile is reported, until a
// token with a command code of at least `last`.
void FlushTokensUntil(int32_t last) {
  g->scannerstatus = T::flushing;
  do {
    MFScanner::getnext();
    if (g->curcmd == C::stringtoken) MFPrint::deletestrref(g->curmod);
  } while (g->curcmd < last);
  g->scannerstatus = T::normal;
}

// The right side of an equation or assignment: an expression, and the
// equations or assignments that follow it.
void ScanRightSide() {
  getxnext();
  // Set after getxnext, because expanding macros there may itself run the expression parser. It
  // lets a variable standing before := come back as a token list instead of a value.
  g->varflag = C::assignment;
  MFExpressions::scanexpression();
  if (g->curcmd == C::equals) doequation();
  else if (g->curcmd == C::assignment) doassignment();
}

void TraceAssignment(halfword lhs) {
  MFPrint::begindiagnostic();
  MFPrint::printnl('{');
  if (info(lhs) > kLastSymbol) MFPrint::slowprint(g->intname[size_t(info(lhs) - kLastSymbol)]);
  else T::showtokenlist(lhs, null, 1000, 0);
  print(S::assignment);
  MFDisplay::printexp(null, 0);
  MFPrint::printchar('}');
  MFPrint::enddiagnostic(false);
}

void AssignInternal(halfword lhs) {
  // Internal quantities are stored in token lists offset by kLastSymbol, so info equal to
  // kLastSymbol + 5 means internal[5].
  int32_t k = info(lhs) - kLastSymbol;
  if (g->curtype == C::known) {
    g->internal[size_t(k)] = g->curexp;
    // The current expression is left in place, so in a := b := 3 the outer assignment finds the
    // same value.
    return;
  }
  experr(S::internalquantityquote);
  MFPrint::slowprint(g->intname[size_t(k)]);
  print(S::mustreceiveknown);
  help({S::internalhelp1, S::internalhelp2});
  MFPrint::putgeterror();
}

// The variable forgets its old value and is equated to the new one.
void AssignVariable(halfword lhs) {
  halfword p = V::findvariable(lhs);
  // Evaluating the right side may have destroyed the variable, so it is looked up only now and may
  // be gone.
  if (p == null) {
    MFExpressions::obliterated(lhs);
    MFPrint::putgeterror();
    return;
  }
  // The new value is put aside because makeexpcopy needs the current expression for the cleared
  // variable.
  halfword q = V::stashcurexp();
  // The unknown type is derived from the old type, so it must be taken before recyclevalue
  // discards the old value.
  g->curtype = V::undtype(p);
  V::recyclevalue(p);
  type(p) = uint16_t(g->curtype);
  value(p) = null;
  // The variable, now unknown, is copied as an expression and stashed. With the new value current
  // again, the assignment finishes as an ordinary equation between the two.
  MFExpressions::makeexpcopy(p);
  p = V::stashcurexp();
  V::unstashcurexp(q);
  MFDependencies::makeeq(p);
}

void DoTitle() {
  if (g->internal[C::tracingtitles] > 0) {
    MFPrint::printnl(S::empty);
    MFPrint::slowprint(g->curexp);
  }
  if (g->internal[C::proofing] > 0) {
    // The output must be started before a string can be written to it; an outputfilename of 0
    // means that has not happened yet.
    if (g->outputfilename == 0) MFGF::initgf();
    MFGF::gfstring(S::titleprefix, g->curexp);
  }
}

// A statement that begins with an expression: an equation, an
// assignment, a title or an isolated expression. An expression followed
// by endgroup belongs to the group that the expression parser reads.
void ExpressionStatement() {
  g->varflag = C::assignment;
  MFExpressions::scanexpression();
  // Leaves the expression unflushed, since it is the value of the group.
  if (g->curcmd >= C::endgroup) return;
  if (g->curcmd == C::equals) {
    doequation();
  } else if (g->curcmd == C::assignment) {
    doassignment();
  } else if (g->curtype == C::stringtype) {
    DoTitle();
  } else if (g->curtype != C::vacuous) {
    experr(S::isolatedexpression);
    help({S::isolatedhelp1, S::isolatedhelp2, S::isolatedhelp3});
    MFPrint::putgeterror();
  }
  // The value has been used or reported by now. The type is set after the flush so that the
  // statement leaves no value behind.
  V::flushcurexp(0);
  g->curtype = C::vacuous;
}

void DoShowToken() {
  do {
    // getnext rather than getxnext, so a macro is shown as a token instead of being expanded.
    MFScanner::getnext();
    T::disptoken();
    getxnext();
  } while (g->curcmd == C::comma);
}

void DoShowStats() {
  MFPrint::printnl(S::memoryusage);
  MFPrint::printint(g->varused);
  MFPrint::printchar('&');
  MFPrint::printint(g->dynused);
  print(S::openparen);
  // Counts the gap between the two memory areas: with lomemmax 1000 and himemmin 3000, 1999 words
  // are untouched.
  MFPrint::printint(g->himemmin - g->lomemmax - 1);
  print(S::stilluntouched);
  MFPrint::println();
  MFPrint::printnl(S::stringusage);
  // Usage is counted from the initial pointers, leaving out strings that were there at the start.
  // The remaining room below is measured from the maximum pointers, so it reflects peak use.
  MFPrint::printint(g->strptr - g->initstrptr);
  MFPrint::printchar('&');
  MFPrint::printint(g->poolptr - g->initpoolptr);
  print(S::openparen);
  MFPrint::printint(g->maxstrings - g->maxstrptr);
  MFPrint::printchar('&');
  MFPrint::printint(g->poolsize - g->maxpoolptr);
  print(S::nowuntouched);
  MFPrint::println();
  getxnext();
}

void DoShow() {
  do {
    getxnext();
    MFExpressions::scanexpression();
    MFPrint::printnl(S::valuemarker);
    MFDisplay::printexp(null, 2);
    // Released before the next item, which reuses the current expression.
    V::flushcurexp(0);
  } while (g->curcmd == C::comma);
}

void DoShowVar() {
  do {
    MFScanner::getnext();
    // A tag with a null equivalent has no variable behind it, so it is shown as a plain token, as
    // are internal quantities and macros.
    if (g->cursym > 0 && g->cursym <= kLastSymbol && g->curcmd == C::tagtoken &&
        g->curmod != null)
      MFDisplay::dispvar(g->curmod);
    else T::disptoken();
    getxnext();
  } while (g->curcmd == C::comma);
}

// Every interesting dependent variable with its dependency list.
void DoShowDependencies() {
  // Dependent variables form a ring that starts and ends at dephead.
  halfword p = link(MFMemory::dephead);
  while (p != MFMemory::dephead) {
    if (V::interesting(p)) {
      MFPrint::printnl(S::empty);
      MFDisplay::printvariablename(p);
      if (type(p) == C::dependent) MFPrint::printchar('=');
      else print(S::spacedequals);
      MFDisplay::printdependency(V::deplist(p), type(p));
    }
    // The way to the next variable leads through this one's dependency list: its last node has a
    // null info, and that node's link is the next variable.
    p = V::deplist(p);
    while (info(p) != null) p = link(p);
    p = link(p);
  }
  getxnext();
}

void DoMode() {
  // Done while the old selector still applies, before output may be switched off.
  MFPrint::println();
  g->interaction = g->curmod;
  g->selector = g->interaction == MFGlobals::batchmode ? MFGlobals::noprint : MFGlobals::termonly;
  // Adding 2 turns noprint into logonly and termonly into termandlog, so the selector codes must
  // keep that spacing.
  if (g->logopened) g->selector += 2;
  getxnext();
}

void DoSave() {
  do {
    MFScanner::getsymbol();
    V::savevariable(g->cursym);
    getxnext();
  } while (g->curcmd == C::comma);
}

void CommandStatement() {
  if (g->internal[C::tracingcommands] > 0) T::showcmdmod(g->curcmd, g->curmod);
  switch (g->curcmd) {
    case C::typename_: dotypedeclaration(); break;
    case C::macrodef:
      // The modifiers are ordered: above vardef come operator definitions, between enddef and
      // vardef the ordinary ones. A stray enddef does nothing here and stays in curcmd, so
      // dostatement reports it as extra tokens.
      if (g->curmod > C::vardef) MFMacros::makeopdef();
      else if (g->curmod > C::enddef) MFMacros::scandef();
      break;
    case C::savecommand: DoSave(); break;
    case C::interimcommand: dointerim(); break;
    case C::letcommand: dolet(); break;
    case C::newinternal: donewinternal(); break;
    case C::showcommand: doshowwhatever(); break;
    case C::addtocommand: MFOutputCommands::doaddto(); break;
    case C::shipoutcommand: MFOutputCommands::doshipout(); break;
    case C::displaycommand: MFOutputCommands::dodisplay(); break;
    case C::openwindow: MFOutputCommands::doopenwindow(); break;
    case C::cullcommand: MFOutputCommands::docull(); break;
    case C::everyjobcommand:
      MFScanner::getsymbol();
      // The symbol is stored without being expanded or run.
      g->startsym = g->cursym;
      getxnext();
      break;
    case C::messagecommand: domessage(); break;
    case C::tfmcommand: MFOutputCommands::dotfmcommand(); break;
    case C::specialcommand: MFOutputCommands::dospecial(); break;
    case C::modecommand: DoMode(); break;
    case C::delimiters: defdelims(); break;
    case C::protectioncommand: doprotection(); break;
    case C::randomseed: dorandomseed(); break;
    default: break;
  }
  g->curtype = C::vacuous;
}

}  // namespace

void maincontrol() {
  do {
    dostatement();
    // An endgroup arriving here has no open group. After the report, the next dostatement reads
    // past it.
    if (g->curcmd == C::endgroup) {
      printerr(S::extraendgroup);
      help({S::extraendgrouphelp1, S::extraendgrouphelp2});
      MFPrint::flusherror(0);
    }
  } while (g->curcmd != C::stop);
}

void dostatement() {
  // With no value yet, a group that ends after an empty statement yields a vacuous expression.
  g->curtype = C::vacuous;
  getxnext();
  // Codes above plusorminus cannot begin a statement, except that a semicolon, endgroup or stop
  // makes an empty one. From there down to typename_ an expression begins, and at typename_ or
  // below a command.
  if (g->curcmd > C::plusorminus) {
    if (g->curcmd < C::semicolon) {
      printerr(S::statementcantbegin);
      T::printcmdmod(g->curcmd, g->curmod);
      MFPrint::printchar('\'');
      help({S::badstatementhelp1, S::badstatementhelp2, S::badstatementhelp3,
            S::badstatementhelp4, S::badstatementhelp5});
      MFPrint::backerror();
      // Reads the token that backerror put back, or what replaced it, so the test for extra tokens
      // below sees what really comes next.
      getxnext();
    }
  } else if (g->curcmd > C::typename_) {
    ExpressionStatement();
  } else {
    CommandStatement();
  }
  if (g->curcmd < C::semicolon) {
    printerr(S::extratokens);
    help({S::extratokenshelp1, S::extratokenshelp2, S::extratokenshelp3, S::extratokenshelp4,
          S::extratokenshelp5, S::extratokenshelp6});
    MFPrint::backerror();
    FlushTokensUntil(C::semicolon);
  }
  // The error count applies to one statement, so it starts again at zero.
  g->errorcount = 0;
}

void doequation() {
  // The left side is stashed as a capsule because scanning the right side overwrites the current
  // expression.
  halfword lhs = V::stashcurexp();
  ScanRightSide();
  if (g->internal[C::tracingcommands] > kTraceEquations) {
    MFPrint::begindiagnostic();
    MFPrint::printnl(S::equationopen);
    MFDisplay::printexp(lhs, 0);
    print(S::equationmiddle);
    MFDisplay::printexp(null, 0);
    print(S::equationclose);
    MFPrint::enddiagnostic(false);
  }
  // An unknown path equated to a pair: the pair becomes the expression,
  // which makeeq changes into a path.
  if (g->curtype == C::unknownpath && type(lhs) == C::pairtype) {
    halfword p = V::stashcurexp();
    V::unstashcurexp(lhs);
    lhs = p;
  }
  MFDependencies::makeeq(lhs);
}

void doassignment() {
  // A left side that is not a token list is a value or a constant and cannot be assigned to. After
  // the error, the := is handled as if it were =.
  if (g->curtype != C::tokenlist) {
    experr(S::improperassignment);
    help({S::improperassignmenthelp1, S::improperassignmenthelp2});
    MFPrint::error();
    doequation();
    return;
  }
  // The token list passes from the current expression to this method, which must free it at the
  // end. Marking curtype vacuous stops the scan that follows from treating the list as a live
  // value.
  halfword lhs = g->curexp;
  g->curtype = C::vacuous;
  ScanRightSide();
  if (g->internal[C::tracingcommands] > kTraceEquations) TraceAssignment(lhs);
  if (info(lhs) > kLastSymbol) AssignInternal(lhs);
  else AssignVariable(lhs);
  MFMemory::flushnodelist(lhs);
}

halfword scandeclaredvariable() {
  MFScanner::getsymbol();
  halfword x = g->cursym;
  // A symbol with another meaning, such as a macro, gives it up to become a variable name.
  if (g->curcmd != C::tagtoken) V::clearsymbol(x, false);
  halfword h = getavail();
  info(h) = x;
  halfword t = h;
  for (;;) {
    getxnext();
    // A number, string or capsule is not part of a declared name. It stays in curcmd for the
    // caller to judge.
    if (g->cursym == 0) break;
    if (g->curcmd != C::tagtoken && g->curcmd != C::internalquantity) {
      if (g->curcmd != C::leftbracket) break;
      // [] is the collective subscript; anything else in brackets ends
      // the name, with the bracket read again.
      halfword l = g->cursym;
      getxnext();
      if (g->curcmd != C::rightbracket) {
        T::backinput();
        g->cursym = l;
        g->curcmd = C::leftbracket;
        break;
      }
      // Zero in a node stands for the collective subscript, so x[]a becomes the three nodes x, 0,
      // a.
      g->cursym = 0;
    }
    link(t) = getavail();
    t = link(t);
    info(t) = g->cursym;
  }
  // This tests the table and not curcmd, which also catches a symbol that is outer or was
  // redefined while getxnext expanded the suffix. After this the root can be created, so callers
  // may use the equivalent of x.
  if (MFHash::eqtype(x) != C::tagtoken) V::clearsymbol(x, false);
  if (MFHash::equiv(x) == null) V::newroot(x);
  return h;
}

void dotypedeclaration() {
  // boolean, string, pen, path and picture declare unknowns of the type;
  // transform, pair and numeric values are their own unknown types.
  int32_t t = g->curmod >= C::transformtype ? g->curmod : g->curmod + 1;
  do {
    halfword p = scandeclaredvariable();
    // Older variables under the name are removed first; findvariable then makes or finds the node
    // for the new declaration. A null result means the name conflicts with an existing meaning.
    V::flushvariable(MFHash::equiv(info(p)), link(p), false);
    halfword q = V::findvariable(p);
    if (q != null) {
      type(q) = uint16_t(t);
      value(q) = null;
    } else {
      printerr(S::declaredconflicts);
      help({S::declaredhelp1, S::declaredhelp2});
      MFPrint::putgeterror();
    }
    MFMemory::flushlist(p);
    // Something other than a comma or a statement end follows the name, such as the 5 in x5.
    // Skipping to a comma lets the remaining names still be declared.
    if (g->curcmd < C::comma) {
      printerr(S::illegalsuffix);
      help({S::illegalsuffixhelp1, S::illegalsuffixhelp2, S::illegalsuffixhelp3,
            S::illegalsuffixhelp4, S::illegalsuffixhelp5});
      if (g->curcmd == C::numerictoken) g->helpline[2] = S::illegalsuffixnumeric;
      MFPrint::putgeterror();
      FlushTokensUntil(C::comma);
    }
  } while (!endofstatement());
}

void dolet() {
  MFScanner::getsymbol();
  halfword l = g->cursym;
  getxnext();
  if (g->curcmd != C::equals && g->curcmd != C::assignment) {
    MFPrint::missingerr('=');
    help({S::lethelp1, S::lethelp2, S::lethelp3});
    // The token read instead of the equals sign is put back, so it can serve as the right-hand
    // symbol.
    MFPrint::backerror();
  }
  MFScanner::getsymbol();
  switch (g->curcmd) {
    case C::definedmacro:
    case C::secondaryprimarymacro:
    case C::tertiarysecondarymacro:
    // The macro gains a reference before l is cleared. In let a = a both sides share one
    // definition, and clearing first could release it.
    case C::expressiontertiarymacro: ++info(g->curmod); break;
    default: break;
  }
  V::clearsymbol(l, false);
  // curcmd has no outertag, so the new name is not outer even when the original is.
  MFHash::eqtype(l) = g->curcmd;
  // A tag gets a null equivalent, so l becomes a fresh variable name and does not share the
  // other's variables.
  MFHash::equiv(l) = g->curcmd == C::tagtoken ? null : g->curmod;
  getxnext();
}

void defdelims() {
  MFScanner::getclearsymbol();
  halfword l = g->cursym;
  MFScanner::getclearsymbol();
  halfword r = g->cursym;
  MFHash::eqtype(l) = C::leftdelimiter;
  // The two symbols point at each other: a right delimiter's modifier is its left partner, which
  // is what checkdelimiter compares.
  MFHash::equiv(l) = r;
  MFHash::eqtype(r) = C::rightdelimiter;
  MFHash::equiv(r) = l;
  getxnext();
}

void doprotection() {
  int32_t m = g->curmod;
  do {
    MFScanner::getsymbol();
    // The code is read from the table because getsymbol has already stripped outertag from curcmd.
    // The comparisons below keep the tag from being added or removed twice when a symbol is named
    // again.
    int32_t t = MFHash::eqtype(g->cursym);
    if (m == 0) {
      if (t >= C::outertag) MFHash::eqtype(g->cursym) = t - C::outertag;
    } else if (t < C::outertag) {
      MFHash::eqtype(g->cursym) = t + C::outertag;
    }
    getxnext();
  } while (g->curcmd == C::comma);
}

void dorandomseed() {
  getxnext();
  if (g->curcmd != C::assignment) {
    MFPrint::missingerr(S::assignment);
    help({S::randomseedhelp});
    MFPrint::backerror();
  }
  getxnext();
  MFExpressions::scanexpression();
  if (g->curtype != C::known) {
    experr(S::unknownvalueignored);
    help({S::randomseedhelp1, S::randomseedhelp2});
    MFPrint::putgetflusherror(0);
    return;
  }
  MFArith::initrandoms(g->curexp);
  // The seed is recorded in the log alone, so the selector is narrowed to logonly for these lines
  // and restored afterwards; without an active log nothing is printed.
  if (g->selector == MFGlobals::logonly || g->selector == MFGlobals::termandlog) {
    int32_t oldsetting = g->selector;
    g->selector = MFGlobals::logonly;
    MFPrint::printnl(S::randomseedlog);
    MFPrint::printscaled(g->curexp);
    MFPrint::printchar('}');
    MFPrint::printnl(S::empty);
    g->selector = oldsetting;
  }
}

void donewinternal() {
  do {
    // Checked before the symbol is read or the index raised, so intptr stays within the arrays.
    if (g->intptr == MFGlobals::maxinternal)
      MFPrint::overflow(S::numberofinternals, MFGlobals::maxinternal);
    MFScanner::getclearsymbol();
    ++g->intptr;
    MFHash::eqtype(g->cursym) = C::internalquantity;
    // The index is the symbol's modifier and selects both arrays: if intptr was 41, the new
    // quantity is number 42, with intname[42] and internal[42] starting at 0.
    MFHash::equiv(g->cursym) = g->intptr;
    g->intname[size_t(g->intptr)] = MFHash::text(g->cursym);
    g->internal[size_t(g->intptr)] = 0;
    getxnext();
  } while (g->curcmd == C::comma);
}

void dointerim() {
  getxnext();
  if (g->curcmd != C::internalquantity) {
    printerr(S::thetoken);
    if (g->cursym == 0) print(S::capsuleinparens);
    else MFPrint::slowprint(MFHash::text(g->cursym));
    print(S::isntinternal);
    help({S::interimhelp});
    MFPrint::backerror();
  } else {
    // The old value is saved and the name put back, so the dostatement below reads name := value
    // as an ordinary assignment. It also reads the semicolon, which stays in curcmd and satisfies
    // the enclosing statement. After an error, the token put back simply begins a normal
    // statement.
    V::saveinternal(g->curmod);
    T::backinput();
  }
  dostatement();
}

void doshowwhatever() {
  switch (g->curmod) {
    case C::showtokencode: DoShowToken(); break;
    case C::showstatscode: DoShowStats(); break;
    case C::showcode: DoShow(); break;
    case C::showvarcode: DoShowVar(); break;
    case C::showdependenciescode: DoShowDependencies(); break;
    default: break;
  }
  if (g->internal[C::showstopping] <= 0) return;
  printerr(S::okword);
  // Below errorstopmode nobody reads the help, and the stop is not
  // counted as an error.
  if (g->interaction < MFGlobals::errorstopmode) {
    g->helpptr = 0;
    --g->errorcount;
  } else {
    help({S::showinghelp});
  }
  // With the semicolon already read, the statement is complete. Otherwise the following token must
  // be put back and fetched again around the stop.
  if (g->curcmd == C::semicolon) MFPrint::error();
  else MFPrint::putgeterror();
}

void domessage() {
  // Saved because scanning the expression overwrites curmod.
  int32_t m = g->curmod;
  getxnext();
  MFExpressions::scanexpression();
  if (g->curtype != C::stringtype) {
    experr(S::notastring);
    help({S::messagehelp});
    MFPrint::putgeterror();
  } else if (m == C::messagecode) {
    MFPrint::printnl(S::empty);
    MFPrint::slowprint(g->curexp);
  } else if (m == C::errmessagecode) {
    printerr(S::empty);
    MFPrint::slowprint(g->curexp);
    // Help set by errhelp takes precedence; 0 means there is none. Otherwise the long explanation
    // gives way to a short one once longhelpseen is set, which happens below errorstopmode.
    if (g->errhelp != 0) {
      g->useerrhelp = true;
    } else if (g->longhelpseen) {
      help({S::anothererrmessage});
    } else {
      if (g->interaction < MFGlobals::errorstopmode) g->longhelpseen = true;
      help({S::errmessagehelp1, S::errmessagehelp2, S::errmessagehelp3, S::errmessagehelp4});
    }
    MFPrint::putgeterror();
    // Reset at once, so later errors show their own help.
    g->useerrhelp = false;
  } else {
    if (g->errhelp != 0) MFPrint::deletestrref(g->errhelp);
    if (MFStrings::length(g->curexp) == 0) {
      g->errhelp = 0;
    } else {
      g->errhelp = g->curexp;
      // The stored help needs its own reference, since the flush at the end gives up the one held
      // by the current expression. An empty string clears the help instead.
      if (g->strref[g->errhelp] < MFGlobals::maxstrref) ++g->strref[g->errhelp];
    }
  }
  V::flushcurexp(0);
}

void checkcolon() {
  if (g->curcmd == C::colon) return;
  MFPrint::missingerr(':');
  help({S::colonhelp1, S::colonhelp2});
  // The token is put back, so the caller can go on as though the colon had been there.
  MFPrint::backerror();
}

void checkequals() {
  // Either sign is accepted, so := works where = is expected.
  if (g->curcmd == C::equals || g->curcmd == C::assignment) return;
  MFPrint::missingerr('=');
  help({S::equalshelp1, S::equalshelp2, S::equalshelp3, S::equalshelp4, S::equalshelp5});
  MFPrint::backerror();
}

void checkdelimiter(halfword ldelim, halfword rdelim) {
  // The match is made by the partner stored in curmod, not by the symbol, so the frozen right
  // delimiter inserted during recovery also counts.
  if (g->curcmd == C::rightdelimiter && g->curmod == ldelim) return;
  // If another token came, it is put back and the delimiter is assumed present. If the expected
  // symbol came but has lost its delimiter meaning, it is reported and still taken as the closing
  // one, so it is not put back.
  if (g->cursym != rdelim) {
    MFPrint::missingerr(MFHash::text(rdelim));
    help({S::nodelimiterhelp1, S::nodelimiterhelp2});
    MFPrint::backerror();
  } else {
    printerr(S::thetoken);
    MFPrint::slowprint(MFHash::text(rdelim));
    print(S::nolongerdelimiter);
    help({S::lostdelimiterhelp1, S::lostdelimiterhelp2, S::lostdelimiterhelp3});
    MFPrint::error();
  }
}

}  // namespace MFStatements
