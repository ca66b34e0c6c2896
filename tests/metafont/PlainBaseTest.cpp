// The plain base: INIMF dumps the shipped macro file, "&plain" loads it,
// and its units, modes, pens, drawing commands and characters give what
// METAFONT programs expect. The demonstration font made with it reads
// back cleanly through the GF, TFM and PK tools.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "fontutils/GFtoPK.h"
#include "fontutils/GFtype.h"
#include "support/PKFormat.h"
#include "fontutils/TFtoPL.h"
#include "platform/FileDialogs.h"
#include "tests/metafont/GFReader.h"
#include "tests/metafont/PlainProgramTest.h"
#include "tests/util/Pattern.h"

namespace {

using MFTestUtil::Has;
using MFTestUtil::kSourceDir;

using Pixels = std::set<std::pair<int32_t, int32_t>>;  // (column, row) of black pixels

class PlainBaseTest : public MFTestUtil::PlainProgramTest {
 protected:
  void SetUp() override {
    PlainProgramTest::SetUp();
    Copy(kSourceDir + "/data/fonts/mf/kxdemo.mf", "kxdemo.mf");
  }
  GFReader::Font ReadGF(const std::string& name) {
    return GFReader::Read(TestUtil::ReadBytes(File(name)));
  }
  // The black pixels of a GF character, as (m, n).
  static Pixels Black(const GFReader::Char& c) { return {c.black.begin(), c.black.end()}; }
  int32_t RunTool(void (*proc)(int, char**, int32_t&), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int32_t result = -1;
    TestUtil::ClearTerminal();
    proc(int(args.size()), argv.data(), result);
    return result;
  }
  // Each expression shown in one run gives its value.
  struct ShownCase {
    const char* expression;
    const char* value;
  };
  void ExpectShown(const std::vector<ShownCase>& cases) {
    std::string program;
    for (const ShownCase& c : cases) program += std::string("show ") + c.expression + ";\n";
    std::vector<std::string> shown = Shown(program);
    ASSERT_EQ(shown.size(), cases.size());
    for (size_t k = 0; k < shown.size(); ++k) EXPECT_EQ(shown[k], cases[k].value) << cases[k].expression;
  }
  // The character widths of the font's property list, by character.
  std::map<std::string, double> Widths(const std::string& pl) {
    std::map<std::string, double> widths;
    for (const auto& match : Pattern::FindAll(pl, R"(\(CHARACTER (C \S|O \d+)\s+\(CHARWD R (-?[\d.]+)\))"))
      widths[match[1]] = std::stod(match[2]);
    return widths;
  }

};

TEST_F(PlainBaseTest, TheBaseIsDumpedAndLoaded) {
  EXPECT_TRUE(Has(dumpTerminal, "Preloading the plain base, version Kx 1.0")) << dumpTerminal;
  // Drawing works before mode_setup too, with square pixels untransformed.
  EXPECT_EQ(Shown("show base_name, 2pt#, in#, mm#, bp#, cc#;"
                  "fill unitsquare scaled 10; show totalweight currentpicture;"),
            (std::vector<std::string>{"\"plain\"", "2", "72.27", "2.84528", "1.00375", "12.8401",
                                      "100"}));
  EXPECT_TRUE(Has(Log("prog"), "(preloaded base=plain 1999.7.4)"));
}

// Each mode gives its resolution, its output switches and its units.
TEST_F(PlainBaseTest, ModesSetTheResolutionAndTheOutput) {
  struct Case {
    std::string setting;
    std::vector<std::string> shown;  // hppp, proofing, fontmaking, displaying, pt, in
  };
  const Case cases[] = {
      {"", {"36", "2", "0", "2", "36", "2601.72"}},  // proof when no mode is given
      {"mode:=proof;", {"36", "2", "0", "2", "36", "2601.72"}},
      {"mode:=smoke;", {"36", "1", "0", "1", "36", "2601.72"}},
      {"mode:=kxprinter;", {"4.1511", "0", "1", "0", "4.1511", "300"}},
      {"mode:=localfont;", {"4.1511", "0", "1", "0", "4.1511", "300"}},
      {"mode:=kxprinter; mag:=2;", {"8.3022", "0", "1", "0", "8.3022", "600"}},
      {"mode:=nullmode;", {"4.1511", "-1", "1", "-1", "4.1511", "300"}},
      // As the make file of missing fonts has it.
      {"mode:=kxprinter;mag:=magstep(0.5);scrollmode;",
       {"4.5473", "0", "1", "0", "4.5473", "328.63312"}},
      {"smode:=\"mymode\";", {"1.3837", "0", "1", "0", "1.3837", "100"}},
      // The first line of many sources: the mode is unknown until set.
      {"if unknown mode: mode:=localfont; fi", {"4.1511", "0", "1", "0", "4.1511", "300"}},
      {"mode:=kxlaser; if unknown mode: mode:=localfont; fi",
       {"8.3022", "0", "1", "0", "8.3022", "600"}},
  };
  Source("mymode.mf",
         "proofing:=0; fontmaking:=1; pixels_per_inch:=100; blacker:=0; o_correction:=1;\n");
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(c.setting + " mode_setup; show hppp, proofing, fontmaking, displaying, pt, in;"),
              c.shown)
        << c.setting;
  }
  // The sharp units and the pixel units agree.
  EXPECT_EQ(Shown("mode:=kxprinter; mode_setup; a#:=b#:=c#:=2.5pt#;"
                  "define_pixels(a); define_whole_pixels(b); define_blacker_pixels(c);"
                  "show a, b, c, vppp, mm, cm;"),
            (std::vector<std::string>{"10.37773", "10", "10.72774", "4.1511", "11.81102",
                                      "118.11055"}));
}

