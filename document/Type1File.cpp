/*
 * Reads Type 1 font programs, plain or in PFB segments, and finds which glyphs and subroutines a
 * subset needs. There are two ways in: Parse decrypts a whole file and finds its tables by their
 * keys, while ProgramLines hands the program out line by line and ReadTables collects the tables
 * from it. ProgramLines has to be used in file order, as each step starts where the last one
 * stopped: clear lines, encoding, OpenPrivate, private lines, OpenTrailer, trailer. Subset then
 * runs charstrings just far enough to follow their calls, with one stack shared by the nested
 * runs.
 */
#include "document/Type1File.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace Platform::Type1File {

namespace {

// A PFB segment's header: the marker, its kind, its length in four bytes
// (low byte first).
constexpr size_t kSegmentHeader = 6;
// Unwrap takes data that begins with this byte as a PFB file, and other data as a program without
// segments.
constexpr uint8_t kMarker = 0x80;
// The end segment has no length after its kind, so it is two bytes long rather than
// kSegmentHeader.
constexpr int kEnd = 3;
constexpr size_t kHexProbe = 4;

// The glyph names of the standard encoding from code 32 on, and the
// higher codes that have one. The names are held as characters rather
// than pointers to them, so that the tables need no relocation when the
// program is loaded and stay in read-only pages.
constexpr size_t kLongestName = 14;  // "guilsinglright"
// A name's place is its code less kFirstStandard: "A", code 65, is entry 33. The order must
// therefore stay as it is, and a name longer than kLongestName would not fit its row.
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
// Codes left out here, such as 176 and 181, have no name, and StandardName returns an empty view
// for them.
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

constexpr std::string_view kEexec = "eexec", kCurrentfileEexec = "currentfile eexec";
constexpr std::string_view kClosefile = "closefile", kCleartomark = "cleartomark";
// The most subroutines an array may announce, and the highest number one
// of them may have.
constexpr long kMostSubrs = 65535;
// The sane range of lenIV: -1 (charstrings in the clear) up to far more
// lead bytes than any font has.
constexpr double kLeastLenIV = -1, kMostLenIV = 1 << 16;

// EexecStart skips just these four: a form feed or a zero byte may already be the first byte of a
// binary section.
bool Blank(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }
bool Space(char c) { return Blank(c) || c == '\f' || c == '\0'; }
bool Delimiter(char c) { return Space(c) || std::string_view("()<>[]{}/%").find(c) != std::string_view::npos; }

// Returns s.size() when nothing but spaces is left, so a caller must test the result before it
// indexes with it.
size_t SkipSpace(std::string_view s, size_t p) {
  while (p < s.size() && Space(s[p])) ++p;
  return p;
}

// The word at p (up to a delimiter); p moves past it.
std::string Word(std::string_view s, size_t& p) {
  size_t q = p;
  while (q < s.size() && !Delimiter(s[q])) ++q;
  std::string w(s.substr(p, q - p));
  p = q;
  return w;
}

// The word after p, blanks skipped: a delimiter alone, or a name with its
// slash.
std::string Token(std::string_view s, size_t& p) {
  // An empty token means the end of the text or a delimiter not handled here, such as "(", at
  // which p then stays.
  p = SkipSpace(s, p);
  if (p < s.size() && std::string_view("[]{}").find(s[p]) != std::string_view::npos) return std::string(1, s[p++]);
  const size_t start = p;
  if (p < s.size() && s[p] == '/') ++p;
  Word(s, p);
  return std::string(s.substr(start, p - start));
}

// The whole word has to be a number: "12" passes, "12x" and an empty word do not. `n` is written
// even on failure.
bool WholeNumber(const std::string& word, long& n) {
  char* end = nullptr;
  n = std::strtol(word.c_str(), &end, 10);
  return !word.empty() && *end == '\0';
}

// Anything that is not a digit is skipped, so a line may break even within a pair: "4", a line end
// and "1" give the byte 0x41. An odd digit at the end is dropped.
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

// "LENGTH RD <bytes>" at p: the length, the word RD (or -|), one blank,
// the bytes, all within the text. `what` names the entry in a message.
bool Binary(std::string_view text, size_t& p, std::string& bytes, std::string& rd, const std::string& what,
            std::string& error) {
  long n = 0;
  if (!WholeNumber(Token(text, p), n) || n < 0) {
    error = "no length of " + what;
    return false;
  }
  rd = Token(text, p);
  if (rd.empty()) {
    error = "no RD after the length of " + what;
    return false;
  }
  // The length is compared with what is left instead of being added to p, so a huge one cannot
  // wrap around. The first test keeps that subtraction from going below zero.
  if (p + 1 > text.size() || size_t(n) > text.size() - p - 1) {
    error = what + " runs past the end of the private part";
    return false;
  }
  ++p;  // the one blank before the bytes
  bytes.assign(text.substr(p, size_t(n)));
  p += size_t(n);
  return true;
}

// The Subrs array: "/Subrs COUNT array", then "dup INDEX LENGTH RD <bytes>
// NP" for each subroutine given. A font without one has none.
bool ReadSubrs(Font& font, std::string& error) {
  const std::string& plain = font.plain;
  size_t p = plain.find("/Subrs");
  if (p == std::string::npos) return true;
  p += std::string_view("/Subrs").size();
  long count = 0;
  // The count sizes the vector below, so it is bounded before anything is allocated.
  if (!WholeNumber(Token(plain, p), count) || count < 0 || count > kMostSubrs) {
    error = "a bad count of subroutines";
    return false;
  }
  // Numbers the font does not give keep an empty string, which Subset treats as a subroutine that
  // cannot be called.
  font.subrs.assign(size_t(count), std::string());
  Token(plain, p);  // array
  for (;;) {
    size_t before = p;
    if (Token(plain, p) != "dup") {
      p = before;
      break;
    }
    long index = 0;
    if (!WholeNumber(Token(plain, p), index) || index < 0 || index >= count) {
      error = "a subroutine's number out of range";
      return false;
    }
    std::string rd;
    if (!Binary(plain, p, font.subrs[size_t(index)], rd, "subroutine " + std::to_string(index), error))
      return false;
    Token(plain, p);  // NP
  }
  return true;
}

// The CharStrings dictionary: "/CharStrings COUNT dict dup begin", then
// "/NAME LENGTH RD <bytes> ND" on a line each, up to its "end".
bool ReadCharStrings(Font& font, std::string& error) {
  // Besides the entries, this notes offsets into `plain`: where the key starts, where the count
  // ends, and where the entries start and end. They hold only as long as `plain` is not changed.
  const std::string& plain = font.plain;
  size_t p = plain.find("/CharStrings");
  if (p == std::string::npos) {
    error = "the font has no CharStrings";
    return false;
  }
  font.charStringsKey = p;
  p = SkipSpace(plain, p + std::string_view("/CharStrings").size());
  Word(plain, p);  // the count
  font.afterCount = p;
  size_t open = plain.find("begin", p);
  if (open == std::string::npos) {
    error = "the CharStrings dictionary does not begin";
    return false;
  }
  p = SkipSpace(plain, open + std::string_view("begin").size());
  font.firstEntry = p;
  while (p < plain.size() && plain[p] == '/') {
    ++p;
    Font::CharString cs;
    cs.name = Word(plain, p);
    std::string rd;
    if (!Binary(plain, p, cs.bytes, rd, "the charstring of " + cs.name, error)) return false;
    size_t line = plain.find_first_of("\r\n", p);
    // With no line end left, line + 1 becomes the end of the text; the loop then stops and the
    // missing end is reported below.
    if (line == std::string::npos) line = plain.size() - 1;
    // The first entry's words stand for the whole font. `nd` is the rest of that line as it is
    // written, with the blank before it and the line end.
    if (font.rd.empty()) {
      font.rd = rd;
      font.nd = plain.substr(p, line + 1 - p);
    }
    font.charStrings.push_back(std::move(cs));
    p = SkipSpace(plain, line + 1);
  }
  if (font.charStrings.empty() || p >= plain.size()) {
    error = "the CharStrings dictionary does not end";
    return false;
  }
  font.afterEntries = p;
  return true;
}

// The charstring commands: operands, whether the stack must hold exactly
// that many and is cleared after.
struct Command {
  int args = 0;
  bool counted = false;
  // Stays false for numbers the table does not list, and Run rejects those.
  bool valid = false;
};
// Two-byte commands share the table with the one-byte ones, since NextItem adds kTwoByte to their
// second byte. A command added to the table needs a number below this.
constexpr int kCommands = 66;
enum : int {
  kHstem = 1, kVstem = 3, kVmoveto = 4, kRlineto = 5, kHlineto = 6, kVlineto = 7, kRrcurveto = 8,
  kClosepath = 9, kRmoveto = 21, kHmoveto = 22, kVhcurveto = 30, kHvcurveto = 31,
};
// The othersubr of hint replacement, which hands its subroutine back.
constexpr int32_t kHintReplacement = 3;
// Subroutine calls within subroutine calls.
constexpr int kMaxDepth = 64;

// The first list takes an exact number of operands and clears the stack. The second works on
// whatever the stack holds, so Run checks and changes the stack for each of them itself.
constexpr std::array<Command, kCommands> kCommandTable = [] {
  std::array<Command, kCommands> t{};
  for (auto [c, args] : {std::pair<int, int>{kHstem, 2}, {kVstem, 2}, {kVmoveto, 1}, {kRlineto, 2}, {kHlineto, 1},
                         {kVlineto, 1}, {kRrcurveto, 6}, {kClosepath, 0}, {kHsbw, 2}, {kEndchar, 0},
                         {kRmoveto, 2}, {kHmoveto, 1}, {kVhcurveto, 4}, {kHvcurveto, 4}, {kDotsection, 0},
                         {kVstem3, 6}, {kHstem3, 6}, {kSeac, 5}, {kSbw, 4}, {kSetcurrentpoint, 2}})
    t[size_t(c)] = {args, true, true};
  for (int c : {kCallsubr, kReturn, kDiv, kCallothersubr, kPop}) t[size_t(c)] = {0, false, true};
  return t;
}();

std::string Num(long n) { return std::to_string(n); }

// How a line is read: whether a clear line ends at "currentfile eexec",
// whether an entry's bytes are read with it, the most bytes it may come
// to (0: any).
struct LineMode {
  bool clear = false, entries = false;
  size_t longest = 0;
};

// The line of `text` at `pos`, cleaned as NextLine says; `pos` moves past
// it. False at the end of the text (nothing but blanks left) or with the
// fault.
bool ReadLine(std::string_view text, size_t& pos, const LineMode& mode, ProgramLines::Line& out, LineFault& fault) {
  // Tabs become blanks, carriage returns become line feeds, leading blanks go and runs of blanks
  // shrink to one: "a", a tab, a blank, "b" and a carriage return give "a b" and a line feed.
  constexpr std::string_view kRD = " RD ", kDashBar = " -| ";
  std::string& line = out.text;
  line.clear();
  out.length = 0;
  out.atEnd = false;
  auto stop = [&](LineFault::What what) {
    fault = LineFault{what, what == LineFault::kNotANumber ? line : std::string(), 0};
    return false;
  };
  auto endsWith = [&](std::string_view w) {
    return line.size() >= w.size() && line.compare(line.size() - w.size(), w.size(), w) == 0;
  };
  for (;;) {
    // This line feed stands in when the text stops in the middle of a line, which is then returned
    // with atEnd set. If nothing has been collected, the result is kEnd instead.
    char c = '\n';
    if (pos < text.size())
      c = text[pos++];
    else if (line.empty())
      return stop(LineFault::kEnd);
    else
      out.atEnd = true;
    if (c == '\t') c = ' ';
    if (c == '\r') c = '\n';
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    if (mode.longest && line.size() >= mode.longest) return stop(LineFault::kTooLong);
    line += c;
    if (c == '\n') break;
    // The encrypted bytes may follow "eexec" directly, so the line is ended here before one of
    // them can be read as text.
    if (mode.clear && line == kCurrentfileEexec) {
      line += '\n';
      break;
    }
    // The test on out.length lets a line have one entry: once its bytes are in, a later " RD " is
    // plain text.
    if (mode.entries && out.length == 0 && (endsWith(kRD) || endsWith(kDashBar))) {
      // The length is the word before RD; the bytes follow its one blank.
      const size_t end = line.size() - kRD.size();
      size_t start = line.rfind(' ', end - 1);
      start = start == std::string::npos ? 0 : start + 1;
      const std::string digits = line.substr(start, end - start);
      char* last = nullptr;
      const long n = std::strtol(digits.c_str(), &last, 10);
      if (digits.empty() || *last != '\0' || n < 0) return stop(LineFault::kNotANumber);
      out.length = size_t(n);
      // Equality is already too long, because the line end still has to fit.
      if (mode.longest && line.size() + out.length >= mode.longest) return stop(LineFault::kTooLong);
      if (out.length > text.size() - pos) return stop(LineFault::kEnd);
      // The bytes go in uncleaned; changing a blank or a line end among them would spoil the
      // charstring.
      line.append(text.substr(pos, out.length));
      pos += out.length;
    }
  }
  // Removes the one blank that a run before the line end leaves behind.
  if (line.size() >= 2 && line[line.size() - 2] == ' ') line.erase(line.size() - 2, 1);
  return true;
}

// The count after `key` in a table's first line.
bool CountAfter(const std::string& line, std::string_view key, long& count, LineFault& fault) {
  // The key must be in the line: the callers have looked for it, and the result of find is not
  // tested here.
  const char* p = line.c_str() + line.find(key) + key.size();
  char* end = nullptr;
  count = std::strtol(p, &end, 10);
  if (end != p && count >= 0) return true;
  fault = LineFault{LineFault::kNotANumber, line, 0};
  return false;
}

// An entry of a table from its line: the line from its word RD (or -|) on.
Tables::Entry EntryOf(const ProgramLines::Line& line) {
  // The earlier of the two words counts; one that is absent gives npos, which min discards. With
  // neither, `data` is empty. It starts at the blank before the word, and Entry::Bytes relies on
  // that.
  size_t at = line.text.size();
  for (std::string_view word : {" RD ", " -| "}) at = std::min(at, line.text.find(word));
  Tables::Entry e;
  e.length = line.length;
  e.data = line.text.substr(at);
  return e;
}

}  // namespace

