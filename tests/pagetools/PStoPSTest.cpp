// PStoPS: page specs through the transformer, against the text
// the transformer writes, its option and page-spec errors, and
// Ghostscript's view of the output where Ghostscript is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pagetools/PStoPS.h"
#include "tests/pagetools/PSFixture.h"
#include "tests/util/TestUtil.h"

namespace {

using PSFixture::Count;
using PSFixture::Doc;
using PSFixture::Order;
using PSFixture::PageLines;
using PStoPS::RunPStoPS;

// Runs PStoPS with page specs and compares the PostScript it writes, often line for line, so a
// change in the tool's output text shows up here. OutWithoutProcSet and Sheet cut out.ps down to
// the part under test, and Order and PageLines give the pages and labels. Labels count input pages
// from 0, while the body marks and output numbers count from 1. Some tests feed the tool its own
// output, which must nest cleanly in a second transformation. Ghostscript then runs both stages
// where it is present.
class PStoPSTest : public PSFixture::ToolTest {
 protected:
  // The output without its procset, which is checked on its own.
  std::string OutWithoutProcSet() const {
    std::string out = Out();
    size_t begin = out.find("%%BeginProcSet: PStoPS");
    size_t end = out.find("%%EndProcSet\n");
    // Without a procset the output is returned whole.
    if (begin == std::string::npos || end == std::string::npos) return out;
    // 13 is the length of "%%EndProcSet" and its line feed.
    return out.substr(0, begin) + out.substr(end + 13);
  }
  // The text of output page n (from 1), from its "%%Page:" line to the next.
  std::string Sheet(int n) const {
    std::string out = Out();
    size_t at = 0;
    // Searching from at + 1 steps past the page just found. n must not exceed the number of output
    // pages, or the search fails and substr throws.
    for (int i = 0; i < n; ++i) at = out.find("%%Page:", at + 1);
    size_t end = out.find("%%Page:", at + 1);
    // The last page has no successor and ends at the trailer.
    if (end == std::string::npos) end = out.find("%%Trailer", at);
    return out.substr(at, end - at);
  }
};

// The clip of an A4 page in the page's own coordinates.
const std::string kClipA4 =
    "userdict/PStoPSclip{0 0 moveto\n"
    " 595.000000 0 rlineto 0 842.000000 rlineto -595.000000 0 rlineto\n"
    " closepath}put initclip\n";

TEST_F(PStoPSTest, TheIdentityWrapsEachPageAndKeepsTheRest) {
  // The modulo defaults to 1, so both specs mean the same.
  for (const char* spec : {"0", "1:0"}) {
    ASSERT_EQ(RunOn(RunPStoPS, Doc(2), {spec}), 0) << spec;
    // The lines computing PStoPSxform come last in the setup, after the document's own, so they
    // record what that setup did to the matrix. The concat in each page applies that change again
    // on top of the matrix in force there.
    EXPECT_EQ(OutWithoutProcSet(),
              "%!PS-Adobe-3.0\n%%Title: fixture\n%%Pages: 2 0\n%%EndComments\n%%BeginProlog\n"
              "/box{newpath moveto 100 0 rlineto 0 100 rlineto -100 0 rlineto closepath fill}def\n"
              "%%EndProlog\n%%BeginSetup\n0.5 setgray\n"
              "userdict/PStoPSxform PStoPSmatrix matrix currentmatrix\n"
              " matrix invertmatrix matrix concatmatrix\n matrix invertmatrix put\n"
              "%%EndSetup\n"
              "%%Page: (0) 1\nuserdict/PStoPSsaved save put\nPStoPSxform concat\n"
              "% body 1\n20 100 box\nshowpage\nPStoPSsaved restore\n"
              "%%Page: (1) 2\nuserdict/PStoPSsaved save put\nPStoPSxform concat\n"
              "% body 2\n40 100 box\nshowpage\nPStoPSsaved restore\n"
              "%%Trailer\n%%EOF\n")
        << spec;
  }
}

TEST_F(PStoPSTest, TheProcSetComesFirstInTheProlog) {
  ASSERT_EQ(RunOn(RunPStoPS, Doc(1), {"0"}), 0);
  std::string out = Out();
  size_t begin = out.find("%%BeginProlog\n%%BeginProcSet: PStoPS 1 15\nuserdict begin\n");
  size_t end = out.find("end\n%%EndProcSet\n/box");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // The line feeds include those of the three lines in the first search string, so a line added to
  // or removed from the procset changes this number.
  EXPECT_EQ(Count(out.substr(begin, end - begin), "\n"), 31);
  // Only -b may redefine bind, and it also changes the name of the procset, as checked below.
  EXPECT_EQ(Count(out, "/bind{}def"), 0);

  ASSERT_EQ(RunOn(RunPStoPS, Doc(1), {"-b", "0"}), 0);
  EXPECT_NE(Out().find("%%BeginProcSet: PStoPS-nobind 1 15\n"), std::string::npos);
  EXPECT_NE(Out().find("end\n/bind{}def\n%%EndProcSet\n"), std::string::npos);
}

TEST_F(PStoPSTest, TwoRotatedPagesOnOneSheet) {
  ASSERT_EQ(RunOn(RunPStoPS, Doc(4), {"2:0L(1w,0)+1L(1w,0.5h)"}), 0);
  EXPECT_EQ(PageLines(Out()), (std::vector<std::string>{"%%Page: (0,1) 1", "%%Page: (2,3) 2"}));
  EXPECT_NE(Out().find("%%Pages: 2 0\n"), std::string::npos);
  // 1w is 595 and 0.5h is 421, and each L turns by 90 degrees. The first page disables showpage
  // inside its save, so the restore brings it back and the second page's showpage prints the sheet
  // with both. That is why the definition must not appear in the second part.
  EXPECT_EQ(Sheet(1),
            "%%Page: (0,1) 1\n"
            "userdict/PStoPSsaved save put\nPStoPSmatrix setmatrix\n"
            "595.000000 0.000000 translate\n90 rotate\n"
            "userdict/PStoPSmatrix matrix currentmatrix put\n" +
                kClipA4 +
                "/showpage{}def/copypage{}def/erasepage{}def\n"
                "PStoPSxform concat\n% body 1\n20 100 box\nshowpage\nPStoPSsaved restore\n"
                "userdict/PStoPSsaved save put\nPStoPSmatrix setmatrix\n"
                "595.000000 421.000000 translate\n90 rotate\n"
                "userdict/PStoPSmatrix matrix currentmatrix put\n" +
                kClipA4 +
                "PStoPSxform concat\n% body 2\n40 100 box\nshowpage\nPStoPSsaved restore\n");
  // Progress counts output sheets, not the four input pages.
  EXPECT_NE(Terminal().find("[1] [2] Wrote 2 pages"), std::string::npos) << Terminal();
}

TEST_F(PStoPSTest, GroupsPagesCountedFromTheEndAndBlanks) {
  struct Case {
    int pages;
    std::vector<std::string> args;
    const char* order;
    std::vector<std::string> labels;
  };
  // A leading minus counts from the end: with 8 pages in blocks of 4, "-3" is index 7 on the first
  // sheet and 3 on the second, while "0" is 0 and then 4. Documents are filled up to a whole
  // block, so 3 pages with modulo 2 get an index 3 that has a label but no body. The comma that
  // ends "0," starts another entry for page 0, which doubles the pages.
  const Case cases[] = {
      {8, {"4:-3L(21cm,0)+0L(21cm,14.85cm)"}, "8+1 4+5", {"(7,0)", "(3,4)"}},
      {5, {"2:0,1"}, "1 2 3 4 5 *", {"(0)", "(1)", "(2)", "(3)", "(4)", "(5)"}},
      {3, {"2:1+0"}, "2+1 3", {"(1,0)", "(3,2)"}},
      {4, {"2:-1"}, "4 2", {"(3)", "(1)"}},
      {2, {"0,"}, "1 1 2 2", {"(0)", "(0)", "(1)", "(1)"}},
      {3, {"-q", "3:2,0+1"}, "3 1+2", {"(2)", "(0,1)"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RunOn(RunPStoPS, Doc(c.pages), c.args), 0) << c.order;
    EXPECT_EQ(Order(Out()), c.order);
    std::vector<std::string> labels;
    // The label lies between the 8 characters of "%%Page: " and the last space, before the output
    // number.
    for (const auto& line : PageLines(Out())) labels.push_back(line.substr(8, line.rfind(' ') - 8));
    EXPECT_EQ(labels, c.labels) << c.order;
    EXPECT_NE(Out().find("%%Pages: " + std::to_string(c.labels.size()) + " 0\n"),
              std::string::npos);
  }
}

TEST_F(PStoPSTest, AMissingPageIsABlankInsideTheSaveAndRestore) {
  // One page with modulo 2 leaves index 1 empty. Its showpage must still be there to eject the
  // blank sheet, and the save needs its restore.
  ASSERT_EQ(RunOn(RunPStoPS, Doc(1), {"2:0,1"}), 0);
  EXPECT_EQ(Sheet(2),
            "%%Page: (1) 2\nuserdict/PStoPSsaved save put\nPStoPSxform concat\nshowpage\n"
            "PStoPSsaved restore\n");
}

TEST_F(PStoPSTest, TransformationsAccumulateWithinAnEntry) {
  struct Case {
    std::vector<std::string> args;
    const char* lines;
  };
  // Rotations and offsets add up and scales multiply: LL is 180 degrees, 2 * 0.25 = 0.5, and (1,2)
  // plus (3,-2) is (4,0). The output order is translate, rotate, scale, whatever the order in the
  // spec, and a step that was not asked for is left out. Lower and upper case r both turn by -90.
  const Case cases[] = {
      {{"0@0.5U"}, "PStoPSmatrix setmatrix\n180 rotate\n0.500000 dup scale\n"},
      {{"0LL@2@0.25(1,2)(3pt,-2)"},
       "PStoPSmatrix setmatrix\n4.000000 0.000000 translate\n180 rotate\n0.500000 dup scale\n"},
      {{"0rR"}, "PStoPSmatrix setmatrix\n-180 rotate\n"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RunOn(RunPStoPS, Doc(1), c.args), 0) << c.args[0];
    // Joining the next line to the expected ones also rules out extra steps after them.
    EXPECT_NE(Out().find(std::string(c.lines) + "userdict/PStoPSmatrix matrix currentmatrix put\n"),
              std::string::npos)
        << c.args[0] << "\n"
        << Out();
  }
}

TEST_F(PStoPSTest, PaperSizeClipAndFrame) {
  struct Case {
    std::vector<std::string> args;
    const char* present;
    const char* absent;
  };
  // A zero width switches off the clip. After -d the next word is taken as the line width if it is
  // a number, so "-d", "0" means no frame; an empty word or another option leaves the default of 1
  // point. 2mm is 5.669291 points and 5cm is 141.732283.
  const Case cases[] = {
      {{"-w0", "0L"},
       "90 rotate\nuserdict/PStoPSmatrix matrix currentmatrix put\n"
       "PStoPSxform concat",
       "PStoPSclip{"},
      {{"-pletter", "0L"},
       " 612.000000 0 rlineto 0 792.000000 rlineto -612.000000 0 rlineto\n",
       "setlinewidth"},
      {{"-w", "10in", "-h", "5cm", "0L"},
       " 720.000000 0 rlineto 0 141.732283 rlineto -720.000000 0 rlineto\n",
       "setlinewidth"},
      {{"0L", "-d"},
       "initclip\ngsave clippath 0 setgray 1.000000 setlinewidth stroke grestore\n",
       nullptr},
      {{"-d", "", "0L"}, "1.000000 setlinewidth", nullptr},
      {{"-d2mm", "0U"},
       "gsave clippath 0 setgray 5.669291 setlinewidth stroke grestore\n",
       nullptr},
      {{"-d", "-q", "0U"}, "1.000000 setlinewidth", nullptr},
      {{"-d", "0", "0U"}, "180 rotate", "setlinewidth"},
      // The help's example frames its pages; a page that stays as it is
      // gets no frame.
      {{"-d1", "1:0@0.9(1cm,1.5cm)"}, "0.900000 dup scale\n", nullptr},
      {{"-d1", "1:0@0.9(1cm,1.5cm)"}, "gsave clippath 0 setgray 1.000000 setlinewidth stroke", nullptr},
      {{"-d1", "1:0"}, "%%Page:", "setlinewidth"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RunOn(RunPStoPS, Doc(1), c.args), 0) << c.args[0];
    EXPECT_NE(Out().find(c.present), std::string::npos) << c.args[0] << "\n" << Out();
    // The absent text is sought outside the procset, whose own definitions could contain it. A
    // null pointer skips this check.
    if (c.absent) {
      EXPECT_EQ(OutWithoutProcSet().find(c.absent), std::string::npos) << c.args[0];
    }
  }
}

TEST_F(PStoPSTest, ItsOwnOutputKeepsOneProcSetAndComposes) {
  ASSERT_EQ(RunOn(RunPStoPS, Doc(2), {"0L(1w,0)"}), 0);
  std::string first = Out();
  // The first output becomes the input, two of its pages to a sheet.
  ASSERT_EQ(RunOn(RunPStoPS, first, {"2:0@0.5+1@0.5(0.5w,0)"}), 0);
  std::string out = Out();
  EXPECT_EQ(Count(out, "%%BeginProcSet: PStoPS"), 1);
  EXPECT_EQ(Count(out, "userdict/PStoPSxform PStoPSmatrix matrix currentmatrix"), 1);
  EXPECT_EQ(Order(out), "1+2");
  // Each page keeps the setup of its first transformation; the new one
  // follows it.
  std::string sheet = Sheet(1);
  size_t newer = sheet.find("0.500000 dup scale\n");
  // Searching from `newer` checks the order as well as the presence of the old lines.
  size_t older = sheet.find("595.000000 0.000000 translate\n90 rotate\n", newer);
  ASSERT_NE(newer, std::string::npos);
  ASSERT_NE(older, std::string::npos) << sheet;
  // One concat for each of the two pages, although both runs transformed them; a second one would
  // apply the change of the setup twice.
  EXPECT_EQ(Count(sheet, "PStoPSxform concat\n"), 2);
  // Two pages, each with a save from the first run and one from the second.
  EXPECT_EQ(Count(sheet, "userdict/PStoPSsaved save put\n"), 4);
}

// A file that names the procset but whose pages lack the line that
// applies an old transformation (it was not made by this tool): each page
// is its own body, and nothing of the rest of the file is copied into it.
TEST_F(PStoPSTest, PagesWithoutTheirEarlierTransformationAreBodies) {
  constexpr int kPages = 200;
  std::string doc =
      "%!PS\n%%EndComments\n%%BeginProlog\n%%BeginProcSet: PStoPS 1 15\n"
      "%%EndProcSet\n%%EndProlog\n";
  for (int i = 1; i <= kPages; ++i) doc += PSFixture::Page(i);
  // This line stands after the last page's body. A search for it that ran past the end of a page
  // would find it from any earlier page and skip or copy what lies between.
  doc += "PStoPSxform concat\n%%Trailer\n%%EOF\n";
  ASSERT_EQ(RunOn(RunPStoPS, doc, {"-q", "0"}), 0) << Terminal();
  std::string out = Out();
  EXPECT_EQ(Count(out, "% body "), kPages);
  EXPECT_EQ(Count(out, "showpage\n"), kPages);
  // Copying the rest of the file into each of 200 pages would give about a hundred times the
  // input; a factor of 3 leaves room for the lines that wrap a page.
  EXPECT_LT(out.size(), 3 * doc.size());
}

// Numbers of any length are written whole; numbers too large to be
// numbers are errors, not PostScript.
TEST_F(PStoPSTest, LongAndOverlongNumbers) {
  // Width and factor are both about 1e38, so each offset is about 1e76 and takes more than 80
  // characters with its decimals; the two together pass the 150 checked below.
  const std::string nines(38, '9');
  ASSERT_EQ(RunOn(RunPStoPS, Doc(1), {"-w" + nines, "0(" + nines + "w," + nines + "w)"}), 0)
      << Terminal();
  std::string out = Out();
  size_t at = out.find(" translate\n");
  ASSERT_NE(at, std::string::npos) << out;
  size_t start = out.rfind('\n', at) + 1;
  EXPECT_GT(at - start, 150u) << out.substr(start, at - start);
  // The successful run left an output, which must go before the loop can check that none is
  // written.
  std::remove(Path("out.ps").c_str());
  // 400 digits exceed the range of a double by themselves. 200 digits fit, but the width times the
  // same factor is about 1e400 and does not.
  const std::string huge(400, '9'), large(200, '9');
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"0@" + huge}, {"0(" + huge + ",1)"}, {"-w" + huge + "pt", "0"},
           {"-w" + large, "0(" + large + "w,0)"}}) {
    TestUtil::ClearTerminal();
    EXPECT_NE(RunOn(RunPStoPS, Doc(1), args), 0) << args[0];
    EXPECT_FALSE(TestUtil::Exists(Path("out.ps"))) << args[0];
  }
}

