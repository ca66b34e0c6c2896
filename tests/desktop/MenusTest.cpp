// The menu bar built from the platform's menu model.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "platform/desktop/QtMenus.h"
#include "tests/desktop/DesktopTestUtil.h"

namespace {

using namespace Platform;

class QtMenusTest : public DesktopTest::QtTest {
 protected:
  void SetUp() override {
    QtTest::SetUp();
    InsertMenu(1, "Apple").items = {{"About Kx\xC9"}};
    Menu& file = InsertMenu(2, "File");
    file.items = {{"Open\xC9", true, 0, 'O'}, {"-", false}, {"Save & Quit", false}};
    Menu& edit = InsertMenu(3, "Edit");
    edit.items = {{"Auto Clear", true, 18}, {"Font", true, 0, 0, 9}};
    InsertMenu(9, "Font").items = {{"Courier"}, {"Monaco", true, 18}};
  }

  QList<QAction*> Actions(QMenuBar& bar, int menu) {
    return bar.actions().at(menu)->menu()->actions();
  }
};

TEST_F(QtMenusTest, BarShowsTitlesItemsAndTheirState) {
  QMenuBar bar;
  QtMenus::Build(bar, MenuBar(), "Kxft");
  // The application menu takes the program's name; Font is a submenu only.
  QStringList titles;
  for (QAction* a : bar.actions()) titles << a->text();
  EXPECT_EQ(titles, QStringList({"&Kxft", "&File", "&Edit"}));

  auto file = Actions(bar, 1);
  ASSERT_EQ(file.size(), 3);
  EXPECT_EQ(file[0]->text(), QString::fromUtf8("&Open\u2026\tCtrl+O"));
  EXPECT_TRUE(file[0]->isEnabled());
  EXPECT_TRUE(file[1]->isSeparator());
  EXPECT_EQ(file[2]->text(), "&Save && Quit");  // an ampersand of the text is no mnemonic
  EXPECT_EQ(QtMenus::WithoutMnemonic(file[2]->text()), "Save & Quit");
  EXPECT_FALSE(file[2]->isEnabled());

  auto edit = Actions(bar, 2);
  ASSERT_EQ(edit.size(), 2);
  EXPECT_TRUE(edit[0]->isChecked());
  ASSERT_NE(edit[1]->menu(), nullptr);
  auto fonts = edit[1]->menu()->actions();
  ASSERT_EQ(fonts.size(), 2);
  EXPECT_FALSE(fonts[0]->isChecked());
  EXPECT_TRUE(fonts[1]->isChecked());
}

// Each title and each item of a menu takes a letter of its own, a word's
// first letter where one is free, so that Alt+letter and a letter in an
// open menu reach every one.
TEST_F(QtMenusTest, MnemonicsAreDistinctLettersWordInitialsFirst) {
  GetMenu(2)->items = {{"Print DVI File"}, {"Print Recent"}, {"Page Setup"}, {"P"}, {"Quit"}};
  InsertMenu(4, "Fonts");
  InsertMenu(5, "!!");
  QMenuBar bar;
  QtMenus::Build(bar, MenuBar(), "Kxft");
  QStringList titles;
  for (QAction* a : bar.actions()) titles << a->text();
  // "Fonts" finds F taken by File and K by the program's menu: its o.
  EXPECT_EQ(titles, QStringList({"&Kxft", "&File", "&Edit", "F&onts", "!!"}));
  QStringList items;
  for (QAction* a : Actions(bar, 1)) items << a->text();
  EXPECT_EQ(items, QStringList({"&Print DVI File", "Print &Recent", "Page &Setup", "P", "&Quit"}));
}

TEST_F(QtMenusTest, ChoosingAnItemPostsTheChoiceMenuSelectAnswers) {
  QMenuBar bar;
  QtMenus::Build(bar, MenuBar(), "Kxft");
  // Monaco, item 2 of the Font menu (id 9), inside Edit.
  Actions(bar, 2)[1]->menu()->actions()[1]->trigger();
  EventRecord ev;
  ASSERT_TRUE(GetNextEvent(everyEvent, ev));
  EXPECT_TRUE(InMenuBar(ev));
  EXPECT_EQ(MenuSelect(ev), (9 << 16) | 2);
  // A choice of an item the model has disabled since is refused.
  Actions(bar, 1)[0]->trigger();
  DisableMenuItem(2, 1);
  ASSERT_TRUE(GetNextEvent(everyEvent, ev));
  EXPECT_EQ(MenuSelect(ev), 0);
}

TEST_F(QtMenusTest, SignatureFollowsEveryShownChange) {
  std::string before = QtMenus::Signature(MenuBar());
  DisableMenuItem(2, 1);
  std::string disabled = QtMenus::Signature(MenuBar());
  EXPECT_NE(before, disabled);
  GetMenu(3)->items[0].mark = 0;
  EXPECT_NE(QtMenus::Signature(MenuBar()), disabled);
  EnableMenuItem(2, 1);
  GetMenu(3)->items[0].mark = 18;
  EXPECT_EQ(QtMenus::Signature(MenuBar()), before);
  GetMenu(2)->items.push_back({"Close"});
  EXPECT_NE(QtMenus::Signature(MenuBar()), before);
}

// An item whose key does something else while Alt is held shows the key
// with Alt, and the bar is rebuilt when that changes.
TEST_F(QtMenusTest, AnItemThatChangesWithAltShowsTheKeyWithAlt) {
  std::string before = QtMenus::Signature(MenuBar());
  GetMenu(2)->items[0].withOption = true;
  EXPECT_NE(QtMenus::Signature(MenuBar()), before);
  QMenuBar bar;
  QtMenus::Build(bar, MenuBar(), "Kxft");
  EXPECT_EQ(Actions(bar, 1)[0]->text(), QString::fromUtf8("&Open\u2026\tCtrl+Alt+O"));
}

TEST_F(QtMenusTest, SubmenusThatLoopStopAtADepth) {
  GetMenu(9)->items[0].submenu = 3;  // Font -> Edit -> Font ...
  QMenuBar bar;
  QtMenus::Build(bar, MenuBar(), "Kx");
  EXPECT_EQ(bar.actions().size(), 2);  // Edit and Font are both submenus now
}

}  // namespace
