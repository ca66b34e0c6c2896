#include "metafont/MFPool.h"

#include <cstdio>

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
    char length[3];
    std::snprintf(length, sizeof length, "%02zu", text.size());
    out += length;
    out += text;
    out += '\n';
  }
  out += '*' + std::to_string(kCheckSum) + '\n';
  return out;
}

}  // namespace MFPool
