// The translation of Qt's input events into the platform's event records:
// keys with their modifiers (the Control key is the Command key), mouse
// buttons in global coordinates of the platform's window model.
#pragma once
#include <QKeyEvent>
#include <QPoint>
#include <vector>

#include "platform/Events.h"
#include "platform/Windows.h"

namespace QtEvents {

// The platform's modifier bits for Qt's modifiers and mouse state.
uint16_t Modifiers(Qt::KeyboardModifiers m);

// The key-down (or auto-key) record of a key press; false for keys that
// make no character (a lone modifier, function keys). Linux habits come
// in as the keys they stand for: Ctrl+= as Ctrl++ where "+" and not "="
// is a menu's command key, Ctrl+Home and Ctrl+End as Home and End.
bool KeyRecord(const QKeyEvent& e, Platform::EventRecord& ev);
// The key records of a key press, one for each byte of its character's
// UTF-8 form; none for keys that make no character.
std::vector<Platform::EventRecord> KeyRecords(const QKeyEvent& e);

// Ctrl+Q alone (no Shift, Alt or Meta): the program's quit, which no
// system menu supplies on this desktop.
bool IsQuitKey(const QKeyEvent& e);

// A mouse-down or mouse-up in a window: `local` in the window's content,
// the record's point global (the window's model bounds plus `local`), its
// message the window.
Platform::EventRecord MouseRecord(uint16_t what, Platform::WindowID w, QPoint local,
                                  Qt::KeyboardModifiers m);

}  // namespace QtEvents
