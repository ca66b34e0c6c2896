// afm2tfm on the URW base-35 fonts (Debian's fonts-urw-base35): the raw
// TFM file read back by TFtoPL, every font converted, and the virtual
// fonts compiled by VPtoVF. Skipped when the package is not installed.
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "fontutils/VPtoVF.h"
#include "tests/fontutils/AFM2TFMTest.h"
#include "tests/util/TestUtil.h"

namespace {

using FontTest::AFM2TFMTest;
using TestUtil::TerminalText;

// The encoded characters of an AFM file as afm2tfm keeps them: a later
// character at a code replaces an earlier one.
struct Glyph {
  // The box is kept after clamping at the baseline, so lly <= 0 <= ury holds for each stored
  // glyph: the depth is -lly and the height is ury, in thousandths of the design size.
  int width = 0, lly = 0, ury = 0;
  std::string name;
};
// Splits the AFM text into lines and each line at blanks, keeping only the "C" lines. `fixedpitch`
// is written only when the file has an IsFixedPitch line, so the caller must set its starting
// value.
std::map<int, Glyph> EncodedGlyphs(const std::string& afm, bool* fixedpitch = nullptr) {
  std::map<int, Glyph> glyphs;
  std::istringstream in(afm);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "IsFixedPitch" && fixedpitch) {
      std::string v;
      words >> v;
      *fixedpitch = v == "true";
    }
    if (key != "C") continue;
    int code, llx, urx;
    std::string semi, wx, n, b;
    Glyph g;
    // Fields are taken by position: "C 65 ; WX 722 ; N A ; B 15 0 706 674 ;" gives code 65, width
    // 722, name A, lly 0 and ury 674. The labels are read but not compared, and the semicolons
    // must stand between blanks.
    words >> code >> semi >> wx >> g.width >> semi >> n >> g.name >> semi >> b >> llx >> g.lly >>
        urx >> g.ury;
    // A shape floating above the baseline, say with lly 431, gets depth 0 instead of a negative
    // one; the next line does the same for the height of a shape wholly below it.
    g.lly = std::min(g.lly, 0);
    g.ury = std::max(g.ury, 0);
    // Characters outside the encoding carry code -1 in an AFM file and are dropped here.
    if (code >= 0 && code < 256) glyphs[code] = g;
  }
  return glyphs;
}

// AFM units as a fix-word of the design size.
int32_t Scale(int32_t v) { return (v / 1000) * (1 << 20) + ((v % 1000) * (1 << 20) + 500) / 1000; }

// The check sum by its formula: a rotating sum of the widths, and a sum
// of the names' characters times three.
uint32_t CheckSum(const std::map<int, Glyph>& glyphs) {
  // Unsigned, because both sums are meant to wrap at 32 bits. Neither restarts between glyphs, so
  // the result depends on the map's ascending order of codes.
  uint32_t s1 = 0, s2 = 0;
  for (const auto& [code, g] : glyphs) {
    // Rotate left by one bit, then mix in the width: widths 250 and 333 give 250, then 500 ^ 333 =
    // 185.
    s2 = ((s2 << 1) | (s2 >> 31)) ^ uint32_t(g.width);
    // The cast fixes the sign of bytes above 127, which plain char leaves to the platform. Names A
    // and B give 65, then 3 * 65 + 66 = 261.
    for (char c : g.name) s1 = 3 * s1 + uint32_t(int(static_cast<signed char>(c)));
  }
  // This last step is a plain shift that loses the top bit, not another rotation.
  return (s2 << 1) ^ s1;
}

// The CHARACTER lists of a property list: code -> property name -> value.
std::map<int, std::map<std::string, double>> Characters(const std::string& pl) {
  std::map<int, std::map<std::string, double>> chars;
  std::istringstream in(pl);
  std::string line;
  // -1 means that no CHARACTER list is open, so that CHAR... lines elsewhere are not taken for a
  // character's.
  int current = -1;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    line = line.substr(start);
    if (line.rfind("(CHARACTER ", 0) == 0) {
      // A code is written "C a" for a letter or digit and "O 101" in octal otherwise; the value
      // starts at index 13 in both forms, and "101" gives 65.
      current = line[11] == 'C' ? uint8_t(line[13]) : std::stoi(line.substr(13), nullptr, 8);
      // Creates the entry even if no property follows, so that the count of characters is right
      // and a width left out reads as 0.
      chars[current]["CHARWD"] = 0;
    } else if (current >= 0 && line.rfind("(CHAR", 0) == 0) {
      chars[current][line.substr(1, 6)] = FontTest::RealOf(line);
    } else if (line[0] != ')') {
      // Any other property ends the character; a closing parenthesis alone does not.
      current = -1;
    }
  }
  return chars;
}

