#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <string>

#include "platform/ConsoleFrontend.h"
#include "platform/Folders.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "tests/support/EnvAndAlerts.h"
#include "tests/support/PrefsFixture.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using SupportTestHelpers::AlertsShown;
using SupportTestHelpers::ScopedEnv;

int defaultsCalls = 0;
int upgradeCalls = 0;

void Defaults() {
  ++defaultsCalls;
  Prefs::PutPrefSTR(199, "Local config file", "Local");
  Prefs::PutPrefSTR(206, "Font name", "Monaco");
}

void Upgrade() {
  ++upgradeCalls;
  Prefs::PutPrefSTR(Prefs::kVersionItem, "", "3");
}

void CountOnly() { ++upgradeCalls; }

class PrefsTest : public SupportTestHelpers::PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    defaultsCalls = upgradeCalls = 0;
    Prefs::InitPrefs('3', Platform::FourCC("KXTS"), Defaults, Upgrade);
  }
  std::string ConfigFile() { return PrefsFixture::ConfigFile("kxtest.prefs"); }
};

TEST_F(PrefsTest, NewFileGetsVersionAndDefaults) {
  Prefs::OpenPrefs();
  ASSERT_TRUE(Prefs::PrefsOpen());
  EXPECT_EQ(Prefs::PrefsPath(), ConfigFile());
  EXPECT_EQ(defaultsCalls, 1);
  EXPECT_EQ(upgradeCalls, 0);
  EXPECT_EQ(Prefs::GetPrefSTR(Prefs::kVersionItem), "3");
  EXPECT_EQ(Prefs::GetPrefSTR(199), "Local");
  Prefs::ClosePrefs();
  // A text file a person can read, one item a line.
  std::string text = TestUtil::ReadFile(ConfigFile());
  EXPECT_NE(text.find("\n199 \"Local config file\" \"Local\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n12345 \"Pref version\" \"3\"\n"), std::string::npos) << text;
  // Opening again finds the same file and makes nothing new.
  Prefs::OpenPrefs();
  EXPECT_EQ(defaultsCalls, 1);
  EXPECT_EQ(upgradeCalls, 0);
  EXPECT_EQ(Prefs::GetPrefSTR(206), "Monaco");
}

// Another run starting at the same moment finds either no file or one with
// every default: the new file is written once, after the defaults are in.
bool fileSeenWhileMaking = false;
std::string fileToWatch;
void DefaultsWatched() {
  Defaults();
  fileSeenWhileMaking = fileSeenWhileMaking || TestUtil::Exists(fileToWatch);
  Prefs::PutPrefSTR(207, "Font size", "12");
  fileSeenWhileMaking = fileSeenWhileMaking || TestUtil::Exists(fileToWatch);
}

TEST_F(PrefsTest, ANewFileAppearsWithEveryDefaultAtOnce) {
  fileToWatch = ConfigFile();
  fileSeenWhileMaking = false;
  Prefs::InitPrefs('3', Platform::FourCC("KXTS"), DefaultsWatched, Upgrade);
  Prefs::OpenPrefs();
  EXPECT_FALSE(fileSeenWhileMaking);
  const std::string text = TestUtil::ReadFile(ConfigFile());
  for (const char* item : {"\n199 \"Local config file\" \"Local\"\n", "\n206 \"Font name\" \"Monaco\"\n",
                           "\n207 \"Font size\" \"12\"\n", "\n12345 \"Pref version\" \"3\"\n"})
    EXPECT_NE(text.find(item), std::string::npos) << item << text;
}

TEST_F(PrefsTest, MissingConfigFolderIsMade) {
  std::string deeper = config.File("a/b");
  ScopedEnv x("XDG_CONFIG_HOME", deeper.c_str());
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::PrefsPath(), deeper + "/kxtest.prefs");
  EXPECT_TRUE(TestUtil::Exists(deeper + "/kxtest.prefs"));
}

TEST_F(PrefsTest, HomeConfigWhenNoXDGFolderIsSet) {
  ScopedEnv x("XDG_CONFIG_HOME", nullptr);
  ScopedEnv h("HOME", config.path().c_str());
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::PrefsPath(), config.File(".config/kxtest.prefs"));
}

