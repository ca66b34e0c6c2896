#include "fontutils/AFM2TFM.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fontutils/Common.h"
#include "platform/Dialogs.h"
#include "platform/Maths.h"
#include "platform/SafeOutput.h"
#include "platform/System.h"
#include "support/FileIO.h"
#include "support/FontMapFormat.h"
#include "support/KxExtras.h"
#include "support/KxFiles.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"

namespace AFM2TFM {

namespace Maths = Platform::Maths;

namespace {

bool initialised = false;

// ---------------------------------------------------------------------
// Constants

constexpr int kCodes = 256;
// The largest inputs taken: an encoding vector is a few kilobytes, the
// metrics of the largest fonts some megabytes.
constexpr uint64_t kMaxEncodingFile = uint64_t{1} << 20;
constexpr uint64_t kMaxAFMFile = uint64_t{64} << 20;
constexpr int kNone = -1;
// A fix-word's unit, and the design size of every font: 10 points.
constexpr int32_t kFixUnity = 1 << 20;
constexpr double kMaxSlant = 2048.0;  // a fix word's range
constexpr int32_t kDesignSize = 10 * kFixUnity;
// The arena, counted in the bytes that the run's records take when laid
// out as 32-bit fields and 32-bit pointers; the first allocation
// is the area for the TFM tables.
constexpr size_t kArenaBytes = 200000;
constexpr size_t kTfmAreaBytes = 40000;
// Records really take up to twice their counted size (8-byte pointers
// and alignment), so the block holds twice the count.
constexpr size_t kRealAlign = 8;
constexpr size_t kBlockBytes = kTfmAreaBytes + 2 * (kArenaBytes - kTfmAreaBytes);
// The TFM header: check sum, design size, coding scheme, family.
constexpr int kHeaderWords = 17;
constexpr int kCodingSchemeWord = 2;
constexpr int kCodingSchemeChars = 39;
constexpr int kFamilyWord = 12;
constexpr int kFamilyChars = 19;
constexpr int kParams = 6;
// Most entries of the dimension tables.
constexpr int kMaxWidths = 256;
constexpr int kMaxHeights = 16;
constexpr int kMaxDepths = 16;
constexpr int kMaxItalics = 64;
constexpr int32_t kSentinel = 0x7fffffff;
// Numbers read from the input are held to this size, so that no sum or
// difference of two of them leaves 32 bits.
constexpr int32_t kLargest = (1 << 28) - 1;
// Elements of an argument vector the shell builds, and their length.
constexpr size_t kMaxArgs = 16;
constexpr size_t kMaxArgChars = 255;
// The VPL family name is kept to 19 characters: its first 9 and last 10.
constexpr size_t kFamilyHead = 9;
constexpr size_t kFamilyTail = 10;
constexpr double kPi = 3.1415926535;

// ---------------------------------------------------------------------
// Records. Every one lives in the run's arena; kLayoutBytes is what the
// arena counts for it.

struct AdobeInfo;

struct Lig {
  Lig* next;
  const char* succ;
  const char* sub;
  int16_t op;
  int16_t boundleft;
  static constexpr size_t kLayoutBytes = 16;
};

struct Kern {
  Kern* next;
  const char* succ;
  int32_t delta;
  static constexpr size_t kLayoutBytes = 12;
};

struct Pcc {
  Pcc* next;
  const char* partname;
  int32_t xoffset;
  int32_t yoffset;
  static constexpr size_t kLayoutBytes = 16;
};

struct AdobePtr {
  AdobePtr* next;
  AdobeInfo* ch;
  static constexpr size_t kLayoutBytes = 8;
};

struct AdobeInfo {
  AdobeInfo* next;
  int32_t adobenum;
  int32_t texnum;
  int32_t width;
  const char* adobename;
  int32_t llx, lly, urx, ury;
  Lig* ligs;
  Kern* kerns;
  AdobePtr* kernequivs;
  Pcc* pccs;
  int32_t wptr, hptr, dptr, iptr;
  static constexpr size_t kLayoutBytes = 68;
};

struct Encoding {
  const char* name;
  std::array<const char*, kCodes> vec;
  static constexpr size_t kLayoutBytes = 4 + 4 * kCodes;
};

// ---------------------------------------------------------------------
// Fixed tables

// The AFM keywords a run interprets, in the order of their numbers.
enum Keyword { kFontName, kItalicAngle, kIsFixedPitch, kXHeight, kC, kKPX, kCC, kEncodingScheme, kEndFontMetrics };
constexpr std::array<const char*, 9> interesting = {
    "FontName", "ItalicAngle", "IsFixedPitch", "XHeight", "C", "KPX", "CC", "EncodingScheme", "EndFontMetrics"};

constexpr std::array<const char*, 8> encligops = {"=:",   "|=:",  "|=:>",  "=:|",
                                                  "=:|>", "|=:|", "|=:|>", "|=:|>>"};
constexpr std::array<const char*, 8> vplligops = {"LIG",   "/LIG",  "/LIG>",  "LIG/",
                                                  "LIG/>", "/LIG/", "/LIG/>", "/LIG/>>"};

constexpr const char* kBoundaryName = "||";
constexpr const char* kNotdef = ".notdef";

constexpr std::array<const char*, 128> kTeXText = {"Gamma",      "Delta",
                                                   "Theta",      "Lambda",
                                                   "Xi",         "Pi",
                                                   "Sigma",      "Upsilon",
                                                   "Phi",        "Psi",
                                                   "Omega",      "arrowup",
                                                   "arrowdown",  "quotesingle",
                                                   "exclamdown", "questiondown",
                                                   "dotlessi",   "dotlessj",
                                                   "grave",      "acute",
                                                   "caron",      "breve",
                                                   "macron",     "ring",
                                                   "cedilla",    "germandbls",
                                                   "ae",         "oe",
                                                   "oslash",     "AE",
                                                   "OE",         "Oslash",
                                                   "space",      "exclam",
                                                   "quotedbl",   "numbersign",
                                                   "dollar",     "percent",
                                                   "ampersand",  "quoteright",
                                                   "parenleft",  "parenright",
                                                   "asterisk",   "plus",
                                                   "comma",      "hyphen",
                                                   "period",     "slash",
                                                   "zero",       "one",
                                                   "two",        "three",
                                                   "four",       "five",
                                                   "six",        "seven",
                                                   "eight",      "nine",
                                                   "colon",      "semicolon",
                                                   "less",       "equal",
                                                   "greater",    "question",
                                                   "at",         "A",
                                                   "B",          "C",
                                                   "D",          "E",
                                                   "F",          "G",
                                                   "H",          "I",
                                                   "J",          "K",
                                                   "L",          "M",
                                                   "N",          "O",
                                                   "P",          "Q",
                                                   "R",          "S",
                                                   "T",          "U",
                                                   "V",          "W",
                                                   "X",          "Y",
                                                   "Z",          "bracketleft",
                                                   "backslash",  "bracketright",
                                                   "circumflex", "underscore",
                                                   "quoteleft",  "a",
                                                   "b",          "c",
                                                   "d",          "e",
                                                   "f",          "g",
                                                   "h",          "i",
                                                   "j",          "k",
                                                   "l",          "m",
                                                   "n",          "o",
                                                   "p",          "q",
                                                   "r",          "s",
                                                   "t",          "u",
                                                   "v",          "w",
                                                   "x",          "y",
                                                   "z",          "braceleft",
                                                   "bar",        "braceright",
                                                   "tilde",      "dieresis"};

// The built-in encoding "TeX text": the names above at codes 0 to 127,
// nothing above.
const Encoding& StaticEncoding() {
  static const Encoding e = [] {
    Encoding s{};
    s.name = "TeX text";
    for (int i = 0; i < kCodes; ++i)
      s.vec[size_t(i)] = i < int(kTeXText.size()) ? kTeXText[size_t(i)] : "";
    return s;
  }();
  return e;
}

// The accented letters whose kerns come from their base letters.
constexpr std::array<const char*, 30> kAccented = {
    "Aacute",      "Acircumflex", "Adieresis",   "Agrave",    "Aring",     "Atilde",
    "Ccedilla",    "Eacute",      "Ecircumflex", "Edieresis", "Egrave",    "Iacute",
    "Icircumflex", "Idieresis",   "Igrave",      "Ntilde",    "Oacute",    "Ocircumflex",
    "Odieresis",   "Ograve",      "Oslash",      "Otilde",    "Scaron",    "Uacute",
    "Ucircumflex", "Udieresis",   "Ugrave",      "Yacute",    "Ydieresis", "Zcaron"};

// The ligature and kern commands that apply when no encoding file gives
// any, in their order.
const std::vector<std::string>& StaticLigKern() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> v = {"% LIGKERN space l =: lslash ; space L =: Lslash ;",
                                  "% LIGKERN question quoteleft =: questiondown ;",
                                  "% LIGKERN exclam quoteleft =: exclamdown ;",
                                  "% LIGKERN hyphen hyphen =: endash ; endash hyphen =: emdash ;",
                                  "% LIGKERN quoteleft quoteleft =: quotedblleft ;",
                                  "% LIGKERN quoteright quoteright =: quotedblright ;",
                                  "% LIGKERN space {} * ; * {} space ; zero {} * ; * {} zero ;",
                                  "% LIGKERN one {} * ; * {} one ; two {} * ; * {} two ;",
                                  "% LIGKERN three {} * ; * {} three ; four {} * ; * {} four ;",
                                  "% LIGKERN five {} * ; * {} five ; six {} * ; * {} six ;",
                                  "% LIGKERN seven {} * ; * {} seven ; eight {} * ; * {} eight ;",
                                  "% LIGKERN nine {} * ; * {} nine ;"};
    for (const char* name : kAccented) {
      std::string upper(name);
      std::string lower = upper;
      lower[0] = char(lower[0] - 'A' + 'a');
      v.push_back("% LIGKERN " + upper + " <> " + upper.substr(0, 1) + " ; " + lower + " <> " +
                  lower.substr(0, 1) + " ;");
    }
    v.push_back("% LIGKERN f i =: fi ; f l =: fl ; f f =: ff ; ff i =: ffi ;");
    v.push_back("% LIGKERN ff l =: ffl ;");
    return v;
  }();
  return lines;
}

