#include "platform/Fonts.h"

#include "platform/MacRoman.h"
#include "platform/Maths.h"
#include "platform/Modules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <system_error>
#include <thread>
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

// The classic font numbers and the installed families that stand in, with
// the files the system's font packages install for each style (plain,
// bold, italic, bold italic; under kSystemFonts). A file that is there is
// taken as it is: asking fontconfig would first read its whole
// configuration, which costs more than drawing a page. A family whose
// files are elsewhere is found through fontconfig.
constexpr const char* kSystemFonts = "/usr/share/fonts/";
// A family's files: folder, stem, the suffix of each style, extension.
// The names are characters rather than pointers, so that the tables need
// no relocation when the program is loaded and stay in read-only pages.
template <size_t N>
using Text = std::array<char, N>;
using StyleSuffixes = std::array<Text<13>, 4>;
struct FamilyFiles {
  Text<21> folder;
  Text<18> stem;
  StyleSuffixes styles;
  Text<5> extension;
};
constexpr StyleSuffixes kDejaVuSans = {{{""}, {"-Bold"}, {"-Oblique"}, {"-BoldOblique"}}};
constexpr StyleSuffixes kDejaVuSerif = {{{""}, {"-Bold"}, {"-Italic"}, {"-BoldItalic"}}};
constexpr StyleSuffixes kURW = {{{"-Regular"}, {"-Bold"}, {"-Italic"}, {"-BoldItalic"}}};
constexpr StyleSuffixes kOneStyle = {{{""}, {""}, {""}, {""}}};
constexpr Text<21> kDejaVu = {"truetype/dejavu/"};
constexpr Text<21> kURWFolder = {"opentype/urw-base35/"};
struct Classic {
  int16_t number;
  Text<10> name;
  Text<20> family;
  FamilyFiles files;
};
constexpr Classic kClassics[] = {
    {0, {"Chicago"}, {"DejaVu Sans"}, {kDejaVu, {"DejaVuSans"}, kDejaVuSans, {".ttf"}}},
    {2, {"New York"}, {"DejaVu Serif"}, {kDejaVu, {"DejaVuSerif"}, kDejaVuSerif, {".ttf"}}},
    {3, {"Geneva"}, {"DejaVu Sans"}, {kDejaVu, {"DejaVuSans"}, kDejaVuSans, {".ttf"}}},
    {4, {"Monaco"}, {"DejaVu Sans Mono"}, {kDejaVu, {"DejaVuSansMono"}, kDejaVuSans, {".ttf"}}},
    {20, {"Times"}, {"Nimbus Roman"}, {kURWFolder, {"NimbusRoman"}, kURW, {".otf"}}},
    {21, {"Helvetica"}, {"Nimbus Sans"}, {kURWFolder, {"NimbusSans"}, kURW, {".otf"}}},
    {22, {"Courier"}, {"Nimbus Mono PS"}, {kURWFolder, {"NimbusMonoPS"}, kURW, {".otf"}}},
    {23, {"Symbol"}, {"Standard Symbols PS"}, {kURWFolder, {"StandardSymbolsPS"}, kOneStyle, {".otf"}}},
};

// The file of a classic font in a style: the installed file, else
// fontconfig's choice for its family.
std::string ClassicFile(const Classic& c, uint8_t style) {
  const FamilyFiles& f = c.files;
  std::string installed =
      std::string(kSystemFonts) + f.folder.data() + f.stem.data() +
      f.styles[style & (kBold | kItalic)].data() + f.extension.data();
  if (access(installed.c_str(), R_OK) == 0) return installed;
  return FindFontFile(c.family.data(), style);
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
         });
}

bool FamilyInstalled(std::string_view family) {
  const KxRaster* raster = Raster();
  return raster && raster->familyInstalled(std::string(family).c_str());
}

// Names (families or paths) that got numbers from kFirstFreeNumber on.
std::vector<std::string>& Registered() {
  static std::vector<std::string> names;
  return names;
}

// A face of the raster module at a pixel size; null, with the reason in
// `error`, when the module or the file cannot be had.
KxFace* OpenModuleFace(const std::string& path, int size, KxFaceInfo& m, const KxRaster*& raster,
                       std::string* error) {
  std::string why;
  raster = Raster(&why);
  if (!raster) {
    if (error) *error = why + ": " + path;
    return nullptr;
  }
  char reason[kModuleErrorBytes] = {};
  KxFace* opened = raster->openFace(path.c_str(), size, &m, reason, sizeof reason);
  if (!opened && error) *error = reason;
  return opened;
}

}  // namespace

