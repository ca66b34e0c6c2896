// Text fonts through FreeType and fontconfig: a font file opened at a
// pixel size with a style, its metrics, and its glyphs rendered once into
// small images (8-bit gray with antialiasing, one-bit without) that the
// painter copies. Fonts are also known by number, as the toolbox knew
// them: the classic numbers stand for installed families that look alike,
// other family names and font files get numbers as they are asked for.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Image.h"

namespace Platform {

// Style bits of a font.
constexpr uint8_t kBold = 1;
constexpr uint8_t kItalic = 2;
constexpr uint8_t kUnderline = 4;
constexpr uint8_t kOutline = 8;
constexpr uint8_t kShadow = 16;
constexpr uint8_t kCondense = 32;
constexpr uint8_t kExtend = 64;

// Metrics in whole pixels: ascent above and descent below the base line,
// the widest advance, the extra space between lines; the underline's top
// below the base line and its thickness.
struct FontInfo {
  int16_t ascent = 0;
  int16_t descent = 0;
  int16_t widMax = 0;
  int16_t leading = 0;
  int16_t underlinePosition = 1;
  int16_t underlineThickness = 1;
};

// A rendered glyph: the image's top-left pixel goes `left` pixels right of
// the pen and `top` pixels above the base line; the pen then moves by
// `advance`. Blank glyphs have an empty image.
struct Glyph {
  Image image;
  int left = 0;
  int top = 0;
  int advance = 0;
};

// A glyph drawn in another shape: its outline scaled by sx and sy, then
// moved by dx and dy ems (up is positive), as one glyph shows a character
// of several sizes.
struct GlyphShape {
  double sx = 1, sy = 1, dx = 0, dy = 0;
  auto operator<=>(const GlyphShape&) const = default;
};

class Font {
 public:
  // Opens face 0 of a font file at `size` pixels. Bold and italic that the
  // file does not have are made from its outlines. Null, with the reason in
  // `error`, when the file cannot be read as a font.
  static std::unique_ptr<Font> Open(const std::string& path, int size, uint8_t face, bool antialias,
                                    std::string* error = nullptr);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const std::string& Path() const { return path_; }
  // The family name the file gives itself.
  std::string Family() const;
  const FontInfo& Info() const { return info_; }
  int Advance(char32_t c) { return GlyphOf(c).advance; }
  int Width(std::u32string_view text);
  // The glyph of a Unicode character; one of fontconfig's fallback font
  // for a character this font lacks (CJK letters in a Latin font).
  const Glyph& GlyphOf(char32_t c);
  // The glyph of a character code: a symbol font's own code (the built-in
  // encoding of a Type 1 symbol font), for any other font the MacRoman
  // character.
  const Glyph& GlyphOfCode(uint8_t code);
  // The glyph of a code in a shape of its own.
  const Glyph& GlyphOfCode(uint8_t code, const GlyphShape& shape);

 private:
  Font() = default;
  struct FaceHandle;
  std::unique_ptr<FaceHandle> handle_;
  std::string path_;
  FontInfo info_;
  int size_ = 0;
  uint8_t face_ = 0;
  bool antialias_ = true;
  bool makeBold_ = false;
  bool makeItalic_ = false;
  // A font fontconfig chose for characters this one lacks: it has no
  // fallbacks of its own.
  bool fallback_ = false;
  std::unordered_map<std::string, std::unique_ptr<Font>> fallbacks_;
  std::unordered_map<char32_t, Glyph> glyphs_;
  std::unordered_map<uint8_t, Glyph> codeGlyphs_;
  std::map<std::pair<uint8_t, GlyphShape>, Glyph> shapedGlyphs_;
  // The font, at this one's size and style, that fontconfig chooses for a
  // character this one lacks; null when none has it.
  Font* FallbackFor(char32_t c);
  // The glyph index of a character code.
  unsigned IndexOfCode(uint8_t code);
  // Renders the glyph of a glyph index into g, in a shape when one is given.
  void Render(unsigned index, Glyph& g, const GlyphShape* shape = nullptr);
};

// How an outline face is set, as a font map sets a printer font: the
// glyphs slanted (x moves by slant times y) and widened by extend.
struct FaceTransform {
  double slant = 0, extend = 1;
  auto operator<=>(const FaceTransform&) const = default;
};

// A font file drawn as the printer draws it: glyphs found by their
// PostScript names, at any size (fractions of a pixel too), without
// horizontal hinting, placed at a quarter of a pixel, so that glyphs keep
// their printed widths and letters stand at their page distances. Each
// glyph is rendered once per size, phase and shape and kept.
class OutlineFace {
 public:
  // Quarter pixels: the phases a glyph is rendered at.
  static constexpr int kPhases = 4;
  // Null, with the reason in `error`, when the file is not a font file.
  // The file is read on a thread of its own; the first call that needs the
  // face waits for it. A file that turns out unreadable draws no glyphs.
  static std::unique_ptr<OutlineFace> Open(const std::string& path, const FaceTransform& transform,
                                           std::string* error = nullptr);
  ~OutlineFace();
  OutlineFace(const OutlineFace&) = delete;
  OutlineFace& operator=(const OutlineFace&) = delete;

