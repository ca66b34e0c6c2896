#include "fontutils/GFtype.h"

#include <algorithm>
#include <array>
#include <string>

#include "fontutils/GFPKCommon.h"
#include "fontutils/Report.h"
#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"
#include "support/ByteReader.h"
#include "support/GFFormat.h"
#include "support/TermIO.h"

namespace GFtype {

namespace {

using namespace GFFormat;
using GFPKCommon::FloorDiv;
using GFPKCommon::FloorMod;

constexpr int kImageSize = 80;
constexpr int kLineLength = 78;
constexpr int kSpecialColumn = 16;
constexpr int kMinSignatureBytes = 4;
constexpr int64_t kInfinity = 2147483647;
constexpr int64_t kUnity = 65536;

class GFtypeRun {
 public:
  GFtypeRun() { charptr_.fill(-1); }
  void maingftype();

 private:
  [[noreturn]] void badgf(const std::string& text) {
    MFHost::Msg("Bad GF file: %s!\n", text.c_str());
    MFHost::uexit(1);
  }
  // Reads of the file, each naming the field it reads; a read past the
  // end leaves the run with that name.
  uint8_t getbyte(std::string_view field) { return in_.Byte(field); }
  int64_t getunsigned(int n, std::string_view field) { return in_.Unsigned(n, field); }
  int32_t signedquad(std::string_view field) { return in_.Signed(4, field); }
  int64_t curloc() const { return int64_t(in_.pos()); }
  bool atend() const { return in_.AtEnd(); }
  void run();

  int64_t zfirstpar(uint8_t o);
  void zprintscaled(int64_t s);
  void error(const std::string& msg) {
    if (!typ_.AtLineStart()) typ_.Char(' ');
    typ_.Print("%lld: ! %s\n", (long long)a_, msg.c_str());
  }
  void specialerror(const std::string& msg) {
    typ_.Ln();
    typ_.Print("%lld: ! %s\n", (long long)a_, msg.c_str());
  }
  void showmnemonic(const std::string& text) {
    if (!wantsmnemonics_) return;
    typ_.Ln();
    typ_.Print("%lld: %s", (long long)a_, text.c_str());
  }
  // Lists a special, numeric special or no-op; false for other commands.
  bool dospecial(uint8_t o, int64_t p);
  void docharacter(uint8_t o);
  bool dochar();
  void paint(int64_t p);
  void printimage();
  void readpostamble();

