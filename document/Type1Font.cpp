/*
 * Turns the bytes of a Type 1 font into a searchable font object and writes reduced copies of it.
 * Read gathers the file's bytes for Parse, which fills the parsed font, the name index, the scale
 * and the tail; Width and Subset then only read that state. Subset splices pieces of the decrypted
 * text around a new charstring dictionary, so the offsets recorded in the parsed font must keep
 * matching its plain text.
 */
#include "document/Type1Font.h"

#include "document/Type1File.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace Platform {

namespace {

using Type1File::Encrypt;
using Type1File::kEexecKey;
// The random bytes that start the eexec section.
constexpr size_t kEexecLead = Type1File::kLeadBytes;
// The biggest font file read.
constexpr size_t kMostFontBytes = 64u << 20;

// The length 6 takes in the literal's closing NUL, so a zero byte counts as space too. The result
// is s.size() when nothing else follows, so callers check it before indexing.
size_t SkipSpace(const std::string& s, size_t p) {
  while (p < s.size() && std::string_view(" \t\r\n\f", 6).find(s[p]) != std::string_view::npos) ++p;
  return p;
}

// The numbers of an array or procedure after a key ("[a b c d]", "{...}").
std::vector<double> ArrayAfter(const std::string& text, const std::string& key) {
  std::vector<double> out;
  size_t p = text.find(key);
  if (p == std::string::npos) return out;
  p = SkipSpace(text, p + key.size());
  if (p >= text.size() || (text[p] != '[' && text[p] != '{')) return out;
  size_t close = text.find_first_of("]}", p);
  if (close == std::string::npos) return out;
  const char* s = text.c_str() + p + 1;
  const char* stop = text.c_str() + close;
  // Whatever strtod cannot read is stepped over one character at a time: "[0 -200 x 900]" gives 0,
  // -200 and 900.
  while (s < stop) {
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s) {
      ++s;
      continue;
    }
    out.push_back(v);
    s = end;
  }
  return out;
}

// A glyph's advance: the width of its hsbw or sbw.
double Advance(const std::string& cs) {
  std::vector<double> stack;
  for (size_t i = 0;;) {
    const Type1File::Item item = Type1File::NextItem(cs, i);
    if (item.kind == Type1File::Item::kNumber) {
      stack.push_back(item.number);
      continue;
    }
    if (item.kind != Type1File::Item::kCommand) return 0;
    if (item.command == Type1File::kHsbw && stack.size() >= 2) return stack[1];
    if (item.command == Type1File::kSbw && stack.size() >= 4) return stack[2];
    // A width may be written as a quotient: "50 1001 2 div hsbw" leaves 50 and 500.5 on the stack,
    // and the width is 500.5. A zero divisor is dropped and the dividend stays.
    if (item.command == Type1File::kDiv && stack.size() >= 2) {
      double b = stack.back();
      stack.pop_back();
      if (b != 0) stack.back() /= b;
      continue;
    }
    stack.clear();
  }
}

}  // namespace

std::unique_ptr<Type1Font> Type1Font::Read(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return nullptr;
  }
  std::string data;
  char buf[1 << 16];
  // The last block is usually short, which makes read fail although bytes arrived; gcount keeps
  // them from being lost.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    data.append(buf, size_t(in.gcount()));
    if (data.size() > kMostFontBytes) {
      error = "the font file is too big";
      return nullptr;
    }
  }
  return Parse(data, error);
}

std::unique_ptr<Type1Font> Type1Font::Parse(const std::string& data, std::string& error) {
  std::unique_ptr<Type1Font> font(new Type1Font);
  Type1File::Font& f = font->font_;
  if (!Type1File::Parse(data, f, error)) return nullptr;
  font->fontName_ = Type1File::FontName(f.clear);
  if (font->fontName_.empty()) {
    error = "the font has no name";
    return nullptr;
  }
  std::vector<double> box = ArrayAfter(f.clear, "/FontBBox");
  std::vector<double> matrix = ArrayAfter(f.clear, "/FontMatrix");
  // A matrix starting with 0.001 gives scale 1; one starting with 0.0005 gives 0.5, so an advance
  // of 1000 units becomes 500. This must precede the box, which is scaled by it.
  font->scale_ = matrix.size() == 6 && matrix[0] != 0 ? matrix[0] * 1000 : 1;
  if (box.size() == 4)
    for (size_t i = 0; i < 4; ++i) font->bbox_[i] = box[i] * font->scale_;
  font->italicAngle_ = Type1File::NumberAfter(f.clear, "/ItalicAngle", 0);
  // If a name occurs twice, the later charstring wins.
  for (size_t i = 0; i < f.charStrings.size(); ++i) font->index_[f.charStrings[i].name] = i;
  // Bytes after "closefile" are the section's trailing zeros decrypted.
  font->tail_ = f.plain.substr(f.afterEntries);
  size_t close = font->tail_.find("closefile");
  if (close != std::string::npos) font->tail_.resize(close + 9), font->tail_ += '\n';
  return font;
}

double Type1Font::Width(const std::string& glyph) const {
  auto found = index_.find(glyph);
  if (found == index_.end()) return 0;
  return Advance(Type1File::DecryptCharString(font_.charStrings[found->second].bytes, font_.lenIV)) * scale_;
}

Type1Font::Program Type1Font::Subset(const std::set<std::string>& glyphs, const std::string& name) const {
  // The glyphs asked for and all they reach; the subroutines are kept
  // whole.
  Type1File::Subset reach(font_, [](const std::string&) {});
  reach.Mark(".notdef");
  for (const std::string& g : glyphs)
    if (index_.count(g)) reach.Mark(g);
  // Keyed by name, so a repeated name yields one entry and keep.size() is exactly the number of
  // entries written below.
  std::map<std::string, size_t> keep;
  for (size_t i = 0; i < font_.charStrings.size(); ++i)
    if (reach.GlyphUsed(i)) keep[font_.charStrings[i].name] = i;
  std::string dict;
  for (const auto& [g, i] : keep) {
    const std::string& bytes = font_.charStrings[i].bytes;
    // The bytes go out as stored, still encrypted, and the length before them tells a reader where
    // the binary data ends.
    dict += "/" + g + " " + std::to_string(bytes.size()) + " " + font_.rd + " " + bytes + font_.nd;
  }
  std::string plain(kEexecLead, '\0');
  plain += font_.plain.substr(0, font_.charStringsKey) + "/CharStrings " + std::to_string(keep.size()) +
           font_.plain.substr(font_.afterCount, font_.firstEntry - font_.afterCount) + dict + tail_;
  Program out;
  out.clear = Type1File::Renamed(font_.clear, name);
  out.encrypted = Encrypt(plain, kEexecKey);
  return out;
}

}  // namespace Platform
