// \halign and \valign through the alignment procedures, driven by a small
// stand-in for main control: characters of the test font tbrm (letters
// 5pt wide and 7.5pt high), rules, the end of templates, \noalign groups
// and the alignment commands. The alignment is built inside an internal
// vertical list, whose items the tests then look at.
#include <gtest/gtest.h>

#include "tests/tex/BackEndTestUtil.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeXAction.h"
#include "tex/TeXPages.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"

namespace {

using namespace TeXGlobals;
using namespace BackTest;
using TeXProcs::getnode;

struct Item {
  int type;
  scaled size;  // width of hlists and rules, height of vlists
};

class AlignTest : public TeXTest::TeXRunTest {
 protected:
  // Typesets the typed line; `items` gets the items of the list built,
  // `list` the list itself (inside the run only).
  std::string Typeset(const std::string& line) {
    return RunINITEX({line}, [this] {
      g->interaction = scrollmode;
      catcode('{') = leftbrace;
      catcode('}') = rightbrace;
      catcode('&') = tabmark;
      catcode('#') = macparam;
      integer f = LoadFont("tbrm");
      curfont() = f;
      if (tabskip != 0 || tabskipstretch != 0) {
        pointer spec = TeXProcs::newspec(g->zeroglue);
        width(spec) = tabskip;
        stretch(spec) = tabskipstretch;
        stretchorder(spec) = tabskipstretch != 0 ? 1 : 0;
        gluepar(tabskipcode) = spec;
      }
      TeXProcs::pushnest();
      mode() = int16_t(-outermode);
      if (outermode == vmode)
        prevdepth() = ignoredepth;
      else
        spacefactor() = 1000;
      MainControl(f);
      list.clear();
      for (pointer p = link(head()); p != null; p = link(p)) {
        if (!ischarnode(p) && type(p) == hlistnode)
          list.push_back(Row(p));
        else if (!ischarnode(p) && type(p) == vlistnode)
          list.push_back(Row(p));
        else if (!ischarnode(p) && type(p) == rulenode)
          list.push_back("rule " + std::to_string(width(p)));
      }
      if (inspect) inspect(link(head()));
    });
  }
  // A row: its size, then its items (g for glue with its width, b for a box
  // with its width or height, each set box's glue ratio in brackets).
  static std::string Row(pointer r) {
    bool h = type(r) == hlistnode;
    std::string s = std::string(h ? "h" : "v") + std::to_string((h ? width(r) : height(r)) / pt) + ":";
    for (pointer p = listptr(r); p != null; p = link(p)) {
      if (ischarnode(p)) {
        s += char(character(p));
      } else if (type(p) == gluenode) {
        s += " g" + std::to_string(width(glueptr(p)));
      } else if (type(p) == hlistnode || type(p) == vlistnode) {
        scaled size = h ? width(p) : height(p);
        s += " b" + std::to_string(size);
        if (gluesign(p) != normal) s += "[" + std::to_string(glueset(p)) + "]";
      } else {
        s += " ?";
      }
    }
    return s;
  }
  void MainControl(integer f) {
    for (;;) {
      TeXSyntax::getxtoken();
      switch (g->curcmd) {
        case letter: case otherchar: {
          pointer p = TeXProcs::newcharacter(f, g->curchr);
          if (p != null) {
            link(tail()) = p;
            tail() = p;
          }
          break;
        }
        case spacer: case relax:
          break;
        case hskip: {
          TeXSyntax::scanglue(TeXSyntax::glueval);
          pointer p = TeXProcs::newglue(g->curval);
          --gluerefcount(g->curval);
          link(tail()) = p;
          tail() = p;
          break;
        }
        case haligncmd: case valigncmd:
          TeXAction::initalign();
          break;
        case endv:
          TeXAction::doendv();
          break;
        case rightbrace:
          if (g->curgroup == TeXProcs::noaligngroup) {
            TeXAction::endgraf();
            TeXProcs::unsave();
            TeXAction::alignpeek();
          }
          break;
        case hrule: case vrule: {
          pointer p = TeXSyntax::scanrulespec();
          link(tail()) = p;
          tail() = p;
          break;
        }
        case tabmark: case carret:
          TeXAction::alignerror();
          break;
        case noalign:
          TeXAction::noalignerror();
          break;
        case omit:
          TeXAction::omiterror();
          break;
        case stop:
          return;
        default:
          TeXPrint::printchar('[');
          TeXPrint::printcmdchr(g->curcmd, g->curchr);
          TeXPrint::printchar(']');
      }
    }
  }
  std::vector<std::string> list;
  std::function<void(pointer)> inspect;
  // The list the alignment is built in, and \tabskip (stretch in fil).
  int16_t outermode = vmode;
  scaled tabskip = 0, tabskipstretch = 0;
};

constexpr scaled b5 = 5 * pt;

TEST_F(AlignTest, ColumnsTakeTheWidestEntry) {
  Typeset("\\halign{#&#\\cr a&bb\\cr aaa&b\\cr}\\end");
  ASSERT_EQ(list.size(), 2u);
  // The narrower entries are set as stretching with ratio 0.
  EXPECT_EQ(list[0], "h25: g0 b" + std::to_string(3 * b5) + "[0.000000] g0 b" +
                         std::to_string(2 * b5) + " g0");
  EXPECT_EQ(list[1], "h25: g0 b" + std::to_string(3 * b5) + " g0 b" + std::to_string(2 * b5) +
                         "[0.000000] g0");
}

TEST_F(AlignTest, TemplatesTabskipsAndCrcr) {
  // u and v parts around #, a changed \tabskip between the columns, and a
  // \crcr after \cr that is ignored.
  tabskip = pt;
  Typeset("\\halign{a#b\\tabskip=2pt&#\\tabskip=0pt\\cr c&d\\cr\\crcr}\\end");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], "h23: g65536 b" + std::to_string(3 * b5) + " g131072 b" +
                         std::to_string(b5) + " g0");
}

