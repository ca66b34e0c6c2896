#include "viewer/DVItoMac.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <memory>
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

bool reltopage = false;
char gopagech = 0, texpagech = 0, prevpagech = 0, nextpagech = 0, backlinkch = 0,
     forwardlinkch = 0, defviewch = 0, fullch = 0, actualch = 0, zoominch = 0, zoomoutch = 0,
     savedefch = 0, infoch = 0;
ViewSettings settings;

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
// The position box's pop-up menu lists the units in order up to this one.
constexpr Config::DimenUnit kLastUnit = Config::DimenUnit::px;

bool PrefTrue(int16_t id) {
  std::string s = Prefs::GetPrefSTR(id);
  return !s.empty() && (s[0] == 'T' || s[0] == 't');
}

void PutPref(int16_t id, int32_t value) { Prefs::PutPrefSTR(id, "", std::to_string(value)); }

int32_t Rescale(int32_t x, double factor) { return KxExtras::MyRound(float(x * factor)); }

int32_t RoundUp(const ViewWindow& win, int32_t x) {
  while (x % win.scrollfactor != 0) ++x;
  return x;
}

// The rectangles of the window's parts, from its size.
void ComputeRects(ViewWindow& v, const Platform::Window& w) {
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
void PageBox(View& view, int32_t& top, int32_t& left, int32_t& bottom, int32_t& right) {
  const Config::Paper& paper = view.doc.dvi.paper;
  top = paper.top, left = paper.left;
  bottom = paper.bottom, right = paper.right;
  if (view.doc.dvi.pageempty) return;
  top = std::min(top, view.doc.dvi.minvp), left = std::min(left, view.doc.dvi.minhp);
  bottom = std::max(bottom, view.doc.dvi.maxvp), right = std::max(right, view.doc.dvi.maxhp);
}

void SetTitle(View& view) {
  int16_t page = view.doc.dvi.currDVIpage;
  // The TeX page as Page Info gives it, every counter that is set.
  std::string title = view.doc.name + "  " + std::to_string(page) + "/[" +
                      DVIReader::CountsText(view.doc.dvi.pagetable[size_t(page - 1)].counts) + "] of " +
                      std::to_string(view.doc.dvi.dvipages);
  Platform::GetWindow(view.win.id)->title = title.substr(0, kMaxTitle);
}

// Places a page that is not the first one shown of its file.
void CheckView(View& view) {
  View& v = view;
  if (v.gotodef) {
    UseDefaultView(view);
    return;
  }
  SetMinMaxTopLeft(view);
  if (v.gototop) {
    v.win.windowtop = v.win.mintop;
  } else if (v.gotobot) {
    v.win.windowtop = v.win.maxtop;
  } else if (v.win.scalefactor < v.win.maxscale) {
    v.win.windowtop = std::clamp(v.win.windowtop, v.win.mintop, v.win.maxtop);
    v.win.windowleft = std::clamp(v.win.windowleft, v.win.minleft, v.win.maxleft);
  }
  SetBottomRight(view.win);
}

// The new scale, keeping the point at the page area's centre in place.
void KeepCentre(View& view, int32_t scale) {
  ViewWindow& v = view.win;
  int32_t old = v.scalefactor;
  v.scalefactor = scale;
  SetMinMaxTopLeft(view);
  v.windowtop = old * (v.viewrect.bottom / 2) + v.windowtop - v.windowht / 2;
  v.windowleft = old * (v.viewrect.right / 2) + v.windowleft - v.windowwd / 2;
  DisplayNewView(view);
}

// ---- Scroll bars ----

// The parts of a scroll bar, by the toolbox's numbers.
constexpr int16_t kInUpButton = 20, kInDownButton = 21, kInPageUp = 22, kInPageDown = 23,
                  kInThumb = 129;
const Platform::Colour kBarBack = Platform::MakeColour(230, 230, 230);
const Platform::Colour kBarLine = Platform::MakeColour(156, 156, 156);
const Platform::Colour kThumb = Platform::MakeColour(120, 120, 120);

Rect BarRect(const ViewWindow& win, const Bar& b) {
  const Rect& vr = win.viewrect;
  if (b.vertical) return MakeRect(vr.right, 0, vr.right + kBarSize, vr.bottom);
  return MakeRect(win.clickrect.right, vr.bottom, vr.right, vr.bottom + kBarSize);
}

// The bar's length between its arrow buttons, and its thumb there.
void ThumbPlace(const ViewWindow& win, const Bar& b, int& from, int& length) {
  Rect r = BarRect(win, b);
  int track = (b.vertical ? Platform::RectHeight(r) : Platform::RectWidth(r)) - 2 * kBarSize;
  from = 0, length = 0;
  if (track <= 0 || b.maximum <= b.minimum) return;
  int64_t range = int64_t(b.maximum) - b.minimum;
  length = std::clamp<int>(int(int64_t(track) * b.page / (range + b.page)), kBarSize / 2, track);
  from = int(int64_t(track - length) * (int64_t(b.value) - b.minimum) / range);
}

void DrawBar(const ViewWindow& win, const Bar& b) {
  Platform::Painter& p = Port(win);
  Rect r = BarRect(win, b);
  if (Platform::EmptyRect(r)) return;
  p.SetForeColour(kBarBack);
  p.PaintRect(r);
  p.SetForeColour(kBarLine);
  p.FrameRect(r);
  int from, length;
  ThumbPlace(win, b, from, length);
  // The arrow buttons at the ends.
  Rect first = b.vertical ? MakeRect(r.left, r.top, r.right, r.top + kBarSize)
                          : MakeRect(r.left, r.top, r.left + kBarSize, r.bottom);
  Rect last = b.vertical ? MakeRect(r.left, r.bottom - kBarSize, r.right, r.bottom)
                         : MakeRect(r.right - kBarSize, r.top, r.right, r.bottom);
  p.FrameRect(first);
  p.FrameRect(last);
  // A bar that cannot move, or one of a window behind another, is dimmed:
  // its arrows grey, its thumb light.
  bool active = b.maximum > b.minimum;
  p.SetForeColour(active && win.active ? Platform::kBlack : kBarLine);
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
    p.SetForeColour(win.active ? kThumb : kBarLine);
    Rect thumb = b.vertical ? MakeRect(r.left + 2, r.top + kBarSize + from, r.right - 2,
                                       r.top + kBarSize + from + length)
                            : MakeRect(r.left + kBarSize + from, r.top + 2,
                                       r.left + kBarSize + from + length, r.bottom - 2);
    p.PaintRect(thumb);
  }
  p.SetForeColour(Platform::kBlack);
}

