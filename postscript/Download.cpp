/*
 * Writes a section's fonts into the PostScript output as bitmap characters, as resident font
 * definitions, or as font files sent whole or cut to the glyphs used. repack turns a PK raster
 * into row code ahead of time; when s.compressed is set, downchar reads that stored length and
 * code back, so repacking must come first. dochar and undochar are the two directions of the code,
 * and a change to its ranges must reach both. download picks the form of one font and resets
 * s.lastccout, by which successive downchar calls spot consecutive codes. dopsfont hands each font
 * file to downpsfont with the first font that needs it.
 */
#include "postscript/Download.h"

#include <cstdlib>
#include <cstring>

#include "postscript/FontFiles.h"
#include "postscript/IncludeFile.h"
#include "postscript/WriteT1.h"
#include "postscript/PSCommands.h"
#include "postscript/PSOutput.h"
#include "support/TermIO.h"

namespace Download {

using DVIPS::State;
using DVIPS::chardesc;
using DVIPS::fontdesc;
using DVIPS::format;
using PSCommands::cmdout;
using PSCommands::numout;

namespace {

constexpr char kNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kNamesPerLetter = 62;
// Kept below the 65535 bytes that a PostScript string can hold.
constexpr int64_t kMaxHexString = 65520;
constexpr int kParamBytes = 5;
// Lets a signed glyph offset travel as an unsigned byte: -3 is sent as 125, and -128 to 127 fit.
constexpr int kOffsetBias = 128;
constexpr int kDebugRepack = 32;

// Row code bytes.
constexpr int kMaxCount = 18;
// A code that carries a skip has 18 values, for skips of 0 to 17, and the 18 values after them
// mean the same but also end the row. Longer skips need kSkip codes in front.
constexpr int kLiteralSkip = 0;      // skip n, one literal
constexpr int kLiterals = 35;        // 36..53: n - 35 literals
constexpr int kShiftLeft = 72;       // skip n - 72, byte above shifted left
constexpr int kShiftRight = 108;     // skip n - 108, byte above shifted right
constexpr int kSkip = 143;           // 144..161: skip n - 143
constexpr int kRepeatRow = 161;      // 162..179: repeat the row n - 161 times
constexpr int kOnes = 179;           // 180..197: n - 179 bytes 0xFF
constexpr int kZeros = 197;          // 198..215: n - 197 bytes 0x00
constexpr int kTwoLiterals = 216;    // skip n - 216, two literals
constexpr int kRowEnd = 252;
constexpr int kEndsRow = 18;         // added to a code that has a row-ending form

// Shifts right and repeats the top bit, so an edge that moves by one pixel is predicted from the
// byte above: 0xF0 gives 0xF8. A solid byte would map to itself, which the equal-byte test already
// covers, so 0x00 and 0xFF yield a new edge pixel instead.
unsigned char shiftedright(unsigned char a) {
  if (a == 0x00) return 0x80;
  if (a == 0xFF) return 0x7F;
  return static_cast<unsigned char>((a >> 1) | (a & 0x80));
}
// The mirror of shiftedright, repeating the lowest bit: 0x0F gives 0x1F. undochar calls the same
// two functions, so coder and decoder agree on the special cases.
unsigned char shiftedleft(unsigned char a) {
  if (a == 0x00) return 0x01;
  if (a == 0xFF) return 0xFE;
  return static_cast<unsigned char>(((a << 1) & 0xFF) | (a & 1));
}

// These five ranges are the plain halves of the paired codes. Skip, repeat and run codes have no
// such twin, so a row that finishes with one of them needs kRowEnd.
bool hasrowendform(int code) {
  return (code >= 0 && code < 18) || (code >= 36 && code < 54) || (code >= 72 && code < 90) ||
         (code >= 108 && code < 126) || (code >= 216 && code < 234);
}

// Codes of one row against the row above.
class RowCoder {
 public:
  explicit RowCoder(std::vector<unsigned char>& out) : out_(out) {}

