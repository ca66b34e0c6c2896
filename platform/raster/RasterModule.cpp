// The raster module: FreeType glyphs, fontconfig's choice of font files,
// PNG files through libpng and zlib compression, behind the plain entries
// of RasterModule.h.
#include "platform/raster/RasterModule.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_OUTLINE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct KxFace {
  FT_Library library = nullptr;  // the face's own
  FT_Face face = nullptr;
  long size64 = 0;  // the size set last, 64ths of a pixel
  // The lowest Unicode character of each glyph index (0 for none), made
  // on first use from the face's Unicode map.
  std::vector<uint32_t> unicodes;
  bool unicodesMade = false;
};

namespace {

int Fail(const std::string& why, char* error, size_t errorSize) {
  if (errorSize > 0) {
    size_t n = std::min(why.size(), errorSize - 1);
    std::memcpy(error, why.data(), n);
    error[n] = '\0';
  }
  return 0;
}

// ---- Fonts -------------------------------------------------------------

// A FreeType library of its own for each face, so that faces can be
// opened on several threads at once (a library is not safe to share
// while faces are opened and closed).
FT_Library NewLibrary() {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib)) return nullptr;
  // Type 1 glyphs with light hinting through the Adobe engine, whose stem
  // darkening keeps thin strokes visible at small sizes when coverage is
  // blended in linear light.
  FT_UInt engine = FT_HINTING_ADOBE;
  FT_Bool noDarkening = 0;
  FT_Property_Set(lib, "type1", "hinting-engine", &engine);
  FT_Property_Set(lib, "type1", "no-stem-darkening", &noDarkening);
  FT_Property_Set(lib, "cff", "no-stem-darkening", &noDarkening);
  return lib;
}

// The process's current configuration: the desktop frontend's toolkit has
// usually loaded it already, and reading it a second time costs more than
// the rest of a first page.
FcConfig* FontConfig() {
  static FcConfig* config = FcConfigGetCurrent();
  return config;
}

void LoadFontConfiguration() { FontConfig(); }

int Pixels(FT_Pos x26_6) { return int((x26_6 + 32) >> 6); }
int PixelsUp(FT_Pos x26_6) { return int((x26_6 + 63) >> 6); }

