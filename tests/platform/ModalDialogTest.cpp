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

// A click in a window that is queued while a dialog is up (its message
// the window's number) is not a hit on the dialog's item of that number:
// the dialog goes on to the frontend's answer.
TEST_F(ModalDialogTest, IgnoresClicksInWindows) {
  Dialog d;
  d.items = {{ItemKind::Button, "Save"}, {ItemKind::Button, "Cancel"}, {ItemKind::CheckBox, "Statistics"}};
  d.defaultItem = 2;
  for (uint32_t window : {1u, 2u, 3u}) {
    EventRecord click;
    click.what = mouseDown;
    click.message = window;
    click.where = Point{120, 300};
    PostEvent(click);
  }
  EventRecord hit;
  hit.what = mouseDown;
  hit.message = 3;
  PostEvent(hit);
  EXPECT_EQ(ModalDialog(d), 3);
  EXPECT_EQ(ModalDialog(d), 2) << "the headless frontend answers with the default item";
}

// The console shows a dialog's working items and takes "#N VALUE" lines:
// each answer reaches the dialog as a hit with the item's new value.
TEST_F(ModalDialogTest, TypedAnswersSetItemsAndHitThem) {
  Dialog d;
  d.items = {{ItemKind::Button, "OK"},       {ItemKind::EditText, "-q"},
             {ItemKind::CheckBox, "Reverse"}, {ItemKind::ScrollBar, "First page"},
             {ItemKind::PopUp, "Options"},    {ItemKind::StaticText, "label"}};
  d.Item(4).minimum = 1;
  d.Item(4).maximum = 9;
  d.Item(4).value = 1;
  d.Item(5).choices = {"Options", "-r"};
  d.Item(5).value = 1;
  EXPECT_EQ(ItemsText(d),
            "  #2 \"-q\"\n  #3 [ ] Reverse\n  #4 First page 1 (1..9)\n"
            "  #5 Options: 1=Options 2=-r\n");
  struct Case {
    std::string line;
    bool taken;
  } cases[] = {{"#2 -q -r", true}, {"#4 7", true}, {"#5 2", true}, {"#3", true},
               {"#3 1", true},      {"#3 0", true},  {"#4 seven", false}, {"#3 x", false},
               {"#6 a", false},     {"#9 1", false}, {"2", false},        {"#", false}};
  for (const auto& c : cases) EXPECT_EQ(AnswerItemLine(d, c.line), c.taken) << c.line;
  EXPECT_EQ(ModalDialog(d), 2);
  EXPECT_EQ(d.Item(2).title, "-q -r");
  EXPECT_EQ(ModalDialog(d), 4);
  EXPECT_EQ(d.Item(4).value, 7);
  EXPECT_EQ(ModalDialog(d), 5);
  EXPECT_EQ(d.Item(5).value, 2);
  EXPECT_EQ(ModalDialog(d), 3);
  EXPECT_EQ(d.Item(3).value, 0) << "a check box is toggled by its application";
  // "#3 1" asked for the box ticked: a click; "#3 0" found it clear already.
  EXPECT_EQ(ModalDialog(d), 3);
}

}  // namespace
