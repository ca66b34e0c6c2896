#include "fontutils/PKtype.h"

#include <string>

#include "fontutils/GFPKCommon.h"
#include "fontutils/Report.h"
#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"
#include "support/ByteReader.h"
#include "support/PKFormat.h"
#include "support/TermIO.h"

namespace PKtype {

namespace {

// The report is NAME.pktype, so that it stands beside GFtype's NAME.typ
// of the same font instead of replacing it.
constexpr const char* kReportSuffix = "pktype";
constexpr int kLineLimit = 78;
constexpr int kIndent = 2;

class PKtypeRun : public PKFormat::ByteSource {
 public:
  void mainpktype();

  // The packed raster's nybbles are read through this.
  uint8_t Get() override { return in_.Byte("packed raster"); }

 private:
  // The report keeps what was listed, its last line ended.
  [[noreturn]] void abort(const std::string& msg) {
    typfile_.FreshLine();
    MFHost::Msg("%s\n", msg.c_str());
    MFHost::uexit(1);
  }
  // The reading place in the file; a read past the end leaves the run
  // with the name of the field it reads.
  int64_t curloc() const { return int64_t(in_.pos()); }
  void run();

  void initialize();
  void readpreamble();
  PKFormat::Command skipspecials();
  void readcharacter(const PKFormat::Command& flag);
  void listcharacter(const PKFormat::Command& flag);
  void listbitmap();
  void listpacked();
  int64_t pkpackednum(PKFormat::NybbleReader& in);
  void zsendout(bool repeat, int64_t value);
  void readpostamble();

