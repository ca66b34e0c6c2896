/*
 * Computes with pixel sets held as bands of spans. Shapes and set operations build their results
 * from top to bottom through AddBand, which drops empty bands and joins equal neighbours.
 * Equality, IsRect and Bounds rely on that form. The set operations share Combine, which cuts two
 * regions into common strips and leaves each strip's spans to CombineSpans; Inset is built from
 * shifted copies and those same operations.
 */
#include "platform/Region.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/Maths.h"

namespace Platform {

namespace {

using Span = Region::Span;
using Band = Region::Band;

// The spans of `a` and `b` combined by `keep`, which answers whether a
// piece inside a (first argument) and b (second) is in the result.
template <class Keep>
std::vector<Span> CombineSpans(const std::vector<Span>& a, const std::vector<Span>& b, Keep keep) {
  // Sweeps x over the edges of both lists; between two edges neither list changes, so one answer
  // of keep serves the whole piece. For {0,10} less {4,6} the pieces 0-4, 4-6 and 6-10 give {0,4}
  // and {6,10}. keep must refuse a piece outside both, since the sweep starts at INT_MIN.
  std::vector<Span> out;
  size_t i = 0, j = 0;
  int x = INT_MIN;
  while (i < a.size() || j < b.size()) {
    // The next edge of either list at or after x.
    int next = INT_MAX;
    bool inA = i < a.size() && a[i].left <= x;
    bool inB = j < b.size() && b[j].left <= x;
    if (i < a.size()) next = std::min(next, inA ? a[i].right : a[i].left);
    if (j < b.size()) next = std::min(next, inB ? b[j].right : b[j].left);
    if (keep(inA, inB) && x < next) {
      // Touching pieces are joined, so {0,5} united with {3,8} gives the single span {0,8} rather
      // than three.
      if (!out.empty() && out.back().right == x)
        out.back().right = next;
      else
        out.push_back({x, next});
    }
    x = next;
    if (i < a.size() && a[i].right <= x) ++i;
    if (j < b.size() && b[j].right <= x) ++j;
  }
  return out;
}

// A named empty list lets Combine bind a reference in both cases without copying spans.
const std::vector<Span> kNoSpans;

}  // namespace

Region::Region(const Rect& r) {
  if (!EmptyRect(r)) bands_.push_back({r.top, r.bottom, {{r.left, r.right}}});
}

Region Region::Box(int left, int top, int right, int bottom) {
  Region r;
  if (left < right && top < bottom) r.bands_.push_back({top, bottom, {{left, right}}});
  return r;
}

Region Region::Oval(const Rect& r) {
  if (EmptyRect(r)) return Region();
  double cx = (double(r.left) + r.right) / 2, cy = (double(r.top) + r.bottom) / 2;
  double rx = RectWidth(r) / 2.0, ry = RectHeight(r) / 2.0;
  std::vector<Span> rows;
  for (int y = r.top; y < r.bottom; ++y) {
    // Each row is measured at its pixel centres. In a 4 by 4 box the top row has dy = -0.75 and
    // half about 1.32, so the edges 0.68 and 3.32 round to the span {1,3}.
    double dy = (y + 0.5 - cy) / ry;
    double half = rx * Maths::Sqrt(std::max(0.0, 1 - dy * dy));
    rows.push_back({int(Maths::LRound(cx - half)), int(Maths::LRound(cx + half))});
  }
  return Rows(r.top, rows);
}

Region Region::Rows(int top, const std::vector<Span>& rows) {
  Region out;
  // An empty row still counts in k, so the rows below it keep their places.
  for (size_t k = 0; k < rows.size(); ++k)
    if (rows[k].left < rows[k].right) out.AddBand(top + int(k), top + int(k) + 1, {rows[k]});
  return out;
}

Rect Region::Bounds() const {
  if (bands_.empty()) return Rect{};
  int left = INT_MAX, right = INT_MIN;
  for (const Band& b : bands_) {
    left = std::min(left, b.spans.front().left);
    right = std::max(right, b.spans.back().right);
  }
  return MakeRect(left, bands_.front().top, right, bands_.back().bottom);
}

const Region::Band* Region::BandAt(int v) const {
  // Finds the first band ending below v. Its top must still be checked, as v may fall in a gap:
  // with bands 0-2 and 5-8, row 3 finds the second band and gives null.
  auto it = std::upper_bound(bands_.begin(), bands_.end(), v,
                             [](int y, const Band& b) { return y < b.bottom; });
  return it != bands_.end() && it->top <= v ? &*it : nullptr;
}

bool Region::Contains(int h, int v) const {
  const Band* b = BandAt(v);
  if (!b) return false;
  for (const Span& s : b->spans)
    if (h >= s.left && h < s.right) return true;
  return false;
}

bool Region::IsRect() const { return bands_.size() <= 1 && (bands_.empty() || bands_[0].spans.size() == 1); }

// Bands must arrive from top to bottom, because only the last one is looked at for joining.
void Region::AddBand(int top, int bottom, std::vector<Span>&& spans) {
  if (spans.empty() || top >= bottom) return;
  if (!bands_.empty() && bands_.back().bottom == top && bands_.back().spans == spans) {
    bands_.back().bottom = bottom;
    return;
  }
  bands_.push_back({top, bottom, std::move(spans)});
}

Region Region::Combine(const Region& other, Op op) const {
  auto keep = [op](bool a, bool b) {
    switch (op) {
      case Op::Union: return a || b;
      case Op::Difference: return a && !b;
      case Op::Intersection: return a && b;
      default: return a != b;
    }
  };
  // Between neighbouring edges no band of either region starts or ends. Bands 0-10 and 5-15 give
  // the strips 0-5, 5-10 and 10-15.
  std::vector<int> edges;
  for (const Band& b : bands_) edges.insert(edges.end(), {b.top, b.bottom});
  for (const Band& b : other.bands_) edges.insert(edges.end(), {b.top, b.bottom});
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  Region out;
  size_t i = 0, j = 0;
  for (size_t k = 0; k + 1 < edges.size(); ++k) {
    int top = edges[k], bottom = edges[k + 1];
    while (i < bands_.size() && bands_[i].bottom <= top) ++i;
    while (j < other.bands_.size() && other.bands_[j].bottom <= top) ++j;
    const auto& a = i < bands_.size() && bands_[i].top <= top ? bands_[i].spans : kNoSpans;
    const auto& b = j < other.bands_.size() && other.bands_[j].top <= top ? other.bands_[j].spans : kNoSpans;
    out.AddBand(top, bottom, CombineSpans(a, b, keep));
  }
  return out;
}

Region Region::Union(const Region& other) const { return Combine(other, Op::Union); }
Region Region::Difference(const Region& other) const { return Combine(other, Op::Difference); }
Region Region::Intersection(const Region& other) const { return Combine(other, Op::Intersection); }
Region Region::Xor(const Region& other) const { return Combine(other, Op::Xor); }

// All edges move by the same amount, so order and gaps stay as they were and nothing needs joining
// again.
Region Region::Offset(int dh, int dv) const {
  Region out = *this;
  for (Band& b : out.bands_) {
    b.top += dv;
    b.bottom += dv;
    for (Span& s : b.spans) {
      s.left += dh;
      s.right += dh;
    }
  }
  return out;
}

Region Region::Inset(int dh, int dv) const {
  // One pixel at a time: shrinking keeps the pixels whose neighbours on both
  // sides are inside, growing adds the neighbours of every pixel.
  Region out = *this;
  auto step = [&out](int dx, int dy, bool shrink) {
    Region a = out.Offset(dx, dy), b = out.Offset(-dx, -dy);
    // The unshifted region must take part. Growing pixel 5 alone from its copies would give 4 and
    // 6 with a hole; shrinking pixels 4 and 6 would wrongly keep 5.
    out = shrink ? out.Intersection(a).Intersection(b) : out.Union(a).Union(b);
  };
  // Stops once nothing is left, so a huge inset of a small region ends early.
  for (int i = 0; i < std::abs(dh) && !out.Empty(); ++i) step(1, 0, dh > 0);
  for (int i = 0; i < std::abs(dv) && !out.Empty(); ++i) step(0, 1, dv > 0);
  return out;
}

}  // namespace Platform
