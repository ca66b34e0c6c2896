// A small GF reader for the tests: decodes every command the engine
// writes into characters (black pixels by column and row), specials and
// the postamble, and checks the file's framing.
#pragma once
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& b) : b_(b) {}
  Font Read() {
    Font f;
    Expect(U(1) == 247, "pre");
    Expect(U(1) == 131, "id");
    f.comment = Str(U(1));
    Char pending;
    pending.bocstart = p_;
    for (;;) {
      size_t at = p_;
      int op = int(U(1));
      if (op == 239 || op == 241) {
        pending.specials.push_back(Str(U(op == 239 ? 1 : 3)));
      } else if (op == 243) {
        pending.numspecials.push_back(S(4));
      } else if (op == 67 || op == 68) {
        pending.offset = at;
        ReadChar(pending, op == 68);
        f.chars.push_back(pending);
        pending = Char();
        pending.bocstart = p_;
      } else if (op == 248) {
        f.trailingspecials = pending.specials;
        ReadPost(f, at);
        return f;
      } else {
        throw std::runtime_error("unexpected opcode " + std::to_string(op));
      }
    }
  }

 private:
  void Expect(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("bad ") + what);
  }
  uint32_t U(int n) {
    if (p_ + size_t(n) > b_.size()) throw std::runtime_error("past the end");
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) v = v << 8 | b_[p_++];
    return v;
  }
  int32_t S(int n) {
    uint32_t v = U(n);
    if (n < 4 && v >= (1u << (8 * n - 1))) return int32_t(v) - (1 << (8 * n));
    return int32_t(v);
  }
  std::string Str(uint32_t n) {
    std::string s;
    for (uint32_t k = 0; k < n; ++k) s += char(U(1));
    return s;
  }
  void ReadChar(Char& c, bool shortform) {
    c.shortboc = shortform;
    if (shortform) {
      c.code = int32_t(U(1));
      int32_t dm = int32_t(U(1));
      c.maxm = int32_t(U(1));
      int32_t dn = int32_t(U(1));
      c.maxn = int32_t(U(1));
      c.minm = c.maxm - dm;
      c.minn = c.maxn - dn;
    } else {
      c.code = S(4);
      c.backpointer = S(4);
      c.minm = S(4);
      c.maxm = S(4);
      c.minn = S(4);
      c.maxn = S(4);
    }
    int32_t m = c.minm, n = c.maxn;
    bool black = false;
    size_t start = p_;
    for (;;) {
      int op = int(U(1));
      int32_t d = -1;
      if (op < 64) d = op;
      else if (op == 64) d = int32_t(U(1));
      else if (op == 65) d = int32_t(U(2));
      else if (op == 69) break;
      else if (op == 70 || op == 71 || op == 72) {
        n -= 1 + (op == 70 ? 0 : int32_t(U(op - 70)));
        m = c.minm;
        black = false;
      } else if (op >= 74 && op <= 238) {
        --n;
        m = c.minm + op - 74;
        black = true;
      } else {
        throw std::runtime_error("bad opcode in a character " + std::to_string(op));
      }
      if (d >= 0) {
        if (black)
          for (int32_t k = 0; k < d; ++k) c.black.insert({m + k, n});
        m += d;
        black = !black;
      }
    }
    c.rowbytes.assign(b_.begin() + long(start), b_.begin() + long(p_ - 1));
  }
  void ReadPost(Font& f, size_t postat) {
    size_t lastp = U(4);
    (void)lastp;
    f.designsize = S(4);
    f.checksum = S(4);
    f.hppp = S(4);
    f.vppp = S(4);
    f.minm = S(4);
    f.maxm = S(4);
    f.minn = S(4);
    f.maxn = S(4);
    for (;;) {
      int op = int(U(1));
      if (op == 245) {
        Loc l{int32_t(U(1)), S(4), S(4), S(4), S(4), false};
        f.locs.push_back(l);
      } else if (op == 246) {
        int32_t c = int32_t(U(1));
        int32_t dm = int32_t(U(1));
        int32_t w = S(4);
        f.locs.push_back({c, dm * 65536, 0, w, S(4), true});
      } else if (op == 249) {
        Expect(U(4) == postat, "post pointer");
        Expect(U(1) == 131, "id");
        while (p_ < b_.size()) {
          Expect(U(1) == 223, "trailer");
          ++f.trailing223;
        }
        Expect(b_.size() % 4 == 0, "length");
        Expect(f.trailing223 >= 4 && f.trailing223 <= 7, "trailer count");
        return;
      } else {
        throw std::runtime_error("bad opcode in the postamble " + std::to_string(op));
      }
    }
  }

  const std::vector<uint8_t>& b_;
  size_t p_ = 0;
};

inline Font Read(const std::vector<uint8_t>& bytes) { return Reader(bytes).Read(); }

}  // namespace GFReader
