#include "support/SpecialSyntax.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "support/LowLevel.h"

namespace Special {

namespace {

constexpr double kMaxScale = 100.0;
constexpr double kMaxBP = 32000.0;

// A scan over a special's bytes.
struct Scan {
  std::span<const uint8_t> t;
  size_t pos = 0;

  bool AtEnd() const { return pos >= t.size(); }
  bool StartsWith(std::string_view p) const {
    return t.size() >= p.size() && std::memcmp(t.data(), p.data(), p.size()) == 0;
  }
  void SkipBlanks() {
    while (pos < t.size() && t[pos] == ' ') ++pos;
  }
  // One word: quoted (running to the next double quote, which is
  // consumed; `mark` is then a blank), or ended by a blank or "=" (consumed
  // and kept in `mark`) or by the end of the text (`mark` '\0').
  Token Word(size_t limit, char& mark) {
    SkipBlanks();
    Token word;
    auto keep = [&](uint8_t ch) {
      if (word.text.size() < limit)
        word.text += char(ch);
      else
        word.truncated = true;
    };
    mark = '\0';
    if (pos < t.size() && t[pos] == '"') {
      ++pos;
      while (pos < t.size() && t[pos] != '"') keep(t[pos++]);
      if (pos < t.size()) ++pos;
      mark = ' ';
    } else {
      while (pos < t.size() && t[pos] != ' ' && t[pos] != '=') keep(t[pos++]);
      if (pos < t.size()) mark = char(t[pos++]);
    }
    return word;
  }
  // The next run of bytes above 32 (a colour word or value), at most
  // `limit` of them kept; false when none is left.
  bool ColourWord(size_t limit, std::string& word) {
    while (pos < t.size() && t[pos] <= ' ') ++pos;
    if (pos >= t.size()) return false;
    word.clear();
    while (pos < t.size() && t[pos] > ' ') {
      if (word.size() < limit) word += char(t[pos]);
      ++pos;
    }
    return true;
  }
};

bool IsTpic(const Scan& sc) {
  static constexpr const char* kAlone[] = {"fp", "ip", "wh", "bk", "sp", "sh"};
  static constexpr const char* kWithArgs[] = {"pn", "pa", "da", "dt", "ar", "ia", "tx", "sp", "sh"};
  const size_t n = sc.t.size();
  if (n == 2) {
    for (const char* w : kAlone)
      if (sc.StartsWith(w)) return true;
  } else if (n >= 4 && sc.t[2] == ' ') {
    for (const char* w : kWithArgs)
      if (sc.StartsWith(w)) return true;
  }
  return false;
}

// Picture keywords and what each names.
struct KeywordEntry {
  char word[9];  // characters, not a pointer: the table needs no relocation
  Picture kind;
};
constexpr KeywordEntry kPictureKeywords[] = {
    {"EPS", Picture::kEPSF},      {"EPSF", Picture::kEPSF},     {"PSFILE", Picture::kEPSF},
    {"EPSFILE", Picture::kEPSF},  {"PICT", Picture::kPICT},     {"PICTFILE", Picture::kPICT},
    {"PNTG", Picture::kMacPaint}, {"MACPAINT", Picture::kMacPaint}, {"RAWPS", Picture::kPostScript}};

void ReadColourSpecial(Scan& sc, bool color, Parsed& p) {
  p.form = color ? Form::kColor : Form::kBackground;
  std::string word;
  p.colourat = sc.pos;
  if (!sc.ColourWord(kMaxColorWord, word)) {
    p.colourat = p.valuesat = sc.t.size();
    return;
  }
  p.hasword = true;
  p.op = ColourOp::kSet;
  if (color && word == "pop") {
    p.op = ColourOp::kPop;
    p.colourat = p.valuesat = sc.pos;
    return;
  }
  if (color && word == "push") {
    p.op = ColourOp::kPush;
    size_t at = sc.pos;
    if (!sc.ColourWord(kMaxColorWord, word)) {
      p.colourat = p.valuesat = sc.t.size();
      return;
    }
    while (at < sc.t.size() && sc.t[at] <= ' ') ++at;
    p.colourat = at;
  } else {
    size_t at = p.colourat;
    while (at < sc.t.size() && sc.t[at] <= ' ') ++at;
    p.colourat = at;
  }
  p.colour = word;
  p.valuesat = sc.pos;
}

// The tag after "html:", read as far as its first letters.
void ReadHtmlTag(Scan& sc, Parsed& p) {
  sc.pos = 5;
  auto upper = [&] { return sc.AtEnd() ? uint8_t(0) : uint8_t(std::toupper(sc.t[sc.pos])); };
  sc.SkipBlanks();
  if (sc.AtEnd() || sc.t[sc.pos] != '<') {
    p.html = HtmlTag::kNoOpening;
    return;
  }
  ++sc.pos;
  sc.SkipBlanks();
  switch (upper()) {
    case '/': p.html = HtmlTag::kEnd; break;
    case 'B': p.html = HtmlTag::kBold; break;
    case 'I': p.html = HtmlTag::kItalic; break;
    case 'A': {
      ++sc.pos;
      sc.SkipBlanks();
      uint8_t c = upper();
      p.html = c == 'H' ? HtmlTag::kHref : c == 'N' ? HtmlTag::kName : HtmlTag::kNoHrefOrName;
      break;
    }
    default:
      p.html = HtmlTag::kUnexpected;
      p.htmlat = sc.pos;
      break;
  }
}

void ReadKeywordForm(Scan& sc, size_t wordLimit, Parsed& p) {
  char mark;
  p.word = sc.Word(wordLimit, mark);
  const std::string& w = p.word.text;
  if (w == "header" || w == "landscape" || w == "papersize") {
    p.form = Form::kDvips;
    return;
  }
  p.keyword = mark == '=';
  if (!p.keyword) {
    p.form = LowLevel::Match(w, "Warning:") ? Form::kWarning : Form::kFile;
    p.picture = Picture::kPostScript;
    p.file = p.word;
    p.rest = sc.pos;
    return;
  }
  p.picture = PictureKeyword(w);
  if (p.picture == Picture::kNone) {
    p.form = Form::kUnknownKeyword;
    return;
  }
  p.form = Form::kPicture;
  p.psfile = LowLevel::Match(w, "PSFILE");
  p.file = sc.Word(kMaxFileName, mark);
  p.rest = sc.pos;
}

bool HasExtension(const std::string& name, std::initializer_list<const char*> extensions) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  for (const char* e : extensions)
    if (LowLevel::Match(ext, e)) return true;
  return false;
}

bool Is(const KeyValue& kv, const char* name) { return LowLevel::Match(kv.key.text, name); }

}  // namespace

