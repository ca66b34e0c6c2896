// A test fixture for the configuration: a fresh application folder in a
// temporary folder (so that its files are trusted and relative folder
// paths resolve there), every setting at its built-in value, and helpers
// to write and read small configuration files.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/System.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/util/TestUtil.h"

namespace ConfigTestUtil {

class ConfigTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    savedVol_ = LowLevel::appVol;
    savedDir_ = LowLevel::appDir;
    LowLevel::appVol = app.vol();
    LowLevel::appDir = app.dir();
    KxExtras::BuildAppPaths();
    Config::Init();
    Config::SetDefaults();
    Config::configdir = ":Configs:";
    Config::defconfig = "Default";
    beeps_ = Platform::BeepCount();
    TestUtil::ClearTerminal();
  }
  void TearDown() override {
    LowLevel::appVol = savedVol_;
    LowLevel::appDir = savedDir_;
    KxExtras::BuildAppPaths();
    Config::SetDefaults();
  }

  // Writes a file (folders made as needed) under the application folder.
  std::string Write(const std::string& relPath, const std::string& text) {
    std::string path = app.File(relPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TestUtil::WriteFile(path, text);
    return path;
  }
  // Writes a configuration file into the application folder and reads it.
  bool Read(const std::string& text, const std::string& name = "test.cfg") {
    Write(name, text);
    return Config::ReadConfig("", name, LowLevel::appVol, LowLevel::appDir);
  }
  static std::string Terminal() { return TestUtil::TerminalText(); }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
  int Errors() const { return Count(Terminal(), "*** ERROR"); }
  int Warnings() const { return Count(Terminal(), "*** WARNING ***"); }
  uint32_t Beeps() const { return Platform::BeepCount() - beeps_; }

  TestUtil::TempDir app;

 private:
  int16_t savedVol_ = 0;
  int32_t savedDir_ = 0;
  uint32_t beeps_ = 0;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

inline std::vector<std::string> Entries(const Config::StringList& list) {
  std::vector<std::string> v;
  for (const auto& n : list) v.push_back(n.str);
  return v;
}

}  // namespace ConfigTestUtil