// The accents whose accented forms tell the height of a letter.
constexpr std::array<const char*, 4> kAccents = {"acute", "tilde", "caron", "dieresis"};

// ---------------------------------------------------------------------
// Small helpers

void Say(const std::string& s) { TermIO::WriteStrPtr(s.c_str()); }

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string s(size_t(n > 0 ? n : 0), '\0');
  std::vsnprintf(s.data(), s.size() + 1, format, ap);
  va_end(ap);
  return s;
}

// A character as the token reader sees it: its code as a signed byte.
inline int Signed(char c) { return int(static_cast<signed char>(c)); }
inline bool Separator(char c) { return c != 0 && Signed(c) <= ' '; }
inline bool AsciiAlnum(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool NameChar(char c) { return c == '-' || c == '_' || c == '.' || AsciiAlnum(c); }

// A double taken to an integer within the range of input numbers; NaN
// gives 0.
int32_t Bounded(double v) {
  if (std::isnan(v)) return 0;
  if (v > kLargest) return kLargest;
  if (v < -kLargest) return -kLargest;
  return int32_t(v);
}
// The same within 32 bits (fix-words).
int32_t Bounded32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483647.0) return -2147483647;
  return int32_t(v);
}

// A decimal integer at the start of s, as "%d" reads it.
bool ScanInt(const std::string& s, int32_t& value) {
  const char* p = s.c_str();
  char* end = nullptr;
  long long v = std::strtoll(p, &end, 10);
  if (end == p) return false;
  value = int32_t(v > kLargest ? kLargest : v < -kLargest ? -kLargest : v);
  return true;
}

// A number at the start of s, as "%f" reads it.
bool ScanFloat(const char* s, float& value) {
  char* end = nullptr;
  float v = std::strtof(s, &end);
  if (end == s) return false;
  value = v;
  return true;
}

// The position of the extension's "." in a name: the last "." after the
// last of the folder separators; npos when there is none.
size_t ExtensionDot(const std::string& name, const char* separators) {
  size_t dot = std::string::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '.')
      dot = i;
    else if (std::strchr(separators, name[i]))
      dot = std::string::npos;
  }
  return dot;
}

// The letter of an option word: its second character; "-/x" stands for
// the capital X.
int OptionLetter(const char* option) {
  int letter = option[1];
  return letter == '/' ? option[2] - 32 : letter;
}

// ---------------------------------------------------------------------
// The arena

