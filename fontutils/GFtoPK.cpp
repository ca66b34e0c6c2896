#include "fontutils/GFtoPK.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>

#include "fontutils/GFPKCommon.h"
#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"
#include "support/ByteReader.h"
#include "support/GFFormat.h"
#include "support/PKFormat.h"
#include "support/TermIO.h"

namespace GFtoPK {

namespace {

using namespace GFFormat;
using GFPKCommon::FloorMod;

constexpr int32_t kEndOfRow = -99999;
constexpr int32_t kEndOfChar = -99998;
constexpr int kFirstRowIndex = 2;
constexpr int64_t kMaxPixels = std::numeric_limits<int32_t>::max();
constexpr uint8_t kStatusNone = 0, kStatusLocated = 1, kStatusPacked = 2;

// Writes the PK file, counting its bytes in pkloc.
class PKSink : public PKFormat::ByteSink {
 public:
  void Put(uint8_t b) override {
    if (std::fputc(b, MFFiles::pkfile) == EOF) {
      MFHost::Msg("Fatal: putbyte(%ld) failed.\n", long(b));
      MFHost::uexit(1);
    }
    ++pkloc;
  }
  int64_t Position() const override { return pkloc; }
  int64_t pkloc = 0;
};

class GFtoPKRun {
 public:
  GFtoPKRun() : row_(MFHost::row) {}
  void maingftopk();

 private:
  [[noreturn]] void badgf(const std::string& text) {
    MFHost::Msg("Bad GF file: %s!\n", text.c_str());
    MFHost::uexit(1);
  }
  void Poll() {
    if (TermIO::Stopped()) MFHost::uexit(1);
  }

  // GF input, each read naming the field it reads; a read past the end
  // leaves the run with that name.
  uint8_t gfbyte(std::string_view field) { return in_.Byte(field); }
  int64_t gfunsigned(int n, std::string_view field) { return in_.Unsigned(n, field); }
  int32_t gfsignedquad(std::string_view field) { return in_.Signed(4, field); }
  void movetobyte(int64_t n, std::string_view field) {
    if (n < 0) badgf(std::string(field) + " is before the file");
    in_.Seek(size_t(n), field);
  }
  void run();

  void findpostamble();
  void readpostamble();
  void writepreamble();
  void copyspecial(uint8_t cmd);
  bool dospecial(uint8_t cmd);
  void readcharacter();
  void store(int64_t x);
  void packandsendcharacter();

