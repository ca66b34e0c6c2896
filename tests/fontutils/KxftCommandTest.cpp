// The Kxft program converts the files named on its command line, each in
// its own folder, as it does documents opened from the desktop.
#include <cstdlib>

#include "tests/fontutils/ConverterTest.h"

namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

TEST(KxftCommand, ConvertsAPropertyListBesideItAndBack) {
  TestUtil::TempDir dir;
  std::filesystem::create_directory(dir.File("fixtures"));
  std::string original = TestUtil::ReadFile(TestUtil::FixturePath("x.pl"));
  TestUtil::WriteFile(dir.File("fixtures/x.pl"), original);
  std::string kxft = std::string(KX_APP_DIR) + "/Kxft";
  std::string env = "XDG_CONFIG_HOME=" + Quoted(dir.File("config")) + " ";
  std::string cd = "cd " + Quoted(dir.path()) + " && ";
  ASSERT_EQ(std::system((cd + env + Quoted(kxft) + " fixtures/x.pl >/dev/null").c_str()), 0);
  ASSERT_TRUE(TestUtil::Exists(dir.File("fixtures/x.tfm")));
  EXPECT_EQ(TestUtil::ReadBytes(dir.File("fixtures/x.tfm")),
            TestUtil::ReadBytes(TestUtil::BuildFixturePath("x.tfm")));

  std::filesystem::remove(dir.File("fixtures/x.pl"));
  ASSERT_EQ(std::system((cd + env + Quoted(kxft) + " fixtures/x.tfm >/dev/null").c_str()), 0);
  EXPECT_EQ(TestUtil::ReadFile(dir.File("fixtures/x.pl")), original);
}

TEST(KxftCommand, ConvertsVirtualFontsBothWays) {
  TestUtil::TempDir dir;
  std::string original = TestUtil::ReadFile(TestUtil::FixturePath("v.vpl"));
  TestUtil::WriteFile(dir.File("v.vpl"), original);
  TestUtil::WriteFile(dir.File("base.tfm"),
                      TestUtil::ReadFile(TestUtil::BuildFixturePath("base.tfm")));
  std::string kxft = Quoted(std::string(KX_APP_DIR) + "/Kxft");
  std::string prefix = "cd " + Quoted(dir.path()) +
                       " && XDG_CONFIG_HOME=" + Quoted(dir.File("config")) + " " + kxft + " ";
  ASSERT_EQ(std::system((prefix + "v.vpl >/dev/null").c_str()), 0);
  EXPECT_TRUE(TestUtil::Exists(dir.File("v.tfm")));
  ASSERT_TRUE(TestUtil::Exists(dir.File("v.vf")));
  std::filesystem::remove(dir.File("v.vpl"));
  ASSERT_EQ(std::system((prefix + "v.vf >/dev/null").c_str()), 0);
  EXPECT_EQ(TestUtil::ReadFile(dir.File("v.vpl")), original);
}

TEST(KxftCommand, FailedConversionGivesAFailureStatus) {
  TestUtil::TempDir dir;
  TestUtil::WriteFile(dir.File("bad.tfm"), "x");
  std::string kxft = std::string(KX_APP_DIR) + "/Kxft";
  std::string cmd = "XDG_CONFIG_HOME=" + Quoted(dir.File("config")) + " " + Quoted(kxft) + " " +
                    Quoted(dir.File("bad.tfm")) + " >/dev/null";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  EXPECT_FALSE(TestUtil::Exists(dir.File("bad.pl")));
}

}  // namespace
