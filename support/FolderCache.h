// Folder lists' expansions kept between runs. Expanding the folder lists
// of a configuration asks the system about every folder they name and
// every subfolder below them; while none of those folders changed, the
// next run takes the expansion from a small file instead, asking the
// system only for each folder's status.
//
// The file is written whole to a temporary file and renamed into place;
// one that cannot be read, is damaged or was written by another version
// is ignored and written again. An expansion is kept only when every
// folder it asked about was last changed more than a second before: a
// folder changed again within the same tick of the file system's clock
// would otherwise show the same times.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace FolderCache {

// A folder an expansion asked about, with its identity and its times of
// last write and last change when it was asked.
struct Folder {
  std::string path;
  uint64_t dev = 0, ino = 0;
  int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
  bool operator==(const Folder&) const = default;
};

// One list's expansion: what it was made from (`key`: the list as
// written, with the path each entry stood for), the folders it asked
// about, the resolved paths of the entries it tested in their order, the
// separator of the last one and the expanded list.
struct Entry {
  std::vector<std::string> key;
  std::vector<Folder> folders;
  std::vector<std::string> resolved;
  char sep = ':';
  std::vector<std::string> result;
};

// The status of an open folder (false when it cannot be had).
bool StatusOf(int fd, const std::string& path, Folder& folder);

class Cache {
 public:
  // Reads the file at `path` (empty: no file, nothing is kept).
  explicit Cache(std::string path);
  // The expansion made from `key` while every folder it asked about is
  // unchanged; nil otherwise.
  const Entry* Find(const std::vector<std::string>& key);
  // Keeps an expansion when its folders are old enough (see above).
  void Put(Entry entry);
  // Writes the file when something was kept since it was read, without
  // the expansions whose folders changed.
  void Save();

 private:
  bool Unchanged(const Folder& folder);

  std::string path_;
  std::vector<Entry> entries_;
  // Folders whose status was asked for in this run, and the answer.
  std::vector<std::pair<Folder, bool>> checked_;
  bool changed_ = false;
};

}  // namespace FolderCache
