/*
 * Rearranges the pages of a DVI file: it selects, reverses, shifts and combines input pages onto
 * output pages. Run::Go reads the options, which also opens both files, then readdvifile loads the
 * whole input and locates its postamble, pages and fonts, and writedvifile copies the chosen pages
 * and builds a new postamble. The steps share the fields of Run and must run in that order, since
 * each uses what the one before stored. An error prints its message and throws DviDviExit, which
 * RunDVIDVI catches; the result then keeps the value Go had set for that stage. The output
 * replaces an earlier file only when Commit succeeds at the very end.
 */
#include "pagetools/DVIDVI.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SafeOutput.h"
#include "platform/Types.h"
#include "support/ByteReader.h"
#include "support/DVIDecoder.h"
#include "support/DVIFormat.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/KxFiles.h"
#include "support/TeXUnits.h"
#include "support/TermIO.h"

namespace DVIDVI {

namespace {

using namespace DVIFormat;

// The preamble dvidvi writes after the input's first 14 bytes.
constexpr int kPreambleCopy = 14;
constexpr std::string_view kComment = "dvidvi output";
// Offsets within a bop and within the postamble.
constexpr int32_t kBopCount0 = 1, kBopPrev = 41;
// The post opcode takes 1 byte and the last page's pointer 4, so num starts at 5; the five 4-byte
// values copied from there end at 25, where the stack depth follows.
constexpr int32_t kPostNum = 5, kPostDepth = 25;
constexpr int32_t kPostCopied = 20;  // num, den, mag, l, u
// A fnt_def1 without its area and name.
constexpr int32_t kFntDefFixed = 16;

constexpr int32_t kMaxMag = 1000000;
constexpr int kMaxRanges = 40;
constexpr int kMaxSpecs = 32;
constexpr int kMaxModulo = 32;
constexpr int kMaxOptions = 9;
constexpr int32_t kDefaultLastPage = 1000000;
constexpr int32_t kDefaultMaxPages = 1000000;
// Digits tests this before it multiplies: the largest value let through, 100000000, grows to at
// most 1000000009, which still fits in 32 bits.
constexpr int32_t kDigitLimit = 100000000;
constexpr int64_t kDimenLimit = int64_t(1) << 30;
constexpr int kProgressColumns = 76;
constexpr std::string_view kLandscape = "landscape";

const char* const kUsage[] = {
    "The legal options are:",
    "   -f n                     first page selected",
    "   -l n                     last page selected",
    "   -n n                     select at most n pages",
    "   -i {n1..n2 | n3}[,...]   include pages",
    "   -x {n1..n2 | n3}[,...]   exclude pages",
    "   -q                       quiet mode",
    "   -r                       reverse pages",
    "   -m modulo:pagespecs"};

// How a run ends early: the message has been written.
struct DviDviExit {};

// A page given by position (occurrence 0) or as the occurrence-th page
// whose \count0 is value.
struct PageRef {
  // After ReadPageChain every PageRef in use is a position counted from 1, with occurrence 0;
  // Selected depends on that.
  int32_t value = 0;
  int16_t occurrence = 0;
};

struct Range {
  PageRef first, last;
};

struct PageSpec {
  // Page offset from the start of each group of modulo pages, counted from 0.
  int32_t pagenum = 0;
  bool reversed = false;
  int32_t hoffset = 0, voffset = 0;
};

// What a command of a page is, for the copy: most go through as they
// stand; a font change, a special and a font definition need their own.
struct PageCommand : DVIDecoder::Visitor {
  enum class Kind { kCopy, kFont, kSpecial, kDefine };
  Kind kind = Kind::kCopy;
  int32_t font = 0;
  std::span<const uint8_t> text;
  void Font(int32_t number) {
    kind = Kind::kFont;
    font = number;
  }
  void Special(std::span<const uint8_t> t) {
    kind = Kind::kSpecial;
    text = t;
  }
  void Define(const DVIDecoder::FontDef& /*d*/) { kind = Kind::kDefine; }
};

// The state of one run.
struct Run {
  // Refers to the caller's variable, so whatever value it holds when DviDviExit is thrown is what
  // the caller sees.
  int32_t& result;
  explicit Run(int32_t& r) : result(r) {}

  KxFiles::Stream ddinfile, outfile;
  std::string ddiname, ddoname;
  bool haveInput = false, haveOutput = false;

