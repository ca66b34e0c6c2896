/*
 * Carries out the operators of expressions. donullary, dounary and dobinary switch on an operator
 * code and leave the result in g->curexp with its type in g->curtype; the first operand of a
 * binary operator arrives as a capsule, the second is the current expression. Operands of a wrong
 * type go to badunary or badbinary, which report them and leave the current expression standing.
 * Overflow is flagged in g->aritherror along the way, and the three entry points check for it on
 * entry and near the end. In addorsubtract, depmult and depdiv a null pointer names the current
 * expression as the destination.
 */
#include "metafont/MFOperations.h"

#include <cstdlib>
#include <utility>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFDependencies.h"
#include "metafont/MFDisplay.h"
#include "metafont/MFEdges.h"
#include "metafont/MFExpressions.h"
#include "metafont/MFMemory.h"
#include "metafont/MFMoves.h"
#include "metafont/MFNames.h"
#include "metafont/MFOctants.h"
#include "metafont/MFPaths.h"
#include "metafont/MFPens.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFStrings.h"
#include "metafont/MFTokens.h"
#include "metafont/MFTransforms.h"
#include "metafont/MFVariables.h"

namespace MFOperations {

namespace {

using MFArith::unity;
using MFGlobals::g;
using MFGlobals::strnumber;
namespace C = MFCommands;
namespace D = MFDependencies;
namespace S = MFPool::S;
namespace V = MFVariables;
namespace X = MFExpressions;
using MFMemory::info;
using MFMemory::link;
using MFMemory::null;
using MFMemory::type;
using MFMemory::value;
using MFPrint::help;
using MFPrint::print;
using MFTransforms::xpartloc;
using MFTransforms::ypartloc;

// The largest coefficient that a dependent (fraction) list may keep when
// it is multiplied or divided; beyond it the list turns proto-dependent.
constexpr int32_t kCoefLimit = D::coefbound - 1;
// The safety margin of the cycle spec that counts turns: fractionone -
// unity/2 - 1 - elgordo, wrapped to 32 bits (hexadecimal 8FFF8000).
constexpr int32_t kTurningMargin = -1879080960;

void experr(strnumber s) { MFDisplay::disperr(null, s); }

void checkarith() {
  if (g->aritherror) MFArith::cleararith();
}

bool tracingcommands() { return g->internal[C::tracingcommands] > MFArith::two; }

// Stores the code without flushing the old value or setting g->curtype, so it suits operands that
// own no storage, and the caller has to set the type itself.
void booleanreset(bool b) { g->curexp = b ? C::truecode : C::falsecode; }

// The current expression becomes the boolean b.
void setboolean(bool b) {
  // flushcurexp leaves the new value typed as a known number, so the boolean type has to be set
  // after it.
  V::flushcurexp(b ? C::truecode : C::falsecode);
  g->curtype = C::booleantype;
}

// A character code from a known value: rounded, taken mod 256.
int32_t charcode(int32_t x) {
  // The remainder keeps the sign of the dividend, hence the correction below: -1 stays -1 and then
  // becomes 255, while 256 gives 0.
  int32_t c = roundunscaled(x) % 256;
  return c < 0 ? c + 256 : c;
}

// Appends the characters start .. stop - 1 of the pool (backwards when
// reversed) to the string being made.
void appendrange(int32_t start, int32_t stop, bool reversed) {
  if (reversed) {
    for (int32_t k = stop - 1; k >= start; --k) MFStrings::appendchar(g->strpool[k]);
  } else {
    for (int32_t k = start; k < stop; ++k) MFStrings::appendchar(g->strpool[k]);
  }
}

// Recycles and frees capsule p (nothing when null).
void recyclecapsule(halfword p) {
  if (p == null) return;
  V::recyclevalue(p);
  MFMemory::freenode(p, V::valuenodesize);
}

// A pair current expression becomes a one-knot path.
void pairtopathifpair() {
  if (g->curtype == C::pairtype) MFPaths::pairtopath();
}

// ---- Nullary operators ----

// The pen circle of diameter 1 as a future pen: one cyclic knot at the
// origin whose two control points hold the images of the unit vectors
// (1,0) and (0,1), so that transformations carry them along.
halfword pencirclenode() {
  halfword p = MFMemory::getnode(MFPaths::knotnodesize);
  MFPaths::lefttype(p) = MFPaths::open;
  MFPaths::righttype(p) = MFPaths::open;
  link(p) = p;
  MFPaths::xcoord(p) = 0;
  MFPaths::ycoord(p) = 0;
  MFPaths::leftx(p) = unity;
  MFPaths::lefty(p) = 0;
  MFPaths::rightx(p) = 0;
  MFPaths::righty(p) = unity;
  return p;
}

// A line typed at the terminal, as a new string.
strnumber readstring() {
  if (g->interaction <= MFGlobals::nonstopmode) MFPrint::fatalerror(S::cannotreadstring);
  MFTokens::beginfilereading();
  MFTokens::name() = 1;
  MFPrint::promptinput(S::empty);
  MFStrings::strroom(g->last - MFTokens::start());
  for (int32_t k = MFTokens::start(); k < g->last; ++k) MFStrings::appendchar(g->buffer[k]);
  MFTokens::endfilereading();
  return MFStrings::makestring();
}

// ---- Unary operators ----

void negatevalue(halfword p) {
  // p must be known or carry a dependency list. An independent part has no list to negate, which
  // is why negatecurexp works on a copy.
  if (type(p) == C::known) value(p) = -value(p);
  else D::negatedeplist(V::deplist(p));
}

void negatecurexp() {
  switch (g->curtype) {
    case C::pairtype:
    case C::independent: {
      // The sign is changed on a copy, so that the independent variable itself stays as it is; the
      // copy of an independent value comes back as a dependent one. The original q is recycled
      // once the copy has taken its place.
      halfword q = g->curexp;
      X::makeexpcopy(q);
      if (g->curtype == C::dependent) {
        D::negatedeplist(V::deplist(g->curexp));
      } else if (g->curtype == C::pairtype) {
        halfword p = value(g->curexp);
        negatevalue(xpartloc(p));
        negatevalue(ypartloc(p));
      }
      recyclecapsule(q);
      break;
    }
    case C::dependent:
    case C::protodependent: D::negatedeplist(V::deplist(g->curexp)); break;
    case C::known: g->curexp = WrapArith::wrapneg(g->curexp); break;
    case C::picturetype: MFEdges::negateedges(g->curexp); break;
    default: badunary(C::minus); break;
  }
}

// The operators of a known numeric operand.
void knownunary(int32_t c) {
  if (g->curtype != C::known) {
    badunary(c);
    return;
  }
  switch (c) {
    case C::sqrtop: g->curexp = MFArith::squarert(g->curexp); break;
    case C::mexpop: g->curexp = MFArith::mexp(g->curexp); break;
    case C::mlogop: g->curexp = MFArith::mlog(g->curexp); break;
    case C::sindop:
    case C::cosdop:
      sincosdegrees(g->curexp);
      g->curexp = roundfraction(c == C::sindop ? g->nsin : g->ncos);
      break;
    // Clearing the 16 fraction bits rounds towards minus infinity, for negative numbers too: -0.5
    // is -32768 and becomes -65536, which is -1.
    case C::floorop: g->curexp &= -unity; break;
    case C::uniformdeviate: g->curexp = MFArith::unifrand(g->curexp); break;
    case C::oddop:
      // Testing against 0 rather than 1 keeps negative odd numbers odd, since -3 % 2 is -1.
      booleanreset(roundunscaled(g->curexp) % 2 != 0);
      g->curtype = C::booleantype;
      break;
    case C::charexistsop:
      booleanreset(g->charexists[size_t(charcode(g->curexp))]);
      g->curtype = C::booleantype;
      break;
    case C::charop:
      g->curexp = charcode(g->curexp);
      g->curtype = C::stringtype;
      // A code whose pool string is one character long serves as the string number itself; for the
      // others a new one-character string is made.
      if (MFStrings::length(g->curexp) != 1) {
        MFStrings::strroom(1);
        MFStrings::appendchar(uint8_t(g->curexp));
        g->curexp = MFStrings::makestring();
      }
      break;
    case C::decimal: {
      int32_t oldsetting = g->selector;
      // Printing is diverted into the string pool so that the digits become a string. The old
      // selector must come back afterwards, or later output would go there too.
      g->selector = MFGlobals::newstring;
      MFPrint::printscaled(g->curexp);
      g->curexp = MFStrings::makestring();
      g->selector = oldsetting;
      g->curtype = C::stringtype;
      break;
    }
    default: break;
  }
}

// A count (of characters, turns or pixels) as a scaled number; a count
// beyond the range of numbers is noted as an arithmetic overflow and
// clamped.
scaled countvalue(int32_t n) {
  // The product is formed in 64 bits because 32768 * 65536 is 2^31, one past the largest number;
  // 32767 is the last count that fits.
  int64_t v = int64_t(n) * unity;
  if (v > MFArith::elgordo || v < -MFArith::elgordo) {
    g->aritherror = true;
    return n > 0 ? MFArith::elgordo : -MFArith::elgordo;
  }
  return scaled(v);
}

void lengthof() {
  if (g->curtype == C::stringtype) {
    V::flushcurexp(countvalue(MFStrings::length(g->curexp)));
  } else if (g->curtype == C::pathtype) {
    V::flushcurexp(MFPaths::pathlength());
  } else if (g->curtype == C::known) {
    g->curexp = std::abs(g->curexp);
  } else if (X::nicepair(g->curexp, g->curtype)) {
    halfword p = value(g->curexp);
    V::flushcurexp(MFArith::pythadd(value(xpartloc(p)), value(ypartloc(p))));
  } else {
    badunary(C::lengthop);
  }
}

void turningof() {
  if (g->curtype == C::pairtype) {
    V::flushcurexp(0);
  } else if (g->curtype != C::pathtype) {
    badunary(C::turningop);
  } else if (MFPaths::lefttype(g->curexp) == MFPaths::endpoint) {
    V::flushcurexp(0);
  } else {
    g->curpen = MFMemory::nullpen;
    g->curpathtype = C::contourcode;
    // makespec replaces the cycle by its cycle spec, and the turning number is read before
    // flushcurexp disposes of that spec. Pairs and open paths never get here and count as 0 turns.
    g->curexp = MFOctants::makespec(g->curexp, kTurningMargin, 0);
    V::flushcurexp(countvalue(g->turningnumber));
  }
}

void angleof() {
  if (!X::nicepair(g->curexp, g->curtype)) {
    badunary(C::angleop);
    return;
  }
  halfword q = value(g->curexp);
  MFGlobals::angle a = MFArith::narg(value(xpartloc(q)), value(ypartloc(q)));
  // A degree has 16 times as many angle units as scaled units, so 16 is divided out. Working on
  // the absolute value rounds halves away from zero: 24 gives 2 and -24 gives -2.
  V::flushcurexp(a < 0 ? -((-a + 8) / 16) : (a + 8) / 16);
}

void reverseof() {
  if (g->curtype == C::pathtype) {
    halfword p = MFPaths::htapypoc(g->curexp);
    // When p is the last knot of an open path, its link leads round to the first knot, where the
    // path has to begin.
    if (MFPaths::righttype(p) == MFPaths::endpoint) p = link(p);
    MFPaths::tossknotlist(g->curexp);
    g->curexp = p;
  } else if (g->curtype == C::pairtype) {
    MFPaths::pairtopath();
  } else {
    badunary(C::reverse);
  }
}

// The type tests: boolean, string, pen, path, picture, transform, pair
// and numeric.
void typetest(int32_t c) {
  bool b;
  // Unknown variables pass the test as well: the code after boolean, string, path or picture is
  // its unknown form, pens take the range up to futurepen, and numbers run from known to
  // independent.
  switch (c) {
    case C::pentype: b = g->curtype >= C::pentype && g->curtype <= C::futurepen; break;
    case C::transformtype:
    case C::pairtype: b = g->curtype == c; break;
    case C::numerictype: b = g->curtype >= C::known && g->curtype <= C::independent; break;
    default: b = g->curtype == c || g->curtype == c + 1; break;
  }
  setboolean(b);
}

// ---- Binary operators ----

// Whether an operand is or contains an independent variable: the
// operations then work on a copy, so that the variable itself stays
// independent.
bool needscopy(halfword p, int32_t t) {
  switch (t) {
    case C::transformtype:
    case C::pairtype: return X::tarnished(p) != null;
    case C::independent: return true;
    default: return false;
  }
}

// A current expression that is or contains an independent variable is
// replaced by a copy; the original is returned, to be recycled after the
// operation (null when nothing was copied).
halfword sidestepcurexp() {
  if (!needscopy(g->curexp, g->curtype)) return null;
  halfword old = g->curexp;
  // makeexpcopy puts the copy into the current expression, so the old pointer has to be saved
  // beforehand.
  X::makeexpcopy(old);
  return old;
}


void addorsubtractvalues(halfword p, int32_t c) {
  // The type codes are ordered, with pairs and numbers from pairtype up, so one comparison
  // separates them from the rest. Among the rest, two pictures are the one combination accepted.
  if (g->curtype < C::pairtype || type(p) < C::pairtype) {
    if (g->curtype == C::picturetype && type(p) == C::picturetype) {
      // The current picture is the second operand, so p - current is formed as (-current) + p,
      // with p merged into the current picture.
      if (c == C::minus) MFEdges::negateedges(g->curexp);
      g->curedges = g->curexp;
      MFEdges::mergeedges(value(p));
    } else {
      badbinary(p, c);
    }
  } else if (g->curtype == C::pairtype) {
    if (type(p) != C::pairtype) {
      badbinary(p, c);
    } else {
      halfword q = value(p), r = value(g->curexp);
      addorsubtract(xpartloc(q), xpartloc(r), c);
      addorsubtract(ypartloc(q), ypartloc(r), c);
    }
  } else if (type(p) == C::pairtype) {
    badbinary(p, c);
  } else {
    addorsubtract(p, null, c);
  }
}

// The numeric or pair current expression times v, a scaled number or a
// fraction.
void multiplycurexp(int32_t v, bool visscaled) {
  if (g->curtype == C::known) {
    g->curexp = visscaled ? MFArith::takescaled(g->curexp, v) : MFArith::takefraction(g->curexp, v);
  } else if (g->curtype == C::pairtype) {
    halfword q = value(g->curexp);
    depmult(xpartloc(q), v, visscaled);
    depmult(ypartloc(q), v, visscaled);
  } else {
    depmult(null, v, visscaled);
  }
}

// p times the current expression when one of them is known; p is consumed.
void multiplyknown(halfword p) {
  int32_t v;
  // Either operand may be the known one, as the order of the factors does not matter. A known p
  // gives up its value and is freed; otherwise p itself becomes the current expression in place of
  // the known number.
  if (type(p) == C::known) {
    v = value(p);
    MFMemory::freenode(p, V::valuenodesize);
  } else {
    v = g->curexp;
    V::unstashcurexp(p);
  }
  multiplycurexp(v, true);
}

// p over the known current expression; p is consumed.
void divide(halfword p) {
  // The divisor is saved before p takes its place as the current expression. With divisor 0 the
  // error is reported and p stands undivided as the result.
  int32_t v = g->curexp;
  V::unstashcurexp(p);
  if (v == 0) {
    experr(S::divisionbyzero);
    help({S::divisionhelp1, S::divisionhelp2});
    MFPrint::putgeterror();
  } else if (g->curtype == C::known) {
    g->curexp = MFArith::makescaled(g->curexp, v);
  } else if (g->curtype == C::pairtype) {
    halfword q = value(g->curexp);
    depdiv(xpartloc(q), v);
    depdiv(ypartloc(q), v);
  } else {
    depdiv(null, v);
  }
}

// The comparison of p with the current expression; false when the
// operands cannot be compared (reported).
bool compare(halfword p, int32_t c) {
  if (g->curtype > C::pairtype && type(p) > C::pairtype) {
    // The difference p - current replaces the current expression, and its sign answers the
    // relation below: 2 < 5 leaves -3, which is less than 0.
    addorsubtract(p, null, C::minus);
  } else if (g->curtype != type(p)) {
    badbinary(p, c);
    return false;
  } else if (g->curtype == C::stringtype) {
    // The string comparison yields a number whose sign orders p against the current string, so
    // strings share the sign tests below.
    V::flushcurexp(MFStrings::strvsstr(value(p), g->curexp));
  } else if (g->curtype == C::unknownstring || g->curtype == C::unknownboolean) {
    // Equated unknowns share a ring: they are equal when p is on the ring.
    halfword q = value(g->curexp);
    while (q != g->curexp && q != p) q = value(q);
    // If p is not on the ring, the type stays unknown, which sends the comparison to the error
    // report below.
    if (q == p) V::flushcurexp(0);
  } else if (g->curtype == C::pairtype || g->curtype == C::transformtype) {
    // The first part whose difference is not known zero decides.
    halfword q = value(p), r = value(g->curexp);
    // A part takes two words, so rr marks the last one. For (1,5) against (1,7) the first
    // difference is 0 and the second, -2, decides.
    halfword rr = r + V::bignodesize(g->curtype) - 2;
    for (;;) {
      addorsubtract(q, r, C::minus);
      if (type(r) != C::known || value(r) != 0 || r == rr) break;
      q += 2;
      r += 2;
    }
    // takepart makes the deciding difference the current expression; the sector number stored in r
    // is shifted to the matching part operator.
    X::takepart(MFMemory::nametype(r) + C::xpart - V::xpartsector);
  } else if (g->curtype == C::booleantype) {
    V::flushcurexp(g->curexp - value(p));
  } else {
    badbinary(p, c);
    return false;
  }
  // An undecided relation is reported and flushed to falsecode, so the comparison still ends as a
  // boolean.
  if (g->curtype != C::known) {
    if (g->curtype < C::numerictype) {
      MFDisplay::disperr(p, S::empty);
      help({S::notequatedhelp});
    } else {
      help({S::undecidedhelp1, S::undecidedhelp2});
    }
    experr(S::unknownrelation);
    MFPrint::putgetflusherror(C::falsecode);
  } else {
    int32_t x = g->curexp;
    switch (c) {
      case C::lessthan: booleanreset(x < 0); break;
      case C::lessorequal: booleanreset(x <= 0); break;
      case C::greaterthan: booleanreset(x > 0); break;
      case C::greaterorequal: booleanreset(x >= 0); break;
      case C::equalto: booleanreset(x == 0); break;
      default: booleanreset(x != 0); break;
    }
  }
  g->curtype = C::booleantype;
  return true;
}

// p is a reference because converting a pair replaces its capsule, and dobinary has to recycle the
// new one.
void intersectpaths(halfword& p) {
  if (type(p) == C::pairtype) {
    // pairtopath works on the current expression alone, so the two operands trade places while p
    // is converted and then trade back.
    halfword q = V::stashcurexp();
    V::unstashcurexp(p);
    MFPaths::pairtopath();
    p = V::stashcurexp();
    V::unstashcurexp(q);
  }
  pairtopathifpair();
  if (g->curtype == C::pathtype && type(p) == C::pathtype) {
    MFMoves::pathintersection(value(p), g->curexp);
    pairvalue(g->curt, g->curtt);
  } else {
    badbinary(p, C::intersect);
  }
}

// The binary operators that take a path (a pair becomes one) after a
// pair or number: subpath, direction time, point, precontrol, postcontrol.
void ofpath(halfword p, int32_t c) {
  pairtopathifpair();
  if (g->curtype != C::pathtype) {
    badbinary(p, c);
    return;
  }
  switch (c) {
    case C::subpathof:
      if (X::nicepair(p, type(p))) MFMoves::choppath(value(p));
      else badbinary(p, c);
      break;
    case C::directiontimeof:
      if (X::nicepair(p, type(p))) MFMoves::setupdirectiontime(value(p));
      else badbinary(p, c);
      break;
    default:
      if (type(p) == C::known) {
        // The point is left in g->curx and g->cury, from which pairvalue builds the pair that
        // replaces the path.
        MFMoves::findpoint(value(p), c);
        pairvalue(g->curx, g->cury);
      } else {
        badbinary(p, c);
      }
      break;
  }
}

// What dobinary does with p after the operation.
enum class Operand { recycle, consumed };

// Returns recycle when p still has to be disposed of, and consumed when the operation has freed it
// or taken it over; a wrong answer would free the node twice or lose it. The badbinary branches
// here return recycle.
Operand binaryop(halfword& p, int32_t c) {
  switch (c) {
    case C::plus:
    case C::minus: addorsubtractvalues(p, c); break;
    case C::times:
      if (g->curtype < C::pairtype || type(p) < C::pairtype) {
        badbinary(p, c);
      } else if (g->curtype == C::known || type(p) == C::known) {
        multiplyknown(p);
        return Operand::consumed;
      } else if ((X::nicepair(p, type(p)) && g->curtype > C::pairtype) ||
                 (X::nicepair(g->curexp, g->curtype) && type(p) > C::pairtype)) {
        // This is a known pair times a number that is not known, in either order.
        hardtimes(p);
        return Operand::consumed;
      } else {
        badbinary(p, c);
      }
      break;
    case C::over:
      if (g->curtype != C::known || type(p) < C::pairtype) {
        badbinary(p, c);
        break;
      }
      divide(p);
      return Operand::consumed;
    case C::pythagadd:
    case C::pythagsub:
      if (g->curtype == C::known && type(p) == C::known) {
        g->curexp = c == C::pythagadd ? MFArith::pythadd(value(p), g->curexp)
                                      : MFArith::pythsub(value(p), g->curexp);
      } else {
        badbinary(p, c);
      }
      break;
    case C::orop:
    case C::andop:
      // For andop the sum below is falsecode: a false p decides the result at once, and otherwise
      // the current operand already is the result.
      if (type(p) != C::booleantype || g->curtype != C::booleantype) badbinary(p, c);
      else if (value(p) == c + C::falsecode - C::andop) g->curexp = value(p);
      break;
    case C::lessthan:
    case C::lessorequal:
    case C::greaterthan:
    case C::greaterorequal:
    case C::equalto:
    case C::unequalto: compare(p, c); break;
    case C::concatenate:
      if (g->curtype == C::stringtype && type(p) == C::stringtype) cat(p);
      else badbinary(p, c);
      break;
    case C::rotatedby:
    case C::slantedby:
    case C::scaledby:
    case C::shiftedby:
    case C::transformedby:
    case C::xscaled:
    case C::yscaled:
    case C::zscaled:
      if (type(p) == C::pathtype || type(p) == C::futurepen || type(p) == C::pentype) {
        // pathtrans and edgestrans take charge of p themselves, while bigtrans leaves it to be
        // recycled.
        MFTransforms::pathtrans(p, c);
        return Operand::consumed;
      }
      if (type(p) == C::pairtype || type(p) == C::transformtype) {
        MFTransforms::bigtrans(p, c);
      } else if (type(p) == C::picturetype) {
        MFTransforms::edgestrans(p, c);
        return Operand::consumed;
      } else {
        badbinary(p, c);
      }
      break;
    case C::intersect: intersectpaths(p); break;
    case C::substringof:
      if (X::nicepair(p, type(p)) && g->curtype == C::stringtype) chopstring(value(p));
      else badbinary(p, c);
      break;
    case C::subpathof:
    case C::directiontimeof:
    case C::pointof:
    case C::precontrolof:
    case C::postcontrolof: ofpath(p, c); break;
    case C::penoffsetof:
      // A future pen is still a knot list and has to become a real pen before an offset can be
      // looked up.
      if (g->curtype == C::futurepen) MFPens::materializepen();
      if (g->curtype == C::pentype && X::nicepair(p, type(p))) MFPens::setupoffset(value(p));
      else badbinary(p, C::penoffsetof);
      break;
    default: badbinary(p, c); break;
  }
  return Operand::recycle;
}

}  // namespace

// Adds one half and shifts the fraction out, so halves go up: 1.5 gives 2 and -1.5 gives -1. The
// sum is taken in 64 bits because near the largest number it passes 2^31.
int32_t roundunscaled(scaled x) { return int32_t((int64_t(x) + 32768) >> 16); }
// A fraction has 28 fraction bits against 16 in a scaled number, so 12 are rounded off: 2^28
// becomes 65536, which is 1.
scaled roundfraction(MFGlobals::fraction x) { return int32_t((int64_t(x) + 2048) >> 12); }

void sincosdegrees(scaled x) {
  constexpr int32_t threesixtyunits = 360 * unity;
  // Taking the remainder first keeps the product within 32 bits, below 360 * 65536 * 16 =
  // 377487360 in size. The results land in g->nsin and g->ncos as fractions.
  MFArith::nsincos((x % threesixtyunits) * 16);
}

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
  // Operators from substringof on are written before both operands, with "of" between the two; the
  // others are printed between their operands.
  if (c >= C::substringof) MFDisplay::printop(c);
  MFDisplay::printknownorunknowntype(type(p), p);
  if (c >= C::substringof) print(S::of);
  else MFDisplay::printop(c);
  MFDisplay::printknownorunknowntype(g->curtype, g->curexp);
  help({S::badbinaryhelp1, S::badbinaryhelp2, S::badbinaryhelp3});
  MFPrint::putgeterror();
}

