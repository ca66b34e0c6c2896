#include <gtest/gtest.h>

#include <random>

#include "support/PKFormat.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Nybbles = std::vector<uint8_t>;

class VectorSink : public PKFormat::ByteSink {
 public:
  void Put(uint8_t b) override { bytes.push_back(b); }
  int64_t Position() const override { return int64_t(bytes.size()); }
  Bytes bytes;
};

class VectorSource : public PKFormat::ByteSource {
 public:
  explicit VectorSource(Bytes b) : bytes_(std::move(b)) {}
  uint8_t Get() override { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }

 private:
  Bytes bytes_;
  size_t pos_ = 0;
};

Nybbles Pack(int64_t value, int dynf) {
  Nybbles n;
  PKFormat::PackNumber(value, dynf, n);
  return n;
}

Bytes ToBytes(const Nybbles& n) {
  Bytes b;
  for (size_t i = 0; i < n.size(); i += 2) b.push_back(uint8_t(n[i] << 4 | (i + 1 < n.size() ? n[i + 1] : 0)));
  return b;
}

TEST(PKFormatTest, PackedNumbersChangeFormAtTheirBoundaries) {
  for (int d = 0; d <= 13; ++d) {
    int64_t twoMax = 208 - 15 * d;
    if (d > 0) {
      EXPECT_EQ(Pack(d, d), Nybbles{uint8_t(d)}) << d;
    }
    if (d < 13) {  // with dyn_f 13 no value takes two nybbles
      EXPECT_EQ(Pack(d + 1, d).size(), 2u) << d;
      EXPECT_EQ(Pack(twoMax, d).size(), 2u) << d;
    }
    EXPECT_EQ(Pack(twoMax + 1, d), (Nybbles{0, 1, 0})) << d;
  }
  EXPECT_EQ(Pack(1, 0), (Nybbles{1, 0}));
  EXPECT_EQ(Pack(208, 0), (Nybbles{13, 15}));
  // The large form grows by two nybbles as the hexadecimal number grows.
  EXPECT_EQ(Pack(208 - 15 * 13 + 256 - 15, 13), (Nybbles{0, 0, 1, 0, 0}));
  EXPECT_EQ(Pack(208 + 255 - 15, 0), (Nybbles{0, 15, 15}));
}

TEST(PKFormatTest, PackedNumbersReadBackForEveryDynF) {
  std::vector<int64_t> values = {1, 2, 12, 13, 14, 15, 16, 17, 100, 193, 208, 209, 210, 238, 239,
                                 240, 255, 256, 4000, 65535, 65536, 1 << 20, 123456789,
                                 2147483647};
  for (int d = 0; d <= 13; ++d) {
    Nybbles all;
    for (int64_t v : values) {
      Nybbles n = Pack(v, d);
      all.insert(all.end(), n.begin(), n.end());
    }
    VectorSource src(ToBytes(all));
    PKFormat::NybbleReader in(src);
    for (int64_t v : values) {
      PKFormat::Item item = PKFormat::ReadItem(in, d);
      EXPECT_EQ(item.kind, PKFormat::ItemKind::kRun) << d << " " << v;
      EXPECT_EQ(item.value, v) << "dyn_f " << d;
    }
  }
}

TEST(PKFormatTest, RepeatCountsAndMalformedNumbers) {
  struct Case {
    Nybbles nybbles;
    PKFormat::ItemKind kind;
    int64_t value;
  };
  std::vector<Case> cases = {
      {{15}, PKFormat::ItemKind::kRepeat, 1},
      {{14, 3}, PKFormat::ItemKind::kRepeat, 3},
      {{14, 15}, PKFormat::ItemKind::kNestedRepeat, 0},
      {{14, 14, 2}, PKFormat::ItemKind::kNestedRepeat, 0},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1}, PKFormat::ItemKind::kTooLarge, 0},
      {{}, PKFormat::ItemKind::kTooLarge, 0},  // reading past the end gives zeros
      {{0, 0, 0, 0, 0, 0, 0, 15, 15, 15, 15, 15, 15, 15, 15}, PKFormat::ItemKind::kTooLarge, 0},
  };
  for (const auto& c : cases) {
    VectorSource src(ToBytes(c.nybbles));
    PKFormat::NybbleReader in(src);
    PKFormat::Item item = PKFormat::ReadItem(in, 3);
    EXPECT_EQ(item.kind, c.kind);
    if (item.kind == PKFormat::ItemKind::kRepeat) {
      EXPECT_EQ(item.value, c.value);
    }
  }
}