// Each key depends on the cipher bytes before it, so decryption has to start at the first byte of
// a section. Lead bytes are therefore decrypted too, and callers cut them off afterwards.
std::string Decrypt(std::string_view cipher, uint16_t key) {
  std::string out(cipher.size(), '\0');
  for (size_t i = 0; i < cipher.size(); ++i) {
    const uint8_t c = uint8_t(cipher[i]);
    out[i] = char(c ^ (key >> 8));
    key = NextKey(c, key);
  }
  return out;
}

// The key moves on with the cipher byte, as in Decrypt, which makes the two each other's inverse.
// No lead bytes are added: they have to be in `plain` already.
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

// Reads one segment at p and leaves it to the caller whether to go on after a fault. A segment cut
// short still gives the range of the bytes that are there, with p at the end of the data, while a
// bad marker leaves p where it was.
SegmentStep NextSegment(std::string_view data, size_t& p) {
  SegmentStep step;
  if (p >= data.size() || uint8_t(data[p]) != kMarker) {
    step.what = SegmentStep::kBadMarker;
    return step;
  }
  if (p + 1 >= data.size()) {
    step.what = SegmentStep::kShortHeader;
    step.start = step.end = p = data.size();
    return step;
  }
  step.kind = uint8_t(data[p + 1]);
  if (step.kind == kEnd) {
    p += 2;
    return step;
  }
  if (step.kind != Program::kText && step.kind != Program::kBinary) {
    step.what = SegmentStep::kUnknownKind;
    p += 2;
    return step;
  }
  if (data.size() - p < kSegmentHeader) {
    step.what = SegmentStep::kShortHeader;
    step.start = step.end = p = data.size();
    return step;
  }
  // The bytes 10 02 00 00 (hexadecimal) announce 0x210, or 528 bytes.
  step.announced = size_t(uint8_t(data[p + 2])) | size_t(uint8_t(data[p + 3])) << 8 |
                   size_t(uint8_t(data[p + 4])) << 16 | size_t(uint8_t(data[p + 5])) << 24;
  step.start = p + kSegmentHeader;
  // Measured against the bytes left, so that a large announced length cannot overflow a sum.
  step.what = step.announced <= data.size() - step.start ? SegmentStep::kSegment : SegmentStep::kShortSegment;
  step.end = step.what == SegmentStep::kSegment ? step.start + step.announced : data.size();
  p = step.end;
  return step;
}

