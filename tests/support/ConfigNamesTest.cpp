#include <gtest/gtest.h>

#include "support/Config.h"
#include "tests/support/ConfigTestUtil.h"

namespace {

class ConfigNamesTest : public ConfigTestUtil::ConfigTest {};

// A configuration file whose name is not plain ASCII: the name is MacRoman
// inside the program and UTF-8 on the disk.
TEST_F(ConfigNamesTest, NonAsciiNamesOpen) {
  Write("R\xC3\xA9glages", "first_page = x\n");
  ASSERT_TRUE(Config::ReadConfig("", "R\xC3\xA9glages", LowLevel::appVol, LowLevel::appDir))
      << Terminal();
  EXPECT_EQ(Config::firstpagech, 'x');
}

}  // namespace
