// Whole INIMF runs of the picture commands: addto with contours, doubled
// paths, pens and weights, the turning check, cull, openwindow and
// display, a square shipped out to a GF file with its metrics in the TFM
// file, and the reach of skips in a ligtable.
#include <string>
#include <vector>

#include "fontutils/TFtoPL.h"
#include "metafont/MFCallbacks.h"
#include "tests/metafont/GFReader.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

// Runs complete METAFONT programs the way a user would and judges them by what they leave behind:
// the return value, the log and terminal text, and the GF and TFM files. Program writes prog.mf,
// runs it and returns the log, leaving the return value in result, so a test has to call Program
// before it looks at result or at an output file.
class PictureCommandsTest : public MFTestUtil::ProgramTest {
 protected:
  // Runs the program from prog.mf in INIMF (scroll mode), after the
  // definitions that straight lines and pictures need; the log.
  std::string Program(const std::string& text) {
    // INIMF starts without the plain macros, so even parentheses must be declared as delimiters
    // and `--' defined before square can be used. Scroll mode keeps the run going after an error,
    // which lets the tests look at what later statements show. p and q start as known, empty
    // pictures.
    Source("prog.mf",
           "scrollmode; tracingonline:=1; delimiters ();\n"
           "def -- = {curl 1}..{curl 1} enddef;\n"
           "def square(expr a, b) = ((a,a)--(b,a)--(b,b)--(a,b)--cycle) enddef;\n"
           "picture p, q; p := q := nullpicture;\n" +
               text + "\nmessage \"END\"; end\n");
    result = RunMF({"--ini", "prog"}, {});
    return Log("prog");
  }
  static bool Has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
  }
  // Stays -1 until Program has run; the tests then expect 0 for a run without errors and 1 for one
  // that reported any.
  int32_t result = -1;
};

TEST_F(PictureCommandsTest, AFilledSquareIsShippedOutWithItsMetrics) {
  // hppp is in pixels per point, so 300/72.27 times 72.27 points per inch gives the 300 in the
  // name prog.300gf. A positive fontmaking is what brings the TFM file into being.
  std::string log = Program(
      "hppp := 300/72.27; designsize := 10; fontmaking := 1;\n"
      "charcode := 65; charwd := 5; chardx := 10;\n"
      "addto p contour square(0, 10); shipout p;");
  EXPECT_EQ(result, 0) << log;
  EXPECT_TRUE(Has(terminal, "Output written on prog.300gf (1 character, ")) << terminal;
  GFReader::Font f = GFReader::Read(TestUtil::ReadBytes(File("prog.300gf")));
  ASSERT_EQ(f.chars.size(), 1u);
  EXPECT_EQ(f.chars[0].code, 'A');
  // Pixels are named by their lower left corners, so a square from 0 to 10 has columns and rows 0
  // to 9: 10 * 10 = 100 black ones, from (0,0) to (9,9).
  EXPECT_EQ(f.chars[0].black.size(), 100u);
  EXPECT_EQ(*f.chars[0].black.begin(), std::make_pair(0, 0));
  EXPECT_EQ(*f.chars[0].black.rbegin(), std::make_pair(9, 9));
  ASSERT_EQ(f.locs.size(), 1u);
  // The GF locator holds dx in units of 1/65536 pixel, so chardx = 10 is stored as 10 * 65536.
  EXPECT_EQ(f.locs[0].dx, 10 << 16);
  TFtoPL::RunTFtoPL("prog.tfm", dir_.vol(), dir_.dir());
  std::string pl = TestUtil::ReadFile(File("prog.pl"));
  // TFM dimensions are relative to the design size: charwd 5 over designsize 10 gives 0.5.
  EXPECT_TRUE(Has(pl, "(CHARACTER C A\n   (CHARWD R 0.5)\n   )")) << pl;
}

