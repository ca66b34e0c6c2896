// Encodings of screen fonts: each maps the character codes of a TeX font
// to the characters of the screen font drawn in its place. An encoding is
// loaded from its file once, shared by every outline font that names it,
// and discarded when the outline-font table is rebuilt.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Encoding {

constexpr size_t kNameChars = 64;

struct EncodingEntry {
  // map[c] is the screen font's character drawn for code c.
  std::array<uint8_t, 256> map{};
  std::string name;  // the name under which it was loaded
};

void Init();
// The encoding called name, loaded from the first folder of enc_folders
// that holds it; "nil" in any case is no encoding. False (with the error
// written) when the file cannot be found or the entry cannot be made.
bool GetEncoding(std::string_view name, EncodingEntry*& enc);
// Lists the loaded encodings on the terminal.
void ShowEncodings();
// Frees every loaded encoding.
void DisposeEncodings();

}  // namespace Encoding
