// Menu items named by text, as the console chooses them, and choices made
// in the menu bar.
#include <gtest/gtest.h>

#include "platform/Events.h"
#include "platform/Windows.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace Platform;

class MenusTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    ClearMenuBar();
    Menu& tools = InsertMenu(5, "Tools");
    for (const char* text : {"Run MakeTeXPK\xC9", "-", "Run GFtoPK\xC9", "Run GFtype..."})
      tools.items.push_back({text});
    InsertMenu(6, "Config").items.push_back({"Show"});
  }
  void TearDown() override { ClearMenuBar(); }
};

TEST_F(MenusTest, ItemsNamedByTextOrNumber) {
  struct Case {
    const char* title;
    const char* item;
    int32_t choice;
  } cases[] = {
      {"Tools", "Run GFtoPK", 5 << 16 | 3},       // without the ellipsis
      {"tools", "run gftopk\xC9", 5 << 16 | 3},   // any case, with it
      {"Tools", "Run GFtype", 5 << 16 | 4},       // three dots
      {"Tools", "Run GF", 0},                     // a beginning of two items
      {"Tools", "Run GFtoP", 5 << 16 | 3},        // of one item
      {"Tools", "4", 5 << 16 | 4},                // a number
      {"Tools", "2", 5 << 16 | 2},                // a separator too (disabled later)
      {"Tools", "5", 0},
      {"Tools", "Run GFtoPK and more", 0},
      {"Tools", "", 0},
      {"Tool", "Run GFtoPK", 0},
      {"Config", "show", 6 << 16 | 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindMenuChoice(c.title, c.item), c.choice) << c.title << "/" << c.item;
}

TEST_F(MenusTest, MenuBarChoiceIsTakenOnlyWhenEnabled) {
  PostMenuChoice(5, 3);
  PostMenuChoice(5, 4);
  DisableMenuItem(5, 4);
  EventRecord ev;
  ASSERT_TRUE(GetNextEvent(everyEvent, ev));
  ASSERT_TRUE(InMenuBar(ev));
  EXPECT_EQ(MenuSelect(ev), 5 << 16 | 3);
  ASSERT_TRUE(GetNextEvent(everyEvent, ev));
  EXPECT_EQ(MenuSelect(ev), 0);
  EventRecord click;
  click.what = mouseDown;
  click.message = 1;  // a window's content
  EXPECT_FALSE(InMenuBar(click));
}

}  // namespace
