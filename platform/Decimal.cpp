#include "platform/Decimal.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace Platform {

namespace {

constexpr int kDecimals = 4;
// Numbers below this are rounded in fixed point; a product nearer than
// kTieMargin of a unit to a half goes the long way.
constexpr double kFixedLimit = 1e6;
constexpr double kTieMargin = 1e-4;

}  // namespace

void AppendDecimal(std::string& out, double x) {
  // Whole numbers, the usual case on a page, go without the decimals;
  // the others are rounded as "%.4f" rounds them (correctly, ties to
  // even), written without the printf machinery.
  constexpr double kWhole = 9007199254740992.0;  // 2^53
  if (std::fabs(x) < kDecimalHalfUnit) {
    out += '0';
    return;
  }
  if (std::fabs(x) < kFixedLimit) {
    // In ten-thousandths: below kFixedLimit the product's rounding error
    // is far below kTieMargin, so a product that is not that close to a
    // half rounds the way the exact value does; the others go the long way.
    const double t = x * kDecimalScale;
    const double whole = double(int64_t(t));
    const double rest = std::fabs(t - whole);
    if (std::fabs(rest - 0.5) > kTieMargin) {
      int64_t n = int64_t(whole) + (rest > 0.5 ? (t < 0 ? -1 : 1) : 0);
      char buf[32];
      char* end = buf + sizeof buf;
      char* p = end;
      uint64_t m = n < 0 ? uint64_t(-n) : uint64_t(n);
      uint64_t frac = m % uint64_t(kDecimalScale), intpart = m / uint64_t(kDecimalScale);
      if (frac != 0) {
        int digits = kDecimals;
        while (frac % 10 == 0) frac /= 10, --digits;
        for (int i = 0; i < digits; ++i, frac /= 10) *--p = char('0' + frac % 10);
        *--p = '.';
      }
      do *--p = char('0' + intpart % 10);
      while ((intpart /= 10) != 0);
      if (n < 0) *--p = '-';
      out.append(p, end);
      return;
    }
  }
  char buf[400];
  char* end;
  if (x == std::trunc(x) && std::fabs(x) < kWhole) {
    end = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(x)).ptr;
  } else {
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, kDecimals);
    end = r.ec == std::errc() ? r.ptr : buf;
    while (end > buf && end[-1] == '0') --end;
    if (end > buf && end[-1] == '.') --end;
  }
  out.append(buf, end);
}

std::string Decimal(double x) {
  std::string s;
  AppendDecimal(s, x);
  return s;
}

}  // namespace Platform
