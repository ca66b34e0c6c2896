#include "document/PDF.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "document/Type1Font.h"
#include "platform/MacRoman.h"
#include "platform/Modules.h"

namespace Platform {

std::string PackedBits(const Image& image, const Rect& r) {
  const int w = RectWidth(r), h = RectHeight(r);
  const size_t rowBytes = size_t(w + 7) / 8;
  std::string bits(rowBytes * size_t(h), '\0');
  for (int y = 0; y < h; ++y) {
    char* out = bits.data() + size_t(y) * rowBytes;
    const uint8_t* row = image.depth() == 1 ? image.Row(r.top + y) : nullptr;
    if (row != nullptr && r.left % 8 == 0) {
      // Whole bytes as they are, the bits past the right edge cleared.
      for (size_t k = 0; k < rowBytes; ++k) out[k] = char(row[size_t(r.left / 8) + k]);
      if (w % 8) out[rowBytes - 1] = char(uint8_t(out[rowBytes - 1]) & uint8_t(0xFF << (8 - w % 8)));
      continue;
    }
    for (int x = 0; x < w; ++x) {
      const int sx = r.left + x;
      const bool ink = row != nullptr ? (row[sx >> 3] & (0x80 >> (sx & 7))) != 0
                                      : Luminance(image.Get(sx, r.top + y)) < 128;
      if (ink) out[x >> 3] = char(uint8_t(out[x >> 3]) | (0x80 >> (x & 7)));
    }
  }
  return bits;
}

namespace {

// The data compressed in zlib's format at a level of 1 to 9; nothing
// when it cannot be.
std::optional<std::string> Deflate(const std::string& data, int level) {
  const KxRaster* raster = Raster();
  if (!raster) return std::nullopt;
  size_t size = raster->deflateBound(data.size());
  std::string out(size, '\0');
  if (!raster->deflate(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                       reinterpret_cast<uint8_t*>(out.data()), &size, level))
    return std::nullopt;
  out.resize(size);
  return out;
}

// The pixels of an image as PDF samples: one-bit images stay one bit
// (set bits black), images of gray levels one byte a pixel, others RGB.
struct Samples {
  std::string data;
  const char* colourSpace;
  int bits;
  bool invert;  // a set bit is black
};

Samples SamplesOf(const Image& image, const Rect& r) {
  Samples s;
  int w = RectWidth(r), h = RectHeight(r);
  if (image.depth() == 1) {
    s = {PackedBits(image, r), "/DeviceGray", 1, true};
    return s;
  }
  if (image.depth() == 8 && image.GrayPalette()) {
    s = {{}, "/DeviceGray", 8, false};
    s.data.reserve(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
      s.data.append(reinterpret_cast<const char*>(image.Row(r.top + y)) + r.left, size_t(w));
    return s;
  }
  s = {{}, "/DeviceRGB", 8, false};
  s.data.reserve(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Colour c = image.Get(r.left + x, r.top + y);
      s.data += char(RedOf(c));
      s.data += char(GreenOf(c));
      s.data += char(BlueOf(c));
    }
  return s;
}

// The codes a font of the document gives its glyphs, in the order drawn:
// first those a string of the page's content holds as they are (the
// printable characters but the blank and the three a string escapes),
// then the others, which take an escape of four bytes.
constexpr size_t kCodeCount = 255;
constexpr std::array<uint8_t, kCodeCount> kCodeOrder = [] {
  std::array<uint8_t, kCodeCount> order{};
  size_t n = 0;
  auto plain = [](int c) { return c > ' ' && c < 127 && c != '(' && c != ')' && c != '\\'; };
  for (int c = 1; c < 256; ++c)
    if (plain(c)) order[n++] = uint8_t(c);
  for (int c = 1; c < 256; ++c)
    if (!plain(c)) order[n++] = uint8_t(c);
  return order;
}();
// Entries of one bfchar block of a ToUnicode map.
constexpr size_t kMostBfChars = 100;
// The flags of a font descriptor: a symbolic font (its own glyph set).
constexpr int kSymbolicFlags = 4;
// A stem width for the descriptor, which the files do not say.
constexpr int kStemV = 80;

// The characters a glyph's Unicode value stands for in searched text:
// ligatures as their letters.
std::u32string TextOf(uint32_t u) {
  switch (u) {
    case 0xFB00: return U"ff";
    case 0xFB01: return U"fi";
    case 0xFB02: return U"fl";
    case 0xFB03: return U"ffi";
    case 0xFB04: return U"ffl";
    case 0xFB05:
    case 0xFB06: return U"st";
    default: return std::u32string(1, char32_t(u));
  }
}

std::string Hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

// UTF-16 in hexadecimal, as a ToUnicode map gives characters.
std::string UTF16Hex(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      out += Hex4(0xD800 + ((c - 0x10000) >> 10));
      out += Hex4(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += Hex4(c);
    }
  }
  return out;
}

std::string ToUnicodeMap(const std::vector<std::pair<int, uint32_t>>& codes) {
  std::string m =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  for (size_t i = 0; i < codes.size(); i += kMostBfChars) {
    size_t n = std::min(kMostBfChars, codes.size() - i);
    m += std::to_string(n) + " beginbfchar\n";
    for (size_t k = i; k < i + n; ++k) {
      char code[8];
      std::snprintf(code, sizeof code, "%02X", codes[k].first);
      m += "<" + std::string(code) + "> <" + UTF16Hex(TextOf(codes[k].second)) + ">\n";
    }
    m += "endbfchar\n";
  }
  return m + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// Six capital letters that tell one subset of a font from another: a
// hash of the glyphs it holds.
std::string SubsetTag(const std::set<std::string>& glyphs) {
  uint64_t h = 1469598103934665603ull;
  for (const std::string& g : glyphs) {
    for (char c : g) h = (h ^ uint8_t(c)) * 1099511628211ull;
    h = (h ^ 0xFF) * 1099511628211ull;
  }
  std::string tag;
  for (int i = 0; i < 6; ++i, h /= 26) tag += char('A' + h % 26);
  return tag;
}

}  // namespace

// A Type 1 font file of the document: its program, the glyphs drawn from
// it, and the objects of its embedded subset.
struct PDFDocument::Type1File {
  std::unique_ptr<Type1Font> program;
  std::set<std::string> used;
  std::vector<int> fonts;  // the document's fonts over this file, 256 codes each
  int descriptor = 0;
  std::string subsetName;
  // The glyphs set so far by their index in the face.
  struct Known {
    std::string name;
    GlyphRef ref;
  };
  std::vector<Known> byIndex;
};

// A font of the document: codes over a Type 1 file, or a bitmap font.
struct PDFDocument::FontRecord {
  int object = 0;  // made when a page first uses the font
  bool bitmap = false;
  Type1File* file = nullptr;
  std::map<std::string, uint8_t> codes;
  size_t assigned = 0;  // codes given, in kCodeOrder
  std::array<std::string, 256> names;
  std::array<uint32_t, 256> unicodes{};
  std::array<double, 256> widths{};
  std::array<int, 256> procs{};  // a bitmap font's glyph procedures
  std::array<double, 4> bbox{};  // a bitmap font's box
  bool any = false;
  // A sized font: the font whose codes it shares, and which of its own
  // widths are set (the others are the shared font's).
  int base = -1;
  std::array<bool, 256> widthSet{};
  int toUnicode = 0;  // the map's object, once written
};

PDFDocument::PDFDocument(std::FILE* f, const std::string& title, const std::string& producer) : f_(f) {
  // Binary bytes in the comment tell readers the file is not plain text.
  Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  offsets_.assign(kInfo, 0);
  BeginObject(kInfo);
  Put("<< /Title " + TextString(title) + " /Producer " + TextString(producer) + " >>\nendobj\n");
}

std::string PDFDocument::TextString(const std::string& text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; }))
    return StringLiteral(text);
  std::string utf16 = "\xFE\xFF";
  auto unit = [&utf16](uint32_t u) {
    utf16 += char(u >> 8);
    utf16 += char(u & 0xFF);
  };
  for (char32_t u : DecodeText(text)) {
    if (u < 0x10000) {
      unit(u);
    } else {
      unit(0xD800 + ((u - 0x10000) >> 10));
      unit(0xDC00 + ((u - 0x10000) & 0x3FF));
    }
  }
  return StringLiteral(utf16);
}

