// PSselect: writes a chosen subset of the pages of a PostScript file:
// ranges, even or odd pages, in reverse, with blank pages where asked.
#pragma once
#include <cstdint>

namespace PSselect {

// {name, input file, output file, options...}; result 0 done, 1 failed,
// 2 bad options. Options: -e, -o, -r, -q, -p<ranges> or a bare word of
// ranges ("1-3,_1", "5-", "-4", "_0" for a blank page).
void RunPSselect(int argc, char** argv, int32_t& result);

}  // namespace PSselect
