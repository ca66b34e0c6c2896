// Shipping pages to the DVI file: golden bytes worked out by hand from the
// DVI format, the movement optimiser, fonts, rules, leaders, specials and
// the whatsits of \openout.
#include <gtest/gtest.h>

#include "support/Config.h"
#include "tests/tex/BackEndTestUtil.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeXDVI.h"
#include "tex/TeXPages.h"
#include "tex/TeXPool.h"
#include "tex/TeXProcs.h"

namespace {

using namespace TeXGlobals;
using namespace BackTest;
using TeXPages::additional;
using TeXPages::exactly;

// Golden bytes, built group by group.
struct Golden {
  std::vector<uint8_t> b;
  Golden& u8(std::initializer_list<int> v) {
    for (int x : v) b.push_back(uint8_t(x));
    return *this;
  }
  Golden& u32(int64_t x) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t((uint64_t(x) >> s) & 0xFF));
    return *this;
  }
  Golden& str(const std::string& s) {
    for (char c : s) b.push_back(uint8_t(c));
    return *this;
  }
};

class DVIOutputTest : public TeXTest::TeXRunTest {
 protected:
  void SetUp() override {
    TeXTest::TeXRunTest::SetUp();
    Config::fontmax = 70;
    Config::DVIname = "";
  }
  // Runs `body` in an INITEX run with the test font as font 1 and a fixed
  // date, then reads the DVI file.
  std::string Run(const std::function<void()>& body) {
    std::string out = RunINITEX({"\\end"}, [&] {
      intpar(yearcode) = 2026;
      intpar(monthcode) = 12;
      intpar(daycode) = 14;
      intpar(timecode) = 12 * 60;
      LoadFont("tbrm");
      body();
    });
    bytes = TestUtil::ReadBytes(dir.File("texput.dvi"));
    return out;
  }
  // The bytes of the first page between its bop and eop.
  std::vector<uint8_t> PageBody(const DVIFile& dvi) {
    if (dvi.bops.empty()) return {};
    size_t from = size_t(dvi.bops[0]) + 45, to = from;
    while (to < bytes.size()) {
      bool eop = false;
      for (const DVICommand& c : dvi.commands)
        if (c.offset == integer(to) && c.op == TeXDVI::eop) eop = true;
      if (eop) break;
      ++to;
    }
    return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + to);
  }
  static void FontDef(Golden& gd, int number) {
    gd.u8({243, number})           // fnt_def1 and the font's DVI number
        .u8({0x00, 0x05, 0x39, 0x77})  // check sum: octal 1234567
        .u32(10 * pt)              // at size
        .u32(10 * pt)              // design size
        .u8({0, 4})                // no area, a name of 4 characters
        .str("tbrm");
  }
  std::vector<uint8_t> bytes;
};

TEST_F(DVIOutputTest, OnePageFileIsByteForByteTheGolden) {
  std::string out = Run([] {
    count(0) = 1;
    count(2) = 5;
    pointer list = Join({Chars(1, "a"), Glue(3 * pt), Rule(2 * pt, 4 * pt, pt), Chars(1, "b")});
    TeXDVI::shipout(TeXPages::hpack(list, 0, additional));
  });
  Golden gd;
  // Preamble: pre, id 2, num, den, mag 1000, a comment of 27 bytes.
  gd.u8({247, 2}).u32(25400000).u32(473628672).u32(1000);
  gd.u8({27}).str(" TeX output 2026.12.14:1200");
  // The page at byte 42: bop, \count0..9, no previous page.
  gd.u8({139}).u32(1).u32(0).u32(5);
  for (int k = 3; k <= 9; ++k) gd.u32(0);
  gd.u32(-1);
  gd.u8({159, 0x07, 0x80, 0x00});  // down3 7.5pt: to the baseline
  FontDef(gd, 0);                   // the font at its first use
  gd.u8({171, 'a'});                // fnt_num_0, set_char a
  gd.u8({145, 0x03, 0x00, 0x00});   // right3 3pt: the glue
  gd.u8({159, 0x01, 0x00, 0x00});   // down3 1pt: a rule sits on its depth
  gd.u8({132}).u32(5 * pt).u32(2 * pt);  // set_rule 5pt high, 2pt wide
  gd.u8({159, 0xFF, 0x00, 0x00});   // down3 -1pt: back to the baseline
  gd.u8({'b', 140});                // set_char b, eop
  // Postamble at byte 136: the last bop, num, den, mag, max v 8.5pt, max
  // h 15pt, stack depth 0, one page, the font, post_post.
  gd.u8({248}).u32(42).u32(25400000).u32(473628672).u32(1000);
  gd.u32(17 * pt / 2).u32(15 * pt).u8({0, 0, 0, 1});
  FontDef(gd, 0);
  gd.u8({249}).u32(136).u8({2});
  gd.u8({223, 223, 223, 223, 223});  // 191 bytes + 5 = 196, a multiple of 4
  ASSERT_EQ(gd.b.size(), 196u);
  while (gd.b.size() < 512) gd.u8({223});  // padding to the block
  EXPECT_EQ(bytes, gd.b);
  EXPECT_TRUE(ReadDVI(bytes).error.empty()) << ReadDVI(bytes).error;
  EXPECT_NE(out.find("[1.0.5]"), std::string::npos) << out;
  EXPECT_NE(out.find("Output written on texput.dvi (1 page, 196 bytes)."), std::string::npos)
      << out;
  EXPECT_EQ(Config::DVIname, "texput.dvi");
  EXPECT_EQ(Config::DVIvol, dir.vol());
  EXPECT_EQ(Config::DVIdirid, dir.dir());
}

