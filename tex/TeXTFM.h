// Font metric loading: a TFM file into the font arrays.
#pragma once
#include "tex/TeXGlobals.h"

namespace TeXTFM {

// Loads the TFM file of name `nom` and area `aire` for the control
// sequence u at size s (>= 0: that size; -1000: the design size; other
// negative: scaled -s/1000). Returns the new font number, or the null
// font (0) after an error.
TeXGlobals::integer readfontinfo(TeXGlobals::pointer u, TeXGlobals::strnumber nom,
                                 TeXGlobals::strnumber aire, TeXGlobals::scaled s);

}  // namespace TeXTFM
