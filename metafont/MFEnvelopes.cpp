/*
 * Digitizes the outline that a polygonal pen sweeps along a cycle spec, one octant run at a time.
 * For a run, fillenvelope gets the rounded end points from endround, lets offsetprep cut the
 * cubics and store pen offset indices in the knots' right types, and has EnvelopeMoves turn the
 * shifted pieces into row moves for movetoedges. These steps share g->octant, the corner values
 * m0, n0, d0, m1, n1, d1 and the move and envmove arrays, so their order matters. Where a run must
 * begin or end at another offset than the one digitized, skewlineedges adds the missing line.
 */
#include "metafont/MFEnvelopes.h"

#include <algorithm>
#include <cstdlib>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFEdges.h"
#include "metafont/MFFill.h"
#include "metafont/MFMoves.h"
#include "metafont/MFOctants.h"
#include "metafont/MFPaths.h"
#include "metafont/MFPens.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"

namespace MFEnvelopes {

namespace {

using namespace MFArith;
using namespace MFPaths;
using MFGlobals::g;
using MFGlobals::scaled;
using MFMemory::info;
using MFMemory::link;
using MFMoves::crossingpoint;
using MFOctants::printtwotrue;
using MFPens::knil;
namespace S = MFPool::S;

// Half a pixel in scaled units, added to y coordinates so that the floor taken later yields the
// nearest row.
constexpr scaled kHalfUnit = 32768;

// The point t of the way from a to b: a=8, b=24 and t=1/4 give 8 + 4 = 12.
inline int32_t tofway(int32_t a, int32_t b, fraction t) { return a - takefraction(a - b, t); }
inline int32_t floorunscaled(scaled x) { return x >> 16; }
inline scaled floorscaled(scaled x) { return x & ~0xFFFF; }
bool TracingDetail() { return g->internal[MFCommands::tracingedges] > unity; }
// Subtracted before a floor, these corrections decide on which side a point exactly on a pixel
// boundary falls: with a correction of 1, x = 3.0 lands in column 2 instead of 3.
int32_t xycorr() { return MFOctants::xycorr[size_t(g->octant)]; }
int32_t ycorr() { return MFOctants::ycorr[size_t(g->octant)]; }

// The last knot of the octant run that starts at p.
halfword RunEnd(halfword p) {
  while (righttype(p) != endpoint) p = link(p);
  return p;
}

// Coefficients of the slope test of a cubic's derivative against the
// pen edge from w to ww.
void TestCoefficients(halfword w, halfword ww, int32_t x0, int32_t x1, int32_t x2, int32_t y0,
                      int32_t y1, int32_t y2, int32_t& t0, int32_t& t1, int32_t& t2) {
  int32_t du = xcoord(ww) - xcoord(w), dv = ycoord(ww) - ycoord(w);
  // Dividing by the larger component keeps s within -1..1, and requires w and ww to differ. When
  // du and dv do not have opposite signs, both branches give a positive result for a direction
  // less steep than the edge: edge (4,2) and direction (6,1) give 6/2 - 1 = 2.
  if (std::abs(du) >= std::abs(dv)) {
    fraction s = makefraction(dv, du);
    t0 = takefraction(x0, s) - y0;
    t1 = takefraction(x1, s) - y1;
    t2 = takefraction(x2, s) - y2;
  } else {
    fraction s = makefraction(du, dv);
    t0 = x0 - takefraction(y0, s);
    t1 = x1 - takefraction(y1, s);
    t2 = x2 - takefraction(y2, s);
  }
}

// The envelope's extreme column in each row, for one octant: the
// maximum for odd octants, the minimum for even (dual) ones.
struct Envelope {
  bool dual;
  int32_t m;  // the column reached so far
  void Note(int32_t row, int32_t col) const {
    int32_t& e = g->envmove[row];
    if (dual ? col < e : col > e) e = col;
  }
};

// Records the line from (xx, yy) to (xp, yp) into envmove.
void RecordLine(Envelope& env, scaled xx, scaled yy, scaled xp, scaled yp) {
  scaled ty = floorscaled(yy - ycorr());
  scaled dely = yp - yy;
  yy -= ty;
  ty = yp - ycorr() - ty;
  // The line ends in its starting row, so it crosses no row boundary and the caller's note of the
  // end point suffices.
  if (ty < unity) return;
  scaled delx = xp - xx;
  // From here yy is the height from the line's start to the next row boundary. With ycorr() 0, a
  // line from (1, 0.25) to (5.5, 2.5) crosses at heights 0.75 and 1.75, in columns 2 and 4. An odd
  // octant notes these for the rows just left, an even one for the rows just entered.
  yy = unity - yy;
  for (;;) {
    if (env.dual) env.Note(g->moveptr, env.m);
    scaled tx = takefraction(delx, makefraction(yy, dely));
    // The rounded product can exceed the exact delx*yy/dely, and then tx drops by one scaled unit;
    // it also does so on an exact tie when xycorr() is positive.
    if (abvscd(tx, dely, delx, yy) + xycorr() > 0) --tx;
    env.m = floorunscaled(xx + tx);
    if (!env.dual) env.Note(g->moveptr, env.m);
    ty -= unity;
    if (env.dual) ++g->moveptr;
    if (ty < unity) break;
    yy += unity;
    if (!env.dual) ++g->moveptr;
  }
  if (env.dual) env.Note(g->moveptr, env.m);
}

// Steps the offset index k toward righttype(r), adding the straight line
// between the two offsets.
void ApproachOffset(Envelope& env, halfword r, int32_t& k, halfword& w) {
  scaled xx = xcoord(r) + xcoord(w), yy = ycoord(r) + ycoord(w) + kHalfUnit;
  if (TracingDetail()) {
    MFPrint::printnl(S::transitionline);
    MFPrint::printint(k);
    MFPrint::print(S::commafrom);
    printtwotrue(xx, yy - kHalfUnit);
  }
  // Odd octants run through the offsets upward and even ones downward. A step in that sense traces
  // a line through the rows; a step against it moves k as well, but only its end point is noted.
  bool towardline = env.dual ? righttype(r) < k : righttype(r) > k;
  bool up = env.dual ? !towardline : towardline;
  if (up) {
    ++k;
    w = link(w);
  } else {
    --k;
    w = knil(w);
  }
  scaled xp = xcoord(r) + xcoord(w), yp = ycoord(r) + ycoord(w) + kHalfUnit;
  if (towardline && yp != yy) RecordLine(env, xx, yy, xp, yp);
  if (TracingDetail()) {
    MFPrint::print(S::toword);
    printtwotrue(xp, yp - kHalfUnit);
    MFPrint::printnl(S::empty);
  }
  // Column and row are computed afresh from the new point, so they do not depend on what
  // RecordLine left in them.
  env.m = floorunscaled(xp - xycorr());
  g->moveptr = floorunscaled(yp - ycorr()) - g->n0;
  env.Note(g->moveptr, env.m);
}

// The moves of the envelope of one octant, from p to q, starting with
// offset index k and offset w.
void EnvelopeMoves(halfword h, halfword p, halfword q, bool dual) {
  int32_t k;
  halfword w, ww;
  // With n = info(h), the circular offset list holds indices 0 to n+1: link(h) is 0 and its
  // predecessor is n+1. Odd octants start at 0, even ones at n+1.
  if (dual) {
    k = info(h) + 1;
    ww = link(h);
    w = knil(ww);
  } else {
    k = 0;
    w = link(h);
    ww = knil(w);
  }
  int32_t mm0 = floorunscaled(xcoord(p) + xcoord(w) - xycorr());
  int32_t mm1 = floorunscaled(xcoord(q) + xcoord(ww) - xycorr());
  int32_t rows = g->n1 - g->n0;
  // The starting values must lose against real columns: a maximum starts from the leftmost column
  // mm0, a minimum from the rightmost mm1. Even octants use one more row, because a row's move is
  // there measured to the start of the next.
  if (dual) {
    for (int32_t n = 1; n <= rows + 1; ++n) g->envmove[n] = mm1;
    g->envmove[0] = mm0;
  } else {
    for (int32_t n = 0; n <= rows; ++n) g->envmove[n] = mm0;
    g->envmove[rows] = mm1;
  }
  g->moveptr = 0;
  Envelope env{dual, mm0};
  int32_t smoothbot = 0, smoothtop = 0;
  halfword r = p;
  for (;;) {
    // Smoothing is confined to the rows between the offset changes at p and those at q, hence one
    // mark is taken before the loop below and the other after it.
    if (r == q) smoothtop = g->moveptr;
    while (righttype(r) != k) ApproachOffset(env, r, k, w);
    if (r == p) smoothbot = g->moveptr;
    if (r == q) break;
    g->move[g->moveptr] = 1;
    int32_t n = g->moveptr;
    halfword s = link(r);
    MFMoves::makemoves(xcoord(r) + xcoord(w), rightx(r) + xcoord(w), leftx(s) + xcoord(w),
                       xcoord(s) + xcoord(w), ycoord(r) + ycoord(w) + kHalfUnit,
                       righty(r) + ycoord(w) + kHalfUnit, lefty(s) + ycoord(w) + kHalfUnit,
                       ycoord(s) + ycoord(w) + kHalfUnit, xycorr(), ycorr());
    // The move array holds one more than the columns advanced in a row. An even octant notes the
    // column on entering the row, an odd one on leaving it.
    do {
      if (dual) {
        env.Note(n, env.m);
        env.m += g->move[n] - 1;
      } else {
        env.m += g->move[n] - 1;
        env.Note(n, env.m);
      }
      ++n;
    } while (n <= g->moveptr);
    r = s;
  }
  int32_t o = dual ? 1 : 0;
  // Extreme columns become moves again. In an odd octant with mm0 = 10 and columns 12, 15, 15 the
  // moves are 2, 4, 1, before d0 is added to the first and d1 taken from the last.
  g->move[0] = g->d0 + g->envmove[o] - mm0;
  for (int32_t n = 1; n <= g->moveptr; ++n)
    g->move[n] = g->envmove[n + o] - g->envmove[n + o - 1] + 1;
  g->move[g->moveptr] -= g->d1;
  if (g->internal[MFCommands::smoothing] > 0) MFMoves::smoothmoves(smoothbot, smoothtop);
  MFFill::movetoedges(g->m0, g->n0, g->m1, g->n1);
  // The moves end at offset n+1 in odd octants and at 0 in even ones. If the transition at q calls
  // for the opposite end of the list, a line between the two closes the gap.
  if (MFOctants::righttransition(q) == (dual ? MFOctants::diagonal : MFOctants::axis)) {
    w = link(h);
    if (dual) skewlineedges(q, w, knil(w));
    else skewlineedges(q, knil(w), w);
  }
}

void PrintOctantIntro(halfword h, halfword p, halfword q, halfword w) {
  MFPrint::printnl(S::octantlabel);
  MFPrint::print(MFOctants::octantdir(g->octant));
  MFPrint::print(S::openparen);
  MFPrint::printint(info(h));
  MFPrint::print(S::offsetword);
  if (info(h) != 1) MFPrint::printchar('s');
  MFPrint::print(S::closefrom);
  printtwotrue(xcoord(p) + xcoord(w), ycoord(p) + ycoord(w));
  halfword ww = link(h);
  if (MFOctants::righttransition(q) == MFOctants::diagonal) ww = knil(ww);
  MFPrint::print(S::toword);
  printtwotrue(xcoord(q) + xcoord(ww), ycoord(q) + ycoord(ww));
}

}  // namespace

void fillenvelope(halfword spechead) {
  if (g->internal[MFCommands::tracingedges] > 0) MFEdges::beginedgetracing();
  halfword p = spechead;
  do {
    g->octant = MFOctants::leftoctant(p);
    halfword h = g->curpen + g->octant;
    halfword q = RunEnd(p);
    halfword w = link(h);
    if (MFOctants::lefttransition(p) == MFOctants::diagonal) w = knil(w);
    if (TracingDetail()) PrintOctantIntro(h, p, q, w);
    halfword ww = link(h), www = ww;
    // ww and www are the offsets where the digitized part starts and stops, whereas w is the one
    // at which the previous octant left off.
    bool odd = MFOctants::octantnumber[size_t(g->octant)] % 2 == 1;
    if (odd) www = knil(www);
    else ww = knil(ww);
    if (w != ww) skewlineedges(p, w, ww);
    MFOctants::endround(xcoord(p) + xcoord(ww), ycoord(p) + ycoord(ww));
    // endround leaves its result in m1, n1 and d1, so the start point must be moved aside before
    // the end point is rounded.
    g->m0 = g->m1;
    g->n0 = g->n1;
    g->d0 = g->d1;
    MFOctants::endround(xcoord(q) + xcoord(www), ycoord(q) + ycoord(www));
    // Row numbers must stay below movesize; even octants also touch envmove one row further, at
    // most at index movesize.
    if (g->n1 - g->n0 >= g->movesize) MFPrint::overflow(S::movetablesize, g->movesize);
    offsetprep(p, h);
    // The last knot is looked up again because offsetprep may have merged it into its predecessor
    // while removing a dead cubic.
    q = RunEnd(p);
    if (odd) {
      // This index makes EnvelopeMoves walk through the remaining offsets at q. It is a temporary
      // mark, and the endpoint type is restored before the run is left.
      righttype(q) = uint16_t(info(h) + 1);
      EnvelopeMoves(h, p, q, false);
    } else {
      dualmoves(h, p, q);
    }
    righttype(q) = endpoint;
    p = link(q);
  } while (p != spechead);
  if (g->internal[MFCommands::tracingedges] > 0) MFEdges::endedgetracing();
  tossknotlist(spechead);
}

void dualmoves(halfword h, halfword p, halfword q) { EnvelopeMoves(h, p, q, true); }

// Works on the differences of the control points, which give the cubic's direction. The indices
// stored are 1 to n, so a prepared knot is not mistaken for the run's end.
void offsetprep(halfword c, halfword h) {
  int32_t n = info(h);
  halfword lh = link(h);
  halfword p = c;
  while (righttype(p) != endpoint) {
    halfword q = link(p);
    if (n <= 1) {
      righttype(p) = 1;
    } else {
      int32_t x0 = rightx(p) - xcoord(p), x2 = xcoord(q) - leftx(q), x1 = leftx(q) - rightx(p);
      int32_t y0 = righty(p) - ycoord(p), y2 = ycoord(q) - lefty(q), y1 = lefty(q) - righty(p);
      int32_t maxcoef = std::max({std::abs(x0), std::abs(x1), std::abs(x2), std::abs(y0),
                                  std::abs(y1), std::abs(y2)});
      if (maxcoef != 0) {
        // Only the ratios matter to the slope tests, so doubling all six values gains precision
        // without changing a result.
        while (maxcoef < fractionhalf) {
          maxcoef += maxcoef;
          x0 += x0;
          x1 += x1;
          x2 += x2;
          y0 += y0;
          y1 += y1;
          y2 += y2;
        }
        // The initial direction is the first nonzero difference; one exists because maxcoef is not
        // 0.
        int32_t dx = x0, dy = y0;
        if (dx == 0 && dy == 0) {
          dx = x1;
          dy = y1;
          if (dx == 0 && dy == 0) {
            dx = x2;
            dy = y2;
          }
        }
        // A vertical start is steeper than the pen edges, so the search begins at the last offset
        // and can only go down.
        if (dx == 0) {
          finoffsetprep(p, n, knil(knil(lh)), -x0, -x1, -x2, -y0, -y1, -y2, false, n);
        } else {
          int32_t k = 1;
          halfword w = link(lh);
          // Stops at the first edge steeper than the initial direction. With edge slopes 1/2 and 2
          // and a direction of slope 1, k becomes 2.
          while (k < n) {
            halfword ww = link(w);
            if (abvscd(dy, std::abs(xcoord(ww) - xcoord(w)), dx,
                       std::abs(ycoord(ww) - ycoord(w))) < 0)
              break;
            ++k;
            w = ww;
          }
          fraction t;
          halfword ww = MFMemory::null;
          int32_t t0 = 0, t1 = 0, t2 = 0;
          if (k == 1) {
            t = fractionone + 1;
          } else {
            ww = knil(w);
            TestCoefficients(w, ww, x0, x1, x2, y0, y1, y2, t0, t1, t2);
            // Finds where the curve becomes less steep than the edge from k-1 to k. The test is
            // quadratic, so the curve can cross that slope twice, giving up to three pieces: k and
            // upward, k-1 and downward, then k and upward again.
            t = crossingpoint(-t0, -t1, -t2);
          }
          if (t >= fractionone) {
            finoffsetprep(p, k, w, x0, x1, x2, y0, y1, y2, true, n);
          } else {
            splitforoffset(p, t);
            halfword r = link(p);
            int32_t x1a = tofway(x0, x1, t);
            x1 = tofway(x1, x2, t);
            int32_t x2a = tofway(x1a, x1, t);
            int32_t y1a = tofway(y0, y1, t);
            y1 = tofway(y1, y2, t);
            int32_t y2a = tofway(y1a, y1, t);
            finoffsetprep(p, k, w, x0, x1a, x2a, y0, y1a, y2a, true, n);
            x0 = x2a;
            y0 = y2a;
            t1 = tofway(t1, t2, t);
            // Past the split the test starts at 0 and should rise; a negative t1 is rounding error
            // and would produce a false crossing at once.
            if (t1 < 0) t1 = 0;
            t = crossingpoint(0, t1, t2);
            if (t < fractionone) {
              splitforoffset(r, t);
              x1a = tofway(x1, x2, t);
              x1 = tofway(x0, x1, t);
              int32_t x0a = tofway(x1, x1a, t);
              y1a = tofway(y1, y2, t);
              y1 = tofway(y0, y1, t);
              int32_t y0a = tofway(y1, y1a, t);
              // The last piece is handled before the middle one, since splitting the middle
              // inserts knots after r and link(r) would then no longer be the last piece.
              finoffsetprep(link(r), k, w, x0a, x1a, x2, y0a, y1a, y2, true, n);
              x2 = x0a;
              y2 = y0a;
            }
            finoffsetprep(r, k - 1, ww, -x0, -x1, -x2, -y0, -y1, -y2, false, n);
          }
        }
      }
    }
    // Advance to q, removing cubics that the splitting left dead.
    do {
      halfword r = link(p);
      if (xcoord(p) == rightx(p) && ycoord(p) == righty(p) && xcoord(p) == leftx(r) &&
          ycoord(p) == lefty(r) && xcoord(p) == xcoord(r) && ycoord(p) == ycoord(r)) {
        removecubic(p);
        if (r == q) q = p;
        r = p;
      }
      p = r;
    } while (p != q);
  }
}

// Assigns k to the start of the cubic and moves on to the next edge while the slope passes it.
// When falling, callers pass negated differences, so that one sign convention serves both
// directions.
void finoffsetprep(halfword p, int32_t k, halfword w, int32_t x0, int32_t x1, int32_t x2,
                   int32_t y0, int32_t y1, int32_t y2, bool rising, int32_t n) {
  for (;;) {
    righttype(p) = uint16_t(k);
    halfword ww;
    if (rising) {
      if (k == n) return;
      ww = link(w);
    } else {
      if (k == 1) return;
      ww = knil(w);
    }
    int32_t t0, t1, t2;
    TestCoefficients(w, ww, x0, x1, x2, y0, y1, y2, t0, t1, t2);
    // With test values in the ratio 3, -5, 3 the slope passes the edge at 1/4 and returns at 3/4.
    // The outer quarters keep k, and only the middle half goes on to the next offset.
    fraction t = crossingpoint(t0, t1, t2);
    if (t >= fractionone) return;
    splitforoffset(p, t);
    righttype(p) = uint16_t(k);
    p = link(p);
    int32_t v = tofway(x0, x1, t);
    x1 = tofway(x1, x2, t);
    x0 = tofway(v, x1, t);
    v = tofway(y0, y1, t);
    y1 = tofway(y1, y2, t);
    y0 = tofway(v, y1, t);
    t1 = tofway(t1, t2, t);
    // Rounding must not undo the crossing just found, so t1 is held at 0 or below before the
    // return is sought.
    if (t1 > 0) t1 = 0;
    t = crossingpoint(0, -t1, -t2);
    if (t < fractionone) {
      splitforoffset(p, t);
      righttype(link(p)) = uint16_t(k);
      v = tofway(x1, x2, t);
      x1 = tofway(x0, x1, t);
      x2 = tofway(x1, v, t);
      v = tofway(y1, y2, t);
      y1 = tofway(y0, y1, t);
      y2 = tofway(y1, v, t);
    }
    k = rising ? k + 1 : k - 1;
    w = ww;
  }
}

void splitforoffset(halfword p, fraction t) {
  halfword q = link(p);
  MFMoves::splitcubic(p, t, xcoord(q), ycoord(q));
  halfword r = link(p);
  // Coordinates do not decrease along an octant run, and rounding in the split must not break
  // that, so the new knot is clamped between its neighbours.
  if (ycoord(r) < ycoord(p)) ycoord(r) = ycoord(p);
  else if (ycoord(r) > ycoord(q)) ycoord(r) = ycoord(q);
  if (xcoord(r) < xcoord(p)) xcoord(r) = xcoord(p);
  else if (xcoord(r) > xcoord(q)) xcoord(r) = xcoord(q);
}

void skewlineedges(halfword p, halfword w, halfword ww) {
  if (xcoord(w) == xcoord(ww) && ycoord(w) == ycoord(ww)) return;
  // Knots and offsets are in the octant's own coordinates, while lineedges takes plain ones. Both
  // calls deliver through curx and cury, so the first result is copied before the second call.
  MFOctants::unskew(xcoord(p) + xcoord(w), ycoord(p) + ycoord(w), g->octant);
  scaled x0 = g->curx, y0 = g->cury;
  MFOctants::unskew(xcoord(p) + xcoord(ww), ycoord(p) + ycoord(ww), g->octant);
  scaled x1 = g->curx, y1 = g->cury;
  if (TracingDetail()) {
    MFPrint::printnl(S::retrogradeline);
    MFPrint::printtwo(x0, y0);
    MFPrint::print(S::toword);
    MFPrint::printtwo(x1, y1);
    MFPrint::printnl(S::empty);
  }
  MFFill::lineedges(x0, y0, x1, y1);
}

}  // namespace MFEnvelopes