  PageRef ddfirstpage{1, 0}, ddlastpage{kDefaultLastPage, 0};
  int32_t ddmaxpages = kDefaultMaxPages;
  std::vector<Range> include, exclude;
  bool ddquiet = false;
  int32_t modulo = 1;
  std::vector<PageSpec> ddpages{PageSpec{}};
  // The unit for a dimension written without one. Dimension replaces it whenever a unit is given,
  // so it carries over from one number to the next.
  int32_t defaultscale = TeXUnits::WholeScaled(TeXUnits::Unit::in);

  int32_t inlength = 0;
  std::vector<uint8_t> dvibytes;  // the whole input, for the pages' commands
  int32_t postloc = 0;
  int32_t ddmag = 0;
  int32_t ddpagecount = 0;
  // Offset of each page's bop in the input, indexed from 0 in file order.
  std::vector<int32_t> pageloc;
  // Offset of each font's definition in the input's postamble. 0 means none, which is unambiguous
  // because offset 0 belongs to the preamble.
  std::array<int32_t, 256> TeXfonts{};
  // Fonts whose definition is already in the output. The same flags decide which definitions the
  // new postamble repeats.
  std::array<bool, 256> fontseen{};
  // Offset of the landscape special that is still to be written, or 0. writedvifile clears it
  // after writing, while rem0special stays set so that dddopage still drops the original.
  int32_t ddlandscape = 0;
  bool rem0special = false;
  int32_t outputpages = 0;
  // Offset of the last bop written; -1 marks the first page's missing predecessor, as the DVI
  // format asks.
  int32_t prevpp = -1;
  // Bytes written so far. All output passes through Out, so this is also the offset of the next
  // byte, and the bop and postamble pointers are taken from it.
  int32_t dviloc = 0;
  int ddprettycolumn = 0;

  void Go(int argc, char** argv);

  // Messages.
  [[noreturn]] void dderror(std::string_view text);
  // A write to the output failed (a full disk, a size limit, a folder
  // removed): one message names the file and the reason.
  [[noreturn]] void WriteFailed();
  [[noreturn]] void Usage();

  // Options.
  void ReadOptions(int argc, char** argv);
  void OpenFile(std::string name);
  int32_t DecimalOption(const char* s, std::string_view bad);
  PageRef PageOption(const char* s, std::string_view bad);
  void RangeOption(const char* s, std::vector<Range>& ranges, std::string_view bad);
  void PageSpecOption(const char* s);
  int32_t Digits(const char*& p);
  PageRef RangePage(const char*& p);
  int32_t Dimension(const char*& p);

  // Input.
  void Seek(int32_t pos);
  int32_t Pos() { return int32_t(std::ftell(ddinfile.get())); }
  uint8_t Byte();
  int32_t Signed4();
  int32_t Unsigned2();
  void CheckPointer(int32_t p);
  void readdvifile();
  DVIDecoder::Post FindPostamble();
  void ScaleOffsets();
  void ReadPageChain();
  int32_t ToSequence(const PageRef& ref, const std::vector<int32_t>& numbers);
  void ReadPostamble();
  void FindLandscape();
  static bool IsLandscape(std::span<const uint8_t> text);