// The nybbles of a whole run list with a given dyn_f, counted directly.
int64_t Cost(const std::vector<int32_t>& runs, int d) {
  int64_t n = 0;
  for (int32_t e : runs) {
    if (e == -1) {
      ++n;
      continue;
    }
    if (e < 0) ++n;
    n += int64_t(Pack(e < 0 ? -int64_t(e) : e, d).size());
  }
  return n;
}

TEST(PKFormatTest, BestDynFIsTheCheapestAndTheLargestOnTies) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<int32_t> runs;
    int n = 1 + int(rng() % 30);
    for (int i = 0; i < n; ++i) {
      int kind = int(rng() % 10);
      int32_t v = kind < 5 ? 1 + int32_t(rng() % 14) : kind < 8 ? 1 + int32_t(rng() % 300)
                                                                : 1 + int32_t(rng() % 100000);
      runs.push_back(v);
      if (rng() % 8 == 0) runs.push_back(-int32_t(1 + rng() % 20));
    }
    int best = 0;
    for (int d = 1; d <= 13; ++d)
      if (Cost(runs, d) <= Cost(runs, best)) best = d;
    PKFormat::DynFChoice choice = PKFormat::BestDynF(runs);
    ASSERT_EQ(choice.dynf, best) << "trial " << trial;
    ASSERT_EQ(choice.nybbles, Cost(runs, best)) << "trial " << trial;
  }
}

TEST(PKFormatTest, WritePackedFillsTheLastOddNybbleWithZero) {
  VectorSink out;
  PKFormat::WritePacked(std::vector<int32_t>{-4, 1, 8, 1, -1, 300}, 13, out);
  // E 4 | 1 | 8 | 1 | F | large 300 with dyn_f 13: j = 300 - 13 + 15 = 0x12E
  EXPECT_EQ(out.bytes, (Bytes{0xE4, 0x18, 0x1F, 0x00, 0x12, 0xE0}));
}

TEST(PKFormatTest, FormsAreChosenAtTheirLimits) {
  using PKFormat::Form;
  auto info = [](auto edit) {
    PKFormat::CharInfo c;
    c.code = 65;
    c.tfm = 1000;
    c.dx = 5 << 16;
    c.width = c.height = 10;
    edit(c);
    return c;
  };
  struct Case {
    const char* what;
    PKFormat::CharInfo c;
    int64_t r;
    Form form;
  };
  std::vector<Case> cases = {
      {"plain", info([](auto&) {}), 1015, Form::kShort},
      {"raster 1016", info([](auto&) {}), 1016, Form::kExtendedShort},
      {"raster 196594", info([](auto&) {}), 196594, Form::kExtendedShort},
      {"raster 196595", info([](auto&) {}), 196595, Form::kLong},
      {"width 256", info([](auto& c) { c.width = 256; }), 0, Form::kExtendedShort},
      {"height 65536", info([](auto& c) { c.height = 65536; }), 0, Form::kLong},
      {"hoff -128", info([](auto& c) { c.hoff = -128; }), 0, Form::kShort},
      {"hoff -129", info([](auto& c) { c.hoff = -129; }), 0, Form::kExtendedShort},
      {"voff 32768", info([](auto& c) { c.voff = 32768; }), 0, Form::kLong},
      {"dm 255", info([](auto& c) { c.dx = 255 << 16; }), 0, Form::kShort},
      {"dm 256", info([](auto& c) { c.dx = 256 << 16; }), 0, Form::kExtendedShort},
      {"dx fraction", info([](auto& c) { c.dx += 1; }), 0, Form::kLong},
      {"dx negative", info([](auto& c) { c.dx = -(1 << 16); }), 0, Form::kLong},
      {"dy", info([](auto& c) { c.dy = 1 << 16; }), 0, Form::kLong},
      {"tfm 2^24", info([](auto& c) { c.tfm = 1 << 24; }), 0, Form::kLong},
      {"tfm negative", info([](auto& c) { c.tfm = -1; }), 0, Form::kLong},
      {"code 256", info([](auto& c) { c.code = 256; }), 0, Form::kLong},
      {"code -1", info([](auto& c) { c.code = -1; }), 0, Form::kLong},
  };
  for (const auto& c : cases) EXPECT_EQ(PKFormat::ChooseForm(c.c, c.r), c.form) << c.what;
}

