// Offscreen images: the pixels every window, glyph, picture and printed
// band is drawn into. An image knows its depth and hands out its rows; the
// painter (platform/Painter.h) draws into it.
//
// Depths and pixel layouts:
// - 1: one bit a pixel, most significant bit first, 1 black and 0 white
//   (glyphs, METAFONT's screen, one-bit pictures);
// - 8: one byte a pixel, an index into the image's 256-colour palette; a
//   new image has the gray palette, where the byte is the gray level
//   (0 black, 255 white);
// - 32: one Colour a pixel, 0xFFRRGGBB (the top byte always 0xFF), the
//   layout of Qt's QImage::Format_RGB32, so a frontend can show the rows
//   without converting them.
// Rows are padded to whole 32-bit words; a new image is white. Its pixels
// are allocated on first use, so an image nothing draws into or reads (a
// window's in the console) costs neither memory nor time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Types.h"

namespace Platform {

// The allocator of images' pixels. Large blocks are pages of their own,
// mapped for the image and marked to be left out of a forked child (it
// sees zeros there): a program that forks (to run a tool, or a library
// starting a helper) would otherwise share every picture's pages with the
// child until they are written again, and the next drawing would take a
// page fault and a copy for each page of each picture.
void* AllocatePixels(size_t bytes);  // throws std::bad_alloc
void FreePixels(void* p, size_t bytes);

template <typename T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(AllocatePixels(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { FreePixels(p, n * sizeof(T)); }
  friend bool operator==(const PixelAllocator&, const PixelAllocator&) { return true; }
  friend bool operator!=(const PixelAllocator&, const PixelAllocator&) { return false; }
};

// An opaque colour 0xFFRRGGBB.
using Colour = uint32_t;
constexpr Colour kBlack = 0xFF000000;
constexpr Colour kWhite = 0xFFFFFFFF;
constexpr Colour kOpaque = 0xFF000000;

constexpr Colour MakeColour(uint8_t r, uint8_t g, uint8_t b) {
  return kOpaque | (Colour(r) << 16) | (Colour(g) << 8) | Colour(b);
}
constexpr uint8_t RedOf(Colour c) { return uint8_t(c >> 16); }
constexpr uint8_t GreenOf(Colour c) { return uint8_t(c >> 8); }
constexpr uint8_t BlueOf(Colour c) { return uint8_t(c); }
constexpr Colour GrayColour(uint8_t level) { return MakeColour(level, level, level); }
// The brightness of a colour, 0 black .. 255 white.
constexpr uint8_t Luminance(Colour c) {
  return uint8_t((299u * RedOf(c) + 587u * GreenOf(c) + 114u * BlueOf(c) + 500u) / 1000u);
}
constexpr Colour InvertColour(Colour c) { return c ^ 0x00FFFFFF; }
// `over` laid on `under` with weight a (0: under alone, 255: over alone).
Colour Mix(Colour under, Colour over, unsigned a);
Colour ToColour(const RGBColor& c);
RGBColor ToRGBColor(Colour c);

class Image {
 public:
  static constexpr int kMaxSide = 32767;  // coordinates are 16-bit

  Image() = default;
  // Throws std::invalid_argument for a depth other than 1, 8 and 32 or a
  // side outside 0..kMaxSide, std::bad_alloc when memory is short.
  Image(int width, int height, int depth);

  int width() const { return width_; }
  int height() const { return height_; }
  int depth() const { return depth_; }
  size_t rowBytes() const { return rowBytes_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  // (0, 0, width, height).
  Rect Bounds() const;

  uint8_t* Row(int y) {
    Realize();
    return data_.data() + size_t(y) * rowBytes_;
  }
  const uint8_t* Row(int y) const {
    Realize();
    return data_.data() + size_t(y) * rowBytes_;
  }
  // The rows of a 32-bit image as colours.
  Colour* Row32(int y) { return reinterpret_cast<Colour*>(Row(y)); }
  const Colour* Row32(int y) const { return reinterpret_cast<const Colour*>(Row(y)); }

  // One pixel as a colour, any depth; white outside the image.
  Colour Get(int x, int y) const;
  // Stores the nearest the depth can hold: a one-bit pixel turns black
  // below half brightness, an 8-bit one takes the nearest palette entry.
  // Nothing outside the image.
  void Set(int x, int y, Colour c);
  void Fill(Colour c);
  // Whether `c` is what every pixel of an image not yet drawn into holds.
  bool BlankIs(Colour c) const { return (c | kOpaque) == kWhite && (depth_ != 8 || gray_); }
  // Whether nothing was drawn into the image since it was made: all blank.
  bool Untouched() const { return !Realized(); }
  // A new size, white, keeping the pixels the old and new sizes share.
  void Resize(int width, int height);
  // A 64-bit digest of the size, depth and pixels, to tell a changed
  // picture without keeping a copy of it: images that differ in a pixel
  // differ in their digests but for a chance of one in 2^64. An image not
  // yet drawn into is not realized for it (its digest stands apart from
  // that of the same white pixels drawn).
  uint64_t Digest() const;

  // The palette of an 8-bit image (256 entries).
  const std::vector<Colour>& Palette() const { return palette_; }
  void SetPalette(const std::vector<Colour>& palette);
  bool GrayPalette() const { return gray_; }
  // The byte an 8-bit image stores for a colour.
  uint8_t IndexOf(Colour c) const;

 private:
  // The white pixels of a new image, made when first needed.
  void Realize() const {
    if (data_.empty() && rowBytes_ != 0 && height_ != 0) AllocateWhite();
  }
  void AllocateWhite() const;
  bool Realized() const { return !data_.empty(); }

  int width_ = 0;
  int height_ = 0;
  int depth_ = 32;
  size_t rowBytes_ = 0;
  mutable std::vector<uint8_t, PixelAllocator<uint8_t>> data_;
  std::vector<Colour> palette_;
  bool gray_ = true;
};

}  // namespace Platform
