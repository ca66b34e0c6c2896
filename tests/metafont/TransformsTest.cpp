// The transformation operators in whole INIMF runs: known and unknown
// pairs and transforms, paths, pens and pictures, and the reports of
// transformations that cannot be done.
#include "metafont/MFCommands.h"
#include "metafont/MFPaths.h"
#include "metafont/MFTransforms.h"
#include "metafont/MFVariables.h"
#include "tests/metafont/ShowTestUtil.h"

namespace {

using ShowTestUtil::Case;
using ShowTestUtil::ErrorCase;

class TransformsTest : public ShowTestUtil::ShowTest {};

// T is the quarter turn followed by the shift (5,6); S is unknown.
const char* kTransforms =
    "transform T, S; xxpart T=0; xypart T=-1; yxpart T=1; yypart T=0;"
    " xpart T=5; ypart T=6;";

// T sends (x,y) to (5-y, 6+x), so (1,2) goes to (3,7). The operand of zscaled multiplies as a
// complex number: (1+2i)(3+4i) = -5+10i. Operators apply from left to right, so scaling by 2 and
// then shifting by (1,1) gives (2,4) and then (3,5). The last digit of 2.23206 is the result of
// fixed-point arithmetic.
TEST_F(TransformsTest, KnownPairs) {
  ExpectShown(
      {
          {"pr(1,2) rotated 90", "(-2,1)"},
          {"pr(1,2) rotated 450", "(-2,1)"},
          {"pr(1,2) rotated -90", "(2,-1)"},
          {"pr(1,2) rotated 30", "(-0.13397,2.23206)"},
          {"pr(1,2) slanted 1", "(3,2)"},
          {"pr(1,2) scaled 2", "(2,4)"},
          {"pr(1,2) shifted pr(3,4)", "(4,6)"},
          {"pr(1,2) xscaled 2", "(2,2)"},
          {"pr(1,2) yscaled 3", "(1,6)"},
          {"pr(1,2) zscaled pr(3,4)", "(-5,10)"},
          {"pr(1,2) transformed T", "(3,7)"},
          {"pr(1,2) scaled 2 shifted pr(1,1)", "(3,5)"},
      },
      kTransforms);
}

// The answers stay linear in the unknowns, which works as long as one side is known: an unknown
// pair under a known transformation, or a known pair under an unknown one. For example, (1,2)
// zscaled (x,y) is (1+2i)(x+yi), which gives x-2y and y+2x. With S unknown, the parts of S
// themselves become the variables of the result.
TEST_F(TransformsTest, UnknownPairsAndTransforms) {
  ExpectShown(
      {
          {"pr(x,y) shifted pr(1,2)", "(x+1,y+2)"},
          {"pr(x,y) rotated 90", "(-y,x)"},
          {"pr(x,y) scaled 2", "(2x,2y)"},
          {"pr(x,y) zscaled pr(0,1)", "(-y,x)"},
          {"pr(x,y) transformed T", "(-y+5,x+6)"},
          {"pr(1,2) scaled x", "(x,2x)"},
          {"pr(1,2) shifted pr(x,0)", "(x+1,2)"},
          {"pr(1,2) zscaled pr(x,y)", "(-2y+x,y+2x)"},
          {"pr(1,2) transformed S",
           "(xpart S+xxpart S+2xypart S,ypart S+yxpart S+2yypart S)"},
          {"S shifted pr(1,2)", "(xpart S+1,ypart S+2,xxpart S,xypart S,yxpart S,yypart S)"},
      },
      kTransforms);
}

// A transform is shown as xpart, ypart, xxpart, xypart, yxpart, yypart. For T transformed T the
// shift (5,6) is itself sent through T, giving (5-6, 6+5) = (-1,11), and two quarter turns make
// the half turn -1,0,0,-1. Applied to (1,2) this gives (-2,9), the same as going through (3,7) in
// two steps.
TEST_F(TransformsTest, TransformsCompose) {
  // A transform transformed by another maps z to the second of the first.
  ExpectShown(
      {
          {"T", "(5,6,0,-1,1,0)"},
          {"T transformed T", "(-1,11,-1,0,0,-1)"},
          {"T rotated 90", "(-6,5,-1,0,0,-1)"},
          {"T shifted pr(1,1)", "(6,7,0,-1,1,0)"},
          {"T scaled 2", "(10,12,0,-2,2,0)"},
          {"pr(1,2) transformed (T transformed T)", "(-2,9)"},
          {"pr(1,2) transformed T transformed T", "(-2,9)"},
      },
      kTransforms);
}

// Control points must move together with their knots. The segment from (0,0) to (3,0) has its
// controls at (1,0) and (2,0); the turn and the shift by (1,0) take them to (1,1) and (1,2). For p
// turned and then stretched, the vertex (0,2) goes to (-2,0) and then to (-4,0), so the order of
// the operators shows in the result. The coordinate 1.41422 is 2 times the cosine of 45 degrees in
// fixed-point arithmetic.
TEST_F(TransformsTest, PathsAndPens) {
  // p is the diamond with vertices (2,0), (0,2), (-2,0), (0,-2).
  // Pens become future pens that carry the images of their axes along,
  // except a pen that is a point and does not move.
  ExpectShown(
      {
          {"p shifted pr(1,0)",
           "Path at line 4:\n"
           "(3,0)..controls (3,0) and (1,2)\n"
           " ..(1,2)..controls (1,2) and (-1,0)\n"
           " ..(-1,0)..controls (-1,0) and (1,-2)\n"
           " ..(1,-2)..controls (1,-2) and (3,0)\n"
           " ..cycle"},
          {"p rotated 90 xscaled 2",
           "Path at line 5:\n"
           "(0,2)..controls (0,2) and (-4,0)\n"
           " ..(-4,0)..controls (-4,0) and (0,-2)\n"
           " ..(0,-2)..controls (0,-2) and (4,0)\n"
           " ..(4,0)..controls (4,0) and (0,2)\n"
           " ..cycle"},
          {"makepath(pencircle xscaled 4 yscaled 2 rotated 90)",
           "Path at line 6:\n"
           "(1,-1)..controls (1,-1) and (1,1)\n"
           " ..(1,1)..controls (1,1) and (0,2)\n"
           " ..(0,2)..controls (0,2) and (-1,1)\n"
           " ..(-1,1)..controls (-1,1) and (-1,-1)\n"
           " ..(-1,-1)..controls (-1,-1) and (0,-2)\n"
           " ..(0,-2)..controls (0,-2) and (1,-1)\n"
           " ..cycle"},
          {"makepath(makepen p rotated 45)",
           "Path at line 7:\n"
           "(1.41422,-1.41422)..controls (1.41422,-1.41422) and (1.41422,1.41422)\n"
           " ..(1.41422,1.41422)..controls (1.41422,1.41422) and (-1.41422,1.41422)\n"
           " ..(-1.41422,1.41422)..controls (-1.41422,1.41422) and (-1.41422,-1.41422)\n"
           " ..(-1.41422,-1.41422)..controls (-1.41422,-1.41422) and (1.41422,-1.41422)\n"
           " ..cycle"},
          {"((0,0)..(3,0)) rotated 90 shifted (1,0)",
           "Path at line 8:\n(1,0)..controls (1,1) and (1,2)\n ..(1,3)"},
      },
      "path p; p=makepath pencircle scaled 4;");
}

// Scaling by 1 changes nothing and is there for the trace: with tracingcommands at 3 the log names
// the type of its left operand, and so tells whether the step before gave a pen or a future pen.
TEST_F(TransformsTest, APenThatIsAPointStaysAPenUnlessItMoves) {
  // The operand of the second transformation shows what the first made.
  std::string log = RunProgram(
      "tracingonline:=1; tracingcommands:=3;\n"
      "show nullpen shifted pr(0,0) scaled 1;\n"
      "show nullpen rotated 30 scaled 1;\n"
      "show nullpen shifted pr(1,0) scaled 1;\n"
      "show makepath(nullpen shifted pr(1,0));");
  EXPECT_NE(log.find("{(pen)scaled(1)}\n>> Pen polygon at line 4:\n(0,0)\n .. cycle"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("{(pen)scaled(1)}\n>> Pen polygon at line 5:"), std::string::npos) << log;
  // The shift by (1,0) moves the point, so its result reaches the second operator as a future pen.
  EXPECT_NE(log.find("{(future pen)scaled(1)}"), std::string::npos) << log;
  // Turned into a path, the moved point is a cycle of one knot whose two control points coincide
  // with it.
  EXPECT_NE(log.find(">> Path at line 7:\n(1,0)..controls (1,0) and (1,0)\n ..cycle"),
            std::string::npos)
      << log;
}

// The second entry of a case is a piece of the error message or of its help text, and the third is
// the value shown afterwards. An operand that cannot be transformed is left as it was; for the
// string case the value shown is the right operand, 90. Scaling (x,1) by an unknown y fails
// because both sides are unknown and the product would not be linear.
TEST_F(TransformsTest, ImproperAndUnknownTransformsAreReported) {
  ExpectErrors(
      {
      {"pr(1,2) rotated x", "! Improper transformation argument.", "(1,2)"},
      {"pr(1,2) shifted 3", "! Improper transformation argument.", "(1,2)"},
      {"pr(1,2) scaled pr(1,1)", "so it cannot be applied.", "(1,2)"},
      {"pr(1,2) transformed 3", "! Improper transformation argument.", "(1,2)"},
      {"pr(1,2) zscaled 2", "! Improper transformation argument.", "(1,2)"},
      {"pr(x,1) scaled y", "! Transform components aren't all known.", "(x,1)"},
      {"pr(x,1) transformed S", "to a pair or transform that is wholly unknown.", "(x,1)"},
      {"\"a\" rotated 90", "! Not implemented: (string)rotated(known numeric).", "90"},
  },
      kTransforms);
}

// An edge list such as "0+ 2-" means that weight starts at column 0 and ends before column 2.
// Scaling by 2 sends row r to rows 2r and 2r+1, so row 1 of v becomes rows 2 and 3, and row -2
// becomes -4 and -3. Flipping sends row r to -1-r. The total weight of 8 grows with the area:
// factors 2 and 3 make 48. The empty picture accepts even the factor 1.5.
TEST_F(TransformsTest, PicturesTakeWholeScalingsSwapsAndShifts) {
  // v is a filled diamond of eight pixels in rows -2..1.
  ExpectShown(
      {
          {"v scaled 2",
           "Edge structure at line 4:\n"
           "row 3: 0+ 2- |\nrow 2: 0+ 2- |\nrow 1: -2+ 4- |\nrow 0: -2+ 4- |\n"
           "row -1: 4- -2+ |\nrow -2: 4- -2+ |\nrow -3: 2- 0+ |\nrow -4: 2- 0+ |"},
          {"v xscaled 0", "Edge structure at line 5:"},
          {"v rotated 90",
           "Edge structure at line 6:\nrow 1: | -1+ 1-\nrow 0: | -2+ 2-\nrow -1: | -1+ 1-"},
          {"v rotated 180",
           "Edge structure at line 7:\n"
           "row 1: -1+ 0- |\nrow 0: -2+ 1- |\nrow -1: 1- -2+ |\nrow -2: 0- -1+ |"},
          {"v yscaled -1",
           "Edge structure at line 8:\n"
           "row 1: 1- 0+ |\nrow 0: 2- -1+ |\nrow -1: -1+ 2- |\nrow -2: 0+ 1- |"},
          {"v shifted pr(1,2)",
           "Edge structure at line 9:\n"
           "row 3: 1+ 2- |\nrow 2: 0+ 3- |\nrow 1: 3- 0+ |\nrow 0: 2- 1+ |"},
          {"totalweight (v xscaled 2 yscaled 3)", "48"},
          {"totalweight (v rotated 90 shifted pr(-0.4,0.4))", "8"},
          {"nullpicture scaled 1.5", "Edge structure at line 12:"},
      },
      "picture v; v:=nullpicture; addto v contour makepath pencircle scaled 4;");
}

// The total weight tells how far the work got: 8 means that v is untouched, and 32 = 8*2*2 that
// the scaling was done before the shift was refused.
TEST_F(TransformsTest, PicturesRefuseOtherTransformations) {
  // The picture is left as it was (for a shift: scaled but not moved).
  ExpectErrors(
      {
          {"totalweight(v scaled 1.5)", "! That transformation is too hard.", "8"},
          {"totalweight(v rotated 45)", "whole-number shifts and scalings and by quarter turns.",
           "8"},
          {"totalweight(v slanted 1)", "! That transformation is too hard.", "8"},
          {"totalweight(v scaled 2 shifted pr(4095,0))", "! Too far to shift.", "32"},
          {"totalweight(v shifted pr(0,-4095))",
           "coordinates outside the range a picture can hold.", "8"},
      },
      "picture v; v:=nullpicture; addto v contour makepath pencircle scaled 4;");
}

// The knots are built by hand because the outer sides of the endpoints do not show when a path is
// printed. The test must look at the nodes themselves to see that those fields keep their
// contents.
TEST_F(TransformsTest, TheOuterSidesOfEndpointsStayAsTheyWere) {
  WithTables([] {
    using namespace MFPaths;
    namespace C = MFCommands;
    // The marker is unlike the coordinates 0 to 3 used for the path, so a field that was
    // transformed or overwritten by mistake stands out.
    constexpr scaled u = 65536, marker = 7 * u;
    // (0,0)..controls (1,0) and (2,0)..(3,0), with markers on the outer
    // sides of the two endpoints.
    halfword a = MFMemory::getnode(knotnodesize), b = MFMemory::getnode(knotnodesize);
    // An open path is a ring too: the last knot links back to the first, and the endpoint types
    // below mark where it is open.
    MFMemory::link(a) = b;
    MFMemory::link(b) = a;
    lefttype(a) = endpoint;
    righttype(a) = explicit_;
    lefttype(b) = explicit_;
    righttype(b) = endpoint;
    xcoord(a) = ycoord(a) = ycoord(b) = righty(a) = lefty(b) = 0;
    xcoord(b) = 3 * u;
    rightx(a) = u;
    leftx(b) = 2 * u;
    leftx(a) = lefty(a) = rightx(b) = righty(b) = marker;
    g->curtype = C::pathtype;
    g->curexp = a;
    // Moves the path out of curexp into a node of its own, because pathtrans takes its operand
    // from `p` and the argument, here the angle 90, from curexp. Stashing must come before curtype
    // and curexp are set anew.
    halfword p = MFVariables::stashcurexp();
    g->curtype = C::known;
    g->curexp = 90 * u;
    MFTransforms::pathtrans(p, C::rotatedby);
    // The path is transformed in place and handed back in curexp, so the head is still the node
    // `a` and the pointers to both knots remain valid for the checks below.
    ASSERT_EQ(g->curexp, a);
    // A quarter turn sends (x,y) to (-y,x). The control (1,0) becomes (0,1), (2,0) becomes (0,2),
    // and the end knot (3,0) becomes (0,3).
    EXPECT_EQ(rightx(a), 0);
    EXPECT_EQ(righty(a), u);
    EXPECT_EQ(leftx(b), 0);
    EXPECT_EQ(lefty(b), 2 * u);
    EXPECT_EQ(ycoord(b), 3 * u);
    // Had the outer sides been turned as well, the markers (7,7) would now read (-7,7).
    EXPECT_EQ(leftx(a), marker);
    EXPECT_EQ(lefty(a), marker);
    EXPECT_EQ(rightx(b), marker);
    EXPECT_EQ(righty(b), marker);
    MFVariables::flushcurexp(0);
  });
}

}  // namespace
