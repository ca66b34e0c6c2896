/*
 * Drives a program that selects, reorders and combines the pages of a DVI file, running it as from
 * a command line. The tests build a small document in memory, write it as in.dvi to a temporary
 * folder, run with a list of options, and check the result code, the terminal text and the parsed
 * out.dvi. Each input page carries its own letter, so the order of the output can be read as a
 * string such as "da|bc". The code is 0 for success, 1 for a run that failed and 2 for bad options
 * or missing file names. In.dvi must be written before a run that is to read it, and a later run
 * replaces the earlier output and result.
 */
#include "pagetools/DVIDVI.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/DiskFull.h"
#include "tests/util/DviWalker.h"
#include "tests/util/TestUtil.h"

namespace {

using TestDvi::DviBuilder;
using TestUtil::DviDoc;

// A document of pages whose \count0 values are given; page i sets the
// letter 'a' + i in font 0 (and, on the pages listed in `useFont70`, the
// letter 'Z' in font 70, selected with fnt1). Fonts 0, 3 and 70 are in
// the postamble; font 0 is defined before the first page, font 70 inside
// the page that first uses it.
std::vector<uint8_t> Document(const std::vector<int32_t>& counts,
                              const std::vector<int>& useFont70 = {}, int32_t mag = 1000,
                              const std::string& firstSpecial = "") {
  DviBuilder d(mag);
  d.DefineFont(0, "cmr10");
  // No page selects font 3, so it serves to show that fonts without a use are left out of the
  // output's postamble.
  d.DefineFont(3, "cmbx10", 12 << 16, 12 << 16, 0, false);
  bool defined70 = false;
  for (size_t i = 0; i < counts.size(); ++i) {
    d.Bop(counts[i]);
    // The special stands right after bop, before the push, on the first page alone.
    if (i == 0 && !firstSpecial.empty()) d.Special(firstSpecial);
    // The letter is set inside one push and pop, which makes the input's stack depth 1. The 'Z'
    // comes after the pop and so starts from the page origin again.
    d.Push();
    d.Font(0);
    d.Byte('a' + int(i));
    d.Pop();
    if (std::find(useFont70.begin(), useFont70.end(), int(i)) != useFont70.end()) {
      // The definition goes into the first page that uses the font. When pages are reordered or
      // dropped, the program must therefore supply it where the output first needs it.
      if (!defined70) {
        d.DefineFont(70, "cmti10", 10 << 16, 10 << 16, 0x12345678);
        defined70 = true;
      }
      d.Font(70);
      d.Byte('Z');
    }
    d.Eop();
  }
  // If no page used font 70, its definition is added to the postamble alone, so the postamble
  // lists the same three fonts for every document.
  if (!defined70) d.postFonts.push_back(DviBuilder::FontDefBytes(70, "cmti10", 10 << 16, 10 << 16,
                                                                 0x12345678));
  return d.Finish();
}

// Numbers the pages from 1, so \count0 agrees with the position in the file. Tests in which the
// two must differ give their own list.
std::vector<int32_t> Counts(int n) {
  std::vector<int32_t> c;
  for (int i = 1; i <= n; ++i) c.push_back(i);
  return c;
}

class DVIDVITest : public TestUtil::SupportTest {
 protected:
  TestUtil::TempDir tmp;
  // Starts at a value that no test expects, so a first run that fails to set it is noticed.
  int32_t result = -1;

  std::string In() const { return tmp.File("in.dvi"); }
  std::string Out() const { return tmp.File("out.dvi"); }

