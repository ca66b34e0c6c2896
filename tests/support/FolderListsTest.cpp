#include <gtest/gtest.h>
#include <limits.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Events.h"
#include "support/Config.h"
#include "support/FolderLists.h"
#include "support/KxExtras.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "tests/support/ConfigTestUtil.h"

namespace {

using ConfigTestUtil::Entries;
using Strings = std::vector<std::string>;

class FolderListsTest : public ConfigTestUtil::ConfigTest {
 protected:
  // A font tree: Fonts holds only folders, so it is dropped; A/Deep/More
  // lies three levels down; Empty holds nothing.
  void MakeFontTree() {
    Write("TeX/Fonts/A/a.tfm", "x");
    Write("TeX/Fonts/A/Deep/d.tfm", "x");
    Write("TeX/Fonts/A/Deep/More/m.tfm", "x");
    Write("TeX/Fonts/B/b.tfm", "x");
    Write("TeX/Fonts/.DS_Store", "x");
    std::filesystem::create_directories(app.File("TeX/Fonts/Empty"));
    Write("TeX/Fonts/Only/Inner/i.tfm", "x");
  }
  // The path of the folder lists' cache file, which is removed.
  std::string FreshCache() {
    const std::string cache = Prefs::CompanionPath(".folders");
    if (!cache.empty()) std::filesystem::remove(cache);
    return cache;
  }
  Strings Expand(Strings entries) {
    Config::StringList list;
    for (auto& e : entries) list.push_back({e});
    FolderLists::CheckFolders(list);
    return Entries(list);
  }
};

TEST_F(FolderListsTest, SubfoldersTwoLevelsDeep) {
  MakeFontTree();
  EXPECT_EQ(Expand({":TeX:Fonts:**"}),
            (Strings{":TeX:Fonts:A:", ":TeX:Fonts:A:Deep:", ":TeX:Fonts:B:",
                     ":TeX:Fonts:Only:Inner:"}));
  EXPECT_EQ(Warnings(), 0) << Terminal();
  // One level: Only is listed, as it is not expanded itself.
  EXPECT_EQ(Expand({":TeX:Fonts:*"}),
            (Strings{":TeX:Fonts:A:", ":TeX:Fonts:B:", ":TeX:Fonts:Only:"}));
  EXPECT_EQ(Expand({":TeX:Fonts:Only:*"}), (Strings{":TeX:Fonts:Only:Inner:"}));
}

TEST_F(FolderListsTest, AllLevelsInUnixForm) {
  MakeFontTree();
  std::string root = app.path() + "/TeX/Fonts/";
  EXPECT_EQ(Expand({root + "#"}), (Strings{root + "A/", root + "A/Deep/", root + "A/Deep/More/",
                                           root + "B/", root + "Only/Inner/"}));
  EXPECT_EQ(Expand({"TeX/Fonts/B/#"}), (Strings{"TeX/Fonts/B/"}));
}

TEST_F(FolderListsTest, LinksBackToAFolderAboveAreNotFollowed) {
  MakeFontTree();
  namespace fs = std::filesystem;
  std::string root = app.path() + "/TeX/Fonts/";
  fs::create_directory_symlink(root + "A", root + "A/Loop");          // its own parent
  fs::create_directory_symlink("../../..", root + "A/Deep/More/Up");  // three levels up
  fs::create_directory_symlink(root + "B", root + "A/Other");         // a folder beside
  EXPECT_EQ(Expand({root + "#"}),
            (Strings{root + "A/", root + "A/Deep/", root + "A/Deep/More/", root + "A/Other/",
                     root + "B/", root + "Only/Inner/"}));
}

TEST_F(FolderListsTest, RelativeEntriesOfBothFormsLieInTheApplicationFolder) {
  Write("TeX/Inputs/a.tex", "x");
  // The working folder has a folder of the same name, which must not count.
  TestUtil::TempDir elsewhere;
  std::filesystem::create_directories(elsewhere.File("TeX/Inputs"));
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.path());
  std::string found[2];
  const char* const entries[2] = {"TeX/Inputs/", ":TeX:Inputs:"};
  for (int i = 0; i < 2; ++i) {
    int16_t vol = 0;
    int32_t dir = 0;
    EXPECT_TRUE(FolderLists::KnownFolder(entries[i], vol, dir)) << entries[i];
    found[i] = KxExtras::UnixDirPath(vol, dir);
  }
  std::filesystem::current_path(before);
  const std::string expected = std::filesystem::weakly_canonical(app.File("TeX/Inputs")).string();
  EXPECT_EQ(found[0], expected);
  EXPECT_EQ(found[1], expected);
  EXPECT_EQ(Warnings(), 0) << Terminal();
}

