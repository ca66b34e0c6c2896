// The PDF writer's numbers and its outline glyphs.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/PDF.h"
#include "tests/util/TestUtil.h"

namespace {

using Platform::PDFDocument;

const char* const kNimbusRoman = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";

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

TEST(PDFWriterTest, NumbersAreWrittenAsFourDecimalsRoundedAsPrintfDoes) {
  const double cases[] = {
      0, -0.0, 1, -1, 72, 741.6898, 13.9477, -502, 0.00004, -0.00004, 0.00005, -0.00005, 0.00015, 0.99995,
      -0.99995, 1.03125, 1.09375, -2.03125, 0.5, 2.5, 1e-9, 123456789.123456, 9007199254740992.0,
      -9007199254740994.0, 1e300, -1e300, 612, 595.2756, 841.8898, 1.0 / 3, 2.0 / 3, 1e-4, 5e-5 + 1e-12,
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
    pdf_ = std::make_unique<PDFDocument>(file_.get(), "glyphs");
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

}  // namespace