KxFace* OpenFace(const char* path, int pixels, KxFaceInfo* info, char* error, size_t errorSize) {
  FT_Library lib = NewLibrary();
  if (!lib) {
    Fail(std::string("FreeType could not start: ") + path, error, errorSize);
    return nullptr;
  }
  FT_Face f = nullptr;
  if (FT_New_Face(lib, path, 0, &f)) {
    FT_Done_FreeType(lib);
    Fail(std::string("not a readable font file: ") + path, error, errorSize);
    return nullptr;
  }
  if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixels))) {
    FT_Done_Face(f);
    FT_Done_FreeType(lib);
    Fail(std::string("the font has no such size: ") + path, error, errorSize);
    return nullptr;
  }
  const FT_Size_Metrics& m = f->size->metrics;
  *info = {};
  info->ascent = PixelsUp(m.ascender);
  info->descent = PixelsUp(-m.descender);
  info->leading = std::max(0, Pixels(m.height) - info->ascent - info->descent);
  info->widMax = PixelsUp(m.max_advance);
  info->underlinePosition = 1;
  info->underlineThickness = 1;
  if (FT_IS_SCALABLE(f)) {
    info->underlinePosition = std::max(1, Pixels(-FT_MulFix(f->underline_position, m.y_scale)));
    info->underlineThickness = std::max(1, Pixels(FT_MulFix(f->underline_thickness, m.y_scale)));
  }
  info->isBold = (f->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  info->isItalic = (f->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  if (f->family_name) std::snprintf(info->family, sizeof info->family, "%s", f->family_name);
  KxFace* face = new KxFace;
  face->library = lib;
  face->face = f;
  face->size64 = long(pixels) * 64;
  return face;
}

void CloseFace(KxFace* face) {
  if (!face) return;
  if (face->face) FT_Done_Face(face->face);
  if (face->library) FT_Done_FreeType(face->library);
  delete face;
}

unsigned CharIndex(KxFace* face, uint32_t c) { return FT_Get_Char_Index(face->face, FT_ULong(c)); }

unsigned CodeIndex(KxFace* face, uint8_t code, uint32_t unicode) {
  FT_Face f = face->face;
  // A symbol font keeps its own codes; a text font is drawn through the
  // character the caller names.
  FT_CharMap own = nullptr;
  for (int i = 0; i < f->num_charmaps && own == nullptr; ++i) {
    FT_Encoding e = f->charmaps[i]->encoding;
    if (e == FT_ENCODING_ADOBE_CUSTOM || e == FT_ENCODING_MS_SYMBOL) own = f->charmaps[i];
  }
  if (own == nullptr) return FT_Get_Char_Index(f, FT_ULong(unicode));
  FT_CharMap before = f->charmap;
  FT_Set_Charmap(f, own);
  // Symbol fonts of the other kind keep their codes in the private area.
  FT_ULong c = own->encoding == FT_ENCODING_MS_SYMBOL ? 0xF000u + code : code;
  unsigned index = FT_Get_Char_Index(f, c);
  if (before) FT_Set_Charmap(f, before);
  return index;
}

unsigned NameIndex(KxFace* face, const char* name) {
  if (!FT_HAS_GLYPH_NAMES(face->face)) return 0;
  return FT_Get_Name_Index(face->face, name);
}

uint32_t IndexUnicode(KxFace* face, unsigned index) {
  FT_Face f = face->face;
  if (!face->unicodesMade) {
    face->unicodesMade = true;
    face->unicodes.assign(size_t(std::max<FT_Long>(f->num_glyphs, 0)), 0);
    FT_CharMap before = f->charmap;
    if (FT_Select_Charmap(f, FT_ENCODING_UNICODE) == 0) {
      FT_UInt gindex = 0;
      // Characters come in rising order: the first found for a glyph is
      // its lowest.
      for (FT_ULong c = FT_Get_First_Char(f, &gindex); gindex != 0; c = FT_Get_Next_Char(f, c, &gindex))
        if (gindex < face->unicodes.size() && face->unicodes[gindex] == 0) face->unicodes[gindex] = uint32_t(c);
    }
    if (before) FT_Set_Charmap(f, before);
  }
  return index < face->unicodes.size() ? face->unicodes[index] : 0;
}

int SetSize(KxFace* face, long size64) {
  if (size64 == face->size64) return 1;
  if (size64 <= 0 || FT_Set_Char_Size(face->face, 0, FT_F26Dot6(size64), 72, 72)) return 0;
  face->size64 = size64;
  return 1;
}

// 16.16 fixed point.
FT_Fixed Fixed(double x) { return FT_Fixed(std::lround(x * 65536.0)); }

int RenderGlyph(KxFace* face, const KxGlyphRequest* request, KxGlyphBitmap* out) {
  FT_Face f = face->face;
  const KxShape* shape = request->shape;
  *out = {};
  FT_Int32 flags = FT_LOAD_DEFAULT | (request->antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
  if (request->asPrinted) flags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;
  // A shaped glyph is scaled after loading: hints made for one size would
  // not hold at another.
  if (shape) flags |= FT_LOAD_NO_HINTING;
  if (FT_Load_Glyph(f, request->index, flags)) return 0;
  FT_GlyphSlot slot = f->glyph;
  if (request->makeItalic) FT_GlyphSlot_Oblique(slot);
  if (request->makeBold) FT_GlyphSlot_Embolden(slot);
  out->advance = Pixels(slot->advance.x);
  if (request->asPrinted && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    const double* m = request->matrix;
    FT_Matrix t = {Fixed(m[0]), Fixed(m[1]), Fixed(m[2]), Fixed(m[3])};
    FT_Outline_Transform(&slot->outline, &t);
    out->advance = Pixels(FT_Pos(std::lround(double(slot->advance.x) * m[0])));
  }
  if (shape) {
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return 1;
    constexpr double kOne = 65536.0;  // 16.16 fixed point
    FT_Matrix m = {FT_Fixed(shape->sx * kOne), 0, 0, FT_Fixed(shape->sy * kOne)};
    FT_Outline_Transform(&slot->outline, &m);
    // Ems to 26.6 pixels.
    const double em = 64.0 * f->size->metrics.y_ppem;
    FT_Outline_Translate(&slot->outline, FT_Pos(std::lround(shape->dx * em)), FT_Pos(std::lround(shape->dy * em)));
    out->advance = int(std::lround(out->advance * shape->sx));
  }
  if (request->asPrinted && slot->format == FT_GLYPH_FORMAT_OUTLINE)
    FT_Outline_Translate(&slot->outline, FT_Pos(request->phase), 0);
  if (FT_Render_Glyph(slot, request->antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)) return 1;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.width == 0 || bm.rows == 0) return 1;
  out->left = slot->bitmap_left;
  out->top = slot->bitmap_top;
  out->width = int(bm.width);
  out->rows = int(bm.rows);
  out->pitch = bm.pitch;
  out->bits = bm.pixel_mode == FT_PIXEL_MODE_MONO ? 1 : bm.pixel_mode == FT_PIXEL_MODE_GRAY ? 8 : 0;
  out->buffer = bm.buffer;
  return 1;
}

int FamilyInstalled(const char* family) {
  FcConfig* config = FontConfig();
  if (!config) return 0;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  bool found = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

size_t ListFamilies(int monospaced, char* out, size_t outSize) {
  FcConfig* config = FontConfig();
  if (!config || outSize == 0) return 0;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  if (monospaced) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  size_t used = 0;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    // A font's first family name is its own (later ones are translations).
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
    size_t n = std::strlen(reinterpret_cast<const char*>(family));
    if (used + n + 1 > outSize) break;
    std::memcpy(out + used, family, n);
    used += n;
    out[used++] = '\n';
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return used;
}

// The file fontconfig chooses for a family and style, among the files
// that have the character `c` when it is not 0; 0 when there is none.
size_t MatchFontFile(const char* family, int bold, int italic, uint32_t c, char* path, size_t pathSize) {
  if (pathSize > 0) path[0] = '\0';
  FcConfig* config = FontConfig();
  if (!config) return 0;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  if (c != 0) {
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcCharSetDestroy(wanted);
  }
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  // The best match of the family lacks the character when no file has it.
  FcCharSet* has = nullptr;
  bool covers = c == 0 || (match && FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
                           has && FcCharSetHasChar(has, c));
  size_t length = 0;
  FcChar8* file = nullptr;
  if (covers && match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
    length = std::strlen(reinterpret_cast<const char*>(file));
    if (pathSize > 0) std::snprintf(path, pathSize, "%s", reinterpret_cast<const char*>(file));
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return length;
}

size_t FindFontFile(const char* family, int bold, int italic, char* path, size_t pathSize) {
  return MatchFontFile(family, bold, italic, 0, path, pathSize);
}

// ---- PNG ---------------------------------------------------------------

// libpng's complaint, kept for the message after the jump back.
struct Complaint {
  char text[200] = "";
};

void OnError(png_structp png, png_const_charp message) {
  auto* c = static_cast<Complaint*>(png_get_error_ptr(png));
  if (c) std::snprintf(c->text, sizeof c->text, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

constexpr const char* kNoMemory = "not enough memory for PNG";

int PNGLayout(int layout) {
  return layout == kKxPNGGray ? PNG_COLOR_TYPE_GRAY : layout == kKxPNGPalette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB;
}

// The part of writing between libpng's set-up and its end; only C objects
// live here, since an error jumps back out of it. False after an error.
bool WriteRows(png_structp png, png_infop info, std::FILE* file, const KxPNGOut* image, png_bytep* rows,
               png_color* palette) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(image->width), png_uint_32(image->height), image->bitDepth,
               PNGLayout(image->layout), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (image->paletteCount > 0) png_set_PLTE(png, info, palette, image->paletteCount);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

int WritePNG(std::FILE* file, const char* path, const KxPNGOut* image, char* error, size_t errorSize) {
  std::string name(path);
  std::vector<png_bytep> rows(size_t(image->height));
  for (size_t y = 0; y < rows.size(); ++y)
    rows[y] = const_cast<png_bytep>(image->pixels + y * image->rowBytes);
  std::vector<png_color> palette;
  for (int i = 0; i < image->paletteCount; ++i) {
    const uint8_t* p = image->palette + 3 * i;
    palette.push_back({p[0], p[1], p[2]});
  }
  Complaint complaint;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &complaint, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return Fail(kNoMemory, error, errorSize);
  }
  bool written = WriteRows(png, info, file, image, rows.data(), palette.data());
  png_destroy_write_struct(&png, &info);
  if (!written) return Fail("cannot write " + name + ": " + complaint.text, error, errorSize);
  return 1;
}

// The part of reading after the signature; only C objects live here. 0
// after an error of the file, -1 when the caller had no room.
int ReadRows(png_structp png, png_infop info, std::FILE* file, int maxSide, KxBuffer buffer, void* context,
             KxPNGIn* out, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, png_uint_32(maxSide), png_uint_32(maxSide));
  png_read_info(png, info);
  out->width = int(png_get_image_width(png, info));
  out->height = int(png_get_image_height(png, info));
  const int colourType = png_get_color_type(png, info), bitDepth = png_get_bit_depth(png, info);
  const bool hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  if (colourType == PNG_COLOR_TYPE_GRAY && (bitDepth == 1 || bitDepth == 8) && !hasAlpha) {
    out->layout = kKxPNGGray;
    out->bitDepth = bitDepth;
  } else if (colourType == PNG_COLOR_TYPE_PALETTE && bitDepth == 8 && !hasAlpha) {
    out->layout = kKxPNGPalette;
    out->bitDepth = 8;
  } else {
    out->layout = kKxPNGRGB;
    out->bitDepth = 8;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if (hasAlpha) {  // laid on white
      png_color_16 white{0, 255, 255, 255, 255};
      png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
  }
  png_read_update_info(png, info);
  out->rowBytes = png_get_rowbytes(png, info);
  out->channels = png_get_channels(png, info);
  uint8_t* pixels = buffer(context, out->rowBytes * size_t(out->height));
  if (!pixels) return -1;
  rows.resize(size_t(out->height));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = pixels + y * out->rowBytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  if (out->layout == kKxPNGPalette) {
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    out->paletteCount = std::min(count, 256);
    for (int i = 0; i < out->paletteCount; ++i) {
      out->palette[3 * i] = entries[i].red;
      out->palette[3 * i + 1] = entries[i].green;
      out->palette[3 * i + 2] = entries[i].blue;
    }
  }
  return 1;
}

int ReadPNG(const char* path, int maxSide, KxBuffer buffer, void* context, KxPNGIn* out, char* error,
            size_t errorSize) {
  std::string name(path);
  *out = {};
  FileCloser file{std::fopen(path, "rb")};
  if (!file.f) return Fail("cannot open " + name, error, errorSize);
  uint8_t signature[8];
  if (std::fread(signature, 1, 8, file.f) != 8 || png_sig_cmp(signature, 0, 8) != 0)
    return Fail("not a PNG file: " + name, error, errorSize);
  Complaint complaint;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &complaint, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Fail(kNoMemory, error, errorSize);
  }
  std::vector<png_bytep> rows;  // made here: an error jumps over ReadRows's frame
  int read = ReadRows(png, info, file.f, maxSide, buffer, context, out, rows);
  png_destroy_read_struct(&png, &info, nullptr);
  if (read < 0) return Fail(kNoMemory, error, errorSize);
  if (read == 0) return Fail("bad PNG file " + name + ": " + complaint.text, error, errorSize);
  return 1;
}

// ---- Compression -------------------------------------------------------

size_t DeflateBound(size_t size) { return compressBound(uLong(size)); }

int Deflate(const uint8_t* data, size_t size, uint8_t* out, size_t* outSize, int level) {
  uLongf room = uLongf(*outSize);
  if (compress2(out, &room, data, uLong(size), level) != Z_OK) return 0;
  *outSize = room;
  return 1;
}

const KxRaster kEntries = {
    sizeof(KxRaster), OpenFace,    CloseFace, CharIndex, CodeIndex,    NameIndex, SetSize, RenderGlyph, FamilyInstalled,
    FindFontFile,            WritePNG,    ReadPNG,   DeflateBound, Deflate, IndexUnicode, LoadFontConfiguration,
    ListFamilies,            MatchFontFile,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KxRaster* KxRasterEntries() { return &kEntries; }
