/*
 * Stores finished folder list expansions in one text file and hands one back only while every
 * folder recorded with it still shows the same identity and times. The constructor parses the file
 * into memory, Find looks an expansion up by key, Put adds or replaces one, and Save prunes the
 * stale ones and writes the file. Find and Save both judge folders through Unchanged, which
 * remembers its answers in `checked_`, so a folder is asked about at most once per Cache object.
 * WriteEntry and ReadEntry must agree field for field, since the file does not name its fields.
 */
#include "support/FolderCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "platform/SafeOutput.h"
#include "support/FileIO.h"

namespace FolderCache {

namespace {

// Change this text whenever the order or form of the fields changes: the constructor takes a file
// only when it begins with exactly these bytes.
constexpr std::string_view kHeader = "kx folder lists 1\n";
// A folder changed less than this before its expansion is kept could
// change again without its times showing it.
constexpr int64_t kSettledSeconds = 1;
constexpr int64_t kNanosPerSecond = 1000000000;
constexpr size_t kMaxItems = 100000;
constexpr mode_t kFileMode = 0600;

Folder FromStatus(const std::string& path, const struct stat& st) {
  Folder f;
  f.path = path;
  f.dev = uint64_t(st.st_dev);
  f.ino = uint64_t(st.st_ino);
  f.mtimeSec = st.st_mtim.tv_sec;
  f.mtimeNsec = st.st_mtim.tv_nsec;
  f.ctimeSec = st.st_ctim.tv_sec;
  f.ctimeNsec = st.st_ctim.tv_nsec;
  return f;
}

// ---- The file's form: counts and numbers in decimal, each text as its
// length, a colon and its bytes, every field ended by a new line.

void PutNumber(std::string& out, uint64_t n) {
  out += std::to_string(n);
  out += '\n';
}

void PutSigned(std::string& out, int64_t n) {
  out += std::to_string(n);
  out += '\n';
}

void PutText(std::string& out, const std::string& s) {
  out += std::to_string(s.size());
  out += ':';
  out += s;
  out += '\n';
}

void PutTexts(std::string& out, const std::vector<std::string>& list) {
  PutNumber(out, list.size());
  for (const std::string& s : list) PutText(out, s);
}

// Reads the fields back; every read checks what is left of the text, and
// the first fault makes the reader fail for good.
class Fields {
 public:
  explicit Fields(std::string_view text) : s_(text) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return i_ == s_.size(); }
  // Twenty digits are enough for the largest 64-bit number; a 21st is left unread, so End finds no
  // new line and the reader fails.
  uint64_t Number() {
    uint64_t n = 0;
    size_t digits = 0;
    for (; ok_ && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && digits < 20; ++i_, ++digits)
      n = n * 10 + uint64_t(s_[i_] - '0');
    End(digits > 0);
    return n;
  }
  int64_t Signed() {
    const bool negative = ok_ && i_ < s_.size() && s_[i_] == '-';
    if (negative) ++i_;
    const int64_t n = int64_t(Number());
    return negative ? -n : n;
  }
  std::string Text() {
    size_t n = 0;
    size_t digits = 0;
    for (; ok_ && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && digits < 9; ++i_, ++digits)
      n = n * 10 + size_t(s_[i_] - '0');
    // The length is compared with the bytes left after the colon, before anything is copied. For
    // "3:abc" and its new line, the colon is at 1 and 6 - 1 - 1 = 4 bytes are left, so 3 fits;
    // `i_` then moves to 5, the new line that End takes.
    if (!ok_ || digits == 0 || i_ >= s_.size() || s_[i_] != ':' || s_.size() - i_ - 1 < n) {
      ok_ = false;
      return {};
    }
    std::string text(s_.substr(i_ + 1, n));
    i_ += 1 + n;
    End(true);
    return text;
  }
  bool Texts(std::vector<std::string>& list) {
    const uint64_t n = Number();
    if (n > kMaxItems) ok_ = false;
    for (uint64_t k = 0; ok_ && k < n; ++k) list.push_back(Text());
    return ok_;
  }

