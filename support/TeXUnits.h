// TeX's units of length, in one table: each unit's size as the exact
// ratio TeX uses (one unit is num/den points; 7227 points make 100
// inches, 65536 scaled points one point), and the conversions the
// programs need: units in an inch, the scaled points of one unit.
// Every reader of a dimension (TeX's scan of a dimension, the page
// tools' and the converter's options, emTeX's specials, the settings)
// takes its units from here.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace TeXUnits {

enum class Unit : uint8_t { pt, pc, in, bp, cm, mm, dd, cc, sp };

struct Entry {
  char name[3];  // characters, not a pointer: the table needs no relocation
  int32_t num, den;
};

// In the order of Unit.
inline constexpr Entry kTable[] = {{"pt", 1, 1},       {"pc", 12, 1},     {"in", 7227, 100},
                                   {"bp", 7227, 7200}, {"cm", 7227, 254}, {"mm", 7227, 2540},
                                   {"dd", 1238, 1157}, {"cc", 14856, 1157}, {"sp", 1, 65536}};

constexpr const Entry& Of(Unit u) { return kTable[static_cast<size_t>(u)]; }
constexpr const char* Name(Unit u) { return Of(u).name; }

// The unit of exactly two letters, in lower case as TeX writes them.
std::optional<Unit> Find(std::string_view name);

// The unit named by the two characters at p (which may end sooner).
std::optional<Unit> FindAt(const char* p);

// How many of the unit make an inch (72.27 points, 4736286.72 sp per
// inch), one division of whole numbers: the nearest double to the exact
// ratio.
constexpr double PerInch(Unit u) {
  return double(int64_t{7227} * Of(u).den) / double(int64_t{100} * Of(u).num);
}

// The scaled points of one unit as a whole number, as the page tools'
// dimension options multiply them: the exact value rounded, except that
// an inch is 4736286 (4736286.72 cut, not rounded), the value those
// options have always given an offset or paper size in inches.
constexpr int32_t WholeScaled(Unit u) {
  if (u == Unit::in) return 4736286;
  int64_t num = int64_t{Of(u).num} * 65536;
  return int32_t((2 * num + Of(u).den) / (2 * Of(u).den));
}

}  // namespace TeXUnits
