// Shipping pages out to the job's DVI file, and the whatsits that act at
// shipping time (\openout, \write, \closeout, \special).
#pragma once
#include <cstdint>

#include "support/DVIFormat.h"
#include "tex/TeXGlobals.h"

namespace TeXDVI {

using TeXGlobals::integer;
using TeXGlobals::pointer;
using TeXGlobals::scaled;

// DVI commands, under the names the engine's code uses.
constexpr uint8_t setchar0 = DVIFormat::kSetChar0, set1 = DVIFormat::kSet1,
                  setrule = DVIFormat::kSetRule, putrule = DVIFormat::kPutRule,
                  bop = DVIFormat::kBop, eop = DVIFormat::kEop, push = DVIFormat::kPush,
                  pop = DVIFormat::kPop, right1 = DVIFormat::kRight1, w0 = DVIFormat::kW0,
                  w1 = DVIFormat::kW1, x0 = DVIFormat::kX0, x1 = DVIFormat::kX1,
                  down1 = DVIFormat::kDown1, y0 = DVIFormat::kY0, y1 = DVIFormat::kY1,
                  z0 = DVIFormat::kZ0, z1 = DVIFormat::kZ1, fntnum0 = DVIFormat::kFntNum0,
                  fnt1 = DVIFormat::kFnt1, xxx1 = DVIFormat::kXxx1, xxx4 = DVIFormat::kXxx4,
                  fntdef1 = DVIFormat::kFntDef1, pre = DVIFormat::kPre, post = DVIFormat::kPost,
                  postpost = DVIFormat::kPostPost, idbyte = DVIFormat::kId;
constexpr integer dvinum = DVIFormat::kNumerator, dviden = DVIFormat::kDenominator;
constexpr uint8_t padbyte = DVIFormat::kPadByte;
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
// Closes \openout stream j and puts its file in place of any earlier
// one; a failed write leaves the earlier file and marks the run's output
// as not fully written.
void closewritefile(int j);
// Writes the postamble after the last page and closes the file (or
// reports that there are no pages). When the file could not be written
// the earlier one stays, and the run ends with a fatal error's history.
void closedvifile();
// Pads the file with 223 to a multiple of 512 bytes and puts it in place
// of an earlier one; false when a write failed (the earlier file stays).
bool finishdvi();

}  // namespace TeXDVI
