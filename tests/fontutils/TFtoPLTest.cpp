// TFtoPL on TFM files built by the assembler: the structural checks that
// stop a run, the corrections it makes and reports, and the listing.
#include "tests/fontutils/ConverterTest.h"
#include "tests/util/TfmAssembler.h"

namespace {

using FontTest::ConverterTest;
using TestUtil::TerminalText;
using TestUtil::TfmAssembler;

constexpr int32_t kUnity = TfmAssembler::kUnity;

// Adds a small font to the converter fixture that a test can alter before it is laid out as bytes.
// The size fields follow from the tables unless a test overrides them.
class TFtoPLTest : public ConverterTest {
 protected:
  // A small sound font: A and B, a kern from A to B.
  static TfmAssembler SmallFont() {
    // The font comes to 18 words, 72 bytes: 6 words of sizes, 2 of header, 2 of character
    // information, 2 widths, 2 heights, 1 depth, 1 italic correction, 1 lig/kern step and 1 kern.
    // Messages expected below quote byte positions from this layout, so an entry added here shifts
    // them.
    TfmAssembler t;
    // Entry 0 of a dimension table has to be zero, so the usable values start at index 1.
    t.widths = {0, kUnity / 2};
    t.heights = {0, kUnity / 4};
    // Width and height index 1, no depth or italic correction, then tag 1 for a lig/kern program
    // that starts at step 0.
    t.AddChar('A', TfmAssembler::CharInfo(1, 1, 0, 0, 1, 0));
    t.AddChar('B', TfmAssembler::CharInfo(1));
    // The first 128 ends the program, the second makes the step a kern, and the last byte is its
    // index in kerns: A followed by B moves by kerns[0].
    t.ligkern = {TfmAssembler::Word(128, 'B', 128, 0)};
    // Dimensions count in units of 2^-20 of the design size: -0.1 * 1048576 = -104857.6, which
    // rounds to this.
    t.kerns = {-104858};  // -0.1
    return t;
  }
  std::string ListFont(const TfmAssembler& t) { return List(t.Bytes()); }
};

TEST_F(TFtoPLTest, ListsASoundFont) {
  std::string pl = ListFont(SmallFont());
  EXPECT_FALSE(LowLevel::interrupted) << TerminalText();
  // B has height index 0 and so gets no CHARHT. The kern shows up twice, in the LIGTABLE and as a
  // comment under A, whose program it belongs to.
  EXPECT_EQ(pl,
            "(DESIGNSIZE R 10.0)\n"
            "(COMMENT DESIGNSIZE IS IN POINTS)\n"
            "(COMMENT OTHER SIZES ARE MULTIPLES OF DESIGNSIZE)\n"
            "(CHECKSUM O 0)\n"
            "(LIGTABLE\n"
            "   (LABEL C A)\n"
            "   (KRN C B R -0.1)\n"
            "   (STOP)\n"
            "   )\n"
            "(CHARACTER C A\n"
            "   (CHARWD R 0.5)\n"
            "   (CHARHT R 0.25)\n"
            "   (COMMENT\n"
            "      (KRN C B R -0.1)\n"
            "      )\n"
            "   )\n"
            "(CHARACTER C B\n"
            "   (CHARWD R 0.5)\n"
            "   )\n");
}

// Each structural defect: its message, no property list, a failed run.
TEST_F(TFtoPLTest, StructuralDefectsStopTheRun) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> make;
    const char* message;
    // True where the message is followed by the line beginning "Sorry"; a file that ends too early
    // gets only its own message.
    bool sorry;
  };
  // Turns a change to the font into a maker of bytes. The change is captured by value because the
  // maker runs later, in the loop, when this parameter is gone.
  auto with = [](auto change) {
    return [change] {
      TfmAssembler t = SmallFont();
      change(t);
      return t.Bytes();
    };
  };
  // An override replaces one size field and leaves the tables as they are, so the fields
  // contradict each other on purpose. With np set to 1, for example, the parts add up to 19 words
  // while lf still says 18.
  const Case cases[] = {
      {"first byte", with([](TfmAssembler& t) { t.override[TfmAssembler::kLf] = 0x8000 + 20; }),
       "The first byte of the input file exceeds 127!", true},
      {"zero length", with([](TfmAssembler& t) { t.override[TfmAssembler::kLf] = 0; }),
       "The file claims to have length zero, but that's impossible!", true},
      {"too long", with([](TfmAssembler& t) { t.override[TfmAssembler::kLf] = 32001; }),
       "The file is bigger than I can handle!", true},
      {"short file",
       [] {
         std::vector<uint8_t> b = SmallFont().Bytes();
         // 71 bytes are left, and the kern table takes bytes 68 to 71, so its single word lacks
         // the last byte.
         b.resize(b.size() - 1);
         return b;
       },
       "Unexpected end to TFM file! (kern table at byte 68 needs 4 bytes, but the file ends at "
       "byte 71)",
       false},
      {"empty file", [] { return std::vector<uint8_t>(); },
       "Unexpected end to TFM file! (file length lf at byte 0 needs 2 bytes, but the file ends at "
       "byte 0)",
       false},
      {"one byte", [] { return std::vector<uint8_t>{0}; },
       "Unexpected end to TFM file! (file length lf at byte 0 needs 2 bytes, but the file ends at "
       "byte 1)",
       false},
      // The first byte and the length are judged before the rest of the
      // file is asked for; the whole file must be there before its sizes.
      {"first byte alone", [] { return std::vector<uint8_t>{0x80}; },
       "The first byte of the input file exceeds 127!", true},
      {"zero length alone", [] { return std::vector<uint8_t>{0, 0}; },
       "The file claims to have length zero, but that's impossible!", true},
      {"too long alone", [] { return std::vector<uint8_t>{0x7d, 0x01}; },
       "The file is bigger than I can handle!", true},
      {"short before a bad size", [] { return std::vector<uint8_t>{0, 100, 0, 1}; },
       "Unexpected end to TFM file! (smallest code bc at byte 4 needs 2 bytes, but the file ends "
       "at byte 4)",
       false},
      {"short, its sizes laying out less",
       [] {
         std::vector<uint8_t> b = SmallFont().Bytes();
         // lf grows from 18 to 23 words, which asks for 92 bytes where 72 exist. The low byte
         // alone can be raised, as 23 fits in it.
         b[1] = uint8_t(b[1] + 5);  // five words more than the parts
         return b;
       },
       "Unexpected end to TFM file! (the words that the file length lf counts at byte 0 needs 92 "
       "bytes, but the file ends at byte 72)",
       false},
      // A file of four words: the sizes past its end count as 0.
      {"sizes past a short length",
       [] { return std::vector<uint8_t>{0, 4, 0, 2, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1}; },
       "Subfile sizes don't add up to the stated total!", true},
      {"negative size", with([](TfmAssembler& t) { t.override[TfmAssembler::kNk] = 0x8001; }),
       "One of the subfile sizes is negative!", true},
      {"short header", with([](TfmAssembler& t) { t.override[TfmAssembler::kLh] = 1; }),
       "The header length is only 1!", true},
      {"long program", with([](TfmAssembler& t) { t.override[TfmAssembler::kNl] = 32001; }),
       "The lig/kern program is longer than I can handle!", true},
      {"code range", with([](TfmAssembler& t) {
         // An empty range is legal only as bc = ec + 1; here 2 is greater than 0 + 1.
         t.override[TfmAssembler::kBc] = 2;
         t.override[TfmAssembler::kEc] = 0;
       }),
       "The character code range 2..0is illegal!", true},
      {"code 256", with([](TfmAssembler& t) { t.override[TfmAssembler::kEc] = 256; }),
       "The character code range 65..256is illegal!", true},
      {"no widths", with([](TfmAssembler& t) { t.override[TfmAssembler::kNw] = 0; }),
       "Incomplete subfiles for character dimensions!", true},
      {"recipes", with([](TfmAssembler& t) { t.override[TfmAssembler::kNe] = 257; }),
       "There are 257 extensible recipes!", true},
      {"sizes", with([](TfmAssembler& t) { t.override[TfmAssembler::kNp] = 1; }),
       "Subfile sizes don't add up to the stated total!", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestUtil::ResetSupport();
    // Without this a font.pl left by another case would make the check for its absence
    // meaningless.
    std::filesystem::remove(Path("font.pl"));
    std::string pl = List(c.make());
    std::string expected = std::string(c.message) + "\n";
    if (c.sorry) expected += "Sorry, but I can't go on; are you sure this is a TFM?\n";
    expected += "No font.pl was written.\n";
    // The whole text is compared, so a second message or one in the wrong place fails the case
    // too.
    EXPECT_EQ(TerminalText(), "This is TFtoPL, version 3.1\nInput file: font.tfm\n" + expected);
    EXPECT_FALSE(Exists("font.pl"));
    EXPECT_TRUE(LowLevel::interrupted);
  }
}

