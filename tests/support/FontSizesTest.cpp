// The resolution a font is wanted at, and the magnification a request to
// make it names: one answer for the previewer and the converter alike.
#include <gtest/gtest.h>

#include "support/FontSizes.h"

namespace {

TEST(FontSizesTest, MagstepsWholeAndHalfElseTheFraction) {
  struct Case {
    int32_t dpi;
    const char* expr;
  } cases[] = {{360, "magstep(1.0)"},  {329, "magstep(0.5)"},  {432, "magstep(2.0)"},
               {622, "magstep(4.0)"},  {274, "magstep(-0.5)"}, {250, "magstep(-1.0)"},
               {300, "magstep(0.0)"},  {450, "1+150/300"},     {600, "2+0/300"},
               {72, "0+72/300"},       {1548, "magstep(9.0)"}, {301, "1+1/300"}};
  for (const auto& c : cases) EXPECT_EQ(FontSizes::MagStep(c.dpi, 300), c.expr) << c.dpi;
  EXPECT_EQ(FontSizes::MagStep(657, 600), "magstep(0.5)");
}

// A resolution close to a magstep size becomes that size; others stay.
TEST(FontSizesTest, ResolutionsNearAMagstepTakeIt) {
  struct Case {
    int32_t asked, used;
  } cases[] = {{329, 329}, {328, 329}, {330, 329}, {360, 360}, {432, 432}, {433, 432}, {300, 300},
               {301, 300}, {350, 350}, {1, 1},     {1548, 1548}, {1550, 1548}};
  for (const auto& c : cases) EXPECT_EQ(FontSizes::Snap(c.asked, 300), c.used) << c.asked;
}

// The magnification of \magstephalf (1095) names the half-step size at
// every resolution, as a true half step (1.0954) does; a font at its
// design size at 1200 thousandths names the whole step.
TEST(FontSizesTest, OneMagnificationNamesOneSize) {
  constexpr double kDesign = 10 * 65536.0;
  struct Case {
    double scaled, mag;
    int32_t resolution, dpi;
  } cases[] = {
      {kDesign, 1095, 300, 329},  {kDesign, 1095.4, 300, 329}, {kDesign, 1095, 600, 657},
      {kDesign, 1000, 300, 300},  {kDesign * 1.2, 1000, 300, 360}, {kDesign, 1200, 72, 86},
      {kDesign / 2, 1000, 300, 150}, {0, 1000, 300, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FontSizes::FontDPI(c.scaled, kDesign, c.mag, c.resolution), c.dpi) << c.mag << " at " << c.resolution;
  EXPECT_EQ(FontSizes::FontDPI(kDesign, 0, 1000, 300), 0);
}

}  // namespace
