// Characters in the View window: PK glyphs shrunk to the view's scale, and
// outline fonts drawn at the point size that matches the page, small sizes
// through a cache of glyphs rendered larger, shrunk and darkened.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>
#include <memory>
#include <utility>

#include "platform/Fonts.h"
#include "platform/Image.h"
#include "support/Encoding.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "viewer/DVItoMac.h"
#include "viewer/FontReader.h"
#include "viewer/GlyphShapes.h"
#include "viewer/OutlineFonts.h"
#include "viewer/ViewState.h"

namespace DVItoMac {

namespace {

using Platform::Image;
using Platform::Rect;
using ScreenFonts::GlyphStrip;
using ScreenFonts::ScreenFont;
using ScreenFonts::Shrinks;
using ScreenFonts::Shrunk;
using ScreenFonts::kCodes;

// Points on the page per TeX point.
constexpr double kBigPointsPerPoint = 0.99626400996264;
// Outline glyphs up to this many pixels go through the cache.
constexpr int kMaxCachedSize = 24;
constexpr int kMaxCellWidth = 100;
constexpr int kMaxCellHeight = 200;
// The tone of each outline darkness, a 16-bit gray.
constexpr uint16_t kTones[] = {24576, 12288, 0};
// A glyph is kept shrunk to at most this many sizes; more start the list
// afresh (a long session of zooms over a page).
constexpr size_t kMaxShrunk = 128;

int Round(double x) { return KxExtras::MyRound(float(x)); }

// Margins of the cell around a glyph for fonts whose glyphs reach far out
// of their box: (x, y, extra).
struct Margins {
  char prefix[5];  // characters, not a pointer: the table needs no relocation
  double x, y, extra;
};
constexpr Margins kMargins[] = {{"XYCI", 0.5, 2.5, 1.8}, {"XY", 0.5, 0.8, 0.2},
                                {"BLEX", 0.2, 1.0, 1.4}, {"BLSY", 0.2, 0.2, 1.0},
                                {"MANF", 0.2, 2.2, 0.5}, {"STMA", 0.2, 0.2, 2.5}};

Margins MarginsOf(const std::string& screenname) {
  std::string n = !screenname.empty() && screenname[0] == '%' ? screenname.substr(1) : screenname;
  for (const auto& m : kMargins)
    if (n.size() >= std::strlen(m.prefix) && LowLevel::Match(n.substr(0, std::strlen(m.prefix)), m.prefix))
      return m;
  return {"", 0.2, 0.2, 0.2};
}

// A strip for the font drawn, in the view's cache.
GlyphStrip* MakeStrip(View& view, const PageDrawing& draw, const ScreenFont& s, int size, const Margins& m) {
  uint8_t code = 'M';
  Platform::Font* f = ScreenFonts::FontOf(s, code, size, draw.currface);
  if (f == nullptr) return nullptr;
  const Platform::FontInfo& info = f->Info();
  int w = info.widMax;
  if (s.second != 0) {
    uint8_t high = 128 + 'M';
    if (Platform::Font* g = ScreenFonts::FontOf(s, high, size, draw.currface)) w = std::max(w, int(g->Info().widMax));
  }
  GlyphStrip strip;
  strip.font = s;
  strip.size = int16_t(size);
  strip.face = draw.currface;
  strip.ascent = info.ascent;
  strip.xmargin = Round(m.x * w);
  strip.ymargin = Round(m.y * (info.ascent + info.descent));
  strip.cellwidth = w + strip.xmargin + Round(0.2 * w);
  strip.cellheight = info.ascent + info.descent + strip.ymargin + Round(m.extra * w);
  if (strip.cellwidth <= 0 || strip.cellheight <= 0 || strip.cellwidth > kMaxCellWidth ||
      strip.cellheight > kMaxCellHeight)
    return nullptr;
  while (size * strip.mult <= 12) strip.mult *= 2;
  try {
    strip.bigworld = Image(strip.cellwidth * strip.mult, strip.cellheight * strip.mult, 8);
    strip.stripworld = Image(strip.cellwidth * (kCodes + 1), strip.cellheight, 8);
  } catch (const std::exception&) {
    return nullptr;
  }
  uint8_t tone = uint8_t(kTones[std::clamp<int>(settings.oldarkness, 0, 2)] >> 8);
  Platform::Painter p(&strip.stripworld);
  p.SetForeColour(Platform::GrayColour(tone));
  p.PaintRect(Platform::MakeRect(kCodes * strip.cellwidth, 0, (kCodes + 1) * strip.cellwidth,
                                 strip.cellheight));
  view.glyphs.strips.push_front(std::move(strip));
  return &view.glyphs.strips.front();
}

// The ink of small outline glyphs drawn by name at the darkness chosen:
// as the strips darken theirs, the tone laid on the glyph through the
// glyph itself, so that an ink a becomes a (1 - a) + a t for the tone's
// ink t (solid strokes take the tone, pale edges grow stronger).
const OutlineFonts::InkCurve& DarknessCurve() {
  static std::array<OutlineFonts::InkCurve, std::size(kTones)> curves = [] {
    std::array<OutlineFonts::InkCurve, std::size(kTones)> c{};
    for (size_t d = 0; d < c.size(); ++d) {
      const double t = 1.0 - kTones[d] / 65535.0;
      for (int v = 0; v < 256; ++v) {
        const double a = 1.0 - v / 255.0;
        const double dark = std::clamp(a * (1.0 - a) + a * t, 0.0, 1.0);
        c[d][size_t(v)] = uint8_t(std::lround(255.0 * (1.0 - dark)));
      }
    }
    return c;
  }();
  return curves[size_t(std::clamp<int>(settings.oldarkness, 0, 2))];
}

Rect Cell(const GlyphStrip& s, int c) {
  return Platform::MakeRect(c * s.cellwidth, 0, (c + 1) * s.cellwidth, s.cellheight);
}

void DisplayChar(const ViewWindow& win, const PageDrawing& draw, uint8_t code, int x, int y) {
  Platform::Painter& port = Port(win);
  if (draw.currglyph == nullptr) {
    ScreenFonts::DrawChar(port, draw.currfont, draw.currsize, draw.currface, code, x, y, Platform::srcOr);
    return;
  }
  GlyphStrip& s = *draw.currglyph;
  Rect cell = Cell(s, code);
  if (!s.cached[code]) {
    s.bigworld.Fill(Platform::kWhite);
    Platform::Painter big(&s.bigworld);
    ScreenFonts::DrawChar(big, s.font, s.size * s.mult, draw.currface, code, s.mult * s.xmargin,
                          s.mult * (s.ascent + s.ymargin), Platform::srcOr);
    Platform::Painter strip(&s.stripworld);
    strip.CopyBits(s.bigworld, s.bigworld.Bounds(), cell, Platform::srcCopy);
    // The glyph darkened by the tone: the tone laid on the glyph through
    // the glyph itself.
    Image glyph = Image(s.cellwidth, s.cellheight, 8);
    Platform::Painter g(&glyph);
    g.CopyBits(s.stripworld, cell, glyph.Bounds(), Platform::srcCopy);
    strip.CopyMask(s.stripworld, glyph, Cell(s, kCodes), glyph.Bounds(), cell);
    s.cached[code] = true;
  }
  Rect dst = Platform::MakeRect(x - s.xmargin, y - s.ascent - s.ymargin, x - s.xmargin + s.cellwidth,
                                y - s.ascent - s.ymargin + s.cellheight);
  port.CopyBits(s.stripworld, cell, dst, Platform::srcOr);
}

// Draws in the missing-fonts colour when the font has no glyphs; false
// when that colour is invisible.
bool AbsentColour(const ViewWindow& win, const PageDrawing& draw) {
  if (!draw.absentfont) return true;
  if (Config::EqualRGB(Config::fontColor, Config::invisRGB)) return false;
  Port(win).SetForeColour(Platform::ToColour(Config::fontColor));
  return true;
}

void RestoreColour(const ViewWindow& win, const PageDrawing& draw) {
  if (draw.absentfont) Port(win).SetForeColour(Platform::ToColour(draw.currRGB));
}

}  // namespace

double ExactSize(const DVIReader::Reader& dvi, const DVIReader::DVIFontRecord& f) {
  return double(f.scaledsize) / 65536.0 * kBigPointsPerPoint * dvi.mag / 1000.0 * dvi.paper.resolution / 72.0;
}

bool ScreenFontInstalled(View& view, const std::string& name) {
  return view.glyphs.screenfonts.LookUp(name).first != 0;
}

void SetFont(View& view, PageDrawing& draw) {
  DVIReader::DVIFontRecord* f = draw.thisfontinfo;
  draw.absentfont = false;
  const auto* entry = static_cast<const Config::PSFontEntry*>(f->psfont);
  Margins margins = {"", 0.2, 0.2, 0.2};
  draw.currprinted = entry != nullptr ? view.glyphs.outlines.FontOf(entry->tfmname) : nullptr;
  if (draw.currprinted != nullptr) {
    draw.pkfile.Close();
    draw.currexact = ExactSize(view.doc.dvi, *f) / view.win.scalefactor;
    draw.currsize = int16_t(std::max(1, Round(draw.currexact)));
    draw.currglyph = nullptr;
    draw.pkfont = false;
    return;
  }
  if (entry != nullptr) {
    draw.currfont = view.glyphs.screenfonts.LookUp(entry->screenname);
    draw.currface = entry->style;
    draw.currencptr = entry->encoding;
    draw.currshapes = view.glyphs.shapes.ShapesOf(entry->tfmname);
    draw.absentfont = draw.currfont.first == 0;
    if (!draw.absentfont) margins = MarginsOf(entry->screenname);
  } else if (f->found) {
    draw.pkfile.Close();
    draw.pkfont = true;
    return;
  } else {
    draw.currfont = ScreenFont{};
    Config::GetScreenFont(Config::screenfont, draw.currfont.first);
    draw.currface = Config::screenstyle;
    draw.currencptr = nullptr;
    draw.currshapes = nullptr;
    draw.absentfont = true;
  }
  draw.pkfile.Close();
  draw.currsize = int16_t(std::max(1, Round(ExactSize(view.doc.dvi, *f) / view.win.scalefactor)));
  draw.currglyph = nullptr;
  if (draw.currsize <= kMaxCachedSize && draw.currfont.first != 0) {
    for (auto& s : view.glyphs.strips)
      if (s.font == draw.currfont && s.size == draw.currsize && (s.face & 0x7F) == (draw.currface & 0x7F)) {
        draw.currglyph = &s;
        break;
      }
    if (draw.currglyph == nullptr) draw.currglyph = MakeStrip(view, draw, draw.currfont, draw.currsize, margins);
  }
  draw.pkfont = false;
}

namespace {


// x / d rounded to the nearest integer (halves away from zero), d > 0.
int32_t RoundedQuotient(int64_t x, int32_t d) {
  int64_t q = (2 * (x < 0 ? -x : x) + d) / (2 * int64_t(d));
  return int32_t(x < 0 ? -q : q);
}

// The window column of page column h, rounded down also left of the
// window, so that a glyph or word cut by the window's edge keeps its
// pixels when the window scrolls over it.
int32_t Column(const ViewWindow& win, int32_t h) {
  int64_t d = int64_t(h) - win.windowleft, s = win.scalefactor;
  return int32_t(d >= 0 ? d / s : -((-d + s - 1) / s));
}

}  // namespace

void StartCharRuns(PageDrawing& draw) {
  draw.run = CharRun{};
  draw.currglyph = nullptr;
  draw.currshapes = nullptr;
  draw.currprinted = nullptr;
}

// A word is placed as a whole: its first character at its own window
// column, each further character (same font and baseline, moved by the
// advance of the one before and at most a kern) at its page distance from
// the first, rounded to window pixels. So a word looks the same wherever
// it falls between window pixels, and the spaces between words come out
// even. Truncating each character's page column on its own made letters
// and spaces a pixel wider or narrower at random.
void PlaceChar(View& view, PageDrawing& draw) {
  const DVIReader::CharNode& c = *draw.thischar;
  const DVIReader::DVIFontRecord* f = draw.thisfontinfo;
  const DVIReader::PixelEntry& p = (*f->pixeltable)[c.code];
  bool inword = false;
  if (draw.run.font == f && draw.run.vv == c.vv) {
    int64_t kern = int64_t(c.hh) - draw.run.hh - draw.run.advance;
    int64_t space = std::max<int32_t>(1, DVIReader::PixelRound(view.doc.dvi, f->scaledsize / 6));
    inword = kern > -space && kern < space;
  }
  if (inword) {
    draw.charx = draw.run.startx + RoundedQuotient(int64_t(c.hh) - draw.run.starthh, view.win.scalefactor);
  } else {
    draw.charx = Column(view.win, c.hh);
    draw.run.font = f, draw.run.starthh = c.hh, draw.run.startx = draw.charx, draw.run.vv = c.vv;
  }
  draw.run.hh = c.hh, draw.run.advance = p.advance;
}

void MacChar(View& view, PageDrawing& draw) {
  const DVIReader::CharNode& c = *draw.thischar;
  const DVIReader::PixelEntry& p = (*draw.thisfontinfo->pixeltable)[c.code];
  if (p.locator == 0) return;
  int32_t top = c.vv - p.yoffset, left = c.hh - p.xoffset;
  if (top > draw.clipbottom || left > draw.clipright || top + p.ht < draw.cliptop ||
      left + p.wd < draw.clipleft)
    return;
  int x = draw.charx, y = ScreenV(view.win, c.vv) + 1;
  if (draw.currprinted != nullptr) {
    // At its exact place: quarter pixels of the window.
    int64_t d = int64_t(c.hh) - view.win.windowleft, s = view.win.scalefactor;
    int64_t q = d * Platform::OutlineFace::kPhases;
    OutlineFonts::Placed at = OutlineFonts::Place(q >= 0 ? (q + s / 2) / s : -((-q + s / 2) / s));
    // Small glyphs are darkened as the strips darken theirs.
    OutlineFonts::DrawChar(Port(view.win), *draw.currprinted, c.code, draw.currexact, at.x, at.phase, y,
                           draw.currsize <= kMaxCachedSize ? &DarknessCurve() : nullptr);
    return;
  }
  uint8_t code = draw.currencptr != nullptr ? draw.currencptr->Map()[c.code] : c.code;
  if (!AbsentColour(view.win, draw)) return;
  // A character in a shape of its own is drawn whole, not from the strip
  // of the font's glyphs, which holds one image a code of the screen font.
  if (draw.currshapes != nullptr && (*draw.currshapes)[c.code])
    ScreenFonts::DrawChar(Port(view.win), draw.currfont, draw.currsize, draw.currface, code, x, y, Platform::srcOr, &*(*draw.currshapes)[c.code]);
  else
    DisplayChar(view.win, draw, code, x, y);
  RestoreColour(view.win, draw);
}

namespace {

int32_t FloorDiv(int64_t x, int32_t d) { return int32_t(x >= 0 ? x / d : -((-x + d - 1) / d)); }

bool Black(const Image& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return false;
  return (image.Row(y)[x >> 3] >> (7 - (x & 7))) & 1;
}

// Whether a glyph's pixels are a halftone, the way a proof sheet's gray
// font fills its squares: most black pixels touch no other black pixel
// along a side and are not part of a thin diagonal line either (which
// touches its neighbours only at opposite corners). Shrunk, such a glyph
// already shows the gray it stands for.
bool IsHalftone(const Image& image) {
  long black = 0, dotted = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      if (!Black(image, x, y)) continue;
      ++black;
      if (Black(image, x - 1, y) || Black(image, x + 1, y) || Black(image, x, y - 1) || Black(image, x, y + 1))
        continue;
      const bool nw = Black(image, x - 1, y - 1), ne = Black(image, x + 1, y - 1);
      const bool sw = Black(image, x - 1, y + 1), se = Black(image, x + 1, y + 1);
      const int corners = nw + ne + sw + se;
      const bool line = corners == 1 || (corners == 2 && ((nw && se) || (ne && sw)));
      if (!line) ++dotted;
    }
  return black > 0 && 2 * dotted > black;
}

Shrinks& ShrinksOf(ScreenFonts::GlyphCache& cache, const DVIReader::PixelEntry& p) {
  Shrinks& g = cache.shrunk[p.glyph.get()];
  // An image freed and its address used again: what was kept is stale.
  if (g.glyph.lock() != p.glyph) {
    g = Shrinks{p.glyph, IsHalftone(*static_cast<const Image*>(p.glyph.get())), {}};
  }
  return g;
}

const Image& ShrunkGlyph(ScreenFonts::GlyphCache& cache, const DVIReader::PixelEntry& p, const Rect& screen) {
  const Image& full = *static_cast<const Image*>(p.glyph.get());
  const int w = Platform::RectWidth(screen), h = Platform::RectHeight(screen);
  if (w == full.width() && h == full.height()) return full;
  std::vector<Shrunk>& sizes = ShrinksOf(cache, p).sizes;
  for (const Shrunk& s : sizes)
    if (s.scale == 0 && s.width == w && s.height == h) return s.image;
  if (sizes.size() >= kMaxShrunk) sizes.clear();
  Shrunk s{w, h, 0, 0, 0, Image(w, h, 8), {}};
  Platform::Painter painter(&s.image);
  painter.CopyBits(full, full.Bounds(), s.image.Bounds(), Platform::srcCopy);
  sizes.push_back(std::move(s));
  return sizes.back().image;
}

// A halftone shrunk in the window's pixel grid: each page pixel falls into
// the window pixel that holds it, so halftones set side by side share the
// window pixels where they meet, and a window pixel's ink is the share of
// its page pixels that are black. Squeezed into boxes of whole window
// pixels instead, tiled squares would overlap in some rows and columns
// and leave others to one square alone: stripes.
const Shrunk& ShrunkHalftone(ScreenFonts::GlyphCache& cache, const DVIReader::PixelEntry& p, int scale, int phasex,
                             int phasey) {
  const Image& full = *static_cast<const Image*>(p.glyph.get());
  std::vector<Shrunk>& sizes = ShrinksOf(cache, p).sizes;
  for (const Shrunk& s : sizes)
    if (s.scale == scale && s.phasex == phasex && s.phasey == phasey) return s;
  if (sizes.size() >= kMaxShrunk) sizes.clear();
  Shrunk s{(phasex + full.width() + scale - 1) / scale, (phasey + full.height() + scale - 1) / scale,
           scale, phasex, phasey, Image(), {}};
  std::vector<int> count(size_t(s.width) * size_t(s.height));
  for (int y = 0; y < full.height(); ++y) {
    const uint8_t* row = full.Row(y);
    int* to = &count[size_t((phasey + y) / scale) * size_t(s.width)];
    for (int x = 0; x < full.width(); ++x) {
      // Eight white pixels at a time.
      if ((x & 7) == 0 && row[x >> 3] == 0) {
        x += 7;
        continue;
      }
      if ((row[x >> 3] >> (7 - (x & 7))) & 1) ++to[(phasex + x) / scale];
    }
  }
  const int area = scale * scale;
  s.ink.resize(count.size());
  for (size_t i = 0; i < count.size(); ++i) s.ink[i] = uint8_t((count[i] * 255 + area / 2) / area);
  sizes.push_back(std::move(s));
  return sizes.back();
}

// Adds a shrunk glyph's ink to the gathered ink with its top-left at
// window pixel (left, top).
void AddInk(GlyphInk& layer, const Shrunk& s, int left, int top) {
  const Rect& a = layer.area;
  const int x0 = std::max(left, int(a.left)), x1 = std::min(left + s.width, int(a.right));
  const int y0 = std::max(top, int(a.top)), y1 = std::min(top + s.height, int(a.bottom));
  if (x0 >= x1 || y0 >= y1) return;
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = layer.image.Row(y - a.top) - a.left;
    const uint8_t* ink = &s.ink[size_t(y - top) * size_t(s.width)] - left;
    for (int x = x0; x < x1; ++x) row[x] = uint8_t(std::max(0, int(row[x]) - int(ink[x])));
  }
  Rect r = Platform::MakeRect(x0, y0, x1, y1);
  layer.dirty = Platform::EmptyRect(layer.dirty) ? r : Platform::UnionRect(layer.dirty, r);
}

}  // namespace

