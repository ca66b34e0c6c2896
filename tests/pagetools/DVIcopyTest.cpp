#include "pagetools/DVIcopy.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fontutils/PLtoTF.h"
#include "fontutils/VPtoVF.h"
#include "platform/Events.h"
#include "platform/System.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/util/VirtualFont.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/DviWalker.h"
#include "tests/util/TestUtil.h"

namespace {

using TestDvi::DviBuilder;
using TestUtil::DviDoc;

constexpr int32_t kTenPoint = 10 << 16;

// Two real fonts and virtual fonts over them.
const char* const kRealPL =
    "(DESIGNSIZE R 10.0)\n"
    "(CHECKSUM O 1234)\n"
    "(CHARACTER C A (CHARWD R 0.5))\n"
    "(CHARACTER C B (CHARWD R 0.25))\n"
    "(CHARACTER C C (CHARWD R 0.75))\n";
const char* const kOtherPL =
    "(DESIGNSIZE R 10.0)\n"
    "(CHARACTER C a (CHARWD R 0.4))\n";
// A as itself; X two chars in a group; Y another single char of equal
// width; Z a move and a rule; W a special and a char of another width;
// V a char of the second local font.
const char* const kVirtVPL =
    "(DESIGNSIZE R 10.0)\n"
    "(MAPFONT D 0 (FONTNAME real))\n"
    "(MAPFONT D 1 (FONTNAME other))\n"
    "(CHARACTER C A (CHARWD R 0.5) (MAP (SETCHAR C A)))\n"
    "(CHARACTER C X (CHARWD R 0.75) (MAP (SETCHAR C A) (SETCHAR C B)))\n"
    "(CHARACTER C Y (CHARWD R 0.25) (MAP (SETCHAR C B)))\n"
    "(CHARACTER C Z (CHARWD R 1.0) (MAP (MOVERIGHT R 0.1) (SETRULE R 0.2 R 0.3)))\n"
    "(CHARACTER C W (CHARWD R 0.9) (MAP (SPECIAL hello) (SETCHAR C C)))\n"
    "(CHARACTER C V (CHARWD R 0.4) (MAP (SELECTFONT D 1) (SETCHAR C a)))\n";
// A virtual font over a virtual font.
const char* const kOuterVPL =
    "(DESIGNSIZE R 10.0)\n"
    "(MAPFONT D 0 (FONTNAME virt))\n"
    "(CHARACTER C Q (CHARWD R 0.75) (MAP (SETCHAR C X)))\n";
// A font whose packet typesets its own character in itself.
const char* const kLoopVPL =
    "(DESIGNSIZE R 10.0)\n"
    "(MAPFONT D 0 (FONTNAME loop))\n"
    "(CHARACTER C A (CHARWD R 0.5) (MAP (SETCHAR C A)))\n";

class DVIcopyTest : public TestUtil::SupportTest {
 protected:
  TestUtil::TempDir tmp;

  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
    Config::DVIname = "test.dvi";
    Config::tfmlist.clear();
    Config::vflist.clear();
    Config::psfontlist.clear();
  }
  void TearDown() override { LowLevel::EventProc = LowLevel::DoNothing; }

  void MakeFonts() {
    Font("real.pl", kRealPL, false);
    Font("other.pl", kOtherPL, false);
    Font("virt.vpl", kVirtVPL, true);
    Font("outer.vpl", kOuterVPL, true);
    // Made under another name: the converter will not write the TFM file
    // of a local font that is the font itself.
    Font("loopx.vpl", kLoopVPL, true);
    std::rename(tmp.File("loopx.vf").c_str(), tmp.File("loop.vf").c_str());
    std::rename(tmp.File("loopx.tfm").c_str(), tmp.File("loop.tfm").c_str());
    TestUtil::ClearTerminal();
  }
  void Font(const std::string& name, const char* text, bool virtualFont) {
    TestUtil::WriteFile(tmp.File(name), text);
    if (virtualFont) {
      VPtoVF::RunVPtoVF(name, tmp.vol(), tmp.dir());
    } else {
      PLtoTF::RunPLtoTF(name, tmp.vol(), tmp.dir());
    }
    ASSERT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  }

