/*
 * Reads QuickDraw pictures into a list of drawing operations, plays that list on a Painter, and
 * writes an image as a version 2 picture. Picture::Read runs a Reader over the bytes, which keeps
 * the drawing state and records shapes, lines, text and images with a copy of the pen as it then
 * stood. Operations it does not draw are stepped over by length, since one byte too many or too
 * few would misread all that follows. Draw replays the list, scaled from the source rectangle to
 * the destination. PictureOfImage packs rows in the form that ReadPixels unpacks.
 */
#include "platform/PICT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/Fonts.h"
#include "platform/Maths.h"
#include "platform/Painter.h"

namespace Platform {

namespace {

// Operation codes with a meaning of their own; the rest are skipped by the
// lengths of their groups (DataLength).
constexpr uint16_t kNop = 0x00;
constexpr uint16_t kClipRgn = 0x01;
constexpr uint16_t kVersionOp = 0x11;
constexpr uint16_t kBkPixPat = 0x12;
constexpr uint16_t kFillPixPat = 0x14;
constexpr uint16_t kLongText = 0x28;
constexpr uint16_t kDHText = 0x29;
constexpr uint16_t kDVText = 0x2A;
constexpr uint16_t kDHDVText = 0x2B;
constexpr uint16_t kBitsRect = 0x90;
constexpr uint16_t kBitsRgn = 0x91;
constexpr uint16_t kPackBitsRect = 0x98;
constexpr uint16_t kPackBitsRgn = 0x99;
constexpr uint16_t kDirectBitsRect = 0x9A;
constexpr uint16_t kDirectBitsRgn = 0x9B;
constexpr uint16_t kLongComment = 0xA1;
constexpr uint16_t kEndPic = 0xFF;
constexpr uint16_t kHeaderOp = 0x0C00;
// Settings and drawing.
constexpr uint16_t kBkPat = 0x02, kTxFont = 0x03, kTxFace = 0x04, kTxMode = 0x05, kPnSize = 0x07,
                   kPnMode = 0x08, kPnPat = 0x09, kFillPat = 0x0A, kOvSize = 0x0B, kTxSize = 0x0D,
                   kFgColor = 0x0E, kBkColor = 0x0F, kPnPixPat = 0x13, kRGBFgCol = 0x1A, kRGBBkCol = 0x1B;
constexpr uint16_t kLine = 0x20, kLineFrom = 0x21, kShortLine = 0x22, kShortLineFrom = 0x23;
constexpr uint16_t kFontName = 0x2C;
// Within this range the high four bits of the code choose the shape, bit 3 asks for the same shape
// again and the low three bits are the verb. ShapeOp takes the code apart that way.
constexpr uint16_t kFirstShape = 0x30, kLastShape = 0x8C;  // rect 0x30 .. region 0x8C
constexpr uint16_t kShapeVerbs = 5;        // frame, paint, erase, invert, fill; then 3 reserved
constexpr uint16_t kSameShapeFlag = 0x08;  // the shape of the last operation of its kind
// The old colour numbers of FgColor and BkColor.
struct OldColour {
  uint32_t number;
  Colour colour;
};
const OldColour kOldColours[] = {{33, kBlack},
                                 {30, kWhite},
                                 {205, MakeColour(255, 0, 0)},
                                 {341, MakeColour(0, 255, 0)},
                                 {409, MakeColour(0, 0, 255)},
                                 {273, MakeColour(0, 255, 255)},
                                 {137, MakeColour(255, 0, 255)},
                                 {69, MakeColour(255, 255, 0)}};
// The largest 16-bit coordinate, used as the end mark both of one row and of all rows, so it can't
// be a position in a region.
constexpr int kEndOfRegionData = 0x7FFF;
constexpr double kFullTurn = 360.0;
constexpr int16_t kExtendedHeader = -2;

// The row bytes word carries flags in its top bits: this one tells a pixel map from a plain
// bitmap, and the mask below leaves the 14 bits of the count itself.
constexpr uint16_t kPixMapFlag = 0x8000;
constexpr uint16_t kRowBytesMask = 0x3FFF;
constexpr uint16_t kDeviceColourTable = 0x8000;
constexpr size_t kPixMapFields = 36;   // pmVersion .. pmReserved
constexpr int kPackedRowsFrom = 8;     // narrower rows are stored unpacked
constexpr int kByteCountWordFrom = 251;  // wider rows give their packed size in a word
constexpr double kFixedOne = 65536.0;

// How the data of an operation is laid out when it is only skipped.
enum class Layout { Fixed, Region, Polygon, WordLength, LongLength, Text, Special };

struct Length {
  Layout layout;
  size_t bytes;  // Fixed: the data; Text: the bytes before the count
};

// The data length of an operation code (version 2 lengths; the version
// operation itself is dealt with by the caller).
Length DataLength(uint16_t op) {
  // The tests run from high codes to low and depend on that order: a later test such as op >= 0x80
  // is right only because the higher groups have already returned. For codes from 0x0100 to 0x7FFF
  // the high byte counts words, so 0x0C01 has 12 * 2 = 24 bytes of data.
  if (op >= 0x8100) return {Layout::LongLength, 0};
  if (op >= 0x8000) return {Layout::Fixed, 0};
  if (op >= 0x0100) return {Layout::Fixed, size_t(op >> 8) * 2};
  if (op >= 0xD0 && op <= 0xFE) return {Layout::LongLength, 0};
  if (op >= 0xB0 && op <= 0xCF) return {Layout::Fixed, 0};
  if (op >= 0xA2 && op <= 0xAF) return {Layout::WordLength, 0};
  if (op == kLongComment) return {Layout::WordLength, 0};
  if (op == 0xA0) return {Layout::Fixed, 2};
  if (op >= 0x9C && op <= 0x9F) return {Layout::WordLength, 0};
  if (op >= 0x92 && op <= 0x97) return {Layout::WordLength, 0};
  // The codes 0x92 to 0x97 lie inside this range but were answered by the line before, which
  // leaves just the bitmap operations.
  if (op >= kBitsRect && op <= kDirectBitsRgn) return {Layout::Special, 0};
  if (op >= 0x88 && op <= 0x8F) return {Layout::Fixed, 0};
  if (op >= 0x80) return {Layout::Region, 0};
  if (op >= 0x78) return {Layout::Fixed, 0};
  if (op >= 0x70) return {Layout::Polygon, 0};
  if (op >= 0x68) return {Layout::Fixed, 4};
  if (op >= 0x60) return {Layout::Fixed, 12};
  if (op >= 0x30 && op <= 0x5F) return {Layout::Fixed, (op & 0x08) ? 0u : 8u};
  if (op >= 0x2C && op <= 0x2F) return {Layout::WordLength, 0};
  if (op == kLongText) return {Layout::Text, 4};
  if (op == kDHText || op == kDVText) return {Layout::Text, 1};
  if (op == kDHDVText) return {Layout::Text, 2};
  if (op >= 0x24 && op <= 0x27) return {Layout::WordLength, 0};
  // Indexed directly by the code. Everything from 0x24 up has returned by now, so the index stays
  // inside the table; the zeros at 0x01 and 0x12 to 0x14 are never used, because those codes
  // return before the lookup.
  static constexpr uint8_t kShort[0x24] = {
      0, 0, 8, 2, 1, 2, 4, 4, 2, 8, 8, 4, 4, 2, 4, 4,  // 0x00 .. 0x0F
      8, 2, 0, 0, 0, 2, 2, 0, 0, 0, 6, 6, 0, 6, 0, 6,  // 0x10 .. 0x1F
      8, 4, 6, 2};                                     // 0x20 .. 0x23
  if (op == kClipRgn) return {Layout::Region, 0};
  if (op >= kBkPixPat && op <= kFillPixPat) return {Layout::Special, 0};
  return {Layout::Fixed, kShort[op]};
}

// A transfer mode of a picture as the painter knows it: the source modes
// and dithering; anything else copies.
int16_t PainterMode(uint16_t mode) {
  // The mode proper is in the low six bits and the dither bit is taken apart from it, so a mode
  // that falls back to srcCopy still keeps its dithering.
  int16_t base = int16_t(mode & 0x3F);
  int16_t dither = (mode & ditherCopy) ? ditherCopy : 0;
  if (base > notSrcBic && base != blendMode && base != transparentMode) base = srcCopy;
  return int16_t(base | dither);
}

// Repeats the top bits at the bottom so that the full range is reached: 31 gives 248 | 7 = 255, 16
// gives 128 | 4 = 132 and 0 stays 0.
uint8_t Expand5(unsigned v) { return uint8_t((v << 3) | (v >> 2)); }

}  // namespace

// Unpacks until exactly `n` bytes are written and leaves `src` behind the last byte used. A count
// below 128 copies count + 1 bytes, one above 128 repeats the next byte 257 - count times (254, 7
// gives 7, 7, 7), and 128 does nothing. False when the source runs out or a run would pass `n`;
// what was unpacked before that stays in `dst`.
bool UnpackBits(const uint8_t*& src, const uint8_t* end, uint8_t* dst, size_t n) {
  size_t out = 0;
  while (out < n) {
    if (src >= end) return false;
    uint8_t c = *src++;
    if (c < 128) {
      size_t count = size_t(c) + 1;
      if (size_t(end - src) < count || n - out < count) return false;
      std::memcpy(dst + out, src, count);
      src += count;
      out += count;
    } else if (c > 128) {
      size_t count = 257 - size_t(c);
      if (src >= end || n - out < count) return false;
      std::memset(dst + out, *src++, count);
      out += count;
    }
  }
  return true;
}

// Appends to `out` without clearing it. Runs of three or more become a count and a byte, and
// everything else goes out as literals: 5, 5, 5, 9 becomes 254, 5, 0, 9. A pair stays inside a
// literal, as splitting it off would save nothing.
void PackBits(const uint8_t* src, size_t n, std::vector<uint8_t>& out) {
  constexpr size_t kMostRun = 128;
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < kMostRun && src[i + run] == src[i]) ++run;
    // With a run of at most 128 the count byte lies between 129 and 254, so it never becomes 128,
    // which the unpacker treats as empty.
    if (run >= 3) {
      out.push_back(uint8_t(257 - run));
      out.push_back(src[i]);
      i += run;
      continue;
    }
    // Literal bytes up to the next run of three.
    const size_t start = i;
    while (i < n && i - start < kMostRun && !(i + 2 < n && src[i] == src[i + 1] && src[i] == src[i + 2])) ++i;
    // At least one byte was taken, since a run of three at `start` would have gone the other way;
    // the count byte therefore can't wrap below zero.
    out.push_back(uint8_t(i - start - 1));
    out.insert(out.end(), src + start, src + i);
  }
}

