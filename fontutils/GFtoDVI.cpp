/*
 * Draws each character of a GF file as one page of a DVI file: a title line, rules, labelled
 * points and the raster, built from the characters of a gray font. Main sets up the strings and
 * default fonts, StartGF reads the whole input and opens the output, and RunGF alternates between
 * the specials before a character and its page. The specials fill node lists in the shared arrays
 * of gd_, which Page then turns from character into page coordinates. Fonts are loaded at the
 * first character and then fixed; a character's strings are dropped after its page.
 */
#include "fontutils/GFtoDVI.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fontutils/GFPKCommon.h"
#include "fontutils/GFtoDVIFonts.h"
#include "fontutils/GFtoDVIWriter.h"
#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"
#include "support/ByteReader.h"
#include "support/GFDecoder.h"
#include "support/GFFormat.h"
#include "support/KxFiles.h"
#include "support/TermIO.h"

namespace GFtoDVI {

namespace {

using namespace GFFormat;
using namespace GFtoDVIFonts;
using MFFiles::zround;
using Writer = GFtoDVIWriter::Writer;

// The strings every run starts with, in this order; the numbers below
// name them.
constexpr const char* kPredefined[] = {
    "",           "titlefont",     "labelfont",     "grayfont",      "slantfont",
    "titlefontarea", "labelfontarea", "grayfontarea", "slantfontarea", "titlefontat",
    "labelfontat", "grayfontat",    "slantfontat",   "rule",          "title",
    "rulethickness", "offset",      "xoffset",       "yoffset",       ".2602gf",
    ".dvi",       ".tfm",          "  Page ",       "  Character ",  "  Ext ",
    "  ``",       "''",            " = ",           " + (",          "cmr8",
    "cmtt10",     "gray",          "logo8",         "METAFONT",      ""};
constexpr int32_t kPredefinedCount = int32_t(std::size(kPredefined));

// Keywords of specials (the font keywords are 1..4 plus these offsets).
constexpr int32_t kLabelKey = 0;
// Added to a font's number to give the keyword of its area or its size: labelfont is 2, so
// labelfontarea is 4 + 2 = 6 and labelfontat is 8 + 2 = 10.
constexpr int32_t kAreaCode = 4, kAtCode = 8;
constexpr int32_t kRuleKey = 13, kTitleKey = 14, kRuleThicknessKey = 15, kOffsetKey = 16,
                  kXOffsetKey = 17, kYOffsetKey = 18, kNoKeyword = 19;
// Other predefined strings.
constexpr int32_t kNullString = 0, kGFExt = 19, kDVIExt = 20, kTFMExt = 21, kPageText = 22,
                  kCharText = 23, kExtText = 24, kLeftQuotes = 25, kRightQuotes = 26,
                  kEqualsSign = 27, kPlusSign = 28, kDefaultTitleFont = 29,
                  kDefaultLabelFont = 30, kDefaultGrayFont = 31, kLogoFontName = 32,
                  kLogoText = 33, kHomeFontArea = 34;

// "titlefontarea" and "rulethickness" have 13 characters; a longer keyword in kPredefined needs a
// larger value here.
constexpr int kLongestKeyword = 13;
// The longest file argument taken: a path's longest.
constexpr size_t kMaxFileArgument = 4096;
constexpr int32_t kUnity = 65536;
constexpr int64_t kInfinityBound = int64_t(1) << 28;   // the bounds of a character's specials
constexpr int32_t kSentinelDepth = 1 << 30;            // yy of the sorted list's sentinels
constexpr int64_t kTopMargin = 3276800;                // 50pt
constexpr int64_t kTitleDrop = 655360;                 // 10pt
constexpr int64_t kColumnGap = 10000000;
constexpr int32_t kDefaultOverflowOffset = 10000000;
constexpr int64_t kStraightTolerance = 6553;           // about 0.1pt
constexpr int32_t kDefaultRuleThickness = 26214;       // 0.4pt
constexpr int32_t kTwinDistance = 10;
constexpr int kPagesPerLine = 13;
constexpr int kLigStackSize = 20;
// Ligature steps in one word beyond which its font's program is taken to
// loop (per character of the word).
constexpr int64_t kLigStepsPerChar = 1000;
// The bits 1 to 2048 stand for the 12 rows of a band, 1 for the top one; a weight that reaches
// 4096 = 2^12 means that the band is full. The two constants must change together.
constexpr int32_t kBandFull = 4096;
constexpr int32_t kBandRows = 12;
constexpr double kSlantTolerance = 0.001;

const char* const kFontRole[] = {"", "titles!", "labels!", "pixels!", "slants!",
                                 "METAFONT logo!"};

// Where a label goes relative to its point.
enum Side { kAbove, kBelow, kLeft, kRight };
// The order in which an automatic label tries the four sides, by octant.
constexpr Side kSideOrder[16][4] = {
    {kLeft, kBelow, kAbove, kRight}, {kBelow, kLeft, kRight, kAbove},
    {kBelow, kRight, kLeft, kAbove}, {kRight, kBelow, kAbove, kLeft},
    {kLeft, kAbove, kBelow, kRight}, {kAbove, kLeft, kRight, kBelow},
    {kAbove, kRight, kLeft, kBelow}, {kRight, kAbove, kBelow, kLeft},
    {kBelow, kAbove, kLeft, kRight}, {kLeft, kRight, kBelow, kAbove},
    {kRight, kLeft, kBelow, kAbove}, {kBelow, kAbove, kRight, kLeft},
    {kAbove, kBelow, kLeft, kRight}, {kLeft, kRight, kAbove, kBelow},
    {kRight, kLeft, kAbove, kBelow}, {kAbove, kBelow, kRight, kLeft}};

int64_t FloorDiv(int64_t a, int64_t b) { return GFPKCommon::FloorDiv(a, b); }
int64_t Abs(int64_t a) { return a < 0 ? -a : a; }

// One object serves the whole run and its fields outlive a character, so whatever belongs to a
// single character or page must be set anew in ResetCharacter, ReadBoc, Layout or DoPixels.
class Run {
 public:
  Run();
  void Main();
  // A fatal message starts a line of its own, after the progress of pages.
  void EndProgressLine() {
    if (midline_) MFHost::Msg("\n");
    midline_ = false;
  }

 private:
  // Messages and exits.
  [[noreturn]] void Abort(const char* message) {
    EndProgressLine();
    MFHost::Msg("%s\n", message);
    MFHost::uexit(1);
  }
  [[noreturn]] void BadGF(const char* reason, size_t at) {
    EndProgressLine();
    MFHost::Msg("Bad GF file: %s! (at byte %lld)\n", reason, (long long)at);
    MFHost::uexit(1);
  }
  [[noreturn]] void BadTFM(int f, const char* why = nullptr) {
    if (why) {
      MFHost::Msg("\nBad TFM file for %s\n%s!\n", kFontRole[f], why);
    } else {
      MFHost::Msg("\nBad TFM file for %s\n", kFontRole[f]);
    }
    MFHost::uexit(1);
  }

  // The string pool.
  int32_t Length(int32_t s) const { return strstart_[s + 1] - strstart_[s]; }
  std::string_view Str(int32_t s) const {
    return {reinterpret_cast<const char*>(strpool_ + strstart_[s]), size_t(Length(s))};
  }
  void StrRoom(int64_t n) {
    if (n > MFHost::kGDPoolSize - poolptr_) Abort("Too many strings!");
  }
  void AppendChar(uint8_t c) { strpool_[poolptr_++] = c; }
  int32_t MakeString();
  // A string that ends `length` characters after the start of the one
  // being built.
  int32_t SplitString(int32_t length);
  void InitStrings();
  void PackFileName(int32_t name, int32_t area, int32_t ext);

  // The GF file is read a command ahead: cur_ is the next command, read
  // whole (a read past the end leaves the run naming the field). What is
  // reported as read next stands after cur_'s byte.
  void NextCommand() { cur_ = GFDecoder::Next(in_); }
  // Between characters a file that ends where a command begins reads as
  // the byte 0 there, which is no boc: the run stops with "Missing boc!".
  void NextBetween() {
    if (!in_.AtEnd()) return NextCommand();
    cur_ = GFDecoder::Command{};
    cur_.at = cur_.end = in_.at();
  }
  size_t NextPlace() const { return cur_.at + 1; }
  void RunGF();

