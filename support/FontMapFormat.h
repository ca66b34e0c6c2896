// The two text formats that name PostScript fonts for TeX fonts, read in
// one place for the converter, the View window and band printing: a line
// of a font map ("psfonts.map") and a PostScript encoding vector (a ".enc"
// file). Each program gives its own messages for what this reads wrong.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace FontMapFormat {

// ---- Font map lines ----

// A line of a font map: the TeX font, the PostScript font, the quoted
// PostScript instructions (joined by a blank), and the files after "<".
struct MapLine {
  std::string texname, psname, instructions;
  struct File {
    enum Kind { kHeader, kEncoding, kType1, kOpenType } kind;
    std::string name;
  };
  std::vector<File> files;  // in the line's order
};

// Reads one line (without its line end). False for a blank or comment
// line (one that starts with a blank, a control character, "#", "%", "*",
// ";" or a byte above 127) and for a line without a TeX name.
//
// A file's kind: "<<NAME" is a header, "<[NAME" an encoding vector; after
// a plain "<" the name's extension says (any case): "enc" an encoding
// vector, "pfa", "pfb", "t1" or none at all a Type 1 font, "otf" an
// OpenType font, any other a header. After a "<<" header every font file
// is a header too.
bool ReadLine(std::string_view text, MapLine& out);

// Whether a map line reads `name` back as one word: it is not empty and
// holds no blank or control character.
bool OneWord(std::string_view name);

// ---- Encoding vectors ----

constexpr size_t kCodes = 256;
using Names = std::array<std::string, kCodes>;

// What is wrong with an encoding vector: `line` is the line it is on (its
// blanks collapsed, from the place of the fault), `word` the word.
struct EncodingFault {
  enum Kind { kNone, kNoVector, kNotAName, kTooManyNames, kNoEnd } kind = kNone;
  std::string line, word;
};

// Reads "/Name [ /glyph ... ] def" after any comments into the 256 glyph
// names of its codes (".notdef" where the vector is short). Comments run
// from "%" to the line's end; a name ends at a blank or a PostScript
// delimiter. False, with the fault, for a text without such a vector.
bool ReadEncoding(std::string_view text, Names& names, EncodingFault& fault);

}  // namespace FontMapFormat
