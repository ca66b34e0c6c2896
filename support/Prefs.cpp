#include "support/Prefs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/MacRoman.h"
#include "platform/SafeOutput.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/UnixPaths.h"

namespace Prefs {

namespace {

namespace fs = std::filesystem;

constexpr Platform::OSType kStringType = Platform::FourCC("STR ");
constexpr size_t kNumberChars = 16;
constexpr mode_t kConfigFolderMode = 0700;
constexpr const char* kDamagedSuffix = ".damaged";
constexpr const char* kHeader =
    "# Preferences, one item a line:\n"
    "#   <number> \"<label>\" \"<text>\"              a string item\n"
    "#   <number> '<type>' \"<label>\" <hex bytes>   an item of another type\n";

// An item's label and bytes (a string item's MacRoman characters).
struct Item {
  std::string label;
  std::string data;
};

// An item's type and number in one value whose order is the file's:
// string items first, then the others by type; each in number order.
using Key = uint64_t;
constexpr int kOtherShift = 48;
constexpr int kTypeShift = 16;
constexpr uint16_t kNumberBias = 0x8000;  // -32768 .. 32767 as 0 .. 65535
Key KeyOf(Platform::OSType type, int16_t id) {
  return (Key(type != kStringType) << kOtherShift) | (Key(type) << kTypeShift) |
         uint16_t(uint16_t(id) ^ kNumberBias);
}
bool IsOther(Key key) { return (key >> kOtherShift) != 0; }
Platform::OSType TypeOf(Key key) { return Platform::OSType(key >> kTypeShift); }
int16_t NumberOf(Key key) { return int16_t(uint16_t(key) ^ kNumberBias); }

// The items in key order. Their labels and bytes lie one after another in
// one string, so that the file's fifty-odd items take two blocks of
// memory instead of a tree node and up to two strings each (a program
// keeps them for its whole run). A replaced item's old bytes stay until
// they come to more than the live ones.
class Items {
 public:
  struct Entry {
    Key key;
    uint32_t at;  // the label's first byte in bytes_, the data after it
    uint32_t labelSize;
    uint32_t dataSize;
  };

  void clear() {
    entries_.clear();
    bytes_.clear();
    garbage_ = 0;
  }
  void reserve(size_t count, size_t bytes) {
    entries_.reserve(count);
    bytes_.reserve(bytes);
  }
  const std::vector<Entry>& entries() const { return entries_; }
  const Entry* find(Key key) const {
    auto it = LowerBound(key);
    return it != entries_.end() && it->key == key ? &*it : nullptr;
  }
  std::string_view label(const Entry& e) const { return {bytes_.data() + e.at, e.labelSize}; }
  std::string_view data(const Entry& e) const {
    return {bytes_.data() + e.at + e.labelSize, e.dataSize};
  }
  // Creates or replaces an item; label and data may lie in this object.
  void set(Key key, std::string_view label, std::string_view data) {
    if (Inside(label) || Inside(data)) {
      set(key, std::string(label), std::string(data));
      return;
    }
    Entry e{key, uint32_t(bytes_.size()), uint32_t(label.size()), uint32_t(data.size())};
    bytes_.append(label).append(data);
    auto it = LowerBound(key);
    if (it != entries_.end() && it->key == key) {
      garbage_ += it->labelSize + it->dataSize;
      *it = e;
    } else {
      entries_.insert(it, e);
    }
    if (garbage_ > bytes_.size() / 2) Compact();
  }
  void erase(Key key) {
    auto it = LowerBound(key);
    if (it == entries_.end() || it->key != key) return;
    garbage_ += it->labelSize + it->dataSize;
    entries_.erase(it);
  }

 private:
  std::vector<Entry>::const_iterator LowerBound(Key key) const {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const Entry& e, Key k) { return e.key < k; });
  }
  std::vector<Entry>::iterator LowerBound(Key key) {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const Entry& e, Key k) { return e.key < k; });
  }
  bool Inside(std::string_view v) const {
    return !v.empty() && std::less_equal<>()(bytes_.data(), v.data()) &&
           std::less<>()(v.data(), bytes_.data() + bytes_.size());
  }
  void Compact() {
    std::string live;
    live.reserve(bytes_.size() - garbage_);
    for (Entry& e : entries_) {
      const uint32_t at = uint32_t(live.size());
      live.append(bytes_, e.at, size_t(e.labelSize) + e.dataSize);
      e.at = at;
    }
    bytes_ = std::move(live);
    garbage_ = 0;
  }

  std::vector<Entry> entries_;
  std::string bytes_;
  size_t garbage_ = 0;
};

