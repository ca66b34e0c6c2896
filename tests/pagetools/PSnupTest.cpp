// PSnup: the layouts it chooses, the transformation text they give, the
// filling orders, and its option and layout errors.
#include <gtest/gtest.h>

#include "pagetools/PSnup.h"
#include "tests/pagetools/PSFixture.h"
#include "tests/util/TestUtil.h"

namespace {

using PSFixture::Doc;
using PSFixture::Order;
using PSnup::RunPSnup;

// Runs PSnup on small documents and checks the geometry it writes as text, without rendering it.
// Placements turns the first sheet of out.ps into one short string per page, and the layout tests
// compare these with numbers worked out for A4, 595 by 842 points. Other tests look for frame,
// clip and page comments in the output, or compare whole error messages. Ghostscript runs a sheet
// at the end where it is installed.
class PSnupTest : public PSFixture::ToolTest {
 protected:
  // The placements of the first sheet: "x y [rotation] scale" per page.
  std::vector<std::string> Placements() const {
    std::vector<std::string> out;
    std::string text = Out();
    // The output must hold at least one page, as substr throws when no page comment is found. With
    // a single sheet `end` is npos and the sheet runs to the end of the text.
    size_t begin = text.find("%%Page:");
    size_t end = text.find("%%Page:", begin + 1);
    std::string sheet = text.substr(begin, end - begin);
    // Each placed page starts by resetting the matrix, so there is one match per page, also for
    // places that no input page fills.
    for (size_t at = sheet.find("PStoPSmatrix setmatrix\n"); at != std::string::npos;
         at = sheet.find("PStoPSmatrix setmatrix\n", at + 1)) {
      size_t stop = sheet.find("userdict/PStoPSmatrix", at);
      // 23 is the length of the marker with its line feed; what follows, up to the next
      // "userdict/PStoPSmatrix", are the transformation lines.
      std::string lines = sheet.substr(at + 23, stop - at - 23);
      std::string p;
      for (const char* word : {" translate\n", " rotate\n", " dup scale\n"}) {
        size_t w = lines.find(word);
        // Upright pages have no rotate line, so their strings hold three numbers and not four.
        if (w == std::string::npos) continue;
        // The operands run from the line's start to the operator: "595.000000 0.271378 translate",
        // "90 rotate" and "0.706651 dup scale" become "595.000000 0.271378 90 0.706651".
        size_t begin = lines.rfind('\n', w);
        begin = begin == std::string::npos ? 0 : begin + 1;
        if (!p.empty()) p += " ";
        p += lines.substr(begin, w - begin);
      }
      out.push_back(p);
    }
    return out;
  }
};

TEST_F(PSnupTest, LayoutsOnA4) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> placements;
  };
  // For 2-up a turned page fits a cell of 595 by 421: the scale is the smaller of 595/842 =
  // 0.706651 and 421/595 = 0.707563. The page is then 420.457 high, and half of the remaining
  // 0.543 is the offset 0.271378. With margin 10 and border 5 the cell is 575 by 411 and the page
  // gets 565 by 401, so the scale is 565/842 = 0.671021. -s changes the scale but leaves the 4-up
  // offsets where they were.
  const Case cases[] = {
      {{"-1"}, {"0.000000 0.000000 1.000000"}},
      {{"-2"}, {"595.000000 0.271378 90 0.706651", "595.000000 421.271378 90 0.706651"}},
      {{"-n", "4"},
       {"0.000000 421.000000 0.500000", "297.500000 421.000000 0.500000",
        "0.000000 0.000000 0.500000", "297.500000 0.000000 0.500000"}},
      {{"-3"},
       {"496.089356 0.000000 90 0.471709", "496.089356 280.666667 90 0.471709",
        "496.089356 561.333333 90 0.471709"}},
      {{"-4", "-c"},
       {"0.000000 421.000000 0.500000", "0.000000 0.000000 0.500000",
        "297.500000 421.000000 0.500000", "297.500000 0.000000 0.500000"}},
      {{"-4", "-s0.3"},
       {"0.000000 421.000000 0.300000", "297.500000 421.000000 0.300000",
        "0.000000 0.000000 0.300000", "297.500000 0.000000 0.300000"}},
      // Margins and borders: the cells shrink by the margin, the pages by
      // the borders, and each page is centred in its cell.
      {{"-2", "-m", "10", "-b5"},
       {"580.000000 15.871140 90 0.671021", "580.000000 426.871140 90 0.671021"}},
      // A5 pages two to an A4 sheet fill it exactly, turned.
      {{"-2", "-PA5"}, {"595.000000 0.000000 90 1.000000", "595.000000 421.000000 90 1.000000"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RunOn(RunPSnup, Doc(4), c.args), 0) << c.args[0];
    EXPECT_EQ(Placements(), c.placements)
        << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
  }
}

