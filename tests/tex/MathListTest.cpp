// Math lists from TeX input: the math-mode procedures driven by a small
// stand-in for main control (math shifts, characters, scripts, braces,
// fractions, \left and \right, \mathchoice, \eqno), with the test math
// fonts of MathBoxTest in families 0 to 3. The formulas are set in a
// paragraph inside an internal vertical list, whose items the tests read.
#include <gtest/gtest.h>

#include "tests/tex/BackEndTestUtil.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeXAction.h"
#include "tex/TeXMaths.h"
#include "tex/TeXPages.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"

namespace {

using namespace TeXGlobals;
using namespace BackTest;
namespace M = TeXMaths;
using TeXProcs::saved;

void tailappend(pointer p) {
  link(tail()) = p;
  tail() = p;
}

void ordinarymath() {
  M::pushmath(TeXProcs::mathshiftgroup);
  TeXProcs::eqworddefine(g->intbase + curfamcode, -1);
}

// $ outside math: a formula in text, or with $$ a display, which ends the
// (empty) paragraph first.
void initmath() {
  TeXSyntax::gettoken();
  if (g->curcmd == mathshift && mode() > 0) {
    if (head() == tail()) TeXProcs::popnest();
    M::pushmath(TeXProcs::mathshiftgroup);
    mode() = mmode;
    TeXProcs::eqworddefine(g->intbase + curfamcode, -1);
    TeXProcs::eqworddefine(g->dimenbase + predisplaysizecode, -maxdimen);
    TeXProcs::eqworddefine(g->dimenbase + displaywidthcode, dimenpar(hsizecode));
    TeXProcs::eqworddefine(g->dimenbase + displayindentcode, 0);
  } else {
    TeXSyntax::backinput();
    ordinarymath();
  }
}

// The right brace of a math group or of a \mathchoice part.
void rightbrace() {
  if (g->curgroup == TeXProcs::mathchoicegroup) {
    M::buildchoices();
  } else if (g->curgroup == TeXProcs::mathgroup) {
    TeXProcs::unsave();
    --g->saveptr;
    pointer field = saved(0);
    mathtype(field) = submlist;
    pointer p = M::finmlist(null);
    info(field) = p;
    if (p != null && link(p) == null && type(p) == ordnoad && mathtype(subscr(p)) == 0 &&
        mathtype(supscr(p)) == 0) {
      g->mem[field].hh = g->mem[nucleus(p)].hh;
      TeXProcs::freenode(p, noadsize);
    }
  } else {
    TeXProcs::unsave();
  }
}

void MathControl(integer textfont) {
  for (;;) {
    TeXSyntax::getxtoken();
    bool math = mode() == mmode || mode() == -mmode;
    switch (g->curcmd) {
      case stop:
        return;
      case spacer: case relax:
        break;
      case letter: case otherchar:
        if (math)
          M::setmathchar(mathcode(g->curchr));
        else
          tailappend(TeXProcs::newcharacter(textfont, g->curchr));
        break;
      case mathcharnum:
        TeXSyntax::scanfifteenbitint();
        M::setmathchar(g->curval);
        break;
      case mathshift:
        if (!math)
          initmath();
        else if (g->curgroup == TeXProcs::mathshiftgroup)
          M::aftermath();
        else
          TeXProcs::offsave();
        break;
      case supmark: case submark:
        M::subsup();
        break;
      case leftbrace:
        tailappend(M::newnoad());
        TeXSyntax::backinput();
        M::scanmath(nucleus(tail()));
        break;
      case TeXGlobals::rightbrace:
        rightbrace();
        break;
      case above:
        M::mathfraction();
        break;
      case leftright:
        M::mathleftright();
        break;
      case mathchoice:
        M::appendchoices();
        break;
      case eqno:
        saved(0) = g->curchr;
        ++g->saveptr;
        ordinarymath();
        break;
      case limitswitch:
        M::mathlimitswitch();
        break;
      case haligncmd:
        TeXAction::initalign();
        break;
      case endv:
        TeXAction::doendv();
        break;
      case radicalcmd:
        M::mathradical();
        break;
      case mathcomp:
        tailappend(M::newnoad());
        type(tail()) = quarterword(g->curchr);
        M::scanmath(nucleus(tail()));
        break;
      default:
        TeXPrint::printchar('[');
        TeXPrint::printcmdchr(g->curcmd, g->curchr);
        TeXPrint::printchar(']');
    }
  }
}

class MathListTest : public TeXTest::TeXRunTest {
 protected:
  std::string Typeset(const std::string& line, bool symbolfonts = true) {
    return RunINITEX({line}, [&] {
      g->interaction = scrollmode;
      catcode('{') = leftbrace;
      catcode('}') = TeXGlobals::rightbrace;
      catcode('$') = mathshift;
      catcode('^') = supmark;
      catcode('_') = submark;
      catcode('&') = tabmark;
      catcode('#') = macparam;
      integer mi = LoadFont("tmmi"), sy = LoadFont("tmsy"), ex = LoadFont("tmex");
      for (int size : {0, 16, 32}) {
        famfnt(0 + size) = mi;
        famfnt(1 + size) = mi;
        famfnt(2 + size) = symbolfonts ? sy : mi;
        famfnt(3 + size) = ex;
      }
      g->eqtb[g->delcodebase + '('].i = 2 * 04000000 + 050 * 010000 + 3 * 0400;
      g->eqtb[g->delcodebase + ')'].i = 2 * 04000000 + 051 * 010000 + 3 * 0400 + 1;
      dimenpar(hsizecode) = hsize;
      intpar(predisplaypenaltycode) = 1000;
      intpar(postdisplaypenaltycode) = 2000;
      if (setup) setup();
      TeXProcs::pushnest();
      mode() = -vmode;
      prevdepth() = ignoredepth;
      TeXProcs::pushnest();
      mode() = hmode;
      spacefactor() = 1000;
      MathControl(mi);
      if (mode() == hmode) {
        paragraph = link(head());
        TeXProcs::popnest();
      }
      vertical = link(head());
      if (inspect) inspect();
    });
  }
  // The kinds of the nodes of list p: c character, m math node, h and v
  // boxes, g glue, k kern, p penalty.
  static std::string Kinds(pointer p) {
    std::string s;
    for (; p != null; p = link(p)) {
      if (ischarnode(p)) {
        s += 'c';
        continue;
      }
      switch (type(p)) {
        case hlistnode: s += 'h'; break;
        case vlistnode: s += 'v'; break;
        case mathnode: s += 'm'; break;
        case gluenode: s += 'g'; break;
        case kernnode: s += 'k'; break;
        case penaltynode: s += 'p'; break;
        default: s += '?';
      }
    }
    return s;
  }
  pointer paragraph = null, vertical = null;
  scaled hsize = 100 * pt;
  std::function<void()> inspect, setup;
};

TEST_F(MathListTest, DoubleScriptsAreErrorsWithAnEmptyNoad) {
  std::string out;
  std::string kinds;
  inspect = [&] { kinds = Kinds(paragraph); };
  out = Typeset("$x^1^2$\\end");
  EXPECT_NE(out.find("! Double superscript."), std::string::npos) << out;
  // x with its superscript, then an empty nucleus with the second one.
  EXPECT_EQ(kinds, "mchhm");
  out = Typeset("$x_1_2$\\end");
  EXPECT_NE(out.find("! Double subscript."), std::string::npos) << out;
  EXPECT_EQ(kinds, "mchhm");
  out = Typeset("$x_1^2$\\end");
  EXPECT_EQ(out.find("! Double"), std::string::npos) << out;
  EXPECT_EQ(kinds, "mcvm");
}

TEST_F(MathListTest, AFormulaWithoutSymbolFontsIsDeleted) {
  std::string kinds;
  inspect = [&] { kinds = Kinds(paragraph); };
  std::string out = Typeset("$x+y$\\end", false);
  EXPECT_NE(out.find("! Math formula deleted: Insufficient symbol fonts."), std::string::npos)
      << out;
  EXPECT_EQ(kinds, "mm");
}

TEST_F(MathListTest, FractionsGroupsAndAmbiguity) {
  std::string kinds;
  inspect = [&] { kinds = Kinds(paragraph); };
  std::string out = Typeset("${x\\over y}$\\end");
  EXPECT_EQ(out.find("! "), std::string::npos) << out;
  // The group's one fraction noad becomes an hbox of delimiters and the
  // fraction.
  EXPECT_EQ(kinds, "mhm");
  out = Typeset("$a\\over b\\over c$\\end");
  EXPECT_NE(out.find("! Ambiguous; you need another { and }."), std::string::npos) << out;
  EXPECT_EQ(kinds, "mhm");
}

TEST_F(MathListTest, LeftAndRightMakeAnInnerAtom) {
  std::string kinds;
  inspect = [&] { kinds = Kinds(paragraph); };
  std::string out = Typeset("$\\left(x\\right)$\\end");
  EXPECT_EQ(out.find("! "), std::string::npos) << out;
  // \left( x \right) is one hbox: the two delimiters around x.
  EXPECT_EQ(kinds, "mhm");
  out = Typeset("$x\\right)$\\end");
  EXPECT_NE(out.find("! Extra \\right."), std::string::npos) << out;
  EXPECT_EQ(kinds, "mcm");
}

TEST_F(MathListTest, ChoicesAndVariableFamilies) {
  std::string kinds;
  int chosen = 0;
  inspect = [&] {
    kinds = Kinds(paragraph);
    if (paragraph != null && link(paragraph) != null && ischarnode(link(paragraph))) {
      chosen = character(link(paragraph));
    }
  };
  // In text style the second of the four lists is kept.
  Typeset("$\\mathchoice{a}{b}{x}{y}$\\end");
  EXPECT_EQ(kinds, "mcm");
  EXPECT_EQ(chosen, 'b');
  // \mathchar"7162 with \fam=-1 (as every formula starts): family 1.
  Typeset("$\\mathchar\"7162$\\end");
  EXPECT_EQ(chosen, 'b');
}

TEST_F(MathListTest, DisplaysWithEquationNumbers) {
  std::string kinds;
  std::vector<scaled> shifts;
  inspect = [&] {
    kinds = Kinds(vertical);
    shifts.clear();
    for (pointer p = vertical; p != null; p = link(p))
      if (!ischarnode(p) && type(p) == hlistnode) shifts.push_back(shiftamount(p));
  };
  // A display with \eqno: penalty, the short above-display glue, the
  // formula centred with the number at the right margin in one box, the
  // penalty after the display and the short glue below it.
  std::string out = Typeset("$$x\\eqno1$$\\end");
  EXPECT_EQ(out.find("! "), std::string::npos) << out;
  EXPECT_EQ(kinds, "pghpg");
  ASSERT_EQ(shifts.size(), 1u);
  EXPECT_EQ(shifts[0], (100 * pt - 5 * pt) / 2);
  // \leqno: the number first, the box at the left margin.
  Typeset("$$x\\leqno1$$\\end");
  EXPECT_EQ(kinds, "pghpg");
  ASSERT_EQ(shifts.size(), 1u);
  EXPECT_EQ(shifts[0], 0);
  // Too wide for the number beside it: the display is squeezed to the
  // line, and the number goes on its own line below it, at the right
  // margin, after a penalty 10000 and the interline glue; no glue below.
  hsize = 12 * pt;
  Typeset("$$xxx\\eqno1$$\\end");
  EXPECT_EQ(kinds, "pghpghp");
  ASSERT_EQ(shifts.size(), 2u);
  EXPECT_EQ(shifts[0], 0);
  EXPECT_EQ(shifts[1], 7 * pt);
  // A display without a second $ at its end.
  hsize = 100 * pt;
  out = Typeset("$$x$\\end");
  EXPECT_NE(out.find("! Display math should end with $$."), std::string::npos) << out;
}

TEST_F(MathListTest, AlignmentsInDisplays) {
  std::string kinds;
  inspect = [&] { kinds = Kinds(vertical); };
  // The rows go between the display's penalties and glue.
  std::string out = Typeset("$$\\halign{#&#\\cr x&y\\cr xx\\cr}$$\\end");
  EXPECT_EQ(out.find("! "), std::string::npos) << out;
  EXPECT_EQ(kinds, "pghghpg");
  // Material before the alignment is deleted with an error.
  out = Typeset("$$x\\halign{#\\cr y\\cr}$$\\end");
  EXPECT_NE(out.find("! Improper \\halign inside $$'s."), std::string::npos) << out;
  EXPECT_EQ(kinds, "pghpg");
  // The alignment must be followed by $$.
  out = Typeset("$$\\halign{#\\cr y\\cr}x$$\\end");
  EXPECT_NE(out.find("! Missing $$ inserted."), std::string::npos) << out;
}

TEST_F(MathListTest, AFormulaInTextShowsItsSpacesAndPenalties) {
  std::string shown;
  inspect = [&] {
    intpar(showboxdepthcode) = 10;
    intpar(showboxbreadthcode) = 100;
    intpar(newlinecharcode) = -1;
    shown = TeXTest::Printed([&] { TeXProcs::showbox(paragraph); });
  };
  // x - y^1 = x: medium spaces around the bin, thick ones around the rel
  // (INITEX's zero glue), a penalty after each (\binoppenalty and
  // \relpenalty, 0), y's italic correction before its superscript.
  Typeset("$x\\mathchar\"2200 y^1\\mathchar\"323D x$\\end");
  EXPECT_EQ(shown,
            "\n\\mathon\n"
            "\\tmmi x\n"
            "\\glue(\\medmuskip) 0.0\n"
            "\\tmsy ^^@\n"
            "\\penalty 0\n"
            "\\glue(\\medmuskip) 0.0\n"
            "\\tmmi y\n"
            "\\kern0.625\n"
            "\\hbox(6.25+0.0)x5.0, shifted -3.125\n"
            ".\\tmmi 1\n"
            "\\glue(\\thickmuskip) 0.0\n"
            "\\tmsy =\n"
            "\\penalty 0\n"
            "\\glue(\\thickmuskip) 0.0\n"
            "\\tmmi x\n"
            "\\mathoff");
}

TEST_F(MathListTest, AMathcodeOfHex8000MakesTheCharacterActive) {
  // q is active and means the letter x; in math its \mathcode sends it
  // there, both as a character and as the nucleus of a script.
  setup = [] {
    mathcode('q') = 0x8000;
    TeXProcs::eqdefine(activebase + 'q', letter, 'x');
  };
  std::vector<int> chars;
  inspect = [&] {
    chars.clear();
    for (pointer p = paragraph; p != null; p = link(p)) {
      if (ischarnode(p)) chars.push_back(character(p));
      if (!ischarnode(p) && type(p) == hlistnode && ischarnode(listptr(p)))
        chars.push_back(character(listptr(p)));
    }
  };
  std::string out = Typeset("$q^q$\\end");
  EXPECT_EQ(out.find("! "), std::string::npos) << out;
  EXPECT_EQ(chars, (std::vector<int>{'x', 'x'}));
}

}  // namespace
