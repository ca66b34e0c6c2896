// Two mouse-tracking zooms of the View window's page area: the magnifier,
// a rectangle that follows the mouse and shows the page under it at full
// resolution while the rest keeps its scale, and the rubber-band zoom
// rectangle, whose contents become the new view.
#include <algorithm>

#include "platform/Windows.h"
#include "support/Config.h"
#include "support/ZevezaDizuv.h"
#include "viewer/DVItoMac.h"
#include "viewer/ViewState.h"

namespace DVItoMac {

namespace {

using Platform::MakeRect;
using Platform::Rect;

// The mouse is followed this often while the button is held.
constexpr uint32_t kTrackTicks = 6;
// The rubber band rests this long after each move.
constexpr int32_t kBandPause = 2;
// The smallest magnifier and zoom band that do anything.
constexpr int kMinMagnifier = 4;
constexpr int kMinBand = 4;

// The window's place and scale, switched between the normal view and the
// magnifier's full-resolution view.
struct Place {
  int32_t scalefactor, windowwd, windowht, windowtop, windowleft;
};

Place Current(View& view) {
  const ViewWindow& v = view.win;
  return {v.scalefactor, v.windowwd, v.windowht, v.windowtop, v.windowleft};
}

void Use(View& view, const Place& p) {
  ViewWindow& v = view.win;
  v.scalefactor = p.scalefactor, v.windowwd = p.windowwd, v.windowht = p.windowht;
  v.windowtop = p.windowtop, v.windowleft = p.windowleft;
  SetBottomRight(view.win);
}

// The full-resolution view that keeps the page point under the window
// point m in place.
Place FullResolution(View& view, const Place& normal, Platform::Point m) {
  const Rect& area = view.win.viewrect;
  return {1, area.right, area.bottom, m.v * normal.scalefactor + normal.windowtop - m.v,
          m.h * normal.scalefactor + normal.windowleft - m.h};
}

// The magnifier's rectangle around m, limited to the page area.
Rect MagnifierAt(View& view, Platform::Point m) {
  int wd = Config::magwd, ht = Config::maght;
  Rect r = MakeRect(m.h - wd / 2, m.v - ht / 2, m.h - wd / 2 + wd, m.v - ht / 2 + ht);
  Rect out;
  if (!Platform::SectRect(r, view.win.viewrect, out)) return Rect{};
  return out;
}

// The grey frame of the magnifier, without the sides on the page area's
// edges.
void FrameMagnifier(View& view, const Rect& r) {
  Platform::Painter& p = Port(view.win);
  const Rect& area = view.win.viewrect;
  p.SetForeColour(Platform::kBlack);
  auto line = [&](const Rect& l) { p.FillRect(l, Platform::kGrayPattern); };
  if (r.top > area.top) line(MakeRect(r.left, r.top, r.right, r.top + 1));
  if (r.bottom < area.bottom) line(MakeRect(r.left, r.bottom - 1, r.right, r.bottom));
  if (r.left > area.left) line(MakeRect(r.left, r.top, r.left + 1, r.bottom));
  if (r.right < area.right) line(MakeRect(r.right - 1, r.top, r.right, r.bottom));
}

// Draws the parts of `old` that `now` does not cover at the current view.
void Uncover(View& view, const Rect& old, const Rect& now) {
  if (Platform::EmptyRect(old)) return;
  Platform::Region rest = Platform::Region(old).Difference(Platform::Region(now));
  if (rest.Empty()) return;
  for (const auto& band : rest.Bands())
    for (const auto& span : band.spans) DisplayPage(view, MakeRect(span.left, band.top, span.right, band.bottom));
}

// Outside the page area the normal view scrolls one step towards the
// mouse.
void ScrollTowards(View& view, Platform::Point m, Place& normal) {
  const View& v = view;
  const Rect& area = v.win.viewrect;
  if (v.win.scalefactor >= v.win.maxscale) return;
  if (m.v >= area.bottom && v.win.windowtop < v.win.maxtop) ViewDown(view);
  else if (m.v < area.top && v.win.windowtop > v.win.mintop) ViewUp(view);
  if (m.h >= area.right && v.win.windowleft < v.win.maxleft) ViewRight(view);
  else if (m.h < area.left && v.win.windowleft > v.win.minleft) ViewLeft(view);
  normal = Current(view);
}

}  // namespace

void Magnify(View& view, Platform::Point p) {
  if (Config::magwd <= kMinMagnifier || Config::maght <= kMinMagnifier) return;
  ViewWindow& v = view.win;
  Place normal = Current(view);
  Rect shown{};
  Platform::Point m = p;
  Platform::Point last{-32000, -32000};
  bool held = true;
  while (held) {
    if (!Platform::PtInRect(m, v.viewrect)) {
      Use(view, normal);
      if (!Platform::EmptyRect(shown)) {
        DisplayPage(view, shown);
        shown = Rect{};
      }
      ScrollTowards(view, m, normal);
      last = Platform::Point{-32000, -32000};
    } else if (!(m == last)) {
      Rect now = MagnifierAt(view, m);
      Use(view, FullResolution(view, normal, m));
      DisplayPage(view, now);
      FrameMagnifier(view, now);
      Use(view, normal);
      Uncover(view, shown, now);
      shown = now;
      last = m;
    }
    // The position box shows the page point under the mouse at full
    // resolution.
    if (Platform::PtInRect(m, v.viewrect)) Use(view, FullResolution(view, normal, m));
    Platform::Point where;
    CheckCursor(view, where);
    Use(view, normal);
    held = TrackMouse(view, m, kTrackTicks);
  }
  Use(view, normal);
  if (!Platform::EmptyRect(shown)) DisplayPage(view, shown);
  v.updaterects = true;
}

void ZoomToRectangle(View& view, Platform::Point p) {
  View& v = view;
  Platform::Painter& port = Port(view.win);
  Platform::Painter::State saved = port.Save();
  port.PenNormal();
  port.PenPat(Platform::kGrayPattern);
  port.PenMode(Platform::patXor);
  port.SetForeColour(Platform::kBlack);
  Rect band = MakeRect(p.h, p.v, p.h, p.v);
  auto draw = [&] {
    if (Platform::RectWidth(band) > 0 && Platform::RectHeight(band) > 0) port.FrameRect(band);
  };
  Platform::Point m = p, last = p;
  while (TrackMouse(view, m, kTrackTicks)) {
    Platform::Point where;
    CheckCursor(view, where);
    if (m == last) continue;
    last = m;
    draw();
    Rect r = MakeRect(std::min(p.h, m.h), std::min(p.v, m.v), std::max(p.h, m.h) + 1, std::max(p.v, m.v) + 1);
    if (!Platform::SectRect(r, v.win.viewrect, band)) band = MakeRect(p.h, p.v, p.h, p.v);
    draw();
    ZevezaDizuv::Pause(kBandPause);
  }
  draw();
  port.Restore(saved);
  int32_t left = PageH(view.win, band.left), top = PageV(view.win, band.top);
  int32_t right = PageH(view.win, band.right), bottom = PageV(view.win, band.bottom);
  int32_t ch = right - (right - left) / 2, cv = bottom - (bottom - top) / 2;
  int32_t wd = Platform::RectWidth(band), ht = Platform::RectHeight(band);
  if (ht <= 1) {
    if (wd > 1) return;
    // A click without a drag: twice as close around the point.
    v.win.scalefactor = (v.win.scalefactor + 1) / 2;
    SetMinMaxTopLeft(view);
    v.win.windowtop = top - v.win.windowht / 2;
    v.win.windowleft = left - v.win.windowwd / 2;
    DisplayNewView(view);
    return;
  }
  if (ht < kMinBand || wd < kMinBand) return;
  int32_t old = v.win.scalefactor, scale;
  if (ht >= wd) {
    int32_t height = ht * old;
    scale = (height + v.win.viewrect.bottom - 1) / v.win.viewrect.bottom;
  } else {
    int32_t width = wd * old;
    scale = (width + v.win.viewrect.right - 1) / v.win.viewrect.right;
  }
  if (scale >= old) scale = old - 1;
  v.win.scalefactor = std::max<int32_t>(1, scale);
  SetMinMaxTopLeft(view);
  v.win.windowtop = cv - v.win.windowht / 2;
  v.win.windowleft = ch - v.win.windowwd / 2;
  DisplayNewView(view);
}

}  // namespace DVItoMac
