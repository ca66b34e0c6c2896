#include "tex/TeXSysDep.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/Events.h"
#include "platform/System.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/FolderLists.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"
#include "tex/TeXPool.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"

namespace TeXSysDep {

using namespace TeXGlobals;
using TeXPrint::print;
using TeXPrint::println;

std::string failalloc;

namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr int16_t kBeep = 3;
constexpr size_t kProcPathBytes = 64;

bool initialised = false;

// The run's arrays come from one anonymous mapping: a first pass counts
// the bytes of every array's place, a second carves each array from the
// mapping. Fresh pages of a mapping are zero and come in only where the
// run touches them, so an array the run does not use costs nothing, and
// no allocator writes headers next to the arrays. An array of a page or
// more starts on a page and has its pages to itself (the format's words
// can then be mapped over them); smaller ones share pages, and so do the
// stacks that are packed (see placearrays). Where the mapping cannot be
// made, each array is a block of its own.
enum class Pass { count, carve, separate };

struct Carver {
  Pass pass = Pass::count;
  char* base = nullptr;
  size_t used = 0;
  size_t page = 0;
};

constexpr size_t kSmallAlign = 64;

size_t roundup(size_t x, size_t unit) { return (x + unit - 1) / unit * unit; }

[[noreturn]] void notenough(const char* arrayname, size_t count, size_t size) {
  Platform::SysBeep(kBeep);
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString("Not enough memory for ");
  TermIO::WriteString(arrayname);
  TermIO::WriteString(" array.");
  TermIO::WriteLn();
  TermIO::WriteString("Number of elements requested: ");
  TermIO::WriteLongInt(int32_t(count));
  TermIO::WriteLn();
  TermIO::WriteString("Size (in bytes) of 1 element: ");
  TermIO::WriteLongInt(int32_t(size));
  TermIO::WriteLn();
  finalend();
}

// Places one array of n + 1 elements whose indexes start at `low`; reports
// and ends the run when the memory is not there. Every array starts as
// zero bytes, which the engine relies on in place of clearing them. A
// counted array adds its bytes to the run's figure of allocated memory. A
// packed array follows the one before it as a small one does, whatever
// its size.
template <class T>
void place(Carver& c, const char* arrayname, int64_t n, Array<T>& a, ptrdiff_t low, bool counted,
           bool packed) {
  const size_t count = size_t(n + 1);
  const size_t bytes = count * sizeof(T);
  const bool whole = !packed && bytes >= c.page;
  const size_t at = roundup(c.used, whole ? c.page : kSmallAlign);
  const size_t span = whole ? roundup(bytes, c.page) : bytes;
  if (c.pass == Pass::count) {
    c.used = at + span;
    return;
  }
  if (failalloc == arrayname) notenough(arrayname, count, sizeof(T));
  if (c.pass == Pass::carve) {
    c.used = at + span;
    a.borrow(reinterpret_cast<T*>(c.base + at), count, low, whole ? span : 0);
  } else {
    // Zeroed, as the mapping's pages are (the lig/kern table needs it).
    void* block = std::calloc(count, sizeof(T));
    if (!block) notenough(arrayname, count, sizeof(T));
    a.take(block, count, low);
  }
  if (counted) g->allocatedbytes += int64_t(bytes);
}

template <class T>
void alloc(Carver& c, const char* arrayname, int64_t n, Array<T>& a, ptrdiff_t low = 0,
           bool counted = true) {
  place(c, arrayname, n, a, low, counted, false);
}

template <class T>
void pack(Carver& c, const char* arrayname, int64_t n, Array<T>& a, ptrdiff_t low = 0) {
  place(c, arrayname, n, a, low, true, true);
}

// The next array starts on a page.
void startpage(Carver& c) { c.used = roundup(c.used, c.page); }

// Stores one character of a line being read, after the buffer check.
inline void storeinbuffer(uint8_t c);

[[noreturn]] void buffoverflow() {
  if (g->formatident != 0) {
    loc() = g->first;
    limit() = g->last - 1;
    TeXPrint::overflow(TeXPool::s_buffer_size, g->sz.bufsize);
  }
  Platform::SysBeep(kBeep);
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString("! Increase buf_size.");
  TermIO::WriteLn();
  finalend();
}

inline void storeinbuffer(uint8_t c) {
  if (g->last >= g->maxbufstack) {
    g->maxbufstack = g->last + 1;
    if (g->maxbufstack == g->sz.bufsize) buffoverflow();
  }
  g->buffer[g->last] = c;
  ++g->last;
}

// Drops the blanks at the end of the line just read.
void droptrailingblanks(int16_t lastnonblank) { g->last = lastnonblank; }

// Reads one typed line into the buffer at first; false when cancelled.
bool readterminalline() {
  g->last = g->first;
  int16_t lastnonblank = g->first;
  char ch;
  for (;;) {
    if (!TermIO::Read(ch)) return false;
    if (ch == kCR) break;
    storeinbuffer(uint8_t(ch));
    if (ch != ' ') lastnonblank = g->last;
  }
  droptrailingblanks(lastnonblank);
  return true;
}

void writeterm(std::string_view s) { TermIO::WriteString(s); }

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  Config::Init();
  TeXGlobals::Init();
  LowLevel::Init();
  FileIO::Init();
  TermIO::Init();
}

