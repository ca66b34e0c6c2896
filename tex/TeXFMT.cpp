#include "tex/TeXFMT.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileDialogs.h"
#include "platform/SafeOutput.h"
#include "platform/System.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "tex/TeX.h"
#include "tex/TeXGlobals.h"
#include "tex/TeXLines.h"
#include "tex/TeXPool.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"
#include "tex/TeXSysDep.h"

namespace TeXFMT {

using namespace TeXGlobals;
using namespace TeXPool;
using namespace TeXPrint;

namespace {

constexpr size_t kBufferWords = 2048;
constexpr integer kTrailer = 69069;
// The layout of the sections; a format of another layout is refused.
constexpr integer kLayout = 5;
// The last word of a format is a check sum of every word before it: each
// word's bits are added to the sum times an odd factor, so that any one
// changed bit (and almost any other damage) changes the sum, and a damaged
// file is refused before its contents are looked at.
constexpr uint64_t kSumFactor = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kSumStart = 0x6B78666D74ULL;

uint64_t AddToSum(uint64_t sum, const void* words, size_t count) {
  const char* p = static_cast<const char*>(words);
  for (size_t k = 0; k < count; ++k) {
    uint64_t w;
    std::memcpy(&w, p + k * sizeof w, sizeof w);
    sum = sum * kSumFactor + w;
  }
  return sum;
}
// The string starts, the string pool, the memory's upper part and the
// font memory are written so that a run can map them in place: each
// section starts after zero words up to a boundary of this many bytes and
// as many more as its first element lies from a page boundary of its
// array, and ends with zero words up to the next boundary. The font
// arrays, which a run uses in place in the file's mapping, start on such
// a boundary too, so that the few a run writes share one page.
constexpr size_t kSectionAlign = 4096;
constexpr int16_t kBeep = 3;
constexpr quarterword nonchar = 256;

constexpr const char* kStampSuffix = ".stamp";
constexpr size_t kMaxStamp = 256;
constexpr size_t kNanosecondDigits = 9;

// What the stamp of a file with the status `st` says: its device, inode,
// size, and the times of its last write and last change to the
// nanosecond. The change time cannot be set by a user: any write,
// rename over or change of the file gives it another.
// (Written digit by digit: a run would call snprintf only for this.)
std::string StampText(const struct stat& st) {
  std::string text = "kx format";
  auto number = [&](auto n, size_t width = 0) {
    char digits[24];
    const size_t length = size_t(std::to_chars(digits, std::end(digits), n).ptr - digits);
    text.append(width > length ? width - length : 0, '0');
    text.append(digits, length);
  };
  auto time = [&](const struct timespec& t) {
    text += ' ';
    number((long long)t.tv_sec);
    text += '.';
    number(long(t.tv_nsec), kNanosecondDigits);
  };
  text += ' ';
  number((unsigned long long)st.st_dev);
  text += ' ';
  number((unsigned long long)st.st_ino);
  text += ' ';
  number((long long)st.st_size);
  time(st.st_mtim);
  time(st.st_ctim);
  text += '\n';
  return text;
}

// The stamp beside the format at `path`; empty when there is none.
std::string ReadStamp(const std::string& path) {
  const int fd = ::open(StampPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[kMaxStamp];
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  return n > 0 ? std::string(text, size_t(n)) : std::string();
}

// The format file: read through a mapping of the whole file (the words
// are copied from it straight into the run's arrays, or the arrays use
// them in place), or through a block of words in memory where the file
// cannot be mapped; written through the block. A format is replaced by
// renaming a new file over it, which leaves a mapped one as it was; a
// file changed in place while a run uses it stops that run (see
// FormatWatch).
class FormatFile {
 public:
  ~FormatFile() { close(); }
  bool allocate() {
    for (size_t n = kBufferWords; n > 0; n /= 2) {
      try {
        buf_.assign(n, memoryword{});
        return true;
      } catch (const std::bad_alloc&) {
      }
    }
    return false;
  }
  bool openin(std::string_view name, int16_t vol, int32_t dir) {
    f_ = FileIO::OpenStream(name, vol, dir, "rb", &mappedstat_);
    if (f_ == nullptr) return false;
    if (map()) {
      intact_ = SumMatches(mapped_, mappedsize_);
      built_ = StampText(mappedstat_) == ReadStamp(FileIO::UnixPathOf(name, vol, dir));
      return true;
    }
    left_ = FileIO::FileSize(f_) / int32_t(sizeof(memoryword));
    if (!allocate()) {
      close();
      return false;
    }
    intact_ = ReadSumMatches();
    fill();
    return true;
  }
  // False for a file whose last word is not the check sum of the others.
  bool intact() const { return intact_; }
  // The new format replaces an earlier one only when finish succeeds.
  bool openout(std::string_view name, int16_t vol, int32_t dir) {
    f_ = FileIO::OpenOutput(name, vol, dir, Platform::FourCC("KXST"), Platform::FourCC("KFMT"));
    return f_ != nullptr;
  }
  // The next word; an empty word once the file is used up.
  memoryword get() {
    if (pos_ == count_) fill();
    ++at_;
    if (pos_ == count_) {
      ended_ = true;
      return memoryword{};
    }
    return words_[pos_++];
  }
  integer getint() { return get().i; }
  // The next n words into out[0 .. n-1], block by block; empty words once
  // the file is used up.
  void get(memoryword* out, integer n) {
    at_ += size_t(std::max<integer>(n, 0));
    while (n > 0) {
      if (pos_ == count_) fill();
      if (pos_ == count_) {
        ended_ = true;
        std::fill(out, out + n, memoryword{});
        return;
      }
      size_t k = std::min(count_ - pos_, size_t(n));
      std::copy(words_ + pos_, words_ + pos_ + k, out);
      pos_ += k;
      out += k;
      n -= integer(k);
    }
  }
  // Reads a section that putsection wrote: `count` elements of the array
  // `a` from index `index` on. Where the file is mapped and the array has
  // its pages to itself, the file's pages behind the elements are mapped
  // privately over the array's, so that only the pages the run writes are
  // copied and the rest of the array stays fresh memory; otherwise the
  // bytes are copied.
  template <class T>
  void getsection(Array<T>& a, ptrdiff_t index, size_t count) {
    skip(leadwords(at_, index * ptrdiff_t(sizeof(T))));
    const size_t bytes = count * sizeof(T);
    const size_t words = roundup(bytes, sizeof(memoryword)) / sizeof(memoryword);
    char* dest = reinterpret_cast<char*>(&a[index]);
    if (!mapover(a, dest, bytes)) {
      for (size_t k = 0; k < words; ++k) {
        const memoryword w = get();
        std::memcpy(dest + k * sizeof w, &w, std::min(sizeof w, bytes - k * sizeof w));
      }
    } else {
      pos_ += words;
      at_ += words;
    }
    skip(trailwords(at_));
  }
  // Makes the next words of the file the n elements of the array `a` from
  // index `low` on (as many words as their bytes fill), used in place in
  // the file's private writable mapping, which `owner` then keeps for the
  // run: a page is copied only when the run writes to it. False (nothing
  // read) where the file is not mapped or holds fewer words.
  template <class T>
  bool borrow(Array<T>& a, integer n, ptrdiff_t low, Mapping& owner) {
    static_assert(alignof(T) <= alignof(memoryword), "elements aligned within a word");
    if (mapped_ == nullptr || n < 0) return false;
    const size_t words = wordsfor<T>(size_t(n));
    if (words > count_ - pos_) return false;
    if (!handedover_) owner.take(mapped_, mappedsize_);
    handedover_ = true;
    a.borrow(reinterpret_cast<T*>(static_cast<memoryword*>(mapped_) + pos_), size_t(n), low);
    pos_ += words;
    at_ += words;
    return true;
  }
  // Reads an array that putarray wrote with n elements into the first
  // `keep` elements of `a` (keep <= n, at most a's count).
  template <class T>
  void getarray(Array<T>& a, size_t n, size_t keep) {
    std::vector<memoryword> words(wordsfor<T>(n));
    get(words.data(), integer(words.size()));
    std::memcpy(&a[0], words.data(), keep * sizeof(T));
  }
  // Skips the zero words that putalign wrote.
  void skipalign() { skip(trailwords(at_)); }
  void put(const memoryword& w) {
    if (count_ == buf_.size()) flush();
    buf_[count_++] = w;
    ++at_;
    sum_ = AddToSum(sum_, &w, 1);
  }
  // Writes `count` elements of the array `a` from index `index` on as a
  // section that getsection can map in place (see kSectionAlign).
  template <class T>
  void putsection(const Array<T>& a, ptrdiff_t index, size_t count) {
    putzeros(leadwords(at_, index * ptrdiff_t(sizeof(T))));
    const size_t bytes = count * sizeof(T);
    const char* from = reinterpret_cast<const char*>(&a[index]);
    for (size_t k = 0; k < bytes; k += sizeof(memoryword)) {
      memoryword w{};
      std::memcpy(&w, from + k, std::min(sizeof w, bytes - k));
      put(w);
    }
    putzeros(trailwords(at_));
  }
  // Writes the first `keep` elements of `a` and zero bytes after them up to
  // n elements, in whole words: an array of n elements that borrow can use
  // in place.
  template <class T>
  void putarray(const Array<T>& a, size_t n, size_t keep) {
    std::vector<memoryword> words(wordsfor<T>(n));
    std::memcpy(words.data(), &a[0], keep * sizeof(T));
    for (const memoryword& w : words) put(w);
  }
  // Zero words up to the next boundary of kSectionAlign bytes.
  void putalign() { putzeros(trailwords(at_)); }
  void putint(integer x) {
    memoryword w{};
    w.i = x;
    put(w);
  }
  bool ended() const { return ended_; }
  // True when the file is the one the build made and stamped (asked after
  // the watch of the file has told that it is still that file).
  bool built() const { return built_; }
  // Starts watching the mapped file for the run (see FormatWatch); the
  // pages mapped over arrays are guarded as they are mapped.
  void watch(FormatWatch& w) {
    if (mapped_ == nullptr) return;
    w.start(fileno(f_), mappedstat_, mapped_, mappedsize_);
    watch_ = &w;
  }
  // After a failed write (a full disk) nothing more is written: the
  // format is lost, and storefmtfile says so once, naming the file.
  bool flush() {
    if (count_ > 0 && !failed_ && std::fwrite(buf_.data(), sizeof(memoryword), count_, f_) != count_)
      failed_ = true;
    count_ = 0;
    return !failed_;
  }
  bool finish() {
    memoryword check{};
    const uint64_t sum = sum_;
    std::memcpy(&check, &sum, sizeof check);
    put(check);
    flush();
    bool ok = !failed_ && SafeOutput::Commit(f_);
    if (f_) FileIO::Close(f_);
    f_ = nullptr;
    return ok;
  }
  void close() {
    if (mapped_ != nullptr && !handedover_) ::munmap(mapped_, mappedsize_);
    mapped_ = nullptr;
    handedover_ = false;
    // A watched file stays open for the watch, which closes it.
    if (f_ && watch_ != nullptr && watch_->adopt(f_)) f_ = nullptr;
    watch_ = nullptr;
    if (f_) FileIO::Close(f_);
    f_ = nullptr;
    buf_.clear();
    buf_.shrink_to_fit();
  }

 private:
  static size_t roundup(size_t x, size_t unit) { return (x + unit - 1) / unit * unit; }
  // Whether the last of the words in `bytes` bytes is the sum of the rest.
  static bool SumMatches(const void* data, size_t bytes) {
    if (bytes % sizeof(memoryword) != 0 || bytes < 2 * sizeof(memoryword)) return false;
    const size_t words = bytes / sizeof(memoryword) - 1;
    uint64_t stored;
    std::memcpy(&stored, static_cast<const char*>(data) + words * sizeof(memoryword), sizeof stored);
    return AddToSum(kSumStart, data, words) == stored;
  }
  // The same for a file read through the block, read once ahead of the
  // load (the stream is left at its start).
  bool ReadSumMatches() {
    const int fd = fileno(f_);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size % off_t(sizeof(memoryword)) != 0 ||
        st.st_size < off_t(2 * sizeof(memoryword)))
      return false;
    const size_t words = size_t(st.st_size) / sizeof(memoryword) - 1;
    uint64_t sum = kSumStart;
    std::vector<memoryword> block(buf_.size());
    for (size_t done = 0; done < words;) {
      const size_t n = std::min(block.size(), words - done);
      if (::pread(fd, block.data(), n * sizeof(memoryword), off_t(done * sizeof(memoryword))) !=
          ssize_t(n * sizeof(memoryword)))
        return false;
      sum = AddToSum(sum, block.data(), n);
      done += n;
    }
    uint64_t stored;
    return ::pread(fd, &stored, sizeof stored, off_t(words * sizeof(memoryword))) == ssize_t(sizeof stored) &&
           stored == sum;
  }
  // The words that n elements of T fill.
  template <class T>
  static size_t wordsfor(size_t n) {
    return roundup(n * sizeof(T), sizeof(memoryword)) / sizeof(memoryword);
  }
  // The zero words in front of a section at word `at` whose first element
  // lies `offset` bytes from the start of its array, and after one that
  // ends at word `at`.
  static size_t leadwords(size_t at, ptrdiff_t offset) {
    const size_t byte = at * sizeof(memoryword);
    const size_t inpage = size_t(offset) % kSectionAlign;
    return (roundup(byte, kSectionAlign) - byte + inpage) / sizeof(memoryword);
  }
  static size_t trailwords(size_t at) {
    const size_t byte = at * sizeof(memoryword);
    return (roundup(byte, kSectionAlign) - byte) / sizeof(memoryword);
  }
  void putzeros(size_t n) {
    for (size_t k = 0; k < n; ++k) put(memoryword{});
  }
  void skip(size_t n) {
    for (size_t k = 0; k < n; ++k) get();
  }
  // Maps the file's pages behind the next `bytes` bytes over `dest` inside
  // the array `a`, when the file is mapped, the array's pages are its own,
  // the bytes lie at the same place in a page of the file as at `dest` and
  // the file holds their words and the pages they lie in. False (nothing
  // done) otherwise: a file cut short is then read word by word to its end.
  template <class T>
  bool mapover(const Array<T>& a, char* dest, size_t bytes) {
    if (mapped_ == nullptr || a.pagebytes() == 0 || bytes == 0) return false;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t offset = pos_ * sizeof(memoryword);
    const uintptr_t address = reinterpret_cast<uintptr_t>(dest);
    if (address % page != offset % page) return false;
    const size_t lead = offset % page;
    const size_t length = roundup(lead + bytes, page);
    const uintptr_t start = reinterpret_cast<uintptr_t>(a.block());
    if (address < start || address - lead + length > start + a.pagebytes() ||
        roundup(bytes, sizeof(memoryword)) / sizeof(memoryword) > count_ - pos_ ||
        offset - lead + length > roundup(mappedsize_, page))
      return false;
    if (::mmap(dest - lead, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fileno(f_),
               off_t(offset - lead)) != MAP_FAILED) {
      if (watch_ != nullptr) watch_->guard(dest - lead, length);
      return true;
    }
    // A failed mapping may have taken the array's pages away: fresh ones
    // take their place, and the bytes are copied.
    if (::mmap(dest - lead, length, PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) == MAP_FAILED)
      throw std::bad_alloc();
    return false;
  }
  // Maps the whole file privately, its pages copied only where written
  // (mappedstat_ is the status the file had when opened); its words then
  // stand as one block. A change between the status and the mapping shows
  // in the check after the load.
  bool map() {
    const int fd = fileno(f_);
    if (fd < 0 || mappedstat_.st_size < off_t(sizeof(memoryword))) return false;
    const size_t size = size_t(mappedstat_.st_size);
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return false;
    mapped_ = p;
    mappedsize_ = size;
    words_ = static_cast<const memoryword*>(p);
    pos_ = 0;
    count_ = size / sizeof(memoryword);
    return true;
  }
  void fill() {
    if (mapped_ != nullptr) {
      pos_ = count_;
      return;
    }
    size_t n = std::min<size_t>(buf_.size(), size_t(std::max<int32_t>(left_, 0)));
    pos_ = count_ = 0;
    if (n == 0) return;
    if (!FileIO::ReadBuff(f_, int32_t(n * sizeof(memoryword)), buf_.data())) return;
    left_ -= int32_t(n);
    count_ = n;
    words_ = buf_.data();
  }

  FileIO::FileRecord f_ = nullptr;
  std::vector<memoryword> buf_;
  const memoryword* words_ = nullptr;  // the words being read
  void* mapped_ = nullptr;
  size_t mappedsize_ = 0;
  struct stat mappedstat_ {};
  size_t pos_ = 0, count_ = 0;
  size_t at_ = 0;  // the words read or written so far
  int32_t left_ = 0;
  bool ended_ = false, failed_ = false, built_ = false, intact_ = false;
  uint64_t sum_ = kSumStart;  // of the words written so far
  bool handedover_ = false;  // the mapping belongs to the run's state
  FormatWatch* watch_ = nullptr;
};

// A value out of its range or a mismatch: the format cannot be used.
struct BadFormat {};

// A capacity of the format above the configured one.
struct TooSmall {
  const char* line;
};

// The length of the trie and the op counts per language, as a format
// gives them (a run keeps them itself only in INITEX).
struct TrieSize {
  integer max = 0;
  std::array<integer, 256> used{};
};

// The memory image, the fonts and the tables of a loaded format are
// checked as a whole before the run uses them: every pointer that the
// table of equivalents, the fonts and the hyphenation exceptions hold
// must lead to well-formed lists inside memory, every index into the font
// arrays must stay inside the font's own tables, and every value must lie
// where the program could have put it. A damaged format is then refused
// instead of sending the run outside its arrays.
class ImageCheck {
 public:
  ImageCheck(State& s, const TrieSize& trie)
      : s_(s), trie_(trie), lowords_(s.lomemmax - s.membot + 1),
        hiwords_(s.memend - s.himemmin + 1),
        owner_(size_t(lowords_) + size_t(hiwords_), kNobody), kinds_(owner_.size(), 0) {}

