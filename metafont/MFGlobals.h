// The state of one METAFONT run: the engine's sizes, its arrays, and the
// scalar variables of every part of the engine. RunMF makes one `Globals`
// (all zero: a fresh run), points `g` at it, and deletes it before it
// returns; between runs `g` is nullptr. The arrays are counted blocks
// (MFHost::xmalloc) that RunMF frees.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace MFGlobals {

// Numbers of the engine (all in 32-bit two's complement).
using scaled = int32_t;    // 16 fraction bits
using fraction = int32_t;  // 28 fraction bits
using angle = int32_t;     // degrees times 2^20
using halfword = int32_t;
using quarterword = uint16_t;
using strnumber = int32_t;
using poolpointer = int32_t;

// A memory word: bytes 0-3 hold `rh` (the link, or a whole integer or
// scaled value), bytes 4-7 `lh` (the info field), whose two 16-bit halves
// are `b0` (the type) and `b1` (the name type). Base files store words
// byte for byte.
union memoryword {
  struct {
    halfword rh;
    halfword lh;
  } hh;
  struct {
    halfword rh;
    quarterword b0;
    quarterword b1;
  } qq;
  int32_t cint;
  scaled sc;
};
static_assert(sizeof(memoryword) == 8);

// A pair of halfwords: hash entries (rh text, lh next) and eqtb entries
// (rh equiv, lh eq type).
struct twohalves {
  halfword rh;
  halfword lh;
};

// One lig/kern instruction of the TFM output.
struct fourquarters {
  uint8_t b0, b1, b2, b3;
};

// A level of the input stack.
struct instaterecord {
  quarterword index;
  halfword start;
  halfword loc;
  halfword limit;
  halfword name;
};

// Fixed sizes of the engine.
constexpr halfword maxhalfword = 268435455;
constexpr int32_t hashbase = 257;
constexpr int32_t hashsize = 9500;
constexpr int32_t hashprime = 7919;
constexpr int32_t hashend = hashbase + hashsize - 1;  // 9756
constexpr int32_t hashtop = 9769;
constexpr int32_t maxinternal = 300;
constexpr int32_t maxstrref = 127;
constexpr int32_t maxinopen = 15;  // input files open at once (slots 1..15)

// Run histories.
constexpr int32_t spotless = 0;
constexpr int32_t warningissued = 1;
constexpr int32_t errormessageissued = 2;
constexpr int32_t fatalerrorstop = 3;

// Interaction modes.
constexpr int32_t batchmode = 0;
constexpr int32_t nonstopmode = 1;
constexpr int32_t scrollmode = 2;
constexpr int32_t errorstopmode = 3;

// Selector settings.
constexpr int32_t noprint = 0;
constexpr int32_t termonly = 1;
constexpr int32_t logonly = 2;
constexpr int32_t termandlog = 3;
constexpr int32_t pseudo = 4;
constexpr int32_t newstring = 5;

struct Globals {
  // Sizes from the configuration.
  int32_t stringvacancies, bufsize, maxstrings, poolsize, movesize, stacksize, maxwiggle,
      pathsize, maxkerns, ligtablesize, screenwidth, screendepth;
  // Bound variables and the memory bounds.
  int32_t mainmemory, memtop, memmax, errorline, halferrorline, maxprintline, gfbufsize;

  // Arrays made by RunMF (size + 1 elements each).
  uint8_t* buffer;
  poolpointer* strstart;
  uint8_t* strref;
  uint8_t* strpool;
  int32_t* move;
  int32_t* envmove;
  instaterecord* inputstack;
  int32_t *before, *after, *nodetoround;
  int32_t *deltax, *deltay, *delta, *psi, *theta, *uu, *vv, *ww;
  scaled* kern;
  fourquarters* ligkern;
  int32_t* rowtransition;
  // Made by mainbody (INI mode) or the base loader.
  memoryword* mem;
  uint8_t* gfbuf;

  // The input buffer.
  int32_t first, last, maxbufstack;

  // Strings.
  poolpointer poolptr, initpoolptr, maxpoolptr;
  strnumber strptr, initstrptr, maxstrptr;

  // Dynamic memory.
  halfword lomemmax, himemmin, memend, rover, avail;
  int32_t varused, dynused;

  // The hash table and the equivalents (indices 1..hashtop).
  std::array<twohalves, hashtop + 1> hash;
  std::array<twohalves, hashtop + 1> eqtb;
  halfword hashused;
  int32_t stcount;
  halfword cursym;
  halfword bgloc, egloc;  // the begingroup and endgroup symbols

  // Internal quantities.
  std::array<scaled, maxinternal + 1> internal;
  std::array<strnumber, maxinternal + 1> intname;
  int32_t intptr;

  // Arithmetic.
  bool aritherror;
  std::array<int32_t, 31> twotothe;
  std::array<int32_t, 29> speclog;
  std::array<angle, 27> specatan;
  std::array<fraction, 55> randoms;
  int32_t jrandom;
  fraction nsin, ncos;
  std::array<uint8_t, 23> dig;

  // Printing and errors.
  int32_t selector, tally, termoffset, fileoffset, history, interaction, errorcount;
  int32_t oldsetting;
  std::array<strnumber, 6> helpline;
  int32_t helpptr;