int32_t Fix(double r) { return int32_t(std::lround(r * (1 << 20))); }

TEST_F(AFM2TFMTest, NimbusRomanWidthsHeightsAndCheckSumReadBackByTFtoPL) {
  const std::string afm = "NimbusRoman-Regular.afm";
  if (!CopyURW(afm)) KX_MISSING() << "fonts-urw-base35 is not installed";
  ASSERT_EQ(Run({afm}), 0) << TerminalText();
  EXPECT_NE(TerminalText().find(
                "Here is the line for psfonts.map:\nNimbusRoman-Regular NimbusRoman-Regular\n"),
            std::string::npos)
      << TerminalText();

  std::map<int, Glyph> glyphs = EncodedGlyphs(Read(afm));
  // Keeps the loops below from passing on an empty map, and makes begin() and rbegin() valid.
  ASSERT_GT(glyphs.size(), 100u);
  std::vector<uint8_t> tfm = Bytes("NimbusRoman-Regular.tfm");
  FontTest::TfmSizes sizes(tfm);
  // The check sum is the first header word, after the six words (24 bytes) of table sizes.
  EXPECT_EQ(uint32_t(FontTest::Word(tfm, 24)), CheckSum(glyphs));
  // A character's height and depth indices have four bits each in a TFM file, so neither table can
  // exceed 16 entries, however many values the AFM file has.
  EXPECT_LE(sizes.nh, 16);
  EXPECT_LE(sizes.nd, 16);
  EXPECT_EQ(sizes.bc, glyphs.begin()->first);
  EXPECT_EQ(sizes.ec, glyphs.rbegin()->first);
  EXPECT_EQ(sizes.nl + sizes.nk + sizes.ne, 0);

  TFtoPL("NimbusRoman-Regular.tfm");
  ASSERT_FALSE(LowLevel::interrupted) << TerminalText();
  EXPECT_EQ(TerminalText().find("Bad TFM"), std::string::npos) << TerminalText();
  auto chars = Characters(Read("NimbusRoman-Regular.pl"));
  ASSERT_EQ(chars.size(), glyphs.size());
  for (const auto& [code, g] : glyphs) {
    ASSERT_TRUE(chars.count(code)) << g.name;
    EXPECT_EQ(Fix(chars[code]["CHARWD"]), Scale(g.width)) << g.name;
  }
  // The grouping keeps the order of heights and depths, and every group
  // stays near its members.
  for (const auto& [a, ga] : glyphs)
    for (const auto& [b, gb] : glyphs) {
      // Only strictly different heights are compared, and equality is allowed in the result
      // because two of them may fall into one group.
      if (ga.ury < gb.ury) {
        EXPECT_LE(chars[a]["CHARHT"], chars[b]["CHARHT"]) << ga.name << " " << gb.name;
      }
      // lly is never positive here, so the greater lly is the shallower glyph.
      if (ga.lly > gb.lly) {
        EXPECT_LE(chars[a]["CHARDP"], chars[b]["CHARDP"]) << ga.name << " " << gb.name;
      }
    }
  for (const auto& [code, g] : glyphs) {
    EXPECT_NEAR(chars[code]["CHARHT"], g.ury / 1000.0, 0.05) << g.name;
    EXPECT_NEAR(chars[code]["CHARDP"], -g.lly / 1000.0, 0.05) << g.name;
  }
}

TEST_F(AFM2TFMTest, EveryURWFontConvertsAndMonospacedOnesHaveNoStretchOrShrink) {
  std::vector<std::string> fonts = FontTest::URWFonts();
  if (fonts.empty()) KX_MISSING() << "fonts-urw-base35 is not installed";
  EXPECT_EQ(fonts.size(), 35u);
  int monospaced = 0;
  for (const std::string& afm : fonts) {
    ASSERT_TRUE(CopyURW(afm));
    // Cleared for each font, so that the searches for "!" and "Bad TFM" see this font's messages
    // only.
    TestUtil::ClearTerminal();
    ASSERT_EQ(Run({afm}), 0) << afm << "\n" << TerminalText();
    EXPECT_EQ(TerminalText().find('!'), std::string::npos) << afm << "\n" << TerminalText();
    std::string base = afm.substr(0, afm.size() - 4);
    std::vector<uint8_t> tfm = Bytes(base + ".tfm");
    FontTest::TfmSizes sizes(tfm);
    bool fixedpitch = false;
    EncodedGlyphs(Read(afm), &fixedpitch);
    monospaced += fixedpitch;
    // Parameters 3 and 4 of a TFM file are the stretch and shrink of the space between words.
    int32_t stretch = FontTest::Word(tfm, sizes.param(3));
    int32_t shrink = FontTest::Word(tfm, sizes.param(4));
    if (fixedpitch) {
      EXPECT_EQ(stretch, 0) << afm;
      EXPECT_EQ(shrink, 0) << afm;
    } else {
      // Scale(300) is 314573, or 0.3 of the design size as a fix-word.
      EXPECT_EQ(stretch, Scale(300)) << afm;
      EXPECT_EQ(shrink, Scale(100)) << afm;
    }
    TFtoPL(base + ".tfm");
    EXPECT_FALSE(LowLevel::interrupted) << afm;
    EXPECT_EQ(TerminalText().find("Bad TFM"), std::string::npos) << afm << "\n" << TerminalText();
    std::filesystem::remove(Path(afm));
  }
  EXPECT_EQ(monospaced, 4);
}

