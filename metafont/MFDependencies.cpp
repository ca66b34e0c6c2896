/*
 * Solves equations as they arrive, keeping numeric unknowns as linear combinations of the
 * remaining independent ones. makeeq dispatches on the operand types: numeric pairs go to tryeq,
 * which merges both sides into one list equal to zero, and lineareq solves that list for one
 * variable and substitutes it around the dependency ring. The merging routines build results
 * behind the shared temphead and leave the constant node in g->depfinal, which newdep relies on.
 * Coefficients that reach coefbound set g->fixneeded, and fixdependencies then rescales whatever
 * lists are on the ring. Other types use value rings instead.
 */
#include "metafont/MFDependencies.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFDisplay.h"
#include "metafont/MFEdges.h"
#include "metafont/MFPaths.h"
#include "metafont/MFPens.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFStrings.h"
#include "metafont/MFVariables.h"

namespace MFDependencies {

namespace {

using namespace MFArith;
using MFGlobals::g;
using MFMemory::freenode;
using MFMemory::getnode;
using MFMemory::info;
using MFMemory::link;
using MFMemory::null;
using MFMemory::type;
using MFMemory::value;
using MFVariables::deplist;
using MFVariables::prevdep;
namespace C = MFCommands;
namespace S = MFPool::S;

// Serial numbers advance by 64, which leaves the remainder free for scaling: with remainder m, a
// list term stands for 2^m times the variable.
constexpr int32_t kSerialScale = 64;
constexpr int32_t kValueNodeSize = 2;
// An equation off by this much or less (about 0.001) is redundant.
constexpr scaled kInconsistency = 64;

// The serial number of a term's variable; 0 for the constant term.
int32_t Serial(halfword x) { return x == null ? 0 : value(x); }

// Turns a fraction (28 fractional bits) into a scaled value (16 bits), rounding halves upward:
// 6144 gives 2, while -6144 gives -1.
int32_t RoundFraction(int32_t x) { return (x + 2048) >> 12; }

bool Tracing() { return g->internal[C::tracingequations] > 0; }

// Marks the variable, not the term, because fixdependencies has to rescale that variable in every
// list at once.
void WatchCoefficient(halfword x, int32_t v, bool watch) {
  if (watch && std::abs(v) >= coefbound) {
    type(x) = independentneedingfix;
    g->fixneeded = true;
  }
}

void Redundant() {
  MFPrint::printerr(S::redundantequation);
  MFPrint::help({S::redundanthelp1, S::redundanthelp2});
  MFPrint::putgeterror();
}

// Unlike Redundant, this stops before putgeterror, so that tryeq can still append the size of the
// discrepancy to the message.
void Inconsistent() {
  MFPrint::printerr(S::inconsistentequation);
  MFPrint::help({S::inconsistenthelp, S::ignoreequationhelp});
}

// Multiplies or divides every term of a list: w(c) per term, dropping
// small ones, marking large ones.
template <typename F>
halfword ScaleTerms(halfword p, int32_t t1, F w) {
  // The limit follows the result type t1, since w already delivers coefficients in that unit.
  int32_t threshold = t1 == C::dependent ? halffractionthreshold : halfscaledthreshold;
  halfword r = MFMemory::temphead();
  while (info(p) != null) {
    int32_t v = w(value(p));
    if (std::abs(v) <= threshold) {
      // The successor is read before the node is freed. r stays put, so the next kept term or the
      // constant closes the gap.
      halfword s = link(p);
      freenode(p, depnodesize);
      p = s;
    } else {
      WatchCoefficient(info(p), v, true);
      link(r) = p;
      r = p;
      value(p) = v;
      p = link(p);
    }
  }
  // The constant node is attached but not scaled. It is returned so that the caller can apply its
  // own arithmetic to it.
  link(r) = p;
  return p;
}

// The independent variable x gets a new serial number.
void NewIndependent(halfword x) {
  type(x) = C::independent;
  g->serialno += kSerialScale;
  value(x) = g->serialno;
}

}  // namespace

namespace {

// p + (each coefficient c of q mapped by f), merged term by term. A term
// that q alone contributes is copied as it is (`scaledq` false) or, as
// a product, kept only above half the threshold and watched. The
// constant terms are added by `constant`.
template <typename F, typename N>
halfword MergeLists(halfword p, halfword q, int32_t t, F f, bool scaledq, N constant) {
  int32_t threshold = t == C::dependent ? fractionthreshold : scaledthreshold;
  halfword r = MFMemory::temphead();
  // Both lists run in decreasing serial order, so the higher serial goes out first. The constant
  // counts as serial 0, hence the leftover terms of one list are used up before the two constants
  // meet. Nodes of p are reused or freed; q is only read, so callers can merge the same q into
  // many lists.
  for (;;) {
    halfword pp = info(p), qq = info(q);
    if (pp == qq) {
      if (pp == null) break;
      int32_t v = value(p) + f(value(q));
      value(p) = v;
      halfword s = p;
      p = link(p);
      // Terms that nearly cancel are dropped: for fractions 2684 goes and 2685 stays.
      if (std::abs(v) < threshold) {
        freenode(s, depnodesize);
      } else {
        WatchCoefficient(qq, v, g->watchcoefs);
        link(r) = s;
        r = s;
      }
      q = link(q);
    } else if (Serial(pp) < Serial(qq)) {
      int32_t v = f(value(q));
      // The limit for a new product is 2685 / 2 = 1342 for fractions and 8 / 2 = 4 for scaled
      // coefficients, and the product has to exceed it.
      if (!scaledq || std::abs(v) > threshold / 2) {
        halfword s = getnode(depnodesize);
        info(s) = qq;
        value(s) = v;
        if (scaledq) WatchCoefficient(qq, v, g->watchcoefs);
        link(r) = s;
        r = s;
      }
      q = link(q);
    } else {
      link(r) = p;
      r = p;
      p = link(p);
    }
  }
  // p's constant node survives as the end of the result, so a list that lost every variable still
  // has one node, and link(temphead) equals g->depfinal.
  value(p) = slowadd(value(p), constant(value(q)));
  link(r) = p;
  g->depfinal = p;
  return link(MFMemory::temphead());
}

}  // namespace

halfword pplusq(halfword p, halfword q, int32_t t) {
  auto same = [](int32_t c) { return c; };
  return MergeLists(p, q, t, same, false, same);
}

// t is the type of p and of the sum, tt that of q. With f = unity, t protodependent and tt
// dependent, a coefficient of 2^28 becomes takefraction(65536, 2^28) = 65536, which is 1 in scaled
// form, while the constant, scaled in both types, passes through takescaled unchanged.
halfword pplusfq(halfword p, int32_t f, halfword q, int32_t t, int32_t tt) {
  auto times = [&](int32_t c) { return tt == C::dependent ? takefraction(f, c) : takescaled(f, c); };
  return MergeLists(p, q, t, times, true, [&](int32_t c) {
    return t == C::dependent ? takefraction(c, f) : takescaled(c, f);
  });
}

halfword ptimesv(halfword p, int32_t v, int32_t t0, int32_t t1, bool visscaled) {
  // When a dependent list turns protodependent, takefraction does the unit change too: 2^28 times
  // a scaled 2.0 (131072) gives 131072. Plain takescaled serves only when the type stays and v is
  // scaled.
  bool scalingdown = t0 != t1 || !visscaled;
  halfword c = ScaleTerms(p, t1, [&](int32_t x) {
    return scalingdown ? takefraction(v, x) : takescaled(v, x);
  });
  value(c) = visscaled ? takescaled(value(c), v) : takefraction(value(c), v);
  return link(MFMemory::temphead());
}

halfword poverv(halfword p, scaled v, int32_t t0, int32_t t1) {
  halfword c = ScaleTerms(p, t1, [&](int32_t x) {
    if (t0 == t1) return makescaled(x, v);
    // Multiplying the divisor by 4096 converts fraction to scaled without losing bits, but v *
    // 4096 fits in 31 bits only below 2^19 = 524288. Larger divisors have the coefficient rounded
    // first.
    if (std::abs(v) < 524288) return makescaled(x, v * 4096);
    return makescaled(RoundFraction(x), v);
  });
  value(c) = makescaled(value(c), v);
  return link(MFMemory::temphead());
}

halfword pwithxbecomingq(halfword p, halfword x, halfword q, int32_t t) {
  halfword s = p, r = MFMemory::temphead();
  int32_t sx = value(x);
  // Serial numbers decrease along the list, so the search can stop at the first one not above x's;
  // the constant's 0 ends it at the latest.
  while (Serial(info(s)) > sx) {
    r = s;
    s = link(s);
  }
  // Without x the list comes back untouched, and g->depfinal is not updated either.
  if (info(s) != x) return p;
  // temphead acts as predecessor, so that unlinking also works when x is the first term.
  link(MFMemory::temphead()) = p;
  link(r) = link(s);
  int32_t v = value(s);
  freenode(s, depnodesize);
  // v is in the unit of type t, whereas q must have fraction coefficients, as lineareq produces
  // them.
  return pplusfq(link(MFMemory::temphead()), v, q, t, C::dependent);
}

// The constant term is not counted, so a list with no variables yields 0.
int32_t maxcoef(halfword p) {
  int32_t x = 0;
  for (; info(p) != null; p = link(p)) x = std::max(x, std::abs(value(p)));
  return x;
}

halfword constdependency(scaled v) {
  // The node's link is not set here; newdep fills it when the list joins the ring.
  g->depfinal = getnode(depnodesize);
  value(g->depfinal) = v;
  info(g->depfinal) = null;
  return g->depfinal;
}

halfword singledependency(halfword p) {
  int32_t m = value(p) % kSerialScale;
  // The coefficient is 2^(28-m), which undoes the variable's scaling: 2^28 for m = 0, 2^26 for m =
  // 2. Past 28 it would be less than one unit, so the variable counts as zero.
  if (m > 28) return constdependency(0);
  halfword q = getnode(depnodesize);
  value(q) = g->twotothe[size_t(28 - m)];
  info(q) = p;
  link(q) = constdependency(0);
  return q;
}

halfword copydeplist(halfword p) {
  halfword q = getnode(depnodesize);
  // g->depfinal moves along with the copy and ends on its constant node, ready for newdep.
  g->depfinal = q;
  for (;;) {
    info(g->depfinal) = info(p);
    value(g->depfinal) = value(p);
    if (info(g->depfinal) == null) return q;
    link(g->depfinal) = getnode(depnodesize);
    g->depfinal = link(g->depfinal);
    p = link(p);
  }
}

// The constant term may be -2^31 (a floored overflow): its negation wraps,
// as the unchecked sums of the constant terms do.
void negatedeplist(halfword p) {
  for (;;) {
    value(p) = WrapArith::wrapneg(value(p));
    if (info(p) == null) return;
    p = link(p);
  }
}

// Puts q at the front of the ring. The ring runs from a dependent variable through its list to the
// constant node, whose link leads to the next variable; prevdep points back to the preceding
// constant node or dephead. g->depfinal must therefore be the constant node of p at the call, and
// the caller sets the type of q.
void newdep(halfword q, halfword p) {
  deplist(q) = p;
  prevdep(q) = MFMemory::dephead;
  halfword r = link(MFMemory::dephead);
  link(g->depfinal) = r;
  prevdep(r) = g->depfinal;
  link(MFMemory::dephead) = q;
}

// Installs v as the new list of q, or of the current expression when q is null. A list reduced to
// its constant turns the owner into a known value.
void depfinish(halfword v, halfword q, int32_t t) {
  halfword p = q == null ? g->curexp : q;
  deplist(p) = v;
  type(p) = uint16_t(t);
  if (info(v) == null) {
    // Read before the owner is flushed or recycled, since its list is given up there.
    scaled vv = value(v);
    if (q == null) {
      MFVariables::flushcurexp(vv);
    } else {
      MFVariables::recyclevalue(p);
      type(q) = C::known;
      value(q) = vv;
    }
  } else if (q == null) {
    g->curtype = t;
  }
  // Postponed until v is attached to its owner, because fixdependencies reaches lists through the
  // ring.
  if (g->fixneeded) fixdependencies();
}

// Adds v times r to the protodependent p. g->depfinal has to be the constant node of p's list on
// entry, since a known r changes nothing but that constant.
void addmultdep(halfword p, scaled v, halfword r) {
  if (type(r) == C::known) {
    value(g->depfinal) = MFArith::wrapadd(value(g->depfinal), takescaled(value(r), v));
  } else {
    deplist(p) = pplusfq(deplist(p), v, deplist(r), C::protodependent, type(r));
    if (g->fixneeded) fixdependencies();
  }
}

// q is the constant node left alone in p's list, so its link is the next variable on the ring; the
// first two lines take p and q out together.
void makeknown(halfword p, halfword q) {
  prevdep(link(q)) = prevdep(p);
  link(prevdep(p)) = link(q);
  int32_t t = type(p);
  type(p) = C::known;
  value(p) = value(q);
  freenode(q, depnodesize);
  // The limit 2^28 is 4096 in scaled units. The value is kept even when the warning appears.
  if (value(p) >= fractionone || value(p) <= -fractionone) valtoobig(value(p));
  if (Tracing() && MFVariables::interesting(p)) {
    MFPrint::begindiagnostic();
    MFPrint::printnl(S::newlyknown);
    MFDisplay::printvariablename(p);
    MFPrint::printchar('=');
    MFPrint::printscaled(value(p));
    MFPrint::enddiagnostic(false);
  }
  // A current expression holds its known value directly, so the node p is given up. This comes
  // last because the trace still needs p, and callers must not use p afterwards if it was the
  // current expression.
  if (g->curexp == p && g->curtype == t) {
    g->curtype = C::known;
    g->curexp = value(p);
    freenode(p, kValueNodeSize);
  }
}

// Divides the coefficients of each marked variable by 4 in every list on the ring and adds 2 to
// its serial number, which keeps the terms' meaning: 800000000 at remainder 0 becomes 200000000 at
// remainder 2.
void fixdependencies() {
  halfword s = null;
  halfword r = link(MFMemory::dephead);
  while (r != MFMemory::dephead) {
    halfword t = r;
    halfword prev = t + 1;  // link(t + 1) is deplist(t)
    halfword q;
    for (;;) {
      q = link(prev);
      halfword x = info(q);
      if (x == null) break;
      if (type(x) <= independentbeingfixed) {
        // On first sight the variable is put on list s; the second mark keeps it from being added
        // again.
        if (type(x) < independentbeingfixed) {
          halfword n = MFMemory::getavail();
          link(n) = s;
          s = n;
          info(s) = x;
          type(x) = independentbeingfixed;
        }
        // Division truncates toward zero, so a coefficient between -3 and 3 vanishes and its term
        // is removed.
        value(q) /= 4;
        if (value(q) == 0) {
          link(prev) = link(q);
          freenode(q, depnodesize);
          // Stepping back makes prev stay where it is, so the term after the freed one is looked
          // at next.
          q = prev;
        }
      }
      prev = q;
    }
    // Read before makeknown, which frees q if the list has lost all its terms.
    r = link(q);
    if (q == deplist(t)) makeknown(t, q);
  }
  while (s != null) {
    halfword p = link(s);
    halfword x = info(s);
    MFMemory::freeavail(s);
    s = p;
    type(x) = C::independent;
    // Done after the whole ring is walked, so that each list sees the mark. Adding 2 changes the
    // remainder and leaves the order of the serial numbers alone.
    value(x) += 2;
  }
  g->fixneeded = false;
}

void valtoobig(scaled x) {
  if (g->internal[C::warningcheck] <= 0) return;
  MFPrint::printerr(S::valuetoolarge);
  MFPrint::printscaled(x);
  MFPrint::printchar(')');
  MFPrint::help({S::toolargehelp1, S::toolargehelp2, S::toolargehelp3, S::toolargehelp4});
  MFPrint::error();
}

// Takes the list p, equal to zero and holding at least one variable, and uses it up. Choosing the
// largest coefficient keeps each quotient at magnitude 1 or below. Example, protodependent: 2x - y
// + 3 = 0 has v = 131072, so y gets 2^27 (0.5) and the constant -98304 (-1.5), giving x = 0.5y -
// 1.5.
void lineareq(halfword p, int32_t t) {
  // The pivot: the first term of largest magnitude.
  halfword q = p, r = link(p);
  int32_t v = value(q);
  for (; info(r) != null; r = link(r))
    if (std::abs(value(r)) > std::abs(v)) {
      q = r;
      v = value(r);
    }
  halfword x = info(q);
  int32_t n = value(x) % kSerialScale;
  // Divide by -v, removing the pivot.
  halfword s = MFMemory::temphead();
  link(s) = p;
  r = p;
  do {
    if (r == q) {
      link(s) = link(r);
      freenode(r, depnodesize);
    } else {
      // A ratio of two coefficients in the same unit, so the result is a fraction whichever type p
      // had.
      int32_t w = makefraction(value(r), v);
      if (std::abs(w) <= halffractionthreshold) {
        link(s) = link(r);
        freenode(r, depnodesize);
      } else {
        value(r) = -w;
        s = r;
      }
    }
    r = link(s);
  } while (info(r) != null);
  // The constant is scaled, so the division depends on the unit of v. With v at -fractionone the
  // divisor -v is 1 and nothing changes.
  if (t == C::protodependent) value(r) = -makescaled(value(r), v);
  else if (v != -fractionone) value(r) = -makefraction(value(r), v);
  // Saved because the substitutions below overwrite g->depfinal.
  halfword finalnode = r;
  p = link(MFMemory::temphead());
  if (Tracing() && MFVariables::interesting(x)) {
    MFPrint::begindiagnostic();
    MFPrint::printnl(S::newdependency);
    MFDisplay::printvariablename(x);
    for (int32_t w = n; w > 0; w -= 2) MFPrint::print(S::timesfour);
    MFPrint::printchar('=');
    MFDisplay::printdependency(p, C::dependent);
    MFPrint::enddiagnostic(false);
  }
  // Substitute for x in every dependency.
  halfword prevr = MFMemory::dephead;
  r = link(MFMemory::dephead);
  while (r != MFMemory::dephead) {
    halfword nq = pwithxbecomingq(deplist(r), x, p, type(r));
    if (info(nq) == null) {
      // makeknown takes r off the ring, so prevr stays and its link already names the next
      // variable.
      makeknown(r, nq);
    } else {
      deplist(r) = nq;
      do nq = link(nq);
      while (info(nq) != null);
      // The constant node of the list, whose link continues the ring.
      prevr = nq;
    }
    r = link(prevr);
  }
  if (n > 0) {
    s = MFMemory::temphead();
    link(s) = p;
    r = p;
    do {
      // The list so far equals 2^n times x; dividing gives x itself. For n above 30 the quotient
      // is taken as 0. The constant node is kept even when it is small, which keeps finalnode
      // valid.
      int32_t w = n > 30 ? 0 : value(r) / g->twotothe[size_t(n)];
      if (std::abs(w) <= halffractionthreshold && info(r) != null) {
        link(s) = link(r);
        freenode(r, depnodesize);
      } else {
        value(r) = w;
        s = r;
      }
      r = link(s);
    } while (info(s) != null);
    p = link(MFMemory::temphead());
  }
  if (info(p) == null) {
    type(x) = C::known;
    value(x) = value(p);
    if (value(x) >= fractionone || value(x) <= -fractionone) valtoobig(value(x));
    freenode(p, depnodesize);
    if (g->curexp == x && g->curtype == C::independent) {
      g->curexp = value(x);
      g->curtype = C::known;
      freenode(x, kValueNodeSize);
    }
  } else {
    type(x) = C::dependent;
    // newdep ties the ring to this node, so it must be the constant of p.
    g->depfinal = finalnode;
    newdep(x, p);
    if (g->curexp == x && g->curtype == C::independent) g->curtype = C::dependent;
  }
  if (g->fixneeded) fixdependencies();
}

// Reduces l = r to the list r - l = 0; a null r means the current expression. The left operand's
// list is consumed, the right one's is preserved.
void tryeq(halfword l, halfword r) {
  // The left operand, negated, as list p of type t with constant term q.
  int32_t t = type(l);
  halfword p, q;
  if (t == C::known) {
    t = C::dependent;
    p = q = constdependency(WrapArith::wrapneg(value(l)));
  } else if (t == C::independent) {
    t = C::dependent;
    p = singledependency(l);
    // Negating the head suffices, since the constant singledependency appends is 0.
    value(p) = -value(p);
    q = g->depfinal;
  } else {
    p = q = deplist(l);
    for (;;) {
      value(q) = WrapArith::wrapneg(value(q));
      if (info(q) == null) break;
      q = link(q);
    }
    // The list now belongs to the equation, so l leaves the ring and is marked known; otherwise
    // lineareq would substitute into a list being taken apart.
    link(prevdep(l)) = link(q);
    prevdep(link(q)) = prevdep(l);
    type(l) = C::known;
  }
  // Add the right operand.
  halfword rr = r == null ? g->curexp : r;
  int32_t rtype = r == null ? g->curtype : type(r);
  if (rtype == C::known) {
    value(q) = MFArith::wrapadd(value(q), r == null ? g->curexp : value(r));
  } else {
    int32_t tt = rtype;
    bool copied = tt == C::independent;
    halfword pp = copied ? singledependency(rr) : deplist(rr);
    if (copied) tt = C::dependent;
    // Large sums need no rescaling here, as lineareq divides them by the largest coefficient.
    g->watchcoefs = false;
    if (t == tt) {
      p = pplusq(p, pp, t);
    } else if (t == C::protodependent) {
      p = pplusfq(p, unity, pp, C::protodependent, C::dependent);
    } else {
      // p has fraction coefficients and pp scaled ones, so p is converted first: 2^27 becomes
      // 32768. The constant is already scaled and is skipped.
      for (q = p; info(q) != null; q = link(q)) value(q) = RoundFraction(value(q));
      t = C::protodependent;
      p = pplusq(p, pp, t);
    }
    g->watchcoefs = true;
    // A list made for an independent operand is temporary; an existing one still belongs to its
    // variable.
    if (copied) MFMemory::flushnodelist(pp);
  }
  if (info(p) == null) {
    // All variables cancelled, so the constant should be near zero. The 64-bit type allows for
    // -2^31, whose magnitude does not fit in 32 bits.
    if (std::llabs(int64_t(value(p))) > kInconsistency) {
      Inconsistent();
      MFPrint::print(S::offby);
      MFPrint::printscaled(value(p));
      MFPrint::printchar(')');
      MFPrint::putgeterror();
    } else if (r == null) {
      // Reported just for the current expression; matching parts of pairs and transforms pass
      // silently.
      Redundant();
    }
    freenode(p, depnodesize);
  } else {
    lineareq(p, t);
    // The solution may have made the node behind the current expression known while curtype lags
    // behind. The curtype test comes first because a known curexp is a number, not a node.
    if (r == null && g->curtype != C::known && type(g->curexp) == C::known) {
      halfword pp = g->curexp;
      g->curexp = value(pp);
      g->curtype = C::known;
      freenode(pp, kValueNodeSize);
    }
  }
}

namespace {

bool EquateKnowns(int32_t t, int32_t v) {
  if (t <= C::stringtype) {
    bool equal = t == C::stringtype ? MFStrings::strvsstr(v, g->curexp) == 0 : v == g->curexp;
    if (equal) {
      Redundant();
    } else {
      Inconsistent();
      MFPrint::putgeterror();
    }
    return true;
  }
  // Pens, paths and pictures are not compared, so the message leaves open which case it is.
  MFPrint::printerr(S::redundantorinconsistent);
  MFPrint::help({S::redundantorinconsistenthelp, S::ignoreequationhelp});
  MFPrint::putgeterror();
  return true;
}

void PrintTypeOrNumeric(int32_t t) {
  if (t <= C::pairtype) MFDisplay::printtype(t);
  else MFPrint::print(S::numeric);
}

}  // namespace

// Equates lhs with the current expression. The node lhs is used up on every path, including after
// an error.
void makeeq(halfword lhs) {
  bool done = false;
  for (;;) {
    int32_t t = type(lhs);
    int32_t v = t <= C::pairtype ? value(lhs) : 0;
    switch (t) {
      case C::booleantype:
      case C::stringtype:
      case C::pentype:
      case C::pathtype:
      case C::picturetype:
        // Each unknown type's code is one above its known type's.
        if (g->curtype == t + 1) {
          nonlineareq(v, g->curexp, false);
          done = true;
        } else if (g->curtype == t) {
          done = EquateKnowns(t, v);
        }
        break;
      case C::unknownboolean:
      case C::unknownstring:
      case C::unknownpen:
      case C::unknownpath:
      case C::unknownpicture:
        if (g->curtype == t - 1) {
          // The flush makes lhs vacuous, so the recycling below has no ring member to deal with.
          nonlineareq(g->curexp, lhs, true);
          done = true;
        } else if (g->curtype == t) {
          ringmerge(lhs, g->curexp);
          done = true;
        } else if (g->curtype == C::pairtype && t == C::unknownpath) {
          MFPaths::pairtopath();
          // Once the pair is a path, the second round takes the known-path branch above.
          continue;
        }
        break;
      case C::transformtype:
      case C::pairtype:
        if (g->curtype == t) {
          int32_t size = MFVariables::bignodesize(t);
          halfword p = v + size, q = value(g->curexp) + size;
          do {
            // Parts take two words each and are equated from last to first: offsets 2 and 0 for a
            // pair.
            p -= 2;
            q -= 2;
            tryeq(p, q);
          } while (p != v);
          done = true;
        }
        break;
      case C::known:
      case C::dependent:
      case C::protodependent:
      case C::independent:
        if (g->curtype >= C::known) {
          tryeq(lhs, null);
          done = true;
        }
        break;
      default: break;
    }
    break;
  }
  if (!done) {
    MFDisplay::disperr(lhs, S::empty);
    MFDisplay::disperr(null, S::equationcannot);
    PrintTypeOrNumeric(type(lhs));
    MFPrint::printchar('=');
    PrintTypeOrNumeric(g->curtype);
    MFPrint::printchar(')');
    MFPrint::help({S::equationcannothelp1, S::equationcannothelp2});
    MFPrint::putgeterror();
  }
  if (g->aritherror) cleararith();
  MFVariables::recyclevalue(lhs);
  freenode(lhs, kValueNodeSize);
}

// Gives v to the ring of unknowns containing p. With flushp, p itself becomes vacuous and serves
// as the stopping point; without it, the walk starts and stops at p's successor and so includes p.
void nonlineareq(int32_t v, halfword p, bool flushp) {
  int32_t t = type(p) - 1;
  // An unknown that was never equated has no ring: it is a ring of one.
  halfword q = value(p) == null ? p : value(p);
  if (flushp) {
    type(p) = C::vacuous;
    if (q == p) return;
  } else {
    p = q;
  }
  // Every member of the ring gets the value; the walk ends where it began.
  // A ring that does not lead back there ends at the first node that is
  // no unknown of the ring's type: a member already given the value.
  do {
    if (q == null || type(q) != t + 1) break;
    // The next member must be read now, as value(q) is about to hold the new value.
    halfword r = value(q);
    type(q) = uint16_t(t);
    switch (t) {
      case C::booleantype: value(q) = v; break;
      case C::stringtype:
        value(q) = v;
        // Strings and pens are shared by counting references, and a string count stops at
        // maxstrref; paths and pictures are copied for each member.
        if (g->strref[v] < MFGlobals::maxstrref) ++g->strref[v];
        break;
      case C::pentype:
        value(q) = v;
        ++MFPens::refcount(v);
        break;
      case C::pathtype: value(q) = MFPaths::copypath(v); break;
      case C::picturetype: value(q) = MFEdges::copyedges(v); break;
      default: break;
    }
    q = r;
  } while (q != p);
}

void ringmerge(halfword p, halfword q) {
  // Exchanging the links of two nodes in one ring would split it, so a shared ring is reported as
  // redundant.
  for (halfword r = value(p); r != p; r = value(r))
    if (r == q) {
      Redundant();
      return;
    }
  halfword r = value(p);
  // For rings p-a-p and q-b-q the exchange gives p-b-q-a-p.
  value(p) = value(q);
  value(q) = r;
}

void ringdelete(halfword p) {
  halfword q = value(p);
  if (q == null || q == p) return;
  while (value(q) != p) q = value(q);
  value(q) = value(p);
}

halfword newringentry(halfword p) {
  halfword q = getnode(kValueNodeSize);
  MFMemory::nametype(q) = C::capsule;
  type(q) = type(p);
  // The capsule enters right after p; a p without a ring forms a ring of two with it.
  value(q) = value(p) == null ? p : value(p);
  value(p) = q;
  return q;
}

// First takes each term in p off its list, keeping the largest of either type apart, then solves
// one list for p and puts the result into the others.
void dropindependent(halfword p) {
  std::array<int32_t, 2> maxc{0, 0};
  std::array<halfword, 2> maxptr{null, null}, maxlink{null, null};
  auto slot = [](int32_t t) { return size_t(t - C::dependent); };
  halfword q = link(MFMemory::dephead);
  while (q != MFMemory::dephead) {
    halfword s = q + 1;  // link(q + 1) is deplist(q)
    halfword r;
    for (;;) {
      r = link(s);
      if (info(r) == null) break;
      if (info(r) != p) {
        s = r;
        continue;
      }
      size_t t = slot(type(q));
      link(s) = link(r);
      // The removed term records the variable it came from, since it loses its place in that list.
      info(r) = q;
      if (std::abs(value(r)) > maxc[t]) {
        // The former maximum joins the chain of remaining terms.
        if (maxc[t] > 0) {
          link(maxptr[t]) = maxlink[t];
          maxlink[t] = maxptr[t];
        }
        maxc[t] = std::abs(value(r));
        maxptr[t] = r;
      } else {
        link(r) = maxlink[t];
        maxlink[t] = r;
      }
    }
    q = link(r);
  }
  if (maxc[0] == 0 && maxc[1] == 0) return;
  // Dividing by 4096 brings the fraction to scaled units, so 2^28 compares as 65536; a tie goes to
  // the dependent type.
  int32_t t = maxc[0] / 4096 >= maxc[1] ? C::dependent : C::protodependent;
  // The list s expresses p times -v through the dependent pp.
  halfword s = maxptr[slot(t)];
  halfword pp = info(s);
  int32_t v = value(s);
  // From pp = v*p + rest follows -v*p = rest - pp, so the node now stands for pp with coefficient
  // -1.
  value(s) = t == C::dependent ? -fractionone : -unity;
  halfword r = deplist(pp);
  link(s) = r;
  while (info(r) != null) r = link(r);
  q = link(r);
  // Ends the list for flushnodelist, after its link into the ring has been saved in q.
  link(r) = null;
  prevdep(q) = prevdep(pp);
  link(prevdep(pp)) = q;
  // The new serial number is the highest so far, which is why the pp term may stand at the head of
  // s.
  NewIndependent(pp);
  if (g->curexp == pp && g->curtype == t) g->curtype = C::independent;
  if (Tracing() && MFVariables::interesting(p)) {
    MFPrint::begindiagnostic();
    MFPrint::printnl(S::substitution);
    if (v > 0) MFPrint::printchar('-');
    int32_t vv = t == C::dependent ? RoundFraction(maxc[0]) : maxc[1];
    if (vv != unity) MFPrint::printscaled(vv);
    MFDisplay::printvariablename(p);
    while (value(p) % kSerialScale > 0) {
      MFPrint::print(S::timesfour);
      // Counting down in p's own value is acceptable because p is disappearing.
      value(p) -= 2;
    }
    if (t == C::dependent) MFPrint::printchar('=');
    else MFPrint::print(S::spacedequals);
    MFDisplay::printdependency(s, t);
    MFPrint::enddiagnostic(false);
  }
  // The maximum of the type not chosen is an ordinary term again and returns to its chain.
  int32_t other = C::dependent + C::protodependent - t;
  if (maxc[slot(other)] > 0) {
    link(maxptr[slot(other)]) = maxlink[slot(other)];
    maxlink[slot(other)] = maxptr[slot(other)];
  }
  for (int32_t k = C::dependent; k <= C::protodependent; ++k) {
    r = maxlink[slot(k)];
    while (r != null) {
      q = info(r);
      if (t == C::dependent) {
        // s equals -v*p, so the factor is the coefficient over -v. makefraction yields a fraction
        // for a dependent list and a scaled number for a protodependent one, as pplusfq expects.
        deplist(q) = pplusfq(deplist(q), makefraction(value(r), -v), s, k, C::dependent);
      } else {
        if (k == C::dependent) {
          if (g->curexp == q && g->curtype == C::dependent) g->curtype = C::protodependent;
          // s has scaled coefficients, so a dependent list has to become protodependent before the
          // merge, and its removed term is converted likewise.
          deplist(q) = poverv(deplist(q), unity, C::dependent, C::protodependent);
          type(q) = C::protodependent;
          value(r) = RoundFraction(value(r));
        }
        deplist(q) = pplusfq(deplist(q), makescaled(value(r), -v), s, C::protodependent,
                             C::protodependent);
      }
      // g->depfinal is the constant node just produced; if it also heads the list, no variable is
      // left.
      if (deplist(q) == g->depfinal) makeknown(q, g->depfinal);
      halfword next = link(r);
      freenode(r, depnodesize);
      r = next;
    }
  }
  MFMemory::flushnodelist(s);
  if (g->fixneeded) fixdependencies();
  if (g->aritherror) cleararith();
}

}  // namespace MFDependencies
