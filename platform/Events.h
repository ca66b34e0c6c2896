// Ticks and the event queue: the console and desktop frontends feed it,
// tests post events into it directly.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/Types.h"

namespace Platform {

enum EventKind : uint16_t {
  nullEvent = 0,
  mouseDown = 1,
  mouseUp = 2,
  keyDown = 3,
  keyUp = 4,
  autoKey = 5,
  updateEvt = 6,
  diskEvt = 7,
  activateEvt = 8,
  osEvt = 15,
  kHighLevelEvent = 23,
};

// Event masks: one bit per kind; high-level events have bit 10.
constexpr uint16_t mDownMask = 1 << mouseDown;
constexpr uint16_t mUpMask = 1 << mouseUp;
constexpr uint16_t keyDownMask = 1 << keyDown;
constexpr uint16_t keyUpMask = 1 << keyUp;
constexpr uint16_t autoKeyMask = 1 << autoKey;
constexpr uint16_t updateMask = 1 << updateEvt;
constexpr uint16_t activMask = 1 << activateEvt;
constexpr uint16_t highLevelEventMask = 0x0400;
constexpr uint16_t osMask = 0x8000;
constexpr uint16_t everyEvent = 0xFFFF;
constexpr uint16_t allButHighLevel = 0xFBFF;

// Modifier bits.
constexpr uint16_t activeFlag = 0x0001;
constexpr uint16_t cmdKey = 0x0100;
constexpr uint16_t shiftKey = 0x0200;
constexpr uint16_t optionKey = 0x0800;
constexpr uint16_t controlKey = 0x1000;

// osEvt messages: the high byte says suspend/resume, bit 0 resume.
constexpr uint32_t suspendResumeMessage = 0x01;
constexpr uint32_t resumeFlag = 0x01;

// Character codes used by the shells and dialogs.
constexpr uint8_t kEnterChar = 3;
constexpr uint8_t kBackspaceChar = 8;
constexpr uint8_t kReturnChar = 13;
constexpr uint8_t kEscapeChar = 27;

// Set beside the character of the Esc that PostInputEnd posts (the key
// code's byte above it stays clear).
constexpr uint32_t kInputEndFlag = 0x10000;

struct EventRecord {
  uint16_t what = nullEvent;
  uint32_t message = 0;  // key: char in bits 0-7; update: window id; ...
  uint32_t when = 0;
  Point where;
  uint16_t modifiers = 0;
};

// Sixtieths of a second since the program started (32 bits, wraps).
uint32_t TickCount();

// Tests run on a virtual clock that only moves when told to, or when an
// event wait sleeps.
void UseVirtualClock(bool on);
void AdvanceTicks(uint32_t ticks);

// Appends an event at the end of the queue (stamped with the tick count
// when its `when` is 0).
void PostEvent(EventRecord ev);
void PostKey(uint8_t ch, uint16_t modifiers = 0);
// The Esc that a frontend posts in answer to a line asked for when no
// typed input can come any more (a script's input has ended, or no one
// is there to type): the line ends as on a cancel, but no person
// cancelled anything. The key reads as Esc everywhere; IsInputEnd tells
// it from an Esc a person typed.
void PostInputEnd();
void PostOsEvent(bool resume);

// Takes the first queued event that the mask admits. When none is queued,
// lets the frontend supply events for up to `sleep` ticks; returns false
// with a null event when nothing came.
bool WaitNextEvent(uint16_t mask, EventRecord& ev, uint32_t sleep);
bool GetNextEvent(uint16_t mask, EventRecord& ev);
// Looks at the first admitted event without taking it.
bool EventAvail(uint16_t mask, EventRecord& ev);
// Removes the admitted events that stand before the first event that
// stopMask admits.
void FlushEvents(uint16_t mask, uint16_t stopMask = 0);
// A source of events that WaitNextEvent asks before it waits (the socket
// other programs send Apple events to, while the program listens there);
// null for none.
void SetEventSource(void (*poll)());
size_t QueuedEvents();
// The number of queued events that `mask` admits.
size_t QueuedEvents(uint16_t mask);
// Whether `mask` admits a queued event: looks no further than the first,
// where counting them all would take as long as the queue (a long typed
// line is one event a character).
bool EventQueued(uint16_t mask);
// Whether a queued event is one that `which` is true of; the queue stays
// as it is.
bool AnyQueued(bool (*which)(const EventRecord&));
// Takes out of the queue every event that `which` is true of.
void RemoveQueued(const std::function<bool(const EventRecord&)>& which);

inline uint8_t CharOf(const EventRecord& ev) { return uint8_t(ev.message & 0xFF); }
inline bool IsKey(const EventRecord& ev) {
  return ev.what == keyDown || ev.what == autoKey;
}
inline bool IsInputEnd(const EventRecord& ev) {
  return IsKey(ev) && (ev.message & kInputEndFlag) != 0;
}
// Command-period, the cancel gesture.
inline bool IsCommandPeriod(const EventRecord& ev) {
  return IsKey(ev) && (ev.modifiers & cmdKey) && CharOf(ev) == '.';
}

}  // namespace Platform