TEST_F(PStoPSTest, PageSpecErrors) {
  const char* lines =
      "Page specification error:\n"
      "  <pagespecs> = [modulo:]<spec>\n"
      "  <spec>      = [-]pageno[@scale][L|R|U][(xoff,yoff)][,spec|+spec]\n"
      "                modulo>=1, 0<=pageno<modulo\n";
  // The modulo may stand only once and at the start, must be at least 1, and exceeds the page
  // numbers, so a plain "1" fails against the default modulo of 1. Missing numbers, a wrong
  // separator and an unclosed parenthesis end in the same message.
  for (const char* spec : {"0,2:1", "2:3:0", "0:0", ":0", "-2:0", "@2", "0@", "2:2", "2:0,2", "x",
                           "0(1,2", "0(1;2)", "0(,1)", "1"}) {
    TestUtil::ClearTerminal();
    EXPECT_EQ(RunOn(RunPStoPS, Doc(2), {spec}), 2) << spec;
    EXPECT_EQ(Terminal(), lines) << spec;
  }
  TestUtil::ClearTerminal();
  // An option whose dimension has no number gives the page-spec message, unlike "-w1x" in
  // OptionErrors, which shows the usage.
  EXPECT_EQ(RunOn(RunPStoPS, Doc(2), {"-wabc", "0"}), 2);
  EXPECT_EQ(Terminal(), lines);
}

