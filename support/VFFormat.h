// The virtual font format, as VPtoVF writes it and the previewer, the
// converter, DVIcopy and VFtoVP read it. A VF file frames DVI commands:
// its preamble, font definitions and postamble use DVI's command bytes,
// and each character packet holds a run of DVI commands ending where the
// packet's length says.
#pragma once
#include <cstdint>

#include "support/DVIFormat.h"

namespace VFFormat {

// The preamble: pre, the identification byte, a comment, checksum and
// design size.
inline constexpr uint8_t kPre = DVIFormat::kPre;
inline constexpr uint8_t kId = 202;
// Local font definitions, with 1..4 bytes of font number.
inline constexpr uint8_t kFntDef1 = DVIFormat::kFntDef1, kFntDef4 = DVIFormat::kFntDef4;
// A character packet in the long form: long_char, length, code, width.
// A short packet takes its length, 0..241, as its command byte.
inline constexpr uint8_t kLongChar = 242;
inline constexpr int kMaxShortPacket = 241;
// The postamble: post, then padding to a multiple of four.
inline constexpr uint8_t kPost = DVIFormat::kPost;

}  // namespace VFFormat