  void run() {
    // The fixed nodes: the glue specs at the bottom, the one-word nodes
    // at the top (which the run sets up afresh).
    for (pointer p = s_.membot; p < s_.lomemstatmax; p += gluespecsize) checkgluespec(p);
    claim(s_.himemstatmin, s_.sz.memtop - s_.himemstatmin + 1, kFixed);
    checkfreelists();
    checkstrings();
    checkhash();
    for (integer k = 0; k <= s_.fontptr; ++k) checkfont(k);
    checkeqtb();
    checkhyphenation();
  }

 private:
  static constexpr integer kNobody = INT_MIN, kFree = -1, kAvail = -2, kFixed = -3;
  static constexpr int kMaxNesting = 1000;
  enum class Tokens { toks, macro };
  // A command code and modifier as one sortable key.
  using Meanings = std::vector<uint64_t>;
  static uint64_t meaningkey(integer cmd, integer chr) {
    return (uint64_t(uint32_t(cmd)) << 32) | uint32_t(chr);
  }

  static void require(bool ok) {
    if (!ok) throw BadFormat{};
  }
  bool lo(pointer p, integer size) const {
    return p >= s_.membot && size > 0 && p <= s_.lomemmax - size + 1;
  }
  bool hi(pointer p) const { return p >= s_.himemmin && p <= s_.memend; }
  // Only the words the format holds have owners: the low part up to
  // lomemmax and the high part from himemmin, one table for both.
  size_t slot(pointer p) const {
    if (p >= s_.membot && p <= s_.lomemmax) return size_t(p - s_.membot);
    require(hi(p));
    return size_t(lowords_) + size_t(p - s_.himemmin);
  }
  integer& owner(pointer p) { return owner_[slot(p)]; }
  // The strictest kind of token list a list's reference word was checked as.
  uint8_t& listkind(pointer p) { return kinds_[slot(p)]; }
  // Gives the words p .. p + size - 1 to `who`; each word has one owner.
  void claim(pointer p, integer size, integer who) {
    for (integer k = p; k < p + size; ++k) {
      require(owner(k) == kNobody);
      owner(k) = who;
    }
  }
  static bool dimen(scaled d) { return d >= nullflag && d <= maxdimen; }
  bool isstring(integer k) const { return k >= 0 && k < s_.strptr; }

