// The Kxft program converts the files named on its command line, each in
// its own folder, as it does documents opened from the desktop.
#include <sys/wait.h>

#include <cstdlib>

#include "tests/fontutils/ConverterTest.h"

namespace {

// Wraps a path for the shell so that spaces in it do no harm; the text must hold no single quote
// itself, which would end the quoting.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The program runs from the parent folder with a relative path into fixtures, so finding x.tfm in
// fixtures shows that output goes beside the input and not into the working directory.
TEST(KxftCommand, ConvertsAPropertyListBesideItAndBack) {
  TestUtil::TempDir dir;
  std::filesystem::create_directory(dir.File("fixtures"));
  std::string original = TestUtil::ReadFile(TestUtil::FixturePath("x.pl"));
  TestUtil::WriteFile(dir.File("fixtures/x.pl"), original);
  std::string kxft = std::string(KX_APP_DIR) + "/Kxft";
  // A configuration folder inside the temporary one keeps the run apart from the settings of
  // whoever runs the tests.
  std::string env = "XDG_CONFIG_HOME=" + Quoted(dir.File("config")) + " ";
  std::string cd = "cd " + Quoted(dir.path()) + " && ";
  ASSERT_EQ(std::system((cd + env + Quoted(kxft) + " fixtures/x.pl >/dev/null").c_str()), 0);
  ASSERT_TRUE(TestUtil::Exists(dir.File("fixtures/x.tfm")));
  EXPECT_EQ(TestUtil::ReadBytes(dir.File("fixtures/x.tfm")),
            TestUtil::ReadBytes(TestUtil::BuildFixturePath("x.tfm")));

  // With the source gone, the x.pl read at the end can only come from the second conversion.
  std::filesystem::remove(dir.File("fixtures/x.pl"));
  ASSERT_EQ(std::system((cd + env + Quoted(kxft) + " fixtures/x.tfm >/dev/null").c_str()), 0);
  EXPECT_EQ(TestUtil::ReadFile(dir.File("fixtures/x.pl")), original);
}

// One .vpl yields two files, v.tfm and v.vf. On the way back only v.vf is named, with v.tfm still
// beside it from the first run.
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
  // An assertion, unlike the check before it, because the second conversion takes this file as its
  // input.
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
  // The value is the shell's wait status, so comparing with zero is enough here; the exact exit
  // code is checked in the next test.
  EXPECT_NE(std::system(cmd.c_str()), 0);
  EXPECT_FALSE(TestUtil::Exists(dir.File("bad.pl")));
}

// A property list with errors is corrected and converted: the run
// succeeds, the font takes its own name in place of the earlier one, and
// the corrections are reported. A file that ends inside an open list (a
// parenthesis missing lets the LIGTABLE take in the characters) is no
// such error: its run fails and the earlier font stays.
TEST(KxftCommand, PropertyListWithErrorsIsCorrected) {
  const std::string good =
      "(DESIGNSIZE R 10.0)\n"
      "(LIGTABLE\n"
      "   (LABEL C o)\n"
      "   (KRN C s R 0.05)\n"
      "   (STOP)\n"
      "   )\n"
      "(CHARACTER C o (CHARWD R 0.5))\n"
      "(CHARACTER C s (CHARWD R 0.4))\n";
  struct Case {
    const char* what;
    std::string text;
    int status;
    std::vector<const char*> messages;
  } cases[] = {
      {"KERN for KRN", [&] {
         // The misspelt KRN step is dropped, so the corrected font differs from the earlier one,
         // which the comparison of the two fonts below needs.
         std::string t = good;
         t.replace(t.find("(KRN"), 4, "(KERN");
         return t;
       }(),
       0,
       {"Sorry, I don't know that property name", "Output file: f.tfm\n",
        "*** WARNING ***\nThe input had errors; they were corrected"}},
      {"a missing parenthesis", [&] {
         std::string t = good;
         t.erase(t.find("   )\n"), 5);  // the end of the LIGTABLE
         return t;
       }(),
       1,
       {"This property name belongs on the outer level (line 6).",
        "A list was not closed before it, so I can't go on.\nNo f.tfm was written.\n"}},
      {"the last parenthesis missing", good.substr(0, good.size() - 2) + "\n", 1,
       {"File ended unexpectedly: No closing \")\"",
        "The file ended inside an open list, so I can't go on.\nNo f.tfm was written.\n"}},
      {"an empty file", "", 1,
       {"The file holds no property at all, so I can't go on.\nNo f.tfm was written.\n"}},
  };
  std::string kxft = Quoted(std::string(KX_APP_DIR) + "/Kxft");
  // Each case has a new folder, so an f.tfm from another case can't stand in for the one expected.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestUtil::TempDir dir;
    std::string prefix = "cd " + Quoted(dir.path()) + " && XDG_CONFIG_HOME=" +
                         Quoted(dir.File("config")) + " " + kxft + " --console ";
    // The good list is converted first, to leave an earlier font that the second run must either
    // replace or keep.
    TestUtil::WriteFile(dir.File("f.pl"), good);
    ASSERT_EQ(std::system((prefix + "f.pl >/dev/null").c_str()), 0);
    std::vector<uint8_t> earlier = TestUtil::ReadBytes(dir.File("f.tfm"));

    TestUtil::WriteFile(dir.File("f.pl"), c.text);
    int status = std::system((prefix + "f.pl >out.txt 2>&1").c_str());
    // Makes sure the program ended by itself and not by a signal; the exit code taken next has a
    // meaning only then.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    std::string out = TestUtil::ReadFile(dir.File("out.txt"));
    for (const char* message : c.messages) EXPECT_NE(out.find(message), std::string::npos) << out;
    // Both directions in one check: status 0 requires a changed font, any other status the same
    // bytes as before.
    EXPECT_EQ(TestUtil::ReadBytes(dir.File("f.tfm")) == earlier, c.status != 0);
    EXPECT_FALSE(TestUtil::Exists(dir.File("f-errors.tfm")));
  }
}

}  // namespace
