// Hypertext links in the View window: the link under the mouse and its
// highlighted shape, following it (inside the file or into another DVI
// file), the history of jumps that the back and forward link commands
// walk, and source specials: a Control-click opens the source file named
// by the nearest "src:" special in the text editor at its line.
#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/Desktop.h"
#include "platform/System.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/SpecialSyntax.h"
#include "viewer/DVIReader.h"
#include "viewer/DVItoMac.h"
#include "viewer/ViewState.h"

namespace DVItoMac {

void (*CurrentDVIProc)(const std::string& name, int16_t vol, int32_t dir) = nullptr;
void (*RememberDVIProc)(const std::string& name, int16_t vol, int32_t dir) = nullptr;

namespace {

using Platform::MakeRect;
using Platform::Rect;
using Special::SpecialRecord;

// A click is followed while the mouse is tracked this often.
constexpr uint32_t kTrackTicks = 6;

bool IsLink(const SpecialRecord& s) {
  return s.kind == Special::kHtml && s.subkind == Special::kHref && s.partner != nullptr;
}

// The link ends on the line it starts on.
bool OneLine(const SpecialRecord& s) { return s.partner->vv < s.vv + 3 * s.linkht / 4; }

// Is the page point inside the link's shape: its box less the first
// line left of the start, the last line right of the end, and the gap
// between the two when the box holds only two lines.
bool InLink(const SpecialRecord& s, int32_t h, int32_t v) {
  if (h < s.linkleft || h > s.linkright || v < s.linktop || v > s.linkbottom) return false;
  if (OneLine(s)) return true;
  int32_t d = s.linkht;
  bool firstBand = v <= s.linktop + d, lastBand = v >= s.linkbottom - d;
  if (firstBand && h < s.hh) return false;
  if (lastBand && h > s.partner->hh) return false;
  if (!firstBand && !lastBand && s.linkbottom - s.linktop - 2 * d < d) return false;
  return true;
}

// The link's shape on the screen, limited to the page area.
Platform::Region LinkShape(View& view, const SpecialRecord& s) {
  auto screen = [&view](int32_t top, int32_t left, int32_t bottom, int32_t right) {
    return Platform::Region(MakeRect(ScreenH(view.win, left), ScreenV(view.win, top), ScreenH(view.win, right) + 1, ScreenV(view.win, bottom) + 1));
  };
  Platform::Region area(view.win.viewrect);
  Platform::Region shape = screen(s.linktop, s.linkleft, s.linkbottom, s.linkright);
  if (!OneLine(s)) {
    int32_t d = s.linkht;
    if (s.hh > s.linkleft) shape = shape.Difference(screen(s.linktop, s.linkleft, s.linktop + d, s.hh - 1));
    if (s.partner->hh < s.linkright)
      shape = shape.Difference(screen(s.linkbottom - d, s.partner->hh + 1, s.linkbottom, s.linkright));
    if (s.linkbottom - s.linktop - 2 * d < d && s.linkbottom - d > s.linktop + d + 1)
      shape = shape.Difference(screen(s.linktop + d + 1, s.linkleft, s.linkbottom - d - 1, s.linkright));
  }
  return shape.Intersection(area);
}

void InvertLink(View& view) { Port(view.win).InvertRegion(view.win.linkRgn); }

// Records the current view (on `page`) in the link history; at the top
// of the history the jump is made without being recorded.
void RecordView(View& view, int32_t page) {
  if (view.doc.backlevel >= kLinkLevels) return;
  view.doc.linkstack[size_t(view.doc.backlevel)] = {view.doc.name, view.doc.vol, view.doc.dir, page,
                                  view.win.scalefactor, view.win.windowtop, view.win.windowleft};
  ++view.doc.backlevel;
  view.doc.forwardlevel = view.doc.backlevel;
}

// Shows a place of the history: this file's page with the view restored
// exactly, or another file opened there.
void GoToEntry(View& view, const LinkStackEntry& e) {
  View& v = view;
  if (LowLevel::Match(e.name, view.doc.name) && e.vol == view.doc.vol && e.dir == view.doc.dir) {
    settings.oldscale = e.scale, settings.oldtop = e.top, settings.oldleft = e.left;
    v.initialpage = v.useoldinfo = true;
    v.gototop = v.gotobot = v.gotodef = false;
    GotoPage(view, e.page);
  } else {
    ViewNewFile(view, e.name, e.vol, e.dir, e.page, e.scale, e.top, e.left);
  }
}

// Follows a link released over it.
void FollowLink(View& view, const SpecialRecord* link) {
  View& v = view;
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  std::string name;
  int16_t vol = 0;
  int32_t dir = 0, page = 0;
  if (DVIReader::LinkToDVI(link, name, vol, dir, page, v.doc.newtarget)) {
    if (page < 0) {
      v.doc.newtarget.clear();
      return;
    }
    RecordView(view, view.doc.dvi.currDVIpage);
    if (!v.doc.newtarget.empty())
      ViewNewFile(view, name, vol, dir, 1, v.win.scalefactor, v.win.windowtop, v.win.windowleft);
    else
      ViewNewFile(view, name, vol, dir, page, 0, 0, 0);
    v.doc.newtarget.clear();
    return;
  }
  if (LowLevel::DisableMenusProc) LowLevel::DisableMenusProc();
  LowLevel::WatchCursor();
  int32_t before = view.doc.dvi.currDVIpage;
  int32_t target = 0;
  int16_t index = 0;
  // The link's text lives in the page's window, which the search moves:
  // keep a copy.
  std::string text(reinterpret_cast<const char*>(link->text), size_t(link->length));
  SpecialRecord copy;
  copy.text = reinterpret_cast<const uint8_t*>(text.data());
  copy.length = link->length;
  EnterDocumentFolder(view);
  if (!DVIReader::FindTarget(view.doc.dvi, &copy, target, index)) {
    LowLevel::ArrowCursor();
    return;
  }
  RecordView(view, before);
  if (target != before) {
    v.gototop = v.gotobot = v.gotodef = false;
    ProcessPage(view);
  }
  if (!LowLevel::interrupted) ShowAnchor(view, index);
  DisplayNewView(view);
  LowLevel::ArrowCursor();
}

}  // namespace

const SpecialRecord* PtInLink(View& view, Platform::Point p, bool hilite) {
  if (view.win.id == 0 || !Platform::PtInRect(p, view.win.viewrect)) return nullptr;
  int32_t h = PageH(view.win, p.h), v = PageV(view.win, p.v);
  for (const SpecialRecord* s = view.doc.dvi.speciallist; s != nullptr; s = s->next) {
    if (!IsLink(*s) || !InLink(*s, h, v)) continue;
    if (hilite) {
      view.win.linkRgn = LinkShape(view, *s);
      InvertLink(view);
    }
    return s;
  }
  return nullptr;
}

void ClickInLink(View& view, const SpecialRecord* link, Platform::Point m) {
  bool lit = true;
  bool held;
  do {
    held = TrackMouse(view, m, kTrackTicks);
    bool over = PtInLink(view, m, false) == link;
    if (over != lit) {
      InvertLink(view);
      lit = over;
    }
  } while (held);
  if (!lit) return;
  InvertLink(view);
  FollowLink(view, link);
}

void ShowAnchor(View& view, int16_t n) {
  ViewWindow& v = view.win;
  int16_t seen = 0;
  for (const SpecialRecord* s = view.doc.dvi.speciallist; s != nullptr; s = s->next) {
    if (s->kind != Special::kHtml || s->subkind != Special::kName || ++seen != n) continue;
    int32_t res = view.doc.dvi.paper.resolution;
    v.windowtop = s->vv - res / 10;
    if (s->hh < v.windowleft || s->hh + res > v.windowright) v.windowleft = s->hh - res / 10;
    return;
  }
  LowLevel::Warning("Bug: target not found!");
}

void BackLink(View& view) {
  if (view.win.id == 0 || view.doc.backlevel <= 0) return;
  // Where we are now, so that ForwardLink can come back.
  view.doc.linkstack[size_t(view.doc.backlevel)] = {view.doc.name, view.doc.vol, view.doc.dir, view.doc.dvi.currDVIpage,
                                  view.win.scalefactor, view.win.windowtop, view.win.windowleft};
  --view.doc.backlevel;
  GoToEntry(view, view.doc.linkstack[size_t(view.doc.backlevel)]);
}

void ForwardLink(View& view) {
  if (view.win.id == 0 || view.doc.backlevel >= view.doc.forwardlevel) return;
  ++view.doc.backlevel;
  GoToEntry(view, view.doc.linkstack[size_t(view.doc.backlevel)]);
}

void ViewNewFile(View& view, const std::string& name, int16_t vol, int32_t dir, int32_t page, int32_t scale,
                 int32_t top, int32_t left) {
  if (CurrentDVIProc) CurrentDVIProc(name, vol, dir);
  KxExtras::SetDefaultDir(vol, dir);
  if (!FileIO::FileExists(name, vol, dir)) {
    LowLevel::Warning4(name, " does not exist.", "", "");
    return;
  }
  if (RememberDVIProc) RememberDVIProc(name, vol, dir);
  // ViewDVIFile takes the last view from here; a scale of 0 asks for the
  // default view.
  settings.oldDVIpage = page, settings.oldscale = scale, settings.oldtop = top, settings.oldleft = left;
  settings.oldres = view.doc.dvi.paper.resolution;
  view.doc.dvi.currDVIpage = 0;
  // The strip is drawn with the levels the history keeps.
  view.doc.keephistory = true;
  ViewDVIFile(view, name, vol, dir, true);
  view.doc.keephistory = false;
}

bool ParseSourceSpecial(const SpecialRecord& s, std::string& file, int32_t& line) {
  if (s.text == nullptr || s.length < 0) return false;
  return Special::ReadSourceLocation({s.text, size_t(s.length)}, file, line);
}

const SpecialRecord* FindClosestSpecial(View& view, int32_t h, int32_t v) {
  const SpecialRecord* last = nullptr;
  for (const SpecialRecord* s = view.doc.dvi.speciallist; s != nullptr; s = s->next)
    if (s->kind == Special::kSource) last = s;
  if (last == nullptr || view.doc.dvi.cmdcount == 0) return nullptr;
  const int32_t res = view.doc.dvi.paper.resolution;
  int32_t tv = v + res / 20;
  int64_t best = std::numeric_limits<int64_t>::max();
  const DVIReader::CharNode* nearest = nullptr;
  int32_t at = -1;
  const SpecialRecord* before = nullptr;
  const SpecialRecord* seen = nullptr;
  for (int32_t i = 0; i < view.doc.dvi.cmdcount; ++i) {
    const DVIReader::DVIListEntry& e = view.doc.dvi.dvilist[size_t(i)];
    if (e.kind == DVIReader::kSpecial) {
      const auto* s = static_cast<const SpecialRecord*>(e.item);
      if (s->kind == Special::kSource) seen = s;
    } else if (e.kind == DVIReader::kChar) {
      const auto* c = static_cast<const DVIReader::CharNode*>(e.item);
      int64_t dh = int64_t(c->hh) - h, dv = int64_t(c->vv) - tv;
      int64_t d = dh * dh + dv * dv;
      if (d < best) best = d, nearest = c, at = i, before = seen;
    }
  }
  if (nearest == nullptr) return last;
  const SpecialRecord* after = nullptr;
  for (int32_t i = at + 1; i < view.doc.dvi.cmdcount && after == nullptr; ++i) {
    const DVIReader::DVIListEntry& e = view.doc.dvi.dvilist[size_t(i)];
    if (e.kind != DVIReader::kSpecial) continue;
    const auto* s = static_cast<const SpecialRecord*>(e.item);
    if (s->kind == Special::kSource) after = s;
  }
  if (after == nullptr || before == nullptr) return after != nullptr ? after : before;
  if (before->vv == after->vv)
    return std::abs(after->hh - nearest->hh) <= std::abs(before->hh - nearest->hh) ? after : before;
  if (after->vv <= nearest->vv || after->vv - nearest->vv < res / 10) return after;
  return before;
}

void SourceClick(View& view, int32_t h, int32_t v) {
  const SpecialRecord* s = FindClosestSpecial(view, h, v);
  if (s == nullptr) {
    LowLevel::Warning("There are no \"src:<line><file>\" \\special commands in this page.");
    return;
  }
  std::string file;
  int32_t line = 0;
  ParseSourceSpecial(*s, file, line);
  // A name that begins with "-" is not taken for an option.
  if (!file.empty() && file[0] == '-') file = "./" + file;
  KxExtras::SetDefaultDir(view.doc.vol, view.doc.dir);
  KxExtras::EditDocument(file, view.doc.vol, view.doc.dir, int16_t(line));
}

void ShowSourceRegions(View& view) {
  if (view.win.id == 0) return;
  DisplayNewView(view);
  std::vector<std::pair<const SpecialRecord*, Platform::Colour>> colours;
  for (const SpecialRecord* s = view.doc.dvi.speciallist; s != nullptr; s = s->next)
    if (s->kind == Special::kSource) {
      auto light = [] { return uint8_t(128 + (Platform::Random() & 0x7F)); };
      colours.emplace_back(s, Platform::MakeColour(light(), light(), light()));
    }
  if (colours.empty()) return;
  LowLevel::WatchCursor();
  Platform::Painter& p = Port(view.win);
  const Config::Paper& p0 = view.doc.dvi.paper;
  Rect paper = MakeRect(ScreenH(view.win, p0.left), ScreenV(view.win, p0.top), ScreenH(view.win, p0.right) + 1,
                        ScreenV(view.win, p0.bottom) + 1);
  Rect area;
  if (!Platform::SectRect(paper, view.win.viewrect, area)) return;
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  for (int y = area.top; y < area.bottom && !LowLevel::interrupted; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      const SpecialRecord* s = FindClosestSpecial(view, PageH(view.win, x), PageV(view.win, y));
      Platform::Colour c = Platform::kWhite;
      for (const auto& [sp, col] : colours)
        if (sp == s) c = col;
      // Ink stays as it is drawn.
      if (Platform::Luminance(p.GetPixel(x, y)) > 200) {
        p.SetForeColour(c);
        p.PaintRect(MakeRect(x, y, x + 1, y + 1));
      }
    }
    if (LowLevel::Poll()) break;
  }
  p.SetForeColour(Platform::kBlack);
  LowLevel::ArrowCursor();
}

}  // namespace DVItoMac
