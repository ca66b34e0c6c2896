/*
 * Drives the GF to PK converter end to end: a fixture builds a GF file in the test's own folder,
 * the tool runs on it with a command line, and the tests check its exit status, its terminal text
 * and the files it leaves. Small fonts are compared with PK bytes worked out by hand. Larger ones
 * are read back and compared pixel by pixel with the pictures they came from. The failure tests
 * damage a good GF file, or block the output, and check that no partial PK file remains and that
 * an earlier one survives. Terminal text builds up across runs, so tests that run the tool
 * repeatedly clear it in between.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "fontutils/GFtoPK.h"
#include "support/PKFormat.h"
#include "support/LowLevel.h"
#include "tests/fontutils/GFFixture.h"
#include "tests/fontutils/ToolFixture.h"
#include "tests/util/DiskFull.h"

namespace {

using Bytes = std::vector<uint8_t>;

class GFtoPKTest : public ToolFixture::ToolTest {
 protected:
  // Writes the font as a GF file first, then converts it with -verbose, so the progress report is
  // in Terminal() when an assertion fails. Returns the tool's exit status, 0 on success.
  int32_t Convert(const GFFixture::Font& font, const std::string& gf = "f.300gf",
                  const std::string& pk = "f.300pk") {
    Put(gf, GFFixture::Make(font));
    return Run(GFtoPK::RunGFtoPK, {"gftopk", "-verbose", gf, pk});
  }
  // The bytes of the character packets and specials: the PK file without
  // its preamble and postamble.
  Bytes Body(const GFFixture::Font& font) {
    // EXPECT rather than ASSERT, because a gtest ASSERT can't be used in a function that returns a
    // value.
    EXPECT_EQ(Convert(font), 0) << Terminal();
    Bytes pk = Get("f.300pk");
    // The preamble is two fixed bytes, the comment length, the comment, then four 4-byte fields:
    // design size, checksum and the two resolutions. With the comment 'test font' that is 3 + 9 +
    // 16 = 28.
    size_t start = 3 + pk[2] + 16;
    size_t end = pk.size();
    while (end > start && pk[end - 1] == PKFormat::kNoOp) --end;
    // After the padding no-ops are stripped, the last byte has to be the postamble command. It is
    // left out of the returned range.
    EXPECT_EQ(pk[end - 1], PKFormat::kPost);
    return Bytes(pk.begin() + long(start), pk.begin() + long(end - 1));
  }
};

// Only the code and the rows are set. The other fields keep the fixture's defaults, which show up
// in the expected packets as TFM width 08 00 00 and a 10 pixel escapement, 0A.
GFFixture::Font OneChar(std::vector<std::string> rows, int32_t code = 65) {
  GFFixture::Font f;
  GFFixture::Char c;
  c.code = code;
  c.rows = std::move(rows);
  f.chars.push_back(c);
  return f;
}

// The preamble takes 28 bytes, the packet 12 and the postamble 1, which makes 41, so three no-ops
// pad the file to 44, a multiple of four. Resolutions are pixels per point times 65536: 00 04 00
// 00 is 4.
TEST_F(GFtoPKTest, WholeFileOfOneSquareMatchesHandWorkedBytes) {
  Bytes expected = {0xF7, 0x59, 9, 't', 'e', 's', 't', ' ', 'f', 'o', 'n', 't',
                    0x00, 0xA0, 0x00, 0x00,  // design size 10pt
                    0x12, 0x34, 0x56, 0x78,  // checksum
                    0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00,
                    // dyn_f 13, turn-on, pl 9, 'A', tfm, dm 10, 2x2, hoff 0, voff 1, run 4
                    0xD8, 0x09, 0x41, 0x08, 0x00, 0x00, 0x0A, 0x02, 0x02, 0x00, 0x01, 0x40,
                    0xF5, 0xF6, 0xF6, 0xF6};
  ASSERT_EQ(Convert(OneChar({"**", "**"})), 0) << Terminal();
  EXPECT_EQ(Get("f.300pk"), expected);
  EXPECT_FALSE(Exists("f.300pk.part"));
}

// The top four bits of the flag byte are dyn_f, where 14 means a plain bitmap, and bit 3 says that
// the first run is black. In the 3x3 case a repeat count and the row's runs, E 2 1 1 1, need five
// nybbles or three bytes, while nine bits fit in two, so the bitmap wins and the flag is E8.
TEST_F(GFtoPKTest, SmallCharactersMatchHandWorkedPackets) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    // Left edge of the picture. With minm 3, the first black pixel of '..**..' is in column 3 + 2
    // = 5, so hoff is -5, stored as FB.
    int32_t minm;
    // The length byte counts what follows the character code: eight bytes of metrics in the short
    // form, plus the raster. Ten-column rows that repeat pack into E4 18 10: repeat four more
    // times, then black 1, white 8, black 1. So the length is 8 + 3 = 11.
    Bytes packet;
  };
  // The 300-pixel row needs a two-byte width, 01 2C, so the flag selects the extended short form.
  // Its run is packed with dyn_f 9 as nybbles 0 F 2: hex F2 is 242, and 242 - 15 + (13 - 9) * 16 +
  // 9 = 300. The last nybble is filler.
  std::vector<Case> cases = {
      {"all blank", {"...", "..."}, 0, {0xE0, 0x08, 0x41, 0x08, 0, 0, 0x0A, 0, 0, 0, 0}},
      {"blank margins cut off",
       {"......", "..**..", "......"},
       3,
       {0xD8, 0x09, 0x41, 0x08, 0, 0, 0x0A, 0x02, 0x01, 0xFB, 0x01, 0x20}},
      {"repeated rows",
       {"*........*", "*........*", "*........*", "*........*", "*........*"},
       0,
       {0xD8, 0x0B, 0x41, 0x08, 0, 0, 0x0A, 0x0A, 0x05, 0x00, 0x04, 0xE4, 0x18, 0x10}},
      {"bitmap smaller than packed",
       {"*.*", "*.*", "*.*"},
       0,
       {0xE8, 0x0A, 0x41, 0x08, 0, 0, 0x0A, 0x03, 0x03, 0x00, 0x02, 0xB6, 0x80}},
      {"wide row in the extended form",
       {std::string(300, '*')},
       0,
       {0x9C, 0x00, 0x0F, 0x41, 0x08, 0, 0, 0x00, 0x0A, 0x01, 0x2C, 0x00, 0x01, 0, 0, 0, 0,
        0x0F, 0x20}},
  };
  for (const auto& c : cases) {
    GFFixture::Font f = OneChar(c.rows);
    f.chars[0].minm = c.minm;
    EXPECT_EQ(Body(f), c.packet) << c.what;
  }
}

// A code of 256 doesn't fit in the one-byte field of the shorter forms, so every field after the
// flag takes four bytes. The length is seven metrics of four bytes plus one raster byte, 29. The
// escapement of 10 pixels becomes 00 0A 00 00, scaled by 65536.
TEST_F(GFtoPKTest, CodesOutsideOneByteTakeTheLongFormWithTheirResiduesWidths) {
  GFFixture::Font f = OneChar({"**", "**"}, 256);
  f.chars[0].tfm = 0x123456;
  Bytes expected = {0xDF, 0, 0, 0, 29, 0, 0, 1, 0,  // flag, pl, code 256
                    0, 0x12, 0x34, 0x56, 0, 0x0A, 0, 0, 0, 0, 0, 0,  // tfm, dx, dy
                    0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0x40};
  EXPECT_EQ(Body(f), expected);
}

// Special commands are renumbered on the way: GF's 239 with a one-byte length becomes F0 in PK,
// and the numeric special 243 becomes F4. Their order among themselves is kept.
TEST_F(GFtoPKTest, SpecialsBeforeACharacterComeBeforeItsPacket) {
  GFFixture::Font f = OneChar({"*"});
  f.chars[0].specials = {"abc"};
  f.chars[0].numspecials = {7};
  f.trailingSpecials = {"z"};
  Bytes body = Body(f);
  Bytes expected = {0xF0, 3, 'a', 'b', 'c', 0xF4, 0, 0, 0, 7,
                    0xD8, 0x09, 0x41, 0x08, 0, 0, 0x0A, 1, 1, 0, 0, 0x10, 0xF0, 1, 'z'};
  EXPECT_EQ(body, expected);

  // A special inside the character's raster goes before its packet too.
  f.chars[0].raster = {0, 239, 1, 'q', 244, 1};
  f.trailingSpecials = {};
  // The first special and the numeric one take five bytes each, so offset 10 is just before the
  // packet. The resize then drops the three bytes of the trailing 'z' special, which this second
  // font doesn't have.
  expected.insert(expected.begin() + 10, {0xF0, 1, 'q'});
  expected.resize(expected.size() - 3);
  EXPECT_EQ(Body(f), expected);
}

TEST_F(GFtoPKTest, CommentLosesLeadingBlanks) {
  struct Case {
    std::string gf, pk;
  };
  // Covers leading blanks before text, a comment of blanks alone and an empty one. The last two
  // must both give a zero length byte and '' on the terminal.
  for (const Case& c : {Case{"  hello world", "hello world"}, Case{"   ", ""}, Case{"", ""}}) {
    GFFixture::Font f = OneChar({"*"});
    f.comment = c.gf;
    ASSERT_EQ(Convert(f), 0);
    Bytes pk = Get("f.300pk");
    ASSERT_GE(pk.size(), 3u + c.pk.size());
    EXPECT_EQ(std::string(pk.begin() + 3, pk.begin() + 3 + pk[2]), c.pk) << "'" << c.gf << "'";
    EXPECT_NE(Terminal().find("'" + c.pk + "'\n"), std::string::npos);
  }
}

// The black pixels of a picture in METAFONT coordinates.
std::set<std::pair<int, int>> GFPixels(const GFFixture::Char& c) {
  std::set<std::pair<int, int>> s;
  // A negative maxn stands for unset: the bottom row is then row 0, so three rows put the top at
  // 2.
  int top = c.maxn >= 0 ? c.maxn : int(c.rows.size()) - 1;
  for (size_t r = 0; r < c.rows.size(); ++r)
    for (size_t x = 0; x < c.rows[r].size(); ++x)
      if (c.rows[r][x] == '*') s.insert({c.minm + int(x), top - int(r)});
  return s;
}

// Undoes the offsets, so that the result can be compared with GFPixels even though the converter
// trims blank margins. A pixel at column 0 with hoff -5 is back at x = 5, and row r lies at voff -
// r.
std::set<std::pair<int, int>> PKPixels(const PKFormat::Glyph& g) {
  std::set<std::pair<int, int>> s;
  for (int32_t r = 0; r < g.info.height; ++r)
    for (int32_t x = 0; x < g.info.width; ++x)
      if (g.Black(x, r)) s.insert({x - g.info.hoff, g.info.voff - r});
  return s;
}

// Comparing pixel sets can't reveal blank margins, so this checks that each edge of the box
// touches a black pixel. A blank glyph has width 0 and no edges to test.
void ExpectTightBox(const PKFormat::Glyph& g) {
  if (g.info.width == 0) return;
  bool top = false, bottom = false, left = false, right = false;
  for (int32_t x = 0; x < g.info.width; ++x) {
    top |= g.Black(x, 0);
    bottom |= g.Black(x, g.info.height - 1);
  }
  for (int32_t r = 0; r < g.info.height; ++r) {
    left |= g.Black(0, r);
    right |= g.Black(g.info.width - 1, r);
  }
  EXPECT_TRUE(top && bottom && left && right) << "box of " << g.info.code << " not tight";
}

// Glyphs are paired with characters by position, so the converter must keep the order of the GF
// file. The ASSERT leaves only this helper, not the test that called it.
void ExpectSameRasters(const GFFixture::Font& font, const PKFormat::Font& pk) {
  ASSERT_EQ(pk.glyphs.size(), font.chars.size());
  for (size_t i = 0; i < font.chars.size(); ++i) {
    EXPECT_EQ(PKPixels(pk.glyphs[i]), GFPixels(font.chars[i])) << "character " << i;
    ExpectTightBox(pk.glyphs[i]);
  }
}

TEST_F(GFtoPKTest, RandomCharactersDecodeToTheirGFRasters) {
  // A fixed seed, with plain remainders instead of the library's distributions, gives the same
  // font on every platform, since the standard fixes the output of mt19937 but not that of the
  // distributions.
  std::mt19937 rng(20261214);
  GFFixture::Font f;
  for (int code = 0; code < 120; ++code) {
    GFFixture::Char c;
    c.code = code;
    int w = 1 + int(rng() % 40), h = 1 + int(rng() % 40);
    // Four kinds of picture take turns, to push the converter towards different encodings. Narrow
    // bars also give blank characters: with w = 3 no x satisfies 1 < x < 2.
    int style = code % 4;
    for (int r = 0; r < h; ++r) {
      std::string row(size_t(w), '.');
      for (int x = 0; x < w; ++x) {
        bool black;
        if (style == 0) black = rng() % 2;                      // noise: bitmaps
        else if (style == 1) black = (x / 3 + r / 5) % 2;       // blocks: repeats
        else if (style == 2) black = x > w / 3 && x < 2 * w / 3;  // bars: full rows
        else black = rng() % 50 == 0;                           // sparse: long runs
        row[size_t(x)] = black ? '*' : '.';
      }
      c.rows.push_back(row);
    }
    c.minm = int(rng() % 20) - 10;
    c.maxn = int(rng() % 30) + h - 10 > 0 ? int(rng() % 30) + h - 10 : h;
    f.chars.push_back(c);
  }
  ASSERT_EQ(Convert(f), 0) << Terminal();
  Bytes pk = Get("f.300pk");
  EXPECT_EQ(pk.size() % 4, 0u);
  PKFormat::Font font;
  std::string error;
  ASSERT_TRUE(PKFormat::ReadFont(pk, font, error)) << error;
  ExpectSameRasters(f, font);
  std::set<int> dynfs;
  for (const auto& g : font.glyphs) dynfs.insert(g.dynf);
  // Guards the test itself: at least four different dyn_f values must turn up, or the random
  // pictures no longer cover enough of the packing choices.
  EXPECT_GT(dynfs.size(), 3u) << "the cases should exercise several encodings";
}

// Runs continue from row to row. Between the pixel at column 0 of row 0 and the one at column 100
// of row 100 lie 100 * 700 + 100 - 1 = 70099 white pixels, more than 16 bits can count. The full
// last row keeps the box at 700 by 300.
TEST_F(GFtoPKTest, LargeCharactersWithLongRunsRoundTrip) {
  GFFixture::Font f;
  GFFixture::Char big;
  big.code = 1;
  for (int r = 0; r < 300; ++r) {
    std::string row(700, '.');
    if (r % 100 == 0) row[size_t(r)] = '*';
    if (r == 299) row.replace(0, 700, 700, '*');
    big.rows.push_back(row);
  }
  f.chars.push_back(big);
  f.chars.push_back(OneChar({"*", ".", ".", ".", "*"}, 2).chars[0]);
  ASSERT_EQ(Convert(f), 0) << Terminal();
  PKFormat::Font font;
  std::string error;
  ASSERT_TRUE(PKFormat::ReadFont(Get("f.300pk"), font, error)) << error;
  ExpectSameRasters(f, font);
  EXPECT_EQ(PKFormat::FormOf(uint8_t(font.glyphs[0].dynf * 16)), PKFormat::Form::kShort);
}

// Colour changes after every paint, even one of no pixels, so neighbouring runs of one colour must
// be joined. Here that gives white 1, black 3, white 2, black 1.
TEST_F(GFtoPKTest, PaintingThatSwitchesColourWithoutPixelsIsUnderstood) {
  // One row written with zero-length paints and a paint1 of 0: white 1,
  // black 2, white 0, black 1, white 2, black 0, white 0, black 1.
  GFFixture::Font f = OneChar({"*******"});
  f.chars[0].raster = {1, 2, 64, 0, 1, 2, 0, 0, 1};
  ASSERT_EQ(Convert(f), 0) << Terminal();
  PKFormat::Font font;
  std::string error;
  ASSERT_TRUE(PKFormat::ReadFont(Get("f.300pk"), font, error)) << error;
  ASSERT_EQ(font.glyphs.size(), 1u);
  std::string row;
  for (int32_t x = 0; x < font.glyphs[0].info.width; ++x) row += font.glyphs[0].Black(x, 0) ? '*' : '.';
  EXPECT_EQ(row, "***..*");
  // The single white pixel on the left is trimmed, so the box starts in column 1 and hoff is -1.
  EXPECT_EQ(font.glyphs[0].info.hoff, -1);
}

TEST_F(GFtoPKTest, VerboseRunReportsToTheTerminal) {
  GFFixture::Font f = OneChar({"**", "**"});
  // Unequal resolutions bring out the aspect ratio line, and a locator for 66 without a character
  // brings out the missing raster line.
  f.hppp = 0x40000;
  f.vppp = 0x50000;
  f.locatorOnly = {66};
  ASSERT_EQ(Convert(f), 0);
  std::string gf = std::to_string(GFFixture::Make(f).size());
  EXPECT_EQ(Terminal(),
            "This is GFtoPK, Version 2.3\nInput file: f.300gf\nOdd aspect ratio!\n'test font'\n"
            "Character 66 missing raster information!\n" +
                gf + " bytes packed to 44 bytes.\nOutput file: f.300pk\n");
}

// Without -verbose a successful run prints nothing. The missing folders pk and pk/300 are made on
// the way to the output.
TEST_F(GFtoPKTest, PKFileGoesIntoFoldersMadeForIt) {
  Put("f.300gf", GFFixture::Make(OneChar({"*"})));
  ASSERT_EQ(Run(GFtoPK::RunGFtoPK, {"gftopk", "f.300gf", "pk/300/f.pk"}), 0) << Terminal();
  EXPECT_TRUE(Exists("pk/300/f.pk"));
  EXPECT_FALSE(Exists("pk/300/f.pk.part"));
  EXPECT_EQ(Terminal(), "");
}

// One file name alone still fails, because the output name isn't derived from the input. Three
// names give both messages, and none gives its own.
TEST_F(GFtoPKTest, ArgumentErrorsEndTheRun) {
  Put("f.300gf", GFFixture::Make(OneChar({"*"})));
  EXPECT_EQ(Run(GFtoPK::RunGFtoPK, {"gftopk", "-verbose", "f.300gf"}), 1);
  EXPECT_EQ(Terminal(), "\nBug: basenamechangesuffix no longer used!\n");
  TestUtil::ClearTerminal();
  EXPECT_EQ(Run(GFtoPK::RunGFtoPK, {"gftopk", "a", "b", "c"}), 1);
  EXPECT_EQ(Terminal(),
            "Need one or two file arguments.\n\nBug: basenamechangesuffix no longer used!\n");
  TestUtil::ClearTerminal();
  EXPECT_EQ(Run(GFtoPK::RunGFtoPK, {"gftopk"}), 1);
  EXPECT_EQ(Terminal(), "Need one or two file arguments.\nOops; not enough arguments.\n");
  TestUtil::ClearTerminal();
  // An unknown option is reported but doesn't stop the run. The banner after it shows that -verb
  // was taken as short for -verbose, since a quiet run prints none.
  EXPECT_EQ(Run(GFtoPK::RunGFtoPK, {"gftopk", "-verb", "-x", "f.300gf", "g.pk"}), 0);
  EXPECT_NE(Terminal().find("gftopk: unrecognized option `-x'\nThis is GFtoPK"), std::string::npos)
      << Terminal();
  TestUtil::ClearTerminal();
  EXPECT_EQ(Run(GFtoPK::RunGFtoPK, {"gftopk", "none.gf", "none.pk"}), 1);
  EXPECT_EQ(Terminal(), "GF file `none.gf' not found.\n");
}

// Changes to a good GF font, or to its bytes, that make it bad, with the
// message each gives.
struct Failure {
  // Labels the case in assertion output.
  const char* what;
  // Applied before the GF bytes are made; may be null, as may the next member.
  std::function<void(GFFixture::Font&)> font;
  // Applied to the finished bytes, for damage that the fixture wouldn't write by itself.
  std::function<void(Bytes&)> bytes;
  // Without the 'Bad GF file: ' in front and the newline behind, which the loop adds. POSTM1 in it
  // is replaced by an offset known only once the font is built.
  std::string message;
};

// Where the trailer's post_post pointer begins: four bytes before the
// identification byte that precedes the 223s.
size_t TrailerPointer(const Bytes& gf) {
  size_t i = gf.size() - 1;
  while (gf[i] == 223) --i;
  return i - 4;
}

// Reads the big-endian pointer to the postamble. Widening to size_t before the shift keeps a high
// byte of 0x80 or more from overflowing an int.
size_t PostOffset(const Bytes& gf) {
  size_t i = TrailerPointer(gf);
  return size_t(gf[i]) << 24 | size_t(gf[i + 1]) << 16 | size_t(gf[i + 2]) << 8 | gf[i + 3];
}

// One command byte and nine 4-byte fields, the box being four of them: 1 + 9 * 4 = 37.
constexpr size_t kFirstLocator = 37;  // post, p, ds, cs, hppp, vppp, the box

// Cases that insert bytes do so after the post command, so the pointer in the trailer still leads
// to it. The locator copied in one case is 11 bytes: command, code, a one-byte escapement and two
// 4-byte fields. Changing the byte after the command relabels the locator from 'A' to 'B'. In the
// row count case, command 73 skips 0x0186A0 = 100000 rows.
TEST_F(GFtoPKTest, EveryFailureGivesItsMessageAndLeavesNoPKFile) {
  auto raster = [](Bytes r) { return [r](GFFixture::Font& f) { f.chars[0].raster = r; }; };
  Bytes hugeRuns;
  // Each group paints 0xFFFFFF = 16777215 pixels, then none in the other colour, so that the next
  // group has the same colour again. The 200 groups add up to 3355443000, more than a signed
  // 32-bit integer holds.
  for (int i = 0; i < 200; ++i) hugeRuns.insert(hugeRuns.end(), {66, 0xFF, 0xFF, 0xFF, 0});
  std::vector<Failure> cases = {
      {"empty", nullptr, [](Bytes& b) { b.clear(); },
       "Unexpected end of file!! (preamble at byte 0 needs 1 byte, but the file ends at byte 0)"},
      {"not pre", nullptr, [](Bytes& b) { b[0] = 1; }, "First byte is not preamble!"},
      {"bad id", nullptr, [](Bytes& b) { b[1] = 130; }, "Identification byte is incorrect!"},
      {"all 223", nullptr, [](Bytes& b) { b = {247, 131, 223, 223}; }, "all 223's!"},
      {"id before 223s", nullptr, [](Bytes& b) { b[TrailerPointer(b) + 4] = 130; },
       "ID byte is 130!"},
      {"post pointer", nullptr, [](Bytes& b) {
         size_t i = TrailerPointer(b);
         b[i] = 0x7F;
         b[i + 1] = b[i + 2] = b[i + 3] = 0;
       },
       "post pointer is 2130706432!"},
      {"no post there", nullptr, [](Bytes& b) { --b[TrailerPointer(b) + 3]; },
       "byte at POSTM1 is not post!"},
      {"second locator", nullptr,
       [](Bytes& b) {
         size_t p = PostOffset(b) + kFirstLocator;
         Bytes loc(b.begin() + long(p), b.begin() + long(p + 11));
         b.insert(b.begin() + long(p), loc.begin(), loc.end());
       },
       "Locator for this character already found.!"},
      {"special in postamble", nullptr,
       [](Bytes& b) { b.insert(b.begin() + long(PostOffset(b) + kFirstLocator), {239, 0}); },
       "Unexpected 239 in postamble!"},
      {"other byte in postamble", nullptr,
       [](Bytes& b) { b.insert(b.begin() + long(PostOffset(b) + kFirstLocator), 250); },
       "Unexpected 250 in postamble!"},
      {"no locator", nullptr, [](Bytes& b) { b[PostOffset(b) + kFirstLocator + 1] = 'B'; },
       "no character locator for character 65!"},
      {"eoc between characters", [](GFFixture::Font& f) { f.chars[0].specials = {}; f.chars[0].before = {69}; },
       nullptr, "Unexpected 69 command between characters!"},
      {"boc inside", raster({2, 68}), nullptr, "Unexpected 68 character in character definition!"},
      {"post inside", raster({2, 248}), nullptr,
       "Unexpected 248 character in character definition!"},
      {"too many rows", raster({73, 0x01, 0x86, 0xA0, 1}), nullptr,
       "Ran out of internal memory for row counts!"},
      {"special past the end", raster({242, 0x10, 0, 0, 0}), nullptr,
       "Unexpected end of file!! (special's text at byte 23 needs 268435456 bytes, but the file ends at "
       "byte 84)"},
      {"huge runs", raster(hugeRuns), nullptr, "Character is too large!"},
  };
  for (auto& c : cases) {
    GFFixture::Font f = OneChar({"**", "**"});
    if (c.font) c.font(f);
    Bytes bad = GFFixture::Make(f);
    std::string message = c.message;
    // Done before the bytes are damaged, since the case that uses it lowers the very pointer
    // PostOffset reads. Afterwards the subtraction would be counted twice.
    if (size_t at = message.find("POSTM1"); at != std::string::npos)
      message.replace(at, 6, std::to_string(PostOffset(bad) - 1));
    if (c.bytes) c.bytes(bad);
    Put("f.300gf", bad);
    TestUtil::ClearTerminal();
    EXPECT_EQ(Run(GFtoPK::RunGFtoPK, {"gftopk", "f.300gf", "f.300pk"}), 1) << c.what;
    EXPECT_EQ(Terminal(), "Bad GF file: " + message + "\n") << c.what;
    EXPECT_FALSE(Exists("f.300pk")) << c.what;
    EXPECT_FALSE(Exists("f.300pk.part")) << c.what;
    // Keeps a file left by one failing case from making the next ones fail too.
    std::remove(Path("f.300pk").c_str());
  }
}

// GFtoPK finds the postamble from the end of the file, so a file cut
// before its signature has none and fails there; one cut in the
// preamble names the field.
TEST_F(GFtoPKTest, EveryCutFileEndsTheRunAndLeavesNoPKFile) {
  Bytes gf = GFFixture::Make(OneChar({"**", "**"}));
  // Ends up just past the identification byte, so a cut at signature - 1 loses that byte.
  size_t signature = gf.size();
  while (gf[signature - 1] == 223) --signature;
  std::vector<std::string> last = EveryCut(GFtoPK::RunGFtoPK, {"gftopk", "f.300gf", "f.300pk"},
                                           "f.300gf", gf, signature, "Bad GF file: ");
  EXPECT_TRUE(TestUtil::NamesCut(last[0], "Bad GF file: Unexpected end of file!! (preamble at byte 0", 0, ")")) << last[0];
  EXPECT_TRUE(TestUtil::NamesCut(last[1], "Bad GF file: Unexpected end of file!! (preamble's identification byte at byte 1",
                                 1, ")"))
      << last[1];
  // With the identification byte gone, the last byte of the postamble pointer is read in its place
  // and is reported as a wrong one.
  EXPECT_EQ(last[signature - 1].rfind("Bad GF file: ID byte is ", 0), 0u) << last[signature - 1];
  EXPECT_FALSE(Exists("f.300pk"));
  EXPECT_FALSE(Exists("f.300pk.part"));
}

TEST_F(GFtoPKTest, AFailedRunKeepsTheEarlierPKFile) {
  Put("f.300pk", {1, 2, 3});
  Put("f.300gf", {247, 131, 0});
  EXPECT_EQ(Run(GFtoPK::RunGFtoPK, {"gftopk", "f.300gf", "f.300pk"}), 1);
  EXPECT_EQ(Get("f.300pk"), Bytes({1, 2, 3}));
}

TEST_F(GFtoPKTest, UncreatablePKFileIsReported) {
  Put("f.300gf", GFFixture::Make(OneChar({"*"})));
  // A plain file where the path needs a folder, so creating the output fails whatever the
  // permissions are.
  Put("file", {0});
  EXPECT_EQ(Run(GFtoPK::RunGFtoPK, {"gftopk", "f.300gf", "file/f.pk"}), 1);
  // With the system's reason.
  EXPECT_EQ(Terminal(), "Could not create PK file: file/f.pk (Not a directory)\n");
}

TEST_F(GFtoPKTest, WriteFailuresEndTheRunAndKeepTheEarlierFile) {
  // The disk is full after a few bytes: a large character fails while it
  // is written, a small one when the file is finished.
  std::mt19937 rng(5);
  // Random noise gains nothing from run lengths: 400 x 400 pixels take about 20000 bytes as a
  // bitmap, far beyond the limit of 10.
  GFFixture::Font big = OneChar({});
  for (int r = 0; r < 400; ++r) {
    std::string row(400, '.');
    for (char& c : row) c = rng() % 2 ? '*' : '.';
    big.chars[0].rows.push_back(row);
  }
  struct Case {
    GFFixture::Font font;
    std::string start, end;
  };
  // Either way one message names the file and the reason.
  for (const Case& c : {Case{big, "Could not write PK file: f.300pk (File too large)\n", ""},
                        Case{OneChar({"*"}), "Could not write PK file: f.300pk (File too large)\n", ""}}) {
    Put("f.300gf", GFFixture::Make(c.font));
    // Both files are written before the limit applies, since the GF file alone is longer than 10
    // bytes.
    Put("f.300pk", {1, 2, 3});
    int status = TestUtil::RunWithFileSizeLimit(10, [&] {
      TestUtil::ClearTerminal();
      int result = Run(GFtoPK::RunGFtoPK, {"gftopk", "f.300gf", "f.300pk"});
      std::string t = Terminal();
      bool said = t.rfind(c.start, 0) == 0 && t.size() >= c.end.size() &&
                  t.compare(t.size() - c.end.size(), c.end.size(), c.end) == 0;
      if (!said) std::fprintf(stderr, "%s", t.c_str());
      // The outcome is passed out as a status: 0 only if the run failed and the message matched,
      // otherwise 2, after the real text has gone to stderr.
      return result == 1 && said ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << c.start;
    EXPECT_EQ(Get("f.300pk"), Bytes({1, 2, 3}));
    // Just the GF file and the earlier PK file may be left, so a temporary file under any name
    // would be noticed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("")), {}), 2);
  }
}

TEST_F(GFtoPKTest, CancelEndsTheRunSilently) {
  Put("f.300gf", GFFixture::Make(OneChar({"*"})));
  // Has to come before the run, which then stops at its first check for cancellation, with status
  // 1 but no message.
  CancelAtNextPoll();
  EXPECT_EQ(Run(GFtoPK::RunGFtoPK, {"gftopk", "f.300gf", "f.300pk"}), 1);
  EXPECT_EQ(Terminal(), "");
  EXPECT_FALSE(Exists("f.300pk"));
}

// Quotes for the shell, so that folder names with blanks survive. The string itself must not
// contain a single quote.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Starts the real application through the shell, with the test's folder as current directory and
// its own configuration folder, so the user's settings play no part. The PK file must appear
// beside its GF file, not in the current directory, and has the same 44 bytes as in the first
// test.
TEST_F(GFtoPKTest, KxftRunsGFtoPKOnAResolutionGFFileInItsFolder) {
  std::filesystem::create_directory(Path("fonts"));
  Bytes gf = GFFixture::Make(OneChar({"**", "**"}));
  Put("fonts/x.300gf", gf);
  Put("fonts/y.gf", gf);
  // A preamble byte and nothing more, so the conversion fails, and the application has to pass
  // that on in its exit status.
  Put("fonts/bad.300GF", {247});
  std::string kxft = Quoted(std::string(KX_APP_DIR) + "/Kxft");
  std::string prefix = "cd " + Quoted(dir_.path()) + " && XDG_CONFIG_HOME=" +
                       Quoted(Path("config")) + " " + kxft + " ";
  ASSERT_EQ(std::system((prefix + "fonts/x.300gf >/dev/null").c_str()), 0);
  EXPECT_EQ(Get("fonts/x.300pk").size(), 44u);
  // A GF file without its resolution is no document of Kxft's.
  EXPECT_NE(std::system((prefix + "fonts/y.gf >/dev/null").c_str()), 0);
  EXPECT_FALSE(Exists("fonts/y.pk"));
  EXPECT_FALSE(Exists("x.300pk"));
  EXPECT_NE(std::system((prefix + "fonts/bad.300GF >/dev/null").c_str()), 0);
  EXPECT_FALSE(Exists("fonts/bad.300pk"));
}

}  // namespace
