#include "support/FolderLists.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/Events.h"
#include "platform/System.h"
#include "support/FileIO.h"
#include "support/FolderCache.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"

namespace FolderLists {

const char* const kType1Folders[4] = {
    "/usr/local/teTeX/share/texmf/fonts/type1/",
    "/usr/local/teTeX/share/texmf.tetex/fonts/type1/",
    "/usr/local/teTeX/share/texmf.gwtex/fonts/type1/",
    "/usr/local/teTeX/share/texmf.local/fonts/type1/",
};

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxEntryChars = ConfigReader::kStringChars;
// The longest folder path the system takes, its final zero included.
constexpr size_t kMaxPathChars = PATH_MAX;
constexpr int kAllLevels = 1 << 30;
constexpr const char* kHomeType1 = "Library/texmf/fonts/type1/";
constexpr const char* kType1Entry = "$f";

char pathsep = ':';

// What the check of one list asked the system, so that its expansion can
// be kept for later runs (see FolderCache).
struct Recording {
  std::vector<FolderCache::Folder> folders;
  std::vector<std::string> resolved;  // of the entries tested, in order
  bool uncachable = false;            // it warned, or depends on more
};
Recording* recording = nullptr;

// The status of a folder the check opened.
void Record(int fd, const std::string& path) {
  if (recording == nullptr) return;
  FolderCache::Folder folder;
  if (FolderCache::StatusOf(fd, path, folder))
    recording->folders.push_back(std::move(folder));
  else
    recording->uncachable = true;
}

// A list whose check warned is not kept: the next run warns again.
void Warn4(std::string_view s1, std::string_view s2 = "", std::string_view s3 = "",
           std::string_view s4 = "") {
  if (recording != nullptr) recording->uncachable = true;
  ConfigReader::Warn4(s1, s2, s3, s4);
}

bool SameEntry(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ConfigReader::FastMatch(a, b, a.size());
}

// The first entry equal to `text` in list[from..to), or -1.
long FindEntry(const StringList& list, const std::string& text, long from, long to) {
  for (long i = std::max(from, 0L); i < to && i < long(list.size()); ++i)
    if (SameEntry(list[size_t(i)].str, text)) return i;
  return -1;
}

void RemoveAt(StringList& list, long i) { list.erase(list.begin() + i); }

using UnixPaths::FolderItem;
using Items = std::vector<FolderItem>;

// A folder opened for reading its items, closed when it goes out of scope.
class OpenFolder {
 public:
  explicit OpenFolder(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) ec_.assign(errno, std::generic_category());
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  const std::error_code& error() const { return ec_; }