// The grow box at the bottom right.
void DrawGrowIcon(const ViewWindow& win) {
  Platform::Painter& p = Port(win);
  const Rect& vr = win.viewrect;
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

void DrawScrollBars(const ViewWindow& win) {
  DrawBar(win, win.vBar);
  DrawBar(win, win.hBar);
  DrawGrowIcon(win);
}

void SetBarValue(const ViewWindow& win, Bar& b, int32_t value) {
  b.value = std::clamp(value, b.minimum, b.maximum);
  DrawBar(win, b);
}

// The part of a bar under a window point; 0 when none.
int16_t BarPart(const ViewWindow& win, const Bar& b, Platform::Point p) {
  Rect r = BarRect(win, b);
  if (!Platform::PtInRect(p, r) || b.maximum <= b.minimum) return 0;
  int at = b.vertical ? p.v - r.top : p.h - r.left;
  int length = b.vertical ? Platform::RectHeight(r) : Platform::RectWidth(r);
  if (at < kBarSize) return kInUpButton;
  if (at >= length - kBarSize) return kInDownButton;
  int from, thumb;
  ThumbPlace(win, b, from, thumb);
  at -= kBarSize;
  if (at < from) return kInPageUp;
  if (at >= from + thumb) return kInPageDown;
  return kInThumb;
}

// The bar's value for a thumb dragged to a window point, keeping the
// grip's distance from the thumb's start.
int32_t ThumbValue(const ViewWindow& win, const Bar& b, int at, int grip) {
  Rect r = BarRect(win, b);
  int track = (b.vertical ? Platform::RectHeight(r) : Platform::RectWidth(r)) - 2 * kBarSize;
  int from, length;
  ThumbPlace(win, b, from, length);
  if (track - length <= 0) return b.value;
  int pos = at - (b.vertical ? r.top : r.left) - kBarSize - grip;
  int64_t range = int64_t(b.maximum) - b.minimum;
  return std::clamp<int32_t>(b.minimum + int32_t((int64_t(pos) * range + (track - length) / 2) / (track - length)),
                             b.minimum, b.maximum);
}

void SetScrollBars(View& view) {
  ViewWindow& v = view.win;
  const int32_t sf = v.scrollfactor;
  if (v.scalefactor >= v.maxscale) {
    v.windowtop = RoundDown(view.win, v.mintop + (v.maxtop - v.mintop) / 2);
    v.windowleft = RoundDown(view.win, v.minleft + (v.maxleft - v.minleft) / 2);
    SetBottomRight(view.win);
    view.win.vBar = Bar{true};
    view.win.hBar = Bar{false};
  } else {
    view.win.vBar = Bar{true, v.mintop / sf, v.maxtop / sf, v.windowtop / sf, v.windowht / sf};
    view.win.hBar = Bar{false, v.minleft / sf, v.maxleft / sf, v.windowleft / sf, v.windowwd / sf};
  }
}

// Moves the page area's pixels by (dh, dv) window pixels and draws what
// the move uncovered, serving no events meanwhile.
void ScrollPageArea(View& view, int dh, int dv) {
  Platform::Region uncovered;
  Platform::Painter& p = Port(view.win);
  p.SetBackColour(Platform::kWhite);
  p.ScrollRect(view.win.viewrect, dh, dv, &uncovered);
  LowLevel::Proc events = LowLevel::EventProc;
  LowLevel::EventProc = LowLevel::DoNothing;
  if (!uncovered.Empty()) DisplayPage(view, uncovered.Bounds());
  LowLevel::EventProc = events;
  view.win.updaterects = true;
}

// One scroll step along an axis: `pos` the window's place, `lo`/`hi`
// its limits, `saved` the last partial step; dir -1 towards lo.
int32_t StepSize(const ViewWindow& v, int32_t pos, int32_t lo, int32_t hi, int32_t& saved, int dir) {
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
void ScrollStep(View& view, bool vertical, int dir) {
  ViewWindow& v = view.win;
  int32_t& pos = vertical ? v.windowtop : v.windowleft;
  int32_t lo = vertical ? v.mintop : v.minleft, hi = vertical ? v.maxtop : v.maxleft;
  if (dir < 0 ? pos <= lo : pos >= hi) return;
  int32_t step = StepSize(view.win, pos, lo, hi, vertical ? v.savev : v.saveh, dir);
  pos += dir * step;
  SetBottomRight(view.win);
  SetBarValue(view.win, vertical ? view.win.vBar : view.win.hBar, pos / v.scrollfactor);
  int pixels = -dir * step / v.scalefactor;
  ScrollPageArea(view, vertical ? 0 : pixels, vertical ? pixels : 0);
}

void NewTop(View& view, int32_t top) {
  ViewWindow& v = view.win;
  v.windowtop = RoundDown(view.win, std::clamp(top, v.mintop, v.maxtop));
  SetBottomRight(view.win);
  DisplayNewView(view);
}

void NewLeft(View& view, int32_t left) {
  ViewWindow& v = view.win;
  v.windowleft = RoundDown(view.win, std::clamp(left, v.minleft, v.maxleft));
  SetBottomRight(view.win);
  DisplayNewView(view);
}

// A thumb dragged to a new value: a short move scrolls the pixels drawn,
// a long one draws everything.
void DragThumb(View& view, Bar& b, int32_t value) {
  ViewWindow& v = view.win;
  value = std::clamp(value, b.minimum, b.maximum);
  if (value == v.prevscrollval) return;
  v.prevscrollval = value;
  int32_t s = v.scalefactor;
  int32_t rounded = value;
  while (rounded % s != 0) rounded += rounded < 0 ? -1 : 1;
  int32_t& pos = b.vertical ? v.windowtop : v.windowleft;
  int32_t lo = b.vertical ? v.mintop : v.minleft, hi = b.vertical ? v.maxtop : v.maxleft;
  int32_t size = b.vertical ? v.windowht : v.windowwd;
  int32_t target = RoundDown(view.win, std::clamp(rounded * v.scrollfactor, lo, hi));
  int32_t move = target - pos;
  if (move == 0) return;
  if (std::abs(move) >= size) {
    if (b.vertical) NewTop(view, target);
    else NewLeft(view, target);
    return;
  }
  int32_t pixels = move / s;
  pos += pixels * s;
  SetBottomRight(view.win);
  SetBarValue(view.win, b, pos / v.scrollfactor);
  if (b.vertical) ScrollPageArea(view, 0, -pixels);
  else ScrollPageArea(view, -pixels, 0);
}

void ScrollAction(View& view, Bar& b, int16_t part) {
  ViewWindow& v = view.win;
  bool vertical = b.vertical;
  switch (part) {
    case kInUpButton:
      if (vertical) ViewUp(view);
      else ViewLeft(view);
      break;
    case kInDownButton:
      if (vertical) ViewDown(view);
      else ViewRight(view);
      break;
    case kInPageUp:
      if (vertical) NewTop(view, v.windowtop + v.scrollfactor - v.windowht);
      else NewLeft(view, v.windowleft + v.scrollfactor - v.windowwd);
      break;
    case kInPageDown:
      if (vertical) NewTop(view, v.windowtop + v.windowht - v.scrollfactor);
      else NewLeft(view, v.windowleft + v.windowwd - v.scrollfactor);
      break;
    default:
      break;
  }
}

// A click in a scroll bar: the arrows and page parts repeat while the
// button is held over them; the thumb follows the mouse.
void TrackBar(View& view, Bar& b, int16_t part, Platform::Point p) {
  View& v = view;
  if (part == kInThumb) {
    Rect r = BarRect(view.win, b);
    int from, length;
    ThumbPlace(view.win, b, from, length);
    int grip = (b.vertical ? p.v - r.top : p.h - r.left) - kBarSize - from;
    v.win.prevscrollval = b.value;
    Platform::Point m = p;
    while (TrackMouse(view, m, kTrackTicks)) DragThumb(view, b, ThumbValue(view.win, b, b.vertical ? m.v : m.h, grip));
    DragThumb(view, b, ThumbValue(view.win, b, b.vertical ? m.v : m.h, grip));
    v.win.updaterects = true;
    return;
  }
  Platform::Point m = p;
  do {
    if (BarPart(view.win, b, m) == part) ScrollAction(view, b, part);
  } while (TrackMouse(view, m, kTrackTicks));
  v.win.updaterects = true;
}

// ---- Typed numbers and keys ----

// The first page (from page 1 on) whose \count0 is n; 0 when none.
int32_t PageOfCount(View& view, int32_t n) {
  for (int32_t k = 0; k < view.doc.dvi.dvipages; ++k)
    if (view.doc.dvi.pagetable[size_t(k)].counts[0] == n) return k + 1;
  return 0;
}

// The typed page number as a number; false when it is none.
bool TypedNumber(View& view, int32_t& n) {
  const std::string& t = view.pagenum;
  if (t.empty() || t == "-") return false;
  n = std::stoi(t);
  return true;
}

void GoTo(View& view, int32_t n) {
  view.gototop = view.gotobot = view.gotodef = false;
  GotoPage(view, n);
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
void PageKey(View& view, char c) {
  View& v = view;
  if (view.doc.dvi.dvipages <= 1) return;
  int32_t n = 0;
  bool typed = TypedNumber(view, n);
  bool wasTyped = !v.pagenum.empty();
  ClearTypedNumber(view);
  if (typed && c == gopagech) {
    GoTo(view, n < 0 ? n + view.doc.dvi.dvipages + 1 : n);
    return;
  }
  if (typed && PageOfCount(view, n) > 0) {
    GoTo(view, PageOfCount(view, n));
    return;
  }
  if (wasTyped) Beep();
  if (GetOptions(view)) GoTo(view, v.currpage);
}

// ---- Clicks ----

// A strip button as the key it stands for, when the button is active.
char ButtonKey(View& view, int button) {
  const ViewWindow& v = view.win;
  int16_t page = view.doc.dvi.currDVIpage, last = view.doc.dvi.dvipages;
  bool fits = v.scalefactor >= v.maxscale;
  bool atTop = page <= 1 && (v.windowtop <= v.mintop || fits);
  bool atBottom = page >= last && (v.windowtop >= v.maxtop || fits);
  auto key = [](char item, char own) { return item != 0 ? item : own; };
  switch (button) {
    case kDefault: return AtDefaultView(view) ? 0 : key(defviewch, kDefaultViewKey);
    case kFirst: return page > 1 ? char(kHomeKey) : 0;
    case kBack: return page > 1 ? key(prevpagech, kPrevPageKey) : 0;
    case kNext: return page < last ? key(nextpagech, kNextPageKey) : 0;
    case kLast: return page < last ? char(kEndKey) : 0;
    case kGoto: return last >= 2 ? key(gopagech, kGoPageKey) : 0;
    case kBackLink: return view.doc.backlevel > 0 ? key(backlinkch, kBackLinkKey) : 0;
    case kForwardLink: return view.doc.backlevel < view.doc.forwardlevel ? key(forwardlinkch, kForwardLinkKey) : 0;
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

void SendKey(View& view, char c) {
  Platform::EventRecord ev;
  ev.what = Platform::keyDown;
  ev.message = uint8_t(c);
  KeyInView(view, ev);
}

// The button's highlight: its rectangle without the top row and left
// column, inverted.
void InvertButton(const ViewWindow& win, int button) {
  const Rect& r = win.buttons[button];
  Port(win).InvertRect(MakeRect(r.left + 1, r.top + 1, r.right, r.bottom));
}

// A click on a strip button: highlighted while the mouse is over it; a
// repeating button sends its key at once and again while held inside.
void DoShortcut(View& view, int button, Platform::Point p) {
  char ch = ButtonKey(view, button);
  if (ch == 0) return;
  bool repeat = Repeats(button);
  const Rect& r = view.win.buttons[button];
  InvertButton(view.win, button);
  bool lit = true;
  if (repeat) SendKey(view, ch);
  Platform::Point m = p;
  bool held;
  do {
    held = TrackMouse(view, m, kTrackTicks);
    bool inside = Platform::PtInRect(m, r);
    // A key sent may have redrawn the strip without the highlight.
    if (view.win.updaterects) {
      DrawControlStrip(view);
      lit = false;
    }
    if (inside != lit) {
      InvertButton(view.win, button);
      lit = inside;
    }
    if (held && inside && repeat) SendKey(view, ch);
    if (!held && inside && !repeat) {
      // The go-to-page button stays lit while its dialog is open; the
      // strip drawn afresh afterwards takes the highlight away.
      view.win.neargotorect = button == kGoto;
      if (lit && !view.win.neargotorect) InvertButton(view.win, button);
      lit = false;
      SendKey(view, ch);
      view.win.neargotorect = false;
    }
  } while (held && ButtonKey(view, button) != 0);
  if (lit) InvertButton(view.win, button);
  view.win.updaterects = true;
}

// A pop-up menu over a box of the strip, centred on the box and standing
// two pixels above it; the choice (1..) or 0.
int PopUpOver(View& view, const Rect& box, const std::vector<std::string>& items, int marked) {
  Platform::Menu menu;
  menu.id = 200;
  for (const auto& t : items) menu.items.push_back(Platform::MenuItem{t});
  Platform::Window* w = Platform::GetWindow(view.win.id);
  Platform::Point size = Platform::CurrentFrontend().PopUpMenuSize(menu, marked);
  Platform::Point at{int16_t(w->bounds.top + box.top - size.v - 2),
                     int16_t(w->bounds.left + box.left + (Platform::RectWidth(box) - size.h) / 2)};
  Rect lit = MakeRect(box.left + 1, box.top + 1, box.right, box.bottom);
  Port(view.win).InvertRect(lit);
  int choice = Platform::CurrentFrontend().PopUpMenu(menu, at, marked);
  Port(view.win).InvertRect(lit);
  return choice;
}

// The units of the position box.
void UnitsPopUp(View& view) {
  std::vector<std::string> items;
  for (int u = 0; u <= int(kLastUnit); ++u) items.push_back(Config::UnitName(Config::DimenUnit(u)));
  int choice = PopUpOver(view, view.win.cursrect, items, int(Config::units) + 1);
  if (choice >= 1) Config::units = Config::DimenUnit(choice - 1);
  view.win.lasth = view.win.lastv = kNoPoint;
  view.win.updaterects = true;
}

// The scales from the whole page down to full resolution.
void PercentPopUp(View& view) {
  ViewWindow& v = view.win;
  std::vector<std::string> items;
  for (int32_t f = v.maxscale; f >= 1; --f)
    items.push_back(std::to_string(int32_t(double(v.actualscale) / f * 100 + 0.5)) + "%");
  int marked = v.maxscale - v.scalefactor + 1;
  int choice = PopUpOver(view, v.percrect, items, marked);
  if (choice >= 1 && choice != marked) KeepCentre(view, v.maxscale - choice + 1);
  v.updaterects = true;
}

// Scale changes of modifier clicks on the page, centred on the point.
void ScaleAround(View& view, int32_t s, int32_t h, int32_t vv) {
  ViewWindow& v = view.win;
  v.scalefactor = s;
  SetMinMaxTopLeft(view);
  v.windowtop = vv - v.windowht / 2;
  v.windowleft = h - v.windowwd / 2;
  DisplayNewView(view);
}

void ClickInPage(View& view, Platform::Point p, uint16_t m) {
  View& v = view;
  int32_t h = PageH(view.win, p.h), vv = PageV(view.win, p.v);
  int32_t s = v.win.scalefactor;
  if (m & Platform::controlKey) {
    SourceClick(view, h, vv);
    return;
  }
  bool cmd = m & Platform::cmdKey, option = m & Platform::optionKey, shift = m & Platform::shiftKey;
  if (cmd && option) {
    if (s == 1) Beep();
    else if (settings.oldclicks) Magnify(view, p);
    else ZoomToRectangle(view, p);
  } else if (cmd) {
    if (s == 1) Beep();
    else ScaleAround(view, s - 1, h, vv);
  } else if (option) {
    if (s >= v.win.maxscale) Beep();
    else ScaleAround(view, s + 1, h, vv);
  } else if (shift) {
    if (s >= v.win.maxscale) Beep();
    else ScaleAround(view, std::min(2 * s, v.win.maxscale), h, vv);
  } else if (const Special::SpecialRecord* link = PtInLink(view, p, true)) {
    ClickInLink(view, link, p);
  } else if (s == 1) {
    Beep();
  } else if (settings.oldclicks) {
    ZoomToRectangle(view, p);
  } else {
    Magnify(view, p);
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
  settings.scrnrect = settings.stdrect;
  settings.fitpage = true;
  auto data = Prefs::GetPrefRsrc(kRectType, kRectId);
  if (!data || data->size() < 10) return;
  Rect saved = MakeRect(ReadRectWord(*data, 1), ReadRectWord(*data, 0), ReadRectWord(*data, 3),
                        ReadRectWord(*data, 2));
  int32_t flag = ReadRectWord(*data, 4);
  if (Platform::EmptyRect(saved) || !OnDesktop(saved)) return;
  settings.fitpage = false;
  settings.userrect = saved;
  if (flag > 0) settings.scrnrect = saved;
  settings.maximised = flag <= 0;
}

void WriteWindowRect(View& view) {
  Platform::Window* w = Platform::GetWindow(view.win.id);
  if (w == nullptr) return;
  // Maximised by the window system it is zoomed, its user state the
  // rectangle it had before.
  settings.maximised = w->maximised && !Platform::EmptyRect(w->restored);
  if (settings.maximised) settings.userrect = w->restored;
  bool zoomed = settings.maximised || w->bounds == settings.stdrect;
  Rect r = zoomed ? settings.userrect : w->bounds;
  if (!zoomed) settings.userrect = r;
  // Opened again, the window comes back as it was closed.
  settings.scrnrect = zoomed ? settings.stdrect : r;
  settings.fitpage = false;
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

void SaveCurrentInfo(View& view) {
  ViewWindow& v = view.win;
  if (view.doc.dvi.currDVIpage <= 0) return;
  settings.oldDVIpage = view.doc.dvi.currDVIpage, settings.oldscale = v.scalefactor;
  settings.oldtop = v.windowtop, settings.oldleft = v.windowleft, settings.oldres = view.doc.dvi.paper.resolution;
  Prefs::OpenPrefs();
  PutPref(kPrefOldPage, settings.oldDVIpage);
  PutPref(kPrefOldScale, settings.oldscale);
  PutPref(kPrefOldTop, settings.oldtop);
  PutPref(kPrefOldLeft, settings.oldleft);
  PutPref(kPrefOldRes, settings.oldres);
  Prefs::ClosePrefs();
}

// The default view from the preferences, rescaled to `res` when it was
// saved at another resolution.
void ReadDefaultView(uint16_t res) {
  Prefs::OpenPrefs();
  settings.defscale = Prefs::GetPrefINT32(kPrefDefScale);
  settings.deftop = Prefs::GetPrefINT32(kPrefDefTop);
  settings.defleft = Prefs::GetPrefINT32(kPrefDefLeft);
  settings.defres = Prefs::GetPrefINT32(kPrefDefRes);
  settings.defhoff = Prefs::GetPrefINT32(kPrefDefHoff);
  settings.defvoff = Prefs::GetPrefINT32(kPrefDefVoff);
  Prefs::ClosePrefs();
  if (settings.defres <= 0 || settings.defscale <= 0 || settings.deftop < kNoPosition || settings.defleft < kNoPosition)
    settings.defscale = 4, settings.deftop = -300, settings.defleft = -300, settings.defres = 300, settings.defhoff = settings.defvoff = 0;
  if (settings.defres != res) {
    double f = double(res) / settings.defres;
    settings.defscale = std::max<int32_t>(1, Rescale(settings.defscale, f));
    settings.deftop = Rescale(settings.deftop, f), settings.defleft = Rescale(settings.defleft, f);
    settings.defhoff = Rescale(settings.defhoff, f), settings.defvoff = Rescale(settings.defvoff, f);
    settings.defres = res;
  }
}

void ComputeScrollFactor(View& view) {
  int32_t d = 68;
  const int32_t mag = view.doc.dvi.mag;
  if (mag >= 1000) d = 32767 / ((mag / 1000) * 480);
  for (;;) {
    view.win.scrollfactor = std::max<int32_t>(1, view.doc.dvi.paper.resolution / std::max<int32_t>(1, d));
    if (view.win.scrollfactor >= 20 || d <= 1) break;
    --d;
  }
}

// The window's standard (zoomed) rectangle and the desktop size it was
// made for.
void FollowDesktop() {
  Rect desk = Platform::DesktopBounds();
  settings.stdrect = Platform::AvailableWindowBounds();
  settings.stdrect.top = int16_t(settings.stdrect.top + kMenuBarHeight);
  settings.deskwd = Platform::RectWidth(desk), settings.deskht = Platform::RectHeight(desk);
}

// The smallest window at the standard rectangle's top-left.
Rect MinimumRect() {
  const Rect& s = settings.stdrect;
  return MakeRect(s.left, s.top, s.left + kMinWidth, s.top + kMinHeight);
}

// True when the desktop has another size than last seen; the standard
// rectangle follows it.
bool DesktopChanged() {
  Rect desk = Platform::DesktopBounds();
  if (Platform::RectWidth(desk) == settings.deskwd && Platform::RectHeight(desk) == settings.deskht) return false;
  FollowDesktop();
  return true;
}

// The window at the standard rectangle's top-left that shows the whole
// paper and its border at the default scale, with the strip and the bars;
// never larger than the standard rectangle, never smaller than the least
// window.
Rect PageSizedRect(View& view) {
  const ViewWindow& v = view.win;
  int32_t scale = std::max<int32_t>(1, settings.defscale);
  int32_t wd = (view.doc.dvi.paper.wd + 2 * v.border + scale - 1) / scale + kBarSize;
  int32_t ht = (view.doc.dvi.paper.ht + 2 * v.border + scale - 1) / scale + kBarSize;
  const Rect& s = settings.stdrect;
  wd = std::clamp<int32_t>(wd, kMinWidth, std::max(kMinWidth, Platform::RectWidth(s)));
  ht = std::clamp<int32_t>(ht, kMinHeight, std::max(kMinHeight, Platform::RectHeight(s)));
  return MakeRect(s.left, s.top, s.left + wd, s.top + ht);
}

bool MakeWindow(View& view) {
  ViewWindow& v = view.win;
  DesktopChanged();
  if (!OnDesktop(settings.scrnrect)) settings.scrnrect = settings.stdrect;
  Platform::Rect r = settings.scrnrect;
  if (Platform::EmptyRect(r)) r = settings.stdrect;
  if (settings.fitpage) r = PageSizedRect(view);
  view.win.id = Platform::NewWindow(view.doc.name, r, kViewKind);
  Platform::Window* w = Platform::GetWindow(view.win.id);
  if (w == nullptr) {
    view.win.id = 0;
    LowLevel::Warning("Could not create view window!");
    return false;
  }
  if (settings.maximised && OnDesktop(settings.userrect)) {
    w->maximised = true;
    w->restored = settings.userrect;
  }
  ComputeRects(view.win, *w);
  view.win.vBar = Bar{true};
  view.win.hBar = Bar{false};
  v.viewempty = true;
  v.active = true;  // a new window opens in front
  return true;
}

// The window takes a new size: the rectangles, the scale's limits and
// the place within them follow. With `whole`, or when the place or the
// scale had to change, the whole page area is drawn again; otherwise the
// pixels already drawn stay and only what the growth uncovered is drawn
// (`before`: the page area before the change).
void NewWindowSize(View& view, const Rect& before, bool whole) {
  ViewWindow& v = view.win;
  ComputeRects(view.win, *Platform::GetWindow(view.win.id));
  int32_t oldtop = v.windowtop, oldleft = v.windowleft;
  SetMaxScale(view);
  bool moved = false;
  if (v.scalefactor < v.maxscale) {
    SetMinMaxTopLeft(view);
    v.windowtop = std::clamp(v.windowtop, v.mintop, v.maxtop);
    v.windowleft = std::clamp(v.windowleft, v.minleft, v.maxleft);
    moved = v.windowtop != oldtop || v.windowleft != oldleft;
  } else {
    v.scalefactor = v.maxscale;
    SetMinMaxTopLeft(view);
    moved = true;  // the page is centred anew
  }
  LowLevel::Proc events = LowLevel::EventProc;
  LowLevel::EventProc = LowLevel::DoNothing;
  if (whole || moved || v.viewempty) {
    DisplayNewView(view);
  } else {
    SetBottomRight(view.win);
    SetScrollBars(view);
    Platform::Painter& p = Port(view.win);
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
      DisplayPage(view, r);
    }
    v.lasth = v.lastv = kNoPoint;
    v.updaterects = true;
    DrawScrollBars(view.win);
    DrawControlStrip(view);
  }
  LowLevel::EventProc = events;
}

}  // namespace


Platform::Painter& Port(const ViewWindow& win) { return Platform::GetWindow(win.id)->port; }

int32_t RoundDown(const ViewWindow& win, int32_t x) {
  while (x % win.scrollfactor != 0) --x;
  return x;
}

int16_t ShownPage(const View& view) { return view.doc.dvi.currDVIpage; }
int16_t ShownPages(const View& view) { return view.doc.dvi.dvipages; }
const DVIStamp& ShownStamp(const View& view) { return view.doc.stamp; }
int16_t BackLevel(const View& view) { return view.doc.backlevel; }
int16_t ForwardLevel(const View& view) { return view.doc.forwardlevel; }

bool Drawing(const View& view) { return view.updatingview; }

void ClearTypedNumber(View& view) { view.pagenum.clear(); }

void Beep() { Platform::SysBeep(kBeep); }

void SetMaxScale(View& view) {
  ViewWindow& v = view.win;
  int32_t top, left, bottom, right;
  PageBox(view, top, left, bottom, right);
  int32_t w = right - left + 2 * v.border + 1, h = bottom - top + 2 * v.border + 1;
  if (view.doc.dvi.pageempty) w = view.doc.dvi.paper.wd + 2 * v.border, h = view.doc.dvi.paper.ht + 2 * v.border;
  int32_t W = std::max<int32_t>(1, v.viewrect.right), H = std::max<int32_t>(1, v.viewrect.bottom);
  v.maxscale = std::max({(w + W - 1) / W, (h + H - 1) / H, v.actualscale});
}

namespace {

// Where the default view puts the current page, in multiples of the
// scroll step.
void DefaultPlace(const View& view, int32_t& top, int32_t& left) {
  if (reltopage) {
    int32_t res = view.doc.dvi.paper.resolution;
    top = view.doc.dvi.pageempty ? -res : view.doc.dvi.minvp + settings.defvoff;
    left = view.doc.dvi.pageempty ? -res : view.doc.dvi.minhp + settings.defhoff;
  } else {
    top = settings.deftop, left = settings.defleft;
  }
  top = RoundDown(view.win, top), left = RoundDown(view.win, left);
}

// Widens the limits to contain the default view's place.
void IncludeDefaultPlace(View& view) {
  ViewWindow& v = view.win;
  int32_t top, left;
  DefaultPlace(view, top, left);
  v.mintop = std::min(v.mintop, top), v.maxtop = std::max(v.maxtop, top);
  v.minleft = std::min(v.minleft, left), v.maxleft = std::max(v.maxleft, left);
}

}  // namespace

// At the default scale the limits contain the default view's place, so
// that a later page, or a move back there, leaves the page where the
// first view put it. At the largest scale they are the page's alone: the
// page is centred between them.
void SetMinMaxTopLeft(View& view) {
  ViewWindow& v = view.win;
  v.scalefactor = std::clamp(v.scalefactor, int32_t(1), v.maxscale);
  v.windowwd = v.scalefactor * v.viewrect.right;
  v.windowht = v.scalefactor * v.viewrect.bottom;
  int32_t top, left, bottom, right;
  PageBox(view, top, left, bottom, right);
  v.mintop = top - v.border, v.minleft = left - v.border;
  v.maxtop = bottom + v.border - v.windowht, v.maxleft = right + v.border - v.windowwd;
  if (v.maxtop < v.mintop) std::swap(v.maxtop, v.mintop);
  if (v.maxleft < v.minleft) std::swap(v.maxleft, v.minleft);
  v.mintop = RoundDown(view.win, v.mintop), v.minleft = RoundDown(view.win, v.minleft);
  v.maxtop = RoundUp(view.win, v.maxtop), v.maxleft = RoundUp(view.win, v.maxleft);
  if (v.scalefactor == settings.defscale && v.scalefactor < v.maxscale) IncludeDefaultPlace(view);
}

void SetBottomRight(ViewWindow& win) {
  win.windowbottom = win.windowtop + win.windowht - 1;
  win.windowright = win.windowleft + win.windowwd - 1;
}

// The limits contain the default place below the largest scale
// (SetMinMaxTopLeft widens them); at the largest they stay the page's own,
// as for any other page shown there, so that the page is centred where
// Next Page and Previous Page centre it.
void UseDefaultView(View& view) {
  ViewWindow& v = view.win;
  v.scalefactor = settings.defscale;
  SetMinMaxTopLeft(view);
  DefaultPlace(view, v.windowtop, v.windowleft);
  SetBottomRight(view.win);
}

void EnterDocumentFolder(View& view) {
  // A file named without a folder (0) is in the current one already.
  if (view.doc.dir != 0 && (KxExtras::currVol != view.doc.vol || KxExtras::currDir != view.doc.dir))
    KxExtras::SetDefaultDir(view.doc.vol, view.doc.dir);
}

void ProcessPage(View& view) {
  View& v = view;
  EnterDocumentFolder(view);
  SetTitle(view);
  v.win.viewempty = true;
  ClearTypedNumber(view);
  v.incomplete = false;
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  DVIReader::InterpretPage(view.doc.dvi);
  v.incomplete = LowLevel::interrupted;
  if (v.incomplete) view.doc.dvi.pageempty = true;
  LowLevel::interrupted = false;
  DVIReader::DVIFontRecord* unused = nullptr;
  DVIReader::SortFonts(view.doc.dvi, unused);
  SetMaxScale(view);
  bool wasOffPaper = v.pageoffpaper;
  if (v.initialpage) {
    if (v.useoldinfo && settings.oldscale > 0 && settings.oldscale <= v.win.maxscale) {
      v.win.scalefactor = settings.oldscale;
      SetMinMaxTopLeft(view);
      v.win.windowtop = RoundDown(view.win, std::clamp(settings.oldtop, v.win.mintop, v.win.maxtop));
      v.win.windowleft = RoundDown(view.win, std::clamp(settings.oldleft, v.win.minleft, v.win.maxleft));
      SetBottomRight(view.win);
    } else {
      UseDefaultView(view);
    }
  } else if (wasOffPaper && Config::autofullview) {
    UseDefaultView(view);
  }
  const Config::Paper& paper = view.doc.dvi.paper;
  v.pageoffpaper = !view.doc.dvi.pageempty && (view.doc.dvi.minhp < paper.left || view.doc.dvi.maxhp > paper.right ||
                                           view.doc.dvi.minvp < paper.top || view.doc.dvi.maxvp > paper.bottom);
  if (v.pageoffpaper) {
    Beep();
    if (Config::autofullview) {
      v.win.scalefactor = v.win.maxscale;
      SetMinMaxTopLeft(view);
      v.initialpage = false;
      return;
    }
  }
  if (!v.initialpage) CheckView(view);
  v.initialpage = false;
}

void DisplayNewView(View& view) {
  if (view.win.id == 0) return;
  ViewWindow& v = view.win;
  v.windowtop = RoundDown(view.win, std::clamp(v.windowtop, v.mintop, v.maxtop));
  v.windowleft = RoundDown(view.win, std::clamp(v.windowleft, v.minleft, v.maxleft));
  SetBottomRight(view.win);
  SetScrollBars(view);
  v.updaterects = true;
  Platform::Painter& p = Port(view.win);
  p.SetBackColour(Platform::kWhite);
  p.EraseRect(view.win.viewrect);
  DisplayPage(view, view.win.viewrect);
  DrawScrollBars(view.win);
  DrawControlStrip(view);
}

void InitView() {
  Prefs::OpenPrefs();
  std::string d = Prefs::GetPrefSTR(kPrefOLDarkness);
  settings.oldarkness = d.empty() ? 2 : int16_t(std::clamp<int32_t>(Prefs::GetPrefINT16(kPrefOLDarkness), 0, 2));
  d = Prefs::GetPrefSTR(kPrefPKDarkness);
  settings.pkdarkness = d.empty() ? 1 : int16_t(std::clamp<int32_t>(Prefs::GetPrefINT16(kPrefPKDarkness), 0, 1));
  settings.oldclicks = PrefTrue(kPrefOldClicks);
  settings.prescan = PrefTrue(kPrefPrescan);
  reltopage = PrefTrue(kPrefRelToPage);
  settings.oldDVIpage = Prefs::GetPrefINT32(kPrefOldPage);
  settings.oldscale = Prefs::GetPrefINT32(kPrefOldScale);
  settings.oldtop = Prefs::GetPrefINT32(kPrefOldTop);
  settings.oldleft = Prefs::GetPrefINT32(kPrefOldLeft);
  settings.oldres = Prefs::GetPrefINT32(kPrefOldRes);
  FollowDesktop();
  settings.userrect = MinimumRect();
  ReadWindowRect();
  Prefs::ClosePrefs();
}

namespace {

// The document's own paper at the viewing resolution, turned while the
// session's switches say so (the go-to-page dialog may turn it; the
// configuration's stays as it is), and the scales and default view at
// that resolution.
void UseViewingPaper(View& view) {
  view.doc.dvi.paper = Config::PaperAt(Config::viewres, view.switches->paperturned);
  view.doc.dvi.switches = view.switches;
  const uint16_t res = view.doc.dvi.paper.resolution;
  view.win.actualscale = std::max<int32_t>(1, KxExtras::MyRound(float(res) / float(KxExtras::hmacres)));
  view.win.border = res / 4;
  ReadDefaultView(res);
}

// A window for the document: the open one emptied (its file closed, the
// place shown kept for a restore), else a new one; false when none could
// be made.
bool PrepareWindow(View& view) {
  if (view.win.id == 0) return MakeWindow(view);
  SaveCurrentInfo(view);
  Platform::Window* w = Platform::GetWindow(view.win.id);
  w->title = view.doc.name;
  ComputeRects(view.win, *w);
  Port(view.win).SetBackColour(Platform::kWhite);
  Port(view.win).EraseRect(view.win.viewrect);
  view.win.viewempty = true;
  DVIReader::CloseDVIFile(view.doc.dvi);
  return true;
}

// Opens the document's DVI file from its folder; the window is closed
// when it cannot be read.
bool OpenDocument(View& view) {
  KxExtras::SetDefaultDir(view.doc.vol, view.doc.dir);
  if (DVIReader::OpenDVIFile(view.doc.dvi, view.doc.name, Special::Purpose::kViewing)) return true;
  CloseWindow(view);
  return false;
}

// The page shown first: with useoldinfo the page of the last view, whose
// place is rescaled to this resolution, at the file's magnification;
// otherwise the dialog's page and magnification. 0 when the dialog is
// cancelled.
int16_t FirstPage(View& view, bool useoldinfo) {
  if (!useoldinfo) return GetOptions(view) ? view.currpage : 0;
  int16_t page = 1;
  if (settings.oldDVIpage <= 0) {
    settings.oldscale = 0;
  } else if (settings.oldDVIpage > view.doc.dvi.dvipages) {
    page = view.doc.dvi.dvipages;
    settings.oldscale = 0;
  } else {
    page = int16_t(settings.oldDVIpage);
    if (settings.oldres > 0) {
      double f = double(view.doc.dvi.paper.resolution) / settings.oldres;
      settings.oldscale = Rescale(settings.oldscale, f), settings.oldtop = Rescale(settings.oldtop, f),
      settings.oldleft = Rescale(settings.oldleft, f);
    }
  }
  view.doc.dvi.mag = view.doc.dvi.DVImag;
  return page;
}

// The reader set to the magnification chosen and to this view's pixel
// tables, the scroll unit, and a fresh start: no link history, nothing
// typed, the first page to be placed.
void StartViewing(View& view, bool useoldinfo) {
  View& v = view;
  DVIReader::SetConversionFactor(view.doc.dvi, view.doc.dvi.paper, view.doc.dvi.mag);
  view.doc.dvi.PixelTableRoutine = [&view](DVIReader::Reader& dvi) { MyPixelTableRoutine(view, dvi); };
  ComputeScrollFactor(view);
  settings.deftop = RoundDown(view.win, settings.deftop);
  settings.defleft = RoundDown(view.win, settings.defleft);
  v.win.lasth = v.win.lastv = kNoPoint;
  if (!view.doc.keephistory) view.doc.backlevel = view.doc.forwardlevel = 0;
  ClearTypedNumber(view);
  v.initialpage = true;
  v.useoldinfo = useoldinfo;
  v.gototop = v.gotobot = v.gotodef = false;
  v.win.updaterects = true;
  v.pageoffpaper = false;
}

// A link into this file named a target: its page, with the target near
// the window's top-left (the first page when the file has no such
// target).
void ShowLinkTarget(View& view) {
  if (LowLevel::DisableMenusProc) LowLevel::DisableMenusProc();
  LowLevel::WatchCursor();
  LowLevel::interrupted = false;
  LowLevel::nextcheck = 0;
  DVIReader::MoveToDVIPage(view.doc.dvi, 1);
  DVIReader::ScanForColors(view.doc.dvi, 1);
  Special::SpecialRecord target;
  target.text = reinterpret_cast<const uint8_t*>(view.doc.newtarget.data());
  target.length = int32_t(view.doc.newtarget.size());
  int32_t found = 0;
  int16_t index = 0;
  if (DVIReader::FindTarget(view.doc.dvi, &target, found, index)) {
    ProcessPage(view);
    ShowAnchor(view, index);
  } else {
    DVIReader::MoveToDVIPage(view.doc.dvi, 1);
    ProcessPage(view);
  }
  DisplayNewView(view);
  LowLevel::ArrowCursor();
}

}  // namespace

bool ViewDVIFile(View& view, std::string name, int16_t vol, int32_t dir, bool useoldinfo) {
  UseViewingPaper(view);
  view.doc.name = std::move(name);
  view.doc.vol = vol;
  view.doc.dir = dir;
  if (!PrepareWindow(view)) return false;
  view.glyphs.Clear();
  if (!OpenDocument(view)) return false;
  int16_t page = FirstPage(view, useoldinfo);
  if (page == 0) {
    CloseWindow(view);
    return false;
  }
  StartViewing(view, useoldinfo);
  if (!view.doc.newtarget.empty()) ShowLinkTarget(view);
  else GotoPage(view, page);
  view.doc.stamp = GetDVIStamp(view.doc.name, view.doc.vol, view.doc.dir);
  return view.win.id != 0;
}

void CloseWindow(View& view) {
  if (view.win.id == 0) return;
  Prefs::OpenPrefs();
  PutPref(kPrefOLDarkness, settings.oldarkness);
  PutPref(kPrefPKDarkness, settings.pkdarkness);
  Prefs::ClosePrefs();
  view.glyphs.Clear();
  SaveCurrentInfo(view);
  WriteWindowRect(view);
  Platform::DisposeWindow(view.win.id);
  view.win.id = 0;
  DVIReader::CloseDVIFile(view.doc.dvi);
}

// A session dropped with its window still open takes the window with it
// (its file goes with its reader).
View::~View() {
  if (win.id != 0) Platform::DisposeWindow(win.id);
}

void DropView::operator()(View* view) const { delete view; }

Session NewSession(RunSwitches::Switches& switches) {
  Session s(new View);
  s->switches = &switches;
  return s;
}

Platform::WindowID WindowOf(const View& view) { return view.win.id; }

void CloseView(View& view) { CloseWindow(view); }

void ActivateView(View& view, bool active) {
  if (view.win.id == 0) return;
  ViewWindow& v = view.win;
  v.active = active;
  DrawScrollBars(view.win);
  // The strip is drawn afresh, dimmed behind another window, where it
  // shows no pointer's place.
  v.updaterects = true;
  if (!active) v.lasth = v.lastv = kNoPoint;
  DrawControlStrip(view);
}

void UpdateView(View& view) {
  if (view.win.id == 0) return;
  ViewWindow& v = view.win;
  Platform::Window* w = Platform::GetWindow(view.win.id);
  // A smaller desktop that leaves the window's title bar or grow box off
  // it: the window zooms to the new standard rectangle, in front.
  if (DesktopChanged() && !OnDesktop(w->bounds)) {
    if (Platform::FrontWindow() != view.win.id) Platform::SelectWindow(view.win.id);
    Rect before = v.viewrect;
    Platform::MoveWindow(view.win.id, settings.stdrect.left, settings.stdrect.top);
    Platform::SizeWindow(view.win.id, int16_t(Platform::RectWidth(settings.stdrect)),
                         int16_t(Platform::RectHeight(settings.stdrect)));
    NewWindowSize(view, before, true);
    settings.userrect = MinimumRect();
    return;
  }
  Rect before = v.viewrect;
  ComputeRects(view.win, *w);
  // A window of a new size (the window system's grow or zoom) keeps the
  // scale while the page does not fit, and a place within the new limits;
  // what was drawn stays when the place stays.
  if (!(before == v.viewrect)) {
    NewWindowSize(view, before, false);
    return;
  }
  // A page being prepared is drawn once it is ready.
  if (v.viewempty || view.updatingview) return;
  LowLevel::Proc events = LowLevel::EventProc;
  LowLevel::EventProc = LowLevel::DoNothing;
  DisplayNewView(view);
  LowLevel::EventProc = events;
}

DVIStamp GetDVIStamp(const std::string& name, int16_t vol, int32_t dir) {
  FileIO::FileLocation loc;
  if (!FileIO::FileFound(name, vol, dir, loc)) return {};
  struct stat st {};
  if (stat(loc.path.c_str(), &st) != 0) return {};
  constexpr int64_t kNsPerSecond = 1000000000;
  return {int64_t(st.st_mtim.tv_sec) * kNsPerSecond + st.st_mtim.tv_nsec, int64_t(st.st_size), uint64_t(st.st_ino)};
}

int16_t GetOLDarkness() { return settings.oldarkness; }
int16_t GetPKDarkness() { return settings.pkdarkness; }

// The glyphs drawn darkened as before are made afresh.
void Redarken(View* shown) {
  if (shown == nullptr) return;
  shown->glyphs.Clear();
  UpdateView(*shown);
}

void SetOLDarkness(int16_t d, View* shown) {
  settings.oldarkness = int16_t(std::clamp<int>(d, 0, 2));
  Redarken(shown);
}

void SetPKDarkness(int16_t d, View* shown) {
  settings.pkdarkness = int16_t(std::clamp<int>(d, 0, 1));
  Redarken(shown);
}

bool AtDefaultView(View& view) {
  const ViewWindow& v = view.win;
  if (v.scalefactor == v.maxscale && v.maxscale == settings.defscale) return true;
  if (v.scalefactor != settings.defscale) return false;
  if (!reltopage) return v.windowtop == settings.deftop && v.windowleft == settings.defleft;
  int32_t res = view.doc.dvi.paper.resolution;
  if (view.doc.dvi.pageempty)
    return std::abs(v.windowtop + res) < v.scrollfactor && std::abs(v.windowleft + res) < v.scrollfactor;
  return std::abs(v.windowtop - view.doc.dvi.minvp - settings.defvoff) < v.scrollfactor &&
         std::abs(v.windowleft - view.doc.dvi.minhp - settings.defhoff) < v.scrollfactor;
}

bool AtMaxScale(View& view) { return view.win.scalefactor == view.win.maxscale; }
bool AtMinScale(View& view) { return view.win.scalefactor == 1; }
bool AtActualScale(View& view) { return view.win.scalefactor == view.win.actualscale; }

void SaveDefaultView(View& view) {
  ViewWindow& v = view.win;
  if (view.doc.dvi.currDVIpage <= 0) return;
  settings.defscale = v.scalefactor, settings.deftop = v.windowtop, settings.defleft = v.windowleft;
  settings.defres = view.doc.dvi.paper.resolution;
  settings.defhoff = view.doc.dvi.pageempty ? 0 : v.windowleft - view.doc.dvi.minhp;
  settings.defvoff = view.doc.dvi.pageempty ? 0 : v.windowtop - view.doc.dvi.minvp;
  v.updaterects = true;
  Prefs::OpenPrefs();
  PutPref(kPrefDefScale, settings.defscale);
  PutPref(kPrefDefTop, settings.deftop);
  PutPref(kPrefDefLeft, settings.defleft);
  PutPref(kPrefDefRes, settings.defres);
  PutPref(kPrefDefHoff, settings.defhoff);
  PutPref(kPrefDefVoff, settings.defvoff);
  Prefs::ClosePrefs();
}

void DefaultView(View& view) {
  if (view.win.id == 0) return;
  UseDefaultView(view);
  DisplayNewView(view);
}

void GotoPage(View& view, int32_t n) {
  View& v = view;
  if (view.win.id == 0 || view.doc.dvi.dvipages <= 0) return;
  n = std::clamp<int32_t>(n, 1, view.doc.dvi.dvipages);
  if (LowLevel::DisableMenusProc) LowLevel::DisableMenusProc();
  LowLevel::WatchCursor();
  // The colours in force at the page come from the pages before it.
  if (n > 1) {
    EnterDocumentFolder(view);
    LowLevel::interrupted = false;
    LowLevel::nextcheck = 0;
    DVIReader::ScanForColors(view.doc.dvi, int16_t(n - 1));
  }
  DVIReader::MoveToDVIPage(view.doc.dvi, int16_t(n));
  ProcessPage(view);
  v.gototop = v.gotobot = v.gotodef = false;
  DisplayNewView(view);
  LowLevel::ArrowCursor();
}

void SelectPage(View& view, bool gotodef) {
  View& v = view;
  if (view.win.id == 0 || !GetOptions(view)) return;
  v.gototop = v.gotobot = false;
  v.gotodef = gotodef;
  GotoPage(view, v.currpage);
}

void NextPage(View& view, bool totop) {
  View& v = view;
  if (view.win.id == 0 || view.doc.dvi.currDVIpage >= view.doc.dvi.dvipages) return;
  v.gototop = totop && v.win.scalefactor < v.win.maxscale;
  v.gotobot = v.gotodef = false;
  GotoPage(view, view.doc.dvi.currDVIpage + 1);
}

void PrevPage(View& view, bool tobottom) {
  View& v = view;
  if (view.win.id == 0 || view.doc.dvi.currDVIpage <= 1) return;
  v.gotobot = tobottom && v.win.scalefactor < v.win.maxscale;
  v.gototop = v.gotodef = false;
  GotoPage(view, view.doc.dvi.currDVIpage - 1);
}

void ScaleView(View& view, bool larger) {
  const ViewWindow& v = view.win;
  if (view.win.id == 0) return;
  if (larger) {
    if (v.scalefactor >= 2) KeepCentre(view, v.scalefactor - 1);
  } else if (v.scalefactor < v.maxscale) {
    KeepCentre(view, v.scalefactor + 1);
  }
}

void ActualSize(View& view) {
  if (view.win.id != 0) KeepCentre(view, std::min(view.win.actualscale, view.win.maxscale));
}

void FitInView(View& view) {
  if (view.win.id == 0) return;
  view.win.scalefactor = view.win.maxscale;
  SetMinMaxTopLeft(view);
  DisplayNewView(view);
}

void ViewUp(View& view) { ScrollStep(view, true, -1); }
void ViewDown(View& view) { ScrollStep(view, true, 1); }
void ViewLeft(View& view) { ScrollStep(view, false, -1); }
void ViewRight(View& view) { ScrollStep(view, false, 1); }

void KeyInView(View& view, const Platform::EventRecord& ev) {
  View& v = view;
  if (view.win.id == 0) return;
  char c = char(Platform::CharOf(ev));
  if ((c >= '0' && c <= '9') || (c == '-' && v.pagenum.empty())) {
    if (v.pagenum.size() < kMaxTyped) v.pagenum += c;
    return;
  }
  if (c != 0 && (c == gopagech || c == texpagech || c == kGoPageKey)) {
    PageKey(view, c == kGoPageKey ? gopagech : c);
    return;
  }
  ClearTypedNumber(view);
  int16_t page = view.doc.dvi.currDVIpage, last = view.doc.dvi.dvipages;
  bool fits = v.win.scalefactor >= v.win.maxscale;
  uint8_t k = uint8_t(c);
  // Alt+Left and Alt+Right go back and forward along the links followed,
  // as in a Linux browser.
  bool alt = (ev.modifiers & Platform::optionKey) != 0;
  // A key of no item is 0 and matches no character typed here.
  auto is = [c](char key, char own = 0) { return (key != 0 && c == key) || (own != 0 && c == own); };
  if (is(prevpagech, kPrevPageKey)) {
    if (page > 1) Paced([&] { GoTo(view, page - 1); });
  } else if (is(nextpagech, kNextPageKey)) {
    if (page < last) Paced([&] { GoTo(view, page + 1); });
  } else if (is(backlinkch, kBackLinkKey) || (alt && k == kLeftArrowKey)) {
    if (view.doc.backlevel > 0) Paced([&] { BackLink(view); });
  } else if (is(forwardlinkch, kForwardLinkKey) || (alt && k == kRightArrowKey)) {
    if (view.doc.backlevel < view.doc.forwardlevel) Paced([&] { ForwardLink(view); });
  } else if (is(defviewch, kDefaultViewKey)) {
    if (!AtDefaultView(view)) DefaultView(view);
  } else if (is(fullch)) {
    if (!AtMaxScale(view)) FitInView(view);
  } else if (is(actualch)) {
    if (!AtActualScale(view)) ActualSize(view);
  } else if (is(zoominch)) {
    if (!AtMinScale(view)) ScaleView(view, true);
  } else if (is(zoomoutch)) {
    if (!AtMaxScale(view)) ScaleView(view, false);
  } else if (is(savedefch)) {
    SaveDefaultView(view);
  } else if (is(infoch, kInfoKey)) {
    PageInfo(view);
  } else if (is(Config::firstpagech) || k == kHomeKey) {
    if (page > 1) GoTo(view, 1);
  } else if (is(Config::lastpagech) || k == kEndKey) {
    if (page < last) GoTo(view, last);
  } else if (is(Config::forwardsch) || k == kPageDownKey) {
    Paced([&] {
      if (v.win.windowtop < v.win.maxtop && !fits)
        NewTop(view, v.win.windowtop + v.win.windowht - v.win.scrollfactor);
      else if (page < last)
        NextPage(view, true);
    });
  } else if (is(Config::backwardsch) || k == kPageUpKey) {
    Paced([&] {
      if (v.win.windowtop > v.win.mintop && !fits)
        NewTop(view, v.win.windowtop + v.win.scrollfactor - v.win.windowht);
      else if (page > 1)
        PrevPage(view, true);
    });
  } else if (k == kUpArrowKey) {
    if (v.win.windowtop > v.win.mintop && !fits) {
      ViewUp(view);
      if (v.win.windowtop <= v.win.mintop) ZevezaDizuv::Pause(kTopPauseTicks);
    } else if (page > 1) {
      PrevPage(view, true);
    }
  } else if (k == kDownArrowKey) {
    if (v.win.windowtop < v.win.maxtop && !fits) {
      ViewDown(view);
      if (v.win.windowtop >= v.win.maxtop) ZevezaDizuv::Pause(kTopPauseTicks);
    } else if (page < last) {
      NextPage(view, true);
    }
  } else if (k == kLeftArrowKey) {
    if (!fits) ViewLeft(view);
  } else if (k == kRightArrowKey) {
    if (!fits) ViewRight(view);
  } else if (k == kSourceRegionsKey && TermIO::debugmode) {
    ShowSourceRegions(view);
  }
  if (v.win.updaterects) DrawControlStrip(view);
}

void ClickInView(View& view, const Platform::EventRecord& ev) {
  View& v = view;
  Platform::Window* w = view.win.id != 0 ? Platform::GetWindow(view.win.id) : nullptr;
  if (w == nullptr || Platform::WindowID(ev.message) != view.win.id) return;
  Platform::WindowID hit = 0;
  int16_t part = Platform::FindWindow(ev.where, hit);
  if (hit == view.win.id && part == Platform::inGoAway) {
    CloseWindow(view);
    return;
  }
  if (hit == view.win.id && part == Platform::inDrag) {
    // Moved by the window system: the model follows where it was put.
    Platform::Point m{int16_t(ev.where.v - w->bounds.top), int16_t(ev.where.h - w->bounds.left)};
    while (TrackMouse(view, m, kTrackTicks)) {
    }
    int dh = m.h - (ev.where.h - w->bounds.left), dv = m.v - (ev.where.v - w->bounds.top);
    Platform::MoveWindow(view.win.id, int16_t(w->bounds.left + dh), int16_t(w->bounds.top + dv));
    return;
  }
  if (hit == view.win.id && (part == Platform::inGrow || part == Platform::inZoomIn ||
                            part == Platform::inZoomOut)) {
    Rect before = v.win.viewrect;
    // The window system has resized the window already: follow it.
    if (part != Platform::inGrow) {
      Rect target = part == Platform::inZoomOut || w->bounds == settings.stdrect ? settings.userrect : settings.stdrect;
      Platform::MoveWindow(view.win.id, target.left, target.top);
      Platform::SizeWindow(view.win.id, int16_t(Platform::RectWidth(target)),
                           int16_t(Platform::RectHeight(target)));
    } else {
      Platform::Point end = ev.where;
      Platform::Point m{int16_t(end.v - w->bounds.top), int16_t(end.h - w->bounds.left)};
      while (TrackMouse(view, m, kTrackTicks)) {
      }
      int width = std::max<int>(kMinWidth, m.h), height = std::max<int>(kMinHeight, m.v);
      Platform::SizeWindow(view.win.id, int16_t(width), int16_t(height));
    }
    // Growing keeps what is drawn; zooming draws the window anew.
    NewWindowSize(view, before, part != Platform::inGrow);
    return;
  }
  ClearTypedNumber(view);
  Platform::Point p{int16_t(ev.where.v - w->bounds.top), int16_t(ev.where.h - w->bounds.left)};
  if (Platform::PtInRect(p, v.win.clickrect)) {
    if (Platform::PtInRect(p, v.win.cursrect)) {
      UnitsPopUp(view);
    } else if (Platform::PtInRect(p, v.win.percrect)) {
      PercentPopUp(view);
    } else {
      for (int b = 0; b < kButtons; ++b)
        if (Platform::PtInRect(p, v.win.buttons[b])) DoShortcut(view, b, p);
    }
  } else if (Platform::PtInRect(p, v.win.viewrect)) {
    ClickInPage(view, p, ev.modifiers);
  } else if (int16_t barPart = BarPart(view.win, view.win.vBar, p)) {
    TrackBar(view, view.win.vBar, barPart, p);
  } else if (int16_t hPart = BarPart(view.win, view.win.hBar, p)) {
    TrackBar(view, view.win.hBar, hPart, p);
  }
  if (v.win.updaterects) DrawControlStrip(view);
}

void CheckCursor(View& view, Platform::Point& where) {
  View& v = view;
  Platform::Point mouse = Platform::MousePosition();
  Platform::WindowID front = Platform::FrontWindow();
  Platform::Window* w = front != 0 ? Platform::GetWindow(front) : nullptr;
  where = w != nullptr ? Platform::Point{int16_t(mouse.v - w->bounds.top), int16_t(mouse.h - w->bounds.left)}
                       : mouse;
  if (front == 0 || front != view.win.id) return;
  auto set = [](Platform::CursorKind c) {
    if (Platform::ShownCursor() != c) Platform::SetCursor(c);
  };
  Platform::Painter& p = Port(view.win);
  if (Platform::PtInRect(where, v.win.viewrect) || Platform::PtInRect(where, v.win.cursrect)) {
    v.win.currh = PageH(view.win, where.h), v.win.currv = PageV(view.win, where.v);
    if (v.win.currh != v.win.lasth || v.win.currv != v.win.lastv) {
      v.win.lasth = v.win.currh, v.win.lastv = v.win.currv;
      const uint16_t res = view.doc.dvi.paper.resolution;
      std::string text = Config::PxToString(v.win.currh, res) + "," + Config::PxToString(v.win.currv, res) + " " +
                         Config::UnitName(Config::DimenUnit(std::clamp<int>(int(Config::units), 0, int(kLastUnit))));
      text = text.substr(0, 31);
      const Rect& box = v.win.cursrect;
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
    bool overLink = Platform::PtInRect(where, v.win.viewrect) && PtInLink(view, where, false) != nullptr;
    set(overLink ? Platform::CursorKind::Link : Platform::CursorKind::Cross);
  } else {
    if (Platform::ShownCursor() != Platform::CursorKind::Arrow) {
      v.win.lasth = v.win.lastv = kNoPoint;
      p.SetBackColour(Platform::kWhite);
      p.EraseRect(MakeRect(v.win.cursrect.left, v.win.cursrect.top + 1, v.win.cursrect.right, v.win.cursrect.bottom));
    }
    set(Platform::CursorKind::Arrow);
  }
  if (v.win.updaterects) DrawControlStrip(view);
}

bool TrackMouse(View& view, Platform::Point& where, uint32_t ticks) {
  Platform::Window* w = Platform::GetWindow(view.win.id);
  constexpr Platform::Point kUnknown{std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::min()};
  Platform::Point global = kUnknown;
  bool down = LowLevel::MouseStillDown(global, ticks);
  if (w != nullptr && !(global == kUnknown))
    where = {int16_t(global.v - w->bounds.top), int16_t(global.h - w->bounds.left)};
  return down;
}

bool WriteViewPNG(View& view, const std::string& path, std::string& error) {
  Platform::Window* w = view.win.id != 0 ? Platform::GetWindow(view.win.id) : nullptr;
  if (w == nullptr) {
    error = "no view window is open";
    return false;
  }
  return Platform::WritePNG(w->image, path, error);
}

}  // namespace DVItoMac