void donullary(int32_t c) {
  checkarith();
  if (tracingcommands()) MFTokens::showcmdmod(C::nullary, c);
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
    case C::nullpencode:
      g->curtype = C::pentype;
      g->curexp = MFMemory::nullpen;
      break;
    case C::normaldeviate:
      g->curtype = C::known;
      g->curexp = MFArith::normrand();
      break;
    case C::pencircle:
      g->curtype = C::futurepen;
      g->curexp = pencirclenode();
      break;
    case C::jobnameop:
      // The job name may still be open at this point; opening the log file settles it.
      if (g->jobname == 0) MFNames::openlogfile();
      g->curtype = C::stringtype;
      g->curexp = g->jobname;
      // The current expression now shares the job name's string and counts as one more reference.
      // A count that has reached maxstrref is left alone.
      if (g->strref[g->curexp] < MFGlobals::maxstrref) ++g->strref[g->curexp];
      break;
    case C::readstringop:
      g->curexp = readstring();
      g->curtype = C::stringtype;
      break;
    default: break;
  }
  checkarith();
}

void dounary(int32_t c) {
  checkarith();
  if (tracingcommands()) {
    MFPrint::begindiagnostic();
    MFPrint::printnl('{');
    MFDisplay::printop(c);
    MFPrint::printchar('(');
    MFDisplay::printexp(null, 0);
    print(S::closeparenbrace);
    MFPrint::enddiagnostic(false);
  }
  switch (c) {
    case C::plus:
      if (g->curtype < C::pairtype && g->curtype != C::picturetype) badunary(C::plus);
      break;
    case C::minus: negatecurexp(); break;
    case C::booleantype:
    case C::stringtype:
    case C::pentype:
    case C::pathtype:
    case C::picturetype:
    case C::transformtype:
    case C::pairtype:
    case C::numerictype: typetest(c); break;
    case C::notop:
      if (g->curtype != C::booleantype) badunary(c);
      else g->curexp = C::truecode + C::falsecode - g->curexp;
      break;
    case C::sqrtop:
    case C::mexpop:
    case C::mlogop:
    case C::sindop:
    case C::cosdop:
    case C::floorop:
    case C::uniformdeviate:
    case C::oddop:
    case C::charexistsop:
    case C::charop:
    case C::decimal: knownunary(c); break;
    case C::angleop: angleof(); break;
    case C::xpart:
    case C::ypart:
      if (g->curtype == C::pairtype || g->curtype == C::transformtype) X::takepart(c);
      else badunary(c);
      break;
    case C::xxpart:
    case C::xypart:
    case C::yxpart:
    case C::yypart:
      if (g->curtype == C::transformtype) X::takepart(c);
      else badunary(c);
      break;
    case C::octop:
    case C::hexop:
    case C::ASCIIop:
      if (g->curtype != C::stringtype) badunary(c);
      else strtonum(c);
      break;
    case C::lengthop: lengthof(); break;
    case C::turningop: turningof(); break;
    case C::knownop:
    case C::unknownop: testknown(c); break;
    case C::cycleop:
      // The condition is worked out before setboolean flushes the path that it examines.
      setboolean(g->curtype == C::pathtype &&
                 MFPaths::lefttype(g->curexp) != MFPaths::endpoint);
      break;
    case C::makepenop:
      pairtopathifpair();
      // Only the type changes: the knot list is kept as it is until materializepen makes a pen of
      // it.
      if (g->curtype == C::pathtype) g->curtype = C::futurepen;
      else badunary(c);
      break;
    case C::makepathop:
      if (g->curtype == C::futurepen) MFPens::materializepen();
      if (g->curtype != C::pentype) {
        badunary(c);
      } else {
        V::flushcurexp(MFPaths::makepath(g->curexp));
        g->curtype = C::pathtype;
      }
      break;
    case C::totalweightop:
      if (g->curtype != C::picturetype) badunary(c);
      else V::flushcurexp(countvalue(MFEdges::totalweight(g->curexp)));
      break;
    case C::reverse: reverseof(); break;
    default: badunary(c); break;
  }
  checkarith();
}

