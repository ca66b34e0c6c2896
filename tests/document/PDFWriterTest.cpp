// The PDF writer's numbers and its outline glyphs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "document/PDF.h"
#include "tests/util/TestUtil.h"

namespace {

using Platform::PDFDocument;

const char* const kNimbusRoman = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
const char* const kNimbusSans = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";

// What the numbers of the files written so far were: four decimals as
// printf rounds them, trailing zeros and point dropped, tiny values 0.
std::string Reference(double x) {
  if (x > -0.00005 && x < 0.00005) return "0";
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.4f", x);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// Pixels packed a bit each for image masks and one-bit images: a one-bit
// image's bits copied whole bytes at a time or bit by bit when the part
// starts inside a byte, the bits past its right edge clear, and other
// depths set where darker than middle gray.
TEST(PDFWriterTest, PixelsArePackedEightToAByteLeftmostHighest) {
  using Platform::Image;
  using Platform::MakeRect;
  Image bits(16, 2, 1);
  for (auto [x, y] : {std::pair{0, 0}, {9, 0}, {12, 0}, {3, 1}, {4, 1}}) bits.Set(x, y, Platform::kBlack);
  Image gray(9, 1, 8);
  gray.Set(0, 0, Platform::GrayColour(127));
  gray.Set(1, 0, Platform::GrayColour(128));
  gray.Set(8, 0, Platform::kBlack);
  Image colour(3, 1, 32);
  colour.Set(0, 0, Platform::MakeColour(255, 0, 0));
  colour.Set(1, 0, Platform::MakeColour(0, 255, 0));
  colour.Set(2, 0, Platform::MakeColour(0, 0, 255));
  struct Case {
    const char* what;
    const Image& image;
    Platform::Rect r;
    std::string packed;
  } cases[] = {
      {"whole bytes", bits, MakeRect(0, 0, 10, 2), std::string("\x80\x40\x18\x00", 4)},
      {"inside a byte", bits, MakeRect(3, 0, 13, 2), std::string("\x02\x40\xC0\x00", 4)},
      {"one row", bits, MakeRect(8, 1, 16, 2), std::string("\x00", 1)},
      {"gray", gray, gray.Bounds(), std::string("\x80\x80", 2)},
      {"colour", colour, colour.Bounds(), std::string("\xA0", 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(Platform::PackedBits(c.image, c.r), c.packed) << c.what;
}

TEST(PDFWriterTest, NumbersAreWrittenAsFourDecimalsRoundedAsPrintfDoes) {
  const double cases[] = {
      0, -0.0, 1, -1, 72, 741.6898, 13.9477, -502, 0.00004, -0.00004, 0.00005, -0.00005, 0.00015, 0.99995,
      -0.99995, 1.03125, 1.09375, -2.03125, 0.5, 2.5, 1e-9, 123456789.123456, 9007199254740992.0,
      -9007199254740994.0, 1e300, -1e300, 612, 595.2756, 841.8898, 1.0 / 3, 2.0 / 3, 1e-4, 5e-5 + 1e-12,
      // Around the largest numbers rounded in fixed point, and decimal
      // ties that a double holds just above or below.
      999999.99995, 999999.99994, 1000000.00005, -999999.99995, 12.34565, 1.00005, 2.00015, 0.00025,
      -0.00035, 9.96264, 741.92985, 87.00005,
  };
  for (double x : cases) {
    EXPECT_EQ(PDFDocument::Num(x), Reference(x)) << x;
    std::string appended = "[";
    PDFDocument::AppendNum(appended, x);
    EXPECT_EQ(appended, "[" + Reference(x)) << x;
  }
  // Page coordinates and scales: many values on both sides of each tie.
  for (int k = -200000; k <= 200000; k += 7) {
    double x = k / 16.0 + k * 1e-7;
    ASSERT_EQ(PDFDocument::Num(x), Reference(x)) << x;
    ASSERT_EQ(PDFDocument::Num(x * 0.24), Reference(x * 0.24)) << x * 0.24;
  }
}

class PDFGlyphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kNimbusRoman, R_OK) != 0) KX_MISSING() << "fonts-urw-base35 is not installed";
    file_.reset(std::tmpfile());
    ASSERT_TRUE(file_);
    pdf_ = std::make_unique<PDFDocument>(file_.get(), "glyphs", "Kxtest");
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, std::fclose};
  std::unique_ptr<PDFDocument> pdf_;
};

// A glyph is found again by its index, but only under the name it was
// first asked by: an index asked under another name is that name's glyph.
TEST_F(PDFGlyphTest, GlyphsAreFoundAgainByIndexAndName) {
  PDFDocument::GlyphRef a = pdf_->OutlineGlyph(kNimbusRoman, 34, "A", 'A');
  ASSERT_GE(a.font, 0);
  EXPECT_NEAR(a.advance, 0.722, 0.001);
  PDFDocument::GlyphRef again = pdf_->OutlineGlyph(kNimbusRoman, 34, "A", 'A');
  EXPECT_EQ(again.font, a.font);
  EXPECT_EQ(again.code, a.code);
  PDFDocument::GlyphRef b = pdf_->OutlineGlyph(kNimbusRoman, 34, "B", 'B');
  ASSERT_GE(b.font, 0);
  EXPECT_NE(b.code, a.code);
  EXPECT_NEAR(b.advance, 0.667, 0.001);
  // The same name under another index is the same glyph.
  PDFDocument::GlyphRef elsewhere = pdf_->OutlineGlyph(kNimbusRoman, 7, "A", 'A');
  EXPECT_EQ(elsewhere.code, a.code);
  // Names the file lacks, indexes past the table, files that are no fonts.
  EXPECT_LT(pdf_->OutlineGlyph(kNimbusRoman, 35, "no-such-glyph", 0).font, 0);
  EXPECT_EQ(pdf_->OutlineGlyph(kNimbusRoman, 1u << 20, "C", 'C').font, a.font);
  EXPECT_LT(pdf_->OutlineGlyph("/no/such/font.t1", 34, "A", 'A').font, 0);
  // After another file, the first one's glyphs are still its own.
  EXPECT_EQ(pdf_->OutlineGlyph(kNimbusRoman, 34, "B", 'B').code, b.code);
  pdf_->AddPage(612, 792, "", {}, {a.font});
  EXPECT_TRUE(pdf_->Finish());
}

// The codes of a file's glyphs: first the 91 that a string of the page's
// content holds as they are, then the others; a sized font over the same
// codes has widths of its own where they are set.
TEST_F(PDFGlyphTest, CodesArePrintableFirstAndSizedFontsShareThem) {
  const char* const names[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                               "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
  const char* const more[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                              "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
                              "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
                              "comma", "period", "colon", "semicolon", "hyphen", "exclam", "question",
                              "quoteleft", "quoteright", "parenleft", "parenright", "bracketleft",
                              "bracketright", "slash", "asterisk", "plus", "equal", "less", "greater",
                              "numbersign", "dollar", "percent", "ampersand", "at", "fi", "fl", "dagger",
                              "daggerdbl", "section", "paragraph", "bullet"};
  std::vector<std::string> all(std::begin(names), std::end(names));
  all.insert(all.end(), std::begin(more), std::end(more));
  ASSERT_GT(all.size(), 92u);
  int font = -1;
  for (size_t i = 0; i < all.size(); ++i) {
    PDFDocument::GlyphRef g = pdf_->OutlineGlyph(kNimbusRoman, unsigned(1000 + i), all[i], 0);
    ASSERT_GE(g.font, 0) << all[i];
    if (i == 0) font = g.font;
    EXPECT_EQ(g.font, font);
    bool plain = g.code > ' ' && g.code < 127 && g.code != '(' && g.code != ')' && g.code != '\\';
    EXPECT_EQ(plain, i < 91) << all[i] << " " << int(g.code);
  }
  int sized = pdf_->SizedFont(font, 9.96264);
  EXPECT_NE(sized, font);
  EXPECT_EQ(pdf_->SizedFont(font, 9.96264), sized);
  const int other = pdf_->SizedFont(font, 12);
  EXPECT_NE(other, sized);
  const uint8_t a = pdf_->OutlineGlyph(kNimbusRoman, 1000, "A", 0).code;
  EXPECT_EQ(pdf_->SizedWidth(sized, a, 731), 731);
  EXPECT_EQ(pdf_->SizedWidth(sized, a, 730), 731);  // the first width stays
  pdf_->AddPage(612, 792, "", {}, {font, sized, other});
  ASSERT_TRUE(pdf_->Finish());
  std::fflush(file_.get());
  std::rewind(file_.get());
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_.get())) > 0;) text.append(buf, n);
  // The font over the subset from code 1 (the first code past the
  // printable ones) to "~", with the file's width for "A" (code 33); the
  // sized font with only "A", at its own width; the other sized font,
  // which has no widths, with no codes.
  std::vector<std::string> widths;
  for (size_t at = 0; (at = text.find("/Widths [", at)) != std::string::npos;) {
    size_t from = text.rfind("/FirstChar", at);
    at = text.find(']', at);
    widths.push_back(text.substr(from, at + 1 - from));
  }
  ASSERT_EQ(widths.size(), 3u);
  EXPECT_EQ(widths[0].substr(0, 36), "/FirstChar 1 /LastChar 126 /Widths [");
  EXPECT_NE(widths[0].find(" 0 0 0 722 667 "), std::string::npos);  // 30-32 unused, then A and B
  EXPECT_EQ(widths[1], "/FirstChar 33 /LastChar 33 /Widths [731 ]");
  EXPECT_EQ(widths[2], "/FirstChar 1 /LastChar 1 /Widths [0 ]");
  EXPECT_NE(text.find("/Differences [1 /"), std::string::npos);
  EXPECT_NE(text.find(" 33 /A /B /C "), std::string::npos);
  EXPECT_NE(text.find("/Differences [33 /A ]"), std::string::npos);
}

