#include "metafont/MFExpressions.h"

#include <cstdlib>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFDependencies.h"
#include "metafont/MFDisplay.h"
#include "metafont/MFEdges.h"
#include "metafont/MFHash.h"
#include "metafont/MFMacros.h"
#include "metafont/MFMemory.h"
#include "metafont/MFNames.h"
#include "metafont/MFOperations.h"
#include "metafont/MFPaths.h"
#include "metafont/MFPens.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFScanner.h"
#include "metafont/MFStatements.h"
#include "metafont/MFStrings.h"
#include "metafont/MFTokens.h"
#include "metafont/MFVariables.h"
#include "support/TermIO.h"

namespace MFExpressions {

namespace {

using MFArith::unity;
using MFGlobals::g;
using MFGlobals::scaled;
using MFGlobals::strnumber;
namespace C = MFCommands;
namespace P = MFPaths;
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
using MFScanner::getxnext;

// The smallest tension a path join accepts (3/4).
constexpr scaled kMinTension = 3 * unity / 4;

void experr(strnumber s) { MFDisplay::disperr(null, s); }

bool BeginsPrimary(int32_t cmd) { return cmd >= C::typename_ && cmd <= C::plusorminus; }

// An arithmetic overflow noted since the last check is reported.
void CheckArith() {
  if (g->aritherror) MFArith::cleararith();
}

// The current token and a capsule holding the current expression go back
// to be read again, behind a left bracket that becomes the current token.
void PutBackBracketAndExpression() {
  T::backinput();
  T::backexpr();
  g->curcmd = C::leftbracket;
  g->curmod = 0;
  g->cursym = MFHash::frozenleftbracket;
}

}  // namespace

void badexp(strnumber s) {
  MFPrint::printerr(s);
  print(S::expressioncantbegin);
  T::printcmdmod(g->curcmd, g->curmod);
  MFPrint::printchar('\'');
  help({S::badexphelp1, S::badexphelp2, S::badexphelp3, S::badexphelp4});
  T::backinput();
  g->cursym = 0;
  g->curcmd = C::numerictoken;
  g->curmod = 0;
  MFPrint::inserror();
  int32_t saveflag = g->varflag;
  g->varflag = 0;
  getxnext();
  g->varflag = saveflag;
}

void badsubscript() {
  experr(S::impropersubscript);
  help({S::subscripthelp1, S::subscripthelp2, S::subscripthelp3});
  MFPrint::flusherror(0);
}

void obliterated(halfword q) {
  MFPrint::printerr(S::variablecap);
  T::showtokenlist(q, null, 1000, 0);
  print(S::obliterated);
  help({S::obliteratedhelp1, S::obliteratedhelp2, S::obliteratedhelp3, S::obliteratedhelp4,
        S::obliteratedhelp5});
}

// The dependency list p becomes the current expression's capsule.
void encapsulate(halfword p) {
  g->curexp = MFMemory::getnode(V::valuenodesize);
  type(g->curexp) = uint16_t(g->curtype);
  MFMemory::nametype(g->curexp) = C::capsule;
  MFDependencies::newdep(g->curexp, p);
}

namespace {

// Part r of a big node gets the value of the independent variable q: a
// known 0 when q has been dropped to a constant, else a dependency on q.
void InstallIndependent(halfword r, halfword q) {
  halfword p = MFDependencies::singledependency(q);
  if (p == g->depfinal) {
    type(r) = C::known;
    value(r) = 0;
    MFMemory::freenode(p, MFDependencies::depnodesize);
  } else {
    type(r) = C::dependent;
    MFDependencies::newdep(r, p);
  }
}

}  // namespace

void install(halfword r, halfword q) {
  if (type(q) == C::known) {
    value(r) = value(q);
    type(r) = C::known;
  } else if (type(q) == C::independent) {
    InstallIndependent(r, q);
  } else {
    type(r) = type(q);
    MFDependencies::newdep(r, MFDependencies::copydeplist(V::deplist(q)));
  }
}

void stashin(halfword p) {
  type(p) = uint16_t(g->curtype);
  if (g->curtype == C::known) {
    value(p) = g->curexp;
  } else {
    if (g->curtype == C::independent) {
      InstallIndependent(p, g->curexp);
      V::recyclevalue(g->curexp);
    } else {
      // p takes over the dependency list and its place in the ring.
      g->mem[p + 1] = g->mem[g->curexp + 1];
      link(V::prevdep(p)) = p;
    }
    MFMemory::freenode(g->curexp, V::valuenodesize);
  }
  g->curtype = C::vacuous;
}

void takepart(int32_t k) {
  halfword p = value(g->curexp);
  value(MFMemory::tempval) = p;
  type(MFMemory::tempval) = uint16_t(g->curtype);
  link(p) = MFMemory::tempval;
  MFMemory::freenode(g->curexp, V::valuenodesize);
  makeexpcopy(p + 2 * (k - C::xpart));
  V::recyclevalue(MFMemory::tempval);
}

halfword tarnished(halfword p) {
  halfword q = value(p);
  halfword r = q + V::bignodesize(type(p));
  do {
    r -= 2;
    if (type(r) == C::independent) return MFEdges::void_;
  } while (r != q);
  return null;
}

bool nicepair(halfword p, int32_t t) {
  if (t != C::pairtype) return false;
  halfword q = value(p);
  return type(q) == C::known && type(q + 2) == C::known;
}

void knownpair() { P::knownpair(); }

namespace {

// A pair or transform is copied part by part into a new capsule.
void CopyBigNode(halfword p) {
  if (value(p) == null) V::initbignode(p);
  halfword t = MFMemory::getnode(V::valuenodesize);
  MFMemory::nametype(t) = C::capsule;
  type(t) = uint16_t(g->curtype);
  V::initbignode(t);
  halfword q = value(p) + V::bignodesize(g->curtype);
  halfword r = value(t) + V::bignodesize(g->curtype);
  do {
    q -= 2;
    r -= 2;
    install(r, q);
  } while (q != value(p));
  g->curexp = t;
}

}  // namespace

void makeexpcopy(halfword p) {
  for (;;) {
    g->curtype = type(p);
    switch (g->curtype) {
      case C::vacuous:
      case C::booleantype:
      case C::known: g->curexp = value(p); return;
      case C::unknownboolean:
      case C::unknownstring:
      case C::unknownpen:
      case C::unknownpath:
      case C::unknownpicture: g->curexp = MFDependencies::newringentry(p); return;
      case C::stringtype:
        g->curexp = value(p);
        if (g->strref[g->curexp] < MFGlobals::maxstrref) ++g->strref[g->curexp];
        return;
      case C::pentype:
        g->curexp = value(p);
        ++info(g->curexp);
        return;
      case C::picturetype: g->curexp = MFEdges::copyedges(value(p)); return;
      case C::pathtype:
      case C::futurepen: g->curexp = P::copypath(value(p)); return;
      case C::transformtype:
      case C::pairtype: CopyBigNode(p); return;
      case C::dependent:
      case C::protodependent: encapsulate(MFDependencies::copydeplist(V::deplist(p))); return;
      case C::numerictype:
        // The variable becomes a new independent one and is copied as such.
        g->serialno += V::serialincrement;
        type(p) = C::independent;
        value(p) = g->serialno;
        continue;
      case C::independent: {
        halfword q = MFDependencies::singledependency(p);
        if (q == g->depfinal) {
          g->curtype = C::known;
          g->curexp = 0;
          MFMemory::freenode(q, MFDependencies::depnodesize);
        } else {
          g->curtype = C::dependent;
          encapsulate(q);
        }
        return;
      }
      default: MFPrint::confusion(S::copyword);
    }
  }
}

namespace {

// How a case of the primary scanner ends: the token after the primary
// still has to be read, it has been read already, or the primary is to
// be scanned again from the current token (a macro was expanded).
enum class PrimaryEnd { readnext, done, restart };

PrimaryEnd GroupedPrimary() {
  int32_t groupline = g->line;
  if (g->internal[C::tracingcommands] > 0) T::showcmdmod(g->curcmd, g->curmod);
  halfword p = getavail();
  info(p) = 0;
  link(p) = g->saveptr;
  g->saveptr = p;
  do MFStatements::dostatement();
  while (g->curcmd == C::semicolon);
  if (g->curcmd != C::endgroup) {
    MFPrint::printerr(S::groupbegun);
    MFPrint::printint(groupline);
    print(S::neverended);
    help({S::groupnotendedhelp1, S::groupnotendedhelp2});
    MFPrint::backerror();
    g->curcmd = C::endgroup;
  }
  // Unsaving may recycle independent variables and so change curtype.
  V::unsave();
  if (g->internal[C::tracingcommands] > 0) T::showcmdmod(g->curcmd, g->curmod);
  return PrimaryEnd::readnext;
}

// An expression in delimiters, or the pair (x, y) when a comma follows a
// numeric x.
PrimaryEnd DelimitedPrimary() {
  halfword ldelim = g->cursym;
  halfword rdelim = g->curmod;
  getxnext();
  scanexpression();
  if (g->curcmd != C::comma || g->curtype < C::known) {
    MFStatements::checkdelimiter(ldelim, rdelim);
    return PrimaryEnd::readnext;
  }
  halfword p = MFMemory::getnode(V::valuenodesize);
  type(p) = C::pairtype;
  MFMemory::nametype(p) = C::capsule;
  V::initbignode(p);
  halfword q = value(p);
  stashin(q);
  getxnext();
  scanexpression();
  if (g->curtype < C::known) {
    experr(S::nonnumericypart);
    help({S::nonnumericyhelp1, S::nonnumericyhelp2, S::nonnumericyhelp3, S::nonnumericyhelp4});
    MFPrint::putgetflusherror(0);
  }
  stashin(q + 2);
  MFStatements::checkdelimiter(ldelim, rdelim);
  g->curtype = C::pairtype;
  g->curexp = p;
  return PrimaryEnd::readnext;
}

// An operator applied to the primary that follows it.
PrimaryEnd UnaryPrimary() {
  int32_t c = g->curmod;
  getxnext();
  scanprimary();
  MFOperations::dounary(c);
  return PrimaryEnd::done;
}

// `str` and a suffix: the suffix's text as a string.
PrimaryEnd SuffixString() {
  getxnext();
  scansuffix();
  int32_t oldsetting = g->selector;
  g->selector = MFGlobals::newstring;
  T::showtokenlist(g->curexp, null, 100000, 0);
  T::flushtokenlist(g->curexp);
  g->curexp = MFStrings::makestring();
  g->selector = oldsetting;
  g->curtype = C::stringtype;
  return PrimaryEnd::done;
}

// An operator like `point`: an expression, `of` and a primary.
PrimaryEnd BinaryOfPrimary() {
  int32_t c = g->curmod;
  getxnext();
  scanexpression();
  if (g->curcmd != C::oftoken) {
    MFPrint::missingerr(S::of);
    print(S::forword);
    T::printcmdmod(C::primarybinary, c);
    help({S::ofhelp});
    MFPrint::backerror();
  }
  halfword p = V::stashcurexp();
  getxnext();
  scanprimary();
  MFOperations::dobinary(p, c);
  return PrimaryEnd::done;
}

// An internal quantity; on the left of an assignment its name alone.
PrimaryEnd InternalPrimary(int32_t myvarflag) {
  int32_t q = g->curmod;
  if (myvarflag == C::assignment) {
    getxnext();
    if (g->curcmd == C::assignment) {
      g->curexp = getavail();
      info(g->curexp) = q + MFGlobals::hashtop;
      g->curtype = C::tokenlist;
      return PrimaryEnd::done;
    }
    T::backinput();
  }
  g->curtype = C::known;
  g->curexp = g->internal[size_t(q)];
  return PrimaryEnd::readnext;
}

// A number, a fraction n/d, or either of them multiplying the primary
// that follows without an operator. A fraction below one in absolute
// value multiplies a numeric or pair with full precision.
PrimaryEnd NumericPrimary() {
  g->curexp = g->curmod;
  g->curtype = C::known;
  getxnext();
  scaled num = 0, denom = 0;
  if (g->curcmd == C::slash) {
    getxnext();
    if (g->curcmd != C::numerictoken) {
      // Not a fraction: the slash is the division operator.
      T::backinput();
      g->curcmd = C::slash;
      g->curmod = C::over;
      g->cursym = MFHash::frozenslash;
      return PrimaryEnd::done;
    }
    num = g->curexp;
    denom = g->curmod;
    if (denom == 0) {
      MFPrint::printerr(S::divisionbyzero);
      help({S::fractionbyzerohelp});
      MFPrint::error();
    } else {
      g->curexp = MFArith::makescaled(num, denom);
    }
    CheckArith();
    getxnext();
  }
  // A plus or minus after a number is an operator, never a factor.
  if (g->curcmd >= C::typename_ && g->curcmd < C::numerictoken) {
    halfword p = V::stashcurexp();
    scanprimary();
    if (std::abs(num) >= std::abs(denom) || g->curtype < C::pairtype) {
      MFOperations::dobinary(p, C::times);
    } else {
      MFOperations::fracmult(num, denom);
      MFMemory::freenode(p, V::valuenodesize);
    }
  }
  return PrimaryEnd::done;
}

// The approximate type of the variable named so far (the list after
// prehead), and the node q that carries it.
int32_t ApproximateType(halfword prehead, halfword& q) {
  halfword p = link(prehead);
  q = info(p);
  if (MFHash::eqtype(q) % C::outertag != C::tagtoken) return C::undefined;
  q = MFHash::equiv(q);
  if (q == null) return C::undefined;
  for (;;) {
    p = link(p);
    if (p == null) return type(q);
    if (type(q) != C::structured) return C::undefined;
    q = link(V::attrhead(q));
    if (p >= g->himemmin) {
      do q = link(q);
      while (V::attrloc(q) < info(p));
      if (V::attrloc(q) > info(p)) return C::undefined;
    }
  }
}

// A variable's value or, before the assignment token, its name; or a
// macro reached through a variable name, which is called (the primary is
// then scanned again from its expansion).
PrimaryEnd VariablePrimary(int32_t myvarflag) {
  halfword prehead = getavail();
  halfword tail = prehead;
  halfword posthead = null;
  halfword macroref = null;
  int32_t tt = C::vacuous;
  for (;;) {
    halfword t = T::curtok();
    link(tail) = t;
    if (tt != C::undefined) {
      halfword q;
      tt = ApproximateType(prehead, q);
      if (tt >= C::unsuffixedmacro) {
        link(tail) = null;
        if (tt > C::unsuffixedmacro) {
          // A suffixed macro: the tokens from t on become its suffix.
          posthead = getavail();
          tail = posthead;
          link(tail) = t;
          tt = C::undefined;
          macroref = value(q);
          ++info(macroref);
        } else {
          halfword p = getavail();
          info(prehead) = link(prehead);
          link(prehead) = p;
          info(p) = t;
          MFMacros::macrocall(value(q), prehead, null);
          getxnext();
          return PrimaryEnd::restart;
        }
      }
    }
    getxnext();
    tail = t;
    if (g->curcmd == C::leftbracket) {
      getxnext();
      scanexpression();
      if (g->curcmd != C::rightbracket) {
        PutBackBracketAndExpression();
      } else {
        if (g->curtype != C::known) badsubscript();
        g->curcmd = C::numerictoken;
        g->curmod = g->curexp;
        g->cursym = 0;
      }
    }
    if (g->curcmd > C::numerictoken || g->curcmd < C::internalquantity) break;
  }
  if (posthead != null) {
    // Arguments: the name before the macro, the macro's token, the suffix.
    T::backinput();
    halfword p = getavail();
    halfword q = link(posthead);
    info(prehead) = link(prehead);
    link(prehead) = posthead;
    info(posthead) = q;
    link(posthead) = p;
    info(p) = link(q);
    link(q) = null;
    MFMacros::macrocall(macroref, prehead, null);
    --info(macroref);
    getxnext();
    return PrimaryEnd::restart;
  }
  halfword q = link(prehead);
  MFMemory::freeavail(prehead);
  if (g->curcmd == myvarflag) {
    g->curtype = C::tokenlist;
    g->curexp = q;
    return PrimaryEnd::done;
  }
  halfword p = V::findvariable(q);
  if (p != null) {
    makeexpcopy(p);
  } else {
    obliterated(q);
    g->helpline[2] = S::suffixredefinedhelp1;
    g->helpline[1] = S::suffixredefinedhelp2;
    g->helpline[0] = S::suffixredefinedhelp3;
    MFPrint::putgetflusherror(0);
  }
  MFMemory::flushnodelist(q);
  return PrimaryEnd::done;
}

PrimaryEnd PrimaryByCommand(int32_t myvarflag) {
  switch (g->curcmd) {
    case C::leftdelimiter: return DelimitedPrimary();
    case C::begingroup: return GroupedPrimary();
    case C::stringtoken:
      g->curtype = C::stringtype;
      g->curexp = g->curmod;
      return PrimaryEnd::readnext;
    case C::numerictoken: return NumericPrimary();
    case C::nullary: MFOperations::donullary(g->curmod); return PrimaryEnd::readnext;
    case C::typename_:
    case C::unary:
    case C::cycle:
    case C::plusorminus: return UnaryPrimary();
    case C::strop: return SuffixString();
    case C::primarybinary: return BinaryOfPrimary();
    case C::internalquantity: return InternalPrimary(myvarflag);
    case C::capsuletoken: makeexpcopy(g->curmod); return PrimaryEnd::readnext;
    case C::tagtoken: return VariablePrimary(myvarflag);
    default: MFPrint::confusion(S::expword);
  }
  return PrimaryEnd::done;
}

// a[b,c] after a numeric a: b + a(c - b). Without the comma the bracket
// and b go back to be read again and the primary is a alone.
void Mediation() {
  halfword p = V::stashcurexp();
  getxnext();
  scanexpression();
  if (g->curcmd != C::comma) {
    PutBackBracketAndExpression();
    V::unstashcurexp(p);
    return;
  }
  halfword q = V::stashcurexp();
  getxnext();
  scanexpression();
  if (g->curcmd != C::rightbracket) {
    MFPrint::missingerr(']');
    help({S::mediationbrackethelp1, S::mediationbrackethelp2, S::pretendthere});
    MFPrint::backerror();
  }
  halfword r = V::stashcurexp();
  makeexpcopy(q);
  MFOperations::dobinary(r, C::minus);
  MFOperations::dobinary(p, C::times);
  MFOperations::dobinary(q, C::plus);
  getxnext();
}

}  // namespace

void scanprimary() {
  MFPrint::DepthGuard depth;
  int32_t myvarflag = g->varflag;
  g->varflag = 0;
  for (;;) {
    CheckArith();
    if (TermIO::Stopped()) g->interrupt = 1;
    if (g->interrupt != 0 && g->OKtointerrupt) {
      T::backinput();
      MFPrint::checkinterrupt();
      getxnext();
    }
    if (!BeginsPrimary(g->curcmd)) {
      badexp(S::aprimary);
      continue;
    }
    PrimaryEnd end = PrimaryByCommand(myvarflag);
    if (end == PrimaryEnd::restart) continue;
    if (end == PrimaryEnd::readnext) getxnext();
    if (g->curcmd == C::leftbracket && g->curtype >= C::known) Mediation();
    return;
  }
}

namespace {

// The operator in the current token (command d, operation or macro body
// c) after the left operand p, whose right operand the next operand
// scanner reads. True when it was an operator macro (command maccmd),
// which has been called: the caller scans its level again.
bool ApplyOperator(halfword p, int32_t maccmd, void (*operand)()) {
  int32_t c = g->curmod, d = g->curcmd;
  halfword macname = null;
  if (d == maccmd) {
    macname = g->cursym;
    ++info(c);
  }
  getxnext();
  operand();
  if (d != maccmd) {
    MFOperations::dobinary(p, c);
    return false;
  }
  T::backinput();
  MFMacros::binarymac(p, c, macname);
  --info(c);
  getxnext();
  return true;
}

// Joins operands of one level while the current token is an operator of
// the level (commands mincmd..maxcmd). True when an operator macro was
// called.
bool JoinOperands(int32_t mincmd, int32_t maxcmd, int32_t maccmd, void (*operand)()) {
  while (g->curcmd >= mincmd && g->curcmd <= maxcmd) {
    if (ApplyOperator(V::stashcurexp(), maccmd, operand)) return true;
  }
  return false;
}

}  // namespace

void scansecondary() {
  do {
    if (!BeginsPrimary(g->curcmd)) badexp(S::asecondary);
    scanprimary();
  } while (JoinOperands(C::andcommand, C::secondarybinary, C::secondaryprimarymacro, scanprimary));
}

void scantertiary() {
  do {
    if (!BeginsPrimary(g->curcmd)) badexp(S::atertiary);
    scansecondary();
    if (g->curtype == C::futurepen) MFPens::materializepen();
  } while (
      JoinOperands(C::plusorminus, C::tertiarybinary, C::tertiarysecondarymacro, scansecondary));
}

namespace {

// The state of a path under construction: its first and last knots, and
// the data of the join being read (the knot type after it, its given
// direction or curl x, and the tension or control point y before it).
struct PathBuilder {
  halfword p = null, q = null;
  int32_t d = 0;
  int32_t t = P::open;
  scaled x = 0, y = 0;
  bool cyclehit = false;
};

// The open partial path from p to its last knot, which is returned; a
// cycle is opened by repeating its first knot at the end.
halfword OpenPartialPath(halfword p) {
  halfword q = p;
  while (link(q) != p) q = link(q);
  if (P::lefttype(p) != P::endpoint) {
    halfword r = P::copyknot(p);
    link(q) = r;
    q = r;
  }
  P::lefttype(p) = P::open;
  P::righttype(q) = P::open;
  return q;
}

// A path operand from the current expression: a path itself, or a pair
// (any other value is reported by knownpair and taken as (0,0)).
halfword PathOperand() {
  if (g->curtype == C::pathtype) return g->curexp;
  return P::newknot();
}

// A known tension of at least 3/4 in the current expression, or 1.
void CheckTension() {
  if (g->curtype != C::known || g->curexp < kMinTension) {
    experr(S::impropertension);
    help({S::impropertensionhelp});
    MFPrint::putgetflusherror(unity);
  }
}

// One tension after `tension` or `and`, negative for `atleast`.
scaled ScanTension() {
  getxnext();
  int32_t kind = g->curcmd;
  if (kind == C::atleast) getxnext();
  scanprimary();
  CheckTension();
  if (kind == C::atleast) g->curexp = -g->curexp;
  return g->curexp;
}

// The tensions or control points of a `..` join, ending at the second
// pair of dots.
void JoinParameters(PathBuilder& b) {
  getxnext();
  if (g->curcmd == C::tension) {
    P::righttension(b.q) = ScanTension();
    b.y = P::righttension(b.q);
    if (g->curcmd == C::andcommand) b.y = ScanTension();
  } else if (g->curcmd == C::controls) {
    P::righttype(b.q) = P::explicit_;
    b.t = P::explicit_;
    getxnext();
    scanprimary();
    knownpair();
    P::rightx(b.q) = g->curx;
    P::righty(b.q) = g->cury;
    if (g->curcmd != C::andcommand) {
      b.x = P::rightx(b.q);
      b.y = P::righty(b.q);
    } else {
      getxnext();
      scanprimary();
      knownpair();
      b.x = g->curx;
      b.y = g->cury;
    }
  } else {
    P::righttension(b.q) = unity;
    b.y = unity;
    T::backinput();
    return;
  }
  if (g->curcmd != C::pathjoin) {
    MFPrint::missingerr(S::doubledot);
    help({S::pathjoinhelp});
    MFPrint::backerror();
  }
}

// A direction in braces before a join applies to both sides of knot q
// when its left side is still open.
void DirectionBeforeJoin(PathBuilder& b) {
  int32_t t = scandirection();
  if (t == P::open) return;
  P::righttype(b.q) = uint16_t(t);
  P::rightgiven(b.q) = g->curexp;
  if (P::lefttype(b.q) == P::open) {
    P::lefttype(b.q) = uint16_t(t);
    P::leftgiven(b.q) = g->curexp;
  }
}

// Joins the partial path pp..qq after the path so far; q becomes qq.
void JoinPartialPaths(PathBuilder& b, halfword pp, halfword qq) {
  halfword q = b.q;
  if (b.d == C::ampersand &&
      (P::xcoord(q) != P::xcoord(pp) || P::ycoord(q) != P::ycoord(pp))) {
    MFPrint::printerr(S::pathsdonttouch);
    help({S::pathsdonttouchhelp1, S::pathsdonttouchhelp2, S::pathsdonttouchhelp3});
    MFPrint::putgeterror();
    b.d = C::pathjoin;
    P::righttension(q) = unity;
    b.y = unity;
  }
  if (P::righttype(pp) == P::open && (b.t == P::curl || b.t == P::given)) {
    P::righttype(pp) = uint16_t(b.t);
    P::rightgiven(pp) = b.x;
  }
  if (b.d == C::ampersand) {
    // The splice: q takes over pp's right side and pp goes.
    if (P::lefttype(q) == P::open && P::righttype(q) == P::open) {
      P::lefttype(q) = P::curl;
      P::leftcurl(q) = unity;
    }
    if (P::righttype(pp) == P::open && b.t == P::open) {
      P::righttype(pp) = P::curl;
      P::rightcurl(pp) = unity;
    }
    P::righttype(q) = P::righttype(pp);
    link(q) = link(pp);
    P::rightx(q) = P::rightx(pp);
    P::righty(q) = P::righty(pp);
    MFMemory::freenode(pp, P::knotnodesize);
    if (qq == pp) qq = q;
  } else {
    if (P::righttype(q) == P::open &&
        (P::lefttype(q) == P::curl || P::lefttype(q) == P::given)) {
      P::righttype(q) = P::lefttype(q);
      P::rightgiven(q) = P::leftgiven(q);
    }
    link(q) = pp;
    P::lefty(pp) = b.y;
    if (b.t != P::open) {
      P::leftx(pp) = b.x;
      P::lefttype(pp) = uint16_t(b.t);
    }
  }
  b.q = qq;
}

// Ends the path: a cycle is closed already; open ends get curl 1.
void FinishPath(PathBuilder& b) {
  if (b.cyclehit) {
    if (b.d == C::ampersand) b.p = b.q;
  } else {
    P::lefttype(b.p) = P::endpoint;
    if (P::righttype(b.p) == P::open) {
      P::righttype(b.p) = P::curl;
      P::rightcurl(b.p) = unity;
    }
    P::righttype(b.q) = P::endpoint;
    if (P::lefttype(b.q) == P::open) {
      P::lefttype(b.q) = P::curl;
      P::leftcurl(b.q) = unity;
    }
    link(b.q) = b.p;
  }
  P::makechoices(b.p);
  g->curtype = C::pathtype;
  g->curexp = b.p;
}

// A path built from the stashed left operand and the joins that follow.
// False when the left operand is neither a pair nor a path: it becomes
// the current expression again and the expression ends there.
bool PathConstruction(halfword left) {
  PathBuilder b;
  V::unstashcurexp(left);
  if (g->curtype == C::pairtype) b.p = P::newknot();
  else if (g->curtype == C::pathtype) b.p = g->curexp;
  else return false;
  b.q = OpenPartialPath(b.p);
  for (;;) {
    if (g->curcmd == C::leftbrace) DirectionBeforeJoin(b);
    b.d = g->curcmd;
    if (b.d == C::pathjoin) JoinParameters(b);
    else if (b.d != C::ampersand) break;  // only a direction followed
    getxnext();
    if (g->curcmd == C::leftbrace) {
      b.t = scandirection();
      // A direction after explicit control points is superfluous.
      if (P::righttype(b.q) != P::explicit_) b.x = g->curexp;
      else b.t = P::explicit_;
    } else if (P::righttype(b.q) != P::explicit_) {
      b.t = P::open;
      b.x = 0;
    }
    halfword pp, qq;
    if (g->curcmd == C::cycle) {
      b.cyclehit = true;
      getxnext();
      pp = qq = b.p;
      if (b.d == C::ampersand && b.p == b.q) {
        b.d = C::pathjoin;
        P::righttension(b.q) = unity;
        b.y = unity;
      }
    } else {
      scantertiary();
      pp = PathOperand();
      qq = OpenPartialPath(pp);
    }
    JoinPartialPaths(b, pp, qq);
    if (b.cyclehit || g->curcmd < C::leftbrace || g->curcmd > C::ampersand) break;
  }
  FinishPath(b);
  return true;
}

}  // namespace

void scanexpression() {
  int32_t myvarflag = g->varflag;
  for (;;) {
    if (!BeginsPrimary(g->curcmd)) badexp(S::an);
    scantertiary();
    bool again = false;
    while (!again && g->curcmd >= C::leftbrace && g->curcmd <= C::equals) {
      // An equals sign ends the left side of an assignment.
      if (g->curcmd == C::equals && myvarflag == C::assignment) return;
      halfword p = V::stashcurexp();
      int32_t d = g->curcmd;
      if (d < C::ampersand ||
          (d == C::ampersand && (type(p) == C::pairtype || type(p) == C::pathtype))) {
        if (!PathConstruction(p)) return;
      } else {
        again = ApplyOperator(p, C::expressiontertiarymacro, scantertiary);
      }
    }
    if (!again) return;
  }
}

namespace {

// The current expression as a known coordinate of a direction; anything
// else is reported and taken as 0.
scaled KnownCoordinate(strnumber message, strnumber firsthelp) {
  if (g->curtype != C::known) {
    experr(message);
    help({firsthelp, S::nogoodhelp, S::usezerohelp, S::dependencieshelp1, S::dependencieshelp2});
    MFPrint::putgetflusherror(0);
  }
  return g->curexp;
}

}  // namespace

int32_t scandirection() {
  int32_t t;
  getxnext();
  if (g->curcmd == C::curlcommand) {
    getxnext();
    scanexpression();
    if (g->curtype != C::known || g->curexp < 0) {
      experr(S::impropercurl);
      help({S::impropercurlhelp});
      MFPrint::putgetflusherror(unity);
    }
    t = P::curl;
  } else {
    scanexpression();
    if (g->curtype > C::pairtype) {
      // Two numerics separated by a comma.
      g->curx = KnownCoordinate(S::undefinedxpart, S::undefinedxhelp);
      if (g->curcmd != C::comma) {
        MFPrint::missingerr(',');
        help({S::directioncommahelp1, S::directioncommahelp2});
        MFPrint::backerror();
      }
      getxnext();
      scanexpression();
      g->cury = KnownCoordinate(S::undefinedypart, S::undefinedyhelp);
    } else {
      knownpair();
    }
    if (g->curx == 0 && g->cury == 0) {
      t = P::open;
    } else {
      t = P::given;
      g->curexp = MFArith::narg(g->curx, g->cury);
    }
  }
  if (g->curcmd != C::rightbrace) {
    MFPrint::missingerr('}');
    help({S::directionbracehelp1, S::directionbracehelp2, S::pretendthere});
    MFPrint::backerror();
  }
  getxnext();
  return t;
}

void scansuffix() {
  halfword h = getavail();
  halfword t = h;
  for (;;) {
    if (g->curcmd == C::leftbracket) {
      getxnext();
      scanexpression();
      if (g->curtype != C::known) badsubscript();
      if (g->curcmd != C::rightbracket) {
        MFPrint::missingerr(']');
        help({S::subscriptbracket1, S::subscriptbracket2, S::subscriptbracket3});
        MFPrint::backerror();
      }
      g->curcmd = C::numerictoken;
      g->curmod = g->curexp;
    }
    halfword p;
    if (g->curcmd == C::numerictoken) {
      p = T::newnumtok(g->curmod);
    } else if (g->curcmd == C::tagtoken || g->curcmd == C::internalquantity) {
      p = getavail();
      info(p) = g->cursym;
    } else {
      break;
    }
    link(t) = p;
    t = p;
    getxnext();
  }
  g->curexp = link(h);
  MFMemory::freeavail(h);
  g->curtype = C::tokenlist;
}

void getboolean() {
  getxnext();
  scanexpression();
  if (g->curtype != C::booleantype) {
    experr(S::undefinedcondition);
    help({S::undefinedconditionhelp1, S::undefinedconditionhelp2});
    MFPrint::putgetflusherror(C::falsecode);
    g->curtype = C::booleantype;
  }
}

}  // namespace MFExpressions
