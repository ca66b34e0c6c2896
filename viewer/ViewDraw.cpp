// Drawing a part of the View window's page area from the interpreted page:
// the paper and what lies around it, then the page's font changes,
// characters, rules and specials in order, with its colours and links;
// and the control strip below the page area.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "platform/Fonts.h"
#include "platform/Windows.h"
#include "support/LowLevel.h"
#include "support/Pictures.h"
#include "support/Special.h"
#include "viewer/DVItoMac.h"
#include "viewer/ViewState.h"

namespace DVItoMac {

namespace {

// A page was drawn without a font or figure since TakeIncompletePages last
// asked.
bool incompleteDrawn = false;

using Platform::MakeRect;
using Platform::Rect;
using Special::SpecialRecord;

// Config::invisRGB is a marker, not a colour to paint with: callers test for it and then skip the
// drawing or erase to white instead.
bool Invisible(const Config::RGBColor& c) { return Config::EqualRGB(c, Config::invisRGB); }

// Fills a rectangle of the window in a colour, or erases it to white when
// the colour is invisible.
void FillOrErase(const ViewWindow& win, const Rect& r, const Config::RGBColor& c) {
  Platform::Painter& p = Port(win);
  if (Invisible(c)) {
    p.SetBackColour(Platform::kWhite);
    p.EraseRect(r);
  } else {
    // The foreground colour stays changed after the call, which is why DisplayPaper sets it back
    // to black on each way out that follows a fill.
    p.SetForeColour(Platform::ToColour(c));
    p.PaintRect(r);
  }
}

// The window rectangle of page pixels top..bottom, left..right (inclusive).
Rect ScreenRect(const ViewWindow& win, int32_t top, int32_t left, int32_t bottom, int32_t right) {
  // The 1 is added after the conversion, in window pixels, because the page edges are inclusive
  // and a Rect's right and bottom are not. A range that falls inside a single window pixel still
  // gives a rectangle one pixel wide.
  return MakeRect(ScreenH(win, left), ScreenV(win, top), ScreenH(win, right) + 1, ScreenV(win, bottom) + 1);
}

// Works in page pixels with inclusive edges: up to four strips around the sheet are filled first,
// then the part of the sheet inside the clip, then the edge line. The order matters, since at a
// coarse scale a strip and the sheet can share a window pixel and the later fill wins.
void DisplayPaper(View& view, const PageDrawing& draw, const DVIReader::PageEntry& page) {
  const ViewWindow& win = view.win;
  if (draw.clipbottom < draw.cliptop || draw.clipright < draw.clipleft) return;
  const Config::Paper& sheet = view.doc.dvi.paper;
  int32_t ptop = sheet.top, pleft = sheet.left;
  int32_t pbottom = sheet.bottom, pright = sheet.right;
  // No part of the sheet is in the clip, so the whole clip is outside and the strips below, which
  // assume an overlap, are skipped.
  if (draw.clipbottom < ptop || draw.cliptop > pbottom || draw.clipright < pleft || draw.clipleft > pright) {
    FillOrErase(win, ScreenRect(win, draw.cliptop, draw.clipleft, draw.clipbottom, draw.clipright), Config::outsideColor);
    Port(win).SetForeColour(Platform::kBlack);
    return;
  }
  // With cliptop 0 and the sheet's top at 50, rows 0 to 49 are filled over the full width of the
  // clip. The left and right strips run the full height, so corners are simply filled twice.
  if (ptop >= draw.cliptop) FillOrErase(win, ScreenRect(win, draw.cliptop, draw.clipleft, ptop - 1, draw.clipright), Config::outsideColor);
  if (pbottom <= draw.clipbottom)
    FillOrErase(win, ScreenRect(win, pbottom + 1, draw.clipleft, draw.clipbottom, draw.clipright), Config::outsideColor);
  if (pleft >= draw.clipleft) FillOrErase(win, ScreenRect(win, draw.cliptop, draw.clipleft, draw.clipbottom, pleft - 1), Config::outsideColor);
  if (pright <= draw.clipright)
    FillOrErase(win, ScreenRect(win, draw.cliptop, pright + 1, draw.clipbottom, draw.clipright), Config::outsideColor);
  bool edges = !Invisible(Config::paperColor);
  Rect paper = ScreenRect(win, ptop, pleft, pbottom, pright);
  // Leaves the outermost window pixels of the sheet to the edge line that is drawn last; without
  // an edge the background reaches all the way out.
  if (edges) paper = Platform::InsetRect(paper, 1, 1);
  Rect clip = ScreenRect(win, draw.cliptop, draw.clipleft, draw.clipbottom, draw.clipright);
  Rect inside;
  // Only the part of the sheet that is also in the clip is painted; when the two do not meet,
  // nothing is.
  if (Platform::SectRect(paper, clip, inside)) {
    if (Config::EqualRGB(page.bgcolor, Config::whiteRGB)) {
      Port(win).SetBackColour(Platform::kWhite);
      Port(win).EraseRect(inside);
    } else {
      Port(win).SetForeColour(Platform::ToColour(page.bgcolor));
      Port(win).PaintRect(inside);
    }
  }
  if (edges) {
    Platform::Painter& p = Port(win);
    p.SetForeColour(Platform::ToColour(Config::paperColor));
    Rect outer = ScreenRect(win, ptop, pleft, pbottom, pright);
    // Frames the whole sheet, not just the visible part, so no false edge appears where the clip
    // cuts it. The clip that DisplayPage sets keeps the line inside the area being redrawn.
    p.FrameRect(outer);
  }
  Port(win).SetForeColour(Platform::kBlack);
}

// Page pixels to window pixels, rounded down also left of or above the
// window.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A rule's thickness in window pixels: its page pixels scaled and rounded,
// at least one, so that rules of equal thickness draw equally thick
// wherever they fall on the window's pixel grid.
int64_t RuleWindowPixels(int64_t pagepixels, int32_t scale) {
  // Adding half the scale before dividing rounds to nearest: at scale 4 a rule of 5 page pixels
  // gives 7 / 4 = 1, one of 6 gives 8 / 4 = 2, and one of 1 gives 0, which is raised to 1.
  return std::max<int64_t>(1, (pagepixels + scale / 2) / scale);
}

// Paints in the painter's current foreground colour, so whatever ran before must have left
// draw.currRGB set there.
void DisplayRule(const ViewWindow& v, const PageDrawing& draw, const DVIReader::RuleNode& r) {
  // The node gives the bottom left corner, with vv and hh themselves covered. A rule with vv 100
  // and ht 3 therefore covers rows 98 to 100.
  int32_t top = r.vv + 1 - r.ht, right = r.hh + r.wd - 1;
  if (r.vv < draw.cliptop || r.hh > draw.clipright || top > draw.clipbottom || right < draw.clipleft) return;
  // The rule stands on its bottom left corner's window pixel and reaches
  // right and up by its thickness in window pixels.
  const int32_t s = v.scalefactor;
  // Plain division would round toward zero and shift rules that start left of the window: 5 page
  // pixels left of it at scale 4 must give window pixel -2, not -1.
  const int64_t left = FloorDiv(int64_t(r.hh) - v.windowleft, s);
  // The added 1 makes the bottom edge exclusive, as PaintRect's rectangle wants it, so the row
  // that holds vv is painted.
  const int64_t bottom = FloorDiv(int64_t(r.vv) - v.windowtop, s) + 1;
  const int64_t width = RuleWindowPixels(r.wd, s), height = RuleWindowPixels(r.ht, s);
  // Only the part in the window is painted.
  const int64_t wl = 0, wt = 0, wr = ScreenH(v, v.windowright) + 1, wb = ScreenV(v, v.windowbottom) + 1;
  // Position and thickness were settled before this cut, so a rule partly out of the window keeps
  // the same pixels as it scrolls. Cutting in 64 bits also bounds the values before they are
  // narrowed to int.
  const int64_t l = std::max(left, wl), t = std::max(bottom - height, wt);
  const int64_t rr = std::min(left + width, wr), b = std::min(bottom, wb);
  if (l >= rr || t >= b) return;
  Port(v).PaintRect(MakeRect(int(l), int(t), int(rr), int(b)));
}

// Draws a dot of 3 by 3 window pixels centred on the special's place.
void DrawSpecialMarker(const ViewWindow& win, const PageDrawing& draw, const Config::RGBColor& c, int32_t h, int32_t v) {
  if (Invisible(c)) return;
  int32_t s = win.scalefactor;
  // The clip is widened by s, one window pixel, on every side because the dot reaches one window
  // pixel beyond its centre. Otherwise a redraw of the neighbouring area would lose part of it.
  if (h < draw.clipleft - s || h > draw.clipright + s || v < draw.cliptop - s || v > draw.clipbottom + s) return;
  int x = ScreenH(win, h) - 1, y = ScreenV(win, v) - 1;
  Port(win).SetForeColour(Platform::ToColour(c));
  Port(win).PaintOval(MakeRect(x, y, x + 3, y + 3));
  // Characters and rules that follow do not set their colour themselves, so the page's current one
  // has to be put back.
  Port(win).SetForeColour(Platform::ToColour(draw.currRGB));
}

// Saves the current colour without changing it; the caller sets the new one afterwards. When the
// stack is full nothing is saved.
void PushColour(View& view, PageDrawing& draw) {
  if (view.doc.dvi.colorlevel < DVIReader::kColorStackSize)
    view.doc.dvi.colorstack[size_t(view.doc.dvi.colorlevel++)] = draw.currRGB;
}

// Goes through SetColour so that the painter and draw.currRGB change together. On an empty stack
// the current colour stays.
void PopColour(View& view, PageDrawing& draw) {
  if (view.doc.dvi.colorlevel > 0) SetColour(view.win, draw, view.doc.dvi.colorstack[size_t(--view.doc.dvi.colorlevel)]);
}

// Takes page pixels with inclusive edges, so sharing a single row or column with the clip counts
// as meeting it.
bool MeetsClip(const PageDrawing& draw, int32_t top, int32_t left, int32_t bottom, int32_t right) {
  return top <= draw.clipbottom && left <= draw.clipright && bottom >= draw.cliptop && right >= draw.clipleft;
}

// Draws a line one window pixel high at any scale, from page column `from` to `to`, both included.
void HLine(const ViewWindow& win, int32_t row, int32_t from, int32_t to) {
  int y = ScreenV(win, row);
  Port(win).PaintRect(MakeRect(ScreenH(win, from), y, ScreenH(win, to) + 1, y + 1));
}

// Underlines a link from its anchor to its end, one segment a line.
void UnderlineLink(View& view, PageDrawing& draw, const SpecialRecord& s, int32_t index) {
  const SpecialRecord& end = *s.partner;
  int32_t d = s.linkht;
  // The end tag stands less than three quarters of the link's height below its start, so the link
  // is on one line and a single stroke does.
  if (end.vv < s.vv + 3 * d / 4) {
    HLine(view.win, s.linkbottom, s.linkleft, s.linkright);
    return;
  }
  // The link wraps, so the display list is walked from the entry after the anchor. `start`, `line`
  // and `segend` describe the stroke being gathered, which is drawn once a character on a lower
  // line or the end tag turns up.
  int32_t start = s.hh, line = s.linktop + d, segend = s.linkright;
  // A local copy follows the font changes passed on the way. The walk runs ahead of DisplayPage's
  // own loop, so draw.thisfontinfo must stay as it is.
  const DVIReader::DVIFontRecord* font = draw.thisfontinfo;
  for (int32_t i = index + 1; i < view.doc.dvi.cmdcount; ++i) {
    const DVIReader::DVIListEntry& e = view.doc.dvi.dvilist[size_t(i)];
    if (e.kind == DVIReader::kFontChange) {
      font = static_cast<const DVIReader::DVIFontRecord*>(e.item);
    } else if (e.kind == DVIReader::kChar && font != nullptr && font->pixeltable) {
      const auto* c = static_cast<const DVIReader::CharNode*>(e.item);
      // A drop of less than three quarters of the height is taken for a subscript or the like, not
      // a new line. With d 40 and linktop 100, `line` is 140: a character at vv 165 continues the
      // stroke, while one at 190 ends it and starts another at 190 + 10 = 200.
      if (c->vv < line + 3 * d / 4) {
        // The stroke so far ends where this character's advance does, which needs the width from
        // the font in force at this point of the list.
        segend = c->hh + (*font->pixeltable)[c->code].advance;
      } else {
        HLine(view.win, line, start, segend);
        start = c->hh;
        line = c->vv + d / 4;
        segend = s.linkright;
      }
    } else if (e.kind == DVIReader::kSpecial && e.item == &end) {
      HLine(view.win, s.linkbottom, start, end.hh);
      return;
    }
  }
}

// Draws the picture or, for an EPSF figure of known size that could not be drawn, a framed box
// with its file name.
void DrawPicture(const ViewWindow& win, const PageDrawing& draw, const SpecialRecord& s) {
  if (!MeetsClip(draw, s.pictop, s.picleft, s.picbottom, s.picright)) return;
  Rect r = MakeRect(ScreenH(win, s.picleft), ScreenV(win, s.pictop) + 1, ScreenH(win, s.picright) + 1,
                    ScreenV(win, s.picbottom) + 1);
  Platform::Painter& p = Port(win);
  // Tells by its result whether the picture was drawn; the placeholder below is only for the case
  // where it was not.
  if (Pictures::DrawPicture(p, s, r, draw.cbmode)) return;
  if (s.kind != Special::kEPSF || s.nosize || Invisible(Config::nopictColor)) return;
  // The label changes font, size, face, mode and colour. All must be back before the next
  // character or rule is drawn.
  Platform::Painter::State saved = p.Save();
  p.SetForeColour(Platform::ToColour(Config::nopictColor));
  p.FrameRect(r);
  p.TextFont(Platform::GetFNum("Geneva"));
  p.TextSize(9);
  p.TextFace(0);
  p.TextMode(Platform::srcOr);
  p.MoveTo(r.left + 5, r.bottom - 5);
  p.DrawText(s.filename + " (no picture)");
  p.Restore(saved);
}

// Handles one special in list order, then marks its place. `index` is its position in the display
// list, from which UnderlineLink goes on.
void DrawSpecial(View& view, PageDrawing& draw, const SpecialRecord& s, int32_t index) {
  Config::RGBColor marker = Config::ospecColor;
  switch (s.kind) {
    case Special::kPSFile:
    case Special::kEPSF:
    case Special::kPICT:
    case Special::kMacPaint:
      DrawPicture(view.win, draw, s);
      // The marker is drawn after the switch, so it lies on top of the picture.
      marker = Config::gspecColor;
      break;
    case Special::kHtml:
      if (s.subkind == Special::kHref && s.partner != nullptr &&
          MeetsClip(draw, s.linktop, s.linkleft, s.linkbottom, s.linkright)) {
        // The link colour is stacked like a colour command, so the text in the link needs no
        // special treatment and the end tag brings the old colour back.
        if (!Invisible(Config::linkColor) && view.doc.dvi.colorlevel <= DVIReader::kColorStackSize - 1) {
          PushColour(view, draw);
          SetColour(view.win, draw, Config::linkColor);
        }
        // Comes after the colour change so that the line is drawn in the link's colour, or in the
        // text's colour when link colouring is off.
        if (Config::underlinelinks) UnderlineLink(view, draw, s, index);
      } else if (s.subkind == Special::kEndTag && s.partner != nullptr &&
                 s.partner->subkind == Special::kHref && !Invisible(Config::linkColor) &&
                 MeetsClip(draw, s.partner->linktop, s.partner->linkleft, s.partner->linkbottom,
                           s.partner->linkright) &&
                 view.doc.dvi.colorlevel > 0) {
        PopColour(view, draw);
      }
      break;
    case Special::kColor:
      if (s.subkind == Special::kPush) {
        if (view.doc.dvi.colorlevel < DVIReader::kColorStackSize) {
          PushColour(view, draw);
          SetColour(view.win, draw, s.colour);
        }
      } else if (s.subkind == Special::kPop) {
        PopColour(view, draw);
      } else {
        // A colour command that is neither push nor pop starts afresh: it drops every saved
        // colour, including one saved by a link.
        view.doc.dvi.colorlevel = 0;
        SetColour(view.win, draw, s.colour);
      }
      break;
    case Special::kSource:
      marker = Config::sspecColor;
      break;
    default:
      break;
  }
  DrawSpecialMarker(view.win, draw, marker, s.hh, s.vv);
}

// A strip button: 15 x 13 pixels, one string a row, '#' for ink. The rows
// are characters rather than pointers to them, so that the table needs no
// relocation when the program is loaded and stays in read-only pages.
using ButtonImage = std::array<std::array<char, 16>, 13>;
// The index of a button is shared by this table, ViewWindow's `buttons` and the `disabled` list in
// DrawControlStrip, so all three must keep the same order. Each row is 15 characters and the
// terminating null, which fills the 16.
constexpr ButtonImage kButtonImages[kButtons] = {
    // default view: a page
    ButtonImage{{{"               "}, {"   ########    "}, {"   #      ##   "}, {"   #      # #  "},
                  {"   #      #### "}, {"   #         # "}, {"   #  ###    # "}, {"   #         # "},
                  {"   #  #####  # "}, {"   #         # "}, {"   #  ####   # "}, {"   #         # "},
                  {"   ########### "}}},
    // first page
    ButtonImage{{{"               "}, {"  ##       #   "}, {"  ##      ##   "}, {"  ##     ###   "},
                  {"  ##    ####   "}, {"  ##   #####   "}, {"  ##  ######   "}, {"  ##   #####   "},
                  {"  ##    ####   "}, {"  ##     ###   "}, {"  ##      ##   "}, {"  ##       #   "},
                  {"               "}}},
    // previous page
    ButtonImage{{{"               "}, {"         #     "}, {"        ##     "}, {"       ###     "},
                  {"      ####     "}, {"     #####     "}, {"    ######     "}, {"     #####     "},
                  {"      ####     "}, {"       ###     "}, {"        ##     "}, {"         #     "},
                  {"               "}}},
    // next page
    ButtonImage{{{"               "}, {"     #         "}, {"     ##        "}, {"     ###       "},
                  {"     ####      "}, {"     #####     "}, {"     ######    "}, {"     #####     "},
                  {"     ####      "}, {"     ###       "}, {"     ##        "}, {"     #         "},
                  {"               "}}},
    // last page
    ButtonImage{{{"               "}, {"   #       ##  "}, {"   ##      ##  "}, {"   ###     ##  "},
                  {"   ####    ##  "}, {"   #####   ##  "}, {"   ######  ##  "}, {"   #####   ##  "},
                  {"   ####    ##  "}, {"   ###     ##  "}, {"   ##      ##  "}, {"   #       ##  "},
                  {"               "}}},
    // go to page
    ButtonImage{{{"               "}, {"  ##########   "}, {"  #        #   "}, {"  #  ####  #   "},
                  {"  #  #  #  #   "}, {"  #     #  #   "}, {"  #    #   #   "}, {"  #   #    #   "},
                  {"  #        #   "}, {"  #   #    #   "}, {"  #        #   "}, {"  ##########   "},
                  {"               "}}},
    // back link
    ButtonImage{{{"               "}, {"               "}, {"     #         "}, {"    ##         "},
                  {"   ##########  "}, {"  ###########  "}, {"   ##########  "}, {"    ##         "},
                  {"     #         "}, {"               "}, {"               "}, {"               "},
                  {"               "}}},
    // forward link
    ButtonImage{{{"               "}, {"               "}, {"         #     "}, {"         ##    "},
                  {"  ##########   "}, {"  ###########  "}, {"  ##########   "}, {"         ##    "},
                  {"         #     "}, {"               "}, {"               "}, {"               "},
                  {"               "}}},
    // page up
    ButtonImage{{{"               "}, {"       #       "}, {"      ###      "}, {"     #####     "},
                  {"    #######    "}, {"   #########   "}, {"               "}, {"       #       "},
                  {"      ###      "}, {"     #####     "}, {"    #######    "}, {"   #########   "},
                  {"               "}}},
    // up
    ButtonImage{{{"               "}, {"               "}, {"       #       "}, {"      ###      "},
                  {"     #####     "}, {"    #######    "}, {"   #########   "}, {"  ###########  "},
                  {"               "}, {"               "}, {"               "}, {"               "},
                  {"               "}}},
    // down
    ButtonImage{{{"               "}, {"               "}, {"               "}, {"               "},
                  {"  ###########  "}, {"   #########   "}, {"    #######    "}, {"     #####     "},
                  {"      ###      "}, {"       #       "}, {"               "}, {"               "},
                  {"               "}}},
    // page down
    ButtonImage{{{"               "}, {"   #########   "}, {"    #######    "}, {"     #####     "},
                  {"      ###      "}, {"       #       "}, {"               "}, {"   #########   "},
                  {"    #######    "}, {"     #####     "}, {"      ###      "}, {"       #       "},
                  {"               "}}},
    // page information
    ButtonImage{{{"               "}, {"      ###      "}, {"      ###      "}, {"               "},
                  {"     ####      "}, {"      ###      "}, {"      ###      "}, {"      ###      "},
                  {"      ###      "}, {"      ###      "}, {"     #####     "}, {"               "},
                  {"               "}}},
};

const Platform::Image& ButtonBits(int i) {
  // Made at the first use, on the heap: as a static array of images they
  // took a kilobyte of the program's initialised data, which every start
  // maps though only the viewer draws them.
  using Images = std::array<Platform::Image, kButtons>;
  // The initialiser runs once, at the first call. The array is never freed, so references handed
  // out stay good until the program ends.
  static const Images& images = []() -> const Images& {
    auto* made = new Images;
    for (int b = 0; b < kButtons; ++b) {
      Platform::Image& image = (*made)[size_t(b)];
      image = Platform::Image(15, 13, 1);
      for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 15; ++x)
          if (kButtonImages[b][size_t(y)][x] == '#') image.Set(x, y, Platform::kBlack);
    }
    return *made;
  }();
  return images[size_t(i)];
}

const Platform::Colour kLightGray = Platform::MakeColour(156, 156, 156);

// Draws button i with a gray line at its left edge. The top row of its rectangle is left alone.
void DrawBits(const ViewWindow& win, int i, bool disabled) {
  Platform::Painter& p = Port(win);
  const Rect& r = win.buttons[i];
  p.SetForeColour(kLightGray);
  p.PaintRect(MakeRect(r.left, r.top + 1, r.left + 1, r.bottom));
  p.SetBackColour(Platform::kWhite);
  p.EraseRect(MakeRect(r.left + 1, r.top + 1, r.right, r.bottom));
  const Platform::Image& bits = ButtonBits(i);
  // The image has one bit a pixel and carries no colour of its own, so the ink's colour is chosen
  // here, before the copy.
  p.SetForeColour(disabled ? kLightGray : Platform::kBlack);
  // The target is exactly 15 by 13, the size of the image, so the pixels are copied without
  // scaling.
  p.CopyBits(bits, bits.Bounds(), MakeRect(r.left + 1, r.top + 1, r.left + 16, r.top + 14),
             Platform::srcCopy);
  p.SetForeColour(Platform::kBlack);
}

}  // namespace