Sizes ReadSizes() {
  Sizes s{};
  s.memmin = Config::memmin;
  s.memtop = Config::memtop;
  s.memmax = Config::memmax;
  s.fontmemsize = Config::fontmemsize;
  s.poolsize = Config::poolsize;
  s.stringvacancies = Config::stringvacancies;
  s.maxstrings = Config::maxstrings;
  s.triesize = Config::triesize;
  s.hashsize = Config::hashsize;
  s.hashprime = Config::hashprime;
  s.fontmax = Config::fontmax;
  s.bufsize = Config::bufsize;
  s.stacksize = Config::stacksize;
  s.maxinopen = Config::maxinopen;
  s.paramsize = Config::paramsize;
  s.nestsize = Config::nestsize;
  s.savesize = Config::savesize;
  s.trieopsize = Config::trieopsize;
  s.hyphsize = Config::hyphsize;
  s.errorline = Config::errorline;
  s.halferrorline = Config::halferrorline;
  s.maxprintline = Config::maxprintline;
  s.write8bit = Config::write8bit;
  s.poolname = Config::poolname;
  return s;
}

void startcounting() {
  g->starttime = Platform::TickCount();
  g->allocatedbytes = 0;
}

namespace {

// Every array of the run, placed by `c`.
void placearrays(Carver& c) {
  const Sizes& z = g->sz;
  alloc(c, "mem", z.memmax, g->mem);
  alloc(c, "eqtb", g->eqtbsize, g->eqtb);
  alloc(c, "fontinfo", z.fontmemsize, g->fontinfo);
  alloc(c, "strpool", z.poolsize, g->strpool);
  alloc(c, "strstart", z.maxstrings, g->strstart);
  alloc(c, "hash", g->undefinedcontrolsequence - 515, g->hash, hashbase);
  alloc(c, "fontcheck", z.fontmax, g->fontcheck);
  alloc(c, "fontsize", z.fontmax, g->fontsize);
  alloc(c, "fontdsize", z.fontmax, g->fontdsize);
  alloc(c, "fontparams", z.fontmax, g->fontparams);
  alloc(c, "fontname", z.fontmax, g->fontname);
  alloc(c, "fontarea", z.fontmax, g->fontarea);
  alloc(c, "fontbc", z.fontmax, g->fontbc);
  alloc(c, "fontec", z.fontmax, g->fontec);
  alloc(c, "fontglue", z.fontmax, g->fontglue);
  alloc(c, "hyphenchar", z.fontmax, g->hyphenchar);
  alloc(c, "skewchar", z.fontmax, g->skewchar);
  alloc(c, "fontbchar", z.fontmax, g->fontbchar);
  alloc(c, "fontfalsebchar", z.fontmax, g->fontfalsebchar);
  alloc(c, "bcharlabel", z.fontmax, g->bcharlabel);
  alloc(c, "charbase", z.fontmax, g->charbase);
  alloc(c, "widthbase", z.fontmax, g->widthbase);
  alloc(c, "heightbase", z.fontmax, g->heightbase);
  alloc(c, "depthbase", z.fontmax, g->depthbase);
  alloc(c, "italicbase", z.fontmax, g->italicbase);
  alloc(c, "ligkernbase", z.fontmax, g->ligkernbase);
  alloc(c, "kernbase", z.fontmax, g->kernbase);
  alloc(c, "extenbase", z.fontmax, g->extenbase);
  alloc(c, "parambase", z.fontmax, g->parambase);
  // The tables of which a run writes a little, in groups that each start
  // on a page: some small tables, then a stack (or the input buffer),
  // packed, so that the stack's first entries, all that a short run uses
  // of it, share the small tables' page instead of taking one of their
  // own. None of them is mapped over from the format. First the
  // hyphenation ops, which the format fills, and the input levels' files
  // and lines, then the save stack; the exception lists, read only for an
  // exception, lie in the save stack's unused pages.
  startpage(c);
  pack(c, "hyfdistance", z.trieopsize, g->hyfdistance);
  pack(c, "hyfnum", z.trieopsize, g->hyfnum);
  pack(c, "hyfnext", z.trieopsize, g->hyfnext);
  pack(c, "inputfile", z.maxinopen, g->inputfile);
  pack(c, "linestack", z.maxinopen, g->linestack);
  pack(c, "paramstack", z.paramsize, g->paramstack);
  pack(c, "trickbuf", z.errorline, g->trickbuf);
  pack(c, "savestack", z.savesize, g->savestack);
  pack(c, "hyphlist", z.hyphsize, g->hyphlist);
  // The lig/kern cache, whose first page a run fills.
  alloc(c, "ligkernends", State::kLigKernEnds - 1, g->ligkernends, 0, false);
  // The semantic nest, then the buffer's first lines.
  startpage(c);
  pack(c, "nest", z.nestsize, g->nest);
  pack(c, "buffer", z.bufsize, g->buffer);
  // The few word levels a run sets, the exceptions' words (read for each
  // word hyphenated), the marks of the fonts used (the other font arrays
  // are the format's), then the input stack.
  startpage(c);
  pack(c, "xeqlevel", g->eqtbsize - g->intbase, g->xeqlevel, g->intbase);
  pack(c, "hyphword", z.hyphsize, g->hyphword);
  pack(c, "fontused", z.fontmax, g->fontused);
  pack(c, "inputstack", z.stacksize, g->inputstack);
  alloc(c, "trie", z.triesize, g->trie);
  if (g->INITEX) {
    alloc(c, "triec", z.triesize, g->triec);
    alloc(c, "trieo", z.triesize, g->trieo);
    alloc(c, "triel", z.triesize, g->triel);
    alloc(c, "trier", z.triesize, g->trier);
    alloc(c, "triehash", z.triesize, g->triehash);
    alloc(c, "trietaken", z.triesize, g->trietaken);
    alloc(c, "trieoplang", z.trieopsize, g->trieoplang);
    alloc(c, "trieopval", z.trieopsize, g->trieopval);
    alloc(c, "trieophash", 2 * int64_t(z.trieopsize), g->trieophash, -int64_t(z.trieopsize));
    alloc(c, "trieused", 255, g->trieused, 0, false);
    alloc(c, "triemin", 255, g->triemin, 0, false);
  }
}

}  // namespace