TEST_F(AlignTest, OmitDropsTheTemplate) {
  Typeset("\\halign{a#b\\cr\\omit c\\cr}\\end");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], "h5: g0 b" + std::to_string(b5) + " g0");
  Typeset("\\halign{a#b\\cr c\\cr}\\end");
  EXPECT_EQ(list[0], "h15: g0 b" + std::to_string(3 * b5) + " g0");
}

TEST_F(AlignTest, SpansHandTheirWidthToTheLastColumn) {
  // aaaa spans both columns: 20pt less the first column (5pt) and the
  // tabskip between (1pt) leaves 14pt for the second column.
  tabskip = pt;
  Typeset("\\halign{#&#\\cr a&b\\cr aaaa\\span\\cr}\\end");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], "h22: g65536 b" + std::to_string(b5) + " g65536 b" +
                         std::to_string(14 * pt) + "[0.000000] g65536");
  // The spanning entry keeps the first column's width, its glue set for
  // both columns and the glue between (20pt, its natural width), and a
  // blank box for the second column follows it.
  EXPECT_EQ(list[1], "h22: g65536 b" + std::to_string(b5) + " g65536 b" +
                         std::to_string(14 * pt) + " g65536");
}

TEST_F(AlignTest, SpansOfDifferentLengthsShareOutTheirWidths) {
  // Columns of 5pt; aaaaa spans the first two (25pt), aaaaaaa all three
  // (35pt). The first span leaves 20pt for the second column, and the
  // long one, handed on through the second column, 10pt for the third.
  Typeset("\\halign{#&#&#\\cr a&b&c\\cr aaaaaaa\\span\\span\\cr aaaaa\\span&c\\cr}\\end");
  ASSERT_EQ(list.size(), 3u);
  auto b = [](int points) { return " b" + std::to_string(points * pt); };
  EXPECT_EQ(list[0], "h35: g0" + b(5) + " g0" + b(20) + "[0.000000] g0" + b(10) + "[0.000000] g0");
  EXPECT_EQ(list[1], "h35: g0" + b(5) + " g0" + b(20) + " g0" + b(10) + " g0");
  EXPECT_EQ(list[2], "h35: g0" + b(5) + " g0" + b(20) + " g0" + b(10) + "[0.000000] g0");
}

