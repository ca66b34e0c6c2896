// The page builder: page breaks and their costs, \topskip, discarded
// glue, marks, insertions, the output routine and its dead cycles.
#include <gtest/gtest.h>

#include "tests/tex/BackEndTestUtil.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeXPages.h"
#include "tex/TeXProcs.h"

namespace {

using namespace TeXGlobals;
using namespace BackTest;
using TeXPages::additional;
using TeXTest::Printed;

class PageBuilderTest : public TeXTest::TeXRunTest {
 protected:
  std::string Run(const std::function<void()>& body) {
    std::string out = RunINITEX({"\\end"}, [&] {
      LoadFont("tbrm");
      dimenpar(vsizecode) = 25 * pt;
      dimenpar(maxdepthcode) = 2 * pt;
      body();
    });
    bytes = TestUtil::ReadBytes(dir.File("texput.dvi"));
    return out;
  }
  std::vector<uint8_t> bytes;
};

// Appends nodes to the main vertical list (the contributions).
void Contribute(std::initializer_list<pointer> nodes) {
  for (pointer p : nodes) {
    link(tail()) = p;
    tail() = Last(p);
  }
}

pointer Line(const char* text) { return TeXPages::hpack(Chars(1, text), 0, additional); }

// The number of nodes on a list.
int Count(pointer p) {
  int n = 0;
  for (; p != null; p = link(p)) ++n;
  return n;
}

TEST_F(PageBuilderTest, GlueAndPenaltiesAloneStartNoPage) {
  Run([] {
    Contribute({Glue(pt), TeXProcs::newpenalty(-10000), TeXProcs::newkern(pt), Glue(pt)});
    TeXPages::buildpage();
    EXPECT_EQ(link(g->contribhead), null);
    EXPECT_EQ(link(g->pagehead), null);
    EXPECT_EQ(g->pagecontents, TeXPages::empty);
    EXPECT_EQ(tail(), g->contribhead);
  });
  EXPECT_TRUE(bytes.empty());
}

TEST_F(PageBuilderTest, DefaultOutputShipsPagesAtTheBestBreaks) {
  std::string log;
  std::string out = Run([&] {
    intpar(tracingpagescode) = 1;
    intpar(tracingonlinecode) = 1;
    pointer top = TeXProcs::newspec(g->zeroglue);
    width(top) = 10 * pt;
    gluepar(topskipcode) = top;
    // Lines 7.5pt high, 2pt of glue between: three lines fit in 25pt.
    log = Printed([] {
      for (int k = 0; k < 5; ++k) {
        Contribute({Line("a")});
        if (k < 4) Contribute({Glue(2 * pt, pt)});
      }
      TeXPages::buildpage();
    });
    // After a break at glue \outputpenalty is 10000.
    EXPECT_EQ(intpar(outputpenaltycode), 10000);
    // The rest waits on the current page.
    EXPECT_EQ(g->pagecontents, TeXPages::boxthere);
  });
  EXPECT_EQ(log.find("%% goal height=25.0, max depth=2.0\n"
                     "% t=10.0 g=25.0 b=10000 p=0 c=100000#\n"
                     "% t=19.5 plus 1.0 g=25.0 b=10000 p=0 c=100000#\n"
                     "% t=29.0 plus 2.0 g=25.0 b=* p=0 c=*\n"),
            0u)
      << log;
  DVIFile dvi = ReadDVI(bytes);
  EXPECT_TRUE(dvi.error.empty()) << dvi.error;
  EXPECT_EQ(dvi.bops.size(), 1u);
  EXPECT_NE(out.find("[0]"), std::string::npos);
}

TEST_F(PageBuilderTest, AKernAtTheEndWaitsForWhatFollows) {
  Run([] {
    Contribute({Line("a"), TeXProcs::newkern(pt)});
    TeXPages::buildpage();
    EXPECT_EQ(type(link(g->contribhead)), kernnode);
    EXPECT_EQ(Count(link(g->pagehead)), 2);  // \topskip glue and the line
  });
}

TEST_F(PageBuilderTest, EqualCostsTakeTheLaterBreak) {
  Run([] {
    equiv(g->outputroutineloc) = TokenList("{}");
    intpar(tracingpagescode) = 1;
    intpar(tracingonlinecode) = 1;
    // With fil stretch on the page both penalties cost 0; the page then
    // overflows and the later of the two is the break.
    pointer p1 = TeXProcs::newpenalty(0), p2 = TeXProcs::newpenalty(0);
    std::string log = Printed([&] {
      Contribute({Line("a"), Glue(0, pt, 0, 1), p1, Line("b"), p2, Rule(pt, 20 * pt, 0),
                  TeXProcs::newpenalty(-10000)});
      TeXPages::buildpage();
    });
    EXPECT_NE(log.find("% t=7.5 plus 1.0fil g=25.0 b=0 p=0 c=0#\n"
                       "% t=15.0 plus 1.0fil g=25.0 b=0 p=0 c=0#\n"),
              std::string::npos)
        << log;
    ASSERT_NE(box(255), null);
    pointer last = Last(listptr(box(255)));
    EXPECT_EQ(type(last), hlistnode);
    EXPECT_EQ(character(listptr(last)), 'b');
    EXPECT_EQ(intpar(outputpenaltycode), 0);
    // The penalty at the break stays in front of the contributions as 10000.
    EXPECT_EQ(link(g->contribhead), p2);
    EXPECT_EQ(penalty(p2), 10000);
  });
}

TEST_F(PageBuilderTest, OutputRoutineGetsBox255AndTheMarks) {
  Run([] {
    equiv(g->outputroutineloc) = TokenList("{}");
    Contribute({Line("a"), Mark("x"), Glue(2 * pt), Line("b"), Mark("y"), Glue(2 * pt),
                Line("c"), Mark("z"), Glue(2 * pt), Line("d"), TeXProcs::newpenalty(-10000)});
    TeXPages::buildpage();
    EXPECT_TRUE(g->outputactive);
    EXPECT_EQ(g->deadcycles, 1);
    EXPECT_EQ(mode(), -vmode);
    ASSERT_NE(box(255), null);
    EXPECT_EQ(height(box(255)), 25 * pt);
    // The first three lines made the page; its marks are x and y.
    auto text = [](pointer m) { return m == null ? -1 : int(info(link(m)) % 256); };
    EXPECT_EQ(text(g->curmark[TeXPages::firstmarkcode]), 'x');
    EXPECT_EQ(text(g->curmark[TeXPages::botmarkcode]), 'y');
    EXPECT_EQ(g->curmark[TeXPages::topmarkcode], null);
    // The rest is back on the contributions.
    EXPECT_EQ(Count(link(g->contribhead)) > 0, true);
  });
}

TEST_F(PageBuilderTest, TooManyDeadCyclesGiveTheLoopErrorAndShipTheBox) {
  std::string out = Run([] {
    g->interaction = nonstopmode;
    equiv(g->outputroutineloc) = TokenList("{}");
    intpar(maxdeadcyclescode) = 25;
    g->deadcycles = 25;
    Contribute({Line("a"), TeXProcs::newpenalty(-10000)});
    TeXPages::buildpage();
    EXPECT_FALSE(g->outputactive);
    EXPECT_EQ(g->totalpages, 1);
    EXPECT_EQ(g->deadcycles, 0);
  });
  EXPECT_NE(out.find("! Output loop---25 consecutive dead cycles."), std::string::npos) << out;
}

TEST_F(PageBuilderTest, InsertionsGoToTheirBoxes) {
  auto insertion = [](int n, scaled h) {
    pointer p = TeXProcs::getnode(insnodesize);
    type(p) = insnode;
    subtype(p) = quarterword(n);
    height(p) = h;
    depth(p) = 0;
    floatcost(p) = 0;
    splittopptr(p) = g->zeroglue;
    TeXProcs::addglueref(g->zeroglue);
    insptr(p) = Rule(pt, h, 0);
    return p;
  };
  for (int holding : {0, 1}) {
    Run([&] {
      intpar(holdinginsertscode) = holding;
      equiv(g->outputroutineloc) = TokenList("{}");
      count(100) = 1000;
      g->eqtb[g->scaledbase + 100].sc = 100 * pt;
      pointer skip = TeXProcs::newspec(g->zeroglue);
      width(skip) = 3 * pt;
      equiv(g->skipbase + 100) = skip;
      Contribute({Line("a"), insertion(100, 4 * pt), Glue(2 * pt), Line("b"),
                  TeXProcs::newpenalty(-10000)});
      TeXPages::buildpage();
      ASSERT_NE(box(255), null);
      if (holding == 0) {
        // The insertion's material is in box 100, not on the page.
        ASSERT_NE(box(100), null);
        EXPECT_EQ(height(box(100)), 4 * pt);
        for (pointer p = listptr(box(255)); p != null; p = link(p))
          EXPECT_NE(type(p), insnode);
      } else {
        // \holdinginserts leaves the insertion node in box 255.
        EXPECT_EQ(box(100), null);
        bool found = false;
        for (pointer p = listptr(box(255)); p != null; p = link(p))
          if (type(p) == insnode) found = true;
        EXPECT_TRUE(found);
      }
    });
  }
}

}  // namespace