TEST_F(PStoPSTest, OptionErrors) {
  const char* usage = "Usage: <pagespecs> [-b] [-wwidth] [-hheight] [-dlwidth] [-ppaper]\n";
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // "-d", "0L" takes "0L" as the width because it begins with a digit, and then stumbles over the
  // L. A -p as the last word has an empty name.
  const Case cases[] = {
      {{}, usage},
      {{"-q"}, usage},
      {{"-v", "0"}, usage},
      {{"0", "1"}, usage},
      {{"-w1x", "0"}, usage},
      {{"-d3ptz", "0"}, usage},
      {{"-d", "0L"}, usage},
      {{"-pfoo", "0"}, "pstops: paper size 'foo' not recognised\n"},
      {{"0", "-p"}, "pstops: paper size '' not recognised\n"},
  };
  // The first case has no arguments, so args[0] must not be used in the messages here.
  for (const auto& c : cases) {
    TestUtil::ClearTerminal();
    EXPECT_EQ(RunOn(RunPStoPS, Doc(2), c.args, "pstops"), 2);
    EXPECT_EQ(Terminal(), c.message);
  }
}

// Ghostscript runs the output of a few page specs without an error.
TEST_F(PStoPSTest, GhostscriptRendersTheOutput) {
  if (!HaveGhostscript()) KX_MISSING() << "gs is not installed";
  ASSERT_EQ(RunOn(RunPStoPS, Doc(5), {"2:0L(1w,0)@0.7+1L(1w,0.5h)@0.7", "-d"}), 0);
  // Kept under another name because the second run overwrites out.ps.
  PutText("once.ps", Out());
  // The input already holds a procset and transformed pages, so this covers a nested
  // transformation together with -b.
  ASSERT_EQ(RunOn(RunPStoPS, Out(), {"-b", "1:0U(1w,1h)"}), 0);
  for (const char* file : {"once.ps", "out.ps"}) {
    std::string log;
    EXPECT_TRUE(GhostscriptRuns(file, log)) << file << "\n" << log;
  }
}

}  // namespace
