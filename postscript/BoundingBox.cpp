/*
 * Works out a page's bounding box by running through its commands without drawing anything. findbb
 * hands a fresh Pass to decodepage; the Pass follows the position in DVI units and widens its box
 * for each character, rule and figure special that gives a box. Character boxes come from the
 * font's TFM file, read when the font is first selected in that pass. findbb then converts the
 * result to PostScript points, adds the margin and the page offsets, and puts the file position
 * back.
 */
#include "postscript/BoundingBox.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "postscript/DVIInput.h"
#include "postscript/FontFiles.h"
#include "postscript/Specials.h"
#include "support/TFMFormat.h"

namespace BoundingBox {

using DVIPS::State;
using DVIPS::format;
using namespace DVIInput;

namespace {

constexpr int kStackSize = 100;
constexpr double kPointsSp = 4736286.72;  // 72.27 x 65536: scaled points an inch
constexpr double kEmpty = 1e9;

// A character's box: left offset, minus its depth, right edge, height.
struct CharBox {
  // Offsets from the character's reference point. As v grows downwards, v - height is the top edge
  // and v - negdepth the bottom one.
  int32_t left = 0, negdepth = 0, right = 0, height = 0;
  int32_t width = 0;  // the advance of a set command
};
using FontBoxes = std::array<CharBox, 256>;

// The boxes of a font's characters from its metric file: heights and
// depths as the file gives them, widths as the font descriptor, slanted
// by the font's slant.
FontBoxes tfmboxes(State& s, const DVIPS::fontdesc* f) {
  FontBoxes boxes{};
  // A font without a usable name or metric file keeps all-zero boxes: its characters count as
  // points and do not advance the position.
  if (!FontFiles::usablename(f->name)) return boxes;
  std::string fname = std::string(f->name) + ".tfm";
  DVIPS::File file = FontFiles::search(s, *f->area ? std::string(f->area) : s.tfmpath, fname);
  if (!file) return boxes;
  std::vector<unsigned char> d = FontFiles::readfile(s, file.get(), "! Bad TFM file " + fname + ": too large");
  auto unreadable = [&](const char* what) {
    DVIPS::error(s, format("Bad TFM file %s: %s; its characters have no box", fname.c_str(), what).c_str());
    // Returns a new empty set, so boxes filled in before the error are dropped too.
    return FontBoxes{};
  };
  try {
    using TFMFormat::Table;
    const TFMFormat::Font tfm(d);
    // A checksum of 0 on either side means there is nothing to compare. After a mismatch the boxes
    // are still used.
    uint32_t checksum = tfm.CheckSum();
    if (checksum != 0 && f->checksum != 0 && checksum != f->checksum)
      DVIPS::error(s, format("Checksum mismatch in %s", f->name).c_str());
    auto scaled = [&](Table t, int i) { return TFMFormat::ScaleFixWord(tfm.At(t, i).Fix(), f->scaledsize); };
    const int32_t slant = tfm.At(Table::kParam, 0).Fix();
    for (int32_t code = tfm.sizes().bc; code <= tfm.sizes().ec; ++code) {
      TFMFormat::Word info = tfm.CharInfo(code);
      // In a TFM file a width index of 0 marks a character the font does not have.
      if (info.WidthIndex() == 0) continue;
      // An index beyond its table reads as a zero word.
      CharBox& b = boxes[static_cast<size_t>(code)];
      b.height = scaled(Table::kHeight, info.HeightIndex());
      b.negdepth = -scaled(Table::kDepth, info.DepthIndex());
      b.right = b.width = scaled(Table::kWidth, info.WidthIndex());
      // The slant moves the top edge right and the part below the baseline left: with slant 0.25,
      // height 8 and depth 4, left becomes -1 and right the width plus 2. The advance is
      // unchanged.
      if (slant != 0) {
        b.left += TFMFormat::ScaleFixWord(slant, b.negdepth);
        b.right += TFMFormat::ScaleFixWord(slant, b.height);
      }
    }
  } catch (const TFMFormat::Font::Bad& e) {
    return unreadable(e.what());
  } catch (const ByteReader::Truncated& e) {
    return unreadable(e.what());
  }
  return boxes;
}

class Pass : public DVIDecoder::Visitor {
 public:
  explicit Pass(State& s) : s_(s) {}