// Joins the contents of the segments without their headers and notes where each lies in the joined
// bytes, not in the file. Data that stops after a whole segment is accepted without an end
// segment.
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
    const SegmentStep step = NextSegment(data, p);
    switch (step.what) {
      case SegmentStep::kEnd: return true;
      case SegmentStep::kBadMarker: error = "invalid marker at " + where; return false;
      case SegmentStep::kUnknownKind:
        error = "unknown kind " + std::to_string(step.kind) + " of " + where;
        return false;
      case SegmentStep::kShortHeader: error = "truncated header of " + where; return false;
      case SegmentStep::kShortSegment:
        error = "truncated " + where + ": " + std::to_string(step.announced) + " bytes announced, " +
                std::to_string(step.end - step.start) + " there";
        return false;
      case SegmentStep::kSegment: break;
    }
    const size_t start = out.bytes.size();
    out.bytes.append(data, step.start, step.end - step.start);
    out.segments.push_back({step.kind, start, out.bytes.size()});
  }
  return true;
}

// A binary section has a byte that is not a hexadecimal digit among its first four, so four digits
// mean the hexadecimal form. Near the end fewer characters decide, and none at all counts as
// hexadecimal.
bool HexadecimalAt(std::string_view bytes, size_t p) {
  for (size_t i = p; i < p + kHexProbe && i < bytes.size(); ++i)
    if (HexValue(bytes[i]) < 0) return false;
  return true;
}

