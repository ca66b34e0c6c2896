// The GF writer: edge structures built directly in the engine's memory,
// shipped out, the file finished by the end of the run and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fontutils/GFtoPK.h"
#include "fontutils/GFtype.h"
#include "fontutils/PKtype.h"
#include "fontutils/TFtoPL.h"
#include "metafont/MFCommands.h"
#include "metafont/MFGF.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFMemory.h"
#include "metafont/MFPool.h"
#include "metafont/MFTFM.h"
#include "tests/metafont/GFReader.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

using MFGlobals::g;
using MFGlobals::halfword;
using MFMemory::info;
using MFMemory::link;
namespace C = MFCommands;
constexpr int32_t pt = 65536;
// Rows and columns are stored with this bias added, so n = -1 is held as 4095 and n = 0 as 4096.
constexpr int32_t zerofield = 4096;
constexpr int32_t dpi300 = 272046;  // 300 / 72.27 points

// An edge structure whose black pixels are the '*' of `rows` (top row
// first); the bottom row is n = `bottom`, the first column m = `left`.
// With `unsorted`, the entries of every other row are left unsorted.
halfword MakeEdges(const std::vector<std::string>& rows, int32_t bottom = 0, int32_t left = 0,
                   bool unsorted = false) {
  // The picture is a header of six words followed by a ring of two-word row nodes. The link fields
  // run upward from the bottom row and the info fields back down, and both return to h, so info(h)
  // is the top row.
  halfword h = MFMemory::getnode(6);
  size_t width = 0;
  for (auto& r : rows) width = std::max(width, r.size());
  // With no rows the top comes out as bottom - 1 and the loop below adds no nodes, so h ends up
  // linked to itself in both directions.
  int32_t top = bottom + int32_t(rows.size()) - 1;
  link(h + 1) = top + zerofield;
  info(h + 1) = bottom + zerofield;
  // The right bound is one past the last column of the widest row: ten columns starting at 0 give
  // 10. Shorter rows need no padding.
  link(h + 2) = left + int32_t(width) + zerofield;
  info(h + 2) = left + zerofield;
  link(h + 3) = 0;
  // Subtracting this offset from a stored column gives the real one, so it has to match the bias
  // added to col below.
  info(h + 3) = zerofield;
  g->mem[h + 4].cint = 0;
  link(h + 5) = h;
  info(h + 5) = 0;
  halfword below = h;
  for (size_t i = rows.size(); i-- > 0;) {
    halfword r = MFMemory::getnode(2);
    link(below) = r;
    info(r) = below;
    std::vector<int32_t> entries;
    // The added blank lets a black run that reaches the end of the row meet a white pixel, which
    // produces its closing entry.
    const std::string& s = rows[i] + " ";
    for (size_t m = 0; m + 1 < s.size() + 1 && m < s.size(); ++m) {
      bool here = s[m] == '*', before = m > 0 && s[m - 1] == '*';
      int32_t col = left + int32_t(m) + zerofield;
      // An entry is 8 times the biased column, plus 4, plus the change in weight: +1 where black
      // begins and -1 at the first white after it. For "**" at column 0 that gives 8 * 4096 + 5 =
      // 32773 and 8 * 4098 + 3 = 32787.
      if (here && !before) entries.push_back(8 * col + 5);
      if (!here && before) entries.push_back(8 * col + 3);
    }
    bool keepunsorted = unsorted && i % 2 == 0;
    // The two kinds of list end differently, a sorted one at the sentinel and an unsorted one at
    // null, so the terminator is chosen before the first entry is linked in.
    halfword list = keepunsorted ? MFMemory::null : MFMemory::sentinel();
    for (size_t k = entries.size(); k-- > 0;) {
      // Unsorted lists are built in increasing order, so they come out reversed.
      halfword e = MFMemory::getavail();
      info(e) = keepunsorted ? entries[entries.size() - 1 - k] : entries[k];
      link(e) = list;
      list = e;
    }
    // Each row has a sorted list in link(r + 1) and an unsorted one in info(r + 1). Whichever is
    // not used still has to hold its own terminator, because a walk over the row goes through
    // both.
    link(r + 1) = keepunsorted ? MFMemory::sentinel() : list;
    info(r + 1) = keepunsorted ? list : MFMemory::null;
    below = r;
  }
  link(below) = h;
  info(h) = below;
  return h;
}

