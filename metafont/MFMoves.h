// Numerical work on the cubics of a resolved path: digitizing a monotone
// cubic into rook moves, splitting a cubic, the root finder
// crossingpoint, the time at which a path first travels in a direction,
// the first times at which two paths meet, subpaths and points of paths.
// All of it is integer fixed point; bisections keep their state on
// `bisectstack`.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFMoves {

using MFGlobals::fraction;
using MFGlobals::halfword;
using MFGlobals::scaled;

// Appends the moves of a cubic (skewed first-octant coordinates, xx0 <=
// xx3, yy0 <= yy3, monotone) to `move` from `moveptr`.
void makemoves(scaled xx0, scaled xx1, scaled xx2, scaled xx3, scaled yy0, scaled yy1,
               scaled yy2, scaled yy3, int32_t xicorr, int32_t etacorr);
void smoothmoves(int32_t b, int32_t t);
void splitcubic(halfword p, fraction t, scaled xq, scaled yq);
void newboundary(halfword p, int32_t octant);
fraction crossingpoint(int32_t a, int32_t b, int32_t c);
// The first time at which h travels in direction (x, y); -unity if never.
scaled finddirectiontime(scaled x, scaled y, halfword h);
// The path in curexp becomes the known time at which it first travels in
// the direction of the pair block p.
void setupdirectiontime(halfword p);
void cubicintersection(halfword p, halfword pp);
// curt, curtt := the first meeting times of h and hh, or both -unity.
void pathintersection(halfword h, halfword hh);
// The path in curexp becomes its subpath between the times in the x and
// y parts of the pair block p.
void choppath(halfword p);
// curx, cury := the point (op 97), precontrol (98) or postcontrol (99) of
// the path in curexp at time v; the path is left in curexp for the caller
// to replace by the pair.
void findpoint(scaled v, int32_t c);

}  // namespace MFMoves
