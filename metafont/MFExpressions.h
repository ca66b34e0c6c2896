// Expression parsing, first version: the four levels of precedence with
// operations on known numeric, string and boolean values, variables (with
// subscripts, attributes and macros defined through them, copied whatever
// their type), groups, and the operator macros of the program. Pair and
// path construction and the operations on unknowns come with the full
// expression parser.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFExpressions {

using MFGlobals::halfword;

void scanprimary();
void scansecondary();
void scantertiary();
void scanexpression();
void scansuffix();
void getboolean();
// The current expression becomes a copy of value node p.
void makeexpcopy(halfword p);

}  // namespace MFExpressions
