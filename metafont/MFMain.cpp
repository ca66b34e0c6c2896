/*
 * Runs a METAFONT job from start to end: mainbody sizes and fills the tables, reads the first
 * line, loads a base file when the tables hold none or the line starts with an ampersand, runs the
 * statements and cleans up, which may store a new base. The state lives in the shared record g.
 * The Dump and Undump functions are mirror images and must keep the same items in the same order,
 * since the file carries no labels. A value out of range throws BadBase, which loadbasefile turns
 * into false, and mainbody then ends the run.
 */
#include "metafont/MFMain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "metafont/MF.h"
#include "metafont/MFArith.h"
#include "metafont/MFBaseCheck.h"
#include "metafont/MFCommands.h"
#include "metafont/MFGF.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFHash.h"
#include "metafont/MFMacros.h"
#include "metafont/MFMemory.h"
#include "metafont/MFNames.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFStatements.h"
#include "metafont/MFStrings.h"
#include "metafont/MFTFM.h"
#include "metafont/MFTokens.h"
#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"
#include "support/TermIO.h"

namespace MFMain {

namespace {

using MFGlobals::g;
using MFGlobals::halfword;
namespace C = MFCommands;
namespace S = MFPool::S;
namespace T = MFTokens;
using MFMemory::link;
using MFMemory::null;
using MFPrint::print;

// Stored in readyalready once settables has filled the tables; finding it there makes settables
// skip that work. mainbody puts 0 back when it ends or fails.
constexpr int32_t kReady = 314159;
constexpr int32_t kInternalCount = 41;
constexpr int32_t kBoundaryChar = 41;
constexpr int32_t kTracingStats = 12;
constexpr int32_t kInternalYear = 14, kInternalMonth = 15, kInternalDay = 16, kInternalTime = 17;
constexpr const char* kBanner = "This is METAFONT, Version 2.7182";
// Written just before the check sum. Reading it back in place shows that dump and undump stayed in
// step.
constexpr int32_t kBaseEnd = 69069;
constexpr int32_t kIfNodeSize = 2;
// inittab starts lomemmax at 23 + 1000 = 1023, just above this bound, and GrowVariableMemory
// raises it from there.
constexpr int32_t kLeastLoMemMax = 1022;

// The clamps come after the values are read and before memtop and memmax are copied from
// mainmemory, so both start equal, as checkconstants demands. A half_error_line that no longer
// fits a clamped error_line is left for checkconstants to report.
void ReadBoundVariables() {
  MF::setupboundvariable(g->mainmemory, "main_memory", 250000);
  MF::setupboundvariable(g->errorline, "error_line", 79);
  MF::setupboundvariable(g->halferrorline, "half_error_line", 50);
  MF::setupboundvariable(g->maxprintline, "max_print_line", 79);
  MF::setupboundvariable(g->gfbufsize, "gf_buf_size", 16384);
  if (g->errorline > 255) g->errorline = 255;
  if (g->mainmemory < 2999) g->mainmemory = 2999;
  if (g->mainmemory > 8000000) g->mainmemory = 8000000;
  g->memtop = g->memmax = g->mainmemory;
}

// A scaled number has 16 fraction bits, so half a unit is added before the shift: 98304 (1.5)
// gives 131072 >> 16 = 2. The sum is made in 64 bits because x near the top of its range would
// overflow 32.
int32_t RoundUnscaled(int32_t x) { return int32_t((int64_t(x) + 32768) >> 16); }

// ---- The base file, item by item.

// A base file ends with a check sum of every byte before it: each byte is
// added to the sum times an odd factor, so that any one changed bit (and
// almost any other damage) changes the sum, and a damaged file is refused
// before its contents are looked at.
constexpr uint64_t kSumFactor = 0x9E3779B97F4A7C15ULL;
// Starting from nonzero makes leading zero bytes count; from 0 they would leave the sum at 0.
constexpr uint64_t kSumStart = 0x6B786D6662ULL;
// Running sum of what DoDump has written; storebasefile resets it before the first item.
uint64_t dumpSum = kSumStart;

// The sum can be carried from one piece to the next: item by item when dumping and block by block
// when checking give the same result, because the bytes and their order are the same. The unsigned
// product wraps modulo 2 to the 64th.
uint64_t AddToSum(uint64_t sum, const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t k = 0; k < n; ++k) sum = sum * kSumFactor + p[k];
  return sum;
}

void DoDump(const void* item, size_t size, size_t count) {
  if (std::fwrite(item, size, count, MFFiles::basefile) != count) {
    MFHost::Msg("\n! Could not write %d %d-byte item(s).\n", int(count), int(size));
    MFHost::uexit(1);
  }
  dumpSum = AddToSum(dumpSum, item, size * count);
}

// Whether the open base file's last eight bytes are the sum of the rest
// (read ahead through the descriptor: the stream stays at its start).
bool BaseSumMatches() {
  const int fd = fileno(MFFiles::basefile);
  struct stat st {};
  // A file under eight bytes has no room for the sum, and letting it through would make body
  // negative.
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < off_t(sizeof(uint64_t))) return false;
  const off_t body = st.st_size - off_t(sizeof(uint64_t));
  uint64_t sum = kSumStart;
  std::vector<uint8_t> block(size_t(1) << 16);
  for (off_t done = 0; done < body;) {
    // The last block is cut at the end of the body, so the stored sum is not added to itself: a
    // body of 70000 bytes is read as 65536 and then 4464.
    const size_t n = size_t(std::min<off_t>(off_t(block.size()), body - done));
    if (pread(fd, block.data(), n, done) != ssize_t(n)) return false;
    sum = AddToSum(sum, block.data(), n);
    done += off_t(n);
  }
  uint64_t stored;
  return pread(fd, &stored, sizeof stored, body) == ssize_t(sizeof stored) && stored == sum;
}

