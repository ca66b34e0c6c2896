/*
 * Runs METAFONT once on a fresh set of globals. A new Globals becomes the target of g, then the
 * sizes are read, the arrays allocated, the options parsed and the body called, all under Guarded,
 * so that an early end still passes through the cleanup behind it. The order matters: the arrays
 * take their lengths from the sizes, and topenin starts at the argument index that option parsing
 * leaves in optind. The cleanup works through g, so g is reset last.
 */
#include "metafont/MF.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "metafont/MFGlobals.h"
#include "metafont/MFMain.h"
#include "mfhost/MFConfig.h"
#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"
#include "support/TermIO.h"

namespace MF {

namespace {

using MFGlobals::g;
using MFHost::xalloc;
using MFHost::xrelease;

// The sizes that must be positive for the arrays they size to be usable.
struct SizeKey {
  const char* key;
  int32_t MFGlobals::Globals::*field;
  // When false, a zero or negative value is accepted as it stands.
  bool mustBePositive;
};
const SizeKey kSizes[] = {
    {"string_vacancies", &MFGlobals::Globals::stringvacancies, false},
    {"buf_size", &MFGlobals::Globals::bufsize, true},
    {"max_strings", &MFGlobals::Globals::maxstrings, true},
    {"pool_size", &MFGlobals::Globals::poolsize, true},
    {"move_size", &MFGlobals::Globals::movesize, true},
    {"stack_size", &MFGlobals::Globals::stacksize, true},
    {"max_wiggle", &MFGlobals::Globals::maxwiggle, true},
    {"path_size", &MFGlobals::Globals::pathsize, true},
    {"max_kerns", &MFGlobals::Globals::maxkerns, true},
    {"lig_table_size", &MFGlobals::Globals::ligtablesize, true},
    {"screen_width", &MFGlobals::Globals::screenwidth, true},
    {"screen_depth", &MFGlobals::Globals::screendepth, true},
};

// Runs under Guarded, so a bad size ends the run before an array is made with it. The values are
// all loaded first and then checked in table order, so the message names the first bad entry.
void ReadSizes() {
  for (const SizeKey& s : kSizes) g->*(s.field) = MFConfig::GetLong(s.key);
  for (const SizeKey& s : kSizes)
    if (s.mustBePositive && g->*(s.field) <= 0) {
      MFHost::Msg("Bad config value (%ld) for %s: METAFONT needs a positive size.\n",
                  long(g->*(s.field)), s.key);
      MFHost::uexit(1);
    }
}

// The path arrays, in the order they are made and freed.
int32_t** PathArrays(int k) {
  int32_t** arrays[] = {&g->deltax, &g->deltay, &g->delta, &g->psi,
                        &g->theta,  &g->uu,     &g->vv,    &g->ww};
  return arrays[k];
}
// Must equal the number of entries in the table of PathArrays; both the allocating and the freeing
// loop count by it.
constexpr int kPathArrays = 8;

// Each array gets one element more than its configured size, so the indices 0..size are all valid:
// a buf_size of 500 gives buffer[0] to buffer[500].
void AllocateArrays() {
  g->buffer = xalloc<uint8_t>(uint32_t(g->bufsize + 1));
  g->strstart = xalloc<MFGlobals::poolpointer>(uint32_t(g->maxstrings + 1));
  g->strref = xalloc<uint8_t>(uint32_t(g->maxstrings + 1));
  g->strpool = xalloc<uint8_t>(uint32_t(g->poolsize + 1));
  g->move = xalloc<int32_t>(uint32_t(g->movesize + 1));
  g->envmove = xalloc<int32_t>(uint32_t(g->movesize + 1));
  g->inputstack = xalloc<MFGlobals::instaterecord>(uint32_t(g->stacksize + 1));
  g->before = xalloc<int32_t>(uint32_t(g->maxwiggle + 1));
  g->after = xalloc<int32_t>(uint32_t(g->maxwiggle + 1));
  g->nodetoround = xalloc<int32_t>(uint32_t(g->maxwiggle + 1));
  for (int k = 0; k < kPathArrays; ++k) *PathArrays(k) = xalloc<int32_t>(uint32_t(g->pathsize + 1));
  g->kern = xalloc<MFGlobals::scaled>(uint32_t(g->maxkerns + 1));
  g->ligkern = xalloc<MFGlobals::fourquarters>(uint32_t(g->ligtablesize + 1));
  g->rowtransition = xalloc<int32_t>(uint32_t(g->screenwidth + 1));
}

// Also releases mem and gfbuf, which AllocateArrays does not make. An array added there needs its
// release here, before check_totalbytes runs.
void FreeArrays() {
  xrelease(g->mem);
  xrelease(g->gfbuf);
  xrelease(g->buffer);
  xrelease(g->strstart);
  xrelease(g->strref);
  xrelease(g->strpool);
  xrelease(g->move);
  xrelease(g->envmove);
  xrelease(g->inputstack);
  xrelease(g->before);
  xrelease(g->after);
  xrelease(g->nodetoround);
  for (int k = 0; k < kPathArrays; ++k) xrelease(*PathArrays(k));
  xrelease(g->kern);
  xrelease(g->ligkern);
  xrelease(g->rowtransition);
}

// White space by the character classification, but not a carriage return.
bool TrailingWhite(uint8_t c) { return c != '\r' && std::isspace(c); }

}  // namespace

void RunMFWithBody(int32_t count, char** vector, int32_t& result,
                   const std::function<void()>& body) {
  auto state = std::make_unique<MFGlobals::Globals>();
  g = state.get();
  g->stackbase = uintptr_t(__builtin_frame_address(0));
  // These counters and flags live outside Globals, so a new state does not reset them; without
  // this a second run in the same process would start with the values of the first.
  MFHost::iniversion = 0;
  MFHost::ResetOptionParser();
  MFFiles::tfmtemp = 0;
  MFHost::totalbytes = 0;
  // Failure is assumed until Guarded reports a normal end.
  result = 1;
  bool normal = MFHost::Guarded([&] {
    ReadSizes();
    AllocateArrays();
    MFHost::argc = count;
    MFHost::argv = vector;
    parse_options(count, vector);
    MFHost::MFbasedefault = MFFiles::concat(" plain", ".base");
    // Counts "plain.base", 10 characters, without the blank that leads the string.
    MFHost::basedefaultlength = 10;
    body();
  });
  if (normal) result = 0;
  // From here on the steps run after a normal and an early end alike. Whatever the run still holds
  // must be released before check_totalbytes looks at the count.
  MFFiles::CloseEngineFiles();
  MFFiles::FreeNameOfFile();
  xrelease(MFHost::MFbasedefault);
  MFHost::Msg("\nMemory allocated: %u bytes.\n", MFHost::totalbytes);
  FreeArrays();
  MFHost::check_totalbytes();
  // The state dies with this function, so g must not keep pointing to it.
  g = nullptr;
}

void RunMF(int32_t count, char** vector, int32_t& result) {
  RunMFWithBody(count, vector, result, MFMain::mainbody);
}

void parse_options(int32_t count, char** vector) {
  // Static because the static option table holds its address; it is set back to 0 by hand so that
  // "ini" from an earlier run does not carry over.
  static int iniflag;
  iniflag = 0;
  static const MFHost::LongOption options[] = {{"ini", MFHost::noargument, &iniflag, 1},
                                               {nullptr, 0, nullptr, 0}};
  for (;;) {
    int c = MFHost::getoptlongonly(count, vector, options, nullptr);
    if (c == -1) break;
    if (c == '?') {
      MFHost::Msg("\nBug! Unknown option.\n");
      MFHost::uexit(1);
    }
    if (iniflag) MFHost::iniversion = 1;
  }
}

namespace {

// The argument that names the first input file when it holds a blank, a
// semicolon or a percent sign, each of which would end the name for the
// scanner (a Linux name may hold them all): the last argument, after
// nothing but a base ("&plain"), not starting a command ("\\") and
// without a quote of its own. Such a name is taken whole and shown and
// kept on the first line between double quotes.
std::string GivenName() {
  if (MFHost::optind >= MFHost::argc) return {};
  // An empty argument fails this test too, since its first character is the terminating zero. With
  // "&plain" and "my font" the second is taken; with "\\relax" before it, nothing is.
  for (int32_t i = MFHost::optind; i + 1 < MFHost::argc; ++i)
    if (MFHost::argv[i][0] != '&') return {};
  std::string name = MFHost::argv[MFHost::argc - 1];
  while (!name.empty() && TrailingWhite(uint8_t(name.back()))) name.pop_back();
  // A name without a blank, tab, semicolon or percent sign needs no quoting, so it also gives an
  // empty result and goes into the buffer unchanged.
  if (name.empty() || name[0] == '\\' || name[0] == '&' || name.find('"') != std::string::npos ||
      name.find_first_of(" \t;%") == std::string::npos)
    return {};
  return name;
}

}  // namespace

void topenin() {
  int32_t k = g->first;
  g->buffer[k] = 0;
  g->givenname = GivenName();
  bool any = false;
  for (int32_t i = MFHost::optind; i < MFHost::argc; ++i) {
    std::string arg = MFHost::argv[i];
    // The quotes go into the buffer and onto the terminal, while givenname keeps the bare name.
    if (i + 1 == MFHost::argc && !g->givenname.empty()) arg = '"' + g->givenname + '"';
    int32_t l = int32_t(arg.size());
    // Counts the argument and the blank put after it. With bufsize 500 and k = 490, nine
    // characters still fit and bring k to exactly 500.
    if (k + l + 1 > g->bufsize) {
      MFHost::Msg("\n! The first line is longer than buf_size=%u.\n", unsigned(g->bufsize));
      MFHost::uexit(1);
    }
    std::memcpy(g->buffer + k, arg.data(), size_t(l));
    k += l;
    g->buffer[k++] = ' ';
    if (!any) TermIO::WriteString("**");
    TermIO::WriteString(arg);
    if (i + 1 < MFHost::argc) TermIO::Write(' ');
    else TermIO::WriteLn();
    any = true;
  }
  // Makes the arguments single-use: a later call finds none, clears givenname and leaves an empty
  // line, with last equal to first.
  if (any) MFHost::argc = 0;
  // Drops the blank added after the last argument, along with white space the argument itself
  // ended in, so that last stands just past the final character kept.
  g->last = k;
  while (g->last > g->first && TrailingWhite(g->buffer[g->last - 1])) --g->last;
}

void setupboundvariable(int32_t& variable, const char* key, int32_t deflt) {
  int32_t v = MFConfig::GetLong(key);
  variable = deflt;
  // Zero is refused when the default is positive but accepted when the default is itself 0: a
  // value of 0 with default 0 is stored without a message.
  if (v < 0 || (v == 0 && deflt > 0)) {
    MFHost::Msg("Bad config value (%ld) for %s, keeping %ld.\n", long(v), key, long(deflt));
  } else {
    variable = v;
  }
}

}  // namespace MF
