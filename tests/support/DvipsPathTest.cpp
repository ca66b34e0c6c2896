/*
 * BuildDvipsPath joins a list of folders or file templates into one colon-separated path with
 * slashes. Its flag chooses between folders, which get a closing slash and an empty first element,
 * and templates, which get neither.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/FolderLists.h"
#include "support/TermIO.h"
#include "tests/support/ConfigTestUtil.h"

namespace {

using ConfigReader::StringList;

class DvipsPathTest : public ConfigTestUtil::ConfigTest {
 protected:
  void TearDown() override {
    // The switch is global, so it is put back before the next test expects a silent terminal.
    TermIO::debugmode = false;
    ConfigTest::TearDown();
  }
};

TEST_F(DvipsPathTest, FolderListsBecomeSlashPathsAfterAnEmptyFirstElement) {
  setenv("KXTESTFONTS", "/opt/fonts", 1);
  // Names in colon form and relative ones go under unxappdir, absolute ones stay, and the variable
  // is replaced by its value.
  StringList folders{{":TeX:Fonts:TFM:"}, {"/usr/share/x"}, {"$KXTESTFONTS/tfm"}, {"local/"}};
  std::string app = KxExtras::unxappdir;
  EXPECT_EQ(FolderLists::BuildDvipsPath(folders, false),
            ":" + app + "TeX/Fonts/TFM/:/usr/share/x/:/opt/fonts/tfm/:" + app + "local/");
  unsetenv("KXTESTFONTS");
  // An empty list gives no path at all, not a lone colon.
  EXPECT_EQ(FolderLists::BuildDvipsPath({}, false), "");
}

TEST_F(DvipsPathTest, TemplatesKeepBareNames) {
  StringList templates{{"%f.%dpk"}, {":TeX:Fonts:PK:%f.%dpk"}};
  EXPECT_EQ(FolderLists::BuildDvipsPath(templates, true),
            "%f.%dpk:" + KxExtras::unxappdir + "TeX/Fonts/PK/%f.%dpk");
}

TEST_F(DvipsPathTest, DebugModeShowsThePath) {
  FolderLists::BuildDvipsPath({{"/a"}}, false);
  EXPECT_EQ(Terminal(), "");
  TermIO::debugmode = true;
  FolderLists::BuildDvipsPath({{"/a"}}, false);
  EXPECT_EQ(Terminal(), "*** DVIPS PATH: :/a/\n");
}

}  // namespace