// A short read calls uexit instead of throwing BadBase, so it does not pass through loadbasefile's
// handler.
void DoUndump(void* item, size_t size, size_t count) {
  if (std::fread(item, size, count, MFFiles::basefile) != count) {
    MFHost::Msg("Fatal: ");
    MFHost::Msg("Could not undump %d %d-byte item(s)", int(count), int(size));
    MFHost::Msg(".\n");
    MFHost::uexit(1);
  }
}

void DumpInt(int32_t x) { DoDump(&x, sizeof x, 1); }
void DumpWords(halfword from, halfword to) {
  // Both ends are included, and a range with to below from writes nothing.
  if (to >= from) DoDump(&g->mem[from], sizeof(MFGlobals::memoryword), size_t(to - from + 1));
}
void DumpHH(const MFGlobals::twohalves& h) { DoDump(&h, sizeof h, 1); }

int32_t UndumpInt() {
  int32_t x;
  DoUndump(&x, sizeof x, 1);
  return x;
}
void UndumpWords(halfword from, halfword to) {
  if (to >= from) DoUndump(&g->mem[from], sizeof(MFGlobals::memoryword), size_t(to - from + 1));
}

// A failed check of a base file's contents.
struct BadBase {};

// Both bounds are allowed values. Callers use it before a value serves as an index or a loop
// limit.
int32_t UndumpChecked(int32_t low, int32_t high) {
  int32_t x = UndumpInt();
  if (x < low || x > high) throw BadBase{};
  return x;
}

// A hash entry holds a string number in rh and a hash location in lh, so strptr must be loaded
// before this runs. For an eqtb entry the test is on lh, which must be below twice outertag.
void UndumpHH(MFGlobals::twohalves& h, bool isHash) {
  DoUndump(&h, sizeof h, 1);
  if (isHash) {
    if (h.rh < 0 || h.rh >= g->strptr || h.lh < 0 || h.lh > MFGlobals::hashtop) throw BadBase{};
  } else if (h.lh < 0 || h.lh >= 2 * C::outertag) {
    throw BadBase{};
  }
}

