#include "metafont/MFOperations.h"

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFDisplay.h"
#include "metafont/MFEdges.h"
#include "metafont/MFMemory.h"
#include "metafont/MFNames.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFStrings.h"
#include "metafont/MFVariables.h"

namespace MFOperations {

namespace {

using MFGlobals::g;
using MFGlobals::strnumber;
namespace C = MFCommands;
namespace S = MFPool::S;
namespace V = MFVariables;
using MFMemory::null;
using MFMemory::type;
using MFMemory::value;
using MFPrint::help;
using MFPrint::print;

void experr(strnumber s) { MFDisplay::disperr(null, s); }

void SetBoolean(bool b) {
  MFVariables::flushcurexp(0);
  g->curtype = C::booleantype;
  g->curexp = b ? C::truecode : C::falsecode;
}

// Compares two values of one type: negative, zero or positive.
bool Compare(halfword p, int32_t& result) {
  int32_t t = type(p);
  if (t != g->curtype) return false;
  if (t == C::known || t == C::booleantype) {
    int64_t d = int64_t(value(p)) - int64_t(g->curexp);
    result = d < 0 ? -1 : d > 0 ? 1 : 0;
    return true;
  }
  if (t == C::stringtype) {
    result = MFStrings::strvsstr(value(p), g->curexp);
    return true;
  }
  return false;
}

}  // namespace

void badunary(int32_t c) {
  experr(S::notimplemented);
  MFDisplay::printop(c);
  MFDisplay::printknownorunknowntype(g->curtype, g->curexp);
  help({S::badunaryhelp1, S::badunaryhelp2, S::badunaryhelp3});
  MFPrint::putgeterror();
}

void badbinary(halfword p, int32_t c) {
  MFDisplay::disperr(p, S::empty);
  experr(S::notimplemented);
  if (c >= C::substringof) MFDisplay::printop(c);
  MFDisplay::printknownorunknowntype(type(p), p);
  if (c >= C::substringof) print(S::of);
  else MFDisplay::printop(c);
  MFDisplay::printknownorunknowntype(g->curtype, g->curexp);
  help({S::badbinaryhelp1, S::badbinaryhelp2, S::badbinaryhelp3});
  MFPrint::putgeterror();
}


void dounary(int32_t c) {
  switch (c) {
    case C::notop:
      if (g->curtype != C::booleantype) badunary(c);
      else g->curexp = C::truecode + C::falsecode - g->curexp;
      return;
    case C::minus:
      if (g->curtype != C::known) badunary(c);
      else g->curexp = -g->curexp;
      return;
    case C::plus:
      if (g->curtype != C::known) badunary(c);
      return;
    case C::knownop:
    case C::unknownop: {
      bool known = g->curtype < C::unknownboolean || g->curtype == C::stringtype ||
                   g->curtype == C::known;
      SetBoolean(known == (c == C::knownop));
      return;
    }
    case C::oddop:
      if (g->curtype != C::known) {
        badunary(c);
      } else {
        int32_t n = int32_t((int64_t(g->curexp) + 32768) >> 16);
        SetBoolean(n % 2 != 0);
      }
      return;
    case C::decimal:
      if (g->curtype != C::known) {
        badunary(c);
      } else {
        int32_t oldsetting = g->selector;
        g->selector = MFGlobals::newstring;
        MFPrint::printscaled(g->curexp);
        g->curexp = MFStrings::makestring();
        g->selector = oldsetting;
        g->curtype = C::stringtype;
      }
      return;
    case C::lengthop:
      if (g->curtype != C::stringtype) {
        badunary(c);
      } else {
        int32_t n = MFStrings::length(g->curexp);
        MFVariables::flushcurexp(n * MFArith::unity);
      }
      return;
    default: badunary(c); return;
  }
}


void dobinary(halfword p, int32_t c) {
  bool bothKnown = type(p) == C::known && g->curtype == C::known;
  bool bothBoolean = type(p) == C::booleantype && g->curtype == C::booleantype;
  switch (c) {
    case C::plus:
    case C::minus:
      if (!bothKnown) badbinary(p, c);
      else g->curexp = MFArith::slowadd(value(p), c == C::plus ? g->curexp : -g->curexp);
      break;
    case C::times:
      if (!bothKnown) badbinary(p, c);
      else g->curexp = MFArith::takescaled(value(p), g->curexp);
      break;
    case C::over:
      if (!bothKnown) {
        badbinary(p, c);
      } else if (g->curexp == 0) {
        experr(S::divisionbyzero);
        help({S::divisionhelp1, S::divisionhelp2});
        MFPrint::putgeterror();
      } else {
        g->curexp = MFArith::makescaled(value(p), g->curexp);
      }
      break;
    case C::lessthan:
    case C::lessorequal:
    case C::greaterthan:
    case C::greaterorequal:
    case C::equalto:
    case C::unequalto: {
      int32_t r;
      if (!Compare(p, r)) {
        badbinary(p, c);
        break;
      }
      bool b = c == C::lessthan       ? r < 0
               : c == C::lessorequal  ? r <= 0
               : c == C::greaterthan  ? r > 0
               : c == C::greaterorequal ? r >= 0
               : c == C::equalto      ? r == 0
                                      : r != 0;
      SetBoolean(b);
      break;
    }
    case C::andop:
    case C::orop:
      if (!bothBoolean) badbinary(p, c);
      else if ((value(p) == C::truecode) == (c == C::orop)) g->curexp = value(p);
      break;
    case C::concatenate:
      if (type(p) != C::stringtype || g->curtype != C::stringtype) {
        badbinary(p, c);
      } else {
        MFStrings::strroom(MFStrings::length(value(p)) + MFStrings::length(g->curexp));
        for (int32_t k = g->strstart[value(p)]; k < g->strstart[value(p) + 1]; ++k)
          MFStrings::appendchar(g->strpool[k]);
        for (int32_t k = g->strstart[g->curexp]; k < g->strstart[g->curexp + 1]; ++k)
          MFStrings::appendchar(g->strpool[k]);
        strnumber s = MFStrings::makestring();
        MFPrint::deletestrref(g->curexp);
        g->curexp = s;
      }
      break;
    default: badbinary(p, c); break;
  }
  V::recyclevalue(p);
  MFMemory::freenode(p, V::valuenodesize);
  if (g->aritherror) MFArith::cleararith();
}

void donullary(int32_t c) {
  switch (c) {
    case C::truecode:
    case C::falsecode:
      g->curtype = C::booleantype;
      g->curexp = c;
      break;
    case C::nullpicturecode:
      g->curtype = C::picturetype;
      g->curexp = MFMemory::getnode(MFEdges::edgeheadersize);
      MFEdges::initedges(g->curexp);
      break;
    case C::jobnameop:
      if (g->jobname == 0) MFNames::openlogfile();
      g->curtype = C::stringtype;
      g->curexp = g->jobname;
      if (g->strref[g->curexp] < MFGlobals::maxstrref) ++g->strref[g->curexp];
      break;
    default:
      g->curtype = C::known;
      g->curexp = 0;
      badunary(c);
      break;
  }
}

}  // namespace MFOperations
