// QDPrinting: every printed page of the typesetting application goes
// through one printing session at a time: DVI pages drawn in bands, DVI
// pages converted to PostScript and sent as PostScript data, and text
// files laid out line by line in Courier. The module keeps the page format
// of Page Setup in the preferences, runs the print dialog with the
// application's own items, and opens and closes documents and pages.
//
// Failures and cancels set LowLevel::interrupted; callers test it after
// each call. A job: set `filetype` (and `PSprinting`), StartPrinting,
// StartDocument, for each page OpenPage ... ClosePage, and StopPrinting
// at the end, also after a cancel.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/PrintSession.h"
#include "platform/Types.h"
#include "support/Config.h"

namespace Platform {
struct GWorld;
}
namespace PrintOptions {
struct Options;
}

namespace QDPrinting {

constexpr int16_t kDVIJob = 0;
constexpr int16_t kTextJob = 1;

// The preference item that holds the page format ('PFMT' 1).
constexpr Platform::OSType kPageFormatType = Platform::FourCC("PFMT");
constexpr int16_t kPageFormatID = 1;

// The longest line of a text job and the widest tab.
constexpr size_t kLineMax = 255;
constexpr uint32_t kMaxTabWidth = 99;
constexpr int16_t kDefaultTabWidth = 8;

// The items the print dialog adds, numbered from 1 after the dialog's own.
enum DVIItem { kReverseItem = 1, kStatsItem, kMakeFontsItem, kRangeItem, kMagItem, kIncOrOptsItem,
               kIncOrOptsLabel };
enum TextItem { kTabLabel = 1, kTabItem };

extern Platform::PrintSession* printSession;  // null while no job
extern Platform::PrintPort* printingPort;     // the page being printed
extern int16_t filetype;
extern bool PSprinting;

// File menu Page Setup: paper, orientation and scale, kept in the
// preferences when accepted.
void PageSetup();
// The paper rectangle and the resolution of the stored page format, or of
// the `configured` paper's while none is stored; all 0 when they cannot be
// had.
void GetPrinterInfo(const Config::Paper& configured, Platform::Rect& page, int16_t& hres, int16_t& vres);
// What the print dialog shows of a DVI file and offers to print: the
// \count0 of each page (page 1 first) and the file's magnification. A text
// job has no pages and keeps the magnification it is given.
struct DVIPages {
  std::vector<int32_t> counts;
  uint16_t mag = 1000;
};

// Prepares a job named after `title` on the paper of `job` and, unless
// bypass, runs the print dialog; the pages, their range and the copies
// come back, and the job takes the dialog's magnification, increment,
// switches and converter options (the magnification is the file's and the
// increment 1 without it).
void StartPrinting(const std::string& title, const DVIPages& dvi, bool bypass, PrintOptions::Options& job,
                   uint16_t& first, uint16_t& last, uint16_t& copies);
void StartDocument();
void OpenPage();
// Copies a band of a page drawn at the job's resolution (its bounds are in
// page pixels from the TeX origin, whole inches high) onto the page.
void PrintBand(const Platform::GWorld& band);
// Where a point of a page drawn at the job's resolution (page pixels from
// the TeX origin, as bands have them) lies on the printed page, in the
// page's own pixels; and how many of those a pixel of the drawing is.
void ToPage(double& h, double& v);
double PageScale();
// What ToPage computes, with the terms that stay for the job worked out
// once: a loop over a page's glyphs takes it and applies it to each.
struct PageMapping {
  double baseh = 0, basev = 0;  // the printed page's origin in its pixels
  double left = 0, top = 0;     // the paper's corner in the drawing
  double hres = 1, vres = 1, res = 1;
  void Apply(double& h, double& v) const {
    h = baseh + (h - left) * hres / res;
    v = basev + (v - top) * vres / res;
  }
};
PageMapping CurrentMapping();
int16_t ClosePage();
void StopPrinting();
// The output should go as PostScript.
bool PSPrinter();

// Text layout.
void Print(char ch);
void PrintLn();
void PrintString(std::string_view s);

// The name the job was given, and the tab width of a text job.
const std::string& JobName();
int16_t TabWidth();

}  // namespace QDPrinting
