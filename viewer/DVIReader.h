// Random access to the pages of one DVI file at a time. Opening reads only
// the file's tail: the postamble with its font definitions and, through the
// back pointers of the bop commands, a page table. One page at a time is
// then read into memory and turned into a display list of font changes,
// characters, rules and specials at pixel positions, with its ink box.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/Config.h"
#include "support/RunSwitches.h"
#include "support/Special.h"

namespace DVIReader {

// One page of the file.
struct PageEntry {
  std::array<int32_t, 10> counts{};  // \count0..\count9 from the bop
  int32_t boppos = 0;                // file position of the bop
  int32_t pagelen = 0;               // bytes up to the next bop (or post)
  int16_t anchorcount = 0;           // name anchors (targets) on the page
  std::vector<std::string> anchors;
  int16_t savedlevel = 0;            // colour stack depth at the page's end
  std::vector<Config::RGBColor> savedcolors;
  Config::RGBColor fgcolor{};
  Config::RGBColor bgcolor{};
  bool seen = false;
};

// A page's \count0..\count9 as TeX shows them: up to the last that is
// not zero, joined by dots ("3.150").
std::string CountsText(const std::array<int32_t, 10>& counts);

// The size and placement of one glyph of a font, filled by the font's
// pixel-table routine: the glyph box in pixels with the reference point
// `xoffset` columns right of its left edge and `yoffset` rows below its
// top; the width in DVI units and the advance in pixels; `locator` is 0
// when the character does not exist (for a virtual font: the offset of
// its packet); `glyph` is the drawn image, made when first needed.
struct PixelEntry {
  int16_t wd = 0, ht = 0;
  int16_t xoffset = 0, yoffset = 0;
  int32_t tfmwidth = 0;
  int16_t advance = 0;
  int32_t locator = 0;
  std::shared_ptr<void> glyph;
};

constexpr int kAreaMax = 128;
// Any name a font definition can hold (its length is one byte): a font the
// converter reads is read here too.
constexpr int kNameMax = 255;
// The font's file: its area, its name and the size's extension.
constexpr int kSpecMax = 512;

struct DVIFontRecord;

// One font defined inside a virtual font: its number there and the record
// it shares with every other use of the same font at the same size.
struct LocalFont {
  int32_t fontnum = 0;
  DVIFontRecord* font = nullptr;
  LocalFont* next = nullptr;
};

struct DVIFontRecord {
  const void* psfont = nullptr;  // the outline font standing in, if any
  bool isvirtual = false;
  bool vflocal = false;
  bool used = false;
  bool found = false;
  bool damaged = false;  // its file has a format error (reported when read)
  int16_t specvol = 0;
  int32_t specdir = 0;
  int32_t fontnum = 0;
  int32_t checksum = 0;
  int32_t scaledsize = 0;
  int32_t designsize = 0;
  std::array<char, kAreaMax> area{};
  int16_t arealen = 0;
  std::array<char, kNameMax> fontname{};
  int16_t namelen = 0;
  std::array<char, kSpecMax> spec{};
  int16_t speclen = 0;
  int32_t totalchars = 0;
  std::unique_ptr<std::array<PixelEntry, 256>> pixeltable;
  std::vector<uint8_t> packets;         // a virtual font's packets
  LocalFont* localfonts = nullptr;      // a virtual font's own fonts
  DVIFontRecord* next = nullptr;

  std::string Area() const { return std::string(area.data(), size_t(arealen)); }
  std::string Name() const { return std::string(fontname.data(), size_t(namelen)); }
};

// ---- The page interpreter's results ----
struct CharNode {
  int32_t hh = 0, vv = 0;
  uint8_t code = 0;
};
struct RuleNode {
  int32_t hh = 0, vv = 0;  // left column, bottom row
  int32_t wd = 0, ht = 0;
};
enum ListKind : uint8_t { kFontChange = 0, kChar = 1, kRule = 2, kSpecial = 3 };
struct DVIListEntry {
  ListKind kind;
  const void* item;  // DVIFontRecord, CharNode, RuleNode or SpecialRecord
};

constexpr int32_t kEmptyMin = 2147483647;
constexpr int32_t kEmptyMax = -2147483647;
constexpr int kColorStackSize = 100;

// One DVI file open for viewing or for printing, with everything read of
// it: the page table and the fonts, the page in memory and what the
// interpreter made of it. Each viewer window and each printing has its
// own, so that one never disturbs the other. Closed (and its fonts freed)
// when it goes.
struct Reader {
  Reader();
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // ---- The open file ----
  uint16_t DVImag = 1000;
  int16_t dvipages = 0;
  std::vector<PageEntry> pagetable;  // page 1 first
  int16_t currDVIpage = 0;
  std::array<int32_t, 10> currTeXpage{};
  DVIFontRecord* fontlist = nullptr;
  DVIFontRecord* currfont = nullptr;
  float tfmconv = 0;

