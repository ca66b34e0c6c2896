// The engine's fixed-point arithmetic: `scaled` numbers (16 fraction
// bits), `fraction`s (28 bits) and `angle`s (degrees times 2^20); the four
// rounding multiply/divide routines every geometric computation rests on;
// square roots, Pythagorean sums, logarithms, exponentials, angles, sines
// and cosines; and the random number generator. An overflow never traps:
// the result is clamped to +-elgordo and `aritherror` is set in the run's
// state until cleararith reports it.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"
#include "support/WrapArith.h"

namespace MFArith {

using MFGlobals::angle;
using MFGlobals::fraction;
using MFGlobals::scaled;

constexpr int32_t elgordo = 2147483647;
constexpr scaled unity = 65536;
constexpr scaled two = 2 * unity;
constexpr fraction fractionhalf = 1 << 27;
constexpr fraction fractionone = 1 << 28;
constexpr fraction fractiontwo = 1 << 29;
constexpr fraction fractionthree = 3 * (1 << 28);
constexpr fraction fractionfour = 1 << 30;
constexpr angle fortyfivedeg = 45 << 20;
constexpr angle ninetydeg = 90 << 20;
constexpr angle oneeightydeg = 180 << 20;
constexpr angle threesixtydeg = 360 << 20;

// Fills twotothe, speclog and specatan of the run's state.
void inittables();

int32_t takefraction(int32_t p, fraction q);
int32_t takescaled(int32_t p, scaled q);
fraction makefraction(int32_t p, int32_t q);
scaled makescaled(int32_t p, int32_t q);
int32_t slowadd(int32_t x, int32_t y);
// The unchecked sums of the engine (transformations, constant terms of
// dependency lists) wrap around like the machine's 32-bit additions;
// overflow inside the products is caught by the multiplications.
using WrapArith::wrapadd;
using WrapArith::wrapsub;
scaled rounddecimals(int k);
int abvscd(int32_t a, int32_t b, int32_t c, int32_t d);
fraction velocity(fraction st, fraction ct, fraction sf, fraction cf, scaled t);
int32_t pythadd(int32_t a, int32_t b);
int32_t pythsub(int32_t a, int32_t b);
scaled squarert(scaled x);
scaled mlog(scaled x);
scaled mexp(scaled x);
angle narg(int32_t x, int32_t y);
// Sets nsin and ncos of the run's state.
void nsincos(angle z);
void newrandoms();
void initrandoms(scaled seed);
scaled unifrand(scaled x);
scaled normrand();
// Reports an arithmetic overflow and clears the flag.
void cleararith();

}  // namespace MFArith
