#include "fontutils/PKtype.h"

#include <limits>
#include <string>

#include "support/PKFormat.h"
#include "fontutils/Report.h"
#include "fontutils/GFPKCommon.h"
#include "support/MFFiles.h"
#include "support/MFHost.h"
#include "support/KxFiles.h"
#include "support/TermIO.h"

namespace PKtype {

namespace {

constexpr int kLineLimit = 78;
constexpr int kIndent = 2;

class PKtypeRun : public PKFormat::ByteSource {
 public:
  void mainpktype();

  // The next byte, 0 once the file has ended (the count stays put then).
  uint8_t Get() override {
    int c = std::fgetc(MFFiles::pkfile);
    if (c == EOF) return 0;
    ++curloc_;
    return uint8_t(c);
  }

 private:
  [[noreturn]] void abort(const std::string& msg) {
    MFHost::Msg("%s\n", msg.c_str());
    MFHost::uexit(1);
  }
  int64_t Unsigned(int n) {
    int64_t v = 0;
    for (int i = 0; i < n; ++i) v = v * 256 + Get();
    return v;
  }
  int32_t Signed(int n) {
    int64_t u = Unsigned(n);
    int64_t half = int64_t(1) << (8 * n - 1);
    return int32_t(u >= half ? u - 2 * half : u);
  }
  int64_t BytesLeft() const { return filelength_ - curloc_; }

  void initialize();
  void readpreamble();
  uint8_t skipspecials();
  void readcharacter(uint8_t flag);
  void listbitmap();
  void listpacked();
  int64_t pkpackednum(PKFormat::NybbleReader& in);
  void zsendout(bool repeat, int64_t value);
  void readpostamble();

