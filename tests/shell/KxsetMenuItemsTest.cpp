// Menu items of the typesetting application: Delete removes the chosen
// file (or all of the folder's), Save Text offers save_output's name, and
// the View menu's page, link and scale items are greyed where they cannot
// move.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "appshell/ShellCommon.h"
#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "platform/Fonts.h"
#include "platform/Frontend.h"
#include "platform/Windows.h"
#include "shell/Kxset.h"
#include "support/Config.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "support/ZevezaDizuv.h"
#include "tests/shell/KxsetFixture.h"
#include "tests/util/TestUtil.h"
#include "tex/TeX.h"
#include "viewer/DVItoMac.h"

namespace {

using KxsetTestHelpers::KxsetShellTest;

int32_t Choice(int16_t menu, int16_t item) { return (int32_t(menu) << 16) | item; }

int16_t ItemNamed(int16_t menu, const std::string& text) {
  const Platform::Menu* m = Platform::GetMenu(menu);
  for (size_t i = 0; m && i < m->items.size(); ++i)
    if (m->items[i].text == text) return int16_t(i + 1);
  return 0;
}

// "Do all files" in the TeX dialog typesets each TeX file of the folder
// in the order of their names; a folder without any says so.
TEST_F(KxsetShellTest, TeXFileDoesAllFilesOfAFolder) {
  Kxset::Initialize();
  EnterDocs();
  for (const char* name : {"b.tex", "a.tex", "c.dvi"}) Doc(name, "\\bye\n");
  std::string typeset;
  TeX::testmaincontrol = [&typeset] { typeset += Config::TeXname + " "; };
  Platform::FileDialogReply all;
  all.doAll = true;
  all.folder = docs.path();
  Platform::ScriptFileDialog(all);
  ShellCommon::DoMenuCommand(Kxset::shell, Choice(Kxset::kTeXMenu, Kxset::kTeXFileItem));
  EXPECT_EQ(typeset, "a.tex b.tex ");

  std::filesystem::create_directories(docs.File("empty"));
  all.folder = docs.File("empty");
  Platform::ScriptFileDialog(all);
  ShellCommon::DoMenuCommand(Kxset::shell, Choice(Kxset::kTeXMenu, Kxset::kTeXFileItem));
  EXPECT_EQ(typeset, "a.tex b.tex ");
  EXPECT_NE(TestUtil::TerminalText().find("No TeX files in current folder."), std::string::npos)
      << TestUtil::TerminalText();
}

// The Font menu offers only fonts that the terminal finds (on a screen
// also the installed monospaced families), and a font chosen there is the
// terminal's font from then on.
TEST_F(KxsetShellTest, TheFontMenuOffersFontsTheTerminalFinds) {
  for (const std::string& family : Platform::InstalledFamilies(true)) {
    int16_t number = 0;
    ZevezaDizuv::GetFontNumber(family, number);
    EXPECT_NE(number, 0) << family;
  }
  Kxset::Initialize();
  const int16_t fontMenu = Kxset::shell.menus.fontMenu;
  const int16_t count = ShellCommon::CountItems(fontMenu);
  ASSERT_GE(count, 2);
  for (int16_t item = 1; item <= count; ++item) {
    int16_t number = 0;
    ZevezaDizuv::GetFontNumber(ShellCommon::ItemText(fontMenu, item), number);
    EXPECT_NE(number, 0) << ShellCommon::ItemText(fontMenu, item);
  }
  ShellCommon::DoMenuCommand(Kxset::shell, Choice(fontMenu, count));
  int16_t last = 0;
  ZevezaDizuv::GetFontNumber(ShellCommon::ItemText(fontMenu, count), last);
  EXPECT_EQ(TermIO::View().textfont, last);
}

// On a screen the Font menu offers just the monospaced families the
// system has, and the default font, a classic name, ticks the installed
// family it is drawn with.
class AtTheScreen : public Platform::Frontend {
 public:
  bool QuitsAfterDocuments() const override { return false; }
};

TEST_F(KxsetShellTest, OnAScreenTheFontMenuOffersOnlyInstalledFamilies) {
  const std::vector<std::string> installed = Platform::InstalledFamilies(true);
  const std::string standIn = Platform::StandInFamily("Monaco");
  ASSERT_NE(std::find(installed.begin(), installed.end(), standIn), installed.end()) << standIn;
  AtTheScreen screen;
  Platform::SetFrontend(&screen);
  Kxset::Initialize();
  const int16_t fontMenu = Kxset::shell.menus.fontMenu;
  std::vector<std::string> offered;
  for (int16_t item = 1; item <= ShellCommon::CountItems(fontMenu); ++item)
    offered.push_back(ShellCommon::ItemText(fontMenu, item));
  EXPECT_EQ(offered, installed);
  EXPECT_EQ(ItemNamed(fontMenu, "Monaco"), 0);
  EXPECT_EQ(ItemNamed(fontMenu, "Courier"), 0);
  ASSERT_GT(Kxset::shell.currfont, 0);
  EXPECT_EQ(ShellCommon::ItemText(fontMenu, Kxset::shell.currfont), standIn);
  EXPECT_NE(Platform::GetMenu(fontMenu)->items[size_t(Kxset::shell.currfont - 1)].mark, 0);

  // A console run afterwards leaves the font the screen run had as it is.
  Platform::SetFrontend(nullptr);
  ShellCommon::BuildMenus(Kxset::shell);
  ShellCommon::TickStartItems(Kxset::shell);
  EXPECT_EQ(ShellCommon::ItemText(fontMenu, Kxset::shell.currfont), standIn);
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(Kxset::shell.fontPref), standIn);
  Prefs::ClosePrefs();
}

