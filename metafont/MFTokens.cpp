/*
 * Keeps the stack of input levels, which are lines of text or token lists, and turns tokens back
 * into readable text for messages. curinput is the level being read and inputstack holds those
 * beneath it; begintokenlist and beginfilereading push, and endtokenlist and endfilereading must
 * undo them in reverse order, since they free what their level owns. showcontext walks this stack
 * and shows levels on two lines split at the reading point. The printing side shares tally,
 * selector and the trick buffer, so a routine that changes selector has to put it back.
 */
#include "metafont/MFTokens.h"

#include <map>
#include <utility>

#include "metafont/MFCommands.h"
#include "metafont/MFDisplay.h"
#include "metafont/MFExpressions.h"
#include "metafont/MFHash.h"
#include "metafont/MFMemory.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFScanner.h"
#include "metafont/MFStrings.h"
#include "metafont/MFVariables.h"
#include "mfhost/MFFiles.h"

namespace MFTokens {

namespace {

namespace C = MFCommands;
namespace S = MFPool::S;
using MFMemory::info;
using MFMemory::link;
using MFMemory::nametype;
using MFMemory::null;
using MFMemory::type;
using MFMemory::value;
using MFPrint::print;
using MFPrint::printchar;
using MFPrint::printint;
using MFPrint::printnl;
using MFPrint::slowprint;

constexpr int32_t kNoTrick = 1000000;
constexpr int32_t kLongList = 100000;

void settrickcount() {
  // firstcount marks the reading point, and trickcount how much printed text is wanted: with
  // errorline 79, halferrorline 50 and tally 60 it is 90, enough to fill the second line.
  g->firstcount = g->tally;
  g->trickcount = g->tally + 1 + g->errorline - g->halferrorline;
  if (g->trickcount < g->errorline) g->trickcount = g->errorline;
}

void pushinput() {
  if (g->inputptr > g->maxinstack) {
    g->maxinstack = g->inputptr;
    if (g->inputptr == g->stacksize) MFPrint::overflow(S::inputstacksize, g->stacksize);
  }
  g->inputstack[g->inputptr] = g->curinput;
  ++g->inputptr;
}

void popinput() {
  --g->inputptr;
  g->curinput = g->inputstack[g->inputptr];
}

// The primitive named by a command and modifier, from the primitive table.
strnumber PrimitiveName(int32_t c, int32_t m) {
  static const std::map<std::pair<int32_t, int32_t>, strnumber> names = [] {
    std::map<std::pair<int32_t, int32_t>, strnumber> t;
    // Built once in the process. emplace keeps the first name when two primitives share a command
    // and modifier.
    for (const MFHash::Primitive& p : MFHash::Primitives())
      t.emplace(std::make_pair(p.command, p.modifier), p.name);
    return t;
  }();
  auto it = names.find({c, m});
  return it == names.end() ? -1 : it->second;
}

// A numeric token in a list: its class.
int32_t ShowNumericToken(halfword p, int32_t cls) {
  // A blank keeps two numbers in a row from running together, as 1 and 2 into 12.
  if (cls == MFScanner::digitclass) printchar(' ');
  scaled v = value(p);
  if (v < 0) {
    if (cls == MFScanner::leftbracketclass) printchar(' ');
    printchar('[');
    MFPrint::printscaled(v);
    printchar(']');
    return MFScanner::rightbracketclass;
  }
  MFPrint::printscaled(v);
  return MFScanner::digitclass;
}

// Shows one token of a list; false when the list is clobbered.
bool ShowToken(halfword p, int32_t cls, int32_t& c) {
  c = MFScanner::letterclass;
  if (p < 0 || p > g->memend) {
    print(S::clobbered);
    return false;
  }
  // Below himemmin lie the larger nodes of numbers, strings and capsules; above it are one-word
  // tokens that hold only a symbol or parameter number in info.
  if (p < g->himemmin) {
    if (nametype(p) == C::token) {
      if (type(p) == C::known) {
        c = ShowNumericToken(p, cls);
      } else if (type(p) != C::stringtype) {
        print(S::badtoken);
      } else {
        printchar('"');
        slowprint(value(p));
        printchar('"');
        c = MFScanner::stringclass;
      }
    } else if (nametype(p) != C::capsule || type(p) < C::vacuous || type(p) > C::independent) {
      print(S::badtoken);
    } else {
      MFDisplay::printcapsule(p);
      c = MFScanner::rightparenclass;
    }
    return true;
  }
  halfword r = info(p);
  if (r >= C::exprbase) {
    if (r < C::suffixbase) {
      print(S::exprlabel);
      r -= C::exprbase;
    } else if (r < C::textbase) {
      print(S::suffixlabel);
      r -= C::suffixbase;
    } else {
      print(S::textlabel);
      r -= C::textbase;
    }
    printint(r);
    printchar(')');
    c = MFScanner::rightparenclass;
  } else if (r < 1) {
    if (r == 0) {
      if (cls == MFScanner::leftbracketclass) printchar(' ');
      print(S::collective);
      c = MFScanner::rightbracketclass;
    } else {
      print(S::impossible);
    }
  } else {
    r = MFHash::text(r);
    if (r < 0 || r >= g->strptr) {
      print(S::nonexistent);
    } else {
      c = MFScanner::charclass(g->strpool[g->strstart[r]]);
      // Two neighbours of one class would be read back as a single token, so names get a dot
      // between them and others a blank. The isolated classes up to rightparenclass never run
      // together and need neither.
      if (c == cls) {
        if (c == MFScanner::letterclass) printchar('.');
        else if (c < MFScanner::isolatedfirst || c > MFScanner::rightparenclass) printchar(' ');
      }
      slowprint(r);
    }
  }
  return true;
}

// The name of a macro reached through a variable, from its suffix
// arguments p (the prefix) and r (the rest).
void ShowJoined(halfword p, halfword r, int32_t l, int32_t nulltally) {
  if (p == null) {
    showtokenlist(r, null, l, nulltally);
    return;
  }
  // The two lists are joined only while they are shown. The null put back at the end matters,
  // because endtokenlist frees each argument on its own.
  halfword q = p;
  while (link(q) != null) q = link(q);
  link(q) = r;
  showtokenlist(p, null, l, nulltally);
  link(q) = null;
}

void PrintLineLabel() {
  if (name() <= 1) {
    if (terminalinput() && g->fileptr == 0) printnl(S::terminallabel);
    else printnl(S::insertlabel);
  } else if (name() == 2) {
    printnl(S::scantokenslabel);
  } else {
    printnl(S::lineprefix);
    printint(g->line);
  }
  printchar(' ');
}

void PrintTokenListLabel() {
  switch (tokentype()) {
    case forevertext: printnl(S::foreverlabel); break;
    case looptext: {
      printnl(S::forlabel);
      halfword p = g->paramstack[size_t(limit())];
      if (p != null) {
        // A link of voidlink marks an expression value; otherwise p is a token list.
        if (link(p) == voidlink) MFDisplay::printexp(p, 0);
        else showtokenlist(p, null, 20, g->tally);
      }
      print(S::forlabelend);
      break;
    }
    case parameter: printnl(S::argumentlabel); break;
    case backedup:
      if (loc() == null) printnl(S::recentlyread);
      else printnl(S::toberead);
      break;
    case inserted: printnl(S::insertedtext); break;
    case macro:
      MFPrint::println();
      // A macro without a name was reached through a variable, and its first two arguments spell
      // that variable.
      if (name() != null) slowprint(MFHash::text(name()));
      else ShowJoined(g->paramstack[size_t(limit())], g->paramstack[size_t(limit() + 1)], 20,
                      g->tally);
      print(S::arrow);
      break;
    default: printnl('?'); break;
  }
}

// The two lines of one level from the pseudo-printed text; l is the
// length of the label.
void PrintTwoLines(int32_t l) {
  // If the reading point was never met, it is at the end of the text.
  if (g->trickcount == kNoTrick) settrickcount();
  int32_t m = (g->tally < g->trickcount ? g->tally : g->trickcount) - g->firstcount;
  int32_t p, n;
  if (l + g->firstcount <= g->halferrorline) {
    p = 0;
    n = l + g->firstcount;
  } else {
    print(S::closingdots);
    // With label 5, firstcount 60 and halferrorline 50, p is 18: 5 for the label, 3 for the dots
    // and the 42 characters 18 to 59 make 50.
    p = l + g->firstcount - g->halferrorline + 3;
    n = g->halferrorline;
  }
  for (int32_t q = p; q < g->firstcount; ++q) printchar(g->trickbuf[size_t(q % g->errorline)]);
  MFPrint::println();
  // Indents by the width of the first line, so the unread text begins where the read text ended.
  for (int32_t q = 1; q <= n; ++q) printchar(' ');
  if (m + n <= g->errorline) p = g->firstcount + m;
  else p = g->firstcount + (g->errorline - n - 3);
  for (int32_t q = g->firstcount; q < p; ++q) printchar(g->trickbuf[size_t(q % g->errorline)]);
  if (m + n > g->errorline) print(S::closingdots);
}

void DisplayLevel() {
  g->tally = 0;
  int32_t oldsetting = g->selector;
  int32_t l;
  if (filestate()) {
    PrintLineLabel();
    // The label goes out for real and its length is noted; the text after it only goes to the
    // trick buffer until the selector is restored.
    l = g->tally;
    g->tally = 0;
    g->selector = MFGlobals::pseudo;
    g->trickcount = kNoTrick;
    if (limit() > 0)
      for (int32_t i = start(); i < limit(); ++i) {
        if (i == loc()) settrickcount();
        print(g->buffer[i]);
      }
  } else {
    PrintTokenListLabel();
    l = g->tally;
    g->tally = 0;
    g->selector = MFGlobals::pseudo;
    g->trickcount = kNoTrick;
    if (tokentype() < macro) showtokenlist(start(), loc(), kLongList, 0);
    else showmacro(start(), loc(), kLongList);
  }
  g->selector = oldsetting;
  PrintTwoLines(l);
}

}  // namespace

halfword newnumtok(scaled v) {
  halfword p = MFMemory::getnode(MFMemory::tokennodesize);
  value(p) = v;
  type(p) = C::known;
  nametype(p) = C::token;
  return p;
}

void flushtokenlist(halfword p) {
  while (p != null) {
    halfword q = p;
    p = link(p);
    if (q >= g->himemmin) {
      MFMemory::freeavail(q);
      continue;
    }
    switch (type(q)) {
      case C::vacuous:
      case C::booleantype:
      case C::known: break;
      // A string token holds one reference to its string and gives it back here.
      case C::stringtype: MFPrint::deletestrref(value(q)); break;
      case C::unknownboolean:
      case C::unknownstring:
      case C::unknownpen:
      case C::unknownpath:
      case C::unknownpicture:
      case C::pentype:
      case C::pathtype:
      case C::futurepen:
      case C::picturetype:
      case C::pairtype:
      case C::transformtype:
      case C::dependent:
      case C::protodependent:
      case C::independent: MFVariables::recyclevalue(q); break;
      default: MFPrint::confusion(S::tokenconfusion);
    }
    MFMemory::freenode(q, MFMemory::tokennodesize);
  }
}

void deletemacref(halfword p) {
  // info of the first node counts references beyond the first; null means this was the last and
  // the whole list goes.
  if (info(p) == null) flushtokenlist(p);
  else --info(p);
}

void showtokenlist(halfword p, halfword q, int32_t l, int32_t nulltally) {
  int32_t cls = MFScanner::percentclass;
  // tally starts at the caller's value, and the list is cut with S::etc once it reaches l. Meeting
  // q sets the reading point.
  g->tally = nulltally;
  while (p != null && g->tally < l) {
    if (p == q) settrickcount();
    int32_t c;
    if (!ShowToken(p, cls, c)) return;
    cls = c;
    p = link(p);
  }
  if (p != null) print(S::etc);
}

void printcmdmod(int32_t c, int32_t m) {
  switch (c) {
    case C::leftdelimiter:
    case C::rightdelimiter:
      print(c == C::leftdelimiter ? S::leftword : S::rightword);
      print(S::delimitermatches);
      slowprint(MFHash::text(m));
      return;
    case C::tagtoken: print(m == null ? S::tagword : S::variableword); return;
    case C::definedmacro: print(S::macroword); return;
    case C::secondaryprimarymacro:
    case C::tertiarysecondarymacro:
    case C::expressiontertiarymacro:
      printcmdmod(C::macrodef, c);
      print(S::dmacro);
      MFPrint::println();
      showtokenlist(link(link(m)), null, 1000, 0);
      return;
    case C::repeatloop: print(S::repeattheloop); return;
    case C::fiorelse:
      if (m == C::ifcode) {
        print(S::if_);
        return;
      }
      break;
    case C::internalquantity: slowprint(g->intname[size_t(m)]); return;
    default: break;
  }
  strnumber s = PrimitiveName(c, m);
  if (s >= 0) print(s);
  else print(S::unknowncommand);
}

void showcmdmod(int32_t c, int32_t m) {
  MFPrint::begindiagnostic();
  printnl('{');
  printcmdmod(c, m);
  printchar('}');
  MFPrint::enddiagnostic(false);
}

void showmacro(halfword p, halfword q, int32_t l) {
  p = link(p);
  // Parameter tokens come first. Each is cut off from the rest to be shown alone, then linked
  // back, and what it printed is taken from l. The reading point q is looked for only in the body.
  while (info(p) > C::textmacro) {
    halfword r = link(p);
    link(p) = null;
    showtokenlist(p, null, l, 0);
    link(p) = r;
    p = r;
    if (l > 0) l -= g->tally;
    else return;
  }
  g->tally = 0;
  switch (info(p)) {
    case C::generalmacro: print(S::arrow); break;
    case C::primarymacro:
    case C::secondarymacro:
    case C::tertiarymacro:
      printchar('<');
      printcmdmod(C::paramtype, info(p));
      print(S::closearrow);
      break;
    case C::exprmacro: print(S::exprarrow); break;
    case C::ofmacro: print(S::ofarrow); break;
    case C::suffixmacro: print(S::suffixarrow); break;
    default: print(S::textarrow); break;
  }
  showtokenlist(link(p), q, l - g->tally, 0);
}

void printmacroname(halfword a, halfword n) {
  if (n != null) {
    slowprint(MFHash::text(n));
    return;
  }
  halfword p = info(a);
  if (p == null) slowprint(MFHash::text(info(info(link(a)))));
  else ShowJoined(p, info(link(a)), 1000, 0);
}

void printarg(halfword q, int32_t n, halfword b) {
  if (link(q) == voidlink) printnl(S::exprlabel);
  else if (b < C::textbase && b != C::textmacro) printnl(S::suffixlabel);
  else printnl(S::textlabel);
  printint(n);
  print(S::argarrow);
  if (link(q) == voidlink) MFDisplay::printexp(q, 1);
  else showtokenlist(q, null, 1000, 0);
}

void runaway() {
  // Only a scanner that is gathering tokens has a list at holdhead worth showing.
  if (g->scannerstatus <= flushing) return;
  printnl(S::runaway);
  switch (g->scannerstatus) {
    case absorbing: print(S::runawaytext); break;
    case vardefining:
    case opdefining: print(S::runawaydefinition); break;
    default: print(S::runawayloop); break;
  }
  MFPrint::println();
  showtokenlist(link(MFMemory::holdhead()), null, g->errorline - 10, 0);
}

void showcontext() {
  g->fileptr = g->inputptr;
  // The live level is copied to the top of the stack so the loop can load each level into
  // curinput, which the accessors read. It is loaded again at the end.
  g->inputstack[g->fileptr] = g->curinput;
  for (;;) {
    g->curinput = g->inputstack[g->fileptr];
    // Backed-up lists already read to their end are passed over, except at the top.
    if (g->fileptr == g->inputptr || filestate() || tokentype() != backedup || loc() != null)
      DisplayLevel();
    // The walk ends at the nearest level read from a file, or at the bottom.
    if (filestate() && (name() > 2 || g->fileptr == 0)) break;
    --g->fileptr;
  }
  g->curinput = g->inputstack[g->inputptr];
}

void begintokenlist(halfword p, int32_t t) {
  pushinput();
  start() = p;
  tokentype() = MFGlobals::quarterword(t);
  // Arguments pushed after this belong to the level, and endtokenlist drops paramstack back to
  // here.
  paramstart() = g->paramptr;
  loc() = p;
}

void endtokenlist() {
  // Backed-up and inserted lists belong to the level and are freed. A macro body is shared and
  // only loses a reference; other lists are left to their owners.
  if (tokentype() >= backedup && tokentype() <= inserted) {
    flushtokenlist(start());
  } else {
    if (tokentype() == macro) deletemacref(start());
    while (g->paramptr > paramstart()) {
      --g->paramptr;
      halfword p = g->paramstack[size_t(g->paramptr)];
      if (p == null) continue;
      // Expression arguments are value nodes to be recycled; others are token lists.
      if (link(p) == voidlink) {
        MFVariables::recyclevalue(p);
        MFMemory::freenode(p, MFVariables::valuenodesize);
      } else {
        flushtokenlist(p);
      }
    }
  }
  popinput();
  MFPrint::checkinterrupt();
}

void beginfilereading() {
  if (g->inopen == MFGlobals::maxinopen) MFPrint::overflow(S::textinputlevels, MFGlobals::maxinopen);
  if (g->first == g->bufsize) MFPrint::overflow(S::buffersize, g->bufsize);
  ++g->inopen;
  pushinput();
  index() = MFGlobals::quarterword(g->inopen);
  g->linestack[size_t(index())] = g->line;
  start() = g->first;
  name() = 0;
}

void endfilereading() {
  // Gives the level's part of the buffer back for the next line or file.
  g->first = start();
  g->line = g->linestack[size_t(index())];
  // Files must be closed in the reverse order of opening.
  if (index() != g->inopen) MFPrint::confusion(S::endinputconfusion);
  if (name() > 2) {
    MFFiles::aclose(MFFiles::inputfile[index()]);
    MFFiles::inputfile[index()] = nullptr;
  }
  popinput();
  --g->inopen;
}

void firmuptheline() {
  limit() = g->last;
  constexpr int32_t kPausing = 31;
  if (g->internal[kPausing] > 0 && g->interaction > MFGlobals::nonstopmode) {
    MFPrint::println();
    if (start() < limit())
      for (int32_t k = start(); k < limit(); ++k) print(g->buffer[k]);
    // The reply is read in behind the line, so an empty reply leaves the line as it was. A reply
    // with text is moved down to start; copying from its first character on suits the overlap, as
    // the target is never above the source.
    g->first = limit();
    MFPrint::promptinput(S::pausingprompt);
    if (g->last > g->first) {
      for (int32_t k = g->first; k < g->last; ++k) g->buffer[k + start() - g->first] = g->buffer[k];
      limit() = start() + g->last - g->first;
    }
  }
}

halfword curtok() {
  halfword p;
  if (g->cursym == 0) {
    if (g->curcmd == C::capsuletoken) {
      // makeexpcopy and stashcurexp work through curtype and curexp, so a value being computed
      // there has to be saved around them.
      int32_t savetype = g->curtype;
      int32_t saveexp = g->curexp;
      MFExpressions::makeexpcopy(g->curmod);
      p = MFVariables::stashcurexp();
      link(p) = null;
      g->curtype = savetype;
      g->curexp = saveexp;
    } else {
      p = MFMemory::getnode(MFMemory::tokennodesize);
      value(p) = g->curmod;
      nametype(p) = C::token;
      type(p) = g->curcmd == C::numerictoken ? C::known : C::stringtype;
    }
  } else {
    p = MFMemory::getavail();
    info(p) = g->cursym;
  }
  return p;
}

void popfinished() {
  while (!filestate() && loc() == null) endtokenlist();
}

void backinput() {
  // The token is made before finished lists are popped, since ending a level frees its lists and
  // arguments. Popping them keeps the stack from growing with each backed-up token.
  halfword p = curtok();
  popfinished();
  backlist(p);
}

void backexpr() {
  halfword p = MFVariables::stashcurexp();
  link(p) = null;
  backlist(p);
}

void disptoken() {
  printnl(S::showprefix);
  if (g->cursym == 0) {
    if (g->curcmd == C::numerictoken) {
      MFPrint::printscaled(g->curmod);
    } else if (g->curcmd == C::capsuletoken) {
      MFDisplay::printcapsule(g->curmod);
    } else {
      printchar('"');
      slowprint(g->curmod);
      printchar('"');
      // The string is used up by showing it, so its reference is given back.
      MFPrint::deletestrref(g->curmod);
    }
    return;
  }
  slowprint(MFHash::text(g->cursym));
  printchar('=');
  if (MFHash::eqtype(g->cursym) >= C::outertag) print(S::outermarker);
  printcmdmod(g->curcmd, g->curmod);
  if (g->curcmd == C::definedmacro) {
    MFPrint::println();
    showmacro(g->curmod, null, kLongList);
  }
}

}  // namespace MFTokens
