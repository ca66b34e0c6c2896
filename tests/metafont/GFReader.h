// The GF files the engine writes, read for the tests through the GF
// reader of the format layer into characters (black pixels by column and
// row), specials and the postamble, with the framing checked as the
// engine writes it: specials only between characters, the post pointer
// found from the end as well as in order, four to seven bytes 223 and a
// length that is a multiple of four.
#pragma once
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/GFDecoder.h"

namespace GFReader {

struct Char {
  int32_t code = 0, backpointer = -1;
  int32_t minm = 0, maxm = 0, minn = 0, maxn = 0;
  bool shortboc = false;
  std::set<std::pair<int32_t, int32_t>> black;  // (m, n)
  std::vector<std::string> specials;            // before the character
  std::vector<int32_t> numspecials;
  size_t offset = 0;     // of its boc
  size_t bocstart = 0;   // position after the previous eoc (or the preamble)
  std::vector<uint8_t> rowbytes;  // the commands between boc and eoc
};
struct Loc {
  int32_t code, dx, dy, width, pointer;
  bool shortform;
};
struct Font {
  std::string comment;
  std::vector<Char> chars;
  std::vector<std::string> trailingspecials;
  int32_t designsize = 0, checksum = 0, hppp = 0, vppp = 0;
  int32_t minm = 0, maxm = 0, minn = 0, maxn = 0;
  std::vector<Loc> locs;
  size_t trailing223 = 0;
};

namespace detail {

using GFDecoder::Visitor;

inline void Expect(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("bad " + what);
}

// The specials before a character.
struct Specials : Visitor {
  Char& c;
  explicit Specials(Char& ch) : c(ch) {}
  void Xxx(const GFDecoder::Special& s) { c.specials.emplace_back(s.text.begin(), s.text.end()); }
  void Yyy(int32_t v) { c.numspecials.push_back(v); }
};

// A character's black pixels, from its top row down.
struct Pixels : Visitor {
  Char& c;
  int32_t m, n;
  bool black = false;
  size_t eoc = 0;
  explicit Pixels(Char& ch) : c(ch), m(ch.minm), n(ch.maxn) {}
  void Paint(int32_t d) {
    if (black)
      for (int32_t k = 0; k < d; ++k) c.black.insert({m + k, n});
    m += d;
    black = !black;
  }
  void Skip(int32_t d) {
    n -= 1 + d;
    m = c.minm;
    black = false;
  }
  void NewRow(int32_t d) {
    --n;
    m = c.minm + d;
    black = true;
  }
  void Begin(uint8_t op, size_t at) {
    if (op == GFFormat::kEoc) eoc = at;
  }
  void Xxx(const GFDecoder::Special&) { throw std::runtime_error("a special in a character"); }
  void Yyy(int32_t) { throw std::runtime_error("a numeric special in a character"); }
};

struct Locators : Visitor {
  Font& f;
  explicit Locators(Font& font) : f(font) {}
  void CharLoc(const GFDecoder::Locator& l) {
    f.locs.push_back({l.code, l.dx, l.dy, l.width, l.pointer, l.small});
  }
};

}  // namespace detail

inline Font Read(const std::vector<uint8_t>& bytes) {
  using namespace GFFormat;
  using detail::Expect;
  ByteReader::Cursor in(bytes);
  Font f;
  GFDecoder::CheckPreamble(in);
  auto comment = GFDecoder::ReadComment(in);
  f.comment.assign(comment.begin(), comment.end());
  for (;;) {
    Char c;
    c.bocstart = in.pos();
    detail::Specials specials(c);
    uint8_t op = GFDecoder::DecodeBetween(in, specials);
    c.offset = in.pos() - 1;
    if (op == kPost) {
      f.trailingspecials = c.specials;
      break;
    }
    Expect(op == kBoc || op == kBoc1, GFDecoder::CommandName(op) + " between characters");
    GFDecoder::Boc boc = GFDecoder::ReadBoc(in, op);
    c.shortboc = boc.small;
    c.code = boc.code;
    c.backpointer = boc.back;
    c.minm = boc.minm;
    c.maxm = boc.maxm;
    c.minn = boc.minn;
    c.maxn = boc.maxn;
    const size_t start = in.pos();
    detail::Pixels pixels(c);
    GFDecoder::DecodeChar(in, pixels);
    c.rowbytes.assign(bytes.begin() + long(start), bytes.begin() + long(pixels.eoc));
    f.chars.push_back(std::move(c));
  }
  const size_t postat = in.pos() - 1;
  GFDecoder::Post post = GFDecoder::ReadPost(in);
  f.designsize = post.designsize;
  f.checksum = post.checksum;
  f.hppp = post.hppp;
  f.vppp = post.vppp;
  f.minm = post.minm;
  f.maxm = post.maxm;
  f.minn = post.minn;
  f.maxn = post.maxn;
  detail::Locators locators(f);
  uint8_t op = GFDecoder::DecodeLocators(in, locators);
  Expect(op == kPostPost, GFDecoder::CommandName(op) + " in the postamble");
  GFDecoder::PostPost end = GFDecoder::ReadPostPost(in);
  Expect(end.post == int32_t(postat), "post pointer");
  Expect(end.id == kGFId, "id");
  f.trailing223 = GFDecoder::ReadSignature(in);
  Expect(GFDecoder::FindPostamble(bytes).post == int32_t(postat), "post pointer found from the end");
  Expect(bytes.size() % 4 == 0, "length");
  Expect(f.trailing223 >= 4 && f.trailing223 <= 7, "trailer count");
  return f;
}

}  // namespace GFReader