class Arena {
 public:
  bool Obtain() {
    try {
      LowLevel::WithoutGrowZone([&] { block.reset(new std::byte[kBlockBytes]); });
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  // Zero-filled room counted as `counted` bytes; nil when the arena's
  // count would pass its size.
  void* Take(size_t counted, size_t real) {
    size_t start = used;
    heapsize += counted;
    heapsize = (heapsize + 3) & ~size_t(3);
    used += (real + kRealAlign - 1) & ~(kRealAlign - 1);
    if (heapsize > kArenaBytes || used > kBlockBytes) return nullptr;
    std::memset(block.get() + start, 0, real);
    return block.get() + start;
  }
  size_t heapsize = 0;

 private:
  std::unique_ptr<std::byte[]> block;
  size_t used = 0;
};

// The run's non-local exit.
struct Exit {};

// ---------------------------------------------------------------------
// One run

class Run {
 public:
  explicit Run(const Options& o) : options(o) {
    texptrs.fill(nullptr);
    nexttex.fill(kNone);
    uppercase.fill(nullptr);
    lowercase.fill(nullptr);
    adobeptrs.fill(nullptr);
  }
  bool ObtainArena() { return arena.Obtain(); }
  void Go(int argc, const char* const* argv);

 private:
  // Errors and polls.
  void error(const std::string& s);
  void Poll();

  // Arena.
  template <class T>
  T* New() {
    void* p = arena.Take(T::kLayoutBytes, sizeof(T));
    if (!p) error("! out of memory");
    return new (p) T{};
  }
  const char* newstring(const std::string& s);
  AdobeInfo* newchar();

  // Lines and tokens.
  bool getline();
  std::string paramstring();
  const char* paramnewstring() { return newstring(paramstring()); }
  int32_t paramnum();
  float paramfloat();
  void expect(const char* s);
  bool AtEnd() const { return param >= buffer.size(); }
  int32_t transform(int32_t x, int32_t y) const;

  // Options and files.
  void usage();
  void NeedValue(int argc, int k);
  int takeoption(const char* option, const char* value);
  void opentfm(const char* positional);
  void openfiles(int argc, const char* const* argv);
  void conspsfonts();

  // AFM and encoding input.
  AdobeInfo* findadobe(const char* p);
  void readadobe();
  void handlechar();
  void handlekern();
  void handleconstruct();
  const Encoding* readencoding(const char* enc);
  KxFiles::Stream OpenEncoding(const std::string& name);
  void CheckSize(std::FILE* f, uint64_t most, const char* what);
  std::string gettoken();
  void CutComment();
  void checkligkern(size_t s);
  void LigKernStatement(const std::vector<std::string>& mlist);
  void getligkerndefaults();
  void rmkern(const std::string& s1, const std::string& s2, AdobeInfo* ai);
  void addkern(const std::string& s1, const std::string& s2);
  void handlereencoding();

  // Metrics and TFM output.
  uint32_t a2tchecksum();
  void makebcpl(int32_t* p, const char* s, int n);
  static int32_t scale(int32_t what);
  int mincover(int32_t* what, int64_t d);
  void remap(int32_t* what, int oldn, int newn);
  void buildheader();
  void buildwidths();
  template <class Value>
  void buildtable(int32_t* t, int& n, int most, Value value, int32_t AdobeInfo::*index);
  void buildparams();
  void buildtfm();
  void writetfm();

  // Virtual-font codes and VPL output.
  AdobeInfo* revlist(AdobeInfo* p);
  void assignchars();
  void upmap();
  std::string vchar(int c);
  std::string vname(int c);
  int32_t texheight(AdobeInfo* ai);
  void vout(const std::string& s) { vpl += s; }
  void vlevout() {
    for (int l = 0; l < level; ++l) vout("   ");
  }
  void vlevnlout() {
    vout("\n");
    vlevout();
  }
  void voutln(const std::string& s) {
    vout(s);
    vout("\n");
    vlevout();
  }
  void vleft() {
    ++level;
    vout("(");
  }
  void vright() {
    --level;
    vout(")");
    vlevnlout();
  }
  bool HasProgram(AdobeInfo* ai);
  void LabelCodes(AdobeInfo* ai);
  std::string vdim(int32_t v, bool smallcaps);
  void vplheader();
  template <class Label>
  void vplligs(AdobeInfo* ai, bool& unlabeled, Label label);
  void vplkerns(AdobeInfo* ai, int i, bool& unlabeled);
  void vplligtable(int bc, int ec);
  void vplmap(AdobeInfo* ai, bool smallcaps);
  void vplcharacter(int i);
  void writevpl();

  const Options& options;
  Arena arena;

  // Run settings.
  const char* fontname = "Unknown";
  const char* codingscheme = "Unspecified";
  float italicangle = 0.0f;
  bool fixedpitch = false;
  int32_t xheight = 400;
  int32_t fontspace = 0;
  float efactor = 1.0f;
  float slant = 0.0f;
  float capheight = 0.8f;
  const char* efactorparam = nullptr;
  const char* slantparam = nullptr;
  bool forceoctal = false;
  bool pedantic = false;
  int makevpl = 0;
  const char* inenname = nullptr;
  const char* outenname = nullptr;
  const Encoding* inencoding = nullptr;
  const Encoding* outencoding = nullptr;
  int boundarychar = kNone;
  int sawligkern = 0;
  int ignoreligkern = 0;
  double newslant = 0.0;

  // Characters.
  AdobeInfo* adobechars = nullptr;
  std::array<AdobeInfo*, kCodes> adobeptrs;
  std::array<AdobeInfo*, kCodes> texptrs;
  std::array<int, kCodes> nexttex;
  std::array<AdobeInfo*, kCodes> uppercase;
  std::array<AdobeInfo*, kCodes> lowercase;

  // The TFM tables and counts.
  int32_t* tfmdata = nullptr;
  int32_t* header = nullptr;
  int32_t* charinfo = nullptr;
  int32_t* a2twidth = nullptr;
  int32_t* depth = nullptr;
  int32_t* a2theight = nullptr;
  int32_t* VOGitalic = nullptr;
  int32_t* a2tligkern = nullptr;
  int32_t* a2tkern = nullptr;
  int32_t* tparam = nullptr;
  int lf = 0, lh = 0, a2tbc = 0, a2tec = 0, a2tnw = 0, a2tnh = 0, a2tnd = 0, a2tni = 0;
  int a2tnl = 0, a2tnk = 0, a2tne = 0, a2tnp = 0;
  uint32_t cksum = 0;
  std::array<int, kCodes + 1> source{};
  std::array<int, kCodes + 1> unsort{};
  int64_t nextd = 0;

  // Streams, lines and names.
  KxFiles::Stream afmin;
  KxFiles::Stream tfmout;
  KxFiles::Stream vplout;
  std::string buffer;     // the line being cut into tokens
  std::string obuffer;    // the line as read
  size_t param = 0;       // the token cursor in `buffer`
  bool haveline = false;  // false: the cursor is cleared
  std::string titlebuf;
  std::string inname;
  std::string outname;

  // VPL output.
  std::string vpl;
  int level = 0;
};

// ---------------------------------------------------------------------
// Errors, polls, arena

void Run::error(const std::string& s) {
  Say(s + "\n");
  if (!obuffer.empty()) Say(obuffer + "\n" + std::string(haveline ? param : 0, ' ') + "^\n");
  if (!s.empty() && s[0] == '!') throw Exit{};
}

void Run::Poll() {
  if (!TermIO::Stopped()) return;
  Say("*** CANCELLED ***\n");
  throw Exit{};
}

const char* Run::newstring(const std::string& s) {
  char* p = static_cast<char*>(arena.Take(s.size() + 1, s.size() + 1));
  if (!p) error("! out of memory");
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

AdobeInfo* Run::newchar() {
  AdobeInfo* ai = New<AdobeInfo>();
  ai->adobenum = ai->texnum = ai->width = kNone;
  ai->llx = ai->lly = ai->urx = ai->ury = kNone;
  ai->next = adobechars;
  adobechars = ai;
  return ai;
}

// ---------------------------------------------------------------------
// Lines and tokens

bool Run::getline() {
  buffer.clear();
  size_t count = 0;
  uint8_t c = 0;
  bool more = false;
  while ((more = afmin && KxFiles::kxgetc(afmin.get(), c)) && c != '\n' && c != '\r') {
    buffer += char(c);
    ++count;
  }
  // A zero byte ends what the line can show.
  buffer.resize(std::strlen(buffer.c_str()));
  obuffer = buffer;
  param = 0;
  haveline = true;
  return count > 0 || more;
}

std::string Run::paramstring() {
  size_t start = param;
  while (param < buffer.size() && Signed(buffer[param]) > ' ') ++param;
  std::string token = buffer.substr(start, param - start);
  while (param < buffer.size() && Separator(buffer[param])) ++param;
  return token;
}

int32_t Run::paramnum() {
  int32_t v = 0;
  if (!ScanInt(paramstring(), v)) error("! integer expected");
  return v;
}

float Run::paramfloat() {
  float v = 0.0f;
  if (!ScanFloat(paramstring().c_str(), v)) error("! number expected");
  return v;
}

void Run::expect(const char* s) {
  if (paramstring() != s) {
    Say(Fmt("%s expected: ", s));
    error("! syntax error");
  }
}

int32_t Run::transform(int32_t x, int32_t y) const {
  float acc = efactor * float(x) + slant * float(y);
  double v = acc;
  return Bounded(v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5));
}

// ---------------------------------------------------------------------
// Options, files, the font-map line

void Run::usage() {
  Say("Usage: afm2tfm foo[.afm] [-O] [-u] [-v|-V bar[.vpl]]\n");
  Say("               [-e expansion] [-s slant] [-c capheight]\n");
  Say("               [-p|-t|-T encodingfile] [foo[.tfm]]\n");
}

// An option whose value would lie after the end of the vector.
void Run::NeedValue(int argc, int k) {
  if (k + 1 < argc) return;
  usage();
  error("! incorrect usage");
}

// One option with its value (when it takes one); answers the number of
// words it took.
int Run::takeoption(const char* option, const char* value) {
  int letter = OptionLetter(option);
  float number = 0.0f;
  switch (letter) {
    case 'V':
    case 'v':
      makevpl += letter == 'V' ? 2 : 1;
      outname = value;
      if (ExtensionDot(outname, "/:") == std::string::npos) outname += ".vpl";
      vplout.reset(FileIO::OpenOutput(outname, KxExtras::currVol, KxExtras::currDir,
                                      KxExtras::textcreator, Common::kTextType));
      if (!vplout) error("! can't open vpl output file " + SafeOutput::Failure(outname, errno));
      return 2;
    case 'e':
      if (!ScanFloat(value, number) || number < 0.01f) error("! Bad extension factor");
      efactor = number;
      efactorparam = newstring(value);
      return 2;
    case 'c':
      if (!ScanFloat(value, number) || number < 0.01f) error("! Bad small caps height");
      capheight = number;
      return 2;
    case 's':
      if (!ScanFloat(value, number)) error("! Bad slant parameter");
      slant = number;
      slantparam = newstring(value);
      return 2;
    case 'P':
    case 'p':
      inenname = newstring(value);
      return 2;
    case 'T':
      inenname = outenname = newstring(value);
      return 2;
    case 't':
      outenname = newstring(value);
      return 2;
    case 'O':
      forceoctal = true;
      return 1;
    case 'u':
      pedantic = true;
      return 1;
    default:
      Say(Fmt("Unknown option %s %s will be ignored.\n", option, value));
      return 2;
  }
}

// The TFM file: named after the AFM file or by the last argument.
void Run::opentfm(const char* positional) {
  std::string tfmname = positional ? std::string(positional) : inname;
  size_t dot = ExtensionDot(tfmname, "/:\\");
  if (!positional && dot != std::string::npos) {
    tfmname.resize(dot);
    dot = std::string::npos;
  }
  if (dot == std::string::npos) {
    dot = tfmname.size();
    tfmname += ".tfm";
  }
  tfmout.reset(FileIO::OpenOutput(tfmname, KxExtras::currVol, KxExtras::currDir, Common::kCreator,
                                  Common::kTFMType));
  if (!tfmout) error("! can't open tfm output file " + SafeOutput::Failure(tfmname, errno));
  // The font's name in the font map and the VPL file: no folder, no
  // extension.
  outname = tfmname.substr(0, dot);
  size_t folder = outname.find_last_of("/:\\");
  if (folder != std::string::npos) outname.erase(0, folder + 1);
}

void Run::openfiles(int argc, const char* const* argv) {
  if (argc <= 1) {
    usage();
    throw Exit{};
  }
  titlebuf = std::string(argv[0]) + " " + argv[1];
  inname = argv[1];
  if (ExtensionDot(inname, "/:") == std::string::npos) inname += ".afm";
  // Options come before the TFM name; a value is the next word, whatever
  // it looks like.
  int k = 2;
  while (k < argc && argv[k][0] == '-') {
    int letter = OptionLetter(argv[k]);
    if (letter != 'O' && letter != 'u') NeedValue(argc, k);
    int words = takeoption(argv[k], k + 1 < argc ? argv[k + 1] : "");
    for (int i = 0; i < words; ++i) titlebuf += std::string(" ") + argv[k + i];
    k += words;
  }
  bool notregular = false;
  afmin.reset(KxFiles::kxopenregular(inname.c_str(), &notregular));
  if (notregular) error("! afm input file is not a regular file");
  if (!afmin) error("! can't open afm input file");
  CheckSize(afmin.get(), kMaxAFMFile, "! afm input file too large");
  if (argc - k > 1) {
    usage();
    error("! incorrect usage");
  }
  opentfm(k < argc ? argv[k] : nullptr);
}

void Run::conspsfonts() {
  std::string line = Fmt("%s %s", outname.c_str(), fontname);
  if (slantparam || efactorparam || inenname) {
    line += " \"";
    if (slantparam) line += Fmt(" %s SlantFont", slantparam);
    if (efactorparam) line += Fmt(" %s ExtendFont", efactorparam);
    if (inenname) line += Fmt(" %s ReEncodeFont", inencoding->name);
    line += " \"";
    if (inenname) line += Fmt(" <%s", inenname);
  }
  Say("Here is the line for psfonts.map:\n");
  Say(line + "\n");
  // A blank ends a name in the font map, which has no way to quote one: a
  // line with such a name would be read back as other names.
  if (!FontMapFormat::OneWord(outname) || (inenname && !FontMapFormat::OneWord(inenname)))
    Say("Warning: a name in this line holds a blank, which ends a name in psfonts.map;\n"
        "give the files names without blanks before using the line.\n");
}

// ---------------------------------------------------------------------
// The AFM file

AdobeInfo* Run::findadobe(const char* p) {
  for (AdobeInfo* ai = adobechars; ai; ai = ai->next)
    if (std::strcmp(p, ai->adobename) == 0) return ai;
  return nullptr;
}

void Run::readadobe() {
  AdobeInfo* ai = newchar();
  ai->adobenum = kNone;
  ai->adobename = kBoundaryName;
  bool ended = false;
  while (getline()) {
    Poll();
    std::string keyword = paramstring();
    int n = kNone;
    for (size_t i = 0; i < interesting.size(); ++i)
      if (keyword == interesting[i]) n = int(i);
    switch (n) {
      case kFontName:
        fontname = paramnewstring();
        break;
      case kEncodingScheme:
        codingscheme = paramnewstring();
        break;
      case kItalicAngle:
        italicangle = paramfloat();
        break;
      case kIsFixedPitch:
        fixedpitch = !AtEnd() && (buffer[param] == 't' || buffer[param] == 'T');
        break;
      case kXHeight:
        xheight = paramnum();
        break;
      case kC:
        handlechar();
        break;
      case kKPX:
        handlekern();
        break;
      case kCC:
        handleconstruct();
        break;
      case kEndFontMetrics:
        ended = true;
        break;
      default:
        break;
    }
  }
  afmin.reset();
  // A file cut short after its character metrics would lose its kerns
  // and composites without a word.
  if (!ended) {
    obuffer.clear();
    error("! the AFM file ends early (no EndFontMetrics line)");
  }
}

void Run::handlechar() {
  AdobeInfo* ai = newchar();
  ai->adobenum = paramnum();
  expect(";");
  expect("WX");
  ai->width = transform(paramnum(), 0);
  if (ai->adobenum >= 0 && ai->adobenum < kCodes) adobeptrs[size_t(ai->adobenum)] = ai;
  expect(";");
  expect("N");
  ai->adobename = paramnewstring();
  expect(";");
  expect("B");
  ai->llx = paramnum();
  ai->lly = paramnum();
  ai->llx = transform(ai->llx, ai->lly);
  ai->urx = paramnum();
  ai->ury = paramnum();
  ai->urx = transform(ai->urx, ai->ury);
  // No character gets a negative height or depth.
  if (ai->lly > 0) ai->lly = 0;
  if (ai->ury < 0) ai->ury = 0;
  expect(";");
  // Ligatures; fixed-pitch fonts have none.
  while (!AtEnd() && buffer[param] == 'L' && !fixedpitch) {
    expect("L");
    Lig* lig = New<Lig>();
    lig->succ = paramnewstring();
    lig->sub = paramnewstring();
    lig->next = ai->ligs;
    ai->ligs = lig;
    expect(";");
  }
}

void Run::handlekern() {
  AdobeInfo* ai = findadobe(paramstring().c_str());
  if (!ai) {
    error("kern char not found");
    return;
  }
  Kern* k = New<Kern>();
  k->succ = paramnewstring();
  k->delta = transform(paramnum(), 0);
  k->next = ai->kerns;
  ai->kerns = k;
}

void Run::handleconstruct() {
  AdobeInfo* ai = findadobe(paramstring().c_str());
  if (!ai) error("! composite character name not found");
  int32_t n = paramnum();
  expect(";");
  // A character given as a composite again takes its later parts only.
  ai->pccs = nullptr;
  Pcc* last = nullptr;
  while (n-- > 0) {
    if (paramstring() != "PCC") return;
    Pcc* np = New<Pcc>();
    np->partname = paramnewstring();
    if (!findadobe(np->partname)) return;
    np->xoffset = paramnum();
    np->yoffset = paramnum();
    np->xoffset = transform(np->xoffset, np->yoffset);
    if (!ai->pccs)
      ai->pccs = np;
    else
      last->next = np;
    last = np;
    expect(";");
  }
}

// ---------------------------------------------------------------------
// Encodings and LIGKERN commands

KxFiles::Stream Run::OpenEncoding(const std::string& name) {
  bool notregular = false;
  KxFiles::Stream f(KxFiles::kxopenregular(name.c_str(), &notregular));
  std::string app = options.apppath.empty() ? KxExtras::unxappdir : options.apppath;
  for (size_t i = 0; !f && !notregular && i < options.psfolders.size(); ++i) {
    std::string path = options.psfolders[i] + name;
    if (path.empty() || path[0] != '/') path = app + path;
    f.reset(KxFiles::kxopenregular(path.c_str(), &notregular));
  }
  if (notregular) error(Fmt("! encoding file %s is not a regular file", name.c_str()));
  if (f) CheckSize(f.get(), kMaxEncodingFile, "! encoding file too large");
  return f;
}

// An input larger than the run takes is refused before it is read.
void Run::CheckSize(std::FILE* f, uint64_t most, const char* what) {
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && uint64_t(st.st_size) > most)
    error(Fmt("%s (%llu bytes; at most %llu)", what, static_cast<unsigned long long>(st.st_size),
              static_cast<unsigned long long>(most)));
}

const Encoding* Run::readencoding(const char* enc) {
  Encoding* e = New<Encoding>();
  sawligkern = 0;
  if (afmin) error("! oops; internal afmin error");
  if (!enc) {
    getligkerndefaults();
    haveline = false;
    param = 0;
    return &StaticEncoding();
  }
  haveline = false;
  param = 0;
  afmin = OpenEncoding(enc);
  if (!afmin) error("! couldn't open encoding file");
  std::string p = gettoken();
  if (p.size() < 2 || p[0] != '/') error("! first token in encoding must be literal encoding name");
  e->name = newstring(p.substr(1));
  if (gettoken() != "[") error("! second token in encoding must be mark ([) token");
  for (int i = 0; i < kCodes; ++i) {
    p = gettoken();
    if (p.size() < 2 || p[0] != '/') error("! tokens 3 to 257 in encoding must be literal names");
    e->vec[size_t(i)] = newstring(p.substr(1));
  }
  if (gettoken() != "]") error("! token 258 in encoding must be make-array (])");
  while (getline()) CutComment();
  afmin.reset();
  if (ignoreligkern == 0 && sawligkern == 0) getligkerndefaults();
  haveline = false;
  param = 0;
  return e;
}

// Interprets the comment of the current line (unless LIGKERN commands
// are ignored) and cuts it off.
void Run::CutComment() {
  size_t percent = buffer.find('%');
  if (percent == std::string::npos) return;
  if (ignoreligkern == 0) checkligkern(percent);
  buffer.resize(percent);
}

std::string Run::gettoken() {
  for (;;) {
    while (!haveline || AtEnd()) {
      if (!getline()) error("! premature end in encoding file");
      CutComment();
    }
    while (!AtEnd() && Signed(buffer[param]) <= ' ') ++param;
    if (AtEnd()) continue;
    char c = buffer[param];
    if (c == '[' || c == ']' || c == '{' || c == '}') {
      ++param;
      return std::string(1, c);
    }
    if (c == '/' || NameChar(c)) {
      size_t start = param++;
      while (!AtEnd() && NameChar(buffer[param])) ++param;
      return buffer.substr(start, param - start);
    }
    // A character that begins no token is passed over.
    ++param;
  }
}

void Run::checkligkern(size_t s) {
  size_t os = param;
  ++s;
  while (s < buffer.size() && Separator(buffer[s])) ++s;
  if (buffer.compare(s, 7, "LIGKERN") != 0) return;
  sawligkern = 1;
  s += 7;
  while (s < buffer.size() && Separator(buffer[s])) ++s;
  param = s;
  constexpr int kMostTokens = 5;
  while (!AtEnd()) {
    std::vector<std::string> mlist;
    while (int(mlist.size()) < kMostTokens && !AtEnd()) {
      std::string token = paramstring();
      if (token == ";") break;
      mlist.push_back(token);
    }
    if (mlist.size() > 4) error("! too many parameters in lig kern data");
    if (mlist.size() < 3) error("! too few parameters in lig kern data");
    LigKernStatement(mlist);
  }
  param = os;
}

void Run::LigKernStatement(const std::vector<std::string>& mlist) {
  if (mlist.size() == 3 && mlist[1] == "{}") {
    rmkern(mlist[0], mlist[2], nullptr);
  } else if (mlist.size() == 3 && mlist[1] == "<>") {
    addkern(mlist[0], mlist[2]);
  } else if (mlist.size() == 3 && mlist[0] == kBoundaryName && mlist[1] == "=") {
    AdobeInfo* ai = findadobe(kBoundaryName);
    if (boundarychar != kNone) error("! multiple boundary character commands?");
    int32_t n = 0;
    if (!ScanInt(mlist[2], n)) error("! expected number assignment for boundary char");
    if (n < 0 || n >= kCodes) error("! boundary character number must be 0..255");
    boundarychar = n;
    if (!ai) error("! internal error: boundary char");
    ai->texnum = n;
  } else if (mlist.size() == 4) {
    int op = 0;
    while (op < int(encligops.size()) && mlist[2] != encligops[size_t(op)]) ++op;
    if (op == int(encligops.size())) error("! bad ligature op specified");
    AdobeInfo* ai = findadobe(mlist[0].c_str());
    if (!ai) return;
    // The pair's kerns are dropped only when some glyph is named like the
    // operation ("=:" and its kin), which no real font has: in practice a
    // ligature keeps the kerns of its pair beside it. The test stays on
    // the operation's name so that our metric and virtual fonts come out
    // byte for byte as the usual conversion of the same font and encoding.
    if (findadobe(mlist[2].c_str())) rmkern(mlist[0], mlist[1], ai);
    if (mlist[3] == kBoundaryName) error("! you can't lig to the boundary character!");
    if (fixedpitch) return;
    Lig* lig = ai->ligs;
    while (lig && mlist[1] != lig->succ) lig = lig->next;
    if (!lig) {
      lig = New<Lig>();
      lig->succ = newstring(mlist[1]);
      lig->next = ai->ligs;
      ai->ligs = lig;
    }
    lig->sub = newstring(mlist[3]);
    lig->op = int16_t(op);
    if (mlist[1] == kBoundaryName) {
      lig->boundleft = 1;
      if (mlist[0] == kBoundaryName) error("! you can't lig boundarychar boundarychar!");
    } else {
      lig->boundleft = 0;
    }
  } else {
    error("! bad form in LIGKERN command");
  }
}

void Run::getligkerndefaults() {
  for (const std::string& line : StaticLigKern()) {
    buffer = obuffer = line;
    param = 0;
    haveline = true;
    checkligkern(0);
  }
}

void Run::rmkern(const std::string& s1, const std::string& s2, AdobeInfo* ai) {
  if (!ai) {
    if (s1 == "*") {
      for (ai = adobechars; ai; ai = ai->next) rmkern(s1, s2, ai);
      return;
    }
    ai = findadobe(s1.c_str());
    if (!ai) return;
  }
  if (s2 == "*") {
    ai->kerns = nullptr;
    return;
  }
  Kern** link = &ai->kerns;
  while (*link) {
    if (s2 == (*link)->succ)
      *link = (*link)->next;
    else
      link = &(*link)->next;
  }
}

void Run::addkern(const std::string& s1, const std::string& s2) {
  AdobeInfo* ai1 = findadobe(s1.c_str());
  AdobeInfo* ai2 = findadobe(s2.c_str());
  if (!ai1 || !ai2 || ai1->kerns) return;
  AdobePtr* ap = New<AdobePtr>();
  ap->next = ai2->kernequivs;
  ap->ch = ai1;
  ai2->kernequivs = ap;
}

void Run::handlereencoding() {
  if (inenname) {
    ignoreligkern = 1;
    inencoding = readencoding(inenname);
    for (AdobeInfo*& ai : adobeptrs) {
      if (ai) ai->adobenum = kNone;
      ai = nullptr;
    }
    for (int i = 0; i < kCodes; ++i) {
      const char* p = inencoding->vec[size_t(i)];
      AdobeInfo* ai = nullptr;
      if (p && *p && std::strcmp(p, kNotdef) != 0 && (ai = findadobe(p))) {
        ai->adobenum = i;
        adobeptrs[size_t(i)] = ai;
      }
    }
    codingscheme = inencoding->name;
  }
  ignoreligkern = 0;
  outencoding = readencoding(outenname);
}

// ---------------------------------------------------------------------
// The TFM tables

uint32_t Run::a2tchecksum() {
  uint32_t s1 = 0, s2 = 0;
  for (AdobeInfo* ai : adobeptrs) {
    if (!ai) continue;
    s2 = ((s2 << 1) | (s2 >> 31)) ^ uint32_t(ai->width);
    for (const char* p = ai->adobename; *p; ++p) s1 = 3 * s1 + uint32_t(Signed(*p));
  }
  return (s2 << 1) ^ s1;
}

void Run::makebcpl(int32_t* p, const char* s, int n) {
  n = std::min(n, int(std::strlen(s)));
  std::vector<uint8_t> bytes(size_t(n) + 1);
  bytes[0] = uint8_t(n);
  for (int i = 0; i < n; ++i) bytes[size_t(i) + 1] = uint8_t(s[i]);
  for (size_t i = 0; i < bytes.size(); ++i)
    p[i / 4] = int32_t(uint32_t(p[i / 4]) | uint32_t(bytes[i]) << (24 - 8 * (i % 4)));
}

int32_t Run::scale(int32_t what) {
  int64_t v = what;
  return int32_t(uint32_t((v / 1000) * kFixUnity + ((v % 1000) * kFixUnity + 500) / 1000));
}

// Groups the sorted values what[1..] (ended by the sentinel) so that each
// group spans at most d; answers 1 plus the number of groups.
int Run::mincover(int32_t* what, int64_t d) {
  nextd = kSentinel;
  int p = 1;
  int m = 1;
  while (what[p] < kSentinel) {
    ++m;
    int64_t l = what[p];
    while (what[++p] <= l + d) {
    }
    if (what[p] - l < nextd) nextd = what[p] - l;
  }
  return m;
}

// Reduces the distinct values what[1..oldn-1] to newn-1 groups; unsort
// maps each old index to its group.
void Run::remap(int32_t* what, int oldn, int newn) {
  what[oldn] = kSentinel;
  for (int i = oldn - 1; i > 0; --i) {
    int32_t d = what[i];
    int j = i;
    for (; what[j + 1] < d; ++j) {
      what[j] = what[j + 1];
      source[size_t(j)] = source[size_t(j + 1)];
    }
    what[j] = d;
    source[size_t(j)] = i;
  }
  mincover(what, 0);
  int64_t d = nextd;
  while (mincover(what, d + d) > newn) d += d;
  while (mincover(what, d) > newn) d = nextd;
  int i = 1;
  int j = 0;
  while (i < oldn) {
    ++j;
    int64_t l = what[i];
    unsort[size_t(source[size_t(i)])] = j;
    while (what[++i] <= l + d) {
      unsort[size_t(source[size_t(i)])] = j;
      if (i - j == oldn - newn) d = 0;
    }
    what[j] = int32_t((l + what[i - 1]) / 2);
  }
}

void Run::buildheader() {
  header = tfmdata;
  cksum = a2tchecksum();
  header[0] = int32_t(cksum);
  header[1] = kDesignSize;
  makebcpl(header + kCodingSchemeWord, codingscheme, kCodingSchemeChars);
  makebcpl(header + kFamilyWord, fontname, kFamilyChars);
  lh = kHeaderWords;
}

// The widths: looked up from entry 1, so that a zero width has its own;
// never reduced.
void Run::buildwidths() {
  a2twidth = charinfo + (a2tec - a2tbc + 1);
  a2twidth[0] = 0;
  a2tnw = 1;
  for (int i = a2tbc; i <= a2tec; ++i) {
    AdobeInfo* ai = adobeptrs[size_t(i)];
    if (!ai) continue;
    a2twidth[a2tnw] = ai->width;
    int j = 1;
    while (a2twidth[j] != ai->width) ++j;
    ai->wptr = j;
    if (j == a2tnw) ++a2tnw;
  }
  if (a2tnw > kMaxWidths) error("! 256 chars with different widths");
}

// A table of the characters' values (depths, heights or italic
// corrections) at t, looked up from entry 0; reduced to `most` entries
// when there are more.
template <class Value>
void Run::buildtable(int32_t* t, int& n, int most, Value value, int32_t AdobeInfo::*index) {
  t[0] = 0;
  n = 1;
  for (int c = a2tbc; c <= a2tec; ++c) {
    AdobeInfo* ai = adobeptrs[size_t(c)];
    if (!ai) continue;
    int32_t v = value(ai);
    t[n] = v;
    int j = 0;
    while (t[j] != v) ++j;
    ai->*index = j;
    if (j == n) ++n;
  }
  if (n <= most) return;
  remap(t, n, most);
  n = most;
  for (int c = a2tbc; c <= a2tec; ++c)
    if (AdobeInfo* ai = adobeptrs[size_t(c)]) ai->*index = unsort[size_t(ai->*index)];
}

void Run::buildparams() {
  newslant = double(slant) - double(efactor) * Maths::Tan(double(italicangle) * (kPi / 180.0));
  // The slant is a fix word, less than 2048 in size: an angle near a
  // right one (or one too large to read) has no slant that can be stored.
  if (!std::isfinite(newslant) || std::fabs(newslant) >= kMaxSlant) {
    obuffer.clear();  // no line of the input is at fault
    error(Fmt("! the slant of ItalicAngle %g with -s %g cannot be stored (it must be less than %g in size)",
              double(italicangle), double(slant), kMaxSlant));
  }
  tparam[0] = Bounded32(kFixUnity * newslant + 0.5);
  tparam[1] = scale(fontspace);
  tparam[2] = fixedpitch ? 0 : scale(Bounded(double(300 * efactor) + 0.5));
  tparam[3] = fixedpitch ? 0 : scale(Bounded(double(100 * efactor) + 0.5));
  tparam[4] = scale(xheight);
  tparam[5] = scale(Bounded(double(1000 * efactor) + 0.5));
  a2tnp = kParams;
}

void Run::buildtfm() {
  buildheader();
  charinfo = header + lh;
  a2tbc = 0;
  while (a2tbc < kCodes && !adobeptrs[size_t(a2tbc)]) ++a2tbc;
  a2tec = kCodes - 1;
  while (a2tec >= 0 && !adobeptrs[size_t(a2tec)]) --a2tec;
  if (a2tec < a2tbc) error("! no Adobe characters");

  buildwidths();
  depth = a2twidth + a2tnw;
  buildtable(
      depth, a2tnd, kMaxDepths, [](AdobeInfo* ai) { return -ai->lly; }, &AdobeInfo::dptr);
  a2theight = depth + a2tnd;
  buildtable(
      a2theight, a2tnh, kMaxHeights, [](AdobeInfo* ai) { return ai->ury; }, &AdobeInfo::hptr);
  VOGitalic = a2theight + a2tnh;
  buildtable(
      VOGitalic, a2tni, kMaxItalics, [](AdobeInfo* ai) { return std::max(ai->urx - ai->width, 0); },
      &AdobeInfo::iptr);

  for (int i = a2tbc; i <= a2tec; ++i)
    if (AdobeInfo* ai = adobeptrs[size_t(i)])
      charinfo[i - a2tbc] = int32_t(uint32_t(ai->wptr) << 24 | uint32_t(ai->hptr) << 20 |
                                    uint32_t(ai->dptr) << 16 | uint32_t(ai->iptr) << 10);

  // No ligatures, kerns or extensible recipes in the raw font.
  a2tligkern = VOGitalic + a2tni;
  a2tnl = 0;
  a2tkern = a2tligkern + a2tnl;
  a2tnk = 0;
  a2tne = 0;
  tparam = a2tkern + a2tnk;
  buildparams();
}

void Run::writetfm() {
  lf = 6 + lh + (a2tec - a2tbc + 1) + a2tnw + a2tnh + a2tnd + a2tni + a2tnl + a2tnk + a2tne + a2tnp;
  std::vector<uint8_t> out;
  auto write16 = [&](int v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
  };
  auto writearr = [&](const int32_t* p, int n) {
    for (int k = 0; k < n; ++k)
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(uint32_t(p[k]) >> shift));
  };
  auto writesarr = [&](const int32_t* p, int n) {
    for (int k = 0; k < n; ++k) {
      int32_t v = scale(p[k]);
      writearr(&v, 1);
    }
  };
  for (int v : {lf, lh, a2tbc, a2tec, a2tnw, a2tnh, a2tnd, a2tni, a2tnl, a2tnk, a2tne, a2tnp})
    write16(v);
  writearr(header, lh);
  writearr(charinfo, a2tec - a2tbc + 1);
  writesarr(a2twidth, a2tnw);
  writesarr(a2theight, a2tnh);
  writesarr(depth, a2tnd);
  writesarr(VOGitalic, a2tni);
  writearr(a2tligkern, a2tnl);
  writesarr(a2tkern, a2tnk);
  writearr(tparam, a2tnp);
  KxFiles::kxwrite(tfmout.get(), int32_t(out.size()), out.data());
}