  void Write(const std::vector<uint8_t>& bytes) {
    TestUtil::WriteFile(In(), std::string(bytes.begin(), bytes.end()));
  }
  // Runs dvidvi on in.dvi with the options, writing out.dvi.
  void Run(std::vector<std::string> words, bool withFiles = true) {
    // The program name takes the place of argv[0], and the two file names go after the options.
    // With `withFiles` false the caller's words are the full argument list.
    words.insert(words.begin(), "dvidvi");
    if (withFiles) {
      words.push_back(In());
      words.push_back(Out());
    }
    // The pointers lead into the strings of `words`, so that vector must not change once they are
    // collected. It is passed by value, which gives the program writable text of its own.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    DVIDVI::RunDVIDVI(int(argv.size()), argv.data(), result);
  }
  DviDoc Output() {
    // No font widths are supplied, as these tests look at which characters appear and where they
    // start.
    return TestUtil::ReadDvi(TestUtil::ReadBytes(Out()),
                             [](const TestUtil::DviFontDef&) { return TestUtil::DviWidths{}; });
  }
  // The letters of each output page, pages separated by "|".
  std::string Pages() {
    DviDoc doc = Output();
    EXPECT_EQ(doc.error, "");
    std::string s;
    // The separator is added only once there is text, so an empty page at the front would leave no
    // trace, while one further on shows as an extra "|".
    for (const auto& p : doc.pages) {
      if (!s.empty()) s += "|";
      for (const auto& c : p.chars)
        if (c.code != 'Z') s += char(c.code);
    }
    return s;
  }
};

// The input's \count0 values 7, 8 and 9 give way to 1, 2 and 3, and the other nine counters are
// zero.
TEST_F(DVIDVITest, CopiesEveryPageWithNewCountsAndPostamble) {
  Write(Document({7, 8, 9}));
  Run({"-q"});
  ASSERT_EQ(result, 0) << TestUtil::TerminalText();
  DviDoc doc = Output();
  ASSERT_EQ(doc.error, "");
  EXPECT_EQ(doc.comment, "dvidvi output");
  EXPECT_EQ(doc.mag, 1000);
  ASSERT_EQ(doc.pages.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const auto& p = doc.pages[size_t(i)];
    EXPECT_EQ(p.count[0], i + 1);
    for (int c = 1; c < 10; ++c) EXPECT_EQ(p.count[c], 0);
    // The page's contents stand inside one push and pop.
    EXPECT_EQ(p.ops[1].op, 141);
    // Operation 0 is bop and the last one is eop, so the wrapping push (141) is second and the pop
    // (142) last but one.
    EXPECT_EQ(p.ops[p.ops.size() - 2].op, 142);
  }
  EXPECT_EQ(Pages(), "a|b|c");
  EXPECT_EQ(doc.stackdepth, 2);  // one more than the input's
  EXPECT_EQ(doc.maxv, 1000000);
  EXPECT_EQ(doc.maxh, 2000000);
  // A DVI file is padded at its end until its length is a multiple of four.
  EXPECT_EQ(TestUtil::ReadBytes(Out()).size() % 4, 0u);
}

struct SelectionCase {
  std::vector<std::string> options;
  std::vector<int32_t> counts;
  std::string pages;
};

TEST_F(DVIDVITest, SelectsAndOrdersPages) {
  const std::vector<int32_t> five = Counts(5);
  // Repeated numbers tell the forms of a page reference apart. "@5" is the first page whose
  // \count0 is 5, page b, and "(@2)5" the second such page, d. The range "(@2)1..@2" runs from the
  // second 1, page c, to the first 2, page e.
  const std::vector<int32_t> numbered = {1, 5, 1, 5, 2};
  // "-m 2:-1,0" takes the pages in groups of two. Slot 0 walks the groups forward, a then c; slot
  // -1 takes the second page of each group from the last group backward, d then b; together they
  // give "da|bc". A slot past the end stays empty, as in "ab|c". The order of -r and -m matters:
  // given first, -r has no effect on the slots, while given last it turns round the first slot,
  // which then takes c and a while the second still takes b and d.
  const SelectionCase cases[] = {
      {{}, five, "a|b|c|d|e"},
      {{"-r"}, five, "e|d|c|b|a"},
      {{"-f", "3", "-l", "4"}, five, "c|d"},
      {{"-f3", "-l4"}, five, "c|d"},
      {{"-n", "2"}, five, "a|b"},
      {{"-i", "1..2,5"}, five, "a|b|e"},
      {{"-x", "2..4"}, five, "a|e"},
      {{"-i", "1..4", "-x", "2"}, five, "a|c|d"},
      {{"-i", "@5"}, numbered, "b"},
      {{"-i", "(@2)5"}, numbered, "d"},
      {{"-i", "(@2)1..@2"}, numbered, "c|d|e"},
      {{"-f", "@5", "-l", "(@2)5"}, numbered, "b|c|d"},
      {{"-m", "2:-1,0"}, Counts(4), "da|bc"},
      {{"-m", "4:0"}, Counts(10), "a|e|i"},
      {{"-m", "2:3"}, Counts(8), "d|f|h"},
      {{"-n", "3", "-m", "2:0,1"}, five, "ab|c"},
      {{"-r", "-m", "2:0,1"}, Counts(4), "ab|cd"},
      {{"-m", "2:0,1", "-r"}, Counts(4), "cb|ad"},
      {{"-m", "1:0,0"}, Counts(2), "aa|bb"},
  };
  for (const SelectionCase& c : cases) {
    std::string label;
    for (const auto& w : c.options) label += w + " ";
    SCOPED_TRACE(label);
    Write(Document(c.counts));
    Run(c.options);
    ASSERT_EQ(result, 0) << TestUtil::TerminalText();
    EXPECT_EQ(Pages(), c.pages);
  }
}

// The offset is a true length on paper, so at magnification 2000 half as many DVI units are
// needed: 26049573 / 2 rounds to 13024787. It belongs to the second slot; the page in the first
// slot stays at 0.
TEST_F(DVIDVITest, OffsetsOfTwoUpAreScaledAgainstTheMagnification) {
  for (int32_t mag : {1000, 2000}) {
    SCOPED_TRACE(mag);
    Write(Document(Counts(4), {}, mag));
    Run({"-m", "2:-1,0(5.5in,-1cm)"});
    ASSERT_EQ(result, 0) << TestUtil::TerminalText();
    DviDoc doc = Output();
    ASSERT_EQ(doc.error, "");
    ASSERT_EQ(doc.pages.size(), 2u);
    const auto& chars = doc.pages[0].chars;
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].h, 0);
    // 5.5in = 26049573sp and -1cm = -1864680sp at magnification 1000.
    EXPECT_EQ(chars[1].h, mag == 1000 ? 26049573 : 13024787);
    EXPECT_EQ(chars[1].v, mag == 1000 ? -1864680 : -932340);
  }
}