// A file cut in any of its parts fails the run naming the part, where it
// starts and where the file ended.
TEST_F(TFtoPLTest, EveryCutNamesThePartItEndsIn) {
  std::vector<uint8_t> tfm = SmallFont().Bytes();
  // Reads a size field, two bytes with the high one first, at byte k of the file.
  auto half = [&](size_t k) { return size_t(tfm[k] * 256 + tfm[k + 1]); };
  // The parts after the sizes, in file order, from their word counts.
  const std::pair<const char*, size_t> parts[] = {
      {"header", half(2)},         {"character information", half(6) - half(4) + 1},
      {"width table", half(8)},    {"height table", half(10)},
      {"depth table", half(12)},   {"italic correction table", half(14)},
      {"lig/kern program", half(16)}, {"kern table", half(18)}};
  // Cuts inside the size fields. A field needs two bytes, so a file of 0 bytes and one of 1 byte
  // both fail at lf, and one of 3 bytes has only half of lh.
  std::vector<TestUtil::Cut> cuts = {{0, "file length lf at byte 0"},
                           {1, "file length lf at byte 0"},
                           {3, "header length lh at byte 2"},
                           {22, "parameter count np at byte 22"}};
  // The twelve size fields of two bytes each fill bytes 0 to 23.
  size_t start = 24;
  for (const auto& [name, words] : parts) {
    // Two cuts for a part: right at its start, with none of it there, and one byte before its end.
    // The header of 2 words starts at 24, so it is cut at 24 and at 31.
    cuts.push_back({start, std::string(name) + " at byte " + std::to_string(start)});
    cuts.push_back({start + 4 * words - 1, std::string(name) + " at byte " + std::to_string(start)});
    start += 4 * words;
  }
  // Proves that the list of parts covers the file. Recipes and parameters are left out because
  // SmallFont has none; a font that had them would stop here.
  ASSERT_EQ(start, tfm.size());
  for (const TestUtil::Cut& c : cuts) {
    SCOPED_TRACE(c.at);
    TestUtil::ResetSupport();
    List(std::vector<uint8_t>(tfm.begin(), tfm.begin() + std::ptrdiff_t(c.at)));
    EXPECT_TRUE(LowLevel::interrupted);
    EXPECT_FALSE(Exists("font.pl"));
    std::string text = TerminalText();
    const std::string unwritten = "No font.pl was written.\n";
    ASSERT_TRUE(text.ends_with(unwritten)) << text;
    text.resize(text.size() - unwritten.size());
    // Takes the last line that is left. The search starts at size - 2 to pass over the newline
    // that ends the text and find the one before the line.
    std::string line = text.substr(text.rfind('\n', text.size() - 2) + 1);
    line.pop_back();
    EXPECT_TRUE(TestUtil::NamesCut(line, "Unexpected end to TFM file! (" + c.field, c.at, ")")) << line;
  }
}