namespace {

// The picture writer's byte sink, big-endian as pictures are.
struct PictOut {
  std::vector<uint8_t> b;
  // Only the low 16 bits are written, so a negative coordinate goes out in two's complement and
  // ReadRect gets it back through int16_t.
  void U16(unsigned v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  // 16.16 fixed point: 72.0 is written as 72 * 65536 = 0x00480000.
  void Fixed(double v) { U32(uint32_t(int32_t(Maths::LRound(v * kFixedOne)))); }
  void RectOf(int top, int left, int bottom, int right) {
    U16(unsigned(top)), U16(unsigned(left)), U16(unsigned(bottom)), U16(unsigned(right));
  }
};

constexpr uint16_t kPicVersion2 = 0x02FF;
constexpr uint32_t kNoBaseAddress = 0xFF;
constexpr uint16_t kPackComponents = 4;  // each row as planes of red, green and blue, packed
constexpr uint16_t kRGBDirect = 16;
constexpr uint16_t kDirectComponents = 3, kComponentBits = 8, kDirectBits = 32;

}  // namespace

// Gives an empty vector for an image without pixels or one too large to store. The resolutions are
// divisors and must be above zero. The width limit matters because the row bytes, four times the
// width, share their word with the flag bits.
std::vector<uint8_t> PictureOfImage(const Image& image, double hres, double vres) {
  const int w = image.width(), h = image.height();
  if (w <= 0 || h <= 0 || w > kMostDirectWidth || size_t(w) * size_t(h) > Picture::kMaxPixels) return {};
  PictOut o;
  // The frame is in units of 1/72 inch, whereas the header's source rectangle below is in pixels:
  // 300 pixels at 150 per inch make a frame 144 wide. A tiny image still gets a frame of one unit,
  // as Run refuses an empty one.
  const int frameW = std::max(1, int(Maths::LRound(w * 72.0 / hres)));
  const int frameH = std::max(1, int(Maths::LRound(h * 72.0 / vres)));
  o.U16(0);  // the size word, too small for most such pictures
  o.RectOf(0, 0, frameH, frameW);
  o.U16(kVersionOp), o.U16(kPicVersion2);
  // The kind word, a reserved word, two resolutions, the source rectangle and a reserved long make
  // the 24 bytes that Header expects.
  o.U16(kHeaderOp), o.U16(uint16_t(kExtendedHeader)), o.U16(0);
  o.Fixed(hres), o.Fixed(vres);
  o.RectOf(0, 0, h, w);
  o.U32(0);
  o.U16(kDirectBitsRect);
  o.U32(kNoBaseAddress);
  const unsigned rowBytes = unsigned(w) * 4;
  o.U16(kPixMapFlag | rowBytes);
  o.RectOf(0, 0, h, w);
  // From here to the three longs below, the fields add up to the 36 bytes of kPixMapFields; the
  // reader steps over them as one block, so a field can't be added or dropped alone.
  o.U16(0), o.U16(kPackComponents), o.U32(0);  // version, packing, packed size
  o.Fixed(hres), o.Fixed(vres);
  o.U16(kRGBDirect), o.U16(kDirectBits), o.U16(kDirectComponents), o.U16(kComponentBits);
  o.U32(0), o.U32(0), o.U32(0);  // plane bytes, colour table, reserved
  o.RectOf(0, 0, h, w);          // source
  o.RectOf(0, 0, h, w);          // destination
  o.U16(srcCopy);
  std::vector<uint8_t> planes(size_t(w) * kDirectComponents), packed;
  for (int y = 0; y < h; ++y) {
    // Row bytes are 4 * w, so only an image one pixel wide comes here. ReadPixels makes the same
    // test and takes such a row as unpacked.
    if (rowBytes < unsigned(kPackedRowsFrom)) {
      // So narrow a row is stored as it is, a pad byte before each pixel.
      for (int x = 0; x < w; ++x) {
        const Colour c = image.Get(x, y);
        o.b.insert(o.b.end(), {0, RedOf(c), GreenOf(c), BlueOf(c)});
      }
      continue;
    }
    // The row is split by component, which makes longer runs of equal bytes: pixels (1,2,3) and
    // (4,5,6) become 1, 4, 2, 5, 3, 6.
    for (int x = 0; x < w; ++x) {
      const Colour c = image.Get(x, y);
      planes[size_t(x)] = RedOf(c);
      planes[size_t(w + x)] = GreenOf(c);
      planes[size_t(2 * w + x)] = BlueOf(c);
    }
    packed.clear();
    PackBits(planes.data(), planes.size(), packed);
    // The choice goes by the row bytes and not by the packed size, just as ReadRow is told by its
    // caller: 62 pixels make 248 row bytes and a one-byte count, 63 make 252 and a word.
    if (rowBytes >= unsigned(kByteCountWordFrom))
      o.U16(unsigned(packed.size()));
    else
      o.b.push_back(uint8_t(packed.size()));
    o.b.insert(o.b.end(), packed.begin(), packed.end());
  }
  // Operations of version 2 start at even offsets, and packed rows can end on an odd one; Run
  // skips this byte before it reads the end operation.
  if (o.b.size() % 2) o.b.push_back(0);
  o.U16(kEndPic);
  return o.b;
}

// The cursor over a picture's bytes: every read is checked against the end.
class Picture::Reader {
 public:
  // The bytes, the picture and the error string are held by pointer or reference and must outlive
  // the reader. `start_` is kept because the alignment of version 2 operations is counted from the
  // first byte.
  Reader(const uint8_t* data, size_t size, Picture& pic, std::string& error)
      : start_(data), p_(data), end_(data + size), pic_(pic), error_(error) {}