TEST_F(PictureCommandsTest, CharacterCodesWrapAroundAndEnormousDimensionsAreReduced) {
  std::string log = Program(
      "charcode := -1; shipout p; charcode := 256; shipout p;\n"
      "designsize := 10; fontmaking := 1; charcode := 1; charwd := 2048; shipout p;");
  // The error only changes the return value: all three characters are still shipped out, as the
  // count below shows.
  EXPECT_EQ(result, 1);
  // hppp is left unset here, so the file name carries no resolution.
  GFReader::Font f = GFReader::Read(TestUtil::ReadBytes(File("prog.gf")));
  ASSERT_EQ(f.chars.size(), 3u);
  // Codes are taken modulo 256: -1 becomes 255 and 256 becomes 0.
  EXPECT_EQ(f.chars[0].code, 255);
  EXPECT_EQ(f.chars[1].code, 0);
  EXPECT_TRUE(Has(log, "! Enormous charwd has been reduced.\n<to be read again> \n")) << log;
}

TEST_F(PictureCommandsTest, WeightsAndAlso) {
  std::string log = Program(
      "addto p contour square(0, 10) withweight -2; show totalweight p;\n"
      "addto q contour square(0, 4); addto p also q; addto p also q; show totalweight p;\n"
      "p := nullpicture; addto p contour square(0, 10) withweight 2.6 withweight 1;\n"
      "show totalweight p;");
  EXPECT_EQ(result, 0) << log;
  // 100 pixels of weight -2 give -200; adding the 16 pixels of q twice gives -200 + 32 = -168. The
  // weight 2.6 is accepted as it rounds to 3, but the later `withweight 1' replaces it, hence 100
  // and not 300.
  EXPECT_TRUE(Has(log, ">> -200\n>> -168\n>> 100\n")) << log;
}

TEST_F(PictureCommandsTest, ImproperOperandsAreReported) {
  // A bad target or operand makes the whole command do nothing, so the total stays 0. A bad option
  // costs only itself: the unit square is still added with weight 1, hence the total of 1 in those
  // two cases.
  struct Case {
    const char* program;
    const char* report;
    const char* shown;  // the total weight afterwards
  } cases[] = {
      {"addto 3 contour square(0, 1);", ">> 3\n! Not a suitable variable.\n", ">> 0\n"},
      {"addto p also 3;", ">> 3\n! Improper `addto'.\n", ">> 0\n"},
      {"addto p contour \"x\";", ">> \"x\"\n! Improper `addto'.\n", ">> 0\n"},
      {"addto p contour (0,0)--(1,1);", "! Not a cycle.\n", ">> 0\n"},
      {"numeric n; addto n contour square(0, 1);",
       "! Variable n is the wrong type (numeric).\n", ">> 0\n"},
      // A bad option is left out.
      {"addto p contour square(0, 1) withweight 5;",
       "! Weight must be -3, -2, -1, +1, +2, or +3.\n", ">> 1\n"},
      {"addto p contour square(0, 1) withpen 3;", ">> 3\n! Improper type.\n", ">> 1\n"},
      {"openwindow 16 from (0,0) to (10,10) at (0,0);", "! Improper `openwindow'.\n", ">> 0\n"},
      {"openwindow 1 from (0,0) to (10,10);", "! Improper `openwindow'.\n", ">> 0\n"},
  };
  for (const Case& c : cases) {
    std::string log = Program(c.program + std::string(" show totalweight p;"));
    EXPECT_EQ(result, 1) << c.program;
    EXPECT_TRUE(Has(log, c.report)) << c.program << "\n" << log;
    EXPECT_TRUE(Has(log, c.shown)) << c.program << "\n" << log;
  }
  std::string log = Program("addto p contour square(0, 1) withpen 3;");
  EXPECT_TRUE(Has(log, "A pen is given as `withpen <known pen expression>'.\n"
                       "This `with' clause is ignored; the next one, if any, is read.\n"))
      << log;
  // The target is named before the second operand is evaluated, and the vardef inside that operand
  // destroys p. The variable must therefore be looked up again after the operand is read, which is
  // when the loss is noticed.
  log = Program("addto p also begingroup vardef p = 1 enddef; nullpicture endgroup;");
  EXPECT_TRUE(Has(log, "! Variable p has been obliterated.\n")) << log;
}