void allocatearrays() {
  Carver c;
  c.page = size_t(::sysconf(_SC_PAGESIZE));
  placearrays(c);
  void* region = ::mmap(nullptr, c.used, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region != MAP_FAILED) {
    g->arena.take(region, c.used);
    c.base = static_cast<char*>(region);
    c.pass = Pass::carve;
  } else {
    c.pass = Pass::separate;
  }
  c.used = 0;
  placearrays(c);
}


void releasearrays() {
  State& s = *g;
  s.mem.release(), s.eqtb.release(), s.fontinfo.release(), s.strpool.release();
  s.strstart.release(), s.xeqlevel.release(), s.hash.release(), s.fontcheck.release();
  s.fontsize.release(), s.fontdsize.release(), s.fontparams.release(), s.fontname.release();
  s.fontarea.release(), s.fontbc.release(), s.fontec.release(), s.fontglue.release();
  s.fontused.release(), s.hyphenchar.release(), s.skewchar.release(), s.fontbchar.release();
  s.fontfalsebchar.release(), s.bcharlabel.release(), s.charbase.release();
  s.widthbase.release(), s.heightbase.release(), s.depthbase.release();
  s.italicbase.release(), s.ligkernbase.release(), s.kernbase.release();
  s.extenbase.release(), s.parambase.release(), s.buffer.release(), s.trickbuf.release();
  s.nest.release(), s.savestack.release(), s.inputstack.release(), s.inputfile.release();
  s.linestack.release(), s.paramstack.release(), s.hyphword.release(), s.hyphlist.release();
  s.hyfdistance.release(), s.hyfnum.release(), s.hyfnext.release(), s.trie.release();
  s.triec.release(), s.trieo.release(), s.triel.release(), s.trier.release();
  s.triehash.release(), s.trietaken.release(), s.trieoplang.release();
  s.trieopval.release(), s.trieophash.release(), s.trieused.release(), s.triemin.release();
  s.ligkernends.release();
  s.formatimage.release();
  s.arena.release();
}

