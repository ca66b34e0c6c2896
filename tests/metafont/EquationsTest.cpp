// Linear dependencies and equations, through direct calls: lists and
// their arithmetic, the solving of equations, redundant and inconsistent
// equations, rescaling, rings of unknowns.
#include "metafont/MFCommands.h"
#include "metafont/MFPens.h"
#include "metafont/MFDependencies.h"
#include "metafont/MFVariables.h"
#include "tests/metafont/GeometryTestUtil.h"

namespace {

using namespace GeometryTestUtil;
using namespace MFDependencies;
using MFMemory::info;
using MFMemory::link;
using MFMemory::type;
using MFMemory::value;
namespace C = MFCommands;

class EquationsTest : public MFTestUtil::EngineTest {};

// Stands for a fresh unknown number. An independent variable keeps its serial number in value, and
// a later variable has the larger one. Steps of 64 leave the low bits free to count rescalings,
// which add 2 at a time.
halfword NewIndependent() {
  halfword x = MFMemory::getnode(2);
  MFMemory::nametype(x) = C::capsule;
  type(x) = C::independent;
  g->serialno += 64;
  value(x) = g->serialno;
  return x;
}

halfword Known(double v) {
  halfword x = MFMemory::getnode(2);
  MFMemory::nametype(x) = C::capsule;
  type(x) = C::known;
  value(x) = S(v);
  return x;
}

// A capsule holding ca a + cb b + c (a dependent value on the ring).
halfword Linear(double ca, halfword a, double cb, halfword b, double c) {
  // Gives the list for coef times x. ptimesv rewrites the list it is given, so a dependent x
  // passes a copy and keeps its own list intact.
  auto term = [](double coef, halfword x) {
    if (type(x) == C::independent) {
      halfword l = singledependency(x);
      return ptimesv(l, S(coef), C::dependent, C::dependent, true);
    }
    halfword l = copydeplist(MFVariables::deplist(x));
    return ptimesv(l, S(coef), C::dependent, C::dependent, true);
  };
  halfword l = term(ca, a);
  l = pplusq(l, term(cb, b), C::dependent);
  halfword k = constdependency(S(c));
  l = pplusq(l, k, C::dependent);
  // pplusq leaves its second operand in place, so the single node of the constant has to be given
  // back here.
  MFMemory::freenode(k, depnodesize);
  halfword q = MFMemory::getnode(2);
  MFMemory::nametype(q) = C::capsule;
  type(q) = C::dependent;
  // From here q owns l and sits on the ring of dependent values, so it must be released through
  // Free and not by freenode alone.
  newdep(q, l);
  return q;
}

// recyclevalue has to come first: it reads the type and value in the node to take x out of the
// dependency lists, and freenode then gives up the node itself.
void Free(halfword x) {
  MFVariables::recyclevalue(x);
  MFMemory::freenode(x, 2);
}

TEST_F(EquationsTest, TwoEquationsInTwoUnknowns) {
  WithTables([] {
    halfword a = NewIndependent(), b = NewIndependent();
    // a + b = 3: b, the later variable, is eliminated.
    halfword l = Linear(1, a, 1, b, 0), r = Known(3);
    // The equation is solved as left minus right equals zero: a + b - 3 = 0 turns into b = 3 - a.
    tryeq(l, r);
    EXPECT_EQ(type(b), C::dependent);
    EXPECT_EQ(type(a), C::independent);
    Free(l);
    Free(r);
    // a - b = 1.
    l = Linear(1, a, -1, b, 0);
    r = Known(1);
    // Linear has already put 3 - a in place of b, so the left side is a - (3 - a) = 2a - 3.
    // Setting that to 1 gives a = 2, and putting a into b's list gives b = 1.
    tryeq(l, r);
    EXPECT_EQ(type(a), C::known);
    EXPECT_EQ(type(b), C::known);
    EXPECT_EQ(value(a), S(2));
    EXPECT_EQ(value(b), S(1));
    EXPECT_EQ(link(MFMemory::dephead), MFMemory::dephead);  // the ring is empty
    Free(l);
    Free(r);
    Free(a);
    Free(b);
  });
}

TEST_F(EquationsTest, RedundantAndInconsistentEquations) {
  WithTables([] {
    SemicolonInput();
    halfword a = NewIndependent(), b = NewIndependent();
    halfword l = Linear(1, a, -1, b, 0), r = Known(1);  // a - b = 1
    tryeq(l, r);
    Free(l);
    Free(r);
    // a = b + 1.0005 is off by 33/65536: redundant.
    l = Linear(1, a, -1, b, 0);
    g->curtype = C::known;
    g->curexp = S(1.0005);
    // A null right operand means the current expression, held in curtype and curexp.
    tryeq(l, MFMemory::null);
    Free(l);
    // a = b + 1.01: inconsistent.
    l = Linear(1, a, -1, b, 0);
    g->curexp = S(1.01);
    // curtype is still known from the equation above. S(1.01) is 66191, which is 655 units of
    // 1/65536 away from 1, and that prints as 0.01.
    tryeq(l, MFMemory::null);
    Free(l);
    // With a right operand that is not the current expression, a small
    // difference says nothing.
    l = Linear(1, a, -1, b, 0);
    r = Known(1.0005);
    tryeq(l, r);
    Free(l);
    Free(r);
    // x = x.
    halfword x = NewIndependent();
    // The zero coefficient makes the second term vanish, leaving a list for x alone in a dependent
    // capsule.
    l = Linear(1, x, 0, x, 0);
    g->curtype = C::dependent;
    g->curexp = Linear(1, x, 0, x, 0);
    tryeq(l, MFMemory::null);
    EXPECT_EQ(type(x), C::independent);
    Free(l);
    // tryeq does not take over the current expression, so its capsule is freed here like the left
    // one.
    Free(g->curexp);
    Free(x);
    // a disappears: b = a - 1 takes its place as an independent variable.
    ASSERT_EQ(type(b), C::dependent);
    Free(a);
    EXPECT_EQ(type(b), C::independent);
    EXPECT_EQ(link(MFMemory::dephead), MFMemory::dephead);
    Free(b);
  });
  std::string text = TestUtil::TerminalText();
  size_t first = text.find("! Redundant equation.\n");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find("! Inconsistent equation (off by 0.01).\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("! Redundant equation.", first + 1), std::string::npos);
  // Just two reports are expected, from the 1.0005 equation with a null right operand and from x =
  // x. A third would mean that the equation with r had spoken too.
  EXPECT_EQ(text.find("! Redundant equation.", text.find("! Redundant equation.", first + 1) + 1),
            std::string::npos);
}

TEST_F(EquationsTest, SmallCoefficientsAreDropped) {
  WithTables([] {
    halfword a = NewIndependent(), b = NewIndependent();
    // Builds cb b + ca a + 0 from raw integer coefficients. b comes first because lists run from
    // the latest variable to the earliest, and pplusq relies on that order to pair equal
    // variables.
    auto list = [&](int32_t ca, int32_t cb) {
      halfword k = constdependency(0);
      halfword t = MFMemory::getnode(depnodesize);
      info(t) = a;
      value(t) = ca;
      link(t) = k;
      halfword u = MFMemory::getnode(depnodesize);
      info(u) = b;
      value(u) = cb;
      link(u) = t;
      return u;
    };
    // The constant term ends a list and is the node whose info is null, so it is not counted.
    auto terms = [](halfword p) {
      int n = 0;
      for (; info(p) != MFMemory::null; p = link(p)) ++n;
      return n;
    };
    // Sums below 2685 vanish; 2685 stays.
    halfword p = pplusq(list(2000, 1), list(685, 1683), C::dependent);
    // For a, 2000 + 685 = 2685 stays; for b, 1 + 1683 = 1684 is dropped.
    EXPECT_EQ(terms(p), 1);
    EXPECT_EQ(value(p), 2685);
    MFMemory::flushnodelist(p);
    p = pplusq(list(2000, 1), list(684, 1), C::dependent);
    // 2000 + 684 = 2684 falls one short. The constant node is still there, so the list is flushed
    // as before.
    EXPECT_EQ(terms(p), 0);
    MFMemory::flushnodelist(p);
    // Products of 1342 or less vanish.
    p = ptimesv(list(1343, 1342), MFArith::unity, C::dependent, C::dependent, true);
    EXPECT_EQ(terms(p), 1);
    EXPECT_EQ(value(p), 1343);
    MFMemory::flushnodelist(p);
    Free(a);
    Free(b);
  });
}

TEST_F(EquationsTest, LargeCoefficientsAreRescaled) {
  WithTables([] {
    halfword a = NewIndependent(), b = NewIndependent();
    // b = 0.75 a, then a is rescaled: the coefficient becomes a quarter.
    halfword q = Linear(-0.75, a, 1, b, 0), r = Known(0);
    // b has the larger coefficient, 1 against 0.75, so it is the one eliminated.
    tryeq(q, r);
    Free(q);
    Free(r);
    ASSERT_EQ(type(b), C::dependent);
    // Marks a by hand as a variable whose coefficients have grown too large; fixdependencies acts
    // on this type and on the fixneeded flag.
    type(a) = independentneedingfix;
    g->fixneeded = true;
    int32_t serial = value(a);
    fixdependencies();
    EXPECT_EQ(type(a), C::independent);
    EXPECT_EQ(value(a), serial + 2);
    EXPECT_FALSE(g->fixneeded);
    // Coefficients here are fractions, so 0.75 is fractionthree / 4, and a quarter of that is
    // fractionthree / 16.
    EXPECT_EQ(value(MFVariables::deplist(b)), MFArith::fractionthree / 16);
    // A variable rescaled 15 times stands for nothing.
    value(a) += 28;
    // The count in the low bits is now 2 + 28 = 30, or 15 rescalings, so the result is a bare
    // constant.
    halfword l = singledependency(a);
    EXPECT_EQ(info(l), MFMemory::null);
    MFMemory::flushnodelist(l);
    Free(a);
    Free(b);
  });
}

TEST_F(EquationsTest, ABigValueIsReportedWhenWarningsAreOn) {
  for (bool warn : {false, true}) {
    WithTables([warn] {
      SemicolonInput();
      g->internal[C::warningcheck] = warn ? MFArith::unity : 0;
      halfword a = NewIndependent();
      halfword r = Known(5000);
      // The value is stored in full whether or not the warning is given; 5000 is over the limit of
      // 4096.
      tryeq(a, r);
      EXPECT_EQ(type(a), C::known);
      EXPECT_EQ(value(a), S(5000));
      Free(r);
      Free(a);
    });
    EXPECT_EQ(TestUtil::TerminalText().find("! Value is too large (5000)") != std::string::npos,
              warn);
    TestUtil::ResetSupport();
  }
}

TEST_F(EquationsTest, RingsOfUnknownsMergeAndBecomeKnown) {
  WithTables([] {
    SemicolonInput();
    halfword u = MFMemory::getnode(2), v = MFMemory::getnode(2);
    type(u) = type(v) = C::unknownboolean;
    value(u) = value(v) = MFMemory::null;
    halfword cu = newringentry(u), cv = newringentry(v);
    // Each unknown's value points to the next member. Swapping the pointers of u and v joins u, cu
    // and v, cv into the ring u, cv, v, cu.
    ringmerge(u, v);
    ringmerge(cu, cv);  // already one ring: redundant
    // The last argument says whether u itself is given up; false lets it receive the value with
    // the others.
    nonlineareq(C::truecode, u, false);
    for (halfword x : {u, v, cu, cv}) {
      EXPECT_EQ(type(x), C::booleantype);
      EXPECT_EQ(value(x), C::truecode);
    }
    for (halfword x : {u, v, cu, cv}) MFMemory::freenode(x, 2);
  });
  EXPECT_NE(TestUtil::TerminalText().find("! Redundant equation."), std::string::npos);
}

// A value given to an unknown that is not on the ring its value points
// into (or on no ring at all) still reaches every member and ends.
TEST_F(EquationsTest, ARingThatDoesNotLeadBackStillEnds) {
  WithTables([] {
    halfword u = MFMemory::getnode(2), a = MFMemory::getnode(2), b = MFMemory::getnode(2);
    for (halfword x : {u, a, b}) type(x) = C::unknownboolean;
    value(u) = a;
    value(a) = u;
    value(b) = a;  // b points into the ring of u and a but is not on it
    // Starting from b, the walk goes a, u, a and never meets b again, so it cannot wait for its
    // starting point to end. With true, b becomes vacuous and takes no value.
    nonlineareq(C::falsecode, b, true);
    EXPECT_EQ(type(b), C::vacuous);
    for (halfword x : {u, a}) {
      EXPECT_EQ(type(x), C::booleantype);
      EXPECT_EQ(value(x), C::falsecode);
    }
    // An unknown that was never equated is a ring of itself.
    type(u) = C::unknownboolean;
    value(u) = MFMemory::null;
    nonlineareq(C::truecode, u, false);
    EXPECT_EQ(type(u), C::booleantype);
    EXPECT_EQ(value(u), C::truecode);
    type(a) = C::unknownboolean;
    value(a) = MFMemory::null;
    nonlineareq(C::truecode, a, true);
    EXPECT_EQ(type(a), C::vacuous);
    for (halfword x : {u, a, b}) MFMemory::freenode(x, 2);
  });
}

}  // namespace

namespace {

using namespace GeometryTestUtil;
using MFMemory::type;
using MFMemory::value;
namespace C = MFCommands;

class KnownEquationsTest : public MFTestUtil::EngineTest {};

halfword Capsule(int32_t t, int32_t v) {
  halfword x = MFMemory::getnode(2);
  MFMemory::nametype(x) = C::capsule;
  type(x) = uint16_t(t);
  value(x) = v;
  return x;
}

TEST_F(KnownEquationsTest, EquationsBetweenKnownValues) {
  WithTables([] {
    SemicolonInput();
    struct Case {
      int32_t lt, lv, rt, rv;
    } cases[] = {
        {C::booleantype, C::truecode, C::booleantype, C::truecode},    // redundant
        {C::booleantype, C::truecode, C::booleantype, C::falsecode},   // inconsistent
        {C::pentype, MFMemory::nullpen, C::pentype, MFMemory::nullpen},  // either
        {C::booleantype, C::truecode, C::known, 0},                    // impossible
    };
    for (const Case& c : cases) {
      // Both operands hold nullpen, and releasing a pen value lowers its count, so the second
      // holder is counted here.
      if (c.rt == C::pentype) ++MFPens::refcount(MFMemory::nullpen);
      g->curtype = c.rt;
      g->curexp = c.rv;
      // makeeq frees the left capsule itself, while the right side stays in curexp until it is
      // flushed.
      makeeq(Capsule(c.lt, c.lv));
      MFVariables::flushcurexp(0);
    }
  });
  std::string text = TestUtil::TerminalText();
  size_t a = text.find("! Redundant equation.\n");
  size_t b = text.find("! Inconsistent equation.\n");
  size_t c = text.find("! Redundant or inconsistent equation.\n");
  size_t d = text.find("! Equation cannot be performed (boolean=numeric).\n");
  EXPECT_NE(a, std::string::npos) << text;
  EXPECT_NE(b, std::string::npos) << text;
  EXPECT_NE(c, std::string::npos) << text;
  EXPECT_NE(d, std::string::npos) << text;
  // The order ties each message to its own entry in cases.
  EXPECT_TRUE(a < b && b < c && c < d) << text;
}

TEST_F(KnownEquationsTest, AKnownPathGoesToEveryMemberOfAnUnknownRing) {
  WithTables([] {
    halfword u = Capsule(C::unknownpath, MFMemory::null);
    halfword w = Capsule(C::unknownpath, MFMemory::null);
    halfword cu = newringentry(u), cw = newringentry(w);
    ringmerge(cu, cw);  // u and w are now on one ring
    g->curtype = C::pathtype;
    g->curexp = Polygon({{0, 0}, {1, 0}, {1, 1}});
    // cu is used up by this call, so the loop below covers just the other three members.
    makeeq(cu);
    for (halfword x : {u, w, cw}) {
      EXPECT_EQ(type(x), C::pathtype);
      EXPECT_EQ(KnotCount(value(x)), 3);
      // Members own separate copies of the path, so each is tossed on its own and the original is
      // flushed last.
      EXPECT_NE(value(x), g->curexp);
      tossknotlist(value(x));
      MFMemory::freenode(x, 2);
    }
    MFVariables::flushcurexp(0);
  });
}

}  // namespace
