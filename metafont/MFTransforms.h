// The transformation operators (rotated, slanted, scaled, shifted,
// transformed, xscaled, yscaled, zscaled) applied to pairs, transforms,
// paths, pens and pictures. A known transform is kept in txx..ty while it
// is applied.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFTransforms {

using MFGlobals::halfword;
using MFGlobals::scaled;

// The parts of the block of a pair (x, y) or transform (x, y as the
// translation, then xx, xy, yx, yy), two words each.
inline halfword xpartloc(halfword q) { return q; }
inline halfword ypartloc(halfword q) { return q + 2; }
inline halfword xxpartloc(halfword q) { return q + 4; }
inline halfword xypartloc(halfword q) { return q + 6; }
inline halfword yxpartloc(halfword q) { return q + 8; }
inline halfword yypartloc(halfword q) { return q + 10; }

// A new transform capsule holding the identity.
halfword idtransform();
// The argument in the current expression becomes a transform; a known one
// goes into txx..ty and the current expression becomes known 0.
void setuptrans(int32_t k);
// As setuptrans, with an unknown transform reported and replaced by the
// identity.
void setupknowntrans(int32_t k);
// The point in mem words p (x) and q (y) under the known transform.
void trans(halfword p, halfword q);
void pathtrans(halfword p, int32_t k);
void edgestrans(halfword p, int32_t k);
void bigtrans(halfword p, int32_t k);
void bilin1(halfword p, scaled t, halfword q, scaled u, scaled delta);
void bilin2(halfword p, halfword t, scaled v, halfword u, halfword q);
void bilin3(halfword p, scaled t, scaled v, scaled u, scaled delta);

}  // namespace MFTransforms
