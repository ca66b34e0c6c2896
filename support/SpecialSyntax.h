// The words of a \special, read in one place: what form the text has
// (html, colour, literal PostScript, source, emTeX, tpic, a dvips word,
// a user's warning, a picture keyword or a bare file name), the keyword
// and file name of a picture special with the key and value pairs behind
// them, and the operation and colour words of a colour special. The
// previewer, band printing and the PostScript converter read specials
// through it and each act on the record in their own way (markers and
// pictures, PostScript), so that screen and paper agree on what a special
// means.
//
// Two programs read the kind of a special by rules of their own, and the
// record holds both readings of the same text:
// - the screen's (`Parsed::form`, used by the previewer and band
//   printing): html needs more than the five bytes "html:", literal
//   PostScript is "!", a double quote and a blank, or "ps:", the dvips
//   words header, landscape and papersize are whole words, and a tpic
//   command with arguments needs a blank and at least one more byte;
// - the converter's (`Parsed::converter`, used by the PostScript
//   converter on a special's text without its leading and trailing
//   blanks): kinds go by prefixes ("html:", "header", "papersize", any
//   double quote), picture words by prefixes in any case, and each kind
//   has the offset where its argument starts.
// The parts read after the kind (picture keys, colours, html tags) are
// shared where both programs read them alike; where they do not (the
// converter's figure keys, its html anchors), each has its function here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

// The converter's kinds of special.
enum class Converter : uint8_t {
  kNothing,      // no bytes
  kProlog,       // "!": PostScript for the document's prolog
  kQuoted,       // a double quote: PostScript inside a figure's frame
  kBitmap,       // "pict", "pntg" or "macpaint" (any case): a picture drawn without the figure set-up
  kFramed,       // "eps" or "rawps" (a lower case first letter, the rest in any case): a picture in a figure's frame
  kLiteral,      // "ps:": literal PostScript, in one of the forms of `Literal`
  kDvipsWord,    // "header", "landscape" or "papersize" (prefixes): read while the pages are prescanned
  kTpic,         // one of tpic's commands
  kColor,        // a colour special (as the screen reads it)
  kBackground,   // a background special (as the screen reads it)
  kEmTeX,        // "em:"
  kHtml,         // "html:"
  kSource,       // "src:"
  kWarning,      // "Warning" or "warning" (a prefix): the user's warning, shown whole
  kXtex,         // "xtex:"
  kKeys,         // none of these: figure keys, a picture keyword or a file name
};

// The forms of "ps:" specials.
enum class Literal : uint8_t {
  kPlain,     // "ps:" text: at the current position, the position set again after it
  kRaw,       // "ps::" text: as it stands
  kBegin,     // "ps::[begin]" text: at the current position, not set again
  kEnd,       // "ps::[end]" text: as it stands
  kPlotfile,  // "ps: plotfile " name: a figure copied at the current position
};

enum class DvipsWord : uint8_t { kHeader, kLandscape, kPapersize };

// Tpic's commands: pen size, path point, flush, invisible flush, dashed
// and dotted path, spline, arc, invisible arc, shading, whiten, blacken,
// texture.
enum class TpicCommand : uint8_t { kPn, kPa, kFp, kIp, kDa, kDt, kSp, kAr, kIa, kSh, kWh, kBk, kTx };

// emTeX's commands, each known by its first letters after "em:" and
// white space; kUnknown for anything else.
enum class EmCommand : uint8_t { kLinewidth, kMoveto, kLineto, kPoint, kLine, kMessage, kGraph, kUnknown };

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

  // The converter's reading: the kind, the form of a literal, the dvips
  // word, the tpic or emTeX command, and where the argument starts and
  // ends (`argend` is the text's length but for a header's name, without
  // trailing blanks and ")", and a plot file's name, up to its closing
  // quote or first blank): after "!" or the double quote, after the
  // literal's prefix, after a header's blanks, "=" and "(", after the
  // blanks and "=" behind papersize, tpic's arguments (from the blank
  // behind pn, pa, ar, ia, da and dt; past the blank of sp, sh and tx),
  // and an emTeX command's arguments (after its word; after the white
  // space before it for an unknown command). A Warning's text is the
  // whole special's. `wordend` ends the first word, at a blank or "=".
  // `psfileword`: the text begins "psfile" in any case; `boxedpsfile`:
  // it begins "psfile" or "PSfile", the figures whose box is measured.
  Converter converter = Converter::kNothing;
  Literal literal = Literal::kPlain;
  DvipsWord dvips = DvipsWord::kHeader;
  TpicCommand tpic = TpicCommand::kPn;
  EmCommand em = EmCommand::kUnknown;
  size_t argat = 0, argend = 0, wordend = 0;
  bool psfileword = false, boxedpsfile = false;
};

