// Packaging node lists into boxes, breaking vertical lists (for \vsplit
// and for pages), and the page builder that feeds the output routine.
#pragma once
#include <cstdint>

#include "tex/TeXGlobals.h"

namespace TeXPages {

using TeXGlobals::halfword;
using TeXGlobals::integer;
using TeXGlobals::pointer;
using TeXGlobals::scaled;
using TeXGlobals::smallnumber;

// Box sizes: `to` a size, or the natural size plus an amount.
constexpr smallnumber exactly = 0, additional = 1;
constexpr integer awfulbad = 07777777777;
constexpr integer infpenalty = 10000, ejectpenalty = -10000, deplorable = 100000;
// Page contents.
constexpr int16_t empty = 0, insertsonly = 1, boxthere = 2;
// Marks.
constexpr int topmarkcode = 0, firstmarkcode = 1, botmarkcode = 2, splitfirstmarkcode = 3,
              splitbotmarkcode = 4;

void Init();

// Packs list p into an hlist box of width w (m = exactly) or of its
// natural width plus w (m = additional).
pointer hpack(pointer p, scaled w, smallnumber m);
// Packs list p into a vlist box of height h (or natural plus h) whose
// depth is at most l.
pointer vpackage(pointer p, scaled h, smallnumber m, scaled l);
inline pointer vpack(pointer p, scaled h, smallnumber m) {
  return vpackage(p, h, m, TeXGlobals::maxdimen);
}
// The error, then box register n shown, flushed and made void.
void boxerror(uint8_t n);
// Scans `to` or `spread` and a dimension, then opens group c with `{`.
void scanspec(int16_t c, bool threecodes);
// Appends box b to the current vertical list with interline glue.
void appendtovlist(pointer b);
// Splits box register n to height h.
pointer vsplit(uint8_t n, scaled h);
// The best place to break vertical list p for height h and depth d.
pointer vertbreak(pointer p, scaled h, scaled d);
// Removes discardable nodes from the top of p and puts \splittopskip
// in front of its first box or rule.
pointer prunepagetop(pointer p);

// Moves the contribution list to the current page, breaking pages and
// starting the output routine (or shipping box 255 out).
void buildpage();
// Starts a page: its goal, its maximum depth and empty totals.
void freezepagespecs(int16_t s);

}  // namespace TeXPages