std::string PDFDocument::StringLiteral(const std::string& bytes) {
  std::string out = "(";
  for (char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    out += c;
  }
  return out + ")";
}

void PDFDocument::AppendInt(std::string& out, int64_t n) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

void PDFDocument::Put(const std::string& s) {
  // The stream may take the bytes into its buffer after a write of the
  // buffer failed: its error flag tells, and errno why, at that call.
  if (!s.empty() && (std::fwrite(s.data(), 1, s.size(), f_) != s.size() || std::ferror(f_))) {
    if (ok_) writeError_ = errno;
    ok_ = false;
  }
  pos_ += long(s.size());
}

int PDFDocument::NewObject() {
  offsets_.push_back(0);
  return int(offsets_.size());
}

void PDFDocument::BeginObject(int n) {
  offsets_[size_t(n - 1)] = pos_;
  Put(std::to_string(n) + " 0 obj\n");
}

void PDFDocument::WriteStream(int n, const std::string& dict, const std::string& data, int level) {
  std::optional<std::string> packed = Deflate(data, level);
  BeginObject(n);
  if (!packed) {
    ok_ = false;
    packed = data;
  }
  Put("<< " + dict + " /Filter /FlateDecode /Length " + std::to_string(packed->size()) + " >>\nstream\n");
  Put(*packed);
  Put("\nendstream\nendobj\n");
}