TEST(PKFormatTest, HeadersOfTheThreeFormsAndTheirLengths) {
  PKFormat::CharInfo c;
  c.code = 66;
  c.tfm = 0x0A0B0C;
  c.dx = 7 << 16;
  c.width = 3;
  c.height = 4;
  c.hoff = -1;
  c.voff = 5;
  VectorSink s;
  EXPECT_EQ(PKFormat::WriteHeader(s, c, 0x58, 2), 3 + 10);
  EXPECT_EQ(s.bytes, (Bytes{0x58, 10, 66, 0x0A, 0x0B, 0x0C, 7, 3, 4, 0xFF, 5}));
  c.width = 300;
  VectorSink e;
  EXPECT_EQ(PKFormat::WriteHeader(e, c, 0x58, 70000), 4 + 70013);
  EXPECT_EQ(e.bytes, (Bytes{0x5D, 0x11, 0x7D, 66, 0x0A, 0x0B, 0x0C, 0, 7, 1, 0x2C, 0, 4, 0xFF,
                            0xFF, 0, 5}));
  c.dy = -1;
  VectorSink l;
  EXPECT_EQ(PKFormat::WriteHeader(l, c, 0xE0, 1), 9 + 29);
  EXPECT_EQ(l.bytes.size(), 37u);
  EXPECT_EQ(l.bytes[0], 0xE7);
  EXPECT_EQ(Bytes(l.bytes.begin() + 17, l.bytes.begin() + 21), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

std::string Rows(const std::vector<uint8_t>& pixels, int w) {
  std::string s;
  for (size_t i = 0; i < pixels.size(); ++i) {
    s += pixels[i] ? '*' : '.';
    if ((i + 1) % size_t(w) == 0) s += '/';
  }
  return s;
}

TEST(PKFormatTest, RastersDecodeToPixels) {
  std::vector<uint8_t> px;
  std::string err;
  // The repeated rows of "*........*": a repeat of 4 then the row once.
  ASSERT_TRUE(PKFormat::DecodeRaster(Bytes{0xE4, 0x18, 0x10}, 13, true, 10, 5, px, err)) << err;
  EXPECT_EQ(Rows(px, 10), "*........*/*........*/*........*/*........*/*........*/");
  ASSERT_TRUE(PKFormat::DecodeRaster(Bytes{0xB6, 0x80}, 14, false, 3, 3, px, err));
  EXPECT_EQ(Rows(px, 3), "*.*/*.*/*.*/");
  // A run that crosses rows, and a last row white: (2) 3 (7) in 4 x 3.
  ASSERT_TRUE(PKFormat::DecodeRaster(Bytes{0x23, 0x70}, 13, false, 4, 3, px, err)) << err;
  EXPECT_EQ(Rows(px, 4), "..**/*.../..../");
}

TEST(PKFormatTest, InconsistentRastersAreRefused) {
  std::vector<uint8_t> px;
  std::string err;
  struct Case {
    const char* what;
    Bytes raster;
    int dynf;
    int32_t w, h;
  };
  std::vector<Case> cases = {
      {"more bits", {0x55}, 13, 2, 2},
      {"fewer bits", {0x30}, 13, 2, 2},
      {"two repeats", {0xFF, 0x40}, 13, 2, 2},
      {"repeat past the last row", {0xE5, 0x20}, 13, 2, 2},
      {"short bitmap", {0xFF}, 14, 3, 3},
      {"negative size", {}, 14, -1, 3},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(PKFormat::DecodeRaster(c.raster, c.dynf, true, c.w, c.h, px, err)) << c.what;
}

TEST(PKFormatTest, ReaderRefusesBadCommandsAndTrailers) {
  Bytes good = {0xF7, 0x59, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                0xE0, 8, 65, 0, 0, 0, 0, 0, 0, 0, 0,  // an empty character
                0xF5, 0xF6};
  PKFormat::Font font;
  std::string err;
  ASSERT_TRUE(PKFormat::ReadFont(good, font, err)) << err;
  EXPECT_EQ(font.glyphs.size(), 1u);
  for (uint8_t bad : {247, 248, 255}) {
    Bytes b = good;
    b.insert(b.begin() + 19, bad);
    EXPECT_FALSE(PKFormat::ReadFont(b, font, err)) << int(bad);
  }
  Bytes trailer = good;
  trailer.push_back(0);
  EXPECT_FALSE(PKFormat::ReadFont(trailer, font, err));
  Bytes cut(good.begin(), good.begin() + 25);
  EXPECT_FALSE(PKFormat::ReadFont(cut, font, err));
}

// A file cut anywhere names the field it ends in and where it ends.
TEST(PKFormatTest, ReaderNamesTheFieldWhereTheFileEnds) {
  Bytes file = {0xF7, 0x59, 2, 'h', 'i',              // pre, id, comment
                0, 0xA0, 0, 0, 1, 2, 3, 4,            // design size, check sum
                0, 1, 0, 0, 0, 1, 0, 0,               // resolutions
                0xF0, 3, 'a', 'b', 'c',               // xxx1
                0xF4, 0, 0, 0, 7,                     // yyy
                0xE0, 9, 65, 0, 0, 1, 2, 2, 2, 0, 0,  // a 2 x 2 bitmap character
                0xF0,                                 // its raster
                0xF5};
  PKFormat::Font font;
  std::string err;
  ASSERT_TRUE(PKFormat::ReadFont(file, font, err)) << err;
  ASSERT_EQ(font.glyphs.size(), 1u);
  EXPECT_EQ(font.glyphs[0].info.width, 2);
  struct Field {
    size_t from;
    const char* name;
  };
  const std::vector<Field> fields = {
      {0, "the preamble"}, {1, "the identification byte"}, {2, "the comment length"},
      {3, "the comment"}, {5, "the design size"}, {9, "the check sum"},
      {13, "the horizontal resolution"}, {17, "the vertical resolution"},
      {21, "the next command"}, {22, "the special's length"}, {23, "the special"},
      {26, "the next command"}, {27, "the numeric special"}, {31, "the next command"},
      {32, "the packet length"}, {33, "the character code"}, {34, "the TFM width"},
      {37, "the horizontal escapement"}, {38, "the raster width"}, {39, "the raster height"},
      {40, "the horizontal offset"}, {41, "the vertical offset"}, {42, "the raster"},
      {43, "the next command"}};
  for (size_t cut = 0; cut < file.size(); ++cut) {
    const Field* f = &fields[0];
    for (const auto& g : fields)
      if (g.from <= cut) f = &g;
    Bytes part(file.begin(), file.begin() + long(cut));
    ASSERT_FALSE(PKFormat::ReadFont(part, font, err)) << cut;
    EXPECT_EQ(err.rfind(std::string(f->name) + " at byte " + std::to_string(f->from) + " needs ", 0), 0u)
        << cut << ": " << err;
    EXPECT_NE(err.find("the file ends at byte " + std::to_string(cut)), std::string::npos) << err;
  }
}

}  // namespace
