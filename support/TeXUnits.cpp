/*
 * Finds a unit by searching kTable, whose index becomes the Unit.
 */
#include "support/TeXUnits.h"

#include <iterator>

namespace TeXUnits {

std::optional<Unit> Find(std::string_view name) {
  for (size_t u = 0; u < std::size(kTable); ++u)
    if (name == kTable[u].name) return Unit(u);
  return std::nullopt;
}

std::optional<Unit> FindAt(const char* p) {
  // Stops at the terminator, so a shorter string is not read past its end.
  if (p[0] == '\0' || p[1] == '\0') return std::nullopt;
  return Find(std::string_view(p, 2));
}

}  // namespace TeXUnits
