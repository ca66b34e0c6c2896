// DVItoPrinter: prints the current DVI file on a printer that is not
// driven with PostScript. Every page is interpreted at the printing
// resolution and handed to the printing session as what it is: outline
// glyphs as text of their Type 1 fonts, PK glyphs as bitmap glyphs,
// rules as rectangles, pictures as images, each in its colour. A page
// with a font drawn from a screen font is drawn instead a band of whole
// inches at a time into an offscreen image that the session puts on the
// page. The terminal shows the progress,
// and with statistics on, the fonts and rules of each page and a summary.
#pragma once
#include "support/FileIO.h"
#include "support/RunSwitches.h"

namespace DVItoPrinter {

// Prints the DVI file `dvi` (its name in its folder) on the paper and with
// the switches of the session; bypass skips the print dialog, whose
// switches the session keeps. A cancel ends in "*** CANCELLED ***" and
// sets LowLevel::interrupted.
void PrintDVIFile(const FileIO::FileLocation& dvi, bool bypass, RunSwitches::Switches& session);

}  // namespace DVItoPrinter
