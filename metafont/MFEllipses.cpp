#include "metafont/MFEllipses.h"

#include <algorithm>
#include <cstdlib>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFMemory.h"
#include "metafont/MFPaths.h"

namespace MFEllipses {

namespace {

using namespace MFArith;
using namespace MFPaths;
using MFGlobals::g;
using MFMemory::freenode;
using MFMemory::getnode;
using MFMemory::link;
using MFMemory::null;

constexpr scaled h = 32768;  // half a pixel

// The edge from a knot to its successor: outward normal (u, v) in the
// right x of the knot and the left x of the successor, its offset from
// the centre in the right y, its length in steps in the successor's left y.
inline scaled& rightu(halfword p) { return rightx(p); }
inline scaled& leftv(halfword p) { return leftx(p); }
inline scaled& rightclass(halfword p) { return righty(p); }
inline scaled& leftlength(halfword p) { return lefty(p); }

struct Shape {
  scaled a, b;
  angle theta;
  bool symmetric;
};

// The distance, in half pixels times the normal's length, at which the
// edge of normal (u, v) would touch the ellipse.
int32_t Support(const Shape& e, int32_t u, int32_t v, int32_t delta) {
  int32_t d;
  if (e.a == e.b) {
    d = e.a;
  } else {
    int32_t uu = u, vv = v;
    if (e.theta != 0) {
      uu = takefraction(u, g->ncos) + takefraction(v, g->nsin);
      vv = takefraction(v, g->ncos) - takefraction(u, g->nsin);
    }
    d = pythadd(takefraction(e.a, makefraction(uu, delta)),
                takefraction(e.b, makefraction(vv, delta)));
  }
  int32_t big = std::max(std::abs(u), std::abs(v)), small = std::min(std::abs(u), std::abs(v));
  if (g->internal[MFCommands::fillin] != 0)
    d -= takefraction(g->internal[MFCommands::fillin], makefraction(small + small, delta));
  d = takefraction((d + 4) / 8, delta);
  return std::max(d, big / h);
}

// Cuts the corner at q in the direction of the sum of the neighbouring
// normals when the ellipse lets it; p moves on when the corner stays.
void Refine(const Shape& e, halfword& p, halfword q, halfword r) {
  int32_t u = rightu(p) + rightu(q), v = leftv(q) + leftv(r);
  int32_t delta = pythadd(u, v);
  int32_t d = Support(e, u, v, delta);
  int32_t c = rightclass(p) + rightclass(q);
  delta = c - d;
  if (delta <= 0) {
    p = q;
    return;
  }
  delta = std::min(delta, leftlength(r));
  if (delta >= leftlength(q)) {
    delta = leftlength(q);
    rightclass(p) = c - delta;
    rightu(p) = u;
    leftv(q) = v;
    xcoord(q) -= delta * leftv(r);
    ycoord(q) += delta * rightu(q);
    leftlength(r) -= delta;
  } else {
    halfword s = getnode(knotnodesize);
    link(p) = s;
    link(s) = q;
    xcoord(s) = xcoord(q) + delta * leftv(q);
    ycoord(s) = ycoord(q) - delta * rightu(p);
    xcoord(q) -= delta * leftv(r);
    ycoord(q) += delta * rightu(q);
    leftv(s) = leftv(q);
    rightu(s) = u;
    leftv(q) = v;
    rightclass(s) = c - delta;
    leftlength(s) = leftlength(q) - delta;
    leftlength(q) = delta;
    leftlength(r) -= delta;
  }
}

}  // namespace

halfword makeellipse(scaled majoraxis, scaled minoraxis, angle theta) {
  Shape e{majoraxis, minoraxis, theta, false};
  int32_t alpha, beta, gamma;
  if (majoraxis == minoraxis || theta % ninetydeg == 0) {
    e.symmetric = true;
    alpha = 0;
    if ((theta / ninetydeg) % 2 != 0) {
      beta = majoraxis;
      gamma = minoraxis;
      g->nsin = fractionone;
      g->ncos = 0;
    } else {
      beta = minoraxis;
      gamma = majoraxis;
      e.theta = 0;
    }
  } else {
    nsincos(theta);
    gamma = takefraction(majoraxis, g->nsin);
    int32_t delta = takefraction(minoraxis, g->ncos);
    beta = pythadd(gamma, delta);
    alpha = takefraction(takefraction(majoraxis, makefraction(gamma, beta)), g->ncos) -
            takefraction(takefraction(minoraxis, makefraction(delta, beta)), g->nsin);
    alpha = (alpha + h) / unity;
    gamma = pythadd(takefraction(majoraxis, g->ncos), takefraction(minoraxis, g->nsin));
  }
  beta = (beta + h) / unity;
  gamma = (gamma + h) / unity;
  halfword p = getnode(knotnodesize), q = getnode(knotnodesize), r = getnode(knotnodesize);
  halfword s = e.symmetric ? null : getnode(knotnodesize);
  halfword first = p;
  link(p) = q;
  link(q) = r;
  link(r) = s;
  if (beta == 0) beta = 1;
  if (gamma == 0) gamma = 1;
  if (gamma <= std::abs(alpha)) alpha = alpha > 0 ? gamma - 1 : 1 - gamma;
  xcoord(p) = -alpha * h;
  ycoord(p) = -beta * h;
  xcoord(q) = gamma * h;
  ycoord(q) = ycoord(p);
  xcoord(r) = xcoord(q);
  rightu(p) = 0;
  leftv(q) = -h;
  rightu(q) = h;
  leftv(r) = 0;
  rightu(r) = 0;
  rightclass(p) = beta;
  rightclass(q) = gamma;
  rightclass(r) = beta;
  leftlength(q) = gamma + alpha;
  if (e.symmetric) {
    ycoord(r) = 0;
    leftlength(r) = beta;
  } else {
    ycoord(r) = -ycoord(p);
    leftlength(r) = beta + beta;
    xcoord(s) = -xcoord(p);
    ycoord(s) = -ycoord(p);
    leftv(s) = h;
    leftlength(s) = gamma - alpha;
  }
  // Refine until no corner can be cut.
  p = first;
  for (;;) {
    q = link(p);
    if (q == null) break;
    if (leftlength(q) == 0) {
      link(p) = link(q);
      rightclass(p) = rightclass(q);
      rightu(p) = rightu(q);
      freenode(q, knotnodesize);
      continue;
    }
    r = link(q);
    if (r == null) break;
    if (leftlength(r) == 0) {
      link(p) = r;
      freenode(q, knotnodesize);
      p = r;
      continue;
    }
    Refine(e, p, q, r);
  }
  halfword hh = first;
  if (e.symmetric) {
    // Reflect the quarter in the x axis.
    s = null;
    q = hh;
    for (;;) {
      r = getnode(knotnodesize);
      link(r) = s;
      s = r;
      xcoord(s) = xcoord(q);
      ycoord(s) = -ycoord(q);
      if (q == p) break;
      q = link(q);
      if (ycoord(q) == 0) break;
    }
    if (link(p) != null) freenode(link(p), knotnodesize);
    link(p) = s;
    beta = -ycoord(hh);
    while (ycoord(p) != beta) p = link(p);
    q = link(p);
  }
  // Complete the polygon with the negative of the half already made.
  if (q != null) {
    if (rightu(hh) == 0) {
      halfword old = hh;
      hh = link(hh);
      freenode(old, knotnodesize);
      xcoord(q) = -xcoord(hh);
    }
    p = q;
  } else {
    q = p;
  }
  r = link(hh);
  do {
    s = getnode(knotnodesize);
    link(p) = s;
    p = s;
    xcoord(p) = -xcoord(r);
    ycoord(p) = -ycoord(r);
    r = link(r);
  } while (r != q);
  link(p) = hh;
  return hh;
}

}  // namespace MFEllipses