  void Char(uint32_t code, bool move) { character(static_cast<int32_t>(code), move); }
  void Rule(int32_t a, int32_t b, bool move) {
    // A rule with a side of zero or less marks nothing, but it still moves the position by its
    // width.
    if (a > 0 && b > 0)
      grow(static_cast<double>(r_.h), static_cast<double>(r_.v) - a, static_cast<double>(r_.h) + b,
           static_cast<double>(r_.v));
    if (move) r_.h += b;
  }
  void Push() {
    if (sp_ >= kStackSize) DVIPS::error(s_, "! Out of stack space");
    stack_[sp_++] = r_;
  }
  void Pop() {
    if (sp_ == 0) DVIPS::error(s_, "! More pops than pushes");
    r_ = stack_[--sp_];
  }
  void Move(const DVIDecoder::Motion& m) { (m.down ? r_.v : r_.h) += r_.sp.Apply(m); }
  void Font(int32_t n) { selectfont(n); }
  void Special(Specials::Text text) { special(text); }
  [[noreturn]] void Other(uint8_t, size_t) {
    DVIPS::error(s_, "! synch");
    throw DVIPS::Failure{};
  }

  // Because v grows downwards, lly ends up as the top of the page's marks and ury as the bottom.
  // The crossed starting values let the first grow set all four.
  double llx = kEmpty, lly = kEmpty, urx = -kEmpty, ury = -kEmpty;

 private:
  // What push saves and pop restores. The font is kept outside, as DVI's push and pop leave it
  // alone.
  struct Registers {
    int64_t h = 0, v = 0;
    DVIDecoder::Spacing sp;
  };

  void grow(double x0, double y0, double x1, double y1) {
    llx = std::min(llx, x0);
    lly = std::min(lly, y0);
    urx = std::max(urx, x1);
    ury = std::max(ury, y1);
  }

  void selectfont(int32_t n) {
    if (n < 0 || n > 255 || !s_.baseFonts[n]) DVIPS::error(s_, "! no font selected");
    font_ = n;
    if (!boxes_.count(n)) boxes_[n] = tfmboxes(s_, s_.baseFonts[n]);
  }

  void character(int32_t code, bool move) {
    if (font_ < 0) DVIPS::error(s_, "! Bad DVI file: no font selected");
    CharBox b;
    // A code outside 0 to 255 keeps the empty box, so only the reference point is counted.
    if (code >= 0 && code < 256) b = boxes_[font_][static_cast<size_t>(code)];
    grow(static_cast<double>(r_.h) + b.left, static_cast<double>(r_.v) - b.height, static_cast<double>(r_.h) + b.right,
         static_cast<double>(r_.v) - b.negdepth);
    if (move) r_.h += b.width;
  }

  void special(Specials::Text text) {
    double box[4];
    if (!Specials::bbdospecial(s_, text, box)) return;
    // PostScript points in a DVI unit; dividing the figure's box by it gives DVI units. With TeX's
    // usual units at magnification 1000, 1 / g is about 65782.
    double g = s_.num * 72.0 / s_.den * s_.mag / 254000000.0;
    grow(static_cast<double>(r_.h) + box[0] / g, static_cast<double>(r_.v) - box[3] / g,
         static_cast<double>(r_.h) + box[2] / g, static_cast<double>(r_.v) - box[1] / g);
  }

  State& s_;
  Registers r_;
  Registers stack_[kStackSize];
  int sp_ = 0;
  int32_t font_ = -1;
  std::map<int32_t, FontBoxes> boxes_;
};

}  // namespace

std::string findbb(State& s, long pos) {
  long saved = tell(s);
  seek(s, pos);
  Pass pass(s);
  decodepage(s, pass);
  seek(s, saved);
  // PostScript points of a DVI unit, and the page's inch, point, offsets
  // and height (nine inches from the TeX origin on a letter page).
  const double g = s.num * 72.0 / s.den * s.mag / 254000000.0;
  const double inch = 72 / g, point = 1 / g;
  const double ho = 72 * s.hoff / kPointsSp, vo = 72 * s.voff / kPointsSp;
  const double height = 792 / g - 2 * inch;
  // The TeX origin lies an inch in from the left, so marks starting at h = 0 give 72 - 1 = 71 when
  // hoff is 0.
  double left = std::floor((pass.llx + inch - point) * g + ho + 0.5);
  // The vertical axis is turned over here: marks reaching up to v = 0 give 648 + 72 + 1 = 721 when
  // voff is 0.
  double top = std::floor((std::trunc(height - pass.lly) + inch + point) * g - vo + 0.5);
  double right = std::floor((pass.urx + inch + point) * g + ho + 0.5);
  double bottom = std::floor((std::trunc(height - pass.ury) + inch - point) * g - vo + 0.5);
  // A page without marks has crossed edges and ends here. The comparisons are written negated so
  // that a NaN is caught as well.
  if (!(left < right) || !(bottom < top) || std::fabs(left) > 1e9 || std::fabs(top) > 1e9 ||
      std::fabs(right) > 1e9 || std::fabs(bottom) > 1e9)
    return "72 72 72 72";
  return format("%.0f %.0f %.0f %.0f", left, bottom, right, top);
}

}  // namespace BoundingBox
