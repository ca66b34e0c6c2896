#include "document/Type1File.h"

#include <iterator>

namespace Platform::Type1File {

namespace {

// A PFB segment's header: the marker, its kind, its length in four bytes
// (low byte first).
constexpr size_t kSegmentHeader = 6;
constexpr uint8_t kMarker = 0x80;
constexpr int kEnd = 3;
constexpr size_t kHexProbe = 4;

// The glyph names of the standard encoding from code 32 on, and the
// higher codes that have one. The names are held as characters rather
// than pointers to them, so that the tables need no relocation when the
// program is loaded and stay in read-only pages.
constexpr size_t kLongestName = 14;  // "guilsinglright"
constexpr char kStandard[][kLongestName + 1] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one",
    "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal",
    "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright",
    "asciicircum", "underscore", "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",
    "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright",
    "asciitilde"};
constexpr int kFirstStandard = 32;
struct StandardHigh {
  int code;
  char name[kLongestName + 1];
};
constexpr StandardHigh kStandardHigh[] = {
    {161, "exclamdown"}, {162, "cent"}, {163, "sterling"}, {164, "fraction"}, {165, "yen"},
    {166, "florin"}, {167, "section"}, {168, "currency"}, {169, "quotesingle"}, {170, "quotedblleft"},
    {171, "guillemotleft"}, {172, "guilsinglleft"}, {173, "guilsinglright"}, {174, "fi"}, {175, "fl"},
    {177, "endash"}, {178, "dagger"}, {179, "daggerdbl"}, {180, "periodcentered"}, {182, "paragraph"},
    {183, "bullet"}, {184, "quotesinglbase"}, {185, "quotedblbase"}, {186, "quotedblright"},
    {187, "guillemotright"}, {188, "ellipsis"}, {189, "perthousand"}, {191, "questiondown"}, {193, "grave"},
    {194, "acute"}, {195, "circumflex"}, {196, "tilde"}, {197, "macron"}, {198, "breve"},
    {199, "dotaccent"}, {200, "dieresis"}, {202, "ring"}, {203, "cedilla"}, {205, "hungarumlaut"},
    {206, "ogonek"}, {207, "caron"}, {208, "emdash"}, {225, "AE"}, {227, "ordfeminine"}, {232, "Lslash"},
    {233, "Oslash"}, {234, "OE"}, {235, "ordmasculine"}, {241, "ae"}, {245, "dotlessi"}, {248, "lslash"},
    {249, "oslash"}, {250, "oe"}, {251, "germandbls"}};

bool Blank(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

}  // namespace

std::string Decrypt(std::string_view cipher, uint16_t key) {
  std::string out(cipher.size(), '\0');
  for (size_t i = 0; i < cipher.size(); ++i) {
    const uint8_t c = uint8_t(cipher[i]);
    out[i] = char(c ^ (key >> 8));
    key = NextKey(c, key);
  }
  return out;
}

std::string Encrypt(std::string_view plain, uint16_t key) {
  std::string out(plain.size(), '\0');
  for (size_t i = 0; i < plain.size(); ++i) {
    const uint8_t c = uint8_t(uint8_t(plain[i]) ^ (key >> 8));
    out[i] = char(c);
    key = NextKey(c, key);
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string_view StandardName(int code) {
  if (code >= kFirstStandard && code < kFirstStandard + int(std::size(kStandard)))
    return kStandard[code - kFirstStandard];
  for (const StandardHigh& h : kStandardHigh)
    if (h.code == code) return h.name;
  return {};
}

bool Unwrap(std::string data, Program& out, std::string& error) {
  out = Program{};
  if (data.empty() || uint8_t(data[0]) != kMarker) {
    out.bytes = std::move(data);
    return true;
  }
  out.segmented = true;
  out.bytes.reserve(data.size());
  size_t p = 0;
  for (int n = 1; p < data.size(); ++n) {
    const std::string where = "segment " + std::to_string(n) + " of the PFB file";
    if (uint8_t(data[p]) != kMarker) {
      error = "invalid marker at " + where;
      return false;
    }
    if (p + 1 < data.size() && uint8_t(data[p + 1]) == kEnd) return true;
    if (p + kSegmentHeader > data.size()) {
      error = "truncated header of " + where;
      return false;
    }
    const int kind = uint8_t(data[p + 1]);
    if (kind != Program::kText && kind != Program::kBinary) {
      error = "unknown kind " + std::to_string(kind) + " of " + where;
      return false;
    }
    const size_t length = size_t(uint8_t(data[p + 2])) | size_t(uint8_t(data[p + 3])) << 8 |
                          size_t(uint8_t(data[p + 4])) << 16 | size_t(uint8_t(data[p + 5])) << 24;
    p += kSegmentHeader;
    if (length > data.size() - p) {
      error = "truncated " + where + ": " + std::to_string(length) + " bytes announced, " +
              std::to_string(data.size() - p) + " there";
      return false;
    }
    const size_t start = out.bytes.size();
    out.bytes.append(data, p, length);
    out.segments.push_back({kind, start, out.bytes.size()});
    p += length;
  }
  return true;
}

size_t EexecStart(std::string_view bytes, size_t from, bool& hexadecimal) {
  size_t p = from;
  while (p < bytes.size() && Blank(bytes[p])) ++p;
  hexadecimal = true;
  for (size_t i = p; i < p + kHexProbe && i < bytes.size(); ++i)
    if (HexValue(bytes[i]) < 0) hexadecimal = false;
  return p;
}

}  // namespace Platform::Type1File
