/*
 * Reads configuration files of keyword lines and stores their values through the pointers of an
 * application's key table. A Module builds its Reader at the first read; the Reader takes the
 * whole file into memory, finds each keyword through a hash index and lets the type of the key's
 * setting pick the routine that parses the value. All parsing shares one position, pos_, and one
 * current character, ch_; the end of input shows as continue_ false with ch_ a line end. Loaded
 * and local files run through the same Reader, so LoadConfig saves and restores that state around
 * the inner read. Where a file lies decides whether it may set command, file and folder keys.
 */
#include "support/ConfigReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "platform/System.h"
#include "support/Convert.h"
#include "support/DocumentFiles.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"

namespace ConfigReader {

namespace {

constexpr char kLF = 10;
constexpr char kTab = 9;
constexpr int16_t kBeepDuration = 3;
constexpr int kCodeChars = 4;
constexpr int kHexCodeChars = 9;
constexpr uint32_t kMaxCard = 65535;
constexpr int32_t kMaxInt = 32767;
constexpr const char* kAllApps = "Kx*";

bool IsBlank(char c) { return c == ' ' || c == kTab; }

// The characters that end a run of a keyword or a value read in one go
// (Reader::TakeRun), by class: each run stops at those of its classes.
enum CharClass : uint8_t {
  kBlankClass = 1,
  kEqualsClass = 2,
  kQuoteClass = 4,
  kBackslashClass = 8,
  kLineClass = 16,  // CR, LF and "|", which GetChar treats apart
};
// Each byte maps to a set of bits, so TakeRun can test a character against several classes with a
// single mask.
constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> c{};
  c[' '] = c[kTab] = kBlankClass;
  c['='] = kEqualsClass;
  c['"'] = kQuoteClass;
  c['\\'] = kBackslashClass;
  c[uint8_t(kCR)] = c[kLF] = c['|'] = kLineClass;
  return c;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

// A fresh line for a message when the terminal's current line holds text.
void FreshLine() {
  if (TermIO::CharsOnLine() != 0) TermIO::WriteLn();
}

// The standard whole-number conversion: optional blanks and sign, then
// decimal digits to the end. False when malformed; `n` then holds 0, and
// on overflow the nearest limit of 64-bit range (callers clamp further).
bool StrToNumber(const std::string& s, int64_t& n) {
  n = 0;
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // An empty text or a sign alone is malformed. So is a blank after the digits, which a quoted
  // value can hold.
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    // Once v has reached 2^40 further digits are checked but not added, so v cannot overflow and
    // still lies far outside the 16 and 32 bit ranges the callers test. Fourteen nines, for
    // example, give thirteen nines.
    if (v < (int64_t(1) << 40)) v = v * 10 + (s[i] - '0');
  }
  n = negative ? -v : v;
  return true;
}

// The real path of a trusted folder, asked of the system once for each
// folder (every configuration file read asks for the application
// folder's); the running program's folder is one already.
const std::filesystem::path* RealFolder(const std::string& folder) {
  // Growing a std::map moves none of its elements, so a pointer handed out earlier stays valid
  // while other folders are added.
  static std::map<std::string, std::filesystem::path> known;
  auto it = known.find(folder);
  if (it != known.end()) return &it->second;
  std::error_code ec;
  std::filesystem::path real =
      Platform::ApplicationFolderIsReal() && folder == Platform::ApplicationFolder()
          ? std::filesystem::path(folder)
          : UnixPaths::WeaklyCanonical(folder, ec);
  // A failure is not remembered; the next call for this folder asks the system again.
  if (ec) return nullptr;
  return &known.emplace(folder, std::move(real)).first->second;
}

// Compares whole path components, so /a/bc does not lie under /a/b, while a folder counts as under
// itself. p must already have its links resolved, since only the folder is resolved here.
bool IsUnder(const std::filesystem::path& p, const std::string& folder) {
  namespace fs = std::filesystem;
  // UserConfigFolder answers with an empty text when there is no such folder, and nothing may
  // count as lying under that.
  if (folder.empty()) return false;
  const fs::path* real = RealFolder(folder);
  if (!real) return false;
  const fs::path& f = *real;
  auto fi = f.begin();
  auto pi = p.begin();
  for (; fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // a final slash
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

// A variable counts only when it holds an absolute path. XDG_CONFIG_HOME goes before HOME, and the
// result is empty when neither serves.
std::string UserConfigFolder() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return xdg;
  const char* home = getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.config";
  return "";
}

}  // namespace

void InitModules() {
  LowLevel::Init();
  FileIO::Init();
  TermIO::Init();
  Prefs::Init();
  KxExtras::Init();
}

// The flag is set before the work, so a further call does nothing, even one made while the first
// is still running. The defaults come last, when the modules have been started.
void Module::Init() {
  if (initialised_) return;
  initialised_ = true;
  InitModules();
  setDefaults_();
}

// The key table is described and indexed once, at the first read; later reads use the same Reader.
bool Module::ReadConfig(std::string_view dir, std::string_view name, int16_t vol, int32_t dirID) {
  if (!reader_) reader_.emplace(describe_());
  return reader_->ReadConfig(dir, name, vol, dirID);
}

// Compares only the first n characters, through the mycap table. A text shorter than n does not
// match, so a caller that wants whole texts equal must compare their lengths itself, as
// GetStringList does.
bool FastMatch(std::string_view a, std::string_view b, size_t n) {
  if (a.size() < n || b.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (LowLevel::mycap[uint8_t(a[i])] != LowLevel::mycap[uint8_t(b[i])]) return false;
  return true;
}

// Writes a value in the form GetNextString reads back: in quotes when it holds a blank or a tab,
// with a backslash before each quote and "|". An empty text writes nothing.
void ShowString(std::string_view s) {
  if (s.empty()) return;
  bool quoted = s.find_first_of(" \t") != std::string_view::npos;
  if (quoted) TermIO::Write('"');
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '|') {
      TermIO::Write('\\');
    } else if (c == '\\') {
      // A backslash is doubled only where the reader would take it for an escape: before a quote,
      // a backslash or "|", or as the last character before the closing quote. So a\b stays as it
      // is, while a\"b is written as a\\\"b.
      bool last = i + 1 == s.size();
      char next = last ? 0 : s[i + 1];
      if (next == '"' || next == '\\' || next == '|' || (last && quoted)) TermIO::Write('\\');
    }
    TermIO::Write(c);
  }
  if (quoted) TermIO::Write('"');
}