TEST_F(PictureCommandsTest, TheTurningCheck) {
  struct Case {
    const char* program;
    const char* shown;     // the total weight
    const char* report;    // "" for none
  } cases[] = {
      // Clockwise: the weight is reversed for a one-point pen, silently.
      {"turningcheck := 1; addto p contour reverse square(0, 10);", ">> 100\n", ""},
      {"turningcheck := 0; addto p contour reverse square(0, 10);", ">> -100\n", ""},
      {"turningcheck := 1; addto p contour reverse square(0, 10) withpen pencircle scaled 2;",
       "", "! Backwards path (turning number is negative).\n"},
      // A figure eight turns zero times.
      {"turningcheck := 1; addto p contour (0,0)--(10,10)--(10,0)--(0,10)--cycle;", ">> ", ""},
      {"turningcheck := 2; addto p contour (0,0)--(10,10)--(10,0)--(0,10)--cycle;", "",
       "! Strange path (turning number is zero).\n"},
  };
  // A positive turningcheck acts on a negative turning number; a zero turning number is reported
  // only when turningcheck exceeds 1. That is why the same figure eight passes at 1 and fails at
  // 2.
  for (const Case& c : cases) {
    std::string log = Program(c.program + std::string(" show totalweight p;"));
    EXPECT_TRUE(Has(log, c.shown)) << c.program << "\n" << log;
    if (*c.report) {
      EXPECT_TRUE(Has(log, c.report)) << c.program << "\n" << log;
      EXPECT_TRUE(Has(log, "Filled contours must turn counterclockwise; this one does not,\n"))
          << log;
    } else {
      EXPECT_EQ(result, 0) << c.program << "\n" << log;
    }
  }
}

TEST_F(PictureCommandsTest, DoubledPaths) {
  // The dot is shipped first, while p holds nothing else; the assignment of nullpicture then
  // clears p for the weight checks.
  std::string log = Program(
      "addto p doublepath (5.5,5.5) withpen pencircle scaled 3; shipout p;\n"
      "p := nullpicture; addto p doublepath square(0, 10); show totalweight p;\n"
      "addto p doublepath (0,0)--(10,0); show totalweight p;\n"
      "addto p doublepath (0,0)--(10,0) withpen pencircle scaled 2; show totalweight p;");
  EXPECT_EQ(result, 0) << log;
  // Without a pen the two halves cancel.
  EXPECT_TRUE(Has(log, ">> 0\n>> 0\n>> ")) << log;
  // The first two totals are 0. With these two checks the third can be neither 0 nor negative, so
  // the pen must have added weight.
  EXPECT_FALSE(Has(log, ">> 0\n>> 0\n>> 0\n")) << log;
  EXPECT_FALSE(Has(log, ">> 0\n>> 0\n>> -")) << log;
  // A dot of the pen's size around (5.5,5.5).
  GFReader::Font f = GFReader::Read(TestUtil::ReadBytes(File("prog.gf")));
  ASSERT_EQ(f.chars.size(), 1u);
  const auto& black = f.chars[0].black;
  // A circle of diameter 3 centred on pixel (5,5) covers at least a plus sign of 5 pixels and at
  // most the full 3 by 3 block.
  EXPECT_GE(black.size(), 5u);
  EXPECT_LE(black.size(), 9u);
  EXPECT_EQ(black.count({5, 5}), 1u);
  for (auto [m, n] : black) EXPECT_TRUE(m >= 4 && m <= 6 && n >= 4 && n <= 6) << m << "," << n;
}

TEST_F(PictureCommandsTest, CullingKeepsOrDropsWeightsInARange) {
  // The two squares give 84 pixels of weight 1 and 16 of weight 2, in all 84 + 32 = 116. Keeping
  // (1.5,2.5) catches only weight 2, so withweight 3 makes 16 * 3 = 48. A range that would give
  // the endless background of weight 0 a nonzero weight has to be refused: keeping must leave 0
  // out, dropping must take it in.
  struct Case {
    const char* cull;
    const char* shown;
    const char* help = "";  // for a refused cull: what its form needs
  } cases[] = {
      {"keeping (1,1)", ">> 84\n"},
      {"dropping (0,0)", ">> 100\n"},
      {"keeping (2,2)", ">> 16\n"},
      {"keeping (1.5,2.5) withweight 3", ">> 48\n"},
      {"dropping (-1,1)", ">> 16\n"},
      {"keeping (-1,1)", "! Bad culling amounts.\n", "range leaves out 0"},
      {"dropping (1,2)", "! Bad culling amounts.\n", "range holds 0"},
      {"dropping (1,-1)", "! Bad culling amounts.\n", "`cull dropping (a,b)' takes known amounts a<=b"},
      {"keeping (2,1)", "! Bad culling amounts.\n", "`cull keeping (a,b)' takes known amounts a<=b"},
      {"keeping 3", "! Bad culling amounts.\n", "range leaves out 0"},
  };
  for (const Case& c : cases) {
    std::string log = Program("addto p contour square(0, 10); addto p contour square(3, 7);\n"
                              "cull p " + std::string(c.cull) + "; show totalweight p;");
    EXPECT_TRUE(Has(log, c.shown)) << c.cull << "\n" << log;
    // A refused cull leaves the picture as it was.
    if (c.shown[0] == '!') {
      EXPECT_TRUE(Has(log, ">> 116\n")) << c.cull << "\n" << log;
      EXPECT_TRUE(Has(log, c.help)) << c.cull << "\n" << log;
    }
  }
}

