/*
 * Turns run lists into the bytes of PK character packets, and PK files back into pixels. For
 * writing, BestDynF picks the packing variable, WriteHeader sends the packet's head, and
 * WritePacked or WriteBitmap sends its raster. For reading, ReadFont takes the preamble and then
 * one command at a time, and DecodeRaster turns each packet's nybbles into items and the items
 * into rows. RowExpander serves both directions, so runs, colours and repeats follow one set of
 * rules. The reading state is the cursor's position, so the steps of a preamble or packet head
 * must run in file order.
 */
#include "support/PKFormat.h"

#include <algorithm>
#include <limits>

#include "support/ByteReader.h"

namespace PKFormat {

namespace {

// The bytes after the character code: 3 of TFM width and five fields of 1 byte make 8, five fields
// of 2 bytes make 13, and seven fields of 4 bytes make 28. The packet length counts them, so
// writer and reader both depend on these sums.
constexpr int kShortHeader = 8;
constexpr int kExtendedHeader = 13;
constexpr int kLongHeader = 28;
constexpr int64_t kMaxShortRaster = 1015;      // (r + 8) div 256 must fit in two bits
// At 196594 raster bytes the length is 196607, whose high part is 2. One byte more would make it
// 3, and 4 + 3 = 7 in the flag's low bits would select the long form.
constexpr int64_t kMaxExtendedRaster = 196594;  // (r + 13) div 65536 must be 0..2
constexpr int32_t kMaxThreeBytes = 16777215;
constexpr int32_t kMaxOneByteDm = 16777215;  // dx of 255 whole pixels and less
constexpr int32_t kPixelUnit = 65536;
constexpr int kLargestTwoNybbles = 208;  // with dyn_f 0; 208 - 15 dyn_f in general
constexpr int kMaxLargeZeros = 7;        // more would not fit in 32 bits

bool Fits(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

class NybbleWriter {
 public:
  explicit NybbleWriter(ByteSink& out) : out_(out) {}
  void Put(uint8_t n) {
    if (!half_) {
      // The shift leaves the low half zero, so Flush can send the byte unchanged when no second
      // nybble came.
      byte_ = uint8_t(n << 4);
      half_ = true;
    } else {
      out_.Put(uint8_t(byte_ + n));
      half_ = false;
    }
  }
  void Flush() {
    if (half_) out_.Put(byte_);
    half_ = false;
  }

 private:
  ByteSink& out_;
  uint8_t byte_ = 0;
  bool half_ = false;
};

class BitWriter {
 public:
  explicit BitWriter(ByteSink& out) : out_(out) {}
  void Put(uint8_t bit) {
    // The first bit goes to the top of the byte: 1, 0, 1 and then Flush give 160.
    byte_ = uint8_t(byte_ | (bit << (7 - used_)));
    if (++used_ == 8) {
      out_.Put(byte_);
      byte_ = 0;
      used_ = 0;
    }
  }
  void Flush() {
    if (used_ > 0) out_.Put(byte_);
    byte_ = 0;
    used_ = 0;
  }

 private:
  ByteSink& out_;
  uint8_t byte_ = 0;
  int used_ = 0;
};

class SpanSource : public ByteSource {
 public:
  explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint8_t Get() override {
    if (pos_ < bytes_.size()) return bytes_[pos_++];
    // The zeros handed out from here on look like data, so this flag is how DecodeRaster tells
    // that an item used bytes the raster does not have.
    overrun_ = true;
    return 0;
  }
  bool overrun() const { return overrun_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool overrun_ = false;
};

using ByteReader::Cursor;

}  // namespace

void ByteSink::PutBytes(int64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) Put(uint8_t(uint64_t(value) >> (8 * i)));
}

Form FormOf(uint8_t flag) {
  // Only the low three bits matter: 0..3 is short, 4..6 extended short, 7 long. Within the first
  // two forms, the same bits also carry the high part of the packet length.
  int low = flag & 7;
  if (low == 7) return Form::kLong;
  return low >= 4 ? Form::kExtendedShort : Form::kShort;
}

int HeaderLength(Form form) {
  switch (form) {
    case Form::kShort:
      return kShortHeader;
    case Form::kExtendedShort:
      return kExtendedHeader;
    case Form::kLong:
      break;
  }
  return kLongHeader;
}

Form ChooseForm(const CharInfo& c, int64_t r) {
  constexpr int32_t kI16 = std::numeric_limits<int16_t>::max();
  constexpr int32_t kI8 = std::numeric_limits<int8_t>::max();
  // Failing one of these tests rules out both shorter forms. They have one byte for the code,
  // three unsigned bytes for the TFM width, whole pixels for dx and no field for dy.
  if (c.code < 0 || c.code > 255 || c.tfm > kMaxThreeBytes || c.tfm < 0 || c.dy != 0 ||
      c.dx < 0 || c.dx % kPixelUnit != 0 || r > kMaxExtendedRaster || c.width > 65535 ||
      c.height > 65535 || !Fits(c.hoff, -kI16 - 1, kI16) || !Fits(c.voff, -kI16 - 1, kI16))
    return Form::kLong;
  // The character is already known to fit two-byte fields; this asks whether one byte each is
  // enough. Offsets are signed, so their range is -128..127, while width and height may reach 255.
  if (c.dx > kMaxOneByteDm || c.width > 255 || c.height > 255 || !Fits(c.hoff, -kI8 - 1, kI8) ||
      !Fits(c.voff, -kI8 - 1, kI8) || r > kMaxShortRaster)
    return Form::kExtendedShort;
  return Form::kShort;
}

int64_t WriteHeader(ByteSink& out, const CharInfo& c, uint8_t flag, int64_t r) {
  Form form = ChooseForm(c, r);
  // The length is added into the flag byte below, so the caller's flag must have its low three
  // bits clear.
  int64_t pl = r + HeaderLength(form);
  int64_t end = 0;
  switch (form) {
    case Form::kLong:
      out.Put(uint8_t(flag + 7));
      out.PutBytes(pl, 4);
      out.PutBytes(c.code, 4);
      end = out.Position() + pl;
      for (int32_t v : {c.tfm, c.dx, c.dy, c.width, c.height, c.hoff, c.voff}) out.PutBytes(v, 4);
      break;
    case Form::kExtendedShort:
      // With 70000 raster bytes pl is 70013: the flag gains 4 + 1 and the two length bytes hold
      // 4477.
      out.Put(uint8_t(flag + 4 + pl / 65536));
      out.PutBytes(pl % 65536, 2);
      out.Put(uint8_t(c.code));
      // Taken just after the character code, because the length counts from there; taken earlier
      // or later, the end would be off by the bytes between.
      end = out.Position() + pl;
      out.PutBytes(c.tfm, 3);
      for (int32_t v : {c.dx / kPixelUnit, c.width, c.height, c.hoff, c.voff}) out.PutBytes(v, 2);
      break;
    case Form::kShort:
      // With 600 raster bytes pl is 608: the flag gains 2 and the length byte is 96.
      out.Put(uint8_t(flag + pl / 256));
      out.Put(uint8_t(pl % 256));
      out.Put(uint8_t(c.code));
      end = out.Position() + pl;
      out.PutBytes(c.tfm, 3);
      for (int32_t v : {c.dx / kPixelUnit, c.width, c.height, c.hoff, c.voff}) out.PutBytes(v, 1);
      break;
  }
  return end;
}

DynFChoice BestDynF(std::span<const int32_t> runs) {
  // The cost of every entry with dyn_f 0, and in deriv how it changes as
  // dyn_f goes up by one: one pass over the list for all fourteen.
  int64_t deriv[kMaxPackedDynF + 1] = {};
  int64_t size = 0;
  for (int32_t e : runs) {
    int64_t x = e;
    if (x < 0) {
      ++size;  // the repeat nybble
      if (x == -1) continue;
      x = -x;
    }
    if (x <= kLargestTwoNybbles) {
      size += 2;
      if (x <= kMaxPackedDynF) {
        if (x >= 1) --deriv[x];
      } else {
        // The two-nybble form reaches 208 - 15 dyn_f, so this is the first dyn_f at which x needs
        // a third nybble. For 208 it is 1, where the limit drops to 193; for 14 it is 13.
        ++deriv[(223 - x) / 15];
      }
    } else {
      // The large form writes x - 193 in hexadecimal, preceded by one zero fewer than it has
      // digits. Each further digit therefore costs two nybbles.
      int64_t k = x - 193;
      while (k > 15) {
        k /= 16;
        size += 2;
      }
      ++size;
      // The written number grows by 15 with each step of dyn_f, up to x + 2 at 13, so k becomes
      // the largest power of 16 it can reach. If dyn_f 0 has not reached it yet, two nybbles are
      // added where it does. For 300, k is 256 and the step is 10: 107 + 150 = 257 takes three
      // digits, while at 9 it is 242.
      k = 16;
      while (k * 16 < x + 3) k *= 16;
      if (x - k <= 192) deriv[(207 - x + k) / 15] += 2;
    }
  }
  DynFChoice best{0, size};
  for (int i = 1; i <= kMaxPackedDynF; ++i) {
    size += deriv[i];
    if (size <= best.nybbles) best = {i, size};
  }
  return best;
}

void PackNumber(int64_t x, int dynf, std::vector<uint8_t>& nybbles) {
  int64_t max = kLargestTwoNybbles - 15 * dynf;
  if (x <= dynf) {
    nybbles.push_back(uint8_t(x));
  } else if (x <= max) {
    // With dyn_f 8, 50 gives i = 41 and the nybbles 11 and 9. The first one stays within dyn_f +
    // 1..13, which keeps it apart from the one-nybble values and the repeat marks.
    int64_t i = x - dynf - 1;
    nybbles.push_back(uint8_t(i / 16 + dynf + 1));
    nybbles.push_back(uint8_t(i % 16));
  } else {
    // The smallest i is 16, so at least one zero always leads and marks the large form. With dyn_f
    // 8, 300 gives i = 227 and the nybbles 0, 14, 3.
    int64_t i = x - max + 15;
    int64_t k = 16;
    while (k <= i) {
      k *= 16;
      nybbles.push_back(0);
    }
    do {
      k /= 16;
      nybbles.push_back(uint8_t(i / k));
      i %= k;
    } while (k != 1);
  }
}

void WritePacked(std::span<const int32_t> runs, int dynf, ByteSink& out) {
  NybbleWriter w(out);
  std::vector<uint8_t> nybbles;
  for (int32_t e : runs) {
    nybbles.clear();
    // Widened before the sign is changed, so that even the lowest 32-bit entry can be negated.
    int64_t x = e;
    if (x == -1) {
      nybbles.push_back(kRepeatOneNybble);
    } else {
      if (x < 0) {
        nybbles.push_back(kRepeatNybble);
        x = -x;
      }
      PackNumber(x, dynf, nybbles);
    }
    for (uint8_t n : nybbles) w.Put(n);
  }
  w.Flush();
}

bool WriteBitmap(std::span<const int32_t> runs, bool firstBlack, int32_t width, int32_t height,
                 ByteSink& out) {
  BitWriter bits(out);
  RowExpander rows(width, height, firstBlack, [&](const std::vector<uint8_t>& row, int64_t copies) {
    // One BitWriter serves the whole raster, so a row starts at the next bit and not at a new
    // byte. Full bytes go out at once, so a false answer can leave part of the bitmap in the sink.
    for (int64_t c = 0; c < copies; ++c)
      for (uint8_t p : row) bits.Put(p);
  });
  for (int32_t e : runs) {
    if (!(e < 0 ? rows.Repeat(-int64_t(e)) : rows.Run(e))) return false;
  }
  bits.Flush();
  return rows.Complete();
}

uint8_t NybbleReader::Next() {
  if (low_) {
    low_ = false;
    return byte_ & 15;
  }
  byte_ = in_.Get();
  low_ = true;
  return byte_ >> 4;
}

Item ReadItem(NybbleReader& in, int dynf) {
  uint8_t i = in.Next();
  if (i == 0) {
    int zeros = 1;
    uint8_t n;
    while ((n = in.Next()) == 0) {
      // Besides bounding the number, this ends the loop on a source that has run out and answers 0
      // for ever.
      if (++zeros > kMaxLargeZeros) return {ItemKind::kTooLarge, 0};
    }
    int64_t j = n;
    // As many digits follow the first nonzero one as there were zeros. With dyn_f 8, the nybbles
    // 0, 14, 3 give j = 227 and 227 - 15 + 80 + 8 = 300, undoing PackNumber.
    for (int k = 0; k < zeros; ++k) j = j * 16 + in.Next();
    int64_t value = j - 15 + (kMaxPackedDynF - dynf) * 16 + dynf;
    if (value > std::numeric_limits<int32_t>::max()) return {ItemKind::kTooLarge, 0};
    return {ItemKind::kRun, value};
  }
  if (i <= dynf) return {ItemKind::kRun, i};
  if (i <= kMaxPackedDynF) return {ItemKind::kRun, (i - dynf - 1) * 16 + in.Next() + dynf + 1};
  if (i == kRepeatOneNybble) return {ItemKind::kRepeat, 1};
  // The count is packed like a run, so the same function reads it; getting a repeat back means a
  // second mark stood where the number belongs.
  Item count = ReadItem(in, dynf);
  if (count.kind == ItemKind::kRun) return {ItemKind::kRepeat, count.value};
  if (count.kind == ItemKind::kRepeat) return {ItemKind::kNestedRepeat, 0};
  return count;
}

RowExpander::RowExpander(int32_t width, int32_t height, bool firstBlack, Emit emit)
    : width_(width),
      rowsLeft_(width > 0 && height > 0 ? height : 0),
      black_(firstBlack),
      row_(size_t(std::max(width, 0))),
      emit_(std::move(emit)) {}

bool RowExpander::Repeat(int64_t r) {
  if (pending_ != 0) return false;
  pending_ = r;
  return true;
}

bool RowExpander::EndRow(int64_t copies) {
  // Checked before emitting, so the rows handed out never exceed the height.
  if (copies > rowsLeft_) return false;
  emit_(row_, copies);
  rowsLeft_ -= copies;
  col_ = 0;
  return true;
}

bool RowExpander::Run(int64_t count) {
  uint8_t colour = black_ ? 1 : 0;
  // The colour changes even for a run of 0, which paints nothing but lets the next run keep the
  // earlier colour.
  black_ = !black_;
  while (count > 0) {
    if (rowsLeft_ <= 0) return false;
    int64_t take = std::min<int64_t>(count, width_ - col_);
    std::fill(row_.begin() + col_, row_.begin() + col_ + take, colour);
    col_ += take;
    count -= take;
    if (col_ < width_) break;
    // The pending repeat belongs to the row ending here and is cleared before the rest of the run
    // is laid out. With width 10, column 7 and 2 pending, a run of 25 ends this row as 3 copies,
    // emits 2 solid rows and leaves 2 pixels in the next.
    if (!EndRow(1 + pending_)) return false;
    pending_ = 0;
    if (count >= width_) {
      // Whole rows of one colour go out in a single call. What stays in row_ does no harm, since
      // every pixel is painted over before the next row ends.
      std::fill(row_.begin(), row_.end(), colour);
      if (!EndRow(count / width_)) return false;
      count %= width_;
    }
  }
  return true;
}

bool DecodeRaster(std::span<const uint8_t> raster, int dynf, bool turnon, int32_t width,
                  int32_t height, std::vector<uint8_t>& pixels, std::string& error) {
  pixels.clear();
  if (width < 0 || height < 0) {
    error = "negative raster size";
    return false;
  }
  int64_t count = int64_t(width) * height;
  if (dynf == kBitmapDynF) {
    // The bits run on across row ends, so only the total is rounded up to bytes. Bytes beyond it
    // are ignored.
    if ((count + 7) / 8 > int64_t(raster.size())) {
      error = "bitmap longer than its packet";
      return false;
    }
    pixels.resize(size_t(count));
    for (int64_t i = 0; i < count; ++i) pixels[size_t(i)] = (raster[size_t(i / 8)] >> (7 - i % 8)) & 1;
    return true;
  }
  // The size is claimed before any run is read, so a caller must bound width times height first,
  // as ReadFontBody does.
  pixels.reserve(size_t(count));
  RowExpander rows(width, height, turnon, [&](const std::vector<uint8_t>& row, int64_t copies) {
    for (int64_t c = 0; c < copies; ++c) pixels.insert(pixels.end(), row.begin(), row.end());
  });
  SpanSource source(raster);
  NybbleReader in(source);
  while (!rows.Complete()) {
    Item item = ReadItem(in, dynf);
    bool ok = false;
    if (item.kind == ItemKind::kRun) {
      ok = rows.Run(item.value);
    } else if (item.kind == ItemKind::kRepeat) {
      ok = rows.Repeat(item.value);
    }
    // An item may look valid and even complete the raster with zeros from past the end, so the
    // overrun counts as a failure too. Rows decoded so far remain in pixels.
    if (!ok || source.overrun()) {
      error = "run counts do not fill the raster";
      return false;
    }
  }
  return true;
}

// ---- Reading a file's commands ----

namespace {

// The bytes of the packet length, of dx and of each of the four fields of
// the raster's box, in each form.
int FieldBytes(Form form) {
  switch (form) {
    case Form::kShort:
      return 1;
    case Form::kExtendedShort:
      return 2;
    case Form::kLong:
      break;
  }
  return 4;
}

}  // namespace

int BoxLength(Form form) { return 4 * FieldBytes(form); }

void CheckPreamble(Cursor& in) {
  ByteReader::CheckPreamble(in, kPre, kId, Fault::kNotPre, Fault::kId, "pre", "pre's identification byte");
}

std::span<const uint8_t> ReadComment(Cursor& in) {
  size_t k = in.Byte("pre's comment length");
  return in.Take(k, "pre's comment");
}

int32_t ReadDesignSize(Cursor& in) { return in.Signed(4, "pre's design size"); }

int32_t ReadCheckSum(Cursor& in) { return in.Signed(4, "pre's check sum"); }

void ReadResolution(Cursor& in, Preamble& p) {
  p.hppp = in.Signed(4, "pre's hppp");
  p.vppp = in.Signed(4, "pre's vppp");
}

Preamble ReadPreamble(Cursor& in) {
  Preamble p;
  CheckPreamble(in);
  p.comment = ReadComment(in);
  p.designsize = ReadDesignSize(in);
  p.checksum = ReadCheckSum(in);
  ReadResolution(in, p);
  return p;
}

Kind KindOf(uint8_t op) {
  if (op < kFirstCommand) return Kind::kChar;
  if (op <= kXxx4) return Kind::kSpecial;
  switch (op) {
    case kYyy:
      return Kind::kNumSpecial;
    case kPost:
      return Kind::kPost;
    case kNoOp:
      return Kind::kNoOp;
    default:
      return Kind::kOther;
  }
}

Command Next(Cursor& in) {
  Command c;
  c.at = in.at();
  c.op = in.Byte("command or flag byte");
  c.kind = KindOf(c.op);
  if (c.kind == Kind::kSpecial) {
    Special& s = c.special;
    s.size = c.op - kXxx1 + 1;
    // Only the four-byte length is signed. A negative one takes no text but is kept in s.length,
    // for the caller to refuse.
    s.length = s.size == 4 ? in.Signed(4, "special's length") : int32_t(in.Unsigned(s.size, "special's length"));
    s.text = in.Take(s.length > 0 ? size_t(s.length) : 0, "special's text");
  } else if (c.kind == Kind::kNumSpecial) {
    c.value = in.Signed(4, "numeric special's value");
  }
  return c;
}

Packet ReadPacketStart(Cursor& in, uint8_t flag) {
  Packet p;
  // Expects the cursor just after the flag byte and needs it again just after the code below,
  // where end and raster are measured.
  p.at = in.at() - 1;
  p.flag = flag;
  p.form = FormOf(flag);
  p.dynf = flag >> 4;
  p.turnon = (flag & kTurnOnBit) != 0;
  if (p.form == Form::kLong) {
    p.length = in.Signed(4, "packet length");
    p.info.code = in.Signed(4, "character code");
  } else {
    // The flag byte's low bits hold the length's high part.
    const int64_t high = p.form == Form::kExtendedShort ? int64_t((flag & 7) - 4) << 16 : int64_t(flag & 3) << 8;
    p.length = int64_t(in.Unsigned(FieldBytes(p.form), "packet length")) + high;
    p.info.code = int32_t(in.Byte("character code"));
  }
  p.end = int64_t(in.at()) + p.length;
  p.raster = in.at() + size_t(HeaderLength(p.form));
  // The box is the last part of the head. In the short form it starts 8 - 4 = 4 bytes after the
  // code, past the TFM width and dx.
  p.box = p.raster - size_t(BoxLength(p.form));
  return p;
}

void ReadEscapements(Cursor& in, Packet& p) {
  CharInfo& c = p.info;
  if (p.form == Form::kLong) {
    c.tfm = in.Signed(4, "TFM width");
    c.dx = in.Signed(4, "dx");
    c.dy = in.Signed(4, "dy");
    return;
  }
  c.tfm = int32_t(in.Unsigned(3, "TFM width"));
  // Whole pixels, as 2^16ths like the long form's.
  c.dx = int32_t(int64_t(in.Unsigned(FieldBytes(p.form), "dx")) * kPixelUnit);
  c.dy = 0;
}

void ReadBox(Cursor& in, Packet& p) {
  CharInfo& c = p.info;
  const int n = FieldBytes(p.form);
  if (p.form == Form::kLong) {
    c.width = in.Signed(4, "width");
    c.height = in.Signed(4, "height");
  } else {
    c.width = int32_t(in.Unsigned(n, "width"));
    c.height = int32_t(in.Unsigned(n, "height"));
  }
  // Offsets are signed in every form, unlike the shorter forms' width and height: a byte of 200 is
  // a width of 200 but an offset of -56.
  c.hoff = in.Signed(n, "x offset");
  c.voff = in.Signed(n, "y offset");
}

Packet ReadPacketHead(Cursor& in, uint8_t flag) {
  Packet p = ReadPacketStart(in, flag);
  ReadEscapements(in, p);
  ReadBox(in, p);
  return p;
}

std::span<const uint8_t> TakeRaster(Cursor& in, const Packet& p) {
  if (p.end < int64_t(p.raster))
    throw BadFile(Fault::kPacketLength, p.at + 1, p.length,
                  "the packet length" + ByteReader::AtByte(p.at + 1) + ", " + std::to_string(p.length) +
                      ", ends the packet before its raster");
  // Needs the whole head read, so that the cursor stands at the raster. Taking everything up to
  // p.end leaves it at the next command.
  return in.Take(size_t(p.end - int64_t(in.at())), "raster");
}

bool ReadPostamble(Cursor& in) {
  while (!in.AtEnd())
    if (in.Byte("postamble") != kNoOp) return false;
  return true;
}

namespace {

// Reads the commands after the preamble into `font`; answers "" or what
// is wrong and where.
std::string ReadFontBody(Cursor& in, Font& font, int64_t maxPixels) {
  // The loop has no end test of its own: it stops at post, at a fault, or when a read past the end
  // throws.
  for (;;) {
    const Command c = Next(in);
    const std::string where = ByteReader::AtByte(c.at);
    switch (c.kind) {
      case Kind::kSpecial:
        if (c.special.length < 0) return "a special of negative length" + where;
        font.specials.emplace_back(font.glyphs.size(), std::string(c.special.text.begin(), c.special.text.end()));
        break;
      case Kind::kNumSpecial:
        font.numspecials.emplace_back(font.glyphs.size(), c.value);
        break;
      case Kind::kNoOp:
        break;
      case Kind::kPost:
        if (!ReadPostamble(in)) return "a byte other than no_op after post" + ByteReader::AtByte(in.at() - 1);
        return "";
      case Kind::kOther:
        return "the command " + std::to_string(c.op) + where + " may not stand after the preamble";
      case Kind::kChar: {
        const Packet p = ReadPacketHead(in, c.op);
        const std::span<const uint8_t> raster = TakeRaster(in, p);
        Glyph g;
        g.info = p.info;
        g.dynf = p.dynf;
        g.turnon = p.turnon;
        const std::string character = "character " + std::to_string(g.info.code) + where;
        // Must come before DecodeRaster, which claims memory for the pixels.
        if (int64_t(g.info.width) * g.info.height > maxPixels) return character + " is too large";
        std::string why;
        if (!DecodeRaster(raster, g.dynf, g.turnon, g.info.width, g.info.height, g.pixels, why))
          return character + ": " + why;
        // Added only once decoded, so the glyph count that specials record is the index of the
        // next good glyph.
        font.glyphs.push_back(std::move(g));
        break;
      }
    }
  }
}

}  // namespace

bool ReadFont(std::span<const uint8_t> file, Font& font, std::string& error, int64_t maxPixels) {
  font = Font{};
  Cursor in(file);
  try {
    const Preamble pre = ReadPreamble(in);
    font.comment.assign(pre.comment.begin(), pre.comment.end());
    font.designsize = pre.designsize;
    font.checksum = pre.checksum;
    font.hppp = pre.hppp;
    font.vppp = pre.vppp;
    // On success this also clears an old message, which the answer below depends on. After a
    // failure, font keeps what was read before the fault.
    error = ReadFontBody(in, font, maxPixels);
  } catch (const ByteReader::Truncated& e) {
    error = e.what();
  } catch (const BadFile& e) {
    error = e.what();
  }
  return error.empty();
}

}  // namespace PKFormat
