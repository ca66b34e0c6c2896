/*
 * Turns finished pictures into the bytes of a GF file. shipcharacter records a character's metrics
 * and, unless proofing is negative, calls shipout, which opens the file on first use and walks the
 * picture's rows from the top down through ShipRow and StartRow. Bytes pass through gfout into a
 * buffer that gfswap empties by halves; gfoffset + gfptr is thus the file position, from which
 * gfprevptr and the pointers in charptr are taken. initgfbuffer must run before the first byte and
 * finishgf after the last character.
 */
#include "metafont/MFGF.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFEdges.h"
#include "metafont/MFMemory.h"
#include "metafont/MFNames.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFStrings.h"
#include "metafont/MFTFM.h"
#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"
#include <string>

namespace MFGF {

namespace {

using MFGlobals::g;
using MFEdges::knil;
using MFEdges::mmax;
using MFEdges::mmin;
using MFEdges::moffset;
using MFEdges::nmax;
using MFEdges::nmin;
using MFEdges::sorted;
using MFEdges::unsorted;
using MFEdges::zerofield;
using MFEdges::zerow;
using MFMemory::info;
using MFMemory::link;
namespace S = MFPool::S;
namespace C = MFCommands;

// No row painted yet.
constexpr int32_t norow = 4096;
constexpr int32_t farleft = -MFArith::fractionone;
constexpr int32_t farright = MFArith::fractionone;
constexpr int32_t kMinutesPerHour = 60;
// hppp times 72.27 is the resolution in dots per inch.
constexpr int32_t kPointsPerInchDivisor = 59429463;

// A scaled value rounded to an integer, halves upward.
int32_t roundunscaled(MFGlobals::scaled x) { return ((x >> 15) + 1) >> 1; }

void WriteGF(int32_t a, int32_t b) {
  size_t n = size_t(b - a + 1);
  if (std::fwrite(g->gfbuf + a, 1, n, MFFiles::gffile) != n) MFFiles::WriteFailed(MFFiles::gffile);
}

void PrintTwoDigits(int32_t n) {
  n = std::abs(n) % 100;
  MFPrint::printchar(uint8_t('0' + n / 10));
  MFPrint::printchar(uint8_t('0' + n % 10));
}

// The characters printed since `start` of the pool as a new string.
MFGlobals::strnumber CollectString(int32_t oldsetting) {
  g->selector = oldsetting;
  return MFStrings::makestring();
}

// With hppp positive the extension is a dot, the resolution and S::gf: an hppp of 272046 (about
// 4.1511 pixels per point) prints 300. Text printed while selector is newstring collects in the
// string pool, so the old setting must come back afterwards.
void DetermineExtension() {
  if (g->internal[C::hppp] <= 0) {
    g->gfext = S::dotgf;
    return;
  }
  int32_t old = g->selector;
  g->selector = MFGlobals::newstring;
  MFStrings::strroom(16);
  MFPrint::printchar('.');
  MFPrint::printint(MFArith::makescaled(g->internal[C::hppp], kPointsPerInchDivisor));
  MFPrint::print(S::gf);
  g->gfext = CollectString(old);
}

void WritePreamble() {
  gfout(pre);
  gfout(gfidbyte);
  int32_t old = g->selector;
  g->selector = MFGlobals::newstring;
  MFStrings::strroom(40);
  MFPrint::print(S::outputbanner);
  MFPrint::printint(roundunscaled(g->internal[C::year]));
  MFPrint::printchar('.');
  PrintTwoDigits(roundunscaled(g->internal[C::month]));
  MFPrint::printchar('.');
  PrintTwoDigits(roundunscaled(g->internal[C::day]));
  MFPrint::printchar(':');
  int32_t t = roundunscaled(g->internal[C::time]);
  PrintTwoDigits(t / kMinutesPerHour);
  PrintTwoDigits(t % kMinutesPerHour);
  g->selector = old;
  // The length is taken while the text is still the unfinished string, since makestring closes it.
  // A zero first argument makes gfstring send bare characters without an opcode; the temporary
  // string is then dropped from the top of the pool.
  gfout(MFStrings::curlength());
  gfstring(0, MFStrings::makestring());
  --g->strptr;
  g->poolptr = g->strstart[g->strptr];
}

// The shipping state of one character.
struct Rows {
  halfword h;
  int32_t xoff, yoff;
  int32_t prevn = norow;
  // Left edge of the bounding box in the biased columns of the edge lists; a row's leading white
  // run is measured from it.
  int32_t curminm = 0;
};

// The first black pixel of row n at column m.
void StartRow(Rows& r, int32_t m, int32_t n) {
  // The boc waits for the first black pixel, so blank rows at the top stay out of its upper bound.
  // The lower bound is nmin, because the later rows have not been examined yet.
  if (r.prevn == norow) {
    gfboc(mmin(r.h) + r.xoff - zerofield, mmax(r.h) + r.xoff - zerofield,
          nmin(r.h) + r.yoff - zerofield, n + r.yoff);
    r.curminm = mmin(r.h) - zerofield + moffset(r.h);
  } else if (r.prevn > n + 1) {
    int32_t delta = r.prevn - n - 1;
    if (delta < 256) {
      gfout(skip1);
      gfout(delta);
    } else {
      gfout(skip1 + 1);
      gftwo(delta);
    }
  } else {
    // An adjacent row can start with one opcode that includes its leading white run, hence the
    // return before gfpaint. A run longer than maxnewrow needs skip0 and a separate paint.
    int32_t delta = m - r.curminm;
    if (delta <= maxnewrow) {
      gfout(newrow0 + delta);
      r.prevn = n;
      return;
    }
    gfout(skip0);
  }
  gfpaint(m - r.curminm);
  r.prevn = n;
}

// The pixels of edge row p as font row n.
void ShipRow(Rows& r, halfword p, int32_t n) {
  if (unsorted(p) > MFEdges::void_) MFEdges::sortedges(p);
  halfword q = sorted(p);
  // w is the weight just right of column m, ww the sum including the edge just read, and prevw the
  // weight at the last colour change, in column prevm. Pixels are black where the weight is
  // positive: edges of +1 at column 3 and -1 at column 5 start black at 3 and paint 2 pixels.
  int32_t w = 0, ww = 0, prevw = 0;
  int32_t prevm = farleft, m = farleft, mm;
  do {
    if (q == MFMemory::sentinel()) {
      mm = farright;
    } else {
      int32_t d = info(q);
      mm = d / 8;
      ww += d % 8 - zerow;
    }
    if (mm != m) {
      if (prevw <= 0) {
        if (w > 0) {
          if (prevm == farleft) StartRow(r, m, n);
          else gfpaint(m - prevm);
          prevm = m;
          prevw = w;
        }
      } else if (w <= 0) {
        gfpaint(m - prevm);
        prevm = m;
        prevw = w;
      }
      m = mm;
    }
    w = ww;
    q = link(q);
  } while (mm != farright);
  if (w != 0) MFPrint::printnl(S::unboundedblack);
  // In a blank row prevm is still farleft, too small to raise the maximum.
  if (prevm - moffset(r.h) + r.xoff > g->gfmaxm) g->gfmaxm = prevm - moffset(r.h) + r.xoff;
}

void SendOffsets(int32_t xoff, int32_t yoff) {
  if (xoff != 0) {
    gfstring(g->intname[C::xoffset], 0);
    gfout(yyy);
    gffour(xoff * MFArith::unity);
  }
  if (yoff != 0) {
    gfstring(g->intname[C::yoffset], 0);
    gfout(yyy);
    gffour(yoff * MFArith::unity);
  }
}

void EmptyBuffer() {
  // While the limit is halfbuf, the upper half still holds bytes older than those in the lower
  // half, so it has to be written first.
  if (g->gflimit == g->halfbuf) WriteGF(g->halfbuf, g->gfbufsize - 1);
  if (g->gfptr > 0) WriteGF(0, g->gfptr - 1);
}

void ReportOutput() {
  MFPrint::printnl(S::outputwritten);
  MFPrint::print(g->outputfilename);
  MFPrint::printchar(' ');
  MFPrint::printchar('(');
  MFPrint::printint(g->totalchars);
  MFPrint::print(S::characterunit);
  if (g->totalchars != 1) MFPrint::printchar('s');
  MFPrint::printchar(',');
  MFPrint::printchar(' ');
  MFPrint::printint(g->gfoffset + g->gfptr);
  MFPrint::print(S::bytesclose);
}

}  // namespace

void outputfailed() { g->history = std::max(g->history, MFGlobals::errormessageissued); }

void initgfbuffer() {
  g->halfbuf = g->gfbufsize / 2;
  g->gflimit = g->gfbufsize;
  g->gfptr = 0;
  g->gfoffset = 0;
  g->outputfilename = 0;
  g->gfprevptr = 0;
  g->totalchars = 0;
}

void gfswap() {
  // At the buffer's end the lower half is written and refilled from 0, while the upper half waits
  // until the pointer reaches halfbuf. Adding gfbufsize as gfptr drops to 0 keeps the file
  // position continuous.
  if (g->gflimit == g->gfbufsize) {
    WriteGF(0, g->halfbuf - 1);
    g->gflimit = g->halfbuf;
    g->gfoffset += g->gfbufsize;
    g->gfptr = 0;
  } else {
    WriteGF(g->halfbuf, g->gfbufsize - 1);
    g->gflimit = g->gfbufsize;
  }
}

void gftwo(int32_t x) {
  gfout((x >> 8) & 0xFF);
  gfout(x & 0xFF);
}

void gfthree(int32_t x) {
  gfout((x >> 16) & 0xFF);
  gftwo(x);
}

void gffour(int32_t x) {
  gfout(int32_t(uint32_t(x) >> 24));
  gfthree(x);
}

void gfstring(strnumber s, strnumber t) {
  if (s != 0) {
    int32_t l = MFStrings::length(s);
    if (t != 0) l += MFStrings::length(t);
    if (l <= 255) {
      gfout(xxx1);
      gfout(l);
    } else {
      gfout(xxx3);
      gfthree(l);
    }
    for (int32_t k = g->strstart[s]; k < g->strstart[s + 1]; ++k) gfout(g->strpool[k]);
  }
  if (t != 0)
    for (int32_t k = g->strstart[t]; k < g->strstart[t + 1]; ++k) gfout(g->strpool[k]);
}

void gfboc(int32_t minm, int32_t maxm, int32_t minn, int32_t maxn) {
  if (minm < g->gfminm) g->gfminm = minm;
  if (maxn > g->gfmaxn) g->gfmaxn = maxn;
  auto onebyte = [](int32_t x) { return x >= 0 && x < 256; };
  // The short form has no room for a back pointer or a minimum. It sends the extent and the
  // maximum instead: columns 2 to 20 go out as 18 and 20.
  if (g->bocp == -1 && onebyte(g->bocc) && onebyte(maxm - minm) && onebyte(maxm) &&
      onebyte(maxn - minn) && onebyte(maxn)) {
    gfout(boc1);
    gfout(g->bocc);
    gfout(maxm - minm);
    gfout(maxm);
    gfout(maxn - minn);
    gfout(maxn);
    return;
  }
  gfout(boc);
  gffour(g->bocc);
  gffour(g->bocp);
  gffour(minm);
  gffour(maxm);
  gffour(minn);
  gffour(maxn);
}

void gfpaint(int32_t d) {
  // A run below 64 is its own opcode; 100 becomes paint1, 100 and 300 becomes paint1 + 1, 1, 44.
  if (d < 64) {
    gfout(d);
  } else if (d < 256) {
    gfout(paint1);
    gfout(d);
  } else {
    gfout(paint1 + 1);
    gftwo(d);
  }
}

strnumber openjoboutput(std::FILE*& f, strnumber ext, strnumber prompt) {
  if (g->jobname == 0) MFNames::openlogfile();
  MFNames::packjobname(ext);
  while (!MFFiles::open_output(f, "wb")) MFNames::promptfilename(prompt, ext);
  return MFNames::makenamestring();
}

void initgf() {
  // The bounds start inside out so that the first shipped character replaces them. A charptr of -1
  // means that no character with that code has been shipped.
  g->gfminm = 4096;
  g->gfmaxm = -4096;
  g->gfminn = 4096;
  g->gfmaxn = -4096;
  g->charptr.fill(-1);
  DetermineExtension();
  g->outputfilename = openjoboutput(MFFiles::gffile, g->gfext, S::outputprompt);
  WritePreamble();
  g->gfprevptr = g->gfoffset + g->gfptr;
}

void shipout(int32_t c) {
  halfword h = g->curedges;
  if (g->outputfilename == 0) initgf();
  int32_t f = roundunscaled(g->internal[C::charext]);
  Rows r{h, roundunscaled(g->internal[C::xoffset]), roundunscaled(g->internal[C::yoffset])};
  if (g->termoffset > g->maxprintline - 9) MFPrint::println();
  else if (g->termoffset > 0 || g->fileoffset > 0) MFPrint::printchar(' ');
  MFPrint::printchar('[');
  MFPrint::printint(c);
  if (f != 0) {
    MFPrint::printchar('.');
    MFPrint::printint(f);
  }
  g->bocc = 256 * f + c;
  // The back pointer must be read before charptr moves on to this character. The new start,
  // gfprevptr, lies before the offset specials sent next, so they belong to this character.
  g->bocp = g->charptr[size_t(c)];
  g->charptr[size_t(c)] = g->gfprevptr;
  if (g->internal[C::proofing] > 0) SendOffsets(r.xoff, r.yoff);
  int32_t n = nmax(h) - zerofield;
  for (halfword p = knil(h); p != h; p = knil(p), --n) ShipRow(r, p, n);
  // Without a black pixel StartRow has sent no boc, and the eoc below still needs one.
  if (r.prevn == norow) {
    gfboc(0, 0, 0, 0);
    if (g->gfmaxm < 0) g->gfmaxm = 0;
    if (g->gfminn > 0) g->gfminn = 0;
  } else if (r.prevn + r.yoff < g->gfminn) {
    g->gfminn = r.prevn + r.yoff;
  }
  gfout(eoc);
  g->gfprevptr = g->gfoffset + g->gfptr;
  ++g->totalchars;
  MFPrint::printchar(']');
  if (g->internal[C::tracingoutput] > 0)
    MFEdges::printedges(S::justshippedout, true, r.xoff, r.yoff);
}

void shipcharacter() {
  int32_t c = roundunscaled(g->internal[C::charcode]) % 256;
  // A C++ remainder keeps the sign of the dividend: -1 becomes 255.
  if (c < 0) c += 256;
  size_t k = size_t(c);
  if (c < g->bc) g->bc = c;
  if (c > g->ec) g->ec = c;
  g->charexists[k] = true;
  g->gfdx[k] = g->internal[C::chardx];
  g->gfdy[k] = g->internal[C::chardy];
  g->tfmwidth[k] = MFTFM::tfmcheck(C::charwd);
  g->tfmheight[k] = MFTFM::tfmcheck(C::charht);
  g->tfmdepth[k] = MFTFM::tfmcheck(C::chardp);
  g->tfmitalcorr[k] = MFTFM::tfmcheck(C::charic);
  if (g->internal[C::proofing] >= 0) shipout(c);
}

void sendspecial(int32_t m, int32_t value) {
  if (g->outputfilename == 0) initgf();
  if (m == C::stringtype) {
    gfstring(value, 0);
  } else {
    gfout(yyy);
    gffour(value);
  }
}

void finishgf() {
  gfout(post);
  gffour(g->gfprevptr);
  // Five bytes back, before the post opcode and its four-byte pointer, is where the postamble
  // starts; postpost needs that position.
  g->gfprevptr = g->gfoffset + g->gfptr - 5;
  // Goes from 16 fraction bits to the 20 of a TFM fix_word: 10pt, stored as 655360, becomes
  // 10485760.
  gffour(g->internal[C::designsize] * 16);
  for (int k = 1; k <= 4; ++k) gfout(g->headerbyte[size_t(k)]);
  gffour(g->internal[C::hppp]);
  gffour(g->internal[C::vppp]);
  gffour(g->gfminm);
  gffour(g->gfmaxm);
  gffour(g->gfminn);
  gffour(g->gfmaxn);
  for (int32_t k = 0; k <= 255; ++k) {
    if (!g->charexists[size_t(k)]) continue;
    int32_t dx = g->gfdx[size_t(k)], dy = g->gfdy[size_t(k)];
    int32_t x = dx / MFArith::unity;
    // The short locator fits a purely horizontal escapement of 0 to 255 whole pixels: a dx of
    // 1638400 is sent as 25.
    if (dy == 0 && x >= 0 && x < 256 && dx == x * MFArith::unity) {
      gfout(charloc0);
      gfout(k);
      gfout(x);
    } else {
      gfout(charloc);
      gfout(k);
      gffour(dx);
      gffour(dy);
    }
    // The width entry is read here as a memory location, not as the size shipcharacter stored, so
    // the metric tables must have been converted before this runs.
    gffour(MFTFM::fixwordof(MFMemory::value(g->tfmwidth[size_t(k)])));
    gffour(g->charptr[size_t(k)]);
  }
  gfout(postpost);
  gffour(g->gfprevptr);
  gfout(gfidbyte);
  // Sends 4 to 7 bytes. If gfbufsize is a multiple of 4, they make the file length one too: a
  // gfptr of 4k + 1 takes 7.
  for (int32_t k = 4 + (g->gfbufsize - g->gfptr) % 4; k > 0; --k) gfout(signature);
  EmptyBuffer();
  // Only a file written whole is reported; one that was not fails the run
  // (aclose has said why) and the earlier file stays.
  if (MFFiles::aclose(MFFiles::gffile) == 0)
    ReportOutput();
  else
    MFGF::outputfailed();
}

}  // namespace MFGF
