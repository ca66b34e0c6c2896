// afm2tfm's output: the raw TFM file's header, tables, reductions and
// parameters, and the VPL file of a plain and of a small-caps virtual
// font.
#include <cmath>

#include "fontutils/VPtoVF.h"
#include "tests/fontutils/AFM2TFMTest.h"
#include "tests/util/VirtualFont.h"

namespace {

using FontTest::AFM;
using FontTest::AFM2TFMTest;
using FontTest::Char;
using FontTest::TfmSizes;
using FontTest::Word;
using TestUtil::TerminalText;

// The value 1.0 as a fix word, with 20 bits after the point. The product in Scale stays within 32
// bits for values up to 2047.
constexpr int32_t kUnity = 1 << 20;

// Positive AFM units as a fix-word.
int32_t Scale(int32_t v) { return (v * kUnity + 500) / 1000; }

// Adds a short way from AFM text to the bytes of the TFM file, for tests that look at single words
// of it.
class AFM2TFMOutput : public AFM2TFMTest {
 protected:
  // Converts the AFM text; answers the TFM file.
  std::vector<uint8_t> Convert(const std::string& afm, std::vector<std::string> options = {}) {
    Write("t.afm", afm);
    // The input name must come first among the words. The result is read from t.tfm, the name
    // derived from it, so the options may not name another output file.
    options.insert(options.begin(), "t.afm");
    EXPECT_EQ(Run(options), 0) << TerminalText();
    return Bytes("t.tfm");
  }
};

TEST_F(AFM2TFMOutput, CharactersFromTheLowestToTheHighestCode) {
  std::vector<uint8_t> tfm =
      Convert(AFM({Char(65, 600, "A", 0, 0, 600, 700), Char(32, 250, "space", 0, 0, 0, 0)}));
  TfmSizes s(tfm);
  // The space is listed after A in the AFM file, so the range must come from the smallest and
  // largest codes and not from the first and last lines.
  EXPECT_EQ(s.bc, 32);
  EXPECT_EQ(s.ec, 65);
  // The header has 17 words: one for the check sum, one for the design size, 10 for the coding
  // scheme and 5 for the family.
  EXPECT_EQ(s.lh, 17);
  // The length in words: 6 of sizes, 17 of header, 34 for the codes 32 to 65, the four dimension
  // tables and 6 parameters. There is no term for ligatures, kerns or extensible characters, as
  // this font has none.
  EXPECT_EQ(s.lf, 6 + 17 + 34 + s.nw + s.nh + s.nd + s.ni + 6);
  EXPECT_EQ(tfm.size(), size_t(4 * s.lf));
  // A word of zero marks a code without a character, since width index 0 is kept for that.
  for (int c = 33; c < 65; ++c) EXPECT_EQ(Word(tfm, s.charinfo(c)), 0) << c;
  // A: width 2, height 1, no depth, no italic correction.
  EXPECT_EQ(uint32_t(Word(tfm, s.charinfo(65))), 2u << 24 | 1u << 20);
  EXPECT_EQ(Word(tfm, s.width(1)), 262144);  // 250 units
  // 600 * 2^20 / 1000 is 629145.6, which rounds up. The 250 units above divide evenly.
  EXPECT_EQ(Word(tfm, s.width(2)), 629146);  // 600 units, rounded
  EXPECT_EQ(s.nl + s.nk + s.ne, 0);
  EXPECT_EQ(s.np, 6);
}

TEST_F(AFM2TFMOutput, HeaderCheckSumDesignSizeCodingSchemeAndFamily) {
  std::string scheme(50, 'S');
  // The first three letters are replaced by three others, so the length stays 50, well above the
  // 39 characters that fit.
  scheme.replace(0, 3, "Enc");
  std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
  std::vector<uint8_t> tfm =
      Convert(AFM({"EncodingScheme " + scheme + " more", Char(65, 600, "A", 0, 0, 600, 700),
                   Char(66, 550, "B", 0, 0, 550, 700)},
                  name));
  // The widths turn one bit left each; the names' characters count three
  // times the sum before them.
  uint32_t s2 = ((600u << 1) ^ 550u);
  // Worked out for A and B: s2 is 1200 ^ 550 = 1686 and s1 is 261, so the check sum is 3372 ^ 261
  // = 3113. The result depends on the order of the codes as well as on the widths.
  uint32_t s1 = 3 * 65 + 66;
  EXPECT_EQ(uint32_t(Word(tfm, 24)), (s2 << 1) ^ s1);
  EXPECT_EQ(Word(tfm, 28), 10 * kUnity);
  // The scheme has 40 bytes, a length and up to 39 characters, and the family after it has 20, a
  // length and up to 19. Longer names are cut and the length byte gives what is left.
  EXPECT_EQ(tfm[32], 39);
  EXPECT_EQ(std::string(tfm.begin() + 33, tfm.begin() + 72), scheme.substr(0, 39));
  EXPECT_EQ(tfm[72], 19);
  EXPECT_EQ(std::string(tfm.begin() + 73, tfm.begin() + 92), name.substr(0, 19));
}

TEST_F(AFM2TFMOutput, WidthsGetAnEntryEachUpTo255) {
  // Makes n characters with the widths 0, -1, -2 and so on, so no two share an entry in the width
  // table.
  auto font = [](int n) {
    std::vector<std::string> lines;
    for (int c = 0; c < n; ++c)
      lines.push_back(Char(c, c == 0 ? 0 : -c, "g" + std::to_string(c), 0, 0, 0, 0));
    return AFM(lines);
  };
  std::vector<uint8_t> tfm = Convert(font(255));
  TfmSizes s(tfm);
  // Entry 0 is reserved, so 255 different widths fill the table of 256.
  EXPECT_EQ(s.nw, 256);
  // A zero width has an entry of its own; -250 units scale toward zero.
  EXPECT_EQ(Word(tfm, s.width(0)), 0);
  // The index is 1 although the width is zero; with index 0 the character would count as absent.
  EXPECT_EQ(Word(tfm, s.charinfo(0)) >> 24, 1);
  EXPECT_EQ(Word(tfm, s.width(1)), 0);
  // Entry 251 belongs to code 250. The 500 added for rounding is not turned round for a negative
  // value: (-262144000 + 500) / 1000 is -262143.5, cut to -262143.
  EXPECT_EQ(Word(tfm, s.width(251)), -262143);

  // One more width would need a 257th entry, which the 8-bit index cannot reach, so the run stops.
  Write("t.afm", font(256));
  TestUtil::ClearTerminal();
  EXPECT_EQ(Run({"t.afm"}), 1);
  EXPECT_EQ(TerminalText(), "! 256 chars with different widths\n% LIGKERN ff l =: ffl ;\n^\n");
}

TEST_F(AFM2TFMOutput, TwentyHeightsBecomeSixteenGroups) {
  std::vector<std::string> lines;
  // The heights are 10 to 200 in steps of 10 and the depths 1 to 20, so there are 20 different
  // values for each table.
  for (int k = 1; k <= 20; ++k)
    lines.push_back(Char(k, 500, "h" + std::to_string(k), 0, -k, 500, 10 * k));
  std::vector<uint8_t> tfm = Convert(AFM(lines));
  TfmSizes s(tfm);
  // A height index has 4 bits, hence 16 entries. Entry 0 is kept for zero, which leaves 15 for the
  // 20 values, and five pairs must merge: 10 and 20 become 15, and so on up to 90 and 100, which
  // become 95.
  ASSERT_EQ(s.nh, 16);
  ASSERT_EQ(s.nd, 16);
  // Neighbours merge from the smallest until 20 values fit in 15 groups;
  // each group holds its first and last value's midpoint.
  std::vector<int> heights = {0,   15,  35,  55,  75,  95,  110, 120,
                              130, 140, 150, 160, 170, 180, 190, 200};
  for (int k = 0; k < 16; ++k) {
    int32_t v = heights[size_t(k)];
    EXPECT_EQ(Word(tfm, s.height(k)), Scale(v)) << k;
  }
  // The height index is in bits 20 to 23 of a character's word, below the width index; the depth
  // index follows in bits 16 to 19.
  auto heightOf = [&](int c) { return (Word(tfm, s.charinfo(c)) >> 20) & 15; };
  EXPECT_EQ(heightOf(1), heightOf(2));
  EXPECT_EQ(heightOf(9), heightOf(10));
  // Code 11 has height 110, the first value above the merged pairs, so it keeps an entry to
  // itself.
  EXPECT_NE(heightOf(11), heightOf(12));
  EXPECT_EQ(heightOf(20), 15);
  // The depths 1 to 20 (with 0) also merge into 16 entries.
  auto depthOf = [&](int c) { return (Word(tfm, s.charinfo(c)) >> 16) & 15; };
  // Merging joins neighbours only, so a greater depth may share an index with a smaller one but
  // may not get a lower one.
  for (int c = 2; c <= 20; ++c) EXPECT_LE(depthOf(c - 1), depthOf(c));
  EXPECT_EQ(depthOf(20), 15);
}

TEST_F(AFM2TFMOutput, ParametersWithExtensionSlantAndFixedPitch) {
  auto param = [](const std::vector<uint8_t>& tfm, int j) {
    return Word(tfm, TfmSizes(tfm).param(j));
  };
  std::string plain = AFM({Char(32, 250, "space", 0, 0, 0, 0), Char(65, 600, "A", 0, 0, 600, 700)});
  // The extension scales the horizontal parameters: stretch 300 * 0.8 = 240, shrink 100 * 0.8 = 80
  // and quad 1000 * 0.8 = 800. The x-height of 450 is vertical and stays.
  std::vector<uint8_t> tfm = Convert(plain, {"-e", "0.8"});
  EXPECT_EQ(param(tfm, 1), 0);
  EXPECT_EQ(param(tfm, 2), Scale(200));  // the space's width, 0.8 * 250
  EXPECT_EQ(param(tfm, 3), Scale(240));
  EXPECT_EQ(param(tfm, 4), Scale(80));
  EXPECT_EQ(param(tfm, 5), Scale(450));
  EXPECT_EQ(param(tfm, 6), Scale(800));
  EXPECT_EQ(Word(tfm, TfmSizes(tfm).width(2)), Scale(480));

  tfm = Convert(AFM({"ItalicAngle -12", Char(65, 600, "A", 0, 0, 600, 700)}));
  // An angle leaning right is negative in the AFM file and gives a positive slant in the TFM file,
  // so the expected value uses 12.
  EXPECT_EQ(param(tfm, 1), int32_t(std::tan(12 * 3.1415926535 / 180) * kUnity + 0.5));
  EXPECT_EQ(param(tfm, 2), Scale(500));  // no space: 500 units
  tfm = Convert(plain, {"-s", "0.167"});
  // The expected value goes through the float nearest to 0.167, as the decimal has no exact binary
  // form.
  EXPECT_EQ(param(tfm, 1), int32_t(double(0.167f) * kUnity + 0.5));

  tfm = Convert(AFM({"IsFixedPitch true", Char(32, 600, "space", 0, 0, 0, 0)}));
  EXPECT_EQ(param(tfm, 2), Scale(600));
  // With fixed pitch the space may neither stretch nor shrink, or the columns would no longer line
  // up.
  EXPECT_EQ(param(tfm, 3), 0);
  EXPECT_EQ(param(tfm, 4), 0);
}

// A small font: its VPL file in full.
const std::string kTiny =
    AFM({"EncodingScheme AdobeStandardEncoding", Char(32, 250, "space", 0, 0, 0, 0),
         Char(65, 600, "A", 10, 0, 590, 700), Char(86, 620, "V", 5, -10, 640, 700),
         Char(194, 333, "acute", 90, 500, 240, 680), Char(-1, 600, "Aacute", 10, 0, 590, 880),
         "KPX A V -80", "KPX V A -70", "KPX space A -20",
         "CC Aacute 2 ; PCC A 0 0 ; PCC acute 150 200 ;"},
        "Tiny-Roman");

TEST_F(AFM2TFMOutput, TheVPLFileOfAPlainVirtualFont) {
  Write("tiny.afm", kTiny);
  ASSERT_EQ(Run({"tiny.afm", "-v", "tiny.vpl"}), 0) << TerminalText();
  // Some numbers are derived. The acute moves right by 150 - 600 = -450, because setting A has
  // already advanced by its width. A's height of 650 is the x-height 450 plus the 200 by which
  // Aacute raises the acute, not the 700 of its box. V's italic correction is 640 - 620 = 20.
  // Aacute shares A's kern program, and the kern from space to A is gone.
  EXPECT_EQ(Read("tiny.vpl"),
            "(VTITLE Created by afm2tfm tiny.afm -v tiny.vpl)\n"
            "(COMMENT Please edit that VTITLE if you edit this file)\n"
            "(FAMILY TeX-tiny)\n"
            "(CODINGSCHEME AdobeStandardEncoding + TeX text)\n"
            "(DESIGNSIZE R 10.0)\n"
            "(DESIGNUNITS R 1000)\n"
            "(COMMENT DESIGNSIZE (1 em) IS IN POINTS)\n"
            "(COMMENT OTHER DIMENSIONS ARE MULTIPLES OF DESIGNSIZE/1000)\n"
            "(FONTDIMEN\n"
            "   (SPACE D 250)\n"
            "   (STRETCH D 200)\n"
            "   (SHRINK D 100)\n"
            "   (XHEIGHT D 450)\n"
            "   (QUAD D 1000)\n"
            "   (EXTRASPACE D 111)\n"
            "   )\n"
            "(MAPFONT D 0\n"
            "   (FONTNAME tiny)\n"
            "   )\n"
            "(LIGTABLE\n"
            "   (LABEL C A)\n"
            "   (LABEL O 200) (comment Aacute)\n"
            "   (KRN C V R -80)\n"
            "   (STOP)\n"
            "   (LABEL C V)\n"
            "   (KRN C A R -70)\n"
            "   (STOP)\n"
            "   )\n"
            "(CHARACTER O 23 (comment acute)\n"
            "   (CHARWD R 333)\n"
            "   (CHARHT R 680)\n"
            "   (MAP\n"
            "      (SETCHAR O 302)\n"
            "      )\n"
            "   )\n"
            "(CHARACTER O 40 (comment space)\n"
            "   (CHARWD R 250)\n"
            "   )\n"
            "(CHARACTER C A\n"
            "   (CHARWD R 600)\n"
            "   (CHARHT R 650)\n"
            "   )\n"
            "(CHARACTER C V\n"
            "   (CHARWD R 620)\n"
            "   (CHARHT R 700)\n"
            "   (CHARDP R 10)\n"
            "   (CHARIC R 20)\n"
            "   )\n"
            "(CHARACTER O 200 (comment Aacute)\n"
            "   (CHARWD R 600)\n"
            "   (CHARHT R 880)\n"
            "   (MAP\n"
            "      (SETCHAR O 101)\n"
            "      (MOVERIGHT R -450)\n"
            "      (MOVEUP R 200)\n"
            "      (SETCHAR O 302)\n"
            "      )\n"
            "   )\n");
}

TEST_F(AFM2TFMOutput, VPtoVFCompilesThePlainAndTheSmallCapsFontSilently) {
  Write("tiny.afm", kTiny);
  // Both kinds of virtual font must pass, since the small-caps one adds a second font and scaled
  // decimals to what VPtoVF has to read.
  for (const char* option : {"-v", "-V"}) {
    ASSERT_EQ(Run({"tiny.afm", option, "virt.vpl"}), 0) << TerminalText();
    // The map line of the first program is cleared away, so that the comparison below sees what
    // VPtoVF prints and nothing else. A warning from it would make the text differ.
    TestUtil::ClearTerminal();
    VPtoVF::RunVPtoVF("virt.vpl", dir.vol(), dir.dir());
    EXPECT_EQ(TerminalText(),
              "This is VPtoVF, version 1.5\nInput file: virt.vpl\nOutput TFM file: virt.tfm\n"
              "Output VF file: virt.vf\n")
        << option;
    FontTest::VFContents vf = FontTest::ParseVF(Bytes("virt.vf"));
    // The small-caps file loads the raw font twice, at full and at reduced size.
    EXPECT_EQ(vf.fonts, option[1] == 'V' ? 2 : 1);
    // Aacute: A, a move left and up, the acute.
    EXPECT_EQ(vf.packets[0200].bytes.front(), 'A') << option;
    EXPECT_EQ(vf.packets['A'].bytes, std::vector<uint8_t>{'A'}) << option;
  }
}

TEST_F(AFM2TFMOutput, OctalCodesOnRequest) {
  Write("tiny.afm", kTiny);
  ASSERT_EQ(Run({"tiny.afm", "-O", "-v", "tiny.vpl"}), 0) << TerminalText();
  std::string vpl = Read("tiny.vpl");
  // With -O letters are written as octal numbers too, and the glyph name moves into a comment: A
  // is O 101 and V is O 126.
  EXPECT_NE(vpl.find("   (LABEL O 101) (comment A)\n   (LABEL O 200) (comment Aacute)\n"
                     "   (KRN O 126 R -80) (comment V)\n"),
            std::string::npos)
      << vpl;
  EXPECT_NE(vpl.find("(CHARACTER O 101 (comment A)\n"), std::string::npos);
  EXPECT_EQ(vpl.find("C A"), std::string::npos);
}

TEST_F(AFM2TFMOutput, CompositesWithMissingOrCodelessParts) {
  // The last line lacks its closing semicolon, which makes the first run fail. The ring has the
  // code -1, and the glyph named missing is not in the font at all.
  Write("c.afm",
        AFM({Char(65, 600, "A", 0, 0, 600, 700), Char(194, 333, "acute", 90, 500, 240, 680),
             Char(-1, 333, "ring", 0, 500, 200, 700), Char(-1, 600, "Aacute", 0, 0, 600, 880),
             Char(-1, 600, "Aring", 0, 0, 600, 900), Char(-1, 600, "Atwo", 0, 0, 600, 900),
             "CC Aring 2 ; PCC A 0 0 ; PCC ring 100 200 ;",
             "CC Atwo 3 ; PCC A 0 0 ; PCC acute 100 20 ; PCC missing 0 0 ;",
             "CC Aacute 2 ; PCC A 0 0 ; PCC acute 100 200"}));
  ASSERT_EQ(Run({"c.afm", "-v", "c.vpl"}), 1);
  // The line is 43 characters long, so the caret stands just behind it, where the semicolon was
  // due.
  EXPECT_EQ(TerminalText(),
            "; expected: ! syntax error\nCC Aacute 2 ; PCC A 0 0 ; PCC acute 100 200\n" +
                std::string(43, ' ') + "^\n");
  // Just the last line matches: in Aring's line a blank and a semicolon follow 100 200, not the
  // line end. The 8 characters replaced include that line end.
  Write("c.afm", Read("c.afm").replace(Read("c.afm").find("100 200\n"), 8, "100 200 ;\n"));
  TestUtil::ClearTerminal();
  ASSERT_EQ(Run({"c.afm", "-v", "c.vpl"}), 0) << TerminalText();
  std::string vpl = Read("c.vpl");
  // Aring's ring has no code: Aring loses its own. Atwo keeps two parts.
  EXPECT_EQ(vpl.find("Aring"), std::string::npos) << vpl;
  // The unknown third part is dropped and the other two remain. The move right is 100 - 600 =
  // -500. Atwo stands at O 202 and Aacute at O 200, so the code between them is left free when
  // Aring drops out.
  EXPECT_NE(
      vpl.find("(CHARACTER O 202 (comment Atwo)\n   (CHARWD R 600)\n   (CHARHT R 900)\n   (MAP\n"
               "      (SETCHAR O 101)\n      (MOVERIGHT R -500)\n      (MOVEUP R 20)\n"
               "      (SETCHAR O 302)\n      )\n   )\n"),
      std::string::npos)
      << vpl;
  EXPECT_NE(vpl.find("(CHARACTER O 200 (comment Aacute)"), std::string::npos) << vpl;
}

TEST_F(AFM2TFMOutput, FamilyAndCodingSchemeNames) {
  // A long name keeps its first five and last two letters when suffixes are added: abcdefghij
  // becomes abcdeij. With TeX- and -E-S-CSC that makes 19 characters, just what the family field
  // of a TFM header holds.
  struct Case {
    std::vector<std::string> options;
    const char* family;
  } cases[] = {
      {{"abcdefgh", "-v", "x"}, "(FAMILY TeX-abcdefgh)"},
      {{"abcdefgh", "-V", "x"}, "(FAMILY TeX-abcdefgh-CSC)"},
      {{"abcdefghij", "-e", "1.1", "-s", "0.1", "-V", "x"}, "(FAMILY TeX-abcdeij-E-S-CSC)"}};
  for (Case& c : cases) {
    Write(c.options[0] + ".afm", kTiny);
    ASSERT_EQ(Run(c.options), 0) << TerminalText();
    EXPECT_NE(Read("x.vpl").find(c.family), std::string::npos) << c.family;
  }
  // The AFM's coding scheme equal to the output encoding's name.
  Write("std.enc", FontTest::EncodingFile("AdobeStandardEncoding", {{65, "A"}}));
  // Equal names are written once and not joined with a plus sign. The run uses the abcdefgh.afm
  // left by the loop above.
  ASSERT_EQ(Run({"abcdefgh.afm", "-t", "std.enc", "-v", "x"}), 0) << TerminalText();
  EXPECT_NE(Read("x.vpl").find("(CODINGSCHEME AdobeStandardEncoding)\n"), std::string::npos);
  // A coding scheme too long is cut, with a warning.
  std::string scheme = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghi";
  // The scheme has 35 characters and would fit alone. With " + TeX text" it has 46, so the cut
  // leaves " + T" at the end.
  Write("long.afm", AFM({"EncodingScheme " + scheme, Char(65, 600, "A", 0, 0, 600, 700)}));
  TestUtil::ClearTerminal();
  ASSERT_EQ(Run({"long.afm", "-v", "x"}), 0) << TerminalText();
  EXPECT_EQ(TerminalText(),
            "Here is the line for psfonts.map:\nlong Test-Roman\n"
            "Coding scheme too long; shortening to 39 characters.\n% LIGKERN ff l =: ffl ;\n^\n");
  EXPECT_NE(Read("x.vpl").find("(CODINGSCHEME " + (scheme + " + TeX text").substr(0, 39) + ")\n"),
            std::string::npos);
}

TEST_F(AFM2TFMOutput, SlantOfAnItalicFontInTheVPL) {
  Write("it.afm", AFM({"ItalicAngle -12", Char(65, 600, "A", 0, 0, 600, 700)}));
  ASSERT_EQ(Run({"it.afm", "-v", "it.vpl"}), 0) << TerminalText();
  // The tangent of 12 degrees is 0.212557 to six places, and a font without a space gets a space
  // of 500 units.
  EXPECT_NE(Read("it.vpl").find("(FONTDIMEN\n   (SLANT R 0.212557)\n   (SPACE D 500)\n"),
            std::string::npos);
}

// A font with upper- and lower-case letters for small capitals.
const std::string kCaps =
    AFM({Char(65, 600, "A", 10, 0, 590, 700), Char(86, 620, "V", 5, -10, 640, 700),
         Char(97, 450, "a", 20, -5, 440, 460, " L v A ;"), Char(118, 480, "v", 5, 0, 475, 450),
         Char(83, 500, "S", 30, -15, 470, 710), Char(251, 520, "germandbls", 10, -10, 500, 720),
         Char(245, 260, "dotlessi", 20, 0, 240, 450), Char(73, 300, "I", 20, 0, 280, 700),
         "KPX A V -80", "KPX V a -30"});

TEST_F(AFM2TFMOutput, SmallCapsMakeLowerCaseFromUpperCase) {
  Write("caps.afm", kCaps);
  ASSERT_EQ(Run({"caps.afm", "-V", "caps.vpl"}), 0) << TerminalText();
  std::string vpl = Read("caps.vpl");
  // Without -c the small capitals are 0.8 of the full size, so the second font is loaded at 800 of
  // 1000 units.
  EXPECT_NE(vpl.find("(MAPFONT D 1\n   (FONTNAME caps)\n   (FONTAT D 800)\n   )\n"),
            std::string::npos)
      << vpl;
  // A kerns with V in full and with v scaled; the small-caps a takes A's
  // kerns for the codes of v only and has no ligature; no kern goes to a
  // small-caps letter (V's to a).
  EXPECT_NE(vpl.find("(LIGTABLE\n"
                     "   (LABEL C A)\n   (KRN C V R -80)\n   (KRN C v R -64.0)\n   (STOP)\n"
                     "   (LABEL C a)\n   (KRN C v R -64.0)\n   (STOP)\n   )\n"),
            std::string::npos)
      << vpl;
  // The small-caps a is the raw A scaled: width 600 * 0.8 = 480 and height 700 * 0.8 = 560. The
  // figures of the font's own a, 450 and 460, are not used.
  EXPECT_NE(vpl.find("(CHARACTER C a\n   (CHARWD R 480.0)\n   (CHARHT R 560.0)\n   (MAP\n"
                     "      (SELECTFONT D 1)\n      (SETCHAR O 101)\n      )\n   )\n"),
            std::string::npos)
      << vpl;
  // germandbls is two S; dotlessi is I.
  EXPECT_NE(
      vpl.find("(CHARACTER O 31 (comment germandbls)\n   (CHARWD R 800.0)\n   (CHARHT R 568.0)\n"
               "   (CHARDP R 12.0)\n   (MAP\n      (SELECTFONT D 1)\n      (SETCHAR O 123)\n"
               "      (SETCHAR O 123)\n      )\n   )\n"),
      std::string::npos)
      << vpl;
  EXPECT_NE(
      vpl.find(
          "(CHARACTER O 20 (comment dotlessi)\n   (CHARWD R 240.0)\n   (CHARHT R 560.0)\n   (MAP\n"
          "      (SELECTFONT D 1)\n      (SETCHAR O 111)\n"),
      std::string::npos)
      << vpl;
  // The upper-case letters stay as they are.
  EXPECT_NE(vpl.find("(CHARACTER C A\n   (CHARWD R 600)\n   (CHARHT R 700)\n   )\n"),
            std::string::npos)
      << vpl;

  // A plain VPL keeps a's ligature; another size comes with -c.
  ASSERT_EQ(Run({"caps.afm", "-v", "caps.vpl"}), 0) << TerminalText();
  EXPECT_NE(Read("caps.vpl").find("(LABEL C a)\n   (LIG C v O 101)\n   (STOP)\n"),
            std::string::npos);
  // The size given with -c replaces 0.8 both in the font's loading size and in the dimensions: 600
  // * 0.7 = 420.
  ASSERT_EQ(Run({"caps.afm", "-c", "0.7", "-V", "caps.vpl"}), 0) << TerminalText();
  EXPECT_NE(Read("caps.vpl").find("(FONTAT D 700)"), std::string::npos);
  EXPECT_NE(Read("caps.vpl").find("(CHARACTER C a\n   (CHARWD R 420.0)\n"), std::string::npos);
}

TEST_F(AFM2TFMOutput, WithoutSTheGermandblsStaysItself) {
  std::string noS = kCaps;
  // Cuts out the whole line of S, from its own "C 83 " up to the start of the next character's
  // line, so germandbls must follow S directly in kCaps.
  noS.erase(noS.find("C 83 "), noS.find("C 251 ") - noS.find("C 83 "));
  Write("caps.afm", noS);
  ASSERT_EQ(Run({"caps.afm", "-V", "caps.vpl"}), 0) << TerminalText();
  // With no S to double, the glyph keeps its full-size width of 520 and its raw code 251, O 373.
  // The MAP has no SELECTFONT, so the character comes from the first font.
  EXPECT_NE(Read("caps.vpl")
                .find("(CHARACTER O 31 (comment germandbls)\n   (CHARWD R 520)\n   (CHARHT R 720)\n"
                      "   (CHARDP R 10)\n   (MAP\n      (SETCHAR O 373)\n      )\n   )\n"),
            std::string::npos)
      << Read("caps.vpl");
}

}  // namespace