size_t EexecStart(std::string_view bytes, size_t from, bool& hexadecimal) {
  size_t p = from;
  while (p < bytes.size() && Blank(bytes[p])) ++p;
  hexadecimal = HexadecimalAt(bytes, p);
  return p;
}

// In the default mode a line has no limit and no entries, so false can only mean the end of the
// text and the fault need not be passed on.
bool NextLine(std::string_view text, size_t& pos, std::string& line) {
  ProgramLines::Line read;
  LineFault fault;
  const bool found = ReadLine(text, pos, LineMode{}, read, fault);
  line = std::move(read.text);
  return found;
}

// Reads a predefined encoding, an array in brackets, or an array filled by "dup CODE /NAME put".
// The text must begin at the key. Codes not given stay ".notdef", and after a fault the names hold
// what was read up to then. `end` is how far the reading came.
Encoding ReadEncoding(std::string_view text) {
  constexpr int kNames = 256;
  constexpr std::string_view kKey = "/Encoding", kDef = "def\n";
  Encoding e;
  e.names.assign(kNames, ".notdef");
  std::string line;
  size_t pos = 0;
  NextLine(text, pos, line);
  auto endsInDef = [&] {
    return line.size() >= kDef.size() && line.compare(line.size() - kDef.size(), kDef.size(), kDef) == 0;
  };
  auto fail = [&](Encoding::Fault f, std::string what) {
    e.fault = f;
    e.faultText = std::move(what);
    e.end = pos;
    return e;
  };
  if (endsInDef()) {
    // Skips the key and one blank, then cuts at the next blank: "/Encoding StandardEncoding def"
    // leaves "StandardEncoding". The min keeps a shorter line from throwing.
    std::string word = line.substr(std::min(line.size(), kKey.size() + 1));
    word = word.substr(0, word.find(' '));
    if (word != "StandardEncoding") return fail(Encoding::kUnknownPredefined, word);
    for (int c = 0; c < kNames; ++c) {
      std::string_view n = StandardName(c);
      if (!n.empty()) e.names[size_t(c)] = std::string(n);
    }
    e.standard = true;
    e.end = pos;
    return e;
  }
  std::string rest = line.substr(kKey.size());
  while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  if (!rest.empty() && rest[0] == '[') {
    rest.erase(0, 1);
    // Names get codes in the order they stand, and the count runs on from line to line.
    int code = 0;
    for (;;) {
      size_t p = 0;
      while (p < rest.size()) {
        while (p < rest.size() && std::isspace(static_cast<unsigned char>(rest[p]))) ++p;
        if (p >= rest.size() || rest[p] == '%') break;
        // The bracket ends the array only together with "def" in one of these spellings. In "/A/B]
        // def" the codes 0 and 1 are set to A and B, and then this matches.
        if (rest.compare(p, 5, "] def") == 0 || rest.compare(p, 14, "] readonly def") == 0) {
          e.end = pos;
          return e;
        }
        if (rest[p] != '/') return fail(Encoding::kNotAName, rest);
        size_t q = p + 1;
        while (q < rest.size() && !std::isspace(static_cast<unsigned char>(rest[q])) && rest[q] != '/' &&
               rest[q] != ']')
          ++q;
        if (code >= kNames) return fail(Encoding::kTooManyNames, "");
        e.names[size_t(code++)] = rest.substr(p + 1, q - p - 1);
        p = q;
      }
      if (!NextLine(text, pos, line)) return fail(Encoding::kNoEnd, "");
      rest = line;
    }
  }
  std::vector<std::string>& names = e.names;
  for (;;) {
    const char* p = line.c_str();
    // One line may hold several entries, so the search goes on behind each "dup ". It also meets
    // the second "dup" of the two copying forms, where the test for a slash below keeps it from
    // being taken as an entry.
    while ((p = std::strstr(p, "dup ")) != nullptr) {
      int a = 0, b = 0, c = 0;
      char name[kNames + 1] = {};
      // Copies a name within the array: "dup dup 65 exch 66 get put" gives code 65 the name of
      // code 66.
      if (std::sscanf(p, "dup dup %d exch %d get put", &a, &b) == 2) {
        if (a >= 0 && a < kNames && b >= 0 && b < kNames) names[size_t(a)] = names[size_t(b)];
      } else if (std::sscanf(p, "dup dup %d %d getinterval %d exch putinterval", &a, &b, &c) == 3) {
        // With 161, 10 and 0 the names of codes 161 to 170 go to codes 0 to 9. The run is copied
        // out first because the two ranges may overlap.
        if (a >= 0 && b >= 0 && c >= 0 && a + b <= kNames && c + b <= kNames) {
          std::vector<std::string> run(names.begin() + a, names.begin() + a + b);
          std::copy(run.begin(), run.end(), names.begin() + c);
        }
      } else if (std::sscanf(p, "dup %d %256s put", &a, name) == 2 && name[0] == '/' && a >= 0 && a < kNames) {
        names[size_t(a)] = name + 1;
      }
      p += 4;
    }
    if (endsInDef()) {
      e.end = pos;
      return e;
    }
    if (!NextLine(text, pos, line)) return fail(Encoding::kNoEnd, "");
  }
}

