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

using Type1File::Decrypt;
using Type1File::Encrypt;
using Type1File::HexValue;
using Type1File::kCharStringKey;
using Type1File::kEexecKey;
// The random bytes that start the eexec section.
constexpr size_t kEexecLead = Type1File::kLeadBytes;
// The biggest font file read.
constexpr size_t kMostFontBytes = 64u << 20;

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool Delimiter(char c) { return Space(c) || std::string_view("()<>[]{}/%").find(c) != std::string_view::npos; }

std::string FromHex(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  int high = -1;
  for (char c : text) {
    int v = HexValue(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out += char(high << 4 | v);
      high = -1;
    }
  }
  return out;
}

size_t SkipSpace(const std::string& s, size_t p) {
  while (p < s.size() && Space(s[p])) ++p;
  return p;
}

// The word at p (up to a delimiter).
std::string Word(const std::string& s, size_t& p) {
  size_t q = p;
  while (q < s.size() && !Delimiter(s[q])) ++q;
  std::string w = s.substr(p, q - p);
  p = q;
  return w;
}

// The number after a key in clear text, `fallback` when there is none.
double NumberAfter(const std::string& text, const std::string& key, double fallback) {
  size_t p = text.find(key);
  if (p == std::string::npos) return fallback;
  p = SkipSpace(text, p + key.size());
  char* end = nullptr;
  double v = std::strtod(text.c_str() + p, &end);
  return end == text.c_str() + p ? fallback : v;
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

std::string StandardName(int code) { return std::string(Type1File::StandardName(code)); }

// What the start of a charstring says: the advance (hsbw or sbw) and, for
// a glyph made of two, the standard codes of its base and accent.
struct CharStringFacts {
  double width = 0;
  int base = -1, accent = -1;
};

CharStringFacts Facts(const std::string& cs) {
  CharStringFacts facts;
  std::vector<double> stack;
  for (size_t i = 0; i < cs.size();) {
    uint8_t v = uint8_t(cs[i++]);
    if (v >= 32) {
      double n;
      if (v <= 246) {
        n = v - 139;
      } else if (v <= 250) {
        if (i >= cs.size()) break;
        n = (v - 247) * 256 + uint8_t(cs[i++]) + 108;
      } else if (v <= 254) {
        if (i >= cs.size()) break;
        n = -(v - 251) * 256 - uint8_t(cs[i++]) - 108;
      } else {
        if (i + 4 > cs.size()) break;
        n = double(int32_t(uint32_t(uint8_t(cs[i])) << 24 | uint32_t(uint8_t(cs[i + 1])) << 16 |
                           uint32_t(uint8_t(cs[i + 2])) << 8 | uint8_t(cs[i + 3])));
        i += 4;
      }
      stack.push_back(n);
      continue;
    }
    constexpr uint8_t kHsbw = 13, kEscape = 12, kSbw = 7, kSeac = 6, kDiv = 12;
    if (v == kHsbw && stack.size() >= 2) {
      facts.width = stack[1];
    } else if (v == kEscape && i < cs.size()) {
      uint8_t w = uint8_t(cs[i++]);
      if (w == kSbw && stack.size() >= 4) facts.width = stack[2];
      if (w == kSeac && stack.size() >= 5) {
        facts.base = int(stack[stack.size() - 2]);
        facts.accent = int(stack[stack.size() - 1]);
      }
      if (w == kDiv && stack.size() >= 2) {
        double b = stack.back();
        stack.pop_back();
        if (b != 0) stack.back() /= b;
        continue;
      }
    }
    stack.clear();
  }
  return facts;
}

// The file's clear text and encrypted section, from a PFB file or a plain
// one; false, with the reason in `error`, when there is no eexec section.
bool SplitFile(const std::string& data, std::string& clear, std::string& encrypted, std::string& error) {
  clear.clear();
  encrypted.clear();
  Type1File::Program program;
  if (!Type1File::Unwrap(data, program, error)) return false;
  const std::string& bytes = program.bytes;
  error = "no Type 1 font program (no eexec section)";
  if (program.segmented) {
    for (const Type1File::Program::Segment& s : program.segments) {
      if (s.kind == Type1File::Program::kText && encrypted.empty())
        clear.append(bytes, s.start, s.end - s.start);
      else if (s.kind == Type1File::Program::kBinary)
        encrypted.append(bytes, s.start, s.end - s.start);
    }
    size_t e = clear.rfind("eexec");
    if (e == std::string::npos || encrypted.empty()) return false;
    clear.resize(e + 5);
    clear += '\n';
    return encrypted.size() > kEexecLead;
  }
  size_t e = bytes.find("currentfile eexec");
  if (e == std::string::npos) return false;
  e += std::string_view("currentfile eexec").size();
  clear = bytes.substr(0, e) + "\n";
  bool hex = false;
  size_t start = Type1File::EexecStart(bytes, e, hex);
  size_t end = bytes.rfind("cleartomark");
  if (end == std::string::npos || end < start) end = bytes.size();
  encrypted = hex ? FromHex(std::string_view(bytes).substr(start, end - start)) : bytes.substr(start, end - start);
  return encrypted.size() > kEexecLead;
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
  std::string encrypted;
  if (!SplitFile(data, font->clear_, encrypted, error)) return nullptr;
  const std::string& clear = font->clear_;
  size_t p = clear.find("/FontName");
  if (p != std::string::npos) {
    p = SkipSpace(clear, p + 9);
    if (p < clear.size() && clear[p] == '/') {
      ++p;
      font->fontName_ = Word(clear, p);
    }
  }
  if (font->fontName_.empty()) {
    error = "the font has no name";
    return nullptr;
  }
  std::vector<double> box = ArrayAfter(clear, "/FontBBox");
  std::vector<double> matrix = ArrayAfter(clear, "/FontMatrix");
  font->scale_ = matrix.size() == 6 && matrix[0] != 0 ? matrix[0] * 1000 : 1;
  if (box.size() == 4)
    for (size_t i = 0; i < 4; ++i) font->bbox_[i] = box[i] * font->scale_;
  font->italicAngle_ = NumberAfter(clear, "/ItalicAngle", 0);
  std::string plain = Decrypt(encrypted, kEexecKey).substr(kEexecLead);
  if (!font->ReadPrivate(plain, error)) return nullptr;
  return font;
}

bool Type1Font::ReadPrivate(const std::string& plain, std::string& error) {
  lenIV_ = int(NumberAfter(plain, "/lenIV", 4));
  size_t p = plain.find("/CharStrings");
  if (p == std::string::npos) {
    error = "the font has no CharStrings";
    return false;
  }
  head_ = plain.substr(0, p);
  p = SkipSpace(plain, p + 12);
  Word(plain, p);  // the count, written anew
  size_t open = plain.find("begin", p);
  if (open == std::string::npos) {
    error = "the CharStrings dictionary does not begin";
    return false;
  }
  size_t q = SkipSpace(plain, open + 5);
  dictOpen_ = plain.substr(p, q - p);
  p = q;
  while (p < plain.size() && plain[p] == '/') {
    ++p;
    std::string name = Word(plain, p);
    p = SkipSpace(plain, p);
    std::string count = Word(plain, p);
    char* end = nullptr;
    long n = std::strtol(count.c_str(), &end, 10);
    p = SkipSpace(plain, p);
    std::string rd = Word(plain, p);
    if (count.empty() || *end != '\0' || n < 0 || rd.empty() || p + 1 + size_t(n) > plain.size()) {
      error = "damaged charstring of " + name;
      return false;
    }
    ++p;  // the one blank before the bytes
    charStrings_[name] = plain.substr(p, size_t(n));
    p += size_t(n);
    size_t line = plain.find_first_of("\r\n", p);
    if (line == std::string::npos) line = plain.size() - 1;
    if (rd_.empty()) {
      rd_ = rd;
      nd_ = plain.substr(p, line + 1 - p);
    }
    p = SkipSpace(plain, line + 1);
  }
  if (charStrings_.empty() || p >= plain.size()) {
    error = "the CharStrings dictionary does not end";
    return false;
  }
  tail_ = plain.substr(p);
  // Bytes after "closefile" are the section's trailing zeros decrypted.
  size_t close = tail_.find("closefile");
  if (close != std::string::npos) tail_.resize(close + 9), tail_ += '\n';
  return true;
}

std::string Type1Font::Decrypted(const std::string& charString) const {
  if (lenIV_ < 0) return charString;
  std::string plain = Decrypt(charString, kCharStringKey);
  return size_t(lenIV_) <= plain.size() ? plain.substr(size_t(lenIV_)) : std::string();
}

double Type1Font::Width(const std::string& glyph) const {
  auto found = charStrings_.find(glyph);
  if (found == charStrings_.end()) return 0;
  return Facts(Decrypted(found->second)).width * scale_;
}

Type1Font::Program Type1Font::Subset(const std::set<std::string>& glyphs, const std::string& name) const {
  std::set<std::string> keep = glyphs;
  keep.insert(".notdef");
  for (const std::string& g : glyphs) {
    auto found = charStrings_.find(g);
    if (found == charStrings_.end()) continue;
    CharStringFacts f = Facts(Decrypted(found->second));
    if (f.base >= 0) keep.insert(StandardName(f.base));
    if (f.accent >= 0) keep.insert(StandardName(f.accent));
  }
  std::string dict;
  size_t count = 0;
  for (const std::string& g : keep) {
    auto found = charStrings_.find(g);
    if (found == charStrings_.end()) continue;
    ++count;
    dict += "/" + g + " " + std::to_string(found->second.size()) + " " + rd_ + " " + found->second + nd_;
  }
  std::string plain(kEexecLead, '\0');
  plain += head_ + "/CharStrings " + std::to_string(count) + dictOpen_ + dict + tail_;
  Program out;
  out.clear = clear_;
  size_t p = out.clear.find("/FontName");
  if (p != std::string::npos) {
    size_t q = SkipSpace(out.clear, p + 9);
    if (q < out.clear.size() && out.clear[q] == '/') {
      size_t r = q + 1;
      Word(out.clear, r);
      out.clear.replace(q, r - q, "/" + name);
    }
  }
  out.encrypted = Encrypt(plain, kEexecKey);
  return out;
}

}  // namespace Platform
