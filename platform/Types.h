// Basic records of the toolbox layer: points, rectangles, colours and
// four-character codes, in the forms the rest of the system was written
// against, with the small rectangle calculations that go with them.
#pragma once
#include <cstdint>
#include <string>

namespace Platform {

// The result code of a toolbox call that went well.
constexpr int16_t noErr = 0;

struct Point {
  int16_t v = 0;
  int16_t h = 0;
  bool operator==(const Point&) const = default;
};

// Pixels with left <= x < right and top <= y < bottom; empty when
// bottom <= top or right <= left.
struct Rect {
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
  bool operator==(const Rect&) const = default;
};

// A colour with 16-bit components, 65535 full intensity.
struct RGBColor {
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;
  bool operator==(const RGBColor&) const = default;
};

// Coordinates outside the 16-bit range are held at its ends.
int16_t Clamp16(int64_t x);
Rect MakeRect(int left, int top, int right, int bottom);
inline int RectWidth(const Rect& r) { return int(r.right) - int(r.left); }
inline int RectHeight(const Rect& r) { return int(r.bottom) - int(r.top); }
inline bool EmptyRect(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }
bool PtInRect(Point p, const Rect& r);
// The common part of a and b; false (and an empty rectangle) when they do
// not meet.
bool SectRect(const Rect& a, const Rect& b, Rect& out);
// The smallest rectangle holding both; an empty one adds nothing.
Rect UnionRect(const Rect& a, const Rect& b);
Rect OffsetRect(const Rect& r, int dh, int dv);
// Moves every side inwards by dh and dv (outwards when negative).
Rect InsetRect(const Rect& r, int dh, int dv);

// A four-character code held as a 32-bit value, first character in the
// most significant byte.
using OSType = uint32_t;

constexpr OSType FourCC(const char (&s)[5]) {
  return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) |
         (OSType(uint8_t(s[2])) << 8) | OSType(uint8_t(s[3]));
}

// The four characters of a code in reading order.
std::string FourCCText(OSType code);

}  // namespace Platform
