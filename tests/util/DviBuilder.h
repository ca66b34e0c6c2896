// Writes small DVI files command by command for the tests: the
// preamble, pages with their back pointers, font definitions among the
// pages, and a postamble that defines the fonts given to it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace TestDvi {

constexpr int32_t kTeXNum = 25400000, kTeXDen = 473628672;

// Scaled points per pixel at the resolution.
inline double SpPerPixel(int dpi) { return 72.27 * 65536.0 / dpi; }

struct DviBuilder {
  std::vector<uint8_t> bytes;
  std::vector<std::vector<uint8_t>> postFonts;  // fnt_defs of the postamble
  int32_t lastbop = -1;
  int pages = 0;
  int depth = 0, maxdepth = 0;
  int32_t mag = 1000;

  void Byte(int b) { bytes.push_back(uint8_t(b)); }
  void Num(int64_t x, int k) {
    for (int j = k - 1; j >= 0; --j) Byte(int((uint64_t(x) >> (8 * j)) & 255));
  }
  void Text(const std::string& s) {
    for (char c : s) Byte(uint8_t(c));
  }
  int32_t Here() const { return int32_t(bytes.size()); }

  explicit DviBuilder(int32_t magnification = 1000, const std::string& comment = "test")
      : mag(magnification) {
    Byte(247);
    Byte(2);
    Num(kTeXNum, 4);
    Num(kTeXDen, 4);
    Num(mag, 4);
    Byte(int(comment.size()));
    Text(comment);
  }

  // A fnt_def1 as bytes.
  static std::vector<uint8_t> FontDefBytes(int k, const std::string& name, int32_t scaled,
                                           int32_t design, uint32_t check = 0,
                                           const std::string& area = "") {
    DviBuilder d(0);
    d.bytes.clear();
    d.Byte(243);
    d.Byte(k);
    d.Num(check, 4);
    d.Num(scaled, 4);
    d.Num(design, 4);
    d.Byte(int(area.size()));
    d.Byte(int(name.size()));
    d.Text(area);
    d.Text(name);
    return d.bytes;
  }
  // Defines font k here (before or inside a page) and in the postamble.
  void DefineFont(int k, const std::string& name, int32_t scaled = 10 << 16,
                  int32_t design = 10 << 16, uint32_t check = 0, bool here = true,
                  const std::string& area = "") {
    auto def = FontDefBytes(k, name, scaled, design, check, area);
    if (here) bytes.insert(bytes.end(), def.begin(), def.end());
    postFonts.push_back(def);
  }

  void Bop(int32_t count0, int32_t count1 = 0, int32_t count3 = 0) {
    int32_t at = Here();
    Byte(139);
    Num(count0, 4);
    Num(count1, 4);
    Num(0, 4);
    Num(count3, 4);
    for (int c = 4; c < 10; ++c) Num(0, 4);
    Num(lastbop, 4);
    lastbop = at;
    ++pages;
  }
  void Eop() { Byte(140); }
  void Push() {
    Byte(141);
    maxdepth = std::max(maxdepth, ++depth);
  }
  void Pop() {
    Byte(142);
    --depth;
  }
  void Font(int k) {
    if (k < 64) {
      Byte(171 + k);
    } else {
      Byte(235);
      Byte(k);
    }
  }
  // xxx1, or xxx4 for a text of 256 bytes or more.
  void Special(const std::string& s) {
    if (s.size() < 256) {
      Byte(239);
      Byte(int(s.size()));
    } else {
      Byte(242);
      Num(int64_t(s.size()), 4);
    }
    Text(s);
  }
  void Right(int32_t x) {
    Byte(146);
    Num(x, 4);
  }
  void Down(int32_t y) {
    Byte(160);
    Num(y, 4);
  }
  // set_char_c, or set1 for codes from 128.
  void SetChar(int c) {
    if (c >= 128) Byte(128);
    Byte(c);
  }
  void PutChar(int c) {
    Byte(133);
    Byte(c);
  }
  // set_rule, or put_rule when the position stays.
  void Rule(int32_t height, int32_t width, bool set = true) {
    Byte(set ? 132 : 137);
    Num(height, 4);
    Num(width, 4);
  }

  // The whole file so far followed by the postamble, padded to a
  // multiple of 4; the builder itself is left as it is.
  std::vector<uint8_t> Finished() const {
    DviBuilder out = *this;
    return out.Finish();
  }
  std::string FileText() const {
    std::vector<uint8_t> file = Finished();
    return std::string(file.begin(), file.end());
  }

  // Appends the postamble; pads to a multiple of 4.
  std::vector<uint8_t> Finish() {
    int32_t post = Here();
    Byte(248);
    Num(lastbop, 4);
    Num(kTeXNum, 4);
    Num(kTeXDen, 4);
    Num(mag, 4);
    Num(1000000, 4);
    Num(2000000, 4);
    Num(maxdepth, 2);
    Num(pages, 2);
    for (const auto& def : postFonts) bytes.insert(bytes.end(), def.begin(), def.end());
    Byte(249);
    Num(post, 4);
    Byte(2);
    for (int k = 0; k < 4; ++k) Byte(223);
    while (bytes.size() % 4 != 0) Byte(223);
    return bytes;
  }
};

}  // namespace TestDvi
