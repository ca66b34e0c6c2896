// Regions: sets of pixels made of rectangles, for clipping, update areas,
// link highlights and selections. A region is a list of horizontal bands,
// top to bottom; each band holds the sorted, separate spans of x that are
// inside on all its rows. Neighbouring bands with the same spans are
// merged, so two regions holding the same pixels compare equal.
#pragma once
#include <vector>

#include "platform/Types.h"

namespace Platform {

class Region {
 public:
  struct Span {
    int left;
    int right;  // exclusive
    bool operator==(const Span&) const = default;
  };
  struct Band {
    int top;
    int bottom;  // exclusive
    std::vector<Span> spans;
    bool operator==(const Band&) const = default;
  };

  Region() = default;  // empty
  explicit Region(const Rect& r);
  static Region Box(int left, int top, int right, int bottom);
  // The pixels whose centres lie inside the ellipse inscribed in r.
  static Region Oval(const Rect& r);
  // One span a row from row `top` down; empty spans leave their row out.
  static Region Rows(int top, const std::vector<Span>& rows);

  bool Empty() const { return bands_.empty(); }
  // The smallest rectangle holding the region (empty for an empty region).
  Rect Bounds() const;
  bool Contains(int h, int v) const;
  bool Contains(Point p) const { return Contains(p.h, p.v); }
  // True when the region is one rectangle (or empty).
  bool IsRect() const;

  Region Union(const Region& other) const;
  Region Difference(const Region& other) const;
  Region Intersection(const Region& other) const;
  Region Xor(const Region& other) const;
  Region Offset(int dh, int dv) const;
  // Shrinks by dh pixels at the left and right of every part and dv at the
  // top and bottom; negative values grow it.
  Region Inset(int dh, int dv) const;

  const std::vector<Band>& Bands() const { return bands_; }
  // The band holding row v, or null.
  const Band* BandAt(int v) const;
  bool operator==(const Region&) const = default;

 private:
  enum class Op { Union, Difference, Intersection, Xor };
  Region Combine(const Region& other, Op op) const;
  void AddBand(int top, int bottom, std::vector<Span>&& spans);

  std::vector<Band> bands_;
};

}  // namespace Platform