struct Font::FaceHandle {
  const KxRaster* raster = nullptr;
  KxFace* face = nullptr;
  std::string family;
  ~FaceHandle() {
    if (face) raster->closeFace(face);
  }
};

std::unique_ptr<Font> Font::Open(const std::string& path, int size, uint8_t face, bool antialias,
                                 std::string* error) {
  size = size <= 0 ? kDefaultSize : std::min(size, kMaxSize);
  KxFaceInfo m;
  const KxRaster* raster = nullptr;
  KxFace* opened = OpenModuleFace(path, size, m, raster, error);
  if (!opened) return nullptr;
  std::unique_ptr<Font> font(new Font);
  font->handle_ = std::make_unique<FaceHandle>();
  font->handle_->raster = raster;
  font->handle_->face = opened;
  font->handle_->family = m.family;
  font->path_ = path;
  font->size_ = size;
  font->face_ = face;
  font->antialias_ = antialias;
  font->makeBold_ = (face & kBold) && !m.isBold;
  font->makeItalic_ = (face & kItalic) && !m.isItalic;
  FontInfo& info = font->info_;
  info.ascent = int16_t(m.ascent);
  info.descent = int16_t(m.descent);
  info.leading = int16_t(m.leading);
  info.widMax = int16_t(m.widMax);
  info.underlinePosition = int16_t(m.underlinePosition);
  info.underlineThickness = int16_t(m.underlineThickness);
  return font;
}

Font::~Font() = default;

std::string Font::Family() const { return handle_->family; }

int Font::Width(std::u32string_view text) {
  int w = 0;
  for (char32_t c : text) w += Advance(c);
  return w;
}

const Glyph& Font::GlyphOf(char32_t c) {
  auto found = glyphs_.find(c);
  if (found != glyphs_.end()) return found->second;
  Glyph& g = glyphs_[c];
  unsigned index = handle_->raster->charIndex(handle_->face, uint32_t(c));
  if (index == 0)
    if (Font* other = FallbackFor(c)) {
      g = other->GlyphOf(c);
      return g;
    }
  Render(index, g);
  return g;
}

Font* Font::FallbackFor(char32_t c) {
  constexpr char32_t kFirstPrintable = 0x20;
  if (fallback_ || c < kFirstPrintable) return nullptr;
  std::string path = FindCharFontFile(Family(), face_, c);
  if (path.empty() || path == path_) return nullptr;
  std::unique_ptr<Font>& other = fallbacks_[path];
  if (!other) {
    other = Open(path, size_, face_, antialias_);
    if (other) other->fallback_ = true;
  }
  return other.get();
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
  // A text font is drawn through its MacRoman characters, as a screen font
  // is; a symbol font keeps its own codes.
  return handle_->raster->codeIndex(handle_->face, code, uint32_t(MacRomanToUnicode(code)));
}

namespace {

// A rendered bitmap of the module as a glyph image.
void CopyGlyphBitmap(const KxGlyphBitmap& bm, Glyph& g) {
  g.advance = bm.advance;
  if (bm.width == 0 || bm.rows == 0) return;
  g.left = bm.left;
  g.top = bm.top;
  const int w = bm.width, h = bm.rows;
  if (bm.bits == 1) {
    g.image = Image(w, h, 1);
    for (int y = 0; y < h; ++y)
      std::memcpy(g.image.Row(y), bm.buffer + ptrdiff_t(y) * bm.pitch, size_t((w + 7) / 8));
  } else if (bm.bits == 8) {
    // Coverage becomes ink: a white background with dark glyph pixels.
    g.image = Image(w, h, 8);
    for (int y = 0; y < h; ++y) {
      const uint8_t* from = bm.buffer + ptrdiff_t(y) * bm.pitch;
      uint8_t* to = g.image.Row(y);
      for (int x = 0; x < w; ++x) to[x] = uint8_t(255 - from[x]);
    }
  }
}

}  // namespace

void Font::Render(unsigned index, Glyph& g, const GlyphShape* shape) {
  KxShape scaled{};
  if (shape) scaled = {shape->sx, shape->sy, shape->dx, shape->dy};
  KxGlyphRequest request{index, antialias_, makeBold_, makeItalic_, shape ? &scaled : nullptr, 0, {1, 0, 0, 1},
                         0};
  KxGlyphBitmap bm;
  if (!handle_->raster->renderGlyph(handle_->face, &request, &bm)) return;
  CopyGlyphBitmap(bm, g);
}

