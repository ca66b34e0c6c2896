// Expression parsing: the four levels of precedence (primary, secondary,
// tertiary, expression) with the path construction of the expression
// level, suffixes and conditions, copying values into the current
// expression, and the checks and error reports that the scanners and the
// operations share.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFExpressions {

using MFGlobals::halfword;
using MFGlobals::strnumber;

void scanprimary();
void scansecondary();
void scantertiary();
void scanexpression();
void scansuffix();
void getboolean();
// A direction in braces after a path knot: the knot type of that side
// (curl, given or open), with the curl or the angle in curexp.
int32_t scandirection();

// A construct of kind s cannot begin with the current token: reported,
// and a zero is inserted and read.
void badexp(strnumber s);
// The current expression becomes a copy of value node p.
void makeexpcopy(halfword p);
// The current expression becomes a new capsule holding dependency list p.
void encapsulate(halfword p);
// Part r of a new big node gets a copy of the numeric value of part q.
void install(halfword r, halfword q);
// The numeric current expression moves into part p of a big node;
// curtype becomes vacuous.
void stashin(halfword p);
// A pair or transform current expression is replaced by its part k
// (operation codes xpart..yypart).
void takepart(int32_t k);
// void (1) when a part of the pair or transform p is independent, else
// null.
halfword tarnished(halfword p);
// t is a pair type and both parts of p's block are known.
bool nicepair(halfword p, int32_t t);
// A pair current expression becomes curx, cury (undefined parts are
// reported and taken as 0); the current expression becomes known 0.
void knownpair();
// An improper subscript in the current expression is reported and
// replaced by zero.
void badsubscript();
// Reports that the variable named by token list q has been obliterated;
// the caller shows the error.
void obliterated(halfword q);

}  // namespace MFExpressions