  // ---- What its pages are drawn at (SetConversionFactor) ----
  // The paper in the pixels of its resolution, and the magnification per
  // 1000: the View window's or the printing's own, never the
  // configuration's, so that a printing leaves a window's page as it was.
  Config::Paper paper;
  uint16_t mag = 1000;
  // The switches it is read with: whether bad specials and missing fonts
  // are reported while viewing and missing fonts made (the View window's
  // session's or the printing's own, read as they are at each use).
  const RunSwitches::Switches* switches = &RunSwitches::kNone;

  // ---- The page interpreter's results ----
  // Called for `currfont` when it is first used on a page without a pixel
  // table, after the table has been made; it fills the table and may set
  // LowLevel::interrupted to stop the page.
  std::function<void(Reader&)> PixelTableRoutine;
  std::vector<DVIListEntry> dvilist;
  int32_t cmdcount = 0;
  Special::SpecialRecord* speciallist = nullptr;
  int32_t totalrules = 0;
  int32_t minhp = kEmptyMin, minvp = kEmptyMin, maxhp = kEmptyMax, maxvp = kEmptyMax;
  bool pageempty = true;
  std::array<Config::RGBColor, kColorStackSize> colorstack{};
  int16_t colorlevel = 0;

  // The reading's own state, known to the reader only.
  struct Work;
  std::unique_ptr<Work> work;
};

// Opens the file for the View window or for printing: the purpose says
// how its specials are parsed and their problems reported. An open file
// is closed first.
bool OpenDVIFile(Reader& r, const std::string& name, Special::Purpose purpose);
void CloseDVIFile(Reader& r);
// Reads page `page` (1..dvipages) into memory; other numbers are ignored.
void MoveToDVIPage(Reader& r, int16_t page);
// The page that a reader, any of them, last read: the page last shown or
// printed, also once its window has closed; 0 before any.
int16_t LastDVIPage();
// Puts the fonts used on the page in increasing order of use, followed by
// the unused fonts; `unusedfont` is the first unused one (nullptr if none).
void SortFonts(Reader& r, DVIFontRecord*& unusedfont);
// The pages are drawn on `paper` (at its resolution) magnified by `mag`:
// the reader keeps both for its pictures, specials, links and fonts.
void SetConversionFactor(Reader& r, const Config::Paper& paper, uint16_t mag);
// What the open file is read for.
Special::Purpose PurposeOf(const Reader& r);
// Whether a picture of the file's pages read so far could not be made
// (the figure is left out of its page).
bool FiguresLeftOut(const Reader& r);
int32_t PixelRound(const Reader& r, int32_t x);

// Interprets the current page; with LowLevel::interrupted set afterwards
// the page is incomplete.
void InterpretPage(Reader& r);
// Makes sure pages 1..lastpage have their targets and colours, scanning
// those not yet seen; the window is left on the last page scanned.
void ScanForColors(Reader& r, int16_t lastpage);

// ---- Hypertext targets ----
// Follows an href link inside the file: true when its target was found,
// with its page (now the current page) and its place (1-based) among the
// page's targets. False for a web address (handed to the browser), and
// when no page has the target (a Warning unless the search was cancelled);
// the current page is then the one before the search.
bool FindTarget(Reader& r, const Special::SpecialRecord* link, int32_t& page, int16_t& index);
// The names of the targets (html anchors with a name, without quotes) on
// every page of the file; pages not read yet have their specials read,
// and the current page is kept as it stands. Empty when cancelled.
std::vector<std::string> DocumentTargets(Reader& r);
// A link to another DVI file ("DVI:name", "DVI:name#target",
// "DVI:name@page"): false when the link is something else. True with the
// file, the page to show and, for a target, the href special that finds
// it (else empty); page -1 when the link cannot be followed.
bool LinkToDVI(const Special::SpecialRecord* link, std::string& name, int16_t& vol, int32_t& dir,
               int32_t& page, std::string& newtarget);

}  // namespace DVIReader