// ---- Outline faces ----

namespace {

// Glyphs kept per face; beyond them the kept glyphs are dropped and made
// again as pages need them, so zooming through many sizes does not pile
// them up without end.
constexpr size_t kMostOutlineGlyphs = 8192;
constexpr double kSubPixels = 64.0;  // FreeType's 26.6 fixed point

}  // namespace

// The face of an outline font, read on a thread of its own: reading a Type
// 1 font (decrypting it and parsing every glyph program) costs more than
// drawing a page with it, and a page's fonts are read side by side while
// the page is laid out.
struct OutlineFace::FaceHandle {
  const KxRaster* raster = nullptr;
  std::future<KxFace*> opening;
  KxFace* face = nullptr;
  // The face once read; null when the file could not be read as a font.
  KxFace* Face() {
    if (opening.valid()) face = opening.get();
    return face;
  }
  ~FaceHandle() {
    if (Face()) raster->closeFace(face);
  }
};

namespace {

// Whether a file starts as a font file does: a Type 1 program in clear text
// or in PFB segments, an OpenType or TrueType file or collection.
bool LooksLikeFont(const std::string& path) {
  constexpr size_t kSignature = 4;
  char head[kSignature] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const size_t n = std::fread(head, 1, kSignature, f);
  std::fclose(f);
  if (n < kSignature) return false;
  const std::string_view h(head, kSignature);
  return h.substr(0, 2) == "%!" || (uint8_t(h[0]) == 0x80 && h[1] == 1) || h == "OTTO" || h == "true" ||
         h == "ttcf" || h == std::string_view("\0\1\0\0", kSignature);
}

}  // namespace

std::unique_ptr<OutlineFace> OutlineFace::Open(const std::string& path, const FaceTransform& transform,
                                               std::string* error) {
  std::string why;
  const KxRaster* raster = Raster(&why);
  if (!raster || !LooksLikeFont(path)) {
    if (error) *error = raster ? "not a readable font file: " + path : why + ": " + path;
    return nullptr;
  }
  auto open = [raster, path] {
    KxFaceInfo m;
    char reason[kModuleErrorBytes] = {};
    return raster->openFace(path.c_str(), kDefaultSize, &m, reason, sizeof reason);
  };
  std::unique_ptr<OutlineFace> face(new OutlineFace);
  face->handle_ = std::make_unique<FaceHandle>();
  face->handle_->raster = raster;
  try {
    face->handle_->opening = std::async(std::launch::async, open);
  } catch (const std::system_error&) {
    face->handle_->face = open();  // no thread to be had: read here
  }
  face->transform_ = transform;
  face->path_ = path;
  return face;
}

OutlineFace::~OutlineFace() = default;

unsigned OutlineFace::IndexOfName(const std::string& name) {
  auto found = names_.find(name);
  if (found != names_.end()) return found->second;
  KxFace* f = handle_->Face();
  unsigned index = f ? handle_->raster->nameIndex(f, name.c_str()) : 0;
  names_.emplace(name, index);
  return index;
}

uint32_t OutlineFace::UnicodeOf(unsigned index) {
  KxFace* f = handle_->Face();
  return f ? handle_->raster->indexUnicode(f, index) : 0;
}

const Glyph& OutlineFace::GlyphAt(unsigned index, double size, int phase, const GlyphShape* shape) {
  phase = std::clamp(phase, 0, kPhases - 1);
  Key key{index, std::max(1L, Maths::LRound(size * kSubPixels)), phase, shape ? *shape : GlyphShape{},
          shape != nullptr};
  auto found = glyphs_.find(key);
  if (found != glyphs_.end()) return found->second;
  if (glyphs_.size() >= kMostOutlineGlyphs) glyphs_.clear();
  Glyph& g = glyphs_[key];
  KxFace* f = handle_->Face();
  if (!f || !handle_->raster->setSize(f, key.size64)) return g;
  KxShape scaled{};
  if (shape) scaled = {shape->sx, shape->sy, shape->dx, shape->dy};
  KxGlyphRequest request{index, 1, 0, 0, shape ? &scaled : nullptr, 1,
                         {transform_.extend, transform_.slant, 0, 1}, int(phase * kSubPixels / kPhases)};
  KxGlyphBitmap bm;
  if (handle_->raster->renderGlyph(f, &request, &bm)) CopyGlyphBitmap(bm, g);
  return g;
}

