// Displaying values and variables: variable names as source text, type
// and operation names, values at three levels of detail, whole variable
// structures, and the headline of an error about a value.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFDisplay {

using MFGlobals::halfword;
using MFGlobals::strnumber;

void printvariablename(halfword p);
void printtype(int32_t t);
void printop(int32_t k);
// Value p (null: the current expression) with verbosity 0, 1 or 2.
void printexp(halfword p, int32_t verbosity);
// A capsule in parentheses.
void printcapsule(halfword p);
void printknownorunknowntype(int32_t t, halfword v);
void printdependency(halfword p, int32_t t);
void dispvar(halfword p);
void disperr(halfword p, strnumber s);

}  // namespace MFDisplay
