// The TFM writer: metric tables filled directly, the end of the run, and
// the file read back with our TFM lister.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fontutils/TFtoPL.h"
#include "metafont/MFCommands.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFMemory.h"
#include "metafont/MFTFM.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

using MFGlobals::g;
namespace C = MFCommands;
// Checks the TFM writer by filling the engine's metric tables directly, ending the run, and
// examining the result both as raw bytes and as the property list made by TFtoPL. Char and Step
// fill the tables that a METAFONT program would fill, and MakeFont wraps them in a run that ends
// by writing the font. Later tests call the MFTFM routines for tags, labels, kerns and parameters
// and look at the tables themselves. Dimensions are scaled integers with 65536 to the point, while
// the file holds them as multiples of the design size.
constexpr int32_t pt = 65536;

// Char and Step are static so that the lambdas passed to MakeFont can use them without capturing
// the fixture.
class TFMOutputTest : public MFTestUtil::EngineTest {
 protected:
  // An INI run whose `fill` sets up the tables, then the end of the run.
  void MakeFont(const std::function<void()>& fill) {
    ASSERT_EQ(WithTables([&] {
                // Both quantities are set before fill runs, so a test can replace them there. With
                // a design size of 10pt, 5pt reads back as 0.5. A positive fontmaking asks for the
                // TFM file.
                g->internal[C::designsize] = 10 * pt;
                g->internal[C::fontmaking] = pt;
                fill();
                MFTFM::closefilesandterminate();
              }),
              0);
  }
  static void Char(int c, int32_t wd, int32_t ht = 0, int32_t dp = 0, int32_t ic = 0) {
    g->charexists[size_t(c)] = true;
    g->tfmwidth[size_t(c)] = wd;
    g->tfmheight[size_t(c)] = ht;
    g->tfmdepth[size_t(c)] = dp;
    g->tfmitalcorr[size_t(c)] = ic;
    // bc and ec enclose the codes used so far. The writer takes the range of characters from them,
    // so setting charexists alone would not be enough.
    if (c < g->bc) g->bc = c;
    if (c > g->ec) g->ec = c;
  }
  // Appends one raw command at nl, without the checks of appendligkern. A skip of 128 stops the
  // program and a smaller one passes over that many steps. An op of 128 is a kern whose index is
  // rem, and an op of 0 a ligature that yields the character rem.
  static void Step(int skip, int next, int op, int rem) {
    g->ligkern[size_t(g->nl++)] = {uint8_t(skip), uint8_t(next), uint8_t(op), uint8_t(rem)};
  }
  std::vector<uint8_t> Bytes() { return TestUtil::ReadBytes(File("mfput.tfm")); }
  // Reads the halfword k, high byte first. The file begins with twelve of them, so k from 0 to 11
  // gives the table sizes. Bytes reads the file anew, which matters when a test makes a second
  // font.
  int Half(size_t k) {
    auto b = Bytes();
    return b.at(2 * k) * 256 + b.at(2 * k + 1);
  }
  // The property list of the TFM file, as our lister writes it.
  std::string List() {
    TFtoPL::RunTFtoPL("mfput.tfm", dir_.vol(), dir_.dir());
    return TestUtil::ReadFile(File("mfput.pl"));
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(TFMOutputTest, CharactersReadBackWithTheirDimensions) {
  MakeFont([] {
    Char('A', 5 * pt, 7 * pt, 0, 0);
    Char('B', 6 * pt, 7 * pt, 2 * pt, pt / 2);
  });
  std::string pl = List();
  EXPECT_TRUE(Has(pl, "(DESIGNSIZE R 10.0)")) << pl;
  // A has neither depth nor italic correction, and the lister leaves out zero dimensions.
  EXPECT_TRUE(Has(pl, "(CHARACTER C A\n   (CHARWD R 0.5)\n   (CHARHT R 0.7)\n   )")) << pl;
  EXPECT_TRUE(Has(pl, "(CHARACTER C B\n   (CHARWD R 0.6)\n   (CHARHT R 0.7)\n"
                      "   (CHARDP R 0.2)\n   (CHARIC R 0.05)\n   )"))
      << pl;
  EXPECT_FALSE(Has(TestUtil::TerminalText(), "Bad TFM")) << TestUtil::TerminalText();
  EXPECT_TRUE(Has(TestUtil::TerminalText(), "Font metrics written on mfput.tfm."));
  // lf, lh, bc, ec, nw, nh, nd, ni: the zero entry plus the distinct values.
  EXPECT_EQ(Half(1), 2);
  EXPECT_EQ(Half(2), 'A');
  EXPECT_EQ(Half(3), 'B');
  // The widths are 0, 0.5 and 0.6. Both characters share the height 0.7, so that table has two
  // entries, as have depths and italic corrections.
  EXPECT_EQ(Half(4), 3);
  EXPECT_EQ(Half(5), 2);
  EXPECT_EQ(Half(6), 2);
  EXPECT_EQ(Half(7), 2);
  // The first halfword gives the length of the file in words of four bytes.
  EXPECT_EQ(size_t(Half(0)) * 4, Bytes().size());
}

TEST_F(TFMOutputTest, CheckSumIsComputedFromTheWidthsUnlessHeaderBytesGiveIt) {
  MakeFont([] { Char('A', 5 * pt); });
  // The header starts at byte 24, with the check sum before the design size. For its first byte
  // 2*65=130 and x is 89 modulo 255, which makes 219.
  auto b = Bytes();
  // Widths 0.5 of the design size: x = 2^19 + 69 * 2^22, folded into
  // (65, 65, 65, 65) modulo 255, 253, 251 and 247.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 24, b.begin() + 28),
            (std::vector<uint8_t>{219, 225, 39, 77}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 28, b.begin() + 32),
            (std::vector<uint8_t>{0, 0xA0, 0, 0}));  // 10pt as a fix-word
  MakeFont([] {
    Char('A', 5 * pt);
    // Header bytes count from 1, so byte 10 is the second byte of the third word. Giving bytes 1
    // and 3 suppresses the computed check sum, and byte 2 and byte 4 are written as 0. The design
    // size still fills bytes 5 to 8.
    g->headerbyte[1] = 1;
    g->headerbyte[3] = 3;
    g->headerbyte[10] = 7;
  });
  b = Bytes();
  EXPECT_EQ(Half(1), 3);  // header bytes up to 10 make three words
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 24, b.begin() + 36),
            (std::vector<uint8_t>{1, 0, 3, 0, 0, 0xA0, 0, 0, 0, 7, 0, 0}));
}