  // The free blocks of variable-size memory (a ring sorted by address,
  // as dumped) and the free one-word nodes.
  void checkfreelists() {
    pointer q = s_.rover;
    integer blocks = 0;
    do {
      require(lo(q, 2) && link(q) == emptyflag);
      integer size = nodesize(q);
      require(size >= 2 && size < s_.lomemmax && lo(q, size + 1));
      claim(q, size, kFree);
      pointer r = rlink(q);
      require(lo(r, 2) && llink(r) == q && ++blocks <= s_.lomemmax);
      q = r;
    } while (q != s_.rover);
    // The word after a free block is in use (merging stops there), unless
    // it starts another free block.
    do {
      pointer after = q + nodesize(q);
      require(link(after) != emptyflag || owner(after) == kFree);
      q = rlink(q);
    } while (q != s_.rover);
    for (pointer p = s_.avail; p != null; p = link(p)) {
      require(hi(p));
      claim(p, 1, kAvail);
    }
  }

  void checkstrings() {
    require(s_.strstart[0] == 0 && s_.strstart[s_.strptr] <= s_.poolptr);
    for (integer k = 1; k <= s_.strptr; ++k) require(s_.strstart[k] >= s_.strstart[k - 1]);
  }

  // The chains of the hash end and never loop; their texts are strings.
  void checkhash() {
    const integer positions = s_.undefinedcontrolsequence - hashbase;
    for (pointer p = hashbase; p < s_.undefinedcontrolsequence; ++p) {
      require(text(p) == 0 || isstring(text(p)));
      require(next(p) == 0 || (next(p) >= hashbase && next(p) < s_.undefinedcontrolsequence));
    }
    for (pointer h = hashbase; h < hashbase + s_.sz.hashprime; ++h) {
      integer steps = 0;
      for (pointer p = h; next(p) != 0; p = next(p)) require(++steps <= positions);
    }
  }

