// GFtype: writes a readable listing of a GF font into a ".typ" report and
// checks the file's consistency on the way.
#pragma once
#include <cstdint>

namespace GFtype {

// Runs GFtype with {"gftype", ["-mnemonics"], ["-images"], GF name}; result
// 0 on success, 1 on a fatal error or cancel.
void RunGFtype(int argc, char** argv, int32_t& result);
// The tool's main operation inside the host layer's run entry.
void maingftype();

}  // namespace GFtype