// Separates a nonsensical size from one that is merely too big for this run; the second also names
// the setting to raise. A size equal to high is accepted.
int32_t UndumpSize(int32_t high, const char* what) {
  int32_t x = UndumpInt();
  if (x < 0) throw BadBase{};
  if (x > high) {
    MFHost::Msg("---! Must increase the %s\n", what);
    throw BadBase{};
  }
  return x;
}

// Of these values memtop is the one the loader adapts to; the others must match its own exactly.
void DumpConstants() {
  DumpInt(MFPool::kCheckSum);
  DumpInt(0);
  DumpInt(g->memtop);
  DumpInt(MFGlobals::hashsize);
  DumpInt(MFGlobals::hashprime);
  DumpInt(MFGlobals::maxinopen);
}

void DumpStrings() {
  DumpInt(g->poolptr);
  DumpInt(g->strptr);
  // One more entry than there are strings: strstart[strptr] marks where the last string ends.
  DoDump(g->strstart, sizeof(int32_t), size_t(g->strptr + 1));
  int32_t k = 0;
  // The pool goes out in fours, and the last four bytes are written on their own, overlapping if
  // need be. With poolptr 10 the pieces are 0..3, 4..7 and 6..9. The loader repeats the same
  // steps, and both need poolptr to be at least 4.
  while (k + 4 < g->poolptr) {
    DoDump(g->strpool + k, 1, 4);
    k += 4;
  }
  DoDump(g->strpool + g->poolptr - 4, 1, 4);
  MFPrint::println();
  MFPrint::printint(g->strptr);
  print(S::stringsoftotallength);
  MFPrint::printint(g->poolptr);
}

void DumpMemory() {
  // Sorting puts the free nodes in rising order from rover, which the walk below depends on and
  // UndumpMemory insists on.
  MFMemory::sortavail();
  g->varused = 0;
  DumpInt(g->lomemmax);
  DumpInt(g->rover);
  halfword p = 0, q = g->rover;
  int32_t x = 0;
  do {
    // Writes the words in use from p and the two header words of the free node q; the rest of that
    // node is skipped. With p = 0, q = 100 and a node of 50 words, 0..101 are written, varused
    // grows by 100 and p moves to 150.
    DumpWords(p, q + 1);
    x += q + 2 - p;
    g->varused += q - p;
    p = q + MFMemory::nodesize(q);
    q = MFMemory::rlink(q);
  } while (q != g->rover);
  g->varused += g->lomemmax - p;
  g->dynused = g->memend + 1 - g->himemmin;
  DumpWords(p, g->lomemmax);
  x += g->lomemmax + 1 - p;
  DumpInt(g->himemmin);
  DumpInt(g->avail);
  DumpWords(g->himemmin, g->memend);
  x += g->memend + 1 - g->himemmin;
  // dynused began as the size of the whole one-word region; the nodes on the avail stack are now
  // taken off.
  for (p = g->avail; p != null; p = link(p)) --g->dynused;
  DumpInt(g->varused);
  DumpInt(g->dynused);
  MFPrint::println();
  MFPrint::printint(x);
  print(S::memorydumped);
  MFPrint::printint(g->varused);
  MFPrint::printchar('&');
  MFPrint::printint(g->dynused);
}

void DumpHash() {
  // Entries up to hashused are sparse and go out with their index; those above it go out in full
  // without one. The loader's first loop stops at the entry numbered hashused, so that entry must
  // have text.
  DumpInt(g->hashused);
  g->stcount = MFHash::frozeninaccessible - 1 - g->hashused;
  for (halfword p = 1; p <= g->hashused; ++p)
    if (MFHash::text(p) != 0) {
      DumpInt(p);
      DumpHH(g->hash[size_t(p)]);
      DumpHH(g->eqtb[size_t(p)]);
      ++g->stcount;
    }
  for (halfword p = g->hashused + 1; p <= MFGlobals::hashtop; ++p) {
    DumpHH(g->hash[size_t(p)]);
    DumpHH(g->eqtb[size_t(p)]);
  }
  DumpInt(g->stcount);
  MFPrint::println();
  MFPrint::printint(g->stcount);
  print(S::symbolictokens);
}

