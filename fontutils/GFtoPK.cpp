/*
 * Converts a GF font into a PK font, choosing for each character the smaller of run-length packing
 * and a plain bitmap. The whole input is held in memory, so run can read the locators from the
 * postamble first and then go back for the comment and the characters. Visitors passed to
 * GFDecoder receive the decoded commands: RowReader fills row_ with run counts, and
 * packandsendcharacter trims and rewrites them in place before sending them. The array status_
 * follows each character residue from located to packed, and any fault ends the run through badgf.
 */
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
#include "support/GFDecoder.h"
#include "support/GFFormat.h"
#include "support/PKFormat.h"
#include "support/TermIO.h"

namespace GFtoPK {

namespace {

using namespace GFFormat;
using GFPKCommon::FloorMod;

// The markers are negative, so they cannot be confused with the run counts that RowReader stores,
// which are zero or more.
constexpr int32_t kEndOfRow = -99999;
constexpr int32_t kEndOfChar = -99998;
// Rows start at index 2 to give packandsendcharacter a head start: it writes its run list from
// index 0 over the same array it is still reading.
constexpr int kFirstRowIndex = 2;
constexpr int64_t kMaxPixels = std::numeric_limits<int32_t>::max();
constexpr uint8_t kStatusNone = 0, kStatusLocated = 1, kStatusPacked = 2;

// Writes the PK file, counting its bytes in pkloc.
class PKSink : public PKFormat::ByteSink {
 public:
  explicit PKSink(const GFPKCommon::PKOutput& out) : out_(out) {}
  void Put(uint8_t b) override {
    if (std::fputc(b, MFFiles::pkfile) == EOF) out_.WriteFailed();
    // The count is compared with the predicted end of each character packet and also decides the
    // final padding, so every output byte has to pass through here.
    ++pkloc;
  }
  int64_t Position() const override { return pkloc; }
  int64_t pkloc = 0;

 private:
  const GFPKCommon::PKOutput& out_;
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

  void run();

  void findpostamble();
  void readpostamble();
  void writepreamble(std::span<const uint8_t> comment);
  void copyspecial(const GFDecoder::Special& s);
  void copyyyy(int32_t v);
  void readcharacter();
  void store(int64_t x);
  void packandsendcharacter();

  struct Copier;
  struct RowReader;
  struct LocatorReader;

