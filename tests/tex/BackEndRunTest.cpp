// Whole INITEX runs through the back end: a paragraph broken into lines
// with its trace, pages built and shipped, \shipout with \special, and
// hyphenation from \patterns and \hyphenation, all from TeX source.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tex/BackEndTestUtil.h"
#include "tests/tex/TeXTestUtil.h"

namespace {

using namespace BackTest;

class BackEndRunTest : public TeXTest::TeXRunTest {
 protected:
  // Runs INITEX on story.tex made of the setup lines and `body`.
  std::string RunStory(const std::string& body) {
    std::filesystem::copy_file(TestUtil::BuildFixturePath("tbrm.tfm"), dir.File("tbrm.tfm"),
                               std::filesystem::copy_options::overwrite_existing);
    TestUtil::WriteFile(dir.File("story.tex"),
                        "\\catcode`\\{=1 \\catcode`\\}=2 \\catcode`\\#=6\n"
                        "\\font\\tbrm=tbrm \\tbrm \\hyphenchar\\tbrm=`-\n"
                        "\\hsize=40pt \\vsize=100pt \\maxdepth=2pt \\parindent=0pt\n"
                        "\\baselineskip=12pt \\topskip=10pt \\parfillskip=0pt plus 1fil\n"
                        "\\linepenalty=10 \\pretolerance=100 \\tolerance=200\n"
                        "\\lefthyphenmin=2 \\righthyphenmin=2\n" +
                            body + "\\end\n");
    std::string out = RunINITEX({"story"});
    log = TestUtil::ReadFile(dir.File("story.log"));
    bytes = TestUtil::ReadBytes(dir.File("story.dvi"));
    return out;
  }
  std::string log;
  std::vector<uint8_t> bytes;
};

TEST_F(BackEndRunTest, ParagraphIsTracedBrokenAndShipped) {
  std::string out = RunStory(
      "\\tracingparagraphs=1 \\count0=1 \\count2=5\n"
      "aa bb cc dd ee ff gg hh\\par\n");
  // The paragraph starts with its (empty) indentation box.
  EXPECT_NE(log.find(std::string("@firstpass\n[]\\tbrm aa bb cc \n") + kEightWordsTrace),
            std::string::npos)
      << log;
  EXPECT_NE(out.find("[1.0.5]"), std::string::npos) << out;
  DVIFile dvi = ReadDVI(bytes);
  ASSERT_TRUE(dvi.error.empty()) << dvi.error;
  ASSERT_EQ(dvi.bops.size(), 1u);
  // \topskip 10pt puts the first baseline at 10pt, then 12pt apart.
  std::vector<std::pair<int64_t, int64_t>> starts;
  for (const Placed& p : SetChars(dvi, 0))
    if (starts.empty() || starts.back().second != p.v) starts.push_back({p.h, p.v});
  EXPECT_EQ(starts, (std::vector<std::pair<int64_t, int64_t>>{
                        {0, 10 * pt}, {0, 22 * pt}, {0, 34 * pt}}));
  EXPECT_NE(out.find("Output written on story.dvi (1 page, "), std::string::npos) << out;
}

TEST_F(BackEndRunTest, ShipoutWithASpecialAndTwoPages) {
  std::string out = RunStory(
      "\\shipout\\vbox{\\special{hello}\\hbox{aa}}\n"
      "\\count0=2 aa\\par\n");
  DVIFile dvi = ReadDVI(bytes);
  ASSERT_TRUE(dvi.error.empty()) << dvi.error;
  EXPECT_EQ(dvi.bops.size(), 2u);
  bool special = false;
  for (const DVICommand& c : dvi.commands)
    if (c.op == 239 && c.text == "hello") special = true;
  EXPECT_TRUE(special);
  EXPECT_NE(out.find("[0] [2]"), std::string::npos) << out;
}

TEST_F(BackEndRunTest, HyphenationFromPatternsAndExceptions) {
  RunStory(
      "\\patterns{b1l}\\hyphenation{ta-ble}\n"
      "\\hsize=27.5pt \\pretolerance=-1\n"
      "xx table\\par\n");
  DVIFile dvi = ReadDVI(bytes);
  ASSERT_TRUE(dvi.error.empty()) << dvi.error;
  std::string first;
  int64_t v = -1;
  for (const Placed& p : SetChars(dvi, 0)) {
    if (v >= 0 && p.v != v) break;
    v = p.v;
    first += char(p.code);
  }
  EXPECT_EQ(first, "xxta-");
}

TEST_F(BackEndRunTest, OutputRoutineSeesMarksAndInsertions) {
  std::string out = RunStory(
      "\\count100=1000 \\dimen100=100pt \\skip100=3pt\n"
      "\\output={\\message{<\\topmark/\\firstmark/\\botmark>}"
      "\\message{\\the\\ht100}\\shipout\\box255 \\setbox0=\\box100}\n"
      "aa\\mark{x}\\insert100{\\hbox{bb}}\\par\n"
      "\\mark{y}\\penalty-10000\n");
  // The marks of the page and the insertion's 7.5pt in box 100.
  EXPECT_NE(out.find("</x/y>"), std::string::npos) << out;
  EXPECT_NE(out.find("7.5pt"), std::string::npos) << out;
  DVIFile dvi = ReadDVI(bytes);
  ASSERT_TRUE(dvi.error.empty()) << dvi.error;
  EXPECT_EQ(dvi.bops.size(), 1u);
}

}  // namespace
