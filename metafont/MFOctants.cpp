/*
 * Turns a cyclic path into a ring of cubics that each keep to one octant, stored in skewed
 * coordinates as if they ran in the first octant. makespec drives the work in a fixed order: limit
 * and number the cubics, split at x and y turning points, split at the diagonals, drop dead
 * cubics, then insert boundary knots where the octant changes. The autorounding steps fit between
 * these stages. skew, unskew and abnegate hand back their results in curx and cury, so a caller
 * must copy them before the next such call. The printing functions walk the finished ring from
 * curspec.
 */
#include "metafont/MFOctants.h"

#include <algorithm>
#include <cstdlib>

#include "metafont/MFArith.h"
#include "metafont/MFAutorounding.h"
#include "metafont/MFCommands.h"
#include "metafont/MFMoves.h"
#include "metafont/MFPrint.h"

namespace MFOctants {

namespace {

using namespace MFArith;
using namespace MFPaths;
using MFGlobals::g;
using MFMemory::freenode;
using MFMemory::link;
using MFMoves::crossingpoint;
using MFMoves::splitcubic;
namespace S = MFPool::S;

// The value t of the way from a to b; t = 0 gives a, and t = fractionone gives b.
inline int32_t tofway(int32_t a, int32_t b, fraction t) { return a - takefraction(a - b, t); }
// Stamps run from 1 to 255 and then start again at 1, so they identify a cubic only within such a
// cycle.
constexpr int32_t kMaxSegment = 255;
// 2^28 sin(1 degree): turns smaller than this follow revturns.
constexpr int32_t kSineOfOneDegree = 4684844;

// The differences of one coordinate of a cubic, scaled up for accuracy;
// `del` is the first that is not zero.
struct Deltas {
  int32_t d1, d2, d3, del;
  Deltas(int32_t a0, int32_t a1, int32_t a2, int32_t a3) : d1(a1 - a0), d2(a2 - a1), d3(a3 - a2) {
    // del serves for its sign alone: zero means the coordinate is constant, negative means it
    // starts out decreasing. The early return also keeps the doubling loop from running forever on
    // zeros. Doubling all three differences together leaves the roots where they are.
    del = d1 != 0 ? d1 : d2 != 0 ? d2 : d3;
    if (del == 0) return;
    int32_t dmax = std::max({std::abs(d1), std::abs(d2), std::abs(d3)});
    while (dmax < fractionhalf) {
      dmax += dmax;
      d1 += d1;
      d2 += d2;
      d3 += d3;
    }
  }
  // del is left alone, so after this call it still shows the original direction.
  void Negate() {
    d1 = -d1;
    d2 = -d2;
    d3 = -d3;
  }
  // What is left after a split at t, as the polynomial (0, -d2, -d3).
  fraction SecondCrossing(fraction t) {
    // Past the first turning point the derivative starts at zero and goes negative, so a positive
    // d2 is a rounding error and is cut to zero. Changing the signs lets crossingpoint look for
    // the return to positive values. Since d2 is overwritten, this works once per cubic.
    d2 = tofway(d2, d3, t);
    if (d2 > 0) d2 = 0;
    return crossingpoint(0, -d2, -d3);
  }
};

// After a single split, the new knot's coordinate c (with its controls)
// and the end's left control stay between the knot and the destination.
void ClampSingleSplit(scaled& c, scaled& left, scaled& right, scaled& endleft, scaled dest) {
  // c and dest are already mirrored, while `left` belongs to the piece before the knot and is not;
  // hence the opposite signs.
  if (c > dest) {
    c = dest;
    left = -c;
    right = c;
  }
  if (endleft > dest) endleft = dest;
  else if (endleft < c) endleft = c;
}

// Splits the cubic after p at its x turning points so that the pieces
// run right (complementing x where they run left). Returns false when
// the cubic is constant in x.
bool SplitInX(halfword p, halfword q, scaled& destx, scaled desty) {
  // Of q only the incoming control belongs to this cubic. Its own point belongs to the next one
  // and may be mirrored differently, so the destination travels separately in destx.
  Deltas d(xcoord(p), rightx(p), leftx(q), destx);
  if (d.del == 0) return false;
  if (d.del < 0) {
    xcoord(p) = -xcoord(p);
    rightx(p) = -rightx(p);
    leftx(q) = -leftx(q);
    d.Negate();
    destx = -destx;
    righttype(p) = firstoctant + negatex;
  }
  // The derivative is tested for its first change from positive to negative; a result of
  // fractionone or more means the cubic is already monotone. For x values 0, 2, 2, 0 the crossing
  // is at 1/2: the first piece becomes 0, 1, 1.5, 1.5, and the second is stored mirrored as -1.5,
  // -1.5, -1, 0.
  fraction t = crossingpoint(d.d1, d.d2, d.d3);
  if (t >= fractionone) return true;
  splitcubic(p, t, destx, desty);
  halfword r = link(p);
  righttype(r) = righttype(r) > negatex ? firstoctant : firstoctant + negatex;
  // Rounding can put the new knot slightly behind p, which would break monotonicity. At a turning
  // point the tangent has no x part, so both controls of r get the x of r itself.
  if (xcoord(r) < xcoord(p)) xcoord(r) = xcoord(p);
  leftx(r) = xcoord(r);
  if (rightx(p) > xcoord(r)) rightx(p) = xcoord(r);
  xcoord(r) = -xcoord(r);
  rightx(r) = xcoord(r);
  leftx(q) = -leftx(q);
  destx = -destx;
  t = d.SecondCrossing(t);
  if (t < fractionone) {
    splitcubic(r, t, destx, desty);
    halfword s = link(r);
    // In the mirrored frame the middle piece climbs to s and the last one falls back to destx, so
    // s may lie below neither r nor destx. The last piece is then mirrored again and so has the
    // octant code of p.
    if (xcoord(s) < destx) xcoord(s) = destx;
    if (xcoord(s) < xcoord(r)) xcoord(s) = xcoord(r);
    righttype(s) = righttype(p);
    leftx(s) = xcoord(s);
    if (leftx(q) < destx) leftx(q) = -destx;
    else if (leftx(q) > xcoord(s)) leftx(q) = -xcoord(s);
    else leftx(q) = -leftx(q);
    xcoord(s) = -xcoord(s);
    rightx(s) = xcoord(s);
  } else {
    ClampSingleSplit(xcoord(r), leftx(r), rightx(r), leftx(q), destx);
  }
  return true;
}

// The y of qq itself stays as it is, because it belongs to the cubic that leaves qq.
void ComplementY(halfword pp, halfword qq) {
  ycoord(pp) = -ycoord(pp);
  righty(pp) = -righty(pp);
  lefty(qq) = -lefty(qq);
}

// Keeps the x fields of the new knot r between pp and destx, and the
// neighbouring controls monotone.
void ClampXAfterYSplit(halfword pp, halfword r, halfword qq, scaled destx) {
  if (xcoord(r) < xcoord(pp)) xcoord(r) = xcoord(pp);
  else if (xcoord(r) > destx) xcoord(r) = destx;
  if (leftx(r) > xcoord(r)) {
    leftx(r) = xcoord(r);
    if (rightx(pp) > xcoord(r)) rightx(pp) = xcoord(r);
  }
  if (rightx(r) < xcoord(r)) {
    rightx(r) = xcoord(r);
    if (leftx(qq) < xcoord(r)) leftx(qq) = xcoord(r);
  }
}

// The y splitting of one cubic pp -> qq; false when it is constant in y.
bool SplitInY(halfword pp, halfword qq) {
  // qq may be mirrored differently from pp, in particular at the end of the ring, where the first
  // knot has already been processed. abnegate expresses its point in the frame of pp.
  abnegate(xcoord(qq), ycoord(qq), righttype(qq), righttype(pp));
  scaled destx = g->curx, desty = g->cury;
  Deltas d(ycoord(pp), righty(pp), lefty(qq), desty);
  if (d.del == 0) return false;
  if (d.del < 0) {
    ComplementY(pp, qq);
    d.Negate();
    desty = -desty;
    righttype(pp) = uint16_t(righttype(pp) + negatey);
  }
  fraction t = crossingpoint(d.d1, d.d2, d.d3);
  if (t >= fractionone) return true;
  splitcubic(pp, t, destx, desty);
  halfword r = link(pp);
  // Toggles the y mirroring of the code the knot has after the split: 1 becomes 3, and 4 becomes
  // 2.
  righttype(r) = uint16_t(righttype(r) > negatey ? righttype(r) - negatey : righttype(r) + negatey);
  if (ycoord(r) < ycoord(pp)) ycoord(r) = ycoord(pp);
  lefty(r) = ycoord(r);
  if (righty(pp) > ycoord(r)) righty(pp) = ycoord(r);
  ycoord(r) = -ycoord(r);
  righty(r) = ycoord(r);
  lefty(qq) = -lefty(qq);
  desty = -desty;
  // Cutting at a y turning point can disturb x by rounding, so the x order won by SplitInX is
  // restored here.
  ClampXAfterYSplit(pp, r, qq, destx);
  t = d.SecondCrossing(t);
  if (t < fractionone) {
    splitcubic(r, t, destx, desty);
    halfword s = link(r);
    if (ycoord(s) < desty) ycoord(s) = desty;
    if (ycoord(s) < ycoord(r)) ycoord(s) = ycoord(r);
    righttype(s) = righttype(pp);
    lefty(s) = ycoord(s);
    if (lefty(qq) < desty) lefty(qq) = -desty;
    else if (lefty(qq) > ycoord(s)) lefty(qq) = -ycoord(s);
    else lefty(qq) = -lefty(qq);
    ycoord(s) = -ycoord(s);
    righty(s) = ycoord(s);
    ClampXAfterYSplit(r, s, qq, destx);
  } else {
    ClampSingleSplit(ycoord(r), lefty(r), righty(r), lefty(qq), desty);
  }
  return true;
}

// Keeps the skewed point r of a diagonal split inside the cubic's box.
void ClampYAfterDiagonalSplit(halfword p, halfword r, halfword q, scaled destx,
                              scaled desty) {
  if (ycoord(r) < ycoord(p)) ycoord(r) = ycoord(p);
  else if (ycoord(r) > desty) ycoord(r) = desty;
  // A skewed x plus y is the unskewed x. As r will not lie left of p, its y is limited so that
  // this sum cannot pass that of the destination. The later clamp of x relies on the y settled
  // here.
  if (xcoord(p) + ycoord(r) > destx + desty) ycoord(r) = destx + desty - xcoord(p);
  if (lefty(r) > ycoord(r)) {
    lefty(r) = ycoord(r);
    if (righty(p) > ycoord(r)) righty(p) = ycoord(r);
  }
  if (righty(r) < ycoord(r)) {
    righty(r) = ycoord(r);
    if (lefty(q) < ycoord(r)) lefty(q) = ycoord(r);
  }
}

void RaiseRightY(halfword r, halfword q) {
  if (righty(r) < ycoord(r)) {
    righty(r) = ycoord(r);
    if (lefty(q) < ycoord(r)) lefty(q) = ycoord(r);
  }
}

// Switches the skewed x and y of knot r's point and outgoing control.
void SwitchKnot(halfword r) {
  // Skewed (x - y, y) has to become (y - x, x), so x is added to y before it changes sign: the
  // point (5, 3) is stored as (2, 3) and becomes (-2, 5). Using xcoord for the control as well is
  // valid because at the split both have the same skewed x.
  ycoord(r) += xcoord(r);
  righty(r) += xcoord(r);
  xcoord(r) = -xcoord(r);
  rightx(r) = xcoord(r);
}

void SplitDiagonally(halfword p, halfword q) {
  scaled destx, desty;
  // The first knot is already skewed, perhaps with x and y switched, so its point goes through
  // true coordinates. Other knots still have codes 1 to 4, for which abnegate suffices, and are
  // skewed by the subtraction.
  if (q == g->curspec) {
    unskew(xcoord(q), ycoord(q), righttype(q));
    skew(g->curx, g->cury, righttype(p));
    destx = g->curx;
    desty = g->cury;
  } else {
    abnegate(xcoord(q), ycoord(q), righttype(q), righttype(p));
    destx = g->curx - g->cury;
    desty = g->cury;
  }
  Deltas d(xcoord(p), rightx(p), leftx(q), destx);
  if (d.del == 0) return;
  if (d.del < 0) {
    // The skewed x is the distance from the diagonal, so a negative start means the cubic belongs
    // to the octant beyond it. Every y must take up the old x before that x is negated.
    ycoord(p) += xcoord(p);
    xcoord(p) = -xcoord(p);
    righty(p) += rightx(p);
    rightx(p) = -rightx(p);
    lefty(q) += leftx(q);
    leftx(q) = -leftx(q);
    d.Negate();
    desty += destx;
    destx = -destx;
    righttype(p) = uint16_t(righttype(p) + switchxandy);
  }
  fraction t = crossingpoint(d.d1, d.d2, d.d3);
  if (t >= fractionone) return;
  splitcubic(p, t, destx, desty);
  halfword r = link(p);
  righttype(r) = uint16_t(righttype(r) > switchxandy ? righttype(r) - switchxandy
                                                     : righttype(r) + switchxandy);
  ClampYAfterDiagonalSplit(p, r, q, destx, desty);
  if (xcoord(r) < xcoord(p)) xcoord(r) = xcoord(p);
  else if (xcoord(r) + ycoord(r) > destx + desty) xcoord(r) = destx + desty - ycoord(r);
  leftx(r) = xcoord(r);
  if (rightx(p) > xcoord(r)) rightx(p) = xcoord(r);
  SwitchKnot(r);
  lefty(q) += leftx(q);
  leftx(q) = -leftx(q);
  desty += destx;
  destx = -destx;
  RaiseRightY(r, q);
  t = d.SecondCrossing(t);
  if (t < fractionone) {
    splitcubic(r, t, destx, desty);
    halfword s = link(r);
    ClampYAfterDiagonalSplit(r, s, q, destx, desty);
    if (xcoord(s) + ycoord(s) > destx + desty) {
      xcoord(s) = destx + desty - ycoord(s);
    } else {
      if (xcoord(s) < destx) xcoord(s) = destx;
      if (xcoord(s) < xcoord(r)) xcoord(s) = xcoord(r);
    }
    righttype(s) = righttype(p);
    leftx(s) = xcoord(s);
    // The control is limited to the range from destx to the x of s while still in the frame of the
    // middle piece, and only then switched back.
    scaled back = leftx(q) < destx ? destx : leftx(q) > xcoord(s) ? xcoord(s) : leftx(q);
    lefty(q) += back;
    leftx(q) = -back;
    SwitchKnot(s);
    RaiseRightY(s, q);
  } else {
    ClampSingleSplit(xcoord(r), leftx(r), rightx(r), leftx(q), destx);
  }
}

scaled Procrustes(scaled v, bool& chopped) {
  // `chopped` is set but not cleared here, so one flag covers the whole path and the error is
  // reported once.
  if (std::abs(v) > g->maxallowed) {
    chopped = true;
    return v > 0 ? g->maxallowed : -g->maxallowed;
  }
  return v;
}

void TruncateAndStamp() {
  halfword p = g->curspec;
  int32_t k = 1;
  bool chopped = false;
  do {
    // Word 0 of a knot holds the link and types; the remaining words are coordinates. The stamp
    // goes on the knot where a cubic ends, so the cubic leaving curspec gets 1.
    for (int32_t w = 1; w < knotnodesize; ++w) g->mem[p + w].sc = Procrustes(g->mem[p + w].sc, chopped);
    p = link(p);
    lefttype(p) = uint16_t(k);
    k = k < kMaxSegment ? k + 1 : 1;
  } while (p != g->curspec);
  if (chopped) {
    MFPrint::printerr(S::curveoutofrange);
    MFPrint::help({S::outofrangehelp1, S::outofrangehelp2, S::outofrangehelp3,
                   S::outofrangehelp4});
    MFPrint::putgeterror();
  }
}

void RemoveDeadCubics() {
  halfword p = g->curspec;
  for (;;) {
    halfword q = link(p);
    // The outgoing control of p and the incoming one of q share a frame and can be compared
    // directly; the point of q must first be brought into it.
    if (p != q && xcoord(p) == rightx(p) && ycoord(p) == righty(p) && xcoord(p) == leftx(q) &&
        ycoord(p) == lefty(q)) {
      unskew(xcoord(q), ycoord(q), righttype(q));
      skew(g->curx, g->cury, righttype(p));
      if (xcoord(p) == g->curx && ycoord(p) == g->cury) {
        removecubic(p);
        // p survives and takes over what followed q, so it is examined again. If q was the head of
        // the ring, p becomes the new head and the walk is complete.
        if (q != g->curspec) continue;
        g->curspec = p;
        q = p;
      }
    }
    p = q;
    if (p == g->curspec) return;
  }
}

// Doubles (dx, dy) until the larger magnitude reaches 2^28.
void ScaleUp(int32_t& dx, int32_t& dy) {
  int32_t dmax = std::max(std::abs(dx), std::abs(dy));
  // A zero vector would never reach the limit by doubling.
  if (dmax == 0) return;
  while (dmax < fractionone) {
    dmax += dmax;
    dx += dx;
    dy += dy;
  }
}

// The unit vector of (dx, dy) in true coordinates of octant c.
void TrueUnit(int32_t& dx, int32_t& dy, int32_t c) {
  // unskew is linear, so it serves for directions as well as for points.
  unskew(dx, dy, c);
  int32_t del = pythadd(g->curx, g->cury);
  dx = makefraction(g->curx, del);
  dy = makefraction(g->cury, del);
}

// Whether the path turns clockwise at a jump of three to five octants
// from p (whose run ends at s) to q (followed by r).
bool TurnsClockwise(halfword p, halfword q, halfword r, halfword s) {
  // The arrival direction is taken from the last control point that differs from s, falling back
  // to the start of the cubic; the departure from q is found the same way. Coinciding controls
  // thus do not hide the direction.
  int32_t dx1 = xcoord(s) - leftx(s), dy1 = ycoord(s) - lefty(s);
  if (dx1 == 0 && dy1 == 0) {
    dx1 = xcoord(s) - rightx(p);
    dy1 = ycoord(s) - righty(p);
    if (dx1 == 0 && dy1 == 0) {
      dx1 = xcoord(s) - xcoord(p);
      dy1 = ycoord(s) - ycoord(p);
    }
  }
  ScaleUp(dx1, dy1);
  int32_t dx2 = rightx(q) - xcoord(q), dy2 = righty(q) - ycoord(q);
  if (dx2 == 0 && dy2 == 0) {
    dx2 = leftx(r) - xcoord(q);
    dy2 = lefty(r) - ycoord(q);
    if (dx2 == 0 && dy2 == 0) {
      // An endpoint r closes the run of q and is already in its frame; otherwise its point must be
      // converted.
      if (righttype(r) == endpoint) {
        g->curx = xcoord(r);
        g->cury = ycoord(r);
      } else {
        unskew(xcoord(r), ycoord(r), righttype(r));
        skew(g->curx, g->cury, righttype(q));
      }
      dx2 = g->curx - xcoord(q);
      dy2 = g->cury - ycoord(q);
    }
  }
  ScaleUp(dx2, dy2);
  TrueUnit(dx1, dy1, righttype(p));
  TrueUnit(dx2, dy2, righttype(q));
  // The cross product of two unit vectors is the sine of the turn, positive for counterclockwise.
  // From (1, 0) to (0, 1) it is 2^28, so the result is false. Near-reversals within the threshold
  // are settled by revturns.
  int32_t del = takefraction(dx1, dy2) - takefraction(dx2, dy1);
  if (del > kSineOfOneDegree) return false;
  if (del < -kSineOfOneDegree) return true;
  return g->revturns;
}

// Boundary knots before q, one for every octant the path passes; p and q
// may move when the cycle was a single knot.
void InsertBoundaries(halfword& p, halfword& q, halfword& r) {
  MFMoves::newboundary(p, righttype(p));
  halfword s = link(p);
  int32_t o1 = octantnumber[righttype(p)], o2 = octantnumber[righttype(q)];
  // Octant numbers run counterclockwise from 1 to 8, so differences are read modulo 8. From 7 to 1
  // is -6, two steps counterclockwise, and one extra boundary is made for octant 8. With d = 0 the
  // loop goes all the way round and makes seven.
  int32_t d = o2 - o1;
  bool adjacent = d == 1 || d == -1 || d == 7 || d == -7;
  if (!adjacent) {
    bool clockwise;
    if (d == 2 || d == -6) clockwise = false;
    else if (d == -2 || d == 6) clockwise = true;
    else if (d == 0) clockwise = g->revturns;
    else clockwise = TurnsClockwise(p, q, r, s);
    for (;;) {
      if (clockwise) o1 = o1 == 1 ? 8 : o1 - 1;
      else o1 = o1 == 8 ? 1 : o1 + 1;
      if (o1 == o2) break;
      MFMoves::newboundary(s, octantcode[size_t(o1)]);
      s = link(s);
      // An intermediate knot both ends and begins its octant, a run without cubics.
      leftoctant(s) = rightoctant(s);
    }
  }
  // In a ring of one knot, q is also the old head. Its successor takes over as head, the last
  // boundary is linked to it, and the old node is freed.
  if (q == r) {
    q = link(q);
    r = q;
    p = s;
    link(s) = q;
    leftoctant(q) = rightoctant(q);
    lefttype(q) = endpoint;
    freenode(g->curspec, knotnodesize);
    g->curspec = q;
  }
  halfword b = link(p);
  do {
    halfword n = link(b);
    o1 = octantnumber[size_t(rightoctant(b))];
    o2 = octantnumber[size_t(leftoctant(n))];
    // Neighbouring octants meet at a diagonal when the larger number is even, as for 1 and 2, and
    // at an axis when it is odd, as for 2 and 3. The remaining case is the border between 8 and 1:
    // crossing it counts one turn, positive from 8 to 1.
    if (std::abs(o1 - o2) == 1) {
      righttransition(b) = std::max(o1, o2) % 2 == 1 ? axis : diagonal;
    } else {
      g->turningnumber += o1 == 8 ? 1 : -1;
      righttransition(b) = axis;
    }
    lefttransition(n) = righttransition(b);
    b = n;
  } while (b != q);
}

}  // namespace

// Indexed by octant code, not by the counterclockwise octant number; entry 0 is empty.
strnumber octantdir(int32_t code) {
  static constexpr std::array<strnumber, 9> dirs = {
      S::empty, S::dirENE, S::dirWNW, S::dirESE, S::dirWSW,
      S::dirNNE, S::dirNNW, S::dirSSE, S::dirSSW};
  return dirs[size_t(code)];
}

// A code is 1, plus 1 if x is negated, 2 if y is negated and 4 if x and y are switched. With code
// 6 the true point (-2, 5) becomes (3, 2), and unskew turns that back. Arguments are copies, so
// curx and cury may be passed in; other codes leave them unchanged.
void skew(scaled x, scaled y, int32_t c) {
  switch (c) {
    case 1: g->curx = x - y; g->cury = y; break;
    case 5: g->curx = y - x; g->cury = x; break;
    case 6: g->curx = y + x; g->cury = -x; break;
    case 2: g->curx = -x - y; g->cury = y; break;
    case 4: g->curx = -x + y; g->cury = -y; break;
    case 8: g->curx = x - y; g->cury = -x; break;
    case 7: g->curx = -y - x; g->cury = x; break;
    case 3: g->curx = x + y; g->cury = -y; break;
    default: break;
  }
}

void unskew(scaled x, scaled y, int32_t c) {
  switch (c) {
    case 1: g->curx = x + y; g->cury = y; break;
    case 5: g->curx = y; g->cury = x + y; break;
    case 6: g->curx = -y; g->cury = x + y; break;
    case 2: g->curx = -x - y; g->cury = y; break;
    case 4: g->curx = -x - y; g->cury = -y; break;
    case 8: g->curx = -y; g->cury = -x - y; break;
    case 7: g->curx = y; g->cury = -x - y; break;
    case 3: g->curx = x + y; g->cury = -y; break;
    default: break;
  }
}

void abnegate(scaled x, scaled y, int32_t cb, int32_t ca) {
  // Parity tells whether x is negated and `> 2` whether y is, which holds only for codes 1 to 4,
  // before any switching of x and y.
  g->curx = (cb % 2) == (ca % 2) ? x : -x;
  g->cury = (cb > 2) == (ca > 2) ? y : -y;
}

void quadrantsubdivide() {
  halfword p = g->curspec;
  // The first cubic may mirror its starting knot, so the original values are kept for the cubic
  // that closes the ring.
  scaled firstx = xcoord(g->curspec), firsty = ycoord(g->curspec);
  for (;;) {
    halfword q = link(p);
    scaled destx = q == g->curspec ? firstx : xcoord(q);
    scaled desty = q == g->curspec ? firsty : ycoord(q);
    bool constantx = !SplitInX(p, q, destx, desty);
    halfword pp = p;
    bool restart = false;
    do {
      halfword qq = link(pp);
      if (!SplitInY(pp, qq)) {
        if (constantx) {
          // A dead cubic: both coordinates constant.
          if (q != p) {
            removecubic(p);
            if (g->curspec != q) {
              restart = true;
              break;
            }
            g->curspec = p;
            return;
          }
        } else if (righttype(pp) % 2 == 0) {
          ComplementY(pp, qq);
          righttype(pp) = uint16_t(righttype(pp) + negatey);
        }
      }
      pp = qq;
    } while (pp != q);
    if (restart) continue;
    // Likewise a cubic running straight down gets code 4 instead of 3. SplitInY may have cut it
    // into several pieces, so all of them are visited.
    if (constantx) {
      pp = p;
      do {
        halfword qq = link(pp);
        if (righttype(pp) > negatey) {
          righttype(pp) = uint16_t(righttype(pp) + negatex);
          xcoord(pp) = -xcoord(pp);
          rightx(pp) = -rightx(pp);
          leftx(qq) = -leftx(qq);
        }
        pp = qq;
      } while (pp != q);
    }
    p = q;
    if (p == g->curspec) return;
  }
}

void octantsubdivide() {
  halfword p = g->curspec;
  do {
    halfword q = link(p);
    // Puts p and both controls into skewed form; the point of q waits for its own turn. Moving on
    // to the old q skips knots created by the split.
    xcoord(p) = MFArith::wrapsub(xcoord(p), ycoord(p));
    rightx(p) = MFArith::wrapsub(rightx(p), righty(p));
    leftx(q) = MFArith::wrapsub(leftx(q), lefty(q));
    SplitDiagonally(p, q);
    p = q;
  } while (p != g->curspec);
}

halfword makespec(halfword h, scaled safetymargin, int32_t tracing) {
  g->curspec = h;
  if (tracing > 0) printpath(g->curspec, S::beforesubdivision, true);
  // With no margin the limit is 268402687, one unit below 4095.5 in scaled form.
  g->maxallowed = fractionone - 32768 - 1 - safetymargin;
  TruncateAndStamp();
  quadrantsubdivide();
  // xyround runs while coordinates are still unskewed, diaground once the diagonal splits exist.
  if (g->internal[MFCommands::autorounding] > 0) MFAutorounding::xyround();
  octantsubdivide();
  if (g->internal[MFCommands::autorounding] > unity) MFAutorounding::diaground();
  RemoveDeadCubics();
  g->turningnumber = 0;
  halfword p = g->curspec, q = link(p);
  do {
    halfword r = link(q);
    // A ring of one knot needs boundaries although its octant never differs from itself.
    if (righttype(p) != righttype(q) || q == r) InsertBoundaries(p, q, r);
    p = q;
    q = r;
  } while (p != g->curspec);
  while (lefttype(g->curspec) != endpoint) g->curspec = link(g->curspec);
  if (tracing > 0) {
    scaled ar = g->internal[MFCommands::autorounding];
    printspec(ar <= 0 ? S::aftersubdivision
                      : ar <= unity ? S::afterautorounding : S::afterdoubleautorounding);
  }
  return g->curspec;
}

void endround(scaled x, scaled y) {
  // The half unit added to y reaches x through the sum, which also undoes the skewing. With zero
  // corrections, skewed (0.25, 0.5) gives x = 1.25 and y = 1, so m1 = n1 = 1, and d1 = 1 because
  // 0.25 >= 0.
  y = y + 32768 - ycorr[size_t(g->octant)];
  x = x + y - xcorr[size_t(g->octant)];
  g->m1 = x >> 16;
  g->n1 = y >> 16;
  g->d1 = x - g->m1 * unity >= y - g->n1 * unity + zcorr[size_t(g->octant)] ? 1 : 0;
}

void printtwotrue(scaled x, scaled y) {
  unskew(x, y, g->octant);
  MFPrint::printtwo(g->curx, g->cury);
}

void printspec(strnumber s) {
  MFPrint::printdiagnostic(S::cyclespec, s, true);
  halfword p = g->curspec;
  g->octant = leftoctant(p);
  MFPrint::println();
  printtwotrue(xcoord(g->curspec), ycoord(g->curspec));
  MFPrint::print(S::beginninginoctant);
  for (;;) {
    MFPrint::print(octantdir(g->octant));
    MFPrint::printchar('\'');
    halfword q;
    // Prints the cubics of one octant; a run without cubics stops at once, leaving just its
    // direction.
    for (;;) {
      q = link(p);
      if (righttype(p) == endpoint) break;
      MFPrint::printnl(S::specscontrols);
      printtwotrue(rightx(p), righty(p));
      MFPrint::print(S::andword);
      printtwotrue(leftx(q), lefty(q));
      MFPrint::printnl(S::twodots);
      printtwotrue(xcoord(q), ycoord(q));
      MFPrint::print(S::segmentword);
      // Stamps start at 1, printed segment numbers at 0.
      MFPrint::printint(lefttype(q) - 1);
      p = q;
    }
    if (q == g->curspec) break;
    p = q;
    g->octant = leftoctant(p);
    MFPrint::printnl(S::enteringoctant);
  }
  MFPrint::printnl(S::speccycle);
  MFPrint::enddiagnostic(true);
}

namespace {

// The directions that the single-knot runs from q pass, in parentheses;
// q moves past them.
void PrintTurns(halfword& q) {
  // q begins an octant run, and when the next knot begins one too, the run of q has no cubics. The
  // walk stops at the first run that has some.
  if (lefttype(link(q)) != endpoint) return;
  MFPrint::print(S::openparen);
  MFPrint::print(octantdir(leftoctant(q)));
  q = link(q);
  while (lefttype(link(q)) == endpoint) {
    MFPrint::printchar(' ');
    MFPrint::print(octantdir(leftoctant(q)));
    q = link(q);
  }
  MFPrint::printchar(')');
}

}  // namespace

void printstrange(strnumber s) {
  MFPrint::printnl('>');
  halfword p = g->curspec, f = g->curspec;
  int32_t t = kMaxSegment + 1;
  do {
    p = link(p);
    if (lefttype(p) != endpoint) {
      // f ends up where the stamps last drop, which is where the numbering starts: for 3, 3, 1, 2
      // it is the knot stamped 1.
      if (lefttype(p) < t) f = p;
      t = lefttype(p);
    }
  } while (p != g->curspec);
  p = g->curspec;
  halfword q = p;
  do {
    p = link(p);
    // Finds the start of the octant run containing f, so that its direction can be printed first.
    if (lefttype(p) == endpoint) q = p;
  } while (p != f);
  t = 0;
  do {
    if (lefttype(p) != endpoint) {
      if (lefttype(p) != t) {
        t = lefttype(p);
        MFPrint::printchar(' ');
        MFPrint::printint(t - 1);
      }
      // A non-null q is a pending change of octant, announced before the next cubic. Only the
      // first boundary of a group is remembered, since PrintTurns walks through the others.
      if (q != MFMemory::null) {
        PrintTurns(q);
        MFPrint::printchar(' ');
        MFPrint::print(octantdir(leftoctant(q)));
        q = MFMemory::null;
      }
    } else if (q == MFMemory::null) {
      q = p;
    }
    p = link(p);
  } while (p != f);
  MFPrint::printchar(' ');
  // The number of the starting cubic is repeated to close the cycle, followed by turns still
  // pending.
  MFPrint::printint(lefttype(p) - 1);
  if (q != MFMemory::null) PrintTurns(q);
  MFPrint::printerr(s);
}

}  // namespace MFOctants
