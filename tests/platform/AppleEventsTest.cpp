#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/AppleEvents.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace Platform;

class AppleEventsTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    StopListening();
    AERemoveEventHandler(kCoreEventClass, kAEOpenDocuments);
    unsetenv("XDG_RUNTIME_DIR");
  }
  TestUtil::TempDir dir;
};

TEST_F(AppleEventsTest, QueuedEventReachesItsHandler) {
  AppleEvent got;
  AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, [&](const AppleEvent& ev) {
    got = ev;
    return noErr;
  });
  PostAppleEvent({kCoreEventClass, kAEOpenDocuments, {"/a/b.tex"}, 12});
  EventRecord ev;
  EXPECT_FALSE(WaitNextEvent(allButHighLevel, ev, 0));
  ASSERT_TRUE(WaitNextEvent(everyEvent, ev, 0));
  EXPECT_EQ(AEProcessAppleEvent(ev), noErr);
  EXPECT_EQ(got.documents, std::vector<std::string>{"/a/b.tex"});
  EXPECT_EQ(got.line, 12);
  EXPECT_EQ(AEProcessAppleEvent(ev), errAEEventNotHandled);  // taken once
}

TEST_F(AppleEventsTest, UnhandledEventIsReported) {
  PostAppleEvent({kCoreEventClass, kAEPrintDocuments, {}, 0});
  EventRecord ev;
  ASSERT_TRUE(GetNextEvent(highLevelEventMask, ev));
  EXPECT_EQ(AEProcessAppleEvent(ev), errAEEventNotHandled);
}

TEST_F(AppleEventsTest, RunningInstanceGetsEventsOverItsSocket) {
  const OSType sig = FourCC("Kxts");
  EXPECT_FALSE(InstanceRunning(sig));
  EXPECT_EQ(SendAppleEvent(sig, {kCoreEventClass, kAEQuitApplication, {}, 0}), connectionInvalid);
  ASSERT_TRUE(ListenForEvents(sig));
  EXPECT_FALSE(ListenForEvents(sig));  // one instance listens at a time
  EXPECT_TRUE(InstanceRunning(sig));
  ASSERT_EQ(SendAppleEvent(sig, {kCoreEventClass, kAEOpenDocuments, {"/x/my file.tex", "/y"}, 5}),
            noErr);
  EventRecord ev;
  ASSERT_TRUE(WaitNextEvent(everyEvent, ev, 0));
  const AppleEvent* ae = AppleEventOf(ev);
  ASSERT_NE(ae, nullptr);
  EXPECT_EQ(ae->eventID, kAEOpenDocuments);
  EXPECT_EQ(ae->documents, (std::vector<std::string>{"/x/my file.tex", "/y"}));
  EXPECT_EQ(ae->line, 5);
}

}  // namespace
