#include "metafont/MFBaseCheck.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "metafont/MFCommands.h"
#include "metafont/MFDependencies.h"
#include "metafont/MFEdges.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFHash.h"
#include "metafont/MFMemory.h"
#include "metafont/MFPaths.h"
#include "metafont/MFPens.h"
#include "metafont/MFTokens.h"
#include "metafont/MFVariables.h"

namespace MFBaseCheck {

namespace {

using MFGlobals::g;
using MFGlobals::halfword;
using MFMemory::info;
using MFMemory::link;
using MFMemory::nametype;
using MFMemory::null;
using MFMemory::type;
using MFMemory::value;
namespace C = MFCommands;
namespace V = MFVariables;

struct Damaged {};

void require(bool ok) {
  if (!ok) throw Damaged{};
}

// Nested structures deeper than this are not what a program makes.
constexpr int kMaxNesting = 1000;

// What a word of memory is to the check: the free lists must not share a
// word with anything in use, or the next allocation would overwrite it.
enum Word : uint8_t { unseen, freeword, inuse };

class Check {
 public:
  Check() : steps_(int64_t(g->memend) + 1), words_(size_t(g->memend) + 1, unseen) {
    for (const MFHash::Primitive& p : MFHash::Primitives()) primitives_.insert({p.command, p.modifier});
    // The frozen loop repetition that ends every loop text.
    primitives_.insert({C::repeatloop, null});
  }

  void run() {
    checkavail();
    markfreenodes();
    for (halfword p = 1; p <= MFGlobals::hashtop; ++p) checkequivalent(p);
    for (int32_t k = 1; k <= g->intptr; ++k) require(g->intname[size_t(k)] < g->strptr);
    checkdependents();
  }

 private:
  // Words p .. p + size - 1 of variable-size memory, above the fixed nodes
  // and outside the free nodes.
  bool lo(halfword p, int32_t size) const {
    if (p <= MFMemory::lomemstatmax || p > g->lomemmax - size + 1) return false;
    for (halfword k = p; k < p + size; ++k)
      if (words_[size_t(k)] == freeword) return false;
    return true;
  }
  bool hi(halfword p) const { return p >= g->himemmin && p < MFMemory::himemstatmin(); }
  // A one-word node in use by one list only: not free, not in another list.
  void claim(halfword p) {
    require(hi(p) && words_[size_t(p)] == unseen);
    words_[size_t(p)] = inuse;
  }
  bool isstring(int32_t s) const { return s >= 0 && s < g->strptr; }
  bool issymbol(int32_t p) const { return p >= 1 && p <= MFGlobals::hashtop; }
  // Counts one step of a list walk: no list is longer than memory.
  void step(int64_t& n) const { require(++n <= steps_); }

  // The free one-word nodes: a list that ends, each node once.
  void checkavail() {
    for (halfword p = g->avail; p != null; p = link(p)) {
      require(hi(p) && words_[size_t(p)] == unseen);
      words_[size_t(p)] = freeword;
    }
  }

  // The free variable-size nodes, whose ring the loader has checked.
  void markfreenodes() {
    halfword q = g->rover;
    do {
      for (halfword k = q; k < q + MFMemory::nodesize(q); ++k) words_[size_t(k)] = freeword;
      q = MFMemory::rlink(q);
    } while (q != g->rover);
  }

  void checkequivalent(halfword p) {
    int32_t t = MFHash::eqtype(p) % C::outertag;
    halfword e = MFHash::equiv(p);
    switch (t) {
      case C::tagtoken:
        // The frozen symbol of a bad `vardef' owns a fixed node.
        if (p == MFHash::frozenbadvardef) require(e == MFMemory::badvardef);
        else if (e != null) checkvariable(e, p);
        return;
      case C::definedmacro: checkmacro(e, 0, 0); return;
      case C::secondaryprimarymacro:
      case C::tertiarysecondarymacro:
      case C::expressiontertiarymacro: checkmacro(e, 2, 0); return;
      case C::internalquantity: require(e >= 1 && e <= g->intptr); return;
      case C::leftdelimiter:
      case C::rightdelimiter: require(e >= 0 && e <= MFGlobals::hashtop); return;
      default:
        // Every other command comes from a primitive, directly or by `let`.
        require(primitives_.count({t, e}) == 1);
    }
  }