  // One page that sets `text` in font `name` (DVI font 5).
  std::vector<uint8_t> Page(const std::string& name, const std::string& text) {
    DviBuilder d;
    d.DefineFont(5, name);
    d.Bop(1);
    d.Font(5);
    for (char c : text) d.Byte(uint8_t(c));
    d.Eop();
    return d.Finish();
  }
  void Write(const std::vector<uint8_t>& bytes) {
    TestUtil::WriteFile(tmp.File("test.dvi"), std::string(bytes.begin(), bytes.end()));
  }
  void WriteVF(const std::string& name, const FontTest::VFBuilder& vf) {
    TestUtil::WriteFile(tmp.File(name + ".vf"), std::string(vf.bytes.begin(), vf.bytes.end()));
  }
  static std::vector<int> Ops(const TestUtil::DviPage& page) {
    std::vector<int> ops;
    for (const auto& op : page.ops) ops.push_back(op.op);
    return ops;
  }
  std::vector<uint8_t> Result() { return TestUtil::ReadBytes(tmp.File("test.dvi")); }
  bool succeeded = false;
  DviDoc Output() {
    std::string dir = tmp.path();
    return TestUtil::ReadDvi(Result(), [dir](const TestUtil::DviFontDef& d) {
      return TestUtil::TfmWidths(dir + "/" + d.name + ".tfm", d.size);
    });
  }
  std::string Run() {
    TestUtil::ClearTerminal();
    succeeded = DVIcopy::RunDVIcopy();
    return TestUtil::TerminalText();
  }
  // The run failed, and says so: the input is as it was and "dvi.tmp" is gone.
  void ExpectUnchanged(const std::vector<uint8_t>& input, const std::string& text) {
    EXPECT_FALSE(succeeded) << text;
    EXPECT_NE(text.find("(DVI file not modified)"), std::string::npos) << text;
    EXPECT_EQ(Result(), input);
    EXPECT_FALSE(TestUtil::Exists(tmp.File("dvi.tmp")));
  }
};

TEST_F(DVIcopyTest, PacketsReplaceTheCharactersOfVirtualFonts) {
  MakeFonts();
  Write(Page("virt", "AXYZWV"));
  std::string text = Run();
  EXPECT_NE(text.find("VF: virt\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[1] "), std::string::npos) << text;
  EXPECT_NE(text.find("New version of test.dvi created (1 page, "), std::string::npos) << text;

  std::vector<uint8_t> out = Result();
  EXPECT_EQ(out.size() % 512, 0u);
  DviDoc doc = Output();
  ASSERT_EQ(doc.error, "");
  // Only the real fonts are left, numbered in order of first use; the
  // postamble defines them from the last down to the first.
  ASSERT_EQ(doc.postdefs.size(), 2u);
  EXPECT_EQ(doc.postdefs[0].name, "other");
  EXPECT_EQ(doc.postdefs[0].number, 1);
  EXPECT_EQ(doc.postdefs[1].name, "real");
  EXPECT_EQ(doc.postdefs[1].number, 0);
  EXPECT_EQ(doc.postdefs[1].check, 01234u);
  ASSERT_EQ(doc.defs.size(), 2u);

  ASSERT_EQ(doc.pages.size(), 1u);
  const auto& page = doc.pages[0];
  EXPECT_EQ(page.Text(0), "AABBC");
  EXPECT_EQ(page.Text(1), "a");
  // Where everything lands, in DVI units at 10pt (one em = 655360).
  std::vector<int64_t> h;
  for (const auto& c : page.chars) h.push_back(c.h);
  // (0.9em comes to 589823 units.)
  EXPECT_EQ(h, (std::vector<int64_t>{0, 327680, 655360, 819200, 1638400, 2228223}));
  ASSERT_EQ(page.rules.size(), 4u);
  // X moves by its width with a rule that only moves; Z's rule; Z's and
  // W's moves.
  EXPECT_EQ(page.rules[0].height, INT32_MIN);
  EXPECT_EQ(page.rules[0].width, 491520);
  EXPECT_EQ(page.rules[1].h, 983040 + 65536);
  EXPECT_EQ(page.rules[1].height, 131071);
  EXPECT_EQ(page.rules[1].width, 196608);
  EXPECT_EQ(page.rules[2].width, 655360);
  EXPECT_EQ(page.rules[3].width, 589823);

  // The commands of the page, opcodes only: A as itself; X as a group
  // and a move; Y as a set of B (the widths agree); Z as a group with
  // its move (kept as the w3 that the VF file has); W's special before the put of C and a move; V with the
  // second font.
  std::vector<int> ops = Ops(page);
  std::vector<int> expected = {139, 243, 171, 'A', 141, 'A', 'B', 142, 132, 'B', 141, 150,
                               132, 142, 132, 239, 133, 132, 243, 172, 'a', 140};
  EXPECT_EQ(ops, expected);
  EXPECT_EQ(doc.maxh, 2228223 + 262143);
  EXPECT_EQ(doc.stackdepth, 1);
}

TEST_F(DVIcopyTest, PutsOfVirtualCharactersAndNestedVirtualFonts) {
  MakeFonts();
  DviBuilder d;
  d.DefineFont(0, "outer");
  d.DefineFont(1, "virt");
  d.Bop(3, 0, 7);
  d.Font(0);
  d.Byte('Q');   // Q -> X of virt -> A B of real
  d.Font(1);
  d.Byte(133);   // put1 Y: B put, no move
  d.Byte('Y');
  d.Byte('A');
  d.Eop();
  Write(d.Finish());
  std::string text = Run();
  EXPECT_NE(text.find("VF: outer\nVF: virt\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[3.0.0.7] "), std::string::npos) << text;
  DviDoc doc = Output();
  ASSERT_EQ(doc.error, "");
  ASSERT_EQ(doc.pages.size(), 1u);
  const auto& page = doc.pages[0];
  EXPECT_EQ(page.Text(0), "ABBA");
  std::vector<int64_t> h;
  for (const auto& c : page.chars) h.push_back(c.h);
  // Q: A at 0 and B at 5pt, then a move by Q's width 7.5pt; the put of Y
  // sets B there without moving; A follows at 7.5pt.
  EXPECT_EQ(h, (std::vector<int64_t>{0, 327680, 491520, 491520}));
}

