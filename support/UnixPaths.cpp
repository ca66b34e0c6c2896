/*
 * Translates names byte by byte between colon and slash form, and asks the system about folders,
 * links and variables. HFSToUnixPath and UnixToHFSPath are the outer steps: they settle plain
 * slash names, relative starts and "~" or "$NAME" heads, then leave the rest to ConvertToUnix and
 * ConvertToHFS. Both directions read the one rootVolume, so SetRootVolumeName changes how later
 * absolute paths are translated each way. Canonical and WeaklyCanonical build on OpenFileName and
 * fall back to the standard library when /proc gives no usable name.
 */
#include "support/UnixPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/PathHead.h"
#include "support/LowLevel.h"

namespace UnixPaths {

namespace {

constexpr const char* kDefaultRootVolume = "Macintosh HD";
constexpr const char* kVolumesFolder = "Volumes";

bool initialised = false;
std::string rootVolume = kDefaultRootVolume;

// A ':' inside a slash-path component is a '/' in the colon form of the
// same name, and the other way round.
std::string SwapSeparators(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == ':')
      c = '/';
    else if (c == '/')
      c = ':';
  }
  return out;
}

// An inner empty component of a colon path came out as "//": it goes up
// one folder.
void EmptyComponentsGoUp(std::string& s) {
  // The search restarts at the front after each replacement, so a run of slashes is handled pair
  // by pair: "a///b" becomes "a/..//b" and then "a/../../b". A "/" inside a name is already a ":"
  // here, so only separators can match.
  for (size_t p; (p = s.find("//")) != std::string::npos;) s.replace(p, 2, "/../");
}

// The slash folder of a volume, ending with "/".
std::string VolumeFolder(std::string_view volume) {
  if (LowLevel::Match(volume, rootVolume)) return "/";
  return "/" + std::string(kVolumesFolder) + "/" + SwapSeparators(volume) + "/";
}

std::vector<std::string_view> SplitSlashes(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  // Empty parts are dropped, so "/a//b/" gives "a" and "b". The views point into the caller's
  // text, which must outlive them.
  while (i <= s.size()) {
    size_t next = s.find('/', i);
    if (next == std::string_view::npos) next = s.size();
    if (next > i) parts.push_back(s.substr(i, next - i));
    i = next + 1;
  }
  return parts;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool PlainlyUnix(std::string_view name) {
  if (!name.empty() && name[0] == '/') return true;
  // With a ":" present, a "/" is an ordinary character of a name: "Disk:a/b" is a colon path whose
  // last name holds a slash.
  return name.find(':') == std::string_view::npos && name.find('/') != std::string_view::npos;
}

bool ShellSafe(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '.' || c == '/' || c >= 0x80;
}

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  LowLevel::Init();
}

std::string_view CStr(std::string_view s) {
  size_t z = s.find('\0');
  return z == std::string_view::npos ? s : s.substr(0, z);
}

void SetRootVolumeName(std::string_view name) {
  name = CStr(name);
  // A name holding ":" is refused because ConvertToUnix ends the volume at the first colon and
  // could never match it. The old name then stays.
  if (!name.empty() && name.find(':') == std::string_view::npos) rootVolume = std::string(name);
}

const std::string& RootVolumeName() { return rootVolume; }

std::string ConvertToUnix(std::string_view hfs) {
  hfs = CStr(hfs);
  size_t colons = 0;
  while (colons < hfs.size() && hfs[colons] == ':') ++colons;
  std::string prefix;
  // One colon only marks a relative path, so k colons give k - 1 times "../" and one colon is left
  // for the branch below. "::x" becomes "../" and ":x", in the end "../x".
  if (colons >= 2) {
    for (size_t i = 1; i < colons; ++i) prefix += "../";
    hfs.remove_prefix(colons - 1);
  }
  std::string out;
  if (hfs.empty()) {
    // nothing: an empty name
  } else if (hfs[0] == ':') {
    out = SwapSeparators(hfs.substr(1));
    // A lone ":" is the current folder and must not come out as an empty path.
    if (out.empty() && prefix.empty()) out = ".";
  } else if (size_t colon = hfs.find(':'); colon == std::string_view::npos) {
    out = SwapSeparators(hfs);
  } else {
    // "Macintosh HD:a::b" gives "/a//b" under the default root name, which the next step turns
    // into "/a/../b".
    out = VolumeFolder(hfs.substr(0, colon)) + SwapSeparators(hfs.substr(colon + 1));
  }
  EmptyComponentsGoUp(out);
  return prefix + out;
}

