/*
 * Builds a DVI file in memory, byte by byte. The constructor writes the preamble, each command
 * method appends its opcode and operands to one string, and bytes() completes a copy of it with
 * the postamble. Page starts and font definitions also leave a record for that postamble. The
 * order of calls is not checked, so a test must pair bop with eop and push with pop itself.
 */
#include "tests/postscript/DVIBuilder.h"

namespace DVIBuilder {

namespace {
constexpr int32_t kNum = 25400000;
constexpr int32_t kDen = 473628672;
// Big-endian, keeping only the low n bytes: 1000 in two bytes gives 03 E8.
void put(std::string& d, int32_t v, int n) {
  for (int shift = 8 * (n - 1); shift >= 0; shift -= 8) d += static_cast<char>((v >> shift) & 0xff);
}
}  // namespace

DVI::DVI(int32_t mag) : mag_(mag) {
  d_ += static_cast<char>(247);
  d_ += static_cast<char>(2);
  put(d_, kNum, 4);
  put(d_, kDen, 4);
  put(d_, mag, 4);
  std::string comment = " test document";
  d_ += static_cast<char>(comment.size());
  d_ += comment;
}

void DVI::bop(int32_t count0) {
  // Taken before the opcode is added, so the next page's back pointer lands on the bop byte
  // itself; the first page gets -1.
  int32_t here = static_cast<int32_t>(d_.size());
  d_ += static_cast<char>(139);
  put(d_, count0, 4);
  for (int i = 1; i < 10; ++i) put(d_, 0, 4);
  put(d_, lastbop_, 4);
  lastbop_ = here;
  ++pages_;
}

void DVI::eop() { d_ += static_cast<char>(140); }

void DVI::fontdef(int32_t number, const std::string& name, int32_t scaled, int32_t design,
                  uint32_t checksum) {
  // Built apart because the postamble must repeat the same bytes.
  std::string def;
  def += static_cast<char>(243);
  put(def, number, 1);
  put(def, static_cast<int32_t>(checksum), 4);
  put(def, scaled, 4);
  put(def, design, 4);
  def += '\0';
  def += static_cast<char>(name.size());
  def += name;
  d_ += def;
  defs_ += def;
}

void DVI::font(int32_t number) {
  if (number < 64) {
    d_ += static_cast<char>(171 + number);
  } else {
    d_ += static_cast<char>(235);
    put(d_, number, 1);
  }
}

void DVI::setchar(int code) {
  // Codes below 128 are commands in themselves; higher ones need the set1 prefix.
  if (code >= 128) d_ += static_cast<char>(128);
  d_ += static_cast<char>(code);
}

void DVI::putchar(int code) {
  d_ += static_cast<char>(133);
  d_ += static_cast<char>(code);
}

void DVI::rule(int32_t height, int32_t width, bool set) {
  d_ += static_cast<char>(set ? 132 : 137);
  put(d_, height, 4);
  put(d_, width, 4);
}

void DVI::right(int32_t sp) {
  d_ += static_cast<char>(146);
  put(d_, sp, 4);
}

void DVI::down(int32_t sp) {
  d_ += static_cast<char>(160);
  put(d_, sp, 4);
}

void DVI::push() { d_ += static_cast<char>(141); }
void DVI::pop() { d_ += static_cast<char>(142); }

void DVI::special(const std::string& text) {
  if (text.size() < 256) {
    d_ += static_cast<char>(239);
    d_ += static_cast<char>(text.size());
  } else {
    d_ += static_cast<char>(242);
    put(d_, static_cast<int32_t>(text.size()), 4);
  }
  d_ += text;
}

void DVI::byte(int b) { d_ += static_cast<char>(b); }
void DVI::quad(int32_t v) { put(d_, v, 4); }

std::string DVI::bytes() {
  std::string out = d_;
  // The offset of the post byte, which the trailer points back to.
  int32_t post = static_cast<int32_t>(out.size());
  out += static_cast<char>(248);
  put(out, lastbop_, 4);
  put(out, kNum, 4);
  put(out, kDen, 4);
  put(out, mag_, 4);
  put(out, 0, 4);
  put(out, 0, 4);
  put(out, 10, 2);
  put(out, pages_, 2);
  out += defs_;
  out += static_cast<char>(249);
  put(out, post, 4);
  out += static_cast<char>(2);
  // Four to seven fill bytes bring the length to a multiple of four: 101 bytes take 7 and become
  // 108.
  out += std::string(4 + (4 - out.size() % 4) % 4, static_cast<char>(223));
  return out;
}

double SpPerPixel(int dpi) { return 72.27 * 65536.0 / dpi; }

}  // namespace DVIBuilder