  std::vector<uint8_t> bytes_;
  ByteReader::Cursor in_{bytes_};
  Report::Writer typfile_;
  int dynf_ = 0;
  bool turnon_ = false;
  int32_t width_ = 0, height_ = 0;
  int64_t repeatcount_ = 0;
  int termpos_ = 0;
};

void PKtypeRun::initialize() {
  GFPKCommon::ParseOptions({});
  if (MFHost::argc - MFHost::optind != 1) MFHost::Msg("Need exactly one file argument.\n");
  MFFiles::typfile = MFFiles::createtypfile(MFHost::cmdline(MFHost::optind), kReportSuffix);
  typfile_.Open(MFFiles::typfile);
  typfile_.Print("This is PKtype, Version 2.3\n");
}

void PKtypeRun::readpreamble() {
  try {
    PKFormat::CheckPreamble(in_);
  } catch (const PKFormat::BadFile& e) {
    abort(e.fault == PKFormat::Fault::kNotPre ? "Bad PK file:  pre command missing!" : "Wrong version of PK file!");
  } catch (const ByteReader::Truncated&) {
    // An empty file has no pre command; one that ends after it, no version.
    abort(in_.pos() == 0 ? "Bad PK file:  pre command missing!" : "Wrong version of PK file!");
  }
  // The comment's quote opens once its length is there, even when the
  // file ends in the comment.
  if (in_.Has(1)) typfile_.Char('\'');
  for (uint8_t c : PKFormat::ReadComment(in_)) typfile_.Char(GFPKCommon::xchr(c));
  typfile_.Print("'\n");
  PKFormat::Preamble pre;
  pre.designsize = PKFormat::ReadDesignSize(in_);
  pre.checksum = PKFormat::ReadCheckSum(in_);
  PKFormat::ReadResolution(in_, pre);
  typfile_.Print("Design size = %d\nChecksum = %d\n", pre.designsize, pre.checksum);
  int32_t magnification = MFFiles::zround(float(pre.hppp) * 72.27f / 65536.0f);
  typfile_.Print("Resolution: horizontal = %d  vertical = %d  (%d dpi)\n", pre.hppp, pre.vppp,
                 magnification);
  if (pre.hppp != pre.vppp) typfile_.Print("Warning:  aspect ratio not 1:1!\n");
}

// Lists the commands before a character packet or post; answers the
// packet's flag byte or post.
PKFormat::Command PKtypeRun::skipspecials() {
  for (;;) {
    const PKFormat::Command c = PKFormat::Next(in_);
    const long long loc = (long long)c.at;
    switch (c.kind) {
      case PKFormat::Kind::kSpecial:
        typfile_.Print("%lld:  Special: '", loc);
        for (uint8_t ch : c.special.text) typfile_.Char(GFPKCommon::xchr(ch));
        typfile_.Print("'\n");
        break;
      case PKFormat::Kind::kNumSpecial:
        typfile_.Print("%lld:  Num special: %d\n", loc, c.value);
        break;
      case PKFormat::Kind::kNoOp:
        typfile_.Print("%lld:  No op\n", loc);
        break;
      case PKFormat::Kind::kPost:
        typfile_.Print("%lld:  Postamble\n", loc);
        return c;
      case PKFormat::Kind::kOther:
        abort("Unexpected " + std::to_string(c.op) + "!");
      case PKFormat::Kind::kChar:
        return c;
    }
  }
}

// A file that ends inside a packet is shorter than the packet's length:
// the packet's length is bad, and the message says where the file ended.
void PKtypeRun::readcharacter(const PKFormat::Command& flag) {
  try {
    listcharacter(flag);
  } catch (const ByteReader::Truncated& e) {
    abort(std::string("Bad PK file: Bad packet length! (") + e.what() + ")");
  }
}

void PKtypeRun::listcharacter(const PKFormat::Command& flag) {
  typfile_.Print("%lld:  Flag byte = %d", (long long)flag.at, flag.op);
  const PKFormat::Packet p = PKFormat::ReadPacketHead(in_, flag.op);
  const PKFormat::CharInfo& c = p.info;
  dynf_ = p.dynf;
  turnon_ = p.turnon;
  width_ = c.width;
  height_ = c.height;
  typfile_.Print("  Character = %d  Packet length = %lld\n", c.code, (long long)(p.end - int64_t(p.at)));
  typfile_.Print("  Dynamic packing variable = %d\n", dynf_);
  typfile_.Print("  TFM width = %d  dx = %d", c.tfm, c.dx);
  if (c.dy != 0) {
    typfile_.Print("  dy = %d\n", c.dy);
  } else {
    typfile_.Print(" \n");
  }
  typfile_.Print("  Height = %d  Width = %d  X-offset = %d  Y-offset = %d\n", height_, width_, c.hoff,
                 c.voff);
  // The raster is listed as its box says, then its end held against the
  // packet's length.
  if (dynf_ == PKFormat::kBitmapDynF) {
    listbitmap();
  } else {
    listpacked();
  }
  if (curloc() != p.end) abort("Bad PK file: Bad packet length!");
}

void PKtypeRun::listbitmap() {
  if (width_ <= 0 || height_ <= 0) return;
  // The whole bitmap is taken first, so that a crafted size longer than
  // the file lists nothing.
  auto bitmap = in_.Take(size_t((int64_t(width_) * height_ + 7) / 8), "bitmap");
  size_t next = 0;
  uint8_t byte = 0;
  int bits = 0;
  std::string line;
  for (int32_t r = 0; r < height_; ++r) {
    line.assign(size_t(kIndent), ' ');
    for (int32_t c = 0; c < width_; ++c) {
      if (bits == 0) {
        byte = bitmap[next++];
        bits = 8;
      }
      --bits;
      line += (byte >> bits) & 1 ? '*' : '.';
    }
    typfile_.Print("%s \n", line.c_str());
  }
}

int64_t PKtypeRun::pkpackednum(PKFormat::NybbleReader& in) {
  PKFormat::Item item = PKFormat::ReadItem(in, dynf_);
  if (item.kind == PKFormat::ItemKind::kRepeat) {
    if (repeatcount_ != 0) abort("Second repeat count for this row!");
    repeatcount_ = item.value;
    zsendout(true, repeatcount_);
    item = PKFormat::ReadItem(in, dynf_);
  }
  if (item.kind == PKFormat::ItemKind::kRepeat || item.kind == PKFormat::ItemKind::kNestedRepeat)
    abort("Second repeat count for this row!");
  if (item.kind == PKFormat::ItemKind::kTooLarge) abort("Bad PK file: More bits than required!");
  return item.value;
}

void PKtypeRun::zsendout(bool repeat, int64_t value) {
  int len = int(std::to_string(value).size());
  if (repeat || !turnon_) len += 2;
  if (termpos_ + len > kLineLimit) {
    typfile_.Print(" \n  ");
    termpos_ = len + kIndent;
  } else {
    termpos_ += len;
  }
  if (repeat) {
    typfile_.Print("[%lld]", (long long)value);
  } else if (turnon_) {
    typfile_.Print("%lld", (long long)value);
  } else {
    typfile_.Print("(%lld)", (long long)value);
  }
}

void PKtypeRun::listpacked() {
  typfile_.Print("  ");
  termpos_ = kIndent;
  int64_t w = width_;
  // A raster without pixels holds no run counts.
  int64_t rowsleft = width_ > 0 && height_ > 0 ? height_ : 0;
  int64_t hbit = w;
  repeatcount_ = 0;
  PKFormat::NybbleReader in(*this);
  while (rowsleft > 0) {
    int64_t count = pkpackednum(in);
    zsendout(false, count);
    if (count >= hbit) {
      rowsleft -= repeatcount_ + 1;
      repeatcount_ = 0;
      count -= hbit;
      rowsleft -= count / w;
      count %= w;
      hbit = w;
    }
    hbit -= count;
    turnon_ = !turnon_;
  }
  typfile_.Print(" \n");
  if (rowsleft != 0 || hbit != w) abort("Bad PK file: More bits than required!");
}

void PKtypeRun::readpostamble() {
  const size_t from = in_.at();
  const bool padded = PKFormat::ReadPostamble(in_);
  const size_t upto = padded ? in_.at() : in_.at() - 1;
  for (size_t loc = from; loc < upto; ++loc) typfile_.Print("%lld:  No op\n", (long long)loc);
  if (!padded) abort("Bad byte at end of file: " + std::to_string(bytes_[upto]));
  typfile_.Print("%lld bytes read from packed file.\n", (long long)curloc());
}

void PKtypeRun::mainpktype() {
  initialize();
  MFFiles::pkfile = MFFiles::xopenfile(MFHost::cmdline(1), MFHost::cmdline(1), "PK");
  bytes_ = GFPKCommon::ReadWhole(MFFiles::pkfile);
  in_ = ByteReader::Cursor(bytes_);
  run();
}

void PKtypeRun::run() {
  try {
    readpreamble();
    for (PKFormat::Command c = skipspecials(); c.kind != PKFormat::Kind::kPost; c = skipspecials()) {
      if (TermIO::Stopped()) MFHost::uexit(1);
      readcharacter(c);
    }
    readpostamble();
  } catch (const ByteReader::Truncated&) {
    // The file ended in a comment or a special's text: the line listing
    // it is ended before the message goes out.
    typfile_.FreshLine();
    throw;
  }
}

}  // namespace

void mainpktype() {
  GFPKCommon::RunChecked("PK", [] { PKtypeRun().mainpktype(); });
}

void RunPKtype(int argc, char** argv, int32_t& result) {
  MFHost::RunPKtype(argc, argv, result, mainpktype);
}

}  // namespace PKtype
