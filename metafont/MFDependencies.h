// Linear dependencies and equations. An unknown numeric is independent or
// a linear function of independent variables, kept as a dependency list:
// terms (an independent variable and a coefficient, in decreasing order
// of the variables' serial numbers) ended by a constant term. Every
// dependent value is on one ring through `dephead`. Solving an equation
// eliminates one independent variable and substitutes it everywhere;
// unknown booleans, strings, pens, paths and pictures equated with each
// other are linked into rings instead.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"
#include "metafont/MFMemory.h"

namespace MFDependencies {

using MFGlobals::halfword;
using MFGlobals::scaled;

constexpr int32_t depnodesize = 2;
constexpr int32_t fractionthreshold = 2685;
constexpr int32_t halffractionthreshold = 1342;
constexpr int32_t scaledthreshold = 8;
constexpr int32_t halfscaledthreshold = 4;
constexpr int32_t coefbound = 626349397;
// Marks of independent variables while they wait to be rescaled.
constexpr int32_t independentneedingfix = 0;
constexpr int32_t independentbeingfixed = 1;

halfword pplusq(halfword p, halfword q, int32_t t);
halfword pplusfq(halfword p, int32_t f, halfword q, int32_t t, int32_t tt);
halfword ptimesv(halfword p, int32_t v, int32_t t0, int32_t t1, bool visscaled);
halfword poverv(halfword p, scaled v, int32_t t0, int32_t t1);
halfword pwithxbecomingq(halfword p, halfword x, halfword q, int32_t t);
int32_t maxcoef(halfword p);
halfword constdependency(scaled v);
halfword singledependency(halfword p);
halfword copydeplist(halfword p);
void negatedeplist(halfword p);
void newdep(halfword q, halfword p);
void depfinish(halfword v, halfword q, int32_t t);
void addmultdep(halfword p, scaled v, halfword r);
void makeknown(halfword p, halfword q);
void fixdependencies();
void valtoobig(scaled x);
void lineareq(halfword p, int32_t t);
void tryeq(halfword l, halfword r);
void makeeq(halfword lhs);
void nonlineareq(int32_t v, halfword p, bool flushp);
void ringmerge(halfword p, halfword q);
void ringdelete(halfword p);
halfword newringentry(halfword p);
// The independent variable p disappears (its value is recycled): a
// dependent variable that depends on it takes its place.
void dropindependent(halfword p);

}  // namespace MFDependencies
