/*
 * Makes pens from cyclic paths, and frees, prints and queries them. A pen holds its polygon as
 * eight circular lists of offsets in skewed coordinates, one for each octant of edge direction,
 * headed by the word at p + octant. materializepen takes the path in curexp, expands an ellipse
 * into a polygon first, and calls makepen, where StampOctants checks the ring and writes octant
 * codes over the right types, which OctantOffsets then follows to build the lists. findoffset and
 * printpen rely on the direction in which those lists are linked.
 */
#include "metafont/MFPens.h"

#include <algorithm>
#include <cstdlib>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFEllipses.h"
#include "metafont/MFOctants.h"
#include "metafont/MFOperations.h"
#include "metafont/MFPaths.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"

namespace MFPens {

namespace {

using namespace MFArith;
using namespace MFPaths;
using MFMemory::freenode;
using MFMemory::getnode;
using MFMemory::info;
using MFMemory::link;
namespace S = MFPool::S;
using MFOctants::negatex;
using MFOctants::negatey;
using MFOctants::octantcode;
using MFOctants::switchxandy;

// The largest offset count of one octant.
constexpr int32_t kMaxOffsets = 255;
constexpr scaled kHalfUnit = 32768;

// The octant code of the direction (dx, dy) of a pen edge (wide, so that
// negating -2^31 stays exact).
int32_t EdgeOctant(int64_t dx, int64_t dy) {
  // Directions on an axis need a fixed choice: (0,5) is coded like (1,5), and (-5,0) like (-5,-1).
  // StampOctants refuses an edge of length zero before it asks for a code.
  int32_t code;
  if (dx > 0) {
    code = 1;
  } else if (dx == 0) {
    if (dy > 0) return 1 + switchxandy;
    code = 1 + negatex;
  } else {
    dx = -dx;
    code = 1 + negatex;
  }
  if (dy < 0) {
    dy = -dy;
    code += negatey;
  } else if (dy == 0 && code > 1) {
    code = 1 + negatex + negatey;
  }
  if (dx < dy) code += switchxandy;
  return code;
}

// Stamps every knot with the octant code of its edge and finds the
// largest coordinate; the knot after which the octants start over, or
// null when the cycle is not convex.
halfword StampOctants(halfword h, scaled& mc) {
  halfword q = h, r = link(q);
  mc = std::abs(xcoord(h));
  if (q == r) {
    // 0 is no octant code, so OctantOffsets stops at the single vertex in each octant.
    righttype(h) = 0;
    mc = std::max(mc, std::abs(ycoord(h)));
    return h;
  }
  int32_t o = 0;
  halfword hh = MFMemory::null;
  for (;;) {
    halfword s = link(r);
    mc = std::max({mc, std::abs(xcoord(r)), std::abs(ycoord(r))});
    // Such a pen is refused in any case; stopping here keeps the chords
    // below 2^31, so the octants of the edges cannot wrap into a cycle
    // that never starts over.
    if (mc >= fractionone - kHalfUnit) return MFMemory::null;
    scaled dx = wrapsub(xcoord(r), xcoord(q)), dy = wrapsub(ycoord(r), ycoord(q));
    if (dx == 0 && dy == 0) return MFMemory::null;
    // A negative cross product is a right turn: (1,0) followed by (0,-1) gives -1 and is refused,
    // while a straight continuation gives 0 and passes.
    if (abvscd(dx, wrapsub(ycoord(s), ycoord(r)), dy, wrapsub(xcoord(s), xcoord(r))) < 0)
      return MFMemory::null;
    int32_t code = EdgeOctant(dx, dy);
    righttype(q) = uint16_t(code);
    int32_t oo = MFOctants::octantnumber[size_t(code)];
    // Octant numbers rise around a convex polygon and drop back once; a second drop means more
    // than one full turn.
    if (o > oo) {
      if (hh != MFMemory::null) return MFMemory::null;
      hh = q;
    }
    o = oo;
    // o is 0 on the first visit to h, so no drop shows then; the ring is left only after the last
    // edge is compared with the first.
    if (q == h && hh != MFMemory::null) return hh;
    q = r;
    r = s;
  }
}

// The offsets of octant k, from knot q on; q moves to the knot where the
// octant ends.
void OctantOffsets(halfword p, int32_t k, halfword& q) {
  int32_t octant = octantcode[size_t(k)];
  halfword h = p + octant, w = MFMemory::null, r;
  int32_t n = 0;
  for (;;) {
    r = getnode(coordnodesize);
    MFOctants::skew(xcoord(q), ycoord(q), octant);
    xcoord(r) = g->curx;
    ycoord(r) = g->cury;
    if (n == 0) {
      link(h) = r;
    } else if (k % 2 == 1) {
      link(w) = r;
      knil(r) = w;
    } else {
      knil(w) = r;
      link(r) = w;
    }
    w = r;
    // q stays at the vertex that ends the octant, which therefore also begins the next. An octant
    // without edges still gets one offset.
    if (righttype(q) != octant) break;
    q = link(q);
    ++n;
  }
  r = link(h);
  if (k % 2 == 1) {
    link(w) = r;
    knil(r) = w;
  } else {
    knil(w) = r;
    link(r) = w;
    link(h) = w;
    r = w;
  }
  // Each list gets a first step with equal y and a last step with equal x, made by doubling an
  // offset where the polygon has none. info(h) ends as the number of offsets less 2: for a single
  // vertex n goes 0, 1, 0.
  if (ycoord(r) != ycoord(link(r)) || n == 0) {
    dupoffset(r);
    ++n;
  }
  r = knil(r);
  if (xcoord(r) != xcoord(knil(r))) dupoffset(r);
  else --n;
  if (n >= kMaxOffsets) MFPrint::overflow(S::penpolygonsize, kMaxOffsets);
  info(h) = n;
}

}  // namespace

halfword makepen(halfword h) {
  scaled mc = 0;
  halfword hh = StampOctants(h, mc);
  halfword p;
  // A one-knot cycle comes back from StampOctants whatever its size, so the limit is tested here
  // too.
  if (hh != MFMemory::null && mc < fractionone - kHalfUnit) {
    p = getnode(pennodesize);
    halfword q = hh;
    maxoffset(p) = mc;
    refcount(p) = MFMemory::null;
    link(p) = link(q) != q ? 1 : MFMemory::null;
    // The same q runs through all eight calls, so each octant begins where the one before ended.
    for (int32_t k = 1; k <= 8; ++k) OctantOffsets(p, k, q);
  } else {
    p = MFMemory::nullpen;
    if (mc >= fractionone - kHalfUnit) {
      MFPrint::printerr(S::pentoolarge);
      MFPrint::help({S::pentoolargehelp, S::trivialpathhelp});
    } else {
      MFPrint::printerr(S::pennotconvex);
      MFPrint::help({S::pennotconvexhelp1, S::pennotconvexhelp2, S::trivialpathhelp});
    }
    MFPrint::putgeterror();
  }
  if (g->internal[MFCommands::tracingpens] > 0) printpen(p, S::newlycreated, true);
  return p;
}

void materializepen() {
  halfword q = g->curexp;
  if (lefttype(q) == endpoint) {
    MFPrint::printerr(S::penpathnotcycle);
    MFPrint::help({S::penpathnotcyclehelp, S::trivialpathhelp});
    MFPrint::putgeterror();
    g->curexp = MFMemory::nullpen;
  } else {
    if (lefttype(q) == open) {
      scaled tx = xcoord(q), ty = ycoord(q);
      // The sums wrap as the machine's do; pythadd and narg take any value.
      scaled txx = wrapsub(leftx(q), tx), tyx = wrapsub(lefty(q), ty);
      scaled txy = wrapsub(rightx(q), tx), tyy = wrapsub(righty(q), ty);
      // For control offsets (6,0) on the left and (0,4) on the right, aminusb is 2 and aplusb 10,
      // which gives axes 6 and 4 and angle 0.
      scaled aminusb = pythadd(wrapsub(txx, tyy), wrapadd(tyx, txy));
      scaled aplusb = pythadd(wrapadd(txx, tyy), wrapsub(tyx, txy));
      scaled majoraxis = scaled((int64_t(aminusb) + aplusb) / 2);
      scaled minoraxis = scaled(std::abs(int64_t(aplusb) - aminusb) / 2);
      angle theta = majoraxis == minoraxis
                        ? 0
                        : (narg(wrapsub(txx, tyy), wrapadd(tyx, txy)) +
                           narg(wrapadd(txx, tyy), wrapsub(tyx, txy))) / 2;
      freenode(q, knotnodesize);
      q = MFEllipses::makeellipse(majoraxis, minoraxis, theta);
      if (tx != 0 || ty != 0) {
        halfword p = q;
        do {
          xcoord(p) = wrapadd(xcoord(p), tx);
          ycoord(p) = wrapadd(ycoord(p), ty);
          p = link(p);
        } while (p != q);
      }
    }
    g->curexp = makepen(q);
  }
  // makepen has copied the points it needs, so the path or ellipse polygon is freed whatever the
  // outcome.
  tossknotlist(q);
  g->curtype = MFCommands::pentype;
}

void tosspen(halfword p) {
  if (p == MFMemory::nullpen) return;
  for (int32_t k = 1; k <= 8; ++k) {
    halfword w = link(p + k);
    do {
      halfword ww = link(w);
      freenode(w, coordnodesize);
      w = ww;
    } while (w != link(p + k));
  }
  freenode(p, pennodesize);
}

void dupoffset(halfword w) {
  halfword r = getnode(coordnodesize);
  xcoord(r) = xcoord(w);
  ycoord(r) = ycoord(w);
  link(r) = link(w);
  // The old neighbour's back link is set while link(w) still leads to it.
  knil(link(w)) = r;
  knil(r) = w;
  link(w) = r;
}

void printpen(halfword p, strnumber s, bool nuline) {
  MFPrint::printdiagnostic(S::penpolygon, s, nuline);
  bool nothingprinted = true;
  MFPrint::println();
  for (int32_t k = 1; k <= 8; ++k) {
    g->octant = octantcode[size_t(k)];
    halfword h = p + g->octant;
    int32_t n = info(h);
    halfword w = link(h);
    if (k % 2 == 0) w = knil(w);
    for (int32_t m = 1; m <= n + 1; ++m) {
      halfword ww = k % 2 == 1 ? link(w) : knil(w);
      if (xcoord(ww) != xcoord(w) || ycoord(ww) != ycoord(w)) {
        if (nothingprinted) nothingprinted = false;
        else MFPrint::printnl(S::pentwodots);
        MFOctants::printtwotrue(xcoord(ww), ycoord(ww));
      }
      w = ww;
    }
  }
  if (nothingprinted) {
    halfword w = link(p + MFOctants::firstoctant);
    MFPrint::printtwo(xcoord(w) + ycoord(w), ycoord(w));
  }
  MFPrint::printnl(S::pencycle);
  MFPrint::enddiagnostic(true);
}

void findoffset(scaled x, scaled y, halfword p) {
  int32_t octant;
  if (x > 0) {
    octant = 1;
  } else if (x == 0) {
    if (y == 0) {
      g->curx = g->cury = 0;
      return;
    }
    octant = y < 0 ? 1 + negatex : 1;
  } else {
    x = -x;
    octant = y == 0 ? 1 + negatex + negatey : 1 + negatex;
  }
  if (y < 0) {
    octant += negatey;
    y = -y;
  }
  if (x >= y) {
    x -= y;
  } else {
    octant += switchxandy;
    // Swaps and skews at once: (3,5) becomes x = 2 and y = 3, which is (5,3) skewed.
    x = y - x;
    y = y - x;
  }
  int32_t s = MFOctants::octantnumber[size_t(octant)] % 2 == 1 ? -1 : 1;
  halfword h = p + octant;
  halfword w = link(link(h)), ww = link(w);
  int32_t n = info(h);
  // The walk passes edges until one is parallel to (x,y), giving 0, or lies beyond it. Links in
  // even-numbered octants run backwards and reverse their edges, hence the opposite sign s.
  while (n > 1) {
    if (abvscd(x, ycoord(ww) - ycoord(w), y, xcoord(ww) - xcoord(w)) != s) break;
    w = ww;
    ww = link(w);
    --n;
  }
  MFOctants::unskew(xcoord(w), ycoord(w), octant);
}

void setupoffset(halfword p) {
  findoffset(MFMemory::value(p), MFMemory::value(p + 2), g->curexp);
  MFOperations::pairvalue(g->curx, g->cury);
}

}  // namespace MFPens