// ---------------------------------------------------------------------
// Codes of the virtual font

AdobeInfo* Run::revlist(AdobeInfo* p) {
  AdobeInfo* q = nullptr;
  while (p) {
    AdobeInfo* t = p->next;
    p->next = q;
    q = p;
    p = t;
  }
  return q;
}

void Run::assignchars() {
  // The codes the output encoding names.
  for (int i = 0; i < kCodes; ++i) {
    const char* p = outencoding->vec[size_t(i)];
    AdobeInfo* ai = nullptr;
    if (p && *p && std::strcmp(p, kNotdef) != 0 && (ai = findadobe(p)) &&
        (ai->adobenum >= 0 || ai->pccs)) {
      if (ai->texnum >= 0) nexttex[size_t(i)] = ai->texnum;
      ai->texnum = i;
      texptrs[size_t(i)] = ai;
    }
  }
  if (pedantic) return;
  // The raw codes, where still free.
  for (AdobeInfo* ai = adobechars; ai; ai = ai->next)
    if (ai->adobenum >= 0 && ai->adobenum < kCodes && ai->texnum < 0 &&
        !texptrs[size_t(ai->adobenum)]) {
      ai->texnum = ai->adobenum;
      texptrs[size_t(ai->adobenum)] = ai;
    }
  // Free codes from 128 on for the rest.
  adobechars = revlist(adobechars);
  constexpr int kFirstFree = 128;
  int nextfree = kFirstFree;
  bool full = false;
  for (AdobeInfo* ai = adobechars; ai && !full; ai = ai->next) {
    if (ai->texnum >= 0 || (ai->adobenum < 0 && !ai->pccs)) continue;
    while (texptrs[size_t(nextfree)] && !full) {
      nextfree = (nextfree + 1) & (kCodes - 1);
      full = nextfree == kFirstFree;
    }
    if (full) break;
    ai->texnum = nextfree;
    texptrs[size_t(nextfree)] = ai;
  }
  // A composite one of whose parts cannot be shown loses its codes, all
  // of them, so that no code shows a character without a code.
  for (int i = 0; i < kCodes; ++i) {
    AdobeInfo* ai = texptrs[size_t(i)];
    if (!ai || !ai->pccs || ai->texnum < 0) continue;
    for (Pcc* pcp = ai->pccs; pcp; pcp = pcp->next) {
      AdobeInfo* pai = findadobe(pcp->partname);
      if (!pai || pai->texnum < 0) {
        for (int k = ai->texnum; k >= 0; k = nexttex[size_t(k)]) texptrs[size_t(k)] = nullptr;
        ai->texnum = kNone;
        break;
      }
    }
  }
  // Each chain of codes in rising order. The boundary's pseudo-character
  // holds the boundary code and no chain of its own.
  for (AdobeInfo* ai = adobechars; ai; ai = ai->next) {
    if (ai->texnum < 0 || ai->texnum >= kCodes || std::strcmp(ai->adobename, kBoundaryName) == 0)
      continue;
    int j = kNone;
    int i = ai->texnum;
    while (i >= 0) {
      int nexti = nexttex[size_t(i)];
      nexttex[size_t(i)] = j;
      j = i;
      i = nexti;
    }
    ai->texnum = j;
  }
}

