/*
 * Keeps one status window, whose id and text are shared state: an id of 0 means that no window is
 * open. ShowStatus stores the text and invalidates the window; the painting comes later, when the
 * window calls DrawStatus through its draw hook and that reads the stored text. The button is
 * painted in window coordinates, while clicks are tested against the same rectangle moved to
 * global ones. Closing writes the window's place to the two preference items that the next opening
 * reads.
 */
#include "shell/Status.h"

#include <string>

#include "platform/Desktop.h"
#include "platform/Events.h"
#include "platform/Fonts.h"
#include "platform/Painter.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"

namespace Status {

Platform::WindowID statusWindow = 0;
std::string message;

namespace {

constexpr int16_t kTopPref = 900;
constexpr int16_t kLeftPref = 901;
constexpr int16_t kWidth = 360;
constexpr int16_t kHeight = 80;
constexpr int16_t kMenuBar = 20;
constexpr size_t kMaxMessage = 255;
// The Cancel button in the window's own coordinates.
constexpr Platform::Rect kButton{46, 270, 66, 340};

// The message's line, and the text of the button, in the system font.
constexpr int16_t kSystemFont = 0;
constexpr int16_t kTextSize = 12;
constexpr int16_t kMessageLeft = 14;
constexpr int16_t kMessageBase = 26;
constexpr const char* kCancel = "Cancel";
constexpr Platform::Colour kButtonFace = Platform::GrayColour(0xE8);

// The window's picture: the message on its line, cut at the window's
// right margin, and the Cancel button.
void DrawStatus(Platform::Window& w) {
  Platform::Painter& p = w.port;
  Platform::Painter::State saved = p.Save();
  p.Reset();
  const Platform::Rect all = w.image.Bounds();
  p.EraseRect(all);
  p.TextFont(kSystemFont);
  p.TextSize(kTextSize);
  // With a window 360 wide the text may use columns 14 to 346, and it ends at row 46, where the
  // button starts, so a long message covers neither margin nor button.
  p.ClipRect(Platform::MakeRect(kMessageLeft, 0, all.right - kMessageLeft, kButton.top));
  p.MoveTo(kMessageLeft, kMessageBase);
  p.DrawText(message);
  p.ClipRect(all);
  p.SetForeColour(kButtonFace);
  p.PaintRect(kButton);
  p.SetForeColour(Platform::kBlack);
  p.FrameRect(kButton);
  int width = p.TextWidth(kCancel);
  int ascent = 0;
  if (Platform::Font* f = p.CurrentFont()) ascent = f->Info().ascent;
  // Centres the word in the button: a text 40 wide starts at (270 + 340 - 40) / 2 = 285. An ascent
  // of 12 puts the baseline at (46 + 66 + 12) / 2 - 1 = 61.
  p.MoveTo((kButton.left + kButton.right - width) / 2, (kButton.top + kButton.bottom + ascent) / 2 - 1);
  p.DrawText(kCancel);
  p.Restore(saved);
}

bool Inside(const Platform::Rect& r, const Platform::Rect& box) {
  return r.top >= box.top && r.left >= box.left && r.bottom <= box.bottom && r.right <= box.right;
}

}  // namespace

void Init() { statusWindow = 0; }

// Adds the window's present bounds at each call, so the result follows a window that was moved.
Platform::Rect ButtonRect() {
  const Platform::Window* w = Platform::GetWindow(statusWindow);
  if (!w) return {};
  return {int16_t(w->bounds.top + kButton.top), int16_t(w->bounds.left + kButton.left),
          int16_t(w->bounds.top + kButton.bottom), int16_t(w->bounds.left + kButton.right)};
}

void OpenStatus() {
  Prefs::OpenPrefs();
  int16_t top = Prefs::GetPrefINT16(kTopPref);
  int16_t left = Prefs::GetPrefINT16(kLeftPref);
  Prefs::ClosePrefs();
  Platform::Rect r{top, left, int16_t(top + kHeight), int16_t(left + kWidth)};
  Platform::Rect desk = Platform::DesktopBounds();
  desk.top = int16_t(desk.top + kMenuBar);
  // A stored place is used only when the whole window fits. Otherwise a desktop of 1024 by 768
  // gives left 332 and top 20 + 668 / 3 = 242, a third of the free height down.
  if (!Inside(r, desk)) {
    int16_t v = int16_t(desk.top + (desk.bottom - desk.top - kHeight) / 3);
    int16_t h = int16_t(desk.left + (desk.right - desk.left - kWidth) / 2);
    r = {v, h, int16_t(v + kHeight), int16_t(h + kWidth)};
  }
  message.clear();
  statusWindow = Platform::NewWindow("Kxset", r, 0);
  if (Platform::Window* w = Platform::GetWindow(statusWindow)) {
    w->draw = DrawStatus;
    w->staysInFront = true;
  }
  Platform::SelectWindow(statusWindow);
  LowLevel::UpdateProc();
}

// Without an open window the text is dropped; OpenWithMessage is the call that opens one first.
void ShowStatus(const std::string& text) {
  if (statusWindow == 0) return;
  message = text.substr(0, kMaxMessage);
  if (Platform::Window* w = Platform::GetWindow(statusWindow)) w->title = message;
  Platform::InvalWindow(statusWindow);
}

void UpdateStatus() {
  if (statusWindow != 0) Platform::SetPort(statusWindow);
}

bool CancelStatus(Platform::Point where) {
  if (statusWindow == 0) return false;
  const Platform::Rect b = ButtonRect();
  auto over = [&b](Platform::Point p) {
    // The right and bottom edges lie outside, so a point exactly on them does not count.
    return p.v >= b.top && p.v < b.bottom && p.h >= b.left && p.h < b.right;
  };
  if (!over(where)) return false;
  // As a push button: the click counts where the mouse is released.
  constexpr uint32_t kTrackTicks = 6;
  while (LowLevel::MouseStillDown(where, kTrackTicks)) {
  }
  return over(where);
}

void OpenWithMessage(const std::string& text) {
  if (statusWindow == 0) OpenStatus();
  ShowStatus(text);
}

void CloseStatus() {
  // With no window there is nothing to store, so a second close is harmless.
  const Platform::Window* w = Platform::GetWindow(statusWindow);
  if (!w) return;
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(kTopPref, "", std::to_string(w->bounds.top));
  Prefs::PutPrefSTR(kLeftPref, "", std::to_string(w->bounds.left));
  Prefs::ClosePrefs();
  // The window that comes to the front gets its activate event from the
  // platform, served here with the updates.
  Platform::DisposeWindow(statusWindow);
  // Cleared before the events are served, so that code run from there sees no open window.
  statusWindow = 0;
  message.clear();
  LowLevel::UpdateProc();
}

}  // namespace Status
