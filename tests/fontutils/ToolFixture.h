// A test base for the GF and PK tools: a fresh temporary folder made
// current, files written into it, and runs of a tool with an argument
// vector.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Events.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/util/TestUtil.h"

namespace ToolFixture {

using RunProc = void (*)(int, char**, int32_t&);

using TestUtil::Cut;

// Each cut's message among `messages` (indexed by the length of the cut)
// is the prefix and the cut's field, as the bounded reader words it, or
// the prefix and a whole message of the tool's own (one ending in "!");
// `close` is what follows the reader's words.
inline void ExpectNamed(const std::vector<std::string>& messages, const std::string& prefix,
                        const std::vector<Cut>& cuts, const std::string& close = "!") {
  for (const Cut& c : cuts) {
    const std::string& m = messages.at(c.at);
    if (c.field.back() == '!') {
      EXPECT_EQ(m, prefix + c.field) << "cut at " << c.at;
    } else {
      EXPECT_TRUE(TestUtil::NamesCut(m, prefix + c.field, c.at, close)) << "cut at " << c.at << ": " << m;
    }
  }
}

// Runs a tool's entry with an argument vector; the result it gives.
inline int32_t RunTool(RunProc proc, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int32_t result = -1;
  proc(int(args.size()), argv.data(), result);
  return result;
}

class ToolTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    KxExtras::GetCurrDir(savedVol_, savedDir_);
    KxExtras::SetDefaultDir(dir_.vol(), dir_.dir());
    TestUtil::ClearTerminal();
  }
  // The temporary folder goes after the test: leave it first.
  void TearDown() override { KxExtras::SetDefaultDir(savedVol_, savedDir_); }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
    TestUtil::WriteFile(Path(name), std::string(bytes.begin(), bytes.end()));
  }
  std::vector<uint8_t> Get(const std::string& name) const { return TestUtil::ReadBytes(Path(name)); }
  std::string Text(const std::string& name) const { return TestUtil::ReadFile(Path(name)); }
  bool Exists(const std::string& name) const { return TestUtil::Exists(Path(name)); }
  int32_t Run(RunProc proc, std::vector<std::string> args) { return RunTool(proc, std::move(args)); }
  static std::string Terminal() { return TestUtil::TerminalText(); }
  // Runs the tool on every cut of `file` (its first n bytes, n from 0 to
  // upTo - 1), written as `name`, with the arguments `args`. Each run must
  // fail with a last terminal line that starts with `prefix`; the lines,
  // indexed by n.
  std::vector<std::string> EveryCut(RunProc proc, const std::vector<std::string>& args,
                                    const std::string& name, const std::vector<uint8_t>& file,
                                    size_t upTo, const std::string& prefix) {
    std::vector<std::string> lines;
    for (size_t n = 0; n < upTo; ++n) {
      TestUtil::ClearTerminal();
      Put(name, std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(n)));
      EXPECT_EQ(Run(proc, args), 1) << "cut at " << n << "\n" << Terminal();
      std::string text = Terminal();
      if (!text.empty() && text.back() == '\n') text.pop_back();
      lines.push_back(text.substr(text.rfind('\n') + 1));
      EXPECT_EQ(lines.back().rfind(prefix, 0), 0u) << "cut at " << n << "\n" << Terminal();
    }
    return lines;
  }
  // The user has cancelled and the next poll of the run will see it.
  static void CancelAtNextPoll() {
    LowLevel::interrupted = true;
    LowLevel::nextcheck = 0;
    Platform::AdvanceTicks(10);
  }

  TestUtil::TempDir dir_;
  int16_t savedVol_ = 0;
  int32_t savedDir_ = 0;
};

}  // namespace ToolFixture
