// Formulas typeset by whole INITEX runs from TeX source, shown with
// \showbox: the test math fonts tmmi (families 0 and 1), tmsy (family 2,
// 22 parameters) and tmex (family 3, 13 parameters) at every size. The
// expected box displays follow the metrics of those fonts: tmsy has
// axis_height 2.5pt, sup2 3.125pt, sub1 1.25pt, sub2 2.5pt, num2 3.75pt,
// num3 4.375pt, denom2 3.75pt, math_quad 11.25pt (one mu is 0.625pt);
// tmex has default_rule_thickness 0.3125pt.
#include <gtest/gtest.h>

#include "tests/tex/MainControlTestUtil.h"

namespace {

using TeXTest::MainControlRun;

const char* const kMathFonts =
    "\\catcode`\\$=3 \\catcode`\\^=7 \\catcode`\\_=8 \\catcode`\\&=4 \\newlinechar=-1\n"
    "\\font\\mi=tmmi \\font\\sy=tmsy \\font\\ex=tmex\n"
    "\\textfont0=\\mi \\scriptfont0=\\mi \\scriptscriptfont0=\\mi\n"
    "\\textfont1=\\mi \\scriptfont1=\\mi \\scriptscriptfont1=\\mi\n"
    "\\textfont2=\\sy \\scriptfont2=\\sy \\scriptscriptfont2=\\sy\n"
    "\\textfont3=\\ex \\scriptfont3=\\ex \\scriptscriptfont3=\\ex\n"
    "\\delcode`(=\"228300 \\delcode`)=\"229300\n";

// x\over y in text style: num2 and denom2, the rule on the axis, null
// delimiters; the narrower numerator is centred between ss glue, and y's
// italic-correction kern is dropped from its clean box.
const std::string kXOverY =
    "\\hbox(8.75+6.25)x5.625\n"
    ".\\hbox(0.0+0.0)x0.0, shifted -2.5\n"
    ".\\vbox(8.75+6.25)x5.625\n"
    "..\\hbox(5.0+0.0)x5.625, glue set 0.3125fil\n"
    "...\\glue 0.0 plus 1.0fil minus 1.0fil\n"
    "...\\mi x\n"
    "...\\glue 0.0 plus 1.0fil minus 1.0fil\n"
    "..\\kern1.09375\n"
    "..\\rule(0.3125+0.0)x*\n"
    "..\\kern1.09375\n"
    "..\\hbox(5.0+2.5)x5.625\n"
    "...\\mi y\n"
    ".\\hbox(0.0+0.0)x0.0, shifted -2.5\n";

// The vlist of x\atop y in text style: num3, no rule.
const std::string kXAtopY =
    "\\vbox(9.375+6.25)x5.625\n"
    ".\\hbox(5.0+0.0)x5.625, glue set 0.3125fil\n"
    "..\\glue 0.0 plus 1.0fil minus 1.0fil\n"
    "..\\mi x\n"
    "..\\glue 0.0 plus 1.0fil minus 1.0fil\n"
    ".\\kern3.125\n"
    ".\\hbox(5.0+2.5)x5.625\n"
    "..\\mi y\n";

// The lines of a box display one level deeper, under `dots`.
std::string Under(const std::string& dots, const std::string& lines) {
  std::string s;
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at) + 1;
    s += dots + lines.substr(at, end - at);
    at = end;
  }
  return s;
}

// n copies of `lines`.
std::string Repeated(int n, const std::string& lines) {
  std::string s;
  while (n-- > 0) s += lines;
  return s;
}

class MathRunTest : public MainControlRun {
 protected:
  void SetUp() override {
    MainControlRun::SetUp();
    for (const char* f : {"tmmi.tfm", "tmsy.tfm", "tmex.tfm"})
      TestUtil::WriteFile(dir.File(f), TestUtil::ReadFile(TestUtil::BuildFixturePath(f)));
  }
};

