#include "platform/ResourceFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace Platform {

namespace {

// The resource fork's header and map.
constexpr size_t kForkHeader = 16;     // data offset, map offset, data length, map length
constexpr size_t kMapHeader = 28;      // a copy of the header, next map, file ref, attributes, two offsets
constexpr size_t kTypeListOffsetAt = 24;
constexpr size_t kNameListOffsetAt = 26;
constexpr size_t kTypeEntry = 8;       // type, count - 1, offset of its references
constexpr size_t kReferenceEntry = 12; // id, name offset, attributes, 24-bit data offset, handle
constexpr uint16_t kNoName = 0xFFFF;

// AppleDouble (and AppleSingle) files.
constexpr uint32_t kAppleSingleMagic = 0x00051600;
constexpr uint32_t kAppleDoubleMagic = 0x00051607;
constexpr uint32_t kAppleDoubleVersion = 0x00020000;
constexpr size_t kAppleDoubleHeader = 26;  // magic, version, 16 filler bytes, entry count
constexpr size_t kAppleDoubleEntry = 12;   // id, offset, length
constexpr uint32_t kResourceForkEntry = 2;
constexpr uint32_t kFinderInfoEntry = 9;
constexpr size_t kFinderTypeBytes = 8;     // type and creator open the Finder information
constexpr const char* kAppleDoublePrefix = "._";
constexpr const char* kZipFolder = "__MACOSX";
constexpr const char* kRawForkSuffix = ".rsrc";
constexpr int kMostZipLevels = 8;          // folders above the file searched for "__MACOSX"

// MacBinary II and III.
constexpr size_t kMacBinaryHeader = 128;
constexpr size_t kNameLengthAt = 1, kMaxMacBinaryName = 63;
constexpr size_t kTypeAt = 65, kCreatorAt = 69;
constexpr size_t kZeroAt1 = 74, kZeroAt2 = 82;
constexpr size_t kDataLengthAt = 83, kResourceLengthAt = 87;
constexpr size_t kSignatureAt = 102;       // "mBIN" in MacBinary III
constexpr size_t kCRCAt = 124;
constexpr uint32_t kMacBinaryIII = 0x6D42494E;
constexpr uint16_t kCRCPolynomial = 0x1021;

constexpr size_t kForkDataStart = 256;  // the header and the bytes kept free after it
constexpr size_t kMostMapOffset = 0xFFFF;
constexpr size_t kMostDataOffset = 0xFFFFFF;
constexpr size_t kMostName = 255;
constexpr size_t kAppleDoubleFiller = 16;

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Get24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void Put16(std::vector<uint8_t>& b, size_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void Put24(std::vector<uint8_t>& b, size_t v) {
  b.push_back(uint8_t(v >> 16));
  Put16(b, v & 0xFFFF);
}
void Put32(std::vector<uint8_t>& b, size_t v) {
  Put16(b, (v >> 16) & 0xFFFF);
  Put16(b, v & 0xFFFF);
}
void Set32(std::vector<uint8_t>& b, size_t at, size_t v) {
  for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
}

// [offset, offset + length) lies inside [0, size).
bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

std::string LeafOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path with every link resolved; empty when there is no such file.
std::string RealPathOf(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string result = real;
  std::free(real);
  return result;
}

enum class Companion { kAbsent, kReadable, kRefused };

// A companion file of the file whose real folder its path starts from:
// readable when it is reached without a link, or when the link leads
// where `allowed` accepts; refused, with the reason, otherwise.
Companion CheckCompanion(const std::string& candidate, const CompanionCheck& allowed, std::string& error) {
  if (!IsFile(candidate)) return Companion::kAbsent;
  const std::string real = RealPathOf(candidate);
  if (real == candidate || (allowed && !real.empty() && allowed(real))) return Companion::kReadable;
  error = "the companion file " + candidate + " is a link to a file elsewhere";
  return Companion::kRefused;
}

// An open file with checked reads.
class Input {
 public:
  explicit Input(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {
    struct stat st {};
    if (f_ && fstat(fileno(f_.get()), &st) == 0 && S_ISREG(st.st_mode)) size_ = uint64_t(st.st_size);
  }
  bool Open() const { return f_ != nullptr; }
  uint64_t Size() const { return size_; }
  bool Read(uint64_t offset, size_t n, std::vector<uint8_t>& out) {
    out.assign(n, 0);
    if (!f_ || !Inside(offset, n, size_)) return false;
    if (n == 0) return true;
    return fseeko(f_.get(), off_t(offset), SEEK_SET) == 0 && std::fread(out.data(), 1, n, f_.get()) == n;
  }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> f_;
  uint64_t size_ = 0;
};

// Reads the fork at [offset, offset + length) of a file into `out`.
bool ReadFork(Input& in, uint64_t offset, uint64_t length, const std::string& what, ResourceFork& fork,
              std::string& error) {
  if (length > ResourceFork::kMaxFork) {
    error = "the resource fork of " + what + " is too large";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!in.Read(offset, size_t(length), bytes)) {
    error = "the resource fork of " + what + " passes the end of the file";
    return false;
  }
  std::string why;
  if (fork.Parse(bytes.data(), bytes.size(), why)) return true;
  error = "the resource map of " + what + " is damaged: " + why;
  return false;
}

// The kinds of a file's first bytes.
bool IsAppleDouble(const std::vector<uint8_t>& head) {
  if (head.size() < kAppleDoubleHeader) return false;
  uint32_t magic = Get32(head.data());
  return (magic == kAppleDoubleMagic || magic == kAppleSingleMagic) && Get32(head.data() + 4) == kAppleDoubleVersion;
}

uint16_t MacBinaryCRC(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = uint16_t(crc ^ (p[i] << 8));
    for (int bit = 0; bit < 8; ++bit) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ kCRCPolynomial : crc << 1);
  }
  return crc;
}

bool IsMacBinary(const std::vector<uint8_t>& head) {
  if (head.size() < kMacBinaryHeader) return false;
  const uint8_t* h = head.data();
  if (h[0] != 0 || h[kZeroAt1] != 0 || h[kZeroAt2] != 0) return false;
  if (h[kNameLengthAt] == 0 || h[kNameLengthAt] > kMaxMacBinaryName) return false;
  return Get32(h + kSignatureAt) == kMacBinaryIII || MacBinaryCRC(h, kCRCAt) == Get16(h + kCRCAt);
}

// A fork's header whose two parts lie inside a file of `size` bytes.
bool LooksLikeFork(const std::vector<uint8_t>& head, uint64_t size) {
  if (head.size() < kForkHeader || size > ResourceFork::kMaxFork) return false;
  const uint8_t* h = head.data();
  return Inside(Get32(h), Get32(h + 8), size) && Inside(Get32(h + 4), Get32(h + 12), size) &&
         Get32(h + 12) >= kMapHeader + 2;
}

// An AppleDouble file: its Finder information and its resource fork
// entry. A file without a resource fork entry (or an empty one) has no
// fork; that is no fault.
bool ReadAppleDouble(Input& in, const std::string& what, ResourceFileInfo& out, bool wantFork,
                     std::string& error) {
  std::vector<uint8_t> head;
  if (!in.Read(0, kAppleDoubleHeader, head)) return false;
  const size_t entries = Get16(head.data() + kAppleDoubleHeader - 2);
  std::vector<uint8_t> table;
  if (!in.Read(kAppleDoubleHeader, entries * kAppleDoubleEntry, table)) {
    error = "the AppleDouble file " + what + " ends inside its table of entries";
    return false;
  }
  bool found = false;
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* e = table.data() + i * kAppleDoubleEntry;
    const uint32_t id = Get32(e), offset = Get32(e + 4), length = Get32(e + 8);
    if (!Inside(offset, length, in.Size())) {
      error = "entry " + std::to_string(id) + " of the AppleDouble file " + what + " passes the end of the file";
      return false;
    }
    if (id == kFinderInfoEntry && length >= kFinderTypeBytes) {
      std::vector<uint8_t> finder;
      if (in.Read(offset, kFinderTypeBytes, finder)) {
        out.type = Get32(finder.data());
        out.creator = Get32(finder.data() + 4);
        found = true;
      }
    } else if (id == kResourceForkEntry && length > 0 && wantFork && out.form == ForkForm::None) {
      // Only the first fork entry counts: a table that repeats it would
      // have the same megabytes read again for each entry.
      if (!ReadFork(in, offset, length, what, out.fork, error)) return false;
      out.form = ForkForm::AppleDouble;
      out.source = what;
    }
  }
  return wantFork ? out.form != ForkForm::None : found;
}

