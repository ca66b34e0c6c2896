#include <gtest/gtest.h>

#include <cstring>

#include "tests/viewer/ViewerTestUtil.h"

namespace {

using namespace ViewerTest;
using TestDvi::DviBuilder;
namespace R = DVIReader;

constexpr int32_t kPx = 65536;  // DVI units per pixel in these tests

// Glyphs 5 pixels wide and 7 high, standing on the baseline, set 5.5
// pixels apart in DVI units but advancing 6 whole pixels each.
void PlainGlyphs(R::Reader& r) {
  for (auto& e : *r.currfont->pixeltable) e = Entry(5, 7, 0, 6, kPx * 11 / 2, 6, 1);
}

struct Glyph {
  int32_t hh, vv;
  char code;
  bool operator==(const Glyph&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Glyph& g) {
  return os << g.code << "@(" << g.hh << "," << g.vv << ")";
}

std::vector<Glyph> Chars(const R::Reader& dvi) {
  std::vector<Glyph> out;
  for (const auto& e : dvi.dvilist)
    if (e.kind == R::kChar) {
      auto* c = static_cast<const R::CharNode*>(e.item);
      out.push_back({c->hh, c->vv, char(c->code)});
    }
  return out;
}

std::vector<R::RuleNode> Rules(const R::Reader& dvi) {
  std::vector<R::RuleNode> out;
  for (const auto& e : dvi.dvilist)
    if (e.kind == R::kRule) out.push_back(*static_cast<const R::RuleNode*>(e.item));
  return out;
}

class PageInterpreterTest : public DVITest {
 protected:
  void SetUp() override {
    DVITest::SetUp();
    dvi.PixelTableRoutine = PlainGlyphs;
  }
  // Paper at 100 pixels an inch reaching from an inch above and left of
  // the origin to 800 pixels right of it and 1000 below.
  static Config::Paper Paper(uint16_t res = 100) {
    Config::Paper p{.resolution = res};
    p.top = p.left = -100;
    p.Resize(901, 1101);
    return p;
  }
  // A file whose units make one pixel exactly kPx DVI units at 100 dpi,
  // with font 0 of 10pt defined; `page` writes the commands of page 1.
  template <class F>
  void Interpret(F page, const std::function<void(DviBuilder&)>& more = nullptr) {
    DviBuilder d;
    d.DefineFont(0, "plain", 10 * kPx, 10 * kPx);
    d.Bop(1);
    page(d);
    d.Eop();
    if (more) more(d);
    auto bytes = d.Finish();
    size_t post = PostOf(bytes);
    Put4(bytes, post + 5, 254000);
    Put4(bytes, post + 9, 6553600);
    Write(bytes);
    ASSERT_TRUE(Open());
    R::SetConversionFactor(dvi, Paper(), 1000);
    R::MoveToDVIPage(dvi, 1);
    R::InterpretPage(dvi);
  }
};

void Down(DviBuilder& d, int32_t y) {
  d.Byte(160);
  d.Num(y, 4);
}
void Rule(DviBuilder& d, int cmd, int32_t a, int32_t b) {
  d.Byte(cmd);
  d.Num(a, 4);
  d.Num(b, 4);
}

TEST_F(PageInterpreterTest, CharactersStayWithinTwoPixelsOfTheirExactPlace) {
  Interpret([](DviBuilder& d) {
    d.Font(0);
    Down(d, 100 * kPx);
    d.Right(10 * kPx);
    d.Text("ABCDEFG");
  });
  EXPECT_FALSE(LowLevel::interrupted);
  // Advances of 6 against an exact 5.5: the drift reaches 3 at G and is
  // pulled back to 2.
  EXPECT_EQ(Chars(dvi), (std::vector<Glyph>{{10, 100, 'A'}, {16, 100, 'B'}, {22, 100, 'C'},
                                         {28, 100, 'D'}, {34, 100, 'E'}, {40, 100, 'F'},
                                         {45, 100, 'G'}}));
  ASSERT_EQ(dvi.cmdcount, 8);
  EXPECT_EQ(dvi.dvilist[0].kind, R::kFontChange);
  EXPECT_EQ(dvi.dvilist[0].item, dvi.currfont);
  EXPECT_EQ(dvi.currfont->totalchars, 7);
  EXPECT_TRUE(dvi.currfont->used);
  EXPECT_EQ((std::array{dvi.minhp, dvi.minvp, dvi.maxhp, dvi.maxvp}), (std::array{10, 94, 49, 100}));
  EXPECT_FALSE(dvi.pageempty);
  EXPECT_TRUE(dvi.pagetable[0].seen);
}

TEST_F(PageInterpreterTest, RulesAreRoundedUpAndMoveOnlyWhenSet) {
  Interpret([](DviBuilder& d) {
    Down(d, 50 * kPx);
    d.Right(20 * kPx);
    Rule(d, 132, 144180, 203162);         // 2.2 x 3.1 pixels: 3 high, 4 wide
    Rule(d, 137, kPx, kPx);               // marks where set_rule left us
    Rule(d, 132, 0, 163840);              // invisible: moves by 2.5 rounded up
    Rule(d, 132, INT32_MIN, 163840);      // moves by 2.5 rounded
    Rule(d, 137, kPx, kPx);
  });
  EXPECT_FALSE(LowLevel::interrupted);
  auto rules = Rules(dvi);
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(dvi.totalrules, 3);
  auto at = [](const R::RuleNode& r) { return std::array{r.hh, r.vv, r.wd, r.ht}; };
  EXPECT_EQ(at(rules[0]), (std::array{20, 50, 4, 3}));
  EXPECT_EQ(at(rules[1]), (std::array{24, 50, 1, 1}));
  EXPECT_EQ(at(rules[2]), (std::array{30, 50, 1, 1}));
  EXPECT_EQ((std::array{dvi.minhp, dvi.minvp, dvi.maxhp, dvi.maxvp}), (std::array{20, 48, 30, 50}));
}

TEST_F(PageInterpreterTest, PushPopAndTheMovementRegisters) {
  Interpret([](DviBuilder& d) {
    d.Font(0);
    d.Push();
    d.Right(10 * kPx);
    d.Byte(150);  // w3
    d.Num(5 * kPx, 3);
    d.Byte(147);  // w0
    d.Byte(133);
    d.Byte('a');
    d.Pop();
    d.Byte(133);
    d.Byte('b');
    d.Byte(164);  // y3
    d.Num(30 * kPx, 3);
    d.Byte(161);  // y0
    d.Byte(133);
    d.Byte('c');
    d.Byte(157);  // down1 of -1 unit: sign-extended, too small to move a pixel
    d.Byte(0xFF);
    d.Byte(133);
    d.Byte('d');
  });
  EXPECT_FALSE(LowLevel::interrupted);
  EXPECT_EQ(Chars(dvi), (std::vector<Glyph>{{20, 0, 'a'}, {0, 0, 'b'}, {0, 60, 'c'}, {0, 60, 'd'}}));
}

TEST_F(PageInterpreterTest, SpecialsKeepTheirTextAndPlace) {
  Interpret([](DviBuilder& d) {
    Down(d, 40 * kPx);
    d.Right(2000 * kPx);  // beyond the paper's right edge
    d.Special("hello world");
    d.Byte(239);
    d.Byte(0);  // an empty special
  });
  EXPECT_FALSE(LowLevel::interrupted);
  ASSERT_NE(dvi.speciallist, nullptr);
  const auto* s = dvi.speciallist;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->text), size_t(s->length)), "hello world");
  EXPECT_EQ(s->hh, 2000);
  EXPECT_EQ(s->vv, 40);
  ASSERT_NE(s->next, nullptr);
  EXPECT_EQ(s->next->text, nullptr);
  EXPECT_EQ(s->next->length, 0);
  ASSERT_EQ(dvi.cmdcount, 2);
  EXPECT_EQ(dvi.dvilist[0].kind, R::kSpecial);
  EXPECT_EQ(dvi.dvilist[0].item, s);
  // The ink box holds the place clamped to the paper.
  EXPECT_EQ((std::array{dvi.minhp, dvi.minvp, dvi.maxhp, dvi.maxvp}), (std::array{800, 40, 800, 40}));
}

