// The operations of the language: nullary operators, unary operators
// applied to the current expression, binary operators applied to a
// stashed capsule and the current expression, and the arithmetic on
// values they share (sums and differences of numerics and pairs with
// dependency lists, multiplication and division by constants, strings).
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFOperations {

using MFGlobals::halfword;
using MFGlobals::scaled;

// Rounding as the operations do it, halves upward (negative values
// included): a scaled number to an integer, a fraction to a scaled number.
int32_t roundunscaled(scaled x);
scaled roundfraction(MFGlobals::fraction x);
// nsin and ncos of the run := the sine and cosine of x degrees.
void sincosdegrees(scaled x);

// The current expression becomes the value of nullary operator k.
void donullary(int32_t k);
// Operator k applied to the current expression.
void dounary(int32_t k);
// The current expression becomes p op(k) current; p is recycled and freed
// unless the operation took it over.
void dobinary(halfword p, int32_t k);
void badunary(int32_t k);
void badbinary(halfword p, int32_t k);

// q (or the current expression when q is null) := p + q or p - q.
void addorsubtract(halfword p, halfword q, int32_t k);
// Multiplies value node p (the current expression when null) by v, a
// scaled (visscaled) or a fraction.
void depmult(halfword p, int32_t v, bool visscaled);
// Divides value node p (the current expression when null) by v != 0.
void depdiv(halfword p, scaled v);
// The current expression times n/d, with a fraction for precision.
void fracmult(scaled n, scaled d);
// A known pair times an unknown numeric.
void hardtimes(halfword p);
// String concatenation of capsule p and the current string.
void cat(halfword p);
// The substring of the current string given by the known pair block p.
void chopstring(halfword p);
// The current expression becomes the known pair (x, y).
void pairvalue(scaled x, scaled y);
// oct, hex and ASCII of the current string.
void strtonum(int32_t k);
// known and unknown of the current expression.
void testknown(int32_t k);

}  // namespace MFOperations
