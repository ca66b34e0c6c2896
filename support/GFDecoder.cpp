/*
 * Takes the framing of a GF file apart and puts names to its commands. The readers keep nothing
 * between calls: what links them is the caller's cursor, which moves past the bytes taken, so they
 * must be called in the order the fields stand in the file. ReadBoc and ReadLocator are handed a
 * command byte that has already been read and use it to choose the layout. A caller that wants the
 * postamble first goes through FindPostamble, which searches the file's bytes from the end and
 * gives the place where ReadPostCommand can start.
 */
#include "support/GFDecoder.h"

namespace GFDecoder {

using namespace GFFormat;

namespace {

// The name of a command with 1..k-byte forms: its stem and the form.
std::string Sized(const char* stem, uint8_t op, uint8_t first, int base = 1) {
  return stem + std::to_string(op - first + base);
}

}  // namespace

// The tests run in ascending order of the command bytes, and each relies on the earlier ones
// having returned: the skip test has no lower bound because boc, boc1 and eoc are gone by then.
// Byte 65 gives 65 - 64 + 1, "paint2"; skips count from 0, so byte 72 gives "skip2".
std::string CommandName(uint8_t op) {
  if (op < kPaint1) return "paint_" + std::to_string(op);
  if (op <= kPaint3) return Sized("paint", op, kPaint1);
  if (op == kBoc) return "boc";
  if (op == kBoc1) return "boc1";
  if (op == kEoc) return "eoc";
  if (op <= kSkip3) return Sized("skip", op, kSkip0, 0);
  if (op <= kNewRow164) return "new_row_" + std::to_string(op - kNewRow0);
  if (op <= kXxx4) return Sized("xxx", op, kXxx1);
  if (op == kYyy) return "yyy";
  if (op == kNoOp) return "no_op";
  if (op == kCharLoc) return "char_loc";
  if (op == kCharLoc0) return "char_loc0";
  if (op == kPre) return "pre";
  if (op == kPost) return "post";
  if (op == kPostPost) return "post_post";
  return "undefined command " + std::to_string(op);
}

Misplaced::Misplaced(uint8_t op_, size_t at_, std::string_view where)
    : std::runtime_error(CommandName(op_) + " " + std::string(where) + ByteReader::AtByte(at_)), op(op_), at(at_) {}

Command Next(ByteReader::Cursor& in) {
  // Step calls these through Capture's own type, so they hide the base's. Other must be among
  // them: the inherited one would throw Misplaced at a boc or post, which here is simply returned.
  struct Capture : Visitor {
    Command c;
    void Begin(uint8_t op, size_t at) {
      c.op = op;
      c.at = at;
    }
    void Paint(int32_t d) { c.value = d; }
    void Skip(int32_t d) { c.value = d; }
    void NewRow(int32_t d) { c.value = d; }
    void Xxx(const Special& s) { c.special = s; }
    void Yyy(int32_t v) { c.value = v; }
    void Other(uint8_t, size_t) {}
  } v;
  // The result can be dropped, since an eoc shows in the command's op.
  Step(in, v);
  v.c.end = in.at();
  return v.c;
}

void CheckPreamble(ByteReader::Cursor& in) {
  ByteReader::CheckPreamble(in, kPre, kGFId, Fault::kNotPre, Fault::kPreId, "preamble",
                            "preamble's identification byte");
}

// Must directly follow CheckPreamble, while the cursor stands on the length byte. The span owns no
// bytes, so what it views must outlive it.
std::span<const uint8_t> ReadComment(ByteReader::Cursor& in) {
  size_t k = in.Byte("preamble's comment length");
  return in.Take(k, "preamble's comment");
}

// Any op but boc is read as boc1, whose back pointer stays at -1.
Boc ReadBoc(ByteReader::Cursor& in, uint8_t op) {
  Boc b;
  if (op == kBoc) {
    b.code = in.Signed(4, "boc's character code");
    b.back = in.Signed(4, "boc's back pointer");
    b.minm = in.Signed(4, "boc's min m");
    b.maxm = in.Signed(4, "boc's max m");
    b.minn = in.Signed(4, "boc's min n");
    b.maxn = in.Signed(4, "boc's max n");
  } else {
    b.small = true;
    b.code = in.Byte("boc1's character code");
    int32_t width = in.Byte("boc1's m width");
    b.maxm = in.Byte("boc1's max m");
    int32_t height = in.Byte("boc1's n height");
    b.maxn = in.Byte("boc1's max n");
    // The short form stores extents, not minima: a max m of 18 with a width of 20 gives a min m of
    // -2.
    b.minm = b.maxm - width;
    b.minn = b.maxn - height;
  }
  return b;
}

Post ReadPost(ByteReader::Cursor& in) {
  Post p;
  p.back = in.Signed(4, "postamble's back pointer");
  p.designsize = in.Signed(4, "postamble's design size");
  p.checksum = in.Signed(4, "postamble's check sum");
  p.hppp = in.Signed(4, "postamble's hppp");
  p.vppp = in.Signed(4, "postamble's vppp");
  p.minm = in.Signed(4, "postamble's min m");
  p.maxm = in.Signed(4, "postamble's max m");
  p.minn = in.Signed(4, "postamble's min n");
  p.maxn = in.Signed(4, "postamble's max n");
  return p;
}

Post ReadPostCommand(ByteReader::Cursor& in) {
  // Taken before the read moves the cursor, so that the fault names the byte itself.
  const size_t at = in.at();
  if (uint8_t op = in.Byte("postamble"); op != kPost)
    throw BadFile(Fault::kNotPost, at, op,
                  "byte " + std::to_string(op) + ByteReader::AtByte(at) + ", where the post pointer leads, is not post");
  return ReadPost(in);
}

Locator ReadLocator(ByteReader::Cursor& in, uint8_t op) {
  Locator l;
  l.small = op == kCharLoc0;
  l.code = in.Byte("character locator's code");
  if (l.small) {
    // The single byte counts whole units of 65536, which puts it on the scale of the four-byte dx:
    // 30 becomes 1966080.
    l.dx = int32_t(in.Byte("character locator's dx")) * 65536;
  } else {
    l.dx = in.Signed(4, "character locator's dx");
    l.dy = in.Signed(4, "character locator's dy");
  }
  l.width = in.Signed(4, "character locator's width");
  l.pointer = in.Signed(4, "character locator's pointer");
  return l;
}

PostPost ReadPostPost(ByteReader::Cursor& in) {
  PostPost p;
  p.post = in.Signed(4, "post_post's postamble pointer");
  p.id = in.Byte("post_post's identification byte");
  return p;
}

// Sets no least count: a cursor already at the end gives 0.
size_t ReadSignature(ByteReader::Cursor& in) {
  size_t count = 0;
  while (!in.AtEnd()) {
    const size_t at = in.at();
    if (uint8_t b = in.Byte("signature"); b != kSignature)
      throw BadFile(Fault::kSignature, at, b, "byte " + std::to_string(b) + ByteReader::AtByte(at) + " is not 223");
    ++count;
  }
  return count;
}

Tail FindPostamble(std::span<const uint8_t> file) {
  // Back from the last byte not taken as it stands, past the bytes 223.
  int64_t k = int64_t(file.size()) - int64_t(kUnread) - 1;
  uint8_t b;
  do {
    // Tested before the read, so a file of four bytes or fewer, where k starts at zero or below,
    // is never indexed.
    if (k <= 0) throw BadFile(Fault::kNoId, 0, 0, "no identification byte before the bytes 223 at the end");
    b = file[size_t(k)];
    --k;
  } while (b == kSignature);
  Tail t;
  // The loop has stepped once past the byte it stopped at. In 20 bytes ending in four 223s, k
  // starts at 16 and ends at 14, so the identification byte is at 15 and the pointer at 11 to 14.
  t.id = size_t(k + 1);
  if (b != kGFId)
    throw BadFile(Fault::kTailId, t.id, b,
                  "the identification byte" + ByteReader::AtByte(t.id) + " is " + std::to_string(b) + ", not " +
                      std::to_string(kGFId));
  // Also keeps the unsigned subtractions of 4 below from wrapping.
  if (t.id < 4)
    throw BadFile(Fault::kNoPointer, t.id, 0,
                  "the identification byte" + ByteReader::AtByte(t.id) + " leaves no room for post_post's pointer");
  ByteReader::Cursor c(file, t.id - 4);
  t.post = c.Signed(4, "post_post's postamble pointer");
  // Only the range is checked here; whether a post stands there is left to ReadPostCommand.
  if (t.post < 0 || size_t(t.post) > t.id - 4)
    throw BadFile(Fault::kPointer, t.id - 4, t.post,
                  "the post pointer " + std::to_string(t.post) + ByteReader::AtByte(t.id - 4) + " does not lead before it");
  return t;
}

}  // namespace GFDecoder
