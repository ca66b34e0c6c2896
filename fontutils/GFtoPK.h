// GFtoPK: converts a GF font into a PK font of the same characters.
#pragma once
#include <cstdint>

namespace GFtoPK {

// Runs GFtoPK with {"gftopk", ["-verbose"], GF name, PK name}; result 0 on
// success, 1 on failure or cancel.
void RunGFtoPK(int argc, char** argv, int32_t& result);

// The run's fixed limit: the row-count array holds indices 0..gfpkmaxrow.
constexpr int32_t gfpkmaxrow = 100000;

}  // namespace GFtoPK