bool ReadMacBinary(Input& in, const std::vector<uint8_t>& head, const std::string& what, ResourceFileInfo& out,
                   bool wantFork, std::string& error) {
  out.type = Get32(head.data() + kTypeAt);
  out.creator = Get32(head.data() + kCreatorAt);
  if (!wantFork) return true;
  const uint64_t dataLength = Get32(head.data() + kDataLengthAt);
  const uint64_t forkLength = Get32(head.data() + kResourceLengthAt);
  const uint64_t forkStart = kMacBinaryHeader + (dataLength + kMacBinaryHeader - 1) / kMacBinaryHeader * kMacBinaryHeader;
  if (forkLength == 0) return false;
  if (!Inside(forkStart, forkLength, in.Size())) {
    error = "the resource fork of the MacBinary file " + what + " passes the end of the file";
    return false;
  }
  if (!ReadFork(in, forkStart, forkLength, what, out.fork, error)) return false;
  out.form = ForkForm::MacBinary;
  out.source = what;
  out.ownFile = true;
  return true;
}

// The AppleDouble files that may hold a file's resource fork: "._NAME"
// beside it, then "__MACOSX/.../._NAME" in the folders above it, as an
// unpacked zip archive leaves them.
std::vector<std::string> AppleDoubleCandidates(const std::string& path) {
  std::vector<std::string> out;
  const std::string leaf = LeafOf(path);
  std::string folder = FolderOf(path);
  out.push_back(folder + "/" + kAppleDoublePrefix + leaf);
  std::string below;  // the folders between `folder` and the file
  for (int level = 0; level < kMostZipLevels; ++level) {
    out.push_back(folder + "/" + kZipFolder + "/" + below + kAppleDoublePrefix + leaf);
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos) break;
    below = folder.substr(slash + 1) + "/" + below;
    folder = folder.substr(0, slash);
    if (folder.empty()) break;
  }
  return out;
}

