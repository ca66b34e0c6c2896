// The common layer of the page tools, seen through PSselect (which copies
// whole pages) and PStoPS (dimensions): the scan of structuring comments,
// the copies of each section, page labels, messages and errors.
#include <gtest/gtest.h>

#include "pagetools/PSUtil.h"
#include "pagetools/PSselect.h"
#include "pagetools/PStoPS.h"
#include "support/TermIO.h"
#include "tests/pagetools/PSFixture.h"
#include "tests/util/DiskFull.h"

namespace {

using PSFixture::Doc;
using PSFixture::Order;
using PSFixture::PageLines;
using PSselect::RunPSselect;

// Feeds small PostScript texts to the tools through RunOn, which writes in.ps, runs the tool and
// hands back its exit status; the tests then compare out.ps and the captured terminal text. The
// folder and the terminal carry over between runs inside one test, so the loop that compares whole
// messages clears the terminal before each run. Status 1 is expected for failures over the files
// and for a cancel, 2 for a paper size that a page spec needs but lacks. Only the paper table is
// asked directly, through findpaper.
class PSUtilTest : public PSFixture::ToolTest {};

// Byte equality holds only because Doc writes what the tool itself would write: a "%%Pages: 3 0"
// header, and labels that equal the page's position in the output.
TEST_F(PSUtilTest, SelectingEveryPageCopiesTheFileUnchanged) {
  std::string doc = Doc(3);
  ASSERT_EQ(RunOn(RunPSselect, doc, {}), 0);
  EXPECT_EQ(Out(), doc);
  EXPECT_NE(Terminal().find("[1] [2] [3] Wrote 3 pages, " + std::to_string(doc.size()) + " bytes"),
            std::string::npos)
      << Terminal();
}

TEST_F(PSUtilTest, LineEndsOfEveryKindBecomeLineFeeds) {
  std::string doc = Doc(2);
  // The same document with its line ends as CR LF and as a lone CR.
  std::string crlf, cr;
  for (char c : doc) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    cr += c == '\n' ? '\r' : c;
  }
  for (const std::string& input : {crlf, cr}) {
    // Reversing proves that the page comments were found: with the line ends misread there would
    // be no pages to reorder.
    ASSERT_EQ(RunOn(RunPSselect, input, {"-r"}), 0);
    EXPECT_EQ(Order(Out()), "2 1");
    EXPECT_EQ(Out().find('\r'), std::string::npos);
  }
}

TEST_F(PSUtilTest, PagesAreRenumberedAndKeepTheirLabels) {
  // The labels are a roman numeral, a string with nested parentheses and one with no space after
  // the colon. Only the second number of the comment changes: page "i 1" comes out last as "i 3",
  // and "%%Page:3 3" first as "%%Page: 3 1".
  std::string doc =
      "%!PS\n%%Pages: 3\n%%EndComments\n"
      "%%Page: i 1\n% body 1\n"
      "%%Page: (Part (two) b) 2\n% body 2\n"
      "%%Page:3 3\n% body 3\n";
  ASSERT_EQ(RunOn(RunPSselect, doc, {"3,2,1"}), 0);
  EXPECT_EQ(PageLines(Out()),
            (std::vector<std::string>{"%%Page: 3 1", "%%Page: (Part (two) b) 2", "%%Page: i 3"}));
  EXPECT_NE(Out().find("%%Pages: 3 0\n"), std::string::npos);
}

TEST_F(PSUtilTest, AnUnbalancedLabelIsFatal) {
  // The error ends the line of progress before it.
  std::string doc = "%!PS\n%%EndComments\n%%Page: 1 1\n%%Page: (a(b) 2\nshowpage\n";
  // The label "(a(b)" opens two parentheses and closes one. Page 1 has been copied by then, and
  // the message calls the second page 1 because it counts from 0.
  EXPECT_EQ(RunOn(RunPSselect, doc, {}, "psselect"), 1);
  EXPECT_EQ(Terminal(), "[1] \npsselect: Bad page label while seeking page 1\n");
}

