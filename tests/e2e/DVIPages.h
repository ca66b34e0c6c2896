// Reads a DVI file back as the glyphs and rules it puts on its pages:
// each glyph with its font's name, its code and where its reference point
// lies, in DVI units, so that a test can check what a person would see
// (ligatures, kerns, indentation, accents). The commands are decoded by
// the programs' own DVI decoder; malformed input makes it give up.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/ByteReader.h"
#include "support/DVIDecoder.h"
#include "support/DVIFormat.h"
#include "support/TFMFormat.h"
#include "tests/util/TestUtil.h"

namespace DVIPages {

struct Glyph {
  std::string font;  // the font's name in its definition
  int code = 0;
  int32_t h = 0, v = 0;
  int32_t width = 0;  // the width the DVI file advanced by, 0 for put_char
  int32_t size = 0;   // the font's scaled size
};

struct Page {
  std::vector<Glyph> glyphs;
  int rules = 0;
  std::vector<std::string> specials;
};

// A TFM file's character dimensions, scaled to a size as the typesetting
// engine scales them (so that widths match the DVI file's positions to
// the unit); empty when the file does not read cleanly.
struct TFMMetrics {
  std::vector<int32_t> width, height, depth;  // by character code, 256 each
  bool empty() const { return width.empty(); }
};

inline TFMMetrics TFMDimensions(const std::vector<uint8_t>& tfm, int32_t size) {
  try {
    const TFMFormat::Font font(tfm, TFMFormat::Table::kDepth);
    const TFMFormat::Sizes& n = font.sizes();
    const TFMFormat::FixWordScaler scaler(size);
    auto scaled = [&](int32_t fix) { return scaler.Scale(uint32_t(fix)).value_or(0); };
    TFMMetrics out{std::vector<int32_t>(256, 0), std::vector<int32_t>(256, 0), std::vector<int32_t>(256, 0)};
    for (int c = n.bc; c <= n.ec; ++c) {
      TFMFormat::Word info = font.CharInfo(c);
      if (info.WidthIndex() >= n.nw || info.HeightIndex() >= n.nh || info.DepthIndex() >= n.nd) return {};
      out.width[size_t(c)] = scaled(font.Width(c));
      out.height[size_t(c)] = scaled(font.Height(c));
      out.depth[size_t(c)] = scaled(font.Depth(c));
    }
    return out;
  } catch (const std::runtime_error&) {
    return {};
  }
}

// A TFM file's widths alone (as TFMDimensions).
inline std::vector<int32_t> TFMWidths(const std::vector<uint8_t>& tfm, int32_t size) {
  return TFMDimensions(tfm, size).width;
}

// The lines of a page: glyphs that share their baseline, from the top of
// the page down, each in the order the DVI file sets them.
inline std::vector<std::vector<Glyph>> Lines(const Page& page) {
  std::map<int32_t, std::vector<Glyph>> byBaseline;
  for (const Glyph& g : page.glyphs) byBaseline[g.v].push_back(g);
  std::vector<std::vector<Glyph>> lines;
  for (auto& [v, glyphs] : byBaseline) lines.push_back(glyphs);
  return lines;
}

// Gives a font's widths from its name and scaled size (as TFMWidths).
using WidthsOf = std::function<std::vector<int32_t>(const std::string& name, int32_t size)>;

namespace detail {

// A font as the pages use it.
struct PageFont {
  std::string name;
  int32_t size = 0;
  std::vector<int32_t> widths;
};

// Plays the commands of one page into `page`; a command the page cannot
// take (a character of no font, a pop with nothing pushed, an eop inside
// a group, a font whose widths are unknown) stops it with `bad` set.
struct PagePlayer : DVIDecoder::Visitor {
  std::map<int32_t, PageFont>& fonts;
  const std::function<bool(const DVIDecoder::FontDef&)>& define;
  int32_t& font;
  Page& page;
  bool bad = false;
  int32_t h = 0, v = 0;
  DVIDecoder::Spacing spacing;
  struct Saved {
    int32_t h, v;
    DVIDecoder::Spacing spacing;
  };
  std::vector<Saved> stack;