// Decrypts only to find where "closefile" ends, and returns the offset behind it, or `end` when
// the word is not there.
size_t EexecEnd(std::string_view bytes, size_t start, size_t end) {
  uint16_t r = kEexecKey;
  size_t matched = 0;
  for (size_t i = start; i < end; ++i) {
    const uint8_t c = uint8_t(bytes[i]);
    const char plain = char(c ^ (r >> 8));
    r = NextKey(c, r);
    // The letter c comes once in "closefile", so after a mismatch the only match to try is a new
    // one starting at this very character.
    matched = plain == kClosefile[matched] ? matched + 1 : plain == kClosefile[0] ? 1 : 0;
    if (matched == kClosefile.size()) {
      size_t stop = i + 1;
      if (stop < end) {
        // r has already moved past the last letter, so the next byte can be decrypted without
        // another step of the key.
        const char next = char(uint8_t(bytes[stop]) ^ (r >> 8));
        if (next == '\n' || next == '\r') ++stop;
      }
      return stop;
    }
  }
  return end;
}

// Gives the clear part up to "eexec" with one line end, and the encrypted part as bytes, with
// hexadecimal digits already converted. `error` is filled in ahead for the returns further down,
// so it means something only when the result is false.
bool Split(const std::string& data, std::string& clear, std::string& encrypted, std::string& error) {
  clear.clear();
  encrypted.clear();
  Program program;
  if (!Unwrap(data, program, error)) return false;
  const std::string& bytes = program.bytes;
  error = "no Type 1 font program (no eexec section)";
  if (program.segmented) {
    for (const Program::Segment& s : program.segments) {
      // Text that comes after binary bytes is the trailer and stays out of the clear part.
      if (s.kind == Program::kText && encrypted.empty())
        clear.append(bytes, s.start, s.end - s.start);
      else if (s.kind == Program::kBinary)
        encrypted.append(bytes, s.start, s.end - s.start);
    }
    size_t e = clear.rfind(kEexec);
    if (e == std::string::npos || encrypted.empty()) return false;
    clear.resize(e + kEexec.size());
    clear += '\n';
  } else {
    size_t e = bytes.find(kCurrentfileEexec);
    if (e == std::string::npos) return false;
    e += kCurrentfileEexec.size();
    clear = bytes.substr(0, e) + "\n";
    bool hex = false;
    size_t start = EexecStart(bytes, e, hex);
    // The padding of zeros before "cleartomark" is taken along; it decrypts to meaningless bytes
    // behind the private part.
    size_t end = bytes.rfind(kCleartomark);
    if (end == std::string::npos || end < start) end = bytes.size();
    encrypted = hex ? FromHex(std::string_view(bytes).substr(start, end - start)) : bytes.substr(start, end - start);
  }
  // Parse cuts the lead bytes off without a further test, so there must be more bytes than those.
  if (encrypted.size() <= kLeadBytes) {
    error = "the eexec section is shorter than its lead bytes";
    return false;
  }
  return true;
}

ProgramLines::ProgramLines(Program program, size_t longest) : program_(std::move(program)), longest_(longest) {}

// Only a line that starts with the key counts, and a later one replaces the value. It is clamped
// first, because converting a double outside int's range is undefined; a NaN fails both
// comparisons and becomes INT_MIN.
void ProgramLines::ScanLenIV(const std::string& line) {
  constexpr std::string_view kKey = "/lenIV";
  if (line.compare(0, kKey.size(), kKey) != 0) return;
  const double v = std::strtod(line.c_str() + kKey.size(), nullptr);
  lenIV_ = v >= double(INT_MAX) ? INT_MAX : v >= double(INT_MIN) ? int(v) : INT_MIN;
}

// lineStart_ is taken before the reading so that ReadEncoding can go back to the line just
// returned.
bool ProgramLines::ClearLine(std::string& line) {
  lineStart_ = pos_;
  Line read;
  const bool found = ReadLine(program_.bytes, pos_, LineMode{true, false, longest_}, read, fault_);
  line = std::move(read.text);
  if (found) ScanLenIV(line);
  return found;
}

// To be called when ClearLine has returned the line with the key: it reads that line again from
// the key on. e.end counts from there, hence the sum that moves pos_ behind the encoding.
Encoding ProgramLines::ReadEncoding() {
  const std::string_view bytes = program_.bytes;
  size_t start = bytes.find("/Encoding", lineStart_);
  if (start == std::string_view::npos) start = lineStart_;
  Encoding e = Type1File::ReadEncoding(bytes.substr(start));
  pos_ = start + e.end;
  return e;
}

// In a PFB file: the bytes of the text segment after the "eexec" line and
// its line end. One more line end is as good as none.
size_t ProgramLines::TextLeftAfterEexec() const {
  const std::string& bytes = program_.bytes;
  auto lineEnd = [&](size_t p) { return bytes[p] == '\n' || bytes[p] == '\r'; };
  for (const Program::Segment& g : program_.segments) {
    if (g.kind != Program::kText || pos_ < g.start || pos_ > g.end) continue;
    // ClearLine stops right behind "eexec", so the rest of that line and its end may still lie
    // ahead.
    size_t p = pos_;
    while (p < g.end && !lineEnd(p)) ++p;
    if (p < g.end) ++p;
    const size_t left = g.end - p;
    // The single byte forgiven here can be the line feed of a CR LF pair.
    return left == 1 && lineEnd(p) ? 0 : left;
  }
  return 0;
}

// Decrypts from the section's start to the end of the file at once, trailer and all, since the end
// of the private part shows only as its lines are read. OpenTrailer later works back from
// plainPos_ to the place in the file.
bool ProgramLines::OpenPrivate() {
  const std::string& bytes = program_.bytes;
  if (!program_.segmented) {
    start_ = EexecStart(bytes, pos_, hexadecimal_);
  } else {
    // The line end after "eexec" in the text segment is not part of it.
    leftBeforePrivate_ = TextLeftAfterEexec();
    // Without a binary segment ahead the section stays empty, and the test for lead bytes below
    // reports that as the end.
    start_ = bytes.size();
    for (const Program::Segment& g : program_.segments)
      if (g.kind == Program::kBinary && g.end > pos_) {
        start_ = std::max(g.start, pos_);
        break;
      }
  }
  const std::string_view section = std::string_view(bytes).substr(start_);
  plain_ = hexadecimal_ ? Decrypt(FromHex(section), kEexecKey) : Decrypt(section, kEexecKey);
  if (plain_.size() < kLeadBytes) {
    fault_ = LineFault{LineFault::kEnd, {}, 0};
    return false;
  }
  plainPos_ = kLeadBytes;
  return true;
}