  std::vector<uint8_t> bytes_;
  ByteReader::Cursor in_{bytes_};
  int64_t gflen_ = 0;
  GFPKCommon::PKOutput pkout_;
  PKSink pk_;
  int64_t predpkloc_ = 0;
  std::string gfname_, pkname_;
  int verbose_ = 0;
  int32_t designsize_ = 0, checksum_ = 0, hppp_ = 0, vppp_ = 0;
  std::array<uint8_t, 256> status_{};
  std::array<int32_t, 256> gfpktfmwidth_{}, gfpkdx_{}, gfpkdy_{};
  int32_t gfch_ = 0;
  int32_t gfchmod256_ = 0;
  int64_t minm_ = 0, maxm_ = 0, minn_ = 0, maxn_ = 0;
  int32_t* row_;
  int32_t rowptr_ = 0;
  bool overflow_ = false;
};

void GFtoPKRun::findpostamble() {
  int64_t postloc = gflen_ - 4;
  uint8_t k;
  do {
    if (postloc <= 0) badgf("all 223's");
    movetobyte(postloc, "signature");
    k = gfbyte("signature");
    --postloc;
  } while (k == kSignature);
  if (k != kGFId) badgf("ID byte is " + std::to_string(k));
  movetobyte(postloc - 3, "post_post's postamble pointer");
  int32_t q = gfsignedquad("post_post's postamble pointer");
  if (q < 0 || q > postloc - 3) badgf("post pointer is " + std::to_string(q));
  movetobyte(q, "postamble");
  if (gfbyte("postamble") != kPost) badgf("byte at " + std::to_string(q) + " is not post");
}

void GFtoPKRun::readpostamble() {
  gfunsigned(4, "postamble's back pointer");
  designsize_ = gfsignedquad("postamble's design size");
  checksum_ = gfsignedquad("postamble's check sum");
  hppp_ = gfsignedquad("postamble's hppp");
  vppp_ = gfsignedquad("postamble's vppp");
  if (verbose_ && hppp_ != vppp_) MFHost::Msg("Odd aspect ratio!\n");
  in_.Skip(16, "postamble's bounding box");
  for (;;) {
    uint8_t cmd = gfbyte("postamble command");
    if (cmd == kPostPost) break;
    if (cmd == kCharLoc || cmd == kCharLoc0) {
      uint8_t c = gfbyte("character locator's code");
      int32_t dx, dy;
      if (cmd == kCharLoc) {
        dx = gfsignedquad("character locator's dx");
        dy = gfsignedquad("character locator's dy");
      } else {
        dx = int32_t(gfbyte("character locator's dx")) * 65536;
        dy = 0;
      }
      int32_t w = gfsignedquad("character locator's width");
      gfunsigned(4, "character locator's pointer");
      if (status_[c] != kStatusNone) badgf("Locator for this character already found.");
      gfpktfmwidth_[c] = w;
      gfpkdx_[c] = dx;
      gfpkdy_[c] = dy;
      status_[c] = kStatusLocated;
    } else if (cmd != kNoOp) {
      // Specials here could only go before the preamble: refuse them.
      badgf("Unexpected " + std::to_string(cmd) + " in postamble");
    }
    Poll();
  }
}

void GFtoPKRun::writepreamble() {
  pk_.Put(PKFormat::kPre);
  pk_.Put(PKFormat::kId);
  int i = gfbyte("preamble's comment length");
  std::string comment = in_.Text(size_t(i), "preamble's comment");
  comment.erase(0, std::min(comment.find_first_not_of(' '), comment.size()));
  pk_.Put(uint8_t(comment.size()));
  for (char ch : comment) pk_.Put(uint8_t(ch));
  if (verbose_) {
    std::string shown;
    for (char ch : comment) shown += GFPKCommon::xchr(uint8_t(ch));
    MFHost::Msg("'%s'\n", shown.c_str());
  }
  for (int32_t v : {designsize_, checksum_, hppp_, vppp_}) pk_.PutBytes(v, 4);
}

void GFtoPKRun::copyspecial(uint8_t cmd) {
  int n = cmd - kXxx1 + 1;
  pk_.Put(uint8_t(cmd + 1));
  int64_t len = gfunsigned(n, "special's length");
  pk_.PutBytes(len, n);
  if (n == 4 && len > std::numeric_limits<int32_t>::max()) len = 0;  // negative
  for (uint8_t b : in_.Take(size_t(len), "special's text")) pk_.Put(b);
}

// Copies a special, numeric special or no-op; false for any other command.
bool GFtoPKRun::dospecial(uint8_t cmd) {
  if (cmd >= kXxx1 && cmd <= kXxx4) {
    copyspecial(cmd);
  } else if (cmd == kYyy) {
    pk_.Put(PKFormat::kYyy);
    pk_.PutBytes(gfsignedquad("numeric special's value"), 4);
  } else if (cmd != kNoOp) {
    return false;
  }
  return true;
}

void GFtoPKRun::store(int64_t x) {
  if (rowptr_ > MFHost::gfpkmaxrow) {
    overflow_ = true;
    return;
  }
  if (x > kMaxPixels) badgf("Character is too large");
  row_[size_t(rowptr_++)] = int32_t(x);
}

void GFtoPKRun::readcharacter() {
  rowptr_ = kFirstRowIndex;
  overflow_ = false;
  bool on = false;     // the next paint is black
  bool state = true;   // the next paint continues the pending run
  int64_t extra = 0;   // the pending run
  for (;;) {
    uint8_t cmd = gfbyte("command");
    if (cmd <= kPaint3) {
      int64_t d = cmd < kPaint1 ? cmd : gfunsigned(cmd - kPaint1 + 1, "paint length");
      if (cmd == 0) {
        state = !state;
      } else {
        if (state) {
          extra += d;
          if (extra > kMaxPixels) badgf("Character is too large");
        } else {
          store(extra);
          extra = d;
        }
        state = false;
      }
      on = !on;
    } else if (cmd >= kSkip0 && cmd <= kSkip3) {
      int64_t d = cmd == kSkip0 ? 0 : gfunsigned(cmd - kSkip0, "skip count");
      if (on == state) store(extra);
      if (rowptr_ + d + 1 > int64_t(MFHost::gfpkmaxrow) + 1) {
        overflow_ = true;
      } else {
        for (int64_t i = 0; i <= d; ++i) store(kEndOfRow);
      }
      on = false;
      extra = 0;
      state = true;
    } else if (cmd >= kNewRow0 && cmd <= kNewRow164) {
      if (on == state) store(extra);
      store(kEndOfRow);
      extra = cmd - kNewRow0;
      on = true;
      state = false;
    } else if (cmd == kEoc) {
      if (on == state) store(extra);
      if (rowptr_ > kFirstRowIndex && row_[size_t(rowptr_ - 1)] != kEndOfRow) {
        if (rowptr_ > MFHost::gfpkmaxrow) badgf("Ran out of internal memory for row counts");
        store(kEndOfRow);
      }
      if (rowptr_ > MFHost::gfpkmaxrow) badgf("Ran out of internal memory for row counts");
      store(kEndOfChar);
      if (overflow_) badgf("Ran out of internal memory for row counts");
      packandsendcharacter();
      status_[size_t(gfchmod256_)] = kStatusPacked;
      if (pk_.pkloc != predpkloc_) badgf("Internal error while writing character");
      return;
    } else if (!dospecial(cmd)) {
      badgf("Unexpected " + std::to_string(cmd) + " character in character definition");
    }
  }
}

void GFtoPKRun::packandsendcharacter() {
  int32_t* row = row_;
  // The box: cut blank rows at the top and bottom and white at the sides.
  int32_t end = rowptr_ - 1;  // the end-of-character marker
  int32_t i = kFirstRowIndex;
  while (row[i] == kEndOfRow) {
    ++i;
    --maxn_;
  }
  int64_t height = 0, width = 0, hoff = 0, voff = 0, margin = 0;
  if (row[i] != kEndOfChar) {
    while (row[end - 2] == kEndOfRow) {
      --end;
      row[end] = kEndOfChar;
    }
    minn_ = maxn_ + 1;
    margin = maxm_ - minm_ + 1;
    int64_t extent = 0;
    for (int32_t j = i; row[j] != kEndOfChar; ++j) {
      --minn_;
      if (row[j] != kEndOfRow) {
        int64_t k = row[j];
        if (k < margin) margin = k;
        for (++j; row[j] != kEndOfRow; ++j) k += row[j];
        if (extent < k) extent = k;
      }
    }
    minm_ += margin;
    maxm_ = minm_ + extent - margin - 1;
    height = maxn_ - minn_ + 1;
    width = maxm_ - minm_ + 1;
    hoff = -minm_;
    voff = maxn_;
  }
  auto fits = [](int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
  };
  if (height * width > kMaxPixels || !fits(hoff) || !fits(voff))
    badgf("Character is too large");

  // The run list with repeat counts, built in place from index 0.
  int32_t put = 0;
  int32_t repeat = 0;
  bool state = true;
  int64_t buff = 0;
  auto putrun = [&](int64_t x) {
    row[put++] = int32_t(x);
    if (repeat > 0) {
      row[put++] = -repeat;
      repeat = 0;
    }
  };
  int32_t r = i;
  while (row[r] != kEndOfChar) {
    if (row[r] != kEndOfRow && (row[r] != margin || row[r + 1] != width)) {
      int32_t a = r;
      int32_t b = r;
      while (row[b] != kEndOfRow) ++b;
      ++b;  // the next row
      while (row[a] == row[b]) {
        if (row[a] == kEndOfRow) {
          ++repeat;
          r = a + 1;
        }
        ++a;
        ++b;
      }
    }
    if (row[r] != kEndOfRow) row[r] = int32_t(row[r] - margin);
    int64_t sum = 0;
    for (; row[r] != kEndOfRow; ++r) {
      int64_t x = row[r];
      sum += x;
      if (state) {
        buff += x;
        state = false;
      } else if (x > 0) {
        putrun(buff);
        buff = x;
      } else {
        state = true;
      }
    }
    ++r;
    if (sum < width) {
      if (state) {
        buff += width - sum;
      } else {
        putrun(buff);
        buff = width - sum;
        state = true;
      }
    } else {
      state = false;
    }
  }
  if (buff > 0) putrun(buff);
  row[put] = kEndOfChar;

  // The encoding: the packed size for the best dyn_f against the bitmap.
  bool turnon = row[0] == 0;
  int32_t first = turnon ? 1 : 0;
  std::span<const int32_t> runs(row + first, size_t(put - first));
  PKFormat::DynFChoice choice = PKFormat::BestDynF(runs);
  int64_t rasterbytes = (choice.nybbles + 1) / 2;
  int64_t bitmapbytes = (height * width + 7) / 8;
  int dynf = choice.dynf;
  if (rasterbytes > bitmapbytes || height * width == 0) {
    dynf = PKFormat::kBitmapDynF;
    rasterbytes = bitmapbytes;
  }
  uint8_t flag = uint8_t(dynf * 16 + (turnon ? PKFormat::kTurnOnBit : 0));

  PKFormat::CharInfo info;
  info.code = gfch_;
  info.tfm = gfpktfmwidth_[size_t(gfchmod256_)];
  info.dx = gfpkdx_[size_t(gfchmod256_)];
  info.dy = gfpkdy_[size_t(gfchmod256_)];
  info.width = int32_t(width);
  info.height = int32_t(height);
  info.hoff = int32_t(hoff);
  info.voff = int32_t(voff);
  predpkloc_ = PKFormat::WriteHeader(pk_, info, flag, rasterbytes);
  if (dynf == PKFormat::kBitmapDynF) {
    if (height >= 1) PKFormat::WriteBitmap(runs, turnon, info.width, info.height, pk_);
  } else {
    PKFormat::WritePacked(runs, dynf, pk_);
  }
}

void GFtoPKRun::maingftopk() {
  GFPKCommon::ParseOptions({{"verbose", &verbose_}});
  int names = MFHost::argc - MFHost::optind;
  if (names != 1 && names != 2) MFHost::Msg("Need one or two file arguments.\n");
  gfname_ = MFHost::cmdline(MFHost::optind);
  if (names != 2) MFFiles::basenamechangesuffix(gfname_.c_str(), "gf", "pk");
  pkname_ = MFHost::cmdline(MFHost::optind + 1);
  if (verbose_) MFHost::Msg("This is GFtoPK, Version 2.3\nInput file: %s\n", gfname_.c_str());

  MFFiles::gffile = MFFiles::xopenfile(gfname_.c_str(), gfname_.c_str(), "GF");
  bytes_ = GFPKCommon::ReadWhole(MFFiles::gffile);
  in_ = ByteReader::Cursor(bytes_);
  gflen_ = int64_t(bytes_.size());
  run();
}

void GFtoPKRun::run() {
  if (gfbyte("preamble") != kPre) badgf("First byte is not preamble");
  if (gfbyte("preamble's identification byte") != kGFId) badgf("Identification byte is incorrect");
  findpostamble();
  readpostamble();

  movetobyte(2, "preamble's comment length");
  pkout_.Create(pkname_);
  writepreamble();
  for (;;) {
    uint8_t cmd = gfbyte("command");
    if (cmd == kPost) break;
    if (cmd == kBoc || cmd == kBoc1) {
      if (cmd == kBoc) {
        gfch_ = gfsignedquad("boc's character code");
        gfunsigned(4, "boc's back pointer");
        minm_ = gfsignedquad("boc's min m");
        maxm_ = gfsignedquad("boc's max m");
        minn_ = gfsignedquad("boc's min n");
        maxn_ = gfsignedquad("boc's max n");
      } else {
        gfch_ = gfbyte("boc1's character code");
        int64_t delm = gfbyte("boc1's m width");
        maxm_ = gfbyte("boc1's max m");
        int64_t deln = gfbyte("boc1's n height");
        maxn_ = gfbyte("boc1's max n");
        minm_ = maxm_ - delm;
        minn_ = maxn_ - deln;
      }
      gfchmod256_ = int32_t(FloorMod(gfch_, 256));
      if (status_[size_t(gfchmod256_)] == kStatusNone)
        badgf("no character locator for character " + std::to_string(gfch_));
      readcharacter();
    } else if (!dospecial(cmd)) {
      badgf("Unexpected " + std::to_string(cmd) + " command between characters");
    }
    Poll();
  }
  pk_.Put(PKFormat::kPost);
  while (pk_.pkloc % 4 != 0) pk_.Put(PKFormat::kNoOp);
  pkout_.Commit();

  if (verbose_) {
    for (int c = 0; c < 256; ++c) {
      if (status_[size_t(c)] == kStatusLocated)
        MFHost::Msg("Character %d missing raster information!\n", c);
    }
    MFHost::Msg("%lld bytes packed to %lld bytes.\nOutput file: ", (long long)gflen_,
              (long long)pk_.pkloc);
    TermIO::WritePathPtr(pkname_.c_str());
    TermIO::WriteLn();
  }
}

}  // namespace

void maingftopk() {
  GFPKCommon::RunChecked("GF", [] { GFtoPKRun().maingftopk(); });
}

void RunGFtoPK(int argc, char** argv, int32_t& result) {
  MFHost::RunGFtoPK(argc, argv, result, maingftopk);
}

}  // namespace GFtoPK
