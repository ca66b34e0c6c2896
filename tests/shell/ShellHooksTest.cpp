#include <gtest/gtest.h>

#include "appshell/ShellEvents.h"
#include "platform/ConsoleFrontend.h"
#include "platform/Frontend.h"
#include "platform/Windows.h"
#include "shell/Kxset.h"
#include "shell/Status.h"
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

// Work goes on while the user is in another program. Coming back, the
// status window (whose Cancel button alone counts) comes before the window
// left in front and is redrawn; the window in front is deactivated on the
// way out and activated on the way back.
TEST_F(KxsetHooksTest, ResumeBringsTheStatusWindowToTheFront) {
  static int updates;
  updates = 0;
  LowLevel::UpdateProc = [] {
    ++updates;
    ShellEvents::UpdateWindows([](Platform::EventRecord&) {});
  };
  Status::OpenStatus();
  Platform::WindowID other = Platform::NewWindow("Other", Platform::MakeRect(10, 40, 200, 200), 0);
  Platform::SelectWindow(other);
  ShellEvents::UpdateWindows([](Platform::EventRecord&) {});
  updates = 0;
  std::vector<std::pair<Platform::WindowID, bool>> activations;
  auto record = [&activations](Platform::EventRecord& ev) {
    if (ev.what == Platform::activateEvt)
      activations.emplace_back(Platform::WindowID(ev.message), ev.modifiers & Platform::activeFlag);
  };
  Platform::PostOsEvent(false);
  ShellEvents::CheckEvents(record);
  EXPECT_TRUE(LowLevel::background);
  Platform::PostOsEvent(true);
  ShellEvents::CheckEvents(record);
  EXPECT_FALSE(LowLevel::background);
  using Activation = std::pair<Platform::WindowID, bool>;
  EXPECT_EQ(activations, (std::vector<Activation>{{other, false}, {other, true}}));

  Platform::PostOsEvent(false);
  Kxset::CheckEvents();
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(Platform::FrontWindow(), other);  // nothing moves on the way out
  Platform::PostOsEvent(true);
  Kxset::CheckEvents();
  EXPECT_EQ(Platform::FrontWindow(), Status::statusWindow);
  EXPECT_EQ(updates, 1);
  Platform::EventRecord pending;
  EXPECT_FALSE(Platform::GetNextEvent(Platform::updateMask, pending));
  // Already in front, it stays and nothing more is drawn.
  Platform::PostOsEvent(true);
  Kxset::CheckEvents();
  EXPECT_EQ(updates, 1);
  Status::CloseStatus();
  Platform::DisposeWindow(other);
  LowLevel::UpdateProc = LowLevel::DoNothing;
}

// The main loop does the same for any shell: the front window is
// deactivated and activated again, and the shell's resume hook runs once
// on the way back.
TEST_F(KxsetHooksTest, TheMainLoopActivatesTheFrontWindowAndRunsTheResumeHook) {
  static ShellCommon::Shell s;
  static std::vector<std::pair<Platform::WindowID, bool>> activations;
  static int resumed;
  s = ShellCommon::Shell{};
  activations.clear();
  resumed = 0;
  s.procs.updateMenus = [] {};
  s.procs.serveWindow = [](Platform::EventRecord& ev) {
    if (ev.what == Platform::activateEvt)
      activations.emplace_back(Platform::WindowID(ev.message), ev.modifiers & Platform::activeFlag);
  };
  s.procs.resumed = [] {
    ++resumed;
    s.quit = true;
  };
  Platform::WindowID w = Platform::NewWindow("Front", Platform::MakeRect(10, 40, 200, 200), 0);
  Platform::SelectWindow(w);
  ShellEvents::UpdateWindows([](Platform::EventRecord&) {});
  Platform::PostOsEvent(false);
  Platform::PostOsEvent(true);
  ShellEvents::MainEventLoop(s);
  EXPECT_EQ(activations, (std::vector<std::pair<Platform::WindowID, bool>>{{w, false}, {w, true}}));
  EXPECT_EQ(resumed, 1);
  EXPECT_FALSE(LowLevel::background);
  Platform::DisposeWindow(w);
}

// A command key held down: the typesetting application repeats the menu
// command with each repeated key; a shell that does not take repeats
// chooses it once.
TEST_F(KxsetHooksTest, AHeldCommandKeyRepeatsOnlyWhereTheShellTakesRepeats) {
  static ShellCommon::Shell s;
  static int chosen;
  for (bool repeats : {true, false}) {
    Platform::ClearMenuBar();
    Platform::InsertMenu(2, "File").items = {{"Next", true, 0, 'N'}, {"Stop", true, 0, 'S'}};
    s = ShellCommon::Shell{};
    s.repeatCommandKeys = repeats;
    s.procs.updateMenus = [] {};
    s.procs.doOwnCommand = [](int16_t, int16_t item) {
      if (item == 1) ++chosen;
      if (item == 2) s.quit = true;
    };
    chosen = 0;
    Platform::PostKey('n', Platform::cmdKey);
    for (int k = 0; k < 2; ++k) {
      Platform::EventRecord held;
      held.what = Platform::autoKey;
      held.message = 'n';
      held.modifiers = Platform::cmdKey;
      Platform::PostEvent(held);
    }
    Platform::PostKey('s', Platform::cmdKey);
    ShellEvents::MainEventLoop(s);
    EXPECT_EQ(chosen, repeats ? 3 : 1) << repeats;
  }
  Platform::ClearMenuBar();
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
