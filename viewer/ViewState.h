// The View window's state shared by its life cycle, its page drawing and
// its glyph drawing (one module, DVItoMac, in three source files).
#pragma once
#include <cstdint>
#include <string>

#include "platform/Fonts.h"
#include "platform/Painter.h"
#include "platform/Types.h"
#include "support/Config.h"
#include "viewer/DVIReader.h"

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

struct View {
  Platform::Rect viewrect, clickrect, cursrect, percrect;
  Platform::Rect buttons[kButtons];
  int32_t scalefactor = 1, actualscale = 1, maxscale = 1, border = 75, scrollfactor = 20;
  int32_t windowtop = 0, windowleft = 0, windowht = 0, windowwd = 0;
  int32_t windowbottom = 0, windowright = 0;
  int32_t mintop = 0, minleft = 0, maxtop = 0, maxleft = 0;
  int32_t oldDVIpage = 0, oldscale = 0, oldtop = 0, oldleft = 0, oldres = 0;
  int32_t defscale = 4, deftop = -300, defleft = -300, defres = 300, defhoff = 0, defvoff = 0;
  bool oldclicks = false, prescan = false;
  int16_t oldarkness = 2, pkdarkness = 1;
  bool initialpage = false, useoldinfo = false, gototop = false, gotobot = false, gotodef = false;
  bool updaterects = false, viewempty = true, pageoffpaper = false, incomplete = false;
  Platform::Rect stdrect, userrect, scrnrect;
  // The page number typed so far.
  std::string pagenum;
  // Page drawing.
  int32_t cliptop = 0, clipleft = 0, clipbottom = 0, clipright = 0;
  Config::RGBColor currRGB{};
  int16_t cbmode = Platform::srcOr;
  // Glyph drawing.
  DVIReader::DVIFontRecord* thisfontinfo = nullptr;
  const DVIReader::CharNode* thischar = nullptr;
  bool pkfont = false, pkopen = false, absentfont = false;
};
extern View view;

// The window's port (its painter).
Platform::Painter& Port();

// Page drawing.
void DisplayPage(const Platform::Rect& rect);
void DrawControlStrip();
void SetColour(const Config::RGBColor& c);
// Page pixels to window pixels.
inline int32_t ScreenH(int32_t h) { return (h - view.windowleft) / view.scalefactor; }
inline int32_t ScreenV(int32_t v) { return (v - view.windowtop) / view.scalefactor; }

// Outline screen fonts, which band printing draws with too: one font, or
// a pair ("A+B", B a file in A's folder) whose second font holds the
// codes from 128 on (less 128).
struct ScreenFont {
  int16_t first = 0, second = 0;
  bool operator==(const ScreenFont&) const = default;
};
// The font numbers of a screen font name (a font file, relative to the
// application folder unless absolute, or an installed family); first is 0
// when there is no such font.
ScreenFont LookUpScreenFont(const std::string& name);
// The font that draws a code (changed to its code in that font).
Platform::Font* ScreenFontOf(const ScreenFont& s, uint8_t& code, int size, uint8_t face);
// Draws one glyph with its origin at (x, y) of the painter.
void DrawScreenChar(Platform::Painter& p, const ScreenFont& s, int size, uint8_t face, uint8_t code,
                    int x, int y, int16_t mode);

// Glyph drawing.
void SetFont();
void BitmapChar();
void MacChar();
void MyPixelTableRoutine();
// Frees the outline glyph cache.
void DisposeGlyphStrips();
// Closes a PK file left open by the page being drawn.
void ClosePKFile();

}  // namespace DVItoMac
