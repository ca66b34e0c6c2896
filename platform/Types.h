// Basic records of the toolbox layer: points, rectangles and four-character
// codes, in the forms the rest of the system was written against.
#pragma once
#include <cstdint>
#include <string>

namespace Platform {

struct Point {
  int16_t v = 0;
  int16_t h = 0;
};

struct Rect {
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
  bool operator==(const Rect&) const = default;
};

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