TEST_F(PlainBaseTest, ArithmeticAndGeometryMacros) {
  const std::vector<ShownCase> cases = {
      {"round 3.5", "4"},
      {"round(1.4,2.6)", "(1,3)"},
      {"ceiling 2.1", "3"},
      {"ceiling -1.5", "-1"},
      {"max(3,7,5)", "7"},
      {"min(3,-7,5)", "-7"},
      {"max(\"ab\",\"b\")", "\"b\""},
      {"byte \"A\"", "65"},
      {"byte 66", "66"},
      {"(3,4) dotprod (1,2)", "11"},
      {"abs(3,4)", "5"},
      {"abs -2", "2"},
      {"7 mod 3", "1"},
      {"-7 mod 3", "2"},
      {"7 div 2", "3"},
      {"dir 90", "(0,1)"},
      {"unitvector(3,4)", "(0.6,0.8)"},
      {"magstep 2", "1.44"},
      {"((0,0)--(10,10)) intersectionpoint ((0,10)--(10,0))", "(5.00002,5)"},
      {"(1,0) reflectedabout((0,0),(1,1))", "(0,1)"},
      {"(2,1) rotatedaround((1,1),90)", "(1,2)"},
      {"(3,4) rotatedabout((0,0),90)", "(-4,3)"},
      {"inverse (identity shifted (1,2))", "(-1,-2,1,0,0,1)"},
      {"direction 1 of ((0,0)..(1,1)..(2,0))", "(1.10458,0)"},
      {"directionpoint (1,1) of ((0,0)..(10,10)..(20,0))", "(2.92894,7.07108)"},
      {"turningnumber counterclockwise ((0,0)--(0,1)--(1,1)--cycle)", "1"},
      {"length tensepath fullcircle", "8"},
      {"length (superellipse((1,0),(0,1),(-1,0),(0,-1),.75))", "8"},
      {"point 1 of interpath(.5, (0,0)--(10,0), (0,10)--(10,20))", "(10,10)"},
      {"point 1 of (flex((0,0),(5,1),(10,0)))", "(5,1)"},
      {"known whatever", "false"},
      {"(ditto & EOF) = (char 34 & char 0)", "true"},
  };
  ExpectShown(cases);

  // Loops and equations: upto, downto, exitunless, range and thru,
  // solve, whatever, z as (x,y), incr.
  EXPECT_EQ(Shown("n:=0; for k=1 upto 3: n:=n+k; endfor show n;"
                  "for k=3 downto 1: show k; endfor;"
                  "k:=0; forever: k:=k+1; exitunless k<4; endfor show k;"
                  "show range 2 thru 4;"
                  "vardef small(expr x) = x < 2 enddef; show solve small(0, 10);"
                  "z1 = whatever[(0,0),(10,0)]; z1 = whatever[(5,-5),(5,5)]; show z1, x1;"
                  "m:=5; show incr m, m;"),
            (std::vector<std::string>{"6", "3", "2", "1", "4", "2", "3", "4", "1.99219", "(5,0)",
                                      "5", "6", "6"}));

  // lowres_fix evens out quantities that rounding stretched apart (6 pixels
  // for 1.1 against 4 for 1) and leaves those it kept in proportion;
  // softjoin rounds a corner from join_radius before it; a BCPL string
  // is its length, its characters and zeros to the field's size.
  EXPECT_EQ(Shown("a#:=1; b#:=1.1; a:=4; b:=6; lowres_fix(a,b) 1.2; show a, b;"
                  "a:=4; b:=5; lowres_fix(a,b) 1.2; show a, b;"
                  "join_radius:=2; show point 1 of (((0,0)--(10,0)) softjoin ((10,0)--(10,10)));"
                  "show BCPL_string(\"AB\", 4);"
                  "show (3,1) reflectedabout((1,1),(2,3));"),
            (std::vector<std::string>{"4", "4", "4", "5", "(8.00003,0)", "2", "65", "66", "0",
                                      "(-0.19998,2.6)"}));

  // Swallowing and hiding, tracing switches, and the internal quantities
  // the base sets.
  EXPECT_EQ(Shown("show gobble 3 4; show 1 killtext 2 3; show hide(k:=7) k;"
                  "tracingall; showstopping:=0; show tracingonline, tracingcommands;"
                  "tracingnone; show tracingonline, tracingcommands;"
                  "loggingall; show tracingonline, tracingcommands; tracingnone;"
                  "show smoothing, autorounding, turningcheck, granularity, boundarychar;"),
            (std::vector<std::string>{"4", "1", "7", "1", "3", "0", "0", "0", "3", "1", "2", "2",
                                      "1", "-1"}));
}

