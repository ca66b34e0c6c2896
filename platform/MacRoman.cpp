/*
 * Walks text that mixes UTF-8 and MacRoman and turns it into code points, UTF-8, or counts of
 * characters and terminal cells. At each position UTF8Sequence decides: a valid sequence is one
 * character, and a byte that starts none is one MacRoman character. The decoder and the counters
 * share that test, so they agree on where characters begin. CharBytes and CharCells read s[i]
 * unchecked, so i must be below the size, and it should be the start of a character.
 */
#include "platform/MacRoman.h"

#include <algorithm>
#include <utility>

namespace Platform {

namespace {

// Code points of MacRoman 0x80..0xFF.
constexpr char32_t kHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4,
    0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF,
    0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020,
    0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4,
    0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202,
    0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1,
    0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3,
    0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A,
    0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC,
    0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF,
    0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

}  // namespace

// Six bits go into each continuation byte and the rest into the lead byte: 0x20AC gives 0xE2 0x82
// 0xAC.
void AppendUTF8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xF0 | (u >> 18));
    out += char(0x80 | ((u >> 12) & 0x3F));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
size_t DecodeUTF8(std::string_view s, size_t i, char32_t& u) {
  uint8_t c = uint8_t(s[i]);
  // 0x80..0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms, so these
  // get length 0.
  size_t len = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  // Bytes from 0xF8 up pass the `c >= 0xE0` test above and got 3, which is undone here.
  if (c >= 0xF8) len = 0;
  if (len == 0 || i + len > s.size()) return 0;
  // Keeps the lead byte's own bits: for length 3 the mask is 0xFF >> 4 = 0x0F.
  u = c & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    uint8_t d = uint8_t(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    u = (u << 6) | (d & 0x3F);
  }
  return len;
}

// Overlong forms and surrogates are no UTF-8 a system writes: such bytes
// are MacRoman text.
size_t UTF8Sequence(std::string_view s, size_t i, char32_t& u) {
  size_t len = DecodeUTF8(s, i, u);
  // Two-byte forms need no such check, as their lead byte starts at 0xC2. The bytes E0 80 AF
  // decode to 0x2F, below 0x800, and are refused.
  if (len == 3 && (u < 0x800 || (u >= 0xD800 && u < 0xE000))) return 0;
  if (len == 4 && (u < 0x10000 || u > 0x10FFFF)) return 0;
  return len;
}

}  // namespace

char32_t MacRomanToUnicode(uint8_t c) { return c < 0x80 ? char32_t(c) : kHigh[c - 0x80]; }

uint8_t UnicodeToMacRoman(char32_t u, uint8_t fallback) {
  if (u < 0x80) return uint8_t(u);
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] == u) return uint8_t(0x80 + i);
  return fallback;
}

size_t CharBytes(std::string_view s, size_t i) {
  char32_t u;
  size_t len = uint8_t(s[i]) < 0x80 ? 0 : UTF8Sequence(s, i, u);
  // At least 1, so the loops that step by CharBytes move on over invalid bytes too.
  return len == 0 ? 1 : len;
}

// A character that starts before `bytes` counts in full even if it ends after it: the two bytes of
// one accented letter with `bytes` = 1 count 1.
size_t CharCount(std::string_view s, size_t bytes) {
  size_t n = 0;
  for (size_t i = 0; i < bytes && i < s.size(); i += CharBytes(s, i)) ++n;
  return n;
}

namespace {

// The blocks of characters that a terminal draws two cells wide.
constexpr std::pair<char32_t, char32_t> kWideBlocks[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

}  // namespace

int CharCells(std::string_view s, size_t i) {
  char32_t u;
  if (uint8_t(s[i]) < 0x80 || UTF8Sequence(s, i, u) == 0) return 1;
  for (auto [first, last] : kWideBlocks)
    if (u >= first && u <= last) return 2;
  return 1;
}

size_t CellCount(std::string_view s, size_t bytes) {
  size_t n = 0;
  for (size_t i = 0; i < bytes && i < s.size(); i += CharBytes(s, i)) n += size_t(CharCells(s, i));
  return n;
}

size_t WholeCharsEnd(std::string_view s) {
  // A lead byte among the last three whose sequence runs past the end,
  // followed only by continuation bytes.
  for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    uint8_t c = uint8_t(s[s.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    size_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
    // For "a" followed by E2 82, the lead byte is found at back = 2 and needs 3 bytes, so the
    // answer is 3 - 2 = 1, just after the "a".
    return len > back ? s.size() - back : s.size();
  }
  // Reached for empty text or three continuation bytes at the end; the longest sequence has four
  // bytes, so no cut-off one can be there.
  return s.size();
}

std::u32string DecodeText(std::string_view s) {
  std::u32string out;
  // Each byte gives at most one code point, so this is room enough.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint8_t c = uint8_t(s[i]);
    char32_t u;
    size_t len = c < 0x80 ? 0 : UTF8Sequence(s, i, u);
    if (len == 0) {
      out += MacRomanToUnicode(c);
      ++i;
    } else {
      out += u;
      i += len;
    }
  }
  return out;
}

std::string MacRomanToUTF8(std::string_view s) {
  // Plain ASCII, the usual case, is the same in both.
  if (std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; })) return std::string(s);
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  // Overlong forms were refused in decoding, so a UTF-8 sequence comes out as the same bytes.
  for (char32_t u : DecodeText(s)) AppendUTF8(out, u);
  return out;
}

}  // namespace Platform
