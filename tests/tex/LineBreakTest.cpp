// Breaking paragraphs into lines: the feasible breaks and their demerits,
// the passes, looseness, shaped paragraphs, and hyphenation with patterns
// and exceptions. Line positions are checked against values worked out by
// hand from the test font (letters 5pt wide, spaces 5pt plus 2.5pt minus
// 1.25pt).
#include <gtest/gtest.h>

#include <algorithm>

#include "support/Config.h"
#include "tests/tex/BackEndTestUtil.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeXDVI.h"
#include "tex/TeXLines.h"
#include "tex/TeXPages.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"

namespace {

using namespace TeXGlobals;
using namespace BackTest;
using TeXTest::Printed;

// The initial prev_graf of a paragraph: \lefthyphenmin, \righthyphenmin
// and the language packed as main control packs them.
integer HyphenMins(int left, int right) { return (left * 64 + right) * 65536; }

class LineBreakTest : public TeXTest::TeXRunTest {
 protected:
  // Runs `body` in an INITEX run with the test font as font 1 and the
  // parameters of a plain paragraph.
  std::string Run(std::vector<std::string> typed, const std::function<void()>& body) {
    return RunINITEX(typed, [&] {
      catcode('{') = leftbrace;
      catcode('}') = rightbrace;
      intpar(defaulthyphencharcode) = '-';
      LoadFont("tbrm");
      intpar(linepenaltycode) = 10;
      intpar(pretolerancecode) = 100;
      intpar(tolerancecode) = 200;
      intpar(hyphenpenaltycode) = 50;
      gluepar(parfillskipcode) = g->filglue;
      TeXProcs::addglueref(g->filglue);
      pointer spec = TeXProcs::newspec(g->zeroglue);
      width(spec) = 12 * pt;
      gluepar(baselineskipcode) = spec;
      body();
    });
  }
  std::string Run(const std::function<void()>& body) { return Run({"\\end"}, body); }

  // Breaks `list` as a paragraph of width hsize; returns the printed text.
  static std::string Paragraph(pointer list, scaled hsize, integer pg = HyphenMins(2, 3)) {
    dimenpar(hsizecode) = hsize;
    return Printed([&] {
      prevgraf() = 0;
      TeXProcs::pushnest();
      mode() = hmode;
      prevgraf() = pg;
      link(head()) = list;
      tail() = Last(list);
      TeXLines::linebreak(intpar(widowpenaltycode));
    });
  }

  // The text of every line appended to the main vertical list.
  static std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (pointer p = link(g->contribhead); p != null; p = link(p)) {
      if (ischarnode(p) || type(p) != hlistnode) continue;
      std::string s;
      for (pointer q = listptr(p); q != null; q = link(q)) {
        if (ischarnode(q)) {
          s += char(character(q));
        } else if (type(q) == ligaturenode) {
          for (pointer c = ligptr(q); c != null; c = link(c)) s += char(character(c));
        } else if (type(q) == gluenode && subtype(q) == normal) {
          s += ' ';
        }
      }
      out.push_back(s);
    }
    return out;
  }
};

// Ships everything on the main vertical list as one page.
void ShipMainList() {
  pointer list = link(g->contribhead);
  link(g->contribhead) = null;
  tail() = g->contribhead;
  TeXDVI::shipout(TeXPages::vpack(list, 0, TeXPages::additional));
}

// The first character of every line in page 0.
std::vector<std::pair<int64_t, int64_t>> FirstOfLines(const std::vector<uint8_t>& bytes) {
  std::vector<std::pair<int64_t, int64_t>> out;
  DVIFile dvi = ReadDVI(bytes);
  EXPECT_TRUE(dvi.error.empty()) << dvi.error;
  for (const Placed& p : SetChars(dvi, 0))
    if (out.empty() || out.back().second != p.v) out.push_back({p.h, p.v});
  return out;
}

const char* const kEightWords = "aa bb cc dd ee ff gg hh";

TEST_F(LineBreakTest, FirstPassLogsTheFeasibleBreaksAndTheirDemerits) {
  std::string log;
  integer pg = -1;
  Run([&] {
    intpar(tracingparagraphscode) = 1;
    intpar(tracingonlinecode) = 1;
    log = Paragraph(Words(1, kEightWords), 40 * pt);
    pg = prevgraf();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"aa bb cc", "dd ee ff", "gg hh"}));
    ShipMainList();
  });
  // Three words fill 40pt exactly (badness 0): \linepenalty 10 gives 100
  // demerits per line.
  EXPECT_EQ(log, std::string("@firstpass\n\\tbrm aa bb cc \n") + kEightWordsTrace);
  EXPECT_EQ(pg, 3);
  // Baselines 12pt apart from the first line's height of 7.5pt.
  EXPECT_EQ(FirstOfLines(TestUtil::ReadBytes(dir.File("texput.dvi"))),
            (std::vector<std::pair<int64_t, int64_t>>{
                {0, 15 * pt / 2}, {0, 39 * pt / 2}, {0, 63 * pt / 2}}));
}