TEST_F(KxsetShellTest, DeleteRemovesTheChosenFileOrAllOfTheFolders) {
  Kxset::Initialize();
  EnterDocs();
  for (const char* name : {"a.log", "b.log", "c.LOG", "keep.tex"}) Doc(name, "x");
  const int16_t deleteMenu = Kxset::shell.menus.deleteMenu;
  const int16_t logItem = ItemNamed(deleteMenu, ".log");
  ASSERT_GT(logItem, 0);

  Platform::FileDialogReply one;
  one.chosen = true;
  one.path = docs.File("a.log");
  Platform::ScriptFileDialog(one);
  TermIO::WriteString("what an earlier task wrote");
  TermIO::WriteLn();
  ShellCommon::DoMenuCommand(Kxset::shell, Choice(deleteMenu, logItem));
  EXPECT_FALSE(TestUtil::Exists(docs.File("a.log")));
  EXPECT_TRUE(TestUtil::Exists(docs.File("b.log")));
  // The terminal was cleared first.
  EXPECT_EQ(TestUtil::TerminalText().find("earlier task"), std::string::npos) << TestUtil::TerminalText();
  EXPECT_NE(TestUtil::TerminalText().find("Deleted file: a.log\n"), std::string::npos)
      << TestUtil::TerminalText();

  Platform::FileDialogReply all;
  all.chosen = all.doAll = true;
  all.folder = docs.path();
  all.path = docs.File("b.log");
  Platform::ScriptFileDialog(all);
  ShellCommon::DoMenuCommand(Kxset::shell, Choice(deleteMenu, logItem));
  EXPECT_FALSE(TestUtil::Exists(docs.File("b.log")));
  EXPECT_FALSE(TestUtil::Exists(docs.File("c.LOG")));
  EXPECT_TRUE(TestUtil::Exists(docs.File("keep.tex")));

  // A cancelled dialog deletes nothing.
  Platform::ScriptFileDialog({});
  ShellCommon::DoMenuCommand(Kxset::shell, Choice(deleteMenu, logItem));
  EXPECT_TRUE(TestUtil::Exists(docs.File("keep.tex")));

  // Esc typed meanwhile stops the deleting of all files.
  for (const char* name : {"d.log", "e.log"}) Doc(name, "x");
  all.path = docs.File("d.log");
  Platform::ScriptFileDialog(all);
  Platform::PostKey(Platform::kEscapeChar);
  Platform::AdvanceTicks(1);  // a check asked for at once is due
  ShellCommon::DoMenuCommand(Kxset::shell, Choice(deleteMenu, logItem));
  EXPECT_TRUE(TestUtil::Exists(docs.File("d.log")));
  EXPECT_TRUE(TestUtil::Exists(docs.File("e.log")));
}

// Answers the save dialog with a file and keeps the name it offered.
class SaveDialog : public Platform::Frontend {
 public:
  std::string offered, answer;
  Platform::FileDialogReply AnswerFileDialog(const Platform::FileDialogRequest& r) override {
    offered = r.defaultName;
    Platform::FileDialogReply reply;
    reply.chosen = true;
    reply.path = answer;
    return reply;
  }
};

TEST_F(KxsetShellTest, SaveTextOffersTheSaveOutputName) {
  Kxset::Initialize();
  EnterDocs();
  Config::kxname = "session.txt";
  TermIO::WriteString("Some terminal text.");
  TermIO::WriteLn();
  SaveDialog dialog;
  dialog.answer = docs.File("other.txt");
  Platform::SetFrontend(&dialog);
  ShellCommon::DoMenuCommand(Kxset::shell, Choice(Kxset::kFileMenu, Kxset::kSaveTextItem));
  EXPECT_EQ(dialog.offered, "session.txt");
  EXPECT_EQ(Config::kxname, "other.txt");
  EXPECT_NE(TestUtil::ReadFile(docs.File("other.txt")).find("Some terminal text."),
            std::string::npos);
  // The name chosen is offered the next time.
  ShellCommon::DoMenuCommand(Kxset::shell, Choice(Kxset::kFileMenu, Kxset::kSaveTextItem));
  EXPECT_EQ(dialog.offered, "other.txt");
}

