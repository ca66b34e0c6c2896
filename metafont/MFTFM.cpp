/*
 * Reduces the metrics gathered for a font and writes them as a TFM file when the run ends.
 * Commands fill the tables after inittfm; closefilesandterminate then sorts and reduces the
 * widths, settles design size and check sum, and lets writetfm reduce the other dimensions and
 * write the parts in file order. A reduction replaces the dimension in a character's table by a
 * pointer to a list node whose info is its index, so code after it must read value() or info().
 * The lists start at link(temphead) and end at infval, whose value has to exceed each dimension.
 */
#include "metafont/MFTFM.h"

#include <cstdio>
#include <cstdlib>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFGF.h"
#include "metafont/MFMemory.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"

namespace MFTFM {

namespace {

using MFGlobals::g;
using MFMemory::info;
using MFMemory::link;
using MFMemory::value;
namespace S = MFPool::S;
namespace C = MFCommands;

constexpr int32_t valuenodesize = 2;
constexpr int32_t twotothe27 = 1 << 27;
constexpr int32_t threebytes = 1 << 24;
constexpr scaled onehundredtwentyeightpt = 128 * MFArith::unity;
constexpr int32_t lowfixbits = 4096;  // 2^12: the design size's middle bytes
constexpr int32_t checksumweight = 1 << 22;
constexpr int32_t kHashSize = 9500;
constexpr int32_t kParamSize = 150;
// The farthest a skip of the lig/kern program reaches.
constexpr int32_t maxskip = 128;

int32_t roundunscaled(scaled x) { return ((x >> 15) + 1) >> 1; }

void tfmout(int32_t x) {
  if (std::fputc(x & 0xFF, MFFiles::tfmfile) == EOF) {
    MFHost::Msg("Fatal: putbyte(%ld) failed.\n", long(x));
    MFHost::uexit(1);
  }
}
void tfmtwo(int32_t x) {
  tfmout(x >> 8);
  tfmout(x);
}
void tfmfour(int32_t x) {
  tfmout(int32_t(uint32_t(x) >> 24));
  tfmout(x >> 16);
  tfmout(x >> 8);
  tfmout(x);
}

void clearthelist() { link(MFMemory::temphead()) = MFMemory::infval; }

// One kind of dimension: its values sorted in (zeros stand for
// themselves when `zerosort` is false), reduced to `m` values; the count
// of entries with the 0 entry.
int32_t ReduceDimensions(std::array<scaled, 256>& table, int32_t m, bool zerosort, int32_t head,
                         int32_t internalcode) {
  clearthelist();
  for (int32_t k = g->bc; k <= g->ec; ++k) {
    if (!g->charexists[size_t(k)]) continue;
    scaled& v = table[size_t(k)];
    v = (!zerosort && v == 0) ? MFMemory::zeroval : sortin(v);
  }
  // Numbering waits until the whole range is sorted in. The 1 added is for the zero word that
  // starts each dimension table, so 15 heights count as 16.
  int32_t count = skimp(m) + 1;
  // The head is kept because the next reduction starts over from temphead; the nodes stay in use
  // until the file is written.
  g->dimenhead[size_t(head)] = link(MFMemory::temphead());
  if (g->perturbation >= tfmwarninglimit) tfmwarning(internalcode);
  return count;
}

// Makes all variable-size memory one free block: the sorted lists of the
// end of the run need room, and nothing else lives on.
void FreeVariableMemory() {
  using MFMemory::llink;
  using MFMemory::nodesize;
  using MFMemory::rlink;
  g->rover = MFMemory::lomemstatmax + 1;
  link(g->rover) = MFMemory::emptyflag;
  g->lomemmax = g->himemmin - 1;
  if (g->lomemmax - g->rover > MFGlobals::maxhalfword)
    g->lomemmax = MFGlobals::maxhalfword + g->rover;
  nodesize(g->rover) = g->lomemmax - g->rover;
  llink(g->rover) = g->rover;
  rlink(g->rover) = g->rover;
  link(g->lomemmax) = MFMemory::null;
  info(g->lomemmax) = MFMemory::null;
}

void LogStatistics() {
  std::FILE* log = MFFiles::logfile;
  if (!log) return;
  std::fprintf(log, " \nHere is how much of METAFONT's memory you used:\n");
  int32_t strings = g->maxstrptr - g->initstrptr;
  std::fprintf(log, " %ld string%s out of %ld\n", long(strings), strings != 1 ? "s" : "",
               long(g->maxstrings - g->initstrptr));
  std::fprintf(log, " %ld string characters out of %ld\n", long(g->maxpoolptr - g->initpoolptr),
               long(g->poolsize - g->initpoolptr));
  std::fprintf(log, " %ld words of memory out of %ld\n",
               long(g->lomemmax + g->memend - g->himemmin + 2), long(g->memend + 1));
  std::fprintf(log, " %ld symbolic tokens out of %ld\n", long(g->stcount), long(kHashSize));
  std::fprintf(log, " %ldi,%ldn,%ldr,%ldp,%ldb stack positions out of %ldi,%ldn,%ldr,%ldp,%ldb\n",
               long(g->maxinstack), long(g->intptr), long(g->maxroundingptr),
               long(g->maxparamstack), long(g->maxbufstack + 1), long(g->stacksize),
               long(MFGlobals::maxinternal), long(g->maxwiggle), long(kParamSize),
               long(g->bufsize));
}

void LogMetricStatistics() {
  std::FILE* log = MFFiles::logfile;
  if (!log) return;
  int32_t nl = g->nl;
  if (g->bchlabel < undefinedlabel()) --nl;
  std::fprintf(log, " \n(You used %ldw,%ldh,%ldd,%ldi,%ldl,%ldk,%lde,%ldp metric file positions\n",
               long(g->nw), long(g->nh), long(g->nd), long(g->ni), long(nl), long(g->nk),
               long(g->ne), long(g->np));
  std::fprintf(log, "  out of 256w,16h,16d,64i,%ldl,%ldk,256e,%ldp)\n", long(g->ligtablesize),
               long(g->maxkerns), long(maxfontdimen));
}

// The skips of a pending chain that ends at step p become stops.
void cancelskips(int32_t p) {
  // The b0 of a pending skip holds the distance back to the previous skip to the same label, and 0
  // ends the chain. It is read before the stop overwrites it: from step 12 with 5 the walk goes to
  // step 7.
  int32_t q;
  do {
    q = g->ligkern[size_t(p)].b0;
    g->ligkern[size_t(p)].b0 = stopflag;
    p -= q;
  } while (q != 0);
}

// The lig/kern offset that makes every label reachable with one byte,
// with the remainders adjusted; the boundary label's entry appended.
struct LigStart {
  int32_t bchar;
  int32_t lkoffset;
};
// Character remainders are one byte, so a label past 255 is reached through an extra entry ahead
// of the program, whose index becomes the remainder. Without a boundary character, labels at 10,
// 300, 300 and 400 give 400 remainder 0, both 300s remainder 1, and lkoffset 2; the label at 10
// moves to 12. The walk from the top relies on labelloc being in rising order, with the -1 in
// labelloc[0] to stop it.
LigStart ComputeOffset() {
  LigStart s{roundunscaled(g->internal[C::boundarychar]), 1};
  if (s.bchar < 0 || s.bchar > 255) {
    s.bchar = -1;
    g->lkstarted = false;
    s.lkoffset = 0;
  } else {
    g->lkstarted = true;
  }
  int32_t k = g->labelptr;
  if (g->labelloc[size_t(k)] + s.lkoffset > 255) {
    s.lkoffset = 0;
    g->lkstarted = false;
    do {
      g->charremainder[size_t(g->labelchar[size_t(k)])] = s.lkoffset;
      while (g->labelloc[size_t(k - 1)] == g->labelloc[size_t(k)]) {
        --k;
        g->charremainder[size_t(g->labelchar[size_t(k)])] = s.lkoffset;
      }
      ++s.lkoffset;
      --k;
    } while (s.lkoffset + g->labelloc[size_t(k)] >= 256);
  }
  if (s.lkoffset > 0)
    for (; k > 0; --k) g->charremainder[size_t(g->labelchar[size_t(k)])] += s.lkoffset;
  if (g->bchlabel < undefinedlabel()) {
    MFGlobals::fourquarters& e = g->ligkern[size_t(g->nl)];
    e.b0 = 255;
    e.b1 = 0;
    e.b2 = uint8_t((g->bchlabel + s.lkoffset) / 256);
    e.b3 = uint8_t((g->bchlabel + s.lkoffset) % 256);
    ++g->nl;
  }
  return s;
}

void WriteHeader(const LigStart& s, int32_t lh) {
  // Six words hold the twelve lengths themselves. nl already includes the boundary step, so
  // ComputeOffset must have run.
  tfmtwo(6 + lh + (g->ec - g->bc + 1) + g->nw + g->nh + g->nd + g->ni + g->nl + s.lkoffset +
         g->nk + g->ne + g->np);
  for (int32_t x : {lh, g->bc, g->ec, g->nw, g->nh, g->nd, g->ni, g->nl + s.lkoffset, g->nk,
                    g->ne, g->np})
    tfmtwo(x);
  for (int32_t k = 1; k <= 4 * lh; ++k) {
    int32_t& b = g->headerbyte[size_t(k)];
    if (b < 0) b = 0;
    tfmout(b);
  }
}

void WriteCharactersAndDimensions() {
  for (int32_t k = g->bc; k <= g->ec; ++k) {
    size_t c = size_t(k);
    if (!g->charexists[c]) {
      tfmfour(0);
      continue;
    }
    tfmout(info(g->tfmwidth[c]));
    // Height and depth share a byte, four bits each: indexes 3 and 2 give 50. The italic index has
    // six bits beside the two of the tag. The limits of 15 and 63 in writetfm keep them in range.
    tfmout(info(g->tfmheight[c]) * 16 + info(g->tfmdepth[c]));
    tfmout(info(g->tfmitalcorr[c]) * 4 + g->chartag[c]);
    tfmout(g->charremainder[c]);
  }
  // fixchecksum may have counted the widths already; they are counted afresh here.
  g->tfmchanged = 0;
  for (int k = 1; k <= 4; ++k) {
    tfmfour(0);
    for (halfword p = g->dimenhead[size_t(k)]; p != MFMemory::infval; p = link(p))
      tfmfour(dimenout(value(p)));
  }
}

void WriteLigKern(const LigStart& s) {
  for (int32_t k = 0; k <= 255; ++k)
    if (g->skiptable[size_t(k)] < undefinedlabel()) {
      MFPrint::printnl(S::locallabel);
      MFPrint::printint(k);
      MFPrint::print(S::wasmissing);
      cancelskips(g->skiptable[size_t(k)]);
    }
  if (g->lkstarted) {
    tfmout(255);
    tfmout(s.bchar);
    tfmtwo(0);
  } else {
    for (int32_t k = 1; k <= s.lkoffset; ++k) {
      // Entries go out from the highest label down, one for each distinct place, which is the
      // order ComputeOffset numbered them in. With lkoffset 2, a label at 400 is written as 402.
      int32_t ll = g->labelloc[size_t(g->labelptr)];
      if (s.bchar < 0) {
        tfmout(254);
        tfmout(0);
      } else {
        tfmout(255);
        tfmout(s.bchar);
      }
      tfmtwo(ll + s.lkoffset);
      do --g->labelptr;
      while (g->labelloc[size_t(g->labelptr)] >= ll);
    }
  }
  for (int32_t k = 0; k < g->nl; ++k) tfmqqqq(g->ligkern[size_t(k)]);
  for (int32_t k = 0; k < g->nk; ++k) tfmfour(dimenout(g->kern[size_t(k)]));
}

void WriteExtensiblesAndParameters() {
  for (int32_t k = 0; k < g->ne; ++k) tfmqqqq(g->exten[size_t(k)]);
  for (int32_t k = 1; k <= g->np; ++k) {
    scaled p = g->param[size_t(k)];
    if (k > 1) {
      tfmfour(dimenout(p));
    } else if (std::abs(p) < twotothe27) {
      // The first parameter is a pure number and is not divided by the design size; times 16 turns
      // 16 fraction bits into the 20 of a fix-word. The limit keeps the product inside 31 bits.
      tfmfour(p * 16);
    } else {
      ++g->tfmchanged;
      tfmfour(p > 0 ? MFArith::elgordo : -MFArith::elgordo);
    }
  }
  if (g->tfmchanged > 0) {
    if (g->tfmchanged == 1) {
      MFPrint::printnl(S::afontmetricdimension);
    } else {
      MFPrint::printnl('(');
      MFPrint::printint(g->tfmchanged);
      MFPrint::print(S::fontmetricdimensions);
    }
    MFPrint::print(S::hadtobedecreased);
  }
}

void ReportMetrics() {
  if (MFFiles::aclose(MFFiles::tfmfile) != 0) {
    MFGF::outputfailed();
    return;
  }
  MFPrint::printnl(S::fontmetricswritten);
  MFPrint::print(g->metricfilename);
  MFPrint::printchar('.');
}

void CloseLog() {
  if (!g->logopened) return;
  std::fputc('\n', MFFiles::logfile);
  if (MFFiles::aclose(MFFiles::logfile) != 0) MFGF::outputfailed();
  g->logopened = false;
  g->selector -= 2;
  if (g->selector == MFGlobals::termonly) {
    MFPrint::printnl(S::transcriptwritten);
    MFPrint::print(g->logname);
    MFPrint::printchar('.');
  }
}

// Set while the end of the run is being written.
bool closing = false;
struct ClosingGuard {
  ClosingGuard() { closing = true; }
  ~ClosingGuard() { closing = false; }
  ClosingGuard(const ClosingGuard&) = delete;
  ClosingGuard& operator=(const ClosingGuard&) = delete;
};

}  // namespace

void inittfm() {
  g->charexists.fill(false);
  g->chartag.fill(notag);
  g->charremainder.fill(0);
  g->skiptable.fill(undefinedlabel());
  g->tfmwidth.fill(0);
  g->tfmheight.fill(0);
  g->tfmdepth.fill(0);
  g->tfmitalcorr.fill(0);
  g->gfdx.fill(0);
  g->gfdy.fill(0);
  g->headerbyte.fill(-1);
  g->param.fill(0);
  g->bc = 255;
  g->ec = 0;
  g->nl = g->nk = g->ne = g->np = 0;
  g->bchlabel = undefinedlabel();
  // Lies below every real label and stops the searches that walk down labelloc.
  g->labelloc[0] = -1;
  g->labelptr = 0;
}

scaled tfmcheck(int32_t m) {
  scaled v = g->internal[size_t(m)];
  if (std::abs(v) < twotothe27) return v;
  MFPrint::printerr(S::enormous);
  MFPrint::print(g->intname[size_t(m)]);
  MFPrint::print(S::hasbeenreduced);
  MFPrint::help({S::enormoushelp});
  MFPrint::putgeterror();
  return v > 0 ? twotothe27 - 1 : 1 - twotothe27;
}

void settag(int32_t c, int32_t t, int32_t r) {
  if (c < 256 && g->chartag[size_t(c)] == notag) {
    g->chartag[size_t(c)] = uint8_t(t);
    g->charremainder[size_t(c)] = r;
    if (t == ligtag) {
      // Labels come in at the growing nl, which keeps labelloc sorted for ComputeOffset.
      ++g->labelptr;
      g->labelloc[size_t(g->labelptr)] = r;
      g->labelchar[size_t(g->labelptr)] = c;
    }
    return;
  }
  MFPrint::printerr(S::characterword);
  if (c > ' ' && c < 127) MFPrint::print(c);
  else if (c == 256) MFPrint::print(S::boundarysymbol);
  else {
    MFPrint::print(S::codeword);
    MFPrint::printint(c);
  }
  MFPrint::print(S::isalready);
  switch (c < 256 ? g->chartag[size_t(c)] : ligtag) {
    case ligtag: MFPrint::print(S::inaligtable); break;
    case listtag: MFPrint::print(S::inacharlist); break;
    default: MFPrint::print(S::extensibleword); break;
  }
  MFPrint::help({S::labeltwicehelp1, S::labeltwicehelp2});
  MFPrint::error();
}

// Returns the node that holds v. An equal value gets the node already there, so equal dimensions
// end up with one index.
halfword sortin(scaled v) {
  halfword p = MFMemory::temphead(), q;
  while (v > value(q = link(p))) p = q;
  if (v < value(q)) {
    halfword r = MFMemory::getnode(valuenodesize);
    value(r) = v;
    link(r) = q;
    link(p) = r;
  }
  return link(p);
}

// Counts the intervals of length d, each starting at the smallest value not yet covered, that
// cover the list. perturbation becomes the smallest d that would change the cover: for 10, 12, 15,
// 30 and d = 2 the answer is 3, with perturbation 15 - 10 = 5.
int32_t mincover(scaled d) {
  int32_t m = 0;
  halfword p = link(MFMemory::temphead());
  g->perturbation = MFArith::elgordo;
  while (p != MFMemory::infval) {
    ++m;
    scaled l = value(p);
    do p = link(p);
    while (value(p) <= l + d);
    if (value(p) - l < g->perturbation) g->perturbation = value(p) - l;
  }
  return m;
}

// Finds the smallest d that leaves at most m intervals. The first loop at least doubles d until 2d
// is enough, the second moves up one useful step at a time. For 10, 12, 15, 30 and m = 2, d goes
// 2, then 5, and 5 is returned.
scaled thresholdfn(int32_t m) {
  g->excess = mincover(0) - m;
  if (g->excess <= 0) return 0;
  scaled d;
  do d = g->perturbation;
  while (mincover(d + d) > m);
  while (mincover(d) > m) d = g->perturbation;
  return d;
}

// Merges neighbours within d into their midpoint and numbers the results in info. For 10, 12, 15,
// 30 with m = 2, the first three become 12, numbered 1, and 30 is numbered 2. perturbation ends as
// 15 - 12 = 3, the largest change.
int32_t skimp(int32_t m) {
  scaled d = thresholdfn(m);
  g->perturbation = 0;
  halfword q = MFMemory::temphead();
  m = 0;
  halfword p = link(MFMemory::temphead());
  while (p != MFMemory::infval) {
    ++m;
    scaled l = value(p);
    info(p) = m;
    if (value(link(p)) <= l + d) {
      do {
        p = link(p);
        info(p) = m;
        // excess counts the values still to be got rid of; once it is 0 the rest stay exact.
        if (--g->excess == 0) d = 0;
      } while (value(link(p)) <= l + d);
      scaled v = l + (value(p) - l) / 2;
      if (value(p) - v > g->perturbation) g->perturbation = value(p) - v;
      halfword r = q;
      do {
        r = link(r);
        value(r) = v;
      } while (r != p);
      // Merged nodes leave the list but not memory, since character tables still point at them.
      link(q) = p;
    }
    q = p;
    p = link(p);
  }
  return m;
}

void tfmwarning(int32_t m) {
  MFPrint::printnl(S::somevalues);
  MFPrint::print(g->intname[size_t(m)]);
  MFPrint::print(S::adjustedby);
  MFPrint::printscaled(g->perturbation);
  MFPrint::print(S::ptclose);
}

void fixdesignsize() {
  scaled d = g->internal[C::designsize];
  if (d < MFArith::unity || d >= twotothe27) {
    if (d != 0) MFPrint::printnl(S::illegaldesignsize);
    d = onehundredtwentyeightpt;
    g->internal[C::designsize] = d;
  }
  auto& h = g->headerbyte;
  if (h[5] < 0 && h[6] < 0 && h[7] < 0 && h[8] < 0) {
    // The design size times 16 as four bytes, high byte first: 10 points is 655360 and gives 0,
    // 160, 0, 0.
    h[5] = d / (1 << 20);
    h[6] = (d / lowfixbits) % 256;
    h[7] = (d / 16) % 256;
    h[8] = (d % 16) * 16;
  }
  // One less than 16 design sizes, so that the largest dimension still
  // rounds to a fix-word below 16.
  g->maxtfmdimen = 16 * d - 1 - d / (1 << 21);
  // Keeps x * 16 in fixwordof from overflowing.
  if (g->maxtfmdimen >= twotothe27) g->maxtfmdimen = twotothe27 - 1;
}

int32_t fixwordof(scaled x) {
  if (std::abs(x) > g->maxtfmdimen) return x > 0 ? threebytes - 1 : 1 - threebytes;
  // Gives x over the design size with 20 fraction bits: 5 points at a size of 10 give 524288.
  // maxtfmdimen and the design size must be settled first.
  return MFArith::makescaled(x * 16, g->internal[C::designsize]);
}

int32_t dimenout(scaled x) {
  if (std::abs(x) > g->maxtfmdimen) ++g->tfmchanged;
  return fixwordof(x);
}

void fixchecksum() {
  auto& h = g->headerbyte;
  if (h[1] < 0 && h[2] < 0 && h[3] < 0 && h[4] < 0) {
    int32_t b1 = g->bc, b2 = g->ec, b3 = g->bc, b4 = g->ec;
    g->tfmchanged = 0;
    for (int32_t k = g->bc; k <= g->ec; ++k) {
      if (!g->charexists[size_t(k)]) continue;
      // The widths must be reduced already, as the table is read through value(). The 4 keeps x
      // positive: the lowest fix-word is 1 - 2^24 and 4 * 2^22 is 2^24.
      int32_t x = dimenout(value(g->tfmwidth[size_t(k)])) + (k + 4) * checksumweight;
      b1 = (b1 + b1 + x) % 255;
      b2 = (b2 + b2 + x) % 253;
      b3 = (b3 + b3 + x) % 251;
      b4 = (b4 + b4 + x) % 247;
    }
    h[1] = b1;
    h[2] = b2;
    h[3] = b3;
    h[4] = b4;
    return;
  }
  for (int k = 1; k <= 4; ++k)
    if (h[size_t(k)] < 0) h[size_t(k)] = 0;
}

void tfmqqqq(fourquarters x) {
  tfmout(x.b0);
  tfmout(x.b1);
  tfmout(x.b2);
  tfmout(x.b3);
}

void skiperror(int32_t n) {
  MFPrint::printerr(S::toofartoskip);
  MFPrint::help({S::toofartoskiphelp});
  MFPrint::error();
  cancelskips(n);
}

void skipto(int32_t c) {
  int32_t& pending = g->skiptable[size_t(c)];
  // With no pending skip, pending is ligtablesize, so the difference is not positive and no error
  // is raised.
  if (g->nl - pending > maxskip) {
    skiperror(pending);
    pending = undefinedlabel();
  }
  g->ligkern[size_t(g->nl - 1)].b0 =
      uint8_t(pending == undefinedlabel() ? 0 : g->nl - pending - 1);
  pending = g->nl - 1;
}

void ligkernlabel(int32_t c) {
  if (c == 256) g->bchlabel = g->nl;
  else settag(c, ligtag, g->nl);
}

void locallabel(int32_t c) {
  int32_t ll = g->skiptable[size_t(c)];
  if (ll >= undefinedlabel()) return;
  g->skiptable[size_t(c)] = undefinedlabel();
  int32_t lll;
  // With skips at 7 and 12 and nl at 20, step 12 gets 7 and step 7 gets 12, the steps to pass
  // over. The link is read before it is overwritten, and the distance test holds the byte at 127
  // or less.
  do {
    lll = g->ligkern[size_t(ll)].b0;
    if (g->nl - ll > maxskip) {
      skiperror(ll);
      return;
    }
    g->ligkern[size_t(ll)].b0 = uint8_t(g->nl - ll - 1);
    ll -= lll;
  } while (lll != 0);
}

void appendligkern(fourquarters x) {
  if (g->nl == g->ligtablesize) MFPrint::overflow(S::ligtablesizename, g->ligtablesize);
  g->ligkern[size_t(g->nl++)] = x;
}

int32_t kernindex(scaled k) {
  // k is put at the end as a sentinel, so the search always stops; it becomes an entry only if
  // nothing earlier matched. The table needs one place past maxkerns.
  g->kern[size_t(g->nk)] = k;
  int32_t i = 0;
  while (g->kern[size_t(i)] != k) ++i;
  if (i == g->nk) {
    if (g->nk == g->maxkerns) MFPrint::overflow(S::kernname, g->maxkerns);
    ++g->nk;
  }
  return i;
}

void storeheaderbyte(int32_t j, int32_t b) {
  if (j > maxheaderbytes) MFPrint::overflow(S::headerbytename, maxheaderbytes);
  g->headerbyte[size_t(j)] = b;
}

void storeparam(int32_t j, scaled v) {
  if (j > maxfontdimen) MFPrint::overflow(S::fontdimenname, maxfontdimen);
  while (j > g->np) g->param[size_t(++g->np)] = 0;
  g->param[size_t(j)] = v;
}

void writetfm() {
  g->nh = ReduceDimensions(g->tfmheight, 15, false, 2, C::charht);
  g->nd = ReduceDimensions(g->tfmdepth, 15, false, 3, C::chardp);
  g->ni = ReduceDimensions(g->tfmitalcorr, 63, false, 4, C::charic);
  g->internal[C::fontmaking] = 0;
  g->metricfilename = MFGF::openjoboutput(MFFiles::tfmfile, S::tfmext, S::fontmetricsprompt);
  int32_t last = maxheaderbytes;
  while (last > 0 && g->headerbyte[size_t(last)] < 0) --last;
  int32_t lh = (last + 3) / 4;
  // An empty font has bc 255 and ec 0; bc 1 makes ec - bc + 1 come out as 0.
  if (g->bc > g->ec) g->bc = 1;
  LigStart s = ComputeOffset();
  WriteHeader(s, lh);
  WriteCharactersAndDimensions();
  WriteLigKern(s);
  WriteExtensiblesAndParameters();
  if (g->internal[C::tracingstats] > 0) LogMetricStatistics();
  ReportMetrics();
}

void closefilesandterminate() {
  // A fatal error while the run is being finished ends the run from here.
  if (closing) return;
  ClosingGuard guard;
  // Has to come before FreeVariableMemory, which moves lomemmax.
  if (g->internal[C::tracingstats] > 0 && g->logopened) LogStatistics();
  if (g->gfprevptr > 0 || g->internal[C::fontmaking] > 0) {
    // The sorted lists are built in this memory and the tables point into it, so it cannot be
    // freed again once reduction starts.
    FreeVariableMemory();
    g->nw = ReduceDimensions(g->tfmwidth, 255, true, 1, C::charwd);
    fixdesignsize();
    fixchecksum();
    if (g->internal[C::fontmaking] > 0) writetfm();
    if (g->gfprevptr > 0) MFGF::finishgf();
  }
  CloseLog();
  MFPrint::println();
}

}  // namespace MFTFM
