/*
 * Loads a whole GF font into memory and writes a report that lists it and notes where its parts
 * disagree. maingftype handles options and files, then run takes the preamble, the characters one
 * after another and the postamble. GFDecoder does the decoding and calls back into Lister and
 * LocatorLister, which print and update the state of the run. The start positions and overall box
 * collected from the characters are what the postamble is checked against, so that order matters.
 * Inconsistencies are counted and the listing goes on, while faults passed to badgf end the run at
 * once.
 */
#include "fontutils/GFtype.h"

#include <algorithm>
#include <array>
#include <string>

#include "fontutils/GFPKCommon.h"
#include "fontutils/Report.h"
#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"
#include "support/ByteReader.h"
#include "support/GFDecoder.h"
#include "support/GFFormat.h"
#include "support/TermIO.h"

namespace GFtype {

namespace {

using namespace GFFormat;
using GFPKCommon::FloorDiv;
using GFPKCommon::FloorMod;

// The report is NAME.typ; PKtype's has a name of its own.
constexpr const char* kReportSuffix = "typ";
constexpr int kImageSize = 80;
constexpr int kLineLength = 78;
constexpr int kSpecialColumn = 16;
constexpr int kMinSignatureBytes = 4;
constexpr int64_t kInfinity = 2147483647;
constexpr int64_t kUnity = 65536;
// The places of post's m and n ranges after its byte.
constexpr int64_t kPostRangeM = 21, kPostRangeN = 29;

// Holds the state of one run. Nothing resets the totals, the overall box or charptr_, so a second
// font needs a new object.
class GFtypeRun {
 public:
  GFtypeRun() { charptr_.fill(-1); }
  void maingftype();

 private:
  [[noreturn]] void badgf(const std::string& text) {
    MFHost::Msg("Bad GF file: %s!\n", text.c_str());
    MFHost::uexit(1);
  }
  // Positions count from byte 0 of the file, the same base as the pointers stored in a GF file, so
  // the two can be compared directly.
  int64_t curloc() const { return int64_t(in_.pos()); }
  bool atend() const { return in_.AtEnd(); }
  void run();

  void zprintscaled(int64_t s);
  // Records a fault and lets the listing go on. The line starts with a_, so a caller checking a
  // field must first set a_ to that field's place.
  void error(const std::string& msg) {
    ++errors_;
    if (!typ_.AtLineStart()) typ_.Char(' ');
    typ_.Print("%lld: ! %s\n", (long long)a_, msg.c_str());
  }
  // Unlike error, this breaks the line without asking, because it is called while the text of a
  // special is being listed. It counts the fault even when mnemonics are off.
  void specialerror(const std::string& msg) {
    ++errors_;
    typ_.Ln();
    typ_.Print("%lld: ! %s\n", (long long)a_, msg.c_str());
  }
  void showmnemonic(const std::string& text) {
    if (!wantsmnemonics_) return;
    typ_.Ln();
    typ_.Print("%lld: %s", (long long)a_, text.c_str());
  }
  // Lists a special and a numeric special.
  void showxxx(const GFDecoder::Special& s);
  void showyyy(int32_t p);
  void docharacter(uint8_t o);
  bool dochar();
  void paint(int64_t p);
  void printimage();
  void readpostamble();

  struct Lister;
  struct LocatorLister;

