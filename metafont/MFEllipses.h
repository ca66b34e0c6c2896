// Elliptical pens: the polygon whose vertices lie on the half-pixel grid
// and approximate an ellipse as closely as the grid allows.
#pragma once
#include "metafont/MFGlobals.h"

namespace MFEllipses {

// The first knot of a cyclic path of the polygon's vertices, for full
// axes majoraxis >= minoraxis >= 0 and the major axis's angle theta.
MFGlobals::halfword makeellipse(MFGlobals::scaled majoraxis, MFGlobals::scaled minoraxis,
                                MFGlobals::angle theta);

}  // namespace MFEllipses
