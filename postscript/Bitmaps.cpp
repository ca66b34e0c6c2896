/*
 * Turns PCX, MSP, BMP and MacPaint files into one-bit pictures in which a set bit is white.
 * Recognise tells the first three formats apart by their leading bytes; MacPaint has no test
 * there. The PCX, MSP and BMP readers check the header, have start size the rows and fill them
 * with white, and then store pixels row by row, through setpixel or as whole bytes. Colours are
 * not dithered: a pixel is white only if its colour is pure white, and black otherwise. Pixel data
 * that ends early does not make a reader fail.
 */
#include "postscript/Bitmaps.h"

#include <algorithm>
#include <cstdio>

namespace Bitmaps {

namespace {

constexpr size_t kMaxRowData = 64u << 20;  // bytes of decoded rows at most

// Little-endian fields read at checked offsets.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& f) : f_(f) {}
  // Compares by subtraction because at + n could wrap round for a huge n and pass the test.
  bool has(size_t at, size_t n) const { return at <= f_.size() && n <= f_.size() - at; }
  // A byte past the end reads as 0, and word and quad inherit this, so the decoding loops can run
  // beyond a short file without a test of their own.
  uint8_t byte(size_t at) const { return at < f_.size() ? f_[at] : 0; }
  uint32_t word(size_t at) const { return byte(at) | byte(at + 1) << 8; }
  uint32_t quad(size_t at) const { return word(at) | word(at + 2) << 16; }
  size_t size() const { return f_.size(); }