TEST_F(MathRunTest, FormulasBecomeTheBoxesOfThePublishedAlgorithms) {
  ExpectBoxes(kMathFonts, {
      // A superscript on a character starts from shift 0 and rises by sup2.
      {"superscript", "\\hbox{$x^1$}",
       "\\hbox(9.375+0.0)x10.0\n"
       ".\\mathon\n"
       ".\\mi x\n"
       ".\\hbox(6.25+0.0)x5.0, shifted -3.125\n"
       "..\\mi 1\n"
       ".\\mathoff",
       nullptr},
      // A subscript alone drops by height - 4/5 x-height; the italic
      // correction of y is not added before it.
      {"subscript", "\\hbox{$y_2$}",
       "\\hbox(5.0+2.5)x10.0\n"
       ".\\mathon\n"
       ".\\mi y\n"
       ".\\hbox(6.25+0.0)x5.0, shifted 2.25\n"
       "..\\mi 2\n"
       ".\\mathoff",
       nullptr},
      // Both scripts: the gap is widened to 4 rule thicknesses and then
      // the superscript raised to 4/5 x-height; the superscript moves
      // right by the italic correction.
      {"both scripts", "\\hbox{$y^1_2$}",
       "\\hbox(10.25+3.5)x10.625\n"
       ".\\mathon\n"
       ".\\mi y\n"
       ".\\vbox(13.75+0.0)x5.625, shifted 3.5\n"
       "..\\hbox(6.25+0.0)x5.0, shifted 0.625\n"
       "...\\mi 1\n"
       "..\\kern1.25\n"
       "..\\hbox(6.25+0.0)x5.0\n"
       "...\\mi 2\n"
       ".\\mathoff",
       nullptr},
      // The second ^ gives an error and an empty noad carrying the 2.
      {"double superscript", "\\hbox{$x^1^2$}",
       "\\hbox(9.375+0.0)x15.0\n"
       ".\\mathon\n"
       ".\\mi x\n"
       ".\\hbox(6.25+0.0)x5.0, shifted -3.125\n"
       "..\\mi 1\n"
       ".\\hbox(6.25+0.0)x5.0, shifted -3.125\n"
       "..\\mi 2\n"
       ".\\mathoff",
       "! Double superscript."},
      {"over", "\\hbox{$x\\over y$}",
       std::string("\\hbox(8.75+6.25)x5.625\n"
                   ".\\mathon\n") +
       Under(".", kXOverY) +
       ".\\mathoff",
       nullptr},
      // \atop: num3 and no rule.
      {"atop", "\\hbox{$x\\atop y$}",
       "\\hbox(9.375+6.25)x5.625\n"
       ".\\mathon\n"
       ".\\hbox(9.375+6.25)x5.625\n"
       "..\\hbox(0.0+0.0)x0.0, shifted -2.5\n" +
       Under("..", kXAtopY) +
       "..\\hbox(0.0+0.0)x0.0, shifted -2.5\n"
       ".\\mathoff",
       nullptr},
      // \above 1pt in display style (num1, denom1): the denominator is
      // pushed down to keep three rule thicknesses below the rule.
      {"above in display style", "\\hbox{$\\displaystyle{a\\above1pt b}$}",
       "\\hbox(11.25+8.5)x5.0\n"
       ".\\mathon\n"
       ".\\hbox(11.25+8.5)x5.0\n"
       "..\\hbox(11.25+8.5)x5.0\n"
       "...\\hbox(0.0+0.0)x0.0, shifted -2.5\n"
       "...\\vbox(11.25+8.5)x5.0\n"
       "....\\hbox(5.0+0.0)x5.0\n"
       ".....\\mi a\n"
       "....\\kern3.25\n"
       "....\\rule(1.0+0.0)x*\n"
       "....\\kern3.0\n"
       "....\\hbox(7.5+0.0)x5.0\n"
       ".....\\mi b\n"
       "...\\hbox(0.0+0.0)x0.0, shifted -2.5\n"
       ".\\mathoff",
       nullptr},
      // A radical: the small sign is tall enough; the clearance grows by
      // half the sign's extra depth, and the bar is as thick as the sign
      // is high.
      {"radical", "\\hbox{$\\radical\"270370 x$}",
       "\\hbox(8.16406+2.14844)x12.5\n"
       ".\\mathon\n"
       ".\\hbox(8.16406+2.14844)x12.5\n"
       "..\\hbox(0.3125+9.6875)x7.5, shifted -7.53906\n"
       "...\\sy p\n"
       "..\\vbox(8.16406+0.0)x5.0\n"
       "...\\kern0.3125\n"
       "...\\rule(0.3125+0.0)x*\n"
       "...\\kern2.53906\n"
       "...\\hbox(5.0+0.0)x5.0\n"
       "....\\mi x\n"
       ".\\mathoff",
       nullptr},
      // \left( \right) around a fraction with \delimiterfactor 901 and
      // \delimitershortfall 5pt: 901 * (8.75pt div 500) asks for 15.76pt,
      // more than the small ( (10pt) and the first large one (12.5pt) give,
      // so the second large one (18.75pt) is taken; with 700 the first
      // large one is enough.
      {"left and right",
       "\\hbox{\\delimiterfactor=901 \\delimitershortfall=5pt $\\left(x\\over y\\right)$}",
       "\\hbox(11.875+6.875)x18.125\n"
       ".\\mathon\n"
       ".\\hbox(11.875+6.875)x18.125\n"
       "..\\hbox(0.625+18.125)x6.25, shifted -11.25\n"
       "...\\ex ^^P\n" +
       Under("..", kXOverY) +
       "..\\hbox(0.625+18.125)x6.25, shifted -11.25\n"
       "...\\ex ^^P\n"
       ".\\mathoff",
       nullptr},
      {"left and right, factor 700",
       "\\hbox{\\delimiterfactor=700 \\delimitershortfall=5pt $\\left(x\\over y\\right)$}",
       "\\hbox(8.75+6.25)x15.625\n"
       ".\\mathon\n"
       ".\\hbox(8.75+6.25)x15.625\n"
       "..\\hbox(0.625+11.875)x5.0, shifted -8.125\n"
       "...\\ex ^^@\n" +
       Under("..", kXOverY) +
       "..\\hbox(0.625+11.875)x5.0, shifted -8.125\n"
       "...\\ex ^^@\n"
       ".\\mathoff",
       nullptr},
      // A rule 30pt tall needs the extensible parenthesis: top and bottom
      // (12.5pt) and eight repeaters of 2.5pt reach the 31.52pt asked for;
      // \right. is a null delimiter of \nulldelimiterspace.
      {"extensible delimiter",
       "\\hbox{\\delimiterfactor=901 \\delimitershortfall=5pt \\nulldelimiterspace=1.25pt"
       " $\\left(\\vrule width1pt height20pt depth10pt\\right.$}",
       "\\hbox(20.0+13.75)x9.75\n"
       ".\\mathon\n"
       ".\\hbox(20.0+13.75)x9.75\n"
       "..\\vbox(0.0+32.5)x7.5, shifted -18.75\n"
       "...\\hbox(0.0+6.25)x7.5\n"
       "....\\ex 0\n" +
       Repeated(8,
                "...\\hbox(0.0+2.5)x7.5\n"
                "....\\ex B\n") +
       "...\\hbox(0.0+6.25)x7.5\n"
       "....\\ex @\n"
       "..\\rule(20.0+10.0)x1.0\n"
       "..\\hbox(0.0+0.0)x1.25, shifted -2.5\n"
       ".\\mathoff",
       nullptr},
      // \mathchoice keeps the list of the current style: text at the top,
      // script inside \scriptstyle.
      {"mathchoice", "\\hbox{$\\mathchoice{a}{b}{1}{2}{\\scriptstyle\\mathchoice{a}{b}{1}{2}}$}",
       "\\hbox(7.5+0.0)x10.0\n"
       ".\\mathon\n"
       ".\\mi b\n"
       ".\\hbox(6.25+0.0)x5.0\n"
       "..\\mi 1\n"
       ".\\mathoff",
       nullptr},
      // In a paragraph: medium spaces around the bin, thick ones around
      // the rel, each followed by its penalty; y keeps its italic
      // correction as a kern. (INITEX's \boxmaxdepth is 0.)
      {"spaces and penalties",
       "\\vbox{\\hsize=100pt \\parfillskip=0pt plus 1fil \\mathcode`-=\"2200 \\mathcode`==\"323D"
       " \\medmuskip=4mu plus 2mu minus 4mu \\thickmuskip=5mu plus 5mu"
       " \\binoppenalty=700 \\relpenalty=500 \\noindent$x-y=x$}",
       "\\vbox(7.5+0.0)x100.0\n"
       ".\\hbox(5.0+2.5)x100.0, glue set 58.125fil\n"
       "..\\mathon\n"
       "..\\mi x\n"
       "..\\glue(\\medmuskip) 2.5 plus 1.25 minus 2.5\n"
       "..\\sy ^^@\n"
       "..\\penalty 700\n"
       "..\\glue(\\medmuskip) 2.5 plus 1.25 minus 2.5\n"
       "..\\mi y\n"
       "..\\kern0.625\n"
       "..\\glue(\\thickmuskip) 3.125 plus 3.125\n"
       "..\\sy =\n"
       "..\\penalty 500\n"
       "..\\glue(\\thickmuskip) 3.125 plus 3.125\n"
       "..\\mi x\n"
       "..\\mathoff\n"
       "..\\penalty 10000\n"
       "..\\glue(\\parfillskip) 0.0 plus 1.0fil\n"
       "..\\glue(\\rightskip) 0.0",
       nullptr},
      // A display with \eqno: the formula centred in \displaywidth, the
      // number at the right margin, the short skips (no paragraph before
      // it), the display penalties around it.
      {"display with eqno",
       "\\vbox{\\hsize=100pt \\predisplaypenalty=1000 \\postdisplaypenalty=2000"
       " \\abovedisplayshortskip=3pt \\belowdisplayshortskip=4pt \\noindent$$x\\eqno1$$}",
       "\\vbox(13.25+0.0)x100.0\n"
       ".\\penalty 1000\n"
       ".\\glue(\\abovedisplayshortskip) 3.0\n"
       ".\\hbox(6.25+0.0)x52.5, shifted 47.5\n"
       "..\\hbox(5.0+0.0)x5.0\n"
       "...\\mi x\n"
       "..\\kern42.5\n"
       "..\\hbox(6.25+0.0)x5.0\n"
       "...\\mi 1\n"
       ".\\penalty 2000\n"
       ".\\glue(\\belowdisplayshortskip) 4.0",
       nullptr},
      // Without a family 2 font of 22 parameters the formula is deleted.
      {"missing symbol font", "\\hbox{\\textfont2=\\mi $x+y$}",
       "\\hbox(0.0+0.0)x0.0\n"
       ".\\mathon\n"
       ".\\mathoff",
       "! Math formula deleted: Insufficient symbol fonts."},
      {"missing extension font", "\\hbox{\\scriptscriptfont3=\\mi $x+y$}",
       "\\hbox(0.0+0.0)x0.0\n"
       ".\\mathon\n"
       ".\\mathoff",
       "! Math formula deleted: Insufficient extension fonts."},
  });
}

