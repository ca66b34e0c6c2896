#include "platform/Fonts.h"

#include "platform/MacRoman.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <unistd.h>
#include <vector>

// Under the leak checker: fontconfig keeps a few blocks of its set-up for
// the life of the process without a pointer to them; they are not ours to
// free. (Weak, so that a program with more to say replaces it.)
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace Platform {

namespace {

constexpr int kDefaultSize = 12;
constexpr int kMaxSize = 2048;
constexpr int16_t kFirstFreeNumber = 1024;

// The FreeType library of the process, made on first use.
class Library {
 public:
  static FT_Library Get() {
    static Library lib;
    return lib.ft_;
  }
  ~Library() {
    if (ft_) FT_Done_FreeType(ft_);
  }

 private:
  Library() {
    if (FT_Init_FreeType(&ft_)) ft_ = nullptr;
  }
  FT_Library ft_ = nullptr;
};

FcConfig* FontConfig() {
  static FcConfig* config = FcInitLoadConfigAndFonts();
  return config;
}

int Pixels(FT_Pos x26_6) { return int((x26_6 + 32) >> 6); }
int PixelsUp(FT_Pos x26_6) { return int((x26_6 + 63) >> 6); }

// The classic font numbers and the installed families that stand in.
struct Classic {
  int16_t number;
  const char* name;
  const char* family;
};
constexpr Classic kClassics[] = {
    {0, "Chicago", "DejaVu Sans"},         {2, "New York", "DejaVu Serif"},
    {3, "Geneva", "DejaVu Sans"},          {4, "Monaco", "DejaVu Sans Mono"},
    {20, "Times", "Nimbus Roman"},         {21, "Helvetica", "Nimbus Sans"},
    {22, "Courier", "Nimbus Mono PS"},     {23, "Symbol", "Standard Symbols PS"},
};

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
         });
}

bool FamilyInstalled(std::string_view family) {
  FcConfig* config = FontConfig();
  if (!config) return false;
  std::string name(family);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  bool found = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

// Names (families or paths) that got numbers from kFirstFreeNumber on.
std::vector<std::string>& Registered() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

struct Font::FaceHandle {
  FT_Face face = nullptr;
  ~FaceHandle() {
    if (face) FT_Done_Face(face);
  }
};

std::unique_ptr<Font> Font::Open(const std::string& path, int size, uint8_t face, bool antialias,
                                 std::string* error) {
  auto fail = [error, &path](const char* why) -> std::unique_ptr<Font> {
    if (error) *error = std::string(why) + ": " + path;
    return nullptr;
  };
  FT_Library lib = Library::Get();
  if (!lib) return fail("FreeType could not start");
  std::unique_ptr<Font> font(new Font);
  font->handle_ = std::make_unique<FaceHandle>();
  if (FT_New_Face(lib, path.c_str(), 0, &font->handle_->face)) {
    font->handle_->face = nullptr;
    return fail("not a readable font file");
  }
  FT_Face f = font->handle_->face;
  size = size <= 0 ? kDefaultSize : std::min(size, kMaxSize);
  if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(size))) return fail("the font has no such size");
  font->path_ = path;
  font->antialias_ = antialias;
  font->makeBold_ = (face & kBold) && !(f->style_flags & FT_STYLE_FLAG_BOLD);
  font->makeItalic_ = (face & kItalic) && !(f->style_flags & FT_STYLE_FLAG_ITALIC);
  const FT_Size_Metrics& m = f->size->metrics;
  FontInfo& info = font->info_;
  info.ascent = int16_t(PixelsUp(m.ascender));
  info.descent = int16_t(PixelsUp(-m.descender));
  info.leading = int16_t(std::max(0, Pixels(m.height) - info.ascent - info.descent));
  info.widMax = int16_t(PixelsUp(m.max_advance));
  if (FT_IS_SCALABLE(f)) {
    info.underlinePosition = int16_t(std::max(1, Pixels(-FT_MulFix(f->underline_position, m.y_scale))));
    info.underlineThickness = int16_t(std::max(1, Pixels(FT_MulFix(f->underline_thickness, m.y_scale))));
  }
  return font;
}

Font::~Font() = default;

std::string Font::Family() const { return handle_->face->family_name ? handle_->face->family_name : ""; }

int Font::Width(std::u32string_view text) {
  int w = 0;
  for (char32_t c : text) w += Advance(c);
  return w;
}

const Glyph& Font::GlyphOf(char32_t c) {
  auto found = glyphs_.find(c);
  if (found != glyphs_.end()) return found->second;
  Glyph& g = glyphs_[c];
  Render(FT_Get_Char_Index(handle_->face, FT_ULong(c)), g);
  return g;
}

const Glyph& Font::GlyphOfCode(uint8_t code) {
  auto found = codeGlyphs_.find(code);
  if (found != codeGlyphs_.end()) return found->second;
  Glyph& g = codeGlyphs_[code];
  Render(IndexOfCode(code), g);
  return g;
}

const Glyph& Font::GlyphOfCode(uint8_t code, const GlyphShape& shape) {
  auto key = std::make_pair(code, shape);
  auto found = shapedGlyphs_.find(key);
  if (found != shapedGlyphs_.end()) return found->second;
  Glyph& g = shapedGlyphs_[key];
  Render(IndexOfCode(code), g, &shape);
  return g;
}

