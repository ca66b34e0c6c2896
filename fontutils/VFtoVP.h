// VFtoVP: turns a virtual font (a VF file and its TFM file) into a
// virtual property list.
#pragma once
#include <cstdint>
#include <string_view>

#include "fontutils/Common.h"

namespace VFtoVP {

void Init();

// Converts the VF file `name` of the folder (vol, dir), with the TFM file
// of the same name, into a VPL file beside it. The TFM files are looked
// for in that folder, then in the folders of options.tfmlist. A failure
// or a cancel leaves LowLevel::interrupted set. Answers true when the
// run ended cleanly; after input errors (which it corrects, writing its
// output all the same) it answers false.
bool RunVFtoVP(std::string_view name, int16_t vol, int32_t dir,
               const Common::Options& options = {});

}  // namespace VFtoVP