TEST_F(PrefsTest, ApplicationFolderFileComesFirst) {
  TestUtil::WriteFile(ConfigFile(), "12345 \"Pref version\" \"3\"\n1 \"\" \"config\"\n");
  TestUtil::WriteFile(app.File("kxtest.prefs"), "12345 \"Pref version\" \"3\"\n1 \"\" \"app\"\n");
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(1), "app");
  EXPECT_EQ(Prefs::PrefsPath(), app.File("kxtest.prefs"));
}

// A program whose application folder has no file uses the one in the
// configuration folder at every opening; given another application
// folder, it looks there again.
TEST_F(PrefsTest, AnotherApplicationFolderIsLookedAtAgain) {
  TestUtil::WriteFile(ConfigFile(), "12345 \"Pref version\" \"3\"\n1 \"\" \"config\"\n");
  for (int i = 0; i < 2; ++i) {
    Prefs::OpenPrefs();
    EXPECT_EQ(Prefs::GetPrefSTR(1), "config");
    Prefs::ClosePrefs();
  }
  TestUtil::TempDir other;
  TestUtil::WriteFile(other.File("kxtest.prefs"), "12345 \"Pref version\" \"3\"\n1 \"\" \"other\"\n");
  LowLevel::appDir = Platform::DirIDForPath(other.path());
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(1), "other");
  EXPECT_EQ(Prefs::PrefsPath(), other.File("kxtest.prefs"));
}

TEST_F(PrefsTest, OlderFileIsUpgradedUntilItsVersionIsRewritten) {
  TestUtil::WriteFile(ConfigFile(), "12345 \"Pref version\" \"2\"\n");
  Prefs::InitPrefs('3', Platform::FourCC("KXTS"), Defaults, CountOnly);
  Prefs::OpenPrefs();
  Prefs::ClosePrefs();
  Prefs::OpenPrefs();
  EXPECT_EQ(upgradeCalls, 2);  // the version was left as it was
  Prefs::InitPrefs('3', Platform::FourCC("KXTS"), Defaults, Upgrade);
  Prefs::OpenPrefs();
  Prefs::OpenPrefs();
  EXPECT_EQ(upgradeCalls, 3);
  EXPECT_EQ(Prefs::GetPrefSTR(Prefs::kVersionItem), "3");
  EXPECT_EQ(defaultsCalls, 0);
  // The empty label kept the item's label.
  EXPECT_NE(TestUtil::ReadFile(ConfigFile()).find("12345 \"Pref version\" \"3\""), std::string::npos);
}

// A file without its version item is no later version to stop at. One
// written by hand (or emptied), each line an item, takes the defaults of
// the items it lacks, the version among them, in place and without an
// alert. One cut short in a line is kept beside as NAME.damaged, what
// could be read of it is kept, the defaults fill in the rest, and the
// alert names both files. Either is repaired once.
TEST_F(PrefsTest, AFileWithoutItsVersionTakesTheDefaultsOfWhatItLacks) {
  struct Case {
    std::string text;
    std::string one, font;
    bool damaged;
  } cases[] = {
      {"", "", "Monaco", false},
      {"# nothing here\n", "", "Monaco", false},
      {"1 \"\" \"kept\"\n206 \"Font name\" \"Courier\"\n", "kept", "Courier", false},
      {"1 \"\" \"kept\"\n206 \"Font name\" \"Courier\"\n12345 \"Pref vers", "kept", "Courier", true},
  };
  const std::string damaged = ConfigFile() + ".damaged";
  const char* said = "A preferences file without its version was kept as ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fs::remove(damaged);
    TestUtil::WriteFile(ConfigFile(), c.text);
    Platform::ClearDialogHistory();
    Prefs::InitPrefs('3', Platform::FourCC("KXTS"), Defaults, Upgrade);
    Prefs::OpenPrefs();
    ASSERT_TRUE(Prefs::PrefsOpen());
    EXPECT_EQ(upgradeCalls, 0);
    EXPECT_EQ(Prefs::GetPrefSTR(Prefs::kVersionItem), "3");
    EXPECT_EQ(Prefs::GetPrefSTR(1), c.one);
    EXPECT_EQ(Prefs::GetPrefSTR(206), c.font);
    EXPECT_EQ(Prefs::GetPrefSTR(199), "Local");
    if (c.damaged) {
      EXPECT_EQ(TestUtil::ReadFile(damaged), c.text);
      EXPECT_EQ(AlertsShown(said), 1u);
      const auto& alert = Platform::DialogHistory().back();
      EXPECT_EQ(alert.params[1], damaged);
      EXPECT_EQ(alert.params[3], ConfigFile());
    } else {
      EXPECT_FALSE(fs::exists(damaged));
      EXPECT_TRUE(Platform::DialogHistory().empty());
    }
    // The file holds it all; a program starting again finds it whole.
    Prefs::InitPrefs('3', Platform::FourCC("KXTS"), Defaults, Upgrade);
    Prefs::OpenPrefs();
    EXPECT_EQ(Prefs::GetPrefSTR(206), c.font);
    EXPECT_EQ(Prefs::GetPrefSTR(1), c.one);
    EXPECT_EQ(AlertsShown(said), c.damaged ? 1u : 0u);
    Prefs::ClosePrefs();
  }
}

