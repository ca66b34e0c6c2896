// Fixed-point arithmetic: the four rounding routines against an exact
// reference, the transcendental functions against their mathematical
// values, and the random numbers.
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

#include "metafont/MFArith.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFMain.h"
#include "metafont/MFPrint.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

using namespace MFArith;
using MFGlobals::g;

// Largest magnitude the tests expect back. Overflow clamps to M or -M, so the two limits are
// symmetric and INT32_MIN is not a clamped result.
constexpr int32_t M = 2147483647;

// Arithmetic needs only the tables of the run state.
class ArithTest : public ::testing::Test {
 protected:
  // A fresh state for each test keeps a flag or random sequence from leaking into the next one.
  // The order matters: g must point at the new state before inittables, which takes no argument
  // and works on the current state.
  void SetUp() override {
    state_ = std::make_unique<MFGlobals::Globals>();
    g = state_.get();
    inittables();
  }
  // Cleared here because state_ is freed with the fixture, which would leave g dangling.
  void TearDown() override { g = nullptr; }
  std::unique_ptr<MFGlobals::Globals> state_;
};

// Exact results: n / 2^k (take) or p 2^k / q (make), rounded to nearest
// with halves away from zero; beyond +-M the clamped value and an error.
struct Exact {
  int32_t value;
  bool overflow;
};

// Works on magnitudes and puts the sign back last, which is what sends halves away from zero.
// Adding d before dividing by 2d adds one half: for 2^28 / 3, (536870912 + 3) / 6 truncates to
// 89478485. A result of exactly M is still in range; only r > M overflows. den must not be zero.
Exact RoundExact(__int128 num, __int128 den) {
  bool negative = (num < 0) != (den < 0);
  __int128 n = num < 0 ? -num : num;
  __int128 d = den < 0 ? -den : den;
  __int128 r = (2 * n + d) / (2 * d);
  if (r > M) return {negative ? -M : M, true};
  return {int32_t(negative ? -r : r), false};
}

Exact TakeExact(int32_t p, int32_t q, int k) {
  return RoundExact(__int128(p) * q, __int128(1) << k);
}
Exact MakeExact(int32_t p, int32_t q, int k) { return RoundExact(__int128(p) << k, q); }

// Compares all four routines with the reference for one pair, both the value and the overflow
// flag. A failed ASSERT leaves only this function, so the calling loops go on with the next pair.
void Agree(int32_t p, int32_t q) {
  struct Routine {
    const char* name;
    int32_t (*f)(int32_t, int32_t);
    Exact (*exact)(int32_t, int32_t, int);
    int k;
  } routines[] = {{"takefraction", takefraction, TakeExact, 28},
                  {"takescaled", takescaled, TakeExact, 16},
                  {"makefraction", makefraction, MakeExact, 28},
                  {"makescaled", makescaled, MakeExact, 16}};
  for (const Routine& r : routines) {
    // The make routines divide by q, and so does their reference; the take routines are still
    // tested with q = 0.
    if (r.exact == MakeExact && q == 0) continue;
    // Cleared before each call, so that an overflow from the routine before is not taken for this
    // one's.
    g->aritherror = false;
    int32_t got = r.f(p, q);
    Exact want = r.exact(p, q, r.k);
    ASSERT_EQ(got, want.value) << r.name << "(" << p << ", " << q << ")";
    ASSERT_EQ(g->aritherror, want.overflow) << r.name << "(" << p << ", " << q << ")";
  }
}

TEST_F(ArithTest, MultiplyAndDivideAgreeWithExactArithmetic) {
  // Paired in both orders and with themselves. The values sit beside powers of two, where a
  // rounding or overflow decision changes; 46341 squared is 2147488281, just above M.
  std::vector<int32_t> edges = {0, 1, -1, 2, -2, 3, -3, 7, 4095, 4096, 32767, 32768, -32768,
                                65535, 65536, -65536, 65537, 1 << 27, (1 << 27) + 1,
                                -(1 << 27), 1 << 28, -(1 << 28), (1 << 28) - 1, 1 << 29,
                                (1 << 30) - 1, 1 << 30, -(1 << 30), M - 1, M, -M, 46341,
                                -46341, 92682, 123456789, -987654321};
  for (int32_t p : edges)
    for (int32_t q : edges) Agree(p, q);
  // The fixed seed makes a failing pair come back on the next run.
  std::mt19937_64 rng(20261214);
  std::uniform_int_distribution<int32_t> any(-M, M);
  std::uniform_int_distribution<int> bits(0, 31);
  for (int i = 0; i < 1000000; ++i) {
    // Mix full-range values with values of every magnitude.
    int32_t p = any(rng), q = any(rng);
    // Of six successive i, one leaves both operands at full range, one shifts only p, two shift
    // only q and two shift both. The shift keeps the sign, so a negative value shrinks to -1 at
    // the least and a positive one to 0.
    if (i % 2) p >>= bits(rng);
    if (i % 3) q >>= bits(rng);
    Agree(p, q);
  }
}

