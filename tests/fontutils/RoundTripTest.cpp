// PLtoTF and TFtoPL together: a property list in canonical form comes
// back byte for byte, and the TFM file made from it again is the same.
#include "fontutils/VFtoVP.h"
#include "fontutils/VPtoVF.h"
#include "tests/fontutils/ConverterTest.h"

namespace {

using FontTest::ConverterTest;
using TestUtil::TerminalText;

// Runs the converters one after another in the fixture's directory and compares the files and
// terminal texts they leave. A later run reads what an earlier one wrote, so the order of the runs
// matters. LowLevel::interrupted tells a failed run from a finished one, and the terminal text
// gathers over several runs until it is cleared.
class RoundTrip : public ConverterTest {};

TEST_F(RoundTrip, CanonicalPropertyListComesBackByteForByte) {
  std::string original = TestUtil::ReadFile(TestUtil::FixturePath("x.pl"));
  ASSERT_FALSE(original.empty());
  Write("x.pl", original);
  PLtoTF("x.pl");
  ASSERT_FALSE(LowLevel::interrupted) << TerminalText();
  std::vector<uint8_t> first = Bytes("x.tfm");
  ASSERT_FALSE(first.empty());

  TFtoPL("x.tfm");
  // x.pl still holds the original before TFtoPL replaces it, so a run that wrote nothing would
  // compare equal below; this check rules that out.
  ASSERT_FALSE(LowLevel::interrupted) << TerminalText();
  EXPECT_EQ(Read("x.pl"), original);

  PLtoTF("x.pl");
  EXPECT_EQ(Bytes("x.tfm"), first);
  EXPECT_EQ(TerminalText().find("Bad TFM file"), std::string::npos);
}

TEST_F(RoundTrip, TheBuildMadeTheFixtureTfm) {
  std::vector<uint8_t> built = TestUtil::ReadBytes(TestUtil::BuildFixturePath("x.tfm"));
  Write("x.pl", TestUtil::ReadFile(TestUtil::FixturePath("x.pl")));
  PLtoTF("x.pl");
  EXPECT_EQ(Bytes("x.tfm"), built);
}

TEST_F(RoundTrip, MessagesOfASuccessfulRun) {
  Write("x.pl", TestUtil::ReadFile(TestUtil::FixturePath("x.pl")));
  PLtoTF("x.pl");
  EXPECT_EQ(TerminalText(), "This is PLtoTF, version 3.5\nInput file: x.pl\nOutput file: x.tfm\n");
  // Both comparisons take the whole terminal text, so the lines of PLtoTF must go before TFtoPL
  // adds its own.
  TestUtil::ClearTerminal();
  TFtoPL("x.tfm");
  EXPECT_EQ(TerminalText(), "This is TFtoPL, version 3.1\nInput file: x.tfm\nOutput file: x.pl\n");
}

TEST_F(RoundTrip, VerboseRunsReportEveryCharacter) {
  options.verbose = true;
  Write("x.pl", TestUtil::ReadFile(TestUtil::FixturePath("x.pl")));
  PLtoTF("x.pl");
  // Codes are reported in octal and in ascending order: '101 is A, '102 B, '126 V, '146 f, '151 i
  // and '172 z.
  EXPECT_NE(TerminalText().find("Input file: x.pl\n'101 '102 '126 '146 '151 '172.\nOutput file"),
            std::string::npos)
      << TerminalText();
  TestUtil::ClearTerminal();
  TFtoPL("x.tfm");
  EXPECT_NE(TerminalText().find("Output file: x.pl\n'101 '102 '126 '146 '151 '172.\n"),
            std::string::npos)
      << TerminalText();
}

// VPtoVF, VFtoVP and VPtoVF again: the virtual property list comes back
// as written, the VF and TFM files as first made.
TEST_F(RoundTrip, VirtualFontComesBackByteForByte) {
  std::string original = TestUtil::ReadFile(TestUtil::FixturePath("v.vpl"));
  ASSERT_FALSE(original.empty());
  Write("v.vpl", original);
  Write("base.tfm", TestUtil::ReadFile(TestUtil::BuildFixturePath("base.tfm")));
  VPtoVF::RunVPtoVF("v.vpl", dir.vol(), dir.dir(), options);
  ASSERT_FALSE(LowLevel::interrupted) << TerminalText();
  std::vector<uint8_t> vf = Bytes("v.vf"), tfm = Bytes("v.tfm");
  ASSERT_FALSE(vf.empty());

  // With the source gone, the v.vpl compared below can only be the one VFtoVP wrote.
  std::filesystem::remove(Path("v.vpl"));
  VFtoVP::RunVFtoVP("v.vf", dir.vol(), dir.dir(), options);
  ASSERT_FALSE(LowLevel::interrupted) << TerminalText();
  EXPECT_EQ(Read("v.vpl"), original);

  VPtoVF::RunVPtoVF("v.vpl", dir.vol(), dir.dir(), options);
  EXPECT_EQ(Bytes("v.vf"), vf);
  EXPECT_EQ(Bytes("v.tfm"), tfm);
  EXPECT_EQ(TerminalText().find("Bad "), std::string::npos) << TerminalText();
}

}  // namespace