  // A macro: its token list with the reference count at p, the kinds of
  // its delimited parameters, the kind of macro, then its body of one-word
  // symbolic tokens (symbols and parameters), numeric and string tokens
  // and capsules in variable-size memory. `given` parameters come before
  // those the list declares (the suffixes of a vardef, the operands of a
  // primarydef); every parameter of the body is one of them, since a call
  // puts just that many on the parameter stack. A list that several
  // symbols share (by `let`) is checked once.
  void checkmacro(halfword p, int32_t given, int nesting) {
    require(nesting <= kMaxNesting);
    auto seen = macros_.find(p);
    if (seen != macros_.end()) {
      require(seen->second == given);
      return;
    }
    macros_[p] = given;
    claim(p);
    int64_t n = 0;
    int32_t params = given;
    halfword q = link(p);
    for (;; q = link(q)) {
      claim(q);
      if (info(q) < C::exprbase) break;
      require(info(q) < C::textbase + MFTokens::paramsize);
      ++params;
    }
    int32_t kind = info(q);
    require(kind >= C::generalmacro && kind <= C::textmacro);
    params += kind == C::generalmacro ? 0 : kind == C::ofmacro ? 2 : 1;
    require(params <= MFTokens::paramsize);
    for (q = link(q); q != null; q = link(q)) {
      step(n);
      if (q >= g->himemmin) {
        claim(q);
        int32_t s = info(q);
        require(s >= 0 && s < C::textbase + MFTokens::paramsize);
        if (s >= C::exprbase) require((s - C::exprbase) % MFTokens::paramsize < params);
        continue;
      }
      require(lo(q, V::valuenodesize));
      if (nametype(q) == C::token) {
        require(type(q) == C::known || (type(q) == C::stringtype && isstring(value(q))));
      } else {
        require(nametype(q) == C::capsule);
        checkvalue(q, nesting + 1);
      }
    }
  }

  // The root of the variable of symbol s.
  void checkvariable(halfword p, halfword s) {
    require(lo(p, V::valuenodesize) && nametype(p) == V::root && link(p) == s);
    checkvalue(p, 0);
  }

  // A node that holds a value: its type and what the value points to.
  void checkvalue(halfword p, int nesting) {
    require(nesting <= kMaxNesting);
    int32_t t = type(p);
    switch (t) {
      case C::undefined:
      case C::vacuous:
      case C::numerictype:
      case C::known:
      case C::independent: return;
      case C::booleantype: require(value(p) == C::truecode || value(p) == C::falsecode); return;
      case C::stringtype: require(isstring(value(p))); return;
      case C::unknownboolean:
      case C::unknownstring:
      case C::unknownpen:
      case C::unknownpath:
      case C::unknownpicture: checkring(p, t); return;
      case C::pentype: checkpen(value(p)); return;
      case C::futurepen:
      case C::pathtype: checkpath(value(p)); return;
      case C::picturetype: checkedges(value(p)); return;
      case C::pairtype:
      case C::transformtype: checkbignode(value(p), V::bignodesize(t), nesting); return;
      case C::dependent:
      case C::protodependent: checkdeplist(V::deplist(p)); return;
      case C::structured: checkstructure(p, nesting); return;
      case C::unsuffixedmacro: checkmacro(value(p), 2, nesting + 1); return;
      case C::suffixedmacro: checkmacro(value(p), 3, nesting + 1); return;
      default: require(false);
    }
  }

  // Unknowns known to be equal form a ring of nodes of their type; one
  // that was never equated has none.
  void checkring(halfword p, int32_t t) {
    if (value(p) == null) return;
    int64_t n = 0;
    halfword q = p;
    do {
      step(n);
      q = value(q);
      require(lo(q, V::valuenodesize) && type(q) == t);
    } while (q != p);
  }

  // The parts of a pair or transform; a declared one has none yet.
  void checkbignode(halfword q, int32_t size, int nesting) {
    if (q == null) return;
    require(lo(q, size));
    for (int32_t k = 0; k < size; k += 2) {
      int32_t t = type(q + k);
      require(t == C::known || t == C::independent || t == C::dependent ||
              t == C::protodependent || t == C::numerictype);
      checkvalue(q + k, nesting + 1);
    }
  }

  // Terms of a dependency list up to the constant term (no variable).
  void checkdeplist(halfword q) {
    int64_t n = 0;
    for (;;) {
      step(n);
      require(lo(q, MFDependencies::depnodesize));
      if (info(q) == null) return;
      require(lo(info(q), V::valuenodesize));
      q = link(q);
    }
  }

