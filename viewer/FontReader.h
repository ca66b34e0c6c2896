// The fonts of the open DVI file: which file stands for each font (an
// outline font's metrics, a virtual font or a PK bitmap font found along
// the configured folders and file name templates, made on request by the
// font application when it is missing), and the pixel tables filled from
// those files. One font file at a time is held in memory; PK glyphs are
// decoded only when first drawn.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/Special.h"
#include "viewer/DVIReader.h"

namespace FontReader {

// The make file handed to the font application.
constexpr const char* kMakeFile = "Kxset-to-Kxft.make";

// The magnification expression of the font being located.
extern std::string magstr;

// Reads the whole file into memory; false when it cannot be opened (no
// message) or read (a Warning).
bool OpenFontFile(const std::string& name, int16_t vol, int32_t dir);
void CloseFontFile();
// Fills the pixel table of the reader's current font from the loaded
// file: a virtual font's packets and local fonts (added to the reader's
// fonts), an outline or dummy font's boxes from its metrics, or a PK
// font's glyph boxes. Errors are Warnings and set LowLevel::interrupted.
void FillPixelTable(DVIReader::Reader& dvi);
// Decodes the PK character whose flag byte is at `locator` of the loaded
// file into wd x ht pixels (row by row from the top, 1 for black); false
// when its raster does not fill the character.
bool LoadBitmap(int16_t ht, int16_t wd, int32_t locator, std::vector<uint8_t>& pixels);

// The glyph image of a PK character (1-bit, black set) into p.glyph from
// the loaded file; p.glyph stays empty when its raster is bad.
void LoadGlyph(DVIReader::PixelEntry& p);

// Decides which file stands for the font (sets psfont, isvirtual, found,
// spec, speclen, specvol, specdir), asking the font application for a
// missing PK font and recording fonts that stay missing. The purpose
// picks the mode of the PK files (viewing or printing) and how the wait
// for a font being made and a missing font are shown.
void BuildFontSpec(DVIReader::DVIFontRecord* f, Special::Purpose purpose);

// The magstep expression of dpi at the base resolution.
std::string MagString(int32_t dpi, int32_t base);
// "MakeTeXPK", name, dpi, base resolution, magnification and the mode of
// the purpose.
std::string BuildMakeTeXPKLine(const std::string& name, int32_t dpi, Special::Purpose purpose);
// One pk_files template expanded for a font name, resolution and the mode
// of the purpose.
std::string SetPKFile(std::string_view templ, const std::string& name, const std::string& dpi,
                      Special::Purpose purpose);
// A font name can be used in a file name and a make file line: it holds
// no control character, blank, "/" or ":".
bool SafeFontName(std::string_view name);

}  // namespace FontReader
