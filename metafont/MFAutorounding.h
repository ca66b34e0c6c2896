// Autorounding: before a path is digitized, the points where it changes
// quadrant (and, with autorounding above 1, where it crosses a diagonal)
// move to positions where the current pen gives symmetric strokes. Each
// move is spread over the neighbouring cubics by a linear stretch, and
// moves that would fold the path back are cancelled.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFAutorounding {

using MFGlobals::halfword;
using MFGlobals::scaled;

void beforeandafter(scaled b, scaled a, halfword p);
scaled goodval(scaled b, scaled o);
scaled compromise(scaled u, scaled v);
void makesafe();
void xyround();
void diaground();

}  // namespace MFAutorounding
