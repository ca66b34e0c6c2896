// The METAFONT engine fed damaged bases and programs: each case ends with
// the run's own ending (a refused base, an error, or the end of the job
// with its GF and TFM output), never with a crash or a hang.
#include <gtest/gtest.h>

#include "tests/fuzz/Fuzz.h"
#include "tests/metafont/PlainProgramTest.h"

namespace {

using MFTestUtil::Has;

// A character of the printer's mode: pen strokes, a filled contour,
// labels, a lig/kern program and a parameter, and a value shown.
constexpr const char* kProgram =
    "scrollmode; mode:=kxprinter; mode_setup; font_slant:=0.1;\n"
    "beginchar(\"A\", 10pt#, 7pt#, 2pt#);\n"
    "  pickup pencircle xscaled 0.6pt yscaled 0.3pt rotated 30;\n"
    "  z1=(0,-d); z2=(w/2,h); z3=(w,0); z4=(.3w,.4h);\n"
    "  draw z1..z2{right}..z3; fill z1--z4--z3--cycle; labels(1,2,3);\n"
    "  show totalweight currentpicture, x2, length (z1..z2..z3);\n"
    "endchar;\n"
    "ligtable \"A\": \"A\" kern 1pt#, \"B\" =: \"C\";\n"
    "end\n";

constexpr int kBaseShards = 5;
constexpr int kBaseCasesPerShard = 1000;

class MFFuzz : public MFTestUtil::PlainProgramTest {
 protected:
  void ExpectEnded(int32_t result) {
    EXPECT_TRUE(result == 0 || result == 1) << result;
    EXPECT_FALSE(terminal.empty());
    EXPECT_FALSE(Has(terminal, "leak")) << terminal;
  }
};

// Damaged bases run in five shards of a thousand cases each (one seed a
// shard), so that the runner can take them side by side: a few changed
// bytes in five thousand bases, none of which may make the engine read or
// write outside its memory.
class MFBaseFuzz : public MFFuzz, public ::testing::WithParamInterface<int> {};

TEST_P(MFBaseFuzz, DamagedBasesAreRefusedOrLoaded) {
  const std::string base = TestUtil::ReadFile(File("plain.base"));
  ASSERT_FALSE(base.empty());
  Source("prog.mf", kProgram);
  Fuzz::ForEachCase(base, Fuzz::Mutator(401 + uint32_t(GetParam())), Fuzz::Cases(kBaseCasesPerShard),
                    [&](const std::string& bad) {
                      TestUtil::WriteFile(File("bad.base"), bad);
                      ExpectEnded(RunMF({"&bad", "prog"}, {}));
                    });
}

INSTANTIATE_TEST_SUITE_P(Shards, MFBaseFuzz, ::testing::Range(0, kBaseShards));

TEST_F(MFFuzz, DamagedProgramsEndTheirRuns) {
  Source("prog.mf", kProgram);
  ASSERT_EQ(RunMF({"&plain", "prog"}, {}), 0) << terminal;
  ASSERT_TRUE(Has(terminal, "Font metrics written on prog.tfm")) << terminal;
  Fuzz::ForEachCase(kProgram,
                    Fuzz::Mutator(411, true, "()[];:=,.-+*/0123456789 \n\"{}#@$abdefhlpqwxyz"),
                    Fuzz::Cases(), [&](const std::string& bad) {
                      Source("prog.mf", bad);
                      ExpectEnded(RunMF({"&plain", "prog"}, {}));
                    },
                    // 748: a path of huge distances between its knots (the
                    // sum of the mock curvature terms overflowed).
                    {748});
}

// Shapes at the edge of METAFONT's range, as damaged programs made them:
// a character whose width is the largest number, one whose depth is the
// most negative, and a superellipse through a point of a huge coordinate.
// Their sums and negations pass 2^31 in the octant, envelope, move and
// path arithmetic; the runs end as the published program's do, with no
// undefined arithmetic on the way (the sanitizer build checks that).
TEST_F(MFFuzz, ShapesAtTheEdgeOfTheRangeEndTheirRuns) {
  const char* const programs[] = {
      "stem#:=.8pt#; hair#:=.35pt#; side#:=.6pt#; o#:=.12pt#;\n"
      "define_pixels(side); define_blacker_pixels(stem, hair); define_corrected_pixels(o);\n"
      "beginchar(\"o\", 99999999999 5pt#, 4.4pt#, 0);\n"
      "penpos1(stem, 180); penpos3(stem, 0); penpos2(hair, 90); penpos4(hair, 270);\n"
      "x1r = side; x3r = w - side; y1 = y3 = .5h; x2 = x4 = .5w; y2r = h + o; y4r = -o;\n"
      "penstroke z1e{up} ... z2e{right} ... z3e{down} ... z4e{left} ... cycle; endchar;",
      "beginchar(\"A\", 10pt#, 10pt#, 2-2147483648pt#); fill unitsquare scaled 5pt; endchar;",
      "beginchar(\"A\", 10pt#, 10pt#, 2pt#);\n"
      "filldraw superellipse((w,.5h), (.5w,h), (0,.5h), (0.0000000001.5w,0), .75); endchar;",
  };
  for (const char* program : programs) {
    SCOPED_TRACE(program);
    Source("edge.mf", std::string("scrollmode; mode:=proof; mode_setup;\n") + program + "\nend\n");
    ExpectEnded(RunMF({"&plain", "edge"}, {}));
  }
}

}  // namespace
