// The specials of the previewer and band printing: what a special's text
// asks for (a picture, a PostScript file, an html link or anchor, a
// colour, a source position), as the special parser (SpecialSyntax) reads
// it, filled into its record with the files looked up, the pictures made
// and the problems reported as the purpose says.
#pragma once
#include <cstdint>
#include <string>

#include "support/SpecialRecord.h"

namespace Special {

// What the specials of one reading of a DVI file are parsed for: the
// purpose, the resolution pictures are made at while printing (and while
// viewing without a configured image resolution), and the text of
// color.pro once a colour name has been looked up (empty until then).
// Each reader keeps its own, so a window and a printing never share one.
struct Context {
  Purpose purpose = Purpose::kViewing;
  uint16_t resolution = 0;
  std::string colornames;
  // Problems are not reported while viewing (the session's switch).
  bool ignorebad = false;
  // Set when a picture special's figure could not be made.
  bool figuresleftout = false;
  Reporting Report() const { return {purpose, ignorebad}; }
};

// Fills in what the special's text asks for; text and length must be set.
// Pictures are made through the picture makers (Pictures).
void ParseSpecial(SpecialRecord& s, Context& context);

}  // namespace Special
