// The TeX engine's data: the memory word and its views, the run's sizes,
// and the one struct that holds every variable and array of a run.
// The struct is created by TeX::RunTeX and destroyed before it returns;
// `g` points at it while a run is in progress.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SignalCleanup.h"
#include "support/FileIO.h"

namespace TeXGlobals {

using halfword = int32_t;
using quarterword = uint16_t;
using scaled = int32_t;
using integer = int32_t;
using glueratio = float;
using strnumber = int32_t;  // stored in 16 bits where the tables say so
using poolpointer = int32_t;
using pointer = halfword;
using smallnumber = int16_t;

constexpr halfword minhalfword = 0;
constexpr halfword maxhalfword = 100000001;
constexpr halfword emptyflag = maxhalfword;
constexpr quarterword minquarterword = 0;
constexpr quarterword maxquarterword = 32766;
constexpr pointer null = minhalfword;
constexpr halfword cstokenflag = 4095;
constexpr scaled unity = 65536;
constexpr scaled two = 131072;
constexpr scaled maxdimen = 07777777777;
constexpr integer infinity = 017777777777;
constexpr integer infbad = 10000;
constexpr scaled nullflag = -010000000000;
constexpr scaled ignoredepth = -65536000;
constexpr int16_t levelzero = 0;
constexpr int16_t levelone = 1;
constexpr int32_t poolchecksum = 258958909;

// Selector values.
constexpr int16_t noprint = 16;
constexpr int16_t termonly = 17;
constexpr int16_t logonly = 18;
constexpr int16_t termandlog = 19;
constexpr int16_t pseudo = 20;
constexpr int16_t newstring = 21;

// Interaction modes and history.
constexpr int16_t batchmode = 0;
constexpr int16_t nonstopmode = 1;
constexpr int16_t scrollmode = 2;
constexpr int16_t errorstopmode = 3;
constexpr int16_t spotless = 0;
constexpr int16_t warningissued = 1;
constexpr int16_t errormessageissued = 2;
constexpr int16_t fatalerrorstop = 3;

// Fixed regions of eqtb.
constexpr halfword activebase = 1;
constexpr halfword singlebase = 257;
constexpr halfword nullcs = 513;
constexpr halfword hashbase = 514;

struct twohalves {
  halfword rh;
  union {
    halfword lh;
    struct {
      quarterword b0, b1;
    };
  };
};
struct fourquarters {
  quarterword b0, b1, b2, b3;
};
union memoryword {
  twohalves hh;
  fourquarters qqqq;
  integer i;
  scaled sc;
  glueratio gr;
};
static_assert(sizeof(memoryword) == 8, "a memory word is 8 bytes");

struct liststaterecord {
  int16_t modefield;
  pointer headfield, tailfield;
  integer pgfield, mlfield;
  memoryword auxfield;
};

struct instaterecord {
  quarterword statefield, indexfield;
  halfword startfield, locfield, limitfield, namefield;
  int16_t volfield;
  int32_t dirfield;
};

// The sizes a run takes from the configuration (all TeX keys).
struct Sizes {
  int32_t memmin, memtop, memmax, fontmemsize, poolsize, stringvacancies;
  uint16_t maxstrings, triesize, hashsize, hashprime;
  int16_t fontmax, bufsize, stacksize, maxinopen, paramsize, nestsize, savesize,
      trieopsize, hyphsize, errorline, halferrorline, maxprintline;
  bool write8bit;
  std::string poolname;
};

// One array of the run: obtained per run, indexed from a bias, released
// by TeXSysDep::finalend (or when the run's state goes away).
template <class T>
class Array {
 public:
  Array() = default;
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  ~Array() { release(); }
  T& operator[](ptrdiff_t i) const { return p_[i]; }
  bool allocated() const { return block_ != nullptr; }
  size_t count() const { return count_; }
  // The first element of the block.
  T* block() const { return block_; }
  // Takes a block of `count` elements from std::malloc, which release
  // frees; indexes start at `low`.
  void take(void* block, size_t count, ptrdiff_t low) {
    release();
    place(block, count, low);
  }
  // Uses `count` elements at `block`, which another owner keeps and
  // frees (the run's mapping of its arrays or of the format file):
  // release leaves it. `pagebytes` is nonzero when the block starts on a
  // page and the whole pages from there, `pagebytes` bytes, are the
  // array's alone (a file's pages may then be mapped over them).
  void borrow(T* block, size_t count, ptrdiff_t low, size_t pagebytes = 0) {
    release();
    place(block, count, low);
    borrowed_ = true;
    pagebytes_ = pagebytes;
  }
  // The bytes of whole pages that belong to the array alone from its
  // first element on (0 when it shares its pages).
  size_t pagebytes() const { return pagebytes_; }
  void release() {
    if (!borrowed_) std::free(block_);
    borrowed_ = false;
    pagebytes_ = 0;
    block_ = nullptr;
    p_ = nullptr;
    count_ = 0;
  }

