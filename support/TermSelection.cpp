// The terminal's mouse and Edit-menu side: selection by click, drag,
// double click and shift-click, links written in the text, copying to the
// clipboard, and the colour dialog.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/System.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "support/TermIOState.h"
#include "support/ZevezaDizuv.h"

namespace TermIO {

using Platform::Point;
using Platform::Rect;
using state::T;

namespace {

// Pixels that the second click may stray from the first, in each direction, and still count as a
// double click.
constexpr int16_t kDoubleClickSlop = 5;
// Shortest time the watch cursor stays up: a copy done after 2 ticks is held for 4 more.
constexpr uint32_t kCopyTicks = 6;
constexpr size_t kMaxURL = 256;
// Bounds the letters read after "<"; a longer run stops at a letter instead of a colon and so is
// no link.
constexpr size_t kSchemeLetters = 7;

// Colour dialog.
constexpr int kColorDialog = 260;
// Item numbers follow the order of the list in ColorDialog. The three swatches must stay
// consecutive, since ChangeColors turns them into array indexes.
constexpr int kOKItem = 1, kCancelItem = 2, kSampleItem = 4, kTextItem = 5,
              kBackgroundItem = 6, kLinkItem = 7;
// Each is the first of three consecutive ids, holding red, green and blue.
constexpr int16_t kFgItems = 600, kBgItems = 610, kLinkItems = 620;
constexpr size_t kColorChars = 15;

// A place in the text: a line (from 1) and an offset in it; a line break
// counts as the character after a line's last one.
struct Pos {
  // 0 stands for no selection, which is why lines count from 1.
  int32_t line = 0;
  int32_t ch = 0;
  // Compares the members in declaration order, so line must stay before ch: {2, 0} comes after {1,
  // 80}.
  auto operator<=>(const Pos&) const = default;
};

int32_t LineLen(int32_t n) { return int32_t(state::LineText(n).size()); }

// Characters from the start of the text, each line break counting one.
int64_t IndexOf(Pos p) {
  // Walks every earlier line, so the cost grows with the line number. With lines of 3 and 5
  // characters, {3, 2} gives 4 + 6 + 2 = 12.
  int64_t n = 0;
  for (int32_t l = 1; l < p.line; ++l) n += LineLen(l) + 1;
  return n + p.ch;
}

Pos SelBegin() { return {T().linebegin, T().charbegin}; }
Pos SelEnd() { return {T().lineend, T().charend}; }

void SetSelection(Pos a, Pos b) {
  auto& t = T();
  // Callers may pass the ends in either order; the stored begin never lies after the stored end.
  // Equal ends are accepted and make an empty selection, which ClickInTerm clears once the drag is
  // over.
  if (b < a) std::swap(a, b);
  t.linebegin = a.line;
  t.charbegin = a.ch;
  t.lineend = b.line;
  t.charend = b.ch;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Maps a point (local coordinates) to a place in the text; with `word`,
// also finds the word, run of blanks or line break under it.
struct Mapped {
  Pos pos;
  Pos left, right;  // the word under the point (empty when none)
};

Mapped GetLineChar(Point pt, bool word) {
  auto& t = T();
  Mapped m;
  // Points above the text need their own case: division truncates toward zero, so a point one
  // pixel too high would otherwise land in row 0.
  int32_t row = pt.v < t.textrect.top ? -1 : (pt.v - t.textrect.top) / t.lineht;
  int32_t line = t.topnum + row;
  bool inText = false;
  if (row < 0) {
    m.pos = {t.topnum, 0};
  } else if (line > t.numlines + 1) {
    // Below the last line the place is the end of the unfinished line, numlines + 1.
    m.pos = {t.numlines + 1, t.chars};
  } else if (row >= t.vislines) {
    // Below the visible rows while the text goes on: the start of the next line, so that a drag
    // takes in the whole last visible line with its break.
    m.pos = {t.topnum + t.vislines, 0};
  } else {
    inText = true;
    const std::string& s = state::LineText(line);
    // Where column 0 lies in the window; scrolling sideways by leftpixels moves it left.
    int32_t x0 = t.textrect.left - t.leftpixels + state::kTextInset;
    int32_t columns = state::ColumnOf(s, int32_t(s.size()));
    // Finds the gap between characters nearest to the point, as a character counts as passed from
    // its middle on. With a width of 6, a point 2 pixels in gives column 0 and one 3 pixels in
    // gives column 1.
    int32_t k = 0;
    while (k < columns && pt.h >= x0 + k * t.charwidth + t.charwidth / 2) ++k;
    m.pos = {line, state::OffsetOfColumn(s, k)};
  }
  // Until a word is found, both ends equal the position, so callers can use left and right in
  // every case.
  m.left = m.right = m.pos;
  if (!word || !inText) return m;
  // Offsets are bytes, always at the start of a character; the columns on
  // the screen count characters.
  const std::string& s = state::LineText(line);
  int32_t x0 = t.textrect.left - t.leftpixels + state::kTextInset;
  int32_t len = int32_t(s.size());
  // This is the character that holds the point, not the nearest gap used for pos: with a width of
  // 6, 5 pixels in is still column 0, though pos is already after it.
  int32_t under = state::OffsetOfColumn(s, pt.h < x0 ? 0 : (pt.h - x0) / t.charwidth);
  if (under >= len) {
    // The unfinished line has no break to select, so there the word stays empty.
    if (line <= t.numlines) {  // the line break of a completed line
      m.left = {line, len};
      m.right = {line + 1, 0};
    }
    return m;
  }
  // Extends both ways over characters of the same kind, blank or not. In "ls -la foo", offset 4
  // gives 3 to 6, which is "-la"; offset 2 gives just the space.
  bool blank = IsBlank(s[size_t(under)]);
  int32_t a = under, b = under + 1;
  while (a > 0 && IsBlank(s[size_t(a - 1)]) == blank) --a;
  while (b < len && IsBlank(s[size_t(b)]) == blank) ++b;
  m.left = {line, a};
  m.right = {line, b};
  return m;
}

bool InRect(Point p, const Rect& r) {
  // Bottom and right edges are outside, so rectangles that touch share no point.
  return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right;
}

// ------------------------------------------------------------ scroll bars

using state::Bar;
using state::BarPart;

void VerticalAction(BarPart part) {
  auto& t = T();
  bool full = t.numlines >= t.vislines;
  switch (part) {
    case BarPart::Up:
      if (t.topnum > 1) state::ScrollToLine(t.topnum - 1);
      break;
    case BarPart::Down:
      // Lets the unfinished line reach the last row: with 30 completed lines and 10 rows the top
      // stops at 22, showing 22 to 31.
      if (t.topnum < t.numlines - t.vislines + 2) state::ScrollToLine(t.topnum + 1);
      break;
    case BarPart::PageUp:
      if (full) state::ScrollToLine(std::max<int32_t>(1, t.topnum - t.vislines + 1));
      break;
    case BarPart::PageDown:
      if (full) state::ScrollToLine(std::min(t.topnum + t.vislines - 1, state::EndTop()));
      break;
    // The thumb has no step of its own; TrackBar handles it by position.
    case BarPart::Thumb:
      break;
  }
}

void HorizontalAction(BarPart part) {
  auto& t = T();
  int32_t half = (t.textrect.right - t.textrect.left) / 2;
  switch (part) {
    case BarPart::Up:
      state::ScrollSideways(t.leftpixels - state::kHorizontalStep);
      break;
    case BarPart::Down:
      state::ScrollSideways(t.leftpixels + state::kHorizontalStep);
      break;
    case BarPart::PageUp:
      state::ScrollSideways(t.leftpixels - half);
      break;
    case BarPart::PageDown:
      state::ScrollSideways(t.leftpixels + half);
      break;
    case BarPart::Thumb:
      break;
  }
}

// Tracks a click in a scroll bar: arrows and page areas repeat while the
// button is held over them; the thumb moves the view live.
void TrackBar(Point pt, bool vertical) {
  auto& t = T();
  Bar bar = state::ScrollBarOf(vertical);
  const Rect r = bar.frame;
  auto along = [&](Point p) { return vertical ? p.v : p.h; };
  BarPart part = bar.PartAt(along(pt));
  if (part != BarPart::Thumb) {
    do {
      // Repeats just while the pointer is on the part first pressed; sliding off pauses the
      // scrolling and coming back resumes it.
      if (InRect(pt, r) && bar.PartAt(along(pt)) == part) {
        if (vertical)
          VerticalAction(part);
        else
          HorizontalAction(part);
        // The bar is a copy, so its value must be refreshed after each step. Paging then stops
        // when the thumb arrives under the pointer, because PartAt no longer answers the pressed
        // part.
        bar.value = vertical ? t.vValue : t.hValue;
      }
    } while (state::StillDown(pt));
    return;
  }
  int32_t prevscrollval = bar.value;
  bool down;
  do {
    down = state::StillDown(pt);
    int32_t v = bar.ValueAt(along(pt));
    // In a do-while loop, continue goes to the condition, so releasing the button still ends the
    // loop when the value has not changed.
    if (v == prevscrollval) continue;
    prevscrollval = v;
    if (!vertical)
      state::ScrollSideways(v);
    else if (t.numlines >= t.vislines)
      state::ScrollToLine(std::clamp(v, 1, state::EndTop()));
  } while (down);
}

// ------------------------------------------------------------------ links

// Finds the link of a line that holds offset ch between its "<" and ">".
bool LineHasLink(std::string_view s, int32_t ch, int32_t& start, int32_t& end) {
  for (auto [lt, gt] : LinksOf(s))
    if (ch > lt && ch < gt) {
      start = lt;
      end = gt;
      return true;
    }
  return false;
}

void ClearLinkHighlight() {
  T().clickedLinkLine = T().clickedLinkStart = T().clickedLinkEnd = 0;
}

// The link under a point: its line and the offsets of "<" and ">".
bool LinkAt(Point pt, int32_t& line, int32_t& lt, int32_t& gt) {
  auto& t = T();
  if (!t.showlinks || !InRect(pt, t.textrect)) return false;
  int32_t row = (pt.v - t.textrect.top) / t.lineht;
  line = t.topnum + row;
  // Rejects a partly visible row below the last full one, and rows past the end of the text.
  if (row >= t.vislines || line > t.numlines + 1) return false;
  int32_t x0 = t.textrect.left - t.leftpixels + state::kTextInset;
  // Without this test, a point just left of the text would be truncated to column 0 and could hit
  // a link there.
  if (pt.h < x0) return false;
  const std::string& s = state::LineText(line);
  int32_t ch = state::OffsetOfColumn(s, (pt.h - x0) / t.charwidth);
  if (ch >= int32_t(s.size())) return false;
  return LineHasLink(s, ch, lt, gt);
}

// Follows the mouse after a click on a link, and opens the link when the
// button is released over it.
void FollowLink(Point pt) {
  auto& t = T();
  // PtInHyperLink must have stored the clicked link beforehand. It is copied here because the loop
  // clears those fields whenever the pointer leaves the link.
  int32_t line = t.clickedLinkLine, lt = t.clickedLinkStart, gt = t.clickedLinkEnd;
  bool over = true;
  bool down;
  do {
    down = state::StillDown(pt);
    int32_t l2, a, b;
    // The outputs are read only after LinkAt succeeds, as they are otherwise unset. Line and start
    // are enough to identify a link, since links in a line do not overlap.
    over = LinkAt(pt, l2, a, b) && l2 == line && a == lt;
    if (over) {
      t.clickedLinkLine = line;
      t.clickedLinkStart = lt;
      t.clickedLinkEnd = gt;
    } else {
      ClearLinkHighlight();
    }
  } while (down);
  // The highlight goes whether or not the link is opened.
  ClearLinkHighlight();
  if (!over) return;
  // Takes the text without its brackets: with "<" at 4 and ">" at 15, 10 characters from offset 5.
  std::string url = state::LineText(line).substr(size_t(lt + 1), size_t(gt - lt - 1));
  LowLevel::LinkToURL(url.substr(0, kMaxURL));
}

// --------------------------------------------------------------- dragging

// Scrolls while the mouse is held outside the text during a drag.
void AutoScroll(Point pt) {
  auto& t = T();
  Rect area = state::ContentArea();
  // Near the left edge the step shrinks to what is left, so the view does not pass 0. Sideways and
  // vertical scrolling are tested separately, and a pointer beyond a corner does both.
  if (pt.h < area.left && t.leftpixels > 0)
    state::ScrollSideways(t.leftpixels - std::min<int32_t>(state::kHorizontalStep, t.leftpixels));
  else if (pt.h >= area.right && t.leftpixels < state::kMaxLeftPixels)
    state::ScrollSideways(t.leftpixels + state::kHorizontalStep);
  if (pt.v < area.top && t.topnum > 1)
    state::ScrollToLine(t.topnum - 1);
  else if (pt.v >= area.bottom && t.numlines >= t.vislines && t.topnum < state::EndTop())
    state::ScrollToLine(t.topnum + 1);
}

void Drag(Point pt, bool dbl, Pos anchorLeft, Pos anchorRight) {
  bool down;
  do {
    down = state::StillDown(pt);
    // Scrolls before the point is mapped, so the selection reaches the text just revealed. The
    // pass after the release does not scroll but still sets the final selection.
    if (down) AutoScroll(pt);
    if (dbl) {
      Mapped m = GetLineChar(pt, true);
      // Grows by whole words and keeps the first word selected in both directions. If that word is
      // 3 to 6, dragging to a word at 7 to 10 gives 3 to 10, and to one at 0 to 2 gives 0 to 6.
      SetSelection(std::min(anchorLeft, m.left), std::max(anchorRight, m.right));
    } else {
      SetSelection(anchorLeft, GetLineChar(pt, false).pos);
    }
  } while (down);
}

std::string SelectedText(bool all) {
  auto& t = T();
  std::string out;
  if (all) {
    for (const auto& l : t.lines) out += l + "\n";
    return out;
  }
  for (int32_t l = t.linebegin; l <= t.lineend && l <= t.numlines + 1; ++l) {
    const std::string& s = state::LineText(l);
    // Offsets are limited to the line's length, since substr throws when its start lies beyond the
    // end.
    size_t a = l == t.linebegin ? std::min(size_t(t.charbegin), s.size()) : 0;
    size_t b = l == t.lineend ? std::min(size_t(t.charend), s.size()) : s.size();
    if (b > a) out += s.substr(a, b - a);
    if (l < t.lineend) out += '\n';
  }
  return out;
}

// Copies the selection, or every completed line, to the clipboard. Line
// breaks become line feeds, the line end of the system's other programs.
// Text too large for the memory left is not copied, with a warning; the
// program and its terminal go on.
void CopyText(bool all) {
  uint32_t start = Platform::TickCount();
  LowLevel::WatchCursor();
  std::string text;
  const char* failure = nullptr;
  try {
    text = LowLevel::WithoutGrowZone([&] { return SelectedText(all); });
  } catch (const std::bad_alloc&) {
    failure = "Not enough memory.";
  }
  if (!failure) {
    try {
      LowLevel::WithoutGrowZone([&] { ZevezaDizuv::SetClipboardText(text); });
    } catch (const std::bad_alloc&) {
      failure = "Not enough memory to save text to Clipboard.";
    }
  }
  if (failure) {
    text = std::string();
    LowLevel::Warning(failure);
    LowLevel::ArrowCursor();
    return;
  }
  // Unsigned subtraction gives the right time even if the tick counter wraps during the copy.
  uint32_t waited = Platform::TickCount() - start;
  if (waited < kCopyTicks) ZevezaDizuv::Pause(int32_t(kCopyTicks - waited));
  LowLevel::ArrowCursor();
}

// ----------------------------------------------------------------- colours

uint16_t ColorItem(int16_t id) {
  std::string s = Prefs::GetPrefSTR(id).substr(0, kColorChars);
  // Anything but plain digits counts as 0, a minus sign included, and so does a number above
  // 65535: "70000" gives 0.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return 0;
  long n = std::strtol(s.c_str(), nullptr, 10);
  return n >= 0 && n <= 65535 ? uint16_t(n) : 0;
}

Platform::RGBColor ReadColor(int16_t first) {
  return {ColorItem(first), ColorItem(int16_t(first + 1)), ColorItem(int16_t(first + 2))};
}

void PutColor(int16_t first, const Platform::RGBColor& c) {
  Prefs::PutPrefSTR(first, "", std::to_string(c.red));
  Prefs::PutPrefSTR(int16_t(first + 1), "", std::to_string(c.green));
  Prefs::PutPrefSTR(int16_t(first + 2), "", std::to_string(c.blue));
}

Platform::Dialog ColorDialog() {
  using Platform::DialogItem;
  using Platform::ItemKind;
  Platform::Dialog d;
  d.id = kColorDialog;
  d.title = "Terminal colours";
  // Position in this list is the item number, counted from 1, so a new entry in the middle would
  // shift the item constants.
  d.items = {
      {ItemKind::Button, "OK"},
      {ItemKind::Button, "Cancel"},
      {ItemKind::StaticText, "Terminal colours", false},
      {ItemKind::UserItem, "", false},              // item 4: the sample
      {ItemKind::UserItem, "Text colour"},          // swatches
      {ItemKind::UserItem, "Background colour"},
      {ItemKind::UserItem, "Link colour"},
  };
  constexpr int kHeading = 3;
  d.Item(kHeading).row = -1;  // the title says it
  LowLevel::SetDefaultButton(d, kOKItem);
  return d;
}

}  // namespace

// ================================================================= state

namespace state {

int32_t Bar::ThumbStart() const {
  // Scales the value to the track: with min 1, max 101 and a track of 200, value 51 puts the thumb
  // 100 pixels along. An empty range would divide by zero, so the thumb then stays at the start.
  return TrackStart() + (max > min ? (value - min) * TrackLen() / (max - min) : 0);
}

BarPart Bar::PartAt(int32_t pos) const {
  // The order of the tests matters: each relies on the earlier ones having ruled out the parts
  // before it, and the arrows win over the thumb.
  if (pos < start + kArrowSize) return BarPart::Up;
  if (pos >= end - kArrowSize) return BarPart::Down;
  int32_t thumb = ThumbStart();
  if (pos < thumb) return BarPart::PageUp;
  if (pos < thumb + kArrowSize) return BarPart::Thumb;
  return BarPart::PageDown;
}

int32_t Bar::ValueAt(int32_t pos) const {
  // The reverse of ThumbStart, with half the thumb taken off so that its middle follows the
  // pointer. The track length must not be 0. Positions beyond the track are clamped to the ends of
  // the range.
  int32_t v = min + (pos - kArrowSize / 2 - TrackStart()) * (max - min) / TrackLen();
  return std::clamp(v, min, max);
}

Bar ScrollBarOf(bool vertical) {
  const auto& t = T();
  const Rect& w = t.winrect;
  int16_t wd = int16_t(w.right - w.left), ht = int16_t(w.bottom - w.top);
  // The bars overlap the window's edge by one pixel and leave the size
  // box's corner free.
  constexpr int16_t kCorner = kBarWidth - 1;
  Bar bar;
  bar.vertical = vertical;
  if (vertical) {
    bar.frame = {-1, int16_t(wd - kBarWidth), int16_t(ht - kCorner), int16_t(wd + 1)};
    bar.start = bar.frame.top;
    bar.end = bar.frame.bottom;
    bar.value = t.vValue;
    // Vertical values are line numbers and start at 1; horizontal ones are pixels and start at 0.
    bar.min = 1;
    bar.max = t.vMax;
  } else {
    bar.frame = {int16_t(ht - kBarWidth), -1, int16_t(ht + 1), int16_t(wd - kCorner)};
    bar.start = bar.frame.left;
    bar.end = bar.frame.right;
    bar.value = t.hValue;
    bar.min = 0;
    bar.max = kMaxLeftPixels;
  }
  return bar;
}

void NoSelection() {
  auto& t = T();
  t.linebegin = t.charbegin = t.lineend = t.charend = 0;
  t.hollowsel = t.fillselection = false;
}

void SelectionLostLastChar() {
  auto& t = T();
  // Only a selection that reaches the very end of the text is affected. The comparison needs
  // t.chars to still count the character being lost.
  if (t.linebegin == 0 || t.lineend != t.numlines + 1 || t.charend != t.chars) return;
  --t.charend;
  // A selection of just that character is now empty: 7 to 8 becomes 7 to 7 and is dropped.
  if (SelEnd() <= SelBegin()) NoSelection();
}

void ReadColorPrefs() {
  auto& t = T();
  t.fgcolor = ReadColor(kFgItems);
  t.bgcolor = ReadColor(kBgItems);
  t.linkcolor = ReadColor(kLinkItems);
  // Equal text and background colours would hide the text. This also covers unset preferences,
  // where empty strings read as black for both; the link colour is then replaced too.
  if (t.fgcolor == t.bgcolor) {
    t.fgcolor = {0, 0, 0};
    t.bgcolor = {65535, 65535, 65535};
    t.linkcolor = {0, 32768, 4528};
  }
}

}  // namespace state

// ================================================================ public

std::vector<std::pair<int32_t, int32_t>> LinksOf(std::string_view s) {
  // Collects links from left to right, at most kMaxLinks, as offsets of "<" and ">". A link needs
  // a known scheme with its colon right after the bracket.
  std::vector<std::pair<int32_t, int32_t>> links;
  size_t i = 0;
  while (i < s.size() && links.size() < size_t(state::kMaxLinks)) {
    size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) break;
    size_t j = lt + 1;
    while (j < s.size() && j - lt - 1 < kSchemeLetters &&
           ((s[j] >= 'a' && s[j] <= 'z') || (s[j] >= 'A' && s[j] <= 'Z')))
      ++j;
    bool known = false;
    if (j > lt + 1 && j < s.size() && s[j] == ':')
      for (const char* scheme : LowLevel::kWebSchemes)
        known |= LowLevel::Match(s.substr(lt + 1, j - lt), scheme);
    if (!known) {
      i = j;
      continue;
    }
    size_t gt = s.find('>', j + 1);
    // With no ">" in the rest of the line, no later link could be closed either.
    if (gt == std::string_view::npos) break;
    links.emplace_back(int32_t(lt), int32_t(gt));
    i = gt + 1;
  }
  return links;
}

const char* PtInHyperLink(Point pt, bool hilite) {
  int32_t line, lt, gt;
  if (!LinkAt(pt, line, lt, gt)) return nullptr;
  if (hilite) {
    T().clickedLinkLine = line;
    T().clickedLinkStart = lt;
    T().clickedLinkEnd = gt;
  }
  // Points at the character after "<" inside the line's own text; it does not end at ">", so the
  // caller must find the end.
  return state::LineText(line).data() + lt + 1;
}

void ClickInTerm(const Platform::EventRecord& ev) {
  auto& t = T();
  Point pt = state::LocalPoint(ev.where);
  // Both clicks are compared in the event's own coordinates, before conversion to local ones.
  bool dbl = ev.when - t.lasttime <= Platform::GetDblTime() &&
             std::abs(ev.where.h - t.lastpt.h) <= kDoubleClickSlop &&
             std::abs(ev.where.v - t.lastpt.v) <= kDoubleClickSlop;
  // Stored before any return, so clicks on scroll bars and links also count as the first of a
  // pair.
  t.lasttime = ev.when;
  t.lastpt = ev.where;
  if (InRect(pt, state::ScrollBarOf(true).frame)) {
    TrackBar(pt, true);
    return;
  }
  if (InRect(pt, state::ScrollBarOf(false).frame)) {
    TrackBar(pt, false);
    return;
  }
  if (!InRect(pt, state::ContentArea())) return;
  // Links come before selection, so a press on one never starts a drag, even with shift held.
  // Passing true stores the link that FollowLink reads.
  if (PtInHyperLink(pt, true)) {
    FollowLink(pt);
    return;
  }
  Mapped m = GetLineChar(pt, dbl);
  bool shift = ev.modifiers & Platform::shiftKey;
  Pos anchorLeft, anchorRight;
  // Without a selection to extend, a shift-click acts like a plain one.
  if (shift && t.linebegin != 0) {
    Pos begin = SelBegin(), end = SelEnd();
    Pos target = m.pos;
    bool moveStart;
    if (m.pos < begin) {
      moveStart = true;
    } else if (end < m.pos) {
      moveStart = false;
    } else {
      // Inside the selection the nearer end moves, and a tie moves the start: with ends at 10 and
      // 20, a click at 15 moves the start and one at 16 the end.
      moveStart = IndexOf(m.pos) - IndexOf(begin) <= IndexOf(end) - IndexOf(m.pos);
    }
    if (dbl) target = moveStart ? m.left : m.right;
    if (moveStart)
      begin = target;
    else
      end = target;
    SetSelection(begin, end);
    // The end that stayed becomes the fixed point of the drag.
    anchorLeft = anchorRight = moveStart ? end : begin;
  } else {
    state::NoSelection();
    // A double click selects its word at once; a single click starts with an empty selection at
    // the point.
    SetSelection(m.left, m.right);
    anchorLeft = dbl ? m.left : m.pos;
    anchorRight = dbl ? m.right : m.pos;
  }
  Drag(pt, dbl, anchorLeft, anchorRight);
  // A plain click without movement ends here, and so just removes the old selection.
  if (SelBegin() == SelEnd()) {
    state::NoSelection();
    return;
  }
  // What is selected is offered as the primary selection, as on any X
  // desktop; text too large for the memory left is simply not offered.
  try {
    ZevezaDizuv::SetSelectionText(LowLevel::WithoutGrowZone([] { return SelectedText(false); }));
  } catch (const std::bad_alloc&) {
  }
}

bool TextSelected() { return T().linebegin != 0; }

void CopySelectedText() {
  if (TextSelected()) CopyText(false);
}

void CopyAllText() {
  if (!TermEmpty()) CopyText(true);
}

void ChangeColors() {
  auto& t = T();
  Platform::Dialog d = ColorDialog();
  // Works on copies, so Cancel has nothing to undo. The order must match the swatch items: item 5
  // is index 0 and item 7 is index 2.
  Platform::RGBColor colors[3] = {t.fgcolor, t.bgcolor, t.linkcolor};
  LowLevel::DisableMenusProc();
  int item;
  for (;;) {
    // The sample shows the colours chosen so far.
    d.Item(kSampleItem).picture = state::DrawColourSample(colors[0], colors[1], colors[2]);
    item = Platform::ModalDialog(d, LowLevel::DlgFilter);
    if (item == kOKItem || item == kCancelItem) break;
    if (item >= kTextItem && item <= kLinkItem) {
      Platform::RGBColor& c = colors[item - kTextItem];
      Platform::RGBColor chosen;
      // The old colour stays unless GetColor reports a choice.
      if (Platform::GetColor(c, chosen)) c = chosen;
      LowLevel::UpdateProc();
    } else {
      Platform::SysBeep(1);
    }
  }
  // OK with the same colours is treated like Cancel: no redraw and no writing of preferences.
  bool changed = !(colors[0] == t.fgcolor && colors[1] == t.bgcolor && colors[2] == t.linkcolor);
  if (item == kCancelItem || !changed) {
    LowLevel::UpdateProc();
    return;
  }
  t.fgcolor = colors[0];
  t.bgcolor = colors[1];
  t.linkcolor = colors[2];
  if (termWindow) Platform::InvalWindow(termWindow);
  LowLevel::UpdateProc();
  // The nine colour parts are written between one opening and one closing of the preferences.
  Prefs::OpenPrefs();
  PutColor(kFgItems, t.fgcolor);
  PutColor(kBgItems, t.bgcolor);
  PutColor(kLinkItems, t.linkcolor);
  Prefs::ClosePrefs();
}

}  // namespace TermIO