// A code whose characters all lie in 32..126 is shown as text, any other as "$" and its two 16-bit
// halves in hexadecimal, the two forms GetOSType accepts.
void ShowOSType(Platform::OSType code) {
  std::string text = Platform::FourCCText(code);
  bool printable = true;
  for (char c : text)
    if (uint8_t(c) < 32 || uint8_t(c) > 126) printable = false;
  if (printable) {
    ShowString(text);
    return;
  }
  constexpr uint16_t kHalfDigits = 4;
  TermIO::Write('$');
  TermIO::WriteString(Convert::HexToStr(code >> 16, kHalfDigits));
  TermIO::WriteString(Convert::HexToStr(code & 0xFFFF, kHalfDigits));
}

// Links are resolved first unless the caller says that was done, because IsUnder compares the
// components as they stand. A path that cannot be resolved is answered with false.
bool TrustedLocation(const std::string& unixPath, bool resolved) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = resolved ? fs::path(unixPath) : UnixPaths::WeaklyCanonical(unixPath, ec);
  if (ec) return false;
  return IsUnder(p, KxExtras::UnixDirPath(LowLevel::appVol, LowLevel::appDir)) ||
         IsUnder(p, UserConfigFolder());
}

namespace {

std::string chosenFile;  // the real path of the file the user picked

}  // namespace

// The choice holds for the life of this object. There is one name for the whole program, so a
// second object replaces it, and the end of either clears it.
ChosenFile::ChosenFile(std::string_view name, int16_t vol, int32_t dirID) {
  chosenFile = DocumentFiles::RealPath(name, vol, dirID);
}

ChosenFile::~ChosenFile() { chosenFile.clear(); }

namespace {

// A hash of a text as LowLevel::Match sees it: up to its first zero
// byte, in capitals.
uint32_t FoldedHash(std::string_view s) {
  // The start value and the multiplier are those of the 32-bit FNV-1a hash. Names that Match holds
  // equal must hash alike, or FindKey would begin its search at the wrong slot.
  uint32_t h = 2166136261u;
  for (char c : s) {
    if (c == '\0') break;
    h = (h ^ LowLevel::mycap[uint8_t(c)]) * 16777619u;
  }
  return h;
}

}  // namespace

