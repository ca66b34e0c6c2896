/*
 * Runs the GF lister on fonts built in memory and compares its terminal text, its x.typ report and
 * its exit status with what is expected. GFFixture turns a Font description into bytes; List
 * stores them as x.300gf and runs the tool, after which Terminal and Text give back what it wrote.
 * Several tests damage single bytes of a well-formed file, so their offsets depend on the exact
 * layout the fixture writes. Faults come in two kinds: inconsistencies go into the report and are
 * counted while the listing continues, and fatal ones end the run with a single message.
 */
#include <gtest/gtest.h>

#include "fontutils/GFtype.h"
#include "support/LowLevel.h"
#include "tests/fontutils/GFFixture.h"
#include "tests/fontutils/ToolFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class GFtypeTest : public ToolFixture::ToolTest {
 protected:
  // The options go between the program's name and the file name, as on a command line. Each call
  // stores its bytes under the same name, so a test can list several variants of a font in turn.
  int32_t List(const Bytes& gf, std::vector<std::string> options = {}) {
    Put("x.300gf", gf);
    std::vector<std::string> args = {"gftype"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("x.300gf");
    return Run(GFtype::RunGFtype, args);
  }
};

// Other tests count on this layout: preamble with its 9-byte comment at 0 to 11, A's two specials
// at 12 to 20, A at 21 to 31, B at 32 to 46, postamble from 47. Changing a row or a special here
// moves every later offset in the expected texts.
GFFixture::Font TwoChars() {
  GFFixture::Font f;
  GFFixture::Char a;
  a.code = 65;
  a.rows = {"**", "**"};
  a.specials = {"hi"};
  // A numeric special is shown as a 16.16 value: 0x18000 is 98304, and 98304 / 65536 = 1.5.
  a.numspecials = {0x18000};
  GFFixture::Char b;
  b.code = 66;
  b.rows = {".*.", "...", "*.*"};
  // 5 * 65536 + 32768 = 360448, or 5.5 pixels. The fraction keeps B out of the short locator form,
  // whose dx is one byte of whole pixels, so the two characters cover both forms.
  b.dx = (5 << 16) + 0x8000;
  f.chars = {a, b};
  return f;
}

// The design size counts 2^20 to the point, so 10485760 is 10pt; hppp and vppp count 65536 to the
// pixel, so 262144 is 4 pixels per point. The limits of m and n cover both characters, hence B's 3
// columns and not A's 2.
const char* kPostamble =
    "design size = 10485760 (10pt)\n"
    "check sum = 305419896\n"
    "hppp = 262144 (4)\n"
    "vppp = 262144 (4)\n"
    "min m = 0, max m = 3\n"
    "min n = 0, max n = 2\n";

// The pixel width in a locator line combines three values: 524288 / 2^20 is 0.5 of the design
// size, and 0.5 * 10pt * 4 pixels per point gives the 20 in parentheses.
TEST_F(GFtypeTest, PlainReportListsCharactersAndPostamble) {
  ASSERT_EQ(List(GFFixture::Make(TwoChars())), 0) << Terminal();
  EXPECT_EQ(Terminal(), "This is GFtype, Version 3.1\nInput file: x.300gf\nOutput file: x.typ\n");
  EXPECT_EQ(Text("x.typ"), std::string("This is GFtype, Version 3.1\n"
                                       "Options selected: Mnemonic output = false; pixel output = false.\n"
                                       "'test font'\n"
                                       "21: beginning of char 65\n"
                                       "32: beginning of char 66\n"
                                       "\n"
                                       "Postamble starts at byte 47.\n") +
                               kPostamble +
                               "Character 65: dx 655360 (10), width 524288 (20), loc 12\n"
                               "Character 66: dx 360448 (5.5), width 524288 (20), loc 32\n"
                               "The file had 2 characters altogether.\n");
}

