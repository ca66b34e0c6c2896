/*
 * Tests the packing of run lengths into nybbles, the decoding of rasters, the choice and writing
 * of character headers, and the reading of whole PK files. Numbers go from Pack through ToBytes
 * into a VectorSource and come back through a NybbleReader, while headers land in a VectorSink
 * whose size serves as the file position. EveryCommand builds one small file whose fixed offsets
 * several reader tests share, so a byte added there shifts the numbers they expect. Walk drives
 * the reader in the order it needs: preamble, then commands, each character's head and raster
 * before the next command, and the postamble last.
 */
#include <gtest/gtest.h>

#include <random>

#include "support/ByteReader.h"
#include "support/PKFormat.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Nybbles = std::vector<uint8_t>;

// Keeps what is written in memory. Position is the count of bytes so far, so the end positions
// WriteHeader returns are offsets into `bytes`.
class VectorSink : public PKFormat::ByteSink {
 public:
  void Put(uint8_t b) override { bytes.push_back(b); }
  int64_t Position() const override { return int64_t(bytes.size()); }
  Bytes bytes;
};

class VectorSource : public PKFormat::ByteSource {
 public:
  explicit VectorSource(Bytes b) : bytes_(std::move(b)) {}
  // Past the last byte this gives zeros rather than failing. The malformed-number cases lean on
  // that: an empty input reads as an endless row of zero nybbles.
  uint8_t Get() override { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }

 private:
  Bytes bytes_;
  size_t pos_ = 0;
};

// PackNumber appends to its output, so starting from an empty vector gives the nybbles of this one
// number alone.
Nybbles Pack(int64_t value, int dynf) {
  Nybbles n;
  PKFormat::PackNumber(value, dynf, n);
  return n;
}

// The first nybble of each pair goes into the high half of its byte. An odd count leaves the last
// low half zero, so {14, 14, 2} becomes 0xEE 0x20.
Bytes ToBytes(const Nybbles& n) {
  Bytes b;
  for (size_t i = 0; i < n.size(); i += 2) b.push_back(uint8_t(n[i] << 4 | (i + 1 < n.size() ? n[i + 1] : 0)));
  return b;
}

// Walks both edges of each form for every dyn_f: 1 to d in one nybble, d + 1 to 208 - 15d in two,
// and larger numbers in the zero-led form. With d = 10 the two-nybble form ends at 58, and 59 is
// the first large number.
TEST(PKFormatTest, PackedNumbersChangeFormAtTheirBoundaries) {
  for (int d = 0; d <= 13; ++d) {
    int64_t twoMax = 208 - 15 * d;
    // With dyn_f 0 there is no one-nybble number, and 0 is not a run length, so the check starts
    // at 1.
    if (d > 0) {
      EXPECT_EQ(Pack(d, d), Nybbles{uint8_t(d)}) << d;
    }
    if (d < 13) {  // with dyn_f 13 no value takes two nybbles
      EXPECT_EQ(Pack(d + 1, d).size(), 2u) << d;
      EXPECT_EQ(Pack(twoMax, d).size(), 2u) << d;
    }
    // The large form writes j = value - twoMax + 15 in hexadecimal after one zero fewer than j has
    // digits. The first such value gives j = 16, or 0x10, hence 0, 1, 0 whatever dyn_f is.
    EXPECT_EQ(Pack(twoMax + 1, d), (Nybbles{0, 1, 0})) << d;
  }
  // In the two-nybble form value - d - 1 is split by 16 and the upper part is raised by d + 1.
  // Here 1 gives 0 and so {1, 0}; 208 gives 207 = 12 * 16 + 15 and so {13, 15}.
  EXPECT_EQ(Pack(1, 0), (Nybbles{1, 0}));
  EXPECT_EQ(Pack(208, 0), (Nybbles{13, 15}));
  // The large form grows by two nybbles as the hexadecimal number grows.
  EXPECT_EQ(Pack(208 - 15 * 13 + 256 - 15, 13), (Nybbles{0, 0, 1, 0, 0}));
  // This is the last value with two hexadecimal digits: 448 - 208 + 15 = 255, or 0xFF, after a
  // single zero.
  EXPECT_EQ(Pack(208 + 255 - 15, 0), (Nybbles{0, 15, 15}));
}

