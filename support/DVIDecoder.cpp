/*
 * Gives DVI commands their names for messages, finds where a page ends without carrying out its
 * commands, and reads the fields of the preamble, the page starts and the postamble. To reach the
 * postamble a caller passes the last bytes of the file to FindPostamble, then places a cursor at
 * the post pointer it returns and calls ReadPostCommand. Faults found there are thrown as BadTail
 * with a byte position. No state is kept between calls.
 */
#include "support/DVIDecoder.h"

#include <array>

namespace DVIDecoder {

using namespace DVIFormat;

namespace {

// The name of a command with 1..4-byte forms: its stem and the form.
std::string Sized(const char* stem, uint8_t op, uint8_t first) {
  return stem + std::to_string(op - first + 1);
}

}  // namespace

// The tests run in rising order of command byte, and many check only an upper bound because the
// earlier ones have taken everything below. Moving a line therefore changes names.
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

// With op bop, place 500 and where "inside a page" the text is "bop inside a page at byte 500".
Misplaced::Misplaced(uint8_t op_, size_t at_, std::string_view where)
    : std::runtime_error(CommandName(op_) + " " + std::string(where) + " at byte " + std::to_string(at_)),
      op(op_),
      at(at_) {}

namespace {

// The lengths of the commands of a page whose length their byte tells
// (parameters included); 0 for eop, specials, font definitions and the
// commands that have no place on a page.
constexpr std::array<uint8_t, 256> kCommandLength = [] {
  std::array<uint8_t, 256> n{};
  for (int op = 0; op < kSet1; ++op) n[op] = 1;
  for (int k = 1; k <= 4; ++k) {
    n[kSet1 + k - 1] = n[kPut1 + k - 1] = n[kFnt1 + k - 1] = uint8_t(1 + k);
    // w0 and x0 stand directly before their sized forms, so kW0 + k is the form with k parameter
    // bytes: w3 takes 4 bytes in all.
    n[kRight1 + k - 1] = n[kW0 + k] = n[kX0 + k] = uint8_t(1 + k);
    n[kDown1 + k - 1] = n[kY0 + k] = n[kZ0 + k] = uint8_t(1 + k);
  }
  // The command byte and two four-byte dimensions.
  n[kSetRule] = n[kPutRule] = 9;
  for (int op : {kNop, kPush, kPop, kW0, kX0, kY0, kZ0}) n[op] = 1;
  for (int op = kFntNum0; op < kFnt1; ++op) n[op] = 1;
  return n;
}();

// The fixed bytes of a font definition after its command byte and number.
constexpr size_t kFontDefFixed = 12;

}  // namespace

// The walk must start at a command, not inside parameters, since any byte there would be taken for
// a command. On false, after is left alone. True does not prove an eop: the byte before after
// tells what stopped the walk.
bool PageEnds(std::span<const uint8_t> bytes, size_t at, size_t& after) {
  const uint8_t* b = bytes.data();
  const size_t end = bytes.size();
  // Most significant byte first: the bytes 1 and 44 give 300.
  auto param = [b](size_t from, int k) {
    uint64_t v = 0;
    for (int j = 0; j < k; ++j) v = (v << 8) | b[from + size_t(j)];
    return v;
  };
  while (at < end) {
    uint8_t op = b[at];
    if (size_t n = kCommandLength[op]) {
      // This may pass the end when the last command is cut off; the loop then stops and the answer
      // is false.
      at += n;
      continue;
    }
    if (op >= kXxx1 && op <= kXxx4) {
      int k = op - kXxx1 + 1;
      // Only the length bytes must be present before param reads them. A special whose text is cut
      // off takes at past the end, which also gives false.
      if (end - at < size_t(1 + k)) return false;
      at += size_t(1 + k) + param(at + 1, k);
    } else if (op >= kFntDef1 && op <= kFntDef4) {
      // For fnt_def1 this is 1 + 1 + 12 = 14, so the two name lengths lie at offsets 14 and 15;
      // with lengths 0 and 5 the command takes 21 bytes.
      size_t fixed = size_t(1 + (op - kFntDef1 + 1)) + kFontDefFixed;
      if (end - at < fixed + 2) return false;
      at += fixed + 2 + b[at + fixed] + b[at + fixed + 1];
    } else {
      after = at + 1;  // eop, or a command out of place
      return true;
    }
  }
  return false;
}

// Expects the pre byte to be read already. The identification byte is stored unchecked, so judging
// it is left to the caller.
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
constexpr uint64_t kMinIdPlace = uint64_t(kPreambleLength) + uint64_t(kPostLength) + 5;

std::string At(uint64_t at) { return " at byte " + std::to_string(at); }

}  // namespace

