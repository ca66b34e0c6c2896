/*
 * Plays a DVI file and records what it does in a DviDoc. Walker is the visitor that DVIDecoder
 * calls back for each command: Walk reads the preamble, Pages plays the pages, and Postamble
 * compares the closing data with what the pages showed. All three advance the same cursor, so they
 * must run in that order. The first problem found is kept as the document's error, and the parts
 * read until then are still returned.
 */
#include "tests/util/DviWalker.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "support/DVIDecoder.h"
#include "support/TFMFormat.h"

namespace TestUtil {

namespace {

using ByteReader::Cursor;

// Push and pop save and restore this as a whole, so the remembered spacing amounts return together
// with the position.
struct Registers {
  int64_t h = 0, v = 0;
  DVIDecoder::Spacing sp;
};

DviFontDef Def(const DVIDecoder::FontDef& d) {
  return {d.number, d.checksum, d.scaledsize, d.designsize, d.Area(), d.Name()};
}

// Holds references to the caller's bytes, which must outlive it. The callbacks write through page_
// and op_, which Pages sets before each step.
class Walker : public DVIDecoder::Visitor {
 public:
  Walker(const std::vector<uint8_t>& bytes,
         const std::function<DviWidths(const DviFontDef&)>& widths)
      : bytes_(bytes), in_(bytes), widths_(widths) {}
  DviDoc Walk();

  // The page's commands, as the decoder hands them over.
  void Char(uint32_t code, bool move) {
    // Below set1 the opcode is the character itself, so args stays empty: code 65 is just op 65,
    // while code 200 is op 128 with args {200}.
    if (op_->op >= DVIFormat::kSet1) op_->args = {int64_t(code)};
    if (font_ < 0) Fail("character without a font");
    page_->chars.push_back({font_, int(code), r_.h, r_.v});
    if (move) {
      // A character without a known width is still recorded but leaves h where it is.
      auto it = metrics_[font_].find(int(code));
      if (it != metrics_[font_].end()) r_.h += it->second;
    }
  }
  void Rule(int32_t a, int32_t b, bool move) {
    op_->args = {a, b};
    page_->rules.push_back({r_.h, r_.v, a, b});
    if (move) r_.h += b;
  }
  void Push() {
    stack_.push_back(r_);
    page_->maxdepth = std::max(page_->maxdepth, int(stack_.size()));
  }
  void Pop() {
    if (stack_.empty()) return Fail("pop without push");
    r_ = stack_.back();
    stack_.pop_back();
  }
  void Move(const DVIDecoder::Motion& m) {
    // Commands such as w0 carry no amount and keep args empty, yet they still move by the
    // remembered distance that Apply returns.
    if (m.given) op_->args = {m.amount};
    (m.down ? r_.v : r_.h) += r_.sp.Apply(m);
  }
  void Font(int32_t n) {
    font_ = n;
    op_->args = {font_};
    if (!fonts_.count(font_)) Fail("font " + std::to_string(font_) + " not defined");
  }
  void Special(std::span<const uint8_t> text) {
    if (!op_) return Fail("special outside a page");
    op_->args = {int64_t(text.size())};
  }
  void Define(const DVIDecoder::FontDef& f) {
    DviFontDef d = Def(f);
    if (post_) {
      // In the postamble a definition is only compared with the one the pages used. Before that, a
      // repeated number replaces both the definition and its widths.
      doc_.postdefs.push_back(d);
      auto it = fonts_.find(d.number);
      if (it != fonts_.end() && !(it->second == d)) Fail("font definitions differ");
      return;
    }
    doc_.defs.push_back(d);
    fonts_[d.number] = d;
    metrics_[d.number] = widths_(d);
  }
  void Eop() {
    if (!stack_.empty()) Fail("page ends with pushes open");
  }
  void Other(uint8_t op, size_t) { Fail("command " + std::to_string(op) + " inside a page"); }

 private:
  // Later failures do not overwrite the first message. The position is where the cursor stands
  // now, usually just past the offending bytes. Setting stop ends the loop in Pages, while
  // Postamble carries on and fills in its remaining fields.
  void Fail(const std::string& why) {
    if (doc_.error.empty()) doc_.error = why + " at byte " + std::to_string(in_.pos());
    stop = true;
  }
  void Pages();
  void Postamble();

