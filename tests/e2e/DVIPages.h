// Reads a DVI file back as the glyphs and rules it puts on its pages:
// each glyph with its font's name, its code and where its reference point
// lies, in DVI units, so that a test can check what a person would see
// (ligatures, kerns, indentation, accents). A small reader of its own,
// kept apart from the program's: malformed input makes it give up.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
  auto half = [&](size_t k) { return k * 2 + 1 < tfm.size() ? int(tfm[k * 2] << 8 | tfm[k * 2 + 1]) : -1; };
  int lf = half(0), lh = half(1), bc = half(2), ec = half(3), nw = half(4), nh = half(5), nd = half(6);
  if (lf < 0 || size_t(lf) * 4 > tfm.size() || lh < 2 || ec > 255 || bc > ec + 1 || nw < 1 || nh < 1 ||
      nd < 1)
    return {};
  size_t info = 24 + size_t(lh) * 4, widths = info + size_t(ec - bc + 1) * 4;
  size_t heights = widths + size_t(nw) * 4, depths = heights + size_t(nh) * 4;
  if (depths + size_t(nd) * 4 > tfm.size()) return {};
  int32_t z = size, alpha = 16;
  while (z >= 0x800000) z /= 2, alpha += alpha;
  int32_t beta = 256 / alpha;
  alpha *= z;
  auto scaled = [&](size_t at) {
    const uint8_t* w = &tfm[at];
    int32_t sw = (((w[3] * z) / 256 + w[2] * z) / 256 + w[1] * z) / beta;
    return w[0] == 255 ? sw - alpha : sw;
  };
  TFMMetrics out{std::vector<int32_t>(256, 0), std::vector<int32_t>(256, 0), std::vector<int32_t>(256, 0)};
  for (int c = bc; c <= ec; ++c) {
    int wi = tfm[info + size_t(c - bc) * 4], hi = tfm[info + size_t(c - bc) * 4 + 1] >> 4,
        di = tfm[info + size_t(c - bc) * 4 + 1] & 15;
    if (wi >= nw || hi >= nh || di >= nd) return {};
    out.width[size_t(c)] = scaled(widths + size_t(wi) * 4);
    out.height[size_t(c)] = scaled(heights + size_t(hi) * 4);
    out.depth[size_t(c)] = scaled(depths + size_t(di) * 4);
  }
  return out;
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

