// Paths: the choice of control points against values worked out from the
// algorithm, and the operations on resolved paths (points, subpaths,
// direction and intersection times, reversal).
#include <cmath>

#include "metafont/MFCommands.h"
#include "metafont/MFMoves.h"
#include "tests/metafont/GeometryTestUtil.h"

namespace {

using namespace GeometryTestUtil;
using MFMemory::link;

class PathsTest : public MFTestUtil::EngineTest {};

constexpr double kCircleControl = 0.5522847;  // 4/3 (sqrt 2 - 1)

TEST_F(PathsTest, AStraightLineOfTensionOneHasControlsAtOneThird) {
  WithTables([] {
    halfword h = OpenKnots({{0, 0}, {10, 10}}, false);
    makechoices(h);
    halfword q = link(h);
    EXPECT_EQ(righttype(h), explicit_);
    EXPECT_EQ(lefttype(q), explicit_);
    // 655360 / 3, rounded away from zero by the +1 before the division.
    EXPECT_EQ(rightx(h), 218453);
    EXPECT_EQ(righty(h), 218453);
    // The incoming control mirrors the outgoing one, so it is the end coordinate less the same
    // rounded third.
    EXPECT_EQ(leftx(q), 655360 - 218453);
    // Tension 2 puts them at one sixth.
    halfword k = OpenKnots({{0, 0}, {-6, 0}}, false);
    // Tensions have to be in place before makechoices, which replaces them with control points.
    // Doubling the tension halves the distance of a third, so on a line of length 6 each control
    // lies 1 from its knot.
    righttension(k) = lefttension(link(k)) = 2 * MFArith::unity;
    makechoices(k);
    EXPECT_NEAR(D(rightx(k)), -1.0, 2e-5);
    EXPECT_NEAR(D(leftx(link(k))), -5.0, 2e-5);
    tossknotlist(h);
    tossknotlist(k);
  });
}

TEST_F(PathsTest, AnOpenCycleThroughFourPointsIsACircle) {
  WithTables([] {
    halfword h = OpenKnots({{1, 0}, {0, 1}, {-1, 0}, {0, -1}}, true);
    makechoices(h);
    // Each row gives the outgoing control of one knot and then the incoming control of the next,
    // as x, y, x, y. By symmetry every row is the one before turned by 90 degrees.
    const double expect[4][4] = {{1, kCircleControl, kCircleControl, 1},
                                 {-kCircleControl, 1, -1, kCircleControl},
                                 {-1, -kCircleControl, -kCircleControl, -1},
                                 {kCircleControl, -1, 1, -kCircleControl}};
    halfword p = h;
    // Following the links four times leads back to h, so the closing segment from (0,-1) to (1,0)
    // is checked too.
    for (const auto& e : expect) {
      halfword q = link(p);
      EXPECT_EQ(righttype(p), explicit_);
      EXPECT_NEAR(D(rightx(p)), e[0], 5e-5);
      EXPECT_NEAR(D(righty(p)), e[1], 5e-5);
      EXPECT_NEAR(D(leftx(q)), e[2], 5e-5);
      EXPECT_NEAR(D(lefty(q)), e[3], 5e-5);
      p = q;
    }
    tossknotlist(h);
  });
}

TEST_F(PathsTest, EqualNeighboursBecomeAnExplicitPointSegment) {
  WithTables([] {
    halfword h = OpenKnots({{0, 0}, {5, 5}, {5, 5}, {10, 0}}, false);
    makechoices(h);
    halfword p = link(h), q = link(p);
    // Both controls of the segment between the equal knots coincide with the knots. That segment
    // splits the path, and the parts on either side are solved separately.
    EXPECT_EQ(rightx(p), xcoord(p));
    EXPECT_EQ(leftx(q), xcoord(p));
    // The sides that were open got curl 1: straight lines in and out.
    EXPECT_NEAR(D(rightx(h)), 5.0 / 3, 2e-5);
    EXPECT_NEAR(D(righty(h)), 5.0 / 3, 2e-5);
    tossknotlist(h);
  });
}

TEST_F(PathsTest, AtLeastTensionKeepsControlsInsideTheTriangle) {
  // From (0,0) leaving at 80 degrees to (10,0) arriving at -10 degrees:
  // the directions meet at (10 cos^2 80... ) about 1.74 from the start.
  for (bool atleast : {false, true}) {
    WithTables([atleast] {
      halfword h = OpenKnots({{0, 0}, {10, 0}}, false);
      halfword q = link(h);
      righttype(h) = given;
      // Angles are held in units of 2^-20 degree, hence the shift by 20. The given directions are
      // fixed on both knots so that the only thing that differs between the two rounds is the
      // tension.
      rightgiven(h) = 80 << 20;
      lefttype(q) = given;
      leftgiven(q) = -(10 << 20);
      // A negative tension means "at least" its absolute value, so this asks for "tension atleast
      // 1" on both sides.
      if (atleast) righttension(h) = lefttension(q) = -MFArith::unity;
      makechoices(h);
      double d = std::hypot(D(rightx(h)), D(righty(h)));
      // The directions make angles of 80 and 10 degrees with the base, which leaves a right angle
      // at the apex. The side next to the start is then 10 sin 10, about 1.74. Without "atleast"
      // the control goes beyond 4, well outside the triangle.
      double apex = 10 * std::sin(10 * M_PI / 180);  // distance to the apex
      if (atleast) EXPECT_LE(d, apex);
      else EXPECT_GT(d, 4.0);
      // Only the length of the control vector may be cut; it must still leave at 80 degrees in
      // both rounds.
      EXPECT_NEAR(std::atan2(D(righty(h)), D(rightx(h))) * 180 / M_PI, 80, 0.01);
      tossknotlist(h);
    });
  }
}

TEST_F(PathsTest, CurlRatioSaturatesAtFour) {
  WithTables([] {
    using MFArith::unity;
    // With tensions 1 the ratio is (2 curl + 1) / (curl + 2).
    EXPECT_EQ(curlratio(0, unity, unity), MFArith::fractionhalf);
    // Curl 2 gives (2*2 + 1) / (2 + 2) = 5/4, and the curl 0 above gives 1/2.
    EXPECT_NEAR(curlratio(2 * unity, unity, unity), MFArith::makefraction(5, 4), 1);
    // A huge curl at a tight end: num >= 4 denom.
    EXPECT_EQ(curlratio(1000 * unity, 4 * unity, unity), MFArith::fractionfour);
  });
}

TEST_F(PathsTest, ARunTooLongForThePathArraysIsACapacityError) {
  // An open run of six knots needs more room than four entries. The overflow is fatal and ends the
  // callback with status 1, so there is no list left to toss here.
  MFConfig::settings.pathsize = 4;
  EXPECT_EQ(WithTables([] {
              makechoices(OpenKnots({{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}}, false));
            }),
            1);
  EXPECT_NE(TestUtil::TerminalText().find("capacity exceeded, sorry [path size=4]"),
            std::string::npos);
}

TEST_F(PathsTest, PointsAndControlsAtTimes) {
  WithTables([] {
    // A square cycle of straight segments: length 4.
    struct Case {
      double t;
      int32_t op;
      double x, y;
    } cases[] = {
        {0, MFCommands::pointof, 0, 0},       {0.5, MFCommands::pointof, 5, 0},
        {2, MFCommands::pointof, 10, 10},     {-1, MFCommands::pointof, 0, 10},
        {5, MFCommands::pointof, 10, 0},      {1, MFCommands::precontrolof, 10 - 10.0 / 3, 0},
        {1, MFCommands::postcontrolof, 10, 10.0 / 3},
    };
    for (const Case& c : cases) {
      // findpoint works on the path in curexp and leaves the answer in curx and cury. The path
      // stays in curexp, so each case builds a fresh one and tosses it afterwards.
      g->curexp = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
      MFMoves::findpoint(S(c.t), c.op);
      EXPECT_NEAR(D(g->curx), c.x, 2e-5) << c.t << " " << c.op;
      EXPECT_NEAR(D(g->cury), c.y, 2e-5) << c.t << " " << c.op;
      tossknotlist(g->curexp);
    }
    // An open path clamps times to its ends; its ends have no outer
    // controls.
    g->curexp = Polygon({{0, 0}, {10, 0}, {10, 10}}, false);
    EXPECT_EQ(pathlength(), S(2));
    // Time 7 is clamped to 2, the last knot. Nothing follows that knot, so its postcontrol is the
    // knot itself.
    MFMoves::findpoint(S(7), MFCommands::postcontrolof);
    EXPECT_EQ(g->curx, S(10));
    EXPECT_EQ(g->cury, S(10));
    tossknotlist(g->curexp);
  });
}

TEST_F(PathsTest, SubpathsCutAndReverse) {
  WithTables([] {
    // Builds the square, open or closed, cuts it between times a and b, and returns the knots of
    // the result. The open form has three segments, the closed one four.
    auto sub = [](double a, double b, bool cycle) {
      g->curexp = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, cycle);
      // The two times travel as a pair: its four words hold the first value at the start and the
      // second two words on. choppath only reads the node, so it is freed here.
      halfword pair = MFMemory::getnode(4);
      MFMemory::value(pair) = S(a);
      MFMemory::value(pair + 2) = S(b);
      MFMoves::choppath(pair);
      MFMemory::freenode(pair, 4);
      std::vector<Pt> pts;
      halfword p = g->curexp;
      // Knot lists are circular even for open paths, so the walk stops on returning to the first
      // knot. Testing at the bottom lets a one-knot result be collected as well.
      do {
        pts.push_back({D(xcoord(p)), D(ycoord(p))});
        p = link(p);
      } while (p != g->curexp);
      // A subpath is open even when it was cut from a cycle.
      EXPECT_EQ(lefttype(g->curexp), endpoint);
      tossknotlist(g->curexp);
      return pts;
    };
    auto expect = [](const std::vector<Pt>& got, const std::vector<Pt>& want) {
      // A failed ASSERT returns from this lambda only, but it does so before the loop could index
      // want beyond its end.
      ASSERT_EQ(got.size(), want.size());
      for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].x, want[k].x, 2e-4) << k;
        EXPECT_NEAR(got[k].y, want[k].y, 2e-4) << k;
      }
    };
    expect(sub(0.5, 1.5, false), {{5, 0}, {10, 0}, {10, 5}});
    // When the first time is the larger, the same piece comes out reversed.
    expect(sub(1.5, 0.5, false), {{10, 5}, {10, 0}, {5, 0}});
    // Equal times give a single knot. Segment 2 runs from (10,10) to (0,10), so a quarter of the
    // way along is x = 7.5.
    expect(sub(2.25, 2.25, false), {{7.5, 10}});
    // On the open path -1 is clamped to 0, so the piece starts at the first knot.
    expect(sub(-1, 0.5, false), {{0, 0}, {5, 0}});
    // On a cycle, times wrap around.
    expect(sub(3.5, 4.5, true), {{0, 5}, {0, 0}, {5, 0}});
    // Adding the length 4 to both times turns this into the case above: the piece crosses the
    // starting knot (0,0), halfway along the sides before and after it.
    expect(sub(-0.5, 0.5, true), {{0, 5}, {0, 0}, {5, 0}});
  });
}

