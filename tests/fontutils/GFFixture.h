// Writes GF fonts for the tests of the GF and PK tools, the way the METAFONT
// engine lays them out: characters given as pictures of '*' (black) and
// '.' (white), top row first, with specials before them, and a complete
// postamble with locators and signature bytes.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace GFFixture {

struct Char {
  int32_t code = 65;
  std::vector<std::string> rows;  // top row first
  int32_t minm = 0;               // the column of the picture's left edge
  int32_t maxn = -1;              // the row of the top line; -1: rows - 1
  int32_t tfm = 0x80000;
  int32_t dx = 10 << 16;
  int32_t dy = 0;
  bool longboc = false;             // boc even when boc1 would do
  std::vector<uint8_t> before;        // bytes as given before the specials
  std::vector<std::string> specials;  // xxx1 before the boc
  std::vector<int32_t> numspecials;   // yyy before the boc
  std::vector<uint8_t> raster;        // when set: the commands between boc and eoc as given
  int32_t extraWidth = 0;             // columns added to the stated box
};

struct Font {
  std::string comment = "test font";
  int32_t designsize = 10 << 20;
  int32_t checksum = 0x12345678;
  int32_t hppp = 0x40000;  // 4 pixels per point
  int32_t vppp = 0x40000;
  std::vector<Char> chars;
  std::vector<int32_t> locatorOnly;  // codes with a locator but no character
  std::vector<std::string> trailingSpecials;  // before post
};

class Writer {
 public:
  std::vector<uint8_t> bytes;
  void Byte(int64_t b) { bytes.push_back(uint8_t(b)); }
  void Bytes(int64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) Byte(uint64_t(v) >> (8 * i));
  }
  void Paint(int64_t d) {
    if (d < 64) {
      Byte(d);
    } else if (d < 256) {
      Byte(64);
      Bytes(d, 1);
    } else if (d < 65536) {
      Byte(65);
      Bytes(d, 2);
    } else {
      Byte(66);
      Bytes(d, 3);
    }
  }
  void Skip(int64_t d) {
    if (d == 0) {
      Byte(70);
    } else if (d < 256) {
      Byte(71);
      Bytes(d, 1);
    } else if (d < 65536) {
      Byte(72);
      Bytes(d, 2);
    } else {
      Byte(73);
      Bytes(d, 3);
    }
  }
  void Special(const std::string& s) {
    Byte(239);
    Byte(int64_t(s.size()));
    for (char c : s) Byte(uint8_t(c));
  }
};

// The black runs of a row: pairs of first column and length.
inline std::vector<std::pair<int, int>> Runs(const std::string& row) {
  std::vector<std::pair<int, int>> runs;
  for (size_t i = 0; i < row.size();) {
    if (row[i] != '*') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < row.size() && row[j] == '*') ++j;
    runs.emplace_back(int(i), int(j - i));
    i = j;
  }
  return runs;
}

// The raster commands of a picture, as METAFONT writes them.
inline void Raster(Writer& w, const std::vector<std::string>& rows) {
  size_t r = 0;
  bool started = false;
  size_t blank = 0;
  for (; r < rows.size(); ++r) {
    auto runs = Runs(rows[r]);
    if (runs.empty()) {
      ++blank;
      continue;
    }
    int m = 0;
    size_t k = 0;
    if (!started) {
      if (blank > 0) w.Skip(int64_t(blank) - 1);
      started = true;
    } else if (blank == 0 && runs[0].first <= 164) {
      w.Byte(74 + runs[0].first);
      w.Paint(runs[0].second);
      m = runs[0].first + runs[0].second;
      k = 1;
    } else {
      w.Skip(int64_t(blank));
    }
    for (; k < runs.size(); ++k) {
      w.Paint(runs[k].first - m);
      w.Paint(runs[k].second);
      m = runs[k].first + runs[k].second;
    }
    blank = 0;
  }
}

