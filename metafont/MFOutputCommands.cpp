#include "metafont/MFOutputCommands.h"

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFDisplay.h"
#include "metafont/MFEdges.h"
#include "metafont/MFEnvelopes.h"
#include "metafont/MFExpressions.h"
#include "metafont/MFFill.h"
#include "metafont/MFGF.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFMemory.h"
#include "metafont/MFOctants.h"
#include "metafont/MFPaths.h"
#include "metafont/MFPens.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFScanner.h"
#include "metafont/MFStrings.h"
#include "metafont/MFTFM.h"
#include "metafont/MFTokens.h"
#include "metafont/MFTransforms.h"
#include "metafont/MFVariables.h"

namespace MFOutputCommands {

namespace {

using MFGlobals::g;
using MFGlobals::halfword;
using MFGlobals::scaled;
using MFMemory::link;
using MFMemory::null;
using MFScanner::getxnext;
namespace C = MFCommands;
namespace P = MFPaths;
namespace S = MFPool::S;

constexpr int32_t halfunit = MFArith::unity / 2;

int32_t roundunscaled(MFGlobals::scaled x) { return ((x >> 15) + 1) >> 1; }
int32_t floorunscaled(MFGlobals::scaled x) { return x >> 16; }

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
    // The value is dropped, so that a string or a picture given as the
    // location is not kept for ever.
    MFPrint::putgetflusherror(0);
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

void deletepenref(halfword p) {
  if (MFPens::refcount(p) == null) MFPens::tosspen(p);
  else --MFPens::refcount(p);
}

// addto ... also: the picture in the current expression is merged into
// the variable's.
void AddPicture(halfword lhs) {
  findedgesvar(lhs);
  if (g->curedges != null && g->curtype != C::picturetype) {
    experr(S::improperaddto);
    MFPrint::help({S::addtopicturehelp, S::nochangehelp});
    MFPrint::putgetflusherror(0);
    return;
  }
  if (g->curedges != null) MFEdges::mergeedges(g->curexp);
  MFVariables::flushcurexp(0);
}

// A path that is not a cycle becomes one to be used as a double path: a
// single knot becomes a cycle of one point, a longer path goes out and
// comes back along its reverse, the knots at the two ends being shared.
halfword DoublePath(halfword rhs) {
  if (link(rhs) == rhs) {
    P::rightx(rhs) = P::leftx(rhs) = P::xcoord(rhs);
    P::righty(rhs) = P::lefty(rhs) = P::ycoord(rhs);
    P::lefttype(rhs) = P::righttype(rhs) = P::explicit_;
    return rhs;
  }
  // p is the reversed copy of the first knot and q of the last one; the
  // original last knot takes over q's way back, and p the original
  // first knot's way out.
  halfword p = P::htapypoc(rhs);
  halfword q = link(p);
  halfword tail = g->pathtail;
  P::rightx(tail) = P::rightx(q);
  P::righty(tail) = P::righty(q);
  P::righttype(tail) = P::righttype(q);
  link(tail) = link(q);
  MFMemory::freenode(q, P::knotnodesize);
  P::rightx(p) = P::rightx(rhs);
  P::righty(p) = P::righty(rhs);
  P::righttype(p) = P::righttype(rhs);
  link(p) = link(rhs);
  MFMemory::freenode(rhs, P::knotnodesize);
  return p;
}

// A contour that does not turn counterclockwise once: with a one-point
// pen a negative turning number just reverses the weight, and a zero one
// passes unless turningcheck exceeds 1; anything else is reported.
void CheckTurningNumber() {
  if (g->turningnumber > 0 || g->curpathtype == C::doublepathcode ||
      g->internal[C::turningcheck] <= 0)
    return;
  bool onepoint = link(g->curpen) == null;
  if (g->turningnumber < 0 && onepoint) {
    g->curwt = -g->curwt;
    return;
  }
  if (g->turningnumber == 0) {
    if (g->internal[C::turningcheck] <= MFArith::unity && onepoint) return;
    MFOctants::printstrange(S::strangepath);
  } else {
    MFOctants::printstrange(S::backwardspath);
  }
  MFPrint::help({S::turninghelp1, S::turninghelp2, S::turninghelp3});
  MFPrint::putgeterror();
}

// The cycle spec goes into curedges with the current pen: a pen of one
// point fills the cycle itself, a larger one its envelope.
void FillWithPen(halfword spec) {
  if (MFPens::maxoffset(g->curpen) == 0) MFFill::fillspec(spec);
  else MFEnvelopes::fillenvelope(spec);
}

halfword MakeSpec(halfword path) {
  return MFOctants::makespec(path, MFPens::maxoffset(g->curpen), g->internal[C::tracingspecs]);
}

// The path rhs (with weight w and curpen) filled into the picture of
// lhs, as a contour or as a double path (curpathtype).
void FillPath(halfword lhs, halfword rhs, int32_t w) {
  findedgesvar(lhs);
  if (g->curedges == null) {
    P::tossknotlist(rhs);
    return;
  }
  halfword back = null;  // the second half of a doubled cycle
  if (P::lefttype(rhs) == P::endpoint) {
    if (g->curpathtype == C::doublepathcode) {
      rhs = DoublePath(rhs);
    } else {
      MFPrint::printerr(S::notacycle);
      MFPrint::help({S::notacyclehelp, S::nochangehelp});
      MFPrint::putgeterror();
      P::tossknotlist(rhs);
      return;
    }
  } else if (g->curpathtype == C::doublepathcode) {
    back = P::htapypoc(rhs);
  }
  g->curwt = w;
  rhs = MakeSpec(rhs);
  CheckTurningNumber();
  FillWithPen(rhs);
  if (back != null) {
    g->revturns = true;
    back = MakeSpec(back);
    g->revturns = false;
    FillWithPen(back);
  }
}

// addto ... contour or doublepath: the path with its options.
void AddPath(halfword lhs, int32_t addtotype) {
  if (g->curtype == C::pairtype) P::pairtopath();
  if (g->curtype != C::pathtype) {
    experr(S::improperaddto);
    MFPrint::help({S::addtopathhelp, S::nochangehelp});
    MFPrint::putgetflusherror(0);
    MFTokens::flushtokenlist(lhs);
    return;
  }
  halfword rhs = g->curexp;
  int32_t w = 1;
  g->curpen = MFMemory::nullpen;
  while (g->curcmd == C::withoption) {
    if (!scanwith()) continue;
    if (g->curtype == C::known) {
      w = g->curexp;
    } else {
      // The pen moves from the current expression to curpen.
      deletepenref(g->curpen);
      g->curpen = g->curexp;
    }
  }
  g->curpathtype = addtotype;
  FillPath(lhs, rhs, w);
  deletepenref(g->curpen);
}

}  // namespace

MFGlobals::halfword findedgesvar(MFGlobals::halfword t) {
  MFGlobals::halfword p = MFVariables::findvariable(t);
  g->curedges = MFMemory::null;
  if (p == MFMemory::null) {
    MFExpressions::obliterated(t);
    MFPrint::putgeterror();
  } else if (MFMemory::type(p) != C::picturetype) {
    MFPrint::printerr(S::variablecap);
    MFTokens::showtokenlist(t, MFMemory::null, 1000, 0);
    MFPrint::print(S::isthewrongtype);
    MFDisplay::printtype(MFMemory::type(p));
    MFPrint::printchar(')');
    MFPrint::help({S::knownpicturehelp, S::nochangehelp});
    MFPrint::putgeterror();
  } else {
    g->curedges = MFMemory::value(p);
  }
  MFMemory::flushnodelist(t);
  return g->curedges;
}

void doaddto() {
  getxnext();
  g->varflag = C::thingtoadd;
  MFExpressions::scanprimary();
  if (g->curtype != C::tokenlist) {
    abandonedgescommand();
    return;
  }
  halfword lhs = g->curexp;
  int32_t addtotype = g->curmod;
  g->curtype = C::vacuous;
  getxnext();
  MFExpressions::scanexpression();
  if (addtotype == C::alsocode) AddPicture(lhs);
  else AddPath(lhs, addtotype);
}

bool scanwith() {
  int32_t t = g->curmod;
  g->curtype = C::vacuous;
  getxnext();
  MFExpressions::scanexpression();
  if (g->curtype != t) {
    experr(S::impropertype);
    MFPrint::help({t == C::pentype ? S::withpenhelp : S::withweighthelp, S::badwithhelp});
    MFPrint::putgetflusherror(0);
    return false;
  }
  if (g->curtype == C::pentype) return true;
  g->curexp = roundunscaled(g->curexp);
  if (g->curexp != 0 && g->curexp >= -3 && g->curexp <= 3) return true;
  MFPrint::printerr(S::badweight);
  MFPrint::help({S::badwithhelp});
  MFPrint::putgetflusherror(0);
  return false;
}

void docull() {
  getxnext();
  g->varflag = C::cullop;
  MFExpressions::scanprimary();
  if (g->curtype != C::tokenlist) {
    abandonedgescommand();
    return;
  }
  halfword e = g->curexp;
  g->curtype = C::vacuous;
  bool keeping = g->curmod == C::keepcode;
  if (getpair(C::cullop)) {
    int32_t w = 1;
    while (g->curcmd == C::withoption && g->curmod == C::known)
      if (scanwith()) w = g->curexp;
    scaled a = g->curx, b = g->cury;
    // The range must not be empty; dropping needs one that contains 0 and
    // keeping one that does not.
    bool good = a <= b && (keeping ? (a > 0 || b < 0) : (a <= 0 && b >= 0));
    if (good) {
      int32_t wout = keeping ? 0 : w, win = keeping ? w : 0;
      findedgesvar(e);
      // The amounts are rounded inward to whole weights; the lower one is
      // rounded up in 64 bits, for near the top of the range a wrapped sum
      // would turn the range into one that holds weight 0.
      if (g->curedges != null)
        MFEdges::culledges(int32_t((int64_t(a) + MFArith::unity - 1) >> 16), floorunscaled(b),
                           wout, win);
      return;
    }
  }
  MFPrint::printerr(S::badculling);
  MFPrint::help({keeping ? S::badcullinghelp : S::badcullingdroppinghelp});
  MFPrint::putgeterror();
  MFTokens::flushtokenlist(e);
}

void doopenwindow() {
  getxnext();
  MFExpressions::scanexpression();
  if (g->curtype == C::known) {
    int32_t k = roundunscaled(g->curexp);
    if (k >= 0 && k <= 15 && getpair(C::fromtoken)) {
      scaled r0 = g->curx, c0 = g->cury;
      if (getpair(C::totoken)) {
        scaled r1 = g->curx, c1 = g->cury;
        if (getpair(C::attoken)) {
          MFFill::openawindow(k, r0, c0, r1, c1, g->curx, g->cury);
          return;
        }
      }
    }
  }
  MFPrint::printerr(S::improperopenwindow);
  MFPrint::help({S::openwindowhelp1, S::openwindowhelp2});
  MFPrint::putgeterror();
  MFVariables::flushcurexp(0);
}

bool getpair(int32_t c) {
  if (g->curcmd != c) return false;
  getxnext();
  MFExpressions::scanexpression();
  bool known = MFExpressions::nicepair(g->curexp, g->curtype);
  if (known) {
    halfword p = MFMemory::value(g->curexp);
    g->curx = MFMemory::value(MFTransforms::xpartloc(p));
    g->cury = MFMemory::value(MFTransforms::ypartloc(p));
  }
  MFVariables::flushcurexp(0);
  return known;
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
    int32_t c = g->strpool[g->strstart[g->curexp]];
    MFVariables::flushcurexp(0);
    return c;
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
