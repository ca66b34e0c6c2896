// Renders PostScript with Ghostscript for the tests that look at pages:
// a grey raster at a resolution, read back as pixels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Render {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool Black(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] < 128;
  }
  int BlackCount() const;
};

bool HaveGhostscript();
// Renders one page of a PostScript file at `dpi`; Ghostscript's messages
// are left in `messages` (empty when it had nothing to say). With `png`
// the page is also written as a PNG file to look at.
Image Page(const std::string& ps, int page, int dpi, std::string& messages,
           const std::string& png = "");

// Reads a binary PGM file; an empty image when it is not one.
Image ReadPGM(const std::string& pgm);

bool HavePdftoppm();
// Renders one page of a PDF file with pdftoppm at `dpi`; its messages are
// left in `messages`.
Image PDFPage(const std::string& pdf, int page, int dpi, std::string& messages);

// Renders a page of two PostScript files and compares them: "" when
// Ghostscript drew both without a message and they agree in every pixel,
// else what went wrong. `ink` gets the black pixels of the first.
std::string ComparePages(const std::string& a, const std::string& b, int page, int dpi, int& ink);

}  // namespace Render
