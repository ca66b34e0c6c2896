// Helpers for the tests of the engine's back end: fonts from the TFM
// fixtures, node lists built directly, and a small reader of DVI files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tex/TeXGlobals.h"

namespace BackTest {

using TeXGlobals::integer;
using TeXGlobals::pointer;
using TeXGlobals::scaled;

constexpr scaled pt = 65536;

// Loads the TFM fixture `name` (built from tests/fixtures/name.pl) as the
// next font through the engine's font loading, at `size` (its design size
// when size <= 0), named `name` and without an area.
integer LoadFont(const std::string& name, scaled size = 0);

// A new pool string.
TeXGlobals::strnumber MakeString(const std::string& s);
// A list of character nodes of font f for the bytes of `text`.
pointer Chars(integer f, const std::string& text);
// Links the lists one after another; returns the first non-empty one.
pointer Join(std::initializer_list<pointer> lists);
pointer Last(pointer p);
// Glue with its own spec node.
pointer Glue(scaled w, scaled st = 0, scaled sh = 0, int storder = 0, int shorder = 0);
pointer Rule(scaled w, scaled h, scaled d);
// A mark node whose token list is the letters of `text`.
pointer Mark(const std::string& text);
// A token list with a reference count of the tokens of `text` taken as
// letters, except { and } (begin-group and end-group characters).
pointer TokenList(const std::string& text);
// A whole word list with interword glue of the font: "ab cd" gives a,
// b, glue, c, d.
pointer Words(integer f, const std::string& text);

// The \tracingparagraphs lines of "aa bb cc dd ee ff gg hh" broken at
// 40pt in the test font, after the first pass's first line of text.
extern const char* const kEightWordsTrace;

// A DVI file split into its commands.
struct DVICommand {
  uint8_t op;
  integer offset;             // position of the command in the file
  std::vector<int64_t> args;  // numeric arguments
  std::string text;           // \special text or font area and name
};
struct DVIFile {
  std::vector<DVICommand> commands;
  std::vector<integer> bops;  // positions of the pages, first to last
  integer postptr = -1;
  std::string error;          // empty when the file is sound
};
// Parses the whole file; checks the preamble, every page's back pointer,
// the postamble pointers, the id byte and the padding with 223.
DVIFile ReadDVI(const std::vector<uint8_t>& bytes);

// The width of a character of the test font tbrm at 10pt.
scaled TbrmWidth(int code);
// Where each character of a page was set: the DVI position h, v (in sp)
// and the code, for the page (characters of tbrm at 10pt) with index `page`.
struct Placed {
  int64_t h, v;
  int code;
};
std::vector<Placed> SetChars(const DVIFile& dvi, size_t page);

}  // namespace BackTest
