/*
 * Works on paths of cubic curves held as linked knots: turns cubics into raster moves and smooths
 * them, splits curves, and finds directions, points and intersections. Most answers come from
 * repeated halving in integer arithmetic, where differences stay at the same scale and the unit
 * doubles instead of the values being divided. makemoves and the intersection search both keep
 * pending halves in g->bisectstack, so they cannot be nested. Results are left in g: curx and cury
 * for points, curt and curtt for intersection times, curexp for a chopped path.
 */
#include "metafont/MFMoves.h"

#include <algorithm>
#include <cstdlib>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFOctants.h"
#include "metafont/MFPaths.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFVariables.h"

namespace MFMoves {

namespace {

using namespace MFArith;
using namespace MFPaths;
using MFGlobals::g;
using MFMemory::freenode;
using MFMemory::getnode;
using MFMemory::link;

// Truncates towards zero, so half(-3) is -1, where a right shift would give -2.
inline int32_t half(int32_t x) { return x / 2; }
// The value t of the way from a to b.
inline int32_t tofway(int32_t a, int32_t b, fraction t) { return a - takefraction(a - b, t); }
// Rounds a fraction time to scaled.
inline scaled FractionToScaled(fraction t) { return (t + 2048) / 4096; }

// makemoves keeps 11 words a subinterval on the bisection stack.
constexpr int32_t kMoveFrame = 11;
// The order is a layout: five words for x, five for y, then the level. BisectAxis and LoadAxis
// address each group by offsets 0 to 4 from sx1 or sy1.
enum MoveSlot { sx1, sx2, sx3, sr, sm, sy1, sy2, sy3, ss, sn, sl };

// The coordinate state of one axis of a subinterval.
struct Axis {
  // d1 to d3 are the differences of successive control points, r is how far the start lies past a
  // grid line, and m is the number of grid lines crossed.
  int32_t d1, d2, d3, r, m;
};

// Splits the axis into halves: the right half goes to the stack at
// `base`, the left half stays in a.
void BisectAxis(Axis& a, int32_t corr, int32_t l, int32_t base) {
  // The differences are not halved; the unit doubles with l instead. With corr 0, (8, 4, 4)
  // becomes (8, 6, 5) on the left and (5, 4, 4) on the right, and 19 + 13 is twice the old sum of
  // 16.
  int32_t* st = &g->bisectstack[size_t(base)];
  st[2] = a.d3;
  st[1] = half(a.d2 + a.d3 + corr);
  a.d2 = half(a.d1 + a.d2 + corr);
  a.d3 = half(a.d2 + st[1] + corr);
  st[0] = a.d3;
  a.r = a.r + a.r + corr;
  // t is where the left half ends, measured from its starting grid line. If the unit is now 16, r
  // is 0 and t is 19, the left half crosses q = 1 line and the right half starts with remainder 3
  // and has m - 1 lines left.
  int32_t t = a.d1 + a.d2 + a.d3 + a.r;
  int32_t q = t / g->twotothe[size_t(l)];
  st[3] = t - q * g->twotothe[size_t(l)];
  st[4] = a.m - q;
  a.m = q;
}

void LoadAxis(Axis& a, int32_t base) {
  const int32_t* st = &g->bisectstack[size_t(base)];
  a = {st[0], st[1], st[2], st[3], st[4]};
}

// An entry of move is one more than the number of steps right in that row. Here the step right
// joins the current row and the new row starts at 1.
void MoveRightThenUp() {
  ++g->move[g->moveptr];
  ++g->moveptr;
  g->move[g->moveptr] = 1;
}

void MoveUpThenRight() {
  ++g->moveptr;
  // The new row starts with its own 1 plus the step right.
  g->move[g->moveptr] = 2;
}

// One step right and one up: which comes first.
void OneOfEach(Axis x, Axis y, int32_t l, int32_t xicorr, int32_t etacorr) {
  // r and s are the distances still to go to the vertical and the horizontal grid line. The axes
  // are passed by value, so halving them here does not disturb the caller.
  int32_t r = g->twotothe[size_t(l)] - x.r, s = g->twotothe[size_t(l)] - y.r;
  while (l < 30) {
    int32_t x3a = x.d3, x2a = half(x.d2 + x.d3 + xicorr);
    x.d2 = half(x.d1 + x.d2 + xicorr);
    x.d3 = half(x.d2 + x2a + xicorr);
    int32_t t = x.d1 + x.d2 + x.d3;
    r = r + r - xicorr;
    int32_t y3a = y.d3, y2a = half(y.d2 + y.d3 + etacorr);
    y.d2 = half(y.d1 + y.d2 + etacorr);
    y.d3 = half(y.d2 + y2a + etacorr);
    int32_t u = y.d1 + y.d2 + y.d3;
    s = s + s - etacorr;
    // t and u are the distances covered by the left half. If one line is reached, that step comes
    // first; if neither is, the search moves to the right half with the distances reduced; if both
    // are, it stays in the left half.
    if (t < r) {
      if (u >= s) {
        MoveUpThenRight();
        return;
      }
      x.d1 = x.d3;
      x.d2 = x2a;
      x.d3 = x3a;
      r -= t;
      y.d1 = y.d3;
      y.d2 = y2a;
      y.d3 = y3a;
      s -= u;
    } else if (u < s) {
      MoveRightThenUp();
      return;
    }
    ++l;
  }
  r -= xicorr;
  s -= etacorr;
  // After the halvings the rest is treated as a straight line: dx * s is compared with dy * r to
  // see which line is reached sooner. On a tie xicorr decides: 0 gives right first, 1 gives up
  // first.
  if (abvscd(x.d1 + x.d2 + x.d3, s, y.d1 + y.d2 + y.d3, r) - xicorr >= 0) MoveRightThenUp();
  else MoveUpThenRight();
}

}  // namespace

// Appends the moves of one cubic to g->move. The caller must have set moveptr and the entry it
// points to, since steps right are added to that entry. Neither coordinate may end below its
// start.
void makemoves(scaled xx0, scaled xx1, scaled xx2, scaled xx3, scaled yy0, scaled yy1,
               scaled yy2, scaled yy3, int32_t xicorr, int32_t etacorr) {
  if (xx3 < xx0 || yy3 < yy0) MFPrint::confusion('m');
  int32_t l = 16;
  g->bisectptr = 0;
  Axis x{xx1 - xx0, xx2 - xx1, xx3 - xx2, 0, 0};
  // The second form keeps the remainder from going negative, as a plain % would for a negative
  // start: xx0 = -1 with xicorr 0 gives 65535. With xicorr 1 a start exactly on a grid line also
  // gives 65535, just before the line.
  x.r = xx0 >= xicorr ? (xx0 - xicorr) % unity : unity - 1 - ((xicorr - xx0 - 1) % unity);
  x.m = (xx3 - xx0 + x.r) / unity;
  Axis y{yy1 - yy0, yy2 - yy1, yy3 - yy2, 0, 0};
  y.r = yy0 >= etacorr ? (yy0 - etacorr) % unity : unity - 1 - ((etacorr - yy0 - 1) % unity);
  y.m = (yy3 - yy0 + y.r) / unity;
  // Large differences are halved to leave headroom for the sums, and the level drops to 15 because
  // the unit is halved too.
  if (xx3 - xx0 >= fractionone || yy3 - yy0 >= fractionone) {
    x = {half(x.d1 + xicorr), half(x.d2 + xicorr), half(x.d3 + xicorr), half(x.r + xicorr), x.m};
    y = {half(y.d1 + etacorr), half(y.d2 + etacorr), half(y.d3 + etacorr),
         half(y.r + etacorr), y.m};
    l = 15;
  }
  for (;;) {
    // A piece is finished when it goes in one direction alone or makes one step each way.
    // Otherwise it is split, and the left half is handled first so the moves come out in path
    // order.
    if (x.m == 0) {
      for (int32_t k = 1; k <= y.m; ++k) {
        ++g->moveptr;
        g->move[g->moveptr] = 1;
      }
    } else if (y.m == 0) {
      g->move[g->moveptr] += x.m;
    } else if (x.m + y.m == 2) {
      OneOfEach(x, y, l, xicorr, etacorr);
    } else {
      ++l;
      g->bisectstack[size_t(g->bisectptr + sl)] = l;
      BisectAxis(x, xicorr, l, g->bisectptr + sx1);
      BisectAxis(y, etacorr, l, g->bisectptr + sy1);
      g->bisectptr += kMoveFrame;
      continue;
    }
    if (g->bisectptr == 0) return;
    g->bisectptr -= kMoveFrame;
    LoadAxis(x, g->bisectptr + sx1);
    LoadAxis(y, g->bisectptr + sy1);
    l = g->bisectstack[size_t(g->bisectptr + sl)];
  }
}

void smoothmoves(int32_t b, int32_t t) {
  // Four neighbouring entries are needed for one comparison.
  if (t - b < 3) return;
  int32_t k = b + 2;
  int32_t aa = g->move[k - 1], aaa = g->move[k - 2];
  do {
    int32_t a = g->move[k];
    if (std::abs(a - aa) > 1) {
      if (a > aa) {
        // A jump of more than one is softened when it runs from a low entry to a high one: 3, 1,
        // 4, 2 becomes 3, 2, 3, 2. The total is unchanged, so the path still ends in the same
        // place.
        if (aaa >= aa && a >= g->move[k + 1]) {
          ++g->move[k - 1];
          g->move[k] = a - 1;
        }
      } else if (aaa <= aa && a <= g->move[k + 1]) {
        --g->move[k - 1];
        g->move[k] = a + 1;
      }
    }
    ++k;
    // Later tests use the values from before the change.
    aaa = aa;
    aa = a;
  } while (k != t);
}

// Puts a new knot r between p and its successor at time t. The end point is passed in as xq and yq
// instead of being read from q, so a caller can supply coordinates that differ from those stored
// there.
void splitcubic(halfword p, fraction t, scaled xq, scaled yq) {
  halfword q = link(p);
  halfword r = getnode(knotnodesize);
  link(p) = r;
  link(r) = q;
  lefttype(r) = lefttype(q);
  righttype(r) = righttype(p);
  // The middle point must be taken before the control points of p and q are overwritten. For x
  // values 0, 8, 8, 0 at one half, v is 8, the outer controls become 4, the inner ones 6, and r
  // lies at 6.
  scaled v = tofway(rightx(p), leftx(q), t);
  rightx(p) = tofway(xcoord(p), rightx(p), t);
  leftx(q) = tofway(leftx(q), xq, t);
  leftx(r) = tofway(rightx(p), v, t);
  rightx(r) = tofway(v, leftx(q), t);
  xcoord(r) = tofway(leftx(r), rightx(r), t);
  v = tofway(righty(p), lefty(q), t);
  righty(p) = tofway(ycoord(p), righty(p), t);
  lefty(q) = tofway(lefty(q), yq, t);
  lefty(r) = tofway(righty(p), v, t);
  righty(r) = tofway(v, lefty(q), t);
  ycoord(r) = tofway(lefty(r), righty(r), t);
}

// Marks a change of octant by doubling the knot q: r ends the old piece and q starts the new one.
// With both facing types set to endpoint, the control fields rightx(r) and leftx(q) carry the
// octants on the other side.
void newboundary(halfword p, int32_t octant) {
  halfword q = link(p);
  halfword r = getnode(knotnodesize);
  link(r) = q;
  link(p) = r;
  lefttype(r) = lefttype(q);
  leftx(r) = leftx(q);
  lefty(r) = lefty(q);
  righttype(r) = endpoint;
  lefttype(q) = endpoint;
  rightx(r) = octant;
  leftx(q) = righttype(q);
  // The stored coordinates are skewed for q's own octant, so they are undone before being skewed
  // for r.
  MFOctants::unskew(xcoord(q), ycoord(q), righttype(q));
  MFOctants::skew(g->curx, g->cury, octant);
  xcoord(r) = g->curx;
  ycoord(r) = g->cury;
}

// Finds the first time at which the quadratic with Bernstein coefficients a, b, c turns from
// positive to negative. The result is a fraction; fractionone + 1 means there is no such time. The
// tests before the loop settle cases decided by signs and zeros.
fraction crossingpoint(int32_t a, int32_t b, int32_t c) {
  constexpr fraction kNoCrossing = fractionone + 1;
  if (a < 0) return 0;
  if (c >= 0) {
    if (b >= 0) {
      if (c > 0 || (a == 0 && b == 0)) return kNoCrossing;
      return fractionone;
    }
    if (a == 0) return 0;
  } else if (a == 0 && b <= 0) {
    return 0;
  }
  // The differences and sums wrap as the machine's do.
  int32_t d = 1, x0 = a, x1 = wrapsub(a, b), x2 = wrapsub(b, c);
  do {
    int32_t x = half(wrapadd(x1, x2));
    if (wrapsub(x1, x0) > x0) {
      x2 = x;
      x0 = wrapadd(x0, x0);
      d += d;
    } else {
      int32_t xx = wrapsub(wrapadd(x1, x), x0);
      if (xx > x0) {
        x2 = x;
        x0 = wrapadd(x0, x0);
        d += d;
      } else {
        x0 = wrapsub(x0, xx);
        if (x <= x0 && wrapadd(x, x2) <= x0) return kNoCrossing;
        x1 = x;
        d = d + d + 1;
      }
    }
  } while (d < fractionone);
  return d - fractionone;
}

namespace {

// The derivative of one cubic, rotated so that the wanted direction is
// east, scaled up for accuracy; false when the cubic is a point.
bool RotatedDerivative(halfword p, halfword q, fraction x, fraction y, int32_t* xs,
                       int32_t* ys) {
  xs[0] = rightx(p) - xcoord(p);
  xs[1] = leftx(q) - rightx(p);
  xs[2] = xcoord(q) - leftx(q);
  ys[0] = righty(p) - ycoord(p);
  ys[1] = lefty(q) - righty(p);
  ys[2] = ycoord(q) - lefty(q);
  int32_t max = 0;
  for (int k = 0; k < 3; ++k) max = std::max({max, std::abs(xs[k]), std::abs(ys[k])});
  if (max == 0) return false;
  // Doubling all six values by the same factor keeps the direction and gives the fraction products
  // below more significant digits.
  while (max < fractionhalf) {
    max += max;
    for (int k = 0; k < 3; ++k) {
      xs[k] += xs[k];
      ys[k] += ys[k];
    }
  }
  for (int k = 0; k < 3; ++k) {
    // The old x is still needed for ys after xs has been replaced. Afterwards xs measures travel
    // along the wanted direction and ys travel across it, so ys = 0 with xs >= 0 means a match.
    int32_t t = xs[k];
    xs[k] = takefraction(xs[k], x) + takefraction(ys[k], y);
    ys[k] = takefraction(ys[k], x) - takefraction(t, y);
  }
  return true;
}

// The time (a fraction) within a rotated cubic at which it travels due
// east, or -1.
fraction EastwardTime(int32_t x1, int32_t x2, int32_t x3, int32_t y1, int32_t y2, int32_t y3) {
  // With all three coefficients negative, x stays negative over the whole cubic.
  if (x1 < 0 && x2 < 0 && x3 < 0) return -1;
  fraction t;
  // Here the y quadratic is a perfect square and touches zero without changing sign, which
  // crossingpoint would miss. Opposite signs of y1 and y2 place the double root inside the cubic.
  if (abvscd(y1, y3, y2, y2) == 0) {
    if (abvscd(y1, y2, 0, 0) < 0) {
      t = makefraction(y1, y1 - y2);
      x1 = tofway(x1, x2, t);
      x2 = tofway(x2, x3, t);
      if (tofway(x1, x2, t) >= 0) return t;
    } else if (y3 == 0) {
      if (y1 == 0) {
        // y is zero throughout, so the question is when x first stops being negative. If -x does
        // not cross, x may still touch zero at a double root.
        t = crossingpoint(-x1, -x2, -x3);
        if (t <= fractionone) return t;
        if (abvscd(x1, x3, x2, x2) <= 0) return makefraction(x1, x1 - x2);
      } else if (x3 >= 0) {
        return fractionone;
      }
    }
    return -1;
  }
  // crossingpoint looks for a fall from positive to negative, so a rising y is turned over first.
  if (y1 < 0) {
    y1 = -y1;
    y2 = -y2;
    y3 = -y3;
  } else if (y1 == 0 && y2 > 0) {
    y2 = -y2;
    y3 = -y3;
  }
  t = crossingpoint(y1, y2, y3);
  if (t > fractionone) return -1;
  // y2 and the x values are narrowed to the part after t, ready for a possible second root.
  y2 = tofway(y2, y3, t);
  x1 = tofway(x1, x2, t);
  x2 = tofway(x2, x3, t);
  x1 = tofway(x1, x2, t);
  if (x1 >= 0) return t;
  // y has just passed downward through zero, so a positive value here comes from rounding and
  // would upset the next search.
  if (y2 > 0) y2 = 0;
  fraction tt = t;
  t = crossingpoint(0, -y2, -y3);
  if (t > fractionone) return -1;
  x1 = tofway(x1, x2, t);
  x2 = tofway(x2, x3, t);
  // The second t is relative to the part after tt: one half of the rest after one half is three
  // quarters of the whole.
  if (tofway(x1, x2, t) >= 0) return tofway(tt, fractionone, t);
  return -1;
}

}  // namespace

// Returns the first time at which the path h travels in direction (x, y), or -unity if it does
// not. A zero direction gives time 0. The longer component is scaled to exactly fractionone to get
// the most precision from the rotation.
scaled finddirectiontime(scaled x, scaled y, halfword h) {
  if (std::abs(x) < std::abs(y)) {
    x = makefraction(x, std::abs(y));
    y = y > 0 ? fractionone : -fractionone;
  } else if (x == 0) {
    return 0;
  } else {
    y = makefraction(y, std::abs(x));
    x = x > 0 ? fractionone : -fractionone;
  }
  scaled n = 0;
  halfword p = h;
  angle phi = 0;
  for (;;) {
    if (righttype(p) == endpoint) return -unity;
    halfword q = link(p);
    int32_t xs[3], ys[3];
    if (!RotatedDerivative(p, q, x, y, xs, ys)) return n;
    if (ys[0] == 0 && xs[0] >= 0) return n;
    // The direction may be passed in the turn at a knot: phi is the arriving and theta the leaving
    // angle relative to it. From -30 to 40 degrees zero is swept over in a turn below 180 degrees,
    // so the knot itself is the answer.
    if (n > 0) {
      angle theta = narg(xs[0], ys[0]);
      if (theta >= 0 && phi <= 0 && phi >= theta - oneeightydeg) return n;
      if (theta <= 0 && phi >= 0 && phi <= theta + oneeightydeg) return n;
      // Tested after the turn, so the corner where a cycle closes is examined as well.
      if (p == h) return -unity;
    }
    if (xs[2] != 0 || ys[2] != 0) phi = narg(xs[2], ys[2]);
    fraction t = EastwardTime(xs[0], xs[1], xs[2], ys[0], ys[1], ys[2]);
    if (t >= 0) return n + FractionToScaled(t);
    p = q;
    n += unity;
  }
}

void setupdirectiontime(halfword p) {
  MFVariables::flushcurexp(
      finddirectiontime(MFMemory::value(p), MFMemory::value(p + 2), g->curexp));
}

namespace {

// The packets of cubicintersection: five words (three differences, their
// running minimum and maximum) for each coordinate of each curve.
constexpr int32_t kIntPackets = 20;
// A level holds left and right packets, 20 words each, plus five words of saved state, 45 in all.
constexpr int32_t kIntIncrement = kIntPackets + kIntPackets + 5;
constexpr int32_t kMaxPatience = 5000;
// A packet base lies just above its data, so uv and xy can each name all four positions below
// them.
inline int32_t upacket(int32_t b) { return b - 5; }
inline int32_t vpacket(int32_t b) { return b - 10; }
inline int32_t xpacket(int32_t b) { return b - 15; }
inline int32_t ypacket(int32_t b) { return b - 20; }
inline int32_t& stk(int32_t k) { return g->bisectstack[size_t(k)]; }
inline int32_t& smin(int32_t b) { return stk(b + 3); }
inline int32_t& smax(int32_t b) { return stk(b + 4); }
inline int32_t PacketSum(int32_t b) { return stk(b) + stk(b + 1) + stk(b + 2); }

// Finds the least and greatest of the partial sums 0, d1, d1 + d2 and d1 + d2 + d3, which bound
// the control points relative to the start. For (-2, 5, -1) the sums are 0, -2, 3 and 2, giving -2
// and 3.
void setminmax(int32_t b) {
  int32_t d1 = stk(b), d2 = stk(b + 1), d3 = stk(b + 2);
  if (d1 < 0) {
    if (d3 >= 0) {
      smin(b) = d2 < 0 ? d1 + d2 : d1;
      smax(b) = std::max(d1 + d2 + d3, 0);
    } else {
      smin(b) = std::min(d1 + d2 + d3, d1);
      smax(b) = std::max(d1 + d2, 0);
    }
  } else if (d3 <= 0) {
    smax(b) = d2 > 0 ? d1 + d2 : d1;
    smin(b) = std::min(d1 + d2 + d3, 0);
  } else {
    smax(b) = std::max(d1 + d2 + d3, d1);
    smin(b) = std::min(d1 + d2, 0);
  }
}

void FillPacket(int32_t b, scaled a0, scaled a1, scaled a2, scaled a3) {
  stk(b) = a1 - a0;
  stk(b + 1) = a2 - a1;
  stk(b + 2) = a3 - a2;
  setminmax(b);
}

// Halves the packet at `from` into a left packet at `left` and a right
// one at `right`.
void SplitPacket(int32_t from, int32_t left, int32_t right) {
  // As in makemoves, the halves are kept at double scale, so the middle difference is shared by
  // both and the offsets between the curves must be doubled too.
  stk(left) = stk(from);
  stk(right + 2) = stk(from + 2);
  stk(left + 1) = half(stk(left) + stk(from + 1));
  stk(right + 1) = half(stk(right + 2) + stk(from + 1));
  stk(left + 2) = half(stk(left + 1) + stk(right + 1));
  stk(right) = stk(left + 2);
  setminmax(left);
  setminmax(right);
}

// delx and dely are the start of the first curve minus the start of the second. The boxes around
// the control points must meet within tol in both coordinates, or this pair of pieces cannot
// cross.
bool BoxesMayOverlap() {
  return g->delx - g->tol <= smax(xpacket(g->xy)) - smin(upacket(g->uv)) &&
         g->delx + g->tol >= smin(xpacket(g->xy)) - smax(upacket(g->uv)) &&
         g->dely - g->tol <= smax(ypacket(g->xy)) - smin(vpacket(g->uv)) &&
         g->dely + g->tol >= smin(ypacket(g->xy)) - smax(vpacket(g->uv));
}

// Saves the state of this level, splits both curves and starts with the two left halves. curt and
// curtt gain a binary digit 0, and delx and dely double with the scale.
void Subdivide() {
  int32_t b = g->bisectptr;
  stk(b) = g->delx;
  stk(b + 1) = g->dely;
  stk(b + 2) = g->tol;
  stk(b + 3) = g->uv;
  stk(b + 4) = g->xy;
  g->bisectptr += kIntIncrement;
  g->curt += g->curt;
  g->curtt += g->curtt;
  int32_t l = g->bisectptr - kIntPackets, r = g->bisectptr;
  SplitPacket(upacket(g->uv), upacket(l), upacket(r));
  SplitPacket(vpacket(g->uv), vpacket(l), vpacket(r));
  SplitPacket(xpacket(g->xy), xpacket(l), xpacket(r));
  SplitPacket(ypacket(g->xy), ypacket(l), ypacket(r));
  g->uv = l;
  g->xy = l;
  g->delx += g->delx;
  g->dely += g->dely;
  // tol follows the doubling and allows for rounding. With tolstep 3 it goes from 0 to 6 while
  // threel becomes 3; with tolstep 0 it stays 0.
  g->tol = g->tol - g->threel + g->tolstep;
  g->tol += g->tol;
  g->threel += g->tolstep;
}

// Moves to the next pair of halves; false when the search is over.
bool Advance() {
  for (;;) {
    // Pairs are tried in the order left-left, left-right, right-left, right-right, read from the
    // last digits of curt and curtt. Moving a curve to its right half shifts its start by the sum
    // of the left differences.
    if (g->curtt % 2 == 0) {
      ++g->curtt;
      g->tol += g->threel;
      g->delx -= PacketSum(xpacket(g->xy));
      g->dely -= PacketSum(ypacket(g->xy));
      g->xy += kIntPackets;
      return true;
    }
    if (g->curt % 2 == 0) {
      ++g->curt;
      g->delx += PacketSum(upacket(g->uv));
      g->dely += PacketSum(vpacket(g->uv));
      g->uv += kIntPackets;
      // The second curve goes back to its left half, so the shift made earlier for it is undone
      // after xy is restored.
      --g->curtt;
      g->xy -= kIntPackets;
      g->delx += PacketSum(xpacket(g->xy));
      g->dely += PacketSum(ypacket(g->xy));
      return true;
    }
    // Both halves are used up, so a digit is dropped and the saved level returns. The search
    // starts at 1, so reaching 0 means the top level is exhausted.
    g->curt = half(g->curt);
    g->curtt = half(g->curtt);
    if (g->curt == 0) return false;
    g->bisectptr -= kIntIncrement;
    g->threel -= g->tolstep;
    int32_t b = g->bisectptr;
    g->delx = stk(b);
    g->dely = stk(b + 1);
    g->tol = stk(b + 2);
    g->uv = stk(b + 3);
    g->xy = stk(b + 4);
  }
}

}  // namespace

// Searches for the first crossing of two cubics. On success curt and curtt hold the times plus
// unity; both are 0 when the curves do not meet.
void cubicintersection(halfword p, halfword pp) {
  g->timetogo = kMaxPatience;
  g->maxt = 2;
  halfword q = link(p), qq = link(pp);
  g->bisectptr = kIntPackets;
  int32_t r = g->bisectptr;
  FillPacket(upacket(r), xcoord(p), rightx(p), leftx(q), xcoord(q));
  FillPacket(vpacket(r), ycoord(p), righty(p), lefty(q), ycoord(q));
  FillPacket(xpacket(r), xcoord(pp), rightx(pp), leftx(qq), xcoord(qq));
  FillPacket(ypacket(r), ycoord(pp), righty(pp), lefty(qq), ycoord(qq));
  g->delx = xcoord(p) - xcoord(pp);
  g->dely = ycoord(p) - ycoord(pp);
  g->tol = 0;
  g->uv = g->xy = r;
  g->threel = 0;
  g->curt = g->curtt = 1;
  for (;;) {
    if (BoxesMayOverlap()) {
      // maxt doubles as the search first reaches a new depth, and that pair is kept as the best
      // approximation. At the depth of two the times have one digit more than needed, so they are
      // rounded and halved.
      if (g->curt >= g->maxt) {
        if (g->maxt == two) {
          g->curt = half(g->curt + 1);
          g->curtt = half(g->curtt + 1);
          return;
        }
        g->maxt += g->maxt;
        g->apprt = g->curt;
        g->apprtt = g->curtt;
      }
      Subdivide();
      continue;
    }
    // Pairs that miss are counted. When the allowance is gone, the best approximation is taken,
    // shifted up until it has as many digits as a full result.
    if (g->timetogo > 0) {
      --g->timetogo;
    } else {
      while (g->apprt < unity) {
        g->apprt += g->apprt;
        g->apprtt += g->apprtt;
      }
      g->curt = g->apprt;
      g->curtt = g->apprtt;
      return;
    }
    if (!Advance()) return;
  }
}

namespace {

// A one-knot path that is not a cycle becomes a dead cycle.
void MakeDeadCycle(halfword h) {
  if (righttype(h) != endpoint) return;
  rightx(h) = leftx(h) = xcoord(h);
  righty(h) = lefty(h) = ycoord(h);
  righttype(h) = explicit_;
}

}  // namespace

// Tries the cubics of h in order, each against all of hh, so the earliest time on the first path
// is preferred. A failed round with exact tolerance is followed by one with tolstep 3; if that
// fails too, both times are -unity.
void pathintersection(halfword h, halfword hh) {
  MakeDeadCycle(h);
  MakeDeadCycle(hh);
  g->tolstep = 0;
  do {
    // Starting at -unity cancels the extra unity in the result of cubicintersection.
    int32_t n = -unity;
    halfword p = h;
    do {
      if (righttype(p) != endpoint) {
        int32_t nn = -unity;
        halfword pp = hh;
        do {
          if (righttype(pp) != endpoint) {
            cubicintersection(p, pp);
            if (g->curt > 0) {
              g->curt += n;
              g->curtt += nn;
              return;
            }
          }
          nn += unity;
          pp = link(pp);
        } while (pp != hh);
      }
      n += unity;
      p = link(p);
    } while (p != h);
    g->tolstep = uint8_t(g->tolstep + 3);
  } while (g->tolstep <= 3);
  g->curt = g->curtt = -unity;
}

void choppath(halfword p) {
  scaled l = pathlength();
  scaled a = MFMemory::value(p), b = MFMemory::value(p + 2);
  bool reversed = a > b;
  // The piece is always cut forwards; a backward request is met by reversing it at the end.
  if (reversed) std::swap(a, b);
  bool open = lefttype(g->curexp) == endpoint;
  // Times outside an open path are pulled to its ends. On a cycle both are shifted by whole turns
  // until a lies within the first; b may exceed l, and the walk then runs past the starting knot.
  if (a < 0) {
    if (open) {
      a = 0;
      if (b < 0) b = 0;
    } else {
      do {
        a += l;
        b += l;
      } while (a < 0);
    }
  }
  if (b > l) {
    if (open) {
      b = l;
      if (a > l) a = l;
    } else {
      while (a >= l) {
        a -= l;
        b -= l;
      }
    }
  }
  halfword q = g->curexp;
  while (a >= unity) {
    q = link(q);
    a -= unity;
    b -= unity;
  }
  halfword pp, qq;
  if (b == a) {
    if (a > 0) {
      qq = link(q);
      // a is below unity here, and 4096 turns a scaled number into a fraction.
      splitcubic(q, a * 4096, xcoord(qq), ycoord(qq));
      q = link(q);
    }
    pp = copyknot(q);
    qq = pp;
  } else {
    pp = copyknot(q);
    qq = pp;
    halfword rr;
    // Copies knots until b is used up. For a = 0.5 and b = 2.25 this takes four knots and leaves b
    // = -0.75, so the last cubic must be cut at 0.25.
    do {
      q = link(q);
      rr = qq;
      qq = copyknot(q);
      link(rr) = qq;
      b -= unity;
    } while (b > 0);
    if (a > 0) {
      halfword ss = pp;
      pp = link(pp);
      splitcubic(ss, a * 4096, xcoord(pp), ycoord(pp));
      pp = link(ss);
      freenode(ss, knotnodesize);
      // When start and end lie on the same cubic, cutting the start changes its time scale. For
      // 0.25 to 0.5, b is -0.5 and becomes -0.5 / 0.75, so the remainder is cut at one third,
      // which is 0.5 on the original.
      if (rr == ss) {
        b = makescaled(b, unity - a);
        rr = pp;
      }
    }
    if (b < 0) {
      splitcubic(rr, (b + unity) * 4096, xcoord(qq), ycoord(qq));
      freenode(qq, knotnodesize);
      qq = link(rr);
    }
  }
  lefttype(pp) = endpoint;
  righttype(qq) = endpoint;
  link(qq) = pp;
  // The result is made of copies, so the original can be released now.
  tossknotlist(g->curexp);
  if (reversed) {
    g->curexp = link(htapypoc(pp));
    tossknotlist(pp);
  } else {
    g->curexp = pp;
  }
}

void findpoint(scaled v, int32_t c) {
  halfword p = g->curexp;
  // The walk goes all the way round, and an open path has one link more than it has cubics, hence
  // the start at -unity.
  scaled n = lefttype(p) == endpoint ? -unity : 0;
  do {
    p = link(p);
    n += unity;
  } while (p != g->curexp);
  bool open = lefttype(p) == endpoint;
  // Open paths clamp v to their ends and cycles wrap it. On a cycle of length 3, -0.25 becomes
  // 2.75.
  if (n == 0) v = 0;
  else if (v < 0) v = open ? 0 : n - 1 - ((-v - 1) % n);
  else if (v > n) v = open ? n : v % n;
  p = g->curexp;
  while (v >= unity) {
    p = link(p);
    v -= unity;
  }
  // A time inside a cubic inserts a knot into curexp itself, so its control points can then be
  // read like those of other knots.
  if (v != 0) {
    halfword q = link(p);
    splitcubic(p, v * 4096, xcoord(q), ycoord(q));
    p = link(p);
  }
  g->curx = xcoord(p);
  g->cury = ycoord(p);
  // The outer side of an end knot has no control point, so the knot's own position is the answer
  // there.
  if (c == MFCommands::precontrolof && lefttype(p) != endpoint) {
    g->curx = leftx(p);
    g->cury = lefty(p);
  } else if (c == MFCommands::postcontrolof && righttype(p) != endpoint) {
    g->curx = rightx(p);
    g->cury = righty(p);
  }
}

}  // namespace MFMoves
