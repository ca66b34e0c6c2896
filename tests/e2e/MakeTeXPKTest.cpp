// The request the typesetting application sends for a missing font, made
// by Kxft as built: METAFONT with the plain base in the installation's
// mode at the requested magnification, then GFtoPK.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/RunProgram.h"
#include "tests/util/TestUtil.h"

namespace {

const std::string kAppDir = KX_APP_DIR;

// The horizontal pixels per point (scaled by 2^16) of a PK file's
// preamble.
int64_t PKHorizontalResolution(const std::vector<uint8_t>& pk) {
  size_t at = 3 + (pk.size() > 2 ? pk[2] : 0) + 8;  // pre, id, comment, ds, cs
  if (pk.size() < at + 4) return -1;
  return (int64_t(pk[at]) << 24) | (pk[at + 1] << 16) | (pk[at + 2] << 8) | pk[at + 3];
}

TEST(MakeTeXPKProgramTest, MakesTheRequestedPKFontOfTheDemoFont) {
  ASSERT_TRUE(TestUtil::Exists(kAppDir + "/MF/Bases/plain.base"));
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("Kxset-to-Kxft.make"),
                      "MakeTeXPK kxdemo 360 300 magstep(1) localfont\n");
  E2E::Outcome o = E2E::RunProgram("Kxft", {"Kxset-to-Kxft.make"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("**&plain \\mode:=localfont;mag:=magstep(1);scrollmode;input kxdemo\n"),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("Output written on kxdemo.360gf"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Output file: kxdemo.360pk\n\nMakeTeXPK has finished.\n"),
            std::string::npos)
      << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File("kxdemo.tfm")));
  std::vector<uint8_t> pk = TestUtil::ReadBytes(work.File("kxdemo.360pk"));
  ASSERT_GT(pk.size(), 2u);
  EXPECT_EQ(pk[0], 0xF7);
  // 360 pixels per inch: 360 / 72.27 points, in 2^-16 units.
  EXPECT_NEAR(double(PKHorizontalResolution(pk)), 360.0 / 72.27 * 65536, 2.0);
  EXPECT_FALSE(TestUtil::Exists(work.File("MakeTeXPK.log")));

  // A request without its mode is not made; it goes to the log, and the
  // program's status tells of the failure.
  TestUtil::WriteFile(work.File("other.make"), "MakeTeXPK kxdemo 432 300 magstep(2)\n");
  o = E2E::RunProgram("Kxft", {"other.make"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("Errors were detected, so check the MakeTeXPK.log file."),
            std::string::npos)
      << o.output;
  EXPECT_EQ(TestUtil::ReadFile(work.File("MakeTeXPK.log")),
            "Unexpected end of line!\nError detected on line 1 in file other.make\n\n");
  EXPECT_FALSE(TestUtil::Exists(work.File("kxdemo.432gf")));
}

}  // namespace
