// Outline fonts as the printer shows them. The converter's font map says,
// for a TeX font, which Type 1 files draw it, by which encoding vector its
// codes name their glyphs, how the font is slanted or widened, which codes
// come from a second font and which glyphs are drawn in shapes of their
// own. The View window and band printing read the same map and files, find
// each glyph by its PostScript name and draw it at its exact size and
// place, so that every character that prints also shows, at the width it
// prints.
#pragma once
#include <array>
#include <bitset>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Fonts.h"
#include "platform/Painter.h"
#include "viewer/GlyphShapes.h"

namespace OutlineFonts {

// What a font map line asks of a font: read from one line of the map.
struct MapLine {
  std::string texname, psname;
  std::string encodingfile;             // "<NAME.enc", empty for none
  std::vector<std::string> fontfiles;   // the Type 1 files, the font's own first
  double slant = 0, extend = 1;         // "N SlantFont", "N ExtendFont"
  std::string mixname;                  // "/Other [codes] MixFont"
  std::bitset<256> mixcodes;
  bool shaped = false;                  // "... ShapeFont"
};
// Parses one line of a font map; false for a comment or a line without a
// TeX name.
bool ParseMapLine(std::string_view line, MapLine& out);
// The 256 glyph names of a PostScript encoding vector ("/Name [ /a /b ...
// ] def"), ".notdef" where the vector is short; false, with the reason,
// when the text holds no vector.
bool ParseEncoding(std::string_view text, std::array<std::string, 256>& names, std::string& error);

// A TeX font drawn by name from its Type 1 files.
struct PrintedFont {
  std::shared_ptr<Platform::OutlineFace> face, mix;
  std::array<std::string, 256> names;   // the glyph name of each code
  // Each code's glyph index, 0 for none, looked up by name when the code
  // is first drawn (a page draws a few dozen of a font's codes).
  static constexpr unsigned kUnknown = ~0u;
  mutable std::array<unsigned, 256> index;
  std::bitset<256> inmix;               // drawn from `mix`
  GlyphShapes::Table shapes;            // used when `shaped`
  bool shaped = false;
  // The face that draws a code.
  Platform::OutlineFace& FaceOf(uint8_t code) const { return inmix[code] ? *mix : *face; }
  PrintedFont() { index.fill(kUnknown); }
  // The glyph index of a code, 0 for none.
  unsigned IndexOf(uint8_t code) const {
    if (index[code] == kUnknown) index[code] = names[code] == ".notdef" ? 0 : FaceOf(code).IndexOfName(names[code]);
    return index[code];
  }
  // Whether the code has a glyph.
  bool Has(uint8_t code) const { return IndexOf(code) != 0; }
  const Platform::GlyphShape* ShapeOf(uint8_t code) const {
    return shaped && shapes[code] ? &*shapes[code] : nullptr;
  }
};

// The fonts drawn by name for one document: the font map's lines, the
// Type 1 faces opened and the printed fonts made of them, each read once.
class Cache {
 public:
  // The printed font of a TeX font, from the font map of the document's
  // folder (the current one when the first font is asked for) and of the
  // PostScript folders (the converter's map files, the document's lines
  // first) and the files it names. A line with an encoding vector draws
  // through it; a line with neither vector nor font file (afm2tfm's raw
  // fonts) draws the Type 1 file of its PostScript name in the font's own
  // encoding. Null when the map has no such line for the font, or its
  // files cannot be read (the font is then drawn as a screen font).
  const PrintedFont* FontOf(const std::string& texname);

 private:
  void ReadMap();
  std::shared_ptr<Platform::OutlineFace> FaceOfFile(const std::string& file, const Platform::FaceTransform& t);
  std::unique_ptr<PrintedFont> Load(const MapLine& line);

  bool mapread_ = false;
  std::vector<MapLine> lines_;
  std::map<std::pair<std::string, Platform::FaceTransform>, std::shared_ptr<Platform::OutlineFace>> faces_;
  std::map<std::string, std::unique_ptr<PrintedFont>> fonts_;  // null: not drawn by name
};

// How each level of a glyph's ink (0 full, 255 none) is drawn: a
// darkness makes the pale edges of small glyphs stronger.
using InkCurve = std::array<uint8_t, 256>;

// Draws a code with its origin `phase` quarter pixels right of column x,
// on the base line above row y, `size` pixels an em, in the painter's
// foreground colour; its ink through `curve` when one is given.
void DrawChar(Platform::Painter& p, const PrintedFont& f, uint8_t code, double size, int x, int phase, int y,
              const InkCurve* curve = nullptr);

// A position in quarter pixels split into its pixel column (rounded down)
// and phase.
struct Placed {
  int x, phase;
};
Placed Place(int64_t quarters);

}  // namespace OutlineFonts