int PDFDocument::AddImage(const Image& image, const Rect& srcRect) {
  Samples s = SamplesOf(image, srcRect);
  int n = NewObject();
  std::string dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(RectWidth(srcRect)) +
                     " /Height " + std::to_string(RectHeight(srcRect));
  // A one-bit image is a mask: its set bits paint, the others leave what
  // is below, as ink drawn in "or" mode does.
  if (s.invert) dict += " /ImageMask true /BitsPerComponent 1 /Decode [1 0]";
  else dict += std::string(" /ColorSpace ") + s.colourSpace + " /BitsPerComponent " + std::to_string(s.bits);
  WriteStream(n, dict, s.data);
  return n;
}

PDFDocument::~PDFDocument() = default;

bool PDFDocument::CanEmbed(const std::string& path) {
  auto found = files_.find(path);
  if (found == files_.end()) {
    auto file = std::make_unique<Type1File>();
    std::string error;
    file->program = Type1Font::Read(path, error);
    found = files_.emplace(path, std::move(file)).first;
  }
  return found->second->program != nullptr;
}

std::string PDFDocument::FontResource(int font) {
  return font == kCourier ? "/F1" : "/K" + std::to_string(font + 1);
}

PDFDocument::GlyphRef PDFDocument::OutlineGlyph(const std::string& path, unsigned index, const std::string& name,
                                                uint32_t unicode) {
  // Glyphs come in long runs from one file, and each is asked for many
  // times: the file is kept from the last glyph, the glyph's place by its
  // index (with the name it was asked by, which must be the same).
  Type1File* file = path == lastPath_ ? lastFile_ : nullptr;
  if (!file) {
    if (!CanEmbed(path)) return {};
    file = files_[path].get();
    lastPath_ = path;
    lastFile_ = file;
  }
  if (index >= kMostIndexedGlyphs) return NamedGlyph(*file, name, unicode);
  if (index >= file->byIndex.size()) file->byIndex.resize(index + 1);
  Type1File::Known& known = file->byIndex[index];
  if (known.ref.font >= 0 && known.name == name) return known.ref;
  GlyphRef ref = NamedGlyph(*file, name, unicode);
  if (ref.font >= 0) known = {name, ref};
  return ref;
}

