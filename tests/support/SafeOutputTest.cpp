#include "support/SafeOutput.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/FileIO.h"
#include "support/KxFiles.h"
#include "tests/util/DiskFull.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;

class SafeOutputTest : public TestUtil::SupportTest {
 protected:
  TestUtil::TempDir dir;
  std::string target = dir.File("out.tfm");

  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    TestUtil::WriteFile(target, "old and good");
  }
  // Hidden names in the folder: leftover temporary files.
  int OtherFiles() const {
    int n = 0;
    for (auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string()[0] == '.') ++n;
    return n;
  }
};

TEST_F(SafeOutputTest, TheOldFileStaysUntilCommitThenIsReplacedWhole) {
  std::FILE* f = SafeOutput::Open("out.tfm", dir.vol(), dir.dir(), 0, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(SafeOutput::IsPending(f));
  EXPECT_EQ(SafeOutput::FinalPath(f), target);
  ASSERT_TRUE(FileIO::WriteStr(f, "new"));
  std::fflush(f);
  EXPECT_EQ(TestUtil::ReadFile(target), "old and good");
  EXPECT_TRUE(SafeOutput::Commit(f));
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(TestUtil::ReadFile(target), "new");
  EXPECT_EQ(OtherFiles(), 0);
}

TEST_F(SafeOutputTest, EveryOtherEndKeepsTheOldFileAndLeavesNoTemporaryFile) {
  // Discard, a plain close through either file layer, and the end of a
  // process all drop the new output.
  for (int way = 0; way < 3; ++way) {
    std::FILE* f = SafeOutput::OpenPath(target);
    ASSERT_NE(f, nullptr);
    FileIO::WriteStr(f, "half");
    if (way == 0) SafeOutput::Discard(f);
    if (way == 1) FileIO::Close(f);
    if (way == 2) KxFiles::kxclose(f);
    EXPECT_FALSE(SafeOutput::IsPending(f));
    EXPECT_EQ(TestUtil::ReadFile(target), "old and good") << way;
    EXPECT_EQ(OtherFiles(), 0) << way;
  }
  int status = TestUtil::RunWithFileSizeLimit(1 << 20, [&] {
    std::FILE* f = SafeOutput::OpenPath(target);
    std::fputs("half", f);
    std::exit(3);
    return 0;
  });
  EXPECT_EQ(status, 3);
  EXPECT_EQ(TestUtil::ReadFile(target), "old and good");
  EXPECT_EQ(OtherFiles(), 0);
}

TEST_F(SafeOutputTest, AFailedWriteMakesCommitFailAndKeepsTheOldFile) {
  int status = TestUtil::RunWithFileSizeLimit(1000, [&] {
    std::FILE* f = SafeOutput::OpenPath(target);
    std::string block(4000, 'x');
    std::fwrite(block.data(), 1, block.size(), f);
    return SafeOutput::Commit(f) ? 0 : 1;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(TestUtil::ReadFile(target), "old and good");
  EXPECT_EQ(OtherFiles(), 0);
}

TEST_F(SafeOutputTest, ReplacingKeepsPermissionsAndRefusesFoldersAndMissingFolders) {
  chmod(target.c_str(), 0640);
  std::FILE* f = SafeOutput::OpenPath(target);
  ASSERT_TRUE(SafeOutput::Commit(f));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A link keeps pointing at the file it names, which gets the output.
  fs::create_symlink(target, dir.File("link.tfm"));
  f = SafeOutput::OpenPath(dir.File("link.tfm"));
  FileIO::WriteStr(f, "through");
  ASSERT_TRUE(SafeOutput::Commit(f));
  EXPECT_TRUE(fs::is_symlink(dir.File("link.tfm")));
  EXPECT_EQ(TestUtil::ReadFile(target), "through");
  // What is no plain file is never replaced by one.
  std::string socketPath = dir.File("sock");
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(SafeOutput::OpenPath(socketPath), nullptr);
  EXPECT_TRUE(fs::is_socket(socketPath));
  close(sock);

  fs::create_directory(dir.File("folder"));
  EXPECT_EQ(SafeOutput::OpenPath(dir.File("folder")), nullptr);
  EXPECT_EQ(SafeOutput::OpenPath(dir.File("nowhere/x.tfm")), nullptr);
  // A very long name still gets a temporary file of a legal length.
  std::string longName(250, 'n');
  f = SafeOutput::OpenPath(dir.File(longName));
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(SafeOutput::Commit(f));
  EXPECT_TRUE(TestUtil::Exists(dir.File(longName)));
}

}  // namespace