 private:
  void place(void* block, size_t count, ptrdiff_t low) {
    block_ = static_cast<T*>(block);
    count_ = count;
    p_ = block_ - low;
  }
  T* block_ = nullptr;
  T* p_ = nullptr;
  size_t count_ = 0;
  size_t pagebytes_ = 0;
  bool borrowed_ = false;  // the block belongs to another owner
};

// A mapping that the run keeps while its arrays use it (the run's arrays
// carved from one anonymous mapping, a file whose words arrays use in
// place); unmapped when released or when the run's state goes away.
class Mapping {
 public:
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() { release(); }
  void take(void* base, size_t bytes) {
    release();
    base_ = base;
    bytes_ = bytes;
  }
  void* base() const { return base_; }
  size_t bytes() const { return bytes_; }
  void release() {
    if (base_ != nullptr) ::munmap(base_, bytes_);
    base_ = nullptr;
    bytes_ = 0;
  }

 private:
  void* base_ = nullptr;
  size_t bytes_ = 0;
};

// The format file whose pages the run uses in place: the file as it was
// when mapped (device, inode, size, time of the last write), kept open to
// be asked again, and the ranges of its pages the run uses, guarded. A
// format replaced by renaming a new file over it leaves the mapped one as
// it was. Before one is rewritten or cut short in place the pages are
// copied where the system tells (else a page lost reads as zeros); the
// run then stops with an error at its next poll and replaces none of its
// earlier outputs.
class FormatWatch {
 public:
  FormatWatch() = default;
  FormatWatch(const FormatWatch&) = delete;
  FormatWatch& operator=(const FormatWatch&) = delete;
  ~FormatWatch() { stop(); }
  // The file open as `fd` with the status `mapped`, mapped whole at
  // `image`; the file stays the opener's until it hands it over by adopt.
  void start(int fd, const struct stat& mapped, const void* image, size_t imagebytes) {
    stop();
    fd_ = fd;
    mapped_ = mapped;
    Platform::ForgetLostMappings();
    imageslot_ = Platform::GuardMapping(image, imagebytes);
    if (fd_ >= 0) Platform::KeepMappingsOf(fd_);
  }
  // Takes over the watched file when its opener is done with it, so that
  // the lease lasts for the run; false for a file not watched here.
  bool adopt(std::FILE* file) {
    if (file == nullptr || fd_ < 0 || ::fileno(file) != fd_ || file_ != nullptr) return false;
    file_ = file;
    return true;
  }
  // Pages of the file mapped over an array of the run.
  void guard(const void* base, size_t bytes) { slots_.push_back(Platform::GuardMapping(base, bytes)); }
  // The whole mapping was let go after the load.
  void dropimage() {
    Platform::UnguardMapping(imageslot_);
    imageslot_ = -1;
  }
  bool changed() const {
    if (fd_ < 0) return false;
    if (Platform::MappingLost()) return true;
    // While the lease holds, no one has opened the file to write to it.
    if (Platform::LeaseHeld(fd_)) return false;
    struct stat now {};
    return ::fstat(fd_, &now) != 0 || now.st_dev != mapped_.st_dev || now.st_ino != mapped_.st_ino ||
           now.st_size != mapped_.st_size || now.st_mtim.tv_sec != mapped_.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != mapped_.st_mtim.tv_nsec;
  }
  void stop() {
    dropimage();
    for (int slot : slots_) Platform::UnguardMapping(slot);
    slots_.clear();
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    fd_ = -1;
  }

 private:
  std::FILE* file_ = nullptr;
  int fd_ = -1;
  struct stat mapped_ {};
  int imageslot_ = -1;
  std::vector<int> slots_;
};

constexpr int kDviBufSize = 800;

struct State {
  // --- the run's sizes and arrays ---
  Sizes sz{};
  // The mapping the arrays are carved from and the format file's mapping
  // whose words some arrays use in place (declared before the arrays, so
  // they go after them).
  Mapping arena;
  Mapping formatimage;
  FormatWatch formatwatch;
  Array<memoryword> mem, eqtb, fontinfo;
  Array<uint8_t> strpool;
  Array<poolpointer> strstart;
  Array<quarterword> xeqlevel;
  Array<twohalves> hash;
  Array<fourquarters> fontcheck;
  Array<scaled> fontsize, fontdsize;
  Array<halfword> fontparams;
  Array<uint16_t> fontname, fontarea;
  Array<uint8_t> fontbc, fontec;
  Array<pointer> fontglue;
  Array<uint8_t> fontused;
  Array<int16_t> hyphenchar, skewchar;
  Array<uint16_t> fontbchar, fontfalsebchar;
  Array<integer> bcharlabel;
  Array<integer> charbase, widthbase, heightbase, depthbase, italicbase, ligkernbase, kernbase,
      extenbase, parambase;
  Array<uint8_t> buffer;
  Array<uint8_t> trickbuf;
  Array<liststaterecord> nest;
  Array<memoryword> savestack;
  Array<instaterecord> inputstack;
  Array<FileIO::FileRecord> inputfile;
  Array<integer> linestack;
  Array<pointer> paramstack;
  Array<uint16_t> hyphword;
  Array<pointer> hyphlist;
  Array<uint8_t> hyfdistance, hyfnum;
  Array<uint16_t> hyfnext;
  Array<twohalves> trie;
  Array<uint8_t> triec;
  Array<uint16_t> trieo;
  Array<uint16_t> triel, trier, triehash;
  Array<uint8_t> trietaken;
  Array<uint8_t> trieoplang;
  Array<uint16_t> trieopval;
  Array<uint16_t> trieophash;