  // Output.
  void Out(uint8_t b);
  void Out4(int32_t x);
  void Out2(int32_t x);
  void CopyBytes(int32_t from, int32_t n);
  void writedvifile();
  bool Selected(int32_t index) const;
  void dddopage(int32_t i);
  void CopyFontDef(int k);
  void CopyFont(int32_t k);
  void OutBytes(std::span<const uint8_t> bytes);
};

void Run::dderror(std::string_view text) {
  TermIO::WriteString(text);
  TermIO::WriteLn();
  throw DviDviExit{};
}

void Run::Usage() {
  for (const char* line : kUsage) {
    TermIO::WriteString(line);
    TermIO::WriteLn();
  }
  throw DviDviExit{};
}

// ------------------------------------------------------------- options

// A name without an extension gets ".dvi": an extension is a "." after
// the last "/" or ":", but never a "." that starts the name.
std::string WithDviExtension(std::string name) {
  size_t start = name.find_last_of("/:");
  start = start == std::string::npos ? 0 : start + 1;
  // Only a dot at index 0 of the whole string is skipped: ".x" becomes ".x.dvi", while "d/.x" is
  // left alone.
  size_t dot = name.find('.', start == 0 ? 1 : start);
  if (dot == std::string::npos) name += ".dvi";
  return name;
}

// The first plain word names the input and the second the output; a third prints the usage and
// ends the run.
void Run::OpenFile(std::string name) {
  name = WithDviExtension(std::move(name));
  if (!haveInput) {
    ddiname = name;
    haveInput = true;
    ddinfile.reset(KxFiles::kxopen(ddiname.c_str(), "r"));
    // A file that cannot be opened is a failure, not a bad option: asking
    // for other options would not help.
    if (!ddinfile) {
      // ReadOptions runs with the result at 2, so a failed open has to set 1 itself.
      result = 1;
      dderror("! Can't open input file.");
    }
  } else if (!haveOutput) {
    ddoname = name;
    haveOutput = true;
    outfile.reset(FileIO::OpenOutput(ddoname, KxExtras::currVol, KxExtras::currDir,
                                     Platform::FourCC("KXST"), Platform::FourCC("KDVI")));
    if (!outfile) {
      result = 1;
      dderror("! Can't open output file " + SafeOutput::Failure(ddoname, errno) + ".");
    }
  } else {
    Usage();
  }
}

// The standard decimal conversion: blanks, a sign and digits; a value
// beyond 32 bits gives the nearest end of the range.
int32_t Run::DecimalOption(const char* s, std::string_view bad) {
  char* end = nullptr;
  long long value = std::strtoll(s, &end, 10);
  // Text behind the digits is ignored, so "12abc" gives 12; only a string without any number is
  // refused.
  if (end == s) dderror(bad);
  return int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// n, @n or (@k)n, the numbers in the standard decimal conversion.
PageRef Run::PageOption(const char* s, std::string_view bad) {
  PageRef ref;
  if (s[0] == '@') {
    ref.occurrence = 1;
    ++s;
  } else if (s[0] == '(' && s[1] == '@') {
    s += 2;
    char* end = nullptr;
    long k = std::strtol(s, &end, 10);
    // The test for the end of the string comes first because the character after k is skipped
    // unseen; without it s would point past the terminator. "(@2)5" gives occurrence 2 and value
    // 5.
    if (end == s || *end == '\0' || k < 1 || k > INT16_MAX) dderror(bad);
    ref.occurrence = int16_t(k);
    s = end + 1;  // the character after k, whatever it is
  }
  ref.value = DecimalOption(s, bad);
  return ref;
}

int32_t Run::Digits(const char*& p) {
  if (*p < '0' || *p > '9') Usage();
  int32_t n = 0;
  while (*p >= '0' && *p <= '9') {
    if (n > kDigitLimit) dderror("! Arithmetic overflow in parameter.");
    n = n * 10 + (*p++ - '0');
  }
  return n;
}

// Takes the same forms as PageOption, but through Digits, so signs and blanks are refused. p is
// left behind the number, where RangeOption looks for "..", a comma or the end.
PageRef Run::RangePage(const char*& p) {
  PageRef ref;
  if (*p == '@') {
    ref.occurrence = 1;
    ++p;
  } else if (p[0] == '(' && p[1] == '@') {
    p += 2;
    int32_t k = Digits(p);
    if (k < 1 || k > INT16_MAX || *p == '\0') Usage();
    ref.occurrence = int16_t(k);
    ++p;
  }
  ref.value = Digits(p);
  return ref;
}

void Run::RangeOption(const char* s, std::vector<Range>& ranges, std::string_view bad) {
  const char* p = s;
  for (;;) {
    // Repeated options append to the same list, so the limit applies to their sum. "1..3,7" adds
    // the ranges 1 to 3 and 7 to 7.
    if (int(ranges.size()) == kMaxRanges) dderror("! Too many page ranges.");
    Range r;
    r.first = RangePage(p);
    r.last = r.first;
    if (p[0] == '.' && p[1] == '.') {
      p += 2;
      r.last = RangePage(p);
    }
    ranges.push_back(r);
    if (*p == '\0') return;
    if (*p != ',') dderror(bad);
    ++p;
  }
}

// An optional "-", digits, up to three decimals and an optional unit; a
// number without a unit takes the unit given last.
int32_t Run::Dimension(const char*& p) {
  bool negative = *p == '-';
  if (negative) ++p;
  if (*p < '0' || *p > '9') Usage();
  int64_t whole = 0;
  while (*p >= '0' && *p <= '9') {
    whole = whole * 10 + (*p++ - '0');
    if (whole > kDimenLimit) dderror("! Arithmetic overflow in parameter.");
  }
  int64_t decimals = 0, power = 1;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') {
      // Decimals past the third are read but dropped. "1.2345" gives decimals 234 and power 1000.
      if (power < 1000) {
        decimals = decimals * 10 + (*p - '0');
        power *= 10;
      }
      ++p;
    }
  }
  if (std::optional<TeXUnits::Unit> u = TeXUnits::FindAt(p)) {
    defaultscale = TeXUnits::WholeScaled(*u);
    p += 2;
  }
  int64_t unit = defaultscale;
  // Computes whole * unit plus decimals * unit / power, rounded to nearest, in two parts. For 1.5
  // with a unit of 65536 this line gives 65536 + 5 * 6553 = 98301, and the remainder below adds (5
  // * 6 * 2 + 10) / 20 = 3, making 98304.
  int64_t value = whole * unit + decimals * (unit / power);
  if (value > kDimenLimit) dderror("! Arithmetic overflow in parameter.");
  value += (decimals * (unit % power) * 2 + power) / (2 * power);
  // The sign is applied last, so negative and positive dimensions round alike.
  return int32_t(negative ? -value : value);
}

void Run::PageSpecOption(const char* s) {
  const char* p = s;
  // Without a colon the modulo keeps its earlier value and the whole string is a list of specs.
  // "2:0,1(5in,0)" puts two input pages on each output page, the second shifted right by 5 inches.
  if (std::strchr(s, ':')) {
    if (*p < '0' || *p > '9') Usage();
    int32_t m = Digits(p);
    if (*p != ':') Usage();
    ++p;
    if (m < 1 || m > kMaxModulo) dderror("! Modulo must lie between 1 and 32.");
    modulo = m;
  }
  // The new list replaces the default spec and any earlier one. It may stay empty, which is why -r
  // tests for that before it touches the first spec.
  ddpages.clear();
  if (*p == '\0') return;
  for (;;) {
    if (int(ddpages.size()) == kMaxSpecs) dderror("! Too many page specifications.");
    PageSpec spec;
    if (*p == '-') {
      spec.reversed = true;
      ++p;
    }
    if (*p >= '0' && *p <= '9') spec.pagenum = Digits(p);
    if (*p == '(') {
      ++p;
      spec.hoffset = Dimension(p);
      if (*p != ',') Usage();
      ++p;
      spec.voffset = Dimension(p);
      if (*p != ')') Usage();
      ++p;
    }
    ddpages.push_back(spec);
    if (*p == '\0') return;
    if (*p != ',') Usage();
    ++p;
  }
}

void Run::ReadOptions(int argc, char** argv) {
  if (argc < 3) dderror("! BUG - Not enough options.");
  if (argc - 1 > kMaxOptions) dderror("! Too many options.");
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (word[0] != '-') {
      OpenFile(word);
      continue;
    }
    char option = word[1];
    // For a lone "-" the option is the terminator itself, so value must not step beyond it.
    const char* value = word + (option ? 2 : 1);
    auto takeValue = [&]() {
      // A value may be attached or be the next word: "-f3" and "-f 3" are the same. Raising i here
      // keeps the loop from reading that word again as a file name.
      if (*value == '\0' && i + 1 < argc) value = argv[++i];
    };
    switch (option) {
      case 'f':
        takeValue();
        ddfirstpage = PageOption(value, "! Bad first page option (-f).");
        break;
      case 'l':
        takeValue();
        ddlastpage = PageOption(value, "! Bad last page option (-l).");
        break;
      case 'n':
        takeValue();
        ddmaxpages = DecimalOption(value, "! Bad number of pages option (-n).");
        break;
      case 'i':
        takeValue();
        RangeOption(value, include, "! Bad page range option (-i).");
        break;
      case 'x':
        takeValue();
        RangeOption(value, exclude, "! Bad page range option (-x).");
        break;
      case 'q':
      case 'Q':
        ddquiet = true;
        break;
      case 'r':
      case 'R':
        // Reverses only the first spec as it stands now; a later -m builds a new list.
        if (!ddpages.empty()) ddpages[0].reversed = true;
        break;
      case 'm':
        takeValue();
        PageSpecOption(value);
        break;
      case '?':
        Usage();
      default:
        dderror("! Unknown option.");
    }
  }
  if (!haveInput) dderror("! No input file specified.");
  if (!haveOutput) dderror("! No output file specified.");
}

