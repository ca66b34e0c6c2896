/*
 * Turns paths and straight lines into weighted edges in the rows of curedges, and paints those
 * rows into screen windows. fillspec takes a path already split into octants, collects each
 * octant's moves in g->move and hands them to movetoedges, which maps them back to real rows and
 * columns. New edges go to the rows' unsorted lists; they are sorted when dispedges paints a row.
 * edgeprep has to run before edges are added, and the row cursor is saved in curedges between
 * calls.
 */
#include "metafont/MFFill.h"

#include <algorithm>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFOnlineDisplay.h"
#include "metafont/MFEdges.h"
#include "metafont/MFMoves.h"
#include "metafont/MFOctants.h"
#include "metafont/MFPaths.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"

namespace MFFill {

namespace {

using namespace MFEdges;
using MFArith::abvscd;
using MFArith::makefraction;
using MFArith::takefraction;
using MFArith::unity;
using MFGlobals::g;
using MFMemory::getavail;
using MFMemory::info;
using MFMemory::link;
namespace S = MFPool::S;

constexpr scaled kHalfUnit = 32768;
constexpr uint8_t kWhite = 0, kBlack = 1;

// Halves round upward, also for negative values: 1.5 gives 2 and -1.5 gives -1.
int32_t roundunscaled(scaled x) { return (x + kHalfUnit) >> 16; }
bool Tracing() { return g->internal[MFCommands::tracingedges] > 0; }

// The cursor of curedges: row n (actual number) and its header p.
struct Cursor {
  int32_t n;
  halfword p;
};

// Walks from the row used last, so nearby rows are reached quickly. The target row must already
// exist, which the callers ensure with edgeprep.
Cursor RowCursor(int32_t target) {
  Cursor c{npos(g->curedges) - zerofield, nrover(g->curedges)};
  while (c.n < target) {
    ++c.n;
    c.p = link(c.p);
  }
  while (c.n > target) {
    --c.n;
    c.p = knil(c.p);
  }
  return c;
}

void SaveCursor(const Cursor& c) {
  npos(g->curedges) = c.n + zerofield;
  nrover(g->curedges) = c.p;
}

// A new entry at the front of the cursor row's unsorted list.
void AddEdge(const Cursor& c, int32_t edgeandweight) {
  halfword r = getavail();
  info(r) = edgeandweight;
  if (Tracing()) tracenewedge(r, c.n);
  link(r) = unsorted(c.p);
  unsorted(c.p) = r;
}

// The cursor moves one row up or down.
void Step(Cursor& c, bool up) {
  if (up) {
    c.p = link(c.p);
    ++c.n;
  } else {
    c.p = knil(c.p);
    --c.n;
  }
}

// For octants where each move entry belongs to one row: move[k] is the column change before the
// edge of row k. With m0 = 2, dx = 8 and moves 1, 0, 2 the edges lie at columns 3, 3, 5. An entry
// packs 8 times the column plus the biased weight, hence steps of 8. Going down starts at row -n0
// - 1, the row just below the starting height, with the opposite weight sign.
void FastCase(int32_t m0, int32_t n0, int32_t delta, int32_t dx, bool up) {
  Cursor c = RowCursor(up ? n0 : -n0 - 1);
  if (delta > 0) {
    int32_t e = 8 * (m0 + moffset(g->curedges)) + zerow + (up ? -g->curwt : g->curwt);
    for (int32_t k = 0; k < delta; ++k) {
      e += dx * g->move[k];
      AddEdge(c, e);
      Step(c, up);
    }
  }
  SaveCursor(c);
}

// Here n0 gives the column and m0 the row: move[k] counts the rows crossed before the column
// changes by one. With n0 = 4, dx = 8 and moves 2, 1 the edges lie at columns 4, 4, 5. The entry
// at delta counts too, so the loop includes it.
void SlowCase(int32_t m0, int32_t n0, int32_t delta, int32_t dx, bool up) {
  int32_t e = 8 * (n0 + moffset(g->curedges)) + zerow + (up ? -g->curwt : g->curwt);
  Cursor c = RowCursor(up ? m0 : -m0 - 1);
  for (int32_t k = 0; k <= delta; ++k) {
    for (int32_t j = g->move[k]; j > 0; --j) {
      AddEdge(c, e);
      Step(c, up);
    }
    e += dx;
  }
  SaveCursor(c);
}

}  // namespace

// h must be a cyclic list in which an endpoint knot closes each octant's stretch. The list is
// freed at the end, so the caller must not use it again.
void fillspec(halfword h) {
  using namespace MFPaths;
  if (Tracing()) beginedgetracing();
  halfword p = h;
  do {
    g->octant = MFOctants::leftoctant(p);
    halfword q = p;
    while (righttype(q) != endpoint) q = link(q);
    // A stretch of a single knot has no curve in it and yields no moves.
    if (q != p) {
      MFOctants::endround(xcoord(p), ycoord(p));
      // endround leaves its results in m1, n1 and d1, so those of the starting point are saved
      // before the second call overwrites them.
      g->m0 = g->m1;
      g->n0 = g->n1;
      g->d0 = g->d1;
      MFOctants::endround(xcoord(q), ycoord(q));
      // Entries 0 to n1 - n0 are used, so the difference must stay below movesize.
      if (g->n1 - g->n0 >= g->movesize) MFPrint::overflow(S::movetablesize, g->movesize);
      // The rounding corrections of the two ends enter the first entry here and the last one after
      // the loop, before any smoothing.
      g->move[0] = g->d0;
      g->moveptr = 0;
      halfword r = p;
      do {
        halfword s = link(r);
        MFMoves::makemoves(xcoord(r), rightx(r), leftx(s), xcoord(s), ycoord(r) + kHalfUnit,
                           righty(r) + kHalfUnit, lefty(s) + kHalfUnit, ycoord(s) + kHalfUnit,
                           MFOctants::xycorr[size_t(g->octant)],
                           MFOctants::ycorr[size_t(g->octant)]);
        r = s;
      } while (r != q);
      g->move[g->moveptr] -= g->d1;
      if (g->internal[MFCommands::smoothing] > 0) MFMoves::smoothmoves(0, g->moveptr);
      movetoedges(g->m0, g->n0, g->m1, g->n1);
    }
    p = link(q);
  } while (p != h);
  tossknotlist(h);
  if (Tracing()) endedgetracing();
}

// m and n are in the octant's own coordinates, and each case undoes its reflection or exchange. In
// the third octant, for instance, x runs from -n0 down to -n1, so the column starts at -n0 and
// changes by -8. Octants where n runs along y take FastCase, the others SlowCase.
void movetoedges(int32_t m0, int32_t n0, int32_t m1, int32_t n1) {
  int32_t delta = n1 - n0;
  switch (g->octant) {
    case MFOctants::firstoctant:
      edgeprep(m0, m1, n0, n1);
      FastCase(m0, n0, delta, 8, true);
      break;
    case MFOctants::secondoctant:
      edgeprep(n0, n1, m0, m1);
      SlowCase(m0, n0, delta, 8, true);
      break;
    case MFOctants::thirdoctant:
      edgeprep(-n1, -n0, m0, m1);
      SlowCase(m0, -n0, delta, -8, true);
      break;
    case MFOctants::fourthoctant:
      edgeprep(-m1, -m0, n0, n1);
      FastCase(-m0, n0, delta, -8, true);
      break;
    case MFOctants::fifthoctant:
      edgeprep(-m1, -m0, -n1, -n0);
      FastCase(-m0, n0, delta, -8, false);
      break;
    case MFOctants::sixthoctant:
      edgeprep(-n1, -n0, -m1, -m0);
      SlowCase(m0, -n0, delta, -8, false);
      break;
    case MFOctants::seventhoctant:
      edgeprep(n0, n1, -m1, -m0);
      SlowCase(m0, n0, delta, 8, false);
      break;
    case MFOctants::eighthoctant:
      edgeprep(m0, m1, -n1, -n0);
      FastCase(m0, n0, delta, 8, false);
      break;
    default: break;
  }
}

void lineedges(scaled x0, scaled y0, scaled x1, scaled y1) {
  int32_t n0 = roundunscaled(y0), n1 = roundunscaled(y1);
  // A line that crosses no row middle adds no edge.
  if (n0 == n1) return;
  int32_t m0 = roundunscaled(x0), m1 = roundunscaled(x1);
  scaled delx = x1 - x0, dely = y1 - y0;
  // Heights are now measured from n0 - 1/2, which puts y0 in the range from 0 up to but not
  // including unity.
  scaled yt = n0 * unity - kHalfUnit;
  y0 -= yt;
  y1 -= yt;
  Cursor c;
  if (n0 < n1) {
    edgeprep(std::min(m0, m1), std::max(m0, m1), n0, n1);
    int32_t base = 8 * moffset(g->curedges) + zerow - g->curwt;
    c = RowCursor(n0);
    // y0 becomes the distance up to the first crossing: a start at 0.25 is 0.75 above the base,
    // leaving 0.25 to the crossing at 0.5.
    y0 = unity - y0;
    for (;;) {
      scaled tx = takefraction(delx, makefraction(y0, dely));
      // If the rounded tx lies above the exact quotient it is lowered, so the crossing is never
      // placed too far right.
      if (abvscd(delx, y0, dely, tx) < 0) --tx;
      AddEdge(c, 8 * roundunscaled(x0 + tx) + base);
      y1 -= unity;
      if (y1 < unity) break;
      c.p = link(c.p);
      y0 += unity;
      ++c.n;
    }
  } else {
    edgeprep(std::min(m0, m1), std::max(m0, m1), n1, n0);
    int32_t base = 8 * moffset(g->curedges) + zerow + g->curwt;
    c = RowCursor(n0 - 1);
    for (;;) {
      scaled tx = takefraction(delx, makefraction(y0, dely));
      // dely is negative and tx is subtracted, so raising it here gives the same leftward rounding
      // as in the upward case.
      if (abvscd(delx, y0, dely, tx) < 0) ++tx;
      AddEdge(c, 8 * roundunscaled(x0 - tx) + base);
      y1 += unity;
      if (y1 >= 0) break;
      c.p = knil(c.p);
      y0 += unity;
      --c.n;
    }
  }
  SaveCursor(c);
}

void openawindow(int32_t k, scaled r0, scaled c0, scaled r1, scaled c1, scaled x, scaled y) {
  auto clamp = [](scaled& lo, scaled& hi, int32_t limit) {
    lo = lo < 0 ? 0 : roundunscaled(lo);
    hi = std::min(roundunscaled(hi), limit);
    // A reversed range becomes empty: with limit 100, 120 to 150 ends as 100 to 100.
    if (hi < lo) {
      if (lo > limit) lo = hi;
      else hi = lo;
    }
  };
  clamp(r0, r1, g->screendepth);
  clamp(c0, c1, g->screenwidth);
  g->windowopen[size_t(k)] = true;
  // The new time stamp makes dispedges treat whatever was shown in this window before as no longer
  // there.
  ++g->windowtime[size_t(k)];
  g->leftcol[size_t(k)] = c0;
  g->rightcol[size_t(k)] = c1;
  g->toprow[size_t(k)] = r0;
  g->botrow[size_t(k)] = r1;
  g->mwindow[size_t(k)] = c0 - roundunscaled(x);
  // Screen rows count downward, so row n is painted at nwindow - n: with r0 = 0 and y = 10, row 9
  // lands on screen row 0.
  g->nwindow[size_t(k)] = r0 + roundunscaled(y) - 1;
  if (!g->screenstarted) {
    g->screenOK = MFOnlineDisplay::initscreen();
    g->screenstarted = true;
  }
  if (g->screenOK) {
    MFOnlineDisplay::blankrectangle(c0, c1, r0, r1);
    MFOnlineDisplay::updatescreen();
  }
}

namespace {

// Paints one row of curedges into screen row r.
void PaintRow(halfword p, int32_t r, int32_t k, bool alreadythere, int32_t madj,
              int32_t rightedge) {
  // void_ marks a row with no new edges since it was painted, so it can be skipped while its
  // picture is still in the window.
  if (unsorted(p) > void_) sortedges(p);
  else if (unsorted(p) == void_ && alreadythere) return;
  unsorted(p) = void_;
  int32_t n = 0, ww = 0, w = 0, m = -1;
  uint8_t b = kBlack;
  int32_t mincol = g->leftcol[size_t(k)];
  int32_t* a = g->rowtransition;
  a[0] = mincol;
  halfword q = sorted(p);
  for (;;) {
    // The end of the list acts as an edge at the right border, which flushes the last pending
    // column change.
    int32_t d = q == MFMemory::sentinel() ? rightedge : info(q);
    int32_t mm = d / 8 + madj;
    // Weights at the same column are summed before the colour is judged; w is the total before
    // column m and ww the total after it.
    if (mm != m) {
      if (w <= 0 && ww > 0 && m > mincol) {
        if (n == 0) {
          // Over an old picture the white stretch on the left must be painted too. In a blanked
          // window painting starts at the first black column, so black from 3 to 7 gives a = 3, 7
          // with n = 1.
          if (alreadythere) {
            b = kWhite;
            n = 1;
          } else {
            b = kBlack;
          }
        } else {
          ++n;
        }
        a[n] = m;
      } else if (w > 0 && ww <= 0 && m > mincol) {
        if (n == 0) b = kBlack;
        ++n;
        a[n] = m;
      }
      m = mm;
      w = ww;
    }
    if (d >= rightedge) break;
    ww += d % 8 - zerow;
    q = link(q);
  }
  // Over an old picture the row is painted up to the right border to wipe what was there; a white
  // tail in a blanked window is left out.
  if (alreadythere || ww > 0) {
    if (n == 0) b = ww > 0 ? kBlack : kWhite;
    ++n;
    a[n] = g->rightcol[size_t(k)];
    MFOnlineDisplay::paintrow(r, b, a, n);
  } else if (n > 0) {
    MFOnlineDisplay::paintrow(r, b, a, n);
  }
}

}  // namespace

void dispedges(int32_t k) {
  size_t kk = size_t(k);
  if (!g->screenOK || g->leftcol[kk] >= g->rightcol[kk] || g->toprow[kk] >= g->botrow[kk]) return;
  halfword e = g->curedges;
  bool alreadythere = lastwindow(e) == k && lastwindowtime(e) == g->windowtime[kk];
  if (!alreadythere)
    MFOnlineDisplay::blankrectangle(g->leftcol[kk], g->rightcol[kk], g->toprow[kk], g->botrow[kk]);
  int32_t madj = g->mwindow[kk] - moffset(e);
  int32_t rightedge = 8 * (g->rightcol[kk] - madj);
  halfword p = link(e);
  int32_t r = g->nwindow[kk] - (nmin(e) - zerofield);
  // Rows are visited from nmin upward while r falls. Those below the window are passed over, and
  // the walk stops above its top.
  while (p != e && r >= g->toprow[kk]) {
    if (r < g->botrow[kk]) PaintRow(p, r, k, alreadythere, madj, rightedge);
    p = link(p);
    --r;
  }
  MFOnlineDisplay::updatescreen();
  // Advancing the time and storing it in this picture alone invalidates any other picture shown
  // here earlier.
  ++g->windowtime[kk];
  lastwindow(e) = k;
  lastwindowtime(e) = g->windowtime[kk];
}

}  // namespace MFFill
