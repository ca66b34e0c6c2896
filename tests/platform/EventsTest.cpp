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

// Updates of a window coalesce, as on the Mac: a window drawn into a
// thousand times before the program looks for events has one update
// waiting, so that a cancel posted after them comes next.
TEST_F(EventsTest, AWindowHasOneUpdateWaiting) {
  EventRecord update;
  update.what = updateEvt;
  for (int k = 0; k < 1000; ++k) {
    update.message = 1 + uint32_t(k % 2);
    PostEvent(update);
  }
  EXPECT_EQ(QueuedEvents(), 2u);
  PostKey('.', cmdKey);
  EventRecord ev;
  int updates = 0;
  while (GetNextEvent(everyEvent, ev) && !IsCommandPeriod(ev)) ++updates;
  EXPECT_TRUE(IsCommandPeriod(ev));
  EXPECT_EQ(updates, 2);
  // Once taken, the window's next update is queued again.
  PostEvent(update);
  EXPECT_EQ(QueuedEvents(), 1u);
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

// Shown text: the programs' own MacRoman bytes, and names and typed text
// as UTF-8 (or any bytes) that must show as they were given.
TEST(MacRomanTest, ShownTextKeepsUTF8AndDecodesMacRoman) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"plain", "plain"},
      {"\x8A", "\xC3\xA4"},                          // MacRoman a umlaut
      {"dopis-\xC5\x99" "eka.tex", "dopis-\xC5\x99" "eka.tex"},  // UTF-8 r caron stays
      {"\xD2name\xD3", "\xE2\x80\x9Cname\xE2\x80\x9D"},  // MacRoman quotes
      {"\xD2\xC3\xA9\xD3", "\xE2\x80\x9C\xC3\xA9\xE2\x80\x9D"},  // both in one text
      {"bad\xE9name", "bad\xC3\x88name"},            // a lone byte is MacRoman
      {"\xE0\x80\x80", "\xE2\x80\xA1\xC3\x84\xC3\x84"},  // overlong: three MacRoman bytes
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four bytes stay
  };
  for (const Case& c : cases) EXPECT_EQ(MacRomanToUTF8(c.text), c.shown) << c.text;
  EXPECT_EQ(DecodeText("a\xC5\x99\x8A"), (std::u32string{U'a', 0x159, 0xE4}));
  EXPECT_EQ(CharCount("\xC5\x99x\x8A", 4), 3u);
  EXPECT_EQ(CharBytes("\xC5\x99", 0), 2u);
  EXPECT_EQ(CharBytes("\xC5", 0), 1u);
}

TEST(MacRomanTest, WholeCharsEndHoldsBackACutSequence) {
  struct Case {
    std::string_view text;
    size_t end;
  } cases[] = {
      {"abc", 3}, {"a\xC5", 1}, {"a\xC5\x99", 3}, {"a\xE2\x80", 1}, {"a\xE2\x80\xA6", 4},
      {"a\xF0\x9F\x98", 1}, {"a\x8A", 2}, {"\x80\x80\x80\x80", 4}, {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(WholeCharsEnd(c.text), c.end) << c.text;
}

// Shown text is MacRoman in which UTF-8 characters stay as they are: both
// kinds reach the screen as UTF-8.
TEST(MacRomanTest, ShownTextCarriesUTF8Characters) {
  const struct {
    const char* terminal;
    const char* shown;
  } cases[] = {
      {"caf\x8E", "caf\xC3\xA9"},                              // MacRoman e acute
      {"(\xE2\x82\xAC)", "(\xE2\x82\xAC)"},                     // UTF-8 euro
      {"\xCE\xB1 \x8A", "\xCE\xB1 \xC3\xA4"},                   // both in one line
      {"\xE2\x82", "\xE2\x80\x9A\xC3\x87"},  // a cut sequence is MacRoman
  };
  for (const auto& c : cases) EXPECT_EQ(MacRomanToUTF8(c.terminal), c.shown) << c.terminal;
}

}  // namespace