TEST_F(PrefsTest, NumbersFromStringItems) {
  Prefs::OpenPrefs();
  const struct {
    const char* text;
    int16_t i16;
    int32_t i32;
  } cases[] = {
      {"40000", 0, 40000},      {"-5", -5, -5},           {"letters", 0, 0},
      {"", 0, 0},               {"32767", 32767, 32767},  {"-32768", -32768, -32768},
      {"+7", 7, 7},             {"12 ", 0, 0},            {"-", 0, 0},
      {"2147483648", 0, 0},     {"-2147483648", 0, INT32_MIN},
      {"00000000000000012345", 1, 1},  // only the first 16 characters count
  };
  for (const auto& c : cases) {
    Prefs::PutPrefSTR(300, "n", c.text);
    EXPECT_EQ(Prefs::GetPrefINT16(300), c.i16) << c.text;
    EXPECT_EQ(Prefs::GetPrefINT32(300), c.i32) << c.text;
  }
  EXPECT_EQ(Prefs::GetPrefINT16(301), 0);  // missing
}

TEST_F(PrefsTest, ItemsSurviveTheTextForm) {
  Prefs::OpenPrefs();
  std::string odd = "a \"quoted\" \\ back\nslash\r\x01 caf\xC3\xA9 bad\xE9 \xFF";
  std::string longValue(Prefs::kMaxStringItem + 40, 'x');
  Prefs::PutPrefSTR(250, "Old \"TeX\" file", odd);
  Prefs::PutPrefSTR(251, "Long", longValue);
  Prefs::PutPrefSTR(-3, "Negative", "n");
  std::vector<uint8_t> rect = {0, 40, 0, 10, 1, 244, 2, 88};
  Prefs::PutPrefRsrc(Platform::FourCC("Rect"), 200, "Terminal window", rect);
  Prefs::PutPrefRsrc(Platform::FourCC("a'b\""), 1, "", {});
  Prefs::ClosePrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(250), "");  // closed: nothing
  EXPECT_FALSE(Prefs::GetPrefRsrc(Platform::FourCC("Rect"), 200));
  // A line more, so that the items come from the text again.
  TestUtil::WriteFile(ConfigFile(), TestUtil::ReadFile(ConfigFile()) + "# read again\n");
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(250), odd);
  EXPECT_EQ(Prefs::GetPrefSTR(251), std::string(Prefs::kMaxStringItem, 'x'));
  EXPECT_EQ(Prefs::GetPrefSTR(-3), "n");
  EXPECT_EQ(Prefs::GetPrefRsrc(Platform::FourCC("Rect"), 200), rect);
  EXPECT_EQ(Prefs::GetPrefRsrc(Platform::FourCC("a'b\""), 1), std::vector<uint8_t>{});
  EXPECT_FALSE(Prefs::GetPrefRsrc(Platform::FourCC("Rect"), 201));
  std::string text = TestUtil::ReadFile(ConfigFile());
  EXPECT_NE(text.find("200 'Rect' \"Terminal window\" 0028000a01f40258\n"), std::string::npos);
  EXPECT_NE(text.find("caf\xC3\xA9 bad\xE9"), std::string::npos);  // a name's bytes as they are
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