void DumpTheRest() {
  DumpInt(g->intptr);
  for (int32_t k = 1; k <= g->intptr; ++k) {
    DumpInt(g->internal[size_t(k)]);
    DumpInt(g->intname[size_t(k)]);
  }
  DumpInt(g->startsym);
  DumpInt(g->interaction);
  DumpInt(g->baseident);
  DumpInt(g->bgloc);
  DumpInt(g->egloc);
  DumpInt(g->serialno);
  DumpInt(kBaseEnd);
  // Cleared after its value has been written, so the base keeps the setting while the rest of this
  // run works without it.
  g->internal[kTracingStats] = 0;
}

void UndumpConstants() {
  if (UndumpInt() != MFPool::kCheckSum) throw BadBase{};
  if (UndumpInt() != 0) throw BadBase{};
  int32_t top = UndumpChecked(1100, MFGlobals::maxhalfword - 1);
  // A base larger than the configured memory raises memmax. A smaller one leaves memmax above
  // memtop: with 300000 configured and a base of 250000, getavail can later hand out words
  // 250001..300000.
  if (top > g->memmax) g->memmax = top;
  g->memtop = top;
  MFHost::xrelease(g->mem);
  // One word more than memmax, because memmax itself is a valid index.
  g->mem = MFHost::xalloc<MFGlobals::memoryword>(uint32_t(g->memmax + 1));
  if (UndumpInt() != MFGlobals::hashsize) throw BadBase{};
  if (UndumpInt() != MFGlobals::hashprime) throw BadBase{};
  if (UndumpInt() != MFGlobals::maxinopen) throw BadBase{};
}

void UndumpStrings() {
  g->poolptr = UndumpSize(g->poolsize, "string pool size");
  g->strptr = UndumpSize(g->maxstrings, "max strings");
  // A poolptr below 4 would make the last read below start before the pool.
  if (g->poolptr < 4 || g->strptr < 256) throw BadBase{};
  DoUndump(g->strstart, sizeof(int32_t), size_t(g->strptr + 1));
  for (int32_t k = 0; k <= g->strptr; ++k) {
    if (g->strstart[k] < 0 || g->strstart[k] > g->poolptr) throw BadBase{};
    // Starts must not fall, or a string would have a negative length. Equal starts are fine and
    // mean an empty string.
    if (k > 0 && g->strstart[k] < g->strstart[k - 1]) throw BadBase{};
    g->strref[k] = MFGlobals::maxstrref;
  }
  int32_t k = 0;
  while (k + 4 < g->poolptr) {
    DoUndump(g->strpool + k, 1, 4);
    k += 4;
  }
  DoUndump(g->strpool + g->poolptr - 4, 1, 4);
  // The strings just loaded form the starting stock, and the high-water marks begin at the same
  // place.
  g->initstrptr = g->maxstrptr = g->strptr;
  g->initpoolptr = g->maxpoolptr = g->poolptr;
}

// The free nodes of variable-size memory, in rising order from rover:
// the allocator follows their links both ways and merges each with the
// free nodes that follow it in memory, so each must be linked back to
// its neighbour, and the word after it must start a node that is in use
// or the next free node (at the end of the area, the word at lomemmax).
void CheckFreeNodes(const std::vector<halfword>& free) {
  // Needs all of the variable-size area loaded, because the word after a node can belong to a
  // later piece. The index wraps, so a lone node must be linked to itself both ways.
  for (size_t k = 0; k < free.size(); ++k) {
    halfword q = free[k];
    halfword r = free[(k + 1) % free.size()];
    halfword next = q + MFMemory::nodesize(q);
    if (MFMemory::rlink(q) != r || MFMemory::llink(r) != q) throw BadBase{};
    if (MFMemory::isempty(next) && next != r) throw BadBase{};
  }
  if (MFMemory::isempty(g->lomemmax)) throw BadBase{};
}

