/*
 * Manages the trees of variables behind symbolic tokens, the save stack and the storage of the
 * current expression. The equiv of a tag token leads to a root node; findvariable follows a suffix
 * list down from it, and newstructure turns plain nodes into structured ones with an attribute
 * list and a subscript list. Trees are taken down by flushbelowvariable, which relies on
 * recyclevalue to release what a node holds. savevariable and saveinternal push entries at
 * g->saveptr, and unsave pops them down to the marker of the group. stashcurexp and unstashcurexp
 * move the current expression into a capsule and back.
 */
#include "metafont/MFVariables.h"

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFDependencies.h"
#include "metafont/MFEdges.h"
#include "metafont/MFHash.h"
#include "metafont/MFPaths.h"
#include "metafont/MFPens.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFTokens.h"

namespace MFVariables {

namespace {

namespace C = MFCommands;
namespace S = MFPool::S;
using MFMemory::freenode;
using MFMemory::getnode;
using MFMemory::info;
using MFMemory::link;
using MFMemory::nametype;
using MFMemory::null;
using MFMemory::type;
using MFMemory::value;

constexpr int32_t kSaveNodeSize = 2;
constexpr int32_t kTracingRestores = 8;
constexpr int32_t kTracingCapsules = 3;
constexpr halfword kVoid = MFTokens::voidlink;

// The word holding subscrhead is used as if it were a list node, so inserting or removing the
// first subscript needs no special case.
halfword subscrheadloc(halfword p) { return p + 1; }
MFGlobals::memoryword& savedequiv(halfword p) { return g->mem[p + 1]; }

// A null count means that this is the last reference, so the pen itself is released.
void DeletePenRef(halfword p) {
  if (info(p) == null) MFPens::tosspen(p);
  else --info(p);
}

void RecycleDependencyList(halfword p) {
  halfword q = deplist(p);
  while (info(q) != null) q = link(q);
  // Dependency lists are chained: the link of the constant term leads to the next dependent
  // variable. The neighbours are joined first, then the tail is cut so that flushnodelist stops at
  // the end of this list.
  link(prevdep(p)) = link(q);
  prevdep(link(q)) = prevdep(p);
  link(q) = null;
  MFMemory::flushnodelist(deplist(p));
}

void RestoreDiagnostic(strnumber name, bool withValue, scaled v) {
  MFPrint::begindiagnostic();
  MFPrint::printnl(S::restoring);
  MFPrint::slowprint(name);
  if (withValue) {
    MFPrint::printchar('=');
    MFPrint::printscaled(v);
  }
  MFPrint::printchar('}');
  MFPrint::enddiagnostic(false);
}

// Makes a new node of a subscript or attribute list between r and s.
halfword NewListNode(halfword r, halfword s, int32_t nameType) {
  halfword q = getnode(attrnodesize);
  link(r) = q;
  link(q) = s;
  nametype(q) = uint16_t(nameType);
  type(q) = C::undefined;
  return q;
}

// Finds or makes the attribute n in the list of structured node owner.
halfword AttributeOf(halfword owner, halfword n) {
  halfword r, s = attrhead(owner);
  // The list is sorted by attrloc, and endattr at its end must compare high enough to stop the
  // search. The head is stepped over without a comparison, since it holds the value of the
  // variable without a further suffix.
  do {
    r = s;
    s = link(s);
  } while (n > attrloc(s));
  if (n == attrloc(s)) return s;
  halfword q = NewListNode(r, s, attr);
  attrloc(q) = n;
  parent(q) = owner;
  return q;
}

}  // namespace

int32_t bignodesize(int32_t t) { return t == C::transformtype ? transformnodesize : pairnodesize; }

// For these types curexp points to a value node; for others it holds the value directly.
// flushcurexp, stashcurexp and unstashcurexp must agree on this to free the right nodes.
bool iscapsuletype(int32_t t) {
  switch (t) {
    case C::unknownboolean:
    case C::unknownstring:
    case C::unknownpen:
    case C::unknownpath:
    case C::unknownpicture:
    case C::transformtype:
    case C::pairtype:
    case C::dependent:
    case C::protodependent:
    case C::independent: return true;
    default: return false;
  }
}

halfword newroot(halfword x) {
  halfword p = getnode(valuenodesize);
  type(p) = C::undefined;
  nametype(p) = root;
  link(p) = x;
  MFHash::equiv(x) = p;
  return p;
}

// p must already have its pair or transform type, which sets the block size. Each two-word part
// starts as an independent variable with its own serial number, and its nametype records its
// position: offset 4 gives xpartsector + 2.
void initbignode(halfword p) {
  int32_t s = bignodesize(type(p));
  halfword q = getnode(s);
  do {
    s -= 2;
    g->serialno += serialincrement;
    type(q + s) = C::independent;
    value(q + s) = g->serialno;
    nametype(q + s) = uint16_t(s / 2 + xpartsector);
    link(q + s) = null;
  } while (s != 0);
  // The first part links back to the owner, which interesting uses to get from a part to its big
  // node. This must follow the loop, which clears that link.
  link(q) = p;
  value(p) = q;
}

// Puts a new structured node r in the place of p and keeps p as the head of its attribute list, so
// a value already stored in p survives. A caller that held p as the variable must go on with the
// returned node.
halfword newstructure(halfword p) {
  halfword q, r = null;
  switch (nametype(p)) {
    case root:
      q = link(p);
      r = getnode(valuenodesize);
      MFHash::equiv(q) = r;
      break;
    case subscr:
      // A subscript node does not record its owner, but its list runs on into an attribute node
      // that does. From the owner the list is scanned again to find the node before p.
      q = p;
      do q = link(q);
      while (nametype(q) != attr);
      q = parent(q);
      r = subscrheadloc(q);
      do {
        q = r;
        r = link(r);
      } while (r != p);
      r = getnode(subscrnodesize);
      link(q) = r;
      subscript(r) = subscript(p);
      break;
    case attr:
      q = parent(p);
      r = attrhead(q);
      do {
        q = r;
        r = link(r);
      } while (r != p);
      r = getnode(attrnodesize);
      link(q) = r;
      g->mem[r + 2] = g->mem[p + 2];
      // Attribute 0 stands for all subscripts and also ends the subscript list of the owner, so a
      // second link has to be turned from p to r.
      if (attrloc(p) == 0) {
        q = subscrheadloc(parent(p));
        while (link(q) != p) q = link(q);
        link(q) = r;
      }
      break;
    default: MFPrint::confusion(S::structword);
  }
  link(r) = link(p);
  type(r) = C::structured;
  nametype(r) = nametype(p);
  attrhead(r) = p;
  nametype(p) = structuredroot;
  // This attribute 0 node serves both lists: it follows p among the attributes and ends the still
  // empty subscript list.
  q = getnode(attrnodesize);
  link(p) = q;
  subscrhead(r) = q;
  parent(q) = r;
  type(q) = C::undefined;
  nametype(q) = attr;
  link(q) = MFMemory::endattr;
  attrloc(q) = 0;
  return r;
}

// Descends with two nodes: p follows the actual subscripts and pp the collective ones, so at x[3]
// pp stands at x[] and knows the declared type. They are the same node until the first subscript.
// Missing nodes are created on the way. The result is null if the token is not a tag or if pp
// meets a type beyond structured.
halfword findvariable(halfword t) {
  halfword p = info(t);
  t = link(t);
  if (MFHash::eqtype(p) % C::outertag != C::tagtoken) return null;
  if (MFHash::equiv(p) == null) newroot(p);
  p = MFHash::equiv(p);
  halfword pp = p;
  while (t != null) {
    if (type(pp) != C::structured) {
      if (type(pp) > C::structured) return null;
      halfword ss = newstructure(pp);
      // newstructure has replaced the node, so p must move too while both still coincide.
      if (p == pp) p = ss;
      pp = ss;
    }
    if (type(p) != C::structured) p = newstructure(p);
    // A token below himemmin is a multi-word node and carries a numeric subscript; one above it is
    // a symbolic suffix.
    if (t < g->himemmin) {
      int32_t n = value(t);
      pp = link(attrhead(pp));
      halfword q = link(attrhead(p));
      MFGlobals::memoryword saveword = g->mem[q + 2];
      // The attribute 0 node that ends the list is made a sentinel, so the search stops for any n.
      // With subscripts 1 and 5 present, n = 3 stops at 5 and is inserted between them. The field
      // shares a word with data of that node, hence the save and the restore below.
      subscript(q) = MFArith::elgordo;
      halfword r, s = subscrheadloc(p);
      do {
        r = s;
        s = link(s);
      } while (n > subscript(s));
      if (n == subscript(s)) {
        p = s;
      } else {
        p = NewListNode(r, s, subscr);
        subscript(p) = n;
      }
      g->mem[q + 2] = saveword;
    } else {
      halfword n = info(t);
      halfword ss = AttributeOf(pp, n);
      if (p == pp) {
        p = pp = ss;
      } else {
        pp = ss;
        p = AttributeOf(p, n);
      }
    }
    t = link(t);
  }
  if (type(pp) >= C::structured) {
    if (type(pp) == C::structured) pp = attrhead(pp);
    else return null;
  }
  if (type(p) == C::structured) p = attrhead(p);
  // A node without a type takes that of its collective form: if x[] was declared a pair, x[3]
  // becomes a pair with a null value. If that form has no type either, both become numeric.
  if (type(p) == C::undefined) {
    if (type(pp) == C::undefined) {
      type(pp) = C::numerictype;
      value(pp) = null;
    }
    type(p) = type(pp);
    value(p) = null;
  }
  return p;
}

// Releases everything below p but not p itself, which the caller frees or keeps.
void flushbelowvariable(halfword p) {
  if (type(p) != C::structured) {
    recyclevalue(p);
    return;
  }
  halfword q = subscrhead(p);
  // The subscript list runs into the attribute 0 node. Stopping there leaves that node to the
  // attribute loop, which would otherwise free it a second time.
  while (nametype(q) == subscr) {
    flushbelowvariable(q);
    halfword r = q;
    q = link(q);
    freenode(r, subscrnodesize);
  }
  halfword r = attrhead(p);
  q = link(r);
  recyclevalue(r);
  // The head is the node that stood here before newstructure, so its size follows from the kind of
  // p.
  freenode(r, nametype(p) <= savedroot ? valuenodesize : subscrnodesize);
  do {
    flushbelowvariable(q);
    r = q;
    q = link(q);
    freenode(r, attrnodesize);
  } while (q != MFMemory::endattr);
  type(p) = C::undefined;
}

// When saving, the old meaning lives on in a save node, so a macro keeps its reference and a
// variable tree is just marked savedroot. Otherwise they are released. In both cases the symbol
// ends up undefined.
void clearsymbol(halfword p, bool saving) {
  halfword q = MFHash::equiv(p);
  switch (MFHash::eqtype(p) % C::outertag) {
    case C::definedmacro:
    case C::secondaryprimarymacro:
    case C::tertiarysecondarymacro:
    case C::expressiontertiarymacro:
      if (!saving) MFTokens::deletemacref(q);
      break;
    case C::tagtoken:
      if (q != null) {
        if (saving) {
          nametype(q) = savedroot;
        } else {
          flushbelowvariable(q);
          freenode(q, valuenodesize);
        }
      }
      break;
    default: break;
  }
  g->eqtb[size_t(p)] = g->eqtb[size_t(MFHash::frozenundefined)];
}

// Follows the suffixes t down from p and gives up quietly where the variable does not exist.
// Suffix 0 means every subscript: the rest of t is applied to each subscript node, then to the
// attribute 0 node as well.
void flushvariable(halfword p, halfword t, bool discardsuffixes) {
  while (t != null) {
    if (type(p) != C::structured) return;
    halfword n = info(t);
    t = link(t);
    if (n == 0) {
      halfword r = subscrheadloc(p);
      halfword q = link(r);
      while (nametype(q) == subscr) {
        flushvariable(q, t, discardsuffixes);
        // A node that was the target and has nothing below it is unlinked, and r stays put because
        // its link already leads to the next one. A node that is still structured must remain for
        // its suffixes.
        if (t == null && type(q) != C::structured) {
          link(r) = link(q);
          freenode(q, subscrnodesize);
        } else {
          r = q;
        }
        q = link(r);
      }
    }
    p = attrhead(p);
    do p = link(p);
    while (attrloc(p) < n);
    if (attrloc(p) != n) return;
  }
  if (discardsuffixes) {
    flushbelowvariable(p);
  } else {
    if (type(p) == C::structured) p = attrhead(p);
    recyclevalue(p);
  }
}

// Outside a group saveptr is null, so nothing is pushed and the old meaning is discarded for good.
void savevariable(halfword q) {
  if (g->saveptr != null) {
    halfword p = getnode(kSaveNodeSize);
    info(p) = q;
    link(p) = g->saveptr;
    savedequiv(p).hh = {g->eqtb[size_t(q)].rh, g->eqtb[size_t(q)].lh};
    g->saveptr = p;
  }
  clearsymbol(q, g->saveptr != null);
}

void saveinternal(halfword q) {
  if (g->saveptr == null) return;
  halfword p = getnode(kSaveNodeSize);
  // Adding hashtop sets internal quantities apart from symbols: number 5 is stored as hashtop + 5,
  // and unsave subtracts it again.
  info(p) = MFGlobals::hashtop + q;
  link(p) = g->saveptr;
  value(p) = g->internal[size_t(q)];
  g->saveptr = p;
}

// Pops entries newest first, so something saved twice in one group ends with the value it had
// before the group. The entry with info 0 marks the start of the group and must exist; it is a
// one-word node and goes back through freeavail.
void unsave() {
  while (info(g->saveptr) != 0) {
    halfword q = info(g->saveptr);
    if (q > MFGlobals::hashtop) {
      int32_t k = q - MFGlobals::hashtop;
      if (g->internal[kTracingRestores] > 0)
        RestoreDiagnostic(g->intname[size_t(k)], true, value(g->saveptr));
      g->internal[size_t(k)] = value(g->saveptr);
    } else {
      if (g->internal[kTracingRestores] > 0) RestoreDiagnostic(MFHash::text(q), false, 0);
      // The meaning given inside the group is released before the saved one overwrites the table
      // entry. A restored variable tree then loses its savedroot mark.
      clearsymbol(q, false);
      g->eqtb[size_t(q)] = {savedequiv(g->saveptr).hh.rh, savedequiv(g->saveptr).hh.lh};
      if (MFHash::eqtype(q) % C::outertag == C::tagtoken) {
        halfword p = MFHash::equiv(q);
        if (p != null) nametype(p) = root;
      }
    }
    halfword p = link(g->saveptr);
    freenode(g->saveptr, kSaveNodeSize);
    g->saveptr = p;
  }
  halfword p = link(g->saveptr);
  MFMemory::freeavail(g->saveptr);
  g->saveptr = p;
}

// Releases what p holds according to its type and leaves p allocated but undefined. A pair or
// transform recycles its parts before its block is freed; a null value means that no block was
// made.
void recyclevalue(halfword p) {
  int32_t t = type(p);
  int32_t v = t < C::dependent ? value(p) : 0;
  switch (t) {
    case C::unknownboolean:
    case C::unknownstring:
    case C::unknownpen:
    case C::unknownpath:
    case C::unknownpicture: MFDependencies::ringdelete(p); break;
    case C::stringtype: MFPrint::deletestrref(v); break;
    case C::pentype: DeletePenRef(v); break;
    case C::pathtype:
    case C::futurepen: MFPaths::tossknotlist(v); break;
    case C::picturetype: MFEdges::tossedges(v); break;
    case C::pairtype:
    case C::transformtype:
      if (v != null) {
        halfword q = v + bignodesize(t);
        do {
          q -= 2;
          recyclevalue(q);
        } while (q != v);
        freenode(v, bignodesize(t));
      }
      break;
    case C::dependent:
    case C::protodependent: RecycleDependencyList(p); break;
    case C::independent: MFDependencies::dropindependent(p); break;
    case C::tokenlist:
    case C::structured: MFPrint::confusion(S::recycleword);
    case C::unsuffixedmacro:
    case C::suffixedmacro: MFTokens::deletemacref(value(p)); break;
    default: break;
  }
  type(p) = C::undefined;
}

// Capsule types give up both their value and their node, the others just the value. Afterwards the
// current expression is the known number v.
void flushcurexp(int32_t v) {
  if (iscapsuletype(g->curtype)) {
    recyclevalue(g->curexp);
    freenode(g->curexp, valuenodesize);
  } else {
    switch (g->curtype) {
      case C::pentype: DeletePenRef(g->curexp); break;
      case C::stringtype: MFPrint::deletestrref(g->curexp); break;
      case C::futurepen:
      case C::pathtype: MFPaths::tossknotlist(g->curexp); break;
      case C::picturetype: MFEdges::tossedges(g->curexp); break;
      default: break;
    }
  }
  g->curtype = C::known;
  g->curexp = v;
}

halfword stashcurexp() {
  halfword p;
  if (iscapsuletype(g->curtype)) {
    p = g->curexp;
  } else {
    p = getnode(valuenodesize);
    nametype(p) = C::capsule;
    type(p) = uint16_t(g->curtype);
    value(p) = g->curexp;
  }
  // Ownership has passed to the returned node. Marking the current expression vacuous keeps a
  // later flush from releasing the same value again.
  g->curtype = C::vacuous;
  link(p) = kVoid;
  return p;
}

// Overwrites the current expression without releasing it, so the caller must have stashed or
// flushed it before. For types outside iscapsuletype the node p is freed and must not be used
// again.
void unstashcurexp(halfword p) {
  g->curtype = type(p);
  if (iscapsuletype(g->curtype)) {
    g->curexp = p;
  } else {
    g->curexp = value(p);
    freenode(p, valuenodesize);
  }
}

// Maps a type to that of an unknown of the same kind: futurepen gives unknownpen, and the four
// numeric states give numerictype. Pairs and transforms stay as they are.
int32_t undtype(halfword p) {
  switch (type(p)) {
    case C::undefined:
    case C::vacuous: return C::undefined;
    case C::booleantype:
    case C::unknownboolean: return C::unknownboolean;
    case C::stringtype:
    case C::unknownstring: return C::unknownstring;
    case C::pentype:
    case C::unknownpen:
    case C::futurepen: return C::unknownpen;
    case C::pathtype:
    case C::unknownpath: return C::unknownpath;
    case C::picturetype:
    case C::unknownpicture: return C::unknownpicture;
    case C::known:
    case C::dependent:
    case C::protodependent:
    case C::independent: return C::numerictype;
    default: return type(p);
  }
}

bool interesting(halfword p) {
  if (g->internal[kTracingCapsules] > 0) return true;
  int32_t t = nametype(p);
  // A part is judged by its owner. The part with nametype xpartsector + 5 steps back 10 words to
  // the first part, whose link leads to the big node.
  if (t >= xpartsector && t != C::capsule) t = nametype(link(p - 2 * (t - xpartsector)));
  return t != C::capsule;
}

}  // namespace MFVariables