TEST_F(PSUtilTest, EmbeddedDocumentsHideTheirPageComments) {
  std::string doc =
      "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
      "%%Page: 1 1\n% body 1\n"
      "%%BeginDocument: pic.eps\n%%Page: 1 1\n%%EndSetup\n%%Trailer\n"
      "%%EndDocument\n"
      "%%Page: 2 2\n% body 2\n%%Trailer\n%%EOF\n";
  ASSERT_EQ(RunOn(RunPSselect, doc, {"-r"}), 0);
  // The first output page must be the real page 2; a page comment taken from inside pic.eps would
  // shift the count.
  EXPECT_EQ(PageLines(Out()).front(), "%%Page: 2 1");
  // The embedded file goes with page 1, whole.
  EXPECT_NE(
      Out().find(
          "%%Page: 1 2\n% body 1\n%%BeginDocument: pic.eps\n%%Page: 1 1\n%%EndSetup\n%%Trailer\n"
          "%%EndDocument\n%%Trailer\n%%EOF\n"),
      std::string::npos)
      << Out();
}

// An embedded file that is never closed, or the close of one never
// opened, would hide the pages: the tools report it and write nothing.
TEST_F(PSUtilTest, UnbalancedEmbeddedDocumentsAreErrors) {
  // Offsets count bytes from 0: "%!PS" and "%%EndComments" with their line feeds take 19 bytes,
  // "%%Page: 1 1" another 12, so the next line begins at 31. In the second case "%%BeginProlog"
  // takes 14, which gives 33. The third has a properly closed inner file, and the outer opening is
  // the one reported.
  struct Case {
    const char* doc;
    const char* message;
  } cases[] = {
      {"%!PS\n%%EndComments\n%%Page: 1 1\n%%EndDocument\n%%Page: 2 2\n",
       "psselect: %%EndDocument at byte 31 closes no embedded file\n"},
      {"%!PS\n%%EndComments\n%%BeginProlog\n%%BeginDocument: logo.eps\n%%EndProlog\n"
       "%%Page: 1 1\n%%Page: 2 2\n%%Trailer\n",
       "psselect: %%BeginDocument at byte 33 is never closed\n"},
      {"%!PS\n%%EndComments\n%%Page: 1 1\n%%BeginBinary: 10\n%%BeginFile: x\n%%EndFile\n",
       "psselect: %%BeginBinary at byte 31 is never closed\n"},
  };
  for (const Case& c : cases) {
    TestUtil::ClearTerminal();
    EXPECT_EQ(RunOn(RunPSselect, c.doc, {"2"}, "psselect"), 1) << c.doc;
    EXPECT_EQ(Terminal(), c.message) << c.doc;
    // No run in this loop may create out.ps, or the check would also fail for the cases after it.
    EXPECT_FALSE(TestUtil::Exists(Path("out.ps"))) << c.doc;
  }
}

TEST_F(PSUtilTest, AFileWithoutStructuringCommentsHasNoPages) {
  std::string doc =
      "%!PS\n/Times-Roman findfont 12 scalefont setfont\n100 100 moveto (x) show\n"
      "showpage\n";
  // With no page comments there is nothing to reverse, so the text passes through whole and counts
  // as 0 pages.
  ASSERT_EQ(RunOn(RunPSselect, doc, {"-r"}), 0);
  EXPECT_EQ(Out(), doc);
  EXPECT_NE(Terminal().find("Wrote 0 pages"), std::string::npos);
}

TEST_F(PSUtilTest, ThePageCountOfTheHeaderIsRewrittenAndTheTrailersKept) {
  struct Case {
    const char* header;
    const char* expected;
  };
  // A deferred "(atend)" is replaced by the real count of 2, while a header without the comment
  // does not gain one.
  for (const Case& c : {Case{"%%Pages: (atend)\n", "%%Pages: 2 0\n"}, Case{"", ""}}) {
    std::string doc = std::string("%!PS-Adobe-3.0\n") + c.header + "%%EndComments\n" +
                      PSFixture::Prolog() + PSFixture::Page(1) + PSFixture::Page(2) +
                      PSFixture::Page(3) + "%%Trailer\n%%Pages: 3\n%%EOF\n";
    ASSERT_EQ(RunOn(RunPSselect, doc, {"2-3"}), 0);
    std::string expected =
        std::string("%!PS-Adobe-3.0\n") + c.expected + "%%EndComments\n" + PSFixture::Prolog();
    EXPECT_EQ(Out().substr(0, expected.size()), expected) << c.header;
    // The last 27 bytes are the three closing lines: 10 + 11 + 6. The trailer still says 3
    // although two pages were selected.
    EXPECT_EQ(Out().substr(Out().size() - 27), "%%Trailer\n%%Pages: 3\n%%EOF\n");
  }
}

