// The resolution at which a bitmap font's glyphs are wanted, and how a
// request to make a missing font names it. The previewer, the band
// printer and the converter all use these, so that one magnification
// always names one font file.
#pragma once
#include <cstdint>
#include <string>

namespace FontSizes {

// The resolution of a font used at `scaledsize` whose design size is
// `designsize`, at the magnification `mag` (in thousandths) and the
// device resolution `resolution`: rounded to the nearest whole number,
// then taken to the nearest magstep size of `resolution` when it lies
// within 1 + dpi/500 of one (Snap). 0 when the sizes give no resolution.
int32_t FontDPI(double scaledsize, double designsize, double mag, int32_t resolution);

// The magstep sizes of `base`: itself, half a step up, and one to nine
// whole steps up, each rounded as a font maker rounds them. A resolution
// within 1 + dpi/500 of one of them becomes that size (the nearest above
// first); any other stays as it is.
int32_t Snap(int32_t dpi, int32_t base);

// How a request to make a font names the magnification of `dpi` over
// `base`: "magstep(n.0)" or "magstep(n.5)" for whole and half steps up,
// "magstep(-n.0)" or "magstep(-n.5)" down (up to 41 half steps), else
// the quotient, "+", the remainder, "/" and the base.
std::string MagStep(int32_t dpi, int32_t base);

}  // namespace FontSizes
