// The string pool procedures, scaled arithmetic, dynamic memory and node
// constructors, the table of equivalents with its grouping discipline,
// the semantic nest, the hash, and the diagnostics and the end of a run.
#pragma once
#include <cstdint>

#include "support/WrapArith.h"
#include "tex/TeXGlobals.h"
#include "tex/TeXPool.h"

namespace TeXProcs {

using TeXGlobals::halfword;
using TeXGlobals::integer;
using TeXGlobals::pointer;
using TeXGlobals::quarterword;
using TeXGlobals::scaled;
using TeXGlobals::smallnumber;
using TeXGlobals::strnumber;

// ---- strings ----
strnumber makestring();
bool streqstr(strnumber s, strnumber t);
inline integer length(strnumber s) {
  return TeXGlobals::g->strstart[s + 1] - TeXGlobals::g->strstart[s];
}
inline integer curlength() {
  return TeXGlobals::g->poolptr - TeXGlobals::g->strstart[TeXGlobals::g->strptr];
}
inline void appendchar(int c) { TeXGlobals::g->strpool[TeXGlobals::g->poolptr++] = uint8_t(c); }
inline void flushchar() { --TeXGlobals::g->poolptr; }
// str_room: room for n more characters, else the pool-size overflow.
void strroom(integer n);
inline void flushstring() {
  --TeXGlobals::g->strptr;
  TeXGlobals::g->poolptr = TeXGlobals::g->strstart[TeXGlobals::g->strptr];
}
// Whether string s equals the characters buffer[k..k+length(s)-1].
bool streqbuf(strnumber s, integer k);

// ---- arithmetic ----
integer half(integer x);
scaled multandadd(integer n, scaled x, scaled y, scaled maxanswer);
inline scaled nxplusy(integer n, scaled x, scaled y) { return multandadd(n, x, y, 07777777777); }
inline integer multintegers(integer n, integer x) { return multandadd(n, x, 0, 017777777777); }
scaled xovern(scaled x, integer n);
scaled xnoverd(scaled x, integer n, integer d);
// The badness of stretching or shrinking by t when the total is s, about
// 100(t/s)^3; inline, for line breaking asks it of every candidate line.
inline halfword badness(scaled t, scaled s) {
  using WrapArith::wrapadd;
  using WrapArith::wrapmul;
  integer r;
  if (t == 0) return 0;
  if (s <= 0) return TeXGlobals::infbad;
  if (t <= 7230584)
    r = wrapmul(t, 297) / s;  // t is negative only after a wrapped total
  else if (s >= 1663497)
    r = t / (s / 297);
  else
    r = t;
  if (r > 1290) return TeXGlobals::infbad;
  return wrapadd(wrapmul(wrapmul(r, r), r), 0400000) / 01000000;
}
scaled rounddecimals(smallnumber k);

// ---- memory ----
// One-word nodes come from the avail list; when it is empty, from memory
// not yet used (growavail). The usual case is inline: nodes are made and
// freed several times for every character typeset.
pointer growavail();
inline pointer getavail() {
  TeXGlobals::State& s = *TeXGlobals::g;
  pointer p = s.avail;
  if (p == TeXGlobals::null) return growavail();
  s.avail = TeXGlobals::link(p);
  TeXGlobals::link(p) = TeXGlobals::null;
  ++s.dynused;
  return p;
}
inline pointer fastgetavail() { return getavail(); }
inline void freeavail(pointer p) {
  TeXGlobals::link(p) = TeXGlobals::g->avail;
  TeXGlobals::g->avail = p;
  --TeXGlobals::g->dynused;
}
void flushlist(pointer p);
// Variable-size nodes: searchnode is the whole search of the free blocks
// from rover, merging neighbours and growing memory; getnode first tries
// the usual case inline, a node cut from the end of the block at rover
// when no free block follows it (what searchnode's first step would do).
pointer searchnode(integer s);
inline pointer getnode(integer s) {
  using namespace TeXGlobals;
  State& st = *g;
  pointer p = st.rover;
  pointer q = p + nodesize(p);
  pointer r = q - s;
  if (s > 0 && link(q) != emptyflag && r > p + 1) {
    nodesize(p) = r - p;
    link(r) = null;
    st.varused += s;
    return r;
  }
  return searchnode(s);
}
inline void freenode(pointer p, halfword s) {
  using namespace TeXGlobals;
  State& st = *g;
  nodesize(p) = s;
  link(p) = emptyflag;
  pointer q = llink(st.rover);
  llink(p) = q;
  rlink(p) = st.rover;
  llink(st.rover) = p;
  rlink(q) = p;
  st.varused -= s;
}
void sortavail();

// ---- nodes ----
pointer newnullbox();
pointer newrule();
pointer newligature(quarterword f, quarterword c, pointer q);
pointer newligitem(quarterword c);
pointer newdisc();
pointer newmath(scaled w, smallnumber s);
pointer newspec(pointer p);
pointer newparamglue(smallnumber n);
pointer newglue(pointer q);
pointer newskipparam(smallnumber n);
pointer newkern(scaled w);
pointer newpenalty(integer m);
pointer newcharacter(integer f, integer c);
void charwarning(integer f, integer c);
void deletetokenref(pointer p);
void deleteglueref(pointer p);
inline void addtokenref(pointer p) { ++TeXGlobals::tokenrefcount(p); }
inline void addglueref(pointer p) { ++TeXGlobals::gluerefcount(p); }
void flushnodelist(pointer p);
pointer copynodelist(pointer p);

// ---- equivalents, save stack, nest, hash ----
void eqdefine(pointer p, quarterword t, halfword e);
void eqworddefine(pointer p, integer w);
void geqdefine(pointer p, quarterword t, halfword e);
void geqworddefine(pointer p, integer w);
void eqsave(pointer p, quarterword l);
void eqdestroy(TeXGlobals::memoryword w);
void newsavelevel(int16_t c);
void unsave();
void offsave();
void saveforafter(halfword t);
void pushnest();
void popnest();
void normalparagraph();
void pushalignment();
void popalignment();
void initspan(pointer p);
void initrow();
void initcol();
void getpreambletoken();
constexpr int alignstacknodesize = 5;
pointer idlookup(integer j, integer l);
void preparemag();
// Save stack fields.
inline quarterword& savetype(int p) { return TeXGlobals::g->savestack[p].hh.b0; }
inline quarterword& savelevel(int p) { return TeXGlobals::g->savestack[p].hh.b1; }
inline halfword& saveindex(int p) { return TeXGlobals::g->savestack[p].hh.rh; }
inline integer& saved(int k) { return TeXGlobals::g->savestack[TeXGlobals::g->saveptr + k].i; }
constexpr quarterword restoreoldvalue = 0, restorezero = 1, inserttoken = 2, levelboundary = 3;
enum GroupCode : int16_t {
  bottomlevel = 0, simplegroup, hboxgroup, adjustedhboxgroup, vboxgroup, vtopgroup, aligngroup,
  noaligngroup, outputgroup, mathgroup, discgroup, insertgroup, vcentergroup, mathchoicegroup,
  semisimplegroup, mathshiftgroup, mathleftgroup
};

// ---- diagnostics and the end of a run ----
void showtokenlist(integer p, integer q, integer l);
void tokenshow(pointer p);
void runaway();
void shortdisplay(integer p);
void shownodelist(integer p);
void showbox(pointer p);
void showactivities();
void begindiagnostic();
void enddiagnostic(bool blankline);
void restoretrace(pointer p, strnumber s);
void showeqtb(pointer p);
void openlogfile();
void closefilesandterminate();
void finalcleanup();

}  // namespace TeXProcs
