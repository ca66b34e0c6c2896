#include "metafont/MFStatements.h"

#include "metafont/MFCommands.h"
#include "metafont/MFDisplay.h"
#include "metafont/MFExpressions.h"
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

constexpr int32_t kTracingTitles = 1;
constexpr int32_t kShowstopping = 32;

bool endofstatement() { return g->curcmd > C::comma; }

void experr(strnumber s) { MFDisplay::disperr(null, s); }

void AssignInternal(halfword lhs) {
  int32_t k = info(lhs) - MFGlobals::hashtop;
  if (g->curtype == C::known) {
    g->internal[size_t(k)] = g->curexp;
    return;
  }
  experr(S::internalquantityquote);
  MFPrint::slowprint(g->intname[size_t(k)]);
  print(S::mustreceiveknown);
  help({S::internalhelp1, S::internalhelp2});
  MFPrint::putgeterror();
}

// The value of the current expression goes into variable p. Values that
// need the equation solver are refused by the first version.
void AssignVariable(halfword lhs) {
  halfword p = V::findvariable(lhs);
  if (p == null) {
    MFExpressions::obliterated(lhs);
    MFPrint::putgeterror();
    return;
  }
  if (g->curtype != C::known && g->curtype != C::booleantype && g->curtype != C::stringtype) {
    experr(S::notimplemented);
    help({S::badbinaryhelp1, S::badbinaryhelp2, S::badbinaryhelp3});
    MFPrint::putgeterror();
    return;
  }
  V::recyclevalue(p);
  type(p) = uint16_t(g->curtype);
  value(p) = g->curexp;
  if (g->curtype == C::stringtype && g->strref[g->curexp] < MFGlobals::maxstrref)
    ++g->strref[g->curexp];
}

void DoAssignment() {
  if (g->curtype != C::tokenlist) {
    experr(S::improperassignment);
    help({S::improperassignmenthelp1, S::improperassignmenthelp2});
    MFPrint::error();
    return;
  }
  halfword lhs = g->curexp;
  g->curtype = C::vacuous;
  getxnext();
  g->varflag = C::assignment;
  MFExpressions::scanexpression();
  if (g->curcmd == C::assignment) DoAssignment();
  if (info(lhs) > MFGlobals::hashtop) AssignInternal(lhs);
  else AssignVariable(lhs);
  MFMemory::flushnodelist(lhs);
}

void ExpressionStatement() {
  g->varflag = C::assignment;
  MFExpressions::scanexpression();
  if (g->curcmd >= C::endgroup) return;
  if (g->curcmd == C::assignment) {
    DoAssignment();
  } else if (g->curcmd == C::equals) {
    experr(S::notimplemented);
    help({S::badbinaryhelp1, S::badbinaryhelp2, S::badbinaryhelp3});
    MFPrint::putgeterror();
  } else if (g->curtype == C::stringtype) {
    if (g->internal[kTracingTitles] > 0) {
      MFPrint::printnl(S::empty);
      MFPrint::slowprint(g->curexp);
    }
  } else if (g->curtype != C::vacuous) {
    experr(S::isolatedexpression);
    help({S::isolatedhelp1, S::isolatedhelp2, S::isolatedhelp3});
    MFPrint::putgeterror();
  }
  V::flushcurexp(0);
  g->curtype = C::vacuous;
}

void DoTypeDeclaration() {
  int32_t t = g->curmod >= C::transformtype ? g->curmod : g->curmod + 1;
  do {
    halfword p = scandeclaredvariable();
    V::flushvariable(MFHash::equiv(info(p)), link(p), false);
    halfword q = V::findvariable(p);
    if (q != null) {
      type(q) = uint16_t(t);
      value(q) = null;
    } else {
      printerr(S::declaredconflicts);
      help({S::declaredhelp1, S::declaredhelp2});
      MFPrint::error();
    }
    MFMemory::flushlist(p);
    if (g->curcmd < C::comma) {
      printerr(S::illegalsuffix);
      help({S::illegalsuffixhelp1, S::illegalsuffixhelp2, S::illegalsuffixhelp3,
            S::illegalsuffixhelp4, S::illegalsuffixhelp5});
      if (g->curcmd == C::numerictoken) g->helpline[2] = S::illegalsuffixnumeric;
      MFPrint::putgeterror();
      g->scannerstatus = T::flushing;
      do {
        MFScanner::getnext();
        if (g->curcmd == C::stringtoken) MFPrint::deletestrref(g->curmod);
      } while (g->curcmd < C::comma);
      g->scannerstatus = T::normal;
    }
  } while (!endofstatement());
}