  // --- eqtb regions and fixed locations of mem, computed per run ---
  halfword frozencontrolsequence, frozenprotection, frozencr, frozenendgroup, frozenright,
      frozenfi, frozenendtemplate, frozenendv, frozenrelax, endwrite, frozendontexpand,
      frozennullfont, fontidbase, undefinedcontrolsequence, gluebase, skipbase, muskipbase,
      localbase, parshapeloc, outputroutineloc, everyparloc, everymathloc, everydisplayloc,
      everyhboxloc, everyvboxloc, everyjobloc, everycrloc, errhelploc, toksbase, boxbase,
      curfontloc, mathfontbase, catcodebase, lccodebase, uccodebase, sfcodebase, mathcodebase,
      intbase, countbase, delcodebase, dimenbase, scaledbase, eqtbsize;
  halfword endtemplatetoken, endwritetoken;
  pointer membot, zeroglue, filglue, fillglue, ssglue, filnegglue, lomemstatmax, pageinshead,
      contribhead, pagehead, temphead, holdhead, adjusthead, active, alignhead, endspan,
      omittemplate, nulllist, ligtrick, garbage, backuphead, himemstatmin, nonaddress;

  // --- the run ---
  uint32_t starttime = 0;     // ticks when the run started
  int64_t allocatedbytes = 0;  // bytes of the run's arrays
  bool INITEX = false;
  int16_t bad = 0;
  integer totalpages = 0;
  integer magicoffset = 0;

  // --- strings ---
  poolpointer poolptr = 0;
  strnumber strptr = 0;
  poolpointer initpoolptr = 0;
  strnumber initstrptr = 0;

  // --- printing ---
  FileIO::FileRecord logfile = nullptr;
  bool logwritefailed = false;
  int16_t selector = termonly;
  std::array<uint8_t, 23> dig{};
  integer tally = 0;
  int16_t termoffset = 0, fileoffset = 0;
  // The bytes of a UTF-8 character begun and not yet finished on the
  // terminal, in the log and in each \write file (see TeXPrint).
  struct PendingBytes {
    std::array<uint8_t, 4> bytes{};
    uint8_t have = 0, need = 0;
  };
  PendingBytes pendingterm, pendinglog;
  std::array<PendingBytes, 16> pendingwrite{};
  integer trickcount = 0, firstcount = 0;
  int16_t oldsetting = 0;

  // --- errors ---
  int16_t interaction = errorstopmode;
  bool deletionsallowed = true, setboxallowed = true;
  int16_t history = fatalerrorstop;
  int16_t errorcount = 0;
  std::array<strnumber, 6> helpline{};
  int16_t helpptr = 0;
  bool useerrhelp = false;
  bool oktointerrupt = true;
  bool aritherror = false;
  scaled remainder = 0;

  // --- dynamic memory ---
  pointer tempptr = null, lomemmax = null, himemmin = null, avail = null, memend = null,
          rover = null;
  integer varused = 0, dynused = 0;
  std::vector<pointer> flushpending;  // the lists flush_node_list has still to free
  integer fontinshortdisplay = 0;
  integer depththreshold = 0, breadthmax = 0;

  // --- nest, eqtb, hash, save stack ---
  int16_t nestptr = 0, maxneststack = 0;
  liststaterecord curlist{};
  int16_t shownmode = 0;
  pointer hashused = 0;
  bool nonewcontrolsequence = true;
  integer cscount = 0;
  int16_t saveptr = 0, maxsavestack = 0;
  quarterword curlevel = levelone;
  int16_t curgroup = 0;
  int16_t curboundary = 0;
  integer magset = 0;

  // --- tokens and input ---
  uint8_t curcmd = 0;
  halfword curchr = 0;
  pointer curcs = 0;
  halfword curtok = 0;
  int16_t inputptr = 0, maxinstack = 0;
  instaterecord curinput{};
  int16_t inopen = 0;
  int16_t openparens = 0;
  integer line = 0;
  int16_t first = 0, last = 0, maxbufstack = 0;
  int16_t scannerstatus = 0;
  pointer warningindex = null, defref = null;
  int16_t paramptr = 0, maxparamstack = 0;
  integer alignstate = 1000000;
  int16_t baseptr = 0;
  pointer parloc = null;
  halfword partoken = 0;
  bool forceeof = false;
  std::array<pointer, 5> curmark{};
  int16_t longstate = 0;
  std::array<pointer, 10> pstack{};
  std::array<FileIO::FileRecord, 16> readfile{};
  std::array<uint8_t, 17> readopen{};

  integer expanddepth = 0;  // nested calls of expand
  integer copydepth = 0;    // nested calls of copy_node_list

  // --- conditionals ---
  pointer condptr = null;
  int16_t iflimit = 0, curif = 0;
  integer ifline = 0;
  integer skipline = 0;

  // --- scanning ---
  integer curval = 0;
  int16_t curvallevel = 0;
  int16_t radix = 0;
  int16_t curorder = 0;

