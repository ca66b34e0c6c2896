#include "tests/util/DviWalker.h"

#include <fstream>
#include <iterator>

namespace TestUtil {

namespace {

class Input {
 public:
  explicit Input(const std::vector<uint8_t>& bytes) : b_(bytes) {}
  bool bad = false;
  size_t pos = 0;
  uint64_t Unsigned(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos >= b_.size()) {
        bad = true;
        return 0;
      }
      v = v * 256 + b_[pos++];
    }
    return v;
  }
  int64_t Signed(int n) {
    uint64_t u = Unsigned(n);
    uint64_t sign = uint64_t(1) << (8 * n - 1);
    return (u & sign) ? int64_t(u) - int64_t(sign << 1) : int64_t(u);
  }
  std::string Text(size_t n) {
    if (pos + n > b_.size()) {
      bad = true;
      return {};
    }
    std::string s(b_.begin() + long(pos), b_.begin() + long(pos + n));
    pos += n;
    return s;
  }
  size_t size() const { return b_.size(); }
  uint8_t At(size_t k) const { return b_[k]; }

 private:
  const std::vector<uint8_t>& b_;
};

struct Registers {
  int64_t h = 0, v = 0, w = 0, x = 0, y = 0, z = 0;
};

class Walker {
 public:
  Walker(const std::vector<uint8_t>& bytes,
         const std::function<DviWidths(const DviFontDef&)>& widths)
      : in_(bytes), widths_(widths) {}
  DviDoc Walk();

 private:
  void Fail(const std::string& why) {
    if (doc_.error.empty()) doc_.error = why + " at byte " + std::to_string(in_.pos);
  }
  DviFontDef ReadFontDef(int n);
  void PageCommand(DviOp& c);

  Input in_;
  std::function<DviWidths(const DviFontDef&)> widths_;
  DviDoc doc_;
  std::map<int32_t, DviFontDef> fonts_;
  std::map<int32_t, DviWidths> metrics_;
  DviPage* page_ = nullptr;
  Registers r_;
  std::vector<Registers> stack_;
  int32_t font_ = -1;
};

DviFontDef Walker::ReadFontDef(int n) {
  DviFontDef d;
  d.number = int32_t(in_.Unsigned(n));
  d.check = uint32_t(in_.Unsigned(4));
  d.size = int32_t(in_.Signed(4));
  d.dsize = int32_t(in_.Signed(4));
  size_t a = in_.Unsigned(1), l = in_.Unsigned(1);
  d.area = in_.Text(a);
  d.name = in_.Text(l);
  return d;
}

void Walker::PageCommand(DviOp& c) {
  uint8_t op = c.op;
  auto setchar = [&](int code, bool move) {
    if (font_ < 0) Fail("character without a font");
    page_->chars.push_back({font_, code, r_.h, r_.v});
    if (move) {
      auto it = metrics_[font_].find(code);
      if (it != metrics_[font_].end()) r_.h += it->second;
    }
  };
  auto rule = [&](bool move) {
    int64_t a = in_.Signed(4), b = in_.Signed(4);
    c.args = {a, b};
    page_->rules.push_back({r_.h, r_.v, a, b});
    if (move) r_.h += b;
  };
  auto move = [&](int64_t* reg, int64_t* pos, int first) {
    int n = op - first;
    if (n > 0) {
      int64_t d = in_.Signed(n);
      c.args = {d};
      if (reg) *reg = d;
      *pos += d;
    } else {
      *pos += *reg;
    }
  };
  if (op <= 127) {
    setchar(op, true);
  } else if (op <= 131) {
    int code = int(in_.Unsigned(op - 127));
    c.args = {code};
    setchar(code, true);
  } else if (op == 132) {
    rule(true);
  } else if (op <= 136) {
    int code = int(in_.Unsigned(op - 132));
    c.args = {code};
    setchar(code, false);
  } else if (op == 137) {
    rule(false);
  } else if (op == 138) {
  } else if (op == 141) {
    stack_.push_back(r_);
    page_->maxdepth = std::max(page_->maxdepth, int(stack_.size()));
  } else if (op == 142) {
    if (stack_.empty()) return Fail("pop without push");
    r_ = stack_.back();
    stack_.pop_back();
  } else if (op >= 143 && op <= 146) {
    int64_t d = in_.Signed(op - 142);
    c.args = {d};
    r_.h += d;
  } else if (op >= 147 && op <= 151) {
    move(&r_.w, &r_.h, 147);
  } else if (op >= 152 && op <= 156) {
    move(&r_.x, &r_.h, 152);
  } else if (op >= 157 && op <= 160) {
    int64_t d = in_.Signed(op - 156);
    c.args = {d};
    r_.v += d;
  } else if (op >= 161 && op <= 165) {
    move(&r_.y, &r_.v, 161);
  } else if (op >= 166 && op <= 170) {
    move(&r_.z, &r_.v, 166);
  } else if (op >= 171 && op <= 238) {
    font_ = op <= 234 ? op - 171 : int32_t(in_.Unsigned(op - 234));
    c.args = {font_};
    if (!fonts_.count(font_)) Fail("font " + std::to_string(font_) + " not defined");
  } else if (op >= 239 && op <= 242) {
    size_t n = in_.Unsigned(op - 238);
    c.args = {int64_t(n)};
    in_.Text(n);
  } else if (op >= 243 && op <= 246) {
    DviFontDef d = ReadFontDef(op - 242);
    doc_.defs.push_back(d);
    fonts_[d.number] = d;
    metrics_[d.number] = widths_(d);
  } else {
    Fail("undefined command " + std::to_string(op) + " on a page");
  }
}

