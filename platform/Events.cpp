#include "platform/Events.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "platform/Frontend.h"

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point programStart = Clock::now();
bool virtualClock = false;
uint32_t virtualTicks = 0;
std::deque<EventRecord> queue;
void (*otherSource)() = nullptr;

uint16_t MaskOf(uint16_t what) {
  if (what == kHighLevelEvent) return highLevelEventMask;
  if (what == osEvt) return osMask;
  return what < 16 ? uint16_t(1u << what) : 0;
}

bool Admits(uint16_t mask, const EventRecord& ev) { return (MaskOf(ev.what) & mask) != 0; }

std::deque<EventRecord>::iterator FindAdmitted(uint16_t mask) {
  for (auto it = queue.begin(); it != queue.end(); ++it)
    if (Admits(mask, *it)) return it;
  return queue.end();
}

}  // namespace

uint32_t TickCount() {
  if (virtualClock) return virtualTicks;
  auto elapsed = Clock::now() - programStart;
  return uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * 60 /
                  1000000);
}

void UseVirtualClock(bool on) {
  if (on && !virtualClock) virtualTicks = TickCount();
  virtualClock = on;
}

void AdvanceTicks(uint32_t ticks) {
  if (virtualClock)
    virtualTicks += ticks;
  else
    std::this_thread::sleep_for(std::chrono::microseconds(uint64_t(ticks) * 1000000 / 60));
}

void PostEvent(EventRecord ev) {
  // A window has at most one update waiting, as on the Mac: one drawn
  // into again and again does not fill the queue with updates that every
  // other event, a cancel above all, would have to wait behind.
  if (ev.what == updateEvt && std::any_of(queue.begin(), queue.end(), [&](const EventRecord& e) {
        return e.what == updateEvt && e.message == ev.message;
      }))
    return;
  if (ev.when == 0) ev.when = TickCount();
  queue.push_back(ev);
}

void PostKey(uint8_t ch, uint16_t modifiers) {
  EventRecord ev;
  ev.what = keyDown;
  ev.message = ch;
  ev.modifiers = modifiers;
  PostEvent(ev);
}

void PostInputEnd() {
  EventRecord ev;
  ev.what = keyDown;
  ev.message = kInputEndFlag | kEscapeChar;
  PostEvent(ev);
}

void PostOsEvent(bool resume) {
  EventRecord ev;
  ev.what = osEvt;
  ev.message = (suspendResumeMessage << 24) | (resume ? resumeFlag : 0);
  PostEvent(ev);
}

bool GetNextEvent(uint16_t mask, EventRecord& ev) {
  auto it = FindAdmitted(mask);
  if (it == queue.end()) {
    ev = EventRecord{};
    ev.when = TickCount();
    return false;
  }
  ev = *it;
  queue.erase(it);
  return true;
}

bool WaitNextEvent(uint16_t mask, EventRecord& ev, uint32_t sleep) {
  // Events from other programs are taken whenever the program looks for
  // events, even during a task that does not admit them: they wait in
  // the queue, and their senders are not kept waiting.
  if (otherSource) otherSource();
  if (FindAdmitted(mask) == queue.end()) {
    CurrentFrontend().Pump(sleep);
    if (FindAdmitted(mask) == queue.end() && virtualClock) virtualTicks += sleep;
  } else {
    // Events are waiting (a window that redraws all the time posts an
    // update after every one): the frontend is still asked for its
    // input, without sleeping, so that a cancel always gets through.
    CurrentFrontend().Pump(0);
  }
  return GetNextEvent(mask, ev);
}

bool EventAvail(uint16_t mask, EventRecord& ev) {
  if (FindAdmitted(mask) == queue.end()) CurrentFrontend().Pump(0);
  // A busy wait that only looks at the queue lets time pass.
  if (virtualClock) ++virtualTicks;
  auto it = FindAdmitted(mask);
  if (it == queue.end()) {
    ev = EventRecord{};
    return false;
  }
  ev = *it;
  return true;
}

void FlushEvents(uint16_t mask, uint16_t stopMask) {
  for (auto it = queue.begin(); it != queue.end();) {
    if (Admits(stopMask, *it)) break;
    if (Admits(mask, *it))
      it = queue.erase(it);
    else
      ++it;
  }
}

void SetEventSource(void (*poll)()) { otherSource = poll; }

size_t QueuedEvents() { return queue.size(); }

size_t QueuedEvents(uint16_t mask) {
  return size_t(std::count_if(queue.begin(), queue.end(),
                              [mask](const EventRecord& ev) { return Admits(mask, ev); }));
}

bool EventQueued(uint16_t mask) { return FindAdmitted(mask) != queue.end(); }

bool AnyQueued(bool (*which)(const EventRecord&)) {
  return std::any_of(queue.begin(), queue.end(), which);
}

void RemoveQueued(const std::function<bool(const EventRecord&)>& which) {
  std::erase_if(queue, which);
}

// The headless terminal has no typed input: the line ends unanswered.
void Frontend::SupplyLine() { PostInputEnd(); }

}  // namespace Platform