TEST_F(PageInterpreterTest, AnEmptyPageHasAnEmptyInkBox) {
  Interpret([](DviBuilder& d) { d.Right(kPx); });
  EXPECT_TRUE(dvi.pageempty);
  EXPECT_EQ(dvi.minhp, R::kEmptyMin);
  EXPECT_EQ(dvi.maxvp, R::kEmptyMax);
  EXPECT_EQ(dvi.cmdcount, 0);
}

TEST_F(PageInterpreterTest, BadPagesGetTheirMessages) {
  struct Case {
    const char* what;
    std::vector<uint8_t> commands;
    std::string message;
    bool stops;   // the page ends incomplete
    size_t chars;
  } cases[] = {
      {"char without font", {'A'}, "Bad DVI file: no current font!", true, 0},
      {"undefined font", {171 + 9, 'A'}, "Bad font number in DVI file!", true, 0},
      {"pop on an empty stack", {142, 171, 'A'}, "Bad DVI file: stack empty!", true, 0},
      {"bop inside a page", {171, 139, 'A'}, "Unexpected DVI command while interpreting page!", true, 0},
      {"undefined command", {171, 250, 'A'}, "Unexpected DVI command while interpreting page!", true, 0},
      {"code above 255", {171, 129, 1, 44, 'A'}, "Unexpected character in DVI file!", false, 1},
      {"4-byte code", {171, 131, 0x80, 0, 0, 'A', 'A'}, "Unexpected character in DVI file!", false, 1},
      {"push without pop", {171, 141, 'A'}, "Stack not empty at eop!", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    R::CloseDVIFile(dvi);
    Fresh();
    dvi.PixelTableRoutine = PlainGlyphs;
    Interpret([&](DviBuilder& d) {
      for (uint8_t b : c.commands) {
        if (b == 141) d.Push();
        else d.Byte(b);
      }
    });
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages()[0], c.message);
    EXPECT_EQ(LowLevel::interrupted, c.stops);
    EXPECT_EQ(Chars(dvi).size(), c.chars);
    EXPECT_EQ(dvi.pagetable[0].seen, !c.stops);
  }
}