// Items replaced again and again, and a file that names an item twice:
// every item keeps its own label and value, in number order in the file.
TEST_F(PrefsTest, ReplacedItemsKeepTheOthers) {
  TestUtil::WriteFile(ConfigFile(), "12345 \"Pref version\" \"3\"\n"
                                    "7 \"seven\" \"first\"\n"
                                    "2 \"two\" \"2\"\n"
                                    "7 \"Seven\" \"second\"\n");
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(7), "second");
  for (int16_t id = 10; id < 20; ++id)
    Prefs::PutPrefSTR(id, "label " + std::to_string(id), "value " + std::to_string(id));
  for (int round = 0; round < 40; ++round) {
    Prefs::PutPrefSTR(15, "", std::string(size_t(round % 7) * 9, char('a' + round % 26)));
    Prefs::PutPrefSTR(2, round % 2 ? "two" : "Two", std::to_string(round));
  }
  Prefs::PutPrefRsrc(Platform::FourCC("Rect"), 3, "box", {1, 2, 3});
  EXPECT_EQ(Prefs::GetPrefSTR(15), std::string(36, 'n'));
  Prefs::ClosePrefs();
  Prefs::InitPrefs('3', Platform::FourCC("KXTS"), Defaults, Upgrade);  // read afresh
  Prefs::OpenPrefs();
  for (int16_t id = 10; id < 20; ++id)
    if (id != 15) {
      EXPECT_EQ(Prefs::GetPrefSTR(id), "value " + std::to_string(id));
    }
  EXPECT_EQ(Prefs::GetPrefSTR(15), std::string(36, 'n'));
  EXPECT_EQ(Prefs::GetPrefSTR(2), "39");
  EXPECT_EQ(Prefs::GetPrefRsrc(Platform::FourCC("Rect"), 3), (std::vector<uint8_t>{1, 2, 3}));
  std::string text = TestUtil::ReadFile(ConfigFile());
  const char* inOrder[] = {"\n2 \"two\" \"39\"\n",      "\n7 \"Seven\" \"second\"\n",
                           "\n15 \"label 15\" \"nnnn",    "\n19 \"label 19\" \"value 19\"\n",
                           "\n12345 \"Pref version\"",   "\n3 'Rect' \"box\" 010203\n"};
  size_t at = 0;
  for (const char* line : inOrder) {
    size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << line;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(text.find("first"), std::string::npos);
}

// A run reads the file once: later openings take up what it read and
// wrote, a change made by another program is seen when a program starts
// again (InitPrefs), and a write puts back a file that was removed.
TEST_F(PrefsTest, FileIsReadOnceARun) {
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(8, "eight", "one");
  Prefs::ClosePrefs();
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(8), "one");
  Prefs::ClosePrefs();
  // Another program writes the same number of bytes in place.
  std::string text = TestUtil::ReadFile(ConfigFile());
  size_t at = text.find("\"one\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 5, "\"two\"");
  TestUtil::WriteFile(ConfigFile(), text);
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(8), "one");
  Prefs::ClosePrefs();
  Prefs::InitPrefs('3', Platform::FourCC("KXTS"), Defaults, Upgrade);
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(8), "two");
  Prefs::PutPrefSTR(8, "", "three");
  Prefs::ClosePrefs();
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(8), "three");
  Prefs::ClosePrefs();
  fs::remove(ConfigFile());
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(8), "three");
  Prefs::PutPrefSTR(9, "nine", "T");
  Prefs::ClosePrefs();
  std::string written = TestUtil::ReadFile(ConfigFile());
  EXPECT_NE(written.find("8 \"eight\" \"three\"\n"), std::string::npos) << written;
  EXPECT_NE(written.find("9 \"nine\" \"T\"\n"), std::string::npos) << written;
  // A program starting without the file makes a new one with the defaults.
  fs::remove(ConfigFile());
  Prefs::InitPrefs('3', Platform::FourCC("KXTS"), Defaults, Upgrade);
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(8), "");
  EXPECT_EQ(defaultsCalls, 2);
}

