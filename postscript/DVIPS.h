// DVIPS: the DVI-to-PostScript converter's run. One run owns all of its
// state (`State`): the settings its options set, its memory pool and
// string pool, its output stream and files. A fatal message ends the run
// through `Failure`, which only `RunDVIPS` catches.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/KxFiles.h"

namespace DVIPS {

// The run's non-local exit: thrown by a fatal `error` (or a quiet ending),
// caught by `RunDVIPS` alone.
struct Failure {};

// A paper size known from the configuration: sizes in scaled points,
// its name, and its setup lines (each after a line feed; a line
// beginning "!" is a DSC header comment, any other is setup PostScript).
struct PaperSize {
  int32_t xsize = 0;
  int32_t ysize = 0;
  std::string name;
  std::string specdat;
};

// The built-in default paper: letter, 612 by 792 big points.
inline constexpr int32_t kLetterWidth = 40258437;
inline constexpr int32_t kLetterHeight = 52099154;

// Scaled points of 36 big points (crop-mark margins) and of 18 big points
// (tolerance when matching paper sizes).
inline constexpr int32_t kCropMargin = 2368143;
inline constexpr int32_t kPaperTolerance = 1184072;

// "Unknown" marker for the positions the PostScript interpreter knows.
inline constexpr int32_t kUnknownPos = -314159265;

// The converter's own allocator: a few large blocks, bump allocation,
// only the last allocation can be given back; all freed with the pool.
class Pool {
 public:
  static constexpr int kBlocks = 5;
  static constexpr int32_t kFirstBlock = 2000000;
  static constexpr int32_t kLaterBlock = 1000000;

  // False when the first block cannot be had.
  bool start();
  // Null when the request cannot be met; `why` then holds the fatal text.
  void* alloc(int32_t len, const char*& why);
  void release(void* p);
  void freeall();

  int32_t heapindex() const { return heapindex_; }
  int32_t heapsize() const { return heapsize_; }

