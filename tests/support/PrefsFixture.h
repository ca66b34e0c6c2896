// A test with preferences of its own: a fresh preferences folder
// ($XDG_CONFIG_HOME) and a fresh application folder, both removed after
// the test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "tests/util/TestUtil.h"

namespace SupportTestHelpers {

class PrefsFixture : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    oldAppDir = LowLevel::appDir;
    LowLevel::appDir = app.dir();
  }
  void TearDown() override {
    Prefs::ClosePrefs();
    LowLevel::appDir = oldAppDir;
  }
  // The file of that name in the preferences folder.
  std::string ConfigFile(const std::string& name) { return config.File(name); }

  TestUtil::TempDir app, config;
  int32_t oldAppDir = 0;
};

}  // namespace SupportTestHelpers
