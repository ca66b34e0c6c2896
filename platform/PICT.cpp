#include "platform/PICT.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
constexpr int16_t kExtendedHeader = -2;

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
  int16_t base = int16_t(mode & 0x3F);
  int16_t dither = (mode & ditherCopy) ? ditherCopy : 0;
  if (base > notSrcBic && base != blendMode && base != transparentMode) base = srcCopy;
  return int16_t(base | dither);
}

uint8_t Expand5(unsigned v) { return uint8_t((v << 3) | (v >> 2)); }

}  // namespace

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

// The cursor over a picture's bytes: every read is checked against the end.
class Picture::Reader {
 public:
  Reader(const uint8_t* data, size_t size, Picture& pic, std::string& error)
      : start_(data), p_(data), end_(data + size), pic_(pic), error_(error) {}

  bool Run();

 private:
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  bool Need(size_t n) {
    if (size_t(end_ - p_) >= n) return true;
    return Fail("the picture ends inside an operation");
  }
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
    if (size < 10) return Fail("a region or polygon is shorter than its header");
    if (!Need(size - 2u)) return false;
    const uint8_t* after = p_ + (size - 2);
    Rect r = ReadRect();
    if (bounds) *bounds = r;
    p_ = after;
    return true;
  }
  bool SkipOp(uint16_t op);
  bool Header();
  bool Bits(uint16_t op);
  bool PixPat();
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
  bool ReadRow(size_t rowBytes, bool packed, int unit, std::vector<uint8_t>& row);

  const uint8_t* start_;
  const uint8_t* p_;
  const uint8_t* end_;
  Picture& pic_;
  std::string& error_;
  int version_ = 1;
};

bool Picture::Reader::Run() {
  // The size word (too small for large pictures, so not trusted) and the
  // frame.
  if (!Need(10)) return Fail("the file is too short for a picture");
  p_ += 2;
  pic_.info_.frame = ReadRect();
  pic_.info_.sourceRect = pic_.info_.frame;
  if (EmptyRect(pic_.info_.frame)) return Fail("the picture's frame is empty");
  const size_t left = size_t(end_ - p_);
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
    if (version_ == 2 && (p_ - start_) % 2 != 0 && !Skip(1)) return false;
    if (!Need(version_ == 2 ? 2 : 1)) return false;
    uint16_t op = version_ == 2 ? U16() : U8();
    if (op == kEndPic) return true;
    if (op == kHeaderOp) {
      if (!Header()) return false;
    } else if (op == kBitsRect || op == kBitsRgn || op == kPackBitsRect || op == kPackBitsRgn ||
               (version_ == 2 && (op == kDirectBitsRect || op == kDirectBitsRgn))) {
      if (!Bits(op)) return false;
    } else if (!SkipOp(op)) {
      return false;
    }
  }
}

// The extended header: the source rectangle and its resolution.
bool Picture::Reader::Header() {
  if (!Need(24)) return false;
  const uint8_t* after = p_ + 24;
  int16_t kind = int16_t(U16());
  if (kind == kExtendedHeader) {
    p_ += 2;
    double h = int32_t(U32()) / kFixedOne, v = int32_t(U32()) / kFixedOne;
    Rect src = ReadRect();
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
      if (op == kLongComment && !Skip(2)) return false;
      return Need(2) && Skip(U16());
    case Layout::LongLength:
      return Need(4) && Skip(U32());
    case Layout::Text:
      return Skip(len.bytes) && Need(1) && Skip(U8());
    case Layout::Special:
      if (op >= kBkPixPat && op <= kFillPixPat) return PixPat();
      return Fail("operation " + std::to_string(op) + " cannot be read in this picture");
  }
  return false;
}

bool Picture::Reader::ReadColourTable(std::vector<Colour>& palette) {
  if (!Need(8)) return false;
  p_ += 4;  // seed
  uint16_t flags = U16();
  int16_t size = int16_t(U16());
  if (size < -1 || size > 255) return Fail("the picture's colour table is damaged");
  size_t count = size_t(size + 1);
  if (!Need(count * 8)) return false;
  palette.assign(256, kBlack);
  for (size_t i = 0; i < count; ++i) {
    uint16_t value = U16();
    uint8_t r = uint8_t(U16() >> 8), g = uint8_t(U16() >> 8), b = uint8_t(U16() >> 8);
    size_t index = (flags & kDeviceColourTable) ? i : value;
    if (index < palette.size()) palette[index] = MakeColour(r, g, b);
  }
  return true;
}