 private:
  std::unique_ptr<char[]> heap_[kBlocks];
  int32_t heapindex_ = 0;
  int32_t heapsize_ = 0;
  int32_t maxheapsize_ = 0;
  char* lastptr_ = nullptr;
  int32_t lastsize_ = 0;
};

// A file stream of the run, closed when the run's state goes (an output
// that was not committed is dropped).
struct FileCloser {
  void operator()(std::FILE* f) const { KxFiles::kxclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Where the print pipe and the printing session take bytes; installed by
// those modules, absent where they are not part of the program.
struct Destinations {
  bool (*openprinter)() = nullptr;
  void (*sendchar)(char ch) = nullptr;
  // Ends the print command's input and waits for it; false (after a
  // message) when it failed.
  bool (*closeprinter)() = nullptr;
  void (*piccommchar)(char ch) = nullptr;
  // Standard PostScript: hands the prolog file to the printing session
  // (false: the run ends quietly), and frames each page sent.
  bool (*addprec103)() = nullptr;
  void (*beginstdpage)() = nullptr;
  void (*endstdpage)() = nullptr;
};
extern Destinations destinations;

// One character of a font: advance widths, the glyph or packet bytes, and
// its use flags.
struct chardesc {
  int32_t tfmwidth = 0;
  unsigned char* packet = nullptr;
  int32_t packetlen = 0;  // bytes stored at `packet`
  int16_t pixelwidth = 0;
  uint8_t flags = 0;
};

struct fontdesc;

// A TeX font that the font map makes resident: drawn with a PostScript
// font, with its font file and headers sent along. Strings live in the
// run's string pool; `headers`, `fontfile`, `otherfonts` and
// `encodingfile` are null when the line names none.
struct resfont {
  resfont* next = nullptr;  // next of the same hash chain
  char* key = nullptr;      // the TeX name as the map writes it
  char* psfontname = nullptr;
  char* tfmname = nullptr;
  char* fontfile = nullptr;
  // Further font files the instructions draw from (blank-separated):
  // a TeX font may show its characters with glyphs of several fonts.
  char* otherfonts = nullptr;
  char* encodingfile = nullptr;
  char* instructions = nullptr;  // run when the font is defined; may be empty
  char* headers = nullptr;       // blank-separated
  uint8_t sent = 0;              // defined in the current section
};
inline constexpr int kResHashSize = 73;

// A header file to send, with the PostScript font it was added for (empty
// for none), which frames it as that font's file.
struct headerentry {
  std::string name;
  std::string font;
  // Named by the document (a special or its own configuration): read
  // only from the document's and the configured folders.
  bool checked = false;
  bool operator==(const std::string& other) const { return name == other; }
};

// Values of `chardesc::flags`.
inline constexpr uint8_t kCharExists = 1;   // exists and is drawn (pre-scanned: used)
inline constexpr uint8_t kCharEarlier = 2;  // used on an earlier page of the section
inline constexpr uint8_t kCharThisPage = 4; // used and counted on the current page
inline constexpr uint8_t kCharRepacked = 16;
inline constexpr uint8_t kCharLarge = 32;
// The status values that survive from section to section.
inline constexpr uint8_t kCharStatus = kCharExists | kCharRepacked | kCharLarge;

// Values of `fontdesc::loaded`.
inline constexpr uint16_t kNotLoaded = 0;
inline constexpr uint16_t kLoaded = 1;
inline constexpr uint16_t kVirtual = 2;
inline constexpr uint16_t kPrescanned = 3;

// A font number of the DVI file (or of a virtual font) bound to a descriptor.
struct fontmap {
  int32_t fontnum = 0;
  fontdesc* desc = nullptr;
  fontmap* next = nullptr;
};

// One font at one scaled size; lives in the run's pool until the run ends.
struct fontdesc {
  uint32_t checksum = 0;
  int32_t scaledsize = 0, designsize = 0, thinspace = 0;
  uint16_t dpi = 0, loadeddpi = 0;
  int16_t widthsrescaled = 0;
  uint16_t sectionnum = 0, loaded = 0, codelimit = 0;
  char* name = nullptr;
  char* area = nullptr;
  DVIPS::resfont* resfont = nullptr;
  fontmap* localfonts = nullptr;
  fontdesc* next = nullptr;
  fontdesc* nextinfamily = nullptr;
  char* pssize = nullptr;
  uint8_t psuse = 0;
  DVIPS::chardesc chardesc[256];
};

// A font that a section's pages use, with the characters they use.
struct sectionfont {
  fontdesc* desc = nullptr;
  int16_t usedbyps = 0;
  uint16_t charbits[16] = {};
};

// A run of consecutive selected pages whose fonts fit the printer's memory.
struct section {
  long startpos = 0;  // just after the bop byte of its first page (last with -r)
  uint16_t npages = 0;
  std::vector<sectionfont> fonts;
};

// A range of the page list (-pp), bounds included.
struct pagerange {
  int32_t low = 0, high = 0;
};

// Everything one conversion holds. Created by `RunDVIPS` with the defaults
// below and destroyed before it returns.
struct State {
  // ---- Settings of the options ----
  int32_t actualdpi = 300, vactualdpi = 300;
  int32_t maxdrift = -1, vmaxdrift = -1;
  double mag = 0;
  int32_t overridemag = 0;
  int32_t numcopies = 1, collatedcopies = 1, pagecopies = 1, sectioncopies = 1;
  int32_t maxpages = 100000;
  int32_t maxsecsize = 0;
  int32_t firstpage = 0, firstseq = 0, lastpage = 0, lastseq = 0;
  bool notfirst = false, notlast = false, abspage = false;
  bool pagelist = false;
  std::string pagelisttext;
  bool evenpages = false, oddpages = false;
  bool reverse = false, manualfeed = false;
  int32_t landscape = 0;
  std::string paperfmt;
  int32_t hpapersize = 0, vpapersize = 0, hoff = 0, voff = 0;
  // The page size came from -T; a papersize special dropped for it has
  // been reported.
  bool papersizeoption = false, papersizedropped = false;
  std::vector<PaperSize> papsizes;  // in order of definition
  std::vector<pagerange> ppages;     // the page list, newest range first
  std::vector<int32_t> lastresortsizes;  // ascending, ended by 32000; empty: none
  std::string warningmsg;
  bool compressed = false, partialdownload = false, downloadpspk = false;
  bool nosmallchars = false;
  int32_t dontmakefont = 1;
  // A font the run asked the font application for did not come.
  bool fontsnotmade = false;
  // A figure the document names was left out of the page (not found,
  // refused, or not one the converter can include).
  bool figuresleftout = false;
  std::string mfmode, mflandmode;  // mflandmode: the second word of an M line
  bool mfmode_option = false;
  bool disablecomments = false, removecomments = false, safetyenclose = false;
  bool sendcontrolD = false, tryepsf = false, sepfiles = false;
  bool cropmarks = false, secure = false, dopprescan = false;
  int32_t quiet = 0;
  int32_t debug_flag = 0;
  bool HPS_FLAG = false, headers_off = false;
  std::string printer;
  std::string psmapfile = "psfonts.map";
  std::vector<std::string> extramaps;
  std::string oname;
  bool oname_option = false, noenv = false;
  const char* iname = "";
  bool usestdps = false, toprinter = false, topiccomm = false;
  // The output goes to the print command, started only once the pages to
  // convert are known: a run refused before has sent no job.
  bool printerwanted = false;
  bool multiplesects = false;
  int32_t swmem = 180000;
  int32_t fontmem = 0;
  std::vector<headerentry> headers;  // header files, in the order sent
  // 0: headers are listed but not charged; 1: the first addition charges
  // all listed ones; 2: each is charged when it is added.
  int32_t headersready = 0;
  int32_t gargc = 0;
  char** gargv = nullptr;
  const char* progname = "";
  std::string tfmpath, pkpath, vfpath, figpath, pictpath, headerpath, configpath;
  uint8_t xdig[256] = {};

  // ---- Document ----
  int32_t totalpages = 0;
  std::vector<int32_t> sectionpages;  // pages of each section
  std::string dvicomment;             // the DVI preamble's comment
  // ---- DVI input ----
  bool pprescan = false;            // the pre-prescan pass is reading
  // The file is read through a window of it: the bytes from `dvibase`
  // on, as many as the page being read needs, so that a document of any
  // length is converted in the same memory.
  std::vector<unsigned char> dvidata;  // the window
  size_t dvipos = 0;                   // the reading position in it
  long dvibase = 0;                    // where the window starts in the file
  // Where each page read so far ends (the byte after its eop), in the order
  // of the file: a page read again is held without looking for its end.
  struct pageextent {
    long start, end;
  };
  std::vector<pageextent> pageextents;
  fontdesc* curfnt = nullptr;
  fontdesc* fonthead = nullptr;
  // The fonts by name and area ("name\0area"), each list in the order
  // they were added: a font definition finds its font among those of its
  // name, not among all (a file may define a hundred thousand).
  std::unordered_map<std::string, std::vector<fontdesc*>> fontsByName;
  // The DVI file's font numbers (those from 256 on; smaller ones are
  // also in baseFonts).
  std::unordered_map<int32_t, fontdesc*> dviFonts;
  fontdesc* baseFonts[256] = {};
  int32_t num = 0, den = 0;
  double conv = 0, vconv = 0, alpha = 0;
  int32_t fsizetol = 0;
  char preamblecomment[257] = {};
  std::vector<std::string> psfonts;   // PostScript fonts the document uses
  // ---- Resident fonts ----
  resfont* reshash[kResHashSize] = {};
  std::string infont;        // the PostScript font whose file or header is being added or sent
  bool usesPSfonts = false;  // a resident font is used
  bool includesfonts = false;  // included PostScript names TeX fonts
  std::vector<fontdesc*> fonthd;  // families of fonts of included PostScript, newest font first
  int32_t fc_state = 0;     // 1 after a font list, 2 after a resource list (for "%%+")
  bool check_atend = false; // a list said "(atend)"
  // Where a configuration or map file came from the document's folder:
  // what it names must stay inside the application's and the document's
  // folders.
  bool confined = false;
  int32_t seq = 0;                    // separate-file counter
  char* outnamebase = nullptr;        // pool copy for separate files
  char* outnameseq = nullptr;         // where its number goes

  // ---- Prescan and sections ----
  std::vector<section> sections;  // in output order
  int32_t pagecost = 0, pagecount = 0;
  int32_t pagenumber = 0;  // \count0 of the page being scanned or written
  // ---- Page interpreter ----
  int32_t hh = 0, vv = 0;
  // ---- Specials ----
  std::vector<std::string> bangspecials;  // "!" specials, in document order
  std::set<long> bangseen;                // file positions of those collected
  std::set<std::string> unknownspecials;  // keywords already warned about
  bool usesspecial = false, usescolor = false;
  int32_t specialerrors = 20, maxwarns = 50;
  // ---- tpic graphics ----
  struct Tpic {
    static constexpr int kMaxPoints = 600;  // entries 1..599 hold the path
    int32_t xx[kMaxPoints] = {}, yy[kMaxPoints] = {};  // milli-inches from the position
    int pathLen = 0;
    int32_t penSize = 2;  // pixels
    bool shading = false;  // the next path or arc is filled first
    double shadetp = 0.5;  // grey of the fill, 0 black to 1 white
  } tpic;
  // ---- emTeX specials ----
  struct EmPoint {
    int32_t x = 0, y = 0;  // pixels
  };
  std::map<int16_t, EmPoint> empoints;  // the points of the current page
  int32_t emx = 0, emy = 0;              // the pen of moveto and lineto
  // ---- Hypertext links (-z) ----
  struct Hps {
    static constexpr size_t kBuckets = 1223;
    struct Link {
      double llx = 0, lly = 0, urx = -1, ury = -1;  // points from the paper's lower left corner
      int32_t srcpg = 0;
      int32_t page = 0;  // \count0 of its page, the number the user reads
      int32_t file = 0;  // the output file it was made in (-i)
      std::string title;
    };
    struct Entry {
      std::string name;
      Link* link = nullptr;
    };
    std::vector<std::unique_ptr<Link>> links;
    // Anchors with a name and with an href, by the hash of their names;
    // each bucket's newest entry last.
    std::vector<std::vector<Entry>> targets, sources;
    std::string current_name;
    int current_type = 0;  // 1 href, 0 name
    int32_t current_pushcount = 0;
    bool inHTMLregion = false, POPPED = false, NEED_NEW_BOX = false, PAGEUS_INTERUPPTUS = false;
    int32_t HREF_COUNT = 0, pushcount = 0;
    int32_t hhmem = 0, vvmem = 0;  // the position before the last pop
    int32_t H_BREAK = 0;           // a pop back by more pixels ends a line
    // The box of the newest link starts at its first character, not where
    // its anchor stood (in vertical mode, a line above the linked words).
    Link* unplaced = nullptr;
    int32_t pagecounter = 0;
    int32_t file = 0;  // output files finished so far (-i)
    File head;  // the prolog, finished at the end with the targets
  } hps;
  // ---- Colours ----
  struct PageColors {
    std::vector<std::string> stack;
    std::string background;
  };
  std::vector<std::string> cstack{"Black"};  // bottom first
  std::map<long, PageColors> colorpages;      // by the page's file position
  long colorpage = -1;                        // the page whose record is in force
  // ---- Font files ----
  unsigned char* raster = nullptr;  // next free byte of the raster pool
  int32_t bytesleft = 0;
  bool scalingwarned = false, escapementwarned = false;
  std::string realnameoffile;
  // ---- Bitmap download ----
  int32_t lastccout = -5;
  std::vector<uint16_t> mraster;     // an unpacked glyph, rows of 16-bit words
  std::vector<unsigned char> tempstore;  // the output of repacking

  // ---- Output stream ----
  File bitfile;
  File dvifile;
  int16_t linepos = 0;
  bool lastspecial = true;
  int32_t thispage = 0;
  std::string isepsf;  // empty: not EPSF
  bool endprologsent = false;
  int32_t infigure = 0;
  bool noprocset = false;  // header copies get no procset comments
  int32_t lastfont = 0;
  int32_t instring = 0;     // length of the pending string, in output characters
  char strbuffer[80] = {};  // the pending string, escaped
  int32_t lastmove = 0;     // the move written with "b" or "g" after a string
  int32_t rulex = 0, ruley = 0, rhh = 0, rvv = 0;
  int32_t pagenum = 0;
  const PaperSize* finpapsiz = nullptr;
  PaperSize defaultpaper{kLetterWidth, kLetterHeight, "letter", ""};
  bool writeerror = false;
  int writeerrno = 0;  // the system's reason for the first failed write

  // ---- Pools ----
  Pool pool;
  char* strings = nullptr;
  char* nextstring = nullptr;
  char* maxstring = nullptr;
};

// RunDVIPS's result for a run that wrote its whole output (file or
// printer) with the characters of fonts that could not be made left
// blank: it failed, but its output is there to deliver.
constexpr int32_t kFontsNotMade = 2;
// The same for a run that left figures out of its pages.
constexpr int32_t kFiguresLeftOut = 3;
// Whether a run's output is there to deliver (its pages complete or not).
inline bool Delivered(int32_t result) { return result == 0 || result == kFontsNotMade || result == kFiguresLeftOut; }

// {"dvips", options..., DVI file}; result 1 at entry, 0 when the
// conversion finished, kFontsNotMade when it finished without some fonts,
// kFiguresLeftOut when without some figures.
void RunDVIPS(int argc, char** argv, int32_t& result);

// Reports `msg` on the terminal; a message beginning "!" closes an open
// document and ends the run.
void error(State& s, const char* msg);

// Memory and string pools of the run.
void* VOGalloc(State& s, int32_t len);
void VOGfree(State& s, void* p);
char* newpoolstring(State& s, const char* str);
void checkstrings(State& s);
void morestrings(State& s);

// The first resets of a run (after the State's own defaults).
void initialize(State& s);
// Reads the options of argv[1..argc-1] into `s`.
void options(State& s, int argc, char** argv);
// Whether `options` would take the word after this one as its value: an
// option of a value with nothing attached, or "-mode". A caller that adds
// words of its own after a user's options must not leave such a word
// last, or it would take the caller's word.
bool TakesNextWord(std::string_view word);
// Drift limits derived from the resolutions when not given.
void setdrift(State& s);
// The next output name of a section when separate files are written.
const char* newoutname(State& s);

// A message or DSC line formatted as printf does.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

void help();
void showpath(const char* label, const std::string& path);
void showerr(int32_t err, const char* what);

// A dimension in scaled points ("1.5in", "-3cm"), advancing `p`; and a
// pair of them separated by blanks or commas.
int32_t myatodim(State& s, const char*& p);
void handlepapersize(State& s, const char* p, int32_t& width, int32_t& height);

}  // namespace DVIPS
