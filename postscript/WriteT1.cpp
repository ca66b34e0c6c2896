/*
 * Cuts a Type 1 font down to the glyphs that are requested and writes it as PostScript. t1_subset
 * finds and loads the font and hands it to a Subsetter, whose run reads the program once from
 * front to back: clear text, encoding, encrypted tables, trailer. Output follows the same order,
 * and the cipher key and hex column carry over from byte to byte, so writes cannot be reordered.
 * Which entries stay is decided between reading the tables and writing them, from the requested
 * codes and the glyph names behind them. Damaged fonts and encodings end in a message and a
 * DVIPS::Failure, while missing files are only reported.
 */
#include "postscript/WriteT1.h"

#include <cctype>
#include <cstring>
#include <set>
#include <string_view>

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

// The longest line the subsetter takes, as its message gives it, and the
// room in it a line may fill.
constexpr size_t kLineBuffer = 4096;
constexpr size_t kLineRoom = kLineBuffer - 3;
using Platform::Type1File::kEexecKey;
using Platform::Type1File::NextKey;
namespace Type1File = Platform::Type1File;
constexpr int kHexPerLine = 64;
// In the Type 1 format subroutines 0 to 3 serve flex and hint replacement, so they stay even when
// no kept glyph is seen to call them.
constexpr size_t kAlwaysUsedSubrs = 4;
// One name for each character code, 0 to 255; grids and name lists are indexed by code.
constexpr int kNames = 256;
constexpr const char* kNotdef = ".notdef";
const char kHex[] = "0123456789ABCDEF";

bool startswith(const std::string& line, const char* prefix) {
  return line.compare(0, std::strlen(prefix), prefix) == 0;
}
// The size test comes first because line.size() - n would wrap around for a shorter line.
bool endswith(const std::string& line, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return line.size() >= n && line.compare(line.size() - n, n, suffix) == 0;
}

// Serves one font and one call of run: the key and the tables start fresh with the object, and run
// does not reset them.
class Subsetter {
 public:
  Subsetter(State& s, std::string file) : s_(s), file_(std::move(file)) {}
  void run(std::string data, const std::vector<GlyphRequest>& requests);

 private:
  // Being noreturn, it lets the switches below go from case to case without breaks.
  [[noreturn]] void fail(const std::string& msg) {
    TermIO::WriteString(format("\nError: module writet1 (file %s): %s\n", file_.c_str(), msg.c_str()));
    throw DVIPS::Failure{};
  }
  void warn(const std::string& msg) {
    TermIO::WriteString(format("\nWarning: module writet1 (file %s): %s\n", file_.c_str(), msg.c_str()));
  }
  // Bytes of a PFB segment that its part did not take.
  void warnIgnored(size_t left) {
    if (left > 0) warn(format("%i bytes more than expected were ignored", static_cast<int>(left)));
  }
  // Fails with what stopped the reading of the font's lines.
  [[noreturn]] void failread(const Type1File::LineFault& fault);

  // ---- Writing ----
  void putline(const std::string& line);
  void putraw(const std::string& text);
  void putencrypted(unsigned char b);

  // ---- Tables ----
  void checkencoding(const Type1File::Encoding& e);
  void mark(const std::vector<GlyphRequest>& requests, const std::vector<std::vector<std::string>>& names, int lenIV);
  void flush(bool subr, const std::string& start);

  State& s_;
  std::string file_;
  // The running eexec key; it depends on every byte encrypted so far, the four leading zeros
  // included.
  uint16_t er_ = kEexecKey;
  // While set, putraw encrypts. run sets it after the eexec line and clears it after the closefile
  // line.
  bool encrypt_ = false;
  int hexdigits_ = 0;
  Type1File::Tables tables_;
  // By position in tables_.charStrings.
  std::vector<bool> glyphUsed_;
  std::vector<bool> subrUsed_;  // by number, up to the highest there is
};

