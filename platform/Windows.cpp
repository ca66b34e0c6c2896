/*
 * Keeps the windows and the menu bar of the program in memory and turns changes to them into
 * events. Windows live in a map by id, while a separate list holds their front-to-back order, and
 * the two must name the same windows. Opening, selecting and closing a window update both and post
 * update or activate events for the owner to act on. A menu choice travels as a mouse-down event
 * with menu and item packed into its message, which MenuSelect unpacks and checks again. All state
 * is shared by the whole process and has no lock.
 */
#include "platform/Windows.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/Desktop.h"
#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/GWorld.h"
#include "platform/MacRoman.h"

namespace Platform {

namespace {

// Map nodes stay where they are when others come and go, so a Window pointer, and the image its
// port is bound to, hold until that window is disposed of.
std::map<WindowID, Window> windows;
std::vector<WindowID> order;  // front first
// Ids start at 1 because 0 stands for no window in the port, in FrontWindow and in FindWindow.
WindowID nextID = 1;
WindowID port = 0;
std::vector<Menu> menuBar;

void PostWindowEvent(uint16_t what, WindowID w, uint16_t modifiers) {
  EventRecord ev;
  ev.what = what;
  ev.message = uint32_t(w);
  ev.modifiers = modifiers;
  PostEvent(ev);
}

// Items are counted from 1, so item 1 is items[0]; item 0, which means the menu itself to the
// callers, gets nullptr here. The pointer goes stale when the menu's items or the menu bar change.
MenuItem* ItemOf(int16_t menu, int16_t item) {
  Menu* m = GetMenu(menu);
  if (!m || item < 1 || size_t(item) > m->items.size()) return nullptr;
  return &m->items[size_t(item - 1)];
}

constexpr uint32_t kChoiceMask = 0x7FFFFFFF;
constexpr const char* kEllipsis = "\xE2\x80\xA6";  // UTF-8
constexpr const char* kThreeDots = "...";

// Menu texts are compared as the user sees them: the program's own
// MacRoman texts and typed UTF-8 alike in UTF-8, so that "DVIPS\u2026"
// typed as shown chooses the item; ASCII letters ignoring case.
bool SameText(std::string_view a, std::string_view b) {
  // tolower is given unsigned bytes because the bytes of a multi-byte UTF-8 character are negative
  // where char is signed, and negative arguments are not allowed.
  const std::string x = MacRomanToUTF8(a), y = MacRomanToUTF8(b);
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
           return std::tolower(uint8_t(p)) == std::tolower(uint8_t(q));
         });
}

bool StartsWith(std::string_view text, std::string_view start) {
  const std::string whole = MacRomanToUTF8(text), begin = MacRomanToUTF8(start);
  // An empty start fits nothing, so an empty request cannot pick the only item of a menu. SameText
  // converts both texts a second time, which relies on MacRomanToUTF8 leaving UTF-8 as it is.
  return !begin.empty() && begin.size() <= whole.size() && SameText(whole.substr(0, begin.size()), begin);
}

// The text without its closing ellipsis ("\u2026" or three dots), in UTF-8.
std::string WithoutEllipsis(std::string_view text) {
  // One ending at most is taken off, and a text that is nothing but an ellipsis keeps it, so the
  // answer is empty only for an empty text.
  std::string shown = MacRomanToUTF8(text);
  for (std::string_view end : {std::string_view(kEllipsis), std::string_view(kThreeDots)})
    if (shown.size() > end.size() && shown.compare(shown.size() - end.size(), end.size(), end) == 0)
      return shown.substr(0, shown.size() - end.size());
  return shown;
}

// Four digits at most keep the number within 16 bits (9999). 0 means the text is no usable item
// number.
int16_t ItemNumber(std::string_view item) {
  if (item.empty() || item.size() > 4) return 0;
  int n = 0;
  for (char c : item) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return int16_t(n);
}

}  // namespace

WindowID NewWindow(const std::string& title, const Rect& bounds, int32_t refCon) {
  WindowID id = nextID++;
  Window& w = windows[id];
  w.id = id;
  w.title = title;
  w.bounds = bounds;
  w.refCon = refCon;
  // Inverted bounds would give a negative size, so each side is held at 0 or more.
  w.image = Image(std::max(0, RectWidth(bounds)), std::max(0, RectHeight(bounds)), kScreenDepth);
  w.port.Bind(&w.image);
  order.insert(order.begin(), w.id);
  SetPort(w.id);
  PostWindowEvent(updateEvt, w.id, 0);
  return w.id;
}

void DisposeWindow(WindowID w) {
  if (!GetWindow(w)) return;
  // Must be learnt before the window leaves the order, or FrontWindow would already name its
  // successor.
  const bool wasFront = FrontWindow() == w;
  windows.erase(w);
  order.erase(std::remove(order.begin(), order.end(), w), order.end());
  // The port moves to the new front window, or to 0 when none is left, so that it does not name a
  // window that is gone.
  if (port == w) port = FrontWindow();
  // The window that comes to the front becomes the active one, as when a
  // window is selected: its owner draws its controls active again.
  if (wasFront && FrontWindow() != 0) PostWindowEvent(activateEvt, FrontWindow(), activeFlag);
}

