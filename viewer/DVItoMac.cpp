#include "viewer/DVItoMac.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <cmath>

#include "platform/Desktop.h"
#include "platform/Fonts.h"
#include "platform/Frontend.h"
#include "platform/PNG.h"
#include "platform/System.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/Special.h"
#include "support/TermIO.h"
#include "support/ZevezaDizuv.h"
#include "viewer/DVIReader.h"
#include "viewer/ViewState.h"

namespace DVItoMac {

Platform::WindowID viewWindow = 0;
bool updatingview = false;
int16_t backlevel = 0, forwardlevel = 0;
bool reltopage = false;
uint32_t dvidate = 0;
char gopagech = 0, texpagech = 0, prevpagech = 0, nextpagech = 0, backlinkch = 0,
     forwardlinkch = 0, defviewch = 0, fullch = 0, actualch = 0, zoominch = 0, zoomoutch = 0,
     savedefch = 0, infoch = 0;
View view;

namespace {

using Platform::MakeRect;
using Platform::Rect;

// What the window's owner calls it (the toolbox's document window kind).
constexpr int32_t kViewKind = 8;
constexpr int kMinWidth = 472, kMinHeight = 200;
constexpr int kMenuBarHeight = 20;
// Preference items of the last and the default view.
constexpr int16_t kPrefOldPage = 263, kPrefOldScale = 264, kPrefOldTop = 265, kPrefOldLeft = 266,
                  kPrefOldRes = 267;
constexpr int16_t kPrefDefScale = 270, kPrefDefTop = 271, kPrefDefLeft = 272, kPrefDefRes = 273,
                  kPrefDefHoff = 274, kPrefDefVoff = 275;
constexpr int16_t kPrefOldClicks = 214, kPrefPrescan = 215, kPrefRelToPage = 216;
constexpr int16_t kPrefOLDarkness = 221, kPrefPKDarkness = 222;
// The window's rectangle: a 'Rect' resource of the preferences.
constexpr Platform::OSType kRectType = Platform::FourCC("Rect");
constexpr int16_t kRectId = 201;
constexpr const char* kRectName = "View window";
constexpr int16_t kUserStateFlag = 257;
constexpr int32_t kNoPosition = -999998;
constexpr size_t kMaxTitle = 128;
constexpr int16_t kBeep = 3;
// Keys of the view: Home, End, Page Up and Down and the four arrows.
constexpr uint8_t kHomeKey = 1, kEndKey = 4, kPageUpKey = 11, kPageDownKey = 12;
// What the page, information, default-view, go-to-page and link buttons
// stand for when no menu item carries a key for them.
constexpr char kPrevPageKey = char(0xF1), kNextPageKey = char(0xF2), kInfoKey = char(0xF3),
               kDefaultViewKey = char(0xF4), kGoPageKey = char(0xF5), kBackLinkKey = char(0xF6),
               kForwardLinkKey = char(0xF7);
constexpr uint8_t kLeftArrowKey = 28, kRightArrowKey = 29, kUpArrowKey = 30, kDownArrowKey = 31;
// Typed page numbers have at most this many characters.
constexpr size_t kMaxTyped = 8;
// Held keys move at most six pages a second; the up arrow rests at the
// page's top before it turns the page.
constexpr uint32_t kPaceTicks = 10;
constexpr int32_t kTopPauseTicks = 15;
// Repeating buttons send their key again at least this often while held.
constexpr uint32_t kTrackTicks = 6;
// The debug key that shows the source regions.
constexpr uint8_t kSourceRegionsKey = 167;
// The pop-up menus of the position and percentage boxes.
constexpr const char* kUnitNames[] = {"in", "cm", "mm", "pc", "pt", "bp", "px"};

bool PrefTrue(int16_t id) {
  std::string s = Prefs::GetPrefSTR(id);
  return !s.empty() && (s[0] == 'T' || s[0] == 't');
}

void PutPref(int16_t id, int32_t value) { Prefs::PutPrefSTR(id, "", std::to_string(value)); }

int32_t Rescale(int32_t x, double factor) { return KxExtras::MyRound(float(x * factor)); }

int32_t RoundUp(int32_t x) {
  while (x % view.scrollfactor != 0) ++x;
  return x;
}

void ComputeRects(const Platform::Window& w) {
  View& v = view;
  int width = w.image.width(), height = w.image.height();
  v.viewrect = MakeRect(0, 0, width - kBarSize, height - kBarSize);
  v.clickrect = MakeRect(0, v.viewrect.bottom, kStripWidth, v.viewrect.bottom + kBarSize);
  v.cursrect = MakeRect(0, v.clickrect.top, kCursorBoxWidth, v.clickrect.bottom);
  v.percrect = MakeRect(kCursorBoxWidth, v.clickrect.top, kCursorBoxWidth + kPercentBoxWidth,
                        v.clickrect.bottom);
  int x = kCursorBoxWidth + kPercentBoxWidth;
  for (auto& b : v.buttons) {
    b = MakeRect(x, v.clickrect.top, x + kButtonWidth, v.clickrect.bottom);
    x += kButtonWidth;
  }
}

// The ink box joined with the paper.
void PageBox(int32_t& top, int32_t& left, int32_t& bottom, int32_t& right) {
  top = Config::papertop, left = Config::paperleft;
  bottom = Config::paperbottom, right = Config::paperright;
  if (view.dvi.pageempty) return;
  top = std::min(top, view.dvi.minvp), left = std::min(left, view.dvi.minhp);
  bottom = std::max(bottom, view.dvi.maxvp), right = std::max(right, view.dvi.maxhp);
}

void SetTitle() {
  int16_t page = view.dvi.currDVIpage;
  std::string title = Config::DVIname + "  " + std::to_string(page) + "/[" +
                      std::to_string(view.dvi.pagetable[size_t(page - 1)].counts[0]) + "] of " +
                      std::to_string(view.dvi.dvipages);
  Platform::GetWindow(viewWindow)->title = title.substr(0, kMaxTitle);
}

// Places a page that is not the first one shown of its file.
void CheckView() {
  View& v = view;
  if (v.gotodef) {
    UseDefaultView();
    return;
  }
  SetMinMaxTopLeft();
  if (v.gototop) {
    v.windowtop = v.mintop;
  } else if (v.gotobot) {
    v.windowtop = v.maxtop;
  } else if (v.scalefactor < v.maxscale) {
    v.windowtop = std::clamp(v.windowtop, v.mintop, v.maxtop);
    v.windowleft = std::clamp(v.windowleft, v.minleft, v.maxleft);
  }
  SetBottomRight();
}

// The new scale, keeping the point at the page area's centre in place.
void KeepCentre(int32_t scale) {
  View& v = view;
  int32_t old = v.scalefactor;
  v.scalefactor = scale;
  SetMinMaxTopLeft();
  v.windowtop = old * (v.viewrect.bottom / 2) + v.windowtop - v.windowht / 2;
  v.windowleft = old * (v.viewrect.right / 2) + v.windowleft - v.windowwd / 2;
  DisplayNewView();
}

// ---- Scroll bars ----

// A scroll bar of the window: its place and its values in scroll units.
struct Bar {
  bool vertical = true;
  int32_t minimum = 1, maximum = 1, value = 1, page = 1;
};
Bar vBar{true}, hBar{false};
// The parts of a scroll bar, by the toolbox's numbers.
constexpr int16_t kInUpButton = 20, kInDownButton = 21, kInPageUp = 22, kInPageDown = 23,
                  kInThumb = 129;
const Platform::Colour kBarBack = Platform::MakeColour(230, 230, 230);
const Platform::Colour kBarLine = Platform::MakeColour(156, 156, 156);
const Platform::Colour kThumb = Platform::MakeColour(120, 120, 120);

Rect BarRect(const Bar& b) {
  const Rect& vr = view.viewrect;
  if (b.vertical) return MakeRect(vr.right, 0, vr.right + kBarSize, vr.bottom);
  return MakeRect(view.clickrect.right, vr.bottom, vr.right, vr.bottom + kBarSize);
}

// The bar's length between its arrow buttons, and its thumb there.
void ThumbPlace(const Bar& b, int& from, int& length) {
  Rect r = BarRect(b);
  int track = (b.vertical ? Platform::RectHeight(r) : Platform::RectWidth(r)) - 2 * kBarSize;
  from = 0, length = 0;
  if (track <= 0 || b.maximum <= b.minimum) return;
  int64_t range = int64_t(b.maximum) - b.minimum;
  length = std::clamp<int>(int(int64_t(track) * b.page / (range + b.page)), kBarSize / 2, track);
  from = int(int64_t(track - length) * (int64_t(b.value) - b.minimum) / range);
}

void DrawBar(const Bar& b) {
  Platform::Painter& p = Port();
  Rect r = BarRect(b);
  if (Platform::EmptyRect(r)) return;
  p.SetForeColour(kBarBack);
  p.PaintRect(r);
  p.SetForeColour(kBarLine);
  p.FrameRect(r);
  int from, length;
  ThumbPlace(b, from, length);
  // The arrow buttons at the ends.
  Rect first = b.vertical ? MakeRect(r.left, r.top, r.right, r.top + kBarSize)
                          : MakeRect(r.left, r.top, r.left + kBarSize, r.bottom);
  Rect last = b.vertical ? MakeRect(r.left, r.bottom - kBarSize, r.right, r.bottom)
                         : MakeRect(r.right - kBarSize, r.top, r.right, r.bottom);
  p.FrameRect(first);
  p.FrameRect(last);
  bool active = b.maximum > b.minimum;
  p.SetForeColour(active ? Platform::kBlack : kBarLine);
  for (int k = 0; k < 4; ++k) {
    int c = kBarSize / 2;
    if (b.vertical) {
      p.PaintRect(MakeRect(r.left + c - k, first.top + 5 + k, r.left + c + k + 1, first.top + 6 + k));
      p.PaintRect(MakeRect(r.left + c - k, last.bottom - 6 - k, r.left + c + k + 1, last.bottom - 5 - k));
    } else {
      p.PaintRect(MakeRect(first.left + 5 + k, r.top + c - k, first.left + 6 + k, r.top + c + k + 1));
      p.PaintRect(MakeRect(last.right - 6 - k, r.top + c - k, last.right - 5 - k, r.top + c + k + 1));
    }
  }
  if (active && length > 0) {
    p.SetForeColour(kThumb);
    Rect thumb = b.vertical ? MakeRect(r.left + 2, r.top + kBarSize + from, r.right - 2,
                                       r.top + kBarSize + from + length)
                            : MakeRect(r.left + kBarSize + from, r.top + 2,
                                       r.left + kBarSize + from + length, r.bottom - 2);
    p.PaintRect(thumb);
  }
  p.SetForeColour(Platform::kBlack);
}

// The grow box at the bottom right.
void DrawGrowIcon() {
  Platform::Painter& p = Port();
  const Rect& vr = view.viewrect;
  Rect box = MakeRect(vr.right, vr.bottom, vr.right + kBarSize, vr.bottom + kBarSize);
  p.SetForeColour(kBarBack);
  p.PaintRect(box);
  p.SetForeColour(kBarLine);
  p.FrameRect(box);
  for (int k = 4; k <= 10; k += 3) {
    p.MoveTo(box.right - 2, box.bottom - k);
    p.LineTo(box.right - k, box.bottom - 2);
  }
  p.SetForeColour(Platform::kBlack);
}

void DrawScrollBars() {
  DrawBar(vBar);
  DrawBar(hBar);
  DrawGrowIcon();
}

void SetBarValue(Bar& b, int32_t value) {
  b.value = std::clamp(value, b.minimum, b.maximum);
  DrawBar(b);
}

// The part of a bar under a window point; 0 when none.
int16_t BarPart(const Bar& b, Platform::Point p) {
  Rect r = BarRect(b);
  if (!Platform::PtInRect(p, r) || b.maximum <= b.minimum) return 0;
  int at = b.vertical ? p.v - r.top : p.h - r.left;
  int length = b.vertical ? Platform::RectHeight(r) : Platform::RectWidth(r);
  if (at < kBarSize) return kInUpButton;
  if (at >= length - kBarSize) return kInDownButton;
  int from, thumb;
  ThumbPlace(b, from, thumb);
  at -= kBarSize;
  if (at < from) return kInPageUp;
  if (at >= from + thumb) return kInPageDown;
  return kInThumb;
}

// The bar's value for a thumb dragged to a window point, keeping the
// grip's distance from the thumb's start.
int32_t ThumbValue(const Bar& b, int at, int grip) {
  Rect r = BarRect(b);
  int track = (b.vertical ? Platform::RectHeight(r) : Platform::RectWidth(r)) - 2 * kBarSize;
  int from, length;
  ThumbPlace(b, from, length);
  if (track - length <= 0) return b.value;
  int pos = at - (b.vertical ? r.top : r.left) - kBarSize - grip;
  int64_t range = int64_t(b.maximum) - b.minimum;
  return std::clamp<int32_t>(b.minimum + int32_t((int64_t(pos) * range + (track - length) / 2) / (track - length)),
                             b.minimum, b.maximum);
}

void SetScrollBars() {
  View& v = view;
  const int32_t sf = v.scrollfactor;
  if (v.scalefactor >= v.maxscale) {
    v.windowtop = RoundDown(v.mintop + (v.maxtop - v.mintop) / 2);
    v.windowleft = RoundDown(v.minleft + (v.maxleft - v.minleft) / 2);
    SetBottomRight();
    vBar = Bar{true};
    hBar = Bar{false};
  } else {
    vBar = Bar{true, v.mintop / sf, v.maxtop / sf, v.windowtop / sf, v.windowht / sf};
    hBar = Bar{false, v.minleft / sf, v.maxleft / sf, v.windowleft / sf, v.windowwd / sf};
  }
}

// Moves the page area's pixels by (dh, dv) window pixels and draws what
// the move uncovered, serving no events meanwhile.
void ScrollPageArea(int dh, int dv) {
  Platform::Region uncovered;
  Platform::Painter& p = Port();
  p.SetBackColour(Platform::kWhite);
  p.ScrollRect(view.viewrect, dh, dv, &uncovered);
  LowLevel::Proc events = LowLevel::EventProc;
  LowLevel::EventProc = LowLevel::DoNothing;
  if (!uncovered.Empty()) DisplayPage(uncovered.Bounds());
  LowLevel::EventProc = events;
  view.updaterects = true;
}

// One scroll step along an axis: `pos` the window's place, `lo`/`hi`
// its limits, `saved` the last partial step; dir -1 towards lo.
int32_t StepSize(int32_t pos, int32_t lo, int32_t hi, int32_t& saved, int dir) {
  const View& v = view;
  int32_t step = v.scrollfactor * v.scalefactor;
  int32_t room = dir < 0 ? pos - lo : hi - pos;
  if (room < step) {
    // Up to the limit, in whole screen pixels.
    step = room;
    while (step % v.scalefactor != 0) ++step;
    saved = step;
  } else if (dir < 0 ? pos > hi : pos < lo) {
    // Back from a partial step: to the former multiple of the step.
    step = saved;
  }
  return step;
}

// One scroll step along an axis, the pixels drawn moved with it.
void ScrollStep(bool vertical, int dir) {
  View& v = view;
  int32_t& pos = vertical ? v.windowtop : v.windowleft;
  int32_t lo = vertical ? v.mintop : v.minleft, hi = vertical ? v.maxtop : v.maxleft;
  if (dir < 0 ? pos <= lo : pos >= hi) return;
  int32_t step = StepSize(pos, lo, hi, vertical ? v.savev : v.saveh, dir);
  pos += dir * step;
  SetBottomRight();
  SetBarValue(vertical ? vBar : hBar, pos / v.scrollfactor);
  int pixels = -dir * step / v.scalefactor;
  ScrollPageArea(vertical ? 0 : pixels, vertical ? pixels : 0);
}

void NewTop(int32_t top) {
  View& v = view;
  v.windowtop = RoundDown(std::clamp(top, v.mintop, v.maxtop));
  SetBottomRight();
  DisplayNewView();
}

void NewLeft(int32_t left) {
  View& v = view;
  v.windowleft = RoundDown(std::clamp(left, v.minleft, v.maxleft));
  SetBottomRight();
  DisplayNewView();
}

// A thumb dragged to a new value: a short move scrolls the pixels drawn,
// a long one draws everything.
void DragThumb(Bar& b, int32_t value) {
  View& v = view;
  value = std::clamp(value, b.minimum, b.maximum);
  if (value == v.prevscrollval) return;
  v.prevscrollval = value;
  int32_t s = v.scalefactor;
  int32_t rounded = value;
  while (rounded % s != 0) rounded += rounded < 0 ? -1 : 1;
  int32_t& pos = b.vertical ? v.windowtop : v.windowleft;
  int32_t lo = b.vertical ? v.mintop : v.minleft, hi = b.vertical ? v.maxtop : v.maxleft;
  int32_t size = b.vertical ? v.windowht : v.windowwd;
  int32_t target = RoundDown(std::clamp(rounded * v.scrollfactor, lo, hi));
  int32_t move = target - pos;
  if (move == 0) return;
  if (std::abs(move) >= size) {
    if (b.vertical) NewTop(target);
    else NewLeft(target);
    return;
  }
  int32_t pixels = move / s;
  pos += pixels * s;
  SetBottomRight();
  SetBarValue(b, pos / v.scrollfactor);
  if (b.vertical) ScrollPageArea(0, -pixels);
  else ScrollPageArea(-pixels, 0);
}

void ScrollAction(Bar& b, int16_t part) {
  View& v = view;
  bool vertical = b.vertical;
  switch (part) {
    case kInUpButton:
      if (vertical) ViewUp();
      else ViewLeft();
      break;
    case kInDownButton:
      if (vertical) ViewDown();
      else ViewRight();
      break;
    case kInPageUp:
      if (vertical) NewTop(v.windowtop + v.scrollfactor - v.windowht);
      else NewLeft(v.windowleft + v.scrollfactor - v.windowwd);
      break;
    case kInPageDown:
      if (vertical) NewTop(v.windowtop + v.windowht - v.scrollfactor);
      else NewLeft(v.windowleft + v.windowwd - v.scrollfactor);
      break;
    default:
      break;
  }
}

// A click in a scroll bar: the arrows and page parts repeat while the
// button is held over them; the thumb follows the mouse.
void TrackBar(Bar& b, int16_t part, Platform::Point p) {
  View& v = view;
  if (part == kInThumb) {
    Rect r = BarRect(b);
    int from, length;
    ThumbPlace(b, from, length);
    int grip = (b.vertical ? p.v - r.top : p.h - r.left) - kBarSize - from;
    v.prevscrollval = b.value;
    Platform::Point m = p;
    while (TrackMouse(m, kTrackTicks)) DragThumb(b, ThumbValue(b, b.vertical ? m.v : m.h, grip));
    DragThumb(b, ThumbValue(b, b.vertical ? m.v : m.h, grip));
    v.updaterects = true;
    return;
  }
  Platform::Point m = p;
  do {
    if (BarPart(b, m) == part) ScrollAction(b, part);
  } while (TrackMouse(m, kTrackTicks));
  v.updaterects = true;
}

// ---- Typed numbers and keys ----

// The first page (from page 1 on) whose \count0 is n; 0 when none.
int32_t PageOfCount(int32_t n) {
  for (int32_t k = 0; k < view.dvi.dvipages; ++k)
    if (view.dvi.pagetable[size_t(k)].counts[0] == n) return k + 1;
  return 0;
}

// The typed page number as a number; false when it is none.
bool TypedNumber(int32_t& n) {
  const std::string& t = view.pagenum;
  if (t.empty() || t == "-") return false;
  n = std::stoi(t);
  return true;
}

void GoTo(int32_t n) {
  view.gototop = view.gotobot = view.gotodef = false;
  GotoPage(n);
}

// Runs a page move or scroll key so that a held key moves at most six
// times a second.
template <class Action>
void Paced(Action act) {
  uint32_t start = Platform::TickCount();
  act();
  uint32_t spent = Platform::TickCount() - start;
  if (spent < kPaceTicks) ZevezaDizuv::Pause(int32_t(kPaceTicks - spent));
}

// The go-to-page and TeX-page keys.
void PageKey(char c) {
  View& v = view;
  if (view.dvi.dvipages <= 1) return;
  int32_t n = 0;
  bool typed = TypedNumber(n);
  bool wasTyped = !v.pagenum.empty();
  ClearTypedNumber();
  if (typed && c == gopagech) {
    GoTo(n < 0 ? n + view.dvi.dvipages + 1 : n);
    return;
  }
  if (typed && PageOfCount(n) > 0) {
    GoTo(PageOfCount(n));
    return;
  }
  if (wasTyped) Beep();
  if (GetOptions()) GoTo(v.currpage);
}

// ---- Clicks ----

// A strip button as the key it stands for, when the button is active.
char ButtonKey(int button) {
  const View& v = view;
  int16_t page = view.dvi.currDVIpage, last = view.dvi.dvipages;
  bool fits = v.scalefactor >= v.maxscale;
  bool atTop = page <= 1 && (v.windowtop <= v.mintop || fits);
  bool atBottom = page >= last && (v.windowtop >= v.maxtop || fits);
  auto key = [](char item, char own) { return item != 0 ? item : own; };
  switch (button) {
    case kDefault: return AtDefaultView() ? 0 : key(defviewch, kDefaultViewKey);
    case kFirst: return page > 1 ? char(kHomeKey) : 0;
    case kBack: return page > 1 ? key(prevpagech, kPrevPageKey) : 0;
    case kNext: return page < last ? key(nextpagech, kNextPageKey) : 0;
    case kLast: return page < last ? char(kEndKey) : 0;
    case kGoto: return last >= 2 ? key(gopagech, kGoPageKey) : 0;
    case kBackLink: return backlevel > 0 ? key(backlinkch, kBackLinkKey) : 0;
    case kForwardLink: return backlevel < forwardlevel ? key(forwardlinkch, kForwardLinkKey) : 0;
    case kPageUp: return atTop ? 0 : char(kPageUpKey);
    case kUp: return atTop ? 0 : char(kUpArrowKey);
    case kDown: return atBottom ? 0 : char(kDownArrowKey);
    case kPageDown: return atBottom ? 0 : char(kPageDownKey);
    case kInfo: return key(infoch, kInfoKey);
    default: return 0;
  }
}

bool Repeats(int button) {
  switch (button) {
    case kBack: case kNext: case kBackLink: case kForwardLink: case kPageUp: case kUp: case kDown:
    case kPageDown:
      return true;
    default:
      return false;
  }
}

void SendKey(char c) {
  Platform::EventRecord ev;
  ev.what = Platform::keyDown;
  ev.message = uint8_t(c);
  KeyInView(ev);
}

// The button's highlight: its rectangle without the top row and left
// column, inverted.
void InvertButton(int button) {
  const Rect& r = view.buttons[button];
  Port().InvertRect(MakeRect(r.left + 1, r.top + 1, r.right, r.bottom));
}

// A click on a strip button: highlighted while the mouse is over it; a
// repeating button sends its key at once and again while held inside.
void DoShortcut(int button, Platform::Point p) {
  char ch = ButtonKey(button);
  if (ch == 0) return;
  bool repeat = Repeats(button);
  const Rect& r = view.buttons[button];
  InvertButton(button);
  bool lit = true;
  if (repeat) SendKey(ch);
  Platform::Point m = p;
  bool held;
  do {
    held = TrackMouse(m, kTrackTicks);
    bool inside = Platform::PtInRect(m, r);
    // A key sent may have redrawn the strip without the highlight.
    if (view.updaterects) {
      DrawControlStrip();
      lit = false;
    }
    if (inside != lit) {
      InvertButton(button);
      lit = inside;
    }
    if (held && inside && repeat) SendKey(ch);
    if (!held && inside && !repeat) {
      // The go-to-page button stays lit while its dialog is open; the
      // strip drawn afresh afterwards takes the highlight away.
      view.neargotorect = button == kGoto;
      if (lit && !view.neargotorect) InvertButton(button);
      lit = false;
      SendKey(ch);
      view.neargotorect = false;
    }
  } while (held && ButtonKey(button) != 0);
  if (lit) InvertButton(button);
  view.updaterects = true;
}

// A pop-up menu over a box of the strip, centred on the box and standing
// two pixels above it; the choice (1..) or 0.
int PopUpOver(const Rect& box, const std::vector<std::string>& items, int marked) {
  Platform::Menu menu;
  menu.id = 200;
  for (const auto& t : items) menu.items.push_back(Platform::MenuItem{t});
  Platform::Window* w = Platform::GetWindow(viewWindow);
  Platform::Point size = Platform::CurrentFrontend().PopUpMenuSize(menu, marked);
  Platform::Point at{int16_t(w->bounds.top + box.top - size.v - 2),
                     int16_t(w->bounds.left + box.left + (Platform::RectWidth(box) - size.h) / 2)};
  Rect lit = MakeRect(box.left + 1, box.top + 1, box.right, box.bottom);
  Port().InvertRect(lit);
  int choice = Platform::CurrentFrontend().PopUpMenu(menu, at, marked);
  Port().InvertRect(lit);
  return choice;
}

// The units of the position box.
void UnitsPopUp() {
  std::vector<std::string> items(std::begin(kUnitNames), std::end(kUnitNames));
  int choice = PopUpOver(view.cursrect, items, int(Config::units) + 1);
  if (choice >= 1) Config::units = Config::DimenUnit(choice - 1);
  view.lasth = view.lastv = kNoPoint;
  view.updaterects = true;
}

// The scales from the whole page down to full resolution.
void PercentPopUp() {
  View& v = view;
  std::vector<std::string> items;
  for (int32_t f = v.maxscale; f >= 1; --f)
    items.push_back(std::to_string(int32_t(double(v.actualscale) / f * 100 + 0.5)) + "%");
  int marked = v.maxscale - v.scalefactor + 1;
  int choice = PopUpOver(v.percrect, items, marked);
  if (choice >= 1 && choice != marked) KeepCentre(v.maxscale - choice + 1);
  v.updaterects = true;
}

// Scale changes of modifier clicks on the page, centred on the point.
void ScaleAround(int32_t s, int32_t h, int32_t vv) {
  View& v = view;
  v.scalefactor = s;
  SetMinMaxTopLeft();
  v.windowtop = vv - v.windowht / 2;
  v.windowleft = h - v.windowwd / 2;
  DisplayNewView();
}

void ClickInPage(Platform::Point p, uint16_t m) {
  View& v = view;
  int32_t h = PageH(p.h), vv = PageV(p.v);
  int32_t s = v.scalefactor;
  if (m & Platform::controlKey) {
    SourceClick(h, vv);
    return;
  }
  bool cmd = m & Platform::cmdKey, option = m & Platform::optionKey, shift = m & Platform::shiftKey;
  if (cmd && option) {
    if (s == 1) Beep();
    else if (v.oldclicks) Magnify(p);
    else ZoomToRectangle(p);
  } else if (cmd) {
    if (s == 1) Beep();
    else ScaleAround(s - 1, h, vv);
  } else if (option) {
    if (s >= v.maxscale) Beep();
    else ScaleAround(s + 1, h, vv);
  } else if (shift) {
    if (s >= v.maxscale) Beep();
    else ScaleAround(std::min(2 * s, v.maxscale), h, vv);
  } else if (const Special::SpecialRecord* link = PtInLink(p, true)) {
    ClickInLink(link, p);
  } else if (s == 1) {
    Beep();
  } else if (v.oldclicks) {
    ZoomToRectangle(p);
  } else {
    Magnify(p);
  }
}

// ---- The window ----

int32_t ReadRectWord(const std::vector<uint8_t>& r, size_t k) {
  return int16_t(uint16_t(r[2 * k] << 8 | r[2 * k + 1]));
}

// The window's title bar and grow box lie on the desktop.
bool OnDesktop(const Rect& r) {
  Rect desk = Platform::DesktopBounds();
  Rect title = MakeRect(r.left + 2, r.top - 18, r.right - 2, r.top - 2);
  Rect grow = MakeRect(r.right - 16, r.bottom - 16, r.right, r.bottom);
  Rect out;
  return Platform::SectRect(title, desk, out) && out == title && Platform::SectRect(grow, desk, out) &&
         out == grow;
}

// The saved rectangle of the window: where it opens.
void ReadWindowRect() {
  View& v = view;
  v.scrnrect = v.stdrect;
  v.fitpage = true;
  auto data = Prefs::GetPrefRsrc(kRectType, kRectId);
  if (!data || data->size() < 10) return;
  Rect saved = MakeRect(ReadRectWord(*data, 1), ReadRectWord(*data, 0), ReadRectWord(*data, 3),
                        ReadRectWord(*data, 2));
  int32_t flag = ReadRectWord(*data, 4);
  if (Platform::EmptyRect(saved) || !OnDesktop(saved)) return;
  v.fitpage = false;
  v.userrect = saved;
  if (flag > 0) v.scrnrect = saved;
}

void WriteWindowRect() {
  View& v = view;
  Platform::Window* w = Platform::GetWindow(viewWindow);
  if (w == nullptr) return;
  bool zoomed = w->bounds == v.stdrect;
  Rect r = zoomed ? v.userrect : w->bounds;
  if (!zoomed) v.userrect = r;
  // Opened again, the window comes back as it was closed.
  v.scrnrect = zoomed ? v.stdrect : r;
  v.fitpage = false;
  int16_t words[5] = {r.top, r.left, r.bottom, r.right, int16_t(zoomed ? 0 : kUserStateFlag)};
  std::vector<uint8_t> data;
  for (int16_t x : words) {
    data.push_back(uint8_t(uint16_t(x) >> 8));
    data.push_back(uint8_t(x));
  }
  Prefs::OpenPrefs();
  Prefs::PutPrefRsrc(kRectType, kRectId, kRectName, data);
  Prefs::ClosePrefs();
}

void SaveCurrentInfo() {
  View& v = view;
  if (view.dvi.currDVIpage <= 0) return;
  v.oldDVIpage = view.dvi.currDVIpage, v.oldscale = v.scalefactor;
  v.oldtop = v.windowtop, v.oldleft = v.windowleft, v.oldres = Config::resolution;
  Prefs::OpenPrefs();
  PutPref(kPrefOldPage, v.oldDVIpage);
  PutPref(kPrefOldScale, v.oldscale);
  PutPref(kPrefOldTop, v.oldtop);
  PutPref(kPrefOldLeft, v.oldleft);
  PutPref(kPrefOldRes, v.oldres);
  Prefs::ClosePrefs();
}

void ReadDefaultView() {
  View& v = view;
  Prefs::OpenPrefs();
  v.defscale = Prefs::GetPrefINT32(kPrefDefScale);
  v.deftop = Prefs::GetPrefINT32(kPrefDefTop);
  v.defleft = Prefs::GetPrefINT32(kPrefDefLeft);
  v.defres = Prefs::GetPrefINT32(kPrefDefRes);
  v.defhoff = Prefs::GetPrefINT32(kPrefDefHoff);
  v.defvoff = Prefs::GetPrefINT32(kPrefDefVoff);
  Prefs::ClosePrefs();
  if (v.defres <= 0 || v.defscale <= 0 || v.deftop < kNoPosition || v.defleft < kNoPosition)
    v.defscale = 4, v.deftop = -300, v.defleft = -300, v.defres = 300, v.defhoff = v.defvoff = 0;
  if (v.defres != Config::resolution) {
    double f = double(Config::resolution) / v.defres;
    v.defscale = std::max<int32_t>(1, Rescale(v.defscale, f));
    v.deftop = Rescale(v.deftop, f), v.defleft = Rescale(v.defleft, f);
    v.defhoff = Rescale(v.defhoff, f), v.defvoff = Rescale(v.defvoff, f);
    v.defres = Config::resolution;
  }
}

void ComputeScrollFactor() {
  int32_t d = 68;
  if (Config::mag >= 1000) d = 32767 / ((Config::mag / 1000) * 480);
  for (;;) {
    view.scrollfactor = std::max<int32_t>(1, Config::resolution / std::max<int32_t>(1, d));
    if (view.scrollfactor >= 20 || d <= 1) break;
    --d;
  }
}

// The window's standard (zoomed) rectangle and the desktop size it was
// made for.
void FollowDesktop() {
  View& v = view;
  Rect desk = Platform::DesktopBounds();
  v.stdrect = Platform::AvailableWindowBounds();
  v.stdrect.top = int16_t(v.stdrect.top + kMenuBarHeight);
  v.deskwd = Platform::RectWidth(desk), v.deskht = Platform::RectHeight(desk);
}

// The smallest window at the standard rectangle's top-left.
Rect MinimumRect() {
  const Rect& s = view.stdrect;
  return MakeRect(s.left, s.top, s.left + kMinWidth, s.top + kMinHeight);
}

// True when the desktop has another size than last seen; the standard
// rectangle follows it.
bool DesktopChanged() {
  Rect desk = Platform::DesktopBounds();
  if (Platform::RectWidth(desk) == view.deskwd && Platform::RectHeight(desk) == view.deskht) return false;
  FollowDesktop();
  return true;
}

// The window at the standard rectangle's top-left that shows the whole
// paper and its border at the default scale, with the strip and the bars;
// never larger than the standard rectangle, never smaller than the least
// window.
Rect PageSizedRect() {
  const View& v = view;
  int32_t scale = std::max<int32_t>(1, v.defscale);
  int32_t wd = (Config::paperwd + 2 * v.border + scale - 1) / scale + kBarSize;
  int32_t ht = (Config::paperht + 2 * v.border + scale - 1) / scale + kBarSize;
  const Rect& s = v.stdrect;
  wd = std::clamp<int32_t>(wd, kMinWidth, std::max(kMinWidth, Platform::RectWidth(s)));
  ht = std::clamp<int32_t>(ht, kMinHeight, std::max(kMinHeight, Platform::RectHeight(s)));
  return MakeRect(s.left, s.top, s.left + wd, s.top + ht);
}

bool MakeWindow() {
  View& v = view;
  DesktopChanged();
  if (!OnDesktop(v.scrnrect)) v.scrnrect = v.stdrect;
  Platform::Rect r = v.scrnrect;
  if (Platform::EmptyRect(r)) r = v.stdrect;
  if (v.fitpage) r = PageSizedRect();
  viewWindow = Platform::NewWindow(Config::DVIname, r, kViewKind);
  Platform::Window* w = Platform::GetWindow(viewWindow);
  if (w == nullptr) {
    viewWindow = 0;
    LowLevel::Warning("Could not create view window!");
    return false;
  }
  ComputeRects(*w);
  vBar = Bar{true};
  hBar = Bar{false};
  v.viewempty = true;
  return true;
}

// The window takes a new size: the rectangles, the scale's limits and
// the place within them follow. With `whole`, or when the place or the
// scale had to change, the whole page area is drawn again; otherwise the
// pixels already drawn stay and only what the growth uncovered is drawn
// (`before`: the page area before the change).
void NewWindowSize(const Rect& before, bool whole) {
  View& v = view;
  ComputeRects(*Platform::GetWindow(viewWindow));
  int32_t oldtop = v.windowtop, oldleft = v.windowleft;
  SetMaxScale();
  bool moved = false;
  if (v.scalefactor < v.maxscale) {
    SetMinMaxTopLeft();
    v.windowtop = std::clamp(v.windowtop, v.mintop, v.maxtop);
    v.windowleft = std::clamp(v.windowleft, v.minleft, v.maxleft);
    moved = v.windowtop != oldtop || v.windowleft != oldleft;
  } else {
    v.scalefactor = v.maxscale;
    SetMinMaxTopLeft();
    moved = true;  // the page is centred anew
  }
  LowLevel::Proc events = LowLevel::EventProc;
  LowLevel::EventProc = LowLevel::DoNothing;
  if (whole || moved || v.viewempty) {
    DisplayNewView();
  } else {
    SetBottomRight();
    SetScrollBars();
    Platform::Painter& p = Port();
    p.SetBackColour(Platform::kWhite);
    // The strip and the bars go where the page area was.
    p.EraseRect(v.clickrect);
    const Rect& area = v.viewrect;
    int dw = area.right - before.right, dh = area.bottom - before.bottom;
    std::vector<Rect> uncovered;
    if (dw > 0) uncovered.push_back(MakeRect(std::max(0, area.right - dw - 1), area.top, area.right, area.bottom));
    if (dh > 0) uncovered.push_back(MakeRect(area.left, std::max(0, area.bottom - dh - 1), area.right, area.bottom));
    for (const Rect& r : uncovered) {
      p.EraseRect(r);
      DisplayPage(r);
    }
    v.lasth = v.lastv = kNoPoint;
    v.updaterects = true;
    DrawScrollBars();
    DrawControlStrip();
  }
  LowLevel::EventProc = events;
}

}  // namespace

std::array<LinkStackEntry, kLinkLevels + 1> linkstack;

Platform::Painter& Port() { return Platform::GetWindow(viewWindow)->port; }

int32_t RoundDown(int32_t x) {
  while (x % view.scrollfactor != 0) --x;
  return x;
}

int16_t ShownPage() { return view.dvi.currDVIpage; }
int16_t ShownPages() { return view.dvi.dvipages; }

void ClearTypedNumber() { view.pagenum.clear(); }

void Beep() { Platform::SysBeep(kBeep); }

void SetMaxScale() {
  View& v = view;
  int32_t top, left, bottom, right;
  PageBox(top, left, bottom, right);
  int32_t w = right - left + 2 * v.border + 1, h = bottom - top + 2 * v.border + 1;
  if (view.dvi.pageempty) w = Config::paperwd + 2 * v.border, h = Config::paperht + 2 * v.border;
  int32_t W = std::max<int32_t>(1, v.viewrect.right), H = std::max<int32_t>(1, v.viewrect.bottom);
  v.maxscale = std::max({(w + W - 1) / W, (h + H - 1) / H, v.actualscale});
}

void SetMinMaxTopLeft() {
  View& v = view;
  v.scalefactor = std::clamp(v.scalefactor, int32_t(1), v.maxscale);
  v.windowwd = v.scalefactor * v.viewrect.right;
  v.windowht = v.scalefactor * v.viewrect.bottom;
  int32_t top, left, bottom, right;
  PageBox(top, left, bottom, right);
  v.mintop = top - v.border, v.minleft = left - v.border;
  v.maxtop = bottom + v.border - v.windowht, v.maxleft = right + v.border - v.windowwd;
  if (v.maxtop < v.mintop) std::swap(v.maxtop, v.mintop);
  if (v.maxleft < v.minleft) std::swap(v.maxleft, v.minleft);
  v.mintop = RoundDown(v.mintop), v.minleft = RoundDown(v.minleft);
  v.maxtop = RoundUp(v.maxtop), v.maxleft = RoundUp(v.maxleft);
}

void SetBottomRight() {
  view.windowbottom = view.windowtop + view.windowht - 1;
  view.windowright = view.windowleft + view.windowwd - 1;
}

void UseDefaultView() {
  View& v = view;
  v.scalefactor = v.defscale;
  SetMinMaxTopLeft();
  if (reltopage) {
    int32_t res = Config::resolution;
    v.windowtop = RoundDown(view.dvi.pageempty ? -res : view.dvi.minvp + v.defvoff);
    v.windowleft = RoundDown(view.dvi.pageempty ? -res : view.dvi.minhp + v.defhoff);
  } else {
    v.windowtop = v.deftop, v.windowleft = v.defleft;
  }
  if (v.windowtop < v.mintop) v.mintop = v.windowtop;
  else v.maxtop = std::max(v.maxtop, v.windowtop);
  if (v.windowleft < v.minleft) v.minleft = v.windowleft;
  else v.maxleft = std::max(v.maxleft, v.windowleft);
  v.windowtop = RoundDown(v.windowtop), v.windowleft = RoundDown(v.windowleft);
  SetBottomRight();
}

void ProcessPage() {
  View& v = view;
  SetTitle();
  v.viewempty = true;
  ClearTypedNumber();
  v.incomplete = false;
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  DVIReader::InterpretPage(view.dvi);
  v.incomplete = LowLevel::interrupted;
  if (v.incomplete) view.dvi.pageempty = true;
  LowLevel::interrupted = false;
  DVIReader::DVIFontRecord* unused = nullptr;
  DVIReader::SortFonts(view.dvi, unused);
  SetMaxScale();
  bool wasOffPaper = v.pageoffpaper;
  if (v.initialpage) {
    if (v.useoldinfo && v.oldscale > 0 && v.oldscale <= v.maxscale) {
      v.scalefactor = v.oldscale;
      SetMinMaxTopLeft();
      v.windowtop = RoundDown(std::clamp(v.oldtop, v.mintop, v.maxtop));
      v.windowleft = RoundDown(std::clamp(v.oldleft, v.minleft, v.maxleft));
      SetBottomRight();
    } else {
      UseDefaultView();
    }
  } else if (wasOffPaper && Config::autofullview) {
    UseDefaultView();
  }
  v.pageoffpaper = !view.dvi.pageempty &&
                   (view.dvi.minhp < Config::paperleft || view.dvi.maxhp > Config::paperright ||
                    view.dvi.minvp < Config::papertop || view.dvi.maxvp > Config::paperbottom);
  if (v.pageoffpaper) {
    Beep();
    if (Config::autofullview) {
      v.scalefactor = v.maxscale;
      SetMinMaxTopLeft();
      v.initialpage = false;
      return;
    }
  }
  if (!v.initialpage) CheckView();
  v.initialpage = false;
}

void DisplayNewView() {
  if (viewWindow == 0) return;
  View& v = view;
  v.windowtop = RoundDown(std::clamp(v.windowtop, v.mintop, v.maxtop));
  v.windowleft = RoundDown(std::clamp(v.windowleft, v.minleft, v.maxleft));
  SetBottomRight();
  SetScrollBars();
  v.updaterects = true;
  Platform::Painter& p = Port();
  p.SetBackColour(Platform::kWhite);
  p.EraseRect(view.viewrect);
  DisplayPage(view.viewrect);
  DrawScrollBars();
  DrawControlStrip();
}

void InitView() {
  View& v = view;
  Prefs::OpenPrefs();
  std::string d = Prefs::GetPrefSTR(kPrefOLDarkness);
  v.oldarkness = d.empty() ? 2 : int16_t(std::clamp<int32_t>(Prefs::GetPrefINT16(kPrefOLDarkness), 0, 2));
  d = Prefs::GetPrefSTR(kPrefPKDarkness);
  v.pkdarkness = d.empty() ? 1 : int16_t(std::clamp<int32_t>(Prefs::GetPrefINT16(kPrefPKDarkness), 0, 1));
  v.oldclicks = PrefTrue(kPrefOldClicks);
  v.prescan = PrefTrue(kPrefPrescan);
  reltopage = PrefTrue(kPrefRelToPage);
  v.oldDVIpage = Prefs::GetPrefINT32(kPrefOldPage);
  v.oldscale = Prefs::GetPrefINT32(kPrefOldScale);
  v.oldtop = Prefs::GetPrefINT32(kPrefOldTop);
  v.oldleft = Prefs::GetPrefINT32(kPrefOldLeft);
  v.oldres = Prefs::GetPrefINT32(kPrefOldRes);
  FollowDesktop();
  v.userrect = MinimumRect();
  ReadWindowRect();
  Prefs::ClosePrefs();
}

void ViewDVIFile(bool useoldinfo) {
  View& v = view;
  Config::FixDimens(Config::viewres);
  v.actualscale = std::max<int32_t>(1, KxExtras::MyRound(float(Config::resolution) / float(KxExtras::hmacres)));
  v.border = Config::resolution / 4;
  ReadDefaultView();
  if (viewWindow != 0) {
    SaveCurrentInfo();
    Platform::Window* w = Platform::GetWindow(viewWindow);
    w->title = Config::DVIname;
    ComputeRects(*w);
    Port().SetBackColour(Platform::kWhite);
    Port().EraseRect(v.viewrect);
    v.viewempty = true;
    DVIReader::CloseDVIFile(view.dvi);
  } else if (!MakeWindow()) {
    return;
  }
  DisposeGlyphStrips();
  KxExtras::SetDefaultDir(Config::DVIvol, Config::DVIdirid);
  if (!DVIReader::OpenDVIFile(view.dvi, Config::DVIname, Special::Purpose::kViewing)) {
    CloseView();
    return;
  }
  int16_t page = 1;
  if (useoldinfo) {
    if (v.oldDVIpage <= 0) {
      v.oldscale = 0;
    } else if (v.oldDVIpage > view.dvi.dvipages) {
      page = view.dvi.dvipages;
      v.oldscale = 0;
    } else {
      page = int16_t(v.oldDVIpage);
      if (v.oldres > 0) {
        double f = double(Config::resolution) / v.oldres;
        v.oldscale = Rescale(v.oldscale, f), v.oldtop = Rescale(v.oldtop, f), v.oldleft = Rescale(v.oldleft, f);
      }
    }
    Config::mag = int16_t(view.dvi.DVImag);
  } else {
    // The dialog chooses the first page and the magnification.
    if (!GetOptions()) {
      CloseView();
      return;
    }
    page = v.currpage;
  }
  DVIReader::SetConversionFactor(view.dvi, Config::resolution, uint16_t(Config::mag));
  view.dvi.PixelTableRoutine = MyPixelTableRoutine;
  ComputeScrollFactor();
  v.deftop = RoundDown(v.deftop);
  v.defleft = RoundDown(v.defleft);
  v.lasth = v.lastv = kNoPoint;
  v.cbmode = Platform::srcOr;
  backlevel = forwardlevel = 0;
  ClearTypedNumber();
  v.initialpage = true;
  v.useoldinfo = useoldinfo;
  v.gototop = v.gotobot = v.gotodef = false;
  v.updaterects = true;
  v.pageoffpaper = false;
  if (!v.newtarget.empty()) {
    // A link into this file names a target: its page, with the target
    // near the window's top-left.
    if (LowLevel::DisableMenusProc) LowLevel::DisableMenusProc();
    LowLevel::WatchCursor();
    LowLevel::interrupted = false;
    LowLevel::nextcheck = 0;
    DVIReader::MoveToDVIPage(view.dvi, 1);
    DVIReader::ScanForColors(view.dvi, 1);
    Special::SpecialRecord target;
    target.text = reinterpret_cast<const uint8_t*>(v.newtarget.data());
    target.length = int32_t(v.newtarget.size());
    int32_t found = 0;
    int16_t index = 0;
    if (DVIReader::FindTarget(view.dvi, &target, found, index)) {
      ProcessPage();
      ShowAnchor(index);
    } else {
      DVIReader::MoveToDVIPage(view.dvi, 1);
      ProcessPage();
    }
    DisplayNewView();
    LowLevel::ArrowCursor();
  } else {
    GotoPage(page);
  }
  dvidate = GetDVIModifiedDate();
}

void CloseView() {
  if (viewWindow == 0) return;
  Prefs::OpenPrefs();
  PutPref(kPrefOLDarkness, view.oldarkness);
  PutPref(kPrefPKDarkness, view.pkdarkness);
  Prefs::ClosePrefs();
  DisposeGlyphStrips();
  SaveCurrentInfo();
  WriteWindowRect();
  Platform::DisposeWindow(viewWindow);
  viewWindow = 0;
  DVIReader::CloseDVIFile(view.dvi);
}

void ActivateView(bool active) {
  if (viewWindow == 0) return;
  View& v = view;
  DrawScrollBars();
  if (active) {
    v.updaterects = true;
    DrawControlStrip();
  } else {
    v.lasth = v.lastv = kNoPoint;
    Platform::Painter& p = Port();
    p.SetBackColour(Platform::kWhite);
    p.EraseRect(MakeRect(v.cursrect.left, v.cursrect.top + 1, v.cursrect.right, v.cursrect.bottom));
  }
}

void UpdateView() {
  if (viewWindow == 0) return;
  View& v = view;
  Platform::Window* w = Platform::GetWindow(viewWindow);
  // A smaller desktop that leaves the window's title bar or grow box off
  // it: the window zooms to the new standard rectangle, in front.
  if (DesktopChanged() && !OnDesktop(w->bounds)) {
    if (Platform::FrontWindow() != viewWindow) Platform::SelectWindow(viewWindow);
    Rect before = v.viewrect;
    Platform::MoveWindow(viewWindow, v.stdrect.left, v.stdrect.top);
    Platform::SizeWindow(viewWindow, int16_t(Platform::RectWidth(v.stdrect)),
                         int16_t(Platform::RectHeight(v.stdrect)));
    NewWindowSize(before, true);
    v.userrect = MinimumRect();
    return;
  }
  Rect before = v.viewrect;
  ComputeRects(*w);
  // A window of a new size (the window system's grow or zoom) keeps the
  // scale while the page does not fit, and a place within the new limits;
  // what was drawn stays when the place stays.
  if (!(before == v.viewrect)) {
    NewWindowSize(before, false);
    return;
  }
  // A page being prepared is drawn once it is ready.
  if (v.viewempty || updatingview) return;
  LowLevel::Proc events = LowLevel::EventProc;
  LowLevel::EventProc = LowLevel::DoNothing;
  DisplayNewView();
  LowLevel::EventProc = events;
}

uint32_t GetDVIModifiedDate() {
  FileIO::FileLocation loc;
  if (!FileIO::FileFound(Config::DVIname, Config::DVIvol, Config::DVIdirid, loc)) return 0;
  struct stat st {};
  if (stat(loc.path.c_str(), &st) != 0) return 0;
  return uint32_t(st.st_mtime);
}

int16_t GetOLDarkness() { return view.oldarkness; }
int16_t GetPKDarkness() { return view.pkdarkness; }

void SetOLDarkness(int16_t d) {
  view.oldarkness = int16_t(std::clamp<int>(d, 0, 2));
  DisposeGlyphStrips();
  UpdateView();
}

void SetPKDarkness(int16_t d) {
  view.pkdarkness = int16_t(std::clamp<int>(d, 0, 1));
  DisposeGlyphStrips();
  UpdateView();
}

bool AtDefaultView() {
  const View& v = view;
  if (v.scalefactor == v.maxscale && v.maxscale == v.defscale) return true;
  if (v.scalefactor != v.defscale) return false;
  if (!reltopage) return v.windowtop == v.deftop && v.windowleft == v.defleft;
  int32_t res = Config::resolution;
  if (view.dvi.pageempty)
    return std::abs(v.windowtop + res) < v.scrollfactor && std::abs(v.windowleft + res) < v.scrollfactor;
  return std::abs(v.windowtop - view.dvi.minvp - v.defvoff) < v.scrollfactor &&
         std::abs(v.windowleft - view.dvi.minhp - v.defhoff) < v.scrollfactor;
}

bool AtMaxScale() { return view.scalefactor == view.maxscale; }
bool AtMinScale() { return view.scalefactor == 1; }
bool AtActualScale() { return view.scalefactor == view.actualscale; }

void SaveDefaultView() {
  View& v = view;
  if (view.dvi.currDVIpage <= 0) return;
  v.defscale = v.scalefactor, v.deftop = v.windowtop, v.defleft = v.windowleft;
  v.defres = Config::resolution;
  v.defhoff = view.dvi.pageempty ? 0 : v.windowleft - view.dvi.minhp;
  v.defvoff = view.dvi.pageempty ? 0 : v.windowtop - view.dvi.minvp;
  v.updaterects = true;
  Prefs::OpenPrefs();
  PutPref(kPrefDefScale, v.defscale);
  PutPref(kPrefDefTop, v.deftop);
  PutPref(kPrefDefLeft, v.defleft);
  PutPref(kPrefDefRes, v.defres);
  PutPref(kPrefDefHoff, v.defhoff);
  PutPref(kPrefDefVoff, v.defvoff);
  Prefs::ClosePrefs();
}

void DefaultView() {
  if (viewWindow == 0) return;
  UseDefaultView();
  DisplayNewView();
}

void GotoPage(int32_t n) {
  View& v = view;
  if (viewWindow == 0 || view.dvi.dvipages <= 0) return;
  n = std::clamp<int32_t>(n, 1, view.dvi.dvipages);
  if (LowLevel::DisableMenusProc) LowLevel::DisableMenusProc();
  LowLevel::WatchCursor();
  // The colours in force at the page come from the pages before it.
  if (n > 1) {
    LowLevel::interrupted = false;
    LowLevel::nextcheck = 0;
    DVIReader::ScanForColors(view.dvi, int16_t(n - 1));
  }
  DVIReader::MoveToDVIPage(view.dvi, int16_t(n));
  ProcessPage();
  v.gototop = v.gotobot = v.gotodef = false;
  DisplayNewView();
  LowLevel::ArrowCursor();
}

void SelectPage(bool gotodef) {
  View& v = view;
  if (viewWindow == 0 || !GetOptions()) return;
  v.gototop = v.gotobot = false;
  v.gotodef = gotodef;
  GotoPage(v.currpage);
}

void NextPage(bool totop) {
  View& v = view;
  if (viewWindow == 0 || view.dvi.currDVIpage >= view.dvi.dvipages) return;
  v.gototop = totop && v.scalefactor < v.maxscale;
  v.gotobot = v.gotodef = false;
  GotoPage(view.dvi.currDVIpage + 1);
}

void PrevPage(bool tobottom) {
  View& v = view;
  if (viewWindow == 0 || view.dvi.currDVIpage <= 1) return;
  v.gotobot = tobottom && v.scalefactor < v.maxscale;
  v.gototop = v.gotodef = false;
  GotoPage(view.dvi.currDVIpage - 1);
}

void ScaleView(bool larger) {
  const View& v = view;
  if (viewWindow == 0) return;
  if (larger) {
    if (v.scalefactor >= 2) KeepCentre(v.scalefactor - 1);
  } else if (v.scalefactor < v.maxscale) {
    KeepCentre(v.scalefactor + 1);
  }
}

void ActualSize() {
  if (viewWindow != 0) KeepCentre(std::min(view.actualscale, view.maxscale));
}

void FitInView() {
  if (viewWindow == 0) return;
  view.scalefactor = view.maxscale;
  SetMinMaxTopLeft();
  DisplayNewView();
}

void ViewUp() { ScrollStep(true, -1); }
void ViewDown() { ScrollStep(true, 1); }
void ViewLeft() { ScrollStep(false, -1); }
void ViewRight() { ScrollStep(false, 1); }

void KeyInView(const Platform::EventRecord& ev) {
  View& v = view;
  if (viewWindow == 0) return;
  char c = char(Platform::CharOf(ev));
  if ((c >= '0' && c <= '9') || (c == '-' && v.pagenum.empty())) {
    if (v.pagenum.size() < kMaxTyped) v.pagenum += c;
    return;
  }
  if (c != 0 && (c == gopagech || c == texpagech || c == kGoPageKey)) {
    PageKey(c == kGoPageKey ? gopagech : c);
    return;
  }
  ClearTypedNumber();
  int16_t page = view.dvi.currDVIpage, last = view.dvi.dvipages;
  bool fits = v.scalefactor >= v.maxscale;
  uint8_t k = uint8_t(c);
  // A key of no item is 0 and matches no character typed here.
  auto is = [c](char key, char own = 0) { return (key != 0 && c == key) || (own != 0 && c == own); };
  if (is(prevpagech, kPrevPageKey)) {
    if (page > 1) Paced([&] { GoTo(page - 1); });
  } else if (is(nextpagech, kNextPageKey)) {
    if (page < last) Paced([&] { GoTo(page + 1); });
  } else if (is(backlinkch, kBackLinkKey)) {
    if (backlevel > 0) Paced(BackLink);
  } else if (is(forwardlinkch, kForwardLinkKey)) {
    if (backlevel < forwardlevel) Paced(ForwardLink);
  } else if (is(defviewch, kDefaultViewKey)) {
    if (!AtDefaultView()) DefaultView();
  } else if (is(fullch)) {
    if (!AtMaxScale()) FitInView();
  } else if (is(actualch)) {
    if (!AtActualScale()) ActualSize();
  } else if (is(zoominch)) {
    if (!AtMinScale()) ScaleView(true);
  } else if (is(zoomoutch)) {
    if (!AtMaxScale()) ScaleView(false);
  } else if (is(savedefch)) {
    SaveDefaultView();
  } else if (is(infoch, kInfoKey)) {
    PageInfo();
  } else if (is(Config::firstpagech) || k == kHomeKey) {
    if (page > 1) GoTo(1);
  } else if (is(Config::lastpagech) || k == kEndKey) {
    if (page < last) GoTo(last);
  } else if (is(Config::forwardsch) || k == kPageDownKey) {
    Paced([&] {
      if (v.windowtop < v.maxtop && !fits)
        NewTop(v.windowtop + v.windowht - v.scrollfactor);
      else if (page < last)
        NextPage(true);
    });
  } else if (is(Config::backwardsch) || k == kPageUpKey) {
    Paced([&] {
      if (v.windowtop > v.mintop && !fits)
        NewTop(v.windowtop + v.scrollfactor - v.windowht);
      else if (page > 1)
        PrevPage(true);
    });
  } else if (k == kUpArrowKey) {
    if (v.windowtop > v.mintop && !fits) {
      ViewUp();
      if (v.windowtop <= v.mintop) ZevezaDizuv::Pause(kTopPauseTicks);
    } else if (page > 1) {
      PrevPage(true);
    }
  } else if (k == kDownArrowKey) {
    if (v.windowtop < v.maxtop && !fits) {
      ViewDown();
      if (v.windowtop >= v.maxtop) ZevezaDizuv::Pause(kTopPauseTicks);
    } else if (page < last) {
      NextPage(true);
    }
  } else if (k == kLeftArrowKey) {
    if (!fits) ViewLeft();
  } else if (k == kRightArrowKey) {
    if (!fits) ViewRight();
  } else if (k == kSourceRegionsKey && TermIO::debugmode) {
    ShowSourceRegions();
  }
  if (v.updaterects) DrawControlStrip();
}

void ClickInView(const Platform::EventRecord& ev) {
  View& v = view;
  Platform::Window* w = viewWindow != 0 ? Platform::GetWindow(viewWindow) : nullptr;
  if (w == nullptr || Platform::WindowID(ev.message) != viewWindow) return;
  Platform::WindowID hit = 0;
  int16_t part = Platform::FindWindow(ev.where, hit);
  if (hit == viewWindow && part == Platform::inGoAway) {
    CloseView();
    return;
  }
  if (hit == viewWindow && part == Platform::inDrag) {
    // Moved by the window system: the model follows where it was put.
    Platform::Point m{int16_t(ev.where.v - w->bounds.top), int16_t(ev.where.h - w->bounds.left)};
    while (TrackMouse(m, kTrackTicks)) {
    }
    int dh = m.h - (ev.where.h - w->bounds.left), dv = m.v - (ev.where.v - w->bounds.top);
    Platform::MoveWindow(viewWindow, int16_t(w->bounds.left + dh), int16_t(w->bounds.top + dv));
    return;
  }
  if (hit == viewWindow && (part == Platform::inGrow || part == Platform::inZoomIn ||
                            part == Platform::inZoomOut)) {
    Rect before = v.viewrect;
    // The window system has resized the window already: follow it.
    if (part != Platform::inGrow) {
      Rect target = part == Platform::inZoomOut || w->bounds == v.stdrect ? v.userrect : v.stdrect;
      Platform::MoveWindow(viewWindow, target.left, target.top);
      Platform::SizeWindow(viewWindow, int16_t(Platform::RectWidth(target)),
                           int16_t(Platform::RectHeight(target)));
    } else {
      Platform::Point end = ev.where;
      Platform::Point m{int16_t(end.v - w->bounds.top), int16_t(end.h - w->bounds.left)};
      while (TrackMouse(m, kTrackTicks)) {
      }
      int width = std::max<int>(kMinWidth, m.h), height = std::max<int>(kMinHeight, m.v);
      Platform::SizeWindow(viewWindow, int16_t(width), int16_t(height));
    }
    // Growing keeps what is drawn; zooming draws the window anew.
    NewWindowSize(before, part != Platform::inGrow);
    return;
  }
  ClearTypedNumber();
  Platform::Point p{int16_t(ev.where.v - w->bounds.top), int16_t(ev.where.h - w->bounds.left)};
  if (Platform::PtInRect(p, v.clickrect)) {
    if (Platform::PtInRect(p, v.cursrect)) {
      UnitsPopUp();
    } else if (Platform::PtInRect(p, v.percrect)) {
      PercentPopUp();
    } else {
      for (int b = 0; b < kButtons; ++b)
        if (Platform::PtInRect(p, v.buttons[b])) DoShortcut(b, p);
    }
  } else if (Platform::PtInRect(p, v.viewrect)) {
    ClickInPage(p, ev.modifiers);
  } else if (int16_t barPart = BarPart(vBar, p)) {
    TrackBar(vBar, barPart, p);
  } else if (int16_t hPart = BarPart(hBar, p)) {
    TrackBar(hBar, hPart, p);
  }
  if (v.updaterects) DrawControlStrip();
}

void CheckCursor(Platform::Point& where) {
  View& v = view;
  Platform::Point mouse = Platform::MousePosition();
  Platform::WindowID front = Platform::FrontWindow();
  Platform::Window* w = front != 0 ? Platform::GetWindow(front) : nullptr;
  where = w != nullptr ? Platform::Point{int16_t(mouse.v - w->bounds.top), int16_t(mouse.h - w->bounds.left)}
                       : mouse;
  if (front == 0 || front != viewWindow) return;
  auto set = [](Platform::CursorKind c) {
    if (Platform::ShownCursor() != c) Platform::SetCursor(c);
  };
  Platform::Painter& p = Port();
  if (Platform::PtInRect(where, v.viewrect) || Platform::PtInRect(where, v.cursrect)) {
    v.currh = PageH(where.h), v.currv = PageV(where.v);
    if (v.currh != v.lasth || v.currv != v.lastv) {
      v.lasth = v.currh, v.lastv = v.currv;
      std::string text = Config::PxToString(v.currh) + "," + Config::PxToString(v.currv) + " " +
                         kUnitNames[std::clamp<int>(int(Config::units), 0, 6)];
      text = text.substr(0, 31);
      const Rect& box = v.cursrect;
      Platform::Painter::State saved = p.Save();
      p.SetBackColour(Platform::kWhite);
      p.EraseRect(MakeRect(box.left, box.top + 1, box.right, box.bottom));
      p.TextFont(Platform::GetFNum("Geneva"));
      p.TextSize(9);
      p.TextFace(Platform::kBold);
      p.TextMode(Platform::srcOr);
      p.SetForeColour(Platform::kBlack);
      p.MoveTo(box.left + (kCursorBoxWidth - p.TextWidth(text)) / 2, box.bottom - 4);
      p.DrawText(text);
      p.Restore(saved);
    }
    bool overLink = Platform::PtInRect(where, v.viewrect) && PtInLink(where, false) != nullptr;
    set(overLink ? Platform::CursorKind::Link : Platform::CursorKind::Cross);
  } else {
    if (Platform::ShownCursor() != Platform::CursorKind::Arrow) {
      v.lasth = v.lastv = kNoPoint;
      p.SetBackColour(Platform::kWhite);
      p.EraseRect(MakeRect(v.cursrect.left, v.cursrect.top + 1, v.cursrect.right, v.cursrect.bottom));
    }
    set(Platform::CursorKind::Arrow);
  }
  if (v.updaterects) DrawControlStrip();
}

bool TrackMouse(Platform::Point& where, uint32_t ticks) {
  Platform::Window* w = Platform::GetWindow(viewWindow);
  constexpr Platform::Point kUnknown{std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::min()};
  Platform::Point global = kUnknown;
  bool down = LowLevel::MouseStillDown(global, ticks);
  if (w != nullptr && !(global == kUnknown))
    where = {int16_t(global.v - w->bounds.top), int16_t(global.h - w->bounds.left)};
  return down;
}

bool WriteViewPNG(const std::string& path, std::string& error) {
  Platform::Window* w = viewWindow != 0 ? Platform::GetWindow(viewWindow) : nullptr;
  if (w == nullptr) {
    error = "no view window is open";
    return false;
  }
  return Platform::WritePNG(w->image, path, error);
}

}  // namespace DVItoMac