TEST_F(TFtoPLTest, PreambleLimitsThatPass) {
  // No characters at all; 256 recipes; extra bytes after the file.
  TfmAssembler t;
  // An assembler with nothing added still makes a valid font, one with an empty code range.
  std::string pl = ListFont(t);
  EXPECT_FALSE(LowLevel::interrupted) << TerminalText();
  EXPECT_EQ(pl.find("CHARACTER"), std::string::npos);

  TfmAssembler r = SmallFont();
  // 256 is the largest count accepted; the table of structural defects has 257 refused.
  r.exten.assign(256, TfmAssembler::Word(0, 0, 0, 'A'));
  std::vector<uint8_t> bytes = r.Bytes();
  // One byte beyond the length that lf states must be ignored, not taken as a defect.
  bytes.push_back(99);
  List(bytes);
  EXPECT_FALSE(LowLevel::interrupted) << TerminalText();
}

TEST_F(TFtoPLTest, CorrectsDefectsAndSaysSo) {
  TfmAssembler t = SmallFont();
  // A dimension has to stay below 16 in size, so 16.0 is the smallest value that is refused.
  t.widths[1] = 16 * kUnity;              // too big
  t.heights[0] = 1;                       // entry 0 not zero
  // Parameter 1, the slant, is a pure number and has no such limit, so 40.0 is kept while the 16.0
  // of parameter 2 becomes zero.
  t.params = {40 * kUnity, 16 * kUnity};  // the slant may be anything
  t.header.resize(18, 0);
  // The family starts at header word 12 with a length byte, here 3. The letter a is put in upper
  // case, the parenthesis becomes a slash and code 7 a question mark, which gives A/?.
  t.header[12] = TfmAssembler::Word(3, 'a', '(', 7);  // family "a(\7"
  // The first byte counts as true from 128 on. Faces 0 to 17 are written as three letters, and 17
  // is the last of these.
  t.header[17] = TfmAssembler::Word(0x80, 0, 0, 17);  // seven-bit safe, face LIE
  std::string pl = ListFont(t);
  // Corrections alone do not make the run fail; the listing is written in full and marked at its
  // end.
  EXPECT_FALSE(LowLevel::interrupted);
  EXPECT_NE(pl.find("(FAMILY A/?)\n(FACE F LIE)\n"), std::string::npos) << pl;
  EXPECT_NE(pl.find("(SEVENBITSAFEFLAG TRUE)\n"), std::string::npos);
  EXPECT_NE(pl.find("   (SLANT R 40.0)\n   (SPACE R 0.0)\n"), std::string::npos) << pl;
  EXPECT_NE(pl.find("(CHARWD R 0.0)"), std::string::npos);
  // The comment is 61 characters long, so this also checks that nothing follows it, not even a
  // newline.
  EXPECT_EQ(pl.substr(pl.size() - 61),
            "(COMMENT THE TFM FILE WAS BAD, SO THE DATA HAS BEEN CHANGED!)");
  std::string term = TerminalText();
  for (const char* msg : {"Bad TFM file: Parenthesis in string has been changed to slash.\n",
                          "Bad TFM file: Nonstandard ASCII code has been blotted out.\n",
                          "Bad TFM file: Parameter 2 is too big;\nI have set it to zero.\n",
                          "Bad TFM file: height[0] should be zero.\n",
                          "Bad TFM file: Width 1 is too big;\nI have set it to zero.\n"})
    EXPECT_NE(term.find(msg), std::string::npos) << msg << "\n" << term;
}

