/*
 * Passes on requests for missing fonts in two ways: as a new, uniquely named file for each
 * request, or as a line added to one configured list. Both count a line as written only when the
 * stream also closes without error. The name tests stand apart: one screens font names, the other
 * recognises the request files that Write makes.
 */
#include "support/MakeRequests.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SafeOutput.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"

namespace MakeRequests {

namespace {

constexpr std::string_view kStem = "Kxset-to-Kxft";
constexpr std::string_view kExtension = ".make";
// The unique part: a dash and the six characters OpenNew fills in.
constexpr std::string_view kUnique = "-XXXXXX";
constexpr char kCR = 13;

}  // namespace

std::string Write(const std::string& line) {
  std::string folder = KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string path = folder + std::string(kStem) + std::string(kUnique) + std::string(kExtension);
  // Six characters are to be filled in, not the dash, and the five of ".make" stay behind them;
  // the final name is then read back from path.
  std::FILE* f = SafeOutput::OpenNew(path, kUnique.size() - 1, kExtension.size());
  std::string text = line + kCR;
  bool written = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered text may reach the disk only at the close, so a failure here also counts as a failed
  // write and the file is removed.
  if (f != nullptr && std::fclose(f) != 0) written = false;
  std::string name = path.substr(folder.size());
  if (!written) {
    if (f != nullptr) unlink(path.c_str());
    LowLevel::Warning4("Could not create file: ", std::string(kStem) + std::string(kExtension), "",
                       "");
    return "";
  }
  return name;
}

bool UsableFontName(std::string_view name) {
  constexpr unsigned char kDelete = 127;
  if (name.empty()) return false;
  for (char c : name) {
    // Where char is signed, bytes above 127 would be negative and be refused as control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == kDelete || c == '/' || c == ':') return false;
  }
  return true;
}

Appended AppendMissing(const std::string& line) {
  const std::string& name = Config::missfontfile;
  if (name.empty()) return Appended::done;
  const std::string path = KxExtras::NoPath(name) ? FileIO::UnixPathOf(name, KxExtras::currVol, KxExtras::currDir)
                                                  : FileIO::UnixPathOf(name, LowLevel::appVol, LowLevel::appDir);
  struct stat st;
  // Asked before the open, which may itself create the file; lstat also counts a dangling link as
  // existing.
  const bool existed = lstat(path.c_str(), &st) == 0;
  const Appended failure = existed ? Appended::cannotAppend : Appended::cannotCreate;
  // Not blocked by a pipe in the file's place: it is refused.
  std::FILE* f = SafeOutput::OpenAppendPath(path);
  if (f == nullptr) return failure;
  std::string text = line + '\n';
  // The link count is taken from the opened file, not from its path, and nothing is written unless
  // it is 1.
  bool written = fstat(fileno(f), &st) == 0 && st.st_nlink == 1 &&
                 std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0) written = false;
  if (written && !existed) FileIO::SetTypeCreator(path, KxExtras::textcreator, Platform::FourCC("TEXT"));
  return written ? Appended::done : failure;
}

bool IsRequestName(std::string_view name) {
  if (!name.starts_with(kStem) || !name.ends_with(kExtension)) return false;
  // The size cannot go below zero: the stem holds no ".", so it cannot overlap the extension.
  // "Kxset-to-Kxft-a1B2c3.make" leaves "-a1B2c3", seven characters as in kUnique.
  std::string_view middle = name.substr(kStem.size(), name.size() - kStem.size() - kExtension.size());
  return middle.empty() || (middle.size() == kUnique.size() && middle[0] == '-');
}

}  // namespace MakeRequests
