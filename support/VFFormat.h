// The virtual font format, as VPtoVF writes it and the previewer, the
// converter, DVIcopy and VFtoVP read it. A VF file frames DVI commands:
// its preamble, font definitions and postamble use DVI's command bytes,
// and each character packet holds a run of DVI commands ending where the
// packet's length says.
//
// The one reader of VF files: the preamble, a local font definition, a
// character packet and the postamble, each read at a cursor after the
// command byte that begins it, so that each program can keep its own
// order of checks between them; and the whole file at once. Every read
// is checked against the end of the bytes: a field cut short throws
// ByteReader::Truncated naming the field and where it starts. A first
// byte that is not pre, an identification byte that is not 202, a packet
// of negative length and a command that begins nothing throw BadFile,
// naming what is wrong and where. Sizes and widths are given as the file
// holds them (fix_words); each program scales them its own way.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/ByteReader.h"
#include "support/DVIDecoder.h"
#include "support/DVIFormat.h"

namespace VFFormat {

// The preamble: pre, the identification byte, a comment, checksum and
// design size.
inline constexpr uint8_t kPre = DVIFormat::kPre;
inline constexpr uint8_t kId = 202;
// Local font definitions, with 1..4 bytes of font number.
inline constexpr uint8_t kFntDef1 = DVIFormat::kFntDef1, kFntDef4 = DVIFormat::kFntDef4;
// A character packet in the long form: long_char, length, code, width.
// A short packet takes its length, 0..241, as its command byte.
inline constexpr uint8_t kLongChar = 242;
inline constexpr int kMaxShortPacket = 241;
// The postamble: post, then padding to a multiple of four.
inline constexpr uint8_t kPost = DVIFormat::kPost;

// What is wrong with a file whose fields are all there.
enum class Fault {
  kNotPre,          // the first byte is not pre
  kId,              // the identification byte is not 202
  kNegativeLength,  // a long packet's length is below 0
  kCommand,         // a command byte that begins no font definition, packet or postamble
};

// "<what> at byte <at>"; `value` is the byte or length found there.
using BadFile = ByteReader::BadFile<Fault>;

// What a command byte after the preamble begins.
enum class Kind { kFontDef, kPacket, kPost, kOther };
inline Kind KindOf(uint8_t op) {
  if (op <= kLongChar) return Kind::kPacket;
  if (op >= kFntDef1 && op <= kFntDef4) return Kind::kFontDef;
  if (op == kPost) return Kind::kPost;
  return Kind::kOther;
}

struct Preamble {
  std::span<const uint8_t> comment;
  uint32_t checksum = 0;
  int32_t designsize = 0;  // a fix_word in points
};
// The preamble from the file's first byte: pre and the identification
// byte checked (BadFile kNotPre, kId), then the comment, check sum and
// design size.
Preamble ReadPreamble(ByteReader::Cursor& in);

// A local font definition: the fields of a DVI font definition, the
// scaled size a fix_word relative to the virtual font's size and the
// design size a fix_word in points; the number has 1..3 bytes unsigned or
// 4 bytes signed.
struct FontDef : DVIDecoder::FontDef {
  size_t at = 0;  // its command byte
};
// The definition begun by fnt_def1..fnt_def4 `op`, read after that byte.
FontDef ReadFontDef(ByteReader::Cursor& in, uint8_t op);

// A character packet's head: its length, code and TFM width.
struct PacketHead {
  size_t at = 0;  // its command byte
  bool longform = false;
  int32_t length = 0;  // may be negative in the long form
  uint32_t code = 0;   // 0..255 in the short form
  int32_t width = 0;   // a fix_word (24 bits unsigned in the short form)
};
// The head of the packet begun by `op` (0..241 or long_char), read after
// that byte.
PacketHead ReadPacketHead(ByteReader::Cursor& in, uint8_t op);
// The packet's DVI commands after its head (BadFile kNegativeLength for
// a length below 0).
std::span<const uint8_t> TakePacket(ByteReader::Cursor& in, const PacketHead& head);

// A packet whole.
struct Packet {
  PacketHead head;
  std::span<const uint8_t> commands;
};

// The postamble after its byte post: true when every byte up to the end
// is post; false at the first other byte, the cursor just after it.
bool ReadPostamble(ByteReader::Cursor& in);

// A whole file: the preamble, its font definitions, then its packets up
// to the postamble (a command that begins neither, or a font definition
// after a packet, is BadFile kCommand).
struct File {
  Preamble preamble;
  std::vector<FontDef> fonts;
  std::vector<Packet> packets;
  size_t post = 0;       // the postamble's byte
  bool padded = true;    // nothing but post after it
};
File Read(std::span<const uint8_t> bytes);

}  // namespace VFFormat
