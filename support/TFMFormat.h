// The TFM font metric format, as METAFONT, PLtoTF and afm2tfm write it and
// TeX, the font tools, the previewer and the converter read it: the size
// fields in front of the tables, the character tags and the flags of the
// lig/kern program; the two ways the readers scale fix_words to a font's
// size; and the one bounded reading of the sizes and tables, which names
// the field where a file ends too soon.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

#include "support/ByteReader.h"

namespace TFMFormat {

// lf, lh, bc, ec, nw, nh, nd, ni, nl, nk, ne, np: twelve 16-bit fields.
inline constexpr int kSizeFields = 12;
inline constexpr int kSizeFieldBytes = 2 * kSizeFields;
// The header words every font has: the check sum and the design size.
inline constexpr int kMinHeaderWords = 2;
inline constexpr int kCheckSumWord = 0, kDesignSizeWord = 1;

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

// ---------------------------------------------------------------- reading

// The tables of a TFM file, in file order after the twelve sizes.
enum class Table : uint8_t {
  kHeader, kCharInfo, kWidth, kHeight, kDepth, kItalic, kLigKern, kKern, kExten, kParam
};
inline constexpr int kTables = 10;

// The field a reader names when the file ends in it: "header", "width
// table", "lig/kern program", ...
const char* TableName(Table t);

// The twelve sizes as the file gives them, each 0..65535.
struct Sizes {
  int32_t lf = 0, lh = 0, bc = 0, ec = 0, nw = 0, nh = 0, nd = 0, ni = 0, nl = 0, nk = 0, ne = 0, np = 0;
  // The words of a table: ec - bc + 1 of character information (none
  // when bc > ec).
  int32_t Words(Table t) const;
  // lf is 6 words of sizes and the words of every table.
  bool AddUp() const;
  // No size has its first byte above 127.
  bool AllBelow32768() const;
};

// The twelve sizes; a file that ends in them names the size ("file length
// lf", "header length lh", ...).
Sizes ReadSizes(ByteReader::Cursor& in);

// One word of a table as its four bytes.
struct Word {
  uint8_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
  // The word as a signed 32-bit number (a fix_word).
  int32_t Fix() const { return int32_t(uint32_t(b0) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3); }
  // The parts of a char_info word.
  int WidthIndex() const { return b0; }
  int HeightIndex() const { return b1 >> 4; }
  int DepthIndex() const { return b1 & 15; }
  int ItalicIndex() const { return b2 >> 2; }
  int Tag() const { return b2 & 3; }
  int Remainder() const { return b3; }
};

// The next word of table `t`; a file that ends in it names the table.
Word ReadWord(ByteReader::Cursor& in, Table t);
// The next `n` words of table `t` as their bytes.
std::span<const uint8_t> TakeTable(ByteReader::Cursor& in, Table t, int32_t n);
// Word i of a table taken by TakeTable; a zero word outside it.
Word WordAt(std::span<const uint8_t> table, int32_t i);

// A TFM file whose sizes hold together, split into its tables. Every
// reader of fonts asks at least this of a file: sizes below 32768, bc..ec
// a range within 0..255 (or bc = ec + 1: no characters), lf the sum of
// the rest, a header with the check sum and the design size, and width,
// height, depth and italic tables that are not empty. The tables are read
// only as far as they are needed: the programs that take widths alone
// read fonts whose later tables they never see.
class Font {
 public:
  // What is wrong with a file: "<what> (<field>)".
  class Bad : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // Reads the sizes and the tables up to and including `last`; a file
  // that ends before throws ByteReader::Truncated naming the field, sizes
  // that do not hold throw Bad.
  explicit Font(std::span<const uint8_t> bytes, Table last = Table::kParam);

  const Sizes& sizes() const { return sizes_; }
  // Word i of a table that was read; a zero word beyond it.
  Word At(Table t, int32_t i) const;
  // The char_info word of code c; a zero word (no character) outside
  // bc..ec.
  Word CharInfo(int c) const;
  bool Exists(int c) const { return CharInfo(c).b0 != 0; }
  uint32_t CheckSum() const { return uint32_t(At(Table::kHeader, 0).Fix()); }
  int32_t DesignSize() const { return At(Table::kHeader, 1).Fix(); }
  // The fix_words of a character's dimensions (0 for a missing one).
  int32_t Width(int c) const { return At(Table::kWidth, CharInfo(c).WidthIndex()).Fix(); }
  int32_t Height(int c) const { return At(Table::kHeight, CharInfo(c).HeightIndex()).Fix(); }
  int32_t Depth(int c) const { return At(Table::kDepth, CharInfo(c).DepthIndex()).Fix(); }

 private:
  Sizes sizes_;
  std::span<const uint8_t> tables_[kTables];
};

}  // namespace TFMFormat
