// Shipping pages out to the job's DVI file, and the whatsits that act at
// shipping time (\openout, \write, \closeout, \special).
#pragma once
#include <cstdint>

#include "tex/TeXGlobals.h"

namespace TeXDVI {

using TeXGlobals::integer;
using TeXGlobals::pointer;
using TeXGlobals::scaled;

// DVI commands.
constexpr uint8_t setchar0 = 0, set1 = 128, setrule = 132, putrule = 137, bop = 139, eop = 140,
                  push = 141, pop = 142, right1 = 143, w0 = 147, w1 = 148, x0 = 152, x1 = 153,
                  down1 = 157, y0 = 161, y1 = 162, z0 = 166, z1 = 167, fntnum0 = 171,
                  fnt1 = 235, xxx1 = 239, xxx4 = 242, fntdef1 = 243, pre = 247, post = 248,
                  postpost = 249, idbyte = 2;
constexpr integer dvinum = 25400000, dviden = 473628672;
constexpr uint8_t padbyte = 223;
constexpr integer dviblock = 512;

void Init();

// Writes bytes a..b of the buffer to the DVI file.
void writedvi(integer a, integer b);
void dviswap();
inline void dviout(integer x) {
  using TeXGlobals::g;
  g->dvibuf[g->dviptr++] = uint8_t(x);
  if (g->dviptr == g->dvilimit) dviswap();
}
void dvifour(integer x);
void dvifontdef(integer f);
// A horizontal (o = right1) or vertical (o = down1) move of w.
void movement(scaled w, uint8_t o);
void hlistout();
void vlistout();
// Ships box p out as the next page.
void shipout(pointer p);
// Performs whatsit p at shipping time.
void outwhat(pointer p);
// Writes the postamble after the last page and closes the file (or
// reports that there are no pages). When the file could not be written
// the earlier one stays, and the run ends with a fatal error's history.
void closedvifile();
// Pads the file with 223 to a multiple of 512 bytes and puts it in place
// of an earlier one; false when a write failed (the earlier file stays).
bool finishdvi();

}  // namespace TeXDVI
