// VFtoVP on VF files written byte by byte: the MAP lists it writes, its
// messages about bad packets, the files it refuses, and where it finds
// the TFM files of local fonts.
#include "fontutils/VFtoVP.h"

#include <sstream>

#include "tests/fontutils/ConverterTest.h"
#include "tests/fontutils/ToolFixture.h"
#include "tests/util/VirtualFont.h"

namespace {

using FontTest::ConverterTest;
using FontTest::VFBuilder;
using TestUtil::TerminalText;

using Vec = std::vector<uint8_t>;
constexpr int32_t kHalf = 1 << 19;

// The last line of the terminal.
// The last message of a run that failed, before the closing line that
// says that no VPL file was written.
std::string LastLine() {
  std::string t = TerminalText();
  const std::string unwritten = "\nNo font.vpl was written.\n";
  if (t.ends_with(unwritten)) t.resize(t.size() - unwritten.size() + 1);
  if (!t.empty() && t.back() == '\n') t.pop_back();
  return t.substr(t.rfind('\n') + 1);
}

class VFtoVPTest : public ConverterTest {
 protected:
  void SetUp() override {
    ConverterTest::SetUp();
    Write("base.tfm", TestUtil::ReadFile(TestUtil::BuildFixturePath("base.tfm")));
    tfm = Compile(
        "(CHARACTER C A (CHARWD R 0.5))(CHARACTER C B (CHARWD R 0.5))"
        "(CHARACTER C C (CHARWD R 0.5))(CHARACTER C D (CHARWD R 0.5))");
    std::filesystem::remove(Path("font.pl"));
  }
  // A VF file of one local font "base" and the given packets of A, B, ...
  VFBuilder WithPackets(const std::vector<Vec>& packets) {
    VFBuilder v;
    v.Pre("", tfm);
    v.FontDef(0, "base");
    for (size_t k = 0; k < packets.size(); ++k) v.Short(int('A' + k), kHalf, packets[k]);
    v.Post();
    return v;
  }
  std::string List(const VFBuilder& v) {
    // A run that failed leaves the cancel flag set, as the shells expect
    // before they start the next run; the next listing starts clear, or
    // its first poll (sooner on a loaded machine) would cancel it.
    LowLevel::interrupted = false;
    TestUtil::ClearTerminal();
    std::filesystem::remove(Path("font.vpl"));
    Write("font.vf", std::string(v.bytes.begin(), v.bytes.end()));
    VFtoVP::RunVFtoVP("font.vf", dir.vol(), dir.dir(), options);
    return Exists("font.vpl") ? Read("font.vpl") : "";
  }
  // The MAP list of a character in a VPL text.
  static std::string Map(const std::string& vpl, char c) {
    size_t p = vpl.find(std::string("(CHARACTER C ") + c);
    if (p == std::string::npos) return "";
    size_t m = vpl.find("   (MAP\n", p);
    size_t e = vpl.find("\n   )\n", m);
    return m == std::string::npos ? "" : vpl.substr(m, e - m + 1);
  }
  std::vector<uint8_t> tfm;
};

TEST_F(VFtoVPTest, MapListsOfPackets) {
  std::string vpl = List(WithPackets({
      {65, 134, 0, 66, 141, 171, 150, 0x10, 0, 0, 147},  // A, put2 B, push, font 0, w3, w0
      {132, 0, 0x10, 0, 0, 255, 0xF8, 0, 0, 137, 0, 0, 0, 1, 0, 0, 0, 2},  // rules
      {239, 4, 1, 2, 3, 4, 239, 3, 'a', '(', ')', 157, 0xFF},              // specials, down1
  }));
  EXPECT_FALSE(LowLevel::interrupted) << TerminalText();
  EXPECT_EQ(Map(vpl, 'A'),
            "   (MAP\n"
            "      (SETCHAR C A)\n"
            "      (PUSH)(SETCHAR C B)(POP)\n"
            "      (PUSH)\n"
            "      (SELECTFONT D 0)\n"
            "      (MOVERIGHT R 1.0)\n"
            "      (MOVERIGHT R 1.0)\n"
            "      (POP))\n");
  EXPECT_EQ(Map(vpl, 'B'),
            "   (MAP\n"
            "      (SETRULE R 1.0 R -0.5)\n"
            "      (PUSH)(SETRULE R 0.000001 R 0.000002)(POP)\n"
            "      )\n");
  EXPECT_EQ(Map(vpl, 'C'),
            "   (MAP\n"
            "      (SPECIALHEX  01020304)\n"
            "      (SPECIAL a())\n"
            "      (MOVEDOWN R -0.000001)\n"
            "      )\n");
  EXPECT_NE(TerminalText().find("Bad VF file: More pushes than pops!\n"), std::string::npos);
  EXPECT_NE(vpl.find("(VTITLE )\n"), std::string::npos);
  EXPECT_NE(vpl.find("(MAPFONT D 0\n   (FONTNAME base)\n   (FONTCHECKSUM O "), std::string::npos)
      << vpl;
}

TEST_F(VFtoVPTest, LongSpecialsAreWrittenInHex) {
  Vec printable = {239, 65};
  for (int k = 0; k < 65; ++k) printable.push_back('p');
  Vec hex32 = {239, 32};
  for (int k = 0; k < 32; ++k) hex32.push_back(uint8_t(k));
  std::string vpl = List(WithPackets({printable, hex32}));
  std::string a = Map(vpl, 'A');
  EXPECT_EQ(a.substr(0, 26), "   (MAP\n      (SPECIALHEX ") << a;
  EXPECT_NE(a.find(" 70707070 70707070\n         70707070"), std::string::npos) << a;
  EXPECT_EQ(Map(vpl, 'B'),
            "   (MAP\n"
            "      (SPECIALHEX \n"
            "         00010203 04050607 08090A0B 0C0D0E0F 10111213 14151617 18191A1B 1C1D1E1F)\n"
            "      )\n");
}

TEST_F(VFtoVPTest, BadPacketsAreReported) {
  std::string vpl = List(WithPackets({
      {141, 141, 141, 141, 142, 142},  // A: more pushes than pops
      {176, 65},                       // B: an undeclared font
      {146, 1, 0, 0, 0, 142, 139},     // C: oversize, pop, bop
  }));
  EXPECT_FALSE(LowLevel::interrupted);
  EXPECT_EQ(Map(vpl, 'A'),
            "   (MAP\n      (PUSH)\n      (PUSH)\n      (PUSH)\n      (PUSH)\n      (POP)\n"
            "      (POP)\n      (POP)(POP))\n");
  EXPECT_EQ(Map(vpl, 'C'), "   (MAP\n      (MOVERIGHT R 0.0)\n      )\n");
  EXPECT_EQ(Map(vpl, 'D'), "");
  std::string t = TerminalText();
  for (const char* msg :
       {"Bad VF file: More pushes than pops!\n", "Bad VF file: Undeclared font selected\n",
        "Bad VF file: Character 65 in undeclared font will be ignored\n",
        "Bad VF file: Oversize dimension has been reset to zero.\n",
        "Bad VF file: More pops than pushes!\n",
        "Bad VF file: Illegal DVI code 139 will be ignored\n",
        "Bad VF file: Missing packet for character 68\n"})
    EXPECT_NE(t.find(msg), std::string::npos) << msg << t;
  EXPECT_EQ(vpl.substr(vpl.size() - 71),
            "(COMMENT THE TFM AND/OR VF FILE WAS BAD, SO THE DATA HAS BEEN CHANGED!)");
}

// Packets that break the rules of a packet: each command that has no
// place there is left out with its message and the listing goes on with
// the byte after it; an operand that the packet's end cuts short is taken
// from the bytes that remain, after "Packet ended prematurely".
TEST_F(VFtoVPTest, OddPacketsListWhatTheyCan) {
  struct Case {
    const char* what;
    Vec packet;
    const char* map;  // the lines of the MAP of A between "(MAP" and its end
    std::vector<std::string> messages;
  };
  const std::string ended = "Packet ended prematurely";
  const Case cases[] = {
      {"set3 cut", {'A', 130, 0, 'B'}, "(SETCHAR C A)\n(SETCHAR C B)\n", {ended}},
      {"set1 at the end", {128}, "", {ended, "Character 0 in font 0 will be ignored"}},
      {"put4 cut: four bytes are signed", {136, 0xFF, 0xFF}, "", {ended, "Character -1 in font 0 will be ignored"}},
      {"rule's width cut", {132, 0, 0x10, 0, 0, 0xFF}, "(SETRULE R 1.0 R -0.000001)\n", {ended}},
      {"rule's height cut", {137, 1, 0, 0}, "(PUSH)(SETRULE R 0.0625 R 0.0)(POP)\n", {ended, ended}},
      {"right3 cut", {145, 0xFF, 0xFF}, "(MOVERIGHT R -0.000001)\n", {ended}},
      {"w2 cut", {'A', 149, 0x80}, "(SETCHAR C A)\n(MOVERIGHT R -0.000122)\n", {ended}},
      {"z4 cut", {170, 1, 0, 0}, "(MOVEDOWN R 0.0625)\n", {ended}},
      {"fnt2 cut", {236, 0}, "(SELECTFONT D 0)\n", {ended}},
      {"special longer than the packet",
       {239, 5, 'h', 'i'},
       "(SPECIAL hi)\n",
       {"Special command truncated to packet length"}},
      {"special's length cut", {240, 3}, "(SPECIAL )\n", {ended, "Special command truncated to packet length"}},
      {"special of negative length", {242, 0xFF, 0xFF, 0xFF, 0xFF, 'A'}, "(SETCHAR C A)\n",
       {"String of negative length!"}},
      {"commands without a place",
       {139, 140, 243, 'A', 247, 250},
       "(SETCHAR C A)\n",
       {"Illegal DVI code 139 will be ignored", "Illegal DVI code 140 will be ignored",
        "Illegal DVI code 243 will be ignored", "Illegal DVI code 247 will be ignored",
        "Illegal DVI code 250 will be ignored"}},
      {"characters not in the font",
       {'E', 128, 255, 131, 0xFF, 0xFF, 0xFF, 0xFE, 'B'},
       "(SETCHAR C B)\n",
       {"Character 69 in font 0 will be ignored", "Character 255 in font 0 will be ignored",
        "Character -2 in font 0 will be ignored"}},
      {"more pops than pushes", {142, 141, 142, 142}, "(PUSH)\n(POP)\n",
       {"More pops than pushes!", "More pops than pushes!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestUtil::ResetSupport();
    std::string vpl = List(WithPackets({c.packet}));
    EXPECT_FALSE(LowLevel::interrupted) << TerminalText();
    std::string map = "   (MAP\n";
    for (size_t at = 0, end; (end = std::string_view(c.map).find('\n', at)) != std::string_view::npos; at = end + 1)
      map += "      " + std::string(c.map + at, c.map + end) + "\n";
    EXPECT_EQ(Map(vpl, 'A'), map + "      )\n");
    std::vector<std::string> messages;
    std::istringstream lines(TerminalText());
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Bad VF file: ", 0) == 0 && line.find("Missing packet") == std::string::npos)
        messages.push_back(line.substr(13));
    EXPECT_EQ(messages, c.messages);
  }

  // A push too many ends the run without a property list, and says so
  // after the output line that named it; the listing up to the stop is
  // kept under its own name.
  TestUtil::ResetSupport();
  List(WithPackets({Vec(101, 141)}));
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_FALSE(Exists("font.vpl"));
  EXPECT_NE(TerminalText().find("Output file: font.vpl\n"), std::string::npos);
  EXPECT_TRUE(TerminalText().ends_with("Stack overflow!\nNo font.vpl was written.\n"
                                       "The listing up to the stop is in font.vpl.stopped.\n"))
      << TerminalText();
  std::string partial = Read("font.vpl.stopped");
  EXPECT_NE(partial.find("(CHARACTER C A"), std::string::npos) << partial;
  EXPECT_NE(partial.find("(PUSH)"), std::string::npos) << partial;
}

TEST_F(VFtoVPTest, AbortsEndTheRunWithoutAPropertyList) {
  struct Case {
    const char* what;
    std::function<void(VFBuilder&)> make;
    const char* message;
  };
  const Case cases[] = {
      {"first byte", [&](VFBuilder& v) { v.Byte(248); }, "The first byte isn't `pre'!"},
      {"version",
       [&](VFBuilder& v) {
         v.Byte(247);
         v.Byte(201);
       },
       "Wrong VF version number in second byte!"},
      {"too many fonts",
       [&](VFBuilder& v) {
         v.Pre("", tfm);
         for (int f = 0; f <= 300; ++f) v.FontDef(f % 256, "base");
       },
       "I can't handle that many fonts!"},
      {"long name",
       [&](VFBuilder& v) {
         v.Pre("", tfm);
         v.FontDef(0, std::string(46, 'n'));
       },
       "Font name too long for me!"},
      {"negative length",
       [&](VFBuilder& v) {
         v.Pre("", tfm);
         v.Byte(242);
         v.Num(-1, 4);
         v.Num('A', 4);
         v.Num(kHalf, 4);
       },
       "Negative packet length!"},
      {"missing character",
       [&](VFBuilder& v) {
         v.Pre("", tfm);
         v.Byte(242);
         v.Num(0, 4);
         v.Num('A' + 65536, 4);
         v.Num(kHalf, 4);
       },
       "Character 65601 does not exist!"},
      {"font after packet",
       [&](VFBuilder& v) {
         v.Pre("", tfm);
         v.Short('A', kHalf, {});
         v.FontDef(0, "base");
       },
       "Illegal byte 243 at beginning of character packet!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestUtil::ResetSupport();
    VFBuilder v;
    c.make(v);
    v.Post();
    std::string vpl = List(v);
    EXPECT_TRUE(LowLevel::interrupted);
    EXPECT_FALSE(Exists("font.vpl"));
    EXPECT_NE(TerminalText().find(std::string(c.message) +
                                  "\nSorry, but I can't go on; are you sure this is a VF?\n"),
              std::string::npos)
        << TerminalText();
  }
}

// A VF file or the TFM file of a local font cut anywhere fails the run
// naming the field it ends in, where that starts and where the file ended.
TEST_F(VFtoVPTest, EndsOfFiles) {
  // pre 0 (check sum 3, design size 7), fnt_def1 11 (name at 27), packets
  // 31 and 37, post 43.
  VFBuilder v = WithPackets({{65}, {66}});
  ASSERT_EQ(v.bytes.size(), 44u);
  std::vector<std::string> vf(v.bytes.size());
  for (size_t n = 0; n < v.bytes.size(); ++n) {
    VFBuilder cut = v;
    cut.bytes.resize(n);
    TestUtil::ResetSupport();
    List(cut);
    EXPECT_TRUE(LowLevel::interrupted) << n;
    EXPECT_FALSE(Exists("font.vpl")) << n;
    vf[n] = LastLine();
  }
  const std::vector<ToolFixture::Cut> vfcuts = {
      {0, "pre at byte 0"},
      {1, "pre's identification byte at byte 1"},
      {2, "pre's comment length at byte 2"},
      {3, "pre's check sum at byte 3"},
      {10, "pre's design size at byte 7"},
      {11, "command at byte 11"},
      {12, "font definition's number at byte 12"},
      {16, "font definition's check sum at byte 13"},
      {17, "font definition's size at byte 17"},
      {24, "font definition's design size at byte 21"},
      {26, "font definition's name lengths at byte 25"},
      {29, "font definition's name at byte 27"},
      {32, "packet's character code at byte 32"},
      {35, "packet's width at byte 33"},
      {36, "packet's commands at byte 36"},
      {43, "command at byte 43"},
  };
  ToolFixture::ExpectNamed(vf, "Unexpected end to VF file! (", vfcuts, ")");

  Vec base = TestUtil::ReadBytes(Path("base.tfm"));
  const int lh = base[2] * 256 + base[3];
  const size_t charinfo = 24 + 4 * size_t(lh);
  const std::vector<ToolFixture::Cut> tfmcuts = {
      {0, "file length lf at byte 0"},
      {7, "largest code ec at byte 6"},
      {21, "extensible count ne at byte 20"},
      {25, "header at byte 24"},
      {charinfo + 5, "character information at byte " + std::to_string(charinfo + 4)},
  };
  for (const auto& c : tfmcuts) {
    Write("base.tfm", std::string(base.begin(), base.begin() + std::ptrdiff_t(c.at)));
    TestUtil::ResetSupport();
    List(v);
    EXPECT_TRUE(LowLevel::interrupted) << c.at;
    EXPECT_TRUE(TestUtil::NamesCut(LastLine(), "Unexpected end to TFM file! (" + c.field, c.at, ")"))
        << c.at << ": " << LastLine();
  }

  TestUtil::ResetSupport();
  Write("base.tfm", std::string(base.begin(), base.end()));
  v = WithPackets({{65}});
  v.Byte(7);
  List(v);
  EXPECT_FALSE(LowLevel::interrupted);
  EXPECT_NE(TerminalText().find("There's some extra junk at the end of the VF file.\n"
                                "I'll proceed as if it weren't there.\n"),
            std::string::npos);
}

TEST_F(VFtoVPTest, LocalTfmFoundThroughTheSecondFolder) {
  TestUtil::TempDir one, two;
  std::filesystem::rename(Path("base.tfm"), two.File("base.tfm"));
  options.tfmlist = {one.path() + "/", two.path() + "/"};
  std::string vpl = List(WithPackets({{65}}));
  EXPECT_FALSE(LowLevel::interrupted) << TerminalText();
  EXPECT_NE(TerminalText().find("Reading TFM file: " + two.path() + "/base.tfm\n"),
            std::string::npos)
      << TerminalText();
  options.tfmlist = {one.path() + "/"};
  List(WithPackets({{65}}));
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_NE(TerminalText().find("Could not open TFM file: " + one.path() + "/base.tfm\n"),
            std::string::npos);

  // The shipped configuration writes its folders in colon form, relative
  // to the application folder: a name tried there is reported by the
  // path it stands for, found or not.
  const int16_t vol = LowLevel::appVol;
  const int32_t appdir = LowLevel::appDir;
  KxExtras::DirOfUnixPath(two.path(), LowLevel::appVol, LowLevel::appDir);
  std::filesystem::create_directory(two.File("TFM"));
  options.tfmlist = {":TFM:"};
  List(WithPackets({{65}}));
  EXPECT_NE(TerminalText().find("Could not open TFM file: " + two.path() + "/TFM/base.tfm\n"),
            std::string::npos)
      << TerminalText();
  std::filesystem::rename(two.File("base.tfm"), two.File("TFM/base.tfm"));
  List(WithPackets({{65}}));
  EXPECT_NE(TerminalText().find("Reading TFM file: " + two.path() + "/TFM/base.tfm\n"),
            std::string::npos)
      << TerminalText();
  LowLevel::appVol = vol;
  LowLevel::appDir = appdir;
}

// VFtoVP does not follow local virtual fonts: one that leads back to the
// font (itself, or through a chain) is listed, with a warning, so that the
// listing can mend it.
TEST_F(VFtoVPTest, AVirtualFontThatLeadsBackToItselfIsListed) {
  VFBuilder v;
  v.Pre("", tfm);
  v.FontDef(0, "font");
  v.Post();
  List(v);
  EXPECT_FALSE(LowLevel::interrupted) << TerminalText();
  ASSERT_TRUE(Exists("font.vpl"));
  EXPECT_NE(Read("font.vpl").find("(MAPFONT D 0\n   (FONTNAME font)"), std::string::npos)
      << Read("font.vpl");
  EXPECT_NE(TerminalText().find("Warning: the local font font leads back to this virtual font,\n"),
            std::string::npos)
      << TerminalText();

  // Through a chain: font uses other, whose VF file uses font.
  TestUtil::ResetSupport();
  Write("other.tfm", Read("base.tfm"));
  VFBuilder other;
  other.Pre("", Bytes("other.tfm"));
  other.FontDef(0, "font");
  other.Post();
  Write("other.vf", std::string(other.bytes.begin(), other.bytes.end()));
  VFBuilder chain;
  chain.Pre("", tfm);
  chain.FontDef(0, "other");
  chain.Post();
  List(chain);
  EXPECT_FALSE(LowLevel::interrupted);
  EXPECT_NE(Read("font.vpl").find("(FONTNAME other)"), std::string::npos) << Read("font.vpl");
  EXPECT_NE(TerminalText().find("Warning: the local font other leads back to this virtual font,\n"),
            std::string::npos)
      << TerminalText();
}

TEST_F(VFtoVPTest, VerboseReportsTheFonts) {
  options.verbose = true;
  VFBuilder v;
  v.Pre("Title", tfm);
  v.FontDef(0, "base", 3 * kHalf);
  for (char c : std::string("ABCD")) v.Short(c, kHalf, {65});
  v.Post();
  List(v);
  EXPECT_NE(TerminalText().find("Title \n"), std::string::npos) << TerminalText();
  EXPECT_NE(TerminalText().find("MAPFONT 0: base at 15.00pt\n"), std::string::npos);
  EXPECT_NE(TerminalText().find("'101 '102 '103 '104.\n"), std::string::npos);
}

}  // namespace