// The circles are of diameter 1 around the origin: fullcircle has eight
// points from the right counterclockwise, halfcircle is its upper half and
// quartercircle the arc from the right to the top, so that a source can
// take points and directions of them by time.
TEST_F(PlainBaseTest, TheCirclesHaveEightPointsFromTheRight) {
  const std::vector<ShownCase> cases = {
      {"length fullcircle", "8"},
      {"length halfcircle", "4"},
      {"length quartercircle", "2"},
      {"cycle fullcircle", "true"},
      {"point 0 of fullcircle", "(0.5,0)"},
      {"point 1 of fullcircle", "(0.35356,0.35356)"},
      {"point 2 of fullcircle", "(0,0.5)"},
      {"point 4 of fullcircle", "(-0.5,0)"},
      {"point 6 of fullcircle", "(0,-0.5)"},
      {"point 8 of fullcircle", "(0.5,0)"},
      {"postcontrol 0 of fullcircle", "(0.5,0.13261)"},
      {"directiontime up of fullcircle", "0"},
      {"directiontime (-1,0) of fullcircle", "2"},
      {"directiontime down of fullcircle", "4"},
      {"directiontime right of fullcircle", "6"},
      {"point 2 of halfcircle", "(0,0.5)"},
      {"point 4 of halfcircle", "(-0.5,0)"},
      {"point 2 of quartercircle", "(0,0.5)"},
      {"direction 2 of quartercircle", "(-0.13261,0)"},
      // The upper half of the circle, and the arcs it is made of.
      {"length subpath (0,4) of fullcircle", "4"},
      {"point 4 of subpath (0,4) of fullcircle", "(-0.5,0)"},
      {"point 3 of subpath (0,4) of fullcircle = point 3 of halfcircle", "true"},
      {"postcontrol 2 of halfcircle = postcontrol 2 of fullcircle", "true"},
      {"point 1 of halfcircle = point 1 of quartercircle", "true"},
  };
  ExpectShown(cases);
}