std::string ConvertToHFS(std::string_view posix) {
  posix = CStr(posix);
  if (posix.empty()) return "";
  bool absolute = !posix.empty() && posix[0] == '/';
  bool folderMark = posix.size() > 1 && posix.back() == '/';
  std::vector<std::string_view> parts = SplitSlashes(posix);
  std::string out;
  size_t first = 0;
  if (absolute) {
    // "/Volumes/Disk/a" becomes "Disk:a", but "/Volumes" alone, or followed by a dot component,
    // stays a path on the root volume.
    if (parts.size() >= 2 && parts[0] == kVolumesFolder && parts[1] != "." && parts[1] != "..") {
      out = SwapSeparators(parts[1]);
      first = 2;
    } else {
      out = rootVolume;
    }
  }
  bool lastWentUp = false;
  size_t written = 0;
  for (size_t i = first; i < parts.size(); ++i) {
    if (parts[i] == ".") continue;
    lastWentUp = parts[i] == "..";
    // A ".." writes only its colon, so that the next component's colon makes the empty one that
    // goes up: "a/../b" becomes ":a::b".
    out += ':';
    if (!lastWentUp) out += SwapSeparators(parts[i]);
    ++written;
  }
  // The closing colon marks a folder. It also completes a final "..", since "a/.." needs ":a::" to
  // go up, and it gives "/" the form "Macintosh HD:".
  if (written == 0 || lastWentUp || folderMark) out += ':';
  return out;
}

std::string HFSToUnixPath(std::string_view hfs) {
  hfs = CStr(hfs);
  if (PlainlyUnix(hfs)) return std::string(hfs);
  std::string posix = ConvertToUnix(hfs);
  if (hfs.find(':') == std::string_view::npos && !posix.empty() && posix[0] == '/')
    posix.erase(0, 1);
  return posix;
}

bool OnKnownVolume(std::string_view hfs) {
  hfs = CStr(hfs);
  const size_t colon = hfs.find(':');
  // Relative and bare names pass without the file system being asked.
  if (colon == 0 || colon == std::string_view::npos) return true;
  const std::string_view volume = hfs.substr(0, colon);
  if (LowLevel::Match(volume, rootVolume)) return true;
  struct stat st;
  return ::stat(VolumeFolder(volume).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string UnixToHFSPath(std::string_view posix) {
  posix = CStr(posix);
  if (StartsWith(posix, "./")) return posix.size() == 2 ? ":" : UnixToHFSPath(posix.substr(2));
  size_t ups = 0;
  while (StartsWith(posix.substr(3 * ups), "../")) ++ups;
  if (ups > 0) {
    std::string_view rest = posix.substr(3 * ups);
    // Each "../" adds one colon to the one that begins a relative path: "../../x" is "::" before
    // ":x", and "../" alone is "::".
    return rest.empty() ? std::string(ups + 1, ':') : std::string(ups, ':') + UnixToHFSPath(rest);
  }
  std::string value;
  std::string_view rest;
  if (ExpandHead(posix, value, rest)) return ConvertToHFS(value + std::string(rest));
  return ConvertToHFS(posix);
}

bool ExpandHead(std::string_view name, std::string& value, std::string_view& rest) {
  return Platform::ExpandPathHead(CStr(name), value, rest);
}

std::string HFSToShellPath(std::string_view hfs) {
  std::string path = HFSToUnixPath(hfs);
  std::string out;
  if (!path.empty() && path[0] == '-') out = "./";
  for (unsigned char c : path) {
    if (c == '\n') {
      // Quotes are needed because a shell drops a backslash together with the line feed after it,
      // which would lose the character.
      out += "'\n'";
    } else {
      if (!ShellSafe(c)) out += '\\';
      out += char(c);
    }
  }
  return out;
}

std::string AsArgument(const std::string& name) {
  return !name.empty() && name[0] == '-' ? "./" + name : name;
}

bool KnownUnixPath(std::string_view posix) {
  std::FILE* f = std::fopen(std::string(CStr(posix)).c_str(), "r");
  if (!f) return false;
  std::fclose(f);
  return true;
}

bool ChangeDir(std::string_view hfs) {
  std::string path = HFSToUnixPath(hfs);
  // An empty path counts as a failure without asking the system. The working directory belongs to
  // the whole process, so success changes what relative names mean everywhere in it.
  if (!path.empty() && chdir(path.c_str()) == 0) return true;
  LowLevel::Warning("ChangeDir failed!");
  return false;
}

std::string GetEnv(std::string_view name) {
  const char* v = std::getenv(std::string(CStr(name)).c_str());
  // The value is copied at once, since a later setenv may invalidate the pointer getenv gave.
  return v ? std::string(v) : std::string();
}

bool SetEnv(std::string_view name, std::string_view value) {
  if (setenv(std::string(CStr(name)).c_str(), std::string(CStr(value)).c_str(), 1) == 0)
    return true;
  LowLevel::Warning("SetEnv failed!");
  return false;
}

std::string CurrentFolder() {
  char name[PATH_MAX];
  // Linux can answer a name that starts with "(unreachable)" when the folder lies outside the
  // process's root, hence the test for "/".
  if (::getcwd(name, sizeof name) != nullptr && name[0] == '/') return name;
  // A path longer than the buffer, or no working directory at all (it
  // was removed): then there is none to give.
  std::error_code ec;
  std::string path = std::filesystem::current_path(ec).string();
  return ec ? std::string() : path;
}

std::string OpenFileName(int fd) {
  // Made by hand rather than with snprintf, which a start would only
  // call for this.
  char link[32] = "/proc/self/fd/";
  // to_chars writes no closing zero, so one byte of the buffer is held back for it. The prefix and
  // the longest int fit with room to spare.
  const size_t prefix = std::strlen(link);
  *std::to_chars(link + prefix, link + sizeof link - 1, fd).ptr = '\0';
  char name[PATH_MAX];
  ssize_t n = ::readlink(link, name, sizeof name);
  // readlink neither ends the name with a zero nor reports a cut, so a full buffer is taken as
  // cut. Pipes and sockets have names without a leading "/" and are turned away too.
  if (n <= 0 || size_t(n) >= sizeof name || name[0] != '/') return {};
  std::string path(name, size_t(n));
  // Linux adds this ending to the name of a removed file. An existing file really named so also
  // gives an empty answer, and Canonical then resolves it the slower way.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    return {};
  return path;
}

bool ReadableFromFolder(const std::string& path, const std::string& folder) {
  // The folder's name without a closing slash, which would be an empty
  // last part.
  std::string name = folder;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const std::filesystem::path file(path), top(name);
  auto part = file.begin();
  // The part the file's path shares with the folder; a file inside the
  // folder is the document's own.
  auto own = top.begin();
  // Whole parts are compared, so "/a/bc" is not inside "/a/b". For the folder /home/u/doc, the
  // file /home/u/.ssh/key shares /home/u and is refused at ".ssh"; with /home/u/.p/doc, the file
  // /home/u/.p/x.tex passes, as ".p" is shared.
  for (; own != top.end() && part != file.end() && *own == *part; ++own) ++part;
  if (own == top.end()) return true;
  for (; part != file.end(); ++part) {
    const std::string piece = part->string();
    if (piece.size() > 1 && piece.front() == '.' && piece != "..") return false;
  }
  return true;
}

std::filesystem::path Canonical(const std::filesystem::path& p, std::error_code& ec) {
  ec.clear();
  if (p.empty()) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return {};
  }
  // O_PATH needs no read permission on the file itself and does not wait on a pipe; O_CLOEXEC
  // keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(p.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    ec.assign(errno, std::generic_category());
    return {};
  }
  std::string name = OpenFileName(fd);
  ::close(fd);
  if (name.empty()) return std::filesystem::canonical(p, ec);
  return name;
}

