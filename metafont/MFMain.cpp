#include "metafont/MFMain.h"

#include "metafont/MF.h"
#include "metafont/MFArith.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFHash.h"
#include "metafont/MFHost.h"
#include "metafont/MFMemory.h"
#include "metafont/MFPrint.h"
#include "metafont/MFStrings.h"
#include "metafont/MFGF.h"
#include "metafont/MFTFM.h"
#include <string>

#include "support/TermIO.h"

namespace MFMain {

namespace {

using MFGlobals::g;

constexpr int32_t kReady = 314159;
constexpr int32_t kInternalCount = 41;
constexpr int32_t kBoundaryChar = 41;
constexpr const char* kBanner = "This is METAFONT, Version 2.7182";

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

}  // namespace

int32_t checkconstants() {
  int32_t bad = 0;
  if (g->halferrorline < 30 || g->halferrorline > g->errorline - 15) bad = 1;
  if (g->maxprintline < 60) bad = 2;
  if (g->gfbufsize % 8 != 0) bad = 3;
  if (g->memtop < 1100) bad = 4;
  if (g->ligtablesize < 255 || g->ligtablesize > 32510) bad = 7;
  if (g->memmax != g->memtop) bad = 10;
  if (g->memmax >= MFGlobals::maxhalfword) bad = 14;
  if (g->maxstrings > MFGlobals::maxhalfword) bad = 15;
  if (g->bufsize > MFGlobals::maxhalfword) bad = 16;
  return bad;
}

void initialize() {
  g->interaction = MFGlobals::errorstopmode;
  g->errorcount = 0;
  g->helpptr = 0;
  g->aritherror = false;
  g->fixneeded = false;
  g->watchcoefs = true;
  MFArith::inittables();
  for (int32_t k = 1; k <= kInternalCount; ++k) g->internal[size_t(k)] = 0;
  g->internal[kBoundaryChar] = -MFArith::unity;
  MFTFM::inittfm();
  MFGF::initgfbuffer();
  g->intptr = kInternalCount;
  MFHash::inithash();
  g->baseident = 0;
}

void mainbody() {
  ReadBoundVariables();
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
    }
    g->readyalready = kReady;
  }
  g->selector = MFGlobals::termonly;
  g->tally = g->termoffset = g->fileoffset = 0;
  TermIO::WriteString(kBanner);
  g->termoffset = int32_t(std::char_traits<char>::length(kBanner));
  if (g->baseident > 0) MFPrint::print(g->baseident);
  MFPrint::println();
  g->history = MFGlobals::spotless;
  g->readyalready = 0;
}

}  // namespace MFMain
