// The forms of a Type 1 font file: a PFB file's segments are joined and
// their headers checked against the file (a damaged file is refused with
// a reason, never read past its end), other files are taken as they are;
// the encryption round-trips and the eexec section's start is found.
#include "document/Type1File.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace T1 = Platform::Type1File;

// A PFB segment header of a kind and length.
std::string Header(int kind, size_t length) {
  std::string h = {char(0x80), char(kind)};
  for (int i = 0; i < 4; ++i) h += char((length >> (8 * i)) & 0xFF);
  return h;
}

const std::string kEnd = {char(0x80), char(3)};

TEST(Type1File, PFBSegmentsAreJoinedInOrder) {
  const std::string clear = "%!FontType1\rcurrentfile eexec\r", binary = std::string("\x01\x80\x00\xFF", 4),
                    trailer = "0000\rcleartomark\r";
  const std::string file = Header(1, clear.size()) + clear + Header(2, binary.size()) + binary +
                           Header(1, trailer.size()) + trailer + kEnd + "ignored after the end";
  T1::Program p;
  std::string error;
  ASSERT_TRUE(T1::Unwrap(file, p, error)) << error;
  EXPECT_TRUE(p.segmented);
  EXPECT_EQ(p.bytes, clear + binary + trailer);
  ASSERT_EQ(p.segments.size(), 3u);
  EXPECT_EQ(p.segments[1].kind, T1::Program::kBinary);
  EXPECT_EQ(p.segments[1].start, clear.size());
  EXPECT_EQ(p.segments[1].end, clear.size() + binary.size());

  // No end marker: the file's end ends it.
  ASSERT_TRUE(T1::Unwrap(Header(1, 3) + "abc", p, error)) << error;
  EXPECT_EQ(p.bytes, "abc");

  // Not a PFB file: the bytes as they are.
  ASSERT_TRUE(T1::Unwrap(clear, p, error));
  EXPECT_FALSE(p.segmented);
  EXPECT_EQ(p.bytes, clear);
}

TEST(Type1File, DamagedPFBFilesAreRefusedWithAReason) {
  struct Case {
    std::string file, reason;
  };
  const Case cases[] = {
      {Header(1, 3) + "abc" + Header(2, 100) + std::string(10, 'x'),
       "truncated segment 2 of the PFB file: 100 bytes announced, 10 there"},
      {Header(1, 3) + "abc" + "X" + Header(2, 1) + "y", "invalid marker at segment 2"},
      {Header(7, 1) + "a", "unknown kind 7 of segment 1"},
      {Header(1, 1) + "a" + std::string{char(0x80), char(2), char(5)}, "truncated header of segment 2"},
      {Header(2, 0xFFFFFFFFu), "truncated segment 1"},
  };
  for (const Case& c : cases) {
    T1::Program p;
    std::string error;
    EXPECT_FALSE(T1::Unwrap(c.file, p, error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(Type1File, EncryptionRoundTripsAndTheEexecSectionIsFound) {
  const std::string plain = std::string("\0\0\0\0dup /Private 8 dict", 24);
  const std::string cipher = T1::Encrypt(plain, T1::kEexecKey);
  EXPECT_NE(cipher, plain);
  EXPECT_EQ(T1::Decrypt(cipher, T1::kEexecKey), plain);
  EXPECT_EQ(T1::Decrypt(T1::Encrypt(plain, T1::kCharStringKey), T1::kCharStringKey), plain);

  struct Case {
    std::string text;
    size_t start;
    bool hex;
  };
  const Case cases[] = {
      {"eexec\r\n  D9a0 77", 9, true},
      {"eexec\n\xD9\x01\x02\x03", 6, false},
      {"eexec 12G4", 6, false},
      {"eexec\n", 6, true},  // nothing after it: nothing speaks against hexadecimal
  };
  for (const Case& c : cases) {
    bool hex = !c.hex;
    EXPECT_EQ(T1::EexecStart(c.text, 5, hex), c.start) << c.text;
    EXPECT_EQ(hex, c.hex) << c.text;
  }
  EXPECT_EQ(T1::StandardName('A'), "A");
  EXPECT_EQ(T1::StandardName(0xE8), "Lslash");
  EXPECT_EQ(T1::StandardName(0x80), "");
}

}  // namespace
