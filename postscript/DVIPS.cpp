/*
 * Turns an argument vector into a finished PostScript run, with every setting and intermediate
 * result kept in one State shared by the stages. RunDVIPS owns that State and calls runsteps,
 * which sets defaults, reads the configuration, applies the options, opens the DVI file and hands
 * over to convert. There the pages are prescanned before any output starts, then the sections are
 * written, into one document or one file each. Stages report through error(): a message beginning
 * with "!" throws Failure, which unwinds to RunDVIPS, while other messages are warnings and
 * return. Strings that must outlast their caller are copied into blocks taken from the State's
 * Pool.
 */
#include "postscript/DVIPS.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>
#include <optional>

#include "postscript/DVIInput.h"
#include "postscript/Hypertext.h"
#include "postscript/PSConfig.h"
#include "postscript/PSOutput.h"
#include "postscript/Specials.h"
#include "postscript/Prescan.h"
#include "support/Config.h"
#include "support/TeXUnits.h"
#include "support/TermIO.h"

namespace DVIPS {

// Callbacks for printer output, shared by all runs. Each is tested before it is called; a run that
// wants the printer fails when openprinter is unset or returns false.
Destinations destinations;

namespace {

constexpr int32_t kStringBlock = 100000;
// Leaves the last 200 bytes of a string block beyond maxstring, so the room checks stop short of
// the block's real end.
constexpr int32_t kStringRoom = 99800;
constexpr int32_t kStringRefresh = 50000;
constexpr int32_t kMaxDpi = 10000;
constexpr int32_t kMinDpi = 10;
constexpr int32_t kMaxPageCopies = 1000;
constexpr int32_t kMaxMag = 1000000;
constexpr unsigned char kStdPSFlag = 185;

// Ends the run only because its callers' messages begin with "!"; without that mark error() would
// return and the caller would go on.
void fatal(State& s, const std::string& msg) { error(s, msg.c_str()); }

// A decimal number as "%d" reads it: blanks, a sign, at least one digit.
// Values beyond the 32-bit range count as unreadable.
bool scanint(const char*& p, int32_t& value) {
  while (*p == ' ' || *p == '\t') ++p;
  // p is advanced even when the scan fails, but value is written only on success, so a caller's
  // default survives bad input.
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    // Tested after each digit, so the 64-bit v cannot overflow however long the number is. The
    // sign is applied later, which makes -2147483647 the lowest readable value: -2147483648 is
    // refused.
    if (v > INT32_MAX) return false;
  }
  value = static_cast<int32_t>(negative ? -v : v);
  return true;
}

// Text after the number is ignored, since p is a copy and nobody looks at where the scan stopped:
// "3x" reads as 3.
bool readnumber(const char* p, int32_t& value) { return scanint(p, value); }

// "=" (absolute page), then a page number with an optional ".seq".
bool readpage(const char* p, int32_t& page, int32_t& seq, bool& abs) {
  // abs is set here but never cleared. The -p and -l options both pass s.abspage, so a "=" in
  // either makes both page numbers absolute. For example "=5.2" gives abs true, page 5 and seq 2.
  if (*p == '=') {
    abs = true;
    ++p;
  }
  if (!scanint(p, page)) return false;
  seq = 0;
  if (*p == '.') {
    ++p;
    int32_t sq = 0;
    // A point without a readable number after it is accepted and leaves seq at 0, so "5." means
    // the same as "5".
    if (scanint(p, sq)) seq = sq;
  }
  return true;
}

constexpr int64_t kMaxWhole = 100000000;
constexpr int64_t kMaxDimen = int64_t{1} << 30;
constexpr int32_t kFractionDigits = 4;
constexpr int64_t kFractionScale = 10000;

// The lines of the options' help, one text (no table of pointers to
// relocate when the program is loaded).
constexpr char kHelp[] =
    "The dvips options are:\n"
    "\n"
    "-a*     Conserve memory, not time       -A    Print only odd (TeX) pages\n"
    "-b #    Page copies, for posters e.g.   -B    Print only even (TeX) pages\n"
    "-c #    Uncollated copies               -C #  Collated copies\n"
    "-d #    Debugging                       -D #  Resolution\n"
    "-e #    Maxdrift value                  -E*   Try to create EPSF\n"
    "-f*     Run as filter                   -F*   Send control-D at end\n"
    "-h f    Add header file                 \n"
    "-i*     Separate file per section       \n"
    "-j*     Download fonts partially        \n"
    "-k*     Print crop marks                -K*   Pull comments from inclusions\n"
    "-l #    Last page                       \n"
    "-m*     Manual feed                     -M*   Don't make fonts\n"
    "-mode s Set Metafont mode               \n"
    "-n #    Maximum number of pages         -N*   No structured comments\n"
    "-o f    Output file                     -O c  Set/change paper offset\n"
    "-p #    First page                      -P s  Load config.$s\n"
    "-pp l   Select list of pages            \n"
    "-q*     Run quietly                     \n"
    "-r*     Reverse order of pages          -R    Run securely\n"
    "-s*     Enclose output in save/restore  -S #  Max section size in pages\n"
    "-t s    Paper format                    -T c  Specify desired page size\n"
    "-u [+]f Override or add map file        -U*   Disable string param trick\n"
    "                                        -V*   Send downloadable PS fonts as PK\n"
    "-x #    Override dvi magnification      -X #  Horizontal resolution\n"
    "-y #    Multiply by dvi magnification   -Y #  Vertical resolution\n"
    "-z*     Generate HyperPostScript        -Z*   Compress bitmap fonts\n"
    "\n"
    "   # = number    f = file    s = string    * = suffix, `0' to turn off\n"
    "   c = comma-separated dimension pair (eg. 3.2in,-32.1cm)\n"
    "   l = comma-separated list of pages and ranges (eg. 3,5-10,13)\n";

void showdebug(State& s) {
  // debug_flag is tested bit by bit, so values of -d add up: 130 (128 + 2) asks for both reports.
  if (s.debug_flag & 2) {
    TermIO::WriteString(format("input file %s\noutput file %s\nswmem %d\n", s.iname,
                               s.oname.c_str(), s.swmem));
    showpath("tfm path", s.tfmpath);
    showpath("vf path", s.vfpath);
    showpath("pk path", s.pkpath);
    showpath("fig path", s.figpath);
    showpath("header path", s.headerpath);
  }
  if (s.debug_flag & 128) TermIO::WriteString(format("swmem = %d\n", s.swmem));
}

// Must run before initoutput and convert, which follow it in runsteps, because it may replace
// oname or set printerwanted. Standard PostScript is looked at first, so its fixed file name wins
// even over an output name of "!".
void choosedestination(State& s) {
  if (s.usestdps) {
    if (s.HPS_FLAG || s.compressed || s.sepfiles)
      error(s, "! Cannot use -z or -Z or -i with standard PostScript.");
    s.oname = "PREC103.tmp";
  } else if (s.oname == "!") {
    if (s.HPS_FLAG || s.sepfiles) error(s, "! Cannot use -z or -i if sending output to printer.");
    s.printerwanted = true;
  }
}

void checkepsf(State& s) {
  if (!s.tryepsf) return;
  // convert has already multiplied totalpages by the copies, so a one-section document's collated
  // copies are noticed here although collatedcopies is back to 1 by then. With separate files of
  // one page each, the total does not matter.
  bool onepage = s.totalpages <= 1 || (s.sepfiles && s.maxsecsize == 1);
  if (!s.paperfmt.empty() || s.landscape || s.manualfeed || s.collatedcopies > 1 ||
      s.numcopies > 1 || s.cropmarks || *s.iname == '\0' || !onepage) {
    // There is no "!" in this message, so it is a warning: the run goes on and writes ordinary
    // PostScript.
    error(s, "Can't make it EPSF, sorry");
    s.tryepsf = false;
  }
}

// Ends a document: the hypertext targets and the pages are joined first.
void finishdocument(State& s) {
  if (s.HPS_FLAG) Hypertext::finish_hps(s);
  PSOutput::cleanprinter(s);
}

void convert(State& s) {
  if (s.dopprescan) Prescan::pprescanpages(s);
  Prescan::prescanpages(s);
  // The headers depend on flags about the document's contents, so these tests stand after both
  // prescans and before initprinter begins the output.
  if (s.includesfonts) PSConfig::add_header(s, "finclude.pro");
  if (s.usesPSfonts) PSConfig::add_header(s, "texps.pro");
  if (s.usesspecial) PSConfig::add_header(s, "special.pro");
  if (s.usescolor) PSConfig::add_header(s, "color.pro");
  if (s.HPS_FLAG) PSConfig::add_header(s, "hps.pro");
  for (const section& sec : s.sections) s.sectionpages.push_back(sec.npages);

  s.totalpages *= s.collatedcopies;
  // With a single section the copies are left to dosection, and the pass loop below runs once: 10
  // pages with -C 3 give totalpages 30, sectioncopies 3 and one pass. With two or more sections
  // the loop itself repeats the whole sequence, three passes in that example.
  if (s.sections.size() <= 1) {
    s.sectioncopies = s.collatedcopies;
    s.collatedcopies = 1;
  } else if (!s.sepfiles) {
    s.multiplesects = true;
  }
  s.totalpages *= s.pagecopies;
  checkepsf(s);
  if (s.printerwanted) {
    if (!destinations.openprinter || !destinations.openprinter()) throw Failure{};
    // Set only once the printer is open, since this flag is what makes runsteps or RunDVIPS close
    // it again.
    s.toprinter = true;
  }

  // A joint document is opened once here and finished after all passes. With sepfiles the same
  // three steps run inside the loop instead, and each section is finished before the next name is
  // chosen.
  if (!s.sepfiles) {
    if (s.HPS_FLAG) Hypertext::starthead(s);
    PSOutput::initprinter(s, 0);
    Specials::outbangspecials(s);
  }
  for (int32_t pass = 0; pass < s.collatedcopies; ++pass) {
    for (size_t sect = 0; sect < s.sections.size(); ++sect) {
      if (s.sepfiles) {
        s.oname = newoutname(s);
        if (!s.quiet) {
          // The 6 counts the characters around the name, "(-> " and ") ". At column 60 a
          // 12-character name would reach 78, so a new line is started first.
          if (TermIO::CharsOnLine() + static_cast<int>(s.oname.size()) + 6 > 75) TermIO::WriteLn();
          TermIO::WriteString(format("(-> %s) ", s.oname.c_str()));
        }
        if (s.HPS_FLAG) Hypertext::starthead(s);
        PSOutput::initprinter(s, static_cast<int>(sect));
        Specials::outbangspecials(s);
      } else if (!s.quiet) {
        if (TermIO::CharsOnLine() > 75) TermIO::WriteLn();
        TermIO::WriteString(". ");
      }
      Prescan::dosection(s, s.sections[sect], s.sectioncopies);
      if (s.sepfiles) finishdocument(s);
    }
  }
  if (!s.sepfiles) finishdocument(s);
  // Links into other files are found in the document as a whole.
  if (s.sepfiles && s.HPS_FLAG) Hypertext::checklinks(s);
}

void runsteps(State& s, int argc, char** argv) {
  auto path = [](const char* name) {
    const char* p = Config::GetStr(name);
    return std::string(p ? p : "");
  };
  s.tfmpath = path("TFMPATH");
  s.pkpath = path("PKPATH");
  s.vfpath = path("VFPATH");
  s.figpath = path("FIGPATH");
  s.pictpath = path("PICTPATH");
  s.headerpath = path("HEADERPATH");
  s.configpath = path("CONFIGPATH");
  s.progname = argc > 0 ? argv[0] : "";
  s.gargv = argv;
  s.gargc = argc;
  // The order matters: initialize overwrites fields such as maxpages, oname and maxdrift, and sets
  // up the string block that newpoolstring needs. The configuration is read next, and the options
  // last, so that the command line has the final word.
  initialize(s);
  PSConfig::getdefaults(s, "config.ps");
  options(s, argc, argv);
  for (const std::string& map : s.extramaps) PSConfig::getpsinfo(s, map.c_str());
  PSConfig::revpslists(s);
  PSConfig::getpsinfo(s, nullptr);
  PSConfig::revpslists(s);
  // A byte 1 in the output name stands for a blank. It is replaced once the configuration and
  // options have been read and before the name is used.
  for (char& c : s.oname)
    if (c == '\1') c = ' ';
  if (*s.iname == '\0') error(s, "! No input file.");
  s.dvifile.reset(std::fopen(s.iname, "rb"));
  if (!s.dvifile) fatal(s, format("! DVI file <%s> can't be opened.", s.iname));
  showdebug(s);
  if (!s.warningmsg.empty()) error(s, s.warningmsg.c_str());
  const char* mainheader = s.usestdps ? "tex-std.pro" : (s.compressed ? "texc.pro" : "tex.pro");
  s.headersready = 1;
  PSConfig::add_header(s, mainheader, true);
  s.swmem += s.fontmem;
  // Waits until the options are done, because the default drift is worked out from the final
  // resolution.
  setdrift(s);
  choosedestination(s);
  PSOutput::initoutput(s);
  convert(s);
  if (!s.quiet) TermIO::WriteLn();
  // toprinter is cleared before closeprinter is called, so that when a failed close throws
  // Failure, the handler in RunDVIPS does not close the printer a second time.
  if (s.toprinter && destinations.closeprinter) {
    // A print command that fails has not printed: the run fails.
    s.toprinter = false;
    if (!destinations.closeprinter()) throw Failure{};
  }
}

}  // namespace

