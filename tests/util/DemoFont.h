// The demo font the build makes with our METAFONT, as tests find it in
// the application folder.
#pragma once
#include <cstdint>
#include <string>

#include "tests/util/TestUtil.h"

namespace TestUtil {

// The design size of the demo font (in 2^-16 points), from its metrics;
// 0 when it is not made.
inline int32_t DemoDesignSize() {
  auto tfm = ReadBytes(std::string(KX_APP_DIR) + "/TeX/Fonts/TFM/Kx/kxdemo.tfm");
  if (tfm.size() < 32) return 0;
  int32_t fix = int32_t(uint32_t(tfm[28]) << 24 | uint32_t(tfm[29]) << 16 | uint32_t(tfm[30]) << 8 | tfm[31]);
  return fix >> 4;  // 2^-20 points to 2^-16
}

}  // namespace TestUtil