void UndumpMemory() {
  g->lomemmax = UndumpChecked(kLeastLoMemMax, g->memtop - 3);
  g->rover = UndumpChecked(MFMemory::lomemstatmax + 1, g->lomemmax);
  halfword p = 0, q = g->rover;
  std::vector<halfword> free;
  do {
    UndumpWords(p, q + 1);
    // Added in 64 bits, since a size taken from the file could overflow a halfword sum before it
    // is compared.
    int64_t next = int64_t(q) + MFMemory::nodesize(q);
    halfword r = MFMemory::rlink(q);
    if (!MFMemory::isempty(q) || MFMemory::nodesize(q) < 2 || next > g->lomemmax) throw BadBase{};
    // A next node must lie at or beyond the end of this one, with both header words inside the
    // area. Links therefore rise until they return to rover, which makes the loop end and keeps
    // the next UndumpWords in bounds.
    if (r != g->rover && (r <= q || r < next || r + 1 > g->lomemmax)) throw BadBase{};
    free.push_back(q);
    p = halfword(next);
    q = r;
  } while (q != g->rover);
  UndumpWords(p, g->lomemmax);
  CheckFreeNodes(free);
  g->himemmin = UndumpChecked(g->lomemmax + 1, g->memtop - 2);
  g->avail = UndumpChecked(null, g->memtop);
  g->memend = g->memtop;
  UndumpWords(g->himemmin, g->memend);
  g->varused = UndumpInt();
  g->dynused = UndumpInt();
}

void UndumpHash() {
  g->hashused = UndumpChecked(1, MFHash::frozeninaccessible);
  halfword p = 0;
  do {
    // The lower bound p + 1 makes the indices strictly rising, so no entry is loaded twice and the
    // loop must reach hashused or fail.
    p = UndumpChecked(p + 1, g->hashused);
    UndumpHH(g->hash[size_t(p)], true);
    UndumpHH(g->eqtb[size_t(p)], false);
  } while (p != g->hashused);
  for (p = g->hashused + 1; p <= MFGlobals::hashtop; ++p) {
    UndumpHH(g->hash[size_t(p)], true);
    UndumpHH(g->eqtb[size_t(p)], false);
  }
  g->stcount = UndumpInt();
}

void UndumpTheRest() {
  g->intptr = UndumpChecked(kInternalCount, MFGlobals::maxinternal);
  for (int32_t k = 1; k <= g->intptr; ++k) {
    g->internal[size_t(k)] = UndumpInt();
    g->intname[size_t(k)] = UndumpChecked(0, g->strptr);
  }
  g->startsym = UndumpChecked(0, MFHash::frozeninaccessible);
  g->interaction = UndumpChecked(MFGlobals::batchmode, MFGlobals::errorstopmode);
  g->baseident = UndumpChecked(0, g->strptr);
  g->bgloc = UndumpChecked(1, MFGlobals::hashtop);
  g->egloc = UndumpChecked(1, MFGlobals::hashtop);
  g->serialno = UndumpInt();
  // The eight bytes of the sum still follow, so a good file has not hit its end here.
  if (UndumpInt() != kBaseEnd || std::feof(MFFiles::basefile)) throw BadBase{};
}

// The saved fields are copied out before freenode, which overwrites the links and size in both
// words of the node.
void PopConditionAtEnd() {
  halfword p = g->condptr;
  g->ifline = g->mem[p + 1].cint;
  g->curif = MFMemory::nametype(p);
  g->condptr = link(p);
  MFMemory::freenode(p, kIfNodeSize);
}

// The first line is read; the run starts at its beginning.
void StartInput() {
  // finalcleanup takes a jobname of 0 to mean that the log file has still to be opened.
  g->jobname = 0;
  g->logopened = false;
  g->outputfilename = 0;
  g->inputptr = g->maxinstack = g->inopen = g->openparens = g->maxbufstack = 0;
  g->paramptr = g->maxparamstack = 0;
  g->first = 1;
  g->curinput = {0, 1, 0, 0, 0};
  g->line = 0;
  g->forceeof = false;
}

}  // namespace

