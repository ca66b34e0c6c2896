// Windows and menus as data. A frontend draws them; the shells and the
// support library only change the model.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Events.h"
#include "platform/Image.h"
#include "platform/Painter.h"
#include "platform/Types.h"

namespace Platform {

using WindowID = int32_t;  // 0: no window

// A window's content is drawn into its offscreen image through its port;
// a frontend shows the image. For a frontend: `image` is always 32 bits
// deep and as large as the content rectangle (bounds); image.Row32(y)
// gives row y as image.width() pixels 0xFFRRGGBB (Qt's Format_RGB32, rows
// image.rowBytes() apart), so it can be wrapped without a copy. Drawing
// happens between events; an update event (InvalWindow) or the end of a
// turn of the event loop is the time to show it again. Windows live at a
// fixed address until DisposeWindow and are not copied.
// The depth of every window's image, and so of the screen as the
// programs draw it: colour.
constexpr int kScreenDepth = 32;

struct Window {
  WindowID id = 0;
  std::string title;
  Rect bounds;  // content rectangle in global coordinates
  bool visible = true;
  int32_t refCon = 0;  // what the owner says the window is
  // Closing it by the window system quits the program (the terminal):
  // the frontend sends the quit event in place of a click in its close box.
  bool closeQuits = false;
  // Stays over every other window on the screen while shown, other
  // programs' too: the status window of a wait, whose Cancel must be
  // reachable while the program is busy.
  bool staysInFront = false;
  // Maximised by the window system: the frontend says so as it happens,
  // with `restored` the content rectangle the window had before, which it
  // takes again when restored. An owner that makes a window with it set
  // (the window closed maximised last time) has it open maximised, and
  // restoring it brings back `restored`.
  bool maximised = false;
  Rect restored;
  Image image;
  Painter port;  // draws into image; local (0, 0) is the content's top-left
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  // Brings the image up to date with the owner's model; a frontend calls
  // it before it shows the window (empty: nothing to do).
  std::function<void(Window&)> draw;
};

WindowID NewWindow(const std::string& title, const Rect& bounds, int32_t refCon);
// Removes the window; when it was in front, the window that comes to the
// front gets an activate event.
void DisposeWindow(WindowID w);
Window* GetWindow(WindowID w);
// Front to back.
const std::vector<WindowID>& WindowOrder();
WindowID FrontWindow();
// Brings a window to the front, with deactivate and activate events.
void SelectWindow(WindowID w);
// Makes the window the current port (and no offscreen world current).
void SetPort(WindowID w);
WindowID CurrentPort();
// Marks a window for redrawing: queues an update event for it.
void InvalWindow(WindowID w);
// Changes the content's size; the image keeps the pixels both sizes share
// and is white elsewhere.
void SizeWindow(WindowID w, int16_t width, int16_t height);
void MoveWindow(WindowID w, int16_t left, int16_t top);

// Where a mouse-down lies, in global coordinates. Each window has a title
// bar of kTitleBarHeight above its content: the close box at its left
// end, the zoom box at its right end, the rest drags. The grow box is the
// bottom right kGrowBoxSize square of the content. A frontend whose
// windows are moved, resized, closed or zoomed by the window system
// reports those gestures as mouse-downs (and mouse-ups) at these places,
// the message naming the window.
constexpr int16_t kTitleBarHeight = 20;
constexpr int16_t kGrowBoxSize = 15;
enum WindowPart : int16_t {
  inDesk = 0,
  inMenuBar = 1,
  inContent = 3,
  inDrag = 4,
  inGrow = 5,
  inGoAway = 6,
  inZoomIn = 7,
  inZoomOut = 8,
};
int16_t FindWindow(Point where, WindowID& hit);
// The part of one window at a point, whatever lies in front of it
// (inDesk: none of it).
int16_t PartOf(const Window& w, Point where);
// A point inside each box of a window (global coordinates).
Point GoAwayPoint(const Window& w);
Point ZoomPoint(const Window& w);
Point GrowPoint(const Window& w);
Point DragPoint(const Window& w);

struct MenuItem {
  std::string text;
  bool enabled = true;
  char mark = 0;
  char cmdKey = 0;
  int16_t submenu = 0;  // the id of the menu this item carries; 0: none
  // The command key is shown with the Option key as well: an item that
  // does something else while Option is held says so.
  bool withOption = false;
};

struct Menu {
  int16_t id = 0;
  std::string title;
  bool enabled = true;
  std::vector<MenuItem> items;  // item 1 is items[0]
};

// The menu bar, left to right.
Menu& InsertMenu(int16_t id, const std::string& title);
Menu* GetMenu(int16_t id);
void DeleteMenu(int16_t id);
void ClearMenuBar();
const std::vector<Menu>& MenuBar();
// Item 0 stands for the whole menu, as in the toolbox.
void DisableMenuItem(int16_t menu, int16_t item);
void EnableMenuItem(int16_t menu, int16_t item);
bool MenuItemEnabled(int16_t menu, int16_t item);

// Choosing an item with the mouse. A frontend posts a mouse-down in the
// menu bar whose message carries the choice; the application updates its
// menus and then tracks the menu with MenuSelect, which answers the choice
// (menu << 16 | item) when that item and its menu are enabled, else 0
// (and the frontend hears of the refused choice).
constexpr uint32_t kMenuBarClick = 0x80000000;
// `modifiers`: the keys held when the item was chosen.
void PostMenuChoice(int16_t menu, int16_t item, uint16_t modifiers = 0);
bool InMenuBar(const EventRecord& ev);
int32_t MenuSelect(const EventRecord& ev);
// The choice named by a menu's title and an item, both ignoring case (and
// a final ellipsis of the item's text): an item given by its number, by
// its whole text, or else the one item whose text begins with the given
// text. 0 when there is no such menu or item, or when the text begins
// more than one item's text (MenuItemsStartingWith lists them).
int32_t FindMenuChoice(std::string_view title, std::string_view item);
std::vector<std::string> MenuItemsStartingWith(std::string_view title, std::string_view item);

}  // namespace Platform