// All values are packed end to end into one stream, so the reader must also stop at the right
// nybble. One taken too many or too few would spoil each number after it.
TEST(PKFormatTest, PackedNumbersReadBackForEveryDynF) {
  // The list crowds around the edges of the forms, such as 13 and 14 for dyn_f 13 or 208 and 209
  // for dyn_f 0, and ends at the largest int32_t.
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

// A first nybble of 15 means repeat once, and 14 means that a packed count follows. A second 14 or
// 15 where the count should be is a nested repeat, and a number too big for a run is reported by
// kind instead of being wrapped.
TEST(PKFormatTest, RepeatCountsAndMalformedNumbers) {
  struct Case {
    Nybbles nybbles;
    PKFormat::ItemKind kind;
    int64_t value;
  };
  // Eight zeros and a 1 announce nine hexadecimal digits, already over 32 bits. Seven zeros before
  // eight 15s announce eight digits, but 0xFFFFFFFF is still beyond the largest int32_t.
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
    // The value is compared for repeats alone; for the other kinds the 0 in the table is just a
    // filler.
    if (item.kind == PKFormat::ItemKind::kRepeat) {
      EXPECT_EQ(item.value, c.value);
    }
  }
}

// The nybbles of a whole run list with a given dyn_f, counted directly.
int64_t Cost(const std::vector<int32_t>& runs, int d) {
  int64_t n = 0;
  for (int32_t e : runs) {
    // An entry of -1 is a repeat of one and takes the single nybble 15, with no count after it.
    if (e == -1) {
      ++n;
      continue;
    }
    // Any other negative entry costs the nybble 14 plus its packed count, so -4 with dyn_f 13
    // costs two. Widening before the sign change keeps the smallest int32_t from overflowing.
    if (e < 0) ++n;
    n += int64_t(Pack(e < 0 ? -int64_t(e) : e, d).size());
  }
  return n;
}

// Compares BestDynF with a plain search over all fourteen values. The fixed seed gives the same
// run lists each time, so a failing trial number can be run again.
TEST(PKFormatTest, BestDynFIsTheCheapestAndTheLargestOnTies) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<int32_t> runs;
    int n = 1 + int(rng() % 30);
    for (int i = 0; i < n; ++i) {
      // Half the runs are 1 to 14, three in ten reach 300 and the rest reach 100000, so all three
      // packed forms compete and the best dyn_f varies from trial to trial.
      int kind = int(rng() % 10);
      int32_t v = kind < 5 ? 1 + int32_t(rng() % 14) : kind < 8 ? 1 + int32_t(rng() % 300)
                                                                : 1 + int32_t(rng() % 100000);
      runs.push_back(v);
      // About one run in eight is followed by a repeat count of 1 to 20. A count of 1 gives -1,
      // which takes the cheaper one-nybble path in Cost.
      if (rng() % 8 == 0) runs.push_back(-int32_t(1 + rng() % 20));
    }
    // The search goes upwards and accepts equal costs, so the largest dyn_f wins a tie. With `<`
    // the smallest would win and the comparison would fail.
    int best = 0;
    for (int d = 1; d <= 13; ++d)
      if (Cost(runs, d) <= Cost(runs, best)) best = d;
    PKFormat::DynFChoice choice = PKFormat::BestDynF(runs);
    ASSERT_EQ(choice.dynf, best) << "trial " << trial;
    ASSERT_EQ(choice.nybbles, Cost(runs, best)) << "trial " << trial;
  }
}

// The list takes eleven nybbles: two for the repeat, one each for 1, 8, 1 and the single repeat,
// and five for 300. The twelfth is the zero that completes the sixth byte.
TEST(PKFormatTest, WritePackedFillsTheLastOddNybbleWithZero) {
  VectorSink out;
  PKFormat::WritePacked(std::vector<int32_t>{-4, 1, 8, 1, -1, 300}, 13, out);
  // E 4 | 1 | 8 | 1 | F | large 300 with dyn_f 13: j = 300 - 13 + 15 = 0x12E
  EXPECT_EQ(out.bytes, (Bytes{0xE4, 0x18, 0x1F, 0x00, 0x12, 0xE0}));
}

