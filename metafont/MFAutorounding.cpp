#include "metafont/MFAutorounding.h"

#include <algorithm>
#include <cstdlib>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFMemory.h"
#include "metafont/MFOctants.h"
#include "metafont/MFPaths.h"
#include "metafont/MFPens.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"

namespace MFAutorounding {

namespace {

using namespace MFArith;
using namespace MFPaths;
using MFGlobals::g;
using MFMemory::link;
namespace S = MFPool::S;
using MFOctants::negatey;
using MFOctants::switchxandy;

// A tangent within 0.01 of vertical (or horizontal) in both neighbouring
// control points.
constexpr scaled kNearlyZero = 655;

// The coordinate of a pen's edge: the y of the first offset of octant
// code k, or the x of its last offset (the diagonal offset).
scaled EdgeOf(int32_t k) { return ycoord(link(g->curpen + k)); }
scaled diagoffset(int32_t k) { return xcoord(MFPens::knil(link(g->curpen + k))); }
scaled eastedge() { return EdgeOf(MFOctants::secondoctant); }
scaled westedge() { return EdgeOf(MFOctants::seventhoctant); }
scaled northedge() { return EdgeOf(MFOctants::fourthoctant); }
scaled southedge() { return EdgeOf(MFOctants::firstoctant); }

bool NearlyStraight(scaled c, scaled right, scaled left) {
  return std::abs(c - right) < kNearlyZero || std::abs(c + left) < kNearlyZero;
}

scaled Clamp(scaled a) {
  if (std::abs(a) > g->maxallowed) return a > 0 ? g->maxallowed : -g->maxallowed;
  return a;
}

// Spreads the moves of the table over the knots between transitions: the
// coordinate `field` (x or y word of a knot) and its controls; `negated`
// tells whether a knot's code negates that coordinate.
void Stretch(int32_t word, bool (*negated)(uint16_t)) {
  makesafe();
  do {
    --g->curroundingptr;
    int32_t k = g->curroundingptr;
    if (g->after[k] == g->before[k] && g->after[k + 1] == g->before[k + 1]) continue;
    halfword p = g->nodetoround[k];
    scaled b = g->before[k], a = g->after[k], aa = g->after[k + 1];
    if (negated(righttype(p))) {
      b = -b;
      a = -a;
      aa = -aa;
    }
    fraction alpha = g->before[k] == g->before[k + 1]
                         ? fractionone
                         : makefraction(g->after[k + 1] - g->after[k],
                                        g->before[k + 1] - g->before[k]);
    // The piece is monotone, so its knots lie between its two ends and
    // their images between the two new ends. The rounded ratio can
    // overshoot by a unit or two near the edge of the range, which would
    // put a knot out of order: such a knot is kept at the end.
    scaled lo = std::min(a, aa), hi = std::max(a, aa);
    auto moved = [&](scaled v) { return takefraction(alpha, v - b) + a; };
    // Words: the point, the right control, then the next knot's left one.
    do {
      g->mem[p + word].sc = std::clamp(moved(g->mem[p + word].sc), lo, hi);
      g->mem[p + word + 4].sc = moved(g->mem[p + word + 4].sc);
      p = link(p);
      g->mem[p + word + 2].sc = moved(g->mem[p + word + 2].sc);
    } while (p != g->nodetoround[k + 1]);
  } while (g->curroundingptr != 0);
}

// Entries k and k + 1 (the first again after the last) keep their
// unrounded values.
void Unround(int32_t k, int32_t n) {
  g->after[k] = g->before[k];
  if (k == n - 1) g->after[0] = g->before[0];
  else g->after[k + 1] = g->before[k + 1];
}

bool XNegated(uint16_t t) { return t % 2 == 0; }
bool YNegated(uint16_t t) { return t > negatey; }

}  // namespace

void beforeandafter(scaled b, scaled a, halfword p) {
  if (g->curroundingptr == g->maxroundingptr) {
    if (g->maxroundingptr < g->maxwiggle) ++g->maxroundingptr;
    else MFPrint::overflow(S::roundingtablesize, g->maxwiggle);
  }
  g->after[g->curroundingptr] = a;
  g->before[g->curroundingptr] = b;
  g->nodetoround[g->curroundingptr] = p;
  ++g->curroundingptr;
}

scaled goodval(scaled b, scaled o) {
  scaled a = b + o;
  if (a >= 0) a = a - a % g->curgran - o;
  else a = a + ((-(a + 1)) % g->curgran) - g->curgran + 1 - o;
  if (b - a < a + g->curgran - b) return a;
  return a + g->curgran;
}

scaled compromise(scaled u, scaled v) { return goodval(u + u, -u - v) / 2; }

void makesafe() {
  int32_t n = g->curroundingptr;
  g->before[n] = g->before[0];
  g->nodetoround[n] = g->nodetoround[0];
  bool safe;
  do {
    g->after[n] = g->after[0];
    safe = true;
    scaled nexta = g->after[0];
    // Differences and the doubled one in 64 bits: a wrapped |2 db| would
    // call even an unrounded pair unsafe, and the loop would never end.
    for (int32_t k = 0; k < n; ++k) {
      int64_t db = int64_t(g->before[k + 1]) - g->before[k];
      int64_t da = db >= 0 ? int64_t(g->after[k + 1]) - nexta : int64_t(nexta) - g->after[k + 1];
      nexta = g->after[k + 1];
      if (da < 0 || da > std::abs(db + db)) {
        safe = false;
        Unround(k, n);
      }
    }
  } while (!safe);
}

void xyround() {
  g->curgran = std::abs(g->internal[MFCommands::granularity]);
  if (g->curgran == 0) g->curgran = unity;
  bool doublepath = g->curpathtype == MFCommands::doublepathcode;
  bool nullpen = g->curpen == MFMemory::nullpen;
  halfword p = g->curspec;
  g->curroundingptr = 0;
  do {
    halfword q = link(p);
    if (righttype(p) % 2 != righttype(q) % 2) {
      scaled b = righttype(q) % 2 == 1 ? xcoord(q) : -xcoord(q);
      scaled a = b;
      if (NearlyStraight(xcoord(q), rightx(q), leftx(q))) {
        scaled penedge = nullpen      ? 0
                         : doublepath ? compromise(eastedge(), westedge())
                         : righttype(q) % 2 == 1 ? westedge()
                                                 : eastedge();
        a = goodval(b, penedge);
      }
      beforeandafter(b, Clamp(a), q);
    }
    p = q;
  } while (p != g->curspec);
  if (g->curroundingptr > 0) Stretch(1, XNegated);
  p = g->curspec;
  g->curroundingptr = 0;
  do {
    halfword q = link(p);
    if ((righttype(p) > negatey) != (righttype(q) > negatey)) {
      scaled b = righttype(q) <= negatey ? ycoord(q) : -ycoord(q);
      scaled a = b;
      if (NearlyStraight(ycoord(q), righty(q), lefty(q))) {
        scaled penedge = nullpen      ? 0
                         : doublepath ? compromise(northedge(), southedge())
                         : righttype(q) <= negatey ? southedge()
                                                   : northedge();
        a = goodval(b, penedge);
      }
      beforeandafter(b, Clamp(a), q);
    }
    p = q;
  } while (p != g->curspec);
  if (g->curroundingptr > 0) Stretch(2, YNegated);
}

namespace {

// The pen edge at a diagonal transition into octant code t.
scaled DiagonalPenEdge(int32_t t) {
  if (g->curpen == MFMemory::nullpen) return 0;
  if (g->curpathtype == MFCommands::doublepathcode) {
    switch (t) {
      case 1:
      case 5: return compromise(diagoffset(1), -diagoffset(4));
      case 4:
      case 8: return -compromise(diagoffset(1), -diagoffset(4));
      case 2:
      case 6: return compromise(diagoffset(2), -diagoffset(3));
      default: return -compromise(diagoffset(2), -diagoffset(3));
    }
  }
  return t <= switchxandy ? diagoffset(t) : -diagoffset(t);
}

// Both coordinates, before and after, of the piece from p to pp.
struct Piece {
  scaled b, a, bb, aa, d, c, dd, cc;
};

scaled HalfOddAware(scaled delta, bool switched, bool far) {
  if (delta % 2 == 0) return delta / 2;
  // An odd change is split with the rounding the switch flag selects.
  if (far) return switched ? (delta + 1) / 2 : (delta - 1) / 2;
  return switched ? (delta - 1) / 2 : (delta + 1) / 2;
}

void Determine(Piece& v, halfword p, halfword pp, scaled firstx, scaled firsty) {
  bool switched = righttype(p) > switchxandy;
  bool ppfirst = pp == g->nodetoround[0];
  if (v.aa == v.bb) {
    MFOctants::unskew(ppfirst ? firstx : xcoord(pp), ppfirst ? firsty : ycoord(pp),
                      righttype(pp));
    MFOctants::skew(g->curx, g->cury, righttype(p));
    v.bb = v.aa = g->curx;
    v.dd = v.cc = g->cury;
    if (switched) {
      v.b = -v.b;
      v.a = -v.a;
    }
  } else {
    if (switched) {
      v.bb = -v.bb;
      v.aa = -v.aa;
      v.b = -v.b;
      v.a = -v.a;
    }
    v.dd = (ppfirst ? firsty : ycoord(pp)) - v.bb;
    v.cc = v.dd - HalfOddAware(v.aa - v.bb, switched, true);
  }
  v.d = ycoord(p);
  v.c = v.d - HalfOddAware(v.a - v.b, switched, false);
}

}  // namespace

void diaground() {
  halfword p = g->curspec;
  g->curroundingptr = 0;
  do {
    halfword q = link(p);
    if (righttype(p) != righttype(q)) {
      int32_t t = righttype(q);
      scaled b = t > switchxandy ? -xcoord(q) : xcoord(q);
      scaled a = b;
      if (std::abs(t - righttype(p)) == switchxandy &&
          NearlyStraight(xcoord(q), rightx(q), leftx(q))) {
        scaled penedge = DiagonalPenEdge(t);
        a = t % 2 == 1 ? goodval(b, penedge + g->curgran / 2)
                       : goodval(b - 1, penedge + g->curgran / 2);
      }
      beforeandafter(b, a, q);
    }
    p = q;
  } while (p != g->curspec);
  if (g->curroundingptr == 0) return;
  int32_t n = g->curroundingptr;
  scaled firstx = xcoord(g->nodetoround[0]), firsty = ycoord(g->nodetoround[0]);
  g->before[n] = g->before[0];
  g->nodetoround[n] = g->nodetoround[0];
  bool safe;
  do {
    g->after[n] = g->after[0];
    safe = true;
    scaled nexta = g->after[0];
    for (int32_t k = 0; k < n; ++k) {
      Piece v{};
      v.a = nexta;
      v.b = g->before[k];
      nexta = g->after[k + 1];
      v.aa = nexta;
      v.bb = g->before[k + 1];
      if (v.a == v.b && v.aa == v.bb) continue;
      Determine(v, g->nodetoround[k], g->nodetoround[k + 1], firstx, firsty);
      // The doubled distances in 64 bits, as in makesafe.
      if (v.aa < v.a || v.cc < v.c || int64_t(v.aa) - v.a > 2 * (int64_t(v.bb) - v.b) ||
          int64_t(v.cc) - v.c > 2 * (int64_t(v.dd) - v.d)) {
        safe = false;
        Unround(k, n);
      }
    }
  } while (!safe);
  for (int32_t k = 0; k < n; ++k) {
    Piece v{};
    v.a = g->after[k];
    v.b = g->before[k];
    v.aa = g->after[k + 1];
    v.bb = g->before[k + 1];
    if (v.a == v.b && v.aa == v.bb) continue;
    p = g->nodetoround[k];
    halfword pp = g->nodetoround[k + 1];
    Determine(v, p, pp, firstx, firsty);
    fraction alpha = v.b == v.bb ? fractionone : makefraction(v.aa - v.a, v.bb - v.b);
    fraction beta = v.d == v.dd ? fractionone : makefraction(v.cc - v.c, v.dd - v.d);
    do {
      xcoord(p) = takefraction(alpha, xcoord(p) - v.b) + v.a;
      ycoord(p) = takefraction(beta, ycoord(p) - v.d) + v.c;
      rightx(p) = takefraction(alpha, rightx(p) - v.b) + v.a;
      righty(p) = takefraction(beta, righty(p) - v.d) + v.c;
      p = link(p);
      leftx(p) = takefraction(alpha, leftx(p) - v.b) + v.a;
      lefty(p) = takefraction(beta, lefty(p) - v.d) + v.c;
    } while (p != pp);
  }
}

}  // namespace MFAutorounding
