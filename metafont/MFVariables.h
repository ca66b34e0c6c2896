// Variables and values: the current expression (`curexp` with
// `curtype`), value nodes and the big nodes of pairs and transforms,
// variables with subscripts and attributes as trees of nodes, the save
// stack of groups, and the routines that find, release and save them.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"
#include "metafont/MFMemory.h"

namespace MFVariables {

using MFGlobals::g;
using MFGlobals::halfword;
using MFGlobals::scaled;
using MFGlobals::strnumber;

constexpr int32_t valuenodesize = 2;
constexpr int32_t subscrnodesize = 3;
constexpr int32_t attrnodesize = 3;
constexpr int32_t pairnodesize = 4;
constexpr int32_t transformnodesize = 12;
constexpr int32_t serialincrement = 64;

// Name types.
constexpr int32_t root = 0;
constexpr int32_t savedroot = 1;
constexpr int32_t structuredroot = 2;
constexpr int32_t subscr = 3;
constexpr int32_t attr = 4;
constexpr int32_t xpartsector = 5;

// Fields of structured, attribute and subscript nodes.
inline halfword& subscrhead(halfword p) { return MFMemory::link(p + 1); }
inline halfword& attrhead(halfword p) { return MFMemory::info(p + 1); }
inline halfword& attrloc(halfword p) { return MFMemory::info(p + 2); }
inline halfword& parent(halfword p) { return MFMemory::link(p + 2); }
inline int32_t& subscript(halfword p) { return g->mem[p + 2].cint; }
inline halfword& deplist(halfword p) { return MFMemory::link(p + 1); }
inline halfword& prevdep(halfword p) { return MFMemory::info(p + 1); }

// The size of the block of parts of a pair or transform.
int32_t bignodesize(int32_t type);
halfword newroot(halfword x);
void initbignode(halfword p);
halfword newstructure(halfword p);
halfword findvariable(halfword t);
void flushbelowvariable(halfword p);
void clearsymbol(halfword p, bool saving);
void flushvariable(halfword p, halfword t, bool discardsuffixes);
void savevariable(halfword q);
void saveinternal(halfword q);
void unsave();
void recyclevalue(halfword p);
void flushcurexp(int32_t v);
halfword stashcurexp();
void unstashcurexp(halfword p);
int32_t undtype(halfword p);
bool interesting(halfword p);
// Whether a type's values live in nodes (curexp then points to one).
bool iscapsuletype(int32_t t);

}  // namespace MFVariables
