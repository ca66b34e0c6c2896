#include "support/VFFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/util/TestUtil.h"
#include "tests/util/VirtualFont.h"

namespace {

using Bytes = std::vector<uint8_t>;
using VFFormat::Fault;

std::string Text(std::span<const uint8_t> s) { return std::string(s.begin(), s.end()); }

// A file with both kinds of font definition and of packet. The places of
// its fields:
//   0 pre, 1 id, 2 comment length, 3 comment "VF", 5 check sum, 9 design size;
//  13 fnt_def2: 14 number, 16 check sum, 20 size, 24 design size, 28 lengths,
//     30 area "ab" and name "cmr";
//  35 fnt_def4: 36 number -2, 40 check sum, 44 size, 48 design size,
//     52 lengths, 54 name "x";
//  55 a short packet of 3 bytes: 56 code 'A', 57 width, 60 commands;
//  63 long_char: 64 length 2, 68 code 300, 72 width -5, 76 commands;
//  78 post and a byte of padding.
Bytes Sample() {
  FontTest::VFBuilder b;
  b.Pre("VF", 0x12345678, 10 << 20);
  b.Byte(VFFormat::kFntDef1 + 1);
  b.Num(300, 2);
  b.Num(int32_t(0xCAFEF00D), 4);
  b.Num(1 << 19, 4);
  b.Num(5 << 20, 4);
  b.Byte(2);
  b.Byte(3);
  for (char c : std::string("abcmr")) b.Byte(c);
  b.Byte(VFFormat::kFntDef4);
  b.Num(-2, 4);
  b.Num(0, 4);
  b.Num(1 << 20, 4);
  b.Num(10 << 20, 4);
  b.Byte(0);
  b.Byte(1);
  b.Byte('x');
  b.Short('A', 0xABCDEF, {128, 'A', 141});
  b.Byte(VFFormat::kLongChar);
  b.Num(2, 4);
  b.Num(300, 4);
  b.Num(-5, 4);
  b.Byte(171);
  b.Byte(65);
  b.Post();
  return b.bytes;
}

Bytes Patch(Bytes b, size_t at, std::vector<uint8_t> with) {
  std::copy(with.begin(), with.end(), b.begin() + long(at));
  return b;
}

TEST(VFFormatTest, ReadsEveryPartOfAGoodFile) {
  const Bytes vf = Sample();
  ASSERT_EQ(vf.size(), 80u);
  const VFFormat::File f = VFFormat::Read(vf);
  EXPECT_EQ(Text(f.preamble.comment), "VF");
  EXPECT_EQ(f.preamble.checksum, 0x12345678u);
  EXPECT_EQ(f.preamble.designsize, 10 << 20);

  ASSERT_EQ(f.fonts.size(), 2u);
  const VFFormat::FontDef& a = f.fonts[0];
  EXPECT_EQ(a.at, 13u);
  EXPECT_EQ(a.number, 300);
  EXPECT_EQ(a.checksum, 0xCAFEF00Du);
  EXPECT_EQ(a.scaledsize, 1 << 19);
  EXPECT_EQ(a.designsize, 5 << 20);
  EXPECT_EQ(a.Area(), "ab");
  EXPECT_EQ(a.Name(), "cmr");
  const VFFormat::FontDef& x = f.fonts[1];
  EXPECT_EQ(x.at, 35u);
  EXPECT_EQ(x.number, -2);  // four bytes of number are signed
  EXPECT_EQ(x.Area(), "");
  EXPECT_EQ(x.Name(), "x");

  ASSERT_EQ(f.packets.size(), 2u);
  const VFFormat::Packet& s = f.packets[0];
  EXPECT_FALSE(s.head.longform);
  EXPECT_EQ(s.head.at, 55u);
  EXPECT_EQ(s.head.length, 3);
  EXPECT_EQ(s.head.code, uint32_t('A'));
  EXPECT_EQ(s.head.width, 0xABCDEF);  // three bytes of width are unsigned
  EXPECT_EQ(s.commands.size(), 3u);
  EXPECT_EQ(s.commands.data(), vf.data() + 60);
  const VFFormat::Packet& l = f.packets[1];
  EXPECT_TRUE(l.head.longform);
  EXPECT_EQ(l.head.at, 63u);
  EXPECT_EQ(l.head.code, 300u);
  EXPECT_EQ(l.head.width, -5);
  EXPECT_EQ(Text(l.commands), "\xab" "A");

  EXPECT_EQ(f.post, 78u);
  EXPECT_TRUE(f.padded);
}

// A file cut anywhere before its postamble fails in the field it is cut
// in, naming where that field starts and where the bytes end.
TEST(VFFormatTest, EveryCutNamesItsField) {
  const Bytes vf = Sample();
  const std::vector<TestUtil::Cut> cuts = {
      {0, "pre at byte 0"},
      {1, "pre's identification byte at byte 1"},
      {2, "pre's comment length at byte 2"},
      {4, "pre's comment at byte 3"},
      {6, "pre's check sum at byte 5"},
      {12, "pre's design size at byte 9"},
      {13, "command at byte 13"},
      {15, "font definition's number at byte 14"},
      {17, "font definition's check sum at byte 16"},
      {22, "font definition's size at byte 20"},
      {26, "font definition's design size at byte 24"},
      {29, "font definition's name lengths at byte 28"},
      {33, "font definition's name at byte 30"},
      {37, "font definition's number at byte 36"},
      {55, "command at byte 55"},
      {56, "packet's character code at byte 56"},
      {58, "packet's width at byte 57"},
      {61, "packet's commands at byte 60"},
      {65, "packet's length at byte 64"},
      {70, "packet's character code at byte 68"},
      {74, "packet's width at byte 72"},
      {77, "packet's commands at byte 76"},
      {78, "command at byte 78"},
  };
  for (const TestUtil::Cut& c : cuts) {
    try {
      VFFormat::Read(Bytes(vf.begin(), vf.begin() + long(c.at)));
      ADD_FAILURE() << "no error at cut " << c.at;
    } catch (const ByteReader::Truncated& e) {
      EXPECT_TRUE(TestUtil::NamesCut(e.what(), c.field, c.at, "")) << c.at << ": " << e.what();
    }
  }
  // The padding is no field: a file ending right after post is whole.
  EXPECT_TRUE(VFFormat::Read(Bytes(vf.begin(), vf.begin() + 79)).padded);
}

// Bytes that are there but wrong: the fault, the byte it names and the
// value found there.
TEST(VFFormatTest, DamageNamesWhatIsWrongAndWhere) {
  const Bytes vf = Sample();
  struct Case {
    Bytes file;
    Fault fault;
    size_t at;
    int64_t value;
    std::string what;
  } cases[] = {
      {Patch(vf, 0, {VFFormat::kPost}), Fault::kNotPre, 0, VFFormat::kPost, "the first byte is 248, not pre"},
      {Patch(vf, 1, {131}), Fault::kId, 1, 131, "the identification byte at byte 1 is 131, not 202"},
      {Patch(vf, 64, {255, 255, 255, 254}), Fault::kNegativeLength, 64, -2,
       "the packet's length at byte 64 is negative"},
      {Patch(vf, 55, {250}), Fault::kCommand, 55, 250, "the command 250 at byte 55"},
      // Font definitions come before the first packet.
      {Patch(vf, 63, {VFFormat::kFntDef1}), Fault::kCommand, 63, VFFormat::kFntDef1, "the command 243 at byte 63"},
  };
  for (const Case& c : cases) {
    try {
      VFFormat::Read(c.file);
      ADD_FAILURE() << "no fault for " << c.what;
    } catch (const VFFormat::BadFile& e) {
      EXPECT_EQ(e.fault, c.fault) << e.what();
      EXPECT_EQ(e.at, c.at) << e.what();
      EXPECT_EQ(e.value, c.value) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(c.what, 0), 0u) << e.what();
    }
  }
  // A byte other than post after the postamble's: reading stops there.
  const Bytes junk = Patch(vf, 79, {0});
  ByteReader::Cursor in(junk, 79);
  EXPECT_FALSE(VFFormat::ReadPostamble(in));
  EXPECT_EQ(in.pos(), 80u);
  EXPECT_FALSE(VFFormat::Read(junk).padded);
}

// The kinds of command byte after the preamble.
TEST(VFFormatTest, CommandBytesBeginTheirParts) {
  using VFFormat::Kind;
  EXPECT_EQ(VFFormat::KindOf(0), Kind::kPacket);
  EXPECT_EQ(VFFormat::KindOf(VFFormat::kMaxShortPacket), Kind::kPacket);
  EXPECT_EQ(VFFormat::KindOf(VFFormat::kLongChar), Kind::kPacket);
  EXPECT_EQ(VFFormat::KindOf(VFFormat::kFntDef1), Kind::kFontDef);
  EXPECT_EQ(VFFormat::KindOf(VFFormat::kFntDef4), Kind::kFontDef);
  EXPECT_EQ(VFFormat::KindOf(VFFormat::kPost), Kind::kPost);
  for (int op : {247, 249, 255}) EXPECT_EQ(VFFormat::KindOf(uint8_t(op)), Kind::kOther) << op;
}

}  // namespace