TEST_F(KxsetShellTest, TheViewMenuGreysWhatCannotMove) {
  Kxset::Initialize();
  EnterDocs();
  Doc("pages.tex", "One.\\vfill\\eject Two.\\vfill\\eject Three.\\bye\n");
  Config::TeXname = "pages.tex";
  Config::TeXvol = docVol;
  Config::TeXdirid = docDir;
  Kxset::TypesetTeXFile(Kxset::kTeXCurrentItem);
  ASSERT_EQ(Config::DVIname, "pages.dvi") << TestUtil::TerminalText();
  Kxset::DoView(Kxset::kViewCurrentItem);
  ASSERT_TRUE(Kxset::ViewInFront());

  using namespace Kxset;
  auto enabled = [](int16_t item) {
    Kxset::UpdateMenus();
    return Platform::MenuItemEnabled(kViewMenu, item);
  };
  // Page 1 of 3, no links followed.
  EXPECT_FALSE(enabled(kPrevPageItem));
  EXPECT_TRUE(enabled(kNextPageItem));
  EXPECT_TRUE(enabled(kGoToPageItem));
  EXPECT_FALSE(enabled(kBackLinkItem));
  EXPECT_FALSE(enabled(kForwardLinkItem));
  EXPECT_TRUE(enabled(kSaveDefaultViewItem));
  DoView(kNextPageItem);
  EXPECT_TRUE(enabled(kPrevPageItem));
  EXPECT_TRUE(enabled(kNextPageItem));
  DoView(kNextPageItem);
  EXPECT_TRUE(enabled(kPrevPageItem));
  EXPECT_FALSE(enabled(kNextPageItem));

  // The scale items: none moves beyond its end.
  DoView(kActualSizeItem);
  EXPECT_FALSE(enabled(kActualSizeItem));
  DoView(kFullViewItem);
  EXPECT_FALSE(enabled(kFullViewItem));
  EXPECT_FALSE(enabled(kZoomOutItem));
  EXPECT_TRUE(enabled(kZoomInItem));
  for (int k = 0; k < 64 && enabled(kZoomInItem); ++k) DoView(kZoomInItem);
  EXPECT_FALSE(enabled(kZoomInItem));
  EXPECT_TRUE(enabled(kZoomOutItem));
  DoView(kDefaultViewItem);
  EXPECT_FALSE(enabled(kDefaultViewItem));

  // With the terminal in front they are all greyed.
  ShowViewOrKxset();
  ASSERT_FALSE(ViewInFront());
  for (int16_t item : {kNextPageItem, kPrevPageItem, kZoomInItem, kSaveDefaultViewItem})
    EXPECT_FALSE(enabled(item)) << item;
  CloseView();
}

// A Config item read while the View window is in front closes the
// window first and shows the same page again afterwards; a reading that
// fails leaves it closed, and a cancelled Load leaves it as it was.
TEST_F(KxsetShellTest, ReadingAConfigurationShowsTheViewedPageAgain) {
  using namespace Kxset;
  Initialize();
  EnterDocs();
  Doc("pages.tex", "One.\\vfill\\eject Two.\\vfill\\eject Three.\\bye\n");
  Config::TeXname = "pages.tex";
  Config::TeXvol = docVol;
  Config::TeXdirid = docDir;
  TypesetTeXFile(kTeXCurrentItem);
  ASSERT_EQ(Config::DVIname, "pages.dvi") << TestUtil::TerminalText();
  DoView(kViewCurrentItem);
  DoView(kNextPageItem);
  ASSERT_TRUE(ViewInFront());
  ASSERT_EQ(DVItoMac::ShownPage(*ShownView()), 2);
  const int32_t defaultItem = Choice(kConfigMenu, shell.menus.defaultConfigItem);

  ShellCommon::DoMenuCommand(shell, defaultItem);
  ASSERT_TRUE(ViewInFront()) << TestUtil::TerminalText();
  EXPECT_EQ(DVItoMac::ShownPage(*ShownView()), 2);

  Platform::ScriptFileDialog({});
  ShellCommon::DoMenuCommand(shell, Choice(kConfigMenu, shell.menus.loadConfigItem));
  ASSERT_TRUE(ViewInFront());
  EXPECT_EQ(DVItoMac::ShownPage(*ShownView()), 2);

  std::filesystem::rename(app.File("TeX/Configs/Default"), app.File("TeX/Configs/Gone"));
  ShellCommon::DoMenuCommand(shell, defaultItem);
  EXPECT_FALSE(ViewOpen());
  std::filesystem::rename(app.File("TeX/Configs/Gone"), app.File("TeX/Configs/Default"));
}

}  // namespace
