#include <gtest/gtest.h>

#include "appshell/ShellEvents.h"
#include "platform/ConsoleFrontend.h"
#include "platform/Frontend.h"
#include "platform/Windows.h"
#include "shell/Kxset.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "tests/util/TestUtil.h"

namespace {

class KxsetHooksTest : public TestUtil::SupportTest {};

// A task disables the About item, every item of File to Config and the
// Help menu; the Apple menu's system items and the submenus stay.
TEST_F(KxsetHooksTest, DisablingMenusDuringWork) {
  Platform::ClearMenuBar();
  Kxset::shell = ShellCommon::Shell{};
  Kxset::DescribeShell(Kxset::shell);
  for (int16_t id : {1, 2, 3, 4, 5, 6, 7, 8, 20, 30}) {
    Platform::Menu& m = Platform::InsertMenu(id, "M" + std::to_string(id));
    m.items = {{"a"}, {"b"}};
  }
  ShellEvents::DisableMenus(Kxset::shell);
  const struct {
    int16_t menu;
    bool disabled;
  } cases[] = {{2, true}, {3, true}, {4, true}, {5, true}, {6, true},
               {7, true}, {8, true}, {20, false}, {30, false}};
  for (const auto& c : cases)
    for (int16_t item = 1; item <= 2; ++item)
      EXPECT_EQ(Platform::MenuItemEnabled(c.menu, item), !c.disabled) << c.menu << "/" << item;
  EXPECT_FALSE(Platform::MenuItemEnabled(1, 1));
  EXPECT_TRUE(Platform::MenuItemEnabled(1, 2));
  Platform::ClearMenuBar();
}

TEST_F(KxsetHooksTest, TypeAheadKeysDuringARun) {
  Kxset::oldviewch = 'V';
  Kxset::texpagech = 'T';
  Kxset::texagain = 0;
  Kxset::viewaftertex = false;
  auto key = [](char c) {
    Platform::PostKey(uint8_t(c), Platform::cmdKey);
    Kxset::CheckEvents();
  };
  key('T');
  key('T');
  key('T');
  EXPECT_EQ(Kxset::texagain, 2);  // never more than two
  key('-');
  key('T');
  EXPECT_EQ(Kxset::texagain, 0);
  key('V');
  EXPECT_TRUE(Kxset::viewaftertex);
  key('-');
  key('V');
  EXPECT_FALSE(Kxset::viewaftertex);
  EXPECT_FALSE(LowLevel::interrupted);
}

TEST_F(KxsetHooksTest, UnknownPreferencesVersionIsFatal) {
  EXPECT_EXIT(
      {
        Platform::SetFrontend(&Platform::ConsoleFrontend());
        Prefs::InitPrefs('5', Platform::FourCC("KXST"), LowLevel::DoNothing, LowLevel::DoNothing);
        Prefs::OpenPrefs();
        Prefs::PutPrefSTR(Prefs::kVersionItem, "Pref version", "9");
        Kxset::MyOldPrefs();
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "Unexpected version in preferences file!");
}

}  // namespace
