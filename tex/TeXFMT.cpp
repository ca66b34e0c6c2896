#include "tex/TeXFMT.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/FileDialogs.h"
#include "platform/System.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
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
constexpr int kMaxFormatName = 32;
constexpr integer kTrailer = 69069;
constexpr int16_t kBeep = 3;
constexpr quarterword nonchar = 256;

// The format file and the block of words that passes through memory.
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
    if (!FileIO::OpenIn(f_, name, vol, dir)) return false;
    left_ = FileIO::FileSize(f_) / int32_t(sizeof(memoryword));
    if (!allocate()) {
      close();
      return false;
    }
    fill();
    return true;
  }
  bool openout(std::string_view name, int16_t vol, int32_t dir) {
    return FileIO::OpenOut(f_, name, vol, dir, Platform::FourCC("KXST"),
                           Platform::FourCC("KFMT"));
  }
  // The next word; an empty word once the file is used up.
  memoryword get() {
    if (pos_ == count_) fill();
    if (pos_ == count_) {
      ended_ = true;
      return memoryword{};
    }
    return buf_[pos_++];
  }
  integer getint() { return get().i; }
  void put(const memoryword& w) {
    if (count_ == buf_.size()) flush();
    buf_[count_++] = w;
  }
  void putint(integer x) {
    memoryword w{};
    w.i = x;
    put(w);
  }
  bool ended() const { return ended_; }
  bool flush() {
    if (count_ > 0 && !FileIO::WriteBuff(f_, int32_t(count_ * sizeof(memoryword)), buf_.data()))
      failed_ = true;
    count_ = 0;
    return !failed_;
  }
  bool finish() {
    flush();
    bool ok = FileIO::Close(f_) && !failed_;
    f_ = nullptr;
    return ok;
  }
  void close() {
    if (f_) FileIO::Close(f_);
    f_ = nullptr;
    buf_.clear();
    buf_.shrink_to_fit();
  }

 private:
  void fill() {
    size_t n = std::min<size_t>(buf_.size(), size_t(std::max<int32_t>(left_, 0)));
    pos_ = count_ = 0;
    if (n == 0) return;
    if (!FileIO::ReadBuff(f_, int32_t(n * sizeof(memoryword)), buf_.data())) return;
    left_ -= int32_t(n);
    count_ = n;
  }

  FileIO::FileRecord f_ = nullptr;
  std::vector<memoryword> buf_;
  size_t pos_ = 0, count_ = 0;
  int32_t left_ = 0;
  bool ended_ = false, failed_ = false;
};

// A value out of its range or a mismatch: the format cannot be used.
struct BadFormat {};

