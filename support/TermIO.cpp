// The terminal: its line store, its window model, writing and the typing
// loop of reading. Selection, links, the clipboard and the colours are in
// TermSelection.cpp.
#include "support/TermIO.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "platform/AppleEvents.h"
#include "platform/Desktop.h"
#include "platform/Events.h"
#include "platform/Fonts.h"
#include "platform/Frontend.h"
#include "platform/SafeOutput.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIOState.h"
#include "support/UnixPaths.h"
#include "support/ZevezaDizuv.h"

namespace TermIO {

Platform::WindowID termWindow = 0;
bool autoclear = true;
bool debugmode = false;

namespace state {

namespace {
Terminal terminal;
}  // namespace

Terminal& T() { return terminal; }

void FollowWindowPlace() {
  const Platform::Window* w = termWindow ? Platform::GetWindow(termWindow) : nullptr;
  if (!w) return;
  Terminal& t = terminal;
  if (w->bounds.top == t.winrect.top && w->bounds.left == t.winrect.left) return;
  int16_t width = int16_t(t.winrect.right - t.winrect.left), height = int16_t(t.winrect.bottom - t.winrect.top);
  t.winrect = {w->bounds.top, w->bounds.left, int16_t(w->bounds.top + height), int16_t(w->bounds.left + width)};
}

}  // namespace state

using state::T;

namespace {

using Platform::Point;
using Platform::Rect;

constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr int32_t kLinesPerCheck = 200;
constexpr int32_t kTypedLimit = 510;  // a key is taken while chars <= this
constexpr int16_t kWindowFrame = 21;  // window height not used by lines
constexpr int16_t kMinWidth = 100, kMinHeight = 70;
constexpr int16_t kDefaultBottom = 600, kDefaultRight = 800;
constexpr int16_t kRectOnScreen = 257;  // stored rectangle is the window's own
constexpr int16_t kRectZoomed = 0;      // stored rectangle is the user state
// How far (pixels) a window system's fit of a zoomed window may differ
// from the zoom rectangle's size, a frame's borders and title bar.
constexpr int kZoomSlack = 48;
constexpr int16_t kMonaco = 4;
constexpr int16_t kDefaultSize = 12;
constexpr int16_t kMinSize = 7, kMaxSize = 70;
constexpr const char* kSystemFontName = "Lucida Grande";
constexpr int16_t kTitleBar = 20;
constexpr uint32_t kFrontSleep = 3, kBackSleep = 30;
// The events that reading a line serves.
constexpr uint16_t kLineEvents = Platform::everyEvent & ~Platform::highLevelEventMask;
constexpr uint32_t kPartialTicks = 6;  // how often an unfinished line is shown
constexpr int32_t kCharsPerClockRead = 32;
constexpr size_t kSeparatorStars = 80;
constexpr size_t kMaxPathChars = 4096;
constexpr uint8_t kOptionD = 182;
constexpr int16_t kAppleMenu = 1, kEditMenu = 3, kAboutItem = 1, kCutItem = 3, kCopyItem = 4,
                  kPasteItem = 5;
constexpr int16_t kPrefTitle = 1000, kPrefAutoClear = 1001, kPrefFontName = 206,
                  kPrefFontSize = 207, kPrefRect = 200;
constexpr Platform::OSType kRectType = Platform::FourCC("Rect");
constexpr Platform::OSType kTextType = Platform::FourCC("TEXT");

bool initialised = false;

// Reading.
int32_t readlen = 0;   // characters typed, or still to be handed out
int32_t readpos = 0;   // characters handed out
std::string typed;     // the typed line being handed out
char quitAnswer = 0;   // the answer a quit gives the line being read; 0: none
bool inputEnded = false;  // the last line asked for ended for want of input
bool drawblock = true;
uint32_t blinktime = 0;

// The console frontend sees the current line grow; this much of it has
// been shown as an unfinished line.
size_t shownPartial = 0;
uint32_t nextPartial = 0;
int32_t charsSinceClock = 0;

// The stored window rectangle's state word.
int16_t rectState = kRectOnScreen;
Rect storedRect;

// ---------------------------------------------------------------- geometry

int16_t Width(const Rect& r) { return int16_t(r.right - r.left); }
int16_t Height(const Rect& r) { return int16_t(r.bottom - r.top); }
bool Intersect(const Rect& a, const Rect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) &&
         std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// The installed font's own metrics are taken once something draws the
// terminal: a console run never loads the system's fonts, which would
// cost more than a short run itself.
bool drawnFont = false;

// The terminal's metrics for its font and size. Characters stand in cells
// as wide as an "a" (the terminal's fonts are fixed-pitch ones); until
// the terminal is drawn, or without an installed font, a model of such a
// font whose ascent, descent and width follow the point size.
void MeasureFont(int16_t size) {
  auto& t = T();
  t.textsize = size;
  t.ascent = size;
  t.descent = int16_t((size + 3) / 4);
  t.leading = 0;
  t.charwidth = int16_t(std::max(1, (size * 3 + 2) / 5));
  if (Platform::Font* f = drawnFont ? Platform::FontFor(t.textfont, size, 0, true) : nullptr) {
    const Platform::FontInfo& info = f->Info();
    t.ascent = std::max<int16_t>(1, info.ascent);
    t.descent = std::max<int16_t>(0, info.descent);
    t.leading = std::max<int16_t>(0, info.leading);
    t.charwidth = int16_t(std::max(1, f->Advance(U'a')));
  }
  t.lineht = int16_t(t.ascent + t.descent + t.leading);
  t.blockwd = int16_t(std::max(1, t.charwidth - 1));
}

int16_t SizeFromText(const std::string& s) {
  int n = 0;
  for (char c : s.substr(0, 3)) {
    if (c < '0' || c > '9') return kDefaultSize;
    n = n * 10 + (c - '0');
  }
  return s.empty() || n < kMinSize || n > kMaxSize ? kDefaultSize : int16_t(n);
}

void ComputeDesktop() {
  auto& t = T();
  Rect avail = Platform::AvailableWindowBounds();
  Rect desk = Platform::DesktopBounds();
  constexpr int16_t kTopInset = 30, kSideInset = 10;
  t.stdrect = {int16_t(avail.top + kTopInset), int16_t(avail.left + kSideInset),
               int16_t(avail.bottom - kSideInset), int16_t(avail.right - kSideInset)};
  t.deskwd = Width(desk);
  t.deskht = Height(desk);
  t.growrect = {kMinHeight, kMinWidth, int16_t(t.deskht + 1), int16_t(t.deskwd + 1)};
}

int32_t VisLinesFor(int16_t height) {
  return std::max<int32_t>(1, (height - kWindowFrame) / T().lineht);
}

// Sets vislines and the text area for the window's present size.
void LayOut() {
  auto& t = T();
  t.vislines = VisLinesFor(Height(t.winrect));
  t.textrect = {state::kTextInset, 0, int16_t(state::kTextInset + t.vislines * t.lineht),
                int16_t(Width(t.winrect) - state::kBarWidth)};
}

// New metrics for the font and size, the window laid out for them and the
// scroll position kept within the lines.
void Remeasure(int16_t size) {
  auto& t = T();
  MeasureFont(size);
  LayOut();
  if (t.numlines < t.vislines) {
    t.topnum = 1;
    t.vMax = t.vValue = 1;
  } else {
    t.topnum = std::min(t.topnum, state::EndTop());
    t.vMax = state::EndTop();
    t.vValue = t.topnum;
  }
}

// The vertical bar's range for the present store: 1..1 while every line
// fits, else up to the top line that shows the end.
void SetVerticalRange() {
  auto& t = T();
  t.vMax = t.numlines < t.vislines ? 1 : state::EndTop();
  t.topnum = std::clamp<int32_t>(t.topnum, 1, t.vMax);
  t.vValue = t.topnum;
}

// The stored window rectangle: five 16-bit words, most significant byte
// first.
std::vector<uint8_t> EncodeRect(const Rect& r, int16_t st) {
  std::vector<uint8_t> out;
  for (int16_t w : {r.top, r.left, r.bottom, r.right, st}) {
    out.push_back(uint8_t(uint16_t(w) >> 8));
    out.push_back(uint8_t(uint16_t(w) & 0xFF));
  }
  return out;
}

bool DecodeRect(const std::vector<uint8_t>& in, Rect& r, int16_t& st) {
  constexpr size_t kRectBytes = 10;
  if (in.size() != kRectBytes) return false;
  auto word = [&](size_t i) { return int16_t(uint16_t(in[2 * i] << 8 | in[2 * i + 1])); };
  r = {word(0), word(1), word(2), word(3)};
  st = word(4);
  return true;
}

// The stored rectangle is usable when it is not empty and its title bar
// would lie on the desktop.
bool RectUsable(const Rect& r) {
  if (EmptyRect(r)) return false;
  Rect title{int16_t(r.top - 18), int16_t(r.left + 2), int16_t(r.top - 2),
             int16_t(r.right - 2)};
  return Intersect(title, Platform::DesktopBounds());
}

// ----------------------------------------------------------- console view

// An unfinished line that the console showed is ended there before the
// store forgets it.
void EndShownPartial() {
  if (shownPartial > 0) Platform::CurrentFrontend().TerminalText(T().current, false);
  shownPartial = 0;
}

// ------------------------------------------------------------- line store

void ReallyClearStore();

// The scopes of OneClearingAlert open, and whether the outermost has
// alerted already.
int oneAlertScopes = 0;
bool alertedInScope = false;

// Completes the current line.
void AddNewLine() {
  auto& t = T();
  ++t.numlines;
  try {
    LowLevel::WithoutGrowZone([&] { t.lines.push_back(t.current); });
  } catch (const std::bad_alloc&) {
    ReallyClearStore();
    LowLevel::Warning("Sorry, memory ran out and I had to clear the terminal!");
    return;
  }
  if (t.lines.size() == 1 && t.topnum < 1) t.topnum = 1;
  Platform::CurrentFrontend().TerminalText(t.current, false);
  shownPartial = 0;
  t.current.clear();
  if (t.numlines % kLinesPerCheck == 0 && t.numlines > int32_t(kMaxLines)) {
    if (oneAlertScopes == 0 || !alertedInScope)
      LowLevel::Warning("The terminal window has to be cleared (too many lines).");
    alertedInScope = oneAlertScopes > 0;
    ReallyClearStore();
  }
}

void ReallyClearStore() {
  auto& t = T();
  EndShownPartial();
  t.lines.clear();
  t.current.clear();
  t.chars = 0;
  readlen = 0;
  readpos = 0;
  typed.clear();
  t.topnum = t.oldtopnum = 1;
  t.numlines = 0;
  t.vValue = t.vMax = 1;
  t.leftpixels = t.hValue = 0;
  state::NoSelection();
}

// ------------------------------------------------------------ following

// Keeps the caret inside the visible width while a line is typed: true
// when the view had to move sideways.
bool WritePosInvisible(int32_t extra) {
  auto& t = T();
  int32_t width = Width(t.textrect);
  int32_t x = state::TextWidth(t.chars) + extra + state::kTextInset;
  if (x < t.leftpixels) {
    t.leftpixels = x < width - state::kHorizontalStep ? 0 : x - width / 2;
  } else if (x - t.leftpixels < width) {
    return false;
  } else {
    t.leftpixels = x - width / 2;
  }
  t.hValue = std::clamp<int32_t>(t.leftpixels, 0, state::kMaxLeftPixels);
  return true;
}

// Turns the page: the last completed line becomes the top line and the
// output goes on below it.
void TurnPage() {
  auto& t = T();
  t.leftpixels = 0;
  if (t.numlines > 0) t.topnum = t.numlines;
  t.vValue = t.topnum;
}

void BringToEnd() {
  if (T().jumping)
    TurnPage();
  else
    state::ShowEnd();
}

// Follows the output after a line was completed.
void FollowLineEnd() {
  auto& t = T();
  bool notAtEnd = t.topnum < t.vMax;
  if (notAtEnd || t.leftpixels > 0) {
    if (notAtEnd && t.jumping) {
      TurnPage();
    } else if (notAtEnd) {
      if (t.topnum + 1 >= t.vMax && t.leftpixels <= 0) {
        ++t.topnum;
        t.vMax = t.vValue = t.topnum;
      } else {
        t.leftpixels = 0;
        state::ShowEnd();
      }
    } else {
      t.leftpixels = 0;
    }
    t.hValue = t.leftpixels;
  }
  if (t.numlines >= t.vislines) {
    t.checklast = true;
    t.vMax = t.vValue = state::EndTop();
  }
}

void Store(char ch) {
  auto& t = T();
  ++t.chars;
  t.current += ch;
  // The clock is read every few characters, not for each one.
  if (!t.reading && ++charsSinceClock >= kCharsPerClockRead) {
    charsSinceClock = 0;
    uint32_t now = Platform::TickCount();
    if (now >= nextPartial) {
      nextPartial = now + kPartialTicks;
      ShowPartial();
    }
  }
}

// ---------------------------------------------------------------- paths

std::string QuotedIfSpace(std::string_view s) {
  size_t z = s.find('\0');
  if (z != std::string_view::npos) s = s.substr(0, z);
  if (s.find(' ') == std::string_view::npos) return std::string(s);
  return "\"" + std::string(s) + "\"";
}

// ------------------------------------------------------------ the window

bool InFront() { return termWindow == 0 || Platform::FrontWindow() == termWindow; }

void ShowBlock() {
  if (!LowLevel::background && InFront()) drawblock = false;
  blinktime = Platform::TickCount() + Platform::GetCaretTime();
}

void HideBlock() {
  drawblock = true;
  blinktime = Platform::TickCount() + Platform::GetCaretTime();
}

// Re-lays the window out after its size changed.
void SizeChanged(int16_t width, int16_t height) {
  auto& t = T();
  if (width == Width(t.winrect) && height == Height(t.winrect)) return;
  if (termWindow) Platform::SizeWindow(termWindow, width, height);
  t.winrect.right = int16_t(t.winrect.left + width);
  t.winrect.bottom = int16_t(t.winrect.top + height);
  LayOut();
  SetVerticalRange();
  LowLevel::UpdateProc();
}

void MoveWindowTo(const Rect& r) {
  auto& t = T();
  if (termWindow) Platform::MoveWindow(termWindow, r.left, r.top);
  int16_t w = Width(t.winrect), h = Height(t.winrect);
  t.winrect = {r.top, r.left, int16_t(r.top + h), int16_t(r.left + w)};
  SizeChanged(Width(r), Height(r));
}

// --------------------------------------------------------- menus in Read

// The program's Quit item, found by its command key: enabled while a line
// that a quit answers is read (a run's menus are off otherwise), so that
// choosing it answers as the quit key does. {0, 0} while it is not.
std::pair<int16_t, int16_t> quitItem{0, 0};

void EnableQuitItem() {
  if (quitAnswer == 0 || quitItem.first != 0 || Platform::CurrentFrontend().QuitsAfterDocuments()) return;
  for (const auto& m : Platform::MenuBar())
    for (size_t i = 0; i < m.items.size(); ++i)
      if (LowLevel::mycap[uint8_t(m.items[i].cmdKey)] == 'Q' &&
          !Platform::MenuItemEnabled(m.id, int16_t(i + 1))) {
        quitItem = {m.id, int16_t(i + 1)};
        Platform::EnableMenuItem(quitItem.first, quitItem.second);
        return;
      }
}

// The selection lies inside what was typed of the line being read: it
// can be cut.
bool TypedTextSelected() {
  const auto& t = T();
  const int32_t current = t.numlines + 1;
  return t.linebegin == current && t.lineend == current && t.charbegin >= t.chars - readlen &&
         t.charbegin < t.charend && t.charend <= t.chars;
}

void UpdateMenuItems() {
  Platform::DisableMenuItem(kAppleMenu, kAboutItem);
  EnableQuitItem();
  if (InFront() && TypedTextSelected())
    Platform::EnableMenuItem(kEditMenu, kCutItem);
  else
    Platform::DisableMenuItem(kEditMenu, kCutItem);
  if (InFront() && TextSelected())
    Platform::EnableMenuItem(kEditMenu, kCopyItem);
  else
    Platform::DisableMenuItem(kEditMenu, kCopyItem);
  if (InFront() && ZevezaDizuv::ClipboardHasText())
    Platform::EnableMenuItem(kEditMenu, kPasteItem);
  else
    Platform::DisableMenuItem(kEditMenu, kPasteItem);
}

// The enabled menu item whose command key is ch, as (menu, item).
std::pair<int16_t, int16_t> MenuKey(uint8_t ch) {
  uint8_t key = LowLevel::mycap[ch];
  for (const auto& m : Platform::MenuBar())
    for (size_t i = 0; i < m.items.size(); ++i)
      if (m.items[i].cmdKey && LowLevel::mycap[uint8_t(m.items[i].cmdKey)] == key &&
          Platform::MenuItemEnabled(m.id, int16_t(i + 1)))
        return {m.id, int16_t(i + 1)};
  return {0, 0};
}

void Paste() {
  HideBlock();
  const std::string& clip = ZevezaDizuv::ClipboardText();
  if (!ZevezaDizuv::ClipboardHasText() || clip.empty()) {
    LowLevel::Warning("Nothing to paste!");
    return;
  }
  for (char c : clip) {
    if (c == kCR || c == kLF || c == '\0') break;
    if (T().chars > kTypedLimit) {
      Platform::SysBeep(1);
      break;
    }
    ++readlen;
    Write(c);
  }
}

void Backspace();

// Cut: the selected part of the typed text goes to the clipboard and out
// of the line; what was typed after it closes up.
void CutTypedText() {
  if (!TypedTextSelected()) return;
  CopySelectedText();
  auto& t = T();
  const size_t from = size_t(t.charbegin);
  const std::string after = t.current.substr(size_t(t.charend));
  HideBlock();
  state::NoSelection();
  while (t.current.size() > from && readlen > 0) Backspace();
  for (char c : after) {
    ++readlen;
    Write(c);
  }
}

// The menus as they are outside the typing loop.
void RestoreMenuItems() {
  Platform::EnableMenuItem(kAppleMenu, kAboutItem);
  if (quitItem.first != 0) Platform::DisableMenuItem(quitItem.first, quitItem.second);
  quitItem = {0, 0};
  Platform::DisableMenuItem(kEditMenu, kCutItem);
  Platform::DisableMenuItem(kEditMenu, kCopyItem);
  Platform::DisableMenuItem(kEditMenu, kPasteItem);
}

void DoMenuItem(int16_t menu, int16_t item) {
  if (menu == kEditMenu && item == kCutItem) CutTypedText();
  if (menu == kEditMenu && item == kCopyItem) CopySelectedText();
  if (menu == kEditMenu && item == kPasteItem) Paste();
  // Answered at the top of the reading loop, as the quit key is.
  if (menu != 0 && std::pair(menu, item) == quitItem)
    Platform::PostAppleEvent({Platform::kCoreEventClass, Platform::kAEQuitApplication, {}, 0});
  RestoreMenuItems();
}

// ------------------------------------------------------------ typing loop

void Backspace() {
  auto& t = T();
  if (WritePosInvisible(-(t.blockwd + 2)) || t.topnum < t.vMax) state::ShowEnd();
  if (readlen <= 0) return;
  // A letter typed as UTF-8 goes whole: its continuation bytes, then the
  // byte that starts it.
  bool continuation;
  do {
    continuation = (uint8_t(t.current.back()) & 0xC0) == 0x80;
    state::SelectionLostLastChar();
    --readlen;
    --t.chars;
    t.current.pop_back();
  } while (continuation && readlen > 0 && uint8_t(t.current.back()) >= 0x80);
}

enum class KeyResult { Continue, LineDone, Cancelled };

// A quit asked for while the line is read: the line typed so far gives way
// to the answer, and a note says what happens.
void AnswerTheQuit() {
  HideBlock();
  while (readlen > 0) Backspace();
  Write(quitAnswer);
  readlen = 1;
  typed.assign(1, quitAnswer);
  Write(kCR);
  WriteString(std::string("(Quit: answered ") + quitAnswer + "; the program quits when the run has ended.)");
  WriteLn();
}

KeyResult TypedKey(const Platform::EventRecord& ev) {
  uint8_t c = Platform::CharOf(ev);
  if (c == Platform::kReturnChar || c == Platform::kEnterChar) {
    typed = T().current.substr(T().current.size() - size_t(readlen));
    Write(kCR);
    return KeyResult::LineDone;
  }
  if (c == Platform::kEscapeChar) {
    LowLevel::interrupted = true;
    inputEnded = Platform::IsInputEnd(ev);
    return KeyResult::Cancelled;
  }
  // Bytes from 0x80 on are typed text too: the UTF-8 of letters beyond
  // ASCII, as a file name or a document has them.
  if ((c >= 32 && c <= 126) || c >= 0x80) {
    if (T().chars <= kTypedLimit) {
      ++readlen;
      Write(char(c));
    } else {
      Platform::SysBeep(1);
    }
  } else if (c == Platform::kBackspaceChar) {
    Backspace();
  } else if (c >= 28 && c <= 31) {
    KeyInTerm(ev);
  }
  return KeyResult::Continue;
}

enum class WindowPart { None, MenuBar, Content, Drag, Grow, Zoom, OtherWindow };

// Whether a point in global coordinates lies in a window's size box.
bool InGrowBox(Point where, Platform::WindowID w) {
  const Platform::Window* win = Platform::GetWindow(w);
  if (!win) return false;
  const Rect& b = win->bounds;
  return where.v >= b.bottom - state::kBarWidth && where.v < b.bottom && where.h >= b.right - state::kBarWidth &&
         where.h < b.right;
}

// Where a mouse-down in global coordinates lies; in the window `only`
// when that is not 0.
WindowPart FindWindowPart(Point where, Platform::WindowID& hit, Platform::WindowID only = 0) {
  hit = 0;
  if (where.v < Platform::kMenuBarHeight) return WindowPart::MenuBar;
  for (Platform::WindowID w : Platform::WindowOrder()) {
    const Platform::Window* win = Platform::GetWindow(w);
    if (!win || !win->visible || (only != 0 && w != only)) continue;
    const Rect& b = win->bounds;
    bool inTitle = where.v >= b.top - kTitleBar && where.v < b.top && where.h >= b.left &&
                   where.h < b.right;
    bool inContent = where.v >= b.top && where.v < b.bottom && where.h >= b.left &&
                     where.h < b.right;
    if (!inTitle && !inContent) continue;
    hit = w;
    if (w != termWindow) return WindowPart::OtherWindow;
    if (inTitle) return where.h >= b.right - kTitleBar ? WindowPart::Zoom : WindowPart::Drag;
    if (InGrowBox(where, w)) return WindowPart::Grow;
    return WindowPart::Content;
  }
  // Without a window of its own the terminal takes every click.
  if (termWindow == 0) return WindowPart::Content;
  return WindowPart::None;
}

void MouseDown(const Platform::EventRecord& ev) {
  if (Platform::InMenuBar(ev)) {
    UpdateMenuItems();
    int32_t choice = Platform::MenuSelect(ev);
    DoMenuItem(int16_t(choice >> 16), int16_t(choice & 0xFFFF));
    return;
  }
  // A window system that overlaps its windows otherwise than the model
  // says names the window clicked.
  Platform::WindowID named = Platform::WindowID(ev.message);
  Platform::WindowID hit;
  WindowPart part = FindWindowPart(ev.where, hit, Platform::GetWindow(named) ? named : 0);
  // A click anywhere on the terminal behind another window only brings
  // it forward.
  if (hit != 0 && hit == termWindow && !InFront()) {
    Platform::SelectWindow(termWindow);
    return;
  }
  switch (part) {
    case WindowPart::Content:
      HideBlock();
      ClickInTerm(ev);
      break;
    case WindowPart::OtherWindow:
      // A press in another window's size box (a window system fitting
      // that window to the screen posts one) does not take the front from
      // the terminal that waits for a line.
      if (!InGrowBox(ev.where, hit)) Platform::SelectWindow(hit);
      break;
    case WindowPart::Grow:
    case WindowPart::Zoom:
      ClickInFrame(ev);
      break;
    default:
      break;
  }
}

}  // namespace

bool ClickInFrame(const Platform::EventRecord& ev) {
  Platform::WindowID hit;
  switch (FindWindowPart(ev.where, hit, termWindow)) {
    case WindowPart::Grow:
      HideBlock();
      ResizeTerm(ev);
      return true;
    case WindowPart::Zoom: {
      Point pt = state::LocalPoint(ev.where);
      state::StillDown(pt);  // zooms when released in the box
      Platform::Point global{int16_t(pt.v + T().winrect.top), int16_t(pt.h + T().winrect.left)};
      if (FindWindowPart(global, hit, termWindow) == WindowPart::Zoom) {
        HideBlock();
        ZoomTerm(T().zoomed ? inZoomIn : inZoomOut);
      }
      return true;
    }
    default:
      return false;
  }
}

namespace {

// Runs until a line was typed (true) or the user cancelled (false).
bool ReadLine() {
  if (termWindow && Platform::FrontWindow() != termWindow) {
    Platform::SelectWindow(termWindow);
    LowLevel::UpdateProc();
  }
  drawblock = true;
  blinktime = 0;
  ShowPartial();
  for (;;) {
    // A frontend that quits after its documents queues that quit itself
    // (the console): only a person's quit on the desktop answers.
    if (quitAnswer != 0 && !Platform::CurrentFrontend().QuitsAfterDocuments() && Platform::QuitQueued()) {
      AnswerTheQuit();
      return true;
    }
    if (Platform::TickCount() > blinktime && InFront()) {
      if (drawblock)
        ShowBlock();
      else
        HideBlock();
    }
    if (!LowLevel::background && InFront()) {
      Point pt = state::LocalPoint(Platform::MousePosition());
      Rect area = state::ContentArea();
      bool over = pt.v >= area.top && pt.v < area.bottom && pt.h >= area.left &&
                  pt.h < area.right;
      auto want = !over ? Platform::CursorKind::Arrow
                        : PtInHyperLink(pt, false) ? Platform::CursorKind::Link
                                                   : Platform::CursorKind::IBeam;
      if (LowLevel::CurrCurs() != want) {
        if (want == Platform::CursorKind::Arrow) LowLevel::ArrowCursor();
        if (want == Platform::CursorKind::Link) LowLevel::LinkCursor();
        if (want == Platform::CursorKind::IBeam) LowLevel::IbeamCursor();
      }
    }
    // Nothing is queued: the frontend brings the next typed line (or Esc
    // when no more input can come). High-level events (opening documents,
    // quitting) stay queued for the application's own loop: a line being
    // read has no use for them and must not lose them. A menu bar on the
    // screen shows Copy and Paste as a choice would find them.
    if (!Platform::EventQueued(kLineEvents)) {
      UpdateMenuItems();
      Platform::CurrentFrontend().SupplyLine();
    }
    Platform::EventRecord ev;
    if (!Platform::WaitNextEvent(kLineEvents, ev, LowLevel::background ? kBackSleep : kFrontSleep))
      continue;
    switch (ev.what) {
      case Platform::mouseDown:
        MouseDown(ev);
        break;
      case Platform::keyDown:
      case Platform::autoKey:
        if (ev.modifiers & Platform::cmdKey) {
          if (Platform::CharOf(ev) == '.' && InFront()) {
            LowLevel::interrupted = true;
            return false;
          }
          UpdateMenuItems();
          auto [menu, item] = MenuKey(Platform::CharOf(ev));
          DoMenuItem(menu, item);
        } else if (InFront()) {
          KeyResult r = TypedKey(ev);
          if (r == KeyResult::LineDone) return true;
          if (r == KeyResult::Cancelled) return false;
          ShowBlock();
        }
        break;
      case Platform::updateEvt:
        if (Platform::WindowID(ev.message) == termWindow)
          UpdateTerm();
        else
          LowLevel::UpdateProc();
        if (!InFront()) HideBlock();
        break;
      case Platform::activateEvt:
        if (Platform::WindowID(ev.message) != termWindow) {
          LowLevel::UpdateProc();
          if (!InFront()) HideBlock();
        } else if (ev.modifiers & Platform::activeFlag) {
          ActivateTerm(true);
        } else {
          HideBlock();
          ActivateTerm(false);
        }
        break;
      case Platform::osEvt:
        if ((ev.message >> 24) == Platform::suspendResumeMessage) {
          if (ev.message & Platform::resumeFlag) {
            ActivateTerm(true);
            LowLevel::ArrowCursor();
            LowLevel::background = false;
          } else {
            HideBlock();
            ActivateTerm(false);
            LowLevel::background = true;
          }
        }
        break;
      default:
        break;
    }
  }
}

// Shows the view from the stored top line again after undrawn output.
void RestoreTop() {
  auto& t = T();
  t.topnum = 1;
  if (t.oldtopnum > 1 && t.numlines >= t.vislines)
    t.topnum = std::min(t.oldtopnum, state::EndTop());
  if (t.numlines < t.vislines) {
    t.vMax = t.vValue = 1;
  } else {
    t.vMax = state::EndTop();
    t.vValue = t.topnum;
  }
}

}  // namespace

void ShowPartial() {
  const std::string& cur = T().current;
  if (cur.size() == shownPartial) return;
  Platform::CurrentFrontend().TerminalText(cur, true);
  shownPartial = cur.size();
}

// ================================================================ state

namespace state {

const std::string& LineText(int32_t n) {
  auto& t = T();
  if (n >= 1 && n <= int32_t(t.lines.size())) return t.lines[size_t(n - 1)];
  return t.current;
}

int32_t TextWidth(int32_t k) { return k * T().charwidth; }

int32_t EndTop() { return std::max<int32_t>(1, T().numlines - T().vislines + 2); }

void ShowEnd() {
  auto& t = T();
  if (t.numlines < t.vislines) {
    t.topnum = 1;
  } else {
    t.topnum = std::max<int32_t>(1, t.numlines);
    while (t.topnum > t.vMax && t.topnum > 1) --t.topnum;
  }
  t.vValue = t.topnum;
}

void ScrollToLine(int32_t top) {
  auto& t = T();
  t.topnum = std::max<int32_t>(1, top);
  t.vValue = t.topnum;
}

void ScrollSideways(int32_t left) {
  auto& t = T();
  t.leftpixels = std::clamp<int32_t>(left, 0, kMaxLeftPixels);
  t.hValue = t.leftpixels;
}

Point LocalPoint(Point global) {
  FollowWindowPlace();
  return {int16_t(global.v - T().winrect.top), int16_t(global.h - T().winrect.left)};
}

Rect ContentArea() {
  const Rect& w = T().winrect;
  return {0, 0, int16_t(Height(w) - kBarWidth), int16_t(Width(w) - kBarWidth)};
}

bool StillDown(Point& pt) {
  constexpr uint32_t kTrackTicks = 6;
  constexpr Point kUnknown{std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::min()};
  Point global = kUnknown;
  bool down = LowLevel::MouseStillDown(global, kTrackTicks);
  if (!(global == kUnknown)) pt = LocalPoint(global);
  return down;
}

void MeasureFontForDrawing() {
  if (drawnFont) return;
  drawnFont = true;
  Remeasure(T().textsize);
}

}  // namespace state

// ================================================================ public

void Init() {
  if (initialised) return;
  initialised = true;
  LowLevel::Init();
  ZevezaDizuv::Init();
  FileIO::Init();
  Prefs::Init();
  KxExtras::Init();
  auto& t = T();
  MeasureFont(kDefaultSize);
  ComputeDesktop();
  t.winrect = {t.stdrect.top, t.stdrect.left, kDefaultBottom, kDefaultRight};
  LayOut();
  t.showlinks = t.underlinelinks = true;
  t.jumping = true;
  t.reading = false;
  debugmode = false;
}

// -------------------------------------------------------------- writing

namespace {
// Characters written so far, and the count when the cancel was last said.
uint64_t written = 0;
uint64_t cancelSaidAt = UINT64_MAX;
}  // namespace

void Write(char ch) {
  ++written;
  auto& t = T();
  if (ch == kLF) ch = kCR;
  bool lineEnd = ch == kCR || t.chars >= int32_t(kMaxLineChars);
  if (!t.slowdisplay) {
    if (lineEnd) {
      AddNewLine();
      t.chars = 0;
      if (ch == kCR) return;
    }
    Store(ch);
    return;
  }
  if (lineEnd) {
    AddNewLine();
    t.chars = 0;
    FollowLineEnd();
    if (ch == kCR) return;
  } else {
    bool caretHidden = t.reading && WritePosInvisible(t.blockwd + 2);
    if (caretHidden || t.topnum < t.vMax) BringToEnd();
  }
  Store(ch);
}

void WriteLn() { Write(kCR); }

void SayCancelled() {
  if (cancelSaidAt == written) return;
  if (CharsOnLine() > 0) WriteLn();
  WriteLn();
  WriteString("*** CANCELLED ***");
  WriteLn();
  cancelSaidAt = written;
}

void WriteString(std::string_view s) {
  for (char c : s) {
    if (c == '\0') break;
    Write(c);
  }
}

void WriteStrPtr(const char* p) {
  if (p) WriteString(p);
}

void WriteLongInt(int32_t n) { WriteString(std::to_string(n)); }
void WriteLongCard(uint32_t n) { WriteString(std::to_string(n)); }

std::string PathText(std::string_view path) {
  size_t z = path.find('\0');
  if (z != std::string_view::npos) path = path.substr(0, z);
  if (KxExtras::IsUnixPath(path)) return QuotedIfSpace(path);
  std::string temppath = UnixPaths::HFSToUnixPath(path).substr(0, kMaxPathChars - 1);
  if (!path.empty() && path.back() == ':' && (temppath.empty() || temppath.back() != '/'))
    temppath += '/';
  if (!path.empty() && path.front() == ':' &&
      temppath.find_first_of("/:") == std::string::npos)
    temppath = "./" + temppath;
  return QuotedIfSpace(temppath);
}

void WritePath(std::string_view path) { WriteString(PathText(path)); }

void WritePathPtr(const char* p) {
  if (!p) return;
  std::string_view s(p);
  WritePath(s.substr(0, std::min(s.size(), kMaxPathChars)));
}

// -------------------------------------------------------------- reading

bool Read(char& ch) {
  auto& t = T();
  if (readlen == 0) {
    LowLevel::interrupted = false;
    inputEnded = false;
    LowLevel::NotifyUser();
    CheckLastLine();
    t.reading = true;
    t.jumping = false;
    typed.clear();
    bool done = ReadLine();
    RestoreMenuItems();
    t.reading = false;
    t.jumping = true;
    if (!done || LowLevel::interrupted) {
      readlen = 0;
      return false;
    }
    readpos = 0;
  }
  if (readpos >= readlen) {
    ch = kCR;
    readlen = 0;
  } else {
    ch = typed[size_t(readpos++)];
  }
  return true;
}

bool InputEnded() { return inputEnded; }

AnswerOnQuit::AnswerOnQuit(char answer) : saved_(quitAnswer) { quitAnswer = answer; }
AnswerOnQuit::~AnswerOnQuit() { quitAnswer = saved_; }

void ReadInt(int16_t& n) {
  int32_t value = 0;
  bool negative = false;
  char ch;
  while (Read(ch) && ch != kCR) {
    if (ch >= '0' && ch <= '9')
      value = value * 10 + (ch - '0');
    else if (ch == '-')
      negative = !negative;
  }
  n = int16_t(negative ? -value : value);
}

OneClearingAlert::OneClearingAlert() {
  if (oneAlertScopes++ == 0) alertedInScope = false;
}
OneClearingAlert::~OneClearingAlert() { --oneAlertScopes; }

bool Stopped() {
  if (!LowLevel::PollDue(Platform::TickCount())) return false;
  ShowPartial();
  LowLevel::EventProc();
  return LowLevel::interrupted;
}

int16_t CharsOnLine() { return int16_t(T().chars); }

// --------------------------------------------------------------- window

void CreateTerminal() {
  auto& t = T();
  Prefs::OpenPrefs();
  std::string title = Prefs::GetPrefSTR(kPrefTitle).substr(0, 31);
  autoclear = Prefs::GetPrefSTR(kPrefAutoClear).substr(0, 1) != "F";
  std::string fontName = Prefs::GetPrefSTR(kPrefFontName).substr(0, 31);
  int16_t size = SizeFromText(Prefs::GetPrefSTR(kPrefFontSize));
  auto rect = Prefs::GetPrefRsrc(kRectType, kPrefRect);
  state::ReadColorPrefs();
  Prefs::ClosePrefs();

  int16_t font = 0;
  ZevezaDizuv::GetFontNumber(fontName, font);
  if (font == 0 && !LowLevel::Match(fontName, kSystemFontName)) font = kMonaco;
  t.textfont = font;
  MeasureFont(size);
  ComputeDesktop();
  t.userrect = {t.stdrect.top, t.stdrect.left, int16_t(t.stdrect.top + kMinHeight),
                int16_t(t.stdrect.left + kMinWidth)};

  t.haveRect = true;
  if (!rect || !DecodeRect(*rect, storedRect, rectState)) {
    storedRect = {t.stdrect.top, t.stdrect.left, kDefaultBottom, kDefaultRight};
    rectState = kRectOnScreen;
  }
  // Closed maximised last time: it opens maximised, and restoring it
  // brings back the rectangle it had before.
  const bool maximised = rectState == kRectZoomed && RectUsable(storedRect);
  if (RectUsable(storedRect)) {
    t.userrect = storedRect;
  } else {
    storedRect = t.stdrect;
    rectState = kRectZoomed;
  }
  t.winrect = rectState > 0 ? storedRect : t.stdrect;
  t.zoomed = rectState <= 0;
  LayOut();
  if (termWindow) Platform::DisposeWindow(termWindow);
  termWindow = Platform::NewWindow(title, t.winrect, 0);
  if (Platform::Window* w = Platform::GetWindow(termWindow)) {
    w->draw = state::DrawTerminal;
    w->closeQuits = true;
    w->maximised = maximised;
    w->restored = t.userrect;
  }
  t.vValue = t.vMax = 1;
  t.hValue = 0;
  t.barsActive = true;
  t.active = true;
  t.slowdisplay = true;
  t.checklast = false;
  SetVerticalRange();
}

void CloseTerm() {
  state::FollowWindowPlace();
  auto& t = T();
  // Maximised by the window system, it is stored as zoomed, with the
  // rectangle it had before it was maximised.
  const Platform::Window* w = termWindow ? Platform::GetWindow(termWindow) : nullptr;
  if (w && w->maximised && !EmptyRect(w->restored)) {
    t.zoomed = true;
    t.userrect = w->restored;
  }
  if (t.haveRect && !EmptyRect(t.stdrect) && !EmptyRect(t.userrect)) {
    std::vector<uint8_t> data = t.zoomed ? EncodeRect(t.userrect, kRectZoomed)
                                       : EncodeRect(t.winrect, kRectOnScreen);
    Prefs::OpenPrefs();
    Prefs::PutPrefRsrc(kRectType, kPrefRect, "Terminal window", data);
    Prefs::ClosePrefs();
  }
  if (termWindow) Platform::DisposeWindow(termWindow);
  termWindow = 0;
}

void UpdateTerm() {
  auto& t = T();
  if (t.fillselection) {
    t.hollowsel = false;
    t.fillselection = false;
  }
}

void ActivateTerm(bool active) {
  auto& t = T();
  t.active = active;
  // The scroll bars are drawn otherwise when inactive: show the change.
  if (t.barsActive != active && termWindow) Platform::InvalWindow(termWindow);
  t.barsActive = active;
  if (t.linebegin == 0) return;
  if (!active && !t.hollowsel) {
    t.hollowsel = true;
  } else if (active && t.hollowsel) {
    t.fillselection = true;
    if (termWindow) Platform::InvalWindow(termWindow);
  }
}

void ResizeTerm(const Platform::EventRecord& ev) {
  auto& t = T();
  Point pt = state::LocalPoint(ev.where);
  while (state::StillDown(pt)) {
  }
  int16_t width = std::clamp<int16_t>(int16_t(pt.h), t.growrect.left, t.growrect.right);
  int16_t height = std::clamp<int16_t>(int16_t(pt.v), t.growrect.top, t.growrect.bottom);
  SizeChanged(width, height);
  // A zoomed window that a window system fits to the room its frame
  // leaves stays zoomed; one given another size is in its user state.
  auto near = [](int a, int b) { return std::abs(a - b) <= kZoomSlack; };
  const bool wasZoomed = t.zoomed;
  t.zoomed = t.zoomed && near(width, Width(t.stdrect)) && near(height, Height(t.stdrect));
  // Given a size of its own, it is no longer the window that opened
  // maximised.
  if (wasZoomed && !t.zoomed)
    if (Platform::Window* w = termWindow ? Platform::GetWindow(termWindow) : nullptr) w->maximised = false;
}

void ZoomTerm(int16_t part) {
  state::FollowWindowPlace();
  auto& t = T();
  if (part == inZoomOut) {
    if (!t.zoomed) t.userrect = t.winrect;
    MoveWindowTo(t.stdrect);
    t.zoomed = true;
  } else if (part == inZoomIn) {
    MoveWindowTo(t.userrect);
    t.zoomed = false;
  }
}

void CheckLastLine() {
  state::FollowWindowPlace();
  auto& t = T();
  if (t.numlines >= t.vislines && t.checklast) state::ShowEnd();
  t.checklast = false;
  Rect desk = Platform::DesktopBounds();
  if (Width(desk) != t.deskwd || Height(desk) != t.deskht) ComputeDesktop();
}

void KeyInTerm(const Platform::EventRecord& ev) {
  auto& t = T();
  constexpr uint8_t kHome = 1, kEnd = 4, kPageUp = 11, kPageDown = 12, kLeft = 28,
                    kRight = 29, kUp = 30, kDown = 31;
  bool full = t.numlines >= t.vislines;
  switch (Platform::CharOf(ev)) {
    case kUp:
      if (t.topnum > 1) state::ScrollToLine(t.topnum - 1);
      break;
    case kDown:
      if (t.topnum < t.numlines - t.vislines + 2) state::ScrollToLine(t.topnum + 1);
      break;
    case kPageUp:
      if (full) state::ScrollToLine(std::max<int32_t>(1, t.topnum - t.vislines + 1));
      break;
    case kPageDown:
      if (full) state::ScrollToLine(std::min(t.topnum + t.vislines - 1, state::EndTop()));
      break;
    case kHome:
      if (t.topnum != 1 || t.leftpixels != 0) {
        state::ScrollToLine(1);
        state::ScrollSideways(0);
      }
      break;
    case kEnd:
      state::ScrollSideways(0);
      state::ShowEnd();
      break;
    case kLeft:
      state::ScrollSideways(t.leftpixels - state::kHorizontalStep);
      break;
    case kRight:
      state::ScrollSideways(t.leftpixels + state::kHorizontalStep);
      break;
    case kOptionD:
      // Only as Option-d: the byte is also part of typed UTF-8 letters.
      if (!(ev.modifiers & Platform::optionKey)) break;
      debugmode = !debugmode;
      WriteLn();
      WriteString(debugmode ? "*** DEBUG MODE IS ON ***" : "*** DEBUG MODE IS OFF ***");
      WriteLn();
      break;
    default:
      break;
  }
}

void NewFontOrSize() {
  auto& t = T();
  Prefs::OpenPrefs();
  std::string fontName = Prefs::GetPrefSTR(kPrefFontName).substr(0, 31);
  int16_t size = SizeFromText(Prefs::GetPrefSTR(kPrefFontSize));
  Prefs::ClosePrefs();
  int16_t font = 0;
  ZevezaDizuv::GetFontNumber(fontName, font);
  t.textfont = font;
  Remeasure(size);
}

void BeginFastDisplay() {
  T().slowdisplay = false;
  T().oldtopnum = T().topnum;
}

void EndFastDisplay() {
  RestoreTop();
  T().slowdisplay = true;
}

void HyperTextLinks(bool show, bool underline) {
  T().showlinks = show;
  T().underlinelinks = underline;
}

// -------------------------------------------------------------- clearing

void ReallyClear() { ReallyClearStore(); }

void ClearTerm() {
  auto& t = T();
  if (autoclear) {
    ReallyClear();
  } else if (!TermEmpty()) {
    if (t.chars > 0) Write(kCR);
    Write(kCR);
    WriteString(std::string(kSeparatorStars, '*'));
    Write(kCR);
    Write(kCR);
  }
  t.checklast = false;
}

void ToggleAutoClear() {
  autoclear = !autoclear;
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(kPrefAutoClear, "", autoclear ? "T" : "F");
  Prefs::ClosePrefs();
}

bool TermEmpty() { return T().numlines == 0 && T().chars == 0; }

bool SaveTerm(std::string_view name, int16_t vol, int32_t dir, Platform::OSType creator,
              bool append) {
  FileIO::FileRecord f = nullptr;
  bool opened = append ? FileIO::OpenAppend(f, name, vol, dir, creator, kTextType)
                       : FileIO::OpenOut(f, name, vol, dir, creator, kTextType);
  if (!opened) {
    const int err = errno;
    LowLevel::Warning4(append ? "Could not append to file: " : "Could not create file: ",
                       SafeOutput::Failure(name, err), "", "");
    return false;
  }
  if (!LowLevel::background) LowLevel::WatchCursor();
  bool written = true;
  for (const std::string& line : T().lines) {
    written = FileIO::WriteStr(f, line) && FileIO::WriteChar(f, '\n');
    if (!written) break;
  }
  if (append) {
    written = FileIO::Close(f) && written;
  } else if (written) {
    written = SafeOutput::Commit(f);
    if (!written) {
      const int err = errno;
      LowLevel::Warning4("Could not write file: ", SafeOutput::Failure(name, err), "", "");
    }
  } else {
    FileIO::Close(f);  // the earlier file stays
  }
  if (!LowLevel::background) LowLevel::ArrowCursor();
  return written;
}

void DisplayFile(std::string_view name, int16_t vol, int32_t dir) {
  auto& t = T();
  FileIO::FileRecord f = nullptr;
  if (!FileIO::OpenIn(f, name, vol, dir)) {
    Platform::SysBeep(1);
    WriteString("Couldn't open file: ");
    WritePath(name);
    Write(kCR);
    return;
  }
  LowLevel::WatchCursor();
  t.oldtopnum = t.topnum;
  auto complete = [&] {
    AddNewLine();
    t.chars = 0;
  };
  char ch;
  bool afterCR = false;
  while (FileIO::ReadChar(f, ch)) {
    bool lf = ch == kLF;
    if (lf && afterCR) {  // CR LF is one line end
      afterCR = false;
      continue;
    }
    afterCR = ch == kCR;
    if (ch == kCR || lf) {
      complete();
      continue;
    }
    if (t.chars >= int32_t(kMaxLineChars)) complete();
    ++t.chars;
    t.current += ch;
  }
  if (t.chars > 0) complete();
  FileIO::Close(f);
  RestoreTop();
  LowLevel::ArrowCursor();
}

// ---------------------------------------------------------------- model

const std::vector<std::string>& Lines() { return T().lines; }
const std::string& CurrentLine() { return T().current; }

std::string Contents() {
  std::string out;
  for (const auto& l : T().lines) out += l + "\n";
  return out + T().current;
}

ViewState View() {
  const auto& t = T();
  ViewState v;
  v.topnum = t.topnum;
  v.numlines = t.numlines;
  v.vislines = t.vislines;
  v.leftpixels = t.leftpixels;
  v.lineht = t.lineht;
  v.ascent = t.ascent;
  v.charwidth = t.charwidth;
  v.textfont = t.textfont;
  v.textsize = t.textsize;
  v.textrect = t.textrect;
  v.vBar = {t.vValue, 1, t.vMax, t.vislines, t.barsActive};
  v.hBar = {t.hValue, 0, state::kMaxLeftPixels, 0, t.barsActive};
  v.selection = {t.linebegin, t.charbegin, t.lineend, t.charend};
  v.hollowsel = t.hollowsel;
  v.reading = t.reading;
  v.caretShown = t.reading && !drawblock;
  v.slowdisplay = t.slowdisplay;
  v.checklast = t.checklast;
  v.fgcolor = t.fgcolor;
  v.bgcolor = t.bgcolor;
  v.linkcolor = t.linkcolor;
  v.stdrect = t.stdrect;
  v.userrect = t.userrect;
  v.clickedLinkLine = t.clickedLinkLine;
  v.clickedLinkStart = t.clickedLinkStart;
  v.clickedLinkEnd = t.clickedLinkEnd;
  return v;
}

}  // namespace TermIO
