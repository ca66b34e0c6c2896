// Encodings of screen fonts: each maps the character codes of a TeX font
// to the characters of the screen font drawn in its place. An encoding's
// file is found when the configuration names it and read the first time
// its map is used (a run that only typesets never reads it); the entry is
// shared by every outline font that names it and discarded when the
// outline-font table is rebuilt.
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
  EncodingEntry(std::string name, std::string file) : name(std::move(name)), file_(std::move(file)) {}
  // Map()[c] is the screen font's character drawn for code c. The first
  // call reads the file (its errors are written then); a file gone since
  // it was found leaves every code as it is.
  const std::array<uint8_t, 256>& Map() const {
    if (!loaded_) Load();
    return map_;
  }

  const std::string name;  // the name under which it was found

 private:
  void Load() const;

  std::string file_;  // the slash path it is read from
  mutable std::array<uint8_t, 256> map_{};
  mutable bool loaded_ = false;
};

void Init();
// The encoding called name, found in the first folder of enc_folders
// that holds a readable file of that name; "nil" in any case is no encoding. False (with the error
// written) when the file cannot be found or the entry cannot be made.
bool GetEncoding(std::string_view name, EncodingEntry*& enc);
// Lists the loaded encodings on the terminal.
void ShowEncodings();
// Frees every loaded encoding.
void DisposeEncodings();

}  // namespace Encoding