TEST_F(PictureCommandsTest, AWindowShowsThePictureBelowAndRightOfItsPoint) {
  // The display has to be chosen before the run, because the screen is set up from this setting.
  MFConfig::settings.mfdisplay = "Mac";
  std::string log = Program(
      "addto p contour square(0, 10);\n"
      "openwindow 2 from (0,0) to (100,100) at (-10,20); display p inwindow 2;");
  EXPECT_EQ(result, 0) << log;
  // Pixel (-10,19) is at the window's top left corner.
  int black = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      // Screen column x shows picture column x - 10 and screen row y shows picture row 19 - y. The
      // square's columns 0 to 9 thus land on 10 to 19, and its rows 9 down to 0 on 10 to 19 as
      // well.
      bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
      EXPECT_EQ(MFCallbacks::ScreenPixel(x, y), inside) << x << "," << y;
      black += MFCallbacks::ScreenPixel(x, y);
    }
  EXPECT_EQ(black, 100);
  MFCallbacks::CloseScreen();
}

}  // namespace

namespace {

// Builds a font from a ligtable alone and reads the lig/kern steps straight from the bytes of the
// TFM file.
class LigTableSkipTest : public MFTestUtil::ProgramTest {};

TEST_F(LigTableSkipTest, SkipsReachAtMost127StepsAhead) {
  struct Case {
    // The skip is made from step 0, so `between' is both the number of steps passed over and the
    // distance to be stored. A skip byte of 128 or more means stop, which leaves 127 as the
    // longest skip.
    int between;  // steps between the skip and its label
    int skipbyte;  // of the step with the skip: the distance, or the stop flag
  } cases[] = {{127, 127}, {128, 128}};
  for (const Case& c : cases) {
    Source("lig.mf",
           "scrollmode; designsize := 10; fontmaking := 1;\n"
           "ligtable \"A\": \"B\" kern 1, skipto 1;\n"
           "ligtable \"C\": for i = 1 step 1 until " + std::to_string(c.between) +
               ": \"D\" kern 1, endfor 1:: \"E\" kern 2;\nend\n");
    bool toofar = c.skipbyte == 128;
    EXPECT_EQ(RunMF({"--ini", "lig"}, {}), toofar ? 1 : 0);
    std::string log = Log("lig");
    EXPECT_EQ(log.find("! Too far to skip.\n") != std::string::npos, toofar) << log;
    auto b = TestUtil::ReadBytes(File("lig.tfm"));
    ASSERT_GE(b.size(), 24u);
    // A TFM file opens with twelve 16-bit numbers, high byte first, which is why 24 bytes must be
    // present before any is read.
    auto half = [&](size_t k) { return int(b[2 * k]) * 256 + b[2 * k + 1]; };
    int chars = half(3) >= half(2) ? half(3) - half(2) + 1 : 0;
    // The lig/kern table follows the header, character, width, height, depth and italic tables,
    // all counted in 4-byte words.
    size_t ligkern = 24 + 4 * size_t(half(1) + chars + half(4) + half(5) + half(6) + half(7));
    // One step for A, `between' steps for C, and the one after the label.
    EXPECT_EQ(half(8), c.between + 2);  // nl
    ASSERT_GT(b.size(), ligkern + 4 * size_t(c.between + 1));
    EXPECT_EQ(b[ligkern], c.skipbyte);
    EXPECT_EQ(b[ligkern + 1], 'B');
  }
}

}  // namespace
