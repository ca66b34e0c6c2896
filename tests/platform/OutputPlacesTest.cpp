// A finished output takes the place of a regular file or a symbolic link
// only: a device, a named pipe, a socket or a folder of that name stays
// as it was, on every route that renames an output into place. And a
// Ghostscript stopped by the user's Ctrl-C is a cancel, not a failure.
#include "platform/SafeOutput.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/PrintDelivery.h"
#include "platform/Processes.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;

// What stands at `path`: the file type bits of its own status.
mode_t TypeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// Makes a listening-free socket file at `path`.
bool MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  const bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return made;
}

TEST(OutputPlacesTest, OnlyAFileOrALinkIsReplaced) {
  TestUtil::TempDir dir;
  const std::string fifo = dir.File("fifo"), folder = dir.File("folder"), sock = dir.File("sock");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder);
  ASSERT_TRUE(MakeSocket(sock));
  TestUtil::WriteFile(dir.File("file"), "earlier");
  fs::create_symlink(dir.File("elsewhere"), dir.File("link"));
  struct Case {
    std::string name;
    bool replaced;
    int why;
  } cases[] = {{"fifo", false, EEXIST}, {"folder", false, EISDIR}, {"sock", false, EEXIST},
               {"file", true, 0},       {"link", true, 0},         {"new", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    const mode_t before = TypeOf(path);
    TestUtil::WriteFile(dir.File("out"), "output");
    errno = 0;
    EXPECT_EQ(SafeOutput::PlaceOutput(dir.File("out"), path), c.replaced);
    if (c.replaced) {
      EXPECT_EQ(TypeOf(path), mode_t(S_IFREG));
      EXPECT_EQ(TestUtil::ReadFile(path), "output");
    } else {
      EXPECT_EQ(errno, c.why);
      EXPECT_EQ(TypeOf(path), before);
      fs::remove(dir.File("out"));
    }
  }
  EXPECT_FALSE(TestUtil::Exists(dir.File("elsewhere")));
}

// A PDF file named after a named pipe is refused before Ghostscript runs,
// with the reason; the pipe stays and no work file is left.
TEST(OutputPlacesTest, APDFFileIsNeverMadeInPlaceOfAPipe) {
  TestUtil::TempDir dir;
  const std::string fifo = dir.File("out.pdf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TestUtil::WriteFile(dir.File("in.ps"), "%!PS\nshowpage\n");
  std::string said;
  EXPECT_EQ(Platform::MakePDFFromPostScript(dir.File("in.ps"), fifo, {}, &said), Platform::kPrintIOError);
  EXPECT_NE(said.find(fifo + " is not a regular file"), std::string::npos) << said;
  EXPECT_EQ(TypeOf(fifo), mode_t(S_IFIFO));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);
}

// Ctrl-C at the terminal reaches Ghostscript too: it ends by SIGINT, and
// the print is cancelled, not reported as Ghostscript's failure.
TEST(OutputPlacesTest, GhostscriptEndedByCtrlCIsACancel) {
  TestUtil::TempDir dir;
  fs::create_directory(dir.File("bin"));
  TestUtil::WriteFile(dir.File("bin/gs"), "#!/bin/sh\nkill -INT $$\nsleep 5\n");
  fs::permissions(dir.File("bin/gs"), fs::perms::owner_all);
  TestUtil::WriteFile(dir.File("in.ps"), "%!PS\nshowpage\n");
  TestUtil::WriteFile(dir.File("out.pdf"), "earlier");
  // The program started inherits the disposition: the default, as at a
  // terminal.
  const auto previous = std::signal(SIGINT, SIG_DFL);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.File("bin") + ":" + path).c_str(), 1);
  EXPECT_EQ(Platform::RunProgram({"gs"}), Platform::kProgramInterrupted);
  EXPECT_EQ(Platform::MakePDFFromPostScript(dir.File("in.ps"), dir.File("out.pdf"), {}, nullptr),
            Platform::kPrintUserCancelled);
  setenv("PATH", path.c_str(), 1);
  std::signal(SIGINT, previous);
  EXPECT_EQ(TestUtil::ReadFile(dir.File("out.pdf")), "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 3);
}

}  // namespace