// Looks for the fork in every form; `wantFork` false looks for the
// Finder information only.
bool Locate(const std::string& path, ResourceFileInfo& out, bool wantFork, std::string& error,
            const CompanionCheck& allowed) {
  out = ResourceFileInfo{};
  error.clear();
  Input self(path);
  if (!self.Open()) return false;
  std::vector<uint8_t> head;
  self.Read(0, std::min<uint64_t>(self.Size(), kMacBinaryHeader), head);
  // The file itself in a form that says what it is.
  if (IsAppleDouble(head)) {
    bool ok = ReadAppleDouble(self, LeafOf(path), out, wantFork, error);
    if (ok || !error.empty()) return ok;
  } else if (IsMacBinary(head)) {
    bool ok = ReadMacBinary(self, head, LeafOf(path), out, wantFork, error);
    if (ok || !error.empty()) return ok;
  }
  // A companion file, beside the file's real path: a link to the file
  // leaves its companions where the file really is.
  const std::string real = RealPathOf(path);
  if (real.empty()) return false;
  for (const std::string& candidate : AppleDoubleCandidates(real)) {
    const Companion c = CheckCompanion(candidate, allowed, error);
    if (c == Companion::kRefused) return false;
    if (c == Companion::kAbsent) continue;
    Input in(candidate);
    std::vector<uint8_t> h;
    if (!in.Read(0, kAppleDoubleHeader, h) || !IsAppleDouble(h)) continue;
    if (ReadAppleDouble(in, LeafOf(candidate), out, wantFork, error)) return true;
    if (!error.empty()) return false;
  }
  if (!wantFork) return false;
  const std::string raw = real + kRawForkSuffix;
  const Companion rawFork = CheckCompanion(raw, allowed, error);
  if (rawFork == Companion::kRefused) return false;
  if (rawFork == Companion::kReadable) {
    Input in(raw);
    if (ReadFork(in, 0, in.Size(), LeafOf(raw), out.fork, error)) {
      out.form = ForkForm::Raw;
      out.source = LeafOf(raw);
      return true;
    }
    return false;
  }
  // The file itself as a raw fork: only when its header fits the file and
  // its map reads soundly, since any other file (an EPS file, a font) is
  // no fork at all.
  std::string ignored;
  if (LooksLikeFork(head, self.Size()) && ReadFork(self, 0, self.Size(), LeafOf(path), out.fork, ignored)) {
    out.form = ForkForm::Raw;
    out.source = LeafOf(path);
    out.ownFile = true;
    return true;
  }
  out.fork = ResourceFork{};
  return false;
}