  // Walks the row once, trying the byte classes in a fixed order and holding back equal bytes in
  // skip until a code can carry them. Above 00 00 00 00, the row 00 01 FF FF gives 73 (skip 1,
  // shifted left), 181 (two 0xFF) and 252 (row end).
  void row(const unsigned char* above, const unsigned char* cur, int64_t n) {
    last_ = -1;
    int64_t skip = 0;
    int64_t i = 0;
    while (i < n) {
      unsigned char b = cur[i];
      if (b == above[i]) {
        ++skip;
        ++i;
        continue;
      }
      // A run is measured on the current row alone, so it also takes in bytes that equal the one
      // above; breaking it there would cost more codes.
      if ((b == 0x00 || b == 0xFF) && i + 1 < n && cur[i + 1] == b) {
        int64_t r = i;
        while (r < n && cur[r] == b) ++r;
        skipcodes(skip);
        skip = 0;
        runcodes(b, r - i);
        i = r;
        continue;
      }
      // This code holds a skip of up to 17, so longskips first takes off whole groups of 18. When
      // both shifts give the same byte, left wins.
      if (b == shiftedleft(above[i]) || b == shiftedright(above[i])) {
        longskips(skip);
        emit((b == shiftedleft(above[i]) ? kShiftLeft : kShiftRight) + static_cast<int>(skip));
        skip = 0;
        ++i;
        continue;
      }
      // A lone 0x00 or 0xFF that no shift explains becomes a run of one, which needs no literal
      // byte after it.
      if (b == 0x00 || b == 0xFF) {
        skipcodes(skip);
        skip = 0;
        runcodes(b, 1);
        ++i;
        continue;
      }
      // A group of literal bytes: changed bytes that no class code covers.
      int64_t j = i;
      // The byte at i has failed each of these tests already, so j moves at least one place and
      // the outer loop cannot stall.
      while (j < n && cur[j] != above[j] && cur[j] != 0x00 && cur[j] != 0xFF &&
             cur[j] != shiftedleft(above[j]) && cur[j] != shiftedright(above[j]))
        ++j;
      literals(cur + i, j - i, skip);
      skip = 0;
      i = j;
    }
    // A skip still pending here is dropped: the decoder starts each row as a copy of the one
    // above, so trailing equal bytes need no code. The last code is changed to its row-ending twin
    // where it has one, which saves a byte.
    if (last_ >= 0 && hasrowendform(out_[static_cast<size_t>(last_)]))
      out_[static_cast<size_t>(last_)] = static_cast<unsigned char>(out_[static_cast<size_t>(last_)] + kEndsRow);
    else
      emit(kRowEnd);
  }

  // Repeats are cut into groups of 18: a count of 40 gives 179, 179 and 165. A count of zero
  // writes nothing.
  void repeats(int64_t count) {
    for (; count >= kMaxCount; count -= kMaxCount) out_.push_back(kRepeatRow + kMaxCount);
    if (count > 0) out_.push_back(static_cast<unsigned char>(kRepeatRow + count));
  }

 private:
  // Remembers where the code byte went, because literal bytes may follow it and row must still
  // find the code to turn it into its row-ending form.
  void emit(int code) {
    last_ = static_cast<int64_t>(out_.size());
    out_.push_back(static_cast<unsigned char>(code));
  }
  void data(unsigned char b) { out_.push_back(b); }
  // Skips beyond what a skip-carrying code holds.
  void longskips(int64_t& skip) {
    // Leaves 0 to 17 in skip for the code that follows: a skip of 40 emits 161 twice and leaves 4.
    for (; skip >= kMaxCount; skip -= kMaxCount) emit(kSkip + kMaxCount);
  }
  // Unlike longskips, this spends the whole skip, for codes that cannot carry one: 40 emits 161,
  // 161 and 147.
  void skipcodes(int64_t skip) {
    for (; skip > 0; skip -= kMaxCount) emit(kSkip + static_cast<int>(skip < kMaxCount ? skip : kMaxCount));
  }
  // Twenty bytes of 0xFF become 197 and 181, that is 18 and then 2.
  void runcodes(unsigned char b, int64_t len) {
    int base = b == 0xFF ? kOnes : kZeros;
    for (; len > 0; len -= kMaxCount) emit(base + static_cast<int>(len < kMaxCount ? len : kMaxCount));
  }
  void literals(const unsigned char* p, int64_t len, int64_t skip) {
    // One or two literals share their code byte with the skip. Longer groups put the skip first
    // and then a count before each batch of up to 18: twenty literals are sent as 53 with 18
    // bytes, then 37 with 2.
    if (len <= 2) {
      longskips(skip);
      emit((len == 1 ? kLiteralSkip : kTwoLiterals) + static_cast<int>(skip));
      for (int64_t k = 0; k < len; ++k) data(p[k]);
      return;
    }
    skipcodes(skip);
    while (len > 0) {
      int64_t k = len < kMaxCount ? len : kMaxCount;
      emit(kLiterals + static_cast<int>(k));
      for (int64_t m = 0; m < k; ++m) data(*p++);
      len -= k;
    }
  }