void finalend() {
  endrun();
  throw FinalEnd{};
}

void endrun() {
  releasearrays();
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  writeterm("Memory allocated: ");
  TermIO::WriteLongInt(int32_t(g->allocatedbytes));
  writeterm(" bytes.");
  TermIO::WriteLn();
  uint32_t t = Platform::TickCount() - g->starttime;
  writeterm("Time elapsed: ");
  TermIO::WriteLongCard(t / 60);
  TermIO::Write('.');
  TermIO::WriteLongCard((t % 60) * 10 / 60);
  writeterm(" seconds.");
  TermIO::WriteLn();
}

bool getstringsstarted() {
  g->poolptr = 0;
  g->strptr = 0;
  g->strstart[0] = 0;
  for (int k = 0; k <= 255; ++k) {
    // Bytes from 0x80 on stand for themselves with write_8_bit: printing
    // shows those of whole UTF-8 characters as they are and the others
    // in the ^^ notation.
    bool itself = k >= 32 && (k <= 126 || (g->sz.write8bit && k >= 128));
    if (itself) {
      g->strpool[g->poolptr++] = uint8_t(k);
    } else {
      g->strpool[g->poolptr++] = '^';
      g->strpool[g->poolptr++] = '^';
      if (k < 64) {
        g->strpool[g->poolptr++] = uint8_t(k + 64);
      } else if (k < 128) {
        g->strpool[g->poolptr++] = uint8_t(k - 64);
      } else {
        const char* hex = "0123456789abcdef";
        g->strpool[g->poolptr++] = uint8_t(hex[k / 16]);
        g->strpool[g->poolptr++] = uint8_t(hex[k % 16]);
      }
    }
    TeXProcs::makestring();
  }

  FileIO::FileRecord pool = nullptr;
  if (!FileIO::OpenIn(pool, g->sz.poolname, LowLevel::appVol, LowLevel::appDir)) {
    Platform::SysBeep(kBeep);
    writeterm("I can't find the pool file: ");
    writeterm(g->sz.poolname);
    TermIO::WriteLn();
    return false;
  }
  struct Closer {
    FileIO::FileRecord& f;
    ~Closer() {
      if (f) FileIO::Close(f);
    }
  } closer{pool};
  auto fail = [](const char* msg, int line) {
    Platform::SysBeep(kBeep);
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    writeterm(msg);
    TermIO::WriteLn();
    if (line > 0) {
      writeterm("Fix line ");
      TermIO::WriteLongInt(line);
      writeterm(".");
      TermIO::WriteLn();
    }
    return false;
  };
  auto isdigit = [](char c) { return c >= '0' && c <= '9'; };
  uint16_t line = 0;
  bool aftercr = false;
  for (;;) {
    ++line;
    char c1, c2;
    if (!FileIO::ReadChar(pool, c1)) return fail("Pool file has no check sum.", 0);
    // The line feed of a carriage return and line feed pair.
    if (c1 == kLF && aftercr) {
      if (!FileIO::ReadChar(pool, c1)) return fail("Pool file has no check sum.", 0);
    }
    if (c1 == '*') {
      int32_t a = 0;
      for (int k = 0; k < 9; ++k) {
        char d;
        if (!FileIO::ReadChar(pool, d) || !isdigit(d))
          return fail("Pool file check sum doesn't have nine digits.", 0);
        a = 10 * a + (d - '0');
      }
      if (a != TeXPool::checksum)
        return fail("Pool file check sum isn't 258958909; TANGLE me again.", 0);
      return true;
    }
    if (!FileIO::ReadChar(pool, c2) || !isdigit(c1) || !isdigit(c2))
      return fail("Pool file line doesn't begin with two digits.", line);
    int l = 10 * (c1 - '0') + (c2 - '0');
    if (int64_t(g->poolptr) + l + g->sz.stringvacancies > g->sz.poolsize)
      return fail("You have to increase the pool_size value.", 0);
    for (int k = 0; k < l; ++k) {
      char c;
      if (!FileIO::ReadChar(pool, c)) return fail("Pool file digits don't match string length.", line);
      g->strpool[g->poolptr++] = uint8_t(c);
    }
    char e;
    if (!FileIO::ReadChar(pool, e) || (e != kCR && e != kLF))
      return fail("Pool file digits don't match string length.", line);
    aftercr = e == kCR;
    TeXProcs::makestring();
  }
}