TEST_F(AFM2TFMTest, VirtualFontsOfEveryURWFontCompileWithoutAMessage) {
  std::vector<std::string> fonts = FontTest::URWFonts();
  if (fonts.empty()) KX_MISSING() << "fonts-urw-base35 is not installed";
  for (const std::string& afm : fonts) {
    ASSERT_TRUE(CopyURW(afm));
    std::string base = afm.substr(0, afm.size() - 4);
    for (const char* option : {"-v", "-V"}) {
      // The option is part of the name, so the two runs on a font write separate files.
      std::string vpl = base + option + ".vpl";
      TestUtil::ClearTerminal();
      ASSERT_EQ(Run({afm, option, vpl}), 0) << afm << "\n" << TerminalText();
      // Drops afm2tfm's own output, since the text compared below must be VPtoVF's alone.
      TestUtil::ClearTerminal();
      VPtoVF::RunVPtoVF(vpl, dir.vol(), dir.dir());
      std::string stem = base + option;
      // VPtoVF notes how it rounded the many heights and depths; nothing
      // else.
      std::string messages;
      std::istringstream lines(TerminalText());
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("I had to round some ", 0) != 0) messages += line + "\n";
      // The whole remaining text is compared, so any warning at all fails the test, and the
      // message shows which one.
      EXPECT_EQ(messages, "This is VPtoVF, version 1.5\nInput file: " + vpl +
                              "\nOutput TFM file: " + stem + ".tfm\nOutput VF file: " + stem +
                              ".vf\n")
          << afm << " " << option;
      EXPECT_FALSE(LowLevel::interrupted);
      EXPECT_GT(Bytes(stem + ".vf").size(), 100u);
    }
    std::filesystem::remove(Path(afm));
  }
}

TEST_F(AFM2TFMTest, NimbusRomanSmallCapsShowUpperCaseShapesAtTheSmallerSize) {
  const std::string afm = "NimbusRoman-Regular.afm";
  if (!CopyURW(afm)) KX_MISSING() << "fonts-urw-base35 is not installed";
  ASSERT_EQ(Run({afm, "-V", "sc.vpl"}), 0) << TerminalText();
  std::string vpl = Read("sc.vpl");
  EXPECT_NE(vpl.find("(FAMILY TeX-Nimbuegular-CSC)"), std::string::npos);
  EXPECT_NE(vpl.find("(MAPFONT D 1\n   (FONTNAME NimbusRoman-Regular)\n   (FONTAT D 800)\n   )"),
            std::string::npos);
  // a is A (width 722) at 0.8 of the size, from the second font.
  EXPECT_NE(vpl.find("(CHARACTER C a\n   (CHARWD R 577.6)\n"), std::string::npos)
      << vpl.substr(0, 4000);
  // The block runs up to the next CHARACTER list; searching from a + 1 skips the one it starts
  // with. The checks on it then cannot match another character's map.
  size_t a = vpl.find("(CHARACTER C a\n");
  std::string block = vpl.substr(a, vpl.find("(CHARACTER", a + 1) - a);
  EXPECT_NE(block.find("(MAP\n      (SELECTFONT D 1)\n      (SETCHAR O 101)\n      )"),
            std::string::npos)
      << block;
  // germandbls (code 31 in TeX text) is two S, side by side.
  size_t ss = vpl.find("(CHARACTER O 31 (comment germandbls)");
  // Must stop the test when the entry is missing: substr throws for a position of npos.
  ASSERT_NE(ss, std::string::npos);
  block = vpl.substr(ss, vpl.find("(CHARACTER", ss + 1) - ss);
  // The numbers are those of S at 0.8: twice the width 556 gives 889.6, height 676 gives 540.8 and
  // depth 14 gives 11.2. Octal 123 is the code of S.
  EXPECT_NE(block.find("(CHARWD R 889.6)\n   (CHARHT R 540.8)\n   (CHARDP R 11.2)\n   (MAP\n      "
                       "(SELECTFONT D 1)\n"
                       "      (SETCHAR O 123)\n      (SETCHAR O 123)\n      )"),
            std::string::npos)
      << block;
}

}  // namespace
