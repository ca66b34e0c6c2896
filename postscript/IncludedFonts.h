// IncludedFonts: fonts named by included PostScript files. The comments of
// such a file announce the PostScript fonts it needs (their headers and
// font files are sent along) and, in files made for figures, the TeX
// fonts it draws with and their characters ("%*Font:"), which are loaded,
// counted and downloaded like fonts of the DVI file; the prologue learns
// from a table which downloaded font stands for each named size.
#pragma once
#include <string>

#include "postscript/DVIPS.h"

namespace IncludedFonts {

// Scans the comments at the head (and, when they say so, at the end) of
// an included file found along the figure path.
void scanfontcomments(DVIPS::State& s, const std::string& name);
// One comment line naming PostScript fonts.
void scanfontusage(DVIPS::State& s, const std::string& line, const std::string& file);
// Blank-separated PostScript font names of an included file.
void scan_fontnames(DVIPS::State& s, const std::string& names, const std::string& file);
// The text after "%*Font:": name, size, design size, characters.
void scan1fontcomment(DVIPS::State& s, const std::string& text);
// Adds a font to the family of its name and area; the family's number.
int setfamily(DVIPS::State& s, DVIPS::fontdesc* f);
// Counts the characters of a list "first-code:bits" (hexadecimal).
void includechars(DVIPS::State& s, DVIPS::fontdesc* f, const std::string& list);
// The section's table of families, sizes and downloaded fonts.
void fonttableout(DVIPS::State& s);

}  // namespace IncludedFonts