// Names the documented base gives users, each in a small source: the
// proof-sheet commands, the low-resolution mode and gobbled.
TEST_F(PlainBaseTest, TheDocumentedVocabularyIsThere) {
  // a gobbled b evaluates both and leaves neither; the expression goes on
  // with the primary after them.
  EXPECT_EQ(Shown("show 1 gobbled 2 3; n:=0; show 1 gobbled begingroup n:=5; 0 endgroup n;"),
            (std::vector<std::string>{"3", "5"}));
  EXPECT_EQ(Shown("mode:=lowres; mode_setup; show hppp, proofing, fontmaking, blacker;"),
            (std::vector<std::string>{"2.7674", "0", "1", "0.65"}));

  // In proof mode: a rule thickness, then a grid of 3 by 2 rules from the
  // lowest to the highest coordinate given, whatever their order.
  Shown("mode_setup; beginchar(\"A\", 4pt#, 4pt#, 0);"
        "proofrulethickness .25pt#; makegrid(w, 0, .5w)(h, 0); endchar;");
  GFReader::Font gf = ReadGF("prog.2602gf");
  ASSERT_EQ(gf.chars.size(), 1u);
  const GFReader::Char& c = gf.chars[0];
  // After the proof fonts' names: the thickness, then the rules.
  auto thickness = std::find(c.specials.begin(), c.specials.end(), "rulethickness");
  ASSERT_NE(thickness, c.specials.end());
  EXPECT_EQ(std::count(thickness + 1, c.specials.end(), "rule"), 5 + 5) << "the grid, then the box";
  ASSERT_GE(c.numspecials.size(), 1u + 5 * 4);
  EXPECT_EQ(c.numspecials[0], 16384);  // .25pt
  // The grid's rules, each from (x1,y1) to (x2,y2), in pixels of 36 to the point.
  std::vector<std::vector<int32_t>> rules;
  for (size_t k = 1; k + 3 < c.numspecials.size() && rules.size() < 5; k += 4)
    rules.push_back({c.numspecials[k] >> 16, c.numspecials[k + 1] >> 16, c.numspecials[k + 2] >> 16,
                     c.numspecials[k + 3] >> 16});
  EXPECT_EQ(rules, (std::vector<std::vector<int32_t>>{{144, 0, 144, 144},
                                                      {0, 0, 0, 144},
                                                      {72, 0, 72, 144},
                                                      {0, 144, 144, 144},
                                                      {0, 0, 144, 0}}));
}

// Every name the documented plain base gives its users means something:
// none is a bare tag, as a name the base never mentions is.
TEST_F(PlainBaseTest, EveryDocumentedNameIsDefined) {
  const char* const names[] = {
      // Utilities and tracing.
      "upto", "downto", "exitunless", "relax", "]]", "--", "---", "...", "gobble", "gobbled",
      "killtext", "hide", "???", "stop", "interact", "loggingall", "tracingall", "tracingnone",
      "eps", "epsilon", "infinity", "origin", "right", "left", "up", "down", "quartercircle",
      "halfcircle", "fullcircle", "unitsquare", "identity", "ditto", "EOF", "blankpicture",
      "abs", "round", "hround", "vround", "ceiling", "byte", "dir", "unitvector", "inverse",
      "dotprod", "mod", "div", "incr", "decr", "max", "min", "whatever", "direction",
      "directionpoint", "intersectionpoint", "softjoin", "join_radius", "reflectedabout",
      "rotatedaround", "rotatedabout", "counterclockwise", "tensepath", "flex", "superellipse",
      "interpath", "solve", "tolerance", "range", "thru",
      // Units and modes.
      "pt", "pc", "in", "bp", "cm", "mm", "dd", "cc", "fix_units", "magstep", "define_pixels",
      "define_whole_pixels", "define_whole_vertical_pixels", "define_good_x_pixels",
      "define_good_y_pixels", "define_blacker_pixels", "define_whole_blacker_pixels",
      "define_whole_vertical_blacker_pixels", "define_corrected_pixels",
      "define_horizontal_corrected_pixels", "lowres_fix", "pixels_per_inch", "blacker", "fillin",
      "o_correction", "mode_def", "mode_setup", "mode_name", "proof", "smoke", "lowres",
      "localfont", "mode", "mag", "aspect_ratio", "smode", "extra_setup", "number_of_modes",
      "base_name", "base_version", "displaying", "currenttransform", "t_",
      // Pens and drawing.
      "pensquare", "penrazor", "penspeck", "pickup", "savepen", "clearpen", "clear_pen_memory",
      "pen_lft", "pen_rt", "pen_top", "pen_bot", "currentpen", "currentpen_path", "lft", "rt",
      "top", "bot", "good", "penpos", "penstroke", "fill", "draw", "filldraw", "drawdot",
      "unfill", "undraw", "unfilldraw", "undrawdot", "erase", "cutdraw", "cutoff", "cullit",
      "clearit", "clearxy", "z", "currentpicture",
      // Characters, proofs and the screen.
      "beginchar", "endchar", "extra_beginchar", "extra_endchar", "italcorr", "change_width",
      "w", "h", "d", "shipit", "makebox", "maketicks", "proofrule", "screenrule", "rulepen",
      "proofrulethickness", "makegrid", "proofoffset", "labels", "penlabels", "makelabel",
      "grayfont", "labelfont", "slantfont", "titlefont", "screen_rows", "screen_cols",
      "currentwindow", "openit", "showit", "screenchars", "screenstrokes", "imagerules",
      "gfcorners", "nodisplays", "notransforms",
      // Font metrics.
      "font_size", "font_slant", "font_normal_space", "font_normal_stretch",
      "font_normal_shrink", "font_x_height", "font_quad", "font_extra_space", "font_identifier",
      "font_coding_scheme", "bye"};
  std::string program;
  for (const char* name : names) program += std::string("showtoken ") + name + ";\n";
  Source("names.mf", program + "end\n");
  ASSERT_EQ(RunMF({"&plain", "names"}, {}), 0) << terminal;
  std::string log = Log("names");
  for (const char* name : names) {
    EXPECT_TRUE(Has(log, std::string("\n> ") + name + "=")) << name;
    EXPECT_FALSE(Has(log, std::string("\n> ") + name + "=tag\n")) << name << " is not defined";
  }
}

