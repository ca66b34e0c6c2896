// Filling contours and the online display of edges: a cycle
// spec becomes edges of the current picture octant by octant
// (fillspec, movetoedges), straight lines add their edges directly
// (lineedges), and pictures are painted into the windows of the online
// display, repainting only what changed (openawindow, dispedges).
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFFill {

using MFGlobals::halfword;
using MFGlobals::scaled;

void fillspec(halfword h);
void movetoedges(int32_t m0, int32_t n0, int32_t m1, int32_t n1);
void lineedges(scaled x0, scaled y0, scaled x1, scaled y1);
void openawindow(int32_t k, scaled r0, scaled c0, scaled r1, scaled c1, scaled x, scaled y);
void dispedges(int32_t k);

}  // namespace MFFill
