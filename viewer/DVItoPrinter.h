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

namespace DVItoPrinter {

// Prints Config::DVIname from its folder; bypass skips the print dialog.
// A cancel ends in "*** CANCELLED ***" and sets LowLevel::interrupted.
void PrintDVIFile(bool bypass);

}  // namespace DVItoPrinter
