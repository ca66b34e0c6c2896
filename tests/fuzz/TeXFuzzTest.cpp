// The TeX engine fed damaged formats, sources and font metrics: each case
// ends with the run's own ending (a refused format, an error or the end of
// the job), never with a crash or a hang.
#include <gtest/gtest.h>

#include "platform/FileDialogs.h"
#include "tests/fuzz/Fuzz.h"
#include "tests/tex/FormatFixture.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeX.h"

namespace {

// Each test first proves that the undamaged input works, then overwrites one file per case and
// runs the engine again in the same process.
class TeXFuzz : public TeXTest::TeXRunTest {
 protected:
  void SetUp() override {
    TeXTest::TeXRunTest::SetUp();
    FormatFixture::WriteFiles(dir);
  }
  void TearDown() override {
    // Drops any scripted reply left unused, so that it cannot answer a dialog in a later test.
    Platform::ClearScriptedFileDialogs();
    TeXTest::TeXRunTest::TearDown();
  }
  // A run that ended: its log's last words or a refusal are on the
  // terminal, and nothing leaked.
  static void ExpectEnded(const std::string& out) {
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(out.find("leak"), std::string::npos) << out;
  }
  std::string Typeset(const std::string& file, const std::string& format) {
    // Clears the terminal text and term.lines first, so the returned text belongs to this run
    // alone.
    TestUtil::ClearTerminal();
    term.lines.clear();
    TeX::RunTeX(file, format);
    return TestUtil::TerminalText();
  }
};

TEST_F(TeXFuzz, DamagedFormatsAreRefusedOrLoaded) {
  Platform::FileDialogReply reply;
  reply.chosen = true;
  reply.path = dir.File("defs.fmt");
  // The reply has to be in place before the run, whose \dump gets the name of the format file from
  // it.
  Platform::ScriptFileDialog(reply);
  RunINITEX({"defs \\dump"});
  std::string fmt = TestUtil::ReadFile(dir.File("defs.fmt"));
  ASSERT_GT(fmt.size(), 800u);
  // The sound format must typeset the story without an error message; otherwise the damaged cases
  // would prove little.
  std::string out = Typeset("story", "defs");
  ASSERT_EQ(out.find("! "), std::string::npos) << out;
  Fuzz::ForEachCase(fmt, Fuzz::Mutator(301), Fuzz::Cases(), [&](const std::string& bad) {
    // Damage goes to a separate file, leaving defs.fmt sound.
    TestUtil::WriteFile(dir.File("bad.fmt"), bad);
    ExpectEnded(Typeset("story", "bad"));
  });
}

// Characters are drawn singly, so a repeated one such as p, which occurs twice, comes up twice as
// often.
const std::string kTeXAlphabet = "\\{}$#^_&%~ \n0123456789abxyzpardefhboxvskipcountglue()=-.@";

TEST_F(TeXFuzz, DamagedSourcesEndTheirRuns) {
  // Covers arithmetic, boxes, expansion and alignment before the story. \count1 goes from -7 to
  // -14 and \dimen0 from 2pt to 6pt, which then serves as the kern in the box. \scrollmode keeps
  // errors from stopping for an answer.
  std::string source =
      "\\scrollmode\n" + std::string(FormatFixture::kDefinitions) +
      "\\count1=-7 \\dimen0=2pt \\multiply\\dimen0 by 3 \\advance\\count1 by\\count1\n"
      "\\setbox1=\\hbox to 20pt{a\\hfil b\\kern\\dimen0}\\showbox1\n"
      "\\edef\\x{\\the\\count1 \\romannumeral 1984}\\show\\x\n"
      "\\halign{#\\tabskip 1pt&&#\\cr a&b\\cr\\noalign{\\kern2pt}ab&\\cr}\n" +
      FormatFixture::kStory;
  TestUtil::WriteFile(dir.File("doc.tex"), source);
  std::string out = RunINITEX({"doc"});
  ASSERT_NE(out.find("Output written on doc.dvi"), std::string::npos) << out;
  Fuzz::ForEachCase(source, Fuzz::Mutator(311, true, kTeXAlphabet), Fuzz::Cases(),
                    [&](const std::string& bad) {
                      // Overwrites the source on disk; the mutations still start from the sound
                      // copy in memory.
                      TestUtil::WriteFile(dir.File("doc.tex"), bad);
                      ExpectEnded(RunINITEX({"doc"}));
                    });
}

TEST_F(TeXFuzz, DamagedFontMetricsAreRefusedOrUsed) {
  std::string tfm = TestUtil::ReadFile(dir.File("tbrm.tfm"));
  std::string out = RunINITEX({"story"});
  ASSERT_NE(out.find("Output written on story.dvi"), std::string::npos) << out;
  Fuzz::ForEachCase(tfm, Fuzz::Mutator(321), Fuzz::Cases(), [&](const std::string& bad) {
    // The runs use INITEX without a dumped format, because a format would carry metrics already
    // loaded and the damaged file might go unread.
    TestUtil::WriteFile(dir.File("tbrm.tfm"), bad);
    ExpectEnded(RunINITEX({"story"}));
  });
}

}  // namespace
