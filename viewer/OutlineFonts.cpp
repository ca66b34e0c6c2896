#include "viewer/OutlineFonts.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "document/Type1File.h"
#include "support/Config.h"
#include "support/FontMapFormat.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"

namespace OutlineFonts {

namespace {

constexpr const char* kMapFile = "psfonts.map";
constexpr int kCodes = 256;
// Sane bounds of a slant or an extension.
constexpr double kMostSlant = 10, kMostExtend = 10;

bool Separator(char c) { return c == ' ' || static_cast<unsigned char>(c) < ' ' || c == 127; }

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && Separator(text[p])) ++p;
    size_t q = p;
    while (q < text.size() && !Separator(text[q])) ++q;
    if (q > p) words.emplace_back(text.substr(p, q - p));
    p = q;
  }
  return words;
}

bool Number(const std::string& word, double& v) {
  char* end = nullptr;
  v = std::strtod(word.c_str(), &end);
  return !word.empty() && *end == '\0' && std::isfinite(v);
}

// The PostScript instructions of a map line: the transforms and the mixed
// codes that the drawing needs; other instructions are the printer's own.
void ReadInstructions(const std::string& text, MapLine& line) {
  std::vector<std::string> w = Words(text);
  double v = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    if (w[i] == "SlantFont" && i > 0 && Number(w[i - 1], v) && std::abs(v) <= kMostSlant) line.slant = v;
    if (w[i] == "ExtendFont" && i > 0 && Number(w[i - 1], v) && v > 0 && v <= kMostExtend) line.extend = v;
    if (w[i] == "ShapeFont") line.shaped = true;
    if (w[i] != "MixFont") continue;
    // "/Other [c c ...] MixFont", the brackets maybe joined to the codes.
    size_t j = i;
    std::bitset<256> codes;
    while (j > 0 && w[j - 1].find('[') == std::string::npos) {
      std::string code = w[--j];
      if (!code.empty() && code.back() == ']') code.pop_back();
      if (!code.empty() && Number(code, v) && v >= 0 && v < kCodes && v == std::floor(v)) codes.set(size_t(v));
    }
    if (j == 0) continue;
    --j;
    std::string first = w[j].substr(w[j].find('[') + 1);
    if (!first.empty() && first.back() == ']') first.pop_back();
    if (!first.empty() && Number(first, v) && v >= 0 && v < kCodes && v == std::floor(v)) codes.set(size_t(v));
    std::string name = w[j].substr(0, w[j].find('['));
    if (name.empty() && j > 0) name = w[j - 1];
    if (name.size() > 1 && name[0] == '/') {
      line.mixname = name.substr(1);
      line.mixcodes = codes;
    }
  }
}

// A file of the document's folder (the current one) or of the PostScript
// folders, the first that has it, as the converter searches.
bool FindPSFile(const std::string& name, FileIO::FileLocation& loc) {
  if (KxExtras::NoPath(name) && FileIO::FileFound(name, KxExtras::currVol, KxExtras::currDir, loc))
    return true;
  for (const auto& folder : Config::pslist) {
    if (folder.str.empty()) continue;
    if (FileIO::FileFound(folder.str + name, LowLevel::appVol, LowLevel::appDir, loc)) return true;
  }
  return false;
}

bool ReadPSFile(const std::string& name, std::string& text) {
  FileIO::FileLocation loc;
  if (!FindPSFile(name, loc)) return false;
  FileIO::FileRecord f = nullptr;
  if (!FileIO::OpenIn(f, loc.path, LowLevel::appVol, LowLevel::appDir)) return false;
  text = FileIO::ReadAll(f);
  FileIO::Close(f);
  return true;
}

void ReadMapText(const std::string& text, std::vector<MapLine>& lines) {
  size_t p = 0;
  while (p < text.size()) {
    size_t end = text.find_first_of("\r\n", p);
    if (end == std::string::npos) end = text.size();
    MapLine line;
    if (ParseMapLine(std::string_view(text).substr(p, end - p), line)) lines.push_back(std::move(line));
    p = end + 1;
  }
}

