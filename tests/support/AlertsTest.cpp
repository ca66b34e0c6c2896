/*
 * Drives the alerts of LowLevel without a user and judges them by the dialog history, the beep
 * count, the interrupted flag, the result or the exit status. Keys are posted before the alert is
 * called, since it takes its answer from the event queue while it runs. With no key waiting, the
 * alerts here are answered by their default item. The two fatal cases run inside EXPECT_EXIT, so
 * the frontend and the descriptors they register stay in the child process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/ConsoleFrontend.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "support/LowLevel.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace LowLevel;
using Platform::DialogHistory;

class AlertsTest : public TestUtil::SupportTest {};

TEST_F(AlertsTest, WarningShowsItsTextsAndBeeps) {
  uint32_t beeps = Platform::BeepCount();
  WarnNum("Read ", 0, " of ", 0);
  ASSERT_EQ(DialogHistory().size(), 1u);
  const auto& shown = DialogHistory()[0];
  EXPECT_EQ(shown.id, kWarningAlert);
  EXPECT_EQ(shown.params[1], "0");  // a first number of 0 is still shown
  EXPECT_EQ(shown.params[3], "");   // a second number of 0 is not
  EXPECT_EQ(shown.itemHit, 1);
  EXPECT_EQ(Platform::BeepCount(), beeps + 1);
  WarnNum("n=", -12, " m=", 7);
  EXPECT_EQ(DialogHistory().back().params[1], "-12");
  EXPECT_EQ(DialogHistory().back().params[3], "7");
}

TEST_F(AlertsTest, WarnCutsToItsFirst128Characters) {
  std::string long_text(300, 'x');
  Warn(long_text.c_str());
  EXPECT_EQ(DialogHistory().back().params[0], std::string(128, 'x'));
}

TEST_F(AlertsTest, EscInAWarningCancelsAndSilencesTheNext) {
  Platform::PostKey(Platform::kEscapeChar);
  Warning("first");
  ASSERT_EQ(DialogHistory().size(), 1u);
  EXPECT_EQ(DialogHistory()[0].itemHit, 2);
  EXPECT_TRUE(interrupted);
  // The interrupted flag still stands from the first warning, so this one adds no entry and the
  // history stays at one. It has to be cleared by hand before a third warning can show.
  Warning("second");
  EXPECT_EQ(DialogHistory().size(), 1u);
  interrupted = false;
  Platform::PostKey('.', Platform::cmdKey);
  Warning("third");
  EXPECT_TRUE(interrupted);
}

// Only warnings are silenced by the flag: two questions and one note make the three entries.
TEST_F(AlertsTest, OtherAlertsShowWhileInterrupted) {
  interrupted = true;
  EXPECT_TRUE(Yes("Go on?", true));
  EXPECT_FALSE(Yes("Go on?", false));  // No is the default
  ShowInfo("note");
  EXPECT_EQ(DialogHistory().size(), 3u);
}

TEST_F(AlertsTest, EscChoosesCancelOnlyWhenItemTwoIsCancel) {
  // Yes/No: item 2 is "No", so Esc does nothing and Return takes Yes.
  Platform::PostKey(Platform::kEscapeChar);
  Platform::PostKey(Platform::kReturnChar);
  EXPECT_TRUE(Yes("Really?", true));
  EXPECT_FALSE(interrupted);
  // Save changes: item 2 is "Cancel". Its layout is the program's own.
  Platform::PostKey(Platform::kEscapeChar);
  // The result is the number of the item hit, not a yes or no.
  EXPECT_EQ(SaveChanges("Save ", "x", "?", ""), 2);
}

TEST_F(AlertsTest, ReturnWithoutDefaultItemDoesNothing) {
  Platform::Dialog d;
  d.items = {{Platform::ItemKind::Button, "OK"}, {Platform::ItemKind::Button, "Cancel"}};
  d.defaultItem = 0;
  Platform::EventRecord ev;
  ev.what = Platform::keyDown;
  ev.message = Platform::kReturnChar;
  int item = 0;
  // The result tells whether the filter took the event, and item receives the choice. With
  // defaultItem 0 Return has nothing to choose, while Esc still finds "Cancel" as item 2.
  EXPECT_FALSE(DlgFilter(d, ev, item));
  ev.message = Platform::kEscapeChar;
  EXPECT_TRUE(DlgFilter(d, ev, item));
  EXPECT_EQ(item, 2);
}

// From the background the window system is asked once for the user's
// attention, and the alert waits until the program is in front; in front
// nobody is asked.
TEST_F(AlertsTest, AlertsWaitUntilTheProgramIsInFront) {
  struct Recorder : Platform::Frontend {
    int asked = 0;
    void AskForAttention() override { ++asked; }
  } recorder;
  Platform::SetFrontend(&recorder);
  background = true;
  static int calls;
  calls = 0;
  // This runs while the alert waits. Four calls leave the program in the background and the fifth
  // brings it forward, so a count of 5 shows that the wait ends at once.
  EventProc = [] {
    if (++calls == 5) background = false;
  };
  Warning("later");
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(recorder.asked, 1);
  Warning("now");
  EXPECT_EQ(recorder.asked, 1);
  // The recorder is a local object, so the frontend must let go of it before the test returns.
  Platform::SetFrontend(nullptr);
  ASSERT_EQ(DialogHistory().size(), 2u);
}

TEST_F(AlertsTest, UnknownUrlSchemeIsReported) {
  LinkToURL("gopher://example");
  EXPECT_EQ(DialogHistory().back().params[0], "Unrecognized URL: ");
  EXPECT_EQ(DialogHistory().back().params[1], "gopher://example");
  // The second argument is the length of the text, here all 18 characters.
  EXPECT_EQ(LaunchURL("file:///etc/passwd", 18), -673);
}

// The failed close is reported before the four joined texts, and the pattern spans the line breaks
// between them.
TEST_F(AlertsTest, FatalShowsFourTextsClosesRegisteredFilesAndExits) {
  EXPECT_EXIT(
      {
        Platform::SetFrontend(&Platform::ConsoleFrontend());
        int fd = open("/dev/null", O_RDONLY);
        AddPath(int16_t(fd));
        AddPath(900);  // not open: closing it fails and says so
        Fatal4("one ", "two ", "three ", "four");
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "FSClose error: (.|\n)*one two three four");
}

TEST_F(AlertsTest, WriteFailedOnAFullDiskIsFatal) {
  EXPECT_EXIT(
      {
        Platform::SetFrontend(&Platform::ConsoleFrontend());
        int fd = open("/dev/null", O_WRONLY);
        AddPath(int16_t(fd));
        WriteFailed(-34, int16_t(fd));
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "Disk is full\\.");
}

}  // namespace
