// A test fixture for the font application's configuration: the
// configuration fixture of the support library (a fresh application
// folder, helpers to write and read small files), with the font
// application's own settings at their built-in values and read instead.
#pragma once
#include <string>
#include <vector>

#include "fontapp/KxftConfig.h"
#include "tests/support/ConfigTestUtil.h"

namespace FontConfigTestUtil {

class FontConfigTest : public ConfigTestUtil::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTestUtil::ConfigTest::SetUp();
    KxftConfig::Init();
    KxftConfig::SetDefaults();
    KxftConfig::configdir = ":MF:Configs:";
    KxftConfig::defconfig = "Default";
  }
  void TearDown() override {
    KxftConfig::SetDefaults();
    ConfigTestUtil::ConfigTest::TearDown();
  }

  void MakeFolder(const std::string& relPath) { std::filesystem::create_directories(app.File(relPath)); }
  // Writes a configuration file into the application folder and reads it.
  bool Read(const std::string& text, const std::string& name = "test.cfg") {
    Write(name, text);
    return KxftConfig::ReadConfig("", name, LowLevel::appVol, LowLevel::appDir);
  }
};

inline std::vector<std::string> Entries(const KxftConfig::StringList& list) {
  return ConfigTestUtil::Entries(list);
}

}  // namespace FontConfigTestUtil
