// The record of a \special command as the previewer, band printing and
// the picture makers share it: where it stands, its bytes in the page
// window, what the parser made of it and its picture; and how problems
// with it are reported. The parser (Special) fills these records and the
// picture makers (Pictures) work on them, so both build on this header
// and neither on the other.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Image.h"
#include "support/Config.h"

namespace Special {

// What ParseSpecial recognised; 0 for a special that is not shown.
using SpecialKind = uint8_t;
constexpr SpecialKind kIgnored = 0;
constexpr SpecialKind kMarker = 1;     // shown only as a marker
constexpr SpecialKind kPSFile = 2;     // a PostScript file (bare name or RAWPS=)
constexpr SpecialKind kEPSF = 3;
constexpr SpecialKind kPICT = 4;
constexpr SpecialKind kMacPaint = 5;
constexpr SpecialKind kHtml = 6;
constexpr SpecialKind kColor = 7;
constexpr SpecialKind kBackground = 8;
constexpr SpecialKind kSource = 10;    // a source special while viewing

// Subkinds of html specials.
constexpr uint8_t kHref = 0, kName = 1, kEndTag = 2, kItalic = 3, kBold = 4;
// Subkinds of color specials.
constexpr uint8_t kPush = 0, kPop = 1, kSet = 2;

// A picture's 1-bit image: rows of rowBytes bytes from baseAddr, a set bit
// black, the highest bit of a byte leftmost. The bounds give the picture's
// size in pixels at hres and vres, also when there is no image (baseAddr
// nullptr), as for an EPS file shown by its bounding box. `bits` owns the
// rows.
struct BitMap {
  uint8_t* baseAddr = nullptr;
  int16_t rowBytes = 0;
  int16_t top = 0, left = 0, bottom = 0, right = 0;
  std::shared_ptr<Platform::Image> bits;
};

struct SpecialRecord {
  int32_t hh = 0, vv = 0;          // pixel position on the page
  const uint8_t* text = nullptr;   // in the page window, not copied
  int32_t length = 0;
  SpecialKind kind = 0;
  uint8_t subkind = 0;
  Config::RGBColor colour{};
  SpecialRecord* partner = nullptr;  // the other end of an html anchor
  int32_t linkht = 0, linktop = 0, linkleft = 0, linkbottom = 0, linkright = 0;
  // Pictures and PostScript files.
  std::string filename;
  int16_t vol = 0;
  int32_t dirid = 0;
  const uint8_t* rawps = nullptr;  // the text behind a PostScript file's name
  BitMap bitmap;
  // The picture's colour image (or 1-bit, as the configuration asks) at
  // the size of `bitmap`; shared with the cache of rendered pictures.
  std::shared_ptr<const Platform::Image> gworld;
  float hres = 72, vres = 72;
  float hscale = 1, vscale = 1;
  int32_t pictop = 0, picbottom = 0, picleft = 0, picright = 0;
  int16_t llx = 0, lly = 0, urx = 0, ury = 0;  // in big points; all 0: none
  // A psfile figure without rwi or rhi is drawn in its own coordinates
  // from the special, as PostScript places it: its box lies llx big points
  // right of the special and lly above it.
  bool ownorigin = false;
  // An EPS file whose box comment gives it no width or no height: a
  // figure of no size, with nothing to draw and no picture to make.
  bool nosize = false;
  SpecialRecord* next = nullptr;
};

// What a page is made for. While viewing, problems are Warning alerts,
// pictures are made at the configuration's image resolution and fonts in
// its viewing mode; while printing or converting, problems are terminal
// lines, pictures are made at the printing resolution and fonts in the
// printing mode.
enum class Purpose : uint8_t { kViewing, kPrinting };
// How problems are reported: as the purpose says, and while viewing not
// at all when the user has chosen to ignore bad specials.
struct Reporting {
  Purpose purpose = Purpose::kViewing;
  bool ignorebad = false;
};

// Frees a list of specials and sets the head to nullptr.
void DisposeSpecials(SpecialRecord*& list);
// One message of four parts, reported as `how` says.
void Error4(Reporting how, const std::string& s1, const std::string& s2, const std::string& s3,
            const std::string& s4);
// The same for a problem that does not stop the work (a special only a
// PostScript device carries out, dropped while printing): while printing
// under the heading "*** WARNING ***".
void Warn4(Reporting how, const std::string& s1, const std::string& s2, const std::string& s3,
           const std::string& s4);
// A beep and the line "*** ERROR ***"; the caller writes the message.
void PError();
// A beep and the line "*** WARNING ***"; the caller writes the message.
void PWarning();

}  // namespace Special
