/*
 * Turns a named glyph of a scalable font into an absolute path of 1000 units to the em. The
 * constructor opens the face that the lookups share. Font::Glyph finds the glyph's index, loads it
 * into the face's one glyph slot, and has FT_Outline_Decompose call moveto, lineto, conicto and
 * cubicto, which append segments through the Collector passed as user.
 */
#include "OpenTypeOutlines.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdlib>
#include <stdexcept>

namespace OpenTypeOutlines {

namespace {

// The em of the paths written, as in a Type 1 font.
constexpr double kEm = 1000;

// Collects FreeType's outline as Type 1 segments: quadratic pieces
// (TrueType outlines) become the cubic curves that draw them exactly.
struct Collector {
  Type1Outlines::Glyph* glyph;
  double scale;
  Type1Outlines::Point last;
  bool open = false;
  Type1Outlines::Point at(const FT_Vector* v) const { return {v->x * scale, v->y * scale}; }
  // FreeType does not report the end of a contour: the next moveto closes the one before it, and
  // Font::Glyph closes the last. With no contour open, nothing is written.
  void close() {
    if (open) glyph->path.push_back({'Z', {}});
    open = false;
  }
};

int moveto(const FT_Vector* to, void* user) {
  auto* c = static_cast<Collector*>(user);
  c->close();
  c->last = c->at(to);
  c->glyph->path.push_back({'M', {c->last, {}, {}}});
  c->open = true;
  return 0;
}

int lineto(const FT_Vector* to, void* user) {
  auto* c = static_cast<Collector*>(user);
  c->last = c->at(to);
  c->glyph->path.push_back({'L', {c->last, {}, {}}});
  return 0;
}

int conicto(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* c = static_cast<Collector*>(user);
  Type1Outlines::Point q = c->at(control), e = c->at(to), s = c->last;
  // The cubic's control points lie two thirds of the way from each end to q: s.x = 0, q.x = 300,
  // e.x = 600 give c1.x = 200 and c2.x = 400.
  Type1Outlines::Point c1{s.x + 2.0 / 3 * (q.x - s.x), s.y + 2.0 / 3 * (q.y - s.y)};
  Type1Outlines::Point c2{e.x + 2.0 / 3 * (q.x - e.x), e.y + 2.0 / 3 * (q.y - e.y)};
  c->glyph->path.push_back({'C', {c1, c2, e}});
  c->last = e;
  return 0;
}

int cubicto(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* c = static_cast<Collector*>(user);
  c->last = c->at(to);
  c->glyph->path.push_back({'C', {c->at(c1), c->at(c2), c->last}});
  return 0;
}

// The Unicode value of a name "uniXXXX" or "uXXXX[X[X]]", or 0.
FT_ULong unicodename(const std::string& name) {
  size_t digits = 0;
  // digits is the length of the prefix to skip. "uni0041" must be tested first, since it also fits
  // the second form.
  if (name.rfind("uni", 0) == 0 && name.size() == 7) digits = 3;
  else if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') digits = 1;
  else return 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(name.c_str() + digits, &end, 16);
  // A character that is not hexadecimal stops strtoul early, so "union" gives 0.
  return *end == 0 ? v : 0;
}

}  // namespace

struct Font::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Face() {
    // The face goes before the library that owns it. Either may be null when the constructor threw
    // halfway.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

Font::Font(const std::filesystem::path& file) : face_(std::make_unique<Face>()) {
  if (FT_Init_FreeType(&face_->library)) throw std::runtime_error("FreeType does not start");
  if (FT_New_Face(face_->library, file.c_str(), 0, &face_->face))
    throw std::runtime_error("not a font FreeType reads");
  if (!FT_IS_SCALABLE(face_->face) || face_->face->units_per_EM == 0)
    throw std::runtime_error("not an outline font");
}

Font::~Font() = default;

std::optional<Type1Outlines::Glyph> Font::Glyph(const std::string& name) const {
  FT_Face face = face_->face;
  FT_UInt index = 0;
  if (FT_HAS_GLYPH_NAMES(face)) index = FT_Get_Name_Index(face, name.c_str());
  // Index 0 is the font's missing glyph, so it stands for "not found" here.
  if (index == 0) {
    if (FT_ULong u = unicodename(name)) index = FT_Get_Char_Index(face, u);
  }
  if (index == 0) return std::nullopt;
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return std::nullopt;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
  Type1Outlines::Glyph g;
  // The glyph is loaded in font units: at 2048 units per em, an advance of 1024 becomes 500.
  const double scale = kEm / face->units_per_EM;
  g.width = face->glyph->metrics.horiAdvance * scale;
  Collector c{&g, scale, {}, false};
  FT_Outline_Funcs funcs{moveto, lineto, conicto, cubicto, 0, 0};
  if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &c)) return std::nullopt;
  c.close();
  return g;
}

}  // namespace OpenTypeOutlines
