#include "platform/GhostscriptRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace Platform {

namespace {

constexpr const char* kFolderPattern = "/kxgs-XXXXXX";
constexpr std::string_view kPDFStart = "%PDF-";
constexpr std::string_view kPDFEnd = "%%EOF";
// The end of a PDF file read for its last line: the line and the blanks
// after it.
constexpr off_t kTailBytes = 1024;

std::string UserTemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base == "/" ? "" : base;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

}  // namespace

GhostscriptFolder::GhostscriptFolder() {
  std::string pattern = UserTemporaryFolder() + kFolderPattern;
  // An ending signal between the making and the remembering would leave
  // the folder: it waits.
  EndingSignalsHeld held;
  // mkdtemp makes the folder with mode 0700: no one else can put anything
  // into it for the run to find.
  if (!mkdtemp(pattern.data())) {
    error_ = errno;
    return;
  }
  path_ = pattern;
  cleanup_ = SignalCleanupSlot(RemoveFolderOnSignal(path_));
}

GhostscriptFolder::~GhostscriptFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> GhostscriptFolder::Command(const std::vector<std::string>& command) const {
  if (path_.empty() || command.empty() || command.front() != "gs") return command;
  // Ghostscript permits its temporary folder by itself; naming it keeps
  // the permission to this folder whatever the environment says.
  std::vector<std::string> argv{command.front(), "--permit-file-all=" + path_ + "/"};
  argv.insert(argv.end(), command.begin() + 1, command.end());
  return argv;
}

std::vector<std::string> GhostscriptFolder::Environment() const {
  if (path_.empty()) return {};
  return {"TMPDIR=" + path_, "TEMP=" + path_, "TMP=" + path_};
}

bool WholePDFFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool whole = false;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= off_t(kPDFStart.size() + kPDFEnd.size())) {
    std::string head(kPDFStart.size(), '\0');
    const off_t tailAt = st.st_size > kTailBytes ? st.st_size - kTailBytes : 0;
    std::string tail(size_t(st.st_size - tailAt), '\0');
    if (pread(fd, head.data(), head.size(), 0) == ssize_t(head.size()) &&
        pread(fd, tail.data(), tail.size(), tailAt) == ssize_t(tail.size())) {
      while (!tail.empty() && IsBlank(tail.back())) tail.pop_back();
      whole = head == kPDFStart && std::string_view(tail).ends_with(kPDFEnd);
    }
  }
  close(fd);
  if (!whole) errno = EIO;
  return whole;
}

}  // namespace Platform
