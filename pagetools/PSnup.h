// PSnup: puts n pages of a PostScript file on each sheet, scaled down and
// arranged in the grid (upright or turned) that wastes the least paper,
// through the page transformer.
#pragma once
#include <cstdint>

namespace PSnup {

// {name, input file, output file, options...}; result 0 done, 1 failed,
// 2 bad options. Options: -<n>, -n<n>, -l, -r, -c, -f, -q, -m<margin>,
// -b<border>, -d[width], -s<scale>, -t<tolerance>, -w, -h, -p (output
// paper), -W, -H, -P (input pages).
void RunPSnup(int argc, char** argv, int32_t& result);

}  // namespace PSnup
