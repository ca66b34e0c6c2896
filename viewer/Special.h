// The \special commands of a page as the previewer keeps them: where each
// one stands, its bytes in the page window, and what the parser made of it.
#pragma once
#include <cstdint>

#include "support/Config.h"

namespace Special {

// What ParseSpecial recognised; 0 for a special it does not know.
using SpecialKind = uint8_t;

struct SpecialRecord {
  int32_t hh = 0, vv = 0;          // pixel position on the page
  const uint8_t* text = nullptr;   // in the page window, not copied
  int32_t length = 0;
  SpecialKind kind = 0;
  uint8_t subkind = 0;
  Config::RGBColor colour{};
  SpecialRecord* partner = nullptr;  // the other end of an html anchor
  int32_t linktop = 0, linkleft = 0, linkbottom = 0, linkright = 0;
  SpecialRecord* next = nullptr;
};

// Classifies the special. The grammar of the keywords is not read yet:
// every special is kept with kind 0 so that the page still lists it.
void ParseSpecial(SpecialRecord& s);
// Frees a list of specials and sets the head to nullptr.
void DisposeSpecials(SpecialRecord*& list);

}  // namespace Special
