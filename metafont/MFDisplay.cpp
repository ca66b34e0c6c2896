/*
 * Prints values, types, operators and variable names for messages and traces. printexp dispatches
 * on the type of a node, or of the current expression, which it stashes in a node and restores
 * afterwards; names go through printvariablename and linear forms through printdependency. The
 * verbosity argument decides how much of linear forms, pens, paths and pictures is written out.
 * dispvar, disperr and printcapsule build on printexp with fixed verbosities, and pairs and
 * transforms are printed part by part.
 */
#include "metafont/MFDisplay.h"

#include <array>
#include <map>

#include "metafont/MFArith.h"
#include "metafont/MFCommands.h"
#include "metafont/MFEdges.h"
#include "metafont/MFHash.h"
#include "metafont/MFPaths.h"
#include "metafont/MFPens.h"
#include "metafont/MFMemory.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFTokens.h"
#include "metafont/MFVariables.h"

namespace MFDisplay {

namespace {

using MFGlobals::g;
namespace C = MFCommands;
namespace S = MFPool::S;
namespace V = MFVariables;
using MFMemory::info;
using MFMemory::link;
using MFMemory::nametype;
using MFMemory::null;
using MFMemory::type;
using MFMemory::value;
using MFPrint::print;
using MFPrint::printchar;

constexpr int32_t kTracingOnline = 13;

// The pool string of each type's name, by type code.
constexpr std::array<strnumber, 24> kTypeNames = {
    S::undefinedtype,  S::vacuous,      S::boolean,       S::unknownboolean,
    S::string,         S::unknownstring, S::pen,          S::unknownpen,
    S::futurepen,      S::path,         S::unknownpath,   S::picture,
    S::unknownpicture, S::transform,    S::pair,          S::numeric,
    S::knownnumeric,   S::dependent,    S::protodependent, S::independent,
    S::tokenlist,      S::structured,   S::unsuffixedmacro, S::suffixedmacro};

bool IsOperatorCommand(int32_t c) {
  switch (c) {
    case C::nullary:
    case C::unary:
    case C::cycle:
    case C::primarybinary:
    case C::plusorminus:
    case C::tertiarybinary:
    case C::ampersand:
    case C::expressionbinary:
    case C::equals:
    case C::andcommand:
    case C::slash:
    case C::secondarybinary: return true;
    default: return false;
  }
}

strnumber OperationName(int32_t k) {
  // Built on the first call and then kept. If two accepted primitives share a modifier, emplace
  // keeps the first.
  static const std::map<int32_t, strnumber> names = [] {
    std::map<int32_t, strnumber> t;
    for (const MFHash::Primitive& p : MFHash::Primitives())
      if (IsOperatorCommand(p.command)) t.emplace(p.modifier, p.name);
    return t;
  }();
  auto it = names.find(k);
  // A code with no entry prints as the double dot.
  return it == names.end() ? S::doubledot : it->second;
}

void PrintDP(int32_t t, halfword p, int32_t verbosity) {
  // Expects at least one variable term. If the constant follows directly, the form is short enough
  // to print even at verbosity 0.
  halfword q = link(p);
  if (info(q) == null || verbosity > 0) printdependency(p, t);
  else print(S::linearform);
}

void PrintBigNode(int32_t t, halfword v, int32_t verbosity) {
  printchar('(');
  halfword q = v + V::bignodesize(t);
  do {
    if (type(v) == C::known) MFPrint::printscaled(value(v));
    else if (type(v) == C::independent) printvariablename(v);
    else PrintDP(type(v), V::deplist(v), verbosity);
    // Advancing before the test puts commas between the parts and none after the last.
    v += 2;
    if (v != q) printchar(',');
  } while (v != q);
  printchar(')');
}

// Pens, paths and pictures: the type's name, or at verbosity 2 the value
// in full as a diagnostic (the terminal gets a pointer to the log when
// the diagnostic goes there only).
void PrintComplex(int32_t t, halfword v, int32_t verbosity) {
  if (verbosity <= 1) {
    printtype(t);
    return;
  }
  if (g->selector == MFGlobals::termandlog && g->internal[kTracingOnline] <= 0) {
    // The short note goes to the terminal alone; both outputs are selected again before the value
    // is printed.
    g->selector = MFGlobals::termonly;
    printtype(t);
    print(S::seetranscriptshort);
    g->selector = MFGlobals::termandlog;
  }
  switch (t) {
    case C::pentype: MFPens::printpen(v, S::empty, false); break;
    case C::futurepen: MFPaths::printpath(v, S::futurepenlabel, false); break;
    case C::pathtype: MFPaths::printpath(v, S::empty, false); break;
    default: {
      // printedges takes no picture argument and works on g->curedges, so v stands in for it
      // during the call.
      halfword saved = g->curedges;
      g->curedges = v;
      MFEdges::printedges(S::empty, false, 0, 0);
      g->curedges = saved;
      break;
    }
  }
}

}  // namespace

// Prints part prefixes first, then climbs from the node to its root, collecting the name as a
// token list. The list grows at the front, so the suffixes come out in reading order.
void printvariablename(halfword p) {
  while (nametype(p) >= V::xpartsector) {
    switch (nametype(p)) {
      case V::xpartsector: printchar('x'); break;
      case V::xpartsector + 1: printchar('y'); break;
      case V::xpartsector + 2: print(S::xx); break;
      case V::xpartsector + 3: print(S::xy); break;
      case V::xpartsector + 4: print(S::yx); break;
      case V::xpartsector + 5: print(S::yy); break;
      default:
        print(S::capsulemarker);
        // A capsule has no name, so its offset from null identifies it.
        MFPrint::printint(p - null);
        return;
    }
    print(S::partword);
    // Part i lies 2i words into the big node, so this steps back to its start, whose link leads to
    // the owner; the fourth part, for instance, steps back 6.
    p = link(p - 2 * (nametype(p) - V::xpartsector));
  }
  halfword q = null;
  while (nametype(p) > V::savedroot) {
    halfword r;
    if (nametype(p) == V::subscr) {
      r = MFTokens::newnumtok(V::subscript(p));
      // The parent is reached through the attribute node that ends the list of subscripts, so the
      // links are followed that far.
      do p = link(p);
      while (nametype(p) != V::attr);
    } else if (nametype(p) == V::structuredroot) {
      // A structured root adds no token of its own; the climb goes on at the parent.
      p = V::parent(link(p));
      continue;
    } else {
      if (nametype(p) != V::attr) MFPrint::confusion(S::varword);
      r = MFMemory::getavail();
      info(r) = V::attrloc(p);
    }
    link(r) = q;
    q = r;
    p = V::parent(p);
  }
  halfword r = MFMemory::getavail();
  // At the root the link holds the name's token, which becomes the front of the list.
  info(r) = link(p);
  link(r) = q;
  if (nametype(p) == V::savedroot) print(S::savedmarker);
  MFTokens::showtokenlist(r, null, MFArith::elgordo, g->tally);
  MFTokens::flushtokenlist(r);
}

void printtype(int32_t t) {
  // The range test guards the table index; codes outside it print as undefined.
  print(t >= 1 && t <= C::suffixedmacro ? kTypeNames[size_t(t)] : S::undefinedtype);
}

void printop(int32_t k) {
  // Codes up to numerictype are types; higher ones are looked up as operators.
  if (k <= C::numerictype) printtype(k);
  else print(OperationName(k));
}

void printexp(halfword p, int32_t verbosity) {
  bool restore = false;
  if (p == null) {
    // Stashing lets one switch serve both cases. The matching unstash at the end must be reached,
    // so no case returns early.
    p = V::stashcurexp();
    restore = true;
  }
  int32_t t = type(p);
  int32_t v = value(p);
  switch (t) {
    case C::vacuous: print(S::vacuous); break;
    case C::booleantype: print(v == C::truecode ? S::true_ : S::false_); break;
    case C::unknownboolean:
    case C::unknownstring:
    case C::unknownpen:
    case C::unknownpath:
    case C::unknownpicture:
    case C::numerictype:
      printtype(t);
      // A non-null value means a ring: the walk passes over capsules to find a member with a name,
      // or stops on coming back to p.
      if (v != null) {
        printchar(' ');
        while (nametype(v) == C::capsule && v != p) v = value(v);
        printvariablename(v);
      }
      break;
    case C::stringtype:
      printchar('"');
      MFPrint::slowprint(v);
      printchar('"');
      break;
    case C::pentype:
    case C::futurepen:
    case C::pathtype:
    case C::picturetype: PrintComplex(t, v, verbosity); break;
    case C::transformtype:
    case C::pairtype:
      // With a null value there are no parts to show, so just the type appears.
      if (v == null) printtype(t);
      else PrintBigNode(t, v, verbosity);
      break;
    case C::known: MFPrint::printscaled(v); break;
    case C::dependent:
    case C::protodependent: PrintDP(t, V::deplist(p), verbosity); break;
    case C::independent: printvariablename(p); break;
    default: MFPrint::confusion(S::expword);
  }
  if (restore) V::unstashcurexp(p);
}

void printcapsule(halfword p) {
  printchar('(');
  printexp(p, 0);
  printchar(')');
}

void printknownorunknowntype(int32_t t, halfword v) {
  printchar('(');
  if (t > C::known) {
    print(S::unknownnumeric);
  } else {
    if (t == C::pairtype || t == C::transformtype) {
      bool nice = false;
      if (t == C::pairtype) {
        halfword q = value(v);
        // A pair counts as known if both parts, two words apart, are known; one without parts does
        // not. A transform gets the word for unknown in every case.
        nice = q != null && type(q) == C::known && type(q + 2) == C::known;
      }
      if (!nice) print(S::unknownword);
    }
    printtype(t);
  }
  printchar(')');
}

void printdependency(halfword p, int32_t t) {
  halfword pp = p;
  for (;;) {
    // Wrapping negation is used because the constant term can be -2^31, which has no positive
    // counterpart.
    int32_t v = value(p) < 0 ? WrapArith::wrapneg(value(p)) : value(p);
    halfword q = info(p);
    if (q == null) {
      // A zero constant is left out unless it is the whole list.
      if (v != 0 || p == pp) {
        if (value(p) > 0 && p != pp) printchar('+');
        MFPrint::printscaled(value(p));
      }
      return;
    }
    if (value(p) < 0) printchar('-');
    else if (p != pp) printchar('+');
    // Fractions are rounded to scaled units, so 2^28 becomes unity and the variable appears
    // without a factor.
    if (t == C::dependent) v = (v + 2048) >> 12;
    if (v != MFArith::unity) MFPrint::printscaled(v);
    if (type(q) != C::independent) MFPrint::confusion(S::dep);
    printvariablename(q);
    // The remainder of the serial number counts the scaling in steps of 2: a remainder of 4 prints
    // the times-four mark twice.
    v = value(q) % V::serialincrement;
    while (v > 0) {
      print(S::timesfour);
      v -= 2;
    }
    p = link(p);
  }
}

// Shows p and, for a structured variable, everything below it: attributes up to the endattr
// sentinel, then subscripts until a node of another kind. Undefined variables print nothing.
void dispvar(halfword p) {
  if (type(p) == C::structured) {
    halfword q = V::attrhead(p);
    do {
      dispvar(q);
      q = link(q);
    } while (q != MFMemory::endattr);
    q = V::subscrhead(p);
    while (nametype(q) == V::subscr) {
      dispvar(q);
      q = link(q);
    }
  } else if (type(p) >= C::unsuffixedmacro) {
    MFPrint::printnl(S::empty);
    printvariablename(p);
    if (type(p) > C::unsuffixedmacro) print(S::macrosuffix);
    print(S::equalsmacro);
    // The macro text may fill the rest of the line less 15, or 5 near its end: with a line of 79,
    // offset 58 leaves 6 and offset 59 gives 5.
    int32_t n = g->fileoffset >= g->maxprintline - 20 ? 5 : g->maxprintline - g->fileoffset - 15;
    MFTokens::showmacro(value(p), null, n);
  } else if (type(p) != C::undefined) {
    MFPrint::printnl(S::empty);
    printvariablename(p);
    printchar('=');
    printexp(p, 0);
  }
}

void disperr(halfword p, strnumber s) {
  MFPrint::printnl(S::valuemarker);
  printexp(p, 1);
  // An empty s shows the value alone, so makeeq can show the left side first and attach the
  // message to the second call.
  if (s != S::empty) {
    MFPrint::printnl(S::errormark);
    print(s);
  }
}

}  // namespace MFDisplay