std::vector<std::string> Square(int n) { return std::vector<std::string>(size_t(n), std::string(size_t(n), '*')); }

class GFOutputTest : public MFTestUtil::EngineTest {
 protected:
  // An INI run at 300 dpi: `ship` ships characters, then the run ends.
  void Ship(const std::function<void()>& ship) {
    // A failed ASSERT here leaves only this helper, and the test body carries on. The resolution
    // is set before anything is shipped because the file name is derived from it: 272046 / 65536 *
    // 72.27 is 300, hence mfput.300gf.
    ASSERT_EQ(WithTables([&] {
                g->internal[C::designsize] = 10 * pt;
                g->internal[C::hppp] = dpi300;
                g->internal[C::vppp] = dpi300;
                ship();
                MFTFM::closefilesandterminate();
              }),
              0);
  }
  // What the shipout statement does before it ships character c.
  static void ShipChar(int c, halfword h, int32_t dx = 10 * pt) {
    // Calling shipout directly bypasses shipcharacter, so the metrics that the postamble's
    // locators report have to be entered by hand. The range bc..ec is only ever widened, which
    // lets a test ship several codes in any order.
    g->charexists[size_t(c)] = true;
    g->gfdx[size_t(c)] = dx;
    g->tfmwidth[size_t(c)] = 5 * pt;
    if (c < g->bc) g->bc = c;
    if (c > g->ec) g->ec = c;
    g->curedges = h;
    MFGF::shipout(c);
  }
  // Reading is a check in itself: GFReader::Read throws when the post pointer, the id, the trailer
  // or the file length is wrong.
  GFReader::Font Font(const std::string& name = "mfput.300gf") {
    return GFReader::Read(TestUtil::ReadBytes(File(name)));
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  // The arguments are taken by value so that argv can point into writable strings owned by this
  // call. The closing null pointer is not counted in argc, and the result starts at -1 so that a
  // tool which never sets it cannot pass for a success.
  static int32_t Tool(void (*run)(int, char**, int32_t&), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int32_t result = -1;
    run(int(args.size()), argv.data(), result);
    return result;
  }
};

TEST_F(GFOutputTest, ASquareOfTenPixelsReadsBackWithAHundredBlackPixels) {
  // The rows with an even index start out unsorted, so the count of 100 also shows that shipping
  // copes with entries in descending order.
  Ship([] { ShipChar('A', MakeEdges(Square(10), 0, 0, true)); });
  GFReader::Font f = Font();
  ASSERT_EQ(f.chars.size(), 1u);
  const GFReader::Char& c = f.chars[0];
  EXPECT_TRUE(c.shortboc);
  EXPECT_EQ(c.code, 'A');
  EXPECT_EQ(c.black.size(), 100u);
  // The set orders its pairs by column and then row, so its first and last members are the lower
  // left and upper right corners.
  EXPECT_EQ(*c.black.begin(), std::make_pair(0, 0));
  EXPECT_EQ(*c.black.rbegin(), std::make_pair(9, 9));
  EXPECT_EQ(c.rowbytes.front(), 0);  // no white before the first black pixel
  ASSERT_EQ(f.locs.size(), 1u);
  EXPECT_TRUE(f.locs[0].shortform);
  EXPECT_EQ(f.locs[0].dx, 10 * pt);
  EXPECT_EQ(f.locs[0].width, 1 << 19);  // 5pt of a 10pt font
  EXPECT_EQ(f.locs[0].pointer, int32_t(c.bocstart));
  // The file counts the design size in units of 2^-20 point, 16 times finer than the engine's
  // 2^-16, so 10 * 65536 * 16 = 10 << 20.
  EXPECT_EQ(f.designsize, 10 << 20);
  EXPECT_EQ(f.hppp, dpi300);
  EXPECT_EQ(f.minm, 0);
  // The column bound is the picture's right edge, one past the last black column, whereas maxn
  // below is the top row itself.
  EXPECT_EQ(f.maxm, 10);
  EXPECT_EQ(f.minn, 0);
  EXPECT_EQ(f.maxn, 9);
  EXPECT_EQ(f.comment.substr(0, 17), " METAFONT output ");
  std::string term = TestUtil::TerminalText();
  EXPECT_TRUE(Has(term, "[65]")) << term;
  size_t bytes = TestUtil::ReadBytes(File("mfput.300gf")).size();
  EXPECT_TRUE(Has(term, "Output written on mfput.300gf (1 character, " + std::to_string(bytes) +
                            " bytes)."))
      << term;
  // Our GF lister takes the file as well.
  EXPECT_EQ(Tool(GFtype::RunGFtype, {"gftype", "mfput.300gf"}), 0) << TestUtil::TerminalText();
}

TEST_F(GFOutputTest, TheShipoutStatementRecordsMetricsAndShipsTheCharacter) {
  Ship([] {
    // A positive fontmaking makes the end of the run write mfput.tfm, which the TFtoPL step below
    // needs.
    g->internal[C::fontmaking] = pt;
    g->internal[C::charcode] = 'A' * pt;
    g->internal[C::charwd] = 10 * pt;
    g->internal[C::charht] = 7 * pt;
    g->internal[C::chardx] = 10 * pt;
    g->curedges = MakeEdges(Square(10));
    MFGF::shipcharacter();
  });
  GFReader::Font f = Font();
  ASSERT_EQ(f.chars.size(), 1u);
  EXPECT_EQ(f.chars[0].black.size(), 100u);
  // The width is a fraction of the design size in units of 2^-20, so 10pt in a 10pt font is
  // exactly 1 << 20. The height of 7pt comes out as 0.7 in the property list in the same way.
  EXPECT_EQ(f.locs.at(0).width, 1 << 20);
  TFtoPL::RunTFtoPL("mfput.tfm", dir_.vol(), dir_.dir());
  std::string pl = TestUtil::ReadFile(File("mfput.pl"));
  EXPECT_TRUE(Has(pl, "(CHARACTER C A\n   (CHARWD R 1.0)\n   (CHARHT R 0.7)\n   )")) << pl;
  // The GF file goes on through the PK tools.
  EXPECT_EQ(Tool(GFtoPK::RunGFtoPK, {"gftopk", "mfput.300gf", "mfput.300pk"}), 0)
      << TestUtil::TerminalText();
  EXPECT_EQ(Tool(PKtype::RunPKtype, {"pktype", "mfput.300pk"}), 0) << TestUtil::TerminalText();
}

TEST_F(GFOutputTest, CharacterCodesAreTakenModulo256AndProofingDecidesTheShipping) {
  struct Case {
    int32_t charcode, proofing;
    int expected;
    // The code is rounded before it is reduced: -1 becomes 255, 256 becomes 0 and 65.5 becomes 66,
    // which is 'B'. The last case has negative proofing, which records the character's metrics but
    // writes no GF file.
    bool shipped;
  } cases[] = {{-pt, 0, 255, true},
               {256 * pt, 0, 0, true},
               {'A' * pt + pt / 2, 0, 'B', true},
               {'C' * pt, -pt, 'C', false}};
  for (const Case& c : cases) {
    ASSERT_EQ(WithTables([&] {
                g->internal[C::designsize] = 10 * pt;
                g->internal[C::charcode] = c.charcode;
                g->internal[C::proofing] = c.proofing;
                g->curedges = MakeEdges({"*"});
                MFGF::shipcharacter();
                EXPECT_TRUE(g->charexists[size_t(c.expected)]);
                EXPECT_EQ(g->bc, c.expected);
                EXPECT_EQ(g->ec, c.expected);
                MFTFM::closefilesandterminate();
              }),
              0);
    EXPECT_EQ(TestUtil::Exists(File("mfput.gf")), c.shipped);
    if (c.shipped) {
      EXPECT_EQ(Font("mfput.gf").chars.at(0).code, c.expected);
    }
    // The cases share one file name, so a file left by an earlier case would make the last one
    // look as if it had been shipped.
    std::remove(File("mfput.gf").c_str());
  }
}

TEST_F(GFOutputTest, TracingShowsTheEdgesJustShippedOut) {
  Ship([] {
    g->internal[C::tracingoutput] = pt;
    g->internal[C::tracingonline] = pt;
    ShipChar('A', MakeEdges({"**"}, 0, 3));
  });
  std::string term = TestUtil::TerminalText();
  EXPECT_TRUE(Has(term, "[65]\nEdge structure at line 0 (just shipped out):")) << term;
  // The run covers columns 3 and 4, so the weight rises at 3 and falls at 5. Both entries come
  // after the bar, where the sorted list is printed.
  EXPECT_TRUE(Has(term, "row 0: | 3+ 5-")) << term;
}

TEST_F(GFOutputTest, AnEmptyPictureShipsABoxOfNothing) {
  Ship([] { ShipChar('e', MakeEdges({})); });
  GFReader::Font f = Font();
  ASSERT_EQ(f.chars.size(), 1u);
  EXPECT_TRUE(f.chars[0].shortboc);
  EXPECT_EQ(f.chars[0].maxm, 0);
  EXPECT_EQ(f.chars[0].maxn, 0);
  EXPECT_EQ(f.chars[0].minm, 0);
  // The eoc follows the boc directly, since there are no rows to describe.
  EXPECT_TRUE(f.chars[0].rowbytes.empty());
}

// The short boc has room for neither a back pointer nor a code above 255. The second 'A' needs the
// first, as it points back to the earlier 'A', and the 'B' with extension 1 needs the second, its
// code being 256 + 66 = 322.
TEST_F(GFOutputTest, ExtensionsAndRepeatedCodesGetTheLongBoc) {
  Ship([] {
    ShipChar('A', MakeEdges({"*"}));
    ShipChar('A', MakeEdges({"**"}));
    g->internal[C::charext] = pt;
    ShipChar('B', MakeEdges({"*"}));
  });
  GFReader::Font f = Font();
  ASSERT_EQ(f.chars.size(), 3u);
  EXPECT_TRUE(f.chars[0].shortboc);
  EXPECT_FALSE(f.chars[1].shortboc);
  EXPECT_EQ(f.chars[1].backpointer, int32_t(f.chars[0].bocstart));
  EXPECT_FALSE(f.chars[2].shortboc);
  EXPECT_EQ(f.chars[2].code, 256 + 'B');
  ASSERT_EQ(f.locs.size(), 2u);  // one locator per code, for the last one shipped
  EXPECT_EQ(f.locs[0].pointer, int32_t(f.chars[1].bocstart));
  EXPECT_TRUE(Has(TestUtil::TerminalText(), "[65] [65] [66.1]"));
}

TEST_F(GFOutputTest, RowsUseTheShortestCommands) {
  // The rows sit on the limits of the commands. A shift of 164 columns still fits a single new-row
  // command, while 165 takes a skip followed by a white run. Two blank rows need a one-byte count,
  // and the 256 added below need two bytes.
  std::vector<std::string> rows = {"*", std::string(164, '.') + "*", std::string(165, '.') + "*",
                                   "", "", "*"};
  for (int k = 0; k < 256; ++k) rows.push_back("");
  rows.push_back("*");
  Ship([&] { ShipChar('r', MakeEdges(rows)); });
  GFReader::Font f = Font();
  ASSERT_EQ(f.chars.size(), 1u);
  const std::vector<uint8_t> expected = {0,  1,  238, 1,  70, 64, 165, 1,
                                         71, 2,  0,   1,  72, 1,  0,   0, 1};
  EXPECT_EQ(f.chars[0].rowbytes, expected);
  EXPECT_EQ(f.chars[0].black.size(), 5u);
  // There are 6 + 256 + 1 = 263 rows, so the top one is n = 262 and the third from the top is n =
  // 260.
  EXPECT_EQ(f.chars[0].black.count({165, 260}), 1u);
  EXPECT_EQ(f.chars[0].minn, 0);
}

TEST_F(GFOutputTest, SpecialsBelongToTheNextCharacterAndOffsetsComeWithProofing) {
  Ship([] {
    MFGF::sendspecial(C::stringtype, MFPool::S::mfput);
    MFGF::gfstring(MFPool::S::gf, MFPool::S::mfput);
    MFGF::sendspecial(C::known, -7);
    g->internal[C::proofing] = pt;
    g->internal[C::xoffset] = 3 * pt;
    ShipChar('x', MakeEdges({"**"}), 10 * pt + pt / 2);
    // Nothing is shipped after this string, so it ends up in front of the postamble. The 0 stands
    // for no second string, and the special is just "gf".
    MFGF::gfstring(MFPool::S::gf, 0);
  });
  GFReader::Font f = Font();
  ASSERT_EQ(f.chars.size(), 1u);
  // The list is compared whole, so it also shows that the zero yoffset produces no special. The
  // xoffset of 3 moves the pixels too, which is why minm is 3.
  EXPECT_EQ(f.chars[0].specials, (std::vector<std::string>{"mfput", "gfmfput", "xoffset"}));
  EXPECT_EQ(f.chars[0].numspecials, (std::vector<int32_t>{-7, 3 * pt}));
  EXPECT_EQ(f.chars[0].minm, 3);
  EXPECT_EQ(*f.chars[0].black.begin(), std::make_pair(3, 0));
  EXPECT_EQ(f.trailingspecials, (std::vector<std::string>{"gf"}));
  ASSERT_EQ(f.locs.size(), 1u);
  // A dx of 10.5 pixels is not a whole number, so the short locator cannot hold it.
  EXPECT_FALSE(f.locs[0].shortform);
  EXPECT_EQ(f.locs[0].dx, 10 * pt + pt / 2);
}

TEST_F(GFOutputTest, TheExtensionCarriesTheResolution) {
  struct Case {
    int32_t hppp;
    std::string name;
  } cases[] = {{2 * pt, "mfput.145gf"}, {0, "mfput.gf"}};
  for (const Case& c : cases) {
    ASSERT_EQ(WithTables([&] {
                g->internal[C::designsize] = 10 * pt;
                g->internal[C::hppp] = c.hppp;
                ShipChar('A', MakeEdges({"*"}));
                MFTFM::closefilesandterminate();
              }),
              0);
    EXPECT_EQ(Font(c.name).chars.size(), 1u);
  }
}

TEST_F(GFOutputTest, ALargeCharacterPassesThroughTheBufferInHalves) {
  std::vector<std::string> rows;
  for (int k = 0; k < 400; ++k) rows.push_back(k % 2 ? "*.*.*.*" : ".*.*.*.*");
  Ship([&] { ShipChar('L', MakeEdges(rows)); });
  GFReader::Font f = Font();
  ASSERT_EQ(f.chars.size(), 1u);
  EXPECT_EQ(f.chars[0].black.size(), 200u * 4 + 200u * 4);
  EXPECT_GT(TestUtil::ReadBytes(File("mfput.300gf")).size(), 2000u);
}

TEST_F(GFOutputTest, UnboundedBlackIsReportedAndTheCharacterWritten) {
  Ship([] {
    halfword h = MakeEdges({"*"});
    halfword row = link(h);
    link(link(row + 1)) = MFMemory::sentinel();  // drop the entry that ends the black
    ShipChar('u', h);
  });
  EXPECT_TRUE(Has(TestUtil::TerminalText(), "(There's unbounded black in character shipped out!)"));
  EXPECT_EQ(Font().chars.size(), 1u);
}

}  // namespace