TEST_F(LineBreakTest, FiveLinesLeavePrevgrafFive) {
  Run([] {
    Paragraph(Words(1, "aa bb cc aa bb cc aa bb cc aa bb cc aa bb"), 40 * pt);
    EXPECT_EQ(prevgraf(), 5);
    EXPECT_EQ(Lines().size(), 5u);
  });
}

TEST_F(LineBreakTest, PassesFollowPretoleranceAndEmergencystretch) {
  Run([] {
    intpar(tracingparagraphscode) = 1;
    intpar(tracingonlinecode) = 1;
    intpar(hbadnesscode) = 10000;
    // At 50pt three words are 10pt short with 5pt of stretch: badness 800
    // fails the first pass (100) and the second (200).
    std::string log = Paragraph(Words(1, kEightWords), 50 * pt);
    EXPECT_EQ(log.find("@firstpass"), 0u) << log;
    EXPECT_NE(log.find("@secondpass"), std::string::npos) << log;
    EXPECT_EQ(log.find("@emergencypass"), std::string::npos) << log;
    // \pretolerance=-1 starts with the second pass; \emergencystretch
    // adds a third.
    intpar(pretolerancecode) = -1;
    dimenpar(emergencystretchcode) = 10 * pt;
    log = Paragraph(Words(1, kEightWords), 50 * pt);
    EXPECT_EQ(log.find("@firstpass"), std::string::npos) << log;
    EXPECT_EQ(log.find("@secondpass"), std::string::npos) << log;
    EXPECT_NE(log.find("@emergencypass"), std::string::npos) << log;
    // With 10pt more stretch the badness of a 10pt shortfall is 30, a
    // loose line: (10 + 30)^2 demerits.
    EXPECT_NE(log.find("@ via @@0 b=30 p=0 d=1600\n@@1: line 1.1 t=1600 -> @@0"),
              std::string::npos)
        << log;
  });
}

TEST_F(LineBreakTest, ParagraphThatCannotBeBrokenStillGetsLines) {
  Run([] {
    g->interaction = nonstopmode;
    intpar(tracingparagraphscode) = 1;
    intpar(tracingonlinecode) = 1;
    intpar(hbadnesscode) = 10000;
    dimenpar(hfuzzcode) = maxdimen;
    std::string log = Paragraph(Words(1, "aa bb cc"), 12 * pt);
    // The only active node would go: its break is forced with demerits *.
    EXPECT_NE(log.find("b=* p=0 d=*"), std::string::npos) << log;
    EXPECT_EQ(Lines(), (std::vector<std::string>{"aa bb", "cc"}));
  });
}

TEST_F(LineBreakTest, LoosenessAddsALineOnlyWhenOneIsFeasible) {
  Run([] {
    intpar(tolerancecode) = 10000;
    intpar(loosenesscode) = 1;
    Paragraph(Words(1, kEightWords), 40 * pt);
    EXPECT_EQ(Lines().size(), 4u);
  });
  Run([] {
    // Lines of two words are never feasible at tolerance 200: the best
    // layout of three lines stays.
    intpar(loosenesscode) = 1;
    Paragraph(Words(1, kEightWords), 40 * pt);
    EXPECT_EQ(Lines().size(), 3u);
  });
}

TEST_F(LineBreakTest, HangingIndentationAndParshapeShapeTheLines) {
  struct Case {
    const char* name;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"hangindent",
       [] {
         dimenpar(hangindentcode) = 15 * pt;
         intpar(hangaftercode) = -1;
       }},
      {"parshape",
       [] {
         pointer p = TeXProcs::getnode(5);
         info(p) = 2;
         mem(p + 1).sc = 15 * pt;
         mem(p + 2).sc = 40 * pt;
         mem(p + 3).sc = 0;
         mem(p + 4).sc = 55 * pt;
         equiv(g->parshapeloc) = p;
       }},
  };
  for (const Case& c : cases) {
    Run([&] {
      c.set();
      Paragraph(Words(1, kEightWords), 55 * pt);
      // The first line is 40pt wide, indented 15pt; the others 55pt.
      EXPECT_EQ(Lines(), (std::vector<std::string>{"aa bb cc", "dd ee ff gg", "hh"})) << c.name;
      ShipMainList();
    });
    EXPECT_EQ(FirstOfLines(TestUtil::ReadBytes(dir.File("texput.dvi"))),
              (std::vector<std::pair<int64_t, int64_t>>{
                  {15 * pt, 15 * pt / 2}, {0, 39 * pt / 2}, {0, 63 * pt / 2}}))
        << c.name;
  }
}

