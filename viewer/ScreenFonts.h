// Outline screen fonts, which the View window and band printing draw
// characters with, and the caches of glyphs that the View window keeps for
// the document it shows: the screen fonts looked up by name, the small
// outline glyphs rendered into strips, and PK glyphs shrunk to the window's
// scales. Whoever draws owns its caches and frees them when what they were
// made for (the document, the darkness) changes.
#pragma once
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Fonts.h"
#include "platform/Image.h"
#include "platform/Painter.h"
#include "viewer/GlyphShapes.h"
#include "viewer/OutlineFonts.h"

namespace ScreenFonts {

// One font, or a pair ("A+B", B a file in A's folder) whose second font
// holds the codes from 128 on (less 128).
struct ScreenFont {
  int16_t first = 0, second = 0;
  bool operator==(const ScreenFont&) const = default;
};

// The screen fonts looked up by name: a page's font changes look for
// their files only once.
class Table {
 public:
  // The font numbers of a screen font name (a font file, relative to the
  // application folder unless absolute, or an installed family); first is
  // 0 when there is no such font.
  ScreenFont LookUp(const std::string& name);
  void Clear() { fonts_.clear(); }

 private:
  std::map<std::string, ScreenFont> fonts_;
};

// The font that draws a code (changed to its code in that font).
Platform::Font* FontOf(const ScreenFont& s, uint8_t& code, int size, uint8_t face);
// Draws one glyph with its origin at (x, y) of the painter, in a shape of
// its own when one is given.
void DrawChar(Platform::Painter& p, const ScreenFont& s, int size, uint8_t face, uint8_t code, int x, int y,
              int16_t mode, const Platform::GlyphShape* shape = nullptr);

constexpr int kCodes = 256;

// A screen font's glyphs rendered at one size: drawn large in `bigworld`,
// shrunk into their cells of `stripworld` and darkened by the tone that
// the strip's last cell holds.
struct GlyphStrip {
  ScreenFont font;
  int16_t size = 0;
  uint8_t face = 0;
  Platform::Image bigworld, stripworld;
  std::array<bool, kCodes> cached{};
  int cellwidth = 0, cellheight = 0, ascent = 0, xmargin = 0, ymargin = 0, mult = 2;
};

// PK glyphs shrunk to the window's scale, made once per glyph and size
// and then copied pixel for pixel: a letter squeezed into its box of whole
// window pixels (`image`), a halftone as the ink each window pixel takes
// from it when its box starts `phasex`, `phasey` page pixels into a window
// pixel (`ink`). A glyph is known by its image, which lives as long as its
// font's pixel table.
struct Shrunk {
  int width = 0, height = 0;
  int scale = 0, phasex = 0, phasey = 0;  // a halftone's
  Platform::Image image;
  std::vector<uint8_t> ink;  // 0 none .. 255 full, row by row
};
struct Shrinks {
  std::weak_ptr<void> glyph;
  bool halftone = false;  // its pixels are a pattern that shows as gray
  std::vector<Shrunk> sizes;
};

// The glyph caches of one drawer: the fonts drawn by name as they print
// and their glyph shapes, the screen fonts, and the glyphs made from them.
struct GlyphCache {
  OutlineFonts::Cache outlines;
  GlyphShapes::Cache shapes;
  Table screenfonts;
  std::list<GlyphStrip> strips;
  std::unordered_map<const void*, Shrinks> shrunk;
  void Clear();
};

}  // namespace ScreenFonts
