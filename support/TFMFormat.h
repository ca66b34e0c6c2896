// The TFM font metric format, as METAFONT, PLtoTF and afm2tfm write it and
// TeX, the font tools, the previewer and the converter read it: the size
// fields in front of the tables, the character tags and the flags of the
// lig/kern program; and the two ways the readers scale fix_words to a
// font's size.
#pragma once
#include <cstdint>
#include <optional>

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

// Scaled sizes from this one on cannot be scaled by FixWordScaler (its
// divisor would reach 0): TeX and the font tools refuse such fonts.
inline constexpr int32_t kMaxScaledSize = 1 << 27;

// The fix_word x times the scaled size s, divided by 2^20 and truncated
// toward zero, as the previewer and the PostScript converter scale TFM
// widths, VF movements and local font sizes. The operands are split into
// 15-bit halves so that no product overflows, a negative operand is made
// positive and the result negated: exact for every 32-bit pair (the
// product modulo 2^32 where it does not fit in 32 bits).
inline int32_t ScaleFixWord(int32_t x, int32_t s) {
  bool negative = false;
  uint32_t ux = uint32_t(x), us = uint32_t(s);
  if (x < 0) {
    negative = !negative;
    ux = 0u - ux;
  }
  if (s < 0) {
    negative = !negative;
    us = 0u - us;
  }
  uint32_t xl = ux & 0x7fff, xh = ux >> 15, sl = us & 0x7fff, sh = us >> 15;
  uint32_t r = ((xl * sl >> 15) + xh * sl + xl * sh) / 32 + xh * sh * 1024;
  return int32_t(negative ? 0u - r : r);
}

// TeX's scaling of a font's fix_words to its size s (0 <= s <
// kMaxScaledSize), which TeX, DVIcopy and GFtoDVI use for TFM and VF
// values: z is s halved until it is below 2^23 and beta 16 halved as often;
// a fix_word of bytes b0 b1 b2 b3 becomes (((b3 z) div 256 + b2 z) div 256
// + b1 z) div beta, less alpha when b0 = 255. Alpha is 16 z times 2 for
// each halving in TeX and DVIcopy, but 16 s, the size unhalved, in GFtoDVI:
// the two differ for odd sizes from 2^23 on.
class FixWordScaler {
 public:
  enum class Alpha { kHalvedSize, kWholeSize };
  explicit FixWordScaler(int32_t s, Alpha form = Alpha::kHalvedSize) : z_(s) {
    int64_t factor = 16;
    while (z_ >= kHalvingLimit) {
      z_ /= 2;
      factor += factor;
    }
    beta_ = 256 / factor;
    alpha_ = form == Alpha::kHalvedSize ? factor * z_ : int64_t(s) * 16;
  }
  // The scaled value; none when b0 is neither 0 nor 255 (the fix_word lies
  // outside -16.0 .. 16.0).
  std::optional<int32_t> Scale(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) const {
    int64_t sw = (((int64_t(b3) * z_) / 256 + int64_t(b2) * z_) / 256 + int64_t(b1) * z_) / beta_;
    if (b0 == 0) return int32_t(sw);
    if (b0 == 255) return int32_t(sw - alpha_);
    return std::nullopt;
  }
  std::optional<int32_t> Scale(uint32_t word) const {
    return Scale(uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word));
  }

 private:
  static constexpr int32_t kHalvingLimit = 1 << 23;
  int64_t z_;
  int64_t alpha_ = 0;
  int64_t beta_ = 16;
};

}  // namespace TFMFormat