  bool existing(integer f, integer c) const {
    return c >= s_.fontbc[f] && c <= s_.fontec[f] && charexists(charinfo(f, c));
  }

  // The tables of font f lie in order inside the font memory, and every
  // index that a character's information or its ligature/kern program,
  // its successor or its extensible recipe gives stays in its table.
  void checkfont(integer f) {
    const integer fmem = s_.fmemptr;
    for (integer base : {s_.charbase[f], s_.widthbase[f], s_.heightbase[f], s_.depthbase[f],
                         s_.italicbase[f], s_.ligkernbase[f], s_.kernbase[f], s_.extenbase[f],
                         s_.parambase[f]})
      require(base >= -255 && base <= fmem);
    const integer w = s_.widthbase[f], h = s_.heightbase[f], d = s_.depthbase[f],
                  i = s_.italicbase[f], l = s_.ligkernbase[f], k = s_.kernbase[f],
                  e = s_.extenbase[f], p = s_.parambase[f];
    require(0 <= w && w <= h && h <= d && d <= i && i <= l && l <= k && k <= e && e <= p + 1);
    require(p >= -1 && s_.fontparams[f] >= 0 && s_.fontparams[f] <= fmem - 1 - p);
    require(isstring(s_.fontname[f]) && isstring(s_.fontarea[f]));
    require(s_.fontbchar[f] <= nonchar && s_.fontfalsebchar[f] <= nonchar);
    require(s_.fontsize[f] >= 0 && s_.fontsize[f] < 04000000000 / 16);
    require(s_.fontdsize[f] >= 0 && s_.fontdsize[f] < 04000000000 / 16);
    const integer bc = s_.fontbc[f], ec = s_.fontec[f];
    if (bc <= ec) require(s_.charbase[f] + bc >= 0 && s_.charbase[f] + ec < w);
    for (integer c = bc; c <= ec; ++c) {
      fourquarters q = charinfo(f, c);
      if (!charexists(q)) continue;
      require(w + q.b0 < h && h + q.b1 / 16 < d && d + q.b1 % 16 < i && i + q.b2 / 4 < l);
      switch (q.b2 % 4) {
        case 1: checkligkern(f, l + q.b3); break;
        case 2: require(existing(f, q.b3)); break;
        case 3: {
          require(e + q.b3 <= p);
          fourquarters r = s_.fontinfo[e + q.b3].qqqq;
          for (quarterword piece : {r.b0, r.b1, r.b2})
            require(piece == 0 || existing(f, piece));
          require(existing(f, r.b3));
          break;
        }
        default: break;
      }
    }
    // Dimensions as a TFM file gives them at the font's size (less than
    // 16 times the size); parameters may also be set to any dimension.
    const int64_t limit = 16 * int64_t(s_.fontsize[f]);
    auto within = [](scaled x, int64_t most) { return x >= -most && x <= most; };
    for (integer j = w; j < l; ++j) require(within(s_.fontinfo[j].sc, limit));
    for (integer j = k; j < e; ++j) require(within(s_.fontinfo[j].sc, limit));
    for (integer j = 1; j <= s_.fontparams[f]; ++j)
      require(within(s_.fontinfo[p + j].sc, std::max<int64_t>(limit, maxdimen)));
    require(s_.bcharlabel[f] == s_.nonaddress || (s_.bcharlabel[f] >= l && s_.bcharlabel[f] < k));
    if (s_.bcharlabel[f] != s_.nonaddress) checkligkern(f, s_.bcharlabel[f]);
    if (s_.fontglue[f] != null) checkgluespec(s_.fontglue[f]);
  }

  void checkligkern(integer f, integer at) {
    const integer l = s_.ligkernbase[f], k = s_.kernbase[f];
    require(at >= l && at < k);
    fourquarters q = s_.fontinfo[at].qqqq;
    if (q.b0 > 128) {
      at = l + 256 * q.b2 + q.b3;
      require(at >= l && at < k);
    }
    for (;;) {
      q = s_.fontinfo[at].qqqq;
      if (q.b2 >= 128) {
        integer kern = k + 256 * q.b2 + q.b3 - 32768;
        require(kern >= k && kern < s_.extenbase[f]);
      } else {
        require(existing(f, q.b3));
      }
      if (q.b0 >= 128) return;
      at += q.b0 + 1;
      require(at < k);
    }
  }

  void checkgluespec(pointer p) {
    require(lo(p, gluespecsize));
    if (owner(p) == p) return;
    claim(p, gluespecsize, p);
    require(stretchorder(p) <= 3 && shrinkorder(p) <= 3);
    require(dimen(width(p)) && dimen(stretch(p)) && dimen(shrink(p)));
  }

  // A token list with its reference count at p. Macros hold their
  // parameter text up to the end-match token, and their parameters number
  // at most nine; other lists hold what scanning a balanced text gives.
  void checktokenlist(pointer p, Tokens kind) {
    require(hi(p));
    if (owner(p) == p && listkind(p) >= uint8_t(kind)) return;
    if (owner(p) != p) claim(p, 1, p);
    listkind(p) = uint8_t(kind);
    bool body = kind == Tokens::toks;
    integer params = 0, steps = 0;
    for (pointer q = link(p); q != null; q = link(q)) {
      require(hi(q) && ++steps <= hiwords_);
      if (owner(q) != p) claim(q, 1, p);
      halfword t = info(q);
      require(t >= 0);
      if (t >= cstokenflag) {
        require(t - cstokenflag >= activebase && t - cstokenflag <= s_.undefinedcontrolsequence);
        continue;
      }
      integer cmd = t / 256, chr = t % 256;
      switch (cmd) {
        case leftbrace: case rightbrace: case mathshift: case tabmark: case macparam:
        case supmark: case submark: case spacer: case letter: case otherchar:
          break;
        case match:
          require(!body && ++params <= 9);
          break;
        case endmatch:
          require(!body && chr == 0);
          body = true;
          break;
        case outparam:
          require(kind == Tokens::macro && body && chr >= 1 && chr <= params);
          break;
        default:
          require(false);
      }
    }
    require(body);
  }

