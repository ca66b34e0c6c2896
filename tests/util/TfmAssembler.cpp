/*
 * Assembles a TeX font metric file from tables of 32-bit words that a test fills, and writes it
 * with the high byte first. The sizes at the front are worked out from the tables unless the test
 * overrides one. An override changes only the number written, not the table, so a file can be made
 * whose sizes contradict its contents.
 */
#include "tests/util/TfmAssembler.h"

#include <fstream>

namespace TestUtil {

uint32_t TfmAssembler::CharInfo(int width, int height, int depth, int italic, int tag,
                                int remainder) {
  // Height and depth share the second byte, italic and tag the third: height 2 and depth 3 give
  // 35, italic 1 and tag 1 give 5.
  return Word(width, height * 16 + depth, italic * 4 + tag, remainder);
}

uint32_t TfmAssembler::Word(int b0, int b1, int b2, int b3) {
  return uint32_t(b0 & 255) << 24 | uint32_t(b1 & 255) << 16 | uint32_t(b2 & 255) << 8 |
         uint32_t(b3 & 255);
}

std::vector<uint32_t> TfmAssembler::Bcpl(const std::string& s, int words) {
  // `words` must be at least 1, as the first byte takes the length. "abc" in two words becomes 03
  // 61 62 63 and four zero bytes.
  std::vector<uint8_t> bytes(size_t(words) * 4, 0);
  bytes[0] = uint8_t(s.size());
  for (size_t k = 0; k < s.size() && k + 1 < bytes.size(); ++k) bytes[k + 1] = uint8_t(s[k]);
  std::vector<uint32_t> out;
  for (size_t k = 0; k < bytes.size(); k += 4)
    out.push_back(Word(bytes[k], bytes[k + 1], bytes[k + 2], bytes[k + 3]));
  return out;
}

void TfmAssembler::AddChar(int c, uint32_t info) {
  // bc > ec stands for a font without characters; the first one added sets both ends.
  if (bc > ec) {
    bc = ec = c;
    charinfo.assign(1, 0);
  }
  // Gaps are filled with zero words so that c - bc stays the index: 65 and then 68 leave four
  // entries, the middle two zero.
  while (c < bc) {
    charinfo.insert(charinfo.begin(), 0);
    --bc;
  }
  while (c > ec) {
    charinfo.push_back(0);
    ++ec;
  }
  charinfo[size_t(c - bc)] = info;
}

int TfmAssembler::Size(enum Size which) const {
  if (override[which]) return *override[which];
  switch (which) {
    case kLf:  // the words actually present
      // The 6 is the twelve sizes themselves, two to a word.
      return 6 +
             int(header.size() + charinfo.size() + widths.size() + heights.size() + depths.size() +
                 italics.size() + ligkern.size() + kerns.size() + exten.size() + params.size());
    case kLh:
      return int(header.size());
    case kBc:
      return bc;
    case kEc:
      return ec;
    case kNw:
      return int(widths.size());
    case kNh:
      return int(heights.size());
    case kNd:
      return int(depths.size());
    case kNi:
      return int(italics.size());
    case kNl:
      return int(ligkern.size());
    case kNk:
      return int(kerns.size());
    case kNe:
      return int(exten.size());
    case kNp:
      return int(params.size());
    default:
      return 0;
  }
}

std::vector<uint8_t> TfmAssembler::Bytes() const {
  std::vector<uint8_t> out;
  auto word = [&](uint32_t w) {
    for (int k = 24; k >= 0; k -= 8) out.push_back(uint8_t(w >> k));
  };
  // The even-numbered size goes in the high half. The masks keep a negative override out of its
  // neighbour: -1 is written as 0xFFFF.
  for (int k = 0; k < kSizes; k += 2)
    word(uint32_t(Size(static_cast<enum Size>(k)) & 0xFFFF) << 16 |
         uint32_t(Size(static_cast<enum Size>(k + 1)) & 0xFFFF));
  for (uint32_t w : header) word(w);
  for (uint32_t w : charinfo) word(w);
  for (const auto* table : {&widths, &heights, &depths, &italics})
    for (int32_t v : *table) word(uint32_t(v));
  for (uint32_t w : ligkern) word(w);
  for (int32_t v : kerns) word(uint32_t(v));
  for (uint32_t w : exten) word(w);
  for (int32_t v : params) word(uint32_t(v));
  return out;
}

void TfmAssembler::WriteTo(const std::string& path) const {
  std::vector<uint8_t> bytes = Bytes();
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace TestUtil