void Run::upmap() {
  for (AdobeInfo* Ai = adobechars; Ai; Ai = Ai->next) {
    const char* p = Ai->adobename;
    if (!(*p >= 'A' && *p <= 'Z')) continue;
    std::string lwr(p);
    for (char& c : lwr)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (AdobeInfo* ai = findadobe(lwr.c_str())) {
      for (int i = ai->texnum; i >= 0; i = nexttex[size_t(i)]) uppercase[size_t(i)] = Ai;
      for (int i = Ai->texnum; i >= 0; i = nexttex[size_t(i)]) lowercase[size_t(i)] = ai;
    }
  }
  // The small-caps germandbls is SS.
  AdobeInfo* S = findadobe("S");
  AdobeInfo* ai = findadobe("germandbls");
  if (S && ai) {
    ai->adobenum = kNone;
    ai->width = S->width * 2;
    ai->llx = S->llx;
    ai->lly = S->lly;
    ai->ury = S->ury;
    ai->urx = S->width + S->urx;
    ai->kerns = S->kerns;
    Pcc* np = New<Pcc>();
    np->partname = "S";
    Pcc* nq = New<Pcc>();
    nq->partname = "S";
    nq->xoffset = S->width;
    np->next = nq;
    ai->pccs = np;
    for (int i = ai->texnum; i >= 0; i = nexttex[size_t(i)]) uppercase[size_t(i)] = ai;
  }
  for (auto [lower, upper] : {std::pair{"dotlessi", "I"}, std::pair{"dotlessj", "J"}}) {
    AdobeInfo* dotless = findadobe(lower);
    if (!dotless || dotless->texnum < 0) continue;
    AdobeInfo* capital = findadobe(upper);
    for (int i = dotless->texnum; i >= 0; i = nexttex[size_t(i)]) uppercase[size_t(i)] = capital;
  }
}

