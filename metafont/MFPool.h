// METAFONT's pool file: the numbered strings of the engine's messages,
// help texts, prompts and primitive names. The strings are kept in one
// table (MFPoolTable.def); the symbolic ids below and the pool file's text
// are both made from it, so the engine and the shipped file always agree.
//
// Engine code names a string by its id: MFPool::S::arithmeticoverflow.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace MFPool {

// The check sum in the last line of the pool file and in base files.
constexpr int32_t kCheckSum = 426472440;
// The longest string a pool-file line can hold (two-digit length).
constexpr size_t kMaxStringLength = 99;

struct Row {
  int32_t number;  // 0: the next number no row claims
  const char* name;
  const char* role;
  const char* text;
};

inline constexpr Row kRows[] = {
#define MFSTR(n, id, role, text) {n, #id, role, text},
#include "metafont/MFPoolTable.def"
#undef MFSTR
};

enum RowIndex : int32_t {
#define MFSTR(n, id, role, text) row_##id,
#include "metafont/MFPoolTable.def"
#undef MFSTR
  kRowCount
};

constexpr int32_t kFirstPoolString = 256;
constexpr int32_t kMaxNumber = 4096;

// The string number of every row: numbered rows keep theirs, the others
// take the free numbers from 256 up in table order.
constexpr std::array<int32_t, kRowCount> AssignNumbers() {
  std::array<bool, kMaxNumber> used{};
  std::array<int32_t, kRowCount> numbers{};
  for (int32_t i = 0; i < kRowCount; ++i)
    if (kRows[i].number != 0) {
      numbers[size_t(i)] = kRows[i].number;
      used[size_t(kRows[i].number)] = true;
    }
  int32_t next = kFirstPoolString;
  for (int32_t i = 0; i < kRowCount; ++i)
    if (kRows[i].number == 0) {
      while (used[size_t(next)]) ++next;
      used[size_t(next)] = true;
      numbers[size_t(i)] = next;
    }
  return numbers;
}
inline constexpr std::array<int32_t, kRowCount> kNumbers = AssignNumbers();

// The table's rules: numbers in range and claimed once, texts that fit a
// pool-file line.
constexpr bool TableIsSound() {
  std::array<bool, kMaxNumber> seen{};
  for (int32_t i = 0; i < kRowCount; ++i) {
    int32_t n = kNumbers[size_t(i)];
    if (n < kFirstPoolString || n >= kMaxNumber || seen[size_t(n)]) return false;
    seen[size_t(n)] = true;
    if (std::string_view(kRows[i].text).size() > kMaxStringLength) return false;
  }
  return true;
}
static_assert(TableIsSound(), "the pool table has a clash, a bad number or a long text");

// The highest string number of the pool file.
constexpr int32_t LastNumber() {
  int32_t last = kFirstPoolString - 1;
  for (int32_t n : kNumbers) last = n > last ? n : last;
  return last;
}
constexpr int32_t kLastString = LastNumber();

namespace S {
#define MFSTR(n, id, role, text) inline constexpr int32_t id = kNumbers[row_##id];
#include "metafont/MFPoolTable.def"
#undef MFSTR
}  // namespace S

// The text of pool string s (256..kLastString); "" for a number no row
// claims.
std::string_view Text(int32_t s);
// The whole pool file: a line of a two-digit length and the text for each
// string from 256 to kLastString, then "*" and the check sum.
std::string PoolFileText();

}  // namespace MFPool