TEST_F(DVIOutputTest, RepeatedMovesBecomeYAndZ) {
  // Rules 1pt high in a vbox, moved down by 8388607 sp, 8388608 sp, then
  // the two amounts again: the second pair reuses y and z.
  Run([] {
    pointer list = null;
    for (scaled m : {8388607, 8388608, 8388607, 8388608})
      list = Join({list, TeXProcs::newkern(m - pt), Rule(pt, pt, 0)});
    TeXDVI::shipout(TeXPages::vpack(list, 0, additional));
  });
  DVIFile dvi = ReadDVI(bytes);
  ASSERT_TRUE(dvi.error.empty()) << dvi.error;
  Golden gd;
  gd.u8({164, 0x7F, 0xFF, 0xFF});  // down3, rewritten as y3 once reused
  gd.u8({137}).u32(pt).u32(pt);    // put_rule
  gd.u8({170, 0x00, 0x80, 0x00, 0x00});  // down4, rewritten as z4
  gd.u8({137}).u32(pt).u32(pt);
  gd.u8({161});  // y0
  gd.u8({137}).u32(pt).u32(pt);
  gd.u8({166});  // z0
  gd.u8({137}).u32(pt).u32(pt);
  EXPECT_EQ(PageBody(dvi), gd.b);
}

TEST_F(DVIOutputTest, FontsAboveSixtyFourUseFnt1) {
  Run([] {
    for (int f = 2; f <= 65; ++f) LoadFont("tbrm");
    pointer list = Join({Chars(64, "a"), Chars(65, "b"), Chars(65, "\200")});
    TeXDVI::shipout(TeXPages::hpack(list, 0, additional));
  });
  DVIFile dvi = ReadDVI(bytes);
  ASSERT_TRUE(dvi.error.empty()) << dvi.error;
  Golden gd;
  gd.u8({159, 0x07, 0x80, 0x00});  // down3 to the baseline
  FontDef(gd, 63);
  gd.u8({234, 'a'});  // fnt_num_63 selects font 64
  FontDef(gd, 64);
  gd.u8({235, 64, 'b'});  // fnt1 64 selects font 65
  gd.u8({128, 128});      // set1 for the code 128
  EXPECT_EQ(PageBody(dvi), gd.b);
  // The postamble defines the used fonts from the highest number down.
  std::vector<int64_t> defs;
  for (size_t k = 0; k < dvi.commands.size(); ++k)
    if (dvi.commands[k].op == 243 && dvi.commands[k].offset > dvi.postptr)
      defs.push_back(dvi.commands[k].args[0]);
  EXPECT_EQ(defs, (std::vector<int64_t>{64, 63}));
}

TEST_F(DVIOutputTest, SpecialsUseXxx1BelowTwoHundredFiftySixBytes) {
  auto special = [](size_t n) {
    pointer p = TeXProcs::getnode(writenodesize);
    type(p) = whatsitnode;
    subtype(p) = specialnode;
    writestream(p) = null;
    pointer ref = TeXProcs::getavail();
    tokenrefcount(ref) = null;
    pointer t = ref;
    for (size_t k = 0; k < n; ++k) {
      link(t) = TeXProcs::getavail();
      t = link(t);
      info(t) = 0x0C00 + 'a' + int(k % 26);  // other characters
    }
    writetokens(p) = ref;
    return p;
  };
  Run([&] {
    pointer list = Join({special(255), special(256)});
    TeXDVI::shipout(TeXPages::hpack(list, 0, additional));
  });
  DVIFile dvi = ReadDVI(bytes);
  ASSERT_TRUE(dvi.error.empty()) << dvi.error;
  std::string text;
  for (size_t k = 0; k < 256; ++k) text += char('a' + k % 26);
  Golden gd;
  gd.u8({239, 255}).str(text.substr(0, 255));  // xxx1 with one length byte
  gd.u8({242}).u32(256).str(text);              // xxx4 with four
  EXPECT_EQ(PageBody(dvi), gd.b);
}

