// The Tools menu: the input each item works on, the converter reached
// from the menu and from drop-list options, and what is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "postscript/DVItoPS.h"
#include "shell/Kxset.h"
#include "shell/RecentDocs.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "tests/shell/KxsetFixture.h"
#include "tests/util/TestUtil.h"

namespace {

using KxsetTestHelpers::KxsetShellTest;

class KxsetToolsTest : public KxsetShellTest {
 protected:
  void SetUp() override {
    KxsetShellTest::SetUp();
    if (IsSkipped()) return;
    // Fonts are not made during the tests.
    WriteDefault("dvips_options = -q");
    Kxset::Initialize();
    EnterDocs();
  }
  // Typesets a one-page document of two rules into NAME.dvi and makes it
  // the current DVI file.
  void MakeDVI(const std::string& name) {
    Doc(name + ".tex",
        "\\footline={}\\noindent\\vrule width 1in height 1in\\par\n"
        "\\noindent\\vrule width 2in height 4pt depth 0pt\\bye\n");
    Config::TeXname = name + ".tex";
    Config::TeXvol = docVol;
    Config::TeXdirid = docDir;
    Kxset::TypesetTeXFile(Kxset::kTeXCurrentItem);
    ASSERT_TRUE(TestUtil::Exists(docs.File(name + ".dvi"))) << TermIO::Contents();
    Config::DVIname = name + ".dvi";
    Config::DVIvol = docVol;
    Config::DVIdirid = docDir;
    Config::PSname.clear();
    TermIO::ReallyClear();
    Platform::ClearDialogHistory();
  }
  static int ShownDialogs(int id) {
    int n = 0;
    for (const auto& d : Platform::DialogHistory()) n += d.id == id;
    return n;
  }
  static bool Says(const std::string& text) {
    return TermIO::Contents().find(text) != std::string::npos;
  }
};

// From the menu the options dialog is shown (its Save converts every
// page beside the DVI file); the PostScript file becomes current and is
// remembered among the recent documents.
TEST_F(KxsetToolsTest, TheConverterFromTheMenu) {
  MakeDVI("paper");
  Kxset::DoTools(Kxset::kDVIPSItem, true, "");
  EXPECT_FALSE(LowLevel::interrupted) << TermIO::Contents();
  EXPECT_EQ(ShownDialogs(DVItoPS::kOptionsDialog), 1);
  EXPECT_EQ(Config::PSname, "paper.ps");
  std::string ps = TestUtil::ReadFile(docs.File("paper.ps"));
  EXPECT_NE(ps.find("%%Pages: 1"), std::string::npos);
  const auto& paths = RecentDocs::PSPaths;
  EXPECT_NE(std::find(paths.begin(), paths.end(), RecentDocs::DocumentPath("paper.ps", docVol, docDir)),
            paths.end());
  // The menus the dialog disabled are back.
  EXPECT_TRUE(Platform::MenuItemEnabled(Kxset::kEditMenu, 0));
}

// Options of a drop-list task: none shows the dialog, "$c" converts with
// dvips_options, others stand in for dvips_options for that run only.
TEST_F(KxsetToolsTest, TheConverterFromADropListTask) {
  MakeDVI("paper");
  const struct {
    const char* options;
    int dialogs;
    const char* optionsLine;
  } cases[] = {{"", 1, "Options: -M0 -T21cm,29.7cm -q"},
               {"$C", 0, "Options: -M0 -T21cm,29.7cm -q"},
               {"-q -r", 0, "Options: -M0 -T21cm,29.7cm -q -r"}};
  for (const auto& c : cases) {
    TermIO::ReallyClear();
    Platform::ClearDialogHistory();
    Kxset::DoTools(Kxset::kDVIPSItem, false, c.options);
    EXPECT_FALSE(LowLevel::interrupted) << c.options << TermIO::Contents();
    EXPECT_EQ(ShownDialogs(DVItoPS::kOptionsDialog), c.dialogs) << c.options;
    EXPECT_TRUE(Says(c.optionsLine)) << c.options << "\n" << TermIO::Contents();
    EXPECT_EQ(Config::dvipsopts, "-q") << c.options;
    EXPECT_TRUE(TestUtil::Exists(docs.File("paper.ps"))) << c.options;
  }
}

// An option-click on Save asks where the file goes; a cancelled save
// dialog returns to the options dialog.
TEST_F(KxsetToolsTest, SaveAsPutsThePostScriptFileElsewhere) {
  MakeDVI("paper");
  TestUtil::TempDir elsewhere;
  Platform::EventRecord click;
  click.what = Platform::mouseDown;
  click.message = DVItoPS::kOptOK;
  click.modifiers = Platform::optionKey;
  Platform::PostEvent(click);
  Platform::PostEvent(click);
  Platform::ScriptFileDialog({});  // cancelled: the dialog goes on
  Platform::FileDialogReply reply;
  reply.chosen = true;
  reply.path = elsewhere.File("My Copy.ps");
  reply.folder = elsewhere.path();
  Platform::ScriptFileDialog(reply);
  Kxset::DoTools(Kxset::kDVIPSItem, true, "");
  EXPECT_FALSE(LowLevel::interrupted) << TermIO::Contents();
  EXPECT_TRUE(TestUtil::Exists(elsewhere.File("My Copy.ps"))) << TermIO::Contents();
  EXPECT_FALSE(TestUtil::Exists(docs.File("paper.ps")));
  EXPECT_EQ(Config::PSname, "My Copy.ps");
}

// Without a current DVI file on disk nothing runs; from the menu the
// file dialog asks for one and a cancel ends the item.
TEST_F(KxsetToolsTest, TheConverterNeedsADVIFile) {
  Config::DVIname = "gone.dvi";
  Config::DVIvol = docVol;
  Config::DVIdirid = docDir;
  Kxset::DoTools(Kxset::kDVIPSItem, false, "");
  ASSERT_FALSE(Platform::DialogHistory().empty());
  EXPECT_EQ(Platform::DialogHistory().back().params[0], "Current DVI file not found: ");
  EXPECT_EQ(Platform::DialogHistory().back().params[1], "gone.dvi");
  Config::DVIname.clear();
  Platform::ClearDialogHistory();
  Kxset::DoTools(Kxset::kDVIPSItem, true, "");
  EXPECT_EQ(ShownDialogs(DVItoPS::kOptionsDialog), 0);
  EXPECT_FALSE(Says("This is dvips"));
}

}  // namespace