// Each case changes one thing in a character that otherwise fits the short form, so the expected
// form depends on that field or on the raster length alone.
TEST(PKFormatTest, FormsAreChosenAtTheirLimits) {
  using PKFormat::Form;
  // Builds the base character and lets `edit` alter it. The fields not set here keep their
  // defaults, and the plain case holds only if those suit the short form.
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
  // The raster limits come from the packet length, which counts 8 header bytes in the short form
  // and 13 in the extended one. 1015 + 8 = 1023 is the most that two flag bits and a byte can
  // hold. 196594 + 13 = 196607 is the most for the extended form, whose flag bits stop at 2
  // because 3 would mark the long form.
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

// One character is changed step by step so that each change forces the next form: a width of 300
// no longer fits a byte, and then a dy other than zero needs the long form.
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
  // The result is where the packet will end, raster included, although only the header is written.
  // The length byte is 8 + 2 = 10 and counts from after the character code, which ends at offset
  // 3.
  EXPECT_EQ(PKFormat::WriteHeader(s, c, 0x58, 2), 3 + 10);
  EXPECT_EQ(s.bytes, (Bytes{0x58, 10, 66, 0x0A, 0x0B, 0x0C, 7, 3, 4, 0xFF, 5}));
  c.width = 300;
  VectorSink e;
  // The length 13 + 70000 = 70013 is 0x1117D. Its low 16 bits are the two bytes 0x11 0x7D, and the
  // 1 above them goes into the flag beside the extended mark 4, turning 0x58 into 0x5D.
  EXPECT_EQ(PKFormat::WriteHeader(e, c, 0x58, 70000), 4 + 70013);
  EXPECT_EQ(e.bytes, (Bytes{0x5D, 0x11, 0x7D, 66, 0x0A, 0x0B, 0x0C, 0, 7, 1, 0x2C, 0, 4, 0xFF,
                            0xFF, 0, 5}));
  c.dy = -1;
  VectorSink l;
  // The long form has nine bytes up to the end of the code and seven four-byte fields after it.
  // That makes 37 header bytes and a length of 28 + 1 = 29.
  EXPECT_EQ(PKFormat::WriteHeader(l, c, 0xE0, 1), 9 + 29);
  EXPECT_EQ(l.bytes.size(), 37u);
  EXPECT_EQ(l.bytes[0], 0xE7);
  // After the flag, length, code, TFM width and dx, dy starts at offset 17; -1 fills its four
  // bytes with 0xFF.
  EXPECT_EQ(Bytes(l.bytes.begin() + 17, l.bytes.begin() + 21), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// Draws pixels as text with a slash after each full row, so a failure shows the picture. The width
// must not be zero, since it is used as a divisor.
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
  // Here dyn_f 14 marks a plain bitmap. The bits 1011 0110 1 run on from row to row without
  // padding, so nine bits fill 3 x 3 and the other seven are filler.
  ASSERT_TRUE(PKFormat::DecodeRaster(Bytes{0xB6, 0x80}, 14, false, 3, 3, px, err));
  EXPECT_EQ(Rows(px, 3), "*.*/*.*/*.*/");
  // A run that crosses rows, and a last row white: (2) 3 (7) in 4 x 3.
  ASSERT_TRUE(PKFormat::DecodeRaster(Bytes{0x23, 0x70}, 13, false, 4, 3, px, err)) << err;
  EXPECT_EQ(Rows(px, 4), "..**/*.../..../");
}

// Every raster here disagrees with its box, and DecodeRaster has to return false instead of
// filling in or cutting off.
TEST(PKFormatTest, InconsistentRastersAreRefused) {
  std::vector<uint8_t> px;
  std::string err;
  struct Case {
    const char* what;
    Bytes raster;
    int dynf;
    int32_t w, h;
  };
  // A 2 x 2 box holds four pixels: 0x55 starts with a run of 5, and 0x30 has a run of 3 with
  // nothing usable after it. 0xFF 0x40 gives two repeats in one row, 0xE5 asks for five more rows
  // where one is left, and one byte of bitmap is a bit short of 3 x 3.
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
  // Offset 19 is just after the 19-byte preamble, where a command is expected. A second preamble,
  // a postamble's follower or an undefined command must not be skipped there.
  for (uint8_t bad : {247, 248, 255}) {
    Bytes b = good;
    b.insert(b.begin() + 19, bad);
    EXPECT_FALSE(PKFormat::ReadFont(b, font, err)) << int(bad);
  }
  // After the postamble only no_op bytes, 0xF6, may follow, so a single zero makes the file bad.
  Bytes trailer = good;
  trailer.push_back(0);
  EXPECT_FALSE(PKFormat::ReadFont(trailer, font, err));
  // Twenty-five bytes end inside the character's header, after its TFM width.
  Bytes cut(good.begin(), good.begin() + 25);
  EXPECT_FALSE(PKFormat::ReadFont(cut, font, err));
}

// A file with one command of each kind and a character in each form, by
// offset: the preamble (0), xxx1 (21), yyy (26), no_op (31), a short
// bitmap (32), an extended short run-count raster (44), a long bitmap of
// code 300 (62), post (100) and two no_ops of padding.
Bytes EveryCommand() {
  // The lengths in the packets count from after the character code. The extended one has 13 header
  // bytes and 1 raster byte, so 14; it starts at 44, its code ends at 47, and 48 + 14 = 62 is
  // where the next packet begins.
  return {0xF7, 0x59, 2, 'h', 'i',                    // pre, id, comment
          0, 0xA0, 0, 0, 1, 2, 3, 4,                  // design size, check sum
          0, 4, 0, 0, 0, 4, 0, 0,                     // hppp, vppp
          0xF0, 3, 'a', 'b', 'c',                     // xxx1
          0xF4, 0xFF, 0xFF, 0xFF, 0xF9,               // yyy -7
          0xF6,                                       // no_op
          0xE8, 9, 65, 0, 0, 16, 3, 2, 2, 0xFF, 1,    // 2 x 2 at (-1, 1)
          0xF0,                                       //   its bitmap
          0xDC, 0, 14, 66, 0, 0, 32, 0, 4, 0, 2, 0, 2, 0, 0, 0xFF, 0xFE,
          0x40,                                       //   one black run of 4
          0xE7, 0, 0, 0, 29, 0, 0, 1, 44, 0, 0, 0, 48,  // length, code, TFM width
          0, 5, 0x80, 0, 0xFF, 0xFF, 0, 0,            //   dx 5.5, dy -1
          0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
          0x80,                                       //   its bitmap
          0xF5, 0xF6, 0xF6};
}

// Reads a whole file through the reader's steps, as the programs do;
// answers "ok" or how it ended.
std::string Walk(const Bytes& file) {
  ByteReader::Cursor in(file);
  try {
    PKFormat::ReadPreamble(in);
    for (;;) {
      const PKFormat::Command c = PKFormat::Next(in);
      const std::string at = " at " + std::to_string(c.at);
      switch (c.kind) {
        case PKFormat::Kind::kSpecial:
          // Next hands back a negative length instead of throwing, so the caller has to check it
          // before using the text.
          if (c.special.length < 0) return "special of length " + std::to_string(c.special.length) + at;
          break;
        case PKFormat::Kind::kOther:
          return "command " + std::to_string(c.op) + at;
        case PKFormat::Kind::kChar:
          // The raster is taken even though it is not looked at, because that moves the cursor to
          // the next command and notices a raster that runs past the end.
          PKFormat::TakeRaster(in, PKFormat::ReadPacketHead(in, c.op));
          break;
        case PKFormat::Kind::kPost:
          return PKFormat::ReadPostamble(in) ? "ok" : "padding ends before " + std::to_string(in.at());
        default:
          break;
      }
    }
  } catch (const ByteReader::Truncated& e) {
    return e.what();
  } catch (const PKFormat::BadFile& e) {
    // The fault is printed as its number in the enum, so the expected texts in the damage cases
    // depend on the order of the enum's values.
    return "fault " + std::to_string(int(e.fault)) + " at " + std::to_string(e.at) + ": " +
           std::to_string(e.value);
  }
}

TEST(PKFormatTest, ReaderGivesEveryCommandAndPacketOfAGoodFile) {
  const Bytes file = EveryCommand();
  ByteReader::Cursor in(file);
  const PKFormat::Preamble pre = PKFormat::ReadPreamble(in);
  EXPECT_EQ(std::string(pre.comment.begin(), pre.comment.end()), "hi");
  EXPECT_EQ(pre.designsize, 0xA00000);
  EXPECT_EQ(pre.checksum, 0x01020304);
  EXPECT_EQ(pre.hppp, 4 << 16);
  EXPECT_EQ(pre.vppp, 4 << 16);

  PKFormat::Command c = PKFormat::Next(in);
  EXPECT_EQ(c.kind, PKFormat::Kind::kSpecial);
  EXPECT_EQ(c.at, 21u);
  EXPECT_EQ(std::string(c.special.text.begin(), c.special.text.end()), "abc");
  c = PKFormat::Next(in);
  EXPECT_EQ(c.kind, PKFormat::Kind::kNumSpecial);
  EXPECT_EQ(c.value, -7);
  EXPECT_EQ(PKFormat::Next(in).kind, PKFormat::Kind::kNoOp);

  using Form = PKFormat::Form;
  // `at` is the flag byte, `box` the width field, `raster` the first raster byte and `end` the
  // offset just past the packet. For the short character these are 32, 39, 43 and 44.
  struct Expected {
    Form form;
    int dynf;
    bool turnon;
    PKFormat::CharInfo info;
    size_t at, box, raster;
    int64_t end;
  };
  // The short and extended forms store dx as whole pixels, so 3 becomes 3 << 16. The long form
  // stores the fraction too: 5.5 is 0x58000 and a dy of -1 is -65536.
  const Expected chars[] = {
      {Form::kShort, 14, true, {65, 16, 3 << 16, 0, 2, 2, -1, 1}, 32, 39, 43, 44},
      {Form::kExtendedShort, 13, true, {66, 32, 4 << 16, 0, 2, 2, 0, -2}, 44, 53, 61, 62},
      {Form::kLong, 14, false, {300, 48, 0x58000, -65536, 1, 1, 0, -1}, 62, 83, 99, 100},
  };
  for (const Expected& x : chars) {
    c = PKFormat::Next(in);
    ASSERT_EQ(c.kind, PKFormat::Kind::kChar) << x.at;
    EXPECT_EQ(c.at, x.at);
    const PKFormat::Packet p = PKFormat::ReadPacketHead(in, c.op);
    EXPECT_EQ(p.form, x.form) << x.at;
    EXPECT_EQ(p.dynf, x.dynf) << x.at;
    EXPECT_EQ(p.turnon, x.turnon) << x.at;
    const PKFormat::CharInfo& i = p.info;
    // The fields are compared as one list so that a failure prints the whole character.
    EXPECT_EQ(std::vector<int32_t>({i.code, i.tfm, i.dx, i.dy, i.width, i.height, i.hoff, i.voff}),
              std::vector<int32_t>({x.info.code, x.info.tfm, x.info.dx, x.info.dy, x.info.width,
                                    x.info.height, x.info.hoff, x.info.voff}))
        << x.at;
    EXPECT_EQ(std::vector<int64_t>({int64_t(p.at), int64_t(p.box), int64_t(p.raster), p.end}),
              std::vector<int64_t>({int64_t(x.at), int64_t(x.box), int64_t(x.raster), x.end}));
    // Taking the raster also puts the cursor on the next flag byte; without it the following Next
    // would read raster data as a command.
    EXPECT_EQ(PKFormat::TakeRaster(in, p).size(), size_t(x.end) - x.raster);
  }
  c = PKFormat::Next(in);
  EXPECT_EQ(c.kind, PKFormat::Kind::kPost);
  EXPECT_EQ(c.at, 100u);
  EXPECT_TRUE(PKFormat::ReadPostamble(in));
  EXPECT_TRUE(in.AtEnd());

  // The whole-file reader keeps them all.
  PKFormat::Font font;
  std::string err;
  ASSERT_TRUE(PKFormat::ReadFont(file, font, err)) << err;
  ASSERT_EQ(font.glyphs.size(), 3u);
  EXPECT_EQ(Rows(font.glyphs[1].pixels, 2), "**/**/");
  // The text comes before any character and is paired with 0. The numeric special does not appear
  // in this list.
  EXPECT_EQ(font.specials, (std::vector<std::pair<size_t, std::string>>{{0, "abc"}}));
  EXPECT_EQ(font.glyphs[2].info.code, 300);
}

// Heads the writer makes in each form read back as they were written.
TEST(PKFormatTest, ReaderReadsTheHeadsTheWriterWrites) {
  struct Case {
    PKFormat::CharInfo info;
    int64_t raster;
    PKFormat::Form form;
  };
  // The first fits the short form, the second breaks several one-byte limits at once, and the
  // third has negative code and width, a fraction in dx and offsets beyond 16 bits.
  const Case cases[] = {
      {{66, 0x0A0B0C, 7 << 16, 0, 3, 4, -1, 5}, 2, PKFormat::Form::kShort},
      {{66, 0x0A0B0C, 300 << 16, 0, 300, 4, -129, 5}, 70000, PKFormat::Form::kExtendedShort},
      {{-5, -1, 0x18000, -1, 70000, 1, 40000, -40000}, 3, PKFormat::Form::kLong},
  };
  for (const Case& k : cases) {
    VectorSink s;
    s.Put(0);  // the packet does not start the bytes
    const int64_t end = PKFormat::WriteHeader(s, k.info, 0x58, k.raster);
    // WriteHeader leaves the raster to its caller, so zeros fill the bytes up to the end it
    // returned. In the first case that is 1 + 11 + 2 = 14.
    s.bytes.resize(size_t(end), 0);
    ByteReader::Cursor in(s.bytes, 1);
    // The flag is read first, as Next would do, and ReadPacketHead works back from the cursor to
    // place the packet at 1.
    const PKFormat::Packet p = PKFormat::ReadPacketHead(in, in.Byte("flag"));
    EXPECT_EQ(p.form, k.form);
    EXPECT_EQ(p.dynf, 5);
    EXPECT_TRUE(p.turnon);
    const PKFormat::CharInfo& a = p.info;
    const PKFormat::CharInfo& b = k.info;
    EXPECT_EQ(std::vector<int32_t>({a.code, a.tfm, a.dx, a.dy, a.width, a.height, a.hoff, a.voff}),
              std::vector<int32_t>({b.code, b.tfm, b.dx, b.dy, b.width, b.height, b.hoff, b.voff}));
    EXPECT_EQ(p.at, 1u);
    EXPECT_EQ(p.end, end);
    EXPECT_EQ(p.raster, in.at());
    EXPECT_EQ(PKFormat::TakeRaster(in, p).size(), size_t(k.raster));
  }
}

// A file cut anywhere names the field it ends in and where that field
// starts; the whole-file reader says the same.
TEST(PKFormatTest, ReaderNamesTheFieldWhereTheFileEnds) {
  const Bytes file = EveryCommand();
  ASSERT_EQ(Walk(file), "ok");
  struct Field {
    size_t from;
    const char* name;
  };
  // The offsets must rise, because the search below keeps the last entry that starts at or before
  // the cut. A cut at 36 lies inside the TFM width that starts at 35.
  const Field fields[] = {
      {0, "pre"}, {1, "pre's identification byte"}, {2, "pre's comment length"}, {3, "pre's comment"},
      {5, "pre's design size"}, {9, "pre's check sum"}, {13, "pre's hppp"}, {17, "pre's vppp"},
      {21, "command or flag byte"}, {22, "special's length"}, {23, "special's text"},
      {26, "command or flag byte"}, {27, "numeric special's value"}, {31, "command or flag byte"},
      {32, "command or flag byte"},
      {33, "packet length"}, {34, "character code"}, {35, "TFM width"}, {38, "dx"}, {39, "width"},
      {40, "height"}, {41, "x offset"}, {42, "y offset"}, {43, "raster"},
      {44, "command or flag byte"}, {45, "packet length"}, {47, "character code"}, {48, "TFM width"},
      {51, "dx"}, {53, "width"}, {55, "height"}, {57, "x offset"}, {59, "y offset"}, {61, "raster"},
      {62, "command or flag byte"}, {63, "packet length"}, {67, "character code"}, {71, "TFM width"},
      {75, "dx"}, {79, "dy"}, {83, "width"}, {87, "height"}, {91, "x offset"}, {95, "y offset"},
      {99, "raster"}, {100, "command or flag byte"}};
  for (size_t cut = 0; cut <= 100; ++cut) {
    const Field* f = &fields[0];
    for (const Field& g : fields)
      if (g.from <= cut) f = &g;
    const Bytes part(file.begin(), file.begin() + long(cut));
    const std::string ended = Walk(part);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the field and its offset.
    EXPECT_EQ(ended.rfind(std::string(f->name) + " at byte " + std::to_string(f->from) + " needs ", 0), 0u)
        << cut << ": " << ended;
    EXPECT_NE(ended.find("the file ends at byte " + std::to_string(cut)), std::string::npos) << ended;
    PKFormat::Font font;
    std::string err;
    EXPECT_FALSE(PKFormat::ReadFont(part, font, err));
    EXPECT_EQ(err, ended);
  }
  // Padding cut short is still a whole file.
  EXPECT_EQ(Walk(Bytes(file.begin(), file.end() - 2)), "ok");
}

// Bytes changed in a good file: each fault with its place and what
// stands there, and the commands a program refuses in its own words.
TEST(PKFormatTest, ReaderPlacesWhatIsWrongInADamagedFile) {
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, uint8_t>> patches;
    std::string ended;
  };
  // Patched bytes are read together with their old neighbours. Changing xxx1 to xxx4 makes the
  // length out of 3, 'a', 'b', 'c', or 0x03616263 = 56713827; with 0xFF in front it is -10395037.
  // The flag 0xDD adds 65536 to the length 14, and less 13 header bytes that leaves a raster of
  // 65537. Lengths 7 and 16 are below the 8 and 28 bytes their headers need.
  const Case cases[] = {
      {"not pre", {{0, 0xF6}}, "fault 0 at 0: 246"},
      {"a GF id", {{1, 131}}, "fault 1 at 1: 131"},
      {"a short packet ending in its box", {{33, 7}}, "fault 2 at 33: 7"},
      {"a long packet of negative length", {{63, 0xFF}}, "fault 2 at 63: -16777187"},
      {"a long packet ending in its box", {{66, 16}}, "fault 2 at 63: 16"},
      {"the flag's length bits past the file", {{44, 0xDD}},
       "raster at byte 61 needs 65537 bytes, but the file ends at byte 103"},
      {"pre after the preamble", {{31, 0xF7}}, "command 247 at 31"},
      {"an undefined command", {{31, 0xFF}}, "command 255 at 31"},
      {"an xxx4 of negative length", {{21, 0xF3}, {22, 0xFF}}, "special of length -10395037 at 21"},
      {"an xxx4 too long", {{21, 0xF3}},
       "special's text at byte 26 needs 56713827 bytes, but the file ends at byte 103"},
      {"a byte after post", {{102, 0}}, "padding ends before 103"},
  };
  for (const Case& k : cases) {
    Bytes b = EveryCommand();
    for (auto [at, v] : k.patches) b[at] = v;
    EXPECT_EQ(Walk(b), k.ended) << k.what;
  }
}

}  // namespace