TEST_F(PageInterpreterTest, APageCutShortIsNeverReadBeyond) {
  // A right4 whose parameter runs into the next page's bop.
  Interpret([](DviBuilder&) {},
            [](DviBuilder& d) {
              d.Bop(2);
              d.Byte(171);
              d.Byte(146);
              d.Byte(0);
            });
  R::MoveToDVIPage(dvi, 2);
  LowLevel::interrupted = false;
  R::InterpretPage(dvi);
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_EQ(Messages().back(), "Unexpected DVI command while interpreting page!");
}

TEST_F(PageInterpreterTest, APageStartsWithTheColoursOfThePageBefore) {
  const Config::RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF}, grey{0x8000, 0x8000, 0x8000};
  Interpret([](DviBuilder&) {}, [](DviBuilder& d) {
    d.Bop(2);
    d.Eop();
  });
  EXPECT_EQ(dvi.colorlevel, 0);  // page 1 starts with an empty stack
  auto& p1 = dvi.pagetable[0];
  p1.savedlevel = 2;
  p1.savedcolors = {red, blue};
  p1.fgcolor = grey;
  p1.bgcolor = blue;
  R::MoveToDVIPage(dvi, 2);
  R::InterpretPage(dvi);
  EXPECT_EQ(dvi.colorlevel, 2);
  EXPECT_TRUE(Config::EqualRGB(dvi.colorstack[0], red));
  EXPECT_TRUE(Config::EqualRGB(dvi.colorstack[1], blue));
  const auto& p2 = dvi.pagetable[1];
  EXPECT_TRUE(Config::EqualRGB(p2.fgcolor, grey));
  EXPECT_TRUE(Config::EqualRGB(p2.bgcolor, blue));
  // Still open at its end, the stack is saved for the page after.
  EXPECT_EQ(p2.savedlevel, 2);
  ASSERT_EQ(p2.savedcolors.size(), 2u);
  EXPECT_TRUE(Config::EqualRGB(p2.savedcolors[1], blue));
}