void dobinary(halfword p, int32_t c) {
  checkarith();
  if (tracingcommands()) {
    MFPrint::begindiagnostic();
    MFPrint::printnl(S::openbraceparen);
    MFDisplay::printexp(p, 0);
    MFPrint::printchar(')');
    MFDisplay::printop(c);
    MFPrint::printchar('(');
    MFDisplay::printexp(null, 0);
    print(S::closeparenbrace);
    MFPrint::enddiagnostic(false);
  }
  halfword oldp = null;
  if (needscopy(p, type(p))) {
    // The copy is delivered in the current expression, so the second operand is stashed away
    // meanwhile. Afterwards p names the copy and oldp the original.
    halfword q = V::stashcurexp();
    oldp = p;
    X::makeexpcopy(oldp);
    p = V::stashcurexp();
    V::unstashcurexp(q);
  }
  halfword oldexp = sidestepcurexp();
  if (binaryop(p, c) == Operand::recycle) recyclecapsule(p);
  checkarith();
  // The originals go last, after the operation on their copies is complete. Either pointer is null
  // when no copy was needed, which recyclecapsule ignores.
  recyclecapsule(oldp);
  recyclecapsule(oldexp);
}

// Adds p and q, or subtracts q from p, and leaves the result in q. Subtraction negates q's value
// first and then adds, so both operators share one path: 5 - 3 becomes 5 + (-3). The node p is not
// freed here; the caller still has to recycle it.
void addorsubtract(halfword p, halfword q, int32_t c) {
  int32_t t = q == null ? g->curtype : type(q);
  halfword dest = q == null ? g->curexp : q;
  // For types below dependent v is the plain number; otherwise it points to the dependency list.
  int32_t v = t < C::dependent ? (q == null ? g->curexp : value(q)) : V::deplist(dest);
  if (t == C::known) {
    if (c == C::minus) v = -v;
    if (type(p) == C::known) {
      v = MFArith::slowadd(value(p), v);
      if (q == null) g->curexp = v;
      else value(q) = v;
      return;
    }
    // The known value joins the constant term of p's list, and the list
    // moves to the destination.
    halfword r = V::deplist(p);
    while (info(r) != null) r = link(r);
    value(r) = MFArith::slowadd(value(r), v);
    if (q == null) {
      // A known current expression owns no node, so a capsule is made to hold the list.
      q = MFMemory::getnode(V::valuenodesize);
      g->curexp = q;
      g->curtype = type(p);
      MFMemory::nametype(q) = C::capsule;
    }
    V::deplist(q) = V::deplist(p);
    type(q) = type(p);
    V::prevdep(q) = V::prevdep(p);
    // The ring of dependents runs through p. Its predecessor must now point to q, or the ring
    // would lead to a node that is about to be freed.
    link(V::prevdep(p)) = q;
    type(p) = C::known;  // p's recycling must leave the list alone
    return;
  }
  if (c == C::minus) D::negatedeplist(v);
  // In the mirror case p's number joins the constant term of the destination's own list, which
  // stays where it is, so no type or ring link changes.
  if (type(p) == C::known) {
    halfword r = v;
    while (info(r) != null) r = link(r);
    value(r) = MFArith::slowadd(value(p), value(r));
    return;
  }
  int32_t s = type(p);
  halfword r = V::deplist(p);
  // Two dependent lists may stay dependent while their largest coefficients add up to less than
  // coefbound, because no coefficient of the sum can then reach it.
  if (t == C::dependent && s == C::dependent &&
      int64_t(D::maxcoef(r)) + D::maxcoef(v) < D::coefbound) {
    v = D::pplusq(v, r, C::dependent);
  } else {
    // Otherwise the sum becomes proto-dependent. A dependent v is converted first, by a division
    // by 1, while a dependent r is converted in the course of the addition.
    if (t == C::dependent) {
      t = C::protodependent;
      v = D::poverv(v, unity, C::dependent, C::protodependent);
    }
    if (s == C::protodependent) v = D::pplusq(v, r, C::protodependent);
    else v = D::pplusfq(v, unity, r, C::protodependent, C::dependent);
  }
  if (q == null) g->curtype = t;
  D::depfinish(v, q, t);
}