TEST_F(LineBreakTest, HangafterPositiveIndentsTheLaterLinesOnTheRight) {
  Run([] {
    dimenpar(hangindentcode) = -15 * pt;
    intpar(hangaftercode) = 1;
    Paragraph(Words(1, kEightWords), 55 * pt);
    // One line of 55pt, then lines of 40pt without a shift.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"aa bb cc dd", "ee ff gg", "hh"}));
    pointer p = link(g->contribhead);
    std::vector<scaled> widths, shifts;
    for (; p != null; p = link(p))
      if (type(p) == hlistnode) {
        widths.push_back(width(p));
        shifts.push_back(shiftamount(p));
      }
    EXPECT_EQ(widths, (std::vector<scaled>{55 * pt, 40 * pt, 40 * pt}));
    EXPECT_EQ(shifts, (std::vector<scaled>{0, 0, 0}));
  });
}

TEST_F(LineBreakTest, ExceptionWinsOverPatterns) {
  // "xx ta-" is 27.5pt: the only feasible first line breaks after "ta";
  // the pattern alone would give tab-le, which does not fit.
  Run({"\\patterns{b1l}\\hyphenation{ta-ble}"}, [] {
    TeXSyntax::gettoken();
    TeXLines::newpatterns();
    TeXSyntax::gettoken();
    TeXLines::newhyphexceptions();
    EXPECT_EQ(g->hyphcount, 1);
    intpar(pretolerancecode) = -1;
    Paragraph(Words(1, "xx table"), 55 * pt / 2, HyphenMins(2, 2));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"xx ta-", "ble"}));
  });
}

TEST_F(LineBreakTest, PatternsHyphenateAndPackTheTrie) {
  Run({"\\patterns{b1l}"}, [] {
    TeXSyntax::gettoken();
    TeXLines::newpatterns();
    EXPECT_TRUE(g->trienotready);
    intpar(pretolerancecode) = -1;
    Paragraph(Words(1, "xx table"), 65 * pt / 2, HyphenMins(2, 2));
    EXPECT_FALSE(g->trienotready);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"xx tab-", "le"}));
  });
}

TEST_F(LineBreakTest, HyphenationMinimaLimitTheBreaks) {
  // With \righthyphenmin 3 the pattern's tab-le is not allowed.
  Run({"\\patterns{b1l}"}, [] {
    TeXSyntax::gettoken();
    TeXLines::newpatterns();
    intpar(pretolerancecode) = -1;
    intpar(hbadnesscode) = 10000;
    dimenpar(hfuzzcode) = maxdimen;
    Paragraph(Words(1, "xx table"), 65 * pt / 2, HyphenMins(2, 3));
    EXPECT_EQ(Lines()[0].find('-'), std::string::npos);
  });
}

TEST_F(LineBreakTest, HyphenatedWordIsRebuiltWithItsLigatures) {
  // f followed by i is a ligature (code 014) in the test font.
  Run({"\\patterns{i1f}"}, [] {
    TeXSyntax::gettoken();
    TeXLines::newpatterns();
    intpar(pretolerancecode) = -1;
    Paragraph(Words(1, "xx fifi"), 45 * pt / 2, HyphenMins(2, 2));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"xx fi-", "fi"}));
    pointer line = link(g->contribhead);
    pointer p = listptr(line);
    while (p != null && !(type(p) == ligaturenode && !ischarnode(p))) p = link(p);
    ASSERT_NE(p, null);
    EXPECT_EQ(character(p + 1), 014);
  });
}

TEST_F(LineBreakTest, PatternsAfterPackingGiveTheTooLateError) {
  std::string out = Run({"\\patterns{b1l}\\patterns{a1b}"}, [] {
    g->interaction = nonstopmode;
    TeXSyntax::gettoken();
    TeXLines::newpatterns();
    TeXLines::inittrie();
    TeXSyntax::gettoken();
    TeXLines::newpatterns();
  });
  EXPECT_NE(out.find("! Too late for \\patterns."), std::string::npos) << out;
}

TEST_F(LineBreakTest, ExceptionDictionaryOfOneOverflowsOnTheSecondWord) {
  Config::hyphsize = 1;
  std::string out = Run({"\\hyphenation{ta-ble ab-c}"}, [] {
    TeXSyntax::gettoken();
    TeXLines::newhyphexceptions();
  });
  EXPECT_NE(out.find("TeX capacity exceeded, sorry [exception dictionary=1]"), std::string::npos)
      << out;
}