  bool Run();

 private:
  // Keeps the first reason and ignores later ones, so the error nearest the damage survives while
  // the callers unwind. The constant false lets a caller fail in one statement.
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  // Compares the count with what is left instead of moving the pointer first, so a huge length
  // from the file can't carry the pointer past the end.
  bool Need(size_t n) {
    if (size_t(end_ - p_) >= n) return true;
    return Fail("the picture ends inside an operation");
  }
  // This and the other plain reads (U16, U32, ReadRect, ReadPoint) don't look at the end
  // themselves. The caller must have asked Need for all the bytes beforehand.
  uint8_t U8() { return *p_++; }
  uint16_t U16() {
    uint16_t v = uint16_t(p_[0] << 8 | p_[1]);
    p_ += 2;
    return v;
  }
  uint32_t U32() {
    uint32_t v = uint32_t(p_[0]) << 24 | uint32_t(p_[1]) << 16 | uint32_t(p_[2]) << 8 | p_[3];
    p_ += 4;
    return v;
  }
  Rect ReadRect() {  // top, left, bottom, right
    Rect r;
    r.top = int16_t(U16());
    r.left = int16_t(U16());
    r.bottom = int16_t(U16());
    r.right = int16_t(U16());
    return r;
  }
  bool Skip(size_t n) {
    if (!Need(n)) return false;
    p_ += n;
    return true;
  }
  // A region or polygon: a size word counting itself, then a bounding box.
  bool ReadShape(Rect* bounds) {
    if (!Need(2)) return false;
    uint16_t size = U16();
    // Ten is the size word's own two bytes plus the eight of the box. A smaller size would make
    // size - 2 too short for the ReadRect below.
    if (size < 10) return Fail("a region or polygon is shorter than its header");
    if (!Need(size - 2u)) return false;
    const uint8_t* after = p_ + (size - 2);
    Rect r = ReadRect();
    if (bounds) *bounds = r;
    p_ = after;
    return true;
  }
  bool SkipOp(uint16_t op);
  // Settings and drawing operations; `done` tells whether `op` was one.
  bool Drawing(uint16_t op, bool& done);
  bool ShapeOp(uint16_t op);
  bool TextOp(uint16_t op);
  bool ReadPolygon(std::vector<Point>& points);
  bool ReadRegion(Region& region);
  Point ReadPoint() {
    Point pt;
    pt.v = int16_t(U16());
    pt.h = int16_t(U16());
    return pt;
  }
  bool ReadPattern(Pattern& pat) {
    if (!Need(8)) return false;
    std::memcpy(pat.rows, p_, 8);
    p_ += 8;
    return true;
  }
  // Components are 16 bits wide and their high byte is kept, so 0x8000 becomes 0x80.
  bool ReadRGB(Colour& c) {
    if (!Need(6)) return false;
    uint8_t r = uint8_t(U16() >> 8), g = uint8_t(U16() >> 8), b = uint8_t(U16() >> 8);
    c = MakeColour(r, g, b);
    return true;
  }
  // A number that is not in the table leaves the colour as it was; the four bytes are used up all
  // the same.
  bool ReadOldColour(Colour& c) {
    if (!Need(4)) return false;
    uint32_t number = U32();
    for (const OldColour& o : kOldColours)
      if (o.number == number) c = o.colour;
    return true;
  }
  // The whole drawing state is copied into the operation, so Draw can replay each one on its own
  // and later settings don't reach back to it.
  Picture::Op NewOp(Kind kind) const {
    Picture::Op o;
    o.kind = kind;
    o.pen = pen_;
    return o;
  }
  bool Header();
  bool Bits(uint16_t op);
  bool PixPat(Pattern* pat = nullptr);
  struct PixMapFields {
    uint16_t packType = 0;
    uint16_t pixelSize = 1;
    uint16_t cmpCount = 1;
  };
  bool ReadPixMapFields(PixMapFields& f) {
    if (!Need(kPixMapFields)) return false;
    const uint8_t* after = p_ + kPixMapFields;
    p_ += 2;  // version
    f.packType = U16();
    p_ += 12;  // packed size, resolutions
    p_ += 2;   // pixel type
    f.pixelSize = U16();
    f.cmpCount = U16();
    p_ = after;
    return true;
  }
  bool ReadColourTable(std::vector<Colour>& palette);
  bool ReadPixels(int width, int height, size_t rowBytes, bool packed, bool isPixMap,
                  const PixMapFields& f, const std::vector<Colour>& palette, Image& out);
  bool ReadRow(size_t bytes, bool packed, int unit, bool wordCount, std::vector<uint8_t>& row);

