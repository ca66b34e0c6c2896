// Small sound files the fuzz cases start from: a GF font of four
// characters, and a two-page DVI file that sets them at 300 dpi with rules,
// moves, the stack and specials.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fontutils/GFFixture.h"
#include "tests/util/DviBuilder.h"

namespace FuzzFixtures {

// The codes of the font's characters.
constexpr int kCodes[] = {0, 65, 127, 200};

inline std::string GFFont() {
  GFFixture::Font f;
  for (int code : kCodes) {
    GFFixture::Char c;
    c.code = code;
    int w = 2 + code % 9, h = 3 + code % 7;
    for (int r = 0; r < h; ++r) {
      std::string row;
      for (int x = 0; x < w; ++x) row += (x * 7 + r * 3 + code) % 5 < 2 ? '*' : '.';
      c.rows.push_back(row);
    }
    if (code == 65) c.specials = {"title A"};
    f.chars.push_back(c);
  }
  std::vector<uint8_t> b = GFFixture::Make(f);
  return std::string(b.begin(), b.end());
}

// Two pages in font `name` (defined in the first page and the postamble).
inline std::string Document(const std::string& name) {
  TestDvi::DviBuilder d;
  d.DefineFont(1, name);
  d.Bop(1);
  d.Font(1);
  d.Byte(65);
  d.Byte(0);
  d.Special("color push rgb 1 0 0");
  d.Push();
  d.Right(3 << 16);
  d.Byte(133);  // put1
  d.Byte(127);
  d.Byte(137);  // put_rule
  d.Num(2 << 16, 4);
  d.Num(5 << 16, 4);
  d.Pop();
  d.Special("color pop");
  d.Byte(157);  // down1
  d.Byte(20);
  d.Byte(128);  // set1
  d.Byte(200);
  d.Eop();
  d.Bop(2);
  d.Font(1);
  d.Push();
  d.Byte(132);  // set_rule
  d.Num(1 << 16, 4);
  d.Num(4 << 16, 4);
  d.Byte(65);
  d.Pop();
  d.Eop();
  std::vector<uint8_t> b = d.Finish();
  return std::string(b.begin(), b.end());
}

}  // namespace FuzzFixtures
