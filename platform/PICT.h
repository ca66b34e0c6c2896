// QuickDraw pictures (the PICT format) as far as pictures of scanned or
// rendered images need them: the picture's frame and resolution, and its
// bitmap and pixel-map operations, drawn scaled into an image. Every other
// operation is skipped by its length; a picture that cannot be read to its
// end is refused with the reason. Also the PackBits run-length scheme that
// PICT and MacPaint files share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/Types.h"

namespace Platform {

class Painter;

// Unpacks PackBits data from [src, end) into the n bytes at dst: a count
// byte c below 128 copies the next c + 1 bytes, one above 128 repeats the
// next byte 257 - c times, 128 is skipped. Advances src past what it used.
// False when the data ends before dst is full (the rest of dst is left as
// it was) or a run would pass the end of dst.
bool UnpackBits(const uint8_t*& src, const uint8_t* end, uint8_t* dst, size_t n);

// What a picture's header tells (GetPictInfo): the frame at 72 pixels per
// inch, the rectangle its operations are given in, and the resolution of
// that rectangle.
struct PictInfo {
  int version = 1;  // 1, or 2 for the extended operation codes
  Rect frame;
  Rect sourceRect;
  double hRes = 72, vRes = 72;
};

class Picture {
 public:
  // The most pixels one image of a picture may hold.
  static constexpr size_t kMaxPixels = size_t(1) << 24;

  // Reads a picture (the data after a PICT file's 512-byte header). False,
  // with the reason in `error`, when the data is not a picture this reader
  // can draw.
  bool Read(const uint8_t* data, size_t size, std::string& error);
  const PictInfo& Info() const { return info_; }
  // The number of images the picture draws.
  size_t Images() const { return ops_.size(); }
  // Draws the images, the picture's source rectangle mapped onto `dst`
  // (local coordinates of the painter).
  void Draw(Painter& p, const Rect& dst) const;

 private:
  struct Op {
    Image image;
    Rect src, dst;
    int16_t mode = 0;
    bool masked = false;
    Rect mask;  // the bounds of the mask region, in picture coordinates
  };
  class Reader;
  PictInfo info_;
  std::vector<Op> ops_;
};

}  // namespace Platform