  PagePlayer(std::map<int32_t, PageFont>& f, const std::function<bool(const DVIDecoder::FontDef&)>& d,
             int32_t& current, Page& p)
      : fonts(f), define(d), font(current), page(p) {}
  void Fail() { bad = stop = true; }
  void Char(uint32_t code, bool move) {
    auto it = fonts.find(font);
    if (it == fonts.end() || code > 255) return Fail();
    int32_t width = it->second.widths[code];
    page.glyphs.push_back({it->second.name, int(code), h, v, move ? width : 0, it->second.size});
    if (move) h += width;
  }
  void Rule(int32_t /*height*/, int32_t width, bool move) {
    ++page.rules;
    if (move) h += width;
  }
  void Push() { stack.push_back({h, v, spacing}); }
  void Pop() {
    if (stack.empty()) return Fail();
    h = stack.back().h, v = stack.back().v, spacing = stack.back().spacing;
    stack.pop_back();
  }
  void Move(const DVIDecoder::Motion& m) { (m.down ? v : h) += spacing.Apply(m); }
  void Font(int32_t number) { font = number; }
  void Special(std::span<const uint8_t> text) { page.specials.emplace_back(text.begin(), text.end()); }
  void Define(const DVIDecoder::FontDef& d) {
    if (!define(d)) Fail();
  }
  void Eop() {
    if (!stack.empty()) Fail();
  }
};

// Between the pages: font definitions count, specials are not a page's.
struct BetweenPages : DVIDecoder::Visitor {
  const std::function<bool(const DVIDecoder::FontDef&)>& define;
  bool bad = false;
  explicit BetweenPages(const std::function<bool(const DVIDecoder::FontDef&)>& d) : define(d) {}
  void Define(const DVIDecoder::FontDef& d) {
    if (!define(d)) bad = true;
  }
};

}  // namespace detail

// The pages of a DVI file, read by the programs' one DVI decoder; nothing
// when its commands do not read cleanly or a font's widths are not known.
inline std::optional<std::vector<Page>> Read(const std::vector<uint8_t>& dvi, const WidthsOf& widthsOf) {
  std::map<int32_t, detail::PageFont> fonts;
  std::function<bool(const DVIDecoder::FontDef&)> define = [&](const DVIDecoder::FontDef& d) {
    bool known = fonts.count(d.number) != 0;
    detail::PageFont& f = fonts[d.number];
    f.name = d.Name();
    f.size = d.scaledsize;
    if (!known) f.widths = widthsOf(f.name, f.size);
    return !f.widths.empty();
  };
  std::vector<Page> pages;
  int32_t font = -1;
  try {
    ByteReader::Cursor in(dvi);
    if (in.Byte("pre") != DVIFormat::kPre || DVIDecoder::ReadPreamble(in).id != DVIFormat::kId)
      return std::nullopt;
    for (;;) {
      detail::BetweenPages between(define);
      uint8_t op = DVIDecoder::DecodeBetween(in, between);
      if (between.bad) return std::nullopt;
      if (op == DVIFormat::kPost) return pages;
      if (op != DVIFormat::kBop) return std::nullopt;
      DVIDecoder::ReadBop(in);
      detail::PagePlayer player(fonts, define, font, pages.emplace_back());
      DVIDecoder::DecodePage(in, player);
      if (player.bad) return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;  // cut short, or a command out of place
  }
}

// The dimensions of a font the build laid out in the application folder
// (the URW fonts' raw metrics and our own); empty when it has none.
inline TFMMetrics AppFontDimensions(const std::string& name, int32_t size) {
  for (const char* folder : {"URW", "Kx"}) {
    std::string path = std::string(KX_APP_DIR) + "/TeX/Fonts/TFM/" + folder + "/" + name + ".tfm";
    if (TestUtil::Exists(path)) return TFMDimensions(TestUtil::ReadBytes(path), size);
  }
  return {};
}

// The widths of such a font, for Read.
inline std::vector<int32_t> AppFontWidths(const std::string& name, int32_t size) {
  return AppFontDimensions(name, size).width;
}

}  // namespace DVIPages
