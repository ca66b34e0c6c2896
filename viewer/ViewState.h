// The state of a viewed document: the session (View) that the View
// window's life cycle, links and magnifier (one module, DVItoMac, in
// several source files) are handed by reference, made of its window, its
// document and its glyph caches; the state of one drawing of the page;
// and the View window's settings that outlive a document.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/Fonts.h"
#include "platform/Painter.h"
#include "platform/Region.h"
#include "platform/Types.h"
#include "support/Config.h"
#include "support/Encoding.h"
#include "support/RunSwitches.h"
#include "support/Special.h"
#include "viewer/DVIReader.h"
#include "viewer/DVItoMac.h"
#include "viewer/FontReader.h"
#include "viewer/GlyphShapes.h"
#include "viewer/OutlineFonts.h"
#include "viewer/ScreenFonts.h"

namespace DVItoMac {

// The height of the control strip and the width of the vertical scroll bar.
constexpr int kBarSize = 15;
constexpr int kStripWidth = 371;
constexpr int kCursorBoxWidth = 100;
constexpr int kPercentBoxWidth = 50;
constexpr int kButtonWidth = 17;
constexpr int kButtons = 13;
enum Button { kDefault, kFirst, kBack, kNext, kLast, kGoto, kBackLink, kForwardLink, kPageUp,
              kUp, kDown, kPageDown, kInfo };

constexpr int32_t kNoPoint = 2147483647;

// One place of the link history: a file, a page and the view of it.
struct LinkStackEntry {
  std::string name;
  int16_t vol = 0;
  int32_t dir = 0;
  int32_t page = 0, scale = 0, top = 0, left = 0;
};
constexpr int kLinkLevels = 50;

// The View window's settings, kept from one document to the next and in
// the preferences: darkness, clicks, prescanning, the last place shown
// (restored on request), the default view and the window's rectangles.
struct ViewSettings {
  bool oldclicks = false, prescan = false;
  int16_t oldarkness = 2, pkdarkness = 1;
  int32_t oldDVIpage = 0, oldscale = 0, oldtop = 0, oldleft = 0, oldres = 0;
  int32_t defscale = 4, deftop = -300, defleft = -300, defres = 300, defhoff = 0, defvoff = 0;
  Platform::Rect stdrect, userrect, scrnrect;
  // No saved rectangle: the window opens sized to the page.
  bool fitpage = true;
  // Closed maximised: it opens maximised, restoring to userrect.
  bool maximised = false;
  int32_t deskwd = 0, deskht = 0;  // the desktop's size last seen
};
extern ViewSettings settings;

// The word being placed: its first character's page and window columns,
// and the character placed last.
struct CharRun {
  const DVIReader::DVIFontRecord* font = nullptr;  // nullptr: no word
  int32_t starthh = 0, startx = 0;
  int32_t hh = 0, vv = 0, advance = 0;
};

// The ink of a page's halftone glyphs (a proof sheet's gray) at a reduced
// view, gathered in window pixels before it is laid on the window: glyphs
// that share a window pixel add their ink there, as their page pixels add
// up on the printed page, where laying each one over the other would lose
// some of it (a light seam wherever the gray's squares meet between
// pixels).
struct GlyphInk {
  Platform::Image image;   // 8-bit gray over `area`: 255 no ink, 0 full ink
  Platform::Rect area{};   // the window rectangle being drawn
  Platform::Rect dirty{};  // the part holding ink; empty when none waits
};

// A scroll bar of the window: its values in scroll units.
struct Bar {
  bool vertical = true;
  int32_t minimum = 1, maximum = 1, value = 1, page = 1;
};

// The View window: its parts (page area, control strip and its boxes and
// buttons, scroll bars) and the part of the page it shows, at which scale
// and within which limits.
struct ViewWindow {
  Platform::WindowID id = 0;
  Bar vBar{true}, hBar{false};
  Platform::Rect viewrect, clickrect, cursrect, percrect;
  Platform::Rect buttons[kButtons];
  int32_t scalefactor = 1, actualscale = 1, maxscale = 1, border = 75, scrollfactor = 20;
  int32_t windowtop = 0, windowleft = 0, windowht = 0, windowwd = 0;
  int32_t windowbottom = 0, windowright = 0;
  int32_t mintop = 0, minleft = 0, maxtop = 0, maxleft = 0;
  // The last partial scroll steps, and a scroll bar's value while its
  // thumb is dragged.
  int32_t savev = 0, saveh = 0, prevscrollval = 0;
  bool updaterects = false, viewempty = true;
  // The window is the front one: its scroll bars, grow box and control
  // strip are drawn only then (an inactive window shows them empty).
  bool active = true;
  bool neargotorect = false;  // the go-to-page button stays lit (its dialog is open)
  // The page point under the mouse and the one last shown in the position
  // box (kNoPoint: none).
  int32_t currh = 0, currv = 0, lasth = kNoPoint, lastv = kNoPoint;
  // The highlighted shape of the link being clicked, in window pixels.
  Platform::Region linkRgn;
};

// The document shown: the DVI file's name, folder and stamp, its reader,
// the link history and a link target waiting for its file.
struct ViewDocument {
  std::string name;
  int16_t vol = 0;
  int32_t dir = 0;
  // The DVI file's stamp when it was read.
  DVIStamp stamp;
  DVIReader::Reader dvi;
  // The link history and its levels.
  std::array<LinkStackEntry, kLinkLevels + 1> linkstack;
  int16_t backlevel = 0, forwardlevel = 0;
  // The file is being opened by a link or the history, which goes on
  // with the levels it has (a file opened otherwise starts a history).
  bool keephistory = false;
  // A link into another file waits for that file to be opened.
  std::string newtarget;
};

// The drawing of a part of the page: made for each drawing and dropped
// after it. The page rectangle drawn, the colour, the font and character
// being drawn and the word they belong to, the halftone ink gathered.
struct PageDrawing {
  int32_t cliptop = 0, clipleft = 0, clipbottom = 0, clipright = 0;
  Config::RGBColor currRGB{};
  int16_t cbmode = Platform::srcOr;
  DVIReader::DVIFontRecord* thisfontinfo = nullptr;
  const DVIReader::CharNode* thischar = nullptr;
  int32_t charx = 0;  // the window column of thischar's reference point
  bool pkfont = false, absentfont = false;
  // The PK file whose glyphs the page is drawn from, while one is open.
  FontReader::FontFile pkfile;
  // The outline font being drawn: its screen font and size (with its
  // cached glyphs, if any), its encoding and glyph shapes; or the font
  // drawn by glyph name as it prints, at its exact size in window pixels.
  ScreenFonts::GlyphStrip* currglyph = nullptr;
  ScreenFonts::ScreenFont currfont;
  int16_t currsize = 1;
  uint8_t currface = 0;
  const Encoding::EncodingEntry* currencptr = nullptr;
  const GlyphShapes::Table* currshapes = nullptr;
  const OutlineFonts::PrintedFont* currprinted = nullptr;
  double currexact = 1;
  CharRun run;
  GlyphInk ink;
};

// One viewed document in its window: the window, the document, the page
// moves under way and the glyphs cached for drawing. Made by whoever opens
// the View window, and kept while that window shows a document; its window
// and file are closed by CloseWindow or when it is dropped.
struct View {
  View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  ~View();