TEST_F(PathsTest, ReversalExchangesSidesAndEnds) {
  WithTables([] {
    halfword h = Polygon({{0, 0}, {10, 0}, {10, 10}}, false);
    // htapypoc makes a reversed copy and leaves h intact, so both lists have to be tossed. The
    // knot it returns is the last of the copy, the counterpart of h, and the link from there leads
    // to the start. pathtail is set to the last knot of the original.
    halfword r = htapypoc(h);
    halfword start = link(r);
    EXPECT_EQ(g->pathtail, link(link(h)));
    EXPECT_EQ(xcoord(start), S(10));
    EXPECT_EQ(ycoord(start), S(10));
    EXPECT_EQ(lefttype(start), endpoint);
    EXPECT_EQ(righttype(r), endpoint);
    // What was the incoming side of the original's last knot is now the outgoing side of the
    // copy's first.
    EXPECT_EQ(righty(start), lefty(link(link(h))));
    tossknotlist(h);
    tossknotlist(r);
  });
}

TEST_F(PathsTest, DirectionTimes) {
  WithTables([] {
    halfword circle = OpenKnots({{1, 0}, {0, 1}, {-1, 0}, {0, -1}}, true);
    makechoices(circle);
    struct Case {
      double dx, dy, t;
    } cases[] = {{0, 1, 0}, {-1, 0, 1}, {0, -1, 2}, {1, 0, 3}, {1, 1, 3.5}, {0, 0, 0}};
    for (const Case& c : cases)
      EXPECT_NEAR(D(MFMoves::finddirectiontime(S(c.dx), S(c.dy), circle)), c.t, 3e-5)
          << c.dx << "," << c.dy;
    tossknotlist(circle);
    halfword line = Polygon({{0, 0}, {10, 0}}, false);
    EXPECT_EQ(MFMoves::finddirectiontime(S(1), 0, line), 0);
    // A direction the path never takes is reported as time -1.
    EXPECT_EQ(MFMoves::finddirectiontime(0, S(1), line), -MFArith::unity);
    tossknotlist(line);
    // As an operation: the path in the current expression becomes the time.
    g->curtype = MFCommands::pathtype;
    g->curexp = Polygon({{0, 0}, {10, 0}, {10, 10}}, false);
    halfword pair = MFMemory::getnode(4);
    MFMemory::value(pair) = 0;
    MFMemory::value(pair + 2) = S(1);
    // The path is used up by the operation, which puts the time in its place in curexp, so only
    // the pair is left to free. The second segment is the one heading up, and it begins at time 1.
    MFMoves::setupdirectiontime(pair);
    MFMemory::freenode(pair, 4);
    EXPECT_EQ(g->curtype, MFCommands::known);
    EXPECT_EQ(g->curexp, S(1));
  });
}

