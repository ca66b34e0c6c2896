// Encodings of screen fonts: each maps the character codes of a TeX font
// to the characters of the screen font drawn in its place. An encoding's
// file is read and checked when the configuration names it, so that its
// errors show while the configuration is loaded, under the file's name;
// the entry is shared by every outline font that names it and discarded
// when the outline-font table is rebuilt.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace Encoding {

constexpr size_t kNameChars = 64;

class EncodingEntry {
 public:
  explicit EncodingEntry(std::string name);
  // Map()[c] is the screen font's character drawn for code c: the code
  // itself unless a line of the file named it.
  const std::array<uint8_t, 256>& Map() const { return map_; }

  const std::string name;  // the name under which it was loaded

 private:
  friend bool GetEncoding(std::string_view name, EncodingEntry*& enc);
  std::array<uint8_t, 256> map_{};
};

void Init();
// The encoding called name, loaded from the first folder of enc_folders
// that holds a readable file of that name (the file's name and any error
// in it are written then; the lines before an error stay in effect);
// "nil" in any case is no encoding. False (with the error written) when
// the file cannot be found or the entry cannot be made.
bool GetEncoding(std::string_view name, EncodingEntry*& enc);
// Lists the loaded encodings on the terminal.
void ShowEncodings();
// Frees every loaded encoding.
void DisposeEncodings();

}  // namespace Encoding
