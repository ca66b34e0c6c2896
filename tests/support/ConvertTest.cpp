/*
 * Conversions are checked in both directions: octal, hexadecimal and decimal text to numbers, and
 * numbers to padded text. The parsers tested here return whether they took the text and write the
 * value through a reference, so the tests also look at that variable after a refusal. Reals are
 * compared bit for bit with strtod, first on chosen texts and then on a long run of generated
 * ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "support/Convert.h"

namespace {

// Each text goes through both parsers, so one row shows where the bases part. "10000" is 4096 in
// octal but 65536 in hexadecimal, one more than 16 bits hold.
TEST(ConvertTest, TextToNumber) {
  const struct {
    const char* text;
    bool oct, hex;
    uint16_t octValue, hexValue;
  } cases[] = {
      {" 1f", false, true, 0, 31},
      {"1f ", false, false, 0, 0},  // trailing blanks are not allowed
      {"10000", true, false, 4096, 0},  // beyond 16 bits in hexadecimal only
      {"", false, false, 0, 0},
      {"   ", false, false, 0, 0},
      {"377", true, true, 255, 0x377},
      {"8", false, true, 0, 8},
      {"FFFF", false, true, 0, 65535},
      {"ffff", false, true, 0, 65535},
      {"177777", true, false, 65535, 0},
      {"200000", false, false, 0, 0},  // beyond 16 bits in both bases
      {"-1", false, false, 0, 0},
      {"+1", false, false, 0, 0},
      {"0x1f", false, false, 0, 0},
      {"1 2", false, false, 0, 0},
      {"g", false, false, 0, 0},
      {"0000000000000000001", true, true, 1, 1},  // leading zeros are no overflow
  };
  for (const auto& c : cases) {
    // 4242 is no expected value in the table, so a write by a failing call would show.
    uint16_t n = 4242;
    EXPECT_EQ(Convert::StrToOct(c.text, n), c.oct) << c.text;
    EXPECT_EQ(n, c.oct ? c.octValue : 4242) << c.text;  // untouched on failure
    // The octal call may have stored its result, as 4096 for "10000", which would spoil the check
    // that a refused hexadecimal text writes nothing.
    n = 4242;
    EXPECT_EQ(Convert::StrToHex(c.text, n), c.hex) << c.text;
    EXPECT_EQ(n, c.hex ? c.hexValue : 4242) << c.text;
  }
  uint16_t n = 0;
  // The table's " 1f" fails in octal because of its f, so the leading blank is tried here with
  // octal digits.
  ASSERT_TRUE(Convert::StrToOct(" 377", n));
  EXPECT_EQ(n, 255);
  // The text ends at its first zero byte.
  ASSERT_TRUE(Convert::StrToHex(std::string("1f\0zz", 5), n));
  // The length 5 puts the zero byte and both z's into the string; reading past the zero byte would
  // meet a z and fail.
  EXPECT_EQ(n, 31);
}

// Eight digits fill all 32 bits and are taken as a bit pattern, so "FFFFFFFF" is -1. A ninth
// significant digit is refused.
TEST(ConvertTest, HexLong) {
  int32_t n = 7;
  ASSERT_TRUE(Convert::StrToHexLong("FFFFFFFF", n));
  EXPECT_EQ(n, -1);
  ASSERT_TRUE(Convert::StrToHexLong("4b585354", n));
  EXPECT_EQ(uint32_t(n), 0x4B585354u);
  EXPECT_FALSE(Convert::StrToHexLong("100000000", n));
  EXPECT_FALSE(Convert::StrToHexLong("", n));
  EXPECT_EQ(uint32_t(n), 0x4B585354u);
}

TEST(ConvertTest, NumberToText) {
  const struct {
    bool hex;
    uint32_t n;
    // The least number of digits, filled up with zeros: 7 at width 3 is "007".
    uint16_t width;
    // The most characters allowed. A number that needs more becomes that many stars: 4096 is
    // "10000" in octal, so size 3 gives "***".
    size_t size;
    const char* text;
  } cases[] = {
      {false, 65, 3, 16, "101"},
      {false, 7, 3, 16, "007"},
      {false, 0, 0, 16, "0"},
      {false, 65535, 0, 16, "177777"},
      {true, 8, 0, 16, "8"},
      {true, 255, 0, 1, "*"},
      {true, 255, 0, 2, "FF"},
      {true, 0xABCD, 6, 16, "00ABCD"},
      {true, 0x12345, 0, 16, "2345"},  // taken modulo 65536
      {true, 5, 8, 4, "0005"},  // the width is limited by the size
      {false, 4096, 2, 3, "***"},
  };
  for (const auto& c : cases) {
    std::string s = c.hex ? Convert::HexToStr(c.n, c.width, c.size)
                          : Convert::OctToStr(c.n, c.width, c.size);
    EXPECT_EQ(s, c.text) << c.n;
  }
}

// Reals: the syntax, and the value bit for bit the nearest double, as
// strtod gives it, whichever way it is worked out.
uint64_t BitsOf(double x) {
  // Comparing bits tells -0 from 0, which == on doubles would not.
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Acceptance is spelled out for each text because strtod is more lenient: it also takes "inf",
// "0x10" and leading blanks. Underflow as in "1e-400" is accepted, overflow as in "1e400" is not.
TEST(ConvertTest, TextToReal) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"0.5", true},   {"-0", true},     {"+1.25", true},  {".5", true},    {"5.", true},
      {"1e3", true},   {"1E-3", true},   {"2.5e+2", true}, {"0.1", true},   {"-123.456", true},
      {"9007199254740993", true},        // beyond 2^53: the exact digits round
      {"123456789012345678901234567890", true},
      {"1e22", true},  {"1e23", true},   {"3e-22", true},  {"3e-23", true}, {"1e-400", true},
      {"0e99999999999", true},           {"0.000000000000000000000000001", true},
      {"", false},     {"-", false},     {".", false},     {"e5", false},   {"1e", false},
      {"1e+", false},  {"1.2.3", false}, {"1 ", false},    {" 1", false},   {"0x10", false},
      {"inf", false},  {"nan", false},   {"1e400", false}, {"--1", false},  {"1,5", false},
  };
  for (const auto& c : cases) {
    double x = 42.0;
    EXPECT_EQ(Convert::StrToReal(c.text, x), c.ok) << c.text;
    if (c.ok)
      EXPECT_EQ(BitsOf(x), BitsOf(std::strtod(c.text, nullptr))) << c.text;
    else
      EXPECT_EQ(x, 42.0) << c.text;
  }
}

TEST(ConvertTest, TextToRealMatchesStrtodOnManyShortNumbers) {
  // The fixed seed repeats the same texts on every run, so a mismatch can be reproduced.
  std::mt19937_64 rng(20261216);
  for (int n = 0; n < 200000; ++n) {
    std::string text;
    if (rng() % 4 == 0) text += rng() % 2 ? '-' : '+';
    const int intDigits = int(rng() % 10), fracDigits = int(rng() % 12);
    for (int k = 0; k < intDigits; ++k) text += char('0' + rng() % 10);
    // A text needs at least one digit, since "." alone is refused. With no digits drawn for either
    // part, the max below still adds one, as in ".7".
    if (fracDigits > 0 || intDigits == 0) {
      text += '.';
      for (int k = 0; k < std::max(fracDigits, 1); ++k) text += char('0' + rng() % 10);
    }
    // Exponents run from -30 to 30. The cast comes before the subtraction, which would wrap in the
    // generator's unsigned type.
    if (rng() % 3 == 0) text += "e" + std::to_string(int(rng() % 61) - 30);
    double x = 0;
    ASSERT_TRUE(Convert::StrToReal(text, x)) << text;
    ASSERT_EQ(BitsOf(x), BitsOf(std::strtod(text.c_str(), nullptr))) << text;
  }
}

}  // namespace
