/*
 * Turns paths whose joints hold directions, curls, tensions or open sides into cubics with
 * explicit control points, and looks after the knot rings that store them. For each unresolved run
 * between breakpoints, makechoices measures the chords, settles the end sides and calls
 * solvechoices, which finds the angle at each knot and passes segments to setcontrols. These steps
 * share the chord, angle and equation arrays in g, so one run must be finished before the next is
 * measured. The remaining routines build, copy, reverse, shorten, free and print rings.
 */
#include "metafont/MFPaths.h"

#include <cstdlib>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFDisplay.h"
#include "metafont/MFOctants.h"
#include "metafont/MFPens.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFVariables.h"

namespace MFPaths {

namespace {

using namespace MFArith;
using MFMemory::freenode;
using MFMemory::getnode;
using MFMemory::link;
using MFMemory::null;
namespace S = MFPool::S;

// An angle reduced into (-180, 180] degrees.
angle ReduceAngle(angle a) {
  // One turn is enough for the difference of two angles within 180 degrees: 170 less -100 is 270,
  // which becomes -90.
  if (std::abs(a) > oneeightydeg) return a > 0 ? a - threesixtydeg : a + threesixtydeg;
  return a;
}

// Two knots at the same point with an unresolved joint become an explicit
// segment of length zero.
void JoinEqualKnots(halfword knots) {
  halfword p = knots;
  do {
    halfword q = link(p);
    if (xcoord(p) == xcoord(q) && ycoord(p) == ycoord(q) && righttype(p) > explicit_) {
      righttype(p) = explicit_;
      // The zero-length segment cuts the path here, so an open outer side has nothing to pass
      // smoothly into and becomes curl 1.
      if (lefttype(p) == open) {
        lefttype(p) = curl;
        leftcurl(p) = unity;
      }
      lefttype(q) = explicit_;
      if (righttype(q) == open) {
        righttype(q) = curl;
        rightcurl(q) = unity;
      }
      rightx(p) = leftx(q) = xcoord(p);
      righty(p) = lefty(q) = ycoord(p);
    }
    p = q;
  } while (p != knots);
}

// The first knot that is not open on both sides; a cycle of open knots
// gets an artificial breakpoint at its first knot.
halfword FirstBreakpoint(halfword knots) {
  halfword h = knots;
  for (;;) {
    if (lefttype(h) != open || righttype(h) != open) return h;
    h = link(h);
    if (h == knots) {
      lefttype(h) = endcycle;
      return h;
    }
  }
}

// Chords and turning angles of the run from p to q; the number of
// segments.
int32_t ChordsAndTurns(halfword p, halfword q) {
  // n starts at pathsize so that the loop cannot stop before q. In a cycle it measures one segment
  // past q, because the equation at knot n needs delta[n] and psi[n+1]: 3 knots take 4 passes, and
  // psi[4] is copied from psi[1].
  int32_t k = 0, n = g->pathsize;
  halfword s = p;
  do {
    halfword t = link(s);
    g->deltax[k] = wrapsub(xcoord(t), xcoord(s));
    g->deltay[k] = wrapsub(ycoord(t), ycoord(s));
    g->delta[k] = pythadd(g->deltax[k], g->deltay[k]);
    if (k > 0) {
      // The chord is turned back by the direction of the one before: (1,0) followed by (0,1) gives
      // narg(0,1), a left turn of 90 degrees.
      fraction sine = makefraction(g->deltay[k - 1], g->delta[k - 1]);
      fraction cosine = makefraction(g->deltax[k - 1], g->delta[k - 1]);
      g->psi[k] = narg(takefraction(g->deltax[k], cosine) + takefraction(g->deltay[k], sine),
                       takefraction(g->deltay[k], cosine) - takefraction(g->deltax[k], sine));
    }
    ++k;
    s = t;
    if (k >= g->pathsize) MFPrint::overflow(S::pathsizename, g->pathsize);
    if (s == q) n = k;
  } while (k < n || lefttype(s) == endcycle);
  if (k == n) g->psi[n] = 0;
  else g->psi[k] = g->psi[1];
  return n;
}

// A side left open at a breakpoint takes its direction from the explicit
// control point on the other side, or curl 1 when there is none.
void SideFromControl(uint16_t& type, scaled& data, scaled delx, scaled dely) {
  if (delx == 0 && dely == 0) {
    type = curl;
    data = unity;
  } else {
    type = given;
    data = narg(delx, dely);
  }
}

void RemoveOpenAtBreakpoints(halfword p, halfword q) {
  if (lefttype(q) == open)
    SideFromControl(lefttype(q), leftx(q), wrapsub(rightx(q), xcoord(q)), wrapsub(righty(q), ycoord(q)));
  // The artificial breakpoint of a cycle is also open on the right, but its left type is endcycle.
  // It must stay open so that solvechoices sets up the cyclic system.
  if (righttype(p) == open && lefttype(p) == explicit_)
    SideFromControl(righttype(p), rightx(p), wrapsub(xcoord(p), leftx(p)), wrapsub(ycoord(p), lefty(p)));
}

// The control point one third (or 1/(3 tension)) of the chord away.
scaled StraightControl(scaled d, scaled tension) {
  // Moving d by 1 away from zero before the truncating division rounds to the nearest third: 5
  // gives 2, 4 gives 1, -5 gives -2.
  if (tension == unity) return int32_t(d >= 0 ? (int64_t(d) + 1) / 3 : (int64_t(d) - 1) / 3);
  return takefraction(d, makefraction(unity, 3 * tension));
}

void StraightLine(halfword p, halfword q) {
  righttype(p) = explicit_;
  lefttype(q) = explicit_;
  // The tensions are read first because they share their words with righty(p) and lefty(q). At
  // tension 1 a chord of 300 gets controls at 100 and 200.
  scaled lt = std::abs(lefttension(q)), rt = std::abs(righttension(p));
  rightx(p) = wrapadd(xcoord(p), StraightControl(g->deltax[0], rt));
  righty(p) = wrapadd(ycoord(p), StraightControl(g->deltay[0], rt));
  leftx(q) = wrapsub(xcoord(q), StraightControl(g->deltax[0], lt));
  lefty(q) = wrapsub(ycoord(q), StraightControl(g->deltay[0], lt));
}

// The factor 1/alpha and (3 - 1/tension) d of one side of a knot with a
// mock curvature.
void TensionTerms(scaled tension, scaled d, fraction& a, scaled& dd) {
  if (tension == unity) {
    a = fractionhalf;
    dd = wrapadd(d, d);
  } else {
    a = makefraction(unity, 3 * tension - unity);
    dd = takefraction(d, fractionthree - makefraction(unity, tension));
  }
}

fraction EndCurl(scaled cc, scaled t1, scaled t2) {
  // This is curlratio worked out for two tensions of 1: curl 1 gives 3/3 and curl 0 gives 1/2.
  if (t1 == unity && t2 == unity) return makefraction(cc + cc + unity, cc + two);
  return curlratio(cc, t1, t2);
}

// The equation that matches the mock curvatures at knot s (the k-th);
// true when a cycle ended there and theta[n] is set.
bool MockCurvature(halfword r, halfword s, halfword t, int32_t k, int32_t n) {
  // Eliminates theta[k-1] with the row before, so rows must be made in order of k. The result
  // reads theta[k] + uu[k] theta[k+1] = vv[k] + ww[k] theta[0], where ww carries the unknown first
  // angle of a cycle and stays 0 in an open run.
  fraction aa, bb;
  scaled dd, ee;
  TensionTerms(std::abs(righttension(r)), g->delta[k], aa, dd);
  TensionTerms(std::abs(lefttension(t)), g->delta[k - 1], bb, ee);
  fraction cc = fractionone - takefraction(g->uu[k - 1], aa);
  dd = takefraction(dd, cc);
  scaled lt = std::abs(lefttension(s)), rt = std::abs(righttension(s));
  // The smaller tension goes on top so that ff stays below 1: lt = 1 and rt = 2 multiply dd by
  // 1/4.
  if (lt < rt) {
    fraction ff = makefraction(lt, rt);
    dd = takefraction(dd, takefraction(ff, ff));
  } else if (lt > rt) {
    fraction ff = makefraction(rt, lt);
    ee = takefraction(ee, takefraction(ff, ff));
  }
  fraction ff = makefraction(ee, wrapadd(ee, dd));
  g->uu[k] = takefraction(ff, bb);
  fraction acc = -takefraction(g->psi[k + 1], g->uu[k]);
  // Inner knots are open, so a curl here means that r starts the run and k is 1. With vv[0] =
  // -psi[1] uu[0] put into the general formula, the division by cc cancels and this shorter form
  // remains.
  if (righttype(r) == curl) {
    g->ww[k] = 0;
    g->vv[k] = acc - takefraction(g->psi[1], fractionone - ff);
  } else {
    ff = makefraction(fractionone - ff, cc);
    acc -= takefraction(g->psi[k], ff);
    ff = takefraction(ff, aa);
    g->vv[k] = acc - takefraction(g->vv[k - 1], ff);
    g->ww[k] = g->ww[k - 1] == 0 ? 0 : -takefraction(g->ww[k - 1], ff);
  }
  if (lefttype(s) != endcycle) return false;
  // A cycle: theta[n] = aa + bb theta[n], which also gives theta[0].
  aa = 0;
  bb = fractionone;
  // Each angle is held as aa + bb theta[0], starting from theta[n] itself as 0 and 1. The loop
  // goes down from row n-1 to row 1 and ends with row n.
  do {
    --k;
    if (k == 0) k = n;
    aa = g->vv[k] - takefraction(aa, g->uu[k]);
    bb = g->ww[k] - takefraction(bb, g->uu[k]);
  } while (k != n);
  aa = makefraction(aa, fractionone - bb);
  g->theta[n] = aa;
  // uu[0] is 0 in a cycle, so the back substitution copies vv[0] into theta[0]. That substitution
  // does not read ww, so the next line folds the ww terms into vv.
  g->vv[0] = aa;
  for (k = 1; k < n; ++k) g->vv[k] += takefraction(aa, g->ww[k]);
  return true;
}

}  // namespace

void makechoices(halfword knots) {
  if (g->aritherror) cleararith();
  if (g->internal[MFCommands::tracingchoices] > 0) printpath(knots, S::beforechoices, true);
  JoinEqualKnots(knots);
  halfword h = FirstBreakpoint(knots);
  halfword p = h;
  do {
    halfword q = link(p);
    if (righttype(p) >= given) {
      while (lefttype(q) == open && righttype(q) == open) q = link(q);
      int32_t n = ChordsAndTurns(p, q);
      RemoveOpenAtBreakpoints(p, q);
      solvechoices(p, q, n);
    }
    p = q;
  } while (p != h);
  if (g->internal[MFCommands::tracingchoices] > 0) printpath(knots, S::afterchoices, true);
  if (g->aritherror) {
    MFPrint::printerr(S::numbertoobig);
    MFPrint::help({S::numbertoobighelp1, S::numbertoobighelp2});
    MFPrint::putgeterror();
    g->aritherror = false;
  }
}

void solvechoices(halfword p, halfword q, int32_t n) {
  // The forward pass makes one row per knot until theta[n] is known, then the backward pass finds
  // the other angles. Each is measured from a chord at its knot.
  int32_t k = 0;
  halfword s = p, r = null;
  for (;;) {
    halfword t = link(s);
    if (k == 0) {
      switch (righttype(s)) {
        case given:
          // Inner knots are open on the left, so a given side at t means that t is q: one segment
          // with both angles known, and no system to solve.
          if (lefttype(t) == given) {
            angle aa = narg(g->deltax[0], g->deltay[0]);
            nsincos(rightgiven(p) - aa);
            g->ct = g->ncos;
            g->st = g->nsin;
            nsincos(leftgiven(q) - aa);
            g->cf = g->ncos;
            // The arrival angle counts the other way round: leaving at 30 and arriving at -30
            // degrees makes st and sf both 1/2.
            g->sf = -g->nsin;
            setcontrols(p, q, 0);
            return;
          }
          g->vv[0] = ReduceAngle(rightgiven(s) - narg(g->deltax[0], g->deltay[0]));
          g->uu[0] = 0;
          g->ww[0] = 0;
          break;
        case curl:
          if (lefttype(t) == curl) {
            StraightLine(p, q);
            return;
          }
          g->uu[0] = EndCurl(rightcurl(s), std::abs(righttension(s)), std::abs(lefttension(t)));
          g->vv[0] = -takefraction(g->psi[1], g->uu[0]);
          g->ww[0] = 0;
          break;
        default:  // open: a cycle begins
          // This row says only that theta[0] equals itself; MockCurvature finds the value on
          // coming back to this knot.
          g->uu[0] = 0;
          g->vv[0] = 0;
          g->ww[0] = fractionone;
          break;
      }
    } else if (lefttype(s) == endcycle || lefttype(s) == open) {
      if (MockCurvature(r, s, t, k, n)) break;
    } else if (lefttype(s) == curl) {
      // The arrival angle -theta[n] must equal ff theta[n-1]. Replacing theta[n-1] by vv[n-1] -
      // uu[n-1] theta[n] and solving gives the quotient below.
      fraction ff = EndCurl(leftcurl(s), std::abs(lefttension(s)), std::abs(righttension(r)));
      g->theta[n] = -makefraction(takefraction(g->vv[n - 1], ff),
                                  fractionone - takefraction(ff, g->uu[n - 1]));
      break;
    } else {  // given
      g->theta[n] = ReduceAngle(leftgiven(s) - narg(g->deltax[n - 1], g->deltay[n - 1]));
      break;
    }
    r = s;
    s = t;
    ++k;
  }
  for (k = n - 1; k >= 0; --k) g->theta[k] = g->vv[k] - takefraction(g->theta[k + 1], g->uu[k]);
  s = p;
  k = 0;
  do {
    halfword t = link(s);
    nsincos(g->theta[k]);
    g->st = g->nsin;
    g->ct = g->ncos;
    // The arrival angle refers to chord k but theta[k+1] to the chord after it, so the turn
    // between them is included.
    nsincos(-g->psi[k + 1] - g->theta[k + 1]);
    g->sf = g->nsin;
    g->cf = g->ncos;
    setcontrols(s, t, k);
    ++k;
    s = t;
  } while (k != n);
}

void setcontrols(halfword p, halfword q, int32_t k) {
  fraction rr = velocity(g->st, g->ct, g->sf, g->cf, std::abs(righttension(p)));
  fraction ss = velocity(g->sf, g->cf, g->st, g->ct, std::abs(lefttension(q)));
  // A negative tension stands for "at least" its size. The limit applies only when both angles lie
  // on the same side of the chord; otherwise the directions form no triangle with it.
  if ((righttension(p) < 0 || lefttension(q) < 0) &&
      ((g->st >= 0 && g->sf >= 0) || (g->st <= 0 && g->sf <= 0))) {
    // Keep the controls inside the triangle of the chord and the two
    // directions.
    fraction sine = takefraction(std::abs(g->st), g->cf) + takefraction(std::abs(g->sf), g->ct);
    if (sine > 0) {
      // The slightly larger sine keeps a rounded control inside. By the law of sines the limit for
      // rr is |sf| / sine: with 45 degrees at both ends sine is about 1, and an rr of 0.8 is cut
      // to about 0.707.
      sine = takefraction(sine, fractionone + unity);
      if (righttension(p) < 0 && abvscd(std::abs(g->sf), fractionone, rr, sine) < 0)
        rr = makefraction(std::abs(g->sf), sine);
      if (lefttension(q) < 0 && abvscd(std::abs(g->st), fractionone, ss, sine) < 0)
        ss = makefraction(std::abs(g->st), sine);
    }
  }
  // The control words hold the tensions up to here, so no tension of this segment may be read
  // after the writes below.
  scaled dx = g->deltax[k], dy = g->deltay[k];
  rightx(p) = wrapadd(xcoord(p), takefraction(wrapsub(takefraction(dx, g->ct), takefraction(dy, g->st)), rr));
  righty(p) = wrapadd(ycoord(p), takefraction(wrapadd(takefraction(dy, g->ct), takefraction(dx, g->st)), rr));
  leftx(q) = wrapsub(xcoord(q), takefraction(wrapadd(takefraction(dx, g->cf), takefraction(dy, g->sf)), ss));
  lefty(q) = wrapsub(ycoord(q), takefraction(wrapsub(takefraction(dy, g->cf), takefraction(dx, g->sf)), ss));
  righttype(p) = explicit_;
  lefttype(q) = explicit_;
}

fraction curlratio(scaled gamma, scaled atension, scaled btension) {
  fraction alpha = makefraction(unity, atension);
  fraction beta = makefraction(unity, btension);
  fraction ff;
  scaled denom;
  // The ratio is ((3 - alpha) alpha alpha gamma + beta beta beta) / (alpha alpha alpha gamma + (3
  // - beta) beta beta), divided through by the square of the larger reciprocal so that ff stays at
  // most 1.
  if (alpha <= beta) {
    ff = makefraction(alpha, beta);
    ff = takefraction(ff, ff);
    gamma = takefraction(gamma, ff);
    // Dividing by 4096 turns the fraction into a scaled number; dividing by 1365 further down also
    // multiplies by 3.
    beta = beta / 4096;
    denom = takefraction(gamma, alpha) + 3 * unity - beta;
  } else {
    ff = makefraction(beta, alpha);
    ff = takefraction(ff, ff);
    beta = takefraction(beta, ff) / 4096;
    denom = takefraction(gamma, alpha) + ff / 1365 - beta;
  }
  scaled num = takefraction(gamma, fractionthree - alpha) + beta;
  if (num >= 4 * denom) return fractionfour;
  return makefraction(num, denom);
}

namespace {

// The known value of a pair's part, or 0 with an error.
scaled KnownPart(halfword part, strnumber message, strnumber help1) {
  if (MFMemory::type(part) == MFCommands::known) return MFMemory::value(part);
  MFDisplay::disperr(part, message);
  MFPrint::help({help1, S::nogoodhelp, S::usezerohelp, S::dependencieshelp1, S::dependencieshelp2});
  MFPrint::putgeterror();
  MFVariables::recyclevalue(part);
  return 0;
}

}  // namespace

void knownpair() {
  if (g->curtype != MFCommands::pairtype) {
    MFDisplay::disperr(null, S::undefinedpair);
    MFPrint::help({S::undefinedpairhelp, S::nogoodhelp, S::usezerohelp, S::dependencieshelp1,
                   S::dependencieshelp2});
    MFPrint::putgetflusherror(0);
    g->curx = g->cury = 0;
    return;
  }
  // The x part comes first in the value node and the y part two words on; both are read before the
  // expression is flushed.
  halfword p = MFMemory::value(g->curexp);
  g->curx = KnownPart(p, S::undefinedxpart, S::undefinedxhelp);
  g->cury = KnownPart(p + 2, S::undefinedypart, S::undefinedyhelp);
  MFVariables::flushcurexp(0);
}

halfword newknot() {
  halfword q = getnode(knotnodesize);
  lefttype(q) = endpoint;
  righttype(q) = endpoint;
  link(q) = q;
  knownpair();
  xcoord(q) = g->curx;
  ycoord(q) = g->cury;
  return q;
}

void pairtopath() {
  g->curexp = newknot();
  g->curtype = MFCommands::pathtype;
}

halfword trivialknot(scaled x, scaled y) {
  halfword p = getnode(knotnodesize);
  // Both controls sit on the point itself. The link is left unset, so the caller must put the knot
  // into a ring.
  lefttype(p) = explicit_;
  righttype(p) = explicit_;
  xcoord(p) = leftx(p) = rightx(p) = x;
  ycoord(p) = lefty(p) = righty(p) = y;
  return p;
}

halfword copyknot(halfword p) {
  halfword q = getnode(knotnodesize);
  for (int32_t k = 0; k < knotnodesize; ++k) g->mem[q + k] = g->mem[p + k];
  return q;
}

namespace {

// The six coordinates and both types of p, without the link.
void CopyKnotData(halfword from, halfword to) {
  lefttype(to) = lefttype(from);
  righttype(to) = righttype(from);
  for (int32_t k = 1; k < knotnodesize; ++k) g->mem[to + k] = g->mem[from + k];
}

}  // namespace

halfword copypath(halfword p) {
  halfword q = getnode(knotnodesize);
  halfword qq = q, pp = p;
  for (;;) {
    CopyKnotData(pp, qq);
    if (link(pp) == p) {
      link(qq) = q;
      return q;
    }
    halfword rr = getnode(knotnodesize);
    link(qq) = rr;
    qq = rr;
    pp = link(pp);
  }
}

halfword htapypoc(halfword p) {
  halfword q = getnode(knotnodesize);
  halfword qq = q, pp = p;
  for (;;) {
    righttype(qq) = lefttype(pp);
    lefttype(qq) = righttype(pp);
    xcoord(qq) = xcoord(pp);
    ycoord(qq) = ycoord(pp);
    rightx(qq) = leftx(pp);
    righty(qq) = lefty(pp);
    leftx(qq) = rightx(pp);
    lefty(qq) = righty(pp);
    // Each copy links to the one made before it. For A, B, C the copies run c to b to a, and
    // linking a to c closes the ring; link(result) is then the copy of C, and pathtail is C
    // itself.
    if (link(pp) == p) {
      link(q) = qq;
      g->pathtail = pp;
      return q;
    }
    halfword rr = getnode(knotnodesize);
    link(rr) = qq;
    qq = rr;
    pp = link(pp);
  }
}

void tossknotlist(halfword p) {
  halfword q = p;
  do {
    halfword r = link(q);
    freenode(q, knotnodesize);
    q = r;
  } while (q != p);
}

void removecubic(halfword p) {
  // p takes the point and outgoing side of the next knot but keeps its own incoming side. Pointers
  // to p stay valid, those to q do not.
  halfword q = link(p);
  righttype(p) = righttype(q);
  link(p) = link(q);
  xcoord(p) = xcoord(q);
  ycoord(p) = ycoord(q);
  rightx(p) = rightx(q);
  righty(p) = righty(q);
  freenode(q, knotnodesize);
}

scaled pathlength() {
  halfword p = g->curexp;
  // An open path has one segment fewer than knots: 4 knots give 3, a cycle of 4 gives 4.
  scaled n = lefttype(p) == endpoint ? -unity : 0;
  do {
    p = link(p);
    n += unity;
  } while (p != g->curexp);
  return n;
}

halfword makepath(halfword penhead) {
  halfword tail = MFMemory::temphead();
  for (int32_t k = 1; k <= 8; ++k) {
    g->octant = MFOctants::octantcode[size_t(k)];
    halfword h = penhead + g->octant;
    int32_t n = MFMemory::info(h);
    halfword w = link(h);
    // Even-numbered octants store their offsets in reverse, so they are walked by knil from the
    // other end. Only steps of nonzero length add a knot.
    if (k % 2 == 0) w = MFPens::knil(w);
    for (int32_t m = 1; m <= n + 1; ++m) {
      halfword ww = k % 2 == 1 ? link(w) : MFPens::knil(w);
      if (xcoord(ww) != xcoord(w) || ycoord(ww) != ycoord(w)) {
        MFOctants::unskew(xcoord(ww), ycoord(ww), g->octant);
        link(tail) = trivialknot(g->curx, g->cury);
        tail = link(tail);
      }
      w = ww;
    }
  }
  // A pen with one vertex has no such step; its vertex comes from the first octant, where adding y
  // to x undoes the skew.
  if (tail == MFMemory::temphead()) {
    halfword w = link(penhead + MFOctants::firstoctant);
    link(tail) = trivialknot(xcoord(w) + ycoord(w), ycoord(w));
    tail = link(tail);
  }
  link(tail) = link(MFMemory::temphead());
  return link(MFMemory::temphead());
}

namespace {

void PrintDirectionOrCurl(uint16_t type, scaled data) {
  if (type == given) {
    // The fractions are printed as scaled numbers, so only their ratio matters: 0 degrees shows
    // about 4096 and 0.
    nsincos(data);
    MFPrint::printchar('{');
    MFPrint::printscaled(g->ncos);
    MFPrint::printchar(',');
    MFPrint::printscaled(g->nsin);
    MFPrint::printchar('}');
  } else if (type == curl) {
    MFPrint::print(S::curlbrace);
    MFPrint::printscaled(data);
    MFPrint::printchar('}');
  }
}

void PrintTension(halfword p, halfword q) {
  MFPrint::print(S::tensionword);
  if (righttension(p) < 0) MFPrint::print(S::atleast);
  MFPrint::printscaled(std::abs(righttension(p)));
  if (righttension(p) != lefttension(q)) {
    MFPrint::print(S::andword);
    if (lefttension(q) < 0) MFPrint::print(S::atleast);
    MFPrint::printscaled(std::abs(lefttension(q)));
  }
}

// The joint from p to q; false when the display must stop (an impossible
// state).
bool PrintJoint(halfword h, halfword p, halfword& q) {
  MFPrint::printtwo(xcoord(p), ycoord(p));
  switch (righttype(p)) {
    case endpoint:
      if (lefttype(p) == open) MFPrint::print(S::openmismatch);
      // An open end must lead back to h and an endpoint side. Otherwise the null q makes printpath
      // print badstring and stop on its next pass.
      if (lefttype(q) != endpoint || q != h) q = null;
      return true;
    case explicit_:
      MFPrint::print(S::controlsword);
      MFPrint::printtwo(rightx(p), righty(p));
      MFPrint::print(S::andword);
      if (lefttype(q) != explicit_) MFPrint::print(S::doublequestion);
      else MFPrint::printtwo(leftx(q), lefty(q));
      return true;
    case open:
      if (lefttype(p) != explicit_ && lefttype(p) != open) MFPrint::print(S::openmismatch);
      break;
    case curl:
    case given:
      if (lefttype(p) == open) MFPrint::print(S::doublequestion);
      PrintDirectionOrCurl(righttype(p), rightx(p));
      break;
    default: MFPrint::print(S::badstring); break;
  }
  if (lefttype(q) <= explicit_) MFPrint::print(S::controlmismatch);
  else if (righttension(p) != unity || lefttension(q) != unity) PrintTension(p, q);
  return true;
}

}  // namespace

void printpath(halfword h, strnumber s, bool nuline) {
  MFPrint::printdiagnostic(S::pathtitle, s, nuline);
  MFPrint::println();
  halfword p = h;
  do {
    halfword q = p == null ? null : link(p);
    if (p == null || q == null) {
      MFPrint::printnl(S::badstring);
      break;
    }
    PrintJoint(h, p, q);
    p = q;
    if (p != h || lefttype(h) != endpoint) {
      MFPrint::printnl(S::twodots);
      if (p != null) PrintDirectionOrCurl(lefttype(p), leftx(p));
    }
    if (p == h && lefttype(h) != endpoint) MFPrint::print(S::cycle);
  } while (p != h);
  MFPrint::enddiagnostic(true);
}

}  // namespace MFPaths