  // A list of nodes as boxes, inserts and adjustments hold it.
  void checknodelist(pointer p, int nesting) {
    require(nesting <= kMaxNesting);
    std::vector<std::pair<pointer, integer>> discs;  // node, position
    integer position = 0;
    for (; p != null; p = link(p), ++position) {
      if (p >= s_.himemmin) {
        require(hi(p));
        claim(p, 1, p);
        require(font(p) <= s_.fontptr && existing(font(p), character(p)));
        continue;
      }
      switch (type(p)) {
        case hlistnode: case vlistnode:
          checknode(p, boxnodesize);
          require(dimen(width(p)) && dimen(depth(p)) && dimen(height(p)) && dimen(shiftamount(p)));
          require(gluesign(p) <= shrinking && glueorder(p) <= 3 && std::isfinite(glueset(p)));
          checknodelist(listptr(p), nesting + 1);
          break;
        case rulenode:
          checknode(p, rulenodesize);
          require(dimen(width(p)) && dimen(depth(p)) && dimen(height(p)));
          break;
        case insnode:
          checknode(p, insnodesize);
          require(subtype(p) <= 254 && dimen(height(p)) && dimen(depth(p)));
          checkgluespec(splittopptr(p));
          checknodelist(insptr(p), nesting + 1);
          break;
        case marknode:
          checknode(p, smallnodesize);
          checktokenlist(markptr(p), Tokens::toks);
          break;
        case adjustnode:
          checknode(p, smallnodesize);
          checknodelist(adjustptr(p), nesting + 1);
          break;
        case ligaturenode:
          checknode(p, smallnodesize);
          require(font(p + 1) <= s_.fontptr && existing(font(p + 1), character(p + 1)));
          checknodelist(ligptr(p), nesting + 1);
          break;
        case discnode:
          checknode(p, smallnodesize);
          checknodelist(prebreak(p), nesting + 1);
          checknodelist(postbreak(p), nesting + 1);
          discs.emplace_back(p, position);
          break;
        case whatsitnode: checkwhatsit(p); break;
        case mathnode:
          checknode(p, smallnodesize);
          require(subtype(p) <= after && dimen(width(p)));
          break;
        case gluenode:
          checknode(p, smallnodesize);
          checkgluespec(glueptr(p));
          if (subtype(p) >= aleaders) {
            require(subtype(p) <= xleaders && leaderptr(p) != null && link(leaderptr(p)) == null);
            checknodelist(leaderptr(p), nesting + 1);
          } else {
            require(leaderptr(p) == null);
          }
          break;
        case kernnode:
          checknode(p, smallnodesize);
          require(dimen(width(p)));
          break;
        case penaltynode: checknode(p, smallnodesize); break;
        default: require(false);
      }
    }
    // A discretionary replaces only nodes that follow it.
    for (const auto& [disc, at] : discs) require(replacecount(disc) < position - at);
  }

  void checknode(pointer p, integer size) {
    require(lo(p, size));
    claim(p, size, p);
  }

  void checkwhatsit(pointer p) {
    switch (subtype(p)) {
      case opennode:
        checknode(p, opennodesize);
        require(writestream(p) >= 0 && writestream(p) <= 15);
        require(isstring(openname(p)) && isstring(openarea(p)) && isstring(openext(p)));
        break;
      case writenode:
        checknode(p, writenodesize);
        require(writestream(p) >= 0 && writestream(p) <= 17);
        checktokenlist(writetokens(p), Tokens::toks);
        break;
      case closenode:
        checknode(p, writenodesize);
        require(writestream(p) >= 0 && writestream(p) <= 17);
        break;
      case specialnode:
        checknode(p, writenodesize);
        checktokenlist(writetokens(p), Tokens::toks);
        break;
      case languagenode:
        checknode(p, smallnodesize);
        require(whatlang(p) >= 0 && whatlang(p) <= 255);
        break;
      default: require(false);
    }
  }

  // What each entry of the table of equivalents may hold, region by region.
  void checkeqtb() {
    Meanings primitives;
    for (const auto& [cmd, chr] : TeX::primitivemeanings()) primitives.push_back(meaningkey(cmd, chr));
    std::sort(primitives.begin(), primitives.end());
    for (pointer p = activebase; p <= s_.undefinedcontrolsequence; ++p) checkmeaning(p, primitives);
    for (pointer p = s_.gluebase; p < s_.localbase; ++p) {
      require(eqtype(p) == glueref && eqlevel(p) == levelone);
      checkgluespec(equiv(p));
    }
    require(eqtype(s_.parshapeloc) == shaperef && eqlevel(s_.parshapeloc) == levelone);
    checkparshape(equiv(s_.parshapeloc));
    for (pointer p = s_.outputroutineloc; p <= s_.toksbase + 255; ++p) {
      require(eqlevel(p) <= levelone);
      if (eqtype(p) == call)
        checktokenlist(equiv(p), Tokens::toks);
      else
        require(eqtype(p) == undefinedcs && equiv(p) == null);
    }
    for (pointer p = s_.boxbase; p <= s_.boxbase + 255; ++p) {
      require(eqtype(p) == boxref && eqlevel(p) == levelone);
      pointer b = equiv(p);
      if (b == null) continue;
      require(lo(b, boxnodesize) && (type(b) == hlistnode || type(b) == vlistnode) && link(b) == null);
      checknodelist(b, 0);
    }
    const struct {
      pointer first, last;
      integer most;
    } codes[] = {
        {s_.curfontloc, s_.curfontloc, s_.fontptr},
        {s_.mathfontbase, s_.mathfontbase + 47, s_.fontptr},
        {s_.catcodebase, s_.catcodebase + 255, maxcharcode},
        {s_.lccodebase, s_.uccodebase + 255, 255},
        {s_.sfcodebase, s_.sfcodebase + 255, 077777},
        {s_.mathcodebase, s_.mathcodebase + 255, 0100000},
    };
    for (const auto& c : codes)
      for (pointer p = c.first; p <= c.last; ++p)
        require(eqtype(p) == data && eqlevel(p) == levelone && equiv(p) >= 0 && equiv(p) <= c.most);
    // Integers as \count and the scanners can make them; dimensions
    // within the largest dimension.
    for (pointer p = s_.intbase; p < s_.dimenbase; ++p) require(s_.eqtb[p].i != INT_MIN);
    for (pointer p = s_.dimenbase; p <= s_.eqtbsize; ++p)
      require(s_.eqtb[p].sc >= -maxdimen && s_.eqtb[p].sc <= maxdimen);
  }