// A capacity of the format above the configured one.
struct TooSmall {
  const char* line;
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

void loadsections(FormatFile& fmt) {
  State& s = *g;
  auto expect = [&](integer v) {
    if (fmt.getint() != v) throw BadFormat{};
  };
  // Constants for the consistency check.
  expect(TeXPool::checksum);
  expect(s.membot);
  expect(s.sz.memtop);
  expect(s.eqtbsize);
  expect(s.sz.hashprime);
  expect(s.sz.hyphsize);
  // The string pool.
  s.poolptr = undumpsize(fmt, 0, s.sz.poolsize, "! Increase pool_size.");
  s.strptr = undumpsize(fmt, 0, s.sz.maxstrings, "! Increase max_strings.");
  for (integer k = 0; k <= s.strptr; ++k) s.strstart[k] = undump(fmt, 0, s.poolptr);
  auto undumpfour = [&](integer k) {
    memoryword w = fmt.get();
    s.strpool[k] = uint8_t(w.qqqq.b0);
    s.strpool[k + 1] = uint8_t(w.qqqq.b1);
    s.strpool[k + 2] = uint8_t(w.qqqq.b2);
    s.strpool[k + 3] = uint8_t(w.qqqq.b3);
  };
  if (s.poolptr < 4) throw BadFormat{};
  integer k = 0;
  while (k + 4 < s.poolptr) {
    undumpfour(k);
    k += 4;
  }
  undumpfour(s.poolptr - 4);
  s.initstrptr = s.strptr;
  s.initpoolptr = s.poolptr;
  // The dynamic memory.
  s.lomemmax = undump(fmt, s.lomemstatmax + 1000, s.himemstatmin - 1);
  s.rover = undump(fmt, s.lomemstatmax + 1, s.lomemmax);
  pointer p = s.membot, q = s.rover;
  do {
    for (integer j = p; j <= q + 1; ++j) mem(j) = fmt.get();
    p = q + nodesize(q);
    if (p > s.lomemmax || (q >= rlink(q) && rlink(q) != s.rover)) throw BadFormat{};
    q = rlink(q);
  } while (q != s.rover);
  for (integer j = p; j <= s.lomemmax; ++j) mem(j) = fmt.get();
  s.himemmin = undump(fmt, s.lomemmax + 1, s.himemstatmin);
  s.avail = undump(fmt, null, s.sz.memtop);
  s.memend = s.sz.memtop;
  for (integer j = s.himemmin; j <= s.memend; ++j) mem(j) = fmt.get();
  s.varused = fmt.getint();
  s.dynused = fmt.getint();
  // The table of equivalents.
  k = activebase;
  do {
    integer x = fmt.getint();
    if (x < 1 || k + x > s.eqtbsize + 1) throw BadFormat{};
    for (integer j = k; j < k + x; ++j) s.eqtb[j] = fmt.get();
    k += x;
    x = fmt.getint();
    if (x < 0 || k + x > s.eqtbsize + 1) throw BadFormat{};
    for (integer j = k; j < k + x; ++j) s.eqtb[j] = s.eqtb[k - 1];
    k += x;
  } while (k <= s.eqtbsize);
  s.parloc = undump(fmt, hashbase, s.frozencontrolsequence);
  s.partoken = cstokenflag + s.parloc;
  s.writeloc = undump(fmt, hashbase, s.frozencontrolsequence);
  // The hash.
  s.hashused = undump(fmt, hashbase, s.frozencontrolsequence);
  p = hashbase - 1;
  do {
    p = undump(fmt, p + 1, s.hashused);
    s.hash[p] = fmt.get().hh;
  } while (p != s.hashused);
  for (p = s.hashused + 1; p < s.undefinedcontrolsequence; ++p) s.hash[p] = fmt.get().hh;
  s.cscount = fmt.getint();
  // The fonts.
  s.fmemptr = undumpsize(fmt, 8, s.sz.fontmemsize, "! Increase font_mem_size.");
  for (k = 0; k < s.fmemptr; ++k) s.fontinfo[k] = fmt.get();
  s.fontptr = undumpsize(fmt, 0, s.sz.fontmax, "! Increase font_max.");
  for (k = 0; k <= s.fontptr; ++k) {
    s.fontcheck[k] = fmt.get().qqqq;
    s.fontsize[k] = fmt.getint();
    s.fontdsize[k] = fmt.getint();
    s.fontparams[k] = undump(fmt, minhalfword, maxhalfword);
    s.hyphenchar[k] = int16_t(fmt.getint());
    s.skewchar[k] = int16_t(fmt.getint());
    s.fontname[k] = uint16_t(undump(fmt, 0, s.strptr));
    s.fontarea[k] = uint16_t(undump(fmt, 0, s.strptr));
    s.fontbc[k] = uint8_t(undump(fmt, 0, 255));
    s.fontec[k] = uint8_t(undump(fmt, 0, 255));
    s.charbase[k] = fmt.getint();
    s.widthbase[k] = fmt.getint();
    s.heightbase[k] = fmt.getint();
    s.depthbase[k] = fmt.getint();
    s.italicbase[k] = fmt.getint();
    s.ligkernbase[k] = fmt.getint();
    s.kernbase[k] = fmt.getint();
    s.extenbase[k] = fmt.getint();
    s.parambase[k] = fmt.getint();
    s.fontglue[k] = undump(fmt, minhalfword, s.lomemmax);
    s.bcharlabel[k] = undump(fmt, 0, s.fmemptr - 1);
    s.fontbchar[k] = uint16_t(undump(fmt, minquarterword, nonchar));
    s.fontfalsebchar[k] = uint16_t(undump(fmt, minquarterword, nonchar));
  }
  // The hyphenation tables.
  s.hyphcount = undump(fmt, 0, s.sz.hyphsize);
  for (k = 1; k <= s.hyphcount; ++k) {
    integer j = undump(fmt, 0, s.sz.hyphsize);
    s.hyphword[j] = uint16_t(undump(fmt, 0, s.strptr));
    s.hyphlist[j] = undump(fmt, minhalfword, maxhalfword);
  }
  integer j = undumpsize(fmt, 0, s.sz.triesize, "! Increase trie_size.");
  if (s.INITEX) s.triemax = j;
  for (k = 0; k <= j; ++k) s.trie[k] = fmt.get().hh;
  j = undumpsize(fmt, 0, s.sz.trieopsize, "! Increase trie_op_size.");
  if (s.INITEX) s.trieopptr = j;
  for (k = 1; k <= j; ++k) {
    s.hyfdistance[k] = uint8_t(undump(fmt, 0, 63));
    s.hyfnum[k] = uint8_t(undump(fmt, 0, 63));
    s.hyfnext[k] = uint16_t(undump(fmt, minquarterword, maxquarterword));
  }
  if (s.INITEX) s.trieused.fill(minquarterword);
  k = 256;
  while (j > 0) {
    k = undump(fmt, 0, k - 1);
    integer x = undump(fmt, 1, j);
    if (s.INITEX) s.trieused[k] = quarterword(x);
    j -= x;
    s.opstart[k] = j;
  }
  if (s.INITEX) s.trienotready = false;
  // The trailer.
  s.interaction = int16_t(undump(fmt, batchmode, errorstopmode));
  s.formatident = undump(fmt, 0, s.strptr);
  if (fmt.getint() != kTrailer || fmt.ended()) throw BadFormat{};
}

void writeterm(std::string_view text) {
  TermIO::WriteString(text);
  TermIO::WriteLn();
}

}  // namespace