Reader::Reader(Application app) : app_(std::move(app)) {
  // The number of slots is a power of two, so a mask can replace the remainder, and at least twice
  // the number of keys, so free slots remain to end each search. With 100 keys it grows from 16 to
  // 256.
  size_t slots = 16;
  while (slots < 2 * app_.keys.size()) slots *= 2;
  // A slot holds the key's position plus one, and 0 marks it free. The slots are filled with
  // 16-bit values, which limits the table to 65535 keys.
  index_.assign(slots, 0);
  for (size_t k = 0; k < app_.keys.size(); ++k) {
    const std::string_view name = app_.keys[k].name;
    size_t i = FoldedHash(name) & (slots - 1);
    bool taken = false;  // the first key of a name is the one found
    for (; index_[i] != 0 && !taken; i = (i + 1) & (slots - 1))
      taken = LowLevel::Match(app_.keys[index_[i] - 1].name, name);
    if (!taken) index_[i] = uint16_t(k + 1);
  }
}

// Starts at the keyword's hash slot and steps on, round the end of the table, until a name matches
// or a free slot shows that the keyword is unknown. The constructor must step in the same way.
const Key* Reader::FindKey(std::string_view keyword) const {
  const size_t mask = index_.size() - 1;
  for (size_t i = FoldedHash(keyword) & mask; index_[i] != 0; i = (i + 1) & mask) {
    const Key& k = app_.keys[index_[i] - 1];
    if (LowLevel::Match(k.name, keyword)) return &k;
  }
  return nullptr;
}

// ---- The character layer ----

bool Reader::ReadRaw(char& c) {
  if (pos_ >= text_.size()) {
    continue_ = false;
    ch_ = kCR;
    return false;
  }
  c = text_[pos_++];
  // Either line end becomes CR, so the rest of the reader tests for one character only.
  if (c == kLF) c = kCR;
  return true;
}

void Reader::NewLine() {
  ++currline_;
}

// Looks for the LF first and then for a CR before it, so the earlier of the two ends the line. The
// line's own end must not have been read yet, or the following line would be lost. ch_ changes
// only when the text runs out.
void Reader::SkipPhysicalLine() {
  const char* from = text_.data() + pos_;
  size_t left = text_.size() - pos_;
  const void* lf = memchr(from, kLF, left);
  size_t n = lf ? size_t(static_cast<const char*>(lf) - from) : left;
  const void* cr = memchr(from, kCR, n);
  if (cr) n = size_t(static_cast<const char*>(cr) - from);
  if (n == left) {
    pos_ = text_.size();
    continue_ = false;
    ch_ = kCR;
    return;
  }
  pos_ += n + 1;
}

// The rest of an "@" line goes to the terminal unless keys are ignored.
void Reader::EchoLine() {
  char c;
  // ReadRaw is used here because GetChar would take a "|" in the message for a continuation.
  while (ReadRaw(c)) {
    if (!ignorekeys_) TermIO::Write(c);
    if (c == kCR) return;
  }
  if (!ignorekeys_) TermIO::WriteLn();
}

// After a "|": the rest of the line is dropped and the next line that is
// no comment, "|" or echo line continues the value.
void Reader::Continuation() {
  SkipPhysicalLine();
  while (continue_) {
    // Dropped and echoed lines are counted as well, so that the line numbers in messages stay
    // right.
    NewLine();
    char c;
    if (!ReadRaw(c)) return;
    if (c == '!') {
      continue_ = false;
      ch_ = kCR;
      return;
    }
    if (c == '%' || c == '|') {
      SkipPhysicalLine();
    } else if (c == '@') {
      EchoLine();
    } else {
      // This character directly follows the one before the "|": "ab|note" and then "cd" read as
      // "abcd". An empty line here ends the value.
      ch_ = c;
      return;
    }
  }
}

void Reader::GetChar() {
  if (!continue_) return;
  char c;
  if (!ReadRaw(c)) return;
  if (c == '|') {
    Continuation();
    return;
  }
  ch_ = c;
}

void Reader::SkipBlanks() {
  while (IsBlank(ch_) && continue_) {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    GetChar();
  }
}

// GetChar does nothing once continue_ is false, so this loop ends only because the code that stops
// reading in the middle of a line also sets ch_ to a line end. Keep the two together.
void Reader::SkipLine() {
  while (ch_ != kCR) GetChar();
}

// ---- Keywords and values ----

// Appends the current character and the characters after it that are of
// none of the classes `stop` to s, keeping at most `capacity` characters
// in s; answers whether some were left out. The characters are taken from
// the text in one go: line ends and "|" always end the run, so each
// character taken is what GetChar would have handed on. The current
// character is then the first after the run.
bool Reader::TakeRun(std::string& s, size_t capacity, uint8_t stop) {
  stop |= kLineClass;
  size_t end = pos_;
  while (end < text_.size() && !(kClasses[uint8_t(text_[end])] & stop)) ++end;
  // When s is full the run is still passed over, only not stored. With a capacity of 5, "ab" in s
  // and a run "cdef", room is 3 and count 4: s becomes "abcde" and the answer is true.
  size_t room = capacity > s.size() ? capacity - s.size() : 0;
  size_t count = 1 + (end - pos_);
  if (room > 0) {
    s += ch_;
    s.append(text_, pos_, std::min(count, room) - 1);
  }
  pos_ = end;
  GetChar();
  return count > room;
}

