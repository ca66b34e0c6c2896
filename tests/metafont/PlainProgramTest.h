// Whole runs with the plain base: INIMF dumps the shipped macro file into
// the test folder with the font application's default sizes, and programs
// then run with "&plain".
#pragma once
#include <string>
#include <vector>

#include "platform/FileDialogs.h"
#include "tests/metafont/MFTestUtil.h"
#include "tests/util/Pattern.h"

namespace MFTestUtil {

inline const std::string kSourceDir = KX_SOURCE_DIR;

inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class PlainProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The sizes of the font application's default configuration.
    MFConfig::Settings& s = MFConfig::settings;
    s.mainmemory = 250000;
    s.bufsize = 3000;
    s.maxstrings = 7500;
    s.stringvacancies = 21000;
    s.poolsize = 100000;
    s.movesize = 20000;
    s.stacksize = 300;
    s.maxwiggle = 1000;
    s.pathsize = 1000;
    s.maxkerns = 2500;
    s.ligtablesize = 15000;
    s.gfbufsize = 16384;
    Copy(kSourceDir + "/data/app/MF/Inputs/plain.mf", "plain.mf");
    MakeBase();
  }
  void Copy(const std::string& from, const std::string& name) {
    TestUtil::WriteFile(File(name), TestUtil::ReadFile(from));
  }
  // INIMF reads plain.mf, which ends by dumping plain.base here.
  void MakeBase() {
    Platform::ScriptFileDialog({true, false, false, File("plain.base"), Dir()});
    ASSERT_EQ(RunMF({"--ini", "plain"}, {}), 0) << terminal;
    ASSERT_TRUE(Has(terminal, "Beginning to dump on file plain.base")) << terminal;
    dumpTerminal = terminal;
  }
  // Runs a program with the plain base and gives the values that `show`
  // printed, in order. The run must end without errors.
  std::vector<std::string> Shown(const std::string& program) {
    Source("prog.mf", program + "\nend\n");
    EXPECT_EQ(RunMF({"&plain", "prog"}, {}), 0) << terminal;
    std::string log = Log("prog");
    EXPECT_FALSE(Has(log, "\n! ")) << log;
    std::vector<std::string> values;
    for (const auto& match : Pattern::FindAll(log, R"(>> ([^\n]*))")) values.push_back(match[1]);
    // The file's end closes the last line.
    if (!values.empty() && values.back().ends_with(" )")) values.back().resize(values.back().size() - 2);
    return values;
  }

  std::string dumpTerminal;
};

}  // namespace MFTestUtil