// The one place where the page's colour changes: it keeps draw.currRGB and the painter in step,
// and code that borrows the foreground colour restores it from draw.currRGB.
void SetColour(ViewWindow& win, PageDrawing& draw, const Config::RGBColor& c) {
  draw.currRGB = c;
  Port(win).SetForeColour(Platform::ToColour(c));
  draw.cbmode = Platform::srcOr;
}

void PageDrawnIncomplete() { incompleteDrawn = true; }

// Reading the flag also clears it, so several incomplete drawings between two calls are reported
// once.
bool TakeIncompletePages() { return std::exchange(incompleteDrawn, false); }

// Redraws the window rectangle `rect`: paper first, then the page's display list in order, so that
// later items cover earlier ones. The colour state is rebuilt from the previous page on each call,
// because drawing itself pushes and pops on the document's stack.
void DisplayPage(View& view, const Rect& rect) {
  ViewWindow& v = view.win;
  PageDrawing draw;
  // Turns window pixels into page pixels: with windowleft 100 and scale 4, window column 10 is
  // page column 140.
  draw.clipleft = v.windowleft + v.scalefactor * rect.left;
  draw.cliptop = v.windowtop + v.scalefactor * rect.top;
  draw.clipright = v.windowleft + v.scalefactor * rect.right;
  draw.clipbottom = v.windowtop + v.scalefactor * rect.bottom;
  v.viewempty = true;
  view.updatingview = true;
  Platform::Painter& p = Port(view.win);
  p.ClipRect(rect);
  int16_t page = view.doc.dvi.currDVIpage;
  // Pages count from 1 and the table from 0. With no valid page, only the clip and the flags are
  // touched.
  if (page >= 1 && page <= view.doc.dvi.dvipages) {
    DVIReader::PageEntry& entry = view.doc.dvi.pagetable[size_t(page - 1)];
    DisplayPaper(view, draw, entry);
    if (DVIReader::FiguresLeftOut(view.doc.dvi)) PageDrawnIncomplete();
    // Skips the list when the box around everything on the page misses the clip; the paper has
    // been drawn by then.
    if (!view.doc.dvi.pageempty && view.doc.dvi.minhp <= draw.clipright && view.doc.dvi.minvp <= draw.clipbottom &&
        view.doc.dvi.maxhp >= draw.clipleft && view.doc.dvi.maxvp >= draw.cliptop) {
      Platform::Painter::State saved = p.Save();
      // Clears what an earlier interrupted drawing may have left, or the loop below would stop
      // before its first entry.
      LowLevel::nextcheck = 0;
      LowLevel::interrupted = false;
      draw.absentfont = false;
      // Forgets the last word and the font caches of an earlier drawing, so the first character is
      // placed on its own.
      StartCharRuns(draw);
      StartGlyphInk(view.win, draw, rect);
      if (page == 1) {
        view.doc.dvi.colorlevel = 0;
        SetColour(view.win, draw, Config::blackRGB);
      } else {
        const DVIReader::PageEntry& prev = view.doc.dvi.pagetable[size_t(page - 2)];
        // A page starts with the colours that the page before it ended with, saved in that page's
        // entry. Page 2 reads entry 0; page 1 has no predecessor and starts with black and an
        // empty stack.
        view.doc.dvi.colorlevel = prev.savedlevel;
        std::copy(prev.savedcolors.begin(), prev.savedcolors.end(), view.doc.dvi.colorstack.begin());
        SetColour(view.win, draw, prev.fgcolor);
      }
      for (int32_t i = 0; i < view.doc.dvi.cmdcount && !LowLevel::interrupted; ++i) {
        const DVIReader::DVIListEntry& e = view.doc.dvi.dvilist[size_t(i)];
        // Halftone glyphs only gather ink, which must reach the window before anything else is
        // drawn over it or a special changes the colour. Font changes draw nothing and PK
        // characters may add to the same ink, so neither forces it out.
        if (e.kind != DVIReader::kFontChange && !(e.kind == DVIReader::kChar && draw.pkfont)) LayGlyphInk(view.win, draw);
        switch (e.kind) {
          case DVIReader::kFontChange:
            // The list holds const pointers, but BitmapChar loads glyphs into the font's pixel
            // table when they are first needed, so the record has to be writable.
            draw.thisfontinfo = static_cast<DVIReader::DVIFontRecord*>(const_cast<void*>(e.item));
            SetFont(view, draw);
            break;
          case DVIReader::kChar:
            draw.thischar = static_cast<const DVIReader::CharNode*>(e.item);
            // Has to run before either drawing routine: MacChar reads the column it computes and
            // BitmapChar the start of the word it keeps.
            PlaceChar(view, draw);
            if (draw.pkfont) BitmapChar(view, draw);
            else MacChar(view, draw);
            break;
          case DVIReader::kRule:
            DisplayRule(view.win, draw, *static_cast<const DVIReader::RuleNode*>(e.item));
            break;
          case DVIReader::kSpecial:
            DrawSpecial(view, draw, *static_cast<const SpecialRecord*>(e.item), i);
            break;
        }
      }
      // Lays the ink of halftones at the end of the list, after which no other entry would do it.
      // It has to come before the colour goes back to black.
      LayGlyphInk(view.win, draw);
      SetColour(view.win, draw, Config::blackRGB);
      // BitmapChar opens the font file only when a glyph is missing, and SetFont closes it at the
      // next font change; this closes the last one.
      draw.pkfile.Close();
      p.Restore(saved);
    }
  }
  // The clip was narrowed before the state was saved, and also when no page is drawn, so Restore
  // cannot be relied on to open it.
  p.SetClip(Platform::Painter::WideOpen());
  view.updatingview = false;
  v.viewempty = false;
}

