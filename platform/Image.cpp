/*
 * Keeps pixels in padded rows at one of three depths and turns colours into stored values and
 * back. The buffer stays empty until Row() or Fill needs it; Get and Digest test for the empty
 * buffer and answer without making it. At depth 8 the bytes index palette_, and gray_ must say
 * whether that palette is the gray ramp, since IndexOf and BlankIs choose their path by it.
 */
#include "platform/Image.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace Platform {

namespace {

constexpr unsigned kFull = 255;
// Blocks from this size on are mapped pages of their own (a terminal's
// picture is 1.6 MB; a glyph's a few hundred bytes).
constexpr size_t kOwnPages = 128 * 1024;

std::vector<Colour> GrayRamp() {
  std::vector<Colour> ramp(256);
  for (unsigned i = 0; i < 256; ++i) ramp[i] = GrayColour(uint8_t(i));
  return ramp;
}

// Adding half of kFull rounds to the nearest instead of down: 0 and 1 at weight 128 give (128 +
// 127) / 255 = 1, where plain division would give 0.
uint8_t MixComponent(unsigned under, unsigned over, unsigned a) {
  return uint8_t((under * (kFull - a) + over * a + kFull / 2) / kFull);
}

// The digest's mixing: four lanes of multiply and rotate (so the loop
// runs at the speed of memory rather than of one multiply chain), folded
// together with the length at the end.
constexpr uint64_t kMixPrime = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kLanePrime = 0xC2B2AE3D27D4EB4Full;
constexpr int kLanes = 4;

uint64_t Rotate(uint64_t v, int by) { return (v << by) | (v >> (64 - by)); }

// Both multipliers are odd, so for a given lane two different words never give the same result.
uint64_t MixWord(uint64_t lane, uint64_t word) { return Rotate(lane ^ (word * kLanePrime), 31) * kMixPrime; }

uint64_t Avalanche(uint64_t h) {
  h ^= h >> 33;
  h *= kLanePrime;
  h ^= h >> 29;
  return h;
}

uint64_t LoadWord(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whole 32-byte blocks feed the four lanes, leftover words go to a and leftover bytes to b: 45
// bytes make one block, one word and five single bytes.
uint64_t DigestBytes(const uint8_t* data, size_t size, uint64_t seed) {
  constexpr size_t kWord = sizeof(uint64_t), kBlock = kLanes * kWord;
  uint64_t a = seed, b = seed ^ kMixPrime, c = seed + kLanePrime, d = ~seed;
  size_t i = 0;
  for (; i + kBlock <= size; i += kBlock) {
    a = MixWord(a, LoadWord(data + i));
    b = MixWord(b, LoadWord(data + i + kWord));
    c = MixWord(c, LoadWord(data + i + 2 * kWord));
    d = MixWord(d, LoadWord(data + i + 3 * kWord));
  }
  for (; i + kWord <= size; i += kWord) a = MixWord(a, LoadWord(data + i));
  for (; i < size; ++i) b = MixWord(b, data[i]);
  uint64_t h = uint64_t(size) * kMixPrime;
  for (uint64_t lane : {a, b, c, d}) h = Rotate(h, 27) ^ Avalanche(lane);
  return Avalanche(h);
}

unsigned Distance(Colour a, Colour b) {
  int dr = int(RedOf(a)) - int(RedOf(b));
  int dg = int(GreenOf(a)) - int(GreenOf(b));
  int db = int(BlueOf(a)) - int(BlueOf(b));
  return unsigned(dr * dr + dg * dg + db * db);
}

}  // namespace

void* AllocatePixels(size_t bytes) {
  if (bytes < kOwnPages) {
    // malloc(0) may answer null, which would look like a failure, so an empty request takes one
    // byte.
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p) throw std::bad_alloc();
    return p;
  }
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_WIPEONFORK
  // Best effort: an older kernel refuses, and the pages are shared as usual.
  madvise(p, bytes, MADV_WIPEONFORK);
#endif
  return p;
}

// `bytes` must be the count given to AllocatePixels: it alone tells malloc's blocks from mapped
// ones, and so which release call fits.
void FreePixels(void* p, size_t bytes) {
  if (bytes < kOwnPages)
    std::free(p);
  else
    munmap(p, bytes);
}

Colour Mix(Colour under, Colour over, unsigned a) {
  if (a == 0) return under;
  if (a >= kFull) return over;
  return MakeColour(MixComponent(RedOf(under), RedOf(over), a),
                    MixComponent(GreenOf(under), GreenOf(over), a),
                    MixComponent(BlueOf(under), BlueOf(over), a));
}

Colour ToColour(const RGBColor& c) { return MakeColour(c.red >> 8, c.green >> 8, c.blue >> 8); }

// 257 is 0x101, so the byte fills both halves: 0xAB becomes 0xABAB, and ToColour's shift gives
// 0xAB back.
RGBColor ToRGBColor(Colour c) {
  return {uint16_t(RedOf(c) * 257u), uint16_t(GreenOf(c) * 257u), uint16_t(BlueOf(c) * 257u)};
}