TEST_F(DVIOutputTest, GlueIsRoundedHalvesAwayFromZeroAndClamped) {
  struct Case {
    scaled stretch;
    int64_t move;  // the right move between a and b, after a's 5pt
  };
  const Case cases[] = {{5, 3}, {-5, -3}, {1500000000, 1000000000}};
  for (const Case& c : cases) {
    Run([&] {
      pointer b = TeXPages::hpack(Join({Chars(1, "a"), Glue(0, c.stretch), Chars(1, "b")}), 0,
                                  additional);
      gluesign(b) = stretching;
      glueset(b) = c.stretch == 1500000000 ? 2.0f : 0.5f;
      TeXDVI::shipout(b);
    });
    DVIFile dvi = ReadDVI(bytes);
    ASSERT_TRUE(dvi.error.empty()) << dvi.error;
    std::vector<Placed> chars = SetChars(dvi, 0);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[1].h - chars[0].h, 5 * pt + c.move) << c.stretch;
  }
}

TEST_F(DVIOutputTest, LeadersOfTheThreeKinds) {
  // An hbox to 40pt: A (7.5pt), leaders of b boxes (5pt) filling 27.5pt, c.
  struct Case {
    quarterword kind;
    std::vector<int64_t> bs;  // where the copies of b go
  };
  const int64_t start = 15 * pt / 2;
  const int64_t lr = 5 * pt / 2 + 10;  // 27.5pt + 10sp leaves 2.5pt + 10sp
  const int64_t lx = (2 * lr + 5 + 1) / 12;
  const int64_t xfirst = start + (lr - 4 * lx) / 2;
  const Case cases[] = {
      {aleaders, {10 * pt, 15 * pt, 20 * pt, 25 * pt, 30 * pt}},
      {cleaders,
       {start + lr / 2, start + lr / 2 + 5 * pt, start + lr / 2 + 10 * pt,
        start + lr / 2 + 15 * pt, start + lr / 2 + 20 * pt}},
      {xleaders,
       {xfirst, xfirst + 5 * pt + lx, xfirst + 2 * (5 * pt + lx), xfirst + 3 * (5 * pt + lx),
        xfirst + 4 * (5 * pt + lx)}},
  };
  for (const Case& c : cases) {
    Run([&] {
      pointer leader = Glue(0, pt, 0, 1);
      subtype(leader) = c.kind;
      leaderptr(leader) = TeXPages::hpack(Chars(1, "b"), 0, additional);
      pointer list = Join({Chars(1, "A"), leader, Chars(1, "c")});
      TeXDVI::shipout(TeXPages::hpack(list, 40 * pt, exactly));
    });
    DVIFile dvi = ReadDVI(bytes);
    ASSERT_TRUE(dvi.error.empty()) << dvi.error;
    std::vector<int64_t> bs;
    int64_t cpos = -1;
    for (const Placed& p : SetChars(dvi, 0)) {
      if (p.code == 'b') bs.push_back(p.h);
      if (p.code == 'c') cpos = p.h;
      EXPECT_EQ(p.v, 10 * pt);  // the height of A
    }
    EXPECT_EQ(bs, c.bs) << c.kind;
    EXPECT_EQ(cpos, 35 * pt);
  }
}

TEST_F(DVIOutputTest, RuleLeadersAndVerticalLeaders) {
  Run([] {
    // A vbox to 20pt: leaders of a 1pt rule box (width 3pt) over 20pt of
    // glue, aligned to the top: twenty put_rules, each 1pt further down.
    pointer leader = Glue(0, pt, 0, 1);
    subtype(leader) = aleaders;
    leaderptr(leader) = TeXPages::vpack(Rule(3 * pt, pt, 0), 0, additional);
    TeXDVI::shipout(TeXPages::vpack(leader, 20 * pt, exactly));
  });
  DVIFile dvi = ReadDVI(bytes);
  ASSERT_TRUE(dvi.error.empty()) << dvi.error;
  int rules = 0;
  for (const DVICommand& c : dvi.commands)
    if (c.op == TeXDVI::putrule) {
      ++rules;
      EXPECT_EQ(c.args[0], pt);
      EXPECT_EQ(c.args[1], 3 * pt);
    }
  EXPECT_EQ(rules, 20);
}