struct OpenFiles {
  std::map<int16_t, ResourceFileInfo> files;
  int16_t next = 1;
  std::string error;
};
OpenFiles& Table() {
  static OpenFiles table;
  return table;
}

}  // namespace

bool ResourceFork::Parse(const uint8_t* bytes, size_t size, std::string& error) {
  resources_.clear();
  auto fail = [&](const std::string& why) {
    resources_.clear();
    error = why;
    return false;
  };
  if (size < kForkHeader) return fail("the fork is shorter than its header");
  const uint32_t dataOffset = Get32(bytes), mapOffset = Get32(bytes + 4);
  const uint32_t dataLength = Get32(bytes + 8), mapLength = Get32(bytes + 12);
  if (!Inside(dataOffset, dataLength, size)) return fail("the resource data passes the end of the fork");
  if (!Inside(mapOffset, mapLength, size)) return fail("the map passes the end of the fork");
  if (mapLength < kMapHeader + 2) return fail("the map is shorter than its header");
  const uint8_t* map = bytes + mapOffset;
  const uint8_t* data = bytes + dataOffset;
  const uint32_t typeList = Get16(map + kTypeListOffsetAt), nameList = Get16(map + kNameListOffsetAt);
  if (!Inside(typeList, 2, mapLength)) return fail("the type list lies outside the map");
  const size_t types = size_t(uint16_t(Get16(map + typeList) + 1));  // 0xFFFF: none
  if (!Inside(typeList + 2, uint64_t(types) * kTypeEntry, mapLength)) return fail("the type list passes the end of the map");
  // Every reference and every datum has its own bytes in a sound fork, so
  // the references together fit in the map and the data they name in the
  // data area. A map whose entries share them (one datum named a thousand
  // times) is refused before anything is copied: read as it stands it
  // would make far more than the fork holds.
  uint64_t referenceBytes = 0;
  for (size_t t = 0; t < types; ++t)
    referenceBytes += (uint64_t(Get16(map + typeList + 2 + t * kTypeEntry + 4)) + 1) * kReferenceEntry;
  if (referenceBytes > mapLength) return fail("its types share references");
  uint64_t dataBytes = 0;
  for (size_t t = 0; t < types; ++t) {
    const uint8_t* te = map + typeList + 2 + t * kTypeEntry;
    const OSType type = Get32(te);
    const size_t count = size_t(Get16(te + 4)) + 1;
    const uint64_t refs = uint64_t(typeList) + Get16(te + 6);
    if (!Inside(refs, count * kReferenceEntry, mapLength))
      return fail("the references of type '" + FourCCText(type) + "' lie outside the map");
    for (size_t r = 0; r < count; ++r) {
      const uint8_t* re = map + refs + r * kReferenceEntry;
      Resource res;
      res.type = type;
      res.id = int16_t(Get16(re));
      const uint16_t nameOffset = Get16(re + 2);
      res.attributes = re[4];
      const uint32_t at = Get24(re + 5);
      const std::string which = "'" + FourCCText(type) + "' " + std::to_string(res.id);
      if (nameOffset != kNoName) {
        const uint64_t n = uint64_t(nameList) + nameOffset;
        if (!Inside(n, 1, mapLength) || !Inside(n + 1, map[n], mapLength))
          return fail("the name of resource " + which + " lies outside the map");
        res.name.assign(reinterpret_cast<const char*>(map + n + 1), map[n]);
      }
      if (!Inside(at, 4, dataLength)) return fail("the data of resource " + which + " lie outside the resource data");
      const uint32_t length = Get32(data + at);
      if (!Inside(uint64_t(at) + 4, length, dataLength))
        return fail("the data of resource " + which + " pass the end of the resource data");
      dataBytes += uint64_t(length) + 4;
      if (dataBytes > dataLength) return fail("its resources share data");
      res.data.assign(data + at + 4, data + at + 4 + length);
      resources_.push_back(std::move(res));
    }
  }
  return true;
}

