#include "metafont/MFOutputCommands.h"

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFDisplay.h"
#include "metafont/MFExpressions.h"
#include "metafont/MFFill.h"
#include "metafont/MFGF.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFMemory.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFScanner.h"
#include "metafont/MFStrings.h"
#include "metafont/MFTFM.h"
#include "metafont/MFTokens.h"
#include "metafont/MFVariables.h"

namespace MFOutputCommands {

namespace {

using MFGlobals::g;
using MFScanner::getxnext;
namespace C = MFCommands;
namespace S = MFPool::S;

constexpr int32_t halfunit = MFArith::unity / 2;

int32_t roundunscaled(MFGlobals::scaled x) { return ((x >> 15) + 1) >> 1; }

// A report about the current expression.
void experr(MFGlobals::strnumber s) { MFDisplay::disperr(MFMemory::null, s); }

// The current expression as a known number, zero (after an error) when it
// is anything else.
MFGlobals::scaled KnownOrZero(MFGlobals::strnumber message,
                              std::initializer_list<MFGlobals::strnumber> helplines) {
  if (g->curtype != C::known) {
    experr(message);
    MFPrint::help(helplines);
    MFPrint::putgetflusherror(0);
  }
  return g->curexp;
}

void missingextensiblepunctuation(MFGlobals::strnumber s) {
  MFPrint::missingerr(s);
  MFPrint::help({S::extensiblehelp});
  MFPrint::backerror();
}

// One step of a ligtable after its character c: a ligature or a kern.
void CompileStep(int32_t c) {
  MFGlobals::fourquarters step{0, uint8_t(c), 0, 0};
  if (g->curmod < C::kerncode) {
    step.b2 = uint8_t(g->curmod);
    step.b3 = uint8_t(getcode());
  } else {
    getxnext();
    MFExpressions::scanexpression();
    int32_t k = MFTFM::kernindex(KnownOrZero(S::improperkern, {S::improperkernhelp, S::helpzeroing}));
    step.b2 = uint8_t(C::kerncode + k / 256);
    step.b3 = uint8_t(k % 256);
  }
  g->lkstarted = true;
  MFTFM::appendligkern(step);
}

void LigTable() {
  g->lkstarted = false;
  for (;;) {
    getxnext();
    if (g->curcmd == C::skipto && g->lkstarted) {
      MFTFM::skipto(getcode());
      return;
    }
    int32_t c;
    if (g->curcmd == C::bcharlabel) {
      c = 256;
      g->curcmd = C::colon;
    } else {
      MFTokens::backinput();
      c = getcode();
    }
    if (g->curcmd == C::colon) {
      MFTFM::ligkernlabel(c);
      continue;
    }
    if (g->curcmd == C::doublecolon) {
      MFTFM::locallabel(c);
      continue;
    }
    if (g->curcmd == C::ligkerntoken) {
      CompileStep(c);
    } else {
      MFPrint::printerr(S::illegalligtablestep);
      MFPrint::help({S::illegalligtablestephelp});
      MFPrint::backerror();
      MFTFM::appendligkern({MFTFM::stopflag + 1, 0, 0, 0});
    }
    if (g->curcmd == C::comma) continue;
    uint8_t& skip = g->ligkern[size_t(g->nl - 1)].b0;
    if (skip < MFTFM::stopflag) skip = MFTFM::stopflag;
    return;
  }
}

void Extensible() {
  if (g->ne == 256) MFPrint::overflow(S::extensibleword, 256);
  int32_t c = getcode();
  MFTFM::settag(c, MFTFM::exttag, g->ne);
  if (g->curcmd != C::colon) missingextensiblepunctuation(':');
  MFGlobals::fourquarters recipe;
  recipe.b0 = uint8_t(getcode());
  if (g->curcmd != C::comma) missingextensiblepunctuation(',');
  recipe.b1 = uint8_t(getcode());
  if (g->curcmd != C::comma) missingextensiblepunctuation(',');
  recipe.b2 = uint8_t(getcode());
  if (g->curcmd != C::comma) missingextensiblepunctuation(',');
  recipe.b3 = uint8_t(getcode());
  g->exten[size_t(g->ne++)] = recipe;
}

void HeaderBytesOrFontDimensions(int32_t c) {
  getxnext();
  MFExpressions::scanexpression();
  if (g->curtype != C::known || g->curexp < halfunit) {
    experr(S::improperlocation);
    MFPrint::help({S::improperlocationhelp1, S::improperlocationhelp2});
    MFPrint::putgeterror();
    return;
  }
  int32_t j = roundunscaled(g->curexp);
  if (g->curcmd != C::colon) {
    MFPrint::missingerr(':');
    MFPrint::help({S::colonafterlocationhelp});
    MFPrint::backerror();
  }
  do {
    if (c == C::headerbytecode) {
      if (j > MFTFM::maxheaderbytes) MFPrint::overflow(S::headerbytename, MFTFM::maxheaderbytes);
      MFTFM::storeheaderbyte(j, getcode());
    } else {
      MFTFM::storeparam(j, 0);  // the table reaches j before the value is read
      getxnext();
      MFExpressions::scanexpression();
      MFTFM::storeparam(j, KnownOrZero(S::improperfontparameter, {S::helpzeroing}));
    }
    ++j;
  } while (g->curcmd == C::comma);
}

// Picture commands need a variable: the report when there is none.
void abandonedgescommand() {
  experr(S::notasuitablevariable);
  MFPrint::help({S::notasuitablevariablehelp1, S::notasuitablevariablehelp2,
                 S::notasuitablevariablehelp3, S::notasuitablevariablehelp4});
  MFPrint::putgetflusherror(0);
}

}  // namespace

MFGlobals::halfword findedgesvar(MFGlobals::halfword t) {
  MFGlobals::halfword p = MFVariables::findvariable(t);
  g->curedges = MFMemory::null;
  if (p == MFMemory::null) {
    MFPrint::printerr(S::variablecap);
    MFTokens::showtokenlist(t, MFMemory::null, 1000, 0);
    MFPrint::print(S::obliterated);
    MFPrint::help({S::obliteratedhelp1, S::obliteratedhelp2, S::obliteratedhelp3});
    MFPrint::putgeterror();
  } else if (MFMemory::type(p) != C::picturetype) {
    MFPrint::printerr(S::variablecap);
    MFTokens::showtokenlist(t, MFMemory::null, 1000, 0);
    MFPrint::print(S::isthewrongtype);
    MFDisplay::printtype(MFMemory::type(p));
    MFPrint::printchar(')');
    MFPrint::help({S::knownpicturehelp, S::labeltwicehelp2});
    MFPrint::putgeterror();
  } else {
    g->curedges = MFMemory::value(p);
  }
  MFMemory::flushnodelist(t);
  return g->curedges;
}

void doshipout() {
  getxnext();
  g->varflag = C::semicolon;
  MFExpressions::scanexpression();
  if (g->curtype == C::tokenlist) {
    findedgesvar(g->curexp);
    g->curtype = C::vacuous;
  } else if (g->curtype == C::picturetype) {
    g->curedges = g->curexp;
  } else {
    abandonedgescommand();
    return;
  }
  if (g->curedges != MFMemory::null) MFGF::shipcharacter();
  MFVariables::flushcurexp(0);
}

void dodisplay() {
  getxnext();
  g->varflag = C::inwindow;
  MFExpressions::scanprimary();
  if (g->curtype != C::tokenlist) {
    abandonedgescommand();
    return;
  }
  MFGlobals::halfword e = g->curexp;
  g->curtype = C::vacuous;
  getxnext();
  MFExpressions::scanexpression();
  if (g->curtype == C::known) {
    int32_t k = roundunscaled(g->curexp);
    if (k >= 0 && k <= 15 && g->windowopen[size_t(k)]) {
      g->curexp = k;
      findedgesvar(e);
      if (g->curedges != MFMemory::null) MFFill::dispedges(k);
      return;
    }
    g->curexp = k * MFArith::unity;
  }
  experr(S::badwindownumber);
  MFPrint::help({S::badwindownumberhelp});
  MFPrint::putgetflusherror(0);
  MFTokens::flushtokenlist(e);
}

int32_t getcode() {
  getxnext();
  MFExpressions::scanexpression();
  if (g->curtype == C::known) {
    int32_t c = roundunscaled(g->curexp);
    if (c >= 0 && c < 256) return c;
  } else if (g->curtype == C::stringtype && MFStrings::length(g->curexp) == 1) {
    return g->strpool[g->strstart[g->curexp]];
  }
  experr(S::invalidcode);
  MFPrint::help({S::invalidcodehelp1, S::invalidcodehelp2});
  MFPrint::putgetflusherror(0);
  return 0;
}

void dotfmcommand() {
  switch (g->curmod) {
    case C::charlistcode: {
      int32_t c = getcode();
      while (g->curcmd == C::colon) {
        int32_t cc = getcode();
        MFTFM::settag(c, MFTFM::listtag, cc);
        c = cc;
      }
      break;
    }
    case C::ligtablecode: LigTable(); break;
    case C::extensiblecode: Extensible(); break;
    default: HeaderBytesOrFontDimensions(g->curmod); break;
  }
}

void dospecial() {
  int32_t m = g->curmod;
  getxnext();
  MFExpressions::scanexpression();
  if (g->internal[C::proofing] >= 0) {
    if (g->curtype != m) {
      experr(S::unsuitableexpression);
      MFPrint::help({S::unsuitableexpressionhelp});
      MFPrint::putgeterror();
    } else {
      MFGF::sendspecial(m, g->curexp);
    }
  }
  MFVariables::flushcurexp(0);
}

}  // namespace MFOutputCommands
