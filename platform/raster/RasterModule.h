// The entries of the raster module kxraster.so: glyphs through FreeType,
// font files found by fontconfig, PNG files through libpng and Flate
// compression through zlib. In plain C so that the module needs nothing of
// the program that loads it, and a program that never draws text or writes
// a picture never maps those libraries. Entries that can fail answer 1 on
// success and 0 with the reason in `error` (cut to errorSize bytes, ended
// by a zero).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {

// A font file opened at one pixel size; only the module looks inside.
struct KxFace;

// A face's metrics in whole pixels (rounded as the platform's font
// records want them) and what the file says of itself.
struct KxFaceInfo {
  int ascent, descent, widMax, leading;
  int underlinePosition, underlineThickness;
  int isBold, isItalic;  // the file's own style
  char family[256];      // the family name the file gives, cut to fit
};

// A glyph drawn in another shape: scaled by sx, sy, then moved by dx, dy
// ems (up is positive).
struct KxShape {
  double sx, sy, dx, dy;
};

// How a glyph is drawn.
struct KxGlyphRequest {
  unsigned index;         // glyph index in the face
  int antialias;          // gray levels, else one bit a pixel
  int makeBold;           // emboldened from the outline
  int makeItalic;         // slanted from the outline
  const KxShape* shape;   // null: the glyph as it is
  // Drawn as a printer draws it: no horizontal hinting (light hinting, or
  // none for a shape), the outline transformed by `matrix` (x' = m[0] x +
  // m[1] y, y' = m[2] x + m[3] y, before the shape) and moved right by
  // `phase` 64ths of a pixel, so that the glyph can stand between pixels.
  int asPrinted;
  double matrix[4];
  int phase;
};

// A rendered glyph. `bits` is 1 (set bits ink, rows of (width+7)/8 bytes
// used), 8 (coverage, 0 none) or 0 when there is no bitmap; the rows stay
// valid until the face's next glyph or its closing.
struct KxGlyphBitmap {
  int advance;
  int left, top;
  int width, rows, pitch, bits;
  const uint8_t* buffer;
};

// PNG pixel layouts, as the module reads and writes them.
enum { kKxPNGGray = 0, kKxPNGPalette = 1, kKxPNGRGB = 2 };

// An image to be written: rows of rowBytes bytes one after another, gray
// (0 black) at bitDepth 1 or 8, palette indexes, or RGB triples.
struct KxPNGOut {
  int width, height, layout, bitDepth;
  const uint8_t* pixels;
  size_t rowBytes;
  const uint8_t* palette;  // RGB triples
  int paletteCount;
};

// What a PNG file was read as: one-bit gray (0 black), 8-bit gray, 8-bit
// palette indexes, or `channels` bytes a pixel of RGB (transparency laid on
// white) in rows of rowBytes.
struct KxPNGIn {
  int width, height, layout, bitDepth, channels;
  size_t rowBytes;
  uint8_t palette[256 * 3];
  int paletteCount;
};

// Asks the caller for room for `bytes` bytes of pixels; null when there is
// none.
using KxBuffer = uint8_t* (*)(void* context, size_t bytes);

struct KxRaster {
  // sizeof(KxRaster) as the module was built, checked by the loader.
  size_t size;

  // Opens face 0 of a font file at `pixels` pixels (em height). Faces are
  // independent of each other: several can be opened at once on
  // different threads, and each used on one thread at a time.
  KxFace* (*openFace)(const char* path, int pixels, KxFaceInfo* info, char* error, size_t errorSize);
  void (*closeFace)(KxFace* face);
  // The glyph index of a Unicode character; 0 when the face has none.
  unsigned (*charIndex)(KxFace* face, uint32_t c);
  // The glyph index of a code: a symbol font's own code, for other fonts
  // the Unicode character `unicode` the caller gives for it.
  unsigned (*codeIndex)(KxFace* face, uint8_t code, uint32_t unicode);
  // The glyph index of a PostScript glyph name; 0 when the face has none.
  unsigned (*nameIndex)(KxFace* face, const char* name);
  // Sets the face's size in 64ths of a pixel (em height); 0 when the
  // face has no such size.
  int (*setSize)(KxFace* face, long size64);
  // Loads and renders a glyph; 0 when the glyph cannot be loaded (nothing
  // set), otherwise 1 with at least the advance set.
  int (*renderGlyph)(KxFace* face, const KxGlyphRequest* request, KxGlyphBitmap* out);

  // Whether fontconfig knows a family of that name.
  int (*familyInstalled)(const char* family);
  // The file fontconfig chooses for a family and style, written into
  // path (cut to pathSize); answers the whole name's length, 0 for none.
  size_t (*findFontFile)(const char* family, int bold, int italic, char* path, size_t pathSize);

  // Writes the image as PNG into `file`, an output the caller opened and
  // puts in place; `name` is for the messages. 0 after an error of libpng
  // or of a write.
  int (*writePNG)(std::FILE* file, const char* name, const KxPNGOut* image, char* error, size_t errorSize);
  // Reads a PNG file of at most maxSide pixels a side into room the
  // caller gives (height * rowBytes bytes).
  int (*readPNG)(const char* path, int maxSide, KxBuffer buffer, void* context, KxPNGIn* info,
                 char* error, size_t errorSize);

  // The most bytes `deflate` writes for `size` bytes of input.
  size_t (*deflateBound)(size_t size);
  // Compresses in zlib's format at a level of 1 (fastest) to 9 (smallest);
  // *outSize holds the room on entry and the bytes written on return.
  int (*deflate)(const uint8_t* data, size_t size, uint8_t* out, size_t* outSize, int level);

  // The Unicode character a glyph stands for (the lowest of the face's
  // Unicode map that names it); 0 when the map has none.
  uint32_t (*indexUnicode)(KxFace* face, unsigned index);

  // Reads fontconfig's configuration of the process now (it is otherwise
  // read when first needed); safe on any thread.
  void (*loadFontConfiguration)();

  // The families of fontconfig's scalable fonts (only the monospaced ones
  // when `monospaced` is set), one a line, written into out (cut to
  // outSize at a line's end); answers the bytes written.
  size_t (*listFamilies)(int monospaced, char* out, size_t outSize);

  // As findFontFile, among the files that have the Unicode character c:
  // fontconfig's fallback for a character a family lacks; 0 when no
  // file has it.
  size_t (*findCharFontFile)(const char* family, int bold, int italic, uint32_t c, char* path,
                             size_t pathSize);
};

// The module's one exported function.
using KxRasterEntriesEntry = const KxRaster* (*)();
}

constexpr const char* kRasterModule = "kxraster.so";
constexpr const char* kRasterEntriesSymbol = "KxRasterEntries";
