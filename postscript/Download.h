// Download: defines a section's bitmap fonts in the PostScript output, a
// PostScript font per TeX font built from the PK glyphs of the characters
// the section uses; with compression the glyphs are first re-encoded as
// row-difference code that the compressed prolog decodes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "postscript/DVIPS.h"

namespace Download {

// The PostScript name of font number n (1-based): Fa, Fb, ... F9, Ga, ...
std::string makepsname(int n);
// The name with a leading "/" as a command.
void lfontout(DVIPS::State& s, int n);

// Defines one font of the section as font number `number`.
void download(DVIPS::State& s, DVIPS::sectionfont& entry, int number);
// Sends the font files of the section's resident fonts (before the
// section's setup), each file once, cut down to the glyphs used when
// partial download is on.
void dopsfont(DVIPS::State& s, DVIPS::section& sec);
// Sends one font file for the fonts of the section from entry `first` on.
void downpsfont(DVIPS::State& s, DVIPS::section& sec, size_t first, const std::string& file);
// Sends one bitmap character.
void downchar(DVIPS::State& s, DVIPS::chardesc& c, int code);

// Re-encodes one PK character as row code (for the compressed download).
void repack(DVIPS::State& s, DVIPS::chardesc& c);
// The row code of a bitmap of `rows` rows of `bpr` bytes, appended to `out`.
void dochar(const unsigned char* bitmap, int64_t bpr, int64_t rows, std::vector<unsigned char>& out);
// Decodes row code back into rows (the inverse of `dochar`); false when
// the code does not describe exactly `rows` rows.
bool undochar(const unsigned char* code, int64_t len, int64_t bpr, int64_t rows,
              std::vector<unsigned char>& bitmap);
// A 32-bit big-endian value.
int32_t getlong(const unsigned char* p);

}  // namespace Download
