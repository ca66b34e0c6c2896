// Reading a Type 1 font file, for every part of the system that takes
// fonts apart (the PostScript converter's subsetter, the PDF writer): the
// forms the program comes in (a PFB file's segments, or clear text
// followed by an eexec section in hexadecimal or binary), the two
// encryptions (the eexec section and each charstring), and the glyph
// names of the standard encoding.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Type1File {

// The keys of the two encryptions.
constexpr uint16_t kEexecKey = 55665, kCharStringKey = 4330;
// The random bytes that start the eexec section and each charstring
// (unless the font's lenIV says otherwise).
constexpr size_t kLeadBytes = 4;

// The register after the cipher byte `cipher` (modulo 65536).
inline uint16_t NextKey(uint8_t cipher, uint16_t r) {
  constexpr uint32_t kC1 = 52845, kC2 = 22719;
  return uint16_t((uint32_t(cipher) + r) * kC1 + kC2);
}
std::string Decrypt(std::string_view cipher, uint16_t key);
std::string Encrypt(std::string_view plain, uint16_t key);

// A hexadecimal digit's value, -1 for any other character.
int HexValue(char c);

// The glyph name of a code of the standard encoding; empty for a code
// that has none.
std::string_view StandardName(int code);

// A font file's program as one stream of bytes: the segments of a PFB
// file joined, any other file as it is.
struct Program {
  struct Segment {
    int kind;  // kText or kBinary
    size_t start, end;  // in `bytes`
  };
  static constexpr int kText = 1, kBinary = 2;
  std::string bytes;
  bool segmented = false;  // read from a PFB file
  std::vector<Segment> segments;
};

// Unwraps the bytes of a font file. A PFB file's segment headers are
// checked against the file: a bad marker or kind, or a segment longer
// than what is left of the file, is refused with the reason in `error`.
bool Unwrap(std::string data, Program& out, std::string& error);

// Where the eexec section of a file in clear text starts: blanks after
// `from` skipped. The section is in hexadecimal when its first four bytes
// are hexadecimal digits.
size_t EexecStart(std::string_view bytes, size_t from, bool& hexadecimal);

}  // namespace Platform::Type1File
