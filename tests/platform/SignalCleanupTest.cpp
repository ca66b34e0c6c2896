// A process ended by SIGTERM or SIGHUP first removes the files and work
// folders it registered, and only those, then dies of the signal.
#include "platform/SignalCleanup.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/Processes.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;

// Runs `body` in a child process and answers whether the child died of
// the signal `sig` (a child that gets to the end exits normally).
template <typename Body>
bool EndedBy(int sig, Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

TEST(SignalCleanupTest, EndingSignalsRemoveWhatIsRegisteredAndNothingElse) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TestUtil::TempDir dir;
    const std::string file = dir.File("work.pdf"), kept = dir.File("kept.pdf"), folder = dir.File("work");
    TestUtil::WriteFile(file, "half a page");
    TestUtil::WriteFile(kept, "renamed into place");
    fs::create_directories(folder);
    for (int k = 0; k < 300; ++k) TestUtil::WriteFile(folder + "/part" + std::to_string(k) + ".html", "x");
    EXPECT_TRUE(EndedBy(sig, [&] {
      Platform::RemoveFileOnSignal(file);
      Platform::RemoveFolderOnSignal(folder);
      Platform::ForgetOnSignal(Platform::RemoveFileOnSignal(kept));
      { Platform::SignalCleanupSlot scoped(Platform::RemoveFileOnSignal(kept)); }
      raise(sig);
    }));
    EXPECT_FALSE(TestUtil::Exists(file));
    EXPECT_FALSE(TestUtil::Exists(folder));
    EXPECT_EQ(TestUtil::ReadFile(kept), "renamed into place");
  }
}

// A program the process runs and waits for (Ghostscript making a PDF
// file) ends with it: it is not left running without its parent.
TEST(SignalCleanupTest, AProgramRunAndWaitedForEndsWithTheProcess) {
  TestUtil::TempDir dir;
  const std::string pidfile = dir.File("pid");
  pid_t runner = fork();
  if (runner == 0) {
    Platform::RunProgram({"sh", "-c", "echo $$ > '" + pidfile + ".part'; mv '" + pidfile + ".part' '" + pidfile +
                                          "'; exec sleep 60"});
    _exit(0);
  }
  for (int k = 0; k < 500 && !TestUtil::Exists(pidfile); ++k) usleep(10000);
  ASSERT_TRUE(TestUtil::Exists(pidfile));
  const pid_t program = pid_t(std::stol(TestUtil::ReadFile(pidfile)));
  kill(runner, SIGTERM);
  int status = 0;
  waitpid(runner, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  bool gone = false;
  for (int k = 0; k < 500 && !gone; ++k) {
    gone = kill(program, 0) != 0;
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone);
  if (!gone) kill(program, SIGKILL);
}

// An ending signal that comes while a file is made and registered waits
// for the registration and then removes the file: none is left behind.
TEST(SignalCleanupTest, AnEndingSignalWaitsWhileAFileIsMadeAndRegistered) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TestUtil::TempDir dir;
    const std::string file = dir.File("work.dvi"), made = dir.File("made");
    EXPECT_TRUE(EndedBy(sig, [&] {
      Platform::RemoveFileOnSignal(dir.File("earlier"));
      Platform::EndingSignalsHeld held;
      raise(sig);
      TestUtil::WriteFile(file, "made after the signal came");
      Platform::RemoveFileOnSignal(file);
      // Not registered: it shows that the work went on after the signal.
      TestUtil::WriteFile(made, "yes");
    }));
    EXPECT_TRUE(TestUtil::Exists(made));
    EXPECT_FALSE(TestUtil::Exists(file));
  }
}