TEST_F(PageInterpreterTest, OpeningAnotherFileClosesTheFirst) {
  Interpret([](DviBuilder& d) { d.Text("A"); });
  DviBuilder other;
  other.Bop(1);
  other.Eop();
  other.DefineFont(4, "other", 1 << 16, 1 << 16, 0, false);
  Write(other.Finish(), "other.dvi");
  ASSERT_TRUE(Open("other.dvi"));
  ASSERT_NE(dvi.fontlist, nullptr);
  EXPECT_EQ(dvi.fontlist->Name(), "other");
  EXPECT_EQ(dvi.fontlist->next, nullptr);
  EXPECT_EQ(dvi.cmdcount, 0);
}

// A virtual font whose character 'V' is an 'x', a move of half its size
// and a 'y' of a real font.
void VirtualGlyphs(R::Reader& r) {
  R::DVIFontRecord* f = r.currfont;
  if (f->Name() == "vf") {
    f->isvirtual = true;
    auto* local = new R::DVIFontRecord;
    local->vflocal = true;
    local->fontnum = 5;
    local->scaledsize = 10 * kPx;
    local->next = r.fontlist;
    r.fontlist = local;
    f->localfonts = new R::LocalFont{5, local, nullptr};
    f->packets = {0, 171 + 5, 'x', 145, 0x08, 0x00, 0x00, 'y', 140};
    for (auto& e : *f->pixeltable) e = Entry(0, 0, 0, 0, 20 * kPx, 20, 0);
    (*f->pixeltable)['V'].locator = 1;
  } else {
    PlainGlyphs(r);
  }
}

TEST_F(PageInterpreterTest, VirtualCharactersExpandIntoTheirPackets) {
  dvi.PixelTableRoutine = VirtualGlyphs;
  Interpret(
      [](DviBuilder& d) {
        d.Font(1);
        Down(d, 100 * kPx);
        d.Right(10 * kPx);
        d.Text("VV");
        d.Text("W");  // no packet
      },
      [](DviBuilder& d) { d.DefineFont(1, "vf", 10 * kPx, 10 * kPx, 0, false); });
  // The move is half of 10pt = 5 pixels; after the character its 20-pixel
  // width counts, not the packet's moves.
  EXPECT_EQ(Chars(dvi), (std::vector<Glyph>{{10, 100, 'x'}, {21, 100, 'y'}, {30, 100, 'x'}, {41, 100, 'y'}}));
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_EQ(Messages().back(), "Unexpected character in VF: ");
  EXPECT_EQ(dvi.dvilist[0].kind, R::kFontChange);
  EXPECT_EQ(static_cast<const R::DVIFontRecord*>(dvi.dvilist[0].item)->fontnum, 5);
}

}  // namespace

namespace {

// Colour specials change the page's colours as the page is read, with
// their messages; a colour left pushed is carried into the next page, also
// when that page is only scanned for its targets and colours.
TEST_F(PageInterpreterTest, ColourSpecialsChangeThePageColours) {
  const Config::RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF}, yellow{0xFFFF, 0xFFFF, 0};
  Interpret(
      [](DviBuilder& d) {
        d.Special("background rgb 1 1 0");
        d.Special("color push rgb 1 0 0");
        d.Special("color push rgb 0 0 1");
        d.Special("color pop");
      },
      [](DviBuilder& d) {
        d.Bop(2);
        d.Special("color rgb 0 0 1");  // a global colour with the stack open
        d.Special("color pop");        // nothing left to pop
        d.Eop();
      });
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  const auto& p1 = dvi.pagetable[0];
  EXPECT_TRUE(Config::EqualRGB(p1.bgcolor, yellow));
  EXPECT_TRUE(Config::EqualRGB(p1.fgcolor, red));
  EXPECT_EQ(p1.savedlevel, 1);
  R::MoveToDVIPage(dvi, 2);
  R::InterpretPage(dvi);
  const auto& p2 = dvi.pagetable[1];
  EXPECT_TRUE(Config::EqualRGB(p2.bgcolor, yellow));
  EXPECT_TRUE(Config::EqualRGB(p2.fgcolor, blue));
  EXPECT_EQ(dvi.colorlevel, 0);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Global color \\special when stack not empty!",
                                                   "Stack underflow for color \\specials!"}));
}

