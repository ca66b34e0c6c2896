// Characters in the View window: PK glyphs shrunk to the view's scale, and
// outline fonts drawn at the point size that matches the page, small sizes
// through a cache of glyphs rendered larger, shrunk and darkened.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <unordered_map>
#include <vector>
#include <memory>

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

constexpr int kCodes = 256;

}  // namespace

struct GlyphStrip {
  ScreenFont font;
  int16_t size = 0;
  uint8_t face = 0;
  Platform::Image bigworld, stripworld;
  std::array<bool, kCodes> cached{};
  int cellwidth = 0, cellheight = 0, ascent = 0, xmargin = 0, ymargin = 0, mult = 2;
};

namespace {

using Platform::Image;
using Platform::Rect;

// Points on the page per TeX point.
constexpr double kBigPointsPerPoint = 0.99626400996264;
// Outline glyphs up to this many pixels go through the cache.
constexpr int kMaxCachedSize = 24;
constexpr int kMaxCellWidth = 100;
constexpr int kMaxCellHeight = 200;
// The tone of each outline darkness, a 16-bit gray.
constexpr uint16_t kTones[] = {24576, 12288, 0};


// PK glyphs shrunk to the window's scale, made once per glyph and size
// and then copied pixel for pixel: a letter squeezed into its box of whole
// window pixels (`image`), a halftone as the ink each window pixel takes
// from it when its box starts `phasex`, `phasey` page pixels into a window
// pixel (`ink`). A glyph is known by its image, which lives as long as its
// font's pixel table.
struct Shrunk {
  int width = 0, height = 0;
  int scale = 0, phasex = 0, phasey = 0;  // a halftone's
  Image image;
  std::vector<uint8_t> ink;  // 0 none .. 255 full, row by row
};
struct Shrinks {
  std::weak_ptr<void> glyph;
  bool halftone = false;  // its pixels are a pattern that shows as gray
  std::vector<Shrunk> sizes;
};
std::unordered_map<const void*, Shrinks> shrunk;
// A glyph is kept shrunk to at most this many sizes; more start the list
// afresh (a long session of zooms over a page).
constexpr size_t kMaxShrunk = 128;

std::list<GlyphStrip> glyphlist;

Platform::Font* FontOf(const View& view, const ScreenFont& s, uint8_t& code, int size) {
  return ScreenFontOf(s, code, size, view.currface);
}

void DrawGlyph(const View& view, Platform::Painter& p, const ScreenFont& s, int size, uint8_t code, int x, int y,
               int16_t mode) {
  DrawScreenChar(p, s, size, view.currface, code, x, y, mode);
}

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

GlyphStrip* MakeStrip(const View& view, const ScreenFont& s, int size, const Margins& m) {
  uint8_t code = 'M';
  Platform::Font* f = FontOf(view, s, code, size);
  if (f == nullptr) return nullptr;
  const Platform::FontInfo& info = f->Info();
  int w = info.widMax;
  if (s.second != 0) {
    uint8_t high = 128 + 'M';
    if (Platform::Font* g = FontOf(view, s, high, size)) w = std::max(w, int(g->Info().widMax));
  }
  GlyphStrip strip;
  strip.font = s;
  strip.size = int16_t(size);
  strip.face = view.currface;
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
  glyphlist.push_front(std::move(strip));
  return &glyphlist.front();
}

Rect Cell(const GlyphStrip& s, int c) {
  return Platform::MakeRect(c * s.cellwidth, 0, (c + 1) * s.cellwidth, s.cellheight);
}

void DisplayChar(View& view, uint8_t code, int x, int y) {
  Platform::Painter& port = Port(view);
  if (view.currglyph == nullptr) {
    DrawGlyph(view, port, view.currfont, view.currsize, code, x, y, Platform::srcOr);
    return;
  }
  GlyphStrip& s = *view.currglyph;
  Rect cell = Cell(s, code);
  if (!s.cached[code]) {
    s.bigworld.Fill(Platform::kWhite);
    Platform::Painter big(&s.bigworld);
    DrawGlyph(view, big, s.font, s.size * s.mult, code, s.mult * s.xmargin, s.mult * (s.ascent + s.ymargin),
              Platform::srcOr);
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
bool AbsentColour(View& view) {
  if (!view.absentfont) return true;
  if (Config::EqualRGB(Config::fontColor, Config::invisRGB)) return false;
  Port(view).SetForeColour(Platform::ToColour(Config::fontColor));
  return true;
}

void RestoreColour(View& view) {
  if (view.absentfont) Port(view).SetForeColour(Platform::ToColour(view.currRGB));
}

}  // namespace

namespace {

// A screen font name: a font file (a path, relative to the application
// folder unless it is absolute) or an installed family.
int16_t FontNumber(const std::string& name) {
  if (name.find_first_of("/:") != std::string::npos) {
    FileIO::FileLocation loc;
    if (!FileIO::FileFound(name, LowLevel::appVol, LowLevel::appDir, loc)) return 0;
    return Platform::GetFNum(loc.path);
  }
  int16_t n = 0;
  Config::GetScreenFont(name, n);
  return n;
}

// "A+B": B is a file in A's folder.
ScreenFont FindScreenFont(const std::string& name) {
  ScreenFont s;
  size_t plus = name.find('+');
  if (plus == std::string::npos) {
    s.first = FontNumber(name);
    return s;
  }
  std::string first = name.substr(0, plus);
  size_t sep = first.find_last_of("/:");
  std::string folder = sep == std::string::npos ? "" : first.substr(0, sep + 1);
  s.first = FontNumber(first);
  s.second = FontNumber(folder + name.substr(plus + 1));
  if (s.second == 0) s.first = 0;  // half a pair is no screen font
  return s;
}

// The screen fonts looked up for the file shown: a page's font changes
// look for their files only once.
std::map<std::string, ScreenFont> screenfonts;

}  // namespace

ScreenFont LookUpScreenFont(const std::string& name) {
  auto it = screenfonts.find(name);
  if (it == screenfonts.end()) it = screenfonts.emplace(name, FindScreenFont(name)).first;
  return it->second;
}

Platform::Font* ScreenFontOf(const ScreenFont& s, uint8_t& code, int size, uint8_t face) {
  int16_t number = s.first;
  if (s.second != 0 && code >= 128) {
    number = s.second;
    code = uint8_t(code - 128);
  }
  return Platform::FontFor(number, int16_t(size), face, true);
}

void DrawScreenChar(Platform::Painter& p, const ScreenFont& s, int size, uint8_t face, uint8_t code,
                    int x, int y, int16_t mode, const Platform::GlyphShape* shape) {
  Platform::Font* f = ScreenFontOf(s, code, size, face);
  if (f == nullptr) return;
  const Platform::Glyph& g = shape ? f->GlyphOfCode(code, *shape) : f->GlyphOfCode(code);
  if (g.image.empty()) return;
  Rect dst = Platform::MakeRect(x + g.left, y - g.top, x + g.left + g.image.width(),
                                y - g.top + g.image.height());
  p.CopyBits(g.image, g.image.Bounds(), dst, mode);
}

double ExactSize(const DVIReader::Reader& dvi, const DVIReader::DVIFontRecord& f) {
  return double(f.scaledsize) / 65536.0 * kBigPointsPerPoint * dvi.mag / 1000.0 * dvi.paper.resolution / 72.0;
}

void ClosePKFile(View& view) { view.pkfile.Close(); }

void DisposeGlyphStrips() {
  glyphlist.clear();
  screenfonts.clear();
  shrunk.clear();
  GlyphShapes::Dispose();
  OutlineFonts::Dispose();
}

bool ScreenFontInstalled(const std::string& name) { return LookUpScreenFont(name).first != 0; }

void SetFont(View& view) {
  DVIReader::DVIFontRecord* f = view.thisfontinfo;
  view.absentfont = false;
  const auto* entry = static_cast<const Config::PSFontEntry*>(f->psfont);
  Margins margins = {"", 0.2, 0.2, 0.2};
  view.currprinted = entry != nullptr ? OutlineFonts::FontOf(entry->tfmname) : nullptr;
  if (view.currprinted != nullptr) {
    ClosePKFile(view);
    view.currexact = ExactSize(view.dvi, *f) / view.scalefactor;
    view.currsize = int16_t(std::max(1, Round(view.currexact)));
    view.currglyph = nullptr;
    view.pkfont = false;
    return;
  }
  if (entry != nullptr) {
    view.currfont = LookUpScreenFont(entry->screenname);
    view.currface = entry->style;
    view.currencptr = entry->encoding;
    view.currshapes = GlyphShapes::ShapesOf(entry->tfmname);
    view.absentfont = view.currfont.first == 0;
    if (!view.absentfont) margins = MarginsOf(entry->screenname);
  } else if (f->found) {
    ClosePKFile(view);
    view.pkfont = true;
    return;
  } else {
    view.currfont = ScreenFont{};
    Config::GetScreenFont(Config::screenfont, view.currfont.first);
    view.currface = Config::screenstyle;
    view.currencptr = nullptr;
    view.currshapes = nullptr;
    view.absentfont = true;
  }
  ClosePKFile(view);
  view.currsize = int16_t(std::max(1, Round(ExactSize(view.dvi, *f) / view.scalefactor)));
  view.currglyph = nullptr;
  if (view.currsize <= kMaxCachedSize && view.currfont.first != 0) {
    for (auto& s : glyphlist)
      if (s.font == view.currfont && s.size == view.currsize && (s.face & 0x7F) == (view.currface & 0x7F)) {
        view.currglyph = &s;
        break;
      }
    if (view.currglyph == nullptr) view.currglyph = MakeStrip(view, view.currfont, view.currsize, margins);
  }
  view.pkfont = false;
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
int32_t Column(View& view, int32_t h) {
  int64_t d = int64_t(h) - view.windowleft, s = view.scalefactor;
  return int32_t(d >= 0 ? d / s : -((-d + s - 1) / s));
}

}  // namespace

void StartCharRuns(View& view) {
  view.run = CharRun{};
  view.currglyph = nullptr;
  view.currshapes = nullptr;
  view.currprinted = nullptr;
}

// A word is placed as a whole: its first character at its own window
// column, each further character (same font and baseline, moved by the
// advance of the one before and at most a kern) at its page distance from
// the first, rounded to window pixels. So a word looks the same wherever
// it falls between window pixels, and the spaces between words come out
// even. Truncating each character's page column on its own made letters
// and spaces a pixel wider or narrower at random.
void PlaceChar(View& view) {
  const DVIReader::CharNode& c = *view.thischar;
  const DVIReader::DVIFontRecord* f = view.thisfontinfo;
  const DVIReader::PixelEntry& p = (*f->pixeltable)[c.code];
  bool inword = false;
  if (view.run.font == f && view.run.vv == c.vv) {
    int64_t kern = int64_t(c.hh) - view.run.hh - view.run.advance;
    int64_t space = std::max<int32_t>(1, DVIReader::PixelRound(view.dvi, f->scaledsize / 6));
    inword = kern > -space && kern < space;
  }
  if (inword) {
    view.charx = view.run.startx + RoundedQuotient(int64_t(c.hh) - view.run.starthh, view.scalefactor);
  } else {
    view.charx = Column(view, c.hh);
    view.run.font = f, view.run.starthh = c.hh, view.run.startx = view.charx, view.run.vv = c.vv;
  }
  view.run.hh = c.hh, view.run.advance = p.advance;
}

void MacChar(View& view) {
  const DVIReader::CharNode& c = *view.thischar;
  const DVIReader::PixelEntry& p = (*view.thisfontinfo->pixeltable)[c.code];
  if (p.locator == 0) return;
  int32_t top = c.vv - p.yoffset, left = c.hh - p.xoffset;
  if (top > view.clipbottom || left > view.clipright || top + p.ht < view.cliptop ||
      left + p.wd < view.clipleft)
    return;
  int x = view.charx, y = ScreenV(view, c.vv) + 1;
  if (view.currprinted != nullptr) {
    // At its exact place: quarter pixels of the window.
    int64_t d = int64_t(c.hh) - view.windowleft, s = view.scalefactor;
    int64_t q = d * Platform::OutlineFace::kPhases;
    OutlineFonts::Placed at = OutlineFonts::Place(q >= 0 ? (q + s / 2) / s : -((-q + s / 2) / s));
    OutlineFonts::DrawChar(Port(view), *view.currprinted, c.code, view.currexact, at.x, at.phase, y);
    return;
  }
  uint8_t code = view.currencptr != nullptr ? view.currencptr->Map()[c.code] : c.code;
  if (!AbsentColour(view)) return;
  // A character in a shape of its own is drawn whole, not from the strip
  // of the font's glyphs, which holds one image a code of the screen font.
  if (view.currshapes != nullptr && (*view.currshapes)[c.code])
    DrawScreenChar(Port(view), view.currfont, view.currsize, view.currface, code, x, y, Platform::srcOr, &*(*view.currshapes)[c.code]);
  else
    DisplayChar(view, code, x, y);
  RestoreColour(view);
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

Shrinks& ShrinksOf(const DVIReader::PixelEntry& p) {
  Shrinks& g = shrunk[p.glyph.get()];
  // An image freed and its address used again: what was kept is stale.
  if (g.glyph.lock() != p.glyph) {
    g = Shrinks{p.glyph, IsHalftone(*static_cast<const Image*>(p.glyph.get())), {}};
  }
  return g;
}

const Image& ShrunkGlyph(const DVIReader::PixelEntry& p, const Rect& screen) {
  const Image& full = *static_cast<const Image*>(p.glyph.get());
  const int w = Platform::RectWidth(screen), h = Platform::RectHeight(screen);
  if (w == full.width() && h == full.height()) return full;
  std::vector<Shrunk>& sizes = ShrinksOf(p).sizes;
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
const Shrunk& ShrunkHalftone(const DVIReader::PixelEntry& p, int scale, int phasex, int phasey) {
  const Image& full = *static_cast<const Image*>(p.glyph.get());
  std::vector<Shrunk>& sizes = ShrinksOf(p).sizes;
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

void StartGlyphInk(View& view, const Rect& rect) {
  GlyphInk& layer = view.ink;
  layer.dirty = Rect{};
  layer.area = rect;
  const int w = Platform::RectWidth(rect), h = Platform::RectHeight(rect);
  if (view.scalefactor <= 1 || w <= 0 || h <= 0) {
    layer.image = Image();
    return;
  }
  if (layer.image.width() != w || layer.image.height() != h) layer.image = Image(w, h, 8);
  else layer.image.Fill(Platform::kWhite);
}

void LayGlyphInk(View& view) {
  GlyphInk& layer = view.ink;
  if (Platform::EmptyRect(layer.dirty)) return;
  Rect from = Platform::OffsetRect(layer.dirty, -layer.area.left, -layer.area.top);
  Port(view).CopyBits(layer.image, from, layer.dirty, view.cbmode);
  for (int y = from.top; y < from.bottom; ++y)
    std::fill(layer.image.Row(y) + from.left, layer.image.Row(y) + from.right, uint8_t(255));
  layer.dirty = Rect{};
}

void BitmapChar(View& view) {
  const DVIReader::CharNode& c = *view.thischar;
  DVIReader::PixelEntry& p = (*view.thisfontinfo->pixeltable)[c.code];
  if (p.locator == 0) return;
  int32_t top = c.vv - p.yoffset, left = c.hh - p.xoffset;
  int32_t bottom = top + p.ht - 1, right = left + p.wd - 1;
  if (top > view.clipbottom || left > view.clipright || bottom < view.cliptop || right < view.clipleft)
    return;
  // The box's edges at their page distances from the word's first
  // character, rounded as the character's place is (see PlaceChar): a
  // glyph whose box starts a fraction of a window pixel from its place
  // still stands within half a pixel of where the printed page has it,
  // and its letters keep their printed gaps.
  int32_t x0 = view.run.startx + RoundedQuotient(int64_t(left) - view.run.starthh, view.scalefactor);
  int32_t x1 = view.run.startx + RoundedQuotient(int64_t(right) + 1 - view.run.starthh, view.scalefactor);
  Rect screen = Platform::MakeRect(x0, ScreenV(view, top), std::max(x1, x0 + 1), ScreenV(view, bottom) + 1);
  if (!p.glyph) {
    DVIReader::DVIFontRecord& f = *view.thisfontinfo;
    std::string spec(f.spec.data(), size_t(f.speclen));
    if (!view.pkfile.IsOpen() && !view.pkfile.Open(spec, f.specvol, f.specdir)) {
      CloseWindow(view);
      LowLevel::Fatal4("Couldn't open font file: ", spec, "", "");
      return;
    }
    FontReader::LoadGlyph(view.pkfile, p);
  }
  Platform::Painter& port = Port(view);
  if (!p.glyph) {
    port.FrameRect(screen);
    return;
  }
  if (!AbsentColour(view)) return;
  const int32_t s = view.scalefactor;
  if (s > 1 && !view.ink.image.empty() && ShrinksOf(p).halftone) {
    // A halftone in the window's own pixel grid: page pixel (h, v) falls
    // into window pixel ((h - windowleft) / s, (v - windowtop) / s),
    // rounded down, wherever the glyph stands, so that its ink lies where
    // the printed page has it and tiles meet as they do on paper. It is
    // not darkened: its shrunk ink is already the gray it stands for.
    const int64_t gx = int64_t(left) - view.windowleft, gy = int64_t(top) - view.windowtop;
    const int32_t gx0 = FloorDiv(gx, s), gy0 = FloorDiv(gy, s);
    AddInk(view.ink, ShrunkHalftone(p, s, int(gx - int64_t(gx0) * s), int(gy - int64_t(gy0) * s)), gx0, gy0);
  } else {
    const Image& image = ShrunkGlyph(p, screen);
    port.CopyBits(image, image.Bounds(), screen, view.cbmode);
    if (s > 1 && settings.pkdarkness > 0) port.CopyBits(image, image.Bounds(), screen, view.cbmode);
  }
  RestoreColour(view);
}

void MyPixelTableRoutine(View& view, DVIReader::Reader& dvi) {
  DVIReader::DVIFontRecord* f = dvi.currfont;
  if (f->speclen == 0) FontReader::BuildFontSpec(f, FontReader::TargetOf(dvi));
  std::string spec(f->spec.data(), size_t(f->speclen));
  // The metrics or glyph boxes come from a file of their own, never the
  // one the page's glyphs are drawn from.
  FontReader::FontFile file;
  if (f->found && file.Open(spec, f->specvol, f->specdir)) {
    const auto* entry = static_cast<const Config::PSFontEntry*>(f->psfont);
    if (entry != nullptr && OutlineFonts::FontOf(entry->tfmname) == nullptr &&
        LookUpScreenFont(entry->screenname).first == 0 && !Config::ignorebadfont)
      LowLevel::Warning4("Couldn't find screen font: ", entry->screenname, "", "");
    FontReader::FillPixelTable(file, dvi);
    return;
  }
  if (!file.Open(Config::dummyfont, LowLevel::appVol, LowLevel::appDir)) {
    CloseWindow(view);
    LowLevel::Fatal4("Couldn't open dummy font: ", Config::dummyfont, "", "");
    return;
  }
  f->found = false;
  if (!Config::ignorebadfont) LowLevel::Warning4("Missing PK font: ", spec, "", "");
  FontReader::FillPixelTable(file, dvi);
}

}  // namespace DVItoMac
