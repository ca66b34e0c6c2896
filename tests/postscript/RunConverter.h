// Runs the converter in the test's process as the caller does: "dvips"
// and the arguments, with the terminal's text of the run.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "postscript/DVIPS.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/util/TestUtil.h"

namespace RunConverter {

struct Outcome {
  int32_t result;
  std::string terminal;
};

inline Outcome Run(std::vector<std::string> args) {
  args.insert(args.begin(), "dvips");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  TestUtil::ClearTerminal();
  int32_t result = -1;
  DVIPS::RunDVIPS(static_cast<int>(argv.size()), argv.data(), result);
  return {result, TestUtil::TerminalText()};
}

// The configuration that prints with what the application folder ships:
// its prologs, TFM and VF folders and font map, and the URW Type 1 fonts.
inline std::string AppConfig(const std::string& appdir, int dpi, const std::string& mode) {
  const std::string fonts = appdir + "/TeX/Fonts/";
  return "D " + std::to_string(dpi) + "\nM " + mode + "\nT " + fonts + "TFM/Kx/:" + fonts + "TFM/URW/\nV " + fonts +
         "VF/URW/\nP " + fonts + "PK/%f.%dpk\nH " + appdir + "/TeX/PostScript/:" + fonts + "Type1/\np " + appdir +
         "/TeX/PostScript/psfonts.map\n@ letter 8.5in 11in\n@+ << /PageSize [612 792] >> setpagedevice\n";
}

// What a run has written so far to its output stream; writing goes on
// at the end.
inline std::string Written(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  int c;
  while ((c = std::getc(f)) != EOF) out += static_cast<char>(c);
  std::fseek(f, 0, SEEK_END);
  return out;
}

// A run's state of its own for tests that call the converter's parts:
// pools started, output to a temporary stream, the current folder and
// the search paths a temporary folder.
class StateTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
    s = std::make_unique<DVIPS::State>();
    ASSERT_TRUE(s->pool.start());
    DVIPS::initialize(*s);
    s->bitfile.reset(std::tmpfile());
    s->headerpath = s->configpath = s->tfmpath = s->figpath = tmp.path() + "/";
    TestUtil::ClearTerminal();
  }
  void TearDown() override {
    s.reset();
    KxExtras::SetDefaultDir(LowLevel::appVol, LowLevel::appDir);
    TestUtil::SupportTest::TearDown();
  }
  std::string output() { return Written(s->bitfile.get()); }
  TestUtil::TempDir tmp;
  std::unique_ptr<DVIPS::State> s;
};

}  // namespace RunConverter
