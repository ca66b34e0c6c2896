#include "platform/desktop/QtEvents.h"

#include <QString>
#include <string>

#include "platform/MacRoman.h"
#include "platform/Windows.h"

namespace QtEvents {

namespace {

// Keys that make a control character in the Mac's keyboard layout.
struct SpecialKey {
  int key;
  uint8_t ch;
};
constexpr SpecialKey kSpecialKeys[] = {
    {Qt::Key_Return, Platform::kReturnChar}, {Qt::Key_Enter, Platform::kEnterChar},
    {Qt::Key_Backspace, Platform::kBackspaceChar}, {Qt::Key_Escape, Platform::kEscapeChar},
    {Qt::Key_Tab, 9},          {Qt::Key_Delete, 127},     {Qt::Key_Home, 1},
    {Qt::Key_End, 4},          {Qt::Key_PageUp, 11},      {Qt::Key_PageDown, 12},
    {Qt::Key_Left, 28},        {Qt::Key_Right, 29},       {Qt::Key_Up, 30},
    {Qt::Key_Down, 31},
};

// Some menu item has `c` as its command key.
bool CommandKeyTaken(char c) {
  for (const Platform::Menu& m : Platform::MenuBar())
    for (const Platform::MenuItem& item : m.items)
      if (item.cmdKey == c) return true;
  return false;
}

// The character a key gives with Control held. Ctrl+= is Ctrl++ typed
// without Shift (the two share a key on most keyboards, and Linux
// programs zoom in with either) unless "=" is a command key itself.
char CommandCharacter(char c) {
  if (c == '=' && !CommandKeyTaken('=') && CommandKeyTaken('+')) return '+';
  return c;
}

// Option-d makes the MacRoman partial sign that toggles the terminal's
// debug mode; other Option keys type their plain character.
constexpr uint8_t kOptionD = 0xB6;

}  // namespace

uint16_t Modifiers(Qt::KeyboardModifiers m) {
  uint16_t out = 0;
  if (m & Qt::ControlModifier) out |= Platform::cmdKey;
  if (m & Qt::ShiftModifier) out |= Platform::shiftKey;
  if (m & Qt::AltModifier) out |= Platform::optionKey;
  if (m & Qt::MetaModifier) out |= Platform::controlKey;
  return out;
}

bool KeyRecord(const QKeyEvent& e, Platform::EventRecord& ev) {
  ev = Platform::EventRecord{};
  ev.what = e.isAutoRepeat() ? Platform::autoKey : Platform::keyDown;
  // The keypad's Enter arrives with the keypad modifier, which is no
  // modifier of the platform.
  ev.modifiers = Modifiers(e.modifiers() & ~Qt::KeypadModifier);
  int key = e.key();
  for (const SpecialKey& k : kSpecialKeys) {
    if (k.key == key) {
      ev.message = k.ch;
      // Ctrl+Home and Ctrl+End go to the start and the end as Home and
      // End do in a window of pages or lines: no command keys of a menu.
      if (key == Qt::Key_Home || key == Qt::Key_End) ev.modifiers &= uint16_t(~Platform::cmdKey);
      return true;
    }
  }
  // With Command (Control) held the text is a control character: the
  // platform wants the key's own character, as the Mac gave it.
  bool command = e.modifiers() & (Qt::ControlModifier | Qt::AltModifier);
  if (command && key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
    char c = char(key);
    if (c >= 'A' && c <= 'Z' && !(e.modifiers() & Qt::ShiftModifier)) c = char(c - 'A' + 'a');
    if ((e.modifiers() & Qt::AltModifier) && !(e.modifiers() & Qt::ControlModifier) && c == 'd')
      ev.message = kOptionD;
    else
      ev.message = uint8_t((e.modifiers() & Qt::ControlModifier) ? CommandCharacter(c) : c);
    return true;
  }
  QString text = e.text();
  if (text.isEmpty()) return false;
  char32_t u = text.toUcs4().value(0);
  if (u < 32 || u == 127) return false;
  // Typed text is UTF-8, as the documents and file names it goes with:
  // a letter outside ASCII is the key of its first byte, and the rest
  // follow (KeyRecords).
  std::string bytes;
  Platform::AppendUTF8(bytes, u);
  ev.message = uint8_t(bytes[0]);
  return true;
}

std::vector<Platform::EventRecord> KeyRecords(const QKeyEvent& e) {
  Platform::EventRecord ev;
  if (!KeyRecord(e, ev)) return {};
  std::vector<Platform::EventRecord> records{ev};
  if (ev.message < 0x80 || (ev.modifiers & (Platform::cmdKey | Platform::optionKey))) return records;
  std::string bytes;
  Platform::AppendUTF8(bytes, e.text().toUcs4().value(0));
  for (size_t k = 1; k < bytes.size(); ++k) {
    ev.message = uint8_t(bytes[k]);
    records.push_back(ev);
  }
  return records;
}

bool IsQuitKey(const QKeyEvent& e) {
  Qt::KeyboardModifiers mods = e.modifiers() & ~Qt::KeypadModifier;
  return e.key() == Qt::Key_Q && mods == Qt::ControlModifier;
}

Platform::EventRecord MouseRecord(uint16_t what, Platform::WindowID w, QPoint local,
                                  Qt::KeyboardModifiers m) {
  Platform::EventRecord ev;
  ev.what = what;
  ev.message = uint32_t(w);
  ev.modifiers = Modifiers(m);
  if (const Platform::Window* win = Platform::GetWindow(w))
    ev.where = {int16_t(win->bounds.top + local.y()), int16_t(win->bounds.left + local.x())};
  return ev;
}

}  // namespace QtEvents
