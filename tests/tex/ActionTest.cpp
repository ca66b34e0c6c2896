// The list-building actions, the box commands and the extensions, driven
// from TeX input by a small stand-in for main control that dispatches by
// mode and command as main control does (characters of the test font tbrm
// are appended one by one; blanks are ignored). Lists are checked through
// \showlists and \showbox output, the DVI file and the nodes themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/Config.h"
#include "tests/tex/BackEndTestUtil.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeXAction.h"
#include "tex/TeXDVI.h"
#include "tex/TeXMaths.h"
#include "tex/TeXPages.h"
#include "tex/TeXPool.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"

namespace {

using namespace TeXGlobals;
using namespace BackTest;
namespace A = TeXAction;

// Only p itself becomes the new tail, so p must be a single node with a null link; with a longer
// list the later nodes would be cut off by the next append.
void tailappend(pointer p) {
  link(tail()) = p;
  tail() = p;
}

// Shows a box register or the lists, as \showbox and \showlists would.
void show() {
  TeXProcs::begindiagnostic();
  // Chr code 1 selects the box register display, and any other code of this command prints the
  // lists.
  if (g->curchr == 1) {
    TeXSyntax::scaneightbitint();
    TeXPrint::printnl(TeXPool::s_box);
    TeXPrint::printint(g->curval);
    TeXPrint::printchar('=');
    if (box(g->curval) == null)
      TeXPrint::print(TeXPool::s_void);
    else
      TeXProcs::showbox(box(g->curval));
  } else {
    TeXProcs::showactivities();
  }
  TeXProcs::enddiagnostic(true);
}

// Register and scope travel to scanbox in one number: 0 to 255 is a local assignment, 256 to 511 a
// global one. For \global\setbox5 the context is boxflag + 261. With an explicit \hbox{...} the
// assignment is finished only when the closing brace is handled, so the register is not yet set
// when this returns.
void setboxcommand(bool global) {
  TeXSyntax::scaneightbitint();
  integer n = g->curval + (global ? 256 : 0);
  TeXSyntax::scanoptionalequals();
  A::scanbox(A::boxflag + n);
}

// The rule commands outside leaders.
void appendrule() {
  // In a vertical list prevdepth becomes ignoredepth, which keeps interline glue away from the box
  // that follows the rule. In a horizontal list the space factor goes back to 1000, as after an
  // ordinary character.
  tailappend(TeXSyntax::scanrulespec());
  if (std::abs(mode()) == vmode)
    prevdepth() = ignoredepth;
  else
    spacefactor() = 1000;
}

// Reads expanded tokens until a stop command finds the job finished. A command that does not fit
// the mode is usually put back with backinput, or handled by headforvmode, so that it is read
// again once the mode has changed. Each pass therefore looks at the mode afresh, and no state but
// the global flag is carried from one token to the next.
void ModeControl() {
  bool global = false;
  for (;;) {
    TeXSyntax::getxtoken();
    // The sign of mode() tells inner lists from outer ones. The absolute value lets \vbox material
    // share the vertical branches and \hbox material the horizontal ones; places that need the
    // difference test mode() itself.
    int m = std::abs(mode());
    bool v = m == vmode, h = m == hmode;
    switch (g->curcmd) {
      // When itsallover returns false it has added material to flush the page and put the stop
      // command back, so the loop meets it again. In horizontal mode the paragraph has to end
      // first.
      case stop:
        if (h) {
          A::headforvmode();
        } else if (A::itsallover()) {
          return;
        }
        break;
      case spacer: case relax:
        break;
      case letter: case otherchar: case chargiven: case charnum:
        if (m == mmode && g->curcmd != charnum) {
          TeXMaths::setmathchar(mathcode(g->curchr));
        } else if (v) {
          // The character goes back to the input before the paragraph opens, and is then appended
          // on the next pass, in horizontal mode.
          TeXSyntax::backinput();
          A::newgraf(true);
        } else {
          // For \char the number has still to be read; it replaces curchr, so both kinds of
          // character are appended by the same lines.
          if (g->curcmd == charnum) {
            TeXSyntax::scancharnum();
            g->curchr = g->curval;
          }
          tailappend(TeXProcs::newcharacter(curfont(), g->curchr));
          spacefactor() = 1000;
        }
        break;
      case leftbrace:
        if (m == mmode) {
          tailappend(TeXMaths::newnoad());
          // The brace is put back because scanmath looks for the start of the subformula itself.
          // The noad must already be the tail, since its nucleus is the place to be filled.
          TeXSyntax::backinput();
          TeXMaths::scanmath(nucleus(tail()));
        } else {
          TeXProcs::newsavelevel(TeXProcs::simplegroup);
        }
        break;
      case rightbrace:
        A::handlerightbrace();
        break;
      case begingroup:
        TeXProcs::newsavelevel(TeXProcs::semisimplegroup);
        break;
      case endgroup:
        // An \endgroup may close only a group opened by \begingroup. In any other group offsave
        // reports the mismatch and inserts what is missing.
        if (g->curgroup == TeXProcs::semisimplegroup)
          TeXProcs::unsave();
        else
          TeXProcs::offsave();
        break;
      case mskip:
        if (m == mmode)
          A::appendglue();
        else
          A::insertdollarsign();
        break;
      case hskip: case vskip:
        if (v && g->curcmd == hskip) {
          TeXSyntax::backinput();
          A::newgraf(true);
        } else if (h && g->curcmd == vskip) {
          A::headforvmode();
        } else {
          A::appendglue();
        }
        break;
      case kerncmd:
        A::appendkern();
        break;
      case breakpenalty:
        A::appendpenalty();
        break;
      case startpar:
        if (v)
          A::newgraf(g->curchr > 0);
        else
          A::indentinhmode();
        break;
      case parend:
        if (v) {
          TeXProcs::normalparagraph();
          // Only the outer vertical list, whose mode is positive, feeds the page; inside a \vbox
          // the page builder must not run.
          if (mode() > 0) TeXPages::buildpage();
        } else if (h) {
          // A negative alignstate means that the paragraph ends inside an alignment entry with
          // braces out of balance, so offsave tries to recover before the lines are broken.
          if (g->alignstate < 0) TeXProcs::offsave();
          A::endgraf();
          // Ending the paragraph returns to the enclosing list, so mode() is asked again here; m
          // still holds the horizontal mode from the start of this pass.
          if (mode() == vmode) TeXPages::buildpage();
        }
        break;
      case makebox:
        A::beginbox(0);
        break;
      case hmove: case vmove: {
        // The chr code is saved first, since scanning the dimension reads further tokens and
        // overwrites curchr. Code 0 keeps the sign, as for \moveright and \lower, and the other
        // code negates it: \raise2pt gives a shift of -2pt.
        integer t = g->curchr;
        TeXSyntax::scannormaldimen();
        A::scanbox(t == 0 ? g->curval : -g->curval);
        break;
      }
      case leadership:
        // Subtracting aleaders leaves the offset of the leader kind, so plain \leaders gives
        // leaderflag itself and the other kinds give the values after it. box handling recovers
        // the kind from that context.
        A::scanbox(A::leaderflag - aleaders + g->curchr);
        break;
      case removeitem:
        A::deletelast();
        break;
      case unhbox: case unvbox:
        if (v && g->curcmd == unhbox) {
          TeXSyntax::backinput();
          A::newgraf(true);
        } else if (h && g->curcmd == unvbox) {
          A::headforvmode();
        } else {
          A::unpackage();
        }
        break;
      case italcorr:
        A::appenditaliccorrection();
        break;
      case discretionary:
        A::appenddiscretionary();
        break;
      case accentcmd:
        A::makeaccent();
        break;
      case markcmd:
        A::makemark();
        break;
      case insertcmd: case vadjust:
        if (v && g->curcmd == vadjust)
          A::reportillegalcase();
        else
          A::begininsertoradjust();
        break;
      case extension:
        A::doextension();
        break;
      case instream:
        A::openorclosein();
        break;
      case hrule: case vrule:
        if (h && g->curcmd == hrule)
          A::headforvmode();
        else
          appendrule();
        break;
      case xray:
        show();
        break;
      case prefix:
        global = true;
        // Skipping the end of the loop keeps the flag set for the next command; the reset there
        // would otherwise lose the \global at once.
        continue;
      case TeXGlobals::setbox:
        setboxcommand(global);
        break;
      case mathshift:
        if (m != mmode)
          TeXMaths::pushmath(TeXProcs::mathshiftgroup);
        else
          TeXMaths::aftermath();
        break;
      case assigntoks: {
        // Only what the tests need: \output={...} and \everypar={...}.
        pointer loc = g->curchr;
        TeXSyntax::scanoptionalequals();
        TeXSyntax::scantoks(false, false);
        // An output routine is stored with its own braces, because the page builder starts it
        // inside a group and expects a left brace, and the closing one ends that group. The right
        // brace goes after the last token and the left one directly behind the reference count
        // node at defref. Other token parameters, such as \everypar, are stored without braces.
        if (loc == g->outputroutineloc) {
          pointer q = TeXProcs::getavail();
          info(q) = TeXSyntax::rightbracetoken + '}';
          pointer r = link(g->defref);
          while (link(r) != null) r = link(r);
          link(r) = q;
          q = TeXProcs::getavail();
          info(q) = TeXSyntax::leftbracetoken + '{';
          link(q) = link(g->defref);
          link(g->defref) = q;
        }
        if (global)
          TeXProcs::geqdefine(loc, call, g->defref);
        else
          TeXProcs::eqdefine(loc, call, g->defref);
        break;
      }
      default:
        // A command with no branch here is printed in brackets and skipped, so an unexpected one
        // is visible in the output.
        TeXPrint::printchar('[');
        TeXPrint::printcmdchr(g->curcmd, g->curchr);
        TeXPrint::printchar(']');
    }
    // A prefix counts for one command only.
    global = false;
  }
}

// Sets up a small format, feeds one line of input to ModeControl and keeps the text of the run in
// `out`, where Has looks for fragments. A second Run in the same test replaces that text, so
// checks belong directly after the run they are about.
class ActionTest : public TeXTest::TeXRunTest {
 protected:
  // Runs `text` (one line at the terminal) through the stand-in, with
  // tbrm as the current font; `before` and `after` run around it.
  std::string Run(const std::string& text, const std::function<void()>& before = {},
                  const std::function<void()>& after = {}) {
    out = RunINITEX({text}, [&] {
      // In scroll mode an error is reported and the run goes on, so tests can provoke several
      // errors on one line.
      g->interaction = scrollmode;
      // INITEX gives these four characters no special meaning, so without the assignments the
      // braces in the tests would be ordinary characters.
      catcode('{') = leftbrace;
      catcode('}') = rightbrace;
      catcode('$') = mathshift;
      catcode('#') = macparam;
      integer f = LoadFont("tbrm");
      curfont() = f;
      // Diagnostics go to the terminal as well as the log. Together with the depth and breadth of
      // 100 below, this brings complete box displays into the output.
      intpar(tracingonlinecode) = 1;
      intpar(showboxdepthcode) = 100;
      intpar(showboxbreadthcode) = 100;
      // Many expected results rest on this \hsize: each paragraph line is 100.0 wide.
      dimenpar(hsizecode) = 100 * pt;
      dimenpar(vsizecode) = 100 * pt;
      // With a tolerance of 10000 a loosely filled line is still accepted, so short test
      // paragraphs are broken without further settings.
      intpar(tolerancecode) = 10000;
      if (before) before();
      ModeControl();
      if (after) after();
    });
    return out;
  }
  // Whether the run's text contains `s`.
  bool Has(const std::string& s) const { return out.find(s) != std::string::npos; }
  std::string out;
};

// ---------------------------------------------------------------------
// Glue, kerns, penalties, removals.

TEST_F(ActionTest, GlueKernsAndPenaltiesByTheirChrCodes) {
  // The infinite glue has no natural width, so the box is as wide as the 1pt skip and the 3pt
  // kern: 4.0.
  Run("\\setbox1\\hbox{\\hskip 1pt plus 2fil\\hfil\\hfill\\hss\\hfilneg"
      "\\kern3pt\\penalty5}\\showbox1\\end");
  EXPECT_TRUE(Has("box1=\n\\hbox(0.0+0.0)x4.0\n"
                  ".\\glue 1.0 plus 2.0fil\n"
                  ".\\glue 0.0 plus 1.0fil\n"
                  ".\\glue 0.0 plus 1.0fill\n"
                  ".\\glue 0.0 plus 1.0fil minus 1.0fil\n"
                  ".\\glue 0.0 plus -1.0fil\n"
                  ".\\kern 3.0\n"
                  ".\\penalty 5\n"))
      << out;
}

TEST_F(ActionTest, RemovingTheLastItemByItsType) {
  Run("\\setbox1\\hbox{a\\hskip1pt\\unkern\\unpenalty\\unskip"
      "\\kern2pt\\penalty7\\unskip\\unpenalty\\unkern b}\\showbox1\\end");
  // \unkern and \unpenalty find glue and leave it; \unskip takes it.
  EXPECT_TRUE(Has("\\hbox(7.5+0.0)x10.0\n.\\tbrm a\n.\\tbrm b\n")) << out;
}

TEST_F(ActionTest, NothingIsRemovedFromTheReplacementOfADiscretionary) {
  // The kern is the last node of the discretionary's replacement text.
  Run("\\setbox1\\hbox{a\\discretionary{b}{c}{\\kern1pt}\\unkern"
      "\\discretionary{}{}{\\hbox{x}}\\setbox2\\lastbox}\\showbox1\\showbox2\\end");
  EXPECT_TRUE(Has("\\discretionary replacing 1\n..\\tbrm b\n.|\\tbrm c\n.\\kern 1.0\n"))
      << out;
  // Taking this box with \lastbox would leave the discretionary counting one replacement node that
  // is no longer there. The box therefore stays and register 2 becomes void.
  EXPECT_TRUE(Has("\\discretionary replacing 1\n.\\hbox(7.5+0.0)x5.0\n")) << out;
  EXPECT_TRUE(Has("box2=void")) << out;
}

TEST_F(ActionTest, RemovalsOnAnEmptyVerticalListApologiseUnlessUnskipFollowsNonGlue) {
  Run("\\unskip\\unkern\\unpenalty\\end");
  // \unskip is quiet: the current page has no glue last.
  EXPECT_EQ(out.find("\\unskip' in vertical mode"), std::string::npos) << out;
  EXPECT_TRUE(Has("! You can't use `\\unkern' in vertical mode.\n")) << out;
  EXPECT_TRUE(Has("! You can't use `\\unpenalty' in vertical mode.\n")) << out;
}

// ---------------------------------------------------------------------
// Paragraphs and vertical-mode commands in horizontal mode.

TEST_F(ActionTest, AParagraphStartsWithParskipAndIndentAndEndsInLines) {
  Run("\\setbox1\\vbox{ab\\par\\noindent c\\vskip 2pt}\\showbox1\\end", [] {
    dimenpar(parindentcode) = 7 * pt;
    gluepar(parfillskipcode) = g->filglue;
  });
  // Each paragraph is one line: the first with its indentation box; the
  // second after \parskip; the \vskip ends the paragraph first.
  EXPECT_TRUE(Has("box1=\n\\vbox(")) << out;
  // The indentation of 7pt and two letters of 5pt leave 100 - 17 = 83pt for \parfillskip to fill.
  // The second paragraph has one letter and no indentation, which leaves 95pt.
  EXPECT_TRUE(Has(".\\hbox(7.5+0.0)x100.0, glue set 83.0fil\n..\\hbox(0.0+0.0)x7.0\n"
                  "..\\tbrm a\n..\\tbrm b\n"))
      << out;
  EXPECT_TRUE(Has(".\\glue(\\parskip) 0.0\n")) << out;
  EXPECT_TRUE(Has(".\\hbox(7.5+0.0)x100.0, glue set 95.0fil\n..\\tbrm c\n")) << out;
  EXPECT_TRUE(Has("..\\glue(\\rightskip) 0.0\n.\\glue 2.0\n")) << out;
}

TEST_F(ActionTest, NewgrafSetsTheLanguageAndHyphenMinimaInPrevgraf) {
  RunINITEX({"\\end"}, [] {
    intpar(languagecode) = 7;
    intpar(lefthyphenmincode) = 2;
    intpar(righthyphenmincode) = 3;
    A::newgraf(false);
    EXPECT_EQ(mode(), hmode);
    // The three values are packed into one number: left minimum times 64 plus right minimum above
    // the low 16 bits, and the language in those bits. Here that is 131 * 65536 + 7.
    EXPECT_EQ(prevgraf(), (2 * 64 + 3) * 65536 + 7);
    EXPECT_EQ(clang(), 7);
    EXPECT_EQ(link(head()), null);
    // Languages above 255 are out of range and count as 0, so only the hyphen minima remain in
    // prevgraf.
    intpar(languagecode) = 256;
    A::newgraf(true);
    EXPECT_EQ(prevgraf(), (2 * 64 + 3) * 65536);
    EXPECT_EQ(type(link(head())), hlistnode);
  });
}

TEST_F(ActionTest, HruleInARestrictedListIsAnErrorAndVskipEndsTheGroup) {
  Run("\\setbox1\\hbox{a\\hrule b\\vskip1pt}\\showbox1\\end");
  EXPECT_TRUE(Has("! You can't use `\\hrule' here except with leaders.\n")) << out;
  // \vskip in restricted horizontal mode is off_save: a } is inserted.
  EXPECT_TRUE(Has("! Missing } inserted.\n")) << out;
  // The refused rule leaves no node behind, and the letter after it is still appended.
  EXPECT_TRUE(Has("\\hbox(7.5+0.0)x10.0\n.\\tbrm a\n.\\tbrm b\n")) << out;
}

TEST_F(ActionTest, EndWithMaterialLeftAppendsAFullLineAndReadsEndAgain) {
  Run("\\hbox{a}\\end");
  // The page with the box and the \hsize box goes out; then the job ends.
  std::vector<uint8_t> bytes = TestUtil::ReadBytes(dir.File("texput.dvi"));
  DVIFile dvi = ReadDVI(bytes);
  EXPECT_TRUE(dvi.error.empty()) << dvi.error;
  EXPECT_EQ(dvi.bops.size(), 1u);
  EXPECT_TRUE(Has("[0]")) << out;
}

TEST_F(ActionTest, EndAppendsBoxGlueAndPenaltyAndBacksUp) {
  RunINITEX({"\\end"}, [] {
    dimenpar(hsizecode) = 20 * unity;
    // A nonzero count of dead cycles keeps the job open even though the page and the contributions
    // are empty.
    g->deadcycles = 1;  // the job is not over yet
    TeXSyntax::gettoken();
    // With the output routine active the page builder leaves the
    // contributions where they are.
    g->outputactive = true;
    EXPECT_FALSE(A::itsallover());
    g->outputactive = false;
    pointer p = tail();
    EXPECT_EQ(type(p), penaltynode);
    EXPECT_EQ(penalty(p), -1073741824);
    // The walk stops two nodes before the penalty, which checks the order of what \end appends: an
    // empty box as wide as \hsize, then fill glue, then the penalty that forces the page out.
    pointer q = link(g->contribhead);
    while (link(link(q)) != p) q = link(q);
    EXPECT_EQ(type(q), hlistnode);
    EXPECT_EQ(width(q), dimenpar(hsizecode));
    EXPECT_EQ(glueptr(link(q)), g->fillglue);
    TeXSyntax::gettoken();
    EXPECT_EQ(g->curcmd, stop);  // \end is read again
    g->deadcycles = 0;
  });
}

// ---------------------------------------------------------------------
// Inserts, adjusts, marks.

TEST_F(ActionTest, InsertAndVadjustNodes) {
  Run("\\setbox1\\vbox{\\hbox{a\\vadjust{\\kern1pt}}\\insert255{\\kern2pt}"
      "\\insert100{\\hbox{b}}\\mark{m}}\\showbox1\\end",
      [] {
        intpar(floatingpenaltycode) = 17;
        dimenpar(splitmaxdepthcode) = 3 * pt;
      });
  EXPECT_TRUE(Has("! You can't \\insert255.\n")) << out;
  // The \vadjust material follows its box in the vertical list.
  EXPECT_TRUE(Has(".\\hbox(7.5+0.0)x5.0\n..\\tbrm a\n.\\kern 1.0\n")) << out;
  // Class 255 belongs to the output box, so after the error the insertion is kept as class 0. Its
  // natural size is the 2pt kern. The depth of 3.0 and the cost of 17 are the parameters set
  // before the run.
  EXPECT_TRUE(Has(".\\insert0, natural size 2.0; split(0.0,3.0); float cost 17\n"
                  "..\\kern 2.0\n"))
      << out;
  EXPECT_TRUE(Has(".\\insert100, natural size 7.5; split(0.0,3.0); float cost 17\n")) << out;
  EXPECT_TRUE(Has(".\\mark{m}\n")) << out;
}

TEST_F(ActionTest, VadjustInVerticalModeIsAnIllegalCase) {
  Run("\\vadjust\\end");
  EXPECT_TRUE(Has("! You can't use `\\vadjust' in vertical mode.\n")) << out;
}

// ---------------------------------------------------------------------
// Unboxing and italic corrections.

TEST_F(ActionTest, UnboxingTakesOrCopiesAndRefusesTheWrongKind) {
  Run("\\setbox1\\hbox{ab}\\setbox2\\hbox{\\unhcopy1\\unhbox1c\\unhbox1}"
      "\\showbox1\\showbox2\\setbox4\\vbox{}\\setbox3\\hbox{\\unhbox4}\\showbox4\\end");
  EXPECT_TRUE(Has("box1=void")) << out;
  EXPECT_TRUE(Has("\\hbox(7.5+0.0)x25.0\n.\\tbrm a\n.\\tbrm b\n.\\tbrm a\n.\\tbrm b\n.\\tbrm c\n"))
      << out;
  EXPECT_TRUE(Has("! Incompatible list can't be unboxed.\n")) << out;
  // The refused box stays in its register.
  EXPECT_TRUE(Has("box4=\n\\vbox(0.0+0.0)x0.0")) << out;
}

TEST_F(ActionTest, ItalicCorrectionAfterCharactersAndLigaturesOnly) {
  Run("\\setbox1\\hbox{a\\/\\kern1pt\\/}\\showbox1\\end");
  // The letter gets a kern even though its correction is zero. The second \/ follows a kern, not a
  // character, and adds nothing; the blank line shows that the list ends there.
  EXPECT_TRUE(Has(".\\tbrm a\n.\\kern 0.0\n.\\kern 1.0\n\n")) << out;
}

// ---------------------------------------------------------------------
// Discretionaries.

TEST_F(ActionTest, HyphenDiscretionaryUsesTheFontsHyphenChar) {
  for (integer c : {45, 256, -1}) {
    // The value is set for font 1, the one loaded as tbrm. Only 0 to 255 names a character: 45
    // puts a hyphen before the break, while 256 and -1 leave that part empty.
    Run("\\setbox1\\hbox{a\\-}\\showbox1\\end", [c] { g->hyphenchar[1] = int16_t(c); });
    if (c == 45)
      EXPECT_TRUE(Has(".\\discretionary\n..\\tbrm -\n")) << out;
    else
      EXPECT_TRUE(Has(".\\discretionary\n\n")) << c << out;
  }
}

TEST_F(ActionTest, DiscretionaryPartsAndTheirErrors) {
  Run("\\setbox1\\hbox{\\discretionary{a\\kern1pt}{\\penalty5 b}{c\\hbox{}}d}\\showbox1\\end");
  EXPECT_TRUE(Has("! Improper discretionary list.\n")) << out;
  EXPECT_TRUE(Has("The following discretionary sublist has been deleted:\n\\penalty 5\n"
                  "\\tbrm b\n"))
      << out;
  // A penalty is not allowed in a discretionary, so the rest of the second part goes with it,
  // letter included. The replacement text is not nested but follows in the main list: the count of
  // 2 covers the c and the empty box, and the d is outside it.
  EXPECT_TRUE(Has(".\\discretionary replacing 2\n..\\tbrm a\n..\\kern 1.0\n.\\tbrm c\n"
                  ".\\hbox(0.0+0.0)x0.0\n.\\tbrm d\n"))
      << out;
}

TEST_F(ActionTest, ReplacementCountLimit) {
  // 32766 nodes are accepted; 32767 give the error and no count.
  for (integer n : {32766, 32767}) {
    // The state that \discretionary has after its first two parts is built by hand, so that
    // thousands of nodes need not be read as input.
    RunINITEX({"{}"}, [n] {
      g->interaction = scrollmode;
      catcode('{') = leftbrace;
      catcode('}') = rightbrace;
      A::newgraf(false);
      tailappend(TeXProcs::newdisc());
      pointer disc = tail();
      TeXProcs::pushnest();
      mode() = -hmode;
      // The save stack grows before the entry is written, since saved(-1) is counted back from
      // saveptr. The 2 says that the third part, the replacement text, is being read.
      ++g->saveptr;
      TeXProcs::saved(-1) = 2;
      TeXProcs::newsavelevel(TeXProcs::discgroup);
      for (integer k = 0; k < n; ++k) tailappend(TeXProcs::newkern(0));
      // handlerightbrace goes by the current group, so the group opened above leads it to finish
      // the discretionary.
      std::string text = TeXTest::Printed([] {
        TeXSyntax::gettoken();
        A::handlerightbrace();
      });
      EXPECT_EQ(text.find("Discretionary list is too long") != std::string::npos, n > 32766);
      EXPECT_EQ(replacecount(disc), n > 32766 ? 0 : 32766);
      // The nodes are freed and the list emptied by hand, because popnest leaves a list without
      // freeing what hangs from it.
      TeXProcs::flushnodelist(link(head()));
      link(head()) = null;
      tail() = head();
      TeXProcs::popnest();
    });
  }
}

// ---------------------------------------------------------------------
// Accents.

TEST_F(ActionTest, AccentsAreCentredAndRaisedWithTheSlant) {
  struct Case {
    scaled slant;
    const char* accentee;
    const char* expect;
  } cases[] = {
      // Same height as the x-height: no shift; centred: (5 - 5)/2 = 0.
      // The period is 2.5pt wide and 1.25pt high: the accent (5pt wide,
      // for the x-height 5pt) moves left by 1.25pt and down by 3.75pt.
      {0, "\\char46",
       ".\\kern -1.25 (for accent)\n.\\hbox(7.5+0.0)x5.0, shifted 3.75\n..\\tbrm a\n"
       ".\\kern -3.75 (for accent)\n.\\tbrm .\n"},
      // A is 7.5pt wide and 10pt high: right by 1.25pt, up by 5pt.
      {0, "A", ".\\kern 1.25 (for accent)\n.\\hbox(7.5+0.0)x5.0, shifted -5.0\n"},
      // Slant 0.25: 10 * 0.25 - 5 * 0.25 = 1.25 more.
      {unity / 4, "A", ".\\kern 2.5 (for accent)\n"},
  };
  for (const Case& c : cases) {
    // Character 97, the letter a, serves as the accent. In the full displays the two kerns and the
    // accent add up to zero, -1.25 + 5 - 3.75, so the accented character keeps its own width. The
    // slant is the first font parameter and is changed before any input is read.
    Run(std::string("\\setbox1\\hbox{\\accent97 ") + c.accentee + "}\\showbox1\\end",
        [&c] { g->fontinfo[g->parambase[1] + 1].sc = c.slant; });
    EXPECT_TRUE(Has(c.expect)) << c.accentee << "\n" << out;
  }
}

TEST_F(ActionTest, AccentDeltaIsRoundedInSinglePrecision) {
  // (w - a)/2 = 0.5 sp rounds away from zero to 1.
  Run("\\setbox1\\hbox{\\accent97 \\char46}\\showbox1\\end", [] {
    // The period is made 1sp wider than the accent, so half the difference is exactly 0.5sp.
    g->fontinfo[g->widthbase[1] + charinfo(1, '.').b0].sc = 5 * pt + 1;
  });
  // One scaled point is 1/65536pt and prints as 0.00002; rounding down would have printed 0.0.
  EXPECT_TRUE(Has(".\\kern 0.00002 (for accent)\n")) << out;
}

TEST_F(ActionTest, AccentWithoutACharacterAfterIt) {
  Run("\\setbox1\\hbox{\\accent97\\kern1pt}\\showbox1\\end");
  // With no character to carry it, the accent is set as a plain letter, and the command that was
  // found instead is still carried out.
  EXPECT_TRUE(Has(".\\tbrm a\n.\\kern 1.0\n")) << out;
}

// ---------------------------------------------------------------------
// Right braces.

TEST_F(ActionTest, ExtraAndTooManyRightBraces) {
  // The first brace stands outside every group, the second inside \begingroup. Neither closes
  // anything, so the \endgroup still finds its group open.
  Run("}\\begingroup}\\endgroup\\end");
  EXPECT_TRUE(Has("! Too many }'s.\n")) << out;
  EXPECT_TRUE(Has("! Extra }, or forgotten \\endgroup.\n")) << out;
}

// ---------------------------------------------------------------------
// Boxes from commands.

TEST_F(ActionTest, BoxRegistersLocalAndGlobal) {
  Run("\\setbox3\\hbox{a}\\setbox3\\box3{\\setbox4\\hbox{b}\\global\\setbox5\\copy4}"
      "\\showbox3\\showbox4\\showbox5\\box9\\showlists\\end");
  // Register 3 is emptied by \box3 and filled again with the same box. The setting of register 4
  // ends with its group, while the \global copy in register 5 outlives it.
  EXPECT_TRUE(Has("box3=\n\\hbox(7.5+0.0)x5.0\n.\\tbrm a\n")) << out;
  EXPECT_TRUE(Has("box4=void")) << out;
  EXPECT_TRUE(Has("box5=\n\\hbox(7.5+0.0)x5.0\n.\\tbrm b\n")) << out;
  // The void \box9 appends nothing, so the vertical list stays empty and prevdepth keeps its
  // starting value.
  EXPECT_TRUE(Has("### vertical mode entered at line 0\nprevdepth ignored\n")) << out;
}

TEST_F(ActionTest, ShiftedBoxesAndBoxSizes) {
  Run("\\setbox1\\hbox to 20pt{\\raise2pt\\hbox{a}\\lower1pt\\hbox spread 3pt{b}}"
      "\\setbox2\\vbox{\\moveright 4pt\\hbox{c}\\moveleft1pt\\copy1}\\showbox1\\showbox2\\end");
  // Raising a box of height 7.5 by 2pt gives 9.5, and lowering the other by 1pt gives the depth of
  // 1.0. The spread box is 5 + 3 = 8.0 wide.
  EXPECT_TRUE(Has("\\hbox(9.5+1.0)x20.0\n.\\hbox(7.5+0.0)x5.0, shifted -2.0\n")) << out;
  EXPECT_TRUE(Has(".\\hbox(7.5+0.0)x8.0, shifted 1.0\n")) << out;
  EXPECT_TRUE(Has(".\\hbox(7.5+0.0)x5.0, shifted 4.0\n")) << out;
  EXPECT_TRUE(Has(".\\hbox(9.5+1.0)x20.0, shifted -1.0\n")) << out;
}

TEST_F(ActionTest, VtopTakesTheHeightOfItsFirstBoxOrRule) {
  Run("\\setbox1\\vtop{\\hrule height 2pt depth 1pt\\kern 4pt}"
      "\\setbox2\\vtop{\\kern4pt\\hbox{a}}\\showbox1\\showbox2\\end");
  // The material measures 2 + 1 + 4 = 7pt; the rule comes first and keeps its height of 2, and the
  // rest becomes depth. In the second box a kern comes first, so the height is 0 and all of 4 +
  // 7.5 = 11.5 is depth.
  EXPECT_TRUE(Has("box1=\n\\vbox(2.0+5.0)x0.0\n")) << out;
  EXPECT_TRUE(Has("box2=\n\\vbox(0.0+11.5)x5.0\n")) << out;
}

TEST_F(ActionTest, LastboxTakesTheLastBoxAndSetsItsShiftToZero) {
  Run("\\setbox1\\hbox{a\\raise3pt\\hbox{b}\\global\\setbox2\\lastbox}\\showbox1\\showbox2"
      "\\lastbox\\end");
  EXPECT_TRUE(Has("box1=\n\\hbox(7.5+0.0)x5.0\n.\\tbrm a\n")) << out;
  // A shift left over from \raise would be printed after the width. The \global is needed because
  // the register is set inside the group of the \hbox.
  EXPECT_TRUE(Has("box2=\n\\hbox(7.5+0.0)x5.0\n.\\tbrm b\n")) << out;
  EXPECT_TRUE(Has("! You can't use `\\lastbox' in vertical mode.\n")) << out;
}

TEST_F(ActionTest, VsplitWithAndWithoutTo) {
  // The penalty is the first place to break, so the box with a goes into the 5pt box although it
  // is 7.5pt high, and b stays behind in register 1.
  Run("\\setbox1\\vbox{\\hbox{a}\\penalty0\\hbox{b}}\\setbox2\\vsplit1 to 5pt"
      "\\showbox1\\showbox2\\setbox3\\vsplit1 1pt\\end");
  EXPECT_TRUE(Has("box2=\n\\vbox(5.0+0.0)x5.0")) << out;
  EXPECT_TRUE(Has("box1=\n\\vbox(")) << out;
  EXPECT_TRUE(Has(".\\tbrm b\n")) << out;
  EXPECT_TRUE(Has("! Missing `to' inserted.\n")) << out;
}

TEST_F(ActionTest, AdjustedHboxPutsVadjustMaterialAfterTheBox) {
  Run("\\setbox1\\vbox{\\hbox{a\\vadjust{\\penalty3}}\\moveright1pt\\hbox{b\\vadjust{\\penalty4}}"
      "\\global\\setbox2\\hbox{c\\vadjust{\\penalty5}}}\\showbox1\\showbox2\\end");
  EXPECT_TRUE(Has(".\\hbox(7.5+0.0)x5.0\n..\\tbrm a\n.\\penalty 3\n")) << out;
  EXPECT_TRUE(Has(".\\hbox(7.5+0.0)x5.0, shifted 1.0\n..\\tbrm b\n.\\penalty 4\n")) << out;
  // A box for a register keeps its \vadjust material inside.
  EXPECT_TRUE(Has("box2=\n\\hbox(7.5+0.0)x5.0\n.\\tbrm c\n.\\vadjust\n..\\penalty 5\n")) << out;
}

TEST_F(ActionTest, LeadersOfTheThreeKindsAndTheirErrors) {
  Run("\\setbox1\\hbox{\\leaders\\hrule\\hskip 3pt\\cleaders\\hbox{a}\\hfil"
      "\\xleaders\\vrule\\hfill\\leaders\\hbox{b}\\kern1pt}"
      "\\setbox2\\vbox{\\leaders\\vrule\\vfil}\\setbox3\\hbox{\\leaders x}\\showbox1\\showbox2\\end");
  EXPECT_TRUE(Has(".\\leaders 3.0\n..\\rule(0.4+0.0)x*\n")) << out;
  EXPECT_TRUE(Has(".\\cleaders 0.0 plus 1.0fil\n..\\hbox(7.5+0.0)x5.0\n")) << out;
  EXPECT_TRUE(Has(".\\xleaders 0.0 plus 1.0fill\n..\\rule(*+*)x0.4\n.\\kern 1.0\n")) << out;
  // \kern is not the glue leaders need: the box is dropped.
  EXPECT_TRUE(Has("! Leaders not followed by proper glue.\n")) << out;
  // Running dimensions print as *. The \vrule has a fixed width of 0.4, and that becomes the width
  // of the \vbox around the leaders.
  EXPECT_TRUE(Has("box2=\n\\vbox(0.0+0.0)x0.4\n.\\leaders 0.0 plus 1.0fil\n..\\rule(*+*)x0.4\n"))
      << out;
  EXPECT_TRUE(Has("! A <box> was supposed to be here.\n")) << out;
}

TEST_F(ActionTest, ShipoutWritesAPage) {
  Run("\\shipout\\hbox{a}\\shipout\\box7\\end");
  DVIFile dvi = ReadDVI(TestUtil::ReadBytes(dir.File("texput.dvi")));
  EXPECT_TRUE(dvi.error.empty()) << dvi.error;
  EXPECT_EQ(dvi.bops.size(), 1u);  // a void box ships nothing
}

// ---------------------------------------------------------------------
// Extensions and \openin.

TEST_F(ActionTest, WriteStreamsAndWhatsitNodes) {
  Run("\\setbox1\\hbox{\\openout3=out \\write-1{a}\\write16{b}\\write99{c}\\write5{d}"
      "\\closeout2\\special{s}\\setlanguage300\\setlanguage7}\\showbox1\\end");
  EXPECT_TRUE(Has(".\\openout3=out\n")) << out;
  // Negative stream numbers become 17, which prints as a minus for the log only, and numbers above
  // 15 become 16, printed as a star. Language 300 is out of range and recorded as 0. Hyphen minima
  // of zero are raised to 1.
  EXPECT_TRUE(Has(".\\write-{a}\n.\\write*{b}\n.\\write*{c}\n.\\write5{d}\n.\\closeout2\n"
                  ".\\special{s}\n.\\setlanguage0 (hyphenmin 1,1)\n"
                  ".\\setlanguage7 (hyphenmin 1,1)\n"))
      << out;
}

TEST_F(ActionTest, WriteStreamNumbers) {
  RunINITEX({"-1{}16{}99{}15{}"}, [] {
    catcode('{') = leftbrace;
    catcode('}') = rightbrace;
    A::newgraf(false);
    for (halfword want : {17, 16, 16, 15}) {
      // doextension chooses its work by curchr, so setting the code here takes the place of
      // reading \write; the number and the braces come from the input line.
      g->curchr = writenode;
      A::doextension();
      EXPECT_EQ(writestream(tail()), want);
    }
  });
}

TEST_F(ActionTest, ImmediateWritesAtOnceAndOpenoutCreatesTheFileInTheDocumentFolder) {
  Run("\\immediate\\openout15=written \\immediate\\write15{hello}\\immediate\\closeout15"
      "\\immediate\\write16{to the terminal}\\immediate\\special{x}\\showlists\\end");
  EXPECT_EQ(TestUtil::ReadFile(dir.File("written.tex")), "hello\n");
  EXPECT_TRUE(Has("to the terminal")) << out;
  // \immediate\special is not immediate: the special stays on the list.
  EXPECT_TRUE(Has("\\special{x}")) << out;
}

TEST_F(ActionTest, SetlanguageOutsideHorizontalModeIsIllegal) {
  Run("\\setlanguage5\\end");
  EXPECT_TRUE(Has("! You can't use `\\setlanguage' in vertical mode.\n")) << out;
}

TEST_F(ActionTest, OpeninSearchesTheDocumentFolderThenInputFoldersTexFirst) {
  std::filesystem::create_directory(dir.File("inputs"));
  TestUtil::WriteFile(dir.File("inputs/foo.tex"), "from the input folder\n");
  TestUtil::WriteFile(dir.File("inputs/sub/foo.tex"), "x\n");
  TestUtil::WriteFile(dir.File("foo"), "bare name\n");
  TestUtil::WriteFile(dir.File("bar.tex"), "document\n");
  // The folder list is global state. It is cleared after the run so that later tests do not search
  // this folder.
  Config::texlist = {{"inputs/"}};
  std::array<uint8_t, 17> state{};
  Run("\\openin3=foo \\openin4=bar \\openin5=missing \\openin6=foo \\closein6"
      "\\openin7=sub/foo \\end",
      {}, [&] {
        // The stream states are copied while the run is still going, since they belong to g.
        for (int k = 0; k < 17; ++k) state[k] = g->readopen[k];
        if (g->readopen[3] == TeXSyntax::justopen) {
          // The loop leaves the last element untouched at zero, so the text is terminated even if
          // a line fills the array.
          std::array<char, 40> line{};
          for (size_t k = 0; k + 1 < line.size(); ++k) {
            char c = 0;
            if (!FileIO::ReadChar(g->readfile[3], c) || c == '\n') break;
            line[k] = c;
          }
          // The document folder holds a file named foo, yet the input folder wins: the name with
          // .tex is tried in every folder before the bare name.
          EXPECT_STREQ(line.data(), "from the input folder");
        }
      });
  Config::texlist.clear();
  EXPECT_EQ(state[3], TeXSyntax::justopen);
  EXPECT_EQ(state[4], TeXSyntax::justopen);
  EXPECT_EQ(state[5], TeXSyntax::closed);
  EXPECT_EQ(state[6], TeXSyntax::closed);
  // The file exists below the input folder, but a name that has a folder of its own is not looked
  // up there.
  EXPECT_EQ(state[7], TeXSyntax::closed);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------
// Groups of math and output routines.

TEST_F(ActionTest, MathModeIndentLeadersAndDiscretionaries) {
  Run("\\hbox{$\\indent\\leaders\\hrule\\mskip 3mu\\discretionary{a}{}{b}"
      "\\discretionary{}{}{}{x}\\showlists$}\\leaders\\hrule\\mskip3mu$\\end");
  // \\indent in math is an ord noad around an empty box.
  EXPECT_TRUE(Has("\\mathord\n.\\hbox(0.0+0.0)x0.0\n")) << out;
  // Math leaders keep their glue in math units.
  EXPECT_TRUE(Has("\\leaders 3.0\n.\\rule(0.4+0.0)x*\n")) << out;
  // In math the third part must be empty, so the {b} is deleted with the error and the first
  // discretionary keeps only its a. The second one, with three empty parts, passes.
  EXPECT_TRUE(Has("! Illegal math \\discretionary.\n")) << out;
  EXPECT_TRUE(Has("\\discretionary\n.\\tbrm a\n\\discretionary\n")) << out;
  // A group { x } with a lone ord noad becomes the noad's nucleus.
  EXPECT_TRUE(Has("\\discretionary\n\\mathord\n.\\fam0 x\n")) << out;
  // Outside math \\mskip after \\leaders is the leaders error.
  EXPECT_TRUE(Has("! Leaders not followed by proper glue.\n")) << out;
}

TEST_F(ActionTest, TheOutputRoutinesMaterialGoesBackBeforeTheContributions) {
  Run("\\output={\\shipout\\box255 \\global\\output={\\shipout\\box255}\\hbox{b}}\\hbox{a}\\penalty-10000 \\showlists\\end");
  EXPECT_TRUE(Has("### current page:\n\\glue(\\topskip) 0.0\n\\hbox(7.5+0.0)x5.0\n.\\tbrm b\n"))
      << out;
  DVIFile dvi = ReadDVI(TestUtil::ReadBytes(dir.File("texput.dvi")));
  EXPECT_TRUE(dvi.error.empty()) << dvi.error;
  // The first routine ships a and leaves b behind for the current page. It replaces \output
  // globally, since it runs inside a group, and the simpler routine ships b when \end clears the
  // page.
  EXPECT_EQ(dvi.bops.size(), 2u);
}

TEST_F(ActionTest, AnOutputRoutineThatLeavesBox255GetsTheError) {
  // At the first call \deadcycles is 1, so the condition fails and \box255 is left over. \end then
  // forces another page, the routine sees 2 and ships it, which gives the single page counted
  // below.
  Run("\\output={\\ifnum\\deadcycles>1 \\shipout\\box255 \\fi}\\hbox{a}\\penalty-10000 \\end");
  EXPECT_TRUE(Has("! Output routine didn't use all of \\box255.\n")) << out;
  DVIFile dvi = ReadDVI(TestUtil::ReadBytes(dir.File("texput.dvi")));
  EXPECT_EQ(dvi.bops.size(), 1u);
}

}  // namespace