TEST_F(DVIcopyTest, PacketsAreStoredWithoutCommandsThatDoNothing) {
  MakeFonts();
  Font("opt.pl",
       "(DESIGNSIZE R 10.0)(CHARACTER C A (CHARWD R 0.5))(CHARACTER C B (CHARWD R 0.25))"
       "(CHARACTER C C (CHARWD R 0.75))(CHARACTER C D (CHARWD R 0.5))",
       false);
  FontTest::VFBuilder vf;
  vf.Pre("", TestUtil::ReadBytes(tmp.File("opt.tfm")));
  vf.FontDef(0, "real");
  const int32_t half = 1 << 19;
  // An empty group before the char: the char typesets as itself.
  vf.Short('A', half, {141, 142, 'A'});
  // A set first in a merged group, then a move that the pop forgets: a
  // put before B, and B as a set in place of the move by the width.
  vf.Short('B', half / 2, {141, 'A', 143, 3, 142, 'B'});
  // w0 before any w: nothing to store.
  vf.Short('C', 3 * half / 2, {147, 'C'});
  // Two pushes with nothing between them make one group.
  vf.Short('D', half, {141, 141, 'A', 'B', 142, 142});
  // A second, different packet for A.
  vf.Short('A', half, {'B'});
  vf.Post();
  WriteVF("opt", vf);
  Write(Page("opt", "ABCD"));
  std::string text = Run();
  EXPECT_NE(text.find("*** WARNING ***\n---duplicate packet for character 65 font 0\n"),
            std::string::npos)
      << text;
  DviDoc doc = Output();
  ASSERT_EQ(doc.error, "");
  std::vector<int> ops = Ops(doc.pages[0]);
  // (The put1 of A carries its code as an argument.)
  std::vector<int> expected = {139, 243, 171, 'A', 133, 'B', 'C', 141, 'A', 'B', 142, 132, 140};
  EXPECT_EQ(ops, expected);
  EXPECT_EQ(doc.pages[0].Text(0), "AABCAB");
  std::vector<int64_t> h;
  for (const auto& c : doc.pages[0].chars) h.push_back(c.h);
  EXPECT_EQ(h, (std::vector<int64_t>{0, 327680, 327680, 491520, 983040, 983040 + 327680}));
}

TEST_F(DVIcopyTest, CodesAboveTheFirstByteUsePacketsOfTheirExtension) {
  MakeFonts();
  Font("ext.pl", "(DESIGNSIZE R 10.0)(CHARACTER C A (CHARWD R 0.5))", false);
  FontTest::VFBuilder vf;
  vf.Pre("", TestUtil::ReadBytes(tmp.File("ext.tfm")));
  vf.FontDef(0, "real");
  // long_char for the code 0x141: set A of real.
  vf.Byte(242);
  vf.Num(1, 4);
  vf.Num(0x141, 4);
  vf.Num(1 << 19, 4);
  vf.Byte('A');
  vf.Post();
  WriteVF("ext", vf);
  DviBuilder d;
  d.DefineFont(0, "ext");
  d.Bop(1);
  d.Font(0);
  d.Byte(134);  // put2 0x141: found
  d.Num(0x141, 2);
  d.Byte(129);  // set2 0x241: no packet of extension 2
  d.Num(0x241, 2);
  d.Eop();
  Write(d.Finish());
  std::string text = Run();
  EXPECT_NE(text.find("---substituted character packet with extension 1 instead of 2 for "
                      "character 65 font 0"),
            std::string::npos)
      << text;
  DviDoc doc = Output();
  ASSERT_EQ(doc.error, "");
  std::vector<int> ops = Ops(doc.pages[0]);
  // The put stays a put; the set sets A and moves by its width.
  EXPECT_EQ(ops, (std::vector<int>{139, 243, 171, 133, 'A', 140}));
  EXPECT_EQ(doc.pages[0].Text(0), "AA");
}

TEST_F(DVIcopyTest, LongSpecialsAreCopiedWhole) {
  MakeFonts();
  const std::string text(60000, 's');
  DviBuilder d;
  d.DefineFont(0, "virt");
  d.Bop(1);
  d.Special(text);
  d.Font(0);
  d.SetChar('A');
  d.Eop();
  Write(d.Finish());
  std::string log = Run();
  ASSERT_TRUE(succeeded) << log;
  // Written in the shortest form, xxx2, with every byte of its text.
  std::vector<uint8_t> out = Result();
  std::vector<uint8_t> expected = {240, 0xEA, 0x60};
  expected.insert(expected.end(), text.begin(), text.end());
  expected.push_back(243);  // the font's definition, where it is first used
  EXPECT_NE(std::search(out.begin(), out.end(), expected.begin(), expected.end()), out.end());
}