// A picture stands on the special's place, as wide and high as its box at
// the resolution in force, scaled; the ink box takes it in.
TEST_F(PageInterpreterTest, PicturesTakeTheirPlaceOnThePage) {
  TestUtil::WriteFile(tmp.File("fig.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 82 56\n");
  Config::converteps = 0;
  Interpret([](DviBuilder& d) {
    Down(d, 300 * kPx);
    d.Right(50 * kPx);
    d.Special("epsf=fig.eps scale=2");
  });
  const auto box = [](const R::Reader& r) {
    const Special::SpecialRecord* s = r.speciallist;
    EXPECT_TRUE(s != nullptr && s->kind == Special::kEPSF);
    return s == nullptr ? std::array<int32_t, 4>{} : std::array{s->picleft, s->pictop, s->picright, s->picbottom};
  };
  // 72 by 36 big points at 100 pixels per inch, twice: 200 by 100 pixels.
  EXPECT_EQ(box(dvi), (std::array{50, 200, 250, 300}));
  EXPECT_EQ((std::array{dvi.minhp, dvi.minvp, dvi.maxhp, dvi.maxvp}), (std::array{50, 200, 250, 300}));

  // A second reader of the file at three times the resolution and twice
  // the magnification places it at its own scale, six times as far and as
  // large, and the first reader's page, read again, is as it was.
  R::Reader other;
  other.PixelTableRoutine = PlainGlyphs;
  AnswerNo();
  ASSERT_TRUE(R::OpenDVIFile(other, "t.dvi", Special::Purpose::kPrinting));
  R::SetConversionFactor(other, Paper(300), 2000);
  R::MoveToDVIPage(other, 1);
  R::InterpretPage(other);
  EXPECT_EQ(box(other), (std::array{300, 1200, 1500, 1800}));
  EXPECT_EQ(other.paper.resolution, 300);
  EXPECT_EQ(other.mag, 2000);
  R::InterpretPage(dvi);
  EXPECT_EQ(box(dvi), (std::array{50, 200, 250, 300}));
  EXPECT_EQ((std::array{dvi.paper.resolution, dvi.mag}), (std::array<uint16_t, 2>{100, 1000}));
}

// A link left open at the page's end is its own partner and covers its
// first line from its start to the right edge of the page's ink (a wider
// line below it), the box the View window follows and the printing
// session's PDF file takes.
TEST_F(PageInterpreterTest, ALinkLeftOpenReachesTheInksRightEdge) {
  Interpret([](DviBuilder& d) {
    Down(d, 100 * kPx);
    d.Right(50 * kPx);
    d.Special("html:<a href=\"#x\">");
    Rule(d, 132, 10 * kPx, 10 * kPx);
    Down(d, 30 * kPx);
    Rule(d, 132, kPx, 300 * kPx);  // pixels 60 to 359, a line below
  });
  const Special::SpecialRecord* s = dvi.speciallist;
  ASSERT_TRUE(s != nullptr && s->kind == Special::kHtml && s->subkind == Special::kHref);
  EXPECT_EQ(s->partner, s);
  EXPECT_EQ(dvi.maxhp, 359);
  // Without a font, a line is a tenth of an inch: 10 pixels, a quarter of
  // them below the base line.
  EXPECT_EQ((std::array{s->linkleft, s->linktop, s->linkright, s->linkbottom}), (std::array{50, 92, 359, 102}));
}

// A special's place counts for the ink box only inside the reader's own
// paper: one far off the page is brought to the paper's edge.
TEST_F(PageInterpreterTest, SpecialsOffThePaperReachOnlyItsEdge) {
  Interpret([](DviBuilder& d) {
    Down(d, 5000 * kPx);
    d.Right(-700 * kPx);
    d.Special("src:1t.tex");
  });
  EXPECT_EQ((std::array{dvi.minhp, dvi.minvp, dvi.maxhp, dvi.maxvp}), (std::array{-100, 1000, -100, 1000}));
}

}  // namespace