// A huge \delimiterfactor asks for a delimiter as large as the largest
// dimension and no larger: the extensible parenthesis (12.5pt of top and
// bottom, repeaters of 2.5pt) stops at 16385pt, centred on the axis.
TEST_F(MathRunTest, AHugeDelimiterFactorAsksForTheLargestDimension) {
  TeXGlobals::Sizes sizes = TestSizes();
  sizes.memtop = sizes.memmax = 200000;  // room for the 6,549 repeaters
  TeXTest::UseSizes(sizes);
  const std::string out = RunScrolled(std::string(kMathFonts) +
                                      "\\delimiterfactor=2147483647 "
                                      "\\setbox0\\hbox{$\\left(\\vrule height10pt\\right.$}"
                                      "\\showthe\\ht0 \\showthe\\dp0 ");
  EXPECT_NE(out.find("> 8195.0pt."), std::string::npos) << out;
  EXPECT_NE(out.find("> 8190.0pt."), std::string::npos) << out;
}

TEST_F(MathRunTest, OperatorsAccentsBarsAndMuGlue) {
  ExpectBoxes(kMathFonts, {
      // An operator with limits in display style takes its larger
      // successor; the limits are centred, moved by half the italic
      // correction, and spaced by the big_op_spacing parameters.
      {"limits", "\\hbox{$\\displaystyle\\mathchar\"1350\\limits^1_2$}",
       "\\hbox(20.0+14.375)x17.5\n"
       ".\\mathon\n"
       ".\\vbox(20.0+14.375)x17.5\n"
       "..\\kern1.25\n"
       "..\\hbox(6.25+0.0)x17.5, glue set 6.25fil, shifted 1.25\n"
       "...\\glue 0.0 plus 1.0fil minus 1.0fil\n"
       "...\\mi 1\n"
       "...\\glue 0.0 plus 1.0fil minus 1.0fil\n"
       "..\\kern2.5\n"
       "..\\hbox(10.0+5.0)x17.5\n"
       "...\\hbox(1.25+13.75)x17.5, shifted -8.75\n"
       "....\\ex X\n"
       "..\\kern1.875\n"
       "..\\hbox(6.25+0.0)x17.5, glue set 6.25fil, shifted -1.25\n"
       "...\\glue 0.0 plus 1.0fil minus 1.0fil\n"
       "...\\mi 2\n"
       "...\\glue 0.0 plus 1.0fil minus 1.0fil\n"
       "..\\kern1.25\n"
       ".\\mathoff",
       nullptr},
      // \nolimits in text style: the subscript tucks under the italic
      // correction, which moves the superscript right instead.
      {"operator with scripts", "\\hbox{$\\mathchar\"1350\\nolimits^1_2$}",
       "\\hbox(10.25+3.5)x16.25\n"
       ".\\mathon\n"
       ".\\hbox(1.25+8.75)x10.0, shifted -6.25\n"
       "..\\ex P\n"
       ".\\vbox(13.75+0.0)x6.25, shifted 3.5\n"
       "..\\hbox(6.25+0.0)x5.0, shifted 1.25\n"
       "...\\mi 1\n"
       "..\\kern1.25\n"
       "..\\hbox(6.25+0.0)x5.0\n"
       "...\\mi 2\n"
       ".\\mathoff",
       nullptr},
      // A fraction without a rule between parentheses of delim2 (10pt).
      {"abovewithdelims", "\\hbox{$x\\abovewithdelims()0pt y$}",
       "\\hbox(9.375+6.25)x13.125\n"
       ".\\mathon\n"
       ".\\hbox(9.375+6.25)x13.125\n"
       "..\\hbox(7.5+2.5)x3.75\n"
       "...\\sy (\n" +
       Under("..", kXAtopY) +
       "..\\hbox(7.5+2.5)x3.75\n"
       "...\\sy )\n"
       ".\\mathoff",
       nullptr},
      // A math accent: the wider successor of ^ does not fit, the accent
      // sits at the x-height and moves right by the skew kern of a.
      {"accent", "\\hbox{\\skewchar\\mi='177 $\\mathaccent\"025E a$}",
       "\\hbox(7.5+0.0)x5.0\n"
       ".\\mathon\n"
       ".\\vbox(7.5+0.0)x5.0\n"
       "..\\hbox(7.5+0.0)x0.0, shifted 1.875\n"
       "...\\sy ^\n"
       "..\\kern-5.0\n"
       "..\\hbox(5.0+0.0)x5.0\n"
       "...\\mi a\n"
       ".\\mathoff",
       nullptr},
      // Bars three rule thicknesses away; the underline goes into the
      // depth.
      {"overline and underline", "\\hbox{$\\overline x\\underline y$}",
       "\\hbox(6.5625+4.0625)x10.625\n"
       ".\\mathon\n"
       ".\\vbox(6.5625+0.0)x5.0\n"
       "..\\kern0.3125\n"
       "..\\rule(0.3125+0.0)x*\n"
       "..\\kern0.9375\n"
       "..\\hbox(5.0+0.0)x5.0\n"
       "...\\mi x\n"
       ".\\vbox(5.0+4.0625)x5.625\n"
       "..\\hbox(5.0+2.5)x5.625\n"
       "...\\mi y\n"
       "..\\kern0.9375\n"
       "..\\rule(0.3125+0.0)x*\n"
       ".\\mathoff",
       nullptr},
      {"vcenter", "\\hbox{$\\vcenter{\\hrule height10pt}$}",
       "\\hbox(7.5+2.5)x0.0\n"
       ".\\mathon\n"
       ".\\vbox(7.5+2.5)x0.0\n"
       "..\\rule(10.0+0.0)x*\n"
       ".\\mathoff",
       nullptr},
      // Mu glue and kerns at 0.625pt a mu; \nonscript deletes the glue
      // after it only in script sizes.
      {"mu glue", "\\hbox{$x\\mkern18mu y\\mskip 9mu plus 18mu\\nonscript\\mskip 9mu"
                  " x^{x\\nonscript\\mskip9mu x}$}",
       "\\hbox(8.125+2.5)x48.125\n"
       ".\\mathon\n"
       ".\\mi x\n"
       ".\\kern 11.25\n"
       ".\\mi y\n"
       ".\\kern0.625\n"
       ".\\glue 5.625 plus 11.25\n"
       ".\\glue(\\nonscript)\n"
       ".\\glue 5.625\n"
       ".\\mi x\n"
       ".\\hbox(5.0+0.0)x10.0, shifted -3.125\n"
       "..\\mi x\n"
       "..\\glue(\\nonscript)\n"
       "..\\mi x\n"
       ".\\mathoff",
       nullptr},
      // \leqno: the number first, at the left margin, with the long skips.
      {"display with leqno",
       "\\vbox{\\hsize=100pt \\predisplaypenalty=1000 \\postdisplaypenalty=2000"
       " \\abovedisplayskip=3pt \\belowdisplayskip=4pt \\noindent$$x\\leqno1$$}",
       "\\vbox(13.25+0.0)x52.5\n"
       ".\\penalty 1000\n"
       ".\\glue(\\abovedisplayskip) 3.0\n"
       ".\\hbox(6.25+0.0)x52.5\n"
       "..\\hbox(6.25+0.0)x5.0\n"
       "...\\mi 1\n"
       "..\\kern42.5\n"
       "..\\hbox(5.0+0.0)x5.0\n"
       "...\\mi x\n"
       ".\\penalty 2000\n"
       ".\\glue(\\belowdisplayskip) 4.0",
       nullptr},
  });
}

}  // namespace
