// Pictures: filling cycle specs into edge structures, the
// operations on edge structures, pens and their envelopes, autorounding
// and the online display.
#include <cmath>

#include "metafont/MFAutorounding.h"
#include "metafont/MFCallbacks.h"
#include "metafont/MFCommands.h"
#include "metafont/MFEllipses.h"
#include "metafont/MFEnvelopes.h"
#include "metafont/MFFill.h"
#include "metafont/MFOctants.h"
#include "metafont/MFOnlineDisplay.h"
#include "metafont/MFPens.h"
#include "mfhost/MFFiles.h"
#include "tests/metafont/GeometryTestUtil.h"

namespace {

using namespace GeometryTestUtil;
using namespace MFEdges;
using MFMemory::link;

// Calls the engine's picture routines directly, inside WithTables, which makes the tables they
// work on available. The routines pass much through g: NewPicture makes its picture the current
// one, fills and scalings act on g->curedges, and weight and pen come from g->curwt and g->curpen.
// A test that handles two pictures must therefore set g->curedges itself before each operation
// meant for the other one.
class PicturesTest : public MFTestUtil::EngineTest {};

// Fills the cyclic path h with weight w into curedges.
void Fill(halfword h, int32_t w = 1) {
  // fillspec takes the weight from g, so it must be set first. The two zeros ask makespec for no
  // pen margin and no trace.
  g->curwt = w;
  MFFill::fillspec(MFOctants::makespec(h, 0, 0));
}

// The corners run counterclockwise, so a positive weight fills with positive pixels.
std::vector<Pt> Square(double x0, double y0, double size) {
  return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

TEST_F(PicturesTest, AFilledSquareCoversItsPixels) {
  WithTables([] {
    halfword pic = NewPicture();
    Fill(Polygon(Square(0, 0, 10)));
    EXPECT_EQ(totalweight(pic), 100);
    // The upper bounds are left out and the top row comes first: -1 to 11 shows columns -1 to 10,
    // a border of one empty pixel around the square.
    EXPECT_EQ(Pixels(pic, -1, 11, -1, 11),
              std::vector<std::string>({"............", ".1111111111.", ".1111111111.",
                                        ".1111111111.", ".1111111111.", ".1111111111.",
                                        ".1111111111.", ".1111111111.", ".1111111111.",
                                        ".1111111111.", ".1111111111.", "............"}));
    // Each row: +1 at the left column, -1 at the right one.
    halfword row = link(pic);
    // The unsorted list does not end at one fixed value; whatever is not above void_ ends it.
    for (halfword q = unsorted(row); q > void_; q = link(q)) {
      // An entry packs column and weight as 8 * (m + moffset) + (w + zerow), so division by 8 and
      // the remainder take them apart again.
      int32_t d = MFMemory::info(q), m = d / 8 - moffset(pic), w = d % 8 - zerow;
      EXPECT_TRUE((m == 0 && w == 1) || (m == 10 && w == -1)) << m << " " << w;
    }
    // Clockwise, the weights are negative.
    Fill(Polygon({{20, 0}, {20, 3}, {23, 3}, {23, 0}}));
    EXPECT_EQ(totalweight(pic), 100 - 9);
    tossedges(pic);
  });
}

// A pixel is inside when its centre is; a centre on the boundary counts
// as inside on right edges and outside on left ones.
TEST_F(PicturesTest, ATriangleAndADiamondAreDigitizedByPixelCentres) {
  WithTables([] {
    halfword pic = NewPicture();
    Fill(Polygon({{0, 0}, {6, 0}, {0, 6}}));
    // Pixel (5,0) has its centre (5.5,0.5) exactly on the slanted right edge x + y = 6 and counts
    // as inside, which is why the bottom row has all six.
    EXPECT_EQ(Pixels(pic, 0, 6, 0, 6),
              std::vector<std::string>(
                  {"1.....", "11....", "111...", "1111..", "11111.", "111111"}));
    tossedges(pic);
    pic = NewPicture();
    Fill(Polygon({{3, 0}, {6, 3}, {3, 6}, {0, 3}}), 2);
    EXPECT_EQ(Pixels(pic, 0, 6, 0, 6),
              std::vector<std::string>(
                  {"...2..", "..222.", ".22222", ".22222", "..222.", "...2.."}));
    // The rows hold 1 + 3 + 5 + 5 + 3 + 1 = 18 pixels, each of weight 2.
    EXPECT_EQ(totalweight(pic), 36);
    tossedges(pic);
  });
}

TEST_F(PicturesTest, CopyMergeNegateAndCull) {
  WithTables([] {
    halfword a = NewPicture();
    Fill(Polygon(Square(0, 0, 4)));
    halfword b = copyedges(a);
    EXPECT_EQ(totalweight(b), 16);
    // mergeedges adds its argument to g->curedges and takes the edges out of the argument, so the
    // target has to be set first.
    g->curedges = a;
    mergeedges(b);
    EXPECT_EQ(totalweight(a), 32);
    EXPECT_EQ(totalweight(b), 0);  // b keeps its rows, now empty
    // Fill writes to g->curedges while negateedges works on its argument; both must mean b here.
    g->curedges = b;
    Fill(Polygon(Square(2, 2, 4)));
    negateedges(b);
    EXPECT_EQ(totalweight(b), -16);
    g->curedges = a;
    mergeedges(b);
    // The letter a stands for -1. Where the squares overlap, 2 - 1 leaves 1.
    EXPECT_EQ(Pixels(a, 0, 6, 0, 6),
                  std::vector<std::string>({"..aaaa", "..aaaa", "2211aa", "2211aa", "2222..",
                                            "2222.."}));
    // Keep the weights 2..3 as weight 1.
    culledges(2, 3, 0, 1);
    // The cull takes out both the 1s and the -1s, leaving the twelve pixels of weight 2, now with
    // weight 1.
    EXPECT_EQ(Pixels(a, 0, 6, 0, 6),
              std::vector<std::string>({"......", "......", "11....", "11....", "1111..",
                                        "1111.."}));
    // The bounds shrink with the picture. nmax is the top row itself, 3, while mmax is the column
    // of the last right edge, 4, one past the last pixel.
    EXPECT_EQ(nmin(a) - zerofield, 0);
    EXPECT_EQ(nmax(a) - zerofield, 3);
    EXPECT_EQ(mmin(a) - zerofield, 0);
    EXPECT_EQ(mmax(a) - zerofield, 4);
    // Culling everything away leaves an empty structure.
    culledges(5, 7, 0, 1);
    // The rows form a circular list through the header, so a header linked to itself has no rows.
    EXPECT_EQ(link(a), a);
    EXPECT_EQ(nmin(a), 8191);
    EXPECT_EQ(totalweight(a), 0);
    tossedges(a);
    tossedges(b);
  });
}

TEST_F(PicturesTest, NegatingTwiceRestoresTheSortedLists) {
  WithTables([] {
    halfword a = NewPicture();
    Fill(Polygon(Square(0, 0, 3)));
    Fill(Polygon(Square(0, 0, 3)));
    Fill(Polygon(Square(1, 0, 3)), -1);
    // New edges go into a row's unsorted list, so each row is sorted before its sorted list is
    // recorded for the comparison.
    for (halfword p = link(a); p != a; p = link(p)) sortedges(p);
    std::vector<int32_t> before;
    for (halfword p = link(a); p != a; p = link(p))
      for (halfword q = sorted(p); q != MFMemory::sentinel(); q = link(q))
        before.push_back(MFMemory::info(q));
    negateedges(a);
    negateedges(a);
    std::vector<int32_t> after;
    for (halfword p = link(a); p != a; p = link(p)) {
      int32_t last = 0;
      for (halfword q = sorted(p); q != MFMemory::sentinel(); q = link(q)) {
        // The weight sits in the low three bits of info, so negation changes the values by which a
        // row is ordered. The list must still ascend afterwards, since equal columns are ordered
        // by weight.
        EXPECT_LE(last, MFMemory::info(q));
        last = MFMemory::info(q);
        after.push_back(MFMemory::info(q));
      }
    }
    EXPECT_EQ(before, after);
    tossedges(a);
  });
}

TEST_F(PicturesTest, ReflectionsScalingsAndTheSwap) {
  WithTables([] {
    halfword a = NewPicture();
    Fill(Polygon({{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 2}, {0, 2}}));  // an L
    const std::vector<std::string> l = {"1..", "111"};
    EXPECT_EQ(Pixels(a, 0, 3, 0, 2), l);
    xreflectedges();
    // Reflection sends pixel column m to -1 - m, so columns 0 to 2 turn up at -1 to -3; rows
    // behave the same way under yreflectedges.
    EXPECT_EQ(Pixels(a, -3, 0, 0, 2), std::vector<std::string>({"..1", "111"}));
    xreflectedges();
    yreflectedges();
    EXPECT_EQ(Pixels(a, 0, 3, -2, 0), std::vector<std::string>({"111", "1.."}));
    yreflectedges();
    xscaleedges(2);
    EXPECT_EQ(Pixels(a, 0, 6, 0, 2), std::vector<std::string>({"11....", "111111"}));
    yscaleedges(2);
    EXPECT_EQ(Pixels(a, 0, 6, 0, 4),
              std::vector<std::string>({"11....", "11....", "111111", "111111"}));
    // Doubling both ways turns each of the 4 pixels of the L into 4.
    EXPECT_EQ(totalweight(a), 16);
    // New edges after the scaling reach the right rows through the cursor.
    Fill(Polygon(Square(5, 3, 1)));
    EXPECT_EQ(Pixels(a, 0, 6, 0, 4),
              std::vector<std::string>({"11...1", "11....", "111111", "111111"}));
    xyswapedges();
    // Pixel (m,n) moves to (n,m): the lone pixel at (5,3) is now at (3,5), in the top row.
    EXPECT_EQ(Pixels(a, 0, 4, 0, 6),
              std::vector<std::string>({"11.1", "11..", "11..", "11..", "1111", "1111"}));
    EXPECT_EQ(totalweight(a), 17);
    tossedges(a);
  });
}

TEST_F(PicturesTest, HeavyWeightsSurviveTheSwapAsSeveralEntries) {
  WithTables([] {
    halfword a = NewPicture();
    Fill(Polygon(Square(0, 0, 2)), 3);
    Fill(Polygon(Square(0, 0, 2)), 3);
    Fill(Polygon(Square(0, 0, 2)), 1);
    xyswapedges();
    EXPECT_EQ(Pixels(a, 0, 2, 0, 2), std::vector<std::string>({"77", "77"}));
    int entries = 0;
    for (halfword q = sorted(link(a)); q != MFMemory::sentinel(); q = link(q)) ++entries;
    // One entry can carry a weight of at most 3 either way, so an edge of weight 7 needs three of
    // them.
    EXPECT_EQ(entries, 6);  // +3 +3 +1 and -3 -3 -1
    tossedges(a);
  });
}

TEST_F(PicturesTest, ScalingTooFarIsRefused) {
  WithTables([] {
    halfword a = NewPicture();
    Fill(Polygon(Square(0, 0, 1024)));
    xscaleedges(4);
    // 4 * 1024 = 4096 columns are too many, so the picture keeps its width. 3 * 1024 = 3072 rows
    // still fit, and the top one is number 3071.
    EXPECT_EQ(mmax(a) - zerofield, 1024);
    yscaleedges(3);
    EXPECT_EQ(nmax(a) - zerofield, 3071);
    tossedges(a);
  });
  std::string text = TestUtil::TerminalText();
  // In scroll mode the help goes to the transcript only.
  EXPECT_NE(text.find("! Scaled picture would be too big.\n"), std::string::npos) << text;
}

TEST_F(PicturesTest, PrintedEdgesListRowsFromTheTop) {
  WithTables([] {
    // Without tracingonline the listing would go to the log alone and TerminalText would not show
    // it.
    g->internal[MFCommands::tracingonline] = MFArith::unity;
    halfword a = NewPicture();
    Fill(Polygon(Square(0, 0, 2)), 2);
    sortedges(link(a));
    printedges(MFPool::S::empty, true, 0, 0);
    tossedges(a);
  });
  // Two signs stand for a weight of 2. The bar separates the unsorted and sorted lists of a row;
  // only one row was sorted, so the two rows have their entries on opposite sides of it.
  EXPECT_NE(TestUtil::TerminalText().find(
                "Edge structure at line 0:\nrow 1: 0++ 2-- |\nrow 0: | 0++ 2--\n"),
            std::string::npos)
      << TestUtil::TerminalText();
}

TEST_F(PicturesTest, PensFromConvexCycles) {
  WithTables([] {
    halfword h = Polygon({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    halfword pen = MFPens::makepen(h);
    // makepen leaves the knot list to its caller, even when it refuses the path, so the list is
    // tossed here. The path made by makepath below is likewise the caller's to toss.
    tossknotlist(h);
    ASSERT_NE(pen, MFMemory::nullpen);
    // link(pen) is 1 for this pen and 0 for the one-point pen below.
    EXPECT_EQ(link(pen), 1);
    EXPECT_EQ(MFPens::maxoffset(pen), S(1));
    // Back to a path: the four corners.
    halfword path = makepath(pen);
    EXPECT_EQ(KnotCount(path), 4);
    // The offset for a direction of travel is the corner farthest to its
    // right.
    struct Case {
      double dx, dy, x, y;
    } cases[] = {{1, 0.5, 1, -1}, {-1, 0.2, 1, 1}, {-0.3, -1, -1, 1}, {2, -1, -1, -1}};
    // For direction (1,0.5) the right-hand side points along (0.5,-1), and of the four corners
    // (1,-1) reaches farthest that way.
    for (const Case& c : cases) {
      MFPens::findoffset(S(c.dx), S(c.dy), pen);
      EXPECT_EQ(g->curx, S(c.x)) << c.dx << "," << c.dy;
      EXPECT_EQ(g->cury, S(c.y)) << c.dx << "," << c.dy;
    }
    // A zero direction has no right-hand side, so no corner is chosen and the offset is 0.
    MFPens::findoffset(0, 0, pen);
    EXPECT_EQ(g->curx, 0);
    tossknotlist(path);
    MFPens::tosspen(pen);
    MFPens::tosspen(MFMemory::nullpen);  // never freed
    // One knot: a one-point pen.
    halfword dot = Dot(2, 3);
    pen = MFPens::makepen(dot);
    tossknotlist(dot);
    EXPECT_EQ(link(pen), 0);
    // The eight words after the head belong to the eight octants; a single point has no pen edges
    // in any of them.
    for (int32_t k = 1; k <= 8; ++k) EXPECT_EQ(MFMemory::info(pen + k), 0);
    MFPens::findoffset(S(1), S(1), pen);
    EXPECT_EQ(g->curx, S(2));
    EXPECT_EQ(g->cury, S(3));
    MFPens::tosspen(pen);
  });
}

TEST_F(PicturesTest, AClockwisePenCycleIsRefused) {
  WithTables([] {
    halfword h = Polygon({{-1, -1}, {-1, 1}, {1, 1}, {1, -1}});
    // A refused cycle yields the null pen together with an error report, so the caller always gets
    // a pen it can go on with.
    EXPECT_EQ(MFPens::makepen(h), MFMemory::nullpen);
    tossknotlist(h);
    halfword big = Polygon({{0, 0}, {5000, 0}, {0, 1}});
    EXPECT_EQ(MFPens::makepen(big), MFMemory::nullpen);
    tossknotlist(big);
  });
  std::string text = TestUtil::TerminalText();
  EXPECT_NE(text.find("! Pen cycle must be convex.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("! Pen too large."), std::string::npos);
}

std::vector<Pt> Vertices(halfword h) {
  std::vector<Pt> v;
  halfword p = h;
  // The list is circular and holds at least h itself, so the test for the end comes after the
  // first knot is taken.
  do {
    v.push_back({D(xcoord(p)), D(ycoord(p))});
    p = link(p);
  } while (p != h);
  return v;
}

void ExpectVertices(const std::vector<Pt>& got, const std::vector<Pt>& want) {
  // Unequal lengths end the helper here, before the loop could read past the shorter list.
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].x, want[k].x) << k;
    EXPECT_EQ(got[k].y, want[k].y) << k;
  }
}

TEST_F(PicturesTest, EllipticalPensOnTheHalfPixelGrid) {
  WithTables([] {
    using MFArith::unity;
    // The first two arguments are full diameters, so a diameter of 1 puts the vertices half a
    // pixel from the centre. The list starts at the lowest vertex and runs counterclockwise.
    halfword h = MFEllipses::makeellipse(unity, unity, 0);
    ExpectVertices(Vertices(h), {{0, -0.5}, {0.5, 0}, {0, 0.5}, {-0.5, 0}});
    tossknotlist(h);
    h = MFEllipses::makeellipse(2 * unity, 2 * unity, 0);
    ExpectVertices(Vertices(h), {{0, -1}, {1, -0.5}, {1, 0.5}, {0, 1}, {-1, 0.5}, {-1, -0.5}});
    tossknotlist(h);
    // 90 and 180 degrees: the same shapes turned.
    h = MFEllipses::makeellipse(4 * unity, 2 * unity, 90 << 20);
    // Angles are in units of 2^-20 degree, hence the shifts by 20. A quarter turn exchanges width
    // and height: the half-length 2 of the long axis is found in y for one and in x for the other.
    halfword w = MFEllipses::makeellipse(4 * unity, 2 * unity, 0);
    auto tall = Vertices(h), wide = Vertices(w);
    ASSERT_EQ(tall.size(), wide.size());
    double maxy = 0, maxx = 0;
    for (auto& p : tall) maxy = std::max(maxy, p.y);
    for (auto& p : wide) maxx = std::max(maxx, p.x);
    EXPECT_EQ(maxy, 2);
    EXPECT_EQ(maxx, 2);
    tossknotlist(h);
    tossknotlist(w);
    h = MFEllipses::makeellipse(4 * unity, 2 * unity, 180 << 20);
    w = MFEllipses::makeellipse(4 * unity, 2 * unity, 0);
    ExpectVertices(Vertices(h), Vertices(w));
    tossknotlist(h);
    tossknotlist(w);
    // Every vertex of a rotated ellipse is on the half-pixel grid.
    h = MFEllipses::makeellipse(7 * unity, 3 * unity, 30 << 20);
    for (auto& p : Vertices(h)) {
      // Twice a multiple of one half is a whole number, so nothing remains.
      EXPECT_EQ(std::fmod(p.x * 2, 1.0), 0.0);
      EXPECT_EQ(std::fmod(p.y * 2, 1.0), 0.0);
    }
    tossknotlist(h);
  });
}

TEST_F(PicturesTest, AFuturePenMaterializesAsACircle) {
  WithTables([] {
    // pencircle scaled 2 shifted (1,1): centre (1,1), images of (1,0)
    // and (0,1) at (3,1) and (1,3).
    g->curexp = MFMemory::getnode(knotnodesize);
    halfword q = g->curexp;
    // A lone knot linked to itself, with both types open, marks a pen still kept as a transformed
    // circle rather than as a path.
    link(q) = q;
    lefttype(q) = righttype(q) = open;
    xcoord(q) = S(1);
    ycoord(q) = S(1);
    leftx(q) = S(3);
    lefty(q) = S(1);
    rightx(q) = S(1);
    righty(q) = S(3);
    MFPens::materializepen();
    EXPECT_EQ(g->curtype, MFCommands::pentype);
    halfword path = makepath(g->curexp);
    // This is the ellipse of diameter 2 from the previous test moved by (1,1), only starting at
    // another vertex.
    ExpectVertices(Vertices(path),
                   {{2, 0.5}, {2, 1.5}, {1, 2}, {0, 1.5}, {0, 0.5}, {1, 0}});
    tossknotlist(path);
    MFPens::tosspen(g->curexp);
    // A path that is not a cycle gives the null pen and an error.
    g->curexp = Polygon({{0, 0}, {1, 0}}, false);
    MFPens::materializepen();
    EXPECT_EQ(g->curexp, MFMemory::nullpen);
  });
  EXPECT_NE(TestUtil::TerminalText().find("! Pen path must be a cycle."), std::string::npos);
}

// Draws the cyclic path h with pen `pen` (the envelope).
void Draw(halfword h, halfword pen, int32_t w = 1) {
  // fillenvelope finds pen and weight in g. makespec is given the pen's largest offset as a
  // margin, so that the path widened by the pen stays within the coordinate range.
  g->curpen = pen;
  g->curwt = w;
  MFEnvelopes::fillenvelope(MFOctants::makespec(h, MFPens::maxoffset(pen), 0));
}

TEST_F(PicturesTest, EnvelopesOfASquarePen) {
  WithTables([] {
    halfword sq = Polygon({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    halfword pen = MFPens::makepen(sq);
    tossknotlist(sq);
    halfword a = NewPicture();
    // A single point drawn with the pen: the pen's square.
    halfword dot = Dot(5, 5);
    // The knot is joined to itself by a cubic that goes nowhere: both control points lie on the
    // knot, and the explicit types say that they are given.
    rightx(dot) = leftx(dot) = xcoord(dot);
    righty(dot) = lefty(dot) = ycoord(dot);
    righttype(dot) = lefttype(dot) = explicit_;
    Draw(dot, pen);
    EXPECT_EQ(totalweight(a), 4);
    EXPECT_EQ(Pixels(a, 3, 7, 3, 7), std::vector<std::string>({"....", ".11.", ".11.", "...."}));
    tossedges(a);
    // A horizontal segment there and back: a 2 by 8 bar of weight 1... the
    // envelope of a counterclockwise contour covers its inside twice.
    a = NewPicture();
    Draw(Polygon({{0, 0}, {6, 0}}, true), pen);
    // The pen reaches 1 beyond either end of the segment, so the bar covers columns -1 to 6 and
    // rows -1 and 0.
    EXPECT_EQ(Pixels(a, -2, 8, -2, 2),
              std::vector<std::string>({"..........", ".11111111.", ".11111111.", ".........."}));
    tossedges(a);
    MFPens::tosspen(pen);
  });
}

TEST_F(PicturesTest, ACircleDrawnWithARoundPenIsSymmetric) {
  WithTables([] {
    using MFArith::unity;
    halfword e = MFEllipses::makeellipse(3 * unity, 3 * unity, 0);
    halfword pen = MFPens::makepen(e);
    tossknotlist(e);
    halfword a = NewPicture();
    // Centred on the pixel at (0, 0), away from ties at pixel centres.
    halfword c = OpenKnots({{10.5, 0.5}, {0.5, 10.5}, {-9.5, 0.5}, {0.5, -9.5}}, true);
    makechoices(c);
    Draw(c, pen);
    int32_t w = totalweight(a);
    EXPECT_GT(w, 100);
    // The window has 25 columns and 25 rows with pixel (0,0) in the middle, so a mirror image is
    // simply the string, or the list of rows, read backwards.
    std::vector<std::string> rows = Pixels(a, -12, 13, -12, 13);
    for (size_t k = 0; k < rows.size(); ++k) {
      EXPECT_EQ(rows[k], std::string(rows[k].rbegin(), rows[k].rend())) << k;
      EXPECT_EQ(rows[k], rows[rows.size() - 1 - k]) << k;
    }
    // The reflection has the same weight.
    xreflectedges();
    EXPECT_EQ(totalweight(a), w);
    tossedges(a);
    MFPens::tosspen(pen);
  });
}

TEST_F(PicturesTest, TurningNumbersOfCycleSpecs) {
  WithTables([] {
    halfword s = MFOctants::makespec(Polygon(Square(0, 0, 4)), 0, 0);
    EXPECT_EQ(g->turningnumber, 1);
    tossknotlist(s);
    s = MFOctants::makespec(Polygon({{0, 0}, {0, 4}, {4, 4}, {4, 0}}), 0, 0);
    EXPECT_EQ(g->turningnumber, -1);
    tossknotlist(s);
    // A single point: eight one-knot runs, counterclockwise.
    halfword dot = Dot(0, 0);
    righttype(dot) = lefttype(dot) = explicit_;
    rightx(dot) = leftx(dot) = righty(dot) = lefty(dot) = 0;
    s = MFOctants::makespec(dot, 0, 0);
    EXPECT_EQ(g->turningnumber, 1);
    EXPECT_EQ(KnotCount(s), 8);
    tossknotlist(s);
    // A path that stays put has no direction of its own; revturns makes the same single point
    // count as clockwise, so the turning number becomes -1.
    g->revturns = true;
    dot = Dot(0, 0);
    righttype(dot) = lefttype(dot) = explicit_;
    rightx(dot) = leftx(dot) = righty(dot) = lefty(dot) = 0;
    s = MFOctants::makespec(dot, 0, 0);
    EXPECT_EQ(g->turningnumber, -1);
    tossknotlist(s);
  });
}

TEST_F(PicturesTest, ACurveOutOfRangeIsCutBack) {
  WithTables([] {
    halfword a = NewPicture();
    // The coordinate 5000 is beyond METAFONT's limit of 4096; the fill still goes through with the
    // curve cut back, and the report is checked after the run.
    Fill(Polygon({{0, 0}, {5000, 0}, {0, 2}}));
    tossedges(a);
  });
  EXPECT_NE(TestUtil::TerminalText().find("! Curve out of range."), std::string::npos);
}

TEST_F(PicturesTest, GoodValuesRoundHalvesUp) {
  WithTables([] {
    using MFAutorounding::goodval;
    g->curgran = MFArith::unity;
    // Ties go up, not away from zero: -1.5 becomes -1 and 2.5 becomes 3. With a granularity of 2,
    // the tie at 3 goes to 4.
    EXPECT_EQ(goodval(S(-1.5), 0), S(-1));
    EXPECT_EQ(goodval(S(2.5), 0), S(3));
    EXPECT_EQ(goodval(S(2.4), 0), S(2));
    EXPECT_EQ(goodval(S(2.4), S(0.5)), S(2.5));  // v + o on the grid
    g->curgran = S(2);
    EXPECT_EQ(goodval(S(2.9), 0), S(2));
    EXPECT_EQ(goodval(S(3), 0), S(4));
    g->curgran = MFArith::unity;
    // The result x is such that 2x differs from the sum of the arguments by a multiple of curgran.
    // For 1 and 2 that gives 2 * 1 - 3 = -1, which rules out the midpoint 1.5; for 0.3 and 0.4 the
    // difference is 0 and the midpoint serves.
    EXPECT_EQ(MFAutorounding::compromise(S(1), S(2)), S(1));
    EXPECT_EQ(MFAutorounding::compromise(S(0.3), S(0.4)), (S(0.3) + S(0.4)) / 2);
  });
}

TEST_F(PicturesTest, AutoroundingMovesVerticalTangentsToTheGrid) {
  for (int rounding : {0, 1}) {
    WithTables([rounding] {
      // The run with 0 is the control: the tangent must stay at 5.4 there and move to 5 only when
      // autorounding is on.
      g->internal[MFCommands::autorounding] = rounding * MFArith::unity;
      g->curpen = MFMemory::nullpen;
      g->curpathtype = MFCommands::contourcode;
      halfword c = OpenKnots({{5.4, 0}, {0, 5.4}, {-5.4, 0}, {0, -5.4}}, true);
      makechoices(c);
      halfword s = MFOctants::makespec(c, 0, 0);
      // The run that starts at the rightmost point goes north-north-west.
      halfword p = s;
      bool found = false;
      do {
        // A run of the spec begins at a knot whose left type is endpoint, and that knot names its
        // octant. The coordinates are stored skewed for that octant, so they must be unskewed,
        // into curx and cury, before they can be compared.
        if (lefttype(p) == endpoint && MFOctants::leftoctant(p) == MFOctants::thirdoctant) {
          MFOctants::unskew(xcoord(p), ycoord(p), MFOctants::thirdoctant);
          if (g->curx > 0) {
            found = true;
            EXPECT_EQ(g->curx, rounding ? S(5) : S(5.4));
          }
        }
        p = link(p);
      } while (p != s);
      EXPECT_TRUE(found);
      tossknotlist(s);
    });
  }
}

TEST_F(PicturesTest, TheOnlineDisplayPaintsChangedRows) {
  MFConfig::settings.mfdisplay = "Macintosh";
  WithTables([] {
    halfword a = NewPicture();
    Fill(Polygon({{0, 0}, {4, 0}, {4, 2}, {0, 2}}));
    // Window 0: screen rows 0..9, columns 0..9, picture point (0,5) at the top left.
    MFFill::openawindow(0, 0, 0, S(10), S(10), 0, S(5));
    EXPECT_TRUE(g->screenOK);
    MFFill::dispedges(0);
    auto row = [](int y) {
      std::string s;
      for (int x = 0; x < 10; ++x) s += MFCallbacks::ScreenPixel(x, y) ? '#' : '.';
      return s;
    };
    EXPECT_EQ(row(2), "..........");
    EXPECT_EQ(row(3), "####......");
    EXPECT_EQ(row(4), "####......");
    EXPECT_EQ(row(5), "..........");
    // Shown again unchanged: nothing to paint, yet the time advances.
    int32_t t = g->windowtime[0];
    MFFill::dispedges(0);
    // The window time counts displays, not changes, so it goes up even when no row had to be
    // painted.
    EXPECT_EQ(g->windowtime[0], t + 1);
    // A change in one row repaints it.
    Fill(Polygon({{4, 0}, {6, 0}, {6, 1}, {4, 1}}));
    MFFill::dispedges(0);
    // The new pixels join the old ones in picture row 0, making columns 0 to 5 black; the row
    // above keeps its four.
    EXPECT_EQ(row(4), "######....");
    EXPECT_EQ(row(3), "####......");
    tossedges(a);
  });
  MFCallbacks::CloseScreen();
}

TEST_F(PicturesTest, TheTraceDeviceAndNoDevice) {
  std::string path = File("trace.log");
  WithTables([&] {
    MFConfig::settings.mfdisplay = "";
    EXPECT_FALSE(MFOnlineDisplay::initscreen());
    // With n = 2 paintrow reads three columns: it starts with the given colour at 0, changes at 3
    // and ends at 7.
    const int32_t t[] = {0, 3, 7};
    MFOnlineDisplay::paintrow(5, 1, t, 2);  // nothing happens
    MFConfig::settings.mfdisplay = "trap";
    EXPECT_TRUE(MFOnlineDisplay::initscreen());
    MFOnlineDisplay::paintrow(5, 1, t, 2);  // no log yet: nowhere
    MFFiles::logfile = std::fopen(path.c_str(), "w");
    ASSERT_NE(MFFiles::logfile, nullptr);
    // Only this call comes after a successful initscreen with the log open, so PAINTROW appears
    // just once in the file.
    MFOnlineDisplay::paintrow(5, 1, t, 2);
    MFOnlineDisplay::blankrectangle(0, 10, 2, 3);
    MFOnlineDisplay::updatescreen();
    std::fclose(MFFiles::logfile);
    // The pointer is cleared once the file is closed, so that nothing later writes through it.
    MFFiles::logfile = nullptr;
  });
  EXPECT_EQ(TestUtil::ReadFile(path), "Calling PAINTROW(5,1;0,3,7)\n\nCalling "
                                      "BLANKRECTANGLE(0,10,2,3)\nCalling UPDATESCREEN\n");
}

}  // namespace

namespace {

using namespace GeometryTestUtil;

// Checks the text that the tracing routines print, read back from the terminal once the engine
// work is done.
class TracesTest : public MFTestUtil::EngineTest {};

TEST_F(TracesTest, EdgeTracesAndCycleSpecs) {
  WithTables([] {
    g->internal[MFCommands::tracingonline] = MFArith::unity;
    g->internal[MFCommands::tracingedges] = MFArith::unity;
    halfword a = NewPicture();
    g->curwt = 1;
    // The final 1 makes makespec print the spec it has built. The straight sides are shown as
    // cubics with control points at the thirds, so 2/3 and 4/3 appear in METAFONT's rounding.
    halfword s = MFOctants::makespec(Polygon({{0, 0}, {2, 0}, {2, 1}, {0, 1}}), 0, 1);
    MFFill::fillspec(s);
    MFEdges::tossedges(a);
    a = NewPicture();
    // The triangle is so small that no pixel centre lies within it, so filling adds no edges and
    // the trace says so.
    MFFill::fillspec(MFOctants::makespec(Polygon({{0, 0}, {0.2, 0}, {0.2, 0.2}}), 0, 0));
    MFEdges::tossedges(a);
  });
  std::string text = TestUtil::TerminalText();
  EXPECT_NE(text.find("Cycle spec at line 0, after subdivision:\n(0,0) % beginning in octant `ENE'\n"
                      "   ..controls (0.66666,0) and (1.33334,0)\n ..(2,0) % segment 0\n"
                      "% entering octant `NNE'\n   ..controls (2,0.33333) and (2,0.66667)\n"
                      " ..(2,1) % segment 1\n% entering octant `NNW'\n% entering octant `WNW'\n"
                      "% entering octant `WSW'\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Tracing edges at line 0: (weight 1)\n(2,0)(2,1)(0,1)(0,0).\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("(No new edges added.)"), std::string::npos) << text;
}

// A clockwise square: segment numbers with the directions between them,
// the directions passed without moving in parentheses.
TEST_F(TracesTest, StrangePathsAreSummarized) {
  WithTables([] {
    halfword s = MFOctants::makespec(Polygon({{0, 0}, {0, 4}, {4, 4}, {4, 0}}), 0, 0);
    // printstrange is given no path: it describes the spec that makespec built last, so it has to
    // run before s is tossed.
    MFOctants::printstrange(MFPool::S::empty);
    MFPaths::tossknotlist(s);
  });
  std::string text = TestUtil::TerminalText();
  // The square goes up, right, down and left as segments 0 to 3, and the summary closes at segment
  // 0 again. Turning from right to down passes ESE and SSE without moving, hence the parentheses.
  EXPECT_NE(text.find("> 0 NNE 1 ENE 2 (ESE SSE) SSW 3 WSW 0 (WNW NNW)\n! "),
            std::string::npos)
      << text;
}

}  // namespace
