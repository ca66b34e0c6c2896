#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/Maths.h"

namespace {

using namespace Platform::Maths;

// The functions are the mathematics library's own, taken when first
// called: each must answer what the library answers, bit for bit, with
// its arguments in their places (atan2 and pow are not symmetric).
bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(MathsTest, AnswersTheLibrarysValuesBitForBit) {
  const double values[] = {0.0, -0.0, 0.5, -0.5, 1.5, -2.5, 2.4, 0.49999999999999994,
                           3.0, -7.25, 1e300, -1e-300, 4503599627370497.0, 123.456};
  for (double x : values) {
    EXPECT_TRUE(Same(Floor(x), std::floor(x))) << x;
    EXPECT_TRUE(Same(Round(x), std::round(x))) << x;
    EXPECT_EQ(LRound(std::fmod(x, 1e15)), std::lround(std::fmod(x, 1e15))) << x;
    EXPECT_TRUE(Same(Sqrt(std::fabs(x)), std::sqrt(std::fabs(x)))) << x;
    EXPECT_TRUE(Same(Tan(x), std::tan(x))) << x;
    double s = 0, c = 0;
    SinCos(x, s, c);
    EXPECT_TRUE(Same(s, std::sin(x)) && Same(c, std::cos(x))) << x;
    for (double y : {360.0, -3.0, 0.75, 2.4}) {
      EXPECT_TRUE(Same(Atan2(x, y), std::atan2(x, y))) << x << " " << y;
      EXPECT_TRUE(Same(Atan2(y, x), std::atan2(y, x))) << y << " " << x;
      EXPECT_TRUE(Same(Fmod(x, y), std::fmod(x, y))) << x << " " << y;
      EXPECT_TRUE(Same(Pow(std::fabs(x), y), std::pow(std::fabs(x), y))) << x << " " << y;
      EXPECT_TRUE(Same(Pow(std::fabs(y), x), std::pow(std::fabs(y), x))) << y << " " << x;
    }
  }
}

TEST(MathsTest, NotANumberStaysOne) {
  EXPECT_TRUE(std::isnan(Sqrt(-1.0)));
  EXPECT_TRUE(std::isnan(Fmod(1.0, 0.0)));
  EXPECT_TRUE(std::isnan(Round(NAN)));
}

}  // namespace