  // The meaning of a control sequence or active character.
  void checkmeaning(pointer p, const Meanings& primitives) {
    const integer t = eqtype(p), e = equiv(p);
    require(eqlevel(p) <= levelone);
    // Most of the table is control sequences never defined.
    if (t == undefinedcs && e == null) return;
    if (std::binary_search(primitives.begin(), primitives.end(), meaningkey(t, e))) return;
    auto within = [&](integer low, integer high) { require(e >= low && e <= high); };
    switch (t) {
      case leftbrace: case rightbrace: case mathshift: case tabmark: case macparam:
      case supmark: case submark: case spacer: case letter: case otherchar:
      case chargiven:
        within(0, 255);
        break;
      case mathgiven: within(0, 077777); break;
      case assignint: within(s_.intbase, s_.countbase + 255); break;
      case assigndimen: within(s_.dimenbase, s_.scaledbase + 255); break;
      case assignglue: within(s_.gluebase, s_.skipbase + 255); break;
      case assignmuglue:
        require((e >= s_.gluebase + 15 && e <= s_.gluebase + 17) ||
                (e >= s_.muskipbase && e <= s_.muskipbase + 255));
        break;
      case assigntoks: within(s_.outputroutineloc, s_.toksbase + 255); break;
      case setfont: within(0, s_.fontptr); break;
      case undefinedcs: case dontexpand: within(null, null); break;
      case call: case longcall: case outercall: case longoutercall:
        if (p == s_.endwrite && t == outercall && e == null) break;
        checktokenlist(e, Tokens::macro);
        break;
      case endv: case endtemplate: within(s_.nulllist, s_.nulllist); break;
      default: require(false);
    }
  }

  void checkparshape(pointer p) {
    if (p == null) return;
    require(lo(p, 1));
    integer n = info(p);
    require(n >= 1 && n <= (s_.lomemmax - p) / 2);
    claim(p, 2 * n + 1, p);
    for (integer k = 1; k <= 2 * n; ++k) require(dimen(mem(p + k).sc));
  }

  // The exception lists hold positions inside a word; the trie stays
  // inside itself and its ops; each op's successor is an earlier op of
  // the same language.
  void checkhyphenation() {
    for (integer j = 0; j <= s_.sz.hyphsize; ++j) {
      if (s_.hyphword[j] == 0) continue;
      require(isstring(s_.hyphword[j]));
      integer steps = 0;
      for (pointer q = s_.hyphlist[j]; q != null; q = link(q)) {
        require(hi(q) && ++steps <= hiwords_);
        claim(q, 1, q);
        require(info(q) >= 0 && info(q) <= 64);
      }
    }
    for (integer k = 0; k <= trie_.max; ++k)
      require(s_.trie[k].b1 <= 255 && s_.trie[k].rh >= 0 && s_.trie[k].rh <= trie_.max - 256);
    for (integer l = 0; l <= 255; ++l) {
      for (integer k = 1; k <= trie_.used[l]; ++k) require(s_.hyfnext[s_.opstart[l] + k] < k);
    }
  }

