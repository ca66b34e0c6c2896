/*
 * Expands the macros, conditionals and loops of the token stream and builds the definitions that
 * this needs. The central dispatch is expand, which acts on curcmd and curmod and leaves its
 * result as new input levels. Definitions are token lists made by scantoks: a reference count, the
 * codes of the delimited parameters, a code for the undelimited part, then the body; macrocall
 * walks the same list to collect arguments and stack them. Open conditions and loops are kept on
 * two linked stacks, condptr and loopptr. A loop body ends in a frozen repeat token, which brings
 * control back through expand to resumeiteration until the values run out.
 */
#include "metafont/MFMacros.h"

#include "metafont/MFCommands.h"
#include "metafont/MFDisplay.h"
#include "metafont/MFExpressions.h"
#include "metafont/MFHash.h"
#include "metafont/MFMemory.h"
#include "metafont/MFNames.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFScanner.h"
#include "metafont/MFStatements.h"
#include "metafont/MFStrings.h"
#include "metafont/MFTokens.h"
#include "metafont/MFVariables.h"

namespace MFMacros {

namespace {

using MFGlobals::g;
namespace C = MFCommands;
namespace S = MFPool::S;
namespace T = MFTokens;
using MFMemory::getavail;
using MFMemory::getnode;
using MFMemory::info;
using MFMemory::link;
using MFMemory::nametype;
using MFMemory::null;
using MFMemory::type;
using MFMemory::value;
using MFPrint::help;
using MFPrint::print;
using MFPrint::printerr;
using MFScanner::getnext;
using MFScanner::getxnext;

constexpr int32_t kTracingCommands = 7;
constexpr int32_t kTracingMacros = 9;
constexpr int32_t kIfNodeSize = 2;
constexpr int32_t kLoopNodeSize = 2;
constexpr int32_t kProgressionNodeSize = 4;
// The value one in fixed point with 16 fraction bits, the scale of the internal quantities.
constexpr int32_t kUnity = 65536;

// Fields of condition, loop and progression nodes.
int32_t& iflinefield(halfword p) { return g->mem[p + 1].cint; }
// Tells the three kinds of loop apart: null is a list of values, null + 1 a loop without a
// variable, and a larger value points to a progression node.
halfword& looptype(halfword p) { return info(p + 1); }
halfword& looplist(halfword p) { return link(p + 1); }
// Address of the word holding looplist, so that link(looplistloc(p)) is looplist(p). It lets
// beginiteration treat the loop node as the head of its own list.
halfword looplistloc(halfword p) { return p + 1; }
int32_t& stepsize(halfword p) { return g->mem[p + 2].cint; }
int32_t& finalvalue(halfword p) { return g->mem[p + 3].cint; }

// The comparison is strict: a setting of exactly one does not switch this tracing on.
bool TracingCommands() { return g->internal[kTracingCommands] > kUnity; }

void CheckParamOverflow(int32_t k) {
  if (k == T::paramsize) MFPrint::overflow(S::parameterstacksize, T::paramsize);
}

// The node holds the state of the enclosing condition, saved by conditional; the state of the
// innermost one lives in ifline, curif and iflimit. Popping therefore overwrites those with the
// node's fields. The stack must not be empty.
void PopConditionStack() {
  halfword p = g->condptr;
  g->ifline = iflinefield(p);
  g->curif = nametype(p);
  g->iflimit = type(p);
  g->condptr = link(p);
  MFMemory::freenode(p, kIfNodeSize);
}

// Appends a new node of parameter code `code` to the parameter part q
// and a (symbol, code) pair to the substitution list r.
void AbsorbParameter(halfword& q, halfword& r, int32_t code) {
  link(q) = getavail();
  q = link(q);
  // One code carries both the kind and the number of a parameter. The same code goes into the
  // definition, where macrocall reads the kind, and into the substitution pair, from which
  // scantoks replaces the name in the body.
  info(q) = code;
  MFScanner::getsymbol();
  halfword p = getnode(MFMemory::tokennodesize);
  value(p) = code;
  info(p) = g->cursym;
  link(p) = r;
  r = p;
}

// A parameter of the undelimited kind: its substitution pair.
void PushSubstitution(halfword& r, int32_t code) {
  halfword p = getnode(MFMemory::tokennodesize);
  value(p) = code;
  MFScanner::getsymbol();
  info(p) = g->cursym;
  link(p) = r;
  r = p;
}

// The argument just scanned (curexp) is appended to the list.
void AppendArgument(halfword& arglist, halfword& tail, int32_t& n, int32_t code) {
  // An argument is either a token list, stored as it stands, or a value, which stashcurexp packs
  // up so that a single halfword can refer to it. The caller's arglist, tail and n all move along,
  // so tail is valid whenever arglist is not null.
  halfword p = getavail();
  if (g->curtype == C::tokenlist) info(p) = g->curexp;
  else info(p) = MFVariables::stashcurexp();
  if (g->internal[kTracingMacros] > 0) {
    MFPrint::begindiagnostic();
    T::printarg(info(p), n, code);
    MFPrint::enddiagnostic(false);
  }
  if (arglist == null) arglist = p;
  else link(tail) = p;
  tail = p;
  ++n;
}

void MissingRightDelimiter(halfword rdelim) {
  MFPrint::missingerr(MFHash::text(rdelim));
  help({S::endofparamlist1, S::endofparamlist2});
  MFPrint::backerror();
}

// Scans the delimited argument of parameter node r.
void ScanDelimitedArgument(halfword r, halfword& arglist, halfword& tail, int32_t& n,
                           halfword macroname, halfword& ldelim, halfword& rdelim) {
  // A comma left by the previous argument means that this one lies between the same delimiters, so
  // ldelim and rdelim keep their values. After a right delimiter a new opening one must follow;
  // hence a call may write (a,b) or (a)(b) for the same two parameters.
  if (g->curcmd != C::comma) {
    getxnext();
    if (g->curcmd != C::leftdelimiter) {
      printerr(S::missingargument);
      T::printmacroname(arglist, macroname);
      help({S::missingarghelp1, S::missingarghelp2, S::missingarghelp3});
      if (info(r) >= C::suffixbase) {
        g->curexp = null;
        g->curtype = C::tokenlist;
      } else {
        g->curexp = 0;
        g->curtype = C::known;
      }
      MFPrint::backerror();
      // Keeps macrocall from taking the old command for a comma; the next parameter, if there is
      // one, looks for an opening delimiter again.
      g->curcmd = C::rightdelimiter;
      AppendArgument(arglist, tail, n, info(r));
      return;
    }
    ldelim = g->cursym;
    rdelim = g->curmod;
  }
  if (info(r) >= C::textbase) {
    scantextarg(ldelim, rdelim);
  } else {
    getxnext();
    if (info(r) >= C::suffixbase) MFExpressions::scansuffix();
    else MFExpressions::scanexpression();
  }
  // The modifier of a right delimiter is its left partner, so this also catches a closing
  // delimiter of another pair.
  if (g->curcmd != C::comma && (g->curcmd != C::rightdelimiter || g->curmod != ldelim)) {
    // Looks one node ahead. If another delimited parameter follows, a comma is assumed and
    // scanning goes on inside the same delimiters; otherwise the closing delimiter is the one
    // reported missing.
    if (info(link(r)) >= C::exprbase) {
      MFPrint::missingerr(',');
      help({S::badcomma1, S::badcomma2, S::badcomma3});
      MFPrint::backerror();
      g->curcmd = C::comma;
    } else {
      MissingRightDelimiter(rdelim);
    }
  }
  AppendArgument(arglist, tail, n, info(r));
}

void ScanUndelimitedArgument(halfword r, halfword& arglist, halfword& tail, int32_t& n,
                             halfword macroname) {
  // A text argument is left out because scantextarg fetches its own first token, unexpanded. For
  // the others an equals or assignment sign before the argument is skipped, except before a
  // suffix.
  if (info(r) < C::textmacro) {
    getxnext();
    if (info(r) != C::suffixmacro && (g->curcmd == C::equals || g->curcmd == C::assignment))
      getxnext();
  }
  switch (info(r)) {
    case C::primarymacro: MFExpressions::scanprimary(); break;
    case C::secondarymacro: MFExpressions::scansecondary(); break;
    case C::tertiarymacro: MFExpressions::scantertiary(); break;
    case C::exprmacro: MFExpressions::scanexpression(); break;
    case C::ofmacro: {
      MFExpressions::scanexpression();
      // This kind takes two arguments. The first is appended here and the one after the connecting
      // word by the common code at the end, matching the two consecutive numbers scandef gives
      // them.
      AppendArgument(arglist, tail, n, 0);
      if (g->curcmd != C::oftoken) {
        MFPrint::missingerr(S::of);
        print(S::forword);
        T::printmacroname(arglist, macroname);
        help({S::ofhelp});
        MFPrint::backerror();
      }
      getxnext();
      MFExpressions::scanprimary();
      break;
    }
    case C::suffixmacro: {
      halfword ldelim = null, rdelim = null;
      if (g->curcmd == C::leftdelimiter) {
        ldelim = g->cursym;
        rdelim = g->curmod;
        getxnext();
      }
      MFExpressions::scansuffix();
      if (ldelim != null) {
        if (g->curcmd != C::rightdelimiter || g->curmod != ldelim) MissingRightDelimiter(rdelim);
        // Moves past the closing delimiter, so that here too curcmd is the token after the
        // argument, as the backinput below expects.
        getxnext();
      }
      break;
    }
    default: scantextarg(null, null); break;
  }
  // Every branch has read one token too far. It goes back to the input before macrocall opens the
  // body, and so is read after the body.
  T::backinput();
  AppendArgument(arglist, tail, n, info(r));
}

void ShowMacroCall(halfword defref, halfword arglist, halfword macroname, int32_t n) {
  MFPrint::begindiagnostic();
  MFPrint::println();
  T::printmacroname(arglist, macroname);
  if (n == 3) print(S::macrosuffix);
  T::showmacro(defref, null, 100000);
  if (arglist != null) {
    int32_t k = 0;
    halfword p = arglist;
    do {
      T::printarg(info(p), k, 0);
      ++k;
      p = link(p);
    } while (p != null);
  }
  MFPrint::enddiagnostic(false);
}

void TerminateConditional() {
  // The limit is the largest code now acceptable. It is ifcode while the condition is still being
  // evaluated, so any closing word met then points to a missing colon, which is inserted ahead of
  // that word. Otherwise the word is surplus and is dropped. An acceptable word ends the branch
  // that was taken, and the rest is skipped up to the matching end.
  if (g->curmod > g->iflimit) {
    if (g->iflimit == C::ifcode) {
      MFPrint::missingerr(':');
      T::backinput();
      g->cursym = MFHash::frozencolon;
      MFPrint::inserror();
    } else {
      printerr(S::extra);
      T::printcmdmod(C::fiorelse, g->curmod);
      help({S::extrafihelp});
      MFPrint::error();
    }
    return;
  }
  while (g->curmod != C::ficode) MFScanner::passtext();
  PopConditionStack();
}

// Leaves the innermost loop when the boolean expression is true. The loop body may be buried under
// files and token lists opened since, so input levels are closed until one holding a loop text has
// gone, and then stopiteration releases the loop.
void ExitTest() {
  MFExpressions::getboolean();
  if (TracingCommands()) T::showcmdmod(C::nullary, g->curexp);
  if (g->curexp == C::truecode) {
    if (g->loopptr == null) {
      printerr(S::noloop);
      help({S::noloophelp});
      if (g->curcmd == C::semicolon) MFPrint::error();
      else MFPrint::backerror();
      return;
    }
    halfword p = null;
    do {
      if (T::filestate()) {
        T::endfilereading();
      } else {
        // The start is noted before endtokenlist drops the level. It must be the body of the loop
        // on top of the stack; anything else means the input and the loop stack disagree, which is
        // fatal.
        if (T::tokentype() <= T::looptext) p = T::start();
        T::endtokenlist();
      }
    } while (p == null);
    if (p != info(g->loopptr)) MFPrint::fatalerror(S::loopconfusion);
    stopiteration();
  } else if (g->curcmd != C::semicolon) {
    MFPrint::missingerr(';');
    help({S::exitifhelp1, S::exitifhelp2});
    MFPrint::backerror();
  }
}

// Turns a string into input by copying it to the buffer as a one-line file. The token read beyond
// the string expression is put back first, so it comes after the text of the string. An empty
// string opens no level.
void ScanTokensCommand() {
  getxnext();
  MFExpressions::scanprimary();
  if (g->curtype != C::stringtype) {
    MFDisplay::disperr(null, S::notastring);
    help({S::scantokenshelp1, S::scantokenshelp2});
    MFPrint::putgetflusherror(0);
    return;
  }
  T::backinput();
  if (MFStrings::length(g->curexp) == 0) return;
  T::beginfilereading();
  T::name() = 2;
  // k is the position just after the text. With first = 100 and a length of 5, the text fills
  // 100..104, the closing percent sign goes to 105 and first becomes 106; so k itself has to lie
  // below bufsize.
  int32_t k = g->first + MFStrings::length(g->curexp);
  if (k >= g->maxbufstack) {
    if (k >= g->bufsize) {
      g->maxbufstack = g->bufsize;
      MFPrint::overflow(S::buffersize, g->bufsize);
    }
    g->maxbufstack = k + 1;
  }
  int32_t j = g->strstart[g->curexp];
  T::limit() = k;
  while (g->first < T::limit()) g->buffer[g->first++] = g->strpool[j++];
  g->buffer[T::limit()] = '%';
  g->first = T::limit() + 1;
  T::loc() = T::start();
  // The expression is released only now, since its characters were needed for the copy.
  MFVariables::flushcurexp(0);
}

}  // namespace

// Copies unexpanded tokens up to the matching terminator and returns the list, with tailend
// attached; an empty text returns tailend itself. Names found in substlist become parameter codes.
// The routine uses up substlist, so a caller must not touch it afterwards.
halfword scantoks(int32_t terminator, halfword substlist, halfword tailend, int32_t suffixcount) {
  halfword p = MFMemory::holdhead();
  int32_t balance = 1;
  link(MFMemory::holdhead()) = null;
  for (;;) {
    getnext();
    // Tokens with no symbol, such as numbers and strings, have nothing to match and are copied
    // directly.
    if (g->cursym > 0) {
      for (halfword q = substlist; q != null; q = link(q))
        if (info(q) == g->cursym) {
          g->cursym = value(q);
          // The name now means a parameter, whatever command it had before, so it must not be
          // mistaken for a terminator or a special token below.
          g->curcmd = C::relax;
          break;
        }
      if (g->curcmd == terminator) {
        // A positive modifier marks an opening word of the same command, so nested definitions or
        // loops are copied whole and just the outermost closing word ends the scan.
        if (g->curmod > 0) {
          ++balance;
        } else if (--balance == 0) {
          break;
        }
      } else if (g->curcmd == C::macrospecial) {
        // The token after a quote is fetched and copied without any of the tests above: a quoted
        // closing word does not end the text, and a quoted parameter name stays a name. Otherwise
        // modifier 1 becomes suffix parameter 0, modifier 2 parameter 1, and so on up to
        // suffixcount.
        if (g->curmod == C::quote) getnext();
        else if (g->curmod <= suffixcount) g->cursym = C::suffixbase - 1 + g->curmod;
      }
    }
    link(p) = T::curtok();
    p = link(p);
  }
  link(p) = tailend;
  MFMemory::flushnodelist(substlist);
  return link(MFMemory::holdhead());
}

// Collects an unexpanded text argument into curexp. With delimiters it runs to the matching right
// one, which is not copied. With null for both it stops at the first command above comma that lies
// outside a group; that token stays current, and the caller puts it back.
void scantextarg(halfword ldelim, halfword rdelim) {
  g->warninginfo = ldelim;
  g->scannerstatus = T::absorbing;
  halfword p = MFMemory::holdhead();
  int32_t balance = 1;
  link(MFMemory::holdhead()) = null;
  for (;;) {
    getnext();
    if (ldelim == 0) {
      if (g->curcmd > C::comma) {
        if (balance == 1) break;
        if (g->curcmd == C::endgroup) --balance;
      } else if (g->curcmd == C::begingroup) {
        ++balance;
      }
    } else if (g->curcmd == C::rightdelimiter) {
      // A pair of delimiters counts when it is the same pair; others are copied like ordinary
      // tokens. As left and right name each other in curmod, each test compares with the opposite
      // partner.
      if (g->curmod == ldelim && --balance == 0) break;
    } else if (g->curcmd == C::leftdelimiter && g->curmod == rdelim) {
      ++balance;
    }
    link(p) = T::curtok();
    p = link(p);
  }
  g->curexp = link(MFMemory::holdhead());
  g->curtype = C::tokenlist;
  g->scannerstatus = T::normal;
}

// Reads a macro definition, either of a plain symbol or of a variable. For parameters (expr x, y)
// followed by an undelimited suffix z, the list after the count holds exprbase, exprbase + 1,
// suffixmacro and then the body, in which z appears as suffixbase + 2.
void scandef() {
  int32_t m = g->curmod;
  int32_t c = C::generalmacro;
  int32_t n;
  link(MFMemory::holdhead()) = null;
  halfword q = getavail();
  info(q) = null;  // the reference count
  halfword r = null;
  if (m == C::startdef) {
    MFScanner::getclearsymbol();
    g->warninginfo = g->cursym;
    getnext();
    g->scannerstatus = T::opdefining;
    // n counts the implicit suffix parameters: none for a symbol, two for a variable macro, three
    // if the suffix mark follows its name. Explicit parameters are numbered from n on, and
    // macrocall must be handed the implicit ones in arglist.
    n = 0;
    MFHash::eqtype(g->warninginfo) = C::definedmacro;
    MFHash::equiv(g->warninginfo) = q;
  } else {
    halfword p = MFStatements::scandeclaredvariable();
    MFVariables::flushvariable(MFHash::equiv(info(p)), link(p), true);
    g->warninginfo = MFVariables::findvariable(p);
    MFMemory::flushlist(p);
    if (g->warninginfo == null) {
      printerr(S::alreadymacro);
      help({S::alreadymacrohelp1, S::alreadymacrohelp2});
      MFPrint::error();
      // The definition still has to be read to its end, so it is hung on a dummy variable, whose
      // token list is thrown away once the body has been scanned.
      g->warninginfo = MFMemory::badvardef;
    }
    g->scannerstatus = T::vardefining;
    n = 2;
    if (g->curcmd == C::macrospecial && g->curmod == C::macrosuffix) {
      n = 3;
      getnext();
    }
    // n is 2 or 3 here, giving unsuffixedmacro or the type after it.
    type(g->warninginfo) = uint16_t(C::unsuffixedmacro - 2 + n);
    value(g->warninginfo) = q;
  }
  int32_t k = n;
  if (g->curcmd == C::leftdelimiter) {
    do {
      halfword ldelim = g->cursym;
      halfword rdelim = g->curmod;
      getnext();
      int32_t base;
      // Codes from exprbase up are the kinds allowed between delimiters; smaller ones are
      // themselves codes of undelimited kinds, as the branch further down uses them.
      if (g->curcmd == C::paramtype && g->curmod >= C::exprbase) {
        base = g->curmod;
      } else {
        printerr(S::missingparamtype);
        help({S::missingparamtypehelp});
        MFPrint::backerror();
        base = C::exprbase;
      }
      do {
        AbsorbParameter(q, r, base + k);
        CheckParamOverflow(k);
        ++k;
        getnext();
      } while (g->curcmd == C::comma);
      MFStatements::checkdelimiter(ldelim, rdelim);
      getnext();
    } while (g->curcmd == C::leftdelimiter);
  }
  if (g->curcmd == C::paramtype) {
    int32_t code;
    if (g->curmod < C::exprbase) {
      c = g->curmod;
      code = C::exprbase + k;
    } else {
      code = g->curmod + k;
      if (g->curmod == C::exprbase) c = C::exprmacro;
      else if (g->curmod == C::suffixbase) c = C::suffixmacro;
      else c = C::textmacro;
    }
    CheckParamOverflow(k);
    ++k;
    PushSubstitution(r, code);
    getnext();
    if (c == C::exprmacro && g->curcmd == C::oftoken) {
      c = C::ofmacro;
      CheckParamOverflow(k);
      PushSubstitution(r, C::exprbase + k);
      getnext();
    }
  }
  MFStatements::checkequals();
  halfword p = getavail();
  info(p) = c;
  link(q) = p;
  if (m == C::startdef) {
    link(p) = scantoks(C::macrodef, r, null, n);
  } else {
    // The body of a variable macro is framed by the two tokens bgloc and egloc. The second is
    // passed as the tail, so scantoks attaches it after the last body token.
    q = getavail();
    info(q) = g->bgloc;
    link(p) = q;
    p = getavail();
    info(p) = g->egloc;
    link(q) = scantoks(C::macrodef, r, p, n);
  }
  if (g->warninginfo == MFMemory::badvardef) T::flushtokenlist(value(MFMemory::badvardef));
  g->scannerstatus = T::normal;
  getxnext();
}

// Defines a binary operator: left operand, operator name, right operand, then the body. The
// operands become expression parameters 0 and 1, the order in which binarymac lists them. Since
// both are known at the time of a call, the definition has no parameter nodes and macrocall scans
// nothing more.
void makeopdef() {
  int32_t m = g->curmod;
  MFScanner::getsymbol();
  halfword q = getnode(MFMemory::tokennodesize);
  info(q) = g->cursym;
  value(q) = C::exprbase;
  MFScanner::getclearsymbol();
  g->warninginfo = g->cursym;
  MFScanner::getsymbol();
  halfword p = getnode(MFMemory::tokennodesize);
  info(p) = g->cursym;
  value(p) = C::exprbase + 1;
  link(p) = q;
  getnext();
  MFStatements::checkequals();
  g->scannerstatus = T::opdefining;
  q = getavail();
  info(q) = null;
  halfword r = getavail();
  link(q) = r;
  info(r) = C::generalmacro;
  link(r) = scantoks(C::macrodef, p, null, 0);
  g->scannerstatus = T::normal;
  // The modifier of the defining command, saved at the start, becomes the command code of the new
  // operator; curmod has long been overwritten.
  MFHash::eqtype(g->warninginfo) = m;
  MFHash::equiv(g->warninginfo) = q;
  getxnext();
}

// Collects the arguments missing from arglist, then makes the body the current input with all
// arguments on the parameter stack. The list given may already hold suffixes or operands; it is
// used up by the call.
void macrocall(halfword defref, halfword arglist, halfword macroname) {
  halfword r = link(defref);
  // This call's own reference keeps the definition in being while its body is read, even if the
  // macro is redefined meanwhile.
  ++info(defref);
  int32_t n = 0;
  halfword tail = null;
  if (arglist != null) {
    n = 1;
    tail = arglist;
    while (link(tail) != null) {
      ++n;
      tail = link(tail);
    }
  }
  if (g->internal[kTracingMacros] > 0) ShowMacroCall(defref, arglist, macroname, n);
  halfword ldelim = null, rdelim = null;
  // Any command other than a comma will do: it makes the first delimited parameter look for an
  // opening delimiter.
  g->curcmd = C::comma + 1;
  // Parameter nodes have codes from exprbase up; the first smaller code is the one for the
  // undelimited part and ends the list.
  while (info(r) >= C::exprbase) {
    ScanDelimitedArgument(r, arglist, tail, n, macroname, ldelim, rdelim);
    r = link(r);
  }
  if (g->curcmd == C::comma) {
    printerr(S::toomanyarguments);
    T::printmacroname(arglist, macroname);
    MFPrint::printchar(';');
    MFPrint::printnl(S::missingquoteindented);
    MFPrint::slowprint(MFHash::text(rdelim));
    print(S::hasbeeninserted);
    help({S::toomanyhelp1, S::toomanyhelp2, S::toomanyhelp3});
    MFPrint::error();
  }
  if (info(r) != C::generalmacro) ScanUndelimitedArgument(r, arglist, tail, n, macroname);
  r = link(r);
  T::popfinished();
  // Room for all n arguments is checked at once, so the copying loop below needs no test.
  if (g->paramptr + n > g->maxparamstack) {
    g->maxparamstack = g->paramptr + n;
    if (g->maxparamstack > T::paramsize) MFPrint::overflow(S::parameterstacksize, T::paramsize);
  }
  T::begintokenlist(defref, T::macro);
  T::name() = macroname;
  T::loc() = r;
  if (n > 0) {
    halfword p = arglist;
    do {
      g->paramstack[size_t(g->paramptr++)] = info(p);
      p = link(p);
    } while (p != null);
    MFMemory::flushlist(arglist);
  }
}

// The left operand p and the current expression become a list of two arguments for the operator
// definition c, n being the name shown in messages.
void binarymac(halfword p, halfword c, halfword n) {
  halfword q = getavail();
  halfword r = getavail();
  link(q) = r;
  info(q) = p;
  info(r) = MFVariables::stashcurexp();
  macrocall(c, q, n);
}

void stackargument(halfword p) {
  if (g->paramptr == g->maxparamstack) {
    ++g->maxparamstack;
    if (g->maxparamstack > T::paramsize) MFPrint::overflow(S::parameterstacksize, T::paramsize);
  }
  g->paramstack[size_t(g->paramptr++)] = p;
}

void expand() {
  MFPrint::DepthGuard depth;
  if (TracingCommands() && g->curcmd != C::definedmacro) T::showcmdmod(g->curcmd, g->curmod);
  switch (g->curcmd) {
    case C::iftest: conditional(); break;
    case C::fiorelse: TerminateConditional(); break;
    case C::input:
      if (g->curmod > 0) g->forceeof = true;
      else MFNames::startinput();
      break;
    case C::iteration:
      if (g->curmod == C::endfor) {
        printerr(S::extraendfor);
        help({S::extraendforhelp1, S::extraendforhelp2});
        MFPrint::error();
      } else {
        beginiteration();
      }
      break;
    case C::repeatloop:
      // Comes before resumeiteration, which may free the finished body or start it again.
      T::popfinished();
      if (g->loopptr == null) {
        printerr(S::lostloop);
        help({S::lostloophelp1, S::lostloophelp2});
        MFPrint::error();
      } else {
        resumeiteration();
      }
      break;
    case C::exittest: ExitTest(); break;
    case C::relax: break;
    case C::expandafter: {
      getnext();
      halfword p = T::curtok();
      getnext();
      // Commands below displaycommand can be expanded. The second token is expanded one step, or
      // put back if it cannot be, and then the first token p is placed in front of the result.
      if (g->curcmd < C::displaycommand) expand();
      else T::backinput();
      T::backlist(p);
      break;
    }
    case C::scantokens: ScanTokensCommand(); break;
    case C::definedmacro: macrocall(g->curmod, null, g->cursym); break;
    default: break;
  }
}

// Saves the enclosing condition, then tries the branches in turn. It returns either at the start
// of the branch to be read, leaving the condition open for TerminateConditional, or with the
// condition popped when no branch applied.
void conditional() {
  halfword p = getnode(kIfNodeSize);
  link(p) = g->condptr;
  type(p) = uint16_t(g->iflimit);
  nametype(p) = uint16_t(g->curif);
  iflinefield(p) = g->ifline;
  g->condptr = p;
  g->iflimit = C::ifcode;
  g->ifline = g->line;
  g->curif = C::ifcode;
  // Evaluating the expression expands tokens and can open further conditions, so this one must be
  // recognised by its node instead of being taken for the top of the stack.
  halfword savecondptr = g->condptr;
  int32_t newiflimit;
  bool evaluate = true;
  for (;;) {
    if (evaluate) {
      MFExpressions::getboolean();
      newiflimit = C::elseifcode;
      if (TracingCommands()) {
        MFPrint::begindiagnostic();
        print(g->curexp == C::truecode ? S::truebraces : S::falsebraces);
        MFPrint::enddiagnostic(false);
      }
    }
    MFStatements::checkcolon();
    if (g->curexp == C::truecode) {
      changeiflimit(newiflimit, savecondptr);
      return;
    }
    for (;;) {
      MFScanner::passtext();
      // Skipped text has stopped at a closing word. If inner conditions are still open, the word
      // belongs to the innermost, which is popped when this is its end.
      if (g->condptr == savecondptr) break;
      if (g->curmod == C::ficode) PopConditionStack();
    }
    g->curif = g->curmod;
    g->ifline = g->line;
    if (g->curmod == C::ficode) {
      PopConditionStack();
      return;
    }
    if (g->curmod == C::elseifcode) {
      evaluate = true;
      continue;
    }
    // The last alternative counts as a true branch with no expression to read: the next token must
    // be the colon, and afterwards just the end of the condition is acceptable.
    g->curexp = C::truecode;
    newiflimit = C::ficode;
    getxnext();
    evaluate = false;
  }
}

// The limit of the top condition is in iflimit, while that of a lower one was saved in the node
// directly above it. So for a buried p the search looks for the node whose link is p and changes
// the type there.
void changeiflimit(int32_t l, halfword p) {
  if (p == g->condptr) {
    g->iflimit = l;
    return;
  }
  for (halfword q = g->condptr;; q = link(q)) {
    if (q == null) MFPrint::confusion(S::ifword);
    if (link(q) == p) {
      type(q) = uint16_t(l);
      return;
    }
  }
}

void beginiteration() {
  int32_t m = g->curmod;
  // The loop's own symbol is kept for warninginfo, because getsymbol is about to replace cursym.
  halfword n = g->cursym;
  halfword s = getnode(kLoopNodeSize);
  halfword p = null;
  if (m == C::startforever) {
    looptype(s) = null + 1;
    getxnext();
  } else {
    MFScanner::getsymbol();
    p = getnode(MFMemory::tokennodesize);
    info(p) = g->cursym;
    value(p) = m;
    getxnext();
    if (g->curcmd != C::equals && g->curcmd != C::assignment) {
      MFPrint::missingerr('=');
      help({S::loopequals1, S::loopequals2, S::loopequals3});
      MFPrint::backerror();
    }
    looptype(s) = null;
    halfword q = looplistloc(s);
    link(q) = null;
    do {
      getxnext();
      if (m != C::exprbase) {
        MFExpressions::scansuffix();
      } else {
        // An empty place in the list is skipped; continue goes to the test for a comma at the
        // bottom, so a colon here ends the list.
        if (g->curcmd >= C::colon && g->curcmd <= C::comma) continue;
        MFExpressions::scanexpression();
        // A progression is recognised just after the first value, while the list is still empty,
        // and it ends the header.
        if (g->curcmd == C::steptoken && q == looplistloc(s)) {
          if (g->curtype != C::known) badfor(S::initialvalue);
          halfword pp = getnode(kProgressionNodeSize);
          value(pp) = g->curexp;
          getxnext();
          MFExpressions::scanexpression();
          if (g->curtype != C::known) badfor(S::stepsize);
          stepsize(pp) = g->curexp;
          if (g->curcmd != C::untiltoken) {
            MFPrint::missingerr(S::until);
            help({S::untilhelp1, S::untilhelp2});
            MFPrint::backerror();
          }
          getxnext();
          MFExpressions::scanexpression();
          if (g->curtype != C::known) badfor(S::finalvalue);
          finalvalue(pp) = g->curexp;
          looptype(s) = pp;
          break;
        }
        g->curexp = MFVariables::stashcurexp();
      }
      link(q) = getavail();
      q = link(q);
      info(q) = g->curexp;
      // The value now belongs to the list, so the current expression is marked as empty.
      g->curtype = C::vacuous;
    } while (g->curcmd == C::comma);
  }
  if (g->curcmd != C::colon) {
    MFPrint::missingerr(':');
    help({S::loopcolon1, S::loopcolon2, S::loopcolon3});
    MFPrint::backerror();
  }
  halfword q = getavail();
  info(q) = MFHash::frozenrepeatloop;
  g->scannerstatus = T::loopdefining;
  g->warninginfo = n;
  // The loop variable, if there is one, becomes parameter 0. The repeat token is attached as the
  // tail, so reading the body to its end leads back to expand.
  info(s) = scantoks(C::iteration, p, q, 0);
  g->scannerstatus = T::normal;
  link(s) = g->loopptr;
  g->loopptr = s;
  resumeiteration();
}

namespace {

// Sets the value of progression p for the next iteration. A step that
// carries the value beyond the largest number carries it beyond any
// final value too: the progression is then made to end there, instead of
// wrapping round to the other end of the range.
void NextInProgression(halfword p) {
  // Computed in 64 bits so that the sum cannot overflow before it is tested. For instance
  // 2147483000 plus a step of 1000 exceeds 2147483647; the value then stays and the final value
  // becomes 2147482999, so the next round stops.
  const int64_t next = int64_t(g->curexp) + stepsize(p);
  if (next > INT32_MAX || next < INT32_MIN) {
    value(p) = g->curexp;
    finalvalue(p) = stepsize(p) > 0 ? g->curexp - 1 : g->curexp + 1;
    return;
  }
  value(p) = int32_t(next);
}

}  // namespace

// Starts the next round of the innermost loop, or ends the loop when its values are used up. For 1
// step 2 until 4 the body sees 1 and 3, and the value 5 ends it. A step of zero passes both tests,
// so such a loop needs another way out.
void resumeiteration() {
  halfword p = looptype(g->loopptr);
  halfword q;
  if (p > null + 1) {
    g->curexp = value(p);
    if ((stepsize(p) > 0 && g->curexp > finalvalue(p)) ||
        (stepsize(p) < 0 && g->curexp < finalvalue(p))) {
      stopiteration();
      return;
    }
    g->curtype = C::known;
    q = MFVariables::stashcurexp();
    NextInProgression(p);
  } else if (p < null + 1) {
    p = looplist(g->loopptr);
    if (p == null) {
      stopiteration();
      return;
    }
    // The item leaves the list before its round begins and its value goes to the parameter stack,
    // so stopiteration will not release it a second time.
    looplist(g->loopptr) = link(p);
    q = info(p);
    MFMemory::freeavail(p);
  } else {
    T::begintokenlist(info(g->loopptr), T::forevertext);
    return;
  }
  T::begintokenlist(info(g->loopptr), T::looptext);
  stackargument(q);
  if (TracingCommands()) {
    MFPrint::begindiagnostic();
    MFPrint::printnl(S::loopvalue);
    // A link of voidlink marks a packed value; anything else is the token list of a suffix,
    // possibly empty.
    if (q != null && link(q) == T::voidlink) MFDisplay::printexp(q, 1);
    else T::showtokenlist(q, null, 50, 0);
    MFPrint::printchar('}');
    MFPrint::enddiagnostic(false);
  }
}

// Removes the innermost loop: its progression or the values not yet used, its body and its node.
// Leaving early is what makes unused values possible; they are values to recycle or suffix token
// lists to flush.
void stopiteration() {
  halfword p = looptype(g->loopptr);
  if (p > null + 1) {
    MFMemory::freenode(p, kProgressionNodeSize);
  } else if (p < null + 1) {
    halfword q = looplist(g->loopptr);
    while (q != null) {
      p = info(q);
      if (p != null) {
        if (link(p) == T::voidlink) {
          MFVariables::recyclevalue(p);
          MFMemory::freenode(p, MFVariables::valuenodesize);
        } else {
          T::flushtokenlist(p);
        }
      }
      p = q;
      q = link(q);
      MFMemory::freeavail(p);
    }
  }
  p = g->loopptr;
  g->loopptr = link(p);
  T::flushtokenlist(info(p));
  MFMemory::freenode(p, kLoopNodeSize);
}

// Reports a loop bound that is not a known number and puts 0 in its place, so that beginiteration
// can go on and store curexp as a number.
void badfor(strnumber s) {
  MFDisplay::disperr(null, S::improper);
  print(s);
  print(S::hasbeenreplacedby0);
  help({S::badforhelp1, S::badforhelp2, S::badforhelp3, S::helpzeroing});
  MFPrint::putgetflusherror(0);
}

}  // namespace MFMacros