  // Borrowed from the caller, so the vector must outlive the coder; codes are appended after
  // whatever it already holds.
  std::vector<unsigned char>& out_;
  // Index in out_ of the current row's latest code, or -1 while the row has none. An index stays
  // valid when the vector grows, where a pointer would not.
  int64_t last_ = -1;
};

// For text that ends in a newline: the column is set back to 0 without looking at the text.
void rawtext(State& s, const std::string& text) {
  PSOutput::PutStringPS(s, text.c_str());
  s.linepos = 0;
}

// Writes one string delimiter and counts its column by hand, since PutPS bypasses the line keeping
// of cmdout and numout.
void bracket(State& s, char ch) {
  if (s.linepos >= PSCommands::kLineLength) PSCommands::newline(s);
  PSOutput::PutPS(s, ch);
  ++s.linepos;
  s.lastspecial = true;
}

void headerfields(const unsigned char* packet, std::vector<unsigned char>& out) {
  FontFiles::Glyph g = FontFiles::glyphheader(packet);
  out.assign(packet, packet + g.headerbytes);
}

}  // namespace

// Each byte is widened to unsigned before shifting, so a top byte of 0x80 or more does not shift
// into a sign bit.
int32_t getlong(const unsigned char* p) {
  return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) |
                              uint32_t{p[3]});
}

// Counts in 62s from n - 1, so n must be at least 1. For 100, 99 / 62 = 1 gives G and 99 % 62 = 37
// gives L, hence GL.
std::string makepsname(int n) {
  std::string name;
  name += static_cast<char>('F' + (n - 1) / kNamesPerLetter);
  name += kNameChars[(n - 1) % kNamesPerLetter];
  return name;
}

void lfontout(State& s, int n) { cmdout(s, ("/" + makepsname(n)).c_str()); }

// The first row is compared with an imaginary blank row, so blank rows at the top count as
// repeats.
void dochar(const unsigned char* bitmap, int64_t bpr, int64_t rows, std::vector<unsigned char>& out) {
  RowCoder coder(out);
  std::vector<unsigned char> zero(static_cast<size_t>(bpr), 0);
  const unsigned char* above = zero.data();
  int64_t same = 0;
  for (int64_t r = 0; r < rows; ++r) {
    const unsigned char* cur = bitmap + r * bpr;
    // Rows of a glyph without width are all alike (and have no bytes).
    if (bpr == 0 || std::memcmp(cur, above, static_cast<size_t>(bpr)) == 0) {
      ++same;
    } else {
      // Pending repeats must go out before the row's own codes, as the decoder accepts a repeat
      // only at the start of a row.
      coder.repeats(same);
      same = 0;
      coder.row(above, cur, bpr);
    }
    above = cur;
  }
  coder.repeats(same);
}