bool ProgramLines::PrivateLine(Line& line, bool entries) {
  const bool found = ReadLine(plain_, plainPos_, LineMode{false, entries, longest_}, line, fault_);
  // Notes that the text ended before a line end came; OpenTrailer needs this for a hexadecimal
  // section.
  plainRead_ = line.atEnd;
  return found;
}

// Moves pos_ behind the encrypted bytes that the lines read so far came from. Returns how many
// bytes of a PFB segment were left unread, which it skips, and 0 for the other forms.
size_t ProgramLines::OpenTrailer() {
  const std::string& bytes = program_.bytes;
  if (hexadecimal_) {
    // Past the digits of the bytes read, then the rest of their line; a
    // section read to its end took the file with it.
    if (plainRead_) {
      pos_ = bytes.size();
      return 0;
    }
    // Two digits make one byte, and plainPos_ includes the lead bytes: at 100, two hundred digits
    // are passed, with line ends between them not counted.
    size_t digits = 2 * plainPos_, p = start_;
    for (; p < bytes.size() && digits > 0; ++p)
      if (HexValue(bytes[p]) >= 0) --digits;
    pos_ = p;
    return 0;
  }
  pos_ = start_ + plainPos_;
  if (!program_.segmented) return 0;
  // A position on the seam of two segments belongs to the earlier one, whose last byte has just
  // been read, so nothing is left over there.
  for (const Program::Segment& g : program_.segments)
    if (g.start < pos_ && pos_ <= g.end) {
      const size_t left = g.end - pos_;
      pos_ = g.end;
      return left;
    }
  return 0;
}

// Looks at the next two digits after a hexadecimal section: "3F" gives 63, and a line end before
// the first gives kNoByte with pos_ unmoved. A zero byte is stepped over, so that repeated calls
// pass through the padding.
int ProgramLines::ByteAfterPrivate() {
  const std::string& bytes = program_.bytes;
  auto lineEnd = [&](size_t p) { return p >= bytes.size() || bytes[p] == '\n' || bytes[p] == '\r'; };
  if (!hexadecimal_) return kNoByte;
  size_t p = pos_;
  while (p < bytes.size() && (bytes[p] == ' ' || bytes[p] == '\t')) ++p;
  if (lineEnd(p)) return kNoByte;
  const int high = HexValue(bytes[p]);
  // The line may break between the two digits of a byte.
  size_t q = p + 1;
  while (q < bytes.size() && (bytes[q] == '\n' || bytes[q] == '\r')) ++q;
  const int low = q < bytes.size() ? HexValue(bytes[q]) : -1;
  const int byte = high >= 0 && low >= 0 ? high * 16 + low : kNotHex;
  if (byte == 0) {
    pos_ = q + 1;
  } else {
    // What is not the padding of zeros is left out with the rest of its line.
    while (!lineEnd(p)) ++p;
    pos_ = p;
  }
  return byte;
}

// Shares pos_ with ClearLine, so OpenTrailer has to come first, or encrypted bytes would be read
// as text.
bool ProgramLines::TrailerLine(std::string& line) {
  Line read;
  const bool found = ReadLine(program_.bytes, pos_, LineMode{false, false, longest_}, read, fault_);
  line = std::move(read.text);
  return found;
}

std::string_view Tables::Entry::Bytes() const {
  constexpr size_t kWord = 4;  // " RD "
  if (data.size() < kWord) return {};
  // The length is held to the bytes present, so an entry with shortened data gives a shorter view.
  return std::string_view(data).substr(kWord, std::min(length, data.size() - kWord));
}

// A table is recognised by its key anywhere in a line, and its entries last as long as lines carry
// bytes. On false the fault is in `lines`, set by the reading itself or passed on through Refuse,
// and `out` may be partly filled.
bool ReadTables(ProgramLines& lines, Tables& out) {
  constexpr std::string_view kSubrs = "/Subrs", kCharStrings = "/CharStrings";
  // Lines that do not end the Subrs array before the font is taken to
  // draw with another font's charstrings.
  constexpr int kMostLinesAfterSubrs = 5;
  out = Tables{};
  ProgramLines::Line line;
  LineFault fault;
  auto has = [&](std::string_view word) { return line.text.find(word) != std::string::npos; };
  auto failed = [&] { return lines.Refuse(std::move(fault)); };
  if (!lines.PrivateLine(line, false)) return false;
  lines.ScanLenIV(line.text);
  // Entries are off until a table begins, so that " RD " in ordinary private text is not taken for
  // a length with bytes behind it.
  while (!has(kSubrs) && !has(kCharStrings)) {
    out.before.push_back(line.text);
    if (!lines.PrivateLine(line, false)) return false;
    lines.ScanLenIV(line.text);
  }
  while (!has(kCharStrings)) {
    long count = 0;
    if (!CountAfter(line.text, kSubrs, count, fault)) return failed();
    out.subrsLine = line.text;
    out.subrs.clear();
    if (!lines.PrivateLine(line, true)) return false;
    while (line.length > 0) {
      // "dup INDEX LENGTH RD ...": the number after "dup".
      const char* p = line.text.c_str() + 3;
      char* end = nullptr;
      const long index = std::strtol(p, &end, 10);
      if (end == p) {
        fault = LineFault{LineFault::kNotANumber, line.text, 0};
        return failed();
      }
      // The count comes from the font and may be huge, so the fixed limit holds as well.
      if (index < 0 || index >= count || index > kMostSubrs) {
        fault = LineFault{LineFault::kSubrNumber, {}, index};
        return failed();
      }
      out.subrs[size_t(index)] = EntryOf(line);
      if (!lines.PrivateLine(line, true)) return false;
    }
    out.subrsAfter.clear();
    for (int n = 0; n < kMostLinesAfterSubrs && !has(kCharStrings); ++n) {
      out.subrsAfter += line.text;
      if (!lines.PrivateLine(line, false)) return false;
    }
    if (has(kCharStrings)) break;
    // What was read as subroutines is dropped. If the next key found is another "/Subrs", the
    // outer loop reads that array afresh; if it is "/CharStrings", the font ends up with no
    // subroutines.
    out.synthetic = true;
    out.subrs.clear();
    out.subrsLine.clear();
    out.subrsAfter.clear();
    while (!has(kCharStrings) && !has(kSubrs))
      if (!lines.PrivateLine(line, false)) return false;
  }
  long count = 0;
  if (!CountAfter(line.text, kCharStrings, count, fault)) return failed();
  out.charStringsLine = line.text;
  if (!lines.PrivateLine(line, true)) return false;
  while (line.length > 0) {
    // More entries than announced are a fault; fewer are accepted.
    if (out.charStrings.size() >= size_t(count)) {
      fault = LineFault{LineFault::kTooManyCharStrings, {}, count};
      return failed();
    }
    Tables::Entry e = EntryOf(line);
    // From "/A 57 RD ..." the name is "A": what stands between the slash and the first blank.
    const size_t start = line.text[0] == '/' ? 1 : 0;
    e.name = line.text.substr(start, line.text.find(' ', start) - start);
    out.charStrings.push_back(std::move(e));
    if (!lines.PrivateLine(line, true)) return false;
  }
  out.charStringsAfter = line.text;
  return true;
}

