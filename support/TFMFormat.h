// The TFM font metric format, as METAFONT, PLtoTF and afm2tfm write it and
// TeX, the font tools, the previewer and the converter read it: the size
// fields in front of the tables, the character tags and the flags of the
// lig/kern program.
#pragma once
#include <cstdint>

namespace TFMFormat {

// lf, lh, bc, ec, nw, nh, nd, ni, nl, nk, ne, np: twelve 16-bit fields.
inline constexpr int kSizeFields = 12;
inline constexpr int kSizeFieldBytes = 2 * kSizeFields;
// The header words every font has: the check sum and the design size.
inline constexpr int kMinHeaderWords = 2;

// The tag of a character's remainder byte.
inline constexpr uint8_t kNoTag = 0, kLigTag = 1, kListTag = 2, kExtTag = 3;

// The skip byte of a lig/kern step at or above which the program ends,
// and the op byte at or above which the step is a kern.
inline constexpr uint8_t kStopFlag = 128;
inline constexpr uint8_t kKernFlag = 128;

// The code that stands for the boundary character in the label table.
inline constexpr int kBoundaryChar = 256;

// Fixed-point widths and the design size are fix_words: 2^20 is one unit.
inline constexpr int32_t kFixUnity = 1 << 20;

}  // namespace TFMFormat
