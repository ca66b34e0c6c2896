#include "platform/SafeOutput.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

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
  std::FILE* f = FileIO::OpenOutput("out.tfm", dir.vol(), dir.dir(), 0, 0);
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

// Outputs of one file written at once each get a temporary file of their
// own, whose descriptor a program the run starts does not inherit (it
// would hold the file's lock and keep it from ever counting as a
// leftover); the last one committed wins.
TEST_F(SafeOutputTest, OutputsOfOneFileAtOnceEachGetTheirOwnTemporaryFile) {
  constexpr int kWriters = 40;
  std::vector<std::FILE*> files;
  for (int k = 0; k < kWriters; ++k) {
    std::FILE* f = SafeOutput::OpenPath(target);
    ASSERT_NE(f, nullptr) << k;
    EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0) << k;
    std::fprintf(f, "writer %d", k);
    files.push_back(f);
  }
  EXPECT_EQ(OtherFiles(), kWriters);
  for (int k = 0; k + 1 < kWriters; ++k) SafeOutput::Discard(files[size_t(k)]);
  EXPECT_TRUE(SafeOutput::Commit(files.back()));
  EXPECT_EQ(TestUtil::ReadFile(target), "writer 39");
  EXPECT_EQ(OtherFiles(), 0);
}

// Runs of one output at once in separate processes: each run's clean-up
// of leftovers removes only files that no writer holds, so every commit
// succeeds (a temporary file was once unlocked between its close and its
// rename, and another run took it for a leftover).
TEST_F(SafeOutputTest, RunsOfOneOutputAtOnceNeverRemoveEachOthersFiles) {
  constexpr int kProcesses = 8, kRounds = 60;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      int failed = 0;
      for (int r = 0; r < kRounds; ++r) {
        std::FILE* f = SafeOutput::OpenPath(target);
        if (!f || std::fprintf(f, "run %d round %d", p, r) < 0 || !SafeOutput::Commit(f)) ++failed;
      }
      _exit(failed == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(OtherFiles(), 0);
  EXPECT_EQ(TestUtil::ReadFile(target).rfind("run ", 0), 0u);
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

// Only a plain file (or a link to one, or nothing) may stand at an
// output's name. Anything else is refused at once, never opened: a pipe
// would wait for a reader (or take the bytes of one), a device would take
// them. The refusal says what stands there.
TEST_F(SafeOutputTest, WhatIsNoFileAtTheNameIsRefusedAtOnceWithItsReason) {
  const std::string fifo = dir.File("pipe.dvi"), fifoLink = dir.File("to-pipe.dvi");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::create_symlink(fifo, fifoLink);
  fs::create_symlink("/dev/null", dir.File("to-null.dvi"));
  fs::create_directory(dir.File("folder.dvi"));
  // A reader waiting at the pipe changes nothing.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  struct Case {
    std::string path;
    int err;
    const char* reason;
  } cases[] = {
      {fifo, SafeOutput::kNamedPipeThere, "a named pipe stands at that name, not a file"},
      {fifoLink, SafeOutput::kNamedPipeThere, "a named pipe stands at that name, not a file"},
      {"/dev/null", SafeOutput::kDeviceThere, "a device stands at that name, not a file"},
      {dir.File("to-null.dvi"), SafeOutput::kDeviceThere, "a device stands at that name, not a file"},
      {dir.File("folder.dvi"), EISDIR, "Is a directory"},
      {dir.File(std::string(300, 'n')), ENAMETOOLONG, "File name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    errno = 0;
    EXPECT_EQ(SafeOutput::OpenPath(c.path), nullptr);
    EXPECT_EQ(errno, c.err);
    EXPECT_STREQ(SafeOutput::Reason(c.err), c.reason);
    errno = 0;
    EXPECT_FALSE(SafeOutput::Probe(c.path));
    EXPECT_EQ(errno, c.err);
    EXPECT_EQ(SafeOutput::OpenAppendPath(c.path), nullptr);
  }
  EXPECT_EQ(SafeOutput::Failure("doc.dvi", SafeOutput::kDeviceThere),
            "doc.dvi (a device stands at that name, not a file)");
  char byte;
  EXPECT_EQ(read(reader, &byte, 1), 0);  // nothing was written into the pipe
  close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(OtherFiles(), 0);  // no temporary file was made
}

// Commit tells why the output could not be written: the first failed
// write's reason, even when the caller went on writing.
TEST_F(SafeOutputTest, ACommitThatFailedGivesTheReasonOfTheFirstFailedWrite) {
  const int status = TestUtil::RunWithFileSizeLimit(1000, [&] {
    std::FILE* f = SafeOutput::OpenPath(target);
    const std::string block(4000, 'x');
    for (int k = 0; k < 3; ++k)
      if (!KxFiles::kxwrite(f, int32_t(block.size()), block.data())) SafeOutput::NoteWriteError(f, EIO);
    return !SafeOutput::Commit(f) && errno == EFBIG ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TestUtil::ReadFile(target), "old and good");
}

TEST_F(SafeOutputTest, ReplacingKeepsPermissionsAndRefusesFoldersAndMissingFolders) {
  chmod(target.c_str(), 0640);
  std::FILE* f = SafeOutput::OpenPath(target);
  ASSERT_TRUE(SafeOutput::Commit(f));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // While the output is written, its temporary file never gives anyone
  // more than the file it replaces: someone who opened it meanwhile could
  // read all that is written later.
  const mode_t oldMask = umask(022);
  for (mode_t mode : {0600u, 0640u, 0644u, 0666u}) {
    SCOPED_TRACE(mode);
    chmod(target.c_str(), mode);
    f = SafeOutput::OpenPath(target);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fstat(fileno(f), &st), 0);
    EXPECT_EQ(st.st_mode & 0777 & ~mode, 0u);
    ASSERT_TRUE(SafeOutput::Commit(f));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
  umask(oldMask);

  // A link in place of the output is replaced by it: the file it points
  // to, wherever that is, stays as it was.
  TestUtil::TempDir elsewhere;
  for (const std::string& pointee : {target, elsewhere.File("victim"), elsewhere.File("none")}) {
    SCOPED_TRACE(pointee);
    if (pointee != elsewhere.File("none")) TestUtil::WriteFile(pointee, "pointed at");
    fs::remove(dir.File("link.tfm"));
    fs::create_symlink(pointee, dir.File("link.tfm"));
    f = SafeOutput::OpenPath(dir.File("link.tfm"));
    ASSERT_NE(f, nullptr);
    FileIO::WriteStr(f, "output");
    ASSERT_TRUE(SafeOutput::Commit(f));
    EXPECT_FALSE(fs::is_symlink(dir.File("link.tfm")));
    EXPECT_EQ(TestUtil::ReadFile(dir.File("link.tfm")), "output");
    if (pointee != elsewhere.File("none")) {
      EXPECT_EQ(TestUtil::ReadFile(pointee), "pointed at");
    }
  }
  // A file written in place (a log appended to, a request file) is never
  // written through a link; one opened to be written anew replaces it.
  fs::remove(dir.File("link.tfm"));
  fs::create_symlink(elsewhere.File("victim"), dir.File("link.tfm"));
  for (const char* mode : {"ab", "a"}) {
    EXPECT_EQ(FileIO::OpenStream("link.tfm", dir.vol(), dir.dir(), mode), nullptr) << mode;
    EXPECT_EQ(KxFiles::kxopen(dir.File("link.tfm").c_str(), mode), nullptr) << mode;
  }
  for (const char* mode : {"wb", "w"}) {
    std::FILE* s = FileIO::OpenStream("link.tfm", dir.vol(), dir.dir(), mode);
    EXPECT_TRUE(SafeOutput::IsPending(s)) << mode;
    SafeOutput::Discard(s);
  }
  EXPECT_EQ(TestUtil::ReadFile(elsewhere.File("victim")), "pointed at");
  fs::remove(dir.File("link.tfm"));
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

TEST_F(SafeOutputTest, EndingSignalsAndLaterRunsLeaveNoTemporaryFile) {
  // SIGTERM and SIGHUP end the process as they would, after removing its
  // temporary files; the earlier output stays.
  for (int sig : {SIGTERM, SIGHUP}) {
    pid_t pid = fork();
    if (pid == 0) {
      std::FILE* f = SafeOutput::OpenPath(target);
      std::fputs("half", f);
      std::fflush(f);
      raise(sig);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " " << status;
    EXPECT_EQ(TestUtil::ReadFile(target), "old and good");
    EXPECT_EQ(OtherFiles(), 0) << sig;
  }
  // A run killed outright leaves its temporary file; the next run of the
  // same output removes it, but never one that a running writer holds.
  pid_t pid = fork();
  if (pid == 0) {
    std::FILE* f = SafeOutput::OpenPath(target);
    std::fputs("half", f);
    std::fflush(f);
    raise(SIGKILL);
  }
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(OtherFiles(), 1);
  std::FILE* writing = SafeOutput::OpenPath(dir.File("other.tfm"));
  ASSERT_NE(writing, nullptr);
  TestUtil::WriteFile(dir.File(".out.tfm.unrelated"), "not ours: a longer ending");
  std::FILE* f = SafeOutput::OpenPath(target);
  ASSERT_NE(f, nullptr);
  std::FILE* g = SafeOutput::OpenPath(target);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(OtherFiles(), 4);  // two of out.tfm, one of other.tfm, the unrelated one
  SafeOutput::Discard(g);
  EXPECT_TRUE(SafeOutput::Commit(f));
  EXPECT_TRUE(SafeOutput::Commit(writing));
  EXPECT_EQ(OtherFiles(), 1);
  EXPECT_TRUE(TestUtil::Exists(dir.File(".out.tfm.unrelated")));
}

// Within a ScanOnce a folder is listed once: the leftovers found then are
// removed by the first output of each name, one left later waits for the
// next listing after the scope.
TEST_F(SafeOutputTest, AScanOnceListsEachFolderOnce) {
  auto leftover = [this](const std::string& name) {
    pid_t pid = fork();
    if (pid == 0) {
      std::FILE* f = SafeOutput::OpenPath(dir.File(name));
      std::fputs("half", f);
      std::fflush(f);
      raise(SIGKILL);
    }
    waitpid(pid, nullptr, 0);
  };
  leftover("out.tfm");
  leftover("b.tfm");
  ASSERT_EQ(OtherFiles(), 2);
  {
    const SafeOutput::ScanOnce scan;
    std::FILE* f = SafeOutput::OpenPath(target);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(OtherFiles(), 2);  // b.tfm's leftover and f's own file
    EXPECT_TRUE(SafeOutput::Commit(f));
    leftover("out.tfm");
    std::FILE* g = SafeOutput::OpenPath(dir.File("b.tfm"));
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(SafeOutput::Commit(g));
    f = SafeOutput::OpenPath(target);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(OtherFiles(), 2);  // the later leftover and f's own file
    EXPECT_TRUE(SafeOutput::Commit(f));
  }
  std::FILE* f = SafeOutput::OpenPath(target);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(SafeOutput::Commit(f));
  EXPECT_EQ(OtherFiles(), 0);
}

}  // namespace
