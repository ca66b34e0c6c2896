#include "postscript/WriteT1.h"

#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>

#include "document/Type1File.h"
#include "postscript/FontFiles.h"
#include "postscript/IncludeFile.h"
#include "postscript/PSOutput.h"
#include "support/TermIO.h"

namespace WriteT1 {

using DVIPS::State;
using DVIPS::format;

namespace {

constexpr size_t kLineBuffer = 4096;
constexpr size_t kLineRoom = kLineBuffer - 3;
using Platform::Type1File::kCharStringKey;
using Platform::Type1File::kEexecKey;
using Platform::Type1File::NextKey;
namespace Type1File = Platform::Type1File;
constexpr int kDefaultLenIV = 4;
constexpr int kHexPerLine = 64;
constexpr int kAlwaysUsedSubrs = 4;
constexpr int kMaxSubrEndLines = 5;
constexpr int kNames = 256;
constexpr int kStackSize = 24;
constexpr int kMaxDepth = 64;  // subroutine calls within subroutine calls
constexpr const char* kNotdef = ".notdef";
const char kHex[] = "0123456789ABCDEF";

std::string standardname(int code) {
  std::string_view name = Type1File::StandardName(code);
  return name.empty() ? kNotdef : std::string(name);
}

// The charstring commands: operands, whether the stack must hold exactly
// that many, whether the command clears the stack.
struct Command {
  int args = 0;
  bool bottom = false;
  bool clear = false;
  bool valid = false;
};
enum : int {
  kHstem = 1, kVstem = 3, kVmoveto = 4, kRlineto = 5, kHlineto = 6, kVlineto = 7, kRrcurveto = 8,
  kClosepath = 9, kCallsubr = 10, kReturn = 11, kEscape = 12, kHsbw = 13, kEndchar = 14,
  kRmoveto = 21, kHmoveto = 22, kVhcurveto = 30, kHvcurveto = 31,
  kTwoByte = 32,  // 32 + second byte
  kDotsection = 32, kVstem3 = 33, kHstem3 = 34, kSeac = 38, kSbw = 39, kDiv = 44,
  kCallothersubr = 48, kPop = 49, kSetcurrentpoint = 65,
  kCommands = 66
};

const Command* commandtable() {
  static const auto table = [] {
    std::array<Command, kCommands> t{};
    auto checked = [&](int c, int args) { t[c] = {args, true, true, true}; };
    auto unchecked = [&](int c) { t[c] = {0, false, false, true}; };
    checked(kHstem, 2);
    checked(kVstem, 2);
    checked(kVmoveto, 1);
    checked(kRlineto, 2);
    checked(kHlineto, 1);
    checked(kVlineto, 1);
    checked(kRrcurveto, 6);
    checked(kClosepath, 0);
    checked(kHsbw, 2);
    checked(kEndchar, 0);
    checked(kRmoveto, 2);
    checked(kHmoveto, 1);
    checked(kVhcurveto, 4);
    checked(kHvcurveto, 4);
    checked(kDotsection, 0);
    checked(kVstem3, 6);
    checked(kHstem3, 6);
    checked(kSeac, 5);
    checked(kSbw, 4);
    checked(kSetcurrentpoint, 2);
    unchecked(kCallsubr);
    unchecked(kReturn);
    unchecked(kDiv);
    unchecked(kCallothersubr);
    unchecked(kPop);
    return t;
  }();
  return table.data();
}

struct Entry {
  std::string name;  // charstrings only
  std::string data;  // " RD ", the encrypted charstring, the rest of its line
  size_t cslen = 0;
  bool used = false;
  bool valid = false;
};

struct BadCharstring {};

class Subsetter {
 public:
  Subsetter(State& s, std::string file, std::string data) : s_(s), file_(std::move(file)), d_(std::move(data)) {}
  void run(const std::vector<GlyphRequest>& requests);

