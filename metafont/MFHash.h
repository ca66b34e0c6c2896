// The hash table of symbolic tokens and their meanings (`eqtb`): one-
// character tokens at positions 1..256, the hash proper at 257..9756 with
// chains overflowing into free positions from the top, and the frozen
// positions 9757..9769 that no definition can reach. Also the primitives
// of the language.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "metafont/MFGlobals.h"

namespace MFHash {

using MFGlobals::g;
using MFGlobals::halfword;
using MFGlobals::strnumber;

// Fields of hash and eqtb entries.
inline halfword& next(halfword p) { return g->hash[size_t(p)].lh; }
inline halfword& text(halfword p) { return g->hash[size_t(p)].rh; }
inline halfword& eqtype(halfword p) { return g->eqtb[size_t(p)].lh; }
inline halfword& equiv(halfword p) { return g->eqtb[size_t(p)].rh; }

// Frozen positions.
constexpr halfword frozeninaccessible = MFGlobals::hashend + 1;  // 9757
constexpr halfword frozenrepeatloop = 9758;
constexpr halfword frozenrightdelimiter = 9759;
constexpr halfword frozenleftbracket = 9760;
constexpr halfword frozenslash = 9761;
constexpr halfword frozencolon = 9762;
constexpr halfword frozensemicolon = 9763;
constexpr halfword frozenendfor = 9764;
constexpr halfword frozenenddef = 9765;
constexpr halfword frozenfi = 9766;
constexpr halfword frozenendgroup = 9767;
constexpr halfword frozenbadvardef = 9768;
constexpr halfword frozenundefined = 9769;

// Every position free, every meaning the tag token with no value.
void inithash();
// The texts and meanings of the frozen positions (INI mode).
void initfrozen();
// Finds or enters the token buffer[j .. j+l-1].
halfword idlookup(int32_t j, int32_t l);
// Enters a primitive: name s (a pool string, or a character), command c,
// modifier o.
void primitive(strnumber s, halfword c, halfword o);
// Enters every primitive of the language.
void initprim();

// The primitive table: name, command and modifier of each entry, in the
// order initprim enters them.
struct Primitive {
  strnumber name;
  halfword command;
  halfword modifier;
};
const std::vector<Primitive>& Primitives();

}  // namespace MFHash
