// The font map lines and encoding vectors that the View window and band
// printing read to draw outline glyphs by name, as the converter prints
// them.
#include <gtest/gtest.h>

#include "viewer/OutlineFonts.h"

namespace {

using OutlineFonts::MapLine;

TEST(OutlineFontsTest, MapLinesGiveFilesTransformsAndMixedCodes) {
  MapLine m;
  ASSERT_TRUE(OutlineFonts::ParseMapLine(
      "kxmi10 NimbusRoman-Italic \" Kxmi10Glyphs ReEncodeFont /StandardSymbolsPS [1 2 64] MixFont \" "
      "<kxmi10-glyphs.enc <NimbusRoman-Italic.t1 <StandardSymbolsPS.t1",
      m));
  EXPECT_EQ(m.texname, "kxmi10");
  EXPECT_EQ(m.psname, "NimbusRoman-Italic");
  EXPECT_EQ(m.encodingfile, "kxmi10-glyphs.enc");
  EXPECT_EQ(m.fontfiles, (std::vector<std::string>{"NimbusRoman-Italic.t1", "StandardSymbolsPS.t1"}));
  EXPECT_EQ(m.mixname, "StandardSymbolsPS");
  EXPECT_TRUE(m.mixcodes[1] && m.mixcodes[2] && m.mixcodes[64]);
  EXPECT_EQ(m.mixcodes.count(), 3u);
  EXPECT_FALSE(m.shaped);

  ASSERT_TRUE(OutlineFonts::ParseMapLine(
      "kxmit StandardSymbolsPS \".25 SlantFont 1.1 ExtendFont Glyphs ReEncodeFont\" <[greek.vec "
      "<<hdr.pro <sym.pfb",
      m));
  EXPECT_DOUBLE_EQ(m.slant, 0.25);
  EXPECT_DOUBLE_EQ(m.extend, 1.1);
  EXPECT_EQ(m.encodingfile, "greek.vec");
  EXPECT_EQ(m.fontfiles, (std::vector<std::string>{}));  // after a header, files are headers

  ASSERT_TRUE(OutlineFonts::ParseMapLine("kxex10 S \" G ReEncodeFont Kxex10Shapes ShapeFont \" <e.enc <s.t1", m));
  EXPECT_TRUE(m.shaped);
  // Nonsense transforms are left out.
  ASSERT_TRUE(OutlineFonts::ParseMapLine("f F \"-3 ExtendFont 1e9 SlantFont\" <f.t1", m));
  EXPECT_DOUBLE_EQ(m.extend, 1);
  EXPECT_DOUBLE_EQ(m.slant, 0);

  for (const char* none : {"", "% comment", " indented", "*star", "# hash", ";semi"})
    EXPECT_FALSE(OutlineFonts::ParseMapLine(none, m)) << none;
}

// The vectors are read by the font map format's reader; the View window
// tells its faults in its own words.
TEST(OutlineFontsTest, EncodingFaultsAreToldInTheViewersWords) {
  std::array<std::string, 256> names;
  std::string error;
  ASSERT_TRUE(OutlineFonts::ParseEncoding("/V [ /ff /fi ] def\n", names, error)) << error;
  EXPECT_EQ(names[1], "fi");
  struct Bad {
    const char* text;
    const char* why;
  };
  const Bad bad[] = {{"no vector here", "no encoding vector"},
                     {"/V [ /a /b", "the vector has no end"},
                     {"/V [ /a b ] def", "not a glyph name: b"}};
  for (const Bad& b : bad) {
    EXPECT_FALSE(OutlineFonts::ParseEncoding(b.text, names, error)) << b.text;
    EXPECT_EQ(error, b.why);
  }
  std::string many = "/V [";
  for (int i = 0; i < 257; ++i) many += " /g" + std::to_string(i);
  EXPECT_FALSE(OutlineFonts::ParseEncoding(many + " ]", names, error));
  EXPECT_EQ(error, "more than 256 names");
}

TEST(OutlineFontsTest, PlacesSplitIntoColumnsAndQuarterPhases) {
  struct Case {
    int64_t quarters;
    int x, phase;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{5, 1, 1}, Case{7, 1, 3}, Case{-1, -1, 3}, Case{-4, -1, 0},
                        Case{-5, -2, 3}}) {
    OutlineFonts::Placed p = OutlineFonts::Place(c.quarters);
    EXPECT_EQ(p.x, c.x) << c.quarters;
    EXPECT_EQ(p.phase, c.phase) << c.quarters;
  }
}

}  // namespace
