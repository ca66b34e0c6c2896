// The engine's big memory `mem`: variable-size nodes of two or more words
// grow up from the bottom (a doubly linked ring of free nodes entered at
// `rover`), one-word nodes grow down from the top (the `avail` stack).
// Words 0..22 and memtop-2..memtop are static nodes that INI mode sets up.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFMemory {

using MFGlobals::g;
using MFGlobals::halfword;

constexpr halfword null = 0;
constexpr halfword emptyflag = MFGlobals::maxhalfword;
// The size that only merges free nodes (sortavail).
constexpr int32_t kMergeOnly = 1 << 30;

// Fields of a node.
inline halfword& link(halfword p) { return g->mem[p].hh.rh; }
inline halfword& info(halfword p) { return g->mem[p].hh.lh; }
inline uint16_t& type(halfword p) { return g->mem[p].qq.b0; }
inline uint16_t& nametype(halfword p) { return g->mem[p].qq.b1; }
inline halfword& nodesize(halfword p) { return info(p); }
inline halfword& llink(halfword p) { return info(p + 1); }
inline halfword& rlink(halfword p) { return link(p + 1); }
inline int32_t& value(halfword p) { return g->mem[p + 1].cint; }
inline bool isempty(halfword p) { return link(p) == emptyflag; }

// Static nodes.
constexpr halfword nullcoords = 0;
constexpr halfword nullpen = 3;
constexpr halfword dephead = 13;
constexpr halfword zeroval = 15;
constexpr halfword tempval = 17;
constexpr halfword endattr = tempval;
constexpr halfword infval = 19;
constexpr halfword badvardef = 21;
constexpr halfword lomemstatmax = 22;
inline halfword himemstatmin() { return g->memtop - 2; }
inline halfword holdhead() { return g->memtop - 2; }
inline halfword temphead() { return g->memtop - 1; }
inline halfword sentinel() { return g->memtop; }

// A token node has two words.
constexpr int32_t tokennodesize = 2;

halfword getnode(int32_t s);
void freenode(halfword p, int32_t s);
halfword getavail();
inline void freeavail(halfword p) {
  link(p) = g->avail;
  g->avail = p;
  --g->dynused;
}
void flushlist(halfword p);
void flushnodelist(halfword p);
void sortavail();
// INI mode: the free ring, the static nodes, the frozen symbols and the
// names of the internal quantities.
void inittab();

}  // namespace MFMemory
