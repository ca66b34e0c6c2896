// The painter: draws into one image through a small state that can be
// saved and restored (origin, clip region, pen, colours, text settings).
// Every operation maps its shape to the image, clips it to the clip region
// and the image, returns at once when nothing is left, and then runs over
// the remaining rows.
//
// Coordinates are local: the image's top-left pixel has the local
// coordinates of the origin (SetOrigin), as in a window or an offscreen
// world whose bounds do not start at (0, 0). The clip region stays where it
// is in local coordinates when the origin changes.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/Image.h"
#include "platform/Region.h"
#include "platform/Types.h"

namespace Platform {

class Font;
struct FontInfo;

// Transfer modes, by the toolbox's numbers. The source modes combine a
// copied image with the destination; the pattern modes a pattern.
constexpr int16_t srcCopy = 0;
constexpr int16_t srcOr = 1;
constexpr int16_t srcXor = 2;
constexpr int16_t srcBic = 3;
constexpr int16_t notSrcCopy = 4;
constexpr int16_t notSrcOr = 5;
constexpr int16_t notSrcXor = 6;
constexpr int16_t notSrcBic = 7;
constexpr int16_t patCopy = 8;
constexpr int16_t patOr = 9;
constexpr int16_t patXor = 10;
constexpr int16_t patBic = 11;
constexpr int16_t notPatCopy = 12;
constexpr int16_t notPatOr = 13;
constexpr int16_t notPatXor = 14;
constexpr int16_t notPatBic = 15;
// The source mixed with the destination by the op colour's weight.
constexpr int16_t blendMode = 32;
// Source pixels of the background colour leave the destination alone.
constexpr int16_t transparentMode = 36;
// Swaps the background and the highlight colour.
constexpr int16_t hiliteMode = 50;
// Added to a source mode: a one-bit destination gets an ordered dither of
// the gray levels instead of a threshold at half.
constexpr int16_t ditherCopy = 64;

// An 8 x 8 pattern, top row first, most significant bit leftmost; set bits
// take the foreground colour. Patterns repeat from the local origin.
struct Pattern {
  uint8_t rows[8];
  bool operator==(const Pattern&) const = default;
};
constexpr Pattern kBlackPattern{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
constexpr Pattern kWhitePattern{{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Pattern kGrayPattern{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
constexpr Pattern kLightGrayPattern{{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}};
constexpr Pattern kDarkGrayPattern{{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}};

// Text settings: the font by number (platform/Fonts.h), its size in
// pixels, the style bits and the transfer mode of the glyphs.
struct TextState {
  int16_t font = 0;
  int16_t size = 12;
  uint8_t face = 0;
  int16_t mode = srcOr;
  bool antialias = true;
  bool operator==(const TextState&) const = default;
};

class Painter {
 public:
  struct State {
    int originH = 0;
    int originV = 0;
    Region clip = WideOpen();
    Point penLoc;
    Point penSize{1, 1};
    int16_t penMode = patCopy;
    Pattern penPat = kBlackPattern;
    Colour fore = kBlack;
    Colour back = kWhite;
    Colour opColour = GrayColour(128);        // weights of blendMode
    Colour hiliteColour = MakeColour(0xB4, 0xD5, 0xFF);
    TextState text;
  };
  // The clip region that lets everything through.
  static Region WideOpen();

  explicit Painter(Image* image = nullptr) : image_(image) {}
  void Bind(Image* image) { image_ = image; }
  Image* image() const { return image_; }

  const State& state() const { return state_; }
  State Save() const { return state_; }
  void Restore(const State& s) { state_ = s; }
  void Reset() { state_ = State{}; }

  // The image's bounds in local coordinates.
  Rect PortRect() const;
  void SetOrigin(int h, int v);
  void ClipRect(const Rect& r) { state_.clip = Region(r); }
  void SetClip(const Region& r) { state_.clip = r; }
  const Region& Clip() const { return state_.clip; }

  void SetForeColour(Colour c) { state_.fore = c | kOpaque; }
  void SetBackColour(Colour c) { state_.back = c | kOpaque; }
  void SetOpColour(Colour c) { state_.opColour = c | kOpaque; }
  void SetHiliteColour(Colour c) { state_.hiliteColour = c | kOpaque; }
  Colour ForeColour() const { return state_.fore; }
  Colour BackColour() const { return state_.back; }

  // The pen: its place, size (hanging right and down from the place),
  // pattern and pattern mode.
  void PenNormal();
  void PenSize(int width, int height);
  void PenMode(int16_t mode) { state_.penMode = mode; }
  void PenPat(const Pattern& p) { state_.penPat = p; }
  void MoveTo(int h, int v);
  void Move(int dh, int dv) { MoveTo(state_.penLoc.h + dh, state_.penLoc.v + dv); }
  void LineTo(int h, int v);
  void Line(int dh, int dv) { LineTo(state_.penLoc.h + dh, state_.penLoc.v + dv); }
  Point PenLocation() const { return state_.penLoc; }

  // Rectangles, ovals and regions: paint with the pen's pattern and mode,
  // erase to the background colour, invert, fill with a pattern (copy
  // mode), frame with the pen, highlight.
  void PaintRect(const Rect& r);
  void EraseRect(const Rect& r);
  void InvertRect(const Rect& r);
  void FillRect(const Rect& r, const Pattern& p);
  void FrameRect(const Rect& r);
  void PaintOval(const Rect& r) { PaintRegion(Region::Oval(r)); }
  void EraseOval(const Rect& r) { EraseRegion(Region::Oval(r)); }
  void InvertOval(const Rect& r) { InvertRegion(Region::Oval(r)); }
  void FillOval(const Rect& r, const Pattern& p) { FillRegion(Region::Oval(r), p); }
  void FrameOval(const Rect& r);
  void PaintRegion(const Region& rgn);
  void EraseRegion(const Region& rgn);
  void InvertRegion(const Region& rgn);
  void FillRegion(const Region& rgn, const Pattern& p);
  void FrameRegion(const Region& rgn);
  void HiliteRegion(const Region& rgn);

  // Copies srcRect of `src` (pixel coordinates of src) into dstRect (local),
  // scaled to its size, in a transfer mode, limited to `mask` when given.
  // Shrinking averages the source: a one-bit source gives gray levels on
  // a deeper destination. A one-bit source (and any source when the
  // colours are not black on white) is drawn in the foreground colour on
  // the background colour.
  void CopyBits(const Image& src, const Rect& srcRect, const Rect& dstRect, int16_t mode,
                const Region* mask = nullptr);
  // Lays the foreground colour on the destination through an 8-bit ink
  // image (a glyph of platform/Fonts.h: 0 full ink, 255 none) whose
  // top-left pixel goes to (left, top), mixing in linear light so that
  // edges have the weight of the ink they cover.
  void DrawCoverage(const Image& ink, int left, int top);
  // Copies src through a mask image: black mask pixels take the source,
  // white ones keep the destination, grays mix the two.
  void CopyMask(const Image& src, const Image& mask, const Rect& srcRect, const Rect& maskRect,
                const Rect& dstRect);
  // Moves the pixels of r (within the clip region) by dh, dv. What the move
  // uncovers is erased and given back in `update`.
  void ScrollRect(const Rect& r, int dh, int dv, Region* update);

  Colour GetPixel(int h, int v) const;

  // Text at the pen, on the base line, moving the pen.
  void TextFont(int16_t font) { state_.text.font = font; }
  void TextSize(int16_t size) { state_.text.size = size; }
  void TextFace(uint8_t face) { state_.text.face = face; }
  void TextMode(int16_t mode) { state_.text.mode = mode; }
  void TextAntialias(bool on) { state_.text.antialias = on; }
  // Shown text: UTF-8 sequences and MacRoman bytes (DecodeText).
  void DrawText(std::string_view text);
  void DrawChar(uint8_t c) { DrawText(std::string_view(reinterpret_cast<const char*>(&c), 1)); }
  void DrawUnicode(std::u32string_view text);
  int TextWidth(std::string_view text);
  int CharWidth(uint8_t c) { return TextWidth(std::string_view(reinterpret_cast<const char*>(&c), 1)); }
  FontInfo GetFontInfo();
  // The font of the text settings, or null when no font can be had.
  Font* CurrentFont();

 private:
  struct Box {
    int left, top, right, bottom;
  };
  // Calls run(row, x0, x1) in image coordinates for every row piece of
  // `area` (local) inside box (local) and the image.
  template <class Run>
  void ForEachRun(const Region& area, Box box, Run run) const;
  void PatternArea(const Region& area, Box box, int16_t mode, const Pattern& p);
  void PatternRun(int y, int x0, int x1, int16_t mode, const Pattern& p);
  void DrawCodes(const char32_t* codes, size_t n);
  // CopyBits without scaling, for the common depths and modes; false when
  // the copy is not one of them.
  bool CopyUnscaled(const Image& src, const Rect& srcRect, const Rect& dstRect, int16_t mode);

  Image* image_ = nullptr;
  State state_;
};

}  // namespace Platform
