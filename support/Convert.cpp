#include "support/Convert.h"

namespace Convert {

namespace {

constexpr uint64_t kMaxShort = 0xFFFF;
constexpr uint64_t kMaxLong = 0xFFFFFFFF;
constexpr uint32_t kShortModulus = 0x10000;
constexpr const char* kDigits = "0123456789ABCDEF";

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

std::string OctToStr(uint32_t n, uint16_t width, size_t size) {
  return NumberToStr(n, 8, width, size);
}

std::string HexToStr(uint32_t n, uint16_t width, size_t size) {
  return NumberToStr(n, 16, width, size);
}

}  // namespace Convert
