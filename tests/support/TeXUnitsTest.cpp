#include <gtest/gtest.h>

#include "support/TeXUnits.h"

namespace {

using TeXUnits::Unit;

// Each unit's size: units in an inch from its exact ratio, and its whole
// scaled points as the page tools' options take them (rounded, an inch
// cut to 4736286).
TEST(TeXUnitsTest, SizesOfEveryUnit) {
  struct Case {
    const char* name;
    Unit unit;
    double perInch;
    int32_t wholeScaled;
  } cases[] = {{"pt", Unit::pt, 72.27, 65536},          {"pc", Unit::pc, 6.0225, 786432},
               {"in", Unit::in, 1, 4736286},            {"bp", Unit::bp, 72, 65782},
               {"cm", Unit::cm, 2.54, 1864680},         {"mm", Unit::mm, 25.4, 186468},
               {"dd", Unit::dd, 67.54151050080776, 70124}, {"cc", Unit::cc, 5.628459208400646, 841489},
               {"sp", Unit::sp, 4736286.72, 1}};
  for (const Case& c : cases) {
    EXPECT_STREQ(TeXUnits::Name(c.unit), c.name);
    EXPECT_EQ(TeXUnits::PerInch(c.unit), c.perInch) << c.name;
    EXPECT_EQ(TeXUnits::WholeScaled(c.unit), c.wholeScaled) << c.name;
    ASSERT_TRUE(TeXUnits::Find(c.name)) << c.name;
    EXPECT_EQ(*TeXUnits::Find(c.name), c.unit) << c.name;
  }
}

// A unit is exactly two lower-case letters; FindAt reads the two
// characters at a place of a longer text and refuses a text that ends
// sooner.
TEST(TeXUnitsTest, FindsOnlyWholeNames) {
  for (const char* bad : {"", "p", "PT", "Pt", "ptx", "px", "em", "true"})
    EXPECT_FALSE(TeXUnits::Find(bad)) << bad;
  EXPECT_EQ(TeXUnits::FindAt("cm,-3in"), Unit::cm);
  EXPECT_EQ(TeXUnits::FindAt("inches"), Unit::in);
  EXPECT_FALSE(TeXUnits::FindAt("c"));
  EXPECT_FALSE(TeXUnits::FindAt(""));
  EXPECT_FALSE(TeXUnits::FindAt("xy"));
}

}  // namespace