// Pages that together fill many windows of the input are copied one
// after another, each whole.
TEST_F(DVIcopyTest, AFileLongerThanItsWindowsIsCopiedPageByPage) {
  MakeFonts();
  constexpr int kPages = 9;
  DviBuilder d;
  d.DefineFont(0, "virt");
  for (int p = 1; p <= kPages; ++p) {
    d.Bop(p);
    d.Special(std::string(size_t(15000 + 5000 * p), char('a' + p)));
    d.Font(0);
    d.Byte('A');
    d.Eop();
  }
  Write(d.Finish());
  std::string log = Run();
  ASSERT_TRUE(succeeded) << log;
  DviDoc doc = Output();
  ASSERT_EQ(doc.error, "");
  ASSERT_EQ(doc.pages.size(), size_t(kPages));
  const std::vector<uint8_t> out = Result();
  for (int p = 1; p <= kPages; ++p) {
    const std::string text(size_t(15000 + 5000 * p), char('a' + p));
    EXPECT_NE(std::search(out.begin(), out.end(), text.begin(), text.end()), out.end()) << p;
  }
}

TEST_F(DVIcopyTest, FontsAreListedAndScaled) {
  MakeFonts();
  Config::PSFontEntry ps;
  ps.tfmname = "REAL";
  Config::psfontlist.push_back(ps);
  DviBuilder d;
  d.DefineFont(0, "virt", 2 * kTenPoint, kTenPoint);
  d.DefineFont(1, "real");
  d.DefineFont(2, "other");
  d.Bop(1);
  d.Font(0);
  d.Byte('A');
  d.Eop();
  Write(d.Finish());
  std::string text = Run();
  EXPECT_NE(text.find("VF: virt scaled 2000\nPS: real\nPK: other\n"), std::string::npos) << text;
  DviDoc doc = Output();
  ASSERT_EQ(doc.error, "");
  ASSERT_EQ(doc.postdefs.size(), 1u);
  EXPECT_EQ(doc.postdefs[0].size, 2 * kTenPoint);
  EXPECT_EQ(doc.pages[0].chars[0].code, 'A');
}

TEST_F(DVIcopyTest, FinalLineCountsPagesAndBytes) {
  MakeFonts();
  for (int pages : {0, 1, 12}) {
    SCOPED_TRACE(pages);
    DviBuilder d;
    d.DefineFont(0, "virt");
    for (int p = 1; p <= pages; ++p) {
      d.Bop(p);
      d.Font(0);
      d.Byte('X');
      d.Eop();
    }
    Write(d.Finish());
    std::string text = Run();
    std::string head = "New version of test.dvi created (" + std::to_string(pages) +
                       (pages == 1 ? " page, " : " pages, ");
    size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << text;
    long bytes = std::stol(text.substr(at + head.size()));
    EXPECT_EQ(bytes % 4, 0);
    std::vector<uint8_t> out = Result();
    EXPECT_EQ(out.size() % 512, 0u);
    EXPECT_GE(long(out.size()), bytes);
    // Between four and seven bytes 223 end the counted bytes.
    int pad = 0;
    while (pad < bytes && out[size_t(bytes - 1 - pad)] == 223) ++pad;
    EXPECT_GE(pad, 4);
    EXPECT_LE(pad, 7);
    EXPECT_EQ(out[size_t(bytes - 1 - pad)], 2);
    DviDoc doc = Output();
    EXPECT_EQ(doc.error, "");
    EXPECT_EQ(doc.pages.size(), size_t(pages));
    // Ten pages to a line of the terminal.
    if (pages == 12) {
      EXPECT_NE(text.find("[9] [10] \n[11] [12] \nNew version"), std::string::npos) << text;
    }
  }
}

TEST_F(DVIcopyTest, WithoutVirtualFontsTheFileStays) {
  MakeFonts();
  std::vector<uint8_t> input = Page("real", "AB");
  Write(input);
  std::string text = Run();
  EXPECT_NE(text.find("PK: real\nNo virtual fonts; DVI file not modified."), std::string::npos)
      << text;
  EXPECT_EQ(Result(), input);
  EXPECT_FALSE(TestUtil::Exists(tmp.File("dvi.tmp")));
}

TEST_F(DVIcopyTest, MissingPacketWarnsAndStillMoves) {
  MakeFonts();
  // A virtual font whose metrics have U, and whose VF file has no packet
  // for it.
  Font("miss.pl", "(DESIGNSIZE R 10.0)(CHARACTER C A (CHARWD R 0.5))(CHARACTER C U (CHARWD R 0.5))",
       false);
  FontTest::VFBuilder vf;
  vf.Pre("", TestUtil::ReadBytes(tmp.File("miss.tfm")));
  vf.FontDef(0, "real");
  vf.Short('A', 1 << 19, {'A'});
  vf.Post();
  WriteVF("miss", vf);
  Write(Page("miss", "UA" + std::string(11, 'U')));
  std::string text = Run();
  std::string warning = "*** WARNING ***\n---missing character packet for character 85 font 0\n";
  EXPECT_NE(text.find(warning), std::string::npos) << text;
  // Ten warnings, then a note that the rest are not shown.
  size_t count = 0;
  for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1))
    ++count;
  EXPECT_EQ(count, 10u);
  EXPECT_NE(text.find(warning + "---further warnings suppressed.\n"), std::string::npos);
  DviDoc doc = Output();
  ASSERT_EQ(doc.error, "");
  ASSERT_EQ(doc.pages[0].chars.size(), 1u);
  EXPECT_EQ(doc.pages[0].chars[0].h, 327680);
}

