// Shape tables of glyph encodings: the shipped one reads whole, a file
// without a table has no shapes, and a damaged table is refused with the
// reason rather than drawing glyphs out of all proportion.
#include <gtest/gtest.h>

#include <string>

#include "tests/util/TestUtil.h"
#include "viewer/GlyphShapes.h"

namespace {

const std::string kVector = "/TestGlyphs [\n/parenleft /parenleft\n] def\n";

TEST(GlyphShapesTest, ReadsEachCodesScalesAndShiftsInEms) {
  GlyphShapes::Table t;
  std::string error;
  ASSERT_TRUE(GlyphShapes::Parse(kVector + "% codes\n/TestShapes [\n1 1.1 2.5 0 -286.6\n194 1.3 2.5 12 -2271.4\n] def\n",
                                 t, error))
      << error;
  EXPECT_FALSE(t[0]);
  ASSERT_TRUE(t[1]);
  EXPECT_DOUBLE_EQ(t[1]->sx, 1.1);
  EXPECT_DOUBLE_EQ(t[1]->sy, 2.5);
  EXPECT_DOUBLE_EQ(t[1]->dx, 0);
  EXPECT_DOUBLE_EQ(t[1]->dy, -0.2866);
  ASSERT_TRUE(t[194]);
  EXPECT_DOUBLE_EQ(t[194]->dx, 0.012);
  // No table at all: nothing is shaped.
  EXPECT_TRUE(GlyphShapes::Parse(kVector, t, error));
  for (const auto& s : t) EXPECT_FALSE(s);
}

TEST(GlyphShapesTest, ADamagedTableIsRefusedWithItsReason) {
  struct Case {
    const char* table;
    const char* reason;
  } cases[] = {
      {"1 1.1 2.5 0\n] def\n", "not all of its five numbers"},
      {"1 1.1 two 0 0\n] def\n", "not a number: two"},
      {"256 1 1 0 0\n] def\n", "no character code"},
      {"-1 1 1 0 0\n] def\n", "no character code"},
      {"1.5 1 1 0 0\n] def\n", "no character code"},
      {"1 0 1 0 0\n] def\n", "character 1 is out of bounds"},
      {"1 1 1e9 0 0\n] def\n", "character 1 is out of bounds"},
      {"1 1 1 0 nan\n] def\n", "not a number: nan"},
      {"1 1 1 0 0\n", "no end"},
  };
  for (const auto& c : cases) {
    GlyphShapes::Table t;
    std::string error;
    EXPECT_FALSE(GlyphShapes::Parse(kVector + "/TestShapes [\n" + c.table, t, error)) << c.table;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.table << ": " << error;
    for (const auto& s : t) EXPECT_FALSE(s) << c.table;
  }
}

}  // namespace