// Decodes one number or command and moves pos behind it. An item that the end cuts off becomes
// kCutShort with pos at the end, so a loop over the items always stops.
Item NextItem(std::string_view plain, size_t& pos) {
  Item item;
  if (pos >= plain.size()) return item;
  const int v = uint8_t(plain[pos++]);
  auto cut = [&] {
    item.kind = Item::kCutShort;
    pos = plain.size();
    return item;
  };
  if (v < 32) {
    item.kind = Item::kCommand;
    item.command = v;
    if (v == kEscape) {
      if (pos >= plain.size()) return cut();
      item.command = kTwoByte + uint8_t(plain[pos++]);
    }
    return item;
  }
  item.kind = Item::kNumber;
  if (v <= 246) {
    // The bytes 32 to 246 cover -107 to 107, with 139 as zero.
    item.number = v - 139;
  } else if (v <= 254) {
    if (pos >= plain.size()) return cut();
    const int w = uint8_t(plain[pos++]);
    // Continues where the one-byte form stops: 247 0 is 108 and 250 255 is 1131, while 251 0 is
    // -108 and 254 255 is -1131.
    item.number = v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108;
  } else {
    if (plain.size() - pos < 4) return cut();
    uint32_t n = 0;
    // High byte first, gathered unsigned so that the shifts are well defined; four bytes of FF
    // then become -1.
    for (int k = 0; k < 4; ++k) n = n << 8 | uint8_t(plain[pos++]);
    item.number = int32_t(n);
  }
  return item;
}

// A negative lenIV means the bytes are not encrypted. A charstring shorter than its lead bytes
// gives an empty one, which Run simply leaves at once.
std::string DecryptCharString(std::string_view cipher, int lenIV) {
  if (lenIV < 0) return std::string(cipher);
  if (size_t(lenIV) > cipher.size()) return {};
  return Decrypt(cipher, kCharStringKey).substr(size_t(lenIV));
}

bool Parse(const std::string& data, Font& out, std::string& error) {
  out = Font{};
  std::string encrypted;
  if (!Split(data, out.clear, encrypted, error)) return false;
  out.plain = Decrypt(encrypted, kEexecKey).substr(kLeadBytes);
  const double lenIV = NumberAfter(out.plain, "/lenIV", double(kLeadBytes));
  // Written as a negation so that a NaN is refused too, before the conversion to int below.
  if (!(lenIV >= kLeastLenIV && lenIV <= kMostLenIV)) {
    error = "a bad lenIV";
    return false;
  }
  out.lenIV = int(lenIV);
  return ReadSubrs(out, error) && ReadCharStrings(out, error);
}

// Uses the first place the key occurs, and gives the fallback when the key is missing or no number
// follows it.
double NumberAfter(const std::string& text, std::string_view key, double fallback) {
  size_t p = text.find(key);
  if (p == std::string::npos) return fallback;
  p = SkipSpace(text, p + key.size());
  char* end = nullptr;
  double v = std::strtod(text.c_str() + p, &end);
  return end == text.c_str() + p ? fallback : v;
}

// For "/FontName /Foo def" this gives "Foo"; without the key, or when no slash follows it, the
// result is empty.
std::string FontName(std::string_view clear) {
  size_t p = clear.find("/FontName");
  if (p == std::string_view::npos) return {};
  p = SkipSpace(clear, p + std::string_view("/FontName").size());
  if (p >= clear.size() || clear[p] != '/') return {};
  ++p;
  return Word(clear, p);
}

// Text in which FontName would find no name comes back unchanged. Word serves only to measure the
// old name, so that just the name and its slash are replaced.
std::string Renamed(std::string clear, const std::string& name) {
  size_t p = clear.find("/FontName");
  if (p == std::string::npos) return clear;
  const size_t q = SkipSpace(clear, p + std::string_view("/FontName").size());
  if (q >= clear.size() || clear[q] != '/') return clear;
  size_t r = q + 1;
  Word(clear, r);
  clear.replace(q, r - q, "/" + name);
  return clear;
}

Subset::Subset(std::vector<Glyph> glyphs, std::vector<std::string_view> subrs, int lenIV,
               std::function<void(const std::string&)> warn)
    : glyphs_(std::move(glyphs)), subrs_(std::move(subrs)), lenIV_(lenIV), warn_(std::move(warn)),
      glyphUsed_(glyphs_.size()), glyphValid_(glyphs_.size(), true), subrUsed_(subrs_.size()),
      subrValid_(subrs_.size()) {
  // emplace keeps the first of several glyphs with the same name, so a later duplicate is never
  // found by name.
  for (size_t i = 0; i < glyphs_.size(); ++i) byName_.emplace(glyphs_[i].name, i);
  for (size_t n = 0; n < subrs_.size(); ++n) subrValid_[n] = !subrs_[n].empty();
}