bool loadfmtfile() {
  State& s = *g;
  // The name: "&name" on the first line, else plain.
  std::string name;
  if (s.buffer[loc()] == '&') {
    ++loc();
    s.buffer[s.last] = ' ';
    integer j = loc();
    while (s.buffer[j] != ' ') ++j;
    name.assign(reinterpret_cast<const char*>(&s.buffer[loc()]), size_t(j - loc()));
    if (name.size() > size_t(kMaxFormatName)) name.resize(kMaxFormatName);
    name += ".fmt";
    if (name.size() > size_t(kMaxFormatName)) name.resize(kMaxFormatName);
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
  try {
    loadsections(fmt);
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
  fmt.putint(s.membot);
  fmt.putint(s.sz.memtop);
  fmt.putint(s.eqtbsize);
  fmt.putint(s.sz.hashprime);
  fmt.putint(s.sz.hyphsize);
  // The string pool.
  fmt.putint(s.poolptr);
  fmt.putint(s.strptr);
  for (integer k = 0; k <= s.strptr; ++k) fmt.putint(s.strstart[k]);
  auto dumpfour = [&](integer k) {
    memoryword w{};
    w.qqqq = fourquarters{s.strpool[k], s.strpool[k + 1], s.strpool[k + 2], s.strpool[k + 3]};
    fmt.put(w);
  };
  integer k = 0;
  while (k + 4 < s.poolptr) {
    dumpfour(k);
    k += 4;
  }
  dumpfour(s.poolptr - 4);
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
  for (integer j = s.himemmin; j <= s.memend; ++j) fmt.put(mem(j));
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
  // Regions 1 to 4 of eqtb, then 5 and 6, as runs of equal entries.
  auto dumpregion = [&](integer k, integer end, auto same) {
    do {
      integer j = k, l;
      for (;;) {
        if (j >= end - 1) {
          l = end;
          j = end - 1;
          break;
        }
        if (same(j, j + 1)) {
          ++j;
          l = j;
          while (j < end - 1 && same(j, j + 1)) ++j;
          break;
        }
        ++j;
      }
      fmt.putint(l - k);
      while (k < l) fmt.put(s.eqtb[k++]);
      k = j + 1;
      fmt.putint(k - l);
    } while (k != end);
  };
  dumpregion(activebase, s.intbase, [&](integer a, integer b) {
    return equiv(a) == equiv(b) && eqtype(a) == eqtype(b) && eqlevel(a) == eqlevel(b);
  });
  dumpregion(s.intbase, s.eqtbsize + 1,
             [&](integer a, integer b) { return s.eqtb[a].i == s.eqtb[b].i; });
  fmt.putint(s.parloc);
  fmt.putint(s.writeloc);
  // The hash.
  fmt.putint(s.hashused);
  s.cscount = s.frozencontrolsequence - 1 - s.hashused;
  for (p = hashbase; p <= s.hashused; ++p) {
    if (text(p) != 0) {
      fmt.putint(p);
      memoryword w{};
      w.hh = s.hash[p];
      fmt.put(w);
      ++s.cscount;
    }
  }
  for (p = s.hashused + 1; p < s.undefinedcontrolsequence; ++p) {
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
  for (k = 0; k < s.fmemptr; ++k) fmt.put(s.fontinfo[k]);
  fmt.putint(s.fontptr);
  for (k = 0; k <= s.fontptr; ++k) {
    memoryword w{};
    w.qqqq = s.fontcheck[k];
    fmt.put(w);
    for (integer v : {s.fontsize[k], s.fontdsize[k], s.fontparams[k], integer(s.hyphenchar[k]),
                      integer(s.skewchar[k]), integer(s.fontname[k]), integer(s.fontarea[k]),
                      integer(s.fontbc[k]), integer(s.fontec[k]), s.charbase[k], s.widthbase[k],
                      s.heightbase[k], s.depthbase[k], s.italicbase[k], s.ligkernbase[k],
                      s.kernbase[k], s.extenbase[k], s.parambase[k], s.fontglue[k],
                      s.bcharlabel[k], integer(s.fontbchar[k]), integer(s.fontfalsebchar[k])})
      fmt.putint(v);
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
    std::string name = chosen.name.substr(0, 63);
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
  printnl(s_beginning_to_dump);
  slowprint(TeXSyntax::makenamestring());
  TeXProcs::flushstring();
  printnl(s_empty);
  slowprint(s.formatident);
  dumpsections(fmt);
  if (!fmt.finish()) {
    printnl(s_format_not_written);
    print(s.formatident);
  }
}

}  // namespace TeXFMT