TEST_F(PSUtilTest, ManyPagesAndLongLines) {
  std::string doc = "%!PS\n%%EndComments\n";
  for (int i = 1; i <= 250; ++i) doc += PSFixture::Page(i);
  std::string longline = "% " + std::string(3000, 'x') + "\n";
  doc += "%%Page: last 251\n" + longline + "% body 251\n";
  // "_n" counts from the end, so of 251 pages _1 is page 251 and _250 is page 2. The 3003-byte
  // line belongs to page 251 and must survive uncut.
  ASSERT_EQ(RunOn(RunPSselect, doc, {"-q", "_1,100,_250"}), 0);
  EXPECT_EQ(Order(Out()), "251 100 2");
  EXPECT_NE(Out().find(longline), std::string::npos);
  EXPECT_EQ(Terminal(), "");
}

TEST_F(PSUtilTest, ProgressWrapsAtColumn78) {
  std::string doc = Doc(40);
  ASSERT_EQ(RunOn(RunPSselect, doc, {}), 0);
  const auto& lines = TermIO::Lines();
  ASSERT_EQ(lines.size(), 3u);
  // Nine pieces of 4 characters and eight of 5 fill the first line.
  EXPECT_EQ(lines[0].substr(0, 8), "[1] [2] ");
  // 9 * 4 + 8 * 5 = 76; another piece of 5 would reach 81 and pass column 78.
  EXPECT_EQ(lines[0].size(), 76u);
  EXPECT_EQ(lines[1].substr(0, 5), "[18] ");
  // Pages 18 to 32 are 15 pieces of 5 characters, 75 in all, and one more would make 80. The total
  // then follows page 40 on the third line.
  EXPECT_EQ(lines[1].size(), 75u);
  EXPECT_EQ(lines[2].substr(0, 5), "[33] ");
  std::string total = "Wrote 40 pages, " + std::to_string(doc.size()) + " bytes";
  EXPECT_EQ(lines[2].substr(lines[2].size() - total.size()), total);
}

TEST_F(PSUtilTest, FilesThatCannotBeOpened) {
  EXPECT_EQ(Run(RunPSselect, {"psselect", "missing.ps", "out.ps"}), 1);
  EXPECT_NE(Terminal().find("psselect: can't open input file missing.ps\n"), std::string::npos);
  PutText("in.ps", Doc(1));
  EXPECT_EQ(Run(RunPSselect, {"psselect", "in.ps", "nofolder/out.ps"}), 1);
  EXPECT_NE(Terminal().find("psselect: can't open output file nofolder/out.ps (No such file or directory)\n"),
            std::string::npos);
  // A vector without names is refused the same way, not read past its end.
  EXPECT_EQ(Run(RunPSselect, {"psselect"}), 1);
}

