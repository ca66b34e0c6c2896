#include "platform/Types.h"

namespace Platform {

std::string FourCCText(OSType code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((code >> (24 - 8 * i)) & 0xFF);
  return s;
}

}  // namespace Platform
