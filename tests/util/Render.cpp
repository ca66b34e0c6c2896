/*
 * Runs Ghostscript or pdftoppm through the shell to write a grey PGM file beside the input, then
 * loads that file into an Image. What the program prints goes back to the caller as text, and a
 * file that cannot be read as a PGM gives an Image of width 0. The page comparison rests on both
 * results: it looks at the messages first, then at the sizes, and only then at the pixels.
 */
#include "tests/util/Render.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "tests/util/TestUtil.h"

namespace Render {

int Image::BlackCount() const {
  int n = 0;
  for (uint8_t p : pixels) n += p < 128;
  return n;
}

Image ReadPGM(const std::string& pgm) {
  Image img;
  std::vector<uint8_t> data = TestUtil::ReadBytes(pgm);
  // "P5", width, height and the largest value, with comment lines between.
  size_t pos = 0;
  std::vector<std::string> fields;
  while (fields.size() < 4 && pos < data.size()) {
    if (data[pos] == '#') {
      while (pos < data.size() && data[pos] != '\n') ++pos;
    } else if (std::isspace(data[pos])) {
      ++pos;
    } else {
      size_t start = pos;
      while (pos < data.size() && !std::isspace(data[pos])) ++pos;
      fields.emplace_back(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(pos));
    }
  }
  // The loop stops with pos on the whitespace byte that ends the fourth field, so the raster
  // begins at pos + 1.
  if (fields.size() < 4 || fields[0] != "P5" || pos >= data.size()) return img;
  img.width = std::atoi(fields[1].c_str());
  img.height = std::atoi(fields[2].c_str());
  img.pixels.assign(data.begin() + static_cast<long>(pos) + 1, data.end());
  // One byte per pixel is required: a 10 by 5 picture must leave exactly 50 bytes, or the result
  // is the empty image.
  if (img.pixels.size() != static_cast<size_t>(img.width) * static_cast<size_t>(img.height)) img = Image{};
  return img;
}

bool HaveGhostscript() { return std::system("gs --version >/dev/null 2>&1") == 0; }

Image Page(const std::string& ps, int page, int dpi, std::string& messages, const std::string& png) {
  const std::string pgm = ps + ".pgm";
  const std::string common = "gs -q -dSAFER -dBATCH -dNOPAUSE -r" + std::to_string(dpi) +
                             " -dFirstPage=" + std::to_string(page) + " -dLastPage=" +
                             std::to_string(page);
  messages.clear();
  std::string cmd = common + " -sDEVICE=pgmraw -sOutputFile='" + pgm + "' '" + ps + "' 2>&1";
  if (std::FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) messages += buf;
    pclose(p);
  }
  // The PNG takes a second run whose output is thrown away, so `messages` describes the PGM run
  // alone.
  if (!png.empty())
    std::system((common + " -sDEVICE=pnggray -sOutputFile='" + png + "' '" + ps + "' >/dev/null 2>&1").c_str());
  return ReadPGM(pgm);
}

bool HavePdftoppm() { return std::system("pdftoppm -v >/dev/null 2>&1") == 0; }

Image PDFPage(const std::string& pdf, int page, int dpi, std::string& messages) {
  const std::string base = pdf + ".page";
  const std::string n = std::to_string(page);
  messages.clear();
  // With -singlefile pdftoppm adds no page number to the name, which is why the result can be read
  // from base + ".pgm".
  std::string cmd = "pdftoppm -gray -singlefile -r " + std::to_string(dpi) + " -f " + n + " -l " + n + " '" + pdf +
                    "' '" + base + "' 2>&1";
  if (std::FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) messages += buf;
    pclose(p);
  }
  return ReadPGM(base + ".pgm");
}

std::string ComparePages(const std::string& a, const std::string& b, int page, int dpi, int& ink) {
  std::string ma, mb;
  Image first = Page(a, page, dpi, ma), second = Page(b, page, dpi, mb);
  // Set before the early returns, so the caller has a count even when the comparison fails.
  ink = first.BlackCount();
  if (!ma.empty() || !mb.empty()) return "Ghostscript says:\n" + ma + mb;
  if (first.width == 0 || second.width == 0) return "no image from Ghostscript";
  if (first.width != second.width || first.height != second.height) return "the pages differ in size";
  size_t differ = 0;
  // ReadPGM has tied the pixel count to width times height, so equal sizes make the index good for
  // both.
  for (size_t i = 0; i < first.pixels.size(); ++i) differ += first.pixels[i] != second.pixels[i];
  return differ == 0 ? "" : std::to_string(differ) + " pixels differ";
}

}  // namespace Render