  std::vector<uint8_t> bytes_;
  // Initialized from bytes_, so it must stay declared after it.
  ByteReader::Cursor in_{bytes_};
  Report::Writer typ_;
  // The byte position shown before listed commands and faults. The listers' Begin sets it for each
  // command, and readpostamble moves it by hand from field to field.
  int64_t a_ = 0;
  int wantsmnemonics_ = 0, wantspixels_ = 0;
  // One entry per character code modulo 256: -1 while no character had the code, else the start of
  // the latest one, and 0 once its locator was seen. No character can start at 0, since the
  // preamble is there.
  std::array<int64_t, 256> charptr_{};
  int64_t gfprevptr_ = 0;
  int64_t totalchars_ = 0;
  // The faults found and written into the report.
  int errors_ = 0;
  int64_t minmstated_ = 0, maxmstated_ = 0, minnstated_ = 0, maxnstated_ = 0;
  // The pen's place relative to the stated box: m_ counts columns rightward from min m, n_ counts
  // rows downward from max n.
  int64_t m_ = 0, n_ = 0;
  bool black_ = false;
  // The rightmost column reached, relative to min m. It is -1 for a character without any paint,
  // which printimage takes as blank.
  int64_t maxmobserved_ = -1, maxnobserved_ = 0;
  // The extremes start inverted so that the first character replaces them.
  int64_t minmoverall_ = kInfinity, maxmoverall_ = -kInfinity;
  int64_t minnoverall_ = kInfinity, maxnoverall_ = -kInfinity;
  // Stored column by column: the pixel at col, row is at col * kImageSize + row, and 1 means
  // black. paint, docharacter and printimage must agree on this.
  std::array<uint8_t, kImageSize * kImageSize> imagearray_{};
  int64_t maxsubcol_ = 0, maxsubrow_ = 0;
  float pixratio_ = 0;  // real numbers of the tools are single precision
};

// Prints s / 65536 with just enough decimals to identify s, at most five. The loop stops once the
// remainder is within the tolerance delta. For 98304 it prints 1, then s is 327685, giving the
// digit 5 and a remainder of 50, which is not above 100, so the result is 1.5.
void GFtypeRun::zprintscaled(int64_t s) {
  if (s < 0) {
    typ_.Char('-');
    s = -s;
  }
  typ_.Print("%lld", (long long)(s / kUnity));
  s = 10 * (s % kUnity) + 5;
  // Only the added 5 is left, so the value is whole and is printed without a decimal point.
  if (s == 5) return;
  typ_.Char('.');
  int64_t delta = 10;
  do {
    // Rounds the fifth and last decimal. For s = 1 this turns 150000 into 132768, whose digit is
    // 2, so 0.00002 is printed.
    if (delta > kUnity) s = s + 32768 - delta / 2;
    typ_.Char(char('0' + s / kUnity));
    s = 10 * (s % kUnity);
    delta *= 10;
  } while (s > delta);
}

void GFtypeRun::showyyy(int32_t p) {
  if (!wantsmnemonics_) return;
  showmnemonic("yyy " + std::to_string(p) + " (");
  zprintscaled(p);
  typ_.Char(')');
}

void GFtypeRun::showxxx(const GFDecoder::Special& s) {
  showmnemonic("xxx '");
  bool badchar = false;
  // Starts at 16 to allow for the position and the xxx already on the line. The first line thus
  // takes 64 characters of text, later ones 78.
  int b = kSpecialColumn;
  if (s.length < 0) specialerror("string of negative length!");
  for (uint8_t q : s.text) {
    // Checked even when mnemonics are off, so that the fault is still found. It is reported once
    // per special, after the text.
    if (q < ' ' || q > '~') badchar = true;
    if (wantsmnemonics_) {
      typ_.Char(GFPKCommon::xchr(q));
      if (b > kLineLength) {
        typ_.Ln();
        b = 2;
      } else {
        ++b;
      }
    }
  }
  if (wantsmnemonics_) typ_.Char('\'');
  if (badchar) specialerror("non-ASCII character in xxx command!");
}

// Lists the commands before a character and, `inchar`, those of its
// raster, each at its place; a character's command that ends the file
// ends the run.
struct GFtypeRun::Lister : GFDecoder::Visitor {
  Lister(GFtypeRun& run, bool inchar) : r(run), inchar(inchar) {}
  GFtypeRun& r;
  bool inchar;
  uint8_t op = 0;
  bool painting = false;  // within a row of paint commands