void DrawControlStrip(View& view) {
  ViewWindow& v = view.win;
  Platform::Painter& p = Port(view.win);
  // A window behind another keeps its strip, dimmed: every button is
  // shown greyed and the pointer's place is left empty.
  const bool dimmed = !v.active;
  if (dimmed) {
    const Rect& box = v.cursrect;
    p.SetBackColour(Platform::kWhite);
    p.EraseRect(MakeRect(box.left, box.top + 1, box.right, box.bottom));
  }
  const Rect& pr = v.percrect;
  p.SetForeColour(kLightGray);
  p.PaintRect(MakeRect(pr.left, pr.top + 1, pr.left + 1, pr.bottom));
  p.SetBackColour(Platform::kWhite);
  p.EraseRect(MakeRect(pr.left + 1, pr.top + 1, pr.right, pr.bottom));
  // Adding 0.5 before the cut to an integer rounds to nearest: 2 over 3 gives 66.67, shown as 67%.
  std::string percent = std::to_string(int32_t(double(v.actualscale) / v.scalefactor * 100 + 0.5)) + "%";
  p.SetForeColour(dimmed ? kLightGray : Platform::kBlack);
  p.TextFont(Platform::GetFNum("Geneva"));
  p.TextSize(9);
  p.TextFace(Platform::kBold);
  p.TextMode(Platform::srcOr);
  int w = p.TextWidth(percent);
  // Centres the text: in a box 40 wide, a text of 24 starts 8 pixels in. The width must be
  // measured after font, size and face are set.
  p.MoveTo(pr.left + (pr.right - pr.left - w) / 2, pr.bottom - 4);
  p.DrawText(percent);
  int16_t page = view.doc.dvi.currDVIpage, last = view.doc.dvi.dvipages;
  bool first = page <= 1, lastpage = page >= last;
  // At the largest scale or beyond, the view counts as being at both top and bottom, whatever
  // windowtop says.
  bool atTop = v.windowtop <= v.mintop || v.scalefactor >= v.maxscale;
  bool atBottom = v.windowtop >= v.maxtop || v.scalefactor >= v.maxscale;
  // In the order of kButtonImages. The upward buttons go gray only at the top of the first page
  // and the downward ones at the bottom of the last; page information is never gray in an active
  // window.
  bool disabled[kButtons] = {AtDefaultView(view), first, first, lastpage, lastpage, last <= 1,
                             view.doc.backlevel == 0, view.doc.backlevel >= view.doc.forwardlevel, first && atTop,
                             first && atTop, lastpage && atBottom, lastpage && atBottom, false};
  for (int i = 0; i < kButtons; ++i) DrawBits(view.win, i, dimmed || disabled[i]);
  p.SetForeColour(kLightGray);
  // Drawn after the buttons and boxes, which all start one row lower and leave this row free for
  // the line along the top.
  p.PaintRect(MakeRect(v.clickrect.left, v.clickrect.top, v.clickrect.right - 1, v.clickrect.top + 1));
  p.SetForeColour(Platform::kBlack);
  v.updaterects = false;
}

}  // namespace DVItoMac
