// High-level events between programs: open application, open documents
// (with the line to show), print documents and quit. A queued high-level
// event carries an AppleEvent record that the main loop hands to the
// installed handler. Our own programs receive them from other processes
// over a Unix-domain socket each running instance listens on.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Events.h"
#include "platform/Types.h"

namespace Platform {

constexpr OSType kCoreEventClass = FourCC("aevt");
constexpr OSType kAEOpenApplication = FourCC("oapp");
constexpr OSType kAEOpenDocuments = FourCC("odoc");
constexpr OSType kAEPrintDocuments = FourCC("pdoc");
constexpr OSType kAEQuitApplication = FourCC("quit");

constexpr int16_t errAEEventNotHandled = -1717;
constexpr int16_t connectionInvalid = -908;

struct AppleEvent {
  OSType eventClass = kCoreEventClass;
  OSType eventID = 0;
  std::vector<std::string> documents;  // absolute slash paths (UTF-8)
  int32_t line = 0;                    // the line asked for; 0: none
};

using AEHandler = std::function<int16_t(const AppleEvent&)>;

void AEInstallEventHandler(OSType eventClass, OSType eventID, AEHandler handler);
void AERemoveEventHandler(OSType eventClass, OSType eventID);
// Queues a high-level event carrying `ev`.
void PostAppleEvent(const AppleEvent& ev);
// Runs the handler of the record that a high-level event carries;
// errAEEventNotHandled when none is installed or the record is gone.
int16_t AEProcessAppleEvent(const EventRecord& ev);
// The record a high-level event carries (nullptr when it is gone).
const AppleEvent* AppleEventOf(const EventRecord& ev);
// Whether a quit event waits in the queue (the window system's quit, or
// Ctrl+Q, while work that does not take it runs).
bool QuitQueued();
// Takes every queued quit event out of the queue: a program that is
// ending has answered them all.
void FlushQuitEvents();

// Other programs. Our own three listen on a socket named after their
// signature and the display of their desktop session ($WAYLAND_DISPLAY,
// else $DISPLAY) in the user's runtime folder, or in /tmp/kx-UID when
// that is not a folder of the user's closed to others. Either must be
// such a folder (not a link, mode 0700 or narrower); empty when neither
// is. Both ends of a connection check that the other runs as this user.
std::string EventSocketPath(OSType signature);
// Starts listening for events to `signature`, and makes the socket a
// source that WaitNextEvent asks; false when another instance already
// listens (or the socket cannot be made).
bool ListenForEvents(OSType signature);
void StopListening();
// The listening socket (-1 when none), for a frontend that waits on its
// input and on other programs at once.
int EventSocketDescriptor();
// Sends an event to the running instance of `signature` and waits until
// it has taken it: noErr, or connectionInvalid when none listens or the
// event was not taken. An event to this program's own signature goes
// straight into its queue. `waitsForDialog`, when given, tells whether the
// receiver is busy with a modal dialog and serves the event once that is
// closed.
int16_t SendAppleEvent(OSType signature, const AppleEvent& ev, bool* waitsForDialog = nullptr);
// A frontend runs a modal dialog of its own: events that other programs
// send meanwhile are taken into the queue (PollEventSocket), and their
// senders told that they wait for the dialog.
void SetInModalDialog(bool inDialog);
bool InstanceRunning(OSType signature);
// Takes waiting events from the socket into the queue (the event wait
// calls it while the program listens; the frontends need not).
void PollEventSocket();

}  // namespace Platform
