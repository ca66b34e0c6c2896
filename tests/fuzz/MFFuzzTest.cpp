// The METAFONT engine fed damaged bases and programs: each case ends with
// the run's own ending (a refused base, an error, or the end of the job
// with its GF and TFM output), never with a crash or a hang.
#include <gtest/gtest.h>

#include "platform/FileDialogs.h"
#include "tests/fuzz/Fuzz.h"
#include "tests/metafont/BaseFixture.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

class MFFuzz : public MFTestUtil::ProgramTest {
 protected:
  void TearDown() override {
    Platform::ClearScriptedFileDialogs();
    MFTestUtil::ProgramTest::TearDown();
  }
  void ExpectEnded(int32_t result) {
    EXPECT_TRUE(result == 0 || result == 1) << result;
    EXPECT_FALSE(terminal.empty());
    EXPECT_EQ(terminal.find("leak"), std::string::npos) << terminal;
  }
};

TEST_F(MFFuzz, DamagedBasesAreRefusedOrLoaded) {
  Source("macros.mf", std::string(BaseFixture::kMacros) + "dump\n");
  Platform::ScriptFileDialog({true, false, false, File("macros.base"), Dir()});
  ASSERT_EQ(RunMF({"--ini", "macros"}, {}), 0) << terminal;
  const std::string base = TestUtil::ReadFile(File("macros.base"));
  ASSERT_FALSE(base.empty());
  Source("use.mf", std::string(BaseFixture::kShowState) + "end\n");
  Fuzz::ForEachCase(base, Fuzz::Mutator(401), Fuzz::Cases(), [&](const std::string& bad) {
    TestUtil::WriteFile(File("bad.base"), bad);
    ExpectEnded(RunMF({"&bad", "use"}, {}));
  });
}

// A character drawn with primitives only: a filled contour and a pen
// stroke, culled and shipped out, with its metrics, a lig/kern program, a
// parameter and header bytes.
constexpr const char* kProgram =
    "scrollmode; delimiters (); hppp:=4; vppp:=4; designsize:=10; fontmaking:=1; autorounding:=2;\n"
    "picture currentpicture; currentpicture:=nullpicture; pen p; p:=pencircle scaled 1.5 rotated "
    "30;\n"
    " path q; q:=(0,0)..(8,12)..(16,0)..cycle;\n"
    "charcode:=65; charwd:=4; charht:=3; chardp:=1; chardx:=16;\n"
    "addto currentpicture contour q; addto currentpicture doublepath (2,2)..(14,10) withpen p;\n"
    "cull currentpicture keeping (1,4095); shipout currentpicture;\n"
    "show xpart point 1.5 of q, length q, (1,2) rotated 45;\n"
    "ligtable \"A\": \"A\" kern 1, \"B\" =: \"C\"; fontdimen 2: 3; headerbyte 9: 1,2;\n"
    "end\n";

TEST_F(MFFuzz, DamagedProgramsEndTheirRuns) {
  Source("prog.mf", kProgram);
  ASSERT_EQ(RunMF({"--ini", "prog"}, {}), 0) << terminal;
  Fuzz::ForEachCase(kProgram,
                    Fuzz::Mutator(411, true, "()[];:=,.-+*/0123456789 \n\"abcdeflpqxyz#@$"),
                    Fuzz::Cases(), [&](const std::string& bad) {
                      Source("prog.mf", bad);
                      ExpectEnded(RunMF({"--ini", "prog"}, {}));
                    });
}

}  // namespace
