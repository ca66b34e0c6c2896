// WriteT1: Type 1 font subsetting. A font file (PFA, PFB, or clear text
// with a binary encrypted part) is read line by line through the font file
// module, which decrypts its private part and collects its subroutines and
// charstrings; the charstrings of the glyphs a document uses are marked
// with every subroutine and glyph they reach, and the font's lines are
// written into the output with only those entries, the private part
// encrypted again and in hexadecimal.
#pragma once
#include <string>
#include <vector>

#include "postscript/DVIPS.h"

namespace WriteT1 {

// The characters one TeX font uses, named through an encoding file (empty:
// the font's own encoding). `shared`: the TeX font draws from several
// font files, so a glyph one of them lacks is no fault.
struct GlyphRequest {
  std::string encoding;
  bool grid[256] = {};
  bool shared = false;
};

// Writes the font `file` (found along the header path) with the glyphs of
// every request; a file that is not found writes nothing.
void t1_subset(DVIPS::State& s, const std::string& file, const std::vector<GlyphRequest>& requests);

// Reads an encoding file (a PostScript encoding vector) along the header
// path into 256 names (".notdef" where none); a file that cannot be
// opened gives a warning and no names.
void load_enc(DVIPS::State& s, const std::string& name, std::vector<std::string>& names);

}  // namespace WriteT1