Window* GetWindow(WindowID w) {
  auto it = windows.find(w);
  return it == windows.end() ? nullptr : &it->second;
}

const std::vector<WindowID>& WindowOrder() { return order; }
WindowID FrontWindow() { return order.empty() ? 0 : order.front(); }

void SelectWindow(WindowID w) {
  if (!GetWindow(w) || FrontWindow() == w) return;
  WindowID old = FrontWindow();
  order.erase(std::remove(order.begin(), order.end(), w), order.end());
  order.insert(order.begin(), w);
  // The old front window is told to go inactive before the new one is told to become active, so
  // the events are posted in that order.
  if (old) PostWindowEvent(activateEvt, old, 0);
  PostWindowEvent(activateEvt, w, activeFlag);
}

void SetPort(WindowID w) {
  port = w;
  SetGWorld(nullptr);
}
WindowID CurrentPort() { return port; }

void InvalWindow(WindowID w) {
  if (GetWindow(w)) PostWindowEvent(updateEvt, w, 0);
}

void SizeWindow(WindowID w, int16_t width, int16_t height) {
  if (Window* win = GetWindow(w)) {
    // The top left corner stays fixed. Clamping can make the window smaller than asked: left 32000
    // and width 1000 give right 32767, and the image follows the clamped size. No update event is
    // posted here.
    win->bounds.right = Clamp16(win->bounds.left + width);
    win->bounds.bottom = Clamp16(win->bounds.top + height);
    win->image.Resize(std::max(0, RectWidth(win->bounds)), std::max(0, RectHeight(win->bounds)));
  }
}

void MoveWindow(WindowID w, int16_t left, int16_t top) {
  if (Window* win = GetWindow(w)) {
    int16_t width = int16_t(win->bounds.right - win->bounds.left);
    int16_t height = int16_t(win->bounds.bottom - win->bounds.top);
    win->bounds = {top, left, int16_t(top + height), int16_t(left + width)};
  }
}

// The bounds cover the content alone; the title bar is the strip of kTitleBarHeight directly above
// them. inDesk means the point misses the window.
int16_t PartOf(const Window& w, Point where) {
  const Rect& b = w.bounds;
  if (where.h < b.left || where.h >= b.right) return inDesk;
  if (where.v >= b.top - kTitleBarHeight && where.v < b.top) {
    // The close box is tested first, so where a narrow window makes the two boxes overlap, closing
    // wins over zooming.
    if (where.h < b.left + kTitleBarHeight) return inGoAway;
    if (where.h >= b.right - kTitleBarHeight) return inZoomOut;
    return inDrag;
  }
  if (where.v >= b.top && where.v < b.bottom) {
    if (where.h >= b.right - kGrowBoxSize && where.v >= b.bottom - kGrowBoxSize) return inGrow;
    return inContent;
  }
  return inDesk;
}

int16_t FindWindow(Point where, WindowID& hit) {
  hit = 0;
  // The menu bar comes before the windows, so a title bar that lies under it cannot be hit there.
  if (where.v < kMenuBarHeight) return inMenuBar;
  // The order runs from the front, so the first visible window that contains the point is the one
  // the user sees there.
  for (WindowID id : order) {
    const Window& w = windows[id];
    if (!w.visible) continue;
    int16_t part = PartOf(w, where);
    if (part != inDesk) {
      hit = id;
      return part;
    }
  }
  return inDesk;
}

// These four answer a point, vertical part first, for a click on the named part. They have to
// agree with the areas PartOf tests.
Point GoAwayPoint(const Window& w) {
  return {int16_t(w.bounds.top - kTitleBarHeight / 2), int16_t(w.bounds.left + kTitleBarHeight / 2)};
}
Point ZoomPoint(const Window& w) {
  return {int16_t(w.bounds.top - kTitleBarHeight / 2), int16_t(w.bounds.right - kTitleBarHeight / 2)};
}
Point GrowPoint(const Window& w) {
  // Bottom and right lie just outside the window, so the last pixel inside is one less each way.
  return {int16_t(w.bounds.bottom - 1), int16_t(w.bounds.right - 1)};
}
Point DragPoint(const Window& w) {
  return {int16_t(w.bounds.top - kTitleBarHeight / 2), int16_t((w.bounds.left + w.bounds.right) / 2)};
}

Menu& InsertMenu(int16_t id, const std::string& title) {
  // An id that is already there answers the existing menu, and the new title is not used. The
  // reference holds only until a menu is added or deleted, as the vector may then move its menus.
  if (Menu* m = GetMenu(id)) return *m;
  menuBar.push_back(Menu{id, title, true, {}});
  return menuBar.back();
}

Menu* GetMenu(int16_t id) {
  for (auto& m : menuBar)
    if (m.id == id) return &m;
  return nullptr;
}

