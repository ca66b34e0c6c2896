#include "postscript/WriteT1.h"

#include <algorithm>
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
#include "support/FontMapFormat.h"
#include "support/TermIO.h"

namespace WriteT1 {

using DVIPS::State;
using DVIPS::format;

namespace {

constexpr size_t kLineBuffer = 4096;
constexpr size_t kLineRoom = kLineBuffer - 3;
using Platform::Type1File::kEexecKey;
using Platform::Type1File::NextKey;
namespace Type1File = Platform::Type1File;
constexpr int kDefaultLenIV = 4;
constexpr int kHexPerLine = 64;
constexpr size_t kAlwaysUsedSubrs = 4;
constexpr int kMaxSubrEndLines = 5;
constexpr int kNames = 256;
constexpr const char* kNotdef = ".notdef";
const char kHex[] = "0123456789ABCDEF";

struct Entry {
  std::string name;  // charstrings only
  std::string data;  // " RD ", the encrypted charstring, the rest of its line
  size_t cslen = 0;
  bool used = false;
  bool valid = false;
};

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
  void readencoding(size_t linestart);
  void readsubrs();
  void store(std::vector<Entry>& table, bool subr);
  void mark(const std::vector<GlyphRequest>& requests, const std::vector<std::vector<std::string>>& names);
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

// The font's own encoding, its first line read from `linestart`:
// StandardEncoding, or a vector of its own. The reading goes on after it.
void Subsetter::readencoding(size_t linestart) {
  const size_t start = d_.find("/Encoding", linestart);
  const Type1File::Encoding e = Type1File::ReadEncoding(std::string_view(d_).substr(start));
  switch (e.fault) {
    case Type1File::Encoding::kNone: break;
    case Type1File::Encoding::kUnknownPredefined:
      fail(format("cannot subset font (unknown predefined encoding `%s')", e.faultText.c_str()));
    case Type1File::Encoding::kNotAName:
      fail(format("a name or `] def' or `] readonly def' expected: `%s'", e.faultText.c_str()));
    case Type1File::Encoding::kTooManyNames: fail(format("encoding vector contains more than %i names", kNames));
    case Type1File::Encoding::kNoEnd: fail("unexpected end of t1 file");
  }
  builtin_ = e.names;
  ownencoding_ = !e.standard;
  pos_ = start + e.end;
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

// The charstring of an entry: the bytes after " RD ".
std::string_view charstring(const Entry& e) {
  constexpr size_t kRD = 4;
  return std::string_view(e.data).substr(kRD, std::min(e.cslen, e.data.size() - kRD));
}

// Marks the glyphs the requests name, with .notdef, the first subroutines
// and all they reach.
void Subsetter::mark(const std::vector<GlyphRequest>& requests, const std::vector<std::vector<std::string>>& names) {
  std::vector<Type1File::Subset::Glyph> glyphs;
  for (const Entry& e : cs_tab_) glyphs.push_back({e.name, charstring(e)});
  std::vector<std::string_view> subrs;
  for (const Entry& e : subrs_) subrs.push_back(e.valid ? charstring(e) : std::string_view());
  Type1File::Subset reach(std::move(glyphs), std::move(subrs), leniv_, [this](const std::string& msg) { warn(msg); });
  for (size_t i = 0; i < kAlwaysUsedSubrs; ++i) reach.KeepSubr(i);
  reach.Mark(kNotdef);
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
      reach.Mark(name);
    }
  for (size_t i = 0; i < cs_tab_.size(); ++i) cs_tab_[i].used = reach.GlyphUsed(i);
  for (size_t n = 0; n < subrs_.size(); ++n) subrs_[n].used = reach.SubrUsed(n);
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
  size_t linestart = 0;
  for (;;) {
    linestart = pos_;
    needline();
    scanleniv();
    if (startswith("/Encoding")) break;
    putline();
  }
  readencoding(linestart);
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
  if (pfa_) {
    pos_ = Type1File::EexecStart(d_, pos_, hexinput_);
  } else {
    // In a PFB file the encrypted part is the next binary segment: the
    // line end after "eexec" in the text segment is not part of it.
    size_t start = d_.size();
    for (const Type1File::Program::Segment& g : segments_)
      if (g.kind == Type1File::Program::kBinary && g.end > pos_) {
        start = std::max(g.start, pos_);
        break;
      }
    pos_ = start;
  }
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
    mark(requests, names);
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
  const std::vector<unsigned char> bytes =
      FontFiles::readfile(s, f.get(), format("! Encoding file %s is too large", name.c_str()));
  f.reset();
  FontMapFormat::Names read;
  FontMapFormat::EncodingFault fault;
  if (FontMapFormat::ReadEncoding(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                  read, fault)) {
    names.assign(read.begin(), read.end());
    return;
  }
  std::string msg;
  switch (fault.kind) {
    case FontMapFormat::EncodingFault::kNotAName:
      msg = format("invalid encoding vector: a name or `] def' expected: `%s'", fault.line.c_str());
      break;
    case FontMapFormat::EncodingFault::kTooManyNames:
      msg = format("encoding vector contains more than %i names", kNames);
      break;
    case FontMapFormat::EncodingFault::kNoEnd: msg = "unexpected end of enc file"; break;
    default: msg = format("invalid encoding vector (a name or `[' missing): `%s'", fault.line.c_str()); break;
  }
  TermIO::WriteString(format("\nError: module writet1 (file %s): %s\n", name.c_str(), msg.c_str()));
  throw DVIPS::Failure{};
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
