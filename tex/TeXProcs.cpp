/*
 * Holds the TeX engine's shared routines over the global state g: string building, scaled
 * arithmetic, node memory, the table of equivalents and its save stack, the nest, alignments, the
 * hash, displays, and the log with the end of a run. Nodes are indices into one memory array,
 * where searchnode enlarges the lower region and growavail the upper one until they meet. Glue
 * specifications and token lists are shared by reference count, so copynodelist, flushnodelist and
 * eqdestroy must keep the counts in step. Local definitions save old values through eqsave, and
 * unsave pops them down to the boundary left by newsavelevel. Displays use the unfinished string
 * at the end of the pool as line prefix and nesting counter. openlogfile raises the selector by
 * two, and closefilesandterminate lowers it again.
 */
#include "tex/TeXProcs.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/SafeOutput.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/WrapArith.h"
#include "tex/TeXDVI.h"
#include "tex/TeXFMT.h"
#include "tex/TeXPrint.h"
#include "tex/TeXSyntax.h"
#include "tex/TeXSysDep.h"

namespace TeXProcs {

using namespace TeXGlobals;
using namespace TeXPool;
using namespace TeXPrint;

namespace {
// Bounds the calls of copynodelist open at one time: the 20000th nested call still runs, the
// 20001st ends in overflow.
constexpr integer kMaxCopyDepth = 20000;
// Compared with the length of the unfinished string, which grows by one character for each nested
// list, so it counts levels of nesting.
constexpr integer kMaxDisplayDepth = 5000;
}  // namespace

// ---------------------------------------------------------------------
// Strings.

strnumber makestring() {
  // Tested before the increment, so a full table ends the run before strstart is written past its
  // last usable entry.
  if (g->strptr == g->sz.maxstrings) overflow(s_number_of_strings, g->sz.maxstrings);
  ++g->strptr;
  // One entry does two jobs: it ends the finished string and starts the next, still empty one. A
  // string's length is the difference of two neighbouring starts, so strings must be completed in
  // pool order.
  g->strstart[g->strptr] = g->poolptr;
  return g->strptr - 1;
}

// The lengths are compared first, so the loop can be bounded by s alone and k still stays inside
// t.
bool streqstr(strnumber s, strnumber t) {
  if (length(s) != length(t)) return false;
  poolpointer j = g->strstart[s], k = g->strstart[t];
  while (j < g->strstart[s + 1]) {
    if (g->strpool[j] != g->strpool[k]) return false;
    ++j, ++k;
  }
  return true;
}

// Compares only as many bytes as s has and does not look at where the name in the buffer ends. The
// caller must have matched the lengths first, as idlookup does.
bool streqbuf(strnumber s, integer k) {
  for (poolpointer j = g->strstart[s]; j < g->strstart[s + 1]; ++j, ++k)
    if (g->strpool[j] != g->buffer[k]) return false;
  return true;
}

// Only tests for room and reserves nothing, so it belongs before the characters are appended. A
// request that fills the pool exactly passes.
void strroom(integer n) {
  if (g->poolptr + n > g->sz.poolsize) overflow(s_pool_size, g->sz.poolsize);
}

// ---------------------------------------------------------------------
// Arithmetic.

integer half(integer x) {
  // Odd values are rounded upwards: 7 gives 8/2 = 4, and -7 gives -6/2 = -3. The sum is taken in
  // 64 bits because x + 1 does not fit in 32 for the largest integer.
  if (x & 1) return integer((int64_t(x) + 1) / 2);
  return x / 2;
}

// n*x+y when its magnitude is at most maxanswer, else an arithmetic error.
// Worked out in 64 bits: the sum is exact for every operand, also for the
// least integer, which has no negation in 32 bits.
scaled multandadd(integer n, scaled x, scaled y, scaled maxanswer) {
  const int64_t r = int64_t(n) * x + y;
  // Testing r and -r bounds the magnitude on both sides. With n = 3, x = -10, y = 5 and a limit of
  // 20, r is -25 and -r exceeds the limit, so the result is 0 with aritherror set.
  if (r <= maxanswer && -r <= maxanswer) return scaled(r);
  // The flag is only ever set here, not cleared, so one test after a series of operations finds a
  // failure in any of them.
  g->aritherror = true;
  return 0;
}

// Divides with truncation towards zero and leaves the rest in g->remainder, so that x = n * result
// + remainder holds for either sign of x and n.
scaled xovern(scaled x, integer n) {
  bool negative = false;
  scaled r;
  if (n == 0) {
    g->aritherror = true;
    // With 0 as the result and x as the remainder, the relation between them holds even for a zero
    // divisor.
    g->remainder = x;
    return 0;
  }
  if (n < 0) {
    x = -x;
    n = -n;
    negative = true;
  }
  if (x >= 0) {
    r = x / n;
    g->remainder = x % n;
  } else {
    r = -((-x) / n);
    g->remainder = -((-x) % n);
  }
  // A negative n had the sign of x turned as well, so the remainder is turned back. For x = 7 and
  // n = -2 the division is -7 by 2, giving -3 and -1; the remainder becomes 1, and -2 * -3 + 1 =
  // 7.
  if (negative) g->remainder = -g->remainder;
  return r;
}

// Computes x * n / d in 32 bits by splitting x into a high part and 15 low bits. With x below 2^30
// in magnitude, n from 0 to 2^16 and d from 1 to 2^16, no intermediate product overflows.
scaled xnoverd(scaled x, integer n, integer d) {
  bool positive = x >= 0;
  if (!positive) x = -x;
  // Take x = 100000, n = 3, d = 7. Then t = 1696 * 3 = 5088, u = 3 * 3 + 0 = 9 and v = 2 * 32768 +
  // 5088 = 70624. The result is 32768 * 1 + 70624 / 7 = 42857 with remainder 1.
  integer t = (x % 0100000) * n;
  integer u = (x / 0100000) * n + (t / 0100000);
  integer v = (u % d) * 0100000 + (t % 0100000);
  // A high part of 2^15 or more means a quotient of at least 2^30. The value returned is then just
  // an intermediate one, so a caller has to look at aritherror before using it.
  if (u / d >= 0100000) {
    g->aritherror = true;
  } else {
    u = 0100000 * (u / d) + (v / d);
  }
  if (positive) {
    g->remainder = v % d;
    return u;
  }
  // For negative x both results are negated, so the quotient is truncated towards zero and the
  // remainder takes the sign of x.
  g->remainder = -(v % d);
  return -u;
}

// Turns the decimal fraction in dig[0] to dig[k-1], first digit after the point in dig[0], into a
// scaled value. It works from the last digit back, dividing by ten at each step; with k = 0 the
// result is 0.
scaled rounddecimals(smallnumber k) {
  integer a = 0;
  while (k > 0) {
    --k;
    a = (a + g->dig[k] * two) / 10;
  }
  // The sum is kept at twice the final precision, and adding 1 before halving rounds it. For the
  // single digit 5, a = 5 * 131072 / 10 = 65536 and the result is 32768, one half of 65536.
  return (a + 1) / 2;
}

// ---------------------------------------------------------------------
// Dynamic memory.

pointer growavail() {
  pointer p;
  // The one-word region first grows upwards to memmax. After that it grows downwards from
  // himemmin, into the gap above the variable-size nodes.
  if (g->memend < g->sz.memmax) {
    ++g->memend;
    p = g->memend;
  } else {
    --g->himemmin;
    p = g->himemmin;
    // The two regions have met. runaway comes before overflow because overflow does not return,
    // and the list being scanned may be what used up the memory.
    if (g->himemmin <= g->lomemmax) {
      runaway();
      overflow(s_main_memory_size, g->sz.memmax);
    }
  }
  link(p) = null;
  ++g->dynused;
  return p;
}

// Frees a chain of one-word nodes by walking to its last node and hanging the whole old free list
// behind it. The walk is also needed to take each node off the dynused count.
void flushlist(pointer p) {
  if (p == null) return;
  pointer r = p, q;
  do {
    q = r;
    r = link(r);
    --g->dynused;
  } while (r != null);
  link(q) = g->avail;
  g->avail = p;
}

// Looks for s adjacent words in the ring of free blocks, starting at rover, and enlarges the lower
// region when a full round finds nothing. With s = 0 it only merges neighbouring free blocks and
// returns emptyflag.
pointer searchnode(integer s) {
  for (;;) {
    pointer p = g->rover;
    do {
      // Try to allocate within node p and its physical successors.
      pointer q = p + nodesize(p);
      // A link of emptyflag marks a free block, so a free neighbour directly above is absorbed and
      // unlinked from the ring. The loop ends at the first word that is in use.
      while (link(q) == emptyflag) {
        pointer t = rlink(q);
        // The absorbed block is no longer a ring member, so rover must not stay on it, or the
        // outer loop would have no valid end.
        if (q == g->rover) g->rover = t;
        llink(t) = llink(q);
        rlink(llink(q)) = t;
        q = q + nodesize(q);
      }
      if (s > 0) {
        pointer r = q - s;
        // The node is cut from the top of the block, so the block's header keeps its place in the
        // ring; at least two words must remain for that header. With a block at 100 of size 10 and
        // s = 4, r is 106 and the block shrinks to 6.
        if (r > p + 1) {
          nodesize(p) = r - p;
          g->rover = p;
          // Any link other than emptyflag marks the node as in use; without this store, a stale
          // value could let a later merge swallow it.
          link(r) = null;
          g->varused += s;
          return r;
        }
        // An exact fit takes the whole block out of the ring, but not when it is the only one,
        // because the ring must never become empty. A fit with one word to spare matches neither
        // case, and the search goes on.
        if (r == p && rlink(p) != p) {
          g->rover = rlink(p);
          pointer t = llink(p);
          llink(g->rover) = t;
          rlink(t) = g->rover;
          link(r) = null;
          g->varused += s;
          return r;
        }
      }
      // The request failed here, but the merging is kept by recording the enlarged size.
      nodesize(p) = q - p;
      p = rlink(p);
    } while (p != g->rover);
    if (s == 0) return emptyflag;
    if (g->lomemmax + 2 >= g->himemmin) overflow(s_variable_memory_size, g->sz.memtop);
    // Grow more variable-size memory.
    pointer t;
    // Takes 1000 words while the gap is wide, otherwise about half of it, so that one-word memory
    // keeps some room. Both rules give 1000 at a gap of 1998; a gap of 100 gives 51.
    if (g->himemmin - g->lomemmax >= 1998)
      t = g->lomemmax + 1000;
    else
      t = g->lomemmax + 1 + (g->himemmin - g->lomemmax) / 2;
    p = llink(g->rover);
    // The old top word of the region becomes the header of the new block, which enters the ring
    // just before rover.
    pointer q = g->lomemmax;
    rlink(p) = q;
    llink(g->rover) = q;
    rlink(q) = g->rover;
    llink(q) = p;
    link(q) = emptyflag;
    nodesize(q) = t - q;
    g->lomemmax = t;
    // The new top word stays in use as a stopper: its link is not emptyflag, so merging cannot run
    // past lomemmax.
    link(g->lomemmax) = null;
    info(g->lomemmax) = null;
    // The next round starts at the new block; if that is still too small, the region grows again.
    g->rover = q;
  }
}

// Puts the ring of free blocks in order of address, with rover at the lowest. It is an insertion
// sort on the forward links; the backward links are wrong until the second loop rebuilds them.
void sortavail() {
  pointer p = searchnode(0);  // merge adjacent free areas
  (void)p;
  p = rlink(g->rover);
  // Cuts the ring open. The largest possible value at the end stops each search for an insertion
  // point without a separate test for the end.
  rlink(g->rover) = maxhalfword;
  pointer oldrover = g->rover;
  while (p != oldrover) {
    // A block below the current head becomes the new head; any other is inserted after the last
    // block with a smaller address. From 300, 100, 500 the list grows to 100, 300 and then 100,
    // 300, 500.
    if (p < g->rover) {
      pointer q = p;
      p = rlink(q);
      rlink(q) = g->rover;
      g->rover = q;
    } else {
      pointer q = g->rover;
      while (rlink(q) < p) q = rlink(q);
      pointer r = rlink(p);
      rlink(p) = rlink(q);
      rlink(q) = p;
      p = r;
    }
  }
  p = g->rover;
  while (rlink(p) != maxhalfword) {
    llink(rlink(p)) = p;
    p = rlink(p);
  }
  // Closes the ring again, replacing the end mark, which is not a valid address.
  rlink(p) = g->rover;
  llink(g->rover) = p;
}

// ---------------------------------------------------------------------
// Node constructors.

pointer newnullbox() {
  // searchnode sets nothing in a node but its link, so each field that later code reads has to be
  // given a value here.
  pointer p = getnode(boxnodesize);
  type(p) = hlistnode;
  subtype(p) = 0;
  width(p) = 0;
  depth(p) = 0;
  height(p) = 0;
  shiftamount(p) = 0;
  listptr(p) = null;
  gluesign(p) = normal;
  glueorder(p) = normal;
  glueset(p) = 0.0f;
  return p;
}

pointer newrule() {
  pointer p = getnode(rulenodesize);
  type(p) = rulenode;
  subtype(p) = 0;
  // nullflag marks a dimension as running, that is, to be taken from the box around the rule.
  width(p) = nullflag;
  depth(p) = nullflag;
  height(p) = nullflag;
  return p;
}

pointer newligature(quarterword f, quarterword c, pointer q) {
  pointer p = getnode(smallnodesize);
  type(p) = ligaturenode;
  // The word at p + 1 has the form of a character node, which lets shownodelist hand p + 1 to
  // printfontandchar. The node takes over the list q, and flushing the ligature flushes q too.
  font(p + 1) = f;
  character(p + 1) = c;
  ligptr(p) = q;
  subtype(p) = 0;
  return p;
}

pointer newligitem(quarterword c) {
  pointer p = getnode(smallnodesize);
  character(p) = c;
  ligptr(p) = null;
  return p;
}

pointer newdisc() {
  pointer p = getnode(smallnodesize);
  type(p) = discnode;
  replacecount(p) = 0;
  prebreak(p) = null;
  postbreak(p) = null;
  return p;
}

pointer newmath(scaled w, smallnumber s) {
  pointer p = getnode(smallnodesize);
  type(p) = mathnode;
  subtype(p) = quarterword(s);
  width(p) = w;
  return p;
}

// Makes an unshared copy of a glue specification. The first word is copied whole for the orders of
// stretch and shrink, and this brings the old reference count along.
pointer newspec(pointer p) {
  pointer q = getnode(gluespecsize);
  mem(q) = mem(p);
  // A count of null stands for exactly one reference: deleteglueref frees the specification at
  // null and otherwise counts down.
  gluerefcount(q) = null;
  width(q) = width(p);
  stretch(q) = stretch(p);
  shrink(q) = shrink(p);
  return q;
}

pointer newparamglue(smallnumber n) {
  pointer p = getnode(smallnodesize);
  type(p) = gluenode;
  // The parameter number is stored plus one, because a subtype of normal means glue that comes
  // from no parameter. displayglue subtracts the one again.
  subtype(p) = quarterword(n + 1);
  leaderptr(p) = null;
  pointer q = gluepar(n);
  glueptr(p) = q;
  ++gluerefcount(q);
  return p;
}

pointer newglue(pointer q) {
  pointer p = getnode(smallnodesize);
  type(p) = gluenode;
  subtype(p) = normal;
  leaderptr(p) = null;
  glueptr(p) = q;
  ++gluerefcount(q);
  return p;
}

// Unlike newparamglue, gives the node its own copy of the parameter's specification. tempptr still
// points to that copy on return, so a caller can change it without touching the parameter.
pointer newskipparam(smallnumber n) {
  g->tempptr = newspec(gluepar(n));
  pointer p = newglue(g->tempptr);
  // newglue has counted its node as a further reference, but the node is the only owner, so the
  // count goes back to null.
  gluerefcount(g->tempptr) = null;
  subtype(p) = quarterword(n + 1);
  return p;
}

pointer newkern(scaled w) {
  pointer p = getnode(smallnodesize);
  type(p) = kernnode;
  subtype(p) = normal;
  width(p) = w;
  return p;
}

pointer newpenalty(integer m) {
  pointer p = getnode(smallnodesize);
  type(p) = penaltynode;
  subtype(p) = 0;
  penalty(p) = m;
  return p;
}

void charwarning(integer f, integer c) {
  if (intpar(tracinglostcharscode) > 0) {
    begindiagnostic();
    printnl(s_missing_character);
    printfontchar(f, c);
    print(s_in_font);
    slowprint(g->fontname[f]);
    printchar('!');
    enddiagnostic(false);
  }
}

// Returns null, after a warning, when the font lacks the character, so callers must test the
// result. The range is checked first because c is used as an index into the font's character data.
pointer newcharacter(integer f, integer c) {
  if (g->fontbc[f] <= c && g->fontec[f] >= c) {
    if (g->fontinfo[g->charbase[f] + c].qqqq.b0 > minquarterword) {
      pointer p = getavail();
      font(p) = quarterword(f);
      character(p) = quarterword(c);
      return p;
    }
  }
  charwarning(f, c);
  return null;
}

// Drops one reference. Only the last one, shown by a count of null, frees the list together with
// the head node that holds the count.
void deletetokenref(pointer p) {
  if (tokenrefcount(p) == null)
    flushlist(p);
  else
    --tokenrefcount(p);
}

void deleteglueref(pointer p) {
  if (gluerefcount(p) == null)
    freenode(p, gluespecsize);
  else
    --gluerefcount(p);
}

namespace {
void flushonelist(pointer p, std::vector<pointer>& pending);
}  // namespace

void flushnodelist(pointer p) {
  // Nested lists wait on a stack of their own, so that no depth of boxes
  // within boxes can exhaust the machine's stack. The stack is the run's,
  // kept from call to call (a list is flushed for every page and many
  // paragraphs); a call takes only what it pushed above the entries it found.
  std::vector<pointer>& pending = g->flushpending;
  const size_t base = pending.size();
  // A null p is allowed here: flushonelist then does nothing.
  pending.push_back(p);
  while (pending.size() > base) {
    p = pending.back();
    pending.pop_back();
    flushonelist(p, pending);
  }
}

namespace {

void flushonelist(pointer p, std::vector<pointer>& pending) {
  // Sublists are put off rather than flushed by a nested call, and null ones are dropped at once.
  // Their pointers have to be read before the node that holds them is freed.
  auto later = [&](pointer q) {
    if (q != null) pending.push_back(q);
  };
  while (p != null) {
    // The link is fetched first because freeing p overwrites it.
    pointer q = link(p);
    if (ischarnode(p)) {
      freeavail(p);
    } else {
      switch (type(p)) {
        case hlistnode:
        case vlistnode:
        case unsetnode:
          later(listptr(p));
          freenode(p, boxnodesize);
          goto done;
        case rulenode:
          freenode(p, rulenodesize);
          goto done;
        case insnode:
          later(insptr(p));
          deleteglueref(splittopptr(p));
          freenode(p, insnodesize);
          goto done;
        case whatsitnode:
          switch (subtype(p)) {
            case opennode: freenode(p, opennodesize); break;
            case writenode:
            case specialnode:
              deletetokenref(writetokens(p));
              freenode(p, writenodesize);
              break;
            case closenode:
            case languagenode: freenode(p, smallnodesize); break;
            default: confusion(s_ext3);
          }
          goto done;
        case gluenode:
          if (gluerefcount(glueptr(p)) == null)
            freenode(glueptr(p), gluespecsize);
          else
            --gluerefcount(glueptr(p));
          if (leaderptr(p) != null) later(leaderptr(p));
          break;
        case kernnode:
        case mathnode:
        case penaltynode:
          break;
        case ligaturenode:
          later(ligptr(p));
          break;
        case marknode:
          deletetokenref(markptr(p));
          break;
        case discnode:
          later(prebreak(p));
          later(postbreak(p));
          break;
        case adjustnode:
          later(adjustptr(p));
          break;
        case stylenode:
          freenode(p, stylenodesize);
          goto done;
        case choicenode:
          later(displaymlist(p));
          later(textmlist(p));
          later(scriptmlist(p));
          later(scriptscriptmlist(p));
          freenode(p, stylenodesize);
          goto done;
        case ordnoad: case opnoad: case binnoad: case relnoad: case opennoad: case closenoad:
        case punctnoad: case innernoad: case radicalnoad: case overnoad: case undernoad:
        case vcenternoad: case accentnoad:
          // Only from subbox on does the field hold a list of its own; smaller values denote a
          // character or an empty field, with nothing to free.
          if (mathtype(nucleus(p)) >= subbox) later(info(nucleus(p)));
          if (mathtype(supscr(p)) >= subbox) later(info(supscr(p)));
          if (mathtype(subscr(p)) >= subbox) later(info(subscr(p)));
          if (type(p) == radicalnoad)
            freenode(p, radicalnoadsize);
          else if (type(p) == accentnoad)
            freenode(p, accentnoadsize);
          else
            freenode(p, noadsize);
          goto done;
        // The nucleus of these two holds a delimiter and not a list, so there is nothing nested to
        // put off.
        case leftnoad:
        case rightnoad:
          freenode(p, noadsize);
          goto done;
        case fractionnoad:
          later(info(numerator(p)));
          later(info(denominator(p)));
          freenode(p, fractionnoadsize);
          goto done;
        default:
          confusion(s_flushing);
      }
      // Reached only by the kinds that have the small node size. The others have freed themselves
      // with their own size and jumped past this line.
      freenode(p, smallnodesize);
    done:;
    }
    p = q;
  }
}

}  // namespace

// Returns a copy of the whole list, or null for null. Nested lists are duplicated, while glue
// specifications and token lists are shared and only gain a reference. The switch handles the
// pointers that need such care, and the loop after it copies the first `words` words as they are.
pointer copynodelist(pointer p) {
  // Copying follows nested boxes by recursion; past this depth the run
  // ends with an overflow instead of exhausting the machine's stack.
  struct Depth {
    Depth() {
      if (++g->copydepth > kMaxCopyDepth) overflow(s_box_nesting_depth, kMaxCopyDepth);
    }
    ~Depth() { --g->copydepth; }
  } depth;
  pointer h = getavail();
  pointer q = h;
  while (p != null) {
    // One word is all of a character node and is the word with type, subtype and link in the
    // others, so it is the default.
    int words = 1;
    pointer r = null;
    if (ischarnode(p)) {
      r = getavail();
    } else {
      switch (type(p)) {
        case hlistnode:
        case vlistnode:
        case unsetnode:
          r = getnode(boxnodesize);
          mem(r + 6) = mem(p + 6);
          // The word is copied first and its list pointer replaced afterwards; in the other order,
          // the copy would share the original's list and both would free it.
          mem(r + 5) = mem(p + 5);
          listptr(r) = copynodelist(listptr(p));
          words = 5;
          break;
        case rulenode:
          r = getnode(rulenodesize);
          words = rulenodesize;
          break;
        case insnode:
          r = getnode(insnodesize);
          mem(r + 4) = mem(p + 4);
          addglueref(splittopptr(p));
          insptr(r) = copynodelist(insptr(p));
          words = insnodesize - 1;
          break;
        case whatsitnode:
          switch (subtype(p)) {
            case opennode:
              r = getnode(opennodesize);
              words = opennodesize;
              break;
            case writenode:
            case specialnode:
              r = getnode(writenodesize);
              addtokenref(writetokens(p));
              words = writenodesize;
              break;
            case closenode:
            case languagenode:
              r = getnode(smallnodesize);
              words = smallnodesize;
              break;
            default: confusion(s_ext2);
          }
          break;
        case gluenode:
          r = getnode(smallnodesize);
          addglueref(glueptr(p));
          glueptr(r) = glueptr(p);
          leaderptr(r) = copynodelist(leaderptr(p));
          break;
        case kernnode:
        case mathnode:
        case penaltynode:
          r = getnode(smallnodesize);
          words = smallnodesize;
          break;
        case ligaturenode:
          r = getnode(smallnodesize);
          mem(r + 1) = mem(p + 1);
          ligptr(r) = copynodelist(ligptr(p));
          break;
        case discnode:
          r = getnode(smallnodesize);
          prebreak(r) = copynodelist(prebreak(p));
          postbreak(r) = copynodelist(postbreak(p));
          break;
        case marknode:
          r = getnode(smallnodesize);
          addtokenref(markptr(p));
          words = smallnodesize;
          break;
        case adjustnode:
          r = getnode(smallnodesize);
          adjustptr(r) = copynodelist(adjustptr(p));
          break;
        // Noads, style nodes and choice nodes also end here, so a list that still contains
        // unfinished math cannot be copied.
        default:
          confusion(s_copying);
      }
    }
    while (words > 0) {
      --words;
      // The link of p comes along and points into the old list. The next turn overwrites it, or
      // the null after the loop does.
      mem(r + words) = mem(p + words);
    }
    link(q) = r;
    q = r;
    p = link(p);
  }
  link(q) = null;
  // h is a temporary head that spares the first node a special case. The result is read from its
  // link before it is freed.
  q = link(h);
  freeavail(h);
  return q;
}

// ---------------------------------------------------------------------
// The table of equivalents and the save stack.

namespace {

// check_full_save_stack
void checkfullsavestack() {
  // The limit is tested only when the stack reaches a new height. Six entries are kept in reserve,
  // so a caller may push a few after one test, as eqsave does with two.
  if (g->saveptr > g->maxsavestack) {
    g->maxsavestack = g->saveptr;
    if (g->maxsavestack > g->sz.savesize - 6) overflow(s_save_size, g->sz.savesize);
  }
}

}  // namespace

// Releases whatever an entry owns, according to its type. The entry is passed by value, so it can
// come from the table or from the save stack.
void eqdestroy(memoryword w) {
  switch (w.hh.b0) {
    case call:
    case longcall:
    case outercall:
    case longoutercall:
      deletetokenref(w.hh.rh);
      break;
    case glueref:
      deleteglueref(w.hh.rh);
      break;
    case shaperef: {
      pointer q = w.hh.rh;
      // A shape of n lines occupies 2n + 1 words, with n in the first: three lines make a node of
      // 7 words. A null pointer means no shape and owns nothing.
      if (q != null) freenode(q, info(q) + info(q) + 1);
      break;
    }
    case boxref:
      flushnodelist(w.hh.rh);
      break;
    default:
      break;
  }
}

void eqsave(pointer p, quarterword l) {
  checkfullsavestack();
  // An entry at level zero had no definition, so its value need not be saved and one stack entry
  // is enough. Otherwise the value goes below the entry that describes it, and unsave pops them in
  // reverse.
  if (l == levelzero) {
    savetype(g->saveptr) = restorezero;
  } else {
    g->savestack[g->saveptr] = g->eqtb[p];
    ++g->saveptr;
    savetype(g->saveptr) = restoreoldvalue;
  }
  savelevel(g->saveptr) = l;
  saveindex(g->saveptr) = p;
  ++g->saveptr;
}

// Defines p for the current group, and the table takes over the reference in e. The first change
// within a group saves the old value; a second one in the same group destroys the value it
// replaces, as the outer one is already on the stack.
void eqdefine(pointer p, quarterword t, halfword e) {
  if (eqlevel(p) == g->curlevel)
    eqdestroy(g->eqtb[p]);
  else if (g->curlevel > levelone)
    eqsave(p, eqlevel(p));
  eqlevel(p) = g->curlevel;
  eqtype(p) = t;
  equiv(p) = e;
}

// An integer fills its whole table word, so the level is kept in a separate table. Integers own no
// memory, so nothing is destroyed when one is replaced.
void eqworddefine(pointer p, integer w) {
  if (xeqlevelof(p) != g->curlevel) {
    eqsave(p, xeqlevelof(p));
    setxeqlevel(p, g->curlevel);
  }
  g->eqtb[p].i = w;
}

void geqdefine(pointer p, quarterword t, halfword e) {
  eqdestroy(g->eqtb[p]);
  // Nothing is saved for a global definition. Level one tells unsave to keep this value and to
  // discard those saved by enclosing groups.
  eqlevel(p) = levelone;
  eqtype(p) = t;
  equiv(p) = e;
}

void geqworddefine(pointer p, integer w) {
  g->eqtb[p].i = w;
  setxeqlevel(p, levelone);
}

void saveforafter(halfword t) {
  // Outside all groups there is no end of group to wait for, so the token is dropped.
  if (g->curlevel > levelone) {
    checkfullsavestack();
    savetype(g->saveptr) = inserttoken;
    savelevel(g->saveptr) = levelzero;
    // The index field carries the token itself here, and unsave reads it back from there.
    saveindex(g->saveptr) = t;
    ++g->saveptr;
  }
}

void newsavelevel(int16_t c) {
  checkfullsavestack();
  savetype(g->saveptr) = levelboundary;
  // The boundary entry records the enclosing group and the position of its boundary, which chains
  // the open groups together. curboundary may change only after the old value is stored.
  savelevel(g->saveptr) = quarterword(g->curgroup);
  saveindex(g->saveptr) = g->curboundary;
  if (g->curlevel == maxquarterword) overflow(s_grouping_levels, maxquarterword);
  g->curboundary = g->saveptr;
  ++g->curlevel;
  ++g->saveptr;
  g->curgroup = c;
}

// Ends the current group by popping entries down to its boundary. Each table entry gets back its
// old value, unless a global definition has since put it at level one.
void unsave() {
  if (g->curlevel <= levelone) {
    confusion(s_curlevel);
    return;
  }
  --g->curlevel;
  for (;;) {
    --g->saveptr;
    if (savetype(g->saveptr) == levelboundary) break;
    pointer p = saveindex(g->saveptr);
    if (savetype(g->saveptr) == inserttoken) {
      // backinput takes its token from curtok, so the current one is set aside and put back. The
      // entries are popped last first and each token goes in front of the others, so they are read
      // in the order in which they were saved.
      halfword t = g->curtok;
      g->curtok = p;
      TeXSyntax::backinput();
      g->curtok = t;
      continue;
    }
    quarterword l = 0;
    if (savetype(g->saveptr) == restoreoldvalue) {
      l = savelevel(g->saveptr);
      --g->saveptr;
    } else {
      // For an entry that was undefined, the undefined equivalent is put in the free stack slot,
      // so both kinds are restored by the same code.
      g->savestack[g->saveptr] = g->eqtb[g->undefinedcontrolsequence];
    }
    // Entries below intbase carry their level in the table word itself and may own memory; those
    // from intbase on are plain words with a separate level.
    if (p < g->intbase) {
      // Exactly one of the two values survives and the other is destroyed, or its memory or
      // reference would be lost.
      if (eqlevel(p) == levelone) {
        eqdestroy(g->savestack[g->saveptr]);
        if (intpar(tracingrestorescode) > 0) restoretrace(p, s_retaining);
      } else {
        eqdestroy(g->eqtb[p]);
        g->eqtb[p] = g->savestack[g->saveptr];
        if (intpar(tracingrestorescode) > 0) restoretrace(p, s_restoring);
      }
    } else if (xeqlevelof(p) != levelone) {
      g->eqtb[p] = g->savestack[g->saveptr];
      setxeqlevel(p, l);
      if (intpar(tracingrestorescode) > 0) restoretrace(p, s_restoring);
    } else {
      if (intpar(tracingrestorescode) > 0) restoretrace(p, s_retaining);
    }
  }
  // saveptr now rests on the boundary entry, whose fields newsavelevel filled with the enclosing
  // group's values.
  g->curgroup = savelevel(g->saveptr);
  g->curboundary = int16_t(saveindex(g->saveptr));
}

void offsave() {
  // With no group open there is nothing to close, so the offending token is reported and dropped.
  if (g->curgroup == bottomlevel) {
    printerr(s_extra);
    printcmdchr(g->curcmd, g->curchr);
    help({s_help_extra_brace_off});
    error();
    return;
  }
  // The offending token goes back first and the missing closer is inserted afterwards, so the
  // closer is read first and the token is tried again after it.
  TeXSyntax::backinput();
  pointer p = getavail();
  link(g->temphead) = p;
  printerr(s_missing);
  switch (g->curgroup) {
    case semisimplegroup:
      info(p) = cstokenflag + g->frozenendgroup;
      printesc(s_endgroup);
      break;
    case mathshiftgroup:
      // A character token is its command times 256 plus the character code; showtokenlist takes it
      // apart by division and remainder.
      info(p) = mathshift * 256 + '$';
      printchar('$');
      break;
    case mathleftgroup:
      info(p) = cstokenflag + g->frozenright;
      // A closing \right needs a delimiter, so a second token with a period for the null delimiter
      // follows it.
      link(p) = getavail();
      p = link(p);
      info(p) = otherchar * 256 + '.';
      printesc(s_right_dot);
      break;
    default:
      info(p) = rightbrace * 256 + '}';
      printchar('}');
  }
  print(s_inserted);
  TeXSyntax::begintokenlist(link(g->temphead), TeXSyntax::inserted);
  help({s_help_offsave1, s_help_offsave2, s_help_offsave3, s_help_offsave4, s_help_offsave5});
  error();
}

// ---------------------------------------------------------------------
// The semantic nest.

void pushnest() {
  if (g->nestptr > g->maxneststack) {
    g->maxneststack = g->nestptr;
    if (g->nestptr == g->sz.nestsize) overflow(s_semantic_nest_size, g->sz.nestsize);
  }
  // Saves the whole enclosing state but leaves the mode as it was; a caller that wants another one
  // sets it afterwards, as initrow does.
  g->nest[g->nestptr] = g->curlist;
  ++g->nestptr;
  head() = getavail();
  tail() = head();
  prevgraf() = 0;
  modeline() = g->line;
}

void popnest() {
  // Frees only the head node, so the caller must have taken the list behind it before.
  freeavail(head());
  --g->nestptr;
  g->curlist = g->nest[g->nestptr];
}

// Sets only the parameters that differ from their defaults, because each change inside a group may
// push entries on the save stack.
void normalparagraph() {
  if (intpar(loosenesscode) != 0) eqworddefine(g->intbase + loosenesscode, 0);
  if (dimenpar(hangindentcode) != 0) eqworddefine(g->dimenbase + hangindentcode, 0);
  if (intpar(hangaftercode) != 1) eqworddefine(g->intbase + hangaftercode, 1);
  if (equiv(g->parshapeloc) != null) eqdefine(g->parshapeloc, shaperef, null);
}

// ---------------------------------------------------------------------
// The alignment stack.

void pushalignment() {
  pointer p = getnode(alignstacknodesize);
  // The whole state of the enclosing alignment moves into one node, linked to any saved before it,
  // so alignments can be nested. popalignment must read back the same fields.
  link(p) = g->alignptr;
  info(p) = g->curalign;
  llink(p) = link(g->alignhead);
  rlink(p) = g->curspan;
  g->mem[p + 2].i = g->curloop;
  g->mem[p + 3].i = g->alignstate;
  info(p + 4) = g->curhead;
  link(p + 4) = g->curtail;
  g->alignptr = p;
  g->curhead = getavail();
}

void popalignment() {
  // The head made for the inner alignment has to go before the saved curhead replaces the only
  // pointer to it.
  freeavail(g->curhead);
  pointer p = g->alignptr;
  g->curtail = link(p + 4);
  g->curhead = info(p + 4);
  g->alignstate = g->mem[p + 3].i;
  g->curloop = g->mem[p + 2].i;
  g->curspan = rlink(p);
  link(g->alignhead) = llink(p);
  g->curalign = info(p);
  g->alignptr = link(p);
  freenode(p, alignstacknodesize);
}

void initspan(pointer p) {
  pushnest();
  if (mode() == -hmode) {
    spacefactor() = 1000;
  } else {
    // A column set in vertical mode starts as a fresh vertical list: no depth before it, and
    // paragraph parameters at their defaults.
    prevdepth() = ignoredepth;
    normalparagraph();
  }
  g->curspan = p;
}

void initrow() {
  pushnest();
  // Changes over between the two inner modes: from -hmode the result is -vmode, and from -vmode it
  // is -hmode.
  mode() = int16_t((-hmode - vmode) - mode());
  if (mode() == -hmode)
    spacefactor() = 0;
  else
    prevdepth() = 0;
  // The row starts with the glue in front of the first column, taken from the preamble; the
  // subtype marks it as tabskip glue.
  link(tail()) = newglue(glueptr(link(g->alignhead)));
  tail() = link(tail());
  subtype(tail()) = tabskipcode + 1;
  g->curalign = link(link(g->alignhead));
  g->curtail = g->curhead;
  initspan(g->curalign);
}

void initcol() {
  extrainfo(g->curalign) = g->curcmd;
  // With omit the template is skipped. Otherwise the token just read is put back before the
  // template is started, so that the template is read first.
  if (g->curcmd == omit) {
    g->alignstate = 0;
  } else {
    TeXSyntax::backinput();
    TeXSyntax::begintokenlist(upart(g->curalign), TeXSyntax::utemplate);
  }
}

// Delivers the next preamble token. Tabskip assignments are carried out on the spot and not
// delivered, so they take effect for the glue that follows.
void getpreambletoken() {
  for (;;) {
    TeXSyntax::gettoken();
    // After a span the next token is expanded once instead of being stored as it is; the loop also
    // takes care of several spans in a row.
    while (g->curchr == TeXSyntax::spancode && g->curcmd == tabmark) {
      TeXSyntax::gettoken();
      if (g->curcmd > maxcommand) {
        TeXSyntax::expand();
        TeXSyntax::gettoken();
      }
    }
    if (g->curcmd == endv) fatalerror(s_interwoven_preambles);
    if (g->curcmd == assignglue && g->curchr == g->gluebase + tabskipcode) {
      TeXSyntax::scanoptionalequals();
      TeXSyntax::scanglue(TeXSyntax::glueval);
      if (intpar(globaldefscode) > 0)
        geqdefine(g->gluebase + tabskipcode, glueref, g->curval);
      else
        eqdefine(g->gluebase + tabskipcode, glueref, g->curval);
      continue;
    }
    return;
  }
}

// ---------------------------------------------------------------------
// The hash.

pointer idlookup(integer j, integer l) {
  const integer prime = g->sz.hashprime;
  integer h = g->buffer[j];
  for (integer k = j + 1; k <= j + l - 1; ++k) {
    // Each character doubles the value and adds its code, reduced below the prime: "ab" gives 2 *
    // 97 + 98 = 292 before reduction. Subtracting in a loop copes with codes larger than a small
    // prime.
    h = h + h + g->buffer[k];
    while (h >= prime) h -= prime;
  }
  pointer p = h + hashbase;
  for (;;) {
    if (text(p) > 0 && length(text(p)) == l && streqbuf(text(p), j)) return p;
    if (next(p) == 0) {
      // With new names forbidden, an unknown name leaves the table and the string pool unchanged.
      if (g->nonewcontrolsequence) return g->undefinedcontrolsequence;
      // Insert a new control sequence after p, then make p point to it.
      if (text(p) > 0) {
        // The slot is occupied, so a free one is sought downwards from hashused and linked to the
        // end of the chain. hashused never moves up, so slots already passed are not tried again.
        do {
          if (g->hashused == hashbase) overflow(s_hash_size, g->sz.hashsize);
          --g->hashused;
        } while (text(g->hashused) != 0);
        next(p) = g->hashused;
        p = g->hashused;
      }
      strroom(l);
      // An unfinished string may sit at the end of the pool and must survive. With 3 characters at
      // 500 and l = 5, they move to 505, the name fills 500 to 504, makestring starts the next
      // string at 505, and adding d sets poolptr to 508.
      integer d = curlength();
      while (g->poolptr > g->strstart[g->strptr]) {
        --g->poolptr;
        g->strpool[g->poolptr + l] = g->strpool[g->poolptr];
      }
      for (integer k = j; k <= j + l - 1; ++k) appendchar(g->buffer[k]);
      text(p) = makestring();
      g->poolptr += d;
      ++g->cscount;
      return p;
    }
    p = next(p);
  }
}

void preparemag() {
  // magset stays 0 until the first call fixes the magnification. A later different value is
  // reported and set back, as the job can have only one.
  if (g->magset > 0 && intpar(magcode) != g->magset) {
    printerr(s_incompatible_mag);
    printint(intpar(magcode));
    print(s_paren_semicolon);
    printnl(s_previous_value_retained);
    help({s_help_mag1, s_help_mag2});
    interror(g->magset);
    geqworddefine(g->intbase + magcode, g->magset);
  }
  // The range is 1 to 32768; anything else is replaced by 1000, which is no magnification.
  if (intpar(magcode) <= 0 || intpar(magcode) > 32768) {
    printerr(s_illegal_mag);
    help({s_help_mag3});
    interror(intpar(magcode));
    geqworddefine(g->intbase + magcode, 1000);
  }
  g->magset = intpar(magcode);
}

// ---------------------------------------------------------------------
// Diagnostics.

void showtokenlist(integer p, integer q, integer l) {
  int matchchr = '#';
  int n = '0';
  g->tally = 0;
  while (p != null && g->tally < l) {
    // Reaching q marks the place where the error context splits into its two lines; firstcount and
    // trickcount tell the pseudo-printing how much to keep.
    if (p == q) {
      g->firstcount = g->tally;
      g->trickcount = g->tally + 1 + g->sz.errorline - g->sz.halferrorline;
      if (g->trickcount < g->sz.errorline) g->trickcount = g->sz.errorline;
    }
    // Token nodes lie only between himemmin and memend; any other pointer is damaged and must not
    // be followed.
    if (p < g->himemmin || p > g->memend) {
      printesc(s_clobbered);
      return;
    }
    if (info(p) >= cstokenflag) {
      printcs(info(p) - cstokenflag);
    } else {
      integer m = info(p) / 256, c = info(p) % 256;
      if (info(p) < 0) {
        printesc(s_bad_caps);
      } else {
        switch (m) {
          case leftbrace: case rightbrace: case mathshift: case tabmark: case supmark:
          case submark: case spacer: case letter: case otherchar:
            print(c);
            break;
          case macparam:
            // A parameter character is doubled, as it must be when such text is typed in a
            // definition.
            print(c);
            print(c);
            break;
          case outparam:
            print(matchchr);
            if (c <= 9) {
              printchar(c + '0');
            } else {
              printchar('!');
              return;
            }
            break;
          case match:
            // The character used in the parameter text is remembered, so that parameters in the
            // replacement text are shown with the same one.
            matchchr = c;
            print(c);
            ++n;
            printchar(n);
            // Parameters are numbered 1 to 9, so a tenth shows a damaged list and ends the
            // display.
            if (n > '9') return;
            break;
          case endmatch:
            print(s_arrow);
            break;
          default:
            printesc(s_bad_caps);
        }
      }
    }
    p = link(p);
  }
  if (p != null) printesc(s_etc_caps);
}

void tokenshow(pointer p) {
  // The first node holds the reference count, so the display starts behind it.
  if (p != null) showtokenlist(link(p), null, 10000000);
}

void runaway() {
  // Only the scanner states above skipping collect a token list; in the others there is nothing to
  // show.
  if (g->scannerstatus > TeXSyntax::skipping) {
    printnl(s_runaway);
    pointer p = null;
    switch (g->scannerstatus) {
      case TeXSyntax::defining:
        print(s_definition);
        p = g->defref;
        break;
      case TeXSyntax::matching:
        print(s_argument);
        p = g->temphead;
        break;
      case TeXSyntax::aligning:
        print(s_preamble);
        p = g->holdhead;
        break;
      case TeXSyntax::absorbing:
        print(s_text);
        p = g->defref;
        break;
    }
    printchar('?');
    println();
    showtokenlist(link(p), null, g->sz.errorline - 10);
  }
}

void begindiagnostic() {
  // There is a single place for the old selector, so each call needs its enddiagnostic before the
  // next begindiagnostic.
  g->oldsetting = g->selector;
  if (intpar(tracingonlinecode) <= 0 && g->selector == termandlog) {
    // One below termandlog is the log alone. Noting a warning in history lets finalcleanup point
    // the user to the transcript.
    --g->selector;
    if (g->history == spotless) g->history = warningissued;
  }
}

void enddiagnostic(bool blankline) {
  printnl(s_empty);
  if (blankline) println();
  g->selector = g->oldsetting;
}

void showeqtb(pointer n) {
  // The tests go up through the table's regions in address order, so each needs only an upper
  // bound and their order must be kept.
  if (n < activebase) {
    printchar('?');
  } else if (n < g->gluebase) {
    sprintcs(n);
    printchar('=');
    printcmdchr(eqtype(n), equiv(n));
    if (eqtype(n) >= call) {
      printchar(':');
      showtokenlist(link(equiv(n)), null, 32);
    }
  } else if (n < g->localbase) {
    if (n < g->skipbase) {
      printskipparam(n - g->gluebase);
      printchar('=');
      if (n < g->gluebase + thinmuskipcode)
        printspec(equiv(n), s_pt);
      else
        printspec(equiv(n), s_mu);
    } else if (n < g->muskipbase) {
      printesc(s_skip);
      printint(n - g->skipbase);
      printchar('=');
      printspec(equiv(n), s_pt);
    } else {
      printesc(s_muskip);
      printint(n - g->muskipbase);
      printchar('=');
      printspec(equiv(n), s_mu);
    }
  } else if (n < g->intbase) {
    if (n == g->parshapeloc) {
      printesc(s_parshape);
      printchar('=');
      if (equiv(g->parshapeloc) == null)
        printchar('0');
      else
        printint(info(equiv(g->parshapeloc)));
    } else if (n < g->toksbase) {
      printcmdchr(assigntoks, n);
      printchar('=');
      if (equiv(n) != null) showtokenlist(link(equiv(n)), null, 32);
    } else if (n < g->boxbase) {
      printesc(s_toks);
      printint(n - g->toksbase);
      printchar('=');
      if (equiv(n) != null) showtokenlist(link(equiv(n)), null, 32);
    } else if (n < g->curfontloc) {
      printesc(s_box);
      printint(n - g->boxbase);
      printchar('=');
      if (equiv(n) == null) {
        print(s_void);
      } else {
        // Limits the trace of a box register to its first item without the nested contents.
        g->depththreshold = 0;
        g->breadthmax = 1;
        shownodelist(equiv(n));
      }
    } else if (n < g->catcodebase) {
      if (n == g->curfontloc) {
        print(s_current_font);
      } else if (n < g->mathfontbase + 16) {
        printesc(s_textfont);
        printint(n - g->mathfontbase);
      } else if (n < g->mathfontbase + 32) {
        printesc(s_scriptfont);
        printint(n - g->mathfontbase - 16);
      } else {
        printesc(s_scriptscriptfont);
        printint(n - g->mathfontbase - 32);
      }
      printchar('=');
      printesc(g->hash[g->fontidbase + equiv(n)].rh);
    } else if (n < g->mathcodebase) {
      if (n < g->lccodebase) {
        printesc(s_catcode);
        printint(n - g->catcodebase);
      } else if (n < g->uccodebase) {
        printesc(s_lccode);
        printint(n - g->lccodebase);
      } else if (n < g->sfcodebase) {
        printesc(s_uccode);
        printint(n - g->uccodebase);
      } else {
        printesc(s_sfcode);
        printint(n - g->sfcodebase);
      }
      printchar('=');
      printint(equiv(n));
    } else {
      printesc(s_mathcode);
      printint(n - g->mathcodebase);
      printchar('=');
      printint(equiv(n));
    }
  } else if (n < g->dimenbase) {
    if (n < g->countbase) {
      printparam(n - g->intbase);
    } else if (n < g->delcodebase) {
      printesc(s_count);
      printint(n - g->countbase);
    } else {
      printesc(s_delcode);
      printint(n - g->delcodebase);
    }
    printchar('=');
    printint(g->eqtb[n].i);
  } else if (n <= g->eqtbsize) {
    if (n < g->scaledbase) {
      printlengthparam(n - g->dimenbase);
    } else {
      printesc(s_dimen);
      printint(n - g->scaledbase);
    }
    printchar('=');
    printscaled(g->eqtb[n].sc);
    print(s_pt);
  } else {
    printchar('?');
  }
}

void restoretrace(pointer p, strnumber s) {
  begindiagnostic();
  printchar('{');
  print(s);
  printchar(' ');
  showeqtb(p);
  printchar('}');
  enddiagnostic(false);
}

void shortdisplay(integer p) {
  while (p > g->sz.memmin) {
    if (ischarnode(p)) {
      if (p <= g->memend) {
        // The font name is printed only when the font changes. The last font is kept in g across
        // the recursive calls, and a caller sets it beforehand, as shownodelist does for
        // ligatures.
        if (font(p) != g->fontinshortdisplay) {
          if (font(p) > g->sz.fontmax)
            printchar('*');
          else
            printesc(text(g->fontidbase + font(p)));
          printchar(' ');
          g->fontinshortdisplay = font(p);
        }
        printfontchar(font(p), character(p));
      }
    } else {
      switch (type(p)) {
        case hlistnode: case vlistnode: case insnode: case whatsitnode: case marknode:
        case adjustnode: case unsetnode:
          print(s_brackets);
          break;
        case rulenode:
          printchar('|');
          break;
        case gluenode:
          if (glueptr(p) != g->zeroglue) printchar(' ');
          break;
        case mathnode:
          printchar('$');
          break;
        case ligaturenode:
          shortdisplay(ligptr(p));
          break;
        case discnode:
          shortdisplay(prebreak(p));
          shortdisplay(postbreak(p));
          // The nodes that a break would replace are skipped; the test for null keeps the walk
          // inside a list that is too short.
          for (int n = replacecount(p); n > 0; --n)
            if (link(p) != null) p = link(p);
          break;
        default:
          break;
      }
    }
    p = link(p);
  }
}

namespace {

inline void nodelistdisplay(pointer p, int c) {
  // The added character lengthens the prefix of each line of the sublist and counts as one level.
  // flushchar must take it off again, or all later lines would appear nested too deeply.
  appendchar(c);
  shownodelist(p);
  flushchar();
}

void displaybox(pointer p) {
  if (type(p) == hlistnode)
    printesc('h');
  else if (type(p) == vlistnode)
    printesc('v');
  else
    printesc(s_unset);
  print(s_box_paren);
  printscaled(height(p));
  printchar('+');
  printscaled(depth(p));
  print(s_paren_x);
  printscaled(width(p));
  if (type(p) == unsetnode) {
    // The field counts the columns spanned beyond the first, so one is added for the display.
    if (spancount(p) != minquarterword) {
      print(s_space_paren);
      printint(spancount(p) + 1);
      print(s_columns);
    }
    if (gluestretch(p) != 0) {
      print(s_stretch);
      printglue(gluestretch(p), glueorder(p), 0);
    }
    if (glueshrink(p) != 0) {
      print(s_shrink);
      // An unset box has no glue sign yet, and that field holds the order of its shrink instead.
      printglue(glueshrink(p), gluesign(p), 0);
    }
  } else {
    glueratio gset = glueset(p);
    if (gset != 0.0f && gluesign(p) != normal) {
      print(s_glue_set);
      if (gluesign(p) == shrinking) print(s_minus_space);
      int32_t bits;
      static_assert(sizeof bits == sizeof gset);
      // Looks at the bit pattern as an integer. A positive one below 2^20 lies far under 2^23,
      // where normal floats begin, so it is no sensible ratio. The negation is done in 64 bits
      // because the least integer has none in 32.
      std::memcpy(&bits, &gset, sizeof bits);
      if (bits < 0 ? -int64_t(bits) < 04000000 : bits < 04000000) {
        print(s_qmark_dot_qmark);
      } else if (std::fabs(gset) > 20000.0f) {
        if (gset > 0)
          printchar('>');
        else
          print(s_less_minus);
        // Ratios beyond 20000 are shown as a bound, because the product with unity must fit a
        // 32-bit value: 20000 * 65536 = 1310720000.
        printglue(20000 * unity, glueorder(p), 0);
      } else {
        printglue(KxExtras::MyRound(float(unity) * gset), glueorder(p), 0);
      }
    }
    if (shiftamount(p) != 0) {
      print(s_shifted);
      printscaled(shiftamount(p));
    }
  }
  nodelistdisplay(listptr(p), '.');
}

void displayglue(pointer p) {
  if (subtype(p) >= aleaders) {
    printesc(s_empty);
    if (subtype(p) == cleaders)
      printchar('c');
    else if (subtype(p) == xleaders)
      printchar('x');
    print(s_leaders_space);
    printspec(glueptr(p), 0);
    nodelistdisplay(leaderptr(p), '.');
    return;
  }
  printesc(s_glue);
  if (subtype(p) != normal) {
    printchar('(');
    if (subtype(p) < condmathglue)
      printskipparam(subtype(p) - 1);
    else if (subtype(p) == condmathglue)
      printesc(s_nonscript);
    else
      printesc(s_mskip);
    printchar(')');
  }
  if (subtype(p) != condmathglue) {
    printchar(' ');
    if (subtype(p) < condmathglue)
      printspec(glueptr(p), 0);
    else
      printspec(glueptr(p), s_mu);
  }
}

void displaywhatsit(pointer p) {
  switch (subtype(p)) {
    case opennode:
      printwritewhatsit(s_openout, p);
      printchar('=');
      printfilename(openname(p), openarea(p), openext(p));
      break;
    case writenode:
      printwritewhatsit(s_write, p);
      printmark(writetokens(p));
      break;
    case closenode:
      printwritewhatsit(s_closeout, p);
      break;
    case specialnode:
      printesc(s_special);
      printmark(writetokens(p));
      break;
    case languagenode:
      printesc(s_setlanguage);
      printint(whatlang(p));
      print(s_hyphenmin_paren);
      printint(whatlhm(p));
      printchar(',');
      printint(whatrhm(p));
      printchar(')');
      break;
    default:
      print(s_whatsit_unknown);
  }
}

void displaynoad(pointer p) {
  switch (type(p)) {
    case ordnoad: printesc(s_mathord); break;
    case opnoad: printesc(s_mathop); break;
    case binnoad: printesc(s_mathbin); break;
    case relnoad: printesc(s_mathrel); break;
    case opennoad: printesc(s_mathopen); break;
    case closenoad: printesc(s_mathclose); break;
    case punctnoad: printesc(s_mathpunct); break;
    case innernoad: printesc(s_mathinner); break;
    case overnoad: printesc(s_overline); break;
    case undernoad: printesc(s_underline); break;
    case vcenternoad: printesc(s_vcenter); break;
    case radicalnoad:
      printesc(s_radical);
      printdelimiter(leftdelimiter(p));
      break;
    case accentnoad:
      printesc(s_accent);
      printfamandchar(accentchr(p));
      break;
    case leftnoad:
      printesc(s_left);
      printdelimiter(nucleus(p));
      break;
    case rightnoad:
      printesc(s_right);
      printdelimiter(nucleus(p));
      break;
  }
  if (subtype(p) != normal) {
    if (subtype(p) == limits)
      printesc(s_limits);
    else
      printesc(s_nolimits);
  }
  // For the left and right kinds the nucleus has already been printed as a delimiter and must not
  // be read as a subfield.
  if (type(p) < leftnoad) printsubsidiarydata(nucleus(p), '.');
  printsubsidiarydata(supscr(p), '^');
  printsubsidiarydata(subscr(p), '_');
}

void displayfraction(pointer p) {
  printesc(s_fraction_thickness);
  if (thickness(p) == defaultcode)
    print(s_default_code);
  else
    printscaled(thickness(p));
  // A delimiter with all four parts zero is the null delimiter and is left out.
  if (smallfam(leftdelimiter(p)) != 0 || smallchar(leftdelimiter(p)) != minquarterword ||
      largefam(leftdelimiter(p)) != 0 || largechar(leftdelimiter(p)) != minquarterword) {
    print(s_left_delimiter);
    printdelimiter(leftdelimiter(p));
  }
  if (smallfam(rightdelimiter(p)) != 0 || smallchar(rightdelimiter(p)) != minquarterword ||
      largefam(rightdelimiter(p)) != 0 || largechar(rightdelimiter(p)) != minquarterword) {
    print(s_right_delimiter);
    printdelimiter(rightdelimiter(p));
  }
  printsubsidiarydata(numerator(p), '\\');
  printsubsidiarydata(denominator(p), '/');
}

}  // namespace

void shownodelist(integer p) {
  // The display of nested lists recurses; deeper levels are shown as
  // "[]" like those beyond \showboxdepth.
  if (curlength() > kMaxDisplayDepth) {
    if (p > null) print(s_space_brackets);
    return;
  }
  if (curlength() > g->depththreshold) {
    if (p > null) print(s_space_brackets);
    return;
  }
  // Counts the items of this list only; sublists are counted by their own calls.
  integer n = 0;
  while (p > g->sz.memmin) {
    println();
    printcurrentstring();
    // Beyond memend there is no node, so a damaged link ends the display before it is followed.
    if (p > g->memend) {
      print(s_bad_link);
      return;
    }
    ++n;
    if (n > g->breadthmax) {
      print(s_etc);
      return;
    }
    if (ischarnode(p)) {
      printfontandchar(p);
    } else {
      switch (type(p)) {
        case hlistnode:
        case vlistnode:
        case unsetnode:
          displaybox(p);
          break;
        case rulenode:
          printesc(s_rule_paren);
          printruledimen(height(p));
          printchar('+');
          printruledimen(depth(p));
          print(s_paren_x);
          printruledimen(width(p));
          break;
        case insnode:
          printesc(s_insert);
          printint(subtype(p));
          print(s_natural_size);
          printscaled(height(p));
          print(s_split_paren);
          printspec(splittopptr(p), 0);
          printchar(',');
          printscaled(depth(p));
          print(s_float_cost);
          printint(floatcost(p));
          nodelistdisplay(insptr(p), '.');
          break;
        case whatsitnode:
          displaywhatsit(p);
          break;
        case gluenode:
          displayglue(p);
          break;
        case kernnode:
          if (subtype(p) != muglue) {
            printesc(s_kern);
            if (subtype(p) != normal) printchar(' ');
            printscaled(width(p));
            if (subtype(p) == acckern) print(s_for_accent);
          } else {
            printesc(s_mkern);
            printscaled(width(p));
            print(s_mu);
          }
          break;
        case mathnode:
          printesc(s_math);
          if (subtype(p) == before)
            print(s_on);
          else
            print(s_off);
          if (width(p) != 0) {
            print(s_surrounded);
            printscaled(width(p));
          }
          break;
        case ligaturenode:
          printfontandchar(p + 1);
          print(s_ligature_paren);
          // The subtype holds two flags for word boundaries: 2 for the left side and 1 for the
          // right. A value of 3 prints a bar on both sides.
          if (subtype(p) > 1) printchar('|');
          g->fontinshortdisplay = font(p + 1);
          shortdisplay(ligptr(p));
          if (subtype(p) & 1) printchar('|');
          printchar(')');
          break;
        case penaltynode:
          printesc(s_penalty_space);
          printint(penalty(p));
          break;
        case discnode:
          printesc(s_discretionary);
          if (replacecount(p) > 0) {
            print(s_replacing);
            printint(replacecount(p));
          }
          nodelistdisplay(prebreak(p), '.');
          // Another prefix character sets the text after the break apart from the text before it,
          // which uses a period.
          appendchar('|');
          shownodelist(postbreak(p));
          flushchar();
          break;
        case marknode:
          printesc(s_mark);
          printmark(markptr(p));
          break;
        case adjustnode:
          printesc(s_vadjust);
          nodelistdisplay(adjustptr(p), '.');
          break;
        case stylenode:
          printstyle(subtype(p));
          break;
        case choicenode:
          printesc(s_mathchoice);
          appendchar('D');
          shownodelist(displaymlist(p));
          flushchar();
          appendchar('T');
          shownodelist(textmlist(p));
          flushchar();
          appendchar('S');
          shownodelist(scriptmlist(p));
          flushchar();
          appendchar('s');
          shownodelist(scriptscriptmlist(p));
          flushchar();
          break;
        case ordnoad: case opnoad: case binnoad: case relnoad: case opennoad: case closenoad:
        case punctnoad: case innernoad: case radicalnoad: case overnoad: case undernoad:
        case vcenternoad: case accentnoad: case leftnoad: case rightnoad:
          displaynoad(p);
          break;
        case fractionnoad:
          displayfraction(p);
          break;
        default:
          print(s_unknown_node_type);
      }
    }
    p = link(p);
  }
}

void showactivities() {
  // The current state is copied into the free slot on top, so the loop treats it like the saved
  // ones.
  g->nest[g->nestptr] = g->curlist;
  printnl(s_empty);
  println();
  for (int p = g->nestptr; p >= 0; --p) {
    const liststaterecord& n = g->nest[p];
    int16_t m = n.modefield;
    memoryword a = n.auxfield;
    printnl(s_hashes_space);
    printmode(m);
    print(s_entered_at_line);
    printint(std::abs(n.mlfield));
    // In horizontal mode the field packs left minimum * 2^22 + right minimum * 2^16 + language.
    // The value 040600000 stands for 2, 3 and language 0, the usual setting, and is not shown.
    if (m == hmode && n.pgfield != 040600000) {
      print(s_language_paren);
      printint(n.pgfield % 0200000);
      print(s_colon_hyphenmin);
      printint(n.pgfield / 020000000);
      printchar(',');
      printint((n.pgfield / 0200000) % 0100);
      printchar(')');
    }
    if (n.mlfield < 0) print(s_output_routine_paren);
    if (p == 0) {
      // The page so far and the recent contributions.
      if (g->pagehead != g->pagetail) {
        printnl(s_current_page);
        if (g->outputactive) print(s_held_over);
        showbox(link(g->pagehead));
        if (g->pagecontents > 0) {
          printnl(s_total_height);
          printtotals();
          printnl(s_goal_height_space);
          printscaled(g->pagesofar[0]);
          pointer r = link(g->pageinshead);
          while (r != g->pageinshead) {
            println();
            printesc(s_insert);
            integer t = subtype(r);
            printint(t);
            print(s_adds);
            // The count register gives the share in thousandths: a height of 10000 and a count of
            // 500 give 10 * 500 = 5000.
            t = xovern(height(r), 1000) * count(t);
            printscaled(t);
            if (type(r) == 1) {  // split_up
              pointer q = g->pagehead;
              t = 0;
              // Counts the insertions of the same class from the start of the page up to the one
              // that would be split, which is itself included.
              do {
                q = link(q);
                if (type(q) == insnode && subtype(q) == subtype(r)) ++t;
              } while (q != info(r + 1));  // broken_ins
              print(s_comma_hash);
              printint(t);
              print(s_might_split);
            }
            r = link(r);
          }
        }
      }
      if (link(g->contribhead) != null) printnl(s_recent_contributions);
    }
    showbox(link(n.headfield));
    // The auxiliary field.
    switch (std::abs(m) / (maxcommand + 1)) {
      // The quotient gives the kind of mode: 0 vertical, 1 horizontal, 2 math. The auxiliary word
      // has a different meaning in each, so it must be read through the matching member.
      case 0:
        printnl(s_prevdepth_space);
        if (a.sc <= ignoredepth)
          print(s_ignored);
        else
          printscaled(a.sc);
        if (n.pgfield != 0) {
          print(s_comma_prevgraf);
          printint(n.pgfield);
          print(s_space_line);
          if (n.pgfield != 1) printchar('s');
        }
        break;
      case 1:
        printnl(s_spacefactor_space);
        printint(a.hh.lh);
        if (m > 0 && a.hh.rh > 0) {
          print(s_current_language);
          printint(a.hh.rh);
        }
        break;
      case 2:
        if (a.i != null) {
          print(s_denominator_of);
          showbox(a.i);
        }
        break;
    }
  }
}

void showbox(pointer p) {
  // The depth is capped below the room left in the pool, because each nested level appends one
  // character there without asking strroom.
  g->depththreshold = intpar(showboxdepthcode);
  g->breadthmax = intpar(showboxbreadthcode);
  if (g->breadthmax <= 0) g->breadthmax = 5;
  // Compared without the sum, which overflows for a depth near 2^31.
  if (g->depththreshold >= g->sz.poolsize - g->poolptr)
    g->depththreshold = g->sz.poolsize - g->poolptr - 1;
  shownodelist(p);
  println();
}

// ---------------------------------------------------------------------
// The log file and the end of a run.

namespace {

constexpr char kLineEnd = '\n';

void writelogchar(char c) {
  // A failed write is only noted, so the run goes on; closefilesandterminate reports it when the
  // log is finished.
  if (!FileIO::WriteChar(g->logfile, c)) g->logwritefailed = true;
}

void writelogstr(std::string_view s) {
  if (!FileIO::WriteStr(g->logfile, s)) g->logwritefailed = true;
}


void writelogline(std::initializer_list<std::string> parts) {
  for (const std::string& p : parts) writelogstr(p);
  writelogchar(kLineEnd);
}

std::string num(int64_t n) { return std::to_string(n); }
const char* plural(bool one) { return one ? "" : "s"; }

void writestatistics() {
  const Sizes& z = g->sz;
  writelogline({" "});
  writelogline({"Here is how much of TeX's memory you used:"});
  writelogline({" ", num(g->strptr - g->initstrptr), " string",
                plural(g->strptr == g->initstrptr + 1), " out of ",
                num(z.maxstrings - g->initstrptr)});
  writelogline({" ", num(g->poolptr - g->initpoolptr), " string characters out of ",
                num(z.poolsize - g->initpoolptr)});
  // Both regions include their end words: lomemmax - memmin + 1 below and memend - himemmin + 1
  // above, hence the 2.
  writelogline({" ", num(g->lomemmax - z.memmin + g->memend - g->himemmin + 2),
                " words of memory out of ", num(g->memend + 1 - z.memmin)});
  writelogline({" ", num(g->cscount), " multiletter control sequences out of ",
                num(z.hashsize)});
  writelogline({" ", num(g->fmemptr), " words of font info for ", num(g->fontptr), " font",
                plural(g->fontptr == 1), ", out of ", num(z.fontmemsize), " for ",
                num(z.fontmax)});
  writelogline({" ", num(g->hyphcount), " hyphenation exception", plural(g->hyphcount == 1),
                " out of ", num(z.hyphsize)});
  // The 6 added to the save stack figure is the reserve kept by checkfullsavestack.
  writelogline({" ", num(g->maxinstack), "i,", num(g->maxneststack), "n,",
                num(g->maxparamstack), "p,", num(g->maxbufstack + 1), "b,",
                num(g->maxsavestack + 6), "s stack positions out of ", num(z.stacksize), "i,",
                num(z.nestsize), "n,", num(z.paramsize), "p,", num(z.bufsize), "b,",
                num(z.savesize), "s"});
}

}  // namespace

void openlogfile() {
  int16_t oldsetting = g->selector;
  if (g->jobname == 0) g->jobname = s_texput;
  TeXSyntax::packjobname(s_dot_log);
  // The log replaces an earlier one only when it is complete, as every
  // other output does.
  while (!(g->logfile = FileIO::OpenOutput(g->nameoffile.data(), KxExtras::currVol, KxExtras::currDir,
                                           KxExtras::textcreator, Platform::FourCC("TEXT")))) {
    // Without a log the question can go only to the terminal; the new name is then tried until a
    // file opens.
    g->selector = termonly;
    TeXSyntax::promptfilename(s_transcript_file_name, s_dot_log);
  }
  g->logwritefailed = false;
  g->logname = TeXSyntax::amakenamestring();
  // The heading is for the log alone. The selector as it was at the call is put back, adjusted, at
  // the end.
  g->selector = logonly;
  g->logopened = true;
  writelogstr("This is TeX, Version 3.14159");
  slowprint(g->formatident);
  print(s_two_blanks);
  printint(intpar(daycode));
  printchar(' ');
  static const char months[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
  integer m = intpar(monthcode);
  // A month out of range would index outside the table, so January is used. For March, k runs from
  // 6 to 8 and gives MAR.
  if (m < 1 || m > 12) m = 1;
  for (int k = 3 * m - 3; k < 3 * m; ++k) writelogchar(months[k]);
  printchar(' ');
  printint(intpar(yearcode));
  printchar(' ');
  // The time is kept in minutes since midnight: 754 prints as 12:34.
  printtwo(intpar(timecode) / 60);
  printchar(':');
  printtwo(intpar(timecode) % 60);
  // Stores the current level, so that entry 0 read below is valid even when it is the only one.
  g->inputstack[g->inputptr] = g->curinput;
  printnl(s_double_star);
  integer l = g->inputstack[0].limitfield;
  if (g->buffer[l] == endlinechar()) --l;
  // The first line as it was typed: a file name's letters are bytes
  // from 0x80 on, shown as they are.
  for (integer k = 1; k <= l; ++k) {
    if (g->buffer[k] >= 0x80)
      printchar(g->buffer[k]);
    else
      print(g->buffer[k]);
  }
  println();
  // Two higher means the same destination with the log added: termonly becomes termandlog.
  g->selector = int16_t(oldsetting + 2);
}

void finalcleanup() {
  // Taken at once, because the calls below may change curchr. At the end, 1 asks for a format to
  // be dumped.
  halfword c = g->curchr;
  if (g->jobname == 0) openlogfile();
  while (g->inputptr > 0) {
    if (state() == tokenlist)
      TeXSyntax::endtokenlist();
    else
      TeXSyntax::endfilereading();
  }
  while (g->openparens > 0) {
    print(s_space_close_paren);
    --g->openparens;
  }
  if (g->curlevel > levelone) {
    printnl('(');
    printesc(s_end_occurred);
    print(s_inside_group_at_level);
    printint(g->curlevel - levelone);
    printchar(')');
  }
  while (g->condptr != null) {
    printnl('(');
    printesc(s_end_occurred);
    print(s_when);
    printcmdchr(iftest, g->curif);
    if (g->ifline != 0) {
      print(s_on_line);
      printint(g->ifline);
    }
    print(s_was_incomplete);
    // Each node holds the line and kind of the enclosing conditional, so they are fetched before
    // the node is freed, and the loop reports from the innermost outwards.
    g->ifline = g->mem[g->condptr + 1].i;
    g->curif = subtype(g->condptr);
    g->tempptr = g->condptr;
    g->condptr = link(g->condptr);
    freenode(g->tempptr, TeXSyntax::ifnodesize);
  }
  if (g->history != spotless &&
      (g->history == warningissued || g->interaction < errorstopmode) &&
      g->selector == termandlog) {
    // The hint to read the transcript has no place in the transcript itself, so the log is
    // switched off for this one line.
    g->selector = termonly;
    // Tracing or warnings that went only to the log are no error.
    printnl(g->history == warningissued ? s_see_transcript_more : s_see_transcript);
    g->selector = termandlog;
  }
  if (c == 1) {
    if (g->INITEX) {
      // The marks are freed before the memory is written, so that their token lists do not remain
      // in the format.
      for (pointer& m : g->curmark)
        if (m != null) deletetokenref(m);
      TeXFMT::storefmtfile();
    } else {
      printnl(s_dump_only_initex);
    }
  }
}

void closefilesandterminate() {
  for (int k = 1; k <= g->inopen; ++k) {
    if (g->inputfile[k]) FileIO::Close(g->inputfile[k]);
    g->inputfile[k] = nullptr;
  }
  for (int k = 0; k < 16; ++k) {
    if (g->readopen[k] != TeXSyntax::closed) {
      FileIO::Close(g->readfile[k]);
      g->readopen[k] = TeXSyntax::closed;
    }
  }
  for (int k = 0; k < 16; ++k)
    if (g->writeopen[k]) TeXDVI::closewritefile(k);
  // The statistics have to be written while the log is still open, before it is committed below.
  if (intpar(tracingstatscode) > 0 && g->logopened) writestatistics();
  TeXDVI::closedvifile();
  if (g->logopened) {
    endbytes(logonly);
    writelogchar(kLineEnd);
    // Commit is called even after a failed write, but the log counts as written only if both went
    // well.
    bool failedBefore = g->logwritefailed;
    bool written = SafeOutput::Commit(g->logfile) && !failedBefore;
    if (!written) g->history = fatalerrorstop;
    // Undoes the 2 added by openlogfile, as the log can take no more output; what follows goes to
    // the terminal or nowhere.
    g->selector -= 2;
    if (g->selector == termonly) {
      if (written) {
        printnl(s_transcript_written_on);
      } else {
        printnl(s_transcript_not_written);
      }
      printname(g->logname);
      printchar('.');
      println();
    }
  }
}

}  // namespace TeXProcs
