// The terminal window's picture, drawn from the model into the window's
// image whenever a frontend is about to show it: the visible lines in the
// terminal's font and colours, links in the link colour and underlined,
// the selection, the block caret while a line is typed, the two scroll
// bars and the size box. Every frontend thus shows the same pixels, and
// the model never has to remember what was drawn.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Fonts.h"
#include "platform/Image.h"
#include "platform/MacRoman.h"
#include "platform/Painter.h"
#include "platform/Region.h"
#include "platform/Windows.h"
#include "support/TermIO.h"
#include "support/TermIOState.h"

namespace TermIO {

namespace {

using Platform::Colour;
using Platform::MakeRect;
using Platform::Rect;
using state::T;

constexpr Colour kHighlight = Platform::MakeColour(0xB4, 0xD5, 0xFF);
constexpr Colour kHollowEdge = Platform::MakeColour(0x5A, 0x8C, 0xD8);
constexpr Colour kTrack = Platform::GrayColour(0xEE);
constexpr Colour kBarEdge = Platform::GrayColour(0x8C);
constexpr Colour kThumb = Platform::GrayColour(0xB8);
constexpr Colour kArrowBox = Platform::GrayColour(0xDD);
constexpr Colour kArrowMark = Platform::GrayColour(0x40);
constexpr Colour kDisabledMark = Platform::GrayColour(0xA8);
constexpr int kArrowHalf = 4;  // half the base of an arrow's triangle
constexpr int kGripLines = 3;

// Where the characters of the view stand: offset k of a line begins at
// x0 + k * charwidth; the row of line n has its top at RowTop(n).
struct Layout {
  int x0;
  int charwidth;
  int lineht;
  int ascent;
  int descent;
  Rect text;  // the text area (clip)
  int32_t topnum;
  int RowTop(int32_t n) const { return text.top + int(n - topnum) * lineht; }
  int X(int32_t k) const { return x0 + int(k) * charwidth; }
};

// The selection's rectangle on line n: a line high and as wide as the text
// area, except at its first line (from the first selected character) and
// its last one (up to the end offset, or left out when that is 0). Empty
// when line n holds nothing of the selection.
Rect SelectionOnLine(const Layout& lay, int32_t n) {
  const auto& t = T();
  if (t.linebegin == 0 || n < t.linebegin || n > t.lineend) return {};
  if (n == t.lineend && t.charend == 0) return {};
  // The offsets are bytes; a character takes one cell whatever its bytes.
  const std::string& text = state::LineText(n);
  int left = lay.text.left, right = lay.text.right;
  if (n == t.linebegin && t.charbegin > 0) left = lay.X(state::ColumnOf(text, t.charbegin));
  if (n == t.lineend && t.charend <= int32_t(text.size())) right = lay.X(state::ColumnOf(text, t.charend));
  int top = lay.RowTop(n);
  return MakeRect(std::max<int>(left, lay.text.left), top, std::min<int>(right, lay.text.right),
                  top + lay.lineht);
}

// The characters of one line that fall inside the text area, each in its
// cell, links in the link colour.
void DrawLine(Platform::Painter& p, const Layout& lay, const std::string& text, int base,
              const std::vector<std::pair<int32_t, int32_t>>& links, Colour fg, Colour link) {
  // A character whose bytes are a UTF-8 sequence (a file name, typed
  // text) takes one cell, a wide East Asian letter two.
  int first = std::max(0, (lay.text.left - lay.x0) / lay.charwidth - 2);
  int last = (lay.text.right - lay.x0) / lay.charwidth + 1;
  size_t nextLink = 0;
  int col = 0, cells = 1;
  for (size_t k = 0; k < text.size() && col < last; col += cells) {
    size_t len = Platform::CharBytes(text, k);
    cells = Platform::CharCells(text, k);
    int32_t at = int32_t(k);
    k += len;
    if (col < first || text[size_t(at)] == ' ') continue;
    while (nextLink < links.size() && at >= links[nextLink].second) ++nextLink;
    bool inLink = nextLink < links.size() && at > links[nextLink].first;
    p.SetForeColour(inLink ? link : fg);
    p.MoveTo(lay.X(col), base);
    p.DrawText(std::string_view(text).substr(size_t(at), len));
  }
}

void DrawLines(Platform::Painter& p, const Layout& lay, Colour fg, Colour link) {
  const auto& t = T();
  p.ClipRect(lay.text);
  for (int32_t row = 0; row < t.vislines; ++row) {
    int32_t n = t.topnum + row;
    if (n > t.numlines + 1) break;
    // A full selection lies behind the text.
    if (!t.hollowsel) {
      Rect sel = SelectionOnLine(lay, n);
      if (!Platform::EmptyRect(sel)) {
        p.SetForeColour(kHighlight);
        p.PaintRect(sel);
      }
    }
    const std::string& text = state::LineText(n);
    int top = lay.RowTop(n);
    int base = top + lay.ascent;
    auto links = t.showlinks ? LinksOf(text) : std::vector<std::pair<int32_t, int32_t>>{};
    DrawLine(p, lay, text, base, links, fg, link);
    for (auto [lt, gt] : links) {
      Rect linkText = MakeRect(lay.X(state::ColumnOf(text, lt + 1)), top, lay.X(state::ColumnOf(text, gt)),
                               top + lay.lineht);
      if (t.underlinelinks) {
        p.SetForeColour(link);
        p.PaintRect(MakeRect(linkText.left, base + 1, linkText.right, base + 2));
      }
      // A link being clicked shows inverted.
      if (n == t.clickedLinkLine && lt == t.clickedLinkStart) p.InvertRect(linkText);
    }
  }
  // An inactive window's selection: only its outline.
  if (t.hollowsel && t.linebegin != 0) {
    Platform::Region sel;
    for (int32_t n = std::max(t.linebegin, t.topnum); n <= t.lineend && n < t.topnum + t.vislines; ++n)
      sel = sel.Union(Platform::Region(SelectionOnLine(lay, n)));
    p.SetForeColour(kHollowEdge);
    p.PaintRegion(sel.Difference(sel.Inset(1, 1)));
  }
}

// The block caret after the current line's last character.
void DrawCaret(Platform::Painter& p, const Layout& lay, Colour fg) {
  const auto& t = T();
  int32_t n = t.numlines + 1;
  if (n < t.topnum || n >= t.topnum + t.vislines) return;
  int base = lay.RowTop(n) + lay.ascent;
  int left = lay.X(state::ColumnOf(state::LineText(n), t.chars));
  p.ClipRect(lay.text);
  p.SetForeColour(fg);
  p.PaintRect(MakeRect(left, base - (lay.ascent - 1), left + t.blockwd, base + lay.descent));
}

// A triangle pointing up, down, left or right, centred in `box`.
void DrawArrow(Platform::Painter& p, const Rect& box, bool vertical, bool forward, Colour c) {
  int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  Platform::Region shape;
  for (int i = 0; i < kArrowHalf; ++i) {
    // Row i of the triangle from its tip: 2i + 1 pixels wide.
    int along = forward ? kArrowHalf / 2 - i : i - kArrowHalf / 2;
    Rect r = vertical ? MakeRect(cx - i, cy + along, cx + i + 1, cy + along + 1)
                      : MakeRect(cx + along, cy - i, cx + along + 1, cy + i + 1);
    shape = shape.Union(Platform::Region(r));
  }
  p.SetForeColour(c);
  p.PaintRegion(shape);
}

void DrawBar(Platform::Painter& p, const state::Bar& bar, bool active) {
  const Rect& f = bar.frame;
  p.SetForeColour(active ? kTrack : Platform::kWhite);
  p.PaintRect(f);
  p.SetForeColour(kBarEdge);
  p.FrameRect(f);
  if (!active) return;
  auto part = [&](int32_t from, int32_t to) {
    return bar.vertical ? MakeRect(f.left, from, f.right, to) : MakeRect(from, f.top, to, f.bottom);
  };
  bool scrolls = bar.max > bar.min;
  Colour mark = scrolls ? kArrowMark : kDisabledMark;
  Rect back = part(bar.start, bar.start + state::kArrowSize);
  Rect forth = part(bar.end - state::kArrowSize, bar.end);
  for (const Rect& box : {back, forth}) {
    p.SetForeColour(kArrowBox);
    p.PaintRect(box);
    p.SetForeColour(kBarEdge);
    p.FrameRect(box);
  }
  DrawArrow(p, back, bar.vertical, false, mark);
  DrawArrow(p, forth, bar.vertical, true, mark);
  if (!scrolls) return;
  int32_t thumb = bar.ThumbStart();
  Rect box = part(thumb, thumb + state::kArrowSize);
  p.SetForeColour(kThumb);
  p.PaintRect(box);
  p.SetForeColour(kBarEdge);
  p.FrameRect(box);
}

// The size box in the bottom right corner, with a grip while active.
void DrawSizeBox(Platform::Painter& p, const Rect& all, bool active) {
  Rect box = MakeRect(all.right - state::kBarWidth, all.bottom - state::kBarWidth, all.right, all.bottom);
  p.SetForeColour(active ? kTrack : Platform::kWhite);
  p.PaintRect(box);
  p.SetForeColour(kBarEdge);
  p.FrameRect(MakeRect(box.left, box.top, box.right + 1, box.bottom + 1));
  if (!active) return;
  for (int i = 1; i <= kGripLines; ++i) {
    int d = 3 * i + 1;
    p.MoveTo(box.right - 2, box.bottom - 1 - d);
    p.LineTo(box.right - 1 - d, box.bottom - 2);
  }
}

constexpr const char* kSampleLines[] = {"Normal text.", "Selected text.", "", "Normal URL.", "Clicked URL."};
constexpr int kSelectedLine = 1, kFirstURLLine = 3, kClickedLine = 4;
constexpr Colour kSampleFrame = Platform::GrayColour(0x80);

}  // namespace

namespace state {

std::shared_ptr<const Platform::Image> DrawColourSample(const Platform::RGBColor& fgRGB, const Platform::RGBColor& bgRGB,
                                                        const Platform::RGBColor& linkRGB) {
  MeasureFontForDrawing();
  const auto& t = T();
  const int lineht = std::max<int>(1, t.lineht), charwidth = std::max<int>(1, t.charwidth);
  size_t longest = 0;
  for (const char* line : kSampleLines) longest = std::max(longest, std::string_view(line).size());
  const int width = int(longest) * charwidth + 2 * kTextInset;
  const int height = int(std::size(kSampleLines)) * lineht + 2 * kTextInset;
  auto img = std::make_shared<Platform::Image>(width, height, Platform::kScreenDepth);
  Platform::Painter p(img.get());
  const Colour fg = Platform::ToColour(fgRGB), link = Platform::ToColour(linkRGB);
  p.SetBackColour(Platform::ToColour(bgRGB));
  p.EraseRect(img->Bounds());
  p.TextFont(t.textfont);
  p.TextSize(t.textsize);
  p.TextMode(Platform::srcOr);
  for (int n = 0; n < int(std::size(kSampleLines)); ++n) {
    const std::string_view text = kSampleLines[n];
    if (text.empty()) continue;
    const int top = kTextInset + n * lineht, base = top + t.ascent;
    const Rect box = MakeRect(kTextInset, top, kTextInset + int(text.size()) * charwidth, top + lineht);
    if (n == kSelectedLine) {
      p.SetForeColour(kHighlight);
      p.PaintRect(MakeRect(0, top, width, top + lineht));
    }
    const bool url = n >= kFirstURLLine;
    p.SetForeColour(url ? link : fg);
    p.MoveTo(kTextInset, base);
    p.DrawText(text);
    if (url && t.underlinelinks) p.PaintRect(MakeRect(box.left, base + 1, box.right, base + 2));
    if (n == kClickedLine) p.InvertRect(box);
  }
  p.SetForeColour(kSampleFrame);
  p.FrameRect(img->Bounds());
  return img;
}

void DrawTerminal(Platform::Window& w) {
  MeasureFontForDrawing();
  const auto& t = T();
  Platform::Painter& p = w.port;
  Platform::Painter::State saved = p.Save();
  p.Reset();
  const Rect all = w.image.Bounds();
  const Colour fg = Platform::ToColour(t.fgcolor), bg = Platform::ToColour(t.bgcolor),
               link = Platform::ToColour(t.linkcolor);
  p.SetBackColour(bg);
  p.EraseRect(all);
  p.TextFont(t.textfont);
  p.TextSize(t.textsize);
  p.TextMode(Platform::srcOr);
  Layout lay{t.textrect.left - t.leftpixels + kTextInset, std::max<int>(1, t.charwidth),
             t.lineht, t.ascent, t.descent, t.textrect, t.topnum};
  // Fast display draws nothing until it ends.
  if (t.slowdisplay) {
    DrawLines(p, lay, fg, link);
    if (t.reading && View().caretShown) DrawCaret(p, lay, fg);
  }
  p.ClipRect(all);
  p.PenNormal();
  DrawBar(p, ScrollBarOf(true), t.barsActive);
  DrawBar(p, ScrollBarOf(false), t.barsActive);
  DrawSizeBox(p, all, t.barsActive);
  p.Restore(saved);
}

}  // namespace state

}  // namespace TermIO
