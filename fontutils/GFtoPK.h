// GFtoPK: converts a GF font into a PK font of the same characters.
#pragma once
#include <cstdint>

namespace GFtoPK {

// Runs GFtoPK with {"gftopk", ["-verbose"], GF name, PK name}; result 0 on
// success, 1 on failure or cancel.
void RunGFtoPK(int argc, char** argv, int32_t& result);
// The tool's main operation inside the host layer's run entry.
void maingftopk();

}  // namespace GFtoPK