TEST_F(PSnupTest, LargerGridsStayUpright) {
  struct Case {
    const char* n;
    const char* scale;
    const char* last;  // the placement of the last page of the sheet
  };
  // The last of 3 by 3 cells starts at 2 * 595 / 3 = 396.666667, the last of 4 by 4 at 3 * 595 / 4
  // = 446.25. Two input pages suffice, because the empty places are written as well.
  for (const Case& c : {Case{"-9", "0.333333", "396.666667 0.000000 0.333333"},
                        Case{"-16", "0.250000", "446.250000 0.000000 0.250000"}}) {
    ASSERT_EQ(RunOn(RunPSnup, Doc(2), {c.n}), 0) << c.n;
    EXPECT_EQ(Placements().back(), c.last) << c.n;
  }
}

TEST_F(PSnupTest, SidewaysPagesChangeTheFillingOrder) {
  struct Case {
    const char* option;
    std::vector<std::string> xy;  // the offsets of pages 0 to 3
  };
  // With -l the pages start at the bottom left and go up each column, columns from left to right;
  // with -r they start at the top right and go down, columns from right to left.
  const Case cases[] = {
      {"-l",
       {"0.000000 0.000000", "0.000000 421.000000", "297.500000 0.000000",
        "297.500000 421.000000"}},
      {"-r",
       {"297.500000 421.000000", "297.500000 0.000000", "0.000000 421.000000",
        "0.000000 0.000000"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RunOn(RunPSnup, Doc(4), {"-4", c.option}), 0);
    auto placements = Placements();
    ASSERT_EQ(placements.size(), 4u);
    // Only the offsets are compared; the expected text is a prefix of the placement, and the rest
    // is left open.
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(placements[i].substr(0, c.xy[i].size()), c.xy[i]) << c.option;
  }
  // -l twice is no -l.
  ASSERT_EQ(RunOn(RunPSnup, Doc(4), {"-4", "-l", "-l"}), 0);
  EXPECT_EQ(Placements()[0], "0.000000 421.000000 0.500000");
}

TEST_F(PSnupTest, SheetsAreFilledAndTheLastPadded) {
  ASSERT_EQ(RunOn(RunPSnup, Doc(3), {"-2"}), 0);
  // The fourth place has no input page. It still appears in the label "(2,3)", which counts pages
  // from 0, but adds no body to the order.
  EXPECT_EQ(Order(Out()), "1+2 3");
  EXPECT_EQ(PSFixture::PageLines(Out()),
            (std::vector<std::string>{"%%Page: (0,1) 1", "%%Page: (2,3) 2"}));
  EXPECT_NE(Out().find("%%Pages: 2 0\n"), std::string::npos);
  // One per sheet: just the first of the two pages has its showpage disabled, so the second one
  // prints the sheet.
  EXPECT_EQ(PSFixture::Count(Out(), "/showpage{}def/copypage{}def/erasepage{}def\n"), 2);
}

TEST_F(PSnupTest, FramesAndThePaper) {
  // "-d" before an option word is a 1-point frame, and the word still counts.
  ASSERT_EQ(RunOn(RunPSnup, Doc(2), {"-2", "-d", "-q"}), 0);
  EXPECT_NE(Out().find("gsave clippath 0 setgray 1.000000 setlinewidth stroke grestore\n"),
            std::string::npos);
  // An empty terminal shows that -q was obeyed and not swallowed as the width of the frame.
  EXPECT_EQ(Terminal(), "");
  ASSERT_EQ(RunOn(RunPSnup, Doc(2), {"-2", "-d0.5", "-pletter"}), 0);
  EXPECT_NE(Out().find(" 612.000000 0 rlineto 0 792.000000 rlineto"), std::string::npos);
  EXPECT_NE(Out().find("0.500000 setlinewidth stroke"), std::string::npos);
  // Flipped input pages clip to the swapped size.
  ASSERT_EQ(RunOn(RunPSnup, Doc(2), {"-2", "-f"}), 0);
  EXPECT_NE(Out().find(" 842.000000 0 rlineto 0 595.000000 rlineto"), std::string::npos);
}

TEST_F(PSnupTest, OptionAndLayoutErrors) {
  const char* usage =
      "Usage: [-<num>] [-l] [-r] [-c] [-f] [-mmargin] [-bborder] [-dlwidth] [-sscale]\n"
      "       [-wwidth] [-hheight] [-ppaper] [-Wwidth] [-Hheight] [-Ppaper]\n";
  struct Case {
    std::vector<std::string> args;
    int result;
    const char* message;
  };
  // Wrong arguments give 2, and a layout that cannot be made gives 1. "-mabc" has no number at
  // all, while "-m3x" has one with text left over and shows the usage. Two margins of 300 exceed
  // the width of 595. A tolerance of 30000 rejects the 3-up layout that the default accepts. The
  // overlong count is reported as 2147483647, the largest 32-bit int.
  const Case cases[] = {
      {{"-n0"}, 2, "psnup: bad number '0'\n"},
      {{"-n", "x"}, 2, "psnup: bad number 'x'\n"},
      {{"-pfoo"}, 2, "psnup: paper size 'foo' not recognised\n"},
      {{"-P", "Letter"}, 2, "psnup: paper size 'Letter' not recognised\n"},
      {{"-mabc"}, 2, "psnup: bad dimension\n"},
      {{"-m"}, 2, "psnup: bad dimension\n"},
      {{"-m3x"}, 2, usage},
      {{"2"}, 2, usage},
      {{"-z"}, 2, usage},
      {{"-0"}, 2, usage},
      {{"-w0"}, 1, "psnup: page width and height must be set\n"},
      {{"-m300"}, 1, "psnup: paper margins are too large\n"},
      {{"-3", "-t30000"}, 1, "psnup: can't find acceptable layout for 3-up\n"},
      // Numbers that are no numbers, and counts beyond any sheet.
      {{"-2", "-tnan"}, 2, "psnup: bad tolerance 'nan'\n"},
      {{"-2", "-t", "inf"}, 2, "psnup: bad tolerance 'inf'\n"},
      {{"-2", "-t1e999"}, 2, "psnup: bad tolerance '1e999'\n"},
      {{"-2", "-snan"}, 2, "psnup: bad scale 'nan'\n"},
      {{"-2", "-s0.5x"}, 2, "psnup: bad scale '0.5x'\n"},
      {{"-n100000000"}, 2, "psnup: 100000000 pages a sheet: the number must lie between 1 and 1024\n"},
      {{"-99999999999"}, 2, "psnup: 2147483647 pages a sheet: the number must lie between 1 and 1024\n"},
  };
  for (const auto& c : cases) {
    TestUtil::ClearTerminal();
    EXPECT_EQ(RunOn(RunPSnup, Doc(2), c.args, "psnup"), c.result) << c.args[0];
    EXPECT_EQ(Terminal(), c.message) << c.args[0];
  }
}

TEST_F(PSnupTest, GhostscriptRendersTheOutput) {
  if (!HaveGhostscript()) KX_MISSING() << "gs is not installed";
  // Seven pages at four a sheet also cover a second sheet with an empty place.
  ASSERT_EQ(RunOn(RunPSnup, Doc(7), {"-4", "-d", "-b10"}), 0);
  std::string log;
  EXPECT_TRUE(GhostscriptRuns("out.ps", log)) << log;
}

}  // namespace
