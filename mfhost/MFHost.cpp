/*
 * Frames each tool run: RunTool installs the argument vector, clears the byte count, runs setup
 * and the main operation under Guarded, then closes files and frees blocks, after success and
 * after uexit alike. uexit throws UExit and Guarded turns that throw into false, so code deep
 * inside a tool can end the run from any depth. The allocator keeps each block's size in a header
 * in front of the caller's bytes, which lets xfree and xrealloc keep totalbytes exact for the leak
 * check at the end. This state is global, so one run must finish before the next begins.
 */
#include "mfhost/MFHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mfhost/MFFiles.h"
#include "support/TermIO.h"

namespace MFHost {

int32_t argc = 0;
char** argv = nullptr;
uint32_t totalbytes = 0;
char kxstr[kMsgSize];

int optind = 0;
int opterr = 1;
int optopt = '?';
const char* optarg = nullptr;

int32_t iniversion = 0;
char* MFbasedefault = nullptr;
int32_t basedefaultlength = 0;
char* typname = nullptr;

int32_t gfpkmaxrow = 0;
int32_t* row = nullptr;
GFtoDVIArrays gd{};

namespace {

// Every counted block carries its size in front of the caller's bytes.
struct alignas(16) BlockHeader {
  // The caller's byte count, without the header. The struct's alignment makes the header 16 bytes
  // long, so the pointer handed out is as well aligned as the raw block, up to 16.
  uint32_t size;
};
constexpr size_t kHeader = sizeof(BlockHeader);

// Allocations left until the forced failure; 0 means off. From 3, two calls of InjectedFailure
// return false (3 to 2, 2 to 1) and the third returns true, leaving 0, so the failure happens
// once.
int32_t failCountdown = 0;

// The parser's end: the index of the first argument that is not an
// option, after the arguments were put in order on the first call.
int endOfOptions = 1;

// Works only on pointers that came from RawAlloc or xrealloc; in front of any other address there
// is no header to find.
BlockHeader* HeaderOf(const void* block) {
  return reinterpret_cast<BlockHeader*>(static_cast<char*>(const_cast<void*>(block)) - kHeader);
}

bool InjectedFailure() {
  if (failCountdown <= 0) return false;
  return --failCountdown == 0;
}

void* RawAlloc(uint32_t bytes) {
  if (InjectedFailure()) return nullptr;
  // calloc supplies the zero fill that xalloc relies on.
  void* raw = std::calloc(1, kHeader + bytes);
  if (!raw) return nullptr;
  static_cast<BlockHeader*>(raw)->size = bytes;
  return static_cast<char*>(raw) + kHeader;
}

// A lone "-" and an empty string both count as ordinary arguments.
bool IsOption(const char* s) { return s[0] == '-' && s[1] != '\0'; }

void Complain(const char* format, const char* prog, const char* dashes, const char* name) {
  if (opterr) Msg(format, prog, dashes, name);
}

// The option whose name begins with the `len` characters of `name`: an
// exact match wins, a prefix must be unique. -1 unknown, -2 ambiguous.
int FindOption(const LongOption* options, const char* name, size_t len) {
  int found = -1;
  bool ambiguous = false;
  for (int i = 0; options[i].name; ++i) {
    if (std::strncmp(options[i].name, name, len) != 0) continue;
    // With the options "scale" and "skip", "sc" finds "scale" and "s" gives -2. The scan goes on
    // after a first prefix match because an exact name may still follow and has to win.
    if (std::strlen(options[i].name) == len) return i;
    if (found < 0) found = i;
    else ambiguous = true;
  }
  return ambiguous ? -2 : found;
}

// Reorders the vector: the options (each with the argument it takes from
// the next element) first, then a "--" when one was given, then every
// other argument, each group in its order. Gives the index just past the
// options.
int PutOptionsFirst(int count, char** vector, const LongOption* options) {
  // If x requires an argument, "tool in -x 5 out" becomes "tool -x 5 in out" and the result is 3.
  // Only the pointers are moved, and vector[0] keeps its place.
  std::vector<char*> opts, rest;
  char* dashdash = nullptr;
  int i = 1;
  for (; i < count; ++i) {
    char* a = vector[i];
    if (std::strcmp(a, "--") == 0) {
      dashdash = a;
      ++i;
      break;
    }
    if (!IsOption(a)) {
      rest.push_back(a);
      continue;
    }
    opts.push_back(a);
    const char* name = a + (a[1] == '-' ? 2 : 1);
    const char* eq = std::strchr(name, '=');
    int k = FindOption(options, name, eq ? size_t(eq - name) : std::strlen(name));
    // The next word travels with its option even when it starts with a dash, so it is not looked
    // up as an option itself. Without this the two would be separated by the sort.
    if (k >= 0 && !eq && options[k].hasarg == requiredargument && i + 1 < count)
      opts.push_back(vector[++i]);
  }
  for (; i < count; ++i) rest.push_back(vector[i]);
  int n = 1;
  for (char* a : opts) vector[n++] = a;
  int end = n;
  if (dashdash) vector[n++] = dashdash;
  for (char* a : rest) vector[n++] = a;
  return end;
}

}  // namespace

void Msg(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // Longer messages are cut to fit kxstr. The buffer is also the target, so kxstr must not be
  // passed as one of the arguments.
  std::vsnprintf(kxstr, sizeof kxstr, format, ap);
  va_end(ap);
  TermIO::WriteStrPtr(kxstr);
}

void uexit(int32_t code) { throw UExit{code}; }

void* xmalloc(uint32_t bytes) {
  void* block = RawAlloc(bytes);
  if (!block) {
    Msg("\nNot enough memory to allocate %u bytes.\n", bytes);
    uexit(1);
  }
  totalbytes += bytes;
  return block;
}

void xfree(void* block) {
  if (!block) {
    Msg("\nBug in xfree: pointer is NULL.\n");
    uexit(1);
  }
  // The size has to be read before free, since it lies inside the block.
  totalbytes -= HeaderOf(block)->size;
  std::free(HeaderOf(block));
}

void* xrealloc(void* block, uint32_t bytes) {
  if (!block) return xmalloc(bytes);
  uint32_t old = HeaderOf(block)->size;
  // realloc carries the header along with the caller's bytes. When it fails, the old block stays
  // allocated and counted, because uexit leaves before totalbytes changes.
  void* raw = InjectedFailure() ? nullptr : std::realloc(HeaderOf(block), kHeader + bytes);
  if (!raw) {
    Msg("\nCould not reallocate %u bytes.\n", bytes);
    uexit(1);
  }
  static_cast<BlockHeader*>(raw)->size = bytes;
  char* grown = static_cast<char*>(raw) + kHeader;
  if (bytes > old) std::memset(grown + old, 0, bytes - old);
  // Shrinking works through unsigned wraparound: from 100 to 40 bytes the difference wraps, and
  // adding it lowers totalbytes by 60.
  totalbytes += bytes - old;
  return grown;
}

uint32_t blocksize(const void* block) { return block ? HeaderOf(block)->size : 0; }

void check_totalbytes() {
  if (totalbytes != 0) Msg("\nBug: memory leak of %u bytes!\n", totalbytes);
}

void FailAllocationAfter(int32_t n) { failCountdown = n > 0 ? n : 0; }

const char* cmdline(int32_t index) {
  if (index >= argc || index < 0) {
    Msg("Oops; not enough arguments.\n");
    uexit(1);
  }
  return argv[index];
}

void ResetOptionParser() {
  optind = 0;
  opterr = 1;
  optopt = '?';
  optarg = nullptr;
}

int getoptlongonly(int count, char** vector, const LongOption* options, int* longindex) {
  optarg = nullptr;
  // optind 0 marks a new parse. A caller with another vector must go through ResetOptionParser
  // first, or endOfOptions still describes the old one.
  if (optind == 0) {
    endOfOptions = PutOptionsFirst(count, vector, options);
    optind = 1;
  }
  // Calling again after the end gives the same answer: optind goes back to endOfOptions before the
  // "--" is stepped over once more.
  if (optind >= endOfOptions) {
    optind = endOfOptions;
    if (optind < count && std::strcmp(vector[optind], "--") == 0) ++optind;
    return -1;
  }
  const char* arg = vector[optind++];
  const char* dashes = arg[1] == '-' ? "--" : "-";
  const char* name = arg + std::strlen(dashes);
  const char* eq = std::strchr(name, '=');
  size_t len = eq ? size_t(eq - name) : std::strlen(name);
  std::string given(name, len);
  const char* prog = count > 0 ? vector[0] : "";
  int found = FindOption(options, name, len);
  if (found == -2) {
    Complain("%s: option `%s%s' is ambiguous\n", prog, dashes, given.c_str());
    optopt = 0;
    return '?';
  }
  if (found < 0) {
    Complain("%s: unrecognized option `%s%s'\n", prog, dashes, given.c_str());
    optopt = 0;
    return '?';
  }
  const LongOption& o = options[found];
  if (eq) {
    if (o.hasarg == noargument) {
      Complain("%s: option `%s%s' doesn't allow an argument\n", prog, dashes, o.name);
      optopt = o.val;
      return '?';
    }
    optarg = eq + 1;
  } else if (o.hasarg == requiredargument) {
    // The bound is endOfOptions, not count, so an option never takes the "--" or a plain argument
    // behind it as its value.
    if (optind >= endOfOptions) {
      Complain("%s: option `%s%s' requires an argument\n", prog, dashes, o.name);
      optopt = o.val;
      return '?';
    }
    optarg = vector[optind++];
  }
  if (longindex) *longindex = found;
  if (o.flag) {
    *o.flag = o.val;
    return 0;
  }
  return o.val;
}

bool Guarded(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const UExit&) {
    return false;
  }
}