  // The ring of dependent variables from the fixed head: each a value node
  // of a dependent type whose list's constant term links to the next one,
  // back to the head; each one's link back (to the constant term before
  // it, or the head) stays inside memory, as solving equations writes
  // through it.
  void checkdependents() {
    const halfword head = MFMemory::dephead;
    auto back = [&](halfword p) { return p == head || lo(p, MFDependencies::depnodesize); };
    require(back(V::prevdep(head)));
    int64_t n = 0;
    for (halfword q = link(head); q != head;) {
      step(n);
      require(lo(q, V::valuenodesize) && (type(q) == C::dependent || type(q) == C::protodependent));
      require(back(V::prevdep(q)));
      halfword last = V::deplist(q);
      for (;;) {
        step(n);
        require(lo(last, MFDependencies::depnodesize));
        if (info(last) == null) break;
        require(lo(info(last), V::valuenodesize));
        last = link(last);
      }
      q = link(last);
    }
  }

  // A structured variable's own value, its attributes in rising order up
  // to the end marker, and its subscripts up to its collective attribute.
  void checkstructure(halfword p, int nesting) {
    halfword a = V::attrhead(p);
    require(lo(a, V::valuenodesize) && nametype(a) == V::structuredroot);
    // The head holds the value of the variable itself (`x' beside `x.a').
    checkvalue(a, nesting + 1);
    int64_t n = 0;
    int32_t last = -1;
    for (halfword q = link(a); q != MFMemory::endattr; q = link(q)) {
      step(n);
      require(lo(q, V::attrnodesize) && nametype(q) == V::attr && V::parent(q) == p);
      require(V::attrloc(q) > last && V::attrloc(q) <= MFGlobals::hashtop);
      last = V::attrloc(q);
      checkvalue(q, nesting + 1);
    }
    halfword q = V::subscrhead(p);
    for (;;) {
      step(n);
      require(lo(q, V::subscrnodesize));
      if (nametype(q) == V::attr) break;
      require(nametype(q) == V::subscr);
      checkvalue(q, nesting + 1);
      q = link(q);
    }
    require(V::attrloc(q) == 0 && V::parent(q) == p);
  }

  // A cyclic path: knots in variable-size memory with their kinds.
  void checkpath(halfword p) {
    int64_t n = 0;
    halfword q = p;
    do {
      step(n);
      require(lo(q, MFPaths::knotnodesize));
      require(MFPaths::lefttype(q) <= MFPaths::endcycle && MFPaths::righttype(q) <= MFPaths::endcycle);
      q = link(q);
    } while (q != p);
  }

  // The null pen, or a header whose eight octants are rings of offsets.
  void checkpen(halfword p) {
    if (p == MFMemory::nullpen) return;
    require(lo(p, MFPens::pennodesize));
    for (int32_t k = 1; k <= 8; ++k) {
      require(info(p + k) >= 0);
      halfword w = link(p + k);
      int64_t n = 0;
      halfword q = w;
      do {
        step(n);
        require(lo(q, MFPens::coordnodesize) && lo(MFPens::knil(q), MFPens::coordnodesize));
        q = link(q);
      } while (q != w);
    }
  }

  // The rows of a picture, a ring through its header, each with a sorted
  // list of one-word edges up to the sentinel and an unsorted one.
  void checkedges(halfword h) {
    require(lo(h, MFEdges::edgeheadersize));
    int64_t n = 0;
    halfword last = h;
    for (halfword r = link(h); r != h; r = link(r)) {
      step(n);
      require(lo(r, MFEdges::rownodesize) && MFEdges::knil(r) == last);
      last = r;
      for (halfword e = MFEdges::sorted(r); e != MFMemory::sentinel(); e = link(e)) {
        step(n);
        claim(e);
      }
      for (halfword e = MFEdges::unsorted(r); e > MFEdges::void_; e = link(e)) {
        step(n);
        claim(e);
      }
    }
    require(MFEdges::knil(h) == last);
    require(MFEdges::nrover(h) == h || lo(MFEdges::nrover(h), MFEdges::rownodesize));
  }

  int64_t steps_;
  std::vector<Word> words_;
  std::set<std::pair<int32_t, int32_t>> primitives_;
  std::map<halfword, int32_t> macros_;  // checked macros, by their given parameters
};

}  // namespace

bool Sound() {
  try {
    Check().run();
    return true;
  } catch (const Damaged&) {
    return false;
  }
}

}  // namespace MFBaseCheck
