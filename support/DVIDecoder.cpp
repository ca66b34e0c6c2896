#include "support/DVIDecoder.h"

namespace DVIDecoder {

using namespace DVIFormat;

namespace {

// The name of a command with 1..4-byte forms: its stem and the form.
std::string Sized(const char* stem, uint8_t op, uint8_t first) {
  return stem + std::to_string(op - first + 1);
}

}  // namespace

std::string CommandName(uint8_t op) {
  if (op < kSet1) return "set_char_" + std::to_string(op);
  if (op <= kSet4) return Sized("set", op, kSet1);
  if (op == kSetRule) return "set_rule";
  if (op <= kPut4) return Sized("put", op, kPut1);
  if (op == kPutRule) return "put_rule";
  if (op == kNop) return "nop";
  if (op == kBop) return "bop";
  if (op == kEop) return "eop";
  if (op == kPush) return "push";
  if (op == kPop) return "pop";
  if (op <= kRight4) return Sized("right", op, kRight1);
  if (op < kX0) return "w" + std::to_string(op - kW0);
  if (op < kDown1) return "x" + std::to_string(op - kX0);
  if (op <= kDown4) return Sized("down", op, kDown1);
  if (op < kZ0) return "y" + std::to_string(op - kY0);
  if (op < kFntNum0) return "z" + std::to_string(op - kZ0);
  if (op < kFnt1) return "fnt_num_" + std::to_string(op - kFntNum0);
  if (op < kXxx1) return Sized("fnt", op, kFnt1);
  if (op <= kXxx4) return Sized("xxx", op, kXxx1);
  if (op <= kFntDef4) return Sized("fnt_def", op, kFntDef1);
  if (op == kPre) return "pre";
  if (op == kPost) return "post";
  if (op == kPostPost) return "post_post";
  return "undefined command " + std::to_string(op);
}

Misplaced::Misplaced(uint8_t op_, size_t at_, std::string_view where)
    : std::runtime_error(CommandName(op_) + " " + std::string(where) + " at byte " + std::to_string(at_)),
      op(op_),
      at(at_) {}

Preamble ReadPreamble(ByteReader::Cursor& in) {
  Preamble p;
  p.id = in.Byte("the identification byte of pre");
  p.num = in.Signed(4, "the numerator of pre");
  p.den = in.Signed(4, "the denominator of pre");
  p.mag = in.Signed(4, "the magnification of pre");
  size_t k = in.Byte("the comment length of pre");
  p.comment = in.Take(k, "the comment of pre");
  return p;
}

Bop ReadBop(ByteReader::Cursor& in) {
  Bop b;
  for (int32_t& c : b.counts) c = in.Signed(4, "a count of bop");
  b.back = in.Signed(4, "the back pointer of bop");
  return b;
}

Post ReadPost(ByteReader::Cursor& in) {
  Post p;
  p.lastbop = in.Signed(4, "the last bop pointer of post");
  p.num = in.Signed(4, "the numerator of post");
  p.den = in.Signed(4, "the denominator of post");
  p.mag = in.Signed(4, "the magnification of post");
  p.maxv = in.Signed(4, "the greatest height of post");
  p.maxh = in.Signed(4, "the greatest width of post");
  p.stackdepth = uint16_t(in.Unsigned(2, "the stack depth of post"));
  p.pages = uint16_t(in.Unsigned(2, "the page count of post"));
  return p;
}

namespace {

// The shortest file that ends in an identification byte: a preamble with
// an empty comment, post with its fields, and post_post with its pointer
// before the identification byte.
constexpr uint64_t kPreambleLength = 15;
constexpr uint64_t kMinIdPlace = kPreambleLength + uint64_t(kPostLength) + 5;

std::string At(uint64_t at) { return " at byte " + std::to_string(at); }

}  // namespace

Tail FindPostamble(std::span<const uint8_t> last, uint64_t filesize, TailRules rules) {
  const uint64_t minLength = kMinIdPlace + 1 + uint64_t(rules.minPadding);
  if (filesize < minLength || last.size() > filesize)
    throw BadTail(TailFault::kShort, "the file has " + std::to_string(filesize) + " bytes, fewer than the " +
                                         std::to_string(minLength) + " of the shortest DVI file");
  const uint64_t base = filesize - last.size();
  size_t i = last.size();
  auto ranOut = [&] {
    if (base > 0)
      throw BadTail(TailFault::kWindow, "only padding in the last " + std::to_string(last.size()) + " bytes");
    throw BadTail(TailFault::kPadding, "no identification byte: the file is all padding");
  };
  if (rules.trailingZeros && i > 1 && last[i - 1] == 0)
    while (i > 0 && last[i - 1] == 0) --i;
  size_t end = i;
  while (i > 0 && last[i - 1] == kPadByte) --i;
  if (i == 0) ranOut();
  if (end - i < size_t(rules.minPadding))
    throw BadTail(TailFault::kPadding, "the file ends with " + std::to_string(end - i) + " bytes 223, fewer than " +
                                           std::to_string(rules.minPadding));
  const uint64_t id = base + i - 1;
  if (last[i - 1] != kId)
    throw BadTail(TailFault::kId, "the identification byte" + At(id) + " is " + std::to_string(last[i - 1]) +
                                      ", not " + std::to_string(kId));
  if (id < kMinIdPlace)
    throw BadTail(TailFault::kShort, "the identification byte" + At(id) + " leaves no room for the postamble");
  if (i - 1 < 5) ranOut();
  ByteReader::Cursor c(last, i - 1 - 5, size_t(base));
  const uint64_t postpost = c.at();
  if (uint8_t op = c.Byte("post_post"); op != kPostPost)
    throw BadTail(TailFault::kPostPost, "byte " + std::to_string(op) + At(postpost) + " is not post_post");
  const int32_t q = c.Signed(4, "the post pointer");
  if (q < 0 || uint64_t(q) + uint64_t(kPostLength) > postpost)
    throw BadTail(TailFault::kPointer, "the post pointer " + std::to_string(q) + At(postpost + 1) +
                                           " leads outside the file");
  return Tail{size_t(postpost), q};
}

Post ReadPostCommand(ByteReader::Cursor& in) {
  const size_t at = in.at();
  if (uint8_t op = in.Byte("post"); op != kPost)
    throw BadTail(TailFault::kNotPost, "byte " + std::to_string(op) + At(at) + ", where the post pointer leads, is not post");
  return ReadPost(in);
}

}  // namespace DVIDecoder
