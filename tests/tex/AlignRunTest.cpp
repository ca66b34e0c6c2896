// Alignments typeset by whole INITEX runs from TeX source and shown with
// \showbox: letters of the test font tbrm are 5pt wide and 7.5pt high (y
// has 2.5pt depth); \baselineskip is 10pt.
#include <gtest/gtest.h>

#include "tests/tex/MainControlTestUtil.h"

namespace {

using TeXTest::MainControlRun;

class AlignRunTest : public MainControlRun {};

TEST_F(AlignRunTest, AlignmentsBecomeRowsOfSetBoxes) {
  ExpectBoxes("\\catcode`\\$=3 \\catcode`\\&=4 \\font\\rm=tbrm \\rm \\baselineskip=10pt\n", {
      // A row spanning all three columns: its 40pt go to the last column
      // (40 - (5 + 2) - (10 + 2) = 21), the entry box keeps the first
      // column's width and empty boxes stand for the spanned columns.
      // \tabskip set inside the preamble applies from the next column on.
      {"spans", "\\vbox{\\tabskip=1pt \\halign{#\\tabskip=2pt&#&#\\cr a&bb&c\\cr aaaaaaa\\span\\span x\\cr}}",
       "\\vbox(17.5+0.0)x43.0\n"
       ".\\hbox(7.5+0.0)x43.0\n"
       "..\\glue(\\tabskip) 1.0\n"
       "..\\hbox(7.5+0.0)x5.0\n"
       "...\\rm a\n"
       "..\\glue(\\tabskip) 2.0\n"
       "..\\hbox(7.5+0.0)x10.0\n"
       "...\\rm b\n"
       "...\\rm b\n"
       "..\\glue(\\tabskip) 2.0\n"
       "..\\hbox(7.5+0.0)x21.0\n"
       "...\\rm c\n"
       "..\\glue(\\tabskip) 2.0\n"
       ".\\glue(\\baselineskip) 2.5\n"
       ".\\hbox(7.5+0.0)x43.0\n"
       "..\\glue(\\tabskip) 1.0\n"
       "..\\hbox(7.5+0.0)x5.0\n"
       "...\\rm a\n"
       "...\\rm a\n"
       "...\\rm a\n"
       "...\\rm a\n"
       "...\\rm a\n"
       "...\\rm a\n"
       "...\\rm a\n"
       "...\\rm x\n"
       "..\\glue(\\tabskip) 2.0\n"
       "..\\hbox(0.0+0.0)x10.0\n"
       "..\\glue(\\tabskip) 2.0\n"
       "..\\hbox(0.0+0.0)x21.0\n"
       "..\\glue(\\tabskip) 2.0",
       nullptr},
      // && starts the periodic part: the third column copies the second's
      // template; a short row stays short. Entries take the row's depth.
      {"periodic preamble", "\\vbox{\\tabskip=1pt \\halign{#&&x#y\\cr a&b&c\\cr d\\cr}}",
       "\\vbox(17.5+0.0)x39.0\n"
       ".\\hbox(7.5+2.5)x39.0\n"
       "..\\glue(\\tabskip) 1.0\n"
       "..\\hbox(7.5+2.5)x5.0\n"
       "...\\rm a\n"
       "..\\glue(\\tabskip) 1.0\n"
       "..\\hbox(7.5+2.5)x15.0\n"
       "...\\rm x\n"
       "...\\rm b\n"
       "...\\rm y\n"
       "..\\glue(\\tabskip) 1.0\n"
       "..\\hbox(7.5+2.5)x15.0\n"
       "...\\rm x\n"
       "...\\rm c\n"
       "...\\rm y\n"
       "..\\glue(\\tabskip) 1.0\n"
       ".\\glue(\\baselineskip) 0.0\n"
       ".\\hbox(7.5+0.0)x39.0\n"
       "..\\glue(\\tabskip) 1.0\n"
       "..\\hbox(7.5+0.0)x5.0\n"
       "...\\rm d\n"
       "..\\glue(\\tabskip) 1.0",
       nullptr},
      // Without a periodic part the extra & becomes \cr and c starts a row.
      {"extra tab", "\\vbox{\\halign{#&#\\cr a&b&c\\cr}}",
       "\\vbox(17.5+0.0)x10.0\n"
       ".\\hbox(7.5+0.0)x10.0\n"
       "..\\glue(\\tabskip) 0.0\n"
       "..\\hbox(7.5+0.0)x5.0\n"
       "...\\rm a\n"
       "..\\glue(\\tabskip) 0.0\n"
       "..\\hbox(7.5+0.0)x5.0\n"
       "...\\rm b\n"
       "..\\glue(\\tabskip) 0.0\n"
       ".\\glue(\\baselineskip) 2.5\n"
       ".\\hbox(7.5+0.0)x10.0\n"
       "..\\glue(\\tabskip) 0.0\n"
       "..\\hbox(7.5+0.0)x5.0\n"
       "...\\rm c\n"
       "..\\glue(\\tabskip) 0.0",
       "! Extra alignment tab has been changed to \\cr."},
      // A rule from \noalign takes the alignment's width and needs no
      // interline glue after it; \crcr after \cr does nothing, and ends a
      // row like \cr.
      {"noalign and crcr", "\\vbox{\\halign{#\\cr\\noalign{\\hrule}a\\cr\\crcr bb\\crcr}}",
       "\\vbox(17.9+0.0)x10.0\n"
       ".\\rule(0.4+0.0)x10.0\n"
       ".\\hbox(7.5+0.0)x10.0\n"
       "..\\glue(\\tabskip) 0.0\n"
       "..\\hbox(7.5+0.0)x10.0\n"
       "...\\rm a\n"
       "..\\glue(\\tabskip) 0.0\n"
       ".\\glue(\\baselineskip) 2.5\n"
       ".\\hbox(7.5+0.0)x10.0\n"
       "..\\glue(\\tabskip) 0.0\n"
       "..\\hbox(7.5+0.0)x10.0\n"
       "...\\rm b\n"
       "...\\rm b\n"
       "..\\glue(\\tabskip) 0.0",
       nullptr},
      // \valign: each \cr ends a column; entries are vertical lists
      // given the column's width, columns become vlists.
      {"valign", "\\hbox{\\valign{#\\cr\\hbox{a}\\cr\\hbox{bb}\\cr}}",
       "\\hbox(7.5+0.0)x15.0\n"
       ".\\vbox(7.5+0.0)x5.0\n"
       "..\\glue(\\tabskip) 0.0\n"
       "..\\vbox(7.5+0.0)x5.0\n"
       "...\\hbox(7.5+0.0)x5.0\n"
       "....\\rm a\n"
       "..\\glue(\\tabskip) 0.0\n"
       ".\\vbox(7.5+0.0)x10.0\n"
       "..\\glue(\\tabskip) 0.0\n"
       "..\\vbox(7.5+0.0)x10.0\n"
       "...\\hbox(7.5+0.0)x10.0\n"
       "....\\rm b\n"
       "....\\rm b\n"
       "..\\glue(\\tabskip) 0.0",
       nullptr},
      // In a display: the display penalties and the (long) display skips
      // around the rows; rows and the rule (packed into a box) are shifted
      // by \displayindent.
      {"display", "\\vbox{\\hsize=100pt \\predisplaypenalty=1000 \\postdisplaypenalty=2000"
                  " \\abovedisplayskip=3pt \\belowdisplayskip=4pt"
                  " \\noindent$$\\displayindent=5pt \\halign{#\\cr\\noalign{\\hrule}a\\cr}$$}",
       "\\vbox(14.9+0.0)x10.0\n"
       ".\\penalty 1000\n"
       ".\\glue(\\abovedisplayskip) 3.0\n"
       ".\\hbox(0.4+0.0)x5.0, shifted 5.0\n"
       "..\\rule(0.4+0.0)x5.0\n"
       ".\\hbox(7.5+0.0)x5.0, shifted 5.0\n"
       "..\\glue(\\tabskip) 0.0\n"
       "..\\hbox(7.5+0.0)x5.0\n"
       "...\\rm a\n"
       "..\\glue(\\tabskip) 0.0\n"
       ".\\penalty 2000\n"
       ".\\glue(\\belowdisplayskip) 4.0",
       nullptr},
  });
}

// The error of an extra tab shows where TeX is: the template whose end
// it reached, and the macro that gave the tab; the levels stay when the
// end of the template is put back.
TEST_F(AlignRunTest, AnExtraTabShowsTheTemplateAndTheMacroThatGaveIt) {
  struct Case {
    const char* text;
    std::vector<std::string> context;
  } cases[] = {
      {"\\halign{#&#\\cr a&b&c\\cr}", {"<template> \\endtemplate", "l.4 \\halign{#&#\\cr a&b&"}},
      {"\\def\\p{a&}\\halign{#\\cr \\p b\\cr}",
       {"<template> \\endtemplate", "\\p ->a&", "l.4 \\def\\p{a&}\\halign{#\\cr \\p"}},
  };
  for (const Case& c : cases) {
    RunScrolled("\\catcode`\\&=4 \\catcode`\\#=6 \\errorcontextlines=5\n" + std::string(c.text));
    const std::string log = Log();
    size_t at = log.find("! Extra alignment tab has been changed to \\cr.");
    ASSERT_NE(at, std::string::npos) << log;
    for (const std::string& level : c.context) {
      at = log.find("\n" + level, at);
      EXPECT_NE(at, std::string::npos) << level << "\n" << log;
    }
  }
}

}  // namespace
