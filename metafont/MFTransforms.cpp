/*
 * Applies one transformation to a pair, transform, path, pen or picture. An operation first runs
 * setuptrans or setupknowntrans, which turns the argument in the current expression into a
 * transform block and, when all six parts are known, copies them into the shared txx..ty; these
 * hold until the next setup. Paths and pens then go point by point through trans, pictures accept
 * whole-number scaling, axis swaps and shifts, and pairs and transforms are combined part by part
 * by bilin1, bilin2 or bilin3, depending on which side has unknown parts.
 */
#include "metafont/MFTransforms.h"

#include <cstdlib>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFDependencies.h"
#include "metafont/MFDisplay.h"
#include "metafont/MFEdges.h"
#include "metafont/MFExpressions.h"
#include "metafont/MFMemory.h"
#include "metafont/MFOperations.h"
#include "metafont/MFPaths.h"
#include "metafont/MFPens.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFVariables.h"

namespace MFTransforms {

namespace {

using MFArith::takescaled;
using MFArith::unity;
using MFGlobals::g;
namespace C = MFCommands;
namespace D = MFDependencies;
namespace S = MFPool::S;
namespace V = MFVariables;
using MFExpressions::install;
using MFMemory::info;
using MFMemory::link;
using MFMemory::null;
using MFMemory::type;
using MFMemory::value;
using MFPrint::help;

// The known transform being applied: (x, y) goes to
// (txx x + txy y + tx, tyx x + tyy y + ty). Set by setuptrans and
// setupknowntrans and read by the operation that called them.
scaled txx, txy, tyx, tyy, tx, ty;

// Leaves an operand unchanged when applied, so an operation can carry on after setupknowntrans has
// reported an unknown transform.
void setidentity() {
  txx = unity;
  txy = 0;
  tyx = 0;
  tyy = unity;
  tx = 0;
  ty = 0;
}

// Changes the identity block q by the argument p of operator c; false when
// p has the wrong type for c.
bool installargument(halfword q, halfword p, int32_t c) {
  // Type codes above pairtype are taken as numeric, known or not. Slanting and scaling therefore
  // accept an unknown number, while rotation insists on a known one, because a sine or cosine
  // cannot be kept as a linear dependency.
  bool numeric = type(p) > C::pairtype;
  switch (c) {
    case C::rotatedby:
      if (type(p) != C::known) return false;
      MFOperations::sincosdegrees(value(p));
      // For 90 degrees the cosine is 0 and the sine 1, so xx = yy = 0, yx = 1 and xy = -1, which
      // sends (1, 0) to (0, 1).
      value(xxpartloc(q)) = MFOperations::roundfraction(g->ncos);
      value(yxpartloc(q)) = MFOperations::roundfraction(g->nsin);
      value(xypartloc(q)) = -value(yxpartloc(q));
      value(yypartloc(q)) = value(xxpartloc(q));
      return true;
    case C::slantedby:
      if (!numeric) return false;
      // The slant feeds y into x: slanted 0.5 sends (2, 4) to (4, 4).
      install(xypartloc(q), p);
      return true;
    case C::scaledby:
      if (!numeric) return false;
      install(xxpartloc(q), p);
      install(yypartloc(q), p);
      return true;
    case C::shiftedby: {
      if (type(p) != C::pairtype) return false;
      halfword r = value(p);
      install(xpartloc(q), xpartloc(r));
      install(ypartloc(q), ypartloc(r));
      return true;
    }
    case C::xscaled:
      if (!numeric) return false;
      install(xxpartloc(q), p);
      return true;
    case C::yscaled:
      if (!numeric) return false;
      install(yypartloc(q), p);
      return true;
    case C::zscaled: {
      // (a, b) multiplies as the complex number a + bi.
      if (type(p) != C::pairtype) return false;
      halfword r = value(p);
      install(xxpartloc(q), xpartloc(r));
      install(yypartloc(q), xpartloc(r));
      install(yxpartloc(q), ypartloc(r));
      halfword b = ypartloc(r);
      // The y part is negated in place, so yx must have been installed with the positive value
      // before this point. For (3, 4) the block gets xx = yy = 3, yx = 4 and xy = -4, and (1, 0)
      // goes to (3, 4).
      if (type(b) == C::known) value(b) = -value(b);
      else D::negatedeplist(V::deplist(b));
      install(xypartloc(q), b);
      return true;
    }
    default: return false;
  }
}

// Adds delta to a numeric part that may be known or dependent; a list
// that is left with its constant term alone makes the part known.
void addconstant(halfword p, scaled delta) {
  if (type(p) == C::known) {
    value(p) = MFArith::wrapadd(value(p), delta);
    return;
  }
  halfword r = V::deplist(p);
  while (info(r) != null) r = link(r);
  delta = MFArith::wrapadd(value(r), delta);
  // If the constant term is also the head of the list, no variables remain. The sum is already in
  // delta by then, since recyclevalue frees the node r it was read from.
  if (r != V::deplist(p)) {
    value(r) = delta;
  } else {
    V::recyclevalue(p);
    type(p) = C::known;
    value(p) = delta;
  }
}

// The numeric part p becomes proto-dependent (scaled coefficients).
void makeprotodependent(halfword p) {
  if (type(p) == C::protodependent) return;
  if (type(p) == C::known) {
    D::newdep(p, D::constdependency(value(p)));
  } else {
    // Multiplying by unity keeps the value; the call is there to convert the coefficients from the
    // dependent to the proto-dependent form.
    V::deplist(p) =
        D::ptimesv(V::deplist(p), unity, C::dependent, C::protodependent, true);
  }
  type(p) = C::protodependent;
}

// Transforms each point of the knot ring in the current expression; the
// sides of endpoints are left alone.
void transknots() {
  // Words 1 and 2 of a knot hold its point, 3 and 4 the left control point, 5 and 6 the right one.
  // The test comes after the step, so a ring of one knot is handled once.
  halfword q = g->curexp;
  do {
    if (MFPaths::lefttype(q) != MFPaths::endpoint) trans(q + 3, q + 4);
    trans(q + 1, q + 2);
    if (MFPaths::righttype(q) != MFPaths::endpoint) trans(q + 5, q + 6);
    q = link(q);
  } while (q != g->curexp);
}

// A header that links to itself has no rows.
bool emptyedges(halfword h) { return link(h) == h; }

// A shift offset of the edges stays valid while |offset - zero| < 4096.
bool validrange(int32_t x) { return std::abs(x - MFEdges::zerofield) < 4096; }

// The picture in curedges is shifted by (tx, ty) rounded to whole pixels.
void shiftedges() {
  halfword h = g->curedges;
  int32_t dx = MFOperations::roundunscaled(tx), dy = MFOperations::roundunscaled(ty);
  // All limits are checked before anything changes, so a refused shift leaves the picture where it
  // was. The column bounds must stay within 1..8191 and the row bounds within 1..8190: with mmin
  // at 4090, a dx of -4090 would give 0 and is refused.
  if (MFEdges::mmin(h) + dx <= 0 || MFEdges::mmax(h) + dx >= 8192 ||
      MFEdges::nmin(h) + dy <= 0 || MFEdges::nmax(h) + dy >= 8191 || std::abs(dx) >= 4096 ||
      std::abs(dy) >= 4096) {
    MFPrint::printerr(S::toofartoshift);
    help({S::toofarhelp1, S::toofarhelp2, S::omittransformhelp});
    MFPrint::putgeterror();
    return;
  }
  if (dx != 0) {
    // Edge positions are stored relative to moffset, so a sideways shift adjusts header fields
    // instead of every edge, and moffset moves against the shift. If the new offset would leave
    // its range, fixoffset has to run before it is changed.
    if (!validrange(MFEdges::moffset(h) - dx)) MFEdges::fixoffset();
    MFEdges::mmin(h) += dx;
    MFEdges::mmax(h) += dx;
    MFEdges::moffset(h) -= dx;
    MFEdges::lastwindowtime(h) = 0;
  }
  if (dy != 0) {
    MFEdges::nmin(h) += dy;
    MFEdges::nmax(h) += dy;
    // npos moves along with the row bounds, so it goes on denoting the same row.
    MFEdges::npos(h) += dy;
    MFEdges::lastwindowtime(h) = 0;
  }
}

// Scales the picture in curedges by the whole numbers txx and tyy
// (reflecting for negative ones) and shifts it.
void scaleedges() {
  // A zero factor collapses the picture, so a new empty one takes its place and there is nothing
  // left to shift.
  if (txx == 0 || tyy == 0) {
    MFEdges::tossedges(g->curedges);
    g->curexp = MFMemory::getnode(MFEdges::edgeheadersize);
    MFEdges::initedges(g->curexp);
    return;
  }
  // Reflecting first leaves positive factors for the scaling routines, which take plain integers:
  // a txx of -3 reflects the picture and then scales it by 3. The shift comes last because tx and
  // ty are measured in the scaled coordinates.
  if (txx < 0) {
    MFEdges::xreflectedges();
    txx = -txx;
  }
  if (tyy < 0) {
    MFEdges::yreflectedges();
    tyy = -tyy;
  }
  if (txx != unity) MFEdges::xscaleedges(txx / unity);
  if (tyy != unity) MFEdges::yscaleedges(tyy / unity);
  shiftedges();
}

bool wholenumber(scaled x) { return x % unity == 0; }

}  // namespace

// initbignode makes the six parts independent unknowns. Nothing depends on them yet, so they can
// simply be overwritten as known zeros before the diagonal is set.
halfword idtransform() {
  halfword p = MFMemory::getnode(V::valuenodesize);
  type(p) = C::transformtype;
  MFMemory::nametype(p) = C::capsule;
  value(p) = null;
  V::initbignode(p);
  halfword q = value(p);
  halfword r = q + V::transformnodesize;
  do {
    r -= 2;
    type(r) = C::known;
    value(r) = 0;
  } while (r != q);
  value(xxpartloc(q)) = unity;
  value(yypartloc(q)) = unity;
  return p;
}

// Unless the argument is already a transform for transformedby, it is stashed and used to modify a
// fresh identity. An argument of the wrong type is reported and the identity stays, so the
// operation then has no effect. The caller tells the outcome from curtype: known means txx..ty are
// filled, transformtype means some part is unknown and the capsule is still in curexp.
void setuptrans(int32_t k) {
  if (k != C::transformedby || g->curtype != C::transformtype) {
    halfword p = V::stashcurexp();
    g->curexp = idtransform();
    g->curtype = C::transformtype;
    if (!installargument(value(g->curexp), p, k)) {
      MFDisplay::disperr(p, S::impropertransformation);
      help({S::impropertransformationhelp1, S::impropertransformationhelp2,
            S::omittransformhelp});
      MFPrint::putgeterror();
    }
    V::recyclevalue(p);
    MFMemory::freenode(p, V::valuenodesize);
  }
  halfword q = value(g->curexp);
  halfword r = q + V::transformnodesize;
  // One unknown part ends the setup before any of txx..ty is changed.
  do {
    r -= 2;
    if (type(r) != C::known) return;
  } while (r != q);
  txx = value(xxpartloc(q));
  txy = value(xypartloc(q));
  tyx = value(yxpartloc(q));
  tyy = value(yypartloc(q));
  tx = value(xpartloc(q));
  ty = value(ypartloc(q));
  // This frees the block q, so it must follow the six reads above.
  V::flushcurexp(0);
}

void setupknowntrans(int32_t k) {
  setuptrans(k);
  if (g->curtype != C::known) {
    MFDisplay::disperr(null, S::transformnotknown);
    help({S::transformnotknownhelp1, S::transformnotknownhelp2, S::omittransformhelp});
    MFPrint::putgetflusherror(0);
    setidentity();
  }
}

// Both results need both old coordinates, so x and y are read first and the new x waits in v.
// Rotating by 90 degrees with tx = 1 and ty = 0 takes (2, 3) to (-3 + 1, 2) = (-2, 2).
void trans(halfword p, halfword q) {
  scaled x = g->mem[p].sc, y = g->mem[q].sc;
  scaled v = MFArith::wrapadd(MFArith::wrapadd(takescaled(x, txx), takescaled(y, txy)), tx);
  g->mem[q].sc = MFArith::wrapadd(MFArith::wrapadd(takescaled(x, tyx), takescaled(y, tyy)), ty);
  g->mem[p].sc = v;
}

void pathtrans(halfword p, int32_t k) {
  // The argument occupies the current expression, so it must be consumed here before the operand p
  // is brought back into the same place.
  setupknowntrans(k);
  V::unstashcurexp(p);
  if (g->curtype == C::pentype) {
    // A pen that is a point stays a pen unless it moves; any other pen
    // becomes the future pen of its polygon.
    if (MFPens::maxoffset(g->curexp) == 0 && tx == 0 && ty == 0) return;
    // The path is built before the pen reference is released. flushcurexp marks the result as
    // known, so the type has to be set afterwards.
    V::flushcurexp(MFPaths::makepath(g->curexp));
    g->curtype = C::futurepen;
  }
  transknots();
}

void edgestrans(halfword p, int32_t k) {
  setupknowntrans(k);
  V::unstashcurexp(p);
  g->curedges = g->curexp;
  if (emptyedges(g->curedges)) return;
  // A quarter turn has a zero diagonal. Swapping the axes moves its factors there: rotated 90 has
  // txy = -1 and tyx = 1, which become txx = -1 and tyy = 1, a case for scaleedges.
  if (txx == 0 && tyy == 0 && wholenumber(txy) && wholenumber(tyx)) {
    MFEdges::xyswapedges();
    txx = txy;
    tyy = tyx;
    txy = 0;
    tyx = 0;
    if (emptyedges(g->curedges)) return;
  }
  if (txy == 0 && tyx == 0 && wholenumber(txx) && wholenumber(tyy)) {
    scaleedges();
    return;
  }
  // Other transforms, such as a rotation by 45 degrees or scaling by 1.5, are refused and the
  // picture stays as it was.
  MFPrint::printerr(S::transformtoohard);
  help({S::toohardhelp1, S::toohardhelp2, S::omittransformhelp});
  MFPrint::putgeterror();
}

void bigtrans(halfword p, int32_t k) {
  halfword q = value(p);
  halfword r = q + V::bignodesize(type(p));
  bool known = true;
  do {
    r -= 2;
    if (type(r) != C::known) known = false;
  } while (known && r != q);
  if (!known) {
    // An unknown pair or transform under a known transform.
    setupknowntrans(k);
    // Results go into the new block r while the other coordinate is read from the original block
    // q, so no call picks up a part that is already transformed. The translation enters xpart and
    // ypart alone; the other four parts take a delta of 0.
    MFExpressions::makeexpcopy(p);
    r = value(g->curexp);
    if (g->curtype == C::transformtype) {
      bilin1(yypartloc(r), tyy, xypartloc(q), tyx, 0);
      bilin1(yxpartloc(r), tyy, xxpartloc(q), tyx, 0);
      bilin1(xypartloc(r), txx, yypartloc(q), txy, 0);
      bilin1(xxpartloc(r), txx, yxpartloc(q), txy, 0);
    }
    bilin1(ypartloc(r), tyy, xpartloc(q), tyx, ty);
    bilin1(xpartloc(r), txx, ypartloc(q), txy, tx);
    return;
  }
  setuptrans(k);
  if (g->curtype == C::known) {
    MFExpressions::makeexpcopy(p);
    r = value(g->curexp);
    if (g->curtype == C::transformtype) {
      bilin3(yypartloc(r), tyy, value(xypartloc(q)), tyx, 0);
      bilin3(yxpartloc(r), tyy, value(xxpartloc(q)), tyx, 0);
      bilin3(xypartloc(r), txx, value(yypartloc(q)), txy, 0);
      bilin3(xxpartloc(r), txx, value(yxpartloc(q)), txy, 0);
    }
    bilin3(ypartloc(r), tyy, value(xpartloc(q)), tyx, ty);
    bilin3(xpartloc(r), txx, value(ypartloc(q)), txy, tx);
    return;
  }
  // A known pair or transform under a transform with unknown parts.
  halfword pp = V::stashcurexp();
  halfword qq = value(pp);
  MFExpressions::makeexpcopy(p);
  r = value(g->curexp);
  if (g->curtype == C::transformtype) {
    bilin2(yypartloc(r), yypartloc(qq), value(xypartloc(q)), yxpartloc(qq), null);
    bilin2(yxpartloc(r), yypartloc(qq), value(xxpartloc(q)), yxpartloc(qq), null);
    bilin2(xypartloc(r), xxpartloc(qq), value(yypartloc(q)), xypartloc(qq), null);
    bilin2(xxpartloc(r), xxpartloc(qq), value(yxpartloc(q)), xypartloc(qq), null);
  }
  bilin2(ypartloc(r), yypartloc(qq), value(xpartloc(q)), yxpartloc(qq), ypartloc(qq));
  bilin2(xpartloc(r), xxpartloc(qq), value(ypartloc(q)), xypartloc(qq), xpartloc(qq));
  // The stashed transform can go now that the bilin2 calls have read its parts.
  V::recyclevalue(pp);
  MFMemory::freenode(pp, V::valuenodesize);
}

// Sets p to p*t + q*u + delta, where p and q may have unknowns but the factors are numbers. A
// known q is folded into delta; otherwise its list is merged into that of p, which must be
// proto-dependent first. With p = 3, t = 2, q = 4, u = 1 and delta = 5 the result is 6 + 4 + 5 =
// 15.
void bilin1(halfword p, scaled t, halfword q, scaled u, scaled delta) {
  if (t != unity) MFOperations::depmult(p, t, true);
  if (u != 0) {
    if (type(q) == C::known) {
      delta = MFArith::wrapadd(delta, takescaled(value(q), u));
    } else {
      makeprotodependent(p);
      V::deplist(p) =
          D::pplusfq(V::deplist(p), u, V::deplist(q), C::protodependent, type(q));
    }
  }
  addconstant(p, delta);
  if (g->fixneeded) D::fixdependencies();
}

// Sets p to p*t + v*u + q, where p comes in known and t, u and q are parts that may be unknown.
// The old value is saved in vv before p is given a dependency list, which starts at 0 and collects
// the terms. A null q means no translation.
void bilin2(halfword p, halfword t, scaled v, halfword u, halfword q) {
  scaled vv = value(p);
  type(p) = C::protodependent;
  D::newdep(p, D::constdependency(0));
  if (vv != 0) D::addmultdep(p, vv, t);
  if (v != 0) D::addmultdep(p, v, u);
  if (q != null) D::addmultdep(p, unity, q);
  // No variable terms are left, so p goes back to being known. The constant is read before
  // recyclevalue frees the list that holds it.
  if (V::deplist(p) == g->depfinal) {
    vv = value(g->depfinal);
    V::recyclevalue(p);
    type(p) = C::known;
    value(p) = vv;
  }
}

// Here everything is known: p becomes p*t + v*u + delta. With p = 2, t = 3, v = 4, u = -1 and
// delta = 10 that is 6 - 4 + 10 = 12.
void bilin3(halfword p, scaled t, scaled v, scaled u, scaled delta) {
  delta = MFArith::wrapadd(delta, t != unity ? takescaled(value(p), t) : value(p));
  value(p) = u != 0 ? MFArith::wrapadd(delta, takescaled(v, u)) : delta;
}

}  // namespace MFTransforms
