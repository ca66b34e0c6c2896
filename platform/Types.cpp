/*
 * Calculates with half-open 16-bit rectangles. Sums are made in int and pass through MakeRect,
 * which clamps each side by itself, so a rectangle pushed past the range shrinks.
 */
#include "platform/Types.h"

#include <algorithm>

namespace Platform {

int16_t Clamp16(int64_t x) { return int16_t(std::clamp<int64_t>(x, INT16_MIN, INT16_MAX)); }

Rect MakeRect(int left, int top, int right, int bottom) {
  return {Clamp16(top), Clamp16(left), Clamp16(bottom), Clamp16(right)};
}

bool PtInRect(Point p, const Rect& r) {
  return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right;
}

bool SectRect(const Rect& a, const Rect& b, Rect& out) {
  out = {std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
         std::min(a.right, b.right)};
  // Rectangles that only touch do not meet: columns 0 to 10 and 10 to 20 give left = right = 10.
  if (EmptyRect(out)) {
    out = Rect{};
    return false;
  }
  return true;
}

Rect UnionRect(const Rect& a, const Rect& b) {
  if (EmptyRect(a)) return b;
  if (EmptyRect(b)) return a;
  return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
          std::max(a.right, b.right)};
}

Rect OffsetRect(const Rect& r, int dh, int dv) {
  return MakeRect(r.left + dh, r.top + dv, r.right + dh, r.bottom + dv);
}

Rect InsetRect(const Rect& r, int dh, int dv) {
  // An inset beyond half the size gives an empty rectangle: width 10 inset by 6 has left 6 and
  // right 4.
  return MakeRect(r.left + dh, r.top + dv, r.right - dh, r.bottom - dv);
}

std::string FourCCText(OSType code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((code >> (24 - 8 * i)) & 0xFF);
  return s;
}

}  // namespace Platform
