// Reading a Type 1 font file, for every part of the system that takes
// fonts apart (the PostScript converter's subsetter and its copying of
// fonts, the PDF writer, the build's math-font tool): the forms the
// program comes in (a PFB file's segments, or clear text followed by an
// eexec section in hexadecimal or binary), the two encryptions (the eexec
// section and each charstring), the private part's subroutines and
// charstrings, the items of a charstring, what a subset of glyphs
// reaches, and the glyph names of the standard encoding. Every length and
// count is checked against the bytes there; a damaged font is refused
// with the part that is wrong.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Platform::Type1File {

// The keys of the two encryptions.
constexpr uint16_t kEexecKey = 55665, kCharStringKey = 4330;
// The random bytes that start the eexec section and each charstring
// (unless the font's lenIV says otherwise).
constexpr size_t kLeadBytes = 4;

// The register after the cipher byte `cipher` (modulo 65536).
inline uint16_t NextKey(uint8_t cipher, uint16_t r) {
  constexpr uint32_t kC1 = 52845, kC2 = 22719;
  return uint16_t((uint32_t(cipher) + r) * kC1 + kC2);
}
std::string Decrypt(std::string_view cipher, uint16_t key);
std::string Encrypt(std::string_view plain, uint16_t key);

// A hexadecimal digit's value, -1 for any other character.
int HexValue(char c);

// The glyph name of a code of the standard encoding; empty for a code
// that has none.
std::string_view StandardName(int code);

// A font file's program as one stream of bytes: the segments of a PFB
// file joined, any other file as it is.
struct Program {
  struct Segment {
    int kind;  // kText or kBinary
    size_t start, end;  // in `bytes`
  };
  static constexpr int kText = 1, kBinary = 2;
  std::string bytes;
  bool segmented = false;  // read from a PFB file
  std::vector<Segment> segments;
};

// One segment of a PFB file read at `p` (its marker): what was found,
// the segment's kind, where its bytes lie in the file and how many its
// header announced. A segment cut short by the file's end gives the bytes
// there; `p` moves past what was read (past the kind byte of an unknown
// kind, not at all at a bad marker).
struct SegmentStep {
  enum What { kSegment, kEnd, kBadMarker, kUnknownKind, kShortHeader, kShortSegment } what = kEnd;
  int kind = -1;  // -1: the file ends after the marker
  size_t start = 0, end = 0, announced = 0;
};
SegmentStep NextSegment(std::string_view data, size_t& p);

// Unwraps the bytes of a font file. A PFB file's segment headers are
// checked against the file: a bad marker or kind, or a segment longer
// than what is left of the file, is refused with the reason in `error`.
bool Unwrap(std::string data, Program& out, std::string& error);

// Whether an eexec section that starts at `p` is in hexadecimal: its
// first four bytes (those there are) are hexadecimal digits.
bool HexadecimalAt(std::string_view bytes, size_t p);

// Where the eexec section of a file in clear text starts: blanks after
// `from` skipped; `hexadecimal` as HexadecimalAt says.
size_t EexecStart(std::string_view bytes, size_t from, bool& hexadecimal);

// Where the binary eexec section that starts at `start` ends: just after
// the encrypted "closefile" and the line end that follows it, found by
// decrypting; `end` when it is not there.
size_t EexecEnd(std::string_view bytes, size_t start, size_t end);

// A file's clear text (up to and including "eexec", then a line end) and
// its eexec section's bytes, from a PFB file's segments or from clear
// text followed by a binary or hexadecimal section up to "cleartomark".
// False, with the reason, when there is no eexec section or it is shorter
// than its lead bytes.
bool Split(const std::string& data, std::string& clear, std::string& encrypted, std::string& error);

// ---- The built-in encoding ----

// The line of clear text at `pos` as the font's readers compare it:
// tabs made blanks, a carriage return a line feed, runs of blanks one
// blank, no blank at the start or before the line feed, the line feed
// added at the end of the text. `pos` moves past the line's end; false
// when only blanks are left.
bool NextLine(std::string_view text, size_t& pos, std::string& line);

// A font's built-in encoding, read from its clear text at "/Encoding"
// line by line (NextLine): a first line that ends in "def" names a
// predefined encoding, which must be StandardEncoding (the standard
// names); else an array of names "[ /a /b ..." up to "] def" or
// "] readonly def" on a later line (a comment ending a line) giving codes
// from 0 on, or entries "dup CODE /NAME put"
// (also "dup dup A exch B get put", which copies code B's name to A, and
// "dup dup A N getinterval B exch putinterval", which copies N names) up
// to a line that ends in "def". Codes without a name are ".notdef".
struct Encoding {
  enum Fault { kNone, kUnknownPredefined, kNotAName, kTooManyNames, kNoEnd } fault = kNone;
  // The name of a predefined encoding other than the standard one, or
  // the rest of the line where a name was expected.
  std::string faultText;
  bool standard = false;
  std::vector<std::string> names;  // 256
  size_t end = 0;                  // just past the line that ends it
};
// `text` starts with "/Encoding". kNoEnd: the text ends before the
// encoding does.
Encoding ReadEncoding(std::string_view text);