// The tests are independent, not a chain, so a later failure replaces the number of an earlier
// one. The default line widths pass the first: 50 is at most 79 - 15 = 64.
int32_t checkconstants() {
  int32_t bad = 0;
  if (g->halferrorline < 30 || g->halferrorline > g->errorline - 15) bad = 1;
  if (g->maxprintline < 60) bad = 2;
  if (g->gfbufsize % 8 != 0) bad = 3;
  // inittab puts lomemmax at 1023 and the static top words at memtop - 2, so 1100 keeps the two
  // regions apart.
  if (g->memtop < 1100) bad = 4;
  if (g->ligtablesize < 255 || g->ligtablesize > 32510) bad = 7;
  if (g->memmax != g->memtop) bad = 10;
  if (g->memmax >= MFGlobals::maxhalfword) bad = 14;
  if (g->maxstrings > MFGlobals::maxhalfword) bad = 15;
  if (g->bufsize > MFGlobals::maxhalfword) bad = 16;
  return bad;
}

// Used by settables, and again by mainbody before a base replaces tables that are already filled.
// In INI mode inittab must come afterwards, since this sets baseident to 0 and inittab gives it a
// value.
void initialize() {
  g->interaction = MFGlobals::errorstopmode;
  g->deletionsallowed = true;
  g->errorcount = 0;
  g->helpptr = 0;
  g->useerrhelp = false;
  g->errhelp = 0;
  g->interrupt = 0;
  g->OKtointerrupt = true;
  g->aritherror = false;
  g->fixneeded = false;
  g->watchcoefs = true;
  MFArith::inittables();
  for (int32_t k = 1; k <= kInternalCount; ++k) g->internal[size_t(k)] = 0;
  // Has to follow the loop that zeroes the internals. Minus one stands for no boundary character,
  // while 0 would be a character code.
  g->internal[kBoundaryChar] = -MFArith::unity;
  MFTFM::inittfm();
  MFGF::initgfbuffer();
  g->intptr = kInternalCount;
  MFHash::inithash();
  g->saveptr = null;
  g->condptr = null;
  g->iflimit = T::normal;
  g->curif = 0;
  g->ifline = 0;
  g->loopptr = null;
  g->curexp = 0;
  g->varflag = 0;
  g->startsym = 0;
  g->longhelpseen = false;
  g->baseident = 0;
  g->editnamestart = 0;
}

// On success loc stands after the base name, or where it was when no name was given. A named base
// that cannot be opened falls back to the default with a message.
bool openbasefile() {
  int32_t j = T::loc();
  if (g->buffer[T::loc()] == '&') {
    ++T::loc();
    j = T::loc();
    // A space placed after the line guarantees that the scan for the end of the name stops.
    g->buffer[g->last] = ' ';
    while (g->buffer[j] != ' ') ++j;
    MFNames::packbufferedname(0, T::loc(), j - 1);
    if (MFFiles::open_input(MFFiles::basefile, MFFiles::kBaseType, "r")) {
      T::loc() = j;
      return true;
    }
    MFHost::Msg("Sorry, I can't find the base `%s'; will try `%s'.\n", MFFiles::nameoffile + 1,
                MFHost::MFbasedefault + 1);
  }
  // The buffer range 1..0 is empty, so no part of the name comes from the first line.
  MFNames::packbufferedname(MFHost::basedefaultlength - 5, 1, 0);
  if (!MFFiles::open_input(MFFiles::basefile, MFFiles::kBaseType, "r")) {
    MFHost::Msg("I can't find the default base file `%s'!\n", MFHost::MFbasedefault + 1);
    return false;
  }
  T::loc() = j;
  return true;
}