void Subsetter::failread(const Type1File::LineFault& fault) {
  switch (fault.what) {
    case Type1File::LineFault::kTooLong: fail(format("buffer overflow [%i bytes]", static_cast<int>(kLineBuffer)));
    case Type1File::LineFault::kNotANumber: fail(format("a number expected: `%s'", fault.line.c_str()));
    case Type1File::LineFault::kSubrNumber:
      fail(format("Subrs array: entry index out of range (%i)", static_cast<int>(fault.number)));
    case Type1File::LineFault::kTooManyCharStrings:
      fail(format("more charstrings than the %i announced", static_cast<int>(fault.number)));
    default: fail("unexpected end of t1 file");
  }
}

void Subsetter::putencrypted(unsigned char b) {
  // The plain byte is combined with the key's high byte, and the next key is made from the cipher
  // byte, which is what a decoder has in hand. With er_ at 0xD971 a zero byte gives 0xD9, written
  // as D9.
  unsigned char cipher = static_cast<unsigned char>(b ^ (er_ >> 8));
  er_ = NextKey(cipher, er_);
  PSOutput::PutPS(s_, kHex[cipher >> 4]);
  PSOutput::PutPS(s_, kHex[cipher & 15]);
  hexdigits_ += 2;
  // The line break bypasses the cipher: eexec ignores white space between hex digits, whereas an
  // encrypted newline would become part of the program.
  if (hexdigits_ >= kHexPerLine) {
    PSOutput::PutPS(s_, '\n');
    hexdigits_ = 0;
  }
}

void Subsetter::putraw(const std::string& text) {
  // The encrypted branch takes the whole string, as charstring data may hold zero bytes; the clear
  // branch goes through c_str() and would stop at one.
  if (encrypt_) {
    for (char c : text) putencrypted(static_cast<unsigned char>(c));
  } else {
    PSOutput::PutStringPS(s_, text.c_str());
    s_.linepos = 0;
  }
}

// A line read, unless it is empty.
void Subsetter::putline(const std::string& line) {
  // Lines keep their newline, so a size of 1 is a blank line.
  if (line.size() <= 1) return;
  putraw(line);
}

// Fails on a built-in encoding that could not be read.
void Subsetter::checkencoding(const Type1File::Encoding& e) {
  switch (e.fault) {
    case Type1File::Encoding::kNone: break;
    case Type1File::Encoding::kUnknownPredefined:
      fail(format("cannot subset font (unknown predefined encoding `%s')", e.faultText.c_str()));
    case Type1File::Encoding::kNotAName:
      fail(format("a name or `] def' or `] readonly def' expected: `%s'", e.faultText.c_str()));
    case Type1File::Encoding::kTooManyNames: fail(format("encoding vector contains more than %i names", kNames));
    case Type1File::Encoding::kNoEnd: fail("unexpected end of t1 file");
  }
}

// Marks the glyphs the requests name, with .notdef, the first subroutines
// and all they reach.
void Subsetter::mark(const std::vector<GlyphRequest>& requests, const std::vector<std::vector<std::string>>& names,
                     int lenIV) {
  std::vector<Type1File::Subset::Glyph> glyphs;
  // Holds views of the names in tables_, which must not change while mark runs.
  std::set<std::string_view> present;
  for (const Type1File::Tables::Entry& e : tables_.charStrings) {
    glyphs.push_back({e.name, e.Bytes()});
    present.insert(e.name);
  }
  // A subroutine the array lacks is an empty one; those past the highest
  // there is are missing alike.
  std::vector<std::string_view> subrs(subrUsed_.size());
  // n stays within the list because run made subrUsed_ one longer than the highest number.
  for (const auto& [n, e] : tables_.subrs) subrs[n] = e.Bytes();
  Type1File::Subset reach(std::move(glyphs), std::move(subrs), lenIV, [this](const std::string& msg) { warn(msg); });
  for (size_t i = 0; i < kAlwaysUsedSubrs; ++i) reach.KeepSubr(i);
  reach.Mark(kNotdef);
  for (size_t k = 0; k < requests.size(); ++k)
    for (int c = 0; c < kNames; ++c) {
      if (!requests[k].grid[c]) continue;
      const std::string& name = names[k][c];
      // .notdef is marked already, so there is nothing to add; only a request that is not shared
      // gets the warning.
      if (name == kNotdef) {
        if (!requests[k].shared) warn(format("character %i is mapped to %s", c, name.c_str()));
        continue;
      }
      // A shared request may name glyphs this font lacks, and these are passed over silently. For
      // other requests the name still goes to Mark.
      if (requests[k].shared && present.count(name) == 0) continue;
      reach.Mark(name);
    }
  for (size_t i = 0; i < glyphUsed_.size(); ++i) glyphUsed_[i] = reach.GlyphUsed(i);
  for (size_t n = 0; n < subrUsed_.size(); ++n) subrUsed_[n] = reach.SubrUsed(n);
}

