#include <gtest/gtest.h>

#include "platform/AppleEvents.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace Platform;

class ModalDialogTest : public TestUtil::SupportTest {};

// An alert that is up when an Apple event arrives answers from the
// frontend and leaves the event for the main loop.
TEST_F(ModalDialogTest, LeavesHighLevelEventsQueued) {
  PostAppleEvent({kCoreEventClass, kAEQuitApplication, {}, 0});
  Dialog d;
  d.items = {{ItemKind::Button, "OK"}, {ItemKind::StaticText, "text"}};
  d.defaultItem = 1;
  EXPECT_EQ(ModalDialog(d), 1);
  EventRecord ev;
  ASSERT_TRUE(GetNextEvent(everyEvent, ev));
  EXPECT_EQ(ev.what, kHighLevelEvent);
}

}  // namespace