TEST_F(TFMOutputTest, AFontWithoutCharacters) {
  MakeFont([] {});
  EXPECT_EQ(Half(1), 2);
  // An empty range is written as 1 to 0, so there are no character words.
  EXPECT_EQ(Half(2), 1);
  EXPECT_EQ(Half(3), 0);
  // Six words of sizes, two of header, and the zero entry in each of the four dimension tables.
  EXPECT_EQ(Half(0), 6 + 2 + 4);
  EXPECT_FALSE(Has(List(), "CHARACTER"));
}

TEST_F(TFMOutputTest, TooManyDistinctDimensionsAreMergedWithAWarning) {
  struct Case {
    // The 256 widths and the zero entry make 257 values for 256 places, and the 20 heights with
    // theirs 21 for 16. Neighbours are merged in both cases, but the fine step moves the values
    // too little for a warning.
    int32_t step;  // between neighbouring values
    bool warned;
  } cases[] = {{pt / 64, false}, {pt, true}};
  for (const Case& c : cases) {
    TestUtil::ClearTerminal();
    MakeFont([&] {
      for (int k = 0; k < 256; ++k) Char(k, (k + 1) * c.step, (k % 20 + 1) * c.step);
    });
    EXPECT_EQ(Half(4), 256);
    EXPECT_EQ(Half(5), 16);
    std::string term = TestUtil::TerminalText();
    EXPECT_EQ(Has(term, "(some charwd values had to be adjusted by as much as "), c.warned)
        << term;
    EXPECT_EQ(Has(term, "(some charht values had to be adjusted by as much as "), c.warned);
    EXPECT_FALSE(Has(List(), "Bad TFM"));
  }
}

// fill runs after MakeFont has set 10pt, so these sizes win. Zero is replaced without a message,
// while a size that is too small or too large is reported.
TEST_F(TFMOutputTest, DesignSizeOutOfRangeBecomes128Points) {
  struct Case {
    int32_t size;
    bool message;
  } cases[] = {{0, false}, {pt / 2, true}, {2048 * pt, true}};
  for (const Case& c : cases) {
    TestUtil::ClearTerminal();
    MakeFont([&] {
      Char('A', 5 * pt);
      g->internal[C::designsize] = c.size;
    });
    EXPECT_TRUE(Has(List(), "(DESIGNSIZE R 128.0)"));
    EXPECT_EQ(Has(TestUtil::TerminalText(), "(illegal design size has been changed to 128pt)"),
              c.message);
  }
}