// Reads the text once; the first word of the keyword form keeps at most
// `wordLimit` characters.
Parsed Read(std::span<const uint8_t> text, size_t wordLimit = kMaxFileName);

// Whether the converter counts a byte as a blank: control characters,
// the space, and every byte from 128 up.
inline bool ConverterBlank(uint8_t ch) { return ch <= ' ' || ch >= 128; }

// What a picture keyword (any case) names: EPS, EPSF, EPSFILE and PSFILE
// an EPSF file, PICT and PICTFILE a PICT file, PNTG and MACPAINT a
// MacPaint file, RAWPS a PostScript file; kNone for any other word.
Picture PictureKeyword(const std::string& word);

// The key and value pairs of a picture special from offset `from`: each
// key, then its value right behind it whatever ended the key (so a key
// without "=" takes the next word as its value).
std::vector<KeyValue> ReadKeys(std::span<const uint8_t> text, size_t from);

// The converter's figure keys, in the order of their indexes: the file
// keys psfile, ifffile and tekfile, the numbers hsize .. rhi, and clip
// without a value.
enum class FigureKeyKind : uint8_t { kString, kNumber, kNone };
struct FigureKeyName {
  char name[8];  // characters, not a pointer: the table needs no relocation
  FigureKeyKind kind;
};
inline constexpr int kFigureKeys = 17;
inline constexpr int kClipKey = 16;
inline constexpr int kLastFileKey = 2;
extern const FigureKeyName kFigureKeyNames[kFigureKeys];
// The index of a figure key (any case), -1 for another word.
int FigureKeyIndex(std::string_view name);

// One KEY[=value] pair of the converter's figure specials. A key ends at
// a blank or "="; an unknown key or clip takes no value. The value of a
// known key follows an "=" (blanks allowed around it): quoted with a
// double or single quote up to the same quote (or the end), else up to
// the next blank; a key without "=" has no value. A number key's value
// is read as a C number; `badnumber` when it is empty, no number or not
// finite (the number is then 0).
struct FigureKey {
  int index = -1;     // in kFigureKeyNames, or -1 for an unknown key
  std::string key;    // as written
  std::string value;  // "" when none
  double num = 0;
  bool badnumber = false;
};
// Reads the pair at `pos` and moves `pos` past it; false when only
// blanks remain.
bool ReadFigureKey(std::span<const uint8_t> text, size_t& pos, FigureKey& kv);

// The converter's reading of an html special's element: after "html:"
// and white space a "<", the tag up to ">" (or the end) with its first
// six characters in lower case, then, past blanks, an "a" (an anchor,
// with its href and name attributes: each attribute word exactly lower
// or upper case, blanks, "=", blanks, a double-quoted value; the
// attributes read before a fault are kept, and the fault says what was
// wrong), "/a" (the anchor's end), or anything else.
enum class HtmlElementKind : uint8_t { kNoOpening, kAnchor, kEndAnchor, kOther };
enum class AnchorFault : uint8_t { kNone, kNotHrefOrName, kNoEquals, kNoOpeningQuote, kNoClosingQuote };
struct AnchorAttribute {
  bool href = false;  // href, else name
  std::string value;
};
struct HtmlElement {
  HtmlElementKind kind = HtmlElementKind::kNoOpening;
  std::string tag;
  std::vector<AnchorAttribute> attributes;
  AnchorFault fault = AnchorFault::kNone;
};
HtmlElement ReadHtmlElement(std::span<const uint8_t> text);

// The screen's reading of an html anchor's value: after the first "=" at
// or beyond byte 12 (past "html:<a href") and its blanks, up to the
// text's last byte (the tag's ">"), which is dropped; "" when there is
// none. The value is kept whole, however long: a web address cut short
// leads elsewhere, and a cut name loses its closing quote.
std::string HtmlValue(std::span<const uint8_t> text);

// The value without the double quotes around it (when it has both).
std::string UnquotedHtmlValue(const std::string& value);

// Whether an html link's value (without its quotes) names another DVI
// file: "DVI:" in any case at its start.
bool NamesDVIFile(std::string_view value);

// Whether an html link's value (without its quotes) begins with a scheme,
// as the View window tells a link to follow outside from a place of the
// document: letters and digits, then ":".
bool HasURLScheme(std::string_view value);

// A source special's line and file: "src:", blanks, the line's digits
// (kept at most 32767), blanks, the file name (at most kMaxSourceName
// bytes); false when the text is shorter than "src:".
constexpr size_t kMaxSourceName = 256;
bool ReadSourceLocation(std::span<const uint8_t> text, std::string& file, int32_t& line);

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
// The first bytes of a PDF file (which an EPSF special takes as well).
bool HasPDFMagic(std::span<const uint8_t> head);

}  // namespace Special