TEST_F(DVIOutputTest, TwoPagesChainTheirBackPointers) {
  std::string out = Run([] {
    for (int page = 1; page <= 3; ++page) {
      count(0) = page;
      TeXDVI::shipout(TeXPages::hpack(Chars(1, "a"), 0, additional));
    }
  });
  DVIFile dvi = ReadDVI(bytes);
  ASSERT_TRUE(dvi.error.empty()) << dvi.error;
  EXPECT_EQ(dvi.bops.size(), 3u);
  EXPECT_NE(out.find("[1] [2] [3]"), std::string::npos) << out;
  EXPECT_NE(out.find("(3 pages, "), std::string::npos) << out;
  // The reader notices a page that points at the wrong bop.
  bytes[size_t(dvi.bops[2]) + 44] ^= 1;
  EXPECT_NE(ReadDVI(bytes).error.find("wrong back pointer"), std::string::npos);
}

TEST_F(DVIOutputTest, NoPagesMeansNoFile) {
  std::string out = Run([] {});
  EXPECT_TRUE(bytes.empty());
  EXPECT_NE(out.find("No pages of output."), std::string::npos) << out;
  EXPECT_EQ(Config::DVIname, "");
}

TEST_F(DVIOutputTest, HugePageIsNotShipped) {
  std::string out = Run([] {
    g->interaction = nonstopmode;
    pointer b = TeXPages::hpack(Chars(1, "a"), 0, additional);
    height(b) = maxdimen;
    depth(b) = 1;
    TeXDVI::shipout(b);
    EXPECT_EQ(g->totalpages, 0);
    EXPECT_EQ(g->deadcycles, 0);
  });
  EXPECT_NE(out.find("! Huge page cannot be shipped out."), std::string::npos) << out;
  EXPECT_NE(out.find("The following box has been deleted:"), std::string::npos) << out;
}

TEST_F(DVIOutputTest, OpenoutCreatesItsFileButNotInsideLeaders) {
  auto openout = [](const std::string& name, int stream) {
    pointer p = TeXProcs::getnode(opennodesize);
    type(p) = whatsitnode;
    subtype(p) = opennode;
    writestream(p) = stream;
    openname(p) = MakeString(name);
    openarea(p) = TeXPool::s_empty;
    openext(p) = TeXPool::s_empty;
    return p;
  };
  Run([&] {
    pointer leader = Glue(0, pt, 0, 1);
    subtype(leader) = aleaders;
    leaderptr(leader) =
        TeXPages::hpack(Join({openout("inleader", 3), Chars(1, "b")}), 0, additional);
    pointer list = Join({openout("written", 15), leader});
    TeXDVI::shipout(TeXPages::hpack(list, 20 * pt, exactly));
    EXPECT_TRUE(g->writeopen[15]);
    EXPECT_FALSE(g->writeopen[3]);
  });
  EXPECT_TRUE(TestUtil::Exists(dir.File("written.tex")));
  EXPECT_FALSE(TestUtil::Exists(dir.File("inleader.tex")));
}

TEST_F(DVIOutputTest, WritesGoToTheirStreams) {
  auto write = [](int stream, const std::string& text) {
    pointer p = TeXProcs::getnode(writenodesize);
    type(p) = whatsitnode;
    subtype(p) = writenode;
    writestream(p) = stream;
    writetokens(p) = TokenList(text);
    return p;
  };
  pointer open = 0;
  std::string out = Run([&] {
    TeXProcs::openlogfile();
    open = TeXProcs::getnode(opennodesize);
    type(open) = whatsitnode;
    subtype(open) = opennode;
    writestream(open) = 15;
    openname(open) = MakeString("stream");
    openarea(open) = TeXPool::s_empty;
    openext(open) = TeXPool::s_empty;
    pointer list = Join({write(16, "loud"), write(17, "quiet"), open, write(15, "filed"),
                         Chars(1, "a")});
    TeXDVI::shipout(TeXPages::hpack(list, 0, additional));
  });
  // Stream 16 is the terminal and the log, stream 17 the log alone when
  // both are selected; an open stream is its file.
  EXPECT_NE(out.find("loud"), std::string::npos) << out;
  EXPECT_EQ(out.find("quiet"), std::string::npos) << out;
  EXPECT_EQ(out.find("filed"), std::string::npos) << out;
  std::string log = TestUtil::ReadFile(dir.File("texput.log"));
  EXPECT_NE(log.find("loud"), std::string::npos) << log;
  EXPECT_NE(log.find("quiet"), std::string::npos) << log;
  EXPECT_EQ(TestUtil::ReadFile(dir.File("stream.tex")), "filed\n");
}

}  // namespace
