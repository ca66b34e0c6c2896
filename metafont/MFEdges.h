// Pictures as edge structures: weighted vertical edges on the integer
// lattice, kept row by row. An entry with column m and weight w in row n
// says that the winding weight changes by w where the line x = m is
// crossed inside the pixel row from y = n to n + 1. The procedures create,
// copy, free, sort, merge, cull, reflect, scale, swap, weigh and print
// such structures, prepare them for new edges and trace new edges.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"
#include "metafont/MFMemory.h"

namespace MFEdges {

using MFGlobals::g;
using MFGlobals::halfword;
using MFGlobals::strnumber;

constexpr int32_t zerofield = 4096;
constexpr int32_t zerow = 4;
constexpr int32_t rownodesize = 2;
constexpr int32_t edgeheadersize = 6;
// An empty unsorted list of a row that has not changed since it was shown.
constexpr halfword void_ = 1;

// Row headers.
inline halfword& knil(halfword p) { return MFMemory::info(p); }
inline halfword& sorted(halfword p) { return MFMemory::link(p + 1); }
inline halfword& unsorted(halfword p) { return MFMemory::info(p + 1); }
inline halfword sortedloc(halfword p) { return p + 1; }
// Edge headers.
inline halfword& nmin(halfword h) { return MFMemory::info(h + 1); }
inline halfword& nmax(halfword h) { return MFMemory::link(h + 1); }
inline halfword& mmin(halfword h) { return MFMemory::info(h + 2); }
inline halfword& mmax(halfword h) { return MFMemory::link(h + 2); }
inline halfword& moffset(halfword h) { return MFMemory::info(h + 3); }
inline halfword& lastwindow(halfword h) { return MFMemory::link(h + 3); }
inline int32_t& lastwindowtime(halfword h) { return g->mem[h + 4].cint; }
inline halfword& npos(halfword h) { return MFMemory::info(h + 5); }
inline halfword& nrover(halfword h) { return MFMemory::link(h + 5); }

void initedges(halfword h);
halfword copyedges(halfword h);
void tossedges(halfword h);
void sortedges(halfword r);
void fixoffset();
void edgeprep(int32_t ml, int32_t mr, int32_t nl, int32_t nr);
void mergeedges(halfword h);
void culledges(int32_t wlo, int32_t whi, int32_t wout, int32_t win);
void negateedges(halfword h);
void xreflectedges();
void yreflectedges();
void xscaleedges(int32_t s);
void yscaleedges(int32_t s);
void xyswapedges();
int32_t totalweight(halfword h);
void printedges(strnumber s, bool nuline, int32_t xoff, int32_t yoff);
void printweight(halfword q, int32_t xoff);
void beginedgetracing();
void tracenewedge(halfword r, int32_t n);
void traceacorner();
void endedgetracing();

}  // namespace MFEdges