TEST_F(TFMOutputTest, LigKernProgramWithBoundaryCharacters) {
  MakeFont([] {
    Char('A', 5 * pt);
    Char('V', 5 * pt);
    Char('f', 3 * pt);
    Char('i', 2 * pt);
    // The boundary character is given as an internal quantity, so its code, 32, is scaled like a
    // dimension.
    g->internal[C::boundarychar] = ' ' * pt;
    // Both labels are set at the same nl, so A and V share the program of steps 0 and 1. Step 0
    // has skip 0 and runs on into step 1, which stops.
    MFTFM::settag('A', MFTFM::ligtag, g->nl);
    MFTFM::settag('V', MFTFM::ligtag, g->nl);
    g->kern[g->nk++] = -pt;
    Step(0, 'V', 128, 0);
    Step(128, ' ', 128, 0);
    MFTFM::settag('f', MFTFM::ligtag, g->nl);
    Step(128, 'i', 0, 'A');
    // The program for the left boundary has no character to carry a tag, so its start, step 3, is
    // kept in bchlabel.
    g->bchlabel = g->nl;
    Step(128, 'f', 128, 0);
  });
  std::string pl = List();
  EXPECT_TRUE(Has(pl, "(BOUNDARYCHAR C  )") || Has(pl, "(BOUNDARYCHAR O 40)")) << pl;
  EXPECT_TRUE(Has(pl, "(LABEL C A)\n   (LABEL C V)\n   (KRN C V R -0.1)\n"
                      "   (KRN O 40 R -0.1)\n   (STOP)\n"
                      "   (LABEL C f)\n   (LIG C i C A)\n   (STOP)\n"
                      "   (LABEL BOUNDARYCHAR)\n   (KRN C f R -0.1)\n   (STOP)"))
      << pl;
  EXPECT_FALSE(Has(TestUtil::TerminalText(), "Bad TFM")) << TestUtil::TerminalText();
}

TEST_F(TFMOutputTest, LabelsBeyondStep255AreReachedThroughRedirections) {
  MakeFont([] {
    Char('A', 5 * pt);
    Char('Z', 5 * pt);
    MFTFM::settag('A', MFTFM::ligtag, 0);
    Step(128, 'A', 0, 'Z');
    while (g->nl < 260) Step(128, 'A', 0, 'Z');
    // Steps 0 to 259 belong to A, so this label is 260. A character word has one byte for it,
    // which is why the writer needs a redirection in front. That moves the program of Z to 261, or
    // 1*256+5.
    MFTFM::settag('Z', MFTFM::ligtag, g->nl);
    Step(128, 'A', 0, 'A');
  });
  // No boundary character: one redirection 254, 0, then 261 in two bytes.
  auto b = Bytes();
  // Adds up what comes before the ligature table: the sizes, two header words, 26 character words
  // from A to Z, two widths, and one height, depth and italic correction.
  size_t lig = 24 + 4 * 2 + 4 * ('Z' - 'A' + 1) + 4 * 2 + 4 + 4 + 4;
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + long(lig), b.begin() + long(lig) + 4),
            (std::vector<uint8_t>{254, 0, 1, 5}));
  std::string pl = List();
  EXPECT_TRUE(Has(pl, "(LABEL C Z)\n   (LIG C A C A)\n   (STOP)")) << pl;
  EXPECT_TRUE(Has(pl, "(LABEL C A)\n   (LIG C A C Z)\n   (STOP)")) << pl;
  EXPECT_FALSE(Has(TestUtil::TerminalText(), "Bad TFM")) << TestUtil::TerminalText();
}

TEST_F(TFMOutputTest, MissingLocalLabelsBecomeStops) {
  MakeFont([] {
    Char('A', 5 * pt);
    MFTFM::settag('A', MFTFM::ligtag, 0);
    Step(0, 'A', 0, 'A');  // skips to a label ::B that never came
    // Marks step 0 as waiting for the label; at the end of the run it is still waiting.
    g->skiptable['B'] = 0;
  });
  EXPECT_TRUE(Has(TestUtil::TerminalText(), "(local label 66:: was missing)"));
  // The sum leads to the skip byte of the first step, which was 0 and has been turned into a stop
  // so that the program doesn't run on past its end.
  EXPECT_EQ(Bytes().at(24 + 8 + 4 + 4 + 4 + 4 + 4 + 4), 128);
}

