#include <gtest/gtest.h>

#include <filesystem>

#include "support/Config.h"
#include "tests/support/ConfigTestUtil.h"

namespace {

using ConfigTestUtil::Entries;

class ShippedConfigTest : public ConfigTestUtil::ConfigTest {
 protected:
  // Reads the Default of the laid-out application folder.
  bool ReadShippedDefault() {
    KxExtras::DirOfUnixPath(KX_APP_DIR, LowLevel::appVol, LowLevel::appDir);
    KxExtras::BuildAppPaths();
    Config::configdir = ":TeX:Configs:";
    return Config::ReadConfig(Config::configdir, Config::defconfig, LowLevel::appVol,
                              LowLevel::appDir);
  }
};

// The shipped default configuration in the laid-out application folder
// reads without an error or a warning, and gives the engine working sizes.
TEST_F(ShippedConfigTest, ReadsCleanly) {
  if (!std::filesystem::exists(std::string(KX_APP_DIR) + "/TeX/Formats/tex.pool"))
    GTEST_SKIP() << "the pool file is not laid out in " << KX_APP_DIR << " yet";
  ASSERT_TRUE(ReadShippedDefault());
  EXPECT_EQ(Errors(), 0) << Terminal();
  EXPECT_EQ(Warnings(), 0) << Terminal();
  EXPECT_GT(Config::memtop, 0);
  EXPECT_GE(Config::memmax, Config::memtop);
  EXPECT_GE(Config::poolsize, Config::stringvacancies + 23500);
  EXPECT_EQ(Config::poolname, ":TeX:Formats:tex.pool");
  EXPECT_NE(Config::GetStr("TFMPATH"), nullptr);
}

// Without the pool file the Default still reads without an error; the
// only complaint is the missing file.
TEST_F(ShippedConfigTest, HasNoErrors) {
  ASSERT_TRUE(ReadShippedDefault());
  EXPECT_EQ(Errors(), 0) << Terminal();
  EXPECT_EQ(Config::hashsize, 10000) << Terminal();
  EXPECT_EQ(Config::hashprime, 8501);
  EXPECT_EQ(Config::maxinopen, 15);
}

}  // namespace
