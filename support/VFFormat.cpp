/*
 * Takes a virtual font apart from front to back, with one cursor that every step moves on. Read
 * drives the others: after the preamble, each command byte picks the font definition, packet or
 * postamble reader, which expects that byte to be consumed already. Comments, names and packet
 * commands are held as spans, which own nothing, so the bytes must outlive the results.
 */
#include "support/VFFormat.h"

namespace VFFormat {

Preamble ReadPreamble(ByteReader::Cursor& in) {
  ByteReader::CheckPreamble(in, kPre, kId, Fault::kNotPre, Fault::kId, "pre", "pre's identification byte");
  Preamble p;
  size_t k = in.Byte("pre's comment length");
  p.comment = in.Take(k, "pre's comment");
  p.checksum = in.Unsigned(4, "pre's check sum");
  p.designsize = in.Signed(4, "pre's design size");
  return p;
}

FontDef ReadFontDef(ByteReader::Cursor& in, uint8_t op) {
  FontDef d;
  d.at = in.at() - 1;
  const int k = op - kFntDef1 + 1;
  // Only the four-byte number is signed: three bytes of 255 give 16777215, not -1.
  d.number = k == 4 ? in.Signed(4, "font definition's number")
                    : int32_t(in.Unsigned(k, "font definition's number"));
  d.checksum = in.Unsigned(4, "font definition's check sum");
  d.scaledsize = in.Signed(4, "font definition's size");
  d.designsize = in.Signed(4, "font definition's design size");
  auto lengths = in.Take(2, "font definition's name lengths");
  // Both lengths stand before the text, area first: lengths 3 and 5 take eight bytes, three for
  // the area and five for the name.
  auto text = in.Take(size_t(lengths[0]) + lengths[1], "font definition's name");
  d.area = text.first(lengths[0]);
  d.name = text.subspan(lengths[0]);
  return d;
}

PacketHead ReadPacketHead(ByteReader::Cursor& in, uint8_t op) {
  PacketHead h;
  h.at = in.at() - 1;
  if (op == kLongChar) {
    h.longform = true;
    h.length = in.Signed(4, "packet's length");
    h.code = in.Unsigned(4, "packet's character code");
    h.width = in.Signed(4, "packet's width");
  } else {
    h.length = op;
    h.code = in.Byte("packet's character code");
    h.width = int32_t(in.Unsigned(3, "packet's width"));
  }
  return h;
}

std::span<const uint8_t> TakePacket(ByteReader::Cursor& in, const PacketHead& head) {
  // Tested before the cast below, which would turn -1 into a huge size. Only the long form can be
  // negative, and its length starts one byte after the command.
  if (head.length < 0)
    throw BadFile(Fault::kNegativeLength, head.at + 1, head.length,
                  "the packet's length" + ByteReader::AtByte(head.at + 1) + " is negative");
  return in.Take(size_t(head.length), "packet's commands");
}

bool ReadPostamble(ByteReader::Cursor& in) {
  while (!in.AtEnd())
    if (in.Byte("post") != kPost) return false;
  return true;
}

File Read(std::span<const uint8_t> bytes) {
  ByteReader::Cursor in(bytes);
  File f;
  f.preamble = ReadPreamble(in);
  for (;;) {
    const size_t at = in.at();
    uint8_t op = in.Byte("command");
    Kind kind = KindOf(op);
    // Once a packet has been read, a font definition falls through to the error at the end.
    if (kind == Kind::kFontDef && f.packets.empty()) {
      f.fonts.push_back(ReadFontDef(in, op));
    } else if (kind == Kind::kPacket) {
      Packet p;
      p.head = ReadPacketHead(in, op);
      p.commands = TakePacket(in, p.head);
      f.packets.push_back(p);
    } else if (kind == Kind::kPost) {
      f.post = at;
      f.padded = ReadPostamble(in);
      return f;
    } else {
      throw BadFile(Fault::kCommand, at, op,
                    "the command " + std::to_string(op) + ByteReader::AtByte(at) + " begins no font definition, packet or postamble");
    }
  }
}

}  // namespace VFFormat