  void ParseOptions();
  void StartGF();
  void ReadPreamble();
  void ResetCharacter();
  int32_t InterpretXxx();
  int32_t GetYyy();
  void DoSpecial();
  void StoreLabel();
  void StoreRule();
  void StoreTitle();
  void WidenBounds(int64_t x, int64_t y);
  int32_t GetAvail();
  void ReadBoc();

  // Fonts.
  void LoadFonts();
  void LoadFont(int f);
  void DefineFont(int f);
  void ComputeFontQuantities();

  // The page.
  void Page();
  void Layout();
  void TitleLine();
  void Convert(int64_t x, int64_t y, int64_t& h, int64_t& v) const;
  void Rules();
  void SlantComplaint(double r);
  void Labels();
  void Dots();
  void Octants();
  void FixedLabels();
  void AutomaticLabels();
  void PruneSortedList();
  void OverflowLabels();
  void SetCoords(int32_t p, Side side, int64_t x, int64_t y);
  bool PlaceLabel(int32_t p);
  bool Disjoint(int32_t p, int32_t dot) const;
  void NodeIns(int32_t p, int32_t q);
  int32_t NearestDot(int32_t p, int64_t d0);
  void HBox(int32_t s, int f, bool send);
  void Word(int32_t& k, int32_t endk, int f, bool send);
  int32_t LigKernStart(int f, int curl) const;
  void SetLabelText(int32_t p) { HBox(gd_.info[p], kLabelFont, true); }

  // The raster.
  void DoPixels();
  void ReadRow(int32_t weight);
  void DrawBand();
  void Copies(int64_t k, int v);
  bool AdvanceBand();

  // The arrays give node p several meanings. For a label, info is its string, prev its type until
  // it enters the sorted list, xx and yy its point and later the start of its text, xl its dot and
  // xr its octant until its box replaces them. For a dot, info is its label. For a rule, xl, yt
  // and xr, yb are the two ends and xx is the thickness. next links whichever list the node is in.
  MFHost::GFtoDVIArrays& gd_;
  uint8_t* strpool_;
  int32_t* strstart_;
  // strptr_ is the number of the string being built, poolptr_ the next free byte, and initstrptr_
  // the first string that RunGF drops after each character.
  int32_t strptr_ = 0, poolptr_ = 0, initstrptr_ = 0;

  int verbose_ = 0;
  int32_t overflowlabeloffset_ = kDefaultOverflowOffset;

  std::vector<uint8_t> gfbytes_;
  // The cursor looks into gfbytes_, so StartGF makes a new one after it has filled that vector.
  ByteReader::Cursor in_{gfbytes_};
  GFDecoder::Command cur_;
  int32_t curstring_ = 0;
  uint8_t labeltype_ = 0;
  int32_t curname_ = 0, curarea_ = 0, curext_ = 0;
  std::string dviname_;
  int32_t timestamp_ = 0;
  bool uselogo_ = false;

  // Fonts.
  int32_t fontname_[kFonts + 1] = {}, fontarea_[kFonts + 1] = {};
  int32_t fontat_[kFonts + 1] = {};
  bool fontsnotloaded_ = true;
  FontMemory fonts_;
  GrayTables gray_;
  double unscxratio_ = 0, xratio_ = 0, unscyratio_ = 0, yratio_ = 0;
  double unscslantratio_ = 0, slantratio_ = 0, fudgefactor_ = 0;
  int64_t grayrulethickness_ = 0;
  bool midline_ = false;  // the terminal's line holds the progress of pages
  int64_t dotwidth_ = 0, dotheight_ = 0;
  int64_t delta_ = 0, thricexheight_ = 0, halfxheight_ = 0;
  double ruleslant_ = 0, slantunit_ = 0, slantreported_ = 0;
  int32_t slantn_ = 0;

  // The character.
  int32_t charcode_ = 0, ext_ = 0;
  int32_t minx_ = 0, maxx_ = 0, miny_ = 0, maxy_ = 0;
  int32_t maxnode_ = 0, ruleptr_ = 0, titlehead_ = 0, titletail_ = 0, labeltail_ = 0;
  int64_t rulethickness_ = 0, offsetx_ = 0, offsety_ = 0, xoffset_ = 0, yoffset_ = 0;
  int64_t preminx_ = 0, premaxx_ = 0, preminy_ = 0, premaxy_ = 0;
  int64_t maxheight_ = 0, maxdepth_ = 0;
  int32_t firstdot_ = 0;
  bool twin_ = false;

  // The page.
  Writer dvi_;
  int64_t deltax_ = 0, deltay_ = 0, overcol_ = 0, pageheight_ = 0, pagewidth_ = 0;
  int64_t maxv_ = 0, maxh_ = 0;
  // The last line used in the overflow column; 1 means that no label went there.
  int64_t overflowline_ = 0;
  int64_t boxwidth_ = 0, boxheight_ = 0, boxdepth_ = 0;

