#include "shell/Status.h"

#include <string>

#include "platform/Desktop.h"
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

bool Inside(const Platform::Rect& r, const Platform::Rect& box) {
  return r.top >= box.top && r.left >= box.left && r.bottom <= box.bottom && r.right <= box.right;
}

}  // namespace

void Init() { statusWindow = 0; }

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
  if (!Inside(r, desk)) {
    int16_t v = int16_t(desk.top + (desk.bottom - desk.top - kHeight) / 3);
    int16_t h = int16_t(desk.left + (desk.right - desk.left - kWidth) / 2);
    r = {v, h, int16_t(v + kHeight), int16_t(h + kWidth)};
  }
  message.clear();
  statusWindow = Platform::NewWindow("Kxset", r, 0);
  Platform::SelectWindow(statusWindow);
  LowLevel::UpdateProc();
}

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
  Platform::Rect b = ButtonRect();
  return where.v >= b.top && where.v < b.bottom && where.h >= b.left && where.h < b.right;
}

void CloseStatus() {
  const Platform::Window* w = Platform::GetWindow(statusWindow);
  if (!w) return;
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(kTopPref, "", std::to_string(w->bounds.top));
  Prefs::PutPrefSTR(kLeftPref, "", std::to_string(w->bounds.left));
  Prefs::ClosePrefs();
  Platform::DisposeWindow(statusWindow);
  statusWindow = 0;
  message.clear();
  LowLevel::UpdateProc();
}

}  // namespace Status
