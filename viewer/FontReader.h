// The fonts of the open DVI file: which file stands for each font (an
// outline font's metrics, a virtual font or a PK bitmap font found along
// the configured folders and file name templates, made on request by the
// font application when it is missing), and the pixel tables filled from
// those files. Whoever draws the pages holds the font file it reads in
// memory; PK glyphs are decoded only when first drawn.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/Special.h"
#include "viewer/DVIReader.h"
#include "viewer/OutlineFonts.h"

namespace FontReader {

// A font file read whole into memory. The View window and each printing
// hold their own, so that a font loaded for one never replaces the file
// the other decodes its glyphs from.
class FontFile {
 public:
  // Reads the whole file into memory; false when it cannot be opened (no
  // message) or read (a Warning).
  bool Open(const std::string& name, int16_t vol, int32_t dir);
  void Close();
  bool IsOpen() const { return loaded_; }
  std::span<const uint8_t> Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  bool loaded_ = false;
};

// Fills the pixel table of the reader's current font from the loaded
// file: a virtual font's packets and local fonts (added to the reader's
// fonts), an outline or dummy font's boxes from its metrics, or a PK
// font's glyph boxes. Errors are Warnings and set LowLevel::interrupted,
// except in a PK file: the font is then `damaged`, and its caller draws
// it as a missing font.
// False when a PK file's check sum differs from the one the document was
// typeset with (both given): its glyphs stand where the document's
// widths put them, which need not fit them.
bool FillPixelTable(const FontFile& file, DVIReader::Reader& dvi);
// A PK font whose file was found damaged: drawn as a missing font.
inline bool DrawnAsMissing(const DVIReader::DVIFontRecord& f) {
  return f.damaged && f.found && !f.isvirtual && f.psfont == nullptr;
}
// Decodes the PK character whose flag byte is at `locator` of the loaded
// file into wd x ht pixels (row by row from the top, 1 for black); false
// when its raster does not fill the character.
bool LoadBitmap(const FontFile& file, int16_t ht, int16_t wd, int32_t locator, std::vector<uint8_t>& pixels);

// The glyph image of a PK character (1-bit, black set) into p.glyph from
// the loaded file; p.glyph stays empty when its raster is bad.
void LoadGlyph(const FontFile& file, DVIReader::PixelEntry& p);

// What a font is located for: the purpose, which picks the mode of the PK
// files (viewing or printing) and how the wait for a font being made and
// a missing font are shown, the resolution and magnification the pages
// are drawn at, and the session's switches: a missing font left alone
// while viewing, or made by the font application.
struct Target {
  Special::Purpose purpose = Special::Purpose::kViewing;
  uint16_t resolution = 0;
  uint16_t mag = 1000;
  // The fonts drawn by name of the document: a font that only the font
  // map names is one of them (null: none is).
  OutlineFonts::Cache* outlines = nullptr;
  bool ignorebadfont = false, makemissingfont = false;
};
// The target of a reader's fonts: its purpose, resolution,
// magnification and switches, and the document's fonts drawn by name.
Target TargetOf(const DVIReader::Reader& dvi, OutlineFonts::Cache* outlines = nullptr);

// Decides which file stands for the font (sets psfont, isvirtual, found,
// spec, speclen, specvol, specdir), asking the font application for a
// missing PK font and recording fonts that stay missing.
void BuildFontSpec(DVIReader::DVIFontRecord* f, const Target& target);

// "MakeTeXPK", name, dpi, the target's resolution, the magstep
// expression of dpi at it and the mode of the target's purpose; empty
// when the line would be too long for a request.
std::string BuildMakeTeXPKLine(const std::string& name, int32_t dpi, const Target& target);
// One pk_files template expanded for a font name, resolution, the
// target's base resolution and the mode of its purpose.
std::string SetPKFile(std::string_view templ, const std::string& name, const std::string& dpi,
                      const Target& target);

}  // namespace FontReader