namespace {
std::vector<Subset::Glyph> GlyphsOf(const Font& font) {
  std::vector<Subset::Glyph> out;
  out.reserve(font.charStrings.size());
  for (const Font::CharString& cs : font.charStrings) out.push_back({cs.name, cs.bytes});
  return out;
}
// These are views, not copies: the font's subroutines must stay in place unchanged for as long as
// the Subset is used.
std::vector<std::string_view> SubrsOf(const Font& font) { return {font.subrs.begin(), font.subrs.end()}; }
}  // namespace

Subset::Subset(const Font& font, std::function<void(const std::string&)> warn)
    : Subset(GlyphsOf(font), SubrsOf(font), font.lenIV, std::move(warn)) {}

// Marks a wanted glyph and, through Follow and Run, what it calls. Run comes back here for the two
// parts of an accented glyph.
void Subset::Mark(std::string_view name) {
  auto found = byName_.find(name);
  if (found == byName_.end()) {
    warn_("glyph `" + std::string(name) + "' undefined");
    return;
  }
  Follow(found->second, false);
}

// A glyph runs once, which also ends a circle of glyphs built from each other. A subroutine runs
// at each call, because what it does depends on the stack its caller left.
void Subset::Follow(size_t index, bool subr) {
  std::vector<bool>& valid = subr ? subrValid_ : glyphValid_;
  std::vector<bool>& used = subr ? subrUsed_ : glyphUsed_;
  if (!valid[index] || (!subr && used[index])) return;
  used[index] = true;
  const std::string what =
      subr ? "Subr (" + Num(long(index)) + "): " : "CharString (/" + std::string(glyphs_[index].name) + "): ";
  // Stops subroutines that call themselves, since repeated calls are not filtered out above.
  if (++depth_ > kMaxDepth) {
    --depth_;
    warn_(what + "subroutine calls nest too deep");
    sp_ = 0;
    valid[index] = used[index] = false;
    return;
  }
  try {
    Run(subr ? subrs_[index] : glyphs_[index].bytes, what, subr);
  } catch (const Bad&) {
    // The fault stays with this one item: it is marked unusable and unused, and the caller goes on
    // with an empty stack. Later calls of such a subroutine are refused in Run.
    sp_ = 0;
    valid[index] = used[index] = false;
  }
  --depth_;
}

// Runs a charstring far enough to find the subroutines and glyphs it
// uses; a subroutine works on its caller's stack.
void Subset::Run(std::string_view cipher, const std::string& what, bool subr) {
  const std::string plain = DecryptCharString(cipher, lenIV_);
  auto bad = [&](const std::string& msg) {
    warn_(what + msg);
    throw Bad{};
  };
  auto shortStack = [&](long want) {
    bad("CharString: invalid access (" + Num(want) + ") to stack (" + Num(sp_) + " entries)");
  };
  auto push = [&](int32_t v) {
    // Numbers beyond a full stack are dropped without a word.
    if (sp_ < kStackSize) stack_[sp_++] = v;
  };
  if (!subr) sp_ = 0;
  for (size_t i = 0;;) {
    const Item item = NextItem(plain, i);
    if (item.kind == Item::kEnd || item.kind == Item::kCutShort) return;
    if (item.kind == Item::kNumber) {
      push(item.number);
      continue;
    }
    const int cmd = item.command;
    // Only a two-byte command can be this high, so the message gives its second byte.
    if (cmd >= kCommands) bad("command value out of range: " + Num(cmd - kTwoByte));
    const Command& c = kCommandTable[size_t(cmd)];
    if (!c.valid) bad("command not valid: " + Num(cmd));
    // A wrong number of operands is only warned about; the run goes on, as the values matter
    // little for finding calls.
    if (c.counted && sp_ != c.args)
      warn_(what + (sp_ < c.args ? "less" : "more") + " arguments on stack (" + Num(sp_) + ") than required (" +
            Num(c.args) + ")");
    switch (cmd) {
      case kCallsubr: {
        if (sp_ < 1) shortStack(1);
        const int n = stack_[--sp_];
        if (n < 0 || n >= int(subrs_.size()) || !subrValid_[size_t(n)]) bad("cannot call subr (" + Num(n) + ")");
        Follow(size_t(n), true);
        break;
      }
      case kReturn:
        if (subr) return;
        break;
      case kEndchar:
        sp_ = 0;
        return;
      case kSeac:
        if (sp_ >= 5) {
          // Both names are fetched before the first Mark, because that runs another charstring on
          // the same stack_ and overwrites the codes. They are codes of the standard encoding,
          // whatever encoding the font has.
          const std::string_view base = StandardName(stack_[3] & 0xFF), accent = StandardName(stack_[4] & 0xFF);
          Mark(base.empty() ? ".notdef" : base);
          Mark(accent.empty() ? ".notdef" : accent);
        }
        sp_ = 0;
        break;
      case kDiv:
        if (sp_ < 2) shortStack(2);
        sp_ -= 2;
        // The quotient is not worked out: the 0 just keeps the stack at its right depth.
        push(0);
        break;
      case kCallothersubr: {
        if (sp_ < 2) shortStack(2);
        const int other = stack_[sp_ - 1], count = stack_[sp_ - 2];
        if (count < 0 || count > sp_ - 2) shortStack(2L + count);
        // For "5 1 3 callothersubr pop callsubr" the top is the othersubr 3, below it its count 1,
        // then 5. That 5 is kept, pop pushes it again, and callsubr follows subroutine 5, which
        // would otherwise be missed.
        if (other == kHintReplacement && count > 0) popValue_ = stack_[sp_ - 3];
        sp_ -= 2 + count;
        break;
      }
      case kPop:
        push(popValue_);
        break;
      default:
        if (c.counted) sp_ = 0;
    }
  }
}

}  // namespace Platform::Type1File
