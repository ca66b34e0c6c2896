// Shared set-up of the METAFONT tests: a fresh support library, a
// temporary folder made current and used as the application folder,
// default settings, and helpers to run code inside a run's exit target.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metafont/MFConfig.h"
#include "metafont/MFHost.h"
#include "support/KxExtras.h"
#include "tests/util/TestUtil.h"

namespace MFTestUtil {

// An argument vector that owns its strings.
class Args {
 public:
  Args(std::initializer_list<std::string> items) : strings_(items) {
    for (auto& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  int32_t count() const { return int32_t(strings_.size()); }
  char** vector() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

class MFTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    savedAppDir_ = KxExtras::unxappdir;
    KxExtras::unxappdir = dir_.path() + "/";
    KxExtras::SetDefaultDir(dir_.vol(), dir_.dir());
    MFConfig::settings = MFConfig::Defaults();
    MFHost::totalbytes = 0;
    MFHost::FailAllocationAfter(0);
  }
  void TearDown() override {
    KxExtras::unxappdir = savedAppDir_;
    MFHost::FailAllocationAfter(0);
    TestUtil::ResetSupport();
  }
  std::string File(const std::string& name) const { return dir_.File(name); }
  const std::string& Dir() const { return dir_.path(); }

  TestUtil::TempDir dir_;

 private:
  std::string savedAppDir_;
};

}  // namespace MFTestUtil