// ---------------------------------------------------------------------
// The VPL file

std::string Run::vchar(int c) {
  if (!forceoctal && AsciiAlnum(c)) return Fmt("C %c", c);
  return Fmt("O %o", unsigned(c));
}

std::string Run::vname(int c) {
  if (!forceoctal && AsciiAlnum(c)) return "";
  const AdobeInfo* ai = c >= 0 && c < kCodes ? texptrs[size_t(c)] : nullptr;
  return Fmt(" (comment %s)", ai ? ai->adobename : "");
}

int32_t Run::texheight(AdobeInfo* ai) {
  if (xheight <= 50 || std::strlen(ai->adobename) != 1) return ai->ury;
  for (const char* accent : kAccents) {
    AdobeInfo* aci = findadobe(accent);
    if (!aci) continue;
    AdobeInfo* acci = findadobe((std::string(ai->adobename) + accent).c_str());
    if (acci) return acci->ury - aci->ury + xheight;
  }
  return ai->ury;
}

// Whether the lig/kern table gives the character a program of its own:
// a ligature it can show, or a kern to a code that is not a small-caps
// lower-case letter (its upper-case letter's kerns in a small-caps font).
bool Run::HasProgram(AdobeInfo* ai) {
  int i = ai->texnum;
  if (i < 0 || i >= kCodes) return false;
  if (!uppercase[size_t(i)])
    for (Lig* lig = ai->ligs; lig; lig = lig->next) {
      AdobeInfo* asucc = findadobe(lig->succ);
      AdobeInfo* asub = findadobe(lig->sub);
      if (asucc && asub && asucc->texnum >= 0 && asub->texnum >= 0) return true;
    }
  AdobeInfo* upper = uppercase[size_t(i)];
  for (Kern* k = upper ? upper->kerns : ai->kerns; k; k = k->next)
    if (AdobeInfo* asucc = findadobe(k->succ))
      for (int j = asucc->texnum; j >= 0; j = nexttex[size_t(j)])
        if (!uppercase[size_t(j)]) return true;
  return false;
}

// One label for every code of the character.
void Run::LabelCodes(AdobeInfo* ai) {
  for (int k = ai->texnum; k >= 0; k = nexttex[size_t(k)])
    voutln(Fmt("(LABEL %s)%s", vchar(k).c_str(), vname(k).c_str()));
}

