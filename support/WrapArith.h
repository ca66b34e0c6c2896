// Sums and products that wrap around as the machine's 32-bit arithmetic
// does. The engines use them where their programs leave a sum unchecked
// (box dimensions, page totals, register arithmetic): every 32-bit machine
// gives the wrapped result, and the compiler must not assume the overflow
// cannot happen.
#pragma once
#include <cstdint>

namespace WrapArith {

inline int32_t wrapadd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrapsub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t wrapneg(int32_t a) { return int32_t(0u - uint32_t(a)); }
inline int32_t wrapmul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

}  // namespace WrapArith