void StartGlyphInk(const ViewWindow& win, PageDrawing& draw, const Rect& rect) {
  GlyphInk& layer = draw.ink;
  layer.dirty = Rect{};
  layer.area = rect;
  const int w = Platform::RectWidth(rect), h = Platform::RectHeight(rect);
  if (win.scalefactor <= 1 || w <= 0 || h <= 0) {
    layer.image = Image();
    return;
  }
  if (layer.image.width() != w || layer.image.height() != h) layer.image = Image(w, h, 8);
  else layer.image.Fill(Platform::kWhite);
}

void LayGlyphInk(const ViewWindow& win, PageDrawing& draw) {
  GlyphInk& layer = draw.ink;
  if (Platform::EmptyRect(layer.dirty)) return;
  Rect from = Platform::OffsetRect(layer.dirty, -layer.area.left, -layer.area.top);
  Port(win).CopyBits(layer.image, from, layer.dirty, draw.cbmode);
  for (int y = from.top; y < from.bottom; ++y)
    std::fill(layer.image.Row(y) + from.left, layer.image.Row(y) + from.right, uint8_t(255));
  layer.dirty = Rect{};
}

void BitmapChar(View& view, PageDrawing& draw) {
  const DVIReader::CharNode& c = *draw.thischar;
  DVIReader::PixelEntry& p = (*draw.thisfontinfo->pixeltable)[c.code];
  if (p.locator == 0) return;
  int32_t top = c.vv - p.yoffset, left = c.hh - p.xoffset;
  int32_t bottom = top + p.ht - 1, right = left + p.wd - 1;
  if (top > draw.clipbottom || left > draw.clipright || bottom < draw.cliptop || right < draw.clipleft)
    return;
  // The box's edges at their page distances from the word's first
  // character, rounded as the character's place is (see PlaceChar): a
  // glyph whose box starts a fraction of a window pixel from its place
  // still stands within half a pixel of where the printed page has it,
  // and its letters keep their printed gaps.
  int32_t x0 = draw.run.startx + RoundedQuotient(int64_t(left) - draw.run.starthh, view.win.scalefactor);
  int32_t x1 = draw.run.startx + RoundedQuotient(int64_t(right) + 1 - draw.run.starthh, view.win.scalefactor);
  Rect screen = Platform::MakeRect(x0, ScreenV(view.win, top), std::max(x1, x0 + 1), ScreenV(view.win, bottom) + 1);
  if (!p.glyph) {
    DVIReader::DVIFontRecord& f = *draw.thisfontinfo;
    std::string spec(f.spec.data(), size_t(f.speclen));
    if (!draw.pkfile.IsOpen() && !draw.pkfile.Open(spec, f.specvol, f.specdir)) {
      CloseWindow(view);
      LowLevel::Fatal4("Couldn't open font file: ", spec, "", "");
      return;
    }
    FontReader::LoadGlyph(draw.pkfile, p);
  }
  Platform::Painter& port = Port(view.win);
  if (!p.glyph) {
    port.FrameRect(screen);
    return;
  }
  if (!AbsentColour(view.win, draw)) return;
  const int32_t s = view.win.scalefactor;
  if (s > 1 && !draw.ink.image.empty() && ShrinksOf(view.glyphs, p).halftone) {
    // A halftone in the window's own pixel grid: page pixel (h, v) falls
    // into window pixel ((h - windowleft) / s, (v - windowtop) / s),
    // rounded down, wherever the glyph stands, so that its ink lies where
    // the printed page has it and tiles meet as they do on paper. It is
    // not darkened: its shrunk ink is already the gray it stands for.
    const int64_t gx = int64_t(left) - view.win.windowleft, gy = int64_t(top) - view.win.windowtop;
    const int32_t gx0 = FloorDiv(gx, s), gy0 = FloorDiv(gy, s);
    AddInk(draw.ink, ShrunkHalftone(view.glyphs, p, s, int(gx - int64_t(gx0) * s), int(gy - int64_t(gy0) * s)), gx0, gy0);
  } else {
    const Image& image = ShrunkGlyph(view.glyphs, p, screen);
    port.CopyBits(image, image.Bounds(), screen, draw.cbmode);
    if (s > 1 && settings.pkdarkness > 0) port.CopyBits(image, image.Bounds(), screen, draw.cbmode);
  }
  RestoreColour(view.win, draw);
}