  int64_t curloc_ = 0;
  int64_t filelength_ = 0;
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
  MFFiles::typfile = MFFiles::createtypfile(MFHost::cmdline(MFHost::optind));
  typfile_.Open(MFFiles::typfile);
  typfile_.Print("This is PKtype, Version 2.3\n");
}

void PKtypeRun::readpreamble() {
  if (BytesLeft() == 0 || Get() != PKFormat::kPre) abort("Bad PK file:  pre command missing!");
  if (BytesLeft() == 0 || Get() != PKFormat::kId) abort("Wrong version of PK file!");
  int k = Get();
  typfile_.Char('\'');
  for (int i = 0; i < k; ++i) typfile_.Char(GFPKCommon::xchr(Get()));
  typfile_.Print("'\n");
  int32_t ds = Signed(4), cs = Signed(4), hppp = Signed(4), vppp = Signed(4);
  typfile_.Print("Design size = %d\nChecksum = %d\n", ds, cs);
  int32_t magnification = MFFiles::zround(float(hppp) * 72.27f / 65536.0f);
  typfile_.Print("Resolution: horizontal = %d  vertical = %d  (%d dpi)\n", hppp, vppp,
                 magnification);
  if (hppp != vppp) typfile_.Print("Warning:  aspect ratio not 1:1!\n");
}

// Lists the commands before a character packet or post; answers the flag
// byte or post.
uint8_t PKtypeRun::skipspecials() {
  uint8_t flag;
  do {
    int64_t loc = curloc_;
    // A file that ends where a packet or command must begin would otherwise
    // read as endless empty characters.
    if (BytesLeft() <= 0) abort("Bad PK file: Unexpected end of file!");
    flag = Get();
    if (flag >= PKFormat::kXxx1 && flag <= PKFormat::kXxx4) {
      int n = flag - PKFormat::kXxx1 + 1;
      int64_t len = n == 4 ? Signed(4) : Unsigned(n);
      typfile_.Print("%lld:  Special: '", (long long)loc);
      if (len > BytesLeft()) abort("Bad PK file: Unexpected end of file!");
      for (int64_t i = 0; i < len; ++i) typfile_.Char(GFPKCommon::xchr(Get()));
      typfile_.Print("'\n");
    } else if (flag == PKFormat::kYyy) {
      int32_t y = Signed(4);
      typfile_.Print("%lld:  Num special: %d\n", (long long)loc, y);
    } else if (flag == PKFormat::kPost) {
      typfile_.Print("%lld:  Postamble\n", (long long)loc);
    } else if (flag == PKFormat::kNoOp) {
      typfile_.Print("%lld:  No op\n", (long long)loc);
    } else if (flag > PKFormat::kNoOp) {
      abort("Unexpected " + std::to_string(flag) + "!");
    }
  } while (flag >= PKFormat::kFirstCommand && flag != PKFormat::kPost);
  return flag;
}

void PKtypeRun::readcharacter(uint8_t flag) {
  typfile_.Print("%lld:  Flag byte = %d", (long long)(curloc_ - 1), flag);
  dynf_ = flag / 16;
  turnon_ = (flag & PKFormat::kTurnOnBit) != 0;
  PKFormat::Form form = PKFormat::FormOf(flag);
  int64_t pl, endofpacket, shown;
  int32_t car, tfmwidth, dx, dy, hoff, voff;
  if (form == PKFormat::Form::kLong) {
    pl = Signed(4);
    car = Signed(4);
    endofpacket = curloc_ + pl;
    tfmwidth = Signed(4);
    dx = Signed(4);
    dy = Signed(4);
    width_ = Signed(4);
    height_ = Signed(4);
    hoff = Signed(4);
    voff = Signed(4);
    shown = pl + 9;
  } else {
    bool extended = form == PKFormat::Form::kExtendedShort;
    int n = extended ? 2 : 1;
    pl = Unsigned(n) + (extended ? int64_t((flag & 7) - 4) << 16 : int64_t(flag & 3) << 8);
    car = int32_t(Unsigned(1));
    endofpacket = curloc_ + pl;
    tfmwidth = int32_t(Unsigned(3));
    dx = int32_t(Unsigned(n) * 65536);
    dy = 0;
    width_ = int32_t(Unsigned(n));
    height_ = int32_t(Unsigned(n));
    hoff = Signed(n);
    voff = Signed(n);
    shown = pl + (extended ? 4 : 3);
  }
  typfile_.Print("  Character = %d  Packet length = %lld\n", car, (long long)shown);
  typfile_.Print("  Dynamic packing variable = %d\n", dynf_);
  typfile_.Print("  TFM width = %d  dx = %d", tfmwidth, dx);
  if (dy != 0) {
    typfile_.Print("  dy = %d\n", dy);
  } else {
    typfile_.Print(" \n");
  }
  typfile_.Print("  Height = %d  Width = %d  X-offset = %d  Y-offset = %d\n", height_, width_, hoff,
                 voff);
  if (dynf_ == PKFormat::kBitmapDynF) {
    listbitmap();
  } else {
    listpacked();
  }
  if (curloc_ != endofpacket) abort("Bad PK file: Bad packet length!");
}

void PKtypeRun::listbitmap() {
  if (width_ <= 0 || height_ <= 0) return;
  // A bitmap longer than the rest of the file cannot be in it; refusing it
  // here keeps a crafted size from listing zeros for ever.
  if ((int64_t(width_) * height_ + 7) / 8 > BytesLeft()) abort("Bad PK file: Bad packet length!");
  uint8_t byte = 0;
  int bits = 0;
  std::string line;
  for (int32_t r = 0; r < height_; ++r) {
    line.assign(size_t(kIndent), ' ');
    for (int32_t c = 0; c < width_; ++c) {
      if (bits == 0) {
        byte = Get();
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
  while (BytesLeft() > 0) {
    int64_t loc = curloc_;
    uint8_t b = Get();
    if (b != PKFormat::kNoOp) abort("Bad byte at end of file: " + std::to_string(b));
    typfile_.Print("%lld:  No op\n", (long long)loc);
  }
  typfile_.Print("%lld bytes read from packed file.\n", (long long)curloc_);
}

void PKtypeRun::mainpktype() {
  initialize();
  MFFiles::pkfile = MFFiles::xopenfile(MFHost::cmdline(1), MFHost::cmdline(1), "PK");
  filelength_ = KxFiles::kxsize(MFFiles::pkfile);
  readpreamble();
  for (uint8_t flag = skipspecials(); flag != PKFormat::kPost; flag = skipspecials()) {
    if (TermIO::Stopped()) MFHost::uexit(1);
    readcharacter(flag);
  }
  readpostamble();
}

}  // namespace

void mainpktype() { PKtypeRun().mainpktype(); }

void RunPKtype(int argc, char** argv, int32_t& result) {
  MFHost::RunPKtype(argc, argv, result, mainpktype);
}

}  // namespace PKtype