TEST_F(DVIcopyTest, InfiniteRecursionStops) {
  MakeFonts();
  std::vector<uint8_t> input = Page("loop", "A");
  Write(input);
  std::string text = Run();
  EXPECT_NE(text.find(" !Infinite VF recursion?\nlevel=10 font=loop char=65\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("level=0 font=loop char=65\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Sorry, capacity exceeded [maxrecursion=10]."), std::string::npos) << text;
  ExpectUnchanged(input, text);
}

TEST_F(DVIcopyTest, ErrorsLeaveTheInputUnchanged) {
  MakeFonts();
  std::vector<uint8_t> good = Page("virt", "AX");
  size_t post = good.size() - 5;
  while (good[post] != 2) --post;
  post = (size_t(good[post - 4]) << 24 | size_t(good[post - 3]) << 16 |
          size_t(good[post - 2]) << 8 | good[post - 1]);
  auto patch = [&](size_t at, std::vector<uint8_t> b) {
    std::vector<uint8_t> v = good;
    std::copy(b.begin(), b.end(), v.begin() + long(at));
    return v;
  };
  DviBuilder twice;
  twice.DefineFont(5, "virt");
  twice.postFonts.push_back(twice.postFonts[0]);
  twice.Bop(1);
  twice.Eop();
  DviBuilder deep;
  deep.DefineFont(0, "virt");
  deep.Bop(1);
  for (int k = 0; k < 101; ++k) deep.Push();
  for (int k = 0; k < 101; ++k) deep.Pop();
  deep.Eop();
  deep.maxdepth = 1;  // the postamble understates the depth
  DviBuilder undefined;
  undefined.DefineFont(0, "virt");
  undefined.Bop(1);
  undefined.Font(9);
  undefined.Eop();
  DviBuilder unknownChar = DviBuilder();
  unknownChar.DefineFont(0, "virt");
  unknownChar.Bop(1);
  unknownChar.Font(0);
  unknownChar.Byte('q');
  unknownChar.Eop();
  // A special of a page goes through the packet store: one longer than
  // the store is a capacity error, never a cut text.
  DviBuilder longSpecial;
  longSpecial.DefineFont(0, "virt");
  longSpecial.Bop(1);
  longSpecial.Special(std::string(65500, 'x'));
  longSpecial.Eop();
  struct {
    std::vector<uint8_t> bytes;
    std::string message;
  } cases[] = {
      {patch(0, {246}), "Bad DVI file: loc=1 (pre)"},
      {longSpecial.Finish(), "[1] \n*** ERROR ***\nSorry, capacity exceeded [maxbytes=65500]."},
      {patch(1, {3}), "Bad DVI file: loc=2 (dviid)"},
      {patch(post, {247}), "(post expected)"},
      {patch(post + 5, {0, 0, 0, 1}), "(dvinum expected)"},
      {patch(post + 25, {0, 101}), "Sorry, capacity exceeded [stacksize=100]."},
      // The name length of the postamble's font definition runs past the end.
      {patch(post + 44, {255}), "Unexpected end to DVI file."},
      // Cut off: at its first byte, and within the magnification.
      {std::vector<uint8_t>(), "Unexpected end to DVI file."},
      {std::vector<uint8_t>(good.begin(), good.begin() + 12), "Bad DVI file: loc=10 (dvisquad)"},
      {patch(post - 1, {141}), "(curcmd <> eop)"},
      {twice.Finish(), "(dvidofont 1)"},
      {deep.Finish(), "[1] \n*** ERROR ***\nSorry, capacity exceeded [stacksize=100]."},
      {undefined.Finish(), "(dvifont)"},
      {unknownChar.Finish(), "(curwp = invalidwidth)"},
      {Page("nofont", "A"), "Could not open TFM file: nofont.tfm"},
      {std::vector<uint8_t>(good.begin(), good.begin() + 50), "(< 49)"},
      // Cut within its page: reading stops at its end, where the padding
      // was looked for.
      {std::vector<uint8_t>(good.begin(), good.begin() + 100), "Bad DVI file: loc=100 (dviid expected)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.message);
    Write(c.bytes);
    std::string text = Run();
    EXPECT_NE(text.find("*** ERROR ***\n"), std::string::npos) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    ExpectUnchanged(c.bytes, text);
  }
}

TEST_F(DVIcopyTest, MissingInputAndCancel) {
  MakeFonts();
  std::string text = Run();
  EXPECT_NE(text.find("*** ERROR ***\nCould not open DVI file: test.dvi"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("(DVI file not modified)"), std::string::npos);

  std::vector<uint8_t> input = Page("virt", "AXY");
  Write(input);
  LowLevel::EventProc = [] { LowLevel::interrupted = true; };
  LowLevel::nextcheck = 0;
  Platform::AdvanceTicks(1);
  text = Run();
  EXPECT_NE(text.find("*** CANCELLED ***"), std::string::npos) << text;
  ExpectUnchanged(input, text);
}

// A disk that fills while the new version is written: the error names
// that file (not the input) and why, "(DVI file not modified)" stands on
// a line of its own, and the input stays.
TEST_F(DVIcopyTest, AFullDiskNamesTheNewVersion) {
  MakeFonts();
  std::string text = "AXY";
  for (int k = 0; k < 400; ++k) text += "AXYZW";
  const std::vector<uint8_t> input = Page("virt", text);
  Write(input);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small{rlim_t(input.size() / 2), old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string said = Run();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(succeeded);
  EXPECT_NE(said.find("*** ERROR ***\nCould not write the new version of test.dvi (.test.dvi."), std::string::npos)
      << said;
  EXPECT_NE(said.find("): File too large\n(DVI file not modified)\n"), std::string::npos) << said;
  ExpectUnchanged(input, said);
}

// The new file takes the input's place only at the end: when that place
// cannot be taken (here the input has become a folder while the copy ran),
// the run fails with an error and leaves no temporary file behind.
TEST_F(DVIcopyTest, AnInputThatCannotBeReplacedIsAnError) {
  MakeFonts();
  Write(Page("virt", "AXY"));
  static std::string input;
  static bool replaced;
  input = tmp.File("test.dvi");
  replaced = false;
  LowLevel::EventProc = [] {
    if (replaced) return;
    replaced = true;
    std::filesystem::remove(input);
    std::filesystem::create_directory(input);
    TestUtil::WriteFile(input + "/kept", "kept");
  };
  LowLevel::nextcheck = 0;
  Platform::AdvanceTicks(1);
  std::string text = Run();
  EXPECT_TRUE(replaced);
  EXPECT_FALSE(succeeded);
  EXPECT_NE(text.find("*** ERROR ***\nCould not rename temporary file: .test.dvi."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("(DVI file not modified)"), std::string::npos) << text;
  EXPECT_EQ(text.find("New version of"), std::string::npos) << text;
  EXPECT_TRUE(TestUtil::Exists(tmp.File("test.dvi/kept")));
  for (const auto& entry : std::filesystem::directory_iterator(tmp.File(".")))
    EXPECT_NE(entry.path().filename().string().rfind(".test.dvi.", 0), 0u) << entry.path();
}

TEST_F(DVIcopyTest, BadVirtualFontsAreReported) {
  MakeFonts();
  std::vector<uint8_t> vf = TestUtil::ReadBytes(tmp.File("virt.vf"));
  std::vector<uint8_t> bad = vf;
  bad[1] = 201;  // not a VF file
  TestUtil::WriteFile(tmp.File("virt.vf"), std::string(bad.begin(), bad.end()));
  std::vector<uint8_t> input = Page("virt", "A");
  Write(input);
  std::string text = Run();
  EXPECT_NE(text.find("Bad VF file = virt loc=2\nUse VFtoVP/VPtoVF to diagnose"),
            std::string::npos)
      << text;
  ExpectUnchanged(input, text);

  // A TFM file whose width table does not start with zero.
  std::vector<uint8_t> tfm = TestUtil::ReadBytes(tmp.File("real.tfm"));
  TestUtil::WriteFile(tmp.File("virt.vf"), std::string(vf.begin(), vf.end()));
  size_t lh = size_t(tfm[2]) * 256 + tfm[3];
  size_t bc = size_t(tfm[4]) * 256 + tfm[5], ec = size_t(tfm[6]) * 256 + tfm[7];
  tfm[24 + 4 * (lh + ec - bc + 1)] = 1;
  TestUtil::WriteFile(tmp.File("real.tfm"), std::string(tfm.begin(), tfm.end()));
  text = Run();
  EXPECT_NE(text.find("Bad TFM file = real\nUse TFtoPL/PLtoTF to diagnose"), std::string::npos)
      << text;
  ExpectUnchanged(input, text);
}

// A packet's commands are checked as they are read: a command that has no
// place in a packet, one cut short by the packet's end and a font the VF
// file does not define are reported at the byte after them; a file that
// ends within a packet ends the run there.
TEST_F(DVIcopyTest, BadPacketsAreReportedWhereTheirCommandsEnd) {
  MakeFonts();
  Font("bad.pl", "(DESIGNSIZE R 10.0)(CHARACTER C A (CHARWD R 0.5))", false);
  const int32_t half = 1 << 19;
  // The preamble (11 bytes), the font definition (20) and the packet's
  // head (5): the packet's commands start at byte 36.
  struct Case {
    std::vector<uint8_t> packet;
    bool cut;  // the file ends one byte before the packet does
    const char* message;
  } cases[] = {
      {{'A', 140}, false, "Bad VF file = bad loc=38\n"},
      {{'A', 143}, false, "Bad VF file = bad loc=38\n"},
      {{176, 'A'}, false, "Bad VF file = bad loc=37\n"},
      {{'A', 'A', 'A'}, true, "Unexpected end to VF file.\n"},
  };
  std::vector<uint8_t> input = Page("bad", "A");
  for (const Case& c : cases) {
    FontTest::VFBuilder vf;
    vf.Pre("", TestUtil::ReadBytes(tmp.File("bad.tfm")));
    vf.FontDef(0, "real");
    vf.Short('A', half, c.packet);
    if (c.cut)
      vf.bytes.pop_back();
    else
      vf.Post();
    WriteVF("bad", vf);
    Write(input);
    std::string text = Run();
    EXPECT_NE(text.find(c.message), std::string::npos) << c.message << text;
    ExpectUnchanged(input, text);
  }
}

// Random packets, typeset both by DVIcopy and by a plain interpreter of
// the packets: every character and rule must land in the same place.
struct Mark {
  std::string font;
  int code;
  int64_t h, v, height, width;
  bool operator==(const Mark&) const = default;
};

struct ReferenceFont {
  std::map<int, std::vector<uint8_t>> packets;
  std::map<int, int32_t> widths;  // DVI units
};

// Typesets a packet as a DVI reader with virtual fonts does.
void Interpret(const std::vector<uint8_t>& packet, int64_t h0, int64_t v0,
               std::vector<Mark>& marks, int& specials) {
  const char* fonts[] = {"real", "other"};
  const std::map<std::string, std::map<int, int32_t>> widths = {
      {"real", {{'A', 327680}, {'B', 163840}, {'C', 491520}}}, {"other", {{'a', 262143}}}};
  struct R {
    int64_t h, v, w, x, y, z;
  } r{h0, v0, 0, 0, 0, 0};
  std::vector<R> stack;
  int font = 0;
  size_t p = 0;
  auto num = [&](int n) {
    int32_t x = int8_t(packet[p++]);
    for (int k = 1; k < n; ++k) x = x * 256 + packet[p++];
    return int64_t(x) * 5 / 8;  // fix-words at 10pt, multiples of 8
  };
  while (p < packet.size()) {
    int op = packet[p++];
    if (op < 128 || op == 133) {
      int code = op < 128 ? op : packet[p++];
      marks.push_back({fonts[font], code, r.h, r.v, 0, 0});
      if (op < 128) r.h += widths.at(fonts[font]).at(code);
    } else if (op == 132 || op == 137) {
      int64_t ht = num(4), wd = num(4);
      marks.push_back({"", 0, r.h, r.v, ht, wd});
      if (op == 132) r.h += wd;
    } else if (op == 141) {
      stack.push_back(r);
    } else if (op == 142) {
      r = stack.back();
      stack.pop_back();
    } else if (op == 143) {
      r.h += num(1);
    } else if (op == 147) {
      r.h += r.w;
    } else if (op == 148) {
      r.w = num(1), r.h += r.w;
    } else if (op == 152) {
      r.h += r.x;
    } else if (op == 153) {
      r.x = num(1), r.h += r.x;
    } else if (op == 157) {
      r.v += num(1);
    } else if (op == 161) {
      r.v += r.y;
    } else if (op == 162) {
      r.y = num(1), r.v += r.y;
    } else if (op == 166) {
      r.v += r.z;
    } else if (op == 167) {
      r.z = num(1), r.v += r.z;
    } else if (op == 171 || op == 172) {
      font = op - 171;
    } else if (op == 239) {
      p += size_t(packet[p]) + 1;
      ++specials;
    }
  }
}

// A random packet over the local fonts real (A, B, C) and other (a).
std::vector<uint8_t> RandomPacket(std::mt19937& rng) {
  std::vector<uint8_t> b;
  int depth = 0, font = 0;
  int n = 1 + int(rng() % 12);
  auto move = [&]() { b.push_back(uint8_t(int8_t(int(rng() % 32) - 16) * 8)); };
  for (int k = 0; k < n; ++k) {
    switch (rng() % 12) {
      case 0: b.push_back(141), ++depth; break;
      case 1:
        if (depth > 0) b.push_back(142), --depth;
        break;
      case 2:
      case 3: b.push_back(uint8_t(font == 0 ? 'A' + rng() % 3 : 'a')); break;
      case 4:
        b.push_back(133);
        b.push_back(uint8_t(font == 0 ? 'A' + rng() % 3 : 'a'));
        break;
      case 5: {
        b.push_back(rng() % 2 ? 132 : 137);
        for (int j = 0; j < 2; ++j) {
          b.insert(b.end(), {0, 0, uint8_t(1 + rng() % 8), 0});
        }
        break;
      }
      case 6: {
        static const int ops[] = {143, 148, 153, 157, 162, 167};
        b.push_back(uint8_t(ops[rng() % 6]));
        move();
        break;
      }
      case 7: {
        static const int ops[] = {147, 152, 161, 166};
        b.push_back(uint8_t(ops[rng() % 4]));
        break;
      }
      case 8:
        font = int(rng() % 2);
        b.push_back(uint8_t(171 + font));
        break;
      case 9: b.insert(b.end(), {239, 2, 'h', 'i'}); break;
      default: break;
    }
  }
  while (depth-- > 0) b.push_back(142);
  return b;
}

TEST_F(DVIcopyTest, RandomPacketsLandWhereTheirCommandsPutThem) {
  MakeFonts();
  std::mt19937 rng(5);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    // Ten virtual characters '0'..'9' with widths of k/16 em that no
    // character of the local fonts has.
    ReferenceFont vfont;
    std::string pl = "(DESIGNSIZE R 10.0)";
    for (int c = '0'; c <= '9'; ++c) {
      int k = int(rng() % 15) + 1;
      while (k % 4 == 0) k = int(rng() % 15) + 1;
      vfont.widths[c] = k * 40960;
      pl += "(CHARACTER C " + std::string(1, char(c)) + " (CHARWD R " + std::to_string(k / 16.0) +
            "))";
      vfont.packets[c] = RandomPacket(rng);
    }
    Font("rnd.pl", pl.c_str(), false);
    FontTest::VFBuilder vf;
    vf.Pre("", TestUtil::ReadBytes(tmp.File("rnd.tfm")));
    vf.FontDef(0, "real");
    vf.FontDef(1, "other");
    for (const auto& [c, packet] : vfont.packets)
      vf.Short(c, vfont.widths[c] * 8 / 5, packet);
    vf.Post();
    WriteVF("rnd", vf);

    // A page of set and put virtual characters, ended by a real A.
    DviBuilder d;
    d.DefineFont(0, "rnd");
    d.DefineFont(1, "real");
    d.Bop(1);
    d.Font(0);
    std::vector<Mark> expected;
    int expectedSpecials = 0;
    int64_t h = 0;
    for (int k = 0; k < 12; ++k) {
      int c = '0' + int(rng() % 10);
      bool set = rng() % 3 != 0;
      if (set) {
        d.Byte(c);
      } else {
        d.Byte(133);
        d.Byte(c);
      }
      Interpret(vfont.packets[c], h, 0, expected, expectedSpecials);
      if (set) h += vfont.widths[c];
    }
    d.Font(1);
    d.Byte('A');
    expected.push_back({"real", 'A', h, 0, 0, 0});
    d.Eop();
    Write(d.Finish());
    std::string text = Run();
    ASSERT_NE(text.find("New version"), std::string::npos) << text;

    DviDoc doc = Output();
    ASSERT_EQ(doc.error, "");
    std::map<int32_t, std::string> names;
    for (const auto& def : doc.postdefs) names[def.number] = def.name;
    std::vector<Mark> marks;
    int specials = 0;
    size_t ch = 0, ru = 0;
    const auto& page = doc.pages.at(0);
    for (const auto& op : page.ops) {
      if (op.op < 128 || (op.op >= 133 && op.op <= 136)) {
        const auto& c = page.chars.at(ch++);
        marks.push_back({names[c.font], c.code, c.h, c.v, 0, 0});
      } else if (op.op == 132 || op.op == 137) {
        const auto& r = page.rules.at(ru++);
        if (r.height != INT32_MIN) marks.push_back({"", 0, r.h, r.v, r.height, r.width});
      } else if (op.op == 239) {
        ++specials;
      }
    }
    ASSERT_EQ(marks.size(), expected.size());
    for (size_t k = 0; k < marks.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(marks[k].font, expected[k].font);
      EXPECT_EQ(marks[k].code, expected[k].code);
      EXPECT_EQ(marks[k].h, expected[k].h);
      EXPECT_EQ(marks[k].v, expected[k].v);
      EXPECT_EQ(marks[k].height, expected[k].height);
      EXPECT_EQ(marks[k].width, expected[k].width);
    }
    EXPECT_EQ(specials, expectedSpecials);
  }
}

TEST_F(DVIcopyTest, DamagedInputsNeverCrash) {
  MakeFonts();
  std::vector<uint8_t> dvi = Page("virt", "AXYZWV");
  // The DVI file, the VF file or the TFM file of a local font is damaged.
  const std::string names[] = {"test.dvi", "virt.vf", "real.tfm"};
  std::vector<uint8_t> good[] = {dvi, TestUtil::ReadBytes(tmp.File("virt.vf")),
                                 TestUtil::ReadBytes(tmp.File("real.tfm"))};
  std::mt19937 rng(1214);
  for (int trial = 0; trial < 450; ++trial) {
    int which = trial % 3;
    std::vector<uint8_t> bad = good[which];
    int changes = 1 + int(rng() % 3);
    for (int k = 0; k < changes; ++k) bad[rng() % bad.size()] = uint8_t(rng());
    if (trial % 7 == 0) bad.resize(rng() % bad.size());
    for (int k = 0; k < 3; ++k) {
      const std::vector<uint8_t>& b = k == which ? bad : good[k];
      TestUtil::WriteFile(tmp.File(names[k]), std::string(b.begin(), b.end()));
    }
    std::string text = Run();
    if (text.find("(DVI file not modified)") != std::string::npos) {
      EXPECT_FALSE(TestUtil::Exists(tmp.File("dvi.tmp"))) << trial;
    }
  }
}

}  // namespace
