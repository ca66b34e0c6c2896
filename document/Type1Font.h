// A Type 1 font program as a PDF file embeds it: read from its file (clear
// text followed by an eexec section in hexadecimal or binary, or the
// segments of a PFB file), the glyphs' widths and the font's box, and a
// subset that holds only the glyphs a document draws.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "document/Type1File.h"

namespace Platform {

class Type1Font {
 public:
  // Null, with the reason in `error`, when the file is not a Type 1 font
  // this reader understands.
  static std::unique_ptr<Type1Font> Read(const std::string& path, std::string& error);
  static std::unique_ptr<Type1Font> Parse(const std::string& data, std::string& error);

  const std::string& FontName() const { return fontName_; }
  bool Has(const std::string& glyph) const { return index_.count(glyph) != 0; }
  // A glyph's advance in thousandths of an em; 0 for a glyph it lacks.
  double Width(const std::string& glyph) const;
  // The font's box and italic angle, in thousandths of an em and degrees.
  const std::array<double, 4>& BBox() const { return bbox_; }
  double ItalicAngle() const { return italicAngle_; }

  // The program with only `glyphs` (and .notdef, and the parts of glyphs
  // made of a base letter and an accent), under the name `name`: its
  // clear text and its encrypted part, as a PDF FontFile holds them.
  struct Program {
    std::string clear, encrypted;
  };
  Program Subset(const std::set<std::string>& glyphs, const std::string& name) const;

 private:
  Type1Font() = default;

  Type1File::Font font_;
  std::map<std::string, size_t> index_;  // the charstring of each name
  std::string tail_;         // the private part from the dictionary's end to "closefile"
  std::string fontName_;
  std::array<double, 4> bbox_{};
  double italicAngle_ = 0;
  double scale_ = 1;         // charstring units to thousandths of an em
};

}  // namespace Platform