bool inputln(FileIO::FileRecord f) {
  // The bytes come straight from the stream's buffer: the run is the only
  // reader of its files, so the stream needs no locking. The line's end and
  // the buffer's high-water mark are kept in locals while the line is read
  // (a byte stored into the buffer could otherwise be any variable to the
  // compiler, which would then fetch them again for every byte).
  uint8_t* const buffer = &g->buffer[0];
  const int bufsize = g->sz.bufsize;
  int last = g->first, maxbufstack = g->maxbufstack;
  int lastnonblank = last;
  bool any = false;
  for (;;) {
    int ch = getc_unlocked(f);
    if (ch == EOF) {
      if (!any) {
        g->last = int16_t(last);
        return false;
      }
      break;
    }
    any = true;
    if (ch == kLF) break;
    if (ch == kCR) {
      // A carriage return and line feed pair is one line end.
      int next = getc_unlocked(f);
      if (next != EOF && next != kLF) std::ungetc(next, f);
      break;
    }
    if (last >= maxbufstack) {
      maxbufstack = last + 1;
      if (maxbufstack == bufsize) {
        g->last = int16_t(last);
        g->maxbufstack = int16_t(maxbufstack);
        buffoverflow();
      }
    }
    buffer[last++] = uint8_t(ch);
    if (ch != ' ') lastnonblank = last;
  }
  g->maxbufstack = int16_t(maxbufstack);
  droptrailingblanks(int16_t(lastnonblank));
  return true;
}

