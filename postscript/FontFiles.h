// FontFiles: the converter's font loading. VF, PK and TFM files are read
// into the font descriptors; computed resolutions snap to the sizes fonts
// exist in; files are searched along the configured folder lists and PK
// templates; a missing PK font is requested from the font application.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "postscript/DVIPS.h"

namespace FontFiles {

// Opens the first file `name` along the ":"-separated folder list; null
// when none opens. A name with a folder is opened as it stands.
DVIPS::File search(DVIPS::State& s, const std::string& path, const std::string& name);
// The folders of a search path (separated by colons), each as written.
std::vector<std::string> elements(const std::string& path);
// The same along PK templates (%f font, %d dpi, %b base dpi, %m mode, %p "pk").
DVIPS::File pksearch(DVIPS::State& s, const std::string& path, const std::string& name,
                     const std::string& font, int dpi, bool poll = true);
// The whole of an open file; fatal `what` when it is larger than a font can be.
std::vector<unsigned char> readfile(DVIPS::State& s, std::FILE* f, const std::string& what);

// True when a font name can stand in a file name and a make request: no
// blank, line end, "/" or ":".
bool usablename(const char* name);

bool virtualfont(DVIPS::State& s, DVIPS::fontdesc* f);
void loadfont(DVIPS::State& s, DVIPS::fontdesc* f);
int tfmload(DVIPS::State& s, DVIPS::fontdesc* f);
// Builds the request line for the font application and hands it on; the
// line is returned for the missing-fonts file. A line too long for a
// request is not handed on: a warning, and the empty line.
std::string makefont(DVIPS::State& s, const char* name, int dpi, int bdpi);

// The header fields of a stored PK packet (flag byte first).
struct Glyph {
  int32_t width = 0, height = 0, hoff = 0, voff = 0;
  const unsigned char* raster = nullptr;  // after the header fields
  int headerbytes = 0;                    // flag byte and the four fields
  bool large = false;                     // not the short form
};
Glyph glyphheader(const unsigned char* packet);
// Decodes a PK raster into rows of (width + 7) / 8 bytes, leftmost pixel
// in the high bit; answers the packet bytes consumed.
int64_t unpack(DVIPS::State& s, const Glyph& g, int64_t rasterbytes, std::vector<unsigned char>& rows);
// The bytes a glyph's raster may take of its packet.
int64_t rasterlength(const DVIPS::chardesc& c);

// Storage for packets, carved from blocks of the run's pool.
unsigned char* rasteralloc(DVIPS::State& s, int32_t len, bool ownblock);

}  // namespace FontFiles