TEST_F(FolderListsTest, DuplicatesAreListedOnce) {
  MakeFontTree();
  // The same folder twice: listed at its first place only; a subfolder
  // named earlier in the list is moved to follow its parent.
  EXPECT_EQ(Expand({":TeX:Fonts:B:", ":TeX:Fonts:*", ":TeX:Fonts:A:", ":TeX:Fonts:*"}),
            (Strings{":TeX:Fonts:B:", ":TeX:Fonts:A:", ":TeX:Fonts:Only:"}));
  EXPECT_EQ(Expand({":TeX:Fonts:B:", ":TeX:Fonts:A:"}),
            (Strings{":TeX:Fonts:B:", ":TeX:Fonts:A:"}));
  EXPECT_EQ(Expand({":TeX:Fonts:A:**", ":TeX:Fonts:A:Deep:"}),
            (Strings{":TeX:Fonts:A:", ":TeX:Fonts:A:Deep:", ":TeX:Fonts:A:Deep:More:"}));
}

TEST_F(FolderListsTest, BadEntriesWarnAndStay) {
  std::filesystem::create_directories(app.File("Here"));
  std::filesystem::create_directories(app.File("Empty"));
  struct Case {
    const char* entry;
    const char* warning;
  } cases[] = {
      {"", "Path is empty!"},
      {":Here", "Mac path must end with a colon: :Here"},
      {"Here", "Unix path must end with a slash: Here"},
      {":Gone:", "Unknown folder: :Gone:"},
      {":Empty:*", "No files or folders in :Empty:"},
      {":Here:", nullptr},
      {"Here/", nullptr},
  };
  for (const auto& c : cases) {
    TestUtil::ClearTerminal();
    Strings result = Expand({c.entry});
    if (c.warning) {
      EXPECT_NE(Terminal().find(c.warning), std::string::npos) << c.entry << "\n" << Terminal();
    } else {
      EXPECT_EQ(Warnings(), 0) << c.entry << "\n" << Terminal();
    }
  }
  // Paths longer than the system takes: as given, and after a variable's
  // value made a short Unix path long.
  TestUtil::ClearTerminal();
  const std::string longPath = ":" + std::string(PATH_MAX, 'a') + ":";
  Expand({longPath});
  EXPECT_NE(Terminal().find("Path is too long: :aaaa"), std::string::npos) << Terminal().substr(0, 200);
  ConfigTestUtil::ScopedEnv longEnv("KXLONGFOLDER", "/" + std::string(PATH_MAX, 'b'));
  TestUtil::ClearTerminal();
  Expand({"$KXLONGFOLDER/x/"});
  EXPECT_NE(Terminal().find("Mac path is too long: "), std::string::npos) << Terminal().substr(0, 200);
  EXPECT_NE(Terminal().find("\nGiven Unix path was: $KXLONGFOLDER/x/\n"), std::string::npos)
      << Terminal().substr(0, 200);
  // Entries that name no folder stay in the list (shortened when they
  // asked for subfolders).
  EXPECT_EQ(Expand({":Gone:**", ""}), (Strings{":Gone:", ""}));
  // A separator in a folder list read from a file is warned about.
  TestUtil::ClearTerminal();
  Read("tfm_folders :Here: - Here/\n");
  EXPECT_NE(Terminal().find("Path is empty!"), std::string::npos);
}

