/*
 * Turns file names and converter options taken from documents into real paths and checks them
 * against a list of allowed folders. Links are resolved first and the comparison is then a prefix
 * test on text, so both sides must already be real paths. Roots prepares the folder list, Resolve
 * checks one name against it, and ConverterOptionsAllowed splits an option string and puts the
 * file names in it through the same check. No state is kept between calls; failure comes back as
 * an empty string or false.
 */
#include "support/DocumentFiles.h"

#include <sys/stat.h>

#include <cstdlib>

#include "support/FileIO.h"
#include "support/KxExtras.h"

namespace DocumentFiles {

namespace {

// The converter's options that name a file, by their letter.
constexpr const char* kFileOptions = "hHoPu";

// Fails, giving "", when any part of the path does not exist, the last part included. Given a null
// buffer, realpath allocates its result, so it is freed here after the copy.
std::string RealPathOf(const std::string& path) {
  if (path.empty()) return "";
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return "";
  std::string result = real;
  std::free(real);
  return result;
}

}  // namespace

std::string RealPath(std::string_view name, int16_t vol, int32_t dir) {
  return RealFile(FileIO::UnixPathOf(name, vol, dir));
}

std::string RealFile(const std::string& path) {
  std::string real = RealPathOf(path);
  struct stat st;
  if (real.empty() || stat(real.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "";
  return real;
}

std::string RealFolder(const std::string& folder) {
  std::string real = RealPathOf(folder);
  struct stat st;
  if (real.empty() || stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return real;
}

bool Within(const std::string& path, const std::string& root) {
  // The root itself does not count as lying within the root; a caller that accepts it compares for
  // equality as well.
  if (root.empty() || path.size() <= root.size()) return false;
  if (path.compare(0, root.size(), root) != 0) return false;
  // The prefix must end at a folder boundary: with root "/a/b", "/a/b/c" passes and "/a/bc" does
  // not. Root "/" already ends in its slash, so it is a case of its own.
  return root == "/" || path[root.size()] == '/';
}

bool WithinAny(const std::string& path, const std::vector<std::string>& roots) {
  for (const std::string& root : roots)
    if (Within(path, root)) return true;
  return false;
}

bool CompanionAllowed(const std::string& path, const std::vector<std::string>& roots) {
  const std::string real = RealPathOf(path);
  return !real.empty() && (real == path || WithinAny(real, roots));
}

std::vector<std::string> Roots(const std::vector<std::string>& folders, int16_t vol, int32_t dir) {
  std::vector<std::string> roots;
  std::string base = KxExtras::UnixDirPath(vol, dir);
  for (const std::string& folder : folders) {
    std::string path = folder.empty() || folder[0] == '/' ? folder : base + "/" + folder;
    // An empty entry in the list stands for the base folder itself.
    std::string real = RealFolder(path.empty() ? base : path);
    if (!real.empty()) roots.push_back(real);
  }
  return roots;
}

std::string Resolve(std::string_view name, int16_t vol, int32_t dir,
                    const std::vector<std::string>& roots, bool& refused) {
  refused = false;
  std::string real = RealPath(name, vol, dir);
  if (real.empty()) return "";
  if (WithinAny(real, roots)) return real;
  refused = true;
  return "";
}

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t pos = 0;
  while ((pos = text.find_first_not_of(" \t", pos)) != std::string::npos) {
    size_t end = text.find_first_of(" \t", pos);
    words.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    // After the last word this is npos; the next search then finds nothing and the loop ends.
    pos = end;
  }
  return words;
}

// A file a document's option names: one with a folder part must lie
// within the roots (an output that does not exist yet: its folder); a
// bare name may not be a link in the configuration's folder that leads
// out of them.
bool NameAllowed(const std::string& name, bool output, int16_t vol, int32_t dir,
                 const std::vector<std::string>& roots) {
  if (name.empty() || name == "-") return true;
  if (output && (name[0] == '|' || (name[0] == '!' && name.size() > 1))) return false;
  if (output && name == "!") return true;
  bool refused = false;
  if (!DocumentFiles::Resolve(name, vol, dir, roots, refused).empty()) return true;
  // From here on the name leads to no existing file, so only its form and, for an output, its
  // folder can be judged.
  if (refused) return false;
  if (KxExtras::NoPath(name)) return true;
  if (!output) return false;
  std::string path = FileIO::UnixPathOf(name, vol, dir);
  size_t slash = path.rfind('/');
  // The slash stays on the folder, so that "/x" gives "/" and not an empty path.
  std::string folder = RealFolder(slash == std::string::npos ? "." : path.substr(0, slash + 1));
  for (const std::string& root : roots)
    if (folder == root || Within(folder, root)) return true;
  return false;
}

}  // namespace

bool ConverterOptionsAllowed(const std::string& options, int16_t vol, int32_t dir,
                             const std::vector<std::string>& roots, std::string& refused) {
  std::vector<std::string> words = Words(options);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() < 2 || w[0] != '-' || std::string_view(kFileOptions).find(w[1]) == std::string_view::npos)
      continue;
    // "-mode" is no file option.
    if (w.compare(0, 5, "-mode") == 0) continue;
    std::string value = w.substr(2);
    // The value may be joined to its letter or be the next word: "-ox.ps" and "-o x.ps" both give
    // "x.ps". Advancing i keeps that word from being read as an option.
    if (value.empty() && i + 1 < words.size()) value = words[++i];
    if (!NameAllowed(value, w[1] == 'o', vol, dir, roots)) {
      refused = w.size() > 2 ? w : w + " " + value;
      return false;
    }
  }
  return true;
}

}  // namespace DocumentFiles
