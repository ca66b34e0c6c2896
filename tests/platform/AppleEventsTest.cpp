#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

TEST_F(AppleEventsTest, TheSharedSocketFolderMustBeOursAndClosedToOthers) {
  unsetenv("XDG_RUNTIME_DIR");
  std::string folder = "/tmp/kx-" + std::to_string(getuid());
  std::string path = EventSocketPath(FourCC("KXST"));
  ASSERT_EQ(path.rfind(folder + "/", 0), 0u) << path;
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Opened to others it is no longer trusted; a listener refuses it.
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(EventSocketPath(FourCC("KXST")), "");
  EXPECT_FALSE(ListenForEvents(FourCC("KXtt")));
  chmod(folder.c_str(), 0700);
  EXPECT_EQ(EventSocketPath(FourCC("KXST")), path);
}

}  // namespace