TEST_F(DVIDVITest, DimensionsTakeTheLastUnitAndThreeDecimals) {
  Write(Document(Counts(2)));
  // 1.23456pt counts 1.234pt; the second number takes pt as well.
  Run({"-m", "1:0(1.23456pt,2)"});
  ASSERT_EQ(result, 0) << TestUtil::TerminalText();
  DviDoc doc = Output();
  ASSERT_EQ(doc.error, "");
  // One point is 65536sp, so a thousandth is 65.536sp. The expected value takes 65 and 0.536 apart
  // to stay in integers: 234 * 65 = 15210, and 234 * 0.536 = 125.4 rounds to 125, for a total of
  // 80871.
  EXPECT_EQ(doc.pages[0].chars[0].h, 65536 + 234 * 65 + (234 * 536 * 2 + 1000) / 2000);
  EXPECT_EQ(doc.pages[0].chars[0].v, 2 * 65536);
}

TEST_F(DVIDVITest, FontsAreDefinedBeforeUseAndOnlyThoseUsedInThePostamble) {
  // Font 70 is used on page 3 only; font 3 never.
  Write(Document(Counts(4), {2}));
  Run({"-q"});
  ASSERT_EQ(result, 0) << TestUtil::TerminalText();
  DviDoc doc = Output();
  ASSERT_EQ(doc.error, "");
  // The output postamble holds two of the input's three fonts: font 0, used on every page, and
  // font 70, used on the third.
  ASSERT_EQ(doc.postdefs.size(), 2u);
  EXPECT_EQ(doc.postdefs[0].number, 0);
  EXPECT_EQ(doc.postdefs[1].number, 70);
  EXPECT_EQ(doc.postdefs[1].check, 0x12345678u);
  // Each font is defined once among the pages, inside the page that uses
  // it first; the definition inside the input's page is not copied again.
  ASSERT_EQ(doc.defs.size(), 2u);
  EXPECT_EQ(doc.pages[2].Text(70), "Z");

  // Pages without font 70 leave it out of the output.
  Run({"-x", "3"});
  ASSERT_EQ(result, 0);
  doc = Output();
  ASSERT_EQ(doc.error, "");
  ASSERT_EQ(doc.postdefs.size(), 1u);
  EXPECT_EQ(doc.postdefs[0].number, 0);
}