  State& s_;
  const TrieSize& trie_;
  const integer lowords_;
  const integer hiwords_;
  std::vector<integer> owner_;
  std::vector<uint8_t> kinds_;
};

integer undump(FormatFile& fmt, integer low, integer high) {
  integer x = fmt.getint();
  if (x < low || x > high) throw BadFormat{};
  return x;
}

integer undumpsize(FormatFile& fmt, integer low, integer high, const char* increase) {
  integer x = fmt.getint();
  if (x < low) throw BadFormat{};
  if (x > high) throw TooSmall{increase};
  return x;
}

// The most fonts a configuration can give (font_max is a 16-bit number).
constexpr integer kMostFonts = std::numeric_limits<decltype(Sizes::fontmax)>::max();

// Calls f on each of the font arrays that a format holds, in their order
// in the format: those a run writes to for the fonts of the format first
// (the space glue set up when a font's first space is set, a changed
// hyphen or skew character), so that its writes fall in one page. The
// marks of the fonts used in the DVI file are the run's own.
template <class F>
void eachfontarray(State& s, F&& f) {
  f(s.fontglue), f(s.hyphenchar), f(s.skewchar), f(s.fontcheck), f(s.fontsize);
  f(s.fontdsize), f(s.fontparams), f(s.fontname), f(s.fontarea), f(s.fontbc), f(s.fontec);
  f(s.fontbchar), f(s.fontfalsebchar), f(s.bcharlabel), f(s.charbase), f(s.widthbase);
  f(s.heightbase), f(s.depthbase), f(s.italicbase), f(s.ligkernbase), f(s.kernbase);
  f(s.extenbase), f(s.parambase);
}

void loadsections(FormatFile& fmt, TrieSize& trie) {
  State& s = *g;
  auto expect = [&](integer v) {
    if (fmt.getint() != v) throw BadFormat{};
  };
  // A damaged file is refused before anything of it is used.
  if (!fmt.intact()) throw BadFormat{};
  // Constants for the consistency check.
  expect(TeXPool::checksum);
  expect(kLayout);
  expect(s.membot);
  expect(s.sz.memtop);
  expect(s.eqtbsize);
  expect(s.sz.hashprime);
  expect(s.sz.hyphsize);
  // The string pool.
  s.poolptr = undumpsize(fmt, 0, s.sz.poolsize, "! Increase pool_size.");
  s.strptr = undumpsize(fmt, 0, s.sz.maxstrings, "! Increase max_strings.");
  // A run appends strings: only the page of the last starts is copied.
  fmt.getsection(s.strstart, 0, size_t(s.strptr) + 1);
  fmt.getsection(s.strpool, 0, size_t(s.poolptr));
  integer k = 0;
  s.initstrptr = s.strptr;
  s.initpoolptr = s.poolptr;
  // The dynamic memory.
  s.lomemmax = undump(fmt, s.lomemstatmax + 1000, s.himemstatmin - 1);
  s.rover = undump(fmt, s.lomemstatmax + 1, s.lomemmax);
  pointer p = s.membot, q = s.rover;
  do {
    fmt.get(&mem(p), q + 2 - p);
    // The size and the next block are checked before they are used.
    if (nodesize(q) < 1 || nodesize(q) > s.lomemmax - q) throw BadFormat{};
    p = q + nodesize(q);
    if (p > s.lomemmax || (q >= rlink(q) && rlink(q) != s.rover)) throw BadFormat{};
    if (rlink(q) > s.lomemmax - 1) throw BadFormat{};
    q = rlink(q);
  } while (q != s.rover);
  fmt.get(&mem(p), s.lomemmax + 1 - p);
  s.himemmin = undump(fmt, s.lomemmax + 1, s.himemstatmin);
  s.avail = undump(fmt, null, s.sz.memtop);
  s.memend = s.sz.memtop;
  fmt.getsection(s.mem, s.himemmin, size_t(s.memend + 1 - s.himemmin));
  s.varused = undump(fmt, 0, s.lomemmax + 1 - s.membot);
  s.dynused = undump(fmt, 0, s.memend + 1 - s.himemmin);
  // The table of equivalents, whole, used in place where the file is
  // mapped (entry 0 is an empty word).
  if (!fmt.borrow(s.eqtb, s.eqtbsize + 1, 0, s.formatimage)) fmt.get(&s.eqtb[0], s.eqtbsize + 1);
  s.parloc = undump(fmt, hashbase, s.frozencontrolsequence);
  s.partoken = cstokenflag + s.parloc;
  s.writeloc = undump(fmt, hashbase, s.frozencontrolsequence);
  // The hash.
  s.hashused = undump(fmt, hashbase, s.frozencontrolsequence);
  if (!fmt.borrow(s.hash, s.undefinedcontrolsequence - hashbase, hashbase, s.formatimage))
    for (p = hashbase; p < s.undefinedcontrolsequence; ++p) s.hash[p] = fmt.get().hh;
  s.cscount = undump(fmt, 0, s.undefinedcontrolsequence - hashbase);
  // The fonts.
  s.fmemptr = undumpsize(fmt, 8, s.sz.fontmemsize, "! Increase font_mem_size.");
  fmt.getsection(s.fontinfo, 0, size_t(s.fmemptr));
  s.fontptr = undumpsize(fmt, 0, s.sz.fontmax, "! Increase font_max.");
  // The font arrays, each with as many entries as the format's font_max
  // gives: used in place where that is the run's own, else the fonts' own
  // entries copied.
  const integer fontmax = undump(fmt, s.fontptr, kMostFonts);
  const size_t entries = size_t(fontmax) + 1, fonts = size_t(s.fontptr) + 1;
  fmt.skipalign();
  eachfontarray(s, [&](auto& a) {
    if (fontmax != s.sz.fontmax || !fmt.borrow(a, fontmax + 1, 0, s.formatimage))
      fmt.getarray(a, entries, fonts);
  });
  // The hyphenation tables.
  s.hyphcount = undump(fmt, 0, s.sz.hyphsize);
  for (k = 1; k <= s.hyphcount; ++k) {
    integer j = undump(fmt, 0, s.sz.hyphsize);
    s.hyphword[j] = uint16_t(undump(fmt, 0, s.strptr));
    s.hyphlist[j] = undump(fmt, minhalfword, maxhalfword);
  }
  integer j = undumpsize(fmt, 0, s.sz.triesize, "! Increase trie_size.");
  trie.max = j;
  if (s.INITEX) s.triemax = j;
  // A run never changes the trie of a format (its patterns are packed).
  if (!fmt.borrow(s.trie, j + 1, 0, s.formatimage))
    for (k = 0; k <= j; ++k) s.trie[k] = fmt.get().hh;
  j = undumpsize(fmt, 0, s.sz.trieopsize, "! Increase trie_op_size.");
  if (s.INITEX) s.trieopptr = j;
  for (k = 1; k <= j; ++k) {
    s.hyfdistance[k] = uint8_t(undump(fmt, 0, 63));
    s.hyfnum[k] = uint8_t(undump(fmt, 0, 63));
    s.hyfnext[k] = uint16_t(undump(fmt, minquarterword, maxquarterword));
  }
  if (s.INITEX)
    for (int c = 0; c <= 255; ++c) s.trieused[c] = minquarterword;
  k = 256;
  while (j > 0) {
    k = undump(fmt, 0, k - 1);
    integer x = undump(fmt, 1, j);
    trie.used[k] = x;
    if (s.INITEX) s.trieused[k] = quarterword(x);
    j -= x;
    s.opstart[k] = j;
  }
  if (s.INITEX) s.trienotready = false;
  // The trailer.
  s.interaction = int16_t(undump(fmt, batchmode, errorstopmode));
  s.formatident = undump(fmt, 0, s.strptr - 1);
  if (fmt.getint() != kTrailer || fmt.ended()) throw BadFormat{};
}

void writeterm(std::string_view text) {
  TermIO::WriteString(text);
  TermIO::WriteLn();
}

}  // namespace

bool formatchanged() { return g->formatwatch.changed(); }

void checkformat() {
  if (formatchanged()) TeXPrint::fatalerror(s_format_changed);
}

bool loadfmtfile() {
  State& s = *g;
  // The name: "&name" on the first line, else plain.
  std::string name;
  if (s.buffer[loc()] == '&') {
    ++loc();
    s.buffer[s.last] = ' ';
    integer j = loc();
    while (s.buffer[j] != ' ') ++j;
    // The name is kept whole, as \dump wrote it under the job's name.
    name.assign(reinterpret_cast<const char*>(&s.buffer[loc()]), size_t(j - loc()));
    name += ".fmt";
    loc() = j;
  } else {
    name = "plain.fmt";
  }
  FormatFile fmt;
  bool found = fmt.openin(name, KxExtras::currVol, KxExtras::currDir);
  for (const auto& entry : Config::formatfolders) {
    if (found) break;
    found = fmt.openin(entry.str + name, LowLevel::appVol, LowLevel::appDir);
  }
  if (!found) {
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    writeterm("Sorry, I can't find the format file: " + name);
    return false;
  }
  fmt.watch(s.formatwatch);
  try {
    TrieSize trie;
    loadsections(fmt, trie);
    if (s.formatimage.base() == nullptr) s.formatwatch.dropimage();
    if (s.formatwatch.changed()) throw BadFormat{};
    if (!fmt.built()) ImageCheck(s, trie).run();
    TeX::initfixedhimem();
    return true;
  } catch (const TooSmall& t) {
    fmt.close();
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    writeterm(t.line);
  } catch (const BadFormat&) {
    fmt.close();
  }
  Platform::SysBeep(kBeep);
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  writeterm("Fatal format file error; I'm stymied.");
  writeterm("Rebuild the format file or use a different config file.");
  return false;
}

namespace {

void dumpsections(FormatFile& fmt) {
  State& s = *g;
  // Constants for the consistency check.
  fmt.putint(TeXPool::checksum);
  fmt.putint(kLayout);
  fmt.putint(s.membot);
  fmt.putint(s.sz.memtop);
  fmt.putint(s.eqtbsize);
  fmt.putint(s.sz.hashprime);
  fmt.putint(s.sz.hyphsize);
  // The string pool.
  fmt.putint(s.poolptr);
  fmt.putint(s.strptr);
  fmt.putsection(s.strstart, 0, size_t(s.strptr) + 1);
  fmt.putsection(s.strpool, 0, size_t(s.poolptr));
  integer k = 0;
  println();
  printint(s.strptr);
  print(s_strings_of_total_length);
  printint(s.poolptr);
  // The dynamic memory.
  TeXProcs::sortavail();
  s.varused = 0;
  fmt.putint(s.lomemmax);
  fmt.putint(s.rover);
  pointer p = s.membot, q = s.rover;
  integer x = 0;
  do {
    for (integer j = p; j <= q + 1; ++j) fmt.put(mem(j));
    x += q + 2 - p;
    s.varused += q - p;
    p = q + nodesize(q);
    q = rlink(q);
  } while (q != s.rover);
  s.varused += s.lomemmax - p;
  s.dynused = s.memend + 1 - s.himemmin;
  for (integer j = p; j <= s.lomemmax; ++j) fmt.put(mem(j));
  x += s.lomemmax + 1 - p;
  fmt.putint(s.himemmin);
  fmt.putint(s.avail);
  fmt.putsection(s.mem, s.himemmin, size_t(s.memend + 1 - s.himemmin));
  x += s.memend + 1 - s.himemmin;
  for (p = s.avail; p != null; p = link(p)) --s.dynused;
  fmt.putint(s.varused);
  fmt.putint(s.dynused);
  println();
  printint(x);
  print(s_memory_locations_dumped);
  printint(s.varused);
  printchar('&');
  printint(s.dynused);
  // The table of equivalents whole, so that a run can use it in place:
  // an empty word for the unused entry 0, then the entries.
  fmt.put(memoryword{});
  for (k = activebase; k <= s.eqtbsize; ++k) fmt.put(s.eqtb[k]);
  fmt.putint(s.parloc);
  fmt.putint(s.writeloc);
  // The hash.
  fmt.putint(s.hashused);
  s.cscount = s.frozencontrolsequence - 1 - s.hashused;
  for (p = hashbase; p <= s.hashused; ++p)
    if (text(p) != 0) ++s.cscount;
  // The hash whole, so that a run can use it in place.
  for (p = hashbase; p < s.undefinedcontrolsequence; ++p) {
    memoryword w{};
    w.hh = s.hash[p];
    fmt.put(w);
  }
  fmt.putint(s.cscount);
  println();
  printint(s.cscount);
  print(s_multiletter_cs);
  // The fonts.
  fmt.putint(s.fmemptr);
  fmt.putsection(s.fontinfo, 0, size_t(s.fmemptr));
  fmt.putint(s.fontptr);
  fmt.putint(s.sz.fontmax);
  fmt.putalign();
  eachfontarray(s, [&](const auto& a) {
    fmt.putarray(a, size_t(s.sz.fontmax) + 1, size_t(s.fontptr) + 1);
  });
  for (k = 0; k <= s.fontptr; ++k) {
    printnl(s_font_esc);
    printesc(text(s.fontidbase + k));
    printchar('=');
    printfilename(s.fontname[k], s.fontarea[k], s_empty);
    if (s.fontsize[k] != s.fontdsize[k]) {
      print(s_at_space);
      printscaled(s.fontsize[k]);
      print(s_pt);
    }
  }
  println();
  printint(s.fmemptr - 8);
  print(s_words_of_font_info);
  printint(s.fontptr);
  print(s_preloaded_font);
  if (s.fontptr != 1) printchar('s');
  // The hyphenation tables.
  fmt.putint(s.hyphcount);
  for (k = 0; k <= s.sz.hyphsize; ++k) {
    if (s.hyphword[k] != 0) {
      fmt.putint(k);
      fmt.putint(s.hyphword[k]);
      fmt.putint(s.hyphlist[k]);
    }
  }
  println();
  printint(s.hyphcount);
  print(s_hyphenation_exception);
  if (s.hyphcount != 1) printchar('s');
  if (s.trienotready) TeXLines::inittrie();
  fmt.putint(s.triemax);
  for (k = 0; k <= s.triemax; ++k) {
    memoryword w{};
    w.hh = s.trie[k];
    fmt.put(w);
  }
  fmt.putint(s.trieopptr);
  for (k = 1; k <= s.trieopptr; ++k) {
    fmt.putint(s.hyfdistance[k]);
    fmt.putint(s.hyfnum[k]);
    fmt.putint(s.hyfnext[k]);
  }
  printnl(s_hyphenation_trie_of_length);
  printint(s.triemax);
  print(s_has_space);
  printint(s.trieopptr);
  print(s_space_op);
  if (s.trieopptr != 1) printchar('s');
  print(s_out_of);
  printint(s.sz.trieopsize);
  for (k = 255; k >= 0; --k) {
    if (s.trieused[k] > minquarterword) {
      printnl(s_two_blanks);
      printint(s.trieused[k]);
      print(s_for_language);
      printint(k);
      fmt.putint(k);
      fmt.putint(s.trieused[k]);
    }
  }
  // The trailer.
  fmt.putint(s.interaction);
  fmt.putint(s.formatident);
  fmt.putint(kTrailer);
  intpar(tracingstatscode) = 0;
}

}  // namespace

uint64_t FormatSum(const void* data, size_t words) { return AddToSum(kSumStart, data, words); }

std::string StampPath(const std::string& formatpath) { return formatpath + kStampSuffix; }

bool WriteStamp(const std::string& formatpath) {
  struct stat st {};
  if (::stat(formatpath.c_str(), &st) != 0) return false;
  const std::string text = StampText(st);
  return SafeOutput::WriteWhole(StampPath(formatpath), text);
}

void storefmtfile() {
  State& s = *g;
  if (s.saveptr != 0) {
    printerr(s_cant_dump_in_group);
    help({s_help_dump_group});
    succumb();
  }
  // The format identification.
  s.selector = newstring;
  print(s_preloaded_format);
  print(s.jobname);
  printchar(' ');
  printint(intpar(yearcode));
  printchar('.');
  printint(intpar(monthcode));
  printchar('.');
  printint(intpar(daycode));
  printchar(')');
  s.selector = s.interaction == batchmode ? logonly : termandlog;
  TeXProcs::strroom(1);
  s.formatident = TeXProcs::makestring();
  TeXSyntax::packjobname(s_fmt_ext);
  // The file, chosen in the save dialog.
  FormatFile fmt;
  std::string defaultname(s.nameoffile.data());
  for (;;) {
    LowLevel::NotifyUser();
    FileIO::FileLocation start;
    start.vol = KxExtras::currVol;
    start.dir = KxExtras::currDir;
    FileIO::FileLocation chosen;
    LowLevel::SaveCursor();
    bool ok = FileIO::PutFile("Save format", defaultname, &start, chosen);
    LowLevel::RestoreCursor();
    LowLevel::UpdateProc();
    if (!ok) jumpout();
    std::string name = chosen.name.substr(0, s.nameoffile.size() - 1);
    std::fill(s.nameoffile.begin(), s.nameoffile.end(), '\0');
    std::copy(name.begin(), name.end(), s.nameoffile.begin());
    s.namelength = int16_t(name.size());
    if (fmt.openout(name, chosen.vol, chosen.dir)) break;
    TeXSyntax::promptfilename(s_format_file_name, s_fmt_ext);
    defaultname = s.nameoffile.data();
  }
  if (!fmt.allocate()) {
    fmt.close();
    fatalerror(s_format_buffer);
  }
  // The file's name, kept for the message of a failed write: its string
  // goes before the pool is dumped.
  const std::string filename(s.nameoffile.data());
  printnl(s_beginning_to_dump);
  slowprint(TeXSyntax::makenamestring());
  TeXProcs::flushstring();
  printnl(s_empty);
  slowprint(s.formatident);
  dumpsections(fmt);
  if (!fmt.finish()) {
    // The run fails: no format was made.
    printnl(s_format_not_written);
    printchar(' ');
    for (char c : filename) printchar(uint8_t(c));
    printchar('.');
    g->history = fatalerrorstop;
  }
}

}  // namespace TeXFMT
