#include "support/TFMFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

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

// A small font written word by word: two characters, 'A' and 'B' (B a
// ligature with itself and a kern), seven parameters.
struct SmallFont {
  TFMFormat::Sizes n{0, 2, 'A', 'B', 3, 2, 2, 1, 2, 1, 1, 7};
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b;
    auto half = [&](int32_t v) { b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v)); };
    auto word = [&](uint32_t v) {
      for (int k = 24; k >= 0; k -= 8) b.push_back(uint8_t(v >> k));
    };
    int32_t lf = n.lf ? n.lf : 6 + n.lh + (n.ec - n.bc + 1) + n.nw + n.nh + n.nd + n.ni + n.nl + n.nk + n.ne + n.np;
    for (int32_t v : {lf, n.lh, n.bc, n.ec, n.nw, n.nh, n.nd, n.ni, n.nl, n.nk, n.ne, n.np}) half(v);
    word(0x12345678);  // check sum
    word(10 << 20);    // design size
    for (int k = 2; k < n.lh; ++k) word(0);
    word(0x01110000);  // A: width 1, height 1, depth 1
    word(0x02100100);  // B: width 2, height 1, a lig/kern program at 0
    for (int32_t w : {0, 1 << 19, 3 << 19}) word(uint32_t(w));  // widths
    for (int32_t h : {0, 700000}) word(uint32_t(h));            // heights
    for (int32_t d : {0, 200000}) word(uint32_t(d));            // depths
    word(0);                                                   // italic corrections
    word(0x0042'0042);                                         // B B: ligature B
    word(0x8042'8000);                                         // B A... kern 0, stop
    word(uint32_t(-30000));                                    // the kern
    word(0x00000042);                                          // a recipe of B alone
    for (int k = 1; k <= n.np; ++k) word(uint32_t(k * 1000));
    while (int32_t(b.size()) > 4 * lf) b.pop_back();
    return b;
  }
};

// One reading of the sizes and tables for every program: a good font
// gives its words where they stand, a font cut short names the field it
// ends in, and sizes that do not hold are refused before any table.
TEST(TFMFormatTest, TheReaderNamesWhereAFontEndsOrWhatIsWrong) {
  using TFMFormat::Font;
  using TFMFormat::Table;
  const std::vector<uint8_t> good = SmallFont().Bytes();
  const Font font(good);
  EXPECT_EQ(font.sizes().lf * 4, int32_t(good.size()));
  EXPECT_EQ(font.CheckSum(), 0x12345678u);
  EXPECT_EQ(font.DesignSize(), 10 << 20);
  EXPECT_EQ(font.Width('A'), 1 << 19);
  EXPECT_EQ(font.Width('B'), 3 << 19);
  EXPECT_EQ(font.Height('B'), 700000);
  EXPECT_EQ(font.Depth('A'), 200000);
  EXPECT_EQ(font.CharInfo('B').Tag(), TFMFormat::kLigTag);
  EXPECT_FALSE(font.Exists('C'));
  EXPECT_EQ(font.Width('C'), 0);
  EXPECT_EQ(font.At(Table::kKern, 0).Fix(), -30000);
  EXPECT_EQ(font.At(Table::kParam, 6).Fix(), 7000);
  EXPECT_EQ(font.At(Table::kParam, 7).Fix(), 0);  // beyond the table

  // Cut in the middle of each field: the sizes, then every table.
  struct Cut {
    size_t at;
    std::string field;
  };
  std::vector<Cut> cuts = {{1, "file length lf"}, {11, "height count nh"}, {23, "parameter count np"}};
  size_t start = TFMFormat::kSizeFieldBytes;
  for (int t = 0; t < TFMFormat::kTables; ++t) {
    size_t words = size_t(font.sizes().Words(Table(t)));
    cuts.push_back({start + 4 * words - 2, TFMFormat::TableName(Table(t))});
    start += 4 * words;
  }
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.field);
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(c.at));
    try {
      Font f(cut);
      ADD_FAILURE() << "read";
    } catch (const ByteReader::Truncated& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.field + " at byte ", 0), 0u) << e.what();
    }
  }
  // A program that takes the widths alone reads no further.
  std::vector<uint8_t> widthsOnly(good.begin(), good.begin() + 24 + 4 * (2 + 2 + 3));
  EXPECT_EQ(Font(widthsOnly, Table::kWidth).Width('B'), 3 << 19);

  struct Damage {
    const char* what;
    void (*change)(TFMFormat::Sizes&);
    const char* says;
  };
  const Damage damages[] = {
      {"lf not the sum", [](TFMFormat::Sizes& n) { n.lf = 99; }, "file length lf"},
      {"codes backwards", [](TFMFormat::Sizes& n) { n.bc = 'C' + 1, n.ec = 'A'; }, "smallest code bc"},
      {"codes past 255", [](TFMFormat::Sizes& n) { n.bc = 250, n.ec = 300; }, "largest code ec"},
      {"header without design size", [](TFMFormat::Sizes& n) { n.lh = 1; }, "header length lh"},
      {"no widths", [](TFMFormat::Sizes& n) { n.nw = 0; }, "width count nw"},
      {"a size above 32767", [](TFMFormat::Sizes& n) { n.np = 0x8000, n.lf = 100; }, "parameter count np"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    SmallFont bad;
    d.change(bad.n);
    std::vector<uint8_t> bytes = bad.Bytes();
    bytes.resize(std::max(bytes.size(), good.size()));
    try {
      Font f(bytes);
      ADD_FAILURE() << "read";
    } catch (const Font::Bad& e) {
      EXPECT_NE(std::string(e.what()).find(d.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