// ---- Memory pool ----

bool Pool::start() {
  // Dropping the old blocks first makes a second start valid, but every pointer handed out before
  // it then dangles.
  freeall();
  maxheapsize_ = kFirstBlock;
  heap_[0].reset(new (std::nothrow) char[kFirstBlock]);
  return heap_[0] != nullptr;
}

// Hands out memory by moving heapsize_ forward in the current block. On failure it returns null
// and points why at a message beginning with "!", which VOGalloc passes to error().
void* Pool::alloc(int32_t len, const char*& why) {
  why = nullptr;
  if (len < 0) len = 0;
  // Rounds up to a multiple of 4, so that the next piece starts at a multiple of 4 within the
  // block: 5 becomes 8, and 8 stays 8.
  len = (len + 3) & ~3;
  // What remains of the current block is given up when a request does not fit, as the pool never
  // goes back to an earlier block. Both refusals below come before heapindex_ moves, so they leave
  // the pool as it was.
  if (len > maxheapsize_ - heapsize_) {
    if (heapindex_ + 1 >= kBlocks) {
      why = "! out of memory";
      return nullptr;
    }
    if (len > kLaterBlock) {
      why = "! could not allocate requested memory";
      return nullptr;
    }
    ++heapindex_;
    heap_[heapindex_].reset(new (std::nothrow) char[kLaterBlock]);
    if (!heap_[heapindex_]) {
      why = "! not enough memory";
      return nullptr;
    }
    maxheapsize_ = kLaterBlock;
    heapsize_ = 0;
  }
  char* p = heap_[heapindex_].get() + heapsize_;
  heapsize_ += len;
  lastptr_ = p;
  lastsize_ = len;
  return p;
}