Image::Image(int width, int height, int depth) {
  if (depth != 1 && depth != 8 && depth != 32)
    throw std::invalid_argument("image depth must be 1, 8 or 32");
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
    throw std::invalid_argument("image size out of range");
  width_ = width;
  height_ = height;
  depth_ = depth;
  size_t bits = size_t(width) * size_t(depth);
  // Rounds up to whole 32-bit words: 33 one-bit pixels give (33 + 31) / 32 * 4 = 8 bytes.
  rowBytes_ = (bits + 31) / 32 * 4;
  if (depth == 8) palette_ = GrayRamp();
}

void Image::AllocateWhite() const {
  // White is all bits clear at depth 1, gray level 255 at depth 8 and
  // 0xFFFFFFFF at depth 32.
  data_.assign(rowBytes_ * size_t(height_), depth_ == 1 ? 0x00 : 0xFF);
}

Rect Image::Bounds() const { return MakeRect(0, 0, width_, height_); }

Colour Image::Get(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kWhite;
  // The buffer would be filled with 0xFF, so a blank 8-bit pixel shows palette entry 255, which
  // need not be white after SetPalette.
  if (!Realized()) return depth_ == 8 ? palette_[0xFF] : kWhite;
  const uint8_t* row = Row(y);
  switch (depth_) {
    case 1:
      return (row[x >> 3] & (0x80 >> (x & 7))) ? kBlack : kWhite;
    case 8:
      return palette_[row[x]];
    default:
      return reinterpret_cast<const Colour*>(row)[x];
  }
}

void Image::Set(int x, int y, Colour c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* row = Row(y);
  switch (depth_) {
    case 1:
      if (Luminance(c) < 128)
        row[x >> 3] |= uint8_t(0x80 >> (x & 7));
      else
        row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
      break;
    case 8:
      row[x] = IndexOf(c);
      break;
    default:
      reinterpret_cast<Colour*>(row)[x] = c | kOpaque;
  }
}

void Image::Fill(Colour c) {
  if (rowBytes_ == 0 || height_ == 0) return;
  // An image not yet drawn into is white already.
  if (Untouched() && BlankIs(c)) return;
  Realize();
  switch (depth_) {
    case 1:
      std::memset(data_.data(), Luminance(c) < 128 ? 0xFF : 0x00, data_.size());
      break;
    case 8:
      std::memset(data_.data(), IndexOf(c), data_.size());
      break;
    default:
      for (int y = 0; y < height_; ++y) std::fill_n(Row32(y), width_, c | kOpaque);
  }
}

// Builds the new image apart and moves it in last, so an exception on the way leaves this one's
// size and pixels as they were.
void Image::Resize(int width, int height) {
  Image bigger(width, height, depth_);
  bigger.palette_ = palette_;
  bigger.gray_ = gray_;
  // Blank bytes of 0xFF mean white on the gray palette; with another one Fill looks up the entry
  // nearest to white.
  if (depth_ == 8) bigger.Fill(kWhite);
  int w = std::min(width, width_), h = std::min(height, height_);
  size_t bytes = (size_t(w) * size_t(depth_) + 7) / 8;
  for (int y = 0; y < h; ++y) {
    std::memcpy(bigger.Row(y), Row(y), bytes);
    if (depth_ == 1 && (w & 7)) {  // the last byte's bits beyond w stay white
      // With w = 10 two bits of the last byte count: 0xFF << 6 cut to a byte is 0xC0, which clears
      // the other six.
      uint8_t keep = uint8_t(0xFF << (8 - (w & 7)));
      uint8_t& last = bigger.Row(y)[bytes - 1];
      last &= keep;
    }
  }
  *this = std::move(bigger);
}

uint64_t Image::Digest() const {
  // Width, height and depth take separate bits, so the same bytes in another shape start from
  // another seed.
  uint64_t shape = (uint64_t(uint32_t(width_)) << 32 | uint32_t(height_)) ^ (uint64_t(depth_) << 56);
  if (!Realized()) return Avalanche(shape ^ kLanePrime);
  uint64_t h = DigestBytes(data_.data(), data_.size(), shape);
  if (depth_ == 8) h ^= DigestBytes(reinterpret_cast<const uint8_t*>(palette_.data()), palette_.size() * sizeof(Colour), h);
  return h;
}

void Image::SetPalette(const std::vector<Colour>& palette) {
  if (depth_ != 8 || palette.size() != 256) throw std::invalid_argument("a palette has 256 colours");
  palette_ = palette;
  // GrayRamp's entries are opaque, so the top byte must be set before the comparison below.
  for (Colour& c : palette_) c |= kOpaque;
  gray_ = palette_ == GrayRamp();
}

// On the gray ramp the luminance is itself the index. Otherwise the first of equally near entries
// wins, and an exact match ends the search because bestDistance becomes 0.
uint8_t Image::IndexOf(Colour c) const {
  if (gray_) return Luminance(c);
  unsigned best = 0, bestDistance = ~0u;
  for (unsigned i = 0; i < palette_.size() && bestDistance; ++i) {
    unsigned d = Distance(palette_[i], c);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return uint8_t(best);
}

}  // namespace Platform
