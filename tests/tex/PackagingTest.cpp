// Packing lists into boxes, the reports of badly set boxes, interline
// glue, and breaking vertical lists for \vsplit.
#include <gtest/gtest.h>

#include "tests/tex/BackEndTestUtil.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeXPages.h"
#include "tex/TeXProcs.h"

namespace {

using namespace TeXGlobals;
using namespace BackTest;
using TeXPages::additional;
using TeXPages::exactly;
using TeXTest::Printed;

class PackagingTest : public TeXTest::TeXRunTest {
 protected:
  // Runs `body` inside an INITEX run with the test font loaded as font 1.
  void Run(const std::function<void()>& body) {
    RunINITEX({"\\end"}, [&] {
      LoadFont("tbrm");
      body();
    });
  }
};

TEST_F(PackagingTest, HpackTakesWidthHeightAndDepthOfItsList) {
  Run([] {
    // "ag" then a 2pt-raised rule box: the rule's height minus shift counts.
    pointer inner = TeXPages::hpack(Rule(3 * pt, 9 * pt, 1 * pt), 0, additional);
    shiftamount(inner) = -2 * pt;
    pointer b = TeXPages::hpack(Join({Chars(1, "ag"), Glue(4 * pt), inner}), 0, additional);
    EXPECT_EQ(width(b), 17 * pt);
    EXPECT_EQ(height(b), 11 * pt);
    EXPECT_EQ(depth(b), 5 * pt / 2);
    EXPECT_EQ(gluesign(b), normal);
    EXPECT_EQ(g->lastbadness, 0);
    pointer v = TeXPages::vpackage(Join({TeXPages::hpack(Chars(1, "g"), 0, additional),
                                         Glue(2 * pt), TeXPages::hpack(Chars(1, "g"), 0, additional)}),
                                   0, additional, pt);
    // 7.5 + 2.5 + 2 + 7.5 = 19.5 natural, and the depth above 1pt moves up.
    EXPECT_EQ(height(v), 19 * pt + pt / 2 + 3 * pt / 2);
    EXPECT_EQ(depth(v), pt);
    EXPECT_EQ(width(v), 5 * pt);
  });
}

TEST_F(PackagingTest, GlueSetIsASinglePrecisionQuotient) {
  Run([] {
    pointer b = TeXPages::hpack(Join({Chars(1, "a"), Glue(0, 3)}), 5 * pt + 1, exactly);
    EXPECT_EQ(gluesign(b), stretching);
    EXPECT_EQ(glueset(b), 1.0f / 3.0f);
    EXPECT_EQ(glueset(b), 0.33333334f);
    // The highest order with stretch wins; lower orders are left alone.
    b = TeXPages::hpack(Join({Glue(0, 6 * pt), Glue(0, 2 * pt, 0, 2), Glue(0, pt, 0, 1)}),
                        4 * pt, exactly);
    EXPECT_EQ(glueorder(b), 2);
    EXPECT_EQ(glueset(b), 2.0f);
    EXPECT_EQ(g->lastbadness, 0);
    // Shrinking by exactly the shrink available.
    b = TeXPages::vpackage(Join({Glue(10 * pt, 0, 4 * pt)}), 8 * pt, exactly, maxdimen);
    EXPECT_EQ(gluesign(b), shrinking);
    EXPECT_EQ(glueset(b), 0.5f);
  });
}

TEST_F(PackagingTest, LooseAndUnderfullReportsDependOnTheBadness) {
  struct Case {
    scaled excess;
    const char* word;
    integer badness;
  };
  // badness(t, 297000): 100 when t = 297000, 101 when t = 298000.
  const Case cases[] = {{297000, "Loose", 100}, {298000, "Underfull", 101}};
  for (const Case& c : cases) {
    Run([&] {
      std::string out = Printed([&] {
        TeXPages::hpack(Join({Chars(1, "a"), Glue(0, 297000)}), 5 * pt + c.excess, exactly);
      });
      EXPECT_EQ(g->lastbadness, c.badness);
      // The report, the list in short form, then the box (its contents
      // below \showboxdepth are elided).
      EXPECT_EQ(out.find("\n" + std::string(c.word) + " \\hbox (badness " +
                         std::to_string(c.badness) + ") detected at line 0\n\\tbrm a \n\n\\hbox("),
                0u)
          << out;
      // Above \hbadness there is no report.
      intpar(hbadnesscode) = c.badness;
      out = Printed([&] {
        TeXPages::hpack(Join({Chars(1, "a"), Glue(0, 297000)}), 5 * pt + c.excess, exactly);
      });
      EXPECT_EQ(out, "");
    });
  }
}

TEST_F(PackagingTest, OverfullBoxGetsTheReportAndTheRule) {
  Run([] {
    dimenpar(hfuzzcode) = pt / 10;
    dimenpar(overfullrulecode) = 5 * pt;
    pointer list = Join({Chars(1, "ab"), Glue(0, 0, pt / 2)});
    pointer b = 0;
    std::string out = Printed([&] { b = TeXPages::hpack(list, 9 * pt, exactly); });
    EXPECT_EQ(g->lastbadness, 1000000);
    EXPECT_EQ(glueset(b), 1.0f);
    EXPECT_EQ(out,
              "\nOverfull \\hbox (0.5pt too wide) detected at line 0\n"
              "\\tbrm ab |\n"
              "\n"
              "\\hbox(7.5+0.0)x9.0, glue set - 1.0 []");
    pointer r = Last(listptr(b));
    EXPECT_EQ(type(r), rulenode);
    EXPECT_EQ(width(r), 5 * pt);
    // Within \hfuzz: no report and no rule, though the box is still overfull.
    dimenpar(hfuzzcode) = pt;
    intpar(hbadnesscode) = 10000;
    out = Printed([&] { b = TeXPages::hpack(Join({Chars(1, "ab")}), 9 * pt, exactly); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(ischarnode(Last(listptr(b))));  // still the character b
  });
}

TEST_F(PackagingTest, TightVboxReportSaysWhereItWasMade) {
  Run([] {
    g->packbeginline = -7;
    g->line = 9;
    std::string out = Printed([] {
      TeXPages::vpackage(Join({Rule(pt, 10 * pt, 0), Glue(0, 0, 2 * pt)}), 9 * pt, exactly,
                         maxdimen);
    });
    EXPECT_EQ(out.find("\nTight \\vbox (badness 12) in alignment at lines 7--9\n\n\\vbox(9.0+0.0)x1.0"),
              0u)
        << out;
    g->packbeginline = 0;
    g->outputactive = true;
    out = Printed([] {
      TeXPages::vpackage(Join({Rule(pt, 10 * pt, 0)}), 11 * pt, exactly, maxdimen);
    });
    EXPECT_EQ(out.find("\nUnderfull \\vbox (badness 10000) has occurred while \\output is active"), 0u)
        << out;
  });
}

TEST_F(PackagingTest, AdjustmentsMoveOutOfTheBox) {
  Run([] {
    pointer mark = TeXProcs::getnode(smallnodesize);
    type(mark) = marknode;
    markptr(mark) = null;
    pointer adjust = TeXProcs::getnode(smallnodesize);
    type(adjust) = adjustnode;
    adjustptr(adjust) = Rule(pt, pt, 0);
    pointer first = Chars(1, "a");
    Join({first, mark, Chars(1, "b"), adjust});
    g->adjusttail = g->adjusthead;
    pointer b = TeXPages::hpack(first, 0, additional);
    g->adjusttail = null;
    EXPECT_EQ(width(b), 10 * pt);
    EXPECT_EQ(link(g->adjusthead), mark);
    EXPECT_EQ(type(link(mark)), rulenode);
    EXPECT_EQ(link(link(mark)), null);
    pointer p = listptr(b);
    EXPECT_EQ(character(p), 'a');
    EXPECT_EQ(character(link(p)), 'b');
    EXPECT_EQ(link(link(p)), null);
  });
}

TEST_F(PackagingTest, InterlineGlueFollowsBaselineskipAndLineskiplimit) {
  Run([] {
    pointer spec = TeXProcs::newspec(g->zeroglue);
    width(spec) = 12 * pt;
    gluepar(baselineskipcode) = spec;
    pointer ls = TeXProcs::newspec(g->zeroglue);
    width(ls) = pt;
    gluepar(lineskipcode) = ls;
    struct Case {
      scaled prevdepth;
      bool glue;
      scaled width;  // of the glue
    };
    const Case cases[] = {
        {ignoredepth, false, 0},
        {ignoredepth + 1, true, 12 * pt - (ignoredepth + 1) - 15 * pt / 2},
        {2 * pt, true, 12 * pt - 2 * pt - 15 * pt / 2},
        {5 * pt, true, pt},  // d = -0.5pt < \lineskiplimit 0pt
    };
    for (const Case& c : cases) {
      pointer h = TeXProcs::getavail();
      head() = tail() = h;
      prevdepth() = c.prevdepth;
      pointer b = TeXPages::hpack(Chars(1, "ag"), 0, additional);
      TeXPages::appendtovlist(b);
      EXPECT_EQ(tail(), b);
      EXPECT_EQ(prevdepth(), 5 * pt / 2);
      if (!c.glue) {
        EXPECT_EQ(link(h), b);
        continue;
      }
      pointer q = link(h);
      ASSERT_EQ(type(q), gluenode);
      EXPECT_EQ(link(q), b);
      EXPECT_EQ(width(glueptr(q)), c.width) << c.prevdepth;
      // \lineskip glue is parameter 0, \baselineskip parameter 1.
      EXPECT_EQ(subtype(q), c.width == pt ? 1u : 2u);
    }
  });
}

TEST_F(PackagingTest, VertbreakChoosesTheCheapestLegalBreak) {
  Run([] {
    EXPECT_EQ(TeXPages::vertbreak(null, 10 * pt, 0), null);
    EXPECT_EQ(g->bestheightplusdepth, 0);
    // Glue at the top is not a breakpoint; a box 8pt, glue that stretches,
    // a box 8pt: at 10pt the glue is the break (badness of stretching
    // 2pt with 4pt stretch is 13), the end is worse (overfull).
    pointer top = Glue(pt, 4 * pt);
    pointer mid = Glue(0, 4 * pt);
    Join({top, Rule(pt, 8 * pt, pt), mid, Rule(pt, 8 * pt, 0)});
    pointer q = TeXPages::vertbreak(top, 10 * pt, 0);
    EXPECT_EQ(q, mid);
    // 1pt glue + 8pt + depth 1pt moved into the height (max depth 0).
    EXPECT_EQ(g->bestheightplusdepth, 10 * pt);
    // A penalty of -10000 forces the break at once.
    pointer pen = TeXProcs::newpenalty(-10000);
    pointer first = Join({Rule(pt, 2 * pt, 0), pen, Rule(pt, 2 * pt, 0)});
    EXPECT_EQ(TeXPages::vertbreak(first, 10 * pt, 0), pen);
    EXPECT_EQ(g->bestheightplusdepth, 2 * pt);
  });
}

TEST_F(PackagingTest, VsplitCutsTheBoxAndSetsTheSplitMarks) {
  Run([] {
    g->interaction = nonstopmode;
    // A void register splits to nothing without an error.
    EXPECT_EQ(TeXPages::vsplit(3, 10 * pt), null);
    EXPECT_EQ(g->errorcount, 0);
    // An hbox cannot be split.
    box(3) = TeXPages::hpack(Chars(1, "a"), 0, additional);
    std::string out = Printed([] { EXPECT_EQ(TeXPages::vsplit(3, 10 * pt), null); });
    EXPECT_NE(out.find("! \\vsplit needs a \\vbox."), std::string::npos) << out;
    // Two lines with marks between; split after the first.
    auto markof = [](char c) { return Mark(std::string(1, c)); };
    pointer l1 = TeXPages::hpack(Chars(1, "a"), 0, additional);
    pointer m1 = markof('x'), m2 = markof('y');
    pointer pen = TeXProcs::newpenalty(0);
    pointer l2 = TeXPages::hpack(Chars(1, "b"), 0, additional);
    pointer m3 = markof('z');
    Join({l1, m1, m2, pen, TeXProcs::newkern(pt), l2, m3});
    pointer splittop = TeXProcs::newspec(g->zeroglue);
    width(splittop) = 10 * pt;
    gluepar(splittopskipcode) = splittop;
    box(4) = TeXPages::vpack(l1, 0, additional);
    pointer v = TeXPages::vsplit(4, 8 * pt);
    ASSERT_NE(v, null);
    EXPECT_EQ(height(v), 8 * pt);
    EXPECT_EQ(listptr(v), l1);
    EXPECT_EQ(g->curmark[TeXPages::splitfirstmarkcode], markptr(m1));
    EXPECT_EQ(g->curmark[TeXPages::splitbotmarkcode], markptr(m2));
    // The first mark is held by \splitfirstmark, the last by \splitbotmark.
    EXPECT_EQ(tokenrefcount(markptr(m1)), 1);
    EXPECT_EQ(tokenrefcount(markptr(m2)), 1);
    // The rest: the penalty and kern are pruned, \splittopskip is put in.
    pointer rest = box(4);
    ASSERT_NE(rest, null);
    pointer p = listptr(rest);
    ASSERT_EQ(type(p), gluenode);
    EXPECT_EQ(width(glueptr(p)), 10 * pt - 15 * pt / 2);
    EXPECT_EQ(link(p), l2);
    EXPECT_EQ(height(rest), 10 * pt);
  });
}

TEST_F(PackagingTest, ScanspecPushesTheBoxSizeAndOpensTheGroup) {
  struct Case {
    std::string line;
    bool threecodes;
    integer code;
    scaled size;
  };
  const Case cases[] = {{"to 10pt{", false, exactly, 10 * pt},
                        {"spread -2pt{", false, additional, -2 * pt},
                        {"{", true, additional, 0}};
  for (const Case& c : cases) {
    RunINITEX({c.line}, [&] {
      catcode('{') = leftbrace;
      catcode('}') = rightbrace;
      integer base = c.threecodes ? 1 : 0;
      if (c.threecodes) TeXProcs::saved(0) = 77;  // the caller's code
      TeXPages::scanspec(TeXProcs::vboxgroup, c.threecodes);
      EXPECT_EQ(g->saveptr, base + 3) << c.line;
      if (c.threecodes) {
        EXPECT_EQ(g->savestack[0].i, 77);
      }
      EXPECT_EQ(g->savestack[base].i, c.code) << c.line;
      EXPECT_EQ(g->savestack[base + 1].i, c.size) << c.line;
      EXPECT_EQ(g->curgroup, TeXProcs::vboxgroup);
    });
  }
}

}  // namespace
