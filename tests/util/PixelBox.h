// The smallest rectangle holding the pixels added to it, for tests that
// find where something was drawn in a picture.
#pragma once
#include <algorithm>

namespace TestUtil {

struct PixelBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
  void Add(int x, int y) {
    left = std::min(left, x), top = std::min(top, y);
    right = std::max(right, x), bottom = std::max(bottom, y);
  }
};

}  // namespace TestUtil