void DoLet() {
  MFScanner::getsymbol();
  halfword l = g->cursym;
  getxnext();
  if (g->curcmd != C::equals && g->curcmd != C::assignment) {
    MFPrint::missingerr('=');
    help({S::lethelp1, S::lethelp2, S::lethelp3});
    MFPrint::backerror();
  }
  MFScanner::getsymbol();
  switch (g->curcmd) {
    case C::definedmacro:
    case C::secondaryprimarymacro:
    case C::tertiarysecondarymacro:
    case C::expressiontertiarymacro: ++info(g->curmod); break;
    default: break;
  }
  V::clearsymbol(l, false);
  MFHash::eqtype(l) = g->curcmd;
  MFHash::equiv(l) = g->curcmd == C::tagtoken ? null : g->curmod;
  getxnext();
}

void DoInterim() {
  getxnext();
  if (g->curcmd != C::internalquantity) {
    printerr(S::thetoken);
    if (g->cursym == 0) print(S::capsuleinparens);
    else MFPrint::slowprint(MFHash::text(g->cursym));
    print(S::isntinternal);
    help({S::interimhelp});
    MFPrint::backerror();
  } else {
    V::saveinternal(g->curmod);
    T::backinput();
  }
  dostatement();
}

void DoNewInternal() {
  do {
    if (g->intptr == MFGlobals::maxinternal)
      MFPrint::overflow(S::numberofinternals, MFGlobals::maxinternal);
    MFScanner::getclearsymbol();
    ++g->intptr;
    MFHash::eqtype(g->cursym) = C::internalquantity;
    MFHash::equiv(g->cursym) = g->intptr;
    g->intname[size_t(g->intptr)] = MFHash::text(g->cursym);
    g->internal[size_t(g->intptr)] = 0;
    getxnext();
  } while (g->curcmd == C::comma);
}

void DoShowStats() {
  MFPrint::printnl(S::memoryusage);
  MFPrint::printint(g->varused);
  MFPrint::printchar('&');
  MFPrint::printint(g->dynused);
  print(S::openparen);
  MFPrint::printint(g->himemmin - g->lomemmax - 1);
  print(S::stilluntouched);
  MFPrint::println();
  MFPrint::printnl(S::stringusage);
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

void DoShowWhatever() {
  switch (g->curmod) {
    case C::showtokencode:
      do {
        MFScanner::getnext();
        T::disptoken();
        getxnext();
      } while (g->curcmd == C::comma);
      break;
    case C::showstatscode: DoShowStats(); break;
    case C::showcode:
      do {
        getxnext();
        MFExpressions::scanexpression();
        MFPrint::printnl(S::valuemarker);
        MFDisplay::printexp(null, 2);
        V::flushcurexp(0);
      } while (g->curcmd == C::comma);
      break;
    case C::showvarcode:
      do {
        MFScanner::getnext();
        if (g->cursym > 0 && g->cursym <= MFGlobals::hashend && g->curcmd == C::tagtoken &&
            g->curmod != null)
          MFDisplay::dispvar(g->curmod);
        else T::disptoken();
        getxnext();
      } while (g->curcmd == C::comma);
      break;
    default: getxnext(); break;
  }
  if (g->internal[kShowstopping] > 0) {
    printerr(S::okword);
    if (g->interaction < MFGlobals::errorstopmode) {
      g->helpptr = 0;
      --g->errorcount;
    } else {
      help({S::showinghelp});
    }
    if (g->curcmd == C::semicolon) MFPrint::error();
    else MFPrint::putgeterror();
  }
}

void DoMessage() {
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
    if (g->errhelp != 0) {
      g->useerrhelp = true;
    } else if (g->longhelpseen) {
      help({S::anothererrmessage});
    } else {
      if (g->interaction < MFGlobals::errorstopmode) g->longhelpseen = true;
      help({S::errmessagehelp1, S::errmessagehelp2, S::errmessagehelp3, S::errmessagehelp4});
    }
    MFPrint::putgeterror();
    g->useerrhelp = false;
  } else {
    if (g->errhelp != 0) MFPrint::deletestrref(g->errhelp);
    if (MFStrings::length(g->curexp) == 0) {
      g->errhelp = 0;
    } else {
      g->errhelp = g->curexp;
      if (g->strref[g->errhelp] < MFGlobals::maxstrref) ++g->strref[g->errhelp];
    }
  }
  V::flushcurexp(0);
}

void DoMode() {
  MFPrint::println();
  g->interaction = g->curmod;
  g->selector = g->interaction == MFGlobals::batchmode ? MFGlobals::noprint : MFGlobals::termonly;
  if (g->logopened) g->selector += 2;
  getxnext();
}

void DoDelimiters() {
  MFScanner::getclearsymbol();
  halfword l = g->cursym;
  MFScanner::getclearsymbol();
  halfword r = g->cursym;
  MFHash::eqtype(l) = C::leftdelimiter;
  MFHash::equiv(l) = r;
  MFHash::eqtype(r) = C::rightdelimiter;
  MFHash::equiv(r) = l;
  getxnext();
}