  // --- file names ---
  std::array<char, 257> nameoffile{};
  int16_t namelength = 0;
  strnumber curname = 0, curarea = 0, curext = 0;
  poolpointer areadelimiter = 0, extdelimiter = 0;
  bool nameinprogress = false;
  // Inside a quoted part of a file name a blank belongs to the name.
  bool quotedfilename = false;
  // The first input file's name as the program was given it: read whole,
  // whatever its characters mean to the scanner.
  std::string givenname;
  strnumber jobname = 0;
  bool logopened = false;
  strnumber outputfilename = 0, logname = 0;
  strnumber formatident = 0;

  // --- fonts ---
  integer fmemptr = 0;
  integer fontptr = 0;
  fourquarters nullcharacter{};

  // --- alignment ---
  pointer alignptr = null, curalign = null, curspan = null, curloop = null, curhead = null,
          curtail = null;

  // --- page builder and output, as far as the core needs them ---
  pointer pagetail = null;
  int16_t pagecontents = 0;
  std::array<scaled, 8> pagesofar{};
  pointer lastglue = maxhalfword;
  integer lastpenalty = 0;
  scaled lastkern = 0;
  integer insertpenalties = 0;
  bool outputactive = false;
  integer deadcycles = 0;
  integer lastbadness = 0;
  pointer curmlist = null;
  pointer adjusttail = null;
  integer packbeginline = 0;

  // --- \write and \read ---
  std::array<FileIO::FileRecord, 16> writefile{};
  std::array<bool, 18> writeopen{};
  pointer writeloc = null;

  // --- hyphenation counters shown in the statistics ---
  integer hyphcount = 0;

  // --- DVI globals shown at the end of the run ---
  std::array<uint8_t, kDviBufSize> dvibuf{};
  integer dviptr = 0, dvioffset = 0, dvigone = 0, lastbop = -1, maxv = 0, maxh = 0, maxpush = 0,
          curs = -1, halfbuf = kDviBufSize / 2, dvilimit = kDviBufSize;

  // --- hyphenation patterns (INITEX) ---
  // The ops of each language and the first free trie slot of each
  // character: 256 entries each, run arrays (not part of the state) so
  // that a run which packs no patterns does not carry them among the
  // program's zeroed variables.
  Array<quarterword> trieused;
  integer trieopptr = 0;
  bool trienotready = true;
  integer trieptr = 0;

  // --- after-assignment ---
  halfword aftertoken = 0;

  // ===== the back end: packaging, page builder, DVI output, line breaking =====
  // Packaging and vertical breaking (active_height is activewidth here).
  std::array<scaled, 4> totalstretch{}, totalshrink{};
  std::array<scaled, 7> activewidth{};  // indexes 1..6
  scaled bestheightplusdepth = 0;

  // Page builder.
  scaled pagemaxdepth = 0;
  pointer bestpagebreak = null;
  integer leastpagecost = 0;
  scaled bestsize = 0;

  // DVI output: the file, the positions, the movement stacks, rules and leaders.
  FileIO::FileRecord dvifile = nullptr;
  integer dvif = 0;  // the font selected in the DVI file
  scaled dvih = 0, dviv = 0, curh = 0, curv = 0;
  pointer downptr = null, rightptr = null;
  scaled ruleht = 0, ruledp = 0, rulewd = 0;
  integer lq = 0, lr = 0;
  bool doingleaders = false;

  // Line breaking.
  pointer justbox = null, passive = null, printednode = null, curp = null;
  halfword passnumber = 0;
  std::array<scaled, 7> curactivewidth{}, background{}, breakwidth{};  // indexes 1..6
  bool noshrinkerroryet = true, secondpass = false, finalpass = false;
  integer threshold = 0;
  std::array<integer, 4> minimaldemerits{};
  integer minimumdemerits = 0;
  std::array<pointer, 4> bestplace{};
  std::array<halfword, 4> bestplline{};
  scaled discwidth = 0;
  halfword easyline = 0, lastspecialline = 0;
  scaled firstwidth = 0, secondwidth = 0, firstindent = 0, secondindent = 0;
  pointer bestbet = null;
  integer fewestdemerits = 0;
  halfword bestline = 0;
  integer actuallooseness = 0, linediff = 0;

  // Hyphenation of words.
  std::array<int16_t, 66> hc{};
  int16_t hn = 0;
  pointer ha = null, hb = null;
  integer hf = 0;
  std::array<int16_t, 64> hu{};
  integer hyfchar = 0;
  integer curlang = 0, initcurlang = 0, lhyf = 0, rhyf = 0, initlhyf = 0, initrhyf = 0;
  halfword hyfbchar = 0;
  std::array<uint8_t, 65> hyf{};
  pointer initlist = null;
  bool initlig = false, initlft = false;
  int16_t hyphenpassed = 0;
  halfword curl = 0, curr = 0;
  pointer curq = null, ligstack = null;
  bool ligaturepresent = false, lfthit = false, rthit = false;

  // Hyphenation patterns.
  std::array<integer, 256> opstart{};
  Array<integer> triemin;
  integer triemax = 0;

  // ===== list-building actions and box commands =====
  pointer curbox = null;  // the box (or leader rule) just made by a box command

