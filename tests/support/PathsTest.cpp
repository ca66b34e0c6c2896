/*
 * Tests the conversion between colon paths and slash paths, shell quoting, link resolution, folder
 * listing, the environment and the folders the application keeps track of. Much of it is checked
 * against an outside judge: the standard filesystem library for links and listings, and a real
 * shell for quoting. The root volume name, the environment, the working folder and
 * LowLevel::appDir belong to the whole process, so tests that change the volume name or appDir
 * save the old value first and put it back at the end. The last test starts a second process to
 * see what happens at exit.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Dialogs.h"
#include "platform/Folders.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/UnixPaths.h"
#include "tests/support/EnvAndAlerts.h"
#include "tests/util/TestUtil.h"

namespace {

using SupportTestHelpers::AlertsShown;
using SupportTestHelpers::ScopedEnv;

using namespace UnixPaths;

// Sets or unsets an environment variable for one test, and puts the old
// value back afterwards.


class PathsTest : public TestUtil::SupportTest {};

// One pair of spellings; each test decides which side is the input. In the shell test `posix`
// holds the quoted text, and a leading '@' in `hfs` is replaced by the root volume's name where
// the loop does so.
struct PathCase {
  const char* hfs;
  const char* posix;
};

// Pairs that convert each into the other.
TEST_F(PathsTest, ColonAndSlashPathsConvertBothWays) {
  const std::string root = RootVolumeName();
  // A leading colon makes a colon path relative and each further one goes up a folder, so "::a:b"
  // is "../a/b". A path without a leading colon starts with a volume: the root volume maps to "/",
  // any other to a folder in /Volumes.
  const PathCase cases[] = {
      {"::a:b", "../a/b"},
      {":::a", "../../a"},
      {":a:b", "a/b"},
      {":a:b:", "a/b/"},
      {"::", "../"},
      {"@:", "/"},
      {"@:usr:share:x", "/usr/share/x"},
      {"@:a::b", "/a/../b"},
      {"@:a:b:", "/a/b/"},
      {"Other Disk:fonts:x", "/Volumes/Other Disk/fonts/x"},
      {"Other Disk:", "/Volumes/Other Disk/"},
  };
  for (const auto& c : cases) {
    std::string hfs = c.hfs;
    if (hfs[0] == '@') hfs = root + hfs.substr(1);
    EXPECT_EQ(HFSToUnixPath(hfs), c.posix) << hfs;
    EXPECT_EQ(UnixToHFSPath(c.posix), hfs) << c.posix;
  }
  // A bare name stays a relative name; back it becomes a relative colon path.
  EXPECT_EQ(HFSToUnixPath("x"), "x");
  EXPECT_EQ(UnixToHFSPath("x"), ":x");
  // A lone colon is the current folder. It comes back from "./", not from ".", so it is checked
  // outside the two-way table.
  EXPECT_EQ(HFSToUnixPath(":"), ".");
  EXPECT_EQ(HFSToUnixPath(""), "");
  EXPECT_EQ(UnixToHFSPath(""), "");
  EXPECT_EQ(UnixToHFSPath("./"), ":");
  // One colon for the relative path and one for each "..", three in all.
  EXPECT_EQ(UnixToHFSPath("../../"), ":::");
}

// These go one way only, since several slash spellings share one colon path: "a/b", "a/./b" and
// "a//b" all give ":a:b". Names that merely begin with dots, such as "..x", are ordinary names.
TEST_F(PathsTest, SlashPathsToColonPaths) {
  const std::string root = RootVolumeName();
  const PathCase cases[] = {
      {":::a:b", "../../a/b"},
      {":a", "./a"},
      {":a:b", "a/./b"},
      {":a::b", "a/../b"},
      {":a:b::", "a/b/.."},
      {"::", ".."},
      {":..x:.y", "..x/.y"},
      {":a:b", "a//b"},
      {":a/b", "a:b"},  // a colon in a Unix name is a slash in its colon form
  };
  for (const auto& c : cases) EXPECT_EQ(UnixToHFSPath(c.posix), c.hfs) << c.posix;
  // The "." disappears but ".." stays as a doubled colon; it is not folded with the "b" before it
  // into ":a:c".
  EXPECT_EQ(UnixToHFSPath("/a/./b/../c"), root + ":a:b::c");
  // Each inner empty component goes up one folder.
  EXPECT_EQ(HFSToUnixPath(root + ":a:::b"), "/a/../../b");
}

TEST_F(PathsTest, RootVolumeNameIsConfigurableAndCaseBlind) {
  // The name is kept for the whole process and the other tests build their expected paths from it,
  // so it is put back at the end.
  const std::string old = RootVolumeName();
  SetRootVolumeName("Disk");
  EXPECT_EQ(UnixToHFSPath("/tmp/x"), "Disk:tmp:x");
  EXPECT_EQ(HFSToUnixPath("disk:tmp:x"), "/tmp/x");
  // Once the root volume has a new name, the old one is like any other disk and moves under
  // /Volumes.
  EXPECT_EQ(HFSToUnixPath(old + ":tmp"), "/Volumes/" + old + "/tmp");
  SetRootVolumeName("Bad:Name");  // refused: a volume name holds no colon
  EXPECT_EQ(RootVolumeName(), "Disk");
  SetRootVolumeName(old);
}

// Without a colon there is nothing to convert, so absolute and relative slash paths come back
// unchanged.
TEST_F(PathsTest, PlainSlashPathsPassThroughHFSToUnixPath) {
  EXPECT_EQ(HFSToUnixPath("/usr/bin/env"), "/usr/bin/env");
  EXPECT_EQ(HFSToUnixPath("fonts/cmr10.tfm"), "fonts/cmr10.tfm");
  // A name ends at its first zero byte.
  EXPECT_EQ(HFSToUnixPath(std::string(":a:b\0junk", 9)), "a/b");
}

// A variable that is empty or unset stays in the path as written, dollar sign and all. "$" without
// a name and "~x", which is not a bare tilde, are also left alone.
TEST_F(PathsTest, HomeAndVariablesExpandBeforeASlashOrAlone) {
  ScopedEnv home("HOME", "/home/me");
  ScopedEnv set("KXFONTS", "/opt/fonts");
  ScopedEnv empty("KXEMPTY", "");
  ScopedEnv unset("KXUNSET", nullptr);
  const std::string root = RootVolumeName();
  const PathCase cases[] = {
      {"@:home:me:x", "~/x"},
      {"@:opt:fonts:tfm:x", "$KXFONTS/tfm/x"},
      {":$KXEMPTY:x", "$KXEMPTY/x"},
      {":$KXUNSET:x", "$KXUNSET/x"},
      {"@:opt:fonts", "$KXFONTS"},
      {":$KXUNSET", "$KXUNSET"},
      {":$:x", "$/x"},
      {":~x:y", "~x/y"},
  };
  for (const auto& c : cases) {
    std::string want = c.hfs;
    if (want[0] == '@') want = root + want.substr(1);
    EXPECT_EQ(UnixToHFSPath(c.posix), want) << c.posix;
  }
  // An empty HOME counts as no home, so the tilde stays an ordinary name.
  ScopedEnv noHome("HOME", "");
  EXPECT_EQ(UnixToHFSPath("~/x"), ":~:x");
}

// A name's bytes are the file system's on both sides: UTF-8, or bytes
// that are no UTF-8 at all.
TEST_F(PathsTest, VariableValuesKeepTheirBytes) {
  // The value ends in a two-byte UTF-8 letter and then a lone 0xE9, which is not valid UTF-8. Any
  // recoding on the way would change or drop that byte.
  ScopedEnv set("KXACCENT", "/tmp/caf\xC3\xA9\xE9");
  EXPECT_EQ(UnixToHFSPath("$KXACCENT/x"), RootVolumeName() + ":tmp:caf\xC3\xA9\xE9:x");
  // The literal is split after \x99 because the "e" that follows is a hexadecimal digit and would
  // be read as part of the escape.
  EXPECT_EQ(HFSToUnixPath(RootVolumeName() + ":tmp:dopis-\xC5\x99" "eka"), "/tmp/dopis-\xC5\x99" "eka");
}

TEST_F(PathsTest, ShellPathsEscapeEverythingSpecial) {
  // A name starting with a dash gets "./" in front so that a command does not take it for an
  // option. The newline is put in single quotes because the shell removes a backslash followed by
  // a newline.
  const PathCase cases[] = {
      {":my file", "my\\ file"},
      {":it's \"q\"", "it\\'s\\ \\\"q\\\""},
      {":$HOME`x`", "\\$HOME\\`x\\`"},
      {":a;b&c|d", "a\\;b\\&c\\|d"},
      {":caf\xC3\xA9.tex", "caf\xC3\xA9.tex"},  // UTF-8 as it stands
      {":bad\xE9.tex", "bad\xE9.tex"},          // so is a Latin-1 byte
      {":-rf", "./-rf"},
      {":a\nb", "a'\n'b"},
      {"", ""},
      {":a-b_c.d", "a-b\\_c.d"},
  };
  for (const auto& c : cases) EXPECT_EQ(HFSToShellPath(c.hfs), c.posix) << c.hfs;
  EXPECT_EQ(HFSToShellPath(RootVolumeName() + ":tmp:x y"), "/tmp/x\\ y");
}

// Proves the quoting with the shell itself: the file can only be copied if the quoted name reaches
// cat byte for byte.
TEST_F(PathsTest, ShellPathsSurviveTheShell) {
  TestUtil::TempDir dir;
  // Quotes, a dollar sign, backquotes, a semicolon, spaces, a backslash, UTF-8 and a lone high
  // byte all stand in one name. It has no slash or colon, which would act as separators.
  std::string name = "we'ird $n`a`me; \"x\"\\ \xC5\x99\xE9";
  TestUtil::WriteFile(dir.File(name), "ok");
  std::string hfs = UnixToHFSPath(dir.File(name));
  std::string out = dir.File("out");
  std::string cmd = "cat " + HFSToShellPath(hfs) + " > " + HFSToShellPath(UnixToHFSPath(out));
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  EXPECT_EQ(TestUtil::ReadFile(out), "ok");
}

TEST_F(PathsTest, KnownUnixPathAndChangeDir) {
  TestUtil::TempDir dir;
  TestUtil::WriteFile(dir.File("caf\xC3\xA9"), "x");
  TestUtil::WriteFile(dir.File("bad\xE9"), "x");
  std::filesystem::create_directory(dir.File("sub"));
  EXPECT_TRUE(KnownUnixPath(dir.path() + "/caf\xC3\xA9"));
  EXPECT_TRUE(KnownUnixPath(dir.path() + "/bad\xE9"));
  EXPECT_FALSE(KnownUnixPath(dir.path() + "/missing"));
  EXPECT_TRUE(ChangeDir(UnixToHFSPath(dir.File("sub"))));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.File("sub")));
  // "::" goes up one folder, from "sub" back to the temporary folder.
  EXPECT_TRUE(ChangeDir("::"));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path()));
  EXPECT_FALSE(ChangeDir(":missing"));
  // Just one alert is expected, from the missing folder; the two successful calls must not have
  // shown any.
  EXPECT_EQ(1u, AlertsShown("ChangeDir failed!"));
}

// Whole paths are resolved as the library resolves them, links to
// folders and files, chains and ".." after a link included.
TEST_F(PathsTest, CanonicalPathsAreTheLibrarysOwn) {
  namespace fs = std::filesystem;
  TestUtil::TempDir dir;
  fs::create_directories(dir.File("real/inner"));
  TestUtil::WriteFile(dir.File("real/inner/file"), "x");
  fs::create_directory_symlink(dir.File("real/inner"), dir.File("link"));
  fs::create_directory_symlink("link", dir.File("chain"));
  fs::create_symlink("real/inner/file", dir.File("filelink"));
  fs::create_symlink("nowhere", dir.File("dangling"));
  // The ".." cases show whether links are followed before going up. "link/.." is the parent of
  // real/inner, so "real", where plain text folding would give the temporary folder; by the same
  // rule "chain/../real" looks for real/real, which does not exist.
  const std::string cases[] = {
      "", "real", "real/inner/", "link", "link/file", "chain/", "chain/../real", "link/..",
      "filelink", "real/./inner/../inner/file", "dangling", "missing", "link/missing/more",
      "real/inner/file/more", "chain/missing/../x",
  };
  for (const std::string& c : cases) {
    // The empty case stays an empty path; joined to the temporary folder it would test that folder
    // instead.
    const fs::path p = c.empty() ? fs::path() : fs::path(dir.path()) / c;
    std::error_code ours, theirs;
    const fs::path got = UnixPaths::Canonical(p, ours);
    const fs::path want = fs::canonical(p, theirs);
    // Only success or failure has to agree, not the error code. The paths are compared only when
    // the library succeeds.
    EXPECT_EQ(bool(ours), bool(theirs)) << c;
    if (!theirs) {
      EXPECT_EQ(got, want) << c;
    }
    // Both error codes are used again, so a success here has to clear a failure left by the call
    // above.
    const fs::path weakgot = UnixPaths::WeaklyCanonical(p, ours);
    const fs::path weakwant = fs::weakly_canonical(p, theirs);
    EXPECT_EQ(bool(ours), bool(theirs)) << c;
    if (!theirs) {
      EXPECT_EQ(weakgot, weakwant) << c;
    }
  }
  // A relative path from the working folder.
  const fs::path was = fs::current_path();
  // The working folder is changed because a relative path is resolved from it, and put back below
  // for the code that runs later.
  fs::current_path(dir.path());
  std::error_code ec;
  EXPECT_EQ(UnixPaths::Canonical("chain/file", ec), fs::canonical(dir.File("real/inner/file")));
  fs::current_path(was);
}

// A folder's items as the library's directory iterator sees them: names
// in order, folders and links to folders as folders, links as links, a
// link to nothing as a link that is no folder; with `first`, some items
// of a folder that has any.
TEST_F(PathsTest, FolderItemsAreTheLibrarysOwn) {
  namespace fs = std::filesystem;
  TestUtil::TempDir dir;
  // The folder ends up with eight items: four files, a folder, and links to a folder, to a file
  // and to nothing.
  fs::create_directories(dir.File("top/sub/deeper"));
  for (const char* f : {"top/b.tfm", "top/A.tfm", "top/.DS_Store", "top/a b"})
    TestUtil::WriteFile(dir.File(f), "x");
  fs::create_directory_symlink(dir.File("top/sub"), dir.File("top/tosub"));
  fs::create_symlink(dir.File("top/b.tfm"), dir.File("top/tofile"));
  fs::create_symlink("nowhere", dir.File("top/dangling"));
  fs::create_directories(dir.File("empty"));
  // Opens the folder and closes it again after reading, so the descriptor remains the caller's and
  // ReadFolder must leave it open.
  auto read = [&](const std::string& folder, bool first) {
    std::vector<FolderItem> items;
    std::error_code ec;
    const int fd = open(dir.File(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << folder;
    EXPECT_TRUE(ReadFolder(fd, items, ec, first)) << folder;
    close(fd);
    return items;
  };
  std::vector<FolderItem> want;
  // is_directory follows links and is_symlink does not, so "tosub" is both a folder and a link
  // while "dangling" is a link only.
  for (const auto& e : fs::directory_iterator(dir.File("top")))
    want.push_back({e.path().filename().string(), e.is_directory(), e.is_symlink()});
  // The library gives no fixed order, so its list is sorted by bytes, with ".DS_Store" first and
  // "A.tfm" ahead of "a b". The list from ReadFolder is not sorted here: it must arrive in that
  // order.
  std::sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.name < b.name; });
  const std::vector<FolderItem> got = read("top", false);
  // Stops the test on a difference in size, since the loop uses one index for both lists.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].folder, want[i].folder) << got[i].name;
    EXPECT_EQ(got[i].link, want[i].link) << got[i].name;
  }
  EXPECT_TRUE(read("empty", false).empty());
  EXPECT_TRUE(read("empty", true).empty());
  // With `first` set, only that something is found counts; how many items and which ones is left
  // open.
  EXPECT_FALSE(read("top", true).empty());
  // A folder opened only to name it cannot be read.
  const int pathOnly = open(dir.File("top").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::vector<FolderItem> none;
  std::error_code ec;
  // An O_PATH descriptor names a folder without giving access to its entries, so the read must
  // fail and say so in `ec`.
  EXPECT_FALSE(ReadFolder(pathOnly, none, ec));
  EXPECT_TRUE(ec);
  close(pathOnly);
}

TEST_F(PathsTest, EnvironmentVariables) {
  ScopedEnv unset("KXTESTVAR", nullptr);
  EXPECT_EQ(GetEnv("KXTESTVAR"), "");
  EXPECT_TRUE(SetEnv("KXTESTVAR", "one"));
  // The second call replaces the first value instead of keeping it.
  EXPECT_TRUE(SetEnv("KXTESTVAR", "two"));
  EXPECT_EQ(GetEnv("KXTESTVAR"), "two");
  // An equals sign ends the name in an environment entry, so a name that contains one is refused,
  // with one alert.
  EXPECT_FALSE(SetEnv("BAD=NAME", "x"));
  EXPECT_EQ(1u, AlertsShown("SetEnv failed!"));
}

// The current folder and the application folder.

class KxExtrasTest : public TestUtil::SupportTest {};

TEST_F(KxExtrasTest, MyRoundRoundsHalvesAwayFromZero) {
  // Results beyond int32_t are held at its limits and NaN gives 0, because a plain cast of such
  // values is undefined. 2147483520 is the largest float below 2^31, so it must still come through
  // exactly.
  const struct {
    float x;
    int32_t want;
  } cases[] = {
      {0.5f, 1},          {-0.5f, -1},         {0.4999999f, 0},        {-1.5f, -2},
      {2.5f, 3},          {-2.5f, -3},         {2.4999f, 2},           {0.0f, 0},
      {-0.0f, 0},         {1e20f, INT32_MAX},  {-1e20f, INT32_MIN},    {2147483520.0f, 2147483520},
      {INFINITY, INT32_MAX}, {-INFINITY, INT32_MIN}, {NAN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(KxExtras::MyRound(c.x), c.want) << c.x;
}

TEST_F(KxExtrasTest, PathKindTests) {
  // NoPath is true when the name has neither separator. With both present the first one decides
  // the kind: "a/b:c" is a Unix path and "a:b/c" is not. A bare or empty name counts as a Unix
  // path.
  const struct {
    const char* name;
    bool noPath;
    bool unixPath;
  } cases[] = {
      {"cmr10.tfm", true, true},  {"fonts/cmr10.tfm", false, true}, {":cmr10.tfm", false, false},
      {"a/b:c", false, true},     {"a:b/c", false, false},          {"", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KxExtras::NoPath(c.name), c.noPath) << c.name;
    EXPECT_EQ(KxExtras::IsUnixPath(c.name), c.unixPath) << c.name;
  }
  // A name ends at its first zero byte.
  EXPECT_TRUE(KxExtras::NoPath(std::string("ab\0/c", 5)));
}

TEST_F(KxExtrasTest, ApplicationPaths) {
  const std::string& app = Platform::ApplicationFolder();
  // The slash form of the application folder ends in its separator and the colon form does not, so
  // code that adds a file name has to treat them differently. GetDirPath adds the colon itself.
  EXPECT_EQ(KxExtras::unxappdir, app + "/");
  EXPECT_EQ(KxExtras::macappdir, UnixToHFSPath(app));
  EXPECT_EQ(KxExtras::GetDirPath(LowLevel::appVol, LowLevel::appDir), KxExtras::macappdir + ":");
  // An unknown folder number gives an empty path, not an error.
  EXPECT_EQ(KxExtras::PathFromDirID(LowLevel::appVol, 999999), "");
  EXPECT_EQ(KxExtras::hmacres, 72);
  EXPECT_EQ(KxExtras::textcreator, Platform::FourCC("ALFA"));
}

// A folder moved or renamed while the program runs keeps its reference,
// and so do the folders inside it; the application's paths are built anew
// from it.
TEST_F(KxExtrasTest, AMovedApplicationFolderKeepsItsReference) {
  namespace fs = std::filesystem;
  TestUtil::TempDir top;
  const std::string before = top.path() + "/Kx TeX", after = top.path() + "/TeX moved";
  fs::create_directories(before + "/TeX/Configs");
  const int32_t oldAppDir = LowLevel::appDir;
  const int32_t appId = Platform::DirIDForPath(before);
  const int32_t configsId = Platform::DirIDForPath(before + "/TeX/Configs");
  // This path begins with the same characters as the folder to be moved but is not inside it.
  // Matching on text alone, without looking for a separator, would move it along by mistake.
  const int32_t besideId = Platform::DirIDForPath(top.path() + "/Kx TeX2");
  LowLevel::appDir = appId;
  KxExtras::BuildAppPaths();
  const std::string macBefore = KxExtras::macappdir;
  // The rename on disk comes first and MoveFolder then updates the table of references. The
  // application's paths follow only when BuildAppPaths runs again.
  fs::rename(before, after);
  Platform::MoveFolder(before, after);
  KxExtras::BuildAppPaths();
  EXPECT_EQ(KxExtras::unxappdir, after + "/");
  EXPECT_EQ(KxExtras::macappdir, UnixToHFSPath(after));
  EXPECT_NE(KxExtras::macappdir, macBefore);
  EXPECT_EQ(Platform::DirIDForPath(after), appId);
  EXPECT_EQ(Platform::PathForDirID(configsId), after + "/TeX/Configs");
  EXPECT_EQ(Platform::PathForDirID(besideId), top.path() + "/Kx TeX2");
  // The old path is free after the move, so asking for it gives a new reference and not the one
  // that went with the folder.
  EXPECT_NE(Platform::DirIDForPath(before), appId);
  // The number belongs to the whole program, so it is put back and the paths are rebuilt before
  // the temporary folder goes away.
  LowLevel::appDir = oldAppDir;
  KxExtras::BuildAppPaths();
}

TEST_F(KxExtrasTest, CurrentFolderIsTheWorkingDirectory) {
  TestUtil::TempDir dir;
  KxExtras::SetDefaultDir(dir.vol(), dir.dir());
  int16_t vol;
  int32_t id;
  KxExtras::GetCurrDir(vol, id);
  EXPECT_EQ(id, dir.dir());
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path()));
  // Folder number 0 means the current folder, here the one SetDefaultDir has just chosen.
  EXPECT_EQ(KxExtras::PathFromDirID(vol, 0), UnixToHFSPath(dir.path()) + ":");
}

TEST_F(KxExtrasTest, TempPrefixIsInAPrivateFolder) {
  std::string prefix;
  ASSERT_TRUE(KxExtras::GetTempPrefix(prefix));
  std::string again;
  ASSERT_TRUE(KxExtras::GetTempPrefix(again));
  // The prefix is the same on a second call, so files named from it earlier can still be found.
  EXPECT_EQ(prefix, again);
  std::string suffix = ":kx" + std::to_string(getpid());
  // Checked with ASSERT because the subtraction below is unsigned and would wrap around for a
  // shorter prefix.
  ASSERT_GT(prefix.size(), suffix.size());
  EXPECT_EQ(prefix.substr(prefix.size() - suffix.size()), suffix);
  std::string folder = HFSToUnixPath(prefix.substr(0, prefix.size() - suffix.size()));
  auto st = std::filesystem::status(folder);
  EXPECT_EQ(st.type(), std::filesystem::file_type::directory);
  // The owner has all rights and everyone else none, which is mode 0700.
  EXPECT_EQ(st.permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  // A forked child that exits leaves its parent's folder alone.
  EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::exists(folder));
}

// The death test runs in a fresh process (it re-runs this test), which
// makes its own folder and tells its path through a file named after the
// parent's process id.
std::string ExitRecordFile(pid_t parent) {
  // The child names the file by its parent's process id and the parent by its own, so both arrive
  // at the same path without passing anything.
  return (std::filesystem::temp_directory_path() / ("kxtest-tempprefix-" + std::to_string(parent)))
      .string();
}

TEST(TempPrefixExitTest, FolderIsRemovedAtExit) {
  // This style runs the test program anew for the child, so its folder and exit handlers are its
  // own and not copies from the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TestUtil::ResetSupport();
        std::string prefix;
        if (!KxExtras::GetTempPrefix(prefix)) std::_Exit(2);
        std::string folder = HFSToUnixPath(prefix.substr(0, prefix.rfind(':')));
        TestUtil::WriteFile(folder + "/kx-file", "x");
        TestUtil::WriteFile(ExitRecordFile(getppid()), folder);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string record = ExitRecordFile(getpid());
  std::string folder = TestUtil::ReadFile(record);
  // The record is removed before the checks, so a failing check does not leave it behind.
  std::filesystem::remove(record);
  // An empty record would make the last check pass for nothing, since an empty path does not exist
  // either.
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.find("/kx-"), std::string::npos) << folder;
  // The child left a file in the folder, so the cleanup has to remove the contents as well as the
  // folder.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