 private:
  int fd_;
  std::error_code ec_;
};

// The items of a folder in name order, so that the expansion is the same
// on every run.
Items SortedItems(const std::string& folder, std::error_code& ec) {
  Items items;
  OpenFolder open(folder);
  ec = open.error();
  if (!ec) Record(open.fd(), folder);
  if (!ec) UnixPaths::ReadFolder(open.fd(), items, ec);
  return items;
}

bool HasItems(const std::string& folder) {
  OpenFolder open(folder);
  Items items;
  std::error_code ec;
  if (open.fd() >= 0) Record(open.fd(), folder);
  return open.fd() >= 0 && UnixPaths::ReadFolder(open.fd(), items, ec, true) && !items.empty();
}

std::string Child(const std::string& folder, const std::string& name) {
  return folder == "/" ? folder + name : folder + "/" + name;
}

struct Expansion {
  StringList& list;
  int maxdepth;
  std::vector<std::string> ancestors;  // guards against folder links that loop
};

// Inserts the subfolders of list[curr] (the folder `folder`, whose
// resolved path is `canon` and whose items are `entries` when the caller
// knows them) after it, depth first; answers the index of the last entry
// placed.
long AddSubfolders(Expansion& x, long curr, const std::string& folder, int depth,
                   const std::string& canon = {}, std::optional<Items> entries = std::nullopt) {
  if (LowLevel::PollDue(Platform::TickCount())) LowLevel::EventProc();
  if (LowLevel::interrupted) return curr;
  StringList& list = x.list;
  const long parent = curr;
  const std::string parentText = list[size_t(parent)].str;
  int items = 0, subfolders = 0, dsfiles = 0;
  if (!entries) {
    std::error_code ec;
    entries = SortedItems(folder, ec);
    if (ec) {
      if (recording != nullptr) recording->uncachable = true;
      LowLevel::WarnNum("PBGetCatInfo error: ", ec.value(), "", 0);
    }
  }
  std::error_code canonEc;
  x.ancestors.push_back(canon.empty() ? UnixPaths::Canonical(folder, canonEc).string() : canon);
  long parentNow = parent;
  for (const FolderItem& item : *entries) {
    ++items;
    const std::string& name = item.name;
    if (!item.folder) {
      if (name.rfind(".DS", 0) == 0) ++dsfiles;
      continue;
    }
    ++subfolders;
    const std::string itemPath = Child(folder, name);
    // An empty folder is skipped; the items of one that is expanded
    // below are read here once for both.
    std::optional<Items> itemItems;
    if (depth < x.maxdepth) {
      std::error_code itemsEc;
      itemItems = SortedItems(itemPath, itemsEc);
      if (itemItems->empty()) continue;
      if (itemsEc) itemItems.reset();
    } else if (!HasItems(itemPath)) {
      continue;
    }
    // Only a link can lead back to a folder above; a plain folder's
    // resolved path follows from its parent's without asking the system.
    const std::string& here = x.ancestors.back();
    std::string itemCanon = item.link || here.empty()
                                ? UnixPaths::Canonical(itemPath, canonEc).string()
                                : Child(here, name);
    if (std::find(x.ancestors.begin(), x.ancestors.end(), itemCanon) != x.ancestors.end()) continue;
    std::string path = parentText + name + pathsep;
    if (path.size() > kMaxEntryChars) {
      Warn4("No room to append ", name, " to ", parentText);
      continue;
    }
    if (FindEntry(list, path, 0, curr + 1) >= 0) continue;
    long later = FindEntry(list, path, curr + 1, long(list.size()));
    if (later >= 0) RemoveAt(list, later);
    list.insert(list.begin() + curr + 1, {path});
    ++curr;
    if (depth < x.maxdepth) {
      curr = AddSubfolders(x, curr, itemPath, depth + 1, itemCanon, std::move(itemItems));
      if (LowLevel::interrupted) {
        x.ancestors.pop_back();
        return curr;
      }
    }
  }
  x.ancestors.pop_back();
  if (depth == 1) {
    if (items == 0) Warn4("No files or folders in ", parentText);
    if (FindEntry(list, parentText, 0, parentNow) >= 0) {
      RemoveAt(list, parentNow);
      return curr - 1;
    }
    long later = FindEntry(list, parentText, curr + 1, long(list.size()));
    if (later >= 0) {
      RemoveAt(list, later);
      return curr;
    }
  }
  // A folder that holds nothing but folders is not searched itself.
  if (items == subfolders + dsfiles) {
    RemoveAt(list, parentNow);
    return curr - 1;
  }
  return curr;
}

// The folders that "$f" stands for, in the order they are tested.
std::vector<std::string> Type1Folders() {
  std::vector<std::string> found;
  auto test = [&](const std::string& p) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) found.push_back(p + "**");
  };
  for (const char* p : kType1Folders) test(p);
  std::string h = UnixPaths::GetEnv("HOME");
  if (!h.empty() && h[0] == '/') {
    if (h.back() != '/') h += '/';
    test(h + kHomeType1);
  }
  return found;
}

}  // namespace

char PathSep() { return pathsep; }

