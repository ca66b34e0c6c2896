#include "support/FontMapFormat.h"

#include <cctype>

namespace FontMapFormat {

namespace {

// A blank of a map line: a space, a control character, or delete.
bool Separator(char c) { return c == ' ' || static_cast<unsigned char>(c) < ' ' || c == 127; }

// Whether a map line holds no entry: one that starts with a blank or a
// control character, a comment mark or a byte above 127.
bool Skipped(std::string_view text) {
  if (text.empty()) return true;
  const char c = text[0];
  return Separator(c) || std::string_view("#%*;").find(c) != std::string_view::npos ||
         static_cast<unsigned char>(c) > 127;
}

// The extension of a file name in lower case; empty for a name without
// one (a dot before the last folder separator is no extension's).
std::string Extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find_first_of("/:\\", dot) != std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

MapLine::File::Kind KindBySuffix(std::string_view name) {
  const std::string ext = Extension(name);
  if (ext == "enc") return MapLine::File::kEncoding;
  if (ext.empty() || ext == "pfa" || ext == "pfb" || ext == "t1") return MapLine::File::kType1;
  if (ext == "otf") return MapLine::File::kOpenType;
  return MapLine::File::kHeader;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool Delimiter(char c) { return Blank(c) || std::string_view("()<>[]{}/%").find(c) != std::string_view::npos; }

// The words of an encoding vector's text: names with their slash, the
// brackets and braces alone, other words up to a delimiter; comments and
// blanks between them skipped.
class Words {
 public:
  explicit Words(std::string_view text) : text_(text) {}
  // The next word; empty at the end of the text. `start` is where it is.
  std::string_view Next() {
    for (;;) {
      while (pos_ < text_.size() && Blank(text_[pos_])) ++pos_;
      if (pos_ >= text_.size() || text_[pos_] != '%') break;
      while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
    }
    start = pos_;
    if (pos_ >= text_.size()) return {};
    if (std::string_view("[]{}").find(text_[pos_]) != std::string_view::npos) return text_.substr(pos_++, 1);
    if (text_[pos_] == '/') ++pos_;
    while (pos_ < text_.size() && !Delimiter(text_[pos_])) ++pos_;
    if (pos_ == start) ++pos_;  // a delimiter that starts no word of its own
    return text_.substr(start, pos_ - start);
  }
  // The rest of the line from `start`, its blanks collapsed.
  std::string Line() const {
    std::string out;
    for (size_t p = start; p < text_.size() && text_[p] != '\n' && text_[p] != '\r'; ++p) {
      const char c = text_[p] == '\t' ? ' ' : text_[p];
      if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
      out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  size_t start = 0;

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool IsName(std::string_view word) { return word.size() > 1 && word[0] == '/'; }

}  // namespace

bool ReadLine(std::string_view text, MapLine& out) {
  out = MapLine{};
  if (Skipped(text)) return false;
  bool seenHeader = false;
  size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && Separator(text[p])) ++p;
    if (p >= text.size()) break;
    if (text[p] == '"') {
      size_t q = text.find('"', p + 1);
      if (q == std::string_view::npos) q = text.size();
      if (!out.instructions.empty()) out.instructions += ' ';
      out.instructions += text.substr(p + 1, q - p - 1);
      p = q + 1;
      continue;
    }
    if (text[p] == '<') {
      ++p;
      enum { kBySuffix, kHeaderFile, kEncodingFile } how = kBySuffix;
      if (p < text.size() && text[p] == '<') {
        how = kHeaderFile;
        seenHeader = true;
        ++p;
      } else if (p < text.size() && text[p] == '[') {
        how = kEncodingFile;
        ++p;
      }
      while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
      const size_t q = p;
      while (p < text.size() && !Separator(text[p])) ++p;
      const std::string_view name = text.substr(q, p - q);
      if (name.empty()) continue;
      MapLine::File::Kind kind = how == kHeaderFile     ? MapLine::File::kHeader
                                 : how == kEncodingFile ? MapLine::File::kEncoding
                                                        : KindBySuffix(name);
      if (seenHeader && (kind == MapLine::File::kType1 || kind == MapLine::File::kOpenType))
        kind = MapLine::File::kHeader;
      out.files.push_back({kind, std::string(name)});
      continue;
    }
    const size_t q = p;
    while (p < text.size() && !Separator(text[p])) ++p;
    (out.texname.empty() ? out.texname : out.psname) = text.substr(q, p - q);
  }
  return !out.texname.empty();
}

bool OneWord(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (Separator(c)) return false;
  return true;
}

bool ReadEncoding(std::string_view text, Names& names, EncodingFault& fault) {
  names.fill(".notdef");
  fault = EncodingFault{};
  Words words(text);
  auto fail = [&](EncodingFault::Kind kind, std::string_view word) {
    fault.kind = kind;
    fault.word = std::string(word);
    fault.line = words.Line();
    return false;
  };
  const std::string_view name = words.Next();
  const std::string first = words.Line();
  if (!IsName(name) || words.Next() != "[") {
    fail(EncodingFault::kNoVector, name);
    fault.line = first;
    return false;
  }
  size_t code = 0;
  for (;;) {
    const std::string_view word = words.Next();
    if (word.empty()) return fail(EncodingFault::kNoEnd, word);
    if (word == "]") return true;
    if (!IsName(word)) return fail(EncodingFault::kNotAName, word);
    if (code >= kCodes) return fail(EncodingFault::kTooManyNames, word);
    names[code++] = std::string(word.substr(1));
  }
}

}  // namespace FontMapFormat
