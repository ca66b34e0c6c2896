/*
 * Loads encoding files, each a table that maps one character code to another, and keeps them in a
 * list for later requests. GetEncoding looks in the list first, otherwise reads the file into
 * memory, adds an entry that maps every code to itself and lets EncodingFile overwrite the pairs
 * the file gives. The reader works one character ahead: currch_ holds the character under
 * examination and pos_ the place after it, and its methods rely on that. ShowEncodings prints only
 * the codes that were changed. Init comes before the other calls, since it also sets up the
 * modules they use.
 */
#include "support/Encoding.h"

#include <cstdio>
#include <list>
#include <new>

#include "platform/System.h"
#include "support/Config.h"
#include "support/ConfigReader.h"
#include "support/Convert.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"

namespace Encoding {

namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kTab = 9;
constexpr int16_t kBeepDuration = 3;
constexpr size_t kWordChars = 16;
constexpr uint32_t kMaxDecimal = 65535;
constexpr uint32_t kCodes = 256;
constexpr int kCodesPerLine = 8;
constexpr uint16_t kOctalDigits = 3;
constexpr uint32_t kFirstShown = 32;  // codes below are shown in octal

bool initialised = false;
// The loaded encodings in load order; a list keeps every entry in place.
std::list<EncodingEntry> enclist;

bool IsBlank(char c) { return c == ' ' || c == kTab; }
bool IsLineEnd(char c) { return c == kCR || c == kLF; }

void Error4(std::string_view s1, std::string_view s2 = "", std::string_view s3 = "",
            std::string_view s4 = "") {
  Platform::SysBeep(kBeepDuration);
  ConfigReader::Report("*** ERROR ***", s1, s2, s3, s4);
}

// Leaves n alone on failure. The limit is tested after every digit, so v never exceeds 655359 and
// cannot wrap, however long the string: "65536" fails at its last digit.
bool DecimalValue(std::string_view s, uint32_t& n) {
  if (s.empty()) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint32_t(c - '0');
    if (v > kMaxDecimal) return false;
  }
  n = v;
  return true;
}

// An octal or hexadecimal code through Convert.
bool CodeValue(bool (*convert)(std::string_view, uint16_t&), std::string_view s, uint32_t& n) {
  uint16_t v;
  if (!convert(s, v)) return false;
  n = v;
  return true;
}

// The reading of one encoding file, held in memory.
class EncodingFile {
 public:
  explicit EncodingFile(std::string text) : text_(std::move(text)) {}

  // A line is a comment, with % as its very first character, or starts with two codes; what
  // follows the second code is skipped. The first line that is neither ends the reading, and the
  // pairs stored before it stay in the map.
  void Read(std::array<uint8_t, kCodes>& map) {
    for (;;) {
      ++currline_;
      if (!Next()) return;
      if (currch_ == '%') {
        SkipLine();
        continue;
      }
      uint32_t first, second;
      if (!GetCode(1, first) || !GetCode(2, second)) return;
      // GetCode has refused codes above 255, so the index is in range and the cast loses nothing.
      // A code given twice keeps its last value.
      map[first] = uint8_t(second);
      SkipLine();
    }
  }

 private:
  // The next character; false at the end of the file (currch_ is then CR).
  bool Next() {
    // Reporting a CR at the end makes a last line without a line end finish like any other.
    if (pos_ >= text_.size()) {
      currch_ = kCR;
      eof_ = true;
      return false;
    }
    currch_ = text_[pos_++];
    return true;
  }

  // Up to and past the line end; a CR LF pair is one line end.
  void SkipLine() {
    if (!eof_ && !IsLineEnd(currch_)) {
      size_t end = pos_;
      while (end < text_.size() && !IsLineEnd(text_[end])) ++end;
      pos_ = end;
      Next();
    }
    if (currch_ == kCR && pos_ < text_.size() && text_[pos_] == kLF) ++pos_;
  }

  // The number of the line being read, for the messages.
  std::string Line() const { return std::to_string(currline_); }

  // Returns false in every case, so that a caller can report and give up in one statement.
  bool Fail(std::string_view s1, std::string_view s2 = "", std::string_view s3 = "",
            std::string_view s4 = "") {
    Error4(s1, s2, s3, s4);
    TermIO::WriteString("Ignoring rest of encoding file.");
    TermIO::WriteLn();
    return false;
  }

  bool UnexpectedEnd() {
    Error4("Unexpected end to encoding file.");
    return false;
  }

  bool GetString(bool keepfirst, std::string& s) {
    s.clear();
    bool truncated = false;
    auto add = [&](char c) {
      if (s.size() < kWordChars)
        s += c;
      else
        truncated = true;
    };
    if (keepfirst) add(currch_);
    while (Next() && !IsBlank(currch_) && !IsLineEnd(currch_)) add(currch_);
    if (truncated) return Fail("Truncated string on line ", Line(), ": ", s);
    return true;
  }