  // The glyph index of a PostScript glyph name, 0 when the font has none.
  unsigned IndexOfName(const std::string& name);
  // The glyph at `size` pixels an em with its origin `phase` quarter
  // pixels right of a pixel's left edge, in a shape when one is given.
  // Its image is 8-bit ink (255 - coverage, as Font's glyphs).
  const Glyph& GlyphAt(unsigned index, double size, int phase, const GlyphShape* shape = nullptr);
  // The Unicode character a glyph stands for, 0 when the font does not say.
  uint32_t UnicodeOf(unsigned index);
  // The font file, and how its glyphs are set.
  const std::string& Path() const { return path_; }
  const FaceTransform& Transform() const { return transform_; }

 private:
  OutlineFace() = default;
  struct FaceHandle;
  std::unique_ptr<FaceHandle> handle_;
  FaceTransform transform_;
  std::string path_;
  struct Key {
    unsigned index;
    long size64;
    int phase;
    GlyphShape shape;
    bool shaped;
    auto operator<=>(const Key&) const = default;
  };
  std::map<Key, Glyph> glyphs_;
  std::unordered_map<std::string, unsigned> names_;
};

// The number of a font family name or of a font file path (a name with a
// "/"); 0 when no installed font has that family or the file is not there.
// The classic names Chicago (0), New York (2), Geneva (3), Monaco (4),
// Times (20), Helvetica (21), Courier (22) and Symbol (23) are always
// there, drawn with similar installed fonts.
int16_t GetFNum(std::string_view name);
// The name a number stands for; empty for an unknown number.
std::string GetFontName(int16_t number);
// The installed family a classic name is drawn with ("DejaVu Sans Mono"
// for Monaco); any other name as it is.
std::string StandInFamily(std::string_view name);
// The families of the installed scalable fonts that have names of plain
// ASCII letters (a menu's item texts), sorted and each once; only the
// monospaced ones when asked. Empty without fontconfig.
std::vector<std::string> InstalledFamilies(bool monospaced);
// The file fontconfig chooses for a family and style; empty when fontconfig
// has no fonts at all.
std::string FindFontFile(std::string_view family, uint8_t face);
// The file fontconfig chooses for a family and style among those that
// have the character c (its fallback for a character the family lacks);
// empty when no file has it.
std::string FindCharFontFile(std::string_view family, uint8_t face, char32_t c);
// A font by number, size and style, kept for later calls; null when the
// number is unknown or its file cannot be opened. Size 0 means 12.
Font* FontFor(int16_t number, int16_t size, uint8_t face, bool antialias);

// Starts reading the system's font configuration on a thread of its own,
// for a frontend that loads its toolkit meanwhile and then asks for fonts
// at once: the two take about as long, and the configuration is read once
// for the process. AwaitFontConfiguration waits until it is read (at once
// when it was never started); it must be called before the frontend asks
// for fonts, and before the program ends.
void StartFontConfiguration();
void AwaitFontConfiguration();

// Text smoothing of the whole program: when off, text is drawn without
// antialiasing whatever a painter asks for. On at start.
void SetTextSmoothing(bool on);
bool TextSmoothing();

}  // namespace Platform