TEST_F(TFtoPLTest, HeaderFieldsByLength) {
  struct Case {
    int lh;
    bool codingscheme, family, face;
  } cases[] = {{2, false, false, false},
               {12, true, false, false},
               {17, true, true, false},
               {18, true, true, true},
               {20, true, true, true}};
  // The lengths sit at the borders of the header fields: words 2 to 11 hold the coding scheme, 12
  // to 16 the family, 17 the face, and later words have no name. A field is listed only when the
  // header reaches its end.
  for (const Case& c : cases) {
    TfmAssembler t = SmallFont();
    t.header.resize(size_t(c.lh), 0);
    if (c.lh >= 12) {
      auto s = TfmAssembler::Bcpl("TeX text", 10);
      std::copy(s.begin(), s.end(), t.header.begin() + 2);
    }
    // 18 is one past the faces that have letters, so it is written as a number, octal 22.
    if (c.lh >= 18) t.header[17] = 18;
    std::string pl = ListFont(t);
    EXPECT_EQ(pl.find("(CODINGSCHEME TEX TEXT)") != std::string::npos, c.codingscheme) << c.lh;
    EXPECT_EQ(pl.find("(FAMILY") != std::string::npos, c.family) << c.lh;
    EXPECT_EQ(pl.find("(FACE O 22)") != std::string::npos, c.face) << c.lh;
    // Words after 17 are listed by their index, and only a header of 20 words has a word 19.
    EXPECT_EQ(pl.find("(HEADER D 19 O 0)") != std::string::npos, c.lh == 20) << c.lh;
  }
}