  ViewWindow win;
  ViewDocument doc;
  ScreenFonts::GlyphCache glyphs;
  // The switches the document is read and its dialog answered with: its
  // maker's (NewSession), which the options dialog changes; the view's
  // own when it was made without.
  RunSwitches::Switches ownswitches;
  RunSwitches::Switches* switches = &ownswitches;
  // Set while a page is being drawn.
  bool updatingview = false;
  // How the next page is placed, and what became of the page placed.
  bool initialpage = false, useoldinfo = false, gototop = false, gotobot = false, gotodef = false;
  bool pageoffpaper = false, incomplete = false;
  // The page number typed so far.
  std::string pagenum;
  // The page the go-to-page dialog chose.
  int16_t currpage = 0;
};

// Closes the window and the DVI file, keeping the session.
void CloseWindow(View& view);

// The window's port (its painter).
Platform::Painter& Port(const ViewWindow& win);

// Page drawing.
void DisplayPage(View& view, const Platform::Rect& rect);
// A page was drawn without a font or a figure it names (asked by
// TakeIncompletePages).
void PageDrawnIncomplete();
void DrawControlStrip(View& view);
void SetColour(ViewWindow& win, PageDrawing& draw, const Config::RGBColor& c);
// Page pixels to window pixels.
inline int32_t ScreenH(const ViewWindow& win, int32_t h) { return (h - win.windowleft) / win.scalefactor; }
inline int32_t ScreenV(const ViewWindow& win, int32_t v) { return (v - win.windowtop) / win.scalefactor; }

// The size of a font in page pixels an em, at the reader's resolution and
// magnification.
double ExactSize(const DVIReader::Reader& dvi, const DVIReader::DVIFontRecord& f);
// The view's geometry and page moves, shared by the window's keys,
// clicks, links and magnifier.
void SetMaxScale(View& view);
void SetMinMaxTopLeft(View& view);
void SetBottomRight(ViewWindow& win);
void UseDefaultView(View& view);
// Makes the folder of the view's DVI file the current folder, where its
// fonts, pictures and colour names are looked for first: other commands
// (a printing, a document opened) may have moved it since.
void EnterDocumentFolder(View& view);
// Interprets the page the reader is on and places it (first page of a
// file, default view, top or bottom, as the view asks).
void ProcessPage(View& view);
// Clamps and rounds the position, sets the scroll bars and draws the
// whole page area and the strip.
void DisplayNewView(View& view);
// Page pixels of a window point.
inline int32_t PageH(const ViewWindow& win, int x) { return win.windowleft + win.scalefactor * x; }
inline int32_t PageV(const ViewWindow& win, int y) { return win.windowtop + win.scalefactor * y; }
// Rounds a position down to a whole scroll unit.
int32_t RoundDown(const ViewWindow& win, int32_t x);
void ClearTypedNumber(View& view);
void Beep();

// The go-to-page dialog: true with the page chosen in view.currpage.
bool GetOptions(View& view);
// Opens another DVI file (or this one again) at a page and view, keeping
// the link history; scale 0 shows the page in the default view.
void ViewNewFile(View& view, const std::string& name, int16_t vol, int32_t dir, int32_t page, int32_t scale,
                 int32_t top, int32_t left);

// Links: the href link under a window point (with hilite, its shape is
// inverted and kept for ClickInLink); a click that began on it at p.
const Special::SpecialRecord* PtInLink(View& view, Platform::Point p, bool hilite);
void ClickInLink(View& view, const Special::SpecialRecord* link, Platform::Point p);
// Puts the n-th target (name anchor) of the page near the window's
// top-left; a Warning when the page has no such target.
void ShowAnchor(View& view, int16_t n);
// Colours the page area by the source special each point belongs to.
void ShowSourceRegions(View& view);
// The source special nearest a page point, and the Control-click on it.
const Special::SpecialRecord* FindClosestSpecial(View& view, int32_t h, int32_t v);
void SourceClick(View& view, int32_t h, int32_t v);
// The file named by a source special's text and its line.
bool ParseSourceSpecial(const Special::SpecialRecord& s, std::string& file, int32_t& line);

// Mouse tracking: the button's state and the window point of the mouse,
// waiting at most `ticks` for a move; false once the button is released.
bool TrackMouse(View& view, Platform::Point& where, uint32_t ticks);
// The magnifier and the rubber-band zoom from a window point.
void Magnify(View& view, Platform::Point p);
void ZoomToRectangle(View& view, Platform::Point p);

// Glyph drawing.
// The screen font of an outline font's name is installed.
bool ScreenFontInstalled(View& view, const std::string& name);
// The font of draw.thisfontinfo becomes the one drawn with.
void SetFont(View& view, PageDrawing& draw);
// Forgets the font and the character before: the next character placed
// starts a new word.
void StartCharRuns(PageDrawing& draw);
// The window column of the reference point of draw.thischar (in
// draw.charx), from the character before it on the line; see PlaceChar.
void PlaceChar(View& view, PageDrawing& draw);
void BitmapChar(View& view, PageDrawing& draw);
// The glyph ink of the window rectangle about to be drawn, and laying
// what was gathered on the window in the current colour: before anything
// else is drawn over or beside it, or the colour changes.
void StartGlyphInk(const ViewWindow& win, PageDrawing& draw, const Platform::Rect& rect);
void LayGlyphInk(const ViewWindow& win, PageDrawing& draw);
void MacChar(View& view, PageDrawing& draw);
void MyPixelTableRoutine(View& view, DVIReader::Reader& dvi);

}  // namespace DVItoMac