Picture PictureKeyword(const std::string& word) {
  for (const auto& k : kPictureKeywords)
    if (LowLevel::Match(word, k.word)) return k.kind;
  return Picture::kNone;
}

Parsed Read(std::span<const uint8_t> text, size_t wordLimit) {
  Parsed p;
  Scan sc{text};
  const size_t n = text.size();
  if (n == 0) {
    p.form = Form::kEmpty;
  } else if (n > 5 && sc.StartsWith("html:")) {
    p.form = Form::kHtml;
    ReadHtmlTag(sc, p);
  } else if (n > 6 && sc.StartsWith("color ")) {
    sc.pos = 6;
    ReadColourSpecial(sc, true, p);
  } else if (n > 11 && sc.StartsWith("background ")) {
    sc.pos = 11;
    ReadColourSpecial(sc, false, p);
  } else if (sc.StartsWith("!") || sc.StartsWith("\" ") || sc.StartsWith("ps:")) {
    p.form = Form::kLiteral;
  } else if (n >= 5 && sc.StartsWith("src:")) {
    p.form = Form::kSource;
  } else if (n >= 4 && sc.StartsWith("em:")) {
    p.form = Form::kEmTeX;
  } else if (IsTpic(sc)) {
    p.form = Form::kTpic;
  } else {
    ReadKeywordForm(sc, wordLimit, p);
  }
  return p;
}