  std::vector<uint8_t> bytes_;
  ByteReader::Cursor in_{bytes_};
  Report::Writer typ_;
  int64_t a_ = 0;
  int wantsmnemonics_ = 0, wantspixels_ = 0;
  std::array<int64_t, 256> charptr_{};
  int64_t gfprevptr_ = 0;
  int64_t totalchars_ = 0;
  int64_t minmstated_ = 0, maxmstated_ = 0, minnstated_ = 0, maxnstated_ = 0;
  int64_t m_ = 0, n_ = 0;
  bool black_ = false;
  int64_t maxmobserved_ = -1, maxnobserved_ = 0;
  int64_t minmoverall_ = kInfinity, maxmoverall_ = -kInfinity;
  int64_t minnoverall_ = kInfinity, maxnoverall_ = -kInfinity;
  std::array<uint8_t, kImageSize * kImageSize> imagearray_{};
  int64_t maxsubcol_ = 0, maxsubrow_ = 0;
  float pixratio_ = 0;  // real numbers of the tools are single precision
};

int64_t GFtypeRun::zfirstpar(uint8_t o) {
  if (o < kPaint1) return o;
  switch (o) {
    case kPaint1:
      return getbyte("paint length");
    case kSkip0 + 1:
      return getbyte("skip count");
    case kXxx1:
      return getbyte("special's length");
    case kCharLoc:
    case kCharLoc0:
      return getbyte("character locator's code");
    case kPaint1 + 1:
      return getunsigned(2, "paint length");
    case kSkip0 + 2:
      return getunsigned(2, "skip count");
    case kXxx1 + 1:
      return getunsigned(2, "special's length");
    case kPaint3:
      return getunsigned(3, "paint length");
    case kSkip3:
      return getunsigned(3, "skip count");
    case kXxx1 + 2:
      return getunsigned(3, "special's length");
    case kXxx4:
      return signedquad("special's length");
    case kYyy:
      return signedquad("numeric special's value");
    default:
      break;
  }
  if (o >= kNewRow0 && o <= kNewRow164) return o - kNewRow0;
  return 0;
}

void GFtypeRun::zprintscaled(int64_t s) {
  if (s < 0) {
    typ_.Char('-');
    s = -s;
  }
  typ_.Print("%lld", (long long)(s / kUnity));
  s = 10 * (s % kUnity) + 5;
  if (s == 5) return;
  typ_.Char('.');
  int64_t delta = 10;
  do {
    if (delta > kUnity) s = s + 32768 - delta / 2;
    typ_.Char(char('0' + s / kUnity));
    s = 10 * (s % kUnity);
    delta *= 10;
  } while (s > delta);
}

bool GFtypeRun::dospecial(uint8_t o, int64_t p) {
  if (o == kYyy) {
    if (wantsmnemonics_) {
      showmnemonic("yyy " + std::to_string(p) + " (");
      zprintscaled(p);
      typ_.Char(')');
    }
  } else if (o >= kXxx1 && o <= kXxx4) {
    showmnemonic("xxx '");
    bool badchar = false;
    int b = kSpecialColumn;
    if (p < 0) specialerror("string of negative length!");
    auto text = in_.Take(size_t(std::max<int64_t>(p, 0)), "special's text");
    for (uint8_t q : text) {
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
  } else if (o == kNoOp) {
    showmnemonic("no op");
  } else {
    return false;
  }
  return true;
}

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
  if (wantspixels_ && black_ && n_ <= maxsubrow_) {
    for (int64_t col = m_ - p; col <= std::min(m_ - 1, maxsubcol_); ++col)
      imagearray_[size_t(col * kImageSize + n_)] = 1;
  }
  black_ = !black_;
}

bool GFtypeRun::dochar() {
  for (;;) {
    a_ = curloc();
    uint8_t o = getbyte("command");
    int64_t p = zfirstpar(o);
    if (atend()) badgf("the file ended prematurely");
    if (o <= kPaint3) {
      if (wantsmnemonics_) typ_.Print(" paint ");
      while (o <= kPaint3) {
        paint(p);
        a_ = curloc();
        o = getbyte("command");
        p = zfirstpar(o);
        if (atend()) badgf("the file ended prematurely");
      }
    }
    if (o == kBoc || o == kBoc1) {
      error("boc occurred before eoc!");
      typ_.Print("!\n");
      return false;
    }
    if (o == kEoc) {
      showmnemonic("eoc");
      typ_.Ln();
      return true;
    }
    if (o >= kSkip0 && o <= kSkip3) {
      showmnemonic("skip" + std::to_string(o - kSkip0) + " " + std::to_string(p));
      n_ += p + 1;
      m_ = 0;
      black_ = false;
      if (wantsmnemonics_) typ_.Print(" (n=%lld)", (long long)(maxnstated_ - n_));
    } else if (o >= kNewRow0 && o <= kNewRow164) {
      showmnemonic("newrow " + std::to_string(p));
      ++n_;
      m_ = p;
      black_ = true;
      if (wantsmnemonics_) typ_.Print(" (n=%lld)", (long long)(maxnstated_ - n_));
    } else if (dospecial(o, p)) {
    } else if (o == kPre) {
      error("preamble command within a character!");
      typ_.Print("!\n");
      return false;
    } else if (o == kPost || o == kPostPost) {
      error("postamble command within a character!");
      typ_.Print("!\n");
      return false;
    } else {
      error("undefined command " + std::to_string(o) + "!");
    }
  }
}

void GFtypeRun::printimage() {
  if (maxmobserved_ >= kImageSize || maxnobserved_ >= kImageSize)
    typ_.Print("(The character is too large to be displayed in full.)\n");
  maxsubcol_ = std::min(maxsubcol_, maxmobserved_);
  maxsubrow_ = std::min(maxsubrow_, maxnobserved_);
  if (maxsubcol_ < 0) {
    typ_.Print("(The character is entirely blank.)\n");
    return;
  }
  typ_.Print(".<--This pixel's lower left corner is at (%lld,%lld) in METAFONT coordinates\n",
             (long long)minmstated_, (long long)(maxnstated_ + 1));
  for (int64_t row = 0; row <= maxsubrow_; ++row) {
    std::string line;
    for (int64_t col = 0; col <= maxsubcol_; ++col)
      line += imagearray_[size_t(col * kImageSize + row)] ? '*' : ' ';
    line.erase(line.find_last_not_of(' ') + 1);
    typ_.Print("%s\n", line.c_str());
  }
  typ_.Print(".<--This pixel's upper left corner is at (%lld,%lld) in METAFONT coordinates\n",
             (long long)minmstated_, (long long)(maxnstated_ - maxsubrow_));
}

void GFtypeRun::docharacter(uint8_t o) {
  typ_.FreshLine();
  ++totalchars_;
  int64_t code, p, c;
  if (o == kBoc) {
    code = signedquad("boc's character code");
    p = signedquad("boc's back pointer");
    c = FloorMod(code, 256);
    minmstated_ = signedquad("boc's min m");
    maxmstated_ = signedquad("boc's max m");
    minnstated_ = signedquad("boc's min n");
    maxnstated_ = signedquad("boc's max n");
  } else {
    code = getbyte("boc1's character code");
    p = -1;
    c = code;
    int64_t q = getbyte("boc1's m width");
    maxmstated_ = getbyte("boc1's max m");
    minmstated_ = maxmstated_ - q;
    q = getbyte("boc1's n height");
    maxnstated_ = getbyte("boc1's max n");
    minnstated_ = maxnstated_ - q;
  }
  typ_.Print("%lld: beginning of char %lld", (long long)a_, (long long)c);
  if (code != c) typ_.Print(" with extension %lld", (long long)FloorDiv(code - c, 256));
  if (wantsmnemonics_)
    typ_.Print(": %lld<=m<=%lld %lld<=n<=%lld\n", (long long)minmstated_, (long long)maxmstated_,
               (long long)minnstated_, (long long)maxnstated_);
  maxmobserved_ = -1;
  if (charptr_[size_t(c)] != p) {
    error("previous character pointer should be " + std::to_string(charptr_[size_t(c)]) +
          ", not " + std::to_string(p) + "!");
  } else if (p > 0 && wantsmnemonics_) {
    typ_.Print("(previous character with the same code started at byte %lld)\n", (long long)p);
  }
  charptr_[size_t(c)] = gfprevptr_;
  if (wantsmnemonics_) typ_.Print("(initially n=%lld)", (long long)maxnstated_);
  if (wantspixels_) {
    maxsubcol_ = std::min<int64_t>(maxmstated_ - minmstated_ - 1, kImageSize - 1);
    maxsubrow_ = std::min<int64_t>(maxnstated_ - minnstated_, kImageSize - 1);
    for (int64_t col = 0; col <= maxsubcol_; ++col)
      for (int64_t row = 0; row <= maxsubrow_; ++row) imagearray_[size_t(col * kImageSize + row)] = 0;
  }
  m_ = 0;
  n_ = 0;
  black_ = false;
  if (!dochar()) badgf("char ended unexpectedly");
  maxnobserved_ = n_;
  if (wantspixels_) printimage();
  int64_t col = minmstated_ + maxmobserved_ + 1;
  int64_t row = maxnstated_ - maxnobserved_;
  minmoverall_ = std::min(minmoverall_, minmstated_);
  maxmoverall_ = std::max(maxmoverall_, col);
  minnoverall_ = std::min(minnoverall_, row);
  maxnoverall_ = std::max(maxnoverall_, maxnstated_);
  if (col > maxmstated_)
    typ_.Print("The previous character should have had max m >= %lld!\n", (long long)col);
  if (row < minnstated_)
    typ_.Print("The previous character should have had min n <= %lld!\n", (long long)row);
}

void GFtypeRun::readpostamble() {
  typ_.Ln();
  int64_t postloc = a_;
  typ_.Print("Postamble starts at byte %lld", (long long)postloc);
  if (postloc == gfprevptr_) {
    typ_.Print(".\n");
  } else {
    typ_.Print(", after special info at byte %lld.\n", (long long)gfprevptr_);
  }
  a_ = curloc();
  int64_t backpointer = signedquad("postamble's back pointer");
  if (backpointer != gfprevptr_)
    error("backpointer in byte " + std::to_string(a_) + " should be " +
          std::to_string(gfprevptr_) + " not " + std::to_string(backpointer) + "!");
  int32_t ds = signedquad("postamble's design size");
  int32_t cs = signedquad("postamble's check sum");
  typ_.Print("design size = %d (", ds);
  zprintscaled(FloorDiv(ds, 16));
  typ_.Print("pt)\ncheck sum = %d\n", cs);
  int32_t hppp = signedquad("postamble's hppp");
  int32_t vppp = signedquad("postamble's vppp");
  typ_.Print("hppp = %d (", hppp);
  zprintscaled(hppp);
  typ_.Print(")\nvppp = %d (", vppp);
  zprintscaled(vppp);
  typ_.Print(")\n");
  pixratio_ = (float(ds) / 1048576.0f) * (float(hppp) / 1048576.0f);
  struct Range {
    const char* axis;
    int64_t overallmin, overallmax;
  };
  for (Range r : {Range{"m", minmoverall_, maxmoverall_}, Range{"n", minnoverall_, maxnoverall_}}) {
    a_ = curloc();
    int32_t lo = signedquad(std::string("postamble's min ") + r.axis);
    int32_t hi = signedquad(std::string("postamble's max ") + r.axis);
    typ_.Print("min %s = %d, max %s = %d\n", r.axis, lo, r.axis, hi);
    if (lo > r.overallmin)
      error(std::string("min ") + r.axis + " should be <=" + std::to_string(r.overallmin) + "!");
    if (hi < r.overallmax)
      error(std::string("max ") + r.axis + " should be >=" + std::to_string(r.overallmax) + "!");
  }
  for (;;) {
    a_ = curloc();
    uint8_t o = getbyte("postamble command");
    if (o == kNoOp) continue;
    if (o == kPostPost) break;
    if (o != kCharLoc && o != kCharLoc0) {
      error("should be postpost!");
      break;
    }
    int64_t c = getbyte("character locator's code");
    int64_t dx, dy;
    if (o == kCharLoc) {
      dx = signedquad("character locator's dx");
      dy = signedquad("character locator's dy");
    } else {
      dx = int64_t(getbyte("character locator's dx")) * kUnity;
      dy = 0;
    }
    int32_t w = signedquad("character locator's width");
    int32_t p = signedquad("character locator's pointer");
    typ_.Print("Character %lld: dx %lld (", (long long)c, (long long)dx);
    zprintscaled(dx);
    if (dy != 0) {
      typ_.Print("), dy %lld (", (long long)dy);
      zprintscaled(dy);
    }
    typ_.Print("), width %d (", w);
    zprintscaled(MFFiles::zround(float(w) * pixratio_));
    typ_.Print("), loc %d", p);
    if (charptr_[size_t(c)] == 0) {
      error("duplicate locator for this character!");
    } else if (p != charptr_[size_t(c)]) {
      error("character location should be " + std::to_string(charptr_[size_t(c)]) + "!");
    }
    typ_.FreshLine();
    charptr_[size_t(c)] = 0;
  }
  for (int c = 0; c < 256; ++c) {
    if (charptr_[size_t(c)] > 0) error("missing locator for character " + std::to_string(c) + "!");
  }
  a_ = curloc();
  int32_t q = signedquad("post_post's postamble pointer");
  if (q != postloc)
    error("postamble pointer should be " + std::to_string(postloc) + " not " + std::to_string(q) +
          "!");
  a_ = curloc();
  int k = getbyte("post_post's identification byte");
  if (k != kGFId) error("identification byte should be 131, not " + std::to_string(k) + "!");
  int signatures = 0;
  while (!atend()) {
    a_ = curloc();
    if (getbyte("signature") != kSignature) badgf("signature in byte " + std::to_string(a_) + " should be 223");
    ++signatures;
  }
  if (signatures < kMinSignatureBytes) error("not enough signature bytes at end of file!");
}

void GFtypeRun::maingftype() {
  GFPKCommon::ParseOptions({{"mnemonics", &wantsmnemonics_}, {"images", &wantspixels_}});
  if (MFHost::argc - MFHost::optind != 1) MFHost::Msg("Need exactly one file argument.\n");
  const char* name = MFHost::cmdline(MFHost::optind);
  MFFiles::typfile = MFFiles::createtypfile(name);
  typ_.Open(MFFiles::typfile);
  typ_.Print("This is GFtype, Version 3.1\n");
  MFFiles::gffile = MFFiles::xopenfile(name, name, "GF");
  bytes_ = GFPKCommon::ReadWhole(MFFiles::gffile);
  in_ = ByteReader::Cursor(bytes_);
  typ_.Print("Options selected: Mnemonic output = %s; pixel output = %s.\n",
             wantsmnemonics_ ? "true" : "false", wantspixels_ ? "true" : "false");
  run();
}

void GFtypeRun::run() {
  if (getbyte("preamble") != kPre) badgf("First byte isn't start of preamble!");
  int k = getbyte("preamble's identification byte");
  if (k != kGFId) badgf("identification byte should be 131 not " + std::to_string(k));
  k = getbyte("preamble's comment length");
  typ_.Char('\'');
  for (uint8_t c : in_.Take(size_t(k), "preamble's comment")) typ_.Char(GFPKCommon::xchr(c));
  typ_.Print("'\n");
  for (;;) {
    gfprevptr_ = curloc();
    uint8_t o;
    for (;;) {
      a_ = curloc();
      o = getbyte("command");
      int64_t p = zfirstpar(o);
      if (!dospecial(o, p)) break;
    }
    if (o == kPost) break;
    if (o != kBoc && o != kBoc1)
      badgf("byte " + std::to_string(a_) + " is not boc (" + std::to_string(o) + ")");
    docharacter(o);
    if (TermIO::Stopped()) MFHost::uexit(1);
  }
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