  // The raster.
  int64_t z_ = 0, y_ = 0, blankrows_ = 0;
  int64_t mincol_ = 0, maxcol_ = 0, paintlimit_ = 0;
  int32_t weight_ = 1;  // the bit of the next row in the band
  bool paintblack_ = false;
};

Run::Run()
    : gd_(MFHost::gd), strpool_(MFHost::gd.strpool), strstart_(MFHost::gd.strstart) {}

// ---------------------------------------------------------------------------
// Strings and file names

int32_t Run::MakeString() {
  if (strptr_ == MFHost::kGDMaxStrings) Abort("Too many labels!");
  ++strptr_;
  strstart_[strptr_] = poolptr_;
  return strptr_ - 1;
}

// Ends the string after `length` of the characters already in the pool; the rest stay as the start
// of the next one. StartGF cuts a file name into its parts this way, without copying.
int32_t Run::SplitString(int32_t length) {
  if (strptr_ == MFHost::kGDMaxStrings) Abort("Too many labels!");
  strstart_[strptr_ + 1] = strstart_[strptr_] + length;
  return strptr_++;
}

void Run::InitStrings() {
  strptr_ = 0;
  poolptr_ = 0;
  strstart_[0] = 0;
  for (const char* s : kPredefined) {
    for (const char* c = s; *c; ++c) AppendChar(uint8_t(*c));
    MakeString();
  }
}

void Run::PackFileName(int32_t name, int32_t area, int32_t ext) {
  std::string joined;
  joined += Str(area);
  joined += Str(name);
  joined += Str(ext);
  MFHost::xrelease(MFFiles::nameoffile);
  MFFiles::nameoffile = static_cast<char*>(MFHost::xmalloc(uint32_t(joined.size() + 1)));
  std::memcpy(MFFiles::nameoffile, joined.c_str(), joined.size() + 1);
  MFFiles::namelength = int32_t(joined.size());
}

// ---------------------------------------------------------------------------
// Reading the GF file

void Run::ParseOptions() {
  enum { kVerbose = 1, kOverflow = 2 };
  const MFHost::LongOption options[] = {{"verbose", MFHost::noargument, nullptr, kVerbose},
                                        {"overflow-label-offset", MFHost::requiredargument,
                                         nullptr, kOverflow},
                                        {nullptr, 0, nullptr, 0}};
  for (;;) {
    int opt = MFHost::getoptlongonly(MFHost::argc, MFHost::argv, options, nullptr);
    if (opt == -1) break;
    if (opt == kVerbose) verbose_ = 1;
    else if (opt == kOverflow) overflowlabeloffset_ = zround(std::atof(MFHost::optarg) * 65536.0);
  }
  if (MFHost::argc - MFHost::optind != 1) MFHost::Msg("Need one file argument.\n");
}

void Run::StartGF() {
  // The argument is the file's name whole: a blank is part of a name
  // here, as every other byte but "/" and NUL.
  std::string line = MFHost::cmdline(MFHost::optind);
  if (line.size() > kMaxFileArgument) line.resize(kMaxFileArgument);
  // The area ends after the last ":" (or "/", the folder separator here)
  // and the extension starts at the last "." after it.
  int32_t areaend = 0, extstart = 0;
  // For "fonts/logo10.2602gf" the loop finds areaend = 6 and extstart = 13; the name gets 13 - 6 -
  // 1 = 6 characters, "logo10", and the extension keeps its point. A separator clears extstart, so
  // a point in a folder's name does not count.
  for (size_t k = 0; k < line.size(); ++k) {
    if (poolptr_ == MFHost::kGDPoolSize) Abort("Too many strings!");
    char c = line[k];
    AppendChar(uint8_t(c));
    int32_t pos = poolptr_ - strstart_[strptr_];
    if (c == ':' || c == '/') {
      areaend = pos;
      extstart = 0;
    } else if (c == '.') {
      extstart = pos;
    }
  }
  if (strptr_ + 3 > MFHost::kGDMaxStrings) Abort("Too many strings!");
  curarea_ = areaend == 0 ? kNullString : SplitString(areaend);
  if (extstart == 0) {
    curext_ = kNullString;
    curname_ = MakeString();
  } else {
    curname_ = SplitString(extstart - areaend - 1);
    curext_ = MakeString();
  }
  PackFileName(curname_, curarea_, curext_ == kNullString ? kGFExt : curext_);
  MFFiles::gffile = MFFiles::xopenfile(MFFiles::nameoffile, MFFiles::nameoffile, "GF");
  MFHost::Msg("Input file: %s\n", MFFiles::nameoffile);
  gfbytes_ = GFPKCommon::ReadWhole(MFFiles::gffile);
  in_ = ByteReader::Cursor(gfbytes_);
  PackFileName(curname_, kNullString, kDVIExt);
  dviname_ = MFFiles::nameoffile;
  if (!MFFiles::open_output(MFFiles::dvifile, "w")) MFHost::uexit(1);
  MFHost::Msg("Output file: %s\n", dviname_.c_str());
  dvi_.Reset(gd_.dvibuf, MFHost::kDVIBufSize, MFFiles::dvifile);
}

void Run::ReadPreamble() {
  try {
    GFDecoder::CheckPreamble(in_);
  } catch (const GFDecoder::BadFile& e) {
    BadGF(e.fault == GFDecoder::Fault::kNotPre ? "No preamble" : "Wrong ID", e.at);
  } catch (const ByteReader::Truncated&) {
    // A byte past the end reads as 0, which is neither pre nor the
    // identification byte.
    const size_t at = in_.pos();
    BadGF(at == 0 ? "No preamble" : "Wrong ID", at);
  }
  std::span<const uint8_t> comment = GFDecoder::ReadComment(in_);
  int k = int(comment.size());
  StrRoom(k);
  int32_t s = poolptr_;
  for (uint8_t c : comment) AppendChar(c);
  dvi_.Preamble({reinterpret_cast<const char*>(strpool_ + s), size_t(k)});
  constexpr std::string_view kLogoMark = " METAFONT";
  // When the comment begins with the mark, the mark is cut off, so that TitleLine can set the logo
  // in a font of its own and the time stamp holds only what follows.
  uselogo_ = k >= int(kLogoMark.size()) &&
             std::memcmp(strpool_ + s, kLogoMark.data(), kLogoMark.size()) == 0;
  if (uselogo_) SplitString(int32_t(kLogoMark.size()));
  timestamp_ = MakeString();
  NextBetween();
  initstrptr_ = strptr_;
}

void Run::ResetCharacter() {
  maxnode_ = 0;
  ruleptr_ = 0;
  titlehead_ = titletail_ = 0;
  // Node kMaxLabels has two parts to play: its next is the head of the label list, its prev the
  // end of the sorted list. Node 0 starts the sorted list, which is empty when the two point at
  // each other.
  gd_.next[MFHost::kMaxLabels] = 0;
  labeltail_ = MFHost::kMaxLabels;
  gd_.next[0] = MFHost::kMaxLabels;
  gd_.prev[MFHost::kMaxLabels] = 0;
  maxheight_ = maxdepth_ = 0;
  rulethickness_ = offsetx_ = offsety_ = xoffset_ = yoffset_ = 0;
  preminx_ = preminy_ = kInfinityBound;
  premaxx_ = premaxy_ = -kInfinityBound;
}

// Reads a special; answers its keyword (kNoKeyword for none) and leaves
// the rest of its text in curstring.
int32_t Run::InterpretXxx() {
  curstring_ = kNullString;
  int32_t keyword = kNoKeyword;
  if (cur_.op >= kXxx1 && cur_.op <= kXxx4) {
    std::span<const uint8_t> text = cur_.special.text;
    const size_t k = text.size();
    uint8_t buffer[kLongestKeyword + 1];
    size_t j = 0;
    int l = -1;  // the keyword's length; -1: no keyword can match
    if (k >= 2) {
      for (;;) {
        if (j == k) {
          l = int(j);
          break;
        }
        uint8_t c = text[j++];
        if (c == ' ') {
          l = int(j - 1);
          break;
        }
        // A longest keyword may still be followed by its blank.
        if (j > kLongestKeyword) break;
        buffer[j - 1] = c;
      }
    }
    // For "title Hello" the loop above ends with l = 5 and j = 6; the search finds "title" at 14,
    // and "Hello" becomes curstring_. Strings of another length are passed over, so "titlefont"
    // does not match.
    for (int32_t m = 0; l >= 0 && m < kNoKeyword; ++m) {
      if (Length(m) != l || std::memcmp(buffer, strpool_ + strstart_[m], size_t(l)) != 0)
        continue;
      keyword = m;
      // A label's blank comes first, so its type stands within the text.
      if (m == kLabelKey) labeltype_ = text[j++];
      StrRoom(int64_t(k - j));
      for (; j < k; ++j) AppendChar(text[j]);
      curstring_ = MakeString();
      break;
    }
  }
  // Only now may the reader move on: text is a view of the current command, and what is needed of
  // it has been copied to the pool.
  NextBetween();
  return keyword;
}

int32_t Run::GetYyy() {
  // A missing number counts as 0, and the command found in its place is left for the next reader.
  if (cur_.op != kYyy) return 0;
  int32_t v = cur_.value;
  NextBetween();
  return v;
}

// Nodes are handed out from 1 and never include 0 or kMaxLabels, the two ends of the sorted list.
// Dots take their nodes here too, so a label with a dot uses two.
int32_t Run::GetAvail() {
  ++maxnode_;
  if (maxnode_ == MFHost::kMaxLabels) Abort("Too many labels and/or rules!");
  return maxnode_;
}

void Run::WidenBounds(int64_t x, int64_t y) {
  preminx_ = std::min(preminx_, x);
  premaxx_ = std::max(premaxx_, x);
  preminy_ = std::min(preminy_, y);
  premaxy_ = std::max(premaxy_, y);
}

void Run::DoSpecial() {
  int32_t k = InterpretXxx();
  if (k >= 1 && k <= kAtCode + kFonts - 1) {
    // Once the TFM files are read, a change of font comes too late for this run. The number after
    // an ignored size keyword is passed over by the next InterpretXxx.
    if (!fontsnotloaded_) {
      MFHost::Msg("\n(Tardy font change will be ignored (byte %lld)!)", (long long)NextPlace());
      return;
    }
    if (k <= kAreaCode) {
      fontname_[k] = curstring_;
      fontarea_[k] = kNullString;
      fontat_[k] = 0;
    } else if (k <= kAtCode) {
      fontarea_[k - kAreaCode] = curstring_;
    } else {
      fontat_[k - kAtCode] = GetYyy();
    }
    // Moves the mark past this string, so that font names read among a character's specials are
    // still there when DefineFont runs at the end.
    initstrptr_ = strptr_;
    return;
  }
  switch (k) {
    case kLabelKey: StoreLabel(); break;
    case kRuleKey: StoreRule(); break;
    case kTitleKey: StoreTitle(); break;
    case kRuleThicknessKey: rulethickness_ = GetYyy(); break;
    case kOffsetKey:
      offsetx_ = GetYyy();
      offsety_ = GetYyy();
      break;
    case kXOffsetKey: xoffset_ = GetYyy(); break;
    case kYOffsetKey: yoffset_ = GetYyy(); break;
    default: break;
  }
}

void Run::StoreLabel() {
  // The types run from '/' to '8': '0' and '/' let the program choose the side, '1' to '4' fix it,
  // and '5' to '8' fix it without a dot. A '/' label that finds no room is left out; a '0' label
  // goes to the overflow column.
  if (labeltype_ < '/' || labeltype_ > '8') {
    MFHost::Msg("\nBad label type precedes byte %lld!", (long long)NextPlace());
    return;
  }
  int32_t p = GetAvail();
  gd_.next[labeltail_] = p;
  gd_.next[p] = 0;
  labeltail_ = p;
  gd_.prev[p] = labeltype_;
  gd_.info[p] = curstring_;
  gd_.xx[p] = GetYyy();
  gd_.yy[p] = GetYyy();
  WidenBounds(gd_.xx[p], gd_.yy[p]);
}

void Run::StoreRule() {
  int32_t p = GetAvail();
  gd_.next[p] = ruleptr_;
  ruleptr_ = p;
  gd_.xl[p] = GetYyy();
  gd_.yt[p] = GetYyy();
  gd_.xr[p] = GetYyy();
  gd_.yb[p] = GetYyy();
  WidenBounds(gd_.xl[p], gd_.yt[p]);
  WidenBounds(gd_.xr[p], gd_.yb[p]);
  // The thickness in force now is stored with the rule, so a later change touches only later
  // rules. A stored 0 makes Rules take the thickness of the gray font.
  gd_.xx[p] = int32_t(rulethickness_);
}

void Run::StoreTitle() {
  int32_t p = GetAvail();
  gd_.info[p] = curstring_;
  gd_.next[p] = 0;
  if (titlehead_ == 0) titlehead_ = p;
  else gd_.next[titletail_] = p;
  titletail_ = p;
}

void Run::ReadBoc() {
  GFDecoder::Boc boc = GFDecoder::ReadBoc(in_, cur_.op);
  // Code 321 gives character 65 with extension 1. Flooring keeps the character in 0..255 for
  // negative codes too: -1 gives 255 with extension -1.
  charcode_ = int32_t(GFPKCommon::FloorMod(boc.code, 256));
  ext_ = int32_t((int64_t(boc.code) - charcode_) / 256);
  minx_ = boc.minm;
  maxx_ = boc.maxm;
  miny_ = boc.minn;
  maxy_ = boc.maxn;
  if (int64_t(maxx_) - minx_ > MFHost::kWidestRow) Abort("Character too wide!");
}

// The GF file from its preamble to its postamble, each character a page.
void Run::RunGF() {
  ReadPreamble();
  for (;;) {
    if (TermIO::Stopped()) MFHost::uexit(1);
    ResetCharacter();
    while (cur_.op >= kXxx1 && cur_.op <= kNoOp) DoSpecial();
    if (cur_.op == kPost) break;
    if (cur_.op != kBoc && cur_.op != kBoc1) Abort("Missing boc!");
    // The last point at which font specials can count. LoadFonts also writes the DVI font
    // definitions, before the first page begins.
    if (fontsnotloaded_) LoadFonts();
    ReadBoc();
    Page();
    NextBetween();
    strptr_ = initstrptr_;
    poolptr_ = strstart_[strptr_];
  }
}

void Run::Main() {
  ParseOptions();
  if (verbose_) MFHost::Msg("This is GFtoDVI, Version 3.0\n");
  InitStrings();
  fontname_[kTitleFont] = kDefaultTitleFont;
  fontname_[kLabelFont] = kDefaultLabelFont;
  fontname_[kGrayFont] = kDefaultGrayFont;
  fontname_[kSlantFont] = kNullString;
  fontname_[kLogoFont] = kLogoFontName;
  fonts_.Reset(gd_.fontinfo, MFHost::kFontMemSize);
  gd_.yy[0] = -kSentinelDepth;
  gd_.yy[MFHost::kMaxLabels] = kSentinelDepth;
  StartGF();
  RunGF();
  dvi_.PostStart(maxv_, maxh_);
  if (!fontsnotloaded_)
    for (int f = 1; f <= kFonts; ++f)
      if (Length(fontname_[f]) > 0) DefineFont(f);
  dvi_.PostEnd();
  if (MFFiles::aclose(MFFiles::dvifile) != 0) {
    MFHost::Msg("Could not write DVI file: %s\n", dviname_.c_str());
    MFHost::uexit(1);
  }
  if (verbose_) MFHost::Msg(" \n");
}

// ---------------------------------------------------------------------------
// Fonts

void Run::LoadFonts() {
  for (int f = 1; f <= kFonts; ++f) {
    // The slant font is the one font that may be left out; without it only vertical and horizontal
    // rules are drawn.
    if (f == kSlantFont && Length(fontname_[f]) == 0) continue;
    LoadFont(f);
  }
  ComputeFontQuantities();
  fontsnotloaded_ = false;
}

void Run::LoadFont(int f) {
  int32_t area = Length(fontarea_[f]) == 0 ? kHomeFontArea : fontarea_[f];
  PackFileName(fontname_[f], area, kTFMExt);
  char* found = MFFiles::kpse_find_file(MFFiles::nameoffile, MFFiles::kTFMType);
  if (found && found != MFFiles::nameoffile) {
    std::string path = found;
    MFHost::xfree(found);
    MFHost::xrelease(MFFiles::nameoffile);
    MFFiles::nameoffile = static_cast<char*>(MFHost::xmalloc(uint32_t(path.size() + 1)));
    std::memcpy(MFFiles::nameoffile, path.c_str(), path.size() + 1);
    MFFiles::namelength = int32_t(path.size());
  }
  MFFiles::tfmfile = MFFiles::xopenfile(MFFiles::nameoffile, MFFiles::nameoffile, "TFM");
  MFHost::Msg("Reading TFM file: %s\n", MFFiles::nameoffile);
  std::vector<uint8_t> tfm = GFPKCommon::ReadWhole(MFFiles::tfmfile);
  KxFiles::kxclose(MFFiles::tfmfile);
  MFFiles::tfmfile = nullptr;
  bool sound = false;
  try {
    sound = fonts_.ReadFontInfo(tfm, f, fontat_[f]);
  } catch (const ByteReader::Truncated& e) {
    BadTFM(f, e.what());
  }
  if (!sound) BadTFM(f);
  DefineFont(f);
}

void Run::DefineFont(int f) {
  GFtoDVIWriter::FontDef def{};
  def.number = uint8_t(f);
  std::copy(fonts_.check[f].begin(), fonts_.check[f].end(), def.check);
  def.size = fonts_.size[f];
  def.dsize = fonts_.dsize[f];
  def.area = Str(fontarea_[f]);
  def.name = Str(fontname_[f]);
  dvi_.FontDefinition(def);
}

void Run::ComputeFontQuantities() {
  if (Length(fontname_[kSlantFont]) > 0) {
    ruleslant_ = fonts_.Param(kSlantFont, kSlantParam) / 65536.0;
    // The last character of the slant font is taken to rise slantn_ units, so its height divided
    // by its number is the height of one unit.
    slantn_ = fonts_.ec[kSlantFont];
    slantunit_ = slantn_ > 0 && slantn_ >= fonts_.bc[kSlantFont]
                     ? double(fonts_.Height(kSlantFont, slantn_)) / slantn_
                     : 0.0;
  } else {
    ruleslant_ = 0;
  }
  slantreported_ = 0;
  if (!fonts_.CharExists(kGrayFont, 1)) Abort("Missing pixel char!");
  // Character 1 of the gray font is one pixel. The unsc values turn pixels into DVI units, the
  // others turn GF scaled units, 65536 to a pixel. With a pixel 131072 wide, xratio_ is 2, and x =
  // 229376 (3.5 pixels) lands 458752 units to the right.
  unscxratio_ = fonts_.Width(kGrayFont, 1);
  xratio_ = unscxratio_ / 65536.0;
  unscyratio_ = fonts_.Height(kGrayFont, 1);
  yratio_ = unscyratio_ / 65536.0;
  unscslantratio_ = fonts_.Param(kGrayFont, kSlantParam) * yratio_;
  slantratio_ = unscslantratio_ / 65536.0;
  if (xratio_ * yratio_ == 0) Abort("Vanishing pixel size!");
  // Takes the slant out again when OverflowLabels turns a distance on the page back into character
  // coordinates.
  fudgefactor_ = slantratio_ / xratio_ / yratio_;
  grayrulethickness_ = fonts_.Param(kGrayFont, kRuleThicknessParam);
  if (grayrulethickness_ == 0) grayrulethickness_ = kDefaultRuleThickness;
  if (!fonts_.CharExists(kGrayFont, 0)) Abort("Missing dot char!");
  dotwidth_ = fonts_.Width(kGrayFont, 0);
  dotheight_ = fonts_.Height(kGrayFont, 0);
  // Half a blank is the margin round a label's box, three x-heights are the line distance of the
  // overflow column, and half an x-height is the drop that centres a label beside its dot.
  delta_ = fonts_.Param(kLabelFont, kSpaceParam) / 2;
  thricexheight_ = 3 * int64_t(fonts_.Param(kLabelFont, kXHeightParam));
  halfxheight_ = thricexheight_ / 6;
  gray_.Fill(fonts_);
}

// ---------------------------------------------------------------------------
// The page

void Run::Page() {
  // The order is fixed: Layout sets the shifts that the other steps use, and DoPixels comes last
  // because it changes deltax_ and reads on in the GF file.
  Layout();
  TitleLine();
  Rules();
  Labels();
  DoPixels();
  dvi_.Eop();
  if (overflowline_ > 1) pagewidth_ = overcol_ + kColumnGap;
  maxh_ = std::max(maxh_, pagewidth_);
  if (verbose_) {
    MFHost::Msg("]");
    midline_ = dvi_.TotalPages() % kPagesPerLine != 0;
    MFHost::Msg(midline_ ? " " : " \n");
  }
}

// Moves the picture so that everything the specials placed fits, and
// finds where the GF origin and the overflow column go.
void Run::Layout() {
  // The left and top edges of the character's box in scaled units. When a special lies outside
  // them, the whole picture is shifted: with minx_ 0 and a label at x = -131072, offsetx_ grows by
  // 131072, two pixels to the right.
  int64_t left = int64_t(minx_) * kUnity, top = int64_t(maxy_) * kUnity;
  if (left > preminx_) offsetx_ += left - preminx_;
  if (top < premaxy_) offsety_ += top - premaxy_;
  // From here on premaxx_ and preminy_ count pixels, while preminx_ and premaxy_ stay in scaled
  // units.
  premaxx_ = int64_t(maxx_) * kUnity < premaxx_ ? premaxx_ / kUnity : maxx_;
  preminy_ = int64_t(miny_) * kUnity > preminy_ ? preminy_ / kUnity : miny_;
  // Puts the top of row maxy_ 50pt below the page's origin when offsety_ is 0. y grows upward and
  // v downward, hence the signs.
  deltay_ = zround(unscyratio_ * (double(maxy_) + 1) - yratio_ * double(offsety_)) + kTopMargin;
  deltax_ = zround(xratio_ * double(offsetx_) - unscxratio_ * minx_);
  overcol_ = zround(unscxratio_ * double(premaxx_) +
                    unscslantratio_ * (slantratio_ >= 0 ? maxy_ : miny_)) +
             deltax_ + overflowlabeloffset_;
  pageheight_ = zround(unscyratio_ * (double(maxy_) - double(preminy_) + 1)) + kTopMargin - offsety_;
  maxv_ = std::max(maxv_, pageheight_);
  // The gap equals the default overflow offset, so without that option the page ends at the
  // picture's right edge. Page widens it when the overflow column was used.
  pagewidth_ = overcol_ - kColumnGap;
}

void Run::TitleLine() {
  dvi_.Bop(charcode_, ext_);
  dvi_.Goto(0, kTitleDrop);
  if (uselogo_) {
    dvi_.SelectFont(kLogoFont);
    HBox(kLogoText, kLogoFont, true);
  }
  dvi_.SelectFont(kTitleFont);
  HBox(timestamp_, kTitleFont, true);
  HBox(kPageText, kTitleFont, true);
  dvi_.Scaled(dvi_.TotalPages() * 65536.0);
  if (charcode_ != 0 || ext_ != 0) {
    HBox(kCharText, kTitleFont, true);
    dvi_.Scaled(charcode_ * 65536.0);
  }
  if (ext_ != 0) {
    HBox(kExtText, kTitleFont, true);
    dvi_.Scaled(ext_ * 65536.0);
  }
  for (int32_t p = titlehead_; p != 0; p = gd_.next[p]) {
    HBox(kLeftQuotes, kTitleFont, true);
    HBox(gd_.info[p], kTitleFont, true);
    HBox(kRightQuotes, kTitleFont, true);
  }
  dvi_.Pop();
  if (verbose_) {
    MFHost::Msg("[%d", int(dvi_.TotalPages()));
    midline_ = true;
  }
}

// A point in GF scaled units on the page, in DVI units.
void Run::Convert(int64_t x, int64_t y, int64_t& h, int64_t& v) const {
  // xoffset_ and yoffset_ move only what goes through here, the rules, dots and labels; the raster
  // is drawn without them. offsetx_ and offsety_ move the whole picture, by way of deltax_ and
  // deltay_.
  double ys = double(yoffset_) + double(y);
  v = deltay_ - zround(yratio_ * ys);
  h = zround(xratio_ * (double(xoffset_) + double(x)) + slantratio_ * ys) + deltax_;
}

void Run::Rules() {
  if (ruleslant_ != 0) dvi_.SelectFont(kSlantFont);
  for (int32_t p = ruleptr_; p != 0; p = gd_.next[p]) {
    int64_t t = gd_.xx[p];
    if (t == 0) t = grayrulethickness_;
    if (t <= 0) continue;
    int64_t tempx, tempy, dvix, dviy;
    Convert(gd_.xl[p], gd_.yt[p], tempx, tempy);
    Convert(gd_.xr[p], gd_.yb[p], dvix, dviy);
    if (Abs(tempx - dvix) <= kStraightTolerance) {
      int64_t top = std::min(tempy, dviy), bottom = std::max(tempy, dviy);
      // A DVI rule grows up and to the right from its reference point, so it starts at the bottom
      // end, half the thickness to the left.
      dvi_.Goto(dvix - FloorDiv(t, 2), bottom);
      dvi_.PutRule(bottom - top, t);
      dvi_.Pop();
    } else if (Abs(tempy - dviy) <= kStraightTolerance) {
      int64_t left = std::min(tempx, dvix), right = std::max(tempx, dvix);
      dvi_.Goto(left, dviy + FloorDiv(t, 2));
      dvi_.PutRule(t, right - left);
      dvi_.Pop();
    } else {
      // How far one end lies sideways from a line of the slant font's slope through the other end;
      // a miss of up to about one rule thickness is let pass.
      double miss = std::fabs(double(tempx) + ruleslant_ * double(tempy - dviy) - double(dvix));
      if (ruleslant_ == 0 || slantunit_ <= 0 || std::trunc(miss) > double(t)) {
        SlantComplaint(double(dvix - tempx) / double(tempy - dviy));
        continue;
      }
      if (tempy > dviy) {
        std::swap(tempx, dvix);
        std::swap(tempy, dviy);
      }
      int64_t m = zround(double(dviy - tempy) / slantunit_);
      if (m < 1) continue;
      dvi_.Goto(dvix, dviy);
      // m slant units in q pieces of k units, the last p of them one longer.
      int64_t q = (m - 1) / slantn_ + 1;
      // With slantn_ 10 and m = 25 this gives q = 3, k = 8 and extra = 1, thus two pieces of 8
      // units and one of 9. No piece exceeds slantn_ units.
      int64_t k = m / q;
      int64_t extra = m % q;
      q -= extra;
      for (int run = 0; run < 2; ++run) {
        int64_t copies = run == 0 ? q : extra;
        if (run == 1) ++k;
        if (copies <= 0) continue;
        dvi_.SetChar(int(k));
        dvi_.Out(GFtoDVIWriter::kZ4);
        // The command z4 stores this upward move in z and makes it; each further piece of the same
        // size repeats it with z0.
        dvi_.Four(-int64_t(zround(double(k) * slantunit_)));
        for (int64_t i = 1; i < copies; ++i) {
          dvi_.SetChar(int(k));
          dvi_.Out(GFtoDVIWriter::kZ0);
        }
      }
      dvi_.Pop();
    }
  }
}

void Run::SlantComplaint(double r) {
  if (std::fabs(r - slantreported_) > kSlantTolerance) {
    MFHost::Msg("\nSorry, I can't make diagonal rules of slant %10.5f!", r);
    slantreported_ = r;
  }
}

// ---------------------------------------------------------------------------
// Labels and dots

void Run::Labels() {
  overflowline_ = 1;
  if (gd_.next[MFHost::kMaxLabels] == 0) return;
  // All dots must be listed before Octants can look for neighbours. Fixed labels come before the
  // automatic ones, which have to find room around them, and the list is pruned only after the
  // boxes have been tested against it.
  Dots();
  Octants();
  dvi_.SelectFont(kLabelFont);
  FixedLabels();
  AutomaticLabels();
  PruneSortedList();
  OverflowLabels();
}

void Run::Dots() {
  dvi_.SelectFont(kGrayFont);
  // Dots get the highest node numbers, so PruneSortedList can tell a dot from a label by comparing
  // with this one.
  firstdot_ = maxnode_ + 1;
  for (int32_t p = gd_.next[MFHost::kMaxLabels]; p != 0; p = gd_.next[p]) {
    int64_t h, v;
    Convert(gd_.xx[p], gd_.yy[p], h, v);
    gd_.xx[p] = int32_t(h);
    gd_.yy[p] = int32_t(v);
    gd_.xl[p] = 0;
    if (gd_.prev[p] >= '5') continue;
    int32_t q = GetAvail();
    gd_.xl[p] = q;
    gd_.info[q] = p;
    gd_.xx[q] = int32_t(h);
    gd_.yy[q] = int32_t(v);
    gd_.xl[q] = int32_t(h - dotwidth_);
    gd_.xr[q] = int32_t(h + dotwidth_);
    gd_.yt[q] = int32_t(v - dotheight_);
    gd_.yb[q] = int32_t(v + dotheight_);
    NodeIns(q, 0);
    dvi_.Goto(gd_.xx[q], gd_.yy[q]);
    dvi_.SetChar(0);
    dvi_.Pop();
  }
}

// The octant of an automatic label says where its nearest neighbour lies.
void Run::Octants() {
  for (int32_t p = gd_.next[MFHost::kMaxLabels]; p != 0; p = gd_.next[p]) {
    if (gd_.prev[p] > '0') continue;
    int32_t r = gd_.xl[p];
    int32_t q = NearestDot(r, kTwinDistance);
    int32_t octant = twin_ ? 8 : 0;
    if (q != 0) {
      // A neighbour 100 to the right and 20 below gives dx = 100 and dy = 20, thus octant 4, whose
      // order begins with the left side, away from the neighbour. A twin adds 8, which selects the
      // second half of kSideOrder.
      int64_t dx = int64_t(gd_.xx[q]) - gd_.xx[r], dy = int64_t(gd_.yy[q]) - gd_.yy[r];
      if (dy > 0) octant += 4;
      if (dx < 0) ++octant;
      if (dy > dx) ++octant;
      if (-dy > dx) ++octant;
    }
    gd_.xr[p] = octant;
  }
}

void Run::FixedLabels() {
  int32_t q = MFHost::kMaxLabels;
  while (gd_.next[q] != 0) {
    int32_t p = gd_.next[q];
    int type = gd_.prev[p];
    if (type <= '0') {
      q = p;
      continue;
    }
    gd_.next[q] = gd_.next[p];
    HBox(gd_.info[p], kLabelFont, false);
    int32_t dot = type < '5' ? gd_.xl[p] : 0;
    static constexpr Side kFixedSide[] = {kAbove, kLeft, kRight, kBelow};
    // Types '1' and '5' go above, '2' and '6' left, '3' and '7' right, '4' and '8' below. There is
    // no Disjoint test here, so fixed labels may overlap each other.
    SetCoords(p, kFixedSide[(type - '1') % 4], gd_.xx[p], gd_.yy[p]);
    NodeIns(p, dot);
    dvi_.Goto(gd_.xx[p], gd_.yy[p]);
    SetLabelText(p);
    dvi_.Pop();
  }
}

void Run::AutomaticLabels() {
  int32_t q = MFHost::kMaxLabels;
  while (gd_.next[q] != 0) {
    int32_t p = gd_.next[q];
    // Read before PlaceLabel, because the next of a placed label belongs to the sorted list.
    int32_t r = gd_.next[p];
    int32_t dot = gd_.xl[p];
    if (PlaceLabel(p)) {
      gd_.next[q] = r;
      continue;
    }
    // Marks the dot as one without a shown label, for PruneSortedList. Below, q moves on only past
    // a label that stays for the overflow column.
    gd_.info[dot] = 0;
    if (gd_.prev[p] == '/') gd_.next[q] = r;
    else q = p;
  }
}

// Leaves in the sorted list only the dots whose labels were placed; a
// removed node keeps in `next` the node that preceded it.
void Run::PruneSortedList() {
  int32_t p = gd_.next[0];
  while (p != MFHost::kMaxLabels) {
    int32_t q = gd_.next[p];
    // Label boxes leave the list, and so do dots whose label found no room. As the walk comes from
    // the top, r has been kept already or is node 0, so the predecessor saved in next is still
    // listed when OverflowLabels uses it.
    if (p < firstdot_ || gd_.info[p] == 0) {
      int32_t r = gd_.prev[p];
      gd_.next[r] = q;
      gd_.prev[q] = r;
      gd_.next[p] = r;
    }
    p = q;
  }
}

void Run::OverflowLabels() {
  for (int32_t p = gd_.next[MFHost::kMaxLabels]; p != 0; p = gd_.next[p]) {
    // Put p where its dot was to find the nearest shown label, then take
    // it out again.
    int32_t r = gd_.next[gd_.xl[p]];
    int32_t s = gd_.next[r];
    int32_t t = gd_.next[p];
    gd_.next[p] = s;
    gd_.prev[s] = p;
    gd_.next[r] = p;
    gd_.prev[p] = r;
    // The distance 0 turns the twin test off, so that a dot at the very same place can be the
    // answer as well.
    int32_t q = NearestDot(p, 0);
    gd_.next[r] = s;
    gd_.prev[s] = r;
    gd_.next[p] = t;
    ++overflowline_;
    dvi_.Goto(overcol_, overflowline_ * thricexheight_ + kTitleDrop);
    SetLabelText(p);
    if (q != 0) {
      HBox(kEqualsSign, kLabelFont, true);
      HBox(gd_.info[gd_.info[q]], kLabelFont, true);
      HBox(kPlusSign, kLabelFont, true);
      // The inverse of Convert: 262144 DVI units to the right, with xratio_ 2 and no slant, come
      // out as 131072 scaled units, two pixels. The vertical distance below is subtracted the
      // other way round, because v grows downward.
      dvi_.Scaled(double(int64_t(gd_.xx[p]) - gd_.xx[q]) / xratio_ +
                  double(int64_t(gd_.yy[p]) - gd_.yy[q]) * fudgefactor_);
      dvi_.Out(',');
      dvi_.Scaled(double(int64_t(gd_.yy[q]) - gd_.yy[p]) / yratio_);
      dvi_.Out(')');
    }
    dvi_.Pop();
  }
}

// The box of label p on one side of the point (x, y), for the text that
// HBox measured last.
void Run::SetCoords(int32_t p, Side side, int64_t x, int64_t y) {
  // xx and yy are where the text starts; the box round it has the margin delta_ except on the side
  // of the dot. With x = 1000, w = 300 and delta_ = 20, a label above starts at 850 and its box
  // runs from 830 to 1170.
  int64_t w = boxwidth_, h = boxheight_, d = boxdepth_;
  int64_t xx = 0, yy = 0, xl = 0, xr = 0, yt = 0, yb = 0;
  switch (side) {
    case kAbove:
    case kBelow:
      xx = x - FloorDiv(w, 2);
      xl = xx - delta_;
      xr = xx + w + delta_;
      if (side == kAbove) {
        yb = y - dotheight_;
        yy = yb - d;
        yt = yy - h - delta_;
      } else {
        yt = y + dotheight_;
        yy = yt + h;
        yb = yy + d + delta_;
      }
      break;
    case kLeft:
    case kRight:
      yy = y + halfxheight_;
      yt = yy - h - delta_;
      yb = yy + d + delta_;
      if (side == kLeft) {
        xr = x - dotwidth_;
        xx = xr - w;
        xl = xx - delta_;
      } else {
        xl = x + dotwidth_;
        xx = xl;
        xr = xx + w + delta_;
      }
      break;
  }
  gd_.xx[p] = int32_t(xx);
  gd_.yy[p] = int32_t(yy);
  gd_.xl[p] = int32_t(xl);
  gd_.xr[p] = int32_t(xr);
  gd_.yt[p] = int32_t(yt);
  gd_.yb[p] = int32_t(yb);
}

bool Run::PlaceLabel(int32_t p) {
  HBox(gd_.info[p], kLabelFont, false);
  // Saved because SetCoords overwrites these fields on each try. When no side is free, the point
  // and the dot are put back, since OverflowLabels needs them.
  int64_t x = gd_.xx[p], y = gd_.yy[p];
  int32_t dot = gd_.xl[p];
  int32_t octant = gd_.xr[p];
  for (Side side : kSideOrder[octant & 15]) {
    SetCoords(p, side, x, y);
    if (!Disjoint(p, dot)) continue;
    NodeIns(p, dot);
    dvi_.Goto(gd_.xx[p], gd_.yy[p]);
    SetLabelText(p);
    dvi_.Pop();
    return true;
  }
  gd_.xx[p] = int32_t(x);
  gd_.yy[p] = int32_t(y);
  gd_.xl[p] = dot;
  return false;
}

// Whether the box of p overlaps no node near the dot in the sorted list.
bool Run::Disjoint(int32_t p, int32_t dot) const {
  auto overlaps = [&](int32_t s) {
    // The comparisons are strict: boxes that only touch do not overlap, so a label may border on
    // its own dot.
    return gd_.yt[s] < gd_.yb[p] && gd_.yb[s] > gd_.yt[p] && gd_.xl[s] < gd_.xr[p] &&
           gd_.xr[s] > gd_.xl[p];
  };
  // The list is sorted by yy, not by the edges of the boxes. No listed box rises more than
  // maxheight_ above its yy, so a node at or beyond yb + maxheight_, and those after it, cannot
  // reach p. The upward search uses maxdepth_ in the same way.
  for (int32_t q = gd_.next[dot];
       q != MFHost::kMaxLabels && gd_.yy[q] < int64_t(gd_.yb[p]) + maxheight_; q = gd_.next[q])
    if (overlaps(q)) return false;
  for (int32_t q = dot; q != 0 && gd_.yy[q] > int64_t(gd_.yt[p]) - maxdepth_; q = gd_.prev[q])
    if (overlaps(q)) return false;
  return true;
}

// Inserts p into the list sorted by yy, searching from q; the sentinels
// are never passed.
void Run::NodeIns(int32_t p, int32_t q) {
  const int32_t bottom = MFHost::kMaxLabels;
  int32_t r;
  if (q != bottom && (q == 0 || gd_.yy[p] >= gd_.yy[q])) {
    do {
      r = q;
      q = gd_.next[q];
    } while (q != bottom && gd_.yy[p] > gd_.yy[q]);
    gd_.next[r] = p;
    gd_.prev[p] = r;
    gd_.next[p] = q;
    gd_.prev[q] = p;
  } else {
    do {
      r = q;
      q = gd_.prev[q];
    } while (q != 0 && gd_.yy[p] < gd_.yy[q]);
    gd_.prev[r] = p;
    gd_.next[p] = r;
    gd_.prev[p] = q;
    gd_.next[q] = p;
  }
  maxheight_ = std::max(maxheight_, int64_t(gd_.yy[p]) - gd_.yt[p]);
  maxdepth_ = std::max(maxdepth_, int64_t(gd_.yb[p]) - gd_.yy[p]);
}

// The nearest other node of the sorted list in the larger of the two
// distances; twin is set when one is closer than d0.
int32_t Run::NearestDot(int32_t p, int64_t d0) {
  twin_ = false;
  int32_t best = 0;
  int64_t dmin = kInfinityBound;
  auto consider = [&](int32_t q, int64_t dy) {
    // The distance is the larger of the horizontal and the vertical one, so the vertical part
    // alone can end the walks below once it reaches dmin.
    int64_t d = std::max(Abs(int64_t(gd_.xx[q]) - gd_.xx[p]), dy);
    if (d < d0) {
      twin_ = true;
    } else if (d < dmin) {
      dmin = d;
      best = q;
    }
  };
  for (int32_t q = gd_.next[p];
       q != MFHost::kMaxLabels && gd_.yy[q] < int64_t(gd_.yy[p]) + dmin; q = gd_.next[q])
    consider(q, int64_t(gd_.yy[q]) - gd_.yy[p]);
  for (int32_t q = gd_.prev[p]; q != 0 && gd_.yy[q] > int64_t(gd_.yy[p]) - dmin; q = gd_.prev[q])
    consider(q, int64_t(gd_.yy[p]) - gd_.yy[q]);
  return best;
}

// ---------------------------------------------------------------------------
// Setting text with the font's ligatures and kerns

void Run::HBox(int32_t s, int f, bool send) {
  boxwidth_ = boxheight_ = boxdepth_ = 0;
  int32_t k = strstart_[s];
  int32_t maxk = strstart_[s + 1];
  // A blank after the string ends its last word.
  uint8_t saved = strpool_[maxk];
  // This byte is the first of the next string or of the free space, which is why it is put back at
  // the end.
  strpool_[maxk] = ' ';
  while (k < maxk) {
    if (strpool_[k] == ' ') {
      int32_t space = fonts_.Param(f, kSpaceParam);
      boxwidth_ += space;
      if (send) {
        dvi_.Out(GFtoDVIWriter::kRight4);
        dvi_.Four(space);
      }
      ++k;
      continue;
    }
    int32_t endk = k;
    do ++endk;
    while (strpool_[endk] != ' ');
    Word(k, endk, f, send);
    k = endk;
  }
  strpool_[maxk] = saved;
}

// Where the lig/kern program of the left character starts; -1 for none.
int32_t Run::LigKernStart(int f, int curl) const {
  if (curl == kNoChar) return fonts_.bcharlabel[f] == fonts_.memsize() ? -1 : fonts_.bcharlabel[f];
  if (curl < fonts_.bc[f] || curl > fonts_.ec[f] || fonts_.Tag(f, curl) != kLigTag) return -1;
  int32_t l = fonts_.ligkernbase[f] + fonts_.Remainder(f, curl);
  Quarters j = fonts_.Word(l);
  // Here the first instruction only points to the real start: b2 = 1 and b3 = 44 lead to
  // instruction 256 + 44 = 300 of the font.
  if (j.b0 > kStopFlag) l = fonts_.ligkernbase[f] + 256 * j.b2 + j.b3;
  return l;
}

// Typesets the word from k to endk the way TeX does: a cursor between a
// left and a right character, a stack of characters that ligatures
// inserted, and the right boundary character after the word.
void Run::Word(int32_t& k, int32_t endk, int f, bool send) {
  // A left character of kNoChar stands for the left boundary, so the boundary's own program is
  // tried before the first character. It is never typeset.
  int curl = kNoChar, curr = 0;
  int stack[kLigStackSize + 1];
  int sp = 0;
  int bchar = fonts_.bchar[f];
  int64_t kern = 0;
  bool suppress = false;
  int64_t steps = 0;
  // A word of five characters gets 1000 * (5 + 2) = 7000 ligature steps, after which the font is
  // reported as bad; a loop of ligatures would otherwise never end.
  const int64_t maxsteps = kLigStepsPerChar * (endk - k + 2);
  auto setcurr = [&] { curr = k < endk ? strpool_[k] : bchar; };
  auto pop = [&] {
    --sp;
    if (sp > 0) curr = stack[sp];
    else setcurr();
  };
  auto push = [&](int c) {
    if (sp == kLigStackSize) BadTFM(f);
    stack[++sp] = c;
  };
  setcurr();
  for (;;) {
    // Look for a ligature or kern between curl and curr.
    bool again = false;
    if (suppress) {
      suppress = false;
    } else {
      for (int32_t l = LigKernStart(f, curl); l >= 0 && l < fonts_.kernbase[f];) {
        Quarters j = fonts_.Word(l);
        if (j.b1 == curr && j.b0 <= kStopFlag) {
          if (j.b2 >= kKernFlag) {
            kern = fonts_.Scaled(fonts_.kernbase[f] + 256 * (j.b2 - kKernFlag) + j.b3);
            break;
          }
          if (++steps > maxsteps) BadTFM(f);
          // Codes above 3 let the cursor move on after the replacement; the others look again at
          // the new pair.
          bool done = j.b2 > 3;
          switch (j.b2) {
            case 1:
            case 5: curl = j.b3; break;
            case 2:
            case 6:
              curr = j.b3;
              // With an empty stack curr came from the word, so its replacement goes on the stack
              // and the character itself is passed over. At the end of the word the boundary
              // character is used up instead.
              if (sp == 0) {
                sp = 1;
                if (k < endk) ++k;
                else bchar = kNoChar;
              }
              stack[sp] = curr;
              break;
            case 3:
            case 7:
            case 11:
              curr = j.b3;
              push(curr);
              // Code 11 also passes over the inserted character, so the next look-up is left out.
              if (j.b2 == 11) suppress = true;
              break;
            default:
              // Both characters give way to one. For "fi" with the replacement 12, curl becomes
              // 12, the i is passed over, and the pair of 12 and the following character is tried
              // next.
              curl = j.b3;
              if (sp > 0) {
                pop();
              } else if (k == endk) {
                done = true;
              } else {
                ++k;
                setcurr();
              }
              break;
          }
          again = !done;
          break;
        }
        if (j.b0 >= kStopFlag) break;
        l += j.b0 + 1;
      }
    }
    if (again) continue;
    // Typeset curl when it exists, with the kern after it.
    if (curl < kNoChar && fonts_.CharExists(f, curl)) {
      boxwidth_ += int64_t(fonts_.Width(f, curl)) + kern;
      boxheight_ = std::max<int64_t>(boxheight_, fonts_.Height(f, curl));
      boxdepth_ = std::max<int64_t>(boxdepth_, fonts_.Depth(f, curl));
      if (send) {
        dvi_.SetChar(curl);
        if (kern != 0) {
          dvi_.Out(GFtoDVIWriter::kRight4);
          dvi_.Four(kern);
        }
      }
      kern = 0;
    }
    // Move the cursor right.
    curl = curr;
    if (sp > 0) {
      pop();
      continue;
    }
    if (k >= endk) return;
    ++k;
    setcurr();
  }
}

// ---------------------------------------------------------------------------
// The raster

void Run::DoPixels() {
  dvi_.SelectFont(kGrayFont);
  // Points are counted from x = 0 but the raster's columns from minx_, so the origin moves by that
  // much. This must come after Rules and Labels, whose Convert uses the old value.
  deltax_ += zround(unscxratio_ * minx_);
  int64_t width = int64_t(maxx_) - minx_;
  // Paint commands may cover the columns 0 to paintlimit - 1; the entry
  // at paintlimit stays 0 and ends every run of equal columns.
  paintlimit_ = std::clamp<int64_t>(width + 1, 0, MFHost::kWidestRow);
  std::fill(gd_.a, gd_.a + paintlimit_ + 1, int16_t(0));
  z_ = 0;
  // Twelve rows are read before the first drawing, which brings y_ down to maxy_, the top row of
  // the first band.
  y_ = int64_t(maxy_) + kBandRows;
  blankrows_ = 0;
  paintblack_ = false;
  mincol_ = maxcol_ = 0;
  weight_ = 1;
  NextCommand();
  do {
    do {
      ReadRow(weight_);
      --y_;
      weight_ *= 2;
    } while (weight_ != kBandFull);
    DrawBand();
  } while (AdvanceBand());
}

// One row of the band, whose pixels get the bit `weight`.
void Run::ReadRow(int32_t weight) {
  if (blankrows_ > 0) {
    --blankrows_;
    return;
  }
  if (cur_.op == kEoc) return;
  int64_t x = z_;
  mincol_ = std::min(mincol_, x);
  for (;;) {
    const uint8_t op = cur_.op;
    if (op == kEoc) return;
    if (op >= kSkip0 && op <= kSkip3) {
      // A skip ends the row, leaves cur_.value rows blank and starts the row after them white at
      // column 0; a new-row command starts the next row black at its own column.
      blankrows_ = cur_.value;
      z_ = 0;
      paintblack_ = false;
      NextCommand();
      return;
    }
    if (op >= kNewRow0 && op <= kNewRow164) {
      z_ = cur_.value;
      if (z_ > paintlimit_) BadGF("Pixels outside the character's box", cur_.at);
      paintblack_ = true;
      NextCommand();
      return;
    }
    if (op >= kXxx1 && op <= kNoOp) {
      NextCommand();
      continue;
    }
    if (op > kPaint3) BadGF("Improper opcode", cur_.at);
    int64_t k = cur_.value;
    if (x + k > paintlimit_) BadGF("Pixels outside the character's box", cur_.end - 1);
    maxcol_ = std::max(maxcol_, x + k);
    if (paintblack_)
      for (int64_t j = x; j < x + k; ++j) gd_.a[j] = int16_t(gd_.a[j] + weight);
    // Runs alternate between black and white. With z_ = 3 and black first, runs of 2, 4 and 1
    // paint the columns 3, 4 and 9.
    paintblack_ = !paintblack_;
    x += k;
    NextCommand();
  }
}

// gray_.b gives for a column's bits the gray character to set, 0 for none, and gray_.c the bits
// which that character accounts for. Those are taken off as it is set; bits that remain wait in
// the array for a later band.
void Run::DrawBand() {
  int16_t* a = gd_.a;
  const auto& b = gray_.b;
  dvi_.Goto(0, deltay_ - zround(unscyratio_ * double(y_)));
  int64_t j = mincol_;
  for (;;) {
    while (j <= maxcol_ && b[size_t(a[j])] == 0) ++j;
    if (j > maxcol_) break;
    dvi_.Out(GFtoDVIWriter::kPush);
    dvi_.Out(GFtoDVIWriter::kRight4);
    dvi_.Four(zround(unscxratio_ * double(j) + unscslantratio_ * double(y_)) + deltax_);
    do {
      int v = b[size_t(a[j])];
      int64_t first = j;
      do {
        a[j] = int16_t(a[j] - gray_.c[size_t(v)]);
        ++j;
      } while (b[size_t(a[j])] == v);
      Copies(j - first, v);
    } while (b[size_t(a[j])] != 0);
    dvi_.Pop();
  }
  dvi_.Pop();
}

// k neighbouring columns of gray character v; a character's successor
// draws two columns of its pattern.
void Run::Copies(int64_t k, int v) {
  for (;;) {
    if (k == 1) {
      dvi_.SetChar(v);
      return;
    }
    if (v < fonts_.bc[kGrayFont] || v > fonts_.ec[kGrayFont] ||
        fonts_.Tag(kGrayFont, v) != kListTag)
      break;
    // For five columns this sets v once and goes on with k = 2 and the successor; when that has a
    // successor too, one copy of the latter draws the last four. Without a further successor the
    // rest is set copy by copy.
    if (k % 2 == 1) dvi_.SetChar(v);
    k /= 2;
    v = fonts_.Remainder(kGrayFont, v);
  }
  for (int64_t i = 0; i < k; ++i) dvi_.SetChar(v);
}

// Shifts what remains of the band to its top, or passes over blank rows;
// false when the raster is finished.
bool Run::AdvanceBand() {
  int16_t* a = gd_.a;
  int32_t m = kBandFull;
  // m is the shift, as a power of two, that all columns allow. With m = 8 the columns move up
  // three rows, weight_ becomes 4096 / 8 = 512, and the next three rows get the bits 512, 1024 and
  // 2048.
  for (int64_t j = mincol_; j <= maxcol_; ++j) m = std::min(m, gray_.rho[size_t(a[j])]);
  // Nothing is left to draw. Blank rows still due are jumped over at once, and a fresh band of 12
  // rows begins with weight 1.
  if (m == kBandFull) {
    if (cur_.op == kEoc) return false;
    y_ -= blankrows_;
    blankrows_ = 0;
    weight_ = 1;
    mincol_ = maxcol_ = z_;
    return true;
  }
  while (a[mincol_] == 0) ++mincol_;
  while (a[maxcol_] == 0) --maxcol_;
  for (int64_t j = mincol_; j <= maxcol_; ++j) a[j] = int16_t(a[j] / m);
  weight_ = kBandFull / m;
  return true;
}

}  // namespace

// A read past the end passes through here only so that the line of page progress is ended first;
// RunChecked then writes the message and leaves the run.
void maingftodvi() {
  GFPKCommon::RunChecked("GF", [] {
    auto run = std::make_unique<Run>();
    try {
      run->Main();
    } catch (const ByteReader::Truncated&) {
      run->EndProgressLine();  // the message of a file cut short comes next
      throw;
    }
  });
}

void RunGFtoDVI(int argc, char** argv, int32_t& result) {
  MFHost::RunGFtoDVI(argc, argv, result, maingftodvi);
}

}  // namespace GFtoDVI
