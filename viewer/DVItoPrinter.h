// DVItoPrinter: prints the current DVI file on a printer that is not
// driven with PostScript. Every page is interpreted at the printing
// resolution and drawn a band of whole inches at a time (PK glyphs,
// outline glyphs, rules, colours) into an offscreen image that the
// printing session puts on the page. The terminal shows the progress,
// and with statistics on, the fonts and rules of each page and a summary.
#pragma once

namespace DVItoPrinter {

// Prints Config::DVIname from its folder; bypass skips the print dialog.
// A cancel ends in "*** CANCELLED ***" and sets LowLevel::interrupted.
void PrintDVIFile(bool bypass);

}  // namespace DVItoPrinter
