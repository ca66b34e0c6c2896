// The one decoder of DVI commands, for every reader of pages: the
// previewer, the converter's passes, the page tools and the tests. It
// reads the commands of a page, of a virtual character's packet or of
// the stretch between pages from a bounded cursor and calls a visitor
// once per command with the command's parameters read. Every read is
// checked against the end of the bytes: a command cut short throws
// ByteReader::Truncated naming the field; a command that has no place
// there goes to the visitor's Other, which throws Misplaced unless the
// visitor says otherwise. A visitor may instead take a command cut short
// as far as the bytes go (kTakesCutCommands), as a lister of damaged
// virtual fonts does.
//
// A visitor derives from DVIDecoder::Visitor and declares the calls it
// needs; the ones it leaves out do nothing. The calls are resolved at
// compile time, so a visitor's small calls are inlined into the loop.
#pragma once
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "support/ByteReader.h"
#include "support/DVIFormat.h"

namespace DVIDecoder {

// A command where it cannot stand: "<what> <op> at byte <at>".
class Misplaced : public std::runtime_error {
 public:
  Misplaced(uint8_t op, size_t at, std::string_view where);
  uint8_t op;
  size_t at;
};

// The name of a command byte ("set_char_65", "fnt_def1", "post", ...).
std::string CommandName(uint8_t op);

// A font definition; the area and name point into the decoded bytes.
struct FontDef {
  int32_t number = 0;
  uint32_t checksum = 0;
  int32_t scaledsize = 0, designsize = 0;
  std::span<const uint8_t> area, name;
  std::string Area() const { return std::string(area.begin(), area.end()); }
  std::string Name() const { return std::string(name.begin(), name.end()); }
};

// The spacing register a move uses.
enum class Reg : uint8_t { kNone, kW, kX, kY, kZ };

// A horizontal (right, w, x) or vertical (down, y, z) move. A move with
// a register and `given` stores its amount there first; without `given`
// (w0, x0, y0, z0) it moves by the register's value.
struct Motion {
  bool down = false;
  Reg reg = Reg::kNone;
  bool given = true;
  int32_t amount = 0;
};

// The four spacing registers of a page, pushed and popped with h and v.
struct Spacing {
  int32_t w = 0, x = 0, y = 0, z = 0;
  // The distance of a move, setting its register when the move gives one.
  int32_t Apply(const Motion& m) {
    int32_t* r;
    switch (m.reg) {
      case Reg::kNone: return m.amount;
      case Reg::kW: r = &w; break;
      case Reg::kX: r = &x; break;
      case Reg::kY: r = &y; break;
      default: r = &z; break;
    }
    if (m.given) *r = m.amount;
    return *r;
  }
};

// The base of visitors: every call does nothing, Other refuses the
// command. `stop` set by a call ends the decoding after that command (a
// visitor may instead declare its own Stopped()).
struct Visitor {
  // Two choices a visitor makes by declaring these constants itself.
  // kTakesCutCommands: a command cut short by the end of the bytes throws
  // no Truncated. Each operand it ends in goes to Ended and is then taken
  // from the bytes that remain (Cursor::Partial), and the command is
  // handed on with it; a special whose length is negative or passes the
  // end goes to CutSpecial (see there).
  static constexpr bool kTakesCutCommands = false;
  // kDefinesFonts: false makes fnt_def a command without a place, handed
  // to Other with its operands unread.
  static constexpr bool kDefinesFonts = true;