// --------------------------------------------------------------- input

void Run::Seek(int32_t pos) {
  // The position just past the last byte is allowed; a read from there fails in Byte.
  if (pos < 0 || pos > inlength) dderror("! Unexpected eof on DVI file.");
  KxFiles::kxseek(ddinfile.get(), pos);
}

uint8_t Run::Byte() {
  uint8_t b = 0;
  if (!KxFiles::kxgetc(ddinfile.get(), b)) dderror("! Unexpected eof on DVI file.");
  return b;
}

int32_t Run::Signed4() {
  uint32_t v = 0;
  // Most significant byte first, gathered unsigned so that the shifts cannot overflow a signed
  // value. FF FF FF FF comes out as -1.
  for (int k = 0; k < 4; ++k) v = (v << 8) | Byte();
  return int32_t(v);
}

int32_t Run::Unsigned2() {
  // Read in its own statement because C++ does not fix the order in which the operands of + are
  // evaluated, and the high byte must come first.
  int32_t hi = Byte();
  return hi * 256 + Byte();
}

void Run::CheckPointer(int32_t p) {
  // -1 passes because DVI uses it as the pointer that leads to no page.
  if (p < -1 || p > inlength) dderror("! dvi file malformed; impossible pointer.");
}

// The postamble found from the end of the file: a short or unpadded end
// and a pointer that leads nowhere have their published texts.
DVIDecoder::Post Run::FindPostamble() {
  using DVIDecoder::TailFault;
  try {
    DVIDecoder::Tail tail = DVIDecoder::FindPostamble(dvibytes, dvibytes.size());
    ByteReader::Cursor post(dvibytes, size_t(tail.post));
    // Later steps count from this offset: ReadPageChain, ReadPostamble and the copying of the
    // postamble values.
    postloc = tail.post;
    return DVIDecoder::ReadPostCommand(post);
  } catch (const DVIDecoder::BadTail& e) {
    if (e.fault == TailFault::kPostPost || e.fault == TailFault::kPointer || e.fault == TailFault::kNotPost)
      dderror("! dvi file malformed; impossible pointer.");
    dderror("! Rather short dvi file, ain't it?");
  }
}