void Pool::release(void* p) {
  // Only the most recent allocation can be taken back; any other pointer is ignored and its memory
  // stays in use until freeall. As lastptr_ is then cleared, a second release in a row does
  // nothing.
  if (p != nullptr && p == lastptr_) {
    heapsize_ -= lastsize_;
    lastptr_ = nullptr;
    lastsize_ = 0;
  }
}

void Pool::freeall() {
  for (auto& block : heap_) block.reset();
  heapindex_ = heapsize_ = maxheapsize_ = lastsize_ = 0;
  lastptr_ = nullptr;
}

// Callers need no null check: each of the pool's failure messages begins with "!", so error()
// throws instead of returning.
void* VOGalloc(State& s, int32_t len) {
  const char* why = nullptr;
  void* p = s.pool.alloc(len, why);
  if (!p) error(s, why);
  return p;
}

void VOGfree(State& s, void* p) {
  if (p == nullptr) TermIO::WriteString("\nBug - freeing NULL pointer!\n");
  s.pool.release(p);
}

void morestrings(State& s) {
  // The previous block is not released, so strings already handed out stay valid. The new one
  // begins with an empty string, which initialize uses as the "no input file" value of iname.
  s.strings = static_cast<char*>(VOGalloc(s, kStringBlock));
  s.maxstring = s.strings + kStringRoom;
  *s.strings = '\0';
  s.nextstring = s.strings + 1;
}

