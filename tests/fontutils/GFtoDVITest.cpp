/*
 * Builds small GF files in memory, runs GFtoDVI on them in a test folder, and checks the exit
 * code, the terminal text and the DVI file parsed back into pages. Specials collects the commands
 * that precede a character, Glyph, OneChar and Blank wrap them into a font, and Page installs the
 * fixture fonts, converts and returns the single page. CharsOf then picks out one font's
 * characters by number, and H and V turn pixel positions into the expected DVI positions. A few
 * tests drive the DVI writer and the gray font tables directly. Terminal text piles up between
 * runs, so tests that search it after several runs clear it first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fontutils/GFtoDVI.h"
#include "fontutils/GFtoDVIFonts.h"
#include "fontutils/GFtoDVIWriter.h"
#include "tests/fontutils/GFFixture.h"
#include "tests/fontutils/ToolFixture.h"
#include "tests/util/DviWalker.h"
#include "tests/util/TfmAssembler.h"

namespace {

using Bytes = std::vector<uint8_t>;
using TestUtil::DviDoc;
using TestUtil::DviPage;

// Lengths are in DVI units of which 65536 make a point, so a sum of these constants compares
// directly with a position on the page.
constexpr int32_t kPt = 65536;
// The fixture fonts: a gray pixel is 5pt square, the dot 0.5pt; label
// characters are 5pt wide and 7pt high, the label font's space is 4pt and
// its x-height 5pt.
constexpr int64_t kPixel = 5 * kPt;
constexpr int64_t kDot = kPt / 2;
constexpr int64_t kLabelWidth = 5 * kPt;
// 0.7 and 0.4 of the design size are not whole in fix-words.
constexpr int64_t kLabelHeight = 458751;
// 4pt would be 262144. The font's fix-word for 0.4 lies slightly below it, and scaling to 10pt
// cuts the product down to one unit less.
constexpr int64_t kLabelSpace = 262143;
// A label beside its dot has its baseline this far below the dot, which centres a letter of
// x-height 5pt on it.
constexpr int64_t kHalfXHeight = 5 * kPt / 2;
// The distance between the lines of the overflow column, three x-heights of the label font.
constexpr int64_t kThriceXHeight = 15 * kPt;
constexpr int64_t kTopMargin = 50 * kPt;
// 0.3 * 65536 is 19660.8, and the fraction is dropped.
constexpr int64_t kGrayRuleThickness = 19660;  // the gray font's 0.3pt
// DVI opcodes. Fonts 0 to 63 are selected by 171 plus their number, so 174 selects font 3, the
// gray font.
constexpr uint8_t kPush = 141, kPop = 142, kRight4 = 146, kDown4 = 160, kGraySelect = 174;

// Specials before a character, as METAFONT's proof mode writes them.
struct Specials {
  // Holds the commands in the order of the calls. Each call returns the object itself, so a whole
  // set of specials can be written as one expression.
  GFFixture::Writer w;
  Specials& Xxx(const std::string& s) {
    w.Special(s);
    return *this;
  }
  Specials& Yyy(int64_t v) {
    // 243 is yyy, the numeric special of GF, whose operand is always four bytes. It carries the
    // value for the xxx string before it.
    w.Byte(243);
    w.Bytes(v, 4);
    return *this;
  }
  // A label at a point given in pixels.
  Specials& Label(char type, const std::string& text, int32_t x, int32_t y) {
    // The string is a blank, the type character and the label's text. The x and y that follow are
    // in pixels scaled by 65536, not in DVI units: x = 2 is written as 131072, though the dot
    // lands at 10pt.
    return Xxx(std::string(" ") + type + text).Yyy(int64_t(x) * kPt).Yyy(int64_t(y) * kPt);
  }
  // The keyword is followed by four numbers, x and y of one end and then of the other, so their
  // order matters.
  Specials& Rule(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return Xxx("rule")
        .Yyy(int64_t(x0) * kPt)
        .Yyy(int64_t(y0) * kPt)
        .Yyy(int64_t(x1) * kPt)
        .Yyy(int64_t(y1) * kPt);
  }
  Specials& Title(const std::string& t) { return Xxx("title " + t); }
  // The implicit conversion lets a chain of calls be passed straight to Blank, Glyph or OneChar,
  // which take the finished bytes.
  operator Bytes() const { return w.bytes; }
};

GFFixture::Char Glyph(std::vector<std::string> rows, Bytes before = {}, int32_t code = 65) {
  GFFixture::Char c;
  c.code = code;
  c.rows = std::move(rows);
  c.before = std::move(before);
  return c;
}

GFFixture::Font OneChar(std::vector<std::string> rows, Bytes before = {}, int32_t code = 65) {
  GFFixture::Font f;
  f.chars.push_back(Glyph(std::move(rows), std::move(before), code));
  return f;
}

// A blank character of 10 by 10 pixels, columns 0..9 and rows 0..9: its
// GF origin lands at h 0 and v 60pt, a pixel (x, y) at h 5x pt and
// v (60 - 5y) pt.
GFFixture::Font Blank(Bytes before) {
  return OneChar(std::vector<std::string>(10, std::string(10, '.')), std::move(before));
}
// Column 2 gives 10pt. Fractions are allowed, and the result is cut to a whole DVI unit.
int64_t H(double x) { return int64_t(x * double(kPixel)); }
// DVI positions grow downward while GF rows grow upward, so y is subtracted. For a character ten
// rows high, V(0) is 50 + 50 = 100pt and V(3) is 85pt.
int64_t V(double y) { return kTopMargin + 10 * kPixel - int64_t(y * double(kPixel)); }

class GFtoDVITest : public ToolFixture::ToolTest {
 protected:
  // The fixture fonts under the names GFtoDVI looks for by default.
  void InstallFonts() {
    // Copies each fixture to the name a run without font specials asks for. Calling it again puts
    // back a font that a test has overwritten under one of these names.
    for (auto [fixture, name] : {std::pair{"gdtitle", "cmr8"}, {"gdlabel", "cmtt10"},
                                 {"gdgray", "gray"}, {"gdlogo", "logo8"}, {"gdslant", "gdslant"}})
      Put(std::string(name) + ".tfm", Fixture(fixture));
  }
  static Bytes Fixture(const std::string& name) {
    return TestUtil::ReadBytes(TestUtil::BuildFixturePath(name + ".tfm"));
  }
  int32_t Convert(const GFFixture::Font& font, std::vector<std::string> args = {"-verbose"}) {
    return ConvertBytes(GFFixture::Make(font), std::move(args));
  }
  // Writes the GF file as f.300gf, so the output is f.dvi, and places the options between the
  // program name and the file. A caller that passes its own list replaces the default -verbose as
  // well.
  int32_t ConvertBytes(const Bytes& gf, std::vector<std::string> args = {"-verbose"}) {
    Put("f.300gf", gf);
    args.insert(args.begin(), "gftodvi");
    args.push_back("f.300gf");
    return Run(GFtoDVI::RunGFtoDVI, args);
  }
  DviDoc Dvi(const std::string& name = "f.dvi") {
    // The widths are needed to follow the horizontal position from character to character. They
    // come from the TFM file in the test folder, scaled to the size the DVI file defines for that
    // font.
    DviDoc d = TestUtil::ReadDvi(Get(name), [this](const TestUtil::DviFontDef& def) {
      return TestUtil::TfmWidths(Path(def.name + ".tfm"), def.size);
    });
    EXPECT_EQ(d.error, "");
    return d;
  }
  // The page of a font converted with the fixture fonts.
  DviPage Page(const GFFixture::Font& font) {
    // The fonts are installed afresh on each call, so a test that wants a changed default font has
    // to call Convert itself. A failed conversion is recorded, and an empty page is returned when
    // there is none, so that the caller can go on.
    InstallFonts();
    EXPECT_EQ(Convert(font), 0) << Terminal();
    DviDoc d = Dvi();
    EXPECT_EQ(d.pages.size(), 1u);
    return d.pages.empty() ? DviPage{} : d.pages[0];
  }
  // Converts and expects failure with `message` on the terminal.
  void ExpectFailure(const Bytes& gf, const std::string& message) {
    // A message that already begins with a line break is searched as it stands, and any other gets
    // one put before it. Either way a message that runs on from the page numbers fails the test.
    EXPECT_EQ(ConvertBytes(gf), 1);
    // The message starts a line of its own, after the pages' progress.
    EXPECT_NE(Terminal().find(message[0] == '\n' ? message : "\n" + message), std::string::npos)
        << Terminal();
    EXPECT_EQ(Terminal().find("Bug"), std::string::npos) << Terminal();
  }
};

// Keeps the order of the page, which the tests rely on when they index the result. The font
// numbers are 1 for titles, 2 for labels, 3 for gray, 4 for slant and 5 for the logo.
std::vector<TestUtil::DviChar> CharsOf(const DviPage& p, int32_t font) {
  std::vector<TestUtil::DviChar> out;
  for (const auto& c : p.chars)
    if (c.font == font) out.push_back(c);
  return out;
}

// ---------------------------------------------------------------------------
// A whole page

TEST_F(GFtoDVITest, PageShowsTitleRulesLabelsAndPixels) {
  auto font = Blank(Specials()
                        .Title("Alpha")
                        .Xxx("rulethickness")
                        .Yyy(2 * kPt)
                        .Rule(0, 0, 0, 4)
                        .Rule(1, 8, 5, 8)
                        .Label('1', "a", 2, 3));
  // The first row is the top one, y = 9. The picture is otherwise blank, so the gray characters on
  // the page are these pixels and the label's dot.
  font.chars[0].rows[0] = "*..***....";
  font.chars[0].rows[1] = "*..*.*....";
  DviPage p = Page(font);
  EXPECT_EQ(p.count[0], 1);
  EXPECT_EQ(p.count[1], 65);
  EXPECT_EQ(p.count[2], 0);
  // Words are separated by moves rather than by characters, so the text read back has no blanks.
  EXPECT_EQ(p.Text(1), "testfontPage1Character65``Alpha''");
  // The rules, the last special first, each 2pt thick.
  ASSERT_EQ(p.rules.size(), 2u);
  EXPECT_EQ(p.rules[0].h, H(1));
  // A DVI rule is placed by its lower left corner. The 2pt rule is centred on y = 8, so its bottom
  // edge lies 1pt below that line; in the same way the vertical rule on x = 0 starts at -1pt.
  EXPECT_EQ(p.rules[0].v, V(8) + kPt);
  EXPECT_EQ(p.rules[0].height, 2 * kPt);
  EXPECT_EQ(p.rules[0].width, H(4));
  EXPECT_EQ(p.rules[1].h, -kPt);
  EXPECT_EQ(p.rules[1].v, V(0));
  EXPECT_EQ(p.rules[1].height, 4 * kPixel);
  EXPECT_EQ(p.rules[1].width, 2 * kPt);
  // The label above its dot.
  auto labels = CharsOf(p, 2);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].code, 'a');
  EXPECT_EQ(labels[0].h, H(2) - kLabelWidth / 2);
  EXPECT_EQ(labels[0].v, V(3) - kDot);
  // The dot, then the pixels of the top band by runs of equal columns:
  // pattern 3 (two rows) in column 0, 1 in column 3, 3 in column 5, and
  // the two runs of character 1 and 3 between.
  auto gray = CharsOf(p, 3);
  ASSERT_EQ(gray.size(), 5u);
  EXPECT_EQ(gray[0].code, 0);
  EXPECT_EQ(gray[0].h, H(2));
  EXPECT_EQ(gray[0].v, V(3));
  std::vector<std::pair<int, int64_t>> pixels;
  for (size_t k = 1; k < gray.size(); ++k) {
    pixels.emplace_back(gray[k].code, gray[k].h);
    EXPECT_EQ(gray[k].v, V(9));
  }
  // The top row counts 1 and the row below it 2. Columns 0, 3 and 5 have both rows black, which
  // gives 3, and column 4 has only the top one, which gives 1.
  std::vector<std::pair<int, int64_t>> expected = {{3, H(0)}, {3, H(3)}, {1, H(4)}, {3, H(5)}};
  EXPECT_EQ(pixels, expected);
}

// A code is split into a remainder modulo 256 and an extension: 300 = 1 * 256 + 44 shows as 44 and
// Ext1, and -1 = -1 * 256 + 255 as 255 and Ext-1. Code 0 without an extension is not shown. The
// word METAFONT at the head of the comment is set in the logo font and so is missing from the
// title text.
TEST_F(GFtoDVITest, TitleLineShowsCommentCodeExtensionAndTitles) {
  struct Case {
    const char* comment;
    int32_t code;
    std::vector<std::string> titles;
    std::string title, logo;
  } cases[] = {
      {"test font", 65, {}, "testfontPage1Character65", ""},
      {"test font", 0, {}, "testfontPage1", ""},
      {"test font", 300, {}, "testfontPage1Character44Ext1", ""},
      {"test font", -1, {}, "testfontPage1Character255Ext-1", ""},
      {" METAFONT output", 66, {"Alpha and beta", "x"}, "outputPage1Character66``Alphaandbeta''``x''",
       "METAFONT"},
  };
  for (const Case& c : cases) {
    Specials s;
    for (const auto& t : c.titles) s.Title(t);
    auto font = OneChar({"*"}, s, c.code);
    font.comment = c.comment;
    // The short boc1 command has one byte for the code, too little for 300 or -1, so the long form
    // is used throughout.
    font.chars[0].longboc = true;
    DviPage p = Page(font);
    EXPECT_EQ(p.Text(1), c.title) << c.code;
    EXPECT_EQ(p.Text(5), c.logo) << c.code;
  }
}

TEST_F(GFtoDVITest, WordsAreSetWithLigaturesKernsAndSpaces) {
  DviPage p = Page(OneChar({"*"}, Specials().Label('5', "fi AV", 0, 0)));
  // The literal is split because a hexadecimal escape takes as many digits as it finds, and the A
  // would be read as one of them.
  EXPECT_EQ(p.Text(2), "\xC8" "AV");
  // set1 for the ligature's code 200, a space, A, the kern, V.
  std::vector<uint8_t> ops;
  bool inLabels = false;
  for (const auto& op : p.ops) {
    // Opcode 173 selects font 2, the label font. The two font selections mark the stretch to
    // collect and are not collected themselves.
    if (op.op == 173) inLabels = true;
    else if (op.op == kGraySelect) inLabels = false;
    else if (inLabels) ops.push_back(op.op);
  }
  // Codes below 128 are their own opcodes, so A and V appear as letters, while code 200 needs
  // set1, opcode 128. The right4 before A is the space, and the one before V is the kern.
  std::vector<uint8_t> expected = {kPush, kRight4, kDown4, 128, kRight4, 'A', kRight4, 'V', kPop};
  EXPECT_EQ(ops, expected);
  auto labels = CharsOf(p, 2);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_LT(labels[2].h - labels[1].h, kLabelWidth);  // the kern pulls V in
  // The start of A follows the ligature by the ligature's width plus one space.
  EXPECT_EQ(labels[1].h - labels[0].h, TestUtil::TfmWidths(Path("cmtt10.tfm"), 10 * kPt)[200] + kLabelSpace);
}

// ---------------------------------------------------------------------------
// Labels

TEST_F(GFtoDVITest, FixedLabelsGoWhereTheirTypeSays) {
  // Types 1 to 4 put the label above, left, right and below its dot; 5 and 8 are placed like 1 and
  // 4 but have no dot. For type 2 the point is at h 10pt and v 85pt, so the label starts at 10 -
  // 0.5 - 5 = 4.5pt with its baseline at 85 + 2.5 = 87.5pt.
  struct Case {
    char type;
    int64_t h, v;
    bool dot;
  } cases[] = {
      {'1', H(2) - kLabelWidth / 2, V(3) - kDot, true},
      {'2', H(2) - kDot - kLabelWidth, V(3) + kHalfXHeight, true},
      {'3', H(2) + kDot, V(3) + kHalfXHeight, true},
      {'4', H(2) - kLabelWidth / 2, V(3) + kDot + kLabelHeight, true},
      {'5', H(2) - kLabelWidth / 2, V(3) - kDot, false},
      {'8', H(2) - kLabelWidth / 2, V(3) + kDot + kLabelHeight, false},
  };
  for (const Case& c : cases) {
    DviPage p = Page(Blank(Specials().Label(c.type, "a", 2, 3)));
    auto labels = CharsOf(p, 2);
    ASSERT_EQ(labels.size(), 1u) << c.type;
    EXPECT_EQ(labels[0].h, c.h) << c.type;
    EXPECT_EQ(labels[0].v, c.v) << c.type;
    // The character is blank, so any character of the gray font must be the label's dot.
    EXPECT_EQ(CharsOf(p, 3).size(), c.dot ? 1u : 0u) << c.type;
  }
}

TEST_F(GFtoDVITest, AutomaticLabelsAvoidTheirNeighbours) {
  // A neighbour straight to the right sends a label left; one straight to
  // the left sends it right.
  DviPage p = Page(Blank(Specials().Label('0', "a", 2, 3).Label('0', "b", 6, 3)));
  auto labels = CharsOf(p, 2);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].code, 'a');
  EXPECT_EQ(labels[0].h, H(2) - kDot - kLabelWidth);
  EXPECT_EQ(labels[0].v, V(3) + kHalfXHeight);
  EXPECT_EQ(labels[1].code, 'b');
  EXPECT_EQ(labels[1].h, H(6) + kDot);
}

TEST_F(GFtoDVITest, CrowdedLabelsGoToTheOverflowColumn) {
  // Five labels on one point are twins and try below, above, left,
  // right: the first goes below, the second above, and the others, whose
  // boxes beside the dot would touch those two, are listed beside the
  // picture with their offset from the nearest label shown.
  Specials s;
  for (char c : std::string("abcde")) s.Label('0', std::string(1, c), 2, 3);
  DviPage p = Page(Blank(s));
  auto labels = CharsOf(p, 2);
  // The overflow labels follow the placed ones. Each, such as c=b+(0,0), takes nine characters, so
  // c starts at index 2 and d at index 11, the positions used below.
  ASSERT_EQ(p.Text(2), "abc=b+(0,0)d=b+(0,0)e=b+(0,0)");
  EXPECT_EQ(labels[0].h, H(2) - kLabelWidth / 2);
  EXPECT_EQ(labels[0].v, V(3) + kDot + kLabelHeight);
  EXPECT_EQ(labels[1].v, V(3) - kDot);
  // The column starts 10000000 DVI units, about 152.6pt, right of the picture's edge unless an
  // option says otherwise.
  int64_t overcol = H(10) + 10000000;
  EXPECT_EQ(labels[2].h, overcol);
  // The first line of the column is at 30 + 10 = 40pt and each further one 15pt lower, so d is at
  // 55pt.
  EXPECT_EQ(labels[2].v, 2 * kThriceXHeight + 10 * kPt);
  EXPECT_EQ(labels[11].code, 'd');
  EXPECT_EQ(labels[11].h, overcol);
  EXPECT_EQ(labels[11].v, 3 * kThriceXHeight + 10 * kPt);
  EXPECT_EQ(CharsOf(p, 3).size(), 5u);  // every dot stays

  // A label of type "/" in the same place disappears.
  Specials t;
  // Two labels are placed and two overflow, as before. The fifth differs only in its type, so its
  // text is left out instead of being listed, while its dot remains.
  for (char c : std::string("abcd")) t.Label('0', std::string(1, c), 2, 3);
  t.Label('/', "e", 2, 3);
  p = Page(Blank(t));
  EXPECT_EQ(p.Text(2), "abc=b+(0,0)d=b+(0,0)");
  EXPECT_EQ(CharsOf(p, 3).size(), 5u);
}

TEST_F(GFtoDVITest, OverflowColumnMovesWithTheOption) {
  Specials s;
  for (char c : std::string("abcde")) s.Label('0', std::string(1, c), 2, 3);
  InstallFonts();
  // The option is in points, and 2.5pt, or 163840 units, takes the place of the usual 10000000.
  // Leaving out -verbose here is what lets the test check that no banner appears.
  ASSERT_EQ(Convert(Blank(s), {"-overflow-label-offset=2.5"}), 0) << Terminal();
  DviDoc d = Dvi();
  auto labels = CharsOf(d.pages[0], 2);
  // Two placed labels and three overflow labels of nine characters make 29.
  ASSERT_EQ(labels.size(), 29u);
  EXPECT_EQ(labels[2].h, H(10) + int64_t(2.5 * kPt));
  // With overflow labels the page is as wide as the column plus 10^7.
  EXPECT_EQ(d.maxh, H(10) + int64_t(2.5 * kPt) + 10000000);
  EXPECT_EQ(Terminal().find("This is GFtoDVI"), std::string::npos);
}

TEST_F(GFtoDVITest, OverflowLabelShowsTheOffsetInPixels) {
  // The fifth label sits half a pixel right of the others.
  Specials s;
  for (char c : std::string("abcd")) s.Label('0', std::string(1, c), 2, 3);
  // Label takes whole pixels, so this one is written by hand. Its x is 2.5 in pixels scaled by
  // 65536, which is 0.5 more than that of b.
  s.Xxx(" 0e").Yyy(2 * kPt + kPt / 2).Yyy(3 * kPt);
  DviPage p = Page(Blank(s));
  EXPECT_EQ(p.Text(2), "abc=b+(0,0)d=b+(0,0)e=b+(0.5,0)");
}

// ---------------------------------------------------------------------------
// Rules

TEST_F(GFtoDVITest, DiagonalRulesNeedTheSlantFont) {
  // Without a slant font: one complaint for a run of equal slants.
  DviPage p = Page(Blank(Specials().Rule(0, 0, 10, 10).Rule(1, 0, 11, 10).Rule(0, 0, 5, 10)));
  EXPECT_TRUE(p.rules.empty());
  std::string t = Terminal();
  EXPECT_NE(t.find("\nSorry, I can't make diagonal rules of slant    1.00000!"), std::string::npos)
      << t;
  EXPECT_NE(t.find("\nSorry, I can't make diagonal rules of slant    0.50000!"), std::string::npos)
      << t;
  EXPECT_EQ(t.find("1.00000!", t.find("1.00000!") + 1), std::string::npos) << t;

  // With it, pieces of 3 and 4 slant units (1pt each) make the 45pt
  // rise, starting at the lower end.
  TestUtil::ClearTerminal();
  p = Page(Blank(Specials().Xxx("slantfont gdslant").Rule(0, 0, 9, 9)));
  // Three pieces of 3 units and nine of 4 give 9 + 36 = 45pt, the rise of nine pixels.
  EXPECT_EQ(p.Text(4), std::string("\3\3\3") + std::string(9, '\4'));
  auto pieces = CharsOf(p, 4);
  EXPECT_EQ(pieces[0].h, H(0));
  EXPECT_EQ(pieces[0].v, V(0));
  EXPECT_NE(Terminal().find("Reading TFM file: gdslant.tfm"), std::string::npos);
}

TEST_F(GFtoDVITest, RuleThicknessZeroMeansTheGrayFontsAndNegativeHides) {
  // The three rules are drawn last first. The one at y = 1 has thickness 0 and takes the gray
  // font's, the one at x = 2 is hidden by the negative value, and the first, with no thickness set
  // before it, takes the gray font's too.
  DviPage p = Page(Blank(Specials()
                             .Rule(0, 0, 0, 4)
                             .Xxx("rulethickness")
                             .Yyy(-1)
                             .Rule(2, 0, 2, 4)
                             .Xxx("rulethickness")
                             .Yyy(0)
                             .Rule(0, 1, 4, 1)));
  ASSERT_EQ(p.rules.size(), 2u);
  EXPECT_EQ(p.rules[0].height, kGrayRuleThickness);
  // The rule is centred on its line, so its lower edge lies half the thickness, 9830 units, below
  // V(1).
  EXPECT_EQ(p.rules[0].v, V(1) + kGrayRuleThickness / 2);
  EXPECT_EQ(p.rules[1].width, kGrayRuleThickness);
  EXPECT_EQ(p.rules[1].h, -kGrayRuleThickness / 2);
}

TEST_F(GFtoDVITest, OffsetsMoveEverythingOnThePage) {
  DviPage plain = Page(Blank(Specials().Label('5', "a", 2, 3)));
  // The offsets are given in scaled pixels like the other coordinates: 2 moves the page's contents
  // two pixels right, and -1 moves them one pixel down, which makes v larger.
  DviPage moved = Page(Blank(Specials()
                                 .Xxx("xoffset")
                                 .Yyy(2 * kPt)
                                 .Xxx("yoffset")
                                 .Yyy(-kPt)
                                 .Label('5', "a", 2, 3)));
  auto a = CharsOf(plain, 2), b = CharsOf(moved, 2);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].h - a[0].h, 2 * kPixel);
  EXPECT_EQ(b[0].v - a[0].v, kPixel);
}

TEST_F(GFtoDVITest, SpecialsOutsideThePictureWidenThePage) {
  // A label right of and above the character moves the picture down and
  // widens the page.
  DviDoc plain, wide;
  InstallFonts();
  ASSERT_EQ(Convert(Blank({})), 0);
  plain = Dvi();
  ASSERT_EQ(Convert(Blank(Specials().Label('5', "a", 20, 14))), 0);
  wide = Dvi();
  // The character is 10 pixels wide and the label's point is at x = 20, so the page gains 10
  // pixels.
  EXPECT_EQ(wide.maxh - plain.maxh, 10 * kPixel);
  auto gray = CharsOf(wide.pages[0], 3);
  EXPECT_TRUE(gray.empty());
  // The move (in GF units) counts as DVI units in the page height.
  EXPECT_EQ(wide.maxv - plain.maxv, 5 * kPt);
}

// ---------------------------------------------------------------------------
// The raster

TEST_F(GFtoDVITest, ColumnsBecomeGrayCharacters) {
  // The rows of a column are read as bits with the top row lowest. Twelve black rows make 4095,
  // which character 120 (0x78) shows; black rows 0 and 2 make 1 + 4 = 5. For pattern 1, character
  // 121 covers two equal columns and 122 covers four, so five columns take character 1 and then
  // 122.
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::string codes;
  } cases[] = {
      {"twelve rows in one column", std::vector<std::string>(12, "*"), "\x78"},
      {"two equal columns: the successor", {"**"}, "\x79"},
      {"five equal columns: once, then the successor's successor", {"*****"}, "\x01\x7A"},
      {"no successor: the character twice", {"**", "..", "**"}, "\x05\x05"},
      {"pattern 127 in seven rows", std::vector<std::string>(7, "*"), "\x46"},
  };
  for (const Case& c : cases) {
    DviPage p = Page(OneChar(c.rows));
    EXPECT_EQ(p.Text(3), c.codes) << c.what;
  }
}

TEST_F(GFtoDVITest, EmptyCharacterDrawsNothing) {
  DviPage p = Page(OneChar({"..."}));
  ASSERT_GE(p.ops.size(), 5u);
  std::vector<uint8_t> tail;
  for (size_t k = p.ops.size() - 5; k < p.ops.size(); ++k) tail.push_back(p.ops[k].op);
  // The page still selects the gray font and makes its initial move, but sets nothing between push
  // and pop. 140 is eop.
  EXPECT_EQ(tail, (std::vector<uint8_t>{kGraySelect, kPush, kDown4, kPop, 140}));
  EXPECT_TRUE(CharsOf(p, 3).empty());
}

TEST_F(GFtoDVITest, BlankRowsArePassedOver) {
  std::vector<std::string> rows(22, ".");
  rows.front() = "*";
  rows.back() = "*";
  DviPage p = Page(OneChar(rows));
  auto gray = CharsOf(p, 3);
  ASSERT_EQ(gray.size(), 2u);
  // The blank rows between take no characters. The second one is placed at the row of the next
  // black pixel, 21 rows or 105pt below the first, and not at a multiple of twelve rows.
  EXPECT_EQ(gray[1].v - gray[0].v, 21 * kPixel);
  EXPECT_EQ(gray[0].h, gray[1].h);
}

TEST_F(GFtoDVITest, RasterCommandsBeyondThePictures) {
  // A raster starts white. 0 followed by 2 therefore paints two black columns, 71 is skip1 with
  // the number of rows in the next byte, and 75 starts a new row after one white pixel. In the
  // last case column 0 is black in the first row and column 1 in the second, which gives the
  // patterns 1 and 2.
  struct Case {
    const char* what;
    Bytes raster;
    std::string codes;
  } cases[] = {
      {"a paint of 0 only flips the colour", {0, 2}, "\x79"},
      {"specials inside the raster are skipped",
       {239, 3, 'a', 'b', 'c', 243, 0, 0, 0, 1, 244, 0, 1},
       "\x01"},
      {"a skip after a row", {0, 1, 71, 20, 0, 1}, "\x01\x01"},
      {"a new row", {0, 1, 75, 1}, "\x01\x02"},
  };
  for (const Case& c : cases) {
    auto font = OneChar({"**", "**", "**", "**"});
    // These bytes take the place of the raster that would be encoded from the rows.
    font.chars[0].raster = c.raster;
    DviPage p = Page(font);
    EXPECT_EQ(p.Text(3), c.codes) << c.what;
  }
}

// ---------------------------------------------------------------------------
// The DVI file

Bytes Big(int64_t v) {
  Bytes b;
  // High byte first, as DVI stores its numbers. The conversion to unsigned turns -1 into four
  // bytes of 255.
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(uint32_t(v) >> s));
  return b;
}
void Append(Bytes& a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); }

TEST_F(GFtoDVITest, FileWithoutCharactersIsPreambleAndPostambleOnly) {
  GFFixture::Font font;
  font.comment = "abc";
  ASSERT_EQ(Convert(font), 0) << Terminal();
  Bytes expected = {247, 2};
  // The numerator, the denominator and the magnification. The fraction makes one DVI unit 1/65536
  // of a point.
  for (int32_t v : {25400000, 473628672, 1000}) Append(expected, Big(v));
  Append(expected, {3, 'a', 'b', 'c'});
  int64_t post = int64_t(expected.size());
  expected.push_back(248);
  // The postamble starts with -1 because there is no last page to point to. The two zeros are the
  // height and width of the largest page, and the next line adds the stack depth 3, the page count
  // 0 and post_post, 249.
  for (int32_t v : {-1, 25400000, 473628672, 1000, 0, 0}) Append(expected, Big(v));
  Append(expected, {0, 3, 0, 0, 249});
  Append(expected, Big(post));
  expected.push_back(2);
  // At least four bytes of 223 follow, and as many more as bring the length to a multiple of 4.
  // Here 53 bytes are written, (800 - 53) % 4 is 3, and seven fillers give 60.
  expected.insert(expected.end(), 4 + (800 - expected.size()) % 4, 223);
  EXPECT_EQ(Get("f.dvi"), expected);
  EXPECT_EQ(expected.size() % 4, 0u);
  // No font was needed, so none was read.
  EXPECT_EQ(Terminal().find("Reading TFM file"), std::string::npos);
}

TEST_F(GFtoDVITest, PagesPointBackAndFontsAreDefinedTwice) {
  GFFixture::Font font;
  for (int c : {65, 66, 67}) font.chars.push_back(Glyph({"*"}, {}, c));
  InstallFonts();
  ASSERT_EQ(Convert(font), 0) << Terminal();
  DviDoc d = Dvi();
  ASSERT_EQ(d.pages.size(), 3u);
  EXPECT_EQ(d.pages[0].back, -1);
  // Each page points to the one before it and the postamble to the last, so a reader can go
  // through the file backward.
  EXPECT_EQ(d.pages[1].back, d.pages[0].offset);
  EXPECT_EQ(d.pages[2].back, d.pages[1].offset);
  EXPECT_EQ(d.lastbop, d.pages[2].offset);
  EXPECT_EQ(d.stackdepth, 3);
  EXPECT_EQ(d.pages[2].count[0], 3);
  EXPECT_EQ(d.pages[2].count[1], 67);
  EXPECT_EQ(d.num, 25400000);
  EXPECT_EQ(d.den, 473628672);
  EXPECT_EQ(d.mag, 1000);
  EXPECT_EQ(d.comment, "test font");
  // Font 4, the slant font, is not defined, since no special asked for it. The other four are,
  // whether or not the page uses them.
  ASSERT_EQ(d.defs.size(), 4u);
  std::vector<std::pair<int32_t, std::string>> names;
  for (const auto& def : d.defs) names.emplace_back(def.number, def.area + def.name);
  std::vector<std::pair<int32_t, std::string>> expected = {
      {1, "cmr8"}, {2, "cmtt10"}, {3, "gray"}, {5, "logo8"}};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(d.postdefs, d.defs);
  EXPECT_EQ(d.defs[0].size, 8 * kPt);
  EXPECT_EQ(d.defs[0].dsize, 8 * kPt);
  // The check sum is the first header word of a TFM file, right after the 24 bytes of lengths. It
  // must reach the DVI file unchanged.
  Bytes tfm = Get("cmr8.tfm");
  EXPECT_EQ(d.defs[0].check, uint32_t(tfm[24]) << 24 | uint32_t(tfm[25]) << 16 |
                                 uint32_t(tfm[26]) << 8 | tfm[27]);
  EXPECT_NE(d.defs[0].check, 0u);
  // The page height: the character's pixel, the title margin.
  EXPECT_EQ(d.maxv, kPixel + kTopMargin);
  EXPECT_EQ(d.maxh, kPixel);
}

TEST_F(GFtoDVITest, WriterSetsScaledNumbersInTenthsOfPoints) {
  // One decimal is kept, and a half is rounded up: 2.25 becomes 2.3 and 0.05 becomes 0.1. A zero
  // decimal is left out, and -0.04 rounds to a plain 0 without its sign.
  struct Case {
    double x;
    std::string shown;
  } cases[] = {{3 * 65536.0, "3"},     {2.25 * 65536.0, "2.3"}, {-0.06 * 65536.0, "-0.1"},
               {-0.04 * 65536.0, "0"}, {0.05 * 65536.0, "0.1"}, {1234.5 * 65536.0, "1234.5"}};
  for (const Case& c : cases) {
    uint8_t buf[801] = {};
    GFtoDVIWriter::Writer w;
    // No output file is given. The text stays far below the 800 bytes of the buffer, so it can be
    // read from there.
    w.Reset(buf, 800, nullptr);
    w.Scaled(c.x);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(w.Position())), c.shown) << c.x;
  }
  uint8_t buf[801] = {};
  GFtoDVIWriter::Writer w;
  w.Reset(buf, 800, nullptr);
  // 200 needs the set1 opcode before it, while 127 is the highest code that is its own opcode.
  w.SetChar(200);
  w.SetChar(127);
  EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{128, 200, 127}));
}

TEST_F(GFtoDVITest, WriterEmptiesItsBufferInOrder) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> buf(801);
  GFtoDVIWriter::Writer w;
  w.Reset(buf.data(), 800, f);
  // 2345 bytes pass the end of the 800 byte buffer twice and leave it partly full. The values
  // repeat every 251 bytes, which does not divide the buffer size, so parts written twice or in
  // the wrong order would show.
  for (int k = 0; k < 2345; ++k) w.Out(uint8_t(k % 251));
  EXPECT_EQ(w.Position(), 2345);
  w.PostEnd();
  std::fflush(f);
  std::rewind(f);
  Bytes got;
  for (int c; (c = std::fgetc(f)) != EOF;) got.push_back(uint8_t(c));
  std::fclose(f);
  ASSERT_EQ(got.size() % 4, 0u);
  // After the data come 249, a four byte pointer and the identification byte, six bytes in all,
  // and then at least four fillers.
  ASSERT_GE(got.size(), 2345u + 6 + 4);
  for (int k = 0; k < 2345; ++k) ASSERT_EQ(got[size_t(k)], k % 251) << k;
  EXPECT_EQ(got[2345], 249);
  EXPECT_EQ(got.back(), 223);
}

// ---------------------------------------------------------------------------
// Fonts

TEST_F(GFtoDVITest, GrayTablesChooseTheHighestFittingCharacter) {
  GFtoDVIFonts::GrayTables t;
  // For the characters checked here, c is the pattern a character shows and d the power of two
  // just above it: character 70 shows 127, seven black rows, and d is 128. rho is the lowest set
  // bit of its index, so rho[12] is 4; for 0 it is 4096, one beyond the twelve rows.
  EXPECT_EQ(t.c[1], 1);
  EXPECT_EQ(t.d[1], 2);
  EXPECT_EQ(t.c[64], 64);
  EXPECT_EQ(t.c[70], 127);
  EXPECT_EQ(t.d[70], 128);
  EXPECT_EQ(t.c[120], 4095);
  EXPECT_EQ(t.rho[0], 4096);
  EXPECT_EQ(t.rho[12], 4);
  EXPECT_EQ(t.rho[2048], 2048);

  // Reads a TFM file into font memory of its own and derives the tables from it, so the two fonts
  // below do not affect each other.
  auto fill = [](const Bytes& tfm) {
    std::vector<int32_t> mem(2001);
    GFtoDVIFonts::FontMemory fonts;
    fonts.Reset(mem.data(), 2000);
    EXPECT_TRUE(fonts.ReadFontInfo(tfm, GFtoDVIFonts::kGrayFont, 0));
    GFtoDVIFonts::GrayTables g;
    g.Fill(fonts);
    return g;
  };
  GFtoDVIFonts::GrayTables full = fill(Fixture("gdgray"));
  for (int m = 1; m <= 63; ++m) EXPECT_EQ(full.b[size_t(m)], m);
  EXPECT_EQ(full.b[127], 70);
  EXPECT_EQ(full.b[4095], 120);
  EXPECT_EQ(full.b[0], 0);

  TestUtil::TfmAssembler a;
  // TFM fractions have 20 bits after the point, so 1 << 19 is a width of 0.5 of the design size.
  a.widths = {0, 1 << 19};
  for (int c = 0; c <= 120; ++c)
    if (c != 70) a.AddChar(c, TestUtil::TfmAssembler::CharInfo(1));
  GFtoDVIFonts::GrayTables partial = fill(a.Bytes());
  // Without character 70 the best fit for seven black rows is 63, which shows the lower six bits:
  // 127 % 64 = 63. The full column still has its own character 120.
  EXPECT_EQ(partial.b[127], 63);
  EXPECT_EQ(partial.b[4095], 120);
}

// A gray font of pixels 0.5 of its design size, changed by `change`.
Bytes GrayFont(const std::function<void(TestUtil::TfmAssembler&)>& change = {}) {
  TestUtil::TfmAssembler a;
  a.widths = {0, 1 << 19, 1 << 15};
  a.heights = {0, 1 << 19, 1 << 15};
  // Character 0 is the dot, 1/32 of the design size each way, and character 1 the pixel, one half
  // each way. GFtoDVI refuses a gray font that lacks either of them.
  a.AddChar(0, TestUtil::TfmAssembler::CharInfo(2, 2));
  a.AddChar(1, TestUtil::TfmAssembler::CharInfo(1, 1));
  // Only the slant is given, so the font has no rule thickness of its own.
  a.params = {0};
  if (change) change(a);
  return a.Bytes();
}

TEST_F(GFtoDVITest, FontsThatCannotServeStopTheRun) {
  // Each case spoils one thing in the otherwise usable font that GrayFont builds. The complaint
  // about a bad TFM file names the font's role, pixels, and not the file.
  struct Case {
    const char* what;
    Bytes gray;
    std::string message;
  } cases[] = {
      {"length disagrees", GrayFont([](auto& a) { a.override[a.kLf] = 40; }),
       "\nBad TFM file for pixels!\n"},
      {"width index too big", GrayFont([](auto& a) { a.charinfo[1] = a.CharInfo(5, 1); }),
       "\nBad TFM file for pixels!\n"},
      {"first width not zero", GrayFont([](auto& a) { a.widths[0] = 5; }),
       "\nBad TFM file for pixels!\n"},
      {"design size below 1pt", GrayFont([](auto& a) { a.header[1] = 1 << 19; }),
       "\nBad TFM file for pixels!\n"},
      {"no pixel character", GrayFont([](auto& a) { a.charinfo[1] = 0; }), "Missing pixel char!\n"},
      {"no dot character", GrayFont([](auto& a) { a.charinfo[0] = 0; }), "Missing dot char!\n"},
      {"flat pixels", GrayFont([](auto& a) { a.charinfo[1] = a.CharInfo(1, 0); }),
       "Vanishing pixel size!\n"},
      {"font memory full", GrayFont([](auto& a) { a.params.resize(1900); }),
       "No room for TFM file!\n"},
  };
  for (const Case& c : cases) {
    // Puts all the fonts back before the gray one is replaced, so that it is the one thing wrong
    // in the run.
    InstallFonts();
    Put("gray.tfm", c.gray);
    TestUtil::ClearTerminal();
    ExpectFailure(GFFixture::Make(OneChar({"*"})), c.message);
  }
  // The same gray font whole works, and its missing rule thickness is
  // 0.4pt.
  InstallFonts();
  Put("gray.tfm", GrayFont());
  DviPage p;
  ASSERT_EQ(Convert(Blank(Specials().Rule(0, 0, 0, 4))), 0) << Terminal();
  p = Dvi().pages[0];
  ASSERT_EQ(p.rules.size(), 1u);
  // 0.4 * 65536 is 26214.4, cut to a whole unit.
  EXPECT_EQ(p.rules[0].width, 26214);
}

TEST_F(GFtoDVITest, LigatureProgramsThatNeverEndAreRefused) {
  // Between a and b: a ligature that keeps both characters forever, and
  // one that inserts b before b again and again.
  for (int op : {1, 3}) {
    TestUtil::TfmAssembler a;
    a.widths = {0, 1 << 19};
    // The fifth argument, tag 1, says that a has a ligature program, and the last one that it
    // starts at instruction 0. b has none, so the pair a b is what sets it off.
    a.AddChar('a', TestUtil::TfmAssembler::CharInfo(1, 0, 0, 0, 1, 0));
    a.AddChar('b', TestUtil::TfmAssembler::CharInfo(1));
    // The skip byte 128 ends the program after this instruction. Both operations leave a followed
    // by b at the same place, so the same instruction would apply again without end.
    a.ligkern = {TestUtil::TfmAssembler::Word(128, 'b', op, op == 1 ? 'a' : 'b')};
    a.params = {0, 1 << 18, 0, 0, 1 << 19};
    InstallFonts();
    Put("cmtt10.tfm", a.Bytes());
    TestUtil::ClearTerminal();
    ExpectFailure(GFFixture::Make(OneChar({"*"}, Specials().Label('5', "ab", 0, 0))),
                  "\nBad TFM file for labels!\n");
  }
}

TEST_F(GFtoDVITest, OversizedFontsAndFlatSlantFontsAreRefused) {
  // 2048pt is beyond what the scaling of fix-words can take.
  InstallFonts();
  ExpectFailure(GFFixture::Make(OneChar({"*"}, Specials().Xxx("grayfontat").Yyy(1 << 27))),
                "\nBad TFM file for pixels!\n");
  // A slant font whose last character has no height draws no diagonal.
  TestUtil::TfmAssembler a;
  a.widths = {0, 1 << 19};
  a.AddChar(1, TestUtil::TfmAssembler::CharInfo(1));
  // The first parameter is the slant, here 1.0, so it is not the slant that keeps this font from
  // drawing the rule.
  a.params = {1 << 20};
  Put("flat.tfm", a.Bytes());
  TestUtil::ClearTerminal();
  DviPage p = Page(Blank(Specials().Xxx("slantfont flat").Rule(0, 0, 9, 9)));
  EXPECT_TRUE(CharsOf(p, 4).empty());
  EXPECT_NE(Terminal().find("Sorry, I can't make diagonal rules of slant    1.00000!"),
            std::string::npos)
      << Terminal();
}

TEST_F(GFtoDVITest, MissingFontsAreNamed) {
  // Nothing is installed yet, so the run stops at the title font, which is read first.
  EXPECT_EQ(Convert(OneChar({"*"})), 1);
  EXPECT_NE(Terminal().find("TFM file `cmr8.tfm' not found.\n"), std::string::npos) << Terminal();
  InstallFonts();
  TestUtil::ClearTerminal();
  ExpectFailure(GFFixture::Make(OneChar({"*"}, Specials().Xxx("labelfont nolabels"))),
                "TFM file `nolabels.tfm' not found.\n");
  // The label font comes after the title font, which was read before the run stopped.
  EXPECT_NE(Terminal().find("Reading TFM file: cmr8.tfm\n"), std::string::npos);
}

TEST_F(GFtoDVITest, FontSpecialsBeforeTheFirstCharacterChooseTheFonts) {
  InstallFonts();
  Put("mytitle.tfm", Fixture("gdtitle"));
  auto font = OneChar({"*"}, Specials().Xxx("titlefont mytitle").Xxx("titlefontat").Yyy(10 * kPt));
  // By the second character the fonts have been loaded, so this choice comes too late. It is
  // reported, and the font already in use stays.
  font.chars.push_back(Glyph({"*"}, Specials().Xxx("grayfont gdslant"), 66));
  Bytes gf = GFFixture::Make(font);
  ASSERT_EQ(ConvertBytes(gf), 0) << Terminal();
  std::string t = Terminal();
  EXPECT_NE(t.find("Reading TFM file: mytitle.tfm\nReading TFM file: cmtt10.tfm\n"
                   "Reading TFM file: gray.tfm\nReading TFM file: logo8.tfm\n"),
            std::string::npos)
      << t;
  // The gray font special came after the first character.
  std::string text(gf.begin(), gf.end());
  // The byte named is one past the end of the string, because the opcode after the special has
  // been read by then.
  size_t at = text.find("grayfont gdslant") + std::string("grayfont gdslant").size() + 1;
  EXPECT_NE(t.find("\n(Tardy font change will be ignored (byte " + std::to_string(at) + ")!)"),
            std::string::npos)
      << t;
  DviDoc d = Dvi();
  ASSERT_EQ(d.defs.size(), 4u);
  EXPECT_EQ(d.defs[0].name, "mytitle");
  // titlefontat sets the size the font is used at, while the design size still comes from the TFM
  // file.
  EXPECT_EQ(d.defs[0].size, 10 * kPt);
  EXPECT_EQ(d.defs[0].dsize, 8 * kPt);
  EXPECT_EQ(d.defs[2].name, "gray");
}

TEST_F(GFtoDVITest, FontAreaJoinsTheFontName) {
  InstallFonts();
  std::filesystem::create_directory(Path("fonts"));
  Put("fonts/lab.tfm", Fixture("gdlabel"));
  // The area is put before the name as it stands, including its slash. The DVI file keeps the two
  // apart, as checked below.
  ASSERT_EQ(Convert(OneChar({"*"}, Specials().Xxx("labelfont lab").Xxx("labelfontarea fonts/"))), 0)
      << Terminal();
  EXPECT_NE(Terminal().find("Reading TFM file: fonts/lab.tfm\n"), std::string::npos);
  DviDoc d = Dvi();
  EXPECT_EQ(d.defs[1].area, "fonts/");
  EXPECT_EQ(d.defs[1].name, "lab");
}

// ---------------------------------------------------------------------------
// Specials that do nothing or are refused

TEST_F(GFtoDVITest, UnknownAndShortSpecialsAreSkippedQuietly) {
  // Two of these begin with a keyword, titlefontarea and rulethickness, but run on with more
  // letters, so they must not be taken for it. The title after them shows that reading goes on in
  // step.
  DviPage p = Page(OneChar({"*"}, Specials()
                                     .Xxx("x")
                                     .Xxx("titlefontareas cmr8")
                                     .Xxx("nothing at all")
                                     .Xxx("rulethicknesses")
                                     .Title("ok")));
  EXPECT_EQ(p.Text(1), "testfontPage1Character65``ok''");
  EXPECT_EQ(Terminal().find("\n("), std::string::npos);
  EXPECT_EQ(Terminal().find("Bad"), std::string::npos);
}

TEST_F(GFtoDVITest, BadLabelTypeIsReportedAndSkipped) {
  // The position reported for the first label is 3 + 9 for the preamble, 2 for the xxx1 opcode and
  // its length, 3 for the text and 1 for the next opcode, 18 in all. The second label must still
  // be set, so the numbers of the first have to be passed over too.
  Bytes s = Specials().Label('9', "x", 1, 1).Label('5', "y", 1, 1);
  DviPage p = Page(OneChar({"*"}, s));
  EXPECT_EQ(p.Text(2), "y");
  // The position after the special and the opcode that follows it.
  size_t at = 3 + std::string("test font").size() + 2 + 3 + 1;
  EXPECT_NE(Terminal().find("\nBad label type precedes byte " + std::to_string(at) + "!"),
            std::string::npos)
      << Terminal();
}

// ---------------------------------------------------------------------------
// Files and the terminal

TEST_F(GFtoDVITest, FileNamesTakeTheirAreaAndDefaultExtension) {
  InstallFonts();
  Put("cmr10.2602gf", GFFixture::Make(OneChar({"*"})));
  // A name without an extension gets .2602gf, and the output takes the same name with .dvi.
  EXPECT_EQ(Run(GFtoDVI::RunGFtoDVI, {"gftodvi", "cmr10"}), 0) << Terminal();
  EXPECT_TRUE(Exists("cmr10.dvi"));
  EXPECT_NE(Terminal().find("Input file: cmr10.2602gf\nOutput file: cmr10.dvi\n"),
            std::string::npos);

  // The argument is the name whole, blanks and all; the DVI file goes
  // into the current folder.
  std::filesystem::create_directory(Path("sub"));
  Put("sub/ b.c d.600gf", GFFixture::Make(OneChar({"*"})));
  TestUtil::ClearTerminal();
  EXPECT_EQ(Run(GFtoDVI::RunGFtoDVI, {"gftodvi", "sub/ b.c d.600gf"}), 0) << Terminal();
  // Only the last extension is replaced; the earlier dot and the blanks belong to the name.
  EXPECT_TRUE(Exists(" b.c d.dvi"));
  EXPECT_FALSE(Exists("sub/ b.c d.dvi"));
  EXPECT_EQ(Dvi(" b.c d.dvi").pages.size(), 1u);
  EXPECT_NE(Terminal().find("Input file: sub/ b.c d.600gf\nOutput file:  b.c d.dvi\n"),
            std::string::npos)
      << Terminal();

  TestUtil::ClearTerminal();
  EXPECT_EQ(Run(GFtoDVI::RunGFtoDVI, {"gftodvi", "nofont"}), 1);
  EXPECT_EQ(Terminal(), "GF file `nofont.2602gf' not found.\n");
}

TEST_F(GFtoDVITest, ArgumentsOtherThanOneFileAreReported) {
  InstallFonts();
  Put("f.300gf", GFFixture::Make(OneChar({"*"})));
  // A second file brings a complaint, but the first is still converted and the result is 0. With
  // no file at all the run fails.
  EXPECT_EQ(Run(GFtoDVI::RunGFtoDVI, {"gftodvi", "f.300gf", "g.300gf"}), 0);
  EXPECT_EQ(Terminal().rfind("Need one file argument.\nInput file: f.300gf\n", 0), 0u)
      << Terminal();
  TestUtil::ClearTerminal();
  EXPECT_EQ(Run(GFtoDVI::RunGFtoDVI, {"gftodvi", "-verbose"}), 1);
  EXPECT_EQ(Terminal(),
            "Need one file argument.\nThis is GFtoDVI, Version 3.0\nOops; not enough arguments.\n");
}

TEST_F(GFtoDVITest, VerboseRunCountsPagesThirteenToALine) {
  GFFixture::Font font;
  for (int c = 1; c <= 14; ++c) font.chars.push_back(Glyph({"*"}, {}, c));
  InstallFonts();
  ASSERT_EQ(Convert(font), 0);
  std::string t = Terminal();
  EXPECT_EQ(t.rfind("This is GFtoDVI, Version 3.0\nInput file: f.300gf\nOutput file: f.dvi\n"
                    "Reading TFM file: cmr8.tfm\n",
                    0),
            0u)
      << t;
  // The line is broken after the thirteenth page, so the fourteenth starts a new one.
  EXPECT_NE(t.find("\n[1] [2] [3] [4] [5] [6] [7] [8] [9] [10] [11] [12] [13] \n[14]  \n"),
            std::string::npos)
      << t;
  EXPECT_EQ(t.substr(t.size() - 3), "  \n");
}

TEST_F(GFtoDVITest, CancelStopsBeforeTheNextCharacter) {
  InstallFonts();
  CancelAtNextPoll();
  EXPECT_EQ(Convert(OneChar({"*"})), 1);
  // The text ends after the file names: the run stopped before any font was read or any page
  // number shown.
  EXPECT_EQ(Terminal(), "This is GFtoDVI, Version 3.0\nInput file: f.300gf\nOutput file: f.dvi\n");
}

// ---------------------------------------------------------------------------
// Bad GF files

TEST_F(GFtoDVITest, BadGFFilesStopWithTheirMessage) {
  InstallFonts();
  auto wide = OneChar({"*"});
  wide.chars[0].longboc = true;
  wide.chars[0].extraWidth = 8192;
  auto outside = OneChar({"*"});
  // Paints five black pixels in a box one pixel wide.
  outside.chars[0].raster = {0, 5};
  auto improper = OneChar({"*"});
  // 68 is boc1, which may not occur inside a raster. The preamble takes 12 bytes and the
  // character's own boc1 six, so the raster starts at 18 and this byte is number 20.
  improper.chars[0].raster = {0, 1, 68};
  Bytes cut = GFFixture::Make(OneChar({"**", "**"}));
  // Keeps the preamble of 3 + 9 bytes, the six of boc1 and two of the raster, so the next command
  // would start at byte 20.
  cut.resize(3 + 9 + 6 + 2);
  Bytes noboc = GFFixture::Make(OneChar({"*"}));
  // Byte 12 is the first after the preamble, where the character's boc stands. 100 is a raster
  // command and has no place there.
  noboc[12] = 100;
  struct Case {
    const char* what;
    Bytes gf;
    std::string message;
  } cases[] = {
      {"no preamble", {1, 2, 3}, "Bad GF file: No preamble! (at byte 0)\n"},
      {"wrong id", {247, 130, 0}, "Bad GF file: Wrong ID! (at byte 1)\n"},
      // A byte past the end reads as 0: no pre, no identification byte,
      // no boc between characters.
      {"empty file", {}, "Bad GF file: No preamble! (at byte 0)\n"},
      {"no id", {247}, "Bad GF file: Wrong ID! (at byte 1)\n"},
      {"no boc", noboc, "Missing boc!\n"},
      {"no postamble", {247, 131, 0}, "Missing boc!\n"},
      {"nothing after a special", {247, 131, 0, 239, 2, 'h', 'i'}, "Missing boc!\n"},
      {"too wide", GFFixture::Make(wide), "Character too wide!\n"},
      {"outside the box", GFFixture::Make(outside),
       "Bad GF file: Pixels outside the character's box! (at byte "},
      {"boc in the raster", GFFixture::Make(improper),
       "Bad GF file: Improper opcode! (at byte 20)\n"},
      {"end inside the raster", cut,
       "Bad GF file: command at byte 20 needs 1 byte, but the file ends at byte 20!\n"},
  };
  for (const Case& c : cases) {
    TestUtil::ClearTerminal();
    ExpectFailure(c.gf, c.message);
  }
}

// GFtoDVI reads up to the postamble: a file cut anywhere before it ends
// the run with the GF reader's message, which names the field it ends in,
// or, where a command between characters begins, with "Missing boc!".
TEST_F(GFtoDVITest, EveryCutFileEndsTheRunNamingWhereItEnds) {
  InstallFonts();
  // pre 0, "title t" 12, label " 1a" 21 with yyy 26 and 31, boc1 36,
  // raster 42 (skip1 44), eoc 48, post 49.
  Bytes gf = GFFixture::Make(
      OneChar({"**", "..", "*."}, Specials().Title("t").Label('1', "a", 0, 0)));
  // Guards the offsets listed above. If the fixture laid the file out differently, the cut
  // positions below would mean something else.
  ASSERT_EQ(gf[49], 248);
  std::vector<std::string> last = EveryCut(GFtoDVI::RunGFtoDVI, {"gftodvi", "f.300gf"}, "f.300gf",
                                           gf, 50, "");
  // Where a command between characters begins, the end of the file reads
  // as the byte 0, which is no boc.
  const std::set<size_t> between = {12, 21, 26, 31, 36, 49};
  for (size_t at = 0; at < last.size(); ++at) {
    if (between.count(at))
      EXPECT_EQ(last[at], "Missing boc!") << "cut at " << at;
    else
      EXPECT_EQ(last[at].rfind("Bad GF file: ", 0), 0u) << "cut at " << at << ": " << last[at];
  }
  // Cuts inside an operand. The first string's command is at 12 and the label's at 21, so its text
  // starts at 23, and a cut at 24 leaves one of its three bytes. The message gives the start of
  // the field, not the place of the cut.
  const std::vector<ToolFixture::Cut> cuts = {
      {24, "special's text at byte 23"},
      {29, "numeric special's value at byte 27"},
      {45, "skip count at byte 45"},
  };
  ToolFixture::ExpectNamed(last, "Bad GF file: ", cuts);
}

// A TFM file cut anywhere in what GFtoDVI reads of it names the font's
// role, the field and where the file ended.
TEST_F(GFtoDVITest, EveryCutTFMFileEndsTheRunNamingWhereItEnds) {
  InstallFonts();
  Bytes gray = Fixture("gdgray");
  Put("f.300gf", GFFixture::Make(OneChar({"*"})));
  // lh, the second length in the file, is stored high byte first and counts words. The header
  // follows the 24 bytes of lengths, so the character information starts at 24 + 4 * lh.
  const int lh = gray[2] * 256 + gray[3];
  const size_t charinfo = 24 + 4 * size_t(lh);
  // The field named is the one that the cut falls in. At 27 the first header word lacks its last
  // byte and is named by its start, 24; at 28 that word is whole and the next one is missing.
  const std::vector<ToolFixture::Cut> cuts = {
      {0, "file length lf at byte 0"},
      {3, "header length lh at byte 2"},
      {23, "parameter count np at byte 22"},
      {27, "header at byte 24"},
      {28, "header at byte 28"},
      {charinfo + 2, "character information at byte " + std::to_string(charinfo)},
      {gray.size() - 1, "parameters at byte " + std::to_string(gray.size() - 4)},
  };
  for (const auto& c : cuts) {
    // The other fonts and the GF file stay whole, so the complaint can only concern the pixels.
    Put("gray.tfm", Bytes(gray.begin(), gray.begin() + std::ptrdiff_t(c.at)));
    TestUtil::ClearTerminal();
    EXPECT_EQ(Run(GFtoDVI::RunGFtoDVI, {"gftodvi", "f.300gf"}), 1);
    const std::string role = "\nBad TFM file for pixels!\n";
    std::string text = Terminal();
    size_t at = text.find(role);
    ASSERT_NE(at, std::string::npos) << c.at << ": " << text;
    std::string line = text.substr(at + role.size());
    EXPECT_TRUE(TestUtil::NamesCut(line.substr(0, line.find('\n')), c.field, c.at)) << text;
  }
}

TEST_F(GFtoDVITest, CapacitiesStopTheRun) {
  InstallFonts();
  // Each label of type 1 takes a node and one for its dot.
  Specials nodes;
  // 999 labels use 1998 nodes and still fit, while one more asks for 2000 and is refused, so the
  // two runs enclose the limit.
  for (int k = 0; k < 999; ++k) nodes.Label('1', "z", 0, 0);
  ASSERT_EQ(Convert(OneChar({"*"}, nodes)), 0) << Terminal();
  nodes.Label('1', "z", 0, 0);
  ExpectFailure(GFFixture::Make(OneChar({"*"}, nodes)), "Too many labels and/or rules!\n");

  Specials pool;
  // 45 titles hold more than 10000 characters, so the room for characters runs out. The 1070
  // one-letter titles further down need little room and exhaust the number of strings instead.
  for (int k = 0; k < 45; ++k) pool.Title(std::string(230, 'x'));
  TestUtil::ClearTerminal();
  ExpectFailure(GFFixture::Make(OneChar({"*"}, pool)), "Too many strings!\n");

  Specials strings;
  for (int k = 0; k < 1070; ++k) strings.Title("y");
  TestUtil::ClearTerminal();
  ExpectFailure(GFFixture::Make(OneChar({"*"}, strings)), "Too many labels!\n");
}

// Two runs on the same bytes in one process must agree in result, output and messages, which shows
// that the first leaves nothing behind that changes the second.
TEST_F(GFtoDVITest, DamagedFilesNeverCrashAndGiveTheSameResultTwice) {
  InstallFonts();
  GFFixture::Font font;
  font.chars.push_back(Glyph({"*..*", ".**.", "****"},
                             Specials().Title("t").Label('0', "a", 1, 1).Label('3', "b", 2, 2).Rule(0, 0, 3, 0)));
  // Fourteen rows need more than one band of twelve, and code 300 needs more than one byte, so the
  // damage also falls on these paths.
  font.chars.push_back(Glyph(std::vector<std::string>(14, "*.*.*"), Specials().Rule(0, 0, 4, 13), 300));
  Bytes good = GFFixture::Make(font);
  std::mt19937 random(20261214);
  for (int trial = 0; trial < 300; ++trial) {
    Bytes bad = good;
    // One trial in five cuts the file, to anything from no bytes to one less than the whole. The
    // others overwrite up to four bytes and keep the length.
    if (trial % 5 == 0) {
      bad.resize(random() % bad.size());
    } else {
      for (int k = 0, n = 1 + int(random() % 4); k < n; ++k)
        bad[random() % bad.size()] = uint8_t(random());
    }
    int32_t first = ConvertBytes(bad);
    Bytes out1 = Get("f.dvi");
    std::string t1 = Terminal();
    // Clears the first run's text so that the second is compared on its own.
    TestUtil::ClearTerminal();
    int32_t second = ConvertBytes(bad);
    ASSERT_EQ(first, second) << trial;
    ASSERT_EQ(out1, Get("f.dvi")) << trial;
    ASSERT_EQ(t1, Terminal()) << trial;
    ASSERT_EQ(t1.find("Bug"), std::string::npos) << trial << t1;
    // A damaged file may still be accepted, but then the DVI file must be one that the reader can
    // walk through without an error.
    if (first == 0) {
      ASSERT_EQ(Dvi().error, "") << trial;
    }
    TestUtil::ClearTerminal();
  }
}

}  // namespace