void depmult(halfword p, int32_t v, bool visscaled) {
  halfword q;
  if (p == null) {
    q = g->curexp;
  } else if (type(p) != C::known) {
    q = p;
  } else {
    value(p) = visscaled ? MFArith::takescaled(value(p), v) : MFArith::takefraction(value(p), v);
    return;
  }
  int32_t t = type(q);
  halfword l = V::deplist(q);
  int32_t s = t;
  // A dependent list turns proto-dependent when its largest coefficient times |v| reaches
  // kCoefLimit * unity. With v = 2, stored as 131072, that happens from half of kCoefLimit on.
  if (t == C::dependent && visscaled &&
      MFArith::abvscd(D::maxcoef(l), std::abs(v), kCoefLimit, unity) >= 0)
    t = C::protodependent;
  l = D::ptimesv(l, v, s, t, visscaled);
  // p is passed on instead of q, so that null still means the current expression.
  D::depfinish(l, p, t);
}

void depdiv(halfword p, scaled v) {
  halfword q;
  if (p == null) {
    q = g->curexp;
  } else if (type(p) != C::known) {
    q = p;
  } else {
    value(p) = MFArith::makescaled(value(p), v);
    return;
  }
  int32_t t = type(q);
  halfword l = V::deplist(q);
  int32_t s = t;
  // Dividing by a number smaller than 1 enlarges the coefficients: with v = 0.5, stored as 32768,
  // the type changes from half of kCoefLimit on. v must not be 0, which divide rules out before it
  // calls.
  if (t == C::dependent &&
      MFArith::abvscd(D::maxcoef(l), unity, kCoefLimit, std::abs(v)) >= 0)
    t = C::protodependent;
  l = D::poverv(l, v, s, t);
  D::depfinish(l, p, t);
}

