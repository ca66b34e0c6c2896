/*
 * Turns folder paths into integer ids and back through one table. Paths are normalised before
 * lookup, so different spellings of a folder share an id. An id is a position in a list that only
 * grows, so it stays valid; a move rewrites the path behind it.
 */
#include "platform/Folders.h"

#include <filesystem>
#include <map>
#include <vector>

namespace Platform {

namespace {

struct FolderTable {
  std::vector<std::string> paths;  // index = dirID - kRootDirID
  std::map<std::string, int32_t> ids;
  FolderTable() {
    paths.push_back("/");
    ids["/"] = kRootDirID;
  }
};

FolderTable& Table() {
  static FolderTable t;
  return t;
}

// True when an absolute path has no empty, "." or ".." component (a
// final slash aside): its normal form is itself without the final slash.
bool PlainAbsolute(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  size_t start = 1;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string Normalise(const std::string& path) {
  namespace fs = std::filesystem;
  if (PlainAbsolute(path)) {
    std::string s = path;
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  }
  fs::path p(path.empty() ? "/" : path);
  if (p.is_relative()) {
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    p = (ec ? fs::path("/") : cwd) / p;
  }
  // Works on the text alone, so the folder need not exist; "/a/b/.." becomes "/a/", whose final
  // slash the loop drops.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

int32_t DirIDForPath(const std::string& absPath) {
  auto& t = Table();
  std::string key = Normalise(absPath);
  auto it = t.ids.find(key);
  if (it != t.ids.end()) return it->second;
  // Taken before the path is appended, so it matches the new index: with only the root stored, 2 +
  // 1 = 3.
  int32_t id = kRootDirID + int32_t(t.paths.size());
  t.paths.push_back(key);
  t.ids[key] = id;
  return id;
}

std::string PathForDirID(int32_t dirID) {
  auto& t = Table();
  // Widened so that a very negative id cannot overflow the subtraction.
  int64_t i = int64_t(dirID) - kRootDirID;
  if (i < 0 || i >= int64_t(t.paths.size())) return "";
  return t.paths[size_t(i)];
}

void MoveFolder(const std::string& from, const std::string& to) {
  auto& t = Table();
  const std::string a = Normalise(from), b = Normalise(to);
  if (a == b || a == "/") return;
  for (size_t i = 0; i < t.paths.size(); ++i) {
    std::string& p = t.paths[i];
    // The slash test keeps "/a/bc" out when "/a/b" moves.
    const bool inside = p.size() > a.size() && p.compare(0, a.size(), a) == 0 && p[a.size()] == '/';
    if (p != a && !inside) continue;
    const int32_t id = kRootDirID + int32_t(i);
    // A move onto a registered path leaves two ids with the same path, so only an entry that is
    // this id's own is erased.
    if (auto it = t.ids.find(p); it != t.ids.end() && it->second == id) t.ids.erase(it);
    p = (b == "/" ? "" : b) + p.substr(a.size());
    if (p.empty()) p = "/";
    t.ids[p] = id;
  }
}

bool ValidVolume(int16_t vol) { return vol == kRootVolume || vol == 0; }

}  // namespace Platform