// Before and after mode_setup, showdependencies shows the program's own
// equations and none of the base's.
TEST_F(PlainBaseTest, TheBasesVariablesStayOutOfTheDependencies) {
  for (const char* setup : {"", "mode_setup;", "mode:=kxprinter; mode_setup;"}) {
    Source("deps.mf", std::string(setup) + "x1+x2=5; showdependencies;\nend\n");
    ASSERT_EQ(RunMF({"&plain", "deps"}, {}), 0) << terminal;
    std::string log = Log("deps");
    // The program's equation, and nothing else before the file ends.
    EXPECT_TRUE(Has(log, "(deps.mf\nx2=-x1+5 )")) << setup << "\n" << log;
  }
}

// The base's own error messages, each with the run going on.
TEST_F(PlainBaseTest, MisuseOfTheMacrosIsReported) {
  struct Case {
    const char* program;
    const char* message;
  };
  const Case cases[] = {
      {"pickup 7;", "! Unknown pen."},
      {"show ((0,0)--(1,0)) intersectionpoint ((0,1)--(1,1));", "! The paths don't intersect."},
      {"show directionpoint (0,1) of ((0,0)--(1,0));", "! The direction doesn't occur."},
  };
  for (const Case& c : cases) {
    Source("bad.mf", std::string("scrollmode; mode_setup; ") + c.program + " message \"after\"; end\n");
    EXPECT_EQ(RunMF({"&plain", "bad"}, {}), 1) << c.program;
    std::string log = Log("bad");
    size_t at = log.find(c.message);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find("\nafter", at), std::string::npos) << log;
  }
}

// A source that starts "if unknown mode: mode:=localfont; fi" makes its
// font in the installation's device mode, or in the mode the command line
// (the make file of missing fonts) names.
TEST_F(PlainBaseTest, ASourceChoosesTheLocalModeUnlessTheCommandLineDid) {
  Source("first.mf",
         "if unknown mode: mode:=localfont; fi\nmode_setup; font_size 10pt#;\n"
         "beginchar(\"A\", 5pt#, 5pt#, 0); fill unitsquare scaled w; endchar;\nend\n");
  ASSERT_EQ(RunMF({"&plain", "first"}, {}), 0) << terminal;
  EXPECT_TRUE(Has(terminal, "Output written on first.300gf (1 character")) << terminal;
  EXPECT_TRUE(Has(terminal, "Font metrics written on first.tfm.")) << terminal;
  ASSERT_EQ(RunMF({"&plain", "\\mode:=kxlaser;", "input", "first"}, {}), 0) << terminal;
  EXPECT_TRUE(Has(terminal, "Output written on first.600gf (1 character")) << terminal;
}

// fillin is the engine's own internal, not one the base declares again:
// the polygon of a pen made after fillin is set is the one INIMF makes
// with the same value, and the modes' values reach the pens.
TEST_F(PlainBaseTest, FillinShapesThePensAsUnderINIMF) {
  auto polygon = [&](bool base, const std::string& setting) {
    Source("pens.mf", setting + "; pen p; p:=pencircle xscaled 6.3 yscaled 2.9 rotated 30; show p;\nend\n");
    if (base)
      EXPECT_EQ(RunMF({"&plain", "pens"}, {}), 0) << terminal;
    else
      EXPECT_EQ(RunMF({"--ini", "pens"}, {}), 0) << terminal;
    const std::string log = Log("pens");
    const size_t from = log.find(">> ");
    EXPECT_NE(from, std::string::npos) << log;
    return from == std::string::npos ? std::string() : log.substr(from, log.find("\n\n", from) - from);
  };
  const std::string thin = polygon(false, "fillin:=0"), filled = polygon(false, "fillin:=.5");
  ASSERT_NE(thin, filled) << "fillin must change this pen under INIMF";
  EXPECT_EQ(polygon(true, "fillin:=0"), thin);
  EXPECT_EQ(polygon(true, "fillin:=.5"), filled);
  // kxprinter's .2, as under INIMF.
  EXPECT_EQ(polygon(true, "mode:=kxprinter; mode_setup"), polygon(false, "fillin:=.2"));
}

