/*
 * Hands out and takes back nodes of the big memory. getnode searches the ring of free nodes from
 * rover, merging neighbours as it goes, and enlarges the lower area when nothing fits; getavail
 * and the flush functions manage single words at the top. The two areas grow towards each other,
 * and lomemmax must stay below himemmin. freenode does no merging, which is left to later
 * searches, and sortavail orders the ring before a dump.
 */
#include "metafont/MFMemory.h"

#include "metafont/MFCommands.h"
#include "metafont/MFHash.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"

namespace MFMemory {

namespace {

namespace S = MFPool::S;
constexpr int32_t kFirstFreeNodeSize = 1000;
constexpr int32_t kGrowStep = 1000;
constexpr int32_t kGrowLimit = 1998;
constexpr int32_t kNullPenWords = 8;
constexpr int32_t kInternalCount = 41;

[[noreturn]] void OutOfMemory() { MFPrint::overflow(S::mainmemorysize, g->memmax + 1); }

// Node p is free: take s words from it, or all of it, when it (merged
// with the free nodes after it) is large enough; 0 otherwise.
halfword TryNode(halfword p, int32_t s) {
  halfword q = p + nodesize(p);
  while (isempty(q)) {
    halfword t = rlink(q);
    // rover must not keep pointing at a node that is being swallowed.
    if (q == g->rover) g->rover = t;
    llink(t) = llink(q);
    rlink(llink(q)) = t;
    q += nodesize(q);
  }
  halfword r = q - s;
  // The block is cut from the top, leaving p at least two words for its links. From 10 free words,
  // s = 4 returns p + 6 and leaves 6; s = 9 would leave one word and is refused.
  if (r > p + 1) {
    nodesize(p) = r - p;
    g->rover = p;
    return r;
  }
  // An exact fit removes p from the ring, unless it is the last node, because the ring may not
  // become empty.
  if (r == p && rlink(p) != p) {
    g->rover = rlink(p);
    halfword t = llink(p);
    llink(g->rover) = t;
    rlink(t) = g->rover;
    return r;
  }
  // Records the merged size even on failure; the swallowed nodes have already left the ring.
  nodesize(p) = q - p;
  return 0;
}

// Adds a free node between lomemmax and the one-word region.
void GrowVariableMemory() {
  // A gap of 1998 or more gives 1000 words at a time; a smaller gap is split, so a gap of 100
  // moves lomemmax up by 51.
  halfword t = g->himemmin - g->lomemmax >= kGrowLimit
                   ? g->lomemmax + kGrowStep
                   : g->lomemmax + 1 + (g->himemmin - g->lomemmax) / 2;
  if (t > MFGlobals::maxhalfword) t = MFGlobals::maxhalfword;
  halfword p = llink(g->rover);
  halfword q = g->lomemmax;
  rlink(p) = q;
  llink(g->rover) = q;
  rlink(q) = g->rover;
  llink(q) = p;
  // The new node starts at the old lomemmax word. The word at the new lomemmax is marked as in
  // use, which stops merging at the end of the area.
  link(q) = emptyflag;
  nodesize(q) = t - q;
  g->lomemmax = t;
  link(g->lomemmax) = null;
  info(g->lomemmax) = null;
  g->rover = q;
}

}  // namespace

halfword getnode(int32_t s) {
  for (;;) {
    halfword p = g->rover;
    do {
      halfword r = TryNode(p, s);
      if (r != 0) {
        link(r) = null;
        g->varused += s;
        return r;
      }
      p = rlink(p);
    } while (p != g->rover);
    // No node can satisfy this size, so by now the whole ring has been visited and merged.
    if (s == kMergeOnly) return MFGlobals::maxhalfword;
    if (g->lomemmax + 2 < g->himemmin && g->lomemmax + 2 <= MFGlobals::maxhalfword) {
      GrowVariableMemory();
      continue;
    }
    OutOfMemory();
  }
}

void freenode(halfword p, int32_t s) {
  nodesize(p) = s;
  link(p) = emptyflag;
  halfword q = llink(g->rover);
  llink(p) = q;
  rlink(p) = g->rover;
  llink(g->rover) = p;
  rlink(q) = p;
  g->varused -= s;
}

// Tries the avail stack first, then unused words above memend, and lastly lowers himemmin, which
// may not meet lomemmax.
halfword getavail() {
  halfword p = g->avail;
  if (p != null) {
    g->avail = link(g->avail);
  } else if (g->memend < g->memmax) {
    p = ++g->memend;
  } else {
    p = --g->himemmin;
    if (g->himemmin <= g->lomemmax) OutOfMemory();
  }
  link(p) = null;
  ++g->dynused;
  return p;
}

// Splices the whole chain onto avail at once. It stops at a link below himemmin, null included, or
// at the sentinel.
void flushlist(halfword p) {
  if (p < g->himemmin || p == sentinel()) return;
  halfword q, r = p;
  do {
    q = r;
    r = link(r);
    --g->dynused;
  } while (r >= g->himemmin && r != sentinel());
  link(q) = g->avail;
  g->avail = p;
}

void flushnodelist(halfword p) {
  while (p != null) {
    // The link is fetched first because freeing overwrites it; himemmin tells two-word nodes from
    // single words.
    halfword q = p;
    p = link(p);
    if (q < g->himemmin) freenode(q, tokennodesize);
    else freeavail(q);
  }
}

void sortavail() {
  getnode(kMergeOnly);
  halfword p = rlink(g->rover);
  // Turns the ring into a one-way list ended by the largest value, so the insertion search needs
  // no end test. The backward links are rebuilt after the sort.
  rlink(g->rover) = MFGlobals::maxhalfword;
  halfword oldrover = g->rover;
  while (p != oldrover) {
    if (p < g->rover) {
      halfword q = p;
      p = rlink(q);
      rlink(q) = g->rover;
      g->rover = q;
    } else {
      halfword q = g->rover;
      while (rlink(q) < p) q = rlink(q);
      halfword r = rlink(p);
      rlink(p) = rlink(q);
      rlink(q) = p;
      p = r;
    }
  }
  p = g->rover;
  while (rlink(p) != MFGlobals::maxhalfword) {
    llink(rlink(p)) = p;
    p = rlink(p);
  }
  rlink(p) = g->rover;
  llink(g->rover) = p;
}

void inittab() {
  g->rover = lomemstatmax + 1;
  link(g->rover) = emptyflag;
  nodesize(g->rover) = kFirstFreeNodeSize;
  llink(g->rover) = g->rover;
  rlink(g->rover) = g->rover;
  g->lomemmax = g->rover + kFirstFreeNodeSize;
  link(g->lomemmax) = null;
  info(g->lomemmax) = null;
  for (halfword k = himemstatmin(); k <= g->memtop; ++k) g->mem[k] = g->mem[g->lomemmax];
  // The largest info value lets a search through an ordered list stop at the sentinel.
  info(sentinel()) = MFGlobals::maxhalfword;
  g->avail = null;
  g->memend = g->memtop;
  g->himemmin = himemstatmin();
  g->varused = lomemstatmax + 1;
  g->dynused = g->memtop + 1 - g->himemmin;

  // Relies on the names standing one after another in the string pool, starting with tracingtitles
  // for k = 1.
  for (int32_t k = 1; k <= kInternalCount; ++k) g->intname[size_t(k)] = S::tracingtitles + k - 1;
  g->hashused = MFHash::frozeninaccessible;
  g->stcount = 0;
  MFHash::initfrozen();

  // The static variable-size nodes.
  for (halfword k = 0; k <= lomemstatmax; ++k) g->mem[k].hh = {null, null};
  for (halfword k = nullpen + 1; k <= nullpen + kNullPenWords; ++k) {
    info(k) = 1;
    link(k) = nullcoords;
  }
  link(dephead) = dephead;
  info(dephead + 1) = dephead;
  nametype(tempval) = MFCommands::capsule;
  info(infval) = MFCommands::exprbase;
  value(infval) = 1 << 30;
  link(badvardef) = MFHash::frozenbadvardef;
  nametype(badvardef) = MFCommands::root;
  g->serialno = 0;
  // A nonzero value tells mainbody that no base file has to be loaded.
  g->baseident = S::iniident;
}

}  // namespace MFMemory