// A run reads the file once, but a write must not undo what another run
// wrote to the file in the meantime: the write takes the other's items up.
TEST_F(PrefsTest, AWriteKeepsWhatAnotherRunWroteMeanwhile) {
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(8, "eight", "one");
  Prefs::PutPrefSTR(9, "nine", "F");
  Prefs::ClosePrefs();
  std::string text = TestUtil::ReadFile(ConfigFile());
  size_t at = text.find("\"one\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 5, "\"two\"");
  text += "10 \"ten\" \"added\"\n";
  TestUtil::WriteFile(ConfigFile(), text);
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(9, "", "F");  // stored as it is: nothing written
  EXPECT_EQ(TestUtil::ReadFile(ConfigFile()), text);
  Prefs::PutPrefSTR(9, "", "T");
  EXPECT_EQ(Prefs::GetPrefSTR(8), "two");
  Prefs::ClosePrefs();
  std::string written = TestUtil::ReadFile(ConfigFile());
  EXPECT_NE(written.find("8 \"eight\" \"two\"\n"), std::string::npos) << written;
  EXPECT_NE(written.find("9 \"nine\" \"T\"\n"), std::string::npos) << written;
  EXPECT_NE(written.find("10 \"ten\" \"added\"\n"), std::string::npos) << written;
}

TEST_F(PrefsTest, LinesEndedByCRAndBadLinesAreRead) {
  TestUtil::WriteFile(ConfigFile(),
                      "12345 \"Pref version\" \"3\"\r1 \"\" \"one\"\r\n"
                      "nonsense\n2 \"unterminated\n3 \"\" \"three\" trailing\n4 \"\" \"four\"");
  Prefs::OpenPrefs();
  EXPECT_EQ(upgradeCalls, 0);
  EXPECT_EQ(Prefs::GetPrefSTR(1), "one");
  EXPECT_EQ(Prefs::GetPrefSTR(2), "");
  EXPECT_EQ(Prefs::GetPrefSTR(3), "");
  EXPECT_EQ(Prefs::GetPrefSTR(4), "four");
}

TEST_F(PrefsTest, WritesFollowASymbolicLink) {
  TestUtil::WriteFile(app.File("real.prefs"), "12345 \"Pref version\" \"3\"\n");
  fs::create_symlink(app.File("real.prefs"), ConfigFile());
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(7, "", "seven");
  EXPECT_TRUE(fs::is_symlink(ConfigFile()));
  EXPECT_NE(TestUtil::ReadFile(app.File("real.prefs")).find("seven"), std::string::npos);
}

TEST_F(PrefsTest, NoFileAnywhereIsReportedOnce) {
  ScopedEnv x("XDG_CONFIG_HOME", "/dev/null/none");
  LowLevel::appDir = Platform::DirIDForPath(app.File("missing"));
  Prefs::OpenPrefs();
  EXPECT_FALSE(Prefs::PrefsOpen());
  Prefs::PutPrefSTR(1, "", "x");
  EXPECT_EQ(Prefs::GetPrefSTR(1), "");
  Prefs::OpenPrefs();
  EXPECT_EQ(AlertsShown("Could not create preferences file!"), 1u);
  EXPECT_EQ(defaultsCalls, 0);
}

TEST_F(PrefsTest, FailedWriteKeepsTheOldItem) {
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(5, "five", "old");
  // The file's folder goes away: nothing can be written any more.
  fs::remove_all(config.path());
  Prefs::PutPrefSTR(5, "", "new");
  Prefs::PutPrefSTR(6, "", "new");
  Prefs::PutPrefRsrc(Platform::FourCC("Rect"), 1, "", {1});
  EXPECT_EQ(Prefs::GetPrefSTR(5), "old");
  EXPECT_EQ(Prefs::GetPrefSTR(6), "");
  // One alert for the run, naming the file and the reason.
  EXPECT_EQ(AlertsShown("Could not save preference!"), 1u);
  EXPECT_EQ(AlertsShown("Could not create preference!"), 0u);
  for (const auto& d : Platform::DialogHistory()) {
    if (d.params[0] == "Could not save preference!") {
      EXPECT_EQ(d.params[1], " " + ConfigFile() + " (No such file or directory)");
    }
  }
  fs::create_directories(config.path());
}