// The current pen's reach and the macros that use it.
TEST_F(PlainBaseTest, PensAndPenPositions) {
  EXPECT_EQ(Shown("mode:=kxprinter; mode_setup;"
                  "pickup pencircle scaled 3; show pen_lft, pen_rt, pen_top, pen_bot;"
                  "round_pen := savepen; pickup pensquare scaled 4; show pen_lft, pen_top;"
                  "pickup round_pen; show pen_rt;"
                  "show lft 5, rt (1,1), top 0, bot (0,0), good.x 2.2, good.y 2.7;"
                  "penpos1(4, 90); z1=(10,10); show z1l, z1r;"),
            (std::vector<std::string>{"-1.5", "1.5", "1.5", "-1.5", "-2", "2", "1.5", "3.5",
                                      "(2.5,1)", "1.5", "(0,-1.5)", "2.5", "2.5", "(10,8)",
                                      "(10,12)"}));
}

// Drawing commands, each shipped as one character in the 300-dpi mode:
// their pixels in the GF file.
TEST_F(PlainBaseTest, DrawingCommandsMakeTheirPixels) {
  struct Case {
    const char* drawing;
    size_t black;  // pixels
    int32_t minm, maxm, minn, maxn;  // of the black pixels
  };
  const Case cases[] = {
      {"fill unitsquare scaled 10", 100, 0, 9, 0, 9},
      {"fill unitsquare scaled 10; unfill unitsquare scaled 4 shifted (3,3)", 84, 0, 9, 0, 9},
      {"fill unitsquare scaled 10; erase fill unitsquare scaled 10 shifted (5,0)", 50, 0, 4, 0, 9},
      {"pickup pensquare scaled 2; draw (0,0)--(10,0)", 24, -1, 10, -1, 0},
      {"pickup pensquare scaled 2; undraw (0,0)--(10,0); cullit", 0, 0, 0, 0, 0},
      {"pickup pencircle scaled 2; cutdraw (0,0)--(10,0)", 20, 0, 9, -1, 0},
      {"pickup pensquare scaled 4; drawdot (0,0)", 16, -2, 1, -2, 1},
      {"filldraw unitsquare scaled 6 withpen pensquare scaled 2", 64, -1, 6, -1, 6},
      // A ring by a cyclic pen stroke: 20 by 20 less the inner 12 by 12,
      // whichever way round the cycles go.
      {"penpos1(4,0); penpos2(4,90); penpos3(4,180); penpos4(4,270);"
       "z1=(8,0); z2=(0,8); z3=(-8,0); z4=(0,-8);"
       "penstroke z1e--z2e--z3e--z4e--cycle",
       128, -9, 9, -10, 9},
  };
  std::string program = "mode:=kxprinter; mode_setup;\n";
  for (size_t k = 0; k < std::size(cases); ++k)
    program += "beginchar(" + std::to_string(k) + ",1pt#,1pt#,0); " + cases[k].drawing +
               "; endchar;\n";
  EXPECT_TRUE(Shown(program).empty());
  GFReader::Font gf = ReadGF("prog.300gf");
  ASSERT_EQ(gf.chars.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    Pixels black = Black(gf.chars[k]);
    EXPECT_EQ(black.size(), c.black) << c.drawing;
    if (black.empty()) continue;
    EXPECT_EQ(black.begin()->first, c.minm) << c.drawing;
    EXPECT_EQ(black.rbegin()->first, c.maxm) << c.drawing;
    int32_t minn = black.begin()->second, maxn = minn;
    for (auto [m, n] : black) minn = std::min(minn, n), maxn = std::max(maxn, n);
    EXPECT_EQ(minn, c.minn) << c.drawing;
    EXPECT_EQ(maxn, c.maxn) << c.drawing;
  }
  // The ring is a diamond-shaped band with a hole in the middle.
  Pixels ring = Black(gf.chars.back());
  EXPECT_FALSE(ring.count({0, 0})) << "the hole is filled";
  EXPECT_TRUE(ring.count({-9, 0}) && ring.count({8, 0}) && ring.count({0, 8}));
}

