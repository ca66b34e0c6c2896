// The drawing procedures under the toolbox's names, acting on the current
// port: a window's offscreen image (SetPort) or an offscreen world
// (SetGWorld). Each one hands its work to the port's painter
// (platform/Painter.h); code that holds a painter may call it directly.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Fonts.h"
#include "platform/GWorld.h"
#include "platform/Image.h"
#include "platform/Painter.h"
#include "platform/Region.h"
#include "platform/Types.h"

namespace Platform {

// The painter of the current port. Without a window or world it draws
// nowhere.
Painter& ThePort();

// Every procedure here that draws looks up the port again when called, so a switch of port between
// two calls sends the second to another painter, with that painter's own settings.
inline Rect GetPortBounds() { return ThePort().PortRect(); }
inline void SetOrigin(int h, int v) { ThePort().SetOrigin(h, v); }
inline void ClipRect(const Rect& r) { ThePort().ClipRect(r); }
inline void SetClip(const Region& r) { ThePort().SetClip(r); }
// Assigning a Region copies its bands, so r keeps the old clip when the port's clip changes later
// and can be handed back to SetClip.
inline void GetClip(Region& r) { r = ThePort().Clip(); }
inline void RGBForeColor(const RGBColor& c) { ThePort().SetForeColour(ToColour(c)); }
inline void RGBBackColor(const RGBColor& c) { ThePort().SetBackColour(ToColour(c)); }
// The colour read back is the painter's own colour converted to an RGBColor, not the record once
// given to RGBForeColor.
inline void GetForeColor(RGBColor& c) { c = ToRGBColor(ThePort().ForeColour()); }
inline void GetBackColor(RGBColor& c) { c = ToRGBColor(ThePort().BackColour()); }
inline void OpColor(const RGBColor& c) { ThePort().SetOpColour(ToColour(c)); }

inline void PenNormal() { ThePort().PenNormal(); }
inline void PenSize(int width, int height) { ThePort().PenSize(width, height); }
inline void PenMode(int16_t mode) { ThePort().PenMode(mode); }
inline void PenPat(const Pattern& p) { ThePort().PenPat(p); }
// MoveTo and LineTo take a position in the port, Move and Line a distance from where the pen is.
inline void MoveTo(int h, int v) { ThePort().MoveTo(h, v); }
inline void Move(int dh, int dv) { ThePort().Move(dh, dv); }
inline void LineTo(int h, int v) { ThePort().LineTo(h, v); }
inline void Line(int dh, int dv) { ThePort().Line(dh, dv); }
inline void GetPen(Point& p) { p = ThePort().PenLocation(); }

inline void PaintRect(const Rect& r) { ThePort().PaintRect(r); }
inline void EraseRect(const Rect& r) { ThePort().EraseRect(r); }
inline void InvertRect(const Rect& r) { ThePort().InvertRect(r); }
inline void FrameRect(const Rect& r) { ThePort().FrameRect(r); }
// Only the Fill forms bring a pattern with them; the other verbs pass the shape alone and rely on
// what the painter already holds.
inline void FillRect(const Rect& r, const Pattern& p) { ThePort().FillRect(r, p); }
inline void PaintOval(const Rect& r) { ThePort().PaintOval(r); }
inline void EraseOval(const Rect& r) { ThePort().EraseOval(r); }
inline void InvertOval(const Rect& r) { ThePort().InvertOval(r); }
inline void FrameOval(const Rect& r) { ThePort().FrameOval(r); }
inline void FillOval(const Rect& r, const Pattern& p) { ThePort().FillOval(r, p); }

// Regions are values; the results go to `dst`, which may be an argument.
inline void RectRgn(Region& rgn, const Rect& r) { rgn = Region(r); }
// A region without bands is the empty one, which is what EmptyRgn tests.
inline void SetEmptyRgn(Region& rgn) { rgn = Region(); }
// The result is built as a new region before dst is assigned, so UnionRgn(a, b, a) still reads the
// whole of a. The next three work the same way.
inline void UnionRgn(const Region& a, const Region& b, Region& dst) { dst = a.Union(b); }
// The order of the arguments matters here alone: the pixels of a that are not in b. On one row, 0
// to 10 less 4 to 6 leaves 0 to 4 and 6 to 10.
inline void DiffRgn(const Region& a, const Region& b, Region& dst) { dst = a.Difference(b); }
inline void SectRgn(const Region& a, const Region& b, Region& dst) { dst = a.Intersection(b); }
inline void XorRgn(const Region& a, const Region& b, Region& dst) { dst = a.Xor(b); }
inline void OffsetRgn(Region& rgn, int dh, int dv) { rgn = rgn.Offset(dh, dv); }
// A box 10 pixels wide inset by dh = 2 becomes 6 wide, losing 2 at each side. An empty region
// stays empty even when dh or dv is negative.
inline void InsetRgn(Region& rgn, int dh, int dv) { rgn = rgn.Inset(dh, dv); }
inline bool PtInRgn(Point p, const Region& rgn) { return rgn.Contains(p); }
inline bool EmptyRgn(const Region& rgn) { return rgn.Empty(); }
// From here the region calls draw in the current port; the set operations above touch no port.
inline void PaintRgn(const Region& rgn) { ThePort().PaintRegion(rgn); }
inline void EraseRgn(const Region& rgn) { ThePort().EraseRegion(rgn); }
inline void InvertRgn(const Region& rgn) { ThePort().InvertRegion(rgn); }
inline void FrameRgn(const Region& rgn) { ThePort().FrameRegion(rgn); }
inline void FillRgn(const Region& rgn, const Pattern& p) { ThePort().FillRegion(rgn, p); }
inline void HiliteRgn(const Region& rgn) { ThePort().HiliteRegion(rgn); }

// The source is an image named outright, but the destination is the current port, so the target
// must be made current first. A mask region left out is passed on as null.
inline void CopyBits(const Image& src, const Rect& srcRect, const Rect& dstRect, int16_t mode,
                     const Region* maskRgn = nullptr) {
  ThePort().CopyBits(src, srcRect, dstRect, mode, maskRgn);
}
// The mask has a rectangle of its own, so its part may lie elsewhere in its image than the
// source's part does.
inline void CopyMask(const Image& src, const Image& mask, const Rect& srcRect, const Rect& maskRect,
                     const Rect& dstRect) {
  ThePort().CopyMask(src, mask, srcRect, maskRect, dstRect);
}
inline void ScrollRect(const Rect& r, int dh, int dv, Region& updateRgn) {
  ThePort().ScrollRect(r, dh, dv, &updateRgn);
}

inline void TextFont(int16_t font) { ThePort().TextFont(font); }
inline void TextSize(int16_t size) { ThePort().TextSize(size); }
inline void TextFace(uint8_t face) { ThePort().TextFace(face); }
inline void TextMode(int16_t mode) { ThePort().TextMode(mode); }
inline void DrawChar(uint8_t c) { ThePort().DrawChar(c); }
// The view carries its own length, so DrawText and DrawString are the same call, as are TextWidth
// and StringWidth.
inline void DrawText(std::string_view text) { ThePort().DrawText(text); }
inline void DrawString(std::string_view text) { ThePort().DrawText(text); }
inline int TextWidth(std::string_view text) { return ThePort().TextWidth(text); }
inline int StringWidth(std::string_view text) { return ThePort().TextWidth(text); }
inline int CharWidth(uint8_t c) { return ThePort().CharWidth(c); }
inline void GetFontInfo(FontInfo& info) { info = ThePort().GetFontInfo(); }

}  // namespace Platform