// Offsets keep their size on a magnified page.
void Run::ScaleOffsets() {
  auto scale = [&](int32_t& v) {
    int64_t a = v < 0 ? -int64_t(v) : v;
    // Computes a * 1000 / ddmag rounded to nearest, with halves going up. At magnification 2000 an
    // offset of 1001 gives 0 + (1001 * 2000 + 2000) / 4000 = 501. Needs ddmag of at least 1, which
    // readdvifile checks first.
    int64_t r = (a / ddmag) * 1000 + ((a % ddmag) * 2000 + ddmag) / (2 * int64_t(ddmag));
    if (r > INT32_MAX) dderror("! Arithmetic overflow in parameter.");
    v = int32_t(v < 0 ? -r : r);
  };
  for (PageSpec& s : ddpages) {
    scale(s.hoffset);
    scale(s.voffset);
  }
}

void Run::ReadPageChain() {
  std::vector<int32_t> numbers;
  try {
    pageloc.assign(size_t(ddpagecount), 0);
  } catch (const std::bad_alloc&) {
    dderror("! Not enough memory for allocation of page pointers.");
  }
  try {
    numbers.assign(size_t(ddpagecount), 0);
  } catch (const std::bad_alloc&) {
    dderror("! Not enough memory for allocation of page numbers array.");
  }
  Seek(postloc + 1);
  int32_t p = Signed4();
  CheckPointer(p);
  // The bops are linked only backwards, so the arrays fill from the end, starting at the
  // postamble's pointer. With 3 pages the loop handles indices 2 and 1, and index 0 follows below
  // it.
  for (int32_t i = ddpagecount - 1; i > 0; --i) {
    Seek(p);
    if (Byte() != kBop) dderror("! Missed a bop somehow.");
    pageloc[size_t(i)] = p;
    // The file stands right behind the bop byte, so these four bytes are \count0.
    numbers[size_t(i)] = Signed4();
    Seek(p + kBopPrev);
    p = Signed4();
    CheckPointer(p);
  }
  pageloc[0] = p;
  Seek(p + kBopCount0);
  numbers[0] = Signed4();

  // Turns "the k-th page numbered n" into a position. This has to happen here, while the \count0
  // values are still at hand.
  auto convert = [&](PageRef& ref) {
    if (ref.occurrence != 0) ref = PageRef{ToSequence(ref, numbers), 0};
  };
  convert(ddfirstpage);
  convert(ddlastpage);
  for (auto* list : {&include, &exclude})
    for (Range& r : *list) {
      convert(r.first);
      convert(r.last);
    }
}

