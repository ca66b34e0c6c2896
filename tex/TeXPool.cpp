/*
 * Expands the string lists into one table in the order of the enum Str, so that string s sits at
 * index s - 256, looks texts up in it and writes the pool file from it.
 */
#include "tex/TeXPool.h"

#include <cstdio>
#include <cstring>

namespace TeXPool {

namespace {

constexpr const char* kTexts[] = {
#define S(name, text) text,
#include "tex/TeXPoolStrings.inc"
#include "tex/TeXPoolBackStrings.inc"
#include "tex/TeXPoolMathStrings.inc"
#include "tex/TeXPoolActionStrings.inc"
#include "tex/TeXPoolAssignStrings.inc"
#undef S
};

constexpr bool TextsFit() {
  for (const char* t : kTexts) {
    int n = 0;
    while (t[n]) ++n;
    if (n > maxpoolline) return false;
  }
  return true;
}
static_assert(TextsFit(), "a pool string is longer than a pool line allows");
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == endofpool_ - 256);

}  // namespace

const char* Text(int32_t s) {
  if (s < 256 || s >= endofpool_) return "";
  return kTexts[s - 256];
}

std::string PoolFileText() {
  std::string out;
  for (const char* t : kTexts) {
    // Two digits and the closing zero fit, since TextsFit holds lengths to maxpoolline, which is
    // 99.
    char len[4];
    std::snprintf(len, sizeof len, "%02d", int(std::strlen(t)));
    out += len;
    out += t;
    out += '\n';
  }
  out += '*';
  out += std::to_string(checksum);
  out += '\n';
  return out;
}

}  // namespace TeXPool