// The glyph names of a Type 1 font's own encoding as the font's reader
// reads it from the clear text; where it stops at something it cannot
// read, the names read before. False for a file that is no Type 1 font.
bool OwnEncoding(const std::string& path, std::array<std::string, 256>& names) {
  names.fill(".notdef");
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Platform::Type1File::Program program;
  std::string error;
  if (data.empty() || !Platform::Type1File::Unwrap(std::move(data), program, error)) return false;
  std::string_view bytes = program.bytes;
  std::string_view clear = bytes.substr(0, bytes.find("eexec"));
  size_t at = clear.find("/Encoding");
  if (at == std::string_view::npos) return false;
  const Platform::Type1File::Encoding e = Platform::Type1File::ReadEncoding(clear.substr(at));
  std::copy(e.names.begin(), e.names.end(), names.begin());
  return true;
}

std::string Stem(const std::string& file) {
  size_t slash = file.find_last_of("/:");
  std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  return base.substr(0, base.find('.'));
}

// The Type 1 file of a font the map names only by its PostScript name
// (the printer or Ghostscript has it): the file of that name in the
// folders searched.
std::string FileOfPSName(const std::string& psname) {
  FileIO::FileLocation loc;
  for (const char* ext : {".t1", ".pfb", ".pfa"})
    if (!psname.empty() && FindPSFile(psname + ext, loc)) return psname + ext;
  return "";
}

}  // namespace

bool ParseMapLine(std::string_view text, MapLine& out) {
  out = MapLine{};
  FontMapFormat::MapLine line;
  if (!FontMapFormat::ReadLine(text, line)) return false;
  out.texname = std::move(line.texname);
  out.psname = std::move(line.psname);
  for (FontMapFormat::MapLine::File& file : line.files) {
    if (file.kind == FontMapFormat::MapLine::File::kEncoding)
      out.encodingfile = std::move(file.name);
    else if (file.kind == FontMapFormat::MapLine::File::kType1 ||
             file.kind == FontMapFormat::MapLine::File::kOpenType)
      out.fontfiles.push_back(std::move(file.name));
  }
  ReadInstructions(line.instructions, out);
  return true;
}

bool ParseEncoding(std::string_view text, std::array<std::string, 256>& names, std::string& error) {
  FontMapFormat::EncodingFault fault;
  if (FontMapFormat::ReadEncoding(text, names, fault)) return true;
  switch (fault.kind) {
    case FontMapFormat::EncodingFault::kNotAName: error = "not a glyph name: " + fault.word; break;
    case FontMapFormat::EncodingFault::kTooManyNames: error = "more than 256 names"; break;
    case FontMapFormat::EncodingFault::kNoEnd: error = "the vector has no end"; break;
    default: error = "no encoding vector"; break;
  }
  return false;
}

// The map of the document's folder adds to the application's, as it does
// for the converter: its lines come first and so win.
void Cache::ReadMap() {
  mapread_ = true;
  FileIO::FileLocation own, shared;
  bool hasOwn = FileIO::FileFound(kMapFile, KxExtras::currVol, KxExtras::currDir, own);
  bool hasShared = false;
  for (const auto& folder : Config::pslist)
    if (!folder.str.empty() &&
        FileIO::FileFound(folder.str + kMapFile, LowLevel::appVol, LowLevel::appDir, shared)) {
      hasShared = true;
      break;
    }
  std::string text;
  std::error_code ec;
  if (hasOwn) {
    FileIO::FileRecord f = nullptr;
    if (FileIO::OpenIn(f, own.path, KxExtras::currVol, KxExtras::currDir)) {
      ReadMapText(FileIO::ReadAll(f), lines_);
      FileIO::Close(f);
    }
  }
  if (hasShared && (!hasOwn || !std::filesystem::equivalent(own.path, shared.path, ec)) &&
      ReadPSFile(kMapFile, text))
    ReadMapText(text, lines_);
}