void fracmult(scaled n, scaled d) {
  if (tracingcommands()) {
    MFPrint::begindiagnostic();
    MFPrint::printnl(S::openbraceparen);
    MFPrint::printscaled(n);
    MFPrint::printchar('/');
    MFPrint::printscaled(d);
    print(S::fractiontimes);
    MFDisplay::printexp(null, 0);
    print(S::closeparenbrace);
    MFPrint::enddiagnostic(false);
  }
  halfword oldexp = sidestepcurexp();
  // The quotient is kept as a fraction, which is finer than a scaled number: 1/3 is rounded at 28
  // bits instead of 16.
  MFGlobals::fraction v = MFArith::makefraction(n, d);
  multiplycurexp(v, false);
  recyclecapsule(oldexp);
}

void hardtimes(halfword p) {
  if (type(p) == C::pairtype) {
    // The code below expects the known pair in the current expression and the other factor in p,
    // so the two are exchanged when they arrive the other way round.
    halfword q = V::stashcurexp();
    V::unstashcurexp(p);
    p = q;
  }
  halfword r = value(g->curexp);
  // Both factors are saved now, because the list pointers stored below overwrite the values of the
  // two parts.
  scaled u = value(xpartloc(r)), v = value(ypartloc(r));
  // The unknown p moves into both parts: a copy of its list into y, the
  // list itself (with p's place on the ring of dependents) into x.
  type(ypartloc(r)) = type(p);
  D::newdep(ypartloc(r), D::copydeplist(V::deplist(p)));
  type(xpartloc(r)) = type(p);
  g->mem[xpartloc(r) + 1] = g->mem[p + 1];
  link(V::prevdep(p)) = xpartloc(r);
  // The node alone is freed. Its list now belongs to the x part, and recycling p's value would
  // destroy it.
  MFMemory::freenode(p, V::valuenodesize);
  depmult(xpartloc(r), u, true);
  depmult(ypartloc(r), v, true);
}