PDFDocument::GlyphRef PDFDocument::OutlineGlyph(OutlineFace& face, unsigned index, const std::string& name) {
  // Each face's glyphs by index, so that a glyph drawn again costs a
  // look in a table; the Unicode value is asked of the face only for a
  // glyph met for the first time.
  if (&face != lastFace_) {
    lastFace_ = &face;
    lastFaceGlyphs_ = &faceGlyphs_[&face];
  }
  std::vector<GlyphRef>& known = *lastFaceGlyphs_;
  if (index < known.size() && known[index].font >= 0) return known[index];
  GlyphRef ref = OutlineGlyph(face.Path(), index, name, face.UnicodeOf(index));
  if (ref.font >= 0 && index < kMostIndexedGlyphs) {
    if (index >= known.size()) known.resize(index + 1);
    known[index] = ref;
  }
  return ref;
}

PDFDocument::GlyphRef PDFDocument::NamedGlyph(Type1File& file, const std::string& name, uint32_t unicode) {
  if (!file.program->Has(name)) return {};
  // The glyph's code in the first font over the file that has it or room.
  for (int f : file.fonts) {
    auto found = fonts_[size_t(f)]->codes.find(name);
    if (found != fonts_[size_t(f)]->codes.end())
      return {f, found->second, fonts_[size_t(f)]->widths[found->second] / 1000};
  }
  if (file.fonts.empty() || fonts_[size_t(file.fonts.back())]->assigned == kCodeCount) {
    auto font = std::make_unique<FontRecord>();
    font->file = &file;
    file.fonts.push_back(int(fonts_.size()));
    fonts_.push_back(std::move(font));
  }
  int f = file.fonts.back();
  FontRecord& font = *fonts_[size_t(f)];
  uint8_t code = kCodeOrder[font.assigned++];
  font.codes[name] = code;
  font.names[code] = name;
  font.unicodes[code] = unicode;
  font.widths[code] = file.program->Width(name);
  font.any = true;
  if (file.used.empty()) usedFiles_.push_back(&file);
  file.used.insert(name);
  return {f, code, font.widths[code] / 1000};
}

PDFDocument::GlyphRef PDFDocument::BitmapGlyph(const void* key, uint8_t code, const Image& image, int xoffset,
                                               int yoffset, double advance) {
  auto found = bitmapFonts_.find(key);
  if (found == bitmapFonts_.end()) {
    auto font = std::make_unique<FontRecord>();
    font->bitmap = true;
    found = bitmapFonts_.emplace(key, int(fonts_.size())).first;
    fonts_.push_back(std::move(font));
  }
  FontRecord& font = *fonts_[size_t(found->second)];
  if (font.procs[code] == 0) {
    // The glyph's procedure: its advance and box, then its image as a
    // mask in the fill colour, one glyph-space unit a pixel.
    const int w = image.width(), h = image.height();
    const double llx = -xoffset, lly = yoffset - h, urx = w - xoffset, ury = yoffset;
    std::string proc = Num(advance) + " 0 " + Num(llx) + " " + Num(lly) + " " + Num(urx) + " " + Num(ury) + " d1\n";
    if (w > 0 && h > 0)
      proc += "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " " + Num(llx) + " " + Num(lly) +
              " cm\nBI /W " + std::to_string(w) + " /H " + std::to_string(h) +
              " /IM true /BPC 1 /D [1 0] ID\n" + PackedBits(image, image.Bounds()) + "\nEI Q\n";
    font.procs[code] = NewObject();
    WriteStream(font.procs[code], "", proc);
    font.widths[code] = advance;
    if (!font.any) font.bbox = {llx, lly, urx, ury};
    font.bbox = {std::min(font.bbox[0], llx), std::min(font.bbox[1], lly), std::max(font.bbox[2], urx),
                 std::max(font.bbox[3], ury)};
    font.any = true;
  }
  return {found->second, code, font.widths[code]};
}