uint64_t basesum(const uint8_t* bytes, size_t n) { return AddToSum(kSumStart, bytes, n); }

// The sum is checked before a table is touched. Sizes and strings come before memory and hash
// because later range checks use memtop and strptr, and Sound runs last on the complete tables.
// After false the tables may be half replaced, so the caller must not go on with them.
bool loadbasefile() {
  try {
    if (!BaseSumMatches()) throw BadBase{};
    UndumpConstants();
    UndumpStrings();
    UndumpMemory();
    UndumpHash();
    UndumpTheRest();
    if (!MFBaseCheck::Sound()) throw BadBase{};
    return true;
  } catch (const BadBase&) {
    MFHost::Msg("(Fatal base file error; I'm stymied)\n");
    return false;
  }
}

void storebasefile() {
  // Printing now collects characters in the string pool, and makestring turns them into baseident,
  // ending in year.month.day and a parenthesis. This must happen before DumpStrings, or the base
  // would lack its own identifier.
  g->selector = MFGlobals::newstring;
  print(S::preloadedbase);
  print(g->jobname);
  MFPrint::printchar(' ');
  MFPrint::printint(RoundUnscaled(g->internal[kInternalYear]));
  MFPrint::printchar('.');
  MFPrint::printint(RoundUnscaled(g->internal[kInternalMonth]));
  MFPrint::printchar('.');
  MFPrint::printint(RoundUnscaled(g->internal[kInternalDay]));
  MFPrint::printchar(')');
  g->selector = g->interaction == MFGlobals::batchmode ? MFGlobals::logonly : MFGlobals::termandlog;
  MFStrings::strroom(1);
  g->baseident = MFStrings::makestring();
  g->strref[g->baseident] = MFGlobals::maxstrref;
  MFNames::packjobname(S::basesuffix);
  while (!MFFiles::open_output(MFFiles::basefile, "wb"))
    MFNames::promptfilename(S::basefilename, S::basesuffix);
  MFPrint::printnl(S::beginningtodump);
  MFGlobals::strnumber basename = MFNames::makenamestring();
  MFPrint::slowprint(basename);
  // Drops the file name if it is the newest string, so that it does not end up in the dumped pool.
  if (basename == g->strptr - 1) MFStrings::flushstring(basename);
  MFPrint::printnl(S::empty);
  MFPrint::slowprint(g->baseident);
  dumpSum = kSumStart;
  DumpConstants();
  DumpStrings();
  DumpMemory();
  DumpHash();
  DumpTheRest();
  // Copied first, because writing the sum through DoDump changes dumpSum.
  const uint64_t sum = dumpSum;
  DoDump(&sum, sizeof sum, 1);
  // Buffered bytes may reach the disk as late as the close, so a failure there counts as a failed
  // write.
  if (MFFiles::aclose(MFFiles::basefile) != 0) MFGF::outputfailed();
}

void finalcleanup() {
  // Saved before the unwinding below, which could change curmod; the value 1 asks for a base to be
  // stored.
  int32_t c = g->curmod;
  if (g->jobname == 0) MFNames::openlogfile();
  // Leaves the open levels innermost first, files and token lists each by their own routine.
  while (g->inputptr > 0) {
    if (T::filestate()) T::endfilereading();
    else T::endtokenlist();
  }
  while (g->loopptr != null) MFMacros::stopiteration();
  while (g->openparens > 0) {
    print(S::closeparen);
    --g->openparens;
  }
  while (g->condptr != null) {
    MFPrint::printnl(S::endoccurred);
    T::printcmdmod(C::fiorelse, g->curif);
    if (g->ifline != 0) {
      print(S::online);
      MFPrint::printint(g->ifline);
    }
    print(S::wasincomplete);
    PopConditionAtEnd();
  }
  if (g->history != MFGlobals::spotless &&
      (g->history == MFGlobals::warningissued || g->interaction < MFGlobals::errorstopmode) &&
      g->selector == MFGlobals::termandlog) {
    // The hint to see the transcript goes to the terminal alone; the selector is put back for the
    // closing messages.
    g->selector = MFGlobals::termonly;
    MFPrint::printnl(S::seetranscript);
    g->selector = MFGlobals::termandlog;
  }
  if (c == 1) {
    if (MFHost::iniversion) storebasefile();
    else MFPrint::printnl(S::dumponlyini);
  }
}

