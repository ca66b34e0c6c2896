#include "support/TFMFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using TFMFormat::FixWordScaler;
using TFMFormat::ScaleFixWord;

// The product truncated toward zero, kept modulo 2^32 as the 32-bit
// arithmetic of the scaling does.
int32_t Truncated(int32_t x, int32_t s) {
  __int128 p = __int128(x) * s;
  __int128 q = p < 0 ? -((-p) >> 20) : p >> 20;
  return int32_t(uint32_t(uint64_t(q)));
}

// The converter's and the previewer's scaling: one multiplication exact to
// the unit, whatever the signs and magnitudes.
TEST(TFMFormatTest, ScaleFixWordIsTheTruncatedProduct) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const int32_t sizes[] = {0, 1, 65536, 10 << 16, 12345678, (1 << 23) - 1, 1 << 23, (1 << 27) - 1, -42,
                           -3000000, kMax, kMin};
  const int32_t words[] = {0, 1, 7, 12345, 1 << 19, 1 << 20, 655360, 500000, 0x7654321, (1 << 24) - 1,
                           -1, -7, -500000, -(1 << 24), kMax, kMin};
  for (int32_t s : sizes)
    for (int32_t x : words) {
      EXPECT_EQ(ScaleFixWord(x, s), Truncated(x, s)) << x << " * " << s;
      EXPECT_EQ(ScaleFixWord(x, s), ScaleFixWord(s, x)) << x << " * " << s;
    }
  for (int32_t s : sizes) EXPECT_EQ(ScaleFixWord(1 << 20, s), s);
  // A small negative product truncates to 0 (TeX's rule below floors it).
  EXPECT_EQ(ScaleFixWord(-1, 10 << 16), 0);
  EXPECT_EQ(ScaleFixWord(-500000, 3000000), -1430511);
  EXPECT_EQ(ScaleFixWord(kMax, (1 << 27) - 1), int32_t(0xFFFFF780u));
}

// TeX's scaling of TFM and VF fix_words, with the size halved from 2^23
// on, and GFtoDVI's form, whose alpha is the whole size.
TEST(TFMFormatTest, FixWordScalerFollowsTeXsRule) {
  struct Case {
    int32_t size;
    uint32_t word;
    std::optional<int32_t> halved, whole;
  } cases[] = {
      {10 << 16, 1 << 20, 655360, 655360},
      {10 << 16, uint32_t(-1), -1, -1},  // floored, not truncated
      {10 << 16, uint32_t(-(1 << 20)), -655360, -655360},
      {10 << 16, (1 << 24) - 1, 10485759, 10485759},  // the largest width
      {10 << 16, uint32_t(-(1 << 24)), -10485760, -10485760},
      {12345678, 0x300005, 37037092, 37037092},
      {(1 << 23) - 1, 0x7ABCDE, 64349928, 64349928},
      {1 << 23, 0x7ABCDE, 64349936, 64349936},  // halved once: the last bit lost
      {(1 << 23) + 1, uint32_t(-0x7ABCDE), -64349936, -64349952},
      {(1 << 27) - 1, (1 << 24) - 1, 2147483264, 2147483264},
      {(1 << 27) - 1, uint32_t(-(1 << 24)), -2147483392, -2147483632},
      {(1 << 27) - 1, uint32_t(-0x123457), -152709998, -152710238},
      {10 << 16, 1 << 24, std::nullopt, std::nullopt},  // 16.0: first byte 1
      {10 << 16, 0x80000000u, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    FixWordScaler tex(c.size), gftodvi(c.size, FixWordScaler::Alpha::kWholeSize);
    EXPECT_EQ(tex.Scale(c.word), c.halved) << c.size << " " << c.word;
    EXPECT_EQ(gftodvi.Scale(c.word), c.whole) << c.size << " " << c.word;
    EXPECT_EQ(tex.Scale(uint8_t(c.word >> 24), uint8_t(c.word >> 16), uint8_t(c.word >> 8), uint8_t(c.word)),
              c.halved);
  }
}

}  // namespace