// One row of pixel data: `rowBytes` bytes as stored, or unpacked from a
// packed row whose length comes first. `unit` is 2 for rows packed in
// 16-bit words.
bool Picture::Reader::ReadRow(size_t rowBytes, bool packed, int unit, std::vector<uint8_t>& row) {
  row.assign(rowBytes, 0);
  if (!packed) {
    if (!Need(rowBytes)) return false;
    std::memcpy(row.data(), p_, rowBytes);
    p_ += rowBytes;
    return true;
  }
  size_t count;
  if (rowBytes >= size_t(kByteCountWordFrom)) {
    if (!Need(2)) return false;
    count = U16();
  } else {
    if (!Need(1)) return false;
    count = U8();
  }
  if (!Need(count)) return false;
  const uint8_t* src = p_;
  const uint8_t* end = p_ + count;
  p_ = end;
  if (unit == 1) {
    UnpackBits(src, end, row.data(), rowBytes);  // a short row stays white
    return true;
  }
  // Runs of 16-bit words.
  size_t out = 0;
  while (src < end && out < rowBytes) {
    uint8_t c = *src++;
    if (c < 128) {
      size_t n = (size_t(c) + 1) * 2;
      if (size_t(end - src) < n || rowBytes - out < n) break;
      std::memcpy(row.data() + out, src, n);
      src += n, out += n;
    } else if (c > 128) {
      size_t n = 257 - size_t(c);
      if (end - src < 2 || rowBytes - out < n * 2) break;
      for (size_t k = 0; k < n; ++k) row[out++] = src[0], row[out++] = src[1];
      src += 2;
    }
  }
  return true;
}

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
  size_t stored = rowBytes;
  bool planes = false;
  if (direct && rowBytes >= size_t(kPackedRowsFrom)) {
    uint16_t packType = f.packType == 0 ? (depth == 16 ? 3 : 4) : f.packType;
    if (packType == 1) {
      packed = false;
    } else if (packType == 2 && depth == 32) {
      packed = false;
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
    if (!ReadRow(stored, packed, unit, row)) return false;
    if (depth == 1) {
      std::memcpy(out.Row(y), row.data(), size_t(width + 7) / 8);
      if (width % 8) out.Row(y)[width / 8] &= uint8_t(0xFF00 >> (width % 8));
      continue;
    }
    Colour* dst = out.Row32(y);
    for (int x = 0; x < width; ++x) {
      if (depth == 16) {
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
        size_t bit = size_t(x) * size_t(depth);
        unsigned index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        dst[x] = palette.empty() ? kBlack : palette[index];
      }
    }
  }
  return true;
}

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
  if (!SectRect(o.src, bounds, inBounds) || EmptyRect(o.dst)) return true;
  // Keep the destination in step with a source cut to the bounds.
  auto scale = [](int a, int from, int fromLen, int to, int toLen) {
    return to + int(std::lround(double(a - from) * toLen / fromLen));
  };
  Rect dst = MakeRect(scale(inBounds.left, o.src.left, RectWidth(o.src), o.dst.left, RectWidth(o.dst)),
                      scale(inBounds.top, o.src.top, RectHeight(o.src), o.dst.top, RectHeight(o.dst)),
                      scale(inBounds.right, o.src.left, RectWidth(o.src), o.dst.left, RectWidth(o.dst)),
                      scale(inBounds.bottom, o.src.top, RectHeight(o.src), o.dst.top, RectHeight(o.dst)));
  o.src = OffsetRect(inBounds, -bounds.left, -bounds.top);
  o.dst = dst;
  pic_.ops_.push_back(std::move(o));
  return true;
}

// A pixel pattern: skipped, but its pixel map must be read to find its end.
bool Picture::Reader::PixPat() {
  if (!Need(10)) return false;
  uint16_t type = U16();
  p_ += 8;  // the one-bit pattern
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
  return ReadPixels(width, height, rowBytes, true, true, f, palette, ignored);
}

bool Picture::Read(const uint8_t* data, size_t size, std::string& error) {
  info_ = PictInfo{};
  ops_.clear();
  error.clear();
  Reader r(data, size, *this, error);
  if (r.Run()) return true;
  ops_.clear();
  return false;
}

void Picture::Draw(Painter& p, const Rect& dst) const {
  const Rect& from = info_.sourceRect;
  const double sx = double(RectWidth(dst)) / RectWidth(from);
  const double sy = double(RectHeight(dst)) / RectHeight(from);
  auto map = [&](const Rect& r) {
    return MakeRect(dst.left + int(std::lround((r.left - from.left) * sx)),
                    dst.top + int(std::lround((r.top - from.top) * sy)),
                    dst.left + int(std::lround((r.right - from.left) * sx)),
                    dst.top + int(std::lround((r.bottom - from.top) * sy)));
  };
  for (const Op& o : ops_) {
    if (o.masked) {
      Region mask(map(o.mask));
      p.CopyBits(o.image, o.src, map(o.dst), o.mode, &mask);
    } else {
      p.CopyBits(o.image, o.src, map(o.dst), o.mode);
    }
  }
}

}  // namespace Platform
