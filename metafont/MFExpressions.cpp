#include "metafont/MFExpressions.h"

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
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFScanner.h"
#include "metafont/MFStatements.h"
#include "metafont/MFStrings.h"
#include "metafont/MFTokens.h"
#include "metafont/MFVariables.h"

namespace MFExpressions {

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
using MFScanner::getxnext;

constexpr int32_t kTracingCommands = 7;

void experr(strnumber s) { MFDisplay::disperr(null, s); }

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

namespace {

void GroupedPrimary() {
  halfword p = getavail();
  info(p) = 0;
  link(p) = g->saveptr;
  g->saveptr = p;
  int32_t groupline = g->line;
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
  V::unsave();
  if (g->internal[kTracingCommands] > 0) T::showcmdmod(g->curcmd, g->curmod);
}

void DelimitedPrimary() {
  halfword ldelim = g->cursym;
  halfword rdelim = g->curmod;
  getxnext();
  scanexpression();
  MFStatements::checkdelimiter(ldelim, rdelim);
}

}  // namespace

void badsubscript() {
  experr(S::impropersubscript);
  help({S::subscripthelp1, S::subscripthelp2, S::subscripthelp3});
  MFPrint::flusherror(0);
}

namespace {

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

// A variable, or a macro reached through one; true when a macro call
// began (the caller scans the primary again).
bool VariablePrimary(int32_t myvarflag) {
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
          return true;
        }
      }
    }
    getxnext();
    tail = t;
    if (g->curcmd == C::leftbracket) {
      getxnext();
      scanexpression();
      if (g->curcmd != C::rightbracket) {
        T::backinput();
        T::backexpr();
        g->curcmd = C::leftbracket;
        g->curmod = 0;
        g->cursym = MFHash::frozenleftbracket;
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
    return true;
  }
  halfword q = link(prehead);
  MFMemory::freeavail(prehead);
  if (g->curcmd == myvarflag) {
    g->curtype = C::tokenlist;
    g->curexp = q;
    return false;
  }
  halfword p = V::findvariable(q);
  if (p != null) {
    makeexpcopy(p);
  } else {
    obliterated(q);
    MFPrint::putgetflusherror(0);
  }
  MFMemory::flushnodelist(q);
  return false;
}

// Joins operands of one level: while the current token is an operator
// of the level (commands mincmd..maxcmd), the next operand is scanned and
// the operation done, or the operator macro (command maccmd) is called
// and the operand scanned again from its expansion. At the expression
// level an equals sign ends an assignment's left side, and the path
// operators are left to the path construction.
void JoinOperands(int32_t mincmd, int32_t maxcmd, int32_t maccmd, void (*operand)(),
                  int32_t myvarflag) {
  while (g->curcmd >= mincmd && g->curcmd <= maxcmd) {
    if (g->curcmd == C::equals && myvarflag == C::assignment) return;
    if (mincmd == C::leftbrace && g->curcmd < C::ampersand) return;
    halfword p = V::stashcurexp();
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
    } else {
      T::backinput();
      MFMacros::binarymac(p, c, macname);
      --info(c);
      getxnext();
      operand();
    }
  }
}

}  // namespace

// The dependency list p becomes the current expression's capsule.
void encapsulate(halfword p) {
  g->curexp = MFMemory::getnode(V::valuenodesize);
  type(g->curexp) = uint16_t(g->curtype);
  MFMemory::nametype(g->curexp) = C::capsule;
  MFDependencies::newdep(g->curexp, p);
}

// Part r of a new big node gets a copy of part q.
void install(halfword r, halfword q) {
  if (type(q) == C::known) {
    value(r) = value(q);
    type(r) = C::known;
  } else if (type(q) == C::independent) {
    halfword p = MFDependencies::singledependency(q);
    if (p == g->depfinal) {
      type(r) = C::known;
      value(r) = 0;
      MFMemory::freenode(p, V::valuenodesize);
    } else {
      type(r) = C::dependent;
      MFDependencies::newdep(r, p);
    }
  } else {
    type(r) = type(q);
    MFDependencies::newdep(r, MFDependencies::copydeplist(V::deplist(q)));
  }
}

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