// The pages of a DVI file; nothing when its commands do not read cleanly
// or a font's widths are not known.
inline std::optional<std::vector<Page>> Read(const std::vector<uint8_t>& dvi, const WidthsOf& widthsOf) {
  size_t at = 0;
  bool bad = false;
  auto unsignedBytes = [&](int n) -> uint32_t {
    if (at + size_t(n) > dvi.size()) {
      bad = true;
      at = dvi.size();
      return 0;
    }
    uint32_t x = 0;
    for (int k = 0; k < n; ++k) x = x << 8 | dvi[at++];
    return x;
  };
  auto signedBytes = [&](int n) -> int32_t {
    uint32_t x = unsignedBytes(n);
    if (n < 4 && (x & (1u << (8 * n - 1)))) x |= ~0u << (8 * n);
    return int32_t(x);
  };
  constexpr int kSetChar1 = 128, kSetRule = 132, kPutChar1 = 133, kPutRule = 137, kNop = 138,
                kBop = 139, kEop = 140, kPush = 141, kPop = 142, kRight1 = 143, kW0 = 147,
                kW1 = 148, kX0 = 152, kX1 = 153, kDown1 = 157, kY0 = 161, kY1 = 162, kZ0 = 166,
                kZ1 = 167, kFntNum0 = 171, kFnt1 = 235, kXXX1 = 239, kFntDef1 = 243, kPre = 247,
                kPost = 248;
  if (unsignedBytes(1) != kPre || unsignedBytes(1) != 2) return std::nullopt;
  at += 12;
  at += unsignedBytes(1);
  std::map<int32_t, std::string> fontNames;
  std::map<int32_t, int32_t> fontSizes;
  std::map<int32_t, std::vector<int32_t>> fontWidths;
  std::vector<Page> pages;
  struct Registers {
    int32_t h, v, w, x, y, z;
  };
  Registers r{};
  std::vector<Registers> stack;
  int32_t font = -1;
  bool inPage = false;
  auto defineFont = [&](int bytes) {
    int32_t k = signedBytes(bytes);
    at += 4;
    int32_t size = signedBytes(4);
    at += 4;
    int a = int(unsignedBytes(1));
    int l = int(unsignedBytes(1));
    if (at + size_t(a + l) > dvi.size()) {
      bad = true;
      return;
    }
    fontNames[k] = std::string(dvi.begin() + long(at + size_t(a)), dvi.begin() + long(at + size_t(a + l)));
    fontSizes[k] = size;
    at += size_t(a + l);
    if (!fontWidths.count(k)) {
      fontWidths[k] = widthsOf(fontNames[k], size);
      if (fontWidths[k].empty()) bad = true;
    }
  };
  auto putGlyph = [&](int code, bool move) {
    if (!inPage || !fontNames.count(font) || code < 0 || code > 255) {
      bad = true;
      return;
    }
    int32_t width = fontWidths[font][size_t(code)];
    pages.back().glyphs.push_back({fontNames[font], code, r.h, r.v, move ? width : 0, fontSizes[font]});
    if (move) r.h += width;
  };
  while (!bad && at < dvi.size()) {
    int op = int(unsignedBytes(1));
    if (op < kSetChar1) {
      putGlyph(op, true);
      continue;
    }
    if (op >= kFntNum0 && op < kFntNum0 + 64) {
      font = op - kFntNum0;
      continue;
    }
    switch (op) {
      case kSetChar1: case kSetChar1 + 1: case kSetChar1 + 2: case kSetChar1 + 3:
        putGlyph(int(unsignedBytes(op - kSetChar1 + 1)), true);
        break;
      case kPutChar1: case kPutChar1 + 1: case kPutChar1 + 2: case kPutChar1 + 3:
        putGlyph(int(unsignedBytes(op - kPutChar1 + 1)), false);
        break;
      case kSetRule: case kPutRule: {
        signedBytes(4);
        int32_t b = signedBytes(4);
        if (!inPage) bad = true;
        else ++pages.back().rules;
        if (op == kSetRule) r.h += b;
        break;
      }
      case kNop: break;
      case kBop:
        if (inPage) bad = true;
        at += 44;
        if (at > dvi.size()) bad = true;
        pages.emplace_back();
        inPage = true;
        r = {};
        stack.clear();
        break;
      case kEop:
        if (!inPage || !stack.empty()) bad = true;
        inPage = false;
        break;
      case kPush: stack.push_back(r); break;
      case kPop:
        if (stack.empty()) bad = true;
        else r = stack.back(), stack.pop_back();
        break;
      case kW0: r.h += r.w; break;
      case kX0: r.h += r.x; break;
      case kY0: r.v += r.y; break;
      case kZ0: r.v += r.z; break;
      case kXXX1: case kXXX1 + 1: case kXXX1 + 2: case kXXX1 + 3: {
        uint32_t k = unsignedBytes(op - kXXX1 + 1);
        if (at + k > dvi.size()) { bad = true; break; }
        if (inPage) pages.back().specials.emplace_back(dvi.begin() + long(at), dvi.begin() + long(at + k));
        at += k;
        break;
      }
      case kFntDef1: case kFntDef1 + 1: case kFntDef1 + 2: case kFntDef1 + 3:
        defineFont(op - kFntDef1 + 1);
        break;
      case kPost:
        return bad || inPage ? std::nullopt : std::optional(pages);
      default:
        if (op >= kRight1 && op < kRight1 + 4) r.h += signedBytes(op - kRight1 + 1);
        else if (op >= kW1 && op < kW1 + 4) r.w = signedBytes(op - kW1 + 1), r.h += r.w;
        else if (op >= kX1 && op < kX1 + 4) r.x = signedBytes(op - kX1 + 1), r.h += r.x;
        else if (op >= kDown1 && op < kDown1 + 4) r.v += signedBytes(op - kDown1 + 1);
        else if (op >= kY1 && op < kY1 + 4) r.y = signedBytes(op - kY1 + 1), r.v += r.y;
        else if (op >= kZ1 && op < kZ1 + 4) r.z = signedBytes(op - kZ1 + 1), r.v += r.z;
        else if (op >= kFnt1 && op < kFnt1 + 4) font = int32_t(signedBytes(op - kFnt1 + 1));
        else bad = true;
    }
  }
  return std::nullopt;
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