void settables() {
  ReadBoundVariables();
  // INI mode needs mem at once for inittab. Otherwise UndumpConstants allocates it when the size
  // in the base is known.
  g->gfbuf = MFHost::xalloc<uint8_t>(uint32_t(g->gfbufsize + 1));
  if (MFHost::iniversion)
    g->mem = MFHost::xalloc<MFGlobals::memoryword>(uint32_t(g->memtop + 1));
  g->history = MFGlobals::fatalerrorstop;
  if (g->readyalready != kReady) {
    if (int32_t bad = checkconstants()) {
      MFHost::Msg("%s%s%ld\n", "Ouch---my internal constants have been clobbered!", "---case ",
                  long(bad));
      g->readyalready = 0;
      MFHost::uexit(1);
    }
    initialize();
    if (MFHost::iniversion) {
      if (!MFStrings::getstringsstarted()) {
        g->readyalready = 0;
        MFHost::uexit(1);
      }
      MFMemory::inittab();
      MFHash::initprim();
      g->initstrptr = g->maxstrptr = g->strptr;
      g->initpoolptr = g->maxpoolptr = g->poolptr;
      MFPrint::fixdateandtime();
    }
    g->readyalready = kReady;
  }
}

void mainbody() {
  settables();
  g->selector = MFGlobals::termonly;
  g->tally = g->termoffset = g->fileoffset = 0;
  TermIO::WriteString(kBanner);
  // The banner bypasses the print routines, which would have counted its columns.
  g->termoffset = int32_t(std::char_traits<char>::length(kBanner));
  if (g->baseident > 0) MFPrint::slowprint(g->baseident);
  MFPrint::println();
  StartInput();
  MFPrint::initterminal();
  T::limit() = g->last;
  g->first = g->last + 1;
  g->scannerstatus = T::normal;
  // A baseident of 0 means the tables hold no base and no INI tables; an ampersand asks for
  // another base even when they do.
  if (g->baseident == 0 || g->buffer[T::loc()] == '&') {
    if (g->baseident != 0) initialize();
    if (!openbasefile()) {
      g->readyalready = 0;
      MFHost::uexit(1);
    }
    bool loaded = loadbasefile();
    MFFiles::aclose(MFFiles::basefile);
    if (!loaded) {
      g->readyalready = 0;
      MFHost::uexit(1);
    }
    while (T::loc() < T::limit() && g->buffer[T::loc()] == ' ') ++T::loc();
  }
  // A percent sign at limit ends the line as a comment would, so scanning stops there without a
  // length test.
  g->buffer[T::limit()] = '%';
  MFPrint::fixdateandtime();
  // Needs the clock values set just above. At noon on the 5th the seed is 720 + 5 * 65536 =
  // 328400.
  MFArith::initrandoms(g->internal[kInternalTime] / MFArith::unity + g->internal[kInternalDay]);
  // Chosen again here, because loading a base may have changed the interaction mode.
  g->selector = g->interaction == MFGlobals::batchmode ? MFGlobals::noprint : MFGlobals::termonly;
  if (T::loc() < T::limit() && g->buffer[T::loc()] != '\\') MFNames::startinput();
  g->history = MFGlobals::spotless;
  // The symbol saved in startsym is pushed back, so it is read ahead of the rest of the input.
  if (g->startsym > 0) {
    g->cursym = g->startsym;
    T::backinput();
  }
  MFStatements::maincontrol();
  finalcleanup();
  MFTFM::closefilesandterminate();
  g->readyalready = 0;
  if (g->history >= MFGlobals::errormessageissued) MFHost::uexit(1);
}

}  // namespace MFMain