 private:
  void End(bool good) {
    if (!good || i_ >= s_.size() || s_[i_] != '\n') {
      ok_ = false;
      return;
    }
    ++i_;
  }
  std::string_view s_;
  size_t i_ = 0;
  bool ok_ = true;
};

// Once the reader has failed, further reads give zeros and empty texts without moving on, so the
// fields are read in a row and ok() settles the outcome at the end.
bool ReadEntry(Fields& in, Entry& e) {
  in.Texts(e.key);
  const uint64_t folders = in.Number();
  if (folders > kMaxItems) return false;
  for (uint64_t k = 0; in.ok() && k < folders; ++k) {
    Folder f;
    f.path = in.Text();
    f.dev = in.Number();
    f.ino = in.Number();
    f.mtimeSec = in.Signed();
    f.mtimeNsec = in.Signed();
    f.ctimeSec = in.Signed();
    f.ctimeNsec = in.Signed();
    e.folders.push_back(std::move(f));
  }
  in.Texts(e.resolved);
  const std::string sep = in.Text();
  if (sep.size() != 1) return false;
  e.sep = sep[0];
  in.Texts(e.result);
  return in.ok();
}

void WriteEntry(std::string& out, const Entry& e) {
  PutTexts(out, e.key);
  PutNumber(out, e.folders.size());
  for (const Folder& f : e.folders) {
    PutText(out, f.path);
    PutNumber(out, f.dev);
    PutNumber(out, f.ino);
    PutSigned(out, f.mtimeSec);
    PutSigned(out, f.mtimeNsec);
    PutSigned(out, f.ctimeSec);
    PutSigned(out, f.ctimeNsec);
  }
  PutTexts(out, e.resolved);
  PutText(out, std::string(1, e.sep));
  PutTexts(out, e.result);
}

// Both times must lie more than a second back. With now at 10.2 s and a change at 9.5 s, the sum
// is 1000000000 - 300000000 = 700000000, which is too recent; a time in the future gives a
// negative sum and is refused too.
bool Settled(const Folder& f, const struct timespec& now) {
  auto before = [&](int64_t sec, int64_t nsec) {
    return (now.tv_sec - sec) * kNanosPerSecond + (now.tv_nsec - nsec) >
           kSettledSeconds * kNanosPerSecond;
  };
  return before(f.mtimeSec, f.mtimeNsec) && before(f.ctimeSec, f.ctimeNsec);
}

}  // namespace

bool StatusOf(int fd, const std::string& path, Folder& folder) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  folder = FromStatus(path, st);
  return true;
}

Cache::Cache(std::string path) : path_(std::move(path)) {
  std::string text;
  if (path_.empty() || !FileIO::ReadFileAt(path_, text) || text.compare(0, kHeader.size(), kHeader) != 0)
    return;
  Fields in(std::string_view(text).substr(kHeader.size()));
  std::vector<Entry> entries;
  while (in.ok() && !in.AtEnd()) {
    Entry e;
    if (!ReadEntry(in, e)) return;
    entries.push_back(std::move(e));
  }
  // Entries are taken over all together or not at all, so a fault late in the file also discards
  // those read before it.
  if (in.ok()) entries_ = std::move(entries);
}

bool Cache::Unchanged(const Folder& folder) {
  // The first answer for a path holds for the life of the object, but the times are compared anew,
  // as two entries may have recorded the same folder at different times.
  for (const auto& [f, same] : checked_)
    if (f.path == folder.path) return same && f == folder;
  struct stat st;
  // stat follows links, so a folder reached through a link is compared by its target, as fstat on
  // the opened folder recorded it.
  const bool found = ::stat(folder.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  Folder now = found ? FromStatus(folder.path, st) : Folder{folder.path};
  checked_.emplace_back(now, found);
  return found && now == folder;
}

// The pointer given back points into `entries_`, so a later Put or Save may invalidate it. Put
// holds one entry per key, so a stale match ends the search.
const Entry* Cache::Find(const std::vector<std::string>& key) {
  for (const Entry& e : entries_) {
    if (e.key != key) continue;
    for (const Folder& f : e.folders)
      if (!Unchanged(f)) return nullptr;
    return &e;
  }
  return nullptr;
}

void Cache::Put(Entry entry) {
  if (path_.empty()) return;
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return;
  // One folder changed too recently is enough to refuse the whole expansion; an entry already held
  // under the same key then stays as it was.
  for (const Folder& f : entry.folders)
    if (!Settled(f, now)) return;
  auto same = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.key == entry.key; });
  if (same != entries_.end())
    *same = std::move(entry);
  else
    entries_.push_back(std::move(entry));
  changed_ = true;
}

void Cache::Save() {
  // Stale entries alone do not cause a write: they stay in the file until a run in which Put
  // accepts something.
  if (!changed_ || path_.empty()) return;
  changed_ = false;
  // An expansion that asked about a folder since changed or removed can
  // never be taken again (a folder made anew is another folder): it goes,
  // so that the expansions of folders and programs long gone do not pile
  // up in the file every run reads.
  std::erase_if(entries_, [&](const Entry& e) {
    return !std::all_of(e.folders.begin(), e.folders.end(),
                        [&](const Folder& f) { return Unchanged(f); });
  });
  std::string text(kHeader);
  for (const Entry& e : entries_) WriteEntry(text, e);
  SafeOutput::WriteWhole(path_, text, kFileMode);
}

}  // namespace FolderCache
