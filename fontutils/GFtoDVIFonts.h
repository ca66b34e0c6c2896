// The fonts of GFtoDVI's proof sheets: the font memory filled from TFM
// files (character information, scaled dimensions, the lig/kern program,
// kerns and parameters of up to five fonts in one array of words), and the
// tables that map the pixel patterns of a column band to the characters
// of the gray font.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "support/TFMFormat.h"

namespace GFtoDVIFonts {

constexpr int kFonts = 5;
constexpr int kTitleFont = 1, kLabelFont = 2, kGrayFont = 3, kSlantFont = 4, kLogoFont = 5;
// The right boundary character when a font has none.
constexpr int kNoChar = 256;
// Parameters every font has (the missing ones are 0).
constexpr int kMinParams = 8;
constexpr int kSlantParam = 1, kSpaceParam = 2, kXHeightParam = 5, kRuleThicknessParam = 8;
using TFMFormat::kExtTag;
using TFMFormat::kKernFlag;
using TFMFormat::kLigTag;
using TFMFormat::kListTag;
using TFMFormat::kStopFlag;

// The four bytes of a character information or lig/kern word.
struct Quarters {
  uint8_t b0, b1, b2, b3;
};

// The font memory: `info` has `memsize` + 1 words, filled from index 0.
class FontMemory {
 public:
  void Reset(int32_t* info, int32_t memsize);

  // Reads the bytes of a TFM file into font f at size s (the design size
  // when s is 0 or less). False when the file breaks a rule of the
  // format; ByteReader::Truncated, naming the field, when it ends too
  // soon; a message and the run's exit when the memory is full.
  bool ReadFontInfo(std::span<const uint8_t> tfm, int f, int32_t s);

  bool CharExists(int f, int c) const {
    return c >= bc[f] && c <= ec[f] && CharInfo(f, c).b0 != 0;
  }
  // The information word of a code in bc..ec.
  Quarters CharInfo(int f, int c) const { return Word(charbase[f] + c); }
  int32_t Width(int f, int c) const { return info_[widthbase[f] + CharInfo(f, c).b0]; }
  int32_t Height(int f, int c) const { return info_[heightbase[f] + CharInfo(f, c).b1 / 16]; }
  int32_t Depth(int f, int c) const { return info_[depthbase[f] + CharInfo(f, c).b1 % 16]; }
  int Tag(int f, int c) const { return CharInfo(f, c).b2 % 4; }
  int Remainder(int f, int c) const { return CharInfo(f, c).b3; }
  // Parameter k, from 1.
  int32_t Param(int f, int k) const { return info_[parambase[f] + k]; }
  Quarters Word(int32_t index) const;
  int32_t Scaled(int32_t index) const { return info_[index]; }

  // Per font (index 1..5).
  std::array<std::array<uint8_t, 4>, kFonts + 1> check{};
  std::array<int32_t, kFonts + 1> dsize{}, size{};
  std::array<int32_t, kFonts + 1> bc{}, ec{};
  std::array<int32_t, kFonts + 1> charbase{}, widthbase{}, heightbase{}, depthbase{},
      italicbase{}, ligkernbase{}, kernbase{}, extenbase{}, parambase{};
  std::array<int32_t, kFonts + 1> bcharlabel{};  // memsize when there is none
  std::array<int32_t, kFonts + 1> bchar{};       // kNoChar when there is none
  int32_t memsize() const { return memsize_; }

 private:
  int32_t* info_ = nullptr;
  int32_t memsize_ = 0;
  int32_t fmemptr_ = 0;
};

// The gray characters 1..120 draw the 12-bit column patterns c[i]; a
// character fits a pattern m when m mod d[i] = c[i].
constexpr int kGrayChars = 120;
constexpr int kPatterns = 4096;
struct GrayTables {
  GrayTables();
  // b[m]: the highest existing gray character that fits m (0: none).
  void Fill(const FontMemory& fonts);
  std::array<int32_t, kGrayChars + 1> c{}, d{};
  std::array<uint8_t, kPatterns> b{};
  // rho[m]: the lowest bit of m (4096 for 0).
  std::array<int32_t, kPatterns> rho{};
};

}  // namespace GFtoDVIFonts
