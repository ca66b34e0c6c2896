/*
 * Makes writes fail for lack of room, either through a file size limit in a forked child or by
 * really filling a small file system.
 */
#include "tests/util/DiskFull.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace TestUtil {

int RunWithFileSizeLimit(long maxBytes, const std::function<int()>& work) {
  // Output still buffered here would be copied into the child and printed twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Without the signal a write past the limit fails with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{rlim_t(maxBytes), rlim_t(maxBytes)};
    setrlimit(RLIMIT_FSIZE, &lim);
    int status = work();
    std::fflush(nullptr);
    // Skips the exit handlers and destructors inherited from the test program, hence the flush
    // just before.
    _exit(status);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void FillDisk(const std::string& folder) {
  std::FILE* f = std::fopen((folder + "/fill").c_str(), "wb");
  if (!f) return;
  const std::string block(4096, '\0');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
  }
  std::fclose(f);
}

}  // namespace TestUtil