// Each turn starts at the beginning of a line, so the value before must have been read up to its
// line end. On true, ch_ is the first character of the value, or a line end when there is none;
// blanks and one "=" have been passed.
bool Reader::GetKeyword(std::string& key, size_t capacity) {
  key.clear();
  while (continue_) {
    NewLine();
    char c;
    if (!ReadRaw(c)) return false;
    if (c == '%') {
      SkipPhysicalLine();
      continue;
    }
    if (c == '@') {
      EchoLine();
      continue;
    }
    if (c == '!') {
      continue_ = false;
      ch_ = kCR;
      return false;
    }
    if (c == '|') {
      Continuation();
    } else {
      ch_ = c;
    }
    SkipBlanks();
    if (ch_ == kCR) continue;
    // One run may not be the whole keyword: a "|" ends the run, and the keyword goes on with the
    // first character of the continuing line.
    while (continue_ && !IsBlank(ch_) && ch_ != kCR && ch_ != '=')
      TakeRun(key, capacity, kBlankClass | kEqualsClass);
    // The text ran out right after the keyword, with no blank, "=" or line end behind it.
    if (!continue_) {
      Error4("Unexpected end to configuration file!");
      return false;
    }
    SkipBlanks();
    if (ch_ == '=') {
      GetChar();
      SkipBlanks();
    }
    return true;
  }
  ch_ = kCR;
  return false;
}

void Reader::GetNextString(std::string& s, size_t capacity) {
  s.clear();
  if (!continue_) return;
  // Only a quote at the start opens a quoted value; one inside an unquoted word is kept as an
  // ordinary character.
  bool quoted = ch_ == '"';
  if (quoted) GetChar();
  bool truncated = false;
  const uint8_t stop = kBackslashClass | (quoted ? kQuoteClass : kBlankClass);
  auto store = [&](char c) {
    if (s.size() < capacity)
      s += c;
    else
      truncated = true;
  };
  for (;;) {
    // The character after a backslash comes from ReadRaw, so that "\|" gives "|" and starts no
    // continuation. Before anything but a quote, a backslash or "|" the backslash itself is kept,
    // and the character is then looked at afresh, since it may end the value.
    if (ch_ == '\\' && continue_) {
      char c;
      if (!ReadRaw(c)) {
        store('\\');
        break;
      }
      if (c == '"' || c == '\\' || c == '|') {
        store(c);
        GetChar();
        continue;
      }
      store('\\');
      ch_ = c;
      continue;
    }
    if (quoted) {
      if (ch_ == '"') {
        GetChar();
        break;
      }
      if (ch_ == kCR) {
        LineError("Missing double quote on line ", s);
        return;
      }
    } else if (IsBlank(ch_) || ch_ == kCR) {
      break;
    }
    if (TakeRun(s, capacity, stop)) truncated = true;
  }
  // Leaves ch_ on the next value or on the line end, which is what GetStringList tests to see
  // whether another entry follows.
  SkipBlanks();
  // The line is not skipped here: the shortened value is used and the entries after it are still
  // read.
  if (truncated) ErrorReport("Truncated string on line ", linestr(), ": ", s, false);
}

// Counts the line feeds from the current position to the first `word`, or to the end of the text
// when the word does not occur. Nothing is consumed.
size_t Reader::LinesBefore(std::string_view word) const {
  size_t end = std::min(text_.find(word, pos_), text_.size());
  size_t lines = 0;
  for (size_t i = pos_; i < end; ++i) {
    const void* lf = memchr(text_.data() + i, kLF, end - i);
    if (!lf) break;
    ++lines;
    i = size_t(static_cast<const char*>(lf) - text_.data());
  }
  return lines;
}

