/*
 * Finds and reads the scales and shifts that fit single glyphs to their boxes. Cache::ShapesOf
 * looks for a font's file along the configured folders, passes its text to Parse and keeps the
 * outcome, a null included, so a name is searched for once per cache. Parse gathers the numbers up
 * to the closing bracket before it fills the table, and a bad entry empties the table again, so a
 * failure leaves no half-read shapes behind.
 */
#include "viewer/GlyphShapes.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "support/Config.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"

namespace GlyphShapes {

namespace {

// Sane bounds of a shape: scales up to this factor, shifts up to this
// many thousandths of an em.
constexpr double kMostScale = 100;
constexpr double kMostShift = 100000;
constexpr double kThousandths = 1000;
constexpr size_t kNumbersEach = 5;

}  // namespace

bool Parse(std::string_view text, Table& table, std::string& error) {
  table = Table{};
  // The array's name ends in "Shapes" and starts a line.
  size_t at = 0;
  for (;;) {
    at = text.find("Shapes [", at);
    if (at == std::string_view::npos) return true;
    size_t start = text.find_last_of("\r\n", at);
    start = start == std::string_view::npos ? 0 : start + 1;
    // The name must begin its line with a slash and hold no blank: "/abcShapes [" is taken, while
    // "% /abcShapes [" is passed over and the search goes on one character later.
    if (text[start] == '/' && text.find_first_of(" \t", start) > at) break;
    ++at;
  }
  std::vector<double> numbers;
  size_t p = at + 8;
  for (;;) {
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    if (p >= text.size()) {
      error = "the table has no end";
      return false;
    }
    if (text[p] == ']') break;
    size_t end = p;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != ']') ++end;
    std::string word(text.substr(p, end - p));
    char* stop = nullptr;
    double v = std::strtod(word.c_str(), &stop);
    // strtod also accepts "inf" and "nan", which the finite test turns away; "1.5x" fails because
    // the parse stops at the x.
    if (*stop != 0 || !std::isfinite(v)) {
      error = "not a number: " + word;
      return false;
    }
    numbers.push_back(v);
    p = end;
  }
  if (numbers.size() % kNumbersEach != 0) {
    error = "a character has not all of its five numbers";
    return false;
  }
  for (size_t i = 0; i < numbers.size(); i += kNumbersEach) {
    double code = numbers[i];
    if (code < 0 || code > 255 || code != std::floor(code)) {
      error = "no character code: " + std::to_string(code);
      table = Table{};
      return false;
    }
    Platform::GlyphShape s{numbers[i + 1], numbers[i + 2], numbers[i + 3], numbers[i + 4]};
    if (!(s.sx > 0 && s.sx <= kMostScale && s.sy > 0 && s.sy <= kMostScale && std::abs(s.dx) <= kMostShift &&
          std::abs(s.dy) <= kMostShift)) {
      error = "the shape of character " + std::to_string(int(code)) + " is out of bounds";
      table = Table{};
      return false;
    }
    // The bounds above apply to thousandths; from here a shift is in ems, so -500 becomes -0.5. A
    // code listed twice keeps its last shape.
    s.dx /= kThousandths;
    s.dy /= kThousandths;
    table[size_t(code)] = s;
  }
  return true;
}

const Table* Cache::ShapesOf(const std::string& texname) {
  auto found = tables_.find(texname);
  if (found != tables_.end()) return found->second.get();
  // The null entry is made before the search, so each early return below is remembered as "none"
  // and a damaged file is not read or reported again.
  std::unique_ptr<Table>& entry = tables_[texname];
  FileIO::FileRecord f = nullptr;
  std::string path;
  for (const auto& folder : Config::pslist) {
    if (folder.str.empty()) continue;
    path = folder.str + texname + "-glyphs.enc";
    if (FileIO::OpenIn(f, path, LowLevel::appVol, LowLevel::appDir)) break;
  }
  if (!f) return nullptr;
  std::string text = FileIO::ReadAll(f);
  FileIO::Close(f);
  auto table = std::make_unique<Table>();
  std::string error;
  if (!Parse(text, *table, error)) {
    LowLevel::Warning4("Bad glyph shapes in ", path, ": ", error);
    return nullptr;
  }
  // A table without a single shape is stored as null, so a caller need only test the pointer.
  bool any = false;
  for (const auto& s : *table) any = any || s.has_value();
  if (any) entry = std::move(table);
  return entry.get();
}

}  // namespace GlyphShapes