void checkstrings(State& s) {
  // Moves to a new block once more than 50000 bytes are used, so that afterwards about half a
  // block or more is free for text built in place.
  if (s.nextstring - s.strings > kStringRefresh) morestrings(s);
}

char* newpoolstring(State& s, const char* str) {
  if (str == nullptr) return nullptr;
  size_t len = std::strlen(str);
  // The terminating zero needs a byte too, hence "<=". A fresh block has 99799 bytes to give, so
  // the longest string that can be stored has 99798 characters; a longer one ends the run.
  if (static_cast<size_t>(s.maxstring - s.nextstring) <= len) {
    morestrings(s);
    if (static_cast<size_t>(s.maxstring - s.nextstring) <= len) error(s, "! out of string space");
  }
  char* p = s.nextstring;
  std::memcpy(p, str, len + 1);
  s.nextstring += len + 1;
  return p;
}

// ---- Reports ----

std::string format(const char* fmt, ...) {
  // Longer results are cut to 1023 characters, not refused.
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The first character of msg decides what happens. With "!" the function does not return, and
// callers depend on that to skip the code after a failed check; with anything else it prints and
// returns.
void error(State& s, const char* msg) {
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteStrPtr(msg);
  TermIO::WriteLn();
  if (msg[0] != '!') return;
  // A run that fails leaves an earlier PostScript file as it was.
  s.bitfile.reset();
  throw Failure{};
}

void help() {
  for (std::string_view rest = kHelp; !rest.empty();) {
    const size_t end = rest.find('\n');
    TermIO::WriteString(rest.substr(0, end));
    TermIO::WriteLn();
    // Counts on every line of kHelp, the last included, ending in a newline. Without one, end
    // would be npos, end + 1 would wrap to 0, and the loop would never finish.
    rest.remove_prefix(end + 1);
  }
}

void showpath(const char* label, const std::string& path) {
  constexpr size_t kShown = 200;
  std::string out = std::string(label) + " " + path.substr(0, kShown);
  out += path.size() > kShown ? " ... (remainder not shown)\n" : "\n";
  TermIO::WriteString(out);
}

void showerr(int32_t err, const char* what) {
  // Only the low 16 bits are shown, as a signed number: 65535 prints as -1.
  TermIO::WriteString(format("\n*** %s error: %d ***\n", what, static_cast<int16_t>(err)));
}

// ---- Dimensions ----

int32_t myatodim(State& s, const char*& p) {
  bool negative = *p == '-';
  if (negative) ++p;
  int64_t whole = 0;
  bool digits = false;
  while (*p >= '0' && *p <= '9') {
    // Checked before multiplying, so whole stays at or below 1000000009 and the product with the
    // unit is still computed in 64 bits.
    if (whole > kMaxWhole) error(s, "! arithmetic overflow in parameter");
    whole = whole * 10 + (*p++ - '0');
    digits = true;
  }
  int64_t frac = 0;
  if (*p == '.') {
    ++p;
    int n = 0;
    while (*p >= '0' && *p <= '9') {
      // Keeps four decimals and rounds on the fifth; later digits are only skipped. "1.25678"
      // gives frac 2568, and ".99999" gives 10000, a full unit, which the sum below carries
      // correctly.
      if (n < kFractionDigits)
        frac = frac * 10 + (*p - '0');
      else if (n == kFractionDigits && *p >= '5')
        ++frac;
      ++n;
      digits = true;
      ++p;
    }
    // Pads short fractions to four digits, so ".5" becomes 5000.
    for (; n < kFractionDigits; ++n) frac *= 10;
  }
  if (!digits) {
    error(s, "expected number!  returning 10");
    whole = 10;
  }
  while (*p == ' ') ++p;
  std::optional<TeXUnits::Unit> u = TeXUnits::FindAt(p);
  if (u) {
    p += 2;
  } else {
    error(s, "expected units!  assuming inches.");
    u = TeXUnits::Unit::in;
  }
  int64_t unit = TeXUnits::WholeScaled(*u);
  // Adding half the scale rounds the fraction to nearest. Half of a unit of 65536 gives (5000 *
  // 65536 + 5000) / 10000 = 32768.
  int64_t value = whole * unit + (frac * unit + kFractionScale / 2) / kFractionScale;
  if (value < 0 || value > kMaxDimen) error(s, "! arithmetic overflow in parameter");
  return static_cast<int32_t>(negative ? -value : value);
}

void handlepapersize(State& s, const char* p, int32_t& width, int32_t& height) {
  while (*p == ' ') ++p;
  width = myatodim(s, p);
  while (*p == ' ' || *p == ',') ++p;
  height = myatodim(s, p);
}

// ---- Options ----

void initialize(State& s) {
  // Maps hexadecimal digits of either case to their values, so 'a' and 'A' both give 10.
  for (int c = '0'; c <= '9'; ++c) s.xdig[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) s.xdig[c] = static_cast<uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) s.xdig[c] = static_cast<uint8_t>(c - 'a' + 10);
  morestrings(s);
  s.maxpages = 100000;
  s.numcopies = 1;
  s.iname = s.strings;
  s.bitfile.reset();
  s.swmem = 180000;
  s.oname.clear();
  s.sendcontrolD = s.multiplesects = s.disablecomments = false;
  // Negative means "not set": setdrift replaces it with a default, while -e accepts only zero or
  // more.
  s.maxdrift = s.vmaxdrift = -1;
}

