// Offscreen worlds: images with a painter of their own that drawing can
// go to instead of a window (SetGWorld). The current world is kept here;
// the current window is the window list's (SetPort clears the world).
#pragma once
#include <cstdint>
#include <memory>

#include "platform/Image.h"
#include "platform/Painter.h"
#include "platform/Types.h"

namespace Platform {

constexpr int16_t paramErr = -50;
constexpr int16_t memFullErr = -108;

// An offscreen world: an image whose local coordinates are those of
// `bounds` (its top-left pixel is bounds' top-left corner).
struct GWorld {
  Image image;
  Painter port;
  Rect bounds;
  GWorld() = default;
  GWorld(const GWorld&) = delete;
  GWorld& operator=(const GWorld&) = delete;
  ~GWorld();  // a current world stops being current
};

// A new white world of depth 1, 8 (gray) or 32, or null with paramErr for
// a bad depth or size and memFullErr when memory is short.
std::unique_ptr<GWorld> NewGWorld(int depth, const Rect& bounds, int16_t* error = nullptr);
// Makes drawing go to the world; null returns to the current window.
void SetGWorld(GWorld* world);
GWorld* GetGWorld();

}  // namespace Platform
