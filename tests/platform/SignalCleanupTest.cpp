// A process ended by SIGTERM or SIGHUP first removes the files and work
// folders it registered, and only those, then dies of the signal.
#include "platform/SignalCleanup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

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

}  // namespace