// A value in AFM units as written: whole, or for a small-caps letter
// capheight times it with one decimal.
std::string Run::vdim(int32_t v, bool smallcaps) {
  return smallcaps ? Fmt("%.1f", double(capheight * float(v))) : Fmt("%d", v);
}

// The title, family, coding scheme, sizes, boundary character,
// parameters and the raw fonts.
void Run::vplheader() {
  voutln(Fmt("(VTITLE Created by %s)", titlebuf.c_str()));
  voutln("(COMMENT Please edit that VTITLE if you edit this file)");
  std::string family = Fmt("TeX-%s%s%s%s", outname.c_str(), efactor == 1.0f ? "" : "-E",
                           slant == 0.0f ? "" : "-S", makevpl == 1 ? "" : "-CSC");
  if (family.size() > kFamilyChars)
    family = family.substr(0, kFamilyHead) + family.substr(family.size() - kFamilyTail);
  voutln(Fmt("(FAMILY %s)", family.c_str()));
  std::string scheme = std::strcmp(codingscheme, outencoding->name) == 0
                           ? std::string(outencoding->name)
                           : Fmt("%s + %s", codingscheme, outencoding->name);
  if (scheme.size() > size_t(kCodingSchemeChars)) {
    error("Coding scheme too long; shortening to 39 characters.");
    scheme.resize(kCodingSchemeChars);
  }
  voutln(Fmt("(CODINGSCHEME %s)", scheme.c_str()));
  voutln("(DESIGNSIZE R 10.0)");
  voutln("(DESIGNUNITS R 1000)");
  voutln("(COMMENT DESIGNSIZE (1 em) IS IN POINTS)");
  voutln("(COMMENT OTHER DIMENSIONS ARE MULTIPLES OF DESIGNSIZE/1000)");
  if (boundarychar >= 0)
    voutln(Fmt("(BOUNDARYCHAR O %lo)", static_cast<unsigned long>(boundarychar)));
  vleft();
  voutln("FONTDIMEN");
  if (newslant != 0.0) voutln(Fmt("(SLANT R %f)", newslant));
  voutln(Fmt("(SPACE D %d)", fontspace));
  if (!fixedpitch) {
    voutln(Fmt("(STRETCH D %d)", transform(200, 0)));
    voutln(Fmt("(SHRINK D %d)", transform(100, 0)));
  }
  voutln(Fmt("(XHEIGHT D %d)", xheight));
  voutln(Fmt("(QUAD D %d)", transform(1000, 0)));
  voutln(Fmt("(EXTRASPACE D %d)", fixedpitch ? fontspace : transform(111, 0)));
  vright();
  vleft();
  voutln("MAPFONT D 0");
  voutln(Fmt("(FONTNAME %s)", outname.c_str()));
  vright();
  if (makevpl > 1) {
    vleft();
    voutln("MAPFONT D 1");
    voutln(Fmt("(FONTNAME %s)", outname.c_str()));
    voutln(Fmt("(FONTAT D %d)", Bounded(1000.0 * double(capheight) + 0.5)));
    vright();
  }
}

// The ligatures of a character (the boundary's pseudo-character among
// them) that lead to characters with codes; `label` writes the labels
// before the first one.
template <class Label>
void Run::vplligs(AdobeInfo* ai, bool& unlabeled, Label label) {
  for (Lig* lig = ai->ligs; lig; lig = lig->next) {
    AdobeInfo* asucc = findadobe(lig->succ);
    AdobeInfo* asub = findadobe(lig->sub);
    if (!asucc || !asub || asucc->texnum < 0 || asub->texnum < 0) continue;
    if (unlabeled) {
      label();
      unlabeled = false;
    }
    for (int j = asucc->texnum; j >= 0; j = nexttex[size_t(j)]) {
      voutln(Fmt("(%s %s O %o)", vplligops[size_t(lig->op)], vchar(j).c_str(),
                 unsigned(asub->texnum)));
      // A ligature with the right boundary applies at its first code.
      if (lig->boundleft) break;
    }
  }
}

// The kerns of the character at code i: its own, or its upper-case
// letter's for a small-caps lower-case letter.
void Run::vplkerns(AdobeInfo* ai, int i, bool& unlabeled) {
  AdobeInfo* upper = uppercase[size_t(i)];
  for (Kern* k = upper ? upper->kerns : ai->kerns; k; k = k->next) {
    AdobeInfo* asucc = findadobe(k->succ);
    if (!asucc) continue;
    for (int j = asucc->texnum; j >= 0; j = nexttex[size_t(j)]) {
      if (uppercase[size_t(j)]) continue;
      if (unlabeled) {
        LabelCodes(ai);
        unlabeled = false;
      }
      // Characters that share these kerns are labelled here, once; one
      // that has a program of its own keeps only that one.
      for (AdobePtr* ap = ai->kernequivs; ap; ap = ap->next) {
        int c = ap->ch->texnum;
        if (c >= 0 && c < kCodes && !HasProgram(ap->ch))
          voutln(Fmt("(LABEL %s)%s", vchar(c).c_str(), vname(c).c_str()));
      }
      ai->kernequivs = nullptr;
      // A kern to an upper-case letter is also one, scaled, to the codes
      // of its small-caps lower-case letter.
      AdobeInfo* lower = lowercase[size_t(j)];
      if (!upper || !lower)
        voutln(Fmt("(KRN %s R %s)%s", vchar(j).c_str(), vdim(k->delta, upper).c_str(),
                   vname(j).c_str()));
      if (lower)
        for (int c = lower->texnum; c >= 0; c = nexttex[size_t(c)])
          voutln(Fmt("(KRN %s R %s)%s", vchar(c).c_str(), vdim(k->delta, true).c_str(),
                     vname(c).c_str()));
    }
  }
}

void Run::vplligtable(int bc, int ec) {
  vleft();
  voutln("LIGTABLE");
  bool unlabeled = true;
  if (AdobeInfo* boundary = findadobe(kBoundaryName))
    vplligs(boundary, unlabeled, [&] { voutln("(LABEL BOUNDARYCHAR)"); });
  if (!unlabeled) voutln("(STOP)");
  for (int i = bc; i <= ec; ++i) {
    AdobeInfo* ai = texptrs[size_t(i)];
    if (!ai || ai->texnum != i) continue;
    unlabeled = true;
    // Small-caps lower-case letters have no ligatures.
    if (!uppercase[size_t(i)]) vplligs(ai, unlabeled, [&] { LabelCodes(ai); });
    vplkerns(ai, i, unlabeled);
    if (!unlabeled) voutln("(STOP)");
  }
  vright();
}

// How the character is drawn: a raw character (of the smaller font for
// small caps), or a composite's parts with moves between them.
void Run::vplmap(AdobeInfo* ai, bool smallcaps) {
  vleft();
  voutln("MAP");
  if (smallcaps) voutln("(SELECTFONT D 1)");
  if (!ai->pccs || ai->adobenum >= 0) {
    voutln(Fmt("(SETCHAR O %o)", unsigned(ai->adobenum)));
    vright();
    return;
  }
  int32_t xoff = 0, yoff = 0;
  for (Pcc* npcc = ai->pccs; npcc; npcc = npcc->next) {
    AdobeInfo* api = findadobe(npcc->partname);
    if (!api || api->texnum < 0) continue;
    if (npcc->xoffset != xoff) {
      voutln(Fmt("(MOVERIGHT R %s)", vdim(npcc->xoffset - xoff, smallcaps).c_str()));
      xoff = npcc->xoffset;
    }
    if (npcc->yoffset != yoff) {
      voutln(Fmt("(MOVEUP R %s)", vdim(npcc->yoffset - yoff, smallcaps).c_str()));
      yoff = npcc->yoffset;
    }
    voutln(Fmt("(SETCHAR O %o)", unsigned(api->adobenum)));
    if (const AdobeInfo* shown = texptrs[size_t(api->texnum)]) xoff += shown->width;
  }
  vright();
}

void Run::vplcharacter(int i) {
  AdobeInfo* ai = texptrs[size_t(i)];
  vleft();
  std::string code = vchar(i);
  vout("CHARACTER " + code);
  if (code[0] == 'C')
    voutln("");
  else
    voutln(Fmt(" (comment %s)", ai->adobename));
  // A small-caps lower-case letter shows its upper-case letter.
  AdobeInfo* upper = uppercase[size_t(i)];
  bool smallcaps = upper != nullptr;
  if (upper) ai = upper;
  voutln(Fmt("(CHARWD R %s)", vdim(ai->width, smallcaps).c_str()));
  if (int32_t ht = texheight(ai)) voutln(Fmt("(CHARHT R %s)", vdim(ht, smallcaps).c_str()));
  if (ai->lly) voutln(Fmt("(CHARDP R %s)", vdim(-ai->lly, smallcaps).c_str()));
  if (ai->urx > ai->width)
    voutln(Fmt("(CHARIC R %s)", vdim(ai->urx - ai->width, smallcaps).c_str()));
  if (ai->adobenum != i || smallcaps) vplmap(ai, smallcaps);
  vright();
}

void Run::writevpl() {
  vplheader();
  int bc = 0;
  while (bc < kCodes && !texptrs[size_t(bc)]) ++bc;
  int ec = kCodes - 1;
  while (ec >= 0 && !texptrs[size_t(ec)]) --ec;
  vplligtable(bc, ec);
  for (int i = bc; i <= ec; ++i)
    if (texptrs[size_t(i)]) vplcharacter(i);
  KxFiles::kxwrite(vplout.get(), int32_t(vpl.size()), vpl.data());
  if (level != 0) error("! I forgot to match the parentheses");
}