 private:
  [[noreturn]] void fail(const std::string& msg) {
    TermIO::WriteString(format("\nError: module writet1 (file %s): %s\n", file_.c_str(), msg.c_str()));
    throw DVIPS::Failure{};
  }
  void warn(const std::string& msg) {
    TermIO::WriteString(format("\nWarning: module writet1 (file %s): %s\n", file_.c_str(), msg.c_str()));
  }

  // ---- Reading ----
  int rawbyte();
  int getbyte();
  bool getline();
  bool startswith(const char* prefix) const { return line_.compare(0, std::strlen(prefix), prefix) == 0; }
  bool contains(const char* word) const { return line_.find(word) != std::string::npos; }
  bool endswith(const char* suffix) const {
    size_t n = std::strlen(suffix);
    return line_.size() >= n && line_.compare(line_.size() - n, n, suffix) == 0;
  }
  void needline() {
    if (!getline()) fail("unexpected end of t1 file");
  }
  void scanleniv();
  long numberafter(const char* keyword);

  // ---- Writing ----
  void putline();
  void putraw(const std::string& text);
  void putencrypted(unsigned char b);

  // ---- Tables ----
  void readencoding();
  void readsubrs();
  void store(std::vector<Entry>& table, bool subr);
  void mark(const std::string& name, int subr);
  void parse(Entry& e, const std::string& what, bool subr);
  void flush(const std::vector<Entry>& table, bool subr, const std::string& start);

  State& s_;
  std::string file_;
  int rawat(size_t p) const { return static_cast<unsigned char>(d_[p]); }
  size_t segmentleft() const;

  std::string d_;  // the file; from the start of a run, the program with a PFB file's segments joined
  size_t pos_ = 0;
  bool pfa_ = true;
  std::vector<Type1File::Program::Segment> segments_;
  int ineexec_ = 0;  // 0 clear text, 1 encrypted part, 2 trailer
  bool hexinput_ = false;
  uint16_t dr_ = kEexecKey, er_ = kEexecKey;
  bool encrypt_ = false;
  bool cs_ = false;
  size_t cslen_ = 0;
  int leniv_ = kDefaultLenIV;
  bool synthetic_ = false;
  int hexdigits_ = 0;
  std::string line_;

