// EmSpecials: the "em:" specials of emTeX: numbered points of the page
// joined by lines, a line width, a pen moved by moveto and lineto,
// messages, and monochrome PCX, MSP and BMP pictures drawn as images.
#pragma once
#include <cstdint>
#include <string>

#include "postscript/DVIPS.h"
#include "support/SpecialSyntax.h"

namespace EmSpecials {

// One special; `text` begins with "em:", and `words` is what the special
// parser read in it (the command and where its arguments start).
void emspecial(DVIPS::State& s, const std::string& text, const Special::Parsed& words);
// At the start of every page: the points of the last page are forgotten.
void emclear(DVIPS::State& s);
// Includes the picture file `name` at the current position, `width` and
// `height` pixels large (-1: the picture's own size).
void emgraph(DVIPS::State& s, const std::string& name, double width, double height);

}  // namespace EmSpecials