TEST_F(ArithTest, ExactHalvesAreCorrectedBothWays) {
  // Products whose double value lands on a half although the exact one
  // lies just below or above it.
  for (int32_t q : {1 << 30, (1 << 30) + 1, M, M - 2, 2147418112}) {
    for (int32_t p = M - 200; p <= M - 100; ++p) Agree(p, q), Agree(-p, q), Agree(p, -q);
  }
  // Quotients near 8 straddle the overflow limit of makefraction: p = 8q gives 8 * 2^28 = 2^31,
  // one more than M, while p = 8q - 1 falls short by about 2^28 / q and fits. The negative p do
  // the same at -M.
  for (int32_t q = 3; q < 300000; q += 7919) {
    for (int32_t p = 8 * q - 3; p <= 8 * q + 3; ++p) Agree(p, q), Agree(-p, q);
  }
}

TEST_F(ArithTest, PartEdgeCases) {
  // 3 * 2^27 / 2^28 is exactly 1.5, so this pair and its negative pin the direction in which
  // halves go.
  EXPECT_EQ(takefraction(3, 1 << 27), 2);
  EXPECT_EQ(takefraction(-3, 1 << 27), -2);
  g->aritherror = false;
  EXPECT_EQ(takefraction(M, 1 << 29), M);
  EXPECT_TRUE(g->aritherror);
  EXPECT_EQ(makefraction(1, 3), 89478485);
  EXPECT_EQ(makefraction(-1, 3), -89478485);
  g->aritherror = false;
  EXPECT_EQ(makescaled(1 << 30, 1), M);
  EXPECT_TRUE(g->aritherror);
  g->aritherror = false;
  // The sum saturates and sets the flag in both directions; a sum in range must leave the flag
  // alone, as the last case checks.
  EXPECT_EQ(slowadd(M, 1), M);
  EXPECT_TRUE(g->aritherror);
  g->aritherror = false;
  EXPECT_EQ(slowadd(-M, -1), -M);
  EXPECT_TRUE(g->aritherror);
  g->aritherror = false;
  EXPECT_EQ(slowadd(-5, 7), 2);
  EXPECT_FALSE(g->aritherror);
}

TEST_F(ArithTest, SquareRootsAndPythagoreanSums) {
  EXPECT_EQ(squarert(4 * unity), 2 * unity);
  EXPECT_EQ(squarert(2 * unity), 92682);
  EXPECT_EQ(squarert(0), 0);
  EXPECT_EQ(squarert(1), 256);
  EXPECT_EQ(pythadd(3 * unity, 4 * unity), 5 * unity);
  // The sign of an operand does not matter, since only its square counts.
  EXPECT_EQ(pythadd(-3, 0), 3);
  EXPECT_EQ(pythsub(5 * unity, 4 * unity), 3 * unity);
  EXPECT_EQ(pythsub(5 * unity, 5 * unity), 0);
  g->aritherror = false;
  // The exact sum is M times the square root of 2, beyond the range.
  EXPECT_EQ(pythadd(M, M), M);
  EXPECT_TRUE(g->aritherror);
  for (int32_t x : {1, 7, 65536, 1000000, 123456789, M}) {
    // x stands for x / 65536, and its root scaled back up is sqrt(x * 65536). Thus x = 1 gives
    // 256, as above.
    double want = std::sqrt(double(x) * 65536.0);
    EXPECT_NEAR(squarert(x), want, 1.0) << x;
  }
  for (int32_t a : {1, 100, 65536, 300000000, 1 << 30}) {
    for (int32_t b : {0, 1, 99, 65535, 200000000}) {
      // Large operands are quartered first: a few units of error there.
      double h = std::hypot(double(a), double(b));
      EXPECT_NEAR(pythadd(a, b), h, std::max(2.0, h * 1e-8)) << a << " " << b;
      // Only a > b has a nonzero real root to compare. Equal operands are checked above, and a
      // smaller first operand is an error, tested in ArithErrorTest.
      if (a > b) {
        double d = std::sqrt(double(a) * a - double(b) * b);
        EXPECT_NEAR(pythsub(a, b), d, std::max(2.0, d * 1e-8)) << a << " " << b;
      }
    }
  }
}

