// Builds TFM files byte by byte for tests, sound or damaged: the tables
// are given as words, and any of the twelve sizes of the preamble can be
// overridden so that the file contradicts itself.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TestUtil {

struct TfmAssembler {
  // The preamble's sizes in file order.
  enum Size { kLf, kLh, kBc, kEc, kNw, kNh, kNd, kNi, kNl, kNk, kNe, kNp, kSizes };

  std::vector<uint32_t> header{0, 10u << 20};  // check sum, design size 10pt
  int bc = 1, ec = 0;
  std::vector<uint32_t> charinfo;  // one word per code bc..ec
  std::vector<int32_t> widths{0}, heights{0}, depths{0}, italics{0};
  std::vector<uint32_t> ligkern;
  std::vector<int32_t> kerns;
  std::vector<uint32_t> exten;
  std::vector<int32_t> params;
  std::array<std::optional<int>, kSizes> override;

  static constexpr int32_t kUnity = 1 << 20;

  // A character's info word.
  static uint32_t CharInfo(int width, int height = 0, int depth = 0, int italic = 0, int tag = 0,
                           int remainder = 0);
  // A lig/kern instruction or an extensible recipe.
  static uint32_t Word(int b0, int b1, int b2, int b3);
  // A header string field (coding scheme or family) of `words` words.
  static std::vector<uint32_t> Bcpl(const std::string& s, int words);

  // A size of the preamble: the override, or what the tables hold (lf
  // counts the words actually present).
  int Size(enum Size which) const;
  // Adds character c (extending bc..ec) with the given info word.
  void AddChar(int c, uint32_t info);
  std::vector<uint8_t> Bytes() const;
  void WriteTo(const std::string& path) const;
};

}  // namespace TestUtil
