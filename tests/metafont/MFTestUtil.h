// Shared set-up of the METAFONT tests: a fresh support library, a
// temporary folder made current and used as the application folder,
// default settings, and helpers to run code inside a run's exit target.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfhost/MFConfig.h"
#include "mfhost/MFHost.h"
#include "support/KxExtras.h"
#include "tests/util/TestUtil.h"

namespace MFTestUtil {

// An argument vector that owns its strings.
class Args {
 public:
  Args(std::initializer_list<std::string> items) : Args(std::vector<std::string>(items)) {}
  explicit Args(std::vector<std::string> items) : strings_(std::move(items)) {
    for (auto& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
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

#include "metafont/MF.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFMain.h"
#include "metafont/MFPool.h"

namespace MFTestUtil {

// Working sizes for engine runs, and the pool file made from the table.
class EngineTest : public MFTest {
 protected:
  void SetUp() override {
    MFTest::SetUp();
    MFConfig::Settings& s = MFConfig::settings;
    s.mainmemory = 30000;
    s.bufsize = 500;
    s.maxstrings = 2000;
    s.stringvacancies = 1000;
    s.poolsize = 40000;
    s.movesize = 100;
    s.stacksize = 30;
    s.maxwiggle = 30;
    s.pathsize = 30;
    s.maxkerns = 100;
    s.ligtablesize = 300;
    s.gfbufsize = 800;
    s.errorline = 79;
    s.halferrorline = 50;
    s.maxprintline = 79;
    TestUtil::WriteFile(File("mf.pool"), MFPool::PoolFileText());
    s.poolname = File("mf.pool");
  }
  // Runs `body` inside a METAFONT run with the given vector; the result.
  int32_t Run(Args args, const std::function<void()>& body) {
    int32_t result = -1;
    MF::RunMFWithBody(args.count(), args.vector(), result, body);
    return result;
  }
  // An INI run's tables (pool, memory, hash, primitives), printing on the
  // terminal in scroll mode (errors do not stop), then `body`.
  int32_t WithTables(const std::function<void()>& body) {
    return Run({"mf", "--ini"}, [&] {
      MFMain::settables();
      MFGlobals::g->selector = MFGlobals::termonly;
      MFGlobals::g->history = MFGlobals::spotless;
      MFGlobals::g->interaction = MFGlobals::scrollmode;
      body();
    });
  }
};

}  // namespace MFTestUtil

#include <deque>

#include "metafont/MFPrint.h"
#include "platform/Frontend.h"

namespace MFTestUtil {

// Types the scripted lines one by one at the terminal; when they are used
// up, the input has ended (or, with `personCancels`, a person types Esc).
class ScriptedTerminal : public Platform::Frontend {
 public:
  std::deque<std::string> lines;
  int supplied = 0;
  bool personCancels = false;
  void SupplyLine() override;
};

// Whole runs of the engine: typed lines, a fixed clock (4 July 1999,
// 13:07), and the terminal text and log of the run.
class ProgramTest : public EngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs METAFONT with the arguments after "mf" and the typed lines; the
  // result, with the terminal text in `terminal`.
  int32_t RunMF(std::initializer_list<std::string> args, std::vector<std::string> typed);
  // Writes a source file into the test folder.
  void Source(const std::string& name, const std::string& text) {
    TestUtil::WriteFile(File(name), text);
  }
  std::string Log(const std::string& job) { return TestUtil::ReadFile(File(job + ".log")); }

  ScriptedTerminal term;
  std::string terminal;
};

}  // namespace MFTestUtil