std::vector<KeyValue> ReadKeys(std::span<const uint8_t> text, size_t from) {
  std::vector<KeyValue> keys;
  Scan sc{text, from};
  char mark;
  for (;;) {
    sc.SkipBlanks();
    if (sc.AtEnd()) return keys;
    KeyValue kv;
    kv.key = sc.Word(kMaxKeyChars, mark);
    kv.value = sc.Word(kMaxKeyChars, mark);
    keys.push_back(std::move(kv));
  }
}

bool ToReal(const std::string& t, double& value) {
  size_t i = 0, n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && std::isdigit(uint8_t(t[i]))) ++i, ++digits;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && std::isdigit(uint8_t(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t expdigits = 0;
    while (i < n && std::isdigit(uint8_t(t[i]))) ++i, ++expdigits;
    if (expdigits == 0) return false;
  }
  if (i != n) return false;
  value = std::strtod(t.c_str(), nullptr);
  return std::isfinite(value);
}

KeyResult ApplyScaleKey(const KeyValue& kv, double width, double height, Scales& sc) {
  const bool scale = Is(kv, "SCALE") || Is(kv, "HSCALE") || Is(kv, "XSCALE") || Is(kv, "VSCALE") || Is(kv, "YSCALE");
  const bool wide = Is(kv, "WD") || Is(kv, "WIDTH");
  const bool high = Is(kv, "HT") || Is(kv, "HEIGHT");
  if (!scale && !wide && !high) return KeyResult::kUnknown;
  double v = 0;
  const bool number = ToReal(kv.value.text, v);
  if (scale) {
    if (!(number && v > 0 && v <= kMaxScale)) return KeyResult::kBadScale;
    if (Is(kv, "SCALE"))
      sc.hscale = sc.vscale = v;
    else if (Is(kv, "HSCALE") || Is(kv, "XSCALE"))
      sc.hscale = v;
    else
      sc.vscale = v;
    return KeyResult::kApplied;
  }
  // A width or height counts as met even when it cannot be applied.
  bool& met = wide ? sc.widthmet : sc.heightmet;
  const bool othermet = wide ? sc.heightmet : sc.widthmet;
  const double size = wide ? width : height;
  KeyResult result = KeyResult::kApplied;
  if (!(number && v > 0 && v <= kMaxBP)) {
    result = KeyResult::kBadBP;
  } else if (size > 0) {
    double& own = wide ? sc.hscale : sc.vscale;
    double& other = wide ? sc.vscale : sc.hscale;
    own = v / size;
    if (!othermet) other = own;
  }
  met = true;
  return result;
}

std::string KeyMessage(KeyResult result, const KeyValue& kv) {
  switch (result) {
    case KeyResult::kApplied: return "";
    case KeyResult::kUnknown: return "Unknown \\special keyword: " + kv.key.text;
    case KeyResult::kBadScale:
      return "\\special scale \"" + kv.value.text + "\" must be a number > 0.0 and <= 100.0";
    case KeyResult::kBadBP:
      return "\\special bp value \"" + kv.value.text + "\" must be a number > 0.0 and <= 32000.0";
  }
  return "";
}

bool ExtensionFits(Picture kind, const std::string& name) {
  switch (kind) {
    case Picture::kEPSF:
    case Picture::kPostScript: return HasExtension(name, {"eps", "epsf", "ps"});
    case Picture::kPICT: return HasExtension(name, {"pict", "pct"});
    case Picture::kMacPaint: return HasExtension(name, {"pntg"});
    case Picture::kNone: return false;
  }
  return false;
}

bool HasPostScriptMagic(std::span<const uint8_t> head) {
  return head.size() >= 4 && std::memcmp(head.data(), "%!PS", 4) == 0;
}

}  // namespace Special