// Writes a table's first line with the count of the entries kept, then
// those entries.
void Subsetter::flush(bool subr, const std::string& start) {
  const char* keyword = subr ? "/Subrs" : "/CharStrings";
  size_t count = 0;
  // Subroutines are called by number, so the array must reach the highest one kept, gaps included:
  // with 0 to 3 and 7 kept the count is 8, though five entries follow. Charstrings are found by
  // name and simply counted.
  if (subr) {
    for (size_t i = 0; i < subrUsed_.size(); ++i)
      if (subrUsed_[i]) count = i + 1;
  } else {
    for (bool used : glyphUsed_) count += used;
  }
  // The count after the keyword is replaced.
  size_t at = start.find(keyword) + std::strlen(keyword);
  // The blanks before the number and all text after it stay: with a count of 8, "/Subrs 43 array"
  // becomes "/Subrs 8 array". The line must contain the keyword.
  size_t digits = at;
  while (digits < start.size() && start[digits] == ' ') ++digits;
  size_t after = digits;
  while (after < start.size() && std::isdigit(static_cast<unsigned char>(start[after]))) ++after;
  putraw(start.substr(0, digits) + std::to_string(count) + start.substr(after));
  if (subr) {
    for (const auto& [n, e] : tables_.subrs) {
      if (!subrUsed_[n]) continue;
      // This head ends without a blank, so e.data has to bring the separator after the length
      // itself.
      putraw(format("dup %u %u", static_cast<unsigned>(n), static_cast<unsigned>(e.length)));
      putraw(e.data);
    }
    return;
  }
  for (size_t i = 0; i < tables_.charStrings.size(); ++i) {
    const Type1File::Tables::Entry& e = tables_.charStrings[i];
    if (!glyphUsed_[i]) continue;
    putraw(format("/%s %u", e.name.c_str(), static_cast<unsigned>(e.length)));
    putraw(e.data);
  }
}

