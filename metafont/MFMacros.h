// The macro processor: definitions stored as token lists, macro calls
// with their arguments, and the expandable commands (conditionals, loops,
// input, scantokens, expandafter).
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFMacros {

using MFGlobals::halfword;
using MFGlobals::strnumber;

halfword scantoks(int32_t terminator, halfword substlist, halfword tailend, int32_t suffixcount);
void scantextarg(halfword ldelim, halfword rdelim);
void scandef();
void makeopdef();
void macrocall(halfword defref, halfword arglist, halfword macroname);
void binarymac(halfword p, halfword c, halfword n);
void stackargument(halfword p);
void expand();
void conditional();
void changeiflimit(int32_t l, halfword p);
void beginiteration();
void resumeiteration();
void stopiteration();
void badfor(strnumber s);

}  // namespace MFMacros