// Besides a wrong row count, a code cut short, a byte past the row's width, an unknown code or
// bytes left over all give false; bitmap may then hold a partial result.
bool undochar(const unsigned char* code, int64_t len, int64_t bpr, int64_t rows,
              std::vector<unsigned char>& bitmap) {
  bitmap.clear();
  // cur is not cleared between rows. It still holds the row just finished, so moving pos forward
  // is enough to keep the bytes from above.
  std::vector<unsigned char> prev(static_cast<size_t>(bpr), 0), cur = prev;
  int64_t ci = 0, pos = 0, done = 0;
  auto next = [&](unsigned char& b) {
    if (ci >= len) return false;
    b = code[ci++];
    return true;
  };
  auto put = [&](unsigned char b) {
    if (pos >= bpr) return false;
    cur[static_cast<size_t>(pos++)] = b;
    return true;
  };
  auto endrow = [&] {
    bitmap.insert(bitmap.end(), cur.begin(), cur.end());
    prev = cur;
    pos = 0;
    ++done;
  };
  while (done < rows) {
    unsigned char n;
    if (!next(n)) return false;
    int c = n;
    bool ends = false;
    unsigned char b;
    if (c < 36) {
      ends = c >= 18;
      pos += c % 18;
      if (!next(b) || !put(b)) return false;
    } else if (c < 72) {
      ends = c >= 54;
      for (int k = 0; k < (ends ? c - 53 : c - 35); ++k)
        if (!next(b) || !put(b)) return false;
    } else if (c < 144) {
      bool left = c < 108;
      int rel = left ? c - 72 : c - 108;
      ends = rel >= 18;
      // Taking the remainder by 18 gives the same skip for a code and its row-ending twin: 73 and
      // 91 both skip 1.
      pos += rel % 18;
      if (pos >= bpr) return false;
      unsigned char a = prev[static_cast<size_t>(pos)];
      if (!put(left ? shiftedleft(a) : shiftedright(a))) return false;
    } else if (c < 162) {
      pos += c - kSkip;
    } else if (c < 180) {
      // A repeat copies whole rows, so it would be wrong once part of a row has been decoded.
      if (pos != 0) return false;
      for (int k = 0; k < c - kRepeatRow; ++k) endrow();
    } else if (c < 216) {
      unsigned char fill = c < 198 ? 0xFF : 0x00;
      for (int k = 0; k < (c < 198 ? c - kOnes : c - kZeros); ++k)
        if (!put(fill)) return false;
    } else if (c < 252) {
      ends = c >= 234;
      pos += (c - kTwoLiterals) % 18;
      for (int k = 0; k < 2; ++k)
        if (!next(b) || !put(b)) return false;
    } else if (c == kRowEnd) {
      ends = true;
    } else {
      return false;
    }
    if (ends) endrow();
  }
  // One repeat code can run past the last row; the surplus is cut off here, and done != rows still
  // makes the result false.
  if (static_cast<int64_t>(bitmap.size()) > rows * bpr) bitmap.resize(static_cast<size_t>(rows * bpr));
  return ci == len && done == rows;
}

// The new packet is the old header, a four-byte big-endian length, the row code and, unless the
// character is large, five zero bytes. It is built in s.tempstore because the raster is still
// being read from the old packet.
void repack(State& s, chardesc& c) {
  if (!c.packet) DVIPS::error(s, "! no raster?");
  FontFiles::Glyph g = FontFiles::glyphheader(c.packet);
  std::vector<unsigned char>& out = s.tempstore;
  headerfields(c.packet, out);
  const size_t lengthat = out.size();
  out.insert(out.end(), 4, 0);
  std::vector<unsigned char> rows;
  int64_t used = FontFiles::unpack(s, g, FontFiles::rasterlength(c), rows);
  const int64_t bpr = (static_cast<int64_t>(g.width) + 7) / 8;
  dochar(rows.data(), bpr, g.height, out);
  const int64_t codelen = static_cast<int64_t>(out.size() - lengthat - 4);
  // Also keeps the length positive in the 32-bit field and leaves room for the header when the
  // total is narrowed below.
  if (codelen > INT32_MAX / 2) DVIPS::error(s, "! internal inconsistency in repack");
  const bool large = (c.flags & DVIPS::kCharLarge) != 0;
  // The parameter bytes are not counted in the stored length, so downchar copies the code without
  // them.
  if (!large) out.insert(out.end(), kParamBytes, 0);
  for (int k = 0; k < 4; ++k) out[lengthat + static_cast<size_t>(k)] = static_cast<unsigned char>(codelen >> (24 - 8 * k));
  if (s.debug_flag & kDebugRepack)
    TermIO::WriteString(format("PK %ld bytes, unpacked %ld, compressed %ld\n", static_cast<long>(used),
                               static_cast<long>(g.height * bpr),
                               static_cast<long>(codelen + (large ? 0 : kParamBytes))));
  const int32_t total = static_cast<int32_t>(out.size());
  // The old storage is reused when the result fits, and a new block is taken only when the packet
  // has grown.
  if (total > c.packetlen) c.packet = FontFiles::rasteralloc(s, total, total > 240);
  std::memcpy(c.packet, out.data(), out.size());
  c.packetlen = total;
  c.flags |= DVIPS::kCharRepacked;
}