void DoProtection() {
  int32_t m = g->curmod;
  do {
    MFScanner::getsymbol();
    int32_t t = MFHash::eqtype(g->cursym);
    if (m == 0) {
      if (t >= C::outertag) MFHash::eqtype(g->cursym) = t - C::outertag;
    } else if (t < C::outertag) {
      MFHash::eqtype(g->cursym) = t + C::outertag;
    }
    getxnext();
  } while (g->curcmd == C::comma);
}

void CommandStatement() {
  switch (g->curcmd) {
    case C::typename_: DoTypeDeclaration(); break;
    case C::macrodef:
      if (g->curmod > C::vardef) MFMacros::makeopdef();
      else if (g->curmod > C::enddef) MFMacros::scandef();
      else getxnext();
      break;
    case C::savecommand:
      do {
        MFScanner::getsymbol();
        V::savevariable(g->cursym);
        getxnext();
      } while (g->curcmd == C::comma);
      break;
    case C::interimcommand: DoInterim(); break;
    case C::letcommand: DoLet(); break;
    case C::newinternal: DoNewInternal(); break;
    case C::showcommand: DoShowWhatever(); break;
    case C::messagecommand: DoMessage(); break;
    case C::modecommand: DoMode(); break;
    case C::delimiters: DoDelimiters(); break;
    case C::protectioncommand: DoProtection(); break;
    case C::shipoutcommand: MFOutputCommands::doshipout(); break;
    case C::displaycommand: MFOutputCommands::dodisplay(); break;
    case C::tfmcommand: MFOutputCommands::dotfmcommand(); break;
    case C::specialcommand: MFOutputCommands::dospecial(); break;
    case C::everyjobcommand:
      MFScanner::getsymbol();
      g->startsym = g->cursym;
      getxnext();
      break;
    default:
      // Commands of the picture and font parts are read past.
      getxnext();
      break;
  }
  g->curtype = C::vacuous;
}

}  // namespace

void maincontrol() {
  do {
    dostatement();
    if (g->curcmd == C::endgroup) {
      printerr(S::extraendgroup);
      help({S::extraendgrouphelp1, S::extraendgrouphelp2});
      MFPrint::flusherror(0);
    }
  } while (g->curcmd != C::stop);
}

void dostatement() {
  g->curtype = C::vacuous;
  getxnext();
  if (g->curcmd > C::plusorminus) {
    if (g->curcmd < C::semicolon) {
      printerr(S::statementcantbegin);
      T::printcmdmod(g->curcmd, g->curmod);
      MFPrint::printchar('\'');
      help({S::badstatementhelp1, S::badstatementhelp2, S::badstatementhelp3,
            S::badstatementhelp4, S::badstatementhelp5});
      MFPrint::backerror();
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
    g->scannerstatus = T::flushing;
    do {
      MFScanner::getnext();
      if (g->curcmd == C::stringtoken) MFPrint::deletestrref(g->curmod);
    } while (!endofstatement());
    g->scannerstatus = T::normal;
  }
  g->errorcount = 0;
}

halfword scandeclaredvariable() {
  MFScanner::getsymbol();
  halfword x = g->cursym;
  if (g->curcmd != C::tagtoken) V::clearsymbol(x, false);
  halfword h = getavail();
  info(h) = x;
  halfword t = h;
  for (;;) {
    getxnext();
    if (g->cursym == 0) break;
    if (g->curcmd != C::tagtoken && g->curcmd != C::internalquantity) {
      if (g->curcmd != C::leftbracket) break;
      halfword l = g->cursym;
      getxnext();
      if (g->curcmd != C::rightbracket) {
        T::backinput();
        g->cursym = l;
        g->curcmd = C::leftbracket;
        break;
      }
      g->cursym = 0;
    }
    link(t) = getavail();
    t = link(t);
    info(t) = g->cursym;
  }
  if (MFHash::eqtype(x) % C::outertag != C::tagtoken) V::clearsymbol(x, false);
  if (MFHash::equiv(x) == null) V::newroot(x);
  return h;
}

void checkcolon() {
  if (g->curcmd == C::colon) return;
  MFPrint::missingerr(':');
  help({S::colonhelp1, S::colonhelp2});
  MFPrint::backerror();
}

void checkequals() {
  if (g->curcmd == C::equals || g->curcmd == C::assignment) return;
  MFPrint::missingerr('=');
  help({S::equalshelp1, S::equalshelp2, S::equalshelp3, S::equalshelp4, S::equalshelp5});
  MFPrint::backerror();
}

void checkdelimiter(halfword ldelim, halfword rdelim) {
  if (g->curcmd == C::rightdelimiter && g->curmod == ldelim) return;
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