void terminput() {
  if (!readterminalline()) TeXPrint::fatalerror(TeXPool::s_end_of_file_on_terminal);
  g->termoffset = 0;
  --g->selector;
  for (int k = g->first; k < g->last; ++k) print(g->buffer[k]);
  println();
  ++g->selector;
}

bool initterminal(std::string_view filename, std::string_view formatname) {
  loc() = g->first;
  g->last = g->first;
  if (filename.empty()) {
    for (;;) {
      writeterm("**");
      if (!readterminalline()) {
        Platform::SysBeep(kBeep);
        if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
        writeterm("Terminal input aborted.");
        TermIO::WriteLn();
        return false;
      }
      loc() = g->first;
      while (loc() < g->last && g->buffer[loc()] == ' ') ++loc();
      if (loc() < g->last) return true;
      writeterm("Please type the name of your input file.");
      TermIO::WriteLn();
    }
  }
  auto upto0 = [](std::string_view s) {
    size_t z = s.find('\0');
    return z == std::string_view::npos ? s : s.substr(0, z);
  };
  // The file's name is read whole, whatever its characters mean to the
  // scanner; the first line shows it in double quotes when it has a blank.
  g->givenname = upto0(filename);
  std::string line = "&";
  line += upto0(formatname);
  line += ' ';
  bool quote = g->givenname.find(' ') != std::string::npos &&
               g->givenname.find('"') == std::string::npos;
  line += quote ? '"' + g->givenname + '"' : g->givenname;
  writeterm("**");
  writeterm(line);
  TermIO::WriteLn();
  for (char c : line) {
    if (g->last >= g->sz.bufsize) break;
    g->buffer[g->last++] = uint8_t(c);
  }
  return true;
}

void stackoverflow() {
  Platform::SysBeep(kBeep);
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  writeterm("! Stack overflow due to infinite recursion.");
  TermIO::WriteLn();
  g->history = fatalerrorstop;
  TeXProcs::closefilesandterminate();
  finalend();
}

void packpathname(strnumber n, strnumber e, std::string_view folder) {
  packnames(FolderLists::SlashFolder(folder), {n, e});
}

void packnames(std::string_view folder, std::initializer_list<strnumber> parts) {
  int k = 0;
  auto add = [&](char c) {
    if (k < 256) g->nameoffile[k] = c;
    ++k;
  };
  for (char c : folder) {
    if (c == '\0') break;
    add(c);
  }
  for (strnumber s : parts)
    for (poolpointer j = g->strstart[s]; j < g->strstart[s + 1]; ++j) add(char(g->strpool[j]));
  g->namelength = int16_t(k < 256 ? k : 256);
  for (k = g->namelength; k <= 256; ++k) g->nameoffile[k] = 0;
}

bool openindocument(FileIO::FileRecord& f) {
  if (!FileIO::OpenIn(f, g->nameoffile.data(), KxExtras::currVol, KxExtras::currDir)) return false;
  // The open file's own path, every link resolved, so that no link
  // changed after a check can lead elsewhere.
  char link[kProcPathBytes];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(f));
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::read_symlink(link, ec);
  if (ec) return true;
  const std::filesystem::path folder =
      UnixPaths::Canonical(KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir), ec);
  if (ec || UnixPaths::ReadableFromFolder(path.string(), folder.string())) return true;
  FileIO::Close(f);
  TeXPrint::printnl(TeXPool::s_input_hidden_refused);
  for (char c : std::string_view(g->nameoffile.data())) TeXPrint::printchar(uint8_t(c));
  TeXPrint::printchar(')');
  return false;
}

void fixdateandtime() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  intpar(timecode) = t.tm_hour * 60 + t.tm_min;
  intpar(daycode) = t.tm_mday;
  intpar(monthcode) = t.tm_mon + 1;
  intpar(yearcode) = t.tm_year + 1900;
}

}  // namespace TeXSysDep