const Resource* ResourceFork::Find(OSType type, int16_t id) const {
  for (const Resource& r : resources_)
    if (r.type == type && r.id == id) return &r;
  return nullptr;
}

void ResourceFork::Put(Resource r) {
  for (Resource& old : resources_)
    if (old.type == r.type && old.id == r.id) {
      old = std::move(r);
      return;
    }
  resources_.push_back(std::move(r));
}

bool ResourceFork::Bytes(std::vector<uint8_t>& out, std::string& error) const {
  // The types in the order they first occur, each with its resources.
  std::vector<std::pair<OSType, std::vector<const Resource*>>> types;
  for (const Resource& r : resources_) {
    auto t = std::find_if(types.begin(), types.end(), [&](const auto& e) { return e.first == r.type; });
    if (t == types.end()) t = types.insert(types.end(), {r.type, {}});
    t->second.push_back(&r);
  }
  std::vector<uint8_t> data, refs, names;
  for (const auto& [type, list] : types)
    for (const Resource* r : list) {
      if (data.size() > kMostDataOffset) {
        error = "the resources pass the fork's 16 MB of data offsets";
        return false;
      }
      Put16(refs, uint16_t(r->id));
      if (r->name.empty()) {
        Put16(refs, kNoName);
      } else {
        Put16(refs, names.size());
        const size_t n = std::min(r->name.size(), kMostName);
        names.push_back(uint8_t(n));
        names.insert(names.end(), r->name.begin(), r->name.begin() + long(n));
      }
      refs.push_back(r->attributes);
      Put24(refs, data.size());
      Put32(refs, 0);
      Put32(data, r->data.size());
      data.insert(data.end(), r->data.begin(), r->data.end());
    }
  const size_t typeListBytes = 2 + types.size() * kTypeEntry;
  const size_t nameList = kMapHeader + typeListBytes + refs.size();
  if (nameList + names.size() > kMostMapOffset) {
    error = "the resource map takes more than 64 KB";
    return false;
  }
  if (kForkDataStart + data.size() + nameList + names.size() > kMaxFork) {
    error = "the resources take more than a fork's " + std::to_string(kMaxFork >> 20) + " MB";
    return false;
  }
  std::vector<uint8_t> map(kMapHeader, 0);
  map[kTypeListOffsetAt] = uint8_t(kMapHeader >> 8), map[kTypeListOffsetAt + 1] = uint8_t(kMapHeader);
  map[kNameListOffsetAt] = uint8_t(nameList >> 8), map[kNameListOffsetAt + 1] = uint8_t(nameList);
  Put16(map, (types.size() - 1) & 0xFFFF);  // 0xFFFF: no types
  size_t refsAt = typeListBytes;
  for (const auto& [type, list] : types) {
    Put32(map, type);
    Put16(map, list.size() - 1);
    Put16(map, refsAt);
    refsAt += list.size() * kReferenceEntry;
  }
  map.insert(map.end(), refs.begin(), refs.end());
  map.insert(map.end(), names.begin(), names.end());
  out.assign(kForkDataStart, 0);
  const size_t mapOffset = kForkDataStart + data.size();
  Set32(out, 0, kForkDataStart);
  Set32(out, 4, mapOffset);
  Set32(out, 8, data.size());
  Set32(out, 12, map.size());
  // The map starts with a copy of the header.
  std::copy(out.begin(), out.begin() + long(kForkHeader), map.begin());
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), map.begin(), map.end());
  return true;
}