void PDFDocument::WriteType1File(Type1File& file) {
  file.subsetName = SubsetTag(file.used) + "+" + file.program->FontName();
  Type1Font::Program program = file.program->Subset(file.used, file.subsetName);
  int fontFile = NewObject();
  WriteStream(fontFile,
              "/Length1 " + std::to_string(program.clear.size()) + " /Length2 " +
                  std::to_string(program.encrypted.size()) + " /Length3 0",
              program.clear + program.encrypted);
  const auto& b = file.program->BBox();
  file.descriptor = NewObject();
  BeginObject(file.descriptor);
  Put("<< /Type /FontDescriptor /FontName /" + file.subsetName + " /Flags " + std::to_string(kSymbolicFlags) +
      " /FontBBox [" + Num(b[0]) + " " + Num(b[1]) + " " + Num(b[2]) + " " + Num(b[3]) + "] /ItalicAngle " +
      Num(file.program->ItalicAngle()) + " /Ascent " + Num(b[3]) + " /Descent " + Num(b[1]) + " /CapHeight " +
      Num(b[3]) + " /StemV " + std::to_string(kStemV) + " /FontFile " + std::to_string(fontFile) +
      " 0 R >>\nendobj\n");
}

void PDFDocument::WriteType1Font(const FontRecord& sized, const Type1File& file) {
  // A sized font has the codes, names and map of the font it is made
  // over, and its own widths where they are set.
  FontRecord& font = sized.base >= 0 ? *fonts_[size_t(sized.base)] : const_cast<FontRecord&>(sized);
  // The codes given, in ascending order: the widths from the first to the
  // last (0 for a code not given), the names in runs of consecutive codes.
  // A sized font names only the codes it has widths for.
  std::array<bool, 256> given{};
  for (size_t k = 0; k < font.assigned; ++k) given[kCodeOrder[k]] = sized.base < 0 || sized.widthSet[kCodeOrder[k]];
  int first = 256, last = 0;
  for (int c = 1; c < 256; ++c)
    if (given[size_t(c)]) first = std::min(first, c), last = c;
  if (first > last) first = last = 1;
  std::string widths, differences;
  std::vector<std::pair<int, uint32_t>> unicodes;
  for (int c = first; c <= last; ++c) {
    if (!given[size_t(c)]) {
      widths += "0 ";
      continue;
    }
    widths += Num(sized.base >= 0 ? sized.widths[size_t(c)] : font.widths[size_t(c)]) + " ";
    if (c == first || !given[size_t(c - 1)]) differences += std::to_string(c) + " ";
    differences += "/" + font.names[size_t(c)] + " ";
    if (font.unicodes[size_t(c)] != 0) unicodes.emplace_back(c, font.unicodes[size_t(c)]);
  }
  if (font.toUnicode == 0) {
    font.toUnicode = NewObject();
    WriteStream(font.toUnicode, "", ToUnicodeMap(unicodes));
  }
  BeginObject(sized.object);
  Put("<< /Type /Font /Subtype /Type1 /BaseFont /" + file.subsetName + " /FirstChar " + std::to_string(first) +
      " /LastChar " + std::to_string(last) + " /Widths [" + widths + "] /Encoding << /Type /Encoding /Differences [" +
      differences + "] >> /FontDescriptor " + std::to_string(file.descriptor) + " 0 R /ToUnicode " +
      std::to_string(font.toUnicode) + " 0 R >>\nendobj\n");
}

int PDFDocument::SizedFont(int font, double size) {
  auto [at, added] = sized_.try_emplace({font, size}, int(fonts_.size()));
  if (added) {
    auto record = std::make_unique<FontRecord>();
    record->file = fonts_[size_t(font)]->file;
    record->base = font;
    fonts_.push_back(std::move(record));
  }
  return at->second;
}

double PDFDocument::SizedWidth(int sized, uint8_t code, double width) {
  FontRecord& f = *fonts_[size_t(sized)];
  if (!f.widthSet[code]) {
    f.widthSet[code] = true;
    f.widths[code] = width;
  }
  return f.widths[code];
}