// The position (from 1) of the k-th page whose \count0 is n.
int32_t Run::ToSequence(const PageRef& ref, const std::vector<int32_t>& numbers) {
  int k = ref.occurrence;
  // With pages numbered 5, 7, 5 and a search for the second 5, index 0 lowers k to 1 and index 2
  // lowers it to 0, so the result is 3.
  for (size_t i = 0; i < numbers.size(); ++i)
    if (numbers[i] == ref.value && --k == 0) return int32_t(i + 1);
  dderror("! Page specified not found.");
}

void Run::ReadPostamble() {
  Seek(postloc + kPostLength);
  for (;;) {
    int32_t at = Pos();
    uint8_t op = Byte();
    if (op == kNop) continue;
    if (op == kPostPost) return;
    if (op != kFntDef1) dderror("! Only nop's and font def's allowed in postamble.");
    int k = Byte();
    // Only the offset is kept; CopyFontDef goes back to the input for the bytes.
    TeXfonts[size_t(k)] = at;
    // The lengths of area and name are the last two of the 16 fixed bytes, so they sit at offset
    // 14.
    Seek(at + kFntDefFixed - 2);
    int32_t a = Byte();
    int32_t l = Byte();
    Seek(at + kFntDefFixed + a + l);
  }
}

// A special whose text begins with "landscape".
bool Run::IsLandscape(std::span<const uint8_t> text) {
  return text.size() >= kLandscape.size() &&
         std::equal(kLandscape.begin(), kLandscape.end(), text.begin());
}

// A landscape special in xxx1 before anything is drawn on the first page
// moves to the first output page.
void Run::FindLandscape() {
  ByteReader::Cursor in(dvibytes, size_t(pageloc[0] + kBopLength));
  try {
    for (;;) {
      size_t at = in.pos();
      PageCommand command;
      if (!DVIDecoder::Step(in, command)) return;  // eop
      uint8_t op = dvibytes[at];
      // The search passes over plain commands and fnt2 to fnt4. The first other command decides: a
      // landscape special is noted, while another special, a font definition or any other font
      // change ends the search.
      bool copied = command.kind == PageCommand::Kind::kCopy ||
                    (command.kind == PageCommand::Kind::kFont && op > kFnt1);
      if (copied) continue;
      // Only xxx1 qualifies, because writedvifile copies the special as an opcode and a one-byte
      // length followed by the text.
      if (op == kXxx1 && IsLandscape(command.text)) {
        ddlandscape = int32_t(at);
        rem0special = true;
      }
      return;
    }
  } catch (const ByteReader::Truncated&) {
    dderror("! Unexpected eof on DVI file.");
  } catch (const DVIDecoder::Misplaced&) {
    // Not a page's command: the page tells nothing of landscape.
  }
}

void Run::readdvifile() {
  inlength = KxFiles::kxsize(ddinfile.get());
  if (inlength < 10) dderror("! dvi file too short.");
  dvibytes.resize(size_t(inlength));
  Seek(0);
  if (!KxFiles::kxread(ddinfile.get(), inlength, dvibytes.data())) dderror("! Unexpected eof on DVI file.");
  DVIDecoder::Post post = FindPostamble();
  if (post.num != kNumerator || post.den != kDenominator)
    dderror("! Change this program to support non-TeX num/den values.");
  ddmag = post.mag;
  if (ddmag < 1 || ddmag > kMaxMag) dderror("! Impossible magnification value.");
  ddpagecount = post.pages;
  if (ddpagecount == 0) dderror("! Impossible page count value.");
  // The calls below depend on each other: ScaleOffsets needs the checked magnification, and
  // FindLandscape needs the first page's offset from ReadPageChain.
  ScaleOffsets();
  ReadPageChain();
  ReadPostamble();
  FindLandscape();
}

// -------------------------------------------------------------- output

void Run::Out(uint8_t b) {
  if (std::fputc(b, outfile.get()) == EOF) WriteFailed();
  ++dviloc;
}

void Run::WriteFailed() {
  dderror("! Could not write " + ddoname + " (" + SafeOutput::Reason(errno) + ").");
}

void Run::Out4(int32_t x) {
  // The conversion to unsigned makes the shifts work on the bit pattern, so -1 is written as FF FF
  // FF FF.
  for (int shift = 24; shift >= 0; shift -= 8) Out(uint8_t(uint32_t(x) >> shift));
}