Tail FindPostamble(std::span<const uint8_t> last, uint64_t filesize, TailRules rules) {
  const uint64_t minLength = kMinIdPlace + 1 + uint64_t(rules.minPadding);
  if (filesize < minLength || last.size() > filesize)
    throw BadTail(TailFault::kShort, "the file has " + std::to_string(filesize) + " bytes, fewer than the " +
                                         std::to_string(minLength) + " of the shortest DVI file",
                  filesize);
  // The file position of last[0]; the size test above keeps this subtraction from wrapping.
  const uint64_t base = filesize - last.size();
  size_t i = last.size();
  auto ranOut = [&] {
    if (base > 0)
      throw BadTail(TailFault::kWindow, "only padding in the last " + std::to_string(last.size()) + " bytes",
                    base);
    throw BadTail(TailFault::kPadding, "no identification byte: the file is all padding", base);
  };
  if (rules.trailingZeros && i > 1 && last[i - 1] == 0)
    while (i > 0 && last[i - 1] == 0) --i;
  // Taken after the zeros are dropped, so that they do not count towards minPadding.
  size_t end = i;
  while (i > 0 && last[i - 1] == kPadByte) --i;
  if (i == 0) ranOut();
  if (end - i < size_t(rules.minPadding))
    throw BadTail(TailFault::kPadding, "the file ends with " + std::to_string(end - i) + " bytes 223, fewer than " +
                                           std::to_string(rules.minPadding),
                  base + i);
  const uint64_t id = base + i - 1;
  if (last[i - 1] != kId)
    throw BadTail(TailFault::kId, "the identification byte" + At(id) + " is " + std::to_string(last[i - 1]) +
                                      ", not " + std::to_string(kId),
                  id);
  if (id < kMinIdPlace)
    throw BadTail(TailFault::kShort, "the identification byte" + At(id) + " leaves no room for the postamble", id);
  // The five bytes of post_post and its pointer must lie in last too. With base 0 the test above
  // already ensures this, so the fault here is kWindow.
  if (i - 1 < 5) ranOut();
  ByteReader::Cursor c(last, i - 1 - 5, size_t(base));
  const uint64_t postpost = c.at();
  if (uint8_t op = c.Byte("post_post"); op != kPostPost)
    throw BadTail(TailFault::kPostPost, "byte " + std::to_string(op) + At(postpost) + " is not post_post", postpost);
  const int32_t q = c.Signed(4, "the post pointer");
  // The sign is tested first because -1 made unsigned would wrap in the sum and pass. The whole of
  // post must end at or before post_post.
  if (q < 0 || uint64_t(q) + uint64_t(kPostLength) > postpost)
    throw BadTail(TailFault::kPointer, "the post pointer " + std::to_string(q) + At(postpost + 1) +
                                           " leads outside the file",
                  postpost + 1);
  return Tail{size_t(postpost), q};
}

Post ReadPostCommand(ByteReader::Cursor& in) {
  const size_t at = in.at();
  if (uint8_t op = in.Byte("post"); op != kPost)
    throw BadTail(TailFault::kNotPost, "byte " + std::to_string(op) + At(at) + ", where the post pointer leads, is not post",
                  at);
  return ReadPost(in);
}

}  // namespace DVIDecoder