TEST_F(PSUtilTest, AnOutputThatCannotBeWrittenIsAFailure) {
  // A small output fails when it is flushed at the end, a large page
  // while it is copied.
  std::string bigpage = "%!PS\n%%EndComments\n%%Page: 1 1\n";
  // Each line is 73 bytes, about 14600 in all.
  for (int i = 0; i < 200; ++i) bigpage += "% " + std::string(70, 'x') + "\n";
  struct Case {
    std::string input;
    const char* before;  // what the terminal shows before the message
  };
  // The limit in bytes, far below the size of either output.
  constexpr long kRoom = 16;
  const char* failed = "psselect: could not write out.ps (File too large)\n";
  for (const Case& c : {Case{Doc(2), ""}, Case{bigpage, "[1] \n"}}) {
    PutText("in.ps", c.input);
    PutText("out.ps", "earlier");
    const int status = TestUtil::RunWithFileSizeLimit(kRoom, [&] {
      TestUtil::ClearTerminal();
      // The terminal is cleared and checked first so that the message can only come from this run.
      // An empty `before` asks just for the message, wherever it stands in the text.
      const bool said = Terminal().empty() && Run(RunPSselect, {"psselect", "in.ps", "out.ps"}) == 1 &&
                        Terminal().find(std::string(c.before) + failed) != std::string::npos;
      if (!said) std::fprintf(stderr, "%s", Terminal().c_str());
      return said ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    // A failed run must leave the previous output file as it was.
    EXPECT_EQ(Out(), "earlier");
  }
}

TEST_F(PSUtilTest, BinaryDataIsCopiedWhole) {
  // The explicit length is needed because the data holds a zero byte, at which a plain C string
  // would end. It must agree with the 6 in "%%BeginBinary: 6".
  std::string data("a\0b\xff\x01z", 6);
  std::string doc = "%!PS\n%%EndComments\n%%Page: 1 1\n%%BeginBinary: 6\n" + data +
                    "\n%%EndBinary\n%%Page: 2 2\n";
  ASSERT_EQ(RunOn(RunPSselect, doc, {"-r"}), 0);
  EXPECT_NE(Out().find("%%Page: 1 2\n%%BeginBinary: 6\n" + data + "\n%%EndBinary\n"),
            std::string::npos);
}

TEST_F(PSUtilTest, ACancelEndsTheRunWithoutAMessage) {
  PutText("in.ps", Doc(3));
  // Set after the input is written and just before the run, so that the run meets the cancel.
  CancelAtNextPoll();
  EXPECT_EQ(Run(RunPSselect, {"psselect", "in.ps", "out.ps"}), 1);
  EXPECT_EQ(Terminal(), "");
}

TEST_F(PSUtilTest, PaperNamesAreExact) {
  // Both spellings of A4 are known, but that does not make the lookup ignore case: "Letter" is
  // refused below.
  for (const char* name : {"a4", "A4"}) {
    const PSUtil::PaperSize* p = PSUtil::findpaper(name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 595);
    EXPECT_EQ(p->height, 842);
  }
  EXPECT_EQ(PSUtil::findpaper("Letter"), nullptr);
  ASSERT_NE(PSUtil::findpaper("ledger"), nullptr);
  EXPECT_GT(PSUtil::findpaper("ledger")->width, PSUtil::findpaper("ledger")->height);
}

TEST_F(PSUtilTest, DimensionsTakeTheirUnits) {
  // The offsets of a transformed page show the dimensions in points.
  struct Case {
    const char* spec;
    const char* translate;
  };
  // An inch is 72 points and a centimetre 72 / 2.54, so 2cm gives 56.692913. The units w and h
  // multiply the paper size, here A4 by default: 0.5w is 297.5 and -1h is -842. A number without a
  // unit is in points.
  for (const Case& c : {Case{"0(1in,2cm)", "72.000000 56.692913 translate"},
                        Case{"0(10mm,3pt)", "28.346457 3.000000 translate"},
                        Case{"0(0.5w,-1h)", "297.500000 -842.000000 translate"},
                        Case{"0(-.5,7)", "-0.500000 7.000000 translate"}}) {
    ASSERT_EQ(RunOn(PStoPS::RunPStoPS, Doc(1), {c.spec}), 0) << c.spec;
    EXPECT_NE(Out().find(c.translate), std::string::npos) << c.spec;
  }
}

TEST_F(PSUtilTest, APaperSizeMustBeSetBeforeItIsUsed) {
  // A negative size counts as not set, and the error appears once the spec asks for a multiple of
  // it.
  EXPECT_EQ(RunOn(PStoPS::RunPStoPS, Doc(1), {"-w-1", "0(2w,0)"}, "pstops"), 2);
  EXPECT_NE(Terminal().find("pstops: width not initialised\n"), std::string::npos) << Terminal();
  EXPECT_EQ(RunOn(PStoPS::RunPStoPS, Doc(1), {"-h-1", "0(0,1h)"}, "pstops"), 2);
  EXPECT_NE(Terminal().find("pstops: height not initialised\n"), std::string::npos);
}

}  // namespace
