// Specials: what the converter does with the \special commands of a DVI
// file. The prescan collects what concerns the whole document (literal
// "!" PostScript for the prolog, header files, paper size, colours); the
// page interpreter turns the rest into PostScript: literal text, figures
// placed and scaled by keyword specials, colours.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "postscript/DVIPS.h"

namespace Specials {

// A special's text as it stands in the file or a virtual packet.
using Text = std::span<const uint8_t>;

// The bit of the debug flag that lists the specials and their drawing.
inline constexpr int kDebugSpecials = 1;

// A special met while the pages are prescanned; `scanning` for pages
// that will be converted.
void predospecial(DVIPS::State& s, Text text, bool scanning);
// A special met while a page is converted, at the position (hh, vv).
void dospecial(DVIPS::State& s, Text text);
// A special met while a page's bounding box is measured: true, with the
// box (left, bottom, right, top in big points from the position), for a
// figure of a psfile special.
bool bbdospecial(DVIPS::State& s, Text text, double box[4]);
// Writes the collected "!" specials into the prolog.
void outbangspecials(DVIPS::State& s);

// Whether a file name from a special may be looked for: absolute names
// and names that climb out of a folder are refused with a warning.
bool allowedname(DVIPS::State& s, const std::string& name);

// Looks for a file named by a special: along the figure and header
// folders and in the document's folder, never elsewhere (null, with the
// refusal's warning, for a name that would leave them).
DVIPS::File findspecialfile(DVIPS::State& s, const std::string& name, bool quiet = false);
// Looks for a file a document names (in a special or in its own
// configuration) in each of `folders` through the checked resolution:
// only a file whose real path lies in the document's folder or a
// configured figure or header folder is opened (null, with the refusal's
// warning, for one outside them), and only a regular file (a device or
// named pipe is refused with a warning naming it, never waited at).
// `quiet` keeps the warnings back (the prescan looks before the pages
// are written, which then warn).
DVIPS::File checkedsearch(DVIPS::State& s, const std::vector<std::string>& folders,
                          const std::string& name, bool quiet = false);

// One special error, reported while the run's count of them lasts; a
// message beginning "!" ends the run.
void specerror(DVIPS::State& s, const std::string& msg);

// Number readers of the graphics specials: blanks skipped, then a whole
// number or a finite real; `p` moves past it. False when none is there.
bool scanlong(const char*& p, long& v);
bool scanreal(const char*& p, double& v);

}  // namespace Specials