TEST_F(TFMOutputTest, ExtensibleRecipesParametersAndClampedDimensions) {
  MakeFont([] {
    for (int c : {'a', 'b', 'c', 'd'}) Char(c, 5 * pt);
    MFTFM::settag('a', MFTFM::exttag, g->ne);
    g->exten[size_t(g->ne++)] = {'b', 'c', 'd', 'b'};
    // The first parameter is the slant, a plain number, so it reads back as 0.25. The others are
    // divided by the design size, and 3pt becomes 0.3.
    g->param[1] = pt / 4;
    g->param[2] = 3 * pt;
    g->param[3] = 200 * pt;  // 20 design sizes
    g->param[4] = 160 * pt;  // 16 design sizes do not fit a fix-word either
    g->np = 4;
  });
  auto b = Bytes();
  // Parameters are the last table, so the final eight bytes are numbers 3 and 4. Both became the
  // largest fix-word below 16.
  EXPECT_EQ(std::vector<uint8_t>(b.end() - 8, b.end()),
            (std::vector<uint8_t>{0, 255, 255, 255, 0, 255, 255, 255}));
  std::string pl = List();
  EXPECT_TRUE(Has(pl, "(VARCHAR\n      (TOP C b)\n      (MID C c)\n      (BOT C d)\n"
                      "      (REP C b)\n      )"))
      << pl;
  EXPECT_TRUE(Has(pl, "(SLANT R 0.25)\n   (SPACE R 0.3)\n   (STRETCH R 15.999999)")) << pl;
  EXPECT_TRUE(Has(TestUtil::TerminalText(), "(2 font metric dimensions had to be decreased)"));
}

TEST_F(TFMOutputTest, ALabelSetTwiceKeepsTheFirstTag) {
  MakeFont([] {
    Char('A', 5 * pt);
    MFTFM::settag('A', MFTFM::listtag, 'A');
    MFTFM::settag('A', MFTFM::ligtag, 0);
    MFTFM::settag(7, MFTFM::exttag, 0);
    MFTFM::settag(7, MFTFM::listtag, 0);
    EXPECT_EQ(g->chartag['A'], MFTFM::listtag);
    // The refused ligature tag must not leave a label behind, or the writer would handle a program
    // that no character refers to.
    EXPECT_EQ(g->labelptr, 0);
  });
  std::string term = TestUtil::TerminalText();
  EXPECT_TRUE(Has(term, "! Character A is already in a charlist.")) << term;
  // Code 7 has no printable form, so the message gives its number, whereas A is named by the
  // character itself.
  EXPECT_TRUE(Has(term, "! Character code 7 is already extensible.")) << term;
}

TEST_F(TFMOutputTest, EnormousDimensionsAreReduced) {
  ASSERT_EQ(WithTables([] {
              g->internal[C::charwd] = 2048 * pt;
              // 2048pt is 2^11*2^16=2^27, one more than the largest value allowed. The limit is
              // the same for both signs, and 2047pt passes unchanged.
              EXPECT_EQ(MFTFM::tfmcheck(C::charwd), (1 << 27) - 1);
              g->internal[C::chardp] = -2048 * pt;
              EXPECT_EQ(MFTFM::tfmcheck(C::chardp), 1 - (1 << 27));
              g->internal[C::charht] = 2047 * pt;
              EXPECT_EQ(MFTFM::tfmcheck(C::charht), 2047 * pt);
            }),
            0);
  std::string term = TestUtil::TerminalText();
  EXPECT_TRUE(Has(term, "! Enormous charwd has been reduced.")) << term;
  EXPECT_TRUE(Has(term, "! Enormous chardp has been reduced.")) << term;
  EXPECT_FALSE(Has(term, "charht"));
}