DviDoc Walker::Walk() {
  if (in_.Unsigned(1) != 247 || in_.Unsigned(1) != 2) {
    Fail("no preamble");
    return doc_;
  }
  doc_.num = int32_t(in_.Signed(4));
  doc_.den = int32_t(in_.Signed(4));
  doc_.mag = int32_t(in_.Signed(4));
  doc_.comment = in_.Text(in_.Unsigned(1));
  int64_t lastbop = -1;
  for (;;) {
    if (in_.bad || !doc_.error.empty()) break;
    DviOp c;
    c.offset = int64_t(in_.pos);
    c.op = uint8_t(in_.Unsigned(1));
    if (in_.bad) break;
    if (page_) {
      if (c.op == 140) {
        if (!stack_.empty()) Fail("page ends with pushes open");
        page_->ops.push_back(c);
        page_ = nullptr;
        continue;
      }
      if (c.op == 139 || c.op >= 247) Fail("command " + std::to_string(c.op) + " inside a page");
      PageCommand(c);
      page_->ops.push_back(c);
      continue;
    }
    if (c.op == 139) {
      doc_.pages.emplace_back();
      page_ = &doc_.pages.back();
      page_->offset = c.offset;
      for (int32_t& k : page_->count) k = int32_t(in_.Signed(4));
      page_->back = in_.Signed(4);
      if (page_->back != lastbop) Fail("wrong back pointer of a page");
      lastbop = c.offset;
      page_->ops.push_back(c);
      r_ = Registers{};
      stack_.clear();
      font_ = -1;
    } else if (c.op >= 243 && c.op <= 246) {
      DviFontDef d = ReadFontDef(c.op - 242);
      doc_.defs.push_back(d);
      fonts_[d.number] = d;
      metrics_[d.number] = widths_(d);
    } else if (c.op == 138) {
    } else if (c.op == 248) {
      doc_.post = c.offset;
      break;
    } else {
      Fail("command " + std::to_string(c.op) + " between pages");
    }
  }
  if (!doc_.error.empty()) return doc_;
  if (doc_.post < 0) {
    Fail("no postamble");
    return doc_;
  }
  doc_.lastbop = in_.Signed(4);
  if (doc_.lastbop != lastbop) Fail("post does not point at the last page");
  if (in_.Signed(4) != doc_.num || in_.Signed(4) != doc_.den || in_.Signed(4) != doc_.mag)
    Fail("postamble differs from the preamble");
  doc_.maxv = in_.Signed(4);
  doc_.maxh = in_.Signed(4);
  doc_.stackdepth = int(in_.Unsigned(2));
  doc_.totalpages = int(in_.Unsigned(2));
  if (doc_.totalpages != int(doc_.pages.size())) Fail("wrong page count");
  for (const DviPage& p : doc_.pages)
    if (p.maxdepth > doc_.stackdepth) Fail("stack deeper than the postamble says");
  for (;;) {
    uint8_t op = uint8_t(in_.Unsigned(1));
    if (in_.bad) break;
    if (op == 138) continue;
    if (op >= 243 && op <= 246) {
      DviFontDef d = ReadFontDef(op - 242);
      doc_.postdefs.push_back(d);
      auto it = fonts_.find(d.number);
      if (it != fonts_.end() && !(it->second == d)) Fail("font definitions differ");
      continue;
    }
    if (op != 249) Fail("no post_post");
    break;
  }
  for (const auto& [k, d] : fonts_) {
    bool found = false;
    for (const DviFontDef& p : doc_.postdefs) found = found || p.number == k;
    if (!found) Fail("font " + std::to_string(k) + " missing in the postamble");
  }
  if (in_.Signed(4) != doc_.post) Fail("post_post does not point at post");
  if (in_.Unsigned(1) != 2) Fail("wrong id byte");
  if (in_.bad) Fail("file ends early");
  size_t k = in_.pos;
  for (; k < in_.size(); ++k)
    if (in_.At(k) != 223) Fail("padding is not 223");
  doc_.padding = int(in_.size() - in_.pos);
  if (doc_.padding < 4) Fail("fewer than four bytes 223");
  if (in_.size() % 4 != 0) Fail("length is not a multiple of 4");
  return doc_;
}

}  // namespace

std::string DviPage::Text(int32_t f) const {
  std::string s;
  for (const DviChar& c : chars)
    if (c.font == f) s += char(c.code);
  return s;
}

DviWidths TfmWidths(const std::string& path, int32_t size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DviWidths out;
  if (b.size() < 24) return out;
  auto half = [&](size_t k) { return int(b[2 * k] * 256 + b[2 * k + 1]); };
  int lh = half(1), bc = half(2), ec = half(3), nw = half(4);
  size_t info = 24 + 4 * size_t(lh);
  size_t widths = info + 4 * size_t(ec - bc + 1);
  if (widths + 4 * size_t(nw) > b.size()) return out;
  int64_t z = size, beta = 16, alpha = 16 * int64_t(size);
  while (z >= (1 << 23)) {
    z /= 2;
    beta /= 2;
  }
  for (int c = bc; c <= ec; ++c) {
    int wi = b[info + 4 * size_t(c - bc)];
    if (wi == 0) continue;
    const uint8_t* q = &b[widths + 4 * size_t(wi)];
    int64_t sw = (((q[3] * z) / 256 + q[2] * z) / 256 + q[1] * z) / beta;
    out[c] = int32_t(q[0] == 255 ? sw - alpha : sw);
  }
  return out;
}

DviDoc ReadDvi(const std::vector<uint8_t>& bytes,
               const std::function<DviWidths(const DviFontDef&)>& widths) {
  return Walker(bytes, widths).Walk();
}

}  // namespace TestUtil