namespace {

// Tests a folder path as KnownFolder does, asking the system once: the
// folder is opened (for reading its items when `items` is given, else
// only to name it) and its resolved path read back from the open folder.
// Gives that path in `canon` and, when they can be read, the items.
bool TestFolder(std::string_view path, int16_t& vol, int32_t& dirID, std::string* canon = nullptr,
                std::optional<Items>* items = nullptr) {
  if (path.empty()) {
    Warn4("Path is empty!");
    return false;
  }
  if (path.size() >= kMaxPathChars) {
    Warn4("Path is too long: ", path);
    return false;
  }
  if (KxExtras::IsUnixPath(path)) {
    if (path.back() != '/') {
      Warn4("Unix path must end with a slash: ", path);
      return false;
    }
    // "~/" and "$NAME" grow in the conversion: the folder they name must
    // still be a path the system takes.
    std::string colon = UnixPaths::UnixToHFSPath(path);
    if (colon.size() + 1 >= kMaxPathChars) {
      Warn4("Mac path is too long: ", colon);
      TermIO::WriteString("Given Unix path was: ");
      TermIO::WriteString(path);
      TermIO::WriteLn();
      return false;
    }
    pathsep = '/';
  } else {
    if (path.back() != ':') {
      Warn4("Mac path must end with a colon: ", path);
      return false;
    }
    pathsep = ':';
  }
  std::string unix = FileIO::UnixPathOf(path, LowLevel::appVol, LowLevel::appDir);
  int fd = items ? ::open(unix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  const bool readable = fd >= 0;
  if (!readable) fd = ::open(unix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Warn4("Unknown folder: ", path);
    return false;
  }
  std::string resolved = UnixPaths::OpenFileName(fd);
  Record(fd, unix);
  if (readable) {
    Items found;
    std::error_code ec;
    if (UnixPaths::ReadFolder(fd, found, ec)) *items = std::move(found);
  }
  ::close(fd);
  if (resolved.empty()) {
    std::error_code ec;
    resolved = UnixPaths::WeaklyCanonical(unix, ec).string();
  }
  KxExtras::DirOfUnixPath(resolved, vol, dirID);
  if (recording != nullptr) recording->resolved.push_back(resolved);
  if (canon) *canon = resolved;
  return true;
}

}  // namespace

bool KnownFolder(std::string_view path, int16_t& vol, int32_t& dirID) {
  return TestFolder(path, vol, dirID);
}

namespace {

constexpr const char* kCacheSuffix = ".folders";

// What an expansion is made from: each entry as written and the path it
// stands for (which follows the application folder and the environment).
std::vector<std::string> KeyOf(const StringList& list) {
  std::vector<std::string> key;
  for (const auto& node : list) {
    key.push_back(node.str);
    key.push_back(FileIO::UnixPathOf(node.str, LowLevel::appVol, LowLevel::appDir));
  }
  return key;
}

// Checks a list as CheckFolders does, or takes its expansion from the
// cache while the folders it asked about are unchanged.
void CheckFoldersCached(StringList& list, FolderCache::Cache& cache) {
  std::vector<std::string> key = KeyOf(list);
  if (const FolderCache::Entry* kept = cache.Find(key)) {
    // The entries tested name their folders as the check would have.
    int16_t vol;
    int32_t dir;
    for (const std::string& path : kept->resolved) KxExtras::DirOfUnixPath(path, vol, dir);
    if (!kept->resolved.empty()) pathsep = kept->sep;
    list.clear();
    for (const std::string& s : kept->result) list.push_back({s});
    return;
  }
  Recording record;
  recording = &record;
  CheckFolders(list);
  recording = nullptr;
  if (LowLevel::interrupted || record.uncachable) return;
  FolderCache::Entry entry{std::move(key), std::move(record.folders), std::move(record.resolved),
                           pathsep, {}};
  for (const auto& node : list) entry.result.push_back(node.str);
  cache.Put(std::move(entry));
}

}  // namespace

bool CheckSearchPaths(std::initializer_list<StringList*> lists) {
  constexpr int16_t kBeepDuration = 3;
  LowLevel::interrupted = false;
  LowLevel::nextcheck = 0;
  FolderCache::Cache cache(Prefs::CompanionPath(kCacheSuffix));
  for (StringList* list : lists) CheckFoldersCached(*list, cache);
  if (!LowLevel::interrupted) {
    cache.Save();
    return true;
  }
  if (TermIO::CharsOnLine() != 0) TermIO::WriteLn();
  TermIO::WriteLn();
  TermIO::WriteString("*** CANCELLED ***");
  TermIO::WriteLn();
  Platform::SysBeep(kBeepDuration);
  TermIO::WriteString("Search paths will not be correct!");
  TermIO::WriteLn();
  return false;
}

void CheckFolders(StringList& list) {
  if (LowLevel::interrupted) return;
  for (long i = 0; i < long(list.size()); ++i) {
    std::string& entry = list[size_t(i)].str;
    int16_t vol;
    int32_t dir;
    int levels = 0;
    if (entry.size() >= 2 && entry.back() == '*') {
      while (!entry.empty() && entry.back() == '*') {
        entry.pop_back();
        ++levels;
      }
    } else if (entry.size() >= 2 && entry.back() == '#') {
      entry.pop_back();
      levels = kAllLevels;
    } else if (entry == kType1Entry) {
      // The folders it stands for are asked for at every check.
      if (recording != nullptr) recording->uncachable = true;
      RemoveAt(list, i);
      for (const std::string& folder : Type1Folders()) list.insert(list.begin() + i, {folder});
      --i;  // go on with the first of them
      continue;
    }
    std::string canon;
    std::optional<Items> items;
    if (!TestFolder(list[size_t(i)].str, vol, dir, &canon, levels > 0 ? &items : nullptr) ||
        levels == 0)
      continue;
    Expansion x{list, levels, {}};
    i = AddSubfolders(x, i, KxExtras::UnixDirPath(vol, dir), 1, canon, std::move(items));
    if (LowLevel::interrupted) return;
  }
}

void KnownFile(std::string_view key, std::string_view name, int16_t vol, int32_t dirID) {
  if (name.empty()) return;
  if (!FileIO::FileExists(name, vol, dirID)) Warn4("Unknown file for ", key, ": ", name);
}

std::string BuildDvipsPath(const StringList& list, bool templates) {
  std::string path;
  bool first = true;
  for (const auto& node : list) {
    const std::string& entry = node.str;
    if (entry.empty()) continue;
    std::string unix;
    if (KxExtras::IsUnixPath(entry)) {
      unix = entry;
      if (entry[0] == '~' || entry[0] == '$')
        unix = UnixPaths::HFSToUnixPath(UnixPaths::UnixToHFSPath(entry));
    } else {
      unix = UnixPaths::HFSToUnixPath(entry);
    }
    if (templates) {
      if (unix[0] != '/' && !KxExtras::NoPath(unix)) unix = KxExtras::unxappdir + unix;
    } else {
      if (unix[0] != '/') unix = KxExtras::unxappdir + unix;
      if (unix.back() != '/') unix += '/';
    }
    if (!first || !templates) path += ':';
    path += unix;
    first = false;
  }
  if (TermIO::debugmode && !path.empty()) {
    if (TermIO::CharsOnLine() != 0) TermIO::WriteLn();
    TermIO::WriteString("*** DVIPS PATH: ");
    TermIO::WriteString(path);
    TermIO::WriteLn();
  }
  return path;
}

std::string SlashFolder(std::string_view folder) {
  folder = UnixPaths::CStr(folder);
  if (KxExtras::IsUnixPath(folder)) return std::string(folder);
  std::string path = UnixPaths::HFSToUnixPath(folder);
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

void ShowPath(std::string_view path) {
  if (KxExtras::IsUnixPath(path)) {
    ConfigReader::ShowString(path);
    return;
  }
  std::string unix = UnixPaths::HFSToUnixPath(path);
  if (path.back() == ':' && (unix.empty() || unix.back() != '/')) unix += '/';
  if (path[0] == ':' && KxExtras::NoPath(unix)) unix = "./" + unix;
  ConfigReader::ShowString(unix);
}

void ShowPaths(const StringList& list, bool strings) {
  if (list.empty()) return;
  auto show = [&](const std::string& s) {
    if (strings)
      ConfigReader::ShowString(s);
    else
      ShowPath(s);
  };
  if (list.size() == 1) {
    TermIO::Write(' ');
    if (list[0].str.empty())
      TermIO::WriteString("--");
    else
      show(list[0].str);
    return;
  }
  for (const auto& node : list) {
    TermIO::WriteString(" |");
    TermIO::WriteLn();
    if (node.str.empty()) {
      TermIO::WriteString("   --");
      continue;
    }
    TermIO::WriteString(node.str.find(' ') != std::string::npos ? "  " : "   ");
    show(node.str);
  }
}

}  // namespace FolderLists