// Tells whether an option word leaves its value to the next argument. "-o" does and "-ofile" does
// not, as the value is already attached. The letters must match the cases in options that call
// value(), or the two will split a command line differently.
bool TakesNextWord(std::string_view word) {
  // The letters of the options that take a value.
  constexpr std::string_view kValueLetters = "bcCdDehHlnoOpPStTuxXyY";
  if (word == "-mode" || word == "-pp") return true;
  return word.size() == 2 && word[0] == '-' && kValueLetters.find(word[1]) != std::string_view::npos;
}

void options(State& s, int argc, char** argv) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // "--" ends the options: a file name after it may begin with "-".
    if (!optionsEnded && std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || arg[0] != '-') {
      if (*s.iname) error(s, "! Two input file names specified.");
      s.iname = newpoolstring(s, arg);
      continue;
    }
    const char c = arg[1];
    // A value follows the letter or is the next argument.
    auto value = [&](const char* rest) -> const char* {
      // Advancing i here keeps the main loop from taking the value as an argument of its own. When
      // nothing follows, the empty rest is returned, and the number readers then report it as
      // unreadable.
      if (*rest == '\0' && i + 1 < argc) return argv[++i];
      return rest;
    };
    // A "0" right after the letter turns a switch off: "-q" and "-q1" set quiet, "-q0" clears it.
    // The test of c keeps a lone "-" from being read past its end.
    const bool on = c != '\0' && arg[2] != '0';
    int32_t n = 0;
    switch (c) {
      case 'a': s.dopprescan = on; break;
      case 'A': s.oddpages = true; break;
      case 'b':
        if (!readnumber(value(arg + 2), n)) error(s, "! Bad number of page copies option (-b).");
        if (n < 1 || n > kMaxPageCopies) error(s, "! can only print one to a thousand page copies");
        s.pagecopies = n;
        break;
      case 'B': s.evenpages = true; break;
      case 'c':
        if (!readnumber(value(arg + 2), s.numcopies)) error(s, "! Bad number of copies option (-c).");
        break;
      case 'C':
        if (!readnumber(value(arg + 2), s.collatedcopies))
          error(s, "! Bad number of collated copies option (-C).");
        break;
      case 'd':
        if (!readnumber(value(arg + 2), s.debug_flag)) error(s, "! Bad debug option (-d).");
        break;
      case 'D':
        if (!readnumber(value(arg + 2), n) || n < kMinDpi || n > kMaxDpi)
          error(s, "! Bad dpi parameter (-D).");
        s.actualdpi = s.vactualdpi = n;
        // A new resolution discards the mode set so far unless it came from -mode, which therefore
        // holds whether it stands before or after -D.
        if (!s.mfmode_option) s.mfmode.clear();
        break;
      case 'e':
        if (!readnumber(value(arg + 2), n) || n < 0) error(s, "! Bad maxdrift option (-e).");
        s.maxdrift = s.vmaxdrift = n;
        break;
      case 'E':
        s.tryepsf = on;
        // This cancels an earlier -N or -K, even for "-E0"; given after -E they take effect again.
        s.disablecomments = s.removecomments = false;
        if (on && s.maxsecsize == 0) s.maxsecsize = 1;
        break;
      case 'f': error(s, "! filter option (-f) not supported."); break;
      case 'F': s.sendcontrolD = on; break;
      case 'h':
      case 'H': {
        const char* h = value(arg + 2);
        if (std::strcmp(h, "-") == 0)
          s.headers_off = true;
        else
          PSConfig::add_header(s, h);
        break;
      }
      case 'i':
        s.sepfiles = on;
        if (on && s.maxsecsize == 0) s.maxsecsize = 1;
        break;
      case 'j': s.partialdownload = on; break;
      case 'k': s.cropmarks = on; break;
      case 'K': s.removecomments = on; break;
      case 'l':
        if (!readpage(value(arg + 2), s.lastpage, s.lastseq, s.abspage))
          error(s, "! Bad last page option (-l).");
        s.notlast = true;
        break;
      case 'm':
        if (std::strcmp(arg, "-mode") == 0) {
          s.mfmode = i + 1 < argc ? argv[++i] : "";
          s.mfmode_option = true;
        } else {
          s.manualfeed = on;
        }
        break;
      case 'M': s.dontmakefont = std::strcmp(arg, "-M0") == 0 ? 0 : 1; break;
      case 'n':
        if (!readnumber(value(arg + 2), s.maxpages)) error(s, "! Bad number of pages option (-n).");
        break;
      case 'N': s.disablecomments = on; break;
      case 'o':
        s.oname = value(arg + 2);
        s.oname_option = s.noenv = true;
        // Cancels an earlier -F as well; to have both, -F must come after -o.
        s.sendcontrolD = false;
        break;
      case 'O': handlepapersize(s, value(arg + 2), s.hoff, s.voff); break;
      case 'p':
        if (arg[2] == 'p') {
          const char* list = value(arg + 3);
          if (Prescan::ParsePages(s, list) != 0) error(s, "! Bad page list specifier (-pp).");
          s.pagelisttext = list;
          s.pagelist = true;
        } else if (!readpage(value(arg + 2), s.firstpage, s.firstseq, s.abspage)) {
          error(s, "! Bad first page option (-p).");
        } else {
          s.notfirst = true;
        }
        break;
      case 'P':
        s.printer = value(arg + 2);
        s.noenv = true;
        // The configuration is read at once, in the middle of the command line, so options further
        // right are applied after it.
        PSConfig::getdefaults(s, nullptr);
        break;
      case 'q':
      case 'Q': s.quiet = on; break;
      case 'r': s.reverse = on; break;
      case 'R': s.secure = true; break;
      case 's': s.safetyenclose = on; break;
      case 'S':
        if (!readnumber(value(arg + 2), s.maxsecsize)) error(s, "! Bad section size arg (-S).");
        break;
      case 't': {
        const char* t = value(arg + 2);
        if (std::strcmp(t, "landscape") == 0) {
          // Landscape gives way to an explicit page size in either order: here when -T came first,
          // and in the -T case when -t landscape did.
          if (s.hpapersize || s.vpapersize)
            error(s, "both landscape and papersize specified; ignoring landscape");
          else
            s.landscape = 1;
        } else {
          s.paperfmt = t;
        }
        break;
      }
      case 'T':
        handlepapersize(s, value(arg + 2), s.hpapersize, s.vpapersize);
        s.papersizeoption = true;
        if (s.landscape) {
          error(s, "both landscape and papersize specified; ignoring landscape");
          s.landscape = 0;
        }
        break;
      case 'u': {
        std::string map = value(arg + 2);
        // The suffix is added before the "+" is looked at: "+foo" adds "foo.map" to extramaps,
        // while "foo" makes "foo.map" the main map file.
        if (map.find('.') == std::string::npos) map += ".map";
        if (!map.empty() && map[0] == '+')
          s.extramaps.push_back(map.substr(1));
        else
          s.psmapfile = map;
        break;
      }
      case 'U': s.nosmallchars = on; break;
      case 'V': s.downloadpspk = on; break;
      case 'x':
      case 'y':
        if (!readnumber(value(arg + 2), n) || n < 1 || n > kMaxMag)
          error(s, "! Bad magnification parameter (-x or -y).");
        s.mag = n;
        s.overridemag = c == 'x' ? 1 : -1;
        break;
      case 'X':
      case 'Y':
        if (!readnumber(value(arg + 2), n) || n < kMinDpi || n > kMaxDpi)
          error(s, "! Bad dpi parameter (-D).");
        (c == 'X' ? s.actualdpi : s.vactualdpi) = n;
        break;
      case 'z': s.HPS_FLAG = on; break;
      case 'Z': s.compressed = on; break;
      case '?': help(); break;
      default:
        // The cast matters where char is signed, since this byte would then be negative and never
        // equal the constant.
        if (static_cast<unsigned char>(c) == kStdPSFlag) {
          s.usestdps = true;
          break;
        }
        fatal(s, format("! Bad option (-%c)", c));
    }
  }
}

