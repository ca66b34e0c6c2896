// VPtoVF: turns a virtual property list into a TFM file and a VF file.
#pragma once
#include <cstdint>
#include <string_view>

#include "fontutils/Common.h"

namespace VPtoVF {

void Init();

// Converts the VPL file `name` of the folder (vol, dir) into a TFM file
// and a VF file beside it. A failure or a cancel leaves
// LowLevel::interrupted set.
// Answers true when the run ended cleanly; after input errors (which
// it corrects, writing its output all the same) it answers false.
bool RunVPtoVF(std::string_view name, int16_t vol, int32_t dir,
               const Common::Options& options = {});

}  // namespace VPtoVF