// Sends the raster as hex strings, then the metrics, then the character code. A small character
// carries its metrics as five bytes at the end of the string; a large one has them as numbers
// after it, behind an opening bracket.
void downchar(State& s, chardesc& c, int code) {
  FontFiles::Glyph g = FontFiles::glyphheader(c.packet);
  const bool large = (c.flags & DVIPS::kCharLarge) != 0;
  int32_t w = g.width, h = g.height;
  std::vector<unsigned char> data;
  int64_t bpr = (static_cast<int64_t>(w) + 7) / 8;
  if (s.compressed) {
    int64_t len = getlong(g.raster);
    data.assign(g.raster + 4, g.raster + 4 + len);
  } else if (w > 0 && h > 0) {
    FontFiles::unpack(s, g, FontFiles::rasterlength(c), data);
  }
  if (w <= 0 || h <= 0 || data.empty()) {
    // An empty glyph: one white pixel.
    w = h = 1;
    bpr = 1;
    // In row code 162 repeats the blank row above the first one once, which is the same white
    // pixel as a plain 0 byte.
    data.assign(1, s.compressed ? static_cast<unsigned char>(kRepeatRow + 1) : 0);
  }
  if (!large) {
    data.push_back(static_cast<unsigned char>(w));
    data.push_back(static_cast<unsigned char>(h));
    data.push_back(static_cast<unsigned char>(g.hoff + kOffsetBias));
    data.push_back(static_cast<unsigned char>(g.voff + kOffsetBias));
    data.push_back(static_cast<unsigned char>(c.pixelwidth & 0xFF));
  } else {
    cmdout(s, "[");
  }
  bracket(s, '<');
  // Only plain rasters are split, and only between rows, so each string holds whole rows.
  if (!s.compressed && large && static_cast<int64_t>(data.size()) > kMaxHexString) {
    int64_t inthis = 0;
    for (int64_t r = 0; r < h; ++r) {
      // With rows of 100 bytes a string takes 655 of them, 65500 bytes, since one more would pass
      // 65520. The test on inthis keeps a single longer row from opening an empty string first.
      if (inthis > 0 && inthis + bpr > kMaxHexString) {
        bracket(s, '>');
        bracket(s, '<');
        inthis = 0;
      }
      PSCommands::mhexout(s, data.data() + r * bpr, bpr);
      inthis += bpr;
    }
  } else {
    PSCommands::mhexout(s, data.data(), static_cast<int64_t>(data.size()));
  }
  bracket(s, '>');
  if (large) {
    numout(s, w);
    numout(s, h);
    numout(s, g.hoff + kOffsetBias);
    numout(s, g.voff + kOffsetBias);
    numout(s, c.pixelwidth);
  }
  // A code one above the previous is implied by "I"; otherwise the number is written out before
  // "D".
  if (code == s.lastccout + 1) {
    cmdout(s, "I");
  } else {
    numout(s, code);
    cmdout(s, "D");
  }
  s.lastccout = code;
}

