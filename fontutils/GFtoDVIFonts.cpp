/*
 * Loads TFM files into one shared array of 32-bit words and builds the tables that match column
 * bit patterns to gray characters. Reset supplies the array; each successful ReadFontInfo appends
 * one font behind the previous one and records where its tables start in the per-font base arrays,
 * to which the accessors add a code or an index. GrayTables works out its patterns on
 * construction, but Fill asks CharExists about the gray font, so that font has to be loaded first.
 */
#include "fontutils/GFtoDVIFonts.h"

#include "mfhost/MFHost.h"
#include "support/ByteReader.h"

namespace GFtoDVIFonts {

namespace {

constexpr int32_t kUnity = 65536;
constexpr int kBoundaryOp = 255;

using TFMFormat::Table;

// The next word of a table; a read past the end throws
// ByteReader::Truncated naming the table.
Quarters Next(ByteReader::Cursor& in, Table t) {
  TFMFormat::Word w = TFMFormat::ReadWord(in, t);
  return {w.b0, w.b1, w.b2, w.b3};
}

// Shifts put b0 in the top byte, so FontMemory::Word gets the same four bytes back whatever the
// machine's byte order.
int32_t Pack(Quarters q) {
  return int32_t(uint32_t(q.b0) << 24 | uint32_t(q.b1) << 16 | uint32_t(q.b2) << 8 | q.b3);
}

// Fix-words scaled to a size, with alpha 16 times the unhalved size; false
// for a first byte other than 0 and 255.
bool Scale(const TFMFormat::FixWordScaler& scaler, Quarters q, int32_t& out) {
  std::optional<int32_t> sw = scaler.Scale(q.b0, q.b1, q.b2, q.b3);
  if (!sw) return false;
  out = *sw;
  return true;
}

}  // namespace

void FontMemory::Reset(int32_t* info, int32_t memsize) {
  info_ = info;
  memsize_ = memsize;
  fmemptr_ = 0;
}

Quarters FontMemory::Word(int32_t index) const {
  uint32_t w = uint32_t(info_[index]);
  return {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
}

bool FontMemory::ReadFontInfo(std::span<const uint8_t> tfm, int f, int32_t s) {
  ByteReader::Cursor in(tfm);
  const TFMFormat::Sizes sizes = TFMFormat::ReadSizes(in);
  auto [lf, lh, fbc, fec, nw, nh, nd, ni, nl, nk, ne, np] = sizes;
  if (fbc > fec + 1 || fec > 255) return false;
  // A font without characters can arrive as fbc = 256, fec = 255. Using 1 and 0 instead keeps fec
  // - fbc + 1 at zero and makes CharExists false for every code.
  if (fbc > 255) {
    fbc = 1;
    fec = 0;
  }
  if (lf != 6 + lh + (fec - fbc + 1) + nw + nh + nd + ni + nl + nk + ne + np) return false;
  // The first entry of each dimension table is the zero entry.
  if (nw == 0 || nh == 0 || nd == 0 || ni == 0) return false;
  // The six words of sizes and the header are not kept, while a font with fewer than kMinParams
  // parameters gets room for the missing ones: np = 7 adds one word.
  int32_t words = lf - 6 - lh + (np < kMinParams ? kMinParams - np : 0);
  if (fmemptr_ + words > memsize_) {
    MFHost::Msg("No room for TFM file!\n");
    MFHost::uexit(1);
  }
  // The bases are biased so that accessors can add a code directly: with fbc = 65, character 65
  // lands on fmemptr_. Likewise parambase points one word before the first parameter, because
  // parameters count from 1.
  charbase[f] = fmemptr_ - fbc;
  widthbase[f] = charbase[f] + fec + 1;
  heightbase[f] = widthbase[f] + nw;
  depthbase[f] = heightbase[f] + nh;
  italicbase[f] = depthbase[f] + nd;
  ligkernbase[f] = italicbase[f] + ni;
  kernbase[f] = ligkernbase[f] + nl;
  extenbase[f] = kernbase[f] + nk;
  parambase[f] = extenbase[f] + ne - 1;

  // The header: check sum and design size.
  if (lh < 2) return false;
  Quarters ck = Next(in, Table::kHeader);
  check[f] = {ck.b0, ck.b1, ck.b2, ck.b3};
  Quarters ds = Next(in, Table::kHeader);
  if (ds.b0 >= 128) return false;
  // Drops four of the fix-word's 20 fraction bits to leave 16: bytes 0, 160, 0, 0 give 160 * 256 *
  // 16 = 655360, which is 10 points.
  int32_t z = ((ds.b0 * 256 + ds.b1) * 256 + ds.b2) * 16 + ds.b3 / 16;
  if (z < kUnity) return false;
  TFMFormat::TakeTable(in, Table::kHeader, lh - 2);
  dsize[f] = z;
  if (s <= 0) s = z;
  if (s >= TFMFormat::kMaxScaledSize) return false;
  size[f] = s;

  // Character information.
  for (int32_t k = fmemptr_; k < widthbase[f]; ++k) {
    Quarters q = Next(in, Table::kCharInfo);
    info_[k] = Pack(q);
    int tag = q.b2 % 4;
    // b1 holds a height index above a depth index, four bits each, and b2 a six-bit italic index
    // above the two-bit tag. Width, Height and Depth index without tests and rely on this check.
    if (q.b0 >= nw || q.b1 / 16 >= nh || q.b1 % 16 >= nd || q.b2 / 4 >= ni) return false;
    if (tag == kLigTag && q.b3 >= nl) return false;
    if (tag == kExtTag && q.b3 >= ne) return false;
  }

  // Widths, heights, depths and italic corrections.
  const TFMFormat::FixWordScaler scaler(s, TFMFormat::FixWordScaler::Alpha::kWholeSize);
  auto dimension = [&](int32_t k) {
    return k < heightbase[f] ? Table::kWidth : k < depthbase[f] ? Table::kHeight : k < italicbase[f] ? Table::kDepth
                                                                                  : Table::kItalic;
  };
  // The four tables lie back to back, so one loop scales them all; dimension(k) just names the
  // table for the error raised when the file ends early.
  for (int32_t k = widthbase[f]; k < ligkernbase[f]; ++k)
    if (!Scale(scaler, Next(in, dimension(k)), info_[k])) return false;
  for (int32_t base : {widthbase[f], heightbase[f], depthbase[f], italicbase[f]})
    if (info_[base] != 0) return false;

  // The lig/kern program; only the codes' range is tested.
  auto inRange = [&](int c) { return c >= fbc && c <= fec; };
  int32_t boundary = kNoChar;
  int32_t label = -1;
  Quarters q{};
  for (int32_t k = ligkernbase[f]; k < kernbase[f]; ++k) {
    q = Next(in, Table::kLigKern);
    info_[k] = Pack(q);
    if (q.b0 > kStopFlag) {
      if (256 * q.b2 + q.b3 >= nl) return false;
      // A first word with b0 = 255 names the boundary character, which later steps may then
      // mention even if it lies outside fbc..fec. The initial kNoChar, 256, equals no byte.
      if (q.b0 == kBoundaryOp && k == ligkernbase[f]) boundary = q.b1;
    } else {
      if (q.b1 != boundary && !inRange(q.b1)) return false;
      if (q.b2 < kKernFlag) {
        if (!inRange(q.b3)) return false;
      } else if (256 * (q.b2 - kKernFlag) + q.b3 >= nk) {
        return false;
      }
    }
  }
  // q still holds the last word of the program, the one place where the boundary character's
  // starting index is given.
  if (nl > 0 && q.b0 == kBoundaryOp) label = 256 * q.b2 + q.b3;

  for (int32_t k = kernbase[f]; k < extenbase[f]; ++k)
    if (!Scale(scaler, Next(in, Table::kKern), info_[k])) return false;

  for (int32_t k = extenbase[f]; k < extenbase[f] + ne; ++k) {
    Quarters e = Next(in, Table::kExten);
    info_[k] = Pack(e);
    // Zero means that this piece is absent; the repeated piece b3 has no such exemption.
    for (uint8_t piece : {e.b0, e.b1, e.b2})
      if (piece != 0 && !inRange(piece)) return false;
    if (!inRange(e.b3)) return false;
  }

  // Parameters: the slant is a pure number with 16 fraction bits.
  for (int32_t k = 1; k <= np; ++k) {
    Quarters p = Next(in, Table::kParam);
    int32_t& slot = info_[parambase[f] + k];
    if (k == kSlantParam) {
      // The first byte is signed. A slant of 0.25 has the bytes 0, 4, 0, 0 and becomes 4 * 256 *
      // 16 = 16384, a quarter of kUnity.
      int32_t first = p.b0 > 127 ? p.b0 - 256 : p.b0;
      slot = (first * kUnity + p.b1 * 256 + p.b2) * 16 + p.b3 / 16;
    } else if (!Scale(scaler, p, slot)) {
      return false;
    }
  }
  for (int32_t k = np + 1; k <= kMinParams; ++k) info_[parambase[f] + k] = 0;

  bc[f] = fbc;
  ec[f] = fec;
  bcharlabel[f] = label >= 0 && label < nl ? ligkernbase[f] + label : memsize_;
  bchar[f] = boundary;
  // The fill pointer moves only on success, so after a false return the next font overwrites the
  // partial words.
  fmemptr_ += words;
  return true;
}

// Characters 1 to 63 match their own binary value in the lowest bits: 5 has c = 5 and d = 8, so it
// fits patterns ending in 101. Characters 64 to 120 match ones running down from bit k - 1: for k
// = 7 they are 64, 96, 112 and so on up to 127, with d = 128.
GrayTables::GrayTables() {
  c[1] = 1;
  d[1] = 2;
  for (int k = 2; k <= 6; ++k)
    for (int i = 1 << (k - 1); i < (1 << k); ++i) {
      c[size_t(i)] = i;
      d[size_t(i)] = 1 << k;
    }
  int i = 64;
  for (int k = 7; k <= 12; ++k) {
    int pattern = 0;
    for (int j = k - 1; j >= 0; --j, ++i) {
      pattern += 1 << j;
      c[size_t(i)] = pattern;
      d[size_t(i)] = 1 << k;
    }
  }
  rho[0] = kPatterns;
  for (int m = 1; m < kPatterns; ++m) rho[size_t(m)] = m & -m;
}

void GrayTables::Fill(const FontMemory& fonts) {
  b.fill(0);
  for (int k = 1; k <= kGrayChars; ++k) {
    if (!fonts.CharExists(kGrayFont, k)) continue;
    // Going upward lets a later character replace an earlier one: pattern 7 gets 1, then 3, then 7
    // if all three exist.
    for (int m = c[size_t(k)]; m < kPatterns; m += d[size_t(k)]) b[size_t(m)] = uint8_t(k);
  }
}

}  // namespace GFtoDVIFonts
