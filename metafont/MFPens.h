// Polygonal pens: a convex polygon stored once per octant, as a ring of
// offset nodes holding the vertices that are extreme for the directions of
// that octant (in the octant's skewed coordinates). Pens are made from
// cyclic paths (makepen) or from future pens (materializepen, with the
// elliptical pens of makeellipse).
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"
#include "metafont/MFMemory.h"

namespace MFPens {

using MFGlobals::g;
using MFGlobals::halfword;
using MFGlobals::scaled;
using MFGlobals::strnumber;

// The pen header: reference count and the "made from a path" flag, the
// eight octant headers (info: offset count, link: first offset), and the
// largest coordinate magnitude.
constexpr int32_t pennodesize = 10;
inline halfword& refcount(halfword p) { return MFMemory::info(p); }
inline scaled& maxoffset(halfword p) { return g->mem[p + 9].sc; }
// An offset node: link and knil (the previous offset), then the vertex.
constexpr int32_t coordnodesize = 3;
inline halfword& knil(halfword p) { return MFMemory::info(p); }

halfword makepen(halfword h);
// curexp (a future pen) becomes a pen.
void materializepen();
void tosspen(halfword p);
void printpen(halfword p, strnumber s, bool nuline);
// curx, cury := the pen's vertex that is extreme in direction (x, y).
void findoffset(scaled x, scaled y, halfword p);
// The pen in curexp becomes the known pair of its vertex that is extreme
// in the direction of the known pair block p.
void setupoffset(halfword p);
void dupoffset(halfword w);

}  // namespace MFPens