TEST_F(PathsTest, IntersectionTimes) {
  WithTables([] {
    halfword a = Polygon({{0, 0}, {100, 0}}, false);
    halfword b = Polygon({{50, -50}, {50, 50}}, false);
    // curt receives the time on the first path and curtt the time on the second. Both are scaled,
    // so 32768 stands for 0.5, and the tolerance is one unit.
    MFMoves::pathintersection(a, b);
    EXPECT_NEAR(g->curt, 32768, 1);
    EXPECT_NEAR(g->curtt, 32768, 1);
    tossknotlist(b);
    // The second segment of a path, met at a quarter of it.
    halfword c = Polygon({{25, 10}, {25, -10}, {75, -10}}, false);
    MFMoves::pathintersection(a, c);
    EXPECT_NEAR(D(g->curt), 0.25, 2e-5);
    EXPECT_NEAR(D(g->curtt), 0.5, 2e-5);
    tossknotlist(c);
    halfword far = Polygon({{0, 10}, {100, 10}}, false);
    MFMoves::pathintersection(a, far);
    // Paths that do not meet give -1 for both times, a value no real intersection can have.
    EXPECT_EQ(g->curt, -MFArith::unity);
    EXPECT_EQ(g->curtt, -MFArith::unity);
    tossknotlist(far);
    tossknotlist(a);
    // Two one-point paths at the same place meet at time 0.
    halfword p = Dot(3, 3), q = Dot(3, 3);
    MFMoves::pathintersection(p, q);
    EXPECT_EQ(g->curt, 0);
    EXPECT_EQ(g->curtt, 0);
    tossknotlist(p);
    tossknotlist(q);
  });
}