TEST_F(FolderListsTest, Type1FontFolders) {
  std::string home = app.path() + "/home";
  Write("home/Library/texmf/fonts/type1/urw/a.pfb", "x");
  ConfigTestUtil::ScopedEnv homeEnv("HOME", home);
  Strings result = Expand({":Nothing:", "$f"});
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(result.back(), home + "/Library/texmf/fonts/type1/urw/") << Terminal();
}

TEST_F(FolderListsTest, CancellingStopsTheExpansion) {
  MakeFontTree();
  LowLevel::EventProc = [] { LowLevel::interrupted = true; };
  Platform::AdvanceTicks(10);
  Read("tfm_folders :TeX:Fonts:**\nvf_folders :TeX:Fonts:**\n");
  LowLevel::EventProc = LowLevel::DoNothing;
  EXPECT_NE(Terminal().find("\n*** CANCELLED ***\nSearch paths will not be correct!"),
            std::string::npos)
      << Terminal();
  EXPECT_EQ(Config::GetStr("TFMPATH"), nullptr);
  LowLevel::interrupted = false;
}

// The expansions of a configuration's check are kept beside the
// preferences while the folders they read are unchanged; a kept one is
// seen here through a name changed in the file.
TEST_F(FolderListsTest, ExpansionsAreKeptWhileTheirFoldersAreUnchanged) {
  namespace fs = std::filesystem;
  MakeFontTree();
  const std::string cache = FreshCache();
  ASSERT_FALSE(cache.empty());
  auto checked = [](Strings entries) {
    Config::StringList list;
    for (auto& e : entries) list.push_back({e});
    EXPECT_TRUE(FolderLists::CheckSearchPaths({&list}));
    return Entries(list);
  };
  const Strings tree{":TeX:Fonts:A:", ":TeX:Fonts:A:Deep:", ":TeX:Fonts:B:",
                     ":TeX:Fonts:Only:Inner:"};
  // Folders changed within the last second could change again unseen.
  EXPECT_EQ(checked({":TeX:Fonts:**"}), tree);
  EXPECT_FALSE(fs::exists(cache));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(checked({":TeX:Fonts:**"}), tree);
  ASSERT_TRUE(fs::exists(cache));
  const std::string kept = TestUtil::ReadFile(cache);
  std::string changed = kept;
  for (size_t at; (at = changed.find("Fonts:B:")) != std::string::npos;) changed[at + 6] = 'Q';
  TestUtil::WriteFile(cache, changed);
  EXPECT_EQ(checked({":TeX:Fonts:**"}),
            (Strings{":TeX:Fonts:A:", ":TeX:Fonts:A:Deep:", ":TeX:Fonts:Q:",
                     ":TeX:Fonts:Only:Inner:"}));
  // Another list, or the same one with another depth, is not that one.
  EXPECT_EQ(checked({":TeX:Fonts:*"}),
            (Strings{":TeX:Fonts:A:", ":TeX:Fonts:B:", ":TeX:Fonts:Only:"}));
  // A damaged file is ignored and written again.
  for (size_t cut : {size_t(0), size_t(5), kept.size() / 2, kept.size() - 1}) {
    TestUtil::WriteFile(cache, kept.substr(0, cut) + "9999999999:x\n");
    EXPECT_EQ(checked({":TeX:Fonts:**"}), tree) << cut;
  }
  EXPECT_NE(TestUtil::ReadFile(cache).find(kept), std::string::npos);
  // A folder that changed: the expansion is made again (and not kept,
  // since it changed just now).
  const std::string before = TestUtil::ReadFile(cache);
  Write("TeX/Fonts/Empty/e.tfm", "x");
  EXPECT_EQ(checked({":TeX:Fonts:**"}),
            (Strings{":TeX:Fonts:A:", ":TeX:Fonts:A:Deep:", ":TeX:Fonts:B:", ":TeX:Fonts:Empty:",
                     ":TeX:Fonts:Only:Inner:"}));
  EXPECT_EQ(TestUtil::ReadFile(cache), before);
  // A list whose check warned is checked, and warns, every time.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(checked({":TeX:Fonts:A:", ":Nothing:"}), (Strings{":TeX:Fonts:A:", ":Nothing:"}));
    EXPECT_EQ(Warnings(), i + 1) << Terminal();
  }
  EXPECT_EQ(TestUtil::ReadFile(cache), before);
}

