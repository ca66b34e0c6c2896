// QuickDraw pictures (the PICT format): the picture's frame and
// resolution, its bitmap and pixel-map operations, and its drawing: lines,
// rectangles, rounded rectangles, ovals, arcs, polygons and regions
// (framed, painted, erased, inverted or filled with the pen, patterns and
// colours the picture sets) and text, all drawn scaled into an image
// through the painter. Other operations are skipped by their lengths; a
// picture that cannot be read to its end is refused with the reason. Also
// the PackBits run-length scheme that PICT and MacPaint files share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/Painter.h"
#include "platform/Region.h"
#include "platform/Types.h"

namespace Platform {

// Unpacks PackBits data from [src, end) into the n bytes at dst: a count
// byte c below 128 copies the next c + 1 bytes, one above 128 repeats the
// next byte 257 - c times, 128 is skipped. Advances src past what it used.
// False when the data ends before dst is full (the rest of dst is left as
// it was) or a run would pass the end of dst.
bool UnpackBits(const uint8_t*& src, const uint8_t* end, uint8_t* dst, size_t n);
// Packs the n bytes at src with the same scheme, appending to `out`.
void PackBits(const uint8_t* src, size_t n, std::vector<uint8_t>& out);

// The widest image a picture's pixel map of 32-bit pixels can hold: its
// row bytes have 14 bits.
constexpr int kMostDirectWidth = 0x3FFF / 4;

// A version 2 picture (as a 'PICT' resource holds it: no 512-byte file
// header) of the image as packed 32-bit direct pixels, made at hres by
// vres pixels per inch: its frame is the image's size at 72 per inch and
// its source rectangle the image's pixels, so that a reader draws it at
// its own resolution. Empty when the image is wider than
// kMostDirectWidth or holds more than Picture::kMaxPixels pixels.
std::vector<uint8_t> PictureOfImage(const Image& image, double hres, double vres);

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
  size_t Images() const;
  // The number of drawing steps (images, lines, shapes, texts).
  size_t Steps() const { return ops_.size(); }
  // Draws the picture, its source rectangle mapped onto `dst` (local
  // coordinates of the painter), within the painter's clip region. The
  // painter's state is as before afterwards.
  void Draw(Painter& p, const Rect& dst) const;

  // What a shape operation does with its shape.
  enum class Verb : uint8_t { Frame, Paint, Erase, Invert, Fill };
  enum class Shape : uint8_t { Rect, RoundRect, Oval, Arc, Polygon, Region };

 private:
  // The drawing settings an operation is drawn with, in picture units.
  struct Pen {
    Point size{1, 1};
    int16_t mode = patCopy;
    Pattern pat = kBlackPattern, fill = kBlackPattern, back = kWhitePattern;
    Colour fore = kBlack, backColour = kWhite;
    int16_t font = 0, textSize = 0, textMode = srcOr;
    uint8_t face = 0;
    bool clipped = false;
    Rect clip;
  };
  enum class Kind : uint8_t { Image, Line, Shape, Text };
  struct Op {
    Kind kind = Kind::Image;
    Pen pen;
    // Images.
    Image image;
    Rect src, dst;
    int16_t mode = 0;
    bool masked = false;
    Rect mask;  // the bounds of the mask region, in picture coordinates
    // Lines (from, to), shapes and texts (at).
    Point from, to;
    Verb verb = Verb::Paint;
    Shape shape = Shape::Rect;
    Rect rect;                   // rectangles, ovals, arcs
    Point ovalSize;              // rounded rectangles
    int16_t startAngle = 0, arcAngle = 0;
    std::vector<Point> points;   // polygons
    Region region;               // regions, in picture coordinates
    std::string text;            // MacRoman
  };
  class Reader;
  void DrawShape(Painter& p, const Op& o, const Rect& dst) const;
  PictInfo info_;
  std::vector<Op> ops_;
};

}  // namespace Platform