  std::vector<uint8_t> bytes_;
  ByteReader::Cursor in_{bytes_};
  int64_t gflen_ = 0;
  GFPKCommon::PKOutput pkout_;
  // Keeps a reference to pkout_, which is therefore declared before it.
  PKSink pk_{pkout_};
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
  try {
    GFDecoder::Tail tail = GFDecoder::FindPostamble(bytes_);
    in_.Seek(size_t(tail.post), "postamble");
    GFDecoder::Post post = GFDecoder::ReadPostCommand(in_);
    designsize_ = post.designsize;
    checksum_ = post.checksum;
    hppp_ = post.hppp;
    vppp_ = post.vppp;
  } catch (const GFDecoder::BadFile& e) {
    using GFDecoder::Fault;
    // The cases need no break because badgf does not return.
    switch (e.fault) {
      case Fault::kNoId: badgf("all 223's");
      case Fault::kTailId: badgf("ID byte is " + std::to_string(e.value));
      case Fault::kNoPointer: badgf("post_post's postamble pointer is before the file");
      case Fault::kPointer: badgf("post pointer is " + std::to_string(e.value));
      default: badgf("byte at " + std::to_string(e.at) + " is not post");  // kNotPost
    }
  }
}

// Takes the postamble's locators: each character's widths and escapement.
struct GFtoPKRun::LocatorReader : GFDecoder::Visitor {
  explicit LocatorReader(GFtoPKRun& run) : r(run) {}
  GFtoPKRun& r;
  void CharLoc(const GFDecoder::Locator& l) {
    // A second locator for the same code is fatal, as it would replace the widths and escapements
    // already stored.
    if (r.status_[l.code] != kStatusNone) r.badgf("Locator for this character already found.");
    r.gfpktfmwidth_[l.code] = l.width;
    r.gfpkdx_[l.code] = l.dx;
    r.gfpkdy_[l.code] = l.dy;
    r.status_[l.code] = kStatusLocated;
    r.Poll();
  }
  void NoOp() { r.Poll(); }
};

void GFtoPKRun::readpostamble() {
  if (verbose_ && hppp_ != vppp_) MFHost::Msg("Odd aspect ratio!\n");
  LocatorReader locators(*this);
  // Specials here could only go before the preamble: refuse them.
  if (uint8_t cmd = GFDecoder::DecodeLocators(in_, locators); cmd != kPostPost)
    badgf("Unexpected " + std::to_string(cmd) + " in postamble");
}

void GFtoPKRun::writepreamble(std::span<const uint8_t> gfcomment) {
  pk_.Put(PKFormat::kPre);
  pk_.Put(PKFormat::kId);
  std::string comment(gfcomment.begin(), gfcomment.end());
  // For a comment of blanks alone the search finds nothing and returns npos; the minimum turns
  // that into the full size, so the comment becomes empty.
  comment.erase(0, std::min(comment.find_first_not_of(' '), comment.size()));
  pk_.Put(uint8_t(comment.size()));
  for (char ch : comment) pk_.Put(uint8_t(ch));
  if (verbose_) {
    std::string shown;
    // The conversion is for the terminal; the file gets the bytes unchanged.
    for (char ch : comment) shown += GFPKCommon::xchr(uint8_t(ch));
    MFHost::Msg("'%s'\n", shown.c_str());
  }
  for (int32_t v : {designsize_, checksum_, hppp_, vppp_}) pk_.PutBytes(v, 4);
}

void GFtoPKRun::copyspecial(const GFDecoder::Special& s) {
  // The opcode follows the number of length bytes, so a special with a two-byte length becomes
  // kXxx1 + 1 and keeps that size.
  pk_.Put(uint8_t(PKFormat::kXxx1 + s.size - 1));
  pk_.PutBytes(s.length, s.size);
  for (uint8_t b : s.text) pk_.Put(b);
}

void GFtoPKRun::copyyyy(int32_t v) {
  pk_.Put(PKFormat::kYyy);
  pk_.PutBytes(v, 4);
}

// Copies the specials and numeric specials before a character or the
// postamble to the PK file.
struct GFtoPKRun::Copier : GFDecoder::Visitor {
  explicit Copier(GFtoPKRun& run) : r(run) {}
  GFtoPKRun& r;
  void Xxx(const GFDecoder::Special& s) {
    r.copyspecial(s);
    r.Poll();
  }
  void Yyy(int32_t v) {
    r.copyyyy(v);
    r.Poll();
  }
  void NoOp() { r.Poll(); }
};

void GFtoPKRun::store(int64_t x) {
  // A full array sets a flag instead of stopping, and the count is dropped; readcharacter reports
  // it once the character has been decoded.
  if (rowptr_ > MFHost::gfpkmaxrow) {
    overflow_ = true;
    return;
  }
  if (x > kMaxPixels) badgf("Character is too large");
  row_[size_t(rowptr_++)] = int32_t(x);
}

// Turns a character's raster into the run counts of its rows, copying
// its specials.
struct GFtoPKRun::RowReader : GFDecoder::Visitor {
  explicit RowReader(GFtoPKRun& run) : r(run) {}
  GFtoPKRun& r;
  uint8_t op = 0;
  bool on = false;     // the next paint is black
  bool state = true;   // the next paint continues the pending run
  int64_t extra = 0;   // the pending run