unsigned Font::IndexOfCode(uint8_t code) {
  FT_Face f = handle_->face;
  // A symbol font keeps its own codes; a text font is drawn through its
  // MacRoman characters, as a screen font is.
  FT_CharMap own = nullptr;
  for (int i = 0; i < f->num_charmaps && own == nullptr; ++i) {
    FT_Encoding e = f->charmaps[i]->encoding;
    if (e == FT_ENCODING_ADOBE_CUSTOM || e == FT_ENCODING_MS_SYMBOL) own = f->charmaps[i];
  }
  if (own == nullptr) return FT_Get_Char_Index(f, FT_ULong(MacRomanToUnicode(code)));
  FT_CharMap before = f->charmap;
  FT_Set_Charmap(f, own);
  // Symbol fonts of the other kind keep their codes in the private area.
  FT_ULong c = own->encoding == FT_ENCODING_MS_SYMBOL ? 0xF000u + code : code;
  unsigned index = FT_Get_Char_Index(f, c);
  if (before) FT_Set_Charmap(f, before);
  return index;
}

void Font::Render(unsigned index, Glyph& g, const GlyphShape* shape) {
  FT_Face f = handle_->face;
  FT_Int32 flags = FT_LOAD_DEFAULT | (antialias_ ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
  // A shaped glyph is scaled after loading: hints made for one size would
  // not hold at another.
  if (shape) flags |= FT_LOAD_NO_HINTING;
  if (FT_Load_Glyph(f, index, flags)) return;
  FT_GlyphSlot slot = f->glyph;
  if (makeItalic_) FT_GlyphSlot_Oblique(slot);
  if (makeBold_) FT_GlyphSlot_Embolden(slot);
  g.advance = Pixels(slot->advance.x);
  if (shape) {
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return;
    constexpr double kOne = 65536.0;  // 16.16 fixed point
    FT_Matrix m = {FT_Fixed(shape->sx * kOne), 0, 0, FT_Fixed(shape->sy * kOne)};
    FT_Outline_Transform(&slot->outline, &m);
    // Ems to 26.6 pixels.
    const double em = 64.0 * f->size->metrics.y_ppem;
    FT_Outline_Translate(&slot->outline, FT_Pos(std::lround(shape->dx * em)), FT_Pos(std::lround(shape->dy * em)));
    g.advance = int(std::lround(g.advance * shape->sx));
  }
  if (FT_Render_Glyph(slot, antialias_ ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)) return;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.width == 0 || bm.rows == 0) return;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  const int w = int(bm.width), h = int(bm.rows);
  if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
    g.image = Image(w, h, 1);
    for (int y = 0; y < h; ++y)
      std::memcpy(g.image.Row(y), bm.buffer + ptrdiff_t(y) * bm.pitch, size_t((w + 7) / 8));
  } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
    // Coverage becomes ink: a white background with dark glyph pixels.
    g.image = Image(w, h, 8);
    for (int y = 0; y < h; ++y) {
      const uint8_t* from = bm.buffer + ptrdiff_t(y) * bm.pitch;
      uint8_t* to = g.image.Row(y);
      for (int x = 0; x < w; ++x) to[x] = uint8_t(255 - from[x]);
    }
  }
}

std::string FindFontFile(std::string_view family, uint8_t face) {
  FcConfig* config = FontConfig();
  if (!config) return {};
  std::string name(family);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, (face & kBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, (face & kItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  std::string file;
  FcChar8* path = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
    file = reinterpret_cast<const char*>(path);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return file;
}

int16_t GetFNum(std::string_view name) {
  for (const Classic& c : kClassics)
    if (SameName(name, c.name)) return c.number;
  auto& names = Registered();
  for (size_t i = 0; i < names.size(); ++i)
    if (SameName(names[i], name)) return int16_t(kFirstFreeNumber + int(i));
  bool isFile = name.find('/') != std::string_view::npos;
  if (name.empty() || names.size() >= size_t(INT16_MAX - kFirstFreeNumber)) return 0;
  if (isFile ? access(std::string(name).c_str(), R_OK) != 0 : !FamilyInstalled(name)) return 0;
  names.emplace_back(name);
  return int16_t(kFirstFreeNumber + int(names.size() - 1));
}

std::string GetFontName(int16_t number) {
  for (const Classic& c : kClassics)
    if (c.number == number) return c.name;
  const auto& names = Registered();
  if (number >= kFirstFreeNumber && size_t(number - kFirstFreeNumber) < names.size())
    return names[size_t(number - kFirstFreeNumber)];
  return {};
}

Font* FontFor(int16_t number, int16_t size, uint8_t face, bool antialias) {
  Library::Get();  // made before the cache, so it outlives the cached fonts
  using Key = std::tuple<int16_t, int16_t, uint8_t, bool>;
  static std::map<Key, std::unique_ptr<Font>> cache;
  if (size <= 0) size = kDefaultSize;
  uint8_t style = face & (kBold | kItalic);
  Key key{number, size, style, antialias};
  auto found = cache.find(key);
  if (found != cache.end()) return found->second.get();
  std::string file;
  for (const Classic& c : kClassics)
    if (c.number == number) file = FindFontFile(c.family, style);
  if (file.empty()) {
    std::string name = GetFontName(number);
    if (name.find('/') != std::string::npos)
      file = name;
    else if (!name.empty())
      file = FindFontFile(name, style);
  }
  std::unique_ptr<Font> font = file.empty() ? nullptr : Font::Open(file, size, style, antialias);
  Font* result = font.get();
  cache[key] = std::move(font);  // a failure is remembered too
  return result;
}

}  // namespace Platform