void DeleteMenu(int16_t id) {
  menuBar.erase(std::remove_if(menuBar.begin(), menuBar.end(),
                               [id](const Menu& m) { return m.id == id; }),
                menuBar.end());
}

void ClearMenuBar() { menuBar.clear(); }
const std::vector<Menu>& MenuBar() { return menuBar; }

void DisableMenuItem(int16_t menu, int16_t item) {
  // Item 0 switches the whole menu and leaves the flags of its items alone, so enabling the menu
  // later brings back the earlier state of each item.
  if (item == 0) {
    if (Menu* m = GetMenu(menu)) m->enabled = false;
  } else if (MenuItem* it = ItemOf(menu, item)) {
    it->enabled = false;
  }
}

void EnableMenuItem(int16_t menu, int16_t item) {
  if (item == 0) {
    if (Menu* m = GetMenu(menu)) m->enabled = true;
  } else if (MenuItem* it = ItemOf(menu, item)) {
    it->enabled = true;
  }
}

bool MenuItemEnabled(int16_t menu, int16_t item) {
  Menu* m = GetMenu(menu);
  if (!m) return false;
  if (item == 0) return m->enabled;
  MenuItem* it = ItemOf(menu, item);
  return it && m->enabled && it->enabled;
}

void PostMenuChoice(int16_t menu, int16_t item, uint16_t modifiers) {
  EventRecord ev;
  ev.what = mouseDown;
  ev.modifiers = modifiers;
  // Menu 3, item 2 gives 0x00030002 plus the menu bar flag. The casts to uint16_t keep a negative
  // item from spreading its sign bits over the menu's half.
  ev.message = kMenuBarClick | ((uint32_t(uint16_t(menu)) << 16) | uint16_t(item));
  ev.where = {0, 0};
  PostEvent(ev);
}

bool InMenuBar(const EventRecord& ev) {
  return ev.what == mouseDown && (ev.message & kMenuBarClick) != 0;
}

int32_t MenuSelect(const EventRecord& ev) {
  if (!InMenuBar(ev)) return 0;
  // The mask drops the top bit, so only menu ids from 0 to 32767 come back unchanged.
  uint32_t choice = ev.message & kChoiceMask;
  int16_t menu = int16_t(choice >> 16);
  int16_t item = int16_t(choice & 0xFFFF);
  // Checked now, not when the choice was posted, as the item may have been disabled in between.
  // The frontend hears of a refusal, and the caller gets 0 as for no choice.
  if (MenuItemEnabled(menu, item)) return int32_t(choice);
  CurrentFrontend().ChoiceRefused(menu, item);
  return 0;
}

// Tries an item number, then the full text without its ellipsis, then a beginning that fits one
// item alone. With "Open..." and "Open Recent" in menu 2, "open" answers 0x00020001 by its full
// text, while "op" fits both and answers 0. The first menu with the title decides.
int32_t FindMenuChoice(std::string_view title, std::string_view item) {
  for (const Menu& m : menuBar) {
    if (!SameText(m.title, title)) continue;
    int16_t n = ItemNumber(item);
    // A number outside the menu is not refused yet; it goes on as text and can still match an item
    // whose name is made of digits.
    if (n >= 1 && size_t(n) <= m.items.size()) return (int32_t(m.id) << 16) | n;
    auto choice = [&m](size_t i) { return (int32_t(m.id) << 16) | int32_t(i + 1); };
    for (size_t i = 0; i < m.items.size(); ++i)
      if (SameText(WithoutEllipsis(m.items[i].text), WithoutEllipsis(item))) return choice(i);
    std::vector<std::string> fitting = MenuItemsStartingWith(title, item);
    if (fitting.size() != 1) return 0;
    for (size_t i = 0; i < m.items.size(); ++i)
      if (StartsWith(m.items[i].text, item)) return choice(i);
    return 0;
  }
  return 0;
}

std::vector<std::string> MenuItemsStartingWith(std::string_view title, std::string_view item) {
  std::vector<std::string> fitting;
  for (const Menu& m : menuBar) {
    if (!SameText(m.title, title)) continue;
    for (const MenuItem& it : m.items)
      if (StartsWith(it.text, item)) fitting.push_back(it.text);
    // Stops at the first menu with the title, as FindMenuChoice does, so that its count of fitting
    // items is about the same menu.
    break;
  }
  return fitting;
}

// The headless frontend's pop-up menu is as large as a menu in the
// system font.
Point Frontend::PopUpMenuSize(const Menu& menu, int) {
  constexpr int kItemHeight = 18, kCharWidth = 7, kMargins = 32;
  size_t longest = 0;
  for (const MenuItem& item : menu.items) longest = std::max(longest, item.text.size());
  // Height comes first in a Point: three items with a longest text of 10 bytes give 54 high and 32
  // + 70 = 102 wide.
  return {int16_t(kItemHeight * int(menu.items.size())), int16_t(kMargins + kCharWidth * int(longest))};
}

}  // namespace Platform
