// Type1Outlines: the outlines of a Type 1 font as paths in absolute
// coordinates, and a Type 1 font written from such paths. The build uses it
// to make the math fonts of the kxbasic format as real Type 1 fonts: each
// character a URW glyph moved, scaled or slanted to fill its box, or an
// outline of our own, so that every PostScript interpreter and PDF writer
// keeps them as they are.
#pragma once
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Type1Outlines {

struct Point {
  double x = 0, y = 0;
};

// A path segment: 'M' moveto, 'L' lineto, 'C' curveto (three points), 'Z'
// closepath.
struct Segment {
  char op = 'M';
  Point p[3];
};

struct Glyph {
  double width = 0;
  std::vector<Segment> path;
};

struct Font {
  std::string fontname;
  std::map<std::string, Glyph> glyphs;
};

// Reads every glyph of a Type 1 font file (clear text with a binary or
// hexadecimal encrypted part). Throws std::runtime_error with the reason.
Font Read(const std::filesystem::path& file);

// x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Point Apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
};

Glyph Transform(const Glyph& g, const Affine& t);

// The ink's box (curves followed closely); all zero for an empty glyph.
struct Box {
  double llx = 0, lly = 0, urx = 0, ury = 0;
  bool empty = true;
};
Box Ink(const Glyph& g);

// A whole Type 1 font: the glyphs by name, the built-in encoding by code
// (empty names are .notdef), encrypted, its private part in hexadecimal.
std::string Write(const std::string& fontname, const std::map<std::string, Glyph>& glyphs,
                  const std::array<std::string, 256>& encoding);

}  // namespace Type1Outlines