void MyPixelTableRoutine(View& view, DVIReader::Reader& dvi) {
  DVIReader::DVIFontRecord* f = dvi.currfont;
  if (f->speclen == 0) FontReader::BuildFontSpec(f, FontReader::TargetOf(dvi, &view.glyphs.outlines));
  std::string spec(f->spec.data(), size_t(f->speclen));
  // The metrics or glyph boxes come from a file of their own, never the
  // one the page's glyphs are drawn from.
  FontReader::FontFile file;
  if (f->found && file.Open(spec, f->specvol, f->specdir)) {
    const auto* entry = static_cast<const Config::PSFontEntry*>(f->psfont);
    if (entry != nullptr && view.glyphs.outlines.FontOf(entry->tfmname) == nullptr &&
        view.glyphs.screenfonts.LookUp(entry->screenname).first == 0 && !dvi.switches->ignorebadfont)
      LowLevel::Warning4("Couldn't find screen font: ", entry->screenname, "", "");
    // Glyphs of another version of the font stand where the document's
    // widths put them: they may touch or overlap.
    if (!FontReader::FillPixelTable(file, dvi) && !dvi.switches->ignorebadfont)
      LowLevel::Warning4("Checksum mismatch in font ", spec, "", "");
    if (!FontReader::DrawnAsMissing(*f)) return;
  }
  if (!file.Open(Config::dummyfont, LowLevel::appVol, LowLevel::appDir)) {
    CloseWindow(view);
    LowLevel::Fatal4("Couldn't open dummy font: ", Config::dummyfont, "", "");
    return;
  }
  // A damaged font has had its alert.
  const bool damaged = FontReader::DrawnAsMissing(*f);
  f->found = false;
  PageDrawnIncomplete();
  if (!damaged && !dvi.switches->ignorebadfont) LowLevel::Warning4("Missing PK font: ", spec, "", "");
  FontReader::FillPixelTable(file, dvi);
}

}  // namespace DVItoMac
