// Octal and hexadecimal text to and from unsigned numbers, for character
// codes and four-character codes in configuration and encoding files, and
// decimal text to reals for their dimensions and colours.
#pragma once
#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

namespace Convert {

void Init();

// Text to number: leading blanks are skipped, then every character up to
// the end of the text (or its first zero byte) must be a digit of the
// base (hexadecimal letters in either case), at least one. A value beyond
// 65535 (StrToHexLong: 2^32 - 1, as unsigned) fails. On failure n is left
// alone and the answer is false.
bool StrToOct(std::string_view s, uint16_t& n);
bool StrToHex(std::string_view s, uint16_t& n);
bool StrToHexLong(std::string_view s, int32_t& n);

// Decimal text to the nearest double: an optional sign, digits with an
// optional point (at least one digit), an optional exponent (e or E, an
// optional sign, at least one digit), nothing else. Fails, leaving x
// alone, on any other text and on a value too large for a double.
bool StrToReal(std::string_view s, double& x);

// Number (taken modulo 65536) to text of `size` characters at most:
// digits most significant first (hexadecimal in upper case), padded on
// the left with zeros to `width` characters (no more than `size`). When
// the digits do not fit, `size` asterisks.
std::string OctToStr(uint32_t n, uint16_t width, size_t size = SIZE_MAX);
std::string HexToStr(uint32_t n, uint16_t width, size_t size = SIZE_MAX);

}  // namespace Convert
