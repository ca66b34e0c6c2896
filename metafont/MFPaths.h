// Paths: rings of knot nodes in `mem`, and the choice of the control
// points that a path's joints leave open (directions, curls, tensions),
// so that every segment becomes a cubic with explicit controls. Also the
// small routines that make, copy, reverse, measure, free and print knot
// lists.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"
#include "metafont/MFMemory.h"

namespace MFPaths {

using MFGlobals::angle;
using MFGlobals::fraction;
using MFGlobals::g;
using MFGlobals::halfword;
using MFGlobals::scaled;
using MFGlobals::strnumber;

// A knot: word 0 the link and the two knot types, then the point and the
// control points before and after it.
constexpr int32_t knotnodesize = 7;
inline uint16_t& lefttype(halfword p) { return g->mem[p].qq.b0; }
inline uint16_t& righttype(halfword p) { return g->mem[p].qq.b1; }
inline scaled& xcoord(halfword p) { return g->mem[p + 1].sc; }
inline scaled& ycoord(halfword p) { return g->mem[p + 2].sc; }
inline scaled& leftx(halfword p) { return g->mem[p + 3].sc; }
inline scaled& lefty(halfword p) { return g->mem[p + 4].sc; }
inline scaled& rightx(halfword p) { return g->mem[p + 5].sc; }
inline scaled& righty(halfword p) { return g->mem[p + 6].sc; }
// While a joint is unresolved the control-point words hold its data.
inline scaled& leftcurl(halfword p) { return leftx(p); }
inline angle& leftgiven(halfword p) { return leftx(p); }
inline scaled& lefttension(halfword p) { return lefty(p); }
inline scaled& rightcurl(halfword p) { return rightx(p); }
inline angle& rightgiven(halfword p) { return rightx(p); }
inline scaled& righttension(halfword p) { return righty(p); }

// Knot types.
constexpr uint16_t endpoint = 0;
constexpr uint16_t explicit_ = 1;
constexpr uint16_t given = 2;
constexpr uint16_t curl = 3;
constexpr uint16_t open = 4;
constexpr uint16_t endcycle = 5;

void makechoices(halfword knots);
void solvechoices(halfword p, halfword q, int32_t n);
void setcontrols(halfword p, halfword q, int32_t k);
fraction curlratio(scaled gamma, scaled atension, scaled btension);

// curx, cury := the pair in the current expression, which is flushed;
// unknown coordinates are reported and taken as 0.
void knownpair();
// A one-knot path at the pair in the current expression (knownpair);
// pairtopath makes it the current expression.
halfword newknot();
void pairtopath();
halfword trivialknot(scaled x, scaled y);
halfword copyknot(halfword p);
halfword copypath(halfword p);
// The reversed copy; the caller starts the path at link(result).
halfword htapypoc(halfword p);
void tossknotlist(halfword p);
void removecubic(halfword p);
// The length of the path in curexp, times unity.
scaled pathlength();
// The polygon of a pen's vertices.
halfword makepath(halfword penhead);
void printpath(halfword h, strnumber s, bool nuline);

}  // namespace MFPaths
