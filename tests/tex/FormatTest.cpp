// Format files: dumped by INITEX, loaded by the runs that name them.
#include <gtest/gtest.h>

#include "platform/FileDialogs.h"
#include "support/Config.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeX.h"
#include "tex/TeXFMT.h"
#include "tex/TeXProcs.h"

namespace {

using namespace TeXGlobals;
using TeXTest::TeXRunTest;

class FormatTest : public TeXRunTest {
 protected:
  void TearDown() override {
    Platform::ClearScriptedFileDialogs();
    TeXRunTest::TearDown();
  }
  // An INITEX run that defines what the line says and dumps test.fmt.
  std::string Dump(const std::string& line, int extrastrings = 0) {
    Platform::FileDialogReply reply;
    reply.chosen = true;
    reply.path = dir.File("test.fmt");
    Platform::ScriptFileDialog(reply);
    return RunINITEX({line + "\\end"}, [extrastrings] {
      TeXTest::TypesetTokens();
      for (int k = 0; k < extrastrings; ++k) {
        TeXProcs::appendchar('x');
        TeXProcs::makestring();
      }
      TeXProcs::openlogfile();
      TeXFMT::storefmtfile();
    });
  }
  std::string Run(const std::string& file, const std::string& format) {
    TestUtil::ClearTerminal();
    TeX::RunTeX(file, format);
    return TestUtil::TerminalText();
  }
};

TEST_F(FormatTest, ADumpedFormatIsLoadedByALaterRun) {
  std::string out = Dump("\\def\\a{\\end}");
  EXPECT_NE(out.find("Beginning to dump on file test.fmt\n (preloaded format=texput "),
            std::string::npos)
      << out;
  ASSERT_TRUE(TestUtil::Exists(dir.File("test.fmt")));
  TestUtil::WriteFile(dir.File("story.tex"), "\\a\n");
  out = Run("story", "test");
  EXPECT_NE(out.find("**&test story\n(story.tex )\nNo pages of output.\n"
                     "Transcript written on story.log.\n"),
            std::string::npos)
      << out;
  std::string log = TestUtil::ReadFile(dir.File("story.log"));
  EXPECT_EQ(log.rfind("This is TeX, Version 3.14159 (preloaded format=texput ", 0), 0u) << log;
}

TEST_F(FormatTest, MissingAndMismatchedFormats) {
  std::string out = Run("story", "none");
  EXPECT_NE(out.find("Sorry, I can't find the format file: none.fmt\nMemory allocated: "),
            std::string::npos)
      << out;
  EXPECT_FALSE(TestUtil::Exists(dir.File("story.log")));
  Dump("", 1300);
  Config::hashsize = TestSizes().hashsize + 1;
  out = Run("story", "test");
  EXPECT_NE(out.find("Fatal format file error; I'm stymied.\n"
                     "Rebuild the format file or use a different config file.\n"),
            std::string::npos)
      << out;
  Config::hashsize = TestSizes().hashsize;
  Config::maxstrings = 1300;
  out = Run("story", "test");
  EXPECT_NE(out.find("! Increase max_strings.\nFatal format file error; I'm stymied.\n"),
            std::string::npos)
      << out;
}

TEST_F(FormatTest, FormatNamesAreCutToThirtyTwoCharacters) {
  std::string out = Run("story", std::string(40, 'n'));
  EXPECT_NE(out.find("Sorry, I can't find the format file: " + std::string(32, 'n') + "\n"),
            std::string::npos)
      << out;
  out = Run("story", std::string(30, 'n'));
  EXPECT_NE(out.find("Sorry, I can't find the format file: " + std::string(30, 'n') + ".f\n"),
            std::string::npos)
      << out;
}

}  // namespace
