// PageInterp: turns the commands of one DVI page into drawing commands,
// keeping the exact position in DVI units and the pixel position beside
// it (never drifting more than `maxdrift` pixels apart), and expanding
// the characters of virtual fonts in place.
#pragma once
#include <cstdint>

#include "postscript/DVIPS.h"

namespace PageInterp {

inline constexpr int kStackSize = 100;
inline constexpr int kFrames = 10;

// Interprets one page from the current position of the DVI file (after
// the counts of its bop) to its eop.
void dopage(DVIPS::State& s);

// The descriptor of font `number` of the file, and of a virtual font's
// local fonts `list`; null when there is none.
DVIPS::fontdesc* lookupfont(DVIPS::State& s, int32_t number);
DVIPS::fontdesc* localfont(const DVIPS::fontmap* list, int32_t number);

}  // namespace PageInterp
