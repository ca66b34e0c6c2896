// The converters' shared frame: output names, the real-number form of
// messages and the progress report; and the frame of the GF and PK tools.
#include "fontutils/Common.h"

#include <functional>
#include <new>
#include <stdexcept>

#include "fontutils/GFPKCommon.h"
#include "mfhost/MFHost.h"
#include "support/ByteReader.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "tests/fontutils/ConverterTest.h"

namespace {

using TestUtil::TerminalText;

// The last extension is judged by its length, not its letters: with length 3, "a.xyz" becomes
// "a.pl", while "x.tf" keeps its ending and becomes "x.tf.pl". A name without a dot is only
// appended to, even when it reads "pl".
TEST(OutputName, ReplacesTheUsualExtensionOrAppends) {
  struct Case {
    const char* input;
    size_t extLength;
    const char* ext;
    const char* expected;
  } cases[] = {
      {"cmr10.tfm", 3, "pl", "cmr10.pl"}, {"cmr10", 3, "pl", "cmr10.pl"},
      {"a.b.tfm", 3, "pl", "a.b.pl"},     {"x.tf", 3, "pl", "x.tf.pl"},
      {"a.xyz", 3, "pl", "a.pl"},         {"cmr10.pl", 2, "tfm", "cmr10.tfm"},
      {"a.vpl", 2, "tfm", "a.vpl.tfm"},   {"font.p", 2, "tfm", "font.p.tfm"},
      {"x.ab", 2, "tfm", "x.tfm"},        {"cmr10.vf", 2, "vpl", "cmr10.vpl"},
      {"x.vpl", 3, "vf", "x.vf"},         {"a.pl", 3, "vf", "a.pl.vf"},
      {".pl", 2, "tfm", ".tfm"},          {"pl", 2, "tfm", "pl.tfm"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Common::OutputName(c.input, c.extLength, c.ext), c.expected) << c.input;
}

TEST(OutputName, KeepsLongNamesWhole) {
  // With ".pl" the input has 32 characters and the result 33; the second name goes from 40 to 43.
  // Neither may be cut.
  std::string name(29, 'a');
  EXPECT_EQ(Common::OutputName(name + ".pl", 2, "tfm"), name + ".tfm");
  std::string longer(40, 'b');
  EXPECT_EQ(Common::OutputName(longer, 3, "pl"), longer + ".pl");
}

class CommonTerminal : public TestUtil::SupportTest {};

// The first three values are exact in binary, so their digits don't hang on how halves are
// rounded. The last must come out in plain decimals, not with an exponent.
TEST_F(CommonTerminal, WriteRealRoundsToThePlaces) {
  Common::WriteReal(0.5f, 3);
  TermIO::Write(' ');
  Common::WriteReal(-1.25f, 2);
  TermIO::Write(' ');
  Common::WriteReal(16.0f, 3);
  TermIO::Write(' ');
  Common::WriteReal(0.0000005f, 7);
  EXPECT_EQ(TerminalText(), "0.500 -1.25 16.000 0.0000005");
}

TEST_F(CommonTerminal, ProgressPutsEightCodesOnALine) {
  // The caller owns the count and passes it to each call. After 20 codes it is 4, the number on
  // the unfinished third line, and no blank follows the last code.
  uint8_t charsonline = 0;
  for (unsigned c = 0; c < 20; ++c) Common::ShowProgress(charsonline, c);
  EXPECT_EQ(TerminalText(),
            "'000 '001 '002 '003 '004 '005 '006 '007 \n"
            "'010 '011 '012 '013 '014 '015 '016 '017 \n"
            "'020 '021 '022 '023");
  EXPECT_EQ(charsonline, 4);
}


// A run whose Go does what the test asks; Stop stands for a converter's
// own finishing exception.
struct Stop {};
// RunProcedure receives only the type ScriptedRun and makes the object itself, so the case's body
// reaches Go through this variable. It must be set before each call.
std::function<void()> runBody;
struct ScriptedRun {
  explicit ScriptedRun(const Common::Options&) {}
  void Go(const std::string&, int16_t, int32_t) { runBody(); }
};

TEST_F(CommonTerminal, RunProcedureReportsOnlyTheProgramsFaultsAsInternalErrors) {
  struct Case {
    const char* what;
    std::function<void()> body;
    bool failed;
    const char* terminal;
  } cases[] = {
      {"finished", [] { throw Stop{}; }, false, ""},
      {"returned", [] {}, false, ""},
      {"cancelled",
       [] {
         // The flag is raised before the normal finishing exception: RunProcedure must leave it
         // raised and print nothing.
         LowLevel::interrupted = true;
         throw Stop{};
       },
       true, ""},
      {"logic_error", [] { throw std::logic_error("table index wrong"); }, true,
       "! Internal error: table index wrong\n"},
      {"out_of_range",
       [] {
         // Leaves the terminal in mid-line, so the report has to begin a new line first; in the
         // cases that start with an empty terminal no blank line may appear.
         TermIO::WriteString("Input file: a.pl");
         throw std::out_of_range("vector::at");
       },
       true, "Input file: a.pl\n! Internal error: vector::at\n"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, true, "! Internal error: std::bad_alloc\n"},
      {"not an exception", [] { throw 7; }, true, "! Internal error: unknown exception\n"},
  };
  for (const Case& c : cases) {
    TestUtil::ClearTerminal();
    // A failed case leaves the flag raised, which would make the next one look failed too.
    LowLevel::interrupted = false;
    runBody = c.body;
    Common::RunProcedure<ScriptedRun, Stop>("a.pl", 0, 0, Common::Options{});
    EXPECT_EQ(LowLevel::interrupted, c.failed) << c.what;
    EXPECT_EQ(TerminalText(), c.terminal) << c.what;
  }
  // The flag outlives this test, so it is lowered for those that run after it.
  LowLevel::interrupted = false;
}

// The GF and PK tools: a file that ends too soon is a bad file of its
// kind, any other exception a fault of the program; both fail the run,
// whose own exit passes through untouched.
TEST_F(CommonTerminal, GFAndPKToolsReportTruncationsAndFaultsAndFail) {
  // Here `returned` tells success, unlike the interrupted flag above: a failing tool leaves
  // through MFHost's exit instead of returning.
  struct Case {
    const char* what;
    std::function<void()> body;
    bool returned;
    const char* terminal;
  } cases[] = {
      {"finished", [] {}, true, ""},
      {"own exit", [] { MFHost::uexit(1); }, false, ""},
      {"cut", [] { throw ByteReader::Truncated("special's text", 3, 2, 4); }, false,
       "Bad GF file: special's text at byte 3 needs 2 bytes, but the file ends at byte 4!\n"},
      {"logic_error", [] { throw std::logic_error("table index wrong"); }, false,
       "! Internal error: table index wrong\n"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, false, "! Internal error: std::bad_alloc\n"},
  };
  for (const Case& c : cases) {
    TestUtil::ClearTerminal();
    // Guarded answers true when its body returns and false when it was left by uexit, so
    // RunChecked must turn the exceptions into such an exit. The "GF" given here is the kind named
    // in "Bad GF file".
    bool returned = MFHost::Guarded([&] { GFPKCommon::RunChecked("GF", c.body); });
    EXPECT_EQ(returned, c.returned) << c.what;
    EXPECT_EQ(TerminalText(), c.terminal) << c.what;
  }
}

}  // namespace