TEST_F(TFtoPLTest, MathFontsWriteEveryCodeInOctal) {
  TfmAssembler t = SmallFont();
  t.header.resize(12, 0);
  // The coding scheme decides the kind of font. This one makes it a math symbols font, so A is
  // listed as O 101, and the parameter count is held against the 22 such a font should have.
  auto s = TfmAssembler::Bcpl("TeX math Symbols", 10);
  std::copy(s.begin(), s.end(), t.header.begin() + 2);
  std::string pl = ListFont(t);
  EXPECT_NE(pl.find("(CHARACTER O 101\n"), std::string::npos) << pl;
  EXPECT_NE(TerminalText().find("Unusual number of fontdimen parameters for a math symbols font "
                                "(0 not 22)."),
            std::string::npos);
}

TEST_F(TFtoPLTest, BadIndexesAndLinks) {
  TfmAssembler t = SmallFont();
  // The widths have entries 0 and 1, so index 2 is the first one out of range. D is never added,
  // which leaves a gap in the code range for the link to point at.
  t.AddChar('C', TfmAssembler::CharInfo(2, 0, 0, 0, 2, 'D'));  // width index = nw, list to nothing
  t.AddChar('E', TfmAssembler::CharInfo(1, 0, 0, 0, 2, 'F'));  // E and F name each other
  t.AddChar('F', TfmAssembler::CharInfo(1, 0, 0, 0, 2, 'E'));
  std::string pl = ListFont(t);
  EXPECT_FALSE(LowLevel::interrupted);
  EXPECT_NE(pl.find("(CHARACTER C C\n   (CHARWD)\n   )\n"), std::string::npos) << pl;
  // The cycle is broken at one link only: E keeps its link to F, and F, the '106 of the message,
  // loses its link back to E.
  EXPECT_NE(pl.find("(CHARACTER C E\n   (CHARWD R 0.5)\n   (NEXTLARGER C F)\n   )\n"),
            std::string::npos);
  EXPECT_NE(pl.find("(CHARACTER C F\n   (CHARWD R 0.5)\n   )\n"), std::string::npos);
  std::string term = TerminalText();
  EXPECT_NE(term.find(" \nWidth index for character '103 is too large;\nso I reset it to zero.\n"),
            std::string::npos)
      << term;
  EXPECT_NE(term.find("Bad TFM file: Character list link to nonexistent character '104.\n"),
            std::string::npos);
  EXPECT_NE(
      term.find("Bad TFM file: Cycle in a character list!\nCharacter '106 now ends the list.\n"),
      std::string::npos);
}