// A page of glyphs from two font files, drawn from `first` and then from
// `second`: the bytes of the file.
std::string TwoFontPage(const std::string& first, const std::string& second) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
  std::string text;
  if (!file) return text;
  {
    PDFDocument pdf(file.get(), "two fonts", "Kxtest");
    const int a = pdf.OutlineGlyph(first, 34, "A", 'A').font;
    const int b = pdf.OutlineGlyph(second, 35, "B", 'B').font;
    if (a < 0 || b < 0) return text;
    pdf.AddPage(612, 792, "", {}, {a, b});
    if (!pdf.Finish()) return text;
  }
  std::rewind(file.get());
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, file.get())) > 0;) text.append(buf, n);
  return text;
}

// The same pages give the same bytes wherever the font files lie: here
// the file drawn first sorts first in one folder and last in the other.
TEST_F(PDFGlyphTest, FontFilesAreWrittenInTheOrderFirstDrawnWhereverTheyLie) {
  if (access(kNimbusSans, R_OK) != 0) KX_MISSING() << "fonts-urw-base35 is not installed";
  TestUtil::TempDir tmp;
  namespace fs = std::filesystem;
  fs::create_directory(tmp.File("one"));
  fs::create_directory(tmp.File("two"));
  fs::copy_file(kNimbusRoman, tmp.File("one/a.t1"));
  fs::copy_file(kNimbusSans, tmp.File("one/b.t1"));
  fs::copy_file(kNimbusRoman, tmp.File("two/b.t1"));
  fs::copy_file(kNimbusSans, tmp.File("two/a.t1"));
  const std::string one = TwoFontPage(tmp.File("one/a.t1"), tmp.File("one/b.t1"));
  const std::string two = TwoFontPage(tmp.File("two/b.t1"), tmp.File("two/a.t1"));
  ASSERT_NE(one, "");
  EXPECT_EQ(one, two);
  // Roman's file comes before Sans's.
  const size_t roman = one.find("+NimbusRoman-Regular"), sans = one.find("+NimbusSans-Regular");
  ASSERT_NE(roman, std::string::npos);
  ASSERT_NE(sans, std::string::npos);
  EXPECT_LT(roman, sans);
}

}  // namespace
