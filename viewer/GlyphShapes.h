// Characters drawn in shapes of their own: a font whose characters come in
// several sizes shown with one outline glyph each (the math extension) has
// beside its glyph encoding a table of the scales and shifts that make each
// glyph fill its character's box. The converter's prolog reads the same
// table; the View window and band printing draw outline glyphs with it.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Fonts.h"

namespace GlyphShapes {

// The shape of each code; most codes have none.
using Table = std::array<std::optional<Platform::GlyphShape>, 256>;

// Reads the table from the text of a glyph encoding file: the array
// "/NAMEShapes [" of five numbers a character (code, x and y scale, x and
// y shift in thousandths of an em) up to "] def". A text without such an
// array gives an empty table; false, with the reason, when it is damaged.
bool Parse(std::string_view text, Table& table, std::string& error);

// The tables read for one document, by TeX font name.
class Cache {
 public:
  // The shapes of a TeX font's characters, read from "NAME-glyphs.enc" in
  // the first PostScript folder that has it, once; null when the font has
  // none. A damaged table is reported once and not used.
  const Table* ShapesOf(const std::string& texname);

 private:
  std::map<std::string, std::unique_ptr<Table>> tables_;  // null: none
};

}  // namespace GlyphShapes