TEST_F(TFtoPLTest, LigatureProgramListing) {
  // A has a program with a boundary character; B's program is redirected
  // past instruction 255; one instruction is reached by nobody.
  TfmAssembler t = SmallFont();
  t.AddChar('B', TfmAssembler::CharInfo(1, 0, 0, 0, 1, 1));
  // A first byte above 128 marks a step that is no real instruction. B starts at step 1, which
  // sends it to 256 * 0 + 3 = 3; step 3 skips one, so B goes on at step 5, where A's program also
  // starts. Steps 2 and 4 are reached from nowhere.
  t.ligkern = {
      TfmAssembler::Word(255, 'B', 0, 0),    // 0: boundary character B
      TfmAssembler::Word(129, 0, 0, 3),      // 1: B's program is at 3
      TfmAssembler::Word(0, 'A', 0, 'B'),    // 2: never used
      TfmAssembler::Word(1, 'A', 128, 0),    // 3: kern, skip 1
      TfmAssembler::Word(0, 'B', 0, 'A'),    // 4: skipped
      TfmAssembler::Word(128, 'B', 2, 'A'),  // 5: /LIG, stop
  };
  // charinfo counts from the smallest code, so entry 0 is A; its program now starts at step 5.
  t.charinfo[0] = TfmAssembler::CharInfo(1, 1, 0, 0, 1, 5);
  std::string pl = ListFont(t);
  // SKIP counts only the steps that are in use. Step 3 skips step 4, which is unused and stands in
  // a comment, so the listing says SKIP D 0. B's own comment follows the skip and shows steps 3
  // and 5.
  EXPECT_EQ(pl.substr(pl.find("(BOUNDARYCHAR")),
            "(BOUNDARYCHAR C B)\n"
            "(LIGTABLE\n"
            "   (COMMENT THIS PART OF THE PROGRAM IS NEVER USED!\n"
            "      (LIG C A C B)\n"
            "      )\n"
            "   (LABEL C B)\n"
            "   (KRN C A R -0.1)\n"
            "   (SKIP D 0)\n"
            "   (COMMENT THIS PART OF THE PROGRAM IS NEVER USED!\n"
            "      (LIG C B C A)\n"
            "      )\n"
            "   (LABEL C A)\n"
            "   (/LIG C B C A)\n"
            "   (STOP)\n"
            "   )\n"
            "(CHARACTER C A\n"
            "   (CHARWD R 0.5)\n"
            "   (CHARHT R 0.25)\n"
            "   (COMMENT\n"
            "      (/LIG C B C A)\n"
            "      )\n"
            "   )\n"
            "(CHARACTER C B\n"
            "   (CHARWD R 0.5)\n"
            "   (COMMENT\n"
            "      (KRN C A R -0.1)\n"
            "      (/LIG C B C A)\n"
            "      )\n"
            "   )\n");
}

// A run that stops keeps the earlier property list, says that none was
// written, and keeps the listing up to the stop under a name of its own.
TEST_F(TFtoPLTest, InfiniteLigatureLoopEndsTheListing) {
  TfmAssembler t = SmallFont();
  // The operation 3 keeps both letters and puts a new A between them, so A A becomes A A A, whose
  // first pair is A A once more.
  t.ligkern = {TfmAssembler::Word(128, 'A', 3, 'A')};  // (A, A) /LIG/ A
  Write("font.pl", "(COMMENT EARLIER)\n");
  // ListFont returns what font.pl holds after the run, here the text written before it.
  EXPECT_EQ(ListFont(t), "(COMMENT EARLIER)\n");
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_TRUE(TerminalText().ends_with(
      "\nInfinite ligature loop starting with '101 and '101!\n"
      "No font.pl was written.\nThe listing up to the stop is in font.pl.stopped.\n"))
      << TerminalText();
  std::string pl = Read("font.pl.stopped");
  // The loop is found after the LIGTABLE and before the characters are listed, so none of them
  // appears.
  EXPECT_EQ(pl.find("CHARACTER"), std::string::npos);
  // The closing remark is 40 characters long and must be the very end of the stopped listing.
  EXPECT_EQ(pl.substr(pl.size() - 40), "(INFINITE LIGATURE LOOP MUST BE BROKEN!)");
  // The loop broken, the next run's listing replaces the earlier one and
  // the stopped listing goes with it.
  TestUtil::ResetSupport();
  EXPECT_NE(ListFont(SmallFont()), "(COMMENT EARLIER)\n");
  EXPECT_FALSE(LowLevel::interrupted) << TerminalText();
  EXPECT_FALSE(std::filesystem::exists(dir.File("font.pl.stopped")));
}