TEST_F(ArithTest, LogarithmAndExponential) {
  EXPECT_EQ(mlog(unity), 0);
  EXPECT_EQ(mexp(0), unity);
  // Here the exact result is about half a unit, the border below which it rounds to 0; the
  // neighbour -197694359 is in the list below.
  EXPECT_EQ(mexp(-197694360), 0);
  g->aritherror = false;
  // The exact result is about 32768 * 65536 = 2^31, just past M, so it must clamp.
  EXPECT_EQ(mexp(174436201), M);
  EXPECT_TRUE(g->aritherror);
  for (int32_t x : {1, 2, 100, 32768, 65535, 65537, 2 * unity, 10 * unity, 4095 * unity, M}) {
    // mlog gives 256 times the natural logarithm, in scaled form: for 2 * unity that is 256 *
    // 0.693147, about 177.4457, times 65536.
    double want = 256.0 * std::log(x / 65536.0) * 65536.0;
    EXPECT_NEAR(mlog(x), want, 2.0) << x;
  }
  for (int32_t x : {-197694359, -1000000, -1, 1, 65536, 256 * unity, 1000 * unity, 127919879,
                    127919880, 174000000}) {
    // The inverse of mlog, hence the division by 256. The tolerance grows with the result: one
    // unit for small values, about 105 units for x = 174000000.
    double want = 65536.0 * std::exp(x / (256.0 * 65536.0));
    EXPECT_NEAR(mexp(x), want, std::max(1.0, want * 5e-8)) << x;
  }
}

TEST_F(ArithTest, AnglesSinesAndCosines) {
  // One unit short of 45 degrees is the expected result; a unit is 2^-20 of a degree.
  EXPECT_EQ(narg(1, 1), fortyfivedeg - 1);
  EXPECT_EQ(narg(-1, 0), oneeightydeg);
  EXPECT_EQ(narg(1, 0), 0);
  EXPECT_EQ(narg(0, 5), ninetydeg);
  EXPECT_EQ(narg(0, -5), -ninetydeg);
  // -2^31 is the wrapped difference of two far-apart coordinates: its
  // magnitude has no 32-bit form, and it must not hang the computation.
  for (int32_t x : {INT32_MIN, -300000000, -65536, -3, 0, 4, 65536, 400000000, INT32_MAX})
    for (int32_t y : {INT32_MIN, -123456789, -1, 0, 2, 65536, 987654321, INT32_MAX}) {
      // The angle of (0,0) is undefined and reported as an error, which needs the engine of
      // ArithErrorTest.
      if (x == 0 && y == 0) continue;
      // atan2 takes y first, narg takes x first.
      double want = std::atan2(double(y), double(x)) * 180.0 / M_PI * 1048576.0;
      EXPECT_NEAR(narg(x, y), want, 16.0) << x << " " << y;
    }
  for (angle z : {0, 1, fortyfivedeg, ninetydeg, 30 << 20, -(30 << 20), 1000 << 20, 12345678,
                  threesixtydeg - 1}) {
    // The results come back in g->nsin and g->ncos, with fractionone standing for 1. The angles
    // include a negative one and 1000 degrees, more than two full turns.
    nsincos(z);
    double rad = z / 1048576.0 * M_PI / 180.0;
    EXPECT_NEAR(g->nsin, std::sin(rad) * fractionone, 64.0) << z;
    EXPECT_NEAR(g->ncos, std::cos(rad) * fractionone, 64.0) << z;
  }
  nsincos(0);
  EXPECT_EQ(g->ncos, fractionone);
  EXPECT_EQ(g->nsin, 0);
  nsincos(ninetydeg);
  EXPECT_EQ(g->ncos, 0);
  EXPECT_EQ(g->nsin, fractionone);
}

TEST_F(ArithTest, VelocityAndProductComparison) {
  // Straight directions at both ends: control points at a third.
  EXPECT_EQ(velocity(0, fractionone, 0, fractionone, unity), makefraction(1, 3));
  // Doubling the last argument halves the result, from a third to a sixth.
  EXPECT_EQ(velocity(0, fractionone, 0, fractionone, 2 * unity), makefraction(1, 6));
  EXPECT_EQ(abvscd(2, 3, 1, 6), 0);
  EXPECT_EQ(abvscd(2, 4, 1, 6), 1);
  EXPECT_EQ(abvscd(-2, 3, 1, 7), -1);
  EXPECT_EQ(abvscd(M, M - 1, M - 2, M), 1);
  EXPECT_EQ(abvscd(M, M - 1, M - 1, M), 0);
  EXPECT_EQ(abvscd(0, 5, 3, 0), 0);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> any(-M, M);
  for (int i = 0; i < 20000; ++i) {
    int32_t a = any(rng), b = any(rng), c = any(rng), d = any(rng);
    __int128 diff = __int128(a) * b - __int128(c) * d;
    // abvscd gives only the sign of ab - cd, so the 128-bit difference settles the expected answer
    // exactly.
    ASSERT_EQ(abvscd(a, b, c, d), diff > 0 ? 1 : diff < 0 ? -1 : 0) << a << b << c << d;
  }
}

