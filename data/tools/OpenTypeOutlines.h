// OpenTypeOutlines: glyphs of an OpenType (or TrueType) font read with
// FreeType, as the absolute paths of Type1Outlines in thousandths of an
// em, so that the build can place them in the math fonts beside the URW
// glyphs. A glyph is named by its PostScript name in the font, or by
// "uniXXXX" / "uXXXXX" for the glyph that shows that Unicode character.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Type1Outlines.h"

namespace OpenTypeOutlines {

class Font {
 public:
  // Opens the font file; throws std::runtime_error with the reason.
  explicit Font(const std::filesystem::path& file);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The glyph by name with its advance width as width; none when the font
  // has no such glyph.
  std::optional<Type1Outlines::Glyph> Glyph(const std::string& name) const;

 private:
  struct Face;
  std::unique_ptr<Face> face_;
};

}  // namespace OpenTypeOutlines