TEST_F(DVIDVITest, LandscapeSpecialMovesToTheFirstOutputPage) {
  Write(Document(Counts(3), {}, 1000, "landscape"));
  // In reverse order the page that carries the special comes last, so the special has to be taken
  // out of it and put on the new first page. Counting opcode 239 over the pages shows that it was
  // moved and not duplicated.
  Run({"-r"});
  ASSERT_EQ(result, 0) << TestUtil::TerminalText();
  DviDoc doc = Output();
  ASSERT_EQ(doc.error, "");
  ASSERT_EQ(doc.pages.size(), 3u);
  int specials = 0;
  for (const auto& p : doc.pages)
    for (const auto& op : p.ops) specials += op.op == 239;
  EXPECT_EQ(specials, 1);
  EXPECT_EQ(doc.pages[0].ops[1].op, 239);  // right after bop
  EXPECT_EQ(Pages(), "c|b|a");

  // Other specials stay where they are.
  Write(Document(Counts(2), {}, 1000, "color push"));
  Run({"-r"});
  ASSERT_EQ(result, 0);
  doc = Output();
  ASSERT_EQ(doc.error, "");
  EXPECT_NE(doc.pages[0].ops[1].op, 239);
  // The ordinary special remains on its own page, now the second, and comes after the push (141)
  // that wraps the page's contents.
  EXPECT_EQ(doc.pages[1].ops[1].op, 141);
  EXPECT_EQ(doc.pages[1].ops[2].op, 239);
}

TEST_F(DVIDVITest, ProgressShowsInputPageNumbers) {
  Write(Document(Counts(3)));
  Run({"-r"});
  ASSERT_EQ(result, 0);
  // The numbers follow the order in which pages are written, so a reversed run counts down. With
  // -q no bracket appears at all; the terminal is cleared in between so that the first run's text
  // cannot be found again.
  EXPECT_NE(TestUtil::TerminalText().find("[3] [2] [1] "), std::string::npos);
  TestUtil::ClearTerminal();
  Run({"-q"});
  EXPECT_EQ(TestUtil::TerminalText().find('['), std::string::npos);
}

struct ErrorCase {
  std::vector<std::string> options;
  std::string message;
  int32_t result;
};

// Result 2 stands for options that cannot be used, and result 1 for options that are well formed
// but select nothing in this document: it has four pages, so "-f 5" finds none, and no \count0 is
// 9. In the case with 32 commas, the commas separate 33 specifications, all of them empty.
TEST_F(DVIDVITest, OptionErrors) {
  Write(Document(Counts(4), {}, 1000));
  std::string usage = "The legal options are:";
  const ErrorCase cases[] = {
      {{"-z"}, "! Unknown option.", 2},
      {{"-?"}, usage, 2},
      {{"-f", "x"}, "! Bad first page option (-f).", 2},
      {{"-l", "@"}, "! Bad last page option (-l).", 2},
      {{"-n", "many"}, "! Bad number of pages option (-n).", 2},
      {{"-i", "1;2"}, "! Bad page range option (-i).", 2},
      {{"-x", "1..2x"}, "! Bad page range option (-x).", 2},
      {{"-i", "x"}, usage, 2},
      {{"-i", "99999999999"}, "! Arithmetic overflow in parameter.", 2},
      {{"-m", "40:0"}, "! Modulo must lie between 1 and 32.", 2},
      {{"-m", "0:0"}, "! Modulo must lie between 1 and 32.", 2},
      {{"-m", "0,1:2"}, usage, 2},
      {{"-m", "2:0(1in)"}, usage, 2},
      {{"-m", "2:0(1in,2xx)"}, usage, 2},
      {{"-m", "2:a"}, usage, 2},
      {{"-m", "1:0(300000in,0)"}, "! Arithmetic overflow in parameter.", 2},
      {{"-m", "1:" + std::string(32, ',')}, "! Too many page specifications.", 2},
      {{"-m", "2:"}, "! No pages.", 1},
      {{"-f", "5"}, "! No pages.", 1},
      {{"-i", "@9"}, "! Page specified not found.", 1},
      {{"-a", "-b", "-c", "-d", "-e", "-g", "-h", "-j"}, "! Too many options.", 2},
  };
  for (const ErrorCase& c : cases) {
    std::string label;
    for (const auto& w : c.options) label += w + " ";
    SCOPED_TRACE(label);
    // The message is looked for anywhere in the terminal text, so text from an earlier case must
    // be gone first.
    TestUtil::ClearTerminal();
    Run(c.options);
    EXPECT_EQ(result, c.result);
    EXPECT_NE(TestUtil::TerminalText().find(c.message), std::string::npos)
        << TestUtil::TerminalText();
  }
}