TEST_F(ArithTest, DecimalFractionsRound) {
  g->dig = {};
  g->dig[0] = 5;
  EXPECT_EQ(rounddecimals(1), 32768);
  g->dig[0] = 1;
  // .1 is 6553.6 units and rounds up.
  EXPECT_EQ(rounddecimals(1), 6554);
  for (size_t k = 0; k < 17; ++k) g->dig[k] = 9;
  // Seventeen nines round up to a whole unit, so the result can reach 65536 and is not always
  // below it.
  EXPECT_EQ(rounddecimals(17), 65536);
}

TEST_F(ArithTest, RandomNumbersRepeatForASeed) {
  initrandoms(314159);
  std::vector<scaled> first;
  for (int i = 0; i < 200; ++i) first.push_back(unifrand(100 * unity));
  initrandoms(314159);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(unifrand(100 * unity), first[size_t(i)]);
  for (scaled v : first) {
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 100 * unity);
  }
  initrandoms(271828);
  EXPECT_NE(unifrand(100 * unity), first[0]);
  // A negative argument mirrors the range to zero and below.
  EXPECT_LE(unifrand(-unity), 0);
  double sum = 0, squares = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    double x = normrand() / 65536.0;
    sum += x;
    squares += x * x;
  }
  // With 20000 samples the standard error is about 0.007 for the mean and 0.01 for the mean
  // square, so 0.05 leaves wide room. The seed set above makes the outcome repeatable.
  EXPECT_NEAR(sum / n, 0.0, 0.05);
  EXPECT_NEAR(squares / n, 1.0, 0.05);
}

}  // namespace

namespace {

class ArithErrorTest : public MFTestUtil::EngineTest {};

TEST_F(ArithErrorTest, ImpossibleArgumentsAreReportedAndGiveZero) {
  EXPECT_EQ(Run({"mf", "--ini"},
                [] {
                  MFMain::settables();
                  // Scroll mode lets the run pass each error without waiting for an answer, as
                  // none is supplied.
                  g->interaction = MFGlobals::scrollmode;
                  g->selector = MFGlobals::termonly;
                  EXPECT_EQ(squarert(-unity), 0);
                  EXPECT_EQ(mlog(0), 0);
                  EXPECT_EQ(pythsub(3 * unity, 4 * unity), 0);
                  EXPECT_EQ(narg(0, 0), 0);
                  g->aritherror = true;
                  cleararith();
                  EXPECT_FALSE(g->aritherror);
                  // Four impossible arguments and the overflow that cleararith reports.
                  EXPECT_EQ(g->errorcount, 5);
                }),
            0);
  std::string text = TestUtil::TerminalText();
  for (const char* message :
       {"! Square root of -1 has been replaced by 0.\n", "! Logarithm of 0 has been replaced by 0.\n",
        "! Pythagorean subtraction 3+-+4 has been replaced by 0.\n",
        "! angle(0,0) is taken as zero.\n", "! Arithmetic overflow.\n"})
    EXPECT_NE(text.find(message), std::string::npos) << message;
}

}  // namespace

namespace {

class ArithPrintTest : public MFTestUtil::EngineTest {};

// Values as METAFONT shows them: sqrt 2, mexp 256, mlog 2, angle(3,4),
// sind 30, cosd 60, sind 45 and -2^31.
TEST_F(ArithPrintTest, KnownValuesPrintAsPublished) {
  EXPECT_EQ(WithTables([] {
              g->selector = MFGlobals::termonly;
              auto show = [](scaled v) {
                MFPrint::printscaled(v);
                MFPrint::printchar(' ');
              };
              // Angles count 2^-20 of a degree and scaled values 2^-16, hence the division by 16.
              // Adding 8 rounds, on the magnitude for negative angles.
              auto degrees = [](angle a) { return a >= 0 ? (a + 8) / 16 : -((-a + 8) / 16); };
              auto fractionToScaled = [](fraction f) { return (f + 2048) / 4096; };
              show(squarert(2 * unity));
              show(mexp(256 * unity));
              show(mlog(2 * unity));
              show(degrees(narg(3 * unity, 4 * unity)));
              // 23592960 is 360 * 65536. Reducing to one turn first keeps the product with 16
              // within 32 bits.
              nsincos((30 * unity % 23592960) * 16);
              show(fractionToScaled(g->nsin));
              nsincos((60 * unity % 23592960) * 16);
              show(fractionToScaled(g->ncos));
              nsincos((45 * unity % 23592960) * 16);
              show(fractionToScaled(g->nsin));
              show(INT32_MIN);  // the floor of the most negative number
              MFPrint::println();
            }),
            0);
  EXPECT_NE(TestUtil::TerminalText().find("1.41422 2.71828 177.44568 53.1301 0.5 0.5 0.7071 -32768 \n"),
            std::string::npos)
      << TestUtil::TerminalText();
}

}  // namespace
