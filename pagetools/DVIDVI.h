// dvidvi: rewrites a DVI file with its pages selected, reordered and
// combined. Pages can be chosen by position or by \count0, limited in
// number, included or excluded by ranges and reversed; a page spec
// (-m) takes the input in groups of m pages and puts chosen
// pages of each group, each with its own offset, on one output page.
#pragma once
#include <cstdint>

namespace DVIDVI {

// argv[0] names the tool; the other words are options and the input and
// output names in any order. result: 2 for an error in the options, 1
// for a file that cannot be opened, a failure while reading or writing
// or a cancel, 0 when done. Every message goes to the terminal.
void RunDVIDVI(int argc, char** argv, int32_t& result);

}  // namespace DVIDVI
