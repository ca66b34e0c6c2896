// The bounded reader of the binary font and page formats (DVI, PK, GF,
// TFM, VF) held in memory. Every read is checked against the end of the
// bytes: a read that would pass it throws Truncated, whose text names the
// field being read and where the bytes ended, and moves nothing. Numbers
// are big-endian; a signed read of k bytes is sign-extended.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ByteReader {

// "<field> at byte <at> needs <n> bytes, but the file ends at byte <end>".
class Truncated : public std::runtime_error {
 public:
  Truncated(std::string_view field, size_t at, size_t needed, size_t end);
  size_t needed;  // the bytes the field takes
};

// What is wrong with a file whose bytes are there: a fault of the
// format's own kind, the byte it concerns and the value found there (or
// the pointer that leads nowhere).
template <class Fault>
class BadFile : public std::runtime_error {
 public:
  BadFile(Fault fault, size_t at, int64_t value, const std::string& what)
      : std::runtime_error(what), fault(fault), at(at), value(value) {}
  Fault fault;
  size_t at;
  int64_t value;
};

class Cursor {
 public:
  // `base` is where the bytes start in their file, when they are only a
  // window of it: the places a Truncated names are the file's.
  explicit Cursor(std::span<const uint8_t> bytes, size_t pos = 0, size_t base = 0)
      : bytes_(bytes), pos_(pos < bytes.size() ? pos : bytes.size()), base_(base) {}

  size_t pos() const { return pos_; }
  // The reading position in the file.
  size_t at() const { return base_ + pos_; }
  size_t size() const { return bytes_.size(); }
  size_t left() const { return bytes_.size() - pos_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  bool Has(size_t n) const { return n <= left(); }

  uint8_t Byte(std::string_view field) {
    Need(1, field);
    return bytes_[pos_++];
  }
  // k = 1..4 bytes, unsigned.
  uint32_t Unsigned(int k, std::string_view field) {
    Need(size_t(k), field);
    uint32_t v = 0;
    for (int j = 0; j < k; ++j) v = (v << 8) | bytes_[pos_++];
    return v;
  }
  // k = 1..4 bytes, two's complement.
  int32_t Signed(int k, std::string_view field) {
    uint32_t v = Unsigned(k, field);
    if (k < 4 && (v & (1u << (8 * k - 1))) != 0) v |= ~0u << (8 * k);
    return int32_t(v);
  }
  // A number of k = 1..4 bytes, or of as many as remain when the bytes
  // end first (0 when none remain), for a reader that takes what is left
  // of a field cut short instead of refusing it. The first byte is signed
  // when `sign` asks for it or the number has four bytes; read whole, the
  // value is that of Signed or Unsigned.
  int32_t Partial(int k, bool sign) {
    const size_t n = size_t(k) < left() ? size_t(k) : left();
    if (n == 0) return 0;
    int32_t v = bytes_[pos_++];
    if ((sign || k == 4) && v >= 128) v -= 256;
    for (size_t j = 1; j < n; ++j) v = int32_t(uint32_t(v) << 8 | bytes_[pos_++]);
    return v;
  }
  // The next n bytes as they stand.
  std::span<const uint8_t> Take(size_t n, std::string_view field) {
    Need(n, field);
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  std::string Text(size_t n, std::string_view field) {
    auto s = Take(n, field);
    return std::string(s.begin(), s.end());
  }
  void Skip(size_t n, std::string_view field) { Take(n, field); }
  // Moves to an absolute position, which may be the end itself.
  void Seek(size_t pos, std::string_view field) {
    if (pos > bytes_.size()) throw Truncated(field, base_ + pos, 1, base_ + bytes_.size());
    pos_ = pos;
  }

 private:
  void Need(size_t n, std::string_view field) const {
    if (n > left()) throw Truncated(field, base_ + pos_, n, base_ + bytes_.size());
  }

  std::span<const uint8_t> bytes_;
  size_t pos_;
  size_t base_;
};

// " at byte <at>", as the faults of the readers place what they name.
inline std::string AtByte(size_t at) { return " at byte " + std::to_string(at); }

// The first two bytes of a format that begins with pre and an
// identification byte (GF, VF): a first byte other than `pre` is the fault
// `notPre`, an identification byte other than `id` the fault `badId`, each
// with its place and the byte found; the fields are named as the format
// names them when the file ends there.
template <class Fault>
void CheckPreamble(Cursor& in, uint8_t pre, uint8_t id, Fault notPre, Fault badId, std::string_view preField,
                   std::string_view idField) {
  const size_t at = in.at();
  if (uint8_t op = in.Byte(preField); op != pre)
    throw BadFile<Fault>(notPre, at, op, "the first byte is " + std::to_string(op) + ", not pre");
  if (uint8_t found = in.Byte(idField); found != id)
    throw BadFile<Fault>(badId, at + 1, found,
                         "the identification byte" + AtByte(at + 1) + " is " + std::to_string(found) + ", not " +
                             std::to_string(id));
}

}  // namespace ByteReader