inline std::vector<uint8_t> Make(const Font& font) {
  Writer w;
  w.Byte(247);
  w.Byte(131);
  w.Byte(int64_t(font.comment.size()));
  for (char c : font.comment) w.Byte(uint8_t(c));
  struct Loc {
    Char ch;
    int64_t start;
  };
  std::map<int, Loc> last;  // by residue
  int64_t minm = 1 << 30, maxm = -(1 << 30), minn = 1 << 30, maxn = -(1 << 30);
  for (const Char& c : font.chars) {
    int res = ((c.code % 256) + 256) % 256;
    int64_t start = int64_t(w.bytes.size());
    w.bytes.insert(w.bytes.end(), c.before.begin(), c.before.end());
    for (const auto& s : c.specials) w.Special(s);
    for (int32_t y : c.numspecials) {
      w.Byte(243);
      w.Bytes(y, 4);
    }
    int32_t width = 0;
    for (const auto& row : c.rows) width = std::max(width, int32_t(row.size()));
    width += c.extraWidth;
    int32_t top = c.maxn >= 0 ? c.maxn : int32_t(c.rows.size()) - 1;
    int32_t bottom = top - int32_t(c.rows.size()) + 1;
    int32_t right = c.minm + width;  // the edge after the last column, as METAFONT writes it
    int64_t back = last.count(res) ? last[res].start : -1;
    bool small = !c.longboc && c.code >= 0 && c.code < 256 && c.minm >= 0 && right >= 0 &&
                 right < 256 && right - c.minm < 256 && bottom >= 0 && top < 256 &&
                 top - bottom < 256 && back < 0;
    if (small) {
      w.Byte(68);
      w.Byte(c.code);
      w.Byte(right - c.minm);
      w.Byte(right);
      w.Byte(top - bottom);
      w.Byte(top);
    } else {
      w.Byte(67);
      w.Bytes(c.code, 4);
      w.Bytes(back, 4);
      w.Bytes(c.minm, 4);
      w.Bytes(right, 4);
      w.Bytes(bottom, 4);
      w.Bytes(top, 4);
    }
    if (!c.raster.empty()) {
      w.bytes.insert(w.bytes.end(), c.raster.begin(), c.raster.end());
    } else {
      Raster(w, c.rows);
    }
    w.Byte(69);
    last[res] = {c, start};
    minm = std::min<int64_t>(minm, c.minm);
    maxm = std::max<int64_t>(maxm, right);
    minn = std::min<int64_t>(minn, bottom);
    maxn = std::max<int64_t>(maxn, top);
  }
  for (const auto& s : font.trailingSpecials) w.Special(s);
  int64_t post = int64_t(w.bytes.size());
  w.Byte(248);
  w.Bytes(post, 4);
  w.Bytes(font.designsize, 4);
  w.Bytes(font.checksum, 4);
  w.Bytes(font.hppp, 4);
  w.Bytes(font.vppp, 4);
  if (font.chars.empty()) minm = maxm = minn = maxn = 0;
  w.Bytes(minm, 4);
  w.Bytes(maxm, 4);
  w.Bytes(minn, 4);
  w.Bytes(maxn, 4);
  for (int32_t code : font.locatorOnly) {
    Char c;
    c.code = code;
    last[code & 255] = {c, -1};
  }
  for (const auto& [res, loc] : last) {
    const Char& c = loc.ch;
    if (c.dy == 0 && c.dx >= 0 && c.dx % 65536 == 0 && c.dx / 65536 < 256) {
      w.Byte(246);
      w.Byte(res);
      w.Byte(c.dx / 65536);
    } else {
      w.Byte(245);
      w.Byte(res);
      w.Bytes(c.dx, 4);
      w.Bytes(c.dy, 4);
    }
    w.Bytes(c.tfm, 4);
    w.Bytes(loc.start, 4);
  }
  w.Byte(249);
  w.Bytes(post, 4);
  w.Byte(131);
  for (int i = 0; i < 4; ++i) w.Byte(223);
  while (w.bytes.size() % 4 != 0) w.Byte(223);
  return w.bytes;
}

}  // namespace GFFixture
