// Octants and cycle specs: before a cyclic path is digitized it
// is cut into cubics that each travel in one octant, and every cubic is
// stored in the skewed coordinates of its octant, where it moves right and
// up and never faster up than right. Filling and pen envelopes work on
// such cycle specs only.
#pragma once
#include <array>
#include <cstdint>

#include "metafont/MFGlobals.h"
#include "metafont/MFPaths.h"
#include "metafont/MFPool.h"

namespace MFOctants {

using MFGlobals::halfword;
using MFGlobals::scaled;
using MFGlobals::strnumber;

// Octant codes: 1 plus the flags below.
constexpr int32_t negatex = 1, negatey = 2, switchxandy = 4;
constexpr int32_t firstoctant = 1, secondoctant = 5, thirdoctant = 6, fourthoctant = 2,
                  fifthoctant = 4, sixthoctant = 8, seventhoctant = 7, eighthoctant = 3;

// The code of the k-th octant, and the octant number of a code.
inline constexpr std::array<int32_t, 9> octantcode = {0, 1, 5, 6, 2, 4, 8, 7, 3};
inline constexpr std::array<int32_t, 9> octantnumber = {0, 1, 4, 8, 5, 2, 3, 7, 6};
// Rounding corrections by code.
inline constexpr std::array<int32_t, 9> xcorr = {0, 0, 1, -1, 0, 0, -1, 1, 0};
inline constexpr std::array<int32_t, 9> ycorr = {0, 0, 0, 1, 1, 0, 1, 0, 1};
inline constexpr std::array<int32_t, 9> xycorr = {0, 0, 1, 0, 1, 1, 0, 1, 0};
inline constexpr std::array<int32_t, 9> zcorr = {0, 0, 0, 1, 1, 1, 1, 0, 0};
// The pool string of an octant's compass direction.
strnumber octantdir(int32_t code);

// Fields of the knots at the ends of an octant's run.
inline scaled& leftoctant(halfword p) { return MFPaths::leftx(p); }
inline scaled& rightoctant(halfword p) { return MFPaths::rightx(p); }
inline scaled& lefttransition(halfword p) { return MFPaths::lefty(p); }
inline scaled& righttransition(halfword p) { return MFPaths::righty(p); }
constexpr int32_t axis = 0, diagonal = 1;

void skew(scaled x, scaled y, int32_t c);
void unskew(scaled x, scaled y, int32_t c);
void abnegate(scaled x, scaled y, int32_t cb, int32_t ca);
void quadrantsubdivide();
void octantsubdivide();
halfword makespec(halfword h, scaled safetymargin, int32_t tracing);
void endround(scaled x, scaled y);
void printspec(strnumber s);
void printstrange(strnumber s);
// "(x,y)" of the skewed point (x, y) in true coordinates of `octant`.
void printtwotrue(scaled x, scaled y);

}  // namespace MFOctants
