// The engine's pool strings: the symbolic names the code uses, their
// texts, and the pool file made from them.
#pragma once
#include <cstdint>
#include <string>

namespace TeXPool {

enum Str : int32_t {
  firstpoolstring_ = 255,
#define S(name, text) name,
#include "tex/TeXPoolStrings.inc"
#include "tex/TeXPoolBackStrings.inc"
#include "tex/TeXPoolMathStrings.inc"
#include "tex/TeXPoolActionStrings.inc"
#include "tex/TeXPoolAssignStrings.inc"
#undef S
  endofpool_
};

constexpr int32_t checksum = 258958909;
constexpr int32_t maxpoolline = 99;

// The text of pool string s (256 <= s < endofpool_).
const char* Text(int32_t s);
// The pool file: one line per string (two digits of length, the text, a
// line feed), then "*" and the check sum.
std::string PoolFileText();

}  // namespace TeXPool