void Run::Out2(int32_t x) {
  Out(uint8_t(x >> 8));
  Out(uint8_t(x));
}

// Copies n bytes of the input from `from`; the input is left after them.
void Run::CopyBytes(int32_t from, int32_t n) {
  Seek(from);
  for (int32_t k = 0; k < n; ++k) Out(Byte());
}

void Run::OutBytes(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) Out(b);
}

// A change to font k, its definition first when the copy has not had it.
void Run::CopyFont(int32_t k) {
  // k must lie between 0 and 255. dddopage ensures this by calling only for fnt_num commands,
  // which reach 63, and for fnt1, which has a one-byte number.
  if (!fontseen[size_t(k)]) {
    CopyFontDef(k);
    fontseen[size_t(k)] = true;
  }
  if (k < 64) {
    Out(uint8_t(kFntNum0 + k));
  } else {
    Out(kFnt1);
    Out(uint8_t(k));
  }
}

void Run::CopyFontDef(int k) {
  int32_t at = TeXfonts[size_t(k)];
  if (at == 0) dderror("! Font not defined in postamble.");
  Seek(at + kFntDefFixed - 2);
  int32_t a = Byte();
  int32_t l = Byte();
  CopyBytes(at, kFntDefFixed + a + l);
}

bool Run::Selected(int32_t index) const {
  int32_t seq = index + 1;
  // ddmaxpages drops with every page copied, so the answer for the same page can change during a
  // run.
  if (index >= ddpagecount || ddmaxpages <= 0) return false;
  if (seq < ddfirstpage.value || seq > ddlastpage.value) return false;
  auto within = [&](const std::vector<Range>& ranges) {
    for (const Range& r : ranges)
      if (seq >= r.first.value && seq <= r.last.value) return true;
    return false;
  };
  // Exclusion wins over inclusion, and an empty include list means every page that is not
  // excluded.
  if (within(exclude)) return false;
  return include.empty() || within(include);
}

