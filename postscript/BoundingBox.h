// BoundingBox: the tight bounding box of a page for encapsulated output
// (-E): the smallest rectangle that holds the page's characters (by
// their metric boxes), rules and figures, with a point of margin.
#pragma once
#include <string>

#include "postscript/DVIPS.h"

namespace BoundingBox {

// The box of the page whose first command is at file position `pos`, as
// "left bottom right top" in whole PostScript points on a letter page;
// the DVI file's position is kept.
std::string findbb(DVIPS::State& s, long pos);

}  // namespace BoundingBox
