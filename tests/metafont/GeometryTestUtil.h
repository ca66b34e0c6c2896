// Building paths, pictures and pens directly in the engine's memory, for
// the tests of the geometric code, inside an INI run's tables.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFEdges.h"
#include "metafont/MFHash.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFMemory.h"
#include "metafont/MFPaths.h"
#include "tests/metafont/MFTestUtil.h"

namespace GeometryTestUtil {

using MFGlobals::g;
using MFGlobals::halfword;
using MFGlobals::scaled;
using namespace MFPaths;

inline scaled S(double v) { return scaled(std::lround(v * 65536.0)); }
inline double D(scaled v) { return v / 65536.0; }

struct Pt {
  double x, y;
};

// A ring of knots at the points, every joint open with tension 1; an
// open path gets curl 1 at its ends and endpoint types outside them.
inline halfword OpenKnots(const std::vector<Pt>& pts, bool cycle) {
  halfword first = MFMemory::null, prev = MFMemory::null;
  for (const Pt& pt : pts) {
    halfword q = MFMemory::getnode(knotnodesize);
    xcoord(q) = S(pt.x);
    ycoord(q) = S(pt.y);
    lefttype(q) = righttype(q) = open;
    lefttension(q) = righttension(q) = MFArith::unity;
    if (prev) MFMemory::link(prev) = q;
    else first = q;
    prev = q;
  }
  MFMemory::link(prev) = first;
  if (!cycle) {
    lefttype(first) = endpoint;
    righttype(first) = curl;
    rightcurl(first) = MFArith::unity;
    righttype(prev) = endpoint;
    lefttype(prev) = curl;
    leftcurl(prev) = MFArith::unity;
  }
  return first;
}

// A polygon of straight explicit segments (controls at the thirds).
inline halfword Polygon(const std::vector<Pt>& pts, bool cycle = true) {
  halfword h = OpenKnots(pts, cycle);
  halfword p = h;
  do {
    halfword q = MFMemory::link(p);
    if (righttype(p) != endpoint) {
      righttype(p) = explicit_;
      lefttype(q) = explicit_;
      rightx(p) = xcoord(p) + (xcoord(q) - xcoord(p)) / 3;
      righty(p) = ycoord(p) + (ycoord(q) - ycoord(p)) / 3;
      leftx(q) = xcoord(q) - (xcoord(q) - xcoord(p)) / 3;
      lefty(q) = ycoord(q) - (ycoord(q) - ycoord(p)) / 3;
    }
    p = q;
  } while (p != h);
  return h;
}

// A one-knot path that is not a cycle.
inline halfword Dot(double x, double y) {
  halfword q = MFMemory::getnode(knotnodesize);
  lefttype(q) = righttype(q) = endpoint;
  MFMemory::link(q) = q;
  xcoord(q) = S(x);
  ycoord(q) = S(y);
  return q;
}

inline int32_t KnotCount(halfword h) {
  int32_t n = 0;
  halfword p = h;
  do {
    ++n;
    p = MFMemory::link(p);
  } while (p != h);
  return n;
}

// The error recovery reads on after an error: give it a line of
// semicolons to read.
inline void SemicolonInput() {
  constexpr int32_t kLength = 200;
  for (int32_t k = 1; k <= kLength; ++k) g->buffer[k] = ';';
  g->first = 1;
  g->last = kLength + 1;
  g->buffer[g->last] = '%';
  g->curinput = {0, 1, 1, g->last, 0};
  g->inputptr = 0;
  g->scannerstatus = 0;
  g->curcmd = MFCommands::semicolon;
  g->cursym = MFHash::frozensemicolon;
}

// A fresh empty picture made current.
inline halfword NewPicture() {
  halfword h = MFMemory::getnode(MFEdges::edgeheadersize);
  MFEdges::initedges(h);
  g->curedges = h;
  return h;
}

// The picture's pixel weights, top row first, as rows of characters
// ('.' for 0, digits for positive weights, letters a.. for negative),
// over columns x0..x1-1 and rows y1-1 down to y0.
inline std::vector<std::string> Pixels(halfword h, int x0, int x1, int y0, int y1) {
  using namespace MFEdges;
  std::vector<std::string> out;
  int32_t n = nmax(h) - zerofield;
  std::vector<std::vector<int>> rows;
  for (int y = y1 - 1; y >= y0; --y) out.push_back(std::string(size_t(x1 - x0), '.'));
  for (halfword p = knil(h); p != h; p = knil(p), --n) {
    if (n < y0 || n >= y1) continue;
    std::vector<int> w(size_t(x1 - x0 + 1), 0);
    auto add = [&](halfword q) {
      int32_t d = MFMemory::info(q);
      int32_t m = d / 8 - moffset(h);
      int32_t wt = d % 8 - zerow;
      for (int x = std::max(m, x0); x < x1; ++x) w[size_t(x - x0)] += wt;
    };
    for (halfword q = sorted(p); q != MFMemory::sentinel(); q = MFMemory::link(q)) add(q);
    for (halfword q = unsorted(p); q > void_; q = MFMemory::link(q)) add(q);
    std::string& row = out[size_t(y1 - 1 - n)];
    for (int x = x0; x < x1; ++x) {
      int v = w[size_t(x - x0)];
      row[size_t(x - x0)] = v == 0 ? '.' : v > 0 ? char('0' + v) : char('a' - 1 - v);
    }
  }
  return out;
}

}  // namespace GeometryTestUtil
