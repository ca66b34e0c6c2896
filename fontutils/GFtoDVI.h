// GFtoDVI: turns a GF font into a DVI file of proof sheets, one page per
// character, with the character's pixels drawn in a gray font and the
// labels, dots, rules and titles that the font's specials ask for.
#pragma once
#include <cstdint>

namespace GFtoDVI {

// Runs GFtoDVI with {"gftodvi", ["-verbose"],
// ["-overflow-label-offset" points], GF name}; result 0 on success, 1 on a
// fatal error or cancel.
void RunGFtoDVI(int argc, char** argv, int32_t& result);
// The tool's main operation inside the host layer's run entry.
void maingftodvi();

}  // namespace GFtoDVI
