// The terminal's state, shared by the two sources of the TermIO module
// (TermIO.cpp: line store, window and typing; TermSelection.cpp:
// selection, links, clipboard and colours). Nothing outside TermIO
// includes this header.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Desktop.h"
#include "platform/Events.h"
#include "platform/MacRoman.h"
#include "platform/Types.h"
#include "platform/Windows.h"

namespace TermIO::state {

constexpr int16_t kBarWidth = 15;      // the scroll bars' strips
constexpr int16_t kTextInset = 4;      // left margin and top margin of the text
constexpr int16_t kMaxLeftPixels = 6000;
constexpr int16_t kHorizontalStep = 20;
constexpr int16_t kMaxLinks = 10;

struct Terminal {
  // Line store: completed lines, then the current line.
  std::vector<std::string> lines;
  std::string current;
  int32_t numlines = 0;  // completed lines
  int32_t chars = 0;     // characters on the current line

  // The view.
  int32_t topnum = 1;
  int32_t oldtopnum = 1;
  int32_t vislines = 1;
  int32_t leftpixels = 0;
  Platform::Rect winrect;   // content, global coordinates
  // The window is in its zoomed state: kept as a state, since a window
  // system may frame and place the window a few pixels off the zoom
  // rectangle.
  bool zoomed = false;
  Platform::Rect textrect;  // text area, local coordinates
  int32_t vValue = 1, vMax = 1;
  int32_t hValue = 0;
  bool barsActive = true;

  // Font.
  int16_t textfont = 4;
  int16_t textsize = 12;
  int16_t ascent = 12, descent = 3, leading = 0, lineht = 15, charwidth = 7, blockwd = 6;

  // Flags.
  bool slowdisplay = true;
  bool checklast = false;
  bool jumping = true;
  bool reading = false;
  bool showlinks = true;
  bool underlinelinks = true;
  bool active = true;

  // Selection.
  int32_t linebegin = 0, charbegin = 0, lineend = 0, charend = 0;
  bool hollowsel = false, fillselection = false;
  uint32_t lasttime = 0;
  Platform::Point lastpt{-1000, -1000};
  int32_t clickedLinkLine = 0, clickedLinkStart = 0, clickedLinkEnd = 0;

  // Colours.
  Platform::RGBColor fgcolor{0, 0, 0};
  Platform::RGBColor bgcolor{65535, 65535, 65535};
  Platform::RGBColor linkcolor{0, 32768, 4528};

  // Window states.
  Platform::Rect stdrect, userrect, growrect;
  int16_t deskwd = 0, deskht = 0;
  bool haveRect = false;  // the stored window rectangle exists
};

Terminal& T();

// A scroll bar: its rectangle (local coordinates), an arrow kArrowSize
// long at each end, between them the track with the thumb, also
// kArrowSize long, placed by the value.
constexpr int16_t kArrowSize = 16;
enum class BarPart { Up, Down, PageUp, PageDown, Thumb };
struct Bar {
  bool vertical = true;
  Platform::Rect frame;
  int32_t start = 0, end = 0;  // along the bar
  int32_t value = 0, min = 0, max = 0;
  int32_t TrackStart() const { return start + kArrowSize; }
  int32_t TrackLen() const { return std::max(1, end - start - 3 * kArrowSize); }
  // Where the thumb begins along the bar.
  int32_t ThumbStart() const;
  BarPart PartAt(int32_t pos) const;
  // The value the thumb takes when its middle is at pos.
  int32_t ValueAt(int32_t pos) const;
};
// The vertical or the horizontal bar as the window's size and the view
// set it.
Bar ScrollBarOf(bool vertical);

// Line n (1..numlines + 1) of the store.
const std::string& LineText(int32_t n);
// A line's characters each take one cell, whether one byte or a UTF-8
// sequence, but for the wide East Asian letters, which take two: the
// cell (column) of a byte offset, and the byte offset at which the
// character in a column starts (the line's size past its end).
inline int32_t ColumnOf(std::string_view s, int32_t offset) {
  return int32_t(Platform::CellCount(s, size_t(std::max(offset, 0))));
}
inline int32_t OffsetOfColumn(std::string_view s, int32_t column) {
  size_t i = 0;
  for (int32_t c = 0; i < s.size(); i += Platform::CharBytes(s, i)) {
    c += Platform::CharCells(s, i);
    if (c > column) break;
  }
  return int32_t(i);
}
// Width in pixels of the first k characters of a line.
int32_t TextWidth(int32_t k);
// The top line at which the current line is the last visible one.
int32_t EndTop();
// Bring the view to the end and redraw; set the vertical bar.
void ShowEnd();
// The scroll operations of the window.
void ScrollToLine(int32_t top);
void ScrollSideways(int32_t left);
// The window system moves windows where the user puts them, in the
// platform's model of the window: the terminal's rectangle takes the
// place the window now has.
void FollowWindowPlace();
// Convert a global point to the window's local coordinates.
Platform::Point LocalPoint(Platform::Point global);
// The text area without the scroll-bar strips (local coordinates).
Platform::Rect ContentArea();
// Follows the mouse while its button is held: false once it was released
// (with pt at the release point), true with pt at the mouse.
bool StillDown(Platform::Point& pt);
// Forgets the selection (the line store was cleared).
void NoSelection();
// Adjusts a selection that runs to the end of the current line after the
// last typed character was erased.
void SelectionLostLastChar();
// The colour items of the preferences.
void ReadColorPrefs();
// Draws the window's picture from the model into its image; the window's
// draw hook, so a frontend calls it before it shows the window.
// Takes the installed font's own metrics the first time the terminal is
// drawn, and lays the window out for them.
void MeasureFontForDrawing();
void DrawTerminal(Platform::Window& w);
// The colour dialog's sample of the colours: in the terminal's font and
// size on the background colour, "Normal text." in the text colour,
// "Selected text." over the selection's bar, "Normal URL." and "Clicked
// URL." in the link colour (underlined as links are), the latter shown as
// a clicked link; framed.
std::shared_ptr<const Platform::Image> DrawColourSample(const Platform::RGBColor& fg, const Platform::RGBColor& bg,
                                                        const Platform::RGBColor& link);

}  // namespace TermIO::state
