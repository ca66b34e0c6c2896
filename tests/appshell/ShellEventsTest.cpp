// The shells' event check as long work polls it, the upgrade of the
// smaller programs' preferences, and the one end every shell runs.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appshell/ShellEvents.h"
#include "platform/ConsoleFrontend.h"
#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "tests/support/PrefsFixture.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace Platform;

class ShellEventsTest : public TestUtil::SupportTest {
 protected:
  void TearDown() override {
    ClearMenuBar();
    TermIO::ReallyClear();
  }
};

// An event check like the shells': counts its calls.
int eventChecks = 0;
void CountingCheck() {
  ++eventChecks;
  ShellEvents::CheckEvents([](EventRecord&) {});
}

TEST_F(ShellEventsTest, CommandPeriodDuringPollCancelsAndPollsAgainAtOnce) {
  using namespace LowLevel;
  EventProc = CountingCheck;
  eventChecks = 0;
  AdvanceTicks(10);
  nextcheck = 0;
  EXPECT_FALSE(Poll());
  EXPECT_EQ(eventChecks, 1);
  EXPECT_EQ(nextcheck, TickCount() + 3);
  EXPECT_FALSE(Poll());  // not due yet
  EXPECT_EQ(eventChecks, 1);
  AdvanceTicks(4);
  PostKey('.', cmdKey);
  EXPECT_TRUE(Poll());
  EXPECT_EQ(eventChecks, 2);
  EXPECT_TRUE(interrupted);
  EXPECT_EQ(nextcheck, 0u);
  Poll();  // due at once
  EXPECT_EQ(eventChecks, 3);
}

// Keeps what the terminal hands the frontend.
struct RecordingFrontend : Frontend {
  std::vector<std::pair<std::string, bool>> texts;
  void TerminalText(std::string_view text, bool partial) override {
    texts.emplace_back(std::string(text), partial);
  }
};

TEST_F(ShellEventsTest, AnUnfinishedLineReachesTheFrontendAtTheNextEventPollOfLongWork) {
  RecordingFrontend recorder;
  SetFrontend(&recorder);
  TermIO::WriteString("(job.tex");
  const size_t beforePoll = recorder.texts.size();
  ShellEvents::CheckEvents([](EventRecord&) {});
  SetFrontend(nullptr);
  EXPECT_EQ(beforePoll, 0u);
  ASSERT_EQ(recorder.texts.size(), 1u);
  EXPECT_EQ(recorder.texts[0].first, "(job.tex");
  EXPECT_TRUE(recorder.texts[0].second);
}

class ShellPrefsTest : public SupportTestHelpers::PrefsFixture {
 protected:
  std::string ConfigFile() { return PrefsFixture::ConfigFile("kxtest.prefs"); }
  static void Defaults() {
    Prefs::PutPrefSTR(199, "Local config file", "Local");
    Prefs::PutPrefSTR(206, "Font name", "Monaco");
  }
};

// The upgrade that the font application and the HTML front end share.
TEST_F(ShellPrefsTest, VersionOneUpgradeOfTheSmallerPrograms) {
  TestUtil::WriteFile(ConfigFile(), "12345 \"Pref version\" \"1\"\n206 \"Font name\" \"Courier\"\n");
  const auto start = [] {
    Prefs::InitPrefs('2', 0, Defaults,
                     [] { ShellEvents::UpgradeVersion1Prefs(":MF:Configs:", '2'); });
  };
  start();
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(12345), "2");
  EXPECT_EQ(Prefs::GetPrefSTR(200), ":MF:Configs:");
  EXPECT_EQ(Prefs::GetPrefSTR(201), "Default");
  EXPECT_EQ(Prefs::GetPrefSTR(199), "Local");
  EXPECT_EQ(Prefs::GetPrefSTR(206), "Courier");
  Prefs::ClosePrefs();
  TestUtil::WriteFile(ConfigFile(), "12345 \"Pref version\" \"3\"\n");
  start();
  EXPECT_EXIT(
      {
        SetFrontend(&ConsoleFrontend());
        Prefs::OpenPrefs();
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "Unexpected version number in preferences file! \\(/.*\\.prefs\\)");
}

// Every shell's end: the program's items written into the open
// preferences file and kept there, its own windows closed while the
// terminal is still there, then the terminal and the menu bar gone.
TEST_F(ShellPrefsTest, QuitStoresTheProgramsItemsAndClosesItsWindowsBeforeTheTerminal) {
  Prefs::InitPrefs('3', 0, Defaults, nullptr);
  TermIO::CreateTerminal();
  InsertMenu(129, "File");
  bool prefsOpenWhileStoring = false, terminalOpenWhileClosing = false;
  ShellEvents::Quit({.storePrefs =
                         [&] {
                           prefsOpenWhileStoring = Prefs::PrefsOpen();
                           Prefs::PutPrefSTR(300, "Last document", "paper.tex");
                         },
                     .closeWindows = [&] { terminalOpenWhileClosing = TermIO::termWindow != 0; }});
  EXPECT_TRUE(prefsOpenWhileStoring);
  EXPECT_TRUE(terminalOpenWhileClosing);
  EXPECT_FALSE(Prefs::PrefsOpen());
  EXPECT_EQ(TermIO::termWindow, 0);
  EXPECT_TRUE(MenuBar().empty());
  EXPECT_NE(TestUtil::ReadFile(ConfigFile()).find("300 \"Last document\" \"paper.tex\""),
            std::string::npos);
  // A program without windows of its own ends the same way.
  TermIO::CreateTerminal();
  ShellEvents::Quit({.storePrefs = [] {}});
  EXPECT_EQ(TermIO::termWindow, 0);
}

}  // namespace
