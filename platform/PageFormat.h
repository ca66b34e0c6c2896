// The paper a document is printed on: the sizes Page Setup offers, the
// page format (paper, orientation, scale and the resolution of the page's
// coordinates) with its line of text kept in the preferences, and the
// print settings of a job (page range, copies).
//
// Page coordinates are pixels of the format's resolution with (0, 0) at
// the top-left corner of the printable area; printing goes to the paper's
// edges, so the page and paper rectangles are the same.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

constexpr double kPointsPerInch = 72;

// The "all pages" value of a page range.
constexpr uint32_t kPrintAllPages = 0xFFFFFFFF;

// A rectangle in page pixels, not rounded.
struct PrintRect {
  double top = 0, left = 0, bottom = 0, right = 0;
};

struct PaperSize {
  const char* name;
  double width, height;  // points, portrait
};
// The paper sizes Page Setup offers, letter first.
const std::vector<PaperSize>& KnownPapers();

struct PageFormat {
  std::string paper = "letter";
  double paperWidth = 612, paperHeight = 792;  // points, portrait
  bool landscape = false;
  double scale = 100;           // percent
  double hRes = 72, vRes = 72;  // page pixels per inch
  // The paper as it lies (landscape swaps the sides), in points.
  double Width() const { return landscape ? paperHeight : paperWidth; }
  double Height() const { return landscape ? paperWidth : paperHeight; }
  // The paper and the printable area in page pixels.
  PrintRect AdjustedPaperRect() const;
  PrintRect AdjustedPageRect() const { return AdjustedPaperRect(); }
  // One line of text that keeps everything but the resolution, and back;
  // false for text that is not a page format.
  std::string Flatten() const;
  static bool Unflatten(std::string_view text, PageFormat& out);
  // Paper of a known name (case ignored); false when the name is unknown.
  bool SetPaper(std::string_view name);
};

struct PrintSettings {
  uint32_t first = 1, last = kPrintAllPages;
  uint32_t copies = 1;
};

// Whether two names (of papers, of answers typed) are the same, case
// ignored.
bool SameName(std::string_view a, std::string_view b);

}  // namespace Platform