void Reader::GetStringList(StringList& list, bool keepDuplicates) {
  // The list is built anew, so a line without "$c" replaces the old entries. With a and b in the
  // list and duplicates removed, the line "c $c a" gives c, a, b.
  StringList old = std::move(list);
  list = StringList();
  const bool dedupe = removeduplicates_ && !keepDuplicates;
  // Each entry in turn: a separator (an empty entry) after a separator is
  // left out, and so is an entry equal to an earlier one unless the key
  // keeps duplicates.
  auto add = [&](std::string&& str) {
    if (str.empty()) {
      if (!list.empty() && list.back().str.empty()) return;
    } else if (dedupe) {
      for (const auto& earlier : list)
        if (earlier.str.size() == str.size() && FastMatch(earlier.str, str, str.size())) return;
    }
    list.push_back({std::move(str)});
  };
  bool taken = false;
  std::string s;
  while (ch_ != kCR) {
    GetNextString(s);
    if (s == "$c") {
      // The old entries are moved out at the first "$c", so a second one must add nothing.
      if (!taken) {
        for (auto& node : old) add(std::move(node.str));
        taken = true;
      }
    } else if (!s.empty() && s[0] == '-') {
      // Any entry that begins with "-" is a separator, whatever follows the dash.
      add(std::string());
    } else {
      add(std::string(s));
    }
  }
  while (!list.empty() && list.back().str.empty()) list.pop_back();
}

// Only the first letter decides, in either case, and the rest of the line is dropped. On an error
// b keeps its value.
bool Reader::GetBool(bool& b) {
  std::string s;
  GetNextString(s);
  char first = s.empty() ? 0 : s[0];
  if (first == 'T' || first == 't') {
    b = true;
  } else if (first == 'F' || first == 'f') {
    b = false;
  } else {
    LineError("Bad boolean on line ", s);
    return false;
  }
  SkipLine();
  return true;
}

bool Reader::GetOneChar(char& c) {
  std::string s;
  GetNextString(s);
  // "$" with hexadecimal digits gives the character of that code, so "$41" is "A" and "$100" is
  // refused as over 255. A lone "$" stands for itself, and an empty value gives the zero
  // character.
  if (s.size() >= 2 && s[0] == '$') {
    uint16_t n;
    if (!Convert::StrToHex(std::string_view(s).substr(1), n) || n > 255) {
      LineError("Bad hex number on line ", s);
      return false;
    }
    c = char(n);
  } else {
    c = s.empty() ? 0 : s[0];
  }
  SkipLine();
  return true;
}

bool Reader::GetOSType(Platform::OSType& code) {
  std::string s;
  GetNextString(s);
  // Four characters are packed with the first one highest: "TEXT" becomes 0x54455854. The length
  // is tested before the "$", so a text such as "$123" is taken as characters, not as a number.
  if (s.size() == kCodeChars) {
    code = 0;
    for (char c : s) code = (code << 8) | uint8_t(c);
  } else if (s.size() == kHexCodeChars && s[0] == '$') {
    int32_t n;
    if (!Convert::StrToHexLong(std::string_view(s).substr(1), n)) {
      LineError("Bad hex number on line ", s);
      return false;
    }
    code = Platform::OSType(n);
  } else {
    LineError("Bad application signature on line ", s);
    return false;
  }
  SkipLine();
  return true;
}

// One whole number that must lie in 0..most.
bool Reader::GetRanged(int64_t most, std::string_view message, int64_t& v) {
  std::string s;
  GetNextString(s);
  // v is written even when the number is refused, so GetCard and GetInt copy it into the setting
  // only after a true answer.
  if (!StrToNumber(s, v) || v < 0 || v > most) {
    LineError(message, s);
    return false;
  }
  SkipLine();
  return true;
}

bool Reader::GetCard(Card& n) {
  int64_t v;
  if (!GetRanged(kMaxCard, "Integer not within 0..65535 on line ", v)) return false;
  n = Card(v);
  return true;
}

bool Reader::GetInt(Int& n) {
  int64_t v;
  if (!GetRanged(kMaxInt, "Integer not within 0..32767 on line ", v)) return false;
  n = Int(v);
  return true;
}

bool Reader::GetLong(Long& n) {
  std::string s;
  GetNextString(s);
  int64_t v;
  bool ok = StrToNumber(s, v);
  // Unlike in GetCard and GetInt, n is set even when an error follows: 3000000000 stores
  // 2147483647, a malformed number stores 0, and a negative one within range is stored as it is.
  if (v > INT32_MAX) {
    v = INT32_MAX;
    ok = false;
  } else if (v < INT32_MIN) {
    v = INT32_MIN;
    ok = false;
  }
  n = Long(v);
  if (!ok || v < 0) {
    LineError("Bad integer on line ", s);
    return false;
  }
  SkipLine();
  return true;
}

// ---- Errors and warnings ----

