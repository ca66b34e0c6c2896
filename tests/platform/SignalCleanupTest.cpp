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

TEST(SignalCleanupTest, EndingSignalsRemoveWhatIsRegisteredAndNothingElse) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TestUtil::TempDir dir;
    const std::string file = dir.File("work.pdf"), kept = dir.File("kept.pdf"), folder = dir.File("work");
    TestUtil::WriteFile(file, "half a page");
    TestUtil::WriteFile(kept, "renamed into place");
    fs::create_directories(folder);
    for (int k = 0; k < 300; ++k) TestUtil::WriteFile(folder + "/part" + std::to_string(k) + ".html", "x");
    pid_t pid = fork();
    if (pid == 0) {
      Platform::RemoveFileOnSignal(file);
      Platform::RemoveFolderOnSignal(folder);
      Platform::ForgetOnSignal(Platform::RemoveFileOnSignal(kept));
      { Platform::SignalCleanupSlot scoped(Platform::RemoveFileOnSignal(kept)); }
      raise(sig);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(TestUtil::Exists(file));
    EXPECT_FALSE(TestUtil::Exists(folder));
    EXPECT_EQ(TestUtil::ReadFile(kept), "renamed into place");
  }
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
