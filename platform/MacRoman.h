// The text the programs show: their own messages in the MacRoman
// character set, with file names and typed text as the bytes the system
// and the user gave (UTF-8, or whatever bytes a name holds). Shown text is
// decoded as UTF-8 where its bytes are a UTF-8 sequence and as MacRoman
// elsewhere.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// The Unicode code point of a MacRoman byte.
char32_t MacRomanToUnicode(uint8_t c);
// The MacRoman byte of a code point, or `fallback` when it has none.
uint8_t UnicodeToMacRoman(char32_t u, uint8_t fallback = '?');

// The characters of shown text: each UTF-8 sequence as its code point,
// every other byte as its MacRoman character.
std::u32string DecodeText(std::string_view s);
// Shown text in UTF-8 (for a terminal, a window title, a widget): UTF-8
// sequences stay as they are, other bytes of 0x80 and more are MacRoman.
std::string MacRomanToUTF8(std::string_view s);
// The bytes of the character of shown text that starts at s[i]: the
// length of a UTF-8 sequence there, else 1.
size_t CharBytes(std::string_view s, size_t i);
// The characters of shown text in its first `bytes` bytes (a terminal's
// column of a byte offset).
size_t CharCount(std::string_view s, size_t bytes);
// The cells of a terminal that the character of shown text at s[i]
// takes: 2 for the wide letters of East Asian scripts (CJK ideographs,
// kana, Hangul, full-width forms), else 1.
int CharCells(std::string_view s, size_t i);
// The cells the characters in the first `bytes` bytes take.
size_t CellCount(std::string_view s, size_t bytes);
// The end of the text's whole characters: its size, less the first bytes
// of a UTF-8 sequence that its end cuts off.
size_t WholeCharsEnd(std::string_view s);
// A character as UTF-8 bytes.
void AppendUTF8(std::string& out, char32_t u);

}  // namespace Platform