void setdrift(State& s) {
  // The steps join without a drop: 300 dpi gives 3, 599 gives 5, 600 gives 6, and 1198 and 1199
  // both give 8.
  auto drift = [](int32_t dpi) {
    if (dpi < 600) return dpi / 100;
    if (dpi < 1199) return dpi / 200 + 3;
    return dpi / 400 + 6;
  };
  if (s.maxdrift < 0) s.maxdrift = drift(s.actualdpi);
  if (s.vmaxdrift < 0) s.vmaxdrift = drift(s.vactualdpi);
}

// Builds the next numbered name by overwriting the text after the last point: "out.ps" becomes
// "out.001", and "out" becomes "out001". The base is kept in the pool, because convert stores each
// result in oname.
const char* newoutname(State& s) {
  constexpr int kSeqRoom = 5;
  if (s.oname.empty()) error(s, "! need an output file name to specify separate files");
  if (s.oname[0] == '!' || s.oname[0] == '|') return s.oname.c_str();
  if (s.outnamebase == nullptr) {
    // The five extra bytes hold the number and its terminating zero even when the name has no
    // point or ends in one.
    std::string room = s.oname + std::string(kSeqRoom, ' ');
    s.outnamebase = newpoolstring(s, room.c_str());
    s.outnamebase[s.oname.size()] = '\0';
    size_t dot = s.oname.rfind('.');
    s.outnameseq = s.outnamebase + (dot == std::string::npos ? s.oname.size() : dot + 1);
  }
  ++s.seq;
  // The number wraps after 999 to 000, so a name can come round again.
  std::snprintf(s.outnameseq, kSeqRoom, "%03d", s.seq % 1000);
  return s.outnamebase;
}