void Subsetter::run(std::string data, const std::vector<GlyphRequest>& requests) {
  Type1File::Program program;
  std::string error;
  if (!Type1File::Unwrap(std::move(data), program, error)) fail(error);
  Type1File::ProgramLines lines(std::move(program), kLineRoom);
  std::string line;
  // Running out of clear text is a failure here, unlike in the trailer.
  auto clearline = [&] {
    if (!lines.ClearLine(line)) failread(lines.fault());
  };
  // The clear text up to the encoding.
  for (;;) {
    clearline();
    // The /Encoding line is not copied: ReadEncoding takes over from it, and a new encoding is
    // written in its place.
    if (startswith(line, "/Encoding")) break;
    putline(line);
  }
  const Type1File::Encoding builtin = lines.ReadEncoding();
  checkencoding(builtin);
  // The names each request asks for, by code.
  std::vector<std::vector<std::string>> names;
  // names[k] belongs to requests[k]; an empty encoding name means the font's own encoding.
  for (const GlyphRequest& r : requests) {
    if (r.encoding.empty()) {
      names.push_back(builtin.names);
    } else {
      std::vector<std::string> ext;
      load_enc(s_, r.encoding, ext);
      names.push_back(ext);
    }
  }
  // Codes no request uses stay .notdef through the PostScript loop written first. A code that
  // several requests use gets one entry, from the first whose name for it is not .notdef.
  if (!builtin.standard) {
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
  // Up to the start of the encrypted part.
  for (;;) {
    clearline();
    // Written before the test, so the eexec line itself goes out, still in clear.
    putline(line);
    if (startswith(line, "currentfile eexec")) break;
  }
  if (!lines.OpenPrivate()) failread(lines.fault());
  warnIgnored(lines.LeftBeforePrivate());
  // The four leading bytes become zeros.
  encrypt_ = true;
  // eexec discards the first four decrypted bytes, so they carry no data but still advance the
  // key.
  for (int i = 0; i < 4; ++i) putencrypted(0);
  // The lines before the subroutines and charstrings, then those tables.
  const bool read = Type1File::ReadTables(lines, tables_);
  // Written before the result is tested, so on a failure the output already holds the lines that
  // came before the tables.
  for (const std::string& before : tables_.before) putline(before);
  if (!read) failread(lines.fault());
  // Both vectors need their sizes before mark, which loops over them and sizes its subroutine list
  // from subrUsed_.
  glyphUsed_.assign(tables_.charStrings.size(), false);
  // The entries are ordered by number, so the last one gives the size: subroutines 0 to 4 and 9
  // need 10 flags.
  subrUsed_.assign(tables_.subrs.empty() ? 0 : tables_.subrs.rbegin()->first + 1, false);
  if (tables_.synthetic) {
    // Its own charstrings are all the font has: they are all kept.
    glyphUsed_.assign(glyphUsed_.size(), true);
    for (const auto& entry : tables_.subrs) subrUsed_[entry.first] = true;
  } else {
    mark(requests, names, lines.lenIV());
  }
  // Without a /Subrs line there is no table to write, and the charstrings follow directly.
  if (!tables_.subrsLine.empty()) {
    flush(true, tables_.subrsLine);
    putraw(tables_.subrsAfter);
  }
  flush(false, tables_.charStringsLine);
  putraw(tables_.charStringsAfter);
  // The end of the encrypted part and the trailer.
  // A synthetic font's lines are copied up to its definefont; those after
  // it, up to the closefile, belong to the font it borrows from.
  Type1File::ProgramLines::Line rest;
  bool skipping = false;
  for (;;) {
    if (!lines.PrivateLine(rest, false)) failread(lines.fault());
    // Matched at the end only, so other text may stand before it on the same line.
    const bool closes = endswith(rest.text, "mark currentfile closefile\n");
    if (!skipping || closes) putline(rest.text);
    if (closes) break;
    // Tested after the line is written, so the definefont line itself is still copied.
    if (tables_.synthetic && rest.text.find("definefont") != std::string::npos) skipping = true;
  }
  // Goes straight to the output and not through the cipher, and only ends a line that already
  // holds digits.
  if (hexdigits_ > 0) PSOutput::PutPS(s_, '\n');
  hexdigits_ = 0;
  encrypt_ = false;
  warnIgnored(lines.OpenTrailer());
  // The zeros that follow a hexadecimal section begin right after it.
  if (const int after = lines.ByteAfterPrivate(); after == 0)
    putline("00\n");
  else if (after != Type1File::ProgramLines::kNoByte)
    warn("unexpected data after eexec");
  // The end of the file is a normal result here and gives false; other faults still fail.
  auto trailerline = [&] {
    if (lines.TrailerLine(line)) return true;
    if (lines.fault().what != Type1File::LineFault::kEnd) failread(lines.fault());
    return false;
  };
  for (;;) {
    // A font without a cleartomark line simply ends with its last line.
    if (!trailerline()) return;
    putline(line);
    if (startswith(line, "cleartomark")) break;
  }
  // The order of the tests matters: trailerline has to fill line before startswith looks at it. At
  // most this one line is kept after cleartomark.
  if (!tables_.synthetic && trailerline() && startswith(line, "{restore}")) putline(line);
}

}  // namespace

// names gets its 256 .notdef entries before anything can go wrong, so run can index it by code
// even when the file is missing, which only brings a warning. A file that opens but is malformed
// throws instead.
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
  // Written here and not through Subsetter::fail, so the message names the encoding file and not
  // the font.
  TermIO::WriteString(format("\nError: module writet1 (file %s): %s\n", name.c_str(), msg.c_str()));
  throw DVIPS::Failure{};
}

// A font that is not found is reported and the function returns, with no part of it written.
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
  // Closes the font file before run, which may open encoding files of its own.
  f.reset();
  Subsetter(s, file).run(std::move(data), requests);
}

}  // namespace WriteT1