void Reader::ErrorReport(std::string_view s1, std::string_view s2, std::string_view s3,
                         std::string_view s4, bool skip) {
  ++errorcount_;
  Platform::SysBeep(kBeepDuration);
  std::string heading = "*** ERROR";
  if (!currname_.empty()) heading += " in " + TermIO::PathText(currname_);
  Report(heading + " ***", s1, s2, s3, s4);
  // When reading has already stopped there is no line left to skip and nothing more to give up.
  if (!continue_) return;
  // The count belongs to one file. LoadConfig restores the outer file's count and continue_, so
  // giving up a loaded file does not stop the one that named it.
  if (errorcount_ >= kMaxErrors) {
    TermIO::WriteLn();
    TermIO::WriteString("That's a lot of errors.  I'm going to stop reading ");
    TermIO::WritePath(currname_);
    TermIO::WriteLn();
    TermIO::WriteString("because I suspect it isn't really a configuration file.");
    TermIO::WriteLn();
    continue_ = false;
    ch_ = kCR;
  } else if (skip) {
    SkipLine();
  }
}

void Reader::Error4(std::string_view s1, std::string_view s2, std::string_view s3,
                    std::string_view s4) {
  ErrorReport(s1, s2, s3, s4, true);
}

void Reader::LineError(std::string_view text, std::string_view value) {
  ErrorReport(text, linestr(), ": ", value, true);
}

void Reader::LineError(std::string_view text) { ErrorReport(text, linestr(), ".", "", true); }

void Report(std::string_view heading, std::string_view s1, std::string_view s2,
            std::string_view s3, std::string_view s4) {
  FreshLine();
  TermIO::WriteString(heading);
  TermIO::WriteLn();
  TermIO::WriteString(s1);
  TermIO::WriteString(s2);
  TermIO::WriteString(s3);
  TermIO::WriteString(s4);
  TermIO::WriteLn();
}

void Warn4(std::string_view s1, std::string_view s2, std::string_view s3, std::string_view s4) {
  Platform::SysBeep(kBeepDuration);
  Report("*** WARNING ***", s1, s2, s3, s4);
}

// ---- Files ----

std::string Reader::FindPath(std::string_view dir, std::string_view name) {
  // A name with a path of its own, or a call without dir, is taken as it stands. Otherwise the
  // first folder of the list that holds the file wins.
  if (!KxExtras::NoPath(name) || dir.empty()) return std::string(name);
  if (app_.configfolders)
    for (const auto& entry : *app_.configfolders) {
      if (entry.str.empty()) continue;
      // Folder and name are joined directly, so an entry must end with its separator.
      std::string path = entry.str + std::string(name);
      if (FileIO::FileExists(path, LowLevel::appVol, LowLevel::appDir)) return path;
    }
  // The file need not exist here; ReadConfig reports it when it cannot be opened.
  return *app_.configdir + std::string(name);
}

bool Reader::ReadConfig(std::string_view dir, std::string_view name, int16_t vol, int32_t dirID) {
  continue_ = true;
  errorcount_ = 0;
  currline_ = 0;
  // Loaded files have recursion_ above 0 and local files have localconfig_ set. Only the outermost
  // read resets the section flag and runs the application's begin and end functions.
  bool topLevel = recursion_ == 0 && !localconfig_;
  if (topLevel) {
    ignorekeys_ = false;
    if (app_.beginTopLevel) app_.beginTopLevel();
  }
  bool isDefault = LowLevel::Match(dir, *app_.configdir) && LowLevel::Match(name, *app_.defconfig);
  std::string path = FindPath(dir, name);
  currname_ = path;
  FileIO::FileLocation loc;
  // The file is read whole and closed before its keywords are read.
  FileIO::FileRecord file = nullptr;
  struct stat status;
  if (!FileIO::OpenInFound(file, path, vol, dirID, loc, &status)) {
    Platform::SysBeep(kBeepDuration);
    FreshLine();
    TermIO::WriteString(isDefault ? "Could not open the default config file: "
                                  : "Could not open the config file: ");
    TermIO::WritePath(name);
    TermIO::WriteLn();
    continue_ = false;
    ch_ = kCR;
    if (topLevel) currname_.clear();
    return false;
  }
  text_ = FileIO::ReadAll(file, &status);
  pos_ = 0;
  FileIO::Close(file);
  // The user's choice counts for the outermost file only; a file that it loads is judged by its
  // own place.
  trusted_ = TrustedLocation(loc.path, true) || (topLevel && !chosenFile.empty() && loc.path == chosenFile);
  folder_ = std::filesystem::path(loc.path).parent_path().string();
  LowLevel::WatchCursor();
  FreshLine();
  TermIO::WriteString("Configuration file = ");
  TermIO::WritePath(path);
  TermIO::WriteLn();
  ch_ = kCR;
  KeywordLoop();
  std::string().swap(text_);  // the file's memory goes back at once
  // The local files come after all the keys of the default file, so their values win. They
  // overwrite the position, the counts and the name, which are no longer needed by then.
  if (isDefault) ReadLocalFiles();
  if (recursion_ == 0 && !localconfig_) {
    continue_ = false;
    currname_.clear();
    if (app_.endTopLevel) app_.endTopLevel();
    LowLevel::ArrowCursor();
  }
  return true;
}