void obliterated(halfword q) {
  MFPrint::printerr(S::variableword);
  T::showtokenlist(q, null, 1000, 0);
  print(S::obliterated);
  help({S::obliteratedhelp1, S::obliteratedhelp2, S::obliteratedhelp3});
}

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
      case C::futurepen: g->curexp = MFPaths::copypath(value(p)); return;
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
          MFMemory::freenode(q, V::valuenodesize);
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

void scanprimary() {
  int32_t myvarflag = g->varflag;
  g->varflag = 0;
  for (;;) {
    if (g->interrupt != 0 && g->OKtointerrupt) {
      T::backinput();
      MFPrint::checkinterrupt();
      getxnext();
    }
    switch (g->curcmd) {
      case C::leftdelimiter: DelimitedPrimary(); break;
      case C::begingroup: GroupedPrimary(); break;
      case C::stringtoken:
        g->curtype = C::stringtype;
        g->curexp = g->curmod;
        break;
      case C::numerictoken:
        g->curtype = C::known;
        g->curexp = g->curmod;
        break;
      case C::nullary: MFOperations::donullary(g->curmod); break;
      case C::unary:
      case C::plusorminus: {
        int32_t c = g->curmod;
        getxnext();
        scanprimary();
        MFOperations::dounary(c);
        return;
      }
      case C::strop: {
        getxnext();
        scansuffix();
        int32_t oldsetting = g->selector;
        g->selector = MFGlobals::newstring;
        T::showtokenlist(g->curexp, null, 100000, 0);
        T::flushtokenlist(g->curexp);
        g->curexp = MFStrings::makestring();
        g->selector = oldsetting;
        g->curtype = C::stringtype;
        return;
      }
      case C::internalquantity: {
        int32_t q = g->curmod;
        if (myvarflag == C::assignment) {
          getxnext();
          if (g->curcmd == C::assignment) {
            g->curexp = getavail();
            info(g->curexp) = q + MFGlobals::hashtop;
            g->curtype = C::tokenlist;
            return;
          }
          T::backinput();
        }
        g->curtype = C::known;
        g->curexp = g->internal[size_t(q)];
        break;
      }
      case C::capsuletoken: makeexpcopy(g->curmod); break;
      case C::tagtoken:
        if (VariablePrimary(myvarflag)) continue;
        return;
      default:
        badexp(S::aprimary);
        continue;
    }
    getxnext();
    return;
  }
}

void scansecondary() {
  if (g->curcmd < C::typename_ || g->curcmd > C::plusorminus) badexp(S::asecondary);
  scanprimary();
  JoinOperands(C::andcommand, C::secondarybinary, C::secondaryprimarymacro, scanprimary, 0);
}

void scantertiary() {
  if (g->curcmd < C::typename_ || g->curcmd > C::plusorminus) badexp(S::atertiary);
  scansecondary();
  JoinOperands(C::plusorminus, C::tertiarybinary, C::tertiarysecondarymacro, scansecondary, 0);
}

void scanexpression() {
  int32_t myvarflag = g->varflag;
  if (g->curcmd < C::typename_ || g->curcmd > C::plusorminus) badexp(S::an);
  scantertiary();
  JoinOperands(C::leftbrace, C::equals, C::expressiontertiarymacro, scantertiary, myvarflag);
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

namespace MFExpressions {

halfword tarnished(halfword p) {
  halfword q = value(p);
  halfword r = q + V::bignodesize(type(p));
  do {
    r -= 2;
    if (type(r) == C::independent) return 1;
  } while (r != q);
  return null;
}

bool nicepair(halfword p, int32_t t) {
  if (t != C::pairtype) return false;
  halfword q = value(p);
  return type(q) == C::known && type(q + 2) == C::known;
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

}  // namespace MFExpressions
