// The parser of \special commands: what a special's text asks for (a
// picture, a PostScript file, an html link or anchor, a colour, a source
// position), filled into its record.
#pragma once
#include <string>

#include "support/SpecialRecord.h"

namespace Special {

// The text of color.pro once a colour name has been looked up; empty while
// not loaded. The DVI reader empties it when a file is opened or closed.
extern std::string colornames;

// Fills in what the special's text asks for; text and length must be set.
// Pictures are made through the picture makers (Pictures).
void ParseSpecial(SpecialRecord& s, Purpose purpose);

}  // namespace Special