// beginchar and endchar: the metrics of the character in the GF and TFM
// files, proof rules and labels in proof mode, and no pixels in nullmode.
TEST_F(PlainBaseTest, CharactersCarryTheirMetrics) {
  const std::string character =
      "beginchar(\"A\", 5pt#, 7pt#, 2pt#); italcorr .5pt#;\n"
      "x1 = 0; x2 = w; y1 = 0; y2 = h; labels(1); penlabels(2);\n"
      "fill z1--z2--(w,0)--cycle; endchar;\n";
  EXPECT_EQ(Shown("mode:=kxprinter; mode_setup; font_size 10pt#;" + character +
                  "show w, h, d, charwd, chardx; font_quad 10pt#; bye"),
            (std::vector<std::string>{"21", "29", "8", "5", "21"}));
  GFReader::Font gf = ReadGF("prog.300gf");
  ASSERT_EQ(gf.chars.size(), 1u);
  EXPECT_EQ(gf.chars[0].code, 65);
  ASSERT_EQ(gf.locs.size(), 1u);
  EXPECT_EQ(gf.locs[0].dx, 21 << 16);
  EXPECT_TRUE(gf.chars[0].specials.empty());  // no labels outside proof mode
  TFtoPL::RunTFtoPL("prog.tfm", KxExtras::currVol, KxExtras::currDir);
  std::string pl = TestUtil::ReadFile(File("prog.pl"));
  EXPECT_TRUE(Has(pl, "(CHARACTER C A\n   (CHARWD R 0.5)\n   (CHARHT R 0.7)\n"
                      "   (CHARDP R 0.2)\n   (CHARIC R 0.05)\n"))
      << pl;
  EXPECT_TRUE(Has(pl, "(CODINGSCHEME UNSPECIFIED)")) << pl;

  // Proof mode: the box as rules and the labels as specials.
  Shown("mode:=proof; mode_setup;" + character);
  gf = ReadGF("prog.2602gf");
  ASSERT_EQ(gf.chars.size(), 1u);
  const std::vector<std::string>& specials = gf.chars[0].specials;
  EXPECT_EQ(std::count(specials.begin(), specials.end(), "rule"), 6) << "3 rows, 2 sides, italic";
  EXPECT_TRUE(std::count(specials.begin(), specials.end(), " 01")) << "labels(1)";
  // Only the known points of penlabels: z2, not z2l or z2r.
  EXPECT_TRUE(std::count(specials.begin(), specials.end(), " 02")) << "penlabels(2)";
  EXPECT_FALSE(std::count(specials.begin(), specials.end(), " 02l")) << "penlabels(2)";

  // Smoke mode with gfcorners: only the corners of the box, no labels;
  // the screen macros draw as they go.
  Shown("mode:=smoke; gfcorners; screenstrokes; screenchars; mode_setup;" + character);
  gf = ReadGF("prog.2602gf");
  ASSERT_EQ(gf.chars.size(), 1u);
  const std::vector<std::string>& smoke = gf.chars[0].specials;
  EXPECT_EQ(std::count(smoke.begin(), smoke.end(), "rule"), 11) << "two ticks per line, italic";
  EXPECT_FALSE(std::count(smoke.begin(), smoke.end(), " 01")) << "labels(1)";
  EXPECT_TRUE(std::count(smoke.begin(), smoke.end(), "grayfont kxblack"));

  // nullmode: the metrics without pixels.
  std::remove(File("prog.tfm").c_str());
  std::remove(File("prog.300gf").c_str());
  Shown("mode:=nullmode; mode_setup;" + character);
  EXPECT_TRUE(TestUtil::Exists(File("prog.tfm")));
  EXPECT_FALSE(TestUtil::Exists(File("prog.300gf")));
  EXPECT_FALSE(Has(terminal, "Output written on prog")) << terminal;
}

// The demonstration font at 300 dpi, as the build makes it.
class DemoFontTest : public PlainBaseTest {
 protected:
  void SetUp() override {
    PlainBaseTest::SetUp();
    ASSERT_EQ(RunMF({"&plain", "\\mode:=kxprinter;", "input", "kxdemo"}, {}), 0) << terminal;
    ASSERT_TRUE(Has(terminal, "Output written on kxdemo.300gf (13 characters")) << terminal;
    ASSERT_TRUE(Has(terminal, "Font metrics written on kxdemo.tfm.")) << terminal;
  }
};

