// Token lists, the input stack and the context display. The engine reads
// from a stack of levels: line levels (a line of a file, of the terminal,
// of text inserted at the error prompt or of a scantokens string) and
// token-list levels (macro bodies, loop texts, arguments, tokens put back
// by the scanner, tokens inserted during error recovery).
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFTokens {

using MFGlobals::g;
using MFGlobals::halfword;
using MFGlobals::scaled;
using MFGlobals::strnumber;

// Fields of the current level.
inline int32_t& loc() { return g->curinput.loc; }
inline int32_t& limit() { return g->curinput.limit; }
inline int32_t& start() { return g->curinput.start; }
inline int32_t& name() { return g->curinput.name; }
inline MFGlobals::quarterword& tokentype() { return g->curinput.index; }
inline MFGlobals::quarterword& index() { return g->curinput.index; }
inline bool filestate() { return g->curinput.index <= MFGlobals::maxinopen; }
inline bool terminalinput() { return g->curinput.name == 0; }
inline int32_t& paramstart() { return g->curinput.limit; }

// Token types of token-list levels.
constexpr int32_t forevertext = 16;
constexpr int32_t looptext = 17;
constexpr int32_t parameter = 18;
constexpr int32_t backedup = 19;
constexpr int32_t inserted = 20;
constexpr int32_t macro = 21;

// Scanner states.
constexpr int32_t normal = 0;
constexpr int32_t skipping = 1;
constexpr int32_t flushing = 2;
constexpr int32_t absorbing = 3;
constexpr int32_t vardefining = 4;
constexpr int32_t opdefining = 5;
constexpr int32_t loopdefining = 6;

// The link of a capsule that is an expression argument.
constexpr halfword voidlink = 1;
constexpr int32_t paramsize = 150;

halfword newnumtok(scaled v);
void flushtokenlist(halfword p);
void deletemacref(halfword p);
void showtokenlist(halfword p, halfword q, int32_t l, int32_t nulltally);
void printcmdmod(int32_t c, int32_t m);
void showcmdmod(int32_t c, int32_t m);
void showmacro(halfword p, halfword q, int32_t l);
void printmacroname(halfword a, halfword n);
void printarg(halfword q, int32_t n, halfword b);
void runaway();
void showcontext();
void begintokenlist(halfword p, int32_t t);
inline void backlist(halfword p) { begintokenlist(p, backedup); }
inline void inslist(halfword p) { begintokenlist(p, inserted); }
void endtokenlist();
void beginfilereading();
void endfilereading();
void firmuptheline();
halfword curtok();
void backinput();
void backexpr();
void disptoken();
// Pops token-list levels that are used up.
void popfinished();

}  // namespace MFTokens
