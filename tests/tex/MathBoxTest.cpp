// Formulas built as lists of noads and converted to boxes with the test
// math fonts: tmmi (family 0 and 1), tmsy (family 2) and tmex (family 3),
// all at their design size of 10pt in every size. In tmsy one mu is
// 0.625pt; every dimension of the fonts is a binary fraction of a point,
// so the expected values below are exact.
#include <gtest/gtest.h>

#include "platform/Events.h"
#include "support/LowLevel.h"
#include "tests/tex/BackEndTestUtil.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeXMaths.h"
#include "tex/TeXPages.h"
#include "tex/TeXPool.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"

namespace {

using namespace TeXGlobals;
using namespace BackTest;
using TeXTest::Printed;
namespace M = TeXMaths;

constexpr scaled mu = 40960;  // 0.625pt

class MathBoxTest : public TeXTest::TeXRunTest {
 protected:
  // Runs `body` inside an INITEX run with the math fonts in families 0 to 3.
  void Run(const std::function<void()>& body) {
    RunINITEX({"\\end"}, [&] {
      g->interaction = scrollmode;
      integer mi = LoadFont("tmmi"), sy = LoadFont("tmsy"), ex = LoadFont("tmex");
      for (int size : {0, 16, 32}) {
        famfnt(0 + size) = mi;
        famfnt(1 + size) = mi;
        famfnt(2 + size) = sy;
        famfnt(3 + size) = ex;
      }
      g->skewchar[mi] = 0177;
      dimenpar(scriptspacecode) = pt / 2;
      dimenpar(nulldelimiterspacecode) = 5 * pt / 4;
      gluepar(thinmuskipcode) = MuGlue(3, 0, 0);
      gluepar(medmuskipcode) = MuGlue(4, 2, 4);
      gluepar(thickmuskipcode) = MuGlue(5, 5, 0);
      intpar(binoppenaltycode) = 700;
      intpar(relpenaltycode) = 500;
      body();
    });
  }
  static pointer MuGlue(int w, int st, int sh) {
    pointer p = TeXProcs::newspec(g->zeroglue);
    width(p) = w * unity;
    stretch(p) = st * unity;
    shrink(p) = sh * unity;
    return p;
  }
};

// ---- building noads ----

void SetChar(pointer field, int family, int c) {
  mathtype(field) = mathchar;
  fam(field) = quarterword(family);
  character(field) = quarterword(c);
}
pointer Noad(quarterword t, int family, int c) {
  pointer p = M::newnoad();
  type(p) = t;
  SetChar(nucleus(p), family, c);
  return p;
}
pointer Ord(int c, int family = 1) { return Noad(ordnoad, family, c); }
void SetList(pointer field, pointer list) {
  mathtype(field) = submlist;
  info(field) = list;
}
void SetDelimiter(pointer d, int sf, int sc, int lf, int lc) {
  smallfam(d) = quarterword(sf);
  smallchar(d) = quarterword(sc);
  largefam(d) = quarterword(lf);
  largechar(d) = quarterword(lc);
}
// Converts the list in `style` and returns the horizontal list.
pointer Convert(pointer list, int style, bool penalties = false) {
  g->curmlist = list;
  g->curstyle = int16_t(style);
  g->mlistpenalties = penalties;
  M::mlisttohlist();
  return link(g->temphead);
}
int Length(pointer p) {
  int n = 0;
  for (; p != null; p = link(p)) ++n;
  return n;
}

TEST_F(MathBoxTest, SuperscriptsAndSubscriptsOnACharacter) {
  Run([] {
    // x^1 in text style: the character starts from shift_up 0, then sup2.
    pointer q = Ord('x');
    SetChar(supscr(q), 0, '1');
    pointer h = Convert(q, M::textstyle);
    ASSERT_TRUE(ischarnode(h));
    pointer x = link(h);
    EXPECT_EQ(width(x), 5 * pt + pt / 2);  // plus \scriptspace
    EXPECT_EQ(shiftamount(x), -25 * pt / 8);
    // Cramped text style takes sup3.
    q = Ord('x');
    SetChar(supscr(q), 0, '1');
    EXPECT_EQ(shiftamount(link(Convert(q, M::textstyle + M::cramped))), -5 * pt / 2);
    // x_2: the subscript is lowered by its height minus 4/5 of the x-height.
    q = Ord('x');
    SetChar(subscr(q), 0, '2');
    EXPECT_EQ(shiftamount(link(Convert(q, M::textstyle))), 9 * pt / 4);
    // x_2^1: both move apart until the gap is four rule thicknesses,
    // then up to 4/5 of the x-height.
    q = Ord('x');
    SetChar(supscr(q), 0, '1');
    SetChar(subscr(q), 0, '2');
    pointer v = link(Convert(q, M::textstyle));
    EXPECT_EQ(type(v), vlistnode);
    EXPECT_EQ(shiftamount(v), 7 * pt / 2);
    EXPECT_EQ(width(link(listptr(v))), 5 * pt / 4);  // the kern between them
    EXPECT_EQ(height(v), 55 * pt / 4);
    EXPECT_EQ(depth(v), 0);
  });
}

TEST_F(MathBoxTest, ScriptsOnABoxStartFromItsHeightAndDepth) {
  Run([] {
    // {b}^1: a sub-list nucleus is a box 7.5pt high; sup_drop of the
    // script size is 3.75pt, more than sup2.
    pointer q = M::newnoad();
    SetList(nucleus(q), Ord('b'));
    SetChar(supscr(q), 0, '1');
    pointer h = Convert(q, M::textstyle);
    EXPECT_EQ(type(h), hlistnode);
    EXPECT_EQ(shiftamount(link(h)), -15 * pt / 4);
    // y^1 keeps the italic correction as a kern when there is no subscript.
    q = Ord('y');
    SetChar(supscr(q), 0, '1');
    h = Convert(q, M::textstyle);
    ASSERT_EQ(Length(h), 3);
    EXPECT_EQ(type(link(h)), kernnode);
    EXPECT_EQ(width(link(h)), 5 * pt / 8);
  });
}

TEST_F(MathBoxTest, FractionsWithAndWithoutRules) {
  Run([] {
    struct Case {
      int style;
      scaled thick;
      scaled shiftup, shiftdown;  // of the numerator and the denominator
    };
    const Case cases[] = {
        // \over in text style: num2 and denom2, the rule's clearance
        // pushes the denominator down.
        {M::textstyle, defaultcode, 15 * pt / 4, 135 * pt / 32},
        // \atop in display style: num1 and denom1 are far enough apart.
        {M::displaystyle, 0, 25 * pt / 4, 55 * pt / 8},
        // \above 0pt in text style: num3, the no-rule spacing.
        {M::textstyle, 0, 35 * pt / 8, 15 * pt / 4},
    };
    for (const Case& c : cases) {
      pointer f = TeXProcs::getnode(fractionnoadsize);
      type(f) = fractionnoad;
      subtype(f) = normal;
      thickness(f) = c.thick;
      SetList(numerator(f), Ord('1', 0));
      SetList(denominator(f), Ord('2', 0));
      g->mem[leftdelimiter(f)].qqqq = g->nulldelimiter;
      g->mem[rightdelimiter(f)].qqqq = g->nulldelimiter;
      link(f) = null;
      pointer h = Convert(f, c.style);
      // The null delimiters on both sides are \nulldelimiterspace wide.
      EXPECT_EQ(width(h), 5 * pt + 5 * pt / 2);
      pointer left = listptr(h);
      EXPECT_EQ(width(left), 5 * pt / 4);
      EXPECT_EQ(shiftamount(left), -5 * pt / 2);
      pointer v = link(left);
      EXPECT_EQ(height(v), c.shiftup + 25 * pt / 4) << c.style;
      EXPECT_EQ(depth(v), c.shiftdown) << c.style;
      pointer k = link(listptr(v));
      EXPECT_EQ(type(k), kernnode);
      if (c.thick != 0) {
        pointer rule = link(k);
        EXPECT_EQ(type(rule), rulenode);
        EXPECT_EQ(height(rule), 5 * pt / 16);
      } else {
        EXPECT_EQ(width(k), c.shiftup + c.shiftdown - 25 * pt / 4);
      }
    }
  });
}

TEST_F(MathBoxTest, DelimitersFollowTheChainThenBuildExtensibles) {
  Run([] {
    pointer d = TeXProcs::getnode(smallnodesize);
    SetDelimiter(d, 2, 050, 3, 0);
    struct Case {
      scaled v;
      int expectedchar;     // the character chosen, or -1 for an extensible
      scaled heightplusdepth;
    };
    const Case cases[] = {
        {10 * pt, 050, 10 * pt},       // the small variant is tall enough
        {12 * pt, 0, 25 * pt / 2},     // the first large one
        {25 * pt / 2, 0, 25 * pt / 2}, // stops there although larger ones follow
        {15 * pt, 020, 75 * pt / 4},
        {30 * pt, -1, 30 * pt},        // bottom and top 12.5pt, seven repeaters
    };
    for (const Case& c : cases) {
      pointer b = M::vardelimiter(d, M::textsize, c.v);
      EXPECT_EQ(height(b) + depth(b), c.heightplusdepth) << c.v;
      if (c.expectedchar >= 0) {
        EXPECT_EQ(type(b), hlistnode);
        EXPECT_EQ(character(listptr(b)), c.expectedchar);
      } else {
        EXPECT_EQ(type(b), vlistnode);
        EXPECT_EQ(Length(listptr(b)), 9);
        EXPECT_EQ(width(b), 15 * pt / 2);
      }
      // Centred on the axis.
      EXPECT_EQ(shiftamount(b), TeXProcs::half(height(b) - depth(b)) - 5 * pt / 2);
    }
    // With a middle piece the repeaters come in pairs: 10pt of fixed
    // pieces, then 2.5pt a step up to 20pt.
    SetDelimiter(d, 3, 070, 0, 0);
    pointer b = M::vardelimiter(d, M::textsize, 19 * pt);
    EXPECT_EQ(height(b) + depth(b), 20 * pt);
    pointer p = listptr(b);
    std::vector<int> chars;
    for (; p != null; p = link(p)) chars.push_back(character(listptr(p)));
    EXPECT_EQ(chars, (std::vector<int>{070, 076, 076, 076, 076, 074, 076, 076, 076, 076, 072}));
    // Both variants empty: a blank box \nulldelimiterspace wide.
    SetDelimiter(d, 0, 0, 0, 0);
    b = M::vardelimiter(d, M::textsize, 30 * pt);
    EXPECT_EQ(listptr(b), null);
    EXPECT_EQ(width(b), 5 * pt / 4);
  });
}

TEST_F(MathBoxTest, LargeOperatorsWithLimitsAndScripts) {
  Run([] {
    // In display style the operator takes its larger successor and the
    // limits go above and below.
    pointer q = Noad(opnoad, 3, 0120);
    SetChar(supscr(q), 0, '1');
    SetChar(subscr(q), 0, '2');
    pointer h = Convert(q, M::displaystyle);
    ASSERT_EQ(type(h), vlistnode);
    EXPECT_EQ(width(h), 35 * pt / 2);  // 15pt and the italic correction 2.5pt
    EXPECT_EQ(height(h), 20 * pt);
    EXPECT_EQ(depth(h), 115 * pt / 8);
    pointer top = link(listptr(h));
    EXPECT_EQ(shiftamount(top), 5 * pt / 4);  // half the italic correction
    // \nolimits in display style, \displaylimits in text style: scripts.
    for (quarterword sub : {nolimits, normal}) {
      q = Noad(opnoad, 3, 0120);
      subtype(q) = sub;
      SetChar(supscr(q), 0, '1');
      SetChar(subscr(q), 0, '2');
      h = Convert(q, sub == normal ? M::textstyle : M::displaystyle);
      ASSERT_EQ(type(h), hlistnode);
      pointer scripts = link(h);
      ASSERT_EQ(type(scripts), vlistnode);
      // The superscript sits the italic correction to the right.
      EXPECT_EQ(shiftamount(listptr(scripts)), sub == normal ? 5 * pt / 4 : 5 * pt / 2);
      // The operator loses its italic correction before a subscript.
      EXPECT_EQ(width(h), sub == normal ? 10 * pt : 15 * pt);
    }
  });
}

TEST_F(MathBoxTest, SpacingAndPenaltiesBetweenAtoms) {
  Run([] {
    // x - y = x in text style with penalties.
    pointer h = Convert(
        Join({Ord('x'), Noad(binnoad, 2, 0), Ord('y'), Noad(relnoad, 2, 075), Ord('x')}),
        M::textstyle, true);
    std::string kinds;
    for (pointer p = h; p != null; p = link(p)) {
      if (ischarnode(p))
        kinds += 'c';
      else if (type(p) == gluenode)
        kinds += char('0' + subtype(p) - 1 - thinmuskipcode);  // 0 thin, 1 med, 2 thick
      else if (type(p) == penaltynode)
        kinds += penalty(p) == 700 ? 'B' : 'R';
      else if (type(p) == kernnode)
        kinds += 'k';
      else
        kinds += '?';
    }
    // y's italic correction, medium space around the bin, thick around the rel.
    EXPECT_EQ(kinds, "c1cB1ck2cR2c");
    pointer med = link(h);
    EXPECT_EQ(width(glueptr(med)), 4 * mu);
    EXPECT_EQ(stretch(glueptr(med)), 2 * mu);
    EXPECT_EQ(shrink(glueptr(med)), 4 * mu);
    // In script style only the unconditional spaces remain, and a bin at
    // the start or after a rel is an ord.
    // Text style: ord-rel and rel-ord get thick spaces, nothing else.
    for (int style : {M::scriptstyle, M::textstyle}) {
      h = Convert(Join({Noad(binnoad, 2, 0), Ord('x'), Noad(relnoad, 2, 075),
                        Noad(binnoad, 2, 0), Ord('x')}),
                  style);
      EXPECT_EQ(Length(h), style == M::scriptstyle ? 5 : 7);
    }
  });
}

TEST_F(MathBoxTest, KernsAndLigaturesBetweenCharactersOfOneFamily) {
  Run([] {
    pointer list = Ord('x');
    link(list) = Ord('y');
    pointer h = Convert(list, M::textstyle);
    ASSERT_EQ(Length(h), 4);  // x, kern, y, y's italic correction
    EXPECT_EQ(width(link(h)), -5 * pt / 8);
    // Another family with the same font gets no kern.
    list = Ord('x');
    link(list) = Ord('y', 0);
    EXPECT_EQ(Length(Convert(list, M::textstyle)), 3);
    // f f becomes F, which takes over the second noad's superscript.
    list = Ord('f');
    link(list) = Ord('f');
    SetChar(supscr(link(list)), 0, '1');
    h = Convert(list, M::textstyle);
    ASSERT_TRUE(ischarnode(h));
    EXPECT_EQ(character(h), 'F');
    ASSERT_NE(link(h), null);
    EXPECT_EQ(type(link(h)), hlistnode);
    EXPECT_EQ(link(link(h)), null);
  });
}

TEST_F(MathBoxTest, RadicalsOverlinesAndAccents) {
  Run([] {
    pointer q = TeXProcs::getnode(radicalnoadsize);
    type(q) = radicalnoad;
    subtype(q) = normal;
    link(q) = null;
    SetChar(nucleus(q), 1, 'x');
    g->mem[supscr(q)].hh = g->emptyfield;
    g->mem[subscr(q)].hh = g->emptyfield;
    SetDelimiter(leftdelimiter(q), 2, 0160, 3, 0160);
    pointer h = Convert(q, M::textstyle);
    pointer sign = listptr(h);
    EXPECT_EQ(character(listptr(sign)), 0160);
    // The clearance t + t/4 grows by half the sign's extra depth.
    scaled clr = 25600 + 140800;
    EXPECT_EQ(shiftamount(sign), -(5 * pt + clr));
    pointer bar = link(sign);
    EXPECT_EQ(height(bar), 5 * pt + clr + 5 * pt / 8);
    // \mathaccent: the hat centred over x and moved right by the skew
    // kern of x with the skew character (1.25pt).
    q = TeXProcs::getnode(accentnoadsize);
    type(q) = accentnoad;
    subtype(q) = normal;
    link(q) = null;
    SetChar(nucleus(q), 1, 'x');
    SetChar(accentchr(q), 2, 0136);
    g->mem[supscr(q)].hh = g->emptyfield;
    g->mem[subscr(q)].hh = g->emptyfield;
    h = Convert(q, M::textstyle);
    ASSERT_EQ(type(h), vlistnode);
    EXPECT_EQ(width(h), 5 * pt);
    EXPECT_EQ(height(h), 15 * pt / 2);
    pointer hat = listptr(h);
    EXPECT_EQ(character(listptr(hat)), 0136);  // the wider 0137 does not fit
    EXPECT_EQ(shiftamount(hat), 5 * pt / 2);
    // With a superscript the nucleus and the script go under the accent.
    q = TeXProcs::getnode(accentnoadsize);
    type(q) = accentnoad;
    subtype(q) = normal;
    link(q) = null;
    SetChar(nucleus(q), 1, 'x');
    SetChar(accentchr(q), 2, 0136);
    SetChar(supscr(q), 0, '1');
    g->mem[subscr(q)].hh = g->emptyfield;
    h = Convert(q, M::textstyle);
    ASSERT_EQ(type(h), vlistnode);
    EXPECT_EQ(link(h), null);
    EXPECT_EQ(width(h), 5 * pt + 5 * pt + pt / 2);
    // \overline: rule thickness, clearance three times that.
    q = Noad(overnoad, 1, 'x');
    h = Convert(q, M::textstyle);
    EXPECT_EQ(height(h), 5 * pt + 5 * (5 * pt / 16));
  });
}

TEST_F(MathBoxTest, LeftAndRightCoverTheFormula) {
  Run([] {
    intpar(delimiterfactorcode) = 901;
    dimenpar(delimitershortfallcode) = 5 * pt;
    // A 20pt box between \left( and \right): delta1 = 17.5pt, and
    // (delta1 div 500) * 901 is more than 2 delta1 - 5pt, so the
    // extensible grows to 32.5pt.
    pointer left = M::newnoad();
    type(left) = leftnoad;
    SetDelimiter(nucleus(left), 2, 050, 3, 0);
    pointer inner = M::newnoad();
    mathtype(nucleus(inner)) = subbox;
    info(nucleus(inner)) = TeXPages::hpack(Rule(pt, 20 * pt, 0), 0, TeXPages::additional);
    pointer right = M::newnoad();
    type(right) = rightnoad;
    SetDelimiter(nucleus(right), 2, 051, 3, 0);
    link(left) = inner;
    link(inner) = right;
    pointer h = Convert(left, M::textstyle);
    EXPECT_EQ(type(h), vlistnode);
    EXPECT_EQ(height(h) + depth(h), 65 * pt / 2);
    EXPECT_EQ(shiftamount(h), -75 * pt / 4);
    // Around a single x: the small parentheses are enough.
    left = M::newnoad();
    type(left) = leftnoad;
    SetDelimiter(nucleus(left), 2, 050, 3, 0);
    link(left) = Ord('x');
    right = M::newnoad();
    type(right) = rightnoad;
    SetDelimiter(nucleus(right), 2, 051, 3, 0);
    link(link(left)) = right;
    h = Convert(left, M::textstyle);
    EXPECT_EQ(character(listptr(h)), 050);
    EXPECT_EQ(shiftamount(h), 0);
  });
}

TEST_F(MathBoxTest, ChoicesStylesAndConditionalGlue) {
  Run([] {
    // \mathchoice keeps the list of the current style.
    pointer c = M::newchoice();
    displaymlist(c) = Ord('a');
    textmlist(c) = Ord('b');
    scriptmlist(c) = Ord('x');
    scriptscriptmlist(c) = Ord('y');
    pointer h = Convert(c, M::scriptstyle);
    ASSERT_TRUE(ischarnode(h));
    EXPECT_EQ(character(h), 'x');
    // \nonscript removes the glue after it only in script styles.
    for (int style : {M::textstyle, M::scriptstyle}) {
      pointer ns = TeXProcs::newglue(g->zeroglue);
      subtype(ns) = condmathglue;
      pointer sp = TeXProcs::newglue(MuGlue(18, 0, 0));
      subtype(sp) = muglue;
      link(ns) = sp;
      h = Convert(ns, style);
      if (style == M::textstyle) {
        ASSERT_EQ(Length(h), 2);
        EXPECT_EQ(subtype(link(h)), normal);
        EXPECT_EQ(width(glueptr(link(h))), 18 * mu);  // mu glue becomes points
      } else {
        EXPECT_EQ(Length(h), 1);
      }
    }
    // A style node changes the size of what follows.
    pointer s = M::newstyle(M::scriptscriptstyle);
    link(s) = Ord('x');
    SetChar(supscr(link(s)), 0, '1');
    h = Convert(s, M::textstyle);
    EXPECT_EQ(shiftamount(link(h)), -25 * pt / 8);  // sup2 (every size has the same fonts here)
  });
}

TEST_F(MathBoxTest, UndefinedFamiliesAndMissingCharacters) {
  Run([] {
    pointer q = Ord('x', 5);
    pointer h = null;
    std::string out = Printed([&] { h = Convert(q, M::textstyle); });
    EXPECT_NE(out.find("! \\textfont 5 is undefined (character x)."), std::string::npos) << out;
    EXPECT_EQ(h, null);
    intpar(tracinglostcharscode) = 1;
    intpar(tracingonlinecode) = 1;
    q = Ord('z');
    out = Printed([&] { h = Convert(q, M::textstyle); });
    EXPECT_NE(out.find("Missing character: There is no z in font tmmi!"), std::string::npos)
        << out;
    EXPECT_EQ(h, null);
    EXPECT_EQ(g->curi.b0, 0);
  });
}

TEST_F(MathBoxTest, LigatureStepsPollForEvents) {
  static int polls = 0;
  LowLevel::EventProc = [] {
    ++polls;
    LowLevel::nextcheck = 0;
    Platform::AdvanceTicks(1);
  };
  Run([] {
    polls = 0;
    LowLevel::nextcheck = 0;
    Platform::AdvanceTicks(1);
    // A kern between x and y is no ligature step: no poll.
    pointer list = Ord('x');
    link(list) = Ord('y');
    Convert(list, M::textstyle);
    EXPECT_EQ(polls, 0);
    // f f becomes F: one poll before the ligature is made.
    list = Ord('f');
    link(list) = Ord('f');
    Convert(list, M::textstyle);
    EXPECT_EQ(polls, 1);
  });
  LowLevel::EventProc = LowLevel::DoNothing;
}

TEST_F(MathBoxTest, VariableFamiliesFollowFamWhenItIsAFamily) {
  Run([] {
    M::pushmath(TeXProcs::mathshiftgroup);
    struct Case {
      integer famvalue;
      int expected;
    };
    for (const Case& c : {Case{3, 3}, Case{16, 1}, Case{-1, 1}, Case{0, 0}}) {
      intpar(curfamcode) = c.famvalue;
      M::setmathchar(0x7161);
      EXPECT_EQ(fam(nucleus(tail())), c.expected) << c.famvalue;
      EXPECT_EQ(type(tail()), ordnoad);
      // A code without the variable family keeps its own, and its class
      // gives the noad's type.
      M::setmathchar(0x3161);
      EXPECT_EQ(fam(nucleus(tail())), 1);
      EXPECT_EQ(type(tail()), relnoad);
    }
  });
}

}  // namespace