// The design size in points is its sixteenths truncated toward zero, also
// when it is negative: -17 shows as -1 unit, not -2.
TEST_F(GFtypeTest, NegativeDesignSizeIsTruncatedTowardZero) {
  GFFixture::Font f = TwoChars();
  f.designsize = -17;
  List(GFFixture::Make(f));
  // One unit of 1/65536 is about 0.0000153 and prints as 0.00002; two units would print as
  // 0.00003, so the text tells truncation from rounding down.
  EXPECT_NE(Text("x.typ").find("design size = -17 (-0.00002pt)\n"), std::string::npos) << Text("x.typ");
}

// B's blank middle row has no paint command of its own: skip1 with operand 1 moves down two rows,
// from n=2 to n=0. In the picture the row comes out as an empty line, and white pixels after the
// last black one are left off, so ".*." prints as " *".
TEST_F(GFtypeTest, MnemonicsAndImagesShowEveryCommandAndPicture) {
  ASSERT_EQ(List(GFFixture::Make(TwoChars()), {"-mnemonics", "-images"}), 0) << Terminal();
  EXPECT_EQ(Text("x.typ"),
            std::string("This is GFtype, Version 3.1\n"
                        "Options selected: Mnemonic output = true; pixel output = true.\n"
                        "'test font'\n"
                        "\n"
                        "12: xxx 'hi'\n"
                        "16: yyy 98304 (1.5)\n"
                        "21: beginning of char 65: 0<=m<=2 0<=n<=1\n"
                        "(initially n=1) paint (0)2\n"
                        "29: newrow 0 (n=0) paint 2\n"
                        "31: eoc\n"
                        ".<--This pixel's lower left corner is at (0,2) in METAFONT coordinates\n"
                        "**\n"
                        "**\n"
                        ".<--This pixel's upper left corner is at (0,0) in METAFONT coordinates\n"
                        "32: beginning of char 66: 0<=m<=3 0<=n<=2\n"
                        "(initially n=2) paint (1)1\n"
                        "40: skip1 1 (n=0) paint (0)1(1)1\n"
                        "46: eoc\n"
                        ".<--This pixel's lower left corner is at (0,3) in METAFONT coordinates\n"
                        " *\n"
                        "\n"
                        "* *\n"
                        ".<--This pixel's upper left corner is at (0,0) in METAFONT coordinates\n"
                        "\n"
                        "Postamble starts at byte 47.\n") +
                kPostamble +
                "Character 65: dx 655360 (10), width 524288 (20), loc 12\n"
                "Character 66: dx 360448 (5.5), width 524288 (20), loc 32\n"
                "The file had 2 characters altogether.\n");
}

// The first locator of a GF file made by the fixture.
size_t FirstLocator(const Bytes& gf) {
  // Stepping back over the 223 signature bytes stops at the identification byte; the four bytes
  // before it are post_post's pointer to the postamble, high byte first. The end of the file must
  // therefore still be intact when this is called.
  size_t i = gf.size() - 1;
  while (gf[i] == 223) --i;
  size_t post = size_t(gf[i - 4]) << 24 | size_t(gf[i - 3]) << 16 | size_t(gf[i - 2]) << 8 | gf[i - 1];
  // The postamble command is one byte followed by nine four-byte values, 1 + 9 * 4 = 37, and the
  // locators start right after it.
  return post + 37;
}

