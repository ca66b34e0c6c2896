// PSbook's signature order and PSselect's ranges, parity and reversal,
// with their option errors.
#include <gtest/gtest.h>

#include "pagetools/PSbook.h"
#include "pagetools/PSselect.h"
#include "tests/pagetools/PSFixture.h"

namespace {

using PSbook::RunPSbook;
using PSFixture::Doc;
using PSFixture::Order;
using PSselect::RunPSselect;

// Checks the page order that PSbook and PSselect produce, by running them on numbered documents
// and reading the order back with Order. Tables of cases pair the arguments with the expected
// order or message, and a loop runs each through RunOn. The loops that compare whole messages
// clear the terminal first, since its text would otherwise add up over the runs. Wrong arguments
// give status 2 in both tools.
class PSbookTest : public PSFixture::ToolTest {};
class PSselectTest : public PSFixture::ToolTest {};

// One run on Doc(pages); `order` is in the notation of Order, with "*" for a blank page.
struct OrderCase {
  int pages;
  std::vector<std::string> args;
  const char* order;
};

TEST_F(PSbookTest, SignaturesOfSeveralSizes) {
  // The count is rounded up to whole signatures, and without -s the document is one signature of
  // the next multiple of 4: 5 pages become 8. Twelve pages with -s8 become 16, so the second
  // signature is 16 9 10 15 14 11 12 13, where 13 to 16 are blank.
  const OrderCase cases[] = {
      {8, {}, "8 1 2 7 6 3 4 5"},
      {5, {}, "* 1 2 * * 3 4 5"},
      {6, {"-s4"}, "4 1 2 3 * 5 6 *"},
      {6, {"-s", "8"}, "* 1 2 * 6 3 4 5"},
      {12, {"-s8"}, "8 1 2 7 6 3 4 5 * 9 10 * * 11 12 *"},
      {12, {"-q", "-s12"}, "12 1 2 11 10 3 4 9 8 5 6 7"},
      {0, {}, ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RunOn(RunPSbook, Doc(c.pages), c.args), 0) << c.order;
    EXPECT_EQ(Order(Out()), c.order);
    // The header must count the blank pages too: 8 for the 5-page document.
    int count = int(PSFixture::PageLines(Out()).size());
    EXPECT_NE(Out().find("%%Pages: " + std::to_string(count) + " 0\n"), std::string::npos);
  }
}

TEST_F(PSbookTest, BlankPagesAreNumberedLikeTheOthers) {
  ASSERT_EQ(RunOn(RunPSbook, Doc(3), {}), 0);
  EXPECT_EQ(PSFixture::PageLines(Out()),
            (std::vector<std::string>{"%%Page: * 1", "%%Page: 1 2", "%%Page: 2 3", "%%Page: 3 4"}));
  EXPECT_NE(Terminal().find("[*] [1] [2] [3] Wrote 4 pages"), std::string::npos) << Terminal();
}

// A signature is padded with blank pages: one larger than any sheet can
// be folded into is refused before anything is written.
TEST_F(PSbookTest, SignaturesHaveALimit) {
  // The limit itself is still accepted: two pages and 1022 blanks.
  ASSERT_EQ(RunOn(RunPSbook, Doc(2), {"-q", "-s1024"}), 0);
  EXPECT_EQ(PSFixture::PageLines(Out()).size(), 1024u);
  // The next multiple of 4 above the limit, and the largest one a 32-bit int can hold.
  for (const char* s : {"-s1028", "-s2147483644"}) {
    TestUtil::ClearTerminal();
    EXPECT_EQ(RunOn(RunPSbook, Doc(2), {s}, "psbook"), 2) << s;
    // s + 2 skips the "-s" and leaves the number.
    EXPECT_EQ(Terminal(), "psbook: signature " + std::string(s + 2) +
                              " is too large (at most 1024 pages)\n");
  }
}

TEST_F(PSbookTest, BadOptionsShowTheUsage) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-s6"}, {"-s0"}, {"-s"}, {"-s-4"}, {"-x"}, {"8"}}) {
    TestUtil::ClearTerminal();
    EXPECT_EQ(RunOn(RunPSbook, Doc(2), args), 2) << args[0];
    EXPECT_EQ(Terminal(),
              "Usage: [-s signature]\n       signature must be positive and divisible by 4\n");
  }
}

TEST_F(PSselectTest, RangesParityAndReversal) {
  // After -p the next word is a range even if it begins with a dash, so "-2" means up to page 2,
  // and a second -p adds to the first. "_0" gives a blank that the parity filter keeps, while -e
  // and -o together keep both kinds. Page numbers beyond the end are dropped: "5-" on 3 pages
  // leaves just 3, as a falling range from 5 to 3 would.
  const OrderCase cases[] = {
      {5, {"1-3,_1"}, "1 2 3 5"},
      {5, {"-r", "1-3,_1"}, "5 3 2 1"},
      {5, {"-p3:1"}, "3 2 1"},
      {5, {"-p", "-2", "-p4-"}, "1 2 4 5"},
      {5, {"_2-"}, "4 5"},
      {6, {"-e"}, "2 4 6"},
      {6, {"-o", "-r"}, "5 3 1"},
      {6, {"-e", "-o"}, "1 2 3 4 5 6"},
      {6, {"-e", "1-3,_0,4-6"}, "2 * 4 6"},
      {3, {"2,9,3"}, "2 3"},
      {3, {"5-"}, "3"},
      {3, {"7-9"}, ""},
      {3, {"0-2"}, "* 1 2"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RunOn(RunPSselect, Doc(c.pages), c.args), 0) << c.order;
    EXPECT_EQ(Order(Out()), c.order) << c.args[0];
  }
  RunOn(RunPSselect, Doc(3), {"7-9"});
  // An empty selection still writes a valid header with a count of zero.
  EXPECT_NE(Out().find("%%Pages: 0 0\n"), std::string::npos);
}

TEST_F(PSselectTest, BadRangesAndOptions) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const char* usage = "Usage: [-e] [-o] [-r] [-p<pages>]\n";
  // A lone "0" is refused although "0-2" may start with it. A missing value after -p is a bad
  // range, not a usage error. A second range as a plain word shows the usage, as does "-3", which
  // is read as an option.
  const Case cases[] = {
      {{"0"}, "psselect: invalid page range\n"},
      {{"1,,2"}, "psselect: invalid page range\n"},
      {{"1,"}, "psselect: invalid page range\n"},
      {{"2x"}, "psselect: invalid page range\n"},
      {{"_"}, "psselect: invalid page range\n"},
      {{"-p"}, "psselect: invalid page range\n"},
      {{"1", "2"}, usage},
      {{"-p1", "2"}, usage},
      {{"-x"}, usage},
      {{"-3"}, usage},
  };
  for (const auto& c : cases) {
    TestUtil::ClearTerminal();
    EXPECT_EQ(RunOn(RunPSselect, Doc(3), c.args, "psselect"), 2) << c.args[0];
    EXPECT_EQ(Terminal(), c.message) << c.args[0];
  }
}

}  // namespace