  // Start-up.
  int32_t readyalready;
  strnumber baseident;
  int32_t serialno;

  // ---- Font metric tables and the TFM writer ----
  std::array<bool, 256> charexists;
  std::array<scaled, 256> tfmwidth, tfmheight, tfmdepth, tfmitalcorr;
  std::array<scaled, 256> gfdx, gfdy;
  std::array<uint8_t, 256> chartag;       // 0 none, 1 lig/kern, 2 list, 3 extensible
  std::array<int32_t, 256> charremainder;
  std::array<int32_t, 256> skiptable;     // ligtablesize: no pending skip
  int32_t nl, nk, ne, np;                 // entries of ligkern, kern, exten, param
  std::array<fourquarters, 256> exten;
  std::array<scaled, 51> param;           // 1..50
  std::array<int32_t, 101> headerbyte;    // 1..100, -1 when not set
  std::array<int32_t, 257> labelloc;      // 0..labelptr
  std::array<int32_t, 257> labelchar;     // 1..labelptr
  int32_t labelptr;
  int32_t bc, ec;
  int32_t bchlabel;
  bool lkstarted;
  std::array<halfword, 5> dimenhead;      // 1..4
  scaled perturbation;
  int32_t excess;
  int32_t tfmchanged;
  scaled maxtfmdimen;
  int32_t nw, nh, nd, ni;
  strnumber metricfilename;

  // ---- The GF writer ----
  int32_t halfbuf, gflimit, gfptr, gfoffset;
  strnumber outputfilename, gfext;
  std::array<int32_t, 256> charptr;
  int32_t gfprevptr, bocc, bocp;
  int32_t gfminm, gfmaxm, gfminn, gfmaxn;
  int32_t totalchars;

  // ---- Read by the end of a run: the job's names (set by the file-name
  // code) and the stack maxima (raised by the scanner and the rounding) ----
  strnumber jobname, logname;
  bool logopened;
  // The name of the first input file as the program was given it, when
  // it holds a blank that would otherwise end the name; taken whole by
  // the first \input of the first line.
  std::string givenname;
  int32_t maxinstack, maxroundingptr, maxparamstack;

  // --- Geometry: equations, paths, pens, pictures and the online display ---
  // The current expression (type code and value) and the point results of
  // the coordinate transformations.
  int32_t curtype;
  int32_t curexp;
  scaled curx, cury;
  // The line number shown by diagnostics.
  int32_t line;
  // Dependency lists.
  halfword depfinal;
  bool fixneeded, watchcoefs;
  // The choice of control points: sine and cosine of the angles leaving
  // and entering a segment; the last knot of a reversed copy.
  fraction st, ct, sf, cf;
  halfword pathtail;
  // Bisection (moves and intersections) and the moves array's index.
  std::array<int32_t, 1501> bisectstack;
  int32_t bisectptr, moveptr;
  // Intersection times.
  int32_t curt, curtt, timetogo, maxt, apprt, apprtt, delx, dely, tol, threel, uv, xy;
  uint8_t tolstep;
  // Pens and the statement that adds to a picture.
  halfword curpen;
  int32_t curpathtype;
  // Pictures: the structure worked on, the weight of new edges, tracing.
  halfword curedges;
  int32_t curwt, tracex, tracey, traceyy;
  // Octants and cycle specs.
  int32_t octant;
  halfword curspec;
  int32_t turningnumber;
  bool revturns;
  scaled maxallowed;
  int32_t m0, n0, d0, m1, n1, d1;
  // Autorounding.
  int32_t curroundingptr;
  scaled curgran;
  // Windows of the online display and the chosen display device.
  std::array<bool, 16> windowopen;
  std::array<int32_t, 16> leftcol, rightcol, toprow, botrow, mwindow, nwindow, windowtime;
  bool screenstarted, screenOK;
  int32_t mfwp;

  // ---- Printing, errors, the input stack, the scanner, macros and file
  // ---- names (the engine's front end).
  std::array<uint8_t, 256> trickbuf;  // errorline (at most 255) + 1
  int32_t trickcount, firstcount;
  bool deletionsallowed, useerrhelp, OKtointerrupt;
  strnumber errhelp;
  int32_t interrupt;
  // The nesting of the scanners and of expansion, and the machine stack's
  // address where the run began (MFPrint::DepthGuard).
  int32_t scandepth;
  uintptr_t stackbase;
  int32_t editnamestart, editnamelength, editline;
  // The input stack.
  instaterecord curinput;
  int32_t inputptr, inopen, openparens, fileptr;
  std::array<int32_t, maxinopen + 1> linestack;
  bool forceeof;
  std::array<halfword, 150> paramstack;
  int32_t paramptr;
  int32_t scannerstatus;
  halfword warninginfo;
  int32_t curcmd;
  int32_t curmod;
  // Conditionals and loops.
  halfword condptr, loopptr;
  int32_t iflimit, curif, ifline;
  // File names, the job and the log.
  strnumber curname, curarea, curext;
  poolpointer areadelimiter, extdelimiter;
  // The neighbours of the current expression.
  halfword varflag, startsym, saveptr;
  bool longhelpseen;
  // ---- end of the front-end block.
};

// The active run's state; nullptr between runs.
extern Globals* g;

}  // namespace MFGlobals