// The cache keeps no expansion that can never be taken again: one that
// asked about a folder since removed goes when the file is next written.
TEST_F(FolderListsTest, ExpansionsOfRemovedFoldersLeaveTheCache) {
  namespace fs = std::filesystem;
  MakeFontTree();
  const std::string cache = FreshCache();
  ASSERT_FALSE(cache.empty());
  auto checked = [](const std::string& entry) {
    Config::StringList list{{entry}};
    EXPECT_TRUE(FolderLists::CheckSearchPaths({&list}));
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  checked(":TeX:Fonts:A:**");
  checked(":TeX:Fonts:B:**");
  std::string text = TestUtil::ReadFile(cache);
  ASSERT_NE(text.find("Fonts:A:**"), std::string::npos);
  ASSERT_NE(text.find("Fonts:B:**"), std::string::npos);
  fs::remove_all(app.File("TeX/Fonts/B"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  checked(":TeX:Fonts:Only:**");
  text = TestUtil::ReadFile(cache);
  EXPECT_NE(text.find("Fonts:A:**"), std::string::npos);
  EXPECT_EQ(text.find("Fonts:B:**"), std::string::npos);
  EXPECT_NE(text.find("Fonts:Only:**"), std::string::npos);
}

TEST_F(FolderListsTest, PathsShowInSlashForm) {
  struct Case {
    const char* path;
    const char* shown;
  } cases[] = {{":TeX:Inputs:", "TeX/Inputs/"}, {":foo", "./foo"},
               {"::up:x", "../up/x"},         {"/abs/dir/", "/abs/dir/"},
               {":With Blank:", "\"With Blank/\""}};
  for (const auto& c : cases) {
    TestUtil::ClearTerminal();
    FolderLists::ShowPath(c.path);
    EXPECT_EQ(TermIO::CurrentLine(), c.shown) << c.path;
  }
}

// Files found along a list are named with the folder in slash form; a
// relative colon folder stays relative to the same folder, so that no
// name made from it depends on where the application is.
TEST_F(FolderListsTest, SearchFoldersInSlashForm) {
  const struct {
    const char* folder;
    const char* slash;
  } cases[] = {
      {":TeX:Inputs:", "TeX/Inputs/"}, {":", "./"},
      {"::Shared:", "../Shared/"},     {":a/b:", "a:b/"},
      {"TeX/Inputs/", "TeX/Inputs/"},  {"~/texmf/", "~/texmf/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderLists::SlashFolder(c.folder), c.slash) << c.folder;
}

TEST_F(FolderListsTest, ConfigFilesAreFoundAlongConfigFolders) {
  Write("One/x.cfg", "first_page 1\n");
  Write("Two/x.cfg", "first_page 2\n");
  Write("Two/y.cfg", "first_page 3\n");
  Read("config_folders :Gone: :One: :Two:\n");
  Config::ReadConfig(Config::configdir, "x.cfg", LowLevel::appVol, LowLevel::appDir);
  EXPECT_EQ(Config::firstpagech, '1');
  Config::ReadConfig(Config::configdir, "y.cfg", LowLevel::appVol, LowLevel::appDir);
  EXPECT_EQ(Config::firstpagech, '3');
}

}  // namespace
