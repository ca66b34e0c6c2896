// The menus of the font application: command keys from the
// configuration, the base items across reloads, the plain keys of the
// screen window, and choices made in the menu bar.
#include <gtest/gtest.h>

#include <string>

#include "appshell/ShellCommon.h"
#include "fontapp/Kxft.h"
#include "metafont/MFCallbacks.h"
#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "support/TermIO.h"
#include "tests/fontapp/KxftShellFixture.h"
#include "tests/util/TestUtil.h"

namespace {

using ShellCommon::ItemText;
using ShellCommon::ItemTicked;

using KxftMenusTest = KxftTest::ShellTest;

char KeyOf(int16_t menu, int16_t item) {
  return Platform::GetMenu(menu)->items[size_t(item - 1)].cmdKey;
}

std::string Warning(const std::string& reason, const std::string& entry) {
  return "*** WARNING ***\n" + reason + " in command_keys entry: " + entry + "\n";
}

// Each bad entry is reported and skipped; the good ones set their keys.
TEST_F(KxftMenusTest, CommandKeysFromTheConfiguration) {
  struct Bad {
    const char* entry;
    const char* reason;
  } bad[] = {
      {"Tools", "Missing data"},
      {"Window,1,w", "Unknown menu"},
      {"Tools,", "Missing item name/number"},
      {"Tools,,x", "Bad item number"},
      {"Tools,0,x", "Bad item number"},
      {"Tools,16,x", "Bad item number"},
      {"Tools,Nothing,x", "Unknown item name"},
      {"Tools,3,$100", "Bad hex number"},
      {"Tools,3,$4g", "Bad hex number"},
      {"Tools,3,ab", "Bad character"},
      {"Help,1,h", "Bad item number"},  // no Help menu without help_files
      {"Help,Intro,h", "Unknown item name"},
  };
  std::string keys = "command_keys";
  for (const Bad& b : bad) keys += std::string(" \"") + b.entry + "\"";
  keys +=
      " \"Tools,Run GFtoPK,g\" \"tools,run gfty,$41\" metafont,4,c mf,5,S File,Qu,q"
      " Edit,Font,f Tools,2,x Config,5,$1F Show,4";
  WriteApp("MF/Configs/Default", "base_files plain\n" + keys + "\n");
  uint32_t beeps = Platform::BeepCount();
  Kxft::Initialize();
  std::string text = TermIO::Contents();
  size_t at = 0;
  for (const Bad& b : bad) {
    size_t found = text.find(Warning(b.reason, b.entry), at);
    EXPECT_NE(found, std::string::npos) << b.entry << "\n" << text;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(Platform::BeepCount(), beeps + std::size(bad));
  EXPECT_EQ(KeyOf(Kxft::kToolsMenu, Kxft::kGFtoPKItem), 'G');
  EXPECT_EQ(KeyOf(Kxft::kToolsMenu, Kxft::kGFtypeItem), 'A');
  EXPECT_EQ(KeyOf(Kxft::kMFMenu, Kxft::kCloseScreenItem), 'C');
  EXPECT_EQ(Kxft::closech, 'c');
  EXPECT_EQ(Kxft::showch, 'S');
  EXPECT_EQ(KeyOf(Kxft::kEditMenu, 10), 0);   // carries the Font menu
  EXPECT_EQ(KeyOf(Kxft::kToolsMenu, 2), 0);   // a separator
  EXPECT_EQ(KeyOf(Kxft::kConfigMenu, 5), 0);  // a control code
  EXPECT_EQ(KeyOf(Kxft::kShowMenu, 4), 0);    // an empty key

  // A Help entry once the Help menu exists; a reload applies the new
  // list only.
  WriteApp("MF/Configs/Default", "help_files Intro.txt\ncommand_keys Help,Intro,h\n");
  TermIO::ReallyClear();
  Kxft::DoConfig(Kxft::shell.menus.defaultConfigItem);
  EXPECT_EQ(TermIO::Contents().find("WARNING"), std::string::npos) << TermIO::Contents();
  EXPECT_EQ(KeyOf(Kxft::kHelpMenu, 1), 'H');
  EXPECT_EQ(KeyOf(Kxft::kToolsMenu, Kxft::kGFtoPKItem), 0);
  EXPECT_EQ(Kxft::closech, 0);
}

// The configured key of MF item 4 closes the screen window without the
// command key, exactly as written; the key of item 5 switches windows.
TEST_F(KxftMenusTest, PlainKeysOfTheScreenWindow) {
  WriteApp("MF/Configs/Default", "command_keys Metafont,4,c Metafont,5,s\n");
  Kxft::Initialize();
  ASSERT_EQ(MFCallbacks::InitScreen(), 1);
  Platform::SelectWindow(TermIO::termWindow);
  Platform::PostKey('s');
  RunLoopUntilQuit();
  EXPECT_EQ(Platform::FrontWindow(), MFCallbacks::screenWindow);
  Platform::PostKey('C');
  RunLoopUntilQuit();
  EXPECT_NE(MFCallbacks::screenWindow, 0);
  Platform::SelectWindow(TermIO::termWindow);
  Platform::PostKey('c');
  RunLoopUntilQuit();
  EXPECT_EQ(MFCallbacks::screenWindow, 0);
}

// Reloading a configuration keeps the ticked base while it is listed,
// else ticks the first; without bases the default base is "plain".
TEST_F(KxftMenusTest, BaseItemsAcrossReloads) {
  Kxft::Initialize();
  EXPECT_TRUE(ItemTicked(Kxft::kMFMenu, Kxft::kFirstBaseItem));
  Kxft::DoMenuCommand((int32_t(Kxft::kMFMenu) << 16) | (Kxft::kFirstBaseItem + 1));
  EXPECT_EQ(Kxft::defbase, "cmbase");
  EXPECT_FALSE(ItemTicked(Kxft::kMFMenu, Kxft::kFirstBaseItem));

  WriteApp("MF/Configs/Default", "base_files CMBASE other\n");
  Kxft::DoConfig(Kxft::shell.menus.defaultConfigItem);
  EXPECT_EQ(ShellCommon::CountItems(Kxft::kMFMenu), Kxft::kFirstBaseItem + 1);
  EXPECT_TRUE(ItemTicked(Kxft::kMFMenu, Kxft::kFirstBaseItem));
  EXPECT_EQ(Kxft::defbase, "CMBASE");

  WriteApp("MF/Configs/Default", "base_files x y\n");
  Kxft::DoConfig(Kxft::shell.menus.defaultConfigItem);
  EXPECT_EQ(ItemText(Kxft::kMFMenu, Kxft::kFirstBaseItem + 1), "y");
  EXPECT_TRUE(ItemTicked(Kxft::kMFMenu, Kxft::kFirstBaseItem));
  EXPECT_EQ(Kxft::defbase, "x");

  WriteApp("MF/Configs/Default", "base_files\n");
  Kxft::DoConfig(Kxft::shell.menus.defaultConfigItem);
  EXPECT_EQ(ShellCommon::CountItems(Kxft::kMFMenu), Kxft::kINIMFItem);
  EXPECT_EQ(Kxft::defbase, "plain");

  // A file that cannot be read changes nothing.
  Kxft::DoConfig(Kxft::shell.menus.defaultConfigItem + 1);  // "fonts" is gone
  EXPECT_EQ(Kxft::defbase, "plain");
}

// A configuration file chosen in the Config menu's dialog is read from
// its folder and ticks no item; the terminal's text is saved to a chosen
// file.
TEST_F(KxftMenusTest, LoadConfigFileAndSaveText) {
  Kxft::Initialize();
  TestUtil::TempDir elsewhere;
  TestUtil::WriteFile(elsewhere.File("Mine"), "base_files mybase\nmain_memory 5000\n");
  Platform::FileDialogReply chosen;
  chosen.chosen = true;
  chosen.path = elsewhere.File("Mine");
  chosen.folder = elsewhere.path();
  Platform::ScriptFileDialog(chosen);
  Kxft::DoMenuCommand((int32_t(Kxft::kConfigMenu) << 16) | 3);
  EXPECT_EQ(KxftConfig::GetLong("main_memory"), 5000);
  EXPECT_EQ(ItemText(Kxft::kMFMenu, Kxft::kFirstBaseItem), "mybase");
  EXPECT_EQ(Kxft::defbase, "mybase");
  for (int16_t item = Kxft::shell.menus.defaultConfigItem;
       item <= Kxft::shell.menus.defaultConfigItem + Kxft::shell.numconfigs; ++item)
    EXPECT_FALSE(ItemTicked(Kxft::kConfigMenu, item)) << item;

  TermIO::WriteString("saved words");
  TermIO::WriteLn();
  Platform::FileDialogReply save;
  save.chosen = true;
  save.path = elsewhere.File("terminal.txt");
  save.folder = elsewhere.path();
  Platform::ScriptFileDialog(save);
  Kxft::DoMenuCommand((int32_t(Kxft::kFileMenu) << 16) | 1);
  EXPECT_NE(TestUtil::ReadFile(elsewhere.File("terminal.txt")).find("saved words\n"),
            std::string::npos);
}

// A choice in the menu bar is taken after the menus are updated: an item
// that is disabled then does nothing.
TEST_F(KxftMenusTest, MenuBarChoices) {
  Kxft::Initialize();
  Platform::PostMenuChoice(Kxft::kMFMenu, Kxft::kRunSourceItem);  // no source: disabled
  Platform::PostMenuChoice(Kxft::kShowMenu, 4);
  RunLoopUntilQuit();
  EXPECT_NE(TermIO::Contents().find("% Flags:"), std::string::npos) << TermIO::Contents();
  EXPECT_EQ(TermIO::Contents().find("This is METAFONT"), std::string::npos);
  EXPECT_EQ(Platform::QueuedEvents(), 0u);
}

// A task disables the File, Edit, MF, Tools and Config menus and the
// Help items; the Apple menu and the submenus stay as they are.
TEST_F(KxftMenusTest, DisablingMenusDuringWork) {
  WriteApp("MF/Configs/Default", "delete_files .log\nhelp_files guide\n");
  Kxft::Initialize();
  Kxft::DisableMyMenuItems();
  const struct {
    int16_t menu;
    bool disabled;
  } cases[] = {{Kxft::kAppleMenu, false}, {Kxft::kFileMenu, true},   {Kxft::kEditMenu, true},
               {Kxft::kMFMenu, true},     {Kxft::kToolsMenu, true},  {Kxft::kConfigMenu, true},
               {Kxft::kHelpMenu, true},   {Kxft::kShowMenu, false},  {Kxft::kDeleteMenu, false}};
  for (const auto& c : cases)
    EXPECT_EQ(Platform::MenuItemEnabled(c.menu, 1), !c.disabled) << c.menu;
}

}  // namespace
