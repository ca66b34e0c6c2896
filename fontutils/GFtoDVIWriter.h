// The DVI output of GFtoDVI's proof sheets: an 800-byte buffer written in
// halves of 400 bytes in front of the DVI file, the commands the proof
// sheets use, decimal numerals set as characters, font definitions, and the
// preamble, page frame and postamble of the file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "support/DVIFormat.h"

namespace GFtoDVIWriter {

// The DVI commands and fixed bytes that the proof sheets use.
using DVIFormat::kDenominator;
using DVIFormat::kDown4;
using DVIFormat::kEop;
using DVIFormat::kBop;
using DVIFormat::kFntDef1;
using DVIFormat::kFntNum0;
using DVIFormat::kId;
using DVIFormat::kNumerator;
using DVIFormat::kPadByte;
using DVIFormat::kPop;
using DVIFormat::kPost;
using DVIFormat::kPostPost;
using DVIFormat::kPre;
using DVIFormat::kPush;
using DVIFormat::kPutRule;
using DVIFormat::kRight4;
using DVIFormat::kSet1;
using DVIFormat::kZ0;
using DVIFormat::kZ4;
constexpr int32_t kMagnification = 1000;
// The deepest push nesting of a proof sheet.
constexpr int kMaxStackDepth = 3;

// What a font definition tells about one font.
struct FontDef {
  uint8_t number;
  uint8_t check[4];  // the TFM check sum in file order
  int32_t size;
  int32_t dsize;
  std::string_view area;
  std::string_view name;
};

// The buffer and the file position of the output. `buf` has `bufsize` + 1
// bytes (an even `bufsize`); `file` is the stream the halves go to.
class Writer {
 public:
  void Reset(uint8_t* buf, int32_t bufsize, std::FILE* file);

  void Out(uint8_t b) {
    buf_[dviptr_++] = b;
    if (dviptr_ == dvilimit_) Swap();
  }
  // Four bytes, most significant first, two's complement.
  void Four(int64_t v);
  // push, then right4 x and down4 y where they are not 0; every caller
  // ends what it sets there with pop.
  void Goto(int64_t x, int64_t y);
  void Pop() { Out(kPop); }
  // set_char_c below 128, set1 c from 128.
  void SetChar(int c);
  void SelectFont(int f) { Out(uint8_t(kFntNum0 + f)); }
  // x / 6553.6 (in tenths of a point, halves away from zero) set as the
  // characters of a decimal number with at most one decimal.
  void Scaled(double x);
  void PutRule(int64_t height, int64_t width);
  void FontDefinition(const FontDef& def);
  void Preamble(std::string_view comment);
  // bop with the page number, the character code and the extension as
  // the first three counts; counts the page.
  void Bop(int32_t charcode, int32_t ext);
  void Eop() { Out(kEop); }
  // post and its fields, without the font definitions.
  void PostStart(int64_t maxv, int64_t maxh);
  // post_post, the padding to a multiple of four bytes, and the flush.
  void PostEnd();

  int64_t Position() const { return dvioffset_ + dviptr_; }
  int32_t TotalPages() const { return totalpages_; }

 private:
  void Swap();
  void WriteBytes(int32_t from, int32_t to);

  uint8_t* buf_ = nullptr;
  int32_t bufsize_ = 0;
  int32_t halfbuf_ = 0;
  int32_t dviptr_ = 0;
  int32_t dvilimit_ = 0;
  int64_t dvioffset_ = 0;
  int64_t lastbop_ = -1;
  int32_t totalpages_ = 0;
  std::FILE* file_ = nullptr;
};

}  // namespace GFtoDVIWriter
