// A desktop entry follows the application folder it lies in.
#include <gtest/gtest.h>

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

}  // namespace
