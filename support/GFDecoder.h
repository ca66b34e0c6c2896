// The one reader of GF files, for GFtype, GFtoPK, GFtoDVI and the tests:
// the preamble, the commands of a character's raster and of the stretch
// between characters, boc with the character's box, the postamble with
// its character locators, and the end of the file found from its last
// byte. Every read is checked against the end of the bytes: a command or
// field cut short throws ByteReader::Truncated naming the field; a file
// whose framing is wrong (a first byte that is not pre, an identification
// byte that is not 131, a post pointer that leads nowhere) throws BadFile
// naming what is wrong, so that each program can give its own message.
//
// A visitor derives from GFDecoder::Visitor and declares the calls it
// needs; the ones it leaves out do nothing. The calls are resolved at
// compile time, as the DVI decoder's are.
#pragma once
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/ByteReader.h"
#include "support/GFFormat.h"

namespace GFDecoder {

// A command where it cannot stand: "<what> <where> at byte <at>".
class Misplaced : public std::runtime_error {
 public:
  Misplaced(uint8_t op, size_t at, std::string_view where);
  uint8_t op;
  size_t at;
};

// The name of a command byte ("paint_3", "paint1", "boc1", "new_row_0",
// "xxx1", "char_loc0", "post_post", ...).
std::string CommandName(uint8_t op);

// What is wrong with the framing of a file; `at` is the byte it concerns
// and `value` what stands there (or the pointer that leads nowhere).
enum class Fault {
  kNotPre,     // the first byte is not pre
  kPreId,      // the preamble's identification byte is not 131
  kNoId,       // nothing but bytes 223 before the end
  kTailId,     // the byte before the bytes 223 is not 131
  kNoPointer,  // no room for post_post's pointer before that byte
  kPointer,    // the post pointer leads nowhere before post_post
  kNotPost,    // the byte the post pointer leads to is not post
  kSignature,  // a byte after post_post's identification byte is not 223
};

using BadFile = ByteReader::BadFile<Fault>;

// A special (xxx1..xxx4). An xxx4 may give a negative length, which the
// GF tools take as no text at all.
struct Special {
  int size = 1;        // the bytes of its length, 1..4
  int32_t length = 0;  // as the file gives it
  std::span<const uint8_t> text;
};

// A character locator of the postamble: char_loc, or char_loc0 with a
// whole dx and no dy.
struct Locator {
  bool small = false;  // char_loc0
  uint8_t code = 0;
  int32_t dx = 0, dy = 0, width = 0, pointer = 0;
};

// The base of visitors. `stop` set by a call ends the decoding after that
// command (a visitor may instead declare its own Stopped()).
struct Visitor {
  bool stop = false;
  bool Stopped() const { return stop; }
  // Every command's byte and place, before its parameters are read.
  void Begin(uint8_t /*op*/, size_t /*at*/) {}
  // paint_0..paint_63, paint1..paint3: pixels in the present colour, after
  // which the colour changes.
  void Paint(int32_t /*pixels*/) {}
  // skip0..skip3: that many blank rows, then a row begun in white.
  void Skip(int32_t /*rows*/) {}
  // new_row_0..new_row_164: the next row, begun after that many white
  // pixels in black.
  void NewRow(int32_t /*white*/) {}
  void Xxx(const Special& /*s*/) {}
  // yyy: a numeric special, a scaled number.
  void Yyy(int32_t /*value*/) {}
  void NoOp() {}
  void Eoc() {}
  // char_loc and char_loc0, in the postamble.
  void CharLoc(const Locator& /*l*/) {}
  // boc, boc1, char_loc, char_loc0, pre, post, post_post and the undefined
  // bytes 250..255, whose parameters are not read; the byte's place is `at`.
  [[noreturn]] void Other(uint8_t op, size_t at) { throw Misplaced(op, at, "in a character"); }
};

namespace detail {

inline Special ReadSpecial(ByteReader::Cursor& in, uint8_t op) {
  Special s;
  s.size = op - GFFormat::kXxx1 + 1;
  s.length = s.size == 4 ? in.Signed(4, "special's length") : int32_t(in.Unsigned(s.size, "special's length"));
  s.text = in.Take(s.length > 0 ? size_t(s.length) : 0, "special's text");
  return s;
}

// xxx1..xxx4, yyy and no_op, which may stand anywhere before the
// postamble, to the visitor; false for any other command.
template <class V>
[[gnu::always_inline]] inline bool Special(ByteReader::Cursor& in, uint8_t op, V& v) {
  using namespace GFFormat;
  if (op >= kXxx1 && op <= kXxx4)
    v.Xxx(ReadSpecial(in, op));
  else if (op == kYyy)
    v.Yyy(in.Signed(4, "numeric special's value"));
  else if (op == kNoOp)
    v.NoOp();
  else
    return false;
  return true;
}

}  // namespace detail

// Decodes one command at the cursor and hands it to the visitor; false
// after an eoc.
template <class V>
[[gnu::always_inline]] inline bool Step(ByteReader::Cursor& in, V& v) {
  using namespace GFFormat;
  const size_t at = in.at();
  uint8_t op = in.Byte("command");
  v.Begin(op, at);
  if (op < kPaint1) {
    v.Paint(op);
  } else if (op <= kPaint3) {
    v.Paint(int32_t(in.Unsigned(op - kPaint1 + 1, "paint length")));
  } else if (op == kEoc) {
    v.Eoc();
    return false;
  } else if (op == kSkip0) {
    v.Skip(0);
  } else if (op >= kSkip1 && op <= kSkip3) {
    v.Skip(int32_t(in.Unsigned(op - kSkip0, "skip count")));
  } else if (op >= kNewRow0 && op <= kNewRow164) {
    v.NewRow(op - kNewRow0);
  } else if (!detail::Special(in, op, v)) {
    v.Other(op, at);
  }
  return true;
}

// The raster of a character, from after its boc up to and with its eoc,
// or until the visitor stops.
template <class V>
void DecodeChar(ByteReader::Cursor& in, V& v) {
  while (!v.Stopped() && Step(in, v)) {
  }
}

// What stands before a character and before the postamble: specials and
// no-ops go to the visitor; returns the first other command (boc, boc1,
// post, ...), whose byte is read and its parameters not.
template <class V>
uint8_t DecodeBetween(ByteReader::Cursor& in, V& v) {
  for (;;) {
    const size_t at = in.at();
    uint8_t op = in.Byte("command");
    v.Begin(op, at);
    if (!detail::Special(in, op, v)) return op;
  }
}

// One command read whole, for a reader that looks a command ahead: the
// place after it, and its number (paint: pixels; skip: rows; new_row:
// white pixels; yyy: its value) or its special. Only the byte of a
// command that Visitor::Other takes is read.
struct Command {
  uint8_t op = 0;
  size_t at = 0, end = 0;
  int32_t value = 0;
  Special special;
};
Command Next(ByteReader::Cursor& in);

// The preamble: its first two bytes, pre and the identification byte,
// checked (BadFile kNotPre or kPreId), and after them its comment.
void CheckPreamble(ByteReader::Cursor& in);
std::span<const uint8_t> ReadComment(ByteReader::Cursor& in);

// boc (with a back pointer to the previous character of the same residue)
// or boc1 (without, and with the box in bytes), read after its byte.
struct Boc {
  bool small = false;  // boc1
  int32_t code = 0;    // with its extension: the residue is code mod 256
  int32_t back = -1;
  int32_t minm = 0, maxm = 0, minn = 0, maxn = 0;
};
Boc ReadBoc(ByteReader::Cursor& in, uint8_t op);

// The postamble's fixed fields, read after its byte.
struct Post {
  int32_t back = -1;  // the place after the last character
  int32_t designsize = 0, checksum = 0, hppp = 0, vppp = 0;
  int32_t minm = 0, maxm = 0, minn = 0, maxn = 0;
};
Post ReadPost(ByteReader::Cursor& in);
// The same with its byte, where the post pointer leads: BadFile kNotPost
// when that byte is not post.
Post ReadPostCommand(ByteReader::Cursor& in);

Locator ReadLocator(ByteReader::Cursor& in, uint8_t op);

// The commands of the postamble after its fixed fields: no-ops and
// character locators go to the visitor's NoOp and CharLoc (Begin before
// each); returns the first other command (post_post, ...), its byte read.
template <class V>
uint8_t DecodeLocators(ByteReader::Cursor& in, V& v) {
  using namespace GFFormat;
  for (;;) {
    const size_t at = in.at();
    uint8_t op = in.Byte("postamble command");
    v.Begin(op, at);
    if (op == kNoOp)
      v.NoOp();
    else if (op == kCharLoc || op == kCharLoc0)
      v.CharLoc(ReadLocator(in, op));
    else
      return op;
  }
}

// post_post's pointer to post and the identification byte, read after
// post_post's byte.
struct PostPost {
  int32_t post = 0;
  uint8_t id = 0;
};
PostPost ReadPostPost(ByteReader::Cursor& in);

// The bytes 223 from the cursor to the end, counted: BadFile kSignature
// at the first other byte.
size_t ReadSignature(ByteReader::Cursor& in);

// The end of a GF file, found from its last byte: the bytes 223 (of which
// the last kUnread are taken as they stand: every GF file ends in at least
// four), the identification byte before them and post_post's pointer to
// post before that, checked against the file. BadFile kNoId, kTailId,
// kNoPointer or kPointer.
inline constexpr size_t kUnread = 3;
struct Tail {
  size_t id = 0;     // the place of the identification byte
  int32_t post = 0;  // the place of post
};
Tail FindPostamble(std::span<const uint8_t> file);

}  // namespace GFDecoder
