#include <gtest/gtest.h>

#include <chrono>

#include "platform/ConsoleFrontend.h"
#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/MacRoman.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace Platform;

class EventsTest : public TestUtil::SupportTest {};

TEST_F(EventsTest, MaskSelectsAndKeepsOrder) {
  PostKey('a');
  PostOsEvent(true);
  PostKey('b');
  EventRecord ev;
  ASSERT_TRUE(GetNextEvent(osMask, ev));
  EXPECT_EQ(ev.what, osEvt);
  ASSERT_TRUE(GetNextEvent(everyEvent, ev));
  EXPECT_EQ(CharOf(ev), 'a');
  ASSERT_TRUE(EventAvail(keyDownMask, ev));
  EXPECT_EQ(CharOf(ev), 'b');
  EXPECT_EQ(QueuedEvents(), 1u);
}

TEST_F(EventsTest, HighLevelEventsStayQueuedForTheMainLoop) {
  EventRecord hl;
  hl.what = kHighLevelEvent;
  PostEvent(hl);
  EventRecord ev;
  EXPECT_FALSE(WaitNextEvent(allButHighLevel, ev, 0));
  EXPECT_EQ(ev.what, nullEvent);
  EXPECT_TRUE(WaitNextEvent(everyEvent, ev, 0));
  EXPECT_EQ(ev.what, kHighLevelEvent);
}

// A window that is redrawn after every event keeps an update queued all
// the time; a cancel that the frontend holds (a signal) still arrives.
TEST_F(EventsTest, ACancelGetsPastEndlessUpdates) {
  struct SignalledFrontend : Frontend {
    bool pending = true;
    void Pump(uint32_t) override {
      if (pending) PostKey('.', cmdKey);
      pending = false;
    }
  } frontend;
  SetFrontend(&frontend);
  EventRecord update;
  update.what = updateEvt;
  update.message = 1;
  PostEvent(update);
  bool cancelled = false;
  EventRecord ev;
  for (int k = 0; k < 10 && !cancelled; ++k) {
    ASSERT_TRUE(WaitNextEvent(everyEvent, ev, 0));
    cancelled = IsCommandPeriod(ev);
    if (ev.what == updateEvt) PostEvent(update);
  }
  SetFrontend(nullptr);
  EXPECT_TRUE(cancelled);
}

// A wait for some kinds of event sleeps its time even while events of
// other kinds are queued, as the retry loop of a file that is being
// rewritten waits: it must not keep a processor busy.
TEST_F(EventsTest, TheConsoleSleepsThroughEventsTheWaitDoesNotAdmit) {
  SetFrontend(&ConsoleFrontend());
  UseVirtualClock(false);
  EventRecord update;
  update.what = updateEvt;
  update.message = 1;
  PostEvent(update);
  auto start = std::chrono::steady_clock::now();
  EventRecord ev;
  EXPECT_FALSE(WaitNextEvent(keyDownMask, ev, 6));
  auto waited = std::chrono::steady_clock::now() - start;
  UseVirtualClock(true);
  SetFrontend(nullptr);
  EXPECT_GE(waited, std::chrono::milliseconds(90));
  EXPECT_EQ(QueuedEvents(), 1u);
}

TEST_F(EventsTest, FlushStopsAtStopMask) {
  PostKey('a');
  PostOsEvent(false);
  PostKey('b');
  FlushEvents(keyDownMask, osMask);
  EventRecord ev;
  ASSERT_TRUE(GetNextEvent(everyEvent, ev));
  EXPECT_EQ(ev.what, osEvt);
  ASSERT_TRUE(GetNextEvent(everyEvent, ev));
  EXPECT_EQ(CharOf(ev), 'b');
}

TEST_F(EventsTest, VirtualClockMovesOnlyWhenWaiting) {
  uint32_t t0 = TickCount();
  EXPECT_EQ(TickCount(), t0);
  EventRecord ev;
  WaitNextEvent(everyEvent, ev, 3);
  EXPECT_EQ(TickCount(), t0 + 3);
  AdvanceTicks(10);
  EXPECT_EQ(TickCount(), t0 + 13);
}

TEST(MacRomanTest, RoundTripsEveryByte) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += char(c);
  std::string utf8 = MacRomanToUTF8(all);
  EXPECT_EQ(UTF8ToMacRoman(utf8), all);
  EXPECT_EQ(MacRomanToUTF8("\x8A"), "\xC3\xA4");  // a umlaut
  // Bytes that are not UTF-8 pass unchanged.
  EXPECT_EQ(UTF8ToMacRoman("\xFF"), "\xFF");
}

}  // namespace