std::string AppleDoublePath(const std::string& path) { return FolderOf(path) + "/" + kAppleDoublePrefix + LeafOf(path); }

bool AppleDoubleWithFork(const std::string& companion, const std::vector<uint8_t>& fork,
                         std::vector<uint8_t>& out, std::string& error) {
  // The entries kept from the file there, by their ids.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> kept;
  struct stat st {};
  if (lstat(companion.c_str(), &st) == 0) {
    const std::string what = LeafOf(companion);
    if (!S_ISREG(st.st_mode)) {
      error = what + " is not a file";
      return false;
    }
    Input in(companion);
    std::vector<uint8_t> head, table;
    if (!in.Read(0, kAppleDoubleHeader, head) || Get32(head.data()) != kAppleDoubleMagic ||
        Get32(head.data() + 4) != kAppleDoubleVersion) {
      error = what + " is not an AppleDouble file";
      return false;
    }
    const size_t entries = Get16(head.data() + kAppleDoubleHeader - 2);
    if (!in.Read(kAppleDoubleHeader, entries * kAppleDoubleEntry, table)) {
      error = "the AppleDouble file " + what + " ends inside its table of entries";
      return false;
    }
    for (size_t i = 0; i < entries; ++i) {
      const uint8_t* e = table.data() + i * kAppleDoubleEntry;
      const uint32_t id = Get32(e);
      if (id == kResourceForkEntry) continue;
      std::vector<uint8_t> bytes;
      if (!in.Read(Get32(e + 4), Get32(e + 8), bytes)) {
        error = "entry " + std::to_string(id) + " of the AppleDouble file " + what + " passes the end of the file";
        return false;
      }
      kept.emplace_back(id, std::move(bytes));
    }
  }
  kept.emplace_back(kResourceForkEntry, fork);  // last, as it is the one that grows
  out.clear();
  Put32(out, kAppleDoubleMagic);
  Put32(out, kAppleDoubleVersion);
  out.insert(out.end(), kAppleDoubleFiller, 0);
  Put16(out, kept.size());
  size_t at = kAppleDoubleHeader + kept.size() * kAppleDoubleEntry;
  for (const auto& [id, bytes] : kept) {
    Put32(out, id);
    Put32(out, at);
    Put32(out, bytes.size());
    at += bytes.size();
  }
  for (const auto& entry : kept) out.insert(out.end(), entry.second.begin(), entry.second.end());
  return true;
}

bool ReadResourceFork(const std::string& path, ResourceFileInfo& out, std::string& error,
                      const CompanionCheck& allowed) {
  return Locate(path, out, true, error, allowed);
}

bool ReadFinderInfo(const std::string& path, OSType& type, OSType& creator, const CompanionCheck& allowed) {
  ResourceFileInfo info;
  std::string error;
  if (!Locate(path, info, false, error, allowed)) return false;
  type = info.type;
  creator = info.creator;
  return true;
}

int16_t OpenResFile(const std::string& path, const CompanionCheck& allowed) {
  OpenFiles& t = Table();
  ResourceFileInfo info;
  if (!ReadResourceFork(path, info, t.error, allowed)) {
    if (t.error.empty()) t.error = "no resource fork";
    return -1;
  }
  t.error.clear();
  // The next free positive number.
  while (t.files.count(t.next) != 0 || t.next <= 0) t.next = t.next <= 0 ? 1 : int16_t(t.next + 1);
  const int16_t ref = t.next;
  t.next = int16_t(ref == INT16_MAX ? 1 : ref + 1);
  t.files.emplace(ref, std::move(info));
  return ref;
}

void CloseResFile(int16_t ref) { Table().files.erase(ref); }

const Resource* Get1Resource(int16_t ref, OSType type, int16_t id) {
  const ResourceFileInfo* info = ResFileInfo(ref);
  return info ? info->fork.Find(type, id) : nullptr;
}

const ResourceFileInfo* ResFileInfo(int16_t ref) {
  auto it = Table().files.find(ref);
  return it == Table().files.end() ? nullptr : &it->second;
}

const std::string& ResError() { return Table().error; }

}  // namespace Platform
