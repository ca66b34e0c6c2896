/*
 * Turns a screen font name into one or two font numbers and draws characters with them.
 * Table::LookUp resolves a name once and keeps the result, a failed one too. DrawChar has FontOf
 * choose the half of a pair that holds the code, then copies the glyph's image into place.
 */
#include "viewer/ScreenFonts.h"

#include "support/Config.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"

namespace ScreenFonts {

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
  // The folder keeps its separator: "dir/A+B" gives "dir/A" and "dir/B".
  std::string folder = sep == std::string::npos ? "" : first.substr(0, sep + 1);
  s.first = FontNumber(first);
  s.second = FontNumber(folder + name.substr(plus + 1));
  if (s.second == 0) s.first = 0;  // half a pair is no screen font
  return s;
}

}  // namespace

ScreenFont Table::LookUp(const std::string& name) {
  auto it = fonts_.find(name);
  if (it == fonts_.end()) it = fonts_.emplace(name, FindScreenFont(name)).first;
  return it->second;
}

Platform::Font* FontOf(const ScreenFont& s, uint8_t& code, int size, uint8_t face) {
  int16_t number = s.first;
  // In a pair the second font holds the upper codes from 0 on: code 200 becomes its code 72. The
  // caller's code is changed too, so the glyph must be fetched after this call.
  if (s.second != 0 && code >= 128) {
    number = s.second;
    code = uint8_t(code - 128);
  }
  return Platform::FontFor(number, int16_t(size), face, true);
}

void DrawChar(Platform::Painter& p, const ScreenFont& s, int size, uint8_t face, uint8_t code, int x, int y,
              int16_t mode, const Platform::GlyphShape* shape) {
  Platform::Font* f = FontOf(s, code, size, face);
  if (f == nullptr) return;
  const Platform::Glyph& g = shape ? f->GlyphOfCode(code, *shape) : f->GlyphOfCode(code);
  if (g.image.empty()) return;
  // The rectangle has the image's own size, so nothing is scaled. With y 50 and top 8 the image
  // starts at row 42.
  Platform::Rect dst = Platform::MakeRect(x + g.left, y - g.top, x + g.left + g.image.width(),
                                          y - g.top + g.image.height());
  p.CopyBits(g.image, g.image.Bounds(), dst, mode);
}

// Frees the tables and printed fonts, so pointers got earlier from ShapesOf or OutlineFonts'
// FontOf must not be used afterwards; the next request reads the files again.
void GlyphCache::Clear() {
  outlines = OutlineFonts::Cache();
  shapes = GlyphShapes::Cache();
  screenfonts.Clear();
  strips.clear();
  shrunk.clear();
}

}  // namespace ScreenFonts