// ---- The run ----

void RunDVIPS(int argc, char** argv, int32_t& result) {
  // Failure is assumed until runsteps returns, so an early return or a caught Failure leaves 1 in
  // result.
  result = 1;
  auto s = std::make_unique<State>();
  if (!s->pool.start()) {
    TermIO::WriteString("! not enough memory\n");
    return;
  }
  try {
    runsteps(*s, argc, argv);
    // Fonts that were to be made could not be, or figures were left out:
    // the run has not done what it was asked to. Its pages are delivered
    // (file or printer) without them, and the run fails all the same.
    result = 0;
    if (s->fontsnotmade) {
      TermIO::WriteString("! Some fonts could not be made; their characters were left blank.\n");
      result = kFontsNotMade;
    }
    // Tested last, so when both fonts and figures are missing, both messages appear but the result
    // is kFiguresLeftOut.
    if (s->figuresleftout) {
      TermIO::WriteString("! Some figures could not be included; they were left out.\n");
      result = kFiguresLeftOut;
    }
  } catch (const Failure&) {
    // toprinter is still set only when the run failed with the printer open; the close result is
    // ignored, as the run has failed already.
    if (s->toprinter && destinations.closeprinter) destinations.closeprinter();
  }
  // The state's destructor closes the files and frees the pool blocks.
}

}  // namespace DVIPS