namespace {

// The bits lie in 16-bit words, highest bit first: code 65 is word 4, mask 0x4000.
bool marked(const DVIPS::sectionfont& e, int code) {
  return (e.charbits[code / 16] & (0x8000 >> (code % 16))) != 0;
}

// A resident font: "/Fa", the pixel widths of the used characters from
// code 255 down with each run of unused codes as its length and "[", the
// instructions in braces, the count, the size in pixels, the PostScript
// name and "rf".
void residentout(State& s, DVIPS::sectionfont& entry, int number) {
  fontdesc* f = entry.desc;
  lfontout(s, number);
  int run = 0, count = 0;
  auto endrun = [&] {
    if (run == 0) return;
    numout(s, run);
    cmdout(s, "[");
    run = 0;
  };
  // With only code 65 used this writes 190 and "[" for codes 255 to 66, the width, then 65 and "["
  // for codes 64 to 0.
  for (int code = 255; code >= 0; --code) {
    chardesc& c = f->chardesc[code];
    if (marked(entry, code)) {
      endrun();
      numout(s, c.pixelwidth);
      c.flags |= DVIPS::kCharExists;
      ++count;
    } else {
      ++run;
      c.flags &= static_cast<uint8_t>(~DVIPS::kCharExists);
    }
  }
  endrun();
  cmdout(s, "{");
  const std::string instructions = f->resfont->instructions ? f->resfont->instructions : "";
  size_t pos = 0;
  // Each word goes out as a command of its own; repeated spaces give no empty commands.
  while (pos < instructions.size()) {
    size_t end = instructions.find(' ', pos);
    if (end == std::string::npos) end = instructions.size();
    if (end > pos) cmdout(s, instructions.substr(pos, end - pos).c_str());
    pos = end + 1;
  }
  cmdout(s, "}");
  numout(s, count);
  PSCommands::doubleout(s, f->scaledsize * s.conv);
  cmdout(s, (std::string("/") + f->resfont->psfontname).c_str());
  cmdout(s, "rf");
  f->resfont->sent = 1;
}

// The font files a resident font draws from: its own, then the others
// its instructions use.
std::vector<std::string> fontfiles(const DVIPS::resfont* r) {
  std::vector<std::string> files;
  if (!r || !r->fontfile) return files;
  // The font's own file must stay first, because downpsfont tells it from the others by
  // files.front().
  files.push_back(r->fontfile);
  if (r->otherfonts) {
    std::string list = r->otherfonts;
    size_t pos = 0;
    while (pos < list.size()) {
      size_t end = list.find(' ', pos);
      if (end == std::string::npos) end = list.size();
      if (end > pos) files.push_back(list.substr(pos, end - pos));
      pos = end + 1;
    }
  }
  return files;
}

// The codes a font's instructions draw from its further font ("/Font
// [codes] MixFont"); all other codes come from its own font file.
std::vector<bool> mixcodes(const DVIPS::resfont* r) {
  std::vector<bool> codes(256, false);
  const std::string text = r->instructions ? r->instructions : "";
  // Both brackets are searched backwards from "MixFont", so the list nearest before it is used.
  // Without the word or a proper pair of brackets no code is marked.
  size_t mix = text.find("MixFont");
  size_t open = text.rfind('[', mix);
  size_t close = text.rfind(']', mix);
  if (mix == std::string::npos || open == std::string::npos || close == std::string::npos || close < open)
    return codes;
  std::string list = text.substr(open + 1, close - open - 1);
  char* p = list.data();
  for (;;) {
    char* end = nullptr;
    // Reading ends at the first thing that is not a number, and codes outside 0 to 255 are passed
    // over: "65 300 66" marks 65 and 66.
    long code = std::strtol(p, &end, 10);
    if (end == p) break;
    if (code >= 0 && code < 256) codes[static_cast<size_t>(code)] = true;
    p = end;
  }
  return codes;
}

bool listed(const std::vector<std::string>& files, const std::string& name) {
  for (const std::string& f : files)
    if (f == name) return true;
  return false;
}

}  // namespace

void dopsfont(State& s, DVIPS::section& sec) {
  // Each font file once a section, for every font that draws from it.
  std::vector<std::string> sent;
  for (size_t i = 0; i < sec.fonts.size(); ++i) {
    for (const std::string& file : fontfiles(sec.fonts[i].desc->resfont)) {
      if (listed(sent, file)) continue;
      sent.push_back(file);
      // A font file the headers send whole is not sent again.
      bool header = false;
      for (const DVIPS::headerentry& h : s.headers) header = header || h.name == file;
      // Fonts before i do not draw from this file, or it would already be in sent, so downpsfont
      // can start looking at i.
      if (!header) downpsfont(s, sec, i, file);
    }
  }
}

