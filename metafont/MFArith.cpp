/*
 * Computes the engine's products, quotients, roots, logarithms, angles and random numbers in
 * 32-bit integers, using doubles just inside RoundProduct and RoundQuotient. The larger functions
 * are built on these two through the take and make routines, and mostly proceed by shift-and-add
 * loops over the tables in the run's state, so inittables must run before mlog, mexp, narg or
 * nsincos. Overflow is recorded in g->aritherror, which stays set across calls until cleararith
 * reports it. The random functions share the randoms array and the index jrandom, which
 * initrandoms fills.
 */
#include "metafont/MFArith.h"

#include <cmath>
#include <utility>

#include "metafont/MFPrint.h"
#include "metafont/MFPool.h"

namespace MFArith {

namespace {

using MFGlobals::g;
namespace S = MFPool::S;

constexpr int32_t kM = elgordo;
constexpr double kTwo31 = 2147483648.0;
constexpr uint32_t kMakeBit = 1u << 11;
constexpr uint64_t kTakeBit = 1u << 14;
constexpr int32_t kLow14 = (1 << 14) - 1;

constexpr int32_t kSpecLog[14] = {0,       93032640, 38612034, 17922280, 8662214,
                                  4261238, 2113709,  1052693,  525315,   262400,
                                  131136,  65552,    32772,    16385};
// Entry k is the angle whose tangent is 2^-k, in degrees times 2^20: entry 1 is 27855475, about
// 26.565 degrees. Entry 0 is not copied into the state.
constexpr angle kSpecAtan[27] = {0,      27855475, 14718068, 7471121, 3750058, 1876857, 938658,
                                 469357, 234682,   117342,   58671,   29335,   14668,   7334,
                                 3667,   1833,     917,      458,     229,     115,     57,
                                 29,     14,       7,        4,       2,       1};

// sqrt(2), 3(sqrt(5)-1)/2 and 3(3-sqrt(5))/2 as fractions.
constexpr fraction kSqrtTwo = 379625062;
constexpr fraction kVelocityCT = 497706707;
constexpr fraction kVelocityCF = 307599661;

// The rounding step of takefraction and takescaled: x = p*q*2^-k in
// double precision; P = |p*q| exactly. A double that lands exactly on a
// half is corrected by the exact product's bit 14, which tells whether the
// true value lies below or above that half.
int32_t RoundProduct(int32_t p, int32_t q, double scale) {
  double x = double(p) * double(q) * scale;
  uint64_t P = uint64_t(std::llabs(int64_t(p) * int64_t(q)));
  bool below = (P & kTakeBit) != 0;
  // The exclusive or is non-negative when the signs agree. Either way an exact half moves away
  // from zero: 3 times fractionhalf in takefraction gives x = 1.5, y = 2.0 and the result 2, and
  // -3 gives -2.
  if ((p ^ q) >= 0) {
    double y = x + 0.5;
    // The range test must precede the conversion, since a double of 2^31 or more has no int32_t
    // value. At exactly 2^31 with the bit set, the true result rounds to elgordo, so no error is
    // flagged.
    if (y >= kTwo31) {
      if (!(y == kTwo31 && below)) g->aritherror = true;
      return kM;
    }
    int32_t r = int32_t(y);
    if (y == std::trunc(y) && below) --r;
    return r;
  }
  double y = x - 0.5;
  if (y <= -kTwo31) {
    if (!(y == -kTwo31 && below)) g->aritherror = true;
    return -kM;
  }
  int32_t r = int32_t(y);
  if (y == std::trunc(y) && below) ++r;
  return r;
}

// The rounding step of makefraction and makescaled: x = p*2^k/q in double
// precision; an exact half is corrected by the sign of the remainder,
// read from bit 11 of a 32-bit product.
int32_t RoundQuotient(int32_t p, int32_t q, double scale) {
  double x = double(p) * scale / double(q);
  // Negated as unsigned, so that -2^31 gives 2^31 instead of overflowing.
  uint32_t absq = q < 0 ? uint32_t(0) - uint32_t(q) : uint32_t(q);
  if ((p ^ q) >= 0) {
    double y = x + 0.5;
    if (y >= kTwo31) {
      g->aritherror = true;
      return kM;
    }
    int32_t r = int32_t(y);
    if (y == std::trunc(y)) {
      // The sign wanted is that of 2|p|*2^k - |q|(2r - 1). Its first term is a multiple of 2^17
      // and leaves the low bits alone, so the second term, reduced modulo 2^32, is enough.
      // makescaled(1, 131072) gives x = 0.5 and r = 1; bit 11 of the check is clear, so 1 stands.
      uint32_t check = (uint32_t(0) - absq) * (2 * uint32_t(r & kLow14) - 1);
      if (check & kMakeBit) --r;
    }
    return r;
  }
  double y = x - 0.5;
  if (y <= -kTwo31) {
    g->aritherror = true;
    return -kM;
  }
  int32_t r = int32_t(y);
  if (y == std::trunc(y)) {
    uint32_t check = absq * (2 * uint32_t(r & kLow14) + 1);
    if (check & kMakeBit) ++r;
  }
  return r;
}

// Starts the error message of an impossible argument: `what`, the value,
// " has been replaced by 0", with two help lines.
void ReplacedByZero(MFGlobals::strnumber what, scaled x, MFGlobals::strnumber help1) {
  MFPrint::printerr(what);
  MFPrint::printscaled(x);
  MFPrint::print(S::hasbeenreplacedby0);
  MFPrint::help({help1, S::helpzeroing});
  MFPrint::error();
}

// The next value of the generator.
fraction NextRandom() {
  // Hands out the batch from high index to low; once entry 0 has been used, newrandoms refills the
  // array and sets the index back to 54.
  if (g->jrandom == 0) newrandoms();
  else --g->jrandom;
  return g->randoms[size_t(g->jrandom)];
}

}  // namespace

void inittables() {
  g->twotothe[0] = 1;
  for (int k = 1; k <= 30; ++k) g->twotothe[size_t(k)] = 2 * g->twotothe[size_t(k - 1)];
  for (int k = 1; k <= 13; ++k) g->speclog[size_t(k)] = kSpecLog[k];
  // From 14 on the entries are plain powers of two, 8192 down to 1, taken from twotothe, which
  // must therefore be filled first.
  for (int k = 14; k <= 27; ++k) g->speclog[size_t(k)] = g->twotothe[size_t(27 - k)];
  g->speclog[28] = 1;
  for (int k = 1; k <= 26; ++k) g->specatan[size_t(k)] = kSpecAtan[k];
}

int32_t takefraction(int32_t p, fraction q) { return RoundProduct(p, q, 1.0 / 268435456.0); }

int32_t takescaled(int32_t p, scaled q) { return RoundProduct(p, q, 1.0 / 65536.0); }

fraction makefraction(int32_t p, int32_t q) { return RoundQuotient(p, q, 268435456.0); }

scaled makescaled(int32_t p, int32_t q) { return RoundQuotient(p, q, 65536.0); }

// Each test compares against the room left below elgordo, so the sum is formed after it is known
// to fit.
int32_t slowadd(int32_t x, int32_t y) {
  if (x >= 0) {
    if (y <= kM - x) return x + y;
    g->aritherror = true;
    return kM;
  }
  if (-y <= kM + x) return x + y;
  g->aritherror = true;
  return -kM;
}

// Turns the k decimal digits in dig, most significant first, into a scaled fraction. It works from
// the last digit at twice the scale, so the final halving rounds: the digit 5 gives 65536 and then
// 32768. Six nines give 131071 and round up to 65536, a whole unit.
scaled rounddecimals(int k) {
  int32_t a = 0;
  while (k > 0) {
    --k;
    a = (a + g->dig[size_t(k)] * two) / 10;
  }
  return (a + 1) / 2;
}

// Gives the sign of ab - cd without forming either product, which could overflow. The sign cases
// leave four positive numbers, whose quotients a/d and c/b are then compared as in Euclid's
// algorithm.
int abvscd(int32_t a, int32_t b, int32_t c, int32_t d) {
  if (a < 0) a = -a, b = -b;
  if (c < 0) c = -c, d = -d;
  if (d <= 0) {
    if (b >= 0) return ((a == 0 || b == 0) && (c == 0 || d == 0)) ? 0 : 1;
    if (d == 0) return a == 0 ? 0 : -1;
    // Both products are negative here, so their magnitudes are compared with the sides exchanged.
    int32_t q = a;
    a = c;
    c = q;
    q = -b;
    b = -d;
    d = q;
  } else if (b <= 0) {
    if (b < 0 && a > 0) return -1;
    return c == 0 ? 0 : -1;
  }
  for (;;) {
    int32_t q = a / d;
    int32_t r = c / b;
    if (q != r) return q > r ? 1 : -1;
    q = a % d;
    r = c % b;
    if (r == 0) return q == 0 ? 0 : 1;
    if (q == 0) return -1;
    // With equal quotients the remainders decide, and b*q against d*r is the same question in
    // smaller numbers. For 3*5 against 2*7 the quotients are 0 and 0, then 2 and 2, then 3 and 2,
    // so the result is 1.
    a = b;
    b = q;
    c = d;
    d = r;
  }
}

fraction velocity(fraction st, fraction ct, fraction sf, fraction cf, scaled t) {
  int32_t acc = takefraction(takefraction(st - sf / 16, sf - st / 16), ct - cf);
  int32_t num = fractiontwo + takefraction(acc, kSqrtTwo);
  int32_t denom = fractionthree + takefraction(ct, kVelocityCT) + takefraction(cf, kVelocityCF);
  if (t != unity) num = makescaled(num, t);
  // Caps the result at 4 before dividing, so the quotient cannot overflow. For a straight path
  // (both sines 0, both cosines 1, t = unity) the parts are 2 and 6, giving one third.
  if (num / 4 >= denom) return fractionfour;
  return makefraction(num, denom);
}

namespace {
// |a|, with -2^31 (a wrapped sum) taken as the largest magnitude.
int32_t Magnitude(int32_t a) { return a == INT32_MIN ? elgordo : std::abs(a); }
}  // namespace

// Finds the square root of a*a + b*b without squaring. Each pass moves length from b to a while
// the sum of squares stays the same up to rounding, and b soon vanishes: 4 and 3 become 5 and 0 in
// one pass.
int32_t pythadd(int32_t a, int32_t b) {
  // The sum has a side of 2^31: it overflows whatever the other side is.
  if (a == INT32_MIN || b == INT32_MIN) {
    g->aritherror = true;
    return kM;
  }
  a = std::abs(a);
  b = std::abs(b);
  if (a < b) std::swap(a, b);
  if (b == 0) return a;
  // The root can be 1.41 times the larger side and the loop doubles a, so large sides are divided
  // by 4 first; the result is scaled back if it still fits.
  bool big = a >= fractiontwo;
  if (big) {
    a /= 4;
    b /= 4;
  }
  for (;;) {
    fraction r = makefraction(b, a);
    r = takefraction(r, r);
    if (r == 0) break;
    r = makefraction(r, fractionfour + r);
    a = a + takefraction(a + a, r);
    b = takefraction(b, r);
  }
  if (!big) return a;
  if (a < fractiontwo) return a * 4;
  g->aritherror = true;
  return kM;
}

// Finds the square root of a*a - b*b by the same iteration with the signs turned. Equal sides give
// 0 silently; a smaller than b is reported and also gives 0.
int32_t pythsub(int32_t a, int32_t b) {
  a = Magnitude(a);
  b = Magnitude(b);
  if (a <= b) {
    if (a < b) {
      MFPrint::printerr(S::pythagoreansubtraction);
      MFPrint::printscaled(a);
      MFPrint::print(S::pythagsubsign);
      MFPrint::printscaled(b);
      MFPrint::print(S::hasbeenreplacedby0);
      MFPrint::help({S::helpnosqrtofnegative, S::helpzeroing});
      MFPrint::error();
    }
    return 0;
  }
  // Halving keeps a + a in range inside the loop. As a can just shrink, doubling it at the end
  // cannot overflow.
  bool big = a >= fractionfour;
  if (big) {
    a /= 2;
    b /= 2;
  }
  for (;;) {
    fraction r = makefraction(b, a);
    r = takefraction(r, r);
    if (r == 0) break;
    r = makefraction(r, fractionfour - r);
    a = a - takefraction(a + a, r);
    b = takefraction(b, r);
  }
  return big ? a + a : a;
}

scaled squarert(scaled x) {
  if (x <= 0) {
    if (x < 0) ReplacedByZero(S::squarerootof, x, S::helpnosqrtofnegative);
    return 0;
  }
  // k counts the passes of the main loop, each of which yields one bit of the root. A quadrupling
  // of x doubles the root, so it saves a pass: unity is quadrupled seven times, and the 16 passes
  // left take q from 2 to 131072, whose half is 65536.
  int k = 23;
  int32_t q = 2;
  while (x < fractiontwo) {
    --k;
    x = x + x + x + x;
  }
  int32_t y;
  if (x < fractionfour) {
    y = 0;
  } else {
    x -= fractionfour;
    y = 1;
  }
  do {
    x += x;
    y += y;
    if (x >= fractionfour) {
      x -= fractionfour;
      ++y;
    }
    x += x;
    y = y + y - q;
    q += q;
    if (x >= fractionfour) {
      x -= fractionfour;
      ++y;
    }
    // Brings the remainder y back into range by moving q, which holds twice the root so far, up or
    // down by 2.
    if (y > q) {
      y -= q;
      q += 2;
    } else if (y <= 0) {
      q -= 2;
      y += q;
    }
    --k;
  } while (k != 0);
  return q / 2;
}

// Returns the natural logarithm of x/65536, times 2^24. y works in units of 2^-27, and z carries
// the part of the constants below one such unit. For unity, 14 doublings leave y = -86, z / unity
// adds 90, and 4 / 8 gives 0.
scaled mlog(scaled x) {
  if (x <= 0) {
    ReplacedByZero(S::logarithmof, x, S::helpnologofnonpositive);
    return 0;
  }
  int32_t y = 1302456860;  // the fixed starting value, close to 14 ln 2 times 2^27
  int32_t z = 6581195;
  while (x < fractionfour) {
    x += x;
    y -= 93032639;
    z -= 48782;
  }
  y = y + z / unity;
  int k = 2;
  while (x > fractionfour + 4) {
    // z is x/2^k rounded up. If taking it away would bring x below fractionfour, a larger k is
    // tried; otherwise x shrinks by the factor 1 - 2^-k and the matching logarithm is added.
    z = (x - 1) / g->twotothe[size_t(k)] + 1;
    while (x < fractionfour + z) {
      z = (z + 1) / 2;
      ++k;
    }
    y += g->speclog[size_t(k)];
    x -= z;
  }
  return y / 8;
}

// The inverse of mlog. y starts at a bound above the result and z holds the logarithmic distance
// down to it, in units of 2^-27. Up to kSplit y carries four extra bits, removed by the rounded
// division at the end: x = 0 gives z = 0 and 2^20 / 16 = 65536.
scaled mexp(scaled x) {
  constexpr int32_t kLargest = 174436200;
  constexpr int32_t kSmallest = -197694359;
  constexpr int32_t kSplit = 127919879;
  if (x > kLargest) {
    g->aritherror = true;
    return kM;
  }
  if (x < kSmallest) return 0;
  int32_t y, z;
  if (x <= 0) {
    z = -8 * x;
    y = 1 << 20;
  } else {
    z = x <= kSplit ? 1023359037 - 8 * x : 8 * (kLargest - x);
    y = kM;
  }
  int k = 1;
  while (z > 0) {
    while (z >= g->speclog[size_t(k)]) {
      z -= g->speclog[size_t(k)];
      // Multiplies y by 1 - 2^-k with rounding. The same k may be needed more than once, hence the
      // inner loop.
      y = y - 1 - (y - g->twotothe[size_t(k - 1)]) / g->twotothe[size_t(k)];
    }
    ++k;
  }
  return x <= kSplit ? (y + 8) / 16 : y;
}

angle narg(int32_t x0, int32_t y0) {
  // The magnitudes are taken in 64 bits: a wrapped difference of two
  // far-apart coordinates can be -2^31, whose magnitude has no 32-bit
  // form (negated in 32 bits it stays negative, and the normalising loop
  // below would double it for ever).
  int64_t x = x0, y = y0;
  // The code records how the vector was folded into the first 45 degrees: 1 more for a negative x,
  // 2 for a negative y, 4 for an exchange. The switch at the end undoes this: (0, 1) becomes (1,
  // 0) with code 5, giving 90 degrees.
  int octant = 1;
  if (x < 0) {
    x = -x;
    octant += 1;
  }
  if (y < 0) {
    y = -y;
    octant += 2;
  }
  if (x < y) {
    std::swap(x, y);
    octant += 4;
  }
  if (x == 0) {
    MFPrint::printerr(S::angleofzero);
    MFPrint::help({S::helpangleundefined, S::helpzeroing});
    MFPrint::error();
    return 0;
  }
  while (x >= fractiontwo) {
    x /= 2;
    y /= 2;
  }
  angle z = 0;
  if (y > 0) {
    while (x < fractionone) {
      x += x;
      y += y;
    }
    for (int k = 1; k <= 15; ++k) {
      // y is doubled in each step instead of shifting x down, so y > x means that the angle left
      // exceeds the one with tangent 2^-k.
      y += y;
      if (y > x) {
        z += g->specatan[size_t(k)];
        int64_t t = x;
        x = x + y / g->twotothe[size_t(k + k)];
        y = y - t;
      }
    }
    // From k = 16 on the correction to x would be y divided by 2^32 or more, which is zero, so x
    // stays fixed.
    for (int k = 16; k <= 26; ++k) {
      y += y;
      if (y > x) {
        z += g->specatan[size_t(k)];
        y -= x;
      }
    }
  }
  switch (octant) {
    case 1: return z;
    case 5: return ninetydeg - z;
    case 6: return ninetydeg + z;
    case 2: return oneeightydeg - z;
    case 4: return z - oneeightydeg;
    case 8: return -z - ninetydeg;
    case 7: return z - ninetydeg;
    default: return -z;  // octant 3
  }
}

void nsincos(angle z) {
  while (z < 0) z += threesixtydeg;
  z %= threesixtydeg;
  int q = z / fortyfivedeg;
  z %= fortyfivedeg;
  int32_t x = fractionone;
  int32_t y = fractionone;
  // The vector starts at 45 degrees and is turned clockwise by z. In odd octants this gives the
  // mirrored angle, which the exchange of x and y in the switch puts right.
  if (q % 2 == 0) z = fortyfivedeg - z;
  int k = 1;
  while (z > 0) {
    if (z >= g->specatan[size_t(k)]) {
      z -= g->specatan[size_t(k)];
      int32_t t = x;
      x = t + y / g->twotothe[size_t(k)];
      y = y - t / g->twotothe[size_t(k)];
    }
    ++k;
  }
  // Rounding in the turns can leave y slightly below zero.
  if (y < 0) y = 0;
  switch (q) {
    case 0: break;
    case 1: std::swap(x, y); break;
    case 2: {
      int32_t t = x;
      x = -y;
      y = t;
      break;
    }
    case 3: x = -x; break;
    case 4:
      x = -x;
      y = -y;
      break;
    case 5: {
      int32_t t = x;
      x = -y;
      y = -t;
      break;
    }
    case 6: {
      int32_t t = x;
      x = y;
      y = -t;
      break;
    }
    default: y = -y; break;  // q = 7
  }
  // Each turn also lengthens the vector, so both coordinates are divided by its true length.
  int32_t r = pythadd(x, y);
  g->ncos = makefraction(x, r);
  g->nsin = makefraction(y, r);
}

// Subtracts modulo 2^28, keeping the values in 0..fractionone - 1. The order is essential: the
// second loop reads entries the first has already renewed.
void newrandoms() {
  for (int k = 0; k <= 23; ++k) {
    fraction x = g->randoms[size_t(k)] - g->randoms[size_t(k + 31)];
    if (x < 0) x += fractionone;
    g->randoms[size_t(k)] = x;
  }
  for (int k = 24; k <= 54; ++k) {
    fraction x = g->randoms[size_t(k)] - g->randoms[size_t(k - 24)];
    if (x < 0) x += fractionone;
    g->randoms[size_t(k)] = x;
  }
  g->jrandom = 54;
}

void initrandoms(scaled seed) {
  fraction j = std::abs(seed);
  while (j >= fractionone) j /= 2;
  fraction k = 1;
  for (int i = 0; i <= 54; ++i) {
    fraction jj = k;
    k = j - k;
    if (k < 0) k += fractionone;
    j = jj;
    // 21 and 55 have no common factor, so the 55 steps reach each slot once: 0, 21, 42, 8 and so
    // on.
    g->randoms[size_t((i * 21) % 55)] = j;
  }
  newrandoms();
  newrandoms();
  newrandoms();
}

scaled unifrand(scaled x) {
  scaled ax = std::abs(x);
  scaled y = takefraction(ax, NextRandom());
  // Rounding can bring the product up to |x| itself; 0 is returned then, so the result stays
  // strictly below |x| in magnitude.
  if (y == ax) return 0;
  return x > 0 ? y : -y;
}

scaled normrand() {
  constexpr int32_t kSqrtEightOverE = 112429;   // 2^16 sqrt(8/e)
  constexpr int32_t kTwelveLnTwo = 139548960;  // 2^24 * 12 ln 2
  int32_t x;
  do {
    fraction u;
    do {
      // A pair with |x| >= u is drawn again, which also rules out a zero divisor and bounds the
      // quotient below.
      x = takefraction(kSqrtEightOverE, NextRandom() - fractionhalf);
      u = NextRandom();
    } while (std::abs(x) >= u);
    x = makefraction(x, u);
    int32_t l = kTwelveLnTwo - mlog(u);
    // l is -2^24 times the logarithm of u as a fraction, so the test accepts x when its square is
    // at most -4 ln u; abvscd compares the products without overflow.
    if (abvscd(1024, l, x, x) >= 0) break;
  } while (true);
  return x;
}

void cleararith() {
  MFPrint::printerr(S::arithmeticoverflow);
  MFPrint::help({S::helpoverflow1, S::helpoverflow2, S::helpoverflow3, S::helpoverflow4});
  MFPrint::error();
  g->aritherror = false;
}

}  // namespace MFArith