// ---- The program line by line ----

// What stopped the reading of a program's lines: its end (or that of the
// eexec section's lead bytes), a line longer than the reader takes, an
// entry's length or a count that is not a number, a subroutine's number
// past the count (or past the most subroutines a font may have), more
// charstrings than announced.
struct LineFault {
  enum What { kNone, kEnd, kTooLong, kNotANumber, kSubrNumber, kTooManyCharStrings } what = kNone;
  std::string line;  // kNotANumber: the line as far as it was read
  long number = 0;   // kSubrNumber: the number; kTooManyCharStrings: the count
};

// A font program read from its start to its end in lines, for a reader
// that writes it back in part (the converter's subsetter): the clear
// text, the eexec section decrypted, the trailer after it. A line is
// cleaned as NextLine cleans it; a clear line that comes to
// "currentfile eexec" ends there, wherever the section starts. In the
// private part an entry's line "... LENGTH RD <bytes> ..." (or "-|")
// holds its LENGTH bytes as they are, read with the line.
class ProgramLines {
 public:
  // `longest`: the most bytes a line may come to as it is read (an
  // entry's bytes must leave room for one more; 0: any length).
  ProgramLines(Program program, size_t longest);

  // The next line of the clear text. False at the end of the file, or
  // with the fault.
  bool ClearLine(std::string& line);
  // The built-in encoding, read from where the clear line read last
  // starts; the clear text goes on after it.
  Encoding ReadEncoding();
  // Decrypts the eexec section: in a PFB file the next binary segment,
  // else what follows the clear text read so far, binary or hexadecimal.
  // False when it holds fewer than its lead bytes.
  bool OpenPrivate();
  // In a PFB file, after OpenPrivate: the bytes of the text segment that
  // follow the line of "eexec", skipped (0 when at most a line end).
  size_t LeftBeforePrivate() const { return leftBeforePrivate_; }
  // The next line of the private part; with `entries`, an entry's bytes
  // are read with it, `length` of them as the line announced (0 when it
  // holds none).
  struct Line {
    std::string text;
    size_t length = 0;
    bool atEnd = false;  // the end of the text ended the line
  };
  bool PrivateLine(Line& line, bool entries);
  // Ends the private part after its last line read and turns to the
  // trailer: in a PFB file the bytes left in the segment are skipped
  // (answered); a hexadecimal section is left after the digits read.
  size_t OpenTrailer();
  // In a hexadecimal section, after OpenTrailer: the byte that the next
  // two digits make (kNoByte when the line ends first, kNotHex when no
  // digits follow). A zero is taken; anything else is skipped with the
  // rest of its line.
  static constexpr int kNoByte = -1, kNotHex = 256;
  int ByteAfterPrivate();
  bool TrailerLine(std::string& line);

  const LineFault& fault() const { return fault_; }
  // Records a fault its caller found in a line read (a count or number
  // that is wrong); false.
  bool Refuse(LineFault fault) {
    fault_ = std::move(fault);
    return false;
  }
  // The lenIV of the lines that set it (a line that starts "/lenIV"):
  // every clear line, and those private lines a caller passes.
  int lenIV() const { return lenIV_; }
  void ScanLenIV(const std::string& line);

 private:
  Program program_;
  size_t longest_;
  size_t pos_ = 0, lineStart_ = 0;  // in the program's bytes
  std::string plain_;               // the eexec section decrypted
  size_t start_ = 0, plainPos_ = 0;
  bool hexadecimal_ = false, plainRead_ = false;  // the private part read to its end
  size_t leftBeforePrivate_ = 0;
  size_t TextLeftAfterEexec() const;
  int lenIV_ = int(kLeadBytes);
  LineFault fault_;
};

// The Subrs array and the CharStrings dictionary as read by lines, for
// writing them back in part. Each entry keeps its line from the word RD
// on: the word, its bytes and the rest of the line.
struct Tables {
  struct Entry {
    std::string name;  // charstrings only
    size_t length = 0;
    std::string data;
    // The charstring: the bytes after the word.
    std::string_view Bytes() const;
  };
  // The private part's lines before the first table.
  std::vector<std::string> before;
  // The line "/Subrs COUNT array" (empty when the font has none), the
  // subroutines by number, and up to five lines between the array and
  // the CharStrings.
  std::string subrsLine, subrsAfter;
  std::map<size_t, Entry> subrs;
  // The line of "/CharStrings COUNT", the charstrings in the file's
  // order, and the line after the last one.
  std::string charStringsLine, charStringsAfter;
  std::vector<Entry> charStrings;
  // The Subrs array is not followed by the CharStrings: the font draws
  // with another font's charstrings, and the subroutines are those of the
  // last array before the CharStrings.
  bool synthetic = false;
};