  const std::vector<uint8_t>& bytes_;
  Cursor in_;
  std::function<DviWidths(const DviFontDef&)> widths_;
  DviDoc doc_;
  std::map<int32_t, DviFontDef> fonts_;
  std::map<int32_t, DviWidths> metrics_;
  // Points into doc_.pages, which can move when a page is added, so it is set anew after each
  // emplace_back.
  DviPage* page_ = nullptr;
  // Null outside a page, which is how Special notices text in the wrong place.
  DviOp* op_ = nullptr;
  bool post_ = false;
  // Starts at -1 because the first page's back pointer has to be -1.
  int64_t lastbop_ = -1;
  Registers r_;
  std::vector<Registers> stack_;
  int32_t font_ = -1;
};

// The pages up to the postamble, each played command by command.
void Walker::Pages() {
  for (;;) {
    op_ = nullptr;
    uint8_t op = DVIDecoder::DecodeBetween(in_, *this);
    if (stop) return;
    // The opcode has just been read, so the command began one byte back.
    size_t at = in_.pos() - 1;
    if (op == DVIFormat::kPost) {
      doc_.post = int64_t(at);
      return;
    }
    if (op != DVIFormat::kBop) return Fail("command " + std::to_string(op) + " between pages");
    doc_.pages.emplace_back();
    page_ = &doc_.pages.back();
    page_->offset = int64_t(at);
    DVIDecoder::Bop b = DVIDecoder::ReadBop(in_);
    std::copy(std::begin(b.counts), std::end(b.counts), page_->count);
    page_->back = b.back;
    page_->ops.push_back({op, int64_t(at), {}});
    if (page_->back != lastbop_) return Fail("wrong back pointer of a page");
    lastbop_ = int64_t(at);
    // Position, spacing, stack and font do not carry over from one page to the next.
    r_ = Registers{};
    stack_.clear();
    font_ = -1;
    bool more = true;
    while (more && !stop) {
      // Notes the opcode before Step consumes it, so that the callback can add its arguments. At
      // the end of the bytes, index 0 merely keeps the access in range.
      page_->ops.push_back({bytes_[in_.pos() < bytes_.size() ? in_.pos() : 0], int64_t(in_.pos()), {}});
      op_ = &page_->ops.back();
      more = DVIDecoder::Step(in_, *this);
    }
    if (stop) return;
  }
}

void Walker::Postamble() {
  DVIDecoder::Post p = DVIDecoder::ReadPost(in_);
  doc_.lastbop = p.lastbop;
  if (doc_.lastbop != lastbop_) Fail("post does not point at the last page");
  if (p.num != doc_.num || p.den != doc_.den || p.mag != doc_.mag)
    Fail("postamble differs from the preamble");
  doc_.maxv = p.maxv;
  doc_.maxh = p.maxh;
  doc_.stackdepth = p.stackdepth;
  doc_.totalpages = p.pages;
  if (doc_.totalpages != int(doc_.pages.size())) Fail("wrong page count");
  for (const DviPage& pg : doc_.pages)
    if (pg.maxdepth > doc_.stackdepth) Fail("stack deeper than the postamble says");
  // Must be set before the next decoding call, so that Define treats the definitions there as the
  // postamble's.
  post_ = true;
  op_ = nullptr;
  uint8_t op = DVIDecoder::DecodeBetween(in_, *this);
  if (op != DVIFormat::kPostPost) Fail("no post_post");
  // Define has compared the contents of fonts present in both places; this finds those the
  // postamble leaves out.
  for (const auto& [k, d] : fonts_) {
    bool found = false;
    for (const DviFontDef& q : doc_.postdefs) found = found || q.number == k;
    if (!found) Fail("font " + std::to_string(k) + " missing in the postamble");
  }
  if (in_.Signed(4, "the post pointer of post_post") != doc_.post) Fail("post_post does not point at post");
  if (in_.Byte("the identification byte of post_post") != DVIFormat::kId) Fail("wrong id byte");
  size_t k = in_.pos();
  for (; k < bytes_.size(); ++k)
    if (bytes_[k] != DVIFormat::kPadByte) Fail("padding is not 223");
  // Counts everything after the identification byte. If that byte ends at position 101, at least
  // four more give 105, and the next multiple of 4 is 108, so 7 bytes are expected.
  doc_.padding = int(bytes_.size() - in_.pos());
  if (doc_.padding < DVIFormat::kMinPadding) Fail("fewer than four bytes 223");
  if (bytes_.size() % 4 != 0) Fail("length is not a multiple of 4");
}

DviDoc Walker::Walk() {
  try {
    if (in_.Byte("the preamble") != DVIFormat::kPre) {
      Fail("no preamble");
      return doc_;
    }
    DVIDecoder::Preamble pre = DVIDecoder::ReadPreamble(in_);
    if (pre.id != DVIFormat::kId) {
      Fail("no preamble");
      return doc_;
    }
    doc_.num = pre.num;
    doc_.den = pre.den;
    doc_.mag = pre.mag;
    doc_.comment.assign(pre.comment.begin(), pre.comment.end());
    Pages();
    if (!doc_.error.empty()) return doc_;
    if (doc_.post < 0) {
      Fail("no postamble");
      return doc_;
    }
    Postamble();
  } catch (const std::exception& e) {
    if (doc_.error.empty()) doc_.error = e.what();
  }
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
  try {
    const TFMFormat::Font font(b, TFMFormat::Table::kWidth);
    const TFMFormat::FixWordScaler scaler(size, TFMFormat::FixWordScaler::Alpha::kWholeSize);
    for (int c = font.sizes().bc; c <= font.sizes().ec; ++c)
      if (font.Exists(c)) out[c] = scaler.Scale(uint32_t(font.Width(c))).value_or(0);
  } catch (const std::runtime_error&) {
    // Drops the widths gathered before the error, so a damaged file gives no partial map.
    out.clear();
  }
  return out;
}

DviDoc ReadDvi(const std::vector<uint8_t>& bytes,
               const std::function<DviWidths(const DviFontDef&)>& widths) {
  return Walker(bytes, widths).Walk();
}

}  // namespace TestUtil
