// A desktop entry follows the application folder it lies in; the
// install command writes the user's entries for its folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/desktop/DesktopEntry.h"
#include "tests/desktop/OnScreenTestUtil.h"
#include "tests/util/DiskFull.h"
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

// What stands at the entry's name, or happens to its write: a named pipe,
// a device or a folder is neither waited at nor written into; a write
// that fails (a file-size limit) keeps the earlier entry; nothing is left
// beside it.
TEST(DesktopEntryTest, AnEntryThatCannotBeWrittenIsLeftAsItWas) {
  enum Target { kFifo, kDevice, kFolder, kSizeLimit };
  for (Target target : {kFifo, kDevice, kFolder, kSizeLimit}) {
    SCOPED_TRACE(target);
    TestUtil::TempDir dir;
    const std::string file = dir.path() + "/Kxset.desktop";
    switch (target) {
      case kFifo:
        ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
        break;
      case kDevice:  // the null device
        ASSERT_EQ(mknod(file.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "mknod needs root";
        break;
      case kFolder:
        std::filesystem::create_directory(file);
        break;
      case kSizeLimit:
        TestUtil::WriteFile(file, kBuilt);
        break;
    }
    // In a child: the limit stays there, and a wait at a pipe ends with
    // the alarm.
    const int status = TestUtil::RunWithFileSizeLimit(target == kSizeLimit ? 64 : 1 << 20, [&] {
      alarm(20);
      return DesktopEntry::Follow(dir.path(), "Kxset") ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    switch (target) {
      case kFifo:
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        break;
      case kDevice:
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        break;
      case kFolder:
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        break;
      case kSizeLimit:
        EXPECT_EQ(TestUtil::ReadFile(file), kBuilt);
        break;
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename(), "Kxset.desktop") << "left beside the entry";
  }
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

// A copy of the application folder, its entries installed and then the
// folder moved: a program started from the moved folder (on a display,
// where the desktop frontend starts) brings every entry beside it and
// every installed one up to date, not only its own.
TEST(DesktopEntryTest, AProgramStartedFromAMovedFolderBringsAllEntriesUpToDate) {
  if (!OnScreen::CanRun()) KX_MISSING() << "Xvfb or xdotool is missing";
  TestUtil::TempDir dir;
  const std::string& d = dir.path();
  const std::string script = d + "/drive.sh";
  {
    std::ofstream out(script);
    out << "KX_PAUSE=" << OnScreen::kPauseScale << "\n" << OnScreen::kFunctions << "cd '" << d << "'\n"
        << "SCREEN=1024x768x24\n" << OnScreen::kStartDisplay << R"SH(
export HOME="$PWD/home" XDG_DATA_HOME="$PWD/data" XDG_CONFIG_HOME="$PWD/config" XDG_RUNTIME_DIR="$PWD/config"
mkdir -p home config && chmod 700 config
cp -r ')SH" << KX_APP_DIR << R"SH(' app2
app2/install-desktop-entries >/dev/null || fail "install-desktop-entries failed"
mv app2 app3
app3/Kxweb >program.log 2>&1 & PID=$!
current() { ! grep -l 'app2\|/build/app' data/applications/kx-*.desktop app3/*.desktop >/dev/null; }
within 60 current || fail "entries still name another folder: $(grep -l 'app2\|/build/app' data/applications/*.desktop app3/*.desktop)"
)SH";
  }
  int status = OnScreen::RunScript(script, d + "/drive.log", OnScreen::kScriptSeconds * OnScreen::kPauseScale);
  EXPECT_EQ(status, 0) << TestUtil::ReadFile(d + "/drive.log") << TestUtil::ReadFile(d + "/program.log");
  for (const char* program : {"Kxset", "Kxft", "Kxweb"}) {
    std::string installed = TestUtil::ReadFile(d + "/data/applications/kx-" + program + ".desktop");
    EXPECT_NE(installed.find("Exec=\"" + d + "/app3/" + program + "\""), std::string::npos) << installed;
    std::string beside = TestUtil::ReadFile(d + "/app3/" + program + ".desktop");
    EXPECT_NE(beside.find("Icon=" + d + "/app3/" + program + ".svg"), std::string::npos) << beside;
  }
}

}  // namespace