// ---------------------------------------------------------------------
// The run

void Run::Go(int argc, const char* const* argv) {
  tfmdata = static_cast<int32_t*>(arena.Take(kTfmAreaBytes, kTfmAreaBytes));
  openfiles(argc, argv);
  readadobe();
  if (fontspace == 0) {
    if (AdobeInfo* ai = findadobe("space"))
      fontspace = ai->width;
    else if (adobeptrs[' '])
      fontspace = adobeptrs[' ']->width;
    else
      fontspace = transform(500, 0);
  }
  Poll();
  handlereencoding();
  buildtfm();
  Poll();
  writetfm();
  conspsfonts();
  Poll();
  if (makevpl) {
    assignchars();
    if (makevpl > 1) upmap();
    writevpl();
  }
  // The outputs replace earlier files only now that both are complete.
  std::FILE* f = tfmout.release();
  const std::string tfmpath = SafeOutput::FinalPath(f);
  if (!SafeOutput::Commit(f)) error("! can't write tfm output file " + SafeOutput::Failure(tfmpath, errno));
  f = vplout.release();
  const std::string vplpath = SafeOutput::FinalPath(f);
  if (f && !SafeOutput::Commit(f)) error("! can't write vpl output file " + SafeOutput::Failure(vplpath, errno));
}

// The options dialog's choices.
Choices lastChoices;

Platform::Dialog OptionsDialog() {
  using Platform::DialogItem;
  using Platform::ItemKind;
  Platform::Dialog d;
  d.id = kOptionsDialog;
  d.items = {DialogItem{ItemKind::Button, "OK"},
             DialogItem{ItemKind::Button, "Cancel"},
             DialogItem{ItemKind::EditText, ""},
             DialogItem{ItemKind::StaticText, "afm2tfm options"},
             DialogItem{ItemKind::StaticText, "Extra options:"},
             DialogItem{ItemKind::CheckBox, "Make a VPL file"},
             DialogItem{ItemKind::CheckBox, "Small caps"}};
  d.defaultItem = kOptionsOK;
  d.keyboardFocus = kOptionsText;
  // Rows as a frontend lays them out: the text with its label, the
  // switches; the heading is the title.
  constexpr int kHeading = 4, kLabel = 5, kFirstSwitch = 6, kLastSwitch = 7;
  d.title = "afm2tfm options";
  d.Item(kHeading).row = -1;
  d.Item(kLabel).row = d.Item(kOptionsText).row = 1;
  for (int item = kFirstSwitch; item <= kLastSwitch; ++item) d.Item(item).row = 2;
  return d;
}

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  Common::Init();
}

void RunAFM2TFM(int argc, const char* const* argv, int& status, const Options& options) {
  Init();
  status = 1;
  try {
    Run run(options);
    if (!run.ObtainArena()) {
      Say("More memory needed!\n");
      return;
    }
    run.Go(argc, argv);
    status = 0;
  } catch (const Exit&) {
  }
}

bool GetAFM2TFMOptions() {
  LowLevel::UpdateProc();
  Platform::Dialog d = OptionsDialog();
  LowLevel::DisableMenusProc();
  for (;;) {
    int item = Platform::ModalDialog(d, LowLevel::DlgFilter);
    Platform::DialogItem& vpl = d.Item(kOptionsVPL);
    Platform::DialogItem& caps = d.Item(kOptionsSmallCaps);
    if (item == kOptionsVPL) {
      vpl.value = !vpl.value;
      if (!vpl.value) caps.value = 0;
    } else if (item == kOptionsSmallCaps) {
      caps.value = !caps.value;
      if (caps.value) vpl.value = 1;
    } else if (item == kOptionsOK) {
      lastChoices = {d.Item(kOptionsText).title, vpl.value != 0, caps.value != 0};
      return true;
    } else if (item == kOptionsCancel) {
      return false;
    }
    // A hit in the text field (typing) goes on with the dialog.
  }
}

const Choices& LastChoices() { return lastChoices; }

namespace {

// Beep, a message with the name, and the end of a batch.
void ToolFailed(const std::string& message) {
  Platform::SysBeep(3);
  Say(message + "\n");
  LowLevel::interrupted = true;
}

// Tells before the run whether the output can be made, leaving an
// earlier file of the name as it is.
bool CreateBeforeRun(const std::string& name, Platform::OSType creator, Platform::OSType type,
                     const char* failure) {
  std::FILE* f = FileIO::OpenOutput(name, KxExtras::currVol, KxExtras::currDir, creator, type);
  if (!f) {
    ToolFailed(failure + SafeOutput::Failure(name, errno));
    return false;
  }
  SafeOutput::Discard(f);
  return true;
}

// The extra option words, split at blanks, tabs and line ends.
std::vector<std::string> OptionWords(const std::string& words) {
  std::vector<std::string> out;
  size_t start = std::string::npos;
  for (size_t i = 0; i <= words.size(); ++i) {
    bool blank = i == words.size() || std::strchr(" \t\r\n", words[i]);
    if (!blank && start == std::string::npos) start = i;
    if (blank && start != std::string::npos) {
      out.push_back(words.substr(start, std::min(i - start, kMaxArgChars)));
      start = std::string::npos;
    }
  }
  return out;
}

// A name with ".ext" appended when it has no extension after its folder.
std::string WithExtension(const std::string& name, const char* ext) {
  size_t folder = name.find_last_of("/:\\");
  size_t dot = name.rfind('.');
  bool has = dot != std::string::npos && (folder == std::string::npos || dot > folder);
  return has ? name : name + ext;
}

}  // namespace

OutputNames NamesOfOutputs(std::string_view afm, const Choices& choices) {
  std::string name(afm.substr(0, afm.find('\0')));
  std::vector<std::string> words = OptionWords(choices.afmopts);
  OutputNames out;
  std::string tfm, vpl, slant, extension;
  bool userVPL = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() < 2 || w[0] != '-') {
      tfm = w;  // the raw font's name, after the options
      continue;
    }
    char letter = w[1] == '/' && w.size() > 2 ? char(w[2] - 32) : w[1];
    if (letter == 'O' || letter == 'u' || i + 1 == words.size()) continue;
    const std::string& value = words[++i];
    if (letter == 'v' || letter == 'V') {
      vpl = value;
      userVPL = true;
    } else if (letter == 's') {
      slant = value;
    } else if (letter == 'e') {
      extension = value;
    }
  }
  // A slanted or widened font is another raw font than the plain one, and
  // a virtual font must not take the name of the raw font it maps to: each
  // gets a name of its own unless the options name it.
  std::string base = name.substr(0, name.rfind('.'));
  if (tfm.empty()) {
    tfm = base;
    if (!slant.empty()) tfm += "-Slanted";
    if (!extension.empty()) tfm += std::atof(extension.c_str()) < 1 ? "-Condensed" : "-Extended";
    out.tfmNamed = tfm != base;
  }
  out.tfm = WithExtension(tfm, ".tfm");
  if (userVPL) {
    out.vpl = WithExtension(vpl, ".vpl");
  } else if (choices.makesmallcaps || choices.makevpl) {
    std::string raw = out.tfm.substr(0, out.tfm.size() - 4);
    out.vpl = raw + (choices.makesmallcaps ? "-SmallCaps" : "-VF") + ".vpl";
    out.vplOption = choices.makesmallcaps ? "-V" : "-v";
  }
  out.words = std::move(words);
  return out;
}

void CallAFM2TFM(std::string_view afm, const Choices& choices, const Options& options) {
  std::string name(afm.substr(0, afm.find('\0')));
  Say(std::string(kBanner) + "\nInput file: " + name + "\n");
  OutputNames names = NamesOfOutputs(name, choices);
  if (!CreateBeforeRun(names.tfm, Common::kCreator, Common::kTFMType, "Could not create TFM file: "))
    return;
  Say("Output file: " + names.tfm + "\n");
  std::vector<std::string> args = {"afm2tfm", name};
  if (!names.vpl.empty()) {
    if (!CreateBeforeRun(names.vpl, KxExtras::textcreator, Common::kTextType,
                         "Could not create VPL file: "))
      return;
    Say("Output VPL file: " + names.vpl + "\n");
    if (!names.vplOption.empty()) {
      args.push_back(names.vplOption);
      args.push_back(names.vpl);
    }
  }
  args.insert(args.end(), names.words.begin(), names.words.end());
  if (names.tfmNamed) args.push_back(names.tfm);
  if (args.size() > kMaxArgs) {
    Platform::SysBeep(3);
    Say("\nToo many options!\n");
    LowLevel::interrupted = true;
    return;
  }
  if (args.size() > 2) {
    std::string line = "Extra options:";
    for (size_t i = 2; i < args.size(); ++i) line += " " + args[i];
    Say(line + "\n");
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  int status = 1;
  RunAFM2TFM(int(argv.size()), argv.data(), status, options);
  if (status != 0) {
    Platform::SysBeep(3);
    LowLevel::interrupted = true;
  }
}

void CallAFM2TFM(std::string_view afm, const Options& options) {
  CallAFM2TFM(afm, lastChoices, options);
}

}  // namespace AFM2TFM