struct State {
  bool initialised = false;
  bool initcalled = false;
  bool msgseen = false;
  bool prefsopen = false;
  std::string prefsname;  // MacRoman
  std::string path;       // the open file (UTF-8)
  Platform::OSType creator = 0;
  char currversion = '1';
  Proc createDefaultPrefs = LowLevel::DoNothing;
  Proc updateOldPrefs = LowLevel::DoNothing;
  Items items;
  // Whether the items are those last read from the file or written to
  // it, and the file's status then.
  bool known = false;
  struct stat textStat {};
  // Lines of the file last read that are no item (cut short, say).
  int unreadLines = 0;
  // The items, path and text of the file last closed. The programs open
  // and close the preferences many times a run: the file is read once
  // after InitPrefs, and every later opening of the same file takes these
  // up again without asking the system (every write still goes to the
  // file at once).
  std::string keptPath;
  bool keptKnown = false;
  struct stat keptStat {};
  Items kept;
  // The path in the application folder where the file was last looked
  // for and not found: while the application folder stays that folder,
  // the file in the configuration folder is used without asking for it
  // there again at every opening.
  std::string noAppFile;
  // Inside Update: how deep, and whether items were changed that the
  // file does not hold yet (they are written once, when it ends).
  int changing = 0;
  bool unsaved = false;
  // Why the file could not be read or made: its path and the system's
  // reason, for the user.
  std::string failure;
  bool failureShown = false;
};
State st;

// ---- The text form of the file.

bool PlainByte(uint8_t c) { return c >= 0x20 && c != 0x7F && c != '\\'; }