// Reads the tables from the start of the private part (after
// OpenPrivate): lines up to the first that names "/Subrs" or
// "/CharStrings" (those set lenIV, that line too), then the tables.
// False with the fault of `lines`; what was read up to it is in `out`.
bool ReadTables(ProgramLines& lines, Tables& out);

// ---- Charstrings ----

// The charstring commands used by name; a two-byte command (the escape,
// then a second byte) is numbered kTwoByte plus its second byte.
enum : int {
  kCallsubr = 10, kReturn = 11, kEscape = 12, kHsbw = 13, kEndchar = 14,
  kTwoByte = 32,
  kDotsection = 32, kVstem3 = 33, kHstem3 = 34, kSeac = 38, kSbw = 39, kDiv = 44,
  kCallothersubr = 48, kPop = 49, kSetcurrentpoint = 65,
};

// One item of a decrypted charstring: a number, a command, the end, or a
// number or escape cut short by the end.
struct Item {
  enum Kind { kNumber, kCommand, kEnd, kCutShort } kind = kEnd;
  int32_t number = 0;
  int command = 0;
};
// The item at `pos` of `plain`; `pos` moves past it.
Item NextItem(std::string_view plain, size_t& pos);

// A charstring decrypted with its `lenIV` lead bytes dropped (a negative
// lenIV: the charstring is not encrypted); empty when it is shorter than
// its lead bytes.
std::string DecryptCharString(std::string_view cipher, int lenIV);

// ---- The program taken apart ----

struct Font {
  std::string clear;      // see Split
  std::string plain;      // the eexec section decrypted, its lead bytes dropped
  int lenIV = int(kLeadBytes);
  // The subroutines by number (empty where the array has none) and the
  // charstrings in the file's order, encrypted as the file holds them.
  std::vector<std::string> subrs;
  struct CharString {
    std::string name, bytes;
  };
  std::vector<CharString> charStrings;
  // Places in `plain`: the key "/CharStrings", the end of the count after
  // it, the first entry, and the end of the last entry's line.
  size_t charStringsKey = 0, afterCount = 0, firstEntry = 0, afterEntries = 0;
  // The words before and after each charstring's bytes, as the first one
  // has them (" ND" and the rest of its line).
  std::string rd, nd;
};

// Takes a font file apart. False, with what is wrong, for a file that is
// not a Type 1 font or is damaged.
bool Parse(const std::string& data, Font& out, std::string& error);

// The number after a key of the program's text, `fallback` when there is
// none.
double NumberAfter(const std::string& text, std::string_view key, double fallback);
// The name after "/FontName" in clear text; empty when there is none.
std::string FontName(std::string_view clear);
// The clear text with the font's name made `name`.
std::string Renamed(std::string clear, const std::string& name);

// ---- Subsets ----

// Which charstrings and subroutines a subset needs: each glyph asked for
// is followed through the subroutines it calls and the glyphs its accent
// command (seac) is made of. A charstring that cannot be followed (an
// unknown command, a call of a subroutine that is not there, the stack
// run short) is told of through `warn` and is not kept.
class Subset {
 public:
  // A glyph's name and charstring, encrypted as the file holds it.
  struct Glyph {
    std::string_view name, bytes;
  };
  // The subroutines likewise; an empty one is one the array lacks. The
  // bytes are the caller's and must outlive the subset.
  Subset(std::vector<Glyph> glyphs, std::vector<std::string_view> subrs, int lenIV,
         std::function<void(const std::string&)> warn);
  // The glyphs and subroutines of a font read whole.
  Subset(const Font& font, std::function<void(const std::string&)> warn);
  // Marks a glyph and all it reaches; a glyph the font lacks is warned of.
  void Mark(std::string_view name);
  // Marks a subroutine without following it (those every font needs).
  void KeepSubr(size_t n) {
    if (n < subrUsed_.size()) subrUsed_[n] = subrValid_[n];
  }
  bool GlyphUsed(size_t i) const { return glyphUsed_[i]; }
  bool SubrUsed(size_t n) const { return subrUsed_[n]; }

 private:
  struct Bad {};
  void Follow(size_t index, bool subr);
  void Run(std::string_view cipher, const std::string& what, bool subr);

  std::vector<Glyph> glyphs_;
  std::unordered_map<std::string_view, size_t> byName_;  // the first glyph of each name
  std::vector<std::string_view> subrs_;
  int lenIV_;
  std::function<void(const std::string&)> warn_;
  std::vector<bool> glyphUsed_, glyphValid_, subrUsed_, subrValid_;
  static constexpr int kStackSize = 24;
  int32_t stack_[kStackSize] = {};
  int sp_ = 0;
  int32_t popValue_ = 0;
  int depth_ = 0;
};

}  // namespace Platform::Type1File