  bool stop = false;
  bool Stopped() const { return stop; }
  // set_char_i, set1..set4 (move) and put1..put4 (no move).
  void Char(uint32_t /*code*/, bool /*move*/) {}
  // set_rule (move) and put_rule (no move).
  void Rule(int32_t /*height*/, int32_t /*width*/, bool /*move*/) {}
  void Nop() {}
  void Push() {}
  void Pop() {}
  void Move(const Motion& /*m*/) {}
  // fnt_num_i and fnt1..fnt4.
  void Font(int32_t /*number*/) {}
  // xxx1..xxx4: the text of the special.
  void Special(std::span<const uint8_t> /*text*/) {}
  void Define(const FontDef& /*d*/) {}
  // eop: ends a page, or a packet early.
  void Eop() {}
  // bop, pre, post, post_post and the undefined bytes 250..255 on a page
  // (and fnt_def without kDefinesFonts); the byte's position is `at`.
  [[noreturn]] void Other(uint8_t op, size_t at) { throw Misplaced(op, at, "on a page"); }
  // With kTakesCutCommands: the operand `field` is cut short by the end.
  void Ended(std::string_view /*field*/) {}
  // With kTakesCutCommands: a special's length is negative (nothing more
  // is read: the next command follows the length) or passes the end (the
  // bytes that remain go to Special as its text).
  void CutSpecial(int32_t /*length*/) {}
};

namespace detail {

// The operands of a command: read whole, or for a visitor that takes
// cut commands, as far as the bytes go. For every other visitor they are
// the cursor's own reads.
template <class V>
[[gnu::always_inline]] inline uint32_t Unsigned(ByteReader::Cursor& in, V& v, int k, std::string_view field) {
  if constexpr (V::kTakesCutCommands) {
    if (!in.Has(size_t(k))) {
      v.Ended(field);
      return uint32_t(in.Partial(k, false));
    }
  }
  return in.Unsigned(k, field);
}

template <class V>
[[gnu::always_inline]] inline int32_t Signed(ByteReader::Cursor& in, V& v, int k, std::string_view field) {
  if constexpr (V::kTakesCutCommands) {
    if (!in.Has(size_t(k))) {
      v.Ended(field);
      return in.Partial(k, true);
    }
  }
  return in.Signed(k, field);
}

inline int32_t Param(ByteReader::Cursor& in, int k, std::string_view field) {
  // 1..3 bytes unsigned; 4 bytes a 32-bit two's complement value.
  return k == 4 ? in.Signed(4, field) : int32_t(in.Unsigned(k, field));
}

template <class V>
[[gnu::always_inline]] inline int32_t Param(ByteReader::Cursor& in, V& v, int k, std::string_view field) {
  return k == 4 ? Signed(in, v, 4, field) : int32_t(Unsigned(in, v, k, field));
}

inline FontDef ReadFontDef(ByteReader::Cursor& in, int k) {
  FontDef d;
  d.number = Param(in, k, "the font number of fnt_def");
  d.checksum = in.Unsigned(4, "the check sum of fnt_def");
  d.scaledsize = in.Signed(4, "the scaled size of fnt_def");
  d.designsize = in.Signed(4, "the design size of fnt_def");
  size_t a = in.Byte("the area length of fnt_def");
  size_t l = in.Byte("the name length of fnt_def");
  d.area = in.Take(a, "the area of fnt_def");
  d.name = in.Take(l, "the name of fnt_def");
  return d;
}

template <class V>
inline Motion ReadMotion(ByteReader::Cursor& in, V& v, uint8_t op) {
  using namespace DVIFormat;
  Motion m;
  uint8_t first;
  if (op < kW0) {
    first = kRight1;
  } else if (op < kX0) {
    m.reg = Reg::kW;
    first = kW0;
  } else if (op < kDown1) {
    m.reg = Reg::kX;
    first = kX0;
  } else if (op < kY0) {
    m.down = true;
    first = kDown1;
  } else if (op < kZ0) {
    m.down = true;
    m.reg = Reg::kY;
    first = kY0;
  } else {
    m.down = true;
    m.reg = Reg::kZ;
    first = kZ0;
  }
  // right and down take 1..4 bytes from their first code; the registers'
  // code 0 takes none.
  int k = op - first + (m.reg == Reg::kNone ? 1 : 0);
  if (k == 0)
    m.given = false;
  else
    m.amount = Signed(in, v, k, "the amount of a move");
  return m;
}

}  // namespace detail

// Decodes one command at the cursor and hands it to the visitor; false
// after an eop. Inlined into the loops below, so that the cursor stays in
// registers between the visitor's calls.
template <class V>
[[gnu::always_inline]] inline bool Step(ByteReader::Cursor& in, V& v) {
  using namespace DVIFormat;
  uint8_t op = in.Byte("a command");
  if (op < kSet1) {
    v.Char(op, true);
    return true;
  }
  switch (op) {
    case kSet1:
    case kSet1 + 1:
    case kSet1 + 2:
    case kSet4: v.Char(detail::Unsigned(in, v, op - kSet1 + 1, "the character of set"), true); return true;
    case kPut1:
    case kPut1 + 1:
    case kPut1 + 2:
    case kPut4: v.Char(detail::Unsigned(in, v, op - kPut1 + 1, "the character of put"), false); return true;
    case kSetRule:
    case kPutRule: {
      int32_t a = detail::Signed(in, v, 4, "the height of a rule");
      int32_t b = detail::Signed(in, v, 4, "the width of a rule");
      v.Rule(a, b, op == kSetRule);
      return true;
    }
    case kNop: v.Nop(); return true;
    case kPush: v.Push(); return true;
    case kPop: v.Pop(); return true;
    case kEop: v.Eop(); return false;
    case kFnt1:
    case kFnt1 + 1:
    case kFnt1 + 2:
    case kFnt1 + 3: v.Font(detail::Param(in, v, op - kFnt1 + 1, "the number of fnt")); return true;
    case kXxx1:
    case kXxx1 + 1:
    case kXxx1 + 2:
    case kXxx4: {
      int32_t k = detail::Param(in, v, op - kXxx1 + 1, "the length of xxx");
      if constexpr (V::kTakesCutCommands) {
        if (k < 0 || size_t(k) > in.left()) {
          v.CutSpecial(k);
          if (k >= 0) v.Special(in.Take(in.left(), "the text of xxx"));
          return true;
        }
      }
      if (k < 0) throw ByteReader::Truncated("the text of xxx", in.at(), size_t(uint32_t(k)), in.at() + in.left());
      v.Special(in.Take(size_t(k), "the text of xxx"));
      return true;
    }
    case kFntDef1:
    case kFntDef1 + 1:
    case kFntDef1 + 2:
    case kFntDef4:
      if constexpr (V::kDefinesFonts) {
        v.Define(detail::ReadFontDef(in, op - kFntDef1 + 1));
        return true;
      }
      break;
    default: break;
  }
  if (op >= kRight1 && op < kFntNum0) {
    v.Move(detail::ReadMotion(in, v, op));
    return true;
  }
  if (op >= kFntNum0 && op < kFnt1) {
    v.Font(op - kFntNum0);
    return true;
  }
  v.Other(op, in.at() - 1);
  return true;
}

// The commands of a page, from after its bop up to and with its eop, or
// until the visitor stops.
template <class V>
void DecodePage(ByteReader::Cursor& in, V& v) {
  while (!v.Stopped() && Step(in, v)) {
  }
}

// The commands of a virtual character's packet: to the end of the bytes,
// an eop, or until the visitor stops.
template <class V>
void DecodePacket(ByteReader::Cursor& in, V& v) {
  while (!v.Stopped() && !in.AtEnd() && Step(in, v)) {
  }
}

// What stands between pages and in the postamble: no-ops, font
// definitions and (between pages) specials go to the visitor; returns
// the first other command (bop, post, post_post, ...), read.
template <class V>
uint8_t DecodeBetween(ByteReader::Cursor& in, V& v) {
  using namespace DVIFormat;
  for (;;) {
    uint8_t op = in.Byte("a command");
    if (op == kNop) {
      v.Nop();
    } else if (op >= kFntDef1 && op <= kFntDef4) {
      v.Define(detail::ReadFontDef(in, op - kFntDef1 + 1));
    } else if (op >= kXxx1 && op <= kXxx4) {
      int32_t k = detail::Param(in, op - kXxx1 + 1, "the length of xxx");
      if (k < 0) throw ByteReader::Truncated("the text of xxx", in.at(), size_t(uint32_t(k)), in.at() + in.left());
      v.Special(in.Take(size_t(k), "the text of xxx"));
    } else {
      return op;
    }
  }
}

// Whether the page from `at` ends within `bytes`: its eop, or a command
// that has no place on a page (the page's reading reports it), lies whole
// in them; `after` is then where it ends. Only the commands' lengths are
// read, not what they do: a reader holding a window of a file uses it to
// know when the window holds a whole page. A four-byte special length
// that is negative reads as a very long text, so that the page runs on to
// the end of the file, where its reading says what is wrong.
bool PageEnds(std::span<const uint8_t> bytes, size_t at, size_t& after);

// The fixed parts of the preamble, a bop and the postamble, each read
// after its command byte.
struct Preamble {
  uint8_t id = 0;
  int32_t num = 0, den = 0, mag = 0;
  std::span<const uint8_t> comment;
};
Preamble ReadPreamble(ByteReader::Cursor& in);

struct Bop {
  int32_t counts[10] = {};
  int32_t back = -1;
};
Bop ReadBop(ByteReader::Cursor& in);

struct Post {
  int32_t lastbop = -1;
  int32_t num = 0, den = 0, mag = 0;
  int32_t maxv = 0, maxh = 0;
  uint16_t stackdepth = 0, pages = 0;
};
Post ReadPost(ByteReader::Cursor& in);

// The end of a DVI file: after post_post, the pointer to post and the
// identification byte, the file is padded with bytes 223. FindPostamble
// finds that end from the last byte and checks every place it leads to
// against the file; a fault throws BadTail, whose text says what is wrong
// and where.
enum class TailFault {
  kShort,     // too short to hold a preamble and a postamble
  kWindow,    // the bytes given end in padding up to their first byte
  kPadding,   // fewer bytes 223 at the end than the rules ask for
  kId,        // the byte before the padding is not the identification byte
  kPostPost,  // post_post does not stand before the post pointer
  kPointer,   // the post pointer leads outside the file
  kNotPost,   // the byte the post pointer leads to is not post
};

class BadTail : public std::runtime_error {
 public:
  BadTail(TailFault fault, const std::string& what, uint64_t at)
      : std::runtime_error(what), fault(fault), at(at) {}
  TailFault fault;
  uint64_t at;  // the byte of the file where reading stopped
};

// How a program reads the end: the fewest bytes 223 it takes, and whether
// zero bytes after the padding (a file padded by a transfer, or one still
// being written) are stepped over first.
struct TailRules {
  int minPadding = DVIFormat::kMinPadding;
  bool trailingZeros = false;
};

struct Tail {
  size_t postpost = 0;  // the file position of post_post
  int32_t post = 0;     // the file position of post, before post_post
};

// `last` holds the last bytes of a file of `filesize` bytes: all of them,
// or a window at the end, in which case kWindow asks for a larger one.
Tail FindPostamble(std::span<const uint8_t> last, uint64_t filesize, TailRules rules = {});

// The post command with its fixed fields; the cursor stands where the
// post pointer leads (BadTail kNotPost when the byte there is not post).
Post ReadPostCommand(ByteReader::Cursor& in);

}  // namespace DVIDecoder
