#include "support/Convert.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>

namespace Convert {

namespace {

constexpr uint64_t kMaxShort = 0xFFFF;
constexpr uint64_t kMaxLong = 0xFFFFFFFF;
constexpr uint32_t kShortModulus = 0x10000;
constexpr const char* kDigits = "0123456789ABCDEF";

// The powers of ten a double holds exactly, and the largest whole number
// below which every whole number is exact.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPower = int(std::size(kExactPowersOfTen)) - 1;
constexpr uint64_t kMaxExactWhole = uint64_t(1) << 53;
// Exponent digits beyond these cannot change whether a value is exact.
constexpr int kExponentCap = 100000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool StrToNumber(std::string_view s, unsigned base, uint64_t max, uint64_t& n) {
  size_t end = s.find('\0');
  if (end != std::string_view::npos) s = s.substr(0, end);
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i == s.size()) return false;
  uint64_t value = 0;
  for (; i < s.size(); ++i) {
    int d = DigitValue(s[i]);
    if (d < 0 || unsigned(d) >= base) return false;
    value = value * base + unsigned(d);
    if (value > max) return false;
  }
  n = value;
  return true;
}

std::string NumberToStr(uint32_t n, unsigned base, uint16_t width, size_t size) {
  n %= kShortModulus;
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[n % base]);
    n /= base;
  } while (n != 0);
  if (digits.size() > size) return std::string(size, '*');
  size_t padded = width < size ? width : size;
  if (padded > digits.size()) digits.insert(0, padded - digits.size(), '0');
  return digits;
}

}  // namespace

void Init() {}

bool StrToOct(std::string_view s, uint16_t& n) {
  uint64_t v;
  if (!StrToNumber(s, 8, kMaxShort, v)) return false;
  n = uint16_t(v);
  return true;
}

bool StrToHex(std::string_view s, uint16_t& n) {
  uint64_t v;
  if (!StrToNumber(s, 16, kMaxShort, v)) return false;
  n = uint16_t(v);
  return true;
}

bool StrToHexLong(std::string_view s, int32_t& n) {
  uint64_t v;
  if (!StrToNumber(s, 16, kMaxLong, v)) return false;
  n = int32_t(uint32_t(v));
  return true;
}

bool StrToReal(std::string_view s, double& x) {
  size_t i = 0;
  const bool negative = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // The digits as one whole number (while it stays exact) and the power
  // of ten it is to be scaled by.
  uint64_t whole = 0;
  bool exact = true;
  int scale = 0;
  size_t digits = 0;
  auto takeDigit = [&](char c, bool fraction) {
    ++digits;
    if (whole > (kMaxExactWhole - 9) / 10) {
      exact = false;
      return;
    }
    whole = whole * 10 + uint64_t(c - '0');
    if (fraction) --scale;
  };
  while (i < s.size() && IsDigit(s[i])) takeDigit(s[i++], false);
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) takeDigit(s[i++], true);
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    const bool down = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    int exponent = 0;
    size_t expDigits = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i, ++expDigits)
      if (exponent < kExponentCap) exponent = exponent * 10 + (s[i] - '0');
    if (expDigits == 0) return false;
    scale += down ? -exponent : exponent;
  }
  if (i != s.size()) return false;
  // A whole number and a power of ten that are both exact give the
  // nearest double with one rounding, that of the multiplication or
  // division, as strtod would; only other texts need strtod (and the
  // tables it reads).
  if (exact && scale >= -kMaxExactPower && scale <= kMaxExactPower) {
    const double w = double(whole);
    const double r = scale < 0 ? w / kExactPowersOfTen[-scale] : w * kExactPowersOfTen[scale];
    x = negative ? -r : r;
    return true;
  }
  const double r = std::strtod(std::string(s).c_str(), nullptr);
  if (!std::isfinite(r)) return false;
  x = r;
  return true;
}

std::string OctToStr(uint32_t n, uint16_t width, size_t size) {
  return NumberToStr(n, 8, width, size);
}

std::string HexToStr(uint32_t n, uint16_t width, size_t size) {
  return NumberToStr(n, 16, width, size);
}

}  // namespace Convert