void PDFDocument::WriteType3Font(const FontRecord& font) {
  int first = -1, last = -1;
  for (int c = 0; c < 256; ++c)
    if (font.procs[size_t(c)] != 0) {
      if (first < 0) first = c;
      last = c;
    }
  if (first < 0) first = last = 0;
  std::string procs, differences, widths;
  for (int c = first; c <= last; ++c) {
    widths += Num(font.widths[size_t(c)]) + " ";
    if (font.procs[size_t(c)] == 0) continue;
    procs += " /g" + std::to_string(c) + " " + std::to_string(font.procs[size_t(c)]) + " 0 R";
    differences += " " + std::to_string(c) + " /g" + std::to_string(c);
  }
  const auto& b = font.bbox;
  BeginObject(font.object);
  Put("<< /Type /Font /Subtype /Type3 /FontBBox [" + Num(b[0]) + " " + Num(b[1]) + " " + Num(b[2]) + " " +
      Num(b[3]) + "] /FontMatrix [1 0 0 1 0 0] /CharProcs <<" + procs +
      " >> /Encoding << /Type /Encoding /Differences [" + differences + " ] >> /FirstChar " +
      std::to_string(first) + " /LastChar " + std::to_string(last) + " /Widths [" + widths +
      "] /Resources << /ProcSet [/PDF /ImageB] >> >>\nendobj\n");
}