TEST_F(PathsTest, CrossingPoints) {
  WithTables([] {
    using MFMoves::crossingpoint;
    // The arguments are the Bernstein coefficients of a quadratic on [0,1], and the result is the
    // time, as a fraction, at which it first passes from nonnegative to negative. When it never
    // does, the result is fractionone + 1, as for these constants.
    EXPECT_EQ(crossingpoint(0, 0, 0), MFArith::fractionone + 1);
    EXPECT_EQ(crossingpoint(1, 1, 1), MFArith::fractionone + 1);
    // The polynomial is proportional to 1 - 2t, which changes sign at one half.
    EXPECT_NEAR(crossingpoint(1 << 20, 0, -(1 << 20)), MFArith::fractionhalf, 2);
    // It starts at 0 and goes negative at once, so the crossing is at time 0 although the last
    // coefficient is positive.
    EXPECT_EQ(crossingpoint(0, -1, 1), 0);
    // (1 - t)^2 reaches zero only at the very end, which counts as a crossing at 1 and not as
    // none.
    EXPECT_EQ(crossingpoint(1, 0, 0), MFArith::fractionone);
  });
}

TEST_F(PathsTest, TracingChoicesShowsThePathBeforeAndAfter) {
  WithTables([] {
    g->internal[MFCommands::tracingchoices] = MFArith::unity;
    // A positive tracingonline sends the trace to the terminal as well as the log, and the
    // terminal text is what is searched below.
    g->internal[MFCommands::tracingonline] = MFArith::unity;
    halfword h = OpenKnots({{0, 0}, {3, 0}}, false);
    righttension(h) = 2 * MFArith::unity;
    makechoices(h);
    tossknotlist(h);
  });
  std::string text = TestUtil::TerminalText();
  EXPECT_NE(text.find("Path at line 0, before choices:\n(0,0){curl 1}..tension 2 and 1\n"
                      " ..{curl 1}(3,0)"),
            std::string::npos)
      << text;
  // Tension 2 halves the first control's distance of a third of 3 to 0.5; the other side keeps
  // tension 1 and lies 1 before the end, at 2.
  EXPECT_NE(text.find("Path at line 0, after choices:\n(0,0)..controls (0.5,0) and (2,0)\n"
                      " ..(3,0)"),
            std::string::npos)
      << text;
}

}  // namespace