void Reader::ReadLocalFiles() {
  if (!app_.localcfg) return;
  Prefs::OpenPrefs();
  *app_.localcfg = Prefs::GetPrefSTR(kLocalConfigPref);
  Prefs::ClosePrefs();
  std::string local = *app_.localcfg;
  // The setting names the local file only while that file exists, so a missing one clears it.
  if (local.empty() || !FileIO::FileExists(local, LowLevel::appVol, LowLevel::appDir)) {
    app_.localcfg->clear();
    return;
  }
  localconfig_ = true;
  ReadConfig("", local, LowLevel::appVol, LowLevel::appDir);
  // On this system a second file, named like the first with "X" added, is read afterwards and can
  // override it.
  std::string localX = local + "X";
  if (LowLevel::osx && FileIO::FileExists(localX, LowLevel::appVol, LowLevel::appDir))
    ReadConfig("", localX, LowLevel::appVol, LowLevel::appDir);
  localconfig_ = false;
}

void Reader::KeywordLoop() {
  std::string key;
  while (continue_ && GetKeyword(key)) {
    // Tested before ignorekeys_, because only another current_app line can end a section meant for
    // other applications. A load_config line inside such a section is skipped.
    if (LowLevel::Match(key, "current_app")) {
      CurrentApp();
    } else if (ignorekeys_) {
      SkipLine();
    } else if (LowLevel::Match(key, "load_config")) {
      LoadConfig();
    } else {
      const Key* found = FindKey(key);
      if (found)
        ReadKey(*found);
      else
        LineError("Unknown keyword on line ", key);
    }
  }
}

void Reader::CurrentApp() {
  GetStringList(applist_);
  // Keys are ignored unless an entry matches, so an empty list turns them off too. An application
  // named "Kxset" reads on after "current_app Kxset" or "current_app Kx*".
  ignorekeys_ = true;
  for (const auto& entry : applist_)
    if (LowLevel::Match(entry.str, app_.name) || LowLevel::Match(entry.str, kAllApps))
      ignorekeys_ = false;
}

// A file that may not set commands may load only files beside it.
bool Reader::AllowedNested(const std::string& name, std::string& refusal) {
  if (trusted_) return true;
  int16_t vol;
  int32_t dir;
  // The name is looked up from the folder of the current file, the same place from which
  // LoadConfig then reads it.
  KxExtras::DirOfUnixPath(folder_, vol, dir);
  FileIO::FileLocation loc;
  if (!FileIO::FileFound(name, vol, dir, loc)) return true;  // reported as not opened
  std::error_code ec;
  auto parent = UnixPaths::WeaklyCanonical(folder_, ec);
  // The parent folders must be equal, so a file in a subfolder is refused as well.
  if (std::filesystem::path(loc.path).parent_path() == parent) return true;
  refusal = "Only files beside a document's config file may be loaded: ";
  return false;
}

void Reader::LoadConfig() {
  std::string name;
  GetNextString(name);
  // The line is finished before the state is saved, so after the return ch_ is a line end and the
  // keyword loop goes on with the next line.
  SkipLine();
  // This also ends the chain when a file loads itself, directly or through others.
  if (recursion_ == kMaxRecursion) {
    Error4("Too much recursion; ignoring config file: ", name);
    return;
  }
  std::string refusal;
  if (!AllowedNested(name, refusal)) {
    Error4(refusal, name);
    return;
  }
  // The loaded file has its own position, counts and name; the section
  // flags go on across it.
  std::string savedName = currname_;
  bool savedContinue = continue_;
  int savedErrors = errorcount_;
  int savedLine = currline_;
  // ReadConfig replaces text_, so the outer text is moved aside here and must come back together
  // with its position.
  std::string savedText = std::move(text_);
  size_t savedPos = pos_;
  char savedCh = ch_;
  bool savedTrusted = trusted_;
  std::string savedFolder = folder_;
  text_.clear();
  pos_ = 0;
  ++recursion_;
  if (savedTrusted) {
    ReadConfig(*app_.configdir, name, LowLevel::appVol, LowLevel::appDir);
  } else {
    int16_t vol;
    int32_t dir;
    KxExtras::DirOfUnixPath(savedFolder, vol, dir);
    ReadConfig("", name, vol, dir);
  }
  --recursion_;
  currname_ = savedName;
  continue_ = savedContinue;
  errorcount_ = savedErrors;
  currline_ = savedLine;
  text_ = std::move(savedText);
  pos_ = savedPos;
  ch_ = savedCh;
  trusted_ = savedTrusted;
  folder_ = savedFolder;
}

