// The host layer under METAFONT and the GF and PK tools: the argument
// vector of the active run, the counted allocator with its leak check, the
// run's non-local exit, the long-option parser, and the run entries.
//
// How a tool uses it: its run entry (RunGFtype, RunGFtoPK, ... below, or
// RunTool for a new one) sets argc/argv, zeroes totalbytes, resets the
// option parser and calls the tool's main operation inside the exit
// target. The main operation allocates with xmalloc/xalloc (counted),
// opens files through MFFiles, and leaves on any fatal error or cancel
// with uexit(1). The run entry then closes the files, frees what it
// allocated and reports a leak with check_totalbytes.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <functional>

namespace MFHost {

// The active run's argument count and vector (element 0 names the tool).
// The vector belongs to the caller; it is never freed here.
extern int32_t argc;
extern char** argv;
// Bytes currently held through the counted allocator.
extern uint32_t totalbytes;

// The message buffer: Msg formats into it and writes it to the terminal.
constexpr int kMsgSize = 1024;
extern char kxstr[kMsgSize];
void Msg(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The run's non-local exit. Every exit through it gives the result 1.
struct UExit {
  int32_t code;
};
[[noreturn]] void uexit(int32_t code);

// The counted allocator. xmalloc/xrealloc end the run with a message when
// memory runs out; xfree of nullptr is a bug and ends the run.
void* xmalloc(uint32_t bytes);
void xfree(void* block);
void* xrealloc(void* block, uint32_t bytes);
// The size of a block of the counted allocator.
uint32_t blocksize(const void* block);
void check_totalbytes();

// `count` elements of T from the counted allocator, zero-filled.
template <class T>
T* xalloc(uint32_t count) {
  return static_cast<T*>(xmalloc(uint32_t(count * sizeof(T))));
}
// Frees a block when it is allocated and forgets it.
template <class T>
void xrelease(T*& block) {
  if (block) xfree(block);
  block = nullptr;
}

// Tests: the n-th allocation from now fails as if memory had run out
// (n = 1: the next one); 0 switches this off.
void FailAllocationAfter(int32_t n);

// Element `index` of argv; too few arguments end the run.
const char* cmdline(int32_t index);

// The long-option parser (getopt_long_only semantics: options begin with
// one or two dashes and may be shortened to a unique prefix; arguments that
// are not options are moved behind them; optind stops at the first). Its
// complaints go to the terminal.
struct LongOption {
  const char* name;
  int hasarg;  // noargument, requiredargument
  int* flag;   // when set, *flag := val and the parser returns 0
  int val;
};
constexpr int noargument = 0;
constexpr int requiredargument = 1;
extern int optind;
extern int opterr;
extern int optopt;
extern const char* optarg;
void ResetOptionParser();
// The next option: its val (or 0 when it has a flag), '?' for an unknown,
// ambiguous or malformed option, -1 at the end. `longindex` (may be null)
// gets the option's index in `options` (ended by a null name).
int getoptlongonly(int count, char** vector, const LongOption* options, int* longindex);

// The engine's run-wide flags and names.
extern int32_t iniversion;       // 1: started with "--ini"
extern char* MFbasedefault;      // " plain.base" (counted block)
extern int32_t basedefaultlength;
extern char* typname;            // the report of GFtype or PKtype (counted block)

// Runs `body` inside the run's exit target: true when it returned, false
// when it left through uexit.
bool Guarded(const std::function<void()>& body);

// The frame of a GF or PK tool's run entry: sets argc/argv, zeroes
// totalbytes, resets the parser, runs `setup` then `mainop` guarded
// (result 0 when both return), then `cleanup` on every path, closes the
// tool files of MFFiles that are open and checks for leaks.
void RunTool(int32_t count, char** vector, int32_t& result, const std::function<void()>& setup,
             const std::function<void()>& mainop, const std::function<void()>& cleanup);

// The run entries of the GF and PK tools. Each takes the tool's main
// operation (maingftype, mainpktype, maingftopk, maingftodvi), which the
// tool's own module passes in; the tool module resets its own variables.
using MainProc = void (*)();
void RunGFtype(int32_t count, char** vector, int32_t& result, MainProc maingftype);
void RunPKtype(int32_t count, char** vector, int32_t& result, MainProc mainpktype);
void RunGFtoPK(int32_t count, char** vector, int32_t& result, MainProc maingftopk);
void RunGFtoDVI(int32_t count, char** vector, int32_t& result, MainProc maingftodvi);

// GFtoPK's row counts, made by RunGFtoPK.
constexpr int32_t kGFPKMaxRow = 100000;
extern int32_t gfpkmaxrow;
extern int32_t* row;

// GFtoDVI's fixed sizes and arrays, made by RunGFtoDVI.
constexpr int32_t kMaxLabels = 2000;
constexpr int32_t kGDPoolSize = 10000;
constexpr int32_t kGDMaxStrings = 1100;
constexpr int32_t kFontMemSize = 2000;
constexpr int32_t kDVIBufSize = 800;
constexpr int32_t kWidestRow = 8192;
struct GFtoDVIArrays {
  int32_t *xl, *xr, *yt, *yb, *xx, *yy, *prev, *next, *info;  // labels
  uint8_t* strpool;
  int32_t* strstart;
  int32_t* fontinfo;
  uint8_t* dvibuf;
  int16_t* a;  // the pixel row
};
extern GFtoDVIArrays gd;

}  // namespace MFHost