TEST_F(AlignTest, PeriodicPreamblesGrowAndExtraTabsBecomeCr) {
  Typeset("\\halign{#&&#&#\\cr a&b&c&d&e\\cr}\\end");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], "h25: g0 b" + std::to_string(b5) + " g0 b" + std::to_string(b5) + " g0 b" +
                         std::to_string(b5) + " g0 b" + std::to_string(b5) + " g0 b" +
                         std::to_string(b5) + " g0");
  std::string out = Typeset("\\halign{#&#\\cr a&b&c\\cr}\\end");
  EXPECT_NE(out.find("! Extra alignment tab has been changed to \\cr."), std::string::npos)
      << out;
  // The & became \cr, so c starts a row of its own.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], "h10: g0 b" + std::to_string(b5) + " g0 b" + std::to_string(b5) + " g0");
  EXPECT_EQ(list[1], "h10: g0 b" + std::to_string(b5) + " g0");
}

TEST_F(AlignTest, NoalignRulesTakeTheAlignmentsWidth) {
  Typeset("\\halign{#&#\\cr aa&b\\cr\\noalign{\\hrule}a&b\\cr}\\end");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1], "rule " + std::to_string(15 * pt));
  inspect = [](pointer p) {
    for (; p != null; p = link(p))
      if (type(p) == rulenode) {
        EXPECT_EQ(height(p), 26214);  // the default rule height, kept
        EXPECT_EQ(depth(p), 0);
      }
  };
  Typeset("\\halign{#\\cr a\\cr\\noalign{\\hrule}}\\end");
  inspect = nullptr;
}

TEST_F(AlignTest, AlignmentsToAWidthStretchTheTabskipsInSinglePrecision) {
  // 31pt wide with 10pt of columns: three tabskips of 1fil share 21pt,
  // ratio 7; the spanned entry is set for 5 + 7 + 5 pt, which its own
  // 1fil of glue fills with ratio 12.
  tabskipstretch = unity;
  Typeset("\\halign to 31pt{#&#\\cr a&b\\cr a\\hskip 0pt plus 1fil\\span\\cr}\\end");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].substr(0, 4), "h31:") << list[1];
  EXPECT_NE(list[1].find(" b" + std::to_string(b5) + "[12.000000]"), std::string::npos)
      << list[1];
  // 11pt: the ratio is 1/3 in single precision, and 65536 times it,
  // rounded, is 21845: the entry is set for 10pt + 21845sp.
  Typeset("\\halign to 11pt{#&#\\cr a&b\\cr a\\hskip 0pt plus 1fil\\span\\cr}\\end");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(list[1].find("[" + std::to_string(float(5 * pt + 21845) / float(unity)) + "]"),
            std::string::npos)
      << list[1];
}

TEST_F(AlignTest, ValignStacksColumnsOfRules) {
  outermode = hmode;
  Typeset("\\valign{#&#\\cr\\hrule height 5pt&\\hrule height 10pt\\cr\\hrule height 3pt\\cr}\\end");
  // Two columns of the vertical alignment side by side: the rows are 5pt
  // and 10pt high.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], "v15: g0 b" + std::to_string(5 * pt) + " g0 b" + std::to_string(10 * pt) +
                         " g0");
  // The second column has one entry, set to the first row's height.
  EXPECT_EQ(list[1], "v15: g0 b" + std::to_string(5 * pt) + "[0.000000] g0");
}

TEST_F(AlignTest, MisplacedAlignmentTokens) {
  std::string out = Typeset("a&b\\noalign\\omit\\end");
  EXPECT_NE(out.find("! Misplaced alignment tab character &."), std::string::npos) << out;
  EXPECT_NE(out.find("! Misplaced \\noalign."), std::string::npos) << out;
  EXPECT_NE(out.find("! Misplaced \\omit."), std::string::npos) << out;
}

TEST_F(AlignTest, AnEntryWithTwoHashesInItsTemplate) {
  std::string out = Typeset("\\halign{#a#\\cr b\\cr}\\end");
  EXPECT_NE(out.find("! Only one # is allowed per tab."), std::string::npos) << out;
  ASSERT_EQ(list.size(), 1u);
  out = Typeset("\\halign{a&#\\cr b&c\\cr}\\end");
  EXPECT_NE(out.find("! Missing # inserted in alignment preamble."), std::string::npos) << out;
}

}  // namespace