  void Begin(uint8_t o, size_t) { op = o; }
  // A row is stored as white, black, white, black and so on, starting with white even if that is
  // 0. White 5, paint_0, white 3 toggles state and so adds up to one run of 8, whereas white 5,
  // black 3 stores the 5 and leaves 3 pending.
  void Paint(int32_t d) {
    // paint_0 changes the colour; a longer paint of 0 is a run of its own.
    if (op == kPaint0) {
      state = !state;
    } else {
      if (state) {
        extra += d;
        if (extra > kMaxPixels) r.badgf("Character is too large");
      } else {
        r.store(extra);
        extra = d;
      }
      state = false;
    }
    on = !on;
  }
  void Skip(int32_t d) {
    // on equals state exactly when the pending run is black. White at the end of a row is thus
    // never stored, and packandsendcharacter restores it from the width.
    if (on == state) r.store(extra);
    // Testing the room beforehand avoids looping through a huge skip. A skip of d stores d + 1
    // markers: one ends the current row and the others stand for blank rows.
    if (r.rowptr_ + int64_t(d) + 1 > int64_t(MFHost::gfpkmaxrow) + 1) {
      r.overflow_ = true;
    } else {
      for (int64_t i = 0; i <= d; ++i) r.store(kEndOfRow);
    }
    on = false;
    extra = 0;
    state = true;
  }
  void NewRow(int32_t d) {
    if (on == state) r.store(extra);
    r.store(kEndOfRow);
    // The next row begins with d white pixels pending and black to come, so a d of 0 is stored as
    // a zero white run at the first paint.
    extra = d;
    on = true;
    state = false;
  }
  void Xxx(const GFDecoder::Special& s) { r.copyspecial(s); }
  void Yyy(int32_t v) { r.copyyyy(v); }
  [[noreturn]] void Other(uint8_t o, size_t) {
    r.badgf("Unexpected " + std::to_string(o) + " character in character definition");
  }
};

void GFtoPKRun::readcharacter() {
  rowptr_ = kFirstRowIndex;
  overflow_ = false;
  RowReader rows(*this);
  GFDecoder::DecodeChar(in_, rows);
  // The last row has no command to end it, so its black run and its end marker are added here.
  if (rows.on == rows.state) store(rows.extra);
  if (rowptr_ > kFirstRowIndex && row_[size_t(rowptr_ - 1)] != kEndOfRow) {
    if (rowptr_ > MFHost::gfpkmaxrow) badgf("Ran out of internal memory for row counts");
    store(kEndOfRow);
  }
  if (rowptr_ > MFHost::gfpkmaxrow) badgf("Ran out of internal memory for row counts");
  store(kEndOfChar);
  // This has to come before packing, which relies on a complete list with its end marker in place.
  if (overflow_) badgf("Ran out of internal memory for row counts");
  packandsendcharacter();
  status_[size_t(gfchmod256_)] = kStatusPacked;
  // The packet length is written ahead of the raster, so a raster of another size would leave the
  // reader of the PK file at the wrong place for the next character.
  if (pk_.pkloc != predpkloc_) badgf("Internal error while writing character");
}

void GFtoPKRun::packandsendcharacter() {
  int32_t* row = row_;
  // The box: cut blank rows at the top and bottom and white at the sides.
  int32_t end = rowptr_ - 1;  // the end-of-character marker
  int32_t i = kFirstRowIndex;
  // Each blank row removed at the top lowers the upper edge by one. A character without black
  // pixels ends at kEndOfChar here and keeps a box of zeros.
  while (row[i] == kEndOfRow) {
    ++i;
    --maxn_;
  }
  int64_t height = 0, width = 0, hoff = 0, voff = 0, margin = 0;
  if (row[i] != kEndOfChar) {
    // row[end - 1] ends the last row, so another marker just before it means that the last row is
    // blank; the end-of-character marker then moves down over it.
    while (row[end - 2] == kEndOfRow) {
      --end;
      row[end] = kEndOfChar;
    }
    minn_ = maxn_ + 1;
    margin = maxm_ - minm_ + 1;
    int64_t extent = 0;
    // Finds the smallest first white run and the furthest black edge, and counts minn_ down by one
    // for each row instead of trusting the given bounds. With rows 2 3 and 1 2 and minm_ = 0,
    // margin is 1 and extent is 5, so minm_ becomes 1, maxm_ 4 and width 4.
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
  // A repeat count follows the first run completed in its row, negated to tell it from a run
  // length.
  auto putrun = [&](int64_t x) {
    row[put++] = int32_t(x);
    if (repeat > 0) {
      row[put++] = -repeat;
      repeat = 0;
    }
  };
  int32_t r = i;
  while (row[r] != kEndOfChar) {
    // Blank rows and all-black rows are left out of the repeat search because they merge into runs
    // that cross row ends. A row that isn't blank has at least two counts, so row[r + 1] is part
    // of it.
    if (row[r] != kEndOfRow && (row[r] != margin || row[r + 1] != width)) {
      int32_t a = r;
      int32_t b = r;
      while (row[b] != kEndOfRow) ++b;
      ++b;  // the next row
      // Compares a row with the next one count by count, and goes on to the row after that once
      // both end together. Three equal rows give repeat = 2 and leave r at the third, the copy
      // that is then encoded.
      while (row[a] == row[b]) {
        if (row[a] == kEndOfRow) {
          ++repeat;
          r = a + 1;
        }
        ++a;
        ++b;
      }
    }
    // The margin comes off after the comparison, since the rows below still include it.
    if (row[r] != kEndOfRow) row[r] = int32_t(row[r] - margin);
    int64_t sum = 0;
    for (; row[r] != kEndOfRow; ++r) {
      int64_t x = row[r];
      sum += x;
      // state means that the next count has the colour of the pending run and joins it. A zero
      // count sets it, because the runs on either side then have the same colour. With width 4,
      // the rows 1 3 and 0 2 become 1 5 2: the black 3 and 2 join across the row end.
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
    // A short row ends in white, which is filled up to the width and left open for the next row's
    // white. A full row ends in black, so the next row's first white count closes that run unless
    // it is 0.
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
  // Both sizes round up to whole bytes: 7 nybbles take 4 bytes, and a 13 by 9 bitmap of 117 bits
  // takes 15. Packing wins a tie, while an empty character is marked as a bitmap of no bytes.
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
  // Returns the position at which the packet should end; readcharacter checks it after the raster
  // is out.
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
  // Both cases read the output name from the second argument, so with one argument it has to be
  // derived before that.
  if (names != 2) MFFiles::basenamechangesuffix(gfname_.c_str(), "gf", "pk");
  pkname_ = MFHost::cmdline(MFHost::optind + 1);
  if (verbose_) MFHost::Msg("This is GFtoPK, Version 2.3\nInput file: %s\n", gfname_.c_str());

  MFFiles::gffile = MFFiles::xopenfile(gfname_.c_str(), gfname_.c_str(), "GF");
  bytes_ = GFPKCommon::ReadWhole(MFFiles::gffile);
  // The cursor made with the object saw an empty bytes_, so it is replaced once the file has been
  // read.
  in_ = ByteReader::Cursor(bytes_);
  gflen_ = int64_t(bytes_.size());
  run();
}

void GFtoPKRun::run() {
  try {
    GFDecoder::CheckPreamble(in_);
  } catch (const GFDecoder::BadFile& e) {
    badgf(e.fault == GFDecoder::Fault::kNotPre ? "First byte is not preamble"
                                               : "Identification byte is incorrect");
  }
  // The locators come first, from the postamble; then the comment.
  const size_t comment = in_.pos();
  findpostamble();
  readpostamble();

  in_.Seek(comment, "preamble's comment length");
  std::span<const uint8_t> text = GFDecoder::ReadComment(in_);
  // Created only after the locators and the comment have been read, so input refused up to this
  // point never touches the output.
  pkout_.Create(pkname_);
  writepreamble(text);
  for (;;) {
    Copier copier(*this);
    uint8_t cmd = GFDecoder::DecodeBetween(in_, copier);
    if (cmd == kPost) break;
    if (cmd != kBoc && cmd != kBoc1)
      badgf("Unexpected " + std::to_string(cmd) + " command between characters");
    GFDecoder::Boc boc = GFDecoder::ReadBoc(in_, cmd);
    gfch_ = boc.code;
    minm_ = boc.minm;
    maxm_ = boc.maxm;
    minn_ = boc.minn;
    maxn_ = boc.maxn;
    // Locators exist for codes 0 to 255, so larger or negative codes share them: 321 uses the one
    // for 65, and -1 the one for 255. A residue already packed passes the test below as well.
    gfchmod256_ = int32_t(FloorMod(gfch_, 256));
    if (status_[size_t(gfchmod256_)] == kStatusNone)
      badgf("no character locator for character " + std::to_string(gfch_));
    readcharacter();
    Poll();
  }
  // No-ops follow post until the length is a multiple of four: a file of 101 bytes gets three and
  // ends at 104.
  pk_.Put(PKFormat::kPost);
  while (pk_.pkloc % 4 != 0) pk_.Put(PKFormat::kNoOp);
  pkout_.Commit();

  if (verbose_) {
    for (int c = 0; c < 256; ++c) {
      // A status still at located means that the postamble listed the character but no raster came
      // for it.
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
  GFPKCommon::RunChecked("GF", [] { GFtoPKRun().maingftopk(); }, "Unexpected end of file!");
}

void RunGFtoPK(int argc, char** argv, int32_t& result) {
  MFHost::RunGFtoPK(argc, argv, result, maingftopk);
}

}  // namespace GFtoPK