int DecimalDigits(int32_t n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

void Run::dddopage(int32_t i) {
  if (!ddquiet) {
    int digits = DecimalDigits(i + 1);
    // The column counts what the progress display prints: "[12" adds 3 here and the closing "] "
    // adds 2 at the end.
    if (ddprettycolumn + digits > kProgressColumns) {
      TermIO::WriteLn();
      ddprettycolumn = 0;
    }
    ddprettycolumn += digits + 1;
    TermIO::Write('[');
    TermIO::WriteLongInt(i + 1);
  }
  ByteReader::Cursor in(dvibytes, size_t(pageloc[size_t(i)] + kBopLength));
  PageCommand command;
  try {
    for (;;) {
      // A stop leaves without a message, with the result still 1 and the output uncommitted.
      if (TermIO::Stopped()) throw DviDviExit{};
      size_t at = in.pos();
      // Reset for each command, since plain ones would otherwise keep the kind of the one before.
      command = PageCommand{};
      if (!DVIDecoder::Step(in, command)) break;  // eop
      std::span<const uint8_t> bytes(dvibytes.data() + at, in.pos() - at);
      uint8_t op = bytes[0];
      // These font changes are written anew so that CopyFont can put a definition in front of the
      // first use. Definitions found within the page are left out, as CopyFont takes them from the
      // postamble.
      if (command.kind == PageCommand::Kind::kFont && (op < kFntNum0 + 64 || op == kFnt1)) {
        CopyFont(command.font);
      } else if (command.kind == PageCommand::Kind::kSpecial) {
        if (!(i == 0 && rem0special && IsLandscape(command.text))) OutBytes(bytes);
      } else if (command.kind != PageCommand::Kind::kDefine) {
        // fnt2..fnt4 go through as they stand, as every other command.
        OutBytes(bytes);
      }
    }
  } catch (const ByteReader::Truncated&) {
    dderror("! Unexpected eof on DVI file.");
  } catch (const DVIDecoder::Misplaced& e) {
    TermIO::WriteString("Bad dvi command was ");
    TermIO::WriteLongInt(e.op);
    TermIO::WriteString(" at ");
    TermIO::WriteLongInt(int32_t(e.at) + 1);
    TermIO::WriteLn();
    dderror("! Lost sync dvi in file.");
  }
  if (!ddquiet) {
    TermIO::WriteString("] ");
    ddprettycolumn += 2;
  }
}

void Run::writedvifile() {
  // The 14 bytes are the opcode, the format number, num, den and mag; the comment that follows
  // them is replaced.
  CopyBytes(0, kPreambleCopy);
  Out(uint8_t(kComment.size()));
  for (char c : kComment) Out(uint8_t(c));

  // Rounds the page count up to whole groups: 5 pages with modulo 4 give 8, so s takes the values
  // 0 and 4.
  int32_t pagefake = modulo * ((ddpagecount + modulo - 1) / modulo);
  for (int32_t s = 0; s < pagefake; s += modulo) {
    bool started = false;
    for (const PageSpec& spec : ddpages) {
      // Reversed specs count groups from the end. With 5 pages and modulo 4, s = 0 gives 8 - 0 - 4
      // = 4 plus pagenum, and s = 4 gives 0 plus pagenum. The sum is 64 bits wide because pagenum
      // may be large, and it is compared with the page count before it is narrowed.
      int64_t index = spec.reversed ? int64_t(pagefake) - s - modulo + spec.pagenum
                                    : int64_t(s) + spec.pagenum;
      if (index >= ddpagecount || !Selected(int32_t(index))) continue;
      // The bop waits for the first selected page, so a group with nothing selected leaves no
      // empty output page.
      if (!started) {
        started = true;
        int32_t bop = dviloc;
        Out(kBop);
        // The output page's number becomes \count0, and the other nine counters are written as 0.
        Out4(outputpages + 1);
        for (int c = 1; c < 10; ++c) Out4(0);
        Out4(prevpp);
        prevpp = bop;
      }
      // Written once, on the first output page, and before the push, so it stands outside the
      // copied page's own group.
      if (ddlandscape != 0) {
        Seek(ddlandscape + 1);
        int32_t k = Byte();
        CopyBytes(ddlandscape, 2 + k);
        ddlandscape = 0;
      }
      // The push and pop around each input page return the position to the page's origin, so every
      // page's offsets start from the same point.
      Out(kPush);
      if (spec.hoffset != 0) {
        Out(kRight4);
        Out4(spec.hoffset);
      }
      if (spec.voffset != 0) {
        Out(kDown4);
        Out4(spec.voffset);
      }
      dddopage(int32_t(index));
      // The -n limit therefore counts input pages, not output pages.
      --ddmaxpages;
      Out(kPop);
    }
    if (started) {
      Out(kEop);
      ++outputpages;
    }
  }

  int32_t post = dviloc;
  Out(kPost);
  Out4(prevpp);
  CopyBytes(postloc + kPostNum, kPostCopied);
  Seek(postloc + kPostDepth);
  // The added push makes the stack one level deeper than the input's maximum; the value is held at
  // 65535 because the field has two bytes.
  int32_t depth = Unsigned2() + 1;
  Out2(depth > 0xFFFF ? 0xFFFF : depth);
  Out2(outputpages);
  // Only fonts that CopyFont defined in a page are repeated here, not all those of the input's
  // postamble.
  for (int k = 0; k < 256; ++k)
    if (fontseen[size_t(k)]) CopyFontDef(k);
  Out(kPostPost);
  Out4(post);
  Out(kId);
  // DVI asks for at least four padding bytes and a length divisible by 4, so four to seven are
  // written. From offset 101 the four lead to 105, and three more reach 108.
  for (int k = 0; k < 4; ++k) Out(kPadByte);
  while (dviloc % 4 != 0) Out(kPadByte);
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  // Throwing here, before Go reaches Commit, keeps an output without pages from replacing an
  // earlier file.
  if (outputpages == 0) dderror("! No pages.");
}

void Run::Go(int argc, char** argv) {
  // 2 reports a fault in the options, 1 a failure while reading or writing, and 0 a committed
  // output.
  result = 2;
  ReadOptions(argc, argv);
  result = 1;
  readdvifile();
  writedvifile();
  // Only a complete output replaces an earlier file.
  std::FILE* f = outfile.release();
  // outfile has already given up the handle, so its destructor will not touch it after Commit.
  if (!SafeOutput::Commit(f)) WriteFailed();
  result = 0;
}

}  // namespace

// Catches only DviDviExit, whose message, if there was one, has already been written; result then
// tells the caller how far the run came.
void RunDVIDVI(int argc, char** argv, int32_t& result) {
  Run run(result);
  try {
    run.Go(argc, argv);
  } catch (const DviDviExit&) {
  }
}

}  // namespace DVIDVI