void cat(halfword p) {
  strnumber a = value(p), b = g->curexp;
  MFStrings::strroom(MFStrings::length(a) + MFStrings::length(b));
  appendrange(g->strstart[a], g->strstart[a + 1], false);
  appendrange(g->strstart[b], g->strstart[b + 1], false);
  g->curexp = MFStrings::makestring();
  // Only b is released here, as the current expression has given it up; a still belongs to capsule
  // p, which dobinary recycles.
  MFPrint::deletestrref(b);
}

void chopstring(halfword p) {
  int32_t a = roundunscaled(value(xpartloc(p)));
  int32_t b = roundunscaled(value(ypartloc(p)));
  // For (3,1) of "abcde" the ends are swapped to 1 and 3 and the characters copied backwards,
  // giving "cb".
  bool reversed = a > b;
  if (reversed) std::swap(a, b);
  strnumber s = g->curexp;
  int32_t l = MFStrings::length(s);
  // a <= b holds from here on, and both clamps keep it. A range wholly outside the string shrinks
  // to an empty one: for (7,9) of a string of 5 characters both ends become 5.
  if (a < 0) {
    a = 0;
    if (b < 0) b = 0;
  }
  if (b > l) {
    b = l;
    if (a > l) a = l;
  }
  MFStrings::strroom(b - a);
  appendrange(g->strstart[s] + a, g->strstart[s] + b, reversed);
  g->curexp = MFStrings::makestring();
  MFPrint::deletestrref(s);
}