namespace {

// A path the module writes into room it is given, asked again with room
// enough when the first answer was cut.
template <typename Ask>
std::string ModulePath(const Ask& ask) {
  std::vector<char> path(256);
  size_t length = ask(path.data(), path.size());
  if (length >= path.size()) {
    path.resize(length + 1);
    ask(path.data(), path.size());
  }
  return std::string(path.data(), length);
}

}  // namespace

std::string FindFontFile(std::string_view family, uint8_t face) {
  const KxRaster* raster = Raster();
  if (!raster) return {};
  std::string name(family);
  const int bold = face & kBold, italic = face & kItalic;
  return ModulePath([&](char* path, size_t room) { return raster->findFontFile(name.c_str(), bold, italic, path, room); });
}

std::string FindCharFontFile(std::string_view family, uint8_t face, char32_t c) {
  const KxRaster* raster = Raster();
  if (!raster) return {};
  std::string name(family);
  const int bold = face & kBold, italic = face & kItalic;
  return ModulePath([&](char* path, size_t room) {
    return raster->findCharFontFile(name.c_str(), bold, italic, uint32_t(c), path, room);
  });
}

int16_t GetFNum(std::string_view name) {
  for (const Classic& c : kClassics)
    if (SameName(name, c.name.data())) return c.number;
  auto& names = Registered();
  for (size_t i = 0; i < names.size(); ++i)
    if (SameName(names[i], name)) return int16_t(kFirstFreeNumber + int(i));
  bool isFile = name.find('/') != std::string_view::npos;
  if (name.empty() || names.size() >= size_t(INT16_MAX - kFirstFreeNumber)) return 0;
  if (isFile ? access(std::string(name).c_str(), R_OK) != 0 : !FamilyInstalled(name)) return 0;
  names.emplace_back(name);
  return int16_t(kFirstFreeNumber + int(names.size() - 1));
}

std::string StandInFamily(std::string_view name) {
  for (const Classic& c : kClassics)
    if (SameName(name, c.name.data())) return c.family.data();
  return std::string(name);
}

std::vector<std::string> InstalledFamilies(bool monospaced) {
  constexpr size_t kListRoom = 1 << 16;
  std::vector<std::string> families;
  const KxRaster* raster = Raster();
  if (!raster) return families;
  std::string text(kListRoom, '\0');
  text.resize(raster->listFamilies(monospaced ? 1 : 0, text.data(), text.size()));
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(at, end - at);
    at = end + 1;
    bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return uint8_t(c) >= ' ' && uint8_t(c) < 0x7F;
    });
    if (plain) families.push_back(std::move(name));
  }
  std::sort(families.begin(), families.end());
  families.erase(std::unique(families.begin(), families.end()), families.end());
  return families;
}

std::string GetFontName(int16_t number) {
  for (const Classic& c : kClassics)
    if (c.number == number) return c.name.data();
  const auto& names = Registered();
  if (number >= kFirstFreeNumber && size_t(number - kFirstFreeNumber) < names.size())
    return names[size_t(number - kFirstFreeNumber)];
  return {};
}

namespace {
bool textSmoothing = true;
std::thread fontConfiguration;
}  // namespace

void StartFontConfiguration() {
  if (fontConfiguration.joinable()) return;
  fontConfiguration = std::thread([] {
    if (const KxRaster* raster = Raster()) raster->loadFontConfiguration();
  });
}

void AwaitFontConfiguration() {
  if (fontConfiguration.joinable()) fontConfiguration.join();
}

void SetTextSmoothing(bool on) { textSmoothing = on; }
bool TextSmoothing() { return textSmoothing; }

Font* FontFor(int16_t number, int16_t size, uint8_t face, bool antialias) {
  using Key = std::tuple<int16_t, int16_t, uint8_t, bool>;
  static std::map<Key, std::unique_ptr<Font>> cache;
  if (size <= 0) size = kDefaultSize;
  uint8_t style = face & (kBold | kItalic);
  Key key{number, size, style, antialias};
  auto found = cache.find(key);
  if (found != cache.end()) return found->second.get();
  std::string file;
  for (const Classic& c : kClassics)
    if (c.number == number) file = ClassicFile(c, style);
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
