#include "support/ByteReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using ByteReader::Cursor;
using ByteReader::Truncated;

TEST(ByteReaderTest, ReadsBigEndianNumbersAndTexts) {
  std::vector<uint8_t> b = {0xFF, 0x80, 0x01, 0x12, 0x34, 0x56, 0x78, 'a', 'b', 0x7F};
  Cursor in(b);
  EXPECT_EQ(in.Signed(1, "a"), -1);
  EXPECT_EQ(in.Signed(2, "b"), -32767);
  EXPECT_EQ(in.Unsigned(4, "c"), 0x12345678u);
  EXPECT_EQ(in.Text(2, "d"), "ab");
  EXPECT_EQ(in.Signed(1, "e"), 127);
  EXPECT_TRUE(in.AtEnd());
  Cursor neg(b);
  EXPECT_EQ(neg.Signed(3, "f"), int32_t(0xFFFF8001u));
  Cursor quad(b, 3);
  EXPECT_EQ(quad.Signed(4, "g"), 0x12345678);
}

// Every kind of read past the end throws with the field, its position and
// where the bytes end, and leaves the position where it was.
TEST(ByteReaderTest, ReadPastTheEndNamesTheFieldAndMovesNothing) {
  std::vector<uint8_t> b = {1, 2, 3};
  struct Case {
    const char* what;
    void (*read)(Cursor&);
    const char* message;
  };
  const std::vector<Case> cases = {
      {"byte", [](Cursor& c) { c.Byte("the flag"); },
       "the flag at byte 3 needs 1 byte, but the file ends at byte 3"},
      {"unsigned", [](Cursor& c) { c.Unsigned(4, "the check sum"); },
       "the check sum at byte 3 needs 4 bytes, but the file ends at byte 3"},
      {"signed", [](Cursor& c) { c.Signed(2, "the offset"); },
       "the offset at byte 3 needs 2 bytes, but the file ends at byte 3"},
      {"take", [](Cursor& c) { c.Take(5, "the raster"); },
       "the raster at byte 3 needs 5 bytes, but the file ends at byte 3"},
      {"seek", [](Cursor& c) { c.Seek(9, "the postamble"); },
       "the postamble at byte 9 needs 1 byte, but the file ends at byte 3"},
  };
  for (const auto& k : cases) {
    Cursor in(b);
    in.Skip(3, "the start");
    try {
      k.read(in);
      ADD_FAILURE() << k.what << " did not throw";
    } catch (const Truncated& e) {
      EXPECT_STREQ(e.what(), k.message) << k.what;
    }
    EXPECT_EQ(in.pos(), 3u) << k.what;
  }
  Cursor in(b);
  EXPECT_THROW(in.Unsigned(4, "a quad"), Truncated);
  EXPECT_EQ(in.pos(), 0u);
  EXPECT_EQ(in.Unsigned(3, "three bytes"), 0x010203u);
  in.Seek(3, "the end");
  EXPECT_TRUE(in.AtEnd());
}

// A partial read takes the bytes that remain of a number cut short: the
// first byte signed when asked for, or when the number was to have four
// bytes; read whole it agrees with Signed and Unsigned.
TEST(ByteReaderTest, PartialReadTakesWhatRemains) {
  struct Case {
    std::vector<uint8_t> bytes;
    int k;
    bool sign;
    int32_t value;
  };
  const std::vector<Case> cases = {
      {{0x80, 0x01}, 3, false, 0x8001},
      {{0x80, 0x01}, 3, true, -32767},
      {{0x80, 0x01}, 4, false, -32767},
      {{0xFF}, 2, false, 255},
      {{}, 4, true, 0},
      {{0x80, 0x01, 0x02}, 2, false, 0x8001},
      {{0x80, 0x01, 0x02}, 2, true, -32767},
      {{0xFF, 0xFF, 0xFF, 0xFE, 9}, 4, false, -2},
  };
  for (const Case& c : cases) {
    Cursor in(c.bytes);
    EXPECT_EQ(in.Partial(c.k, c.sign), c.value) << c.k << " " << c.sign << " " << c.bytes.size();
    EXPECT_EQ(in.pos(), std::min(c.bytes.size(), size_t(c.k)));
  }
}

}  // namespace