  // Runs before the command's own method, so a_ and op are already those of the command there.
  // Opcodes up to kPaint3 are the paint commands; a higher one ends the row of numbers, and the
  // next paint prints its heading again.
  void Begin(uint8_t o, size_t at) {
    op = o;
    r.a_ = int64_t(at);
    if (o > kPaint3) painting = false;
  }
  // Even eoc cannot be the last byte, since a postamble has to follow. Between characters this
  // does nothing.
  void Live() {
    if (inchar && r.atend()) r.badgf("the file ended prematurely");
  }
  void Paint(int32_t p) {
    Live();
    if (!painting && r.wantsmnemonics_) r.typ_.Print(" paint ");
    painting = true;
    r.paint(p);
  }
  void Skip(int32_t p) {
    Live();
    r.showmnemonic("skip" + std::to_string(op - kSkip0) + " " + std::to_string(p));
    // The current row is finished too, hence the 1: a skip of 2 in row 3 leaves rows 4 and 5 blank
    // and goes on in row 6, at its left edge and in white.
    r.n_ += p + 1;
    r.m_ = 0;
    r.black_ = false;
    ShowRow();
  }
  void NewRow(int32_t p) {
    Live();
    r.showmnemonic("newrow " + std::to_string(p));
    ++r.n_;
    // The first p columns stay white without a paint command, so the next paint is black.
    r.m_ = p;
    r.black_ = true;
    ShowRow();
  }
  void ShowRow() {
    // n_ counts down from the top, so the difference is the row in METAFONT coordinates.
    if (r.wantsmnemonics_) r.typ_.Print(" (n=%lld)", (long long)(r.maxnstated_ - r.n_));
  }
  void Xxx(const GFDecoder::Special& s) {
    Live();
    r.showxxx(s);
  }
  void Yyy(int32_t p) {
    Live();
    r.showyyy(p);
  }
  void NoOp() {
    Live();
    r.showmnemonic("no op");
  }
  void Eoc() {
    Live();
    r.showmnemonic("eoc");
    r.typ_.Ln();
  }
  // A command that has no place in a raster: one that ends it stops the
  // decoding; an undefined one is reported and passed over.
  void Other(uint8_t o, size_t) {
    // A locator's first parameter is read with it, as GFtype always has.
    if (o == kCharLoc || o == kCharLoc0) r.in_.Byte("character locator's code");
    Live();
    const char* ending = o == kBoc || o == kBoc1 ? "boc occurred before eoc!"
                         : o == kPre             ? "preamble command within a character!"
                         : o == kPost || o == kPostPost ? "postamble command within a character!"
                                                        : nullptr;
    // Only the fault is counted. Decoding goes on with the bytes that follow, and the pen's place
    // and color are unchanged.
    if (!ending) {
      r.error("undefined command " + std::to_string(o) + "!");
      return;
    }
    r.error(ending);
    r.typ_.Print("!\n");
    // Makes dochar answer false, upon which docharacter ends the run.
    stop = true;
  }
};

// Moves the pen by p columns and switches color. From column 0, a white 3 and a black 2 are listed
// as (3)2, mark columns 3 and 4, and leave m_ at 5 and maxmobserved_ at 4. White runs raise
// maxmobserved_ as well.
void GFtypeRun::paint(int64_t p) {
  if (wantsmnemonics_) {
    if (black_) {
      typ_.Print("%lld", (long long)p);
    } else {
      typ_.Print("(%lld)", (long long)p);
    }
  }
  m_ += p;
  if (m_ > maxmobserved_) maxmobserved_ = m_ - 1;
  // Only the display is clipped to the image; m_ and maxmobserved_ keep the true extent for the
  // checks against the stated box.
  if (wantspixels_ && black_ && n_ <= maxsubrow_) {
    for (int64_t col = m_ - p; col <= std::min(m_ - 1, maxsubcol_); ++col)
      imagearray_[size_t(col * kImageSize + n_)] = 1;
  }
  black_ = !black_;
}

bool GFtypeRun::dochar() {
  Lister v(*this, true);
  GFDecoder::DecodeChar(in_, v);
  return !v.stop;
}

// Prints the part of the box that was both stated and reached, cut to kImageSize each way. It
// needs maxnobserved_ set, so docharacter calls it after the raster is decoded.
void GFtypeRun::printimage() {
  if (maxmobserved_ >= kImageSize || maxnobserved_ >= kImageSize)
    typ_.Print("(The character is too large to be displayed in full.)\n");
  maxsubcol_ = std::min(maxsubcol_, maxmobserved_);
  maxsubrow_ = std::min(maxsubrow_, maxnobserved_);
  if (maxsubcol_ < 0) {
    typ_.Print("(The character is entirely blank.)\n");
    return;
  }
  // The dot stands for a pixel one row above the picture, so its lower edge is max n + 1. Likewise
  // the dot after the last row is one row below, and its upper edge is that row's n.
  typ_.Print(".<--This pixel's lower left corner is at (%lld,%lld) in METAFONT coordinates\n",
             (long long)minmstated_, (long long)(maxnstated_ + 1));
  for (int64_t row = 0; row <= maxsubrow_; ++row) {
    std::string line;
    for (int64_t col = 0; col <= maxsubcol_; ++col)
      line += imagearray_[size_t(col * kImageSize + row)] ? '*' : ' ';
    // For a blank row the search gives npos, and adding 1 wraps it to 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    typ_.Print("%s\n", line.c_str());
  }
  typ_.Print(".<--This pixel's upper left corner is at (%lld,%lld) in METAFONT coordinates\n",
             (long long)minmstated_, (long long)(maxnstated_ - maxsubrow_));
}

void GFtypeRun::docharacter(uint8_t o) {
  typ_.FreshLine();
  ++totalchars_;
  GFDecoder::Boc boc = GFDecoder::ReadBoc(in_, o);
  int64_t code = boc.code, p = boc.back;
  // Reduces the code to 0 to 255, as charptr_ needs, also when it is negative: 300 is character 44
  // with extension 1, and -1 is character 255 with extension -1.
  int64_t c = FloorMod(code, 256);
  minmstated_ = boc.minm;
  maxmstated_ = boc.maxm;
  minnstated_ = boc.minn;
  maxnstated_ = boc.maxn;
  typ_.Print("%lld: beginning of char %lld", (long long)a_, (long long)c);
  if (code != c) typ_.Print(" with extension %lld", (long long)FloorDiv(code - c, 256));
  if (wantsmnemonics_)
    typ_.Print(": %lld<=m<=%lld %lld<=n<=%lld\n", (long long)minmstated_, (long long)maxmstated_,
               (long long)minnstated_, (long long)maxnstated_);
  maxmobserved_ = -1;
  // Each boc points back to the previous character with the same code modulo 256, and the first
  // one must hold -1, the initial value of charptr_.
  if (charptr_[size_t(c)] != p) {
    error("previous character pointer should be " + std::to_string(charptr_[size_t(c)]) +
          ", not " + std::to_string(p) + "!");
  } else if (p > 0 && wantsmnemonics_) {
    typ_.Print("(previous character with the same code started at byte %lld)\n", (long long)p);
  }
  // The start kept is where the commands before boc begin, not boc itself, so specials in front of
  // a character belong to it. This must follow the check above, which needs the old value.
  charptr_[size_t(c)] = gfprevptr_;
  if (wantsmnemonics_) typ_.Print("(initially n=%lld)", (long long)maxnstated_);
  if (wantspixels_) {
    // Max m is the right edge of the box, while min n is its last row, hence the 1 taken off here
    // but not below: m from 0 to 10 gives columns 0 to 9, n from 0 to 9 gives rows 0 to 9.
    maxsubcol_ = std::min<int64_t>(maxmstated_ - minmstated_ - 1, kImageSize - 1);
    maxsubrow_ = std::min<int64_t>(maxnstated_ - minnstated_, kImageSize - 1);
    for (int64_t col = 0; col <= maxsubcol_; ++col)
      for (int64_t row = 0; row <= maxsubrow_; ++row) imagearray_[size_t(col * kImageSize + row)] = 0;
  }
  m_ = 0;
  n_ = 0;
  black_ = false;
  if (!dochar()) badgf("char ended unexpectedly");
  // The row where eoc was met, so rows skipped just before it count as used.
  maxnobserved_ = n_;
  if (wantspixels_) printimage();
  // Right edge and bottom row as actually reached, in METAFONT coordinates. Left and top are taken
  // as stated, because the raster is placed relative to them.
  int64_t col = minmstated_ + maxmobserved_ + 1;
  int64_t row = maxnstated_ - maxnobserved_;
  minmoverall_ = std::min(minmoverall_, minmstated_);
  maxmoverall_ = std::max(maxmoverall_, col);
  minnoverall_ = std::min(minnoverall_, row);
  maxnoverall_ = std::max(maxnoverall_, maxnstated_);
  if (col > maxmstated_) {
    ++errors_;
    typ_.Print("The previous character should have had max m >= %lld!\n", (long long)col);
  }
  if (row < minnstated_) {
    ++errors_;
    typ_.Print("The previous character should have had min n <= %lld!\n", (long long)row);
  }
}

// Lists the postamble's locators and checks them against the characters.
struct GFtypeRun::LocatorLister : GFDecoder::Visitor {
  explicit LocatorLister(GFtypeRun& run) : r(run) {}
  GFtypeRun& r;
  void Begin(uint8_t, size_t at) { r.a_ = int64_t(at); }
  void CharLoc(const GFDecoder::Locator& l) {
    auto& typ = r.typ_;
    int64_t dx = l.dx, dy = l.dy;
    typ.Print("Character %d: dx %lld (", l.code, (long long)dx);
    r.zprintscaled(dx);
    if (dy != 0) {
      typ.Print("), dy %lld (", (long long)dy);
      r.zprintscaled(dy);
    }
    typ.Print("), width %d (", l.width);
    // Turns the width, a fraction of the design size, into pixels in units of 1/65536, as
    // zprintscaled expects.
    r.zprintscaled(MFFiles::zround(float(l.width) * r.pixratio_));
    typ.Print("), loc %d", l.pointer);
    int64_t& ptr = r.charptr_[l.code];
    // 0 means an earlier locator already claimed this code, so it is tested before the positions
    // are compared.
    if (ptr == 0) {
      r.error("duplicate locator for this character!");
    } else if (l.pointer != ptr) {
      r.error("character location should be " + std::to_string(ptr) + "!");
    }
    typ.FreshLine();
    ptr = 0;
  }
};

void GFtypeRun::readpostamble() {
  typ_.Ln();
  // a_ still holds the place of the post command, set by the Lister in run. It has to be saved
  // before a_ is moved to other fields.
  int64_t postloc = a_;
  typ_.Print("Postamble starts at byte %lld", (long long)postloc);
  // gfprevptr_ is the end of the last character, so a difference means that other commands stand
  // between it and post.
  if (postloc == gfprevptr_) {
    typ_.Print(".\n");
  } else {
    typ_.Print(", after special info at byte %lld.\n", (long long)gfprevptr_);
  }
  GFDecoder::Post post = GFDecoder::ReadPost(in_);
  a_ = postloc + 1;
  if (post.back != gfprevptr_)
    error("backpointer in byte " + std::to_string(a_) + " should be " +
          std::to_string(gfprevptr_) + " not " + std::to_string(post.back) + "!");
  typ_.Print("design size = %d (", post.designsize);
  // Sixteenths of the design size, truncated toward zero as Pascal's div.
  zprintscaled(post.designsize / 16);
  typ_.Print("pt)\ncheck sum = %d\n", post.checksum);
  typ_.Print("hppp = %d (", post.hppp);
  zprintscaled(post.hppp);
  typ_.Print(")\nvppp = %d (", post.vppp);
  zprintscaled(post.vppp);
  typ_.Print(")\n");
  // Factor from a width to scaled pixels, needed before the locators are listed. With a design
  // size of 10 points and 2 pixels per point it is 10 * 0.125 = 1.25, so a width of 1048576, the
  // full design size, becomes 1310720 and prints as 20.
  pixratio_ = (float(post.designsize) / 1048576.0f) * (float(post.hppp) / 1048576.0f);
  struct Range {
    const char* axis;
    int64_t place;
    int32_t lo, hi;
    int64_t overallmin, overallmax;
  };
  for (Range r : {Range{"m", kPostRangeM, post.minm, post.maxm, minmoverall_, maxmoverall_},
                  Range{"n", kPostRangeN, post.minn, post.maxn, minnoverall_, maxnoverall_}}) {
    // The post byte and five four-byte fields come before min m, which gives 21; the two bounds
    // for m take 8 more, which gives 29.
    a_ = postloc + r.place;
    typ_.Print("min %s = %d, max %s = %d\n", r.axis, r.lo, r.axis, r.hi);
    // The stated range may be wider than the characters need; only a narrower one is a fault.
    if (r.lo > r.overallmin)
      error(std::string("min ") + r.axis + " should be <=" + std::to_string(r.overallmin) + "!");
    if (r.hi < r.overallmax)
      error(std::string("max ") + r.axis + " should be >=" + std::to_string(r.overallmax) + "!");
  }
  LocatorLister locators(*this);
  if (GFDecoder::DecodeLocators(in_, locators) != kPostPost) error("should be postpost!");
  for (int c = 0; c < 256; ++c) {
    // Locators seen have set their entry to 0 and unused codes are still -1, so a positive entry
    // is a character that no locator named.
    if (charptr_[size_t(c)] > 0) error("missing locator for character " + std::to_string(c) + "!");
  }
  // Taken right after the postpost byte, where the pointer to post stands. The identification byte
  // comes 4 bytes later.
  const int64_t pointer = curloc();
  GFDecoder::PostPost end = GFDecoder::ReadPostPost(in_);
  a_ = pointer;
  if (end.post != postloc)
    error("postamble pointer should be " + std::to_string(postloc) + " not " +
          std::to_string(end.post) + "!");
  a_ = pointer + 4;
  if (end.id != kGFId) error("identification byte should be 131, not " + std::to_string(end.id) + "!");
  size_t signatures = 0;
  try {
    signatures = GFDecoder::ReadSignature(in_);
  } catch (const GFDecoder::BadFile& e) {
    badgf("signature in byte " + std::to_string(e.at) + " should be 223");
  }
  // Places the message at the last signature byte that was read.
  if (signatures > 0) a_ = curloc() - 1;
  if (signatures < kMinSignatureBytes) error("not enough signature bytes at end of file!");
}

void GFtypeRun::maingftype() {
  GFPKCommon::ParseOptions({{"mnemonics", &wantsmnemonics_}, {"images", &wantspixels_}});
  if (MFHost::argc - MFHost::optind != 1) MFHost::Msg("Need exactly one file argument.\n");
  const char* name = MFHost::cmdline(MFHost::optind);
  MFFiles::typfile = MFFiles::createtypfile(name, kReportSuffix);
  typ_.Open(MFFiles::typfile);
  typ_.Print("This is GFtype, Version 3.1\n");
  MFFiles::gffile = MFFiles::xopenfile(name, name, "GF");
  bytes_ = GFPKCommon::ReadWhole(MFFiles::gffile);
  // The cursor is made anew once bytes_ holds the font, since the earlier one was made on the
  // empty vector.
  in_ = ByteReader::Cursor(bytes_);
  typ_.Print("Options selected: Mnemonic output = %s; pixel output = %s.\n",
             wantsmnemonics_ ? "true" : "false", wantspixels_ ? "true" : "false");
  run();
  // The faults are listed in the report only; the terminal says that
  // there are some, and the run fails, so that nobody takes a damaged
  // file for a sound one.
  if (errors_ > 0) {
    MFHost::Msg("Bad GF file: %d error%s, listed in %s!\n", errors_, errors_ == 1 ? "" : "s",
                MFHost::typname);
    MFHost::uexit(1);
  }
}

void GFtypeRun::run() {
  try {
    GFDecoder::CheckPreamble(in_);
  } catch (const GFDecoder::BadFile& e) {
    if (e.fault == GFDecoder::Fault::kNotPre) badgf("First byte isn't start of preamble!");
    badgf("identification byte should be 131 not " + std::to_string(e.value));
  } catch (const ByteReader::Truncated&) {
    // A byte past the end reads as 0: an empty file has no preamble, and
    // one that ends after its first byte an identification byte of 0.
    if (in_.pos() == 0) badgf("First byte isn't start of preamble!");
    badgf("identification byte should be 131 not 0");
  }
  typ_.Char('\'');
  for (uint8_t c : GFDecoder::ReadComment(in_)) typ_.Char(GFPKCommon::xchr(c));
  typ_.Print("'\n");
  for (;;) {
    // Taken before the commands that precede a character, so it serves as the character's start.
    // On the last pass it is the end of the last character, which post must point back to.
    gfprevptr_ = curloc();
    Lister between(*this, false);
    uint8_t o = GFDecoder::DecodeBetween(in_, between);
    if (o == kPost) break;
    if (o != kBoc && o != kBoc1)
      badgf("byte " + std::to_string(a_) + " is not boc (" + std::to_string(o) + ")");
    docharacter(o);
    if (TermIO::Stopped()) MFHost::uexit(1);
  }
  // A stop may also come while the commands before post are listed, after the last check in the
  // loop.
  if (TermIO::Stopped()) MFHost::uexit(1);
  readpostamble();
  typ_.Print("The file had %lld character%s altogether.\n", (long long)totalchars_,
             totalchars_ == 1 ? "" : "s");
}

}  // namespace

void maingftype() {
  GFPKCommon::RunChecked("GF", [] { GFtypeRun().maingftype(); });
}

void RunGFtype(int argc, char** argv, int32_t& result) {
  MFHost::RunGFtype(argc, argv, result, maingftype);
}

}  // namespace GFtype
