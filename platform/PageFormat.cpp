/*
 * Keeps the table of paper sizes, works out the page rectangle and turns a page format into a line
 * of text and back. The text is a row of key=value words split at white space. Paper names are
 * compared through SameName, so their case does not matter, and SetPaper stores the table's own
 * spelling.
 */
#include "platform/PageFormat.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/Decimal.h"

namespace Platform {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The cast is needed because std::tolower is undefined for negative char values other than EOF.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

const std::vector<PaperSize>& KnownPapers() {
  static const std::vector<PaperSize> papers = {
      {"letter", 612, 792},     {"legal", 612, 1008},        {"a4", 595.2756, 841.8898},
      {"a3", 841.8898, 1190.5512}, {"a5", 419.5276, 595.2756}, {"b5", 498.8976, 708.6614},
      {"executive", 522, 756},  {"tabloid", 792, 1224}};
  return papers;
}

PrintRect PageFormat::AdjustedPaperRect() const {
  // Points to pixels: upright letter at 144 per inch gives bottom 792 * 144 / 72 = 1584 and right
  // 1224. The scale plays no part.
  return {0, 0, Height() * vRes / kPointsPerInch, Width() * hRes / kPointsPerInch};
}

std::string PageFormat::Flatten() const {
  std::ostringstream s;
  s << "paper=" << paper << " width=" << Decimal(paperWidth)
    << " height=" << Decimal(paperHeight) << " landscape=" << (landscape ? 1 : 0)
    << " scale=" << Decimal(scale);
  return s.str();
}

bool PageFormat::Unflatten(std::string_view text, PageFormat& out) {
  // Parsed into a local, so `out` is untouched on failure; on success its resolution returns to
  // the default 72.
  PageFormat f;
  std::istringstream in{std::string(text)};
  std::string word;
  int seen = 0;
  while (in >> word) {
    size_t eq = word.find('=');
    if (eq == std::string::npos) return false;
    std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    char* end = nullptr;
    double x = std::strtod(value.c_str(), &end);
    // The whole value must be a number: "612x" stops strtod early and is refused.
    bool number = !value.empty() && end && *end == '\0';
    if (key == "paper") {
      f.paper = value;
    } else if (key == "width" && number && x >= 1 && x <= 14400) {
      f.paperWidth = x;
    } else if (key == "height" && number && x >= 1 && x <= 14400) {
      f.paperHeight = x;
    } else if (key == "landscape" && (value == "0" || value == "1")) {
      f.landscape = value == "1";
    } else if (key == "scale" && number && x >= 1 && x <= 1000) {
      f.scale = x;
    } else {
      return false;
    }
    ++seen;
  }
  if (seen != 5) return false;
  out = f;
  return true;
}

bool PageFormat::SetPaper(std::string_view name) {
  for (const PaperSize& p : KnownPapers())
    if (SameName(p.name, name)) {
      paper = p.name;
      paperWidth = p.width;
      paperHeight = p.height;
      return true;
    }
  return false;
}

}  // namespace Platform
