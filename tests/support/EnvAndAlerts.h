// Helpers of the support tests: an environment variable set for one test,
// and the Warning alerts shown so far.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Dialogs.h"

namespace SupportTestHelpers {

// Sets (or, with nullptr, unsets) a variable and puts the old state back
// when it goes.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// How many alerts with this first text were shown.
inline size_t AlertsShown(const std::string& text) {
  size_t n = 0;
  for (const auto& d : Platform::DialogHistory())
    if (d.params[0] == text) ++n;
  return n;
}

}  // namespace SupportTestHelpers
