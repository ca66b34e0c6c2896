// PSbook: puts the pages of a PostScript file into the order of booklet
// signatures, so that printing them two to a sheet, folding and stacking
// the sheets gives the pages in reading order.
#pragma once
#include <cstdint>

namespace PSbook {

// {name, input file, output file, options...}; result 0 done, 1 failed,
// 2 bad options. Options: -q, -s<signature> (positive, divisible by 4).
void RunPSbook(int argc, char** argv, int32_t& result);

}  // namespace PSbook
