#include "support/FontSizes.h"

#include <array>
#include <cmath>

namespace FontSizes {

namespace {

// Half steps a request names at most.
constexpr int kMaxHalfSteps = 41;
// Whole steps up the sizes of Snap reach.
constexpr int kSnapSteps = 9;

// 1.2 to the power of n/2, formed in single precision as font makers
// form it: a half step, then four whole steps at a time, then single ones.
float HalfSteps(int n) {
  float f = (n % 2 == 0) ? 1.0f : 1.0954451f;
  int left = n - n % 2;
  for (; left > 8; left -= 8) f *= 2.0736f;
  for (; left > 0; left -= 2) f *= 1.2f;
  return f;
}

}  // namespace

int32_t Snap(int32_t dpi, int32_t base) {
  if (base <= 0) return dpi;
  // The base, half a step up (in whole numbers), and the whole steps
  // reached by multiplying by 6/5 with the remainder kept exactly.
  std::array<int64_t, kSnapSteps + 2> sizes{};
  size_t count = 0;
  sizes[count++] = base;
  sizes[count++] = (int64_t(base) * 116161 + 53020) / 106040;
  int64_t a = base, b = 0, c = 1;
  for (int i = 0; i < kSnapSteps; ++i) {
    b = 6 * b + (a % 5) * c;
    a += a / 5;
    c *= 5;
    if (b > c) {
      b -= c;
      ++a;
    }
    sizes[count++] = 2 * b >= c ? a + 1 : a;
  }
  const int64_t margin = 1 + dpi / 500;
  int64_t above = -1, below = -1;
  for (size_t i = 0; i < count; ++i) {
    if (sizes[i] >= dpi && (above < 0 || sizes[i] < above)) above = sizes[i];
    if (sizes[i] < dpi && sizes[i] > below) below = sizes[i];
  }
  if (above >= 0 && above - dpi <= margin) return int32_t(above);
  if (below >= 0 && dpi - below <= margin) return int32_t(below);
  return dpi;
}

int32_t FontDPI(double scaledsize, double designsize, double mag, int32_t resolution) {
  if (designsize == 0) return 0;
  const double d = std::floor(scaledsize * mag * resolution / (designsize * 1000.0) + 0.5);
  if (!(d > 0 && d < 2147483647.0)) return 0;
  return Snap(int32_t(d), resolution);
}

std::string MagStep(int32_t dpi, int32_t base) {
  if (base <= 0) base = 1;
  if (dpi == base) return "magstep(0.0)";
  const bool up = dpi > base;
  for (int n = 1; n <= kMaxHalfSteps; ++n) {
    const double t = HalfSteps(n);
    const int64_t m = int64_t(std::floor(up ? base * t + 0.5 : base / t + 0.5));
    if (m == dpi)
      return std::string("magstep(") + (up ? "" : "-") + std::to_string(n / 2) + (n % 2 ? ".5)" : ".0)");
    if (up ? m > dpi : m < dpi) break;
  }
  return std::to_string(dpi / base) + "+" + std::to_string(dpi % base) + "/" + std::to_string(base);
}

}  // namespace FontSizes
