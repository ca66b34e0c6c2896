#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "platform/ConsoleFrontend.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "shell/Kxset.h"
#include "support/Prefs.h"
#include "tests/support/PrefsFixture.h"
#include "tests/util/TestUtil.h"

namespace {

class KxsetPrefsTest : public SupportTestHelpers::PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    Platform::AddStringResource(Prefs::kNameResource, Kxset::kPrefsName);
    Prefs::InitPrefs(Kxset::kPrefVersion, Platform::FourCC("KXST"), Kxset::MyDefaultPrefs,
                     Kxset::MyOldPrefs);
  }
  std::string File() { return ConfigFile(Kxset::kPrefsName); }
};

TEST_F(KxsetPrefsTest, StartUpMakesTheFileWithEveryDefault) {
  Kxset::Initialize();
  ASSERT_TRUE(TestUtil::Exists(File()));
  Prefs::OpenPrefs();
  const struct {
    int16_t id;
    const char* value;
  } items[] = {
      {12345, "5"}, {199, "Local"}, {200, ":TeX:Configs:"}, {201, "Default"}, {206, "Monaco"},
      {207, "12"},  {210, "T"},     {220, "T"},             {221, "2"},       {271, "-300"},
      {273, "300"}, {1000, "Kxset"}, {2000, ":TeX:Docs:LaTeX:hyper.tex"},
      {3002, ":TeX:PS:info.ps"},    {4002, ":TeX:Docs:Plain:nasty.dvi"},     {2003, ""},
  };
  // The file itself holds each value, read here line by line
  // (NUMBER "LABEL" "VALUE"), and the program reads the same back.
  std::map<int, std::string> written;
  std::istringstream lines(TestUtil::ReadFile(File()));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t open = line.rfind("\" \""), close = line.rfind('"');
    if (open == std::string::npos || close < open + 3) continue;
    written[std::atoi(line.c_str())] = line.substr(open + 3, close - open - 3);
  }
  for (const auto& item : items) {
    EXPECT_EQ(Prefs::GetPrefSTR(item.id), item.value) << item.id;
    // An empty value (the end of a list of recent files) may be absent.
    EXPECT_TRUE(written.count(item.id) || !*item.value) << item.id;
    EXPECT_EQ(written[item.id], item.value) << item.id;
  }
  std::string text = TestUtil::ReadFile(File());
  EXPECT_NE(text.find("\n203 \"Force non-PostScript?\" \"F\"\n"), std::string::npos) << text;
}

TEST_F(KxsetPrefsTest, VersionThreeFileIsBroughtUpToDate) {
  TestUtil::WriteFile(File(),
                      "12345 \"Pref version\" \"3\"\n"
                      "200 \"Config folder\" \":Old:\"\n"
                      "214 \"Old clicks?\" \"T\"\n"
                      "206 \"Font name\" \"Courier\"\n"
                      "2000 \"\" \":a.tex\"\n2001 \"\" \":b.tex\"\n2002 \"\" \":c.tex\"\n"
                      "2003 \"\" \":d.tex\"\n");
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(12345), "5");
  EXPECT_EQ(Prefs::GetPrefSTR(214), "T");  // left as it was
  EXPECT_EQ(Prefs::GetPrefSTR(215), "F");
  EXPECT_EQ(Prefs::GetPrefSTR(200), ":TeX:Configs:");
  EXPECT_EQ(Prefs::GetPrefSTR(206), "Courier");
  EXPECT_EQ(Prefs::GetPrefSTR(217), "T");
  EXPECT_EQ(Prefs::GetPrefSTR(275), "0");
  EXPECT_EQ(Prefs::GetPrefSTR(2000), ":TeX:Docs:LaTeX:hyper.tex");
  EXPECT_EQ(Prefs::GetPrefSTR(2003), "");  // the old list is ended
  // The label of item 200 was kept.
  EXPECT_NE(TestUtil::ReadFile(File()).find("200 \"Config folder\" \":TeX:Configs:\""),
            std::string::npos);
}

TEST_F(KxsetPrefsTest, VersionTwoFileGetsOldClicksToo) {
  TestUtil::WriteFile(File(), "12345 \"Pref version\" \"2\"\n214 \"Old clicks?\" \"T\"\n");
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(214), "F");
  EXPECT_EQ(Prefs::GetPrefSTR(12345), "5");
}

// A version the program does not know is a later program's file: the
// program stops, naming the file, and leaves it as it is. A file whose
// version is empty takes the defaults of the items it lacks, the version
// among them, in place (see the support tests), and the program starts.
TEST_F(KxsetPrefsTest, UnknownVersionEndsTheProgram) {
  const std::string later = "12345 \"Pref version\" \"6\"\n";
  TestUtil::WriteFile(File(), later);
  EXPECT_EXIT(
      {
        Platform::SetFrontend(&Platform::ConsoleFrontend());
        Prefs::OpenPrefs();
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "Unexpected version in preferences file! \\(.*/Kxset\\.prefs\\)");
  EXPECT_EQ(TestUtil::ReadFile(File()), later);

  TestUtil::WriteFile(File(), "12345 \"Pref version\" \"\"\n206 \"Font name\" \"Courier\"\n");
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(Prefs::kVersionItem), "5");
  EXPECT_EQ(Prefs::GetPrefSTR(206), "Courier");
  EXPECT_EQ(Prefs::GetPrefSTR(273), "300");
  EXPECT_FALSE(TestUtil::Exists(File() + ".damaged"));
}

}  // namespace