 private:
  const std::vector<uint8_t>& f_;
};

// The result is false in every case, so that a reader can record the reason and leave in one
// return statement.
bool fail(Failure& why, const std::string& message, bool counted) {
  why.message = message;
  why.counted = counted;
  return false;
}

// Sets up an all-white picture of the given size, or refuses it.
bool start(Picture& pic, int64_t width, int64_t height, Failure& why, const char* kind) {
  // The sizes come in as 64-bit values so that this test sees a negative or oversized result
  // before it is narrowed to 32 bits.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    return fail(why, std::string("em:graph: ") + kind + " picture has an impossible size", true);
  pic.width = static_cast<int32_t>(width);
  pic.height = static_cast<int32_t>(height);
  // Both sides can be within kMaxSide and the picture still too large: at width 32767 a row takes
  // 4096 bytes, so 16384 rows just fit the 64 MiB and 16385 do not.
  if (pic.rowbytes() * static_cast<size_t>(height) > kMaxRowData)
    return fail(why, std::string("em:graph: ") + kind + " picture is too large", true);
  pic.rows.assign(pic.rowbytes() * static_cast<size_t>(height), 0xFF);
  return true;
}

// There is no range check here: x and y must lie inside the picture. For x = 10 the pixel is in
// byte 1 of the row, under the mask 0x80 >> 2 = 0x20.
void setpixel(Picture& pic, int32_t x, int32_t y, bool white) {
  uint8_t& b = pic.rows[static_cast<size_t>(y) * pic.rowbytes() + static_cast<size_t>(x) / 8];
  uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
  b = white ? (b | bit) : (b & ~bit);
}

struct RGB {
  uint8_t r = 0, g = 0, b = 0;
  bool white() const { return r == 255 && g == 255 && b == 255; }
};

// The fixed colours of PCX version 3 pictures with several planes.
constexpr RGB kPCX16[16] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                            {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                            {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                            {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

constexpr size_t kPCXHeader = 128;
constexpr size_t kPCXPalette = 16;          // offset of the 16 colours
constexpr size_t kPCXVGAPalette = 769;      // marker byte and 256 colours at the end
constexpr uint8_t kPCXVGAMarker = 12;
constexpr int kPCXMaxPlanes = 4;

constexpr size_t kMSPHeader = 32;
constexpr size_t kBMPFileHeader = 14;
constexpr size_t kBMPCoreHeader = 12;
constexpr size_t kBMPInfoHeader = 40;

}  // namespace

Format Recognise(const std::vector<uint8_t>& f) {
  if (f.size() >= 3 && f[0] == 10 && f[2] == 1) return Format::kPCX;
  if (f.size() >= 4 && (std::equal(f.begin(), f.begin() + 4, "DanM") || std::equal(f.begin(), f.begin() + 4, "LinS")))
    return Format::kMSP;
  if (f.size() >= 2 && f[0] == 'B' && f[1] == 'M') return Format::kBMP;
  return Format::kUnknown;
}

bool ReadPCX(const std::vector<uint8_t>& file, Picture& pic, Failure& why) {
  Reader r(file);
  if (!r.has(0, kPCXHeader)) return fail(why, "em:graph: Unable to Read Valid PCX Header", true);
  int version = r.byte(1), bits = r.byte(3), planes = r.byte(65);
  // The header holds the first and last column, both included: 0 and 639 give 640. The subtraction
  // is signed, so a last column before the first gives a value below 1, which start refuses.
  int64_t width = static_cast<int64_t>(r.word(8)) - r.word(4) + 1;
  int64_t height = static_cast<int64_t>(r.word(10)) - r.word(6) + 1;
  size_t perplane = r.word(66);
  if (planes < 1 || planes > kPCXMaxPlanes || perplane == 0)
    return fail(why, "em:graph: Unable to Read Valid PCX Header", true);
  if (!(bits == 1 || bits == 4 || bits == 8)) return fail(why, "em:graph: Unable to Decode this PCX file", false);
  if (!start(pic, width, height, why, "PCX")) return false;

  RGB palette[256];
  auto headercolours = [&]() {
    for (size_t i = 0; i < 16; ++i)
      palette[i] = {r.byte(kPCXPalette + 3 * i), r.byte(kPCXPalette + 3 * i + 1), r.byte(kPCXPalette + 3 * i + 2)};
  };
  // Entry 0 needs no assignment, as every RGB starts out black.
  auto blackwhite = [&]() { palette[1] = {255, 255, 255}; };
  if (version == 0) {
    headercolours();
  } else if (version == 2) {
    planes == 1 ? blackwhite() : headercolours();
  } else if (version == 3) {
    if (planes == 1)
      blackwhite();
    else
      std::copy(std::begin(kPCX16), std::end(kPCX16), palette);
  } else if (file.size() >= kPCXVGAPalette && r.byte(file.size() - kPCXVGAPalette) == kPCXVGAMarker) {
    // The marker is the first of the last 769 bytes, so the colours begin one byte later and fill
    // the final 768.
    size_t at = file.size() - kPCXVGAPalette + 1;
    for (size_t i = 0; i < 256; ++i) palette[i] = {r.byte(at + 3 * i), r.byte(at + 3 * i + 1), r.byte(at + 3 * i + 2)};
  } else {
    headercolours();
  }

  // Rows of run-length data: a byte with both top bits set repeats the
  // next one; runs stop at the row's end; a file that ends leaves zeros.
  std::vector<uint8_t> row(perplane * static_cast<size_t>(planes));
  size_t at = kPCXHeader;
  for (int32_t y = 0; y < pic.height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (size_t filled = 0; filled < row.size() && at < file.size();) {
      uint8_t b = file[at++];
      size_t count = 1;
      // The low six bits are the count: 0xC5 0xFF stands for five bytes of 0xFF. A count of 0 uses
      // up both bytes and stores nothing.
      if ((b & 0xC0) == 0xC0) {
        count = b & 63;
        b = r.byte(at++);
      }
      for (; count > 0 && filled < row.size(); --count) row[filled++] = b;
    }
    for (int32_t x = 0; x < pic.width; ++x) {
      size_t colour = 0;
      if (bits == 1) {
        for (int k = 0; k < planes; ++k) {
          size_t i = static_cast<size_t>(k) * perplane + static_cast<size_t>(x) / 8;
          // Plane k supplies bit k of the colour number, so a pixel set in planes 0 and 2 has
          // colour 5. Four planes at most keep the number below 16. Pixels beyond the stored bytes
          // take colour 0.
          if (static_cast<size_t>(x) / 8 < perplane && (row[i] >> (7 - x % 8) & 1)) colour |= size_t{1} << k;
        }
      } else if (bits == 4) {
        size_t i = static_cast<size_t>(x) / 2;
        uint8_t b = i < perplane ? row[i] : 0;
        colour = x % 2 == 0 ? b >> 4 : b & 15;
      } else {
        colour = static_cast<size_t>(x) < perplane ? row[static_cast<size_t>(x)] : 0;
      }
      setpixel(pic, x, y, palette[colour].white());
    }
  }
  return true;
}

bool ReadMSP(const std::vector<uint8_t>& file, Picture& pic, Failure& why) {
  Reader r(file);
  if (!r.has(0, kMSPHeader)) return fail(why, "em:graph: Unable to Read Valid MSP Header", false);
  bool packed = file[0] == 'L';
  if (!start(pic, r.word(4), r.word(6), why, "MSP")) return false;
  const size_t n = pic.rowbytes();
  if (!packed) {
    for (int32_t y = 0; y < pic.height; ++y) {
      size_t at = kMSPHeader + static_cast<size_t>(y) * n;
      // Rows are copied unchanged, since a set bit is white in the file too. Missing bytes are
      // given as 0xFF because the 0 from Reader::byte would turn them black.
      for (size_t i = 0; i < n; ++i) pic.rows[static_cast<size_t>(y) * n + i] = r.has(at + i, 1) ? file[at + i] : 0xFF;
    }
    return true;
  }
  // A table of row lengths, then each row as runs: a count byte c > 0 with
  // c bytes as they are, or 0, a repeat count and the byte repeated.
  size_t table = kMSPHeader, at = table + 2 * static_cast<size_t>(pic.height);
  if (!r.has(table, at - table)) return fail(why, "em:graph: Unable to Read Valid MSP Header", false);
  for (int32_t y = 0; y < pic.height; ++y) {
    // The length counts packed bytes, and it is signed because the last run may overshoot it. A
    // row of length 0 uses no data and stays white as start left it.
    int64_t left = r.word(table + 2 * static_cast<size_t>(y));
    uint8_t* row = &pic.rows[static_cast<size_t>(y) * n];
    size_t filled = 0;
    while (left > 0 && at < file.size()) {
      uint8_t c = file[at++];
      if (c > 0) {
        // Bytes that no longer fit the row are still stepped over, so that the next run is read
        // from the right place.
        for (int i = 0; i < c; ++i, ++at)
          if (filled < n) row[filled++] = r.byte(at);
        left -= c + 1;
      } else {
        uint8_t repeat = r.byte(at), value = r.byte(at + 1);
        at += 2;
        for (int i = 0; i < repeat && filled < n; ++i) row[filled++] = value;
        // A repeat takes three bytes whatever it yields: 0, 5, 0xFF writes five white bytes.
        left -= 3;
      }
    }
  }
  return true;
}

bool ReadBMP(const std::vector<uint8_t>& file, Picture& pic, Failure& why, std::string& notes) {
  Reader r(file);
  if (!r.has(0, kBMPFileHeader + 4)) return fail(why, "em:graph: Unable to Read Valid BMP Header", true);
  uint32_t dataoffset = r.quad(10);
  uint32_t infosize = r.quad(kBMPFileHeader);
  int64_t width, height;
  int bits;
  uint32_t compression = 0, used = 0;
  size_t entry;
  // The short header has 16-bit sizes and palette entries of three bytes; the longer ones have
  // 32-bit sizes and entries of four.
  if (infosize == kBMPCoreHeader) {
    if (!r.has(kBMPFileHeader, kBMPCoreHeader)) return fail(why, "em:graph: Unable to Read Valid BMP Info", true);
    width = r.word(18);
    height = static_cast<int16_t>(r.word(20));
    bits = static_cast<int>(r.word(24));
    entry = 3;
  } else {
    if (infosize < kBMPInfoHeader || !r.has(kBMPFileHeader, kBMPInfoHeader))
      return fail(why, "em:graph: Unable to Read Valid BMP Info", true);
    width = static_cast<int32_t>(r.quad(18));
    height = static_cast<int32_t>(r.quad(22));
    bits = static_cast<int>(r.word(28));
    compression = r.quad(30);
    used = r.quad(46);
    entry = 4;
  }
  if (compression == 2 && bits != 4)
    return fail(why, "em:graph: Can't do BMP RLE4 with " + std::to_string(bits) + " bits per pixel", true);
  if (compression == 1 && bits != 8)
    return fail(why, "em:graph: Can't do BMP RLE8 with " + std::to_string(bits) + " bits per pixel", true);
  if (compression > 2) return fail(why, "em:graph: Unknown BMP compression", true);
  // Rows are stored from the bottom unless the height is negative.
  bool topdown = height < 0;
  // Height is 64 bits wide, so even the most negative 32-bit value can be negated without
  // overflow.
  if (topdown) height = -height;
  if (compression != 0 && topdown) return fail(why, "em:graph: Unknown BMP compression", true);
  size_t colours = used;
  if (colours == 0) colours = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
  // This limit keeps the loop below inside white[256].
  if (colours > 256) return fail(why, "em:graph: BMP palette has more than 256 colours", true);
  size_t palette = kBMPFileHeader + infosize;
  if (!r.has(palette, colours * entry)) return fail(why, "em:graph: Unable to Read Valid BMP Info", true);
  // Colours the palette does not define stay false, so pixels that use them come out black.
  bool white[256] = {};
  for (size_t i = 0; i < colours; ++i) {
    size_t at = palette + i * entry;
    // The three components are tested alike, so their order in the file does not matter. The has
    // check above covers these direct reads.
    white[i] = file[at] == 255 && file[at + 1] == 255 && file[at + 2] == 255;
  }
  if (!start(pic, width, height, why, "BMP")) return false;
  // The pixels start where the header says when that lies past the
  // palette, else right after it.
  size_t data = palette + colours * entry;
  if (dataoffset >= data && dataoffset < file.size()) data = dataoffset;
  auto rowof = [&](int64_t stored) { return static_cast<int32_t>(topdown ? stored : pic.height - 1 - stored); };

  if (compression == 0) {
    // Stored rows are padded to a multiple of four bytes: ten pixels of 24 bits are 240 bits, and
    // (240 + 31) / 32 * 4 gives 32 bytes.
    size_t rowbytes = (static_cast<size_t>(pic.width) * static_cast<size_t>(bits) + 31) / 32 * 4;
    for (int32_t k = 0; k < pic.height; ++k) {
      size_t at = data + static_cast<size_t>(k) * rowbytes;
      int32_t y = rowof(k);
      for (int32_t x = 0; x < pic.width; ++x) {
        bool w = true;  // other depths stay white
        if (bits == 1) {
          w = white[r.byte(at + static_cast<size_t>(x) / 8) >> (7 - x % 8) & 1];
        } else if (bits == 4) {
          uint8_t b = r.byte(at + static_cast<size_t>(x) / 2);
          w = white[x % 2 == 0 ? b >> 4 : b & 15];
        } else if (bits == 8) {
          w = white[r.byte(at + static_cast<size_t>(x))];
        } else if (bits == 24) {
          size_t p = at + 3 * static_cast<size_t>(x);
          w = r.byte(p) == 255 && r.byte(p + 1) == 255 && r.byte(p + 2) == 255;
        }
        setpixel(pic, x, y, w);
      }
    }
    return true;
  }

  // Run-length rows of 8 or 4 bits: pairs (count, value), or an escape 0
  // followed by end of line (0), end of picture (1), a delta (2) or a run
  // of literal pixels.
  const bool four = compression == 2;
  // Here k counts stored rows, which rowof turns into picture rows. Both are 64 bits wide because
  // runs and deltas can carry them past the edges.
  int64_t x = 0, k = 0;
  size_t at = data;
  // Pixels outside the picture are dropped but x still moves on, so what follows keeps its place.
  // Pixels that are skipped and never painted stay white.
  auto paint = [&](uint8_t colour) {
    if (x < pic.width && k < pic.height) setpixel(pic, static_cast<int32_t>(x), rowof(k), white[colour]);
    ++x;
  };
  while (k < pic.height && r.has(at, 2)) {
    uint8_t count = file[at], value = file[at + 1];
    at += 2;
    if (count > 0) {
      // With four bits the two halves of the value alternate, high half first: count 5 and value
      // 0x1F give colours 1, 15, 1, 15, 1.
      for (int i = 0; i < count; ++i) paint(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
    } else if (value == 0) {
      x = 0;
      ++k;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      x += r.byte(at);
      k += r.byte(at + 1);
      at += 2;
    } else {
      // Literal runs are padded to an even number of bytes: five 4-bit pixels take three bytes,
      // and at moves on by four.
      size_t bytes = four ? (value + 1u) / 2 : value;
      if (four && x % 2 != 0) notes += "em:graph: RLE4 absolute is not byte aligned\n";
      for (int i = 0; i < value; ++i) {
        uint8_t b = r.byte(at + (four ? static_cast<size_t>(i) / 2 : static_cast<size_t>(i)));
        paint(four ? (i % 2 == 0 ? b >> 4 : b & 15) : b);
      }
      at += bytes + (bytes % 2);
    }
  }
  return true;
}

void ReadMacPaint(const std::vector<uint8_t>& file, Picture& pic) {
  constexpr size_t kHeader = 512, kRowBytes = 72;
  constexpr int32_t kWidth = 576, kHeight = 720;
  // Rows packed with PackBits: a count n below 128 is followed by n + 1
  // bytes as they are, one above 128 by a byte repeated 257 - n times.
  std::vector<uint8_t> page(kRowBytes * kHeight, 0);
  size_t at = kHeader, out = 0;
  while (out < page.size() && at < file.size()) {
    // Read as signed, 254 becomes -2, and the loop from 0 to 2 writes the byte three times. The
    // value -128 does nothing.
    int n = static_cast<int8_t>(file[at++]);
    if (n >= 0) {
      for (int i = 0; i <= n && out < page.size() && at < file.size(); ++i) page[out++] = file[at++];
    } else if (n != -128 && at < file.size()) {
      uint8_t b = file[at++];
      for (int i = 0; i <= -n && out < page.size(); ++i) page[out++] = b;
    }
  }
  auto black = [&](int32_t x, int32_t y) {
    return (page[static_cast<size_t>(y) * kRowBytes + static_cast<size_t>(x) / 8] >> (7 - x % 8) & 1) != 0;
  };
  // The bounds start crossed, so x1 is still -1 if no black pixel is found.
  int32_t x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      if (black(x, y)) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  pic = Picture{};
  if (x1 < 0) return;
  Failure unused;
  // This cannot fail: the trimmed size is between 1 by 1 and 576 by 720.
  start(pic, x1 - x0 + 1, y1 - y0 + 1, unused, "MacPaint");
  for (int32_t y = 0; y < pic.height; ++y)
    for (int32_t x = 0; x < pic.width; ++x)
      if (black(x + x0, y + y0)) setpixel(pic, x, y, false);
}

}  // namespace Bitmaps
