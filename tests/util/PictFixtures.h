// Pictures written by the tests: PICT files of the second version with
// bitmap, pixel-map and skipped operations, and MacPaint pages, with the
// PackBits packing both use.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PictFixtures {


inline void Put16(std::string& b, int v) {
  b += char((v >> 8) & 0xFF);
  b += char(v & 0xFF);
}
inline void Put32(std::string& b, int64_t v) {
  Put16(b, int((v >> 16) & 0xFFFF));
  Put16(b, int(v & 0xFFFF));
}
inline void PutRect(std::string& b, int top, int left, int bottom, int right) {
  Put16(b, top), Put16(b, left), Put16(b, bottom), Put16(b, right);
}

// PackBits, the simple way: runs of equal bytes, other bytes literally.
inline std::string Pack(const std::string& row) {
  std::string out;
  size_t i = 0;
  while (i < row.size()) {
    size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      out += char(257 - run);
      out += row[i];
      i += run;
    } else {
      size_t n = 1;
      while (i + n < row.size() && n < 128 && !(i + n + 1 < row.size() && row[i + n] == row[i + n + 1])) ++n;
      out += char(n - 1);
      out += row.substr(i, n);
      i += n;
    }
  }
  return out;
}

// A version 2 picture (with the file's 512-byte header) of the given
// frame; `ops` is everything after the extended header, up to the end
// operation, which is added.
inline std::string Pict2(int width, int height, const std::string& ops, bool end = true) {
  std::string b(512, '\0');
  Put16(b, 0);  // size: not trusted
  PutRect(b, 0, 0, height, width);
  Put16(b, 0x0011), Put16(b, 0x02FF);
  Put16(b, 0x0C00), Put16(b, -2), Put16(b, 0);
  Put32(b, 72 << 16), Put32(b, 72 << 16);
  PutRect(b, 0, 0, height, width);
  Put32(b, 0);
  b += ops;
  if (b.size() % 2) b += '\0';
  if (end) Put16(b, 0x00FF);
  return b;
}

// The test pattern: 64 by 16 pixels, rows alternating 0xF0 bytes and
// white, one black pixel in the bottom-right corner.
inline std::string PatternRow(int y) {
  std::string row(8, y % 2 == 0 ? char(0xF0) : '\0');
  if (y == 15) row[7] = 0x01;
  return row;
}

// A PackBitsRect of the pattern (rows of 8 bytes are packed).
inline std::string PackBitsRectOp() {
  std::string op;
  Put16(op, 0x0098);
  Put16(op, 8);  // row bytes: a bitmap
  PutRect(op, 0, 0, 16, 64);
  PutRect(op, 0, 0, 16, 64);
  PutRect(op, 0, 0, 16, 64);
  Put16(op, 0);  // srcCopy
  for (int y = 0; y < 16; ++y) {
    std::string packed = Pack(PatternRow(y));
    op += char(packed.size());
    op += packed;
  }
  return op;
}

// Operations the reader must step over: a clip region, an odd-length
// comment (which shifts the next operation to an even place), a text.
inline std::string SkippedOps() {
  std::string op;
  Put16(op, 0x0001), Put16(op, 10), PutRect(op, 0, 0, 16, 64);
  Put16(op, 0x00A1), Put16(op, 100), Put16(op, 3), op += "abc", op += '\0';
  Put16(op, 0x0028), Put32(op, 0), op += char(2), op += "hi", op += '\0';
  Put16(op, 0x001E);
  return op;
}

// One operation of each kind of drawing over a 64 by 16 frame: pen and
// pattern settings, a line, a rectangle, a rounded rectangle, an oval, an
// arc, a polygon, a region, a "same" shape, a colour and a text.
inline std::string DrawingOps() {
  std::string op;
  Put16(op, 0x0007), Put16(op, 2), Put16(op, 2);             // pen size
  Put16(op, 0x0020), Put16(op, 1), Put16(op, 1), Put16(op, 14), Put16(op, 62);  // line
  Put16(op, 0x0031), PutRect(op, 2, 2, 8, 20);               // paint rect
  Put16(op, 0x000B), Put16(op, 4), Put16(op, 4);             // oval size
  Put16(op, 0x0040), PutRect(op, 2, 22, 14, 40);             // frame round rect
  Put16(op, 0x0053), PutRect(op, 3, 42, 13, 62);             // invert oval
  Put16(op, 0x0061), PutRect(op, 0, 0, 16, 16), Put16(op, 45), Put16(op, 90);  // paint arc
  Put16(op, 0x0071), Put16(op, 22), PutRect(op, 0, 0, 16, 64);
  Put16(op, 10), Put16(op, 30), Put16(op, 2), Put16(op, 50), Put16(op, 10), Put16(op, 60);  // paint polygon
  Put16(op, 0x0081), Put16(op, 28), PutRect(op, 4, 4, 12, 12);
  Put16(op, 4), Put16(op, 4), Put16(op, 12), Put16(op, 0x7FFF);
  Put16(op, 12), Put16(op, 4), Put16(op, 12), Put16(op, 0x7FFF), Put16(op, 0x7FFF);  // paint region
  Put16(op, 0x000A), op += std::string("\xAA\x55\xAA\x55\xAA\x55\xAA\x55", 8);  // fill pattern
  Put16(op, 0x003C);                                         // fill the same rect
  Put16(op, 0x001A), Put16(op, 0xFFFF), Put16(op, 0), Put16(op, 0);  // red
  Put16(op, 0x000D), Put16(op, 12);                          // text size
  Put16(op, 0x0028), Put16(op, 14), Put16(op, 2), op += char(2), op += "Kx", op += '\0';
  return op;
}

// A 32-bit DirectBitsRect of 8 by 2 pixels, packed by components: red on
// the left half, blue on the right.
inline std::string DirectBitsOp() {
  std::string op;
  Put16(op, 0x009A);
  Put32(op, 0xFF);
  Put16(op, 0x8000 | 32);  // row bytes of a pixel map
  PutRect(op, 0, 0, 2, 8);
  Put16(op, 0), Put16(op, 4), Put32(op, 0), Put32(op, 72 << 16), Put32(op, 72 << 16);
  Put16(op, 16), Put16(op, 32), Put16(op, 3), Put16(op, 8), Put32(op, 0), Put32(op, 0), Put32(op, 0);
  PutRect(op, 0, 0, 2, 8);
  PutRect(op, 0, 0, 2, 8);
  Put16(op, 0);
  for (int y = 0; y < 2; ++y) {
    std::string planes = std::string(4, char(0xFF)) + std::string(4, '\0') +  // red
                         std::string(8, '\0') +                                // green
                         std::string(4, '\0') + std::string(4, char(0xFF));    // blue
    std::string packed = Pack(planes);
    op += char(packed.size());
    op += packed;
  }
  return op;
}

// A MacPaint file: the header, then 720 packed rows of 72 bytes.
inline std::string MacPaint(const std::vector<std::pair<int, int>>& black) {
  std::vector<std::string> rows(720, std::string(72, '\0'));
  for (auto [x, y] : black) rows[size_t(y)][size_t(x / 8)] |= char(0x80 >> (x % 8));
  std::string b(512, '\0');
  for (const auto& r : rows) b += Pack(r);
  return b;
}

}  // namespace PictFixtures