// A process started with SIGHUP ignored (nohup) keeps ignoring it once a
// file is registered, so that the programs it starts ignore it too, and
// SIGTERM still removes the file and ends it.
TEST(SignalCleanupTest, AnIgnoredSignalStaysIgnored) {
  TestUtil::TempDir dir;
  const std::string file = dir.File("work.dvi");
  TestUtil::WriteFile(file, "half a page");
  EXPECT_TRUE(EndedBy(SIGTERM, [&] {
    signal(SIGHUP, SIG_IGN);
    Platform::RemoveFileOnSignal(file);
    struct sigaction now {};
    if (sigaction(SIGHUP, nullptr, &now) != 0 || now.sa_handler != SIG_IGN) _exit(1);
    raise(SIGHUP);
    if (access(file.c_str(), F_OK) != 0) _exit(1);
    raise(SIGTERM);
  }));
  EXPECT_FALSE(TestUtil::Exists(file));
}

// Slots are given back: far more registrations than slots, one at a
// time, all succeed.
TEST(SignalCleanupTest, ForgottenSlotsAreUsedAgain) {
  for (int k = 0; k < 1000; ++k) {
    int slot = Platform::RemoveFileOnSignal("/nonexistent/" + std::to_string(k));
    ASSERT_GE(slot, 0) << k;
    Platform::ForgetOnSignal(slot);
  }
}

// A mapped file cut short under the process: inside a guarded range the
// lost pages read as zeros and the loss is told; outside one (or once the
// guard is gone) the read ends the process by SIGBUS as before.
TEST(SignalCleanupTest, PagesLostByAGuardedMappingReadAsZeros) {
  TestUtil::TempDir dir;
  const std::string path = dir.File("image.fmt");
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  auto mapCutShort = [&](bool guarded) {
    TestUtil::WriteFile(path, std::string(4 * page, 'x'));
    int fd = open(path.c_str(), O_RDONLY);
    auto* p = static_cast<volatile const char*>(mmap(nullptr, 4 * page, PROT_READ, MAP_PRIVATE, fd, 0));
    if (p == MAP_FAILED) _exit(2);
    Platform::MappingGuard guard(guarded ? const_cast<const char*>(p) + page : nullptr, 3 * page);
    if (p[2 * page] != 'x' || Platform::MappingLost()) _exit(3);
    if (ftruncate(open(path.c_str(), O_WRONLY), off_t(page)) != 0) _exit(4);
    if (p[0] != 'x') _exit(5);                        // still in the file
    if (p[3 * page + 7] != 0 || p[2 * page] != 0) _exit(6);  // lost, read before or not
    if (!Platform::MappingLost()) _exit(7);
  };
  pid_t pid = fork();
  if (pid == 0) {
    mapCutShort(true);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Unguarded, the read past the file's new end faults. The address
  // sanitizer, where it runs, takes SIGBUS itself: it reports the read and
  // ends the process with status 1.
#if defined(__SANITIZE_ADDRESS__)
  pid = fork();
  if (pid == 0) {
    mapCutShort(false);
    _exit(0);
  }
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
#else
  EXPECT_TRUE(EndedBy(SIGBUS, [&] { mapCutShort(false); }));
#endif
}

// With the lease of the file, a writer that would cut the file short
// first waits while the guarded pages become the process's own: they
// keep what the file held, and nothing is lost.
TEST(SignalCleanupTest, ALeasedMappingKeepsItsPagesWhenTheFileIsCutShort) {
  TestUtil::TempDir dir;
  const std::string path = dir.File("image.fmt");
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  TestUtil::WriteFile(path, std::string(4 * page, 'x'));
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_RDONLY);
    auto* p = static_cast<volatile const char*>(mmap(nullptr, 4 * page, PROT_READ, MAP_PRIVATE, fd, 0));
    if (p == MAP_FAILED) _exit(2);
    Platform::MappingGuard guard(const_cast<const char*>(p), 4 * page);
    if (!Platform::KeepMappingsOf(fd)) _exit(3);
    pid_t writer = fork();
    if (writer == 0) _exit(truncate(path.c_str(), 0) == 0 ? 0 : 1);
    int status = 0;
    while (waitpid(writer, &status, 0) != writer) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(4);
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size != 0) _exit(5);
    for (size_t k = 0; k < 4 * page; k += page / 2)
      if (p[k] != 'x') _exit(6);
    _exit(Platform::MappingLost() ? 7 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
