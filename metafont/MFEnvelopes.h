// Pen envelopes: drawing a path with a polygonal pen fills the envelope
// that the pen sweeps. The path's cycle spec is split so that
// each piece keeps one pen offset; the shifted pieces and the straight
// lines where the offset changes are digitized octant by octant into the
// current picture.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFEnvelopes {

using MFGlobals::fraction;
using MFGlobals::halfword;

// Adds the envelope of curpen along the cycle spec to curedges with
// weight curwt, then frees it.
void fillenvelope(halfword spechead);
void offsetprep(halfword c, halfword h);
void finoffsetprep(halfword p, int32_t k, halfword w, int32_t x0, int32_t x1, int32_t x2,
                   int32_t y0, int32_t y1, int32_t y2, bool rising, int32_t n);
void splitforoffset(halfword p, fraction t);
void dualmoves(halfword h, halfword p, halfword q);
void skewlineedges(halfword p, halfword w, halfword ww);

}  // namespace MFEnvelopes
