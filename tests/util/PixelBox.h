// The smallest rectangle holding the pixels added to it, for tests that
// find where something was drawn in a picture.
#pragma once
#include <algorithm>
#include <utility>
#include <vector>

namespace TestUtil {

struct PixelBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
  int Height() const { return bottom - top + 1; }
  void Add(int x, int y) {
    left = std::min(left, x), top = std::min(top, y);
    right = std::max(right, x), bottom = std::max(bottom, y);
  }
};

// The pieces of ink of a picture that touch no other (eight neighbours
// each), by their boxes, from left to right; `ink(x, y)` says whether a
// pixel is ink.
template <class Ink>
std::vector<PixelBox> InkPieces(int width, int height, Ink ink) {
  std::vector<PixelBox> out;
  std::vector<bool> seen(size_t(width) * size_t(height), false);
  std::vector<std::pair<int, int>> stack;
  auto visit = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    size_t at = size_t(y) * size_t(width) + size_t(x);
    if (seen[at] || !ink(x, y)) return;
    seen[at] = true;
    stack.push_back({x, y});
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (seen[size_t(y) * size_t(width) + size_t(x)] || !ink(x, y)) continue;
      PixelBox piece;
      visit(x, y);
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        piece.Add(px, py);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) visit(px + dx, py + dy);
      }
      out.push_back(piece);
    }
  std::sort(out.begin(), out.end(), [](const PixelBox& a, const PixelBox& b) { return a.left < b.left; });
  return out;
}

}  // namespace TestUtil
