// The MacRoman character set of the terminal and of file names, and its
// conversion to and from UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// The Unicode code point of a MacRoman byte.
char32_t MacRomanToUnicode(uint8_t c);
// The MacRoman byte of a code point, or `fallback` when it has none.
uint8_t UnicodeToMacRoman(char32_t u, uint8_t fallback = '?');

std::string MacRomanToUTF8(std::string_view s);
// Bytes that are not valid UTF-8 are taken as MacRoman bytes unchanged.
std::string UTF8ToMacRoman(std::string_view s);

}  // namespace Platform