void downpsfont(State& s, DVIPS::section& sec, size_t first, const std::string& file) {
  const DVIPS::resfont* r = sec.fonts[first].desc->resfont;
  if (!s.partialdownload) {
    // s.infont names the font only while copyfile runs and is cleared straight after.
    s.infont = r->psfontname;
    // The PostScript name of a further font is its file's name without
    // the extension.
    if (file != r->fontfile) s.infont = file.substr(0, file.rfind('.'));
    IncludeFile::copyfile(s, file);
    s.infont.clear();
    return;
  }
  // The characters each font that draws from this file uses, through its
  // own encoding.
  std::vector<WriteT1::GlyphRequest> requests;
  for (size_t i = first; i < sec.fonts.size(); ++i) {
    const DVIPS::sectionfont& e = sec.fonts[i];
    std::vector<std::string> files = fontfiles(e.desc->resfont);
    if (!listed(files, file)) continue;
    WriteT1::GlyphRequest req;
    if (e.desc->resfont->encodingfile) req.encoding = e.desc->resfont->encodingfile;
    req.shared = files.size() > 1;
    std::vector<bool> other = mixcodes(e.desc->resfont);
    const bool own = file == files.front();
    bool any = false;
    // When several files are shared, the codes listed for MixFont go to the further files and the
    // rest to the font's own. With "[65] MixFont", code 65 is requested from the further file and
    // code 66 from the own one.
    for (int code = 0; code < 256; ++code)
      if (marked(e, code) && (!req.shared || other[static_cast<size_t>(code)] != own)) req.grid[code] = any = true;
    if (any) requests.push_back(req);
  }
  // No used character comes from this file, so not even its name is shown or a comment pair
  // written.
  if (requests.empty()) return;
  if (!s.quiet) {
    if (static_cast<int>(file.size()) + TermIO::CharsOnLine() > 75) TermIO::WriteLn();
    TermIO::WriteString(format("<%s>", file.c_str()));
  }
  PSCommands::newline(s);
  // Without a dot rfind gives npos, and substr then keeps the whole name.
  std::string font = file == r->fontfile ? r->psfontname : file.substr(0, file.rfind('.'));
  if (!s.disablecomments) rawtext(s, format("%%%%BeginFont: %s\n", PSOutput::dsctext(font).c_str()));
  WriteT1::t1_subset(s, file, requests);
  if (!s.disablecomments) rawtext(s, "%%EndFont\n");
  s.lastspecial = true;
}

void download(State& s, DVIPS::sectionfont& entry, int number) {
  fontdesc* f = entry.desc;
  // Must lie below -1: with -1 here a first character of code 0 would pass for a consecutive one
  // and be sent without its number.
  s.lastccout = -5;
  f->sectionnum = static_cast<uint16_t>(number);
  int count = 0, highest = -1;
  for (int code = 0; code < 256; ++code)
    if (marked(entry, code)) {
      ++count;
      highest = code;
    }
  if (count == 0) return;
  if (f->resfont) {
    residentout(s, entry, number);
    return;
  }
  PSCommands::newline(s);
  // The doubled percent sign prints as one here because format expands it. The size turns scaled
  // points into points and applies the magnification: 655360 at 1000 prints 10.
  rawtext(s, format("%%DVIPSBitmapFont: %s %s %g %d\n", makepsname(number).c_str(), PSOutput::dsctext(f->name).c_str(),
                    f->scaledsize / 65536.0 * s.mag / 1000.0, count));
  s.lastspecial = true;
  lfontout(s, number);
  numout(s, count);
  numout(s, highest + 1);
  if (f->dpi == f->loadeddpi) {
    cmdout(s, "df");
  } else {
    numout(s, f->dpi);
    numout(s, f->loadeddpi);
    cmdout(s, "dfs");
    // The widths were made for the loaded resolution and are scaled once to the wanted one,
    // rounding to nearest: 5 pixels from 300 to 400 dpi give (300 + 4000) / 600 = 7. The flag
    // stops a later section from scaling them again, so unused characters are converted now too.
    if (!f->widthsrescaled) {
      for (chardesc& c : f->chardesc)
        c.pixelwidth = static_cast<int16_t>((f->loadeddpi + static_cast<int64_t>(c.pixelwidth) * f->dpi * 2) /
                                            (2 * f->loadeddpi));
      f->widthsrescaled = 1;
    }
  }
  for (int code = 0; code < 256; ++code) {
    chardesc& c = f->chardesc[code];
    // A marked character without a packet is not sent, and its kCharExists flag is cleared like
    // that of an unused one.
    if (marked(entry, code) && c.packet) {
      downchar(s, c, code);
      c.flags |= DVIPS::kCharExists;
    } else {
      c.flags &= static_cast<uint8_t>(~DVIPS::kCharExists);
    }
  }
  cmdout(s, "E");
  PSCommands::newline(s);
  rawtext(s, "%EndDVIPSBitmapFont\n");
  s.lastspecial = true;
}

}  // namespace Download
