#include "platform/Windows.h"

#include <algorithm>
#include <map>

#include "platform/Events.h"

namespace Platform {

namespace {

std::map<WindowID, Window> windows;
std::vector<WindowID> order;  // front first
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

MenuItem* ItemOf(int16_t menu, int16_t item) {
  Menu* m = GetMenu(menu);
  if (!m || item < 1 || size_t(item) > m->items.size()) return nullptr;
  return &m->items[size_t(item - 1)];
}

}  // namespace

WindowID NewWindow(const std::string& title, const Rect& bounds, int32_t refCon) {
  Window w;
  w.id = nextID++;
  w.title = title;
  w.bounds = bounds;
  w.refCon = refCon;
  windows[w.id] = w;
  order.insert(order.begin(), w.id);
  port = w.id;
  PostWindowEvent(updateEvt, w.id, 0);
  return w.id;
}

void DisposeWindow(WindowID w) {
  windows.erase(w);
  order.erase(std::remove(order.begin(), order.end(), w), order.end());
  if (port == w) port = order.empty() ? 0 : order.front();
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
  if (old) PostWindowEvent(activateEvt, old, 0);
  PostWindowEvent(activateEvt, w, activeFlag);
}

void SetPort(WindowID w) { port = w; }
WindowID CurrentPort() { return port; }

void InvalWindow(WindowID w) {
  if (GetWindow(w)) PostWindowEvent(updateEvt, w, 0);
}

void SizeWindow(WindowID w, int16_t width, int16_t height) {
  if (Window* win = GetWindow(w)) {
    win->bounds.right = int16_t(win->bounds.left + width);
    win->bounds.bottom = int16_t(win->bounds.top + height);
  }
}

void MoveWindow(WindowID w, int16_t left, int16_t top) {
  if (Window* win = GetWindow(w)) {
    int16_t width = int16_t(win->bounds.right - win->bounds.left);
    int16_t height = int16_t(win->bounds.bottom - win->bounds.top);
    win->bounds = {top, left, int16_t(top + height), int16_t(left + width)};
  }
}

Menu& InsertMenu(int16_t id, const std::string& title) {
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

}  // namespace Platform