void RunTool(int32_t count, char** vector, int32_t& result, const std::function<void()>& setup,
             const std::function<void()>& mainop, const std::function<void()>& cleanup) {
  argc = count;
  argv = vector;
  totalbytes = 0;
  ResetOptionParser();
  // Failure is assumed until both setup and mainop have returned; a uexit from either leaves the 1
  // in place.
  result = 1;
  if (Guarded([&] {
        setup();
        mainop();
      }))
    result = 0;
  // The report of a file with errors that end the run is still its
  // listing: it is kept, when it was written whole.
  if (MFFiles::typfile) MFFiles::aclose(MFFiles::typfile);
  MFFiles::CloseToolFiles();
  // Blocks must be released before check_totalbytes, so that what is still counted there is a real
  // leak.
  cleanup();
  xrelease(typname);
  check_totalbytes();
}

namespace {

// GFtype and PKtype: a banner and the input's name before, the report's
// name after a successful run.
void RunLister(int32_t count, char** vector, int32_t& result, const char* banner,
               MainProc mainop) {
  RunTool(
      count, vector, result,
      [&] {
        Msg("%s", banner);
        // The last argument is taken as the input's name.
        Msg("Input file: %s\n", count > 0 ? vector[count - 1] : "");
      },
      [&] {
        mainop();
        // A report that could not be written whole fails the run; the
        // earlier report stays.
        if (MFFiles::typfile && MFFiles::aclose(MFFiles::typfile) != 0) uexit(1);
        Msg("Output file: %s\n", typname ? typname : "");
      },
      [] {});
}

}  // namespace