  // ===== main control and assignments =====
  bool longhelpseen = false;  // the long help of \errmessage was given once
  // The main loop's registers: the font, the current character's info and
  // lig/kern step, the node being built, the boundary characters.
  integer mainf = 0;
  fourquarters maini{}, mainj{};
  integer maink = 0;
  pointer mainp = null;
  integer mains = 0;
  halfword bchar = 0, falsebchar = 0;
  bool cancelboundary = false, insdisc = false;
  // Lig/kern searches already made: the step where the program starting at
  // `start` stops for the next character `next` (see TeX's ligkernend).
  // The table is one of the run's arrays, whose fresh memory is zero, so
  // that its pages are touched only where searches land: a slot whose
  // `nextplusone` is 0 is empty. The step is kept as its distance from the
  // start (a search that ends farther away is not kept), so that a slot
  // takes 8 bytes. A run starts with the first kLigKernFirst slots, one
  // page, and takes the whole table once kLigKernGrowAfter searches were
  // not found in it: a short document then writes one page of it instead
  // of all eight, a long one soon has all the slots. Every slot holds a
  // search's true answer wherever it lies, so the larger table keeps what
  // the smaller one found.
  struct LigKernEnd {
    integer start;
    uint16_t nextplusone;
    int16_t distance;
  };
  static constexpr size_t kLigKernEnds = 4096;  // a power of two
  static constexpr unsigned kLigKernFirst = 512;  // a power of two
  static constexpr integer kLigKernGrowAfter = 4096;
  // The slot of a search is the top bits of its 32-bit hash: as many as
  // the table in use has slots.
  static constexpr unsigned ShiftFor(size_t slots) {
    return slots > 1 ? ShiftFor(slots / 2) - 1 : 32;
  }
  unsigned ligkernshift = ShiftFor(kLigKernFirst);
  integer ligkernmisses = 0;  // searches not found while the table is small
  Array<LigKernEnd> ligkernends;

  // ===== mathematics: math lists and their conversion to boxes =====
  int16_t curstyle = 0, cursize = 0;  // the style of the list being converted, its size
  scaled curmu = 0;                   // one mu in the current size
  bool mlistpenalties = false;        // whether the conversion inserts penalties
  integer curf = 0;                   // fetch's results: font, character, char_info
  quarterword curc = 0;
  fourquarters curi{};
  twohalves emptyfield{};         // a noad field with nothing in it
  fourquarters nulldelimiter{};   // a delimiter field with nothing in it
};

// The state of the run in progress, reached as `g->field` or `*g`. It lives
// in static storage, so every field has a fixed address that the compiler
// uses directly instead of loading a pointer to the state at each use (the
// engine reads its state millions of times a page). Between runs there is
// no state and `g` compares equal to nullptr.
class RunState {
 public:
  State* operator->() const { return get(); }
  State& operator*() const { return *get(); }
  friend bool operator==(const RunState&, std::nullptr_t) { return !live_; }
  // Makes a fresh state for a run and ends it.
  static void Begin();
  static void End();