namespace {

// A PDF name object of any bytes: "#" and two hexadecimal digits for
// each byte that a name cannot hold as it is.
std::string NameObject(const std::string& bytes) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "/";
  for (char ch : bytes) {
    uint8_t c = uint8_t(ch);
    if (c > ' ' && c < 0x7F && !std::strchr("#()<>[]{}/%", c)) {
      out += char(c);
    } else {
      out += '#';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The longest name written, in the file's characters after the "/":
// half of the 127 that PDF readers take at most, since some count the
// limit in other ways.
constexpr size_t kMaxNameChars = 63;
constexpr size_t kNameCheckDigits = 16;

// The name of a place of the document: its anchor's bytes. A longer one
// (as written, "#" escapes counted) is cut and ends in a check number of
// the whole name (FNV-1a), so that a link and its anchor still meet and
// two long names that begin alike stay apart.
std::string DestinationName(const std::string& name) {
  std::string whole = NameObject(name);
  if (whole.size() - 1 <= kMaxNameChars) return whole;
  uint64_t h = 14695981039346656037ull;
  for (char c : name) h = (h ^ uint8_t(c)) * 1099511628211ull;
  char check[kNameCheckDigits + 1];
  std::snprintf(check, sizeof check, "%016llx", static_cast<unsigned long long>(h));
  // The bytes whose written form leaves room for "~" and the check number.
  std::string head;
  for (char c : name) {
    if (NameObject(head + c).size() - 1 > kMaxNameChars - kNameCheckDigits - 1) break;
    head += c;
  }
  return NameObject(head + "~" + check);
}

// A link's URI as PDF keeps it: seven-bit text. Each byte that is not a
// printable ASCII character (a line end, a blank, the UTF-8 of a letter)
// is written as "%" and two hexadecimal digits, as URIs escape bytes.
std::string URIText(const std::string& uri) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : uri) {
    const uint8_t c = uint8_t(ch);
    if (c > ' ' && c < 0x7F) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

void PDFDocument::AddPage(double widthPt, double heightPt, const std::string& content,
                          const std::vector<int>& images, const std::set<int>& fonts,
                          const std::vector<Link>& links, const std::vector<Anchor>& anchors) {
  int contents = NewObject();
  WriteStream(contents, "", content, kContentLevel);
  int page = NewObject();
  BeginObject(page);
  std::string res = "<< /Font <<";
  for (int f : fonts) {
    // A font becomes an object of the file once a page uses it: a font
    // whose glyphs are all set in sized fonts is not written.
    int object = kFont;
    if (f != kCourier) {
      FontRecord& font = *fonts_[size_t(f)];
      if (font.object == 0) font.object = NewObject();
      object = font.object;
    }
    res += " " + FontResource(f) + " " + std::to_string(object) + " 0 R";
  }
  res += " >>";
  if (!images.empty()) {
    res += " /XObject <<";
    for (int im : images) res += " /Im" + std::to_string(im) + " " + std::to_string(im) + " 0 R";
    res += " >>";
  }
  res += " >>";
  std::string annots;
  PageLinks own{0, int(pages_.size()) + 1, {}};
  for (const Link& l : links)
    if (!l.target.empty() && l.target != "#") own.links.push_back(l);
  if (!own.links.empty()) {
    own.object = NewObject();
    annots = " /Annots " + std::to_string(own.object) + " 0 R";
    pageLinks_.push_back(std::move(own));
  }
  Put("<< /Type /Page /Parent " + std::to_string(kPages) + " 0 R /MediaBox [0 0 " + Num(widthPt) +
      " " + Num(heightPt) + "] /Resources " + res + " /Contents " + std::to_string(contents) + " 0 R" +
      annots + " >>\nendobj\n");
  pages_.push_back(page);
  for (const Anchor& a : anchors)
    if (!a.name.empty())
      destinations_.emplace(a.name, std::to_string(page) + " 0 R /XYZ " + Num(a.x) + " " + Num(a.y) + " null");
}

void PDFDocument::WriteLinks(const PageLinks& p) {
  std::string annots;
  for (const Link& l : p.links) {
    std::string action;
    if (l.target[0] != '#') {
      action = "/A << /S /URI /URI " + StringLiteral(URIText(l.target)) + " >>";
    } else if (destinations_.count(l.target.substr(1)) != 0) {
      action = "/Dest " + DestinationName(l.target.substr(1));
    } else {
      // A dead link would lead nowhere: it is left out, and said.
      missing_.push_back({l.target.substr(1), p.page});
      continue;
    }
    annots += " << /Type /Annot /Subtype /Link /Rect [" + Num(l.left) + " " + Num(l.bottom) + " " +
              Num(l.right) + " " + Num(l.top) + "] /Border [0 0 0] " + action + " >>";
  }
  BeginObject(p.object);
  Put("[" + annots + " ]\nendobj\n");
}

bool PDFDocument::Finish() {
  for (const PageLinks& p : pageLinks_) WriteLinks(p);
  // The font files in the order the document first uses them, so that the
  // same pages give the same bytes wherever the files lie.
  for (Type1File* file : usedFiles_) WriteType1File(*file);
  for (const auto& font : fonts_) {
    if (font->object == 0) continue;
    if (font->bitmap) WriteType3Font(*font);
    else WriteType1Font(*font, *font->file);
  }
  BeginObject(kFont);
  Put("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /MacRomanEncoding >>\nendobj\n");
  BeginObject(kPages);
  std::string kids;
  for (int p : pages_) kids += (kids.empty() ? "" : " ") + std::to_string(p) + " 0 R";
  Put("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) +
      " >>\nendobj\n");
  BeginObject(kCatalog);
  std::string dests;
  for (const auto& [name, place] : destinations_) dests += " " + DestinationName(name) + " [" + place + "]";
  if (!dests.empty()) dests = " /Dests <<" + dests + " >>";
  Put("<< /Type /Catalog /Pages " + std::to_string(kPages) + " 0 R" + dests + " >>\nendobj\n");
  long xref = pos_;
  Put("xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n");
  for (long off : offsets_) {
    char line[32];
    std::snprintf(line, sizeof line, "%010ld 00000 n \n", off);
    Put(line);
  }
  Put("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " +
      std::to_string(kCatalog) + " 0 R /Info " + std::to_string(kInfo) + " 0 R >>\nstartxref\n" +
      std::to_string(xref) + "\n%%EOF\n");
  if (ok_ && std::fflush(f_) != 0) {
    writeError_ = errno;
    ok_ = false;
  }
  return ok_;
}

}  // namespace Platform