  // Reads one code in any of four forms: 65, $41, \101 and "A" all give 65. On success currch_ is
  // the character after the code.
  bool GetCode(int which, uint32_t& code) {
    while (IsBlank(currch_))
      if (!Next()) return UnexpectedEnd();
    if (eof_) return UnexpectedEnd();
    std::string word;
    if (currch_ >= '0' && currch_ <= '9') {
      if (!GetString(true, word)) return false;
      if (!DecimalValue(word, code))
        return Fail("Bad decimal number (", word, ") on line ", Line());
    } else if (currch_ == '$') {
      if (!GetString(false, word)) return false;
      if (!CodeValue(Convert::StrToHex, word, code))
        return Fail("Bad hex number ($", word, ") on line ", Line());
    } else if (currch_ == '\\') {
      if (!GetString(false, word)) return false;
      if (!CodeValue(Convert::StrToOct, word, code))
        return Fail("Bad octal number (\\", word, ") on line ", Line());
    } else if (currch_ == '"') {
      if (!Next()) return UnexpectedEnd();
      char c = currch_;
      if (!Next()) return UnexpectedEnd();
      if (currch_ != '"')
        return Fail("Bad character constant (", std::string{'"', c, currch_}, ") on line ",
                    Line());
      // The cast keeps bytes from 128 up as 128..255 where char is signed; widened directly they
      // would become huge values and fail the range test.
      code = uint8_t(c);
      // The result can be ignored: at the end of the file currch_ becomes a CR, which serves as
      // the delimiter.
      Next();
    } else {
      return Fail("Unexpected character (", std::string(1, currch_), ") on line ", Line());
    }
    if (code >= kCodes) return Fail("Character code > 255 on line ", Line());
    // A first code must be followed by a blank on the same line; otherwise the search for the
    // second could not start.
    if (which == 1 && !IsBlank(currch_))
      return Fail("2nd character code missing on line ", Line());
    return true;
  }

  std::string text_;
  size_t pos_ = 0;
  char currch_ = kCR;
  bool eof_ = false;
  int currline_ = 0;
};

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  LowLevel::Init();
  FileIO::Init();
  TermIO::Init();
  Convert::Init();
  enclist.clear();
}

// True does not promise an entry: "nil" succeeds with enc null. The list is searched and filled by
// the first kNameChars characters of the name, while the file is looked up by the whole name. A
// pointer handed out lasts until DisposeEncodings.
bool GetEncoding(std::string_view name, EncodingEntry*& enc) {
  enc = nullptr;
  if (LowLevel::Match(name, "nil")) return true;
  std::string_view key = name.substr(0, kNameChars);
  for (auto& e : enclist)
    if (LowLevel::Match(e.name, key)) {
      enc = &e;
      return true;
    }
  // The first folder in which the file can be read gives it.
  std::string path;
  std::string text;
  bool found = false;
  for (const auto& folder : Config::encfolders) {
    if (folder.str.empty()) continue;
    // Nothing is put between the two parts, so the folder string must bring its own separator.
    path = folder.str + std::string(name);
    found = FileIO::ReadFileAt(FileIO::UnixPathOf(path, LowLevel::appVol, LowLevel::appDir), text);
    if (found) break;
  }
  if (!found) {
    Error4("Could not find encoding file: ", name);
    return false;
  }
  if (TermIO::CharsOnLine() != 0) TermIO::WriteLn();
  TermIO::WriteString("Encoding file = ");
  TermIO::WritePath(path);
  TermIO::WriteLn();
  EncodingEntry* entry = nullptr;
  try {
    // If this throws, the list is unchanged and enc is still null.
    entry = LowLevel::WithoutGrowZone([&] { return &enclist.emplace_back(std::string(key)); });
  } catch (const std::bad_alloc&) {
    Error4("No memory for new encoding array.");
    return false;
  }
  // Read reports faults itself and returns nothing, so a file with a bad line still yields an
  // entry, holding the pairs before that line.
  EncodingFile(std::move(text)).Read(entry->map_);
  enc = entry;
  return true;
}

EncodingEntry::EncodingEntry(std::string name) : name(std::move(name)) {
  // Codes that the file does not mention stand for themselves.
  for (uint32_t c = 0; c < kCodes; ++c) map_[c] = uint8_t(c);
}

void ShowEncodings() {
  if (enclist.empty()) {
    TermIO::WriteString("No encoding files were loaded.");
    TermIO::WriteLn();
    return;
  }
  TermIO::WriteString("Current encodings for screen fonts:");
  TermIO::WriteLn();
  TermIO::WriteString("(select an appropriate font using Font item in Edit menu)");
  TermIO::WriteLn();
  for (const auto& e : enclist) {
    const auto& map = e.Map();
    TermIO::WriteLn();
    TermIO::WriteString("Encoding file = ");
    TermIO::WritePath(e.name);
    TermIO::WriteLn();
    int onLine = 0;
    for (uint32_t c = 0; c < kCodes; ++c) {
      // Only changed codes are listed; 65 mapped to 97 appears as \101 "a".
      if (map[c] == c) continue;
      if (onLine > 0) TermIO::WriteString("  ");
      TermIO::Write('\\');
      TermIO::WriteString(Convert::OctToStr(c, kOctalDigits));
      // A slot that maps to no character (or to a control code) is shown
      // by its code: the listing is text, with no NUL byte.
      if (map[c] < kFirstShown) {
        TermIO::WriteString(" \\");
        TermIO::WriteString(Convert::OctToStr(map[c], kOctalDigits));
      } else {
        TermIO::WriteString(" \"");
        TermIO::Write(char(map[c]));
        TermIO::Write('"');
      }
      if (++onLine == kCodesPerLine) {
        TermIO::WriteLn();
        onLine = 0;
      }
    }
    // A full line of eight has already been ended, so only a partly filled one needs it.
    if (onLine > 0) TermIO::WriteLn();
  }
}

// Every pointer GetEncoding gave out dangles after this; a later request reads its file again.
void DisposeEncodings() { enclist.clear(); }

}  // namespace Encoding