 private:
  static State* get() { return std::launder(reinterpret_cast<State*>(storage_)); }
  alignas(State) static inline unsigned char storage_[sizeof(State)];
  static inline bool live_ = false;
};
inline constexpr RunState g{};

// Placeholders that no routine calls; calling one is fatal.
[[noreturn]] void Goto();
[[noreturn]] void Label();

void Init();

// ---- field access ----
inline memoryword& mem(pointer p) { return g->mem[p]; }
inline halfword& link(pointer p) { return g->mem[p].hh.rh; }
inline halfword& info(pointer p) { return g->mem[p].hh.lh; }
inline quarterword& type(pointer p) { return g->mem[p].hh.b0; }
inline quarterword& subtype(pointer p) { return g->mem[p].hh.b1; }
inline halfword& nodesize(pointer p) { return g->mem[p].hh.lh; }
inline halfword& llink(pointer p) { return g->mem[p + 1].hh.lh; }
inline halfword& rlink(pointer p) { return g->mem[p + 1].hh.rh; }
inline bool ischarnode(pointer p) { return p >= g->himemmin; }
inline quarterword& font(pointer p) { return g->mem[p].hh.b0; }
inline quarterword& character(pointer p) { return g->mem[p].hh.b1; }

inline quarterword& eqlevelfield(memoryword& w) { return w.hh.b1; }
inline quarterword& eqlevel(pointer p) { return g->eqtb[p].hh.b1; }
inline quarterword& eqtype(pointer p) { return g->eqtb[p].hh.b0; }
inline halfword& equiv(pointer p) { return g->eqtb[p].hh.rh; }
// The level of a word entry of the table (a parameter, register or
// code). xeqlevel keeps it less one, so that its fresh zero memory says
// level one and a run that assigns no word inside a group never touches
// the array's pages.
inline quarterword xeqlevelof(pointer p) { return quarterword(g->xeqlevel[p] + levelone); }
inline void setxeqlevel(pointer p, quarterword l) { g->xeqlevel[p] = quarterword(l - levelone); }
inline halfword& next(pointer p) { return g->hash[p].lh; }
inline halfword& text(pointer p) { return g->hash[p].rh; }

inline integer& intpar(int n) { return g->eqtb[g->intbase + n].i; }
inline scaled& dimenpar(int n) { return g->eqtb[g->dimenbase + n].sc; }
inline pointer& gluepar(int n) { return g->eqtb[g->gluebase + n].hh.rh; }
inline integer& count(int n) { return g->eqtb[g->countbase + n].i; }
inline halfword& catcode(int c) { return g->eqtb[g->catcodebase + c].hh.rh; }
inline halfword& lccode(int c) { return g->eqtb[g->lccodebase + c].hh.rh; }
inline halfword& uccode(int c) { return g->eqtb[g->uccodebase + c].hh.rh; }
inline halfword& sfcode(int c) { return g->eqtb[g->sfcodebase + c].hh.rh; }
inline halfword& mathcode(int c) { return g->eqtb[g->mathcodebase + c].hh.rh; }
inline pointer& box(int n) { return g->eqtb[g->boxbase + n].hh.rh; }
inline pointer& curfont() { return g->eqtb[g->curfontloc].hh.rh; }
inline pointer& famfnt(int n) { return g->eqtb[g->mathfontbase + n].hh.rh; }
inline pointer& toks(int n) { return g->eqtb[g->toksbase + n].hh.rh; }

// Integer parameters.
enum IntPar {
  pretolerancecode = 0, tolerancecode, linepenaltycode, hyphenpenaltycode, exhyphenpenaltycode,
  clubpenaltycode, widowpenaltycode, displaywidowpenaltycode, brokenpenaltycode,
  binoppenaltycode, relpenaltycode, predisplaypenaltycode, postdisplaypenaltycode,
  interlinepenaltycode, doublehyphendemeritscode, finalhyphendemeritscode, adjdemeritscode,
  magcode, delimiterfactorcode, loosenesscode, timecode, daycode, monthcode, yearcode,
  showboxbreadthcode, showboxdepthcode, hbadnesscode, vbadnesscode, pausingcode,
  tracingonlinecode, tracingmacroscode, tracingstatscode, tracingparagraphscode,
  tracingpagescode, tracingoutputcode, tracinglostcharscode, tracingcommandscode,
  tracingrestorescode, uchyphcode, outputpenaltycode, maxdeadcyclescode, hangaftercode,
  floatingpenaltycode, globaldefscode, curfamcode, escapecharcode, defaulthyphencharcode,
  defaultskewcharcode, endlinecharcode, newlinecharcode, languagecode, lefthyphenmincode,
  righthyphenmincode, holdinginsertscode, errorcontextlinescode, intpars
};
enum DimenPar {
  parindentcode = 0, mathsurroundcode, lineskiplimitcode, hsizecode, vsizecode, maxdepthcode,
  splitmaxdepthcode, boxmaxdepthcode, hfuzzcode, vfuzzcode, delimitershortfallcode,
  nulldelimiterspacecode, scriptspacecode, predisplaysizecode, displaywidthcode,
  displayindentcode, overfullrulecode, hangindentcode, hoffsetcode, voffsetcode,
  emergencystretchcode, dimenpars
};
enum GluePar {
  lineskipcode = 0, baselineskipcode, parskipcode, abovedisplayskipcode,
  belowdisplayskipcode, abovedisplayshortskipcode, belowdisplayshortskipcode, leftskipcode,
  rightskipcode, topskipcode, splittopskipcode, tabskipcode, spaceskipcode, xspaceskipcode,
  parfillskipcode, thinmuskipcode, medmuskipcode, thickmuskipcode, glueparscount
};

inline integer& escapechar() { return intpar(escapecharcode); }
inline integer& newlinechar() { return intpar(newlinecharcode); }
inline integer& endlinechar() { return intpar(endlinecharcode); }
inline bool endlinecharinactive() { return endlinechar() < 0 || endlinechar() > 255; }

// Current list (the semantic nest's top).
inline int16_t& mode() { return g->curlist.modefield; }
inline pointer& head() { return g->curlist.headfield; }
inline pointer& tail() { return g->curlist.tailfield; }
inline integer& prevgraf() { return g->curlist.pgfield; }
inline integer& modeline() { return g->curlist.mlfield; }
inline scaled& prevdepth() { return g->curlist.auxfield.sc; }
inline halfword& spacefactor() { return g->curlist.auxfield.hh.lh; }
inline halfword& clang() { return g->curlist.auxfield.hh.rh; }
inline integer& incompleatnoad() { return g->curlist.auxfield.i; }
constexpr int16_t vmode = 1;
constexpr int16_t hmode = vmode + 101;
constexpr int16_t mmode = hmode + 101;

// Current input level.
inline quarterword& state() { return g->curinput.statefield; }
inline quarterword& index() { return g->curinput.indexfield; }
inline halfword& start() { return g->curinput.startfield; }
inline halfword& loc() { return g->curinput.locfield; }
inline halfword& limit() { return g->curinput.limitfield; }
inline halfword& name() { return g->curinput.namefield; }
inline quarterword& tokentype() { return g->curinput.indexfield; }
inline halfword& paramstart() { return g->curinput.limitfield; }
constexpr quarterword tokenlist = 0;
constexpr quarterword midline = 1;
constexpr quarterword skipblanks = 2 + 15;
constexpr quarterword newline = 3 + 15 + 15;
inline bool terminalinput() { return name() == 0; }
inline FileIO::FileRecord& curfile() { return g->inputfile[index()]; }

// Command codes.
enum Cmd : uint8_t {
  relax = 0, leftbrace, rightbrace, mathshift, tabmark, carret, macparam, supmark, submark,
  ignore, spacer, letter, otherchar, activechar, comment, invalidchar, charnum, mathcharnum,
  markcmd, xray, makebox, hmove, vmove, unhbox, unvbox, removeitem, hskip, vskip, mskip,
  kerncmd, mkern, leadership, haligncmd, valigncmd, noalign, vrule, hrule, insertcmd, vadjust,
  ignorespaces, afterassignment, aftergroup, breakpenalty, startpar, italcorr, accentcmd,
  mathaccent, discretionary, eqno, leftright, mathcomp, limitswitch, above, mathstyle,
  mathchoice, nonscript, vcentercmd, caseshift, message, extension, instream, begingroup,
  endgroup, omit, exspace, noboundary, radicalcmd, endcsname, chargiven, mathgiven, lastitem,
  toksregister, assigntoks, assignint, assigndimen, assignglue, assignmuglue, assignfontdimen,
  assignfontint, setaux, setprevgraf, setpagedimen, setpageint, setboxdimen, setshape, defcode,
  deffamily, setfont, deffont, registercmd, advance, multiply, divide, prefix, let, shorthanddef,
  readtocs, def, setbox, hyphdata, setinteraction, undefinedcs, expandafter, noexpand, input,
  iftest, fiorelse, csname, convert, the, topbotmark, call, longcall, outercall, longoutercall,
  endtemplate, dontexpand, glueref, shaperef, boxref, data
};
constexpr uint8_t escape = relax, outparam = carret, endv = ignore, parend = activechar,
                  match = activechar, endmatch = comment, stop = comment, delimnum = invalidchar;
constexpr uint8_t maxcharcode = 15, maxnonprefixedcommand = lastitem, mininternal = chargiven,
                  maxinternal = registercmd, maxcommand = setinteraction;

// Node types.
enum NodeType : quarterword {
  hlistnode = 0, vlistnode, rulenode, insnode, marknode, adjustnode, ligaturenode, discnode,
  whatsitnode, mathnode, gluenode, kernnode, penaltynode, unsetnode, stylenode, choicenode,
  ordnoad, opnoad, binnoad, relnoad, opennoad, closenoad, punctnoad, innernoad, radicalnoad,
  fractionnoad, undernoad, overnoad, accentnoad, vcenternoad, leftnoad, rightnoad
};
constexpr int boxnodesize = 7, widthoffset = 1, depthoffset = 2, heightoffset = 3,
              listoffset = 5, glueoffset = 6, rulenodesize = 4, insnodesize = 5,
              smallnodesize = 2, gluespecsize = 4, stylenodesize = 3;
constexpr quarterword normal = 0, stretching = 1, shrinking = 2;
constexpr quarterword condmathglue = 98, muglue = 99, aleaders = 100, cleaders = 101,
                      xleaders = 102, explicitkern = 1, acckern = 2, before = 0, after = 1;
inline scaled& width(pointer p) { return g->mem[p + widthoffset].sc; }
inline scaled& depth(pointer p) { return g->mem[p + depthoffset].sc; }
inline scaled& height(pointer p) { return g->mem[p + heightoffset].sc; }
inline scaled& shiftamount(pointer p) { return g->mem[p + 4].sc; }
inline pointer& listptr(pointer p) { return g->mem[p + listoffset].hh.rh; }
inline quarterword& glueorder(pointer p) { return g->mem[p + listoffset].hh.b1; }
inline quarterword& gluesign(pointer p) { return g->mem[p + listoffset].hh.b0; }
inline glueratio& glueset(pointer p) { return g->mem[p + glueoffset].gr; }
inline bool isrunning(scaled d) { return d == nullflag; }
inline pointer& floatcost(pointer p) { return g->mem[p + 1].i; }
inline pointer& insptr(pointer p) { return g->mem[p + 4].hh.lh; }
inline pointer& splittopptr(pointer p) { return g->mem[p + 4].hh.rh; }
inline pointer& markptr(pointer p) { return g->mem[p + 1].i; }
inline pointer& adjustptr(pointer p) { return g->mem[p + 1].i; }
inline memoryword& ligchar(pointer p) { return g->mem[p + 1]; }
inline pointer& ligptr(pointer p) { return g->mem[p + 1].hh.rh; }
inline quarterword& replacecount(pointer p) { return g->mem[p].hh.b1; }
inline pointer& prebreak(pointer p) { return g->mem[p + 1].hh.lh; }
inline pointer& postbreak(pointer p) { return g->mem[p + 1].hh.rh; }
inline pointer& glueptr(pointer p) { return g->mem[p + 1].hh.lh; }
inline pointer& leaderptr(pointer p) { return g->mem[p + 1].hh.rh; }
inline halfword& gluerefcount(pointer p) { return g->mem[p].hh.rh; }
inline scaled& stretch(pointer p) { return g->mem[p + 2].sc; }
inline scaled& shrink(pointer p) { return g->mem[p + 3].sc; }
inline quarterword& stretchorder(pointer p) { return g->mem[p].hh.b0; }
inline quarterword& shrinkorder(pointer p) { return g->mem[p].hh.b1; }
inline integer& penalty(pointer p) { return g->mem[p + 1].i; }
inline quarterword& spancount(pointer p) { return g->mem[p].hh.b1; }
inline scaled& gluestretch(pointer p) { return g->mem[p + glueoffset].sc; }
inline scaled& glueshrink(pointer p) { return g->mem[p + 4].sc; }
inline halfword& extrainfo(pointer p) { return g->mem[p + listoffset].hh.lh; }
inline integer& upart(pointer p) { return g->mem[p + heightoffset].i; }
inline integer& vpart(pointer p) { return g->mem[p + depthoffset].i; }
inline halfword& tokenrefcount(pointer p) { return g->mem[p].hh.lh; }
// Whatsits.
constexpr quarterword opennode = 0, writenode = 1, closenode = 2, specialnode = 3,
                      languagenode = 4;
constexpr int opennodesize = 3, writenodesize = 2;
inline halfword& whatlang(pointer p) { return g->mem[p + 1].hh.rh; }
inline quarterword& whatlhm(pointer p) { return g->mem[p + 1].hh.b0; }
inline quarterword& whatrhm(pointer p) { return g->mem[p + 1].hh.b1; }
inline pointer& writetokens(pointer p) { return g->mem[p + 1].hh.rh; }
inline halfword& writestream(pointer p) { return g->mem[p + 1].hh.lh; }
inline halfword& openname(pointer p) { return g->mem[p + 1].hh.rh; }
inline halfword& openarea(pointer p) { return g->mem[p + 2].hh.lh; }
inline halfword& openext(pointer p) { return g->mem[p + 2].hh.rh; }
// Noads.
constexpr int noadsize = 4, accentnoadsize = 5, radicalnoadsize = 5, fractionnoadsize = 6;
inline pointer nucleus(pointer p) { return p + 1; }
inline pointer supscr(pointer p) { return p + 2; }
inline pointer subscr(pointer p) { return p + 3; }
inline halfword& mathtype(pointer p) { return g->mem[p].hh.rh; }
inline quarterword& fam(pointer p) { return g->mem[p].hh.b0; }
constexpr halfword mathchar = 1, subbox = 2, submlist = 3, mathtextchar = 4;
inline pointer leftdelimiter(pointer p) { return p + 4; }
inline pointer rightdelimiter(pointer p) { return p + 5; }
inline quarterword& smallfam(pointer p) { return g->mem[p].qqqq.b0; }
inline quarterword& smallchar(pointer p) { return g->mem[p].qqqq.b1; }
inline quarterword& largefam(pointer p) { return g->mem[p].qqqq.b2; }
inline quarterword& largechar(pointer p) { return g->mem[p].qqqq.b3; }
inline scaled& thickness(pointer p) { return g->mem[p + 1].sc; }
inline pointer numerator(pointer p) { return supscr(p); }
inline pointer denominator(pointer p) { return subscr(p); }
inline pointer accentchr(pointer p) { return p + 4; }
inline pointer& displaymlist(pointer p) { return g->mem[p + 1].hh.lh; }
inline pointer& textmlist(pointer p) { return g->mem[p + 1].hh.rh; }
inline pointer& scriptmlist(pointer p) { return g->mem[p + 2].hh.lh; }
inline pointer& scriptscriptmlist(pointer p) { return g->mem[p + 2].hh.rh; }
constexpr scaled defaultcode = 010000000000;
constexpr quarterword limits = 1, nolimits = 2;

// ---- font metrics and lig/kern programs ----
constexpr integer nullfont = 0;
constexpr halfword nonchar = 256;
constexpr quarterword notag = 0, ligtag = 1, listtag = 2, exttag = 3;
constexpr quarterword stopflag = 128, kernflag = 128;
inline fourquarters charinfo(integer f, integer c) {
  return g->fontinfo[g->charbase[f] + c].qqqq;
}
inline bool charexists(fourquarters i) { return i.b0 > 0; }
inline scaled charwidth(integer f, fourquarters i) { return g->fontinfo[g->widthbase[f] + i.b0].sc; }
inline quarterword heightdepth(fourquarters i) { return i.b1; }
inline scaled charheight(integer f, quarterword hd) {
  return g->fontinfo[g->heightbase[f] + hd / 16].sc;
}
inline scaled chardepth(integer f, quarterword hd) {
  return g->fontinfo[g->depthbase[f] + hd % 16].sc;
}
inline scaled charitalic(integer f, fourquarters i) {
  return g->fontinfo[g->italicbase[f] + i.b2 / 4].sc;
}
inline quarterword chartag(fourquarters i) { return i.b2 % 4; }
inline quarterword skipbyte(fourquarters w) { return w.b0; }
inline quarterword nextchar(fourquarters w) { return w.b1; }
inline quarterword opbyte(fourquarters w) { return w.b2; }
inline quarterword rembyte(fourquarters w) { return w.b3; }
inline integer ligkernstart(integer f, fourquarters i) { return g->ligkernbase[f] + rembyte(i); }
inline integer ligkernrestart(integer f, fourquarters i) {
  return g->ligkernbase[f] + 256 * opbyte(i) + rembyte(i);
}
inline scaled charkern(integer f, fourquarters w) {
  return g->fontinfo[g->kernbase[f] + 256 * opbyte(w) + rembyte(w) - 32768].sc;
}
inline scaled param(integer n, integer f) { return g->fontinfo[n + g->parambase[f]].sc; }

}  // namespace TeXGlobals
