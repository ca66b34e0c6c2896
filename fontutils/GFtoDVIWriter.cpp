/*
 * Produces the DVI byte stream through a buffer that is used as a ring, with file positions
 * tracked so that pages can point back to each other. Each command goes byte by byte through Out,
 * which calls Swap whenever a half fills up. The order of calls is Reset, Preamble, then pages
 * opened by Bop, then PostStart, the font definitions and PostEnd. Bop and PostStart share
 * lastbop_, which carries the back pointer from one to the next.
 */
#include "fontutils/GFtoDVIWriter.h"

#include <algorithm>
#include <string>

#include "mfhost/MFFiles.h"

namespace GFtoDVIWriter {

namespace {

constexpr int kCounts = 10;
constexpr int kBopLength = 45;   // bop, ten counts and the back pointer
constexpr int kPostLength = 5;   // post and its back pointer
constexpr int kMinPadding = 4;
constexpr double kTenthOfPoint = 6553.6;

}  // namespace

void Writer::Reset(uint8_t* buf, int32_t bufsize, std::FILE* file) {
  buf_ = buf;
  bufsize_ = bufsize;
  halfbuf_ = bufsize / 2;
  dviptr_ = 0;
  dvilimit_ = bufsize;
  dvioffset_ = 0;
  lastbop_ = -1;
  totalpages_ = 0;
  file_ = file;
}

void Writer::WriteBytes(int32_t from, int32_t to) {
  // Without a file nothing is written, yet the positions still advance.
  if (file_ && to > from) std::fwrite(buf_ + from, 1, size_t(to - from), file_);
}

// Output wraps around the buffer: each half is written while the other
// one is being filled.
void Writer::Swap() {
  // With 800 bytes, reaching 800 writes bytes 0 to 399 and restarts at 0 with the limit at 400;
  // reaching 400 then writes the older upper half before it is overwritten. Raising dvioffset_ as
  // dviptr_ drops to 0 keeps Position continuous.
  if (dvilimit_ == bufsize_) {
    WriteBytes(0, halfbuf_);
    dvilimit_ = halfbuf_;
    dvioffset_ += bufsize_;
    dviptr_ = 0;
  } else {
    WriteBytes(halfbuf_, bufsize_);
    dvilimit_ = bufsize_;
  }
}

void Writer::Four(int64_t v) {
  uint32_t u = uint32_t(v);
  for (int shift = 24; shift >= 0; shift -= 8) Out(uint8_t(u >> shift));
}

void Writer::Goto(int64_t x, int64_t y) {
  Out(kPush);
  if (x != 0) {
    Out(kRight4);
    Four(x);
  }
  if (y != 0) {
    Out(kDown4);
    Four(y);
  }
}

void Writer::SetChar(int c) {
  if (c >= kSet1) Out(kSet1);
  Out(uint8_t(c));
}

void Writer::Scaled(double x) {
  // Works in whole tenths: 98304 becomes 15 and is set as 1.5, while 655360 becomes 100 and is set
  // as 10 without a decimal.
  int64_t n = MFFiles::zround(x / kTenthOfPoint);
  if (n < 0) {
    Out('-');
    n = -n;
  }
  std::string digits = std::to_string(n / 10);
  for (char d : digits) Out(uint8_t(d));
  if (n % 10 != 0) {
    Out('.');
    Out(uint8_t('0' + n % 10));
  }
}

void Writer::PutRule(int64_t height, int64_t width) {
  Out(kPutRule);
  Four(height);
  Four(width);
}

void Writer::FontDefinition(const FontDef& def) {
  Out(kFntDef1);
  Out(def.number);
  for (uint8_t b : def.check) Out(b);
  Four(def.size);
  Four(def.dsize);
  // The lengths are single bytes: longer names are cut to fit.
  size_t area = std::min<size_t>(def.area.size(), 255);
  size_t name = std::min<size_t>(def.name.size(), 255);
  Out(uint8_t(area));
  Out(uint8_t(name));
  for (size_t k = 0; k < area; ++k) Out(uint8_t(def.area[k]));
  for (size_t k = 0; k < name; ++k) Out(uint8_t(def.name[k]));
}

void Writer::Preamble(std::string_view comment) {
  Out(kPre);
  Out(kId);
  Four(kNumerator);
  Four(kDenominator);
  Four(kMagnification);
  Out(uint8_t(comment.size()));
  for (char ch : comment) Out(uint8_t(ch));
}

void Writer::Bop(int32_t charcode, int32_t ext) {
  Out(kBop);
  ++totalpages_;
  Four(totalpages_);
  Four(charcode);
  Four(ext);
  for (int k = 3; k < kCounts; ++k) Four(0);
  Four(lastbop_);
  // The old pointer has to go out first, -1 on the first page; then the address of this page's bop
  // byte replaces it.
  lastbop_ = Position() - kBopLength;
}

void Writer::PostStart(int64_t maxv, int64_t maxh) {
  Out(kPost);
  Four(lastbop_);
  // From here on lastbop_ holds the address of post itself, which PostEnd writes after post_post.
  lastbop_ = Position() - kPostLength;
  Four(kNumerator);
  Four(kDenominator);
  Four(kMagnification);
  Four(maxv);
  Four(maxh);
  Out(0);
  Out(kMaxStackDepth);
  // The page count field has two bytes, so the low 16 bits are stored.
  Out(uint8_t(totalpages_ >> 8));
  Out(uint8_t(totalpages_));
}

void Writer::PostEnd() {
  Out(kPostPost);
  Four(lastbop_);
  Out(kId);
  // Computed before the loop because Out moves dviptr_. With 800 bytes and dviptr_ at 402, it
  // gives 4 + 2 = 6 and the file ends at a multiple of four.
  int32_t pad = kMinPadding + (bufsize_ - dviptr_) % 4;
  for (int32_t k = 0; k < pad; ++k) Out(kPadByte);
  // A limit at the half means that the upper half is full and still unwritten; it is older than
  // the bytes below dviptr_, so it goes first.
  if (dvilimit_ == halfbuf_) WriteBytes(halfbuf_, bufsize_);
  WriteBytes(0, dviptr_);
}

}  // namespace GFtoDVIWriter