// A font of more lig/kern pairs than the cycle check has room for (every
// character kerns with every other): the listing stops after its LIGTABLE
// and is kept under its own name; the run fails.
TEST_F(TFtoPLTest, TooManyPairsKeepTheListingUpToTheLigTable) {
  TfmAssembler t;
  t.widths = {0, kUnity / 2};
  // All 256 characters share the program that starts at step 0.
  for (int c = 0; c < 256; ++c) t.AddChar(c, TfmAssembler::CharInfo(1, 0, 0, 0, 1, 0));
  // The program has a kern for each of the 256 codes, and only the last step carries the stop
  // value 128. That makes 256 * 256 = 65536 pairs from a table of just 256 steps.
  for (int c = 0; c < 256; ++c) t.ligkern.push_back(TfmAssembler::Word(c == 255 ? 128 : 0, c, 128, 0));
  t.kerns = {-104858};
  // No earlier font.pl exists in this test, so the text read back is empty.
  EXPECT_EQ(ListFont(t), "");
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_NE(TerminalText().find("\nSorry, I haven't room for so many ligature/kern pairs!\n"
                                "No font.pl was written.\n"
                                "The listing up to the stop is in font.pl.stopped.\n"),
            std::string::npos)
      << TerminalText();
  std::string pl = Read("font.pl.stopped");
  EXPECT_NE(pl.find("(LIGTABLE"), std::string::npos);
  EXPECT_EQ(pl.find("CHARACTER"), std::string::npos);
  EXPECT_TRUE(pl.ends_with("   (STOP)\n   )\n")) << pl.substr(pl.size() - 200);
}

TEST_F(TFtoPLTest, StepCorrections) {
  TfmAssembler t = SmallFont();
  // Z and Q do not exist in the font, kern index 5 is past the single kern, and operation 4 is not
  // a defined ligature code. The last step would go on at 2 + 7 + 1 = 10 although the steps end at
  // 2.
  t.ligkern = {TfmAssembler::Word(0, 'Z', 128, 5),   // kern to nothing, index too large
               TfmAssembler::Word(0, 'B', 4, 'Q'),   // nonstandard code, missing result
               TfmAssembler::Word(7, 'B', 0, 'A')};  // skips too far
  std::string pl = ListFont(t);
  // Missing characters are replaced by A, the smallest code; the kern becomes 0.0, operation 4 a
  // plain LIG, and the step that skipped too far a STOP.
  EXPECT_NE(pl.find("   (LABEL C A)\n   (KRN C A R 0.0)\n   (LIG C B C A)\n   (LIG C B C A)\n"
                    "   (STOP)\n"),
            std::string::npos)
      << pl;
  std::string term = TerminalText();
  for (const char* msg : {"Bad TFM file: Kern step for nonexistent character '132.\n",
                          "Bad TFM file: Kern index too large.\n",
                          "Bad TFM file: Ligature step produces the nonexistent character '121.\n",
                          "Ligature step with nonstandard code changed to LIG\n",
                          "Bad TFM file: Ligature/kern step 2 skips too far;\nI made it stop.\n"})
    EXPECT_NE(term.find(msg), std::string::npos) << msg << "\n" << term;
}

TEST_F(TFtoPLTest, ACancelledListingLeavesTheEarlierPropertyList) {
  Write("font.pl", "(COMMENT EARLIER)\n");
  // Cancels only once the property list is open, so the stop falls within the listing and not in
  // the reading of the TFM file.
  LowLevel::EventProc = [] {
    if (Common::plopen) LowLevel::interrupted = true;
  };
  Platform::AdvanceTicks(10);
  std::string pl = ListFont(SmallFont());
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_NE(TerminalText().find("Output file: font.pl\n\n*** CANCELLED ***\n"
                                "No font.pl was written.\n"
                                "The listing up to the stop is in font.pl.stopped.\n"),
            std::string::npos)
      << TerminalText();
  // The partial listing went to font.pl.stopped, so the earlier file is unchanged.
  EXPECT_EQ(pl, "(COMMENT EARLIER)\n");
  EXPECT_TRUE(Read("font.pl.stopped").starts_with("(DESIGNSIZE")) << Read("font.pl.stopped");
  EXPECT_FALSE(Common::plopen && Common::plfile);
}

TEST_F(TFtoPLTest, MissingInput) {
  // The output name comes from the input name, so the closing message can speak of nothing.pl
  // although no input was ever opened.
  TFtoPL("nothing.tfm");
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_EQ(TerminalText(), "This is TFtoPL, version 3.1\nCould not open TFM file: nothing.tfm\n"
                            "No nothing.pl was written.\n");
}

}  // namespace