  std::vector<std::string> builtin_ = std::vector<std::string>(kNames, kNotdef);
  bool ownencoding_ = false;
  std::vector<Entry> subrs_, cs_tab_;
  std::string subrstart_, subrend_, csstart_, csend_;
  int notdef_ = -1;
  int32_t stack_[kStackSize] = {};
  int sp_ = 0;
  int32_t popvalue_ = 0;
  int depth_ = 0;
};

int Subsetter::rawbyte() { return pos_ < d_.size() ? rawat(pos_++) : EOF; }

// In a PFB file, the bytes of the segment read last that are still unread.
size_t Subsetter::segmentleft() const {
  for (const Type1File::Program::Segment& g : segments_)
    if (g.start < pos_ && pos_ <= g.end) return g.end - pos_;
  return 0;
}

// One byte of the font; in the encrypted part decrypted.
int Subsetter::getbyte() {
  int c;
  if (ineexec_ != 1) return rawbyte();
  if (hexinput_) {
    int hi, lo;
    do hi = rawbyte(); while (hi != EOF && Type1File::HexValue(char(hi)) < 0);
    do lo = rawbyte(); while (lo != EOF && Type1File::HexValue(char(lo)) < 0);
    if (hi == EOF || lo == EOF) return EOF;
    c = Type1File::HexValue(char(hi)) * 16 + Type1File::HexValue(char(lo));
  } else {
    c = rawbyte();
    if (c == EOF) return EOF;
  }
  int plain = c ^ (dr_ >> 8);
  dr_ = NextKey(static_cast<uint8_t>(c), dr_);
  return plain;
}

// Reads a line into `line_` (ending in a newline); false at the end of
// the file before any byte.
bool Subsetter::getline() {
  line_.clear();
  cslen_ = 0;
  for (;;) {
    int c = getbyte();
    if (c == EOF) {
      if (line_.empty()) return false;
      c = '\n';
    }
    if (c == '\t') c = ' ';
    if (c == '\r') c = '\n';
    if (c == ' ' && (line_.empty() || line_.back() == ' ')) continue;
    if (line_.size() >= kLineRoom)
      fail(format("buffer overflow [%i bytes]", static_cast<int>(kLineBuffer)));
    line_ += static_cast<char>(c);
    if (c == '\n') break;
    if (ineexec_ == 0 && line_ == "currentfile eexec") {
      // In a PFA file the encrypted part may follow a blank on this line.
      if (pfa_ && pos_ < d_.size() && d_[pos_] == ' ') ++pos_;
      line_ += '\n';
      break;
    }
    if (cs_ && cslen_ == 0 && (endswith(" RD ") || endswith(" -| "))) {
      size_t end = line_.size() - 4;
      size_t start = line_.rfind(' ', end - 1);
      start = start == std::string::npos ? 0 : start + 1;
      std::string digits = line_.substr(start, end - start);
      char* stop = nullptr;
      long n = std::strtol(digits.c_str(), &stop, 10);
      if (digits.empty() || *stop != '\0' || n < 0) fail(format("a number expected: `%s'", line_.c_str()));
      cslen_ = static_cast<size_t>(n);
      if (line_.size() + cslen_ >= kLineRoom)
        fail(format("buffer overflow [%i bytes]", static_cast<int>(kLineBuffer)));
      for (size_t i = 0; i < cslen_; ++i) {
        int b = getbyte();
        if (b == EOF) fail("unexpected end of t1 file");
        line_ += static_cast<char>(b);
      }
    }
  }
  if (line_.size() >= 2 && line_[line_.size() - 2] == ' ') line_.erase(line_.size() - 2, 1);
  return true;
}

void Subsetter::scanleniv() {
  if (startswith("/lenIV")) leniv_ = static_cast<int>(std::strtod(line_.c_str() + 6, nullptr));
}

long Subsetter::numberafter(const char* keyword) {
  size_t at = line_.find(keyword);
  const char* p = line_.c_str() + at + std::strlen(keyword);
  char* stop = nullptr;
  long n = std::strtol(p, &stop, 10);
  if (stop == p || n < 0) fail(format("a number expected: `%s'", line_.c_str()));
  return n;
}

void Subsetter::putencrypted(unsigned char b) {
  unsigned char cipher = static_cast<unsigned char>(b ^ (er_ >> 8));
  er_ = NextKey(cipher, er_);
  PSOutput::PutPS(s_, kHex[cipher >> 4]);
  PSOutput::PutPS(s_, kHex[cipher & 15]);
  hexdigits_ += 2;
  if (hexdigits_ >= kHexPerLine) {
    PSOutput::PutPS(s_, '\n');
    hexdigits_ = 0;
  }
}

void Subsetter::putraw(const std::string& text) {
  if (encrypt_) {
    for (char c : text) putencrypted(static_cast<unsigned char>(c));
  } else {
    PSOutput::PutStringPS(s_, text.c_str());
    s_.linepos = 0;
  }
}

void Subsetter::putline() {
  if (line_.size() <= 1) return;
  putraw(line_);
}

// The font's own encoding: StandardEncoding, or a vector of its own.
void Subsetter::readencoding() {
  if (endswith("def\n")) {
    std::string word = line_.substr(std::strlen("/Encoding "));
    word = word.substr(0, word.find(' '));
    if (word != "StandardEncoding")
      fail(format("cannot subset font (unknown predefined encoding `%s')", word.c_str()));
    for (int c = 0; c < kNames; ++c) builtin_[c] = standardname(c);
    ownencoding_ = false;
    return;
  }
  ownencoding_ = true;
  std::string rest = line_.substr(std::strlen("/Encoding"));
  while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  if (rest[0] == '[') {
    // "/Encoding [ /a /b ... ] def"
    rest.erase(0, 1);
    int code = 0;
    for (;;) {
      size_t p = 0;
      while (p < rest.size()) {
        while (p < rest.size() && std::isspace(static_cast<unsigned char>(rest[p]))) ++p;
        if (p >= rest.size()) break;
        if (rest[p] == '%') break;
        if (rest.compare(p, 5, "] def") == 0 || rest.compare(p, 14, "] readonly def") == 0) return;
        if (rest[p] != '/') fail(format("a name or `] def' or `] readonly def' expected: `%s'", rest.c_str()));
        size_t q = p + 1;
        while (q < rest.size() && !std::isspace(static_cast<unsigned char>(rest[q])) && rest[q] != '/' &&
               rest[q] != ']')
          ++q;
        if (code >= kNames) fail(format("encoding vector contains more than %i names", kNames));
        builtin_[code++] = rest.substr(p + 1, q - p - 1);
        p = q;
      }
      needline();
      rest = line_;
    }
  }
  // "dup CODE /NAME put" entries up to a line ending in "def".
  for (;;) {
    const char* p = line_.c_str();
    while ((p = std::strstr(p, "dup ")) != nullptr) {
      int a = 0, b = 0, c = 0;
      char name[257] = {};
      if (std::sscanf(p, "dup dup %d exch %d get put", &a, &b) == 2) {
        if (a >= 0 && a < kNames && b >= 0 && b < kNames) builtin_[a] = builtin_[b];
      } else if (std::sscanf(p, "dup dup %d %d getinterval %d exch putinterval", &a, &b, &c) == 3) {
        if (a >= 0 && b >= 0 && c >= 0 && a + b <= kNames && c + b <= kNames) {
          std::vector<std::string> run(builtin_.begin() + a, builtin_.begin() + a + b);
          std::copy(run.begin(), run.end(), builtin_.begin() + c);
        }
      } else if (std::sscanf(p, "dup %d %256s put", &a, name) == 2 && name[0] == '/' && a >= 0 && a < kNames) {
        builtin_[a] = name + 1;
      }
      p += 4;
    }
    if (endswith("def\n")) return;
    needline();
  }
}

// Stores the charstring on the current line in `table`.
void Subsetter::store(std::vector<Entry>& table, bool subr) {
  size_t at = line_.size();
  // The charstring sits right after " RD " or " -| ".
  size_t mark = std::string::npos;
  for (const char* word : {" RD ", " -| "}) {
    size_t m = line_.find(word);
    if (m != std::string::npos && m < at) {
      at = m;
      mark = m;
    }
  }
  Entry e;
  e.cslen = cslen_;
  e.data = line_.substr(mark);
  if (subr) {
    char* stop = nullptr;
    long index = std::strtol(line_.c_str() + 3, &stop, 10);
    if (stop == line_.c_str() + 3) fail(format("a number expected: `%s'", line_.c_str()));
    if (index < 0 || index >= static_cast<long>(table.size()))
      fail(format("Subrs array: entry index out of range (%i)", static_cast<int>(index)));
    e.valid = true;
    table[static_cast<size_t>(index)] = std::move(e);
    return;
  }
  size_t start = line_[0] == '/' ? 1 : 0;
  size_t end = line_.find(' ', start);
  e.name = line_.substr(start, end - start);
  e.valid = true;
  table.push_back(std::move(e));
}

void Subsetter::readsubrs() {
  for (;;) {
    while (!contains("/Subrs") && !contains("/CharStrings")) {
      putline();
      needline();
      scanleniv();
    }
    if (contains("/CharStrings")) return;
    long count = numberafter("/Subrs");
    subrstart_ = line_;
    subrs_.assign(static_cast<size_t>(count), Entry{});
    cs_ = true;
    needline();
    while (cslen_ > 0) {
      store(subrs_, true);
      needline();
    }
    cs_ = false;
    for (int i = 0; i < kAlwaysUsedSubrs && i < count; ++i) subrs_[i].used = subrs_[i].valid;
    subrend_.clear();
    for (int n = 0; n < kMaxSubrEndLines && !contains("/CharStrings"); ++n) {
      subrend_ += line_;
      needline();
    }
    if (contains("/CharStrings")) return;
    // Not followed by the charstrings: the font draws with another
    // font's charstrings; its own subroutines are read again later.
    synthetic_ = true;
    subrs_.clear();
    subrstart_.clear();
    subrend_.clear();
    while (!contains("/CharStrings") && !contains("/Subrs")) needline();
    if (contains("/CharStrings")) return;
  }
}

// Marks a glyph (by name) or a subroutine (by index) and all it reaches.
void Subsetter::mark(const std::string& name, int subr) {
  Entry* e = nullptr;
  std::string what;
  if (subr >= 0) {
    if (subr >= static_cast<int>(subrs_.size()))
      fail(format("Subrs array: entry index out of range (%i)", subr));
    e = &subrs_[static_cast<size_t>(subr)];
    what = format("Subr (%i): ", subr);
  } else {
    if (name == kNotdef && notdef_ >= 0) {
      e = &cs_tab_[static_cast<size_t>(notdef_)];
    } else {
      for (size_t i = 0; i < cs_tab_.size(); ++i)
        if (cs_tab_[i].name == name) {
          e = &cs_tab_[i];
          if (name == kNotdef) notdef_ = static_cast<int>(i);
          break;
        }
    }
    if (!e) {
      warn(format("glyph `%s' undefined", name.c_str()));
      return;
    }
    what = format("CharString (/%s): ", name.c_str());
  }
  if (!e->valid) return;
  if (subr < 0 && e->used) return;
  e->used = true;
  if (++depth_ > kMaxDepth) {
    --depth_;
    warn(what + "subroutine calls nest too deep");
    sp_ = 0;
    e->valid = e->used = false;
    return;
  }
  try {
    parse(*e, what, subr >= 0);
  } catch (const BadCharstring&) {
    sp_ = 0;
    e->valid = e->used = false;
  }
  --depth_;
}

// Runs a charstring far enough to find the subroutines and glyphs it
// uses; a subroutine works on its caller's stack.
void Subsetter::parse(Entry& e, const std::string& what, bool subr) {
  const Command* cc = commandtable();
  const auto* data = reinterpret_cast<const unsigned char*>(e.data.data()) + 4;
  size_t len = e.cslen;
  if (len > e.data.size() - 4) len = e.data.size() - 4;
  uint16_t r = kCharStringKey;
  std::vector<unsigned char> plain(len);
  for (size_t i = 0; i < len; ++i) {
    plain[i] = static_cast<unsigned char>(data[i] ^ (r >> 8));
    r = NextKey(data[i], r);
  }
  auto error = [&](const std::string& msg) {
    warn(what + msg);
    throw BadCharstring{};
  };
  auto push = [&](int32_t v) {
    if (sp_ < kStackSize) stack_[sp_++] = v;
  };
  if (!subr) sp_ = 0;
  size_t i = leniv_ >= 0 ? static_cast<size_t>(leniv_) : 0;
  while (i < plain.size()) {
    int b = plain[i++];
    if (b >= 32) {
      if (b <= 246) {
        push(b - 139);
      } else if (b <= 250) {
        if (i >= plain.size()) break;
        push((b - 247) * 256 + plain[i++] + 108);
      } else if (b <= 254) {
        if (i >= plain.size()) break;
        push(-(b - 251) * 256 - plain[i++] - 108);
      } else {
        if (i + 4 > plain.size()) break;
        uint32_t v = static_cast<uint32_t>(plain[i]) << 24 | static_cast<uint32_t>(plain[i + 1]) << 16 |
                     static_cast<uint32_t>(plain[i + 2]) << 8 | plain[i + 3];
        push(static_cast<int32_t>(v));
        i += 4;
      }
      continue;
    }
    int cmd = b;
    if (b == kEscape) {
      if (i >= plain.size()) break;
      int next = plain[i++];
      if (next > kCommands - kTwoByte - 1) error(format("command value out of range: %i", next));
      cmd = kTwoByte + next;
    }
    if (!cc[cmd].valid) error(format("command not valid: %i", cmd));
    if (cc[cmd].bottom) {
      if (sp_ < cc[cmd].args)
        warn(what + format("less arguments on stack (%i) than required (%i)", sp_, cc[cmd].args));
      else if (sp_ > cc[cmd].args)
        warn(what + format("more arguments on stack (%i) than required (%i)", sp_, cc[cmd].args));
    }
    switch (cmd) {
      case kCallsubr: {
        if (sp_ < 1) error(format("CharString: invalid access (%i) to stack (%i entries)", 1, sp_));
        int n = stack_[--sp_];
        if (n < 0 || n >= static_cast<int>(subrs_.size()) || !subrs_[static_cast<size_t>(n)].valid)
          error(format("cannot call subr (%i)", n));
        mark("", n);
        break;
      }
      case kReturn:
        if (subr) return;
        break;
      case kEndchar: {
        sp_ = 0;
        return;
      }
      case kSeac:
        if (sp_ >= 5) {
          std::string base = standardname(stack_[3] & 0xFF), accent = standardname(stack_[4] & 0xFF);
          mark(base, -1);
          mark(accent, -1);
        }
        sp_ = 0;
        break;
      case kDiv:
        if (sp_ < 2) error(format("CharString: invalid access (%i) to stack (%i entries)", 2, sp_));
        sp_ -= 2;
        push(0);
        break;
      case kCallothersubr: {
        if (sp_ < 2) error(format("CharString: invalid access (%i) to stack (%i entries)", 2, sp_));
        int other = stack_[sp_ - 1];
        int count = stack_[sp_ - 2];
        if (count < 0 || count > sp_ - 2)
          error(format("CharString: invalid access (%i) to stack (%i entries)", 2 + count, sp_));
        if (other == 3 && count > 0) popvalue_ = stack_[sp_ - 3];
        sp_ -= 2 + count;
        break;
      }
      case kPop: push(popvalue_); break;
      default:
        if (cc[cmd].clear) sp_ = 0;
    }
  }
}

void Subsetter::flush(const std::vector<Entry>& table, bool subr, const std::string& start) {
  const char* keyword = subr ? "/Subrs" : "/CharStrings";
  size_t count = 0;
  if (subr) {
    for (size_t i = 0; i < table.size(); ++i)
      if (table[i].used) count = i + 1;
  } else {
    for (const Entry& e : table) count += e.used;
  }
  // The count after the keyword is replaced.
  size_t at = start.find(keyword) + std::strlen(keyword);
  size_t digits = at;
  while (digits < start.size() && start[digits] == ' ') ++digits;
  size_t after = digits;
  while (after < start.size() && std::isdigit(static_cast<unsigned char>(start[after]))) ++after;
  putraw(start.substr(0, digits) + std::to_string(count) + start.substr(after));
  for (size_t i = 0; i < table.size(); ++i) {
    const Entry& e = table[i];
    if (!e.used) continue;
    putraw(subr ? format("dup %u %u", static_cast<unsigned>(i), static_cast<unsigned>(e.cslen))
                : format("/%s %u", e.name.c_str(), static_cast<unsigned>(e.cslen)));
    putraw(e.data);
  }
}

void Subsetter::run(const std::vector<GlyphRequest>& requests) {
  Type1File::Program program;
  std::string error;
  if (!Type1File::Unwrap(std::move(d_), program, error)) fail(error);
  d_ = std::move(program.bytes);
  pfa_ = !program.segmented;
  segments_ = std::move(program.segments);
  // 1-2: the clear text up to the encoding.
  for (;;) {
    needline();
    scanleniv();
    if (startswith("/Encoding")) break;
    putline();
  }
  readencoding();
  // The names each request asks for, by code.
  std::vector<std::vector<std::string>> names;
  for (const GlyphRequest& r : requests) {
    if (r.encoding.empty()) {
      names.push_back(builtin_);
    } else {
      std::vector<std::string> ext;
      load_enc(s_, r.encoding, ext);
      names.push_back(ext);
    }
  }
  if (ownencoding_) {
    putraw("/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n");
    for (int c = 0; c < kNames; ++c)
      for (size_t k = 0; k < requests.size(); ++k)
        if (requests[k].grid[c] && names[k][c] != kNotdef) {
          putraw(format("dup %i /%s put\n", c, names[k][c].c_str()));
          break;
        }
    putraw("readonly def\n");
  } else {
    putraw("/Encoding StandardEncoding def\n");
  }
  // 4: up to the start of the encrypted part.
  for (;;) {
    needline();
    scanleniv();
    putline();
    if (startswith("currentfile eexec")) break;
  }
  ineexec_ = 1;
  if (pfa_) pos_ = Type1File::EexecStart(d_, pos_, hexinput_);
  // 5: the four leading bytes become zeros.
  for (int i = 0; i < 4; ++i)
    if (getbyte() == EOF) fail("unexpected end of t1 file");
  encrypt_ = true;
  for (int i = 0; i < 4; ++i) putencrypted(0);
  // 6-7: subroutines and charstrings.
  needline();
  scanleniv();
  readsubrs();
  csstart_ = line_;
  long count = numberafter("/CharStrings");
  cs_tab_.reserve(static_cast<size_t>(count));
  cs_ = true;
  needline();
  while (cslen_ > 0) {
    if (cs_tab_.size() >= static_cast<size_t>(count))
      fail(format("more charstrings than the %i announced", static_cast<int>(count)));
    store(cs_tab_, false);
    needline();
  }
  cs_ = false;
  csend_ = line_;
  // 8: marking.
  if (synthetic_) {
    for (Entry& e : cs_tab_) e.used = e.valid;
    for (Entry& e : subrs_) e.used = e.valid;
  } else {
    mark(kNotdef, -1);
    for (size_t k = 0; k < requests.size(); ++k)
      for (int c = 0; c < kNames; ++c) {
        if (!requests[k].grid[c]) continue;
        const std::string& name = names[k][c];
        if (name == kNotdef) {
          if (!requests[k].shared) warn(format("character %i is mapped to %s", c, name.c_str()));
          continue;
        }
        if (requests[k].shared) {
          bool here = false;
          for (const Entry& e : cs_tab_) here = here || e.name == name;
          if (!here) continue;
        }
        mark(name, -1);
      }
  }
  // 9: the tables.
  if (!subrstart_.empty()) {
    flush(subrs_, true, subrstart_);
    putraw(subrend_);
  }
  flush(cs_tab_, false, csstart_);
  putraw(csend_);
  subrs_.clear();
  cs_tab_.clear();
  // 10: the end of the encrypted part and the trailer.
  for (;;) {
    needline();
    if (synthetic_ && !contains("definefont") && !endswith("mark currentfile closefile\n")) continue;
    putline();
    if (endswith("mark currentfile closefile\n")) break;
  }
  if (hexdigits_ > 0) PSOutput::PutPS(s_, '\n');
  hexdigits_ = 0;
  encrypt_ = false;
  ineexec_ = 2;
  if (hexinput_) {
    // What is left of the hexadecimal line.
    while (pos_ < d_.size() && d_[pos_] != '\n' && d_[pos_] != '\r') ++pos_;
  } else if (size_t left = pfa_ ? 0 : segmentleft(); left > 0) {
    warn(format("%i bytes more than expected were ignored", static_cast<int>(left)));
    pos_ += left;
  }
  for (;;) {
    if (!getline()) return;
    putline();
    if (startswith("cleartomark")) break;
  }
  if (!synthetic_ && getline() && startswith("{restore}")) putline();
}

}  // namespace

void load_enc(State& s, const std::string& name, std::vector<std::string>& names) {
  names.assign(kNames, kNotdef);
  DVIPS::File f = FontFiles::search(s, s.headerpath, name);
  if (!f) {
    TermIO::WriteString(format("\nWarning: module writet1 (file %s): cannot open encoding file for reading\n",
                               name.c_str()));
    return;
  }
  auto fail = [&](const std::string& msg) {
    TermIO::WriteString(format("\nError: module writet1 (file %s): %s\n", name.c_str(), msg.c_str()));
    throw DVIPS::Failure{};
  };
  // Lines with blanks collapsed; empty and comment lines skipped.
  char buf[kLineBuffer];
  auto getline = [&]() -> std::string {
    for (;;) {
      if (!std::fgets(buf, sizeof buf, f.get())) fail("unexpected end of enc file");
      size_t len = std::strlen(buf);
      if (len == sizeof buf - 1 && buf[len - 1] != '\n')
        fail(format("buffer overflow [%i bytes]", static_cast<int>(kLineBuffer / 4)));
      std::string out;
      for (size_t i = 0; i < len; ++i) {
        char c = buf[i] == '\t' || buf[i] == '\r' || buf[i] == '\n' ? ' ' : buf[i];
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
      }
      while (!out.empty() && out.back() == ' ') out.pop_back();
      if (out.empty() || out[0] == '%') continue;
      return out;
    }
  };
  std::string line = getline();
  size_t open = line.find('[');
  if (line[0] != '/' || open == std::string::npos)
    fail(format("invalid encoding vector (a name or `[' missing): `%s'", line.c_str()));
  std::string rest = line.substr(open + 1);
  int code = 0;
  for (;;) {
    size_t p = 0;
    while (p < rest.size()) {
      while (p < rest.size() && rest[p] == ' ') ++p;
      if (p >= rest.size()) break;
      if (rest[p] == '%') break;
      if (rest.compare(p, 5, "] def") == 0) return;
      if (rest[p] != '/') fail(format("invalid encoding vector: a name or `] def' expected: `%s'", rest.c_str()));
      size_t q = p + 1;
      while (q < rest.size() && rest[q] != ' ' && rest[q] != '/' && rest[q] != ']') ++q;
      if (code >= kNames) fail(format("encoding vector contains more than %i names", kNames));
      names[static_cast<size_t>(code++)] = rest.substr(p + 1, q - p - 1);
      p = q;
    }
    rest = getline();
  }
}

void t1_subset(State& s, const std::string& file, const std::vector<GlyphRequest>& requests) {
  DVIPS::File f = FontFiles::search(s, s.headerpath, file);
  if (!f) {
    DVIPS::error(s, format("Couldn't find font file %s; its glyphs will be missing", file.c_str()).c_str());
    return;
  }
  std::string data;
  if (IncludeFile::TypeIsLWFN(s)) {
    // A Mac resource font is read as the PFA file its resources make.
    f.reset();
    data = IncludeFile::LWFNtoPFA(s);
  } else {
    std::vector<unsigned char> bytes = FontFiles::readfile(s, f.get(), format("! Font file %s is too large", file.c_str()));
    data.assign(bytes.begin(), bytes.end());
  }
  f.reset();
  Subsetter(s, file, std::move(data)).run(requests);
}

}  // namespace WriteT1