// Five errors are expected from three kinds of damage: A's overshoot counts twice, once after A
// itself and once against the postamble's max m, and the locators and the signature give the rest.
// The character count at the end of the report shows that none of them stopped the listing.
TEST_F(GFtypeTest, InconsistenciesAreReportedAndTheListingGoesOn) {
  GFFixture::Font f;
  GFFixture::Char a;
  a.code = 65;
  a.rows = {"***"};
  a.raster = {0, 5};  // paints past the stated box
  GFFixture::Char b;
  b.code = 66;
  b.rows = {"*"};
  f.chars = {a, b};
  Bytes gf = GFFixture::Make(f);
  size_t loc = FirstLocator(gf);
  // A short locator is the command, the character code, dx, four bytes of width and four of
  // location, so the location's low byte is at offset 10.
  gf[loc + 10] = 99;                  // the low byte of A's location
  gf.insert(gf.begin() + long(loc + 11), gf.begin() + long(loc + 11), gf.begin() + long(loc + 22));
  gf.erase(gf.end() - 4, gf.end());   // three signature bytes left
  // The faults go into the report; the terminal says how many there are,
  // and the run fails.
  ASSERT_EQ(List(gf), 1) << Terminal();
  EXPECT_EQ(Terminal(), "This is GFtype, Version 3.1\nInput file: x.300gf\n"
                        "Bad GF file: 5 errors, listed in x.typ!\n");
  // Each piece is looked for on its own, so the order and the byte numbers of most messages are
  // left open.
  std::string report = Text("x.typ");
  for (const char* line : {
           "The previous character should have had max m >= 5!\n",
           "min m = 0, max m = 3\n51: ! max m should be >=5!\n",
           "loc 99 ",
           ": ! character location should be 12!\n",
           ": ! duplicate locator for this character!\n",
           ": ! not enough signature bytes at end of file!\n",
           "The file had 2 characters altogether.\n"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
}

// Two characters with the same code modulo 256 form a chain through back pointers and share one
// locator. The test first lists the intact chain, then breaks the pointer, then the locator.
TEST_F(GFtypeTest, PointersBetweenCharactersAreChecked) {
  GFFixture::Font f;
  GFFixture::Char a;
  a.code = 65;
  a.rows = {"*"};
  GFFixture::Char again = a;
  // 321 = 256 + 65, which the report shows as char 65 with extension 1.
  again.code = 65 + 256;  // the same residue: a boc with a back pointer
  f.chars = {a, again};
  Bytes gf = GFFixture::Make(f);
  ASSERT_EQ(List(gf, {"-mnemonics"}), 0);
  EXPECT_NE(Text("x.typ").find("beginning of char 65 with extension 1: "), std::string::npos);
  EXPECT_NE(Text("x.typ").find("(previous character with the same code started at byte 12)"),
            std::string::npos);
  // The second boc is at byte 21: its opcode, four bytes of code, then the pointer in bytes 26 to
  // 29, so 21 + 8 is the pointer's low byte.
  gf[21 + 8] = 13;  // the back pointer of the second boc: 12 becomes 13
  TestUtil::ClearTerminal();
  ASSERT_EQ(List(gf), 1);
  EXPECT_NE(Terminal().find("Bad GF file: 1 error, listed in x.typ!\n"), std::string::npos)
      << Terminal();
  EXPECT_NE(Text("x.typ").find("21: ! previous character pointer should be 12, not 13!"),
            std::string::npos)
      << Text("x.typ");
  // This overwrites the code byte of the only locator, so residue 65 has none left. The wrong back
  // pointer of the step before is still in the file, which is why just this one message is looked
  // for.
  gf[FirstLocator(gf) + 1] = 'C';
  ASSERT_EQ(List(gf), 1);
  EXPECT_NE(Text("x.typ").find(": ! missing locator for character 65!\n"), std::string::npos)
      << Text("x.typ");
}

TEST_F(GFtypeTest, LongSpecialsWrapAndOddBytesAreFlagged) {
  GFFixture::Font f;
  GFFixture::Char a;
  a.rows = {"*"};
  std::string text(200, 'a');
  text[150] = char(7);
  a.specials = {text};
  GFFixture::Char b;  // an xxx4 of negative length has no text
  b.code = 66;
  b.rows = {"*"};
  // The four 0xFF bytes are a signed length of -1. No text is taken, so the 0 and 1 after them are
  // read as paint commands again, as the "paint (0)1" in the report shows.
  b.raster = {242, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1};
  f.chars = {a, b};
  ASSERT_EQ(List(GFFixture::Make(f), {"-mnemonics"}), 1);
  std::string report = Text("x.typ");
  EXPECT_NE(report.find("(initially n=0)\n229: xxx '\n229: ! string of negative length!\n' paint (0)1"), std::string::npos)
      << report;
  std::string shown = text;
  shown[150] = '?';
  // The 200 characters break into pieces of 64, 78 and 58; the first is shorter because its line
  // already holds the label and the opening quote. The odd byte, at 150, lands in the last piece,
  // and the error about it waits until the closing quote is out.
  std::string expected = "12: xxx '" + shown.substr(0, 64) + "\n" + shown.substr(64, 78) + "\n" +
                         shown.substr(142) + "'\n12: ! non-ASCII character in xxx command!\n";
  EXPECT_NE(report.find(expected), std::string::npos) << report;
}

// Pictures are cut at 80 columns, so the 100 stars of the first row show as 80. The notes on size
// and blankness are not errors: the run still returns 0.
TEST_F(GFtypeTest, LargeAndBlankCharactersInPictures) {
  GFFixture::Font f;
  GFFixture::Char big;
  big.code = 1;
  big.rows = {std::string(100, '*'), "*"};
  GFFixture::Char blank;
  blank.code = 2;
  blank.rows = {"..."};
  f.chars = {big, blank};
  ASSERT_EQ(List(GFFixture::Make(f), {"-images"}), 0);
  std::string report = Text("x.typ");
  EXPECT_NE(report.find("(The character is too large to be displayed in full.)\n.<--This pixel's "
                        "lower left corner is at (0,2) in METAFONT coordinates\n" +
                        std::string(80, '*') + "\n*\n.<--"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("(The character is entirely blank.)\n"), std::string::npos);
}

// A fatal message goes to the terminal in place of the "Output file" line, and the run returns 1.
// The single character has two black pixels, so its raster is at bytes 17 and 18, after the six
// bytes of boc1.
TEST_F(GFtypeTest, FatalErrorsEndTheRunWithTheirMessage) {
  GFFixture::Font f;
  GFFixture::Char a;
  a.rows = {"**"};
  f.chars = {a};
  f.comment = "abcdefgh";  // the boc at byte 11
  // Each edit works on its own copy of the base font, so the cases can't affect one another. The
  // fixture lays the file out again after the edit, so its pointers fit the changed length.
  auto with = [&](auto edit) {
    GFFixture::Font g = f;
    edit(g);
    return GFFixture::Make(g);
  };
  Bytes good = GFFixture::Make(f);
  struct Case {
    const char* what;
    Bytes gf;
    std::string message;
  };
  Bytes badSignature = good;
  badSignature[badSignature.size() - 2] = 1;
  std::vector<Case> cases = {
      // A byte past the end reads as 0.
      {"empty", {}, "First byte isn't start of preamble!!"},
      {"no id", {247}, "identification byte should be 131 not 0!"},
      {"not pre", {1, 131, 0}, "First byte isn't start of preamble!!"},
      {"bad id", {247, 130, 0}, "identification byte should be 131 not 130!"},
      {"not boc", with([](auto& g) { g.chars[0].before = {69}; }), "byte 11 is not boc (69)!"},
      {"ends in a character", Bytes(good.begin(), good.begin() + 18),
       "the file ended prematurely!"},
      {"boc inside", with([](auto& g) { g.chars[0].raster = {68}; }), "char ended unexpectedly!"},
      {"post inside", with([](auto& g) { g.chars[0].raster = {248}; }), "char ended unexpectedly!"},
      {"signature", badSignature,
       "signature in byte " + std::to_string(good.size() - 2) + " should be 223!"},
      {"special past the end", with([](auto& g) { g.chars[0].raster = {242, 0x7F, 0, 0, 0}; }),
       "special's text at byte 22 needs 2130706432 bytes, but the file ends at byte 84!"},
  };
  // The terminal is cleared for each case because the whole of its text is compared.
  for (const auto& c : cases) {
    TestUtil::ClearTerminal();
    EXPECT_EQ(List(c.gf), 1) << c.what;
    EXPECT_EQ(Terminal(),
              "This is GFtype, Version 3.1\nInput file: x.300gf\nBad GF file: " + c.message + "\n")
        << c.what;
  }
  // The terminal names only the outcome; the report also holds the cause, at byte 17, where the
  // stray boc1 replaced the raster.
  List(with([](auto& g) { g.chars[0].raster = {68}; }));
  EXPECT_NE(Text("x.typ").find("17: ! boc occurred before eoc!\n!\n"), std::string::npos)
      << Text("x.typ");
}

// A file cut anywhere before its signature ends the run with the GF
// reader's message naming the field, or GFtype's own where a character's
// last byte is the file's.
TEST_F(GFtypeTest, EveryCutFileEndsTheRunNamingWhereItEnds) {
  // pre 0, xxx1 12, yyy 16, boc1 21 and 32, post 47, char_loc0 84,
  // char_loc 95, post_post 113, id 118, signature from 119.
  Bytes gf = GFFixture::Make(TwoChars());
  // The loop finds where the signature starts. Cuts inside the signature are left out, since a
  // shortened signature is an inconsistency and not an early end.
  size_t signature = gf.size();
  while (gf[signature - 1] == 223) --signature;
  ASSERT_EQ(signature, 119u);
  std::vector<std::string> last = EveryCut(GFtype::RunGFtype, {"gftype", "x.300gf"}, "x.300gf",
                                           gf, signature, "Bad GF file: ");
  // Each pair is the number of bytes kept and the field named. The byte in the message is where
  // the field starts: with 90 bytes kept, one byte of the width at 87 to 90 is lacking, and byte
  // 87 is named.
  const std::vector<ToolFixture::Cut> cuts = {
      {15, "special's text at byte 14"},
      {26, "boc1's max n at byte 26"},
      {28, "the file ended prematurely!"},
      {32, "the file ended prematurely!"},
      {41, "skip count at byte 41"},
      {90, "character locator's width at byte 87"},
      {117, "post_post's postamble pointer at byte 114"},
  };
  ToolFixture::ExpectNamed(last, "Bad GF file: ", cuts);
}

// An option may be shortened, as "-mnem" shows, and an unknown one is reported without stopping
// the run or changing its status. A missing input file and a cancel both return 1, but the cancel
// adds no message of its own.
TEST_F(GFtypeTest, OptionsArgumentsAndCancel) {
  Put("x.300gf", GFFixture::Make(TwoChars()));
  EXPECT_EQ(Run(GFtype::RunGFtype, {"gftype", "-mnem", "-z", "x.300gf"}), 0);
  EXPECT_EQ(Terminal(), "This is GFtype, Version 3.1\nInput file: x.300gf\n"
                        "gftype: unrecognized option `-z'\nOutput file: x.typ\n");
  EXPECT_NE(Text("x.typ").find("Mnemonic output = true; pixel output = false."), std::string::npos);
  TestUtil::ClearTerminal();
  EXPECT_EQ(Run(GFtype::RunGFtype, {"gftype", "missing.gf"}), 1);
  EXPECT_EQ(Terminal(), "This is GFtype, Version 3.1\nInput file: missing.gf\n"
                        "GF file `missing.gf' not found.\n");
  TestUtil::ClearTerminal();
  CancelAtNextPoll();
  EXPECT_EQ(Run(GFtype::RunGFtype, {"gftype", "x.300gf"}), 1);
  EXPECT_EQ(Terminal(), "This is GFtype, Version 3.1\nInput file: x.300gf\n");
}

}  // namespace