  const uint8_t* start_;
  const uint8_t* p_;
  const uint8_t* end_;
  Picture& pic_;
  std::string& error_;
  int version_ = 1;
  // The drawing state as the operations so far left it.
  Pen pen_;
  // `pnLoc_` is the end of the last line and `txLoc_` the start of the last text; the short forms
  // of both operations are relative to them. `ovSize_` is the corner size for round rectangles.
  Point pnLoc_, txLoc_, ovSize_;
  // One rectangle serves rectangles, round rectangles, ovals and arcs, so a "same" oval takes the
  // box of whichever of the four came last.
  Rect lastRect_;
  std::vector<Point> lastPoly_;
  Region lastRegion_;
  std::map<int16_t, std::string> fontNames_;
};

// Succeeds only on reaching the end operation; a picture that stops earlier fails in Need. The
// version found first decides the width of operation codes and their alignment.
bool Picture::Reader::Run() {
  // The size word (too small for large pictures, so not trusted) and the
  // frame.
  if (!Need(10)) return Fail("the file is too short for a picture");
  p_ += 2;
  pic_.info_.frame = ReadRect();
  pic_.info_.sourceRect = pic_.info_.frame;
  if (EmptyRect(pic_.info_.frame)) return Fail("the picture's frame is empty");
  const size_t left = size_t(end_ - p_);
  // Version 1 writes the operation and its number as the bytes 11 01, version 2 as the words 0011
  // 02FF, in hexadecimal.
  if (left >= 2 && p_[0] == kVersionOp && p_[1] == 1) {
    p_ += 2;
    version_ = 1;
  } else if (left >= 4 && p_[0] == 0 && p_[1] == kVersionOp && p_[2] == 0x02 && p_[3] == 0xFF) {
    p_ += 4;
    version_ = 2;
  } else {
    return Fail("the picture has no version operation");
  }
  pic_.info_.version = version_;
  for (;;) {
    // Data of odd length is followed by a pad byte in version 2. A DHText with three characters
    // takes 2 + 1 + 1 + 3 = 7 bytes, so the next code starts one byte later.
    if (version_ == 2 && (p_ - start_) % 2 != 0 && !Skip(1)) return false;
    if (!Need(version_ == 2 ? 2 : 1)) return false;
    uint16_t op = version_ == 2 ? U16() : U8();
    if (op == kEndPic) return true;
    if (op == kHeaderOp) {
      if (!Header()) return false;
    } else if (op == kBitsRect || op == kBitsRgn || op == kPackBitsRect || op == kPackBitsRgn ||
               (version_ == 2 && (op == kDirectBitsRect || op == kDirectBitsRgn))) {
      if (!Bits(op)) return false;
    } else {
      // When Drawing leaves `done` false it has read nothing, so SkipOp still finds the cursor at
      // the start of the operation's data.
      bool done = false;
      if (!Drawing(op, done)) return false;
      if (!done && !SkipOp(op)) return false;
    }
  }
}

// `done` is true from the start, so a case that runs out of data returns false with `done` set; it
// is cleared only for codes that are left to SkipOp.
bool Picture::Reader::Drawing(uint16_t op, bool& done) {
  done = true;
  switch (op) {
    case kClipRgn: {
      Region clip;
      if (!ReadRegion(clip)) return false;
      // The clip is kept as its bounding box in picture coordinates. Draw maps it and intersects
      // it with the caller's clip, so a picture can't draw outside what the caller allowed.
      pen_.clipped = true;
      pen_.clip = clip.Bounds();
      return true;
    }
    case kBkPat: return ReadPattern(pen_.back);
    case kPnPat: return ReadPattern(pen_.pat);
    case kFillPat: return ReadPattern(pen_.fill);
    case kBkPixPat: return PixPat(&pen_.back);
    case kPnPixPat: return PixPat(&pen_.pat);
    case kFillPixPat: return PixPat(&pen_.fill);
    case kTxFont:
      if (!Need(2)) return false;
      pen_.font = int16_t(U16());
      // A picture's font number may mean another font here, so a name given earlier for that
      // number is looked up and its local number used. If the name is unknown (0), the picture's
      // own number stands. The name operation must come before this one to have an effect.
      if (auto it = fontNames_.find(pen_.font); it != fontNames_.end()) {
        int16_t number = GetFNum(it->second);
        if (number != 0) pen_.font = number;
      }
      return true;
    case kTxFace:
      if (!Need(1)) return false;
      pen_.face = U8();
      return true;
    case kTxMode:
      if (!Need(2)) return false;
      pen_.textMode = PainterMode(U16());
      return true;
    case kTxSize:
      if (!Need(2)) return false;
      pen_.textSize = int16_t(U16());
      return true;
    case kPnSize:
      if (!Need(4)) return false;
      pen_.size = ReadPoint();
      return true;
    case kPnMode: {
      if (!Need(2)) return false;
      // The dither and other high bits are dropped, and bit 3, which separates pattern from source
      // modes, is forced on: 1 and 9 both become patCopy + 1.
      uint16_t mode = U16() & 0x3F;
      // Pattern modes; a source mode stands for the pattern mode of its number.
      pen_.mode = int16_t(patCopy + (mode & 7));
      return true;
    }
    case kOvSize:
      if (!Need(4)) return false;
      ovSize_ = ReadPoint();
      return true;
    case kFgColor: return ReadOldColour(pen_.fore);
    case kBkColor: return ReadOldColour(pen_.backColour);
    case kRGBFgCol: return ReadRGB(pen_.fore);
    case kRGBBkCol: return ReadRGB(pen_.backColour);
    case kFontName: {
      if (!Need(2)) return false;
      const size_t length = U16();
      if (!Need(length)) return false;
      const uint8_t* after = p_ + length;
      // The data holds a two-byte number, a length byte and the name. The name is cut to what the
      // data has room for, so a wrong length byte can't read into the next operation.
      if (length >= 3) {
        int16_t id = int16_t(U16());
        size_t n = std::min<size_t>(U8(), length - 3);
        fontNames_[id] = std::string(reinterpret_cast<const char*>(p_), n);
      }
      p_ = after;
      return true;
    }
    case kLine:
    case kLineFrom:
    case kShortLine:
    case kShortLineFrom: {
      const bool from = op == kLineFrom || op == kShortLineFrom;
      const bool shortLine = op == kShortLine || op == kShortLineFrom;
      // Asks for the whole operation at once, from 2 bytes for kShortLineFrom to 8 for kLine, so
      // the reads below need no checks of their own.
      if (!Need((from ? 0 : 4) + (shortLine ? 2 : 4))) return false;
      Op o = NewOp(Kind::Line);
      o.from = from ? pnLoc_ : ReadPoint();
      if (shortLine) {
        // The two steps are signed bytes with the horizontal one first, unlike a point, which has
        // its vertical coordinate first.
        int dh = int8_t(U8()), dv = int8_t(U8());
        o.to.h = int16_t(o.from.h + dh);
        o.to.v = int16_t(o.from.v + dv);
      } else {
        o.to = ReadPoint();
      }
      // The next "from" line starts here, so a chain of them draws a connected path.
      pnLoc_ = o.to;
      pic_.ops_.push_back(std::move(o));
      return true;
    }
    case kLongText:
    case kDHText:
    case kDVText:
    case kDHDVText:
      return TextOp(op);
    default:
      break;
  }
  // The three reserved verbs, 5 to 7, are not drawn; SkipOp passes over them with the length of
  // their group.
  if (op >= kFirstShape && op <= kLastShape && (op & 0x07) < kShapeVerbs) return ShapeOp(op);
  done = false;
  return true;
}

// The short forms move on from the start of the last text, not from its end, by unsigned steps of
// 0 to 255. After text at h 10, v 20, a DHText with step 5 is drawn at h 15, v 20.
bool Picture::Reader::TextOp(uint16_t op) {
  if (op == kLongText) {
    if (!Need(4)) return false;
    txLoc_ = ReadPoint();
  } else {
    const size_t bytes = op == kDHDVText ? 2 : 1;
    if (!Need(bytes)) return false;
    if (op != kDVText) txLoc_.h = int16_t(txLoc_.h + U8());
    if (op != kDHText) txLoc_.v = int16_t(txLoc_.v + U8());
  }
  if (!Need(1)) return false;
  const size_t count = U8();
  if (!Need(count)) return false;
  Op o = NewOp(Kind::Text);
  o.from = txLoc_;
  o.text.assign(reinterpret_cast<const char*>(p_), count);
  p_ += count;
  pic_.ops_.push_back(std::move(o));
  return true;
}

// Takes the code apart: 0x59 is group 0x50 (oval), has the flag 0x08 (same box as before) and verb
// 1 (paint). The amounts read here must agree with DataLength, which describes the same groups for
// skipping.
bool Picture::Reader::ShapeOp(uint16_t op) {
  Op o = NewOp(Kind::Shape);
  o.verb = Verb(op & 0x07);
  const bool same = (op & kSameShapeFlag) != 0;
  const uint16_t group = uint16_t(op & 0xF0);
  switch (group) {
    case 0x30: o.shape = Shape::Rect; break;
    case 0x40: o.shape = Shape::RoundRect; break;
    case 0x50: o.shape = Shape::Oval; break;
    case 0x60: o.shape = Shape::Arc; break;
    case 0x70: o.shape = Shape::Polygon; break;
    default: o.shape = Shape::Region; break;
  }
  if (o.shape == Shape::Polygon) {
    if (!same && !ReadPolygon(lastPoly_)) return false;
    o.points = lastPoly_;
  } else if (o.shape == Shape::Region) {
    if (!same && !ReadRegion(lastRegion_)) return false;
    o.region = lastRegion_;
  } else {
    if (!same) {
      if (!Need(8)) return false;
      lastRect_ = ReadRect();
    }
    o.rect = lastRect_;
    o.ovalSize = ovSize_;
    // The angles follow even when the box is the last one, so a "same" arc still has four bytes of
    // data.
    if (o.shape == Shape::Arc) {
      if (!Need(4)) return false;
      o.startAngle = int16_t(U16());
      o.arcAngle = int16_t(U16());
    }
  }
  pic_.ops_.push_back(std::move(o));
  return true;
}

// The size counts itself and the box, which leaves (size - 10) / 4 points: a size of 26 gives
// four. Bytes that make no whole point are stepped over.
bool Picture::Reader::ReadPolygon(std::vector<Point>& points) {
  if (!Need(2)) return false;
  const uint16_t size = U16();
  if (size < 10) return Fail("a polygon is shorter than its header");
  if (!Need(size - 2u)) return false;
  p_ += 8;  // the bounding box
  points.clear();
  for (size_t n = (size - 10u) / 4; n > 0; --n) points.push_back(ReadPoint());
  p_ += (size - 10u) % 4;
  return true;
}

// A region: its size and bounding box, then (when larger than a rectangle)
// rows of inversion points: each row gives its top and the places, in
// pairs, where the region changes from the rows above, up to 0x7FFF; the
// rows end with 0x7FFF.
bool Picture::Reader::ReadRegion(Region& region) {
  // `inversions` is the current row's set of edges, and each place read toggles one. With row 0:
  // 10, 30; row 5: 20, 40; row 8: 10, 20, 30, 40, the first row gives 10..30 for 0 to 5. The
  // toggles then leave 10, 20, 30, 40, so 10..20 and 30..40 hold from 5 to 8, where the set
  // becomes empty.
  if (!Need(2)) return false;
  const uint16_t size = U16();
  if (size < 10) return Fail("a region is shorter than its header");
  if (!Need(size - 2u)) return false;
  const uint8_t* end = p_ + (size - 2);
  const Rect bounds = ReadRect();
  if (size == 10) {
    region = Region(bounds);
    return true;
  }
  auto damaged = [&] { return Fail("a region's rows are damaged"); };
  std::vector<int> inversions;  // sorted: the row so far has the spans between pairs
  region = Region();
  int top = 0;
  bool haveRow = false;
  // A row's spans can be added only when the next row's top is known, so this runs before the new
  // places change the set.
  auto addRows = [&](int bottom) {
    if (!haveRow || bottom <= top) return;
    for (size_t i = 0; i + 1 < inversions.size(); i += 2)
      region = region.Union(Region::Box(inversions[i], top, inversions[i + 1], bottom));
  };
  for (;;) {
    // Checked against the region's own end instead of the picture's, so a missing end mark can't
    // make the loop read the operations that follow.
    if (end - p_ < 2) return damaged();
    const int v = int16_t(U16());
    if (v == kEndOfRegionData) break;
    if (haveRow && v < top) return damaged();
    addRows(v);
    for (;;) {
      if (end - p_ < 2) return damaged();
      const int h = int16_t(U16());
      if (h == kEndOfRegionData) break;
      auto at = std::lower_bound(inversions.begin(), inversions.end(), h);
      if (at != inversions.end() && *at == h)
        inversions.erase(at);
      else
        inversions.insert(at, h);
    }
    top = v;
    haveRow = true;
  }
  // Also steps over bytes left between the end mark and the stated size.
  p_ = end;
  return true;
}

// The extended header: the source rectangle and its resolution.
bool Picture::Reader::Header() {
  // Whatever the kind, 24 bytes are used up. Without the extended kind the source rectangle stays
  // the frame, as Run set it.
  if (!Need(24)) return false;
  const uint8_t* after = p_ + 24;
  int16_t kind = int16_t(U16());
  if (kind == kExtendedHeader) {
    p_ += 2;
    double h = int32_t(U32()) / kFixedOne, v = int32_t(U32()) / kFixedOne;
    Rect src = ReadRect();
    // Written as !(h > 0) to refuse zero and negative resolutions. The source rectangle mustn't be
    // empty because Mapping divides by its width and height.
    if (!(h > 0) || !(v > 0) || EmptyRect(src)) return Fail("the picture's header is damaged");
    pic_.info_.hRes = h;
    pic_.info_.vRes = v;
    pic_.info_.sourceRect = src;
  }
  p_ = after;
  return true;
}

bool Picture::Reader::SkipOp(uint16_t op) {
  if (op == kNop) return true;
  if (op == kVersionOp) return Skip(version_ == 2 ? 2 : 1);
  Length len = DataLength(op);
  switch (len.layout) {
    case Layout::Fixed:
      return Skip(len.bytes);
    case Layout::Region:
    case Layout::Polygon:
      return ReadShape(nullptr);
    case Layout::WordLength:
      // A long comment has a kind word before its length.
      if (op == kLongComment && !Skip(2)) return false;
      // && fixes the order: the length is read only after Need has found its bytes, and Skip then
      // checks the length itself.
      return Need(2) && Skip(U16());
    case Layout::LongLength:
      return Need(4) && Skip(U32());
    case Layout::Text:
      return Skip(len.bytes) && Need(1) && Skip(U8());
    case Layout::Special:
      if (op >= kBkPixPat && op <= kFillPixPat) return PixPat(nullptr);
      // Direct pixels in a version 1 picture arrive here, because Run reads those operations only
      // in version 2.
      return Fail("operation " + std::to_string(op) + " cannot be read in this picture");
  }
  return false;
}

bool Picture::Reader::ReadColourTable(std::vector<Colour>& palette) {
  if (!Need(8)) return false;
  p_ += 4;  // seed
  uint16_t flags = U16();
  // The field is the number of entries less one, so 1 means two entries and -1 an empty table.
  int16_t size = int16_t(U16());
  if (size < -1 || size > 255) return Fail("the picture's colour table is damaged");
  size_t count = size_t(size + 1);
  if (!Need(count * 8)) return false;
  // Filled to 256 entries however few the table has, so an index of up to eight bits always finds
  // a colour, black where none was given.
  palette.assign(256, kBlack);
  for (size_t i = 0; i < count; ++i) {
    uint16_t value = U16();
    uint8_t r = uint8_t(U16() >> 8), g = uint8_t(U16() >> 8), b = uint8_t(U16() >> 8);
    // A device table goes by position and leaves the value field unused; otherwise the value is
    // the index, and entries above 255 are dropped.
    size_t index = (flags & kDeviceColourTable) ? i : value;
    if (index < palette.size()) palette[index] = MakeColour(r, g, b);
  }
  return true;
}

// One row of pixel data: `bytes` bytes as stored, or unpacked from a
// packed row whose length comes first, in a word when the pixel map's
// rows are wide (`wordCount`, decided by its row bytes, not by what a row
// of planes unpacks to). `unit` is 2 for rows packed in 16-bit words.
bool Picture::Reader::ReadRow(size_t bytes, bool packed, int unit, bool wordCount, std::vector<uint8_t>& row) {
  row.assign(bytes, 0);
  if (!packed) {
    if (!Need(bytes)) return false;
    std::memcpy(row.data(), p_, bytes);
    p_ += bytes;
    return true;
  }
  size_t count;
  if (wordCount) {
    if (!Need(2)) return false;
    count = U16();
  } else {
    if (!Need(1)) return false;
    count = U8();
  }
  if (!Need(count)) return false;
  const uint8_t* src = p_;
  const uint8_t* end = p_ + count;
  // The cursor moves to the row's stated end before unpacking, so a damaged row can't shift the
  // rows after it.
  p_ = end;
  if (unit == 1) {
    UnpackBits(src, end, row.data(), bytes);  // a short row stays white
    return true;
  }
  // Runs of 16-bit words.
  size_t out = 0;
  // Works like UnpackBits but counts in words: 254, 0x12, 0x34 gives 0x1234 three times. A run
  // that doesn't fit ends the row early, and the rest keeps the zeros from the assign above.
  while (src < end && out < bytes) {
    uint8_t c = *src++;
    if (c < 128) {
      size_t n = (size_t(c) + 1) * 2;
      if (size_t(end - src) < n || bytes - out < n) break;
      std::memcpy(row.data() + out, src, n);
      src += n, out += n;
    } else if (c > 128) {
      size_t n = 257 - size_t(c);
      if (end - src < 2 || bytes - out < n * 2) break;
      for (size_t k = 0; k < n; ++k) row[out++] = src[0], row[out++] = src[1];
      src += 2;
    }
  }
  return true;
}

// First settles how a row is stored (bytes after unpacking, packing unit, pixels or planes), then
// reads and converts row by row. One-bit data gives a one-bit image, all other depths a 32-bit
// one. `palette` is used only for depths 2, 4 and 8.
bool Picture::Reader::ReadPixels(int width, int height, size_t rowBytes, bool packed, bool isPixMap,
                                 const PixMapFields& f, const std::vector<Colour>& palette,
                                 Image& out) {
  const int depth = isPixMap ? f.pixelSize : 1;
  bool direct = depth == 16 || depth == 32;
  if (!(depth == 1 || depth == 2 || depth == 4 || depth == 8 || direct))
    return Fail("pixels of " + std::to_string(depth) + " bits are not supported");
  if (direct && f.cmpCount != 3 && f.cmpCount != 4)
    return Fail("direct pixels of " + std::to_string(f.cmpCount) + " components are not supported");
  if (rowBytes * 8 < size_t(width) * size_t(depth) &&
      !(depth == 32 && f.packType == 2 && rowBytes * 8 >= size_t(width) * 24))
    return Fail("the picture's rows are shorter than its bounds");
  // How a row is stored.
  int unit = 1;
  // The size of a row once unpacked. The width of the packed count still goes by `rowBytes`, so
  // the two must be kept apart.
  size_t stored = rowBytes;
  bool planes = false;
  if (direct && rowBytes >= size_t(kPackedRowsFrom)) {
    // Packing 0 means the default of the depth: words for 16 bits, component planes for 32.
    uint16_t packType = f.packType == 0 ? (depth == 16 ? 3 : 4) : f.packType;
    if (packType == 1) {
      packed = false;
    } else if (packType == 2 && depth == 32) {
      packed = false;
      // This form leaves out the pad byte, so a pixel takes three bytes and not the four that row
      // bytes usually allow for.
      stored = size_t(width) * 3;
    } else if (packType == 3 && depth == 16) {
      packed = true, unit = 2;
    } else if (packType == 4 && depth == 32) {
      packed = true, planes = true;
      stored = size_t(width) * f.cmpCount;
    } else {
      return Fail("pixels packed with method " + std::to_string(packType) + " are not supported");
    }
  } else if (rowBytes < size_t(kPackedRowsFrom)) {
    packed = false;
  }
  out = Image(width, height, depth == 1 ? 1 : 32);
  std::vector<uint8_t> row;
  for (int y = 0; y < height; ++y) {
    if (!ReadRow(stored, packed, unit, rowBytes >= size_t(kByteCountWordFrom), row)) return false;
    if (depth == 1) {
      std::memcpy(out.Row(y), row.data(), size_t(width + 7) / 8);
      // Clears the bits to the right of the last pixel: for a width of 11, 11 % 8 is 3 and 0xFF00
      // >> 3 has the low byte 0xE0, which keeps three bits.
      if (width % 8) out.Row(y)[width / 8] &= uint8_t(0xFF00 >> (width % 8));
      continue;
    }
    Colour* dst = out.Row32(y);
    for (int x = 0; x < width; ++x) {
      if (depth == 16) {
        // Five bits for each component below an unused top bit: 0x7C00 has red 31 and so becomes
        // pure red, 255, 0, 0.
        unsigned v = unsigned(row[size_t(x) * 2]) << 8 | row[size_t(x) * 2 + 1];
        dst[x] = MakeColour(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
      } else if (depth == 32) {
        const size_t x3 = size_t(x), w = size_t(width);
        if (planes) {
          size_t skip = f.cmpCount == 4 ? w : 0;  // the alpha plane comes first
          dst[x] = MakeColour(row[skip + x3], row[skip + w + x3], row[skip + 2 * w + x3]);
        } else if (stored == w * 3) {
          dst[x] = MakeColour(row[x3 * 3], row[x3 * 3 + 1], row[x3 * 3 + 2]);
        } else {
          dst[x] = MakeColour(row[x3 * 4 + 1], row[x3 * 4 + 2], row[x3 * 4 + 3]);
        }
      } else {
        // Pixels are packed from the high bits down. At depth 4, pixel 3 starts at bit 12, in byte
        // 1 with a shift of 8 - 4 - 4 = 0, which is the low half of that byte.
        size_t bit = size_t(x) * size_t(depth);
        unsigned index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        // A direct operation reads no colour table, so if its pixel map states an indexed depth,
        // the palette is empty and the pixels are black.
        dst[x] = palette.empty() ? kBlack : palette[index];
      }
    }
  }
  return true;
}

// The parts must be read in file order: base address (direct only), row bytes and bounds, pixel
// map fields, colour table, the two rectangles and the mode, mask region, pixels. Skipping one
// would shift everything after it.
bool Picture::Reader::Bits(uint16_t op) {
  const bool direct = op == kDirectBitsRect || op == kDirectBitsRgn;
  const bool region = op == kBitsRgn || op == kPackBitsRgn || op == kDirectBitsRgn;
  const bool packed = op != kBitsRect && op != kBitsRgn;
  if (direct && !Skip(4)) return false;  // the base address
  if (!Need(10)) return false;
  uint16_t rowWord = U16();
  bool isPixMap = direct || (rowWord & kPixMapFlag) != 0;
  size_t rowBytes = rowWord & kRowBytesMask;
  Rect bounds = ReadRect();
  PixMapFields f;
  std::vector<Colour> palette;
  if (isPixMap) {
    if (version_ != 2) return Fail("a pixel map in a picture of the first version");
    if (!ReadPixMapFields(f)) return false;
    if (!direct && !ReadColourTable(palette)) return false;
  }
  if (!Need(18)) return false;
  Op o;
  o.src = ReadRect();
  o.dst = ReadRect();
  o.mode = PainterMode(U16());
  if (region) {
    if (!ReadShape(&o.mask)) return false;
    o.masked = true;
  }
  const int width = RectWidth(bounds), height = RectHeight(bounds);
  if (width <= 0 || height <= 0) return true;  // nothing stored, nothing drawn
  if (width > Image::kMaxSide || height > Image::kMaxSide || size_t(width) * size_t(height) > kMaxPixels)
    return Fail("an image of the picture is too large (" + std::to_string(width) + " by " +
                std::to_string(height) + " pixels)");
  if (!ReadPixels(width, height, rowBytes, packed, isPixMap, f, palette, o.image)) return false;
  // The source rectangle in the image's own pixels.
  Rect inBounds;
  // Tested only after the pixels were read, since the cursor has to pass them even when nothing
  // will be drawn.
  if (!SectRect(o.src, bounds, inBounds) || EmptyRect(o.dst)) return true;
  o.pen = pen_;
  // Keep the destination in step with a source cut to the bounds.
  auto scale = [](int a, int from, int fromLen, int to, int toLen) {
    return to + int(Maths::LRound(double(a - from) * toLen / fromLen));
  };
  // With a source of 0..100, bounds starting at 20 and a destination of 0..50, the left edge moves
  // to 20 * 50 / 100 = 10, so the pixels that exist keep their place and scale.
  Rect dst = MakeRect(scale(inBounds.left, o.src.left, RectWidth(o.src), o.dst.left, RectWidth(o.dst)),
                      scale(inBounds.top, o.src.top, RectHeight(o.src), o.dst.top, RectHeight(o.dst)),
                      scale(inBounds.right, o.src.left, RectWidth(o.src), o.dst.left, RectWidth(o.dst)),
                      scale(inBounds.bottom, o.src.top, RectHeight(o.src), o.dst.top, RectHeight(o.dst)));
  // From the coordinates of the bounds to those of the image, whose first pixel is at 0, 0.
  o.src = OffsetRect(inBounds, -bounds.left, -bounds.top);
  o.dst = dst;
  pic_.ops_.push_back(std::move(o));
  return true;
}

// A pixel pattern: skipped, but its pixel map must be read to find its end.
bool Picture::Reader::PixPat(Pattern* pat) {
  if (!Need(10)) return false;
  uint16_t type = U16();
  // The one-bit pattern stored ahead of the coloured one is what the pen gets; the colours are not
  // kept.
  if (pat) std::memcpy(pat->rows, p_, 8);  // the one-bit pattern
  p_ += 8;
  if (type == 2) return Skip(6);  // an RGB colour
  if (type != 1) return Fail("a pixel pattern of unknown type " + std::to_string(type));
  if (!Need(10)) return false;
  size_t rowBytes = U16() & kRowBytesMask;
  Rect bounds = ReadRect();
  PixMapFields f;
  std::vector<Colour> palette;
  if (!ReadPixMapFields(f) || !ReadColourTable(palette)) return false;
  int width = RectWidth(bounds), height = RectHeight(bounds);
  if (width <= 0 || height <= 0) return true;
  if (size_t(width) * size_t(height) > kMaxPixels) return Fail("a pixel pattern is too large");
  Image ignored;
  // Run only to move the cursor past the rows. `packed` is passed as true, and ReadPixels turns it
  // off itself for rows under eight bytes.
  return ReadPixels(width, height, rowBytes, true, true, f, palette, ignored);
}

// Starts from an empty picture each time. On failure the operations are dropped, so half a picture
// is never drawn, but the info keeps what had been read by then.
bool Picture::Read(const uint8_t* data, size_t size, std::string& error) {
  info_ = PictInfo{};
  ops_.clear();
  error.clear();
  Reader r(data, size, *this, error);
  if (r.Run()) return true;
  ops_.clear();
  return false;
}

size_t Picture::Images() const {
  size_t n = 0;
  for (const Op& o : ops_) n += o.kind == Kind::Image ? 1 : 0;
  return n;
}

namespace {

// A coordinate as a whole number, kept far inside the range of int.
constexpr double kFarOut = 1e9;
// Clamped while still a double, because converting a value outside int's range is undefined.
int Whole(double v) { return int(std::clamp(v, -kFarOut, kFarOut)); }

// Maps picture coordinates onto the destination rectangle.
struct Mapping {
  Rect from, to;
  double sx, sy;
  // `f` must have a width and height above zero, as both are divisors.
  Mapping(const Rect& f, const Rect& t)
      : from(f), to(t), sx(double(RectWidth(t)) / RectWidth(f)), sy(double(RectHeight(t)) / RectHeight(f)) {}
  double X(double x) const { return to.left + (x - from.left) * sx; }
  double Y(double y) const { return to.top + (y - from.top) * sy; }
  int H(int x) const { return Whole(Maths::Round(X(x))); }
  int V(int y) const { return Whole(Maths::Round(Y(y))); }
  // Edges are mapped and rounded, not sizes, so rectangles that touch in the picture still touch
  // when scaled. From 0..200 to 10..110, x = 50 becomes 10 + 50 * 0.5 = 35.
  Rect Map(const Rect& r) const { return MakeRect(H(r.left), V(r.top), H(r.right), V(r.bottom)); }
  // A length in picture units as pixels: at least one when it was.
  int Width(int w) const { return w <= 0 ? 0 : std::max(1, Whole(Maths::Round(w * sx))); }
  int Height(int h) const { return h <= 0 ? 0 : std::max(1, Whole(Maths::Round(h * sy))); }
};

// A rectangle with corners rounded by quarter ovals of ow by oh pixels
// (an oval when they are its size), on the rows of `limit` only.
Region RoundRectRegion(const Rect& r, int ow, int oh, const Rect& limit) {
  if (EmptyRect(r)) return Region();
  ow = std::min(ow, int(RectWidth(r)));
  oh = std::min(oh, int(RectHeight(r)));
  // Only rows that can be seen are built, which bounds the work for a shape scaled far beyond the
  // port.
  const int top = std::max(r.top, limit.top), bottom = std::min(r.bottom, limit.bottom);
  if (ow <= 0 || oh <= 0) return Region(MakeRect(r.left, top, r.right, bottom));
  const double rx = ow / 2.0, ry = oh / 2.0;
  std::vector<Region::Span> rows;
  for (int y = top; y < bottom; ++y) {
    const double yc = y + 0.5;
    double dy = 0;
    if (yc < r.top + ry) dy = (r.top + ry - yc) / ry;
    if (yc > r.bottom - ry) dy = (yc - (r.bottom - ry)) / ry;
    // The circle equation at the row's centre. In a 10 by 10 oval the first row has dy = 4.5 / 5 =
    // 0.9 and an inset of 5 - 5 * sqrt(0.19) = 2.82, so it covers pixels 3 up to 7.
    const double inset = rx - rx * Maths::Sqrt(std::max(0.0, 1 - dy * dy));
    rows.push_back({int(Maths::LRound(r.left + inset)), int(Maths::LRound(r.right - inset))});
  }
  return Region::Rows(top, rows);
}

// The pixels of `area` whose centres lie in the wedge of the oval in `r`
// from `start` degrees (clockwise from twelve o'clock, angles taken on
// the oval as if it were a circle) through `extent` degrees.
Region Wedge(const Region& area, const Rect& r, int start, int extent) {
  if (extent >= kFullTurn || extent <= -kFullTurn) return area;
  // A negative extent is turned into a positive one from the other end: start 90 with extent -30
  // becomes start 60 with extent 30.
  if (extent < 0) {
    start += extent;
    extent = -extent;
  }
  // Brings the start into 0 to 360; the second step is needed because Fmod keeps the sign: -90
  // first stays -90, then becomes 270.
  const double first = Maths::Fmod(Maths::Fmod(double(start), kFullTurn) + kFullTurn, kFullTurn);
  const double cx = (double(r.left) + r.right) / 2, cy = (double(r.top) + r.bottom) / 2;
  // The lower bound of half a pixel keeps the divisions below from dividing by zero.
  const double rx = std::max(RectWidth(r) / 2.0, 0.5), ry = std::max(RectHeight(r) / 2.0, 0.5);
  Region out;
  for (const Region::Band& band : area.Bands())
    for (int y = band.top; y < band.bottom; ++y)
      for (const Region::Span& span : band.spans) {
        int runStart = 0;
        bool inRun = false;
        // Goes one step past the span, where `in` is false, so that a run reaching the span's end
        // is closed as well.
        for (int x = span.left; x <= span.right; ++x) {
          bool in = false;
          if (x < span.right) {
            const double nx = (x + 0.5 - cx) / rx, ny = (y + 0.5 - cy) / ry;
            // With the arguments in this order the angle is 0 at the top and grows clockwise: the
            // point to the right, nx = 1 and ny = 0, gives 90.
            double a = Maths::Atan2(nx, -ny) * 180.0 / M_PI;
            if (a < 0) a += kFullTurn;
            in = Maths::Fmod(a - first + kFullTurn, kFullTurn) <= extent;
          }
          if (in && !inRun) runStart = x, inRun = true;
          if (!in && inRun) {
            out = out.Union(Region::Box(runStart, y, x, y + 1));
            inRun = false;
          }
        }
      }
  return out;
}

// The pixels whose centres lie inside the closed polygon (even-odd rule),
// on the rows of `limit`.
Region PolygonRegion(const std::vector<std::pair<double, double>>& pts, const Rect& limit) {
  Region out;
  if (pts.size() < 3) return out;
  double minY = pts[0].second, maxY = minY;
  for (const auto& pt : pts) minY = std::min(minY, pt.second), maxY = std::max(maxY, pt.second);
  const int top = std::max(Whole(std::floor(minY)), int(limit.top));
  const int bottom = std::min(Whole(std::ceil(maxY)), int(limit.bottom));
  std::vector<double> xs;
  for (int y = top; y < bottom; ++y) {
    const double yc = y + 0.5;
    xs.clear();
    for (size_t i = 0; i < pts.size(); ++i) {
      const auto& a = pts[i];
      const auto& b = pts[(i + 1) % pts.size()];
      // Comparing with <= on both ends counts a corner that lies exactly on the row's centre once
      // and not twice. Horizontal edges never pass the test, so the division has no zero divisor.
      if ((a.second <= yc) != (b.second <= yc))
        xs.push_back(a.first + (yc - a.second) * (b.first - a.first) / (b.second - a.second));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      // The first pixel whose centre is not left of the crossing: 2.5 gives 2, 2.6 gives 3. The
      // right end uses the same rule but is exclusive, so polygons sharing an edge don't overlap.
      const int l = std::max(Whole(std::ceil(xs[i] - 0.5)), int(limit.left));
      const int r = std::min(Whole(std::ceil(xs[i + 1] - 0.5)), int(limit.right));
      if (l < r) out = out.Union(Region::Box(l, y, r, y + 1));
    }
  }
  return out;
}

// A region of picture coordinates scaled onto the destination.
Region MapRegion(const Region& from, const Mapping& m) {
  Region out;
  for (const Region::Band& band : from.Bands()) {
    const int top = m.V(band.top), bottom = m.V(band.bottom);
    // A band thinner than half a pixel can round to nothing; it is then left out.
    if (bottom <= top) continue;
    for (const Region::Span& span : band.spans) {
      const int l = m.H(span.left), r = m.H(span.right);
      if (l < r) out = out.Union(Region::Box(l, top, r, bottom));
    }
  }
  return out;
}

}  // namespace

// Relies on Draw having set the pen, colours and clip for this operation. All shapes but framed
// polygons become a region of pixels, which the verb then paints, erases, inverts or fills; a
// frame is that region less a smaller one inside it.
void Picture::DrawShape(Painter& p, const Op& o, const Rect& dst) const {
  const Mapping m(info_.sourceRect, dst);
  const int pw = m.Width(o.pen.size.h), ph = m.Height(o.pen.size.v);
  const Rect port = p.PortRect();
  // Polygons are framed by their lines.
  if (o.shape == Shape::Polygon && o.verb == Verb::Frame) {
    if (o.points.empty() || pw == 0 || ph == 0) return;
    p.MoveTo(m.H(o.points[0].h), m.V(o.points[0].v));
    // Only the stored points are joined; no closing line is added to the first one.
    for (size_t i = 1; i < o.points.size(); ++i) p.LineTo(m.H(o.points[i].h), m.V(o.points[i].v));
    return;
  }
  const Rect r = m.Map(o.rect);
  // The shape and, for a frame, the shape within it that stays.
  auto shapeOf = [&](const Rect& box, int insetH, int insetV) -> Region {
    const Rect in = InsetRect(box, insetH, insetV);
    switch (o.shape) {
      case Shape::Rect: return RoundRectRegion(in, 0, 0, port);
      case Shape::RoundRect:
        // The corner ovals shrink by twice the inset: with a pen 2 wide, an oval 16 wide becomes
        // 12, which keeps the frame even around the corners.
        return RoundRectRegion(in, m.Width(o.ovalSize.h) - 2 * insetH, m.Height(o.ovalSize.v) - 2 * insetV, port);
      case Shape::Oval:
      case Shape::Arc: return RoundRectRegion(in, RectWidth(in), RectHeight(in), port);
      default: return Region();
    }
  };
  Region area;
  if (o.shape == Shape::Polygon) {
    std::vector<std::pair<double, double>> pts;
    for (const Point& pt : o.points) pts.emplace_back(m.X(pt.h), m.Y(pt.v));
    area = PolygonRegion(pts, port);
  } else if (o.shape == Shape::Region) {
    area = MapRegion(o.region, m);
  } else {
    area = shapeOf(r, 0, 0);
  }
  if (o.verb == Verb::Frame) {
    if (pw == 0 || ph == 0) return;
    Region inner;
    if (o.shape == Shape::Region) {
      // Shrunk one pixel at a time: only the part that can reach the image
      // is worked on, and a pen wider than the image counts as that wide.
      const int h = std::min(pw, RectWidth(port) + 1), v = std::min(ph, RectHeight(port) + 1);
      // The port is widened by the pen before cutting. The cut makes an edge the region doesn't
      // have, and this way the frame along it falls just outside the port.
      area = area.Intersection(Region(InsetRect(port, -h, -v)));
      const Rect b = area.Bounds();
      // Half the width plus one already empties the region, so a larger inset would only cost more
      // steps.
      inner = area.Inset(std::min(h, RectWidth(b) / 2 + 1), std::min(v, RectHeight(b) / 2 + 1));
    } else {
      inner = shapeOf(r, pw, ph);
    }
    area = area.Difference(inner);
  }
  // Cutting comes after the frame was formed, so a framed arc is just the curve without the two
  // straight sides. The port limits the pixels Wedge has to test one by one.
  if (o.shape == Shape::Arc) area = Wedge(area.Intersection(Region(port)), r, o.startAngle, o.arcAngle);
  switch (o.verb) {
    case Verb::Frame:
    case Verb::Paint: p.PaintRegion(area); break;
    case Verb::Erase: p.EraseRegion(area); break;
    case Verb::Invert: p.InvertRegion(area); break;
    case Verb::Fill: p.FillRegion(area, o.pen.fill); break;
  }
}

// Scales from the source rectangle, not the frame, so a picture with an extended header is mapped
// in its own resolution. The painter is handed back in the state it came in.
void Picture::Draw(Painter& p, const Rect& dst) const {
  const Mapping m(info_.sourceRect, dst);
  const Painter::State saved = p.Save();
  for (const Op& o : ops_) {
    // The settings of the operation, within the caller's clip region.
    p.Restore(saved);
    // Starts from the saved clip, not the current one, so the clips of successive operations don't
    // add up.
    if (o.pen.clipped) p.SetClip(saved.clip.Intersection(Region(m.Map(o.pen.clip))));
    p.SetForeColour(o.pen.fore);
    p.SetBackColour(o.pen.backColour);
    p.PenSize(m.Width(o.pen.size.h), m.Height(o.pen.size.v));
    p.PenMode(o.pen.mode);
    p.PenPat(o.pen.pat);
    switch (o.kind) {
      case Kind::Image:
        if (o.masked) {
          Region mask(m.Map(o.mask));
          p.CopyBits(o.image, o.src, m.Map(o.dst), o.mode, &mask);
        } else {
          p.CopyBits(o.image, o.src, m.Map(o.dst), o.mode);
        }
        break;
      case Kind::Line:
        // Tested on the picture's own pen size; a pen of at least one unit stays at least one
        // pixel wide however far the picture is shrunk.
        if (o.pen.size.h <= 0 || o.pen.size.v <= 0) break;
        p.MoveTo(m.H(o.from.h), m.V(o.from.v));
        p.LineTo(m.H(o.to.h), m.V(o.to.v));
        break;
      case Kind::Shape:
        DrawShape(p, o, dst);
        break;
      case Kind::Text:
        p.TextFont(o.pen.font);
        // A size of 0 stands for 12 points. Text scales with the height only, and the clamp keeps
        // the result from 1 up to what int16_t can hold.
        p.TextSize(int16_t(std::clamp(m.Height(o.pen.textSize == 0 ? 12 : o.pen.textSize), 1, int(INT16_MAX))));
        p.TextFace(o.pen.face);
        p.TextMode(o.pen.textMode);
        p.MoveTo(m.H(o.from.h), m.V(o.from.v));
        p.DrawText(o.text);
        break;
    }
  }
  p.Restore(saved);
}

}  // namespace Platform