// Whether a folder (or file) that a file which may not set commands
// names lies in that file's own folder or below it, once expanded as the
// program will expand it and with every link resolved. Entries that ask
// for subfolders or stand for other folders are never such a folder:
// their expansion could follow links anywhere.
bool Reader::InDocumentTree(const std::string& value, bool folder) const {
  // value must not be empty, since its last character is read; ReadConfinedKey tests for that
  // before both calls.
  if (folder && (value.back() == '*' || value.back() == '#' || value == "$f")) return false;
  const std::string path = FileIO::UnixPathOf(value, LowLevel::appVol, LowLevel::appDir);
  const std::string real = folder ? DocumentFiles::RealFolder(path)
                                  : DocumentFiles::RealPath(path, LowLevel::appVol, LowLevel::appDir);
  const std::string root = DocumentFiles::RealFolder(folder_);
  // An empty real path means that it could not be resolved, which counts as outside.
  return !real.empty() && (real == root || DocumentFiles::Within(real, root));
}

// A folder list or file key in a file that may not set commands: the new
// value is taken only when each folder it adds lies in the file's own
// tree; otherwise the line is an error and the value stays.
void Reader::ReadConfinedKey(const Key& key) {
  if (auto* list = std::get_if<StringList*>(&key.setting)) {
    // The line is read into a copy, so a refused one leaves the setting as it was. The copy starts
    // with the present entries because "$c" must still find them.
    StringList wanted = **list;
    GetStringList(wanted, key.flags & kKeepDuplicates);
    for (const auto& entry : wanted) {
      if (entry.str.empty()) continue;
      // Entries already in the list pass without a test, so "$c" may keep folders that this file
      // could not add itself.
      bool kept = std::any_of((*list)->begin(), (*list)->end(),
                              [&](const StringListNode& old) { return old.str == entry.str; });
      if (!kept && !InDocumentTree(entry.str, true)) {
        LineError("This folder may not be named by a document's config file on line ", entry.str);
        return;
      }
    }
    **list = std::move(wanted);
  } else if (auto* text = std::get_if<std::string*>(&key.setting)) {
    std::string wanted;
    GetNextString(wanted, key.capacity);
    SkipLine();
    // Clearing the setting or repeating its present value needs no test.
    if (!wanted.empty() && wanted != **text && !InDocumentTree(wanted, false)) {
      LineError("This file may not be named by a document's config file on line ", wanted);
      return;
    }
    **text = std::move(wanted);
  } else {
    SkipLine();
    return;
  }
  // Reached only when the new value was taken; a refused or skipped line leaves the flag alone.
  if (key.alsoSet) *key.alsoSet = true;
}

void Reader::ReadKey(const Key& key) {
  // Command and file keys are refused outright here, whatever their value, while folder keys go on
  // to be tested entry by entry.
  if ((key.flags & (kCommandKey | kFileKey)) && !trusted_) {
    LineError("This key may not be set by a document's config file on line ", key.name);
    return;
  }
  if ((key.flags & kFolderKey) && !trusted_) {
    ReadConfinedKey(key);
    return;
  }
  if (key.alsoSet) *key.alsoSet = true;
  std::visit(
      [&](auto target) {
        using T = decltype(target);
        if constexpr (std::is_same_v<T, std::string*>) {
          GetNextString(*target, key.capacity);
          // Only the first word, or one quoted text, is the value; whatever follows on the line is
          // dropped.
          SkipLine();
        } else if constexpr (std::is_same_v<T, StringList*>) {
          GetStringList(*target, key.flags & kKeepDuplicates);
        } else if constexpr (std::is_same_v<T, bool*>) {
          GetBool(*target);
        } else if constexpr (std::is_same_v<T, char*>) {
          GetOneChar(*target);
        } else if constexpr (std::is_same_v<T, Platform::OSType*>) {
          GetOSType(*target);
        } else if constexpr (std::is_same_v<T, Card*>) {
          GetCard(*target);
        } else if constexpr (std::is_same_v<T, Int*>) {
          GetInt(*target);
        } else if constexpr (std::is_same_v<T, Long*>) {
          GetLong(*target);
        } else {
          // What remains is a function that reads its value through this Reader. It must consume
          // the line up to its end, because GetKeyword takes the next character for the start of a
          // new line.
          target(*this);
        }
      },
      key.setting);
}

}  // namespace ConfigReader
