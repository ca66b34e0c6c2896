// VPtoVF: the packets it builds from MAP lists, byte for byte, the VF
// file around them, and its messages.
#include "fontutils/VPtoVF.h"

#include <filesystem>

#include "tests/fontutils/ConverterTest.h"
#include "tests/util/VirtualFont.h"

namespace {

using FontTest::ConverterTest;
using FontTest::ParseVF;
using FontTest::VFContents;
using TestUtil::TerminalText;

using Vec = std::vector<uint8_t>;

// Each test writes a small property list into the fixture's folder, runs the converter there and
// compares the parsed VF file, raw bytes or terminal text. Tests that need files already in place,
// or expect no VF file, call RunVPtoVF themselves instead of going through Build or Packet.
class VPtoVFTest : public ConverterTest {
 protected:
  // Compiles a virtual property list; answers the VF file's contents.
  VFContents Build(const std::string& vpl) {
    // Clearing first ties TerminalText to the latest Build, so messages have to be read before the
    // next one.
    TestUtil::ClearTerminal();
    Write("font.vpl", vpl);
    // A fresh font each time: after input errors an earlier one would stay.
    for (const char* earlier : {"font.vf", "font.tfm"}) std::filesystem::remove(Path(earlier));
    VPtoVF::RunVPtoVF("font.vpl", dir.vol(), dir.dir(), options);
    return ParseVF(Bytes_("font.vf"));
  }
  Vec Bytes_(const std::string& name) { return ConverterTest::Bytes(name); }
  // The packet of character A for a MAP list, after `fonts` MAPFONTs.
  Vec Packet(const std::string& map, int fonts = 1) {
    std::string vpl;
    for (int f = 0; f < fonts; ++f)
      vpl += "(MAPFONT D " + std::to_string(f) + " (FONTNAME base))\n";
    VFContents vf = Build(vpl + "(CHARACTER C A (CHARWD R 0.5) (MAP\n" + map + "\n))\n");
    // An absent character and an empty packet both come back as an empty vector, so an expected
    // Vec{} does not tell them apart.
    return vf.packets.count('A') ? vf.packets['A'].bytes : Vec{};
  }
  std::string Special(int n) { return "(SPECIAL " + std::string(size_t(n), 'x') + ")"; }
};

// In a move 1.0 is 2^20, or 0x100000, and takes three bytes. The first horizontal amount goes out
// as w (148 to 151 by length) and a second one as x (153 to 156); repeating them costs the single
// byte 147 or 152. A third amount falls back to a plain right, 145 with three bytes. Vertical
// moves use y, z and down in the same way.
TEST_F(VPtoVFTest, MovesUseTheRegistersAndTheFewestBytes) {
  struct Case {
    const char* map;
    // 0.0001 rounds to 105 units and fits one byte, while 100.0 is 0x06400000 and needs four.
    // Inside a PUSH the registers start afresh, so the same 1.0 is spelled out again; after the
    // POP the outer w is back and 147 is enough.
    Vec bytes;
  } cases[] = {
      {"(MOVERIGHT R 1.0)(MOVERIGHT R 1.0)(MOVERIGHT R 1.0)", {150, 0x10, 0, 0, 147, 147}},
      {"(MOVERIGHT R 1.0)(MOVERIGHT R 2.0)(MOVERIGHT R 1.0)(MOVERIGHT R 2.0)(MOVERIGHT R 3.0)",
       {150, 0x10, 0, 0, 155, 0x20, 0, 0, 147, 152, 145, 0x30, 0, 0}},
      {"(MOVELEFT R 0.5)", {150, 0xF8, 0, 0}},
      {"(MOVERIGHT R 0.0)", {148, 0}},
      {"(MOVERIGHT R 0.0001)", {148, 105}},
      {"(MOVERIGHT R 1.0)(PUSH)(MOVERIGHT R 1.0)(POP)(MOVERIGHT R 1.0)",
       {150, 0x10, 0, 0, 141, 150, 0x10, 0, 0, 142, 147}},
      {"(MOVEDOWN R 1.0)(MOVEUP R 1.0)(MOVEDOWN R 1.0)(MOVEUP R 1.0)(MOVEDOWN R 0.5)",
       {164, 0x10, 0, 0, 169, 0xF0, 0, 0, 161, 166, 159, 0x08, 0, 0}},
      {"(MOVERIGHT R 100.0)", {151, 0x06, 0x40, 0, 0}},
      {"(MOVERIGHT R 0.1)(MOVERIGHT R 0.2)(MOVERIGHT R -7.0)",
       {150, 0x01, 0x99, 0x9A, 155, 0x03, 0x33, 0x33, 145, 0x90, 0, 0}},
      {"(SETRULE R 1.0 R -0.5)", {132, 0, 0x10, 0, 0, 0xFF, 0xF8, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Packet(c.map), c.bytes) << c.map << "\n" << TerminalText();
}

TEST_F(VPtoVFTest, CharactersAndFonts) {
  // Codes up to 127 are their own opcode. Code 128 needs set1, whose opcode is also 128, hence the
  // two equal bytes.
  EXPECT_EQ(Packet("(SETCHAR O 177)(SETCHAR O 200)(SETCHAR C A)"), (Vec{127, 128, 128, 65}));
  // Fonts 0 to 63 have one-byte opcodes from 171, so 63 gives 234. Font 64 needs 235 and a number
  // byte, which is why 65 fonts are defined.
  EXPECT_EQ(Packet("(SELECTFONT D 63)(SETCHAR C A)(SELECTFONT D 64)(SETCHAR C B)", 65),
            (Vec{234, 65, 235, 64, 66}));
  EXPECT_EQ(Packet("(SELECTFONT D 0)(SELECTFONT H 1)", 2), (Vec{171, 172}));
  // Font 5 has no MAPFONT, so neither the selection nor the character after it leaves a byte.
  EXPECT_EQ(Packet("(SELECTFONT D 5)(SETCHAR C A)", 1), Vec{});
  std::string t = TerminalText();
  EXPECT_NE(t.find("Undefined MAPFONT cannot be selected (line 3)."), std::string::npos) << t;
  EXPECT_NE(t.find("Character cannot be typeset in undefined font (line 3)."), std::string::npos);
  EXPECT_NE(t.find("Junk after property value will be ignored (line 3)."), std::string::npos);
}

TEST_F(VPtoVFTest, PushesArePairedWithinAMap) {
  EXPECT_EQ(Packet("(PUSH)(PUSH)(MOVERIGHT R 1.0)"), (Vec{141, 141, 150, 0x10, 0, 0, 142, 142}));
  std::string t = TerminalText();
  size_t first = t.find("Missing POP supplied");
  ASSERT_NE(first, std::string::npos);
  // Searching from one past the first hit demands a message for each of the two open pushes.
  EXPECT_NE(t.find("Missing POP supplied", first + 1), std::string::npos);

  std::string pushes;
  for (int k = 0; k < 101; ++k) pushes += "(PUSH)";
  Vec p = Packet(pushes);
  // The stack holds 100 levels: the 101st PUSH leaves no byte, and 100 pushes with their supplied
  // POPs make 200.
  EXPECT_EQ(p.size(), 200u);
  EXPECT_NE(TerminalText().find("Don't push so much---stack is full!"), std::string::npos);

  EXPECT_EQ(Packet("(POP)"), Vec{});
  EXPECT_NE(TerminalText().find("Empty stack cannot be popped"), std::string::npos);
}

TEST_F(VPtoVFTest, SpecialsOfOneAndFourLengthBytes) {
  // xxx1 (239) has a one-byte length, so 255 is its limit: 1 + 1 + 255 = 257 bytes. One character
  // more needs xxx4 (242) with a four-byte length: 1 + 4 + 256 = 261.
  Vec p = Packet(Special(255));
  ASSERT_EQ(p.size(), 257u);
  EXPECT_EQ(p[0], 239);
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[2], 'x');
  p = Packet(Special(256));
  ASSERT_EQ(p.size(), 261u);
  EXPECT_EQ((Vec(p.begin(), p.begin() + 6)), (Vec{242, 0, 0, 1, 0, 'x'}));
  EXPECT_EQ(Packet("(SPECIALHEX 4142 43)"), (Vec{239, 3, 0x41, 0x42, 0x43}));
  // An odd count of hex digits is filled up with a zero, so abc gives AB C0.
  EXPECT_EQ(Packet("(SPECIALHEX abc)"), (Vec{239, 2, 0xAB, 0xC0}));
  // Leading blanks are dropped, and the line end with its indentation becomes one space. Balanced
  // parentheses and the space before the closing one belong to the text, which makes ten bytes.
  EXPECT_EQ(Packet("(SPECIAL  a (b) c\n   d )"),
            (Vec{239, 10, 'a', ' ', '(', 'b', ')', ' ', 'c', ' ', 'd', ' '}));
}

// A short packet has a length byte of at most 241, since 242 marks the long form, and a three-byte
// width that cannot be negative. The width of D lies just under 16, where that range ends.
TEST_F(VPtoVFTest, ShortAndLongPacketForms) {
  // An xxx1 special of k bytes makes a packet of k + 2 bytes.
  VFContents vf = Build(
      "(MAPFONT D 0 (FONTNAME base))\n"
      "(CHARACTER C A (CHARWD R 0.5) (MAP " +
      Special(239) +
      "))\n"
      "(CHARACTER C B (CHARWD R 0.5) (MAP " +
      Special(240) +
      "))\n"
      "(CHARACTER C C (CHARWD R -0.5) (MAP))\n"
      "(CHARACTER C D (CHARWD R 15.999999))\n"
      "(CHARACTER O 310 (CHARWD R 0.25))\n");
  EXPECT_FALSE(vf.packets['A'].longform);
  EXPECT_EQ(vf.packets['A'].bytes.size(), 241u);
  EXPECT_TRUE(vf.packets['B'].longform);
  EXPECT_EQ(vf.packets['B'].bytes.size(), 242u);
  EXPECT_TRUE(vf.packets['C'].longform);  // a negative width
  EXPECT_EQ(vf.packets['C'].width, -(1 << 19));
  EXPECT_TRUE(vf.packets['C'].bytes.empty());
  EXPECT_FALSE(vf.packets['D'].longform);
  // Without a MAP list a character sets itself, whereas the empty list of C gives an empty packet.
  EXPECT_EQ(vf.packets['D'].bytes, Vec{'D'});
  EXPECT_EQ(vf.packets[0310].bytes, (Vec{128, 0310}));
  EXPECT_EQ(Bytes_("font.vf").size() % 4, 0u);
  EXPECT_GE(vf.postamble, 1u);
  EXPECT_LE(vf.postamble, 4u);
}

TEST_F(VPtoVFTest, WithoutMapfontsEachCharacterSetsItself) {
  VFContents vf = Build("(CHARACTER C A (CHARWD R 0.5))(CHARACTER O 200 (CHARWD R 0.5))");
  EXPECT_EQ(vf.fonts, 0);
  EXPECT_EQ(vf.packets['A'].bytes, Vec{65});
  EXPECT_EQ(vf.packets[0200].bytes, (Vec{128, 128}));
  EXPECT_EQ(TerminalText(),
            "This is VPtoVF, version 1.5\nInput file: font.vpl\nOutput TFM file: font.tfm\n"
            "Output VF file: font.vf\n");
}

TEST_F(VPtoVFTest, FourByteValuesInDecimal) {
  struct Case {
    const char* value;
    uint32_t checksum;
    const char* message;
  } cases[] = {{"D 4294967295", 0xFFFFFFFF, ""},
               {"D 4294967296", 0, "Sorry, the maximum decimal value is D 4294967295"},
               {"O 777", 0777, ""},
               {"H 1FF", 0x1FF, ""},
               {"R 1", 0, "Decimal (\"D\"), octal (\"O\"), or hex (\"H\") value needed here"}};
  for (const Case& c : cases) {
    Build(std::string("(CHECKSUM ") + c.value + ")(CHARACTER C A (CHARWD R 0.5))");
    // The checksum is the first header word, behind twelve two-byte sizes, hence offset 24.
    EXPECT_EQ(uint32_t(FontTest::Word(Bytes_("font.tfm"), 24)), c.checksum) << c.value;
    std::string t = TerminalText();
    // 21 is the length of the line searched for, newline included.
    std::string after = t.substr(t.find("Input file: font.vpl\n") + 21);
    EXPECT_EQ(after.substr(0, std::string(c.message).size()), c.message) << c.value;
    // An empty message matches any text in the check above, so this one makes sure that a good
    // value leads straight to the output lines and a bad one does not.
    EXPECT_EQ(after.substr(0, 6) == "Output", *c.message == 0) << c.value;
  }
}

TEST_F(VPtoVFTest, TitlesAndNames) {
  VFContents vf = Build(
      "(VTITLE   A (b) c  )(MAPFONT D 7 (FONTNAME x))(MAPFONT D 3 (FONTAREA y))"
      "(MAPFONT H 7 (FONTAT R 2.0))");
  EXPECT_EQ(vf.title, "A (b) c  ");
  // H 7 and D 7 are the same number, so three lists make two fonts.
  EXPECT_EQ(vf.fonts, 2);
  Vec v = Bytes_("font.vf");
  std::string text(v.begin(), v.end());
  // A font definition ends with the area length, the name length and both texts. Font 3 has the
  // area y and, lacking a FONTNAME, the four-letter name NULL.
  EXPECT_NE(text.find("\x01x"), std::string::npos);
  EXPECT_NE(text.find(std::string("\x01\x04yNULL")), std::string::npos);
  vf = Build("(VTITLE " + std::string(256, 't') + ")");
  EXPECT_EQ(vf.title.size(), 255u);
  EXPECT_NE(TerminalText().find("VTITLE clipped to 255 characters"), std::string::npos);
}

TEST_F(VPtoVFTest, DesignUnitsConvertMovesAndWidths) {
  VFContents vf = Build(
      "(DESIGNUNITS R 1000)(MAPFONT D 0 (FONTAT R 1000))"
      "(CHARACTER C A (CHARWD R 500) (MAP (MOVERIGHT R 500)))");
  // 500 of 1000 units is 0.5, or 2^19, which the packet holds as 08 00 00.
  EXPECT_EQ(vf.packets['A'].width, 1 << 19);
  EXPECT_EQ(vf.packets['A'].bytes, (Vec{150, 0x08, 0, 0}));
  Build("(MAPFONT D 0 (FONTAT R 1.0))(DESIGNUNITS R 1000)");
  EXPECT_NE(TerminalText().find("Sorry, it's too late to change the design units"),
            std::string::npos);
}

TEST_F(VPtoVFTest, NeverOverwritesTheTfmOfALocalFont) {
  // The output of font.vpl is font.tfm, which is also the metrics file of the font it maps to.
  Write("font.tfm", "precious");
  Write("font.vpl", "(MAPFONT D 0 (FONTNAME font))(CHARACTER C A (MAP (SETCHAR C A)))");
  VPtoVF::RunVPtoVF("font.vpl", dir.vol(), dir.dir(), options);
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_EQ(Read("font.tfm"), "precious");
  EXPECT_FALSE(Exists("font.vf"));
  EXPECT_NE(TerminalText().find("The local font font is this virtual font itself;\n"
                                "I won't overwrite its TFM file font.tfm\n"),
            std::string::npos)
      << TerminalText();
}

TEST_F(VPtoVFTest, NamesOfTheOutputs) {
  Write("a.pl", "(CHARACTER C A)");
  VPtoVF::RunVPtoVF("a.pl", dir.vol(), dir.dir(), options);
  // The ending .pl is kept and the new one added, unlike .vpl, which is replaced.
  EXPECT_TRUE(Exists("a.pl.tfm"));
  EXPECT_TRUE(Exists("a.pl.vf"));
  Write("font", "(CHARACTER C A)");
  VPtoVF::RunVPtoVF("font", dir.vol(), dir.dir(), options);
  EXPECT_TRUE(Exists("font.tfm"));
  EXPECT_TRUE(Exists("font.vf"));
}

// When the VF file cannot be made, the TFM file already announced stays.
TEST_F(VPtoVFTest, TheTFMFileStaysWhenTheVFFileCannotBeMade) {
  // A folder with the output's name makes its creation fail whatever the user's permissions are.
  std::filesystem::create_directory(Path("font.vf"));
  Write("font.vpl", "(CHARACTER C A (CHARWD R 0.5))");
  VPtoVF::RunVPtoVF("font.vpl", dir.vol(), dir.dir(), options);
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_NE(TerminalText().find("Output TFM file: font.tfm\nCould not create VF file: font.vf (Is a directory)\n"),
            std::string::npos)
      << TerminalText();
  EXPECT_EQ(TerminalText().find("No font.tfm was written"), std::string::npos) << TerminalText();
  EXPECT_TRUE(TerminalText().ends_with("No font.vf was written.\n")) << TerminalText();
  ASSERT_TRUE(Exists("font.tfm"));
  // The size fields alone fill 24 bytes, so a larger file has contents behind them.
  EXPECT_GT(Bytes_("font.tfm").size(), 24u);
}

TEST_F(VPtoVFTest, MissingInput) {
  VPtoVF::RunVPtoVF("none.vpl", dir.vol(), dir.dir(), options);
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_EQ(TerminalText(), "This is VPtoVF, version 1.5\nCould not open VPL file: none.vpl\n"
                            "No none.tfm was written.\nNo none.vf was written.\n");
}

}  // namespace

namespace {

TEST_F(VPtoVFTest, CancelInThePacketLoopKeepsTheEarlierFiles) {
  // The TFM file is written whole before the packets, but neither file
  // replaces the earlier pair unless both are complete.
  Write("font.tfm", "earlier tfm");
  Write("font.vf", "earlier vf");
  // The flag is raised only while the VF file is open, which puts the cancel after the TFM file
  // has been written.
  LowLevel::EventProc = [] {
    if (Common::vfopen) LowLevel::interrupted = true;
  };
  Platform::AdvanceTicks(10);
  Write("font.vpl", "(CHARACTER C A (CHARWD R 0.5))(CHARACTER C B (CHARWD R 0.5))");
  VPtoVF::RunVPtoVF("font.vpl", dir.vol(), dir.dir(), options);
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_NE(TerminalText().find("Output VF file: font.vf\n\n*** CANCELLED ***\n"),
            std::string::npos)
      << TerminalText();
  EXPECT_EQ(Read("font.tfm"), "earlier tfm");
  EXPECT_EQ(Read("font.vf"), "earlier vf");
}

}  // namespace