TEST_F(DVIDVITest, FileNameErrors) {
  Write(Document(Counts(1)));
  // A file that cannot be opened is a failure (1), not bad options (2):
  // the Tools menu asks for options again only after 2.
  struct {
    std::vector<std::string> words;
    std::string message;
    int32_t result;
  } cases[] = {
      {{In()}, "! BUG - Not enough options.", 2},
      {{"-q", In()}, "! No output file specified.", 2},
      {{"-q", "-r"}, "! No input file specified.", 2},
      {{tmp.File("missing"), Out()}, "! Can't open input file.", 1},
      {{In(), tmp.File("no/such/folder/out")},
       "! Can't open output file " + tmp.File("no/such/folder/out") + ".dvi (No such file or directory).", 1},
      {{In(), Out(), tmp.File("third")}, "The legal options are:", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TestUtil::ClearTerminal();
    // The words already hold the file names a case needs, so none are added; the number of names
    // given is part of what is tested.
    Run(c.words, false);
    EXPECT_EQ(result, c.result);
    EXPECT_NE(TestUtil::TerminalText().find(c.message), std::string::npos)
        << TestUtil::TerminalText();
  }
}

// A write that fails (here a size limit, as a full disk) ends the run
// with one message that names the file and the reason; the earlier
// output stays and no temporary file is left.
TEST_F(DVIDVITest, AFailedWriteNamesTheFileOnce) {
  // Eight pages are far more than the limit of 100 bytes allows, since a bop command alone takes
  // 45.
  Write(Document(Counts(8)));
  TestUtil::WriteFile(Out(), "earlier");
  int status = TestUtil::RunWithFileSizeLimit(100, [&] {
    TestUtil::ClearTerminal();
    Platform::ClearDialogHistory();
    Run({});
    const std::string t = TestUtil::TerminalText();
    const std::string said = "! Could not write " + Out() + " (File too large).\n";
    // The first and the last place where the message occurs must be the same, which means that it
    // was printed exactly once.
    const bool once = t.find(said) != std::string::npos && t.find(said) == t.rfind(said);
    if (!once) std::fprintf(stderr, "%s", t.c_str());
    // The checks are folded into a status code, 0 or 2, that is compared outside. The dialog
    // history must be empty too, so the failure is reported on the terminal and not in a dialog as
    // well.
    return result == 1 && once && Platform::DialogHistory().empty() ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TestUtil::ReadFile(Out()), "earlier");
  // Two entries are in.dvi and the earlier out.dvi; a temporary file left behind would make a
  // third.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 2);
}

TEST_F(DVIDVITest, NamesWithoutExtensionGetDvi) {
  Write(Document(Counts(2)));
  Run({tmp.File("in"), tmp.File("sub.d/out")}, false);
  EXPECT_EQ(result, 1);  // the folder sub.d does not exist
  // The input name is given without its extension too, so this run succeeds only if both names are
  // completed.
  Run({tmp.File("in"), tmp.File("new")}, false);
  ASSERT_EQ(result, 0) << TestUtil::TerminalText();
  EXPECT_TRUE(TestUtil::Exists(tmp.File("new.dvi")));
  // A "." that starts a bare name is no extension.
  KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
  Run({"in", ".hidden"}, false);
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(TestUtil::Exists(tmp.File(".hidden.dvi")));
}

TEST_F(DVIDVITest, BadInputFiles) {
  // Builds a valid document of one page and lets `change` alter the builder just before the end is
  // written, so the rest of the file stays in order.
  auto withPostamble = [](const std::function<void(DviBuilder&)>& change) {
    DviBuilder d;
    d.DefineFont(0, "cmr10");
    d.Bop(1);
    d.Font(0);
    d.Byte('a');
    d.Eop();
    change(d);
    return d.Finish();
  };
  // Each case is caught at a different point: a file of 4 bytes, 40 zero bytes without a proper
  // ending, an unexpected command among the postamble's fonts, a magnification of 0, and a
  // document without pages.
  struct {
    std::vector<uint8_t> bytes;
    std::string message;
  } cases[] = {
      {{247, 2, 1, 2}, "! dvi file too short."},
      {std::vector<uint8_t>(40, 0), "! Rather short dvi file, ain't it?"},
      {withPostamble([](DviBuilder& d) {
         d.postFonts.push_back({244, 0, 1});  // fnt_def2
       }),
       "! Only nop's and font def's allowed in postamble."},
      {DviBuilder(0).Finish(), "! Impossible magnification value."},
      {DviBuilder(1000).Finish(), "! Impossible page count value."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.message);
    TestUtil::ClearTerminal();
    Write(c.bytes);
    Run({});
    EXPECT_EQ(result, 1);
    EXPECT_NE(TestUtil::TerminalText().find(c.message), std::string::npos)
        << TestUtil::TerminalText();
  }

  // A postamble whose pointer leads nowhere, a num that TeX never writes,
  // a page chain that misses its bop, and a command that cannot be on a
  // page.
  std::vector<uint8_t> good = Document(Counts(3));
  // Works on a fresh copy of the good file, so each case has a single damaged spot. The new bytes
  // overwrite old ones and must fit inside the file.
  auto patch = [&](size_t at, std::vector<uint8_t> b) {
    std::vector<uint8_t> v = good;
    std::copy(b.begin(), b.end(), v.begin() + long(at));
    return v;
  };
  // At least four padding bytes end the file, so the identification byte, 2, is at size - 5 or
  // earlier; the loop walks back over the padding to it.
  size_t idAt = good.size() - 5;
  while (good[idAt] != 2) --idAt;
  // The four bytes before the identification byte give the postamble's position, highest byte
  // first.
  size_t post = (size_t(good[idAt - 4]) << 24) | (size_t(good[idAt - 3]) << 16) |
                (size_t(good[idAt - 2]) << 8) | good[idAt - 1];
  // The damage is placed by the layout of the postamble: the pointer to the last bop starts at
  // post + 1 and the numerator at post + 5. The byte at post - 1 is the end of the last page,
  // where 247, the command that starts a file, has no place.
  struct {
    std::vector<uint8_t> bytes;
    std::string message;
  } patched[] = {
      {patch(idAt - 4, {0x7f, 0, 0, 0}), "! dvi file malformed; impossible pointer."},
      {patch(post + 5, {0, 0, 0, 1}), "! Change this program to support non-TeX num/den values."},
      {patch(post + 1, {0, 0, 0, 20}), "! Missed a bop somehow."},
      {patch(post - 1, {247}), "! Lost sync dvi in file."},
  };
  for (auto& c : patched) {
    SCOPED_TRACE(c.message);
    TestUtil::ClearTerminal();
    Write(c.bytes);
    Run({"-q"});
    EXPECT_EQ(result, 1);
    EXPECT_NE(TestUtil::TerminalText().find(c.message), std::string::npos)
        << TestUtil::TerminalText();
  }
}

TEST_F(DVIDVITest, CancelEndsTheRunWithFailure) {
  Write(Document(Counts(3)));
  // Stands in for a user who cancels: when the program next handles events, the interrupted flag
  // is set. Clearing `nextcheck` and moving the clock on by a tick makes that check due.
  LowLevel::EventProc = [] { LowLevel::interrupted = true; };
  LowLevel::nextcheck = 0;
  Platform::AdvanceTicks(1);
  Run({"-q"});
  // The hook is global and outlives this test, so it is put back before the result is checked.
  LowLevel::EventProc = LowLevel::DoNothing;
  EXPECT_EQ(result, 1);
}

TEST_F(DVIDVITest, DamagedInputsNeverCrash) {
  std::vector<uint8_t> good = Document({3, 1, 4, 1, 5}, {1, 3}, 1000, "landscape");
  // The fixed seed gives the same damage in each run, so a failing trial number can be reproduced.
  std::mt19937 rng(20261214);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<uint8_t> bad = good;
    int changes = 1 + int(rng() % 4);
    // One to four bytes get random values. A position may be hit twice, or a byte may get the
    // value it had, so a trial can even leave the file intact; that is why result 0 is accepted
    // below.
    for (int k = 0; k < changes; ++k) bad[rng() % bad.size()] = uint8_t(rng());
    // Every fifth file is also cut to a random length, from 0 up to one byte less than the whole.
    if (trial % 5 == 0) bad.resize(rng() % bad.size());
    Write(bad);
    TestUtil::ClearTerminal();
    // Odd trials reverse the pages and even ones place them two-up with an offset. Cut files fall
    // on both kinds, as trials 0 and 5 show.
    Run({"-q", trial % 2 ? "-r" : "-m2:-1,0(1in,0)"});
    // Result 2 would blame the options, which are valid here; damage to the input may only end in
    // success or in a failed run.
    EXPECT_TRUE(result == 0 || result == 1) << trial;
  }
}

}  // namespace
