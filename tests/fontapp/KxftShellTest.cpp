#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "appshell/ShellCommon.h"
#include "fontapp/Kxft.h"
#include "fontapp/KxftConfig.h"
#include "metafont/MFCallbacks.h"
#include "platform/AppleEvents.h"
#include "platform/ConsoleFrontend.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/Windows.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "tests/fontapp/KxftShellFixture.h"
#include "tests/util/TestUtil.h"

namespace {

namespace C = KxftConfig;
using ShellCommon::ItemText;
using ShellCommon::ItemTicked;

using KxftShellTest = KxftTest::ShellTest;

// A first start with an empty configuration home makes the preferences
// file with its items, shows the banner and reads the Default.
TEST_F(KxftShellTest, FirstStartWritesThePreferencesAndReadsTheDefault) {
  Kxft::Initialize();
  ASSERT_TRUE(TestUtil::Exists(ConfigFile(Kxft::kPrefsName)));
  const std::pair<int16_t, const char*> items[] = {
      {12345, "2"}, {199, "Local"}, {200, ":MF:Configs:"}, {201, "Default"}, {206, "Monaco"},
      {207, "12"},  {260, ""},      {263, ""},             {500, "50"},      {501, "10"},
      {1000, "Kxft"}};
  for (const auto& [id, value] : items) EXPECT_EQ(Pref(id), value) << id;
  std::string file = TestUtil::ReadFile(ConfigFile(Kxft::kPrefsName));
  EXPECT_NE(file.find("\"Old MF file\""), std::string::npos) << file;
  EXPECT_NE(file.find("\"Screen left\""), std::string::npos);
  EXPECT_EQ(TermIO::Contents().rfind("Kxft version 6.0.\n\nConfiguration file = ", 0), 0u)
      << TermIO::Contents();
  EXPECT_EQ(C::GetLong("main_memory"), 3000);
  EXPECT_EQ(C::configdir, ":MF:Configs:");
}

TEST_F(KxftShellTest, AVersionOneFileIsUpgraded) {
  Kxft::Initialize();
  // The version goes last: opening a file of another version upgrades it.
  SetPref(200, ":Old:");
  SetPref(199, "");
  SetPref(12345, "1");
  Kxft::Initialize();
  EXPECT_EQ(Pref(200), ":MF:Configs:");
  EXPECT_EQ(Pref(199), "Local");
  EXPECT_EQ(Pref(12345), "2");
  EXPECT_EQ(Pref(206), "Monaco");  // kept
}

TEST_F(KxftShellTest, AnUnknownVersionIsFatal) {
  Kxft::Initialize();
  SetPref(12345, "3");
  EXPECT_EXIT(
      {
        Platform::SetFrontend(&Platform::ConsoleFrontend());
        Kxft::Initialize();
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "Unexpected version number in preferences file!");
}

// The menus that the configuration builds, and the items ticked from the
// preferences.
TEST_F(KxftShellTest, MenusFromTheConfiguration) {
  Kxft::Initialize();
  SetPref(263, "CMBASE");
  SetPref(206, "Monaco");
  SetPref(207, "13");
  Kxft::Initialize();
  EXPECT_EQ(ItemText(Kxft::kMFMenu, 8), "-");
  EXPECT_EQ(ItemText(Kxft::kMFMenu, 9), "plain");
  EXPECT_TRUE(ItemTicked(Kxft::kMFMenu, 10));
  EXPECT_FALSE(ItemTicked(Kxft::kMFMenu, 9));
  EXPECT_EQ(Kxft::defbase, "cmbase");
  EXPECT_EQ(ItemText(Kxft::kConfigMenu, 6), "fonts");
  EXPECT_FALSE(Platform::MenuItemEnabled(Kxft::kConfigMenu, 7));  // the separator
  EXPECT_EQ(ItemText(Kxft::kConfigMenu, 8), "proofs");
  EXPECT_TRUE(ItemTicked(Kxft::kConfigMenu, 5));
  EXPECT_EQ(Kxft::shell.numconfigs, 3);
  EXPECT_EQ(ItemText(Kxft::kDeleteMenu, Kxft::shell.fixeddels + 2), ".gf");
  // No help_files, no Help menu; File ends with Quit, Ctrl+Q.
  EXPECT_EQ(Platform::GetMenu(Kxft::kHelpMenu), nullptr);
  EXPECT_EQ(ShellCommon::CountItems(Kxft::kFileMenu), 5);
  EXPECT_EQ(ItemText(Kxft::kFileMenu, 5), "Quit");
  EXPECT_EQ(Platform::GetMenu(Kxft::kFileMenu)->items[4].cmdKey, 'Q');
  EXPECT_TRUE(ItemTicked(Kxft::kFontMenu, 2));
  // A size no item has: item 1 is ticked and becomes the preference.
  EXPECT_TRUE(ItemTicked(Kxft::kSizeMenu, 1));
  EXPECT_EQ(Pref(207), "9");
}

// The shipped configuration's command keys apply without a warning, no
// two items share one, and METAFONT's screen gets its close and show keys.
TEST_F(KxftShellTest, TheShippedKeysApplyCleanlyAndDoNotClash) {
  WriteApp("MF/Configs/Default", TestUtil::ReadFile(std::string(KX_SOURCE_DIR) + "/data/app/MF/Configs/Default"));
  Kxft::Initialize();
  EXPECT_EQ(TermIO::Contents().find("command_keys entry"), std::string::npos) << TermIO::Contents();
  std::map<char, std::string> owner;
  for (int16_t menu : {Kxft::kFileMenu, Kxft::kEditMenu, Kxft::kMFMenu, Kxft::kToolsMenu, Kxft::kConfigMenu}) {
    const auto& items = Platform::GetMenu(menu)->items;
    for (size_t i = 0; i < items.size(); ++i) {
      if (uint8_t(items[i].cmdKey) <= 0x1F) continue;
      std::string name = std::to_string(menu) + "/" + std::to_string(i + 1);
      EXPECT_TRUE(owner.emplace(items[i].cmdKey, name).second)
          << items[i].cmdKey << " on " << name << " and " << owner[items[i].cmdKey];
    }
  }
  EXPECT_GE(owner.size(), 8u);
  EXPECT_EQ(owner['Q'], std::to_string(Kxft::kFileMenu) + "/5");
  EXPECT_EQ(Kxft::closech, 'w');
  EXPECT_EQ(Kxft::showch, 'k');
}

TEST_F(KxftShellTest, QuitEventEndsTheLoopAndSavesTheItems) {
  std::string source = WriteApp("MF/Sources/logo.mf", "% a source\n");
  Kxft::Initialize();
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(app.File("MF/Sources"), vol, dir);
  Kxft::MFname = "logo.mf";
  Kxft::MFvol = vol;
  Kxft::MFdirid = dir;
  Kxft::DoMenuCommand((int32_t(Kxft::kMFMenu) << 16) | 10);  // tick the second base
  RunLoopUntilQuit();
  Kxft::Quit();
  EXPECT_EQ(Pref(260), ":MF:Sources:logo.mf");
  EXPECT_EQ(Pref(263), "cmbase");

  // The next start finds the source again.
  Kxft::MFname.clear();
  Kxft::Initialize();
  EXPECT_EQ(Kxft::MFname, "logo.mf");
  EXPECT_EQ(KxExtras::UnixDirPath(Kxft::MFvol, Kxft::MFdirid), app.File("MF/Sources"));
  EXPECT_TRUE(ItemTicked(Kxft::kMFMenu, 10));

  // Gone before the next start: no source, and nothing stored at quit.
  std::filesystem::remove(source);
  Kxft::Initialize();
  EXPECT_EQ(Kxft::MFname, "");
  RunLoopUntilQuit();
  Kxft::Quit();
  EXPECT_EQ(Pref(260), "");
}

TEST_F(KxftShellTest, SourceOutsideTheApplicationFolderKeepsItsFullPath) {
  TestUtil::TempDir elsewhere;
  TestUtil::WriteFile(elsewhere.File("a.mf"), "");
  Kxft::Initialize();
  Kxft::MFname = "a.mf";
  Kxft::MFvol = elsewhere.vol();
  Kxft::MFdirid = elsewhere.dir();
  Kxft::Quit();
  std::string stored = Pref(260);
  EXPECT_EQ(stored, KxExtras::PathFromDirID(elsewhere.vol(), elsewhere.dir()) + "a.mf");
  Kxft::MFname.clear();
  Kxft::Initialize();
  EXPECT_EQ(Kxft::MFname, "a.mf");
  EXPECT_EQ(Kxft::MFdirid, elsewhere.dir());
}

// Documents of an open-documents event are dispatched by their extension
// inside the loop (one that no tool takes fails the run); the quit event
// after them ends it.
TEST_F(KxftShellTest, OpenDocumentsEventRunsTheTools) {
  TestUtil::TempDir docs;
  std::filesystem::copy_file(TestUtil::FixturePath("x.pl"), docs.File("x.pl"));
  TestUtil::WriteFile(docs.File("notes.txt"), "");
  Kxft::Initialize();
  RunLoopWith({Platform::kCoreEventClass, Platform::kAEOpenDocuments,
               {docs.File("notes.txt"), docs.File("x.pl")}, 0});
  EXPECT_TRUE(TestUtil::Exists(docs.File("x.tfm"))) << TermIO::Contents();
  EXPECT_TRUE(Kxft::documentFailed);
  EXPECT_EQ(KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir), docs.path());
  EXPECT_EQ(Platform::QueuedEvents(), 0u);
  EXPECT_EQ(TermIO::Contents().find("'101"), std::string::npos);

  // The converters get the configuration's verbose switch.
  WriteApp("MF/Configs/Default", "verbose true\n");
  Kxft::Initialize();
  RunLoopWith({Platform::kCoreEventClass, Platform::kAEOpenDocuments, {docs.File("x.pl")}, 0});
  EXPECT_NE(TermIO::Contents().find("'101"), std::string::npos) << TermIO::Contents();
}

// The program's entry: the documents named on the command line come as
// an open-documents event, then the console program quits; a document
// that fails makes the exit status 1.
TEST_F(KxftShellTest, CommandLineDocumentsThenQuit) {
  TestUtil::TempDir docs;
  std::filesystem::copy_file(TestUtil::FixturePath("x.pl"), docs.File("x.pl"));
  std::string pl = docs.File("x.pl"), missing = docs.File("missing.tfm");
  char name[] = "Kxft";
  char* args[] = {name, pl.data(), missing.data(), nullptr};
  EXPECT_EQ(Kxft::Main(3, args), 1);
  EXPECT_TRUE(TestUtil::Exists(docs.File("x.tfm")));
  EXPECT_EQ(ShellCommon::argc, 3);
  EXPECT_EQ(Platform::QueuedEvents(), 0u);
  EXPECT_EQ(TermIO::termWindow, 0);  // closed at quit
  // Without documents the console reads menu commands until its input
  // ends.
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  char* none[] = {name, nullptr};
  EXPECT_EQ(Kxft::Main(1, none), 0);
  Platform::SetFrontend(nullptr);
}

TEST_F(KxftShellTest, ResumeAfterTheApplicationMovedReloadsTheDefault) {
  Kxft::Initialize();
  TestUtil::TempDir moved;
  std::filesystem::create_directories(moved.File("MF/Configs"));
  TestUtil::WriteFile(moved.File("MF/Configs/Default"), "main_memory 4000\n");
  LowLevel::appDir = moved.dir();
  Platform::ClearDialogHistory();
  Platform::PostOsEvent(false);
  Platform::PostOsEvent(true);
  RunLoopUntilQuit();
  ASSERT_EQ(Platform::DialogHistory().size(), 1u);
  EXPECT_EQ(Platform::DialogHistory()[0].params[0],
            "The application path has changed so Default will be reloaded.");
  EXPECT_EQ(C::GetLong("main_memory"), 4000);
  EXPECT_FALSE(LowLevel::background);
}

// While a tool runs, Esc and Command-period cancel; events for the main
// loop wait; the menus stay disabled until the tool ends.
TEST_F(KxftShellTest, EventCheckDuringARun) {
  Kxft::Initialize();
  Kxft::BeginTool();
  EXPECT_FALSE(Platform::MenuItemEnabled(Kxft::kConfigMenu, 5));
  Platform::PostAppleEvent({Platform::kCoreEventClass, Platform::kAEQuitApplication, {}, 0});
  Platform::PostKey('.', Platform::cmdKey);
  // Each poll takes one event; window events come first.
  for (int poll = 0; poll < 10 && !LowLevel::interrupted; ++poll) LowLevel::EventProc();
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_EQ(LowLevel::nextcheck, 0u);
  EXPECT_EQ(Platform::QueuedEvents(), 1u);
  Kxft::EndTool();
  EXPECT_TRUE(Platform::MenuItemEnabled(Kxft::kConfigMenu, 5));
  Kxft::MainEventLoop();  // the waiting quit event ends it
  EXPECT_FALSE(LowLevel::interrupted);
}

// Command keys in the main loop reach the menu commands.
TEST_F(KxftShellTest, CommandKeysChooseMenuItems) {
  Kxft::Initialize();
  Platform::GetMenu(Kxft::kShowMenu)->items[3].cmdKey = 'F';
  Platform::PostKey('f', Platform::cmdKey);
  RunLoopUntilQuit();
  EXPECT_NE(TermIO::Contents().find("% Flags:"), std::string::npos) << TermIO::Contents();
}

// A click in the terminal behind the screen window brings it to the
// front; the MF menu then offers to show the screen again, and quitting
// closes the screen.
TEST_F(KxftShellTest, ClicksBringWindowsToTheFront) {
  Kxft::Initialize();
  ASSERT_EQ(MFCallbacks::InitScreen(), 1);
  ASSERT_EQ(Platform::FrontWindow(), MFCallbacks::screenWindow);
  Platform::EventRecord click;
  click.what = Platform::mouseDown;
  click.message = uint32_t(TermIO::termWindow);
  Platform::PostEvent(click);
  Platform::PostKey('x', Platform::cmdKey);  // no item has it: the menus are only updated
  RunLoopUntilQuit();
  EXPECT_EQ(Platform::FrontWindow(), TermIO::termWindow);
  EXPECT_EQ(ItemText(Kxft::kMFMenu, 5), "Show Screen");
  EXPECT_TRUE(Platform::MenuItemEnabled(Kxft::kMFMenu, 4));
  Kxft::Quit();
  EXPECT_EQ(MFCallbacks::screenWindow, 0);
}

// The screen window's close box closes it, in front or behind, from the
// main loop and while a run polls for events; its place is kept in the
// preferences. The terminal's close box does not close the screen.
TEST_F(KxftShellTest, TheScreenWindowsCloseBoxClosesIt) {
  struct Case {
    bool inFront;
    bool duringRun;
  };
  for (const Case& c : {Case{true, false}, Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(std::to_string(c.inFront) + std::to_string(c.duringRun));
    Kxft::Initialize();
    ASSERT_EQ(MFCallbacks::InitScreen(), 1);
    Platform::WindowID screen = MFCallbacks::screenWindow;
    Platform::MoveWindow(screen, 40, 120);
    if (!c.inFront) Platform::SelectWindow(TermIO::termWindow);
    Platform::EventRecord click;
    click.what = Platform::mouseDown;
    click.message = uint32_t(screen);
    click.where = Platform::GoAwayPoint(*Platform::GetWindow(screen));
    Platform::PostEvent(click);
    if (c.duringRun) {
      Kxft::BeginTool();
      LowLevel::EventProc();
      Kxft::EndTool();
    } else {
      RunLoopUntilQuit();
    }
    EXPECT_EQ(MFCallbacks::screenWindow, 0);
    EXPECT_EQ(Platform::GetWindow(screen), nullptr);
    EXPECT_EQ(Pref(500), "120");
    EXPECT_EQ(Pref(501), "40");
    Kxft::Quit();
  }

  Kxft::Initialize();
  ASSERT_EQ(MFCallbacks::InitScreen(), 1);
  Platform::SelectWindow(TermIO::termWindow);
  Platform::EventRecord click;
  click.what = Platform::mouseDown;
  click.message = uint32_t(TermIO::termWindow);
  click.where = Platform::GoAwayPoint(*Platform::GetWindow(TermIO::termWindow));
  Platform::PostEvent(click);
  RunLoopUntilQuit();
  EXPECT_NE(MFCallbacks::screenWindow, 0);
  Kxft::Quit();
}

// Help files of the configuration make a Help menu whose items show the
// files in the terminal; Font and Size choices are kept.
TEST_F(KxftShellTest, HelpFontAndSizeCommands) {
  WriteApp("MF/Configs/Default", "help_files Intro.txt - /nowhere/x.txt\nhelp_folders :MF:Help:\n");
  WriteApp("MF/Help/Intro.txt", "How to make fonts.\n");
  Kxft::Initialize();
  ASSERT_NE(Platform::GetMenu(Kxft::kHelpMenu), nullptr);
  EXPECT_EQ(ItemText(Kxft::kHelpMenu, 1), "Intro.txt");
  Kxft::DoMenuCommand((int32_t(Kxft::kHelpMenu) << 16) | 1);
  EXPECT_NE(TermIO::Contents().find("How to make fonts."), std::string::npos) << TermIO::Contents();
  EXPECT_EQ(Platform::FrontWindow(), TermIO::termWindow);
  Kxft::DoMenuCommand((int32_t(Kxft::kFontMenu) << 16) | 1);
  Kxft::DoMenuCommand((int32_t(Kxft::kSizeMenu) << 16) | 5);
  EXPECT_TRUE(ItemTicked(Kxft::kFontMenu, 1));
  EXPECT_FALSE(ItemTicked(Kxft::kFontMenu, 2));
  EXPECT_EQ(Pref(206), "Courier");
  EXPECT_EQ(Pref(207), "18");
  EXPECT_EQ(TermIO::View().textsize, 18);
}

}  // namespace
