// PLtoTF: the property-list reader with its error pictures and recovery,
// the values it reads, the checks and corrections of the font, and the
// TFM file it writes.
#include "fontutils/VPtoVF.h"
#include "tests/fontutils/ConverterTest.h"

namespace {

using FontTest::ConverterTest;
using FontTest::TfmSizes;
using FontTest::Word;
using TestUtil::TerminalText;

// TFM dimensions are fixed-point numbers with 20 bits after the point, so this is 1.0.
constexpr int32_t kUnity = 1 << 20;

class PLtoTFTest : public ConverterTest {
 protected:
  // The terminal text after the run's first three lines.
  std::string Messages() {
    // The 20 characters skipped are the "Input file" line itself. The text stops before the
    // "Output file" line, so anything reported while or after the TFM file is written is not
    // returned; a test that needs it reads TerminalText. Where no output line exists, everything
    // to the end is returned.
    std::string t = TerminalText();
    size_t p = t.find("Input file: font.pl\n");
    if (p == std::string::npos) return t;
    t = t.substr(p + 20);
    size_t q = t.find("Output file: font.tfm\n");
    return q == std::string::npos ? t : t.substr(0, q);
  }
};

// The upper line of a picture holds what was read before the error was found, the lower one what
// follows, indented to continue at that column. The value 300 is reported twice at the same place,
// once for its size and once for the text left after it, and the run still isn't interrupted.
TEST_F(PLtoTFTest, ErrorPictureShowsWhatWasReadAndWhatComes) {
  Compile("(BOUNDARYCHAR D 300)\n");
  EXPECT_EQ(Messages(),
            "This value shouldn't exceed 255 (line 1).\n"
            "(BOUNDARYCHAR D 300 \n"
            "                   ) \n"
            "Junk after property value will be ignored (line 1).\n"
            "(BOUNDARYCHAR D 300 \n"
            "                   ) \n");
  EXPECT_FALSE(LowLevel::interrupted);
}

TEST_F(PLtoTFTest, PictureOfAPieceOfALongLine) {
  // The line is read in pieces of 59 characters.
  std::string line = "(COMMENT " + std::string(60, 'x') + ") (FAMILY F) (CHARWD R 1.0)";
  // "(COMMENT " and the 60 letters make 69 characters, so the first piece ends within the letters
  // and the second starts with the remaining 10. The picture shows only the current piece, with
  // "..." for the part before it.
  Compile(line + "\n");
  EXPECT_EQ(Messages(),
            "This property name doesn't belong on the outer level (line 1).\n"
            "...xxxxxxxxxx) (FAMILY F) (CHARWD \n"
            "                                  R 1.0) \n");
}

TEST_F(PLtoTFTest, NamesLongerThanTwentyLettersAreUnknown) {
  // DEFAULTRULETHICKNESS has exactly 20 letters. If the 21-letter name were cut to 20 it would
  // match, and parameter 8 would become 0.25 in place of 0.5.
  std::vector<uint8_t> tfm = Compile(
      "(FONTDIMEN\n"
      "   (DEFAULTRULETHICKNESS R 0.5)\n"
      "   (DEFAULTRULETHICKNESSX R 0.25)\n"
      "   )\n");
  EXPECT_EQ(Messages(),
            "Sorry, I don't know that property name (line 3).\n"
            "   (DEFAULTRULETHICKNESSX \n"
            "                          R 0.25) \n");
  TfmSizes s(tfm);
  ASSERT_EQ(s.np, 8);
  EXPECT_EQ(Word(tfm, s.param(8)), kUnity / 2);
}

// The FONTDIMEN line and ten well-indented ones put the odd line at 12. One good line fewer and
// the same oddity passes in silence; the line after it, indented as before, draws no warning
// either way.
TEST_F(PLtoTFTest, IndentationWarningAfterTenGoodLines) {
  auto text = [](int good) {
    std::string pl = "(FONTDIMEN\n";
    for (int k = 1; k <= good; ++k) pl += "   (PARAMETER D " + std::to_string(k) + " R 0.0)\n";
    return pl + "  (PARAMETER D 20 R 0.0)\n   (PARAMETER D 21 R 0.0)\n   )\n";
  };
  Compile(text(10));
  EXPECT_EQ(Messages(),
            "Warning: Inconsistent indentation; you are at parenthesis level 1 (line 12).\n"
            "   \n"
            "  (PARAMETER D 20 R 0.0) \n");
  TestUtil::ClearTerminal();
  Compile(text(9));
  EXPECT_EQ(Messages(), "");
}

TEST_F(PLtoTFTest, IndentationWarningAtLevelZero) {
  std::string pl;
  for (int k = 0; k < 10; ++k) pl += "(COMMENT " + std::to_string(k) + ")\n";
  Compile(pl + " (COMMENT x)\n(COMMENT y)\n");
  EXPECT_EQ(Messages(),
            "Warning: Indented line occurred at level zero (line 11).\n"
            "  \n"
            " (COMMENT x) \n");
}

// Fix values read back through the slant, which is written unscaled.
TEST_F(PLtoTFTest, FixValues) {
  // Some values show the rounding. Only seven decimals count: 0.00000049 is taken as 0.0000004,
  // which is 0.42 units and gives 0, while 0.0000005 is 0.52 units and gives 1. 1.9999996 carries
  // over into 2. 2047.9999990 still fits, as the largest 32-bit value, but 2047.99999999 would
  // round up to 2048 and is refused. Of several signs each minus turns the value round, so "+-+"
  // is negative.
  struct Case {
    const char* text;
    int32_t value;
    bool error;
  } cases[] = {
      {"R 0.5", kUnity / 2, false},
      {"R -0.0000005", -1, false},
      {"R 0.00000049", 0, false},
      {"R 1.9999996", 2 * kUnity, false},
      {"R 2047.9999990", INT32_MAX, false},
      {"R 2048", 0, true},
      {"R 2047.99999999", kUnity, true},
      {"D 12", 12 * kUnity, false},
      {"R +-+1.5", -3 * kUnity / 2, false},
      {"R .25", kUnity / 4, false},
      {"Q 1", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestUtil::ClearTerminal();
    std::vector<uint8_t> tfm = Compile(std::string("(FONTDIMEN (SLANT ") + c.text + "))");
    TfmSizes s(tfm);
    ASSERT_EQ(s.np, 1);
    EXPECT_EQ(Word(tfm, s.param(1)), c.value);
    EXPECT_EQ(Messages().empty(), !c.error) << Messages();
  }
  Compile("(FONTDIMEN (SLANT R 2048))");
  // Only the start is compared, since the line number and the picture follow it.
  EXPECT_EQ(Messages().substr(0, 38), "Real constants must be less than 2048 ");
}

TEST_F(PLtoTFTest, ByteAndFourByteValues) {
  struct Case {
    const char* text;
    int value;
    const char* message;
  } cases[] = {{"C a", 'a', ""},
               {"D 255", 255, ""},
               {"O 377", 255, ""},
               {"H ff", 255, ""},
               {"F BIE", 15, ""},
               {"F XYZ", 0, "Illegal face code, I changed it to MRR"},
               {"O 400", 0, "This value shouldn't exceed '377"},
               {"H 100", 0, "This value should not exceed \"FF"},
               {"X 1", 0, "You need \"C\" or \"D\" or \"O\" or \"H\" or \"F\" here"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestUtil::ClearTerminal();
    std::vector<uint8_t> tfm = Compile(std::string("(FACE ") + c.text + ")");
    // The header starts at byte 24, after twelve two-byte sizes, and the face is its byte 71.
    EXPECT_EQ(tfm.at(24 + 71), c.value);
    EXPECT_EQ(Messages().substr(0, std::string(c.message).size()), c.message);
  }
  // Values that fill all 32 bits are accepted and read back unsigned. At an illegal digit the
  // value read so far stays, so "O 78" gives 7; a value too large or of the wrong type gives 0.
  struct Four {
    const char* text;
    uint32_t value;
    const char* message;
  } fours[] = {{"O 37777777777", 0xFFFFFFFF, ""},
               {"H DEADbeef", 0xDEADBEEF, ""},
               {"O 40000000000", 0, "Sorry, the maximum octal value is O 37777777777"},
               {"H 100000000", 0, "Sorry, the maximum hex value is H FFFFFFFF"},
               {"O 78", 7, "Illegal digit"},
               {"D 12", 0, "An octal (\"O\") or hex (\"H\") value is needed here"}};
  for (const Four& c : fours) {
    SCOPED_TRACE(c.text);
    TestUtil::ClearTerminal();
    std::vector<uint8_t> tfm = Compile(std::string("(CHECKSUM ") + c.text + ")");
    EXPECT_EQ(uint32_t(Word(tfm, 24)), c.value);
    EXPECT_EQ(Messages().substr(0, std::string(c.message).size()), c.message);
  }
}

// A file of a comment alone describes a font of no characters.
TEST_F(PLtoTFTest, ACommentAloneGivesAnEmptyFont) {
  // An empty font has bc one above ec, so its count of characters is 0, and width 0 remains the
  // only entry in its table. The rest comes from the defaults: 18 header words, a design size of
  // 10 and the coding scheme UNSPECIFIED, stored behind its length 11.
  std::vector<uint8_t> tfm = Compile("(COMMENT nothing yet)\n");
  EXPECT_EQ(Messages(), "");
  TfmSizes s(tfm);
  EXPECT_EQ(s.bc, 1);
  EXPECT_EQ(s.ec, 0);
  EXPECT_EQ(s.lh, 18);
  EXPECT_EQ(s.nw, 1);
  EXPECT_EQ(s.nl, 0);
  EXPECT_EQ(size_t(4 * s.lf), tfm.size());
  EXPECT_EQ(std::string(tfm.begin() + 32, tfm.begin() + 44), "\x0BUNSPECIFIED");
  EXPECT_EQ(Word(tfm, 28), 10 * kUnity);
  EXPECT_EQ(tfm.at(24 + 68), 128);  // seven-bit safe
}

// A width index of 0 marks a character as missing. A character of zero width therefore needs index
// 1, and the table holds zero twice.
TEST_F(PLtoTFTest, CharacterWithoutWidth) {
  std::vector<uint8_t> tfm = Compile("(CHARACTER C A)");
  TfmSizes s(tfm);
  EXPECT_EQ(s.bc, 'A');
  EXPECT_EQ(s.ec, 'A');
  ASSERT_EQ(s.nw, 2);
  EXPECT_EQ(Word(tfm, s.width(0)), 0);
  EXPECT_EQ(Word(tfm, s.width(1)), 0);
  EXPECT_EQ(tfm.at(s.charinfo('A')), 1);
}

TEST_F(PLtoTFTest, HeaderWords) {
  // Words 0 to 17 have properties of their own, so HEADER starts at 18; 24 is the last index
  // accepted. A refused index leaves the header at 18 words, an accepted one extends it to the
  // index plus one.
  struct Case {
    const char* text;
    const char* message;
    int lh;
  } cases[] = {{"(HEADER D 17 O 5)", "HEADER indices should be 18 or more", 18},
               {"(HEADER D 25 O 5)", "This HEADER index is too big for my present table size", 18},
               {"(HEADER D 24 O 5)", "", 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestUtil::ClearTerminal();
    std::vector<uint8_t> tfm = Compile(c.text);
    EXPECT_EQ(Messages().substr(0, std::string(c.message).size()), c.message);
    TfmSizes s(tfm);
    EXPECT_EQ(s.lh, c.lh);
    if (c.lh == 25) {
      // The words skipped over, 18 to 23, are written as zeros.
      for (int j = 18; j < 24; ++j) EXPECT_EQ(Word(tfm, size_t(24 + 4 * j)), 0);
      EXPECT_EQ(Word(tfm, 24 + 4 * 24), 5);
    }
  }
}

TEST_F(PLtoTFTest, ParameterLimits) {
  Compile("(FONTDIMEN (PARAMETER D 31 R 1.0))");
  EXPECT_EQ(Messages().substr(0, 57), "This PARAMETER index is too big for my present table size");
  TestUtil::ClearTerminal();
  // QUAD is parameter 6, so the five before it are written too, as zeros.
  std::vector<uint8_t> tfm = Compile("(FONTDIMEN (QUAD R 1.0))");
  TfmSizes s(tfm);
  ASSERT_EQ(s.np, 6);
  for (int j = 1; j <= 5; ++j) EXPECT_EQ(Word(tfm, s.param(j)), 0);
  EXPECT_EQ(Word(tfm, s.param(6)), kUnity);
}

TEST_F(PLtoTFTest, StopAndSkipMustFollowASteps) {
  Compile("(LIGTABLE (STOP))");
  EXPECT_EQ(Messages().substr(0, 27), "STOP must follow LIG or KRN");
  TestUtil::ClearTerminal();
  // A label is not a step, so a SKIP right after one has nothing to attach to.
  Compile("(LIGTABLE (LABEL C A) (SKIP D 1))");
  EXPECT_EQ(Messages().substr(0, 27), "SKIP must follow LIG or KRN");
}

// LIG/ puts the new character in place of the left one and keeps the right one: "a" before "b"
// becomes "a" before "b" again, without end. The octal codes '141 and '142 are a and b. Clearing
// removes the whole program, but the kern value that was read stays in the kern table.
TEST_F(PLtoTFTest, LigatureLoopClearsAllLigatures) {
  std::vector<uint8_t> tfm = Compile(
      "(LIGTABLE (LABEL C a) (LIG/ C b C a) (KRN C a R 0.5))\n"
      "(CHARACTER C a (CHARWD R 0.5))\n"
      "(CHARACTER C b (CHARWD R 0.5))\n");
  EXPECT_EQ(Messages(),
            "Infinite ligature loop starting with '141 and '142!\n"
            "All ligatures will be cleared.\n");
  TfmSizes s(tfm);
  EXPECT_EQ(s.nl, 0);
  EXPECT_EQ(s.nk, 1);
  // The low two bits of this byte are the character's tag; 0 means that no program is attached to
  // it any more.
  EXPECT_EQ(tfm.at(s.charinfo('a') + 2) & 3, 0);
}

// Two f become one, so each use shortens the text and the replacement comes to an end although it
// yields its own input.
TEST_F(PLtoTFTest, LigatureWithItselfIsNoLoop) {
  std::vector<uint8_t> tfm = Compile("(LIGTABLE (LABEL C f) (LIG C f C f))(CHARACTER C f)");
  EXPECT_EQ(Messages(), "");
  EXPECT_EQ(TfmSizes(tfm).nl, 1);
}

TEST_F(PLtoTFTest, KernToAMissingCharacterCreatesIt) {
  std::vector<uint8_t> tfm = Compile(
      "(LIGTABLE (LABEL C A) (KRN C B R 0.1))\n"
      "(CHARACTER C A (CHARWD R 0.5))\n");
  EXPECT_EQ(Messages(), "KRN character examined by '101 had no CHARACTER spec.\n");
  TfmSizes s(tfm);
  EXPECT_EQ(s.ec, 'B');
  // The new B has a width index other than 0, so it counts as present, and that entry holds the
  // width 0.
  EXPECT_NE(tfm.at(s.charinfo('B')), 0);
  EXPECT_EQ(Word(tfm, s.width(tfm.at(s.charinfo('B')))), 0);
}

// The step added for a label without a program examines character 0. That character is not in the
// list, so it is reported and created, which moves bc down to 0. The message speaks of a LIG
// although the list has none.
TEST_F(PLtoTFTest, LabelAloneGetsAStep) {
  std::vector<uint8_t> tfm = Compile("(LIGTABLE (LABEL C A))(CHARACTER C A (CHARWD R 0.5))");
  EXPECT_EQ(Messages(), "LIG character examined by '101 had no CHARACTER spec.\n");
  TfmSizes s(tfm);
  ASSERT_EQ(s.nl, 1);
  EXPECT_EQ(uint32_t(Word(tfm, s.ligkern(0))), 0xFF000000u);
  EXPECT_EQ(s.bc, 0);
}

// The heights run from 0.1000 to 0.1255 in steps of 0.0001, and only 15 entries besides the zero
// are to be had. Since 15 * 17 = 255, some group must hold 18 heights and span 0.0017; its middle
// lies about 0.00085 from its ends, which is the rounding reported.
TEST_F(PLtoTFTest, ManyHeightsAreRoundedToFifteen) {
  std::string pl;
  for (int c = 0; c < 256; ++c)
    pl += "(CHARACTER O " +
          [c] {
            char b[8];
            std::snprintf(b, sizeof b, "%o", c);
            return std::string(b);
          }() +
          " (CHARHT R 0." + std::to_string(1000 + c) + "))\n";
  std::vector<uint8_t> tfm = Compile(pl);
  EXPECT_EQ(Messages(), "I had to round some heights by 0.0008497 units.\n");
  TfmSizes s(tfm);
  EXPECT_EQ(s.nh, 16);
  // Entry 0 is the zero height, and the others must increase strictly, so no rounded value is
  // stored twice.
  for (int k = 1; k < 16; ++k) EXPECT_LT(Word(tfm, s.height(k - 1)), Word(tfm, s.height(k)));
}

TEST_F(PLtoTFTest, CheckSumWorkedOutByHand) {
  // One character A (65) of width 0.5: w = 2^19 + (65 + 4) * 2^22
  // = 289931264. Each sum starts from bc or ec = 65:
  //   c0 = 289931394 mod 255 = 289931394 - 255 * 1136985 = 219
  //   c1 = 289931394 mod 253 = 289931394 - 253 * 1145973 = 225
  //   c2 = 289931394 mod 251 = 289931394 - 251 * 1155105 = 39
  //   c3 = 289931394 mod 247 = 289931394 - 247 * 1173811 = 77
  std::vector<uint8_t> tfm = Compile("(CHARACTER C A (CHARWD R 0.5))");
  EXPECT_EQ(tfm.at(24), 219);
  EXPECT_EQ(tfm.at(25), 225);
  EXPECT_EQ(tfm.at(26), 39);
  EXPECT_EQ(tfm.at(27), 77);
}

// With 100 units to the design size, 50 becomes 0.5. The limit of 16 is itself excluded: 1600 and
// -1600 are replaced by 0, while 1599.99 is kept. These errors come after the "Output file" line,
// so Messages is empty and the text is taken from the terminal, where 22 is the length of that
// line.
TEST_F(PLtoTFTest, DesignUnitsAndOversizeDimensions) {
  std::vector<uint8_t> tfm = Compile(
      "(DESIGNUNITS R 100)\n"
      "(CHARACTER C A (CHARWD R 50))\n"
      "(CHARACTER C B (CHARWD R 1600))\n"
      "(CHARACTER C C (CHARWD R -1600))\n"
      "(CHARACTER C D (CHARWD R 1599.99))\n");
  TfmSizes s(tfm);
  EXPECT_EQ(Word(tfm, s.width(tfm.at(s.charinfo('A')))), kUnity / 2);
  EXPECT_EQ(Word(tfm, s.width(tfm.at(s.charinfo('B')))), 0);
  EXPECT_EQ(Word(tfm, s.width(tfm.at(s.charinfo('C')))), 0);
  EXPECT_GT(Word(tfm, s.width(tfm.at(s.charinfo('D')))), 15 * kUnity);
  EXPECT_EQ(Messages(), "");
  EXPECT_EQ(TerminalText().substr(TerminalText().find("Output file: font.tfm\n") + 22),
            "The relative dimension -1600.000 is too large.\n"
            "  (Must be less than 16*designsize =1600.000 designunits)\n"
            "The relative dimension 1600.000 is too large.\n"
            "  (Must be less than 16*designsize =1600.000 designunits)\n"
            "\n*** WARNING ***\nThe input had errors; they were corrected as reported above, "
            "and the output was written.\n");
}

// The boundary character is stored in an extra first word of the ligature table, with 255 in its
// first byte and the code of B, 0x42, in its second. That makes two words out of one step.
TEST_F(PLtoTFTest, BoundaryCharacterWithoutProgram) {
  std::vector<uint8_t> tfm = Compile(
      "(BOUNDARYCHAR C B)\n"
      "(LIGTABLE (LABEL C A) (KRN C B R 0.5))\n"
      "(CHARACTER C A (CHARWD R 0.5))\n"
      "(CHARACTER C B (CHARWD R 0.5))\n");
  TfmSizes s(tfm);
  ASSERT_EQ(s.nl, 2);
  EXPECT_EQ(uint32_t(Word(tfm, s.ligkern(0))), 0xFF420000u);
  EXPECT_EQ(tfm.at(s.charinfo('A') + 3), 1);  // A's program moved by one
}

// A character has one byte for the start of its program, and A's begins at step 300. A redirecting
// word at the front, marked by 0xFE, holds the real place in its last two bytes: 0x012D = 301,
// since the word itself moved every step by one. 301 steps and this word make 302.
TEST_F(PLtoTFTest, ProgramsBeyond255AreRedirected) {
  std::string pl = "(LIGTABLE\n";
  for (int k = 0; k < 300; ++k) pl += "(KRN C B R 0.1)\n";
  pl += "(LABEL C A) (KRN C B R 0.2)\n)\n(CHARACTER C A)(CHARACTER C B)\n";
  std::vector<uint8_t> tfm = Compile(pl);
  TfmSizes s(tfm);
  ASSERT_EQ(s.nl, 302);
  EXPECT_EQ(tfm.at(s.charinfo('A') + 3), 0);
  // The redirection word points past itself to the program at 300 + 1.
  EXPECT_EQ(uint32_t(Word(tfm, s.ligkern(0))), 0xFE00012Du);
  // Back to a property list: A's program is found again.
  std::string listed = List(tfm);
  EXPECT_NE(listed.find("   (LABEL C A)\n   (KRN C B R 0.2)\n   (STOP)\n"), std::string::npos);
}

// Two characters below 128 form a ligature with code '310 = 200, so text of seven-bit codes can
// produce an eight-bit one. The claim is reported as false and the flag written as 0.
TEST_F(PLtoTFTest, SevenBitSafeClaimIsChecked) {
  std::vector<uint8_t> tfm = Compile(
      "(SEVENBITSAFEFLAG TRUE)\n"
      "(LIGTABLE (LABEL C A) (LIG C B O 310))\n"
      "(CHARACTER C A)(CHARACTER C B)(CHARACTER O 310)\n");
  EXPECT_EQ(Messages(), "The font is not really seven-bit-safe!\n");
  EXPECT_EQ(tfm.at(24 + 68), 0);
}

TEST_F(PLtoTFTest, LineEndsOfEveryKind) {
  const char* forms[] = {"\n", "\r", "\r\n"};
  for (const char* e : forms) {
    TestUtil::ClearTerminal();
    // Breaks stand between lists, inside a list and between a property name and its value. The
    // number 6 in the message shows that "\r\n" counts as one line end, since counting it as two
    // would give a higher number.
    std::string pl = std::string("(CHARACTER C A") + e + "   (CHARWD R 0.5)" + e + "   (CHARHT" +
                     e + "R 0.25))" + e + "(FAMILY X Y)" + e + "  junk" + e;
    std::vector<uint8_t> tfm = Compile(pl);
    TfmSizes s(tfm);
    EXPECT_EQ(Word(tfm, s.width(1)), kUnity / 2);
    // The family is stored with its length first; "X Y" has 3 characters, the blank included.
    EXPECT_EQ(tfm.at(24 + 48), 3);
    EXPECT_EQ(Messages().substr(0, 54), "There's junk here that is not in parentheses (line 6).");
  }
}

TEST_F(PLtoTFTest, CancelStopsBeforeTheOutput) {
  // The callback acts as a user who cancels while the converter is at work. The property list is
  // well formed, so the cancel is the only thing that can stop the output.
  LowLevel::EventProc = [] { LowLevel::interrupted = true; };
  Platform::AdvanceTicks(10);
  Write("font.pl", "(CHARACTER C A)");
  PLtoTF("font.pl");
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_EQ(TerminalText(),
            "This is PLtoTF, version 3.5\nInput file: font.pl\n\n*** CANCELLED ***\n"
            "No font.tfm was written.\n");
  EXPECT_FALSE(Exists("font.tfm"));
}

TEST_F(PLtoTFTest, FilesThatCannotBeOpenedOrCreated) {
  PLtoTF("none.pl");
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_EQ(TerminalText(), "This is PLtoTF, version 3.5\nCould not open PL file: none.pl\n"
                            "No none.tfm was written.\n");
  TestUtil::ResetSupport();
  // A directory that has the output's name makes creating the file fail whatever the user's
  // permissions are.
  std::filesystem::create_directory(Path("font.tfm"));
  Write("font.pl", "(DESIGNSIZE R 10.0)\n");
  PLtoTF("font.pl");
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_NE(TerminalText().find("Could not create TFM file: font.tfm (Is a directory)\n"), std::string::npos);
}

}  // namespace

namespace {

// A and B name each other as the next larger, and the chain is cut at B, '102, which loses its
// link while A keeps its own. For C the later NEXTLARGER replaces the VARCHAR, so its tag is 2,
// the mark of a character list, and the recipe stays in the table unused.
TEST_F(PLtoTFTest, CharacterListsAndRecipes) {
  std::vector<uint8_t> tfm = Compile(
      "(CHARACTER C A (NEXTLARGER C B))\n"
      "(CHARACTER C B (NEXTLARGER C A))\n"
      "(CHARACTER C C (VARCHAR (TOP C D) (REP C E)) (NEXTLARGER C A))\n");
  EXPECT_EQ(Messages(),
            "This character already has a VARCHAR spec (line 3).\n"
            "(CHARACTER C C (VARCHAR (TOP C D) (REP C E)) (NEXTLARGER \n"
            "                                                         C ...\n"
            "Unused VARCHAR TOP refers to nonexistent character '104!\n"
            "Unused VARCHAR REP refers to nonexistent character '105!\n"
            "A cycle of NEXTLARGER characters has been broken at '102.\n");
  TfmSizes s(tfm);
  EXPECT_EQ(tfm.at(s.charinfo('A') + 2) & 3, 2);
  EXPECT_EQ(tfm.at(s.charinfo('B') + 2) & 3, 0);
  EXPECT_EQ(tfm.at(s.charinfo('C') + 2) & 3, 2);
  EXPECT_EQ(s.ne, 1);
  EXPECT_EQ(s.ec, 'C');  // the unused recipe's pieces are not made
}

TEST_F(PLtoTFTest, MissingPiecesAreCreatedOrDropped) {
  // Here the recipe is in use, so the pieces D and E that it names are created and ec rises from C
  // to E.
  std::vector<uint8_t> tfm = Compile("(CHARACTER C C (VARCHAR (TOP C D) (REP C E)))\n");
  EXPECT_EQ(Messages(),
            "TOP piece of character '103 had no CHARACTER spec.\n"
            "REP piece of character '103 had no CHARACTER spec.\n");
  TfmSizes s(tfm);
  EXPECT_EQ(s.ec, 'E');
}

// A file whose lists do not balance where they stand has lost its
// structure: a list left open takes in what follows it (to the end of the
// file, or another character's list), and a ")" too many at the top level
// closes a list that was closed before; a file of no property at all
// describes no font. The run fails with its reason and the earlier font
// stays; the same holds for a virtual property list.
TEST_F(PLtoTFTest, AFileThatLostItsStructureFails) {
  const std::string good = "(CHARACTER C A\n   (CHARWD R 0.5)\n   )\n(CHARACTER C B (CHARWD R 0.4))\n";
  const char* const kEnded = "The file ended inside an open list, so I can't go on.";
  const char* const kSwallowed = "A list was not closed before it, so I can't go on.";
  const char* const kExtra = "It closes a list that was closed before, so I can't go on.";
  const char* const kNoProperty = "The file holds no property at all, so I can't go on.";
  struct Case {
    const char* what;
    std::string text;
    const char* message;  // the error with its line, or empty
    const char* why;
    bool vpOnly = false;
  } cases[] = {
      {"a missing parenthesis after CHARWD",
       "(CHARACTER C A\n   (CHARWD R 0.5\n   )\n(CHARACTER C B (CHARWD R 0.4))\n",
       "This property name belongs on the outer level (line 4)", kSwallowed},
      {"an unbalanced comment", "(COMMENT (nested (parens)) here)\n(COMMENT (open\n" + good,
       "File ended unexpectedly: No closing \")\" (line 7)", kEnded},
      {"the last parenthesis missing", "(CHARACTER C A (CHARWD R 0.5)\n",
       "File ended unexpectedly: No closing \")\" (line 2)", kEnded},
      {"a missing parenthesis balanced by an extra one at the end",
       "(CHARACTER C A\n   (CHARWD R 0.5\n   )\n(CHARACTER C B (CHARWD R 0.4))\n)\n",
       "This property name belongs on the outer level (line 4)", kSwallowed},
      {"a ligature table left open", "(LIGTABLE\n   (LABEL C A)\n   (KRN C B R 0.1)\n" + good + ")\n",
       "This property name belongs on the outer level (line 4)", kSwallowed},
      {"a FONTDIMEN list left open", "(FONTDIMEN\n   (SLANT R 0.1)\n" + good + ")\n",
       "This property name belongs on the outer level (line 3)", kSwallowed},
      {"a parenthesis too many", "(CHARACTER C A (CHARWD R 0.5)))\n(CHARACTER C B (CHARWD R 0.4))\n",
       "Extra right parenthesis (line 1)", kExtra},
      {"a parenthesis too many after the last list", good + ")\n", "Extra right parenthesis (line 5)",
       kExtra},
      {"a character's map left open",
       "(MAPFONT D 0 (FONTNAME base))\n(CHARACTER C A (CHARWD R 0.5) (MAP (SETCHAR C A)\n" + good +
           ")\n",
       "This property name belongs on the outer level (line 3)", kSwallowed, true},
      {"an empty file", "", "", kNoProperty},
      {"a file of blank lines", "\n   \n\n", "", kNoProperty},
  };
  for (const Case& c : cases) {
    for (const char* tool : {"PLtoTF", "VPtoVF"}) {
      const bool vp = std::string(tool) == "VPtoVF";
      if (c.vpOnly && !vp) continue;
      SCOPED_TRACE(std::string(c.what) + " in " + tool);
      const std::string input = vp ? "font.vpl" : "font.pl";
      // The earlier files are written anew for each run, so that a file changed by one case can't
      // affect the next.
      Write("font.tfm", "earlier tfm");
      Write("font.vf", "earlier vf");
      Write(input, c.text);
      TestUtil::ResetSupport();
      if (vp)
        VPtoVF::RunVPtoVF(input, dir.vol(), dir.dir(), options);
      else
        PLtoTF(input);
      EXPECT_TRUE(LowLevel::interrupted);
      const std::string t = TerminalText();
      EXPECT_NE(t.find(c.message), std::string::npos) << t;
      // The reason must be the last error, followed only by the lines on files not written; the
      // virtual converter has two outputs and so two such lines.
      EXPECT_TRUE(t.ends_with(std::string(c.why) + "\nNo font.tfm was written.\n" +
                              (vp ? "No font.vf was written.\n" : "")))
          << t;
      // That warning belongs to runs whose errors were corrected and whose output was written.
      EXPECT_EQ(t.find("WARNING"), std::string::npos) << t;
      EXPECT_EQ(Read("font.tfm"), "earlier tfm");
      EXPECT_EQ(Read("font.vf"), "earlier vf");
    }
  }
  // Well formed, the same characters convert.
  Write("font.pl", good);
  TestUtil::ResetSupport();
  PLtoTF("font.pl");
  EXPECT_FALSE(LowLevel::interrupted) << TerminalText();
  EXPECT_NE(Read("font.tfm"), "earlier tfm");
}

TEST_F(PLtoTFTest, TooManyKerns) {
  std::string pl = "(LIGTABLE (LABEL C A)\n";
  // Each value is one millionth more than the last, about 1.05 units of 2^-20, so no two round to
  // the same kern and the table fills after 15000.
  for (int k = 1; k <= 15001; ++k) {
    char value[16];
    std::snprintf(value, sizeof value, "%.6f", k / 1e6);
    pl += std::string("(KRN C A R ") + value + ")\n";
  }
  std::vector<uint8_t> tfm = Compile(pl + ")(CHARACTER C A)");
  EXPECT_EQ(Messages().substr(0, 48), "Sorry, too many different kerns for me to handle");
  TfmSizes s(tfm);
  EXPECT_EQ(s.nk, 15000);
  // The last step uses kern 14999.
  EXPECT_EQ(uint32_t(Word(tfm, s.ligkern(15000))), 0x8041BA97u);
}

}  // namespace