// A quoted text: bytes as they are (file names in UTF-8 stay readable),
// control characters, the quote and the backslash as \xHH.
std::string Quote(std::string_view bytes, char quote) {
  static const char* hex = "0123456789abcdef";
  std::string out(1, quote);
  std::string run;
  auto flush = [&] {
    out += run;
    run.clear();
  };
  for (char ch : bytes) {
    uint8_t c = uint8_t(ch);
    if (PlainByte(c) && c != uint8_t(quote)) {
      run += char(c);
    } else {
      flush();
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  flush();
  return out + quote;
}


std::string CodeBytes(Platform::OSType code) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += char(uint8_t(code >> shift));
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the parts of one line, left to right.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : s_(line) {}
  void SkipBlanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  bool AtEnd() {
    SkipBlanks();
    return i_ >= s_.size();
  }
  char Peek() {
    SkipBlanks();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  bool Number(int16_t& n) {
    SkipBlanks();
    bool negative = i_ < s_.size() && s_[i_] == '-';
    if (negative) ++i_;
    int32_t v = 0;
    size_t digits = 0;
    for (; i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && digits < 6; ++i_, ++digits)
      v = v * 10 + (s_[i_] - '0');
    if (negative) v = -v;
    if (digits == 0 || v < INT16_MIN || v > INT16_MAX) return false;
    n = int16_t(v);
    return true;
  }
  // A quoted text back to MacRoman bytes.
  template <class Bytes>
  bool Quoted(char quote, Bytes& out) {
    using Byte = typename Bytes::value_type;
    SkipBlanks();
    if (i_ >= s_.size() || s_[i_] != quote) return false;
    ++i_;
    // The run of plain bytes since `start`.
    size_t start = i_;
    auto flush = [&] {
      std::string_view run = s_.substr(start, i_ - start);
      out.insert(out.end(), run.begin(), run.end());
    };
    while (i_ < s_.size() && s_[i_] != quote) {
      if (s_[i_] == '\\') {
        if (i_ + 3 >= s_.size() || s_[i_ + 1] != 'x') return false;
        int hi = HexValue(s_[i_ + 2]), lo = HexValue(s_[i_ + 3]);
        if (hi < 0 || lo < 0) return false;
        flush();
        out.push_back(Byte(hi * 16 + lo));
        i_ += 4;
        start = i_;
      } else {
        ++i_;
      }
    }
    if (i_ >= s_.size()) return false;
    flush();
    ++i_;
    return true;
  }
  bool HexBytes(std::string& out) {
    SkipBlanks();
    while (i_ + 1 < s_.size() && HexValue(s_[i_]) >= 0 && HexValue(s_[i_ + 1]) >= 0) {
      out.push_back(char(HexValue(s_[i_]) * 16 + HexValue(s_[i_ + 1])));
      i_ += 2;
    }
    return AtEnd();
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// One line into an item; false for a comment or a line that makes no
// sense (it is left out).
bool IsBlankOrComment(std::string_view line) {
  size_t first = line.find_first_not_of(" \t");
  return first == std::string_view::npos || line[first] == '#';
}

bool ParseLine(std::string_view line, Key& key, Item& item) {
  LineReader r(line);
  if (r.AtEnd() || r.Peek() == '#') return false;
  int16_t id;
  if (!r.Number(id)) return false;
  Platform::OSType type = kStringType;
  if (r.Peek() == '\'') {
    std::vector<uint8_t> code;
    if (!r.Quoted('\'', code) || code.size() != 4) return false;
    type = (Platform::OSType(code[0]) << 24) | (Platform::OSType(code[1]) << 16) |
           (Platform::OSType(code[2]) << 8) | code[3];
  }
  item.label.clear();
  if (!r.Quoted('"', item.label)) return false;
  item.data.clear();
  bool ok = type == kStringType ? r.Quoted('"', item.data) && r.AtEnd() : r.HexBytes(item.data);
  if (!ok) return false;
  if (type == kStringType && item.data.size() > kMaxStringItem) item.data.resize(kMaxStringItem);
  key = KeyOf(type, id);
  return true;
}

std::string LineOf(Key key, std::string_view label, std::string_view data) {
  static const char* hex = "0123456789abcdef";
  const bool other = IsOther(key);
  std::string line = std::to_string(NumberOf(key)) + " ";
  if (other) line += Quote(CodeBytes(TypeOf(key)), '\'') + " ";
  line += Quote(label, '"') + " ";
  if (!other) return line + Quote(data, '"');
  for (char c : data) {
    uint8_t b = uint8_t(c);
    line += hex[b >> 4];
    line += hex[b & 15];
  }
  return line;
}

// Reads the whole file; false when it cannot be read.
bool Load(const std::string& path) {
  std::string text;
  if (!FileIO::ReadFileAt(path, text, &st.textStat)) return false;
  st.items.clear();
  // An item is no longer than its line, and there is no more than one a line.
  st.items.reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1, text.size());
  st.unreadLines = 0;
  Item item;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    Key key;
    std::string_view line = std::string_view(text).substr(i, end - i);
    if (ParseLine(line, key, item))
      st.items.set(key, item.label, item.data);
    else if (!IsBlankOrComment(line))
      ++st.unreadLines;
    i = end + 1;
    if (end < text.size() && text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
  st.known = true;
  return true;
}

// Writes every item to a new file beside the old one and puts it in the
// old one's place (SafeOutput), so that a failed write leaves the old file
// whole. A link to the file is followed: the file it leads to is replaced.
bool Save() {
  std::string target = st.path;
  std::error_code ec;
  fs::path real = UnixPaths::Canonical(target, ec);
  if (!ec) target = real.string();
  std::FILE* f = SafeOutput::OpenPath(target);
  if (!f) {
    st.failure = SafeOutput::Failure(target, errno);
    return false;
  }
  std::string text = kHeader;
  for (const auto& e : st.items.entries())
    text += LineOf(e.key, st.items.label(e), st.items.data(e)) + "\n";
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) SafeOutput::NoteWriteError(f, errno);
  FileIO::SetTypeCreator(SafeOutput::TempPath(f), st.creator, kPrefsFileType);
  const bool ok = SafeOutput::Commit(f);
  if (!ok) st.failure = SafeOutput::Failure(target, errno);
  st.known = ok && stat(target.c_str(), &st.textStat) == 0;
  return ok;
}

// A save that failed is told once a run, with the file and the reason:
// every later change would fail the same way.
void SaveFailed() {
  if (st.failureShown) return;
  st.failureShown = true;
  LowLevel::Warning4("Could not save preference!", " " + st.failure, "", "");
}

// The lock of a read-modify-write: the open file's folder, locked by
// flock (a lock file would be left in the folder; the file itself is
// replaced by each write, so it cannot hold the lock). Held by the
// outermost of nested changes.
class FolderLock {
 public:
  explicit FolderLock(const std::string& file) {
    if (depth_++ > 0 || file.empty()) return;
    size_t slash = file.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    --depth_;
    if (fd_ >= 0) close(fd_);  // closing the last descriptor releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  static inline int depth_ = 0;
  int fd_ = -1;
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Another run of the program (or a person) may have written the file since
// this run read it: its items are read again before one is changed, since a
// write puts every item of the run in the file and would otherwise undo
// what the other wrote.
void ReloadIfChanged() {
  struct stat now;
  if (!st.known || stat(st.path.c_str(), &now) != 0 || SameFile(now, st.textStat)) return;
  Load(st.path);
}

// ---- Where the file is.

std::string FileName() {
  std::string name = st.prefsname;
  for (char& c : name)
    if (c == '/') c = ':';
  return name;
}

std::string AppFolderFile() {
  std::string folder = KxExtras::UnixDirPath(LowLevel::appVol, LowLevel::appDir);
  return folder.empty() ? "" : (folder == "/" ? "" : folder) + "/" + FileName();
}

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; empty
// when neither is known.
std::string ConfigFolder() {
  std::string xdg = UnixPaths::GetEnv("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg[0] == '/') return xdg;
  std::string home = UnixPaths::GetEnv("HOME");
  if (home.empty()) return "";
  return home + "/.config";
}

// The file in the configuration folder; empty when that is not known.
std::string ConfigFolderFile() {
  std::string folder = ConfigFolder();
  return folder.empty() ? "" : folder + "/" + FileName();
}

bool IsFile(const std::string& path) {
  struct stat status;
  return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Makes a new file at path holding the version item and the defaults,
// written once and whole: another run that finds the file finds every
// default in it.
bool Create(const std::string& path) {
  st.path = path;
  st.items.clear();
  st.items.set(KeyOf(kStringType, kVersionItem), "Pref version", std::string(1, st.currversion));
  st.prefsopen = true;
  ++st.changing;
  st.createDefaultPrefs();
  --st.changing;
  st.unsaved = false;
  if (Save()) return true;
  st.prefsopen = false;
  st.items.clear();
  return false;
}

// Every opening tests the version, so that an upgrade runs once.
void CheckVersion() {
  std::string version = GetPrefSTR(kVersionItem);
  char found = version.empty() ? '\0' : version[0];
  if (found != st.currversion) st.updateOldPrefs();
}

// A file without its version item is no later version to leave alone.
// Written by hand (or emptied), every line of it an item: it takes the
// defaults of the items it lacks, the version among them, as a file with
// any item missing does. Damaged (lines that are no item: cut short): it
// is kept beside as NAME.damaged, and a new file holds what could be read
// from it, with the defaults for the items it lacks; the alert names
// both files.
void RepairWithoutVersion() {
  const bool damagedLines = st.unreadLines > 0;
  const std::string damaged = st.path + kDamagedSuffix;
  Items read = std::move(st.items);
  const bool kept = !damagedLines || std::rename(st.path.c_str(), damaged.c_str()) == 0;
  // The defaults are made as for a new file, then what was read is put
  // over them; the file is written once, at the end (and not at all
  // where the damaged one could not be kept).
  st.items.clear();
  st.items.set(KeyOf(kStringType, kVersionItem), "Pref version", std::string(1, st.currversion));
  st.prefsopen = true;
  ++st.changing;
  st.createDefaultPrefs();
  --st.changing;
  st.unsaved = false;
  const Key version = KeyOf(kStringType, kVersionItem);
  for (const auto& e : read.entries())
    if (e.key != version) st.items.set(e.key, read.label(e), read.data(e));
  if (kept && !Save()) SaveFailed();
  if (!damagedLines) return;
  if (kept)
    LowLevel::Warning4("A preferences file without its version was kept as ", damaged,
                       "; what could be read of it, with defaults for the rest, is now in ", st.path);
  else
    LowLevel::Warning4("A preferences file without its version is read as far as it goes, with defaults for the rest: ",
                       st.path, "; it could not be kept as ", damaged);
}

bool OpenExisting(const std::string& path) {
  st.path = path;
  if (!Load(path)) {
    st.failure = path + ": " + std::strerror(errno);
    return false;
  }
  st.prefsopen = true;
  if (GetPrefSTR(kVersionItem).empty())
    RepairWithoutVersion();
  else
    CheckVersion();
  return true;
}

// Takes up the items of the file last closed, read or written in this run.
void OpenKept() {
  st.path = std::move(st.keptPath);
  st.items = std::move(st.kept);
  st.known = st.keptKnown;
  st.textStat = st.keptStat;
  st.keptPath.clear();
  st.keptKnown = false;
  st.kept.clear();
  st.prefsopen = true;
  CheckVersion();
}

bool OpenInConfigFolder() {
  std::string folder = ConfigFolder();
  if (folder.empty()) {
    st.failure = "no configuration folder: neither XDG_CONFIG_HOME nor HOME is set";
    return false;
  }
  std::string path = ConfigFolderFile();
  if (OpenExisting(path)) return true;
  // Something there that cannot be read is not replaced.
  struct stat there;
  if (stat(path.c_str(), &there) == 0) return false;
  std::error_code ec;
  const bool made = fs::create_directories(folder, ec);
  if (ec) {
    st.failure = folder + ": " + ec.message();
    return false;
  }
  // Only a folder made here gets the private mode: one the user already
  // has keeps the access rights the user gave it.
  if (made) chmod(folder.c_str(), kConfigFolderMode);
  // Another run starting at the same moment may be making the file: the
  // first to hold the folder's lock makes it, the other then reads it.
  FolderLock locked(path);
  if (OpenExisting(path)) return true;
  return Create(path);
}

// Stores an item, writing the file at once when it changed; on failure the item is put
// back as it was and false is the answer.
bool Store(Key key, std::string_view label, std::string_view data, bool& existed) {
  // An item stored again as it is needs no write (the quit clean-up
  // stores every item).
  auto unchanged = [&] {
    const Items::Entry* e = st.items.find(key);
    existed = e != nullptr;
    return existed && st.items.data(*e) == data && (label.empty() || st.items.label(*e) == label);
  };
  if (unchanged()) return true;
  auto set = [&] {
    std::optional<Item> before;
    if (const Items::Entry* e = st.items.find(key))
      before = Item{std::string(st.items.label(*e)), std::string(st.items.data(*e))};
    st.items.set(key, label.empty() && before ? std::string_view(before->label) : label, data);
    return before;
  };
  // Within an Update the lock is held and the items are fresh: the file is
  // written once at its end instead of at every item.
  if (st.changing > 0) {
    set();
    st.unsaved = true;
    return true;
  }
  FolderLock locked(st.path);
  ReloadIfChanged();
  if (unchanged()) return true;
  std::optional<Item> before = set();
  if (Save()) return true;
  if (before)
    st.items.set(key, before->label, before->data);
  else
    st.items.erase(key);
  return false;
}

bool ParseNumber(const std::string& text, int64_t& n) {
  std::string s = text.substr(0, kNumberChars);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  n = negative ? -v : v;
  return true;
}

}  // namespace

void Init() {
  if (st.initialised) return;
  st.initialised = true;
  LowLevel::Init();
  st.initcalled = st.msgseen = st.prefsopen = false;
}

void InitPrefs(char version, Platform::OSType creator, Proc createDefaultPrefs,
               Proc updateOldPrefs) {
  Init();
  st.prefsname = LowLevel::GetSTR(kNameResource);
  st.currversion = version;
  st.creator = creator;
  st.createDefaultPrefs = createDefaultPrefs ? createDefaultPrefs : LowLevel::DoNothing;
  st.updateOldPrefs = updateOldPrefs ? updateOldPrefs : LowLevel::DoNothing;
  st.initcalled = true;
  st.failureShown = false;
  // A program starting reads the file afresh.
  ClosePrefs();
  st.keptPath.clear();
  st.keptKnown = false;
  st.kept.clear();
  st.noAppFile.clear();
}

void OpenPrefs() {
  if (!st.initcalled) LowLevel::Fatal("Bug: InitPrefs has not been called!");
  ClosePrefs();
  std::string inApp = AppFolderFile();
  if (st.keptKnown && !st.keptPath.empty() &&
      (st.keptPath == inApp || (inApp == st.noAppFile && st.keptPath == ConfigFolderFile()))) {
    OpenKept();
    return;
  }
  const bool inAppFound = !inApp.empty() && inApp != st.noAppFile && IsFile(inApp);
  st.noAppFile = inAppFound ? "" : inApp;
  if (inAppFound ? OpenExisting(inApp) : OpenInConfigFolder()) return;
  ClosePrefs();
  if (!st.msgseen) {
    st.msgseen = true;
    // The file and the system's reason, after the message itself.
    LowLevel::Warning4("Could not create preferences file!", " " + st.failure, "", "");
  }
}

void ClosePrefs() {
  if (st.prefsopen && st.known) {
    st.keptPath = st.path;
    st.keptKnown = true;
    st.keptStat = st.textStat;
    st.kept = std::move(st.items);
  }
  st.prefsopen = false;
  st.items.clear();
  st.known = false;
  st.path.clear();
}

bool PrefsOpen() { return st.prefsopen; }

std::string PrefsPath() { return st.prefsopen ? st.path : ""; }

std::string CompanionPath(std::string_view suffix) {
  if (!st.initcalled || FileName().empty()) return "";
  std::string path = st.prefsopen ? st.path : !st.keptPath.empty() ? st.keptPath : ConfigFolderFile();
  return path.empty() ? "" : path + std::string(suffix);
}

std::string GetPrefSTR(int16_t id) {
  if (!st.prefsopen) return "";
  const Items::Entry* e = st.items.find(KeyOf(kStringType, id));
  return e ? std::string(st.items.data(*e)) : "";
}

void PutPrefSTR(int16_t id, std::string_view label, std::string_view value) {
  if (!st.prefsopen) return;
  value = UnixPaths::CStr(value).substr(0, kMaxStringItem);
  bool existed;
  if (Store(KeyOf(kStringType, id), UnixPaths::CStr(label), value, existed)) return;
  SaveFailed();
}

int16_t GetPrefINT16(int16_t id) {
  int64_t n;
  return ParseNumber(GetPrefSTR(id), n) && n >= INT16_MIN && n <= INT16_MAX ? int16_t(n) : 0;
}

int32_t GetPrefINT32(int16_t id) {
  int64_t n;
  return ParseNumber(GetPrefSTR(id), n) && n >= INT32_MIN && n <= INT32_MAX ? int32_t(n) : 0;
}

void Update(const std::function<void()>& change) {
  if (!st.prefsopen) {
    change();
    return;
  }
  FolderLock locked(st.path);
  if (st.changing > 0) {
    change();
    return;
  }
  ReloadIfChanged();
  Items before = st.items;
  struct Depth {
    Depth() { ++st.changing; }
    ~Depth() { --st.changing; }
  } inside;
  change();
  if (!st.unsaved) return;
  st.unsaved = false;
  if (Save()) return;
  // The file keeps what it held: so do the items.
  st.items = std::move(before);
  SaveFailed();
}

std::optional<std::vector<uint8_t>> GetPrefRsrc(Platform::OSType type, int16_t id) {
  if (!st.prefsopen) return std::nullopt;
  const Items::Entry* e = st.items.find(KeyOf(type, id));
  if (!e) return std::nullopt;
  std::string_view data = st.items.data(*e);
  return std::vector<uint8_t>(data.begin(), data.end());
}

void PutPrefRsrc(Platform::OSType type, int16_t id, std::string_view label,
                 const std::vector<uint8_t>& data) {
  if (!st.prefsopen) return;
  std::string bytes(data.begin(), data.end());
  if (type == kStringType && bytes.size() > kMaxStringItem) bytes.resize(kMaxStringItem);
  bool existed;
  if (Store(KeyOf(type, id), UnixPaths::CStr(label), bytes, existed)) return;
  SaveFailed();
}

bool SaveFailedInRun() { return st.failureShown; }

}  // namespace Prefs