std::shared_ptr<Platform::OutlineFace> Cache::FaceOfFile(const std::string& file, const Platform::FaceTransform& t) {
  auto key = std::make_pair(file, t);
  auto found = faces_.find(key);
  if (found != faces_.end()) return found->second;
  FileIO::FileLocation loc;
  std::shared_ptr<Platform::OutlineFace> face;
  if (FindPSFile(file, loc)) face = Platform::OutlineFace::Open(loc.path, t);
  faces_[key] = face;
  return face;
}

std::unique_ptr<PrintedFont> Cache::Load(const MapLine& line) {
  std::string fontfile = !line.fontfiles.empty() ? line.fontfiles[0] : FileOfPSName(line.psname);
  if (fontfile.empty()) return nullptr;
  auto font = std::make_unique<PrintedFont>();
  std::string text, error;
  if (line.encodingfile.empty()) {
    // A font in its own encoding (afm2tfm's raw fonts, and a user's own
    // Type 1 font sent with the document): the printer has it by its name
    // or takes it from the file the line names, so the screen draws it
    // from that file too.
    FileIO::FileLocation loc;
    if (line.shaped || !FindPSFile(fontfile, loc)) return nullptr;
    if (!OwnEncoding(loc.path, font->names)) return nullptr;
  } else {
    if (!ReadPSFile(line.encodingfile, text)) return nullptr;
    if (!ParseEncoding(text, font->names, error)) {
      LowLevel::Warning4("Bad encoding in ", line.encodingfile, ": ", error);
      return nullptr;
    }
  }
  if (line.shaped) {
    if (!GlyphShapes::Parse(text, font->shapes, error)) {
      LowLevel::Warning4("Bad glyph shapes in ", line.encodingfile, ": ", error);
      return nullptr;
    }
    font->shaped = true;
  }
  Platform::FaceTransform t{line.slant, line.extend};
  font->face = FaceOfFile(fontfile, t);
  if (!font->face) return nullptr;
  if (!line.mixname.empty()) {
    std::string file;
    for (size_t i = 1; i < line.fontfiles.size(); ++i)
      if (file.empty() || Stem(line.fontfiles[i]) == line.mixname) file = line.fontfiles[i];
    if (!file.empty()) font->mix = FaceOfFile(file, t);
    if (font->mix) font->inmix = line.mixcodes;
  }
  return font;
}

const PrintedFont* Cache::FontOf(const std::string& texname) {
  auto found = fonts_.find(texname);
  if (found != fonts_.end()) return found->second.get();
  if (!mapread_) ReadMap();
  std::unique_ptr<PrintedFont>& entry = fonts_[texname];
  for (const MapLine& line : lines_)
    if (LowLevel::Match(line.texname, texname)) {
      entry = Load(line);
      break;
    }
  return entry.get();
}

Placed Place(int64_t quarters) {
  const int64_t n = Platform::OutlineFace::kPhases;
  int64_t x = quarters >= 0 ? quarters / n : -((-quarters + n - 1) / n);
  return {int(x), int(quarters - x * n)};
}

void DrawChar(Platform::Painter& p, const PrintedFont& f, uint8_t code, double size, int x, int phase, int y,
              const InkCurve* curve) {
  if (!f.Has(code)) return;
  const Platform::Glyph& g = f.FaceOf(code).GlyphAt(f.IndexOf(code), size, phase, f.ShapeOf(code));
  if (g.image.empty()) return;
  if (curve == nullptr) {
    p.DrawCoverage(g.image, x + g.left, y - g.top);
    return;
  }
  Platform::Image ink = g.image;
  for (int row = 0; row < ink.height(); ++row) {
    uint8_t* r = ink.Row(row);
    for (int col = 0; col < ink.width(); ++col) r[col] = (*curve)[r[col]];
  }
  p.DrawCoverage(ink, x + g.left, y - g.top);
}

}  // namespace OutlineFonts
