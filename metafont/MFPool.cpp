/*
 * Looks pool strings up by scanning the row numbers in order and builds the pool file from the
 * same lookup.
 */
#include "metafont/MFPool.h"

namespace MFPool {

std::string_view Text(int32_t s) {
  for (int32_t i = 0; i < kRowCount; ++i)
    if (kNumbers[size_t(i)] == s) return kRows[i].text;
  return "";
}

std::string PoolFileText() {
  std::string out;
  for (int32_t s = kFirstPoolString; s <= kLastString; ++s) {
    std::string_view text = Text(s);
    // Two digits suffice because kMaxStringLength is 99: 7 characters give 07.
    out += char('0' + text.size() / 10);
    out += char('0' + text.size() % 10);
    out += text;
    out += '\n';
  }
  out += '*' + std::to_string(kCheckSum) + '\n';
  return out;
}

}  // namespace MFPool