// The pattern tables stop the run at their configured sizes: the linked
// trie while patterns are entered, the hyphenation ops, and the packed trie,
// which needs room for a whole family of 256 above its base.
TEST_F(LineBreakTest, PatternTablesOverflowAtTheirConfiguredSizes) {
  struct Case {
    uint16_t triesize, trieopsize;
    const char* patterns;
    bool pack;
    const char* message;
  };
  const Case cases[] = {
      {3, 500, "\\patterns{ab1c}", false, "[pattern memory=3]"},
      {3000, 1, "\\patterns{a1b b2c}", false, "[pattern memory ops=1]"},
      {200, 500, "\\patterns{a1b}", true, "[pattern memory=200]"},
  };
  for (const Case& c : cases) {
    Config::triesize = c.triesize;
    Config::trieopsize = c.trieopsize;
    std::string out = Run({c.patterns}, [&] {
      TeXSyntax::gettoken();
      TeXLines::newpatterns();
      if (c.pack) TeXLines::inittrie();
    });
    EXPECT_NE(out.find(std::string("TeX capacity exceeded, sorry ") + c.message), std::string::npos)
        << c.patterns << out;
  }
}

TEST_F(LineBreakTest, HyphencharOutsideZeroToTwoFiftyFivePreventsHyphenation) {
  for (int hyphenchar : {-1, 256}) {
    Run({"\\patterns{b1l}"}, [&] {
      TeXSyntax::gettoken();
      TeXLines::newpatterns();
      g->hyphenchar[1] = int16_t(hyphenchar);
      intpar(pretolerancecode) = -1;
      intpar(hbadnesscode) = 10000;
      dimenpar(hfuzzcode) = maxdimen;
      Paragraph(Words(1, "xx table"), 65 * pt / 2, HyphenMins(2, 2));
      for (const std::string& line : Lines()) EXPECT_EQ(line.find('-'), std::string::npos);
    });
  }
}

TEST_F(LineBreakTest, LaterExceptionOfTheSameWordTakesPrecedence) {
  Run({"\\hyphenation{tab-le}\\hyphenation{ta-ble}"}, [] {
    for (int k = 0; k < 2; ++k) {
      TeXSyntax::gettoken();
      TeXLines::newhyphexceptions();
    }
    intpar(pretolerancecode) = -1;
    Paragraph(Words(1, "xx table"), 55 * pt / 2, HyphenMins(2, 2));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"xx ta-", "ble"}));
  });
}

TEST_F(LineBreakTest, InfiniteShrinkInAParagraphIsOneErrorAndMadeFinite) {
  std::string out = Run([] {
    g->interaction = nonstopmode;
    pointer list = Join({Chars(1, "aa"), Glue(5 * pt, 0, pt, 0, 1), Chars(1, "bb"),
                         Glue(5 * pt, 0, pt, 0, 1), Chars(1, "cc")});
    Paragraph(list, 40 * pt);
    EXPECT_EQ(g->errorcount, 1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"aa bb cc"}));
  });
  EXPECT_NE(out.find("! Infinite glue shrinkage found in a paragraph."), std::string::npos)
      << out;
}

TEST_F(LineBreakTest, KernBetweenTheHyphenatedLettersGoesIntoTheReplacement) {
  // V and A kern by -1.25pt in the test font; the pattern puts a hyphen
  // between them. Broken: "xx aV-" (30pt) and "Aa"; unbroken, the word
  // keeps its kern and the discretionary replaces V and the kern.
  for (scaled hsize : {30 * pt, 60 * pt}) {
    Run({"\\patterns{v1a}"}, [&] {
      TeXSyntax::gettoken();
      TeXLines::newpatterns();
      intpar(pretolerancecode) = -1;
      Paragraph(Words(1, "xx aVAa"), hsize, HyphenMins(2, 2));
      std::vector<std::string> lines = Lines();
      std::vector<quarterword> types;
      for (pointer p = listptr(link(g->contribhead)); p != null; p = link(p))
        if (!ischarnode(p)) types.push_back(type(p));
      if (hsize == 30 * pt) {
        EXPECT_EQ(lines, (std::vector<std::string>{"xx aV-", "Aa"}));
        EXPECT_EQ(std::count(types.begin(), types.end(), kernnode), 0);
      } else {
        EXPECT_EQ(lines, (std::vector<std::string>{"xx aVAa"}));
        pointer p = listptr(link(g->contribhead));
        while (p != null && (ischarnode(p) || type(p) != discnode)) p = link(p);
        ASSERT_NE(p, null);
        EXPECT_EQ(replacecount(p), 2);
        EXPECT_EQ(character(prebreak(p)), 'V');
        EXPECT_EQ(character(link(prebreak(p))), '-');
        EXPECT_EQ(postbreak(p), null);
        EXPECT_EQ(type(link(link(p))), kernnode);
        EXPECT_EQ(width(link(link(p))), -5 * pt / 4);
      }
    });
  }
}

}  // namespace
