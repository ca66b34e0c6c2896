// PStoPS: rearranges the pages of a PostScript file by page specs. The
// input pages are taken in groups of `modulo`; each group makes one or
// more output pages, each of one or more of the group's pages, every one
// optionally counted from the end, rotated, scaled and moved. The
// transformer writes a procset that redefines the page-device operators so
// that each input page draws through its own transformation.
#pragma once
#include <cstdint>

#include "pagetools/PSUtil.h"

namespace PStoPS {

// {name, input file, output file, options and the page specs...};
// result 0 done, 1 failed, 2 bad options or page specs.
// Options: -b (no bind), -d[width] (page frame), -w<dimen>, -h<dimen>,
// -p<paper>, -q, -v (usage).
void RunPStoPS(int argc, char** argv, int32_t& result);

// Writes the whole output of the tool's files: each group of `modulo`
// input pages becomes `pagesperspec` output pages as `specs` place them;
// `draw` (points, 0 for none) frames each page.
void pstops(PSUtil::Tool& tool, int modulo, int pagesperspec, bool nobind,
            const PSUtil::PageSpecList& specs, double draw);

}  // namespace PStoPS
