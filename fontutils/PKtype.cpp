#include "fontutils/PKtype.h"

#include <algorithm>
#include <limits>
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

constexpr int kLineLimit = 78;
constexpr int kIndent = 2;

class PKtypeRun : public PKFormat::ByteSource {
 public:
  void mainpktype();

  // The packed raster's nybbles are read through this.
  uint8_t Get() override { return in_.Byte("packed raster"); }

 private:
  [[noreturn]] void abort(const std::string& msg) {
    MFHost::Msg("%s\n", msg.c_str());
    MFHost::uexit(1);
  }
  // Reads of the file, each naming the field it reads; a read past the
  // end leaves the run with that name.
  int64_t Unsigned(int n, std::string_view field) { return in_.Unsigned(n, field); }
  int32_t Signed(int n, std::string_view field) { return in_.Signed(n, field); }
  int64_t BytesLeft() const { return int64_t(in_.left()); }
  int64_t curloc() const { return int64_t(in_.pos()); }
  void run();

  void initialize();
  void readpreamble();
  uint8_t skipspecials();
  void readcharacter(uint8_t flag);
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
  MFFiles::typfile = MFFiles::createtypfile(MFHost::cmdline(MFHost::optind));
  typfile_.Open(MFFiles::typfile);
  typfile_.Print("This is PKtype, Version 2.3\n");
}

void PKtypeRun::readpreamble() {
  if (in_.Byte("pre") != PKFormat::kPre) abort("Bad PK file:  pre command missing!");
  if (in_.Byte("pre's identification byte") != PKFormat::kId) abort("Wrong version of PK file!");
  int k = in_.Byte("pre's comment length");
  typfile_.Char('\'');
  for (uint8_t c : in_.Take(size_t(k), "pre's comment")) typfile_.Char(GFPKCommon::xchr(c));
  typfile_.Print("'\n");
  int32_t ds = Signed(4, "pre's design size");
  int32_t cs = Signed(4, "pre's check sum");
  int32_t hppp = Signed(4, "pre's hppp");
  int32_t vppp = Signed(4, "pre's vppp");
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
    int64_t loc = curloc();
    flag = in_.Byte("command or flag byte");
    if (flag >= PKFormat::kXxx1 && flag <= PKFormat::kXxx4) {
      int n = flag - PKFormat::kXxx1 + 1;
      int64_t len = n == 4 ? Signed(4, "special's length") : Unsigned(n, "special's length");
      auto text = in_.Take(size_t(std::max<int64_t>(len, 0)), "special's text");
      typfile_.Print("%lld:  Special: '", (long long)loc);
      for (uint8_t c : text) typfile_.Char(GFPKCommon::xchr(c));
      typfile_.Print("'\n");
    } else if (flag == PKFormat::kYyy) {
      int32_t y = Signed(4, "numeric special's value");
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
  typfile_.Print("%lld:  Flag byte = %d", (long long)(curloc() - 1), flag);
  dynf_ = flag / 16;
  turnon_ = (flag & PKFormat::kTurnOnBit) != 0;
  PKFormat::Form form = PKFormat::FormOf(flag);
  int64_t pl, endofpacket, shown;
  int32_t car, tfmwidth, dx, dy, hoff, voff;
  if (form == PKFormat::Form::kLong) {
    pl = Signed(4, "packet length");
    car = Signed(4, "character code");
    endofpacket = curloc() + pl;
    tfmwidth = Signed(4, "TFM width");
    dx = Signed(4, "dx");
    dy = Signed(4, "dy");
    width_ = Signed(4, "width");
    height_ = Signed(4, "height");
    hoff = Signed(4, "x offset");
    voff = Signed(4, "y offset");
    shown = pl + 9;
  } else {
    bool extended = form == PKFormat::Form::kExtendedShort;
    int n = extended ? 2 : 1;
    pl = Unsigned(n, "packet length") +
         (extended ? int64_t((flag & 7) - 4) << 16 : int64_t(flag & 3) << 8);
    car = int32_t(Unsigned(1, "character code"));
    endofpacket = curloc() + pl;
    tfmwidth = int32_t(Unsigned(3, "TFM width"));
    dx = int32_t(Unsigned(n, "dx") * 65536);
    dy = 0;
    width_ = int32_t(Unsigned(n, "width"));
    height_ = int32_t(Unsigned(n, "height"));
    hoff = Signed(n, "x offset");
    voff = Signed(n, "y offset");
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
  if (curloc() != endofpacket) abort("Bad PK file: Bad packet length!");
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
  while (BytesLeft() > 0) {
    int64_t loc = curloc();
    uint8_t b = in_.Byte("postamble");
    if (b != PKFormat::kNoOp) abort("Bad byte at end of file: " + std::to_string(b));
    typfile_.Print("%lld:  No op\n", (long long)loc);
  }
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
  readpreamble();
  for (uint8_t flag = skipspecials(); flag != PKFormat::kPost; flag = skipspecials()) {
    if (TermIO::Stopped()) MFHost::uexit(1);
    readcharacter(flag);
  }
  readpostamble();
}

}  // namespace

void mainpktype() {
  GFPKCommon::RunChecked("PK", [] { PKtypeRun().mainpktype(); });
}

void RunPKtype(int argc, char** argv, int32_t& result) {
  MFHost::RunPKtype(argc, argv, result, mainpktype);
}

}  // namespace PKtype