namespace {

using namespace GeometryTestUtil;

class PairsTest : public MFTestUtil::EngineTest {};

// A pair capsule in the current expression; y unknown when asked.
void PairExpression(double x, double y, bool yknown) {
  halfword p = MFMemory::getnode(2);
  MFMemory::nametype(p) = MFCommands::capsule;
  MFMemory::type(p) = MFCommands::pairtype;
  halfword b = MFMemory::getnode(4);
  MFMemory::value(p) = b;
  for (int k = 0; k < 2; ++k) {
    MFMemory::nametype(b + 2 * k) = uint16_t(5 + k);
    MFMemory::type(b + 2 * k) = MFCommands::known;
    MFMemory::value(b + 2 * k) = S(k == 0 ? x : y);
  }
  // The first part links back to the capsule that owns the pair, and the second ends the chain.
  MFMemory::link(b) = p;
  MFMemory::link(b + 2) = MFMemory::null;
  // An unknown part differs from a known one by its numerictype and by a null value, so the y
  // passed in is discarded.
  if (!yknown) {
    MFMemory::type(b + 2) = MFCommands::numerictype;
    MFMemory::value(b + 2) = MFMemory::null;
  }
  g->curtype = MFCommands::pairtype;
  g->curexp = p;
}

TEST_F(PairsTest, APairBecomesAOneKnotPath) {
  WithTables([] {
    SemicolonInput();
    PairExpression(2, 3, true);
    pairtopath();
    EXPECT_EQ(g->curtype, MFCommands::pathtype);
    halfword h = g->curexp;
    // A path of one knot is a list linked to itself, and the endpoint type marks it as open rather
    // than a cycle.
    EXPECT_EQ(link(h), h);
    EXPECT_EQ(lefttype(h), endpoint);
    EXPECT_EQ(xcoord(h), S(2));
    EXPECT_EQ(ycoord(h), S(3));
    tossknotlist(h);
    // An unknown coordinate is reported and taken as 0.
    PairExpression(2, 3, false);
    // newknot does the conversion alone and returns the knot, where pairtopath also stores it in
    // curexp and sets the type.
    h = newknot();
    EXPECT_EQ(xcoord(h), S(2));
    EXPECT_EQ(ycoord(h), 0);
    tossknotlist(h);
  });
  EXPECT_NE(TestUtil::TerminalText().find("! Undefined y coordinate has been replaced by 0."),
            std::string::npos)
      << TestUtil::TerminalText();
}

}  // namespace
