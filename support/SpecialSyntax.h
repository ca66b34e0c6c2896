// The words of a \special, read in one place: what form the text has
// (html, colour, literal PostScript, source, emTeX, tpic, a dvips word,
// a user's warning, a picture keyword or a bare file name), the keyword
// and file name of a picture special with the key and value pairs behind
// them, and the operation and colour words of a colour special. The
// previewer, band printing and the PostScript converter read specials
// through it and each act on the record in their own way (markers and
// pictures, PostScript), so that screen and paper agree on what a special
// means.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Special {

// The longest file name (and first word) a picture special keeps.
constexpr size_t kMaxFileName = 129;
// The longest key or value of a picture special's keys.
constexpr size_t kMaxKeyChars = 64;
// The longest colour word (model or name) of a colour special.
constexpr size_t kMaxColorWord = 16;

enum class Form : uint8_t {
  kEmpty,           // no bytes at all
  kHtml,            // "html:" and more
  kColor,           // "color ", then more
  kBackground,      // "background ", then more
  kLiteral,         // literal PostScript: "!", a double quote and a blank, "ps:"
  kSource,          // "src:" and more
  kEmTeX,           // "em:" and more
  kTpic,            // one of tpic's two-letter commands
  kDvips,           // the first word header, landscape or papersize
  kWarning,         // the first word "Warning:" (any case), not a keyword
  kFile,            // a bare file name: a PostScript file
  kPicture,         // a picture keyword, "=" and a file name
  kUnknownKeyword,  // a word ended by "=" that is no picture keyword
};

// What a picture keyword names.
enum class Picture : uint8_t { kNone, kPostScript, kEPSF, kPICT, kMacPaint };

enum class ColourOp : uint8_t { kPush, kPop, kSet };

// One word of the text; characters past its limit are dropped and the
// word is marked truncated.
struct Token {
  std::string text;
  bool truncated = false;
};

struct KeyValue {
  Token key, value;
};

// The tag of an html special as its first letters tell it ("<a href",
// "<a name", "</", "<i", "<b", blanks allowed between them, letters in
// any case), or what is wrong with it: no "<", an "a" followed by neither
// "h" nor "n", or another character after the "<".
enum class HtmlTag : uint8_t { kNone, kHref, kName, kEnd, kItalic, kBold, kNoOpening, kNoHrefOrName, kUnexpected };

// What a special's text says.
struct Parsed {
  Form form = Form::kEmpty;
  // An html special's tag, and the offset of the character that is not
  // one (the text's length when it ends there).
  HtmlTag html = HtmlTag::kNone;
  size_t htmlat = 0;
  // The keyword form: the first word and whether "=" ended it (a keyword),
  // what the keyword names, whether it is PSFILE (with keys of its own),
  // the file name (the word itself for a bare name) and the offset of the
  // text behind the name, where the keys or a PostScript file's text
  // begin.
  Token word;
  bool keyword = false;
  Picture picture = Picture::kNone;
  bool psfile = false;
  Token file;
  size_t rest = 0;
  // Colour specials: whether a first word followed "color " or
  // "background " at all, the operation, the colour word (cut to
  // kMaxColorWord; empty for a pop or a push without colour), the offset
  // of the colour word (the colour's whole text runs from there to the
  // end) and of the text behind it (the colour's values).
  bool hasword = false;
  ColourOp op = ColourOp::kSet;
  std::string colour;
  size_t colourat = 0, valuesat = 0;
};

// Reads the text once; the first word of the keyword form keeps at most
// `wordLimit` characters.
Parsed Read(std::span<const uint8_t> text, size_t wordLimit = kMaxFileName);

// What a picture keyword (any case) names: EPS, EPSF, EPSFILE and PSFILE
// an EPSF file, PICT and PICTFILE a PICT file, PNTG and MACPAINT a
// MacPaint file, RAWPS a PostScript file; kNone for any other word.
Picture PictureKeyword(const std::string& word);

// The key and value pairs of a picture special from offset `from`: each
// key, then its value right behind it whatever ended the key (so a key
// without "=" takes the next word as its value).
std::vector<KeyValue> ReadKeys(std::span<const uint8_t> text, size_t from);

// A whole word in decimal notation (sign, digits with an optional point,
// an optional exponent) with a finite value; hexadecimal, "inf" and "nan"
// are refused.
bool ToReal(const std::string& t, double& value);

// The scale keys of the picture specials (SCALE, HSCALE, XSCALE, VSCALE,
// YSCALE, WD, WIDTH, HT, HEIGHT, any case) applied in the order written,
// to a picture `width` by `height` big points (0: unknown).
struct Scales {
  double hscale = 1, vscale = 1;
  bool widthmet = false, heightmet = false;
};
enum class KeyResult : uint8_t { kApplied, kUnknown, kBadScale, kBadBP };
KeyResult ApplyScaleKey(const KeyValue& kv, double width, double height, Scales& scales);
// The message of a key that was not applied (empty for kApplied).
std::string KeyMessage(KeyResult result, const KeyValue& kv);

// Whether a file without a type fits a picture special's kind by its
// extension: "eps", "epsf", "ps" for EPSF, "pict", "pct" for PICT, "pntg"
// for MacPaint (any case). An EPSF file with another extension may still
// fit by its first bytes (HasPostScriptMagic).
bool ExtensionFits(Picture kind, const std::string& name);
// The first bytes of a PostScript file.
bool HasPostScriptMagic(std::span<const uint8_t> head);

}  // namespace Special
