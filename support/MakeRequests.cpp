#include "support/MakeRequests.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "support/KxExtras.h"
#include "support/LowLevel.h"

namespace MakeRequests {

namespace {

constexpr std::string_view kStem = "Kxset-to-Kxft";
constexpr std::string_view kExtension = ".make";
// The unique part: a dash and the six characters mkstemps fills in.
constexpr std::string_view kUnique = "-XXXXXX";
constexpr char kCR = 13;

}  // namespace

std::string Write(const std::string& line) {
  std::string folder = KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string path = folder + std::string(kStem) + std::string(kUnique) + std::string(kExtension);
  int fd = mkstemps(path.data(), int(kExtension.size()));
  std::string text = line + kCR;
  bool written = fd >= 0;
  for (size_t done = 0; written && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += size_t(n);
  }
  if (fd >= 0 && close(fd) != 0) written = false;
  std::string name = path.substr(folder.size());
  if (!written) {
    if (fd >= 0) unlink(path.c_str());
    LowLevel::Warning4("Could not create file: ", std::string(kStem) + std::string(kExtension), "",
                       "");
    return "";
  }
  return name;
}

bool IsRequestName(std::string_view name) {
  if (!name.starts_with(kStem) || !name.ends_with(kExtension)) return false;
  std::string_view middle = name.substr(kStem.size(), name.size() - kStem.size() - kExtension.size());
  return middle.empty() || (middle.size() == kUnique.size() && middle[0] == '-');
}

}  // namespace MakeRequests