std::filesystem::path WeaklyCanonical(const std::filesystem::path& p, std::error_code& ec) {
  std::filesystem::path whole = Canonical(p, ec);
  if (!ec) return whole;
  // Reached after any failure of Canonical, not just a missing tail; this call sets ec anew.
  return std::filesystem::weakly_canonical(p, ec);
}

bool ReadFolder(int fd, std::vector<FolderItem>& items, std::error_code& ec, bool first) {
  constexpr size_t kBatchBytes = 8192;
  // The records are read in place as dirent64, whose 64-bit fields need this alignment.
  alignas(8) char batch[kBatchBytes];
  items.clear();
  ec.clear();
  for (;;) {
    ssize_t n = ::getdents64(fd, batch, sizeof batch);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec.assign(errno, std::generic_category());
      return false;
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(batch + at);
      // Must move on before the "." and ".." test, whose continue would otherwise meet the same
      // record for ever.
      at += d->d_reclen;
      std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      FolderItem item{std::string(name), d->d_type == DT_DIR, d->d_type == DT_LNK};
      struct stat st;
      // Some file systems list no kind. The link itself is looked at here, so that the step below
      // can follow it.
      if (d->d_type == DT_UNKNOWN && ::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        item.link = S_ISLNK(st.st_mode);
        item.folder = S_ISDIR(st.st_mode);
      }
      // A link whose target is gone stays an item, with folder false.
      if (item.link) item.folder = ::fstatat(fd, d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      items.push_back(std::move(item));
    }
    // A batch holding only "." and ".." does not end the search.
    if (first && !items.empty()) break;
  }
  // Names are ordered by their bytes, so "B" comes before "a". With `first`, only the items read
  // so far are sorted, which need not include the folder's lowest name.
  std::sort(items.begin(), items.end(),
            [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
  return true;
}

}  // namespace UnixPaths
