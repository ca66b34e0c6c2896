// A desktop entry follows the application folder it lies in; the
// install command writes the user's entries for its folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/desktop/DesktopEntry.h"
#include "tests/util/TestUtil.h"

namespace {

constexpr const char* kBuilt =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Kxset\n"
    "Exec=\"/home/me/src/build/app/Kxset\" %F\n"
    "Icon=/home/me/src/build/app/Kxset.svg\n"
    "MimeType=text/x-tex;\n";

TEST(DesktopEntryTest, ExecAndIconNameTheFolderItLiesIn) {
  struct Case {
    const char* folder;
    const char* exec;
    const char* icon;
  } cases[] = {
      {"/opt/kx", "Exec=\"/opt/kx/Kxset\" %F", "Icon=/opt/kx/Kxset.svg"},
      // Quoting of the Exec line, then the string value's own escapes.
      {"/home/a b/$x%", "Exec=\"/home/a b/\\\\$x%%/Kxset\" %F", "Icon=/home/a b/$x%/Kxset.svg"},
      {"/tmp/back\\slash", "Exec=\"/tmp/back\\\\\\\\slash/Kxset\" %F", "Icon=/tmp/back\\\\slash/Kxset.svg"},
  };
  for (const Case& c : cases) {
    std::string now = DesktopEntry::InFolder(kBuilt, c.folder, "Kxset");
    EXPECT_NE(now.find(std::string("\n") + c.exec + "\n"), std::string::npos) << now;
    EXPECT_NE(now.find(std::string("\n") + c.icon + "\n"), std::string::npos) << now;
    EXPECT_NE(now.find("\nMimeType=text/x-tex;\n"), std::string::npos) << now;
  }
}

TEST(DesktopEntryTest, AStaleFileIsRewrittenOnceAndAMissingOneLeftAlone) {
  TestUtil::TempDir dir;
  const std::string file = dir.path() + "/Kxset.desktop";
  TestUtil::WriteFile(file, kBuilt);
  EXPECT_TRUE(DesktopEntry::Follow(dir.path(), "Kxset"));
  std::string now = TestUtil::ReadFile(file);
  EXPECT_NE(now.find("Exec=\"" + dir.path() + "/Kxset\" %F\n"), std::string::npos) << now;
  EXPECT_FALSE(DesktopEntry::Follow(dir.path(), "Kxset"));  // up to date: not written again
  EXPECT_EQ(TestUtil::ReadFile(file), now);
  EXPECT_FALSE(DesktopEntry::Follow(dir.path(), "Kxft"));
  EXPECT_FALSE(TestUtil::Exists(dir.path() + "/Kxft.desktop"));
}

// install-desktop-entries writes each entry of its folder for the user,
// naming that folder as the programs themselves would, whatever its name
// holds.
TEST(DesktopEntryTest, TheInstallCommandWritesTheEntriesOfItsFolder) {
  TestUtil::TempDir dir;
  const std::string folder = dir.path() + "/a b$x%\\q\"`";
  const std::string data = dir.path() + "/data";
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "' && cp '" KX_APP_DIR "/install-desktop-entries' '" KX_APP_DIR
                         "/Kxset.desktop' '" KX_APP_DIR "/kx-mime.xml' '" + folder + "/'").c_str()),
            0);
  ASSERT_EQ(std::system(("HOME=/nonexistent XDG_DATA_HOME='" + data + "' '" + folder +
                         "/install-desktop-entries' >/dev/null")
                            .c_str()),
            0);
  std::string built = TestUtil::ReadFile(folder + "/Kxset.desktop");
  EXPECT_EQ(TestUtil::ReadFile(data + "/applications/kx-Kxset.desktop"), DesktopEntry::InFolder(built, folder, "Kxset"));
  EXPECT_TRUE(TestUtil::Exists(data + "/mime/packages/kx-mime.xml"));
  EXPECT_FALSE(TestUtil::Exists(data + "/applications/kx-Kxft.desktop"));  // none beside it
}

// An installed entry follows a moved folder at the program's start; one
// naming another copy that is still there stays.
TEST(DesktopEntryTest, AnInstalledEntryFollowsAMovedFolder) {
  TestUtil::TempDir dir;
  const std::string data = dir.path() + "/data";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string installed = DesktopEntry::InstalledPath("Kxset");
  EXPECT_EQ(installed, data + "/applications/kx-Kxset.desktop");
  EXPECT_FALSE(DesktopEntry::FollowInstalled(dir.path() + "/new", "Kxset"));  // none installed
  std::filesystem::create_directories(data + "/applications");
  TestUtil::WriteFile(installed, kBuilt);  // names /home/me/src/build/app, which is gone
  EXPECT_TRUE(DesktopEntry::FollowInstalled(dir.path() + "/new", "Kxset"));
  std::string now = TestUtil::ReadFile(installed);
  EXPECT_NE(now.find("Exec=\"" + dir.path() + "/new/Kxset\" %F\n"), std::string::npos) << now;
  EXPECT_FALSE(DesktopEntry::FollowInstalled(dir.path() + "/new", "Kxset"));
  // The folder it names still holds the program: another copy's start
  // leaves it.
  std::filesystem::create_directories(dir.path() + "/new");
  TestUtil::WriteFile(dir.path() + "/new/Kxset", "#!/bin/sh\n");
  chmod((dir.path() + "/new/Kxset").c_str(), 0755);
  EXPECT_FALSE(DesktopEntry::FollowInstalled(dir.path() + "/copy", "Kxset"));
  EXPECT_EQ(TestUtil::ReadFile(installed), now);
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
