#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fontapp/KxftConfig.h"
#include "mfhost/MFConfig.h"
#include "tests/fontapp/FontConfigTestUtil.h"

namespace {

namespace C = KxftConfig;

class ShippedDefaultTest : public FontConfigTestUtil::FontConfigTest {};

// The Default of the laid-out application folder reads without an error,
// gives the engine a size for every key and lists folders that exist.
TEST_F(ShippedDefaultTest, ReadsCleanlyWithWorkingSizes) {
  KxExtras::DirOfUnixPath(KX_APP_DIR, LowLevel::appVol, LowLevel::appDir);
  KxExtras::BuildAppPaths();
  ASSERT_TRUE(C::ReadConfig(C::configdir, C::defconfig, LowLevel::appVol, LowLevel::appDir));
  EXPECT_EQ(Errors(), 0) << Terminal();
  EXPECT_EQ(Warnings(), 0) << Terminal();
  for (const char* key : {"main_memory", "buf_size", "max_strings", "string_vacancies",
                          "pool_size", "move_size", "stack_size", "max_wiggle", "path_size",
                          "max_kerns", "lig_table_size", "gf_buf_size", "error_line",
                          "half_error_line", "max_print_line"})
    EXPECT_GT(C::GetLong(key), 0) << key;
  // What the engine checks of them before a run.
  EXPECT_GE(C::GetLong("half_error_line"), 30);
  EXPECT_LE(C::GetLong("half_error_line"), C::GetLong("error_line") - 15);
  EXPECT_GE(C::GetLong("max_print_line"), 60);
  EXPECT_EQ(C::GetLong("gf_buf_size") % 8, 0);
  EXPECT_GE(C::GetLong("lig_table_size"), 255);
  EXPECT_LE(C::GetLong("lig_table_size"), 32510);
  EXPECT_GE(C::GetLong("main_memory"), 2999);
  for (const char* key : {"input_folders", "base_folders", "tfm_folders", "ps_folders"}) {
    const char* folder = C::GetStr(key);
    ASSERT_NE(folder, nullptr) << key;
    EXPECT_TRUE(std::filesystem::is_directory(std::string(KX_APP_DIR) + "/" + folder)) << folder;
  }
  EXPECT_EQ(std::string(C::GetStr("pool_file")), "MF/mf.pool");
  EXPECT_EQ(C::baselist.size(), 1u);
  // The engine's record holds the file's entries as written; the
  // accessors above handed them out as slash folders.
  EXPECT_EQ(MFConfig::settings.poolname, ":MF:mf.pool");
  ASSERT_FALSE(MFConfig::settings.tfmfolders.empty());
  EXPECT_EQ(MFConfig::settings.tfmfolders[0].str.rfind(":MF:TFM:", 0), 0u);
  EXPECT_EQ(std::string(C::GetStr("tfm_folders")).rfind("MF/TFM/", 0), 0u);
}

}  // namespace