// A configuration folder that cannot be made: the run goes without
// preferences, after one Warning, and never makes a file in the
// application folder, which every user of the programs shares.
TEST_F(PrefsTest, NeverMadeInTheApplicationFolder) {
  TestUtil::WriteFile(app.File("plain"), "");
  const std::string below = app.File("plain") + "/config";
  ScopedEnv x("XDG_CONFIG_HOME", below.c_str());
  Prefs::OpenPrefs();
  EXPECT_FALSE(Prefs::PrefsOpen());
  Prefs::OpenPrefs();
  EXPECT_EQ(AlertsShown("Could not create preferences file!"), 1u);
  EXPECT_FALSE(fs::exists(app.File("kxtest.prefs")));
  EXPECT_EQ(defaultsCalls, 0);
}

// Runs at the same time, each adding its word to one item by a
// read-modify-write: every word is kept.
TEST_F(PrefsTest, ConcurrentChangesKeepEachOthersItems) {
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(1, "words", "");
  Prefs::ClosePrefs();
  constexpr int kRuns = 4;
  std::vector<pid_t> runs;
  for (int k = 0; k < kRuns; ++k) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Prefs::OpenPrefs();
      Prefs::Update([k] {
        std::string words = Prefs::GetPrefSTR(1);
        usleep(50000);  // the others read meanwhile, unless they wait
        Prefs::PutPrefSTR(1, "", words + char('a' + k));
      });
      Prefs::ClosePrefs();
      _exit(0);
    }
    runs.push_back(pid);
  }
  for (pid_t pid : runs) waitpid(pid, nullptr, 0);
  Prefs::InitPrefs('3', Platform::FourCC("KXTS"), Defaults, Upgrade);  // read afresh
  Prefs::OpenPrefs();
  std::string words = Prefs::GetPrefSTR(1);
  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, "abcd");
}

// The items one change writes reach the file together when it ends: none
// of them while it runs (so the lock is not held through a write per
// item), all of them after; a write that fails leaves the items as the
// file has them, with one Warning.
TEST_F(PrefsTest, AChangeWritesItsItemsOnceAtItsEnd) {
  Prefs::OpenPrefs();
  const std::string before = TestUtil::ReadFile(ConfigFile());
  Prefs::Update([&] {
    for (int16_t k = 0; k < 999; ++k) Prefs::PutPrefSTR(int16_t(2000 + k), "", "doc" + std::to_string(k));
    Prefs::Update([] { Prefs::PutPrefSTR(2999, "", ""); });
    EXPECT_EQ(TestUtil::ReadFile(ConfigFile()), before);
  });
  const std::string after = TestUtil::ReadFile(ConfigFile());
  EXPECT_NE(after.find("2000 \"\" \"doc0\"\n"), std::string::npos);
  EXPECT_NE(after.find("2998 \"\" \"doc998\"\n"), std::string::npos);
  EXPECT_NE(after.find("2999 \"\" \"\"\n"), std::string::npos);
  fs::remove_all(config.path());
  Prefs::Update([] { Prefs::PutPrefSTR(2000, "", "lost"); });
  EXPECT_EQ(Prefs::GetPrefSTR(2000), "doc0");
  EXPECT_EQ(AlertsShown("Could not save preference!"), 1u);
  fs::create_directories(config.path());
}

TEST(PrefsFatalTest, OpeningBeforeInitPrefsIsABug) {
  // A fresh process, in which InitPrefs has not run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Platform::SetFrontend(&Platform::ConsoleFrontend());
        LowLevel::Init();
        Prefs::OpenPrefs();
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "Bug: InitPrefs has not been called!");
}

}  // namespace
