// The DVI format, as TeX and GFtoDVI write it and the previewer, the
// converter and the page tools read it: the command bytes, the fixed
// bytes of the preamble and postamble and the lengths of bop and post.
// Virtual fonts frame DVI commands; their own bytes are in VFFormat.h.
#pragma once
#include <cstdint>

namespace DVIFormat {

// Commands; a command with a 1..4-byte parameter has four codes in a row.
inline constexpr uint8_t kSetChar0 = 0;  // set_char_0..set_char_127
inline constexpr uint8_t kSet1 = 128, kSet4 = 131;
inline constexpr uint8_t kSetRule = 132;
inline constexpr uint8_t kPut1 = 133, kPut4 = 136;
inline constexpr uint8_t kPutRule = 137;
inline constexpr uint8_t kNop = 138;
inline constexpr uint8_t kBop = 139, kEop = 140;
inline constexpr uint8_t kPush = 141, kPop = 142;
inline constexpr uint8_t kRight1 = 143, kRight4 = 146;
inline constexpr uint8_t kW0 = 147, kW1 = 148;
inline constexpr uint8_t kX0 = 152, kX1 = 153;
inline constexpr uint8_t kDown1 = 157, kDown4 = 160;
inline constexpr uint8_t kY0 = 161, kY1 = 162;
inline constexpr uint8_t kZ0 = 166, kZ1 = 167, kZ4 = 170;
inline constexpr uint8_t kFntNum0 = 171;  // fnt_num_0..fnt_num_63
inline constexpr uint8_t kFnt1 = 235;
inline constexpr uint8_t kXxx1 = 239, kXxx4 = 242;
inline constexpr uint8_t kFntDef1 = 243, kFntDef4 = 246;
inline constexpr uint8_t kPre = 247, kPost = 248, kPostPost = 249;

// The identification byte of the preamble and post_post, and the byte
// that pads the file to a multiple of four (at least four of them).
inline constexpr uint8_t kId = 2;
inline constexpr uint8_t kPadByte = 223;
inline constexpr int kMinPadding = 4;

// The units TeX writes: num/den makes scaled points tenths of microns.
inline constexpr int32_t kNumerator = 25400000, kDenominator = 473628672;

// pre: the command, i, num, den, mag and k, before its k bytes of comment.
inline constexpr int32_t kPreambleLength = 15;
inline constexpr int32_t kLongestComment = 255;

// bop: the command, \count0..\count9 and the pointer to the previous bop.
inline constexpr int32_t kBopLength = 45;
// post: the command, p, num, den, mag, l, u, s and t.
inline constexpr int32_t kPostLength = 29;

}  // namespace DVIFormat