TEST_F(TFMOutputTest, SkipsToLocalLabelsAreResolvedWhenTheLabelComes) {
  // ligtable "A": "B" kern 1pt, skipto 1; "C": "D" kern 1pt, skipto 1;
  //   1:: "E" kern 1pt;
  MakeFont([] {
    for (int c : {'A', 'B', 'C', 'D', 'E'}) Char(c, 5 * pt);
    g->kern[g->nk++] = pt;
    MFTFM::ligkernlabel('A');
    MFTFM::appendligkern({0, 'B', 128, 0});
    MFTFM::skipto('1');
    MFTFM::ligkernlabel('C');
    MFTFM::appendligkern({0, 'D', 128, 0});
    MFTFM::skipto('1');
    MFTFM::locallabel('1');
    MFTFM::appendligkern({128, 'E', 128, 0});
    // The label stands at step 2. Step 0 has to pass over one step to reach it, and step 1 none.
    // Both were waiting for the same label, and the last check shows that the entry is free for
    // another use of it.
    EXPECT_EQ(g->ligkern[0].b0, 1);
    EXPECT_EQ(g->ligkern[1].b0, 0);
    EXPECT_EQ(g->skiptable['1'], MFTFM::undefinedlabel());
  });
  std::string pl = List();
  EXPECT_TRUE(Has(pl, "(LABEL C A)\n   (KRN C B R 0.1)\n   (SKIP D 1)\n   (LABEL C C)\n"
                      "   (KRN C D R 0.1)\n   (KRN C E R 0.1)\n   (STOP)"))
      << pl;
  EXPECT_FALSE(Has(TestUtil::TerminalText(), "Bad TFM")) << TestUtil::TerminalText();
}

TEST_F(TFMOutputTest, ASkipOfMoreThan128StepsIsCancelled) {
  ASSERT_EQ(WithTables([] {
              MFTFM::appendligkern({0, 'A', 0, 'A'});
              MFTFM::skipto('x');
              while (g->nl < 130) MFTFM::appendligkern({128, 'A', 0, 'A'});
              // nl is 130 here while the waiting step is 0, which is past the limit of 128. The
              // step becomes a stop, and the entry for x is cleared.
              MFTFM::locallabel('x');
              EXPECT_EQ(g->ligkern[0].b0, 128);
              EXPECT_EQ(g->skiptable['x'], MFTFM::undefinedlabel());
              // skipto itself reaches back too far as well.
              MFTFM::skipto('y');
              while (g->nl < 265) MFTFM::appendligkern({128, 'A', 0, 'A'});
              // The earlier step waiting for y is 129 and nl is now 265. Step 129 is turned into a
              // stop, and step 264 starts a new wait, which replaces its own 128 by 0.
              MFTFM::skipto('y');
              EXPECT_EQ(g->ligkern[129].b0, 128);
              EXPECT_EQ(g->ligkern[264].b0, 0);
            }),
            0);
  std::string term = TestUtil::TerminalText();
  // In scroll mode the help goes to the transcript only.
  EXPECT_TRUE(Has(term, "! Too far to skip.\n")) << term;
}

TEST_F(TFMOutputTest, KernsParametersAndHeaderBytesFillTheirTables) {
  ASSERT_EQ(WithTables([] {
              EXPECT_EQ(MFTFM::kernindex(pt), 0);
              EXPECT_EQ(MFTFM::kernindex(-pt), 1);
              // A kern that is already in the table keeps its index, so repeated values take no
              // further room.
              EXPECT_EQ(MFTFM::kernindex(pt), 0);
              EXPECT_EQ(g->nk, 2);
              MFTFM::storeparam(4, pt);
              // Storing parameter 4 first makes the parameters below it exist with the value 0.
              // Storing number 2 afterwards fills its place and must not lower the count.
              EXPECT_EQ(g->np, 4);
              EXPECT_EQ(g->param[2], 0);
              MFTFM::storeparam(2, 3 * pt);
              EXPECT_EQ(g->np, 4);
              MFTFM::storeheaderbyte(100, 9);
              EXPECT_EQ(g->headerbyte[100], 9);
            }),
            0);
  struct Case {
    std::function<void()> fill;
    std::string message;
  } cases[] = {
      {[] { MFTFM::storeheaderbyte(101, 0); }, "[headerbyte=100]"},
      {[] { MFTFM::storeparam(51, 0); }, "[fontdimen=50]"},
      {[] {
         // The values differ, so each takes a place of its own, and the 101st finds the table
         // full.
         for (int k = 0; k <= 100; ++k) MFTFM::kernindex(k);
       },
       "[kern=100]"},
      {[] {
         for (int k = 0; k <= 300; ++k) MFTFM::appendligkern({128, 0, 0, 0});
       },
       "[ligtable size=300]"},
  };
  for (const Case& c : cases) {
    TestUtil::ClearTerminal();
    // An overflow ends the run with exit code 1. Since it leaves the engine for good, each case
    // gets fresh tables.
    EXPECT_EQ(WithTables(c.fill), 1);
    EXPECT_TRUE(Has(TestUtil::TerminalText(), "METAFONT capacity exceeded, sorry " + c.message))
        << TestUtil::TerminalText();
  }
}

}  // namespace