TEST_F(DemoFontTest, TheGFFileReadsBackCleanly) {
  GFReader::Font gf = ReadGF("kxdemo.300gf");
  std::set<int32_t> codes;
  for (const GFReader::Char& c : gf.chars) {
    codes.insert(c.code);
    EXPECT_FALSE(c.black.empty()) << c.code;
    for (auto [m, n] : c.black) {
      EXPECT_TRUE(m >= c.minm && m <= c.maxm && n >= c.minn && n <= c.maxn) << c.code;
    }
  }
  EXPECT_EQ(codes, (std::set<int32_t>{'I', 'L', 'T', 'V', 'A', 'O', 'o', '0', '1', '.', ':', '-',
                                       123}));
  EXPECT_EQ(gf.hppp, 272046);  // 300 / 72.27 pixels per point
  EXPECT_EQ(gf.designsize, 10 << 20);
  EXPECT_EQ(gf.trailingspecials,
            (std::vector<std::string>{"codingscheme KX DEMO", "identifier KXDEMO"}));

  EXPECT_EQ(RunTool(GFtype::RunGFtype, {"gftype", "-images", "kxdemo.300gf"}), 0)
      << TestUtil::TerminalText();
  std::string listing = TestUtil::ReadFile(File("kxdemo.typ"));
  EXPECT_TRUE(Has(listing, "The file had 13 characters altogether.")) << listing;
}

TEST_F(DemoFontTest, TheTFMWidthsAreTheGivenOnes) {
  TFtoPL::RunTFtoPL("kxdemo.tfm", KxExtras::currVol, KxExtras::currDir);
  std::string pl = TestUtil::ReadFile(File("kxdemo.pl"));
  // The widths of the source in points, of a 10-point design size.
  const std::map<std::string, double> given = {
      {"C I", 2.0}, {"C L", 5.0}, {"C T", 6.0}, {"C V", 6.4}, {"C A", 6.8},
      {"C O", 7.4}, {"C o", 5.0}, {"C 0", 5.0}, {"C 1", 5.0}, {"O 56", 2.4},
      {"O 72", 2.4}, {"O 55", 3.4}, {"O 173", 5.0}};
  std::map<std::string, double> widths = Widths(pl);
  ASSERT_EQ(widths.size(), given.size()) << pl;
  for (const auto& [character, points] : given)
    EXPECT_NEAR(widths[character], points / 10, 1e-5) << character;  // sharp units are scaled
  EXPECT_TRUE(Has(pl, "(LABEL O 55)\n   (LIG O 55 O 173)\n")) << pl;
  EXPECT_TRUE(Has(pl, "(LABEL C V)\n   (KRN C o R -0.05)\n")) << pl;
  EXPECT_TRUE(Has(pl, "(SPACE R 0.33)")) << pl;
  EXPECT_TRUE(Has(pl, "(QUAD R 1.0)")) << pl;
  EXPECT_TRUE(Has(pl, "(XHEIGHT R 0.44)")) << pl;
  EXPECT_TRUE(Has(pl, "(CODINGSCHEME KX DEMO)")) << pl;
}

TEST_F(DemoFontTest, ThePKFontHasExactlyTheGFRaster) {
  ASSERT_EQ(RunTool(GFtoPK::RunGFtoPK, {"gftopk", "kxdemo.300gf", "kxdemo.300pk"}), 0)
      << TestUtil::TerminalText();
  GFReader::Font gf = ReadGF("kxdemo.300gf");
  std::vector<uint8_t> bytes = TestUtil::ReadBytes(File("kxdemo.300pk"));
  PKFormat::Font pk;
  std::string error;
  ASSERT_TRUE(PKFormat::ReadFont(bytes, pk, error)) << error;
  ASSERT_EQ(pk.glyphs.size(), gf.chars.size());
  std::map<int32_t, int32_t> dx;  // GF escapements by character code
  for (const GFReader::Loc& loc : gf.locs) dx[loc.code] = loc.dx;
  EXPECT_EQ(pk.hppp, gf.hppp);
  for (size_t k = 0; k < gf.chars.size(); ++k) {
    const PKFormat::Glyph& g = pk.glyphs[k];
    ASSERT_EQ(g.info.code, gf.chars[k].code);
    Pixels fromPK;
    for (int32_t row = 0; row < g.info.height; ++row)
      for (int32_t col = 0; col < g.info.width; ++col)
        if (g.Black(col, row)) fromPK.insert({col - g.info.hoff, g.info.voff - row});
    EXPECT_EQ(fromPK, Black(gf.chars[k])) << "character " << g.info.code;
    EXPECT_EQ(g.info.dx, dx[g.info.code]) << g.info.code;
  }
}

}  // namespace
