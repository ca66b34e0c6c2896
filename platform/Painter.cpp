#include "platform/Painter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Fonts.h"
#include "platform/MacRoman.h"
#include "platform/Maths.h"

namespace Platform {

namespace {

constexpr unsigned kFull = 255;
constexpr unsigned kHalf = 128;
constexpr int kWideOpen = 32767;

// Thresholds of a 4 x 4 ordered dither, for levels 0..255.
constexpr uint8_t kBayer[4][4] = {
    {8, 136, 40, 168}, {200, 72, 232, 104}, {56, 184, 24, 152}, {248, 120, 216, 88}};

bool PatternBit(const Pattern& p, int x, int y) {
  return (p.rows[unsigned(y) & 7] >> (7 - (unsigned(x) & 7))) & 1;
}

bool Solid(const Pattern& p, uint8_t row) {
  return std::all_of(std::begin(p.rows), std::end(p.rows), [row](uint8_t r) { return r == row; });
}

// Stores a colour in one pixel; a one-bit image with `dither` gets the
// ordered dither of its brightness.
void Put(Image& img, int x, int y, Colour c, bool dither) {
  if (img.depth() == 32) {
    img.Row32(y)[x] = c | kOpaque;
  } else if (img.depth() == 1 && dither) {
    img.Set(x, y, Luminance(c) < kBayer[y & 3][x & 3] ? kBlack : kWhite);
  } else {
    img.Set(x, y, c);
  }
}

int FloorDiv(long a, long b) { return int(a >= 0 ? a / b : -((-a + b - 1) / b)); }

// Where each destination column or row of a scaled copy takes its source:
// destination i of n covers source [from, to), at least one pixel.
struct Axis {
  std::vector<int> from, to;
  Axis(int srcStart, int srcLength, int dstLength, int srcLimit) : from(size_t(dstLength)), to(size_t(dstLength)) {
    for (int i = 0; i < dstLength; ++i) {
      int a = FloorDiv(long(i) * srcLength, dstLength);
      int b = std::max(a + 1, FloorDiv(long(i + 1) * srcLength, dstLength));
      from[size_t(i)] = std::clamp(srcStart + a, 0, srcLimit);
      to[size_t(i)] = std::clamp(srcStart + b, 0, srcLimit);
    }
  }
};

// One averaged source pixel: its colour and its ink (255 - brightness),
// or, for a one-bit source, the share of black pixels.
struct Sample {
  Colour colour;
  unsigned ink;
};

Sample SampleBox(const Image& src, int x0, int x1, int y0, int y1) {
  if (src.depth() == 1) {
    unsigned black = 0;
    for (int y = y0; y < y1; ++y) {
      const uint8_t* row = src.Row(y);
      for (int x = x0; x < x1; ++x) black += (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    unsigned area = unsigned((x1 - x0) * (y1 - y0));
    unsigned ink = (black * kFull + area / 2) / area;
    return {GrayColour(uint8_t(kFull - ink)), ink};
  }
  const bool inside = x0 >= 0 && y0 >= 0 && x1 <= src.width() && y1 <= src.height();
  if (x1 - x0 == 1 && y1 - y0 == 1) {
    // One pixel (a copy at the same size): read where it is.
    Colour c = !inside              ? src.Get(x0, y0)
               : src.depth() == 32 ? src.Row32(y0)[x0]
                                   : src.Palette()[src.Row(y0)[x0]];
    return {c, kFull - Luminance(c)};
  }
  unsigned r = 0, g = 0, b = 0, area = unsigned((x1 - x0) * (y1 - y0));
  auto add = [&](Colour c) {
    r += RedOf(c);
    g += GreenOf(c);
    b += BlueOf(c);
  };
  // Boxes inside the image read its rows directly; others read pixel by
  // pixel, white outside the image.
  if (inside && src.depth() == 8) {
    const std::vector<Colour>& palette = src.Palette();
    for (int y = y0; y < y1; ++y) {
      const uint8_t* row = src.Row(y);
      for (int x = x0; x < x1; ++x) add(palette[row[x]]);
    }
  } else if (inside && src.depth() == 32) {
    for (int y = y0; y < y1; ++y) {
      const Colour* row = src.Row32(y);
      for (int x = x0; x < x1; ++x) add(row[x]);
    }
  } else {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) add(src.Get(x, y));
  }
  Colour c = MakeColour(uint8_t((r + area / 2) / area), uint8_t((g + area / 2) / area),
                        uint8_t((b + area / 2) / area));
  return {c, kFull - Luminance(c)};
}

// Light of the stored levels and back: coverage is mixed in linear light
// (the sRGB curve), so that a pixel half covered by a stem shows half of
// its ink, as text on paper does.
constexpr int kLinearLevels = 4096;
struct LinearTables {
  uint16_t toLinear[256];
  uint8_t toStored[kLinearLevels];
  // Black laid on white by each weight, the common case of text on a page.
  Colour blackOnWhite[256];
  LinearTables();
};

// One channel of `over` laid on `under` by the weight a (0..255) in linear light.
inline uint8_t MixLinear(const LinearTables& t, uint8_t under, uint8_t over, unsigned a) {
  unsigned lu = t.toLinear[under], lo = t.toLinear[over];
  return t.toStored[(lu * (kFull - a) + lo * a + kHalf) / kFull];
}

LinearTables::LinearTables() {
  auto decode = [](double v) { return v <= 0.04045 ? v / 12.92 : Maths::Pow((v + 0.055) / 1.055, 2.4); };
  auto encode = [](double l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * Maths::Pow(l, 1 / 2.4) - 0.055; };
  for (int i = 0; i < 256; ++i) toLinear[i] = uint16_t(Maths::LRound(decode(i / 255.0) * (kLinearLevels - 1)));
  for (int i = 0; i < kLinearLevels; ++i)
    toStored[i] = uint8_t(Maths::LRound(encode(double(i) / (kLinearLevels - 1)) * 255));
  for (unsigned a = 0; a < 256; ++a) blackOnWhite[a] = GrayColour(MixLinear(*this, kFull, 0, a));
}

const LinearTables& Linear() {
  static const LinearTables tables;
  return tables;
}

// Whether a colour's four bytes are alike (white, clear), so that a run of
// it can be stored byte by byte.
constexpr bool OneByte(Colour c) { return c == (c & 0xFF) * 0x01010101u; }

Colour MixChannels(Colour under, Colour over, Colour weights) {
  return MakeColour(RedOf(Mix(under, over, RedOf(weights))), GreenOf(Mix(under, over, GreenOf(weights))),
                    BlueOf(Mix(under, over, BlueOf(weights))));
}

}  // namespace

Region Painter::WideOpen() { return Region::Box(-kWideOpen, -kWideOpen, kWideOpen, kWideOpen); }

Rect Painter::PortRect() const {
  if (!image_) return Rect{};
  return MakeRect(state_.originH, state_.originV, state_.originH + image_->width(),
                  state_.originV + image_->height());
}

void Painter::SetOrigin(int h, int v) {
  state_.originH = h;
  state_.originV = v;
}

template <class Run>
void Painter::ForEachRun(const Region& area, Box box, Run run) const {
  if (!image_) return;
  int left = std::max(box.left, state_.originH), top = std::max(box.top, state_.originV);
  int right = std::min(box.right, state_.originH + image_->width());
  int bottom = std::min(box.bottom, state_.originV + image_->height());
  if (left >= right || top >= bottom) return;
  for (const Region::Band& band : area.Bands()) {
    if (band.bottom <= top) continue;
    if (band.top >= bottom) break;
    int y0 = std::max(band.top, top), y1 = std::min(band.bottom, bottom);
    for (int y = y0; y < y1; ++y)
      for (const Region::Span& s : band.spans) {
        int x0 = std::max(s.left, left), x1 = std::min(s.right, right);
        if (x0 < x1) run(y - state_.originV, x0 - state_.originH, x1 - state_.originH);
      }
  }
}

void Painter::PatternRun(int y, int x0, int x1, int16_t mode, const Pattern& p) {
  Image& img = *image_;
  const int16_t base = int16_t(mode & 3);
  const bool negate = (mode & 4) != 0;
  const int py = y + state_.originV;
  const Colour fore = state_.fore, back = state_.back;
  // Whole runs of one colour, the common case of filling, erasing and
  // inverting.
  if (mode != hiliteMode && (Solid(p, 0xFF) || Solid(p, 0))) {
    const bool on = Solid(p, 0xFF) != negate;
    if (!on && base != srcCopy) return;
    const Colour c = base == srcCopy ? (on ? fore : back) : base == srcOr ? fore : back;
    // Erasing an image not yet drawn into leaves it as it is.
    if (base == srcCopy && img.Untouched() && img.BlankIs(c)) return;
    if (img.depth() == 32) {
      Colour* row = img.Row32(y);
      if (base == srcXor)
        for (int x = x0; x < x1; ++x) row[x] = InvertColour(row[x]);
      else if (OneByte(c))
        std::memset(row + x0, int(c & 0xFF), size_t(x1 - x0) * sizeof(Colour));
      else
        std::fill(row + x0, row + x1, c);
    } else if (img.depth() == 8 && base != srcXor) {
      std::memset(img.Row(y) + x0, img.IndexOf(c), size_t(x1 - x0));
    } else if (img.depth() == 1) {
      uint8_t* row = img.Row(y);
      const bool black = Luminance(c) < kHalf;
      for (int x = x0; x < x1; ++x) {
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        if (base == srcXor)
          row[x >> 3] ^= bit;
        else if (black)
          row[x >> 3] |= bit;
        else
          row[x >> 3] &= uint8_t(~bit);
      }
    } else {
      for (int x = x0; x < x1; ++x) img.Set(x, y, InvertColour(img.Get(x, y)));
    }
    return;
  }
  for (int x = x0; x < x1; ++x) {
    bool bit = PatternBit(p, x + state_.originH, py) != negate;
    if (mode == hiliteMode) {
      if (!bit) continue;
      Colour c = img.Get(x, y);
      if (img.depth() == 1)
        img.Set(x, y, InvertColour(c));
      else if (c == back)
        img.Set(x, y, state_.hiliteColour);
      else if (c == (state_.hiliteColour | kOpaque))
        img.Set(x, y, back);
      continue;
    }
    switch (base) {
      case srcCopy:
        img.Set(x, y, bit ? fore : back);
        break;
      case srcOr:
        if (bit) img.Set(x, y, fore);
        break;
      case srcXor:
        if (bit) img.Set(x, y, InvertColour(img.Get(x, y)));
        break;
      default:
        if (bit) img.Set(x, y, back);
    }
  }
}

void Painter::PatternArea(const Region& area, Box box, int16_t mode, const Pattern& p) {
  ForEachRun(area, box, [&](int y, int x0, int x1) { PatternRun(y, x0, x1, mode, p); });
}

namespace {
constexpr int kNoLimit = 1 << 30;
}

void Painter::PaintRect(const Rect& r) {
  PatternArea(state_.clip, {r.left, r.top, r.right, r.bottom}, state_.penMode, state_.penPat);
}
void Painter::EraseRect(const Rect& r) {
  PatternArea(state_.clip, {r.left, r.top, r.right, r.bottom}, patCopy, kWhitePattern);
}
void Painter::InvertRect(const Rect& r) {
  PatternArea(state_.clip, {r.left, r.top, r.right, r.bottom}, patXor, kBlackPattern);
}
void Painter::FillRect(const Rect& r, const Pattern& p) {
  PatternArea(state_.clip, {r.left, r.top, r.right, r.bottom}, patCopy, p);
}

void Painter::PaintRegion(const Region& rgn) {
  PatternArea(rgn.Intersection(state_.clip), {-kNoLimit, -kNoLimit, kNoLimit, kNoLimit}, state_.penMode,
              state_.penPat);
}
void Painter::EraseRegion(const Region& rgn) {
  PatternArea(rgn.Intersection(state_.clip), {-kNoLimit, -kNoLimit, kNoLimit, kNoLimit}, patCopy,
              kWhitePattern);
}
void Painter::InvertRegion(const Region& rgn) {
  PatternArea(rgn.Intersection(state_.clip), {-kNoLimit, -kNoLimit, kNoLimit, kNoLimit}, patXor,
              kBlackPattern);
}
void Painter::FillRegion(const Region& rgn, const Pattern& p) {
  PatternArea(rgn.Intersection(state_.clip), {-kNoLimit, -kNoLimit, kNoLimit, kNoLimit}, patCopy, p);
}
void Painter::HiliteRegion(const Region& rgn) {
  PatternArea(rgn.Intersection(state_.clip), {-kNoLimit, -kNoLimit, kNoLimit, kNoLimit}, hiliteMode,
              kBlackPattern);
}

void Painter::FrameRegion(const Region& rgn) {
  PaintRegion(rgn.Difference(rgn.Inset(state_.penSize.h, state_.penSize.v)));
}

void Painter::FrameOval(const Rect& r) {
  Region outer = Region::Oval(r);
  PaintRegion(outer.Difference(Region::Oval(InsetRect(r, state_.penSize.h, state_.penSize.v))));
}

void Painter::FrameRect(const Rect& r) {
  if (EmptyRect(r)) return;
  int pw = state_.penSize.h, ph = state_.penSize.v;
  if (pw <= 0 || ph <= 0) return;
  // Four sides that do not overlap, so that an XOR pen leaves no holes.
  if (2 * pw >= RectWidth(r) || 2 * ph >= RectHeight(r)) {
    PaintRect(r);
    return;
  }
  PaintRect(MakeRect(r.left, r.top, r.right, r.top + ph));
  PaintRect(MakeRect(r.left, r.bottom - ph, r.right, r.bottom));
  PaintRect(MakeRect(r.left, r.top + ph, r.left + pw, r.bottom - ph));
  PaintRect(MakeRect(r.right - pw, r.top + ph, r.right, r.bottom - ph));
}

void Painter::PenNormal() {
  state_.penSize = {1, 1};
  state_.penMode = patCopy;
  state_.penPat = kBlackPattern;
}

void Painter::PenSize(int width, int height) { state_.penSize = {Clamp16(height), Clamp16(width)}; }

void Painter::MoveTo(int h, int v) { state_.penLoc = {Clamp16(v), Clamp16(h)}; }

void Painter::LineTo(int h, int v) {
  int x0 = state_.penLoc.h, y0 = state_.penLoc.v;
  MoveTo(h, v);
  int pw = state_.penSize.h, ph = state_.penSize.v;
  if (pw <= 0 || ph <= 0) return;
  if (x0 == h || y0 == v) {  // straight lines are one rectangle
    PaintRect(MakeRect(std::min(x0, h), std::min(y0, v), std::max(x0, h) + pw, std::max(y0, v) + ph));
    return;
  }
  // Every row the pen touches along the line gets one span, so each pixel
  // is drawn once (an XOR pen stays reversible).
  int top = std::min(y0, v), rows = std::abs(v - y0) + ph;
  std::vector<Region::Span> spans(size_t(rows), Region::Span{kNoLimit, -kNoLimit});
  int dx = std::abs(h - x0), sx = x0 < h ? 1 : -1, dy = -std::abs(v - y0), sy = y0 < v ? 1 : -1;
  int err = dx + dy, x = x0, y = y0;
  for (;;) {
    for (int k = 0; k < ph; ++k) {
      Region::Span& span = spans[size_t(y - top + k)];
      span.left = std::min(span.left, x);
      span.right = std::max(span.right, x + pw);
    }
    if (x == h && y == v) break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  PaintRegion(Region::Rows(top, spans));
}

Colour Painter::GetPixel(int h, int v) const {
  if (!image_) return kWhite;
  return image_->Get(h - state_.originH, v - state_.originV);
}

void Painter::CopyBits(const Image& src, const Rect& srcRect, const Rect& dstRect, int16_t mode,
                       const Region* mask) {
  if (!image_ || src.empty() || EmptyRect(srcRect) || EmptyRect(dstRect)) return;
  Region limited;
  const Region* area = &state_.clip;
  if (mask) {
    limited = mask->Intersection(state_.clip);
    area = &limited;
  }
  if (!mask && CopyUnscaled(src, srcRect, dstRect, mode)) return;
  const Axis cols(srcRect.left, RectWidth(srcRect), RectWidth(dstRect), src.width());
  const Axis rows(srcRect.top, RectHeight(srcRect), RectHeight(dstRect), src.height());
  const bool dither = (mode & ditherCopy) != 0;
  const int16_t op = int16_t(mode & ~ditherCopy);
  const Colour fore = state_.fore, back = state_.back;
  const bool colourise = src.depth() == 1 || fore != kBlack || back != kWhite;
  Image& dst = *image_;
  const int dx0 = dstRect.left - state_.originH, dy0 = dstRect.top - state_.originV;
  ForEachRun(*area, {dstRect.left, dstRect.top, dstRect.right, dstRect.bottom}, [&](int y, int x0, int x1) {
    const size_t j = size_t(y - dy0);
    const int sy0 = rows.from[j], sy1 = rows.to[j];
    if (sy0 >= sy1) return;
    for (int x = x0; x < x1; ++x) {
      const size_t i = size_t(x - dx0);
      if (cols.from[i] >= cols.to[i]) continue;
      const Sample s = SampleBox(src, cols.from[i], cols.to[i], sy0, sy1);
      unsigned ink = s.ink;
      if (op >= notSrcCopy && op <= notSrcBic) ink = kFull - ink;
      Colour result;
      switch (op) {
        case srcCopy:
        case notSrcCopy:
          result = colourise ? Mix(back, fore, ink) : (op == srcCopy ? s.colour : InvertColour(s.colour));
          break;
        case srcOr:
        case notSrcOr:
          if (ink == 0) continue;
          result = Mix(dst.Get(x, y), fore, ink);
          break;
        case srcBic:
        case notSrcBic:
          if (ink == 0) continue;
          result = Mix(dst.Get(x, y), back, ink);
          break;
        case srcXor:
        case notSrcXor:
          if (ink < kHalf) continue;
          result = InvertColour(dst.Get(x, y));
          break;
        case transparentMode:
          if (src.depth() == 1) {
            if (ink == 0) continue;
            result = Mix(dst.Get(x, y), fore, ink);
          } else {
            if (s.colour == back) continue;
            result = s.colour;
          }
          break;
        case blendMode:
          result = MixChannels(dst.Get(x, y), src.depth() == 1 ? Mix(back, fore, ink) : s.colour,
                               state_.opColour);
          break;
        default:
          result = colourise ? Mix(back, fore, ink) : s.colour;
      }
      Put(dst, x, y, result, dither);
    }
  });
}

bool Painter::CopyUnscaled(const Image& src, const Rect& srcRect, const Rect& dstRect, int16_t mode) {
  // The common copies at the same size, pixel for pixel: one-bit glyphs
  // and gray images laid on a window or band (copy and or), and whole
  // pictures of the window's own depth. Other cases sample.
  const int w = RectWidth(srcRect), h = RectHeight(srcRect);
  if (w != RectWidth(dstRect) || h != RectHeight(dstRect)) return false;
  if (srcRect.left < 0 || srcRect.top < 0 || srcRect.right > src.width() || srcRect.bottom > src.height())
    return false;
  Image& dst = *image_;
  if (mode != srcCopy && mode != srcOr) return false;
  if (dst.depth() != 32 && !(dst.depth() == 8 && dst.GrayPalette())) return false;
  if (src.depth() == 8 && !src.GrayPalette()) return false;
  if (src.depth() == 32 && (mode != srcCopy || state_.fore != kBlack || state_.back != kWhite)) return false;
  const Colour fore = state_.fore, back = state_.back;
  const bool copy = mode == srcCopy;
  const int dx0 = dstRect.left - state_.originH - srcRect.left, dy0 = dstRect.top - state_.originV - srcRect.top;
  // A colour laid on a destination pixel by the ink 0..255.
  auto lay = [&](int y, int x, unsigned ink) {
    if (dst.depth() == 32) {
      Colour* row = dst.Row32(y);
      row[x] = copy ? Mix(back, fore, ink) : Mix(row[x], fore, ink);
    } else {
      uint8_t* row = dst.Row(y);
      row[x] = dst.IndexOf(copy ? Mix(back, fore, ink) : Mix(GrayColour(row[x]), fore, ink));
    }
  };
  ForEachRun(state_.clip, {dstRect.left, dstRect.top, dstRect.right, dstRect.bottom}, [&](int y, int x0, int x1) {
    const int sy = y - dy0;
    if (src.depth() == 1) {
      const uint8_t* from = src.Row(sy);
      for (int x = x0; x < x1; ++x) {
        const int sx = x - dx0;
        const bool on = (from[sx >> 3] >> (7 - (sx & 7))) & 1;
        if (on || copy) lay(y, x, on ? kFull : 0);
      }
    } else if (src.depth() == 8) {
      const uint8_t* from = src.Row(sy);
      for (int x = x0; x < x1; ++x) {
        const unsigned ink = kFull - from[x - dx0];
        if (ink != 0 || copy) lay(y, x, ink);
      }
    } else if (dst.depth() == 32) {
      std::memcpy(dst.Row32(y) + x0, src.Row32(sy) + (x0 - dx0), size_t(x1 - x0) * sizeof(Colour));
    } else {
      const Colour* from = src.Row32(sy);
      uint8_t* row = dst.Row(y);
      for (int x = x0; x < x1; ++x) row[x] = dst.IndexOf(from[x - dx0]);
    }
  });
  return true;
}

void Painter::DrawCoverage(const Image& ink, int left, int top) {
  if (!image_ || ink.empty() || ink.depth() != 8) return;
  const LinearTables& t = Linear();
  const Colour fore = state_.fore;
  const uint8_t fr = RedOf(fore), fg = GreenOf(fore), fb = BlueOf(fore);
  const bool black = fore == kBlack;
  Image& dst = *image_;
  const int dx0 = left - state_.originH, dy0 = top - state_.originV;
  ForEachRun(state_.clip, {left, top, left + ink.width(), top + ink.height()}, [&](int y, int x0, int x1) {
    const uint8_t* from = ink.Row(y - dy0) - dx0;
    if (dst.depth() == 32) {
      Colour* row = dst.Row32(y);
      for (int x = x0; x < x1; ++x) {
        const unsigned a = kFull - from[x];
        if (a == 0) continue;
        const Colour under = row[x];
        if (a == kFull || (black && under == kBlack)) {
          row[x] = fore;
          continue;
        }
        if (black && under == kWhite) {
          row[x] = t.blackOnWhite[a];
          continue;
        }
        row[x] = MakeColour(MixLinear(t, RedOf(under), fr, a), MixLinear(t, GreenOf(under), fg, a),
                            MixLinear(t, BlueOf(under), fb, a));
      }
    } else if (dst.depth() == 8 && dst.GrayPalette()) {
      uint8_t* row = dst.Row(y);
      const uint8_t level = Luminance(fore);
      for (int x = x0; x < x1; ++x) {
        const unsigned a = kFull - from[x];
        if (a != 0) row[x] = MixLinear(t, row[x], level, a);
      }
    } else {
      for (int x = x0; x < x1; ++x) {
        const unsigned a = kFull - from[x];
        if (a != 0) Put(dst, x, y, Mix(dst.Get(x, y), fore, a), false);
      }
    }
  });
}

void Painter::CopyMask(const Image& src, const Image& mask, const Rect& srcRect, const Rect& maskRect,
                       const Rect& dstRect) {
  if (!image_ || src.empty() || mask.empty() || EmptyRect(srcRect) || EmptyRect(maskRect) ||
      EmptyRect(dstRect))
    return;
  const Axis cols(srcRect.left, RectWidth(srcRect), RectWidth(dstRect), src.width());
  const Axis rows(srcRect.top, RectHeight(srcRect), RectHeight(dstRect), src.height());
  const Axis mcols(maskRect.left, RectWidth(maskRect), RectWidth(dstRect), mask.width());
  const Axis mrows(maskRect.top, RectHeight(maskRect), RectHeight(dstRect), mask.height());
  const Colour fore = state_.fore, back = state_.back;
  Image& dst = *image_;
  const int dx0 = dstRect.left - state_.originH, dy0 = dstRect.top - state_.originV;
  ForEachRun(state_.clip, {dstRect.left, dstRect.top, dstRect.right, dstRect.bottom}, [&](int y, int x0, int x1) {
    const size_t j = size_t(y - dy0);
    if (rows.from[j] >= rows.to[j] || mrows.from[j] >= mrows.to[j]) return;
    for (int x = x0; x < x1; ++x) {
      const size_t i = size_t(x - dx0);
      if (cols.from[i] >= cols.to[i] || mcols.from[i] >= mcols.to[i]) continue;
      const unsigned weight = SampleBox(mask, mcols.from[i], mcols.to[i], mrows.from[j], mrows.to[j]).ink;
      if (weight == 0) continue;
      const Sample s = SampleBox(src, cols.from[i], cols.to[i], rows.from[j], rows.to[j]);
      const Colour c = src.depth() == 1 ? Mix(back, fore, s.ink) : s.colour;
      Put(dst, x, y, Mix(dst.Get(x, y), c, weight), false);
    }
  });
}

void Painter::ScrollRect(const Rect& r, int dh, int dv, Region* update) {
  Region area = Region(r).Intersection(state_.clip).Intersection(Region(PortRect()));
  Region moved = area.Offset(dh, dv).Intersection(area);
  if (!moved.Empty() && (dh || dv)) {
    Image& img = *image_;
    const int bytesPerPixel = img.depth() / 8;
    // Rows are visited against the move and pieces of a row against the
    // sideways move, so every pixel is read before it is overwritten.
    std::vector<std::pair<int, Region::Span>> pieces;
    ForEachRun(moved, {-kNoLimit, -kNoLimit, kNoLimit, kNoLimit},
               [&](int y, int x0, int x1) { pieces.push_back({y, {x0, x1}}); });
    if (dv > 0 || (dv == 0 && dh > 0)) std::reverse(pieces.begin(), pieces.end());
    for (const auto& [y, span] : pieces) {
      if (img.depth() == 1) {
        std::vector<Colour> line;
        for (int x = span.left; x < span.right; ++x) line.push_back(img.Get(x - dh, y - dv));
        for (int x = span.left; x < span.right; ++x) img.Set(x, y, line[size_t(x - span.left)]);
      } else {
        std::memmove(img.Row(y) + size_t(span.left) * size_t(bytesPerPixel),
                     img.Row(y - dv) + size_t(span.left - dh) * size_t(bytesPerPixel),
                     size_t(span.right - span.left) * size_t(bytesPerPixel));
      }
    }
  }
  Region uncovered = (dh || dv) ? area.Difference(moved) : Region();
  EraseRegion(uncovered);
  if (update) *update = uncovered;
}

Font* Painter::CurrentFont() {
  const TextState& t = state_.text;
  return FontFor(t.font, t.size, t.face, t.antialias && TextSmoothing());
}

FontInfo Painter::GetFontInfo() {
  Font* f = CurrentFont();
  return f ? f->Info() : FontInfo{};
}

int Painter::TextWidth(std::string_view text) {
  Font* f = CurrentFont();
  if (!f) return 0;
  int w = 0;
  for (char32_t u : DecodeText(text)) w += f->Advance(u);
  return w;
}

void Painter::DrawText(std::string_view text) {
  std::u32string codes = DecodeText(text);
  DrawCodes(codes.data(), codes.size());
}

void Painter::DrawUnicode(std::u32string_view text) { DrawCodes(text.data(), text.size()); }

void Painter::DrawCodes(const char32_t* codes, size_t n) {
  Font* f = CurrentFont();
  if (!f) return;
  const int startH = state_.penLoc.h, baseline = state_.penLoc.v;
  int h = startH;
  for (size_t k = 0; k < n; ++k) {
    const Glyph& g = f->GlyphOf(codes[k]);
    if (!g.image.empty()) {
      Rect dst = MakeRect(h + g.left, baseline - g.top, h + g.left + g.image.width(),
                          baseline - g.top + g.image.height());
      CopyBits(g.image, g.image.Bounds(), dst, state_.text.mode);
    }
    h += g.advance;
  }
  if ((state_.text.face & kUnderline) && h > startH) {
    const FontInfo& info = f->Info();
    int top = baseline + info.underlinePosition;
    PatternArea(state_.clip, {startH, top, h, top + std::max<int>(1, info.underlineThickness)},
                state_.text.mode == srcXor ? patXor : patOr, kBlackPattern);
  }
  MoveTo(h, baseline);
}

}  // namespace Platform