void pairvalue(scaled x, scaled y) {
  halfword p = MFMemory::getnode(V::valuenodesize);
  // The old expression is recycled first and the pair type set afterwards, since flushcurexp would
  // leave a number. initbignode then attaches the node of the two parts, which is reached through
  // value(p).
  V::flushcurexp(p);
  g->curtype = C::pairtype;
  type(p) = C::pairtype;
  MFMemory::nametype(p) = C::capsule;
  V::initbignode(p);
  p = value(p);
  type(xpartloc(p)) = C::known;
  value(xpartloc(p)) = x;
  type(ypartloc(p)) = C::known;
  value(ypartloc(p)) = y;
}

void strtonum(int32_t c) {
  strnumber s = g->curexp;
  int32_t n;
  if (c == C::ASCIIop) {
    // An empty string has no first character and gives -1.
    n = MFStrings::length(s) == 0 ? -1 : g->strpool[g->strstart[s]];
  } else {
    int32_t radix = c == C::octop ? 8 : 16;
    n = 0;
    bool badchar = false;
    for (int32_t k = g->strstart[s]; k < g->strstart[s + 1]; ++k) {
      int32_t m = g->strpool[k];
      if (m >= '0' && m <= '9') m -= '0';
      else if (m >= 'A' && m <= 'F') m -= 'A' - 10;
      else if (m >= 'a' && m <= 'f') m -= 'a' - 10;
      else m = radix;  // not a digit at all
      if (m >= radix) {
        // A bad digit counts as 0 and reading goes on: octal "19" gives 1 * 8 + 0 = 8.
        badchar = true;
        m = 0;
      }
      // The bound keeps n from passing 32767: the largest octal n let through is 4095, and 4095 *
      // 8 + 7 = 32767. A further digit makes n stick at 32767.
      n = n < 32768 / radix ? n * radix + m : 32767;
    }
    if (badchar) {
      experr(S::illegaldigits);
      help({c == C::octop ? S::octaldigitshelp : S::hexdigitshelp});
      MFPrint::putgeterror();
    }
    // The message does not change n. The value is still used, and even 32767 * 65536 fits in 32
    // bits.
    if (n > 4095) {
      MFPrint::printerr(S::numbertoolarge);
      MFPrint::printint(n);
      MFPrint::printchar(')');
      help({S::numbertoolargehelp});
      MFPrint::putgeterror();
    }
  }
  V::flushcurexp(n * unity);
}

void testknown(int32_t c) {
  bool b = false;
  switch (g->curtype) {
    case C::vacuous:
    case C::booleantype:
    case C::stringtype:
    case C::pentype:
    case C::futurepen:
    case C::pathtype:
    case C::picturetype:
    case C::known: b = true; break;
    case C::transformtype:
    case C::pairtype: {
      halfword p = value(g->curexp);
      halfword q = p + V::bignodesize(g->curtype);
      b = true;
      do {
        // The parts are examined from the last to the first, two words at a time, until one turns
        // out not to be known.
        q -= 2;
        if (type(q) != C::known) b = false;
      } while (b && q != p);
      break;
    }
    default: break;
  }
  // For unknownop the right side is false, which turns b round: a pair with an unknown y part
  // makes b false and the answer true.
  setboolean(b == (c == C::knownop));
}

}  // namespace MFOperations
