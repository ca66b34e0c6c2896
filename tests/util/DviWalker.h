// Reads a whole DVI file for the tests and plays its pages: every
// command with its position, where each character and rule lands, and the
// checks that any DVI reader makes (back pointers, balanced push and pop,
// fonts defined before use and again in the postamble, the postamble's
// pointers and the padding with 223).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace TestUtil {

struct DviFontDef {
  int32_t number = 0;
  uint32_t check = 0;
  int32_t size = 0, dsize = 0;
  std::string area, name;
  bool operator==(const DviFontDef&) const = default;
};

struct DviOp {
  uint8_t op = 0;
  int64_t offset = 0;
  std::vector<int64_t> args;
};

struct DviChar {
  int32_t font;
  int code;
  int64_t h, v;
};

struct DviRule {
  int64_t h, v, height, width;
};

struct DviPage {
  int64_t offset = 0;
  int32_t count[10] = {};
  int64_t back = 0;
  std::vector<DviOp> ops;  // bop to eop
  std::vector<DviChar> chars;
  std::vector<DviRule> rules;
  int maxdepth = 0;
  // The codes of the characters of font f in the order they were set.
  std::string Text(int32_t f) const;
};

struct DviDoc {
  std::string error;  // empty when the file is sound
  int32_t num = 0, den = 0, mag = 0;
  std::string comment;
  std::vector<DviFontDef> defs;      // before and between the pages
  std::vector<DviFontDef> postdefs;  // in the postamble
  std::vector<DviPage> pages;
  int64_t post = -1;
  int64_t lastbop = -1;  // the pointer in post
  int64_t maxv = 0, maxh = 0;
  int stackdepth = 0, totalpages = 0;
  int padding = 0;  // bytes 223 at the end
};

// A font's character widths at a size, in DVI units.
using DviWidths = std::map<int, int32_t>;
// The widths of the characters of a TFM file at `size`, scaled as TeX
// scales them; empty when the file cannot be read.
DviWidths TfmWidths(const std::string& path, int32_t size);

// Reads the file; `widths` gives the widths of a defined font (an empty
// map when unknown: its characters then do not move the position).
DviDoc ReadDvi(const std::vector<uint8_t>& bytes,
               const std::function<DviWidths(const DviFontDef&)>& widths);

}  // namespace TestUtil
