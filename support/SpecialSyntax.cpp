/*
 * Takes the bytes of a special apart into words, numbers and offsets, without opening files or
 * reporting problems itself. Read sorts one text twice into the same Parsed: first the form the
 * screen goes by, then the kind the converter goes by, and the second step uses results of the
 * first. Offsets in Parsed count from the start of the text, so a caller can go on from there, as
 * with ReadKeys behind a file name. ApplyScaleKey turns such pairs into scales, and KeyMessage
 * words what it refused.
 */
#include "support/SpecialSyntax.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "support/LowLevel.h"

namespace Special {

namespace {

// The view shares the caller's bytes, so it must not outlive them.
std::string_view View(std::span<const uint8_t> t) { return {reinterpret_cast<const char*>(t.data()), t.size()}; }

// Changes just A to Z, whatever the locale; other bytes pass unchanged.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether `t` begins with the lower case `p` in any case.
bool PrefixAnyCase(std::string_view t, std::string_view p) {
  if (t.size() < p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (AsciiLower(t[i]) != p[i]) return false;
  return true;
}

// White space as C's isspace takes it.
bool White(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool Blank(char c) { return ConverterBlank(uint8_t(c)); }

// Upper limits for ApplyScaleKey. KeyMessage spells both numbers out in its texts, so a change
// here needs one there.
constexpr double kMaxScale = 100.0;
constexpr double kMaxBP = 32000.0;

// A scan over a special's bytes.
struct Scan {
  std::span<const uint8_t> t;
  size_t pos = 0;

  bool AtEnd() const { return pos >= t.size(); }
  // Looks at the beginning of the whole text, not at pos.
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
    // Bytes beyond the limit are dropped but still scanned, so pos ends up behind the whole word
    // and the next read starts in the right place.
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
      // A quote that is not closed runs to the end of the text; the mark is a blank then too, so a
      // quoted word is not taken for a keyword.
      if (pos < t.size()) ++pos;
      mark = ' ';
    } else {
      while (pos < t.size() && t[pos] != ' ' && t[pos] != '=') keep(t[pos++]);
      // One delimiter is consumed. In "WD= 5" the blank after "=" is left for the next call, which
      // skips it.
      if (pos < t.size()) mark = char(t[pos++]);
    }
    return word;
  }
  // The next run of bytes above 32 (a colour word or value), at most
  // `limit` of them kept; false when none is left.
  bool ColourWord(size_t limit, std::string& word) {
    while (pos < t.size() && t[pos] <= ' ') ++pos;
    // The caller's word keeps its old content when nothing is left, so the result must be tested
    // before the word is used.
    if (pos >= t.size()) return false;
    word.clear();
    while (pos < t.size() && t[pos] > ' ') {
      if (word.size() < limit) word += char(t[pos]);
      ++pos;
    }
    return true;
  }
};

// Tpic's commands: whether each may stand alone, whether it takes
// arguments behind a blank, and where the converter starts its arguments.
struct TpicEntry {
  char word[3];
  TpicCommand command;
  bool alone, withargs;
  // With 2 the arguments begin at the blank, with 3 behind it. For "sp" alone the 3 is cut back to
  // the text's length of 2 by ReadForConverter.
  uint8_t argfrom;
};
constexpr TpicEntry kTpicCommands[] = {
    {"pn", TpicCommand::kPn, false, true, 2}, {"pa", TpicCommand::kPa, false, true, 2},
    {"fp", TpicCommand::kFp, true, false, 2}, {"ip", TpicCommand::kIp, true, false, 2},
    {"da", TpicCommand::kDa, false, true, 2}, {"dt", TpicCommand::kDt, false, true, 2},
    {"sp", TpicCommand::kSp, true, true, 3},  {"ar", TpicCommand::kAr, false, true, 2},
    {"ia", TpicCommand::kIa, false, true, 2}, {"sh", TpicCommand::kSh, true, true, 3},
    {"wh", TpicCommand::kWh, true, false, 2}, {"bk", TpicCommand::kBk, true, false, 2},
    {"tx", TpicCommand::kTx, false, true, 3}};

// The tpic command of a text: two letters alone, or two letters and a
// blank in a text of at least `minimum` bytes (the screen wants a byte
// after the blank, the converter none).
const TpicEntry* TpicOf(std::string_view t, size_t minimum) {
  const size_t n = t.size();
  for (const TpicEntry& e : kTpicCommands) {
    if (t.substr(0, 2) != e.word) continue;
    if (n == 2 && e.alone) return &e;
    // The minimum must be 3 or more, as it also guards the access to t[2]. "pn " with nothing
    // behind the blank is found with a minimum of 3 but not with 4.
    if (n >= minimum && t[2] == ' ' && e.withargs) return &e;
  }
  return nullptr;
}

// Picture keywords and what each names.
struct KeywordEntry {
  // Nine characters just hold MACPAINT and its closing zero.
  char word[9];  // characters, not a pointer: the table needs no relocation
  Picture kind;
};
constexpr KeywordEntry kPictureKeywords[] = {
    {"EPS", Picture::kEPSF},      {"EPSF", Picture::kEPSF},     {"PSFILE", Picture::kEPSF},
    {"EPSFILE", Picture::kEPSF},  {"PICT", Picture::kPICT},     {"PICTFILE", Picture::kPICT},
    {"PNTG", Picture::kMacPaint}, {"MACPAINT", Picture::kMacPaint}, {"RAWPS", Picture::kPostScript}};

// Expects the scan to stand behind "color " or "background ". It leaves colourat at the first
// letter of the colour and valuesat behind its first word: for "color push rgb 1 0 0" these are 11
// and 14, with "rgb" as the colour.
void ReadColourSpecial(Scan& sc, bool color, Parsed& p) {
  p.form = color ? Form::kColor : Form::kBackground;
  std::string word;
  p.colourat = sc.pos;
  if (!sc.ColourWord(kMaxColorWord, word)) {
    // With no word at all both offsets point to the end, and hasword is not set.
    p.colourat = p.valuesat = sc.t.size();
    return;
  }
  p.hasword = true;
  p.op = ColourOp::kSet;
  // Push and pop count in lower case and for "color" alone; behind "background " they are read as
  // colour names.
  if (color && word == "pop") {
    p.op = ColourOp::kPop;
    p.colourat = p.valuesat = sc.pos;
    return;
  }
  if (color && word == "push") {
    p.op = ColourOp::kPush;
    size_t at = sc.pos;
    if (!sc.ColourWord(kMaxColorWord, word)) {
      // A push without a colour keeps its operation, but no colour is stored.
      p.colourat = p.valuesat = sc.t.size();
      return;
    }
    while (at < sc.t.size() && sc.t[at] <= ' ') ++at;
    p.colourat = at;
  } else {
    // ColourWord skipped leading blanks without saying how many, so they are stepped over again:
    // in "color   red" the offset moves from 6 to 8.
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
  // Gives 0 at the end of the text, so a tag that breaks off after "<" falls into the default
  // case, and one that breaks off after "A" becomes kNoHrefOrName.
  auto upper = [&] { return sc.AtEnd() ? uint8_t(0) : uint8_t(std::toupper(sc.t[sc.pos])); };
  sc.SkipBlanks();
  if (sc.AtEnd() || sc.t[sc.pos] != '<') {
    p.html = HtmlTag::kNoOpening;
    return;
  }
  ++sc.pos;
  sc.SkipBlanks();
  // One letter decides here, the second letter for an anchor; the rest of the tag is left to
  // ReadHtmlElement.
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
      // Where the unexpected character stands; equal to the text's length when the tag ended
      // there.
      p.htmlat = sc.pos;
      break;
  }
}

// The fallback for texts that no other form claimed: either a keyword, "=" and a file name, or a
// bare file name. For "PSFILE=fig.eps hscale=50" the file is "fig.eps" and rest is 15, where
// "hscale" begins.
void ReadKeywordForm(Scan& sc, size_t wordLimit, Parsed& p) {
  char mark;
  p.word = sc.Word(wordLimit, mark);
  const std::string& w = p.word.text;
  if (w == "header" || w == "landscape" || w == "papersize") {
    p.form = Form::kDvips;
    return;
  }
  // Only an "=" directly behind the word makes it a keyword. Otherwise the word itself is the file
  // name, which is why the caller sets its length limit.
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
  // EPSFILE and the other EPS words give the same picture kind, so this flag is what tells PSFILE
  // from them.
  p.psfile = LowLevel::Match(w, "PSFILE");
  p.file = sc.Word(kMaxFileName, mark);
  p.rest = sc.pos;
}

// The forms of "ps:" and where their text starts.
void ReadLiteral(std::string_view t, Parsed& p) {
  // Relies on argend already being the text's length; just the plotfile form moves it. Each argat
  // is the length of the prefix before it, such as 11 for "ps::[begin]".
  const size_t n = t.size();
  p.converter = Converter::kLiteral;
  if (n > 3 && t[3] == ':') {
    if (t.starts_with("ps::[begin]"))
      p.literal = Literal::kBegin, p.argat = 11;
    else if (t.starts_with("ps::[end]"))
      p.literal = Literal::kEnd, p.argat = 9;
    else
      p.literal = Literal::kRaw, p.argat = 4;
  } else if (t.starts_with("ps: plotfile ")) {
    p.literal = Literal::kPlotfile;
    size_t i = 13;
    while (i < n && Blank(t[i])) ++i;
    if (i < n && t[i] == '"') {
      p.argat = i + 1;
      // When the closing quote is missing, find gives npos and the minimum makes the name run to
      // the end of the text.
      p.argend = std::min(t.find('"', i + 1), n);
    } else {
      p.argat = i;
      p.argend = std::min(t.find(' ', i), n);
    }
  } else {
    p.literal = Literal::kPlain;
    p.argat = 3;
  }
}

// A header's name: past blanks, "=" and "(", without trailing blanks and
// ")"; papersize's value: past blanks and "=".
void ReadDvipsWord(std::string_view t, DvipsWord word, Parsed& p) {
  p.converter = Converter::kDvipsWord;
  p.dvips = word;
  const size_t n = t.size();
  size_t i = 0;
  switch (word) {
    case DvipsWord::kHeader:
      for (i = 6; i < n && (Blank(t[i]) || t[i] == '=' || t[i] == '('); ++i) {
      }
      // The end is moved back no further than argat, so a header without a name gives an empty
      // range. For "header=(foo.pro)" the name runs from 8 up to 15.
      p.argat = i;
      while (p.argend > p.argat && (Blank(t[p.argend - 1]) || t[p.argend - 1] == ')')) --p.argend;
      return;
    case DvipsWord::kLandscape: p.argat = 9; return;
    case DvipsWord::kPapersize:
      for (i = 9; i < n && (Blank(t[i]) || t[i] == '='); ++i) {
      }
      p.argat = i;
      return;
  }
}

// emTeX's command word after "em:" and white space; its first letters
// name it, longer words first where one begins another.
void ReadEmCommand(std::string_view t, Parsed& p) {
  static constexpr struct {
    const char* word;
    EmCommand command;
  } kWords[] = {{"linewidth", EmCommand::kLinewidth}, {"moveto", EmCommand::kMoveto},
                {"lineto", EmCommand::kLineto},       {"point", EmCommand::kPoint},
                {"line", EmCommand::kLine},           {"message", EmCommand::kMessage},
                {"graph", EmCommand::kGraph}};
  p.converter = Converter::kEmTeX;
  size_t i = 3;
  while (i < t.size() && White(t[i])) ++i;
  // For an unknown command argat stays at the word itself; for a known one it moves behind it, as
  // in "em:lineto 2", where it goes from 3 to 9.
  p.argat = i;
  p.em = EmCommand::kUnknown;
  for (const auto& w : kWords)
    if (t.substr(i).starts_with(w.word)) {
      p.em = w.command;
      p.argat = i + std::strlen(w.word);
      return;
    }
}

// The converter's kind of special, by the first characters of its text.
void ReadForConverter(std::string_view t, Parsed& p) {
  const size_t n = t.size();
  // The end must be set before the branches below, since ReadLiteral and ReadDvipsWord take it as
  // their starting value.
  p.argend = n;
  while (p.wordend < n && !Blank(t[p.wordend]) && t[p.wordend] != '=') ++p.wordend;
  p.psfileword = PrefixAnyCase(t, "psfile");
  p.boxedpsfile = t.starts_with("psfile") || t.starts_with("PSfile");
  // Sets the kind and cuts the argument offset back to the text's length, so an offset taken from
  // a table cannot point past the end.
  auto is = [&](Converter kind, size_t at) {
    p.converter = kind;
    p.argat = std::min(at, n);
  };
  // Has to come before the first character is read below.
  if (n == 0) return is(Converter::kNothing, 0);
  const char c = t[0];
  if (c == '!') return is(Converter::kProlog, 1);
  if (c == '"') return is(Converter::kQuoted, 1);
  if (PrefixAnyCase(t, "pict") || PrefixAnyCase(t, "pntg") || PrefixAnyCase(t, "macpaint"))
    return is(Converter::kBitmap, 0);
  if (t.starts_with("ps:")) return ReadLiteral(t, p);
  // The first letter must be lower case, the others may be in any case: "epsf=" is framed, while
  // "EPSF=" goes on to kKeys at the end.
  if ((c == 'e' && PrefixAnyCase(t, "eps")) || (c == 'r' && PrefixAnyCase(t, "rawps")))
    return is(Converter::kFramed, 0);
  if (t.starts_with("header")) return ReadDvipsWord(t, DvipsWord::kHeader, p);
  if (t.starts_with("landscape")) return ReadDvipsWord(t, DvipsWord::kLandscape, p);
  if (t.starts_with("papersize")) return ReadDvipsWord(t, DvipsWord::kPapersize, p);
  if (const TpicEntry* e = TpicOf(t, 3)) {
    p.tpic = e->command;
    return is(Converter::kTpic, e->argfrom);
  }
  // The colour forms were settled by Read, and their offset is reused here, so Read must fill the
  // form first.
  if (p.form == Form::kColor) return is(Converter::kColor, p.colourat);
  if (p.form == Form::kBackground) return is(Converter::kBackground, p.colourat);
  if (t.starts_with("em:")) return ReadEmCommand(t, p);
  if (t.starts_with("html:")) return is(Converter::kHtml, 5);
  if (t.starts_with("src:")) return is(Converter::kSource, 4);
  if ((c == 'W' || c == 'w') && t.substr(1, 6) == "arning") return is(Converter::kWarning, 0);
  if (t.starts_with("xtex:")) return is(Converter::kXtex, 5);
  // What nothing above claimed is taken as a list of keys from its first byte, such as
  // "psfile=fig.eps".
  is(Converter::kKeys, 0);
}

bool HasExtension(const std::string& name, std::initializer_list<const char*> extensions) {
  // The last dot counts, so "a.b.eps" has the extension "eps".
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

// The tests run from the special prefixes to the general keyword form, and the first that fits
// wins. The two sortings may differ: a bare "html:" is too short for kHtml here and becomes kFile,
// while the converter still calls it kHtml.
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
    // A double quote needs a blank behind it to be a literal; without one the text goes to the
    // keyword form as a quoted file name.
    ReadColourSpecial(sc, false, p);
  } else if (sc.StartsWith("!") || sc.StartsWith("\" ") || sc.StartsWith("ps:")) {
    p.form = Form::kLiteral;
  } else if (n >= 5 && sc.StartsWith("src:")) {
    p.form = Form::kSource;
  } else if (n >= 4 && sc.StartsWith("em:")) {
    p.form = Form::kEmTeX;
  } else if (TpicOf(View(text), 4)) {
    p.form = Form::kTpic;
  } else {
    ReadKeywordForm(sc, wordLimit, p);
  }
  // Must come last, because it looks at the form and colour offset set above.
  ReadForConverter(View(text), p);
  return p;
}

// Reads pairs from the offset to the end. The mark between key and value is not looked at, so "HT
// 50" gives the same pair as "HT=50"; a key at the very end gets an empty value.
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

// An entry's place in this table is the index that FigureKeyIndex returns, and ReadFigureKey uses
// it to look up the kind of value.
const FigureKeyName kFigureKeyNames[kFigureKeys] = {
    {"psfile", FigureKeyKind::kString}, {"ifffile", FigureKeyKind::kString}, {"tekfile", FigureKeyKind::kString},
    {"hsize", FigureKeyKind::kNumber},  {"vsize", FigureKeyKind::kNumber},   {"hoffset", FigureKeyKind::kNumber},
    {"voffset", FigureKeyKind::kNumber}, {"hscale", FigureKeyKind::kNumber}, {"vscale", FigureKeyKind::kNumber},
    {"angle", FigureKeyKind::kNumber},  {"llx", FigureKeyKind::kNumber},     {"lly", FigureKeyKind::kNumber},
    {"urx", FigureKeyKind::kNumber},    {"ury", FigureKeyKind::kNumber},     {"rwi", FigureKeyKind::kNumber},
    {"rhi", FigureKeyKind::kNumber},    {"clip", FigureKeyKind::kNone}};

int FigureKeyIndex(std::string_view name) {
  for (int i = 0; i < kFigureKeys; ++i) {
    std::string_view k = kFigureKeyNames[i].name;
    // Equal lengths are required first; this rules out abbreviations and keeps name[j] within the
    // name.
    if (k.size() != name.size()) continue;
    size_t j = 0;
    while (j < k.size() && AsciiLower(name[j]) == AsciiLower(k[j])) ++j;
    if (j == k.size()) return i;
  }
  return -1;
}

// Reads one key and moves pos behind it, so a caller repeats it until it returns false. In
// "hscale=50 clip" the first call gives 50 and leaves pos at 10, the second gives "clip" without a
// value.
bool ReadFigureKey(std::span<const uint8_t> text, size_t& pos, FigureKey& kv) {
  const std::string_view t = View(text);
  const size_t n = t.size();
  while (pos < n && Blank(t[pos])) ++pos;
  if (pos >= n) return false;
  const size_t start = pos;
  while (pos < n && t[pos] != ' ' && t[pos] != '=') ++pos;
  kv.key.assign(t.substr(start, pos - start));
  kv.value.clear();
  kv.num = 0;
  kv.badnumber = false;
  kv.index = FigureKeyIndex(kv.key);
  // Must be noted before the delimiter is stepped over in the next line.
  bool equals = pos < n && t[pos] == '=';
  if (pos < n) ++pos;
  // An unknown key and clip take no value; whatever follows the delimiter is read as the next key.
  if (kv.index < 0 || kFigureKeyNames[kv.index].kind == FigureKeyKind::kNone) return true;
  // Blanks may also stand before the "=", as in "llx = 10". If no "=" turns up, pos rests on the
  // next key and the value stays empty, which makes a number key a bad number.
  if (!equals) {
    while (pos < n && Blank(t[pos])) ++pos;
    if (pos < n && t[pos] == '=') {
      equals = true;
      ++pos;
    }
  }
  if (equals) {
    while (pos < n && Blank(t[pos])) ++pos;
    char end = ' ';
    // Either kind of quote closes with its own kind; an unquoted value ends at the next space.
    if (pos < n && (t[pos] == '"' || t[pos] == '\'')) end = t[pos++];
    const size_t close = std::min(t.find(end, pos), n);
    kv.value.assign(t.substr(pos, close - pos));
    pos = close < n ? close + 1 : close;
  }
  if (kFigureKeyNames[kv.index].kind == FigureKeyKind::kNumber) {
    // A C number, as the figure's PostScript takes it: hexadecimal too.
    char* stop = nullptr;
    kv.num = std::strtod(kv.value.c_str(), &stop);
    // Text behind the number is allowed here, unlike in ToReal: "12pt" gives 12. Refused are an
    // empty value, one with no number at its start, and an infinite one such as "1e999".
    if (kv.value.empty() || stop == kv.value.c_str() || !std::isfinite(kv.num)) {
      kv.badnumber = true;
      kv.num = 0;
    }
  }
  return true;
}

// Reads the element behind the five bytes of "html:", which the caller must have checked. Without
// a "<" the result keeps its initial state; without a ">" the tag runs to the end of the text.
HtmlElement ReadHtmlElement(std::span<const uint8_t> text) {
  const std::string_view t = View(text);
  HtmlElement e;
  size_t i = 5;
  while (i < t.size() && White(t[i])) ++i;
  if (i >= t.size() || t[i] != '<') return e;
  const size_t close = t.find('>', i + 1);
  e.tag.assign(t.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
  // Six characters cover "a href", so mixed case is accepted there. Further attribute names must
  // be all lower or all upper case to pass the comparison below.
  for (size_t k = 0; k < e.tag.size() && k < 6; ++k) e.tag[k] = AsciiLower(e.tag[k]);
  const std::string& g = e.tag;
  auto skip = [&](size_t at) {
    while (at < g.size() && g[at] == ' ') ++at;
    return at;
  };
  size_t p = skip(0);
  if (p + 1 < g.size() && g[p] == '/' && (g[p + 1] == 'a' || g[p + 1] == 'A')) {
    e.kind = HtmlElementKind::kEndAnchor;
    return e;
  }
  if (p >= g.size() || (g[p] != 'a' && g[p] != 'A')) {
    e.kind = HtmlElementKind::kOther;
    return e;
  }
  e.kind = HtmlElementKind::kAnchor;
  // Each turn takes one name, "=" and quoted value. At the first fault the reading stops, and
  // attributes already read stay in the result.
  for (p = skip(p + 1); p < g.size();) {
    AnchorAttribute a;
    if (g.compare(p, 4, "href") == 0 || g.compare(p, 4, "HREF") == 0)
      a.href = true;
    else if (g.compare(p, 4, "name") != 0 && g.compare(p, 4, "NAME") != 0)
      return e.fault = AnchorFault::kNotHrefOrName, e;
    p = skip(p + 4);
    if (p >= g.size() || g[p] != '=') return e.fault = AnchorFault::kNoEquals, e;
    p = skip(p + 1);
    if (p >= g.size() || g[p] != '"') return e.fault = AnchorFault::kNoOpeningQuote, e;
    const size_t end = g.find('"', p + 1);
    if (end == std::string::npos) return e.fault = AnchorFault::kNoClosingQuote, e;
    a.value = g.substr(p + 1, end - p - 1);
    e.attributes.push_back(std::move(a));
    p = skip(end + 1);
  }
  return e;
}

std::string HtmlValue(std::span<const uint8_t> text) {
  const std::string_view t = View(text);
  const size_t n = t.size();
  // In "html:<a name=" the "=" stands at 12, the earliest place it can have in an anchor.
  size_t i = 12;
  while (i < n && t[i] != '=') ++i;
  if (i >= n) return "";
  ++i;
  while (i < n && t[i] == ' ') ++i;
  if (i + 1 >= n) return "";
  // The last byte of the text is left out as the closing ">". Quotes are kept: html:<a name="x">
  // gives "x" with both, for UnquotedHtmlValue to take off.
  return std::string(t.substr(i, n - 1 - i));
}

std::string UnquotedHtmlValue(const std::string& value) {
  // Two characters are required so that a single quote is not taken for both ends.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

bool NamesDVIFile(std::string_view value) { return PrefixAnyCase(value, "dvi:"); }

bool HasURLScheme(std::string_view value) {
  size_t i = 0;
  while (i < value.size() && std::isalnum(uint8_t(value[i]))) ++i;
  return i > 0 && i < value.size() && value[i] == ':';
}

// Splits "src:42 main.tex" into 42 and "main.tex". Just the length of the prefix is tested, not
// its letters; without digits the line is 0.
bool ReadSourceLocation(std::span<const uint8_t> text, std::string& file, int32_t& line) {
  const std::string_view t = View(text);
  constexpr size_t kPrefix = 4;  // "src:"
  if (t.size() < kPrefix) return false;
  auto skip = [&](size_t i) {
    while (i < t.size() && t[i] == ' ') ++i;
    return i;
  };
  size_t i = skip(kPrefix);
  int32_t n = 0;
  // The number is held at 32767 after each digit, so the next multiplication by ten cannot
  // overflow.
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) n = std::min<int32_t>(n * 10 + (t[i] - '0'), INT16_MAX);
  line = n;
  file.assign(t.substr(skip(i), kMaxSourceName));
  return true;
}

// Checks the spelling by hand, since strtod alone would also take "12pt", hexadecimal numbers and
// "inf". Digits on either side of the point are enough, so "5." and ".5" both pass. After a false
// result the value must not be used: for "1e999" it has already been overwritten.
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

// Works on scales kept across calls, so the order of keys matters. For a picture 200 wide and 100
// high, "WD=100" sets both scales to 0.5, and a following "HT=100" sets vscale to 1 and leaves
// hscale alone.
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
    // A bad size leaves the scales as they were. A picture without a size in this direction does
    // too, but counts as applied, which avoids a division by zero.
    result = KeyResult::kBadBP;
  } else if (size > 0) {
    double& own = wide ? sc.hscale : sc.vscale;
    double& other = wide ? sc.vscale : sc.hscale;
    own = v / size;
    if (!othermet) other = own;
  }
  // After a bad width, a good height therefore changes vscale alone instead of both.
  met = true;
  return result;
}

// The text is empty for an applied key, so a caller can tell from it whether there is anything to
// report.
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

// Judges by the name alone; the two functions below look at a file's first bytes instead.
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

// The length is tested first so that a shorter file is not read past its end; "%!PS-Adobe" passes
// as well.
bool HasPostScriptMagic(std::span<const uint8_t> head) {
  return head.size() >= 4 && std::memcmp(head.data(), "%!PS", 4) == 0;
}

bool HasPDFMagic(std::span<const uint8_t> head) {
  return head.size() >= 5 && std::memcmp(head.data(), "%PDF-", 5) == 0;
}

}  // namespace Special
