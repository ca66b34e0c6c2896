// Damaged base files: a base whose tables were changed is refused with
// the fatal base file error before the run uses it, and no damage makes
// the engine read or write outside its arrays.
#include <cstring>
#include <random>

#include "metafont/MFCommands.h"
#include "tests/metafont/PlainProgramTest.h"

namespace {

using MFTestUtil::Has;

constexpr const char* kRefused = "(Fatal base file error; I'm stymied)";

class BaseDamageTest : public MFTestUtil::PlainProgramTest {
 protected:
  void SetUp() override {
    PlainProgramTest::SetUp();
    base = TestUtil::ReadBytes(File("plain.base"));
    Source("prog.mf", "tracingonline:=1; show 1; def a = show 2 enddef; a;\n"
                      "fill unitsquare scaled 3; show totalweight currentpicture;\nend\n");
  }
  // Runs the program with the bytes as the base "bad"; the run's result.
  int32_t RunWith(const std::vector<uint8_t>& bytes) {
    TestUtil::WriteFile(File("bad.base"), std::string(bytes.begin(), bytes.end()));
    return RunMF({"&bad", "prog"}, {});
  }
  // The offset of the last place where the two 32-bit words stand.
  size_t LastPair(int32_t first, int32_t second) const {
    size_t found = std::string::npos;
    for (size_t at = 0; at + 8 <= base.size(); at += 4) {
      int32_t a, b;
      std::memcpy(&a, &base[at], 4);
      std::memcpy(&b, &base[at + 4], 4);
      if (a == first && b == second) found = at;
    }
    return found;
  }

  std::vector<uint8_t> base;
};

TEST_F(BaseDamageTest, TheUndamagedBaseRuns) {
  EXPECT_EQ(RunWith(base), 0) << terminal;
  EXPECT_TRUE(Has(terminal, ">> 2")) << terminal;
}

// The equivalents of the hash table: an internal quantity's number, a
// macro's token list and a command's modifier out of range.
TEST_F(BaseDamageTest, EquivalentsOutOfRangeAreRefused) {
  struct Case {
    const char* what;
    int32_t equiv, eqtype, damaged;
  } cases[] = {
      {"tracingonline's number", MFCommands::tracingonline, MFCommands::internalquantity, 65594},
      {"tracingonline's number, past the internals", MFCommands::tracingonline,
       MFCommands::internalquantity, 299},
      {"the mode command's modifier", MFGlobals::batchmode, MFCommands::modecommand, 7},
  };
  for (const Case& c : cases) {
    size_t at = LastPair(c.equiv, c.eqtype);
    ASSERT_NE(at, std::string::npos) << c.what;
    std::vector<uint8_t> bytes = base;
    std::memcpy(&bytes[at], &c.damaged, 4);
    EXPECT_EQ(RunWith(bytes), 1) << c.what;
    EXPECT_TRUE(Has(terminal, kRefused)) << c.what << "\n" << terminal;
  }
}

// Bytes changed anywhere: each run either refuses the base or runs; none
// crashes (the checking build reports any access outside the arrays).
TEST_F(BaseDamageTest, ChangedBytesNeverCrashTheRun) {
  std::mt19937 random(1999);
  int refused = 0;
  const int kRuns = 150;
  for (int k = 0; k < kRuns; ++k) {
    std::vector<uint8_t> bytes = base;
    size_t at = random() % bytes.size();
    bytes[at] ^= uint8_t(1 + random() % 255);
    int32_t result = RunWith(bytes);
    EXPECT_TRUE(result == 0 || result == 1) << "byte " << at;
    refused += Has(terminal, kRefused);
  }
  // Most of a base is memory words and tables that the check covers.
  EXPECT_GT(refused, kRuns / 4);
}

// A base cut short is refused too.
TEST_F(BaseDamageTest, ATruncatedBaseIsRefused) {
  for (size_t size : {size_t(0), size_t(24), base.size() / 2, base.size() - 4}) {
    std::vector<uint8_t> bytes(base.begin(), base.begin() + long(size));
    EXPECT_EQ(RunWith(bytes), 1) << size;
  }
}

}  // namespace
