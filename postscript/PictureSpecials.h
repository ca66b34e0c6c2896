// PictureSpecials: the picture specials of the typesetting application
// as the converter writes them: encapsulated PostScript figures scaled by
// their keys (@bepsf) and PostScript files with PostScript text before
// them (rawps= or a bare file name).
#pragma once
#include <string>

#include "postscript/DVIPS.h"
#include "support/SpecialSyntax.h"

namespace PictureSpecials {

// Writes the PostScript of one picture special (`text`, with `words` what
// the special parser read in it), or reports why it cannot.
void KxsetSpecial(DVIPS::State& s, const std::string& text, const Special::Parsed& words);

}  // namespace PictureSpecials