void RunGFtype(int32_t count, char** vector, int32_t& result, MainProc maingftype) {
  RunLister(count, vector, result, "This is GFtype, Version 3.1\n", maingftype);
}

void RunPKtype(int32_t count, char** vector, int32_t& result, MainProc mainpktype) {
  RunLister(count, vector, result, "This is PKtype, Version 2.3\n", mainpktype);
}

void RunGFtoPK(int32_t count, char** vector, int32_t& result, MainProc maingftopk) {
  // Cleared first because cleanup also runs when setup fails: if the allocation ends the run,
  // xrelease must meet a null pointer and not one from an earlier run.
  row = nullptr;
  RunTool(
      count, vector, result,
      [] {
        gfpkmaxrow = kGFPKMaxRow;
        // One element more than the limit makes gfpkmaxrow itself a valid index: 100001 elements,
        // 400004 bytes.
        row = xalloc<int32_t>(uint32_t(gfpkmaxrow + 1));
      },
      [&] { maingftopk(); }, [] { xrelease(row); });
}

void RunGFtoDVI(int32_t count, char** vector, int32_t& result, MainProc maingftodvi) {
  // All pointers start null, so when an allocation in setup fails halfway, cleanup frees just
  // those already made.
  gd = GFtoDVIArrays{};
  RunTool(
      count, vector, result,
      [] {
        // As with the other arrays here, the extra element makes the limit itself a valid index,
        // so labels run from 0 to 2000.
        for (int32_t** labels : {&gd.xl, &gd.xr, &gd.yt, &gd.yb, &gd.xx, &gd.yy, &gd.prev,
                                 &gd.next, &gd.info})
          *labels = xalloc<int32_t>(kMaxLabels + 1);
        gd.strpool = xalloc<uint8_t>(kGDPoolSize + 1);
        gd.strstart = xalloc<int32_t>(kGDMaxStrings + 1);
        gd.fontinfo = xalloc<int32_t>(kFontMemSize + 1);
        gd.dvibuf = xalloc<uint8_t>(kDVIBufSize + 1);
        gd.a = xalloc<int16_t>(kWidestRow + 1);
      },
      [&] { maingftodvi(); },
      [] {
        MFFiles::FreeNameOfFile();
        for (int32_t** labels : {&gd.xl, &gd.xr, &gd.yt, &gd.yb, &gd.xx, &gd.yy, &gd.prev,
                                 &gd.next, &gd.info})
          xrelease(*labels);
        xrelease(gd.strpool);
        xrelease(gd.strstart);
        xrelease(gd.fontinfo);
        xrelease(gd.dvibuf);
        xrelease(gd.a);
      });
}

}  // namespace MFHost
